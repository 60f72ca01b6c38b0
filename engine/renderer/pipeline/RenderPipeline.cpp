/*
 * Sets up the shared parts of a classic pipeline and drives its frames. Activation fetches the
 * device's command buffer and the global descriptor set and builds the macro header, then
 * activates the flows; a frame runs from uniform upload through culling and the flows into the
 * frame graph and on to the queue. activate comes before setupSharedRenderResources, which binds
 * samplers into the set fetched there. The render size is shared state: setup takes it from the
 * swapchain, ensureEnoughSize grows it and the quad cache divides by it. destroy drops the flows
 * and activation state, while quads and the descriptor set manager go with the destructor.
 */
#include "renderer/pipeline/RenderPipeline.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "base/StringUtil.h"
#include "geometry/AABB.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXQueryPool.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/ProfilerOverlay.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderPassRelease.h"
#include "renderer/pipeline/RenderStage.h"
#include "renderer/pipeline/SceneCulling.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/RenderWindow.h"
#include "scene/Skybox.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

RenderPipeline* RenderPipeline::instance = nullptr;
// Shared by all pipelines and untouched by destroy, so the collection interval runs on across a
// pipeline switch.
uint32_t RenderPipeline::renderedFrames = 0;

// The device may still be null here; activate asks for it again.
RenderPipeline::RenderPipeline()
: _device(gfx::Device::getInstance()),
  _globalDSManager(new GlobalDSManager()),
  _pipelineSceneData(new PipelineSceneData()),
  _frameGraph(new framegraph::FrameGraph()),
  _pipelineUBO(new PipelineUBO()) {
  instance = this;
  installRootPipelineHooks();
}

RenderPipeline::~RenderPipeline() {
  // Whichever pipeline goes, nobody is current any more.
  instance = nullptr;
  // A pipeline switched out on the root is let go without destroy(): what it created goes with it.
  destroyQuadInputAssembler();
  releaseRenderPasses(_renderPasses);
  // A raw owning pointer, so it is deleted by hand. Members such as the flows and the frame graph
  // are destroyed after this body, when the quads, passes and manager are already gone.
  delete _globalDSManager;
}

// Null entries are skipped, and clearing the map makes a second call a no-op, so the destructor
// can run it after a concrete pipeline has already emptied its map.
void releaseRenderPasses(std::unordered_map<uint32_t, gfx::RenderPass*>& passes) {
  for (auto& entry : passes) {
    if (entry.second == nullptr) continue;
    entry.second->destroy();
    delete entry.second;
  }
  passes.clear();
}

void RenderPipeline::onFrameRendered() {
  ++renderedFrames;
  // The increment comes first, so the initial 0 is never tested: frame 1799 collects nothing,
  // frames 1800 and 3600 do.
  if (renderedFrames % GARBAGE_COLLECTION_FRAMES == 0) framegraph::FrameGraph::collectGarbage(GARBAGE_COLLECTION_FRAMES);
}

// Only replaces the list: the old flows are not destroyed and the new ones not activated. Flows
// set after activate must be activated by the caller.
void RenderPipeline::setFlows(const std::vector<IntrusivePtr<RenderFlow>>& flows) { _flows = flows; }

bool RenderPipeline::initialize(const RenderPipelineInfo& info) {
  _flows = info.flows;
  _tag = info.tag;
  return true;
}

bool RenderPipeline::activate(gfx::Swapchain* swapchain) {
  if (_device == nullptr) _device = gfx::Device::getInstance();
  if (_device == nullptr) {
    QN_LOG_ERROR("RenderPipeline: no graphics device to render with");
    return false;
  }
  if (swapchain == nullptr) {
    QN_LOG_ERROR("RenderPipeline: no swapchain to present to");
    return false;
  }
  _swapchain = swapchain;
  // assign replaces the list, so activating again still leaves one entry.
  _commandBuffers.assign(1, _device->getCommandBuffer());
  // The global descriptor set (set 0) and its layout come from the pipeline's manager.
  _globalDSManager->activate(_device);
  _descriptorSetLayout = _globalDSManager->getDescriptorSetLayout();
  _descriptorSet = _globalDSManager->getGlobalDescriptorSet();
  _pipelineUBO->activate(_device, this);
  // The header first: the scene data makes its pipeline programs (deferred lighting, bloom, post-process)
  // while it activates, and a program made without the header reads the cluster flag as off.
  buildConstantMacros();
  _pipelineSceneData->activate(_device);
  // The flows come last because they receive this pipeline and may read its descriptor set, macros
  // and scene data.
  for (auto& flow : _flows) {
    if (flow) flow->activate(this);
  }
  return true;
}

