// The scene module's registration, conventions and object wrapping, driven from script in a fresh virtual
// machine per test: the class table (order, parents from other modules, the nested class, the static
// marker, an existing "jsb"), the layer masks through the argument rules, wrapping (the script-object
// link, reuse by class, the most derived class and its alias, "_ctor" once and never for the intrusive
// form, owners freed after a collection), and the conformance table.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>

// The shared scene conversions come before the kit, so its rules find them.
#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "SceneModuleRig.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Layers.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "scene/BBox.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/Model.h"  // before the level-of-detail records, which hold models
#include "scene/LODGroup.h"
#include "scene/Light.h"
#include "scene/Octree.h"
#include "scene/RenderWindow.h"
#include "scene/SpotLight.h"

QN_KIT_CLASS_GLOBALS(scene_test, Material)
QN_KIT_CLASS_GLOBALS(scene_test, IDefineInfo)
QN_KIT_CLASS_GLOBALS(scene_test, IShaderInfo)

namespace qn {
namespace test {

bool registerMissingParents(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  if (qn::kit::classOf<qn::Material>() == nullptr) {
    QN_KIT_BEGIN(scene_test, Material, qn::Material, "Material", nullptr);
    kitClass.install(*kitClassSlot, *kitProtoSlot);
  }
  if (qn::kit::classOf<qn::IDefineInfo>() == nullptr) {
    QN_KIT_BEGIN(scene_test, IDefineInfo, qn::IDefineInfo, "IDefineInfo", nullptr);
    kitClass.install(*kitClassSlot, *kitProtoSlot);
  }
  if (qn::kit::classOf<qn::IShaderInfo>() == nullptr) {
    QN_KIT_BEGIN(scene_test, IShaderInfo, qn::IShaderInfo, "IShaderInfo", nullptr);
    kitClass.install(*kitClassSlot, *kitProtoSlot);
  }
  return true;
}

}  // namespace test
}  // namespace qn

