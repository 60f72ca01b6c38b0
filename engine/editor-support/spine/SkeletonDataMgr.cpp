/*
 * Keeps one counted record per uuid, bundling skeleton data with its atlas, loader and texture
 * indexes. Registering stores a record with one reference held by the registry; releasing moves it
 * from the uuid map to the pending set and drops that reference. Whichever release is the last
 * runs the record's destructor, which calls back into the manager to leave the pending set and
 * report textures, then frees the bundle.
 */
#include "editor-support/spine/SkeletonDataMgr.h"

#include "editor-support/spine/QuarnkitExtension.h"
#include "spine/Atlas.h"
#include "spine/AttachmentLoader.h"
#include "spine/SkeletonData.h"

namespace spine {

SkeletonDataMgr* SkeletonDataMgr::instance = nullptr;

SkeletonDataRecord::~SkeletonDataRecord() {
  if (_manager != nullptr) _manager->recordGone(this);
  // The data refers to the atlas's regions and textures: it goes first.
  delete _data;
  delete _atlas;
  delete _loader;
}

SkeletonDataMgr* SkeletonDataMgr::getInstance() {
  if (instance == nullptr) instance = new SkeletonDataMgr();
  return instance;
}

void SkeletonDataMgr::destroyInstance() {
  if (instance == nullptr) return;
  // Whoever refers to the process-wide manager (a script wrapper) is told before it goes.
  if (ObjectFreeCallback gone = getObjectFreeCallback()) gone(instance);
  delete instance;
  instance = nullptr;
}

std::shared_ptr<SkeletonDataMgr> SkeletonDataMgr::createSeparate() {
  return std::shared_ptr<SkeletonDataMgr>(new SkeletonDataMgr(), [](SkeletonDataMgr* manager) { delete manager; });
}

SkeletonDataMgr::SkeletonDataMgr() { QuarnkitExtension::install(); }

SkeletonDataMgr::~SkeletonDataMgr() {
  // No callback from here on; records still in use outlive the registry and go with their last user.
  _destroyCallback = nullptr;
  for (SkeletonDataRecord* record : _pending) {
    // The registry's reference to a pending record is already gone, so it is only detached here;
    // its destructor must not call into a deleted manager.
    record->_manager = nullptr;
    record->_reportTextures = false;
  }
  _pending.clear();
  std::map<std::string, SkeletonDataRecord*> records;
  // The map is emptied before any release, so code run by a record's destruction finds no entries
  // here.
  records.swap(_records);
  for (auto& entry : records) {
    entry.second->_manager = nullptr;
    entry.second->_registered = false;
    entry.second->_reportTextures = false;
    entry.second->release();
  }
}

bool SkeletonDataMgr::hasSkeletonData(const std::string& uuid) const { return _records.count(uuid) != 0; }

void SkeletonDataMgr::registerSkeletonData(const std::string& uuid, SkeletonData* data, Atlas* atlas,
                                           AttachmentLoader* loader, const std::vector<int32_t>& textureIndexes) {
  if (hasSkeletonData(uuid)) releaseSkeletonData(uuid);
  auto* record = new SkeletonDataRecord();
  // This is the registry's own reference, dropped in releaseSkeletonData or the manager's
  // destructor.
  record->addRef();
  record->_uuid = uuid;
  record->_data = data;
  record->_atlas = atlas;
  record->_loader = loader;
  record->_textureIndexes = textureIndexes;
  record->_registered = true;
  record->_manager = this;
  _records[uuid] = record;
}

SkeletonData* SkeletonDataMgr::getSkeletonData(const std::string& uuid) const {
  SkeletonDataRecord* record = getRecord(uuid);
  return record != nullptr ? record->_data : nullptr;
}

SkeletonDataRecord* SkeletonDataMgr::getRecord(const std::string& uuid) const {
  auto it = _records.find(uuid);
  return it != _records.end() ? it->second : nullptr;
}

void SkeletonDataMgr::releaseSkeletonData(const std::string& uuid) {
  auto it = _records.find(uuid);
  if (it == _records.end()) return;
  SkeletonDataRecord* record = it->second;
  _records.erase(it);
  record->_registered = false;
  record->_reportTextures = true;
  // Must precede the release, which may delete the record at once and have recordGone erase it.
  // With one renderer holding it, the count goes from 2 to 1 and the record stays pending.
  _pending.insert(record);
  record->release();  // deleted here unless a user still holds it
}

void SkeletonDataMgr::recordGone(SkeletonDataRecord* record) {
  _pending.erase(record);
  if (!record->_reportTextures || !_destroyCallback) return;
  const DestroyCallback callback = _destroyCallback;  // a callback may replace itself
  // Runs before the record deletes its data and atlas; indexes 4 and 7 give two calls, in that
  // order.
  for (int32_t index : record->_textureIndexes) callback(index);
}

}  // namespace spine
