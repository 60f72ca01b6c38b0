/*
 * Turns calls made on agents into messages for the wrapped objects. An initialisation copies its
 * info, swaps the agent pointers in it for the wrapped objects and posts the copy. The messages
 * capture raw actor pointers, so they depend on the queue running in posting order, with the
 * deletion posted after the calls that use the object. Buffers also own staging memory, whose
 * release is queued behind its readers. The swapchain alone blocks until the device thread has
 * caught up, as it reads results back from its actor.
 */
#include "renderer/gfx-agent/ObjectAgents.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXAgentMessages.h"

namespace qn {
namespace gfx {

namespace {

// The queue is looked up afresh on each call. Null means that there is no device agent or that it
// has no queue; destructors then act on the actor directly, while other calls post nothing.
MessageQueue* mainQueue() {
  DeviceAgent* device = DeviceAgent::getInstance();
  return device ? device->getMessageQueue() : nullptr;
}

// Deletes the wrapped object on the device thread after every earlier message (at once when no device
// thread can take it any more).
template <typename T>
void postDestruct(const char* name, T* actor) {
  // An agent that was detached with clearActor() arrives here with null, which keeps an object
  // owned by someone else from being deleted.
  if (!actor) return;
  MessageQueue* queue = mainQueue();
  if (queue) {
    enqueue(queue, name, [actor]() { delete actor; });
  } else {
    delete actor;
  }
}

// Without a queue the destroy step is skipped; the actor itself still goes when the agent's
// destructor reaches postDestruct.
template <typename T>
void postDestroy(const char* name, T* actor) {
  MessageQueue* queue = mainQueue();
  if (!actor || !queue) return;
  enqueue(queue, name, [actor]() { actor->destroy(); });
}

// Takes the info by value and moves it into the message, because the caller's info may be gone by
// the time the device thread runs initialize.
template <typename T, typename Info>
void postInit(const char* name, T* actor, Info info) {
  MessageQueue* queue = mainQueue();
  if (!actor || !queue) return;
  enqueue(queue, name, [actor, info = std::move(info)]() { actor->initialize(info); });
}

// Returns one zeroed block holding two areas of `size` bytes, of which currentStagingArea picks
// one: a size of 40000 gives 80000 bytes. A size of 0 still asks for 2 bytes, so a null result
// means a failed allocation and not an empty buffer.
uint8_t* allocateStaging(uint32_t size) {
  auto* staging = static_cast<uint8_t*>(std::calloc(2, static_cast<size_t>(size) > 0 ? size : 1));
  if (!staging) QN_LOG_ERROR("Buffer staging area of %u bytes could not be allocated", size);
  return staging;
}

}  // namespace

// ---- Buffer

// The agent holds a reference on its buffer rather than owning it outright: a view on the device side
// references its source too, so the source goes with whichever of the two lets go last.
BufferAgent::BufferAgent(Buffer* actor) : Agent(actor) {
  // Paired with the release() in the destructor; a BufferAgent must never delete its actor
  // directly, since a view may still hold a reference.
  if (actor) actor->addRef();
}

// The staging block moves into the message, so it outlives the earlier updates that read from it
// and is freed together with the message. With no queue the actor is released at once and the
// block is freed at the end of this scope.
BufferAgent::~BufferAgent() {
  Buffer* actor = _actor;
  _actor = nullptr;
  MessageQueue* queue = mainQueue();
  HeapBlock staging(_stagingBuffer);
  _stagingBuffer = nullptr;
  if (queue && actor) {
    enqueue(queue, "BufferDestruct", [actor, block = std::move(staging)]() { actor->release(); });
  } else if (actor) {
    actor->release();
  }
}

// Staging is used on request, or for a transfer destination above the inline limit. A TRANSFER_DST
// buffer of 40000 bytes gets it, one of 20000 bytes does not, and one of exactly 32768 bytes does
// not either.
bool BufferAgent::wantsStaging(uint32_t size) const {
  return hasFlag(_flags, BufferFlagBit::ENABLE_STAGING_WRITE) ||
         (size > AGENT_INLINE_UPDATE_LIMIT && hasFlag(_usage, BufferUsageBit::TRANSFER_DST));
}

// Staging is allocated here on the calling thread and not in the message, so update() can fill it
// before the device thread has run the initialisation.
void BufferAgent::doInit(const BufferInfo& info) {
  if (wantsStaging(info.size)) {
    std::free(_stagingBuffer);
    _stagingBuffer = allocateStaging(info.size);
  }
  postInit("BufferInit", _actor, info);
}

void BufferAgent::doInit(const BufferViewInfo& info) {
  BufferViewInfo actorInfo = info;
  // The wrapped view must refer to the wrapped source buffer; the agent-side info keeps pointing
  // at the agent.
  actorInfo.buffer = actorOf<BufferAgent>(info.buffer);
  postInit("BufferViewInit", _actor, actorInfo);
}

void BufferAgent::doResize(uint32_t size, uint32_t count) {
  MessageQueue* queue = mainQueue();
  if (_stagingBuffer) {
    // Earlier updates may still read the old area on the device thread: free it behind them.
    HeapBlock old(_stagingBuffer);
    _stagingBuffer = nullptr;
    // The callable does nothing when run; its purpose is to own the block until the message is
    // destroyed.
    if (queue) enqueue(queue, "BufferFreeStagingBuffer", [block = std::move(old)]() {});
  }
  // The choice is made anew for the new size. Shrinking a TRANSFER_DST buffer from 40000 to 20000
  // bytes without ENABLE_STAGING_WRITE leaves it without staging, and its updates then travel in
  // queue memory.
  if (wantsStaging(size)) _stagingBuffer = allocateStaging(size);
  Buffer* actor = _actor;
  (void)count;
  if (queue) enqueue(queue, "BufferResize", [actor, size]() { actor->resize(size); });
}

void BufferAgent::doDestroy() {
  MessageQueue* queue = mainQueue();
  HeapBlock staging(_stagingBuffer);
  // Cleared because the destructor wraps the same member in a HeapBlock and would otherwise free
  // the memory a second time.
  _stagingBuffer = nullptr;
  Buffer* actor = _actor;
  if (queue && actor) {
    enqueue(queue, "BufferDestroy", [actor, block = std::move(staging)]() { actor->destroy(); });
  }
}

// Offsets into the double block by the device's current index: with _size 40000, index 1 starts at
// byte 40000. Null tells update() to use queue memory or a heap block instead.
uint8_t* BufferAgent::currentStagingArea() {
  if (!_stagingBuffer) return nullptr;
  DeviceAgent* device = DeviceAgent::getInstance();
  uint32_t index = device ? device->getCurrentIndex() : 0;
  return _stagingBuffer + static_cast<size_t>(index) * _size;
}

// Copies the data before returning, so the caller may reuse its memory at once. The copy goes to
// staging if there is any, else into the message up to the inline limit, else to a heap block. A
// null source is accepted only with size 0.
void BufferAgent::update(const void* buffer, uint32_t size) {
  MessageQueue* queue = mainQueue();
  if (!queue || !checkUpdateSize(size) || (!buffer && size)) return;
  Buffer* actor = _actor;
  if (uint8_t* staging = currentStagingArea()) {
    std::memcpy(staging, buffer, size);
    enqueue(queue, "BufferUpdate", [actor, staging, size]() { actor->update(staging, size); });
  } else if (size <= AGENT_INLINE_UPDATE_LIMIT) {
    enqueueWithPayload(queue, "BufferUpdate", size, [&](uint8_t* payload) {
      if (size) std::memcpy(payload, buffer, size);
      return [actor, payload, size]() { actor->update(payload, size); };
    });
  } else {
    // Reached above 32768 bytes without staging, for example for a buffer lacking TRANSFER_DST or
    // one whose staging allocation failed. The block belongs to the message and is freed with it.
    void* heap = std::malloc(size);
    if (!heap) {
      QN_LOG_ERROR("Buffer update of %u bytes could not be allocated", size);
      return;
    }
    std::memcpy(heap, buffer, size);
    enqueue(queue, "BufferUpdate",
            [actor, block = HeapBlock(heap), size]() { actor->update(block.get(), size); });
  }
}

// Unlike update(), this passes the pointer on without copying, so the memory must stay readable
// and unchanged until the device thread has run the message. The length is the whole _size as it
// stands at the time of the call.
void BufferAgent::flush(const uint8_t* buffer) {
  MessageQueue* queue = mainQueue();
  if (!queue || !buffer) return;
  Buffer* actor = _actor;
  uint32_t size = _size;
  enqueue(queue, "BufferUpdate", [actor, buffer, size]() { actor->update(buffer, size); });
}

// ---- Texture

TextureAgent::TextureAgent(Texture* actor) : Agent(actor) {}

TextureAgent::~TextureAgent() {
  // Swapchain textures are made with ownership off: the wrapped swapchain provides them, so
  // deleting them here would pull them from under it.
  if (_ownTheActor) postDestruct("TextureDestruct", _actor);
  _actor = nullptr;
}

void TextureAgent::doInit(const TextureInfo& info) { postInit("TextureInit", _actor, info); }

void TextureAgent::doInit(const TextureViewInfo& info) {
  TextureViewInfo actorInfo = info;
  // As for buffer views, the actor's info has to name the wrapped source texture.
  actorInfo.texture = actorOf<TextureAgent>(info.texture);
  postInit("TextureViewInit", _actor, actorInfo);
}

void TextureAgent::doDestroy() { postDestroy("TextureDestroy", _actor); }

// The wrapped texture decides on the device thread whether it can take the new size.
bool TextureAgent::doResize(uint32_t width, uint32_t height, uint32_t /*size*/) {
  MessageQueue* queue = mainQueue();
  Texture* actor = _actor;
  if (queue && actor) enqueue(queue, "TextureResize", [actor, width, height]() { actor->resize(width, height); });
  // Returned without waiting for the device thread, so it does not tell whether the wrapped
  // texture took the size.
  return true;
}

// ---- Swapchain

SwapchainAgent::SwapchainAgent(Swapchain* actor) : Agent(actor) {}

SwapchainAgent::~SwapchainAgent() {
  // The texture agents are let go first, because they wrap textures obtained from the actor whose
  // deletion is posted next.
  _colorTexture = nullptr;
  _depthStencilTexture = nullptr;
  postDestruct("SwapchainDestruct", _actor);
  _actor = nullptr;
}

// Reads the actor from the calling thread, so it must follow a kickAndWait(): the callers post
// their work, wait, and only then come here. It refills the existing texture agents and does not
// replace them, so pointers to them survive a resize.
void SwapchainAgent::updateInfo() {
  Swapchain* actor = _actor;
  _generation = actor->getGeneration();
  _transform = actor->getSurfaceTransform();
  Texture* color = actor->getColorTexture();
  Texture* depth = actor->getDepthStencilTexture();
  if (color && _colorTexture) {
    // For a view the format to report is the one in its view info, which can differ from the
    // texture's own.
    Format format = color->isTextureView() ? color->getViewInfo().format : color->getFormat();
    static_cast<Texture*>(_colorTexture.get())
        ->fillSwapchainTextureInfo({this, format, color->getWidth(), color->getHeight()});
  }
  // The depth texture is given the colour texture's width and height, which is why this step also
  // needs a colour texture.
  if (depth && _depthStencilTexture && color) {
    static_cast<Texture*>(_depthStencilTexture.get())
        ->fillSwapchainTextureInfo({this, depth->getFormat(), color->getWidth(), color->getHeight()});
  }
}

void SwapchainAgent::doInit(const SwapchainInfo& info) {
  MessageQueue* queue = mainQueue();
  Swapchain* actor = _actor;
  if (!queue || !actor) return;
  enqueue(queue, "SwapchainInit", [actor, info]() { actor->initialize(info); });
  // The actor's textures are read right below, so its initialisation must have finished on the
  // device thread first.
  queue->kickAndWait();

  auto makeAgent = [](Texture* wrapped) -> TextureAgent* {
    if (!wrapped) return nullptr;
    auto* agent = new (std::nothrow) TextureAgent(wrapped);
    // Without this the agent's destructor would post a delete for a texture it does not own.
    if (agent) agent->setOwnTheActor(false);
    return agent;
  };
  _colorTexture = makeAgent(actor->getColorTexture());
  _depthStencilTexture = makeAgent(actor->getDepthStencilTexture());
  updateInfo();
}

void SwapchainAgent::doDestroy() {
  _depthStencilTexture = nullptr;
  _colorTexture = nullptr;
  postDestroy("SwapchainDestroy", _actor);
}

void SwapchainAgent::doResize(uint32_t width, uint32_t height, SurfaceTransform transform) {
  MessageQueue* queue = mainQueue();
  Swapchain* actor = _actor;
  if (!queue || !actor) return;
  enqueue(queue, "SwapchainResize",
          [actor, width, height, transform]() { actor->resize(width, height, transform); });
  queue->kickAndWait();
  updateInfo();
}

void SwapchainAgent::doDestroySurface() {
  MessageQueue* queue = mainQueue();
  Swapchain* actor = _actor;
  if (!queue || !actor) return;
  enqueue(queue, "SwapchaindestroySurface", [actor]() {
    actor->doDestroySurface();
    actor->setWindowHandle(nullptr);
  });
  // On return the surface is gone and the actor's window handle is null, so the caller can go on
  // to drop the window.
  queue->kickAndWait();
}

void SwapchainAgent::doCreateSurface(void* windowHandle) {
  MessageQueue* queue = mainQueue();
  Swapchain* actor = _actor;
  if (!queue || !actor) return;
  _windowHandle = windowHandle;
  // The actor gets its handle before the surface is created; the agent's own copy was set above on
  // the calling thread.
  enqueue(queue, "SwapchaincreateSurface", [actor, windowHandle]() {
    actor->setWindowHandle(windowHandle);
    actor->doCreateSurface(windowHandle);
  });
  queue->kickAndWait();
  updateInfo();
}

// ---- Descriptor set

DescriptorSetAgent::DescriptorSetAgent(DescriptorSet* actor) : Agent(actor) {}
DescriptorSetAgent::~DescriptorSetAgent() {
  postDestruct("DescriptorSetDestruct", _actor);
  _actor = nullptr;
}

void DescriptorSetAgent::doInit(const DescriptorSetInfo& info) {
  DescriptorSetInfo actorInfo = info;
  actorInfo.layout = actorOf<DescriptorSetLayoutAgent>(info.layout);
  postInit("DescriptorSetInit", _actor, actorInfo);
}

void DescriptorSetAgent::doDestroy() { postDestroy("DescriptorSetDestroy", _actor); }

void DescriptorSetAgent::update() {
  if (!_isDirty) return;
  // Cleared at posting time on the calling thread, so repeated calls with no change in between
  // post one message.
  _isDirty = false;
  MessageQueue* queue = mainQueue();
  DescriptorSet* actor = _actor;
  if (queue && actor) enqueue(queue, "DescriptorSetUpdate", [actor]() { actor->update(); });
}

// Posts whether or not the set is dirty, and clears the flag so that a following update() does not
// post again for the same changes.
void DescriptorSetAgent::forceUpdate() {
  _isDirty = false;
  MessageQueue* queue = mainQueue();
  DescriptorSet* actor = _actor;
  if (queue && actor) enqueue(queue, "DescriptorSetForceUpdate", [actor]() { actor->forceUpdate(); });
}

void DescriptorSetAgent::bindBuffer(uint32_t binding, Buffer* buffer, uint32_t index, AccessFlags flags) {
  // A bind the layout does not have is refused here and never reaches the device thread.
  if (checkedDescriptorIndex(binding, index) == INVALID_BINDING) return;
  // The qualified call runs the base version, which gets the agent, while the message below gives
  // the wrapped buffer to the wrapped set. Both sides thus hold the binding in terms of their own
  // objects.
  DescriptorSet::bindBuffer(binding, buffer, index, flags);
  MessageQueue* queue = mainQueue();
  DescriptorSet* actor = _actor;
  Buffer* b = actorOf<BufferAgent>(buffer);
  if (queue && actor) {
    enqueue(queue, "DescriptorSetBindBuffer",
            [actor, binding, b, index, flags]() { actor->bindBuffer(binding, b, index, flags); });
  }
}

void DescriptorSetAgent::bindTexture(uint32_t binding, Texture* texture, uint32_t index, AccessFlags flags) {
  // An invalid index must stop here, before either side has recorded the texture.
  if (checkedDescriptorIndex(binding, index) == INVALID_BINDING) return;
  DescriptorSet::bindTexture(binding, texture, index, flags);
  MessageQueue* queue = mainQueue();
  DescriptorSet* actor = _actor;
  Texture* t = actorOf<TextureAgent>(texture);
  if (queue && actor) {
    enqueue(queue, "DescriptorSetBindTexture",
            [actor, binding, t, index, flags]() { actor->bindTexture(binding, t, index, flags); });
  }
}

// Samplers have no agent in this family, so the same pointer goes to the base class and to the
// wrapped set.
void DescriptorSetAgent::bindSampler(uint32_t binding, Sampler* sampler, uint32_t index) {
  if (checkedDescriptorIndex(binding, index) == INVALID_BINDING) return;
  DescriptorSet::bindSampler(binding, sampler, index);
  MessageQueue* queue = mainQueue();
  DescriptorSet* actor = _actor;
  if (queue && actor) {
    enqueue(queue, "DescriptorSetBindSampler",
            [actor, binding, sampler, index]() { actor->bindSampler(binding, sampler, index); });
  }
}

// ---- The simple family: init, destroy, destruct

DescriptorSetLayoutAgent::~DescriptorSetLayoutAgent() {
  postDestruct("DescriptorSetLayoutDestruct", _actor);
  _actor = nullptr;
}
// This info is posted as it is, with no agent pointers to swap.
void DescriptorSetLayoutAgent::doInit(const DescriptorSetLayoutInfo& info) {
  postInit("DescriptorSetLayoutInit", _actor, info);
}
void DescriptorSetLayoutAgent::doDestroy() { postDestroy("DescriptorSetLayoutDestroy", _actor); }

FramebufferAgent::~FramebufferAgent() {
  postDestruct("FramebufferDestruct", _actor);
  _actor = nullptr;
}
void FramebufferAgent::doInit(const FramebufferInfo& info) {
  FramebufferInfo actorInfo = info;
  actorInfo.renderPass = actorOf<RenderPassAgent>(info.renderPass);
  // Replaces the entries in the copied list in place, leaving the caller's info intact. A null
  // entry stays null.
  for (auto& texture : actorInfo.colorTextures) texture = actorOf<TextureAgent>(texture);
  actorInfo.depthStencilTexture = actorOf<TextureAgent>(info.depthStencilTexture);
  actorInfo.depthStencilResolveTexture = actorOf<TextureAgent>(info.depthStencilResolveTexture);
  postInit("FramebufferInit", _actor, std::move(actorInfo));
}
void FramebufferAgent::doDestroy() { postDestroy("FramebufferDestroy", _actor); }

InputAssemblerAgent::~InputAssemblerAgent() {
  postDestruct("InputAssemblerDestruct", _actor);
  _actor = nullptr;
}
void InputAssemblerAgent::doInit(const InputAssemblerInfo& info) {
  InputAssemblerInfo actorInfo = info;
  // Vertex buffers keep their order, so each slot still matches its index in the caller's list.
  for (auto& buffer : actorInfo.vertexBuffers) buffer = actorOf<BufferAgent>(buffer);
  actorInfo.indexBuffer = actorOf<BufferAgent>(info.indexBuffer);
  actorInfo.indirectBuffer = actorOf<BufferAgent>(info.indirectBuffer);
  postInit("InputAssemblerInit", _actor, std::move(actorInfo));
}
void InputAssemblerAgent::doDestroy() { postDestroy("InputAssemblerDestroy", _actor); }

PipelineLayoutAgent::~PipelineLayoutAgent() {
  postDestruct("PipelineLayoutDestruct", _actor);
  _actor = nullptr;
}
void PipelineLayoutAgent::doInit(const PipelineLayoutInfo& info) {
  PipelineLayoutInfo actorInfo = info;
  for (auto& layout : actorInfo.setLayouts) layout = actorOf<DescriptorSetLayoutAgent>(layout);
  postInit("PipelineLayoutInit", _actor, std::move(actorInfo));
}
void PipelineLayoutAgent::doDestroy() { postDestroy("PipelineLayoutDestroy", _actor); }

PipelineStateAgent::~PipelineStateAgent() {
  postDestruct("PipelineStateDestruct", _actor);
  _actor = nullptr;
}
// Three references are swapped here; a new agent-typed field in the info would need the same
// treatment, or the back end would receive an agent.
void PipelineStateAgent::doInit(const PipelineStateInfo& info) {
  PipelineStateInfo actorInfo = info;
  actorInfo.shader = actorOf<ShaderAgent>(info.shader);
  actorInfo.pipelineLayout = actorOf<PipelineLayoutAgent>(info.pipelineLayout);
  actorInfo.renderPass = actorOf<RenderPassAgent>(info.renderPass);
  postInit("PipelineStateInit", _actor, std::move(actorInfo));
}
void PipelineStateAgent::doDestroy() { postDestroy("PipelineStateDestroy", _actor); }

// Copies the actor's settings so that queries about them can be answered on the agent without a
// message.
QueryPoolAgent::QueryPoolAgent(QueryPool* actor) : Agent(actor) {
  if (actor) {
    _type = actor->getType();
    _maxQueryObjects = actor->getMaxQueryObjects();
    _forceWait = actor->getForceWait();
  }
}
QueryPoolAgent::~QueryPoolAgent() {
  postDestruct("QueryDestruct", _actor);
  _actor = nullptr;
}
void QueryPoolAgent::doInit(const QueryPoolInfo& info) { postInit("QueryInit", _actor, info); }
void QueryPoolAgent::doDestroy() { postDestroy("QueryDestroy", _actor); }

QueueAgent::~QueueAgent() {
  postDestruct("QueueDestruct", _actor);
  _actor = nullptr;
}
void QueueAgent::doInit(const QueueInfo& info) { postInit("QueueInit", _actor, info); }
void QueueAgent::doDestroy() { postDestroy("QueueDestroy", _actor); }

void QueueAgent::submit(CommandBuffer* const* cmdBuffs, uint32_t count) {
  MessageQueue* queue = mainQueue();
  Queue* actor = _actor;
  if (!queue || !actor || !cmdBuffs || count == 0) return;
  // The list is translated into the message's own payload, so the caller's array may go away on
  // return. Three command buffers with 8-byte pointers take 24 bytes, which stay alive until
  // submit has run.
  enqueueWithPayload(queue, "QueueSubmit", sizeof(CommandBuffer*) * count, [&](uint8_t* payload) {
    auto* actors = reinterpret_cast<CommandBuffer**>(payload);
    for (uint32_t i = 0; i < count; ++i) actors[i] = actorOf<Agent<CommandBuffer>>(cmdBuffs[i]);
    return [actor, actors, count]() { actor->submit(actors, count); };
  });
}

RenderPassAgent::~RenderPassAgent() {
  postDestruct("RenderPassDestruct", _actor);
  _actor = nullptr;
}
void RenderPassAgent::doInit(const RenderPassInfo& info) { postInit("RenderPassInit", _actor, info); }
void RenderPassAgent::doDestroy() { postDestroy("RenderPassDestroy", _actor); }

ShaderAgent::~ShaderAgent() {
  postDestruct("ShaderDestruct", _actor);
  _actor = nullptr;
}
void ShaderAgent::doInit(const ShaderInfo& info) { postInit("ShaderInit", _actor, info); }
void ShaderAgent::doDestroy() { postDestroy("ShaderDestroy", _actor); }

}  // namespace gfx
}  // namespace qn
