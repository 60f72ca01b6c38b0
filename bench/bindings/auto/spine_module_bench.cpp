// The skeletal-animation module's hot paths, each against a raw engine callback (a V8 FunctionTemplate)
// doing the same work in the same process, with a plain script function doing it beside them:
//   - `Bone.parent`: an existing bone handed to script (the wrapper found again through the pointer map);
//   - `Skeleton.bones` on a skeleton of 50 bones: a new array of 50 existing wrappers per read;
//   - one listener call: native code calling a script function with a track entry's wrapper, through the
//     module's listener conversion, against a raw v8::Function call with the same argument.
//   - a frame of 100 skeleton animations: per animation `setAnimation` on track 0 and `update` called from
//     script, the start listener dispatched once per animation, against FunctionTemplate callbacks making the
//     same native calls with a raw v8::Function listener; plain script objects and functions beside them.
//   - a frame of 100 animation states: per state `update` and `apply` on its own skeleton, from script;
//   - `TrackEntry.trackTime` read and written, and the static `MathUtil.clamp`;
//   each against FunctionTemplate callbacks making the same native calls.
// Each script loop makes kScriptLoopCalls calls, so the loop's own cost is in every side alike.
#include <benchmark/benchmark.h>

#include <v8-container.h>
#include <v8-context.h>
#include <v8-exception.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>
#include <v8-template.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../ScriptLoopBench.h"
#include "base/Log.h"
#include "bindings/auto/jsb_spine_auto.h"
#include "editor-support/spine/SkeletonAnimation.h"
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
    s += "],\"slots\":[],\"animations\":{\"idle\":{},"
         "\"walk\":{\"bones\":{\"b1\":{\"rotate\":[{\"time\":0,\"angle\":0},{\"time\":1,\"angle\":90}]}}}}}";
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
// The skeleton's bones as a new array (the raw side's skeleton object is a bone object standing for it: the
// skeleton is found through the receiver's bone, as a binding finds its native this).
void rawBones(const v8::FunctionCallbackInfo<v8::Value>& info) {
  spine::Bone* self = rawBone(info);
  if (self == nullptr) return;
  v8::Isolate* isolate = info.GetIsolate();
  spine::Vector<spine::Bone*>& bones = self->getSkeleton().getBones();
  // Made from its elements at once, as the bound side does: the cheapest way V8 offers (short lists keep
  // their handles on the stack, as the kit does).
  v8::Local<v8::Value> onStack[64];
  std::vector<v8::Local<v8::Value>> onHeap(bones.size() > 64 ? bones.size() : 0);
  v8::Local<v8::Value>* elements = bones.size() > 64 ? onHeap.data() : onStack;
  for (size_t i = 0; i < bones.size(); ++i) elements[i] = rawWrap(isolate, bones[i]);
  info.GetReturnValue().Set(v8::Array::New(isolate, elements, bones.size()));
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

// ---- a frame of 100 skeleton animations ----------------------------------------------------------------

constexpr int kAnimations = 100;
std::vector<qn::IntrusivePtr<spine::SkeletonAnimation>> gRawAnimations;
std::vector<qn::IntrusivePtr<spine::SkeletonAnimation>> gBoundAnimations;
v8::Global<v8::FunctionTemplate> gRawAnimationTemplate;
v8::Global<v8::FunctionTemplate> gRawEntryTemplate;
v8::Global<v8::Function> gRawListener;
// The raw side's entry wrappers by entry: each setAnimation hands out a new entry (the state frees the
// entries it is done with), so both sides make one wrapper per entry and find it again for the listener.
std::unordered_map<void*, v8::Global<v8::Object>> gRawEntries;

spine::SkeletonAnimation* makeAnimation() {
  auto* a = new spine::SkeletonAnimation();
  a->initWithSkeleton(new spine::Skeleton(gData), true, false, false);
  return a;
}
v8::Local<v8::Object> newRawEntry(v8::Isolate* isolate, spine::TrackEntry* entry) {
  v8::Local<v8::Object> obj =
      gRawEntryTemplate.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
  obj->SetAlignedPointerInInternalField(0, entry);
  gRawEntries[entry].Reset(isolate, obj);
  return obj;
}
v8::Local<v8::Object> rawEntry(v8::Isolate* isolate, spine::TrackEntry* entry) {
  auto found = gRawEntries.find(entry);
  if (found != gRawEntries.end()) return found->second.Get(isolate);
  return newRawEntry(isolate, entry);
}
spine::SkeletonAnimation* rawAnimation(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<spine::SkeletonAnimation*>(self->GetAlignedPointerFromInternalField(0));
}
void rawSetAnimation(const v8::FunctionCallbackInfo<v8::Value>& info) {
  spine::SkeletonAnimation* a = rawAnimation(info);
  if (a == nullptr || info.Length() != 3 || !info[1]->IsString()) return;
  v8::Isolate* isolate = info.GetIsolate();
  const int32_t track = info[0]->Int32Value(isolate->GetCurrentContext()).FromMaybe(0);
  if (track < 0 || track >= 1000) return;
  v8::String::Utf8Value name(isolate, info[1]);
  spine::TrackEntry* entry = a->setAnimation(track, std::string(*name, name.length()), info[2]->BooleanValue(isolate));
  if (entry == nullptr) {
    info.GetReturnValue().SetNull();
    return;
  }
  // The wrapper the start listener was handed (the same entry is the same object), made here otherwise.
  info.GetReturnValue().Set(rawEntry(isolate, entry));
}
void rawUpdate(const v8::FunctionCallbackInfo<v8::Value>& info) {
  spine::SkeletonAnimation* a = rawAnimation(info);
  if (a == nullptr || info.Length() != 1) return;
  a->update(static_cast<float>(info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0)));
}

