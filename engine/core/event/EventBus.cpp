#include "core/event/EventBus.h"

namespace qn {
namespace event {

namespace {

// Links e at the tail of the circular list starting at head (before the head).
void linkTail(BusEventListenerEntry*& head, BusEventListenerEntry* e) {
  if (head == nullptr) {
    e->next = e;
    e->prev = e;
    head = e;
    return;
  }
  e->prev = head->prev;
  e->next = head;
  head->prev->next = e;
  head->prev = e;
}

void unlink(BusEventListenerEntry*& head, BusEventListenerEntry* e) {
  if (e->next == e) {
    head = nullptr;
  } else {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    if (head == e) head = e->next;
  }
  e->next = nullptr;
  e->prev = nullptr;
}

bool contains(BusEventListenerEntry* head, BusEventListenerEntry* e) {
  if (head == nullptr) return false;
  BusEventListenerEntry* it = head;
  do {
    if (it == e) return true;
    it = it->next;
  } while (it != head);
  return false;
}

// Takes the entry out of whichever list holds it (if any) and frees it.
void freeEntry(BusEventListenerEntry*& head, BusEventListenerEntry*& pendingHead, BusEventListenerEntry* e) {
  if (e->isLinked()) {
    if (contains(pendingHead, e)) {
      unlink(pendingHead, e);
    } else {
      unlink(head, e);
    }
  }
  delete e;
}

}  // namespace

void logNoListener(const char* busName) { log(LogLevel::DEBUG, "EventBus[%s] has no listener found!", busName); }

void BusEventListenerContainer::addListener(BusEventListenerBase* listener) {
  BusEventListenerEntry* e = listener->entry;
  if (e == nullptr || e->isLinked()) return;
  linkTail(depth != 0 ? pendingHead : head, e);
}

void BusEventListenerContainer::removeListener(BusEventListenerBase* listener) {
  BusEventListenerEntry* e = listener->entry;
  if (e == nullptr) return;
  listener->entry = nullptr;
  if (depth != 0) {
    // A running broadcast may still walk through the entry: detach it now, free it afterwards.
    e->listener = nullptr;
    pendingRemovals.push_back(e);
    return;
  }
  freeEntry(head, pendingHead, e);
}

void BusEventListenerContainer::applyPendingChanges() {
  for (BusEventListenerEntry* e : pendingRemovals) {
    freeEntry(head, pendingHead, e);
  }
  pendingRemovals.clear();
  // Entries added during the broadcast join the live list from the last added backwards.
  while (pendingHead != nullptr) {
    BusEventListenerEntry* e = pendingHead->prev;
    unlink(pendingHead, e);
    linkTail(head, e);
  }
}

size_t BusEventListenerContainer::liveCount() const {
  if (head == nullptr) return 0;
  size_t n = 0;
  const BusEventListenerEntry* it = head;
  do {
    ++n;
    it = it->next;
  } while (it != head);
  return n;
}

}  // namespace event
}  // namespace qn
