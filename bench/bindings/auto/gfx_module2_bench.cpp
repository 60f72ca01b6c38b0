// The graphics module's description conversions and state-record fields, each against a hand-written V8
// reading (or a raw V8 FunctionTemplate callback) doing the same work in the same process, with a plain
// script object beside them:
//   - the plain-object conversion of a fully populated `TextureInfo` (through its "copy");
//   - the plain-object conversion of a `ShaderInfo` with two stages and four resources (a block with one
//     member, a sampler-texture, a sampler and a texture);
//   - the plain-object conversion of a `PipelineStateInfo` with its four nested states;
//   - `RasterizerState.cullMode` get and set.
// The hand-written readers read every property of each record by name, skip undefined and null, convert by
// the same number rules and assign the record, as the binding does. Each iteration runs a script loop of
// kCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-template.h>

#include <string>
#include <vector>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_gfx_auto.h"

namespace {

constexpr int kCalls = qn::bench::kScriptLoopCalls;
double gSink = 0;

// Recovers the native pointer kept in internal field 0 of the receiver. An object without exactly
// one internal field gives nullptr, and the callbacks then return without touching anything. T is
// not checked at run time, so it has to be the type that was stored when the object was
// constructed.
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// Property names made once per reading site, as a hand-written binding keeps them.
struct Key {
  const char* text;
  // Empty until the first get(). An Eternal lives as long as its isolate, so a Key belongs to the
  // isolate that first used it; the single engine below keeps that true for the whole run.
  v8::Eternal<v8::String> name;
  v8::Local<v8::String> get(v8::Isolate* isolate) {
    // Internalized strings are unique in the isolate, so two Keys with the same text refer to one
    // V8 string and property lookup can compare by identity.
    if (name.IsEmpty()) name.Set(isolate, v8::String::NewFromUtf8(isolate, text, v8::NewStringType::kInternalized).ToLocalChecked());
    return name.Get(isolate);
  }
};
// Each expansion is a separate lambda type with its own static Key, so the name is built on the
// first pass through that site and reused afterwards. The lambda captures nothing, so s has to be
// a string literal.
#define KEY(s)                 \
  ([]() -> Key& {              \
    static Key k{s, {}};       \
    return k;                  \
  }())

// Bundles the isolate and context that each property read needs. It holds a Local handle, so it
// must stay on the stack inside the callback that made it. The field readers below write through a
// pointer and leave the field as it was when the property is missing.
struct Reader {
  v8::Isolate* isolate;
  v8::Local<v8::Context> ctx;

