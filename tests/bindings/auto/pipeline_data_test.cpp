// The pipeline module's shadow infos, instancing and scene data driven from script: views that keep their
// owner alive, shapes and object lists handed out as copies, instance bytes copied in and out within the
// item's own block, refusals of missing lights, and the scene data's settings objects.
#include <cstdint>
#include <string>
#include <vector>

#include "PipelineModuleRig.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Fog.h"

namespace {
constexpr qn::kit::Module kTestScene{"tests/bindings/auto/pipeline_data_test"};
}  // namespace
#define QN_KIT_MODULE kTestScene
QN_KIT_CLASS_GLOBALS(test_scene, Fog)

namespace {

using namespace ::qn::test;

// The accessors are free functions taking the object first, and registerFogClass binds them as the
// two halves of the fogDensity property.
float fogDensity(const qn::scene::Fog& f) { return f.getFogDensity(); }
void setFogDensity(qn::scene::Fog& f, float v) { f.setFogDensity(v); }

// The scene module's fog class, as far as these tests need it (registered only when no module did).
bool registerFogClass(se::Object* global) {
  // The registry is keyed by the typeid name, so if another module has already bound the fog
  // class, that binding is used and counts as success.
  if (se::JSBClassRegistry::find(typeid(qn::scene::Fog).name()) != nullptr) return true;
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "testScene", &holder);
  QN_KIT_BEGIN(test_scene, Fog, qn::scene::Fog, "Fog", nullptr);
  QN_KIT_PROP(fogDensity, &fogDensity, &setFogDensity);
  QN_KIT_END();
}

// Adds two registrations to the pipeline rig: geometry, whose ns.Frustum and ns.AABB the shape
// checks name, and the fog class, which the scene data's fog setting is handed out as.
class PipelineDataTest : public PipelineModuleTest {
 protected:
  void addRegistrations() override {
    // The base call keeps the pipeline module registered; overriding without it would leave the
    // tests with no "nr" classes.
    PipelineModuleTest::addRegistrations();
    engine->addRegisterCallback(register_all_geometry);
    engine->addRegisterCallback(registerFogClass);
  }
};

TEST_F(PipelineDataTest, ShadowInfoViewsKeepTheInfoAliveAndShapesAreCopies) {
  run("globalThis.info = new nr.CSMLayerInfo(2); globalThis.view = info.getMatShadowView();"
      "globalThis.atlas = info.getCSMAtlas(); info.setSplitCameraNear(0.5);");
  auto* info = native<qn::pipeline::CSMLayerInfo>("info");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(str("info.getLevel() + ',' + info.getSplitCameraNear() + ',' + (info instanceof nr.ShadowTransformInfo)"),
            "2,0.5,true");
  // The script drops the info; its views keep it (and its matrices) alive.
  run("globalThis.info = undefined;");
  // With the global gone, script reaches the info only through view and atlas, so this collection
  // would free it if the views held no reference.
  collectAll();
  EXPECT_NE(se::NativePtrToObjectMap::findLast(info), nullptr);
  // The typed array is laid over the matrix's own memory, so writing float 0 from script has to
  // show up in m[0] natively.
  run("new Float32Array(view.underlyingData())[0] = 3;");
  EXPECT_EQ(info->getMatShadowView().m[0], 3.F);
  // These are the last holders, so the info pointer must not be read after this collection.
  run("globalThis.view = undefined; globalThis.atlas = undefined;");
  collectAll();
  // Frustums are handed out as shapes of their own.
  run("globalThis.info = new nr.ShadowTransformInfo(0);");
  // Two calls must give two distinct objects, which shows that no wrapper of an inner frustum is
  // shared between readers.
  EXPECT_TRUE(truth("var a = info.getValidFrustum(), b = info.getValidFrustum(); a !== b && a instanceof ns.Frustum && "
                    "info.getCastLightViewBoundingBox() instanceof ns.AABB"));
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ(text("new nr.ShadowTransformInfo().getLevel()"), "undefined");
  EXPECT_EQ(lines(), count("js_new_qn_pipeline_ShadowTransformInfo", 0, 1));
}

