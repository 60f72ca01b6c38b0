// The built-in uniforms of the render-graph pipeline, written through the value writers of the setter.
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"

#include <cmath>

#include "core/Root.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Node.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/NativeSetter.h"
#include "scene/Ambient.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"

namespace qn {
namespace render {

namespace {

// Works out the shader built-ins and stores them by name, either through a pass's setter or
// straight into a RenderData block. Per-pass values take the first way; the camera block and the
// environment textures take the second, with the layout graph resolving the names. Absent scene
// parts are handled in two ways: the main light and the cube maps fall back to defaults, while
// ambient and fog leave their entries unwritten. The one value kept between calls is the device
// sign code, where 0xFF stands for not computed yet and computed codes lie between 0 and 3.
uint8_t gSignCode = 0xFF;

constexpr uint32_t kAllCompositeBits = 0xFFFFU;

// Packs sixteen composite switches into two floats as decimal digits, eight per float. Bits 0 and
// 2 set give low = 1 + 100 = 101; bit 8 alone gives high = 1. The largest value, 11111111, is
// below 2^24, so a float holds it exactly.
Vec4 debugViewMode() {
  const Root* root = Root::getInstance();
  const pipeline::DebugView* debug = root != nullptr ? root->getDebugView() : nullptr;
  if (debug == nullptr) return {};
  const uint32_t bits = debug->getCompositeModeBits();
  // The default settings (everything composed, lit with albedo, no layer colours) read as the zero vector.
  if (debug->getSingleMode() == 0 && debug->isLightingWithAlbedo() && !debug->isCsmLayerColoration() &&
      (bits & kAllCompositeBits) == kAllCompositeBits) {
    return {};
  }
  float low = 0.F;
  float high = 0.F;
  float digit = 1.F;
  for (uint32_t i = 0; i < 8; ++i) {
    if (((bits >> i) & 1U) != 0) low += digit;
    if (((bits >> (8 + i)) & 1U) != 0) high += digit;
    digit *= 10.F;
  }
  // The w adds two more digits above the packed range: albedo lighting alone gives 1000000, layer
  // coloration alone 10000000, both together 11000000.
  return {static_cast<float>(static_cast<int32_t>(debug->getSingleMode())), low, high,
          (debug->isLightingWithAlbedo() ? 1e6F : 0.F) + (debug->isCsmLayerColoration() ? 1e7F : 0.F)};
}

// The cube map's texture and a device sampler for its sampler description under one name.
void bindCube(gfx::Device* device, const LayoutGraphData& lg, RenderData& data, const char* name,
              const TextureCube* cube) {
  // Without a cube neither the texture nor the sampler is written, and the executor's descriptor
  // code then uses its own fallbacks for the name.
  if (cube == nullptr) return;
  writeTexture(data, lg, name, cube->getGFXTexture());
  writeSampler(data, lg, name, device != nullptr ? device->getSampler(cube->getSamplerInfo()) : nullptr);
}

const TextureCube* defaultCube() {
  const BuiltinResMgr* builtins = BuiltinResMgr::getInstance();
  // The cast gives null both for an absent asset and for one of another type, which bindCube
  // accepts.
  return builtins != nullptr ? dynamic_cast<const TextureCube*>(builtins->getAsset("default-cube-texture")) : nullptr;
}

}  // namespace

uint8_t deviceSignCode() {
  if (gSignCode == 0xFF) {
    const gfx::Device* device = gfx::Device::getInstance();
    if (device == nullptr) return 0;  // not computed yet: the first write with a device decides
    const auto& caps = device->getCapabilities();
    // Maps a sign of -1 to 0 and of +1 to 1, then packs the screen sign above the clip sign.
    // Screen +1 with clip -1 gives (1 << 1) | 0 = 2.
    gSignCode = static_cast<uint8_t>((static_cast<int32_t>(caps.screenSpaceSignY * 0.5F + 0.5F) << 1) |
                                     static_cast<int32_t>(caps.clipSpaceSignY * 0.5F + 0.5F));
  }
  return gSignCode;
}

const scene::DirectionalLight* mainLightOf(const scene::Camera* camera) {
  const scene::RenderScene* scene = camera != nullptr ? camera->getScene() : nullptr;
  return scene != nullptr ? scene->getMainLight() : nullptr;
}

// Flips v between the lower and upper edge when the screen-space sign is not positive. For rect
// (0, 0, 1, 1) a positive sign gives vL = 0 and vU = 1, otherwise vL = 1 and vU = 0. The device
// must not be null.
void fillQuadVertices(const gfx::Device* device, const Vec4& rect, float out[16]) {
  const bool up = device->getCapabilities().screenSpaceSignY > 0;
  const float vL = up ? rect.y : rect.y + rect.w;
  const float vU = up ? rect.y + rect.w : rect.y;
  const float u0 = rect.x;
  const float u1 = rect.x + rect.z;
  const float vertices[16] = {-1.F, -1.F, u0, vL, 1.F, -1.F, u1, vL, -1.F, 1.F, u0, vU, 1.F, 1.F, u1, vU};
  for (int i = 0; i < 16; ++i) out[i] = vertices[i];
}

void setPassConstants(uint32_t width, uint32_t height, NativeSetter& setter) {
  const Root* root = Root::getInstance();
  // The frame count is the engine's as the root last received it in its frame step.
  setter.setVec4("qn_time", Vec4(root != nullptr ? root->getCumulativeTime() : 0.F,
                                 root != nullptr ? root->getFrameTime() : 0.F,
                                 root != nullptr ? static_cast<float>(root->getTotalFrames()) : 0.F, 0.F));
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  // z and w are reciprocals, so width and height must be non-zero. A 1280 x 720 target gives
  // (1280, 720, 1/1280, 1/720).
  const Vec4 size(w, h, 1.F / w, 1.F / h);
  setter.setVec4("qn_screenSize", size);
  setter.setVec4("qn_nativeSize", size);
  setter.setVec4("qn_debug_view_mode", debugViewMode());
}

void setCameraConstants(const scene::Camera& camera, const LayoutGraphData& lg,
                        const pipeline::PipelineSceneData& sceneData, const scene::DirectionalLight* mainLight,
                        RenderData& data) {
  const float s = sceneData.getShadingScale();
  const bool hdr = sceneData.isHDR();
  const float e = camera.getExposure();
  // Exposure is folded into the light terms under HDR alone; otherwise the factor is 1 and
  // illuminance goes through unscaled. Main light and sky use the same factor, so their balance
  // holds in both modes.
  const float ef = hdr ? e : 1.F;
  const scene::Skybox* skybox = sceneData.getSkybox();

  writeMat4(data, lg, "qn_matView", camera.getMatView());
  // The node's world matrix serves as the inverse view, so no inversion is needed; a camera
  // without a node gets the identity.
  writeMat4(data, lg, "qn_matViewInv", camera.getNode() != nullptr ? camera.getNode()->getWorldMatrix() : Mat4::IDENTITY);
  writeMat4(data, lg, "qn_matProj", camera.getMatProj());
  writeMat4(data, lg, "qn_matProjInv", camera.getMatProjInv());
  writeMat4(data, lg, "qn_matViewProj", camera.getMatViewProj());
  writeMat4(data, lg, "qn_matViewProjInv", camera.getMatViewProjInv());
  const Vec3& pos = camera.getPosition();
  writeVec4(data, lg, "qn_cameraPos", Vec4(pos.x, pos.y, pos.z, static_cast<float>(deviceSignCode())));

  const double angle = static_cast<double>(skybox != nullptr ? skybox->getRotationAngle() : 0.F) * 0.017453292519943295;
  writeVec4(data, lg, "qn_surfaceTransform",
            Vec4(static_cast<float>(camera.getSurfaceTransform()), static_cast<float>(camera.getCameraUsage()),
                 static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))));
  writeVec4(data, lg, "qn_screenScale", Vec4(s, s, 1.F / s, 1.F / s));
  writeVec4(data, lg, "qn_exposure", Vec4(e, 1.F / e, hdr ? 1.F : 0.F, 38400.F));

