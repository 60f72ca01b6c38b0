// Node identity, hierarchy, activation and destruction. Transforms are in NodeTransform.cpp.
#include "core/scene-graph/Node.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

#include "base/Log.h"
#include "core/platform/Debug.h"
#include "core/scene-graph/SceneRootType.h"
#include "core/utils/IDGenerator.h"

namespace qn {

namespace {
// Registered by every scene made; always the same type.
std::atomic<const std::type_info*> sceneRootType{nullptr};
}  // namespace

// Relaxed ordering is enough: the type_info exists for the whole program, so no other data has to
// be published along with the pointer.
void setSceneRootType(const std::type_info& type) { sceneRootType.store(&type, std::memory_order_relaxed); }

bool isSceneRootType(const std::type_info& type) {
  const std::type_info* root = sceneRootType.load(std::memory_order_relaxed);
  // Compares the types themselves, not their addresses, since one type can have several type_info
  // objects across shared libraries. The result is false until a type is registered.
  return root != nullptr && *root == type;
}

uint32_t Node::globalFlagChangeVersion = 0;

Node::Node() : Node(std::string()) {}

Node::Node(const std::string& name) : QNObject(std::string()) {
  // The shared block and transforms start from their member initialisers; the script buffer over the
  // block is made when the script layer asks for it.
  _id = nodeIdGenerator().nextId();
  _name = name.empty() ? std::string("New Node") : name;
}

Node::~Node() {
  // Children hold a raw pointer to their parent, so a child kept alive by another reference would
  // otherwise point to freed memory.
  for (auto& child : _children) {
    if (child) child->_parent = nullptr;
  }
  _sharedBuffer.destroy();
  _children.clear();
  _userData = nullptr;
}

void Node::destruct() {
  QNObject::destruct();
  _children.clear();
  _scene = nullptr;
  _userData = nullptr;
}

bool Node::_destroy() {
  const bool ok = QNObject::_destroy();
  // Runs only when the base accepted the request. The node is still linked to its parent here,
  // which setActive needs in order to emit ActiveNode.
  if (ok) setActive(false);
  return ok;
}

bool Node::_onPreDestroy() { return _onPreDestroyBase(); }

void Node::onBatchCreated(bool dontChildPrefab) { emit<BatchCreatedEvent>(dontChildPrefab); }

// Copies the scene from the direct parent, so within a subtree a parent has to be updated before
// its children; the pre-order walk in applyParentChange gives that order.
void Node::updateScene() {
  if (_parent == nullptr) return;
  _scene = _parent->_scene;
  emit<SceneUpdated>(_scene);
}

se::Object* Node::initAndReturnSharedBuffer() {
  if (_sharedBuffer.isEmpty()) _sharedBuffer.initialize(&_shared, sizeof(SharedBlock));
  return _sharedBuffer.getJSArrayBuffer();
}

// --- hierarchy

bool Node::isChildOf(const Node* node) const {
  // Starts at this node, so a node counts as its own child; setParent relies on that to refuse a
  // node as its own parent.
  for (const Node* p = this; p != nullptr; p = p->_parent) {
    if (p == node) return true;
  }
  return false;
}

// A refusal changes nothing, and naming the current parent again returns true without an event.
// Otherwise _parent is switched first, and ParentChanged fires while the old parent still lists
// the node and the new one does not yet.
bool Node::setParent(Node* parent, bool keepWorldTransform) {
  // A parent inside this node's own subtree would close a loop that every walk and update then follows
  // for ever.
  if (parent != nullptr && parent->isChildOf(this)) {
    QN_LOG_ERROR("Node \"%s\" cannot become a child of itself or of its descendant \"%s\"", _name.c_str(),
                 parent->_name.c_str());
    return false;
  }
  // The world values must be brought up to date while _parent is still the old one, because
  // applyParentChange derives the new local values from them.
  if (keepWorldTransform) updateWorldTransform();
  Node* oldParent = _parent;
  if (parent == oldParent) return true;
  // The list change below may drop the old parent's last reference to this node.
  IntrusivePtr<Node> self(this);
  _parent = parent;
  _shared.siblingIndex = 0;
  applyParentChange(oldParent, keepWorldTransform);
  emit<ParentChanged>(oldParent);
  if (oldParent != nullptr && (oldParent->_objFlags & BEING_DESTROYED) == 0) {
    auto& list = oldParent->_children;
    auto it = std::find_if(list.begin(), list.end(), [this](const IntrusivePtr<Node>& n) { return n.get() == this; });
    if (it == list.end()) return true;
    list.erase(it);
    // siblingIndex mirrors the list position: taking index 1 out of four nodes turns the former 2
    // and 3 into 1 and 2.
    for (size_t i = 0; i < list.size(); ++i) list[i]->_shared.siblingIndex = static_cast<int32_t>(i);
    oldParent->emit<SiblingOrderChanged>();
    oldParent->emit<ChildRemoved>(this);
  }
  if (parent != nullptr) {
    parent->_children.emplace_back(this);
    _shared.siblingIndex = static_cast<int32_t>(parent->_children.size() - 1);
    parent->emit<ChildAdded>(this);
  }
  notifyHierarchyChanged(oldParent);
  return true;
}

void Node::applyParentChange(Node* oldParent, bool keepWorldTransform) {
  // Only a move into a different scene is passed down the subtree. Detaching, or joining a parent
  // that has no scene, leaves _scene as it was.
  if (_parent != nullptr && _parent->_scene != nullptr &&
      (oldParent == nullptr || oldParent->_scene != _parent->_scene)) {
    walk([](Node* n) { n->updateScene(); });
  }
  if (keepWorldTransform) {
    if (_parent != nullptr) {
      _parent->updateWorldTransform();
      // A parent scaled almost to nothing has no usable inverse: 0.005 on each axis gives a
      // determinant of 0.000000125, under the limit. The local values are then kept and the world
      // transform is recomputed, so the node may move.
      if (std::abs(_parent->_worldMatrix.determinant()) <= 1e-6F) {
        QN_LOGW("14300");
        _shared.dirtyFlag |= toBits(TransformBit::TRS);
        updateWorldTransform();
      } else {
        // Undoes the parent's transform: with an unrotated, unscaled parent at x = 10 and this
        // node at world x = 12, the local x becomes 2.
        Mat4 local = _parent->_worldMatrix.getInversed() * _worldMatrix;
        Mat4::toRTS(local, &_localRotation, &_localPosition, &_localScale);
      }
    } else {
      _localPosition = _worldPosition;
      _localRotation = _worldRotation;
      _localScale = _worldScale;
    }
    emitLocalRTS();
    _eulerDirty = true;
  }
  invalidateChildren(TransformBit::TRS);
}

void Node::notifyHierarchyChanged(Node* /*oldParent*/) {
  emit<Reattach>();
  checkActiveInHierarchy();
}

// Announces a mismatch through ActiveNode and does not write activeInHierarchy itself. Without a
// parent the node counts as inactive, so detaching an active one emits ActiveNode(false).
void Node::checkActiveInHierarchy() {
  if ((_objFlags & PERSIST_NODE) && (_parent == nullptr || !isSceneRootType(typeid(*_parent)))) {
    emit<RemovePersistRootNode>();
  }
  const bool shouldBeActive = _shared.active != 0 && _parent != nullptr && _parent->_shared.activeInHierarchy != 0;
  if (shouldBeActive != (_shared.activeInHierarchy != 0)) emit<ActiveNode>(shouldBeActive);
}

void Node::addChild(Node* child) {
  if (child != nullptr) child->setParent(this, false);
}

void Node::insertChild(Node* child, int32_t siblingIndex) {
  if (child == nullptr) return;
  // setParent also returns true for a node that is already a child here, so this call can simply
  // reorder it.
  if (child->setParent(this, false)) child->setSiblingIndex(siblingIndex);
}

void Node::removeChild(Node* child) {
  if (child == nullptr) return;
  auto it = std::find_if(_children.begin(), _children.end(),
                         [child](const IntrusivePtr<Node>& n) { return n.get() == child; });
  // The search keeps a node that belongs to another parent from being detached by mistake.
  if (it != _children.end()) child->setParent(nullptr, false);
}

void Node::removeFromParent() {
  if (_parent != nullptr) _parent->removeChild(this);
}

void Node::removeAllChildren() {
  // Runs backwards because setParent erases the entry from this list. The size is checked again
  // each time, as listeners may remove further children.
  for (size_t i = _children.size(); i > 0; --i) {
    if (i - 1 < _children.size() && _children[i - 1]) _children[i - 1]->setParent(nullptr, false);
  }
  _children.clear();
}

void Node::destroyAllChildren() {
  // Children stay listed until the frame's deferred destruction, so a copy of the list is walked.
  std::vector<IntrusivePtr<Node>> copy = _children;
  for (auto& child : copy) child->_destroy();
}

void Node::_setChildren(std::vector<IntrusivePtr<Node>>&& children) { _children = std::move(children); }

Node* Node::getChildByName(const std::string& name) const {
  if (name.empty()) {
    QN_LOGI("Invalid name");
    return nullptr;
  }
  for (const auto& c : _children) {
    if (c->_name == name) return c.get();
  }
  return nullptr;
}

Node* Node::getChildByUuid(const std::string& uuid) const {
  if (uuid.empty()) {
    QN_LOGI("Invalid uuid");
    return nullptr;
  }
  for (const auto& c : _children) {
    if (c->_id == uuid) return c.get();
  }
  return nullptr;
}

// Follows names downwards, taking the first child that matches at each level, without trying a
// later namesake. Empty segments are skipped, so "/a//b" equals "a/b", and an empty path returns
// this node.
Node* Node::getChildByPath(const std::string& path) const {
  const Node* cur = this;
  size_t pos = 0;
  while (cur != nullptr && pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) {
      const std::string segment = path.substr(pos, next - pos);
      const Node* found = nullptr;
      for (const auto& c : cur->_children) {
        if (c->_name == segment) {
          found = c.get();
          break;
        }
      }
      cur = found;
    }
    pos = next + 1;
  }
  return const_cast<Node*>(cur);
}