TEST_F(PipelineDataTest, ShadowObjectListsAreCopiedBothWays) {
  // The list mixes a plain object and a wrapped record, and both forms are converted into native
  // entries with depths 2 and 4.
  run("globalThis.info = new nr.ShadowTransformInfo(0);"
      "var o = new nr.RenderObject(); o.depth = 4; info.setShadowObjects([{depth: 2}, o]);");
  auto* info = native<qn::pipeline::ShadowTransformInfo>("info");
  ASSERT_EQ(info->getShadowObjects().size(), 2U);
  EXPECT_EQ(info->getShadowObjects()[0].depth, 2.F);
  EXPECT_EQ(info->getShadowObjects()[1].depth, 4.F);
  EXPECT_EQ(text("var a = info.getShadowObjects(), b = info.getShadowObjects(); a[0] !== b[0] && a[1].depth === 4"), "true");
  // The write of 9 lands in a copy, so entry 0 stays 2, while addShadowObject works on the
  // engine's list and takes it from 2 entries to 3.
  run("info.getShadowObjects()[0].depth = 9; info.addShadowObject({depth: 5});");
  ASSERT_EQ(info->getShadowObjects().size(), 3U);
  EXPECT_EQ(info->getShadowObjects()[0].depth, 2.F);
  // lines() empties the log as it reads it, so the comparison after the refused set sees only that
  // call's messages.
  lines();
  run("info.setShadowObjects(7)");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"},
                          failure("js_qn_pipeline_ShadowTransformInfo_setShadowObjects")}));
  EXPECT_EQ(info->getShadowObjects().size(), 3U);
  run("info.clearShadowObjects()");
  EXPECT_TRUE(info->getShadowObjects().empty());
}

TEST_F(PipelineDataTest, InstanceBytesAreCopiedWithinTheItemsOwnBlock) {
  std::vector<uint8_t> block(8, 0);
  qn::pipeline::InstancedItem item;
  // Capacity 2 times stride 4 gives 8 bytes, exactly the size of the block that data points into.
  item.capacity = 2;
  item.stride = 4;
  item.data = block.data();
  se::Value wrapped;
  // The wrapper points at an item on this test's stack, so the global has to be cleared and
  // collected before the function returns.
  qn::kit::wrapPointer(&item, &wrapped);
  se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("item", wrapped);
  struct Case {
    const char* code;
    std::vector<uint8_t> block;
    const char* read;
  };
  // The cases share one block and run in order. Three bytes fill the front and leave the zeros
  // behind them; eleven bytes are cut to the eight the item holds, so the 7s never arrive.
  const Case cases[] = {
      {"item.data = new Uint8Array([1, 2, 3])", {1, 2, 3, 0, 0, 0, 0, 0}, "1,2,3,0,0,0,0,0"},
      {"item.data = new Uint8Array([9, 9, 9, 9, 9, 9, 9, 9, 7, 7, 7])", {9, 9, 9, 9, 9, 9, 9, 9}, "9,9,9,9,9,9,9,9"},
  };
  for (const auto& c : cases) {
    run(c.code);
    EXPECT_EQ(block, c.block) << c.code;
    EXPECT_EQ(str("Array.prototype.slice.call(new Uint8Array(item.data)).join()"), c.read) << c.code;
    EXPECT_EQ(item.data, block.data()) << "the item keeps its own block";
  }
  // Messages logged by the cases are dropped here so that the next check sees only the warning of
  // the item without a block.
  lines();
  // An item made by script has no block: nothing is taken, nothing kept.
  run("globalThis.own = new nr.InstancedItem(); own.capacity = 4; own.stride = 4; own.data = new Uint8Array(16);");
  // Capacity 4 times stride 4 would be 16 bytes, but data is null, so the item counts as holding 0
  // and the pointer stays null.
  auto* own = native<qn::pipeline::InstancedItem>("own");
  EXPECT_EQ(own->data, nullptr);
  EXPECT_EQ(lines(), Lines{"[warn] InstancedItem.data: 16 bytes given, the item holds 0; nothing copied"});
  // Clearing the global and collecting lets the wrapper go while the item and its block still
  // exist.
  se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("item", se::Value());
  collectAll();
}

TEST_F(PipelineDataTest, InstancedBufferStartsEmptyAndHandsOutCopies) {
  // A null argument is accepted, while leaving it out is refused by argument count. The missing
  // pass joins as empty text, hence the two commas in a row in "0,false,,0".
  run("globalThis.buf = new nr.InstancedBuffer(null);");
  EXPECT_EQ(str("[buf.getInstances().length, buf.hasPendingModels(), buf.getPass(), buf.dynamicOffsets().length].join()"),
            "0,false,,0");
  EXPECT_EQ(text("new nr.InstancedBuffer().getPass()"), "undefined");
  EXPECT_EQ(lines(), count("js_new_qn_pipeline_InstancedBuffer", 0, 1));
  // Setting index 1 on an empty list grows it to two entries and fills index 0 with 0.
  run("buf.setDynamicOffset(1, 256)");
  EXPECT_EQ(str("buf.dynamicOffsets().join()"), "0,256");
  // Merging needs a sub-model: null is refused before the engine runs.
  EXPECT_EQ(text("buf.merge(null, 0)"), "undefined");
  const Lines refused = lines();
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.back(), "E/ [ERROR] Failed to invoke js_qn_pipeline_InstancedBuffer_merge");
}

TEST_F(PipelineDataTest, SceneDataSettingsAreViewsThatKeepTheSceneDataAlive) {
  run("globalThis.sd = new nr.PipelineSceneData(); globalThis.fog = sd.fog; fog.fogDensity = 0.25;");
  auto* sd = native<qn::pipeline::PipelineSceneData>("sd");
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->getFog()->getFogDensity(), 0.25F);
  // Reading the property again gives the same wrapper, so script can compare settings objects by
  // identity.
  EXPECT_TRUE(truth("sd.fog === fog"));
  // The test takes a reference of its own so that sd can still be read after script lets go: at
  // least 2 while the fog view lives, then exactly 1.
  sd->addRef();
  run("globalThis.sd = undefined;");
  collectAll();
  EXPECT_GE(sd->getRefCount(), 2U);  // the fog's view keeps the scene data's wrapper, and its reference
  run("globalThis.fog = undefined;");
  collectAll();
  EXPECT_EQ(sd->getRefCount(), 1U);
  sd->release();
}

TEST_F(PipelineDataTest, SceneDataRefusesMissingLightsAndKeepsItsFlags) {
  run("globalThis.sd = new nr.PipelineSceneData();");
  auto* sd = native<qn::pipeline::PipelineSceneData>("sd");
  struct Case {
    const char* code;
    const char* want;
    Lines log;
  };
  // All cases act on the same scene data in order, so the isHDR = false set here is still in force
  // for the native check after the loop.
  const Case cases[] = {
      {"sd.addValidPunctualLight(null); sd.validPunctualLights.length", "0",
       failure("js_qn_pipeline_PipelineSceneData_addValidPunctualLight")},
      {"sd.validPunctualLights = [null]; sd.validPunctualLights.length", "0",
       {"[warn] validPunctualLights: a null light is refused; the list is kept"}},
      {"sd.isHDR = false; sd.shadingScale = 0.5; [sd.isHDR, sd.shadingScale].join()", "false,0.5", {}},
      {"sd.setCSMSupported(false); sd.csmSupported", "false", {}},
      {"sd.addRenderObject({depth: 3}); sd.clearRenderObjects(); 'ok'", "ok", {}},
      {"sd.getGeometryRendererMaterials().length + ',' + sd.getOcclusionQueryPass()", "0,null", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.code), c.want) << c.code;
    const Lines got = lines();
    // Where one message is expected, only the first logged line is compared, so others may follow
    // it; an empty expectation requires an empty log.
    if (c.log.size() == 1) {
      ASSERT_FALSE(got.empty()) << c.code;
      EXPECT_EQ(got[0], c.log[0]) << c.code;
    } else {
      EXPECT_EQ(got, c.log) << c.code;
    }
  }
  EXPECT_TRUE(sd->getValidPunctualLights().empty());
  EXPECT_FALSE(sd->isHDR());
}

}  // namespace
