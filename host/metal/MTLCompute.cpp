// Dispatches on the GPU thread: with execution on, every thread of the grid runs the compiled kernel, one
// after another over one frame, so that device and threadgroup memory are shared and coherent between them
// (and atomics are plain read-modify-writes); the kernel's device buffers are written back at the end. The
// threads of a group of a kernel with barriers run as fibers that switch at each barrier. A kernel the host
// compiler cannot run is counted as not executed and named once per compute pipeline state, in both the
// executing and the recorded-only mode.
#include "metal/MTLCompute.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "base/Log.h"
#include "metal/MSLCompiler.h"
#include "metal/MSLNodes.h"
#include "metal/MTLDevice.h"
#include "metal/MTLState.h"

using mslhost::IOKind;
using mslhost::Slot;

// The sanitizers follow stack switches only when told (AddressSanitizer's stack bounds, ThreadSanitizer's
// fibers); in other builds these hooks are nothing.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_FIBERS_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QN_FIBERS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QN_FIBERS_ASAN)
#define QN_FIBERS_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(QN_FIBERS_TSAN)
#define QN_FIBERS_TSAN 1
#endif
#if defined(QN_FIBERS_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(QN_FIBERS_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

const std::string& MTLComputePipelineState::hostProblem() const {
  std::call_once(_problemOnce, [this] {
    std::string error;
    std::unique_ptr<mslhost::Program> p = mslhost::compileEntryPoint(_function->hostSource(), _function->name(), error);
    if (p && !p->kernel) error = "not a kernel function";
    if (!error.empty() || !p) {
      _problem = "kernel function " + _function->name() + ": " + error;
      return;
    }
    _program = std::shared_ptr<const mslhost::Program>(std::move(p));
  });
  return _problem;
}

const mslhost::Program* MTLComputePipelineState::hostProgram() const {
  hostProblem();
  return _program.get();
}

namespace {

struct BoundBuffer {
  const mslhost::BufferArg* arg;
  uint8_t* data;  // null for bytes set on the encoder (not written back) or no binding
  const uint8_t* bytes;
  size_t length;
};

// Why a dispatch's bindings cannot run here; empty when they can.
std::string bindingProblem(const mslhost::Program& p, const std::vector<BoundBuffer>& buffers) {
  for (const BoundBuffer& b : buffers) {
    if (!b.arg->writable || !b.arg->runtimeArray) continue;
    size_t head = b.arg->tailSlot >= 0 ? static_cast<size_t>(b.arg->tailOffset) : 0;
    size_t elements = b.length > head ? (b.length - head) / static_cast<size_t>(std::max(1, b.arg->elementSize)) : 0;
    if (elements > static_cast<size_t>(b.arg->maxElements))
      return "buffer " + std::to_string(b.arg->index) + " holds " + std::to_string(elements) + " elements, more than the " +
             std::to_string(b.arg->maxElements) + " the host layer runs";
  }
  (void)p;
  return {};
}

void reportNotExecuted(const MTLComputePipelineState* p, MTLDevice* device, const std::string& problem) {
  device->hostCountUnexecutedDispatch();
  if (!p->hostLogged.exchange(true))
    QN_LOGW("Metal host: dispatches of the compute pipeline of %s are recorded but not executed: %s",
            p->hostFunction()->name().c_str(), problem.c_str());
}


// A dispatch's frame: the program's template, and for a kernel with runtime-sized buffer arrays the span past
// it where they lie, mapped lazily (pages the bound elements do not reach are never touched).
class HostFrame {
 public:
  explicit HostFrame(const mslhost::Program& p) : _size(p.frameSize()) {
    if (_size > p.frameTemplate.size()) {
      _bytes = _size * sizeof(Slot);
      void* m = mmap(nullptr, _bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (m == MAP_FAILED) throw std::bad_alloc();
      _mapped = static_cast<Slot*>(m);
      std::memcpy(_mapped, p.frameTemplate.data(), sizeof(Slot) * p.frameTemplate.size());
    } else {
      _vector = p.frameTemplate;
    }
  }
  ~HostFrame() {
    if (_mapped) munmap(_mapped, _bytes);
  }
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;
  Slot* data() { return _mapped ? _mapped : _vector.data(); }

 private:
  size_t _size, _bytes{0};
  Slot* _mapped{nullptr};
  std::vector<Slot> _vector;
};

// Fiber stacks of kFiberStackBytes, mapped with a guard page below each.
constexpr size_t kFiberStackBytes = 256 * 1024;
class StackPool {
 public:
  StackPool() = default;
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;
  ~StackPool() {
    for (char* m : _maps) munmap(m, kFiberStackBytes + guard());
  }
  char* get(size_t k) {
    while (_maps.size() <= k) {
      void* m = mmap(nullptr, kFiberStackBytes + guard(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (m == MAP_FAILED) throw std::bad_alloc();
      mprotect(m, guard(), PROT_NONE);
      _maps.push_back(static_cast<char*>(m));
    }
    return _maps[k] + guard();
  }

 private:
  static size_t guard() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  std::vector<char*> _maps;
};

// The threads of one group of a kernel that calls threadgroup_barrier, as cooperative fibers with stacks of
// their own over the one frame. Each runs until its next barrier (or its end), then hands over to the next;
// a round ends when every thread has had its turn, so no thread passes a barrier before all have reached it.
// Switching saves the leaving thread's own slots and restores them when it resumes: buffers and threadgroup
// variables stay in the frame, shared.
class GroupFibers {
 public:
  GroupFibers(NSUInteger threads, const std::vector<std::pair<int, int>>& own) : _own(own), _fibers(threads) {
    for (const auto& r : own) _ownSlots += static_cast<size_t>(r.second - r.first);
    _saved.resize(_ownSlots * threads);
    // Stacks are kept for the next dispatch on this (the GPU) thread: their pages are touched once. Each has
    // an inaccessible page below it, so that a stack overflow faults instead of writing over its neighbour.
    thread_local StackPool pool;
    for (size_t t = 0; t < threads; ++t) _fibers[t].stack = pool.get(t);
    getcontext(&_blank);
  }

  template <typename Start>
  void run(const mslhost::Program& p, Slot* frame, const mslhost::Resources& res, const Start& start) {
    _program = &p;
    _frame = frame;
    _res = &res;
    _start = [&start](NSUInteger t) { start(t); };
#if defined(QN_FIBERS_TSAN)
    _tsanScheduler = __tsan_get_current_fiber();
#endif
    for (size_t t = 0; t < _fibers.size(); ++t) {
      Fiber& fb = _fibers[t];
      fb.done = false;
#if defined(QN_FIBERS_TSAN)
      fb.tsan = __tsan_create_fiber(0);
#endif
#if defined(QN_FIBERS_ASAN)
      __asan_unpoison_memory_region(fb.stack, kStackBytes);  // frames a finished fiber left behind
#endif
      fb.context = _blank;
      fb.context.uc_stack.ss_sp = fb.stack;
      fb.context.uc_stack.ss_size = kStackBytes;
      fb.context.uc_link = nullptr;  // a fiber never returns: it ends by switching back
      // makecontext passes int arguments: the object's address in two halves.
      const uintptr_t self = reinterpret_cast<uintptr_t>(this);
      makecontext(&fb.context, reinterpret_cast<void (*)()>(&GroupFibers::entry), 3, static_cast<unsigned>(self >> 32),
                  static_cast<unsigned>(self & 0xffffffffu), static_cast<unsigned>(t));
    }
    for (size_t left = _fibers.size(); left > 0;) {
      for (size_t t = 0; t < _fibers.size(); ++t) {
        if (_fibers[t].done) continue;
        _current = t;
#if defined(QN_FIBERS_ASAN)
        void* fake = nullptr;
        __sanitizer_start_switch_fiber(&fake, _fibers[t].stack, kStackBytes);
#endif
#if defined(QN_FIBERS_TSAN)
        __tsan_switch_to_fiber(_fibers[t].tsan, 0);
#endif
        swapcontext(&_scheduler, &_fibers[t].context);
#if defined(QN_FIBERS_ASAN)
        __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
        if (_fibers[t].done) --left;
      }
    }
#if defined(QN_FIBERS_TSAN)
    for (Fiber& fb : _fibers) __tsan_destroy_fiber(fb.tsan);
#endif
  }

 private:
  static constexpr size_t kStackBytes = kFiberStackBytes;
  struct Fiber {
    ucontext_t context;
    char* stack{nullptr};
    bool done{false};
#if defined(QN_FIBERS_TSAN)
    void* tsan{nullptr};
#endif
  };

  static void entry(unsigned hi, unsigned lo, unsigned t) {
    auto* self = reinterpret_cast<GroupFibers*>((static_cast<uintptr_t>(hi) << 32) | lo);
    self->thread(t);
  }
  void thread(size_t t) {
#if defined(QN_FIBERS_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &_schedulerStack, &_schedulerStackSize);
#endif
    _start(static_cast<NSUInteger>(t));
    mslhost::Context ctx{_frame, _res};
    ctx.barrier = &GroupFibers::barrier;
    ctx.barrierData = this;
    _program->run(ctx);
    _fibers[t].done = true;
    // Back to the scheduler for good, by a switch rather than a return (the sanitizers would see the return
    // on the scheduler's stack).
#if defined(QN_FIBERS_ASAN)
    __sanitizer_start_switch_fiber(nullptr, _schedulerStack, _schedulerStackSize);
#endif
#if defined(QN_FIBERS_TSAN)
    __tsan_switch_to_fiber(_tsanScheduler, 0);
#endif
    setcontext(&_scheduler);
  }
  static void barrier(void* data) { static_cast<GroupFibers*>(data)->yield(); }
  void yield() {
    const size_t t = _current;
    Slot* save = _saved.data() + _ownSlots * t;
    for (const auto& r : _own) {
      std::memcpy(save, _frame + r.first, sizeof(Slot) * (r.second - r.first));
      save += r.second - r.first;
    }
#if defined(QN_FIBERS_ASAN)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, _schedulerStack, _schedulerStackSize);
#endif
#if defined(QN_FIBERS_TSAN)
    __tsan_switch_to_fiber(_tsanScheduler, 0);
#endif
    swapcontext(&_fibers[t].context, &_scheduler);
#if defined(QN_FIBERS_ASAN)
    __sanitizer_finish_switch_fiber(fake, &_schedulerStack, &_schedulerStackSize);
#endif
    const Slot* back = _saved.data() + _ownSlots * t;
    for (const auto& r : _own) {
      std::memcpy(_frame + r.first, back, sizeof(Slot) * (r.second - r.first));
      back += r.second - r.first;
    }
  }

  const std::vector<std::pair<int, int>>& _own;
  size_t _ownSlots{0};
  std::vector<Slot> _saved;
  std::vector<Fiber> _fibers;
  ucontext_t _scheduler;
  ucontext_t _blank;  // a context to start each fiber from
  size_t _current{0};
  const mslhost::Program* _program{nullptr};
  Slot* _frame{nullptr};
  const mslhost::Resources* _res{nullptr};
  std::function<void(NSUInteger)> _start;
#if defined(QN_FIBERS_ASAN)
  const void* _schedulerStack{nullptr};
  size_t _schedulerStackSize{0};
#endif
#if defined(QN_FIBERS_TSAN)
  void* _tsanScheduler{nullptr};
#endif
};

}  // namespace

void MTLHostExecuteDispatch(const MTLHostDispatchRecord& dispatch, MTLDevice* device) {
  const MTLComputePipelineState* pipeline = dispatch.pipeline.get();
  if (!pipeline) return;
  const std::string& problem = pipeline->hostProblem();
  if (!problem.empty()) {
    reportNotExecuted(pipeline, device, problem);
    return;
  }
  const mslhost::Program& p = *pipeline->hostProgram();
  std::vector<BoundBuffer> buffers;
  for (const mslhost::BufferArg& arg : p.buffers) {
    BoundBuffer b{&arg, nullptr, nullptr, 0};
    auto it = dispatch.bindings.buffers.find(static_cast<NSUInteger>(arg.index));
    if (it != dispatch.bindings.buffers.end()) {
      const MTLHostBufferBinding& bb = it->second;
      if (bb.buffer) {
        size_t len = bb.buffer->length(), off = std::min<size_t>(bb.offset, len);
        b.data = bb.buffer->hostBytes() + off;
        b.bytes = b.data;
        b.length = len - off;
      } else {
        b.bytes = bb.bytes.data();
        b.length = bb.bytes.size();
      }
    }
    buffers.push_back(b);
  }
  const std::string bindings = bindingProblem(p, buffers);
  if (!bindings.empty()) {
    reportNotExecuted(pipeline, device, bindings);
    return;
  }
  if (!device->hostConfig().rasterize) return;  // recorded only

  MTLSize groups = dispatch.threadgroups;
  if (dispatch.indirect) {
    uint32_t w[3] = {0, 0, 0};
    const MTLBuffer* ib = dispatch.indirectBuffer.get();
    if (ib && dispatch.indirectBufferOffset + 12 <= ib->length()) std::memcpy(w, ib->hostBytes() + dispatch.indirectBufferOffset, 12);
    groups = MTLSize{w[0], w[1], w[2]};
  }
  const MTLSize tg = dispatch.threadsPerThreadgroup;

  HostFrame frame(p);
  for (const BoundBuffer& b : buffers) p.bindBuffer(*b.arg, frame.data(), b.bytes, b.length);
  mslhost::Resources res;
  for (const mslhost::TextureArg& t : p.textures) {
    auto it = dispatch.bindings.textures.find(static_cast<NSUInteger>(t.index));
    res.textures[t.index] = it == dispatch.bindings.textures.end() ? nullptr : it->second.get();
  }
  for (int s : p.samplers) {
    auto it = dispatch.bindings.samplers.find(static_cast<NSUInteger>(s));
    res.samplers[s] = it == dispatch.bindings.samplers.end() || !it->second ? nullptr : it->second->hostDescriptor();
  }
  // Each thread starts from the program's initial frame except the buffers, which the threads share, and the
  // threadgroup variables, which the threads of a group share.
  const size_t templateSlots = p.frameTemplate.size();
  std::vector<bool> shared(templateSlots, false);
  auto markShared = [&](int from, int to) {  // only the template's part: the span past it is never reset
    const size_t a = static_cast<size_t>(std::max(from, 0)), b = std::min(static_cast<size_t>(std::max(to, 0)), templateSlots);
    for (size_t k = a; k < b; ++k) shared[k] = true;
  };
  for (const mslhost::BufferArg& arg : p.buffers) {
    const int slots = arg.runtimeArray && arg.tailSlot < 0 ? arg.maxElements * arg.elementSlots : arg.type->slots;
    markShared(arg.slot, arg.slot + slots);
    if (arg.countSlot >= 0) markShared(arg.countSlot, arg.countSlot + 1);
  }
  for (const auto& r : p.threadgroupSlots) markShared(r.first, r.second);
  std::vector<std::pair<int, int>> reset;  // [from, to) ranges copied from the template per thread
  for (size_t i = 0; i < shared.size();) {
    if (shared[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < shared.size() && !shared[j]) ++j;
    reset.emplace_back(static_cast<int>(i), static_cast<int>(j));
    i = j;
  }
  Slot* f = frame.data();
  auto put3 = [f](int slot, int components, uint32_t x, uint32_t y, uint32_t z) {
    const uint32_t v[3] = {x, y, z};
    for (int k = 0; k < std::min(components, 3); ++k) f[slot + k].u = v[k];
  };
  // A thread's own slots: the template's values, then its position.
  auto startThread = [&](NSUInteger gx, NSUInteger gy, NSUInteger gz, NSUInteger t) {
    const NSUInteger tx = t % tg.width, ty = t / tg.width % tg.height, tz = t / (tg.width * tg.height);
    for (const auto& r : reset) std::memcpy(f + r.first, p.frameTemplate.data() + r.first, sizeof(Slot) * (r.second - r.first));
    for (const mslhost::IOVar& in : p.inputs) {
      const auto u = [](NSUInteger v) { return static_cast<uint32_t>(v); };
      switch (in.kind) {
        case IOKind::ThreadPositionInGrid:
          put3(in.slot, in.components, u(gx * tg.width + tx), u(gy * tg.height + ty), u(gz * tg.depth + tz));
          break;
        case IOKind::ThreadPositionInThreadgroup: put3(in.slot, in.components, u(tx), u(ty), u(tz)); break;
        case IOKind::ThreadgroupPositionInGrid: put3(in.slot, in.components, u(gx), u(gy), u(gz)); break;
        case IOKind::ThreadIndexInThreadgroup: put3(in.slot, 1, u(t), 0, 0); break;
        case IOKind::ThreadsPerThreadgroup: put3(in.slot, in.components, u(tg.width), u(tg.height), u(tg.depth)); break;
        case IOKind::ThreadgroupsPerGrid: put3(in.slot, in.components, u(groups.width), u(groups.height), u(groups.depth)); break;
        case IOKind::ThreadsPerGrid:
          put3(in.slot, in.components, u(groups.width * tg.width), u(groups.height * tg.height), u(groups.depth * tg.depth));
          break;
        default: break;
      }
    }
  };
  const NSUInteger groupThreads = tg.width * tg.height * tg.depth;
  std::unique_ptr<GroupFibers> fibers;
  if (p.usesBarrier && groupThreads > 1) fibers = std::make_unique<GroupFibers>(groupThreads, reset);
  mslhost::Context ctx{f, &res};
  for (NSUInteger gz = 0; gz < groups.depth; ++gz)
    for (NSUInteger gy = 0; gy < groups.height; ++gy)
      for (NSUInteger gx = 0; gx < groups.width; ++gx) {
        for (const auto& r : p.threadgroupSlots) std::memset(f + r.first, 0, sizeof(Slot) * (r.second - r.first));
        if (fibers) {
          fibers->run(p, f, res, [&](NSUInteger t) { startThread(gx, gy, gz, t); });
          continue;
        }
        for (NSUInteger t = 0; t < groupThreads; ++t) {
          startThread(gx, gy, gz, t);
          p.run(ctx);
        }
      }
  for (const BoundBuffer& b : buffers) p.storeBuffer(*b.arg, f, b.data, b.length);
  device->hostCountExecutedDispatch();
}
