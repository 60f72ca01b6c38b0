// The graphics module's device objects on the recording back end, each against raw V8 FunctionTemplate
// callbacks doing the same work in the same process, with a plain script object beside them:
//   - a frame's worth of recording: 1,000 rounds of `setViewport`, `bindDescriptorSet` with two dynamic
//     offsets and `drawWithInfo` (both sides reach the same recording command buffer);
//   - `Texture.info` reads (a live view of the texture's description, the same object every read);
//   - `Device.capabilities` reads (a live view of the device's capabilities).
// The raw callbacks read the same properties by name with the same number rules; their views are objects
// kept per owner, as the binding keeps its wrappers.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-object.h>
#include <v8-persistent-handle.h>
#include <v8-primitive.h>
#include <v8-template.h>
#include <v8-typed-array.h>

#include <vector>

#include "../ScriptLoopBench.h"
#include "RecordingDevice.h"
#include "base/Log.h"
#include "bindings/auto/jsb_gfx_auto.h"

namespace {

// Used for the item count in runFrame. The script loops write 1000 as a literal, so the two have
// to be kept equal or the reported rate will be off.
constexpr int kCalls = qn::bench::kScriptLoopCalls;
double gSink = 0;

// All four are null until engine() fills them. registerRaw stores them in script objects, so they
// must be set before the script engine starts.
qn::test::RecordingDevice* gDevice = nullptr;
qn::gfx::CommandBuffer* gCommands = nullptr;
qn::gfx::DescriptorSet* gSet = nullptr;
qn::gfx::Texture* gTexture = nullptr;

// Gives nullptr when the receiver does not have exactly one internal field, and the callers then
// do nothing. The field is untyped, so T has to match what rawObject or the view code stored
// there.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// Returns def when the property is missing, undefined or null, or when reading or converting it
// throws. The key string is requested anew on each call; asking for it internalized yields the
// isolate's one copy of that text, so the lookup still works by identity.
uint32_t u32(v8::Local<v8::Context> ctx, v8::Local<v8::Object> o, const char* key, uint32_t def) {
  v8::Isolate* isolate = ctx->GetIsolate();
  v8::Local<v8::Value> v;
  if (!o->Get(ctx, v8::String::NewFromUtf8(isolate, key, v8::NewStringType::kInternalized).ToLocalChecked()).ToLocal(&v) ||
      v->IsNullOrUndefined()) {
    return def;
  }
  return v->Uint32Value(ctx).FromMaybe(def);
}
// The default is per call and not always zero: a viewport without maxDepth gets 1, while one
// without minDepth gets 0.
float f32(v8::Local<v8::Context> ctx, v8::Local<v8::Object> o, const char* key, float def) {
  v8::Isolate* isolate = ctx->GetIsolate();
  v8::Local<v8::Value> v;
  if (!o->Get(ctx, v8::String::NewFromUtf8(isolate, key, v8::NewStringType::kInternalized).ToLocalChecked()).ToLocal(&v) ||
      v->IsNullOrUndefined()) {
    return def;
  }
  return static_cast<float>(v->NumberValue(ctx).FromMaybe(def));
}

void rawSetViewport(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* cb = rawSelf<qn::gfx::CommandBuffer>(info);
  if (cb == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  v8::Local<v8::Object> o = info[0].As<v8::Object>();
  qn::gfx::Viewport vp;
  // Signed fields go through the unsigned conversion and are cast back: -1 in script becomes
  // 4294967295 and then -1 again.
  vp.left = static_cast<int32_t>(u32(ctx, o, "left", 0));
  vp.top = static_cast<int32_t>(u32(ctx, o, "top", 0));
  vp.width = u32(ctx, o, "width", 0);
  vp.height = u32(ctx, o, "height", 0);
  vp.minDepth = f32(ctx, o, "minDepth", 0);
  vp.maxDepth = f32(ctx, o, "maxDepth", 1);
  cb->setViewport(vp);
}
// Needs exactly three arguments, the third a true Array; a typed array fails IsArray and the call
// is ignored.
void rawBindDescriptorSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* cb = rawSelf<qn::gfx::CommandBuffer>(info);
  if (cb == nullptr || info.Length() != 3 || !info[1]->IsObject() || !info[2]->IsArray()) return;
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  v8::Local<v8::Object> ds = info[1].As<v8::Object>();
  // The set arrives as an argument and not as the receiver, so rawSelf cannot serve and its
  // internal-field check is repeated here before the pointer is read.
  if (ds->InternalFieldCount() != 1) return;
  auto* set = static_cast<qn::gfx::DescriptorSet*>(ds->GetAlignedPointerFromInternalField(0));
  v8::Local<v8::Array> arr = info[2].As<v8::Array>();
  // Sized from the script array before the loop, so [16, 32] gives two slots and an empty array
  // gives a count of 0. The vector ends with this callback, so the pointer passed below is valid
  // only during the call.
  std::vector<uint32_t> offsets(arr->Length());
  for (uint32_t i = 0; i < arr->Length(); ++i) {
    v8::Local<v8::Value> e;
    // An element that cannot be read or converted becomes 0 instead of being dropped, so the
    // offsets after it stay in their places.
    offsets[i] = arr->Get(ctx, i).ToLocal(&e) ? e->Uint32Value(ctx).FromMaybe(0) : 0;
  }
  cb->bindDescriptorSet(info[0]->Uint32Value(ctx).FromMaybe(0), set, static_cast<uint32_t>(offsets.size()),
                        offsets.data());
}
// Seven properties are looked up, although the script's draw object has just vertexCount 6 and
// instanceCount 1. The other five come back undefined and become 0, so the absent-property path is
// part of what is measured.
void rawDrawWithInfo(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* cb = rawSelf<qn::gfx::CommandBuffer>(info);
  if (cb == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  v8::Local<v8::Object> o = info[0].As<v8::Object>();
  qn::gfx::DrawInfo d;
  d.vertexCount = u32(ctx, o, "vertexCount", 0);
  d.firstVertex = u32(ctx, o, "firstVertex", 0);
  d.indexCount = u32(ctx, o, "indexCount", 0);
  d.firstIndex = u32(ctx, o, "firstIndex", 0);
  d.vertexOffset = static_cast<int32_t>(u32(ctx, o, "vertexOffset", 0));
  d.instanceCount = u32(ctx, o, "instanceCount", 0);
  d.firstInstance = u32(ctx, o, "firstInstance", 0);
  cb->draw(d);
}

// A view object per owner, kept as the binding keeps its wrappers, with a field read through it.
v8::Global<v8::Object> gInfoView;
// One slot per view is enough because the script has one raw texture and one raw device. A second
// owner would be handed the first one's view, so adding one needs a slot of its own.
v8::Global<v8::Object> gCapsView;
// The receiver is the view, whose field points at the texture's own description, so the width is
// read afresh on each access. A double holds any 32-bit unsigned value exactly.
void rawWidth(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::gfx::TextureInfo>(info);
  if (t != nullptr) info.GetReturnValue().Set(static_cast<double>(t->width));
}
void rawMaxTextureSize(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* c = rawSelf<qn::gfx::DeviceCaps>(info);
  if (c != nullptr) info.GetReturnValue().Set(static_cast<double>(c->maxTextureSize));
}
// The views are created on first access, long after registerRaw's handle scope has closed, so
// their templates are kept in persistent handles.
v8::Global<v8::FunctionTemplate> gInfoTpl;
v8::Global<v8::FunctionTemplate> gCapsTpl;
void rawTextureInfo(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::gfx::Texture>(info);
  if (t == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  // Only the first read creates the view. Later reads return the same object, so a loop of 1,000
  // reads allocates at most one.
  if (gInfoView.IsEmpty()) {
    v8::Local<v8::Object> view =
        gInfoTpl.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
    // Stores the address of the texture's description and not a copy, so the texture must outlive
    // the view; the reference taken in engine() sees to that. The const_cast is needed because an
    // internal field holds a plain void*, and rawWidth only reads through it.
    view->SetAlignedPointerInInternalField(0, const_cast<qn::gfx::TextureInfo*>(&t->getInfo()));
    // The persistent handle keeps the view from being collected between calls, when script holds
    // no reference to it.
    gInfoView.Reset(isolate, view);
  }
  info.GetReturnValue().Set(gInfoView.Get(isolate));
}
// Same scheme as rawTextureInfo, with the device as owner: the view is made once and points at the
// capabilities the device itself holds.
void rawCapabilities(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* d = rawSelf<qn::gfx::Device>(info);
  if (d == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  if (gCapsView.IsEmpty()) {
    v8::Local<v8::Object> view =
        gCapsTpl.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
    view->SetAlignedPointerInInternalField(0, const_cast<qn::gfx::DeviceCaps*>(&d->getCapabilities()));
    gCapsView.Reset(isolate, view);
  }
  info.GetReturnValue().Set(gCapsView.Get(isolate));
}

// Makes one script object around an existing native pointer, without taking ownership. The field
// count must be set before GetFunction, which instantiates the template; methods and accessors
// must also be on it by then.
v8::Local<v8::Object> rawObject(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::FunctionTemplate> tpl,
                                void* native) {
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  v8::Local<v8::Object> o = tpl->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
  o->SetAlignedPointerInInternalField(0, native);
  return o;
}

// Runs as a registration callback during engine start-up. It reads gCommands, gSet, gTexture and
// gDevice, so engine() has to create those first.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> g = global->getJSObject();
  // A failed assignment aborts at once, so no benchmark can run with a raw global missing.
  auto set = [&](const char* name, v8::Local<v8::Value> v) {
    g->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), v).Check();
  };
  // No construct callback is given, because script never calls `new` on these classes: the one
  // instance is made by rawObject, which also stores the pointer.
  v8::Local<v8::FunctionTemplate> cbTpl = v8::FunctionTemplate::New(isolate);
  cbTpl->PrototypeTemplate()->Set(isolate, "setViewport", v8::FunctionTemplate::New(isolate, rawSetViewport));
  cbTpl->PrototypeTemplate()->Set(isolate, "bindDescriptorSet", v8::FunctionTemplate::New(isolate, rawBindDescriptorSet));
  cbTpl->PrototypeTemplate()->Set(isolate, "drawWithInfo", v8::FunctionTemplate::New(isolate, rawDrawWithInfo));
  set("rawCb", rawObject(isolate, ctx, cbTpl, gCommands));
  set("rawDs", rawObject(isolate, ctx, v8::FunctionTemplate::New(isolate), gSet));
  v8::Local<v8::FunctionTemplate> infoTpl = v8::FunctionTemplate::New(isolate);
  // Set here because the view is made straight from the instance template and does not pass
  // through rawObject, which sets the count for the other classes.
  infoTpl->InstanceTemplate()->SetInternalFieldCount(1);
  infoTpl->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "width"),
                                                    v8::FunctionTemplate::New(isolate, rawWidth));
  gInfoTpl.Reset(isolate, infoTpl);
  v8::Local<v8::FunctionTemplate> capsTpl = v8::FunctionTemplate::New(isolate);
  capsTpl->InstanceTemplate()->SetInternalFieldCount(1);
  capsTpl->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "maxTextureSize"),
                                                    v8::FunctionTemplate::New(isolate, rawMaxTextureSize));
  gCapsTpl.Reset(isolate, capsTpl);
  // The internal field count is left to rawObject, but the accessor has to be added before that
  // call.
  v8::Local<v8::FunctionTemplate> texTpl = v8::FunctionTemplate::New(isolate);
  texTpl->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "info"),
                                                   v8::FunctionTemplate::New(isolate, rawTextureInfo));
  set("rawTex", rawObject(isolate, ctx, texTpl, gTexture));
  v8::Local<v8::FunctionTemplate> devTpl = v8::FunctionTemplate::New(isolate);
  devTpl->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "capabilities"),
                                                   v8::FunctionTemplate::New(isolate, rawCapabilities));
  set("rawDev", rawObject(isolate, ctx, devTpl, gDevice));
  return true;
}

