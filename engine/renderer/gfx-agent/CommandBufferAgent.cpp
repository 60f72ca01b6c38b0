/*
 * Records command buffer calls on the caller's side and replays them on the wrapped command
 * buffer, the actor. A recording call swaps agents for the objects they wrap, copies arguments the
 * caller may reuse, and posts a message to this buffer's own queue; initialisation, destruction
 * and deletion travel on the device's queue instead. The own queue exists from setup to teardown,
 * and recording calls made without it are dropped. flushCommands runs the recorded messages and
 * then publishes the draw counters, which a mutex guards because recording and replay may happen
 * on different threads.
 */
#include "renderer/gfx-agent/CommandBufferAgent.h"

#include <cstring>
#include <new>

#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/BufferTextureCopy.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXAgentMessages.h"
#include "renderer/gfx-agent/ObjectAgents.h"

namespace qn {
namespace gfx {

namespace {
// Copies an array to the cursor and moves the cursor on by the aligned size, so several arrays can
// follow one another in a payload. The caller must have reserved alignMessage of each array's
// bytes. A null or empty array gives null and leaves the cursor where it was.
template <typename T>
T* copyArray(uint8_t*& cursor, const T* src, uint32_t count) {
  if (!src || count == 0) return nullptr;
  auto* dst = reinterpret_cast<T*>(cursor);
  std::memcpy(static_cast<void*>(dst), src, sizeof(T) * count);
  cursor += alignMessage(sizeof(T) * count);
  return dst;
}
}  // namespace

CommandBufferAgent::CommandBufferAgent(CommandBuffer* actor) : Agent(actor) {}

// The queue goes first, because its messages hold the raw actor pointer. The actor is then deleted
// through the device queue when there is one, which places the deletion after an initialisation or
// destruction already posted there; without a device queue it is deleted at once.
CommandBufferAgent::~CommandBufferAgent() {
  teardownMessageQueue();
  DeviceAgent* device = DeviceAgent::getInstance();
  CommandBuffer* actor = _actor;
  _actor = nullptr;
  if (!actor) return;
  if (device && device->getMessageQueue()) {
    enqueue(device->getMessageQueue(), "CommandBufferDestruct", [actor]() { delete actor; });
  } else {
    delete actor;
  }
}

// If the queue cannot be allocated, _messageQueue stays null and the recording calls do nothing.
// With a multithreaded device immediate mode is switched off, so messages wait until flushCommands
// runs them.
void CommandBufferAgent::setupMessageQueue() {
  DeviceAgent* device = DeviceAgent::getInstance();
  device->registerCommandBuffer(this);
  _messageQueue = new (std::nothrow) MessageQueue();
  if (!_messageQueue) {
    QN_LOG_ERROR("Command buffer agent could not allocate its message queue");
    return;
  }
  if (device->isMultithreaded()) _messageQueue->setImmediateMode(false);
}

// Can run twice, from doDestroy and again from the destructor: the pointer is null by then, and
// deleting null has no effect.
void CommandBufferAgent::teardownMessageQueue() {
  DeviceAgent* device = DeviceAgent::getInstance();
  // Waits for the device queue before the delete below, since work pending there may still be
  // flushing this buffer's queue.
  if (device && device->getMessageQueue()) device->getMessageQueue()->kickAndWait();
  delete _messageQueue;
  _messageQueue = nullptr;
  if (device) device->unregisterCommandBuffer(this);
}

// Initialisation goes to the device queue rather than to the queue just created, which carries
// only recorded commands and runs only when flushed. The lambda captures the actor and not this,
// so it does not depend on the agent when it runs.
void CommandBufferAgent::doInit(const CommandBufferInfo& info) {
  setupMessageQueue();
  CommandBufferInfo actorInfo = info;
  // The actor must be given the wrapped queue, so the copied info is changed and the caller's info
  // stays as it was.
  actorInfo.queue = actorOf<QueueAgent>(info.queue);
  CommandBuffer* actor = _actor;
  enqueue(DeviceAgent::getInstance()->getMessageQueue(), "CommandBufferInit",
          [actor, actorInfo]() { actor->initialize(actorInfo); });
}

// Ends recording first and only then posts the destruction, so no message of this buffer's own
// queue is left to reach a destroyed actor.
void CommandBufferAgent::doDestroy() {
  teardownMessageQueue();
  CommandBuffer* actor = _actor;
  enqueue(DeviceAgent::getInstance()->getMessageQueue(), "CommandBufferDestroy", [actor]() { actor->destroy(); });
}

// Runs the recorded messages of each buffer in array order. Null entries and buffers without a
// queue are skipped. Counters are published straight after a buffer's messages, when the actor has
// counted the draws in them.
void CommandBufferAgent::flushCommands(uint32_t count, CommandBufferAgent* const* cmdBuffs) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!cmdBuffs[i] || !cmdBuffs[i]->_messageQueue) continue;
    cmdBuffs[i]->_messageQueue->flushMessages();
    cmdBuffs[i]->publishCounters();
  }
}

