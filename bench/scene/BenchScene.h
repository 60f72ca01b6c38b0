#pragma once
// A root on the recording back end with a classic pipeline installed (so render scenes link the pipeline's
// octree) for the render scene benchmarks, and models placed by world box.
#include <memory>
#include <vector>

#include "SceneGraphRig.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Octree.h"

namespace qn {
namespace bench {

struct BenchRoot {
  BenchRoot();
  test::RootRig rig;
  IntrusivePtr<test::RecordingPipeline> pipeline;
  gfx::Device* device() const { return rig.device; }
  // The pipeline's octree, enabled over [min - 10, max].
  scene::Octree* octree(const Vec3& minPos, const Vec3& maxPos);
};

// The one root of the benchmark program (the root is a process-wide singleton).
BenchRoot& sharedRoot();

IntrusivePtr<scene::Model> makeModel(const Vec3& center, const Vec3& halfExtents);
// A perspective camera at `eye` looking down -z with that field of view and far plane, updated.
IntrusivePtr<scene::Camera> makeCamera(gfx::Device* device, const Vec3& eye, float fov, float farClip);

}  // namespace bench
}  // namespace qn
