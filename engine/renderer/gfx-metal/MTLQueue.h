#pragma once
// Metal queue (submits recorded command buffers, taking a frame slot for the device's own) and query pool
// (the occlusion results render passes write).
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/gfx-base/GFXQueryPool.h"
#include "renderer/gfx-base/GFXQueue.h"

class MTLBuffer;
class MTLCommandQueue;

namespace qn {
namespace gfx {

class QNMTLSemaphore;

struct QNMTLGPUQueueObject {
  MTLCommandQueue* mtlCommandQueue{nullptr};  // retained
  uint32_t numDrawCalls{0};
  uint32_t numInstances{0};
  uint32_t numTriangles{0};
};

class QNMTLQueue final : public Queue {
 public:
  QNMTLQueue();
  ~QNMTLQueue() override;

  using Queue::submit;
  void submit(CommandBuffer* const* cmdBuffs, uint32_t count) override;

  QNMTLGPUQueueObject* gpuQueueObj() const { return _gpuQueueObj; }

 protected:
  void doInit(const QueueInfo& info) override;
  void doDestroy() override;

 private:
  QNMTLGPUQueueObject* _gpuQueueObj{nullptr};
};

struct QNMTLGPUQueryPool {
  QueryType type{QueryType::OCCLUSION};
  uint32_t maxQueryObjects{0};
  bool forceWait{true};
  MTLBuffer* visibilityResultBuffer{nullptr};  // retained; one u64 per query slot
  // Shared with completion handlers that signal it after the pool may be gone.
  std::shared_ptr<QNMTLSemaphore> semaphore;
};

class QNMTLQueryPool final : public QueryPool {
 public:
  QNMTLQueryPool();
  ~QNMTLQueryPool() override;

  QNMTLGPUQueryPool* gpuQueryPool() const { return _gpuQueryPool; }
  std::vector<uint32_t>& getIdList() { return _ids; }
  const std::vector<uint32_t>& getIdList() const { return _ids; }

 protected:
  void doInit(const QueryPoolInfo& info) override;
  void doDestroy() override;

 private:
  QNMTLGPUQueryPool* _gpuQueryPool{nullptr};
  std::vector<uint32_t> _ids;
};

}  // namespace gfx
}  // namespace qn
