#pragma once
// Virtual resources of the frame graph: a name, a version that every write advances, the first and last pass
// that use it, and (in a ResourceEntry) a graphics description paired with the device object behind it.
// Transient entries take their object from the pool of their kind for the passes that use them; imported
// entries carry an object that belongs to someone else.
#include <cstdint>

#include "renderer/frame-graph/Handle.h"
#include "renderer/frame-graph/ResourceAllocator.h"

namespace qn {
namespace framegraph {

class PassNode;

class VirtualResource {
 public:
  VirtualResource(const StringHandle& name, Handle::IndexType id, bool imported)
  : _name(name), _id(id), _imported(imported) {}
  virtual ~VirtualResource() = default;
  VirtualResource(const VirtualResource&) = delete;
  VirtualResource& operator=(const VirtualResource&) = delete;

  virtual void request() = 0;
  virtual void release() = 0;
  virtual gfx::GFXObject* getDeviceResource() const = 0;

  // Records a use by a pass in execution order.
  void touch(PassNode* pass) {
    if (!_firstUser) _firstUser = pass;
    _lastUser = pass;
  }

  PassNode* getFirstUser() const { return _firstUser; }
  PassNode* getLastUser() const { return _lastUser; }
  const StringHandle& getName() const { return _name; }
  uint32_t getRefCount() const { return _refCount; }
  Handle::IndexType getId() const { return _id; }
  uint8_t getVersion() const { return _version; }
  bool isImported() const { return _imported; }

 private:
  friend class FrameGraph;
  friend class PassNode;

  PassNode* _firstUser{nullptr};
  PassNode* _lastUser{nullptr};
  StringHandle _name;
  uint32_t _refCount{0};
  Handle::IndexType _id{0};
  uint8_t _version{0};
  bool _imported{false};
};

template <typename DeviceResourceType, typename DescriptorType,
          typename DeviceResourceCreatorType = DeviceResourceCreator<DeviceResourceType, DescriptorType>>
struct Resource final {
  using DeviceResource = DeviceResourceType;
  using Descriptor = DescriptorType;
  using Allocator = ResourceAllocator<DeviceResourceType, DescriptorType, DeviceResourceCreatorType>;

  Resource() = default;
  explicit Resource(const DescriptorType& d) : desc(d) {}
  Resource(const DescriptorType& d, DeviceResourceType* o) : desc(d), object(o) {}

  DescriptorType desc;
  DeviceResourceType* object{nullptr};
};

template <typename ResourceType>
class ResourceEntry final : public VirtualResource {
 public:
  using Descriptor = typename ResourceType::Descriptor;
  using DeviceResource = typename ResourceType::DeviceResource;

  // A transient entry: its object comes from the pool while its passes run.
  ResourceEntry(const StringHandle& name, Handle::IndexType id, const Descriptor& desc)
  : VirtualResource(name, id, false), _resource(desc) {}
  // An imported entry: the object belongs to its owner.
  ResourceEntry(const StringHandle& name, Handle::IndexType id, const ResourceType& resource)
  : VirtualResource(name, id, true), _resource(resource) {}

  void request() override { _resource.object = ResourceType::Allocator::getInstance().acquire(_resource.desc); }
  void release() override {
    if (_resource.object) ResourceType::Allocator::getInstance().recycle(_resource.object);
    _resource.object = nullptr;
  }
  gfx::GFXObject* getDeviceResource() const override { return _resource.object; }

  DeviceResource* get() const { return _resource.object; }
  const Descriptor& getDesc() const { return _resource.desc; }

 private:
  ResourceType _resource;
};

using Buffer = Resource<gfx::Buffer, gfx::BufferInfo>;
using Texture = Resource<gfx::Texture, gfx::TextureInfo>;
using RenderPass = Resource<gfx::RenderPass, gfx::RenderPassInfo>;
using Framebuffer = Resource<gfx::Framebuffer, gfx::FramebufferInfo>;

}  // namespace framegraph
}  // namespace qn
