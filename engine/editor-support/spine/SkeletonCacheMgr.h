#pragma once
// spine::SkeletonCacheMgr: the skeleton caches shared by skeleton-data uuid. A cache built over data that
// has since been released or replaced is built anew on the next request.
#include <string>
#include <unordered_map>

namespace spine {

class SkeletonCache;

class SkeletonCacheMgr final {
 public:
  static SkeletonCacheMgr* getInstance();
  static void destroyInstance();
  static bool hasInstance() { return instance != nullptr; }

  // The shared cache of the uuid, created (and handed to the autorelease pool once) on first request;
  // the caller retains what it keeps.
  SkeletonCache* buildSkeletonCache(const std::string& uuid);
  void removeSkeletonCache(const std::string& uuid);
  size_t size() const { return _caches.size(); }

 private:
  SkeletonCacheMgr();
  ~SkeletonCacheMgr();

  std::unordered_map<std::string, SkeletonCache*> _caches;

  static SkeletonCacheMgr* instance;
};

}  // namespace spine