// Copies all three counts under one lock, so that a reader never sees a single value half-way
// through an update.
void CommandBufferAgent::publishCounters() {
  if (!_actor) return;
  std::lock_guard<std::mutex> lock(_countersMutex);
  _numDrawCalls = _actor->getNumDrawCalls();
  _numInstances = _actor->getNumInstances();
  _numTris = _actor->getNumTris();
}

// The copy is passed by reference so that it is read only after the lock is taken; passed by
// value, it would be read by the caller without the lock. In queued operation the result is the
// state after the last flush: draws recorded since then are not in it.
uint32_t CommandBufferAgent::counter(const uint32_t& copy, uint32_t (CommandBuffer::*read)() const) const {
  // Calls that run on this thread count here directly (direct operation, or not set up).
  if (!_messageQueue || _messageQueue->isImmediateMode()) return _actor ? (_actor->*read)() : 0;
  std::lock_guard<std::mutex> lock(_countersMutex);
  return copy;
}

uint32_t CommandBufferAgent::getNumDrawCalls() const { return counter(_numDrawCalls, &CommandBuffer::getNumDrawCalls); }
uint32_t CommandBufferAgent::getNumInstances() const { return counter(_numInstances, &CommandBuffer::getNumInstances); }
uint32_t CommandBufferAgent::getNumTris() const { return counter(_numTris, &CommandBuffer::getNumTris); }

// Drops the call when there is no queue. The lambda has to pass through the variadic part, because
// the commas in its capture list would otherwise split it into several macro arguments. Use it as
// a statement of its own, as an else placed after it would attach to this if.
#define QN_CB_ENQUEUE(name, ...) \
  if (_messageQueue) enqueue(_messageQueue, name, __VA_ARGS__)

// Agents are resolved while recording, so the message holds only wrapped objects and plain values.
// The other recording calls follow the same pattern.
void CommandBufferAgent::begin(RenderPass* renderPass, uint32_t subpass, Framebuffer* frameBuffer) {
  CommandBuffer* actor = _actor;
  RenderPass* rp = actorOf<RenderPassAgent>(renderPass);
  Framebuffer* fb = actorOf<FramebufferAgent>(frameBuffer);
  QN_CB_ENQUEUE("CommandBufferBegin", [actor, rp, subpass, fb]() { actor->begin(rp, subpass, fb); });
}

void CommandBufferAgent::end() {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferEnd", [actor]() { actor->end(); });
}

