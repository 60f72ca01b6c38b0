#include "base/threading/MessageQueue.h"

#include <concurrentqueue/concurrentqueue.h>

#include <chrono>
#include <cstdlib>

#include "base/Log.h"
#include "base/threading/Semaphore.h"

namespace qn {

namespace {

// The platform's object-runtime autorelease pool has nothing to drain here; the scope marks where
// one pass of the consumer (one frame) begins and ends.
struct ConsumerPassScope {};

class TerminateConsumerThreadMessage final : public Message {
 public:
  TerminateConsumerThreadMessage(Semaphore* sem, MessageQueue::ReaderState* reader) noexcept
  : _sem(sem), _reader(reader) {}
  void execute() override {
    _reader->terminateConsumerThread = true;
    _reader->flushingFinished = true;
    _sem->signal(1);
  }
  const char* getName() const noexcept override { return "TerminateConsumerThread"; }

 private:
  Semaphore* _sem;
  MessageQueue::ReaderState* _reader;
};

class WaitUntilFinishMessage final : public Message {
 public:
  explicit WaitUntilFinishMessage(Semaphore* sem) noexcept : _sem(sem) {}
  void execute() override { _sem->signal(1); }
  const char* getName() const noexcept override { return "WaitUntilFinish"; }

 private:
  Semaphore* _sem;
};

class FinishWritingMessage final : public Message {
 public:
  explicit FinishWritingMessage(bool* flag) noexcept : _flag(flag) {}
  void execute() override { *_flag = true; }
  const char* getName() const noexcept override { return "finishWriting"; }

 private:
  bool* _flag;
};

class FreeChunksInFreeQueueMessage final : public Message {
 public:
  explicit FreeChunksInFreeQueueMessage(MessageQueue::MemoryAllocator* allocator) noexcept
  : _allocator(allocator) {}
  void execute() override { _allocator->freeChunksInFreeQueue(); }
  const char* getName() const noexcept override { return "FreeChunksInFreeQueue"; }

 private:
  MessageQueue::MemoryAllocator* _allocator;
};

constexpr size_t kChunkQueueCapacity = 192;

}  // namespace

// ---- chunk pool ----

struct MessageQueue::MemoryAllocator::Queues {
  moodycamel::ConcurrentQueue<uint8_t*> chunkPool{kChunkQueueCapacity};
  moodycamel::ConcurrentQueue<uint8_t*> chunkFreeQueue{kChunkQueueCapacity};
};

// Never destroyed: a queue that lives until the process ends (an engine a failed launch left to the static
// destructors) hands its chunks back after every function-local static is gone. The pooled chunks go with
// the process.
MessageQueue::MemoryAllocator& MessageQueue::MemoryAllocator::getInstance() {
  static MemoryAllocator* instance = new MemoryAllocator();
  return *instance;
}

MessageQueue::MemoryAllocator::MemoryAllocator() : _queues(new Queues()) {}

MessageQueue::MemoryAllocator::~MemoryAllocator() {
  uint8_t* chunk = nullptr;
  while (_queues->chunkPool.try_dequeue(chunk)) free(chunk);
  while (_queues->chunkFreeQueue.try_dequeue(chunk)) free(chunk);
  delete _queues;
}

uint8_t* MessageQueue::MemoryAllocator::request() {
  uint8_t* chunk = nullptr;
  if (_queues->chunkPool.try_dequeue(chunk)) {
    _chunkCount.fetch_sub(1, std::memory_order_relaxed);
    return chunk;
  }
  return static_cast<uint8_t*>(malloc(kMemoryChunkSize));
}

void MessageQueue::MemoryAllocator::recycle(uint8_t* chunk, bool freeByUser) {
  if (!chunk) return;
  if (freeByUser) {
    if (!_queues->chunkFreeQueue.enqueue(chunk)) free(chunk);
    return;
  }
  if (_chunkCount.load(std::memory_order_relaxed) >= kMaxPooledChunks || !_queues->chunkPool.enqueue(chunk)) {
    free(chunk);
    return;
  }
  _chunkCount.fetch_add(1, std::memory_order_relaxed);
}

void MessageQueue::MemoryAllocator::freeChunksInFreeQueue() {
  uint8_t* chunk = nullptr;
  while (_queues->chunkFreeQueue.try_dequeue(chunk)) {
    if (_chunkCount.load(std::memory_order_relaxed) < kMaxPooledChunks && _queues->chunkPool.enqueue(chunk)) {
      _chunkCount.fetch_add(1, std::memory_order_relaxed);
    } else {
      free(chunk);
    }
  }
}

void MessageQueue::MemoryAllocator::freeByUser(MessageQueue* queue) {
  if (queue->isImmediateMode()) {
    freeChunksInFreeQueue();
  } else if (!queue->post<FreeChunksInFreeQueueMessage>(this)) {
    QN_LOG_ERROR("MessageQueue: could not post the chunk recycling message");
  }
  queue->kick();
}

size_t MessageQueue::MemoryAllocator::getFreeQueueSizeApprox() const noexcept {
  return _queues->chunkFreeQueue.size_approx();
}

// ---- chunk switch ----

MemoryChunkSwitchMessage::~MemoryChunkSwitchMessage() {
  MessageQueue::MemoryAllocator::getInstance().recycle(_oldChunk, _queue->getFreeChunksByUser());
}

void MemoryChunkSwitchMessage::execute() { _queue->switchReaderChunk(_newChunk); }

// ---- queue ----

MessageQueue::MessageQueue() {
  uint8_t* chunk = MemoryAllocator::getInstance().request();
  if (!chunk) {
    QN_LOG_ERROR("MessageQueue: could not allocate the first memory chunk");
    return;  // allocate() refuses every request on a queue without a chunk
  }
  _writer.currentMemoryChunk = chunk;
  _reader.currentMemoryChunk = chunk;
  // A dummy at offset 0, published at once and counted as consumed, anchors the reader's walk.
  auto* dummy = new (allocate(sizeof(DummyMessage))) DummyMessage();
  dummy->_next = reinterpret_cast<Message*>(_writer.currentMemoryChunk + _writer.offset);
  _writer.lastMessage = dummy;
  _written.value.store(1, std::memory_order_release);
  _reader.lastMessage = dummy;
  _reader.lastWrittenCount = 1;
  _reader.readableCount = 0;
}

MessageQueue::~MessageQueue() {
  if (_workerAttached.load(std::memory_order_acquire)) {
    // Destroying a queue under a running consumer would leave it walking freed chunks.
    _immediateMode = false;
    terminateConsumerThread();
  }
  if (!_writer.currentMemoryChunk) return;
  // Messages nobody consumed: run the chunk switches (they hand chunks back) and destroy the rest
  // without executing them, so that nothing they own leaks.
  _written.value.fetch_add(_writer.pendingCount, std::memory_order_release);
  _writer.pendingCount = 0;
  pullMessages();
  while (_reader.readableCount > 0) {
    Message* msg = takeReadable();
    if (dynamic_cast<MemoryChunkSwitchMessage*>(msg)) msg->execute();
    msg->~Message();
  }
  MemoryAllocator::getInstance().recycle(_writer.currentMemoryChunk, false);
  delete _consumerThread;
}

uint8_t* MessageQueue::allocateSlow(uint32_t size) {
  uint32_t a = (size + (kMessageAlignment - 1)) & ~(kMessageAlignment - 1);
  if (size > kMaxAllocationSize || a > kMaxAllocationSize) {
    QN_LOG_ERROR("MessageQueue: a request of %u bytes can never fit in a chunk", size);
    return nullptr;
  }
  if (!_writer.currentMemoryChunk) return nullptr;
  if (_writer.offset + a <= kMaxMessageOffset) {
    uint8_t* p = _writer.currentMemoryChunk + _writer.offset;
    _writer.offset += a;
    return p;
  }

  uint8_t* newChunk = MemoryAllocator::getInstance().request();
  if (!newChunk) {
    QN_LOG_ERROR("MessageQueue: out of memory for a new chunk");
    return nullptr;
  }
  uint8_t* oldChunk = _writer.currentMemoryChunk;
  static_assert(sizeof(MemoryChunkSwitchMessage) <= kSwitchMessageReserve, "switch message must fit");
  auto* sw = new (oldChunk + _writer.offset) MemoryChunkSwitchMessage(this, newChunk, oldChunk);
  sw->_next = reinterpret_cast<Message*>(newChunk);
  _writer.lastMessage->_next = sw;
  _writer.lastMessage = sw;
  _writer.currentMemoryChunk = newChunk;
  _writer.offset = 0;
  ++_writer.pendingCount;
  ++_writer.switchesSinceKick;

  // The dummy keeps the message that asked for memory from being the first in the chunk, so the
  // switch message's `next` is known before that message exists. pushMessage runs both at once in
  // immediate mode.
  auto* dummy = new (newChunk) DummyMessage();
  _writer.offset = kMessageAlignment;
  pushMessage(dummy);

  uint8_t* p = _writer.currentMemoryChunk + _writer.offset;
  _writer.offset += a;
  return p;
}

void MessageQueue::setImmediateMode(bool immediate) noexcept {
  _immediateMode = immediate;
  _backlog = immediate && (_writer.pendingCount != 0 || _reader.readableCount != 0 ||
                           _written.value.load(std::memory_order_acquire) != _reader.lastWrittenCount);
}

void MessageQueue::consumeInline() {
  _written.value.fetch_add(_writer.pendingCount, std::memory_order_release);
  _writer.pendingCount = 0;
  pullMessages();
  while (_reader.readableCount > 0) executeAndDestroy(takeReadable());
  _backlog = false;
}

void MessageQueue::publish() noexcept {
  if (_writer.switchesSinceKick != 0) {
    kick();
    return;
  }
  _written.value.fetch_add(_writer.pendingCount, std::memory_order_release);
  _writer.pendingCount = 0;
}

void MessageQueue::kick() noexcept {
  _written.value.fetch_add(_writer.pendingCount, std::memory_order_seq_cst);
  _writer.pendingCount = 0;
  _writer.switchesSinceKick = 0;
  // Wake only a reader that is (about to be) asleep. The reader raises the flag under the mutex before
  // its last look at the counter, so either it sees this batch or this load sees its flag; in the
  // second case taking the mutex orders the notification after its wait began. The notification itself
  // goes out after the mutex is released: a reader woken while this thread still held it would block on
  // it at once and have to be woken a second time.
  if (_readerSleeping.load(std::memory_order_seq_cst)) {
    { std::lock_guard<std::mutex> lock(_mutex); }
    _condition.notify_all();
  }
}

bool MessageQueue::spinForMessages() noexcept {
  // Bounded in time rather than in iterations: a pause takes from a few to well over a hundred cycles
  // depending on the core, and an idle frame pays the whole spin on the device thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kReaderSpinMicroseconds);
  for (;;) {
    for (int i = 0; i < kReaderSpinBetweenClockReads; ++i) {
      if (_written.value.load(std::memory_order_acquire) != _reader.lastWrittenCount) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
      __asm__ __volatile__("yield");
#endif
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void MessageQueue::waitForMessages() {
  // A short spin first: a producer in the middle of a frame kicks again within microseconds, and
  // sleeping costs a system call on both sides.
  if (spinForMessages()) {
    pullMessages();
    if (_reader.readableCount > 0) return;
  }
  std::unique_lock<std::mutex> lock(_mutex);
  _readerSleeping.store(true, std::memory_order_seq_cst);
  // Sequentially consistent on both sides (flag store and counter load here, counter add and flag load
  // in kick), so that one of the two always sees the other.
  pullMessages(std::memory_order_seq_cst);
  if (_reader.readableCount == 0) {
    _condition.wait(lock);
    pullMessages();
  }
  _readerSleeping.store(false, std::memory_order_relaxed);
}

void MessageQueue::pullMessages(std::memory_order order) noexcept {
  uint32_t w = _written.value.load(order);
  _reader.readableCount += w - _reader.lastWrittenCount;
  _reader.lastWrittenCount = w;
}

Message* MessageQueue::takeReadable() noexcept {
  Message* msg = _reader.lastMessage->_next;
  _reader.lastMessage = msg;
  // Messages usually sit back to back: fetch a few lines ahead while this one runs.
  __builtin_prefetch(reinterpret_cast<const char*>(msg) + kPrefetchDistance);
  --_reader.readableCount;
  return msg;
}

void MessageQueue::executeAndDestroy(Message* msg) {
  msg->execute();
  msg->~Message();
}

void MessageQueue::switchReaderChunk(uint8_t* newChunk) noexcept {
  _reader.currentMemoryChunk = newChunk;
  pullMessages();
}

Message* MessageQueue::readMessage() {
  if (!_reader.lastMessage) return nullptr;
  while (_reader.readableCount == 0) waitForMessages();
  return takeReadable();
}

void MessageQueue::consumerThreadLoop() {
  while (!_reader.terminateConsumerThread) {
    ConsumerPassScope pass;
    (void)pass;
    while (!_reader.flushingFinished) {
      if (_reader.readableCount > 0) {
        executeAndDestroy(takeReadable());
      } else {
        waitForMessages();
      }
    }
    _reader.flushingFinished = false;
  }
  _workerAttached.store(false, std::memory_order_release);
}

void MessageQueue::runConsumerThread() {
  if (_immediateMode || _workerAttached.load(std::memory_order_acquire) || !_reader.lastMessage) return;
  _reader.terminateConsumerThread = false;
  _reader.flushingFinished = false;
  delete _consumerThread;
  _consumerThread = new std::thread(&MessageQueue::consumerThreadLoop, this);
  _workerAttached.store(true, std::memory_order_release);
}

void MessageQueue::terminateConsumerThread() {
  if (_immediateMode || !_consumerThread) return;
  if (_workerAttached.load(std::memory_order_acquire)) {
    Semaphore sem(0);
    if (post<TerminateConsumerThreadMessage>(&sem, &_reader)) {
      kick();
      sem.wait();
    } else {
      QN_LOG_ERROR("MessageQueue: could not post the terminate message");
      return;  // joining now would block forever
    }
  }
  if (_consumerThread->joinable()) _consumerThread->join();
  delete _consumerThread;
  _consumerThread = nullptr;
}

void MessageQueue::kickAndWait() {
  Semaphore sem(0);
  if (_immediateMode) {
    sem.signal(1);
  } else if (!post<WaitUntilFinishMessage>(&sem)) {
    QN_LOG_ERROR("MessageQueue: could not post the wait message");
    kick();
    return;
  }
  kick();
  sem.wait();
}

void MessageQueue::finishWriting() {
  if (_immediateMode) return;
  if (!post<FinishWritingMessage>(&_reader.flushingFinished)) {
    QN_LOG_ERROR("MessageQueue: could not post the end-of-frame message");
  }
  kick();
}

void MessageQueue::recycleMemoryChunks() { MemoryAllocator::getInstance().freeByUser(this); }

void MessageQueue::recycleMemoryChunksLazily() {
  MemoryAllocator& allocator = MemoryAllocator::getInstance();
  if (_immediateMode) {
    allocator.freeByUser(this);
    return;
  }
  if (!post<FreeChunksInFreeQueueMessage>(&allocator)) {
    QN_LOG_ERROR("MessageQueue: could not post the chunk recycling message");
  }
  publish();
}

void MessageQueue::flushMessages() {
  while (!_reader.flushingFinished) {
    Message* msg = readMessage();
    if (!msg) return;
    executeAndDestroy(msg);
  }
  _reader.flushingFinished = false;
}

}  // namespace qn
