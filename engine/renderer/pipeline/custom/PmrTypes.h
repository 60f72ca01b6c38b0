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
#include <cstring>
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

// Byte-wise equality and order (bytes as unsigned, a shorter prefix first: std::string_view's), written
// inline 8 bytes at a time. The names and keys compared here are short, where a call into the C library's
// memcmp costs more than the comparison itself.
namespace textdetail {
inline uint64_t load8(const char* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load4(const char* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The word whose unsigned order is the order of its bytes read front to back.
inline uint64_t orderKey(uint64_t v) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap64(v);
#endif
}
}  // namespace textdetail

inline bool sameText(std::string_view a, std::string_view b) noexcept {
  using textdetail::load4;
  using textdetail::load8;
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (load8(p + i) != load8(q + i)) return false;
    }
    return load8(p + n - 8) == load8(q + n - 8);  // the last 8 bytes, overlapping the loop's
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

inline bool textLess(std::string_view a, std::string_view b) noexcept {
  using textdetail::load4;
  using textdetail::load8;
  using textdetail::orderKey;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 < n; i += 8) {
      const uint64_t x = load8(p + i);
      const uint64_t y = load8(q + i);
      if (x != y) return orderKey(x) < orderKey(y);
    }
    // The last 8 bytes, overlapping bytes already found equal: their order is the order of the rest.
    const uint64_t x = load8(p + n - 8);
    const uint64_t y = load8(q + n - 8);
    if (x != y) return orderKey(x) < orderKey(y);
  } else if (n >= 4) {
    uint64_t x = load4(p);
    uint64_t y = load4(q);
    if (x == y) {
      x = load4(p + n - 4);
      y = load4(q + n - 4);
    }
    if (x != y) return orderKey(x) < orderKey(y);  // the 4 bytes in the high half, zeros below
  } else {
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(p[i]);
      const auto y = static_cast<unsigned char>(q[i]);
      if (x != y) return x < y;
    }
  }
  return a.size() < b.size();
}

// Byte-wise order with a shorter prefix first, also between a stored string and a plain view.
struct PmrStringLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return textLess(a, b); }
  bool operator()(const PmrString& a, const PmrString& b) const noexcept { return textLess(toView(a), toView(b)); }
  bool operator()(const PmrString& a, std::string_view b) const noexcept { return textLess(toView(a), b); }
  bool operator()(std::string_view a, const PmrString& b) const noexcept { return textLess(a, toView(b)); }
};

template <typename K, typename V, typename C = std::less<K>>
using PmrMap = boost::container::map<K, V, C, PmrAlloc<std::pair<const K, V>>>;
template <typename V>
using PmrStringMap = PmrMap<PmrString, V, PmrStringLess>;
template <typename K, typename V, typename H = std::hash<K>, typename E = std::equal_to<K>>
using PmrUnorderedMap = std::unordered_map<K, V, H, E, PmrAlloc<std::pair<const K, V>>>;
template <typename K, typename V, typename H = std::hash<K>, typename E = std::equal_to<K>>
using PmrUnorderedMultiMap = std::unordered_multimap<K, V, H, E, PmrAlloc<std::pair<const K, V>>>;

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
