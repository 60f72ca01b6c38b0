#pragma once
// The render graph: one frame's passes, subpasses, queues, scene draws, quads, dispatches and clears, kept
// as parallel per-vertex lists on the pipeline's memory resource, with the records the builders fill.
// A vertex's payload is the entry of its kind's list at the index its handle names; the handle is a
// variant whose stored discriminator is the kind + 1.
//
// The render-graph data in custom/: the render graph (`RenderGraph`: parallel per-vertex lists, fourteen
// payload kinds behind a `boost::variant2` handle whose stored discriminator is the kind + 1, typed access
// that throws `bad_variant_access`, subpass graphs) with its records (`GraphicsPass`, `GraphicsSubpass`,
// `AttachmentView`, `ComputeView`, `RenderTargetClear`, `RenderData`, `PassFramebuffer`, the pair records and
// `LightInfo` in `RenderCommonTypes.h`), the framebuffer cache key (a 32-bit hash written with the 32-bit
// hash-combine step, and the equality that agrees with it), and the resource graph (`ResourceGraph`: nine
// resource kinds, name index, framebuffer cache; device objects made when a frame prepares a resource,
// re-made when its description changes, released after a frame that did not use it, subview chains folded
// onto their root, cached framebuffers dropped selectively, all on a swapchain change, and every entry the
// frame did not draw with at its end). Every container of the render-graph data lives on a polymorphic memory
// resource handed down by its owner (Boost.Container's `polymorphic_allocator`); each record has
// allocator-extended copy and move that take storage over on an equal resource and rebuild it on another.
#include <boost/container/flat_map.hpp>
#include <boost/variant2/variant.hpp>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/pipeline/custom/PmrTypes.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "renderer/pipeline/custom/RenderGraphConstants.h"

namespace qn {

class Material;

namespace gfx {
class Buffer;
class Framebuffer;
class RenderPass;
class Sampler;
class Texture;
}  // namespace gfx

namespace scene {
class Camera;
class RenderScene;
}  // namespace scene

namespace render {

enum class AccessType : uint32_t { READ = 0, READ_WRITE = 1, WRITE = 2 };
enum class AttachmentType : uint32_t { RENDER_TARGET = 0, DEPTH_STENCIL = 1 };
enum class ClearValueType : uint32_t { NONE = 0, FLOAT_TYPE = 1, INT_TYPE = 2 };

struct ClearValue {
  double x{0};
  double y{0};
  double z{0};
  double w{0};
};

struct AttachmentView {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return slotName.get_allocator(); }

  explicit AttachmentView(const allocator_type& alloc) noexcept;
  AttachmentView(PmrString slotNameIn, uint32_t accessTypeIn, uint32_t attachmentTypeIn, gfx::LoadOp loadOpIn,
                 gfx::StoreOp storeOpIn, uint32_t clearFlagsIn, gfx::Color clearColorIn, uint32_t shaderStageFlagsIn,
                 const allocator_type& alloc);
  AttachmentView(PmrString slotNameIn, PmrString secondSlotNameIn, uint32_t accessTypeIn, uint32_t attachmentTypeIn,
                 gfx::LoadOp loadOpIn, gfx::StoreOp storeOpIn, uint32_t clearFlagsIn, gfx::Color clearColorIn,
                 uint32_t shaderStageFlagsIn, const allocator_type& alloc);
  AttachmentView(AttachmentView&& rhs, const allocator_type& alloc);
  AttachmentView(const AttachmentView& rhs, const allocator_type& alloc);
  AttachmentView(AttachmentView&& rhs) noexcept = default;
  AttachmentView(const AttachmentView& rhs) = default;
  AttachmentView& operator=(AttachmentView&& rhs) = default;
  AttachmentView& operator=(const AttachmentView& rhs) = default;

  PmrString slotName;
  PmrString secondSlotName;
  uint32_t accessType{static_cast<uint32_t>(AccessType::WRITE)};
  uint32_t attachmentType{0};
  gfx::LoadOp loadOp{gfx::LoadOp::LOAD};
  gfx::StoreOp storeOp{gfx::StoreOp::STORE};
  uint32_t clearFlags{0};
  gfx::Color clearColor;
  uint32_t slotID{0};
  uint32_t shaderStageFlags{0};
};

struct ComputeView {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return name.get_allocator(); }

