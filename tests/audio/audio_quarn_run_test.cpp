// A game's script playing sound under `quarn run`: a small bundle of the test's own with a tone made by
// sox; the script plays it, gets its finish callback, reads its PCM header and one channel, and the
// events file interrupts the audio session on the way. Sound files that are not sounds (empty, cut short,
// text under a sound's name, headers with impossible numbers) are counted and named, and never finish.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using qn::test::runQuarn;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putLe(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A PCM WAV file with the given format fields and data chunk size, holding `samples` bytes of data.
std::string wav(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize, const std::string& samples) {
  std::string w = "RIFF";
  putLe(&w, 0xFFFFFFFFu, 4);
  w += "WAVEfmt ";
  putLe(&w, 16, 4);
  putLe(&w, 1, 2);
  putLe(&w, channels, 2);
  putLe(&w, rate, 4);
  putLe(&w, rate * channels * (bits / 8), 4);
  putLe(&w, channels * (bits / 8), 2);
  putLe(&w, bits, 2);
  w += "data";
  putLe(&w, dataSize, 4);
  return w + samples;
}

TEST(AudioQuarnRun, AScriptPlaysASoundAndHearsItEnd) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-audio-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "sounds");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  const std::string tone = (bundle / "sounds" / "beep.wav").string();
  ASSERT_EQ(std::system(("sox -D -r 16000 -c 2 -n -r 16000 -c 2 -b 16 '" + tone +
                         "' synth 0.3 sine 440 vol 0.5 >/dev/null 2>&1").c_str()),
            0);
  std::ofstream(bundle / "main.js") << R"JS(
const AE = jsb.AudioEngine;
const id = AE.play2d('sounds/beep.wav');
console.info('audiorun: started ' + id + ' state ' + AE.getState(id));
AE.setFinishCallback(id, function (finished, path) {
  console.info('audiorun: finished ' + finished + ' ' + path + ' state ' + AE.getState(finished));
  const h = AE.getPCMHeader(path);
  console.info('audiorun: header ' + h.totalFrames + ' ' + h.sampleRate + ' ' + h.channelCount + ' ' + h.bytesPerFrame + ' ' + h.audioFormat);
  const left = new Int16Array(AE.getOriginalPCMBuffer(path, 0));
  let peak = 0;
  for (let i = 0; i < left.length; i++) peak = Math.max(peak, Math.abs(left[i]));
  console.info('audiorun: left ' + left.length + ' peak ' + (peak > 15000 && peak < 17000));
  __close();
});
// A light tick: the engine's timers advance by the time between frames, whatever a frame costs.
globalThis.gameTick = function () {};
jsb.onClose = function () { __exit(); };
)JS";
  const std::string events = (bundle.parent_path() / "run.events").string();
  std::ofstream(events) << "50ms audio-interruption began\n100ms audio-interruption ended\n";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 600 --events '" + events + "'", &status);
  EXPECT_EQ(status, 0) << out;
  const size_t started = out.find("audiorun: started 0 state 1");
  const size_t began = out.find("D/AudioEngine-inl (119): AVAudioSessionInterruptionTypeBegan");
  const size_t finished = out.find("audiorun: finished 0 sounds/beep.wav state -1");
  ASSERT_NE(started, std::string::npos) << out;
  ASSERT_NE(began, std::string::npos) << out;
  ASSERT_NE(finished, std::string::npos) << out;
  EXPECT_LT(started, began);
  EXPECT_LT(began, finished);
  EXPECT_NE(out.find("audiorun: header 4800 16000 2 4 3"), std::string::npos) << out;
  EXPECT_NE(out.find("audiorun: left 4800 peak true"), std::string::npos) << out;
}

// Each file is played and preloaded. One that cannot be decoded gets an id (decoding comes later, off the
// main thread), then its preload answers false, its id is gone (state -1) and its finish callback never
// comes; the run names it and counts it as an asset failure, so --fail-on-error fails the run. The tone
// beside them, and a file whose header claims more samples than it holds, still play to their end.
TEST(AudioQuarnRun, ASoundThatCannotBeDecodedIsCountedNamedAndNeverFinishes) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-audio-bad")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "sounds");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// no adapter\n";
  const fs::path tone = bundle / "sounds" / "tone.wav";
  ASSERT_EQ(std::system(("sox -D -r 16000 -c 1 -n -b 16 '" + tone.string() +
                         "' synth 0.2 sine 440 vol 0.5 >/dev/null 2>&1").c_str()),
            0);
  const std::string toneBytes = readAll(tone);
  ASSERT_GT(toneBytes.size(), 44u);
  const std::string text(400, 'x');
  const std::string samples(400, '\x10');
  struct Sound {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  const std::vector<Sound> sounds = {
      {"tone.wav", toneBytes, true},
      {"empty.wav", "", false},
      {"cut.wav", toneBytes.substr(0, 30), false},
      {"text.wav", text, false},
      {"text.mp3", text, false},
      {"text.ogg", "OggS" + std::string(60, '\0'), false},
      {"no-channels.wav", wav(0, 0, 0, 400, samples), false},
      {"huge-rate.wav", wav(2, 0xFFFFFFF0u, 16, 0xFFFFFFF0u, samples), false},
      {"long-claim.wav", wav(1, 8000, 16, 0xFFFFFFF0u, samples), true},
  };
  std::string list;
  int bad = 0;
  for (const Sound& s : sounds) {
    std::ofstream(bundle / "sounds" / s.name, std::ios::binary) << s.bytes;
    list += std::string(list.empty() ? "" : ", ") + "'sounds/" + s.name + "'";
    if (!s.decodes) ++bad;
  }
  std::ofstream(bundle / "main.js") << "const names = [" << list << "];\n" << R"JS(
const AE = jsb.AudioEngine;
const ids = {};
let waiting = 0;
function done() {
  if (--waiting > 0) return;
  for (const n of names) console.info('badsound: ' + n + ' state ' + AE.getState(ids[n]));
  __close();
}
for (const n of names) {
  const id = AE.play2d(n, false, 1);
  ids[n] = id;
  console.info('badsound: ' + n + ' id ' + (id >= 0));
  ++waiting;
  AE.setFinishCallback(id, function (i, path) { console.info('badsound: finished ' + path); done(); });
  AE.preload(n, function (ok) {
    console.info('badsound: preload ' + n + ' ' + ok);
    // A sound that cannot play never finishes: only its preload answers.
    if (!ok) done();
  });
}
globalThis.gameTick = function () {};
jsb.onClose = function () { __exit(); };
)JS";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --fail-on-error --frames 6000", &status);
  EXPECT_EQ(status, 4) << out;
  EXPECT_NE(out.find("errors: script 0, binding 0, engine 0, shader 0, asset " + std::to_string(bad) +
                     ", missing hook 0"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("after 6000 frames"), std::string::npos) << out;
  for (const Sound& s : sounds) {
    const std::string path = std::string("sounds/") + s.name;
    SCOPED_TRACE(path);
    EXPECT_NE(out.find("badsound: " + path + " id true\n"), std::string::npos) << out;
    EXPECT_NE(out.find("badsound: preload " + path + (s.decodes ? " true" : " false")), std::string::npos) << out;
    EXPECT_EQ(out.find("badsound: finished " + path) != std::string::npos, s.decodes) << out;
    EXPECT_NE(out.find("badsound: " + path + " state -1"), std::string::npos) << out;
    const std::string named = "the sound file \"" + (bundle / "sounds" / s.name).string() + "\" could not be decoded";
    EXPECT_EQ(out.find(named) != std::string::npos, !s.decodes) << out;
  }
}

}  // namespace
