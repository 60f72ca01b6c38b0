/*
 * Local setters store the new value and call invalidateChildren, which sets dirty and changed bits
 * on the node and passes them down to its descendants; world values are left alone at that point.
 * The world getters go through updateWorldTransform, which recomputes the dirty ancestors from the
 * top down, then this node, and clears the dirty bits. The changed bits outlive that step and
 * lapse when resetHasChangedFlags moves the version shared by all nodes. The dirty bits sit in the
 * block shared with script, so code that uses the plain ForJS stores must set them itself before a
 * world value is read.
 */
#pragma once
// qn::Node: the element of the scene graph scripts build. A named engine object with a parent, ordered
// children, a layer, an active flag and a local transform whose world transform is computed lazily.
// A 20-byte attribute block lives in native memory that scripts read and write in place; hierarchy,
// activation and transform changes raise per-node target events that the script layer forwards.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "core/data/Object.h"
#include "core/event/EventTarget.h"
#include "core/scene-graph/NodeEnum.h"
#include "core/script/ScriptSharedBuffer.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

namespace qn {

class Scene;

class Node : public QNObject {
 public:
  // Bits of the object flag word the node uses besides Destroyed.
  static constexpr uint32_t PERSIST_NODE = 0x40;
  static constexpr uint32_t BEING_DESTROYED = 0x80;
  static constexpr uint32_t BEING_DEACTIVATED = 0x100;

  // Passed to the constructor of _eventList as its slot count. The ids declared below run from 13
  // to 36, so they all lie under it; a new event needs an id below it as well.
  static constexpr size_t EVENT_SLOT_COUNT = 39;

  // Per-node events; the slot is the id scripts register under.
  QN_TARGET_EVENT(TransformChanged, Node, 13, TransformBit);
  QN_TARGET_EVENT(ChildAdded, Node, 18, Node*);
  QN_TARGET_EVENT(ChildRemoved, Node, 19, Node*);
  QN_TARGET_EVENT(ParentChanged, Node, 20, Node*);
  QN_TARGET_EVENT(MobilityChanged, Node, 21);
  QN_TARGET_EVENT(LayerChanged, Node, 22, uint32_t);
  QN_TARGET_EVENT(SiblingOrderChanged, Node, 23);
  QN_TARGET_EVENT(SiblingIndexChanged, Node, 24, int32_t);
  QN_TARGET_EVENT(Reattach, Node, 26);
  QN_TARGET_EVENT(RemovePersistRootNode, Node, 27);
  QN_TARGET_EVENT(ActiveNode, Node, 29, bool);
  QN_TARGET_EVENT(BatchCreatedEvent, Node, 30, bool);
  QN_TARGET_EVENT(SceneUpdated, Node, 31, Scene*);
  QN_TARGET_EVENT(LocalPositionUpdated, Node, 32, float, float, float);
  QN_TARGET_EVENT(LocalRotationUpdated, Node, 33, float, float, float, float);
  QN_TARGET_EVENT(LocalScaleUpdated, Node, 34, float, float, float);
  QN_TARGET_EVENT(LocalRTSUpdated, Node, 35, float, float, float, float, float, float, float, float, float, float);
  // Registered by scripts; nothing native raises it.
  QN_TARGET_EVENT(LightProbeBakingChanged, Node, 36);

  // Data other modules hang on a node.
  class UserData : public RefCounted {
   protected:
    // Protected, so a bare UserData cannot be created from outside: a module derives its own type
    // and the node holds it through an IntrusivePtr.
    UserData() = default;
  };

