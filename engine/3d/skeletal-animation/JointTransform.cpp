#include "3d/skeletal-animation/JointTransform.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/scene-graph/Node.h"

namespace qn {

namespace {
struct JointTransformCache {
  std::unordered_map<std::string, IJointTransform*> map;
  std::vector<IJointTransform*> stack;
};

JointTransformCache& cache() {
  static JointTransformCache instance;
  return instance;
}
}  // namespace

IJointTransform::IJointTransform(Node* n) : node(n), _nodeId(n != nullptr ? n->getId() : std::string()) {}

IJointTransform::~IJointTransform() {
  auto& map = cache().map;
  auto it = map.find(_nodeId);
  if (it != map.end() && it->second == this) map.erase(it);
}

IJointTransform* acquireJointTransform(Node* node, Node* root) {
  if (node == nullptr || node == root) return nullptr;
  // A node outside root's subtree would walk past the scene root: no chain.
  bool under = false;
  for (Node* p = node->getParent(); p != nullptr; p = p->getParent()) {
    if (p == root) {
      under = true;
      break;
    }
  }
  if (!under) return nullptr;

  JointTransformCache& c = cache();
  IJointTransform* top = nullptr;
  size_t depth = 0;
  for (Node* p = node; p != nullptr && p != root; p = p->getParent(), ++depth) {
    auto it = c.map.find(p->getId());
    if (it != c.map.end()) {
      if (depth == 0) return it->second;
      top = it->second;
      break;
    }
    auto* created = new IJointTransform(p);
    c.map[p->getId()] = created;
    c.stack.resize(depth + 1);
    c.stack[depth] = created;
  }
  // Link each new entry to the one above it (the deepest to the cached top, which may be null).
  for (size_t i = depth; i-- > 0;) {
    c.stack[i]->parent = (i + 1 < depth) ? c.stack[i + 1] : top;
  }
  IJointTransform* first = depth > 0 ? c.stack[0] : nullptr;
  for (auto& slot : c.stack) slot = nullptr;
  return first;
}

Mat4 computeJointWorldMatrix(IJointTransform* transform, int32_t stamp) {
  return updateJointWorldMatrix(transform, stamp);
}

namespace detail {
uint64_t jointLinkComputations = 0;

const Mat4& updateJointChain(IJointTransform* transform, int32_t stamp) {
  JointTransformCache& c = cache();
  const IJointTransform* base = nullptr;
  size_t pushed = 0;
  for (IJointTransform* t = transform; t != nullptr; t = t->parent.get()) {
    const bool fresh = jointLinkFresh(t, stamp);
    t->stamp = stamp;
    if (fresh) {
      base = t;
      break;
    }
    if (c.stack.size() <= pushed) c.stack.resize(pushed + 1);
    c.stack[pushed++] = t;
  }
  for (size_t i = pushed; i-- > 0;) {
    IJointTransform* t = c.stack[i];
    computeJointLink(t, base);
    base = t;
    c.stack[i] = nullptr;
  }
  return transform->world;
}
}  // namespace detail

void dropJointTransforms(Node* node) {
  if (node == nullptr) return;
  JointTransformCache& c = cache();
  auto it = c.map.find(node->getId());
  if (it == c.map.end()) return;
  for (IJointTransform* t = it->second; t != nullptr; t = t->parent.get()) {
    auto entry = c.map.find(t->nodeId());
    if (entry != c.map.end() && entry->second == t) c.map.erase(entry);
  }
}

uint64_t jointTransformComputations() { return detail::jointLinkComputations; }

}  // namespace qn
