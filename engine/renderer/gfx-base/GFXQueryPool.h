#pragma once
#include <mutex>
#include <unordered_map>

#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

// Owned by whoever created it (not reference counted).
class QueryPool : public GFXObject {
 public:
  QueryPool();
  ~QueryPool() override;

  void initialize(const QueryPoolInfo& info);
  void destroy();

  QueryType getType() const { return _type; }
  uint32_t getMaxQueryObjects() const { return _maxQueryObjects; }
  bool getForceWait() const { return _forceWait; }

  bool hasResult(uint32_t id);
  // Looking up an absent id inserts it with 0.
  uint64_t getResult(uint32_t id);

  // Guards the results: the back end stores them on the thread that reads the queries back.
  std::mutex& getMutex() { return _mutex; }
  std::unordered_map<uint32_t, uint64_t>& getResults() { return _results; }

 protected:
  friend class DeviceAgent;

  virtual void doInit(const QueryPoolInfo& info) = 0;
  virtual void doDestroy() = 0;

  QueryType _type{QueryType::OCCLUSION};
  uint32_t _maxQueryObjects{0};
  bool _forceWait{true};
  std::mutex _mutex;
  std::unordered_map<uint32_t, uint64_t> _results;
};

}  // namespace gfx
}  // namespace qn
