/*
 * Holds the state of a pass that building, compiling and executing the graph share. The node owns
 * its executable, while resources are reached through handles and plain pointers that it does not
 * own. Its own methods fill the reads, writes and attachments; the friend classes set the grouping
 * and lifetime state directly, and other code sees it through getters. Passes are linked by raw
 * pointers, so a node must stay at its address while a chain refers to it.
 */
#pragma once
// One pass of the frame graph: what it reads and writes, its render-target attachments, and how compilation
// groups it (subpass chain, merge chain, device-pass index). Also the executable interface of a pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/frame-graph/Handle.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace framegraph {

class FrameGraph;
class PassResourceTable;
class VirtualResource;

// The work of a pass, behind an interface so that PassNode can own and run it without knowing its
// concrete type.
class Executable {
 public:
  // PassNode deletes its pass through a pointer to this type, which requires a virtual destructor.
  virtual ~Executable() = default;
  virtual void execute(const PassResourceTable& resourceTable) = 0;
};

// One render-target attachment of a pass.
struct TargetAttachment {
  // The numbers matter: addAttachment adds a non-zero usage to 12 to get the slot, and zero marks
  // a colour attachment.
  enum class Usage : uint8_t { COLOR = 0, DEPTH = 1, STENCIL = 2, DEPTH_STENCIL = 3 };
  // Asks addAttachment to choose the slot; it lies outside 0 to 15, so it cannot be confused with
  // a real one.
  static constexpr uint8_t AUTO_SLOT = 0xFF;
  // Colour slots 0..12; depth and stencil usages take 12 + usage.
  static constexpr uint8_t COLOR_SLOT_COUNT = 13;
  static constexpr uint8_t MAX_DEPTH_USAGE = 3;

  struct Descriptor {
    Usage usage{Usage::COLOR};
    uint8_t slot{AUTO_SLOT};
    uint8_t writeMask{0xFF};
    gfx::LoadOp loadOp{gfx::LoadOp::DISCARD};
    gfx::Color clearColor;
    float clearDepth{1.F};
    uint8_t clearStencil{0};
    gfx::AccessFlags accessesBefore{gfx::AccessFlagBit::NONE};
    gfx::AccessFlags accessesAfter{gfx::AccessFlagBit::NONE};
  };

  Handle textureHandle;
  Descriptor desc;
  uint8_t level{0};
  uint8_t layer{0};
  uint8_t index{0};
  gfx::StoreOp storeOp{gfx::StoreOp::DISCARD};

  bool isColor() const { return desc.usage == Usage::COLOR; }
};

class PassNode final {
 public:
  // Takes ownership of pass, which must come from new because the node deletes it.
  PassNode(InsertPoint insertPoint, const StringHandle& name, Handle::IndexType id, Executable* pass);
  ~PassNode();
  PassNode(const PassNode&) = delete;
  PassNode& operator=(const PassNode&) = delete;

  Handle read(FrameGraph& graph, const Handle& input);
  Handle write(FrameGraph& graph, const Handle& output);
  // False (with an error line) for an attachment whose slot cannot be represented: a fourteenth colour
  // attachment, a colour slot of 16 or more, or a depth or stencil usage above 3.
  bool addAttachment(const TargetAttachment& attachment);
  // Changes nothing. usedSlotMask is consulted only for a colour attachment with AUTO_SLOT; an
  // explicit slot is checked for range alone.
  static bool isValidAttachment(const TargetAttachment::Descriptor& desc, uint16_t usedSlotMask);
  const TargetAttachment* findAttachment(const FrameGraph& graph, const VirtualResource* resource) const;
  TargetAttachment* findAttachment(const FrameGraph& graph, const VirtualResource* resource);

  bool isAlive() const { return _refCount != 0; }
  Executable* getPass() const { return _pass.get(); }
  const std::vector<Handle>& getReads() const { return _reads; }
  const std::vector<Handle>& getWrites() const { return _writes; }
  const std::vector<TargetAttachment>& getAttachments() const { return _attachments; }
  const StringHandle& getName() const { return _name; }
  uint32_t getRefCount() const { return _refCount; }
  PassNode* getHead() const { return _head; }
  PassNode* getNext() const { return _next; }
  uint16_t getUsedSlotMask() const { return _usedSlotMask; }
  Handle::IndexType getId() const { return _id; }
  uint16_t getDevicePassIndex() const { return _devicePassIndex; }
  InsertPoint getInsertPoint() const { return _insertPoint; }
  bool isKeepAlive() const { return _keepAlive; }
  bool isInSubpass() const { return _inSubpass; }
  bool closesSubpass() const { return _closesSubpass; }
  bool clearsTarget() const { return _clearsTarget; }
  bool isClearIgnorable() const { return _clearIgnorable; }
  bool hasOwnViewport() const { return _ownViewport; }
  const gfx::Viewport& getViewport() const { return _viewport; }
  const gfx::Rect& getScissor() const { return _scissor; }
  const std::vector<VirtualResource*>& getToAcquire() const { return _toAcquire; }
  const std::vector<VirtualResource*>& getToRelease() const { return _toRelease; }

 private:
  friend class FrameGraph;
  friend class PassNodeBuilder;
  friend class DevicePass;

  void acquireTransients();
  void releaseTransients();

  std::unique_ptr<Executable> _pass;
  std::vector<Handle> _reads;
  std::vector<Handle> _writes;
  std::vector<TargetAttachment> _attachments;
  // Resources to request before and release after execution. The pointers are not owned, and
  // imported entries are skipped when the lists are walked.
  std::vector<VirtualResource*> _toAcquire;
  std::vector<VirtualResource*> _toRelease;
  StringHandle _name;
  uint32_t _refCount{0};
  PassNode* _head{nullptr};
  // Next pass of the chain; acquireTransients and releaseTransients follow it until null, so the
  // links must not form a loop.
  PassNode* _next{nullptr};
  // Bit n stands for slot n: colour slot 0 together with a DEPTH attachment gives 0x2001.
  uint16_t _usedSlotMask{0};
  Handle::IndexType _id{0};
  uint16_t _devicePassIndex{0};
  InsertPoint _insertPoint{0};
  // Set when the pass writes an imported resource; no method of this class clears it again.
  bool _keepAlive{false};
  bool _inSubpass{false};
  bool _closesSubpass{false};
  // True as soon as one attachment has loadOp CLEAR, whatever the others use.
  bool _clearsTarget{false};
  bool _clearIgnorable{false};
  bool _ownViewport{false};
  gfx::Viewport _viewport;
  gfx::Rect _scissor;
};

}  // namespace framegraph
}  // namespace qn
