// The same forward scene through the classic forward pipeline and through the render graph describing the
// classic forward frame (one pass into the window cleared by the camera, a depth-stencil, one queue of the
// camera's opaque, instanced and blended models), on the recording back end: the same render passes with the
// same clears, the same draws in the same order (opaque front to back, the instanced batch, blended back to
// front, distinct depths; the instanced batch compared by the instances it draws) and the same material
// colours in the uniform buffers the draws read.
//
// Differences by design, checked as such: the classic pipeline binds its global set at 0 for each of its
// queues; the render graph binds its pass set at 0, the queue's phase set at 3, then the camera's set over
// the pass set at 0.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "GraphFrameSupport.h"
#include "ProgramLibrarySupport.h"
#include "QueueRig.h"
#include "RecordingDevice.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

enum class Kind { Opaque, Blended, Instanced };

struct Placed {
  float z;
  gfx::Color color;
  Kind kind;
};

// What a frame did, read from the command-buffer log.
struct FrameRecord {
  std::vector<std::string> clears;       // the colours of each beginRenderPass
  std::vector<int> drawnModels;          // the model of each draw, by its input assembler (-1: a batch's)
  std::vector<uint32_t> instances;       // each draw's instance count (0: not instanced)
  std::vector<std::string> setBindings;  // "set:label" of every descriptor-set bind
};

IntrusivePtr<EffectAsset> litEffect(const std::string& name, Kind kind, bool forRenderGraph) {
  const bool instanced = kind == Kind::Instanced;
  IPassInfoFull pass = techniquePass(instanced ? "cmp-inst" : "cmp-lit");
  if (kind == Kind::Blended) {
    BlendStateInfo blend;
    BlendTargetInfo target;
    target.blend = true;
    blend.targets = std::vector<BlendTargetInfo>{target};
    pass.blendState = blend;
  }
  return makeEffect(name, {colourModelShader(instanced ? "cmp-inst" : "cmp-lit", instanced ? 7102 : 7101, instanced,
                                             forRenderGraph)},
                    {pass});
}

class ClassicAndRenderGraphForward : public qn::test::QueueTestBase {
 protected:
  bool withPipeline() const override { return false; }
  void SetUp() override {
    QueueTestBase::SetUp();
    forward = new pipeline::ForwardPipeline();
    forward->initialize({});
    ASSERT_TRUE(rig->root->setRenderPipeline(forward.get()));
    camera->setClearFlag(7);
    camera->setClearColor(gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
    camera->setVisibility(0xFFFFFFFFU);
  }
  void releaseModels() override {
    if (scene != nullptr) {
      for (auto& m : models) {
        if (m->getScene() == scene) scene->removeModel(m.get());
      }
    }
    if (forward) forward->getPipelineSceneData()->clearRenderObjects();
    QueueTestBase::releaseModels();
  }
  void releaseAll() override {
    QueueTestBase::releaseAll();
    pipeline::PipelineStateManager::destroyAll();
    graphMaterials.clear();
    graphEffects.clear();
    classicMaterials.clear();
    if (module != nullptr) {
      rig->root->setRenderPipeline(forward.get());
      Factory::destroy(module);
      module = nullptr;
    }
    forward = nullptr;
  }

  // A material of the lit effect of its kind with the placement's colour.
  IntrusivePtr<Material> litMaterial(EffectAsset* effect, const gfx::Color& c, Kind kind) {
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect;
    if (kind == Kind::Instanced) info.defines = MacroRecord{{"USE_INSTANCING", MacroValue(true)}};
    m->initialize(info);
    m->setPropertyVec4("mainColor", Vec4(c.x, c.y, c.z, c.w));
    return m;
  }

  FrameRecord record() {
    FrameRecord out;
    std::map<std::string, int> modelOfIA;
    for (size_t i = 0; i < models.size(); ++i) {
      modelOfIA[test::labelOf(models[i]->getSubModels()[0]->getInputAssembler())] = static_cast<int>(i);
    }
    std::string ia;
    for (const auto& line : commands()) {
      if (line.rfind("beginRenderPass(", 0) == 0) {
        const size_t at = line.find("colors=[");
        out.clears.push_back(at == std::string::npos ? "" : line.substr(at, line.find(']', at) - at + 1));
      } else if (line.rfind("bindInputAssembler(", 0) == 0) {
        ia = line.substr(19, line.size() - 20);
      } else if (line.rfind("draw(", 0) == 0) {
        auto it = modelOfIA.find(ia);
        out.drawnModels.push_back(it != modelOfIA.end() ? it->second : -1);
        out.instances.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.find("inst=") + 5))));
      } else if (line.rfind("bindDescriptorSet(", 0) == 0) {
        out.setBindings.push_back(line.substr(18, line.find(',', line.find(',') + 1) - 18));
      }
    }
    return out;
  }

  // The colour in the material block each model's pass hands to the device.
  std::vector<gfx::Color> boundColors() {
    std::vector<gfx::Color> out;
    for (auto& m : models) {
      const scene::Pass* pass = m->getSubModels()[0]->getPass(0);
      auto* buffer = dynamic_cast<test::RecordingBuffer*>(pass->getRootBuffer());
      gfx::Color c{-1.F, -1.F, -1.F, -1.F};
      if (buffer != nullptr && buffer->bytes().size() >= sizeof(float) * 4) std::memcpy(&c, buffer->bytes().data(), sizeof(float) * 4);
      out.push_back(c);
    }
    return out;
  }

  IntrusivePtr<pipeline::ForwardPipeline> forward;
  RenderingModule* module{nullptr};
  std::vector<IntrusivePtr<EffectAsset>> graphEffects;
  std::vector<IntrusivePtr<Material>> classicMaterials;
  std::vector<IntrusivePtr<Material>> graphMaterials;
};

