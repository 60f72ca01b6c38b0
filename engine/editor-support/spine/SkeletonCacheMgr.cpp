#include "editor-support/spine/SkeletonCacheMgr.h"

#include "editor-support/spine/SkeletonCache.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/QuarnkitExtension.h"

namespace spine {

SkeletonCacheMgr* SkeletonCacheMgr::instance = nullptr;

SkeletonCacheMgr* SkeletonCacheMgr::getInstance() {
  if (instance == nullptr) instance = new SkeletonCacheMgr();
  return instance;
}

void SkeletonCacheMgr::destroyInstance() {
  if (instance == nullptr) return;
  // Whoever refers to the process-wide manager (a script wrapper) is told before it goes.
  if (ObjectFreeCallback gone = getObjectFreeCallback()) gone(instance);
  delete instance;
  instance = nullptr;
}

std::shared_ptr<SkeletonCacheMgr> SkeletonCacheMgr::createSeparate() {
  return std::shared_ptr<SkeletonCacheMgr>(new SkeletonCacheMgr(), [](SkeletonCacheMgr* manager) { delete manager; });
}

SkeletonCacheMgr::SkeletonCacheMgr() { _caches.max_load_factor(1.0F); }

SkeletonCacheMgr::~SkeletonCacheMgr() {
  for (auto& entry : _caches) entry.second->release();
  _caches.clear();
}

SkeletonCache* SkeletonCacheMgr::buildSkeletonCache(const std::string& uuid) {
  auto it = _caches.find(uuid);
  if (it != _caches.end()) {
    // Still drawing the data registered under the uuid: shared. Otherwise (released, replaced, or not
    // registered when it was built) a new cache takes its place.
    SkeletonDataRecord* registered = SkeletonDataMgr::getInstance()->getRecord(uuid);
    if (it->second->getDataRecord() == registered && registered != nullptr) return it->second;
  }
  auto* cache = new SkeletonCache();
  cache->addRef();
  cache->initWithUUID(uuid);
  cache->addRef();  // the map's reference
  SkeletonCache*& slot = _caches[uuid];
  if (slot != nullptr) slot->release();
  slot = cache;
  qn::AutoreleasePool::addObject(cache);  // the creation reference
  return cache;
}

void SkeletonCacheMgr::removeSkeletonCache(const std::string& uuid) {
  auto it = _caches.find(uuid);
  if (it == _caches.end()) return;
  SkeletonCache* cache = it->second;
  _caches.erase(it);
  cache->release();
}

}  // namespace spine