// The animations need the script engine (their buffers are script typed arrays).
bool makeAnimations(se::Object* /*global*/) {
  for (int i = 0; i < kAnimations; ++i) {
    gRawAnimations.emplace_back(makeAnimation());
    gBoundAnimations.emplace_back(makeAnimation());
  }
  return true;
}

bool registerRawAnimations(se::Object* global) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  auto str = [&](const char* s) { return v8::String::NewFromUtf8(isolate, s).ToLocalChecked(); };
  v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(isolate, rawBoneNew);
  t->InstanceTemplate()->SetInternalFieldCount(1);
  t->PrototypeTemplate()->Set(str("setAnimation"), v8::FunctionTemplate::New(isolate, rawSetAnimation));
  t->PrototypeTemplate()->Set(str("update"), v8::FunctionTemplate::New(isolate, rawUpdate));
  gRawAnimationTemplate.Reset(isolate, t);
  v8::Local<v8::FunctionTemplate> e = v8::FunctionTemplate::New(isolate, rawBoneNew);
  e->InstanceTemplate()->SetInternalFieldCount(1);
  gRawEntryTemplate.Reset(isolate, e);
  v8::Local<v8::Array> list = v8::Array::New(isolate, kAnimations);
  for (int i = 0; i < kAnimations; ++i) {
    spine::SkeletonAnimation* a = gRawAnimations[static_cast<size_t>(i)].get();
    v8::Local<v8::Object> obj = t->InstanceTemplate()->NewInstance(ctx).ToLocalChecked();
    obj->SetAlignedPointerInInternalField(0, a);
    list->Set(ctx, static_cast<uint32_t>(i), obj).Check();
    // An entry the state is done with is forgotten and its wrapper loses its pointer, as the bound side
    // detaches the wrappers of freed entries (a later entry at the same address gets a wrapper of its own).
    a->setDisposeListener([](spine::TrackEntry* entry) {
      auto found = gRawEntries.find(entry);
      if (found == gRawEntries.end()) return;
      v8::Isolate* iso = v8::Isolate::GetCurrent();
      v8::HandleScope inner(iso);
      found->second.Get(iso)->SetAlignedPointerInInternalField(0, nullptr);
      gRawEntries.erase(found);
    });
    // The raw listener: a v8::Function called with the entry's raw wrapper.
    a->setStartListener([](spine::TrackEntry* entry) {
      v8::Isolate* iso = v8::Isolate::GetCurrent();
      v8::HandleScope inner(iso);
      v8::Local<v8::Context> c = iso->GetCurrentContext();
      v8::Local<v8::Value> argv[1] = {rawEntry(iso, entry)};
      v8::TryCatch trap(iso);
      (void)gRawListener.Get(iso)->Call(c, c->Global(), 1, argv);
    });
  }
  global->getJSObject()->Set(ctx, str("rawAnimations"), list).Check();
  return true;
}

