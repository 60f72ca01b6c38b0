/*
 * Builds the GPU objects for two compute programs, reflect and denoise, and keeps the constants
 * and group counts they are dispatched with. init() comes first and creates the objects;
 * setTextureSize() then refreshes the per-view values, which both programs declare through the
 * same constants block. Each program has two shaders and two pipeline states, indexed by the
 * environment-map choice, over one shared layout and descriptor set. No commands are recorded and
 * no descriptors are written here: the caller takes the objects through the getters, fills the
 * sets and dispatches.
 */
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"

#include <cstring>

#include "base/Log.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/Define.h"

namespace qn {
namespace pipeline {

namespace {

// Member order is a contract with setTextureSize(), which fills a flat float array by position:
// the four matrices start at floats 0, 16, 32 and 48, the viewport at 64 and the texture size at
// 68. Moving a member here means moving its offset there and in the program sources.
gfx::UniformBlock constantsBlock() {
  gfx::UniformBlock block;
  block.set = 0;
  block.binding = 0;
  block.name = "Constants";
  block.members = {{"matView", gfx::Type::MAT4, 1},        {"matProjInv", gfx::Type::MAT4, 1},
                   {"matViewProj", gfx::Type::MAT4, 1},    {"matViewProjInv", gfx::Type::MAT4, 1},
                   {"viewPort", gfx::Type::FLOAT4, 1},     {"texSize", gfx::Type::FLOAT2, 1}};
  block.count = 1;
  return block;
}

gfx::UniformSamplerTexture samplerTexture(uint32_t set, uint32_t binding, const char* name, gfx::Type type) {
  gfx::UniformSamplerTexture t;
  t.set = set;
  t.binding = binding;
  t.name = name;
  t.type = type;
  t.count = 1;
  return t;
}

gfx::UniformStorageImage storageImage(uint32_t set, uint32_t binding, const char* name) {
  gfx::UniformStorageImage image;
  image.set = set;
  image.binding = binding;
  image.name = name;
  image.type = gfx::Type::IMAGE2D;
  image.count = 1;
  image.memoryAccess = gfx::MemoryAccessBit::WRITE_ONLY;
  return image;
}

gfx::DescriptorSetLayoutBinding computeBinding(uint32_t binding, gfx::DescriptorType type) {
  return {binding, type, 1, gfx::ShaderStageFlagBit::COMPUTE, {}};
}

void copyMat(float* out, const Mat4& m) { std::memcpy(out, m.m, sizeof(float) * 16); }

}  // namespace

// Drops this object's references, with each descriptor set and pipeline layout going before the
// set layouts it was made from. The sampler and barriers are plain pointers from the device's get
// calls, so nothing is released for them here.
PlanarReflectionCompute::~PlanarReflectionCompute() {
  for (auto& s : _reflectShaders) s = nullptr;
  for (auto& p : _reflectPSOs) p = nullptr;
  _reflectSet = nullptr;
  _reflectPipelineLayout = nullptr;
  _reflectLayout = nullptr;
  for (auto& s : _denoiseShaders) s = nullptr;
  for (auto& p : _denoisePSOs) p = nullptr;
  _denoiseSet = nullptr;
  _denoisePipelineLayout = nullptr;
  _denoiseLayout = nullptr;
  _localLayout = nullptr;
  _constantsBuffer = nullptr;
}

void PlanarReflectionCompute::init(gfx::Device* device, uint32_t groupSizeX, uint32_t groupSizeY) {
  // An early return leaves the constants buffer null, which is what isReady() tests, so callers
  // can tell from it that no objects exist.
  if (device == nullptr || !device->hasFeature(gfx::Feature::COMPUTE_SHADER)) return;
  _device = device;
  _groupSizeX = groupSizeX;
  _groupSizeY = groupSizeY;
  gfx::SamplerInfo samplerInfo;
  samplerInfo.minFilter = gfx::Filter::POINT;
  samplerInfo.magFilter = gfx::Filter::POINT;
  samplerInfo.mipFilter = gfx::Filter::NONE;
  samplerInfo.addressU = samplerInfo.addressV = samplerInfo.addressW = gfx::Address::WRAP;
  _sampler = device->getSampler(samplerInfo);
  QN_LOGI(" work group size: %dx%d", static_cast<int>(groupSizeX), static_cast<int>(groupSizeY));

  // Needed before createDenoiseResources(), which places this layout as set 1 of its pipeline
  // layout.
  _localLayout = device->createDescriptorSetLayout({localSetLayoutInfos.bindings});
  _barrierPre = device->getGeneralBarrier(
      {gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE, gfx::AccessFlagBit::COMPUTE_SHADER_READ_TEXTURE});
  // The pair is indexed by role: entry 0 makes the reflect program's writes visible to sampled
  // reads in denoise, and entry 1 prepares the denoise target for compute writes. NONE as the
  // previous access means there is no earlier access to wait for.
  gfx::TextureBarrierInfo before0;
  before0.prevAccesses = gfx::AccessFlagBit::COMPUTE_SHADER_WRITE;
  before0.nextAccesses = gfx::AccessFlagBit::COMPUTE_SHADER_READ_TEXTURE;
  gfx::TextureBarrierInfo before1;
  before1.prevAccesses = gfx::AccessFlagBit::NONE;
  before1.nextAccesses = gfx::AccessFlagBit::COMPUTE_SHADER_WRITE;
  _barrierBeforeDenoise[0] = device->getTextureBarrier(before0);
  _barrierBeforeDenoise[1] = device->getTextureBarrier(before1);
  gfx::TextureBarrierInfo after;
  after.prevAccesses = gfx::AccessFlagBit::COMPUTE_SHADER_WRITE;
  after.nextAccesses = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
  _barrierAfterDenoise = device->getTextureBarrier(after);

  _constantsBuffer = device->createBuffer(gfx::BufferInfo{
      gfx::BufferUsageBit::UNIFORM, gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, CONSTANTS_SIZE, 1});
  // Both calls generate shader text from the stored device and group sizes, so those members must
  // be set by now.
  createReflectionResources();
  createDenoiseResources();
}

std::string PlanarReflectionCompute::sourceFor(bool reflect, int envmap) const {
  // API 1 has no compute programs; API 2 takes the form without qualifiers.
  const auto api = static_cast<uint32_t>(_device->getGfxAPI());
  if (api == 1) return {};
  const bool withBindings = api != 2;
  return reflect ? reflectionSource(withBindings, envmap, _groupSizeX, _groupSizeY)
                 : denoiseSource(withBindings, envmap, _groupSizeX, _groupSizeY, REFLECTIONSTORAGE::BINDING);
}

void PlanarReflectionCompute::createReflectionResources() {
  // The two variants differ only in the value handed to the source generator. Their declared
  // blocks, textures and image are the same, which lets them share one layout and one descriptor
  // set.
  for (int envmap = 0; envmap < 2; ++envmap) {
    gfx::ShaderInfo info;
    info.name = "Compute ";
    info.stages.push_back({gfx::ShaderStageFlagBit::COMPUTE, sourceFor(true, envmap)});
    gfx::UniformBlock local;
    local.set = 0;
    local.binding = 1;
    local.name = "QNLocal";
    local.members = {{"qn_matWorld", gfx::Type::MAT4, 1},
                     {"qn_matWorldIT", gfx::Type::MAT4, 1},
                     {"qn_lightingMapUVParam", gfx::Type::FLOAT4, 1}};
    local.count = 1;
    info.blocks = {constantsBlock(), local};
    info.samplerTextures = {samplerTexture(0, 2, "lightingTex", gfx::Type::SAMPLER2D),
                            samplerTexture(0, 3, "depth", gfx::Type::SAMPLER2D)};
    info.images = {storageImage(0, 4, "reflectionTex")};
    _reflectShaders[envmap] = _device->createShader(info);
  }
  gfx::DescriptorSetLayoutInfo layout;
  layout.bindings = {computeBinding(0, gfx::DescriptorType::UNIFORM_BUFFER),
                     computeBinding(1, gfx::DescriptorType::UNIFORM_BUFFER),
                     computeBinding(2, gfx::DescriptorType::SAMPLER_TEXTURE),
                     computeBinding(3, gfx::DescriptorType::SAMPLER_TEXTURE),
                     computeBinding(4, gfx::DescriptorType::STORAGE_IMAGE)};
  _reflectLayout = _device->createDescriptorSetLayout(layout);
  _reflectSet = _device->createDescriptorSet({_reflectLayout.get()});
  _reflectPipelineLayout = _device->createPipelineLayout(gfx::PipelineLayoutInfo{{_reflectLayout.get()}});
  for (int envmap = 0; envmap < 2; ++envmap) {
    gfx::PipelineStateInfo pso;
    pso.shader = _reflectShaders[envmap].get();
    pso.pipelineLayout = _reflectPipelineLayout.get();
    pso.bindPoint = gfx::PipelineBindPoint::COMPUTE;
    _reflectPSOs[envmap] = _device->createPipelineState(pso);
  }
}

// Unlike in reflect, the output image sits in set 1, described by the local layout, while the
// inputs stay in set 0. The target can therefore change per reflector without touching
// _denoiseSet. No descriptor set is created for set 1 here, so the caller must bind one.
void PlanarReflectionCompute::createDenoiseResources() {
  for (int envmap = 0; envmap < 2; ++envmap) {
    gfx::ShaderInfo info;
    info.name = "Compute ";
    info.stages.push_back({gfx::ShaderStageFlagBit::COMPUTE, sourceFor(false, envmap)});
    info.blocks = {constantsBlock()};
    info.samplerTextures = {samplerTexture(0, 1, "reflectionTex", gfx::Type::SAMPLER2D),
                            samplerTexture(0, 2, "envMap", gfx::Type::SAMPLER_CUBE),
                            samplerTexture(0, 3, "depth", gfx::Type::SAMPLER2D)};
    info.images = {storageImage(1, REFLECTIONSTORAGE::BINDING, "denoiseTex")};
    _denoiseShaders[envmap] = _device->createShader(info);
  }
  gfx::DescriptorSetLayoutInfo layout;
  layout.bindings = {computeBinding(0, gfx::DescriptorType::UNIFORM_BUFFER),
                     computeBinding(1, gfx::DescriptorType::SAMPLER_TEXTURE),
                     computeBinding(2, gfx::DescriptorType::SAMPLER_TEXTURE),
                     computeBinding(3, gfx::DescriptorType::SAMPLER_TEXTURE)};
  _denoiseLayout = _device->createDescriptorSetLayout(layout);
  _denoiseSet = _device->createDescriptorSet({_denoiseLayout.get()});
  _denoisePipelineLayout =
      _device->createPipelineLayout(gfx::PipelineLayoutInfo{{_denoiseLayout.get(), _localLayout.get()}});
  for (int envmap = 0; envmap < 2; ++envmap) {
    gfx::PipelineStateInfo pso;
    pso.shader = _denoiseShaders[envmap].get();
    pso.pipelineLayout = _denoisePipelineLayout.get();
    pso.bindPoint = gfx::PipelineBindPoint::COMPUTE;
    _denoisePSOs[envmap] = _device->createPipelineState(pso);
  }
}

void PlanarReflectionCompute::setTextureSize(uint32_t width, uint32_t height, const Mat4& matView,
                                             const Mat4& matViewProj, const Mat4& matViewProjInv,
                                             const Mat4& matProjInv, const Vec4& viewport) {
  // A zero group size would divide by zero below, so it counts as one.
  const uint32_t gx = _groupSizeX == 0 ? 1 : _groupSizeX;
  const uint32_t gy = _groupSizeY == 0 ? 1 : _groupSizeY;
  // An empty texture dispatches nothing (width - 1 would wrap round to a huge group count).
  auto groups = [](uint32_t size, uint32_t group, bool half) {
    if (size == 0) return 0U;
    // Rounds up to whole groups: 1920 texels in groups of 8 give 1919 / 8 + 1 = 240, and 1921 give
    // 241. With half, 2 x 2 blocks are counted, also rounded up: 1920 gives 959 / 8 + 1 = 120, and
    // 17 gives 8 / 8 + 1 = 2 for its 9 blocks.
    return ((half ? (size - 1) >> 1 : size - 1) / group) + 1;
  };
  _dispatchInfo = {groups(width, gx, false), groups(height, gy, false), 1, nullptr, 0};
  _denoiseDispatchInfo = {groups(width, gx, true), groups(height, gy, true), 1, nullptr, 0};
  // The parameter order differs from the storage order: matProjInv arrives last among the matrices
  // but is stored second, as the constants block declares it.
  copyMat(_constants, matView);
  copyMat(_constants + 16, matProjInv);
  copyMat(_constants + 32, matViewProj);
  copyMat(_constants + 48, matViewProjInv);
  _constants[64] = viewport.x;
  _constants[65] = viewport.y;
  _constants[66] = viewport.z;
  _constants[67] = viewport.w;
  _constants[68] = static_cast<float>(width);
  _constants[69] = static_cast<float>(height);
  // Floats 0 to 69 are filled, so 70 * 4 = 280 bytes are uploaded. Without a buffer, the array and
  // the dispatch counts are still updated and the getters return them.
  if (_constantsBuffer) _constantsBuffer->update(_constants, CONSTANTS_WRITTEN);
}

}  // namespace pipeline
}  // namespace qn
