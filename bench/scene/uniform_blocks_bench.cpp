// Filling and uploading the global and camera blocks for one camera against the anchor of uploading the
// same bytes already filled (the device updates alone), in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "BenchScene.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "scene/DirectionalLight.h"
#include "scene/RenderScene.h"

namespace qn {
namespace bench {
namespace {

// Each run of a benchmark function builds its own scene, camera and main light on the shared root.
// The camera and sun are held by counted pointers, while the raw scene pointer must go back
// through destroyScene.
struct UniformRig {
  UniformRig() : root(sharedRoot()) {
    scene = root.rig.root->createScene({"uniforms"});
    camera = makeCamera(root.device(), Vec3(0.F, 2.F, 10.F), 45.F, 500.F);
    camera->attachToScene(scene);
    sun = new scene::DirectionalLight();
    sun->initialize();
    scene->addDirectionalLight(sun.get());
    scene->setMainLight(sun.get());
    ubo = root.pipeline->getPipelineUBO();
  }
  ~UniformRig() {
    // The light leaves the scene while both still exist: the sun member drops its reference only
    // after this body ends.
    scene->unsetMainLight(sun.get());
    scene->removeDirectionalLight(sun.get());
    root.rig.root->destroyScene(scene);
  }
  BenchRoot& root;
  scene::RenderScene* scene{nullptr};
  IntrusivePtr<scene::Camera> camera;
  IntrusivePtr<scene::DirectionalLight> sun;
  pipeline::PipelineUBO* ubo{nullptr};
};

// The mask keeps the low ten bits, so the log is cleared when i is a multiple of 1024; callers
// pass ++i, which makes 1024 the first.
void clearLogSometimes(BenchRoot& root, size_t i) {
  // The recording device logs each call; both sides clear it at the same pace.
  if ((i & 1023U) == 0) root.rig.device->log()->clear();
}

void BM_FillAndUploadGlobalAndCameraBlocks(benchmark::State& state) {
  UniformRig rig;
  // Built outside the timed loop, so its allocation is not measured.
  const std::vector<const scene::Camera*> cameras{rig.camera.get()};
  pipeline::GlobalDSManager* manager = rig.root.pipeline->getGlobalDSManager();
  size_t i = 0;
  for (auto _ : state) {
    rig.ubo->uploadGlobalBlock(rig.camera.get());
    rig.ubo->uploadCameraBlocks(manager, cameras);
    clearLogSometimes(rig.root, ++i);
  }
}
BENCHMARK(BM_FillAndUploadGlobalAndCameraBlocks);

void BM_AnchorUploadPrefilledBlocks(benchmark::State& state) {
  UniformRig rig;
  // One real fill first, so the bytes copied below are those of a filled frame.
  rig.ubo->uploadGlobalBlock(rig.camera.get());
  rig.ubo->uploadCameraBlocks(rig.root.pipeline->getGlobalDSManager(), {rig.camera.get()});
  gfx::Buffer* global = rig.root.pipeline->getDescriptorSet()->getBuffer(pipeline::UBOGlobal::BINDING);
  gfx::Buffer* camera = rig.ubo->getCameraBuffer();
  // A copy of 20 floats, 80 bytes: UBOGlobal::SIZE must not exceed that, or the update reads past
  // the array.
  const std::array<float, 20> globalBytes = rig.ubo->getGlobalUBO();
  const std::vector<float> cameraBytes = rig.ubo->getCameraUBOs();
  size_t i = 0;
  for (auto _ : state) {
    global->update(globalBytes.data(), pipeline::UBOGlobal::SIZE);
    // The length comes from the buffer, so cameraBytes must hold at least that many bytes.
    camera->update(cameraBytes.data(), camera->getSize());
    benchmark::ClobberMemory();
    clearLogSometimes(rig.root, ++i);
  }
}
BENCHMARK(BM_AnchorUploadPrefilledBlocks);

}  // namespace
}  // namespace bench
}  // namespace qn