namespace {

using namespace ::qn::test;

// A light of a kind no module binds: wrapped with the light class, its type entered as an alias.
class ProbeLight final : public qn::scene::Light {};

// A level-of-detail record that reports its destruction.
int lodDeaths = 0;
class CountedLOD final : public qn::scene::LODData {
 public:
  ~CountedLOD() override { ++lodDeaths; }
};

const char* const kClassOrder[] = {
    "Layers", "Node", "Scene", "SceneGlobals", "Root", "IMacroPatch", "Light", "LODData", "LODGroup", "Fog",
    "FogInfo", "ShadowsInfo", "Shadows", "SkyboxInfo", "Skybox", "SkinInfo", "Skin", "PostSettingsInfo",
    "PostSettings", "DirectionalLight", "SpotLight", "SphereLight", "PointLight", "RangedDirectionalLight", "Model",
    "IInstancedAttributeBlock", "SubModel", "PassDynamicsValue", "IBlockRef", "Pass", "IRaycastResult",
    "IRenderSceneInfo", "RenderScene", "IRenderWindowInfo", "RenderWindow", "ICameraInfo", "Camera", "Ambient",
    "AmbientInfo", "ReflectionProbe", "PassInstance", "IMaterialInstanceInfo", "MaterialInstance", "MorphModel",
    "SkinningModel", "BakedSkinningModel", "IDefineRecord", "IMacroInfo", "IProgramInfo", "ProgramLib", "OctreeInfo",
    "BBox", "OctreeNode", "Octree"};

using SceneModuleRegistration = SceneModuleTest;

TEST_F(SceneModuleRegistration, RegistersTheClassesInOrderWithTheirParentsAndRegistryEntries) {
  // Top-level classes in registration order (the nested class lives on "Node").
  std::string want;
  for (const char* name : kClassOrder) want += std::string(want.empty() ? "" : ",") + name;
  run("globalThis.__scene = new Set(" + std::string("'") + want + "'.split(','));");
  EXPECT_EQ(str("Object.getOwnPropertyNames(jsb).filter(function(n) { return __scene.has(n); }).join(',')"), want);

  struct Row {
    se::Class* cls;
    se::Object* proto;
    const char* path;    // script path from jsb
    const char* type;    // registry key
    const char* parent;  // the parent's script path, or null
  };
  const Row rows[] = {
      {js_qn_Layers_class, js_qn_Layers_proto, "Layers", typeid(qn::Layers).name(), nullptr},
      {js_qn_Node_class, js_qn_Node_proto, "Node", typeid(qn::Node).name(), "QNObject"},
      {js_qn_Node_UserData_class, js_qn_Node_UserData_proto, "Node.UserData", typeid(qn::Node::UserData).name(), nullptr},
      {js_qn_Scene_class, js_qn_Scene_proto, "Scene", typeid(qn::Scene).name(), "Node"},
      {js_qn_scene_Light_class, js_qn_scene_Light_proto, "Light", typeid(qn::scene::Light).name(), nullptr},
      {js_qn_scene_DirectionalLight_class, js_qn_scene_DirectionalLight_proto, "DirectionalLight",
       typeid(qn::scene::DirectionalLight).name(), "Light"},
      {js_qn_scene_RangedDirectionalLight_class, js_qn_scene_RangedDirectionalLight_proto, "RangedDirectionalLight",
       nullptr, "Light"},
      {js_qn_scene_InstancedAttributeBlock_class, js_qn_scene_InstancedAttributeBlock_proto, "IInstancedAttributeBlock",
       nullptr, nullptr},
      {js_qn_PassInstance_class, js_qn_PassInstance_proto, "PassInstance", nullptr, "Pass"},
      {js_qn_MaterialInstance_class, js_qn_MaterialInstance_proto, "MaterialInstance", nullptr, "Material"},
      {js_qn_MorphModel_class, js_qn_MorphModel_proto, "MorphModel", nullptr, "Model"},
      {js_qn_SkinningModel_class, js_qn_SkinningModel_proto, "SkinningModel", nullptr, "MorphModel"},
      {js_qn_BakedSkinningModel_class, js_qn_BakedSkinningModel_proto, "BakedSkinningModel", nullptr, "MorphModel"},
      {js_qn_IDefineRecord_class, js_qn_IDefineRecord_proto, "IDefineRecord", nullptr, "IDefineInfo"},
      {js_qn_IProgramInfo_class, js_qn_IProgramInfo_proto, "IProgramInfo", nullptr, "IShaderInfo"},
      {js_qn_scene_BBox_class, js_qn_scene_BBox_proto, "BBox", typeid(qn::scene::BBox).name(), nullptr},
      {js_qn_scene_OctreeNode_class, js_qn_scene_OctreeNode_proto, "OctreeNode", typeid(qn::scene::OctreeNode).name(),
       nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    ASSERT_NE(r.cls, nullptr);
    EXPECT_EQ(r.cls->getProto(), r.proto);
    if (r.type != nullptr) EXPECT_EQ(se::JSBClassRegistry::find(r.type), r.cls);
    const std::string self = std::string("jsb.") + r.path;
    const std::string parent = r.parent != nullptr ? std::string("jsb.") + r.parent + ".prototype" : "Object.prototype";
    EXPECT_TRUE(yes("Object.getPrototypeOf(" + self + ".prototype) === " + parent));
    // The marker is true, hidden, and neither writable nor deletable.
    EXPECT_TRUE(yes("(function(c) { c.__isJSB = false; delete c.__isJSB; var d = Object.getOwnPropertyDescriptor(c, '__isJSB');"
                    " return c.__isJSB === true && !d.writable && !d.enumerable && !d.configurable; })(" + self + ")"));
  }
  // Every class of the table has its slots and its registry entry.
  int classes = 0;
#define QN_SCENE_TEST_SLOT(P, N)                                                  \
  ++classes;                                                                     \
  EXPECT_NE(js_##P##_##N##_class, nullptr) << #N;                                \
  EXPECT_NE(js_##P##_##N##_proto, nullptr) << #N;
  QN_SCENE_AUTO_CLASSES(QN_SCENE_TEST_SLOT)
#undef QN_SCENE_TEST_SLOT
  EXPECT_EQ(classes, static_cast<int>(std::size(kClassOrder)) + 1);  // the list above and Node.UserData agree
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SceneModuleRegistration, AddsToAnExistingJsbObjectOrMakesOne) {
  run("globalThis.__withJsb = { jsb: { mine: 1 } }; globalThis.__without = {};");
  se::Value with = run("__withJsb");
  se::Value without = run("__without");
  ASSERT_TRUE(with.isObject() && without.isObject());
  EXPECT_TRUE(register_all_scene(with.toObject()));
  EXPECT_TRUE(register_all_scene(without.toObject()));
  EXPECT_TRUE(yes("__withJsb.jsb.mine === 1 && typeof __withJsb.jsb.Node === 'function' &&"
                  " typeof __withJsb.jsb.Node.UserData === 'function'"));
  EXPECT_TRUE(yes("typeof __without.jsb === 'object' && typeof __without.jsb.Octree === 'function'"));
  // A second registration keeps the first registry entries.
  EXPECT_NE(se::JSBClassRegistry::find(typeid(qn::Node).name()), nullptr);
}

TEST_F(SceneModuleRegistration, InstalledBindingsMatchTheConformanceTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_scene_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  std::set<std::string> names(std::begin(kClassOrder), std::end(kClassOrder));
  names.insert("UserData");
  Lines installed;
  for (const auto& l : qn::kit::installedBindings()) {
    if (names.count(l.substr(0, l.find(' '))) != 0) installed.push_back(l);
  }
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

// ---- conventions through the layer masks and a method ------------------------------------------------

TEST_F(SceneModuleTest, LayerMasksFollowTheListAndNumberRules) {
  const std::string inc = "js_qn_Layers_makeMaskInclude_static";
  const std::string exc = "js_qn_Layers_makeMaskExclude_static";
  struct Case {
    const char* expr;
    const char* result;  // the script value as text
    Lines log;
  };
  const Case cases[] = {
      {"jsb.Layers.makeMaskInclude([1, 2, 4])", "7", {}},
      {"jsb.Layers.makeMaskInclude([])", "0", {}},
      {"jsb.Layers.makeMaskInclude(undefined)", "0", {}},
      {"jsb.Layers.makeMaskInclude(null)", "0", {}},
      {"jsb.Layers.makeMaskExclude([])", "4294967295", {}},
      {"jsb.Layers.makeMaskExclude([1])", "4294967294", {}},
      {"jsb.Layers.makeMaskExclude(null)", "4294967295", {}},
      // Elements by the unsigned rule: -1 keeps its low 32 bits, text reads its number, booleans 1 and 0.
      {"jsb.Layers.makeMaskInclude([-1])", "4294967295", {}},
      {"jsb.Layers.makeMaskInclude(['16', 3.9, true, false, NaN])", "19", {}},
      {"jsb.Layers.makeMaskInclude([1 << 30])", "1073741824", {}},
      // A typed array gives its elements, each by its value as an unsigned 32-bit number.
      {"jsb.Layers.makeMaskInclude(new Uint32Array([8, 16]))", "24", {}},
      {"jsb.Layers.makeMaskInclude(new Float32Array([1.5, 2]))", "3", {}},
      {"jsb.Layers.makeMaskInclude(new Int16Array([1, 2, 4]))", "7", {}},
      {"jsb.Layers.makeMaskInclude(new Uint8Array([1, 8]))", "9", {}},
      {"jsb.Layers.makeMaskInclude(new Int8Array([-1]))", "4294967295", {}},
      {"jsb.Layers.makeMaskInclude(new Proxy([2, 32], {}))", "34", {}},
      // Values that are not lists are refused with the conversion-failure report.
      {"jsb.Layers.makeMaskInclude({length: 1, 0: 1})", "undefined", cat({{kNotAList}, failure(inc)})},
      {"jsb.Layers.makeMaskInclude(5)", "undefined", cat({{kNotAList}, failure(inc)})},
      {"jsb.Layers.makeMaskExclude('1,2')", "undefined", cat({{kNotAList}, failure(exc)})},
      {"jsb.Layers.makeMaskInclude(true)", "undefined", cat({{kNotAList}, failure(inc)})},
      // Counts: the fixed-count message carries what was given and what is expected.
      {"jsb.Layers.makeMaskInclude()", "undefined", count(inc, 0, 1)},
      {"jsb.Layers.makeMaskExclude([1], [2])", "undefined", count(exc, 2, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(str(std::string("String(") + c.expr + ")"), c.result);
    EXPECT_EQ(lines(), c.log);
  }
}

TEST_F(SceneModuleTest, MethodsWithoutANativeThisDoNothingAfterTheCountCheck) {
  auto* window = new qn::scene::RenderWindow();
  window->addRef();
  se::Value v;
  native_ptr_to_sevalue(window, &v);
  setGlobal("win", v);
  struct Case {
    const char* expr;
    const char* result;
    Lines log;
  };
  const Case cases[] = {
      {"win.getWidth()", "1", {}},
      {"jsb.RenderWindow.prototype.getWidth()", "undefined", {}},
      {"jsb.RenderWindow.prototype.getWidth.call({})", "undefined", {}},
      {"jsb.RenderWindow.prototype.getWidth.call(42)", "undefined", {}},
      // A receiver of another class is not read as a window.
      {"jsb.RenderWindow.prototype.getHeight.call(new jsb.Node())", "undefined", {}},
      // The count comes first, even without a native this.
      {"jsb.RenderWindow.prototype.getWidth(1)", "undefined", count("js_qn_scene_RenderWindow_getWidth", 1, 0)},
      {"win.getHeight(1, 2)", "undefined", count("js_qn_scene_RenderWindow_getHeight", 2, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(str(std::string("String(") + c.expr + ")"), c.result);
    EXPECT_EQ(lines(), c.log);
  }
  v.setUndefined();
  run("win = undefined;");
  collectAll();
  EXPECT_EQ(window->getRefCount(), 1U);
  window->release();
}

// ---- wrapping ----------------------------------------------------------------------------------------

TEST_F(SceneModuleTest, ANodeKeepsOneScriptObjectUntilItIsCollected) {
  run("globalThis.ctorRuns = 0; jsb.Node.prototype._ctor = function() { ctorRuns++; this.mark = ctorRuns; };");
  auto* node = new qn::Node("kept");
  node->addRef();
  se::Value first;
  se::Value second;
  bool cached = true;
  ASSERT_TRUE(native_ptr_to_sevalue(node, &first, &cached));
  EXPECT_FALSE(cached);
  ASSERT_TRUE(native_ptr_to_sevalue(node, &second, &cached));
  EXPECT_TRUE(cached);
  ASSERT_TRUE(first.isObject());
  EXPECT_EQ(first.toObject(), second.toObject());
  EXPECT_EQ(qn::kit::getScriptLink(node), first.toObject());
  EXPECT_EQ(node->getRefCount(), 2U);  // the wrapper's reference
  setGlobal("n", first);
  EXPECT_TRUE(yes("n instanceof jsb.Node && n instanceof jsb.QNObject && n.mark === 1 && ctorRuns === 1"));

  // The class-given form answers with the node's own script object, whatever class is asked for.
  se::Value byClass;
  ASSERT_TRUE(native_ptr_to_sevalue(node, js_qn_scene_Light_class, &byClass, &cached));
  EXPECT_TRUE(cached);
  EXPECT_EQ(byClass.toObject(), first.toObject());

  first.setUndefined();
  second.setUndefined();
  byClass.setUndefined();
  run("n = undefined;");
  collectAll();
  EXPECT_EQ(qn::kit::getScriptLink(node), nullptr);
  EXPECT_EQ(node->getRefCount(), 1U);

  // A new script object, its "_ctor" run again.
  se::Value again;
  ASSERT_TRUE(native_ptr_to_sevalue(node, &again, &cached));
  EXPECT_FALSE(cached);
  setGlobal("n", again);
  EXPECT_TRUE(yes("n.mark === 2 && ctorRuns === 2"));
  again.setUndefined();
  run("n = undefined;");
  collectAll();
  EXPECT_EQ(node->getRefCount(), 1U);
  node->release();
}

TEST_F(SceneModuleTest, ObjectsTakeTheirMostDerivedClassAndUnboundKindsTheirBase) {
  auto* directional = new qn::scene::DirectionalLight();
  auto* probe = new ProbeLight();
  directional->addRef();
  probe->addRef();
  ASSERT_EQ(se::JSBClassRegistry::find(typeid(ProbeLight).name()), nullptr);
  se::Value v;
  native_ptr_to_sevalue(static_cast<qn::scene::Light*>(directional), &v);
  setGlobal("d", v);
  native_ptr_to_sevalue(static_cast<qn::scene::Light*>(probe), &v);
  setGlobal("p", v);
  EXPECT_TRUE(yes("d instanceof jsb.DirectionalLight && d instanceof jsb.Light"));
  EXPECT_TRUE(yes("p instanceof jsb.Light && !(p instanceof jsb.DirectionalLight)"));
  EXPECT_EQ(se::JSBClassRegistry::find(typeid(ProbeLight).name()), js_qn_scene_Light_class);  // the alias
  EXPECT_EQ(lines(), Lines{});
  run("d = p = undefined;");
  v.setUndefined();
  collectAll();
  EXPECT_EQ(directional->getRefCount(), 1U);
  EXPECT_EQ(probe->getRefCount(), 1U);
  directional->release();
  probe->release();
}

// A list of intrusive references hands out each element's own wrapper: the existing one of the element's
// class (whatever class the element before it had), a new one of its most derived class, or null; a wrapper
// of another class at the element's address is not taken for it.
TEST_F(SceneModuleTest, AListOfIntrusiveElementsHandsOutEachElementsOwnWrapper) {
  qn::IntrusivePtr<qn::scene::Light> d1(new qn::scene::DirectionalLight());
  qn::IntrusivePtr<qn::scene::Light> spot(new qn::scene::SpotLight());
  qn::IntrusivePtr<qn::scene::Light> d2(new qn::scene::DirectionalLight());
  qn::IntrusivePtr<qn::scene::Light> d3(new qn::scene::DirectionalLight());
  qn::IntrusivePtr<qn::scene::Light> probe(new ProbeLight());
  se::Value v;
  native_ptr_to_sevalue(d1.get(), &v);
  setGlobal("a", v);
  native_ptr_to_sevalue(spot.get(), &v);
  setGlobal("b", v);
  // d3's only wrapper is of the base class, made with that class named.
  ASSERT_TRUE(qn::kit::wrapPointerWithClass(d3.get(), js_qn_scene_Light_class, &v));
  setGlobal("base", v);
  EXPECT_TRUE(yes("!(base instanceof jsb.DirectionalLight) && base instanceof jsb.Light"));

  const std::vector<qn::IntrusivePtr<qn::scene::Light>> list{d1, spot, d2, d1, d3, probe, nullptr, spot, d1};
  ASSERT_TRUE(qn::kit::toScript(list, &v, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("l", v);
  ASSERT_TRUE(qn::kit::toScript(list, &v, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("again", v);
  EXPECT_TRUE(yes("l.length === 9 && l[0] === a && l[1] === b && l[3] === a && l[7] === b && l[8] === a"));
  EXPECT_TRUE(yes("l[2] instanceof jsb.DirectionalLight && l[2] !== a && l[2] !== b"));
  EXPECT_TRUE(yes("l[4] instanceof jsb.DirectionalLight && l[4] !== base"));
  EXPECT_TRUE(yes("l[5] instanceof jsb.Light && !(l[5] instanceof jsb.DirectionalLight) && l[6] === null"));
  // The new wrappers are the elements' wrappers from then on.
  EXPECT_TRUE(yes("l.every(function(e, i) { return again[i] === e; }) && again !== l"));
  // Right after an element of an unbound kind (for which the base class was found), an element whose only
  // wrapper is of that base class still gets a wrapper of its own most derived class.
  qn::IntrusivePtr<qn::scene::Light> d4(new qn::scene::DirectionalLight());
  ASSERT_TRUE(qn::kit::wrapPointerWithClass(d4.get(), js_qn_scene_Light_class, &v));
  setGlobal("base4", v);
  const std::vector<qn::IntrusivePtr<qn::scene::Light>> after{probe, d4};
  ASSERT_TRUE(qn::kit::toScript(after, &v, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("m", v);
  EXPECT_TRUE(yes("m[0] === l[5] && m[1] instanceof jsb.DirectionalLight && m[1] !== base4"));
  EXPECT_EQ(lines(), Lines{});
  run("a = b = base = l = again = base4 = m = undefined;");
  v.setUndefined();
  collectAll();
  EXPECT_EQ(d4->getRefCount(), 2U);  // its own and the second list's
  // Only the native references are left: each light's own and the lists'.
  for (qn::scene::Light* light : {d1.get(), spot.get(), d2.get(), d3.get(), probe.get()}) {
    const auto inList = std::count_if(list.begin(), list.end(), [light](const auto& e) { return e.get() == light; }) +
                        std::count_if(after.begin(), after.end(), [light](const auto& e) { return e.get() == light; });
    EXPECT_EQ(light->getRefCount(), 1U + static_cast<uint32_t>(inList));
  }
}

TEST_F(SceneModuleTest, TheIntrusiveFormSkipsCtorAndTheWrapperIsSharedWithThePointerForm) {
  run("globalThis.lodCtor = 0; jsb.LODData.prototype._ctor = function() { lodCtor++; };");
  qn::IntrusivePtr<qn::scene::LODData> lod(new qn::scene::LODData());
  se::Value viaRef;
  se::Value viaPtr;
  ASSERT_TRUE(native_to_sevalue(lod, &viaRef, nullptr));
  bool cached = false;
  ASSERT_TRUE(native_ptr_to_sevalue(lod.get(), &viaPtr, &cached));
  EXPECT_TRUE(cached);
  ASSERT_TRUE(viaRef.isObject());
  EXPECT_EQ(viaRef.toObject(), viaPtr.toObject());
  setGlobal("l", viaRef);
  EXPECT_TRUE(yes("l instanceof jsb.LODData && lodCtor === 0"));
  // Null references and pointers give null.
  se::Value none;
  native_to_sevalue(qn::IntrusivePtr<qn::scene::LODData>(), &none, nullptr);
  EXPECT_TRUE(none.isNull());
  native_ptr_to_sevalue(static_cast<qn::Node*>(nullptr), &none);
  EXPECT_TRUE(none.isNull());
}

// A class's "_ctor" is looked up once, at its first new wrapper: one defined later is not called by this
// engine start, for wrappers made from native pointers as for script construction.
TEST_F(SceneModuleTest, ACtorDefinedAfterTheClassesFirstWrapperIsNotCalled) {
  qn::IntrusivePtr<qn::scene::LODData> first(new qn::scene::LODData());
  qn::IntrusivePtr<qn::scene::LODData> later(new qn::scene::LODData());
  se::Value a;
  ASSERT_TRUE(native_ptr_to_sevalue(first.get(), &a));
  setGlobal("a", a);
  run("globalThis.lateCtor = 0; jsb.LODData.prototype._ctor = function() { lateCtor++; };");
  se::Value b;
  bool cached = true;
  ASSERT_TRUE(native_ptr_to_sevalue(later.get(), &b, &cached));
  EXPECT_FALSE(cached);
  setGlobal("b", b);
  EXPECT_TRUE(yes("a !== b && b instanceof jsb.LODData && lateCtor === 0"));
}

TEST_F(SceneModuleTest, AnObjectAndItsFirstMemberKeepWrappersOfTheirOwnClasses) {
  qn::scene::Fog fog;
  auto* colour = &fog.fogColor;  // at the fog's own address
  ASSERT_EQ(static_cast<void*>(colour), static_cast<void*>(&fog));
  se::Value fogValue;
  se::Value colourValue;
  native_ptr_to_sevalue(&fog, &fogValue);
  ASSERT_TRUE(qn::kit::wrapPointer(colour, &colourValue));
  ASSERT_TRUE(fogValue.isObject() && colourValue.isObject());
  EXPECT_NE(fogValue.toObject(), colourValue.toObject());
  se::Value again;
  bool cached = false;
  native_ptr_to_sevalue(&fog, &again, &cached);
  EXPECT_TRUE(cached);
  EXPECT_EQ(again.toObject(), fogValue.toObject());
  native_ptr_to_sevalue(&fog, js_qn_scene_Fog_class, &again, &cached);
  EXPECT_EQ(again.toObject(), fogValue.toObject());
  setGlobal("f", fogValue);
  setGlobal("c", colourValue);
  EXPECT_TRUE(yes("f instanceof jsb.Fog && c instanceof jsb.Color"));
  // Collecting the non-owning wrappers leaves the fog alone (it lives on this stack).
  fogValue.setUndefined();
  colourValue.setUndefined();
  again.setUndefined();
  run("f = c = undefined;");
  collectAll();
  EXPECT_EQ(fog.fogColor.r, 200);
}

TEST_F(SceneModuleTest, OwnersAndHeapCopiesGoWithTheirScriptObjects) {
  // A reference-counted record whose last reference the wrapper holds.
  lodDeaths = 0;
  {
    se::Value v;
    native_ptr_to_sevalue(static_cast<qn::scene::LODData*>(new CountedLOD()), &v);
    setGlobal("gone", v);
  }
  // A shared owner made for a new object of a plain class.
  std::weak_ptr<qn::scene::BBox> box;
  {
    // The creation reference belongs to the script object (its finalisation drops it).
    se::Object* obj = se::Object::createObjectWithClass(js_qn_scene_BBox_class);
    ASSERT_NE(obj, nullptr);
    auto* holder = se::makeSharedHolder(new qn::scene::BBox{qn::Vec3(1, 2, 3), qn::Vec3(4, 5, 6)});
    ASSERT_NE(holder, nullptr);
    box = holder->getData();
    obj->setPrivateObject(holder);
    se::Value v;
    v.setObject(obj, true);
    setGlobal("box", v);
  }
  // A heap copy handed over: owned by its script object, never reused for the same address.
  auto* copy = new qn::scene::BBox{qn::Vec3(7, 7, 7), qn::Vec3(8, 8, 8)};
  se::Value copied;
  qn::kit::wrapPointer(copy, &copied, nullptr, true);
  setGlobal("copy", copied);
  copied.setUndefined();
  EXPECT_TRUE(yes("gone instanceof jsb.LODData && box instanceof jsb.BBox && copy instanceof jsb.BBox"));
  EXPECT_FALSE(box.expired());
  collectAll();
  EXPECT_EQ(lodDeaths, 0);  // still reachable from script
  run("gone = box = copy = undefined;");
  collectAll();
  EXPECT_EQ(lodDeaths, 1);
  EXPECT_TRUE(box.expired());
}

TEST_F(SceneModuleTest, APointerWithoutAClassIsNullWithAWarning) {
  qn::scene::BBox bare;
  se::Value v;
  v.setInt32(1);
  bool cached = true;
  ASSERT_TRUE(native_ptr_to_sevalue(&bare, nullptr, &v, &cached));
  EXPECT_TRUE(v.isNull());
  EXPECT_FALSE(cached);
  const Lines got = lines();
  ASSERT_EQ(got.size(), 1U);
  EXPECT_NE(got[0].find("no script class for"), std::string::npos) << got[0];
}

}  // namespace
