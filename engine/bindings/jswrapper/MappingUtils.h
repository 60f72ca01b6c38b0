#pragma once
// se::NativePtrToObjectMap: the process-wide multimap from a native pointer to the script objects that
// stand for it. The entries of one pointer keep their order of insertion. Holds no references.
#include <cstddef>
#include <vector>

namespace se {

class Object;
class Class;

class NativePtrToObjectMap {
 public:
  using Group = std::vector<Object*>;

  static bool init();
  static void destroy();
  static bool isValid();

  static void emplace(void* nativeObj, Object* seObj);
  static void erase(void* nativeObj);
  static void erase(void* nativeObj, Object* seObj);
  // The pointer's entries in insertion order (an empty group when none).
  static const Group& find(void* nativeObj);
  // The most recently added entry of the pointer whose object's class is cls (any class when cls is
  // null); null when none.
  static Object* findLast(void* nativeObj, const Class* cls = nullptr);
  static bool contains(void* nativeObj);
  static size_t size();
};

}  // namespace se