  // Returns false when the getter threw or the value is undefined or null, which is how a missing
  // property keeps the record's default. An explicit 0, false or empty string returns true and
  // overrides the default.
  bool value(v8::Local<v8::Object> o, Key& name, v8::Local<v8::Value>* out) const {
    return o->Get(ctx, name.get(isolate)).ToLocal(out) && !(*out)->IsNullOrUndefined();
  }
  // Converts as script's ToUint32 does: 3.7 gives 3 and -1 gives 4294967295. A conversion that
  // throws writes 0. The cast to T lets enum fields such as cullMode share this reader with plain
  // integers.
  template <typename T>
  void u32(v8::Local<v8::Object> o, Key& name, T* field) const {
    v8::Local<v8::Value> v;
    if (value(o, name, &v)) *field = static_cast<T>(v->Uint32Value(ctx).FromMaybe(0));
  }
  // Reads a double and narrows it to float, so 0.5 stays exact while 0.1 is rounded to the nearest
  // float.
  void f32(v8::Local<v8::Object> o, Key& name, float* field) const {
    v8::Local<v8::Value> v;
    if (value(o, name, &v)) *field = static_cast<float>(v->NumberValue(ctx).FromMaybe(0));
  }
  void text(v8::Local<v8::Object> o, Key& name, std::string* field) const {
    v8::Local<v8::Value> v;
    // Only real strings are taken. A number here is not turned into text; the field keeps its
    // value.
    if (!value(o, name, &v) || !v->IsString()) return;
    v8::String::Utf8Value s(isolate, v);
    // The length is passed explicitly and counts UTF-8 bytes, so embedded zero characters survive
    // and a two-byte character such as "é" adds 2.
    field->assign(*s, s.length());
  }
  // Takes an address passed as a script number and ignores other types. The number goes through a
  // double, so integers up to 2^53 arrive exactly; externalRes: 0 in texSource becomes a null
  // pointer.
  void handle(v8::Local<v8::Object> o, Key& name, void** field) const {
    v8::Local<v8::Value> v;
    if (value(o, name, &v) && v->IsNumber()) {
      *field = reinterpret_cast<void*>(static_cast<uintptr_t>(v->NumberValue(ctx).FromMaybe(0)));
    }
  }
  // Reads an array of records. The element callback gets the script object and a pointer to the
  // slot with the same index, so it can fill the record in place without a temporary.
  template <typename E, typename F>
  void list(v8::Local<v8::Object> o, Key& name, std::vector<E>* field, F&& element) const {
    v8::Local<v8::Value> v;
    if (!value(o, name, &v) || !v->IsArray()) return;
    v8::Local<v8::Array> arr = v.As<v8::Array>();
    // Sizing the vector first creates default elements. An entry that is not an object leaves its
    // slot at the defaults, so later entries keep their positions.
    field->resize(arr->Length());
    for (uint32_t i = 0; i < arr->Length(); ++i) {
      v8::Local<v8::Value> e;
      if (arr->Get(ctx, i).ToLocal(&e) && e->IsObject()) element(e.As<v8::Object>(), &(*field)[i]);
    }
  }
  // Runs read on the sub-object only when it is there. A missing nested state therefore leaves all
  // of that state's defaults alone.
  template <typename F>
  void nested(v8::Local<v8::Object> o, Key& name, F&& read) const {
    v8::Local<v8::Value> v;
    if (value(o, name, &v) && v->IsObject()) read(v.As<v8::Object>());
  }
  // Object fields: undefined and null skip; a plain object gives null.
  template <typename T>
  void object(v8::Local<v8::Object> o, Key& name, T** field) const {
    v8::Local<v8::Value> v;
    // A number or string is skipped as well, leaving the pointer unchanged; only an object can
    // replace it.
    if (!value(o, name, &v) || !v->IsObject()) return;
    v8::Local<v8::Object> obj = v.As<v8::Object>();
    *field = obj->InternalFieldCount() > 0 ? static_cast<T*>(obj->GetAlignedPointerFromInternalField(0)) : nullptr;
  }
};

// texSource supplies all eleven of these properties, so here no read ends at the undefined check
// and each one goes through its conversion.
void readTexture(const Reader& r, v8::Local<v8::Object> o, qn::gfx::TextureInfo* t) {
  r.u32(o, KEY("type"), &t->type);
  r.u32(o, KEY("usage"), &t->usage);
  r.u32(o, KEY("format"), &t->format);
  r.u32(o, KEY("width"), &t->width);
  r.u32(o, KEY("height"), &t->height);
  r.u32(o, KEY("flags"), &t->flags);
  r.u32(o, KEY("layerCount"), &t->layerCount);
  r.u32(o, KEY("levelCount"), &t->levelCount);
  r.u32(o, KEY("samples"), &t->samples);
  r.u32(o, KEY("depth"), &t->depth);
  r.handle(o, KEY("externalRes"), &t->externalRes);
}

// One reader for the shader resource structs. The set, binding, name, count and flattened fields
// are common to them; the rest is picked at compile time from U, because a struct without the
// field could not compile the line that reads it.
template <typename U>
void readResource(const Reader& r, v8::Local<v8::Object> o, U* u) {
  r.u32(o, KEY("set"), &u->set);
  r.u32(o, KEY("binding"), &u->binding);
  r.text(o, KEY("name"), &u->name);
  // For the other resource types this branch is discarded, so a sampler costs no lookup of "type"
  // at all.
  if constexpr (std::is_same_v<U, qn::gfx::UniformSamplerTexture> || std::is_same_v<U, qn::gfx::UniformTexture> ||
                std::is_same_v<U, qn::gfx::UniformStorageImage>) {
    r.u32(o, KEY("type"), &u->type);
  }
  if constexpr (std::is_same_v<U, qn::gfx::UniformBlock>) {
    // Members are plain records inside the block. For the block in shaderSource the vector is
    // sized to 1 and its only element becomes tint, type 16, count 1.
    r.list(o, KEY("members"), &u->members, [&](v8::Local<v8::Object> e, qn::gfx::Uniform* m) {
      r.text(e, KEY("name"), &m->name);
      r.u32(e, KEY("type"), &m->type);
      r.u32(e, KEY("count"), &m->count);
    });
  }
  r.u32(o, KEY("count"), &u->count);
  // A storage image passes both this test and the one for "type", so it reads the longest set of
  // scalar fields.
  if constexpr (std::is_same_v<U, qn::gfx::UniformStorageImage> || std::is_same_v<U, qn::gfx::UniformStorageBuffer>) {
    r.u32(o, KEY("memoryAccess"), &u->memoryAccess);
  }
  r.u32(o, KEY("flattened"), &u->flattened);
}

// Properties that shaderSource leaves out, such as buffers, images, subpassInputs and hash, still
// cost one lookup each. They come back undefined, so those vectors stay as the new record has
// them.
void readShader(const Reader& r, v8::Local<v8::Object> o, qn::gfx::ShaderInfo* s) {
  r.text(o, KEY("name"), &s->name);
  r.list(o, KEY("stages"), &s->stages, [&](v8::Local<v8::Object> e, qn::gfx::ShaderStage* st) {
    r.u32(e, KEY("stage"), &st->stage);
    r.text(e, KEY("source"), &st->source);
  });
  r.list(o, KEY("attributes"), &s->attributes, [&](v8::Local<v8::Object> e, qn::gfx::Attribute* a) {
    r.text(e, KEY("name"), &a->name);
    r.u32(e, KEY("format"), &a->format);
    v8::Local<v8::Value> v;
    // BooleanValue follows script truthiness and cannot throw, so there is no Maybe to unwrap. The
    // check before it matters: without it, a missing property would read as false instead of
    // keeping the default.
    if (r.value(e, KEY("isNormalized"), &v)) a->isNormalized = v->BooleanValue(r.isolate);
    r.u32(e, KEY("stream"), &a->stream);
    if (r.value(e, KEY("isInstanced"), &v)) a->isInstanced = v->BooleanValue(r.isolate);
    r.u32(e, KEY("location"), &a->location);
  });
  // A generic lambda lets one callable serve the seven resource lists below: U is deduced from the
  // element pointer that list() passes. Capturing r by reference is fine because list() calls it
  // before returning.
  auto res = [&](v8::Local<v8::Object> e, auto* u) { readResource(r, e, u); };
  r.list(o, KEY("blocks"), &s->blocks, res);
  r.list(o, KEY("buffers"), &s->buffers, res);
  r.list(o, KEY("samplerTextures"), &s->samplerTextures, res);
  r.list(o, KEY("samplers"), &s->samplers, res);
  r.list(o, KEY("textures"), &s->textures, res);
  r.list(o, KEY("images"), &s->images, res);
  r.list(o, KEY("subpassInputs"), &s->subpassInputs, res);
  r.u32(o, KEY("hash"), &s->hash);
}

// Fills the record one nested state at a time. pipeSource names no shader, layout or render pass,
// so those three lookups find undefined and leave the pointers at their defaults.
void readPipeline(const Reader& r, v8::Local<v8::Object> o, qn::gfx::PipelineStateInfo* p) {
  r.object(o, KEY("shader"), &p->shader);
  r.object(o, KEY("pipelineLayout"), &p->pipelineLayout);
  r.object(o, KEY("renderPass"), &p->renderPass);
  r.nested(o, KEY("inputState"), [&](v8::Local<v8::Object> in) {
    r.list(in, KEY("attributes"), &p->inputState.attributes, [&](v8::Local<v8::Object> e, qn::gfx::Attribute* a) {
      r.text(e, KEY("name"), &a->name);
      r.u32(e, KEY("format"), &a->format);
    });
  });
  // pipeSource sets three of these twelve fields: cullMode, lineWidth and depthBias. The other
  // nine are looked up, found undefined and left at their defaults, so this mostly measures the
  // cost of absent properties.
  r.nested(o, KEY("rasterizerState"), [&](v8::Local<v8::Object> rs) {
    auto& x = p->rasterizerState;
    r.u32(rs, KEY("isDiscard"), &x.isDiscard);
    r.u32(rs, KEY("polygonMode"), &x.polygonMode);
    r.u32(rs, KEY("shadeModel"), &x.shadeModel);
    r.u32(rs, KEY("cullMode"), &x.cullMode);
    r.u32(rs, KEY("isFrontFaceCCW"), &x.isFrontFaceCCW);
    r.u32(rs, KEY("depthBiasEnabled"), &x.depthBiasEnabled);
    r.f32(rs, KEY("depthBias"), &x.depthBias);
    r.f32(rs, KEY("depthBiasClamp"), &x.depthBiasClamp);
    r.f32(rs, KEY("depthBiasSlop"), &x.depthBiasSlop);
    r.u32(rs, KEY("isDepthClip"), &x.isDepthClip);
    r.u32(rs, KEY("isMultisample"), &x.isMultisample);
    r.f32(rs, KEY("lineWidth"), &x.lineWidth);
  });
  // Four of the nineteen fields are supplied. depthWrite: 0 is one of them and is written, since
  // zero is a value and not a missing property; the fifteen absent ones keep their defaults.
  r.nested(o, KEY("depthStencilState"), [&](v8::Local<v8::Object> ds) {
    auto& x = p->depthStencilState;
    r.u32(ds, KEY("depthTest"), &x.depthTest);
    r.u32(ds, KEY("depthWrite"), &x.depthWrite);
    r.u32(ds, KEY("depthFunc"), &x.depthFunc);
    r.u32(ds, KEY("stencilTestFront"), &x.stencilTestFront);
    r.u32(ds, KEY("stencilFuncFront"), &x.stencilFuncFront);
    r.u32(ds, KEY("stencilReadMaskFront"), &x.stencilReadMaskFront);
    r.u32(ds, KEY("stencilWriteMaskFront"), &x.stencilWriteMaskFront);
    r.u32(ds, KEY("stencilFailOpFront"), &x.stencilFailOpFront);
    r.u32(ds, KEY("stencilZFailOpFront"), &x.stencilZFailOpFront);
    r.u32(ds, KEY("stencilPassOpFront"), &x.stencilPassOpFront);
    r.u32(ds, KEY("stencilRefFront"), &x.stencilRefFront);
    r.u32(ds, KEY("stencilTestBack"), &x.stencilTestBack);
    r.u32(ds, KEY("stencilFuncBack"), &x.stencilFuncBack);
    r.u32(ds, KEY("stencilReadMaskBack"), &x.stencilReadMaskBack);
    r.u32(ds, KEY("stencilWriteMaskBack"), &x.stencilWriteMaskBack);
    r.u32(ds, KEY("stencilFailOpBack"), &x.stencilFailOpBack);
    r.u32(ds, KEY("stencilZFailOpBack"), &x.stencilZFailOpBack);
    r.u32(ds, KEY("stencilPassOpBack"), &x.stencilPassOpBack);
    r.u32(ds, KEY("stencilRefBack"), &x.stencilRefBack);
  });
  r.nested(o, KEY("blendState"), [&](v8::Local<v8::Object> bs) {
    auto& x = p->blendState;
    r.u32(bs, KEY("isA2C"), &x.isA2C);
    r.u32(bs, KEY("isIndepend"), &x.isIndepend);
    // A second level of nesting, read by component: a colour given as {x: 1} changes x and leaves
    // y, z and w as they were.
    r.nested(bs, KEY("blendColor"), [&](v8::Local<v8::Object> c) {
      r.f32(c, KEY("x"), &x.blendColor.x);
      r.f32(c, KEY("y"), &x.blendColor.y);
      r.f32(c, KEY("z"), &x.blendColor.z);
      r.f32(c, KEY("w"), &x.blendColor.w);
    });
    // The vector takes the script array's length, 1 for pipeSource. That target gets blend,
    // blendSrc and blendDst from the script, and its other five fields stay at the struct's
    // defaults.
    r.list(bs, KEY("targets"), &x.targets, [&](v8::Local<v8::Object> e, qn::gfx::BlendTarget* t) {
      r.u32(e, KEY("blend"), &t->blend);
      r.u32(e, KEY("blendSrc"), &t->blendSrc);
      r.u32(e, KEY("blendDst"), &t->blendDst);
      r.u32(e, KEY("blendEq"), &t->blendEq);
      r.u32(e, KEY("blendSrcAlpha"), &t->blendSrcAlpha);
      r.u32(e, KEY("blendDstAlpha"), &t->blendDstAlpha);
      r.u32(e, KEY("blendAlphaEq"), &t->blendAlphaEq);
      r.u32(e, KEY("blendColorMask"), &t->blendColorMask);
    });
  });
  // The scalars of the outer record come last. pipeSource gives primitive 7 and subpass 0;
  // dynamicStates and bindPoint are absent and stay at their defaults.
  r.u32(o, KEY("primitive"), &p->primitive);
  r.u32(o, KEY("dynamicStates"), &p->dynamicStates);
  r.u32(o, KEY("bindPoint"), &p->bindPoint);
  r.u32(o, KEY("subpass"), &p->subpass);
}

// A raw class: a constructor keeping a record (for the process) and a "copy" reading the argument by hand.
template <typename T, void (*Read)(const Reader&, v8::Local<v8::Object>, T*)>
struct RawRecord {
  // Runs for each `new` from script. Internal field 0 must already exist, which rawClass arranges
  // by setting the field count on the instance template.
  static void construct(const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.This()->SetAlignedPointerInInternalField(0, new T());
  }
  // Anything but exactly one object argument makes the call return undefined with the record
  // unchanged. On success it returns the receiver, so calls can be chained.
  static void copy(const v8::FunctionCallbackInfo<v8::Value>& info) {
    auto* self = rawSelf<T>(info);
    if (self == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
    Reader r{info.GetIsolate(), info.GetIsolate()->GetCurrentContext()};
    // Reading into a fresh record gives replacement, not merging: after a copy with width 256, a
    // copy of {height: 5} puts width back to its default. Reading straight into *self would keep
    // the old 256.
    T tmp;
    // Read is a template argument, so the reader for this record type is fixed at compile time and
    // no function pointer has to be carried in the callback data.
    Read(r, info[0].As<v8::Object>(), &tmp);
    *self = std::move(tmp);
    info.GetReturnValue().Set(info.This());
  }
};

void rawRasterizerNew(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new qn::gfx::RasterizerState());
}
// Returned as an int32, so a small enum value reaches script as a small integer and needs no heap
// number.
void rawCullGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* r = rawSelf<qn::gfx::RasterizerState>(info);
  if (r != nullptr) info.GetReturnValue().Set(static_cast<int32_t>(r->cullMode));
}
// Unlike Reader::u32, there is no skip for undefined: assigning undefined converts to 0 and stores
// that.
void rawCullSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* r = rawSelf<qn::gfx::RasterizerState>(info);
  if (r == nullptr || info.Length() < 1) return;
  r->cullMode = static_cast<qn::gfx::CullMode>(info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0));
}

// Publishes the template's constructor function as a global. GetFunction instantiates the
// template, so its fields, methods and accessors must be set before this call. A failure at any
// step here aborts the process, as a benchmark without its class could not run.
void install(v8::Isolate* isolate, v8::Local<v8::Context> ctx, se::Object* global, const char* name,
             v8::Local<v8::FunctionTemplate> tpl) {
  global->getJSObject()
      ->Set(ctx, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), tpl->GetFunction(ctx).ToLocalChecked())
      .Check();
}

// Builds the constructor template for one RawRecord type. The single internal field is what
// rawSelf tests for, so changing the count here would make every copy() return early.
template <typename R>
v8::Local<v8::FunctionTemplate> rawClass(v8::Isolate* isolate) {
  v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate, &R::construct);
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  tpl->PrototypeTemplate()->Set(isolate, "copy", v8::FunctionTemplate::New(isolate, &R::copy));
  return tpl;
}

// Runs as an engine registration callback, with the isolate and context already current. It must
// finish before the script in engine() is evaluated, because that script constructs these classes
// by name.
bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  install(isolate, ctx, global, "RawTextureInfo", rawClass<RawRecord<qn::gfx::TextureInfo, &readTexture>>(isolate));
  install(isolate, ctx, global, "RawShaderInfo", rawClass<RawRecord<qn::gfx::ShaderInfo, &readShader>>(isolate));
  install(isolate, ctx, global, "RawPipelineStateInfo",
          rawClass<RawRecord<qn::gfx::PipelineStateInfo, &readPipeline>>(isolate));
  // Built by hand because this class has no copy method. The accessor sits on the prototype and
  // runs with the instance as receiver, which is why rawSelf reads This().
  v8::Local<v8::FunctionTemplate> rs = v8::FunctionTemplate::New(isolate, rawRasterizerNew);
  rs->InstanceTemplate()->SetInternalFieldCount(1);
  rs->PrototypeTemplate()->SetAccessorProperty(v8::String::NewFromUtf8Literal(isolate, "cullMode"),
                                               v8::FunctionTemplate::New(isolate, rawCullGet),
                                               v8::FunctionTemplate::New(isolate, rawCullSet));
  install(isolate, ctx, global, "RawRasterizerState", rs);
  return true;
}

// Builds the engine on the first call and returns the same one afterwards. All benchmarks in the
// process therefore share one isolate, one set of source objects and one set of targets, and a
// target keeps what an earlier benchmark wrote to it.
se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    // Set before the engine is created so that its start-up already runs at this level.
    qn::logLevel = qn::LogLevel::WARN;
    auto* eng = new se::ScriptEngine();
    // Both callbacks have to be added before start(), and the script evaluated after it, since the
    // script uses gfx.* and the Raw* constructors at once.
    eng->addRegisterCallback(register_all_gfx);
    eng->addRegisterCallback(registerRaw);
    eng->start();
    // The plain copy is shallow: for pipeSource it stores six properties and shares the nested
    // objects, so it is a reference point and not equal work. loopCullGet returns its sum, which
    // keeps the reads from being dropped. loopCullSet ends with i = 999, leaving cullMode at 1, so
    // a later loopCullGet on that object returns 1000. The loops spell out 1000, so a change to
    // the shared call count must be repeated here.
    eng->evalString(
        "function plainCopy(o) { return {copy: function(s) { for (var k in s) this[k] = s[k]; return this; }}; }"
        "var texSource = {type: 1, usage: 4, format: 35, width: 256, height: 128, flags: 0, layerCount: 1,"
        " levelCount: 9, samples: 1, depth: 1, externalRes: 0};"
        "var boundTex = new gfx.TextureInfo(), rawTex = new RawTextureInfo(), plainTex = plainCopy();"
        "var shaderSource = {name: 'lit', stages: [{stage: 1, source: 'void main() {}'}, {stage: 16, source:"
        " 'void main() {}'}], attributes: [{name: 'a_position', format: 32}],"
        " blocks: [{set: 0, binding: 0, name: 'Material', members: [{name: 'tint', type: 16, count: 1}], count: 1}],"
        " samplerTextures: [{set: 0, binding: 1, name: 'mainTexture', type: 28, count: 1}],"
        " samplers: [{set: 0, binding: 2, name: 'linear', count: 1}],"
        " textures: [{set: 0, binding: 3, name: 'detail', type: 35, count: 1}]};"
        "var boundShader = new gfx.ShaderInfo(), rawShader = new RawShaderInfo(), plainShader = plainCopy();"
        "var pipeSource = {inputState: {attributes: [{name: 'a_position', format: 32}]},"
        " rasterizerState: {cullMode: 0, lineWidth: 2, depthBias: 0.5},"
        " depthStencilState: {depthTest: 1, depthWrite: 0, depthFunc: 3, stencilRefFront: 2},"
        " blendState: {isA2C: 0, blendColor: {x: 1, y: 1, z: 1, w: 1}, targets: [{blend: 1, blendSrc: 2, blendDst: 4}]},"
        " primitive: 7, subpass: 0};"
        "var boundPipe = new gfx.PipelineStateInfo(), rawPipe = new RawPipelineStateInfo(), plainPipe = plainCopy();"
        "var boundRs = new gfx.RasterizerState(), rawRs = new RawRasterizerState(), plainRs = {cullMode: 0};"
        "function loopCopyTex(o) { for (var i = 0; i < 1000; ++i) o.copy(texSource); }"
        "function loopCopyShader(o) { for (var i = 0; i < 1000; ++i) o.copy(shaderSource); }"
        "function loopCopyPipe(o) { for (var i = 0; i < 1000; ++i) o.copy(pipeSource); }"
        "function loopCullGet(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.cullMode; return n; }"
        "function loopCullSet(o) { for (var i = 0; i < 1000; ++i) o.cullMode = i & 1; }");
    return eng;
  }();
  return e;
}

