// The skeletal-animation script module in a fresh virtual machine per test: the 73 classes and their
// places, the module's number and text rules, overload dispatch, wrappers (class, identity, owners,
// detaching when the runtime frees, ownership handed to the runtime), the four listener kinds and the list
// conversions, and a skeleton with an animation state handed to script by a native module of the test.
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptTestSupport.h"
#include "SpineFixture.h"
#include "bindings/auto/jsb_spine_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonCacheAnimation.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/SkeletonRenderer.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "spine/spine.h"

namespace {

using Lines = std::vector<std::string>;

// ---- a probe class with the module's rules: one static per scalar kind and list kind -------------------

enum class Kind : uint32_t { Zero = 0, Big = 0xFFFFFFFFu };

struct Probe {
  static int32_t asInt(int32_t v) { return v; }
  static uint32_t asUnsigned(uint32_t v) { return v; }
  static size_t asSize(size_t v) { return v; }
  static uint32_t asEnum(spine::MixBlend v) { return static_cast<uint32_t>(v); }
  static Kind bigEnum() { return Kind::Big; }
  static size_t bigSize() { return (size_t{1} << 40) + 3; }
  static float asFloat(float v) { return v; }
  static bool asBool(bool v) { return v; }
  static std::string asText(const std::string& v) { return "[" + v + "]"; }
  static std::string asRuntimeText(const spine::String& v) {
    return v.buffer() == nullptr ? std::string("<unset>") : "[" + std::string(v.buffer(), v.length()) + "]";
  }
  static spine::String unsetText() { return spine::String(); }
  // Lists as text, so a table can compare what reached the native side.
  static std::string floats(spine::Vector<float>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(static_cast<int>(v[i] * 10));
    return out;
  }
  static std::string ints(spine::Vector<int>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out;
  }
  static std::string bones(spine::Vector<spine::Bone*>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      out += (i ? "," : "");
      out += v[i] == nullptr ? "null" : v[i]->getData().getName().buffer();
    }
    return out;
  }
  static spine::Vector<float> someFloats() {
    spine::Vector<float> v;
    v.add(1.5F);
    v.add(-2.F);
    return v;
  }
  static spine::Vector<spine::Vector<int>> nested() {
    spine::Vector<spine::Vector<int>> v;
    spine::Vector<int> a;
    a.add(1);
    a.add(2);
    v.add(a);
    v.add(spine::Vector<int>());
    return v;
  }
  static spine::Vector<spine::String> texts() {
    spine::Vector<spine::String> v;
    v.add(spine::String("a"));
    v.add(spine::String());
    return v;
  }
};

// An attachment class the module does not know: it is wrapped as its nearest bound base.
class SecretAttachment : public spine::PointAttachment {
 public:
  SecretAttachment() : spine::PointAttachment(spine::String("secret")) {}
};

QN_KIT_CLASS_GLOBALS(spine, Probe)
#define QN_KIT_MODULE qn::spinejs::kSpineModule
bool registerProbe(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "spine", &holder);
  QN_KIT_BEGIN(spine, Probe, Probe, "Probe", nullptr);
  QN_KIT_STATIC(spine, Probe, asInt);
  QN_KIT_STATIC(spine, Probe, asUnsigned);
  QN_KIT_STATIC(spine, Probe, asSize);
  QN_KIT_STATIC(spine, Probe, asEnum);
  QN_KIT_STATIC(spine, Probe, bigEnum);
  QN_KIT_STATIC(spine, Probe, bigSize);
  QN_KIT_STATIC(spine, Probe, asFloat);
  QN_KIT_STATIC(spine, Probe, asBool);
  QN_KIT_STATIC(spine, Probe, asText);
  QN_KIT_STATIC(spine, Probe, asRuntimeText);
  QN_KIT_STATIC(spine, Probe, unsetText);
  QN_KIT_STATIC(spine, Probe, floats);
  QN_KIT_STATIC(spine, Probe, ints);
  QN_KIT_STATIC(spine, Probe, bones);
  QN_KIT_STATIC(spine, Probe, someFloats);
  QN_KIT_STATIC(spine, Probe, nested);
  QN_KIT_STATIC(spine, Probe, texts);
  QN_KIT_END(spine, Probe);
}
#undef QN_KIT_MODULE

// ---- the native side of the test: a skeleton and an animation state from the runtime's formats --------

