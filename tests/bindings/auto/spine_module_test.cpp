// The skeletal-animation script module in a fresh virtual machine per test: the 73 classes and their
// places, the module's number and text rules, overload dispatch, wrappers (class, identity, owners,
// detaching when the runtime frees, ownership handed to the runtime), the four listener kinds and the list
// conversions, a skeleton with an animation state handed to script by a native module of the test, and
// the engine's skeletal objects, some with the render entities and materials of the other modules and
// textured atlas pages on the recording device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ReportLines.h"
#include "RecordingDevice.h"
#include "ScriptRig.h"
#include "support/TempDir.h"
#include "SpineSupport.h"
#include "bindings/auto/jsb_spine_auto.h"
#include "bindings/auto/jsb_spine_auto_classes.h"
#undef QN_KIT_MODULE
#include "2d/renderer/RenderEntity.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "core/data/Object.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/QuarnkitAttachmentLoader.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonCacheAnimation.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/SkeletonRenderer.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "platform/Image.h"
#include "spine/spine.h"

namespace {

using Lines = std::vector<std::string>;

// ---- a probe class with the module's rules: one static per scalar kind and list kind -------------------

enum class Kind : uint32_t { Zero = 0, Big = 0xFFFFFFFFu };

// What spine.Probe.listed() hands to script (bones of the test's choosing).
spine::Vector<spine::Bone*> gListed;

struct Probe {
  static spine::Vector<spine::Bone*> listed() { return gListed; }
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
  QN_KIT_STATIC(asInt);
  QN_KIT_STATIC(asUnsigned);
  QN_KIT_STATIC(asSize);
  QN_KIT_STATIC(asEnum);
  QN_KIT_STATIC(bigEnum);
  QN_KIT_STATIC(bigSize);
  QN_KIT_STATIC(asFloat);
  QN_KIT_STATIC(asBool);
  QN_KIT_STATIC(asText);
  QN_KIT_STATIC(asRuntimeText);
  QN_KIT_STATIC(unsetText);
  QN_KIT_STATIC(floats);
  QN_KIT_STATIC(ints);
  QN_KIT_STATIC(bones);
  QN_KIT_STATIC(someFloats);
  QN_KIT_STATIC(nested);
  QN_KIT_STATIC(texts);
  QN_KIT_STATIC(listed);
  QN_KIT_END();
}
#undef QN_KIT_MODULE

// A bone type of the test's own, registered in the middle of a test as a script class derived from Bone.
class TestBone : public spine::Bone {
 public:
  TestBone(spine::BoneData& data, spine::Skeleton& skeleton) : spine::Bone(data, skeleton) {}
};
QN_KIT_CLASS_GLOBALS(spine, TestBone)
#define QN_KIT_MODULE qn::spinejs::kSpineModule
bool registerTestBone(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "spine", &holder);
  QN_KIT_BEGIN(spine, TestBone, TestBone, "TestBone", js_spine_Bone_proto);
  QN_KIT_END();
}
#undef QN_KIT_MODULE

// ---- the native side of the test: a skeleton and an animation state from the runtime's formats --------