// Clear colours and secondary buffers are copied into the message payload, as the caller's arrays
// need not last until the replay.
void CommandBufferAgent::beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea,
                                         const Color* colors, float depth, uint32_t stencil,
                                         CommandBuffer* const* secondaryCBs, uint32_t secondaryCBCount) {
  if (!_messageQueue) return;
  CommandBuffer* actor = _actor;
  RenderPass* rp = actorOf<RenderPassAgent>(renderPass);
  Framebuffer* fb = actorOf<FramebufferAgent>(fbo);
  // There is no colour count parameter: colors must hold one entry for each colour attachment of
  // the render pass. The counts of null arrays are set to zero before the payload size is
  // computed, so that size and contents agree.
  auto colorCount = renderPass ? static_cast<uint32_t>(renderPass->getColorAttachments().size()) : 0U;
  if (!colors) colorCount = 0;
  if (!secondaryCBs) secondaryCBCount = 0;
  size_t bytes = alignMessage(sizeof(Color) * colorCount) + alignMessage(sizeof(CommandBuffer*) * secondaryCBCount);
  enqueueWithPayload(_messageQueue, "CommandBufferBeginRenderPass", bytes, [&](uint8_t* payload) {
    uint8_t* cursor = payload;
    Color* clearColors = copyArray(cursor, colors, colorCount);
    CommandBuffer** secondaries = nullptr;
    if (secondaryCBCount) {
      // Starts where copyArray left the cursor. With 3 colour attachments and 2 secondaries the
      // payload holds 3 colours, padding up to the message alignment, then 2 pointers. The
      // pointers are written one by one because each agent has to be replaced by its actor.
      secondaries = reinterpret_cast<CommandBuffer**>(cursor);
      for (uint32_t i = 0; i < secondaryCBCount; ++i) secondaries[i] = actorOf<CommandBufferAgent>(secondaryCBs[i]);
    }
    return [actor, rp, fb, renderArea, clearColors, depth, stencil, secondaries, secondaryCBCount]() {
      actor->beginRenderPass(rp, fb, renderArea, clearColors, depth, stencil, secondaries, secondaryCBCount);
    };
  });
}

void CommandBufferAgent::endRenderPass() {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferEndRenderPass", [actor]() { actor->endRenderPass(); });
}

void CommandBufferAgent::insertMarker(const MarkerInfo& marker) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferInsertMarker", [actor, marker]() { actor->insertMarker(marker); });
}

void CommandBufferAgent::beginMarker(const MarkerInfo& marker) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferBeginMarker", [actor, marker]() { actor->beginMarker(marker); });
}

void CommandBufferAgent::endMarker() {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferEndMarker", [actor]() { actor->endMarker(); });
}

void CommandBufferAgent::bindPipelineState(PipelineState* pso) {
  CommandBuffer* actor = _actor;
  PipelineState* p = actorOf<PipelineStateAgent>(pso);
  QN_CB_ENQUEUE("CommandBufferBindPipelineState", [actor, p]() { actor->bindPipelineState(p); });
}

void CommandBufferAgent::bindDescriptorSet(uint32_t set, DescriptorSet* descriptorSet, uint32_t dynamicOffsetCount,
                                           const uint32_t* dynamicOffsets) {
  if (!_messageQueue) return;
  CommandBuffer* actor = _actor;
  DescriptorSet* ds = actorOf<DescriptorSetAgent>(descriptorSet);
  // Without an array the count must be zero too, or the actor would be told of offsets behind a
  // null pointer.
  if (!dynamicOffsets) dynamicOffsetCount = 0;
  enqueueWithPayload(_messageQueue, "CommandBufferBindDescriptorSet", sizeof(uint32_t) * dynamicOffsetCount,
                     [&](uint8_t* payload) {
                       uint8_t* cursor = payload;
                       const uint32_t* offsets = copyArray(cursor, dynamicOffsets, dynamicOffsetCount);
                       return [actor, set, ds, dynamicOffsetCount, offsets]() {
                         actor->bindDescriptorSet(set, ds, dynamicOffsetCount, offsets);
                       };
                     });
}

void CommandBufferAgent::bindInputAssembler(InputAssembler* ia) {
  CommandBuffer* actor = _actor;
  InputAssembler* a = actorOf<InputAssemblerAgent>(ia);
  QN_CB_ENQUEUE("CommandBufferBindInputAssembler", [actor, a]() { actor->bindInputAssembler(a); });
}

// The viewport is captured by value, since the caller's reference may no longer be valid when the
// message runs; the other state setters do likewise.
void CommandBufferAgent::setViewport(const Viewport& vp) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetViewport", [actor, vp]() { actor->setViewport(vp); });
}

void CommandBufferAgent::setScissor(const Rect& rect) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetScissor", [actor, rect]() { actor->setScissor(rect); });
}

void CommandBufferAgent::setLineWidth(float width) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetLineWidth", [actor, width]() { actor->setLineWidth(width); });
}

void CommandBufferAgent::setDepthBias(float constant, float clamp, float slope) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetDepthBias",
                [actor, constant, clamp, slope]() { actor->setDepthBias(constant, clamp, slope); });
}

