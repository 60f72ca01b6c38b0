#pragma once
// Matrices of joint nodes relative to their skinning root, cached per node and shared by every joint and
// model that goes through the node: a link is recomputed only when its node or an ancestor changed. Main
// thread only.
//
// The joint transform cache (`acquireJointTransform`, `computeJointWorldMatrix`, `dropJointTransforms`:
// matrices relative to a skinning root, shared per node, recomputed below changed nodes only;
// 3d/skeletal-animation).
#include <cstdint>
#include <string>

#include "base/RefCounted.h"
#include "core/scene-graph/Node.h"
#include "math/Mat4.h"

namespace qn {

// Line-aligned, with what the walk reads and writes (stamp, node, parent, matrix) in the first two lines and
// the id after them: the links are scattered heap objects, fetched ahead by the skinning update.
class alignas(64) IJointTransform final : public RefCounted {
 public:
  explicit IJointTransform(Node* n);
  // Leaves the cache with its last reference: the cache never points at a freed transform.
  ~IJointTransform() override;

  int32_t stamp{-1};
  Node* node{nullptr};  // not retained
  IntrusivePtr<IJointTransform> parent;  // null for the root's direct child
  Mat4 world;  // the node's matrix relative to the skinning root
  // The node's id when cached: the entry is found again without touching a node that may be gone.
  const std::string& nodeId() const { return _nodeId; }

 private:
  std::string _nodeId;
};

// The chain of node up to (not including) root; null when node is root, or when root is not an ancestor of
// node (no chain, nothing cached). The caller takes the first reference.
IJointTransform* acquireJointTransform(Node* node, Node* root);
// The matrix of the transform's node relative to the skinning root, recomputed from the first changed link
// down; the identity for null.
Mat4 computeJointWorldMatrix(IJointTransform* transform, int32_t stamp);
// The same without the copy: the link's own matrix (the identity for null), valid until the link is next
// recomputed or freed.
inline const Mat4& updateJointWorldMatrix(IJointTransform* transform, int32_t stamp);
// Removes the cache entries of node and of every node on its chain (holders keep their objects).
void dropJointTransforms(Node* node);
// Links computed since start-up (for tests and benchmarks to count recomputations).
uint64_t jointTransformComputations();

namespace detail {
extern uint64_t jointLinkComputations;
// The walk up to the first fresh link and back down, for chains with more than one stale link.
const Mat4& updateJointChain(IJointTransform* transform, int32_t stamp);

// Computed for this stamp already (after whatever changed it this frame), or last stamp and untouched since:
// shared ancestors are computed once per stamp for all joints and models.
inline bool jointLinkFresh(const IJointTransform* t, int32_t stamp) {
  return t->stamp == stamp || (t->stamp == stamp - 1 && t->node->getChangedFlags() == 0);
}

// The link's matrix from its node's local transform and its parent's matrix (null: the root's direct child).
void computeJointLink(IJointTransform* t, const IJointTransform* parent);
}  // namespace detail

// Inline for the skinning update's loop over every joint of every model each frame: joints come parents
// first, so a stale link's parent is usually computed for this stamp already (or there is none) and only the
// link itself is computed, without walking the chain.
inline const Mat4& updateJointWorldMatrix(IJointTransform* transform, int32_t stamp) {
  if (transform == nullptr) return Mat4::IDENTITY;
  if (detail::jointLinkFresh(transform, stamp)) {
    transform->stamp = stamp;
    return transform->world;
  }
  IJointTransform* parent = transform->parent.get();
  if (parent != nullptr && parent->stamp != stamp) return detail::updateJointChain(transform, stamp);
  transform->stamp = stamp;
  detail::computeJointLink(transform, parent);
  return transform->world;
}


}  // namespace qn