  explicit ComputeView(const allocator_type& alloc) noexcept;
  ComputeView(PmrString nameIn, uint32_t accessTypeIn, uint32_t clearFlagsIn, uint32_t clearValueTypeIn,
              ClearValue clearValueIn, uint32_t shaderStageFlagsIn, const allocator_type& alloc);
  ComputeView(PmrString nameIn, uint32_t accessTypeIn, uint32_t planeIn, uint32_t clearFlagsIn,
              uint32_t clearValueTypeIn, ClearValue clearValueIn, uint32_t shaderStageFlagsIn,
              const allocator_type& alloc);
  ComputeView(ComputeView&& rhs, const allocator_type& alloc);
  ComputeView(const ComputeView& rhs, const allocator_type& alloc);
  ComputeView(ComputeView&& rhs) noexcept = default;
  ComputeView(const ComputeView& rhs) = default;
  ComputeView& operator=(ComputeView&& rhs) = default;
  ComputeView& operator=(const ComputeView& rhs) = default;

  PmrString name;
  uint32_t accessType{0};
  uint32_t plane{0};
  uint32_t clearFlags{0};
  uint32_t clearValueType{0};
  ClearValue clearValue;
  uint32_t shaderStageFlags{0};
};

struct RenderTargetClear {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return slotName.get_allocator(); }

  explicit RenderTargetClear(const allocator_type& alloc) noexcept;
  RenderTargetClear(PmrString slotNameIn, uint32_t clearFlagsIn, gfx::Color clearColorIn, const allocator_type& alloc);
  RenderTargetClear(RenderTargetClear&& rhs, const allocator_type& alloc);
  RenderTargetClear(const RenderTargetClear& rhs, const allocator_type& alloc);
  RenderTargetClear(RenderTargetClear&& rhs) noexcept = default;
  RenderTargetClear(const RenderTargetClear& rhs) = default;
  RenderTargetClear& operator=(RenderTargetClear&& rhs) = default;
  RenderTargetClear& operator=(const RenderTargetClear& rhs) = default;

  PmrString slotName;
  uint32_t clearFlags{0};
  gfx::Color clearColor;
};

using AttachmentViewMap = PmrStringMap<AttachmentView>;
using ComputeViewMap = PmrStringMap<PmrVector<ComputeView>>;
using StageFlagMap = PmrStringMap<uint32_t>;

struct SubpassViews {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return attachmentViews.get_allocator(); }

  explicit SubpassViews(const allocator_type& alloc) noexcept;
  SubpassViews(SubpassViews&& rhs, const allocator_type& alloc);
  SubpassViews(const SubpassViews& rhs, const allocator_type& alloc);
  SubpassViews(SubpassViews&& rhs) noexcept = default;
  SubpassViews(const SubpassViews& rhs) = default;
  SubpassViews& operator=(SubpassViews&& rhs) = default;
  SubpassViews& operator=(const SubpassViews& rhs) = default;

  AttachmentViewMap attachmentViews;
  ComputeViewMap computeViews;
  PmrVector<ResolvePair> resolvePairs;
};

struct SubpassGraph {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return names.get_allocator(); }

  struct Vertex {
    using allocator_type = PmrAllocator;
    allocator_type get_allocator() const noexcept { return outEdges.get_allocator(); }
    explicit Vertex(const allocator_type& alloc) noexcept;
    Vertex(Vertex&& rhs, const allocator_type& alloc);
    Vertex(const Vertex& rhs, const allocator_type& alloc);
    Vertex(Vertex&& rhs) noexcept = default;
    Vertex(const Vertex& rhs) = default;
    Vertex& operator=(Vertex&& rhs) = default;
    Vertex& operator=(const Vertex& rhs) = default;

    PmrVector<uint32_t> outEdges;
    PmrVector<uint32_t> inEdges;
  };

  explicit SubpassGraph(const allocator_type& alloc) noexcept;
  SubpassGraph(SubpassGraph&& rhs, const allocator_type& alloc);
  SubpassGraph(const SubpassGraph& rhs, const allocator_type& alloc);
  SubpassGraph(SubpassGraph&& rhs) noexcept = default;
  SubpassGraph(const SubpassGraph& rhs) = default;
  SubpassGraph& operator=(SubpassGraph&& rhs) = default;
  SubpassGraph& operator=(const SubpassGraph& rhs) = default;

  PmrVector<Vertex> vertices;
  PmrVector<PmrString> names;
  PmrVector<SubpassViews> subpasses;
};

// Adds a subpass to a pass's subpass graph; returns its index.
uint32_t addSubpassVertex(std::string_view name, SubpassGraph& g);

struct GraphicsPass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return attachmentViews.get_allocator(); }

  explicit GraphicsPass(const allocator_type& alloc) noexcept;
  GraphicsPass(GraphicsPass&& rhs, const allocator_type& alloc);
  GraphicsPass(const GraphicsPass& rhs, const allocator_type& alloc);
  GraphicsPass(GraphicsPass&& rhs) noexcept = default;
  GraphicsPass(const GraphicsPass& rhs) = default;
  GraphicsPass& operator=(GraphicsPass&& rhs) = default;
  GraphicsPass& operator=(const GraphicsPass& rhs) = default;

  AttachmentViewMap attachmentViews;
  ComputeViewMap computeViews;
  PmrStringMap<uint32_t> attachmentIndexMap;  // carried with the pass; not written here
  StageFlagMap materialTextures;
  SubpassGraph subpassGraph;
  uint32_t width{0};
  uint32_t height{0};
  uint32_t count{1};
  uint32_t quality{0};
  gfx::Viewport viewport;
  PmrString versionName;  // carried with the pass; not written here
  uint64_t version{0};
  uint64_t hashValue{0};
  bool showStatistics{false};
};

// The framebuffer cache's key rules: size, sample count and every view of the pass and its subpasses (not
// the viewport, clear colours, slot ids or statistics flag). A 32-bit hash built with the 32-bit
// hash-combine step and the equality that agrees with it.
uint32_t hashGraphicsPass(const GraphicsPass& pass) noexcept;
bool equalGraphicsPassKeys(const GraphicsPass& a, const GraphicsPass& b) noexcept;
// The 32-bit hash-combine step.
uint32_t hashCombine32(uint32_t seed, uint32_t value) noexcept;
struct GraphicsPassHash {
  size_t operator()(const GraphicsPass& pass) const noexcept { return hashGraphicsPass(pass); }
};
struct GraphicsPassKeyEqual {
  bool operator()(const GraphicsPass& a, const GraphicsPass& b) const noexcept { return equalGraphicsPassKeys(a, b); }
};

struct GraphicsSubpass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return attachmentViews.get_allocator(); }

  explicit GraphicsSubpass(const allocator_type& alloc) noexcept;
  GraphicsSubpass(uint32_t subpassIDIn, uint32_t countIn, uint32_t qualityIn, const allocator_type& alloc);
  GraphicsSubpass(GraphicsSubpass&& rhs, const allocator_type& alloc);
  GraphicsSubpass(const GraphicsSubpass& rhs, const allocator_type& alloc);
  GraphicsSubpass(GraphicsSubpass&& rhs) noexcept = default;
  GraphicsSubpass(const GraphicsSubpass& rhs) = default;
  GraphicsSubpass& operator=(GraphicsSubpass&& rhs) = default;
  GraphicsSubpass& operator=(const GraphicsSubpass& rhs) = default;

  AttachmentViewMap attachmentViews;
  ComputeViewMap computeViews;
  PmrVector<ResolvePair> resolvePairs;
  gfx::Viewport viewport;
  uint32_t subpassID{0xFFFFFFFFU};
  uint32_t count{1};
  uint32_t quality{0};
  bool showStatistics{false};
};