bool registerBoundAnimations(se::Object* global) {
  se::HandleObject list(se::Object::createArrayObject(kAnimations));
  for (int i = 0; i < kAnimations; ++i) {
    se::Value wrapper;
    qn::kit::wrapPointer(gBoundAnimations[static_cast<size_t>(i)].get(), &wrapper);
    list->setArrayElement(static_cast<uint32_t>(i), wrapper);
  }
  global->setProperty("boundAnimations", se::Value(list.get()));
  return true;
}

// ---- animation states, track entries and the math utilities ----------------------------------------

struct StateRig {
  spine::Skeleton* skeleton;
  spine::AnimationStateData* data;
  spine::AnimationState* state;
};
std::vector<StateRig> gRawStates;
std::vector<StateRig> gBoundStates;
spine::TrackEntry* gEntry = nullptr;

StateRig makeStateRig() {
  StateRig r{new spine::Skeleton(gData), new spine::AnimationStateData(gData), nullptr};
  r.state = new spine::AnimationState(r.data);
  r.state->setAnimation(0, spine::String("walk"), true);
  return r;
}
template <typename T>
T* rawSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  if (self->InternalFieldCount() != 1) return nullptr;
  return static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}
void rawStateUpdate(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* st = rawSelf<spine::AnimationState>(info);
  if (st == nullptr || info.Length() != 1) return;
  st->update(static_cast<float>(info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0)));
}
void rawStateApply(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* st = rawSelf<spine::AnimationState>(info);
  if (st == nullptr || info.Length() != 1 || !info[0]->IsObject()) return;
  v8::Local<v8::Object> sk = info[0].As<v8::Object>();
  if (sk->InternalFieldCount() != 1) return;
  st->apply(*static_cast<spine::Skeleton*>(sk->GetAlignedPointerFromInternalField(0)));
}
void rawTrackTimeGet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* e = rawSelf<spine::TrackEntry>(info);
  if (e != nullptr) info.GetReturnValue().Set(static_cast<double>(e->getTrackTime()));
}
void rawTrackTimeSet(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* e = rawSelf<spine::TrackEntry>(info);
  if (e == nullptr || info.Length() != 1) return;
  e->setTrackTime(static_cast<float>(info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0)));
}
void rawClamp(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() != 3) return;
  v8::Local<v8::Context> c = info.GetIsolate()->GetCurrentContext();
  info.GetReturnValue().Set(static_cast<double>(spine::MathUtil::clamp(static_cast<float>(info[0]->NumberValue(c).FromMaybe(0)),
                                                                       static_cast<float>(info[1]->NumberValue(c).FromMaybe(0)),
                                                                       static_cast<float>(info[2]->NumberValue(c).FromMaybe(0)))));
}

