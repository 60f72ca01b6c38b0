// The engine-core module's canvas, window and device hot paths, each against a raw engine callback (a V8
// FunctionTemplate) doing the same work in the same process, with a plain script object beside them:
//   - `fillText` with an attributes object naming five attributes (per label per frame in a game); the raw
//     callback reads the same thirteen attribute names (cached) and calls the same setters and drawing call;
//   - "ISystemWindowInfo" `x` get and set;
//   - `clearRect`;
//   - `Device.getSafeAreaEdge` (a new owning "Vec4" per call, the batch collected).
// Both contexts draw through a delegate that does nothing, so the figures are the call paths alone.
#include <benchmark/benchmark.h>

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <memory>
#include <string>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "math/Vec4.h"
#include "platform/Device.h"
#include "platform/canvas/CanvasRenderingContext2D.h"
#include "platform/interfaces/modules/ISystemWindow.h"

namespace {

constexpr int kCalls = qn::bench::kScriptLoopCalls;
// Passed to the loop runners, and also added to by NopDelegate::fillText, so a text drawing call
// that reaches the delegate leaves a visible effect.
double gSink = 0;

// Stands in for the platform's drawing backend. Each canvas owns its own instance through a
// unique_ptr, and every override of the interface has to be present for the class to be
// instantiable.
class NopDelegate : public qn::ICanvasRenderingContext2D::Delegate {
 public:
  void recreateBuffer(float, float) override {}
  void beginPath() override {}
  void closePath() override {}
  void moveTo(float, float) override {}
  void lineTo(float, float) override {}
  void stroke() override {}
  void saveContext() override {}
  void restoreContext() override {}
  void clearRect(float, float, float, float) override {}
  void fill() override {}
  void setLineCap(const std::string&) override {}
  void rect(float, float, float, float) override {}
  void setLineJoin(const std::string&) override {}
  void fillImageData(const qn::Data&, float, float, float, float) override {}
  void fillRect(float, float, float, float) override {}
  // The one override that does something: it adds the label's byte length, so 'score' adds 5.
  void fillText(const std::string& t, float, float, float) override { gSink += static_cast<double>(t.size()); }
  void strokeText(const std::string&, float, float, float) override {}
  // Reports a default Size, so no font is consulted.
  Size measureText(const std::string&) override { return {}; }
  void updateFont(const std::string&, float, bool, bool) override {}
  void setTextAlign(int32_t) override {}
  void setTextBaseline(int32_t) override {}
  void setFillStyle(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  void setStrokeStyle(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  void setLineWidth(float) override {}
  void setShadowBlur(float) override {}
  void setShadowColor(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  void setShadowOffsetX(float) override {}
  void setShadowOffsetY(float) override {}
  // Returns a reference to the member, which stays valid as long as the delegate does. No method
  // here writes to it.
  const qn::Data& getDataRef() const override { return _data; }
  void prepareData() override {}

 private:
  qn::Data _data;
};

// ---- raw anchors ----------------------------------------------------------------------------------

qn::CanvasRenderingContext2D* gRawCanvas = nullptr;

// The attribute names, made once.
enum Attr { LineWidth, LineJoin, FillStyle, Font, LineCap, TextAlign, TextBaseline, StrokeStyle, Composite,
            ShadowBlur, ShadowColor, ShadowOffsetX, ShadowOffsetY, kAttrCount };
// Must follow the order of Attr, since both are indexed by the same number: Font is 3 and so is
// "font". kAttrCount, the last enumerator, has the value 13 and sizes both this table and
// gAttrKeys.
const char* const kAttrNames[kAttrCount] = {"lineWidth",   "lineJoin",     "fillStyle",   "font",
                                            "lineCap",     "textAlign",    "textBaseline", "strokeStyle",
                                            "globalCompositeOperation", "shadowBlur", "shadowColor",
                                            "shadowOffsetX", "shadowOffsetY"};
// Filled by registerRaw. They are Global handles because local ones would end with that function's
// handle scope, while rawFillText needs the keys on every later call.
v8::Global<v8::String> gAttrKeys[kAttrCount];

// Converts a value to UTF-8 and copies it with its explicit length, so embedded NULs survive.
std::string text(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  v8::String::Utf8Value utf8(isolate, v);
  return std::string(*utf8, static_cast<size_t>(utf8.length()));
}

// The canvas of the receiver (its one internal field), as a binding finds its native object.
qn::CanvasRenderingContext2D* canvasOf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  // Anything without exactly one internal field is not a RawCanvas, and the callers return on the
  // null.
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<qn::CanvasRenderingContext2D*>(self->GetAlignedPointerFromInternalField(0));
}
// Every RawCanvas shares the one native canvas in gRawCanvas, which engine() creates before the
// script builds the object.
void rawCanvasNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, gRawCanvas);
}

// Applies the attributes first and draws last. Each of the thirteen names is looked up by its
// cached key; with the setup script's attrs object five are found and eight miss. Canvas state set
// by one call stays on the canvas for the next.
void rawFillText(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  qn::CanvasRenderingContext2D* c = canvasOf(info);
  // Wants exactly five arguments, which is why the script loop passes undefined in the place of
  // maxWidth and does not leave it out.
  if (c == nullptr || info.Length() != 5 || !info[4]->IsObject()) return;
  v8::Local<v8::Object> attrs = info[4].As<v8::Object>();
  const std::string label = text(isolate, info[0]);
  const float x = static_cast<float>(info[1]->NumberValue(ctx).FromMaybe(0));
  const float y = static_cast<float>(info[2]->NumberValue(ctx).FromMaybe(0));
  for (int a = 0; a < kAttrCount; ++a) {
    v8::Local<v8::Value> v;
    // Skips a name that is absent or whose getter threw. Null is let through: for a number
    // attribute it converts to 0, and for a string attribute the IsString test below drops it.
    if (!attrs->Get(ctx, gAttrKeys[a].Get(isolate)).ToLocal(&v) || v->IsUndefined()) continue;
    // Four attributes take a number and the other nine a string. A new numeric attribute has to be
    // added here as well as to the enum and the name table.
    const bool number = a == LineWidth || a == ShadowBlur || a == ShadowOffsetX || a == ShadowOffsetY;
    if (number) {
      const float f = static_cast<float>(v->NumberValue(ctx).FromMaybe(0));
      if (a == LineWidth) c->setLineWidth(f);
      if (a == ShadowBlur) c->setShadowBlur(f);
      if (a == ShadowOffsetX) c->setShadowOffsetX(f);
      if (a == ShadowOffsetY) c->setShadowOffsetY(f);
      // Numbers are done at this point; going on would only meet the string test.
      continue;
    }
    // String attributes are not coerced: a fillStyle given as a number, for example, is ignored.
    if (!v->IsString()) continue;
    const std::string s = text(isolate, v);
    // Covers the nine string attributes. The four numeric enumerators cannot get here, so default
    // is never taken for a name in the table.
    switch (a) {
      case LineJoin: c->setLineJoin(s); break;
      case FillStyle: c->setFillStyle(s); break;
      case Font: c->setFont(s); break;
      case LineCap: c->setLineCap(s); break;
      case TextAlign: c->setTextAlign(s); break;
      case TextBaseline: c->setTextBaseline(s); break;
      case StrokeStyle: c->setStrokeStyle(s); break;
      case Composite: c->setGlobalCompositeOperation(s); break;
      case ShadowColor: c->setShadowColor(s); break;
      default: break;
    }
  }
  // An undefined width is passed on as -1, so it stays distinct from a width of 0, which is also
  // what a conversion that throws gives.
  const float maxWidth = info[3]->IsUndefined() ? -1.F : static_cast<float>(info[3]->NumberValue(ctx).FromMaybe(0));
  // Comes after the attribute loop so that this label is drawn with its own font, colour and
  // alignment.
  c->fillText(label, x, y, maxWidth);
}

// Four number conversions and one native call. A conversion that throws counts as 0, and any
// argument count other than four does nothing.
void rawClearRect(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
  qn::CanvasRenderingContext2D* c = canvasOf(info);
  if (c == nullptr || info.Length() != 4) return;
  c->clearRect(static_cast<float>(info[0]->NumberValue(ctx).FromMaybe(0)),
                        static_cast<float>(info[1]->NumberValue(ctx).FromMaybe(0)),
                        static_cast<float>(info[2]->NumberValue(ctx).FromMaybe(0)),
                        static_cast<float>(info[3]->NumberValue(ctx).FromMaybe(0)));
}

// The counterpart of canvasOf for RawInfo objects. The cast is unchecked, so only objects built by
// rawInfoNew may come this way.
qn::ISystemWindowInfo* infoOf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<qn::ISystemWindowInfo*>(self->GetAlignedPointerFromInternalField(0));
}
void rawInfoNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::ISystemWindowInfo());  // kept for the process
}
// For a foreign receiver infoOf gives null, and the script sees undefined.
void rawXGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (qn::ISystemWindowInfo* i = infoOf(info)) info.GetReturnValue().Set(i->x);
}
// Converts with ToInt32, so negative positions are kept. A call without an argument leaves x
// alone.
void rawXSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  qn::ISystemWindowInfo* i = infoOf(info);
  if (i == nullptr || info.Length() < 1) return;
  i->x = info[0]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// A new object owning a copy of the edge, freed when collected.
