// The effect and shader bindings' hot paths, each against a raw engine callback (a V8 FunctionTemplate)
// doing the same work in the same process, with a plain script object beside them:
//   - reading `EffectAsset.shaders` of an effect of eight shaders (a new array of eight new objects, each
//     owning a copy of its shader description, freed when collected);
//   - converting a plain-object shader description (`EffectAsset.shaders` assigned a one-element array:
//     every property of "IShaderInfo" looked up by name, present ones converted, nested records included);
//   - `IBlockInfo.binding` get and set.
// Each iteration runs a script loop of kScriptLoopCalls calls; the paired forms time raw and bound loops
// back to back and report the ratio.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "core/assets/EffectAsset.h"

namespace {

// Measures what the effect, shader and block bindings cost per call against hand-written V8
// callbacks that do the same work. The first benchmark to run makes engine() start one script
// engine, install the raw classes through registerRaw and evaluate a script that creates the raw,
// bound and plain targets and the loop functions. Later benchmarks reuse these globals, so a value
// written by one loop is seen by the next. runPaired and runLoop pass loop and target names to the
// shared helpers, which add numeric results to gSink.
double gSink = 0;

// Returns the native pointer that a constructor callback stored in field 0, or null when the
// receiver has no such field, as when an accessor is invoked on an ordinary object. The field
// carries no type, so T has to be the type the matching constructor stored.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// A Global, because the Local made in registerRaw dies with that function's handle scope.
// registerRaw has to fill it before the first rawShadersGet.
v8::Global<v8::ObjectTemplate>& shaderTemplate() {
  static v8::Global<v8::ObjectTemplate> t;
  return t;
}

// An owned copy: the object's internal field points at it; a weak handle deletes it when collected.
struct OwnedShader {
  qn::IShaderInfo info;
  v8::Global<v8::Object> handle;
};
// Runs as V8's first-pass weak callback, where the handle must be reset before returning and other
// V8 calls are not allowed. The parameter is the OwnedShader given to SetWeak, so the one delete
// frees the description copy together with its handle.
void freeShader(const v8::WeakCallbackInfo<OwnedShader>& data) {
  OwnedShader* owned = data.GetParameter();
  owned->handle.Reset();
  delete owned;
}

void rawEffectNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* e = new qn::EffectAsset();  // kept for the process
  e->addRef();
  info.This()->SetAlignedPointerInInternalField(0, e);
}
// With the eight shaders of the set-up script, a loop of 1000 calls leaves 8000 description copies
// for the collector to free.
void rawShadersGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* e = rawSelf<qn::EffectAsset>(info);
  if (e == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  const auto& list = e->getShaders();
  v8::Local<v8::Array> arr = v8::Array::New(isolate, static_cast<int>(list.size()));
  v8::Local<v8::ObjectTemplate> tmpl = shaderTemplate().Get(isolate);
  for (size_t i = 0; i < list.size(); ++i) {
    auto* owned = new OwnedShader{list[i], {}};
    v8::Local<v8::Object> obj = tmpl->NewInstance(ctx).ToLocalChecked();
    // The field and the Global are set before SetWeak, so once the object can be collected the
    // callback's parameter leads to a complete OwnedShader. Until the call returns, obj and arr
    // hold the object strongly.
    obj->SetAlignedPointerInInternalField(0, owned);
    owned->handle.Reset(isolate, obj);
    owned->handle.SetWeak(owned, freeShader, v8::WeakCallbackType::kParameter);
    arr->Set(ctx, static_cast<uint32_t>(i), obj).Check();
  }
  info.GetReturnValue().Set(arr);
}

// The hand-written reading of a plain-object shader description: every field looked up by name in table
// order, present ones converted (nested records and lists too).
v8::Local<v8::String> key(v8::Isolate* isolate, const char* name) {
  return v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked();
}
// A string conversion that throws leaves *s null and gives an empty string. Passing the length
// keeps embedded zero characters.
std::string text(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  v8::String::Utf8Value s(isolate, v);
  return *s != nullptr ? std::string(*s, s.length()) : std::string();
}
// Looks the names up in table order and passes fn the index, not the name, so callers pick the
// field by position. A value that isn't an object yields no calls; a null, undefined or unreadable
// property is skipped and the target field keeps its default. For the define {name:
// 'USE_INSTANCING', type: 'boolean'} all seven names are looked up, but fn runs just for 0 and 1.
template <size_t N, typename F>
void eachPresent(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Value> from,
                 const char* const (&names)[N], F&& fn) {
  if (!from->IsObject()) return;
  v8::Local<v8::Object> o = from.As<v8::Object>();
  for (size_t i = 0; i < N; ++i) {
    v8::Local<v8::Value> v;
    if (!o->Get(ctx, key(isolate, names[i])).ToLocal(&v) || v->IsNullOrUndefined()) continue;
    fn(i, v);
  }
}
// Sizes *out to the array and lets fn fill each slot in place; in the fresh vectors used here, a
// slot whose element can't be read stays default constructed. A value that isn't an array leaves
// *out as it was.
template <typename E, typename F>
void eachElement(v8::Local<v8::Context> ctx, v8::Local<v8::Value> from, std::vector<E>* out, F&& fn) {
  if (!from->IsArray()) return;
  v8::Local<v8::Array> arr = from.As<v8::Array>();
  out->resize(arr->Length());
  for (uint32_t i = 0; i < arr->Length(); ++i) {
    v8::Local<v8::Value> e;
    if (arr->Get(ctx, i).ToLocal(&e)) fn(e, &(*out)[i]);
  }
}
std::vector<std::string> texts(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Value> from) {
  std::vector<std::string> out;
  eachElement(ctx, from, &out, [&](v8::Local<v8::Value> e, std::string* s) { *s = text(isolate, e); });
  return out;
}
// Positions in this table are the case labels in readShader, and the tables below feed index tests
// in the same way, so inserting or reordering a name means renumbering those tests. A name without
// a branch, such as 'builtins' at 5, costs a lookup but its value is dropped.
constexpr const char* kShaderNames[] = {"name", "hash", "glsl4", "glsl3", "glsl1", "builtins", "defines", "attributes",
                                        "blocks", "samplerTextures", "samplers", "textures", "buffers", "images",
                                        "subpassInputs", "descriptors"};
constexpr const char* kSourceNames[] = {"vert", "frag", "compute"};
constexpr const char* kDefineNames[] = {"name", "type", "range", "options", "defaultVal", "defines", "editor"};
constexpr const char* kAttributeNames[] = {"name", "format", "isNormalized", "stream", "isInstanced", "location",
                                           "defines"};
constexpr const char* kBlockNames[] = {"binding", "name", "members", "stageFlags", "defines"};
constexpr const char* kUniformNames[] = {"name", "type", "count"};
constexpr const char* kTextureNames[] = {"binding", "name", "type", "count", "stageFlags", "defines"};