// Runs only from activate, so a later setClusterEnabled does not reach the header until the next
// activation.
void RenderPipeline::buildConstantMacros() {
  const gfx::DeviceCaps& caps = _device->getCapabilities();
  const bool floatTextures = hasFlag(_device->getFormatFeatures(gfx::Format::RGBA32F),
                                         gfx::FormatFeature::RENDER_TARGET | gfx::FormatFeature::SAMPLED_TEXTURE);
  // The six arguments fill the %d places in order; the two defines with a literal 0 take none. A
  // new define needs its argument at the matching position.
  _constantMacros = StringUtil::format(
      "\n#define QN_DEVICE_SUPPORT_FLOAT_TEXTURE %d\n#define QN_ENABLE_CLUSTERED_LIGHT_CULLING %d\n"
      "#define QN_DEVICE_MAX_VERTEX_UNIFORM_VECTORS %d\n#define QN_DEVICE_MAX_FRAGMENT_UNIFORM_VECTORS %d\n"
      "#define QN_DEVICE_CAN_BENEFIT_FROM_INPUT_ATTACHMENT %d\n#define QN_PLATFORM_ANDROID_AND_WEBGL 0\n"
      "#define QN_ENABLE_WEBGL_HIGHP_STRUCT_VALUES 0\n#define QN_JOINT_UNIFORM_CAPACITY %d\n        ",
      floatTextures ? 1 : 0, _clusterEnabled ? 1 : 0, static_cast<int>(caps.maxVertexUniformVectors),
      static_cast<int>(caps.maxFragmentUniformVectors),
      _device->hasFeature(gfx::Feature::INPUT_ATTACHMENT_BENEFIT) ? 1 : 0,
      static_cast<int>(SkinningJointCapacity::capacity));
}

// Goes flow by flow: flows A and B with cameras 1 and 2 run as A1, A2, B1, B2, whereas
// renderCameras finishes one camera before the next. It neither begins nor submits a command
// buffer, and the frame is counted even without cameras.
void RenderPipeline::render(const std::vector<scene::Camera*>& cameras) {
  if (!_flows.empty() && !cameras.empty()) {
    for (auto& flow : _flows) {
      if (!flow) continue;
      for (scene::Camera* camera : cameras) flow->render(camera);
    }
  }
  trimFrameGraph();
}

bool RenderPipeline::destroy() {
  // Flows are torn down first, while the descriptor set, scene data and frame graph they may use
  // still exist.
  for (auto& flow : _flows) {
    if (flow) flow->destroy();
  }
  while (!_flows.empty()) _flows.pop_back();
  _descriptorSetLayout = nullptr;
  _descriptorSet = nullptr;
  _globalDSManager->destroy();
  _pipelineSceneData->destroy();
  PipelineStateManager::destroyAll();
  _pipelineUBO->destroy();
  _frameGraph->reset();
  // An idle age of 0, against 1800 in onFrameRendered, so free pooled objects need not wait to be
  // collected.
  framegraph::FrameGraph::collectGarbage(0);
  // The device owns its command buffers and query pools.
  _commandBuffers.clear();
  _queryPools.clear();
  _swapchain = nullptr;
  _profiler = nullptr;
  return true;
}

void RenderPipeline::setProfiler(scene::Model* profiler) { _profiler = profiler; }

float RenderPipeline::getShadingScale() const { return _pipelineSceneData->getShadingScale(); }

void RenderPipeline::setShadingScale(float scale) { _pipelineSceneData->setShadingScale(scale); }

// The first match in flow order wins; null when no flow knows the name.
RenderStage* RenderPipeline::getRenderstageByName(const std::string& name) const {
  for (const auto& flow : _flows) {
    if (!flow) continue;
    if (RenderStage* stage = flow->getRenderstageByName(name)) return stage;
  }
  return nullptr;
}

// The argument's type picks the overload: 1 is stored through this one, true through the bool one.
// An unsigned argument is ambiguous and does not compile.
void RenderPipeline::setValue(const std::string& name, int32_t value) { _macros[name] = value; }

