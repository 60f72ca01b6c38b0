// Pass creation on the native pipeline, and the raster-pass builder it returns: attachments, shader views,
// material textures, viewport and queues of a GraphicsPass vertex.
#include <string>
#include <utility>

#include "base/Log.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {

namespace {

// These two values go into AttachmentView to tell a colour target from a depth-stencil one.
constexpr uint32_t kRenderTarget = 0;
constexpr uint32_t kDepthStencil = 1;
constexpr uint32_t kClearColorBit = 1;

// With no layout graph loaded each lookup gives kNoVertex, so passes, subpasses and queues can
// still be added without a program library.
uint32_t locateIn(const LayoutGraphData* lg, uint32_t parentID, std::string_view name) {
  return lg != nullptr ? locate(parentID, name, *lg) : kNoVertex;
}

bool hasResourceFlag(ResourceFlags flags, ResourceFlags bit) {
  return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(bit)) != 0;
}

// What the pipeline registered under the name: its description, or null (unknown names are the frame's to
// report).
const ResourceDesc* registeredDesc(const PipelineRuntime* runtime, const std::string& name) {
  // A runtime of another class, or a null one, ends the lookup here, and the caller then skips its
  // check of the resource's kind.
  const auto* native = dynamic_cast<const NativePipeline*>(runtime);
  if (native == nullptr) return nullptr;
  const uint32_t v = native->resourceGraph.find(name);
  // The result points into the resource graph's own descriptions; it is not a copy and is not the
  // caller's to free.
  return v != kNoVertex ? &native->resourceGraph.descriptions[v] : nullptr;
}

// A pass drawing into a target must not also sample it: the back end refuses such a render pass, and the
// frame would draw nothing while counting as done.
bool attachmentRefused(const PipelineRuntime* runtime, const RenderGraph& graph, uint32_t nodeID,
                       const GraphicsPass& pass, const std::string& name, bool depthStencil, uint32_t loadOp,
                       uint32_t storeOp) {
  // Returns true when the attachment must not be added, having logged the reason; the caller then
  // leaves the pass unchanged.
  const char* what = depthStencil ? "addDepthStencil" : "addRenderTarget";
  const std::string passName(toView(graph.names[nodeID]));
  // An enum parameter can carry a number outside its enumerators, so both operations come in as
  // plain integers and anything above DISCARD is turned away before it is stored in a view.
  if (loadOp > static_cast<uint32_t>(gfx::LoadOp::DISCARD) || storeOp > static_cast<uint32_t>(gfx::StoreOp::DISCARD)) {
    QN_LOGE("render graph: %s \"%s\" in pass \"%s\" refused: load operation %u or store operation %u is not one",
            what, name.c_str(), passName.c_str(), loadOp, storeOp);
    return true;
  }
  // An unregistered name skips this check and is accepted, since a missing resource is reported
  // when the frame runs.
  if (const ResourceDesc* desc = registeredDesc(runtime, name)) {
    const bool isDepth = hasResourceFlag(desc->flags, ResourceFlags::DEPTH_STENCIL_ATTACHMENT);
    const bool isColor = hasResourceFlag(desc->flags, ResourceFlags::COLOR_ATTACHMENT);
    // The flag looked for depends on the call: a texture registered with only COLOR_ATTACHMENT
    // passes for addRenderTarget and is refused for addDepthStencil.
    if (depthStencil ? !isDepth : !isColor) {
      QN_LOGE("render graph: %s \"%s\" in pass \"%s\" refused: it is %s", what, name.c_str(), passName.c_str(),
              depthStencil ? "not a depth-stencil texture" : "not a colour target (a depth-stencil texture?)");
      return true;
    }
  }
  // Any view under the name counts, including those from addStorageBuffer and addStorageImage,
  // whatever their access. addTexture makes the opposite check, so a target and a texture of the
  // same name clash in either order of calls.
  if (pass.computeViews.find(std::string_view(name)) != pass.computeViews.end()) {
    QN_LOGE("render graph: %s \"%s\" in pass \"%s\" refused: the pass samples it", what, name.c_str(),
            passName.c_str());
    return true;
  }
  return false;
}

}  // namespace

// Adds a top-level raster pass and returns its render graph vertex together with its layout id.
// The two are separate: the vertex is valid even when the layout id is kNoVertex.
std::pair<uint32_t, uint32_t> addGraphicsPassVertex(RenderGraph& graph, const LayoutGraphData* layoutGraph,
                                                    uint32_t width, uint32_t height, uint32_t count, uint32_t quality,
                                                    std::string_view passName) {
  GraphicsPass pass(graph.get_allocator());
  pass.width = width;
  pass.height = height;
  pass.count = count;
  pass.quality = quality;
  // The viewport starts as the whole target with depth range 0 to 1, so a pass whose builder never
  // calls setViewport still draws everywhere.
  pass.viewport = gfx::Viewport{0, 0, width, height, 0.F, 1.F};
  const uint32_t v = addVertex(std::move(pass), passName, passName, graph);
  return {v, locateIn(layoutGraph, kNoVertex, passName)};
}

// Adds a subpass in two places, the pass's own subpassGraph and the render graph as a child of
// passID, and returns the child vertex with its layout id.
std::pair<uint32_t, uint32_t> addGraphicsSubpassVertex(GraphicsPass& pass, RenderGraph& graph, uint32_t passID,
                                                       const LayoutGraphData* layoutGraph, uint32_t passLayoutID,
                                                       std::string_view name, uint32_t count, uint32_t quality) {
  // Read before addSubpassVertex, so the count of existing subpasses is the index of the new one:
  // 0 for the first, 1 for the second. Swapping the two lines would shift each id by one.
  const uint32_t subpassID = static_cast<uint32_t>(pass.subpassGraph.names.size());
  addSubpassVertex(name, pass.subpassGraph);
  GraphicsSubpass subpass(subpassID, count, quality, graph.get_allocator());
  subpass.viewport = gfx::Viewport{0, 0, pass.width, pass.height, 0.F, 1.F};
  const uint32_t v = addVertex(std::move(subpass), name, name, graph, passID);
  // An unnamed subpass has no layout entry of its own and takes its pass's id; a named one is
  // looked up among the pass's children and may give kNoVertex.
  return {v, name.empty() ? passLayoutID : locateIn(layoutGraph, passLayoutID, name)};
}

// Borrowed from the program library: builders keep this pointer, so the library must outlive them.
const LayoutGraphData* NativePipeline::layoutGraphData() const noexcept {
  return programLibrary != nullptr ? &programLibrary->layoutGraph : nullptr;
}

BasicRenderPassBuilder* NativePipeline::addRenderPass(uint32_t width, uint32_t height, const std::string& passName) {
  const LayoutGraphData* lg = layoutGraphData();
  const auto [v, layoutID] = addGraphicsPassVertex(renderGraph, lg, width, height, 1, 0, passName);
  // If the allocation fails the caller gets null, but the pass vertex is already in the graph and
  // stays there.
  auto* builder = new (std::nothrow) NativeRenderPassBuilder(this, &renderGraph, v, lg, layoutID);
  if (builder != nullptr) setPassConstants(width, height, *builder);
  return builder;
}

// The pass is filled first and moved into the graph last. An empty list still adds a vertex.
void NativePipeline::addResolvePass(const std::vector<ResolvePair>& resolvePairs) {
  ResolvePass pass(renderGraph.get_allocator());
  for (const auto& p : resolvePairs) pass.resolvePairs.emplace_back(p);
  addVertex(std::move(pass), "Resolve", "", renderGraph);
}

void NativePipeline::addCopyPass(const std::vector<CopyPair>& copyPairs) {
  CopyPass pass(renderGraph.get_allocator());
  for (const auto& p : copyPairs) pass.copyPairs.emplace_back(p);
  addVertex(std::move(pass), "Copy", "", renderGraph);
}

// Uploads travel in a CopyPass too, in its uploadPairs list instead of copyPairs, so code that
// handles copy passes has to look at both.
void NativePipeline::addUploadPass(std::vector<UploadPair>& uploadPairs) {
  CopyPass pass(renderGraph.get_allocator());
  for (auto& p : uploadPairs) pass.uploadPairs.emplace_back(std::move(p));
  // Moving leaves elements behind in an unspecified state; clearing stops the caller from
  // submitting them again.
  uploadPairs.clear();
  addVertex(std::move(pass), "Upload", "", renderGraph);
}

void NativePipeline::addMovePass(const std::vector<MovePair>& movePairs) {
  MovePass pass(renderGraph.get_allocator());
  for (const auto& p : movePairs) pass.movePairs.emplace_back(p);
  addVertex(std::move(pass), "Move", "", renderGraph);
}

// ---- the raster-pass builder ----

void NativeRenderPassBuilder::addRenderTarget(const std::string& name, gfx::LoadOp loadOp, gfx::StoreOp storeOp,
                                              const gfx::Color& color) {
  // This test comes before nodeID is used, here and in the other methods: an expired builder's id
  // belongs to a frame that is over and must not be looked up in the current graph.
  if (!live("addRenderTarget")) return;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  // The first call for a name wins; a repeat is dropped silently, even with different operations
  // or another clear colour.
  if (pass.attachmentViews.find(std::string_view(name)) != pass.attachmentViews.end()) return;
  if (attachmentRefused(pipelineRuntime, *renderGraph, nodeID, pass, name, false, static_cast<uint32_t>(loadOp),
                        static_cast<uint32_t>(storeOp))) {
    return;
  }
  // Slots record the order of adding, which a container keyed by name does not show. Colour and
  // depth-stencil share one count: two colour targets and then a depth-stencil get 0, 1 and 2. It
  // must be read before the emplace.
  const auto slot = static_cast<uint32_t>(pass.attachmentViews.size());
  const PmrAllocator alloc = pass.get_allocator();
  auto it = pass.attachmentViews
                .emplace(PmrString(name.c_str(), name.size(), alloc),
                         AttachmentView(PmrString(alloc), static_cast<uint32_t>(AccessType::WRITE), kRenderTarget,
                                        loadOp, storeOp, kClearColorBit, color, 0, alloc))
                .first;
  it->second.slotID = slot;
}

void NativeRenderPassBuilder::addDepthStencil(const std::string& name, gfx::LoadOp loadOp, gfx::StoreOp storeOp,
                                              float depth, uint32_t stencil, uint32_t clearFlags) {
  if (!live("addDepthStencil")) return;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  if (pass.attachmentViews.find(std::string_view(name)) != pass.attachmentViews.end()) return;
  if (attachmentRefused(pipelineRuntime, *renderGraph, nodeID, pass, name, true, static_cast<uint32_t>(loadOp),
                        static_cast<uint32_t>(storeOp))) {
    return;
  }
  const auto slot = static_cast<uint32_t>(pass.attachmentViews.size());
  const PmrAllocator alloc = pass.get_allocator();
  // The clear value shares the colour field: depth goes in the first component and stencil, as a
  // float, in the second. Depth 1 with stencil 0 becomes {1, 0, 0, 0}.
  const gfx::Color clear{depth, static_cast<float>(stencil), 0.F, 0.F};
  auto it = pass.attachmentViews
                .emplace(PmrString(name.c_str(), name.size(), alloc),
                         AttachmentView(PmrString(alloc), static_cast<uint32_t>(AccessType::WRITE), kDepthStencil,
                                        loadOp, storeOp, clearFlags, clear, 0, alloc))
                .first;
  it->second.slotID = slot;
}

namespace {

// One resource can have several views in a pass, so each call appends without looking for
// duplicates: the same name added for plane 0 and then plane 1 leaves two entries under one key.
void appendView(GraphicsPass& pass, const std::string& name, const std::string& slotName, uint32_t accessType,
                uint32_t plane) {
  const PmrAllocator alloc = pass.get_allocator();
  auto it = pass.computeViews.find(std::string_view(name));
  if (it == pass.computeViews.end()) {
    it = pass.computeViews.emplace(PmrString(name.c_str(), name.size(), alloc), PmrVector<ComputeView>(alloc)).first;
  }
  // The list hands its allocator to the view.
  it->second.emplace_back(PmrString(slotName.c_str(), slotName.size(), alloc), accessType, plane, 0U, 0U, ClearValue{},
                          0U);
}

}  // namespace

void NativeRenderPassBuilder::addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                                         uint32_t plane) {
  if (!live("addTexture")) return;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  auto target = pass.attachmentViews.find(std::string_view(name));
  // Only an attachment with READ access may also be sampled; those made by addRenderTarget and
  // addDepthStencil are WRITE and are refused here.
  if (target != pass.attachmentViews.end() && target->second.accessType != static_cast<uint32_t>(AccessType::READ)) {
    QN_LOGE("render graph: addTexture \"%s\" in pass \"%s\" refused: the pass draws into it", name.c_str(),
            std::string(toView(renderGraph->names[nodeID])).c_str());
    return;
  }
  appendView(pass, name, slotName, static_cast<uint32_t>(AccessType::READ), plane);
  // The view is already in place, so leaving early loses only the sampler.
  if (sampler == nullptr || layoutGraph == nullptr) return;
  const uint32_t id = lookupLayoutId(layoutGraph->descriptorIndex, slotName);
  // Samplers are kept per descriptor id, not per texture: a second one for the same slot name
  // replaces the first, and one for a slot name the layout graph does not know is dropped without
  // a message.
  if (id != kNoVertex) renderGraph->data[nodeID].samplers[id] = sampler;
}

void NativeRenderPassBuilder::addStorageBuffer(const std::string& name, AccessType accessType,
                                               const std::string& slotName) {
  if (!live("addStorageBuffer")) return;
  appendView(get<GraphicsPass>(nodeID, *renderGraph), name, slotName, static_cast<uint32_t>(accessType), 0);
}

void NativeRenderPassBuilder::addStorageImage(const std::string& name, AccessType accessType,
                                              const std::string& slotName) {
  if (!live("addStorageImage")) return;
  appendView(get<GraphicsPass>(nodeID, *renderGraph), name, slotName, static_cast<uint32_t>(accessType), 0);
}

void NativeRenderPassBuilder::addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags) {
  if (!live("addMaterialTexture")) return;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  // The stage flags of the first call stay; a repeat neither replaces nor merges them.
  if (pass.materialTextures.find(std::string_view(resourceName)) != pass.materialTextures.end()) return;
  pass.materialTextures.emplace(PmrString(resourceName.c_str(), resourceName.size(), pass.get_allocator()),
                                static_cast<uint32_t>(flags));
}

// Overwrites the stages of what is already registered under the name, so call it after adding the
// resource; views appended later are not touched and an unknown name does nothing. Flags are not
// combined: setting vertex and then fragment leaves fragment.
void NativeRenderPassBuilder::setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) {
  if (!live("setCustomShaderStages")) return;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  const auto bits = static_cast<uint32_t>(flags);
  auto raster = pass.attachmentViews.find(std::string_view(name));
  if (raster != pass.attachmentViews.end()) raster->second.shaderStageFlags = bits;
  auto views = pass.computeViews.find(std::string_view(name));
  if (views != pass.computeViews.end()) {
    for (auto& view : views->second) view.shaderStageFlags = bits;
  }
}

RenderQueueBuilder* NativeRenderPassBuilder::addQueue(uint32_t hint, const std::string& phaseName) {
  if (!live("addQueue")) return nullptr;
  // The phase is looked up below the pass's layout id. An unknown phase gives kNoVertex, and the
  // queue is added all the same.
  const uint32_t phaseID = locateIn(layoutGraph, layoutID, phaseName);
  const uint32_t v = addVertex(RenderQueue(hint, phaseID), phaseName, phaseName, *renderGraph, nodeID);
  // The caller owns this builder, and gets null instead when the pass builder has expired.
  return new NativeRenderQueueBuilder(pipelineRuntime, renderGraph, v, layoutGraph, phaseID);
}

void NativeRenderPassBuilder::setViewport(const gfx::Viewport& viewport) {
  if (!live("setViewport")) return;
  // Changes the pass's viewport alone; a subpass vertex holds its own, set from the pass size when
  // it was added.
  get<GraphicsPass>(nodeID, *renderGraph).viewport = viewport;
}

bool NativeRenderPassBuilder::getShowStatistics() const {
  // An expired builder answers false, the same as statistics being off.
  if (!live("getShowStatistics")) return false;
  return get<GraphicsPass>(nodeID, static_cast<const RenderGraph&>(*renderGraph)).showStatistics;
}

void NativeRenderPassBuilder::setShowStatistics(bool enable) {
  if (!live("setShowStatistics")) return;
  get<GraphicsPass>(nodeID, *renderGraph).showStatistics = enable;
}

}  // namespace render
}  // namespace qn
