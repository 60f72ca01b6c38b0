#pragma once
// Scene octree settings (OctreeInfo) and the pipeline's resource (Octree); the spatial tree itself comes
// with the octree's own work.
#include <cstdint>

#include "base/RefCounted.h"
#include "math/Vec3.h"

namespace qn {
namespace scene {

// The default corners of the octree's bounds, set at start-up.
extern const Vec3 DEFAULT_WORLD_MIN_POS;
extern const Vec3 DEFAULT_WORLD_MAX_POS;
constexpr uint32_t DEFAULT_OCTREE_DEPTH = 8;

class Octree {
 public:
  bool enabled{false};
  Vec3 minPos{DEFAULT_WORLD_MIN_POS};
  Vec3 maxPos{DEFAULT_WORLD_MAX_POS};
  uint32_t maxDepth{DEFAULT_OCTREE_DEPTH};
};

class OctreeInfo : public RefCounted {
 public:
  void activate(Octree* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->enabled = enabled;
    resource->minPos = minPos;
    resource->maxPos = maxPos;
    resource->maxDepth = depth;
  }
  Octree* getResource() const { return _resource; }

  bool enabled{false};
  Vec3 minPos{DEFAULT_WORLD_MIN_POS};
  Vec3 maxPos{DEFAULT_WORLD_MAX_POS};
  uint32_t depth{DEFAULT_OCTREE_DEPTH};

 private:
  Octree* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
