// The per-kind collectors: raster passes with their attachments, raster and compute subpasses, compute views,
// copies and uploads; and the step that completes a raster pass's render-pass description when the visit
// leaves it.
#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "renderer/pipeline/custom/FrameGraphDetail.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"

namespace qn {
namespace render {

using detail::firstParent;
using detail::recordAccess;
using detail::resourceAt;

namespace {


// One raster view or resolve target, flattened for sorting and merging. The string views borrow
// their characters, so a slot must not outlive the view map or the resolve pair it was built from.
struct AttachmentSlot {
  uint32_t sampleCount{1};
  // Compared as a plain number, so the order of reads, read-writes and writes rests on the numeric
  // values of AccessType.
  uint32_t accessType{0};
  uint32_t typeWeight{0};
  uint32_t slotID{0};
  std::string_view slotName;
  std::string_view resourceName;
  gfx::Format format{gfx::Format::UNKNOWN};
  // prevAccess holds the flags recordAccess reported from before this pass, nextAccess the flags
  // this pass itself uses. fillRenderPassInfo keeps the first prevAccess and the last nextAccess
  // of an attachment.
  uint32_t prevAccess{0};
  uint32_t nextAccess{0};
  gfx::LoadOp loadOp{gfx::LoadOp::LOAD};
  gfx::StoreOp storeOp{gfx::StoreOp::STORE};
  uint32_t attachmentType{0};
};

// A raster pass without subpasses (or with one) orders its attachments by slot id; several subpasses share
// one order: more samples first, then reads, read-writes, writes, then colour before shading rate before
// depth-stencil, then by name.
class SlotMap {
 public:
  SlotMap(bool bySlotID, const PmrAllocator& alloc) : _bySlotID(bySlotID), _slots(alloc) {}

  // Keeps the vector sorted by binary search, and on equal keys the first slot wins. By slot id,
  // inserting 2, 0, 1 yields 0, 1, 2, and a second slot with id 1 would be dropped.
  void insert(const AttachmentSlot& slot) {
    const auto pos = std::lower_bound(_slots.begin(), _slots.end(), slot,
                                      [this](const AttachmentSlot& a, const AttachmentSlot& b) { return less(a, b); });
    if (pos != _slots.end() && !less(slot, *pos)) return;  // an equal key is there already
    _slots.insert(pos, slot);
  }
  const PmrVector<AttachmentSlot>& slots() const { return _slots; }
  uint32_t size() const { return static_cast<uint32_t>(_slots.size()); }
  bool empty() const { return _slots.empty(); }

 private:
  // Has to stay a strict ordering, since insert relies on it both for the search and for telling
  // equal keys. The sample comparison is reversed on purpose: a 4-sample write sorts before a
  // 1-sample read. With equal samples, one resource under two access types makes two different
  // keys.
  bool less(const AttachmentSlot& a, const AttachmentSlot& b) const {
    if (_bySlotID) return a.slotID < b.slotID;
    if (a.sampleCount != b.sampleCount) return a.sampleCount > b.sampleCount;
    return std::tie(a.accessType, a.typeWeight, a.resourceName) < std::tie(b.accessType, b.typeWeight, b.resourceName);
  }