  if (mainLight != nullptr) {
    const Vec3& dir = mainLight->getDirection();
    const scene::Shadows* shadows = sceneData.getShadows();
    // The light's own switch and shadow type 1 must both hold before w tells the shaders that a
    // shadow map exists.
    const bool shadowMap = mainLight->isShadowEnabled() && shadows != nullptr &&
                           static_cast<uint32_t>(shadows->getType()) == 1;
    writeVec4(data, lg, "qn_mainLitDir", Vec4(dir.x, dir.y, dir.z, shadowMap ? 1.F : 0.F));
    Vec3 c = mainLight->getColor();
    if (mainLight->isUseColorTemperature()) {
      const Vec3& t = mainLight->getColorTemperatureRGB();
      c = Vec3(c.x * t.x, c.y * t.y, c.z * t.z);
    }
    writeVec4(data, lg, "qn_mainLitColor", Vec4(c.x, c.y, c.z, mainLight->getIlluminance() * ef));
  } else {
    writeVec4(data, lg, "qn_mainLitDir", Vec4(0.F, 0.F, 1.F, 0.F));
    writeVec4(data, lg, "qn_mainLitColor", Vec4(0.F, 0.F, 0.F, 0.F));
  }

  if (scene::Ambient* ambient = sceneData.getAmbient()) {
    // Set, not scaled: a second write in the same frame gives the same w.
    Vec4& sky = ambient->getSkyColor();
    sky.w = ambient->getSkyIllum() * ef;
    writeVec4(data, lg, "qn_ambientSky", sky);
    const Vec4& ground = ambient->getGroundAlbedo();
    const TextureCube* envmap = skybox != nullptr ? skybox->getEnvmap() : nullptr;
    // Passes on the environment map's mip level value; without a map it is 1.
    writeVec4(data, lg, "qn_ambientGround",
              Vec4(ground.x, ground.y, ground.z, envmap != nullptr ? static_cast<float>(envmap->getMipmapLevel()) : 1.F));
  }
  if (const scene::Fog* fog = sceneData.getFog()) {
    const Vec4& c = fog->getColorArray();
    writeVec4(data, lg, "qn_fogColor", Vec4(c.x, c.y, c.z, c.z));
    writeVec4(data, lg, "qn_fogBase", Vec4(fog->getFogStart(), fog->getFogEnd(), fog->getFogDensity(), 0.F));
    writeVec4(data, lg, "qn_fogAdd", Vec4(fog->getFogTop(), fog->getFogRange(), fog->getFogAtten(), 0.F));
  }
  writeVec4(data, lg, "qn_nearFar", Vec4(camera.getNearClip(), camera.getFarClip(), camera.getClipSpaceMinz(), 0.F));

  const scene::RenderWindow* window = camera.getWindow();
  const auto w = static_cast<float>(window != nullptr ? window->getWidth() : 0U);
  const auto h = static_cast<float>(window != nullptr ? window->getHeight() : 0U);
  const Rect& vp = camera.getViewport();
  // The viewport's width and height are fractions of the window, scaled again by the shading
  // scale. Width 0.5 at scale 0.5 in a 1920 wide window gives 480; without a window the size is 0.
  writeVec4(data, lg, "qn_viewPort", Vec4(vp.x, vp.y, vp.width * s * w, vp.height * s * h));
}

void setEnvironmentTextures(gfx::Device* device, const LayoutGraphData& lg, const pipeline::PipelineSceneData& sceneData,
                            RenderData& data) {
  const scene::Skybox* skybox = sceneData.getSkybox();
  // The order of choice is reflection map, then plain environment map, then the built-in cube. The
  // diffuse map below has no middle step and goes straight to the built-in cube.
  const TextureCube* environment = skybox != nullptr ? skybox->getReflectionMap() : nullptr;
  if (environment == nullptr && skybox != nullptr) environment = skybox->getEnvmap();
  if (environment == nullptr) environment = defaultCube();
  bindCube(device, lg, data, "qn_environment", environment);

  const TextureCube* diffuse = skybox != nullptr ? skybox->getDiffuseMap() : nullptr;
  if (diffuse == nullptr) diffuse = defaultCube();
  bindCube(device, lg, data, "qn_diffuseMap", diffuse);

  gfx::SamplerInfo info;
  info.minFilter = gfx::Filter::POINT;
  info.magFilter = gfx::Filter::POINT;
  info.mipFilter = gfx::Filter::NONE;
  info.addressU = gfx::Address::CLAMP;
  info.addressV = gfx::Address::CLAMP;
  info.addressW = gfx::Address::CLAMP;
  info.maxAnisotropy = 0;
  info.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  gfx::Sampler* shadowSampler = device != nullptr ? device->getSampler(info) : nullptr;
  // Just the sampler half of both shadow names is written here. The textures behind them are
  // chosen when the executor builds the descriptor set.
  writeSampler(data, lg, "qn_shadowMap", shadowSampler);
  writeSampler(data, lg, "qn_spotShadowMap", shadowSampler);
}

}  // namespace render
}  // namespace qn
