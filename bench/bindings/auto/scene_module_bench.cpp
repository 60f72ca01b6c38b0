// Handing scene objects that already have script objects back to script, each against a raw engine
// callback (a V8 FunctionTemplate) doing the same work in the same process, with a plain script object's
// property access beside them:
//   - a node through its own script object (the engine-object fast path);
//   - a level-of-detail record through the native-pointer map (no script link);
//   - a list of 1,000 models held by intrusive references, as a new array of their script objects.
// The bound side is a small holder class written with the binding kit over the scene conversions.
// Then the scene classes' own hot members, paired with raw callbacks doing the same work in the same run:
//   - "Node.setPositionInternal" with four arguments, and reading "Camera.forward" (a live vector view);
//   - "Node.walk" over 10,000 nodes, beside a script recursion over plain objects of the same shape;
//   - "Pass.setUniform" of a Vec4 by handle, "Model.subModels" of eight sub-models and
//     "Model.setInstancedAttribute" of 16 bytes, with plain objects' property access beside them.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-primitive.h>
#include <v8-template.h>
#include <v8-array-buffer.h>
#include <v8-typed-array.h>

#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"  // before the kit: its rules take these conversions

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Node.h"
#include "scene/Camera.h"
#include "scene/LODGroup.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace {

// A pass with one block of 16 floats at binding 0 (the uniform words script writes) and a model with eight
// sub-models, the first holding a four-float instanced attribute: no device needed.
class BenchPass : public qn::scene::Pass {
 public:
  BenchPass() : Pass(nullptr) { _blocks.push_back({words, 16, 0}); }
  float words[16]{};
};
class BenchModel : public qn::scene::Model {
 public:
  void add(qn::scene::SubModel* sub) { _subModels.emplace_back(sub); }
};
// FLOAT4 (type 16) at binding 0, count 1, offset 4.
constexpr uint32_t kTintHandle = (16U << 26U) | (1U << 12U) | 4U;
static_assert(kTintHandle == 1073745924U, "the handle the script loop writes through");

double gSink = 0;
constexpr int kModels = 1000;

// What both sides hand out; kept for the process.
struct Objects {
  qn::Node* node{nullptr};
  qn::scene::LODData* lod{nullptr};
  std::vector<qn::IntrusivePtr<qn::scene::Model>> models;
  qn::Node* walkRoot{nullptr};  // 10,000 nodes below it: 100 children of 99 children each
  qn::Node* posNode{nullptr};   // moved by the position loops (no children to invalidate)
  qn::scene::Camera* camera{nullptr};
  BenchPass* pass{nullptr};
  BenchModel* model{nullptr};
};
Objects gShelf;

// The bound side's class: its members read the shared objects.
struct Shelf {
  qn::Node* getNode() { return gShelf.node; }
  qn::scene::LODData* getLod() { return gShelf.lod; }
  const std::vector<qn::IntrusivePtr<qn::scene::Model>>& getModels() { return gShelf.models; }
};

}  // namespace

QN_KIT_CLASS_GLOBALS(bench, Shelf)

namespace {

bool registerShelf(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "bench", &holder);
  QN_KIT_BEGIN(bench, Shelf, Shelf, "Shelf", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(getNode);
  QN_KIT_METHOD(getLod);
  QN_KIT_METHOD(getModels);
  return kitClass.install(js_bench_Shelf_class, js_bench_Shelf_proto);
}

// The raw shelf: a FunctionTemplate object holding a Shelf in its internal field, found through the receiver
// (with the field-count check any binding makes) as the bound members find theirs.
Shelf gRawShelfNative;
void rawShelfNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.IsConstructCall() && info.This()->InternalFieldCount() == 1) {
    info.This()->SetAlignedPointerInInternalField(0, &gRawShelfNative);
  }
}
Shelf* rawShelfOf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<Shelf*>(self->GetAlignedPointerFromInternalField(0));
}

