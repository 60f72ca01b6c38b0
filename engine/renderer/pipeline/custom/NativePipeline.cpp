// The render-graph pipeline's construction, activation, destruction, macros and set-layout lookup.
#include "renderer/pipeline/custom/NativePipeline.h"

#include <new>

#include "base/Log.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {

namespace {

constexpr const char* kPipelineFile = "renderer/pipeline/custom/NativePipeline.cpp";

}  // namespace

// Cannot report a failure: a failed allocation, or a program library of another class, leaves a
// null pointer, which activate() tests later.
NativePipeline::NativePipeline(const allocator_type& alloc) noexcept
    : device(gfx::Device::getInstance()),
      globalDSManager(new (std::nothrow) pipeline::GlobalDSManager()),
      _allocator(alloc),
      programLibrary(dynamic_cast<NativeProgramLibrary*>(getProgramLibrary())),
      renderContext(alloc),
      resourceGraph(alloc),
      renderGraph(alloc) {
  macros.max_load_factor(1.0F);
  pipelineSceneData = new (std::nothrow) pipeline::PipelineSceneData();
  // The library keeps this raw pointer to read the pipeline's macros, so the destructor has to
  // take it back.
  if (programLibrary != nullptr) programLibrary->setPipeline(this);
}

// destroy() may have run before; it skips the objects it has already set to null. The library is
// detached only if it still points here, because another pipeline may have registered itself
// since.
NativePipeline::~NativePipeline() {
  destroy();
  // The library must not keep reading macros of a pipeline that is gone.
  if (programLibrary != nullptr && programLibrary->pipeline == this) programLibrary->setPipeline(nullptr);
}

// Lets activate() work again after destroy(), or after a failed allocation in the constructor.
// Returns true when it had to renew; the command buffers are then dropped so that activation
// fetches one from the device again.
bool NativePipeline::renewIfDestroyed() {
  if (globalDSManager != nullptr && pipelineSceneData) return false;
  if (globalDSManager == nullptr) globalDSManager = new (std::nothrow) pipeline::GlobalDSManager();
  if (!pipelineSceneData) pipelineSceneData = new (std::nothrow) pipeline::PipelineSceneData();
  commandBuffers.clear();
  return true;
}