TEST_F(ClassicAndRenderGraphForward, TheSameSceneGivesTheSamePassesDrawsAndColours) {
  const std::vector<Placed> placed = {
      {0.F, {1.F, 0.F, 0.F, 1.F}, Kind::Opaque},     {-6.F, {0.F, 1.F, 0.F, 1.F}, Kind::Opaque},
      {6.F, {0.F, 0.F, 1.F, 1.F}, Kind::Opaque},     {3.F, {1.F, 1.F, 0.F, 0.5F}, Kind::Blended},
      {-3.F, {0.F, 1.F, 1.F, 0.5F}, Kind::Blended},  {1.5F, {1.F, 0.F, 1.F, 1.F}, Kind::Instanced},
      {-1.5F, {1.F, 0.F, 1.F, 1.F}, Kind::Instanced},
  };
  const Kind kinds[] = {Kind::Opaque, Kind::Blended, Kind::Instanced};
  std::vector<IntrusivePtr<EffectAsset>> classicEffects;
  for (Kind k : kinds) {
    classicEffects.push_back(litEffect("cmp-classic-" + std::to_string(static_cast<int>(k)), k, false));
    lib->registerEffect(classicEffects.back());
  }
  // A material per model of its kind's effect; the instanced models share one, as a batch needs.
  auto makeMaterials = [&](const std::vector<IntrusivePtr<EffectAsset>>& effects, std::vector<IntrusivePtr<Material>>& out) {
    IntrusivePtr<Material> instanced;
    for (const Placed& p : placed) {
      if (p.kind == Kind::Instanced && instanced) {
        out.push_back(instanced);
        continue;
      }
      out.push_back(litMaterial(effects[static_cast<int>(p.kind)].get(), p.color, p.kind));
      if (p.kind == Kind::Instanced) instanced = out.back();
    }
  };
  makeMaterials(classicEffects, classicMaterials);
  for (size_t i = 0; i < placed.size(); ++i) {
    scene->addModel(model({classicMaterials[i].get()}, Vec3(0.F, 0.F, placed[i].z)));
  }

  // The classic forward frame.
  camera->update(true);
  scene->update(1);
  device->log()->clear();
  forward->render({camera.get()});
  const FrameRecord classic = record();
  const std::vector<gfx::Color> classicColors = boundColors();

  // The render graph: the module, effects and materials of its library, the pipeline on the root and the
  // classic forward frame described with the builders.
  pipeline::GlobalDSManager::setDescriptorSetLayout();
  const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
  qn::test::LogCapture log;
  module = Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
  ASSERT_NE(module, nullptr);
  for (Kind k : kinds) graphEffects.push_back(litEffect("cmp-graph-" + std::to_string(static_cast<int>(k)), k, true));
  for (auto& e : graphEffects) getProgramLibrary()->addEffect(e.get());
  makeMaterials(graphEffects, graphMaterials);
  for (size_t i = 0; i < placed.size(); ++i) {
    models[i]->setSubModelMaterial(0, graphMaterials[i].get());
    ASSERT_EQ(models[i]->getSubModels()[0]->getPass(0)->getPhaseID(),
              module->getPhaseID(module->getPassID("default"), "default"));
  }
  // Installed once the models have materials of its library (installing recompiles the scene's passes).
  ASSERT_TRUE(rig->root->setRenderPipeline(nullptr));
  auto* graph = dynamic_cast<NativePipeline*>(rig->root->getPipeline());
  ASSERT_NE(graph, nullptr);
  scene::RenderWindow* window = rig->root->getMainWindow();
  ASSERT_NE(graph->addRenderWindow("window", gfx::Format::BGRA8, 64, 48, window), 0xFFFFFFFFU);
  graph->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 48);
  graph->beginSetup();
  {
    std::unique_ptr<BasicRenderPassBuilder> pass(graph->addRenderPass(64, 48, "default"));
    pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
    pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 7);
    std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
    queue->addSceneOfCamera(camera.get(), LightInfo(), 0x1 | 0x2 | 0x4);
  }
  graph->endSetup();
  camera->update(true);
  scene->update(2);
  device->log()->clear();
  graph->render({camera.get()});
  EXPECT_TRUE(graph->lastFrameSucceeded);
  const FrameRecord described = record();
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
  const std::vector<gfx::Color> graphColors = boundColors();

  // One window pass, cleared to the camera's colour, in both.
  EXPECT_EQ(classic.clears, (std::vector<std::string>{"colors=[(0.1,0.2,0.3,1)]"}));
  EXPECT_EQ(described.clears, classic.clears);
  // Opaque nearest first (6, 0, -6), the instanced batch (its draw is the batch's, not a model's), then
  // blended farthest first (-3, 3).
  EXPECT_EQ(classic.drawnModels, (std::vector<int>{2, 0, 1, -1, 4, 3}));
  EXPECT_EQ(described.drawnModels, classic.drawnModels);
  // The batch holds both instanced models, in both.
  EXPECT_EQ(classic.instances, (std::vector<uint32_t>{0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(described.instances, classic.instances);
  // The material colours the draws read, model by model.
  ASSERT_EQ(graphColors.size(), placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    SCOPED_TRACE(i);
    for (const auto& got : {classicColors[i], graphColors[i]}) {
      EXPECT_NEAR(got.x, placed[i].color.x, 1e-6F);
      EXPECT_NEAR(got.y, placed[i].color.y, 1e-6F);
      EXPECT_NEAR(got.z, placed[i].color.z, 1e-6F);
      EXPECT_NEAR(got.w, placed[i].color.w, 1e-6F);
    }
  }
  // The set bindings differ by design: the graph's phase set at 3 and the camera set over its pass set.
  auto boundAt = [](const FrameRecord& f, const std::string& set) {
    size_t n = 0;
    for (const auto& b : f.setBindings) n += b.rfind(set + ",", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(boundAt(classic, "3"), 0U);
  EXPECT_EQ(boundAt(described, "3"), 1U);
  EXPECT_EQ(boundAt(classic, "0"), 2U);    // the global set, at the start of the opaque and the blended queue
  EXPECT_EQ(boundAt(described, "0"), 2U);  // the pass set, then the camera's set over it
  EXPECT_EQ(boundAt(described, "1"), placed.size() - 1);  // per draw; the batch binds its pass's set once
  EXPECT_EQ(boundAt(described, "2"), boundAt(classic, "2"));
}

}  // namespace
}  // namespace render
}  // namespace qn