void rawGetNode(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Shelf* shelf = rawShelfOf(info);
  if (shelf == nullptr) return;
  se::Object* link = qn::kit::getScriptLink(shelf->getNode());
  if (link != nullptr) info.GetReturnValue().Set(link->getJSObject());
}
void rawGetLod(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Shelf* shelf = rawShelfOf(info);
  if (shelf == nullptr) return;
  se::Object* found = se::NativePtrToObjectMap::findLast(shelf->getLod(), js_qn_scene_LODData_class);
  if (found != nullptr) info.GetReturnValue().Set(found->getJSObject());
}
// The wrappers of a list of objects in a new array made from its elements at once, as the bound side makes
// its lists: the cheapest way V8 offers (a store per index costs several times more).
// Short lists keep their handles on the stack (no heap block), as the kit does.
template <typename Ptr>
v8::Local<v8::Array> rawWrapperArray(v8::Isolate* isolate, const std::vector<Ptr>& list, se::Class* cls) {
  v8::Local<v8::Value> onStack[64];
  std::vector<v8::Local<v8::Value>> onHeap(list.size() > 64 ? list.size() : 0);
  v8::Local<v8::Value>* elements = list.size() > 64 ? onHeap.data() : onStack;
  for (size_t i = 0; i < list.size(); ++i) {
    se::Object* found = se::NativePtrToObjectMap::findLast(list[i].get(), cls);
    elements[i] = found != nullptr ? v8::Local<v8::Value>(found->getJSObject()) : v8::Local<v8::Value>(v8::Null(isolate));
  }
  return v8::Array::New(isolate, elements, list.size());
}

void rawGetModels(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Shelf* shelf = rawShelfOf(info);
  if (shelf == nullptr) return;
  info.GetReturnValue().Set(rawWrapperArray(info.GetIsolate(), shelf->getModels(), js_qn_scene_Model_class));
}

// Raw node and camera: the native object in the wrapper's first internal field.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return static_cast<T*>(info.This()->GetAlignedPointerFromInternalField(0));
}
void rawSetPosition(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* node = rawSelf<qn::Node>(info);
  if (node == nullptr || info.Length() != 4) return;
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  node->setPositionInternal(static_cast<float>(info[0]->NumberValue(ctx).FromMaybe(0)),
                            static_cast<float>(info[1]->NumberValue(ctx).FromMaybe(0)),
                            static_cast<float>(info[2]->NumberValue(ctx).FromMaybe(0)), info[3]->BooleanValue(info.GetIsolate()));
}
// The raw forward: one script object kept for the camera's vector, handed out again on every read. Like the
// bound view it is live: its x reads the camera's vector.
// The camera is found through the receiver and its vector read, as the binding does.
v8::Global<v8::Object>* gRawForward = nullptr;
const qn::Vec3* gRawForwardField = nullptr;
void rawForward(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* camera = rawSelf<qn::scene::Camera>(info);
  if (camera == nullptr) return;
  if (&camera->getForward() == gRawForwardField) info.GetReturnValue().Set(gRawForward->Get(info.GetIsolate()));
}
void rawForwardX(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return;
  const auto* v = static_cast<const qn::Vec3*>(self->GetAlignedPointerFromInternalField(0));
  info.GetReturnValue().Set(static_cast<double>(v->x));
}