struct RawEdge {
  qn::Vec4 value;
  // Refers back to the script object that owns this struct. It is made weak right after creation,
  // so it does not keep that object alive.
  v8::Global<v8::Object> handle;
};
// The template for the result objects. It is kept beyond registerRaw because each rawSafeAreaEdge
// call makes an instance from it.
v8::Global<v8::FunctionTemplate> gEdgeClass;
// Runs when the collector finds the script object unreachable. V8 requires a weak callback to
// reset its handle, and this must happen before the delete, since the handle lives inside the
// struct.
void rawEdgeGone(const v8::WeakCallbackInfo<RawEdge>& data) {
  RawEdge* e = data.GetParameter();
  e->handle.Reset();
  delete e;
}
void rawEdgeCtor(const v8::FunctionCallbackInfo<v8::Value>&) {}
// Makes the script object first and then ties a heap copy of the edge to it: the internal field
// leads from object to struct, and the weak handle leads back for the cleanup. Ownership goes to
// the collector, so the native copies of a loop are freed only once their objects are collected.
void rawSafeAreaEdge(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> obj;
  // Leaves before anything native is allocated, so a failed instance leaks nothing.
  if (!gEdgeClass.Get(isolate)->InstanceTemplate()->NewInstance(ctx).ToLocal(&obj)) return;
  auto* e = new RawEdge{qn::Device::getSafeAreaEdge(), {}};
  obj->SetAlignedPointerInInternalField(0, e);
  // The handle is strong at first and becomes weak on the next line, with the struct itself as the
  // parameter that rawEdgeGone receives.
  e->handle.Reset(isolate, obj);
  e->handle.SetWeak(e, rawEdgeGone, v8::WeakCallbackType::kParameter);
  info.GetReturnValue().Set(obj);
}