struct ComputeSubpass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return attachmentViews.get_allocator(); }

  explicit ComputeSubpass(const allocator_type& alloc) noexcept;
  ComputeSubpass(uint32_t subpassIDIn, const allocator_type& alloc);
  ComputeSubpass(ComputeSubpass&& rhs, const allocator_type& alloc);
  ComputeSubpass(const ComputeSubpass& rhs, const allocator_type& alloc);
  ComputeSubpass(ComputeSubpass&& rhs) noexcept = default;
  ComputeSubpass(const ComputeSubpass& rhs) = default;
  ComputeSubpass& operator=(ComputeSubpass&& rhs) = default;
  ComputeSubpass& operator=(const ComputeSubpass& rhs) = default;

  AttachmentViewMap attachmentViews;
  ComputeViewMap computeViews;
  uint32_t subpassID{0xFFFFFFFFU};
};

struct ComputePass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return computeViews.get_allocator(); }

  explicit ComputePass(const allocator_type& alloc) noexcept;
  ComputePass(ComputePass&& rhs, const allocator_type& alloc);
  ComputePass(const ComputePass& rhs, const allocator_type& alloc);
  ComputePass(ComputePass&& rhs) noexcept = default;
  ComputePass(const ComputePass& rhs) = default;
  ComputePass& operator=(ComputePass&& rhs) = default;
  ComputePass& operator=(const ComputePass& rhs) = default;

  ComputeViewMap computeViews;
  StageFlagMap materialTextures;
};

struct ResolvePass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return resolvePairs.get_allocator(); }

  explicit ResolvePass(const allocator_type& alloc) noexcept;
  ResolvePass(ResolvePass&& rhs, const allocator_type& alloc);
  ResolvePass(const ResolvePass& rhs, const allocator_type& alloc);
  ResolvePass(ResolvePass&& rhs) noexcept = default;
  ResolvePass(const ResolvePass& rhs) = default;
  ResolvePass& operator=(ResolvePass&& rhs) = default;
  ResolvePass& operator=(const ResolvePass& rhs) = default;

  PmrVector<ResolvePair> resolvePairs;
};

struct CopyPass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return copyPairs.get_allocator(); }

  explicit CopyPass(const allocator_type& alloc) noexcept;
  CopyPass(CopyPass&& rhs, const allocator_type& alloc);
  CopyPass(const CopyPass& rhs, const allocator_type& alloc);
  CopyPass(CopyPass&& rhs) noexcept = default;
  CopyPass(const CopyPass& rhs) = default;
  CopyPass& operator=(CopyPass&& rhs) = default;
  CopyPass& operator=(const CopyPass& rhs) = default;

  PmrVector<CopyPair> copyPairs;
  PmrVector<UploadPair> uploadPairs;
};

struct MovePass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return movePairs.get_allocator(); }

  explicit MovePass(const allocator_type& alloc) noexcept;
  MovePass(MovePass&& rhs, const allocator_type& alloc);
  MovePass(const MovePass& rhs, const allocator_type& alloc);
  MovePass(MovePass&& rhs) noexcept = default;
  MovePass(const MovePass& rhs) = default;
  MovePass& operator=(MovePass&& rhs) = default;
  MovePass& operator=(const MovePass& rhs) = default;

  PmrVector<MovePair> movePairs;
};

struct ShaderViewPass {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return computeViews.get_allocator(); }

  explicit ShaderViewPass(const allocator_type& alloc) noexcept;
  ShaderViewPass(ShaderViewPass&& rhs, const allocator_type& alloc);
  ShaderViewPass(const ShaderViewPass& rhs, const allocator_type& alloc);
  ShaderViewPass(ShaderViewPass&& rhs) noexcept = default;
  ShaderViewPass(const ShaderViewPass& rhs) = default;
  ShaderViewPass& operator=(ShaderViewPass&& rhs) = default;
  ShaderViewPass& operator=(const ShaderViewPass& rhs) = default;

  ComputeViewMap computeViews;
};

struct RenderQueue {
  RenderQueue() = default;
  RenderQueue(uint32_t hintIn, uint32_t phaseIDIn) : hint(hintIn), phaseID(phaseIDIn) {}

  uint32_t hint{0};
  uint32_t phaseID{0xFFFFFFFFU};
  gfx::Viewport viewport;
};

struct SceneData {
  SceneData() = default;
  SceneData(scene::RenderScene* sceneIn, scene::Camera* cameraIn, uint32_t sceneFlagsIn, LightInfo lightIn,
            uint32_t cullingFlagsIn = 0, IntrusivePtr<scene::Light> shadingLightIn = nullptr);

  scene::RenderScene* scene{nullptr};
  scene::Camera* camera{nullptr};
  LightInfo light;
  uint32_t sceneFlags{0};
  uint32_t cullingFlags{0};
  IntrusivePtr<scene::Light> shadingLight;
};

struct FullscreenQuad {
  FullscreenQuad();
  FullscreenQuad(IntrusivePtr<Material> materialIn, uint32_t passIDIn, uint32_t sceneFlagsIn = 0,
                 scene::Camera* cameraIn = nullptr);
  FullscreenQuad(FullscreenQuad&& rhs) noexcept;
  FullscreenQuad(const FullscreenQuad& rhs);
  FullscreenQuad& operator=(FullscreenQuad&& rhs) noexcept;
  FullscreenQuad& operator=(const FullscreenQuad& rhs);
  ~FullscreenQuad();

  IntrusivePtr<Material> material;
  uint32_t passID{0};
  uint32_t sceneFlags{0};
  scene::Camera* camera{nullptr};
};

struct Dispatch {
  Dispatch();
  Dispatch(IntrusivePtr<Material> materialIn, uint32_t passIDIn, uint32_t x, uint32_t y, uint32_t z);
  Dispatch(Dispatch&& rhs) noexcept;
  Dispatch(const Dispatch& rhs);
  Dispatch& operator=(Dispatch&& rhs) noexcept;
  Dispatch& operator=(const Dispatch& rhs);
  ~Dispatch();

  IntrusivePtr<Material> material;
  uint32_t passID{0};
  uint32_t threadGroupCountX{0};
  uint32_t threadGroupCountY{0};
  uint32_t threadGroupCountZ{0};
};

template <typename K, typename V>
using PmrFlatIdMap = boost::container::flat_map<K, V, std::less<K>, PmrAlloc<std::pair<K, V>>>;

// A record's constant values, all in one contiguous byte block. Each id owns a region of the block (offset
// and capacity) and a current size; a record laid out from a layout places the layout's uniform members first,
// in member order, so every record of that layout keeps the same regions at the same offsets. A value that
// outgrows its region moves to a new one at the end (its old bytes are left unused until the record is
// cleared). Reads see a map from id to bytes, in id order; an id with a region but no value is not in it.
class ConstantBlock {
 public:
  using allocator_type = PmrAllocator;
  static constexpr uint32_t kNone = 0xFFFFFFFFU;  // the size of a region without a value; no slot

  struct Slot {
    uint32_t id{kNone};
    uint32_t offset{0};
    uint32_t size{kNone};
    uint32_t capacity{0};
  };

  // A value's bytes, valid until the next write to the record.
  class Bytes {
   public:
    Bytes() = default;
    Bytes(const char* data, uint32_t size) noexcept : data_(data), size_(size) {}
    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size_; }