  // The block shared with script, little-endian, 20 bytes.
  struct SharedBlock {
    // Bit 0 gates TransformChanged, see emitTransformChanged. Script can set it through the shared
    // block without a native call.
    uint32_t eventMask{0};
    uint32_t layer{1U << 30};
    // TransformBit values. Starting at 7 (position 1, rotation 2, scale 4) makes the first world
    // read of a new node compute everything.
    uint32_t dirtyFlag{7};
    int32_t siblingIndex{0};
    uint8_t activeInHierarchy{0};
    uint8_t active{1};
    uint8_t isStatic{0};
    uint8_t reserved{0};
  };
  // Four 4-byte fields and four single bytes give 16 + 4 = 20 with no padding. Field order is part
  // of the contract with script too, and swapping two fields of equal size would still pass this
  // check.
  static_assert(sizeof(SharedBlock) == 20, "the script side reads a 20-byte block");

  Node();
  explicit Node(const std::string& name);
  ~Node() override;

  // --- engine object hooks
  void destruct() override;
  bool _destroy() override;        // NOLINT(readability-identifier-naming)
  bool _onPreDestroy() override;   // NOLINT(readability-identifier-naming)
  virtual void onPostActivated(bool /*active*/) {}
  virtual void onBatchCreated(bool dontChildPrefab);
  virtual void updateScene();
  bool _onPreDestroyBase();  // NOLINT(readability-identifier-naming)

  // --- identity
  const std::string& getUuid() const { return _id; }
  // The same string as getUuid, so setId changes what both return.
  const std::string& getId() const { return _id; }
  void setId(const std::string& id) { _id = id; }

  // --- hierarchy
  // Refuses (false, error line) a parent that is this node or one of its descendants.
  bool setParent(Node* parent, bool keepWorldTransform = false);
  Node* getParent() const { return _parent; }
  // Stores the pointer and nothing else: neither child list is touched, no event is raised and no
  // transform is invalidated. The caller has to keep those in step.
  void modifyParent(Node* parent) { _parent = parent; }
  void addChild(Node* child);
  void insertChild(Node* child, int32_t siblingIndex);
  void removeChild(Node* child);
  void removeFromParent();
  void removeAllChildren();
  void destroyAllChildren();
  void _setChildren(std::vector<IntrusivePtr<Node>>&& children);  // NOLINT(readability-identifier-naming)
  const std::vector<IntrusivePtr<Node>>& getChildren() const { return _children; }
  bool isChildOf(const Node* node) const;
  Node* getChildByName(const std::string& name) const;
  Node* getChildByUuid(const std::string& uuid) const;
  Node* getChildByPath(const std::string& path) const;
  std::string getPathInHierarchy() const;
  void setSiblingIndex(int32_t index);
  int32_t getSiblingIndex() const { return _shared.siblingIndex; }
  void _updateSiblingIndex();  // NOLINT(readability-identifier-naming)
  void walk(const std::function<void(Node*)>& preFunc);
  void walk(const std::function<void(Node*)>& preFunc, const std::function<void(Node*)>& postFunc);
  Scene* getScene() const { return _scene; }
  static void setScene(Node* node);
  static Node* instantiate(Node* node, bool flag);

  // --- activation and attributes
  void setActive(bool active);
  bool isActive() const { return _shared.active != 0; }
  bool isActiveInHierarchy() const { return _shared.activeInHierarchy != 0; }
  // Writes the byte as 0 or 1 and raises no event.
  void setActiveInHierarchy(bool v) { _shared.activeInHierarchy = v ? 1 : 0; }
  void setLayer(uint32_t layer);
  uint32_t getLayer() const { return _shared.layer; }
  void setStatic(bool v) { _shared.isStatic = v ? 1 : 0; }
  bool isStatic() const { return _shared.isStatic != 0; }
  uint32_t getMobility() const { return _mobility; }
  void setMobility(uint32_t m);
  bool isPersistNode() const { return (_objFlags & PERSIST_NODE) != 0; }
  // Changes its own bit and keeps the rest of the flag word, which also carries Destroyed and the
  // two BEING_ flags.
  void setPersistNode(bool v) { _objFlags = v ? (_objFlags | PERSIST_NODE) : (_objFlags & ~PERSIST_NODE); }
  void pauseSystemEvents(bool /*recursive*/) {}
  void resumeSystemEvents(bool /*recursive*/) {}
  UserData* getUserData() const { return _userData.get(); }
  void setUserData(UserData* data) { _userData = data; }
  uint32_t getEventMask() const { return _shared.eventMask; }
  void setEventMask(uint32_t mask) { _shared.eventMask = mask; }

