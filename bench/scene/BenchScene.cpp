/*
 * Builds the fixtures the scene benchmarks share: a root with a recording pipeline installed, that
 * pipeline's octree switched on over given bounds, and models and cameras placed directly in world
 * space. The root is made on the first sharedRoot call and kept in a function-local static.
 */
#include "BenchScene.h"

#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Octree.h"

namespace qn {
namespace bench {

// The header declares rig before pipeline, so the device exists by the time its log is passed on.
BenchRoot::BenchRoot() : pipeline(new test::RecordingPipeline(rig.device->log())) {
  rig.root->setRenderPipeline(pipeline.get());
}

BenchRoot& sharedRoot() {
  static BenchRoot root;
  return root;
}

scene::Octree* BenchRoot::octree(const Vec3& minPos, const Vec3& maxPos) {
  IntrusivePtr<scene::OctreeInfo> info(new scene::OctreeInfo());
  info->setEnabled(true);
  info->setMinPos(minPos);
  info->setMaxPos(maxPos);
  scene::Octree* tree = pipeline->getPipelineSceneData()->getOctree();
  info->activate(tree);
  return tree;
}

IntrusivePtr<scene::Model> makeModel(const Vec3& center, const Vec3& halfExtents) {
  IntrusivePtr<scene::Model> model(new scene::Model());
  model->initialize();
  IntrusivePtr<Node> node(new Node("model"));
  node->setLayer(1);
  node->setWorldPosition(center);
  model->setNode(node.get());
  model->setTransform(node.get());
  model->createBoundingShape(Vec3(-halfExtents.x, -halfExtents.y, -halfExtents.z), halfExtents);
  // Sets the world box directly, so culling can use it without a model update first.
  model->getWorldBounds()->set(center, halfExtents);
  return model;
}

IntrusivePtr<scene::Camera> makeCamera(gfx::Device* device, const Vec3& eye, float fov, float farClip) {
  IntrusivePtr<scene::Camera> camera(new scene::Camera(device));
  scene::ICameraInfo info;
  info.node = new Node("camera");
  info.projection = scene::CameraProjection::PERSPECTIVE;
  camera->initialize(info);
  camera->setFov(fov);
  camera->setFarClip(farClip);
  camera->getNode()->setWorldPosition(eye);
  // Comes last so that the update sees the field of view, far plane and position set above.
  camera->update(true);
  return camera;
}

}  // namespace bench
}  // namespace qn