bool registerStates(se::Object* global) {
  for (int i = 0; i < kAnimations; ++i) {
    gRawStates.push_back(makeStateRig());
    gBoundStates.push_back(makeStateRig());
  }
  gEntry = gBoundStates[0].state->getCurrent(0);
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  auto str = [&](const char* s) { return v8::String::NewFromUtf8(isolate, s).ToLocalChecked(); };
  auto holder = [&](v8::Local<v8::FunctionTemplate> t, void* p) {
    v8::Local<v8::Object> obj = t->InstanceTemplate()->NewInstance(ctx).ToLocalChecked();
    obj->SetAlignedPointerInInternalField(0, p);
    return obj;
  };
  v8::Local<v8::FunctionTemplate> st = v8::FunctionTemplate::New(isolate, rawBoneNew);
  st->InstanceTemplate()->SetInternalFieldCount(1);
  st->PrototypeTemplate()->Set(str("update"), v8::FunctionTemplate::New(isolate, rawStateUpdate));
  st->PrototypeTemplate()->Set(str("apply"), v8::FunctionTemplate::New(isolate, rawStateApply));
  st->PrototypeTemplate()->SetAccessorProperty(str("trackTime"), v8::FunctionTemplate::New(isolate, rawTrackTimeGet),
                                               v8::FunctionTemplate::New(isolate, rawTrackTimeSet));
  st->PrototypeTemplate()->Set(str("clamp"), v8::FunctionTemplate::New(isolate, rawClamp));
  v8::Local<v8::Array> raw = v8::Array::New(isolate, kAnimations);
  se::HandleObject bound(se::Object::createArrayObject(kAnimations));
  for (int i = 0; i < kAnimations; ++i) {
    const StateRig& r = gRawStates[static_cast<size_t>(i)];
    v8::Local<v8::Object> pair = v8::Object::New(isolate);
    pair->Set(ctx, str("s"), holder(st, r.state)).Check();
    pair->Set(ctx, str("k"), holder(st, r.skeleton)).Check();
    raw->Set(ctx, static_cast<uint32_t>(i), pair).Check();
    const StateRig& b = gBoundStates[static_cast<size_t>(i)];
    se::HandleObject bpair(se::Object::createPlainObject());
    se::Value sv, kv;
    qn::kit::wrapPointer(b.state, &sv);
    qn::kit::wrapPointer(b.skeleton, &kv);
    bpair->setProperty("s", sv);
    bpair->setProperty("k", kv);
    bound->setArrayElement(static_cast<uint32_t>(i), se::Value(bpair.get()));
  }
  global->getJSObject()->Set(ctx, str("rawStates"), raw).Check();
  global->setProperty("boundStates", se::Value(bound.get()));
  global->getJSObject()->Set(ctx, str("rawEntry"), holder(st, gRawStates[0].state->getCurrent(0))).Check();
  se::Value entry;
  qn::kit::wrapPointer(gEntry, &entry);
  global->setProperty("boundEntry", entry);
  global->getJSObject()->Set(ctx, str("rawMath"), holder(st, nullptr)).Check();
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
    eng->addRegisterCallback(makeAnimations);
    eng->addRegisterCallback(registerRawAnimations);
    eng->addRegisterCallback(registerBoundAnimations);
    eng->addRegisterCallback(registerStates);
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
        "var listened = 0; function listener(entry) { if (entry) ++listened; }"
        // A frame: per animation a track set by name and an update that dispatches its start listener.
        "function frame(list) { for (var i = 0; i < list.length; ++i) { list[i].setAnimation(0, 'walk', false);"
        "  list[i].update(0.016); } return listened; }"
        "for (var i = 0; i < boundAnimations.length; ++i) boundAnimations[i].setStartListener(listener);"
        "var plainEntry = {animation: null};"
        "var plainAnimations = []; for (var i = 0; i < 100; ++i) plainAnimations.push({entry: plainEntry, time: 0,"
        "  setAnimation: function (t, n, l) { this.time = 0; return this.entry; },"
        "  update: function (dt) { this.time += dt; listener(this.entry); }});"
        "function frameProperty(list) { var n = 0; for (var i = 0; i < list.length; ++i) n += list[i].time; return n; }"
        // 100 states: each advanced and applied to its skeleton.
        "function stateFrame(list) { for (var i = 0; i < list.length; ++i) { const p = list[i]; p.s.update(0.016);"
        "  p.s.apply(p.k); } return list.length; }"
        "var plainStates = []; for (var i = 0; i < 100; ++i) plainStates.push({s: {t: 0, update: function (dt) {"
        "  this.t += dt; }, apply: function (k) { k.r = this.t; }}, k: {r: 0}});"
        "function loopTrackTime(e) { var n = 0; for (var i = 0; i < 1000; ++i) { e.trackTime = i * 0.001;"
        "  n += e.trackTime; } return n; }"
        "var plainEntryTime = {trackTime: 0};"
        "var boundMath = spine.MathUtil;"
        "var plainMath = {clamp: function (v, a, b) { return v < a ? a : v > b ? b : v; }};"
        "function loopClamp(m) { var n = 0; for (var i = 0; i < 1000; ++i) n += m.clamp(i, 100, 500); return n; }");
    {
      v8::Isolate* isolate = v8::Isolate::GetCurrent();
      v8::HandleScope scope(isolate);
      se::Value fn;
      eng->getGlobalObject()->getProperty("listener", &fn);
      gRawListener.Reset(isolate, fn.toObject()->getJSObject().As<v8::Function>());
    }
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

