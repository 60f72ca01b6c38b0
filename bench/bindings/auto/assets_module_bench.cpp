// The asset module's hot paths, each against a raw engine callback (a V8 FunctionTemplate) doing the same
// work in the same process, with a plain script object's property access beside them:
//   - `TextureBase._width` get and set;
//   - `Texture2D.getMipmaps` (a new array of the images' own script objects);
//   - converting a realistic plain-object pass description to a full pass description (`IPassStates`
//     "overrides", whose argument goes through the "IPassInfoFull" struct converter).
// Each iteration runs a script loop of kCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-primitive.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"

namespace {

// Passed by address to the shared loop runner for every benchmark below.
double gSink = 0;

// Gets the native object from internal field 0, or null when the receiver does not have exactly
// one such field. The cast is unchecked: T must match what the class's constructor callback
// stored, Texture2D for RawTexture and IPassStates for RawPassStates.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// A texture kept for the process, as the bound side's script object keeps its own.
void rawTextureNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = new qn::Texture2D();
  // Takes a reference that is never given back, so the pointer in the internal field stays valid
  // however long script uses the object.
  t->addRef();
  info.This()->SetAlignedPointerInInternalField(0, t);
}
// Reads the field directly. The cast to double selects the return value's number overload.
void rawWidthGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::Texture2D>(info);
  if (t != nullptr) info.GetReturnValue().Set(static_cast<double>(t->_width));
}
// Stores straight into the field after a ToUint32 conversion; a conversion that throws stores 0,
// and a call without an argument leaves the width as it was.
void rawWidthSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::Texture2D>(info);
  if (t == nullptr || info.Length() < 1) return;
  t->_width = info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}