// Runs as a register callback when the engine starts. It fills the handles that outlive it,
// gAttrKeys and gEdgeClass, and publishes RawCanvas, RawInfo and rawSafeAreaEdge as globals. These
// have to exist before the setup script is evaluated.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Object> g = global->getJSObject();
  for (int a = 0; a < kAttrCount; ++a) {
    // Internalized once here, so a lookup in rawFillText creates no string.
    gAttrKeys[a].Reset(isolate, v8::String::NewFromUtf8(isolate, kAttrNames[a], v8::NewStringType::kInternalized)
                                    .ToLocalChecked());
  }
  v8::Local<v8::FunctionTemplate> canvas = v8::FunctionTemplate::New(isolate, rawCanvasNew);
  // One internal field, the number canvasOf checks for and the slot rawCanvasNew writes.
  canvas->InstanceTemplate()->SetInternalFieldCount(1);
  canvas->PrototypeTemplate()->Set(isolate, "fillText", v8::FunctionTemplate::New(isolate, rawFillText));
  canvas->PrototypeTemplate()->Set(isolate, "clearRect", v8::FunctionTemplate::New(isolate, rawClearRect));
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawCanvas"), canvas->GetFunction(ctx).ToLocalChecked()).Check();

  v8::Local<v8::FunctionTemplate> infoClass = v8::FunctionTemplate::New(isolate, rawInfoNew);
  infoClass->InstanceTemplate()->SetInternalFieldCount(1);
  // The accessor sits on the prototype and finds its instance through the receiver, so x is not an
  // own property of the object.
  infoClass->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "x"),
                                                      v8::FunctionTemplate::New(isolate, rawXGet),
                                                      v8::FunctionTemplate::New(isolate, rawXSet));
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawInfo"), infoClass->GetFunction(ctx).ToLocalChecked())
      .Check();

  v8::Local<v8::FunctionTemplate> edge = v8::FunctionTemplate::New(isolate, rawEdgeCtor);
  edge->InstanceTemplate()->SetInternalFieldCount(1);
  // This class gets no global name. Script meets its instances only as results of rawSafeAreaEdge.
  gEdgeClass.Reset(isolate, edge);
  // A bare function and not a class, since the bound call it is compared with is also made without
  // an instance.
  g->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "rawSafeAreaEdge"),
         v8::FunctionTemplate::New(isolate, rawSafeAreaEdge)->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