   private:
    const char* data_{nullptr};
    uint32_t size_{0};
  };
  struct Entry {
    uint32_t first{kNone};
    Bytes second;
  };

  // Walks the ids that hold a value, in id order.
  class const_iterator {
   public:
    struct Arrow {
      Entry entry;
      const Entry* operator->() const noexcept { return &entry; }
    };
    const_iterator() = default;
    const_iterator(const Slot* at, const Slot* end, const char* bytes) noexcept : at_(at), end_(end), bytes_(bytes) {
      skipAbsent();
    }
    Entry operator*() const noexcept { return Entry{at_->id, Bytes(bytes_ + at_->offset, at_->size)}; }
    Arrow operator->() const noexcept { return Arrow{**this}; }
    const_iterator& operator++() noexcept {
      ++at_;
      skipAbsent();
      return *this;
    }
    bool operator==(const const_iterator& rhs) const noexcept { return at_ == rhs.at_; }
    bool operator!=(const const_iterator& rhs) const noexcept { return at_ != rhs.at_; }

   private:
    void skipAbsent() noexcept {
      while (at_ != end_ && at_->size == kNone) ++at_;
    }
    const Slot* at_{nullptr};
    const Slot* end_{nullptr};
    const char* bytes_{nullptr};
  };
  using iterator = const_iterator;

  explicit ConstantBlock(const allocator_type& alloc) noexcept : slots_(alloc), bytes_(alloc) {}
  ConstantBlock(ConstantBlock&& rhs, const allocator_type& alloc);
  ConstantBlock(const ConstantBlock& rhs, const allocator_type& alloc);
  ConstantBlock(ConstantBlock&& rhs) noexcept;
  ConstantBlock(const ConstantBlock& rhs) = default;
  ConstantBlock& operator=(ConstantBlock&& rhs) = default;
  ConstantBlock& operator=(const ConstantBlock& rhs) = default;
  allocator_type get_allocator() const noexcept { return bytes_.get_allocator(); }

  const_iterator begin() const noexcept { return {slots_.data(), slots_.data() + slots_.size(), bytes_.data()}; }
  const_iterator end() const noexcept {
    const Slot* last = slots_.data() + slots_.size();
    return {last, last, bytes_.data()};
  }
  const_iterator find(uint32_t id) const noexcept;
  size_t count(uint32_t id) const noexcept { return find(id) != end() ? 1 : 0; }
  // Ids holding a value.
  size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // Drops values and regions; the storage is kept for the next frame.
  void clear() noexcept;

  // Places regions for (id, capacity) pairs in the order given, skipping ids already placed.
  void layOut(const std::pair<uint32_t, uint32_t>* entries, size_t count);
  // Stores size bytes as id's value (a null source with size 0 stores an empty value); returns the slot's
  // position, a hint for writeAt.
  uint32_t write(uint32_t id, const void* bytes, size_t size);
  // Sets id's value to size bytes, keeping the bytes it had up to that size; new bytes are zero.
  uint32_t resize(uint32_t id, size_t size);
  // The value's bytes for writing in place, null (size 0) when id holds no value.
  char* mutableData(uint32_t id, size_t& size) noexcept;

  // The cheap write: the slot at position must be id's and have room, else nothing is written and false is
  // returned (the caller then takes write()).
  bool writeAt(uint32_t position, uint32_t id, const void* bytes, size_t size) noexcept {
    if (position >= slots_.size()) return false;
    Slot& s = slots_[position];
    if (s.id != id || s.capacity < size) return false;
    if (s.size == kNone) ++count_;
    s.size = static_cast<uint32_t>(size);
    if (size != 0) std::memcpy(bytes_.data() + s.offset, bytes, size);
    return true;
  }

  const PmrVector<Slot>& slots() const noexcept { return slots_; }
  const PmrVector<char>& bytes() const noexcept { return bytes_; }

 private:
  uint32_t place(uint32_t id, size_t size, bool keep);
  uint32_t append(uint32_t capacity);

  PmrVector<Slot> slots_;  // sorted by id
  PmrVector<char> bytes_;
  uint32_t count_{0};
};

struct RenderData {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return customBehavior.get_allocator(); }

  explicit RenderData(const allocator_type& alloc) noexcept;
  RenderData(RenderData&& rhs, const allocator_type& alloc);
  RenderData(const RenderData& rhs, const allocator_type& alloc);
  RenderData(RenderData&& rhs) noexcept;
  RenderData(const RenderData& rhs);
  RenderData& operator=(RenderData&& rhs);
  RenderData& operator=(const RenderData& rhs);
  ~RenderData();

  ConstantBlock constants;
  PmrFlatIdMap<uint32_t, IntrusivePtr<gfx::Buffer>> buffers;
  PmrFlatIdMap<uint32_t, IntrusivePtr<gfx::Texture>> textures;
  PmrFlatIdMap<uint32_t, gfx::Sampler*> samplers;
  PmrString customBehavior;
};

