// The skeletal-animation module's hot paths, each against a raw engine callback (a V8 FunctionTemplate)
// doing the same work in the same process, with a plain script function doing it beside them:
//   - `Bone.parent`: an existing bone handed to script (the wrapper found again through the pointer map);
//   - `Skeleton.bones` on a skeleton of 50 bones: a new array of 50 existing wrappers per read;
//   - one listener call: native code calling a script function with a track entry's wrapper, through the
//     module's listener conversion, against a raw v8::Function call with the same argument.
// Each script loop makes kScriptLoopCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-exception.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_spine_auto.h"
#include "spine/spine.h"

namespace {

double gSink = 0;
spine::SkeletonData* gData = nullptr;
spine::Skeleton* gSkeleton = nullptr;
spine::AnimationStateData* gStateData = nullptr;
spine::AnimationState* gState = nullptr;
v8::Global<v8::FunctionTemplate> gRawBoneTemplate;
std::unordered_map<void*, v8::Global<v8::Object>*> gRawMap;  // the raw side's native pointer map

// 50 bones in a chain from the root.
const std::string& skeletonJson() {
  static const std::string json = [] {
    std::string s = "{\"skeleton\":{},\"bones\":[{\"name\":\"b0\"}";
    for (int i = 1; i < 50; ++i) {
      s += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b0\",\"x\":" + std::to_string(i) + "}";
    }
    s += "],\"slots\":[],\"animations\":{\"idle\":{}}}";
    return s;
  }();
  return json;
}

// ---- raw anchors ----------------------------------------------------------------------------------

v8::Local<v8::Object> rawWrap(v8::Isolate* isolate, spine::Bone* bone) {
  auto found = gRawMap.find(bone);
  if (found != gRawMap.end()) return found->second->Get(isolate);
  v8::Local<v8::Object> obj =
      gRawBoneTemplate.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
  obj->SetAlignedPointerInInternalField(0, bone);
  gRawMap.emplace(bone, new v8::Global<v8::Object>(isolate, obj));  // kept: the bones live for the process
  return obj;
}
spine::Bone* rawBone(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<spine::Bone*>(self->GetAlignedPointerFromInternalField(0));
}
void rawBoneNew(const v8::FunctionCallbackInfo<v8::Value>&) {}
void rawParent(const v8::FunctionCallbackInfo<v8::Value>& info) {
  spine::Bone* bone = rawBone(info);
  if (bone == nullptr) return;
  if (bone->getParent() == nullptr) {
    info.GetReturnValue().SetNull();
    return;
  }
  info.GetReturnValue().Set(rawWrap(info.GetIsolate(), bone->getParent()));
}
void rawWorldX(const v8::FunctionCallbackInfo<v8::Value>& info) {
  spine::Bone* bone = rawBone(info);
  if (bone != nullptr) info.GetReturnValue().Set(static_cast<double>(bone->getWorldX()));
}
// findBone(name) on the skeleton (the raw side's skeleton object is a bone object standing for it).
void rawFindBone(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() != 1 || !info[0]->IsString()) return;
  v8::String::Utf8Value name(info.GetIsolate(), info[0]);
  spine::Bone* found = gSkeleton->findBone(spine::String(*name));
  if (found == nullptr) {
    info.GetReturnValue().SetNull();
    return;
  }
  info.GetReturnValue().Set(rawWrap(info.GetIsolate(), found));
}
// The skeleton's bones as a new array (the raw side's skeleton object is a bone object standing for it).
void rawBones(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  spine::Vector<spine::Bone*>& bones = gSkeleton->getBones();
  // Made from its elements at once, as the bound side does: the cheapest way V8 offers.
  std::vector<v8::Local<v8::Value>> elements(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) elements[i] = rawWrap(isolate, bones[i]);
  info.GetReturnValue().Set(v8::Array::New(isolate, elements.data(), elements.size()));
}

bool registerRaw(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  auto str = [&](const char* s) { return v8::String::NewFromUtf8(isolate, s).ToLocalChecked(); };
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate, rawBoneNew);
  t->InstanceTemplate()->SetInternalFieldCount(1);
  t->PrototypeTemplate()->SetAccessorProperty(str("parent"), v8::FunctionTemplate::New(isolate, rawParent));
  t->PrototypeTemplate()->SetAccessorProperty(str("bones"), v8::FunctionTemplate::New(isolate, rawBones));
  t->PrototypeTemplate()->SetAccessorProperty(str("worldX"), v8::FunctionTemplate::New(isolate, rawWorldX));
  t->PrototypeTemplate()->Set(str("findBone"), v8::FunctionTemplate::New(isolate, rawFindBone));
  gRawBoneTemplate.Reset(isolate, t);
  global->getJSObject()->Set(ctx, str("RawBone"), t->GetFunction(ctx).ToLocalChecked()).Check();
  return true;
}