// The same work as the binding: a new array, each image's own script object found through its link.
void rawGetMipmaps(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* t = rawSelf<qn::Texture2D>(info);
  if (t == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  // Bound by reference, and the list is only read while the result array is filled.
  const auto& list = t->getMipmaps();
  // Created at its final length, so the loop fills slots and does not grow the array.
  v8::Local<v8::Array> arr = v8::Array::New(isolate, static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    // The link leads from a native image back to the script object that stands for it. An empty
    // slot in the list has no image to ask, so it is tested first.
    se::Object* link = list[i] ? qn::kit::getScriptLink(list[i].get()) : nullptr;
    // An empty slot, or an image without a script object, becomes null in the result. Indices thus
    // stay in step with the native list.
    v8::Local<v8::Value> v = v8::Null(isolate);
    if (link != nullptr) v = link->getJSObject();
    arr->Set(ctx, static_cast<uint32_t>(i), v).Check();
  }
  info.GetReturnValue().Set(arr);
}

// The hand-written reading of the same pass description: every property the description has is looked up
// by name (as a conversion must), present ones converted into a full description; then the set pass-state
// fields are copied over the target.
v8::Local<v8::String> key(v8::Isolate* isolate, const char* name) {
  // Internalized, because V8 looks properties up by unique name strings. The string is requested
  // again for every lookup, so that cost is part of the raw figure.
  return v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked();
}
// Converts any value to UTF-8. If the conversion fails, for example because toString throws, the
// buffer is null and the result is an empty string. The explicit length keeps embedded NULs.
std::string text(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  v8::String::Utf8Value s(isolate, v);
  return *s != nullptr ? std::string(*s, s.length()) : std::string();
}
// Calls fn(index, value) for each of `names` that the object holds with a value other than undefined or null.
template <size_t N, typename F>
void eachPresent(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Object> o, const char* const (&names)[N],
                 F&& fn) {
  // N comes from the name array itself, so a table can grow without a separate count to update.
  // The index given to fn is the name's position in the table, and the callers choose the field by
  // it.
  for (size_t i = 0; i < N; ++i) {
    v8::Local<v8::Value> v;
    // Get returns an empty handle when a getter throws; such a property is treated as absent.
    if (!o->Get(ctx, key(isolate, names[i])).ToLocal(&v) || v->IsNullOrUndefined()) continue;
    fn(i, v);
  }
}
// Converts with ToUint32 and casts without a range check, so an unknown number passes through as
// it is. A conversion that throws gives the enumerator with value 0.
template <typename E>
E asEnum(v8::Local<v8::Context> ctx, v8::Local<v8::Value> v) {
  return static_cast<E>(v->Uint32Value(ctx).FromMaybe(0));
}
// The positions are the case labels in rawOverrides: "priority" is 0, "phase" 7, "program" 10 and
// "defines" 17. Inserting or moving a name means renumbering the cases there.
constexpr const char* kPassNames[] = {"priority", "primitive", "stage", "rasterizerState", "depthStencilState",
                                      "blendState", "dynamicStates", "phase", "pass", "subpass", "program",
                                      "embeddedMacros", "propertyIndex", "switch", "properties", "passIndex",
                                      "subpassID", "defines", "stateOverrides"};
// The order is relied on by index: 0 to 4 are the flags, 7 is the cull mode and 8 to 11 are the
// float values. Entries 5 and 6 are looked up, but their values are not stored.
constexpr const char* kRasterizerNames[] = {"isDiscard", "isFrontFaceCCW", "depthBiasEnabled", "isDepthClip",
                                            "isMultisample", "polygonMode", "shadeModel", "cullMode", "depthBias",
                                            "depthBiasClamp", "depthBiasSlop", "lineWidth"};
constexpr const char* kDepthNames[] = {"depthTest", "depthWrite", "stencilTestFront", "stencilTestBack", "depthFunc",
                                       "stencilFuncFront", "stencilReadMaskFront", "stencilWriteMaskFront",
                                       "stencilFailOpFront", "stencilZFailOpFront", "stencilPassOpFront",
                                       "stencilRefFront", "stencilFuncBack", "stencilReadMaskBack",
                                       "stencilWriteMaskBack", "stencilFailOpBack", "stencilZFailOpBack",
                                       "stencilPassOpBack", "stencilRefBack"};
// Only entry 3, "targets", is converted; the other names are looked up for their cost alone.
constexpr const char* kBlendNames[] = {"isA2C", "isIndepend", "blendColor", "targets"};
// Entries 0 to 2 are stored in the target. The remaining five are looked up and then dropped.
constexpr const char* kTargetNames[] = {"blend", "blendSrc", "blendDst", "blendEq", "blendSrcAlpha", "blendDstAlpha",
                                        "blendAlphaEq", "blendColorMask"};

// Reads the description in two levels: eachPresent walks the pass names, and the nested states
// walk their own tables in the same way. With the pass object of the setup script that makes 19 +
// 12 + 19 + 4 + 8 = 62 lookups by name per call, plus the two defines. A wrong receiver, argument
// count or argument type returns before any work.
void rawOverrides(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = rawSelf<qn::IPassStates>(info);
  if (self == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  // A fresh description per call, so nothing set by an earlier call can carry over into this one.
  qn::IPassInfoFull full;
  // The callback runs only for present names. The setup script's pass has 7 of the 19, so 12
  // lookups end without a conversion.
  eachPresent(isolate, ctx, info[0].As<v8::Object>(), kPassNames, [&](size_t i, v8::Local<v8::Value> v) {
    switch (i) {
      case 0: full.priority = v->Int32Value(ctx).FromMaybe(0); break;
      case 1: full.primitive = asEnum<qn::gfx::PrimitiveMode>(ctx, v); break;
      case 2: full.stage = v->Uint32Value(ctx).FromMaybe(0); break;
      case 3: {
        // Starts with nothing set. A value that is present but is not an object therefore still
        // gives the pass a rasterizer state, one that overrides no field.
        qn::RasterizerStateInfo rs;
        if (v->IsObject()) {
          eachPresent(isolate, ctx, v.As<v8::Object>(), kRasterizerNames, [&](size_t k, v8::Local<v8::Value> f) {
            if (k < 5) {
              // Pointers to the optional flags in the order of the first five names, so k picks
              // the field directly. Assigning through the pointer also marks the optional as set,
              // which tells a false flag from one that was not given.
              boost::optional<bool>* flags[5] = {&rs.isDiscard, &rs.isFrontFaceCCW, &rs.depthBiasEnabled,
                                                 &rs.isDepthClip, &rs.isMultisample};
              *flags[k] = f->BooleanValue(isolate);
            } else if (k == 7) {
              rs.cullMode = asEnum<qn::gfx::CullMode>(ctx, f);
            } else if (k >= 8) {
              // Four float fields for k from 8 to 11: "depthBias" at 8 lands in slot 0 and
              // "lineWidth" at 11 in slot 3. A name added after "lineWidth" would index past this
              // table.
              boost::optional<float>* floats[4] = {&rs.depthBias, &rs.depthBiasClamp, &rs.depthBiasSlop, &rs.lineWidth};
              *floats[k - 8] = static_cast<float>(f->NumberValue(ctx).FromMaybe(0));
            }
          });
        }
        // Assigned after the nested walk, since the description takes the state as it is at this
        // point.
        full.rasterizerState = rs;
        break;
      }
      case 4: {
        // Built up in the same way as the rasterizer state: a local is filled from the nested
        // object and then assigned as a whole.
        qn::DepthStencilStateInfo ds;
        if (v->IsObject()) {
          eachPresent(isolate, ctx, v.As<v8::Object>(), kDepthNames, [&](size_t k, v8::Local<v8::Value> f) {
            if (k == 0) ds.depthTest = f->BooleanValue(isolate);
            if (k == 1) ds.depthWrite = f->BooleanValue(isolate);
            if (k >= 2) ds.stencilRefBack = f->Uint32Value(ctx).FromMaybe(0);
          });
        }
        full.depthStencilState = ds;
        break;
      }
      case 5: {
        qn::BlendStateInfo bs;
        if (v->IsObject()) {
          eachPresent(isolate, ctx, v.As<v8::Object>(), kBlendNames, [&](size_t k, v8::Local<v8::Value> f) {
            // Skips every name but "targets", and also a "targets" value that is not an array; the
            // state's target list is then left unset.
            if (k != 3 || !f->IsArray()) return;
            v8::Local<v8::Array> arr = f.As<v8::Array>();
            // Sized to the script array up front, so list[t] is valid for each index of the loop.
            qn::BlendTargetInfoList list(arr->Length());
            for (uint32_t t = 0; t < arr->Length(); ++t) {
              v8::Local<v8::Value> e;
              // An entry that is missing or not an object keeps its default target. The later
              // entries still land at their own index.
              if (!arr->Get(ctx, t).ToLocal(&e) || !e->IsObject()) continue;
              eachPresent(isolate, ctx, e.As<v8::Object>(), kTargetNames, [&](size_t n, v8::Local<v8::Value> g) {
                if (n == 0) list[t].blend = g->BooleanValue(isolate);
                if (n == 1) list[t].blendSrc = asEnum<qn::gfx::BlendFactor>(ctx, g);
                if (n == 2) list[t].blendDst = asEnum<qn::gfx::BlendFactor>(ctx, g);
              });
            }
            // The list is local to this callback and not used again, so it is moved rather than
            // copied.
            bs.targets = std::move(list);
          });
        }
        full.blendState = bs;
        break;
      }
      case 7: full.phase = text(isolate, v); break;
      case 10: full.program = text(isolate, v); break;
      case 17: {
        // This break leaves the switch, so a "defines" value that is not an object is ignored.
        if (!v->IsObject()) break;
        v8::Local<v8::Object> d = v.As<v8::Object>();
        // Lists the object's own enumerable property names, since the names of the defines are
        // free and no table can hold them.
        v8::Local<v8::Array> keys = d->GetOwnPropertyNames(ctx).ToLocalChecked();
        for (uint32_t k = 0; k < keys->Length(); ++k) {
          v8::Local<v8::Value> name = keys->Get(ctx, k).ToLocalChecked();
          v8::Local<v8::Value> e = d->Get(ctx, name).ToLocalChecked();
          auto slot = full.defines[text(isolate, name)];
          if (e->IsNumber()) {
            slot = e->Int32Value(ctx).FromMaybe(0);
          } else if (e->IsBoolean()) {
            slot = e->BooleanValue(isolate);
          } else if (e->IsString()) {
            slot = text(isolate, e);
          }
        }
        break;
      }
      // Names without a case, such as "dynamicStates" or "switch", have already been fetched by
      // eachPresent; their values are dropped here. They stay in the table so that the raw side
      // pays for the same lookups as a full conversion.
      default: break;
    }
  });
  // Merges the finished description into the receiver. Nothing is written to self before this
  // call.
  self->overrides(full);
}
void rawStatesNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::IPassStates());  // kept for the process
}

