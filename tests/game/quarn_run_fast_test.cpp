// `quarn run --fast` and the engine's own work on other threads: a game that builds its sprite when its sheet
// arrives (a 512 x 512 PNG decoded on the image threads), preloads a sound (an Ogg Vorbis file decoded on the
// audio threads) and swaps in a second image it asks for at frame 3, run five times. Each run hears every
// callback at the same frame and saves the same last frame, whose pixels are worked out here from the game's
// numbers: a 160 x 120 screen at scale 1, a camera showing one canvas unit a pixel, origin at the centre, y up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FramePixels.h"
#include "SpriteGame.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace quarn_run_fast_test {

namespace fs = std::filesystem;
using qn::test::Frame;

constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 120;
constexpr int kFrames = 10;
constexpr int kClear[3] = {26, 26, 26};  // 0.1 of 255
struct Rgb {
  int r, g, b;
};
// Quarters of each image, top left, top right, bottom left, bottom right (rows from the top).
constexpr Rgb kSheet[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
constexpr Rgb kSecond[4] = {{255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {255, 128, 0}};

// The game: first-sprite's engine set-up and sprite effect. The sheet's callback builds a 64-unit sprite of it
// and notes the frame (gameTicks so far); from then the sprite moves 2 units right a frame. At frame 3 it asks
// for the second image; its callback puts it on the sprite, which from then also moves 1 unit down a frame.
// Where the sprite ends depends on both frames the images came at.
const std::string kMain = qn::test::spriteGameStart("fast-loads", 9501, true, "{ x: 0.1, y: 0.1, z: 0.1, w: 1 }") + R"JS(
const canvas = new jsb.Node('canvas');
scene.addChild(canvas);
const node = new jsb.Node('sprite');
canvas.addChild(node);
for (const n of [canvas, node]) { n.setLayer(UI_2D); engine.activate(n); }
const mb = engine.meshBuffer(root, 1);
engine.run(scene);

let frame = 0;  // gameTicks so far
let sprite = null;
let sheet = null;
let second = null;
let builtAt = -1;
let swappedAt = -1;
jsb.loadImage('sheet.png', (info) => {
  say('sheet at frame ' + frame + (info ? ' ' + info.width + 'x' + info.height : ' failed'));
  if (!info) return;
  sheet = engine.texture(info.width, info.height, info.data);
  sprite = engine.quad(mb, node, material, sheet, 64, 64);
  sprite.colour.set([255, 255, 255, 255], 4);
  sprite.colour[9] = 1;
  [[0, 1], [1, 1], [0, 0], [1, 0]].forEach((uv, v) => mb.vertices.set(uv, v * FLOATS_PER_VERTEX + 3));
  mb.batcher.syncRootNodesToNative([canvas]);
  builtAt = frame;
});
jsb.AudioEngine.preload('tone.ogg', (ok) => say('sound at frame ' + frame + ' ' + ok));
globalThis.gameTick = function () {
  ++frame;
  if (frame === 3) {
    jsb.loadImage('second.png', (info) => {
      say('second at frame ' + frame + (info ? ' ' + info.width + 'x' + info.height : ' failed'));
      if (!info || !sprite) return;
      second = engine.texture(info.width, info.height, info.data);
      sprite.draw.texture = second.getGFXTexture();
      sprite.draw.sampler = second.getGFXSampler();
      swappedAt = frame;
    });
  }
  if (sprite) {
    node.setPositionInternal(-40 + 2 * (frame - builtAt), swappedAt < 0 ? 0 : swappedAt - frame, 0, false);
    sprite.draw.vertDirty = true;
  }
  mb.layout[2] = 0;
  root.frameMove(1 / 60, frame);
};
jsb.onClose = function () { __exit(); };
)JS";

// A w x h image of four quarters.
Frame quarters(unsigned w, unsigned h, const Rgb (&colours)[4]) {
  Frame f;
  f.width = w;
  f.height = h;
  f.rgba.resize(size_t(w) * h * 4);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const Rgb& c = colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
      uint8_t* p = f.rgba.data() + (size_t(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(c.r), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.b), p[3] = 255;
    }
  }
  return f;
}

fs::path makeBundle() {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-fast-loads")) / "game";
  const fs::path sample = fs::path(QUARN_SOURCE_DIR) / "samples" / "first-sprite";
  fs::create_directories(bundle / "effects");
  fs::create_directories(bundle / "jsb-adapter");
  for (const char* file : {"engine.js", "service.json", "jsb-adapter/web-adapter.js", "effects/sprite.vert",
                           "effects/sprite.frag"}) {
    fs::copy_file(sample / file, bundle / file);
  }
  std::ofstream(bundle / "main.js") << kMain;
  EXPECT_TRUE(quarters(512, 512, kSheet).write((bundle / "sheet.png").string()));
  EXPECT_TRUE(quarters(256, 256, kSecond).write((bundle / "second.png").string()));
  // Two seconds of a stereo tone: the decode takes the audio thread a while.
  const std::string sox = "sox -D -r 44100 -c 2 -n -r 44100 -c 2 '" + (bundle / "tone.ogg").string() +
                          "' synth 2 sine 440 vol 0.5 >/dev/null 2>&1";
  EXPECT_EQ(std::system(sox.c_str()), 0) << sox;
  return bundle;
}

struct GameRun {
  int status{-1};
  std::string out;
  Frame frame;
  bool frameRead{false};
  bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

GameRun runGame(const fs::path& bundle, int n) {
  const std::string png = (bundle.parent_path() / ("frame-" + std::to_string(n) + ".png")).string();
  GameRun r;
  r.out = qn::test::runQuarn("'" + bundle.string() + "' --fast --frames " + std::to_string(kFrames) +
                                 " --fail-on-error --timeout 60 --screen " + std::to_string(kWidth) + "x" +
                                 std::to_string(kHeight) + "@1 --dump-frame '" + png + "'",
                             &r.status, "QUARN_DOCUMENTS_DIR='" + bundle.parent_path().string() + "'");
  r.frameRead = r.frame.read(png);
  return r;
}

TEST(QuarnRunFast, WhatTheEngineLoadsOnItsThreadsComesAtTheSameFrameInEveryRun) {
  const fs::path bundle = makeBundle();
  // Loads asked for at start-up come before the first gameTick (0 ticks), the one asked for in frame 3 before
  // frame 4's: the virtual clock waits for the decodes, however long they take on the wall clock.
  constexpr int kBuiltAt = 0;
  constexpr int kSwappedAt = 3;
  // The sprite's centre at the last frame, in pixels from the top left; its quarters are 32 pixels.
  const int cx = int(kWidth) / 2 + (-40 + 2 * (kFrames - kBuiltAt));
  const int cy = int(kHeight) / 2 + (kFrames - kSwappedAt);
  const int left = cx - 32;
  const int top = cy - 32;
  Frame first;
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE("run " + std::to_string(n + 1));
    const GameRun r = runGame(bundle, n);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("fast-loads: sheet at frame 0 512x512")) << r.out;
    EXPECT_TRUE(r.has("fast-loads: sound at frame 0 true")) << r.out;
    EXPECT_TRUE(r.has("fast-loads: second at frame 3 256x256")) << r.out;
    EXPECT_TRUE(r.has("quarn: errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0")) << r.out;
    ASSERT_TRUE(r.frameRead) << r.out;
    ASSERT_EQ(r.frame.width, kWidth);
    ASSERT_EQ(r.frame.height, kHeight);
    size_t drawn = 0;
    for (int q = 0; q < 4; ++q) {
      const Rgb& c = kSecond[q];
      const Frame::Region quarter = r.frame.pixelsOf(c.r, c.g, c.b);
      EXPECT_TRUE(quarter.filled()) << "quarter " << q << ": " << quarter.count;
      EXPECT_EQ(quarter.x0, unsigned(left + (q % 2) * 32)) << "quarter " << q;
      EXPECT_EQ(quarter.y0, unsigned(top + (q / 2) * 32)) << "quarter " << q;
      EXPECT_EQ(quarter.x1, quarter.x0 + 32) << "quarter " << q;
      EXPECT_EQ(quarter.y1, quarter.y0 + 32) << "quarter " << q;
      drawn += quarter.count;
    }
    EXPECT_EQ(r.frame.pixelsOf(kClear[0], kClear[1], kClear[2]).count, size_t(kWidth) * kHeight - drawn);
    if (n == 0) {
      first = r.frame;
    } else {
      EXPECT_TRUE(r.frame.rgba == first.rgba) << "the last frame differs from the first run's";
    }
  }
}

}  // namespace quarn_run_fast_test
}  // namespace