void CommandBufferAgent::setBlendConstants(const Color& constants) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetBlendConstants", [actor, constants]() { actor->setBlendConstants(constants); });
}

void CommandBufferAgent::setDepthBound(float minBounds, float maxBounds) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetDepthBound",
                [actor, minBounds, maxBounds]() { actor->setDepthBound(minBounds, maxBounds); });
}

void CommandBufferAgent::setStencilWriteMask(StencilFace face, uint32_t mask) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetStencilWriteMask", [actor, face, mask]() { actor->setStencilWriteMask(face, mask); });
}

void CommandBufferAgent::setStencilCompareMask(StencilFace face, uint32_t ref, uint32_t mask) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferSetStencilCompareMask",
                [actor, face, ref, mask]() { actor->setStencilCompareMask(face, ref, mask); });
}

void CommandBufferAgent::nextSubpass() {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferNextSubpass", [actor]() { actor->nextSubpass(); });
}

void CommandBufferAgent::draw(const DrawInfo& info) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferDraw", [actor, info]() { actor->draw(info); });
}

// Copies the data while recording, by one of three routes: into the buffer's staging area if it
// has one, into the message itself for small updates, or into a heap block for larger ones. The
// caller may reuse its memory on return.
void CommandBufferAgent::updateBuffer(Buffer* buff, const void* data, uint32_t size) {
  if (!_messageQueue || !buff) return;
  auto* bufferAgent = static_cast<BufferAgent*>(buff);
  // A rejected size ends the call before anything is copied or posted.
  if (!bufferAgent->checkUpdateSize(size)) return;
  CommandBuffer* actor = _actor;
  Buffer* target = bufferAgent->getActor();
  // The message carries only the staging address, so those bytes must stay in place until it has
  // run.
  if (uint8_t* staging = bufferAgent->currentStagingArea()) {
    std::memcpy(staging, data, size);
    enqueue(_messageQueue, "CommandBufferUpdateBuffer",
            [actor, target, staging, size]() { actor->updateBuffer(target, staging, size); });
  } else if (size <= AGENT_INLINE_UPDATE_LIMIT) {
    enqueueWithPayload(_messageQueue, "CommandBufferUpdateBuffer", size, [&](uint8_t* payload) {
      // An empty update may come with a null pointer, which memcpy does not allow even for zero
      // bytes.
      if (size) std::memcpy(payload, data, size);
      return [actor, target, payload, size]() { actor->updateBuffer(target, payload, size); };
    });
  } else {
    // Reached from one byte above AGENT_INLINE_UPDATE_LIMIT; an update of exactly the limit still
    // travels inside the message. If the allocation fails, the update is logged and dropped with
    // nothing posted.
    void* heap = std::malloc(size);
    if (!heap) {
      QN_LOG_ERROR("Command buffer update of %u bytes could not be allocated", size);
      return;
    }
    std::memcpy(heap, data, size);
    // The captured HeapBlock makes the message the owner of the memory, which therefore lasts
    // until the update has run.
    enqueue(_messageQueue, "CommandBufferUpdateBuffer", [actor, target, block = HeapBlock(heap), size]() {
      actor->updateBuffer(target, block.get(), size);
    });
  }
}

// The source data is packed before this returns. Passing this buffer's own queue keeps the upload
// in order with the commands recorded around it.
void CommandBufferAgent::copyBuffersToTexture(const uint8_t* const* buffers, Texture* texture,
                                              const BufferTextureCopy* regions, uint32_t count) {
  if (!_messageQueue) return;
  doBufferTextureCopy(buffers, texture, regions, count, _messageQueue, _actor);
}

namespace {
// Shared by copyTexture and resolveTexture, whose actor methods differ only in name, so a member
// pointer picks the one to call. The queue is used unchecked here, and callers test it first. Null
// regions are posted as a count of zero with a null pointer.
template <typename Region>
void postTextureTransfer(MessageQueue* queue, const char* name, Texture* srcTexture, Texture* dstTexture,
                         const Region* regions, uint32_t count,
                         void (CommandBuffer::*call)(Texture*, Texture*, const Region*, uint32_t), CommandBuffer* actor) {
  Texture* src = actorOf<TextureAgent>(srcTexture);
  Texture* dst = actorOf<TextureAgent>(dstTexture);
  if (!regions) count = 0;
  enqueueWithPayload(queue, name, sizeof(Region) * count, [&](uint8_t* payload) {
    uint8_t* cursor = payload;
    const Region* copies = copyArray(cursor, regions, count);
    return [actor, src, dst, copies, count, call]() { (actor->*call)(src, dst, copies, count); };
  });
}
}  // namespace