// Raw pass and model: the native object in the wrapper's first internal field, the same work as the bindings.
void rawSetUniform(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The receiver check any binding makes (a pass member applied to another object is refused).
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return;
  auto* pass = static_cast<qn::scene::Pass*>(self->GetAlignedPointerFromInternalField(0));
  if (pass == nullptr || info.Length() != 2 || !info[1]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> v = info[1].As<v8::Object>();
  // A wrapped math value (a jsb.Vec4) stands for its native value and is read by its class, not by its
  // properties: only a plain object takes the property reads below.
  if (v->InternalFieldCount() != 0) return;
  // The names made once and kept, as a hand-written binding keeps them.
  enum Name { kVal, kX, kY, kZ, kW, kEuler, kNames };
  static v8::Eternal<v8::String> names[kNames];
  if (names[kVal].IsEmpty()) {
    const char* const texts[kNames] = {"_val", "x", "y", "z", "w", "getEulerAngles"};
    for (int i = 0; i < kNames; ++i) {
      names[i].Set(isolate, v8::String::NewFromUtf8(isolate, texts[i], v8::NewStringType::kInternalized).ToLocalChecked());
    }
  }
  auto component = [&](Name name) {
    v8::Local<v8::Value> c;
    if (!v->Get(ctx, names[name].Get(isolate)).ToLocal(&c)) return 0.F;
    return static_cast<float>(c->NumberValue(ctx).FromMaybe(0));
  };
  auto has = [&](Name name) { return v->Has(ctx, names[name].Get(isolate)).FromMaybe(false); };
  // The binding's kind checks before the value: a packed colour first, a quaternion's method after.
  if (has(kVal)) return;
  const qn::Vec4 value(component(kX), component(kY), component(kZ), component(kW));
  if (has(kEuler)) return;
  pass->setUniform(info[0]->Uint32Value(ctx).FromMaybe(0), qn::MaterialProperty(value));
}
void rawSubModels(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* model = rawSelf<qn::scene::Model>(info);
  if (model == nullptr) return;
  info.GetReturnValue().Set(rawWrapperArray(info.GetIsolate(), model->getSubModels(), js_qn_scene_SubModel_class));
}
void rawSetInstancedAttribute(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* model = rawSelf<qn::scene::Model>(info);
  if (model == nullptr || info.Length() != 3 || !info[1]->IsTypedArray()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::String::Utf8Value name(isolate, info[0]);
  v8::Local<v8::TypedArray> view = info[1].As<v8::TypedArray>();
  const uint32_t bytes = info[2]->Uint32Value(ctx).FromMaybe(0);
  if (bytes > view->ByteLength()) return;  // the same check as the binding
  // The buffer's own pointer, as a binding reads it (no counted backing-store reference per call).
  auto* data = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
  model->setInstancedAttribute(std::string(*name, name.length()), reinterpret_cast<const float*>(data), bytes);
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> shelf = v8::FunctionTemplate::New(isolate, rawShelfNew);
  shelf->InstanceTemplate()->SetInternalFieldCount(1);
  shelf->PrototypeTemplate()->Set(isolate, "getNode", v8::FunctionTemplate::New(isolate, rawGetNode));
  shelf->PrototypeTemplate()->Set(isolate, "getLod", v8::FunctionTemplate::New(isolate, rawGetLod));
  shelf->PrototypeTemplate()->Set(isolate, "getModels", v8::FunctionTemplate::New(isolate, rawGetModels));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawShelf"), shelf->GetFunction(ctx).ToLocalChecked())
      .Check();

  v8::Local<v8::FunctionTemplate> node = v8::FunctionTemplate::New(isolate);
  node->InstanceTemplate()->SetInternalFieldCount(1);
  node->PrototypeTemplate()->Set(isolate, "setPositionInternal", v8::FunctionTemplate::New(isolate, rawSetPosition));
  v8::Local<v8::Object> rawNode = node->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  rawNode->SetAlignedPointerInInternalField(0, gShelf.posNode);
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawNode"), rawNode).Check();

  // Classes of FunctionTemplates with FunctionTemplate accessors on their prototypes, as the bound ones are.
  v8::Local<v8::FunctionTemplate> camera = v8::FunctionTemplate::New(isolate);
  camera->InstanceTemplate()->SetInternalFieldCount(1);
  camera->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "forward"),
                                                   v8::FunctionTemplate::New(isolate, rawForward));
  v8::Local<v8::Object> rawCamera = camera->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  rawCamera->SetAlignedPointerInInternalField(0, gShelf.camera);
  v8::Local<v8::FunctionTemplate> view = v8::FunctionTemplate::New(isolate);
  view->InstanceTemplate()->SetInternalFieldCount(1);
  view->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "x"),
                                                 v8::FunctionTemplate::New(isolate, rawForwardX));
  v8::Local<v8::Object> forward = view->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  gRawForwardField = &gShelf.camera->getForward();
  forward->SetAlignedPointerInInternalField(0, const_cast<qn::Vec3*>(gRawForwardField));
  gRawForward = new v8::Global<v8::Object>(isolate, forward);
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawCamera"), rawCamera).Check();

  v8::Local<v8::FunctionTemplate> pass = v8::FunctionTemplate::New(isolate);
  pass->InstanceTemplate()->SetInternalFieldCount(1);
  pass->PrototypeTemplate()->Set(isolate, "setUniform", v8::FunctionTemplate::New(isolate, rawSetUniform));
  v8::Local<v8::Object> rawPass = pass->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  rawPass->SetAlignedPointerInInternalField(0, static_cast<qn::scene::Pass*>(gShelf.pass));
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawPass"), rawPass).Check();

  v8::Local<v8::FunctionTemplate> model = v8::FunctionTemplate::New(isolate);
  model->InstanceTemplate()->SetInternalFieldCount(1);
  model->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "subModels"),
                                                  v8::FunctionTemplate::New(isolate, rawSubModels));
  model->PrototypeTemplate()->Set(isolate, "setInstancedAttribute",
                                  v8::FunctionTemplate::New(isolate, rawSetInstancedAttribute));
  v8::Local<v8::Object> rawModel = model->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  rawModel->SetAlignedPointerInInternalField(0, static_cast<qn::scene::Model*>(gShelf.model));
  global->getJSObject()->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawModel"), rawModel).Check();
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    // The raw side's objects exist before the engine registers the raw classes.
    gShelf.walkRoot = new qn::Node("walk");
    gShelf.walkRoot->addRef();
    for (int i = 0; i < 100; ++i) {
      auto* branch = new qn::Node("branch");
      branch->setParent(gShelf.walkRoot);
      for (int j = 0; j < 99; ++j) (new qn::Node("leaf"))->setParent(branch);
    }
    gShelf.posNode = new qn::Node("moved");
    gShelf.posNode->addRef();
    gShelf.camera = new qn::scene::Camera(nullptr);
    gShelf.camera->addRef();
    gShelf.pass = new BenchPass();
    gShelf.pass->addRef();
    gShelf.model = new BenchModel();
    gShelf.model->addRef();
    for (int i = 0; i < 8; ++i) gShelf.model->add(new qn::scene::SubModel());
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_scene);
    eng->addRegisterCallback(registerShelf);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    gShelf.node = new qn::Node("bench");
    gShelf.node->addRef();
    gShelf.lod = new qn::scene::LODData();
    gShelf.lod->addRef();
    for (int i = 0; i < kModels; ++i) gShelf.models.emplace_back(new qn::scene::Model());
    {
      // Every object gets its script object once, kept alive by script, as a running game's would be.
      se::HandleScopeGuard scope;
      se::Value v;
      se::Object* global = eng->getGlobalObject();
      native_ptr_to_sevalue(gShelf.node, &v);
      global->setProperty("keptNode", v);
      native_ptr_to_sevalue(gShelf.lod, &v);
      global->setProperty("keptLod", v);
      qn::kit::toScript(gShelf.models, &v, nullptr, &qn::scene_bindings::kSceneModule);
      global->setProperty("keptModels", v);
      native_ptr_to_sevalue(gShelf.walkRoot, &v);
      global->setProperty("keptWalk", v);
      native_ptr_to_sevalue(gShelf.posNode, &v);
      global->setProperty("boundNode", v);
      native_ptr_to_sevalue(gShelf.camera, &v);
      global->setProperty("boundCamera", v);
      native_ptr_to_sevalue(static_cast<qn::scene::Pass*>(gShelf.pass), &v);
      global->setProperty("boundPass", v);
      native_ptr_to_sevalue(static_cast<qn::scene::Model*>(gShelf.model), &v);
      global->setProperty("boundModel", v);
      qn::kit::toScript(gShelf.model->getSubModels(), &v, nullptr, &qn::scene_bindings::kSceneModule);
      global->setProperty("keptSubModels", v);
    }
    {
      // The first sub-model's instanced block: one four-float attribute over a script array.
      se::HandleScopeGuard scope;
      se::Value arr;
      eng->evalString("new Float32Array(4)", 0, &arr);
      qn::scene::InstancedAttributeBlock* block = gShelf.model->getSubModels()[0]->getInstancedAttributeBlock();
      qn::gfx::Attribute attribute;
      attribute.name = "a_tint";
      attribute.format = qn::gfx::Format::RGBA32F;
      attribute.isInstanced = true;
      block->attributes.push_back(attribute);
      qn::TypedArrayTemp<float> view;
      view.setScriptTypedArray(arr.toObject());
      block->views.emplace_back(view);
    }
    eng->evalString(
        "var boundShelf = new bench.Shelf(), rawShelf = new RawShelf();"
        "var plainShelf = {node: keptNode, lod: keptLod, models: keptModels,"
        " getNode: function() { return this.node; }, getLod: function() { return this.lod; },"
        " getModels: function() { return this.models.slice(); }};"
        "function loopNode(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getNode() === keptNode ? 1 : 0; return n; }"
        "function loopLod(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getLod() === keptLod ? 1 : 0; return n; }"
        "function loopModels(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getModels().length; return n; }"
        "function loopSetPosition(o) { for (var i = 0; i < 1000; ++i) o.setPositionInternal(i, 1, 2, true); return 0; }"
        "var plainCamera = {forward: {x: 0, y: 0, z: -1}};"
        "function loopForward(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.forward.x; return n; }"
        "var tint = {x: 1, y: 0.5, z: 0.25, w: 1}, plainPass = {tint: null};"
        "function loopSetUniform(o) { for (var i = 0; i < 1000; ++i) o.setUniform(1073745924, tint); return 0; }"
        "function loopPlainUniform(o) { for (var i = 0; i < 1000; ++i) o.tint = tint; return 0; }"
        "function loopSubModels(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.subModels.length; return n; }"
        "var plainModel = {subModels: keptSubModels};"
        "function loopPlainSubModels(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.subModels.slice().length; return n; }"
        "var bytes = new Float32Array([1, 2, 3, 4]);"
        "function loopInstanced(o) { for (var i = 0; i < 1000; ++i) o.setInstancedAttribute('a_tint', bytes, 16); return 0; }"
        "function walkBound() { var n = 0; keptWalk.walk(function(x) { n++; }); return n; }"
        // The 10,000 walked nodes' wrappers kept alive, and as many references to one node: the same loop
        // over either list is a setter on one of 10,000 live objects or on one hot object.
        "var liveNodes = [], hotNodes = []; keptWalk.walk(function(x) { if (x !== keptWalk) liveNodes.push(x); });"
        "for (var h = 0; h < liveNodes.length; ++h) hotNodes.push(liveNodes[0]);"
        // The same live nodes in a fixed shuffled order (a game's moving nodes are seldom in allocation order).
        "var shuffledNodes = liveNodes.slice(), seed = 12345;"
        "for (var j = shuffledNodes.length - 1; j > 0; --j) { seed = (seed * 1103515245 + 12345) % 2147483648;"
        " var r = seed % (j + 1), t = shuffledNodes[j]; shuffledNodes[j] = shuffledNodes[r]; shuffledNodes[r] = t; }"
        "var cursor = 0;"
        "function loopSetPositionOver(list) { var k = cursor, n = list.length;"
        " for (var i = 0; i < 1000; ++i) { list[k].setPositionInternal(i, 1, 2, true); if (++k === n) k = 0; }"
        " cursor = k; return 0; }"
        "var plainTree = {children: []};"
        "for (var b = 0; b < 100; ++b) { var br = {children: []}; plainTree.children.push(br);"
        " for (var l = 0; l < 99; ++l) br.children.push({children: []}); }"
        "function walkPlain() { var n = 0; (function rec(o) { n++; for (var i = 0; i < o.children.length; ++i)"
        " rec(o.children[i]); })(plainTree); return n; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_NodeFastPath_Raw(benchmark::State& s) { runLoop(s, "loopNode", "rawShelf"); }
void BM_NodeFastPath_Bound(benchmark::State& s) { runLoop(s, "loopNode", "boundShelf"); }
void BM_NodeFastPath_PlainObject(benchmark::State& s) { runLoop(s, "loopNode", "plainShelf"); }
void BM_LodThroughMap_Raw(benchmark::State& s) { runLoop(s, "loopLod", "rawShelf"); }
void BM_LodThroughMap_Bound(benchmark::State& s) { runLoop(s, "loopLod", "boundShelf"); }
void BM_LodThroughMap_PlainObject(benchmark::State& s) { runLoop(s, "loopLod", "plainShelf"); }
void BM_ThousandModels_Raw(benchmark::State& s) { runLoop(s, "loopModels", "rawShelf"); }
void BM_ThousandModels_Bound(benchmark::State& s) { runLoop(s, "loopModels", "boundShelf"); }
void BM_ThousandModels_PlainObject(benchmark::State& s) { runLoop(s, "loopModels", "plainShelf"); }

void BM_Paired_NodeFastPath(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopNode", "rawShelf", "loopNode", "boundShelf", &gSink);
}
void BM_Paired_LodThroughMap(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopLod", "rawShelf", "loopLod", "boundShelf", &gSink);
}
void BM_Paired_ThousandModels(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopModels", "rawShelf", "loopModels", "boundShelf", &gSink);
}
void BM_Paired_NodeSetPositionInternal(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSetPosition", "rawNode", "loopSetPosition", "boundNode", &gSink);
}
void BM_Paired_CameraForward(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopForward", "rawCamera", "loopForward", "boundCamera", &gSink);
}
void BM_CameraForward_PlainObject(benchmark::State& s) { runLoop(s, "loopForward", "plainCamera"); }
// One walk of the 10,000 nodes per iteration (the items figure counts 1,000 per iteration: read the time).
void BM_Walk10000_Bound(benchmark::State& s) { runLoop(s, "walkBound", nullptr); }
void BM_Walk10000_PlainRecursion(benchmark::State& s) { runLoop(s, "walkPlain", nullptr); }

// setPositionInternal on each of 10,000 live nodes in turn (bound side) against the same loop on one hot node
// (the "raw" side here): what the cold objects' cache misses add to a bound call.
void BM_Paired_SetPositionOn10000LiveNodes(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSetPositionOver", "hotNodes", "loopSetPositionOver", "liveNodes",
                                  &gSink);
}
// The same over the live nodes in a shuffled order: each call's node, wrapper and wrapper look-up on lines
// the previous call did not bring in.
void BM_Paired_SetPositionOn10000LiveNodesShuffled(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSetPositionOver", "hotNodes", "loopSetPositionOver",
                                  "shuffledNodes", &gSink);
}
void BM_Paired_PassSetUniformVec4(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSetUniform", "rawPass", "loopSetUniform", "boundPass", &gSink);
}
void BM_PassSetUniform_PlainObject(benchmark::State& s) { runLoop(s, "loopPlainUniform", "plainPass"); }
void BM_Paired_ModelSubModels8(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopSubModels", "rawModel", "loopSubModels", "boundModel", &gSink);
}
void BM_ModelSubModels8_PlainObject(benchmark::State& s) { runLoop(s, "loopPlainSubModels", "plainModel"); }
void BM_Paired_SetInstancedAttribute16(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopInstanced", "rawModel", "loopInstanced", "boundModel", &gSink);
}