// Runs as a register callback of the script engine and publishes RawTexture and RawPassStates as
// global constructors, which the setup script then calls with new. Each Check() aborts the process
// if the global cannot be set.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> tex = v8::FunctionTemplate::New(isolate, rawTextureNew);
  // One internal field, the count that rawSelf insists on and the slot that rawTextureNew writes.
  tex->InstanceTemplate()->SetInternalFieldCount(1);
  // An accessor on the prototype: the callbacks get the instance as receiver, so all textures
  // share this one pair of functions.
  tex->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "_width"),
                                                v8::FunctionTemplate::New(isolate, rawWidthGet),
                                                v8::FunctionTemplate::New(isolate, rawWidthSet));
  tex->PrototypeTemplate()->Set(isolate, "getMipmaps", v8::FunctionTemplate::New(isolate, rawGetMipmaps));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawTexture"), tex->GetFunction(ctx).ToLocalChecked())
      .Check();
  v8::Local<v8::FunctionTemplate> states = v8::FunctionTemplate::New(isolate, rawStatesNew);
  // The same single-field rule as for the texture class, here for the pointer stored by
  // rawStatesNew.
  states->InstanceTemplate()->SetInternalFieldCount(1);
  states->PrototypeTemplate()->Set(isolate, "overrides", v8::FunctionTemplate::New(isolate, rawOverrides));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawPassStates"), states->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

