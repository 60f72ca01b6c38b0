/*
 * Submission walks the command buffers in the order given, adds their draw, instance and triangle
 * counts to the queue's totals, then commits and completes one before touching the next. Queue and
 * query pool each keep their Metal objects in a heap record that doInit creates and doDestroy
 * frees. The Metal object in such a record goes through collectRelease instead of being released
 * on the spot. The query pool also holds a semaphore that its teardown waits on before the buffer
 * is given up.
 */
#include "renderer/gfx-metal/MTLQueue.h"

#include "base/Log.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {

// ---- QNMTLQueue

QNMTLQueue::QNMTLQueue() { _typedID = generateObjectID<QNMTLQueue>(); }

QNMTLQueue::~QNMTLQueue() = default;

void QNMTLQueue::doInit(const QueueInfo& /*info*/) {
  _gpuQueueObj = new QNMTLGPUQueueObject();
  QNMTLDevice* device = QNMTLDevice::getInstance();
  // Without a device the record still exists, with a null command queue, so submit passes its own
  // check and still counts and commits.
  if (device && device->getMTLDevice()) _gpuQueueObj->mtlCommandQueue = device->getMTLDevice()->newCommandQueue();
}

void QNMTLQueue::doDestroy() {
  if (!_gpuQueueObj) return;
  collectRelease(_gpuQueueObj->mtlCommandQueue);
  delete _gpuQueueObj;
  _gpuQueueObj = nullptr;
}

void QNMTLQueue::submit(CommandBuffer* const* cmdBuffs, uint32_t count) {
  if (!cmdBuffs || !_gpuQueueObj) return;
  for (uint32_t i = 0; i < count; ++i) {
    auto* cmdBuff = static_cast<QNMTLCommandBuffer*>(cmdBuffs[i]);
    // Null entries are skipped and the rest of the batch is still submitted.
    if (!cmdBuff) continue;
    _gpuQueueObj->numDrawCalls += cmdBuff->getNumDrawCalls();
    _gpuQueueObj->numInstances += cmdBuff->getNumInstances();
    _gpuQueueObj->numTriangles += cmdBuff->getNumTris();
    cmdBuff->commitForSubmit();
    cmdBuff->completeSubmission();
  }
}

// ---- QNMTLQueryPool

QNMTLQueryPool::QNMTLQueryPool() { _typedID = generateObjectID<QNMTLQueryPool>(); }

QNMTLQueryPool::~QNMTLQueryPool() { _ids.clear(); }

void QNMTLQueryPool::doInit(const QueryPoolInfo& info) {
  _gpuQueryPool = new QNMTLGPUQueryPool();
  _gpuQueryPool->type = info.type;
  _gpuQueryPool->maxQueryObjects = info.maxQueryObjects;
  _gpuQueryPool->forceWait = info.forceWait;
  QNMTLDevice* device = QNMTLDevice::getInstance();
  // Widened before the multiplication so a large query count cannot wrap in 32 bits. 256 queries
  // need 256 * 8 = 2048 bytes; a count of 0 creates no buffer and leaves the pointer null.
  const uint64_t length = static_cast<uint64_t>(info.maxQueryObjects) * sizeof(uint64_t);
  if (device && device->getMTLDevice() && length > 0) {
    _gpuQueryPool->visibilityResultBuffer =
        device->getMTLDevice()->newBufferWithLength(static_cast<NSUInteger>(length), MTLResourceStorageModeShared);
  }
  _gpuQueryPool->semaphore = std::make_shared<QNMTLSemaphore>(1);
}

void QNMTLQueryPool::doDestroy() {
  // The record is null before doInit and after an earlier destroy, so a repeated call does
  // nothing.
  if (!_gpuQueryPool) return;
  if (_gpuQueryPool->semaphore) {
    // A pending completion arrives first; bounded so that a pool whose results were taken and never given
    // back by a completion cannot hang teardown.
    for (uint32_t i = 0; i < _gpuQueryPool->semaphore->getCount(); ++i) {
      _gpuQueryPool->semaphore->waitFor(QNMTLDevice::getQueryWaitTimeoutMs());
    }
    _gpuQueryPool->semaphore.reset();
  }
  collectRelease(_gpuQueryPool->visibilityResultBuffer);
  delete _gpuQueryPool;
  _gpuQueryPool = nullptr;
}

}  // namespace gfx
}  // namespace qn
