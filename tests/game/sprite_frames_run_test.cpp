// Small 2D games run by `quarn` with their last frame saved, each change made mid-run: every checked pixel is
// worked out here from the bundle's own numbers (a 100 x 80 screen at scale 1, a camera showing one canvas unit
// a point, its origin at the screen's centre, y up).
//   A texture given a new image makes a new device texture: a draw told so shows the new texels; a draw still
//   holding the old one samples nothing, and that is an error line the run counts, never a quiet gap.
//   A rotation resizes the frame when the game resizes its root in jsb.onResize, as the scripting guide says.
//   A buffer too small for what the game wrote is refused: its draws are not issued, are counted as not
//   executed and are engine errors naming the node and the script call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FramePixels.h"
#include "SpriteGame.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace sprite_frames_run_test {

namespace fs = std::filesystem;
using qn::test::Frame;

constexpr unsigned kWidth = 100;
constexpr unsigned kHeight = 80;
constexpr int kSize = 20;  // the sprite's side in canvas units, centred on the canvas
constexpr int kClear[3] = {255, 0, 0};

// The game: first-sprite's engine set-up and sprite effect, a 1x1 white texture on a 20-unit square over a red
// clear; at frame 3 the case's change (CHANGE) runs, at frame 6 its second one (LATER). The camera's ortho height is
// the window's half height in points, fixed at start. The game never touches the mesh buffer's index count: the
// batcher starts each frame's indices from the beginning by itself.
const std::string kMain = qn::test::spriteGameStart("sprite-frames", 9401, true, "{ x: 1, y: 0, z: 0, w: 1 }") + R"JS(
const texture = engine.texture(1, 1, new Uint8Array([255, 255, 255, 255]));
const canvas = new jsb.Node('canvas');
scene.addChild(canvas);
const node = new jsb.Node('sprite');
canvas.addChild(node);
for (const n of [canvas, node]) { n.setLayer(UI_2D); engine.activate(n); }
const mb = engine.meshBuffer(root, 1);
const sprite = engine.quad(mb, node, material, texture, SIZE, SIZE);
sprite.colour.set([255, 255, 255, 255], 4);
sprite.colour[9] = 1;
mb.batcher.syncRootNodesToNative([canvas]);
engine.run(scene);
jsb.onResize = function (e) {
  if (RESIZE_ROOT) root.resize(e.width, e.height, e.windowId);
  say('resize ' + e.width + 'x' + e.height);
};
let frame = 0;
globalThis.gameTick = function () {
  if (++frame === 3) {
    CHANGE
  }
  if (frame === 6) {
    LATER
  }
  root.frameMove(1 / 60, frame);
};
jsb.onClose = function () { __exit(); };
)JS";

// A 1x1 image of one colour given to the texture; the old device texture goes with it.
const char* kReimage =
    "const image = new jsb.ImageAsset(); image.setWidth(1); image.setHeight(1); image.format = GFX.Format.RGBA8;\n"
    "    image.setData(new Uint8Array([0, 255, 0, 255])); texture.setImage(image); say('re-imaged');\n";

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

struct GameRun {
  int status{-1};
  std::string out;
  Frame frame;
  bool frameRead{false};
  bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// A bundle of first-sprite's engine set-up with this main.js in a directory of its own; returns the bundle.
fs::path makeBundle(const std::string& main) {
  const fs::path dir = qn::test::makeTempDir("quarn-sprite-frames");
  const fs::path bundle = dir / "game";
  const fs::path sample = fs::path(QUARN_SOURCE_DIR) / "samples" / "first-sprite";
  fs::create_directories(bundle / "effects");
  fs::create_directories(bundle / "jsb-adapter");
  for (const char* file : {"engine.js", "service.json", "jsb-adapter/web-adapter.js", "effects/sprite.vert",
                           "effects/sprite.frag"}) {
    fs::copy_file(sample / file, bundle / file);
  }
  std::ofstream(bundle / "main.js") << main;
  return bundle;
}

// The bundle of first-sprite's engine set-up with this main.js, run with the frame saved.
GameRun runBundle(const std::string& main, const std::string& args) {
  const fs::path bundle = makeBundle(main);
  const fs::path dir = bundle.parent_path();
  const std::string png = (dir / "frame.png").string();
  GameRun r;
  r.out = qn::test::runQuarn("'" + bundle.string() + "' --fast --timeout 60 --fail-on-error --screen " +
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight) + "@1 --dump-frame '" + png +
                                 "' " + args,
                             &r.status, "QUARN_DOCUMENTS_DIR='" + dir.string() + "'");
  r.frameRead = r.frame.read(png);
  return r;
}

// kMain with the case's change at frame 3 (and its second one at frame 6), run for the frames `args` asks.
GameRun runGame(const std::string& change, bool resizeRoot, const std::string& args, const std::string& later = "") {
  std::string main = replaced(kMain, "SIZE, SIZE", std::to_string(kSize) + ", " + std::to_string(kSize));
  main = replaced(main, "RESIZE_ROOT", resizeRoot ? "true" : "false");
  main = replaced(main, "LATER", later);
  return runBundle(replaced(main, "CHANGE", change), args);
}

// The square of kSize centred on a frame of w x h: its pixels of colour rgb fill it exactly and the rest is
// the clear colour.
void expectCentredSquare(const GameRun& r, unsigned w, unsigned h, unsigned side, const int rgb[3]) {
  ASSERT_TRUE(r.frameRead) << r.out;
  ASSERT_EQ(r.frame.width, w);
  ASSERT_EQ(r.frame.height, h);
  const Frame::Region square = r.frame.pixelsOf(rgb[0], rgb[1], rgb[2]);
  EXPECT_TRUE(square.filled()) << square.count;
  EXPECT_EQ(square.x0, (w - side) / 2);
  EXPECT_EQ(square.y0, (h - side) / 2);
  EXPECT_EQ(square.x1, (w + side) / 2);
  EXPECT_EQ(square.y1, (h + side) / 2);
  EXPECT_EQ(r.frame.pixelsOf(kClear[0], kClear[1], kClear[2]).count, size_t(w) * h - square.count);
}

TEST(SpriteFrames, ATextureGivenANewImageIsDrawnOnceTheDrawHoldsItsNewDeviceTexture) {
  const int white[3] = {255, 255, 255};
  const int green[3] = {0, 255, 0};
  // Before the change: the white square, nothing else.
  const GameRun before = runGame("", false, "--frames 2");
  ASSERT_EQ(before.status, 0) << before.out;
  expectCentredSquare(before, kWidth, kHeight, kSize, white);

  // The game hands the draw the texture's new device texture: the green texel fills the square.
  const GameRun told = runGame(std::string(kReimage) + "    sprite.draw.texture = texture.getGFXTexture();\n", false,
                           "--frames 6");
  ASSERT_EQ(told.status, 0) << told.out;
  EXPECT_TRUE(told.has("sprite-frames: re-imaged")) << told.out;
  EXPECT_TRUE(told.has("errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0")) << told.out;
  expectCentredSquare(told, kWidth, kHeight, kSize, green);
}

TEST(SpriteFrames, ADrawStillHoldingADestroyedTextureIsAnErrorTheRunCounts) {
  // The draw keeps the texture's old device texture, destroyed by the new image: it samples nothing, and the
  // run says so on every frame it is drawn (frames 3 to 6) instead of ending "0 errors".
  const GameRun r = runGame(kReimage, false, "--frames 6");
  EXPECT_EQ(r.status, 4) << r.out;
  EXPECT_TRUE(r.has("sprite-frames: re-imaged")) << r.out;
  EXPECT_TRUE(r.has("at set 2 binding 12 holds a destroyed texture")) << r.out;
  EXPECT_TRUE(r.has("errors: script 0, binding 0, engine 4, shader 0, asset 0, missing hook 0")) << r.out;
  EXPECT_TRUE(r.has("--fail-on-error")) << r.out;
}

