/*
 * Implements the parts of the device that back ends share. Typed create calls ask the back end for
 * a bare object through a virtual overload, then initialize it from its description, reporting an
 * allocation failure and returning null. Samplers and barriers go through caches instead, so equal
 * descriptions share one object that the device owns until destroy. Initialization runs the back
 * end's doInit and then takes references on the main queue and command buffer, which the
 * destructor gives back. FallbackResources uses the same create calls to build small white
 * textures and a buffer.
 */
#include "renderer/gfx-base/GFXDevice.h"

#include <algorithm>
#include <new>

#include "base/Log.h"
#include "renderer/gfx-base/GFXNativeHandles.h"

namespace qn {
namespace gfx {

// Set by the constructor and cleared by the destructor, so getInstance returns null before the
// first device exists.
Device* Device::instance = nullptr;

Device::Device() {
  instance = this;
  // The creator owns this first reference.
  addRef();
  _samplers.max_load_factor(1.0F);
  _generalBarriers.max_load_factor(1.0F);
  _textureBarriers.max_load_factor(1.0F);
  _bufferBarriers.max_load_factor(1.0F);
}

Device::~Device() {
  instance = nullptr;
  // The list does not keep swapchains alive or end them, so one may outlive the device; clearing
  // its back pointer leaves it null instead of dangling.
  for (Swapchain* swapchain : _swapchains) swapchain->_ownerDevice = nullptr;
  // The command buffer made by createMainObjects was created on the queue, so it is let go first.
  if (_cmdBuff) _cmdBuff->release();
  if (_queue) _queue->release();
  _cmdBuff = nullptr;
  _queue = nullptr;
}

bool Device::initialize(const DeviceInfo& info) {
  // Stored ahead of doInit so that the back end can already read the mapping while it sets itself
  // up.
  _bindingMappingInfo = info.bindingMappingInfo;
  bool result = doInit(info);
  // These references pair with the releases in the destructor. They are taken even when doInit
  // reports failure, for whichever of the two objects exists, so the destructor needs no more than
  // a null test.
  if (_cmdBuff) _cmdBuff->addRef();
  if (_queue) _queue->addRef();
  return result;
}

void Device::destroy() {
  // Listeners must hear of the objects while the pointers are still valid, so all four caches are
  // announced before the first delete.
  announceCachedObjectsDeleted();
  for (auto& entry : _samplers) delete entry.second;
  _samplers.clear();
  for (auto& entry : _generalBarriers) delete entry.second;
  _generalBarriers.clear();
  for (auto& entry : _textureBarriers) delete entry.second;
  _textureBarriers.clear();
  for (auto& entry : _bufferBarriers) delete entry.second;
  _bufferBarriers.clear();
  // Comes last, so cached objects are deleted while the back end is still up.
  doDestroy();
}

void Device::announceCachedObjectsDeleted() {
  for (auto& entry : _samplers) GFXObject::notifyDeleted(entry.second);
  for (auto& entry : _generalBarriers) GFXObject::notifyDeleted(entry.second);
  for (auto& entry : _textureBarriers) GFXObject::notifyDeleted(entry.second);
  for (auto& entry : _bufferBarriers) GFXObject::notifyDeleted(entry.second);
}

namespace {
// Finds an object by the value of its description and calls create only on a miss. Two calls with
// equal infos return the same pointer, which the map keeps, so callers must not delete it.
template <typename Map, typename Info, typename Create>
auto cached(Map& map, const Info& info, Create&& create) -> typename Map::mapped_type {
  auto it = map.find(info);
  if (it == map.end()) it = map.emplace(info, create(info)).first;
  return it->second;
}
}  // namespace

// The lambda calls the virtual createSampler, so a back end that overrides it gets its own type
// into the shared cache.
Sampler* Device::getSampler(const SamplerInfo& info) {
  return cached(_samplers, info, [this](const SamplerInfo& i) { return createSampler(i); });
}
GeneralBarrier* Device::getGeneralBarrier(const GeneralBarrierInfo& info) {
  return cached(_generalBarriers, info, [this](const GeneralBarrierInfo& i) { return createGeneralBarrier(i); });
}
TextureBarrier* Device::getTextureBarrier(const TextureBarrierInfo& info) {
  return cached(_textureBarriers, info, [this](const TextureBarrierInfo& i) { return createTextureBarrier(i); });
}
BufferBarrier* Device::getBufferBarrier(const BufferBarrierInfo& info) {
  return cached(_bufferBarriers, info, [this](const BufferBarrierInfo& i) { return createBufferBarrier(i); });
}

// The nothrow form returns null when memory runs out, instead of throwing.
Sampler* Device::createSampler(const SamplerInfo& info) { return new (std::nothrow) Sampler(info); }
GeneralBarrier* Device::createGeneralBarrier(const GeneralBarrierInfo& info) {
  return new (std::nothrow) GeneralBarrier(info);
}
TextureBarrier* Device::createTextureBarrier(const TextureBarrierInfo& info) {
  return new (std::nothrow) TextureBarrier(info);
}
BufferBarrier* Device::createBufferBarrier(const BufferBarrierInfo& info) {
  return new (std::nothrow) BufferBarrier(info);
}

namespace {
// A back end that could not allocate returns null; report it and hand the null on.
template <typename T, typename Info>
T* initOrReport(T* object, const Info& info, const char* kind) {
  if (!object) {
    QN_LOG_ERROR("Device could not allocate a %s", kind);
    return nullptr;
  }
  // The type of info selects the initialize overload, which is how one bare buffer or texture can
  // become a plain resource, a view or a swapchain image.
  object->initialize(info);
  return object;
}
}  // namespace

CommandBuffer* Device::createCommandBuffer(const CommandBufferInfo& info) {
  // The extra argument selects the back end's virtual overload, which only constructs;
  // initialization follows in initOrReport.
  return initOrReport(createCommandBuffer(info, false), info, "command buffer");
}
Queue* Device::createQueue(const QueueInfo& info) { return initOrReport(createQueue(), info, "queue"); }
QueryPool* Device::createQueryPool(const QueryPoolInfo& info) {
  return initOrReport(createQueryPool(), info, "query pool");
}
Swapchain* Device::createSwapchain(const SwapchainInfo& info) {
  // A window handle native code did not issue (a number a script made up) creates nothing.
  if (info.windowHandle && !isNativeHandleIssued(info.windowHandle)) {
    // Refused before the back end constructs anything, so there is nothing to undo. A null handle
    // skips this check and goes on to creation.
    QN_LOG_ERROR("Swapchain window handle %p was not issued by native code; refused", info.windowHandle);
    return nullptr;
  }
  Swapchain* swapchain = initOrReport(createSwapchain(), info, "swapchain");
  if (swapchain) {
    // Recorded only on success, so the list never holds null. The entry is a plain pointer that
    // forgetSwapchain takes out again.
    _swapchains.push_back(swapchain);
    swapchain->_ownerDevice = this;
  }
  return swapchain;
}

bool Device::createMainObjects() {
  QueueInfo queueInfo;
  queueInfo.type = QueueType::GRAPHICS;
  // The queue has to come first because the command buffer's description below points to it.
  _queue = createQueue(queueInfo);

  QueryPoolInfo queryPoolInfo;
  queryPoolInfo.type = QueryType::OCCLUSION;
  queryPoolInfo.maxQueryObjects = 32767;
  queryPoolInfo.forceWait = true;
  _queryPool = createQueryPool(queryPoolInfo);

  CommandBufferInfo cmdBuffInfo;
  cmdBuffInfo.queue = _queue;
  cmdBuffInfo.type = CommandBufferType::PRIMARY;
  _cmdBuff = createCommandBuffer(cmdBuffInfo);
  // On failure the members keep whatever was created.
  return _queue && _queryPool && _cmdBuff;
}

// Removes every match and keeps the order of the rest; a swapchain that is not listed changes
// nothing.
void Device::forgetSwapchain(Swapchain* swapchain) {
  _swapchains.erase(std::remove(_swapchains.begin(), _swapchains.end(), swapchain), _swapchains.end());
}
Buffer* Device::createBuffer(const BufferInfo& info) { return initOrReport(createBuffer(), info, "buffer"); }
Buffer* Device::createBuffer(const BufferViewInfo& info) { return initOrReport(createBuffer(), info, "buffer view"); }
Texture* Device::createTexture(const TextureInfo& info) {
  // An outside resource native code did not issue creates nothing.
  if (info.externalRes && !isNativeHandleIssued(info.externalRes)) {
    QN_LOG_ERROR("Texture external resource %p was not issued by native code; refused", info.externalRes);
    return nullptr;
  }
  return initOrReport(createTexture(), info, "texture");
}
Texture* Device::createTexture(const TextureViewInfo& info) {
  return initOrReport(createTexture(), info, "texture view");
}
Texture* Device::createTexture(const SwapchainTextureInfo& info) {
  return initOrReport(createTexture(), info, "swapchain texture");
}
Shader* Device::createShader(const ShaderInfo& info) { return initOrReport(createShader(), info, "shader"); }
InputAssembler* Device::createInputAssembler(const InputAssemblerInfo& info) {
  return initOrReport(createInputAssembler(), info, "input assembler");
}
RenderPass* Device::createRenderPass(const RenderPassInfo& info) {
  return initOrReport(createRenderPass(), info, "render pass");
}
Framebuffer* Device::createFramebuffer(const FramebufferInfo& info) {
  return initOrReport(createFramebuffer(), info, "framebuffer");
}
DescriptorSet* Device::createDescriptorSet(const DescriptorSetInfo& info) {
  return initOrReport(createDescriptorSet(), info, "descriptor set");
}
DescriptorSetLayout* Device::createDescriptorSetLayout(const DescriptorSetLayoutInfo& info) {
  return initOrReport(createDescriptorSetLayout(), info, "descriptor set layout");
}
PipelineLayout* Device::createPipelineLayout(const PipelineLayoutInfo& info) {
  return initOrReport(createPipelineLayout(), info, "pipeline layout");
}
PipelineState* Device::createPipelineState(const PipelineStateInfo& info) {
  return initOrReport(createPipelineState(), info, "pipeline state");
}

// ---- FallbackResources

FallbackResources::FallbackResources(Device* device) {
  // One block serves every upload below. A 2 x 2 RGBA8 layer reads 16 bytes and the 2 x 2 x 2
  // volume reads 32, so 64 bytes cover both.
  static const uint8_t kWhite[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* buffers[] = {kWhite};
  const DeviceCaps& caps = device->getCapabilities();

  TextureInfo base;
  base.type = TextureType::TEX2D;
  base.usage = TextureUsageBit::TRANSFER_DST | TextureUsageBit::SAMPLED | TextureUsageBit::STORAGE;
  base.format = Format::RGBA8;
  base.width = 2;
  base.height = 2;

  BufferTextureCopy region;
  region.texExtent = {2, 2, 1};

  // Under this limit the 2D and cube textures stay null, and getTexture then returns null for
  // them.
  if (caps.maxTextureSize >= 2) {
    _texture2D = device->createTexture(base);
    if (_texture2D) device->copyBuffersToTexture(buffers, _texture2D, &region, 1);

    TextureInfo cube = base;
    cube.type = TextureType::CUBE;
    cube.layerCount = 6;
    _textureCube = device->createTexture(cube);
    if (_textureCube) {
      // Each of the six faces is an array layer and gets its own copy, from the same white bytes.
      for (uint32_t layer = 0; layer < 6; ++layer) {
        BufferTextureCopy r = region;
        r.texSubres.baseArrayLayer = layer;
        device->copyBuffersToTexture(buffers, _textureCube, &r, 1);
      }
    }
  }
  if (caps.max3DTextureSize >= 2) {
    TextureInfo tex3d = base;
    tex3d.type = TextureType::TEX3D;
    tex3d.depth = 2;
    _texture3D = device->createTexture(tex3d);
    if (_texture3D) {
      BufferTextureCopy r = region;
      // The depth of 2 fills both slices in one copy, unlike array layers, which are written one
      // by one.
      r.texExtent = {2, 2, 2};
      device->copyBuffersToTexture(buffers, _texture3D, &r, 1);
    }
  }
  if (caps.maxArrayTextureLayers >= 2) {
    TextureInfo array = base;
    array.type = TextureType::TEX2D_ARRAY;
    array.layerCount = 2;
    _texture2DArray = device->createTexture(array);
    if (_texture2DArray) {
      for (uint32_t layer = 0; layer < 2; ++layer) {
        BufferTextureCopy r = region;
        r.texSubres.baseArrayLayer = layer;
        device->copyBuffersToTexture(buffers, _texture2DArray, &r, 1);
      }
    }
  }
  BufferInfo bufferInfo;
  bufferInfo.usage = static_cast<BufferUsageBit>(0x6F);
  bufferInfo.memUsage = MemoryUsageBit::DEVICE | MemoryUsageBit::HOST;
  // Size equals stride, so the buffer holds a single element of 20 bytes. Nothing is uploaded to
  // it here.
  bufferInfo.size = 20;
  bufferInfo.stride = 20;
  _buffer = device->createBuffer(bufferInfo);
}

FallbackResources::~FallbackResources() {
  // Destroys the textures explicitly while the members still hold them; entries are null where a
  // limit or a failed creation left a texture out.
  for (Texture* t : {_texture2D.get(), _texture2DArray.get(), _textureCube.get(), _texture3D.get()}) {
    if (t) t->destroy();
  }
  if (_buffer) _buffer->destroy();
}

// The pointer is borrowed from this object. Callers must be ready for null, both for a type
// without a case and for a texture that was not created.
Texture* FallbackResources::getTexture(TextureType type) const {
  switch (type) {
    case TextureType::TEX2D:
      return _texture2D;
    case TextureType::TEX3D:
      return _texture3D;
    case TextureType::CUBE:
      return _textureCube;
    case TextureType::TEX2D_ARRAY:
      return _texture2DArray;
    default:
      return nullptr;
  }
}

}  // namespace gfx
}  // namespace qn