void readSource(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Value> v, qn::IShaderSource* s) {
  eachPresent(isolate, ctx, v, kSourceNames, [&](size_t k, v8::Local<v8::Value> f) {
    if (k == 0) s->vert = text(isolate, f);
    if (k == 1) s->frag = text(isolate, f);
    if (k == 2) s->compute = text(isolate, f);
  });
}
// Nests eachElement for lists and eachPresent for the records in them. The set-up description
// reaches cases 0, 1, 2, 6, 7, 8 and 9; its other names are absent, so eachPresent skips them
// before the switch.
void readShader(v8::Isolate* isolate, v8::Local<v8::Context> ctx, v8::Local<v8::Value> v, qn::IShaderInfo* s) {
  eachPresent(isolate, ctx, v, kShaderNames, [&](size_t i, v8::Local<v8::Value> f) {
    switch (i) {
      case 0: s->name = text(isolate, f); break;
      case 1: s->hash = f->Uint32Value(ctx).FromMaybe(0); break;
      case 2: readSource(isolate, ctx, f, &s->glsl4); break;
      case 3: readSource(isolate, ctx, f, &s->glsl3); break;
      case 4: readSource(isolate, ctx, f, &s->glsl1); break;
      case 6:
        eachElement(ctx, f, &s->defines, [&](v8::Local<v8::Value> e, qn::IDefineInfo* d) {
          eachPresent(isolate, ctx, e, kDefineNames, [&](size_t k, v8::Local<v8::Value> g) {
            if (k == 0) d->name = text(isolate, g);
            if (k == 1) d->type = text(isolate, g);
            if (k == 3) d->options = texts(isolate, ctx, g);
          });
        });
        break;
      case 7:
        eachElement(ctx, f, &s->attributes, [&](v8::Local<v8::Value> e, qn::IAttributeInfo* a) {
          eachPresent(isolate, ctx, e, kAttributeNames, [&](size_t k, v8::Local<v8::Value> g) {
            if (k == 0) a->name = text(isolate, g);
            if (k == 1) a->format = static_cast<qn::gfx::Format>(g->Uint32Value(ctx).FromMaybe(0));
            if (k == 5) a->location = g->Uint32Value(ctx).FromMaybe(0);
          });
        });
        break;
      case 8:
        // Goes three levels deep: shader, block, member. The 'Constants' block sizes b->members to
        // 2, and each member record is then read through kUniformNames, giving mainColor and
        // tilingOffset type 16 and count 1.
        eachElement(ctx, f, &s->blocks, [&](v8::Local<v8::Value> e, qn::IBlockInfo* b) {
          eachPresent(isolate, ctx, e, kBlockNames, [&](size_t k, v8::Local<v8::Value> g) {
            if (k == 0) b->binding = g->Uint32Value(ctx).FromMaybe(0);
            if (k == 1) b->name = text(isolate, g);
            if (k == 2) {
              eachElement(ctx, g, &b->members, [&](v8::Local<v8::Value> m, qn::gfx::Uniform* u) {
                eachPresent(isolate, ctx, m, kUniformNames, [&](size_t n, v8::Local<v8::Value> h) {
                  if (n == 0) u->name = text(isolate, h);
                  if (n == 1) u->type = static_cast<qn::gfx::Type>(h->Uint32Value(ctx).FromMaybe(0));
                  if (n == 2) u->count = h->Uint32Value(ctx).FromMaybe(0);
                });
              });
            }
            if (k == 3) b->stageFlags = static_cast<qn::gfx::ShaderStageFlagBit>(g->Uint32Value(ctx).FromMaybe(0));
            if (k == 4) b->defines = texts(isolate, ctx, g);
          });
        });
        break;
      case 9:
        eachElement(ctx, f, &s->samplerTextures, [&](v8::Local<v8::Value> e, qn::ISamplerTextureInfo* t) {
          eachPresent(isolate, ctx, e, kTextureNames, [&](size_t k, v8::Local<v8::Value> g) {
            if (k == 0) t->binding = g->Uint32Value(ctx).FromMaybe(0);
            if (k == 1) t->name = text(isolate, g);
            if (k == 2) t->type = static_cast<qn::gfx::Type>(g->Uint32Value(ctx).FromMaybe(0));
            if (k == 3) t->count = g->Uint32Value(ctx).FromMaybe(0);
            if (k == 4) t->stageFlags = static_cast<qn::gfx::ShaderStageFlagBit>(g->Uint32Value(ctx).FromMaybe(0));
          });
        });
        break;
      default: break;
    }
  });
}
// Converts into a local list and moves it in at the end, so the asset keeps its old shaders until
// the new ones are complete. Each assignment therefore also pays for releasing the previous list.
void rawShadersSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* e = rawSelf<qn::EffectAsset>(info);
  if (e == nullptr || info.Length() != 1) return;
  v8::Isolate* isolate = info.GetIsolate();
  std::vector<qn::IShaderInfo> list;
  eachElement(isolate->GetCurrentContext(), info[0], &list, [&](v8::Local<v8::Value> v, qn::IShaderInfo* s) {
    readShader(isolate, isolate->GetCurrentContext(), v, s);
  });
  e->_shaders = std::move(list);
}

