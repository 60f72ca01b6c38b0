// A game bundle using the asset script classes end to end on the device made by device creation (the Metal
// device inside the agent): the bundle's main.js decodes the PNG images it ships (jsb.loadImage), builds a
// 2D texture with two levels through setMipmaps, a cube texture from six faces and a render texture. The
// test reads the device textures back natively and finds the bundle's pixels; a render texture cleared by a
// native render pass reads back its clear colour through the script's readPixels.
#include <cstring>
#include <string>
#include <vector>

#include "RuntimeRig.h"
#include "SceneGraphRig.h"
#include "core/Root.h"
#include "core/assets/RenderTexture.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "platform/Image.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace test {
namespace {

// An RGBA image of w x h whose every pixel is (r, g, b, 255), saved as PNG into the bundle.
void shipPng(const std::string& relative, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  qn::Image image;
  ASSERT_TRUE(image.initWithRawData(px.data(), static_cast<uint32_t>(px.size()), w, h, 8));
  writeBundleFile(relative, "");
  ASSERT_TRUE(image.saveToFile(bundleDir() + "/" + relative, false));
}

std::vector<uint8_t> readLevel(qn::gfx::Device* device, qn::gfx::Texture* texture, uint32_t level, uint32_t layer,
                               uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  qn::gfx::BufferTextureCopy region;
  region.texExtent = {w, h, 1};
  region.texSubres.mipLevel = level;
  region.texSubres.baseArrayLayer = layer;
  uint8_t* dst = out.data();
  device->copyTextureToBuffers(texture, &dst, &region, 1);
  return out;
}

// Counts the pixels of `px` that are not (r, g, b, a).
size_t wrongPixels(const std::vector<uint8_t>& px, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  size_t wrong = 0;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    if (px[i] != r || px[i + 1] != g || px[i + 2] != b || px[i + 3] != a) ++wrong;
  }
  return wrong;
}

constexpr const char* kMainJs = R"JS(
globalThis.bundle = { done: false, log: [] };
const faces = ['right', 'left', 'top', 'bottom', 'front', 'back'];
const files = ['img/base.png', 'img/level1.png'].concat(faces.map(f => 'img/cube_' + f + '.png'));
const images = {};
function toImage(info) {
  const image = new jsb.ImageAsset();
  image.setData(info.data);
  image.setWidth(info.width);
  image.setHeight(info.height);
  image.format = 35;  // RGBA8: the decoder hands out four channels
  return image;
}
function build() {
  const tex = new jsb.Texture2D();
  tex.setMipmaps([images['img/base.png'], images['img/level1.png']]);
  const cube = new jsb.TextureCube();
  const record = new jsb.ITextureCubeMipmap();
  faces.forEach(f => { record[f] = images['img/cube_' + f + '.png']; });
  cube.setMipmaps([record]);
  const rt = new jsb.RenderTexture();
  rt.initialize({ name: 'target', width: 8, height: 4 });
  globalThis.bundle.tex = tex;
  globalThis.bundle.cube = cube;
  globalThis.bundle.rt = rt;
  bundle.log.push('tex ' + tex.width + 'x' + tex.height + ' levels ' + tex.mipmapLevel);
  bundle.log.push('cube ' + cube.width + 'x' + cube.height + ' faces ' + cube.getMipmaps().length);
  bundle.log.push('rt ' + (rt.window instanceof jsb.RenderWindow) + ' ' + rt.window.getWidth());
  bundle.done = true;
}
let pending = files.length;
files.forEach(file => jsb.loadImage(file, info => {
  if (info) images[file] = toImage(info);
  else bundle.log.push('failed ' + file);
  if (--pending === 0) build();
}));
)JS";

class AssetsBundleOnMetal : public RuntimeTest {};