struct PassFramebuffer {
  PassFramebuffer();
  PassFramebuffer(PassFramebuffer&& rhs) noexcept;
  PassFramebuffer(const PassFramebuffer& rhs);
  PassFramebuffer& operator=(PassFramebuffer&& rhs) noexcept;
  PassFramebuffer& operator=(const PassFramebuffer& rhs);
  ~PassFramebuffer();

  IntrusivePtr<gfx::RenderPass> renderPass;
  IntrusivePtr<gfx::Framebuffer> framebuffer;
  gfx::ColorList clearColors;
  float clearDepth{0.F};
  uint32_t clearStencil{0};
  // The resource fence of the last frame that drew with it: an entry no frame used goes at the frame's end.
  uint64_t fenceValue{0};
};

// ---- the graph --------------------------------------------------------------------------------------

template <uint32_t Kind>
struct RenderGraphSlot {
  uint32_t value{0};
};

using RenderGraphHandle =
    boost::variant2::variant<RenderGraphSlot<0>, RenderGraphSlot<1>, RenderGraphSlot<2>, RenderGraphSlot<3>,
                             RenderGraphSlot<4>, RenderGraphSlot<5>, RenderGraphSlot<6>, RenderGraphSlot<7>,
                             RenderGraphSlot<8>, RenderGraphSlot<9>, RenderGraphSlot<10>, RenderGraphSlot<11>,
                             RenderGraphSlot<12>, RenderGraphSlot<13>>;

struct RenderGraph {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return objects.get_allocator(); }

  struct Object {
    using allocator_type = PmrAllocator;
    allocator_type get_allocator() const noexcept { return children.get_allocator(); }
    explicit Object(const allocator_type& alloc) noexcept;
    Object(Object&& rhs, const allocator_type& alloc);
    Object(const Object& rhs, const allocator_type& alloc);
    Object(Object&& rhs) noexcept = default;
    Object(const Object& rhs) = default;
    Object& operator=(Object&& rhs) = default;
    Object& operator=(const Object& rhs) = default;

    PmrVector<uint32_t> children;
    PmrVector<uint32_t> parents;
  };

  struct Vertex {
    using allocator_type = PmrAllocator;
    allocator_type get_allocator() const noexcept { return outEdges.get_allocator(); }
    explicit Vertex(const allocator_type& alloc) noexcept;
    Vertex(Vertex&& rhs, const allocator_type& alloc);
    Vertex(const Vertex& rhs, const allocator_type& alloc);
    Vertex(Vertex&& rhs) noexcept = default;
    Vertex(const Vertex& rhs) = default;
    Vertex& operator=(Vertex&& rhs) = default;
    Vertex& operator=(const Vertex& rhs) = default;

    PmrVector<uint32_t> outEdges;
    PmrVector<uint32_t> inEdges;
    RenderGraphHandle handle;
  };

  explicit RenderGraph(const allocator_type& alloc) noexcept;
  RenderGraph(RenderGraph&& rhs, const allocator_type& alloc);
  RenderGraph(RenderGraph&& rhs) noexcept;
  RenderGraph(const RenderGraph& rhs) = delete;
  RenderGraph& operator=(RenderGraph&& rhs);
  RenderGraph& operator=(const RenderGraph& rhs) = delete;
  ~RenderGraph();

  uint32_t numVertices() const noexcept { return static_cast<uint32_t>(vertices.size()); }
  // The stored kind (0..13) of a vertex.
  uint32_t kindOf(uint32_t v) const noexcept { return static_cast<uint32_t>(vertices[v].handle.index()); }

  PmrVector<Object> objects;
  PmrVector<Vertex> vertices;
  PmrVector<PmrString> names;
  PmrVector<PmrString> layoutNames;
  PmrVector<RenderData> data;
  PmrVector<bool> valid;
  PmrVector<GraphicsPass> graphicsPasses;
  PmrVector<GraphicsSubpass> graphicsSubpasses;
  PmrVector<ComputeSubpass> computeSubpasses;
  PmrVector<ComputePass> computePasses;
  PmrVector<ResolvePass> resolvePasses;
  PmrVector<CopyPass> copyPasses;
  PmrVector<MovePass> movePasses;
  PmrVector<ShaderViewPass> shaderViewPasses;
  PmrVector<RenderQueue> renderQueues;
  PmrVector<SceneData> scenes;
  PmrVector<FullscreenQuad> fullscreenQuads;
  PmrVector<Dispatch> dispatches;
  PmrVector<PmrVector<RenderTargetClear>> clears;
  PmrVector<gfx::Viewport> viewports;
  PmrUnorderedMap<PmrString, uint32_t, PmrStringHash> index;
  PmrVector<uint32_t> vertexOrder;
};

// Adds a vertex of the payload's kind below parentID (kNoVertex for a root) and returns its id. A parent
// that names no vertex of the graph is not linked (and the vertex becomes a root).
uint32_t addVertex(GraphicsPass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(GraphicsSubpass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(ComputeSubpass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(ComputePass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(ResolvePass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(CopyPass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(MovePass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(ShaderViewPass&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(RenderQueue&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(SceneData&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(FullscreenQuad&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(Dispatch&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);
uint32_t addVertex(PmrVector<RenderTargetClear>&& payload, std::string_view name, std::string_view layoutName,
                   RenderGraph& g, uint32_t parentID = kNoVertex);
uint32_t addVertex(gfx::Viewport&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,
                   uint32_t parentID = kNoVertex);

// Records that child belongs to parent (nothing for kNoVertex). Ids that name no vertex are ignored.
void addParentChildEdge(uint32_t parentID, uint32_t childID, RenderGraph& g);

// Kind number and list of each payload type.
template <typename T>
struct RenderGraphKind;
#define QN_RENDER_GRAPH_KIND(Type, Kind, Member)                     \
  template <>                                                       \
  struct RenderGraphKind<Type> {                                    \
    static constexpr uint32_t value = Kind;                         \
    static PmrVector<Type>& list(RenderGraph& g) { return g.Member; } \
  };
QN_RENDER_GRAPH_KIND(GraphicsPass, 0, graphicsPasses)
QN_RENDER_GRAPH_KIND(GraphicsSubpass, 1, graphicsSubpasses)
QN_RENDER_GRAPH_KIND(ComputeSubpass, 2, computeSubpasses)
QN_RENDER_GRAPH_KIND(ComputePass, 3, computePasses)
QN_RENDER_GRAPH_KIND(ResolvePass, 4, resolvePasses)
QN_RENDER_GRAPH_KIND(CopyPass, 5, copyPasses)
QN_RENDER_GRAPH_KIND(MovePass, 6, movePasses)
QN_RENDER_GRAPH_KIND(ShaderViewPass, 7, shaderViewPasses)
QN_RENDER_GRAPH_KIND(RenderQueue, 8, renderQueues)
QN_RENDER_GRAPH_KIND(SceneData, 9, scenes)
QN_RENDER_GRAPH_KIND(FullscreenQuad, 10, fullscreenQuads)
QN_RENDER_GRAPH_KIND(Dispatch, 11, dispatches)
QN_RENDER_GRAPH_KIND(PmrVector<RenderTargetClear>, 12, clears)
QN_RENDER_GRAPH_KIND(gfx::Viewport, 13, viewports)
#undef QN_RENDER_GRAPH_KIND

// The payload of v as a T; boost::variant2::bad_variant_access when v is of another kind.
template <typename T>
T& get(uint32_t v, RenderGraph& g) {
  const auto& slot = boost::variant2::get<RenderGraphKind<T>::value>(g.vertices[v].handle);
  return RenderGraphKind<T>::list(g)[slot.value];
}
template <typename T>
const T& get(uint32_t v, const RenderGraph& g) {
  return get<T>(v, const_cast<RenderGraph&>(g));
}
template <typename T>
bool holds(uint32_t v, const RenderGraph& g) noexcept {
  return g.vertices[v].handle.index() == RenderGraphKind<T>::value;
}

}  // namespace render
}  // namespace qn