struct Rig {
  Rig() {
    atlas = new spine::Atlas(spinetest::kAtlas, static_cast<int>(std::strlen(spinetest::kAtlas)), "", nullptr);
    spine::SkeletonJson json(atlas);
    data = json.readSkeletonData(spinetest::kSkeletonJson);
    if (data == nullptr) return;
    skeleton = new spine::Skeleton(data);
    stateData = new spine::AnimationStateData(data);
    state = new spine::AnimationState(stateData);
  }
  ~Rig() {
    delete state;
    delete stateData;
    delete skeleton;
    delete data;
    delete atlas;
  }
  spine::Atlas* atlas{nullptr};
  spine::SkeletonData* data{nullptr};
  spine::Skeleton* skeleton{nullptr};
  spine::AnimationStateData* stateData{nullptr};
  spine::AnimationState* state{nullptr};
};

Rig* gRig = nullptr;
// What the test module's listeners were made of (kept by the state's listener).
std::function<void(spine::TrackEntry*)> gStartListener;
std::function<void(spine::TrackEntry*, spine::Event*)> gEventListener;

bool js_spinetest_skeleton(se::State& s) {
  qn::kit::wrapPointer(gRig->skeleton, &s.rval());
  return true;
}
SE_BIND_FUNC(js_spinetest_skeleton)
bool js_spinetest_state(se::State& s) {
  qn::kit::wrapPointer(gRig->state, &s.rval());
  return true;
}
SE_BIND_FUNC(js_spinetest_state)
// listen(startFn, eventFn): the state's listener calls them; `this` is the state's script object.
bool js_spinetest_listen(se::State& s) {
  const auto& args = s.args();
  se::Value stateObj;
  qn::kit::wrapPointer(gRig->state, &stateObj);
  if (args.size() != 2 || !sevalue_to_native(args[0], &gStartListener, stateObj.toObject()) ||
      !sevalue_to_native(args[1], &gEventListener, stateObj.toObject())) {
    return false;
  }
  gRig->state->setListener(
      [](spine::AnimationState*, spine::EventType type, spine::TrackEntry* entry, spine::Event* event) {
        if (type == spine::EventType_Start && gStartListener) gStartListener(entry);
        if (type == spine::EventType_Event && gEventListener) gEventListener(entry, event);
      });
  return true;
}
SE_BIND_FUNC(js_spinetest_listen)
// step(seconds): the native frame update.
bool js_spinetest_step(se::State& s) {
  gRig->state->update(s.args().empty() ? 0.F : s.args()[0].toFloat());
  gRig->state->apply(*gRig->skeleton);
  return true;
}
SE_BIND_FUNC(js_spinetest_step)

bool registerTestModule(se::Object* global) {
  se::HandleObject ns(se::Object::createPlainObject());
  ns->defineFunction("skeleton", _SE(js_spinetest_skeleton));
  ns->defineFunction("state", _SE(js_spinetest_state));
  ns->defineFunction("listen", _SE(js_spinetest_listen));
  ns->defineFunction("step", _SE(js_spinetest_step));
  global->setProperty("spinetest", se::Value(ns.get()));
  return true;
}