std::string Node::getPathInHierarchy() const {
  std::string result = _name;
  // Stops before the topmost ancestor: for B under A under a root, the result is "A/B" without the
  // root's name.
  for (const Node* p = _parent; p != nullptr && p->_parent != nullptr; p = p->_parent) {
    result = p->_name + "/" + result;
  }
  return result;
}

void Node::setSiblingIndex(int32_t index) {
  if (_parent == nullptr) return;
  if (_parent->_objFlags & BEING_DEACTIVATED) {
    debug::errorById(3821);
    return;
  }
  auto& list = _parent->_children;
  const auto n = static_cast<int32_t>(list.size());
  const int32_t target = index == -1 ? n - 1 : index;
  auto it = std::find_if(list.begin(), list.end(), [this](const IntrusivePtr<Node>& c) { return c.get() == this; });
  const int32_t current = it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
  if (target == current) return;
  IntrusivePtr<Node> self(this);
  if (current != -1) list.erase(it);
  // The target is a position after the erase: moving A to 2 in A, B, C, D leaves B, C, D and gives
  // B, C, A, D. A target past the end appends, as does a negative one such as -2, which the cast
  // turns into 4294967294.
  if (static_cast<uint32_t>(target) < list.size()) {
    list.insert(list.begin() + target, self);
  } else {
    list.push_back(self);
  }
  _parent->_updateSiblingIndex();
  emit<SiblingIndexChanged>(target);
}