// loop and target are names of script globals defined in engine(), and a misspelt one is not
// caught at compile time. engine() is evaluated as an argument, so first-use set-up is over before
// the harness starts.
void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}

// The functions below come in threes that run the same script loop; only the receiver differs, so
// differences between the three come from the object's own methods or accessors.
void BM_TextureInfoCopy_Raw(benchmark::State& s) { runLoop(s, "loopCopyTex", "rawTex"); }
void BM_TextureInfoCopy_Bound(benchmark::State& s) { runLoop(s, "loopCopyTex", "boundTex"); }
void BM_TextureInfoCopy_PlainObject(benchmark::State& s) { runLoop(s, "loopCopyTex", "plainTex"); }
void BM_ShaderInfoCopy_Raw(benchmark::State& s) { runLoop(s, "loopCopyShader", "rawShader"); }
void BM_ShaderInfoCopy_Bound(benchmark::State& s) { runLoop(s, "loopCopyShader", "boundShader"); }
void BM_ShaderInfoCopy_PlainObject(benchmark::State& s) { runLoop(s, "loopCopyShader", "plainShader"); }
void BM_PipelineStateInfoCopy_Raw(benchmark::State& s) { runLoop(s, "loopCopyPipe", "rawPipe"); }
void BM_PipelineStateInfoCopy_Bound(benchmark::State& s) { runLoop(s, "loopCopyPipe", "boundPipe"); }
void BM_PipelineStateInfoCopy_PlainObject(benchmark::State& s) { runLoop(s, "loopCopyPipe", "plainPipe"); }
void BM_RasterizerCullGet_Raw(benchmark::State& s) { runLoop(s, "loopCullGet", "rawRs"); }
void BM_RasterizerCullGet_Bound(benchmark::State& s) { runLoop(s, "loopCullGet", "boundRs"); }
void BM_RasterizerCullGet_PlainObject(benchmark::State& s) { runLoop(s, "loopCullGet", "plainRs"); }
void BM_RasterizerCullSet_Raw(benchmark::State& s) { runLoop(s, "loopCullSet", "rawRs"); }
void BM_RasterizerCullSet_Bound(benchmark::State& s) { runLoop(s, "loopCullSet", "boundRs"); }
void BM_RasterizerCullSet_PlainObject(benchmark::State& s) { runLoop(s, "loopCullSet", "plainRs"); }

// Paired (hand-written or raw and bound back to back per iteration; the ratio counter is the figure to judge).
void paired(benchmark::State& state, const char* loop, const char* rawTarget, const char* boundTarget) {
  // The loop name is given once for each side. Both sides run the same script function here, with
  // the raw target first and the bound one second.
  qn::bench::runPairedScriptLoops(state, engine(), loop, rawTarget, loop, boundTarget, &gSink);
}
void BM_Paired_TextureInfoCopy(benchmark::State& s) { paired(s, "loopCopyTex", "rawTex", "boundTex"); }
void BM_Paired_ShaderInfoCopy(benchmark::State& s) { paired(s, "loopCopyShader", "rawShader", "boundShader"); }
void BM_Paired_PipelineStateInfoCopy(benchmark::State& s) { paired(s, "loopCopyPipe", "rawPipe", "boundPipe"); }
void BM_Paired_RasterizerCullGet(benchmark::State& s) { paired(s, "loopCullGet", "rawRs", "boundRs"); }
void BM_Paired_RasterizerCullSet(benchmark::State& s) { paired(s, "loopCullSet", "rawRs", "boundRs"); }

// Registration happens during static initialisation and does not touch the engine. The cullMode
// reads are registered ahead of the writes, so in a default run the unpaired reads see the values
// the objects were created with.
BENCHMARK(BM_TextureInfoCopy_Raw);
BENCHMARK(BM_TextureInfoCopy_Bound);
BENCHMARK(BM_TextureInfoCopy_PlainObject);
BENCHMARK(BM_ShaderInfoCopy_Raw);
BENCHMARK(BM_ShaderInfoCopy_Bound);
BENCHMARK(BM_ShaderInfoCopy_PlainObject);
BENCHMARK(BM_PipelineStateInfoCopy_Raw);
BENCHMARK(BM_PipelineStateInfoCopy_Bound);
BENCHMARK(BM_PipelineStateInfoCopy_PlainObject);
BENCHMARK(BM_RasterizerCullGet_Raw);
BENCHMARK(BM_RasterizerCullGet_Bound);
BENCHMARK(BM_RasterizerCullGet_PlainObject);
BENCHMARK(BM_RasterizerCullSet_Raw);
BENCHMARK(BM_RasterizerCullSet_Bound);
BENCHMARK(BM_RasterizerCullSet_PlainObject);

// The paired cullMode read comes after the unpaired writes in registration order, by which time
// both objects hold 1 in a full run, so the two sides still sum the same values.
BENCHMARK(BM_Paired_TextureInfoCopy);
BENCHMARK(BM_Paired_ShaderInfoCopy);
BENCHMARK(BM_Paired_PipelineStateInfoCopy);
BENCHMARK(BM_Paired_RasterizerCullGet);
BENCHMARK(BM_Paired_RasterizerCullSet);

}  // namespace

// Supplies main(), so this source builds into its own program. The engine is created when the
// first selected benchmark runs, so listing benchmarks does not start V8.
BENCHMARK_MAIN();