class SpineModuleTest : public qn_test::ScriptTest {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>();
    ASSERT_NE(rig->skeleton, nullptr);
    gRig = rig.get();
    qn_test::ScriptTest::SetUp();
    log.clear();
  }
  void addRegistrations() override {
    if (presetNamespace) {
      engine->addRegisterCallback([](se::Object* global) {
        se::HandleObject pre(se::Object::createPlainObject());
        pre->setProperty("marker", se::Value(7));
        global->setProperty("spine", se::Value(pre.get()));
        return true;
      });
    }
    engine->addRegisterCallback(register_all_spine);
    engine->addRegisterCallback(registerProbe);
    engine->addRegisterCallback(registerTestModule);
  }
  void TearDown() override {
    held.setUndefined();
    gStartListener = nullptr;
    gEventListener = nullptr;
    if (rig && rig->state) rig->state->setListener(spine::AnimationStateListener());
    qn_test::ScriptTest::TearDown();
    rig.reset();
    gRig = nullptr;
  }
  std::string str(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isString()) << code;
    return v.isString() ? v.toString() : std::string("<not a string>");
  }
  bool truth(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isBoolean()) << code;
    return v.isBoolean() && v.toBoolean();
  }
  se::Object* object(const std::string& code) {
    held = run(code);
    return held.isObject() ? held.toObject() : nullptr;
  }
  // The captured lines with source lines replaced by '#'; the capture is emptied.
  Lines lines() {
    static const std::regex lineNo("Line: [0-9]+");
    static const std::regex position(", [0-9]+\\)");
    Lines out;
    for (std::string t : log.texts()) {
      while (!t.empty() && t.back() == '\n') t.pop_back();
      out.push_back(std::regex_replace(std::regex_replace(t, lineNo, "Line: #"), position, ", #)"));
    }
    log.clear();
    return out;
  }
  void collectAll() {
    held.setUndefined();
    for (int i = 0; i < 3; ++i) collect();
  }
  bool presetNamespace{false};
  std::unique_ptr<Rig> rig;
  se::Value held;
};

Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_spine_auto: Line: #, Function: " + binding, "Error processing arguments"};
}
Lines invoke(const std::string& binding) { return {"E/ [ERROR] Failed to invoke " + binding}; }
Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The table's classes: script path, native type, parent script class ("" for none).
struct ClassRow {
  const char* path;
  const char* type;
  const char* parent;
  se::Class** cls;
  se::Object** proto;
};
#define ROW(PATH, T, PARENT, N) {PATH, typeid(T).name(), PARENT, &js_spine_##N##_class, &js_spine_##N##_proto}
const ClassRow kClasses[] = {
    ROW("MathUtil", spine::MathUtil, "", MathUtil),
    ROW("Interpolation", spine::Interpolation, "", Interpolation),
    ROW("PowInterpolation", spine::PowInterpolation, "Interpolation", PowInterpolation),
    ROW("PowOutInterpolation", spine::PowOutInterpolation, "Interpolation", PowOutInterpolation),
    ROW("Timeline", spine::Timeline, "", Timeline),
    ROW("Animation", spine::Animation, "", Animation),
    ROW("AnimationStateListenerObject", spine::AnimationStateListenerObject, "", AnimationStateListenerObject),
    ROW("TrackEntry", spine::TrackEntry, "", TrackEntry),
    ROW("EventQueueEntry", spine::EventQueueEntry, "", EventQueueEntry),
    ROW("EventQueue", spine::EventQueue, "", EventQueue),
    ROW("AnimationState", spine::AnimationState, "", AnimationState),
    ROW("AnimationStateData", spine::AnimationStateData, "", AnimationStateData),
    ROW("Attachment", spine::Attachment, "", Attachment),
    ROW("AttachmentTimeline", spine::AttachmentTimeline, "Timeline", AttachmentTimeline),
    ROW("VertexAttachment", spine::VertexAttachment, "Attachment", VertexAttachment),
    ROW("BoundingBoxAttachment", spine::BoundingBoxAttachment, "VertexAttachment", BoundingBoxAttachment),
    ROW("Bone", spine::Bone, "", Bone),
    ROW("BoneData", spine::BoneData, "", BoneData),
    ROW("ClippingAttachment", spine::ClippingAttachment, "VertexAttachment", ClippingAttachment),
    ROW("Color", spine::Color, "", Color),
    ROW("CurveTimeline", spine::CurveTimeline, "Timeline", CurveTimeline),
    ROW("ColorTimeline", spine::ColorTimeline, "CurveTimeline", ColorTimeline),
    ROW("DeformTimeline", spine::DeformTimeline, "CurveTimeline", DeformTimeline),
    ROW("DrawOrderTimeline", spine::DrawOrderTimeline, "Timeline", DrawOrderTimeline),
    ROW("Event", spine::Event, "", Event),
    ROW("EventData", spine::EventData, "", EventData),
    ROW("EventTimeline", spine::EventTimeline, "Timeline", EventTimeline),
    ROW("ConstraintData", spine::ConstraintData, "", ConstraintData),
    ROW("IkConstraint", spine::IkConstraint, "", IkConstraint),
    ROW("IkConstraintData", spine::IkConstraintData, "ConstraintData", IkConstraintData),
    ROW("IkConstraintTimeline", spine::IkConstraintTimeline, "CurveTimeline", IkConstraintTimeline),
    ROW("MeshAttachment", spine::MeshAttachment, "VertexAttachment", MeshAttachment),
    ROW("PathAttachment", spine::PathAttachment, "VertexAttachment", PathAttachment),
    ROW("PathConstraint", spine::PathConstraint, "", PathConstraint),
    ROW("PathConstraintData", spine::PathConstraintData, "ConstraintData", PathConstraintData),
    ROW("PathConstraintMixTimeline", spine::PathConstraintMixTimeline, "CurveTimeline", PathConstraintMixTimeline),
    ROW("PathConstraintPositionTimeline", spine::PathConstraintPositionTimeline, "CurveTimeline",
        PathConstraintPositionTimeline),
    ROW("PathConstraintSpacingTimeline", spine::PathConstraintSpacingTimeline, "PathConstraintPositionTimeline",
        PathConstraintSpacingTimeline),
    ROW("PointAttachment", spine::PointAttachment, "Attachment", PointAttachment),
    ROW("RegionAttachment", spine::RegionAttachment, "Attachment", RegionAttachment),
    ROW("TranslateTimeline", spine::TranslateTimeline, "CurveTimeline", TranslateTimeline),
    ROW("TwoColorTimeline", spine::TwoColorTimeline, "CurveTimeline", TwoColorTimeline),
    ROW("RotateTimeline", spine::RotateTimeline, "CurveTimeline", RotateTimeline),
    ROW("ScaleTimeline", spine::ScaleTimeline, "TranslateTimeline", ScaleTimeline),
    ROW("ShearTimeline", spine::ShearTimeline, "TranslateTimeline", ShearTimeline),
    ROW("Skeleton", spine::Skeleton, "", Skeleton),
    ROW("Slot", spine::Slot, "", Slot),
    ROW("Skin", spine::Skin, "", Skin),
    ROW("Skin.AttachmentMap", spine::Skin::AttachmentMap, "", Skin_AttachmentMap),
    ROW("Skin.AttachmentMap.Entry", spine::Skin::AttachmentMap::Entry, "", Skin_AttachmentMap_Entry),
    ROW("Skin.AttachmentMap.Entries", spine::Skin::AttachmentMap::Entries, "", Skin_AttachmentMap_Entries),
    ROW("SkeletonBounds", spine::SkeletonBounds, "", SkeletonBounds),
    ROW("Polygon", spine::Polygon, "", Polygon),
    ROW("SkeletonData", spine::SkeletonData, "", SkeletonData),
    ROW("SlotData", spine::SlotData, "", SlotData),
    ROW("SkeletonBinary", spine::SkeletonBinary, "", SkeletonBinary),
    ROW("AttachmentLoader", spine::AttachmentLoader, "", AttachmentLoader),
    ROW("TextureAtlasPage", spine::AtlasPage, "", AtlasPage),
    ROW("TextureAtlasRegion", spine::AtlasRegion, "", AtlasRegion),
    ROW("TextureAtlas", spine::Atlas, "", Atlas),
    ROW("TextureLoader", spine::TextureLoader, "", TextureLoader),
    ROW("TransformConstraint", spine::TransformConstraint, "", TransformConstraint),
    ROW("TransformConstraintData", spine::TransformConstraintData, "ConstraintData", TransformConstraintData),
    ROW("TransformConstraintTimeline", spine::TransformConstraintTimeline, "CurveTimeline",
        TransformConstraintTimeline),
    ROW("VertexEffect", spine::VertexEffect, "", VertexEffect),
    ROW("JitterEffect", spine::JitterVertexEffect, "VertexEffect", JitterVertexEffect),
    ROW("SwirlEffect", spine::SwirlVertexEffect, "VertexEffect", SwirlVertexEffect),
    ROW("VertexEffectDelegate", spine::VertexEffectDelegate, "", VertexEffectDelegate),
    ROW("SkeletonRenderer", spine::SkeletonRenderer, "", SkeletonRenderer),
    ROW("SkeletonAnimation", spine::SkeletonAnimation, "SkeletonRenderer", SkeletonAnimation),
    ROW("SkeletonDataMgr", spine::SkeletonDataMgr, "", SkeletonDataMgr),
    ROW("SkeletonCacheAnimation", spine::SkeletonCacheAnimation, "", SkeletonCacheAnimation),
    ROW("SkeletonCacheMgr", spine::SkeletonCacheMgr, "", SkeletonCacheMgr),
};
#undef ROW