void Node::_updateSiblingIndex() {
  for (size_t i = 0; i < _children.size(); ++i) _children[i]->_shared.siblingIndex = static_cast<int32_t>(i);
  emit<SiblingOrderChanged>();
}

void Node::walk(const std::function<void(Node*)>& preFunc) { walk(preFunc, nullptr); }

void Node::walk(const std::function<void(Node*)>& preFunc, const std::function<void(Node*)>& postFunc) {
  if (preFunc) preFunc(this);
  // The index and the size are read anew at each step, so children that preFunc appends are
  // visited too and no iterator goes stale.
  for (size_t i = 0; i < _children.size(); ++i) _children[i]->walk(preFunc, postFunc);
  if (postFunc) postFunc(this);
}

void Node::setScene(Node* node) {
  if (node != nullptr) node->updateScene();
}

Node* Node::instantiate(Node* node, bool flag) {
  if (node != nullptr) {
    node->_parent = nullptr;
    node->onBatchCreated(flag);
  }
  return node;
}

// --- activation and attributes

void Node::setActive(bool active) {
  const uint8_t v = active ? 1 : 0;
  if (_shared.active == v) return;
  _shared.active = v;
  // Under an inactive parent only the node's own flag changes; checkActiveInHierarchy combines it
  // with the parent's state later.
  if (_parent != nullptr && _parent->_shared.activeInHierarchy != 0) emit<ActiveNode>(active);
}

void Node::setLayer(uint32_t layer) {
  _shared.layer = layer;
  emit<LayerChanged>(layer);
}

void Node::setMobility(uint32_t m) {
  _mobility = m;
  emit<MobilityChanged>();
}

// --- destruction

bool Node::_onPreDestroyBase() {
  const uint32_t oldFlags = _objFlags;
  // Set before any event goes out. Children destroyed later see it on their parent and leave the
  // parent's list alone, and setParent makes the same check on the old parent.
  _objFlags |= BEING_DESTROYED;
  const bool destroyedByParent = _parent != nullptr && (_parent->_objFlags & BEING_DESTROYED) != 0;
  if (oldFlags & PERSIST_NODE) emit<RemovePersistRootNode>();
  if (!destroyedByParent && _parent != nullptr) {
    // Erasing the list entry may drop the last reference, and the node is still used below.
    IntrusivePtr<Node> self(this);
    emit<ParentChanged>(this);
    auto& list = _parent->_children;
    auto it = std::find_if(list.begin(), list.end(), [this](const IntrusivePtr<Node>& c) { return c.get() == this; });
    if (it != list.end()) list.erase(it);
    _shared.siblingIndex = 0;
    for (size_t i = 0; i < list.size(); ++i) list[i]->_shared.siblingIndex = static_cast<int32_t>(i);
    _parent->emit<SiblingOrderChanged>();
    _parent->emit<ChildRemoved>(this);
  }
  // Comes last so that this node's own listeners still receive the events emitted above.
  _eventList.offAll();
  return destroyedByParent;
}

}  // namespace qn
