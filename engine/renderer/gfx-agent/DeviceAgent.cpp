/*
 * Turns device calls made on the recording thread into messages that run against the wrapped
 * back-end device. Initialisation runs directly, then puts agents around the back end's own queue,
 * query pool and command buffer and starts the device thread. During a frame, acquires, flushed
 * command buffers and presents travel through the main queue, and present limits how far recording
 * may run ahead. Objects are created at once on the calling thread and handed back inside an
 * agent. Shutdown queues the back end's destruction before the thread and its queue go away.
 */
#include "renderer/gfx-agent/DeviceAgent.h"

#include <new>

#include "base/Log.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/BufferTextureCopy.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/GFXAgentMessages.h"
#include "renderer/gfx-agent/ObjectAgents.h"

namespace qn {
namespace gfx {

// Points at the agent constructed last and returns to null when an agent is destroyed, so the code
// expects one device agent at a time.
DeviceAgent* DeviceAgent::instance = nullptr;

DeviceAgent::DeviceAgent(Device* device) : Agent(device) {
  _cmdBuffRefs.max_load_factor(1.0F);
  instance = this;
}

// Frees the back-end device. Shutdown through doDestroy has to come first, because it still calls
// the actor and its queued messages hold the raw pointer.
DeviceAgent::~DeviceAgent() {
  delete _actor;
  _actor = nullptr;
  instance = nullptr;
}

bool DeviceAgent::doInit(const DeviceInfo& info) {
  if (!_actor->initialize(info)) return false;

  // Copied once, while the back end is still used from this thread alone, so that later reads of
  // these fields need no trip to the device thread.
  _api = _actor->getGfxAPI();
  _deviceName = _actor->getDeviceName();
  _renderer = _actor->getRenderer();
  _vendor = _actor->getVendor();
  _caps = _actor->getCapabilities();
  for (uint32_t i = 0; i < FEATURE_COUNT; ++i) _features[i] = _actor->hasFeature(static_cast<Feature>(i));
  for (uint32_t i = 0; i < FORMAT_COUNT; ++i) _formatFeatures[i] = _actor->getFormatFeatures(static_cast<Format>(i));

  auto* queue = new (std::nothrow) QueueAgent(_actor->getQueue());
  auto* queryPool = new (std::nothrow) QueryPoolAgent(_actor->getQueryPool());
  auto* cmdBuff = new (std::nothrow) CommandBufferAgent(_actor->getCommandBuffer());
  _mainMessageQueue = new (std::nothrow) MessageQueue();
  // One failed allocation abandons all four. Agents that were made drop their actors before
  // deletion, because those objects came from the back end's getters and are not the agents' to
  // free. Deleting a null pointer does nothing, so the deletes need no checks.
  if (!queue || !queryPool || !cmdBuff || !_mainMessageQueue) {
    QN_LOG_ERROR("Device agent could not allocate its queue, query pool, command buffer or message queue");
    for (Agent<Queue>* a : {static_cast<Agent<Queue>*>(queue)}) {
      if (a) a->clearActor();
    }
    if (queryPool) queryPool->clearActor();
    if (cmdBuff) cmdBuff->clearActor();
    delete cmdBuff;
    delete queryPool;
    delete queue;
    delete _mainMessageQueue;
    _mainMessageQueue = nullptr;
    return false;
  }
  if (queue->getActor()) queue->_type = queue->getActor()->getType();
  _queue = queue;
  _queryPool = queryPool;
  _cmdBuff = cmdBuff;

  cmdBuff->_queue = queue;
  if (cmdBuff->getActor()) cmdBuff->_type = cmdBuff->getActor()->getType();
  cmdBuff->setupMessageQueue();

  // Comes last because it starts the device thread. The agents and the main queue must be complete
  // by then.
  setMultithreaded(true);
  return true;
}

// Destroys the back end on whichever thread is driving it: directly if there is no queue or the
// queue is immediate, otherwise as a message to the device thread. The actor object itself
// survives until the destructor.
void DeviceAgent::doDestroy() {
  if (!_mainMessageQueue || _mainMessageQueue->isImmediateMode()) {
    _actor->destroy();
  } else {
    Device* actor = _actor;
    enqueue(_mainMessageQueue, "DeviceDestroy", [actor]() { actor->destroy(); });
  }

  if (_cmdBuff) {
    auto* cmdBuff = static_cast<CommandBufferAgent*>(_cmdBuff);
    cmdBuff->teardownMessageQueue();
    // Detached first, as in doInit: the back end owns the wrapped object, so deleting the agent
    // must not free it.
    cmdBuff->clearActor();
    delete cmdBuff;
    _cmdBuff = nullptr;
  }
  if (_queryPool) {
    auto* queryPool = static_cast<QueryPoolAgent*>(_queryPool);
    queryPool->clearActor();
    delete queryPool;
    _queryPool = nullptr;
  }
  if (_queue) {
    auto* queue = static_cast<QueueAgent*>(_queue);
    queue->clearActor();
    delete queue;
    _queue = nullptr;
  }
  if (_mainMessageQueue) {
    // The consumer thread must end before the queue it reads from is deleted.
    _mainMessageQueue->terminateConsumerThread();
    delete _mainMessageQueue;
    _mainMessageQueue = nullptr;
  }
  // Without this reset, a later doInit would find the flag already true and setMultithreaded would
  // return without starting a thread.
  _multithreaded = false;
}

// Hands the back end's context from one thread to the other. A request for the current mode, or
// one made without a main queue, changes nothing.
void DeviceAgent::setMultithreaded(bool multithreaded) {
  if (multithreaded == _multithreaded || !_mainMessageQueue) return;
  _multithreaded = multithreaded;
  Device* actor = _actor;
  if (multithreaded) {
    _mainMessageQueue->setImmediateMode(false);
    // This thread lets go of the context before the device thread starts, since the first message
    // queued below makes it current over there.
    _actor->makeCurrent(false);
    _mainMessageQueue->runConsumerThread();
    enqueue(_mainMessageQueue, "DeviceMakeCurrentTrue", [actor]() {
      actor->makeCurrent(true);
      QN_LOGI("Device thread detached.");
    });
    // Registered command buffers follow the main queue's mode, so their calls are recorded for a
    // later flush instead of running at once.
    for (CommandBufferAgent* cmdBuff : _cmdBuffRefs) {
      if (cmdBuff->getMessageQueue()) cmdBuff->getMessageQueue()->setImmediateMode(false);
    }
  } else {
    // The release has to run on the device thread, which holds the context. Only after that thread
    // has ended does this one switch to immediate mode and take the context back.
    enqueue(_mainMessageQueue, "DeviceMakeCurrentFalse", [actor]() { actor->makeCurrent(false); });
    _mainMessageQueue->terminateConsumerThread();
    _mainMessageQueue->setImmediateMode(true);
    _actor->makeCurrent(true);
    for (CommandBufferAgent* cmdBuff : _cmdBuffRefs) {
      if (cmdBuff->getMessageQueue()) cmdBuff->getMessageQueue()->setImmediateMode(true);
    }
    QN_LOGI("Device thread joined.");
  }
}

void DeviceAgent::withholdDraws(uint32_t count) {
  // In order with the frame's commands, so the back end counts them with the draws of their frame.
  Device* actor = _actor;
  enqueue(_mainMessageQueue, "DeviceWithholdDraws", [actor, count]() { actor->withholdDraws(count); });
}

void DeviceAgent::frameSync() {
  Device* actor = _actor;
  enqueue(_mainMessageQueue, "FrameSync", [actor]() { actor->frameSync(); });
  if (!_mainMessageQueue) return;
  // Chunks are otherwise recycled only at a present: a run of frames that draw nothing would keep every
  // chunk the device thread has already consumed. After a frame that presented, the device thread is woken
  // so that it waits for the frame slot while this thread records. After a frame that drew nothing there
  // is nothing to wait for: the messages are published and run at the device thread's next wake-up
  // (the next present, or once a chunk's worth has gathered), and an idle frame costs neither thread a
  // wake-up.
  if (_presentedSinceFrameSync) {
    _mainMessageQueue->recycleMemoryChunks();
  } else {
    _mainMessageQueue->recycleMemoryChunksLazily();
  }
  _presentedSinceFrameSync = false;
}

// Null swapchains count as an empty list, but the back end's acquire is still called, with a count
// of 0.
void DeviceAgent::acquire(Swapchain* const* swapchains, uint32_t count) {
  if (!swapchains) count = 0;
  Device* actor = _actor;
  // The outer lambda unwraps each agent into the message's payload on this thread, so the caller's
  // array is not needed later. The inner one runs later and therefore captures by value.
  enqueueWithPayload(_mainMessageQueue, "DeviceAcquire", sizeof(Swapchain*) * count, [&](uint8_t* payload) {
    auto* actors = reinterpret_cast<Swapchain**>(payload);
    for (uint32_t i = 0; i < count; ++i) actors[i] = actorOf<SwapchainAgent>(swapchains[i]);
    return [actor, actors, count]() { actor->acquire(actors, count); };
  });
}

// Ends the frame and keeps recording at most one present ahead. The semaphore starts at 1: the
// first present takes that count and goes on, while the second waits until the device thread has
// signalled for the first. The index goes 0, 1, 0, so by the time half 0 is reused, the frame that
// last filled it has been presented.
void DeviceAgent::present() {
  if (!_mainMessageQueue) return;
  Device* actor = _actor;
  Semaphore* frameBoundary = &_frameBoundarySemaphore;
  enqueue(_mainMessageQueue, "DevicePresent", [actor, frameBoundary]() {
    actor->present();
    frameBoundary->signal();
  });
  _mainMessageQueue->recycleMemoryChunks();
  // Must precede the wait below: the signal comes from a message in this batch or an earlier one,
  // and unpublished messages would never send it.
  _mainMessageQueue->finishWriting();
  _presentedSinceFrameSync = true;
  _currentIndex = 1 - _currentIndex;
  _frameBoundarySemaphore.wait();
}

// Does nothing in direct mode, where command buffer calls run as they are made and leave nothing
// to replay. Every non-null entry must be a CommandBufferAgent, because the cast is unchecked.
void DeviceAgent::flushCommands(CommandBuffer* const* cmdBuffs, uint32_t count) {
  if (!_multithreaded || !cmdBuffs || count == 0) return;
  enqueueWithPayload(_mainMessageQueue, "DeviceFlushCommands", sizeof(CommandBufferAgent*) * count,
                     [&](uint8_t* payload) {
                       auto* agents = reinterpret_cast<CommandBufferAgent**>(payload);
                       for (uint32_t i = 0; i < count; ++i) {
                         agents[i] = static_cast<CommandBufferAgent*>(cmdBuffs[i]);
                         MessageQueue* queue = agents[i] ? agents[i]->getMessageQueue() : nullptr;
                         if (!queue) continue;
                         // Each buffer's own queue is closed off here, before the main queue
                         // carries the message that replays it, so the device thread finds the
                         // recording complete.
                         queue->recycleMemoryChunks();
                         queue->finishWriting();
                       }
                       return [agents, count]() { CommandBufferAgent::flushCommands(count, agents); };
                     });
}

void DeviceAgent::copyBuffersToTexture(const uint8_t* const* buffers, Texture* dst, const BufferTextureCopy* regions,
                                       uint32_t count) {
  doBufferTextureCopy(buffers, dst, regions, count, _mainMessageQueue, _actor);
}

void DeviceAgent::copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* regions,
                                       uint32_t count) {
  Device* actor = _actor;
  Texture* texture = actorOf<TextureAgent>(src);
  // The caller's arrays are used in place: the call does not return before the device thread ran it.
  if (!enqueue(_mainMessageQueue, "DeviceCopyTextureToBuffers", [actor, texture, buffers, regions, count]() {
        actor->copyTextureToBuffers(texture, buffers, regions, count);
      })) {
    return;
  }
  _mainMessageQueue->kickAndWait();
}

// Queues a fetch and then copies whatever the back-end pool holds now, without waiting. In
// threaded mode the copy may therefore show an earlier fetch.
void DeviceAgent::getQueryPoolResults(QueryPool* queryPool) {
  if (!queryPool) return;
  Device* actor = _actor;
  QueryPool* actorPool = actorOf<QueryPoolAgent>(queryPool);
  enqueue(_mainMessageQueue, "DeviceGetQueryPoolResults",
          [actor, actorPool]() { actor->getQueryPoolResults(actorPool); });
  if (!actorPool) return;
  // Guards the back-end pool's results while they are copied.
  std::lock_guard<std::mutex> lock(actorPool->getMutex());
  auto& results = queryPool->getResults();
  results.max_load_factor(actorPool->getResults().max_load_factor());
  results = actorPool->getResults();
}

void DeviceAgent::enableAutoBarrier(bool en) {
  // Both sides keep the setting: the base here at once, the back end in order with the queued
  // commands.
  Device::enableAutoBarrier(en);
  Device* actor = _actor;
  enqueue(_mainMessageQueue, "enableAutoBarrier", [actor, en]() { actor->enableAutoBarrier(en); });
}

namespace {
// Puts a new back-end object inside its agent. Null stays null, and if the agent cannot be
// allocated the object is deleted, so the caller gets either a complete pair or null.
template <typename AgentT, typename T>
T* wrap(T* actor) {
  if (!actor) return nullptr;
  auto* agent = new (std::nothrow) AgentT(actor);
  if (!agent) {
    QN_LOG_ERROR("Device agent could not allocate an agent");
    delete actor;
    return nullptr;
  }
  return agent;
}
}  // namespace

// The caller's flag is ignored: the back end is told true because its object is about to be
// wrapped.
CommandBuffer* DeviceAgent::createCommandBuffer(const CommandBufferInfo& info, bool /*hasAgent*/) {
  return wrap<CommandBufferAgent>(_actor->createCommandBuffer(info, true));
}
Queue* DeviceAgent::createQueue() { return wrap<QueueAgent>(_actor->createQueue()); }
QueryPool* DeviceAgent::createQueryPool() { return wrap<QueryPoolAgent>(_actor->createQueryPool()); }
Swapchain* DeviceAgent::createSwapchain() { return wrap<SwapchainAgent>(_actor->createSwapchain()); }
Buffer* DeviceAgent::createBuffer() { return wrap<BufferAgent>(_actor->createBuffer()); }
Texture* DeviceAgent::createTexture() { return wrap<TextureAgent>(_actor->createTexture()); }
Shader* DeviceAgent::createShader() { return wrap<ShaderAgent>(_actor->createShader()); }
InputAssembler* DeviceAgent::createInputAssembler() { return wrap<InputAssemblerAgent>(_actor->createInputAssembler()); }
RenderPass* DeviceAgent::createRenderPass() { return wrap<RenderPassAgent>(_actor->createRenderPass()); }
Framebuffer* DeviceAgent::createFramebuffer() { return wrap<FramebufferAgent>(_actor->createFramebuffer()); }
DescriptorSet* DeviceAgent::createDescriptorSet() { return wrap<DescriptorSetAgent>(_actor->createDescriptorSet()); }
DescriptorSetLayout* DeviceAgent::createDescriptorSetLayout() {
  return wrap<DescriptorSetLayoutAgent>(_actor->createDescriptorSetLayout());
}
PipelineLayout* DeviceAgent::createPipelineLayout() { return wrap<PipelineLayoutAgent>(_actor->createPipelineLayout()); }
PipelineState* DeviceAgent::createPipelineState() { return wrap<PipelineStateAgent>(_actor->createPipelineState()); }

}  // namespace gfx
}  // namespace qn