  // --- the shared block
  SharedBlock& sharedBlock() { return _shared; }
  const SharedBlock& sharedBlock() const { return _shared; }
  // The script ArrayBuffer over the block, made on first demand (null without a running script engine).
  se::Object* initAndReturnSharedBuffer();

  // --- target events
  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false) {
    return _eventList.on<E>(std::forward<F>(fn), once);
  }
  bool off(int32_t id) { return _eventList.off(id); }
  template <typename E, typename... Args>
  void emit(Args&&... args) {
    // Puts this node in front of the event's own arguments, so a listener shared by several nodes
    // can tell which one raised it.
    _eventList.emit<E>(this, std::forward<Args>(args)...);
  }
  event::TargetEventListenerList& getEventList() { return _eventList; }

  // --- local transform
  void setPositionInternal(float x, float y, float z, bool fromScript);
  // Passing false for fromScript makes the setter raise LocalPositionUpdated, through which the
  // script side learns of a native change. The rotation and scale setters below work the same way.
  void setPosition(const Vec3& p) { setPositionInternal(p.x, p.y, p.z, false); }
  void setPosition(float x, float y, float z) { setPositionInternal(x, y, z, false); }
  const Vec3& getPosition() const { return _localPosition; }
  void setRotationInternal(float x, float y, float z, float w, bool fromScript);
  void setRotation(const Quaternion& q) { setRotationInternal(q.x, q.y, q.z, q.w, false); }
  void setRotation(float x, float y, float z, float w) { setRotationInternal(x, y, z, w, false); }
  const Quaternion& getRotation() const { return _localRotation; }
  void setScaleInternal(float x, float y, float z, bool fromScript);
  void setScale(const Vec3& s) { setScaleInternal(s.x, s.y, s.z, false); }
  void setScale(float x, float y, float z) { setScaleInternal(x, y, z, false); }
  const Vec3& getScale() const { return _localScale; }
  void setEulerAngles(float x, float y, float z);
  void setAngle(float z);
  float getAngle() const { return _euler.z; }
  // Refreshed from the local rotation when a rotation change left them stale.
  const Vec3& getEulerAngles();
  void rotate(const Quaternion& rot, NodeSpace space = NodeSpace::LOCAL, bool fromScript = false);
  void translate(const Vec3& delta, NodeSpace space = NodeSpace::LOCAL);
  void setRTS(const Quaternion* rot, const Vec3* pos, const Vec3* scale, bool fromScript = false);
  void setMatrix(const Mat4& m);
  // Plain stores for the script layer: no invalidation, no event (the caller sets the dirty bits).
  void setPositionForJS(float x, float y, float z) { _localPosition.set(x, y, z); }
  void setRotationForJS(float x, float y, float z, float w) { _localRotation.set(x, y, z, w); }
  void setRotationFromEulerForJS(float x, float y, float z) { _euler.set(x, y, z); }
  void setScaleForJS(float x, float y, float z) { _localScale.set(x, y, z); }

  // --- world transform
  void setWorldPosition(float x, float y, float z);
  void setWorldPosition(const Vec3& p) { setWorldPosition(p.x, p.y, p.z); }
  void setWorldRotation(float x, float y, float z, float w);
  void setWorldRotation(const Quaternion& q) { setWorldRotation(q.x, q.y, q.z, q.w); }
  void setWorldRotationFromEuler(float x, float y, float z);
  void setWorldScale(float x, float y, float z);
  void setWorldScale(const Vec3& s) { setWorldScale(s.x, s.y, s.z); }
  void setForward(const Vec3& direction);
  void lookAt(const Vec3& target, const Vec3& up = Vec3(0.F, 1.F, 0.F));
  void updateWorldTransform();
  const Mat4& getWorldMatrix();
  const Vec3& getWorldPosition();
  const Quaternion& getWorldRotation();
  const Vec3& getWorldScale();
  Mat4 getWorldRS();
  Mat4 getWorldRT();
  Vec3 inverseTransformPoint(const Vec3& p);