TEST_F(SpineModuleTest, RegistersEveryClassWithItsParentKeyAndPrototype) {
  ASSERT_EQ(std::size(kClasses), 73U);
  for (const ClassRow& c : kClasses) {
    const std::string path = std::string("spine.") + c.path;
    ASSERT_NE(*c.cls, nullptr) << c.path;
    EXPECT_EQ((*c.cls)->getProto(), *c.proto) << c.path;
    EXPECT_EQ(se::JSBClassRegistry::find(c.type), *c.cls) << c.path;
    EXPECT_TRUE(truth("typeof " + path + " === 'function' && " + path + ".__isJSB === true")) << c.path;
    const std::string parent = *c.parent ? std::string("spine.") + c.parent + ".prototype" : "Object.prototype";
    EXPECT_TRUE(truth("Object.getPrototypeOf(" + path + ".prototype) === " + parent)) << c.path;
  }
  // "__isJSB" is read-only, permanent and hidden.
  EXPECT_TRUE(truth("spine.Bone.__isJSB = 5; delete spine.Bone.__isJSB; spine.Bone.__isJSB === true && "
                    "!Object.keys(spine.Bone).includes('__isJSB')"));
  // Nested classes hang off their outer constructors; the renamed classes are not under the runtime's names.
  EXPECT_TRUE(truth("spine.Skin.AttachmentMap.Entries !== undefined && spine.AttachmentMap === undefined && "
                    "spine.Atlas === undefined && spine.JitterVertexEffect === undefined"));
  EXPECT_TRUE(truth("new spine.SkeletonAnimation() instanceof spine.SkeletonRenderer"));
  EXPECT_EQ(lines(), Lines{});
}