bool NativePipeline::activate(gfx::Swapchain* swapchainIn) {
  renewIfDestroyed();
  if (device == nullptr || programLibrary == nullptr || !pipelineSceneData || globalDSManager == nullptr) {
    QN_LOG_ERROR_AT(kPipelineFile, __LINE__, "activate: %s", device == nullptr ? "no device" : "no program library");
    return false;
  }
  LayoutGraphData& lg = programLibrary->layoutGraph;
  // The forward lights are bound through the local set: a layout without that block cannot draw them.
  {
    // Two steps: the block's name leads to a descriptor id, and the id must have a binding in the
    // local layout. ForwardLightBuffer::init throws std::out_of_range for the same lack, so
    // testing here turns that into a plain false before any device state is changed.
    auto id = lg.descriptorIndex.find(std::string_view(pipeline::UBOForwardLight::NAME));
    if (id == lg.descriptorIndex.end() ||
        programLibrary->localLayout.bindingMap.find(id->second) == programLibrary->localLayout.bindingMap.end()) {
      QN_LOG_ERROR_AT(kPipelineFile, __LINE__, "activate: the local layout has no %s block",
                      pipeline::UBOForwardLight::NAME);
      return false;
    }
  }

  // 1-2. Barriers are the executor's; the macros every variant is compiled against.
  device->enableAutoBarrier(false);
  // Must use the same test as packing() in the light constants, or shaders and uniforms disagree
  // about the depth format.
  macros["QN_SHADOWMAP_FORMAT"] = pipeline::supportsR32FloatTexture(device) ? 0 : 1;
  macros["QN_SHADOWMAP_USE_LINEAR_DEPTH"] = 0;
  // One result feeds both the shader macro and the scene data. With 98 vectors or fewer it is
  // false, and setShadowMapConstants then uses the single special layer.
  const bool csm = device->getCapabilities().maxFragmentUniformVectors > 98;
  macros["QN_SUPPORT_CASCADED_SHADOW_MAP"] = csm;
  pipelineSceneData->setCSMSupported(csm);
  // The literal's type decides which kind of value the macro holds: 0 is read back with
  // getMacroInt, false with getMacroBool.
  macros["QN_SHADOW_TYPE"] = 0;
  macros["QN_DIR_SHADOW_PCF_TYPE"] = 0;
  macros["QN_DIR_LIGHT_SHADOW_TYPE"] = 0;
  macros["QN_CASCADED_LAYERS_TRANSITION"] = 0;
  macros["QN_USE_HDR"] = pipelineSceneData->isHDR();
  macros["QN_USE_FLOAT_OUTPUT"] = false;

  // 3-6. Swapchain, global sets and scene data, the device macro header, one command buffer.
  swapchain = swapchainIn;
  globalDSManager->activate(device);
  pipelineSceneData->activate(device);
  makeDeviceMacroHeader(device, constantMacros);
  if (commandBuffers.empty()) commandBuffers.push_back(device->getCommandBuffer());
  // The recorder uses the first command buffer, so a repeated activation keeps that one and drops
  // any others.
  commandBuffers.resize(1);

  // 8. The forward-light slots, sixteen to begin with.
  renderContext.forwardLightBuffer.init(programLibrary, device, 16);

  // 7-9. One pool record per layout vertex, made afresh so a second activation keeps them index-aligned.
  auto& nodes = renderContext.layoutNodeResources;
  nodes.clear();
  nodes.reserve(lg.numVertices());
  for (uint32_t v = 0; v < lg.numVertices(); ++v) {
    // Appended before the test for a descriptor set below: a vertex without one still gets an
    // empty record, otherwise later records would no longer match their vertex index.
    nodes.emplace_back();
    LayoutNodeResource& node = nodes.back();
    // A stage vertex owns the per-pass set, any other vertex the per-phase set; only that one set
    // gets buffers and a pool here.
    const Level level = lg.vertices[v].handle.kind == LayoutVertexKind::Stage ? static_cast<Level>(UpdateRate::PER_PASS)
                                                                              : static_cast<Level>(UpdateRate::PER_PHASE);
    auto set = lg.vertexSets[v].find(level);
    if (set == lg.vertexSets[v].end()) continue;
    for (const auto& [id, block] : set->second.layout.uniformBlocks) {
      auto it = node.uniformBuffers.find(id);
      if (it == node.uniformBuffers.end()) it = node.uniformBuffers.emplace(id, UniformBlockResource(get_allocator())).first;
      // An array of blocks shares one buffer: a 64-byte block with a count of 4 takes 256 bytes.
      it->second.init(device, getUniformBlockSize(block.members) * block.count, false);
    }
    node.descriptorSetPool.init(device, set->second.descriptorSetLayout);
  }

  // 10. The full-screen quad.
  float vertices[16];
  // Four vertices of two position and two texture-coordinate floats: 16 floats, 64 bytes, a stride
  // of 16, which are the sizes given to the vertex buffer.
  fillQuadVertices(device, Vec4(0.F, 0.F, 1.F, 1.F), vertices);
  QuadResource& quad = renderContext.fullscreenQuad;
  quad.quadVB = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST,
                                                     gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 64, 16,
                                                     gfx::BufferFlagBit::NONE});
  quad.quadVB->update(vertices, sizeof(vertices));
  quad.quadIB = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST,
                                                     gfx::MemoryUsageBit::DEVICE, 12, 2, gfx::BufferFlagBit::NONE});
  // Two triangles over the shared edge 1-2. They run along it in opposite directions, which gives
  // both the same winding; six 16-bit indices fill the 12 bytes.
  const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
  quad.quadIB->update(indices, sizeof(indices));
  gfx::InputAssemblerInfo ia;
  ia.attributes = {{"a_position", gfx::Format::RG32F, false, 0, false, 0},
                   {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1}};
  // The info takes raw pointers, while the quad's own members keep both buffers alive for the
  // assembler.
  ia.vertexBuffers = {quad.quadVB.get()};
  ia.indexBuffer = quad.quadIB.get();
  quad.quadIA = device->createInputAssembler(ia);
  return true;
}

// Leaves null members behind, which the getters below tolerate and renewIfDestroyed() looks for.
// The render context with its quad and light buffers is not released here but with the pipeline
// object.
bool NativePipeline::destroy() noexcept {
  if (globalDSManager != nullptr) {
    globalDSManager->destroy();
    delete globalDSManager;
    globalDSManager = nullptr;
  }
  if (pipelineSceneData) {
    pipelineSceneData->destroy();
    pipelineSceneData = nullptr;
  }
  // A static call, so its effect is not limited to this pipeline.
  pipeline::PipelineStateManager::destroyAll();
  placeholders.release();
  return true;
}