void RenderPipeline::setValue(const std::string& name, bool value) { _macros[name] = value; }

bool RenderPipeline::isEnvmapEnabled() const {
  const scene::Skybox* skybox = _pipelineSceneData ? _pipelineSceneData->getSkybox() : nullptr;
  return skybox != nullptr && skybox->isUseIBL();
}

// Missing data answers false, so a sub-model is drawn unless a query result proves it hidden.
bool RenderPipeline::isOccluded(const scene::Camera* camera, const scene::SubModel* subModel) const {
  if (camera == nullptr || subModel == nullptr) return false;
  const scene::Model* model = subModel->getOwner();
  const geometry::AABB* bounds = model != nullptr ? model->getWorldBounds() : nullptr;
  if (bounds == nullptr) return false;
  // A camera standing inside the bounds always sees the model.
  const Vec3& p = camera->getPosition();
  const Vec3& c = bounds->center;
  const Vec3& h = bounds->halfExtents;
  // All three axes must hold and the faces count as inside: with centre 10 and half extent 2, a
  // camera at 8 passes its axis.
  if (std::abs(p.x - c.x) <= h.x && std::abs(p.y - c.y) <= h.y && std::abs(p.z - c.z) <= h.z) return false;
  if (_queryPools.empty() || _queryPools[0] == nullptr) return false;
  gfx::QueryPool* pool = _queryPools[0];
  // Results are looked up by sub-model id, so queries must be recorded under the same id.
  const auto id = static_cast<uint32_t>(subModel->getId());
  if (!pool->hasResult(id)) return false;
  return pool->getResult(id) == 0;
}

// The camera must not be null; one without a window gives an all-zero area. Each value truncates
// on its own: in a window 101 wide, a viewport at x 0.5 with width 0.5 gives x 50 and width 50,
// leaving column 100 uncovered.
gfx::Rect RenderPipeline::getRenderArea(const scene::Camera* camera) {
  const scene::RenderWindow* window = camera->getWindow();
  const float w = window ? static_cast<float>(window->getWidth()) : 0.F;
  const float h = window ? static_cast<float>(window->getHeight()) : 0.F;
  const auto& vp = camera->getViewport();
  gfx::Rect area;
  area.x = static_cast<int32_t>(vp.x * w);
  area.y = static_cast<int32_t>(vp.y * h);
  area.width = static_cast<uint32_t>(vp.width * w);
  area.height = static_cast<uint32_t>(vp.height * h);
  return area;
}

// Truncates a second time, after getRenderArea: half of a 101-pixel window is 50, and scale 2
// makes it 100, not 101.
gfx::Rect RenderPipeline::getScissor(const scene::Camera* camera) const {
  const float s = getShadingScale();
  const gfx::Rect area = getRenderArea(camera);
  gfx::Rect scissor;
  scissor.x = static_cast<int32_t>(static_cast<float>(area.x) * s);
  scissor.y = static_cast<int32_t>(static_cast<float>(area.y) * s);
  scissor.width = static_cast<uint32_t>(static_cast<float>(area.width) * s);
  scissor.height = static_cast<uint32_t>(static_cast<float>(area.height) * s);
  return scissor;
}

gfx::Viewport RenderPipeline::getViewport(const scene::Camera* camera) const {
  const gfx::Rect r = getScissor(camera);
  return gfx::Viewport{r.x, r.y, r.width, r.height, 0.F, 1.F};
}

// Alpha stays 0 whatever the camera's colour holds. Without the colour bit, as with flags 6 (depth
// and stencil), the result is all zeros.
gfx::Color RenderPipeline::getClearcolor(const scene::Camera* camera) {
  gfx::Color color{0.F, 0.F, 0.F, 0.F};
  if ((camera->getClearFlag() & CLEAR_COLOR_BIT) != 0) {
    const gfx::Color& c = camera->getClearColor();
    color.x = c.x;
    color.y = c.y;
    color.z = c.z;
  }
  return color;
}

// Width and height grow independently: windows of 1920x1080 and 1080x1920 give 1920x1920.
void RenderPipeline::ensureEnoughSize(const std::vector<scene::Camera*>& cameras) {
  for (const scene::Camera* camera : cameras) {
    const scene::RenderWindow* window = camera ? camera->getWindow() : nullptr;
    if (window == nullptr) continue;
    if (window->getWidth() > _width) _width = window->getWidth();
    if (window->getHeight() > _height) _height = window->getHeight();
  }
}