struct Rig {
  Rig() {
    atlas = new spine::Atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
    spine::SkeletonJson json(atlas);
    data = json.readSkeletonData(qn::test::kSkeletonJson);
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

// The runtime's fixtures as files and bytes, a recording texture loader and the readers' loader.
struct Files {
  std::string dir;
  std::string skel;
  std::string atlas;
  std::string json;
  std::vector<uint8_t> bytes;
};
Files* gFiles = nullptr;
qn::test::RecordingTextureLoader* gLoader = nullptr;

bool js_spinetest_skelFile(se::State& s) {
  s.rval().setString(gFiles->skel);
  return true;
}
SE_BIND_FUNC(js_spinetest_skelFile)
bool js_spinetest_atlasFile(se::State& s) {
  s.rval().setString(gFiles->atlas);
  return true;
}
SE_BIND_FUNC(js_spinetest_atlasFile)
bool js_spinetest_atlasText(se::State& s) {
  s.rval().setString(qn::test::kAtlas);
  return true;
}
SE_BIND_FUNC(js_spinetest_atlasText)
// The binary skeleton in the middle of a larger buffer: a view of its bytes only.
bool js_spinetest_skelBytes(se::State& s) {
  std::vector<uint8_t> padded(gFiles->bytes.size() + 16, 0xEE);
  std::memcpy(padded.data() + 8, gFiles->bytes.data(), gFiles->bytes.size());
  se::HandleObject buffer(se::Object::createArrayBufferObject(padded.data(), padded.size()));
  se::ValueArray args{se::Value(buffer.get()), se::Value(8), se::Value(static_cast<uint32_t>(gFiles->bytes.size()))};
  se::Value view;
  se::Value make;
  se::ScriptEngine::getInstance()->evalString("(function (b, o, n) { return new Uint8Array(b, o, n); })", 0, &make);
  make.toObject()->call(args, nullptr, &view);
  s.rval() = view;
  return true;
}
SE_BIND_FUNC(js_spinetest_skelBytes)
// The recording loader; the textures it makes are handles the engine issued.
bool js_spinetest_loader(se::State& s) {
  for (int& t : gLoader->textures) qn::spinejs::issueHandle(&t);
  qn::kit::wrapPointer(static_cast<spine::TextureLoader*>(gLoader), &s.rval());
  return true;
}
SE_BIND_FUNC(js_spinetest_loader)
bool js_spinetest_unloaded(se::State& s) {
  s.rval().setInt32(gLoader->unloaded);
  return true;
}
SE_BIND_FUNC(js_spinetest_unloaded)
bool js_spinetest_loaded(se::State& s) {
  std::string all;
  for (const auto& l : gLoader->loaded) all += (all.empty() ? "" : ",") + l;
  s.rval().setString(all);
  return true;
}
SE_BIND_FUNC(js_spinetest_loaded)
// entries(skin): an iterator over the skin's attachment table (script owns the iterator).
bool js_spinetest_entries(se::State& s) {
  void* p = nullptr;
  if (s.args().size() != 1 || !qn::kit::pointerFrom(s.args()[0], &p, js_spine_Skin_class) || p == nullptr) return false;
  auto* entries = new spine::Skin::AttachmentMap::Entries(static_cast<spine::Skin*>(p)->getAttachments());
  return qn::spinejs::wrapOwned(entries, &s.rval());
}
SE_BIND_FUNC(js_spinetest_entries)

bool js_spinetest_jsonFile(se::State& s) {
  s.rval().setString(gFiles->json);
  return true;
}
SE_BIND_FUNC(js_spinetest_jsonFile)
// owns(obj): whether the script object owns its runtime object.
bool js_spinetest_owns(se::State& s) {
  s.rval().setBoolean(!s.args().empty() && s.args()[0].isObject() && qn::spinejs::ownsNative(s.args()[0].toObject()));
  return true;
}
SE_BIND_FUNC(js_spinetest_owns)
// refs(obj): the reference count of an engine skeletal object (-1 without one).
bool js_spinetest_refs(se::State& s) {
  void* p = s.args().empty() || !s.args()[0].isObject() ? nullptr : s.args()[0].toObject()->getPrivateData();
  s.rval().setInt32(p == nullptr ? -1 : static_cast<int32_t>(static_cast<qn::RefCounted*>(p)->getRefCount()));
  return true;
}
SE_BIND_FUNC(js_spinetest_refs)
// registerData(uuid): the fixture's skeleton read anew and registered with the texture indexes 3 and 4.
bool js_spinetest_registerData(se::State& s) {
  auto* atlas = new spine::Atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  auto* loader = new spine::QuarnkitAtlasAttachmentLoader(atlas);  // the engine's loader, as registered data needs
  spine::SkeletonJson json(loader);
  spine::SkeletonData* data = json.readSkeletonData(qn::test::kSkeletonJson);
  spine::SkeletonDataMgr::getInstance()->registerSkeletonData(s.args()[0].toString(), data, atlas, loader, {3, 4});
  return true;
}
SE_BIND_FUNC(js_spinetest_registerData)
bool js_spinetest_releaseData(se::State& s) {
  spine::SkeletonDataMgr::getInstance()->releaseSkeletonData(s.args()[0].toString());
  return true;
}
SE_BIND_FUNC(js_spinetest_releaseData)
// The engine's own calls on the process-wide managers.
bool js_spinetest_destroyManagers(se::State& /*s*/) {
  spine::SkeletonDataMgr::destroyInstance();
  spine::SkeletonCacheMgr::destroyInstance();
  return true;
}
SE_BIND_FUNC(js_spinetest_destroyManagers)
bool js_spinetest_sharedCaches(se::State& s) {
  s.rval().setInt32(spine::SkeletonCacheMgr::hasInstance() ? static_cast<int32_t>(spine::SkeletonCacheMgr::getInstance()->size()) : -1);
  return true;
}
SE_BIND_FUNC(js_spinetest_sharedCaches)

// frame(seconds): one middleware frame, as the engine runs it (update, then render).
bool js_spinetest_frame(se::State& s) {
  const float dt = s.args().empty() ? 0.F : s.args()[0].toFloat();
  qn::middleware::MiddlewareManager::getInstance()->update(dt);
  qn::middleware::MiddlewareManager::getInstance()->render(dt);
  return true;
}
SE_BIND_FUNC(js_spinetest_frame)
// write(name, text): a file of the test's directory; its path.
bool js_spinetest_write(se::State& s) {
  const std::string path = gFiles->dir + "/" + s.args()[0].toString();
  std::ofstream(path, std::ios::binary) << s.args()[1].toString();
  s.rval().setString(path);
  return true;
}
SE_BIND_FUNC(js_spinetest_write)

bool registerTestModule(se::Object* global) {
  se::HandleObject ns(se::Object::createPlainObject());
  ns->defineFunction("skeleton", _SE(js_spinetest_skeleton));
  ns->defineFunction("state", _SE(js_spinetest_state));
  ns->defineFunction("listen", _SE(js_spinetest_listen));
  ns->defineFunction("step", _SE(js_spinetest_step));
  ns->defineFunction("skelFile", _SE(js_spinetest_skelFile));
  ns->defineFunction("atlasFile", _SE(js_spinetest_atlasFile));
  ns->defineFunction("atlasText", _SE(js_spinetest_atlasText));
  ns->defineFunction("skelBytes", _SE(js_spinetest_skelBytes));
  ns->defineFunction("loader", _SE(js_spinetest_loader));
  ns->defineFunction("unloaded", _SE(js_spinetest_unloaded));
  ns->defineFunction("loaded", _SE(js_spinetest_loaded));
  ns->defineFunction("entries", _SE(js_spinetest_entries));
  ns->defineFunction("jsonFile", _SE(js_spinetest_jsonFile));
  ns->defineFunction("owns", _SE(js_spinetest_owns));
  ns->defineFunction("refs", _SE(js_spinetest_refs));
  ns->defineFunction("registerData", _SE(js_spinetest_registerData));
  ns->defineFunction("releaseData", _SE(js_spinetest_releaseData));
  ns->defineFunction("destroyManagers", _SE(js_spinetest_destroyManagers));
  ns->defineFunction("sharedCaches", _SE(js_spinetest_sharedCaches));
  ns->defineFunction("frame", _SE(js_spinetest_frame));
  ns->defineFunction("write", _SE(js_spinetest_write));
  global->setProperty("spinetest", se::Value(ns.get()));
  return true;
}

class SpineModuleTest : public qn::test::HeldScriptTest {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>();
    ASSERT_NE(rig->skeleton, nullptr);
    gRig = rig.get();
    files.dir = qn::test::makeTempDir("spinejs");
    files.bytes = qn::test::writeBinary(*rig->data);
    files.skel = files.dir + "/hero.skel";
    files.atlas = files.dir + "/hero.atlas";
    std::ofstream(files.skel, std::ios::binary)
        .write(reinterpret_cast<const char*>(files.bytes.data()), static_cast<long>(files.bytes.size()));
    std::ofstream(files.atlas, std::ios::binary) << qn::test::kAtlas;
    // The atlas's page images beside it: file-made skeletons decode them (no texture callback is set).
    for (const char* page : {"hero.png", "extra.png"}) {
      qn::IntrusivePtr<qn::Image> image(new qn::Image());
      const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
      ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<uint32_t>(pixels.size()), 4, 4, 8));
      ASSERT_TRUE(image->saveImageToPNG(files.dir + "/" + page, false));
    }
    files.json = files.dir + "/hero.json";
    std::ofstream(files.json, std::ios::binary) << qn::test::kSkeletonJson;
    gFiles = &files;
    loader = std::make_unique<qn::test::RecordingTextureLoader>();
    gLoader = loader.get();
    qn::test::ScriptTest::SetUp();
    log.clear();
  }
  void addRegistrations() override {
    if (withOtherModules) {
      // The modules whose classes the renderer takes (render entities of the 2D module, materials).
      for (auto* r : {register_all_quarn, register_all_quarn_manual, register_all_gfx, register_all_assets,
                      register_all_assets_manual, register_all_geometry, register_all_scene, register_all_2d,
                      register_all_editor_support}) {
        engine->addRegisterCallback(r);
      }
    }
    if (presetNamespace) {
      engine->addRegisterCallback([](se::Object* global) {
        se::HandleObject pre(se::Object::createPlainObject());
        pre->setProperty("marker", se::Value(7));
        global->setProperty("spine", se::Value(pre.get()));
        return true;
      });
    }
    engine->addRegisterCallback(register_all_spine);
    if (withOtherModules) engine->addRegisterCallback(register_all_spine_manual);
    engine->addRegisterCallback(registerProbe);
    engine->addRegisterCallback(registerTestModule);
  }
  void TearDown() override {
    held.setUndefined();
    gStartListener = nullptr;
    gEventListener = nullptr;
    if (rig && rig->state) rig->state->setListener(spine::AnimationStateListener());
    qn::middleware::MiddlewareManager::destroyInstance();
    qn::QNObject::deferredDestroy();
    qn::test::HeldScriptTest::TearDown();
    spine::SkeletonAnimation::setGlobalTimeScale(1.F);
    spine::SkeletonCacheMgr::destroyInstance();
    spine::SkeletonDataMgr::destroyInstance();
    rig.reset();
    gRig = nullptr;
    loader.reset();  // after the script objects: atlases unload through it when collected
    gLoader = nullptr;
    gFiles = nullptr;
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
  // The same, with the code's declarations kept to itself (a block's completion value).
  bool check(const std::string& code) { return truth("{\n" + code + "\n}"); }
  // The captured lines with source lines replaced by '#'; the capture is emptied.
  Lines lines() {
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  bool presetNamespace{false};
  bool withOtherModules{false};
  std::unique_ptr<Rig> rig;
  Files files;
  std::unique_ptr<qn::test::RecordingTextureLoader> loader;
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
      // Undefined stands for no number: refused, never read as 0.
      {"String(spine.Probe.asInt(undefined))", "\"undefined\"",
       cat({failure("js_spine_Probe_asInt_static"), invoke("js_spine_Probe_asInt_static")})},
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
      // The empty string stays set, apart from the unset one.
      {"spine.Probe.asRuntimeText('')", "\"[]\"", {}},
      // UTF-8 up to the first zero character, short text and text too long for the reader's stack buffer.
      {"spine.Probe.asRuntimeText('\\u00e9\\u20ac\\ud83d\\ude00')", "\"[\u00e9\u20ac\U0001F600]\"", {}},
      {"spine.Probe.asRuntimeText('a\\u0000b')", "\"[a]\"", {}},
      {"spine.Probe.asRuntimeText('\\u20ac'.repeat(84)) === '[' + '\\u20ac'.repeat(84) + ']'", "true", {}},
      {"spine.Probe.asRuntimeText('\\u20ac'.repeat(100)) === '[' + '\\u20ac'.repeat(100) + ']'", "true", {}},
      {"spine.Probe.asRuntimeText('x'.repeat(85) + 'y\\u0000z').length", "88", {}},
      {"String(spine.Probe.asRuntimeText({}))", "\"undefined\"",
       cat({failure("js_spine_Probe_asRuntimeText_static"), invoke("js_spine_Probe_asRuntimeText_static")})},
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
      // Neither form converts: each form's two lines (the count was right: no count line).
      {"String(state.setAnimation(0, true, false))", "\"undefined\"",
       cat({failure("js_spine_AnimationState_setAnimation__SWIG_0"),
            failure("js_spine_AnimationState_setAnimation__SWIG_1"),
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
      // Lenient float lists: arrays, typed arrays (their elements by value), undefined and null.
      {"spine.Probe.floats([1.5, '2', true])", "\"15,20,10\"", {}},
      {"spine.Probe.floats(new Float32Array([0.5, 3]))", "\"5,30\"", {}},
      {"spine.Probe.floats(new Uint16Array([1, 2, 65535]))", "\"10,20,655350\"", {}},
      {"spine.Probe.floats(new Int8Array([-3, 4]))", "\"-30,40\"", {}},
      {"spine.Probe.floats(new Float64Array([0.5, -2, 3, 4.5]))", "\"5,-20,30,45\"", {}},
      {"spine.Probe.floats(new BigInt64Array([-7n]))", "\"-70\"", {}},
      {"spine.Probe.floats(new Float32Array([9, 1, 2]).subarray(1))", "\"10,20\"", {}},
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

// A list of runtime objects hands out each element's own wrapper: the one of the element's most derived class,
// not the latest wrapper made at its address for another class, nor one of a base class once a class derived
// from the element's is registered.
TEST_F(SpineModuleTest, ListElementsAreWrappedByTheirMostDerivedClass) {
  run("globalThis.sk = spinetest.skeleton(); globalThis.root = sk.getRootBone();");
  spine::Bone* root = gRig->skeleton->getRootBone();
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  {
    se::Value other;  // an object of another class sharing the root bone's address, made after the bone's
    qn::kit::wrapPointerWithClass(reinterpret_cast<spine::Slot*>(root), js_spine_Slot_class, &other);
    ASSERT_TRUE(other.isObject());
    global->setProperty("other", other);
  }
  EXPECT_TRUE(check("const b = sk.bones; b[0] === root && b[0] instanceof spine.Bone && b[0] !== other && "
                    "b[1] === sk.findBone(b[1].data.name) && other instanceof spine.Slot"));
  gListed.clear();
  gListed.add(root);
  gListed.add(nullptr);
  EXPECT_TRUE(check("const l = spine.Probe.listed(); l.length === 2 && l[0] === root && l[1] === null"));
  // The extra bone has a wrapper of class Bone; once its own type has a class, lists hand out that class.
  TestBone extra(root->getData(), *gRig->skeleton);
  {
    se::Value asBone;
    qn::kit::wrapPointerWithClass(static_cast<spine::Bone*>(&extra), js_spine_Bone_class, &asBone);
    ASSERT_TRUE(asBone.isObject());
    global->setProperty("asBone", asBone);
  }
  ASSERT_TRUE(registerTestBone(global));
  gListed.add(&extra);
  EXPECT_TRUE(check("const l = spine.Probe.listed(); l[0] === root && l[1] === null && "
                    "l[2] instanceof spine.TestBone && l[2] !== asBone && l[2] === spine.Probe.listed()[2]"));
  gListed.clear();
  qn::spinejs::detachWrappers(&extra);
  run("globalThis.other = undefined; globalThis.asBone = undefined;");
  EXPECT_EQ(lines(), Lines{});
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
  EXPECT_FALSE(log.lines().empty());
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

// ---- the runtime's classes from script -----------------------------------------------------------------

bool contains(const Lines& all, const std::string& text) {
  for (const auto& l : all) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Script reads the fixture through the binary reader (from a file and from bytes) over a script atlas.
const char* const kReadScript =
    "globalThis.atlas = new spine.TextureAtlas(spinetest.atlasFile(), null);"
    "globalThis.reader = new spine.SkeletonBinary(atlas);"
    "globalThis.data = reader.readSkeletonDataFile(spinetest.skelFile());"
    "globalThis.sk = new spine.Skeleton(data);";

TEST_F(SpineModuleTest, TheBinaryReaderGivesSkeletonDataFromAFileAndFromBytes) {
  run(kReadScript);
  EXPECT_TRUE(check("data instanceof spine.SkeletonData && reader.getError() === null"));
  spine::SkeletonData& nat = *rig->data;
  struct Case {
    const char* expr;
    std::string want;
  };
  const Case cases[] = {
      {"data.bones.length", std::to_string(nat.getBones().size())},
      {"data.slots.length", std::to_string(nat.getSlots().size())},
      {"data.skins.map(s => s.name).join()", "default,red"},
      {"data.findBone('lower').parent.name", "upper"},
      {"data.findBoneIndex('target')", "8"},
      {"data.findSlot('box').boneData.name + ' ' + data.findSlotIndex('box')", "norot 3"},
      {"data.findSkin('red').name + ' ' + (data.findSkin('none') === null)", "red true"},
      {"data.findAnimation('walk').name + ' ' + (data.findEvent('step') instanceof spine.EventData)", "walk true"},
      {"(data.findPathConstraint('rail') instanceof spine.PathConstraintData) + ' ' + "
       "data.findPathConstraintIndex('rail')", "true 0"},
      {"data.hash + ' ' + data.version + ' ' + data.fps", "h4sh 3.8.99 24"},
      {"data.defaultSkin === data.findSkin('default')", "true"},
      {"sk.findBone('hip').data === data.findBone('hip') && sk.findSlot('tip').bone.data.name", "lower"},
      {"sk.findBoneIndex('lower') + ' ' + sk.findSlotIndex('clip')", "7 6"},
      {"sk.getAttachment('body', 'body').name", "body"},
      {"sk.getAttachmentByName('tip', 'tip') instanceof spine.PointAttachment", "true"},
      {"sk.findIkConstraint('arm') instanceof spine.IkConstraint", "true"},
      // Every read is new data with a new script object.
      {"reader.readSkeletonDataFile(spinetest.skelFile()) !== data", "true"},
      // From bytes: a view on part of a larger buffer reads only the view's bytes.
      {"reader.readSkeletonData(spinetest.skelBytes()).findBone('noscale').rotation", "45"},
  };
  for (const Case& c : cases) EXPECT_EQ(str("String(" + std::string(c.expr) + ")"), c.want) << c.expr;
  EXPECT_EQ(lines(), Lines{});
  // By slot index: the name form refuses the number first.
  EXPECT_EQ(str("sk.getAttachment(3, 'box').name"), "box");
  EXPECT_EQ(lines(), failure("js_spine_Skeleton_getAttachment__SWIG_0"));
  // Unreadable input: null and the runtime's error text; a value that is no buffer is refused.
  const std::string missing = files.dir + "/none.skel";
  EXPECT_TRUE(check("reader.readSkeletonDataFile('" + missing + "') === null"));
  EXPECT_EQ(str("reader.getError()"), "Unable to read skeleton file: " + missing);
  EXPECT_TRUE(check("reader.readSkeletonData(new Uint8Array(0)) === null && reader.getError() !== null"));
  EXPECT_EQ(str("String(reader.readSkeletonData({}))"), "undefined");
  EXPECT_TRUE(contains(lines(), "Function: js_spine_SkeletonBinary_readSkeletonData"));
  EXPECT_TRUE(check("reader.scale = 0.5; reader.scale === undefined"));
  EXPECT_EQ(run("reader.readSkeletonDataFile(spinetest.skelFile()).findBone('hip').x").toDouble(), 5.0);
  EXPECT_EQ(str("String(new spine.SkeletonBinary())"), "[object Object]");
  EXPECT_TRUE(contains(lines(), "Illegal arguments for construction of SkeletonBinary"));
}

TEST_F(SpineModuleTest, BonesPoseAndConvertLikeTheRuntime) {
  run(kReadScript);
  // The same changes in script and natively: world transforms, conversions and applied values agree.
  run("const hip = sk.findBone('hip'); hip.x = 12; hip.rotation = 40; hip.scaleX = 1.2; hip.shearY = 2;"
      "sk.findBone('lower').rotation = -25; sk.x = 3; sk.scaleY = 2;"
      "globalThis.before = sk.findBone('lower').worldX; sk.updateWorldTransform();");
  spine::Skeleton& n = *rig->skeleton;
  spine::Bone* hip = n.findBone(spine::String("hip"));
  hip->setX(12);
  hip->setRotation(40);
  hip->setScaleX(1.2F);
  hip->setShearY(2);
  n.findBone(spine::String("lower"))->setRotation(-25);
  n.setX(3);
  n.setScaleY(2);
  n.updateWorldTransform();
  for (const char* name : {"hip", "only", "norot", "noscale", "noscaleref", "lower", "follower"}) {
    spine::Bone* b = n.findBone(spine::String(name));
    const std::string bone = std::string("sk.findBone('") + name + "')";
    struct V {
      const char* member;
      float want;
    };
    const V values[] = {{"worldX", b->getWorldX()}, {"worldY", b->getWorldY()}, {"a", b->getA()},
                        {"b", b->getB()},           {"c", b->getC()},           {"d", b->getD()},
                        {"getWorldRotationX()", b->getWorldRotationX()},
                        {"getWorldScaleY()", b->getWorldScaleY()},
                        {"worldToLocalRotation(33)", b->worldToLocalRotation(33)},
                        {"localToWorldRotation(33)", b->localToWorldRotation(33)}};
    for (const V& v : values) {
      EXPECT_NEAR(run(bone + "." + v.member).toDouble(), v.want, 1e-4) << name << " " << v.member;
    }
  }
  // Local changes show in world values only after the update.
  EXPECT_NE(run("before").toDouble(), run("sk.findBone('lower').worldX").toDouble());
  EXPECT_TRUE(check("const b = sk.findBone('upper'); b.updateWorldTransformWith(1, 2, 30, 1, 1, 0, 0);"
                    "b.ax === 1 && b.ay === 2 && Math.abs(b.arotation - 30) < 1e-5 && b.appliedValid"));
  EXPECT_TRUE(check("const b = sk.findBone('upper'); b.active = 0; const off = b.active; b.active = 2; !off && b.active"));
  EXPECT_TRUE(check("sk.getRootBone().parent === null && sk.findBone('hip').parent.children.includes(sk.findBone('hip'))"));
  run("sk.findBone('upper').updateWorldTransformWith(1, 2, 3, 4, 5, 6);");
  EXPECT_TRUE(contains(lines(), "wrong number of arguments: 6, was expecting 7"));
  // A bone made by script over the data and skeleton it needs.
  EXPECT_TRUE(check("const b = new spine.Bone(data.findBone('hip'), sk, null); b.parent === null && b.data.name === 'hip'"));
  // Slots and their data: live colours and the attachment by its own class.
  EXPECT_TRUE(check("const s = sk.findSlot('body'); s.color.r = 0.25; s.color === s.color && sk.findSlot('body').color.r === 0.25"));
  EXPECT_TRUE(check("const s = sk.findSlot('box'); s.attachment instanceof spine.BoundingBoxAttachment && "
                    "(s.attachment = null, s.attachment === null)"));
  EXPECT_TRUE(check("const d = data.findSlot('body'); d.attachmentName === 'body' && d.blendMode === 0 && d.hasDarkColor()"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, AttachmentsReadTheirValuesAndUVs) {
  run(kReadScript);
  spine::Skin* skin = rig->data->findSkin(spine::String("default"));
  auto* region = static_cast<spine::RegionAttachment*>(skin->getAttachment(0, spine::String("body")));
  auto* mesh = static_cast<spine::MeshAttachment*>(skin->getAttachment(1, spine::String("quad")));
  auto join = [](const spine::Vector<float>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.6f", v[i]);
      out += (i ? "," : "") + std::string(buf);
    }
    return out;
  };
  run("globalThis.skin = data.findSkin('default'); globalThis.region = skin.getAttachment(0, 'body');"
      "globalThis.mesh = skin.getAttachment(1, 'quad');");
  auto same = [&](const std::string& list, const spine::Vector<float>& want) {
    return check("const got = " + list + ", want = [" + join(want) + "];"
                 "got.length === want.length && got.every((x, i) => Math.abs(x - want[i]) < 1e-5)");
  };
  EXPECT_TRUE(same("region.uvs", region->getUVs()));
  EXPECT_TRUE(same("region.offset", region->getOffset()));
  EXPECT_TRUE(same("mesh.uvs", mesh->getUVs()));
  EXPECT_TRUE(same("mesh.regionUVs", mesh->getRegionUVs()));
  auto joinInts = [](const spine::Vector<unsigned short>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out;
  };
  EXPECT_EQ(str("mesh.triangles.join() + '|' + mesh.edges.join() + '|' + mesh.hullLength + '|' + mesh.path"),
            joinInts(mesh->getTriangles()) + "|" + joinInts(mesh->getEdges()) + "|" +
                std::to_string(mesh->getHullLength()) + "|skin");
  // Region values: written in place, offsets only after updateOffset; uvs by setUVs in two corner orders.
  EXPECT_TRUE(check("const r = new spine.RegionAttachment('r'); r.path === null && r.scaleX === 1 && "
                    "r.offset.join() === '0,0,0,0,0,0,0,0' && r.rendererObject === undefined && r instanceof spine.Attachment"));
  EXPECT_TRUE(check("const r = new spine.RegionAttachment('r'); r.path = ''; r.path === ''"));
  EXPECT_TRUE(check("const r = new spine.RegionAttachment('r'); r.width = 10; r.height = 4; r.setRegionWidth(10);"
                    "r.setRegionHeight(4); r.setRegionOriginalWidth(10); r.setRegionOriginalHeight(4);"
                    "const a = r.offset.join(); r.x = 5; const b = r.offset.join(); r.updateOffset();"
                    "a === b && r.offset.join() !== a"));
  EXPECT_TRUE(check("const r = new spine.RegionAttachment('r'); r.setUVs(0, 0, 1, 1, false); const a = r.uvs.join();"
                    "r.setUVs(0, 0, 1, 1, true); const b = r.uvs.join(); a !== b && "
                    "a.split(',').sort().join() === b.split(',').sort().join()"));
  EXPECT_TRUE(check("const c = region.color; c.r = 0.5; region.color === c && skin.getAttachment(0, 'body').color.r === 0.5"));
  // Linked meshes, copies and the vertex-attachment members.
  EXPECT_TRUE(check("const red = data.findSkin('red').getAttachment(1, 'quad'); red.getParentMesh() === mesh && "
                    "red.deformAttachment === mesh"));
  EXPECT_TRUE(check("const l = mesh.newLinkedMesh(); l instanceof spine.MeshAttachment && l.getParentMesh() === mesh && "
                    "l.name === 'quad'"));
  // The link set from script and cleared by null or undefined; the parent's data stays copied.
  EXPECT_TRUE(check("const m = new spine.MeshAttachment('m'); m.setParentMesh(mesh); const linked = m.getParentMesh() === mesh;"
                    "const tris = m.triangles.join(); m.setParentMesh(null); const cleared = m.getParentMesh() === null;"
                    "m.setParentMesh(mesh); m.setParentMesh(undefined);"
                    "linked && cleared && m.getParentMesh() === null && tris !== '' && m.triangles.join() === tris"));
  EXPECT_TRUE(check("const b = skin.getAttachment(3, 'box'); const c = b.copy(); c !== b && c instanceof spine.BoundingBoxAttachment && "
                    "c.name === 'box' && c.vertices.join() === b.vertices.join() && c.worldVerticesLength === 6"));
  EXPECT_TRUE(check("const p = skin.getAttachment(4, 'track'); p.lengths.join() === '50,100' && p.closed === false"));
  EXPECT_TRUE(check("const c = skin.getAttachment(6, 'clip'); c.endSlot === data.findSlot('weighted') && "
                    "(c.endSlot = undefined, c.endSlot === null)"));
  EXPECT_TRUE(check("const b = new spine.BoundingBoxAttachment('bb'); b.bones.length === 0 && b.vertices.length === 0 && "
                    "b instanceof spine.VertexAttachment"));
  EXPECT_TRUE(check("const a = new spine.PointAttachment('p'); a.reference(); a.reference(); a.dereference(); a.getRefCount() === 1"));
  spine::Bone* lower = rig->skeleton->findBone(spine::String("lower"));
  rig->skeleton->updateWorldTransform();
  auto* tip = static_cast<spine::PointAttachment*>(skin->getAttachment(5, spine::String("tip")));
  run("sk.updateWorldTransform();");
  EXPECT_NEAR(run("skin.getAttachment(5, 'tip').computeWorldRotation(sk.findBone('lower'))").toDouble(),
              tip->computeWorldRotation(*lower), 1e-4);
  // The attachment timeline: frames and names, the slot index by the size rule.
  EXPECT_TRUE(check("const t = new spine.AttachmentTimeline(3); t.setFrame(1, 0.5, 'n'); t.slotIndex = 2.9;"
                    "t.getFrameCount() === 3 && t.frames[1] === 0.5 && t.attachmentNames[1] === 'n' && t.slotIndex === 2 && "
                    "t instanceof spine.Timeline"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, AnimationsHandBackTheEventsTheyFire) {
  run(kReadScript);
  run("globalThis.walk = data.findAnimation('walk'); globalThis.mark = {};"
      "globalThis.events = walk.timelines.find(t => t instanceof spine.EventTimeline);");
  spine::Vector<spine::Event*> fired;
  rig->data->findAnimation(spine::String("walk"))
      ->apply(*rig->skeleton, -1, 0.6F, false, &fired, 1, spine::MixBlend_Setup, spine::MixDirection_In);
  ASSERT_GT(fired.size(), 0U);
  const std::string n = std::to_string(fired.size());
  struct Case {
    std::string code;
    Lines log;
  };
  const Case cases[] = {
      // Appended after what the array held, as event objects.
      {"const ev = [mark]; walk.apply(sk, -1, 0.6, false, ev, 1, 0, 0);"
       "ev[0] === mark && ev.length === 1 + " + n + " && ev.slice(1).every(e => e instanceof spine.Event)", {}},
      {"const ev = [mark]; walk.apply(sk, 0.2, 0.4, false, ev, 1, 0, 0); ev.length === 1", {}},
      {"walk.apply(sk, -1, 0.6, false, null, 1, 0, 0); true", {}},
      {"const ev = []; events.apply(sk, -1, 0.6, ev, 1, 0, 0); ev.length === " + n, {}},
      {"events.getPropertyId() !== walk.timelines[0].getPropertyId() && walk.hasTimeline(events.getPropertyId())", {}},
      // A plain object is no list; a missing skeleton is refused before the runtime poses nothing.
      {"events.apply(sk, -1, 0.6, {}, 1, 0, 0) === undefined",
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_spine_Timeline_apply"),
            invoke("js_spine_Timeline_apply")})},
      {"walk.apply(null, -1, 0.6, false, [], 1, 0, 0) === undefined",
       cat({failure("js_spine_Animation_apply"), invoke("js_spine_Animation_apply")})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(check("(() => { " + c.code.substr(0, c.code.rfind(';') + 1) + " return " +
                      c.code.substr(c.code.rfind(';') + 1) + "; })()"))
        << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
}

TEST_F(SpineModuleTest, MadeObjectsHaveExactlyOneOwner) {
  run(kReadScript);
  // The animation takes over the script's timelines; a timeline owned elsewhere is refused.
  run("globalThis.t1 = new spine.AttachmentTimeline(2); globalThis.t2 = new spine.AttachmentTimeline(1);"
      "globalThis.anim = new spine.Animation('made', [t1, t2], 2);");
  EXPECT_FALSE(qn::spinejs::ownsNative(object("t1")));
  EXPECT_TRUE(qn::spinejs::ownsNative(object("anim")));
  EXPECT_TRUE(check("anim.timelines[0] === t1 && anim.timelines.length === 2 && anim.duration === 2"));
  EXPECT_EQ(lines(), Lines{});
  for (const char* list : {"[t1]", "[data.findAnimation('walk').timelines[0]]", "[new spine.AttachmentTimeline(1), 3]"}) {
    EXPECT_EQ(str(std::string("String(new spine.Animation('again', ") + list + ", 1).name)"), "undefined") << list;
    EXPECT_EQ(lines(), cat({failure("js_new_spine_Animation"), invoke("js_new_spine_Animation")})) << list;
  }
  EXPECT_TRUE(check("const t = new spine.AttachmentTimeline(1); String(new spine.Animation('twice', [t, t], 1).name) === 'undefined'"));
  lines();
  EXPECT_TRUE(check("const a = new spine.Animation('none', [], 1); a.timelines.length === 0 && !a.hasTimeline(0)"));
  // Copies and linked meshes belong to script until a skin takes them.
  se::Object* copy = object("globalThis.copied = data.findSkin('default').getAttachment(3, 'box').copy(); copied");
  EXPECT_TRUE(qn::spinejs::ownsNative(copy));
  se::Object* linked = object("globalThis.linked = data.findSkin('default').getAttachment(1, 'quad').newLinkedMesh(); linked");
  EXPECT_TRUE(qn::spinejs::ownsNative(linked));
  run("globalThis.extra = new spine.Skin('extra'); extra.setAttachment(3, 'copy', copied);"
      "");
  EXPECT_FALSE(qn::spinejs::ownsNative(object("copied")));
  // Everything goes: each object freed once (the leak and double-free checkers watch this test).
  run("t1 = t2 = anim = copied = linked = extra = null;");
  collectAll();
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, ReadersKeepTheirAtlasAndAtlasesTheirLoader) {
  run("globalThis.atlas = new spine.TextureAtlas(spinetest.atlasFile(), spinetest.loader());"
      "globalThis.reader = new spine.SkeletonBinary(atlas); atlas = null;");
  collectAll();
  EXPECT_EQ(run("spinetest.unloaded()").toInt32(), 0);  // the reader holds the atlas
  EXPECT_TRUE(check("reader.readSkeletonDataFile(spinetest.skelFile()).findSkin('default').getAttachment(0, 'body') "
                    "instanceof spine.RegionAttachment"));
  run("reader = null;");
  collectAll();
  EXPECT_EQ(run("spinetest.unloaded()").toInt32(), 2);  // both pages' textures, once the atlas went
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, AtlasesFromAFileAndFromText) {
  run("globalThis.fromFile = new spine.TextureAtlas(spinetest.atlasFile(), spinetest.loader());"
      "globalThis.text = spinetest.atlasText();"
      "globalThis.fromText = new spine.TextureAtlas(text, text.length, 'dir', spinetest.loader(), false);");
  EXPECT_EQ(str("spinetest.loaded()"), files.dir + "/hero.png," + files.dir + "/extra.png");
  struct Case {
    const char* expr;
    const char* want;
  };
  const Case cases[] = {
      {"fromFile.getPages().map(p => p.name + ':' + p.width + 'x' + p.height + ':' + p.format).join()",
       "hero.png:256x128:6,extra.png:64x64:3"},
      {"fromText.getPages().map(p => p.texturePath).join()", "dir/hero.png,dir/extra.png"},
      {"const r = fromFile.findRegion('nine'); r.splits.join() + '|' + r.pads.join() + '|' + r.index", "4,4,5,5|1,2,3,4|3"},
      {"const r = fromFile.findRegion('skin'); r.rotate + ' ' + r.degrees + ' ' + r.originalWidth", "true 90 50"},
      {"fromFile.findRegion('body') === fromFile.findRegion('body') && fromFile.getPages().includes(fromFile.findRegion('body').page)",
       "true"},
      {"fromFile.findRegion('none') === null && fromFile.getPages() !== fromFile.getPages()", "true"},
      {"const r = fromText.findRegion('body'); const v = r.v, v2 = r.v2; fromText.flipV();"
       "const f = Math.abs(r.v - (1 - v)) < 1e-6 && Math.abs(r.v2 - (1 - v2)) < 1e-6; fromText.flipV(); f && r.v === v",
       "true"},
      // Assignment replaces a region's lists.
      {"const r = new spine.TextureAtlasRegion(1, 2, 3); r.splits = [1, 2, 3, 4]; r.splits = [5, 6];"
       "r.page === null && r.splits.join()", "5,6"},
      {"const p = new spine.TextureAtlasPage('p'); [p.format, p.minFilter, p.uWrap, p.width, p.texturePath].join()",
       "6,1,1,0,"},
      {"const a = new spine.TextureAtlas('" "/no/such.atlas', null); a.getPages().length + ' ' + a.findRegion('body')", "0 null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str("String((() => { " + std::string(c.expr).substr(0, std::string(c.expr).rfind(';') + 1) + " return " +
                  std::string(c.expr).substr(std::string(c.expr).rfind(';') + 1) + "; })())"),
              c.want)
        << c.expr;
  }
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, SkinTablesIterateWholeAndBoundsHitPolygons) {
  run(kReadScript);
  // Every entry of a skin's table, once.
  spine::Skin* native = rig->data->findSkin(spine::String("default"));
  std::string want;
  for (auto e = native->getAttachments(); e.hasNext();) {
    auto& entry = e.next();
    want += std::to_string(entry._slotIndex) + ":" + entry._name.buffer() + ";";
  }
  EXPECT_EQ(str("const it = spinetest.entries(data.findSkin('default')); let out = '';"
                "while (it.hasNext()) { const e = it.next(); out += e.slotIndex + ':' + e.name + ';'; }"
                "it.next() === null ? out : 'past the end'"),
            want);
  EXPECT_TRUE(check("const s = new spine.Skin('x'); const p = new spine.PointAttachment('p'); s.setAttachment(2, 'p', p);"
                    "const got = s.getAttachment(2, 'p') === p; s.removeAttachment(2, 'p'); got && s.getAttachment(2, 'p') === null"));
  EXPECT_TRUE(check("const s = new spine.Skin('x'); s.addSkin(data.findSkin('red')); s.bones.length === 1 && "
                    "s.getAttachment(0, 'body').name === 'redbody'"));
  // Bounds: the box's polygon worked out here, then hit tests against its inside and outside.
  rig->skeleton->updateWorldTransform();
  spine::Slot* box = rig->skeleton->findSlot(spine::String("box"));
  float v[6];
  static_cast<spine::VertexAttachment*>(box->getAttachment())->computeWorldVertices(*box, 0, 6, v, 0, 2);
  const float cx = (v[0] + v[2] + v[4]) / 3, cy = (v[1] + v[3] + v[5]) / 3;
  run("sk.updateWorldTransform(); globalThis.bounds = new spine.SkeletonBounds(1, 2); bounds.update(sk, true);");
  const std::string in = std::to_string(cx) + ", " + std::to_string(cy);
  EXPECT_TRUE(check("bounds.containsPoint(" + in + ") === sk.findSlot('box').attachment"));
  EXPECT_TRUE(check("bounds.containsPoint(" + in + " + 1000) === null && bounds.aabbcontainsPoint(" + in + ")"));
  EXPECT_TRUE(check("const p = bounds.getPolygon(sk.findSlot('box').attachment); p._count === 6 && "
                    "bounds.containsPoint(p, " + in + ") === true"));
  EXPECT_TRUE(check("bounds.intersectsSegment(" + in + ", " + in + " + 1000) === sk.findSlot('box').attachment"));
  EXPECT_NEAR(run("bounds.getWidth()").toDouble(),
              std::max({v[0], v[2], v[4]}) - std::min({v[0], v[2], v[4]}), 1e-3);
  EXPECT_EQ(lines(), Lines{});
}

// Calls that would make the runtime read through a null or a wrong object, or write out of bounds, are
// refused with the conversion report; nothing is changed.
TEST_F(SpineModuleTest, FaultyArgumentsAreRefused) {
  run(kReadScript);
  run("globalThis.t = new spine.AttachmentTimeline(3); globalThis.region = new spine.RegionAttachment('r');"
      "globalThis.mesh = new spine.MeshAttachment('m'); globalThis.box = new spine.BoundingBoxAttachment('b');"
      "globalThis.skin = new spine.Skin('s'); globalThis.bounds = new spine.SkeletonBounds();"
      "globalThis.text = spinetest.atlasText();");
  struct Case {
    std::string code;
    Lines log;
    const char* after;  // still true afterwards
  };
  const Case cases[] = {
      {"new spine.Bone(null, sk, null)", cat({failure("js_new_spine_Bone"), invoke("js_new_spine_Bone")}), "true"},
      {"new spine.Bone(data.findBone('hip'), null, null)", cat({failure("js_new_spine_Bone"), invoke("js_new_spine_Bone")}),
       "true"},
      {"new spine.Skeleton(null)", cat({failure("js_new_spine_Skeleton"), invoke("js_new_spine_Skeleton")}), "true"},
      {"new spine.Slot(data.findSlot('body'), null)", cat({failure("js_new_spine_Slot"), invoke("js_new_spine_Slot")}),
       "true"},
      {"new spine.SlotData(0, 's', null)", cat({failure("js_new_spine_SlotData"), invoke("js_new_spine_SlotData")}), "true"},
      {"new spine.PointAttachment('p').computeWorldRotation(null)",
       cat({failure("js_spine_PointAttachment_computeWorldRotation"), invoke("js_spine_PointAttachment_computeWorldRotation")}),
       "true"},
      {"box.copyTo(region)", cat({failure("js_spine_VertexAttachment_copyTo"), invoke("js_spine_VertexAttachment_copyTo")}),
       "true"},
      {"mesh.setParentMesh(box)",
       cat({failure("js_spine_MeshAttachment_setParentMesh"), invoke("js_spine_MeshAttachment_setParentMesh")}),
       "mesh.getParentMesh() === null"},
      {"skin.addSkin(null)", cat({failure("js_spine_Skin_addSkin"), invoke("js_spine_Skin_addSkin")}), "true"},
      {"skin.copySkin(sk.findBone('hip'))", cat({failure("js_spine_Skin_copySkin"), invoke("js_spine_Skin_copySkin")}),
       "true"},
      {"bounds.update(null, true)", cat({failure("js_spine_SkeletonBounds_update"), invoke("js_spine_SkeletonBounds_update")}),
       "bounds.getWidth() === 0"},
      {"bounds.containsPoint(null, 1, 2)",
       cat({failure("js_spine_SkeletonBounds_containsPoint__SWIG_0"),
            invoke("js_spine_SkeletonBounds_containsPoint")}),
       "true"},
      // Out of bounds: a frame index past the frame count, a polygon count past its numbers.
      {"t.setFrame(3, 1, 'x')",
       cat({failure("js_spine_AttachmentTimeline_setFrame"), invoke("js_spine_AttachmentTimeline_setFrame")}),
       "t.frames.join() === '0,0,0' && t.attachmentNames.every(n => n === null)"},
      {"t.setFrame(-1, 1, 'x')",
       cat({failure("js_spine_AttachmentTimeline_setFrame"), invoke("js_spine_AttachmentTimeline_setFrame")}), "true"},
      {"new spine.AttachmentTimeline(-1)",
       cat({failure("js_new_spine_AttachmentTimeline"), invoke("js_new_spine_AttachmentTimeline")}), "true"},
      {"(bounds.update(sk, true), bounds.getPolygon(sk.findSlot('box').attachment)._count = 1000)",
       cat({failure("js_spine_Polygon__count_set"), invoke("js_spine_Polygon__count_set")}),
       "bounds.getPolygon(sk.findSlot('box').attachment)._count === 6"},
      // Addresses the engine never handed out.
      {"region.rendererObject = 12345",
       cat({{"E/ [warn] failed to convert to void *"}, failure("js_spine_RegionAttachment_rendererObject_set"),
            invoke("js_spine_RegionAttachment_rendererObject_set")}),
       "region.rendererObject === undefined"},
      {"region.rendererObject = null",
       cat({{"E/ [warn] failed to convert to void *"}, failure("js_spine_RegionAttachment_rendererObject_set"),
            invoke("js_spine_RegionAttachment_rendererObject_set")}),
       "true"},
      {"spinetest.loader().unload(4096)",
       cat({{"E/ [warn] failed to convert to void *"}, failure("js_spine_TextureLoader_unload"),
            invoke("js_spine_TextureLoader_unload")}),
       "spinetest.unloaded() === 0"},
      // An in-memory atlas whose length runs past its text.
      {"new spine.TextureAtlas(text, text.length + 64, '', null)",
       cat({failure("js_new_spine_Atlas__SWIG_3"),
            {"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): Illegal arguments for construction of TextureAtlas"},
            invoke("js_new_spine_Atlas")}),
       "true"},
      {"skin.setAttachment(1e12, 'big', box)",
       cat({failure("js_spine_Skin_setAttachment"), invoke("js_spine_Skin_setAttachment")}),
       "skin.getAttachment(1e12, 'big') === null"},
      {"const r = new spine.TextureAtlasRegion(); r.splits = [1, 2]; r.splits = [3, 'x']",
       cat({failure("js_spine_TextureAtlasRegion_splits_set"), invoke("js_spine_TextureAtlasRegion_splits_set")}),
       "true"},
      // The receiver check: a bone's member applied to a slot.
      {"globalThis.got = Object.getOwnPropertyDescriptor(spine.Bone.prototype, 'x').get.call(sk.findSlot('body'))",
       {}, "got === undefined"},
      {"spine.Bone.prototype.rotateWorld.call(sk.findSlot('body'), 90)", {}, "sk.findSlot('body').bone.rotation === 30"},
  };
  for (const Case& c : cases) {
    run("(() => { " + c.code + "; })()");
    EXPECT_EQ(lines(), c.log) << c.code;
    EXPECT_TRUE(check(c.after)) << c.code;
  }
  // What the engine handed out comes back; 0 clears.
  EXPECT_TRUE(check("const h = sk.findSlot('body').attachment.rendererObject; const r = new spine.RegionAttachment('r2');"
                    "r.rendererObject = h; const same = h !== undefined && r.rendererObject === h;"
                    "r.rendererObject = 0; same && r.rendererObject === undefined"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, MathUtilitiesAndInterpolations) {
  spine::PowInterpolation pow2(2);
  spine::PowOutInterpolation out3(3);
  struct Case {
    std::string expr;
    double want;
  };
  const Case cases[] = {
      {"spine.MathUtil.clamp(5, 0, 3)", 3},
      {"spine.MathUtil.signum(-2)", -1},
      {"spine.MathUtil.pow(2, 3)", 8},
      {"spine.MathUtil.fmod(7, 3)", 1},
      {"spine.MathUtil.sinDeg(90)", 1},
      {"spine.MathUtil.atan2(1, 1)", std::atan2(1.0F, 1.0F)},
      {"spine.MathUtil.isNan(NaN) ? 1 : 0", 1},
      {"spine.MathUtil.randomTriangular(2, 2)", 2},
      {"new spine.PowInterpolation(2).apply(0.25)", pow2.apply(0.25F)},
      {"new spine.PowOutInterpolation(3).interpolate(10, 20, 0.5)", out3.interpolate(10, 20, 0.5F)},
      {"const p = new spine.PowInterpolation(2); p.power = 4.9; p.power", 4},
  };
  for (const Case& c : cases) EXPECT_NEAR(run("{" + c.expr + "}").toDouble(), c.want, 1e-5) << c.expr;
  EXPECT_TRUE(check("const r = spine.MathUtil.randomTriangular(0, 1, 0.5); r >= 0 && r <= 1"));
  EXPECT_TRUE(check("new spine.PowOutInterpolation(2) instanceof spine.Interpolation && spine.MathUtil.random() < 1"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, EventsTheirDataAndTheEventTimeline) {
  run(kReadScript);
  EXPECT_TRUE(check("const d = new spine.EventData('e'); d.name === 'e' && d.intValue === 0 && d.volume === 1 && "
                    "d.stringValue === null && d.audioPath === null && (d.audioPath = 'a.ogg', d.audioPath === 'a.ogg')"));
  EXPECT_TRUE(check("const d = data.findEvent('step'); d.intValue === 3 && d.floatValue === 1.5 && d.stringValue === 'left'"));
  EXPECT_TRUE(check("const d = new spine.EventData('e'); d.intValue = 4; const e = new spine.Event(0.25, d);"
                    "e.data === d && e.time === 0.25 && e.intValue === 0 && e.volume === 1 && (e.stringValue = '', e.stringValue === '')"));
  // Events fired by the fixture's animation carry their own values.
  EXPECT_TRUE(check("const ev = []; data.findAnimation('walk').apply(sk, 0.4, 0.6, false, ev, 1, 0, 0);"
                    "ev.map(e => e.data.name + ':' + e.intValue + ':' + e.stringValue).join() === 'step:9:right,plain:-7:null'"));
  // The timeline takes a script event over; the event it replaces goes back to its script owner.
  run("globalThis.tl = new spine.EventTimeline(2); globalThis.ed = new spine.EventData('x');"
      "globalThis.e1 = new spine.Event(0.5, ed); globalThis.e2 = new spine.Event(0.75, ed); tl.setFrame(1, e1);");
  EXPECT_FALSE(qn::spinejs::ownsNative(object("e1")));
  EXPECT_TRUE(check("tl.frames.join() === '0,0.5' && tl.events[0] === null && tl.events[1] === e1 && tl.getFrameCount() === 2"));
  run("tl.setFrame(1, e2);");
  EXPECT_TRUE(qn::spinejs::ownsNative(object("e1")));
  EXPECT_FALSE(qn::spinejs::ownsNative(object("e2")));
  EXPECT_TRUE(check("const ev = []; tl.apply(sk, 0, 1, ev, 1, 0, 0); ev.length === 1 && ev[0] === e2"));
  EXPECT_EQ(lines(), Lines{});
  struct Case {
    const char* code;
    const char* binding;
  };
  const Case refused[] = {
      {"tl.setFrame(0, e2)", "js_spine_EventTimeline_setFrame"},  // the timeline owns it already
      {"tl.setFrame(2, e1)", "js_spine_EventTimeline_setFrame"},  // past the frame count
      {"tl.setFrame(0, null)", "js_spine_EventTimeline_setFrame"},
      {"tl.setFrame(0, data.findAnimation('walk').timelines.find(t => t instanceof spine.EventTimeline).events[0])",
       "js_spine_EventTimeline_setFrame"},  // another timeline's
      {"new spine.EventTimeline(-1)", "js_new_spine_EventTimeline"},
      {"new spine.Event(1, null)", "js_new_spine_Event"},
  };
  for (const Case& c : refused) {
    run(std::string("(() => { ") + c.code + "; })()");
    EXPECT_EQ(lines(), cat({failure(c.binding), invoke(c.binding)})) << c.code;
  }
  EXPECT_TRUE(check("tl.events[0] === null && tl.events[1] === e2"));
  // Everything goes, each event freed once.
  run("tl = e1 = e2 = ed = null;");
  collectAll();
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, ColoursClampByOperationAndNotByField) {
  run(kReadScript);
  struct Case {
    const char* code;
    const char* want;
  };
  const Case cases[] = {
      {"const c = new spine.Color(); c.r = 2; c.g = -1; [c.r, c.g].join()", "2,-1"},
      {"const c = new spine.Color(); c.set(2, 0.5, -1, 1) === c && [c.r, c.g, c.b, c.a].join()", "1,0.5,0,1"},
      {"const c = new spine.Color(0.5, 0.5, 0.5, 0.5); c.add(0.75, 0.25, -1, 0); [c.r, c.g, c.b, c.a].join()", "1,0.75,0,0.5"},
      {"const c = new spine.Color(); c.r = 3; c.a = -2; c.clamp(); [c.r, c.a].join()", "1,0"},
      {"const c = new spine.Color(); c.setFromColor(new spine.Color(0.25, 0.5, 0.75, 1)); [c.r, c.g, c.b, c.a].join()",
       "0.25,0.5,0.75,1"},
      {"const c = new spine.Color(0.5, 0, 0, 0); c.add(new spine.Color(0.75, 0, 0, 0)); c.r", "1"},
      // Through a slot's live colour: the skeleton's own slot changes.
      {"sk.findSlot('body').color.set(0.25, 0.25, 0.25, 1); sk.findSlot('body').color.g", "0.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(str("String((() => { " + std::string(c.code).substr(0, std::string(c.code).rfind(';') + 1) + " return " +
                                         std::string(c.code).substr(std::string(c.code).rfind(';') + 1) + "; })())"),
                                     c.want)
      << c.code;
  EXPECT_EQ(lines(), Lines{});
  // A colour argument that is no colour is refused; the colour is unchanged.
  EXPECT_TRUE(check("const c = new spine.Color(0.5, 0.5, 0.5, 0.5); c.setFromColor(sk.findBone('hip')); c.setFromColor(null);"
                    "c.r === 0.5"));
  EXPECT_EQ(lines(), cat({failure("js_spine_Color_setFromColor"), invoke("js_spine_Color_setFromColor"),
                          failure("js_spine_Color_setFromColor"), invoke("js_spine_Color_setFromColor")}));
}

TEST_F(SpineModuleTest, VertexEffectsMoveVerticesByTheirRules) {
  run(kReadScript);
  EXPECT_TRUE(check("const j = new spine.JitterEffect(2, 3); j.begin(sk); j.end(); j.jitterX === 2 && j.jitterY === 3 && "
                    "j instanceof spine.VertexEffect"));
  EXPECT_TRUE(check("const s = new spine.SwirlEffect(50, new spine.PowOutInterpolation(2)); s.radius === 50 && s.centerX === 0 && "
                    "s.angle === 0 && s.getWorldX() === 0"));
  EXPECT_TRUE(check("const s = new spine.SwirlEffect(50, new spine.PowInterpolation(2)); s.angle = 180;"
                    "Math.abs(s.angle - Math.PI) < 1e-5"));
  EXPECT_TRUE(check("const s = new spine.SwirlEffect(50, new spine.PowInterpolation(2)); s.centerX = 10; sk.x = 5; s.begin(sk);"
                    "const w = s.getWorldX(); s.setWorldX(7); w === 15 && s.getWorldX() === 7"));
  EXPECT_EQ(lines(), Lines{});
  // The interpolation is required, and the effect keeps it alive.
  run("new spine.SwirlEffect(50, null); new spine.JitterEffect(1, 1).begin(null);");
  EXPECT_EQ(lines(), cat({failure("js_new_spine_SwirlVertexEffect"), invoke("js_new_spine_SwirlVertexEffect"),
                          failure("js_spine_VertexEffect_begin"), invoke("js_spine_VertexEffect_begin")}));
  run("globalThis.swirl = new spine.SwirlEffect(50, new spine.PowOutInterpolation(2));");
  collectAll();
  // Native code runs the effect's transform: its interpolation is still there.
  spine::SwirlVertexEffect* swirl = nullptr;
  {
    se::Object* obj = object("swirl");
    ASSERT_NE(obj, nullptr);
    swirl = static_cast<spine::SwirlVertexEffect*>(obj->getPrivateData());
  }
  ASSERT_NE(swirl, nullptr);
  float x = 10, y = 0, u = 0, v = 0;
  spine::Color light, dark;
  swirl->begin(*rig->skeleton);
  run("swirl.angle = 90;");
  swirl->transform(x, y, u, v, light, dark);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  EXPECT_GT(std::abs(y), 0.F);  // turned about the centre
}

// ---- the engine's skeletal objects: renderer, animation, cached animation and the managers -------------

Lines countLine(const std::string& text) { return {"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): " + text}; }

TEST_F(SpineModuleTest, RendererConstructionFormsAndOwnershipFlags) {
  run("globalThis.mine = function () {"
      "  const atlas = new spine.TextureAtlas(spinetest.atlasFile(), null);"
      "  const data = new spine.SkeletonBinary(atlas).readSkeletonDataFile(spinetest.skelFile());"
      "  return new spine.Skeleton(data); };");
  lines();
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      // Without skeleton: members do nothing, give null, false or an empty box.
      {"(() => { const r = new spine.SkeletonRenderer(); r.update(1); r.render(1); r.setSkin('red');"
       "  r.setToSetupPose(); r.updateWorldTransform(); return [r.getSkeleton(), r.findBone('hip'), r.findSlot('body'),"
       "  r.getAttachment('body', 'body'), r.setAttachment('a', 'b'), r.getBoundingBox(), r.getSharedBufferOffset(),"
       "  r.getDebugData(), r.getTimeScale()]; })()",
       "[null,null,null,null,false,{\"x\":0,\"y\":0,\"width\":0,\"height\":0,\"type\":7},null,null,1]", {}},
      // A texture must be given.
      {"String(new spine.SkeletonRenderer().setSlotTexture('body', null, true))", "\"undefined\"",
       cat({failure("js_spine_SkeletonRenderer_setSlotTexture"), invoke("js_spine_SkeletonRenderer_setSlotTexture")})},
      // A skeleton only: the renderer refers to it, script keeps owning it.
      {"(() => { const sk = mine(); const r = new spine.SkeletonRenderer(sk); return [r.getSkeleton() === sk,"
       "  spinetest.owns(sk), spinetest.owns(sk.data), r.findBone('hip') === sk.findBone('hip')]; })()",
       "[true,true,true,true]", {}},
      // Flags hand what script owns over to the renderer, once.
      {"(() => { const sk = mine(); const r = new spine.SkeletonRenderer(sk, true, true, false);"
       "  const again = new spine.SkeletonRenderer(sk, true);"
       "  return [r.getSkeleton() === sk, spinetest.owns(sk), spinetest.owns(sk.data), again.getTimeScale()]; })()",
       "[true,false,false,null]",
       cat({failure("js_new_spine_SkeletonRenderer"), invoke("js_new_spine_SkeletonRenderer")})},
      // Objects script does not own are refused under a flag (their owner would delete them too).
      {"String(new spine.SkeletonRenderer(spinetest.skeleton(), true).getTimeScale())", "\"undefined\"",
       cat({failure("js_new_spine_SkeletonRenderer"), invoke("js_new_spine_SkeletonRenderer")})},
      {"(() => { const sk = new spine.Skeleton(spinetest.skeleton().data); const r = new spine.SkeletonRenderer();"
       "  r.initWithSkeleton(sk, true, true); return [r.getSkeleton(), spinetest.owns(sk)]; })()",
       "[null,true]",
       cat({failure("js_spine_SkeletonRenderer_initWithSkeleton"), invoke("js_spine_SkeletonRenderer_initWithSkeleton")})},
      // The data without its skeleton: the skeleton script keeps would be left over freed data.
      {"(() => { const sk = mine(); const r = new spine.SkeletonRenderer(); r.initWithSkeleton(sk, false, true);"
       "  return [r.getSkeleton(), spinetest.owns(sk), spinetest.owns(sk.data)]; })()",
       "[null,true,true]",
       cat({failure("js_spine_SkeletonRenderer_initWithSkeleton"), invoke("js_spine_SkeletonRenderer_initWithSkeleton")})},
      {"(() => { const sk = mine(); const r = new spine.SkeletonRenderer(); r.initWithSkeleton(sk, true);"
       "  return [r.getSkeleton() === sk, spinetest.owns(sk), spinetest.owns(sk.data)]; })()",
       "[true,false,true]", {}},
      // Counts and a wrong class.
      {"String(new spine.SkeletonRenderer(null, false, false, false, false).getTimeScale())", "\"undefined\"",
       cat({countLine("Illegal arguments for construction of SkeletonRenderer"), invoke("js_new_spine_SkeletonRenderer")})},
      {"String(new spine.SkeletonRenderer().initWithSkeleton(null, 1, 2, 3, 4))", "\"undefined\"",
       cat({countLine("wrong number of arguments: 5"), invoke("js_spine_SkeletonRenderer_initWithSkeleton")})},
      {"String(new spine.SkeletonRenderer(new spine.Color()).getTimeScale())", "\"undefined\"",
       cat({failure("js_new_spine_SkeletonRenderer"), invoke("js_new_spine_SkeletonRenderer")})},
      {"String(spine.SkeletonRenderer.prototype.getTimeScale.call(new spine.Color()))", "\"undefined\"", {}},
      {"String(spine.SkeletonAnimation.prototype.getState.call(new spine.SkeletonRenderer()))", "\"undefined\"", {}},
      {"String(new spine.SkeletonRenderer().setTimeScale())", "\"undefined\"",
       cat({countLine("wrong number of arguments: 0, was expecting 1"), invoke("js_spine_SkeletonRenderer_setTimeScale")})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // A renderer owning a script-made skeleton deletes it once, when it goes: the skeleton's wrapper detaches.
  run("globalThis.sk = mine(); globalThis.owner = new spine.SkeletonRenderer(sk, true, true);");
  run("owner = null;");
  collectAll();
  EXPECT_TRUE(truth("sk.x === undefined && sk.findBone('hip') === undefined"));
  // A renderer referring to a script-owned skeleton keeps it alive.
  run("globalThis.r2 = new spine.SkeletonRenderer(mine()); ");
  collectAll();
  EXPECT_TRUE(truth("r2.findBone('hip') instanceof spine.Bone && r2.getSkeleton().x === 0"));
  EXPECT_EQ(lines(), Lines{});
  // Given the same skeleton again (a game re-initialising every frame) it keeps one reference to it, not
  // one per call.
  se::Value r2 = run("for (let i = 0; i < 20; ++i) r2.initWithSkeleton(r2.getSkeleton()); r2");
  ASSERT_TRUE(r2.isObject());
  EXPECT_EQ(qn::kit::keptAliveCount(r2.toObject()), 1U);
  EXPECT_TRUE(truth("r2.findBone('hip') instanceof spine.Bone"));
}

TEST_F(SpineModuleTest, RendererMembersReachTheIntegration) {
  spine::SkeletonRenderer* native = nullptr;
  run("globalThis.r = spine.SkeletonRenderer.create(spinetest.jsonFile(), spinetest.atlasFile());");
  se::Object* wrapper = object("r");
  ASSERT_NE(wrapper, nullptr);
  native = static_cast<spine::SkeletonRenderer*>(wrapper->getPrivateData());
  ASSERT_NE(native, nullptr);
  ASSERT_NE(native->getSkeleton(), nullptr);
  lines();
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"[r instanceof spine.SkeletonRenderer, spinetest.refs(r), r.getSkeleton() instanceof spine.Skeleton]",
       "[true,1,true]", {}},
      {"(r.setTimeScale(0.5), r.getTimeScale())", "0.5", {}},
      {"[r.findBone('hip').data.name, r.findBone('none'), r.findSlot('body').data.name]", "[\"hip\",null,\"body\"]", {}},
      {"r.getAttachment('body', 'body') instanceof spine.RegionAttachment", "true", {}},
      // The runtime's answer: whether the slot was found (an empty name clears it).
      {"[r.setAttachment('box', ''), r.setAttachment('nope', 'x'), r.findSlot('box').attachment]", "[true,false,null]", {}},
      {"(r.setSkin('red'), r.getSkeleton().skin.name)", "\"red\"", {}},
      {"String(r.setSkin(true))", "\"undefined\"",
       cat({failure("js_spine_SkeletonRenderer_setSkin__SWIG_0"), failure("js_spine_SkeletonRenderer_setSkin__SWIG_1"), invoke("js_spine_SkeletonRenderer_setSkin")})},
      {"(r.setOpacityModifyRGB(true), r.isOpacityModifyRGB())", "true", {}},
      {"(() => { const b = r.getBoundingBox(); return b.type === 7 && b.width > 0 && b.height > 0; })()", "true", {}},
      {"r.getSharedBufferOffset() instanceof Uint32Array && r.getSharedBufferOffset() === r.getSharedBufferOffset()",
       "true", {}},
      {"(r.setDebugBonesEnabled(true), r.setDebugSlotsEnabled(true), r.setDebugMeshEnabled(false),"
       " r.setUseTint(true), r.setBatchEnabled(true), r.setAttachEnabled(true), r.setSlotsRange(0, 3),"
       " r.setToSetupPose(), r.setBonesToSetupPose(), r.setSlotsToSetupPose(), r.updateWorldTransform(),"
       " r.paused(true), r.update(1), r.setMaterial(null), r.setRenderEntity(null), r.render(0), 'ok')", "\"ok\"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // The values reached the native renderer.
  EXPECT_FLOAT_EQ(native->getTimeScale(), 0.5F);
  EXPECT_TRUE(native->isPaused());
  EXPECT_TRUE(native->isUseTint());
  EXPECT_TRUE(native->isBatchEnabled());
  run("r.setColor(255, 128, 0, 255);");
  struct Peek : spine::SkeletonRenderer {
    static const float* colourOf(spine::SkeletonRenderer* r) { return r->*(&Peek::_nodeColor); }
  };
  const float* colour = Peek::colourOf(native);
  EXPECT_FLOAT_EQ(colour[0], 1.F);
  EXPECT_NEAR(colour[1], 128.F / 255.F, 1e-4);
  EXPECT_FLOAT_EQ(colour[2], 0.F);
  // create's two forms: the scale reaches the reader.
  EXPECT_TRUE(truth("spine.SkeletonRenderer.create(spinetest.jsonFile(), spinetest.atlasFile(), 2).findBone('hip').data.x"
                    " === 2 * r.findBone('hip').data.x && r.findBone('hip').data.x !== 0"));
  // The script object holds the one reference: collecting it destroys the renderer.
  native->addRef();
  run("r = null;");
  collectAll();
  EXPECT_EQ(native->getRefCount(), 1U);
  native->release();
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, VertexEffectsBelongToTheDelegateAndDetachWhenReplaced) {
  run("globalThis.d = new spine.VertexEffectDelegate(1, 2); globalThis.seen = [];"
      "globalThis.note = () => seen.push(d.getEffectType() + ':' + [d.getVertexEffect(), d.getJitterVertexEffect(),"
      "  d.getSwirlVertexEffect()].map(e => e === null ? 'null' : e.constructor.name).join(','));"
      "note();"
      "globalThis.j = d.initJitter(3, 4); note();"
      "seen.push(String(j.jitterX) + ' ' + (d.getVertexEffect() === j));"
      "globalThis.s = d.initSwirlWithPow(5, 2); note();"
      "seen.push(String(j.jitterX) + ' ' + s.radius + ' ' + (d.getSwirlVertexEffect() === s));"
      "globalThis.s2 = d.initSwirlWithPowOut(6, 3); seen.push(String(s.radius) + ' ' + s2.radius);"
      "d.clear(); note(); seen.push(String(s2.radius));");
  EXPECT_EQ(str("seen.join('|')"),
            "none:null,null,null|jitter:JitterEffect,JitterEffect,null|3 true|swirl:SwirlEffect,null,SwirlEffect|"
            "undefined 5 true|undefined 6|none:null,null,null|undefined");
  // The delegate's end takes its effect with it; a renderer holds a reference while it uses the delegate.
  run("globalThis.j = d.initJitter(1, 1); globalThis.r = new spine.SkeletonRenderer(); r.setVertexEffectDelegate(d);");
  EXPECT_EQ(run("spinetest.refs(d)").toInt32(), 2);
  run("r.setVertexEffectDelegate(null);");
  EXPECT_EQ(run("spinetest.refs(d)").toInt32(), 1);
  run("d = null; r = null;");
  collectAll();
  EXPECT_TRUE(truth("j.jitterX === undefined"));
  EXPECT_EQ(lines(), Lines{});
}

// The listener sequence of a native skeleton animation driven the same way as the script below.
std::string nativeListenerSequence(const std::string& json, const std::string& atlas) {
  qn::IntrusivePtr<spine::SkeletonAnimation> a(spine::SkeletonAnimation::createWithJsonFile(json, atlas));
  std::vector<std::string> seen;
  auto name = [](spine::TrackEntry* e) { return std::string(e->getAnimation()->getName().buffer()); };
  a->setStartListener([&](spine::TrackEntry* e) { seen.push_back("start " + name(e)); });
  a->setInterruptListener([&](spine::TrackEntry* e) { seen.push_back("interrupt " + name(e)); });
  a->setEndListener([&](spine::TrackEntry* e) { seen.push_back("end " + name(e)); });
  a->setDisposeListener([&](spine::TrackEntry* e) { seen.push_back("dispose " + name(e)); });
  a->setCompleteListenerNative([&](spine::TrackEntry* e) { seen.push_back("complete " + name(e)); });
  a->setEventListener([&](spine::TrackEntry* e, spine::Event* ev) {
    seen.push_back("event " + name(e) + " " + ev->getData().getName().buffer() + " " + std::to_string(ev->getIntValue()));
  });
  a->setMix("walk", "idle", 0.25F);
  spine::TrackEntry* walk = a->setAnimation(0, "walk", false);
  a->setTrackEndListener(walk, [&](spine::TrackEntry* e) { seen.push_back("track end " + name(e)); });
  a->setTrackEventListener(walk, [&](spine::TrackEntry* e, spine::Event*) { seen.push_back("track event " + name(e)); });
  a->addAnimation(0, "idle", true);
  for (int i = 0; i < 8; ++i) a->update(0.2F);
  a->clearTracks();
  std::string out;
  for (const auto& s : seen) out += (out.empty() ? "" : "|") + s;
  return out;
}

TEST_F(SpineModuleTest, SkeletonAnimationTracksMixesAndListeners) {
  const std::string expected = nativeListenerSequence(files.json, files.atlas);
  ASSERT_NE(expected.find("start walk|event walk step 3"), std::string::npos) << expected;
  ASSERT_NE(expected.find("track end walk"), std::string::npos) << expected;
  run("globalThis.a = spine.SkeletonAnimation.createWithJsonFile(spinetest.jsonFile(), spinetest.atlasFile());"
      "globalThis.seen = [];"
      "const mark = (kind) => function (e) { seen.push(kind + ' ' + e.animation.name + (this === a ? '' : ' (this)')); };"
      "a.setStartListener(mark('start')); a.setInterruptListener(mark('interrupt')); a.setEndListener(mark('end'));"
      "a.setDisposeListener(mark('dispose')); a.setCompleteListenerNative(mark('complete'));"
      "a.setEventListener(function (e, ev) { seen.push('event ' + e.animation.name + ' ' + ev.data.name + ' ' + ev.intValue"
      "  + (ev instanceof spine.Event && this === a ? '' : ' (args)')); });"
      "a.setMix('walk', 'idle', 0.25);"
      "globalThis.walk = a.setAnimation(0, 'walk', false);"
      "a.setTrackEndListener(walk, mark('track end'));"
      "a.setTrackEventListener(walk, function (e, ev) { seen.push('track event ' + e.animation.name); });"
      "globalThis.idle = a.addAnimation(0, 'idle', true);"
      "globalThis.same = [a.getCurrent() === walk, a.getCurrent(0) === walk, walk.trackIndex, idle.animation.name];"
      "for (let i = 0; i < 8; ++i) a.update(0.2);"
      "a.clearTracks();");
  EXPECT_EQ(str("seen.join('|')"), expected);
  EXPECT_EQ(str("JSON.stringify(same)"), "[true,true,0,\"idle\"]");
  EXPECT_TRUE(truth("a instanceof spine.SkeletonAnimation && a instanceof spine.SkeletonRenderer && "
                    "spinetest.refs(a) === 1 && a.getState() instanceof spine.AnimationState"));
  EXPECT_EQ(lines(), Lines{});

  // The binary file gives the same skeleton; a listener set to null is gone, a number is refused and the
  // listener stays.
  run("globalThis.b = spine.SkeletonAnimation.createWithBinaryFile(spinetest.skelFile(), spinetest.atlasFile(), 1);"
      "seen = []; b.setStartListener(mark('start')); b.setStartListener(7); b.setEndListener(mark('end'));"
      "b.setEndListener(null); b.setAnimation(0, 'idle', false); b.update(0); b.setAnimation(0, 'walk', false); b.update(0);");
  EXPECT_EQ(str("seen.join('|').replace(/ \\(this\\)/g, '')"), "start idle|start walk");
  EXPECT_EQ(lines(), cat({failure("js_spine_SkeletonAnimation_setStartListener"),
                          invoke("js_spine_SkeletonAnimation_setStartListener")}));

  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      // Track indexes the runtime would grow its track list to are refused; nothing is created.
      {"String(a.setAnimation(-1, 'walk', true))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_setAnimation"), invoke("js_spine_SkeletonAnimation_setAnimation")})},
      {"String(a.setAnimation(1000, 'walk', true))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_setAnimation"), invoke("js_spine_SkeletonAnimation_setAnimation")})},
      {"String(a.addAnimation(5000, 'walk', true, 1))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_addAnimation__SWIG_0"),
            invoke("js_spine_SkeletonAnimation_addAnimation")})},
      {"String(a.setEmptyAnimation(1e6, 0))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_setEmptyAnimation"), invoke("js_spine_SkeletonAnimation_setEmptyAnimation")})},
      {"String(a.addEmptyAnimation(-3, 0))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_addEmptyAnimation__SWIG_1"),
            invoke("js_spine_SkeletonAnimation_addEmptyAnimation")})},
      {"a.getState().tracks.length < 2", "true", {}},
      // Index as text, name as a number, loop as a number.
      {"[a.setAnimation('1', 'walk', 1).trackIndex, a.getCurrent(1).loop, a.setAnimation(2, 5, 0)]", "[1,true,null]",
       {"Spine: Animation not found: 5"}},
      {"String(a.setAnimation(0, true, false))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_setAnimation"), invoke("js_spine_SkeletonAnimation_setAnimation")})},
      {"[a.addAnimation(1, 'idle', false).animation.name, a.addAnimation(1, 'walk', false, 3).animation.name]",
       "[\"idle\",\"walk\"]", {}},
      {"[a.addEmptyAnimation(1, 0.5).animation.name, a.setEmptyAnimation(1, 0.5).animation.name,"
       " a.addEmptyAnimation(1, 0.5, 2).trackIndex]", "[\"<empty>\",\"<empty>\",1]", {}},
      {"String(a.addAnimation(0, 'walk'))", "\"undefined\"",
       cat({countLine("wrong number of arguments: 2"), invoke("js_spine_SkeletonAnimation_addAnimation")})},
      {"String(a.getCurrent(1, 2))", "\"undefined\"",
       cat({countLine("wrong number of arguments: 2"), invoke("js_spine_SkeletonAnimation_getCurrent")})},
      {"(a.clearTrack(1), a.clearTrack(), [a.getCurrent(0), a.getCurrent(1), a.findAnimation('idle').name])",
       "[null,null,\"idle\"]", {}},
      {"String(a.clearTrack(1, 2))", "\"undefined\"",
       cat({countLine("wrong number of arguments: 2"), invoke("js_spine_SkeletonAnimation_clearTrack")})},
      // A track listener needs its entry.
      {"String(a.setTrackStartListener(null, function () {}))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_setTrackStartListener"),
            invoke("js_spine_SkeletonAnimation_setTrackStartListener")})},
      {"String(a.setTrackStartListener(a.setAnimation(0, 'idle', true), 3))", "\"undefined\"",
       cat({failure("js_spine_SkeletonAnimation_setTrackStartListener"),
            invoke("js_spine_SkeletonAnimation_setTrackStartListener")})},
      // Without skeleton or state everything is null or nothing.
      {"(() => { const e = new spine.SkeletonAnimation(1, 'x'); e.setMix('a', 'b', 1); e.setEmptyAnimations(0);"
       "  e.clearTracks(); e.update(1); return [e.setAnimation(0, 'walk', true), e.addAnimation(0, 'walk', true),"
       "  e.setEmptyAnimation(0, 0), e.addEmptyAnimation(0, 0, 0), e.findAnimation('walk'), e.getCurrent(), e.getState()];"
       "})()", "[null,null,null,null,null,null,null]", {}},
      {"String(spine.SkeletonAnimation.prototype.setAnimation.call(new spine.SkeletonRenderer(), 0, 'walk', true))",
       "\"undefined\"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // The global time scale holds every animation still until it is set back.
  run("a.setAnimation(0, 'walk', true); globalThis.start = a.findBone('hip').rotation;"
      "spine.SkeletonAnimation.setGlobalTimeScale(0); a.update(0.3); globalThis.still = a.findBone('hip').rotation;"
      "spine.SkeletonAnimation.setGlobalTimeScale(1); a.update(0.3);");
  EXPECT_TRUE(truth("still === start && a.findBone('hip').rotation !== start"));
  EXPECT_EQ(lines(), Lines{});
  // Listeners count the animation's script object; still, dropping it frees the animation with them.
  auto* native = static_cast<spine::SkeletonAnimation*>(object("a")->getPrivateData());
  ASSERT_NE(native, nullptr);
  native->addRef();
  run("a = null;");
  collectAll();
  EXPECT_EQ(native->getRefCount(), 1U);
  native->release();
}

