// A game bundle under `quarn run` uses the hand-written members the way a game does: it copies bytes into
// a texture and back on the engine's device, loads a skeleton with its atlas by uuid and binds a renderer
// to it, and registers a font the test made (python3-fonttools: a full name and glyph shapes no installed
// font has) and draws text with it on a canvas. The test checks the pixels against that font's glyphs: a
// solid block for "A", a narrow bar for "B", nothing after the bar, which no fallback font draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SpineSupport.h"
#include "renderer/gfx-base/GFXDef.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(ManualQuarnRun, ABundleCopiesTextureBytesLoadsASkeletonAndDrawsWithItsOwnFont) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-manual-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "spine");
  fs::create_directories(bundle / "fonts");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "spine" / "hero.atlas", std::ios::binary) << qn::test::kAtlas;
  std::ofstream(bundle / "spine" / "hero.json", std::ios::binary) << qn::test::kSkeletonJson;
  const std::string makeFont = "/usr/bin/python3 " QUARN_SOURCE_DIR "/tests/data/fonts/make_block_font.py '" +
                               (bundle / "fonts" / "block.ttf").string() + "' 'Quarn Bundle Block'";
  ASSERT_EQ(std::system(makeFont.c_str()), 0) << makeFont;
  // Numbers the script passes, as a game's own constants would.
  const std::string constants =
      "const RGBA8 = " + std::to_string(static_cast<int>(qn::gfx::Format::RGBA8)) + ", TEX_USAGE = " +
      std::to_string(static_cast<int>(qn::gfx::TextureUsageBit::SAMPLED | qn::gfx::TextureUsageBit::TRANSFER_DST |
                                      qn::gfx::TextureUsageBit::TRANSFER_SRC)) +
      ";\n";
  std::ofstream(bundle / "main.js") << constants << R"JS(
const fu = jsb.FileUtils.getInstance();
const dev = gfx.DeviceManager.create();
// 4 x 4 RGBA8 texels up and back down.
const region = {texExtent: {width: 4, height: 4, depth: 1}, texSubres: {mipLevel: 0, baseArrayLayer: 0, layerCount: 1}};
const tex = dev.createTexture({usage: TEX_USAGE, format: RGBA8, width: 4, height: 4}, false);
const up = new Uint8Array(64);
for (let i = 0; i < 64; ++i) up[i] = (i * 7 + 3) & 255;
dev.copyBuffersToTexture([up], tex, [region]);
const down = new Uint8Array(64);
dev.copyTextureToBuffers(tex, [down], [region]);
console.info('manualrun: texture ' + (down.join() === up.join() ? 'same' : 'differs ' + down.join()));
// The skeleton by uuid, twice the same data; a renderer over it.
const page = new middleware.Texture2D();
page.setRealTextureIndex(1);
const data = spine.initSkeletonData('hero', fu.getStringFromFile('spine/hero.json'), fu.getStringFromFile('spine/hero.atlas'),
                                    {'hero.png': page}, 1);
const again = spine.initSkeletonData('hero', 'ignored', '', {}, 1);
const renderer = new spine.SkeletonRenderer();
spine.initSkeletonRenderer(renderer, 'hero');
console.info('manualrun: skeleton ' + (data === again) + ' ' + data.bones.length + ' ' + (renderer.getSkeleton().data === data));
// Text in the bundle's own font, by the family name the canvas font names.
const name = jsb.loadFont('Blocks', "url('fonts/block.ttf')");
const ctx = new jsb.CanvasRenderingContext2D(100, 50);
let pixels = null;
ctx._setCanvasBufferUpdatedCallback(function (px) { pixels = px; });
ctx.fillText('AB', 0, 4, undefined, {font: '40px Blocks', fillStyle: '#000000', textBaseline: 'top', textAlign: 'left'});
ctx.fetchData();
const dir = fu.getFileDir(fu.fullPathForFilename('main.js'));
console.info('manualrun: font ' + name + ' wrote ' + fu.writeDataToFile(pixels, dir + '/pixels.bin'));
let frame = 0;
globalThis.gameTick = function () { if (++frame === 3) __close(); };
jsb.onClose = function () { __exit(); };
)JS";
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 10", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("manualrun: texture same"), std::string::npos) << out;
  EXPECT_NE(out.find("manualrun: skeleton true 11 true"), std::string::npos) << out;
  ASSERT_NE(out.find("manualrun: font Quarn Bundle Block wrote true"), std::string::npos) << out;

  std::ifstream in(bundle / "pixels.bin", std::ios::binary);
  const std::vector<uint8_t> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(px.size(), 100U * 50U * 4U);
  auto inkedRows = [&](int x) {
    int n = 0;
    for (int y = 0; y < 50; ++y) n += px[static_cast<size_t>((y * 100 + x) * 4 + 3)] > 128 ? 1 : 0;
    return n;
  };
  // "A": a block 40 wide and 32 high; "B": a bar 8 wide at the start of the next 40; then nothing.
  for (int x = 2; x < 38; ++x) EXPECT_GE(inkedRows(x), 30) << "block column " << x;
  for (int x = 41; x < 47; ++x) EXPECT_GE(inkedRows(x), 30) << "bar column " << x;
  for (int x = 50; x < 100; ++x) EXPECT_EQ(inkedRows(x), 0) << "empty column " << x;
}

}  // namespace