// Posts its own message instead of using postTextureTransfer, because the filter is an extra
// argument that the shared member pointer type has no place for.
void CommandBufferAgent::blitTexture(Texture* srcTexture, Texture* dstTexture, const TextureBlit* regions,
                                     uint32_t count, Filter filter) {
  if (!_messageQueue) return;
  CommandBuffer* actor = _actor;
  Texture* src = actorOf<TextureAgent>(srcTexture);
  Texture* dst = actorOf<TextureAgent>(dstTexture);
  if (!regions) count = 0;
  enqueueWithPayload(_messageQueue, "CommandBufferBlitTexture", sizeof(TextureBlit) * count, [&](uint8_t* payload) {
    uint8_t* cursor = payload;
    const TextureBlit* copies = copyArray(cursor, regions, count);
    return [actor, src, dst, copies, count, filter]() { actor->blitTexture(src, dst, copies, count, filter); };
  });
}

void CommandBufferAgent::copyTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions,
                                     uint32_t count) {
  if (!_messageQueue) return;
  postTextureTransfer(_messageQueue, "CommandBufferCopyTexture", srcTexture, dstTexture, regions, count,
                      &CommandBuffer::copyTexture, _actor);
}

void CommandBufferAgent::resolveTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions,
                                        uint32_t count) {
  if (!_messageQueue) return;
  postTextureTransfer(_messageQueue, "CommandBufferResolveTexture", srcTexture, dstTexture, regions, count,
                      &CommandBuffer::resolveTexture, _actor);
}

// Only pointers to the wrapped buffers travel in this message. In queued operation the commands
// recorded on those buffers stay in their own queues until flushCommands reaches them. An empty
// list posts nothing.
void CommandBufferAgent::execute(CommandBuffer* const* cmdBuffs, uint32_t count) {
  if (!_messageQueue || !cmdBuffs || count == 0) return;
  CommandBuffer* actor = _actor;
  enqueueWithPayload(_messageQueue, "CommandBufferExecute", sizeof(CommandBuffer*) * count, [&](uint8_t* payload) {
    auto* actors = reinterpret_cast<CommandBuffer**>(payload);
    // Unwraps each entry straight into the payload, which was sized for exactly count pointers.
    for (uint32_t i = 0; i < count; ++i) actors[i] = actorOf<CommandBufferAgent>(cmdBuffs[i]);
    return [actor, actors, count]() { actor->execute(actors, count); };
  });
}

void CommandBufferAgent::dispatch(const DispatchInfo& info) {
  CommandBuffer* actor = _actor;
  DispatchInfo actorInfo = info;
  // An agent can also sit inside a struct: the indirect buffer is swapped in a copy, so the actor
  // receives its own kind of object.
  actorInfo.indirectBuffer = actorOf<BufferAgent>(info.indirectBuffer);
  QN_CB_ENQUEUE("CommandBufferDispatch", [actor, actorInfo]() { actor->dispatch(actorInfo); });
}

void CommandBufferAgent::beginQuery(QueryPool* queryPool, uint32_t id) {
  CommandBuffer* actor = _actor;
  QueryPool* pool = actorOf<QueryPoolAgent>(queryPool);
  QN_CB_ENQUEUE("CommandBufferBeginQuery", [actor, pool, id]() { actor->beginQuery(pool, id); });
}

void CommandBufferAgent::endQuery(QueryPool* queryPool, uint32_t id) {
  CommandBuffer* actor = _actor;
  QueryPool* pool = actorOf<QueryPoolAgent>(queryPool);
  QN_CB_ENQUEUE("CommandBufferEndQuery", [actor, pool, id]() { actor->endQuery(pool, id); });
}

