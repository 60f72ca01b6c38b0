// A game's script playing sound under `quarn run`: a small bundle of the test's own with a tone made by
// sox; the script plays it, gets its finish callback, reads its PCM header and one channel, and the
// events file interrupts the audio session on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using qn::test::runQuarn;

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

}  // namespace