// Builds the device, its objects and the engine once, on first use. The order is fixed: native
// objects first, then start() with the raw registration that reads them, then the bound globals,
// and last the script whose loops refer to both.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    gDevice = new qn::test::RecordingDevice();
    gDevice->initialize(qn::gfx::DeviceInfo());
    qn::gfx::DescriptorSetLayoutInfo dsli;
    qn::gfx::DescriptorSetLayoutBinding b;
    b.binding = 0;
    // The binding holds two dynamic buffers, which matches the two entries of the script's offsets
    // array, [16, 32].
    b.descriptorType = qn::gfx::DescriptorType::DYNAMIC_UNIFORM_BUFFER;
    b.count = 2;
    dsli.bindings.push_back(b);
    auto* layout = gDevice->createDescriptorSetLayout(dsli);
    // The references taken here and below are held for the rest of the process, so a script
    // wrapper being collected cannot bring the count of these objects to zero.
    layout->addRef();
    qn::gfx::DescriptorSetInfo dsi;
    dsi.layout = layout;
    gSet = gDevice->createDescriptorSet(dsi);
    gSet->addRef();
    qn::gfx::CommandBufferInfo cbi;
    cbi.queue = gDevice->getQueue();
    gCommands = gDevice->createCommandBuffer(cbi);
    gCommands->addRef();
    qn::gfx::TextureInfo ti;
    // The same 64 is written into plainTex in the script, so loopInfo returns 64 * 1000 = 64000 on
    // all three sides.
    ti.width = 64;
    ti.height = 32;
    gTexture = gDevice->createTexture(ti);
    gTexture->addRef();
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    se::Value v;
    // The conversion works on a live native object, and the result is stored as a global so that
    // the wrapper stays reachable. The one Value is reused for each object in turn.
    native_ptr_to_sevalue(gCommands, &v);
    eng->getGlobalObject()->setProperty("boundCb", v);
    native_ptr_to_sevalue(gSet, &v);
    eng->getGlobalObject()->setProperty("boundDs", v);
    native_ptr_to_sevalue(gTexture, &v);
    eng->getGlobalObject()->setProperty("boundTex", v);
    // Cast to the base class so that the conversion is made for the Device type and not for the
    // recording subclass.
    native_ptr_to_sevalue(static_cast<qn::gfx::Device*>(gDevice), &v);
    eng->getGlobalObject()->setProperty("boundDev", v);
    // loopFrame picks the descriptor set that belongs with the command buffer, since the raw
    // callback can read only rawDs's field and the bound method needs boundDs. The choice is made
    // once, before the loop. For the plain object each round adds 640 + 2 + 6 = 648 to n, which
    // gives its methods a little work without recording anything.
    eng->evalString(
        "var plainCb = {n: 0, setViewport: function(v) { this.n += v.width; },"
        " bindDescriptorSet: function(s, d, o) { this.n += o.length; }, drawWithInfo: function(d) { this.n += d.vertexCount; }};"
        "var plainDs = {}; var plainTex = {info: {width: 64}}; var plainDev = {capabilities: {maxTextureSize: 4096}};"
        "var vp = {left: 0, top: 0, width: 640, height: 480, minDepth: 0, maxDepth: 1};"
        "var offsets = [16, 32]; var draw = {vertexCount: 6, instanceCount: 1};"
        "function loopFrame(cb) { var ds = cb === boundCb ? boundDs : cb === rawCb ? rawDs : plainDs;"
        "  for (var i = 0; i < 1000; ++i) { cb.setViewport(vp); cb.bindDescriptorSet(0, ds, offsets); cb.drawWithInfo(draw); } }"
        "function loopInfo(t) { var n = 0; for (var i = 0; i < 1000; ++i) n += t.info.width; return n; }"
        "function loopCaps(d) { var n = 0; for (var i = 0; i < 1000; ++i) n += d.capabilities.maxTextureSize; return n; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}
// The recording back end keeps every call: the log is emptied between rounds on both sides alike.
void runFrame(benchmark::State& state, const char* target) {
  // Must come first: it is what sets gDevice, which the loop below uses.
  se::ScriptEngine* e = engine();
  // Opened before the values are fetched, so the handles behind fn, obj and args stay valid
  // through the whole measurement.
  se::HandleScopeGuard scope;
  se::Value fn;
  se::Value obj;
  // Function and target are looked up once, outside the timed loop, so an iteration measures the
  // script call and not these lookups.
  e->getGlobalObject()->getProperty("loopFrame", &fn);
  e->getGlobalObject()->getProperty(target, &obj);
  se::ValueArray args{obj};
  for (auto _ : state) {
    fn.toObject()->call(args, nullptr, nullptr);
    // Inside the timed loop, so clearing is part of each figure. Without it the log would grow
    // with every iteration and later ones would pay for its size. For plainCb the log is already
    // empty.
    gDevice->log()->clear();
  }
  // Each round makes three calls, so with 1,000 rounds one iteration counts as 3,000 items and the
  // rate is per call, not per frame.
  state.SetItemsProcessed(state.iterations() * kCalls * 3);
}

void BM_FrameRecording_Raw(benchmark::State& s) { runFrame(s, "rawCb"); }
void BM_FrameRecording_Bound(benchmark::State& s) { runFrame(s, "boundCb"); }
void BM_FrameRecording_PlainObject(benchmark::State& s) { runFrame(s, "plainCb"); }
void BM_TextureInfo_Raw(benchmark::State& s) { runLoop(s, "loopInfo", "rawTex"); }
void BM_TextureInfo_Bound(benchmark::State& s) { runLoop(s, "loopInfo", "boundTex"); }
void BM_TextureInfo_PlainObject(benchmark::State& s) { runLoop(s, "loopInfo", "plainTex"); }
void BM_DeviceCapabilities_Raw(benchmark::State& s) { runLoop(s, "loopCaps", "rawDev"); }
void BM_DeviceCapabilities_Bound(benchmark::State& s) { runLoop(s, "loopCaps", "boundDev"); }
void BM_DeviceCapabilities_PlainObject(benchmark::State& s) { runLoop(s, "loopCaps", "plainDev"); }

// Paired forms: the anchor's loop and the bound loop back to back in every iteration (see ScriptLoopBench.h).
void clearLog() { gDevice->log()->clear(); }
void BM_Paired_FrameRecording(benchmark::State& s) {
  // Goes to the harness directly and not through a shared helper because this pair also passes
  // clearLog, needed since both sides record into the same device log.
  qn::bench::runPairedScriptLoops(s, engine(), "loopFrame", "rawCb", "loopFrame", "boundCb", &gSink, false,
                                  &clearLog);
}
// No clearing hook is passed here: these reads go to a view of the texture's description and issue
// no recording commands.
void BM_Paired_TextureInfo(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopInfo", "rawTex", "loopInfo", "boundTex", &gSink);
}
void BM_Paired_DeviceCapabilities(benchmark::State& s) {
  qn::bench::runPairedScriptLoops(s, engine(), "loopCaps", "rawDev", "loopCaps", "boundDev", &gSink);
}

// Registered in raw, bound, plain order for each subject, with the paired forms last. Nothing is
// created at this point; the device and engine wait for the first benchmark that runs.
BENCHMARK(BM_FrameRecording_Raw);
BENCHMARK(BM_FrameRecording_Bound);
BENCHMARK(BM_FrameRecording_PlainObject);
BENCHMARK(BM_TextureInfo_Raw);
BENCHMARK(BM_TextureInfo_Bound);
BENCHMARK(BM_TextureInfo_PlainObject);
BENCHMARK(BM_DeviceCapabilities_Raw);
BENCHMARK(BM_DeviceCapabilities_Bound);
BENCHMARK(BM_DeviceCapabilities_PlainObject);
BENCHMARK(BM_Paired_FrameRecording);
BENCHMARK(BM_Paired_TextureInfo);
BENCHMARK(BM_Paired_DeviceCapabilities);

}  // namespace

// Gives this source its own main(), so its device, engine and globals are not shared with any
// other benchmark program.
BENCHMARK_MAIN();
