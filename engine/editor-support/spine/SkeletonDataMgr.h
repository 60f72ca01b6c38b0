#pragma once
// spine::SkeletonDataMgr: the registry of loaded skeleton data by uuid (with the atlas and attachment
// loader it was read with, and the script indexes of its textures). Renderers, caches and players built
// over a uuid hold its record: releasing or replacing the uuid takes the data out of the registry at
// once, but the data, atlas and loader are deleted (and its textures reported to the destroy callback)
// only when the last user lets go.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/RefCounted.h"

namespace spine {

class Atlas;
class AttachmentLoader;
class SkeletonData;
class SkeletonDataMgr;

// One registered skeleton data and what it was read with; owned by whoever holds it (the registry while
// registered, each user while it uses it).
class SkeletonDataRecord final : public qn::RefCounted {
 public:
  SkeletonData* getSkeletonData() const { return _data; }
  Atlas* getAtlas() const { return _atlas; }
  const std::vector<int32_t>& getTextureIndexes() const { return _textureIndexes; }
  const std::string& getUUID() const { return _uuid; }
  // Still the registry's entry for its uuid.
  bool isRegistered() const { return _registered; }

 private:
  friend class SkeletonDataMgr;
  SkeletonDataRecord() = default;
  ~SkeletonDataRecord() override;

  std::string _uuid;
  SkeletonData* _data{nullptr};
  Atlas* _atlas{nullptr};
  AttachmentLoader* _loader{nullptr};
  std::vector<int32_t> _textureIndexes;
  bool _registered{false};
  // Released through the registry: its textures go to the destroy callback when it goes.
  bool _reportTextures{false};
  SkeletonDataMgr* _manager{nullptr};
};

class SkeletonDataMgr final {
 public:
  using DestroyCallback = std::function<void(int32_t)>;

  static SkeletonDataMgr* getInstance();
  static void destroyInstance();
  static bool hasInstance() { return instance != nullptr; }
  // A manager of its own, apart from the process-wide one (the engine never uses it); the pointer owns it.
  static std::shared_ptr<SkeletonDataMgr> createSeparate();
  // Public for holders of a separate manager; the process-wide one goes through destroyInstance.
  ~SkeletonDataMgr();

  void setDestroyCallback(DestroyCallback callback) { _destroyCallback = std::move(callback); }
  bool hasSkeletonData(const std::string& uuid) const;
  // A uuid already registered is released first. The registry owns data, atlas and loader from here on.
  void registerSkeletonData(const std::string& uuid, SkeletonData* data, Atlas* atlas, AttachmentLoader* loader,
                            const std::vector<int32_t>& textureIndexes);
  SkeletonData* getSkeletonData(const std::string& uuid) const;
  // The registered record, for a user to hold (the caller takes its own reference); null when unknown.
  SkeletonDataRecord* getRecord(const std::string& uuid) const;
  // Takes the uuid out of the registry; the data goes now, or when its last user lets go.
  void releaseSkeletonData(const std::string& uuid);
  // Released records that users still hold.
  size_t pendingCount() const { return _pending.size(); }

 private:
  friend class SkeletonDataRecord;
  SkeletonDataMgr();
  void recordGone(SkeletonDataRecord* record);

  DestroyCallback _destroyCallback;
  std::map<std::string, SkeletonDataRecord*> _records;
  std::set<SkeletonDataRecord*> _pending;

  static SkeletonDataMgr* instance;
};

}  // namespace spine
