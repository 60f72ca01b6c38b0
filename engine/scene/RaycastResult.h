#pragma once
// One hit of a ray cast: the node hit (not owned) and the distance along the ray.
namespace qn {
class Node;
namespace scene {

struct IRaycastResult {
  Node* node{nullptr};
  float distance{0.0F};
};

}  // namespace scene
}  // namespace qn
