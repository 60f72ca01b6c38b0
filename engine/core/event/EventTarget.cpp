/*
 * Stores one target's listeners in circular doubly linked lists, where the head's prev is the
 * tail, and deletes them when they are removed. Ids come from one counter for the whole target, so
 * removal by id searches slot after slot. The slot's depth decides how a live listener goes: at 0
 * it is unlinked and deleted at once; above 0 it is only silenced and queued, and emit calls
 * applyRemovals when the depth is back at 0.
 */
#include "core/event/EventTarget.h"

#include "base/Log.h"

namespace qn {
namespace event {

namespace {

void linkTail(TargetEventListenerBase*& head, TargetEventListenerBase* l) {
  if (head == nullptr) {
    l->next = l;
    l->prev = l;
    head = l;
    return;
  }
  l->prev = head->prev;
  l->next = head;
  head->prev->next = l;
  // Rewritten last, because the steps before it still reach the old tail through head->prev.
  head->prev = l;
}

void unlink(TargetEventListenerBase*& head, TargetEventListenerBase* l) {
  if (l->next == l) {
    head = nullptr;
  } else {
    l->prev->next = l->next;
    l->next->prev = l->prev;
    if (head == l) head = l->next;
  }
  // isLinked tests these two links, so clearing them marks the listener as being in no list.
  l->next = nullptr;
  l->prev = nullptr;
}

// Searches from the tail backwards, as later listeners are the likelier ones to go.
TargetEventListenerBase* findById(TargetEventListenerBase* head, int32_t id) {
  if (head == nullptr) return nullptr;
  TargetEventListenerBase* it = head->prev;
  while (true) {
    if (it->id == id) return it;
    if (it == head) return nullptr;
    it = it->prev;
  }
}

}  // namespace

TargetEventListenerList::TargetEventListenerList(size_t slotCount)
    : _slots(new Slot[slotCount]), _slotCount(slotCount) {}

TargetEventListenerList::~TargetEventListenerList() {
  for (size_t i = 0; i < _slotCount; ++i) {
    deleteList(_slots[i].secondHead);
    deleteList(_slots[i].head);
  }
}

void TargetEventListenerList::deleteList(TargetEventListenerBase*& head) {
  if (head == nullptr) return;
  head->prev->next = nullptr;  // open the ring
  TargetEventListenerBase* it = head;
  // Cleared before the deletes, so the slot's head never points to a freed listener.
  head = nullptr;
  while (it != nullptr) {
    TargetEventListenerBase* next = it->next;
    delete it;
    it = next;
  }
}

bool TargetEventListenerList::checkSlot(size_t slot) const {
  if (slot < _slotCount) return true;
  QN_LOG_ERROR("Target event slot %zu out of range (%zu slots)", slot, _slotCount);
  return false;
}

int32_t TargetEventListenerList::addListener(TargetEventListenerBase* listener, bool secondList) {
  if (listener == nullptr) return -1;
  if (!checkSlot(listener->eventSlot)) {
    delete listener;
    return -1;
  }
  ++_idCounter;
  listener->id = _idCounter;
  // A listener that is already linked gets a new id but keeps its place; linking it twice would
  // break the ring.
  if (!listener->isLinked()) {
    Slot& s = _slots[listener->eventSlot];
    linkTail(secondList ? s.secondHead : s.head, listener);
  }
  return listener->id;
}

bool TargetEventListenerList::off(int32_t id) {
  // Listeners waiting for removal carry id -1, so a search for -1 could find one of them again.
  if (id < 0) return false;
  for (size_t i = 0; i < _slotCount; ++i) {
    Slot& s = _slots[i];
    if (TargetEventListenerBase* l = findById(s.head, id)) {
      if (s.depth > 0) {
        // The running emit has already read this listener's link: keep it linked but silent, and
        // free it when the emit ends.
        l->enabled = false;
        l->onceState = 2;
        // Hides the listener from later off and offAll calls, so it is queued once and deleted
        // once.
        l->id = -1;
        s.pendingRemovals.push_back(l);
      } else {
        unlink(s.head, l);
        delete l;
      }
      return true;
    }
    if (TargetEventListenerBase* l = findById(s.secondHead, id)) {
      unlink(s.secondHead, l);  // emits never walk the second list
      delete l;
      return true;
    }
  }
  return false;
}

void TargetEventListenerList::offAll() {
  for (size_t i = 0; i < _slotCount; ++i) {
    Slot& s = _slots[i];
    deleteList(s.secondHead);
    if (s.head == nullptr) continue;
    if (s.depth == 0) {
      deleteList(s.head);
      continue;
    }
    TargetEventListenerBase* it = s.head;
    do {
      // Skips listeners that an earlier off or offAll has already queued during the same emit.
      if (it->id != -1) {
        it->enabled = false;
        it->onceState = 2;
        it->id = -1;
        s.pendingRemovals.push_back(it);
      }
      it = it->next;
    } while (it != s.head);
  }
}

void TargetEventListenerList::applyRemovals(Slot& s) {
  std::vector<TargetEventListenerBase*> pending;
  pending.swap(s.pendingRemovals);
  for (TargetEventListenerBase* l : pending) {
    unlink(s.head, l);
    delete l;
  }
}

size_t TargetEventListenerList::listenerCount(size_t slot) const {
  if (slot >= _slotCount || _slots[slot].head == nullptr) return 0;
  size_t n = 0;
  const TargetEventListenerBase* it = _slots[slot].head;
  do {
    ++n;
    it = it->next;
  } while (it != _slots[slot].head);
  return n;
}

}  // namespace event
}  // namespace qn