// Creates everything once, on first use. The raw canvas must exist before the script runs new
// RawCanvas(), and the register callbacks must be added before start(). Nothing is torn down, so
// the objects serve every benchmark until the process ends.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::FATAL;  // the facade's "no current application" lines
    // The canvas takes ownership of its delegate. The canvas itself is only referred to by this
    // pointer and the RawCanvas field, and it is not freed.
    gRawCanvas = new qn::CanvasRenderingContext2D(256, 64, std::make_unique<NopDelegate>());
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_quarn_manual);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    se::Value bound;
    // The bound side gets a second canvas of the same 256 by 64 size with its own delegate. The
    // state set through one side therefore cannot make the setters of the other cheaper or dearer.
    qn::kit::wrapPointer(new qn::CanvasRenderingContext2D(256, 64, std::make_unique<NopDelegate>()), &bound,
                         nullptr, true);
    // Makes the wrapper a global, so the loop runner can find it by the name "boundCanvas" like
    // the objects made in script.
    eng->getGlobalObject()->setProperty("boundCanvas", bound);
    // All loops make 1000 calls. The attrs object is shared by all three sides and is never
    // changed. The edge loops take no target, because they call a global or static function
    // directly; their three bodies differ only in what makes the object.
    eng->evalString(
        "var rawCanvas = new RawCanvas();"
        "var plainCanvas = {fillText: function(t, x, y, w, a) { this.font = a.font; this.fillStyle = a.fillStyle;"
        " this.textAlign = a.textAlign; this.textBaseline = a.textBaseline; this.lineWidth = a.lineWidth; },"
        " clearRect: function(x, y, w, h) { this.w = w; }};"
        "var attrs = {font: '20px Arial', fillStyle: '#ff0000', textAlign: 'center', textBaseline: 'middle',"
        " lineWidth: 2};"
        "function loopFillText(c) { for (var i = 0; i < 1000; ++i) c.fillText('score', 10, 20, undefined, attrs); }"
        "function loopClearRect(c) { for (var i = 0; i < 1000; ++i) c.clearRect(0, 0, 16, 16); }"
        "var boundInfo = new jsb.ISystemWindowInfo(), rawInfo = new RawInfo(), plainInfo = {x: -1};"
        "function loopXGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.x; return n; }"
        "function loopXSet(o) { for (var i = 0; i < 1000; ++i) o.x = i; }"
        "var Device = jsb.Device;"
        "function loopEdgeBound() { for (var i = 0; i < 1000; ++i) Device.getSafeAreaEdge(); }"
        "function loopEdgeRaw() { for (var i = 0; i < 1000; ++i) rawSafeAreaEdge(); }"
        "function loopEdgePlain() { for (var i = 0; i < 1000; ++i) ({x: 0, y: 0, z: 0, w: 0}); }");
    return eng;
  }();
  return e;
}

// A null target is for loops that take no object, which here means the edge loops. Collection is
// off unless asked for.
void runLoop(benchmark::State& state, const char* loop, const char* target, bool collect = false) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink, collect);
}

