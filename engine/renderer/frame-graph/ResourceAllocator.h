#pragma once
// qn::framegraph::ResourceAllocator: one process-wide pool per kind of device object (buffers, textures,
// render passes, framebuffers). Objects are created for a description, marked in use while a graph holds
// them and aged once recycled; `collect` destroys those idle for a given number of compiled frames, so a
// steady frame creates no device object at all.
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace framegraph {

// Creates a device object of one kind through the current device, which also initialises it.
template <typename DeviceResourceType, typename DescriptorType>
struct DeviceResourceCreator {
  DeviceResourceType* operator()(const DescriptorType& desc) const { return create(desc); }
  static DeviceResourceType* create(const DescriptorType& desc);
};

template <>
gfx::Buffer* DeviceResourceCreator<gfx::Buffer, gfx::BufferInfo>::create(const gfx::BufferInfo& desc);
template <>
gfx::Texture* DeviceResourceCreator<gfx::Texture, gfx::TextureInfo>::create(const gfx::TextureInfo& desc);
template <>
gfx::RenderPass* DeviceResourceCreator<gfx::RenderPass, gfx::RenderPassInfo>::create(const gfx::RenderPassInfo& desc);
template <>
gfx::Framebuffer* DeviceResourceCreator<gfx::Framebuffer, gfx::FramebufferInfo>::create(
    const gfx::FramebufferInfo& desc);

// The key of a pool list: the whole description, except for framebuffers, whose lists are keyed by the
// description's hash (equal descriptions are still required to share an object, see acquire).
template <typename DescriptorType>
struct PoolKey {
  using Type = DescriptorType;
  using Hash = gfx::Hasher<DescriptorType>;
  static const DescriptorType& of(const DescriptorType& d) { return d; }
};
template <>
struct PoolKey<gfx::FramebufferInfo> {
  using Type = uint32_t;
  using Hash = std::hash<uint32_t>;
  static uint32_t of(const gfx::FramebufferInfo& d) { return gfx::hashOf(d); }
};

template <typename DeviceResourceType, typename DescriptorType,
          typename DeviceResourceCreatorType = DeviceResourceCreator<DeviceResourceType, DescriptorType>>
class ResourceAllocator final {
 public:
  using Key = typename PoolKey<DescriptorType>::Type;
  struct Pooled {
    DeviceResourceType* object{nullptr};
    DescriptorType desc;  // the description the object was created for
  };
  using List = std::vector<Pooled>;

  static ResourceAllocator& getInstance() {
    static ResourceAllocator instance;
    return instance;
  }

  ResourceAllocator(const ResourceAllocator&) = delete;
  ResourceAllocator& operator=(const ResourceAllocator&) = delete;

  DeviceResourceType* acquire(const DescriptorType& desc) {
    List& list = _pool[PoolKey<DescriptorType>::of(desc)];
    for (auto& entry : list) {
      auto age = _ages.find(entry.object);
      if (age == _ages.end() || age->second < 0) continue;
      // Lists keyed by a hash may hold objects of another description: only an equal one is reused.
      if constexpr (!std::is_same<Key, DescriptorType>::value) {
        if (!(entry.desc == desc)) continue;
      }
      age->second = -1;
      return entry.object;
    }
    DeviceResourceType* object = DeviceResourceCreatorType::create(desc);
    if (!object) return nullptr;
    object->addRef();
    list.push_back({object, desc});
    _ages[object] = -1;
    return object;
  }

  void recycle(DeviceResourceType* object) {
    auto it = _ages.find(object);
    if (it != _ages.end()) it->second = _age;
  }

  void tick() { ++_age; }

  void collect(uint32_t unusedFrameCount) {
    for (auto& pair : _pool) {
      List& list = pair.second;
      auto expired = [&](const Pooled& p) {
        auto it = _ages.find(p.object);
        const int64_t e = it == _ages.end() ? -1 : it->second;
        return e >= 0 && static_cast<uint64_t>(_age - e) >= unusedFrameCount;
      };
      // Expired objects move to the back, swapped with kept ones found from the back.
      size_t keptEnd = list.size();
      for (size_t i = 0; i < keptEnd; ++i) {
        if (!expired(list[i])) continue;
        size_t j = keptEnd - 1;
        while (j > i && expired(list[j])) --j;
        if (j > i) {
          std::swap(list[i], list[j]);
          keptEnd = j;
        } else {
          keptEnd = i;
          break;
        }
      }
      while (list.size() > keptEnd) {
        DeviceResourceType* object = list.back().object;
        _ages.erase(object);
        list.pop_back();
        object->release();
      }
    }
  }

  // Inspection for tests and tools.
  int64_t getAge() const { return _age; }
  size_t pooledCount() const { return _ages.size(); }
  size_t listCount() const { return _pool.size(); }
  // -1 in use, otherwise the age at recycling; -2 when the object is not pooled here.
  int64_t ageOf(const DeviceResourceType* object) const {
    auto it = _ages.find(const_cast<DeviceResourceType*>(object));
    return it == _ages.end() ? -2 : it->second;
  }
  // Size of the list that a description draws from (0 when absent).
  size_t listSize(const DescriptorType& desc) const {
    auto it = _pool.find(PoolKey<DescriptorType>::of(desc));
    return it == _pool.end() ? 0 : it->second.size();
  }

 private:
  ResourceAllocator() = default;
  ~ResourceAllocator() {
    for (auto& pair : _pool) {
      for (auto& entry : pair.second) entry.object->release();
    }
  }

  std::unordered_map<Key, List, typename PoolKey<DescriptorType>::Hash> _pool;
  std::unordered_map<DeviceResourceType*, int64_t> _ages;
  int64_t _age{0};
};

}  // namespace framegraph
}  // namespace qn
