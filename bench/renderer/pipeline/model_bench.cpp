// Model::updateUBOs of a moved model (the node moves, then the frame's updateTransform and updateUBOs run:
// world transform, the sub-model's update, the reflection-probe lookup and the 224-byte local block written
// through its staging copy and uploaded) against computing and writing the same local block directly
// (world transform, inverse transpose, four writes and one upload).
#include <benchmark/benchmark.h>

#include <memory>

#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/scene-graph/Node.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "scene/Model.h"

namespace qn {
namespace {

struct ModelRig {
  ModelRig() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    device = new test::RecordingDevice();
    device->initialize(gfx::DeviceInfo());
    root = std::make_unique<Root>(device);  // the model takes its device from the root
    node = new Node("moved");
    model = new scene::Model();
    model->setNode(node.get());
    model->setTransform(node.get());
    model->initSubModel(0, nullptr, nullptr);  // one sub-model drawn without instancing
    model->setReflectionProbeId(3);
    node2 = new Node("direct");
    gfx::BufferInfo info{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                         gfx::MemoryUsageBit::DEVICE, scene::Model::LOCAL_BLOCK_SIZE, scene::Model::LOCAL_BLOCK_SIZE,
                         gfx::BufferFlagBit::ENABLE_STAGING_WRITE};
    direct = device->createBuffer(info);
  }
  se::ScriptEngine* engine;
  test::RecordingDevice* device;
  std::unique_ptr<Root> root;
  IntrusivePtr<Node> node;
  IntrusivePtr<Node> node2;
  IntrusivePtr<scene::Model> model;
  IntrusivePtr<gfx::Buffer> direct;
};

ModelRig& rig() {
  static ModelRig* r = new ModelRig();  // lives to process exit with the script engine
  return *r;
}

void BM_ModelUpdateUBOsMoved(benchmark::State& state) {
  ModelRig& r = rig();
  float x = 0.F;
  uint32_t stamp = 0;
  for (auto _ : state) {
    x += 0.25F;
    r.node->setPosition(x, 1.F, 2.F);
    r.model->updateTransform(++stamp);
    r.model->updateUBOs(stamp);
    Node::resetHasChangedFlags();
  }
  benchmark::DoNotOptimize(r.model->getLocalBuffer());
}
BENCHMARK(BM_ModelUpdateUBOsMoved);

// Anchor: the same block computed and written by hand.
void BM_LocalBlockWrittenDirectly(benchmark::State& state) {
  ModelRig& r = rig();
  float x = 0.F;
  const Vec4 uv;
  const Vec4 bias(0.F, 0.F, 3.F, -1.F);
  for (auto _ : state) {
    x += 0.25F;
    r.node2->setPosition(x, 1.F, 2.F);
    r.node2->updateWorldTransform();
    const Mat4& world = r.node2->getWorldMatrix();
    Mat4 worldIT;
    Mat4::inverseTranspose(world, &worldIT);
    gfx::Buffer* buffer = r.direct.get();
    buffer->write(reinterpret_cast<const uint8_t*>(world.m), 0, 64);
    buffer->write(reinterpret_cast<const uint8_t*>(worldIT.m), 64, 64);
    buffer->write(reinterpret_cast<const uint8_t*>(&uv.x), 128, 16);
    buffer->write(reinterpret_cast<const uint8_t*>(&bias.x), 144, 16);
    buffer->flush();
    Node::resetHasChangedFlags();
  }
  benchmark::DoNotOptimize(r.direct.get());
}
BENCHMARK(BM_LocalBlockWrittenDirectly);

}  // namespace
}  // namespace qn
