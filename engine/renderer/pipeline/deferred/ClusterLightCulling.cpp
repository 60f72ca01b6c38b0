/*
 * Assigns lights to view-volume clusters with compute shaders recorded through the frame graph.
 * initialize() creates the long-lived buffers and the build, reset and culling programs; until it
 * succeeds, prepareFrame() and addPasses() return at once. Each frame prepareFrame() must come
 * first: it uploads the constants, packs the lights into _lightData and decides whether the
 * cluster boxes need rebuilding. addPasses() then adds one pass that rebuilds the boxes if needed
 * and zeroes the index counter, and a second that uploads the lights and culls them. The recording
 * callbacks read members through `this`, so _lightData must stay unchanged until they have run.
 */
#include "renderer/pipeline/deferred/ClusterLightCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "scene/Light.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"

namespace qn {
namespace pipeline {

namespace {

namespace fg = framegraph;

// A light record's kind: the scene's light type as a number.
constexpr uint32_t lightKind(scene::LightType type) { return static_cast<uint32_t>(type); }

// Blackboard and pass names, interned once so that the passes look up and publish with ready
// handles.
struct Names {
  StringHandle clusterBuffer = fg::FrameGraph::internName("clusterBuffer");
  StringHandle globalIndexBuffer = fg::FrameGraph::internName("globalIndexBuffer");
  StringHandle clusterLightBuffer = fg::FrameGraph::internName("clusterLightBuffer");
  StringHandle lightIndexBuffer = fg::FrameGraph::internName("lightIndexBuffer");
  StringHandle lightGridBuffer = fg::FrameGraph::internName("lightGridBuffer");
  StringHandle buildPass = fg::FrameGraph::internName("clusterBuildPass");
  StringHandle cullingPass = fg::FrameGraph::internName("clusterCullingPass");
};

// The function-local static delays interning until first use, so it does not depend on the order
// of static initialisation.
const Names& names() {
  static const Names n;
  return n;
}

gfx::BufferInfo storageInfo(uint32_t size, uint32_t stride, gfx::MemoryUsage memory) {
  return gfx::BufferInfo{gfx::BufferUsageBit::STORAGE | gfx::BufferUsageBit::TRANSFER_DST, memory, size, stride,
                         gfx::BufferFlagBit::NONE};
}

// Handles the setup callback fills in for the recording callback of the same pass. Each one holds
// the result of the last write() call, not the handle that was first looked up.
struct DataClusterBuild {
  fg::Handle clusterBuffer;
  fg::Handle globalIndexBuffer;
};

struct DataLightCulling {
  fg::Handle lightBuffer;
  fg::Handle lightIndexBuffer;
  fg::Handle lightGridBuffer;
  fg::Handle clusterBuffer;
  fg::Handle globalIndexBuffer;
};

}  // namespace

ClusterLightCulling::ClusterLightCulling(RenderPipeline* pipeline) : _pipeline(pipeline) {}

ClusterLightCulling::~ClusterLightCulling() = default;

// Both generated programs follow this one rule. The reset shader has no set qualifier at all, so
// createResetProgram() tests for kind 1 itself instead of coming through here.
std::string ClusterLightCulling::sourceForApi(uint32_t apiKind, uint32_t groupDepth, bool culling) {
  if (apiKind == 1) return {};
  const bool withSet = apiKind != 2;
  return culling ? cullingShaderSource(groupDepth, withSet) : buildShaderSource(groupDepth, withSet);
}

void ClusterLightCulling::initialize(gfx::Device* device) {
  _device = device;
  // _device is already stored at this point, but _initialized stays false, and that flag is what
  // the per-frame methods test.
  if (!device || !device->hasFeature(gfx::Feature::COMPUTE_SHADER)) return;
  const uint32_t invocations = device->getCapabilities().maxComputeWorkGroupInvocations;
  // One layer of a group is 16 x 8 = 128 invocations, so 512 allow four layers and 256 allow two;
  // below that a single layer is used. Each choice divides the 24 slices evenly, which the
  // dispatch sizes below rely on.
  _groupDepth = invocations >= 512 ? 4 : (invocations >= 256 ? 2 : 1);
  QN_LOGI(" work group size: %dx%dx%d", static_cast<int>(CLUSTERS_X), static_cast<int>(CLUSTERS_Y),
          static_cast<int>(_groupDepth));

  // Host-visible because prepareFrame() rewrites it from the CPU; the cluster boxes below are
  // written by a shader and stay in device memory.
  _constantsBuffer = device->createBuffer(gfx::BufferInfo{
      gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
      gfx::MemoryUsageBit::HOST | gfx::MemoryUsageBit::DEVICE, CONSTANTS_SIZE, CONSTANTS_SIZE,
      gfx::BufferFlagBit::NONE});
  _clusterBuffer = device->createBuffer(storageInfo(CLUSTER_BUFFER_SIZE, CLUSTER_BUFFER_SIZE, gfx::MemoryUsageBit::DEVICE));
  // In bytes: 16 floats of 4 bytes make 64 per light, the four vec4 values the culling shader
  // reads for each one.
  _lightStride = LIGHT_RECORD_FLOATS * 4;
  // One group spans all of X and Y, so only Z is divided: a depth of 4 gives 24 / 4 = 6 groups,
  // which is one invocation per cluster.
  _buildDispatchInfo = {1, 1, CLUSTERS_Z / _groupDepth, nullptr, 0};
  _resetDispatchInfo = {1, 1, 1, nullptr, 0};
  _cullingDispatchInfo = {1, 1, CLUSTERS_Z / _groupDepth, nullptr, 0};
  // Orders the reset's write of the counter before the culling shader's use of it. Without it,
  // culling could add to last frame's total.
  gfx::GeneralBarrierInfo barrier;
  barrier.prevAccesses = static_cast<gfx::AccessFlags>(0x800000);  // compute-shader write
  barrier.nextAccesses = static_cast<gfx::AccessFlags>(0x8000);    // compute-shader read
  barrier.type = gfx::BarrierType::FULL;
  _resetBarrier = device->getGeneralBarrier(barrier);
  // The programs come after _groupDepth is chosen because the depth is written into their source
  // text.
  createBuildProgram();
  createResetProgram();
  createCullingProgram();
  _initialized = true;
}

// Builds one compute program with everything needed to bind it. The position of an entry in
// `bindings` is its binding number, and `bufferNames` names only the storage buffers. With
// constants, entry 0 is the uniform block and the names start at binding 1, so `bindings` must
// hold one entry more than `bufferNames`; without constants the two have equal length.
bool ClusterLightCulling::createProgram(Program& program, const std::string& name, const std::string& source,
                                        const std::vector<std::pair<gfx::DescriptorType, gfx::MemoryAccess>>& bindings,
                                        const std::vector<std::string>& bufferNames, bool withConstants) {
  gfx::ShaderInfo info;
  info.name = name;
  info.stages.push_back({gfx::ShaderStageFlagBit::COMPUTE, source});
  uint32_t next = 0;
  if (withConstants) {
    gfx::UniformBlock block;
    block.set = 0;
    block.binding = 0;
    block.name = "QNConst";
    // Member order and types must match the QNConst block in the shader text and the float offsets
    // prepareFrame() writes to.
    block.members = {{"qn_nearFar", gfx::Type::FLOAT4, 1},
                     {"qn_viewPort", gfx::Type::FLOAT4, 1},
                     {"qn_matView", gfx::Type::MAT4, 1},
                     {"qn_matProjInv", gfx::Type::MAT4, 1}};
    block.count = 1;
    info.blocks.push_back(block);
    next = 1;
  }
  gfx::DescriptorSetLayoutInfo layoutInfo;
  for (uint32_t i = 0; i < bindings.size(); ++i) {
    layoutInfo.bindings.push_back({i, bindings[i].first, 1, gfx::ShaderStageFlagBit::COMPUTE, {}});
  }
  for (uint32_t i = 0; i < bufferNames.size(); ++i) {
    gfx::UniformStorageBuffer buffer;
    buffer.set = 0;
    buffer.binding = next + i;
    buffer.name = bufferNames[i];
    buffer.count = 1;
    // The access mode comes from the same entry as the layout binding, so the shader description
    // and the layout cannot disagree.
    buffer.memoryAccess = bindings[next + i].second;
    info.buffers.push_back(buffer);
  }
  program.shader = _device->createShader(info);
  program.layout = _device->createDescriptorSetLayout(layoutInfo);
  program.pipelineLayout = _device->createPipelineLayout(gfx::PipelineLayoutInfo{{program.layout.get()}});
  gfx::PipelineStateInfo psoInfo;
  psoInfo.shader = program.shader.get();
  psoInfo.pipelineLayout = program.pipelineLayout.get();
  psoInfo.bindPoint = gfx::PipelineBindPoint::COMPUTE;
  program.pipelineState = _device->createPipelineState(psoInfo);
  program.descriptorSet = _device->createDescriptorSet(gfx::DescriptorSetInfo{program.layout.get()});
  return program.shader && program.pipelineState && program.descriptorSet;
}

void ClusterLightCulling::createBuildProgram() {
  const auto api = static_cast<uint32_t>(_device->getGfxAPI());
  createProgram(_build, "Compute ", sourceForApi(api, _groupDepth, false),
                {{gfx::DescriptorType::UNIFORM_BUFFER, gfx::MemoryAccessBit::READ_ONLY},
                 {gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::WRITE_ONLY}},
                {"b_clustersBuffer"}, true);
}

// The only program without constants, so its single storage buffer takes binding 0.
void ClusterLightCulling::createResetProgram() {
  const auto api = static_cast<uint32_t>(_device->getGfxAPI());
  createProgram(_reset, "Compute ", api == 1 ? std::string() : resetShaderSource(),
                {{gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::WRITE_ONLY}}, {"b_globalIndexBuffer"},
                false);
}

// The list order fixes the binding numbers: constants 0, lights 1, index list 2, grid 3, cluster
// boxes 4, counter 5. The shader's `binding =` values and the bindBuffer() calls in addPasses()
// must change together with it. The counter is read-write because the shader adds to it
// atomically.
void ClusterLightCulling::createCullingProgram() {
  const auto api = static_cast<uint32_t>(_device->getGfxAPI());
  createProgram(_culling, "Compute ", sourceForApi(api, _groupDepth, true),
                {{gfx::DescriptorType::UNIFORM_BUFFER, gfx::MemoryAccessBit::READ_ONLY},
                 {gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::READ_ONLY},
                 {gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::WRITE_ONLY},
                 {gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::WRITE_ONLY},
                 {gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::READ_ONLY},
                 {gfx::DescriptorType::STORAGE_BUFFER, gfx::MemoryAccessBit::READ_WRITE}},
                {"b_qnLightsBuffer", "b_clusterLightIndicesBuffer", "b_clusterLightGridBuffer", "b_clustersBuffer",
                 "b_globalIndexBuffer"},
                true);
}

// Compares entry by entry with a tolerance relative to the larger magnitude, but never below 1e-6.
// For example, 1000 against 1000.01 differs by 0.01, above the allowed 0.001, and counts as a
// change; 2 against 2.000001 does not.
bool ClusterLightCulling::projectionChanged(const Mat4& a, const Mat4& b) {
  // Infinite entries are handled first because the test below could not catch them: the tolerance
  // would be infinite as well. A projection with an infinite entry therefore reports a change on
  // every call.
  for (int i = 0; i < 16; ++i) {
    if (std::isinf(a.m[i]) || std::isinf(b.m[i])) return true;
  }
  for (int i = 0; i < 16; ++i) {
    const float scale = std::max({std::fabs(a.m[i]), std::fabs(b.m[i]), 1.F});
    // A NaN compares false: it never counts as a change.
    if (std::fabs(a.m[i] - b.m[i]) > 1e-6F * scale) return true;
  }
  return false;
}

// Packs a light into four vec4 values in the order of the shader's QNLight: position and type,
// colour and intensity, size, range and angle, then direction.
void ClusterLightCulling::writeLightRecord(float* out, const LightValues& light) {
  // Cleared first because the storage is reused across frames and the types fill different slots.
  // Slots 11 and 15 stay zero for every type, which leaves slot 15 of the first record free for
  // the light count.
  std::fill(out, out + LIGHT_RECORD_FLOATS, 0.F);
  out[0] = light.position.x;
  out[1] = light.position.y;
  out[2] = light.position.z;
  out[3] = static_cast<float>(light.type);
  out[4] = light.color.x;
  out[5] = light.color.y;
  out[6] = light.color.z;
  out[7] = light.intensity;
  switch (light.type) {
    case lightKind(scene::LightType::SPHERE):
      out[8] = light.size;
      out[9] = light.range;
      break;
    case lightKind(scene::LightType::SPOT):
      out[8] = light.size;
      out[9] = light.range;
      out[10] = light.spotAngle;
      out[12] = light.direction.x;
      out[13] = light.direction.y;
      out[14] = light.direction.z;
      break;
    // Point lights have no size, so slot 8 keeps its zero.
    case lightKind(scene::LightType::POINT):
      out[9] = light.range;
      break;
    case lightKind(scene::LightType::RANGED_DIRECTIONAL):
      out[8] = light.right.x;
      out[9] = light.right.y;
      out[10] = light.right.z;
      out[12] = light.direction.x;
      out[13] = light.direction.y;
      out[14] = light.direction.z;
      break;
    default:
      break;
  }
}

// Prepares the CPU side of a frame and records no commands. An empty light list is valid: it sets
// the count to zero, which makes addPasses() do nothing.
void ClusterLightCulling::prepareFrame(const CameraValues& camera, const std::vector<LightValues>& lights) {
  if (!_initialized) return;
  std::fill(std::begin(_constants), std::end(_constants), 0.F);
  // Float offsets follow the std140 block: near and far at 0 and 1 with 2 and 3 as padding, the
  // viewport at 4, the view matrix at 8 and the inverse projection at 24, ending at 40 floats or
  // 160 bytes.
  _constants[0] = camera.nearClip;
  _constants[1] = camera.farClip;
  std::copy(camera.viewport, camera.viewport + 4, _constants + 4);
  std::memcpy(_constants + 8, camera.matView.m, sizeof(float) * 16);
  std::memcpy(_constants + 24, camera.matProjInv.m, sizeof(float) * 16);
  _constantsBuffer->update(_constants, CONSTANTS_SIZE);

  const auto n = static_cast<uint32_t>(lights.size());
  _validLightCount = n;
  // Capacity only grows, and in powers of two, so small changes in the light count do not recreate
  // the buffer. Five lights give room for 8 records, or 512 bytes. The flag stays set until the
  // culling pass has created a buffer of the new size.
  if (n > _lightCapacity) {
    _lightBufferResized = true;
    _lightCapacity = nextPowerOfTwo(n);
    _lightData.resize(static_cast<size_t>(_lightCapacity) * LIGHT_RECORD_FLOATS);
  }
  // Records past n keep old contents, which is harmless because the shader stops at the light
  // count. This loop must run before the count is stored, since writing record 0 clears slot 15.
  for (uint32_t k = 0; k < n; ++k) writeLightRecord(_lightData.data() + static_cast<size_t>(k) * LIGHT_RECORD_FLOATS, lights[k]);
  // The culling shader reads the light count from the last float of the first record.
  if (n > 0) _lightData[15] = static_cast<float>(n);

  // With no earlier projection to compare against, the first prepared frame asks for a rebuild.
  _rebuildClusters = _hasCachedProjection ? projectionChanged(camera.matProj, _cachedProjection) : true;
  _cachedProjection = camera.matProj;
  _hasCachedProjection = true;
}

// Prefers the pipeline's first command buffer and falls back to the device's own; the result can
// be null, so the callers check it.
gfx::CommandBuffer* ClusterLightCulling::commandBuffer() const {
  if (_pipeline && !_pipeline->getCommandBuffers().empty() && _pipeline->getCommandBuffers()[0]) {
    return _pipeline->getCommandBuffers()[0];
  }
  return _device ? _device->getCommandBuffer() : nullptr;
}

void ClusterLightCulling::addPasses() {
  // Without lights neither pass is added, and none of the cluster buffers is published by this
  // call.
  if (!_initialized || !_pipeline || _validLightCount == 0) return;
  fg::FrameGraph& graph = _pipeline->getFrameGraph();
  const Names& n = names();

  // Copied to a local so that the recording callback, which captures it by value, keeps this
  // frame's decision. The setup callbacks capture by reference and so must run before this method
  // returns.
  const bool rebuild = _rebuildClusters;
  graph.addCallbackPass<DataClusterBuild>(
      BUILD_INSERT_POINT, n.buildPass,
      [&](fg::PassNodeBuilder& builder, DataClusterBuild& data) {
        data.clusterBuffer = builder.lookup(n.clusterBuffer);
        if (!data.clusterBuffer.isValid()) {
          // The description is read back from the real buffer, so what the graph is told always
          // matches what it imports.
          const gfx::BufferInfo info{_clusterBuffer->getUsage(), _clusterBuffer->getMemUsage(),
                                     _clusterBuffer->getSize(), _clusterBuffer->getStride(), _clusterBuffer->getFlags()};
          data.clusterBuffer = graph.importResource(n.clusterBuffer, fg::Buffer(info, _clusterBuffer.get()));
          builder.publish(n.clusterBuffer, data.clusterBuffer);
        }
        // The write is declared only for a rebuild. Otherwise the imported boxes go to the culling
        // pass as they were left.
        if (rebuild) {
          // write() returns a new handle. Publishing it makes the culling pass's lookup find the
          // written state and not the one before it.
          data.clusterBuffer = builder.write(data.clusterBuffer);
          builder.publish(n.clusterBuffer, data.clusterBuffer);
        }
        data.globalIndexBuffer = builder.lookup(n.globalIndexBuffer);
        if (!data.globalIndexBuffer.isValid()) {
          // A single 4-byte unsigned integer: the next free position in the light index list.
          data.globalIndexBuffer = builder.createResource<fg::Buffer>(
              n.globalIndexBuffer, storageInfo(4, 4, gfx::MemoryUsageBit::DEVICE));
          builder.publish(n.globalIndexBuffer, data.globalIndexBuffer);
        }
        data.globalIndexBuffer = builder.write(data.globalIndexBuffer);
        builder.publish(n.globalIndexBuffer, data.globalIndexBuffer);
      },
      [this, rebuild](const DataClusterBuild& data, const fg::PassResourceTable& table) {
        gfx::CommandBuffer* cmd = commandBuffer();
        if (!cmd) return;
        if (rebuild) {
          auto* clusters = table.writtenResource<gfx::Buffer>(data.clusterBuffer);
          _build.descriptorSet->bindBuffer(0, _constantsBuffer.get());
          _build.descriptorSet->bindBuffer(1, clusters);
          _build.descriptorSet->update();
          cmd->bindPipelineState(_build.pipelineState.get());
          cmd->bindDescriptorSet(0, _build.descriptorSet.get(), 0, nullptr);
          cmd->dispatch(_buildDispatchInfo);
        }
        // Runs even when the boxes are kept, because the counter grows with every culling dispatch
        // and the offsets must start from zero each frame.
        _reset.descriptorSet->bindBuffer(0, table.writtenResource<gfx::Buffer>(data.globalIndexBuffer));
        _reset.descriptorSet->update();
        cmd->bindPipelineState(_reset.pipelineState.get());
        cmd->bindDescriptorSet(0, _reset.descriptorSet.get(), 0, nullptr);
        cmd->dispatch(_resetDispatchInfo);
        cmd->pipelineBarrier(_resetBarrier);
      });

  graph.addCallbackPass<DataLightCulling>(
      CULLING_INSERT_POINT, n.cullingPass,
      [&](fg::PassNodeBuilder& builder, DataLightCulling& data) {
        data.lightBuffer = builder.lookup(n.clusterLightBuffer);
        // After growth a buffer found on the blackboard may be too small for the records, so a new
        // one is created and published in its place.
        if (!data.lightBuffer.isValid() || _lightBufferResized) {
          data.lightBuffer = builder.createResource<fg::Buffer>(
              n.clusterLightBuffer,
              gfx::BufferInfo{gfx::BufferUsageBit::STORAGE | gfx::BufferUsageBit::TRANSFER_DST,
                              gfx::MemoryUsageBit::HOST | gfx::MemoryUsageBit::DEVICE, _lightStride * _lightCapacity,
                              _lightStride, gfx::BufferFlagBit::NONE});
          builder.publish(n.clusterLightBuffer, data.lightBuffer);
          _lightBufferResized = false;
        }
        data.lightBuffer = builder.read(data.lightBuffer);
        data.lightIndexBuffer = builder.lookup(n.lightIndexBuffer);
        if (!data.lightIndexBuffer.isValid()) {
          data.lightIndexBuffer = builder.createResource<fg::Buffer>(
              n.lightIndexBuffer, storageInfo(LIGHT_INDEX_BUFFER_SIZE, 4, gfx::MemoryUsageBit::DEVICE));
          builder.publish(n.lightIndexBuffer, data.lightIndexBuffer);
        }
        // Index list and grid are republished after write(), so later lookups get the handles that
        // stand for the culled result.
        data.lightIndexBuffer = builder.write(data.lightIndexBuffer);
        builder.publish(n.lightIndexBuffer, data.lightIndexBuffer);
        data.lightGridBuffer = builder.lookup(n.lightGridBuffer);
        if (!data.lightGridBuffer.isValid()) {
          data.lightGridBuffer = builder.createResource<fg::Buffer>(
              n.lightGridBuffer, storageInfo(LIGHT_GRID_BUFFER_SIZE, 16, gfx::MemoryUsageBit::DEVICE));
          builder.publish(n.lightGridBuffer, data.lightGridBuffer);
        }
        data.lightGridBuffer = builder.write(data.lightGridBuffer);
        builder.publish(n.lightGridBuffer, data.lightGridBuffer);
        // These lookups find what the build pass published, so its setup has to come first; its
        // insert point of 80 against 81 here reflects that order. Reading the handles also makes
        // this pass depend on the build pass.
        data.clusterBuffer = builder.read(builder.lookup(n.clusterBuffer));
        data.globalIndexBuffer = builder.read(builder.lookup(n.globalIndexBuffer));
      },
      [this](const DataLightCulling& data, const fg::PassResourceTable& table) {
        gfx::CommandBuffer* cmd = commandBuffer();
        auto* lights = table.readResource<gfx::Buffer>(data.lightBuffer);
        if (!cmd || !lights) return;
        // Uploads the whole capacity, not just the valid records, and the minimum keeps the copy
        // inside the buffer. It is recorded before the dispatch so that the shader sees this
        // frame's lights.
        cmd->updateBuffer(lights, _lightData.data(),
                          static_cast<uint32_t>(std::min<size_t>(_lightData.size() * sizeof(float), lights->getSize())));
        gfx::DescriptorSet* set = _culling.descriptorSet.get();
        set->bindBuffer(0, _constantsBuffer.get());
        set->bindBuffer(1, lights);
        set->bindBuffer(2, table.writtenResource<gfx::Buffer>(data.lightIndexBuffer));
        set->bindBuffer(3, table.writtenResource<gfx::Buffer>(data.lightGridBuffer));
        set->bindBuffer(4, table.readResource<gfx::Buffer>(data.clusterBuffer));
        set->bindBuffer(5, table.readResource<gfx::Buffer>(data.globalIndexBuffer));
        set->update();
        cmd->bindPipelineState(_culling.pipelineState.get());
        cmd->bindDescriptorSet(0, set, 0, nullptr);
        cmd->dispatch(_cullingDispatchInfo);
      });
}

}  // namespace pipeline
}  // namespace qn