// Builds the engine and the script objects once, on the first call, and keeps them for all
// benchmarks. Registration has to come before start(), the script after it, and the copying of the
// images last, because it needs both textures to exist.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(register_all_assets);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // The images are held by a global array, so their script objects stay reachable and can be
    // found again from the native images. Four images make loopMipmaps return 1000 x 4 = 4000 on
    // each side. The pass object sets only a few fields of each nested state, so most lookups
    // miss.
    eng->evalString(
        "var boundTex = new jsb.Texture2D(), rawTex = new RawTexture(), plainTex = {_width: 0};"
        "var images = [new jsb.ImageAsset(), new jsb.ImageAsset(), new jsb.ImageAsset(), new jsb.ImageAsset()];"
        "boundTex.syncMipmapsForJS(images);"
        "plainTex.getMipmaps = function() { return [images[0], images[1], images[2], images[3]]; };"
        "var boundStates = new jsb.IPassStates(), rawStates = new RawPassStates();"
        "var plainStates = {overrides: function(d) { this.priority = d.priority; this.phase = d.phase;"
        " this.rasterizerState = {cullMode: d.rasterizerState.cullMode}; return this; }};"
        "var pass = {program: 'builtin-standard|standard-vs|standard-fs', priority: 128, phase: 'default',"
        " rasterizerState: {cullMode: 1}, depthStencilState: {depthTest: true, depthWrite: false},"
        " blendState: {targets: [{blend: true, blendSrc: 2, blendDst: 4}]}, defines: {USE_INSTANCING: true, LAYERS: 2}};"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o._width; return n; }"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o._width = i; }"
        "function loopMipmaps(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.getMipmaps().length; return n; }"
        "function loopPass(o) { for (var i = 0; i < 1000; ++i) o.overrides(pass); }");
    // The raw texture holds the same images as the bound one.
    se::HandleScopeGuard scope;
    se::Value raw;
    eng->getGlobalObject()->getProperty("rawTex", &raw);
    se::Value bound;
    eng->getGlobalObject()->getProperty("boundTex", &bound);
    // RawTexture is made by a plain V8 template and stores its pointer in internal field 0, so it
    // is read from there; the bound texture below gives its pointer through getPrivateData().
    auto* rawTexture = static_cast<qn::Texture2D*>(
        raw.toObject()->getJSObject()->GetAlignedPointerFromInternalField(0));
    // Hands the bound texture's native list to the raw one. Without this the raw getMipmaps would
    // build an empty array and look faster than it is.
    rawTexture->syncMipmapsForJS(static_cast<qn::Texture2D*>(bound.toObject()->getPrivateData())->getMipmaps());
    return eng;
  }();
  return e;
}

