// Skinning update of 200 models of 60 joints per frame (joint transform cache, bind poses, packing, bounds,
// upload into the recording back end) against a plain loop that computes the same joint matrices with Mat4
// and copies the same rows, in the same run. Every frame every limb turns, so every joint changes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/CreateMesh.h"
#include "3d/models/SkinningModel.h"
#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/scene-graph/Node.h"
#include "math/Quaternion.h"
#include "renderer/pipeline/Define.h"

namespace {

constexpr uint32_t kModels = 200;
constexpr uint32_t kLimbs = 6;
constexpr uint32_t kPerLimb = 9;  // 6 limbs of 1 + 9 joints: 60 joints

struct Rig {
  qn::IntrusivePtr<qn::Node> root;
  std::vector<qn::IntrusivePtr<qn::Node>> limbs;
  std::vector<qn::IntrusivePtr<qn::Node>> joints;  // limb-major, the limb's own joints after it
};

struct World {
  se::ScriptEngine* engine{nullptr};
  qn::test::RecordingDevice* device{nullptr};
  std::vector<Rig> rigs;
  qn::IntrusivePtr<qn::Skeleton> skeleton;
  qn::IntrusivePtr<qn::Mesh> mesh;
  std::vector<qn::IntrusivePtr<qn::SkinningModel>> models;
  std::vector<std::string> paths;
};

World& world() {
  static World* w = [] {
    auto* out = new World();
    out->engine = new se::ScriptEngine();
    out->engine->start();
    out->device = new qn::test::RecordingDevice();
    out->device->initialize(qn::gfx::DeviceInfo());
    qn::pipeline::SkinningJointCapacity::capacity = 60;
    qn::pipeline::UBOSkinning::initLayout(60);
    std::vector<qn::Mat4> bindposes;
    for (uint32_t l = 0; l < kLimbs; ++l) {
      out->paths.push_back("l" + std::to_string(l));
      for (uint32_t j = 0; j < kPerLimb; ++j) out->paths.push_back("l" + std::to_string(l) + "/j" + std::to_string(j));
    }
    for (size_t i = 0; i < out->paths.size(); ++i) {
      qn::Mat4 bind;
      bind.m[12] = -0.1F * static_cast<float>(i);
      bindposes.push_back(bind);
    }
    out->skeleton = new qn::Skeleton();
    out->skeleton->setJoints(out->paths);
    out->skeleton->setBindposes(bindposes);
    qn::IGeometry g;
    std::vector<float> joints, weights;
    for (uint32_t v = 0; v < out->paths.size(); ++v) {
      g.positions.insert(g.positions.end(), {0.1F * static_cast<float>(v), 1, 0});
      joints.insert(joints.end(), {static_cast<float>(v), 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    }
    g.customAttributes = std::vector<qn::CustomAttribute>{
        {{"a_joints", qn::gfx::Format::RGBA16UI, false, 0, false, 0}, joints},
        {{"a_weights", qn::gfx::Format::RGBA32F, false, 0, false, 0}, weights}};
    g.minPos = qn::Vec3(-1, -1, -1);
    g.maxPos = qn::Vec3(1, 1, 1);
    out->mesh = qn::MeshUtils::createMesh(g);
    for (uint32_t m = 0; m < kModels; ++m) {
      Rig rig;
      rig.root = new qn::Node("root");
      for (uint32_t l = 0; l < kLimbs; ++l) {
        qn::IntrusivePtr<qn::Node> limb(new qn::Node("l" + std::to_string(l)));
        limb->setParent(rig.root.get());
        limb->setPosition(static_cast<float>(l), 0, 0);
        rig.limbs.push_back(limb);
        rig.joints.push_back(limb);
        for (uint32_t j = 0; j < kPerLimb; ++j) {
          qn::IntrusivePtr<qn::Node> joint(new qn::Node("j" + std::to_string(j)));
          joint->setParent(limb.get());
          joint->setPosition(0, 0.5F * static_cast<float>(j), 0);
          rig.joints.push_back(joint);
        }
      }
      qn::IntrusivePtr<qn::SkinningModel> model(new qn::SkinningModel());
      model->initialize();
      model->createBoundingShape(qn::Vec3(-1, -1, -1), qn::Vec3(1, 1, 1));
      model->bindSkeleton(out->skeleton.get(), rig.root.get(), out->mesh.get());
      out->models.push_back(model);
      out->rigs.push_back(std::move(rig));
    }
    return out;
  }();
  return *w;
}

// A new frame: every limb turns a little, which changes it and every joint below it.
void animate(World& w, uint32_t frame) {
  // The recording back end logs every call and never drops a line; a game's frame keeps no such list, so
  // it starts empty each frame instead of growing by 200 lines a frame over the run.
  w.device->log()->clear();
  qn::Node::resetHasChangedFlags();
  qn::Quaternion q;
  qn::Quaternion::fromAxisAngle(qn::Vec3(0, 0, 1), 0.001F * static_cast<float>(frame % 1000), &q);
  for (auto& rig : w.rigs) {
    for (auto& limb : rig.limbs) limb->setRotation(q);
  }
}

// Both cases time the model's own work only: the frame's node changes (animate) are the animation's, made
// with the timer paused on both sides.
void BM_SkinningModelsUpdate(benchmark::State& state) {
  World& w = world();
  uint32_t frame = 1;
  for (auto _ : state) {
    state.PauseTiming();
    animate(w, frame);
    state.ResumeTiming();
    for (auto& model : w.models) {
      model->updateTransform(frame);
      model->updateUBOs(frame);
    }
    ++frame;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kModels * 60);
}
BENCHMARK(BM_SkinningModelsUpdate)->Unit(benchmark::kMicrosecond);

// The anchor: the same joint matrices from the nodes' local transforms with Mat4 (limb, then limb x joint),
// times the bind poses, packed into the same 12 floats per joint and copied as one upload per model.
void BM_PlainJointMatrixLoop(benchmark::State& state) {
  World& w = world();
  const std::vector<qn::Mat4>& bindposes = w.skeleton->getBindposes();
  std::vector<float> rows(60 * 12);
  std::vector<float> uploaded(60 * 12);
  uint32_t frame = 1;
  for (auto _ : state) {
    state.PauseTiming();
    animate(w, frame);
    state.ResumeTiming();
    for (auto& rig : w.rigs) {
      size_t j = 0;
      for (uint32_t l = 0; l < kLimbs; ++l) {
        qn::Node* limb = rig.limbs[l].get();
        qn::Mat4 limbWorld;
        qn::Mat4::fromRTS(limb->getRotation(), limb->getPosition(), limb->getScale(), &limbWorld);
        qn::SkinningModel::packJoint(limbWorld * bindposes[j], rows.data() + 12 * j);
        ++j;
        for (uint32_t k = 0; k < kPerLimb; ++k, ++j) {
          qn::Node* joint = rig.joints[j].get();
          qn::Mat4 local;
          qn::Mat4::fromRTS(joint->getRotation(), joint->getPosition(), joint->getScale(), &local);
          qn::SkinningModel::packJoint(limbWorld * local * bindposes[j], rows.data() + 12 * j);
        }
      }
      std::memcpy(uploaded.data(), rows.data(), rows.size() * sizeof(float));
      benchmark::DoNotOptimize(uploaded.data());
    }
    ++frame;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kModels * 60);
}
BENCHMARK(BM_PlainJointMatrixLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
