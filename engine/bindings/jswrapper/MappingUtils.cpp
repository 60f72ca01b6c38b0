#include "bindings/jswrapper/MappingUtils.h"

#include <algorithm>
#include <unordered_map>

#include "bindings/jswrapper/v8/Object.h"

namespace se {

namespace {
using Map = std::unordered_map<void*, NativePtrToObjectMap::Group>;
Map* gMap = nullptr;
bool gValid = false;
size_t gSize = 0;
const NativePtrToObjectMap::Group kEmpty;
}  // namespace

bool NativePtrToObjectMap::init() {
  if (gMap == nullptr) {
    gMap = new (std::nothrow) Map();
    if (gMap != nullptr) gMap->max_load_factor(1.0F);
  }
  gValid = gMap != nullptr;
  return gValid;
}

void NativePtrToObjectMap::destroy() {
  delete gMap;
  gMap = nullptr;
  gSize = 0;
  gValid = false;
}

bool NativePtrToObjectMap::isValid() { return gValid; }

void NativePtrToObjectMap::emplace(void* nativeObj, Object* seObj) {
  if (!gValid) return;
  (*gMap)[nativeObj].push_back(seObj);
  ++gSize;
}

void NativePtrToObjectMap::erase(void* nativeObj) {
  if (!gValid) return;
  auto it = gMap->find(nativeObj);
  if (it == gMap->end()) return;
  gSize -= it->second.size();
  gMap->erase(it);
}

void NativePtrToObjectMap::erase(void* nativeObj, Object* seObj) {
  if (!gValid) return;
  auto it = gMap->find(nativeObj);
  if (it == gMap->end()) return;
  auto& group = it->second;
  auto pos = std::find(group.begin(), group.end(), seObj);
  if (pos == group.end()) return;
  group.erase(pos);
  --gSize;
  if (group.empty()) gMap->erase(it);
}

const NativePtrToObjectMap::Group& NativePtrToObjectMap::find(void* nativeObj) {
  if (!gValid) return kEmpty;
  auto it = gMap->find(nativeObj);
  return it == gMap->end() ? kEmpty : it->second;
}

Object* NativePtrToObjectMap::findLast(void* nativeObj, const Class* cls) {
  const Group& group = find(nativeObj);
  for (auto it = group.rbegin(); it != group.rend(); ++it) {
    if (cls == nullptr || (*it)->getClass() == cls) return *it;
  }
  return nullptr;
}

bool NativePtrToObjectMap::contains(void* nativeObj) { return !find(nativeObj).empty(); }

size_t NativePtrToObjectMap::size() { return gValid ? gSize : 0; }

}  // namespace se