// A listener's entry argument is the entry's one wrapper: made for the listener when the track has none yet,
// kept by script past a collection, found again by the track's own members and by later events of the entry.
TEST_F(SpineModuleTest, ListenersAreHandedTheEntryWrapperTheTrackGives) {
  run("globalThis.a = spine.SkeletonAnimation.createWithJsonFile(spinetest.jsonFile(), spinetest.atlasFile());"
      "globalThis.got = [];"
      "a.setStartListener(function (e) { got.push(['start ' + e.animation.name, e]); });"
      "a.setInterruptListener(function (e) { got.push(['interrupt ' + e.animation.name, e]); });"
      "globalThis.returned = a.setAnimation(0, 'walk', false);");
  collectAll();
  run("a.update(0.1); a.setAnimation(0, 'idle', false); a.update(0.1);");
  EXPECT_EQ(str("got.map(g => g[0]).join('|')"), "start walk|interrupt walk|start idle");
  EXPECT_TRUE(truth("got[0][1] === returned && got[1][1] === returned && got[2][1] === a.getCurrent(0) &&"
                    " got[2][1] !== returned && got[2][1] instanceof spine.TrackEntry"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(SpineModuleTest, CachedAnimationsAndTheManagers) {
  run("spinetest.registerData('hero'); globalThis.c = new spine.SkeletonCacheAnimation('hero', undefined);"
      "globalThis.heard = [];"
      "const mark = (kind) => function (name) { heard.push(kind + ' ' + name + (this === c ? '' : ' (this)')); };"
      "c.setStartListener(mark('start')); c.setEndListener(mark('end')); c.setCompleteListener(mark('complete'));"
      "c.setAnimation('walk', false); for (let i = 0; i < 90; ++i) c.update(1 / 60);");
  EXPECT_EQ(str("heard.join('|')"), "start walk|end walk|complete walk");
  EXPECT_EQ(run("spinetest.sharedCaches()").toInt32() <= 0, true);
  lines();
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"[c.getSkeleton() instanceof spine.Skeleton, c.findBone('hip').data.name, c.findBone(7), c.findSlot('none'),"
       " c.getAttachment('body', 'none'), c.findAnimation('idle').name, spinetest.refs(c)]",
       "[true,\"hip\",null,null,null,\"idle\",1]", {}},
      {"(c.setTimeScale(0.5), c.getTimeScale())", "0.5", {}},
      {"[c.setAttachment('box', ''), c.findSlot('box').attachment, (c.setSkin('red'), c.getSkeleton().skin.name)]",
       "[true,null,\"red\"]", {}},
      {"String(c.setSkin({}))", "\"undefined\"",
       cat({failure("js_spine_SkeletonCacheAnimation_setSkin__SWIG_0"),
            failure("js_spine_SkeletonCacheAnimation_setSkin__SWIG_1"),
            invoke("js_spine_SkeletonCacheAnimation_setSkin")})},
      {"String(c.addAnimation('walk'))", "\"undefined\"",
       cat({countLine("wrong number of arguments: 1"), invoke("js_spine_SkeletonCacheAnimation_addAnimation")})},
      {"(c.addAnimation('idle', true), c.addAnimation('walk', false, 0.5), c.setUseTint(true), c.paused(false),"
       " c.setColor(255, 0, 0, 255), c.setOpacityModifyRGB(true), c.updateAnimationCache('walk'),"
       " c.updateAllAnimationCache(), c.setToSetupPose(), c.setMaterial(null), c.setRenderEntity(null),"
       " [c.isOpacityModifyRGB(), c.getSharedBufferOffset() instanceof Uint32Array])", "[true,true]", {}},
      {"String(new spine.SkeletonCacheAnimation('hero').getTimeScale())", "\"undefined\"",
       cat({countLine("wrong number of arguments: 1, was expecting 2"), invoke("js_new_spine_SkeletonCacheAnimation")})},
      {"String(c.setEndListener('x'))", "\"undefined\"",
       cat({failure("js_spine_SkeletonCacheAnimation_setEndListener"), invoke("js_spine_SkeletonCacheAnimation_setEndListener")})},
      // The managers: the process-wide ones wrapped without owning, constructed ones separate.
      {"[spine.SkeletonDataMgr.getInstance() === spine.SkeletonDataMgr.getInstance(),"
       " new spine.SkeletonDataMgr() !== spine.SkeletonDataMgr.getInstance(),"
       " spine.SkeletonCacheMgr.getInstance() === spine.SkeletonCacheMgr.getInstance(),"
       " spinetest.owns(spine.SkeletonCacheMgr.getInstance())]", "[true,true,true,false]", {}},
      {"(spine.SkeletonCacheMgr.getInstance().removeSkeletonCache('none'), spinetest.sharedCaches())", "0", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // A shared cache is built by the process-wide manager; buildSkeletonCache gives null (no class for it).
  EXPECT_TRUE(truth("globalThis.shared = new spine.SkeletonCacheAnimation('hero', true); spinetest.sharedCaches() === 1"));
  EXPECT_TRUE(truth("spine.SkeletonCacheMgr.getInstance().buildSkeletonCache('hero') === null"));
  EXPECT_TRUE(contains(lines(), "no script class"));
  // destroyInstance detaches earlier wrappers: they no longer reach a manager, old or new.
  run("globalThis.cm = spine.SkeletonCacheMgr.getInstance(); spine.SkeletonCacheMgr.destroyInstance();"
      "spine.SkeletonCacheMgr.destroyInstance(); cm.buildSkeletonCache('hero');");
  EXPECT_FALSE(spine::SkeletonCacheMgr::hasInstance());
  EXPECT_TRUE(truth("shared.findBone('hip') instanceof spine.Bone && spine.SkeletonCacheMgr.getInstance() !== cm"));

  // The destroy callback: each texture index of released data, once its last user is gone; set through the
  // process-wide wrapper, which need not outlive it.
  run("globalThis.indexes = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(function (i) {"
      "  indexes.push(i + (this === globalThis ? ' global' : ' wrapper')); });"
      "new spine.SkeletonDataMgr().setDestroyCallback(function (i) { indexes.push('separate ' + i); });"
      "spinetest.releaseData('hero'); globalThis.before = indexes.length; c = null; shared = null;");
  collectAll();
  qn::AutoreleasePool::clear();  // the frame's end: the shared cache's creation reference goes
  EXPECT_TRUE(truth("before === 0"));
  EXPECT_EQ(str("indexes.join('|')"), "3 global|4 global");
  // The engine destroying the process-wide data manager detaches its wrapper too.
  run("globalThis.dm = spine.SkeletonDataMgr.getInstance(); spinetest.destroyManagers(); dm.setDestroyCallback(null);");
  EXPECT_FALSE(spine::SkeletonDataMgr::hasInstance());
  EXPECT_TRUE(truth("spine.SkeletonDataMgr.getInstance() !== dm"));
  lines();
  // Constructed managers are freed with their script objects, also one whose callback counts its wrapper.
  std::weak_ptr<void> separate = object("new spine.SkeletonCacheMgr()")->getPrivateObject()->sharedOwner();
  std::weak_ptr<void> withCallback =
      object("(() => { const m = new spine.SkeletonDataMgr(); m.setDestroyCallback(function () { return this; });"
             " return m; })()")->getPrivateObject()->sharedOwner();
  EXPECT_FALSE(separate.expired());
  EXPECT_FALSE(withCallback.expired());
  collectAll();
  EXPECT_TRUE(separate.expired());
  EXPECT_TRUE(withCallback.expired());
}

// ---- initialisers, unreadable files, receivers, entries' listeners, debug records, entity and material ----

struct Row {
  const char* expr;
  const char* want;
  Lines log;
};

TEST_F(SpineModuleTest, InitWithUUIDBuildsOverRegisteredDataAndHoldsIt) {
  run("spinetest.registerData('hero'); spinetest.registerData('7');"
      "globalThis.mine = function () {"
      "  const atlas = new spine.TextureAtlas(spinetest.atlasFile(), null);"
      "  return new spine.Skeleton(new spine.SkeletonBinary(atlas).readSkeletonDataFile(spinetest.skelFile())); };");
  lines();
  const Row rows[] = {
      // Each renderer gets a skeleton of its own over the one registered data.
      {"(() => { const r = new spine.SkeletonRenderer(); r.initWithUUID('hero'); const o = new spine.SkeletonRenderer();"
       "  o.initWithUUID('hero'); const b = r.getBoundingBox(); return [r.getSkeleton() instanceof spine.Skeleton,"
       "  r.getSkeleton() !== o.getSkeleton(), r.getSkeleton().data === o.getSkeleton().data, r.findBone('hip').data.name,"
       "  r.findSlot('body').data.name, b.width > 0 && b.height > 0]; })()",
       "[true,true,true,\"hip\",\"body\",true]", {}},
      // The animation's state comes from the virtual initialize: tracks play over the registered data.
      {"(() => { const a = new spine.SkeletonAnimation(); a.initWithUUID('hero'); const e = a.setAnimation(0, 'walk', true);"
       "  a.update(0.2); return [a.getState() instanceof spine.AnimationState, e.animation.name, a.getCurrent() === e,"
       "  e.trackTime > 0.19]; })()",
       "[true,\"walk\",true,true]", {}},
      // A uuid without data: one engine error, no skeleton, no state, the members neutral.
      {"(() => { const a = new spine.SkeletonAnimation(); a.initWithUUID('nobody'); a.update(1); a.setToSetupPose();"
       "  return [a.getSkeleton(), a.getState(), a.setAnimation(0, 'walk', true), a.findBone('hip'), a.getCurrent()]; })()",
       "[null,null,null,null,null]", {"Spine: no skeleton data is registered under uuid \"nobody\"; nothing will be drawn"}},
      // An initialised renderer given an unknown uuid lets its old skeleton go.
      {"(() => { const r = new spine.SkeletonRenderer(); r.initWithUUID('hero'); r.initWithUUID('');"
       "  return [r.getSkeleton(), r.findBone('hip')]; })()",
       "[null,null]", {"Spine: no skeleton data is registered under uuid \"\"; nothing will be drawn"}},
      // A number is the uuid's text; a boolean is refused and the renderer keeps what it had.
      {"(() => { const r = new spine.SkeletonRenderer(); r.initWithUUID(7); return r.findBone('hip') instanceof spine.Bone; })()",
       "true", {}},
      {"(() => { const r = new spine.SkeletonRenderer(); r.initWithUUID('hero'); const sk = r.getSkeleton();"
       "  r.initWithUUID(true); return r.getSkeleton() === sk && sk.findBone('hip') instanceof spine.Bone; })()",
       "true", cat({failure("js_spine_SkeletonRenderer_initWithUUID"), invoke("js_spine_SkeletonRenderer_initWithUUID")})},
      {"String(new spine.SkeletonRenderer().initWithUUID())", "\"undefined\"",
       cat({countLine("wrong number of arguments: 0, was expecting 1"), invoke("js_spine_SkeletonRenderer_initWithUUID")})},
      {"String(new spine.SkeletonRenderer().initWithUUID('hero', 1))", "\"undefined\"",
       cat({countLine("wrong number of arguments: 2, was expecting 1"), invoke("js_spine_SkeletonRenderer_initWithUUID")})},
      // A skeleton script still owns stays whole when the renderer moves to registered data...
      {"(() => { const sk = mine(); const r = new spine.SkeletonRenderer(sk); r.initWithUUID('hero');"
       "  return [r.getSkeleton() !== sk, sk.findBone('hip') instanceof spine.Bone, spinetest.owns(sk)]; })()",
       "[true,true,true]", {}},
      // ...one handed over goes with it, and its wrappers detach.
      {"(() => { const sk = mine(); const data = sk.data; const r = new spine.SkeletonAnimation();"
       "  r.initWithSkeleton(sk, true, true); r.initWithUUID('hero');"
       "  return [String(sk.findBone('hip')), String(data.findBone('hip')), r.findBone('hip') instanceof spine.Bone]; })()",
       "[\"undefined\",\"undefined\",true]", {}},
  };
  for (const Row& c : rows) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // The registered data stays while an initialised renderer uses it: released by the manager, its
  // textures are reported only once the last user has gone.
  run("globalThis.released = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(i => released.push(i));"
      "globalThis.user = new spine.SkeletonAnimation(); user.initWithUUID('hero'); spinetest.releaseData('hero');");
  collectAll();
  EXPECT_EQ(str("released.join(',')"), "");
  EXPECT_TRUE(truth("user.setAnimation(0, 'walk', true) instanceof spine.TrackEntry &&"
                    " (user.update(0.5), user.findBone('hip').rotation !== user.findBone('hip').data.rotation)"));
  run("user = null;");
  collectAll();
  EXPECT_EQ(str("released.join(',')"), "3,4");
  EXPECT_EQ(lines(), Lines{});
}

// The state data script gives an animation stays the caller's object, and stays alive with the animation
// (its script object collected, the animation's state would be left over freed data).
TEST_F(SpineModuleTest, StateDataGivenByScriptLivesWithTheAnimation) {
  run("globalThis.a = spine.SkeletonAnimation.createWithJsonFile(spinetest.jsonFile(), spinetest.atlasFile());");
  // The animation's own state data given back to it: already in use, so nothing changes (replacing the
  // state would delete the data it is handed).
  EXPECT_TRUE(truth("(() => { const d = a.getState().data; const s = a.getState(); a.setAnimationStateData(d);"
                    " return a.getState() === s && a.getState().data === d && !spinetest.owns(d) &&"
                    " a.setAnimation(0, 'walk', true).animation.name === 'walk'; })()"));
  run("(() => { const sd = new spine.AnimationStateData(a.getSkeleton().data); sd.defaultMix = 0.25;"
      "  sd.setMixWith('walk', 'idle', 0.5); a.setAnimationStateData(sd); })();");
  collectAll();
  EXPECT_TRUE(truth("spinetest.owns(a.getState().data) && a.getState().data.defaultMix === 0.25"));
  run("a.setAnimation(0, 'walk', false); a.update(0.1); globalThis.idle = a.setAnimation(0, 'idle', false);"
      "globalThis.back = a.setAnimation(0, 'walk', false); a.update(0.1);");
  EXPECT_TRUE(truth("idle.mixDuration === 0.5 && back.mixDuration === 0.25"));
  lines();
  const Row rows[] = {
      // Null leaves the state as it is; a number or another class is refused before the state is touched.
      {"(() => { const d = a.getState().data; a.setAnimationStateData(null); return a.getState().data === d; })()",
       "true", {}},
      {"(() => { const d = a.getState().data; return [String(a.setAnimationStateData(3)),"
       "  String(a.setAnimationStateData(new spine.Color())), a.getState().data === d]; })()",
       "[\"undefined\",\"undefined\",true]",
       cat({failure("js_spine_SkeletonAnimation_setAnimationStateData"),
            invoke("js_spine_SkeletonAnimation_setAnimationStateData"),
            failure("js_spine_SkeletonAnimation_setAnimationStateData"),
            invoke("js_spine_SkeletonAnimation_setAnimationStateData")})},
      {"String(a.setAnimationStateData())", "\"undefined\"",
       cat({countLine("wrong number of arguments: 0, was expecting 1"),
            invoke("js_spine_SkeletonAnimation_setAnimationStateData")})},
      // Another animation's own data dies with that animation's state (destroyed, re-initialised): refused.
      {"(() => { const other = spine.SkeletonAnimation.createWithJsonFile(spinetest.jsonFile(), spinetest.atlasFile());"
       "  const d = a.getState().data; return [String(a.setAnimationStateData(other.getState().data)),"
       "  a.getState().data === d]; })()",
       "[\"undefined\",true]",
       cat({failure("js_spine_SkeletonAnimation_setAnimationStateData"),
            invoke("js_spine_SkeletonAnimation_setAnimationStateData")})},
      // Without native object (another class as this): nothing, and nothing kept.
      {"String(spine.SkeletonAnimation.prototype.setAnimationStateData.call(new spine.SkeletonRenderer(),"
       "  new spine.AnimationStateData(a.getSkeleton().data)))", "\"undefined\"", {}},
  };
  for (const Row& c : rows) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // Each animation given the same data keeps it; the data goes with the last of them.
  run("globalThis.b = spine.SkeletonAnimation.createWithJsonFile(spinetest.jsonFile(), spinetest.atlasFile());"
      "b.setAnimationStateData(a.getState().data); a = null; idle = null; back = null;");
  collectAll();
  EXPECT_TRUE(truth("b.getState().data.defaultMix === 0.25 && (b.setAnimation(0, 'walk', true), b.update(0.2),"
                    " b.getCurrent().trackTime > 0.19)"));
  EXPECT_EQ(lines(), Lines{});
}

// A fixture with the modules whose objects the renderer takes (render entities of "n2d", materials of "jsb"),
// the hand-written skeletal additions, the recording device and a texture for each atlas page, handed out
// through the texture-load callback the way the engine's loader asks for them.
qn::IntrusivePtr<qn::middleware::Texture2D> gPages[2];
qn::middleware::Texture2D* pageOf(const char* path) {
  const std::string name(path);
  if (name.size() >= 9 && name.compare(name.size() - 9, 9, "/hero.png") == 0) return gPages[0].get();
  if (name.size() >= 10 && name.compare(name.size() - 10, 10, "/extra.png") == 0) return gPages[1].get();
  return nullptr;
}

class SpineModuleWithOthersTest : public SpineModuleTest {
 protected:
  void SetUp() override {
    withOtherModules = true;
    device = new qn::test::RecordingDevice();
    device->initialize(qn::gfx::DeviceInfo());
    for (int i = 0; i < 2; ++i) {
      pixels[i] = new qn::Texture2D();
      pixels[i]->create(64, 64);
      gPages[i] = new qn::middleware::Texture2D();
      gPages[i]->setRealTexture(pixels[i]);
      gPages[i]->setPixelsWide(64);
      gPages[i]->setPixelsHigh(64);
      gPages[i]->setRealTextureIndex(i);
    }
    spine::setTextureLoadCallback(&pageOf);
    SpineModuleTest::SetUp();
  }
  void TearDown() override {
    SpineModuleTest::TearDown();
    spine::setTextureLoadCallback(nullptr);
    for (int i = 0; i < 2; ++i) {
      gPages[i] = nullptr;
      pixels[i] = nullptr;
    }
    qn::QNObject::deferredDestroy();
    device->destroy();
    device->release();
    device = nullptr;
  }
  qn::test::RecordingDevice* device{nullptr};
  qn::IntrusivePtr<qn::Texture2D> pixels[2];
};

// What the members of an animation give and do when a factory could not read its files; the same list run
// against a readable animation shows the members reach it.
const char* const kMemberTable =
    "globalThis.memberTable = (a) => { const en = new n2d.RenderEntity(1); const d = new spine.VertexEffectDelegate();"
    "  d.initJitter(1, 1); globalThis.heard = []; const note = (e) => heard.push('heard');"
    "  const calls = [['update', 0.5], ['render', 0.5], ['getBoundingBox'], ['getSkeleton'], ['setTimeScale', 2],"
    "    ['getTimeScale'], ['updateWorldTransform'], ['setToSetupPose'], ['setBonesToSetupPose'], ['setSlotsToSetupPose'],"
    "    ['paused', false], ['findBone', 'hip'], ['findSlot', 'body'], ['setSkin', 'red'], ['getAttachment', 'body', 'body'],"
    "    ['setAttachment', 'box', ''], ['setUseTint', true], ['setVertexEffectDelegate', d], ['setSlotsRange', 0, 3],"
    "    ['setColor', 255, 0, 0, 255], ['setBatchEnabled', true], ['setDebugBonesEnabled', true],"
    "    ['setDebugSlotsEnabled', true], ['setDebugMeshEnabled', true], ['setAttachEnabled', true],"
    "    ['setOpacityModifyRGB', true], ['isOpacityModifyRGB'], ['setRenderEntity', en], ['setMaterial', null],"
    "    ['initialize'], ['setMix', 'walk', 'idle', 0.2], ['setStartListener', note], ['setInterruptListener', note],"
    "    ['setEndListener', note], ['setDisposeListener', note], ['setCompleteListenerNative', note],"
    "    ['setEventListener', note], ['setAnimation', 0, 'walk', true], ['addAnimation', 0, 'idle', true],"
    "    ['addAnimation', 0, 'walk', true, 1], ['setEmptyAnimation', 1, 0], ['addEmptyAnimation', 1, 0],"
    "    ['addEmptyAnimation', 1, 0, 1], ['setEmptyAnimations', 0], ['findAnimation', 'walk'], ['getCurrent'],"
    "    ['getCurrent', 1], ['onEnable'], ['beginSchedule'], ['frame'], ['getDebugData'], ['getSharedBufferOffset'],"
    "    ['clearTrack'], ['clearTrack', 1], ['clearTracks'], ['getState'], ['onDisable'], ['stopSchedule']];"
    "  const out = calls.map(([m, ...args]) => {"
    "    const r = m === 'frame' ? spinetest.frame(0.1) : a[m](...args);"
    "    if (r === undefined) return m;"
    "    if (r === null || typeof r !== 'object') return m + '=' + JSON.stringify(r);"
    "    return m + '=' + (r.constructor === Object ? JSON.stringify(r) : r.constructor.name); });"
    "  return out.join(' ') + ' | ' + heard.length; };";

TEST_F(SpineModuleWithOthersTest, FactoriesOverUnreadableFilesGiveAnAnimationWithoutSkeleton) {
  run(kMemberTable);
  run("globalThis.badJson = spinetest.write('bad.json', '{\"skeleton\": {\"spine\": \"3.8\"}, \"bones\": [');"
      "globalThis.badSkel = spinetest.write('bad.skel', 'this is not a skeleton, only text in a file');"
      "globalThis.missing = spinetest.atlasFile().replace('hero.atlas', 'nowhere');");
  struct Source {
    const char* factory;
    const char* data;
    const char* atlas;
  };
  const Source sources[] = {
      {"createWithJsonFile", "missing + '.json'", "spinetest.atlasFile()"},
      {"createWithJsonFile", "badJson", "spinetest.atlasFile()"},
      {"createWithJsonFile", "spinetest.jsonFile()", "missing + '.atlas'"},
      {"createWithBinaryFile", "missing + '.skel'", "spinetest.atlasFile()"},
      {"createWithBinaryFile", "badSkel", "spinetest.atlasFile()"},
      {"createWithBinaryFile", "spinetest.jsonFile()", "spinetest.atlasFile()"},
      {"createWithBinaryFile", "spinetest.skelFile()", "missing + '.atlas'"},
  };
  // Every member of a skeleton-less animation: settings are kept, everything that needs the skeleton or the
  // state gives null, false, an empty box or nothing; no listener is called, nothing is logged.
  const std::string neutral =
      "update render getBoundingBox={\"x\":0,\"y\":0,\"width\":0,\"height\":0,\"type\":7} getSkeleton=null "
      "setTimeScale getTimeScale=2 updateWorldTransform setToSetupPose setBonesToSetupPose setSlotsToSetupPose "
      "paused findBone=null findSlot=null setSkin getAttachment=null setAttachment=false setUseTint "
      "setVertexEffectDelegate setSlotsRange setColor setBatchEnabled setDebugBonesEnabled setDebugSlotsEnabled "
      "setDebugMeshEnabled setAttachEnabled setOpacityModifyRGB isOpacityModifyRGB=true setRenderEntity setMaterial "
      "initialize setMix setStartListener setInterruptListener setEndListener setDisposeListener "
      "setCompleteListenerNative setEventListener setAnimation=null addAnimation=null addAnimation=null "
      "setEmptyAnimation=null addEmptyAnimation=null addEmptyAnimation=null setEmptyAnimations findAnimation=null "
      "getCurrent=null getCurrent=null onEnable beginSchedule frame getDebugData=null "
      "getSharedBufferOffset=Uint32Array clearTrack clearTrack clearTracks getState=null onDisable stopSchedule | 0";
  for (const Source& src : sources) {
    const std::string call = std::string("spine.SkeletonAnimation.") + src.factory + "(" + src.data + ", " + src.atlas + ")";
    const std::string where = src.factory + std::string(" ") + src.data + " " + src.atlas;
    run("globalThis.failed = " + call + ";");
    const Lines logged = lines();
    // The integration's one line, naming both files.
    ASSERT_EQ(logged.size(), 1U) << where;
    const std::string prefix = "Spine: cannot read skeleton data \"" + str(src.data) + "\" with atlas \"" +
                               str(src.atlas) + "\": ";
    EXPECT_EQ(logged[0].substr(0, prefix.size()), prefix) << where;
    EXPECT_TRUE(truth("failed instanceof spine.SkeletonAnimation && spinetest.refs(failed) === 1 &&"
                      " failed.getSkeleton() === null && failed.getState() === null"))
        << where;
    EXPECT_EQ(str("memberTable(failed)"), neutral) << where;
    EXPECT_EQ(lines(), Lines{}) << where;
  }
  // The same list over readable files reaches the animation (the list is no list of no-ops).
  run("globalThis.good = spine.SkeletonAnimation.createWithBinaryFile(spinetest.skelFile(), spinetest.atlasFile());");
  const std::string reached = str("memberTable(good)");
  EXPECT_NE(reached, neutral);
  EXPECT_NE(reached.find("getSkeleton=Skeleton"), std::string::npos) << reached;
  EXPECT_NE(reached.find("setAnimation=TrackEntry"), std::string::npos) << reached;
  EXPECT_NE(reached.find("getState=AnimationState"), std::string::npos) << reached;
  EXPECT_TRUE(truth("heard.length > 0")) << "the good animation's listeners were not heard: " << reached;
  // Collecting the failed ones leaves nothing behind (asan sees the frees).
  run("failed = null;");
  collectAll();
  lines();
}

// A member called with `this` of another class finds no native object: undefined, nothing logged, and the
// object given as `this` is untouched.
TEST_F(SpineModuleTest, EngineClassesRefuseAReceiverOfAnotherClass) {
  run("spinetest.registerData('hero');"
      "globalThis.ren = new spine.SkeletonRenderer(); globalThis.anim = spine.SkeletonAnimation.createWithJsonFile("
      "  spinetest.jsonFile(), spinetest.atlasFile()); globalThis.cache = new spine.SkeletonCacheAnimation('hero', false);"
      "globalThis.del = new spine.VertexEffectDelegate(); globalThis.jit = del.initJitter(2, 3);"
      "globalThis.dataMgr = spine.SkeletonDataMgr.getInstance(); globalThis.ownDataMgr = new spine.SkeletonDataMgr();"
      "globalThis.cacheMgr = spine.SkeletonCacheMgr.getInstance(); globalThis.ownCacheMgr = new spine.SkeletonCacheMgr();"
      "globalThis.heard = []; globalThis.fn = function () { heard.push('called'); };"
      "globalThis.CA = spine.SkeletonCacheAnimation.prototype; globalThis.VD = spine.VertexEffectDelegate.prototype;"
      "globalThis.DM = spine.SkeletonDataMgr.prototype; globalThis.CM = spine.SkeletonCacheMgr.prototype;");
  lines();
  const Row rows[] = {
      // The cached animation's members on a renderer, an animation, a skeleton, its prototype, a plain object.
      {"[String(CA.setTimeScale.call(ren, 3)), ren.getTimeScale(), String(CA.setTimeScale.call(anim, 3)), anim.getTimeScale()]",
       "[\"undefined\",1,\"undefined\",1]", {}},
      {"[CA.getTimeScale.call(anim), CA.findBone.call(anim, 'hip'), CA.getSkeleton.call(spinetest.skeleton()),"
       " CA.findAnimation.call(CA, 'walk'), CA.isOpacityModifyRGB.call({})].map(String)",
       "[\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"undefined\"]", {}},
      {"(CA.setAnimation.call(anim, 'idle', true), CA.setStartListener.call(anim, fn), CA.setEndListener.call(ren, fn),"
       " anim.setAnimation(0, 'walk', false), anim.update(0.1), [anim.getCurrent().animation.name, heard.length])",
       "[\"walk\",0]", {}},
      {"(CA.setRenderEntity.call(anim, null), CA.setMaterial.call(ren, null), CA.update.call(del, 1),"
       " CA.setColor.call(jit, 1, 2, 3, 4), [jit.jitterX, jit.jitterY])", "[2,3]", {}},
      // The renderer's members on the cached animation (their receiver check, seen from the other side).
      {"[spine.SkeletonRenderer.prototype.initWithUUID.call(cache, 'nobody'), spine.SkeletonRenderer.prototype"
       ".findBone.call(cache, 'hip'), spine.SkeletonAnimation.prototype.setAnimation.call(cache, 0, 'walk', true)].map(String)",
       "[\"undefined\",\"undefined\",\"undefined\"]", {}},
      // The delegate's members on its own effect, a renderer, a skeleton animation.
      {"[VD.initJitter.call(ren, 1, 2), VD.initSwirlWithPow.call(jit, 1, 2), VD.initSwirlWithPowOut.call(anim, 1, 2),"
       " VD.getEffectType.call(jit), VD.getVertexEffect.call(cache), VD.getJitterVertexEffect.call({}),"
       " VD.getSwirlVertexEffect.call(VD), VD.clear.call(ren)].map(String)",
       "[\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"undefined\"]", {}},
      {"[del.getEffectType(), del.getVertexEffect() === jit, jit.jitterX]", "[\"jitter\",true,2]", {}},
      // The managers' members on each other (neither has a virtual table to tell them apart by).
      {"[DM.setDestroyCallback.call(cacheMgr, fn), DM.setDestroyCallback.call(ownCacheMgr, fn),"
       " DM.setDestroyCallback.call(cache, fn), DM.setDestroyCallback.call(DM, fn)].map(String)",
       "[\"undefined\",\"undefined\",\"undefined\",\"undefined\"]", {}},
      {"[CM.buildSkeletonCache.call(dataMgr, 'hero'), CM.buildSkeletonCache.call(ownDataMgr, 'hero'),"
       " CM.removeSkeletonCache.call(dataMgr, 'hero'), CM.buildSkeletonCache.call(anim, 'hero'),"
       " CM.removeSkeletonCache.call(CM, 'hero'), spinetest.sharedCaches()].map(String)",
       "[\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"undefined\",\"0\"]", {}},
      // Statics need no receiver: another class as `this` changes nothing.
      {"[spine.SkeletonDataMgr.getInstance.call(cacheMgr) === dataMgr, spine.SkeletonCacheMgr.getInstance.call(del) === cacheMgr]",
       "[true,true]", {}},
  };
  for (const Row& c : rows) {
    EXPECT_EQ(str(std::string("JSON.stringify(") + c.expr + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
  // No destroy callback was installed anywhere: releasing the data calls nothing.
  run("spinetest.releaseData('hero'); cache = null;");
  collectAll();
  qn::AutoreleasePool::clear();
  EXPECT_EQ(str("heard.join(',')"), "");
  EXPECT_EQ(lines(), Lines{});
}

// A track entry's listeners live in a record of the entry: once the entry is disposed the record is gone
// (what its functions held is freed), and the entry's wrapper no longer takes listeners, so none set
// through it is called for the entries that come after it.
TEST_F(SpineModuleTest, TrackListenersGoAwayWithTheirEntry) {
  struct Disposal {
    const char* code;
    const char* heard;  // what the walk entry's listeners heard, to the end
  };
  const Disposal disposals[] = {
      // Replaced on its track: interrupted, then ended and disposed as the mix (none) is over.
      // (The entry started before its listeners were set.)
      {"a.setAnimation(0, 'idle', false); a.update(0.1); a.update(0.1);", "interrupt,end,dispose"},
      {"a.clearTrack(0);", "end,dispose"},
      {"a.clearTracks();", "end,dispose"},
      // Played to its end with an animation queued behind it: its two events, then handed over.
      {"a.addAnimation(0, 'idle', false); for (let i = 0; i < 12; ++i) a.update(0.1);",
       "event,event,complete,interrupt,end,dispose"},
      // Deleted with the state, which delivers nothing; the new state data's script object is the caller's
      // and stays alive with the animation.
      {"a.setAnimationStateData(new spine.AnimationStateData(a.getSkeleton().data));", ""},
  };
  const char* const kSetters[] = {"setTrackStartListener",    "setTrackInterruptListener",      "setTrackEndListener",
                                  "setTrackDisposeListener",  "setTrackCompleteListenerNative", "setTrackEventListener"};
  for (const Disposal& d : disposals) {
    run("globalThis.a = spine.SkeletonAnimation.createWithJsonFile(spinetest.jsonFile(), spinetest.atlasFile());"
        "globalThis.heard = []; globalThis.walk = a.setAnimation(0, 'walk', false); globalThis.keepers = [];");
    // Each listener alone holds an object the test can count: the record's end shows as its release.
    std::vector<spine::VertexEffectDelegate*> keepers;
    for (const char* setter : kSetters) {
      const std::string kind = std::string(setter).substr(8);
      run("(() => { const k = new spine.VertexEffectDelegate(); keepers.push(k);"
          " a." + std::string(setter) + "(walk, function (e) { if (k) heard.push('" + kind + "'); }); })();");
      auto* keeper = static_cast<spine::VertexEffectDelegate*>(object("keepers[keepers.length - 1]")->getPrivateData());
      ASSERT_NE(keeper, nullptr);
      keeper->addRef();
      keepers.push_back(keeper);
    }
    run("keepers = null; a.update(0.05);");
    collectAll();
    for (auto* k : keepers) EXPECT_EQ(k->getRefCount(), 2U) << "the live entry's record holds its listeners: " << d.code;
    run(d.code);
    collectAll();
    for (auto* k : keepers) {
      EXPECT_EQ(k->getRefCount(), 1U) << "the disposed entry's record is gone: " << d.code;
      k->release();
    }
    // The old entry's wrapper takes no listener; later entries of the track hear nothing through it.
    EXPECT_TRUE(truth("walk.animation === undefined")) << d.code;
    run("heard.push('|'); a.setAnimation(0, 'walk', false);");
    EXPECT_EQ(str("String(a.setTrackStartListener(walk, function () { heard.push('stale'); }))"), "undefined");
    EXPECT_EQ(lines(), cat({failure("js_spine_SkeletonAnimation_setTrackStartListener"),
                            invoke("js_spine_SkeletonAnimation_setTrackStartListener")}))
        << d.code;
    run("for (let i = 0; i < 4; ++i) { a.setAnimation(0, i % 2 ? 'walk' : 'idle', false); a.update(0.3); } a.clearTracks();");
    const std::string order = std::string(d.heard);
    EXPECT_EQ(str("heard.map(h => h.replace(/Listener(Native)?$/, '').toLowerCase()).join(',')"),
              order.empty() ? "|" : order + ",|")
        << d.code;
    EXPECT_EQ(lines(), Lines{}) << d.code;
    run("a = null; walk = null;");
    collectAll();
  }
}

// The debug records the renderer writes during a frame, read through getDebugData: per drawn region its
// four world corners, per drawn mesh the world position of each triangle corner, per bone its world
// position and the end of its length along its world axis, then the end marker; rewritten every frame.
TEST_F(SpineModuleWithOthersTest, DebugDataHoldsTheFramesRecords) {
  run("globalThis.r = spine.SkeletonRenderer.create(spinetest.jsonFile(), spinetest.atlasFile());"
      "globalThis.en = new n2d.RenderEntity(1); r.setRenderEntity(en); r.beginSchedule();"
      // What the runtime computes for the skeleton as it stands, in the records' layout.
      "globalThis.want = (slots, meshes, bones) => { const out = [];"
      "  for (const slot of r.getSkeleton().drawOrder) { const a = slot.attachment;"
      "    const drawn = a !== null && (a.constructor === spine.RegionAttachment || a.constructor === spine.MeshAttachment);"
      "    if (!drawn || !slot.bone.active || a.color.a === 0) continue;"
      "    if (a.constructor === spine.RegionAttachment && slots) { const c = new Array(8).fill(0);"
      "      a.computeWorldVertices(slot.bone, c, 0, 2); out.push(1, 8, ...c); }"
      "    if (a.constructor === spine.MeshAttachment && meshes) { const w = new Array(a.worldVerticesLength).fill(0);"
      "      a.computeWorldVertices(slot, 0, a.worldVerticesLength, w, 0, 2); out.push(2, a.triangles.length * 2);"
      "      for (const t of a.triangles) out.push(w[2 * t], w[2 * t + 1]); } }"
      "  if (bones) { out.push(3, r.getSkeleton().bones.length * 4);"
      "    for (const b of r.getSkeleton().bones) { const l = b.data.length;"
      "      out.push(b.worldX, b.worldY, l * b.a + b.worldX, l * b.c + b.worldY); } }"
      "  out.push(0); return out; };"
      "globalThis.matches = (d, w) => w.every((v, i) => Math.abs(d[i] - v) <= 1e-4 * Math.max(1, Math.abs(v)));"
      "globalThis.shown = (w) => JSON.stringify([Array.from(r.getDebugData().slice(0, w.length)), w]);");
  // Scheduled without a debug flag: no buffer.
  run("spinetest.frame(0);");
  EXPECT_TRUE(truth("r.getDebugData() === null"));
  // Every flag: the region (body), the two meshes (quad, weighted), then the bones.
  run("r.setDebugSlotsEnabled(true); r.setDebugMeshEnabled(true); r.setDebugBonesEnabled(true); spinetest.frame(0);"
      "globalThis.d = r.getDebugData();");
  EXPECT_TRUE(truth("d instanceof Float32Array && d === r.getDebugData() && d[0] === 1 && d[10] === 2 &&"
                    " d[11] === 12 && d[24] === 2 && d[25] === 6"))
      << str("shown(want(true, true, true))");
  EXPECT_TRUE(truth("matches(d, want(true, true, true))")) << str("shown(want(true, true, true))");
  struct Flags {
    bool slots, meshes, bones;
  };
  // Each flag alone writes its own records only.
  for (const Flags f : {Flags{true, false, false}, Flags{false, true, false}, Flags{false, false, true}}) {
    const std::string args = std::string(f.slots ? "true" : "false") + ", " + (f.meshes ? "true" : "false") + ", " +
                             (f.bones ? "true" : "false");
    run("r.setDebugSlotsEnabled(" + std::string(f.slots ? "true" : "false") + "); r.setDebugMeshEnabled(" +
        (f.meshes ? "true" : "false") + "); r.setDebugBonesEnabled(" + (f.bones ? "true" : "false") +
        "); spinetest.frame(0);");
    EXPECT_TRUE(truth("r.getDebugData() === d && matches(d, want(" + args + "))")) << args << str("shown(want(" + args + "))");
  }
  // A moved bone shows in the next frame's records, from the start of the buffer again.
  run("r.setDebugSlotsEnabled(true); r.setDebugMeshEnabled(true); r.setDebugBonesEnabled(true);"
      "globalThis.was = Array.from(d.slice(0, 10)); r.findBone('hip').x += 40; r.findBone('hip').rotation += 30;"
      "r.updateWorldTransform(); spinetest.frame(0);");
  EXPECT_TRUE(truth("d[0] === 1 && Math.abs(d[2] - was[2]) > 1 && matches(d, want(true, true, true))"))
      << str("shown(want(true, true, true))");
  // Unscheduling clears what script reads.
  run("r.stopSchedule();");
  EXPECT_TRUE(truth("d.every(v => v === 0)"));
  EXPECT_EQ(lines(), Lines{});
}

// Real render entities and materials set through the module: the renderers hold one reference each while
// set (their wrappers collected meanwhile), give it back when they are replaced or cleared.
TEST_F(SpineModuleWithOthersTest, RenderEntityAndMaterialAreHeldWhileSet) {
  struct Peek : spine::SkeletonRenderer {
    static qn::Material* materialOf(spine::SkeletonRenderer* r) { return r->*(&Peek::_material); }
  };
  struct Owner {
    const char* make;
    const char* kind;
    bool draws;  // whether a frame puts draw infos on the entity
  };
  const Owner owners[] = {
      {"spine.SkeletonRenderer.create(spinetest.jsonFile(), spinetest.atlasFile())", "renderer", true},
      {"spine.SkeletonAnimation.createWithBinaryFile(spinetest.skelFile(), spinetest.atlasFile())", "animation", true},
      {"new spine.SkeletonRenderer()", "empty renderer", false},
      {"(spinetest.registerData('hero'), (() => { const c = new spine.SkeletonCacheAnimation('hero', false);"
       " c.setAnimation('walk', true); return c; })())", "cached animation (its pages have no texture)", false},
  };
  for (const Owner& o : owners) {
    run(std::string("globalThis.r = ") + o.make + ";"
        "globalThis.en = new n2d.RenderEntity(1); globalThis.mat = new jsb.Material();"
        "r.setRenderEntity(en); r.setMaterial(mat); r.setRenderEntity(en); r.setMaterial(mat);");
    auto* entity = static_cast<qn::RenderEntity*>(object("en")->getPrivateData());
    auto* material = static_cast<qn::Material*>(object("mat")->getPrivateData());
    ASSERT_NE(entity, nullptr) << o.kind;
    ASSERT_NE(material, nullptr) << o.kind;
    const bool isRenderer = truth("r instanceof spine.SkeletonRenderer");
    if (isRenderer) {
      auto* renderer = static_cast<spine::SkeletonRenderer*>(object("r")->getPrivateData());
      EXPECT_EQ(renderer->getRenderEntity(), entity) << o.kind;
      EXPECT_EQ(Peek::materialOf(renderer), material) << o.kind;
    }
    // The test's own reference keeps both countable once their wrappers and the renderer's hold are gone.
    entity->addRef();
    material->addRef();
    const uint32_t entityRefs = entity->getRefCount();
    const uint32_t materialRefs = material->getRefCount();
    run("en = null; mat = null;");
    collectAll();
    qn::QNObject::deferredDestroy();
    // The wrappers' references went; the renderer's one stayed (setting the same object twice took one).
    EXPECT_EQ(entity->getRefCount(), 2U) << o.kind << " (with wrapper: " << entityRefs << ")";
    EXPECT_EQ(material->getRefCount(), 2U) << o.kind << " (with wrapper: " << materialRefs << ")";
    // A frame draws into the entity the renderer holds.
    run("r.beginSchedule(); spinetest.frame(0.1);");
    EXPECT_EQ(!entity->getDynamicRenderDrawInfos().empty(), o.draws) << o.kind;
    run("r.stopSchedule();");
    // Another entity and material replace them: the old ones are given back.
    // (The material goes once this frame's draw infos name the new one's instances and the tick has ended.)
    run("r.setRenderEntity(new n2d.RenderEntity(1)); r.setMaterial(new jsb.Material());"
        "r.beginSchedule(); spinetest.frame(0.1); r.stopSchedule();");
    qn::AutoreleasePool::clear();
    EXPECT_EQ(entity->getRefCount(), 1U) << o.kind;
    EXPECT_EQ(material->getRefCount(), 1U) << o.kind;
    entity->release();
    material->release();
    // The renderer's end gives back what it holds (its replacements, collected with it).
    run("r = null;");
    collectAll();
    qn::QNObject::deferredDestroy();
    lines();
  }
}

// The frame layouts the timelines' setFrame writes, read back through their lists; curve percents against
// the curve formulas; frame counts and indexes outside the timeline refused with nothing written.
TEST_F(SpineModuleTest, TimelinesWriteTheirFrameLayoutsAndRefuseOutsideIndexes) {
  run(kReadScript);
  struct Case {
    const char* make;
    const char* write;
    const char* read;
    const char* want;
  };
  const Case cases[] = {
      {"new spine.ColorTimeline(2)", "t.setFrame(1, 0.5, 0.1, 0.2, 0.3, 0.4)", "t.frames.slice(5).map(x => x.toFixed(2))",
       "0.50,0.10,0.20,0.30,0.40"},
      {"new spine.RotateTimeline(2)", "t.setFrame(1, 0.5, 90); t.boneIndex = 3", "t.frames.concat([t.boneIndex])",
       "0,0,0.5,90,3"},
      {"new spine.DrawOrderTimeline(1)", "t.setFrame(0, 0.25, [2, 0, 1])", "[t.frames, t.drawOrders].map(String)",
       "0.25,2,0,1"},
      {"new spine.DeformTimeline(2)", "t.setFrame(1, 0.75, [1, 2])", "t.frames.concat(t.frameVertices[1])", "0,0.75,1,2"},
      {"new spine.TranslateTimeline(1)", "t.setFrame(0, 0, 1, 2)", "[t.getFrameCount(), t instanceof spine.CurveTimeline]",
       "1,true"},
      {"new spine.ScaleTimeline(3)", "t.setFrame(2, 1, 2, 2)", "[t.getFrameCount(), t instanceof spine.TranslateTimeline]",
       "3,true"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(std::string("(() => { const t = ") + c.make + "; " + c.write + "; return String(" + c.read + "); })()"),
              c.want)
        << c.make;
  }
  EXPECT_EQ(lines(), Lines{});
  // Curves: linear gives the percent, stepped 0, a Bezier the curve through its control points.
  run("globalThis.curve = new spine.RotateTimeline(3); curve.setStepped(1); curve.setCurve(0, 0.25, 0, 0.75, 1);");
  EXPECT_TRUE(check("curve.getCurveType(0) === 2 && curve.getCurveType(1) === 1 && curve.getCurvePercent(1, 0.5) === 0"));
  auto bezier = [](float x) {
    // x(t) and y(t) of the cubic through (0,0), (0.25,0), (0.75,1), (1,1); t found by bisection.
    double lo = 0, hi = 1;
    auto bx = [](double t) { return 3 * (1 - t) * (1 - t) * t * 0.25 + 3 * (1 - t) * t * t * 0.75 + t * t * t; };
    for (int i = 0; i < 60; ++i) ((bx((lo + hi) / 2) < x) ? lo : hi) = (lo + hi) / 2;
    const double t = (lo + hi) / 2;
    return 3 * (1 - t) * t * t + t * t * t;
  };
  for (float x : {0.1F, 0.3F, 0.5F, 0.8F}) {
    EXPECT_NEAR(run("curve.getCurvePercent(0, " + std::to_string(x) + ")").toDouble(), bezier(x), 0.03) << x;
  }
  run("curve.setLinear(0);");
  EXPECT_NEAR(run("curve.getCurvePercent(0, 0.3)").toDouble(), 0.3, 1e-6);
  EXPECT_NEAR(run("curve.getCurvePercent(0, 7)").toDouble(), 1.0, 1e-6);  // clamped
  EXPECT_EQ(lines(), Lines{});
  // Outside the frames (or the curves, one fewer), and counts below what a timeline needs.
  struct Refusal {
    const char* code;
    const char* binding;
  };
  const Refusal refused[] = {
      {"curve.setFrame(3, 1, 1)", "js_spine_RotateTimeline_setFrame"},
      {"curve.setFrame(-1, 1, 1)", "js_spine_RotateTimeline_setFrame"},
      {"curve.setCurve(2, 0, 0, 1, 1)", "js_spine_CurveTimeline_setCurve"},
      {"curve.setStepped(-1)", "js_spine_CurveTimeline_setStepped"},
      {"curve.getCurvePercent(5, 0.5)", "js_spine_CurveTimeline_getCurvePercent"},
      {"new spine.TwoColorTimeline(1).setFrame(1, 0, 0, 0, 0, 0, 0, 0, 0)", "js_spine_TwoColorTimeline_setFrame"},
      {"new spine.IkConstraintTimeline(1).setFrame(4, 0, 1, 0, 1, true, false)", "js_spine_IkConstraintTimeline_setFrame"},
      {"new spine.PathConstraintSpacingTimeline(1).setFrame(1, 0, 2)", "js_spine_PathConstraintPositionTimeline_setFrame"},
      {"new spine.TransformConstraintTimeline(2).setFrame(-1, 0, 1, 1, 1, 1)", "js_spine_TransformConstraintTimeline_setFrame"},
      {"new spine.DrawOrderTimeline(1).setFrame(1, 0, [0])", "js_spine_DrawOrderTimeline_setFrame"},
      {"new spine.ColorTimeline(0)", "js_new_spine_ColorTimeline"},
      {"new spine.PathConstraintMixTimeline(-3)", "js_new_spine_PathConstraintMixTimeline"},
      {"new spine.DrawOrderTimeline(-1)", "js_new_spine_DrawOrderTimeline"},
  };
  for (const Refusal& r : refused) {
    run(std::string("(() => { ") + r.code + "; })()");
    EXPECT_EQ(lines(), cat({failure(r.binding), invoke(r.binding)})) << r.code;
  }
  EXPECT_TRUE(check("curve.frames.join() === '0,0,0,0,0,0' && curve.getCurveType(1) === 1"));
  // A script-made timeline applies through its animation and poses the bone it names.
  EXPECT_TRUE(check("const t = new spine.RotateTimeline(2); t.boneIndex = sk.findBoneIndex('upper');"
                    "t.setFrame(0, 0, 0); t.setFrame(1, 1, 90); const a = new spine.Animation('turn', [t], 1);"
                    "a.apply(sk, 0, 0.5, false, null, 1, 0, 0); Math.abs(sk.findBone('upper').rotation - 45) < 1e-3"));
  EXPECT_EQ(lines(), Lines{});
}

// Constraints made by script over the fixture's data: values copied from the data, the same pose as the
// runtime's own constraint on the same data, the stand-alone solves reaching a reachable target, and the
// refusals of what the runtime would read through a null.
TEST_F(SpineModuleTest, ConstraintsMadeByScriptPoseLikeTheRuntimeAndRefuseWhatTheyLack) {
  run(kReadScript);
  // Values the constraints copy from their data, and the data classes' defaults.
  struct Case {
    const char* expr;
    const char* want;
  };
  const Case values[] = {
      {"(() => { const c = new spine.IkConstraint(data.findIkConstraint('arm'), sk);"
       " return [c.bones.map(b => b.data.name).join('+'), c.target.data.name, c.bendDirection, c.stretch, c.mix,"
       " c.softness, c.active, c.getOrder(), c.data === data.findIkConstraint('arm')]; })()",
       "upper+lower,target,-1,true,0.75,2,false,2,true"},
      {"(() => { const c = new spine.TransformConstraint(data.findTransformConstraint('follow'), sk);"
       " return [c.bones.map(b => b.data.name).join(), c.target.data.name, c.rotateMix, c.translateMix, c.scaleMix,"
       " c.shearMix, c.getOrder(), c.data.local, c.data.relative, c.data.offsetX]; })()",
       "follower,hip,0.5,0.25,0.125,0.0625,1,true,true,2"},
      {"(() => { const c = new spine.PathConstraint(data.findPathConstraint('rail'), sk);"
       " return [c.bones.length, c.target.data.name, c.position, c.spacing, c.rotateMix, c.translateMix,"
       " c.getOrder(), c.data.spacingMode, c.data.rotateMode, c.data.offsetRotation]; })()",
       "1,track,12,3,0.5,0.75,3,1,2,5"},
      {"(() => { const d = new spine.IkConstraintData('n'); return [d.name, d.bones.length, d.target, d.bendDirection,"
       " d.compress, d.stretch, d.uniform, d.mix, d.softness, d.order, d.skinRequired,"
       " d instanceof spine.ConstraintData]; })()",
       "n,0,,1,false,false,false,1,0,0,false,true"},
      {"(() => { const d = new spine.PathConstraintData('p'); d.spacingMode = -1; d.order = 4; d.skinRequired = 1;"
       " d.target = data.findSlot('track'); return [d.spacingMode, d.positionMode, d.order, d.skinRequired,"
       " d.target.name]; })()",
       "-1,0,4,true,track"},
      {"(() => { const d = new spine.TransformConstraintData('t'); return [d.target, d.rotateMix, d.offsetShearY,"
       " d.local, d.relative, d.bones.length]; })()",
       ",0,0,false,false,0"},
  };
  for (const Case& c : values) EXPECT_EQ(str(std::string("String(") + c.expr + ")"), c.want) << c.expr;
  EXPECT_EQ(lines(), Lines{});

  // Applied after the setup pose, a script-made constraint poses its bones as the runtime's own does.
  spine::Skeleton& n = *rig->skeleton;
  n.updateWorldTransform();
  run("sk.updateWorldTransform();");
  struct Applied {
    const char* make;
    const char* bone;
    std::function<void()> native;
  };
  const Applied applied[] = {
      {"new spine.IkConstraint(data.findIkConstraint('arm'), sk)", "lower",
       [&] { spine::IkConstraint(*rig->data->findIkConstraint("arm"), n).apply(); }},
      {"new spine.TransformConstraint(data.findTransformConstraint('follow'), sk)", "follower",
       [&] { spine::TransformConstraint(*rig->data->findTransformConstraint("follow"), n).apply(); }},
      {"new spine.PathConstraint(data.findPathConstraint('rail'), sk)", "follower",
       [&] { spine::PathConstraint(*rig->data->findPathConstraint("rail"), n).update(); }},
  };
  for (const Applied& a : applied) {
    run(std::string("(() => { const c = ") + a.make + "; c.active = 2; c.update(); })()");
    a.native();
    spine::Bone* bone = n.findBone(a.bone);
    const std::string b = std::string("sk.findBone('") + a.bone + "')";
    EXPECT_NEAR(num(b + ".worldX"), bone->getWorldX(), 1e-3) << a.make;
    EXPECT_NEAR(num(b + ".worldY"), bone->getWorldY(), 1e-3) << a.make;
    EXPECT_NEAR(num(b + ".a"), bone->getA(), 1e-4) << a.make;
  }
  EXPECT_EQ(lines(), Lines{});

  // With full mix and no softness the two bones reach the target (reachable: 41 from the shoulder, arm 55).
  run("sk.setToSetupPose(); sk.updateWorldTransform();"
      "globalThis.tipOf = () => { const l = sk.findBone('lower'); return [l.worldX + l.a * 25, l.worldY + l.c * 25]; };"
      "globalThis.arm = new spine.IkConstraint(data.findIkConstraint('arm'), sk);"
      "arm.mix = 1; arm.softness = 0; arm.stretch = false; arm.apply();");
  EXPECT_NEAR(num("tipOf()[0]"), 40, 0.05);
  EXPECT_NEAR(num("tipOf()[1]"), 60, 0.05);
  run("sk.setToSetupPose(); sk.updateWorldTransform();"
      "arm.apply2(sk.findBone('upper'), sk.findBone('lower'), 20, 30, 1, false, 0, 1);");
  EXPECT_NEAR(num("tipOf()[0]"), 20, 0.05);
  EXPECT_NEAR(num("tipOf()[1]"), 30, 0.05);
  // One bone turned towards the point.
  run("sk.setToSetupPose(); sk.updateWorldTransform();"
      "arm.apply1(sk.findBone('upper'), 40, 60, false, false, false, 1);");
  EXPECT_NEAR(num("Math.atan2(sk.findBone('upper').c, sk.findBone('upper').a)"), std::atan2(10.0, 40.0), 1e-3);
  // Without its target a constraint does nothing.
  run("sk.setToSetupPose(); sk.updateWorldTransform(); globalThis.before = tipOf().join();"
      "arm.target = null; arm.apply(); arm.update();");
  EXPECT_TRUE(check("tipOf().join() === before && arm.target === null"));
  EXPECT_EQ(lines(), Lines{});

  // What the runtime would read through a null, or keep without the bones its data names, is refused.
  struct Refusal {
    const char* code;
    const char* binding;
  };
  const Refusal refused[] = {
      {"new spine.IkConstraint(null, sk)", "js_new_spine_IkConstraint"},
      {"new spine.IkConstraint(data.findIkConstraint('arm'), undefined)", "js_new_spine_IkConstraint"},
      {"new spine.IkConstraint(data.findIkConstraint('arm'), data)", "js_new_spine_IkConstraint"},
      {"new spine.IkConstraint(new spine.IkConstraintData('no target'), sk)", "js_new_spine_IkConstraint"},
      {"new spine.TransformConstraint(data.findIkConstraint('arm'), sk)", "js_new_spine_TransformConstraint"},
      {"new spine.PathConstraint(new spine.PathConstraintData('p'), sk)", "js_new_spine_PathConstraint"},
      {"const d = new spine.IkConstraintData('x'); d.setTarget(new spine.BoneData(0, 'elsewhere', null));"
       " new spine.IkConstraint(d, sk)",
       "js_new_spine_IkConstraint"},
      {"arm.apply1(null, 0, 0, false, false, false, 1)", "js_spine_IkConstraint_apply1"},
      {"arm.apply2(sk.findBone('upper'), undefined, 0, 0, 1, false, 0, 1)", "js_spine_IkConstraint_apply2"},
      {"arm.apply1(sk.findSlot('tip'), 0, 0, false, false, false, 1)", "js_spine_IkConstraint_apply1"},
  };
  for (const Refusal& r : refused) {
    run(std::string("(() => { ") + r.code + "; })()");
    EXPECT_EQ(lines(), cat({failure(r.binding), invoke(r.binding)})) << r.code;
  }

  // A script-made constraint keeps its data and skeleton alive: applied after both lost their other names.
  run("globalThis.kept = (() => { const r = new spine.SkeletonBinary(atlas).readSkeletonDataFile(spinetest.skelFile());"
      " const s = new spine.Skeleton(r); s.updateWorldTransform();"
      " const c = new spine.IkConstraint(r.findIkConstraint('arm'), s); return c; })();");
  collectAll();
  EXPECT_TRUE(check("kept.mix = 1; kept.softness = 0; kept.stretch = false; kept.apply(); const l = kept.bones[1];"
                    "kept.bones.length === 2 && kept.target.data.name === 'target' &&"
                    "Math.abs(l.worldX + l.a * 25 - 40) < 0.05 && Math.abs(l.worldY + l.c * 25 - 60) < 0.05"));
  EXPECT_EQ(lines(), Lines{});
}

// An animation state driven entirely from script gives, step by step, the tracks and current entries the
// runtime gives natively for the same calls; what the runtime would need and lack is refused.
TEST_F(SpineModuleTest, AnAnimationStateDrivenFromScriptMatchesTheRuntime) {
  run(kReadScript);
  run("globalThis.sd = new spine.AnimationStateData(data); globalThis.st = new spine.AnimationState(sd);"
      "globalThis.summary = () => JSON.stringify(st.tracks.map(e => e && [e.animation.name, e.trackTime.toFixed(3),"
      " e.mixingFrom ? e.mixingFrom.animation.name : null, e.next ? e.next.animation.name : null,"
      " e.mixTime.toFixed(3), e.delay.toFixed(3)]));");
  spine::AnimationStateData nd(rig->data);
  spine::AnimationState ns(&nd);
  auto fixed = [](float v) {
    char b[32];
    std::snprintf(b, sizeof b, "\"%.3f\"", static_cast<double>(v));
    return std::string(b);
  };
  auto name = [](spine::TrackEntry* e) {
    return e == nullptr ? std::string("null") : "\"" + std::string(e->getAnimation()->getName().buffer()) + "\"";
  };
  auto nativeSummary = [&] {
    std::string out = "[";
    for (size_t i = 0; i < ns.getTracks().size(); ++i) {
      spine::TrackEntry* e = ns.getTracks()[i];
      if (i > 0) out += ",";
      if (e == nullptr) {
        out += "null";
        continue;
      }
      out += "[" + name(e) + "," + fixed(e->getTrackTime()) + "," + name(e->getMixingFrom()) + "," + name(e->getNext()) +
             "," + fixed(e->getMixTime()) + "," + fixed(e->getDelay()) + "]";
    }
    return out + "]";
  };
  auto anim = [&](const char* n) { return rig->data->findAnimation(n); };
  struct Step {
    const char* script;
    std::function<void()> native;
  };
  const Step steps[] = {
      {"sd.defaultMix = 0.1; sd.setMixWith('walk', 'idle', 0.2); st.setAnimation(0, 'walk', true)",
       [&] {
         nd.setDefaultMix(0.1F);
         nd.setMix(anim("walk"), anim("idle"), 0.2F);
         ns.setAnimation(0, anim("walk"), true);
       }},
      {"st.update(0.3)", [&] { ns.update(0.3F); }},
      {"st.addAnimation(0, 'idle', false, 0.5)", [&] { ns.addAnimation(0, anim("idle"), false, 0.5F); }},
      {"st.update(0.6)", [&] { ns.update(0.6F); }},
      {"st.setAnimation(2, data.findAnimation('walk'), true); st.update(0.05)",
       [&] {
         ns.setAnimation(2, anim("walk"), true);
         ns.update(0.05F);
       }},
      {"st.setEmptyAnimation(2, 0.25); st.addEmptyAnimation(0, 0.3, 0.2); st.update(0.4)",
       [&] {
         ns.setEmptyAnimation(2, 0.25F);
         ns.addEmptyAnimation(0, 0.3F, 0.2F);
         ns.update(0.4F);
       }},
      {"st.addAnimation(2, data.findAnimation('idle'), true, 0); st.timeScale = 2; st.update(0.1)",
       [&] {
         ns.addAnimation(2, anim("idle"), true, 0);
         ns.setTimeScale(2);
         ns.update(0.1F);
       }},
      {"st.clearTrack(0); st.clearTrack(40)", [&] {
         ns.clearTrack(0);
         ns.clearTrack(40);
       }},
      {"st.setEmptyAnimations(0.1); st.update(0.2)",
       [&] {
         ns.setEmptyAnimations(0.1F);
         ns.update(0.2F);
       }},
      {"st.clearTracks()", [&] { ns.clearTracks(); }},
  };
  for (const Step& step : steps) {
    run(step.script + std::string(";"));
    step.native();
    EXPECT_EQ(str("summary()"), nativeSummary()) << step.script;
  }
  // An animation object reaches its form after the name form declined it.
  EXPECT_EQ(lines(), cat({failure("js_spine_AnimationState_setAnimation__SWIG_0"),
                          failure("js_spine_AnimationState_addAnimation__SWIG_0")}));

  // Current entries, mixes and posing the skeleton.
  EXPECT_TRUE(check("st.setAnimation(1, 'walk', false); const t = st.tracks;"
                    "t[0] === null && st.getCurrent(1) === t[1] && st.getCurrent(99) === null &&"
                    "Math.abs(sd.getMix(data.findAnimation('walk'), data.findAnimation('idle')) - 0.2) < 1e-6 &&"
                    "Math.abs(sd.getMix(data.findAnimation('idle'), data.findAnimation('walk')) - 0.1) < 1e-6 &&"
                    "sd.skeletonData === data && st.data === sd"));
  run("st.update(0.5); globalThis.applied = st.apply(sk); sk.updateWorldTransform();");
  ns.setAnimation(1, anim("walk"), false);
  ns.update(0.5F);
  ns.apply(*rig->skeleton);
  EXPECT_TRUE(check("applied === undefined"));
  EXPECT_NEAR(num("sk.findBone('hip').rotation"), rig->skeleton->findBone("hip")->getRotation(), 1e-4);
  // Entry values kept as given; event-queue entries and the listener base.
  EXPECT_TRUE(check("const e = st.getCurrent(1); e.mixBlend = -1; e.holdPrevious = 1; e.alpha = 0.5;"
                    "const q = new spine.EventQueueEntry(3, e); const q2 = new spine.EventQueueEntry(5, e, null);"
                    "e.mixBlend === -1 && e.holdPrevious === true && e.alpha === 0.5 && q._entry === e &&"
                    "q._event === null && q._type === 3 && q2._type === 5 && new spine.TrackEntry(1, 2, 3).loop === false &&"
                    "new spine.AnimationStateListenerObject().callback(st, 0, e, null) === undefined"));
  EXPECT_EQ(lines(), Lines{});

  const std::string count3 = "[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): wrong number of arguments: 3";
  const std::string count4 = "[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): wrong number of arguments: 4";
  // Both forms take the count and refuse an argument: their lines, and no count line after them.
  auto bothForms = [&](const std::string& m, const std::string& /*count*/) {
    const std::string b = "js_spine_" + m;
    return cat({failure(b + "__SWIG_0"), failure(b + "__SWIG_1"), invoke(b)});
  };
  struct Refusal {
    const char* code;
    Lines log;
  };
  const Refusal refused[] = {
      {"new spine.AnimationState(null)", cat({failure("js_new_spine_AnimationState"), invoke("js_new_spine_AnimationState")})},
      {"new spine.AnimationState(data)", cat({failure("js_new_spine_AnimationState"), invoke("js_new_spine_AnimationState")})},
      {"new spine.AnimationStateData(undefined)",
       cat({failure("js_new_spine_AnimationStateData"), invoke("js_new_spine_AnimationStateData")})},
      {"st.setAnimation(0, 'nope', true)", bothForms("AnimationState_setAnimation", count3)},
      {"st.setAnimation(0, null, true)", bothForms("AnimationState_setAnimation", count3)},
      {"st.setAnimation(1000, 'walk', true)", bothForms("AnimationState_setAnimation", count3)},
      {"st.addAnimation(-1, data.findAnimation('walk'), true, 0)", bothForms("AnimationState_addAnimation", count4)},
      {"st.addAnimation(0, 'nope', true, 0)", bothForms("AnimationState_addAnimation", count4)},
      {"st.setEmptyAnimation(5000, 0)",
       cat({failure("js_spine_AnimationState_setEmptyAnimation"), invoke("js_spine_AnimationState_setEmptyAnimation")})},
      {"st.addEmptyAnimation(-2, 0, 0)",
       cat({failure("js_spine_AnimationState_addEmptyAnimation"), invoke("js_spine_AnimationState_addEmptyAnimation")})},
      {"st.apply(null)", cat({failure("js_spine_AnimationState_apply"), invoke("js_spine_AnimationState_apply")})},
      {"st.apply(data)", cat({failure("js_spine_AnimationState_apply"), invoke("js_spine_AnimationState_apply")})},
      {"sd.setMixWith('walk', 'nope', 1)", bothForms("AnimationStateData_setMixWith", count3)},
      {"sd.setMixWith(data.findAnimation('walk'), null, 1)", bothForms("AnimationStateData_setMixWith", count3)},
      {"sd.getMix(null, data.findAnimation('walk'))",
       cat({failure("js_spine_AnimationStateData_getMix"), invoke("js_spine_AnimationStateData_getMix")})},
      {"new spine.EventQueueEntry(1)",
       cat({{"[SE_ERROR]  (bindings/auto/jsb_spine_auto, #): Illegal arguments for construction of EventQueueEntry"},
            invoke("js_new_spine_EventQueueEntry")})},
  };
  for (const Refusal& r : refused) {
    run(std::string("(() => { ") + r.code + "; })()");
    EXPECT_EQ(lines(), r.log) << r.code;
  }
  // Nothing refused changed the state or the mixes.
  EXPECT_EQ(str("summary()"), nativeSummary());
  EXPECT_NEAR(num("sd.getMix(data.findAnimation('walk'), data.findAnimation('idle'))"), 0.2, 1e-6);

  // A state keeps its data (and the data its skeleton data) alive.
  run("globalThis.lone = new spine.AnimationState(new spine.AnimationStateData("
      "new spine.SkeletonBinary(atlas).readSkeletonDataFile(spinetest.skelFile())));");
  collectAll();
  EXPECT_TRUE(check("lone.setAnimation(0, 'idle', true).animation.name === 'idle' && lone.data.skeletonData.findBone('hip') !== null"));
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace
