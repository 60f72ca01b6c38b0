/*
 * Keeps one lazily created table of buses behind a single mutex and delivers events to the
 * listeners registered on them. Registration and lookups run under that lock, while emit copies
 * the bus under it and calls the listeners after letting go. Listeners are held as bare pointers,
 * and no bus is erased once created.
 */
#include "base/Plugin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qn {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<int32_t, std::unique_ptr<plugin::Bus>> buses;
};

// Created on first use, exactly once even when first calls race (function-local static), and
// destroyed at process exit.
Registry& registry() {
  static Registry r;
  return r;
}

// The caller must hold r.mutex, since a first use inserts into the map.
plugin::Bus* busFor(Registry& r, int32_t busType) {
  auto& slot = r.buses[busType];
  if (!slot) slot = std::make_unique<plugin::Bus>();
  return slot.get();
}

}  // namespace

void PluginListenerRegistry::emit(int32_t busType, const plugin::EventBase* event) {
  Registry& r = registry();
  plugin::Bus snapshot;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    snapshot = *busFor(r, busType);  // listeners may register or leave while being called
  }
  dispatch(&snapshot, event);
}

void PluginListenerRegistry::dispatch(const plugin::Bus* bus, const plugin::EventBase* event) {
  if (!bus || !event) return;
  const char* sig = event->signature();
  for (const auto& group : bus->groups) {
    for (plugin::Listener* listener : group) {
      // Signatures are compared by text, not by address, so separate copies of the same string
      // match.
      if (listener && strcmp(listener->signature(), sig) == 0) listener->handle(event);
    }
  }
}

void PluginListenerRegistry::addListener(int32_t busType, plugin::Listener* listener, size_t group) {
  if (!listener) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  plugin::Bus* bus = busFor(r, busType);
  // Group 2 on a new bus makes three groups, with 0 and 1 left empty.
  if (bus->groups.size() <= group) bus->groups.resize(group + 1);
  bus->groups[group].push_back(listener);
}

bool PluginListenerRegistry::removeListener(int32_t busType, plugin::Listener* listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.buses.find(busType);
  if (it == r.buses.end()) return false;
  // Takes out only the first match, so a listener added twice needs two removals; an emptied group
  // stays, which keeps later group numbers valid.
  for (auto& group : it->second->groups) {
    auto pos = std::find(group.begin(), group.end(), listener);
    if (pos != group.end()) {
      group.erase(pos);
      return true;
    }
  }
  return false;
}

const plugin::Bus* PluginListenerRegistry::findBus(int32_t busType) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.buses.find(busType);
  return it == r.buses.end() ? nullptr : it->second.get();
}

size_t PluginListenerRegistry::getBusCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.buses.size();
}

}  // namespace qn
