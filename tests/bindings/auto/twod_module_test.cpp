// The 2D renderer script module ("n2d") driven from script in a fresh virtual machine per test: the shared
// blocks read through both the properties and typed views, data pointers and what keeps their memory alive,
// counted references, the draw info's shared slot, render entities and their nodes, the batcher's forms.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderDrawInfo.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/Render2dLayout.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "2d/renderer/UIModelProxy.h"
#include "core/assets/Material.h"
#include "TwoDModuleRig.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "core/scene-graph/Node.h"

namespace {

using qn::test::Lines;

using TwoDModuleTest = qn::test::TwoDTest;

Lines twodFailure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_2d_auto: Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
Lines twodCount(const std::string& binding, int got, int expected) {
  return {"[SE_ERROR]  (bindings/auto/jsb_2d_auto, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}
Lines twodNoForm(const std::string& binding, int got) {
  return {"[SE_ERROR]  (bindings/auto/jsb_2d_auto, #): wrong number of arguments: " + std::to_string(got),
          "E/ [ERROR] Failed to invoke " + binding};
}
Lines twodNoClass(const std::string& type) { return {"E/ [warn] no script class for " + type + ": null instead of an object"}; }

const char* const kTwodClasses[] = {"MeshBufferLayout", "UIMeshBuffer",     "Render2dLayout", "LocalDSBF",  "RenderDrawInfo",
                                "EntityAttrLayout", "RenderEntity",     "UIModelProxy",   "Batcher2d"};

TEST_F(TwoDModuleTest, RegistersNineClassesOnN2dInOrder) {
  EXPECT_EQ(str("Object.getOwnPropertyNames(n2d).filter(function(n) { return n2d[n].__isJSB; }).join(',')"),
            "MeshBufferLayout,UIMeshBuffer,Render2dLayout,LocalDSBF,RenderDrawInfo,EntityAttrLayout,RenderEntity,"
            "UIModelProxy,Batcher2d");
  const struct {
    se::Class* cls;
    se::Object* proto;
    const char* type;
  } globals[] = {
      {js_qn_MeshBufferLayout_class, js_qn_MeshBufferLayout_proto, typeid(qn::MeshBufferLayout).name()},
      {js_qn_UIMeshBuffer_class, js_qn_UIMeshBuffer_proto, typeid(qn::UIMeshBuffer).name()},
      {js_qn_Render2dLayout_class, js_qn_Render2dLayout_proto, typeid(qn::Render2dLayout).name()},
      {js_qn_LocalDSBF_class, js_qn_LocalDSBF_proto, typeid(qn::LocalDSBF).name()},
      {js_qn_RenderDrawInfo_class, js_qn_RenderDrawInfo_proto, typeid(qn::RenderDrawInfo).name()},
      {js_qn_EntityAttrLayout_class, js_qn_EntityAttrLayout_proto, typeid(qn::EntityAttrLayout).name()},
      {js_qn_RenderEntity_class, js_qn_RenderEntity_proto, typeid(qn::RenderEntity).name()},
      {js_qn_UIModelProxy_class, js_qn_UIModelProxy_proto, typeid(qn::UIModelProxy).name()},
      {js_qn_Batcher2d_class, js_qn_Batcher2d_proto, typeid(qn::Batcher2d).name()},
  };
  for (size_t i = 0; i < 9; ++i) {
    ASSERT_NE(globals[i].cls, nullptr) << kTwodClasses[i];
    EXPECT_EQ(globals[i].cls->getName(), kTwodClasses[i]);
    EXPECT_EQ(globals[i].cls->getProto(), globals[i].proto) << kTwodClasses[i];
    EXPECT_EQ(se::JSBClassRegistry::find(globals[i].type), globals[i].cls) << kTwodClasses[i];
  }
  EXPECT_EQ(lines(), Lines{});
}

// Both modules' tables; the installed lines of each class, in registration order.
TEST_F(TwoDModuleTest, InstalledBindingsMatchTheConformanceTables) {
  const struct {
    const char* file;
    std::vector<std::string> classes;
  } modules[] = {
      {QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_2d_auto.bindings",
       std::vector<std::string>(std::begin(kTwodClasses), std::end(kTwodClasses))},
      {QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_editor_support_auto.bindings",
       {"Texture2D", "SpriteFrame", "SharedBufferManager", "MiddlewareManager"}},
  };
  for (const auto& m : modules) {
    std::ifstream in(m.file);
    ASSERT_TRUE(in.good()) << m.file;
    Lines table;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') table.push_back(line);
    }
    Lines installed;
    for (const auto& cls : m.classes) {
      const std::string prefix = cls + " ";
      for (const auto& l : qn::kit::installedBindings()) {
        // The asset module's "Texture2D" registers under another binding prefix.
        if (l.compare(0, prefix.size(), prefix) == 0 &&
            (cls != "Texture2D" || l.find("qn_middleware_") != std::string::npos)) {
          installed.push_back(l);
        }
      }
    }
    EXPECT_EQ(installed, table) << m.file;
    if (installed != table) {
      for (const auto& l : installed) std::cout << l << "\n";
    }
  }
}

// Block fields read and written through the properties and through typed views of the shared buffer.
TEST_F(TwoDModuleTest, SharedBlocksRoundTripThroughPropertiesAndViews) {
  run("globalThis.di = new n2d.RenderDrawInfo(); globalThis.dbuf = di.getAttrSharedBufferForJS();"
      "globalThis.en = new n2d.RenderEntity(0); globalThis.ebuf = en.getEntitySharedBufferForJS();");
  EXPECT_TRUE(yes("di.getAttrSharedBufferForJS() === dbuf && dbuf.byteLength === 28"));
  EXPECT_TRUE(yes("en.getEntitySharedBufferForJS() === ebuf && ebuf.byteLength === 12"));
  struct Case {
    const char* write;  // a property assignment, or a view write
    const char* read;   // what must read back, as text
    const char* want;
  };
  const Case cases[] = {
      {"di.bufferId = 70000", "[di.bufferId, new Uint16Array(dbuf)[2]]", "4464,4464"},
      {"new Uint16Array(dbuf)[2] = 5", "di.bufferId", "5"},
      {"di.accId = 7", "new Uint16Array(dbuf)[3]", "7"},
      {"di.vertexOffset = -1", "[di.vertexOffset, new Uint32Array(dbuf)[2]]", "4294967295,4294967295"},
      {"new Uint32Array(dbuf)[3] = 12", "di.indexOffset", "12"},
      {"di.vbCount = 4; di.ibCount = 6", "[new Uint32Array(dbuf)[4], new Uint32Array(dbuf)[5]]", "4,6"},
      {"di.dataHash = 99", "new Uint32Array(dbuf)[6]", "99"},
      {"di.stride = 300", "[di.stride, new Uint8Array(dbuf)[3]]", "44,44"},
      {"di.vertDirty = 5", "[di.vertDirty, new Uint8Array(dbuf)[1]]", "true,1"},
      {"di.isMeshBuffer = null", "[di.isMeshBuffer, new Uint8Array(dbuf)[2]]", "false,0"},
      {"di.drawInfoType = 257", "[di.drawInfoType, new Uint8Array(dbuf)[0]]", "1,1"},
      {"new Uint8Array(ebuf)[7] = 51", "Math.round(en.getColorAlpha() * 1000)", "200"},
      {"new Float32Array(ebuf)[0] = 0.5", "en.getLocalOpacity()", "0.5"},
      {"en.setUseLocal(true)", "[en.getUseLocal(), new Uint8Array(ebuf)[11]]", "true,1"},
      {"en.setColorDirty(false)", "new Uint8Array(ebuf)[9]", "0"},
      {"new Uint8Array(ebuf)[8] = 2", "[en.getIsMask(), en.getIsSubMask(), en.getIsMaskInverted()]", "true,false,true"},
      {"new Uint8Array(ebuf)[8] = 4", "[en.getIsMask(), en.getIsSubMask(), en.getIsMaskInverted()]", "false,true,true"},
      {"new Uint8Array(ebuf)[8] = 3", "[en.getIsMask(), en.getIsSubMask(), en.getIsMaskInverted()]", "false,true,false"},
      {"en.setOpacity(0.25)", "[en.getOpacity(), new Float32Array(ebuf)[0]]", "0.25,0.5"},
  };
  for (const auto& c : cases) {
    run(c.write);
    EXPECT_EQ(str("String(" + std::string(c.read) + ")"), c.want) << c.write;
  }
  // The native blocks are what the views wrote.
  auto* info = native<qn::RenderDrawInfo>("di");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->getBufferId(), 5);
  EXPECT_EQ(info->getIndexOffset(), 12U);
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(TwoDModuleTest, LayoutRecordsConstructAndConvert) {
  struct Case {
    const char* expr;
    const char* want;
  };
  const Case cases[] = {
      {"(function() { var l = new n2d.MeshBufferLayout(1, 2, 3); return [l.byteOffset, l.vertexOffset, l.indexOffset, l.dirtyMark]; })()",
       "0,0,0,0"},
      {"(function() { var l = new n2d.MeshBufferLayout(); l.byteOffset = -1; l.dirtyMark = 2.9; return [l.byteOffset, l.dirtyMark]; })()",
       "4294967295,2"},
      {"(function() { var a = new n2d.EntityAttrLayout(); return [a.localOpacity, a.colorR, a.colorG, a.colorB, a.colorA, a.maskMode, a.colorDirtyBit, a.enabledIndex, a.useLocal]; })()",
       "1,255,255,255,255,0,1,0,0"},
      // A math field is a view of the layout: written through, read back the same object.
      {"(function() { var l = new n2d.Render2dLayout(); var p = l.position; new Float32Array(p.underlyingData())[1] = 4;"
       "  return [l.position === p, new Float32Array(l.position.underlyingData())[1], l.uv === l.uv]; })()",
       "true,4,true"},
      {"(function() { var l = new n2d.Render2dLayout(); l.color = {x: 1, y: 0.5, z: 0, w: 1}; l.uv = new jsb.Vec2(3, 2);"
       "  return Array.from(new Float32Array(l.color.underlyingData())).concat(Array.from(new Float32Array(l.uv.underlyingData()))); })()",
       "1,0.5,0,1,3,2"},
  };
  for (const auto& c : cases) EXPECT_EQ(str("String(" + std::string(c.expr) + ")"), c.want) << c.expr;
  EXPECT_EQ(lines(), Lines{});
}

// Data pointers: typed arrays, ArrayBuffers and data holders are taken with their byte length; anything
// else is refused and the stored array stays. Getters give the object mapped at the address, else null.
TEST_F(TwoDModuleTest, DataPointersTakeScriptMemoryWithItsLength) {
  run("globalThis.di = new n2d.RenderDrawInfo(); globalThis.mb = new n2d.UIMeshBuffer();");
  auto* info = native<qn::RenderDrawInfo>("di");
  auto* mb = static_cast<qn::UIMeshBuffer*>(run("mb").toObject()->getPrivateData());
  ASSERT_NE(info, nullptr);
  run("di.vbBuffer = new Float32Array(9); di.ibBuffer = new Uint16Array(new ArrayBuffer(16), 4, 3);"
      "di.vDataBuffer = new ArrayBuffer(40); mb.vData = new Float32Array(5); mb.iData = new Uint16Array(7);");
  EXPECT_EQ(info->getVbBuffer().bytes, 36U);
  EXPECT_EQ(info->getIbBuffer().bytes, 6U);
  EXPECT_EQ(info->getVDataBuffer().bytes, 40U);
  EXPECT_EQ(mb->getVDataBytes(), 20U);
  EXPECT_EQ(mb->getIDataBytes(), 14U);
  EXPECT_EQ(lines(), Lines{});

  const float* before = info->getVbBuffer().data;
  const struct {
    const char* code;
    Lines log;
  } refused[] = {
      {"di.vbBuffer = 42", twodFailure("js_qn_RenderDrawInfo_vbBuffer_set")},
      {"di.vbBuffer = {length: 4}", twodFailure("js_qn_RenderDrawInfo_vbBuffer_set")},
      {"di.vbBuffer = null", twodFailure("js_qn_RenderDrawInfo_vbBuffer_set")},
      {"di.setRender2dBufferToNative('x')", twodFailure("js_qn_RenderDrawInfo_setRender2dBufferToNative")},
      {"di.setRender2dBufferToNative()", twodCount("js_qn_RenderDrawInfo_setRender2dBufferToNative", 0, 1)},
      // The layout block must hold its four fields.
      {"mb.syncSharedBufferToNative(new Uint32Array(3))", twodFailure("js_qn_UIMeshBuffer_syncSharedBufferToNative")},
  };
  for (const auto& r : refused) {
    log.clear();
    run(r.code);
    Lines got = lines();
    // The engine's own warning about a short layout block comes first; only the binding's lines are compared.
    if (!got.empty() && got.front().find("too small") != std::string::npos) got.erase(got.begin());
    EXPECT_EQ(got, r.log) << r.code;
  }
  EXPECT_EQ(info->getVbBuffer().data, before);
  EXPECT_EQ(mb->getLayout(), nullptr);
  run("mb.syncSharedBufferToNative(new Uint32Array(4))");
  EXPECT_NE(mb->getLayout(), nullptr);

  // Nothing is mapped at an array's bytes: null and the no-class line; a holder's object is found again.
  run("di.vbBuffer = new Float32Array(2)");
  log.clear();
  EXPECT_TRUE(yes("di.vbBuffer === null"));
  EXPECT_EQ(lines(), twodNoClass("float"));
  EXPECT_TRUE(yes("new n2d.RenderDrawInfo().iDataBuffer === null"));
  EXPECT_EQ(lines(), Lines{});
}

// An array handed over and then dropped by script stays alive while its address is stored: the engine reads
// and writes it after a full collection (the address sanitizer would flag freed memory).
TEST_F(TwoDModuleTest, StoredArraysOutliveTheirScriptReferences) {
  run("globalThis.di = new n2d.RenderDrawInfo(); globalThis.mb = new n2d.UIMeshBuffer();"
      "(function() { di.vDataBuffer = new Float32Array([1, 2, 3, 4]); di.setRender2dBufferToNative(new Float32Array([7, 8]));"
      "  mb.vData = new Float32Array([5, 6]); mb.syncSharedBufferToNative(new Uint32Array([16, 1, 0, 1])); })()");
  collectAll();
  collectAll();
  auto* info = native<qn::RenderDrawInfo>("di");
  auto* mb = static_cast<qn::UIMeshBuffer*>(run("mb").toObject()->getPrivateData());
  ASSERT_TRUE(info->getVDataBuffer().holds(4));
  EXPECT_EQ(info->getVDataBuffer().data[3], 4.F);
  info->getVDataBuffer().data[0] = 9.F;
  EXPECT_EQ(info->getRender2dBuffer().data[1], 8.F);
  EXPECT_EQ(mb->getVData()[1], 6.F);
  EXPECT_EQ(mb->getByteOffset(), 16U);
  // Replacing drops the old array; the new one is what is read.
  run("di.vDataBuffer = new Float32Array([3])");
  collectAll();
  EXPECT_EQ(info->getVDataBuffer().bytes, 4U);
  EXPECT_EQ(info->getVDataBuffer().data[0], 3.F);
}

// The shared slot holds one kind at a time; the model is stored only on a model draw.
TEST_F(TwoDModuleTest, SharedSlotHoldsOneKindAtATime) {
  run("globalThis.di = new n2d.RenderDrawInfo(); globalThis.nd = new jsb.Node('sub');");
  auto* info = native<qn::RenderDrawInfo>("di");
  run("di.subNode = nd");
  EXPECT_TRUE(yes("di.subNode === nd"));
  run("di.setRender2dBufferToNative(new Float32Array(9))");
  EXPECT_TRUE(yes("di.subNode === null"));
  EXPECT_TRUE(info->getRender2dBuffer().holds(9));
  run("di.subNode = nd");
  EXPECT_EQ(info->getRender2dBuffer().data, nullptr);
  EXPECT_TRUE(yes("di.model === null"));
  EXPECT_EQ(lines(), Lines{});
}

// Objects assigned to pointer fields are held while assigned: dropped by script and collected, they are
// still there for the draw.
TEST_F(TwoDModuleTest, AssignedObjectsAreHeldWhileAssigned) {
  run("globalThis.di = new n2d.RenderDrawInfo();"
      "(function() { var n = new jsb.Node('kept'); di.subNode = n; di.material = new jsb.Material(); })()");
  collectAll();
  collectAll();
  qn::QNObject::deferredDestroy();
  auto* info = native<qn::RenderDrawInfo>("di");
  ASSERT_NE(info->getSubNode(), nullptr);
  EXPECT_EQ(info->getSubNode()->getName(), "kept");
  ASSERT_NE(info->getMaterial(), nullptr);
  EXPECT_GE(info->getMaterial()->getRefCount(), 1U);
  EXPECT_TRUE(yes("di.subNode.name === 'kept'"));
  run("di.subNode = null; di.material = null");
  EXPECT_EQ(info->getSubNode(), nullptr);
  EXPECT_EQ(info->getMaterial(), nullptr);
  // A sampler made by script is owned by its script object: the draw keeps that object (the same one reads
  // back) while the sampler is assigned, and lets it go when another one is.
  run("(function() { var s = new gfx.Sampler({addressU: 1}); s.tag = 'mine'; di.sampler = s; })()");
  collectAll();
  collectAll();
  EXPECT_TRUE(yes("di.sampler.tag === 'mine' && di.sampler.info.addressU === 1"));
  run("globalThis.gone = new WeakRef(di.sampler); di.sampler = null;");
  EXPECT_EQ(info->getSampler(), nullptr);
  collectAll();
  collectAll();
  EXPECT_TRUE(yes("gone.deref() === undefined"));
  // So are a mesh buffer script made and the draw infos a dynamic entity lists.
  run("globalThis.de = new n2d.RenderEntity(1);"
      "(function() { var mb = new n2d.UIMeshBuffer(); mb.tag = 'buffer'; di.setMeshBuffer(mb);"
      "  var d = new n2d.RenderDrawInfo(); d.tag = 'first'; de.addDynamicRenderDrawInfo(d);"
      "  var e = new n2d.RenderDrawInfo(); e.tag = 'second'; de.addDynamicRenderDrawInfo(e);"
      "  var f = new n2d.RenderDrawInfo(); f.tag = 'third'; de.setDynamicRenderDrawInfo(f, 1); })()");
  collectAll();
  collectAll();
  EXPECT_TRUE(yes("di.getMeshBuffer().tag === 'buffer' && de.getRenderDrawInfosSize() === 2 && "
                  "de.getRenderDrawInfoAt(0).tag === 'first' && de.getRenderDrawInfoAt(1).tag === 'third'"));
  run("globalThis.goneDraw = new WeakRef(de.getRenderDrawInfoAt(1)); de.removeDynamicRenderDrawInfo();");
  collectAll();
  collectAll();
  EXPECT_TRUE(yes("goneDraw.deref() === undefined && de.getRenderDrawInfoAt(0).tag === 'first'"));
  EXPECT_EQ(lines(), Lines{});
}

// The ArrayBuffers over a draw info's and an entity's block are detached when their owner dies: a kept
// buffer and its views read as empty and writes go nowhere.
TEST_F(TwoDModuleTest, SharedBuffersDetachWhenTheirOwnerDies) {
  run("globalThis.kept = (function() { var d = new n2d.RenderDrawInfo(); var e = new n2d.RenderEntity(1);"
      "  return [d.getAttrSharedBufferForJS(), new Uint32Array(d.getAttrSharedBufferForJS()), e.getEntitySharedBufferForJS()]; })()");
  EXPECT_EQ(str("String([kept[0].byteLength, kept[1].length, kept[2].byteLength])"), "28,7,12");
  collectAll();
  collectAll();
  EXPECT_EQ(str("String([kept[0].byteLength, kept[1].length, kept[2].byteLength])"), "0,0,0");
  run("kept[1][2] = 5");
  EXPECT_TRUE(yes("kept[1][2] === undefined"));
}

TEST_F(TwoDModuleTest, RenderEntityKindsAndIndices) {
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"(function() { var e = new n2d.RenderEntity(0); return [e.getRenderDrawInfosSize(), e.getStaticRenderDrawInfos().length]; })()",
       "0,4", {}},
      {"(function() { var e = new n2d.RenderEntity(0); var a = e.getStaticRenderDrawInfo(0);"
       "  return [a === e.getStaticRenderDrawInfo(0), a === e.getRenderDrawInfoAt(0), a === e.getStaticRenderDrawInfos()[0],"
       "          a instanceof n2d.RenderDrawInfo]; })()",
       "true,true,true,true", {}},
      // Past the four static draw infos, and past a dynamic list: null.
      {"(function() { var e = new n2d.RenderEntity(0); return [e.getStaticRenderDrawInfo(4) === null, e.getRenderDrawInfoAt(7) === null]; })()",
       "true,true", {}},
      {"(function() { var e = new n2d.RenderEntity(0); e.staticDrawInfoSize = 258; var a = e.staticDrawInfoSize;"
       "  e.clearStaticRenderDrawInfos(); return [a, e.staticDrawInfoSize]; })()",
       "2,0", {}},
      {"(function() { var e = new n2d.RenderEntity(0); e.staticDrawInfoSize = 9; return [e.staticDrawInfoSize, e.getRenderDrawInfosSize()]; })()",
       "4,4", {"RenderEntity: 9 static draw infos asked for, 4 kept"}},
      {"(function() { var e = new n2d.RenderEntity(1); var a = new n2d.RenderDrawInfo(), b = new n2d.RenderDrawInfo();"
       "  e.addDynamicRenderDrawInfo(a); e.addDynamicRenderDrawInfo(b); e.removeDynamicRenderDrawInfo();"
       "  e.setDynamicRenderDrawInfo(b, 5); var s = [e.getRenderDrawInfosSize(), e.getRenderDrawInfoAt(0) === a, e.getRenderDrawInfoAt(1)];"
       "  e.clearDynamicRenderDrawInfos(); e.removeDynamicRenderDrawInfo(); return s.concat(e.getRenderDrawInfosSize()); })()",
       "1,true,,0", {}},
      // A dynamic entity has no static draw infos.
      {"(function() { var e = new n2d.RenderEntity(1); e.clearStaticRenderDrawInfos();"
       "  return [e.getStaticRenderDrawInfo(0) === null, e.getStaticRenderDrawInfos() === null, e.getRenderDrawInfoAt(0) === null]; })()",
       "true,true,true", {}},
      {"(function() { var e = new n2d.RenderEntity(); return [e.getRenderDrawInfosSize(), e.getOpacity()]; })()",
       ",", twodCount("js_new_qn_RenderEntity", 0, 1)},
      {"(function() { var e = new n2d.RenderEntity(0); e.stencilStage = 258; return e.stencilStage; })()", "2", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str("String(" + std::string(c.expr) + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
}

// An entity is kept by its node after its script object goes, and a static draw info's script object keeps
// its entity.
TEST_F(TwoDModuleTest, EntitiesAreKeptByTheirNodeAndStaticDrawInfos) {
  run("globalThis.nd = new jsb.Node('carrier');"
      "globalThis.d0 = (function() { var e = new n2d.RenderEntity(0); e.node = nd; return new n2d.RenderEntity(0).getStaticRenderDrawInfo(1); })()");
  collectAll();
  collectAll();
  auto* node = native<qn::Node>("nd");
  ASSERT_NE(node, nullptr);
  auto* entity = static_cast<qn::RenderEntity*>(node->getUserData());
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->getNode(), node);
  EXPECT_EQ(entity->getRenderEntityType(), qn::RenderEntityType::STATIC);
  run("d0.vertexOffset = 11");
  EXPECT_EQ(num("d0.vertexOffset"), 11);
  EXPECT_TRUE(yes("d0.getAttrSharedBufferForJS().byteLength === 28"));
}

TEST_F(TwoDModuleTest, MeshBufferAndBatcherForms) {
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"new n2d.UIMeshBuffer().initialize([], true, 3)", "undefined", twodNoForm("js_qn_UIMeshBuffer_initialize", 3)},
      {"(function() { var m = new n2d.UIMeshBuffer(); m.initialize([{name: 'a_position', format: 32}]);"
       "  return [m.reset(), m.destroy(), m.uploadBuffers()]; })()",
       ",,", {}},
      {"(function() { try { new n2d.Batcher2d(null, 1); return 'made'; } catch (e) { return 'threw'; } })()", "made",
       {"[SE_ERROR]  (bindings/auto/jsb_2d_auto, #): Illegal arguments for construction of Batcher2d",
        "E/ [ERROR] Failed to invoke js_new_qn_Batcher2d"}},
      {"new n2d.Batcher2d().initialize()", "true", {}},
      {"(function() { var b = new n2d.Batcher2d(null); var a = b.getDefaultAttribute();"
       "  return a.map(function(x) { return x.name; }).concat(a !== b.getDefaultAttribute()); })()",
       "a_position,a_texCoord,a_color,true", {}},
      {"new n2d.Batcher2d().syncRootNodesToNative(undefined)", "undefined", {}},
      {"new n2d.Batcher2d().syncRootNodesToNative({})", "undefined",
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, twodFailure("js_qn_Batcher2d_syncRootNodesToNative")})},
      {"new n2d.UIModelProxy().clear()", "undefined", {}},
      {"new n2d.RenderDrawInfo().resetMeshIA()", "undefined", {}},
      // A member called on another class's object finds no native object and does nothing.
      {"n2d.RenderDrawInfo.prototype.getMeshBuffer.call(new n2d.MeshBufferLayout())", "undefined", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str("String(" + std::string(c.expr) + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
}

}  // namespace
