#include "core/data/Object.h"

#include <vector>

#include "core/platform/Debug.h"

namespace qn {

namespace {
// Each entry holds one reference to its object. Main thread only.
std::vector<QNObject*>& objectsPendingDestroy() {
  static std::vector<QNObject*> list;
  return list;
}
}  // namespace

QNObject::QNObject(std::string name) : _name(std::move(name)) {}

QNObject::~QNObject() = default;

void QNObject::destruct() { _name.clear(); }

bool QNObject::_destroy() {
  // Destroyed is tested first: ToDestroy is never cleared, so a finished object that was queued would
  // otherwise report success forever.
  if (_objFlags & DESTROYED) {
    debug::warnById(5000);
    return false;
  }
  if (_objFlags & TO_DESTROY) return true;
  _objFlags |= TO_DESTROY;
  addRef();
  objectsPendingDestroy().push_back(this);
  return true;
}

std::string QNObject::toString() const { return std::string(); }

bool QNObject::_onPreDestroy() { return true; }

void QNObject::_destroyImmediate() {
  if (_objFlags & DESTROYED) {
    debug::errorById(5000);
    return;
  }
  _onPreDestroy();
  _objFlags |= DESTROYED;
}

void QNObject::deferredDestroy() {
  auto& list = objectsPendingDestroy();
  if (list.empty()) return;
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    QNObject* obj = list[i];  // read afresh: hooks may append and move the storage
    if ((obj->_objFlags & DESTROYED) == 0) {
      obj->_onPreDestroy();
      obj->_objFlags |= DESTROYED;
    }
    obj->release();
  }
  if (list.size() == count) {
    list.clear();
  } else {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

size_t QNObject::getPendingDestroyCount() { return objectsPendingDestroy().size(); }

}  // namespace qn
