#pragma once
// Matrices of joint nodes relative to their skinning root, cached per node and shared by every joint and
// model that goes through the node: a link is recomputed only when its node or an ancestor changed. Main
// thread only.
#include <cstdint>
#include <string>

#include "base/RefCounted.h"
#include "math/Mat4.h"

namespace qn {

class Node;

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
const Mat4& updateJointWorldMatrix(IJointTransform* transform, int32_t stamp);
// Removes the cache entries of node and of every node on its chain (holders keep their objects).
void dropJointTransforms(Node* node);
// Links computed since start-up (for tests and benchmarks to count recomputations).
uint64_t jointTransformComputations();

}  // namespace qn
