// The asset script classes under `quarn run`, as a game uses them: a bundle of the test's own ships PNG
// images; its script decodes them with jsb.loadImage, builds a 2D texture with two levels through setMipmaps,
// a cube texture from six faces and a render texture, and reports what the textures say. (The device
// textures' bytes, and a render texture's window with the root in place, are read back natively by the
// in-process bundle test, tests/bindings/runtime/assets_bundle_metal_test.cpp.)
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void put32(std::string* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<char>((v >> s) & 0xFF));
}
void chunk(std::string* png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png->append(body);
  put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
// A w x h RGBA8 PNG of one colour.
void writePng(const fs::path& path, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < w; ++x) raw.append({static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), '\xff'});
  }
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(&z[0]), &len, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(len);
  std::string ihdr;
  put32(&ihdr, w);
  put32(&ihdr, h);
  ihdr.append({8, 6, 0, 0, 0});  // 8-bit RGBA
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(&png, "IHDR", ihdr);
  chunk(&png, "IDAT", z);
  chunk(&png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

using qn::test::runQuarn;

TEST(QuarnRunAssets, ABundleDecodesItsImagesIntoTexturesAndARenderTexture) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-assets-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "img");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  writePng(bundle / "img" / "base.png", 8, 8, 200, 10, 20);
  writePng(bundle / "img" / "level1.png", 4, 4, 30, 40, 250);
  for (const char* face : {"right", "left", "top", "bottom", "front", "back"}) {
    writePng(bundle / "img" / (std::string("cube_") + face + ".png"), 4, 4, 9, 9, 9);
  }
  std::ofstream(bundle / "main.js") << R"JS(
const faces = ['right', 'left', 'top', 'bottom', 'front', 'back'];
const files = ['img/base.png', 'img/level1.png'].concat(faces.map(f => 'img/cube_' + f + '.png'));
const images = {};
let pending = files.length;
function report() {
  const tex = new jsb.Texture2D();
  tex.setMipmaps([images['img/base.png'], images['img/level1.png']]);
  console.info('assetsrun: texture ' + tex.width + 'x' + tex.height + ' levels ' + tex.mipmapLevel +
               ' gfx ' + (tex.getGFXTexture() !== null) + ' images ' + tex.getMipmaps().length);
  const record = new jsb.ITextureCubeMipmap();
  faces.forEach(f => { record[f] = images['img/cube_' + f + '.png']; });
  const cube = new jsb.TextureCube();
  cube.setMipmaps([record]);
  console.info('assetsrun: cube ' + cube.width + 'x' + cube.height + ' gfx ' + (cube.getGFXTexture() !== null));
  const rt = new jsb.RenderTexture();
  rt.initialize({ name: 'offscreen', width: 16, height: 8 });
  console.info('assetsrun: render texture ' + (rt.window instanceof jsb.RenderWindow) + ' ' +
               rt.readPixels(0, 0, 16, 8).length);
  __close();
}
files.forEach(file => jsb.loadImage(file, info => {
  const image = new jsb.ImageAsset();
  if (info) {
    image.setData(info.data);
    image.setWidth(info.width);
    image.setHeight(info.height);
    image.format = 35;
  } else {
    console.info('assetsrun: failed ' + file);
  }
  images[file] = image;
  if (--pending === 0) report();
}));
jsb.onClose = function () { __exit(); };
)JS";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 300", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("assetsrun: texture 8x8 levels 2 gfx true images 2"), std::string::npos) << out;
  EXPECT_NE(out.find("assetsrun: cube 4x4 gfx true"), std::string::npos) << out;
  // No script has made the root yet (its class comes with the scene module): the render texture reports that
  // it has no window, and its read-back is empty rather than made up.
  EXPECT_NE(out.find("RenderTexture \"offscreen\": no root to make its window"), std::string::npos) << out;
  EXPECT_NE(out.find("assetsrun: render texture false 0"), std::string::npos) << out;
  EXPECT_EQ(out.find("assetsrun: failed"), std::string::npos) << out;
}

}  // namespace
