// The scene module's "Node": construction, the hierarchy, the transform setters (the "...ForJS" ones write
// the fields only), the changed flags and the direct fields. Arguments that would let the engine build a
// broken hierarchy (a null node to act on, a node made its own ancestor, a children list with holes or a
// loop) are refused with the conversion-failure report before the engine is called.
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace se {
class Value;
class Object;
}  // namespace se
namespace qn {
class Node;
namespace scene_bindings {
// A new parent for the call's receiver: null is allowed, the receiver itself or one of its descendants is not.
struct ParentNode {
  qn::Node* value{nullptr};
};
// A children list for the receiver: every entry a node, none of them the receiver or holding it below.
struct ChildList;
}  // namespace scene_bindings
}  // namespace qn
#include "bindings/kit/Convert.h"
// The module's own argument rules; the kit takes them through their Convert specialisations.
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::ParentNode* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::ChildList* to, se::Object* ctx);
QN_KIT_CONVERT_FROM(qn::scene_bindings::ParentNode);
QN_KIT_CONVERT_FROM(qn::scene_bindings::ChildList);

#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn, Node)

namespace qn {
namespace scene_bindings {
struct ChildList {
  std::vector<qn::IntrusivePtr<qn::Node>> value;
};
}  // namespace scene_bindings
}  // namespace qn

namespace {
using qn::Node;
using qn::kit::Present;
using qn::scene_bindings::ChildList;
using qn::scene_bindings::ParentNode;

// The receiver of a call whose argument is being converted (its class was checked by the wrapper).
Node* receiverOf(se::Object* ctx) {
  return ctx != nullptr ? static_cast<Node*>(ctx->getPrivateData()) : nullptr;
}

// True when `node` is `root` or lies below it along the children lists.
bool inSubtree(const Node* root, const Node* node) {
  if (root == node) return true;
  for (const auto& child : root->getChildren()) {
    if (child && inSubtree(child.get(), node)) return true;
  }
  return false;
}

// Plain stores into the node's protected fields, without the events the engine's setters raise.
struct NodeFields : Node {
  static void storeMobility(Node& n, int32_t v) { n.*(&NodeFields::_mobility) = static_cast<uint32_t>(v); }
};

std::string nodeId(Node& n) { return n.getId(); }
void setNodeId(Node& n, std::string id) { n.setId(id); }
Node* parentOf(Node& n) { return n.getParent(); }
void setParentField(Node& n, ParentNode p) { n.modifyParent(p.value); }
int32_t mobilityOf(Node& n) { return static_cast<int32_t>(n.getMobility()); }
void setMobilityEvent(Node& n, int32_t v) { n.setMobility(static_cast<uint32_t>(v)); }
std::string uuidOf(Node& n) { return n.getUuid(); }
float angleOf(Node& n) { return n.getAngle(); }
void setAngle(Node& n, float z) { n.setAngle(z); }
void setMatrix(Node& n, qn::Mat4 m) { n.setMatrix(m); }
uint32_t changedFlags(Node& n) { return n.getChangedFlags(); }
void setChangedFlags(Node& n, uint32_t v) { n.setChangedFlags(v); }
uint32_t flagVersion(Node& n) { return n.getFlagChangedVersion(); }
bool persistNode(Node& n) { return n.isPersistNode(); }
void setPersistNode(Node& n, bool v) { n.setPersistNode(v); }

void setParentKeep(Node& n, ParentNode p, bool keep) { n.setParent(p.value, keep); }
void setParentPlain(Node& n, ParentNode p) { n.setParent(p.value, false); }
void walkPre(Node& n, std::function<void(Node*)> pre) { n.walk(pre); }
void walkPrePost(Node& n, std::function<void(Node*)> pre, std::function<void(Node*)> post) { n.walk(pre, post); }
void addChild(Node& n, Present<Node*> child) { child.value->setParent(&n, false); }
void removeChild(Node& n, Node* child) { n.removeChild(child); }
void insertChild(Node& n, Present<Node*> child, int32_t index) {
  if (child.value->setParent(&n, false)) child.value->setSiblingIndex(index);
}
bool isChildOf(Node& n, Node* other) { return n.isChildOf(other); }
void invalidateChildren(Node& n, uint32_t bits) { n.invalidateChildren(static_cast<qn::TransformBit>(bits)); }
void translateLocal(Node& n, qn::Vec3 d) { n.translate(d, qn::NodeSpace::LOCAL); }
void translateIn(Node& n, qn::Vec3 d, int32_t space) { n.translate(d, static_cast<qn::NodeSpace>(space)); }
void lookAtUp(Node& n, qn::Vec3 target, qn::Vec3 up) { n.lookAt(target, up); }
void lookAtY(Node& n, qn::Vec3 target) { n.lookAt(target); }
void ignoreFlag(Node& /*n*/, bool /*recursive*/) {}
void setPosition4(Node& n, float x, float y, float z, bool js) { n.setPositionInternal(x, y, z, js); }
void setPosition3(Node& n, float x, float y, bool js) { n.setPositionInternal(x, y, n.getPosition().z, js); }
void setScale4(Node& n, float x, float y, float z, bool js) { n.setScaleInternal(x, y, z, js); }
void setScale3(Node& n, float x, float y, bool js) { n.setScaleInternal(x, y, n.getScale().z, js); }
void setEuler(Node& n, qn::Vec3 e) { n.setEulerAngles(e.x, e.y, e.z); }
qn::Vec3 inverseTransformPoint(Node& n, qn::Vec3 p) { return n.inverseTransformPoint(p); }
void worldPositionV(Node& n, qn::Vec3 p) { n.setWorldPosition(p.x, p.y, p.z); }
void worldPosition3(Node& n, float x, float y, float z) { n.setWorldPosition(x, y, z); }
void worldRotationQ(Node& n, qn::Quaternion q) { n.setWorldRotation(q.x, q.y, q.z, q.w); }
void worldRotation4(Node& n, float x, float y, float z, float w) { n.setWorldRotation(x, y, z, w); }
void worldScaleV(Node& n, qn::Vec3 s) { n.setWorldScale(s.x, s.y, s.z); }
void worldScale3(Node& n, float x, float y, float z) { n.setWorldScale(x, y, z); }
void setForward(Node& n, qn::Vec3 d) { n.setForward(d); }
bool isStaticFlag(Node& n) { return n.sharedBlock().isStatic != 0; }
void setStaticFlag(Node& n, bool v) { n.sharedBlock().isStatic = v ? 1 : 0; }
void setChildren(Node& n, ChildList list) { n._setChildren(std::move(list.value)); }
bool onPreDestroy(Node& n) { return n._onPreDestroy(); }

Node* makeNode() { return new (std::nothrow) Node(); }
Node* makeNamedNode(std::string name) { return new (std::nothrow) Node(name); }
}  // namespace