  bool _bySlotID;
  PmrVector<AttachmentSlot> _slots;
};

// The middle sort key of the shared order, which puts depth-stencil slots behind the others of
// equal sample count and access type.
uint32_t typeWeightOf(uint32_t attachmentType) {
  switch (attachmentType) {
    case static_cast<uint32_t>(AttachmentType::RENDER_TARGET):
      return 0;
    case static_cast<uint32_t>(AttachmentType::DEPTH_STENCIL):
      return 2;
    default:
      return 1;  // shading rate
  }
}

const PmrString& rootName(const ResourceGraph& rg, uint32_t v) { return rg.names[detail::rootOf(rg, v)]; }

// What collectRasterViews found among a pass's raster views, as bits of its result.
constexpr uint16_t kRasterViewDependent = 0x1U;      // some view depends on an earlier pass
constexpr uint16_t kRasterViewDepthStencil = 0x100U;  // some view is a depth-stencil view

// Records every view as an access of the pass, turns it into a slot and returns the kRasterView
// bits joined over all views. passVertex must already have been added, because its render vertex
// is looked up here. The slots come out sorted, whatever the order of the view map.
uint16_t collectRasterViews(const Graphs& graphs, uint32_t passVertex, AccessMap& accesses,
                            const AttachmentViewMap& views, SlotMap& slots) {
  auto& ag = *graphs.accessGraph;
  auto& rg = *graphs.resourceGraph;
  const uint32_t renderVertex = ag.renderVertex[passVertex];
  uint16_t result = 0;
  PmrVector<PlaneView> planes(ag.get_allocator());
  for (const auto& [key, view] : views) {
    const std::string_view name = toView(key);
    const uint32_t v = resourceAt(rg, name);
    // The stages are the union of what the layout declares for the slot name and what the view
    // asks for itself, so either source alone is enough to make a stage count.
    const uint32_t visibility =
        getDescriptorVisibility(*graphs.renderGraph, *graphs.layoutGraph, renderVertex, toView(view.slotName)) |
        view.shaderStageFlags;
    const ViewFlags flags = getViewAccessFlags(name, view.accessType, visibility, rg, true);
    const ViewAccess access{name, view.accessType, flags.stages, flags.accessFlags, getTextureRange(rg, v)};
    const AccessResult dep = recordAccess(graphs, passVertex, accesses, access);
    if (dep.dependency != 0) result |= kRasterViewDependent;
    // Decided by the view's attachment type and not by the resource's format, whereas
    // processRasterSubpass goes by the format when it fills its entry.
    if (view.attachmentType == static_cast<uint32_t>(AttachmentType::DEPTH_STENCIL)) result |= kRasterViewDepthStencil;

    const auto& desc = rg.descriptions[v];
    AttachmentSlot slot;
    slot.sampleCount = static_cast<uint32_t>(desc.sampleCount);
    slot.accessType = view.accessType;
    slot.typeWeight = typeWeightOf(view.attachmentType);
    slot.slotID = view.slotID;
    slot.slotName = view.secondSlotName.empty() ? toView(view.slotName) : toView(view.secondSlotName);
    slot.resourceName = name;
    slot.format = desc.format;
    // Known only from recordAccess, which is why the access is recorded before the slot is built.
    slot.prevAccess = dep.previousAccess;
    slot.nextAccess = flags.accessFlags;
    slot.loadOp = view.loadOp;
    slot.storeOp = view.storeOp;
    slot.attachmentType = view.attachmentType;
    slots.insert(slot);

    // The vector is shared by all views to reuse its storage, so it has to be emptied before each
    // one or the planes of the previous view would be entered again.
    planes.clear();
    getPlaneViews(name, view, planes);
    for (const auto& plane : planes) {
      const uint32_t pv = resourceAt(rg, toView(plane.name));
      ag.resourceIDs.emplace(PmrString(plane.name, ag.get_allocator()), pv);
    }
  }
  return result;
}

// Merges one set of slots into the description of the whole raster pass. The first use of an
// attachment fixes its format, load op and previous access; later uses move only the store op and
// the next access. Calls must therefore follow subpass order: an attachment first used with load
// op DISCARD and then with LOAD stays DISCARD, while its store op is that of the last use.
void fillRenderPassInfo(const SlotMap& slots, RenderPassAccessInfo& info, const ResourceGraph& rg) {
  auto& rp = info.renderPassInfo;
  // Returns the attachment together with its access pair so that the two cannot get out of step. A
  // 4-sample depth-stencil goes to the main attachment, a 1-sample one to the resolve attachment
  // until finishRasterPass settles it.
  auto depthTarget = [&](uint32_t sampleCount) -> std::pair<gfx::DepthStencilAttachment*, AttachmentAccess*> {
    if (sampleCount == 1) return {&rp.depthStencilResolveAttachment, &info.depthStencilResolveAccess};
    return {&rp.depthStencilAttachment, &info.depthStencilAccess};
  };
  for (const auto& slot : slots.slots()) {
    // Looked up by the view's own name, not by its root's, so two views of one resource under
    // different names get separate entries.
    const auto found = info.viewIndex.find(slot.resourceName);
    if (slot.attachmentType == static_cast<uint32_t>(AttachmentType::DEPTH_STENCIL)) {
      auto [target, pair] = depthTarget(slot.sampleCount);
      // An UNKNOWN format marks an attachment that no slot has filled yet; once it is set, the
      // load ops and the previous access of the first use are left alone.
      if (target->format == gfx::Format::UNKNOWN) {
        target->format = slot.format;
        target->sampleCount = static_cast<gfx::SampleCount>(slot.sampleCount);
        target->depthLoadOp = slot.loadOp;
        target->stencilLoadOp = slot.loadOp;
        pair->prevAccess = slot.prevAccess;
      }
      target->depthStoreOp = slot.storeOp;
      target->stencilStoreOp = slot.storeOp;
      pair->nextAccess = slot.nextAccess;
      if (found == info.viewIndex.end()) {
        const uint32_t v = resourceAt(rg, slot.resourceName);
        // A depth-stencil gets kNoVertex instead of an index, since its place comes after colours
        // that later subpasses may still add. finishRasterPass recognises it by that value. The
        // last field marks a single-sampled attachment in a pass that has resolve pairs.
        info.viewIndex.emplace(PmrString(slot.resourceName.data(), slot.resourceName.size(), info.get_allocator()),
                               ViewIndexEntry{PmrString(rootName(rg, v), info.get_allocator()), kNoVertex,
                                              info.resolveCount != 0 && slot.sampleCount == 1});
      }
      continue;
    }
    if (found == info.viewIndex.end()) {
      gfx::ColorAttachment color;
      color.format = slot.format;
      color.sampleCount = static_cast<gfx::SampleCount>(slot.sampleCount);
      color.loadOp = slot.loadOp;
      color.storeOp = slot.storeOp;
      rp.colorAttachments.push_back(color);
      info.colorAccesses.push_back({slot.prevAccess, slot.nextAccess});
      const uint32_t v = resourceAt(rg, slot.resourceName);
      // The new index is the size of orderedViews before the name is appended below, so the order
      // of these two steps matters. colorAttachments, colorAccesses and orderedViews each grow by
      // one in this branch, which lets one index serve all three.
      info.viewIndex.emplace(PmrString(slot.resourceName.data(), slot.resourceName.size(), info.get_allocator()),
                             ViewIndexEntry{PmrString(rootName(rg, v), info.get_allocator()),
                                            static_cast<uint32_t>(info.orderedViews.size()),
                                            info.resolveCount != 0 && slot.sampleCount == 1});
      info.orderedViews.emplace_back(slot.resourceName.data(), slot.resourceName.size());
      continue;
    }
    // kNoVertex here means that the name was entered earlier as a depth-stencil and is now used
    // through a view of another attachment type. There is no colour attachment to update then, so
    // the depth-stencil gets the new store op and next access.
    const uint32_t index = found->second.attachmentIndex;
    if (index == kNoVertex) {
      auto [target, pair] = depthTarget(slot.sampleCount);
      target->depthStoreOp = slot.storeOp;
      target->stencilStoreOp = slot.storeOp;
      pair->nextAccess = slot.nextAccess;
    } else {
      rp.colorAttachments[index].storeOp = slot.storeOp;
      info.colorAccesses[index].nextAccess = slot.nextAccess;
    }
  }
}

// Subpasses gather their attachments in the entry of the raster pass above them, so that pass must
// have its access vertex before they are visited. Callers add their own vertex first and take this
// reference afterwards, so that growing the graph cannot leave it dangling.
RenderPassAccessInfo& parentInfo(const Graphs& graphs, uint32_t renderVertex, uint32_t& parentOut) {
  parentOut = firstParent(*graphs.renderGraph, renderVertex);
  if (parentOut == kNoVertex) throw std::out_of_range("unordered_map::at: key not found");
  return graphs.accessGraph->passAccessInfo[detail::accessVertexAt(*graphs.accessGraph, parentOut)];
}

}  // namespace

// Without subpasses the pass records its own views and fills its description at once. With
// subpasses it leaves only two counts, which processRasterSubpass reads, so it has to run before
// any of them.
void processRasterPass(const Graphs& graphs, uint32_t renderVertex, const GraphicsPass& pass) {
  auto& ag = *graphs.accessGraph;
  auto& rg = *graphs.resourceGraph;
  const uint32_t a = detail::addPassVertex(graphs, renderVertex);
  auto& info = ag.passAccessInfo[a];
  const auto& subpasses = pass.subpassGraph.subpasses;
  if (subpasses.empty()) {
    SlotMap slots(true, ag.get_allocator());
    collectRasterViews(graphs, a, ag.accessedResources[a], pass.attachmentViews, slots);
    processComputeViews(graphs, a, ag.accessedResources[a], pass.computeViews);
    fillRenderPassInfo(slots, info, rg);
    return;
  }
  // The subpasses record the accesses; the pass only counts what their attachment indices will need.
  uint32_t resolveCount = 0;
  // Counted by root, so planes or subviews of one resource count once, as does a resource used by
  // several subpasses. If subpass 0 writes A and subpass 1 reads A and writes B, the count is 2.
  // Resolve targets are counted separately.
  PmrVector<uint32_t> roots(ag.get_allocator());
  for (const auto& subpass : subpasses) {
    resolveCount += static_cast<uint32_t>(subpass.resolvePairs.size());
    for (const auto& entry : subpass.attachmentViews) {
      const uint32_t root = detail::rootOf(rg, resourceAt(rg, toView(entry.first)));
      if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
  }
  // Needed before the first subpass is merged, because fillRenderPassInfo marks resolve views only
  // when this count is not zero.
  info.resolveCount = resolveCount;
  info.uniqueRasterViewCount = static_cast<uint32_t>(roots.size());
}

namespace {

// Looks up the access just before this pass in the resource's timeline and adds a dependency from
// it to the subpass. Nothing is added when there is no earlier access, when its flags are zero, or
// when two reads need no synchronisation between them.
void addSubpassDependency(const Graphs& graphs, uint32_t passVertex, uint32_t parent, std::string_view name,
                          uint32_t subpassID, uint32_t nextAccess, gfx::RenderPassInfo& rp) {
  const auto& ag = *graphs.accessGraph;
  const auto& rg = *graphs.resourceGraph;
  const auto timeline = ag.resourceTimelines.find(name);
  if (timeline == ag.resourceTimelines.end()) return;
  const auto own = timeline->second.find(passVertex);
  // Being first in the timeline means that nothing came before, and std::prev must not be called
  // on begin.
  if (own == timeline->second.end() || own == timeline->second.begin()) return;
  const auto before = std::prev(own);
  const uint32_t prev = before->second.accessFlags;
  const uint32_t cur = ag.accessedResources[passVertex].at(PmrString(name.data(), name.size())).accessFlags;
  if (prev == 0) return;
  const bool isBuffer = rg.descriptions[resourceAt(rg, name)].dimension == ResourceDimension::BUFFER;
  // Two reads of a buffer never need a dependency. For a texture the flags must also be equal, as
  // reading it in another way can call for a layout change.
  if (isBuffer && isReadOnlyAccess(prev) && isReadOnlyAccess(cur)) return;
  if (!isBuffer && isReadOnlyAccess(prev) && cur == prev) return;
  // Stays kNoVertex when the earlier access lies outside this raster pass. If subpass 0 of the
  // same parent wrote the resource and subpass 1 now reads it, the dependency runs from 0 to 1.
  uint32_t src = kNoVertex;
  const uint32_t earlier = ag.renderVertex[before->first];
  const auto& renderGraph = *graphs.renderGraph;
  // The bounds test has to come first, because holds and firstParent use the vertex to look into
  // the render graph.
  if (earlier < renderGraph.numVertices() && holds<GraphicsSubpass>(earlier, renderGraph) &&
      firstParent(renderGraph, earlier) == parent) {
    src = get<GraphicsSubpass>(earlier, renderGraph).subpassID;
  }
  rp.dependencies.push_back({src, subpassID, nullptr, static_cast<gfx::AccessFlags>(prev),
                             static_cast<gfx::AccessFlags>(nextAccess)});
}

}  // namespace

// Records the subpass's accesses, merges its attachments into the parent's description and then
// writes its own entry in terms of the parent's attachment indices. The merge gives out those
// indices, so it must be complete before the entry is filled.
void processRasterSubpass(const Graphs& graphs, uint32_t renderVertex, const GraphicsSubpass& subpass) {
  auto& ag = *graphs.accessGraph;
  auto& rg = *graphs.resourceGraph;
  const uint32_t a = detail::addPassVertex(graphs, renderVertex);
  uint32_t parent = kNoVertex;
  auto& info = parentInfo(graphs, renderVertex, parent);
  const auto& parentPass = get<GraphicsPass>(parent, *graphs.renderGraph);
  // A lone subpass keeps the slot id order, just like a pass without subpasses; with more than
  // one, all use the shared order.
  const bool single = parentPass.subpassGraph.subpasses.size() == 1;

  SlotMap slots(single, ag.get_allocator());
  const uint16_t r = collectRasterViews(graphs, a, ag.accessedResources[a], subpass.attachmentViews, slots);
  const bool c = processComputeViews(graphs, a, ag.accessedResources[a], subpass.computeViews);
  bool resolveDependent = false;
  for (const auto& pair : subpass.resolvePairs) {
    const std::string_view target = toView(pair.target);
    const uint32_t v = resourceAt(rg, target);
    const auto& desc = rg.descriptions[v];
    const bool depthStencil = desc.format == gfx::Format::DEPTH_STENCIL;
    const uint32_t flags = static_cast<uint32_t>(depthStencil ? gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE
                                                             : gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE);
    const ViewAccess access{target, static_cast<uint32_t>(AccessType::WRITE),
                            static_cast<uint32_t>(gfx::ShaderStageFlagBit::FRAGMENT), flags, getTextureRange(rg, v)};
    const AccessResult dep = recordAccess(graphs, a, ag.accessedResources[a], access);
    resolveDependent = dep.dependency != 0;
    AttachmentSlot slot;
    slot.sampleCount = static_cast<uint32_t>(desc.sampleCount);
    slot.accessType = static_cast<uint32_t>(AccessType::WRITE);
    slot.typeWeight = depthStencil ? 2 : 0;
    // A resolve target has no slot id of its own, so it takes the number of slots so far. With
    // views at ids 0 and 1 the first target gets 2 and sorts behind them. This matters only when
    // ordering by slot id.
    slot.slotID = slots.size();
    slot.resourceName = target;
    slot.format = desc.format;
    slot.prevAccess = dep.previousAccess;
    slot.nextAccess = flags;
    // The resolve overwrites the target, so its old contents need not be loaded.
    slot.loadOp = gfx::LoadOp::DISCARD;
    slot.storeOp = gfx::StoreOp::STORE;
    slot.attachmentType = static_cast<uint32_t>(depthStencil ? AttachmentType::DEPTH_STENCIL : AttachmentType::RENDER_TARGET);
    slots.insert(slot);
  }
  // Comes after the resolve targets were added, so that they get entries in viewIndex too; the
  // loop below throws for a name without one.
  fillRenderPassInfo(slots, info, rg);

  auto& rp = info.renderPassInfo;
  // Added before the early return, so a subpass without attachments still takes its place in the
  // list and later ones keep their positions.
  rp.subpasses.emplace_back();
  const auto entryIndex = rp.subpasses.size() - 1;
  if (slots.empty()) return;

  const bool dependent = (r & kRasterViewDependent) != 0 || c || resolveDependent;
  const bool hasDS = (r & kRasterViewDepthStencil) != 0;
  // With a colour A, a depth-stencil D and one colour resolve target, this is 2 + 1 - 1 = 2, the
  // place right behind colour attachments 0 and 1. The subtraction takes out D itself, which is
  // among the unique views.
  const uint32_t depthIndex = info.uniqueRasterViewCount + info.resolveCount - (hasDS ? 1U : 0U);
  for (const auto& slot : slots.slots()) {
    auto& entry = rp.subpasses[entryIndex];
    const uint32_t v = resourceAt(rg, slot.resourceName);
    const auto indexIt = info.viewIndex.find(slot.resourceName);
    if (indexIt == info.viewIndex.end()) throw std::out_of_range("map::at:  key not found");
    const ViewIndexEntry& index = indexIt->second;
    // Depth-only resources take the depth-stencil branches as well.
    const bool depthStencil = detail::isDepthFormat(rg.descriptions[v].format);
    const ResolvePair* resolve = nullptr;
    // The flag says only that the view is single-sampled in a pass that resolves somewhere. The
    // search tells whether this very subpass resolves into it; if not, resolve stays null and the
    // view is handled as an ordinary attachment.
    if (index.isResolveView) {
      for (const auto& pair : subpass.resolvePairs) {
        if (toView(pair.target) == slot.resourceName) {
          resolve = &pair;
          break;
        }
      }
    }
    if (resolve != nullptr) {
      if (depthStencil) {
        entry.depthStencilResolve = depthIndex + 1;
        // A mode of zero leaves the entry's default in place. The first mode is for depth, the
        // second for stencil.
        if (resolve->mode != 0) entry.depthResolveMode = static_cast<gfx::ResolveMode>(resolve->mode);
        if (resolve->mode1 != 0) entry.stencilResolveMode = static_cast<gfx::ResolveMode>(resolve->mode1);
      } else {
        // Indexed by the pass's attachment indices, so it spans all the pass's colour attachments.
        if (entry.resolves.size() < rp.colorAttachments.size()) entry.resolves.resize(rp.colorAttachments.size(), kNoVertex);
        const auto source = info.viewIndex.find(toView(resolve->source));
        if (source == info.viewIndex.end()) throw std::out_of_range("map::at:  key not found");
        const uint32_t sourceIndex = source->second.attachmentIndex;
        // Position is the source, value is the target. With three colour attachments, resolving 0
        // into 2 sets element 0 to 2 and leaves the other two at kNoVertex. The bound also passes
        // over a source without a colour index, which holds kNoVertex.
        if (sourceIndex < entry.resolves.size()) entry.resolves[sourceIndex] = index.attachmentIndex;
      }
    } else if (depthStencil) {
      // The two tests overlap on purpose: a read is only an input, a write only the depth-stencil,
      // and a read-write passes both.
      if (slot.accessType != static_cast<uint32_t>(AccessType::READ)) entry.depthStencil = depthIndex;
      if (slot.accessType != static_cast<uint32_t>(AccessType::WRITE)) entry.inputs.push_back(depthIndex);
    } else {
      const uint32_t attachment = index.attachmentIndex;
      if (slot.accessType == static_cast<uint32_t>(AccessType::READ)) {
        entry.inputs.push_back(attachment);
      } else if (slot.accessType == static_cast<uint32_t>(AccessType::WRITE)) {
        entry.colors.push_back(attachment);
      } else {
        entry.inputs.push_back(attachment);
        entry.colors.push_back(attachment);
        // A subpass that reads an attachment it also writes needs a dependency on itself, so
        // source and destination are the same subpass with the same access flags.
        rp.dependencies.push_back({subpass.subpassID, subpass.subpassID, nullptr,
                                   static_cast<gfx::AccessFlags>(slot.nextAccess),
                                   static_cast<gfx::AccessFlags>(slot.nextAccess)});
      }
    }
    if (dependent) addSubpassDependency(graphs, a, parent, slot.resourceName, subpass.subpassID, slot.nextAccess, rp);
  }
}

// Merges its raster views into the parent like a raster subpass, but sorts them in the shared
// order even when it is the only subpass.
void processComputeSubpass(const Graphs& graphs, uint32_t renderVertex, const ComputeSubpass& subpass) {
  auto& ag = *graphs.accessGraph;
  const uint32_t a = detail::addPassVertex(graphs, renderVertex);
  uint32_t parent = kNoVertex;
  auto& info = parentInfo(graphs, renderVertex, parent);
  SlotMap slots(false, ag.get_allocator());
  collectRasterViews(graphs, a, ag.accessedResources[a], subpass.attachmentViews, slots);
  processComputeViews(graphs, a, ag.accessedResources[a], subpass.computeViews);
  fillRenderPassInfo(slots, info, *graphs.resourceGraph);
}

// Records one access for each view in a resource's list, after a first run over that list has
// joined the shader stages. Raster, subpass and compute subpass collectors call it after their
// raster views, with the same access map.
bool processComputeViews(const Graphs& graphs, uint32_t passVertex, AccessMap& accesses, const ComputeViewMap& views) {
  if (views.empty()) return false;
  auto& ag = *graphs.accessGraph;
  auto& rg = *graphs.resourceGraph;
  const uint32_t renderVertex = ag.renderVertex[passVertex];
  bool dependent = false;
  for (const auto& [key, list] : views) {
    const std::string_view name = toView(key);
    const uint32_t v = resourceAt(rg, name);
    const gfx::ResourceRange range = getTextureRange(rg, v);
    const auto& desc = rg.descriptions[v];
    uint32_t stages = 0;
    // Stages are joined over the whole list before anything is recorded, so every access to the
    // resource carries all of them. With one view seen by the vertex stage and another by the
    // fragment stage, both are recorded with the two stages.
    for (const auto& view : list) {
      stages |= view.shaderStageFlags |
                getDescriptorVisibility(*graphs.renderGraph, *graphs.layoutGraph, renderVertex, toView(view.name));
    }
    dependent = false;
    for (const auto& view : list) {
      uint32_t flags = 0;
      if (desc.dimension != ResourceDimension::BUFFER) {
        flags = getViewAccessFlags(name, view.accessType, stages, rg, false).accessFlags;
      } else {
        // The defaults describe a plain write, which is storage whatever the buffer's flags. Other
        // accesses count as uniform if the buffer is flagged so: reading a UNIFORM buffer gives
        // UNIFORM with READ_ONLY, reading any other gives STORAGE with READ_ONLY.
        gfx::BufferUsageBit usage = gfx::BufferUsageBit::STORAGE;
        gfx::MemoryAccessBit memoryAccess = gfx::MemoryAccessBit::WRITE_ONLY;
        if (view.accessType != static_cast<uint32_t>(AccessType::WRITE)) {
          usage = hasFlag(desc.flags, ResourceFlags::UNIFORM) ? gfx::BufferUsageBit::UNIFORM : gfx::BufferUsageBit::STORAGE;
          memoryAccess = view.accessType == static_cast<uint32_t>(AccessType::READ) ? gfx::MemoryAccessBit::READ_ONLY
                                                                                    : gfx::MemoryAccessBit::READ_WRITE;
        }
        // The four-argument mapping (usage, memory usage, access, stages) is the buffer one.
        flags = static_cast<uint32_t>(gfx::getAccessFlags(static_cast<gfx::TextureUsageBit>(usage),
                                                          gfx::MemoryUsageBit::DEVICE, memoryAccess,
                                                          static_cast<gfx::ShaderStageFlagBit>(stages)));
      }
      gfx::ResourceRange viewRange = range;
      viewRange.firstSlice = view.plane;
      viewRange.numSlices = 1;
      const AccessResult dep = recordAccess(graphs, passVertex, accesses, {name, view.accessType, stages, flags, viewRange});
      dependent = dep.dependency != 0;
      // Only a resource with out edges has sub-resources to look up, and kNoVertex selects no
      // plane.
      if (!rg.vertices[v].outEdges.empty() && view.plane != kNoVertex) {
        const PmrString plane = getSubresNameByPlane(name, view.plane, rg, ag.get_allocator().resource());
        if (plane.empty()) continue;  // no sub-resource of that index
        const uint32_t pv = resourceAt(rg, toView(plane));
        ag.resourceIDs.emplace(PmrString(plane, ag.get_allocator()), pv);
      }
    }
  }
  return dependent;
}

namespace {

// Records one side of a copy: a source as a transfer read, a target as a transfer write. The
// extent comes from the resource's description, the slices, mips and plane from the copy pair. No
// shader takes part, so the stages are 0.
void recordCopyEndpoint(const Graphs& graphs, uint32_t passVertex, std::string_view name, bool source,
                        uint32_t firstSlice, uint32_t numSlices, uint32_t mip, uint32_t levels, uint32_t plane) {
  auto& ag = *graphs.accessGraph;
  const auto& rg = *graphs.resourceGraph;
  const uint32_t v = resourceAt(rg, name);
  const auto& desc = rg.descriptions[v];
  gfx::ResourceRange range;
  range.width = desc.width;
  range.height = desc.height;
  range.depthOrArraySize = desc.depthOrArraySize;
  range.firstSlice = firstSlice;
  range.numSlices = numSlices;
  range.mipLevel = mip;
  range.levelCount = levels;
  range.basePlane = plane;
  // Only a subview carries a plane count; for any other resource it stays 0.
  range.planeCount = holds<TextureSubview>(v, rg) ? get<TextureSubview>(v, rg).planeCount : 0U;
  const ViewAccess access{name, static_cast<uint32_t>(source ? AccessType::READ : AccessType::WRITE), 0,
                          static_cast<uint32_t>(source ? gfx::AccessFlagBit::TRANSFER_READ : gfx::AccessFlagBit::TRANSFER_WRITE),
                          range};
  recordAccess(graphs, passVertex, ag.accessedResources[passVertex], access);
}

}  // namespace

// Both ends share the slice and mip counts, but each has its own start. With numSlices 2, source
// slice 0 and target slice 4, slices 0 and 1 are read and slices 4 and 5 are written.
void processCopyPass(const Graphs& graphs, uint32_t renderVertex, const CopyPass& pass) {
  const uint32_t a = detail::addPassVertex(graphs, renderVertex);
  for (const auto& pair : pass.copyPairs) {
    recordCopyEndpoint(graphs, a, toView(pair.source), true, pair.sourceFirstSlice, pair.numSlices,
                       pair.sourceMostDetailedMip, pair.mipLevels, pair.sourcePlaneSlice);
    recordCopyEndpoint(graphs, a, toView(pair.target), false, pair.targetFirstSlice, pair.numSlices,
                       pair.targetMostDetailedMip, pair.mipLevels, pair.targetPlaneSlice);
  }
  // An upload has no source resource to record, only the write to its target.
  for (const auto& pair : pass.uploadPairs) {
    recordCopyEndpoint(graphs, a, toView(pair.target), false, pair.targetFirstSlice, pair.numSlices,
                       pair.targetMostDetailedMip, pair.mipLevels, pair.targetPlaneSlice);
  }
}

// Must run once, after the last subpass has been merged. It appends depth-stencil names to
// orderedViews, whose size fillRenderPassInfo hands out as the next colour index, and it needs the
// final number of colour attachments.
void finishRasterPass(const Graphs& graphs, uint32_t renderVertex, const GraphicsPass& pass) {
  auto& ag = *graphs.accessGraph;
  auto& info = ag.passAccessInfo[detail::accessVertexAt(ag, renderVertex)];
  auto& rp = info.renderPassInfo;
  // A single-sampled depth-stencil first lands in the resolve slot; alone, it is the pass's depth-stencil.
  if (info.depthStencilResolveAccess.nextAccess != 0 && info.depthStencilAccess.nextAccess == 0) {
    std::swap(rp.depthStencilAttachment, rp.depthStencilResolveAttachment);
    std::swap(info.depthStencilAccess, info.depthStencilResolveAccess);
  }
  // The depth-stencil's name comes before its resolve target's, as the attachment slots are ordered, whatever
  // the names' order.
  for (const bool resolveViews : {false, true}) {
    // kNoVertex picks out the depth-stencil entries, and comparing the name with its root's keeps
    // out views of a plane or subresource.
    for (const auto& [name, entry] : info.viewIndex) {
      if (entry.attachmentIndex == kNoVertex && entry.parentName == name && entry.isResolveView == resolveViews) {
        info.orderedViews.push_back(name);
      }
    }
  }
  if (pass.subpassGraph.subpasses.empty()) return;

  // Preserves: an attachment that a later subpass reads as an input survives the subpasses before it that
  // do not use it. Sets hold every index a pass has, however many.
  const auto c = static_cast<uint32_t>(rp.colorAttachments.size());
  // Indices 0 to c - 1 are the colours; the two extra places stand for the depth-stencil and its
  // resolve target.
  const uint32_t count = c + 2;
  std::vector<bool> later(count, false);
  std::vector<bool> used(count, false);
  // Walks backwards, so that later already holds the inputs of all following subpasses. If subpass
  // 0 writes attachment 0, subpass 1 uses only attachment 1 and subpass 2 reads attachment 0, then
  // subpass 1 preserves 0, while subpass 0 does not because it uses it.
  for (auto it = rp.subpasses.rbegin(); it != rp.subpasses.rend(); ++it) {
    auto& sub = *it;
    std::fill(used.begin(), used.end(), false);
    auto mark = [&](uint32_t index) {
      // The bound drops kNoVertex, which fills the places in resolves that have no target.
      if (index < count) used[index] = true;
    };
    for (const uint32_t i : sub.inputs) mark(i);
    for (const uint32_t i : sub.colors) mark(i);
    for (const uint32_t i : sub.resolves) mark(i);
    mark(sub.depthStencil);
    mark(sub.depthStencilResolve);
    std::vector<bool> preserved(count, false);
    for (uint32_t i = 0; i < count; ++i) preserved[i] = later[i] && !used[i];
    if (!(preserved[c] && preserved[c + 1])) preserved[c] = false;
    preserved[c + 1] = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (preserved[i]) sub.preserves.push_back(i);
    }
    // Done after this subpass's preserves are settled, so its own inputs count only for the
    // subpasses before it.
    for (const uint32_t i : sub.inputs) {
      if (i < count) later[i] = true;
    }
  }
}

}  // namespace render
}  // namespace qn