bool registerFixture(se::Object* global) {
  se::Value bone;
  qn::kit::wrapPointer(gSkeleton->getBones()[7], &bone);
  global->setProperty("boundBone", bone);
  se::Value skeleton;
  qn::kit::wrapPointer(gSkeleton, &skeleton);
  global->setProperty("boundSkeleton", skeleton);
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  global->getJSObject()
      ->Set(isolate->GetCurrentContext(), v8::String::NewFromUtf8(isolate, "rawBone").ToLocalChecked(),
            rawWrap(isolate, gSkeleton->getBones()[7]))
      .Check();
  return true;
}

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    qn::logLevel = qn::LogLevel::WARN;
    spine::SkeletonJson json(static_cast<spine::Atlas*>(nullptr));
    gData = json.readSkeletonData(skeletonJson().c_str());
    gSkeleton = new spine::Skeleton(gData);
    gStateData = new spine::AnimationStateData(gData);
    gState = new spine::AnimationState(gStateData);
    auto* eng = new se::ScriptEngine();
    eng->addRegisterCallback(register_all_spine);
    eng->addRegisterCallback(registerRaw);
    eng->addRegisterCallback(registerFixture);
    eng->start();
    eng->evalString(
        "var plainRoot = {name: 'b0'}, plainBone = {parent: plainRoot};"
        "var plainBones = []; for (var i = 0; i < 50; ++i) plainBones.push({parent: plainRoot});"
        "var plainSkeleton = {list: plainBones, get bones() { return this.list.slice(); }};"
        "rawBone.bones;"  // the raw wrappers of every bone exist, as the bound ones will after the first read
        "function loopParent(o) { var n = 0; for (var i = 0; i < 1000; ++i) if (o.parent) ++n; return n; }"
        "function loopBones(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.bones.length; return n; }"
        "function parentOf(o) { return o.parent; }"
        "function loopParentCall(o) { var n = 0; for (var i = 0; i < 1000; ++i) if (parentOf(o)) ++n; return n; }"
        "var plainNamed = {b40: plainRoot, findBone: function (n) { return this[n] || null; }};"
        "plainBone.worldX = 1.5;"
        "function loopWorldX(o) { var n = 0; for (var i = 0; i < 1000; ++i) n += o.worldX; return n; }"
        "function loopFind(o) { var n = 0; for (var i = 0; i < 1000; ++i) if (o.findBone('b40')) ++n; return n; }"
        "var listened = 0; function listener(entry) { if (entry) ++listened; }");
    return eng;
  }();
  return e;
}

void runLoop(benchmark::State& state, const char* loop, const char* target) {
  qn::bench::runScriptLoop(state, engine(), loop, target, &gSink);
}
void paired(benchmark::State& state, const char* loop, const char* rawTarget, const char* boundTarget) {
  qn::bench::runPairedScriptLoops(state, engine(), loop, rawTarget, loop, boundTarget, &gSink);
}

void BM_BoneParent_Raw(benchmark::State& s) { runLoop(s, "loopParent", "rawBone"); }
void BM_BoneParent_Bound(benchmark::State& s) { runLoop(s, "loopParent", "boundBone"); }
void BM_BoneParent_PlainObject(benchmark::State& s) { runLoop(s, "loopParent", "plainBone"); }
void BM_BoneParent_PlainFunction(benchmark::State& s) { runLoop(s, "loopParentCall", "plainBone"); }
void BM_SkeletonBones50_Raw(benchmark::State& s) { runLoop(s, "loopBones", "rawBone"); }
void BM_SkeletonBones50_Bound(benchmark::State& s) { runLoop(s, "loopBones", "boundSkeleton"); }
void BM_SkeletonBones50_PlainFunction(benchmark::State& s) { runLoop(s, "loopBones", "plainSkeleton"); }
void BM_BoneWorldX_Raw(benchmark::State& s) { runLoop(s, "loopWorldX", "rawBone"); }
void BM_BoneWorldX_Bound(benchmark::State& s) { runLoop(s, "loopWorldX", "boundBone"); }
void BM_BoneWorldX_PlainObject(benchmark::State& s) { runLoop(s, "loopWorldX", "plainBone"); }
void BM_FindBone_Raw(benchmark::State& s) { runLoop(s, "loopFind", "rawBone"); }
void BM_FindBone_Bound(benchmark::State& s) { runLoop(s, "loopFind", "boundSkeleton"); }
void BM_FindBone_PlainObject(benchmark::State& s) { runLoop(s, "loopFind", "plainNamed"); }
void BM_Paired_BoneWorldX(benchmark::State& s) { paired(s, "loopWorldX", "rawBone", "boundBone"); }
void BM_Paired_FindBone(benchmark::State& s) { paired(s, "loopFind", "rawBone", "boundSkeleton"); }
void BM_Paired_BoneParent(benchmark::State& s) { paired(s, "loopParent", "rawBone", "boundBone"); }
void BM_Paired_SkeletonBones50(benchmark::State& s) { paired(s, "loopBones", "rawBone", "boundSkeleton"); }

// One listener call from native code: the module's callable against a raw v8::Function call, both with
// the wrapper of the same track entry found through the map.
void BM_ListenerCall_Bound(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  se::HandleScopeGuard scope;
  spine::TrackEntry* entry = gState->setAnimation(0, spine::String("idle"), true);
  se::Value fn;
  e->getGlobalObject()->getProperty("listener", &fn);
  std::function<void(spine::TrackEntry*)> callable;
  sevalue_to_native(fn, &callable, nullptr);
  se::Value keep;
  qn::kit::wrapPointer(entry, &keep);
  for (auto _ : state) callable(entry);
}
void BM_ListenerCall_Raw(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  se::HandleScopeGuard scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  spine::TrackEntry* entry = gState->setAnimation(0, spine::String("idle"), true);
  se::Value fn;
  e->getGlobalObject()->getProperty("listener", &fn);
  v8::Local<v8::Function> f = fn.toObject()->getJSObject().As<v8::Function>();
  v8::Local<v8::Object> arg =
      gRawBoneTemplate.Get(isolate)->InstanceTemplate()->NewInstance(ctx).ToLocalChecked();
  arg->SetAlignedPointerInInternalField(0, entry);
  std::unordered_map<void*, v8::Global<v8::Object>> map;
  map.emplace(entry, v8::Global<v8::Object>(isolate, arg));
  for (auto _ : state) {
    v8::HandleScope inner(isolate);
    v8::Local<v8::Value> argv[1] = {map.find(entry)->second.Get(isolate)};
    v8::TryCatch trap(isolate);
    (void)f->Call(ctx, ctx->Global(), 1, argv);
  }
}
// The same call made from script to a plain function.
void BM_ListenerCall_PlainFunction(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  e->evalString("var plainEntry = {}; function loopListener() { for (var i = 0; i < 1000; ++i) listener(plainEntry); return 0; }");
  qn::bench::runScriptLoop(state, e, "loopListener", nullptr, &gSink);
}

BENCHMARK(BM_BoneParent_Raw);
BENCHMARK(BM_BoneParent_Bound);
BENCHMARK(BM_BoneParent_PlainObject);
BENCHMARK(BM_BoneParent_PlainFunction);
BENCHMARK(BM_SkeletonBones50_Raw);
BENCHMARK(BM_SkeletonBones50_Bound);
BENCHMARK(BM_SkeletonBones50_PlainFunction);
BENCHMARK(BM_Paired_BoneParent);
BENCHMARK(BM_Paired_SkeletonBones50);
BENCHMARK(BM_BoneWorldX_Raw);
BENCHMARK(BM_BoneWorldX_Bound);
BENCHMARK(BM_BoneWorldX_PlainObject);
BENCHMARK(BM_FindBone_Raw);
BENCHMARK(BM_FindBone_Bound);
BENCHMARK(BM_FindBone_PlainObject);
BENCHMARK(BM_Paired_BoneWorldX);
BENCHMARK(BM_Paired_FindBone);
BENCHMARK(BM_ListenerCall_Raw);
BENCHMARK(BM_ListenerCall_Bound);
BENCHMARK(BM_ListenerCall_PlainFunction);

}  // namespace
BENCHMARK_MAIN();