// The viewport holds origin in x, y and size in z, w. The output is four vertices of x, y, u, v,
// with corners in the order the index buffer expects; data must have room for 16 floats.
void RenderPipeline::genQuadVertexData(const Vec4& viewport, float data[16]) const {
  const float minX = viewport.x;
  const float maxX = viewport.x + viewport.z;
  float minY = viewport.y;
  float maxY = viewport.y + viewport.w;
  // Flips v only: for viewport (0, 0, 1, 1) the corner at (-1, -1) gets v 1 instead of 0.
  if (_device == nullptr || _device->getCapabilities().screenSpaceSignY <= 0.F) std::swap(minY, maxY);
  const float out[16] = {-1.F, -1.F, minX, minY, 1.F, -1.F, maxX, minY, -1.F, 1.F, minX, maxY, 1.F, 1.F, maxX, maxY};
  std::copy(out, out + 16, data);
}

void RenderPipeline::updateQuadVertexData(const Vec4& viewport, gfx::Buffer* buffer) const {
  float data[16];
  genQuadVertexData(viewport, data);
  // data is a real array here, so sizeof gives 64 bytes, the size createQuadInputAssembler
  // allocates.
  if (buffer) buffer->update(data, sizeof(data));
}

bool RenderPipeline::createQuadInputAssembler(gfx::Buffer* quadIB, gfx::Buffer** quadVB,
                                              gfx::InputAssembler** quadIA) const {
  // A buffer passed in is reused, so the caller must set the pointer to null to get a new one. 64
  // bytes are four vertices of 16; their contents are left to updateQuadVertexData.
  if (*quadVB == nullptr) {
    *quadVB = _device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST,
                                                    gfx::MemoryUsageBit::DEVICE, 64, 16});
  }
  gfx::InputAssemblerInfo info;
  // Attribute order must match the x, y, u, v layout written by genQuadVertexData.
  info.attributes.push_back({"a_position", gfx::Format::RG32F, false, 0, false, 0});
  info.attributes.push_back({"a_texCoord", gfx::Format::RG32F, false, 0, false, 0});
  if (*quadVB != nullptr) info.vertexBuffers.push_back(*quadVB);
  info.indexBuffer = quadIB;
  *quadIA = _device->createInputAssembler(info);
  return *quadIA != nullptr;
}

gfx::InputAssembler* RenderPipeline::getIAByRenderArea(const gfx::Rect& renderArea) {
  // Before activation the render size is 0: a key of 0/0 (NaN) would never match and every call would
  // make another input assembler, so a zero size gives 0 ratios instead.
  const auto ratio = [](int64_t v, uint32_t size) {
    return size > 0 ? static_cast<float>(v) / static_cast<float>(size) : 0.F;
  };
  // The key depends on the current render size: a 960-wide area is 0.5 of 1920 but 0.25 once the
  // size has grown to 3840. The same area then gets a new quad, and the old one stays cached.
  const Vec4 key(ratio(renderArea.x, _width), ratio(renderArea.y, _height), ratio(renderArea.width, _width),
                 ratio(renderArea.height, _height));
  auto it = _quadIA.find(key);
  if (it != _quadIA.end()) return it->second;
  gfx::Buffer* vb = nullptr;
  gfx::InputAssembler* ia = nullptr;
  createQuadInputAssembler(_quadIB, &vb, &ia);
  // The pipeline's own reference: the input assembler is handed out (to script too, whose wrapper takes a
  // reference of its own), so it is released, never deleted, when the pipeline lets it go.
  if (ia != nullptr) ia->addRef();
  _quadVB.push_back(vb);
  // A null result is cached too, so a failed area is not tried again until the cache is released.
  _quadIA[key] = ia;
  updateQuadVertexData(key, vb);
  return ia;
}