void BM_FillTextFiveAttributes_Raw(benchmark::State& s) { runLoop(s, "loopFillText", "rawCanvas"); }
void BM_FillTextFiveAttributes_Bound(benchmark::State& s) { runLoop(s, "loopFillText", "boundCanvas"); }
// Stores five properties on the object and draws nothing, so it gives the price of the script call
// with its attribute reads.
void BM_FillTextFiveAttributes_PlainObject(benchmark::State& s) { runLoop(s, "loopFillText", "plainCanvas"); }
void BM_WindowInfoXGet_Raw(benchmark::State& s) { runLoop(s, "loopXGet", "rawInfo"); }
void BM_WindowInfoXGet_Bound(benchmark::State& s) { runLoop(s, "loopXGet", "boundInfo"); }
void BM_WindowInfoXGet_PlainObject(benchmark::State& s) { runLoop(s, "loopXGet", "plainInfo"); }
void BM_WindowInfoXSet_Raw(benchmark::State& s) { runLoop(s, "loopXSet", "rawInfo"); }
void BM_WindowInfoXSet_Bound(benchmark::State& s) { runLoop(s, "loopXSet", "boundInfo"); }
// Starts from x = -1 and ends at 999, as each loop writes 0 to 999.
void BM_WindowInfoXSet_PlainObject(benchmark::State& s) { runLoop(s, "loopXSet", "plainInfo"); }
void BM_ClearRect_Raw(benchmark::State& s) { runLoop(s, "loopClearRect", "rawCanvas"); }
void BM_ClearRect_Bound(benchmark::State& s) { runLoop(s, "loopClearRect", "boundCanvas"); }
void BM_ClearRect_PlainObject(benchmark::State& s) { runLoop(s, "loopClearRect", "plainCanvas"); }
// Collection is on because every call leaves one script object and one native struct behind, 1000
// of each per loop. The weak callbacks then free them batch by batch.
void BM_SafeAreaEdgeAndCollect_Raw(benchmark::State& s) { runLoop(s, "loopEdgeRaw", nullptr, true); }
void BM_SafeAreaEdgeAndCollect_Bound(benchmark::State& s) { runLoop(s, "loopEdgeBound", nullptr, true); }
// Makes an object literal per turn with four numbers in it: the allocation and collection cost
// without any native copy or weak handle.
void BM_SafeAreaEdgeAndCollect_PlainObject(benchmark::State& s) { runLoop(s, "loopEdgePlain", nullptr, true); }

// Paired (raw and bound back to back per iteration; the ratio counter is the figure to judge).
void paired(benchmark::State& state, const char* rawLoop, const char* rawTarget, const char* boundLoop,
            const char* boundTarget, bool collect = false) {
  // Takes two loop names, unlike runLoop, because the edge functions differ by name and not by
  // target.
  qn::bench::runPairedScriptLoops(state, engine(), rawLoop, rawTarget, boundLoop, boundTarget, &gSink, collect);
}
void BM_Paired_FillTextFiveAttributes(benchmark::State& s) {
  // The loop is the same on both sides, so only the canvas object changes.
  paired(s, "loopFillText", "rawCanvas", "loopFillText", "boundCanvas");
}
void BM_Paired_WindowInfoXGet(benchmark::State& s) { paired(s, "loopXGet", "rawInfo", "loopXGet", "boundInfo"); }
void BM_Paired_WindowInfoXSet(benchmark::State& s) { paired(s, "loopXSet", "rawInfo", "loopXSet", "boundInfo"); }
void BM_Paired_ClearRect(benchmark::State& s) { paired(s, "loopClearRect", "rawCanvas", "loopClearRect", "boundCanvas"); }
void BM_Paired_SafeAreaEdgeAndCollect(benchmark::State& s) {
  // Two different loops without targets, and collection on for both sides alike.
  paired(s, "loopEdgeRaw", nullptr, "loopEdgeBound", nullptr, true);
}

BENCHMARK(BM_FillTextFiveAttributes_Raw);
BENCHMARK(BM_FillTextFiveAttributes_Bound);
BENCHMARK(BM_FillTextFiveAttributes_PlainObject);
BENCHMARK(BM_WindowInfoXGet_Raw);
BENCHMARK(BM_WindowInfoXGet_Bound);
BENCHMARK(BM_WindowInfoXGet_PlainObject);
BENCHMARK(BM_WindowInfoXSet_Raw);
BENCHMARK(BM_WindowInfoXSet_Bound);
BENCHMARK(BM_WindowInfoXSet_PlainObject);
BENCHMARK(BM_ClearRect_Raw);
BENCHMARK(BM_ClearRect_Bound);
BENCHMARK(BM_ClearRect_PlainObject);
BENCHMARK(BM_SafeAreaEdgeAndCollect_Raw);
BENCHMARK(BM_SafeAreaEdgeAndCollect_Bound);
BENCHMARK(BM_SafeAreaEdgeAndCollect_PlainObject);

BENCHMARK(BM_Paired_FillTextFiveAttributes);
BENCHMARK(BM_Paired_WindowInfoXGet);
BENCHMARK(BM_Paired_WindowInfoXSet);
BENCHMARK(BM_Paired_ClearRect);
BENCHMARK(BM_Paired_SafeAreaEdgeAndCollect);

}  // namespace

BENCHMARK_MAIN();
