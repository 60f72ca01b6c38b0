#pragma once
// spine::SkeletonCacheMgr: the skeleton caches shared by skeleton-data uuid. A cache built over data that
// has since been released or replaced is built anew on the next request.
//
// `SkeletonCacheMgr` (caches shared per uuid) and `SkeletonDataMgr` (registered data as held records:
// released or replaced data goes, with its texture report, when its last renderer, player or cache lets go).
#include <memory>
#include <string>
#include <unordered_map>

namespace spine {

class SkeletonCache;

class SkeletonCacheMgr final {
 public:
  static SkeletonCacheMgr* getInstance();
  static void destroyInstance();
  static bool hasInstance() { return instance != nullptr; }
  // A manager of its own, apart from the process-wide one (the engine never uses it); the pointer owns it.
  static std::shared_ptr<SkeletonCacheMgr> createSeparate();
  // Public for holders of a separate manager; the process-wide one goes through destroyInstance.
  ~SkeletonCacheMgr();

  // The shared cache of the uuid, created (and handed to the autorelease pool once) on first request;
  // the caller retains what it keeps.
  SkeletonCache* buildSkeletonCache(const std::string& uuid);
  void removeSkeletonCache(const std::string& uuid);
  size_t size() const { return _caches.size(); }

 private:
  SkeletonCacheMgr();

  std::unordered_map<std::string, SkeletonCache*> _caches;

  static SkeletonCacheMgr* instance;
};

}  // namespace spine