void CommandBufferAgent::resetQueryPool(QueryPool* queryPool) {
  CommandBuffer* actor = _actor;
  QueryPool* pool = actorOf<QueryPoolAgent>(queryPool);
  QN_CB_ENQUEUE("CommandBufferResetQueryPool", [actor, pool]() { actor->resetQueryPool(pool); });
}

void CommandBufferAgent::completeQueryPool(QueryPool* queryPool) {
  CommandBuffer* actor = _actor;
  QueryPool* pool = actorOf<QueryPoolAgent>(queryPool);
  QN_CB_ENQUEUE("CommandBufferCompleteQueryPool", [actor, pool]() { actor->completeQueryPool(pool); });
}

// The function is moved into the message and moved out again when it runs, which is why the lambda
// is mutable. The message can therefore deliver the command only once.
void CommandBufferAgent::customCommand(std::function<void(void*)>&& command) {
  CommandBuffer* actor = _actor;
  QN_CB_ENQUEUE("CommandBufferCustomCommand",
                [actor, cmd = std::move(command)]() mutable { actor->customCommand(std::move(cmd)); });
}

// The barrier arrays and the resource arrays are copied, but the barrier objects themselves are
// passed on by pointer. They must stay alive until the message has run.
void CommandBufferAgent::pipelineBarrier(const GeneralBarrier* barrier, const BufferBarrier* const* bufferBarriers,
                                         const Buffer* const* buffers, uint32_t bufferBarrierCount,
                                         const TextureBarrier* const* textureBarriers, const Texture* const* textures,
                                         uint32_t textureBarrierCount) {
  if (!_messageQueue) return;
  CommandBuffer* actor = _actor;
  // A count is cleared only when both of its arrays are null. With 2 buffers and no bufferBarriers
  // it stays 2, and the actor gets a null barrier array beside 2 unwrapped buffers.
  if (!bufferBarriers || !buffers) bufferBarrierCount = bufferBarriers || buffers ? bufferBarrierCount : 0;
  if (!textureBarriers || !textures) textureBarrierCount = textureBarriers || textures ? textureBarrierCount : 0;
  const size_t pointer = sizeof(void*);
  // Reserves room for both arrays of each pair even if one is null. For 2 buffer barriers and 1
  // texture barrier with 8-byte pointers that is twice alignMessage(16) plus twice
  // alignMessage(8), which the steps below never exceed.
  size_t bytes = 2 * alignMessage(pointer * bufferBarrierCount) + 2 * alignMessage(pointer * textureBarrierCount);
  enqueueWithPayload(_messageQueue, "CommandBufferPipelineBarrier", bytes, [&](uint8_t* payload) {
    uint8_t* cursor = payload;
    const BufferBarrier** bb = nullptr;
    const Buffer** bs = nullptr;
    const TextureBarrier** tb = nullptr;
    const Texture** ts = nullptr;
    if (bufferBarrierCount) {
      if (bufferBarriers) bb = copyArray(cursor, bufferBarriers, bufferBarrierCount);
      if (buffers) {
        bs = reinterpret_cast<const Buffer**>(cursor);
        for (uint32_t i = 0; i < bufferBarrierCount; ++i) bs[i] = actorOf<BufferAgent>(buffers[i]);
        // copyArray moves the cursor by itself, but a loop that unwraps agents has to do it by
        // hand, with the same aligned size, or the next array would overwrite this one.
        cursor += alignMessage(pointer * bufferBarrierCount);
      }
    }
    if (textureBarrierCount) {
      // Barrier pointers are copied as they are, while the textures below need unwrapping one at a
      // time.
      if (textureBarriers) tb = copyArray(cursor, textureBarriers, textureBarrierCount);
      if (textures) {
        ts = reinterpret_cast<const Texture**>(cursor);
        for (uint32_t i = 0; i < textureBarrierCount; ++i) ts[i] = actorOf<TextureAgent>(textures[i]);
        cursor += alignMessage(pointer * textureBarrierCount);
      }
    }
    return [actor, barrier, bb, bs, bufferBarrierCount, tb, ts, textureBarrierCount]() {
      actor->pipelineBarrier(barrier, bb, bs, bufferBarrierCount, tb, ts, textureBarrierCount);
    };
  });
}

#undef QN_CB_ENQUEUE

}  // namespace gfx
}  // namespace qn
