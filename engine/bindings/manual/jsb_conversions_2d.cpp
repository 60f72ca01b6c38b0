#include "bindings/manual/jsb_conversions_2d.h"

#include <v8-container.h>
#include <v8-isolate.h>
#include <v8-primitive.h>

#include <map>
#include <new>
#include <utility>
#include <unordered_set>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"

namespace qn {
namespace n2d {

namespace {
struct Keeper {
  se::Object* obj;
  bool released;
};

std::unordered_set<Keeper*>& liveKeepers() {
  static std::unordered_set<Keeper*> keepers;
  return keepers;
}

void releaseKeeper(Keeper* k) {
  if (k->released) return;
  k->released = true;
  k->obj->unroot();
  k->obj->decRef();
}

// What holdFor keeps; made after the keepers' set, so it goes before it at exit.
std::map<std::pair<const void*, uint32_t>, std::shared_ptr<void>>& holds() {
  liveKeepers();
  static std::map<std::pair<const void*, uint32_t>, std::shared_ptr<void>> held;
  return held;
}
}  // namespace

std::shared_ptr<void> keepRooted(se::Object* obj) {
  if (obj == nullptr) return nullptr;
  auto* keeper = new (std::nothrow) Keeper{obj, false};
  if (keeper == nullptr) return nullptr;
  keeper->obj->incRef();
  keeper->obj->root();
  liveKeepers().insert(keeper);
  return std::shared_ptr<void>(keeper, [](void* p) {
    auto* k = static_cast<Keeper*>(p);
    liveKeepers().erase(k);
    releaseKeeper(k);
    delete k;
  });
}

void holdFor(const void* owner, uint32_t slot, std::shared_ptr<void> keep) {
  holds()[{owner, slot}] = std::move(keep);
}

bool scriptArrayFrom(const se::Value& v, ScriptArray* out) {
  qn::ScriptBytes bytes;
  if (!sevalue_to_native(v, &bytes, nullptr) || bytes.source == nullptr) return false;
  std::shared_ptr<void> keep = keepRooted(bytes.source);
  if (!keep) return false;
  out->data = bytes.data;
  out->bytes = bytes.length;
  out->keep = std::move(keep);
  return true;
}

void dataPointerTo(const void* p, const char* typeName, se::Value* out) {
  if (p == nullptr) {
    out->setNull();
    return;
  }
  se::Object* mapped =
      se::NativePtrToObjectMap::isValid() ? se::NativePtrToObjectMap::findLastLive(const_cast<void*>(p)) : nullptr;
  if (mapped == nullptr) {
    qn::kit::logNoClass(typeName);
    out->setNull();
    return;
  }
  out->setObject(mapped);
}

void releaseKeepersAtCleanup() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) return;
  engine->addBeforeCleanupHook([]() {
    holds().clear();
    for (Keeper* k : liveKeepers()) releaseKeeper(k);
    liveKeepers().clear();
  });
}

void keepAlive(se::Object* self, se::Object* kept) {
  if (self == nullptr || kept == nullptr || self == kept) return;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  v8::Local<v8::Private> key =
      v8::Private::ForApi(isolate, v8::String::NewFromUtf8Literal(isolate, "quarn.n2d.keepAlive"));
  v8::Local<v8::Object> obj = self->getJSObject();
  v8::Local<v8::Value> held;
  v8::Local<v8::Array> list;
  if (obj->GetPrivate(ctx, key).ToLocal(&held) && held->IsArray()) {
    list = held.As<v8::Array>();
  } else {
    list = v8::Array::New(isolate);
    if (obj->SetPrivate(ctx, key, list).IsNothing()) return;
  }
  v8::Local<v8::Object> target = kept->getJSObject();
  for (uint32_t i = 0; i < list->Length(); ++i) {
    v8::Local<v8::Value> e;
    if (list->Get(ctx, i).ToLocal(&e) && e == target) return;
  }
  (void)list->Set(ctx, list->Length(), target);
}

}  // namespace n2d
}  // namespace qn
