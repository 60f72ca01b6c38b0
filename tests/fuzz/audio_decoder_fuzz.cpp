// Fuzz target: a sound file from outside (any bytes) through the audio decoder and the platform reader
// under it (ExtAudioFile over libsndfile): open, read in chunks with padding, seek to the end and back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/apple/AudioDecoder.h"

namespace {
std::string scratchFile() {
  static std::string path = [] {
    char dir[] = "/tmp/quarn-audio-fuzz-XXXXXX";
    const char* made = mkdtemp(dir);
    return std::string(made ? made : "/tmp") + "/input.snd";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  qn::AudioDecoder decoder;
  if (!decoder.open(path.c_str())) return 0;
  const uint32_t total = decoder.getTotalFrames();
  const uint32_t chunk = 4096;
  std::vector<char> buf(static_cast<size_t>(chunk) * decoder.getBytesPerFrame());
  uint32_t seen = 0;
  // Bounded: a file may report far more frames than it holds.
  for (int i = 0; i < 64 && seen < total; ++i) {
    const uint32_t got = decoder.readFramesPadded(chunk, buf.data());
    if (got == 0) break;
    seen += got;
  }
  decoder.seek(total);
  decoder.read(chunk, buf.data());
  decoder.seek(0);
  decoder.read(1, buf.data());
  return 0;
}
