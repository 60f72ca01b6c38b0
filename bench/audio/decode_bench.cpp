// Decoding to 16-bit PCM: the engine's decoder (through our ExtAudioFile layer) against libsndfile called
// directly on the same files, in chunks of the cache's whole-file read (0.2 s). Throughput is decoded
// bytes per second. Files are made by sox in a scratch directory when the program starts.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/apple/AudioDecoder.h"

namespace {

std::string scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/quarn-audio-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    std::string d = made ? made : "/tmp";
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(scratch(), ec); });
    return d;
  }();
  return dir;
}

const char* const kFiles[] = {"tone.wav", "tone.flac", "tone.ogg", "tone.mp3"};

std::string file(int index) {
  const std::string path = scratch() + "/" + kFiles[index];
  if (!std::filesystem::exists(path)) {
    const bool lossy = index >= 2;
    const std::string cmd = std::string("sox -D -r 44100 -c 2 -n -r 44100 -c 2 ") + (lossy ? "" : "-b 16 ") + "'" + path +
                            "' synth 10 sine 440 vol 0.5 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return path;
}

constexpr uint32_t kChunk = 8820;  // frames: 0.2 s at 44.1 kHz, the cache's whole-file read

void BM_AudioDecoder(benchmark::State& state) {
  const std::string path = file(static_cast<int>(state.range(0)));
  std::vector<char> buf(kChunk * 4);
  int64_t bytes = 0;
  for (auto _ : state) {
    qn::AudioDecoder d;
    if (!d.open(path.c_str())) {
      state.SkipWithError("open failed");
      return;
    }
    uint32_t got = 0;
    while ((got = d.read(kChunk, buf.data())) > 0) bytes += static_cast<int64_t>(got) * d.getBytesPerFrame();
    d.close();
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(kFiles[state.range(0)]);
}

void BM_LibsndfileDirect(benchmark::State& state) {
  const std::string path = file(static_cast<int>(state.range(0)));
  std::vector<short> buf(kChunk * 2);
  int64_t bytes = 0;
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (sf == nullptr) {
      state.SkipWithError("open failed");
      return;
    }
    sf_count_t got = 0;
    while ((got = sf_readf_short(sf, buf.data(), kChunk)) > 0) bytes += got * info.channels * 2;
    sf_close(sf);
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(kFiles[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_LibsndfileDirect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
