#include "base/RefCounted.h"

namespace qn {

namespace {
std::vector<RefCounted*>& pool() {
  static std::vector<RefCounted*> p;
  return p;
}
}  // namespace

void AutoreleasePool::addObject(RefCounted* object) {
  if (object) pool().push_back(object);
}

void AutoreleasePool::clear() {
  auto& list = pool();
  // Index walk: a destructor may append and reallocate the list.
  for (size_t i = 0; i < list.size(); ++i) {
    RefCounted* obj = list[i];
    obj->release();
  }
  list.clear();  // keeps its capacity between frames
}

size_t AutoreleasePool::size() { return pool().size(); }

}  // namespace qn