  // --- change tracking
  void invalidateChildren(TransformBit dirtyBit);
  uint32_t getDirtyFlag() const { return _shared.dirtyFlag; }
  // Replaces the whole flag on this node alone. It neither reaches descendants nor records changed
  // bits, unlike invalidateChildren.
  void setDirtyFlag(uint32_t v) { _shared.dirtyFlag = v; }
  // The stored bits count only while their stamp equals the global version. Bits 1 stamped at
  // version 5 read as 1 until resetHasChangedFlags makes the version 6, and as 0 from then on.
  uint32_t getChangedFlags() const { return _hasChangedFlagsVersion == globalFlagChangeVersion ? _hasChangedFlags : 0; }
  void setChangedFlags(uint32_t v) {
    // Stamp and bits must be written together: bits under an old stamp would read as 0.
    _hasChangedFlagsVersion = globalFlagChangeVersion;
    _hasChangedFlags = v;
  }
  uint32_t getFlagChangedVersion() const { return _hasChangedFlagsVersion; }
  // Clears the changed flags of every node at once by outdating their stamps, without visiting any
  // node.
  static void resetHasChangedFlags() { ++globalFlagChangeVersion; }
  static void clearNodeArray() {}
  static uint32_t getGlobalFlagChangeVersion() { return globalFlagChangeVersion; }

 protected:
  void updateWorldTransformRecursive(uint32_t& superDirtyBits);
  void applyParentChange(Node* oldParent, bool keepWorldTransform);
  void notifyHierarchyChanged(Node* oldParent);
  void checkActiveInHierarchy();
  void emitLocalRTS();
  // The one event gated by the mask. A transform change can be very frequent, and with bit 0 clear
  // it costs a single test.
  void emitTransformChanged(TransformBit bits) {
    if (_shared.eventMask & 1U) emit<TransformChanged>(bits);
  }

  event::TargetEventListenerList _eventList{EVENT_SLOT_COUNT};
  std::string _id;
  // A plain pointer, while _children holds counted ones: ownership runs from parent to child, and
  // a counted pointer here would form a cycle that keeps both alive.
  Node* _parent{nullptr};
  uint32_t _mobility{0};
  Scene* _scene{nullptr};
  IntrusivePtr<UserData> _userData;
  std::vector<IntrusivePtr<Node>> _children;
  ScriptSharedBuffer _sharedBuffer;

  Vec3 _localPosition{0.F, 0.F, 0.F};
  Vec3 _localScale{1.F, 1.F, 1.F};
  Quaternion _localRotation;
  // Euler form of _localRotation, valid while _eulerDirty is false. After a quaternion change
  // getEulerAngles derives it again on demand.
  Vec3 _euler{0.F, 0.F, 0.F};
  Vec3 _worldPosition{0.F, 0.F, 0.F};
  Vec3 _worldScale{1.F, 1.F, 1.F};
  Quaternion _worldRotation;
  // This and the three world values above are caches, current only while dirtyFlag is 0. Read them
  // directly only after updateWorldTransform.
  Mat4 _worldMatrix;

  // The value of globalFlagChangeVersion when _hasChangedFlags was last written.
  uint32_t _hasChangedFlagsVersion{0};
  uint32_t _hasChangedFlags{0};
  bool _eulerDirty{false};

  // Embedded in the node, so its address and lifetime are those of the node.
  SharedBlock _shared;

  static uint32_t globalFlagChangeVersion;
};

}  // namespace qn
