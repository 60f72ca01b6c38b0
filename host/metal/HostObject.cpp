/*
 * Counts references to host objects and keeps a live and a created tally per class. A counter adds
 * itself to a process-wide list when it is constructed; constructors and destructors of objects
 * then update it without the lock. The queries take the lock and sum the counters whose name
 * matches.
 */
#include "metal/HostObject.h"

#include <cstring>
#include <mutex>

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<HostClassCounter*> counters;
};
Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: objects may die during static destruction
  return *r;
}
}  // namespace

HostClassCounter::HostClassCounter(const char* className) : name(className) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.counters.push_back(this);
}

HostObject::HostObject(HostClassCounter& counter) : _counter(counter) {
  _counter.live.fetch_add(1, std::memory_order_relaxed);
  _counter.created.fetch_add(1, std::memory_order_relaxed);
}

HostObject::~HostObject() { _counter.live.fetch_sub(1, std::memory_order_relaxed); }

void HostObject::release() const {
  onReleasing(_refs.load(std::memory_order_relaxed) - 1);
  // Whoever sees the old value 1 held the last reference and deletes. Acquire-release ordering
  // lets the destructor see writes other threads made before their release.
  if (_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool HostObject::tryRetain() const {
  uint32_t n = _refs.load(std::memory_order_acquire);
  while (n != 0) {
    // A failed exchange reloads n, so the loop ends with a reference taken or at 0. A count of 0
    // is not raised again, since deletion has begun.
    if (_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

long HostObject::liveCount(const char* className) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  long n = 0;
  for (auto* c : r.counters)
    if (std::strcmp(c->name, className) == 0) n += c->live.load();
  return n;
}

long HostObject::createdCount(const char* className) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  long n = 0;
  for (auto* c : r.counters)
    if (std::strcmp(c->name, className) == 0) n += c->created.load();
  return n;
}

std::vector<std::pair<std::string, long>> HostObject::liveObjects() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::pair<std::string, long>> out;
  for (auto* c : r.counters) {
    long n = c->live.load();
    if (n != 0) out.emplace_back(c->name, n);
  }
  return out;
}
