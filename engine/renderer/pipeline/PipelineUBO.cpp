/*
 * Fills and uploads the global, camera, shadow and cascade uniform blocks. activate() creates the
 * buffers and binds them to the pipeline's descriptor set, so it has to come before the uploads.
 * Each upload fills a host-side float image, then sends it either straight to the buffer or
 * through the first command buffer. The fillers write by float offset and skip what a missing
 * light or resource would supply, so those floats keep their earlier values. Camera and per-light
 * shadow uploads share one shadow image.
 */
#include "renderer/pipeline/PipelineUBO.h"

#include <algorithm>
#include <cmath>

#include "core/Root.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Ambient.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"
#include "scene/SpotLight.h"

namespace qn {
namespace pipeline {

// Written by activate() and read into each camera block, so it is shared by all instances in the
// process.
uint8_t PipelineUBO::signYFlags = 0;

namespace {

// The blocks are rewritten by update calls, so the buffers must be copy destinations as well as
// uniforms.
constexpr uint32_t kUniformTransferDst =
    static_cast<uint32_t>(gfx::BufferUsageBit::UNIFORM) | static_cast<uint32_t>(gfx::BufferUsageBit::TRANSFER_DST);

// The spot-light projection scratch (process-wide, main thread only).
Mat4 scratchMat4;

void copyMat(const Mat4& m, float* out) { std::copy(m.m, m.m + 16, out); }

void put4(float* out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

// 0 when the device supports 32-bit float textures, 1 when it does not. It becomes the second
// component of the packing vector for directional and spot lights alike.
float packing(const RenderPipeline* pipeline) {
  return supportsR32FloatTexture(pipeline->getDevice()) ? 0.F : 1.F;
}

// The cascade count a light asks for, within the four layers the blocks and the layers hold.
uint32_t clampedCSMLevel(const scene::DirectionalLight* light) {
  // Clamped while still signed: a level of -1 becomes 1, whereas a cast first would make it a huge
  // number and give 4.
  const int32_t level = light->getCSMLevel();
  return static_cast<uint32_t>(std::clamp(level, 1, static_cast<int32_t>(UBOCSM::CSM_LEVEL_COUNT)));
}

// View, projection depth and projection info and near/far of a shadow layer into a shadow block image.
void fillLayer(const ShadowTransformInfo& layer, float nearValue, float farValue, float saturation, float* s) {
  const Mat4& proj = layer.getMatShadowProj();
  copyMat(layer.getMatShadowView(), s + UBOShadow::MAT_LIGHT_VIEW_OFFSET);
  copyMat(layer.getMatShadowViewProj(), s + UBOShadow::MAT_LIGHT_VIEW_PROJ_OFFSET);
  put4(s + UBOShadow::SHADOW_PROJ_DEPTH_INFO_OFFSET, proj.m[10], proj.m[14], proj.m[11], proj.m[15]);
  // Reciprocals are stored beside the scales to spare the reader a division, which requires both
  // projection scales to be nonzero.
  put4(s + UBOShadow::SHADOW_PROJ_INFO_OFFSET, proj.m[0], proj.m[5], 1.F / proj.m[0], 1.F / proj.m[5]);
  // Saturation goes in inverted: 0.25 is stored as 0.75.
  put4(s + UBOShadow::SHADOW_NEAR_FAR_LINEAR_SATURATION_INFO_OFFSET, nearValue, farValue, 0.F, 1.F - saturation);
}

void fillShadowColor(const scene::Shadows* shadows, float* s) {
  const Vec4& c = shadows->shadowColor4f;
  put4(s + UBOShadow::SHADOW_COLOR_OFFSET, c.x, c.y, c.z, c.w);
}

// The directional light's single-layer cases (fixed area, or one layer); false for cascades.
bool fillSingleLayer(const RenderPipeline* pipeline, const scene::DirectionalLight* light, float* s, float* last) {
  PipelineSceneData* data = pipeline->getPipelineSceneData();
  CSMLayers* layers = data->getCSMLayers();
  if (layers == nullptr) return false;
  const ShadowTransformInfo& special = *layers->getSpecialLayer();
  // Tested before the cascade level, so a fixed area wins even if the light asks for four
  // cascades. The 0 put in last tells this case from the single layer's 1.
  if (light->isShadowFixedArea()) {
    fillLayer(special, light->getShadowNear(), light->getShadowFar(), light->getShadowSaturation(), s);
    *last = 0.F;
    return true;
  }
  // A requested level of 0 or below clamps to 1 and ends here too. When layers exist, false
  // therefore means two to four cascades.
  if (!data->getCSMSupported() || clampedCSMLevel(light) == 1) {
    fillLayer(special, 0.1F, special.getShadowCameraFar(), light->getShadowSaturation(), s);
    *last = 1.F;
    return true;
  }
  return false;
}

}  // namespace

PipelineUBO::PipelineUBO() = default;
PipelineUBO::~PipelineUBO() { destroy(); }

uint32_t PipelineUBO::alignedCameraBlockSize(uint32_t alignment) {
  // A zero alignment would give a zero-sized block that the fillers then write past.
  const uint32_t a = std::max(alignment, 1U);
  // Rounds up to a multiple of the alignment. A 1,000-byte block at alignment 256 gives 999 / 256
  // = 3, plus 1, so 1,024 bytes. Subtracting 1 first keeps an exact 1,024 from growing to 1,280.
  return a * ((UBOCamera::SIZE - 1) / a + 1);
}

gfx::Buffer* PipelineUBO::createBuffer(uint32_t size, bool hostVisible) {
  gfx::BufferInfo info;
  info.usage = static_cast<gfx::BufferUsage>(kUniformTransferDst);
  info.memUsage = hostVisible ? (gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST) : gfx::MemoryUsageBit::DEVICE;
  info.size = size;
  info.stride = size;
  gfx::Buffer* buffer = _device->createBuffer(info);
  // The list holds the owning reference, and the returned raw pointer is good until destroy(). A
  // failed creation is not listed and gives null, which callers test for.
  if (buffer != nullptr) _ubos.emplace_back(buffer);
  return buffer;
}

void PipelineUBO::activate(gfx::Device* device, RenderPipeline* pipeline) {
  _device = device;
  _pipeline = pipeline;
  _currentCameraUBOOffset = 0;
  if (device == nullptr || pipeline == nullptr) return;
  const gfx::DeviceCaps& caps = device->getCapabilities();
  // Maps each sign from -1 or 1 to 0 or 1 and packs clip space into bit 0, screen space into bit
  // 1. Clip -1 with screen 1 gives 2, and both at 1 give 3.
  signYFlags = static_cast<uint8_t>(static_cast<int32_t>(caps.clipSpaceSignY * 0.5F + 0.5F) |
                                    (static_cast<int32_t>(caps.screenSpaceSignY * 0.5F + 0.5F) << 1));
  gfx::DescriptorSet* set = pipeline->getDescriptorSet();

  // Host-visible, because uploadGlobalBlock() updates this buffer directly. The shadow and cascade
  // buffers below are written through a command buffer and stay device-only.
  gfx::Buffer* global = createBuffer(UBOGlobal::SIZE, true);
  if (set != nullptr && global != nullptr) set->bindBuffer(UBOGlobal::BINDING, global);

  _alignedCameraUBOSize = alignedCameraBlockSize(caps.uboOffsetAlignment);
  _cameraBuffer = createBuffer(_alignedCameraUBOSize, true);
  // Sized in floats, four bytes each, for one camera. uploadCameraBlocks() enlarges it together
  // with the buffer, and the two must stay equal because uploads send the full buffer size.
  _cameraUBOs.assign(_alignedCameraUBOSize / 4, 0.F);
  _cameraBufferView = nullptr;
  if (_cameraBuffer != nullptr) {
    // The view spans one camera block, so the bound range stays the same however many blocks the
    // buffer comes to hold.
    _cameraBufferView = device->createBuffer(gfx::BufferViewInfo{_cameraBuffer, 0, UBOCamera::SIZE});
    if (_cameraBufferView != nullptr) {
      _ubos.emplace_back(_cameraBufferView);
      if (set != nullptr) set->bindBuffer(UBOCamera::BINDING, _cameraBufferView);
    }
  }

  gfx::Buffer* shadow = createBuffer(UBOShadow::SIZE, false);
  if (set != nullptr && shadow != nullptr) set->bindBuffer(UBOShadow::BINDING, shadow);
  gfx::Buffer* csm = createBuffer(UBOCSM::SIZE, false);
  if (set != nullptr && csm != nullptr) set->bindBuffer(UBOCSM::BINDING, csm);
  // Makes the next uploadShadowBlocks() write the new buffers once, even with shadows disabled.
  _shadowUBOUpdated = false;
}

void PipelineUBO::destroy() {
  for (auto& buffer : _ubos) {
    // The list holds the camera buffer's view as well as the buffers. The raw members are cleared
    // afterwards because they pointed into it, and a second call finds it empty.
    if (buffer) buffer->destroy();
  }
  _ubos.clear();
  _cameraBuffer = nullptr;
  _cameraBufferView = nullptr;
  _currentCameraUBOOffset = 0;
}

// ---- global and camera blocks ---------------------------------------------------------------------------

void PipelineUBO::fillGlobalBlock(const scene::Camera* camera, float* out) {
  Root* root = Root::getInstance();
  const scene::RenderWindow* window = camera->getWindow();
  const auto w = static_cast<float>(window != nullptr ? window->getWidth() : 0U);
  const auto h = static_cast<float>(window != nullptr ? window->getHeight() : 0U);
  const float cumulative = root != nullptr ? root->getCumulativeTime() : 0.F;
  const float frameTime = root != nullptr ? root->getFrameTime() : 0.F;
  out[0] = cumulative;
  out[1] = frameTime;
  out[2] = static_cast<float>(root != nullptr ? root->getTotalFrames() : 0);
  out[3] = cumulative - std::floor(frameTime);
  put4(out + UBOGlobal::SCREEN_SIZE_OFFSET, w, h, 1.F / w, 1.F / h);
  put4(out + UBOGlobal::NATIVE_SIZE_OFFSET, w, h, 1.F / w, 1.F / h);
  // Stores one past the highest probe id: a highest id of 2 gives 3.
  out[UBOGlobal::PROBE_INFO_OFFSET] =
      static_cast<float>(scene::ReflectionProbeManager::getInstance()->getMaxProbeId() + 1);

  const DebugView* debug = root != nullptr ? root->getDebugView() : nullptr;
  // Without a debug view the four debug floats keep what the array held before.
  if (debug == nullptr) return;
  float* d = out + UBOGlobal::DEBUG_VIEW_MODE_OFFSET;
  d[0] = static_cast<float>(debug->getSingleMode());
  float low = 0.F;
  float high = 0.F;
  float digit = 1.F;
  // Packs eight on/off modes into one float as decimal digits: modes 0 and 2 give 1 + 100 = 101.
  // Modes 8 to 15 go into the second float the same way. The largest sum, 11,111,111, is below
  // 2^24, so a float holds it exactly; more digits in one float would lose the low ones.
  for (uint32_t i = 0; i < 8; ++i) {
    if (debug->isCompositeModeEnabled(i)) low += digit;
    if (debug->isCompositeModeEnabled(8 + i)) high += digit;
    digit *= 10.F;
  }
  d[1] = low;
  d[2] = high;
  // The same digit scheme at higher places: both flags on give 11,000,000.
  d[3] = (debug->isLightingWithAlbedo() ? 1.F : 0.F) * 1000000.F + (debug->isCsmLayerColoration() ? 1.F : 0.F) * 10000000.F;
}

void PipelineUBO::fillCameraBlock(const RenderPipeline* pipeline, float* out, const scene::Camera* camera,
                                  const scene::RenderScene* scene) {
  PipelineSceneData* data = pipeline->getPipelineSceneData();
  const scene::RenderWindow* window = camera->getWindow();
  const auto w = static_cast<float>(window != nullptr ? window->getWidth() : 0U);
  const auto h = static_cast<float>(window != nullptr ? window->getHeight() : 0U);
  const float shadingScale = data->getShadingScale();
  const bool hdr = data->isHDR();
  const float exposure = camera->getExposure();

  copyMat(camera->getMatView(), out + UBOCamera::MAT_VIEW_OFFSET);
  if (Node* node = camera->getNode()) {
    // The camera node's world matrix serves as the inverse view, which saves a matrix inversion. A
    // camera without a node gets identity.
    copyMat(node->getWorldMatrix(), out + UBOCamera::MAT_VIEW_INV_OFFSET);
  } else {
    copyMat(Mat4::IDENTITY, out + UBOCamera::MAT_VIEW_INV_OFFSET);
  }
  copyMat(camera->getMatProj(), out + UBOCamera::MAT_PROJ_OFFSET);
  copyMat(camera->getMatProjInv(), out + UBOCamera::MAT_PROJ_INV_OFFSET);
  copyMat(camera->getMatViewProj(), out + UBOCamera::MAT_VIEW_PROJ_OFFSET);
  copyMat(camera->getMatViewProjInv(), out + UBOCamera::MAT_VIEW_PROJ_INV_OFFSET);
  const Vec3& pos = camera->getPosition();
  put4(out + UBOCamera::CAMERA_POS_OFFSET, pos.x, pos.y, pos.z, static_cast<float>(signYFlags));

  const scene::Skybox* skybox = data->getSkybox();
  // Degrees to radians, in double precision. The block carries the cosine and sine, so an angle of
  // 90 gives about 0 and 1.
  const double angle = static_cast<double>(skybox != nullptr ? skybox->getRotationAngle() : 0.F) * 0.017453292519943295;
  put4(out + UBOCamera::SURFACE_TRANSFORM_OFFSET, static_cast<float>(camera->getSurfaceTransform()),
       static_cast<float>(camera->getCameraUsage()), static_cast<float>(std::cos(angle)),
       static_cast<float>(std::sin(angle)));
  // The division relies on setShadingScale() refusing 0. A scale of 0.5 stores 0.5 and 2.
  put4(out + UBOCamera::SCREEN_SCALE_OFFSET, shadingScale, shadingScale, 1.F / shadingScale, 1.F / shadingScale);
  put4(out + UBOCamera::EXPOSURE_OFFSET, exposure, 1.F / exposure, hdr ? 1.F : 0.F, 1.F / scene::Camera::getStandardExposureValue());

  const scene::DirectionalLight* mainLight = scene != nullptr ? scene->getMainLight() : nullptr;
  const scene::Shadows* shadows = data->getShadows();
  if (mainLight != nullptr) {
    const Vec3& dir = mainLight->getDirection();
    // Planar shadows have type 0, so they leave this flag at 0 even when the light casts shadows.
    const bool shadowMap = mainLight->isShadowEnabled() && shadows != nullptr && shadows->type == 1;
    put4(out + UBOCamera::MAIN_LIT_DIR_OFFSET, dir.x, dir.y, dir.z, shadowMap ? 1.F : 0.F);
    Vec3 color = mainLight->getColor();
    // The tint multiplies a copy, channel by channel, so the light keeps its own colour.
    if (mainLight->isUseColorTemperature()) {
      const Vec3& t = mainLight->getColorTemperatureRGB();
      color = Vec3(color.x * t.x, color.y * t.y, color.z * t.z);
    }
    // In HDR the exposure is applied here: an illuminance of 50,000 at exposure 0.0001 gives 5.
    // The LDR value goes in unscaled.
    const float illum = hdr ? mainLight->getIlluminanceHDR() * exposure : mainLight->getIlluminanceLDR();
    put4(out + UBOCamera::MAIN_LIT_COLOR_OFFSET, color.x, color.y, color.z, illum);
  } else {
    // With no main light the direction is still a unit vector, while zero colour and intensity
    // remove its contribution.
    put4(out + UBOCamera::MAIN_LIT_DIR_OFFSET, 0.F, 0.F, 1.F, 0.F);
    put4(out + UBOCamera::MAIN_LIT_COLOR_OFFSET, 0.F, 0.F, 0.F, 0.F);
  }

  if (scene::Ambient* ambient = data->getAmbient()) {
    // Held by reference because the assignment below must reach the ambient itself. With several
    // cameras, the last one filled leaves its value there.
    Vec4& sky = ambient->getSkyColor();
    // The illuminance goes into the ambient's own sky colour, as the shaders read it from there too.
    sky.w = ambient->getSkyIllum() * (hdr ? exposure : 1.F);
    put4(out + UBOCamera::AMBIENT_SKY_OFFSET, sky.x, sky.y, sky.z, sky.w);
    const Vec4& ground = ambient->getGroundAlbedo();
    put4(out + UBOCamera::AMBIENT_GROUND_OFFSET, ground.x, ground.y, ground.z, static_cast<float>(ambient->mipmapCount));
  }
  if (const scene::Fog* fog = data->getFog()) {
    const Vec4& c = fog->colorArray;
    put4(out + UBOCamera::GLOBAL_FOG_COLOR_OFFSET, c.x, c.y, c.z, c.z);
    float* base = out + UBOCamera::GLOBAL_FOG_BASE_OFFSET;
    base[0] = fog->fogStart;
    base[1] = fog->fogEnd;
    base[2] = fog->fogDensity;
    float* add = out + UBOCamera::GLOBAL_FOG_ADD_OFFSET;
    add[0] = fog->fogTop;
    add[1] = fog->fogRange;
    add[2] = fog->fogAtten;
  }
  float* nf = out + UBOCamera::NEAR_FAR_OFFSET;
  nf[0] = camera->getNearClip();
  nf[1] = camera->getFarClip();
  nf[2] = camera->getClipSpaceMinz();
  const Rect& vp = camera->getViewport();
  // The viewport is a fraction of the window. For a window 1,920 wide at scale 0.5, sw is 960, so
  // x 0.25 and width 0.5 become 240 and 480.
  const float sw = shadingScale * w;
  const float sh = shadingScale * h;
  put4(out + UBOCamera::VIEW_PORT_OFFSET, vp.x * sw, vp.y * sh, vp.width * sw, vp.height * sh);
}

void PipelineUBO::uploadGlobalBlock(const scene::Camera* camera) {
  gfx::DescriptorSet* set = _pipeline->getDescriptorSet();
  if (set == nullptr) return;
  // Descriptor updates only when a binding changed: the buffer contents below need none.
  if (set->isDirty()) set->update();
  fillGlobalBlock(camera, _globalUBO.data());
  // Taken from the set, so the buffer updated is the one actually bound. The global manager is
  // then pointed at the same one.
  gfx::Buffer* buffer = set->getBuffer(UBOGlobal::BINDING);
  if (buffer == nullptr) return;
  buffer->update(_globalUBO.data(), UBOGlobal::SIZE);
  if (GlobalDSManager* manager = _pipeline->getGlobalDSManager()) {
    manager->bindBuffer(UBOGlobal::BINDING, buffer);
    manager->update();
  }
}

void PipelineUBO::uploadCameraBlock(const scene::Camera* camera) { uploadCameraBlock(camera, camera->getScene()); }

void PipelineUBO::uploadCameraBlock(const scene::Camera* camera, const scene::RenderScene* scene) {
  if (_cameraBuffer == nullptr) return;
  fillCameraBlock(_pipeline, _cameraUBOs.data(), camera, scene);
  const auto& cmdBuffers = _pipeline->getCommandBuffers();
  // Without a command buffer the host image is filled but nothing reaches the device.
  if (cmdBuffers.empty() || cmdBuffers[0] == nullptr) return;
  cmdBuffers[0]->updateBuffer(_cameraBuffer, _cameraUBOs.data(), _cameraBuffer->getSize());
}

void PipelineUBO::uploadCameraBlocks(GlobalDSManager* manager, const std::vector<const scene::Camera*>& cameras) {
  if (_cameraBuffer == nullptr) return;
  const uint32_t total = _alignedCameraUBOSize * static_cast<uint32_t>(cameras.size());
  // Grows and does not shrink. With 1,024-byte blocks three cameras need 3,072 bytes, and a later
  // call with one camera still uploads all 3,072.
  if (_cameraBuffer->getSize() < total) {
    _cameraBuffer->resize(total);
    _cameraUBOs.resize(total / 4, 0.F);
    if (_cameraBufferView != nullptr) {
      // The old view described the buffer before its resize, so it is replaced. Its owning
      // reference sits in the list and has to be removed there, or destroyed views would pile up.
      auto it = std::find_if(_ubos.begin(), _ubos.end(),
                             [this](const IntrusivePtr<gfx::Buffer>& b) { return b.get() == _cameraBufferView; });
      if (it != _ubos.end()) {
        (*it)->destroy();
        _ubos.erase(it);
      }
    }
    _cameraBufferView = _device->createBuffer(gfx::BufferViewInfo{_cameraBuffer, 0, UBOCamera::SIZE});
    if (_cameraBufferView != nullptr) {
      if (manager != nullptr) manager->bindBuffer(UBOCamera::BINDING, _cameraBufferView);
      _ubos.emplace_back(_cameraBufferView);
    }
  }
  for (size_t i = 0; i < cameras.size(); ++i) {
    // The mask keeps the offset a multiple of 4, so dividing by 4 gives a whole float index. With
    // 1,024-byte blocks camera 2 starts at byte 2,048, float 512.
    const uint32_t offset = (_alignedCameraUBOSize * static_cast<uint32_t>(i)) & ~3U;
    fillCameraBlock(_pipeline, _cameraUBOs.data() + offset / 4, cameras[i], cameras[i]->getScene());
  }
  _cameraBuffer->update(_cameraUBOs.data(), _cameraBuffer->getSize());
  _currentCameraUBOOffset = 0;
}

// ---- shadow and cascade blocks --------------------------------------------------------------------------

void PipelineUBO::fillPlanarShadowPlane(const scene::Shadows* shadows, float* shadowOut) {
  if (shadows == nullptr || shadowOut == nullptr) return;
  const Vec3& n = shadows->normal;
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A zero-length normal yields a zero vector instead of a division by zero. Normal (0, 2, 0) with
  // distance 3 gives (0, 1, 0, -3): the distance is negated but not rescaled.
  const float inv = length > 0.F ? 1.F / length : 0.F;
  put4(shadowOut + UBOShadow::PLANAR_NORMAL_DISTANCE_INFO_OFFSET, n.x * inv, n.y * inv, n.z * inv, -shadows->distance);
}

void PipelineUBO::fillShadowBlocks(const RenderPipeline* pipeline, float* s, float* k, const scene::Camera* camera) {
  PipelineSceneData* data = pipeline->getPipelineSceneData();
  const scene::Shadows* shadows = data->getShadows();
  const scene::RenderScene* scene = camera->getScene();
  const scene::DirectionalLight* light = scene != nullptr ? scene->getMainLight() : nullptr;
  // Leaves both images untouched, so a caller that uploads anyway sends their previous contents.
  if (shadows == nullptr || !shadows->enabled || light == nullptr) return;

  if (shadows->type == 0) {
    fillPlanarShadowPlane(shadows, s);
    put4(s + UBOShadow::SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET, 0.F, 0.F, 0.F, shadows->planeBias);
  } else if (shadows->type == 1 && light->isShadowEnabled()) {
    const float width = shadows->size.x;
    const float height = shadows->size.y;
    float last = 0.F;
    if (!fillSingleLayer(pipeline, light, s, &last)) {
      CSMLayers* layers = data->getCSMLayers();
      const uint32_t levels = clampedCSMLevel(light);
      const int32_t pcf = light->getShadowPcf();
      // Turns the filter setting into a fraction of half the map width: setting 2 on a 2,048 map
      // gives 2 / 1,024, about 0.002. Settings outside 1 to 3 give 0.
      const float pcfScale = (pcf >= 1 && pcf <= 3 ? static_cast<float>(pcf) : 0.F) / (width * 0.5F);
      for (uint32_t i = 0; i < levels && layers != nullptr; ++i) {
        const CSMLayerInfo& layer = layers->getLayers()[i];
        const Mat4& v = layer.getMatShadowView();
        const Mat4& p = layer.getMatShadowProj();
        // The three direction vectors take the view matrix's 3x3 part, and their fourth components
        // carry unrelated scalars to save space. Vectors advance 4 floats per layer and matrices
        // 16, so layer 2 starts at +8 and +32.
        put4(k + UBOCSM::CSM_VIEW_DIR_0_OFFSET + 4 * i, v.m[0], v.m[4], v.m[8], pcfScale);
        put4(k + UBOCSM::CSM_VIEW_DIR_1_OFFSET + 4 * i, v.m[1], v.m[5], v.m[9], layer.getSplitCameraNear());
        put4(k + UBOCSM::CSM_VIEW_DIR_2_OFFSET + 4 * i, v.m[2], v.m[6], v.m[10], layer.getSplitCameraFar());
        const Vec4& atlas = layer.getCSMAtlas();
        put4(k + UBOCSM::CSM_ATLAS_OFFSET + 4 * i, atlas.x, atlas.y, atlas.z, atlas.w);
        copyMat(layer.getMatShadowViewProj(), k + UBOCSM::MAT_CSM_VIEW_PROJ_OFFSET + 16 * i);
        put4(k + UBOCSM::CSM_PROJ_DEPTH_INFO_OFFSET + 4 * i, p.m[10], p.m[14], p.m[11], p.m[15]);
        put4(k + UBOCSM::CSM_PROJ_INFO_OFFSET + 4 * i, p.m[0], p.m[5], 1.F / p.m[0], 1.F / p.m[5]);
      }
      put4(k + UBOCSM::CSM_SPLITS_INFO_OFFSET, light->getCSMTransitionRange(), 0.F, 0.F, 0.F);
      // Cascades share one range, from 0.1 to the light's shadow distance. The single-layer cases
      // have already written their own.
      put4(s + UBOShadow::SHADOW_NEAR_FAR_LINEAR_SATURATION_INFO_OFFSET, 0.1F, light->getShadowDistance(), 0.F,
           1.F - light->getShadowSaturation());
      last = static_cast<float>(levels);
    }
    // The last component tells the cases apart: 0 for a fixed area, 1 for one layer, 2 to 4 for
    // the number of cascades.
    put4(s + UBOShadow::SHADOW_LIGHT_PACKING_NBIAS_NULL_INFO_OFFSET, 0.F, packing(pipeline),
         light->getShadowNormalBias(), last);
    put4(s + UBOShadow::SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET, width, height,
         static_cast<float>(light->getShadowPcf()), light->getShadowBias());
  }
  fillShadowColor(shadows, s);
}

// Fills the shadow block for one light and, with cascades, one layer, whereas fillShadowBlocks()
// describes all the cascades at once. Lights other than spot and directional receive just the
// shadow colour.
void PipelineUBO::fillLightShadowBlock(const RenderPipeline* pipeline, float* s, const scene::Light* light,
                                       uint32_t level) {
  PipelineSceneData* data = pipeline->getPipelineSceneData();
  const scene::Shadows* shadows = data->getShadows();
  if (shadows == nullptr || light == nullptr) return;
  const float width = shadows->size.x;
  const float height = shadows->size.y;

  if (light->getType() == scene::LightType::SPOT) {
    const auto* spot = static_cast<const scene::SpotLight*>(light);
    if (shadows->enabled && spot->isShadowEnabled()) {
      Mat4 view;
      // The view matrix is the inverse of the light node's world matrix. Without a node it stays
      // as constructed.
      if (Node* node = spot->getNode()) view = node->getWorldMatrix().getInversed();
      copyMat(view, s + UBOShadow::MAT_LIGHT_VIEW_OFFSET);
      const gfx::DeviceCaps& caps = pipeline->getDevice()->getCapabilities();
      Mat4::createPerspective(spot->getAngle(), 1.F, 0.001F, spot->getRange(), true, caps.clipSpaceMinZ,
                              caps.clipSpaceSignY, 0, &scratchMat4);
      // Multiplies in place, projection times view. The shared scratch is copied out at once
      // because the next spot light overwrites it.
      scratchMat4.multiply(view);
      copyMat(scratchMat4, s + UBOShadow::MAT_LIGHT_VIEW_PROJ_OFFSET);
      put4(s + UBOShadow::SHADOW_NEAR_FAR_LINEAR_SATURATION_INFO_OFFSET, 0.01F, spot->getRange(), 0.F, 0.F);
      // The leading 2 marks a spot light where directional lights store 0. The final 0 is the
      // layer count slot, which has no use here.
      put4(s + UBOShadow::SHADOW_LIGHT_PACKING_NBIAS_NULL_INFO_OFFSET, 2.F, packing(pipeline),
           spot->getShadowNormalBias(), 0.F);
      put4(s + UBOShadow::SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET, width, height,
           static_cast<float>(spot->getShadowPcf()), spot->getShadowBias());
    }
  } else if (light->getType() == scene::LightType::DIRECTIONAL) {
    const auto* dir = static_cast<const scene::DirectionalLight*>(light);
    if (shadows->enabled && shadows->type == 1 && dir->isShadowEnabled()) {
      float last = 0.F;
      if (!fillSingleLayer(pipeline, dir, s, &last)) {
        CSMLayers* layers = data->getCSMLayers();
        // A level past the four layers would read and write outside them: the last layer stands in.
        const uint32_t index = std::min(level, UBOCSM::CSM_LEVEL_COUNT - 1);
        const CSMLayerInfo& layer = layers->getLayers()[index];
        fillLayer(layer, layer.getSplitCameraNear(), layer.getSplitCameraFar(), dir->getShadowSaturation(), s);
        // The number of cascades, not the index of the layer filled.
        last = static_cast<float>(clampedCSMLevel(dir));
      }
      put4(s + UBOShadow::SHADOW_LIGHT_PACKING_NBIAS_NULL_INFO_OFFSET, 0.F, packing(pipeline),
           dir->getShadowNormalBias(), last);
      put4(s + UBOShadow::SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET, width, height,
           static_cast<float>(dir->getShadowPcf()), dir->getShadowBias());
    }
  }
  fillShadowColor(shadows, s);
}

void PipelineUBO::uploadShadowBlocks(const scene::Camera* camera) {
  PipelineSceneData* data = _pipeline->getPipelineSceneData();
  const scene::Shadows* shadows = data->getShadows();
  // With shadows off the blocks go up once, so the buffers have contents, and later calls skip the
  // work. Turning shadows on resumes the uploads.
  if ((shadows == nullptr || !shadows->enabled) && _shadowUBOUpdated) return;
  _shadowUBOUpdated = true;
  gfx::DescriptorSet* set = _pipeline->getDescriptorSet();
  if (set == nullptr) return;

  const scene::RenderScene* scene = camera->getScene();
  const scene::DirectionalLight* light = scene != nullptr ? scene->getMainLight() : nullptr;
  if (light != nullptr && shadows != nullptr && shadows->type == 1) {
    const auto& map = data->getShadowFramebufferMap();
    auto it = map.find(light);
    // A light may have no entry, or an entry holding null. The texture already bound then stays.
    if (it != map.end() && it->second) {
      const auto& textures = it->second->getColorTextures();
      if (!textures.empty() && textures[0] != nullptr) set->bindTexture(SHADOWMAP.BINDING, textures[0]);
    }
  }
  fillShadowBlocks(_pipeline, _shadowUBO.data(), _csmUBO.data(), camera);
  // Comes after the texture binding above, so that the new shadow map takes effect with this
  // update.
  set->update();
  const auto& cmdBuffers = _pipeline->getCommandBuffers();
  if (cmdBuffers.empty() || cmdBuffers[0] == nullptr) return;
  if (gfx::Buffer* buffer = set->getBuffer(UBOShadow::BINDING)) {
    cmdBuffers[0]->updateBuffer(buffer, _shadowUBO.data(), UBOShadow::SIZE);
  }
  if (gfx::Buffer* buffer = set->getBuffer(UBOCSM::BINDING)) {
    cmdBuffers[0]->updateBuffer(buffer, _csmUBO.data(), UBOCSM::SIZE);
  }
}

void PipelineUBO::uploadLightShadowBlock(gfx::DescriptorSet* set, const scene::Light* light, uint32_t level) {
  if (set == nullptr) return;
  // Reuses the image that uploadShadowBlocks() fills, so what this light does not write is left
  // from the previous upload.
  fillLightShadowBlock(_pipeline, _shadowUBO.data(), light, level);
  set->update();
  const auto& cmdBuffers = _pipeline->getCommandBuffers();
  if (cmdBuffers.empty() || cmdBuffers[0] == nullptr) return;
  // Writes to the buffer bound in the given set, which lets a caller keep a separate block per
  // light. The cascade block is not touched.
  if (gfx::Buffer* buffer = set->getBuffer(UBOShadow::BINDING)) {
    cmdBuffers[0]->updateBuffer(buffer, _shadowUBO.data(), UBOShadow::SIZE);
  }
}

}  // namespace pipeline
}  // namespace qn
