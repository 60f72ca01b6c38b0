// The subpass, multisample-pass and compute builders, the passes that hand them out, and the frame check
// every native builder makes before it touches the graph.
#include <string>
#include <utility>

#include "base/Log.h"
#include "core/assets/Material.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativePipeline.h"

namespace qn {
namespace render {

namespace {

// Records subpasses, multisample passes, compute passes and their queues as vertices of one shared
// render graph, together with the resources they use. A builder works from the graph pointer and
// vertex ids and looks its records up again on each call, because adding a vertex may move them.
// Builder operations start with the frame check, then resolve the vertex and write. The views of a
// subpass live twice, in the subpass vertex and in the matching entry of its pass, so both copies
// have to change together. Control runs from pass to subpass to queue to dispatch, each new vertex
// being added under the id of its parent.
constexpr uint32_t kRenderTarget = 0;
// Together with kRenderTarget this fills the attachmentType of a raster view. The two are
// alternatives, not bits to combine.
constexpr uint32_t kDepthStencil = 1;
constexpr uint32_t kClearColorBit = 1;
// The three resolve flags are bits and may be combined: resolving depth and stencil together gives
// 2 | 4 = 6.
constexpr uint32_t kResolveColor = 1;
constexpr uint32_t kResolveDepth = 2;
constexpr uint32_t kResolveStencil = 4;
// A resolve mode, not a flag. It shares the number 2 with kResolveDepth, but it goes into the mode
// argument of resolveSubpass and never into flags.
constexpr uint32_t kResolveAverage = 2;
constexpr uint32_t kComputeSubpassQueueHint = 1;

// Without a layout graph the result is kNoVertex, so the builders still work and their vertices
// simply carry no layout id.
uint32_t locateIn(const LayoutGraphData* lg, uint32_t parentID, std::string_view name) {
  return lg != nullptr ? locate(parentID, name, *lg) : kNoVertex;
}

// A slot name that renames a repeated declaration: neither empty nor the placeholder "_".
bool renames(const std::string& slotName) { return !slotName.empty() && slotName != "_"; }

// Copies the text into the given allocator, so that keys and slot names use the same memory
// resource as the container they go into.
PmrString pmr(const std::string& s, const PmrAllocator& alloc) { return PmrString(s.c_str(), s.size(), alloc); }

// Appends a view to the list kept under the resource name, creating the list on first use. Unlike
// raster views, repeated declarations accumulate: the same name bound to two slots gives two
// views, in call order.
void appendComputeView(ComputeViewMap& views, const std::string& name, const std::string& slotName,
                       uint32_t accessType, uint32_t plane) {
  // New keys, lists and slot names all take the map's own allocator.
  const PmrAllocator alloc = views.get_allocator();
  auto it = views.find(std::string_view(name));
  if (it == views.end()) it = views.emplace(pmr(name, alloc), PmrVector<ComputeView>(alloc)).first;
  it->second.emplace_back(pmr(slotName, alloc), accessType, plane, 0U, 0U, ClearValue{}, 0U);
}

// Overwrites the stage bits of what is already declared under the name, rather than adding to
// them. A name found in neither map is ignored. The name has at most one raster view but may have
// several compute views, hence the loop.
void setStages(AttachmentViewMap& raster, ComputeViewMap& compute, const std::string& name, uint32_t bits) {
  auto r = raster.find(std::string_view(name));
  if (r != raster.end()) r->second.shaderStageFlags = bits;
  auto c = compute.find(std::string_view(name));
  if (c != compute.end()) {
    for (auto& view : c->second) view.shaderStageFlags = bits;
  }
}

// The sampler goes under the slot's descriptor id; a slot the layout graph does not name drops it.
void storeSampler(RenderGraph& g, uint32_t v, const LayoutGraphData* lg, const std::string& slotName,
                  gfx::Sampler* sampler) {
  // A null sampler leaves one stored earlier for the same slot in place.
  if (sampler == nullptr || lg == nullptr) return;
  const uint32_t id = lookupLayoutId(lg->descriptorIndex, slotName);
  // Samplers are keyed by descriptor id within the vertex, so a second sampler for the same slot
  // replaces the first.
  if (id != kNoVertex) g.data[v].samplers[id] = sampler;
}

// A new subpass entry of the pass (name and empty views); returns its index.
uint32_t addSubpassEntry(GraphicsPass& pass, std::string_view name) {
  // Taken before the vertex is added, since the count so far is the index the new entry will get:
  // with two entries present the new one is 2.
  const auto id = static_cast<uint32_t>(pass.subpassGraph.names.size());
  addSubpassVertex(name, pass.subpassGraph);
  return id;
}

// Gives kNoVertex for a vertex without parents, which callers have to test before using the result
// as an id.
uint32_t firstParent(const RenderGraph& g, uint32_t v) {
  const auto& parents = g.objects[v].parents;
  return parents.empty() ? kNoVertex : parents.front();
}

}  // namespace

// ---- the frame check ----

std::weak_ptr<const int> NativeRenderNode::builderFrameOf(PipelineRuntime* runtime) noexcept {
  // The cast yields null for a null runtime and for one that is not a NativePipeline. The empty
  // weak pointer returned then counts as expired, which is why expired() looks at framed before it
  // looks at the pointer.
  auto* pipeline = dynamic_cast<NativePipeline*>(runtime);
  if (pipeline == nullptr) return {};
  return pipeline->builderFrame;
}

// Two independent checks: the frame token, for nodes tied to a frame, and then the vertex range,
// for all nodes. An id equal to the vertex count is already out of range, so with 5 vertices the
// last valid id is 4.
bool NativeRenderNode::expired() const noexcept {
  if (framed && frame.expired()) return true;
  return renderGraph == nullptr || nodeID >= renderGraph->numVertices();
}

// Has to come before any use of renderGraph in an operation, because a null graph is one of the
// cases it catches. A failed check is logged under the operation's name and the caller returns
// without touching the graph.
bool NativeRenderNode::live(const char* operation) const {
  if (!expired()) return true;
  QN_LOGE("render graph builder: %s used after its frame ended; nothing done", operation);
  return false;
}

// ---- the subpass procedures ----

SubpassTarget subpassTarget(RenderGraph& g, uint32_t passVertex, uint32_t subpassVertex) {
  // The result holds references into the graph. Use it before adding any vertex, and fetch a new
  // one afterwards instead of keeping it.
  GraphicsSubpass& subpass = get<GraphicsSubpass>(subpassVertex, g);
  GraphicsPass& pass = get<GraphicsPass>(passVertex, g);
  // An entry index outside the pass's list marks an inconsistent graph, as a missing key does.
  SubpassViews& entry = pass.subpassGraph.subpasses.at(subpass.subpassID);
  return {pass, entry, subpass};
}

// For builders that know only their subpass: the first parent is taken as the pass. A subpass
// without a parent raises the same exception type as a variant access of the wrong kind.
SubpassTarget subpassTarget(RenderGraph& g, uint32_t subpassVertex) {
  get<GraphicsSubpass>(subpassVertex, g);  // the kind first, as every operation checks it
  const uint32_t parent = firstParent(g, subpassVertex);
  if (parent == kNoVertex) throw boost::variant2::bad_variant_access();
  return subpassTarget(g, parent, subpassVertex);
}

namespace {

// The raster-view procedure on any record with its pass and entry.
template <typename Record>
void addRasterViewTo(GraphicsPass& pass, SubpassViews& entry, Record& record, const std::string& name,
                     const std::string& slotName, const std::string& slotName1, uint32_t accessType,
                     uint32_t attachmentType, gfx::LoadOp loadOp, gfx::StoreOp storeOp, uint32_t clearFlags,
                     const gfx::Color& color) {
  // The pass entry decides whether the name is already declared in this subpass. Other subpasses
  // of the same pass have their own entries and do not count here.
  auto known = entry.attachmentViews.find(std::string_view(name));
  if (known != entry.attachmentViews.end()) {
    // Uses at() because a name in the entry must also be in the record; if the two copies have
    // drifted apart this throws instead of adding a half-filled view.
    AttachmentView& own = record.attachmentViews.at(pmr(name, record.get_allocator()));
    // A repeated declaration can only change slot names. Access type, load and store operations,
    // clear values and slotID stay as first declared, and each slot name is judged separately, so
    // one can change while the other is kept.
    if (renames(slotName)) {
      known->second.slotName = slotName.c_str();
      own.slotName = slotName.c_str();
    }
    if (renames(slotName1)) {
      known->second.secondSlotName = slotName1.c_str();
      own.secondSlotName = slotName1.c_str();
    }
    // The copy held in the pass-wide map keeps the slot names it was first given.
    return;
  }
  // Read before the insertion, so slot ids follow declaration order from 0: the first attachment
  // gets 0, the second 1. A repeated name returned earlier and uses up no number.
  const auto slot = static_cast<uint32_t>(record.attachmentViews.size());
  const PmrAllocator alloc = record.get_allocator();
  AttachmentView view(pmr(slotName, alloc), accessType, attachmentType, loadOp, storeOp, clearFlags, color, 0, alloc);
  view.secondSlotName = slotName1.c_str();
  view.slotID = slot;
  // The map stores its own copy of view, as does the record below. That is why a later rename has
  // to be written to both.
  entry.attachmentViews.emplace(pmr(name, alloc), view);
  auto it = record.attachmentViews.emplace(pmr(name, alloc), view).first;
  // The pass-wide map keeps the first declaration of a name across all subpasses. If one subpass
  // declares a target as its slot 0 and a later one declares it as slot 2, the pass still holds
  // the view with slot 0.
  if (pass.attachmentViews.find(std::string_view(name)) == pass.attachmentViews.end()) {
    pass.attachmentViews.emplace(pmr(name, alloc), it->second);
  }
}

}  // namespace

// Thin entry point for graphics subpasses: it unpacks the target and turns the access type into
// the integer the views store. Compute subpasses call the shared template directly, as their
// record has another type.
void addSubpassRasterView(const SubpassTarget& t, const std::string& name, const std::string& slotName,
                          const std::string& slotName1, AccessType accessType, uint32_t attachmentType,
                          gfx::LoadOp loadOp, gfx::StoreOp storeOp, uint32_t clearFlags, const gfx::Color& color) {
  addRasterViewTo(t.pass, t.entry, t.subpass, name, slotName, slotName1, static_cast<uint32_t>(accessType),
                  attachmentType, loadOp, storeOp, clearFlags, color);
}

// Writes the same view to the pass entry and to the subpass, in the same order, so the lists under
// a name stay equal in both.
void addSubpassComputeView(const SubpassTarget& t, const std::string& name, const std::string& slotName,
                           AccessType accessType, uint32_t plane) {
  appendComputeView(t.entry.computeViews, name, slotName, static_cast<uint32_t>(accessType), plane);
  appendComputeView(t.subpass.computeViews, name, slotName, static_cast<uint32_t>(accessType), plane);
}

// Each call appends a pair and repeated pairs are not merged. The pair is built once in the
// subpass and then copied to the entry, so both lists hold the same values at the same index.
void resolveSubpass(const SubpassTarget& t, const std::string& source, const std::string& target, uint32_t flags,
                    uint32_t mode, uint32_t mode1) {
  const PmrAllocator alloc = t.subpass.get_allocator();
  t.subpass.resolvePairs.emplace_back(pmr(source, alloc), pmr(target, alloc), flags, mode, mode1);
  t.entry.resolvePairs.emplace_back(t.subpass.resolvePairs.back());
}

// ---- raster subpass builders ----

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::addRenderTarget(const std::string& name, AccessType accessType,
                                                        const std::string& slotName, gfx::LoadOp loadOp,
                                                        gfx::StoreOp storeOp, const gfx::Color& color) {
  // Guards the dereference of renderGraph in the next statement; the other operations rely on
  // their first line in the same way.
  if (!live("addRenderTarget")) return;
  addSubpassRasterView(subpassTarget(*renderGraph, nodeID), name, slotName, "", accessType, kRenderTarget, loadOp,
                       storeOp, kClearColorBit, color);
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::addDepthStencil(const std::string& name, AccessType accessType,
                                                        const std::string& depthSlotName,
                                                        const std::string& stencilSlotName, gfx::LoadOp loadOp,
                                                        gfx::StoreOp storeOp, float depth, uint32_t stencil,
                                                        uint32_t clearFlags) {
  // The clear values travel in a colour, depth in the first component and stencil in the second:
  // depth 1 and stencil 5 become (1, 5, 0, 0). Which of them is to be cleared is left to the
  // caller's clearFlags, whereas colour targets always pass kClearColorBit.
  if (!live("addDepthStencil")) return;
  addSubpassRasterView(subpassTarget(*renderGraph, nodeID), name, depthSlotName, stencilSlotName, accessType,
                       kDepthStencil, loadOp, storeOp, clearFlags,
                       gfx::Color{depth, static_cast<float>(stencil), 0.F, 0.F});
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::addTexture(const std::string& name, const std::string& slotName,
                                                   gfx::Sampler* sampler, uint32_t plane) {
  if (!live("addTexture")) return;
  // A texture is a compute view with fixed READ access, even in a raster subpass. The view is
  // recorded even when the sampler is null or its slot is unknown to the layout graph.
  addSubpassComputeView(subpassTarget(*renderGraph, nodeID), name, slotName, AccessType::READ, plane);
  storeSampler(*renderGraph, nodeID, layoutGraph, slotName, sampler);
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::addStorageBuffer(const std::string& name, AccessType accessType,
                                                         const std::string& slotName) {
  // Storage buffers and images are recorded alike, as compute views on plane 0 with the caller's
  // access type; nothing in the view marks which of the two it is.
  if (!live("addStorageBuffer")) return;
  addSubpassComputeView(subpassTarget(*renderGraph, nodeID), name, slotName, accessType, 0);
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::addStorageImage(const std::string& name, AccessType accessType,
                                                        const std::string& slotName) {
  if (!live("addStorageImage")) return;
  addSubpassComputeView(subpassTarget(*renderGraph, nodeID), name, slotName, accessType, 0);
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::setViewport(const gfx::Viewport& viewport) {
  if (!live("setViewport")) return;
  get<GraphicsSubpass>(nodeID, *renderGraph).viewport = viewport;
}

template <typename I>
RenderQueueBuilder* NativeRenderSubpassBuilderImpl<I>::addQueue(uint32_t hint, const std::string& phaseName) {
  if (!live("addQueue")) return nullptr;
  // The result is dropped on purpose: the call only checks that the vertex is a graphics subpass,
  // before a queue is added under it. Checking later would leave a stray queue vertex behind.
  get<GraphicsSubpass>(nodeID, *renderGraph);
  // The phase is searched below this subpass's layout node. The id found goes both into the queue
  // record and to the new builder, which uses it as its own layout id.
  const uint32_t phaseID = locateIn(layoutGraph, layoutID, phaseName);
  const uint32_t v = addVertex(RenderQueue(hint, phaseID), phaseName, phaseName, *renderGraph, nodeID);
  return new NativeRenderQueueBuilder(pipelineRuntime, renderGraph, v, layoutGraph, phaseID);
}

template <typename I>
bool NativeRenderSubpassBuilderImpl<I>::getShowStatistics() const {
  if (!live("getShowStatistics")) return false;
  // The cast selects the const form of get, as a const method still sees a non-const graph through
  // its pointer. An expired builder answers false, the same as statistics switched off.
  return get<GraphicsSubpass>(nodeID, static_cast<const RenderGraph&>(*renderGraph)).showStatistics;
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::setShowStatistics(bool enable) {
  if (!live("setShowStatistics")) return;
  get<GraphicsSubpass>(nodeID, *renderGraph).showStatistics = enable;
}

template <typename I>
void NativeRenderSubpassBuilderImpl<I>::setCustomShaderStages(const std::string& name,
                                                              gfx::ShaderStageFlagBit flags) {
  // Reaches only views declared so far, so declare the resource first; a compute view appended
  // later under the same name does not take over these bits.
  if (!live("setCustomShaderStages")) return;
  const SubpassTarget t = subpassTarget(*renderGraph, nodeID);
  const auto bits = static_cast<uint32_t>(flags);
  setStages(t.entry.attachmentViews, t.entry.computeViews, name, bits);
  setStages(t.subpass.attachmentViews, t.subpass.computeViews, name, bits);
}

// The member functions are defined in this source file, so other sources can link only against the
// interfaces instantiated here. A third interface needs its own line.
template class NativeRenderSubpassBuilderImpl<RenderSubpassBuilder>;
template class NativeRenderSubpassBuilderImpl<MultisampleRenderSubpassBuilder>;

void NativeMultisampleRenderSubpassBuilder::resolveRenderTarget(const std::string& source, const std::string& target) {
  if (!live("resolveRenderTarget")) return;
  // A colour resolve has one mode, averaging, and leaves the second mode at 0.
  resolveSubpass(subpassTarget(*renderGraph, nodeID), source, target, kResolveColor, kResolveAverage, 0);
}

void NativeMultisampleRenderSubpassBuilder::resolveDepthStencil(const std::string& source, const std::string& target,
                                                                uint32_t depthMode, uint32_t stencilMode) {
  if (!live("resolveDepthStencil")) return;
  // A mode of 0 leaves that aspect out. Depth mode 2 with stencil mode 0 gives flags 2, and both
  // non-zero gives 6. With both 0 the flags are 0, yet the pair is still recorded.
  const uint32_t flags = (depthMode != 0 ? kResolveDepth : 0) | (stencilMode != 0 ? kResolveStencil : 0);
  resolveSubpass(subpassTarget(*renderGraph, nodeID), source, target, flags, depthMode, stencilMode);
}

// ---- subpasses of a raster pass ----

RenderSubpassBuilder* NativeRenderPassBuilder::addRenderSubpass(const std::string& subpassName) {
  if (!live("addRenderSubpass")) return nullptr;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  // An ordinary subpass is a multisample subpass with count 1 and quality 0. The call returns the
  // new vertex and its layout id.
  const auto [v, lid] = addGraphicsSubpassVertex(pass, *renderGraph, nodeID, layoutGraph, layoutID, subpassName, 1, 0);
  auto* builder = new NativeRenderSubpassBuilder(pipelineRuntime, renderGraph, v, layoutGraph, lid);
  // Fetched again because adding the subpass vertex may have moved the pass record, after which
  // the earlier reference must not be used.
  const GraphicsPass& after = get<GraphicsPass>(nodeID, *renderGraph);
  setPassConstants(after.width, after.height, *builder);
  return builder;
}

// Differs from addRenderSubpass in taking the sample count and quality from the caller and in
// returning a builder that can also record resolves.
MultisampleRenderSubpassBuilder* NativeRenderPassBuilder::addMultisampleRenderSubpass(uint32_t count,
                                                                                      uint32_t quality,
                                                                                      const std::string& subpassName) {
  if (!live("addMultisampleRenderSubpass")) return nullptr;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  const auto [v, lid] =
      addGraphicsSubpassVertex(pass, *renderGraph, nodeID, layoutGraph, layoutID, subpassName, count, quality);
  auto* builder = new NativeMultisampleRenderSubpassBuilder(pipelineRuntime, renderGraph, v, layoutGraph, lid);
  // Same reason as in addRenderSubpass: the reference taken before the vertex was added may no
  // longer be valid.
  const GraphicsPass& after = get<GraphicsPass>(nodeID, *renderGraph);
  setPassConstants(after.width, after.height, *builder);
  return builder;
}

ComputeSubpassBuilder* NativeRenderPassBuilder::addComputeSubpass(const std::string& subpassName) {
  if (!live("addComputeSubpass")) return nullptr;
  GraphicsPass& pass = get<GraphicsPass>(nodeID, *renderGraph);
  // Uses the graph's allocator, so the record can be moved into the graph with its containers on
  // the same memory resource.
  ComputeSubpass subpass(renderGraph->get_allocator());
  // The entry has to exist before the vertex is added, because the subpass carries the entry's
  // index and later lookups go through it.
  subpass.subpassID = addSubpassEntry(pass, subpassName);
  // Copied out while the reference is still valid; the builder's constants are set from these
  // copies.
  const uint32_t width = pass.width;
  const uint32_t height = pass.height;
  // Adding the vertex may move the pass record; it is not used after this.
  const uint32_t v = addVertex(std::move(subpass), subpassName, subpassName, *renderGraph, nodeID);
  const uint32_t lid = locateIn(layoutGraph, layoutID, subpassName);
  // The builder is returned as a raw pointer and not kept here. Plain new throws on failure, so
  // the constants can be set without a null test.
  auto* builder = new NativeComputeSubpassBuilder(pipelineRuntime, renderGraph, v, layoutGraph, lid);
  setPassConstants(width, height, *builder);
  return builder;
}

// ---- passes created on the pipeline ----

MultisampleRenderPassBuilder* NativePipeline::addMultisampleRenderPass(uint32_t width, uint32_t height,
                                                                       uint32_t count, uint32_t quality,
                                                                       const std::string& passName) {
  // Adds two vertices, the pass and one implicit subpass with the same sample count and quality.
  // The builder gets both ids and both layout ids, so callers can add targets and queues without
  // creating a subpass themselves.
  const LayoutGraphData* lg = layoutGraphData();
  const auto [v, layoutID] = addGraphicsPassVertex(renderGraph, lg, width, height, count, quality, passName);
  GraphicsPass& pass = get<GraphicsPass>(v, renderGraph);
  const auto [sv, subLayoutID] = addGraphicsSubpassVertex(pass, renderGraph, v, lg, layoutID, "", count, quality);
  auto* builder =
      new (std::nothrow) NativeMultisampleRenderPassBuilder(this, &renderGraph, v, lg, layoutID, sv, subLayoutID);
  // The non-throwing new gives null when memory runs out, and that null is what the caller
  // receives. The two vertices stay in the graph in that case.
  if (builder != nullptr) setPassConstants(width, height, *builder);
  return builder;
}

// The pass name is looked up in the layout graph without a parent, unlike subpass and phase names,
// which are searched below the node of their owner. The result may be null, as allocation here
// does not throw.
ComputePassBuilder* NativePipeline::addComputePass(const std::string& passName) {
  const LayoutGraphData* lg = layoutGraphData();
  const uint32_t v = addVertex(ComputePass(renderGraph.get_allocator()), passName, passName, renderGraph);
  const uint32_t layoutID = locateIn(lg, kNoVertex, passName);
  return new (std::nothrow) NativeComputePassBuilder(this, &renderGraph, v, lg, layoutID);
}

// ---- the multisample pass builder (on its implicit subpass) ----

SubpassTarget NativeMultisampleRenderPassBuilder::target() { return subpassTarget(*renderGraph, nodeID, subpassID); }

// Access is fixed to WRITE here, while the subpass builders let the caller choose it. The view
// lands in the implicit subpass and its entry, and also in the pass-wide map if the name is new
// there.
void NativeMultisampleRenderPassBuilder::addRenderTarget(const std::string& name, gfx::LoadOp loadOp,
                                                         gfx::StoreOp storeOp, const gfx::Color& color) {
  if (!live("addRenderTarget")) return;
  addSubpassRasterView(target(), name, "", "", AccessType::WRITE, kRenderTarget, loadOp, storeOp, kClearColorBit,
                       color);
}

void NativeMultisampleRenderPassBuilder::addDepthStencil(const std::string& name, gfx::LoadOp loadOp,
                                                         gfx::StoreOp storeOp, float depth, uint32_t stencil,
                                                         uint32_t clearFlags) {
  if (!live("addDepthStencil")) return;
  addSubpassRasterView(target(), name, "", "", AccessType::WRITE, kDepthStencil, loadOp, storeOp, clearFlags,
                       gfx::Color{depth, static_cast<float>(stencil), 0.F, 0.F});
}

void NativeMultisampleRenderPassBuilder::addTexture(const std::string& name, const std::string& slotName,
                                                    gfx::Sampler* sampler, uint32_t plane) {
  if (!live("addTexture")) return;
  addSubpassComputeView(target(), name, slotName, AccessType::READ, plane);
  // Stored on the subpass vertex, not on nodeID, which is the pass, so the sampler sits with the
  // vertex that holds the view.
  storeSampler(*renderGraph, subpassID, layoutGraph, slotName, sampler);
}

void NativeMultisampleRenderPassBuilder::addStorageBuffer(const std::string& name, AccessType accessType,
                                                          const std::string& slotName) {
  if (!live("addStorageBuffer")) return;
  addSubpassComputeView(target(), name, slotName, accessType, 0);
}

void NativeMultisampleRenderPassBuilder::addStorageImage(const std::string& name, AccessType accessType,
                                                         const std::string& slotName) {
  if (!live("addStorageImage")) return;
  addSubpassComputeView(target(), name, slotName, accessType, 0);
}

// The queue becomes a child of the implicit subpass, and its phase is searched under that
// subpass's layout id. Using nodeID or layoutID here would attach it one level too high.
RenderQueueBuilder* NativeMultisampleRenderPassBuilder::addQueue(uint32_t hint, const std::string& phaseName) {
  if (!live("addQueue")) return nullptr;
  get<GraphicsSubpass>(subpassID, *renderGraph);
  const uint32_t phaseID = locateIn(layoutGraph, subpassLayoutID, phaseName);
  const uint32_t v = addVertex(RenderQueue(hint, phaseID), phaseName, phaseName, *renderGraph, subpassID);
  return new NativeRenderQueueBuilder(pipelineRuntime, renderGraph, v, layoutGraph, phaseID);
}

void NativeMultisampleRenderPassBuilder::setViewport(const gfx::Viewport& viewport) {
  if (!live("setViewport")) return;
  get<GraphicsSubpass>(subpassID, *renderGraph).viewport = viewport;
}

bool NativeMultisampleRenderPassBuilder::getShowStatistics() const {
  if (!live("getShowStatistics")) return false;
  return get<GraphicsSubpass>(subpassID, static_cast<const RenderGraph&>(*renderGraph)).showStatistics;
}

void NativeMultisampleRenderPassBuilder::setShowStatistics(bool enable) {
  if (!live("setShowStatistics")) return;
  get<GraphicsSubpass>(subpassID, *renderGraph).showStatistics = enable;
}

void NativeMultisampleRenderPassBuilder::resolveRenderTarget(const std::string& source, const std::string& target) {
  if (!live("resolveRenderTarget")) return;
  // The parameter named target hides the method of the same name, hence the explicit this.
  resolveSubpass(this->target(), source, target, kResolveColor, kResolveAverage, 0);
}

void NativeMultisampleRenderPassBuilder::resolveDepthStencil(const std::string& source, const std::string& target,
                                                             uint32_t depthMode, uint32_t stencilMode) {
  if (!live("resolveDepthStencil")) return;
  // Same rule as for a multisample subpass: a non-zero mode switches its aspect on, and the flags
  // are the bits of those aspects.
  const uint32_t flags = (depthMode != 0 ? kResolveDepth : 0) | (stencilMode != 0 ? kResolveStencil : 0);
  resolveSubpass(this->target(), source, target, flags, depthMode, stencilMode);
}

// ---- compute builders ----

void NativeComputeQueueBuilder::addDispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY,
                                            uint32_t threadGroupCountZ, Material* material, uint32_t passID) {
  // Every call adds one vertex below the queue, so equal dispatches are not merged. The intrusive
  // pointer gives the record its own reference to the material.
  if (!live("addDispatch")) return;
  addVertex(Dispatch(IntrusivePtr<Material>(material), passID, threadGroupCountX, threadGroupCountY,
                     threadGroupCountZ),
            "Dispatch", "", *renderGraph, nodeID);
}

namespace {

// The counterpart of SubpassTarget for compute subpasses. Its members are references into the
// graph, with the same limit: they may dangle once a vertex is added.
struct ComputeSubpassTarget {
  GraphicsPass& pass;
  SubpassViews& entry;
  ComputeSubpass& subpass;
};

// Checks the kind of the vertex, then that it has a parent, then that the parent is a graphics
// pass. The entry comes from at(), so an index outside the pass's list throws.
ComputeSubpassTarget computeSubpassTarget(RenderGraph& g, uint32_t v) {
  ComputeSubpass& subpass = get<ComputeSubpass>(v, g);
  const uint32_t parent = firstParent(g, v);
  if (parent == kNoVertex) throw boost::variant2::bad_variant_access();
  GraphicsPass& pass = get<GraphicsPass>(parent, g);
  return {pass, pass.subpassGraph.subpasses.at(subpass.subpassID), subpass};
}

}  // namespace

void NativeComputeSubpassBuilder::addRenderTarget(const std::string& name, const std::string& slotName) {
  if (!live("addRenderTarget")) return;
  const ComputeSubpassTarget t = computeSubpassTarget(*renderGraph, nodeID);
  // The compute subpass only reads the attachment: its content is loaded and stored, and no clear
  // flag is set. It still takes a slot id and enters the pass-wide map like any raster view.
  addRasterViewTo(t.pass, t.entry, t.subpass, name, slotName, "", static_cast<uint32_t>(AccessType::READ),
                  kRenderTarget, gfx::LoadOp::LOAD, gfx::StoreOp::STORE, 0, gfx::Color{});
}

void NativeComputeSubpassBuilder::addTexture(const std::string& name, const std::string& slotName,
                                             gfx::Sampler* sampler, uint32_t plane) {
  if (!live("addTexture")) return;
  const ComputeSubpassTarget t = computeSubpassTarget(*renderGraph, nodeID);
  const auto read = static_cast<uint32_t>(AccessType::READ);
  // Entry and subpass are written one after the other, because addSubpassComputeView accepts only
  // graphics subpasses. Leaving one out would make the two lists differ.
  appendComputeView(t.entry.computeViews, name, slotName, read, plane);
  appendComputeView(t.subpass.computeViews, name, slotName, read, plane);
  storeSampler(*renderGraph, nodeID, layoutGraph, slotName, sampler);
}

void NativeComputeSubpassBuilder::addStorageBuffer(const std::string& name, AccessType accessType,
                                                   const std::string& slotName) {
  if (!live("addStorageBuffer")) return;
  const ComputeSubpassTarget t = computeSubpassTarget(*renderGraph, nodeID);
  appendComputeView(t.entry.computeViews, name, slotName, static_cast<uint32_t>(accessType), 0);
  appendComputeView(t.subpass.computeViews, name, slotName, static_cast<uint32_t>(accessType), 0);
}

void NativeComputeSubpassBuilder::addStorageImage(const std::string& name, AccessType accessType,
                                                  const std::string& slotName) {
  if (!live("addStorageImage")) return;
  const ComputeSubpassTarget t = computeSubpassTarget(*renderGraph, nodeID);
  appendComputeView(t.entry.computeViews, name, slotName, static_cast<uint32_t>(accessType), 0);
  appendComputeView(t.subpass.computeViews, name, slotName, static_cast<uint32_t>(accessType), 0);
}

ComputeQueueBuilder* NativeComputeSubpassBuilder::addQueue(const std::string& phaseName) {
  if (!live("addQueue")) return nullptr;
  // Only a check of the vertex kind, made before the graph is changed.
  get<ComputeSubpass>(nodeID, *renderGraph);
  const uint32_t phaseID = locateIn(layoutGraph, layoutID, phaseName);
  const uint32_t v =
      addVertex(RenderQueue(kComputeSubpassQueueHint, phaseID), phaseName, phaseName, *renderGraph, nodeID);
  return new NativeComputeQueueBuilder(pipelineRuntime, renderGraph, v, layoutGraph, phaseID);
}

void NativeComputeSubpassBuilder::setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) {
  if (!live("setCustomShaderStages")) return;
  const ComputeSubpassTarget t = computeSubpassTarget(*renderGraph, nodeID);
  const auto bits = static_cast<uint32_t>(flags);
  // A compute subpass can hold raster views too, through addRenderTarget, so both kinds of map are
  // passed for each copy.
  setStages(t.entry.attachmentViews, t.entry.computeViews, name, bits);
  setStages(t.subpass.attachmentViews, t.subpass.computeViews, name, bits);
}

void NativeComputePassBuilder::addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                                          uint32_t plane) {
  if (!live("addTexture")) return;
  // A stand-alone compute pass has no pass entry to mirror, so the view is recorded once, in the
  // pass record itself.
  appendComputeView(get<ComputePass>(nodeID, *renderGraph).computeViews, name, slotName,
                    static_cast<uint32_t>(AccessType::READ), plane);
  storeSampler(*renderGraph, nodeID, layoutGraph, slotName, sampler);
}

void NativeComputePassBuilder::addStorageBuffer(const std::string& name, AccessType accessType,
                                                const std::string& slotName) {
  if (!live("addStorageBuffer")) return;
  appendComputeView(get<ComputePass>(nodeID, *renderGraph).computeViews, name, slotName,
                    static_cast<uint32_t>(accessType), 0);
}

void NativeComputePassBuilder::addStorageImage(const std::string& name, AccessType accessType,
                                               const std::string& slotName) {
  if (!live("addStorageImage")) return;
  appendComputeView(get<ComputePass>(nodeID, *renderGraph).computeViews, name, slotName,
                    static_cast<uint32_t>(accessType), 0);
}

void NativeComputePassBuilder::addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags) {
  if (!live("addMaterialTexture")) return;
  ComputePass& pass = get<ComputePass>(nodeID, *renderGraph);
  // The first declaration wins: adding the same texture again with other stage flags changes
  // nothing.
  if (pass.materialTextures.find(std::string_view(resourceName)) != pass.materialTextures.end()) return;
  pass.materialTextures.emplace(pmr(resourceName, pass.get_allocator()), static_cast<uint32_t>(flags));
}

ComputeQueueBuilder* NativeComputePassBuilder::addQueue(const std::string& phaseName) {
  if (!live("addQueue")) return nullptr;
  // The phase is searched directly below the pass's own layout node, as there is no subpass level
  // in between.
  const uint32_t phaseID = locateIn(layoutGraph, layoutID, phaseName);
  const uint32_t v = addVertex(RenderQueue(0, phaseID), phaseName, phaseName, *renderGraph, nodeID);
  return new NativeComputeQueueBuilder(pipelineRuntime, renderGraph, v, layoutGraph, phaseID);
}

void NativeComputePassBuilder::setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) {
  if (!live("setCustomShaderStages")) return;
  ComputePass& pass = get<ComputePass>(nodeID, *renderGraph);
  // Only compute views are searched, and an unknown name is ignored. Otherwise each view under the
  // name gets the new bits in place of its old ones.
  auto views = pass.computeViews.find(std::string_view(name));
  if (views == pass.computeViews.end()) return;
  for (auto& view : views->second) view.shaderStageFlags = static_cast<uint32_t>(flags);
}

}  // namespace render
}  // namespace qn