// As the binding's constructor: a block made by script has no binding yet (all bits set), so both sides read
// the same value (one past the small-integer range: a heap number per read on either side).
void rawBlockNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* block = new qn::IBlockInfo();  // kept for the process
  block->binding = 0xFFFFFFFFU;
  info.This()->SetAlignedPointerInInternalField(0, block);
}
void rawBindingGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* b = rawSelf<qn::IBlockInfo>(info);
  if (b != nullptr) info.GetReturnValue().Set(b->binding);
}
void rawBindingSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* b = rawSelf<qn::IBlockInfo>(info);
  if (b == nullptr || info.Length() < 1) return;
  b->binding = info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// Puts RawEffect and RawBlock on the global object, where the set-up script constructs them.
// `shaders` and `binding` are accessor pairs on the prototypes, so plain property reads and writes
// in the loops reach the callbacks.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::ObjectTemplate> shader = v8::ObjectTemplate::New(isolate);
  shader->SetInternalFieldCount(1);
  shaderTemplate().Reset(isolate, shader);
  v8::Local<v8::FunctionTemplate> effect = v8::FunctionTemplate::New(isolate, rawEffectNew);
  // rawSelf accepts exactly one field, and rawEffectNew needs the slot to store its pointer.
  effect->InstanceTemplate()->SetInternalFieldCount(1);
  effect->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "shaders"),
                                                   v8::FunctionTemplate::New(isolate, rawShadersGet),
                                                   v8::FunctionTemplate::New(isolate, rawShadersSet));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawEffect"), effect->GetFunction(ctx).ToLocalChecked())
      .Check();
  v8::Local<v8::FunctionTemplate> block = v8::FunctionTemplate::New(isolate, rawBlockNew);
  block->InstanceTemplate()->SetInternalFieldCount(1);
  block->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "binding"),
                                                  v8::FunctionTemplate::New(isolate, rawBindingGet),
                                                  v8::FunctionTemplate::New(isolate, rawBindingSet));
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "RawBlock"), block->GetFunction(ctx).ToLocalChecked())
      .Check();
  return true;
}