std::string NativePipeline::passNamesText() const {
  std::string out;
  for (uint32_t v : renderGraph.vertexOrder) {
    // Only vertices without a parent count as passes. The range check comes first, so an index
    // beyond the graph is never looked up.
    if (v >= renderGraph.numVertices() || !renderGraph.objects[v].parents.empty()) continue;
    // Two passes A and B give "A", "B" with the quotes included; the comma is added from the
    // second name on.
    out += (out.empty() ? "\"" : ", \"") + std::string(toView(renderGraph.names[v])) + "\"";
  }
  return out.empty() ? "none" : out;
}

// The cameras are ignored: what is drawn comes from the graph described between beginSetup and
// endSetup. The outcome is not returned but kept in lastFrameSucceeded, and builders expire on
// either path.
void NativePipeline::render(const std::vector<scene::Camera*>& /*cameras*/) {
  if (scriptSetupOpen) {
    // Nothing of an unfinished description is drawn; the next beginSetup starts afresh.
    scriptSetupOpen = false;
    QN_LOG_ERROR_AT(kPipelineFile, __LINE__,
                    "render-graph frame refused: beginSetup was not followed by endSetup (passes %s)",
                    passNamesText().c_str());
    lastFrameSucceeded = false;
  } else {
    lastFrameSucceeded = executeRenderGraph(*this, renderGraph);
  }
  // A frame that failed has logged why: that error line is what the run's summary counts.
  // The frame is recorded: builders handed out for it refuse their operations from now on.
  expireBuilders();
}

gfx::DescriptorSetLayout* NativePipeline::getDescriptorSetLayout() const {
  return globalDSManager != nullptr ? globalDSManager->getDescriptorSetLayout() : nullptr;
}

gfx::DescriptorSet* NativePipeline::getDescriptorSet() const {
  return globalDSManager != nullptr ? globalDSManager->getGlobalDescriptorSet() : nullptr;
}

float NativePipeline::getShadingScale() const { return pipelineSceneData ? pipelineSceneData->getShadingScale() : 1.F; }

void NativePipeline::setShadingScale(float scale) {
  if (pipelineSceneData) pipelineSceneData->setShadingScale(scale);
}

void NativePipeline::onGlobalPipelineStateChanged() {
  if (pipelineSceneData) pipelineSceneData->updatePipelineSceneData();
}

template <typename T>
const T* NativePipeline::findMacro(const std::string& name, const char* kind) const {
  // A missing macro gives null silently, while one holding another type gives null with a warning.
  // Nothing is converted: asking for QN_USE_FLOAT_OUTPUT as an int warns, and getMacroInt returns
  // 0.
  auto it = macros.find(name);
  if (it == macros.end()) return nullptr;
  const T* v = boost::variant2::get_if<T>(&it->second);
  if (v == nullptr) QN_LOGW("Pipeline macro \"%s\" holds no %s value", name.c_str(), kind);
  return v;
}

const std::string& NativePipeline::getMacroString(const std::string& name) const {
  // Static because the function returns a reference, which has to outlive the call.
  static const std::string empty;
  const auto* v = findMacro<std::string>(name, "string");
  return v != nullptr ? *v : empty;
}

int32_t NativePipeline::getMacroInt(const std::string& name) const {
  const auto* v = findMacro<int32_t>(name, "int");
  return v != nullptr ? *v : 0;
}

bool NativePipeline::getMacroBool(const std::string& name) const {
  const auto* v = findMacro<bool>(name, "bool");
  return v != nullptr ? *v : false;
}

gfx::DescriptorSetLayout* NativePipeline::getDescriptorSetLayout(const std::string& shaderName, int32_t level) const {
  if (programLibrary == nullptr) return nullptr;
  const LayoutGraphData& lg = programLibrary->layoutGraph;
  auto it = lg.shaderNameIndex.find(std::string_view(shaderName));
  // Null for an unknown shader; the index is also checked against the set list before it is used.
  if (it == lg.shaderNameIndex.end() || it->second >= lg.vertexSets.size()) return nullptr;
  // The level is the key of the vertex's own set map, so a shader whose vertex has no set at that
  // level gives null too.
  auto set = lg.vertexSets[it->second].find(level);
  return set != lg.vertexSets[it->second].end() ? set->second.descriptorSetLayout.get() : nullptr;
}

}  // namespace render
}  // namespace qn
