// A 2D scene built from script through the "n2d" classes and batched by the root's batcher on the recording
// device: render entities on nodes, draw infos filled through their properties and shared blocks, one mesh
// buffer whose vertex, index and layout memory are script typed arrays. Consecutive draws with one hash and
// material merge into one batch; the batcher writes world-space vertices and indices into the script's arrays.
#include "Batch2dRig.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "bindings/manual/jsb_module_register.h"

namespace qn {
namespace test {
namespace {

class ScriptBatchTest : public Batch2dTest {
 protected:
  void SetUp() override {
    se::ScriptEngine* e = se::ScriptEngine::getInstance();
    if (e == nullptr) e = new se::ScriptEngine();
    for (auto cb : {register_all_quarn, register_all_gfx, register_all_assets, register_all_geometry, register_all_scene,
                    register_all_2d, register_all_editor_support}) {
      e->addRegisterCallback(cb);
    }
    Batch2dTest::SetUp();
  }
  void releaseAll() override {
    // Script's objects (and the arrays the mesh buffer points at) go before the fixture's scene.
    engine->evalString("globalThis.game = undefined;");
    Batch2dTest::releaseAll();
  }
  void setGlobal(const char* name, const se::Value& v) { engine->getGlobalObject()->setProperty(name, v); }
  template <typename T>
  void setWrapped(const char* name, T* p) {
    se::Value v;
    ASSERT_TRUE(kit::wrapPointer(p, &v)) << name;
    setGlobal(name, v);
  }
  se::Value eval(const std::string& code) {
    se::Value out;
    EXPECT_TRUE(engine->evalString(code.c_str(), static_cast<ptrdiff_t>(code.size()), &out)) << code;
    return out;
  }
  // The script scene below over three nodes of the fixture's scene, batched by the root's batcher.
  void buildScene();
};

// Three quads: the first two share hash 7, the third has hash 9.
const char* const kScene = R"JS(
globalThis.game = (function() {
  var g = {mb: new n2d.UIMeshBuffer(), layout: new Uint32Array(4), vdata: new Float32Array(3 * 4 * 9),
           idata: new Uint16Array(3 * 6), entities: [], infos: []};
  g.mb.initialize(batcher.getDefaultAttribute());
  g.mb.syncSharedBufferToNative(g.layout);
  g.mb.vData = g.vdata;
  g.mb.iData = g.idata;
  batcher.syncMeshBuffersToNative(0, [g.mb]);
  var hashes = [7, 7, 9];
  for (var k = 0; k < 3; ++k) {
    var e = new n2d.RenderEntity(0);
    e.node = nodes[k];
    e.staticDrawInfoSize = 1;
    new Uint8Array(e.getEntitySharedBufferForJS())[10] = 1;  // enabled
    var d = e.getStaticRenderDrawInfo(0);
    d.drawInfoType = 0;
    d.stride = 9;
    var block = new Uint32Array(d.getAttrSharedBufferForJS());
    block[4] = 4;  // vbCount through the shared block
    block[5] = 6;  // ibCount
    d.dataHash = hashes[k];
    d.material = mat;
    d.accId = 0;
    d.bufferId = 0;
    d.changeMeshBuffer();
    d.vbBuffer = g.vdata.subarray(k * 36);
    d.iDataBuffer = g.idata;
    d.setRender2dBufferToNative(new Float32Array([0,0,0, 0,0, 1,1,1,1,  1,0,0, 1,0, 1,1,1,1,
                                                  0,1,0, 0,1, 1,1,1,1,  1,1,0, 1,1, 1,1,1,1]));
    var f = k * 4;
    d.ibBuffer = new Uint16Array([f, f + 1, f + 2, f + 1, f + 3, f + 2]);
    d.vertDirty = true;
    g.entities.push(e);
    g.infos.push(d);
  }
  g.layout[0] = 12 * 36;  // byteOffset
  g.layout[1] = 12;       // vertexOffset
  g.layout[3] = 1;        // dirtyMark
  return g;
})();
)JS";

void ScriptBatchTest::buildScene() {
  setWrapped("batcher", batcher);
  setWrapped("mat", matA);
  se::HandleObject nodes(se::Object::createArrayObject(3));
  for (uint32_t k = 0; k < 3; ++k) {
    se::Value n;
    ASSERT_TRUE(kit::wrapPointer(addNode(scene.get(), "sprite" + std::to_string(k)), &n));
    nodes->setArrayElement(k, n);
  }
  setGlobal("nodes", se::Value(nodes.get()));
  eval(kScene);
}

TEST_F(ScriptBatchTest, AScriptBuiltSceneBatchesAndMerges) {
  ASSERT_NO_FATAL_FAILURE(buildScene());
  // The draw infos found the script's mesh buffer through the root's batcher.
  EXPECT_TRUE(eval("game.infos.every(function(d) { return d.getMeshBuffer() === game.mb; })").toBoolean());

  const auto& batches = build();
  ASSERT_EQ(batches.size(), 2U);
  EXPECT_EQ(batches[0]->getDrawInfo().firstIndex, 0U);
  EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 12U);
  EXPECT_EQ(batches[1]->getDrawInfo().firstIndex, 12U);
  EXPECT_EQ(batches[1]->getDrawInfo().indexCount, 6U);
  EXPECT_EQ(scene->getRenderScene()->getBatches().size(), 2U);
  // The batcher wrote into script's arrays: indices appended in order, the layout's counter advanced,
  // world-space vertices filled and the dirty flags cleared.
  EXPECT_EQ(eval("Array.from(game.idata.subarray(0, 18)).join(',')").toString(),
            "0,1,2,1,3,2,4,5,6,5,7,6,8,9,10,9,11,10");
  EXPECT_EQ(eval("game.layout[2]").toInt32(), 18);
  EXPECT_EQ(eval("game.vdata[9] + ',' + game.vdata[14]").toString(), "1,1");
  EXPECT_TRUE(eval("game.infos.every(function(d) { return d.vertDirty === false; })").toBoolean());
}

// The batcher keeps plain pointers to the mesh buffers it was given: the buffers' script objects live while
// it has them, through collections, even when script keeps no other reference; a later sync of the same
// accessor lets the old ones go.
TEST_F(ScriptBatchTest, MeshBuffersGivenToTheBatcherLiveWhileItHasThem) {
  ASSERT_NO_FATAL_FAILURE(buildScene());
  se::Value mb = eval("game.mb");
  ASSERT_TRUE(mb.isObject());
  void* native = mb.toObject()->getPrivateData();
  ASSERT_NE(native, nullptr);
  mb.setUndefined();
  eval("game.mb = undefined;");
  for (int i = 0; i < 3; ++i) engine->garbageCollect();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(native));
  const auto& batches = build();
  EXPECT_EQ(batches.size(), 2U);
  EXPECT_EQ(eval("game.layout[2]").toInt32(), 18);  // the batcher still wrote through the held buffer

  // A new list for the accessor replaces the held one.
  eval("batcher.syncMeshBuffersToNative(0, []);");
  for (int i = 0; i < 3; ++i) engine->garbageCollect();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(native));
}

}  // namespace
}  // namespace test
}  // namespace qn