// SPRITES sprites of 4 x 4 units in one batch of one mesh buffer made for BUFFER quads (20 columns 5 units apart),
// white over the red clear, each with its own four vertices of the buffer's vertex array. The arrays the buffer
// is uploaded from (its vData and iData, the start of the arrays the batcher writes) hold QUADS quads.
const std::string kCrowd = qn::test::spriteGameStart("sprite-crowd", 9402, false, "{ x: 1, y: 0, z: 0, w: 1 }") + R"JS(
const texture = engine.texture(1, 1, new Uint8Array([255, 255, 255, 255]));
const canvas = new jsb.Node('canvas');
scene.addChild(canvas);
canvas.setLayer(UI_2D);
engine.activate(canvas);
const held = QUADS;
const mb = engine.meshBuffer(root, BUFFER);
mb.buffer.vData = mb.vertices.subarray(0, held * 4 * FLOATS_PER_VERTEX);
mb.buffer.iData = mb.indices.subarray(0, held * 6);
const sprites = [];
for (let i = 0; i < SPRITES; ++i) {
  const node = new jsb.Node('sprite' + i);
  canvas.addChild(node);
  node.setLayer(UI_2D);
  engine.activate(node);
  node.setPositionInternal(-47.5 + (i % 20) * 5, -10 + Math.floor(i / 20) * 5, 0, false);
  const sprite = engine.quad(mb, node, material, texture, 4, 4);
  sprite.draw.vbBuffer = mb.vertices.subarray(i * 4 * FLOATS_PER_VERTEX);  // each its own four vertices
  const f = i * 4;
  sprite.draw.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
  sprite.colour.set([255, 255, 255, 255], 4);
  sprite.colour[9] = 1;
  sprites.push(sprite);
}
mb.layout[0] = SPRITES * 4 * FLOATS_PER_VERTEX * 4;  // bytes in use
mb.layout[1] = SPRITES * 4;                          // vertices in use
mb.batcher.syncRootNodesToNative([canvas]);
engine.run(scene);
let frame = 0;
globalThis.gameTick = function () {
  mb.layout[2] = 0;
  root.frameMove(1 / 60, ++frame);
};
jsb.onClose = function () { __exit(); };
)JS";

TEST(SpriteFrames, ADrawOfABufferTooSmallIsNotIssuedCountedNotExecutedAndAnEngineError) {
  struct Case {
    int buffer;   // the quads the game made its mesh buffer for
    int quads;    // what the arrays it is uploaded from hold
    int sprites;  // the sprites it makes
    int status;
    size_t white;  // pixels of the sprites
    std::vector<std::string> lines;
  };
  // The frame's draws come from the buffer's device buffers, which keep what they had when the upload is
  // refused (nothing of this frame): such a draw is not issued but counted as a draw not executed, and the
  // refusal is an engine error naming the first node drawn from the buffer and the script call (frameMove).
  const Case cases[] = {
      {100, 100, 100, 0, 100 * 16,
       {"quarn: gpu: 4 command buffers, 2 render passes, 2 draws (2 executed, 0 not executed)",
        "errors: script 0, binding 0, engine 0"}},
      // Arrays for a single quad cannot take the 100 sprites' 14,400 bytes and 600 indices.
      {100, 1, 100, 4, 0,
       {"UIMeshBuffer: 14400 vertex bytes and 600 indices do not fit the arrays (144 and 12 bytes); not uploaded, "
        "its draws (node \"sprite0\") not issued (called at main.js:",
        "quarn: gpu: 4 command buffers, 2 render passes, 2 draws (0 executed, 2 not executed)",
        "errors: script 0, binding 0, engine 2,", "2 engine errors were reported and --fail-on-error is set"}},
      // A buffer sized for 70 quads and 81 sprites: the 11 past its arrays are skipped, and the bytes the game
      // says it wrote (81 quads) do not fit the 70 quads' arrays.
      {70, 70, 81, 4, 0,
       {"Batcher2d: skipped a draw of node \"sprite70\": its vertex count and stride do not fit its vertex arrays "
        "(called at main.js:",
        "Batcher2d: skipped a draw of node \"sprite80\"",
        "UIMeshBuffer: 11664 vertex bytes and 420 indices do not fit the arrays (10080 and 840 bytes); not uploaded, "
        "its draws (node \"sprite0\") not issued (called at main.js:",
        "quarn: gpu: 4 command buffers, 2 render passes, 2 draws (0 executed, 2 not executed)",
        "errors: script 0, binding 0, engine 24,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprites);
    std::string main = replaced(kCrowd, "BUFFER", std::to_string(c.buffer));
    main = replaced(main, "QUADS", std::to_string(c.quads));
    for (int i = 0; i < 3; ++i) main = replaced(main, "SPRITES", std::to_string(c.sprites));
    const GameRun r = runBundle(main, "--frames 2");
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& line : c.lines) EXPECT_TRUE(r.has(line)) << line << "\n" << r.out;
    EXPECT_FALSE(r.has("refused by the device")) << r.out;
    EXPECT_FALSE(r.has("[WARN]: UIMeshBuffer")) << r.out;
    ASSERT_TRUE(r.frameRead) << r.out;
    EXPECT_EQ(r.frame.pixelsOf(255, 255, 255).count, c.white);
    EXPECT_EQ(r.frame.pixelsOf(kClear[0], kClear[1], kClear[2]).count, size_t(kWidth) * kHeight - c.white);
  }
}

// Mesh buffers the game synced to the root's batcher and let go of itself: the batcher holds them for as long
// as it lives, and they go with it when the root is destroyed. A buffer never synced shows the collection at
// work from the first frame.
const std::string kHeldBuffers = qn::test::spriteGameStart("sprite-held", 9403, false, "{ x: 1, y: 0, z: 0, w: 1 }") + R"JS(
const synced = (function () { return new WeakRef(engine.meshBuffer(root, 4).buffer); })();
const loose = (function () { return new WeakRef(new n2d.UIMeshBuffer()); })();
const state = (weak) => (weak.deref() === undefined ? 'released' : 'held');
let frame = 0;
globalThis.gameTick = function () {
  jsb.garbageCollect();
  ++frame;
  if (frame === 2) say('batcher alive: synced ' + state(synced) + ', loose ' + state(loose));
  if (frame === 3) root.destroy();
  if (frame === 5) { say('root destroyed: synced ' + state(synced)); __exit(); }
};
)JS";