BENCHMARK(BM_Paired_PassSetUniformVec4);
BENCHMARK(BM_PassSetUniform_PlainObject);
BENCHMARK(BM_Paired_ModelSubModels8);
BENCHMARK(BM_ModelSubModels8_PlainObject);
BENCHMARK(BM_Paired_SetInstancedAttribute16);
BENCHMARK(BM_Paired_NodeSetPositionInternal);
BENCHMARK(BM_Paired_CameraForward);
BENCHMARK(BM_CameraForward_PlainObject);
BENCHMARK(BM_Walk10000_Bound);
BENCHMARK(BM_Paired_SetPositionOn10000LiveNodes);
BENCHMARK(BM_Paired_SetPositionOn10000LiveNodesShuffled);
BENCHMARK(BM_Walk10000_PlainRecursion);
BENCHMARK(BM_NodeFastPath_Raw);
BENCHMARK(BM_NodeFastPath_Bound);
BENCHMARK(BM_NodeFastPath_PlainObject);
BENCHMARK(BM_LodThroughMap_Raw);
BENCHMARK(BM_LodThroughMap_Bound);
BENCHMARK(BM_LodThroughMap_PlainObject);
BENCHMARK(BM_ThousandModels_Raw);
BENCHMARK(BM_ThousandModels_Bound);
BENCHMARK(BM_ThousandModels_PlainObject);
BENCHMARK(BM_Paired_NodeFastPath);
BENCHMARK(BM_Paired_LodThroughMap);
BENCHMARK(BM_Paired_ThousandModels);

}  // namespace

BENCHMARK_MAIN();