bool sevalue_to_native(const se::Value& from, ParentNode* to, se::Object* ctx) {
  Node* parent = nullptr;
  if (!qn::kit::fromScript(from, &parent, ctx, &qn::scene_bindings::kSceneModule)) return false;
  // Walks and transform updates would never end below a node that is its own ancestor.
  Node* self = receiverOf(ctx);
  for (Node* p = parent; p != nullptr && self != nullptr; p = p->getParent()) {
    if (p == self) return false;
  }
  to->value = parent;
  return true;
}

bool sevalue_to_native(const se::Value& from, ChildList* to, se::Object* ctx) {
  std::vector<qn::IntrusivePtr<Node>> list;
  if (!qn::kit::fromScript(from, &list, ctx, &qn::scene_bindings::kSceneModule)) return false;
  Node* self = receiverOf(ctx);
  for (const auto& child : list) {
    // A hole would be dereferenced by every later walk; a loop would make the walk endless.
    if (!child || (self != nullptr && inSubtree(child.get(), self))) return false;
  }
  to->value = std::move(list);
  return true;
}

bool js_register_qn_Node(se::Object* ns) {
  QN_KIT_BEGIN(qn, Node, qn::Node, "Node", js_qn_QNObject_proto);
  QN_KIT_BASE(qn::QNObject);
  QN_KIT_CTOR_SIG(0, &makeNode);
  QN_KIT_CTOR_SIG(1, &makeNamedNode);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);

  QN_KIT_PROP(_id, &nodeId, &setNodeId);
  QN_KIT_PROP(_parentInternal, &parentOf, &setParentField);
  QN_KIT_PROP(_mobility, &mobilityOf, &NodeFields::storeMobility);
  QN_KIT_PROP_RO(uuid, &uuidOf);
  QN_KIT_PROP(angle, &angleOf, &setAngle);
  QN_KIT_PROP_WO(matrix, &setMatrix);
  QN_KIT_PROP(hasChangedFlags, &changedFlags, &setChangedFlags);
  QN_KIT_PROP_RO(flagChangedVersion, &flagVersion);
  QN_KIT_PROP(_persistNode, &persistNode, &setPersistNode);
  QN_KIT_PROP(mobility, &mobilityOf, &setMobilityEvent);

  QN_KIT_METHOD(onPostActivated);
  QN_KIT_SIG(setParent, 0, &setParentKeep);
  QN_KIT_SIG(setParent, 1, &setParentPlain);
  QN_KIT_METHOD_FAMILY(setParent, kit_sig_setParent_0, kit_sig_setParent_1);
  QN_KIT_METHOD_FN(modifyParent, &setParentField);
  QN_KIT_METHOD(getScene);
  QN_KIT_SIG(walk, 0, &walkPre);
  QN_KIT_SIG(walk, 1, &walkPrePost);
  QN_KIT_METHOD_FAMILY(walk, kit_sig_walk_0, kit_sig_walk_1);
  QN_KIT_METHOD(destroyAllChildren);
  QN_KIT_METHOD(_updateSiblingIndex);
  QN_KIT_METHOD_FN(addChild, &addChild);
  QN_KIT_METHOD_FN(removeChild, &removeChild);
  QN_KIT_METHOD(removeFromParent);
  QN_KIT_METHOD(removeAllChildren);
  QN_KIT_METHOD_FN(isChildOf, &isChildOf);
  QN_KIT_METHOD(setActive);
  QN_KIT_METHOD(setSiblingIndex);
  QN_KIT_METHOD(isActive);
  QN_KIT_METHOD(getParent);
  QN_KIT_METHOD(getChildByUuid);
  QN_KIT_METHOD(getChildByName);
  QN_KIT_METHOD(getChildByPath);
  QN_KIT_METHOD(getSiblingIndex);
  QN_KIT_METHOD_FN(insertChild, &insertChild);
  QN_KIT_METHOD_FN(invalidateChildren, &invalidateChildren);
  QN_KIT_SIG(translate, 0, &translateIn);
  QN_KIT_SIG(translate, 1, &translateLocal);
  QN_KIT_METHOD_FAMILY(translate, kit_sig_translate_0, kit_sig_translate_1);
  QN_KIT_SIG(lookAt, 0, &lookAtUp);
  QN_KIT_SIG(lookAt, 1, &lookAtY);
  QN_KIT_METHOD_FAMILY(lookAt, kit_sig_lookAt_0, kit_sig_lookAt_1);
  QN_KIT_METHOD_FN(pauseSystemEvents, &ignoreFlag);
  QN_KIT_METHOD_FN(resumeSystemEvents, &ignoreFlag);
  QN_KIT_METHOD(getPathInHierarchy);
  QN_KIT_SIG(setPositionInternal, 0, &setPosition4);
  QN_KIT_SIG(setPositionInternal, 1, &setPosition3);
  QN_KIT_METHOD_FAMILY(setPositionInternal, kit_sig_setPositionInternal_0, kit_sig_setPositionInternal_1);
  QN_KIT_METHOD(setPositionForJS);
  QN_KIT_METHOD(setRotationInternal);
  QN_KIT_METHOD(setRotationForJS);
  QN_KIT_METHOD_FN(setEulerAngles, &setEuler);
  QN_KIT_METHOD(setRotationFromEulerForJS);
  QN_KIT_SIG(setScaleInternal, 0, &setScale4);
  QN_KIT_SIG(setScaleInternal, 1, &setScale3);
  QN_KIT_METHOD_FAMILY(setScaleInternal, kit_sig_setScaleInternal_0, kit_sig_setScaleInternal_1);
  QN_KIT_METHOD(setScaleForJS);
  QN_KIT_METHOD_FN(inverseTransformPoint, &inverseTransformPoint);
  QN_KIT_SIG(setWorldPosition, 0, &worldPositionV);
  QN_KIT_SIG(setWorldPosition, 1, &worldPosition3);
  QN_KIT_METHOD_FAMILY(setWorldPosition, kit_sig_setWorldPosition_0, kit_sig_setWorldPosition_1);
  QN_KIT_SIG(setWorldRotation, 0, &worldRotationQ);
  QN_KIT_SIG(setWorldRotation, 1, &worldRotation4);
  QN_KIT_METHOD_FAMILY(setWorldRotation, kit_sig_setWorldRotation_0, kit_sig_setWorldRotation_1);
  QN_KIT_SIG(setWorldScale, 0, &worldScaleV);
  QN_KIT_SIG(setWorldScale, 1, &worldScale3);
  QN_KIT_METHOD_FAMILY(setWorldScale, kit_sig_setWorldScale_0, kit_sig_setWorldScale_1);
  QN_KIT_METHOD(setWorldRotationFromEuler);
  QN_KIT_METHOD(updateWorldTransform);
  QN_KIT_METHOD_FN(setForward, &setForward);
  QN_KIT_METHOD_FN(isStatic, &isStaticFlag);
  QN_KIT_METHOD_FN(setStatic, &setStaticFlag);
  QN_KIT_METHOD(setLayer);
  QN_KIT_METHOD(getLayer);
  QN_KIT_METHOD_FN(_setChildren, &setChildren);
  QN_KIT_METHOD_FN(_onPreDestroy, &onPreDestroy);
  QN_KIT_METHOD(_onPreDestroyBase);

  QN_KIT_STATIC(instantiate);
  QN_KIT_STATIC_FN(setScene, +[](Present<Node*> node) { Node::setScene(node.value); });
  QN_KIT_STATIC(resetHasChangedFlags);
  QN_KIT_STATIC(clearNodeArray);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