void RenderPipeline::destroyQuadInputAssembler() {
  if (_quadIB != nullptr) {
    _quadIB->destroy();
    delete _quadIB;
    // Nulling the pointer lets a later setupSharedRenderResources create the index buffer again
    // and keeps a repeated call from deleting it twice.
    _quadIB = nullptr;
  }
  for (gfx::Buffer* vb : _quadVB) {
    if (vb == nullptr) continue;
    vb->destroy();
    delete vb;
  }
  for (auto& entry : _quadIA) {
    if (entry.second == nullptr) continue;
    entry.second->destroy();
    entry.second->release();
  }
  _quadVB.clear();
  _quadIA.clear();
}

bool RenderPipeline::setupSharedRenderResources(gfx::Swapchain* swapchain) {
  // The base activation already holds the device's command buffer; one entry is all the stages read.
  gfx::CommandBuffer* cmdBuffer = _device->getCommandBuffer();
  if (std::find(_commandBuffers.begin(), _commandBuffers.end(), cmdBuffer) == _commandBuffers.end()) {
    _commandBuffers.push_back(cmdBuffer);
  }
  // Appended on each call; destroy empties the list, and isOccluded reads only the first entry.
  _queryPools.push_back(_device->getQueryPool());
  gfx::Sampler* shadowSampler = _globalDSManager->getPointSampler();
  _descriptorSet->bindSampler(SHADOWMAP.BINDING, shadowSampler);
  _descriptorSet->bindSampler(SPOTSHADOWMAP.BINDING, shadowSampler);
  // One update after both bindings covers the two shadow maps.
  _descriptorSet->update();

  _macros["QN_USE_HDR"] = _pipelineSceneData->isHDR();
  _macros["QN_SUPPORT_FLOAT_TEXTURE"] =
      hasFlag(_device->getFormatFeatures(gfx::Format::RGBA32F),
              gfx::FormatFeature::RENDER_TARGET | gfx::FormatFeature::SAMPLED_TEXTURE);

  if (_quadIB == nullptr) {
    _quadIB = _device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST,
                                                    gfx::MemoryUsageBit::DEVICE, 24, 4});
    if (_quadIB == nullptr) return false;
  }
  // Two triangles sharing the edge between corners 1 and 2, both wound the same way. Six 32-bit
  // indices fill the 24 bytes.
  const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
  _quadIB->update(indices, sizeof(indices));

  // Overwrites the size instead of growing it, so it can shrink here; without a colour texture the
  // old size stays.
  if (gfx::Texture* color = swapchain->getColorTexture()) {
    _width = color->getWidth();
    _height = color->getHeight();
  }
  return true;
}

// Cameras must not be null here, though ensureEnoughSize tolerates it. The early return also skips
// the frame count.
void RenderPipeline::renderCameras(const std::vector<scene::Camera*>& cameras) {
  // No camera, no frame: the global block would have no camera to read.
  if (cameras.empty() || _commandBuffers.empty()) return;
  gfx::CommandBuffer* cmdBuffer = _commandBuffers[0];
  cmdBuffer->begin();
  std::vector<const scene::Camera*> constCameras(cameras.begin(), cameras.end());
  // All camera blocks are uploaded before the loop, in list order, and the loop then steps through
  // them by offset.
  _pipelineUBO->uploadCameraBlocks(_globalDSManager, constCameras);
  _pipelineUBO->uploadGlobalBlock(cameras[0]);
  ensureEnoughSize(cameras);
  pickProfilerCamera(cameras);
  for (scene::Camera* camera : cameras) {
    // A camera without culling draws what the camera before it culled.
    if (camera->isCullingEnabled()) {
      cullPunctualLights(this, camera);
      cullScene(this, camera);
    }
    // Called after culling, so an override can work from this camera's results.
    prepareCamera(camera);
    for (auto& flow : _flows) {
      if (flow) flow->render(camera);
    }
    _frameGraph->compile();
    _frameGraph->execute();
    // The graph must be emptied before the next camera adds its passes, or this camera's would
    // still be in it.
    _frameGraph->reset();
    // One step per camera, culled or not; skipping one would leave the next camera reading the
    // wrong block.
    _pipelineUBO->advanceCameraBlockOffset();
  }
  // Recording must end before the buffers are flushed and submitted.
  cmdBuffer->end();
  _device->flushCommands(_commandBuffers.data(), static_cast<uint32_t>(_commandBuffers.size()));
  _device->getQueue()->submit(_commandBuffers.data(), static_cast<uint32_t>(_commandBuffers.size()));
  trimFrameGraph();
}

}  // namespace pipeline
}  // namespace qn