class SpineModulePresetTest : public SpineModuleTest {
 protected:
  void SetUp() override {
    presetNamespace = true;
    SpineModuleTest::SetUp();
  }
};

TEST_F(SpineModulePresetTest, AnExistingSpineObjectIsKeptAndFilled) {
  EXPECT_EQ(run("spine.marker").toInt32(), 7);
  EXPECT_TRUE(truth("typeof spine.Skeleton === 'function' && typeof spine.Skin.AttachmentMap === 'function'"));
}

TEST_F(SpineModuleTest, InstalledBindingsMatchTheConformanceTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_spine_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  Lines installed;
  for (const ClassRow& c : kClasses) {
    std::string name = c.path;
    name = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    const std::string prefix = name + " ";
    for (const auto& l : qn::kit::installedBindings()) {
      if (l.compare(0, prefix.size(), prefix) == 0) installed.push_back(l);
    }
  }
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

TEST_F(SpineModuleTest, ScalarKindsAndBothTextRules) {
  struct Case {
    const char* expr;
    const char* want;  // the result as JSON
    Lines log;
  };
  const Case cases[] = {
      {"spine.Probe.asInt(3.9)", "3", {}},
      {"spine.Probe.asInt(-3.9)", "-3", {}},
      {"spine.Probe.asInt(1e10)", "2147483647", {}},
      {"spine.Probe.asInt(NaN)", "0", {}},
      {"spine.Probe.asInt('12')", "12", {}},
      {"spine.Probe.asInt(true)", "1", {}},
      {"spine.Probe.asInt(undefined)", "0", {}},
      {"spine.Probe.asUnsigned(-1)", "4294967295", {}},
      {"spine.Probe.asSize(2 ** 40)", "1099511627776", {}},
      {"spine.Probe.asSize(-1) === 2 ** 64", "true", {}},
      {"spine.Probe.asEnum(2)", "2", {}},
      {"spine.Probe.bigEnum()", "-1", {}},
      {"typeof spine.Probe.bigSize() + ' ' + spine.Probe.bigSize()", "\"number 1099511627779\"", {}},
      {"spine.Probe.asFloat(0.1) === Math.fround(0.1)", "true", {}},
      {"spine.Probe.asFloat(null)", "0", {}},
      {"spine.Probe.asBool(0)", "false", {}},
      {"spine.Probe.asBool(2)", "true", {}},
      {"spine.Probe.asBool(NaN)", "true", {}},
      {"spine.Probe.asBool(null)", "false", {}},
      // Engine text: numbers formatted, undefined and null empty, other kinds refused.
      {"spine.Probe.asText('ab')", "\"[ab]\"", {}},
      {"spine.Probe.asText(1.5)", "\"[1.5]\"", {}},
      {"spine.Probe.asText(0.1)", "\"[0.10000000000000001]\"", {}},
      {"spine.Probe.asText(null)", "\"[]\"", {}},
      {"spine.Probe.asText(undefined)", "\"[]\"", {}},
      {"String(spine.Probe.asText(true))", "\"undefined\"",
       cat({failure("js_spine_Probe_asText_static"), invoke("js_spine_Probe_asText_static")})},
      // Runtime text: strings only.
      {"spine.Probe.asRuntimeText('ab')", "\"[ab]\"", {}},
      // The runtime keeps no text for an empty string: it reads as unset.
      {"spine.Probe.asRuntimeText('')", "\"<unset>\"", {}},
      {"String(spine.Probe.asRuntimeText(1.5))", "\"undefined\"",
       cat({failure("js_spine_Probe_asRuntimeText_static"), invoke("js_spine_Probe_asRuntimeText_static")})},
      {"String(spine.Probe.asRuntimeText(null))", "\"undefined\"",
       cat({failure("js_spine_Probe_asRuntimeText_static"), invoke("js_spine_Probe_asRuntimeText_static")})},
      {"spine.Probe.unsetText()", "null", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
}

TEST_F(SpineModuleTest, CountsAndOverloadsChooseTheirForm) {
  run("globalThis.state = spinetest.state(); globalThis.walk = spinetest.skeleton().data; "
      "globalThis.anim = null;");
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      // By name, then by animation object: both reach the runtime.
      {"state.setAnimation(0, 'walk', true).animation.name", "\"walk\"", {}},
      // The name form refuses the object first, then the object form takes it.
      {"state.setAnimation(1, state.tracks[0].animation, false).trackIndex", "1",
       failure("js_spine_AnimationState_setAnimation__SWIG_0")},
      // Neither form converts: each form's two lines, then the count line without an expected count.
      {"String(state.setAnimation(0, true, false))", "\"undefined\"",
       cat({failure("js_spine_AnimationState_setAnimation__SWIG_0"),
            failure("js_spine_AnimationState_setAnimation__SWIG_1"),
            {"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): wrong number of arguments: 3"},
            invoke("js_spine_AnimationState_setAnimation")})},
      {"String(state.setAnimation(0, 'walk'))", "\"undefined\"",
       cat({{"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): wrong number of arguments: 2"}, invoke("js_spine_AnimationState_setAnimation")})},
      // One signature: an exact count, tested before the native object is looked for.
      {"String(state.update(1, 2))", "\"undefined\"",
       cat({{"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): wrong number of arguments: 2, was expecting 1"}, invoke("js_spine_AnimationState_update")})},
      {"String(new spine.Timeline().constructor === spine.Timeline)", "\"true\"", {}},
      {"String(spine.AnimationState.prototype.update.call(new spine.Timeline(), 1, 2))", "\"undefined\"",
       cat({{"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): wrong number of arguments: 2, was expecting 1"}, invoke("js_spine_AnimationState_update")})},
      // The right count on an object without a native object, or of another class: nothing, silently.
      {"String(spine.AnimationState.prototype.update.call(new spine.Timeline(), 1))", "\"undefined\"", {}},
      {"String(spine.AnimationState.prototype.update.call(spinetest.skeleton(), 1))", "\"undefined\"", {}},
      {"String(Object.getOwnPropertyDescriptor(spine.Bone.prototype, 'x').get.call(spinetest.skeleton()))",
       "\"undefined\"", {}},
      // Constructors: a count none of the forms takes; a form of no parameters ignores its arguments.
      {"String(new spine.Color(1, 2).r)", "\"undefined\"",
       cat({{"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): Illegal arguments for construction of Color"}, invoke("js_new_spine_Color")})},
      {"new spine.Color(0.5, 0.25, 1, 1).g", "0.25", {}},
      {"new spine.TrackEntry(1, 2, 3) instanceof spine.TrackEntry", "true", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
}

TEST_F(SpineModuleTest, WrappersKeepIdentityClassAndOwnership) {
  // "_ctor" (looked up once per class) runs for each new wrapper, with no arguments.
  run("globalThis.ctorCalls = []; spine.Bone.prototype._ctor = function () { ctorCalls.push(arguments.length + ':' + "
      "(this instanceof spine.Bone)); };");
  run("globalThis.sk = spinetest.skeleton(); globalThis.hip = sk.findBone('hip');");
  EXPECT_TRUE(truth("sk.findBone('hip') === hip && hip.children[0].parent === hip && hip.skeleton === sk"));
  EXPECT_TRUE(truth("hip.data instanceof spine.BoneData && hip.data.name === 'hip' && sk.findBone('none') === null"));
  // A handed-out object is referred to, never owned; a constructed one is owned by its script object.
  EXPECT_FALSE(qn::spinejs::ownsNative(object("hip")));
  EXPECT_TRUE(qn::spinejs::ownsNative(object("globalThis.point = new spine.PointAttachment('p')")));
  // Object results take the most derived class and give back the constructor's own script object.
  run("globalThis.skin = new spine.Skin('extra'); skin.setAttachment(2, 'p', point);");
  EXPECT_TRUE(truth("skin.getAttachment(2, 'p') === point && point instanceof spine.PointAttachment"));
  // An object argument of another class is refused before the runtime sees it.
  EXPECT_EQ(str("String(skin.setAttachment(3, 'q', hip))"), "undefined");
  EXPECT_EQ(lines(), cat({failure("js_spine_Skin_setAttachment"), invoke("js_spine_Skin_setAttachment")}));
  EXPECT_TRUE(truth("skin.getAttachment(3, 'q') === null"));
  // An unregistered subclass is wrapped with the class of the type it was handed out as, entered as an alias
  // for its own type.
  auto* secret = new SecretAttachment();
  {
    se::Value wrapped;
    qn::kit::wrapPointer(static_cast<spine::Attachment*>(secret), &wrapped);
    ASSERT_TRUE(wrapped.isObject());
    EXPECT_EQ(wrapped.toObject()->getClass(), js_spine_Attachment_class);
    EXPECT_EQ(se::JSBClassRegistry::find(typeid(SecretAttachment).name()), js_spine_Attachment_class);
    EXPECT_FALSE(qn::spinejs::ownsNative(wrapped.toObject()));
    held = wrapped;
  }
  held.setUndefined();
  delete secret;  // the wrapper detaches and never reads the freed attachment
  // Not for a wrapper found again.
  EXPECT_EQ(str("ctorCalls = []; sk.findBone('upper'); sk.findBone('upper'); sk.findBone('hip'); ctorCalls.join(' ')"),
            "0:true");
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, WrappersOfFreedObjectsDetach) {
  run("globalThis.sk = spinetest.skeleton(); globalThis.hip = sk.findBone('hip'); "
      "globalThis.kids = hip.children; globalThis.hipData = hip.data;");
  ASSERT_EQ(run("hip.x").toDouble(), 10.0);
  // The native owner frees the skeleton and its bones: their wrappers stand for nothing from then on.
  delete rig->skeleton;
  rig->skeleton = nullptr;
  EXPECT_TRUE(truth("hip.x === undefined && hip.children === undefined && sk.bones === undefined && "
                    "kids[0].x === undefined"));
  run("hip.x = 99; hip.update();");
  // The data lives on: its wrapper still answers.
  EXPECT_EQ(str("hipData.name"), "hip");
  EXPECT_EQ(lines(), Lines{});
  // A new skeleton at whatever address gets wrappers of its own.
  rig->skeleton = new spine::Skeleton(rig->data);
  EXPECT_TRUE(truth("spinetest.skeleton().findBone('hip').x === 10 && spinetest.skeleton().findBone('hip') !== hip"));
}

TEST_F(SpineModuleTest, OwnershipIsHandedToTheRuntimeOnce) {
  run("globalThis.a = new spine.PointAttachment('pa'); a.x = 4;"
      "globalThis.s1 = new spine.Skin('one'); globalThis.s2 = new spine.Skin('two');");
  se::Object* attachment = object("a");
  ASSERT_NE(attachment, nullptr);
  EXPECT_TRUE(qn::spinejs::ownsNative(attachment));
  run("s1.setAttachment(0, 'k', a);");
  EXPECT_FALSE(qn::spinejs::ownsNative(attachment));
  EXPECT_FALSE(qn::spinejs::handOver(attachment));  // once only
  run("s2.setAttachment(1, 'k', a);");               // a second skin refers to it too
  // The script object goes: the skins keep the attachment.
  run("a = null;");
  collectAll();
  EXPECT_EQ(run("s2.getAttachment(1, 'k').x").toDouble(), 4.0);
  // The first skin goes; the second still has it; then the second goes and the runtime frees it once.
  run("s1 = null;");
  collectAll();
  run("globalThis.again = s2.getAttachment(1, 'k');");
  EXPECT_EQ(run("again.name").toString(), "pa");
  run("s2 = null;");
  collectAll();
  // Freed with the last skin: the wrapper made meanwhile stands for nothing.
  EXPECT_TRUE(truth("again.name === undefined && again.x === undefined"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, ListsAreCopiedBothWays) {
  run("globalThis.sk = spinetest.skeleton();");
  EXPECT_TRUE(truth("const a = sk.bones, b = sk.bones; a !== b && a.length === b.length && a[1] === b[1] && "
                    "a[0].data.name === 'root'"));
  EXPECT_TRUE(truth("const n = sk.bones.length; sk.bones.push(1); sk.bones.length === n"));
  EXPECT_TRUE(truth("const c = sk.findBone('cape').children; Array.isArray(c) && c.length === 0"));
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"spine.Probe.someFloats()", "[1.5,-2]", {}},
      {"spine.Probe.nested()", "[[1,2],[]]", {}},
      {"spine.Probe.texts()", "[\"a\",null]", {}},
      // Lenient float lists: arrays, typed arrays (their bytes as floats), undefined and null.
      {"spine.Probe.floats([1.5, '2', true])", "\"15,20,10\"", {}},
      {"spine.Probe.floats(new Float32Array([0.5, 3]))", "\"5,30\"", {}},
      {"spine.Probe.floats(new Proxy([1], {}))", "\"10\"", {}},
      {"spine.Probe.floats(null) + '|' + spine.Probe.floats(undefined)", "\"|\"", {}},
      {"String(spine.Probe.floats({length: 2}))", "\"undefined\"",
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_spine_Probe_floats_static"),
            invoke("js_spine_Probe_floats_static")})},
      // Strict lists: every element of the element's kind.
      {"spine.Probe.ints([1, 2.7, -3])", "\"1,2,-3\"", {}},
      {"String(spine.Probe.ints([1, 'x']))", "\"undefined\"",
       cat({failure("js_spine_Probe_ints_static"), invoke("js_spine_Probe_ints_static")})},
      {"spine.Probe.bones([sk.findBone('hip'), sk.bones[0]])", "\"hip,root\"", {}},
      {"String(spine.Probe.bones([sk.findBone('hip'), 3]))", "\"undefined\"",
       cat({failure("js_spine_Probe_bones_static"), invoke("js_spine_Probe_bones_static")})},
      // A wrapper of another class is refused as a list element too.
      {"String(spine.Probe.bones([sk]))", "\"undefined\"",
       cat({failure("js_spine_Probe_bones_static"), invoke("js_spine_Probe_bones_static")})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
}

TEST_F(SpineModuleTest, ListenersOfTheFourKinds) {
  run("globalThis.owner = new spine.Color(); globalThis.calls = [];"
      "globalThis.entryFn = function (e) { calls.push('entry ' + (e === null ? 'null' : e.trackIndex) + ' ' + (this === owner)); return 5; };"
      "globalThis.eventFn = function (e, ev) { calls.push('event ' + e.trackIndex + ' ' + (ev instanceof spine.Event)); };"
      "globalThis.intFn = function (i) { calls.push('int ' + i + ' ' + typeof i); };"
      "globalThis.textFn = function (t) { calls.push('text ' + t); };"
      "globalThis.bad = function () { calls.push('threw'); throw new Error('listener fault'); };");
  se::Object* owner = object("owner");
  std::function<void(spine::TrackEntry*)> onEntry;
  std::function<void(spine::TrackEntry*, spine::Event*)> onEvent;
  std::function<void(int)> onIndex;
  std::function<void(std::string)> onName;
  ASSERT_TRUE(sevalue_to_native(run("entryFn"), &onEntry, owner));
  ASSERT_TRUE(sevalue_to_native(run("eventFn"), &onEvent, owner));
  ASSERT_TRUE(sevalue_to_native(run("intFn"), &onIndex, owner));
  ASSERT_TRUE(sevalue_to_native(run("textFn"), &onName, owner));
  spine::TrackEntry* entry = rig->state->setAnimation(0, spine::String("walk"), true);
  spine::EventData eventData(spine::String("step"));
  spine::Event event(0.5F, eventData);
  onEntry(entry);
  onEntry(nullptr);
  onEvent(entry, &event);
  onIndex(7);
  onName("walk");
  EXPECT_EQ(str("calls.join('|')"), "entry 0 true|entry null true|event 0 true|int 7 number|text walk");
  // Undefined and null clear; anything but a function is refused and leaves the target alone.
  for (const char* v : {"undefined", "null"}) {
    std::function<void(int)> f = [](int) {};
    EXPECT_TRUE(sevalue_to_native(run(v), &f, owner)) << v;
    EXPECT_FALSE(f) << v;
  }
  for (const char* v : {"3", "'fn'", "({})", "true"}) {
    EXPECT_FALSE(sevalue_to_native(run(v), &onIndex, owner)) << v;
    EXPECT_TRUE(onIndex) << v;
  }
  // A throwing listener is reported and the native caller goes on; it is called again next time.
  std::function<void(int)> throwing;
  ASSERT_TRUE(sevalue_to_native(run("bad"), &throwing, owner));
  run("calls = [];");
  log.clear();
  throwing(1);
  throwing(2);
  EXPECT_EQ(str("calls.join('|')"), "threw|threw");
  EXPECT_FALSE(log.texts().empty());
  log.clear();
  // Called from another thread: run on the script thread, never there.
  run("calls = [];");
  std::thread([&] { onIndex(3); }).join();
  EXPECT_EQ(str("String(calls.length)"), "0");
  EXPECT_EQ(qn::kit::runPostedCalls(), 1U);
  EXPECT_EQ(str("calls.join('|')"), "int 3 number");
  // The owner collected before the call: the function runs without it.
  run("calls = []; owner = null;");
  held.setUndefined();
  collectAll();
  onEntry(entry);
  EXPECT_EQ(str("calls.join('|')"), "entry 0 false");
}

TEST_F(SpineModuleTest, ANativeModuleHandsOverASkeletonAndAStateWhoseListenersFire) {
  run("globalThis.order = [];"
      "const sk = spinetest.skeleton(), st = spinetest.state();"
      "order.push('classes ' + (sk instanceof spine.Skeleton) + ' ' + (st instanceof spine.AnimationState));"
      "order.push('identity ' + (spinetest.skeleton() === sk) + ' ' + (spinetest.state() === st));"
      "spinetest.listen(function (entry) { order.push('start ' + entry.animation.name + ' ' + (this === st)); },"
      "                 function (entry, ev) { order.push('event ' + entry.trackIndex + ' ' + (ev instanceof spine.Event)); });"
      "st.setAnimation(0, 'walk', false);"
      "spinetest.step(0); spinetest.step(0.6);");
  const std::string seen = str("order.join('|')");
  EXPECT_EQ(seen.substr(0, seen.find("|event")),
            "classes true true|identity true true|start walk true");
  EXPECT_NE(seen.find("|event 0 true"), std::string::npos) << seen;
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace
