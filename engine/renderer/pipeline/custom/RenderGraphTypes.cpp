/*
 * Defines how the render graph's payloads are built, copied and moved, and how a block of shader
 * constants stores its values. Most types have a pair of constructors taking an allocator, which
 * hand it to each container so that nested data lives in the same memory as its owner; plain
 * fields are copied one by one. ConstantBlock keeps slots sorted by id, each pointing to a region
 * of one shared byte array. layOut reserves regions ahead of time, write and resize fill them
 * through place, and find and mutableData see only slots that hold a value.
 */
#include "renderer/pipeline/custom/RenderGraphTypes.h"

#include <algorithm>
#include <stdexcept>

#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {
namespace render {

// ---- views ----
AttachmentView::AttachmentView(const allocator_type& alloc) noexcept : slotName(alloc), secondSlotName(alloc) {}
// For a view with one slot: secondSlotName stays empty but still gets the allocator. slotID is not
// a parameter and keeps its default.
AttachmentView::AttachmentView(PmrString slotNameIn, uint32_t accessTypeIn, uint32_t attachmentTypeIn,
                               gfx::LoadOp loadOpIn, gfx::StoreOp storeOpIn, uint32_t clearFlagsIn,
                               gfx::Color clearColorIn, uint32_t shaderStageFlagsIn, const allocator_type& alloc)
    : slotName(std::move(slotNameIn), alloc),
      secondSlotName(alloc),
      accessType(accessTypeIn),
      attachmentType(attachmentTypeIn),
      loadOp(loadOpIn),
      storeOp(storeOpIn),
      clearFlags(clearFlagsIn),
      clearColor(clearColorIn),
      shaderStageFlags(shaderStageFlagsIn) {}
// Same as above with both slot names given; slotID again keeps its default.
AttachmentView::AttachmentView(PmrString slotNameIn, PmrString secondSlotNameIn, uint32_t accessTypeIn,
                               uint32_t attachmentTypeIn, gfx::LoadOp loadOpIn, gfx::StoreOp storeOpIn,
                               uint32_t clearFlagsIn, gfx::Color clearColorIn, uint32_t shaderStageFlagsIn,
                               const allocator_type& alloc)
    : slotName(std::move(slotNameIn), alloc),
      secondSlotName(std::move(secondSlotNameIn), alloc),
      accessType(accessTypeIn),
      attachmentType(attachmentTypeIn),
      loadOp(loadOpIn),
      storeOp(storeOpIn),
      clearFlags(clearFlagsIn),
      clearColor(clearColorIn),
      shaderStageFlags(shaderStageFlagsIn) {}
// Fields are listed by hand here and in the copy below, so a field added to the type must be added
// to both, or it silently falls back to its default. The same holds for the other allocator-taking
// pairs in these sources.
AttachmentView::AttachmentView(AttachmentView&& rhs, const allocator_type& alloc)
    : slotName(std::move(rhs.slotName), alloc),
      secondSlotName(std::move(rhs.secondSlotName), alloc),
      accessType(rhs.accessType),
      attachmentType(rhs.attachmentType),
      loadOp(rhs.loadOp),
      storeOp(rhs.storeOp),
      clearFlags(rhs.clearFlags),
      clearColor(rhs.clearColor),
      slotID(rhs.slotID),
      shaderStageFlags(rhs.shaderStageFlags) {}
// Leaves rhs untouched and duplicates both names on `alloc`; slotID comes along although the value
// constructors do not take it.
AttachmentView::AttachmentView(const AttachmentView& rhs, const allocator_type& alloc)
    : slotName(rhs.slotName, alloc),
      secondSlotName(rhs.secondSlotName, alloc),
      accessType(rhs.accessType),
      attachmentType(rhs.attachmentType),
      loadOp(rhs.loadOp),
      storeOp(rhs.storeOp),
      clearFlags(rhs.clearFlags),
      clearColor(rhs.clearColor),
      slotID(rhs.slotID),
      shaderStageFlags(rhs.shaderStageFlags) {}

ComputeView::ComputeView(const allocator_type& alloc) noexcept : name(alloc) {}
// The form without a plane delegates with plane 0, so the two constructors cannot drift apart.
ComputeView::ComputeView(PmrString nameIn, uint32_t accessTypeIn, uint32_t clearFlagsIn, uint32_t clearValueTypeIn,
                         ClearValue clearValueIn, uint32_t shaderStageFlagsIn, const allocator_type& alloc)
    : ComputeView(std::move(nameIn), accessTypeIn, 0, clearFlagsIn, clearValueTypeIn, clearValueIn, shaderStageFlagsIn,
                  alloc) {}
ComputeView::ComputeView(PmrString nameIn, uint32_t accessTypeIn, uint32_t planeIn, uint32_t clearFlagsIn,
                         uint32_t clearValueTypeIn, ClearValue clearValueIn, uint32_t shaderStageFlagsIn,
                         const allocator_type& alloc)
    : name(std::move(nameIn), alloc),
      accessType(accessTypeIn),
      plane(planeIn),
      clearFlags(clearFlagsIn),
      clearValueType(clearValueTypeIn),
      clearValue(clearValueIn),
      shaderStageFlags(shaderStageFlagsIn) {}
// clearValue and clearValueType must travel together, since the type says how the value is to be
// read.
ComputeView::ComputeView(ComputeView&& rhs, const allocator_type& alloc)
    : name(std::move(rhs.name), alloc),
      accessType(rhs.accessType),
      plane(rhs.plane),
      clearFlags(rhs.clearFlags),
      clearValueType(rhs.clearValueType),
      clearValue(rhs.clearValue),
      shaderStageFlags(rhs.shaderStageFlags) {}
ComputeView::ComputeView(const ComputeView& rhs, const allocator_type& alloc)
    : name(rhs.name, alloc),
      accessType(rhs.accessType),
      plane(rhs.plane),
      clearFlags(rhs.clearFlags),
      clearValueType(rhs.clearValueType),
      clearValue(rhs.clearValue),
      shaderStageFlags(rhs.shaderStageFlags) {}

RenderTargetClear::RenderTargetClear(const allocator_type& alloc) noexcept : slotName(alloc) {}
// The name is taken by value and moved in, so a caller passing a temporary can avoid a second
// copy.
RenderTargetClear::RenderTargetClear(PmrString slotNameIn, uint32_t clearFlagsIn, gfx::Color clearColorIn,
                                     const allocator_type& alloc)
    : slotName(std::move(slotNameIn), alloc), clearFlags(clearFlagsIn), clearColor(clearColorIn) {}
RenderTargetClear::RenderTargetClear(RenderTargetClear&& rhs, const allocator_type& alloc)
    : slotName(std::move(rhs.slotName), alloc), clearFlags(rhs.clearFlags), clearColor(rhs.clearColor) {}
RenderTargetClear::RenderTargetClear(const RenderTargetClear& rhs, const allocator_type& alloc)
    : slotName(rhs.slotName, alloc), clearFlags(rhs.clearFlags), clearColor(rhs.clearColor) {}

// ---- subpass graph ----
SubpassViews::SubpassViews(const allocator_type& alloc) noexcept
    : attachmentViews(alloc), computeViews(alloc), resolvePairs(alloc) {}
// The views and resolve pairs are themselves allocator-aware, so handing `alloc` to the containers
// is what places their strings there too.
SubpassViews::SubpassViews(SubpassViews&& rhs, const allocator_type& alloc)
    : attachmentViews(std::move(rhs.attachmentViews), alloc),
      computeViews(std::move(rhs.computeViews), alloc),
      resolvePairs(std::move(rhs.resolvePairs), alloc) {}
SubpassViews::SubpassViews(const SubpassViews& rhs, const allocator_type& alloc)
    : attachmentViews(rhs.attachmentViews, alloc),
      computeViews(rhs.computeViews, alloc),
      resolvePairs(rhs.resolvePairs, alloc) {}

// Only edge lists are kept in the vertex; the subpass's name and views sit at the same index in
// the graph's other two vectors.
SubpassGraph::Vertex::Vertex(const allocator_type& alloc) noexcept : outEdges(alloc), inEdges(alloc) {}
SubpassGraph::Vertex::Vertex(Vertex&& rhs, const allocator_type& alloc)
    : outEdges(std::move(rhs.outEdges), alloc), inEdges(std::move(rhs.inEdges), alloc) {}
SubpassGraph::Vertex::Vertex(const Vertex& rhs, const allocator_type& alloc)
    : outEdges(rhs.outEdges, alloc), inEdges(rhs.inEdges, alloc) {}

SubpassGraph::SubpassGraph(const allocator_type& alloc) noexcept : vertices(alloc), names(alloc), subpasses(alloc) {}
// Vertices, names and subpasses are moved together, as an id is an index into all three.
SubpassGraph::SubpassGraph(SubpassGraph&& rhs, const allocator_type& alloc)
    : vertices(std::move(rhs.vertices), alloc),
      names(std::move(rhs.names), alloc),
      subpasses(std::move(rhs.subpasses), alloc) {}
SubpassGraph::SubpassGraph(const SubpassGraph& rhs, const allocator_type& alloc)
    : vertices(rhs.vertices, alloc), names(rhs.names, alloc), subpasses(rhs.subpasses, alloc) {}

// The id is the vertex count before the append, so the first subpass gets 0. All three vectors
// grow by one to stay parallel. No edge is added and the name is not checked for duplicates.
uint32_t addSubpassVertex(std::string_view name, SubpassGraph& g) {
  const auto id = static_cast<uint32_t>(g.vertices.size());
  g.vertices.emplace_back();
  g.names.emplace_back(name.data(), name.size());
  g.subpasses.emplace_back();
  return id;
}

// ---- passes ----
GraphicsPass::GraphicsPass(const allocator_type& alloc) noexcept
    : attachmentViews(alloc),
      computeViews(alloc),
      attachmentIndexMap(alloc),
      materialTextures(alloc),
      subpassGraph(alloc),
      versionName(alloc) {}
// version and hashValue are carried over as they stand, not recomputed, so a stored hash describes
// the moved pass only while the fields it was computed from stay unchanged.
GraphicsPass::GraphicsPass(GraphicsPass&& rhs, const allocator_type& alloc)
    : attachmentViews(std::move(rhs.attachmentViews), alloc),
      computeViews(std::move(rhs.computeViews), alloc),
      attachmentIndexMap(std::move(rhs.attachmentIndexMap), alloc),
      materialTextures(std::move(rhs.materialTextures), alloc),
      subpassGraph(std::move(rhs.subpassGraph), alloc),
      width(rhs.width),
      height(rhs.height),
      count(rhs.count),
      quality(rhs.quality),
      viewport(rhs.viewport),
      versionName(std::move(rhs.versionName), alloc),
      version(rhs.version),
      hashValue(rhs.hashValue),
      showStatistics(rhs.showStatistics) {}
// Copies hashValue too; a copy whose views or size are then edited still carries the hash of its
// source.
GraphicsPass::GraphicsPass(const GraphicsPass& rhs, const allocator_type& alloc)
    : attachmentViews(rhs.attachmentViews, alloc),
      computeViews(rhs.computeViews, alloc),
      attachmentIndexMap(rhs.attachmentIndexMap, alloc),
      materialTextures(rhs.materialTextures, alloc),
      subpassGraph(rhs.subpassGraph, alloc),
      width(rhs.width),
      height(rhs.height),
      count(rhs.count),
      quality(rhs.quality),
      viewport(rhs.viewport),
      versionName(rhs.versionName, alloc),
      version(rhs.version),
      hashValue(rhs.hashValue),
      showStatistics(rhs.showStatistics) {}

GraphicsSubpass::GraphicsSubpass(const allocator_type& alloc) noexcept
    : attachmentViews(alloc), computeViews(alloc), resolvePairs(alloc) {}
// Starts with no views or resolve pairs; the viewport and showStatistics keep their defaults.
GraphicsSubpass::GraphicsSubpass(uint32_t subpassIDIn, uint32_t countIn, uint32_t qualityIn,
                                 const allocator_type& alloc)
    : attachmentViews(alloc),
      computeViews(alloc),
      resolvePairs(alloc),
      subpassID(subpassIDIn),
      count(countIn),
      quality(qualityIn) {}
// subpassID is kept as a plain number, so the moved payload still refers to the same subpass of
// its pass.
GraphicsSubpass::GraphicsSubpass(GraphicsSubpass&& rhs, const allocator_type& alloc)
    : attachmentViews(std::move(rhs.attachmentViews), alloc),
      computeViews(std::move(rhs.computeViews), alloc),
      resolvePairs(std::move(rhs.resolvePairs), alloc),
      viewport(rhs.viewport),
      subpassID(rhs.subpassID),
      count(rhs.count),
      quality(rhs.quality),
      showStatistics(rhs.showStatistics) {}
GraphicsSubpass::GraphicsSubpass(const GraphicsSubpass& rhs, const allocator_type& alloc)
    : attachmentViews(rhs.attachmentViews, alloc),
      computeViews(rhs.computeViews, alloc),
      resolvePairs(rhs.resolvePairs, alloc),
      viewport(rhs.viewport),
      subpassID(rhs.subpassID),
      count(rhs.count),
      quality(rhs.quality),
      showStatistics(rhs.showStatistics) {}

ComputeSubpass::ComputeSubpass(const allocator_type& alloc) noexcept : attachmentViews(alloc), computeViews(alloc) {}
// The views start empty, to be filled after construction.
ComputeSubpass::ComputeSubpass(uint32_t subpassIDIn, const allocator_type& alloc)
    : attachmentViews(alloc), computeViews(alloc), subpassID(subpassIDIn) {}
ComputeSubpass::ComputeSubpass(ComputeSubpass&& rhs, const allocator_type& alloc)
    : attachmentViews(std::move(rhs.attachmentViews), alloc),
      computeViews(std::move(rhs.computeViews), alloc),
      subpassID(rhs.subpassID) {}
ComputeSubpass::ComputeSubpass(const ComputeSubpass& rhs, const allocator_type& alloc)
    : attachmentViews(rhs.attachmentViews, alloc), computeViews(rhs.computeViews, alloc), subpassID(rhs.subpassID) {}

ComputePass::ComputePass(const allocator_type& alloc) noexcept : computeViews(alloc), materialTextures(alloc) {}
// ComputePass has only these two containers, so there are no plain fields to carry across.
ComputePass::ComputePass(ComputePass&& rhs, const allocator_type& alloc)
    : computeViews(std::move(rhs.computeViews), alloc), materialTextures(std::move(rhs.materialTextures), alloc) {}
ComputePass::ComputePass(const ComputePass& rhs, const allocator_type& alloc)
    : computeViews(rhs.computeViews, alloc), materialTextures(rhs.materialTextures, alloc) {}

ResolvePass::ResolvePass(const allocator_type& alloc) noexcept : resolvePairs(alloc) {}
ResolvePass::ResolvePass(ResolvePass&& rhs, const allocator_type& alloc)
    : resolvePairs(std::move(rhs.resolvePairs), alloc) {}
ResolvePass::ResolvePass(const ResolvePass& rhs, const allocator_type& alloc) : resolvePairs(rhs.resolvePairs, alloc) {}

CopyPass::CopyPass(const allocator_type& alloc) noexcept : copyPairs(alloc), uploadPairs(alloc) {}
// Copies and uploads are separate lists; an upload carries its own source bytes, and moving the
// list avoids duplicating them when the allocators allow it.
CopyPass::CopyPass(CopyPass&& rhs, const allocator_type& alloc)
    : copyPairs(std::move(rhs.copyPairs), alloc), uploadPairs(std::move(rhs.uploadPairs), alloc) {}
// Duplicates the bytes held by the upload pairs as well, which can be costly for large uploads.
CopyPass::CopyPass(const CopyPass& rhs, const allocator_type& alloc)
    : copyPairs(rhs.copyPairs, alloc), uploadPairs(rhs.uploadPairs, alloc) {}

MovePass::MovePass(const allocator_type& alloc) noexcept : movePairs(alloc) {}
MovePass::MovePass(MovePass&& rhs, const allocator_type& alloc) : movePairs(std::move(rhs.movePairs), alloc) {}
MovePass::MovePass(const MovePass& rhs, const allocator_type& alloc) : movePairs(rhs.movePairs, alloc) {}

ShaderViewPass::ShaderViewPass(const allocator_type& alloc) noexcept : computeViews(alloc) {}
ShaderViewPass::ShaderViewPass(ShaderViewPass&& rhs, const allocator_type& alloc)
    : computeViews(std::move(rhs.computeViews), alloc) {}
ShaderViewPass::ShaderViewPass(const ShaderViewPass& rhs, const allocator_type& alloc)
    : computeViews(rhs.computeViews, alloc) {}

// ---- queue-level payloads ----
SceneData::SceneData(scene::RenderScene* sceneIn, scene::Camera* cameraIn, uint32_t sceneFlagsIn, LightInfo lightIn,
                     uint32_t cullingFlagsIn, IntrusivePtr<scene::Light> shadingLightIn)
    : scene(sceneIn),
      camera(cameraIn),
      light(std::move(lightIn)),
      sceneFlags(sceneFlagsIn),
      cullingFlags(cullingFlagsIn),
      shadingLight(std::move(shadingLightIn)) {}

// The special members are defined here, where Material.h is included, because an IntrusivePtr
// needs the full type to add or drop a reference.
FullscreenQuad::FullscreenQuad() = default;
// The material reference is moved in, so the quad takes over the caller's reference instead of
// adding one.
FullscreenQuad::FullscreenQuad(IntrusivePtr<Material> materialIn, uint32_t passIDIn, uint32_t sceneFlagsIn,
                               scene::Camera* cameraIn)
    : material(std::move(materialIn)), passID(passIDIn), sceneFlags(sceneFlagsIn), camera(cameraIn) {}
FullscreenQuad::FullscreenQuad(FullscreenQuad&& rhs) noexcept = default;
FullscreenQuad::FullscreenQuad(const FullscreenQuad& rhs) = default;
FullscreenQuad& FullscreenQuad::operator=(FullscreenQuad&& rhs) noexcept = default;
FullscreenQuad& FullscreenQuad::operator=(const FullscreenQuad& rhs) = default;
FullscreenQuad::~FullscreenQuad() = default;

Dispatch::Dispatch() = default;
// x, y and z are counts of thread groups, not of threads, and are stored unchecked.
Dispatch::Dispatch(IntrusivePtr<Material> materialIn, uint32_t passIDIn, uint32_t x, uint32_t y, uint32_t z)
    : material(std::move(materialIn)), passID(passIDIn), threadGroupCountX(x), threadGroupCountY(y), threadGroupCountZ(z) {}
Dispatch::Dispatch(Dispatch&& rhs) noexcept = default;
Dispatch::Dispatch(const Dispatch& rhs) = default;
Dispatch& Dispatch::operator=(Dispatch&& rhs) noexcept = default;
Dispatch& Dispatch::operator=(const Dispatch& rhs) = default;
Dispatch::~Dispatch() = default;

// count_ is a plain number that moving would leave unchanged in rhs, so it is set to 0 by hand.
ConstantBlock::ConstantBlock(ConstantBlock&& rhs, const allocator_type& alloc)
    : slots_(std::move(rhs.slots_), alloc), bytes_(std::move(rhs.bytes_), alloc), count_(rhs.count_) {
  rhs.count_ = 0;
}
ConstantBlock::ConstantBlock(const ConstantBlock& rhs, const allocator_type& alloc)
    : slots_(rhs.slots_, alloc), bytes_(rhs.bytes_, alloc), count_(rhs.count_) {}
// Without an allocator argument, the containers' own move constructors take over rhs's storage,
// which is why this form can be noexcept.
ConstantBlock::ConstantBlock(ConstantBlock&& rhs) noexcept
    : slots_(std::move(rhs.slots_)), bytes_(std::move(rhs.bytes_)), count_(rhs.count_) {
  rhs.count_ = 0;
}

namespace {

// 2147483647 bytes. Staying under this lets offsets, sizes and capacities be held in uint32_t.
constexpr uint32_t kMaxConstantBytes = 0x7FFFFFFFU;

// Binary search for the first slot whose id is not below `id`; the range must be sorted by id.
// With ids 2, 5 and 9, asking for 5 gives that slot, 6 gives the slot of 9, and 10 gives `last`.
// Callers must therefore test for `last` and compare the id before using the slot.
const ConstantBlock::Slot* lowerSlot(const ConstantBlock::Slot* first, const ConstantBlock::Slot* last,
                                     uint32_t id) noexcept {
  return std::lower_bound(first, last, id, [](const ConstantBlock::Slot& s, uint32_t v) { return s.id < v; });
}

// Room for a value placed as it arrives: whole vec4s, so a float later rewritten as a vec4 stays in place.
uint32_t roomFor(size_t size) noexcept { return static_cast<uint32_t>(std::max<size_t>(16, (size + 15) & ~size_t{15})); }

}  // namespace

// A slot reserved by layOut but never written has size kNone and is reported as missing. The
// iterator holds raw pointers into both arrays, so adding a slot or growing the bytes can
// invalidate it.
ConstantBlock::const_iterator ConstantBlock::find(uint32_t id) const noexcept {
  const Slot* first = slots_.data();
  const Slot* last = first + slots_.size();
  const Slot* at = lowerSlot(first, last, id);
  if (at == last || at->id != id || at->size == kNone) return end();
  return {at, last, bytes_.data()};
}

// Drops the reserved regions along with the values, so a layout made by layOut has to be made
// again.
void ConstantBlock::clear() noexcept {
  slots_.clear();
  bytes_.clear();
  count_ = 0;
}

// Reserves `capacity` bytes at the end and returns their offset. The byte array may move, so
// pointers obtained from mutableData or find must not be used afterwards.
uint32_t ConstantBlock::append(uint32_t capacity) {
  const size_t offset = bytes_.size();
  // Checked before the resize, so a block that would grow too large throws with its bytes
  // unchanged.
  if (offset + capacity > kMaxConstantBytes) throw std::length_error("constant block too large");
  bytes_.resize(offset + capacity);
  return static_cast<uint32_t>(offset);
}

// Reserves regions in the order given, without values, so later writes that fit land at known
// offsets. On an empty block the entries (7, 64), (3, 16), (7, 32) give id 7 offset 0 and id 3
// offset 64, the third is skipped, and the slots end up ordered 3, 7. Capacities are used as
// given, without the rounding of roomFor.
void ConstantBlock::layOut(const std::pair<uint32_t, uint32_t>* entries, size_t count) {
  // Slots below `before` are sorted and can be searched by halves; those appended in this call are
  // not sorted yet, which is why repeats among them are sought one by one.
  const size_t before = slots_.size();
  for (size_t i = 0; i < count; ++i) {
    const auto [id, capacity] = entries[i];
    // Fetched anew in each round, because the push_back below may move the slots.
    const Slot* first = slots_.data();
    const Slot* at = lowerSlot(first, first + before, id);
    // An id already present keeps its region, capacity and value, even when the list asks for more
    // room.
    if (at != first + before && at->id == id) continue;
    bool repeated = false;  // an id twice in the list keeps its first region
    for (size_t j = before; j < slots_.size() && !repeated; ++j) repeated = slots_[j].id == id;
    if (repeated) continue;
    // The size kNone marks the region as reserved without a value, so count_ does not change.
    slots_.push_back(Slot{id, append(capacity), kNone, capacity});
  }
  if (slots_.size() == before) return;
  auto byId = [](const Slot& a, const Slot& b) { return a.id < b.id; };
  // Sorting just the new tail and merging it restores the order by id that lowerSlot depends on,
  // without sorting the older slots again.
  std::sort(slots_.begin() + before, slots_.end(), byId);
  if (before != 0) std::inplace_merge(slots_.begin(), slots_.begin() + before, slots_.end(), byId);
}

// Gives `id` a region of at least `size` bytes, marks it as holding a value and returns its
// position in slots_. With `keep`, old bytes survive and any growth reads as zero; without it the
// contents are left for the caller to overwrite, as write does.
uint32_t ConstantBlock::place(uint32_t id, size_t size, bool keep) {
  if (size > kMaxConstantBytes) throw std::length_error("constant value too large");
  const Slot* first = slots_.data();
  // Kept as an index, not a pointer, because the insert below may move the slots.
  const size_t position = lowerSlot(first, first + slots_.size(), id) - first;
  if (position == slots_.size() || slots_[position].id != id) {
    // Rounded up to whole 16-byte units with 16 as the minimum: sizes 0 and 4 get 16 bytes, 20
    // gets 32.
    const uint32_t capacity = roomFor(size);
    const uint32_t offset = append(capacity);
    // Inserted in id order, which shifts the slots behind it: a position returned earlier for a
    // larger id is then off by one. Appending the bytes first means a block that is too large
    // throws before the slots change.
    slots_.insert(slots_.begin() + position, Slot{id, offset, kNone, capacity});
  }
  Slot& s = slots_[position];
  // A reserved slot counts as holding 0 bytes, so nothing is copied from it and `keep` zeroes it
  // from its start.
  const uint32_t had = s.size == kNone ? 0 : s.size;
  if (s.capacity < size) {
    // Outgrown: a new region at the end, twice the old one at least so a growing array moves rarely.
    const auto capacity = static_cast<uint32_t>(std::max<size_t>(roomFor(size), std::min<size_t>(2ULL * s.capacity, kMaxConstantBytes)));
    // Growing from capacity 64 to 68 bytes takes the larger of 80 and 128, so 128. The old region
    // stays in the byte array unused until clear.
    const uint32_t offset = append(capacity);
    // Both addresses are taken after append, which may have moved the bytes. The new region begins
    // past the old end, so the two do not overlap.
    if (keep && had != 0) std::memcpy(bytes_.data() + offset, bytes_.data() + s.offset, had);
    s.offset = offset;
    s.capacity = capacity;
  }
  // Zeroing starts at the current size, not at the capacity: a value cut from 32 to 16 bytes and
  // grown back to 32 reads zero in its second half, not its old bytes.
  if (keep && size > had) std::memset(bytes_.data() + s.offset + had, 0, size - had);
  // Counts slots that hold a value, so rewriting one does not count it again.
  if (s.size == kNone) ++count_;
  s.size = static_cast<uint32_t>(size);
  return static_cast<uint32_t>(position);
}

// Replaces the whole value; keeping old bytes would be wasted work. `bytes` must not point into
// this block, since place may move the storage before the copy.
uint32_t ConstantBlock::write(uint32_t id, const void* bytes, size_t size) {
  const uint32_t position = place(id, size, false);
  // A size of 0 skips the copy, so `bytes` may then be null; the id still counts as present, with
  // an empty value.
  if (size != 0) std::memcpy(bytes_.data() + slots_[position].offset, bytes, size);
  return position;
}

// Shrinking keeps the leading bytes, growing appends zeros, and an id not seen before is created
// filled with zeros.
uint32_t ConstantBlock::resize(uint32_t id, size_t size) { return place(id, size, true); }

// Gives direct access for editing in place; at most `size` bytes may be written. Null with size 0
// means the id is missing or only reserved. The pointer holds until the block next grows, is
// cleared or is moved.
char* ConstantBlock::mutableData(uint32_t id, size_t& size) noexcept {
  const Slot* first = slots_.data();
  const Slot* at = lowerSlot(first, first + slots_.size(), id);
  if (at == first + slots_.size() || at->id != id || at->size == kNone) {
    size = 0;
    return nullptr;
  }
  size = at->size;
  return bytes_.data() + at->offset;
}

RenderData::RenderData(const allocator_type& alloc) noexcept
    : constants(alloc), buffers(alloc), textures(alloc), samplers(alloc), customBehavior(alloc) {}
// Constants, buffers, textures, samplers and customBehavior move as a unit onto `alloc`; the
// constants go through ConstantBlock's own constructor, which also resets the count in rhs.
RenderData::RenderData(RenderData&& rhs, const allocator_type& alloc)
    : constants(std::move(rhs.constants), alloc),
      buffers(std::move(rhs.buffers), alloc),
      textures(std::move(rhs.textures), alloc),
      samplers(std::move(rhs.samplers), alloc),
      customBehavior(std::move(rhs.customBehavior), alloc) {}
// The constant bytes are duplicated, so editing the copy's constants leaves the source's
// unchanged.
RenderData::RenderData(const RenderData& rhs, const allocator_type& alloc)
    : constants(rhs.constants, alloc),
      buffers(rhs.buffers, alloc),
      textures(rhs.textures, alloc),
      samplers(rhs.samplers, alloc),
      customBehavior(rhs.customBehavior, alloc) {}
RenderData::RenderData(RenderData&& rhs) noexcept = default;
RenderData::RenderData(const RenderData& rhs) = default;
// Not marked noexcept, because containers on different allocators may have to allocate to take
// over the elements.
RenderData& RenderData::operator=(RenderData&& rhs) = default;
RenderData& RenderData::operator=(const RenderData& rhs) = default;
RenderData::~RenderData() = default;

// Unlike RenderData, this type takes no allocator, so its moves and copies are entirely those of
// its members.
PassFramebuffer::PassFramebuffer() = default;
PassFramebuffer::PassFramebuffer(PassFramebuffer&& rhs) noexcept = default;
PassFramebuffer::PassFramebuffer(const PassFramebuffer& rhs) = default;
PassFramebuffer& PassFramebuffer::operator=(PassFramebuffer&& rhs) noexcept = default;
PassFramebuffer& PassFramebuffer::operator=(const PassFramebuffer& rhs) = default;
PassFramebuffer::~PassFramebuffer() = default;

}  // namespace render
}  // namespace qn