// A frame of 100 animations (the per-call figures are per frame / 1000: the loop helpers' unit).
void BM_AnimationFrame100_Raw(benchmark::State& s) { runLoop(s, "frame", "rawAnimations"); }
void BM_AnimationFrame100_Bound(benchmark::State& s) { runLoop(s, "frame", "boundAnimations"); }
void BM_AnimationFrame100_PlainFunction(benchmark::State& s) { runLoop(s, "frame", "plainAnimations"); }
void BM_AnimationFrame100_PlainProperty(benchmark::State& s) { runLoop(s, "frameProperty", "plainAnimations"); }
void BM_Paired_AnimationFrame100(benchmark::State& s) { paired(s, "frame", "rawAnimations", "boundAnimations"); }

// A frame of 100 animation states (per call: per frame / 1000), track-entry time and a static clamp.
void BM_StateFrame100_Raw(benchmark::State& s) { runLoop(s, "stateFrame", "rawStates"); }
void BM_StateFrame100_Bound(benchmark::State& s) { runLoop(s, "stateFrame", "boundStates"); }
void BM_StateFrame100_PlainFunction(benchmark::State& s) { runLoop(s, "stateFrame", "plainStates"); }
void BM_Paired_StateFrame100(benchmark::State& s) { paired(s, "stateFrame", "rawStates", "boundStates"); }
void BM_TrackTime_Raw(benchmark::State& s) { runLoop(s, "loopTrackTime", "rawEntry"); }
void BM_TrackTime_Bound(benchmark::State& s) { runLoop(s, "loopTrackTime", "boundEntry"); }
void BM_TrackTime_PlainObject(benchmark::State& s) { runLoop(s, "loopTrackTime", "plainEntryTime"); }
void BM_Paired_TrackTime(benchmark::State& s) { paired(s, "loopTrackTime", "rawEntry", "boundEntry"); }
void BM_Clamp_Raw(benchmark::State& s) { runLoop(s, "loopClamp", "rawMath"); }
void BM_Clamp_Bound(benchmark::State& s) { runLoop(s, "loopClamp", "boundMath"); }
void BM_Clamp_PlainFunction(benchmark::State& s) { runLoop(s, "loopClamp", "plainMath"); }
void BM_Paired_Clamp(benchmark::State& s) { paired(s, "loopClamp", "rawMath", "boundMath"); }

// The raw side of a listener call, as the runtime would hold a raw listener: a listener of the runtime's
// type (std::function) keeping the script function as a global handle (a native listener outlives any handle
// scope), and a raw wrapper of the entry kept in a map as the bound side's wrappers are; each call makes the
// function's and the context's handles, finds the wrapper and calls the function, as the frame case's raw
// listener does (must live in a scope).
struct RawListener {
  RawListener(se::ScriptEngine* e, spine::TrackEntry* entry) : isolate(v8::Isolate::GetCurrent()), entry(entry) {
    e->getGlobalObject()->getProperty("listener", &fn);
    f.Reset(isolate, fn.toObject()->getJSObject().As<v8::Function>());
    v8::Local<v8::Object> arg =
        gRawBoneTemplate.Get(isolate)->InstanceTemplate()->NewInstance(isolate->GetCurrentContext()).ToLocalChecked();
    arg->SetAlignedPointerInInternalField(0, entry);
    map.emplace(entry, v8::Global<v8::Object>(isolate, arg));
    listener = [this](spine::TrackEntry* e) {
      v8::HandleScope inner(isolate);
      v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
      v8::Local<v8::Value> argv[1] = {map.find(e)->second.Get(isolate)};
      v8::TryCatch trap(isolate);
      (void)f.Get(isolate)->Call(ctx, v8::Undefined(isolate), 1, argv);
    };
  }
  void call() { listener(entry); }
  v8::Isolate* isolate;
  spine::TrackEntry* entry;
  se::Value fn;
  v8::Global<v8::Function> f;
  std::unordered_map<void*, v8::Global<v8::Object>> map;
  std::function<void(spine::TrackEntry*)> listener;
};

// One listener call from native code: the module's callable against a raw v8::Function call, both with
// the wrapper of the same track entry found through the map.
void BM_ListenerCall_Bound(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  se::HandleScopeGuard scope;
  // The same set-up as the raw case (its handles in the outer scope), so neither side's calls start a
  // handle block of their own.
  RawListener raw(e, gState->setAnimation(0, spine::String("idle"), true));
  std::function<void(spine::TrackEntry*)> callable;
  sevalue_to_native(raw.fn, &callable, nullptr);
  se::Value keep;
  qn::kit::wrapPointer(raw.entry, &keep);
  for (auto _ : state) callable(raw.entry);
}
void BM_ListenerCall_Raw(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  se::HandleScopeGuard scope;
  RawListener raw(e, gState->setAnimation(0, spine::String("idle"), true));
  for (auto _ : state) raw.call();
}
// The two alternated in one run: per iteration 1,000 raw calls then 1,000 bound calls, each side's median
// per call and the median of their ratio (as the paired script loops report them).
void BM_Paired_ListenerCall(benchmark::State& state) {
  se::ScriptEngine* e = engine();
  se::HandleScopeGuard scope;
  RawListener raw(e, gState->setAnimation(0, spine::String("idle"), true));
  std::function<void(spine::TrackEntry*)> callable;
  sevalue_to_native(raw.fn, &callable, nullptr);
  se::Value keep;
  qn::kit::wrapPointer(raw.entry, &keep);
  std::vector<double> rawNs, boundNs, ratios;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < qn::bench::kScriptLoopCalls; ++i) raw.call();
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < qn::bench::kScriptLoopCalls; ++i) callable(raw.entry);
    const auto t2 = std::chrono::steady_clock::now();
    const double r = std::chrono::duration<double, std::nano>(t1 - t0).count() / qn::bench::kScriptLoopCalls;
    const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / qn::bench::kScriptLoopCalls;
    rawNs.push_back(r);
    boundNs.push_back(b);
    ratios.push_back(b / r);
  }
  qn::bench::reportPairedMedians(state, rawNs, boundNs, ratios);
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
BENCHMARK(BM_AnimationFrame100_Raw);
BENCHMARK(BM_AnimationFrame100_Bound);
BENCHMARK(BM_AnimationFrame100_PlainFunction);
BENCHMARK(BM_AnimationFrame100_PlainProperty);
BENCHMARK(BM_Paired_AnimationFrame100);
BENCHMARK(BM_ListenerCall_Raw);
BENCHMARK(BM_ListenerCall_Bound);
BENCHMARK(BM_ListenerCall_PlainFunction);
BENCHMARK(BM_Paired_ListenerCall);
BENCHMARK(BM_StateFrame100_Raw);
BENCHMARK(BM_StateFrame100_Bound);
BENCHMARK(BM_StateFrame100_PlainFunction);
BENCHMARK(BM_Paired_StateFrame100);
BENCHMARK(BM_TrackTime_Raw);
BENCHMARK(BM_TrackTime_Bound);
BENCHMARK(BM_TrackTime_PlainObject);
BENCHMARK(BM_Paired_TrackTime);
BENCHMARK(BM_Clamp_Raw);
BENCHMARK(BM_Clamp_Bound);
BENCHMARK(BM_Clamp_PlainFunction);
BENCHMARK(BM_Paired_Clamp);

}  // namespace
BENCHMARK_MAIN();
