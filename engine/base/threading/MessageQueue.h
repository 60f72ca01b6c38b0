#pragma once
// qn::MessageQueue: a single-producer single-consumer command queue. Messages are built in place inside
// pooled 64 KiB chunks and linked through their `next` pointers; the producer publishes batches with
// kick(), a consumer thread executes them in order (or, in immediate mode, the producer executes each
// message as soon as it is posted). Also: the process-wide chunk pool (MessageQueue::MemoryAllocator).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

namespace qn {

class MessageQueue;
class Semaphore;

class Message {
 public:
  Message() = default;
  virtual ~Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  virtual void execute() = 0;
  virtual const char* getName() const noexcept = 0;
  Message* getNext() const noexcept { return _next; }

 private:
  friend class MessageQueue;
  Message* _next{nullptr};
};

class DummyMessage final : public Message {
 public:
  void execute() override {}
  const char* getName() const noexcept override { return "Dummy"; }
};

class MemoryChunkSwitchMessage final : public Message {
 public:
  MemoryChunkSwitchMessage(MessageQueue* queue, uint8_t* newChunk, uint8_t* oldChunk) noexcept
  : _queue(queue), _newChunk(newChunk), _oldChunk(oldChunk) {}
  ~MemoryChunkSwitchMessage() override;  // recycles the old chunk
  void execute() override;                 // the reader moves to the new chunk
  const char* getName() const noexcept override { return "MemoryChunkSwitch"; }

 private:
  MessageQueue* _queue{nullptr};
  uint8_t* _newChunk{nullptr};
  uint8_t* _oldChunk{nullptr};
};

class MessageQueue final {
 public:
  static constexpr uint32_t kMemoryChunkSize = 65536;
  static constexpr uint32_t kSwitchMessageReserve = 40;  // room kept for the chunk-switch message
  static constexpr uint32_t kMaxMessageOffset = kMemoryChunkSize - kSwitchMessageReserve;  // 65,496
  static constexpr uint32_t kMessageAlignment = 16;
  // The largest single request: a fresh chunk starts with a 16-byte dummy message.
  static constexpr uint32_t kMaxAllocationSize = kMaxMessageOffset - kMessageAlignment;  // 65,480

  // Reader-side state, on its own cache line; the terminate message writes it on the consumer thread.
  struct alignas(64) ReaderState {
    uint8_t* currentMemoryChunk{nullptr};
    Message* lastMessage{nullptr};
    uint32_t lastWrittenCount{0};
    uint32_t readableCount{0};
    bool terminateConsumerThread{false};
    bool flushingFinished{false};
  };

  // Process-wide pool of free chunks (at most 64 kept) and the queue of chunks given back by readers
  // that may return to the pool once a FreeChunksInFreeQueue message has run.
  class MemoryAllocator final {
   public:
    static constexpr uint32_t kMaxPooledChunks = 64;
    static MemoryAllocator& getInstance();

    uint8_t* request();  // null when the system allocator fails
    void recycle(uint8_t* chunk, bool freeByUser);
    void freeByUser(MessageQueue* queue);

    uint32_t getChunkCount() const noexcept { return _chunkCount.load(std::memory_order_relaxed); }
    size_t getFreeQueueSizeApprox() const noexcept;
    // Moves every chunk of the free queue to the pool (or frees it when the pool is full).
    void freeChunksInFreeQueue();

    ~MemoryAllocator();
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

   private:
    MemoryAllocator();
    struct Queues;
    std::atomic<uint32_t> _chunkCount{0};
    Queues* _queues{nullptr};
  };

  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Memory for one message of `size` bytes (rounded up to 16) in the current chunk, switching chunks
  // when it does not fit. Null (with a log line) when the request can never fit or no chunk can be had;
  // nothing is written in that case. Inline for the common case: the request fits in the current chunk.
  uint8_t* allocate(uint32_t size) {
    if (size <= kMaxAllocationSize) {
      const uint32_t a = (size + (kMessageAlignment - 1)) & ~(kMessageAlignment - 1);
      if (a <= kMaxAllocationSize && _writer.offset + a <= kMaxMessageOffset && _writer.currentMemoryChunk) {
        uint8_t* p = _writer.currentMemoryChunk + _writer.offset;
        _writer.offset += a;
        // Chunk lines were last read by the consumer on another core; ask for them in exclusive state a
        // few lines ahead so that the ownership transfers overlap instead of stalling each message.
        __builtin_prefetch(p + kPrefetchDistance, 1);
        return p;
      }
    }
    return allocateSlow(size);
  }
  // Memory for `count` objects of T that travel with a message (arrays a message points at).
  template <typename T>
  T* allocate(uint32_t count) {
    static_assert(alignof(T) <= kMessageAlignment, "over-aligned payload");
    uint64_t bytes = static_cast<uint64_t>(sizeof(T)) * count;
    if (bytes == 0 || bytes > kMaxAllocationSize) return nullptr;
    return reinterpret_cast<T*>(allocate(static_cast<uint32_t>(bytes)));
  }
  template <typename T>
  T* allocateAndCopy(uint32_t count, const T* source) {
    static_assert(std::is_trivially_copyable<T>::value, "copied payload must be trivially copyable");
    T* dst = allocate<T>(count);
    if (dst) memcpy(static_cast<void*>(dst), source, sizeof(T) * count);
    return dst;
  }