TEST_F(AssetsBundleOnMetal, DecodedImagesBecomeTexturesAndARenderTextureReadsItsClearColour) {
  qn::gfx::registerMetalDevice();
  qn::gfx::DeviceManager::useDeviceThread = true;
  qn::gfx::Device* device = qn::gfx::DeviceManager::create();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(dynamic_cast<qn::gfx::DeviceAgent*>(device), nullptr);
  {
    qn::test::PlatformWindows windows;
    qn::Root root(device);
    shipPng("img/base.png", 4, 4, 200, 10, 20);
    shipPng("img/level1.png", 2, 2, 30, 40, 250);
    const uint8_t faceColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    const char* faces[6] = {"right", "left", "top", "bottom", "front", "back"};
    for (int i = 0; i < 6; ++i) {
      shipPng(std::string("img/cube_") + faces[i] + ".png", 2, 2, faceColours[i][0], faceColours[i][1],
              faceColours[i][2]);
    }
    writeBundleFile("main.js", kMainJs);
    ASSERT_TRUE(engine->runScript("main.js"));
    ASSERT_TRUE(pumpUntil([&] { return run("bundle.done").toBoolean(); }))
        << run("bundle.log.join('; ')").toString();
    EXPECT_EQ(run("bundle.log.join('; ')").toString(), "tex 4x4 levels 2; cube 2x2 faces 1; rt true 8");

    // The 2D texture's two levels hold the bundle's pixels.
    se::Value tex = run("bundle.tex");
    auto* texture = static_cast<qn::Texture2D*>(tex.toObject()->getPrivateData());
    ASSERT_NE(texture->getGFXTextureStorage(), nullptr);
    EXPECT_EQ(wrongPixels(readLevel(device, texture->getGFXTextureStorage(), 0, 0, 4, 4), 200, 10, 20), 0U);
    EXPECT_EQ(wrongPixels(readLevel(device, texture->getGFXTextureStorage(), 1, 0, 2, 2), 30, 40, 250), 0U);
    // The cube's six layers, in the device's face order (right, left, top, bottom, front, back).
    se::Value cubeValue = run("bundle.cube");
    auto* cube = static_cast<qn::TextureCube*>(cubeValue.toObject()->getPrivateData());
    ASSERT_NE(cube->getGFXTextureStorage(), nullptr);
    for (uint32_t layer = 0; layer < 6; ++layer) {
      EXPECT_EQ(wrongPixels(readLevel(device, cube->getGFXTextureStorage(), 0, layer, 2, 2), faceColours[layer][0],
                            faceColours[layer][1], faceColours[layer][2]),
                0U)
          << faces[layer];
    }

    // A native render pass clears the render texture's window; script reads the colour back.
    se::Value rtValue = run("bundle.rt");
    auto* rt = static_cast<qn::RenderTexture*>(rtValue.toObject()->getPrivateData());
    qn::scene::RenderWindow* window = rt->getWindow();
    ASSERT_NE(window, nullptr);
    const qn::gfx::Color clear{0.F, 0.6F, 0.2F, 1.F};
    device->frameSync();
    qn::gfx::CommandBuffer* cmd = device->getCommandBuffer();
    cmd->begin();
    cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), qn::gfx::Rect{0, 0, 8, 4}, &clear, 1.F, 0);
    cmd->endRenderPass();
    cmd->end();
    device->flushCommands(&cmd, 1);
    device->getQueue()->submit(&cmd, 1);
    device->present();
    EXPECT_EQ(run("var px = bundle.rt.readPixels(0, 0, 8, 4); px.length + ' ' + px.every(function(v, i) {"
                  " return v === [0, 153, 51, 255][i % 4]; })")
                  .toString(),
              "128 true");

    run("bundle.rt.window; bundle.tex.releaseTexture(); bundle.cube.releaseTexture(); bundle = null;");
    rt->_destroy();
    qn::QNObject::deferredDestroy();
    engine->cleanup();
    root.destroy();
  }
  device->destroy();
  device->release();
}

}  // namespace
}  // namespace test
}  // namespace qn