// Builds the engine on the first call and returns the same one afterwards. The script runs after
// start() because it needs jsb and the raw classes as globals. The runners evaluate engine()
// before the timed loop begins, so set-up isn't measured.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_quarn);
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(register_all_assets);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // Each literal 1000 in a timed loop has to equal kScriptLoopCalls, by which the paired helper
    // divides to get per-call times. `eight` holds one object eight times, yet rawShadersSet
    // converts it into eight separate copies. loopShaders returns 8 * 1000 = 8000; loopConvert and
    // loopSet return nothing, so the helpers add 0 to the sink.
    eng->evalString(
        // A realistic shader description: sources, defines, attributes, a block of members and a texture.
        "var shaderInfo = {name: 'builtin-standard|standard-vs|standard-fs', hash: 1234,"
        " glsl4: {vert: 'void main() { gl_Position = vec4(0.0); }', frag: 'void main() {}'},"
        " defines: [{name: 'USE_INSTANCING', type: 'boolean'}, {name: 'MODE', type: 'string', options: ['a', 'b']}],"
        " attributes: [{name: 'a_position', format: 32, location: 0}, {name: 'a_normal', format: 32, location: 1},"
        "  {name: 'a_texCoord', format: 21, location: 2}],"
        " blocks: [{binding: 0, name: 'Constants', stageFlags: 17, defines: [],"
        "  members: [{name: 'mainColor', type: 16, count: 1}, {name: 'tilingOffset', type: 16, count: 1}]}],"
        " samplerTextures: [{binding: 1, name: 'mainTexture', type: 28, count: 1, stageFlags: 16, defines: []}]};"
        "var eight = []; for (var i = 0; i < 8; ++i) eight.push(shaderInfo);"
        "var boundEffect = new jsb.EffectAsset(), rawEffect = new RawEffect();"
        "boundEffect.shaders = eight; rawEffect.shaders = eight;"
        "var plainEffect = {shaders: eight.map(function(s) { return Object.assign({}, s); })};"
        "var boundBlock = new jsb.IBlockInfo(), rawBlock = new RawBlock(), plainBlock = {binding: 0};"
        "function loopShaders(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.shaders.length; return n; }"
        "function loopPlainShaders(o) { var n = 0; for (var i = 0; i < 1000; ++i)"
        "  n += o.shaders.map(function(s) { return Object.assign({}, s); }).length; return n; }"
        "var one = [shaderInfo];"
        "function loopConvert(o) { for (var i = 0; i < 1000; ++i) o.shaders = one; }"
        "function loopPlainConvert(o) { for (var i = 0; i < 1000; ++i) o.shaders = [JSON.parse(JSON.stringify(shaderInfo))]; }"
        "function loopGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.binding; return n; }"
        "function loopSet(o) { for (var i = 0; i < 1000; ++i) o.binding = i; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target, bool collect = false) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink, collect);
}
// Passes the same script function for both sides, so only the target differs. With `collect`, the
// collection falls inside the timed span, so per-call times include reclaiming what the loop made.
void runPaired(benchmark::State& state, const char* loop, const char* raw, const char* bound, bool collect = false) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, raw, loop, bound, &gSink, collect);
}

// Reading eight shaders makes eight owned copies per call: collected after every loop on both sides.
void BM_EffectShadersGet_Paired(benchmark::State& s) { runPaired(s, "loopShaders", "rawEffect", "boundEffect", true); }
void BM_EffectShadersGet_PlainObject(benchmark::State& s) { runLoop(s, "loopPlainShaders", "plainEffect", true); }
// Runs without a forced collection: rawShadersSet creates no wrapper objects, and each assignment
// releases the previous native list itself.
void BM_ShaderInfoFromPlainObject_Paired(benchmark::State& s) {
  runPaired(s, "loopConvert", "rawEffect", "boundEffect");
}
void BM_ShaderInfoFromPlainObject_PlainObject(benchmark::State& s) { runLoop(s, "loopPlainConvert", "plainEffect"); }
void BM_BlockBindingGet_Paired(benchmark::State& s) { runPaired(s, "loopGet", "rawBlock", "boundBlock"); }
// plainBlock starts at 0, so these reads yield small integers and no heap numbers, unlike the
// paired form.
void BM_BlockBindingGet_PlainObject(benchmark::State& s) { runLoop(s, "loopGet", "plainBlock"); }
void BM_BlockBindingSet_Paired(benchmark::State& s) { runPaired(s, "loopSet", "rawBlock", "boundBlock"); }
void BM_BlockBindingSet_PlainObject(benchmark::State& s) { runLoop(s, "loopSet", "plainBlock"); }

// Benchmarks run in registration order by default, and the order matters because the targets are
// shared. The shader reads must come before loopConvert, which leaves one shader in place of eight
// (a loop sum of 1000, not 8000), and the binding reads before loopSet, which replaces the
// all-bits-set value with 999.
BENCHMARK(BM_EffectShadersGet_Paired);
BENCHMARK(BM_EffectShadersGet_PlainObject);
BENCHMARK(BM_ShaderInfoFromPlainObject_Paired);
BENCHMARK(BM_ShaderInfoFromPlainObject_PlainObject);
BENCHMARK(BM_BlockBindingGet_Paired);
BENCHMARK(BM_BlockBindingGet_PlainObject);
BENCHMARK(BM_BlockBindingSet_Paired);
BENCHMARK(BM_BlockBindingSet_PlainObject);

}  // namespace

BENCHMARK_MAIN();
