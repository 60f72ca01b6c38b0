#include "3d/skeletal-animation/JointTransform.h"

#include <cstring>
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

// The node's local matrix is Mat4::fromRTS(rotation, position, scale) and the link's matrix the parent's
// times it (Mat4::multiply). Both are computed here with the same float operations in the same order, so the
// values are the same bit for bit, but with the local matrix's columns kept in registers: no round trip
// through memory and none of the 3x3 matrix calls fromRTS makes (about 150 instructions of the 250 a link
// cost). Each link of each changed joint pays this every frame.
void computeJointLink(IJointTransform* t, const IJointTransform* parent) {
  const Node* n = t->node;
  const Quaternion& q = n->getRotation();
  const Vec3& p = n->getPosition();
  const Vec3& s = n->getScale();
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // Mat3::fromQuat's nine elements, each then scaled by its column's scale as fromRTS does.
  const float l0 = (1.F - 2.F * (y * y + z * z)) * s.x;
  const float l1 = (2.F * (x * y + w * z)) * s.x;
  const float l2 = (2.F * (x * z - w * y)) * s.x;
  const float l4 = (2.F * (x * y - w * z)) * s.y;
  const float l5 = (1.F - 2.F * (x * x + z * z)) * s.y;
  const float l6 = (2.F * (y * z + w * x)) * s.y;
  const float l8 = (2.F * (x * z + w * y)) * s.z;
  const float l9 = (2.F * (y * z - w * x)) * s.z;
  const float l10 = (1.F - 2.F * (x * x + y * y)) * s.z;
  float* o = t->world.m;
  if (parent == nullptr) {
    const float local[16] = {l0, l1, l2, 0.F, l4, l5, l6, 0.F, l8, l9, l10, 0.F, p.x, p.y, p.z, 1.F};
    std::memcpy(o, local, sizeof(local));
  } else {
    using Lane = Mat4Lane;
    const float* a = parent->world.m;
    const Lane a0 = loadColumn(a);
    const Lane a1 = loadColumn(a + 4);
    const Lane a2 = loadColumn(a + 8);
    const Lane a3 = loadColumn(a + 12);
    auto column = [&](float b0, float b1, float b2, float b3, float* out) {
      const Lane r = a0 * Lane{b0, b0, b0, b0} + a1 * Lane{b1, b1, b1, b1} + a2 * Lane{b2, b2, b2, b2} +
                     a3 * Lane{b3, b3, b3, b3};
      std::memcpy(out, &r, sizeof(r));
    };
    column(l0, l1, l2, 0.F, o);
    column(l4, l5, l6, 0.F, o + 4);
    column(l8, l9, l10, 0.F, o + 8);
    column(p.x, p.y, p.z, 1.F, o + 12);
  }
  ++jointLinkComputations;
}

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