// The loop and target are names of script globals defined in engine(). Calling engine() here means
// the first benchmark to run triggers the setup.
void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

void BM_TextureWidthGet_Raw(benchmark::State& s) { runLoop(s, "loopGet", "rawTex"); }
void BM_TextureWidthGet_Bound(benchmark::State& s) { runLoop(s, "loopGet", "boundTex"); }
// A plain data property, with no native call behind it: the lower bound for the two figures above.
void BM_TextureWidthGet_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plainTex"); }
// Writes 0 to 999 on each loop, so the texture's width ends at 999.
void BM_TextureWidthSet_Raw(benchmark::State& s) { runLoop(s, "loopSet", "rawTex"); }
void BM_TextureWidthSet_Bound(benchmark::State& s) { runLoop(s, "loopSet", "boundTex"); }
void BM_TextureWidthSet_PlainObject(benchmark::State& s) { runLoop(s, "loopSet", "plainTex"); }
void BM_GetMipmaps_Raw(benchmark::State& s) { runLoop(s, "loopMipmaps", "rawTex"); }
void BM_GetMipmaps_Bound(benchmark::State& s) { runLoop(s, "loopMipmaps", "boundTex"); }
// Builds a four-element array literal in script, so this side allocates a new array per call as
// the other two do.
void BM_GetMipmaps_PlainObject(benchmark::State& s) { runLoop(s, "loopMipmaps", "plainTex"); }
void BM_PassInfoFromPlainObject_Raw(benchmark::State& s) { runLoop(s, "loopPass", "rawStates"); }
void BM_PassInfoFromPlainObject_Bound(benchmark::State& s) { runLoop(s, "loopPass", "boundStates"); }
// Copies three fields and builds one small object. It shows what script alone costs and is not an
// equal amount of work to the full conversion.
void BM_PassInfoFromPlainObject_PlainObject(benchmark::State& s) { runLoop(s, "loopPass", "plainStates"); }

BENCHMARK(BM_TextureWidthGet_Raw);
BENCHMARK(BM_TextureWidthGet_Bound);
BENCHMARK(BM_TextureWidthGet_PlainObject);
BENCHMARK(BM_TextureWidthSet_Raw);
BENCHMARK(BM_TextureWidthSet_Bound);
BENCHMARK(BM_TextureWidthSet_PlainObject);
BENCHMARK(BM_GetMipmaps_Raw);
BENCHMARK(BM_GetMipmaps_Bound);
BENCHMARK(BM_GetMipmaps_PlainObject);
BENCHMARK(BM_PassInfoFromPlainObject_Raw);
BENCHMARK(BM_PassInfoFromPlainObject_Bound);
BENCHMARK(BM_PassInfoFromPlainObject_PlainObject);

}  // namespace

BENCHMARK_MAIN();