TEST(SpriteFrames, MeshBuffersTheBatcherHeldGoWithItWhenTheRootIsDestroyed) {
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + makeBundle(kHeldBuffers).string() + "' --fast --timeout 60 --frames 20", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("sprite-held: batcher alive: synced held, loose released"), std::string::npos) << out;
  EXPECT_NE(out.find("sprite-held: root destroyed: synced released"), std::string::npos) << out;
  EXPECT_NE(out.find("errors: script 0, binding 0, engine 0"), std::string::npos) << out;
}

TEST(SpriteFrames, FramesWithoutAnEnabledCameraLeaveTheLayerDrawingOnceItIsBack) {
  // Frames 3 to 5 have no camera: the batcher walks the layer, nothing is uploaded or drawn. From frame 6 the
  // square is drawn again, its indices written from the start of the buffer as on every frame.
  const GameRun r = runGame("camera.enabled = false; say('camera off');", false, "--frames 8",
                            "camera.enabled = true; say('camera on');");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.has("sprite-frames: camera off")) << r.out;
  EXPECT_TRUE(r.has("sprite-frames: camera on")) << r.out;
  EXPECT_FALSE(r.has("Batcher2d: skipped")) << r.out;
  const int white[3] = {255, 255, 255};
  expectCentredSquare(r, kWidth, kHeight, kSize, white);
}

TEST(SpriteFrames, ARotationResizesTheFrameWhenTheGameResizesItsRoot) {
  // Landscape-left turns the 100 x 80 screen into 80 x 100. The camera's ortho height (40 units, half the
  // first height in points) now spans 100 pixels: 1.25 pixels a unit, the square 25 pixels, centred.
  const fs::path events = fs::path(qn::test::makeTempDir("quarn-sprite-frames-events")) / "turn.events";
  std::ofstream(events) << "30ms rotate landscape-left\n";
  const GameRun r = runGame("", true, "--frames 10 --events '" + events.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.has("sprite-frames: resize 80x100")) << r.out;
  const int white[3] = {255, 255, 255};
  // Columns 27.5 to 52.5 and rows 37.5 to 62.5: a pixel is covered when its centre is inside, a centre on the
  // left or top edge counting (the top-left rule): columns 27 to 51, rows 37 to 61.
  ASSERT_TRUE(r.frameRead) << r.out;
  ASSERT_EQ(r.frame.width, kHeight);
  ASSERT_EQ(r.frame.height, kWidth);
  const Frame::Region square = r.frame.pixelsOf(white[0], white[1], white[2]);
  EXPECT_TRUE(square.filled()) << square.count;
  EXPECT_EQ(square.x0, 27u);
  EXPECT_EQ(square.y0, 37u);
  EXPECT_EQ(square.x1, 52u);
  EXPECT_EQ(square.y1, 62u);
}

}  // namespace sprite_frames_run_test
}  // namespace
