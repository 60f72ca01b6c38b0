// The classic pipelines built from script and run on the recording back end: registration of the pipeline,
// flow and stage classes with their parents, a forward and a deferred pipeline assembled as a game does and
// installed on a root, the references the wrappers keep, the pipeline's members (macros, quads, refusals),
// the bloom stage's settings, the process-wide infos and the debug view's switches.
#include <memory>
#include <string>
#include <vector>

#include "PipelineModuleRig.h"
#include "RecordingDevice.h"
#include "SceneGraphRig.h"
#include "core/Root.h"
#include "bindings/manual/jsb_conversions_pipeline.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderStage.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/forward/ForwardFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "renderer/pipeline/shadow/ShadowStage.h"
#include "core/scene-graph/Node.h"
#include "scene/Camera.h"
#include "scene/RenderScene.h"

namespace {

using namespace ::qn::test;

using qn::pipeline::RenderPipeline;

class PipelineRigTest : public PipelineModuleTest {
 protected:
  void SetUp() override {
    PipelineModuleTest::SetUp();
    rig = std::make_unique<qn::test::RootRig>();
    scene = rig->root->createScene(qn::scene::IRenderSceneInfo{"pipeline-bindings"});
    camera = rig->root->createCamera();
    qn::scene::ICameraInfo info;
    info.projection = qn::scene::CameraProjection::PERSPECTIVE;
    info.name = "main";
    info.node = new qn::Node("camera");
    info.window = rig->root->getMainWindow();
    camera->initialize(info);
    camera->setEnabled(true);
    camera->attachToScene(scene);
    camera->setClearFlag(7);
    camera->getNode()->setWorldPosition(qn::Vec3(0.F, 0.F, 20.F));
    camera->update(true);
    lines();
  }
  void TearDown() override {
    held.setUndefined();
    run("globalThis.ppl = undefined; globalThis.flows = undefined;");
    collectAll();
    camera->detachFromScene();
    camera = nullptr;
    rig->root->destroyScene(scene);
    rig.reset();
    PipelineModuleTest::TearDown();
  }
  // Counts the device's log lines that hold the given text.
  size_t countLines(const std::vector<std::string>& all, const std::string& part) const {
    size_t n = 0;
    for (const auto& l : all) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::unique_ptr<qn::test::RootRig> rig;
  qn::IntrusivePtr<qn::scene::Camera> camera;
  qn::scene::RenderScene* scene{nullptr};
};

// Builds a pipeline the way a game's script does: flows holding stages, each stage given its queues (one
// of them sorted by a script comparator), the pipeline initialised from an info.
const char* const kBuildForward = R"JS(
globalThis.ppl = new nr.ForwardPipeline();
var shadowFlow = new nr.ShadowFlow();
var shadowInfo = new nr.RenderFlowInfo();
shadowInfo.name = 'ShadowFlow'; shadowInfo.priority = 0;
var shadowStage = new nr.ShadowStage();
shadowStage.initialize(nr.ShadowStage.getInitializeInfo());
shadowInfo.stages = [shadowStage];
shadowFlow.initialize(shadowInfo);
var mainFlow = new nr.ForwardFlow();
var mainInfo = new nr.RenderFlowInfo();
mainInfo.name = 'ForwardFlow'; mainInfo.priority = 1;
var stage = new nr.ForwardStage();
var stageInfo = new nr.RenderStageInfo();
stageInfo.name = 'ForwardStage'; stageInfo.priority = 10;
stageInfo.renderQueues = [new nr.RenderQueueDesc(false, 0, ['default']),
                          new nr.RenderQueueDesc(true, 1, ['default', 'planarShadow'])];
var sortInfo = new nr.RenderQueueCreateInfo();
sortInfo.sortFunc = function(a, b) { return a.depth > b.depth; };
stage.initialize(stageInfo);
mainInfo.stages = [stage];
mainFlow.initialize(mainInfo);
var info = new nr.RenderPipelineInfo();
info.tag = 3;
info.flows = [shadowFlow, mainFlow];
globalThis.built = ppl.initialize(info);
globalThis.flows = [shadowFlow, mainFlow, stage];
)JS";

TEST_F(PipelineRigTest, RegistersPipelinesFlowsAndStagesUnderTheirBases) {
  const std::string names = str("Object.getOwnPropertyNames(nr).filter(function(n) { return nr[n].__isJSB; }).join(',')");
  EXPECT_NE(names.find("RenderPipelineInfo,RenderPipeline,RenderFlowInfo,RenderFlow,RenderStageInfo,RenderStage,"
                       "DebugView,ForwardPipeline,ForwardFlow,ForwardStage,ShadowFlow,ShadowStage"),
            std::string::npos)
      << names;
  struct Case {
    const char* child;
    const char* parent;
  };
  const Case cases[] = {
      {"ForwardPipeline", "RenderPipeline"}, {"DeferredPipeline", "RenderPipeline"}, {"ForwardFlow", "RenderFlow"},
      {"ShadowFlow", "RenderFlow"},          {"MainFlow", "RenderFlow"},             {"ReflectionProbeFlow", "RenderFlow"},
      {"ForwardStage", "RenderStage"},       {"ShadowStage", "RenderStage"},         {"GbufferStage", "RenderStage"},
      {"LightingStage", "RenderStage"},      {"BloomStage", "RenderStage"},          {"PostProcessStage", "RenderStage"},
      {"ReflectionProbeStage", "RenderStage"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(truth(std::string("Object.getPrototypeOf(nr.") + c.child + ".prototype) === nr." + c.parent + ".prototype"))
        << c.child;
  }
  // The pipeline base is an asset: its parent is the assets module's class, whose members a pipeline answers.
  EXPECT_TRUE(truth("Object.getPrototypeOf(nr.RenderPipeline.prototype) === jsb.Asset.prototype"));
  run("globalThis.ppl = new nr.ForwardPipeline(); ppl._uuid = 'pipeline-uuid'; ppl.addAssetRef();");
  EXPECT_TRUE(truth("ppl instanceof jsb.Asset && ppl.uuid === 'pipeline-uuid' && ppl.getAssetRefCount() === 1 && "
                    "ppl.validate() === true"));
  auto* fwd = native<qn::pipeline::ForwardPipeline>("ppl");
  ASSERT_NE(fwd, nullptr);
  EXPECT_EQ(fwd->getUuid(), "pipeline-uuid");
  EXPECT_EQ(fwd->getAssetRefCount(), 1U);
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(PipelineRigTest, StageUsageMembersStoreWhatTheStageRendersWith) {
  run("globalThis.shadow = new nr.ShadowStage(); globalThis.probeStage = new nr.ReflectionProbeStage();");
  auto* shadow = native<qn::pipeline::ShadowStage>("shadow");
  ASSERT_NE(shadow, nullptr);
  struct Case {
    const char* code;
    uint32_t level;  // the shadow stage's level afterwards
    Lines log;
  };
  const Case cases[] = {
      {"shadow.setUsage(null, null, null, 3)", 3, {}},
      // Three arguments reset the level; the framebuffer alone leaves it.
      {"shadow.setUsage(null, null, null)", 0, {}},
      {"shadow.setUsage(null, null, null, 2); shadow.setFramebuffer(null)", 2,
       failure("js_qn_pipeline_ShadowStage_setFramebuffer")},
      // Other counts are refused with the count message that names no expected count; nothing is stored.
      {"shadow.setUsage(null, null)", 2,
       {"[SE_ERROR]  (bindings/auto/jsb_pipeline_auto, #): wrong number of arguments: 2",
        "E/ [ERROR] Failed to invoke js_qn_pipeline_ShadowStage_setUsage"}},
      // A level that does not convert: the four-argument form reports it (the count was right: no count line).
      {"shadow.setUsage(null, null, null, 'x')", 2,
       {"jsb: ERROR: File bindings/auto/jsb_pipeline_auto: Line: #, Function: js_qn_pipeline_ShadowStage_setUsage__SWIG_1",
        "Error processing arguments", "E/ [ERROR] Failed to invoke js_qn_pipeline_ShadowStage_setUsage"}},
      {"shadow.clearFramebuffer(null)", 2, failure("js_qn_pipeline_ShadowStage_clearFramebuffer")},
      // A probe stage refuses a missing framebuffer or probe: it could not render with either.
      {"probeStage.setUsage(null, null)", 2, failure("js_qn_pipeline_ReflectionProbeStage_setUsage")},
      {"probeStage.setUsage({}, undefined)", 2, failure("js_qn_pipeline_ReflectionProbeStage_setUsage")},
  };
  for (const auto& c : cases) {
    run(c.code);
    EXPECT_EQ(shadow->getLevel(), c.level) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
  // A stage given nothing to render with records nothing (and does not crash) when rendered.
  rig->device->log()->clear();
  shadow->render(camera.get());
  EXPECT_EQ(countLines(rig->device->log()->lines(), ".beginRenderPass("), 0U);
}

TEST_F(PipelineRigTest, ForwardPipelineBuiltFromScriptRendersOnTheRoot) {
  run(kBuildForward);
  EXPECT_TRUE(truth("built"));
  auto* fwd = native<qn::pipeline::ForwardPipeline>("ppl");
  ASSERT_NE(fwd, nullptr);
  ASSERT_EQ(fwd->getFlows().size(), 2U);
  EXPECT_EQ(fwd->getTag(), 3U);
  // The lists hand back the very script objects that were put in, by their own classes.
  EXPECT_TRUE(truth("ppl.flows[1] === flows[1] && ppl._flows[0] instanceof nr.ShadowFlow && "
                    "flows[1]._stages[0] === flows[2] && flows[1]._name === 'ForwardFlow' && flows[2]._priority === 10"));
  EXPECT_TRUE(truth("nr.RenderPipeline.getInstance() === ppl"));
  ASSERT_TRUE(rig->root->setRenderPipeline(fwd));
  EXPECT_TRUE(truth("ppl.getRenderstageByName('ForwardStage') === flows[2] && flows[2].getFlow() === flows[1] && "
                    "ppl.getRenderstageByName('none') === null && ppl.getDevice() instanceof gfx.Device"));
  EXPECT_EQ(str("ppl.getCommandBuffers().length + ',' + (ppl.pipelineSceneData !== null)"), "1,true");
  rig->device->log()->clear();
  fwd->render({camera.get()});
  const std::vector<std::string> frame = rig->device->log()->lines();
  EXPECT_GE(countLines(frame, ".beginRenderPass("), 1U) << ::testing::PrintToString(frame);
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(PipelineRigTest, DeferredPipelineBuiltFromScriptRendersOnTheRoot) {
  run("globalThis.ppl = new nr.DeferredPipeline(); var main = new nr.MainFlow();"
      "main.initialize(nr.MainFlow.getInitializeInfo()); var info = new nr.RenderPipelineInfo();"
      "info.flows = [main]; globalThis.built = ppl.initialize(info); globalThis.flows = [main];");
  EXPECT_TRUE(truth("built && ppl.flows.length === 1 && ppl.flows[0] === flows[0]"));
  auto* def = native<qn::pipeline::DeferredPipeline>("ppl");
  ASSERT_NE(def, nullptr);
  ASSERT_TRUE(rig->root->setRenderPipeline(def));
  EXPECT_TRUE(truth("ppl.getRenderstageByName('GbufferStage') instanceof nr.GbufferStage && "
                    "ppl.getRenderstageByName('LightingStage') instanceof nr.LightingStage"));
  rig->device->log()->clear();
  def->render({camera.get()});
  EXPECT_GE(countLines(rig->device->log()->lines(), ".beginRenderPass("), 1U)
      << ::testing::PrintToString(rig->device->log()->lines());
}

TEST_F(PipelineRigTest, WrappersKeepOneReferenceAndTheEngineKeepsItsOwn) {
  run("globalThis.flow = new nr.ForwardFlow(); globalThis.ppl = new nr.ForwardPipeline();");
  auto* flow = native<qn::pipeline::ForwardFlow>("flow");
  ASSERT_NE(flow, nullptr);
  flow->addRef();  // the test's own hold, to read the count after the wrapper goes
  EXPECT_EQ(flow->getRefCount(), 2U);
  run("ppl._flows = [flow];");
  EXPECT_EQ(flow->getRefCount(), 3U);
  run("globalThis.flow = undefined;");
  collectAll();
  EXPECT_EQ(flow->getRefCount(), 2U);  // the wrapper let go; the pipeline keeps it
  EXPECT_TRUE(truth("ppl._flows[0] instanceof nr.ForwardFlow"));
  run("ppl._flows = null;");
  collectAll();
  EXPECT_EQ(flow->getRefCount(), 1U);
  flow->release();
}

// Assigning an array to an info's list of counted objects: an undefined or null element keeps the entry at
// its index, a shorter array drops (and releases) the entries past it. The pipeline's own `_flows` is made
// anew from the array instead, so an undefined element leaves its index empty there.
TEST_F(PipelineRigTest, AnInfoListKeepsTheEntryOfAnUndefinedElement) {
  struct Case {
    const char* make;  // makes `info` and `a`, `b`, `c` of the list's element class
    const char* list;  // the list's property
  };
  const Case cases[] = {
      {"var info = new nr.RenderPipelineInfo(); var a = new nr.ForwardFlow(), b = new nr.ShadowFlow(), "
       "c = new nr.MainFlow();",
       "flows"},
      {"var info = new nr.RenderFlowInfo(); var a = new nr.ForwardStage(), b = new nr.ShadowStage(), "
       "c = new nr.GbufferStage();",
       "stages"},
  };
  for (const auto& c : cases) {
    const std::string l = std::string("info.") + c.list;
    run(std::string(c.make) + l + " = [a, b]; " + l + " = [c, undefined]; globalThis.keep = [info, a, b, c];");
    EXPECT_TRUE(truth(l + ".length === 2 && " + l + "[0] === c && " + l + "[1] === b")) << c.list;
    run(l + " = [null, a, undefined];");
    EXPECT_TRUE(truth(l + ".length === 3 && " + l + "[0] === c && " + l + "[1] === a && " + l + "[2] === null"))
        << c.list;
    run(l + " = [b];");
    EXPECT_TRUE(truth(l + ".length === 1 && " + l + "[0] === b")) << c.list;
    EXPECT_EQ(lines(), Lines{}) << c.list;
  }
  run("globalThis.ppl = new nr.ForwardPipeline(); var f = [new nr.ForwardFlow(), new nr.ShadowFlow()];"
      "ppl._flows = f; ppl._flows = [f[1], undefined];");
  EXPECT_TRUE(truth("ppl._flows.length === 2 && ppl._flows[0] === f[1] && ppl._flows[1] === null"));
  run("globalThis.keep = undefined;");
}

TEST_F(PipelineRigTest, PipelineMembersReachTheEngineAndRefuseWhatTheyCannotDo) {
  run("globalThis.ppl = new nr.ForwardPipeline();");
  auto* fwd = native<qn::pipeline::ForwardPipeline>("ppl");
  ASSERT_NE(fwd, nullptr);
  struct Case {
    const char* code;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"ppl.setValue('A', 1); ppl.setValue('B', true); var m = ppl.getMacros(); [typeof m.A, m.A, typeof m.B, m.B].join()",
       "number,1,boolean,true", {}},
      {"ppl.setValue(7, 2); ppl.getMacros()['7']", "2", {}},
      {"ppl.setValue('C', 'text'); ppl.getMacros().C", "text", {}},
      {"ppl.setValue('D', 1); ppl.setValue('D', null); ppl.getMacros().D", "1", failure("js_qn_pipeline_RenderPipeline_setValue")},
      {"ppl.setOcclusionQueryEnabled(true); ppl.isOcclusionQueryEnabled()", "false", {}},
      {"ppl.resetRenderQueue(false); ppl.isRenderQueueReset()", "false", {}},
      {"ppl.bloomEnabled = true; ppl.clusterEnabled = 1; [ppl.bloomEnabled, ppl.clusterEnabled].join()", "true,true", {}},
      {"ppl._tag = 5; ppl.tag", "5", {}},
      {"ppl.getPipelineUBO()", "null", {}},
      {"ppl.geometryRenderer", "undefined", {}},
      // A read-only accessor of the class (not a missing property): assigning leaves it undefined.
      {"var g = Object.getOwnPropertyDescriptor(nr.RenderPipeline.prototype, 'geometryRenderer'); "
       "[typeof g.get, typeof g.set].join()",
       "function,undefined", {}},
      {"ppl.geometryRenderer = 5; String(ppl.geometryRenderer)", "undefined", {}},
      {"var a = new Float32Array(16); ppl.genQuadVertexData({x: 0, y: 0, z: 1, w: 1}, a); a.filter(function(v) { return v !== 0; }).length > 0",
       "true", {}},
      {"var b = new Float32Array(20); ppl.genQuadVertexData({x: 0, y: 0, z: 1, w: 1}, new Float32Array(b.buffer, 16)); "
       "b[0] === 0 && b[1] === 0 && b[2] === 0 && b[3] === 0 && b.some(function(v) { return v !== 0; })",
       "true", {}},
      {"var c = new Float32Array(8); ppl.genQuadVertexData({x: 0, y: 0, z: 1, w: 1}, c); c.every(function(v) { return v === 0; })",
       "true",
       cat({{"[warn] quad vertex data needs 16 floats (64 bytes), the buffer holds 32 bytes; nothing written"},
            failure("js_qn_pipeline_RenderPipeline_genQuadVertexData")})},
      {"ppl.createQuadInputAssembler(null, null, null)", "false",
       {"[warn] createQuadInputAssembler has no script form: its vertex buffer and input assembler are "
        "out-parameters; nothing created"}},
      {"ppl.getRenderstageByName(true)", "undefined", failure("js_qn_pipeline_RenderPipeline_getRenderstageByName")},
      {"ppl.activate()", "undefined", count("js_qn_pipeline_RenderPipeline_activate", 0, 1)},
      {"ppl._flows = 3; ppl._flows.length", "0",
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_pipeline_RenderPipeline__flows_set")})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.code), c.want) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
  const auto& macros = fwd->getMacros();
  ASSERT_EQ(macros.count("A"), 1U);
}

TEST_F(PipelineRigTest, BloomStageClampsIterationsAndListsSixBuffers) {
  run("globalThis.bloom = new nr.BloomStage();");
  struct Case {
    const char* value;
    const char* want;
  };
  const Case cases[] = {{"0", "1"}, {"-3", "1"}, {"3", "3"}, {"6", "6"}, {"7", "6"}, {"2.9", "2"}, {"'4'", "4"}};
  for (const auto& c : cases) {
    EXPECT_EQ(text(std::string("bloom.iterations = ") + c.value + "; bloom.iterations"), c.want) << c.value;
  }
  EXPECT_EQ(text("bloom.threshold = 0.25; bloom.intensity = 2; [bloom.threshold, bloom.intensity].join()"), "0.25,2");
  EXPECT_EQ(text("var d = bloom.getDownsampleUBO(); d.length + ',' + d.every(function(b) { return b === null; }) + ',' + "
                 "bloom.getUpsampleUBO().length"),
            "6,true,6");
}

TEST_F(PipelineRigTest, InitializeInfosAreViewsOfTheEnginesOwn) {
  EXPECT_TRUE(truth("nr.ForwardFlow.getInitializeInfo() === nr.ForwardFlow.getInitializeInfo() && "
                    "nr.ForwardFlow.getInitializeInfo().name === 'ForwardFlow'"));
  qn::pipeline::RenderFlowInfo& info = qn::pipeline::ForwardFlow::getInitializeInfo();
  const uint32_t before = info.priority;
  run("nr.ForwardFlow.getInitializeInfo().priority = 42");
  EXPECT_EQ(info.priority, 42U);
  info.priority = before;
}

TEST_F(PipelineRigTest, DebugViewSwitchesKeepThePipelineMacroInStep) {
  run("globalThis.ppl = new nr.ForwardPipeline(); ppl.initialize(new nr.RenderPipelineInfo());");
  auto* fwd = native<qn::pipeline::ForwardPipeline>("ppl");
  ASSERT_TRUE(rig->root->setRenderPipeline(fwd));
  run("globalThis.dv = new nr.DebugView();");
  EXPECT_EQ(str("dv.isEnabled()"), "false");
  run("dv.singleMode = 3");
  EXPECT_EQ(str("dv.singleMode + ',' + dv.isEnabled()"), "3,true");
  const auto& macros = rig->root->getPipeline()->getMacros();
  auto it = macros.find("QN_USE_DEBUG_VIEW");
  ASSERT_NE(it, macros.end());
  run("dv.singleMode = 0; dv.enableCompositeMode(2, false)");
  EXPECT_EQ(str("dv.isCompositeModeEnabled(2) + ',' + dv.isCompositeModeEnabled(3)"), "false,true");
  lines();
  // A negative mode is refused before the engine shifts by it.
  run("dv.enableAllCompositeMode(true); dv.enableCompositeMode(-1, false)");
  EXPECT_EQ(lines(), cat({{"[warn] composite mode -1 refused: modes start at 0"},
                          failure("js_qn_pipeline_DebugView_enableCompositeMode")}));
  EXPECT_EQ(str("dv.isEnabled()"), "false");
}

}  // namespace

namespace {

using namespace ::qn::test;

// The copies an instanced buffer hands to script keep the graphics objects they name alive: the buffer
// destroys and releases its own when it clears, while script may still hold and read a copy.
TEST_F(PipelineRigTest, InstanceCopiesHoldTheirOwnReferencesAndNoInstanceBytes) {
  qn::IntrusivePtr<qn::gfx::Buffer> vb = rig->device->createBuffer(
      qn::gfx::BufferInfo{qn::gfx::BufferUsageBit::VERTEX, qn::gfx::MemoryUsageBit::DEVICE, 64, 16,
                          qn::gfx::BufferFlagBit::NONE});
  qn::IntrusivePtr<qn::gfx::Texture> lightmap = rig->device->createTexture(qn::gfx::TextureInfo{
      qn::gfx::TextureType::TEX2D, qn::gfx::TextureUsageBit::SAMPLED, qn::gfx::Format::RGBA8, 2, 2});
  ASSERT_TRUE(vb && lightmap);
  std::vector<uint8_t> instanceBytes(64, 7);
  qn::pipeline::InstancedItem item;
  item.capacity = 4;
  item.stride = 16;
  item.vb = vb.get();
  item.lightingMap = lightmap.get();
  item.data = instanceBytes.data();
  const uint32_t vbRefs = vb->getRefCount();
  const uint32_t mapRefs = lightmap->getRefCount();
  se::Value copies;
  ASSERT_TRUE(native_to_sevalue(qn::pipeline_script::InstancedItemCopies{{item, item}}, &copies, nullptr));
  se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("copies", copies);
  copies.setUndefined();
  EXPECT_EQ(vb->getRefCount(), vbRefs + 2);
  EXPECT_EQ(lightmap->getRefCount(), mapRefs + 2);
  EXPECT_TRUE(truth("copies.length === 2 && copies[0] !== copies[1] && copies[0] instanceof nr.InstancedItem && "
                    "copies[1].capacity === 4 && copies[1].stride === 16 && new Uint8Array(copies[1].data).length === 0"));
  // Fields reassigned by script leave the references the copy took alone.
  run("copies[0].vb = null; copies[0].lightingMap = null;");
  EXPECT_EQ(vb->getRefCount(), vbRefs + 2);
  // The engine lets go of its own; the copies keep the objects until they are collected.
  run("globalThis.copies = undefined;");
  collectAll();
  EXPECT_EQ(vb->getRefCount(), vbRefs);
  EXPECT_EQ(lightmap->getRefCount(), mapRefs);
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace
