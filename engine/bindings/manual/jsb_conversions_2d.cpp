#include "bindings/manual/jsb_conversions_2d.h"

#include <v8-container.h>
#include <v8-isolate.h>
#include <v8-primitive.h>

#include <map>
#include <new>
#include <utility>
#include <unordered_set>
#include <vector>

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

void releaseHoldsOf(const void* owner) {
  auto& held = holds();
  auto first = held.lower_bound({owner, 0});
  auto last = first;
  while (last != held.end() && last->first.first == owner) ++last;
  // Moved out first: letting go of a script object may run code that holds again.
  std::vector<std::shared_ptr<void>> going;
  for (auto it = first; it != last; ++it) going.push_back(std::move(it->second));
  held.erase(first, last);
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

}  // namespace n2d
}  // namespace qn
