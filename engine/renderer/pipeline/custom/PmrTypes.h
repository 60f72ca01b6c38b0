#pragma once
// Containers of the render-graph data on one polymorphic memory resource handed down from the owner
// (Boost.Container's polymorphic allocator). Records built on them take that allocator in their
// constructors; moving a record onto an equal resource takes its storage over, onto another one rebuilds it.
#include <boost/container/map.hpp>
#include <boost/container/pmr/memory_resource.hpp>
#include <boost/container/pmr/polymorphic_allocator.hpp>
#include <boost/container/string.hpp>
#include <boost/container/vector.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace qn {
namespace render {

using PmrMemoryResource = boost::container::pmr::memory_resource;
template <typename T>
using PmrAlloc = boost::container::pmr::polymorphic_allocator<T>;
// The allocator every record names as its allocator_type.
using PmrAllocator = PmrAlloc<char>;

using PmrString = boost::container::basic_string<char, std::char_traits<char>, PmrAllocator>;
template <typename T>
using PmrVector = boost::container::vector<T, PmrAlloc<T>>;

inline std::string_view toView(const PmrString& s) { return {s.data(), s.size()}; }

// Byte-wise order with a shorter prefix first, also between a stored string and a plain view.
struct PmrStringLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
  bool operator()(const PmrString& a, const PmrString& b) const { return toView(a) < toView(b); }
  bool operator()(const PmrString& a, std::string_view b) const { return toView(a) < b; }
  bool operator()(std::string_view a, const PmrString& b) const { return a < toView(b); }
};

template <typename K, typename V, typename C = std::less<K>>
using PmrMap = boost::container::map<K, V, C, PmrAlloc<std::pair<const K, V>>>;
template <typename V>
using PmrStringMap = PmrMap<PmrString, V, PmrStringLess>;
template <typename K, typename V, typename H = std::hash<K>, typename E = std::equal_to<K>>
using PmrUnorderedMap = std::unordered_map<K, V, H, E, PmrAlloc<std::pair<const K, V>>>;

// Boost's string hash: every byte folded into a size_t seed with Boost's hash-combine step.
struct PmrStringHash {
  size_t operator()(const PmrString& s) const noexcept { return hashBytes(s.data(), s.size()); }
  static size_t hashBytes(const char* data, size_t size) noexcept;
};

// Owner of an object allocated from a memory resource: destroys it and gives its storage back there.
class PmrDeleter {
 public:
  PmrDeleter() noexcept = default;
  explicit PmrDeleter(PmrMemoryResource* resource) noexcept : _resource(resource) {}
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p == nullptr) return;
    p->~T();
    _resource->deallocate(p, sizeof(T), alignof(T));
  }
  PmrMemoryResource* resource() const noexcept { return _resource; }

 private:
  PmrMemoryResource* _resource{nullptr};
};
template <typename T>
using PmrUniquePtr = std::unique_ptr<T, PmrDeleter>;

// Builds a T in storage of the resource; a T that takes an allocator gets one on the same resource.
template <typename T, typename... Args>
PmrUniquePtr<T> allocatePmrUnique(PmrMemoryResource* resource, Args&&... args) {
  void* storage = resource->allocate(sizeof(T), alignof(T));
  T* object = nullptr;
  try {
    if constexpr (std::is_constructible_v<T, Args..., const PmrAllocator&>) {
      object = new (storage) T(std::forward<Args>(args)..., PmrAllocator(resource));
    } else {
      object = new (storage) T(std::forward<Args>(args)...);
    }
  } catch (...) {
    resource->deallocate(storage, sizeof(T), alignof(T));
    throw;
  }
  return PmrUniquePtr<T>(object, PmrDeleter(resource));
}

}  // namespace render
}  // namespace qn