  // Links a message constructed in memory from allocate() into the queue. In immediate mode it runs
  // at once on this thread.
  void pushMessage(Message* msg) {
    msg->_next = reinterpret_cast<Message*>(_writer.currentMemoryChunk + _writer.offset);
    // Link the previous message explicitly as well: payload blocks taken with allocate<T>() between two
    // messages would otherwise make the predicted address point into payload bytes. Nobody reads the
    // previous message's `next` before this message is published.
    if (_writer.lastMessage->_next != msg) _writer.lastMessage->_next = msg;
    _writer.lastMessage = msg;
    ++_writer.pendingCount;
    if (_immediateMode) consumeInline();
  }

  // True when a message posted now would run at once with nothing queued before it (immediate mode, no
  // backlog left from threaded mode): a caller may then make the call itself instead of building a message.
  bool runsInline() const noexcept { return _immediateMode && !_backlog; }

  // Builds a message in place and posts it. False when no memory could be had (message not posted).
  template <typename T, typename... Args>
  bool post(Args&&... args) {
    static_assert(std::is_base_of<Message, T>::value, "messages derive from qn::Message");
    static_assert(alignof(T) <= kMessageAlignment, "over-aligned message");
    uint8_t* mem = allocate(static_cast<uint32_t>(sizeof(T)));
    if (!mem) return false;
    pushMessage(new (mem) T(std::forward<Args>(args)...));
    return true;
  }

  // Publishes everything posted since the last kick and wakes the reader.
  void kick() noexcept;
  // Publishes everything posted so far without waking a sleeping reader: it runs them at its next
  // wake-up. Kicks instead when a chunk switch was posted since the last kick, so that a run of these
  // calls leaves at most one chunk's worth of messages waiting.
  void publish() noexcept;
  // Blocks until the consumer has executed everything posted so far.
  void kickAndWait();
  // Marks the end of a frame's messages (nothing in immediate mode).
  void finishWriting();
  void recycleMemoryChunks();
  // The same hand-back, published with publish(): for frames in which the reader has nothing urgent.
  void recycleMemoryChunksLazily();

  void runConsumerThread();
  void terminateConsumerThread();
  // Executes messages on the calling thread until a finishWriting message has run.
  void flushMessages();
  // The next published message, waiting for one when none is readable. The caller executes it and
  // calls its destructor (its bytes stay in the chunk).
  Message* readMessage();

  bool isImmediateMode() const noexcept { return _immediateMode; }
  // Set by the owner while no consumer thread runs.
  void setImmediateMode(bool immediate) noexcept;
  bool isWorkerAttached() const noexcept { return _workerAttached.load(std::memory_order_acquire); }
  // Whether the consumer thread is asleep waiting for a kick (tests and diagnostics).
  bool isReaderSleeping() const noexcept { return _readerSleeping.load(std::memory_order_acquire); }
  bool getFreeChunksByUser() const noexcept { return _freeChunksByUser; }
  uint32_t getPendingCount() const noexcept { return _writer.pendingCount; }
  ReaderState& getReaderState() noexcept { return _reader; }

 private:
  friend class MemoryChunkSwitchMessage;

  struct alignas(64) WriterState {
    uint8_t* currentMemoryChunk{nullptr};
    Message* lastMessage{nullptr};
    uint32_t offset{0};
    uint32_t pendingCount{0};
    uint32_t switchesSinceKick{0};
  };
  // The one value both sides touch sits on a line of its own: a reader polling it must not pull the
  // writer's hot fields (offset, last message) away from the producer on every post.
  struct alignas(64) PublishedCount {
    std::atomic<uint32_t> value{0};
  };

  // How long a reader that ran out of messages keeps looking before it sleeps: long enough for a producer
  // in the middle of a frame to kick again, short enough that an idle frame costs little.
  static constexpr int kReaderSpinMicroseconds = 4;
  static constexpr int kReaderSpinBetweenClockReads = 16;
  // Prefetching past the end of a chunk is harmless: prefetches never fault.
  static constexpr uint32_t kPrefetchDistance = 512;

  uint8_t* allocateSlow(uint32_t size);
  void pullMessages(std::memory_order order = std::memory_order_acquire) noexcept;
  bool spinForMessages() noexcept;
  void waitForMessages();  // returns with at least one readable message, or after a wake-up
  void executeAndDestroy(Message* msg);
  void consumeInline();          // immediate mode: publish and run what was posted
  void consumerThreadLoop();
  void switchReaderChunk(uint8_t* newChunk) noexcept;
  Message* takeReadable() noexcept;

  WriterState _writer;
  PublishedCount _written;
  ReaderState _reader;
  std::mutex _mutex;
  std::condition_variable _condition;
  std::atomic<bool> _readerSleeping{false};
  bool _immediateMode{true};
  // Messages posted or published but not yet run when immediate mode began; the next inline consumption
  // runs them first.
  bool _backlog{false};
  std::atomic<bool> _workerAttached{false};
  bool _freeChunksByUser{true};
  std::thread* _consumerThread{nullptr};
};

}  // namespace qn
