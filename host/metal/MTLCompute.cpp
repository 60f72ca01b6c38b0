// Dispatches on the GPU thread: with execution on, every thread of the grid runs the compiled kernel, one
// after another over one frame, so that device memory is shared and coherent between them; the kernel's
// device buffers are written back at the end. A kernel the host compiler cannot run (threadgroup memory,
// barriers, atomics, texture writes) is counted as not executed and named once per compute pipeline state,
// in both the executing and the recorded-only mode.
#include "metal/MTLCompute.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "metal/MSLCompiler.h"
#include "metal/MSLNodes.h"
#include "metal/MTLDevice.h"
#include "metal/MTLState.h"

using mslhost::IOKind;
using mslhost::Slot;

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

  std::vector<Slot> frame = p.frameTemplate;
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
  // Each thread starts from the program's initial frame except the buffers, which the threads share.
  std::vector<bool> shared(frame.size(), false);
  for (const mslhost::BufferArg& arg : p.buffers) {
    const int slots = arg.runtimeArray && arg.tailSlot < 0 ? arg.maxElements * arg.elementSlots : arg.type->slots;
    for (int k = 0; k < slots; ++k) shared[static_cast<size_t>(arg.slot + k)] = true;
    if (arg.countSlot >= 0) shared[static_cast<size_t>(arg.countSlot)] = true;
  }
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
  auto put3 = [&](int slot, int components, uint32_t x, uint32_t y, uint32_t z) {
    const uint32_t v[3] = {x, y, z};
    for (int k = 0; k < std::min(components, 3); ++k) frame[static_cast<size_t>(slot + k)].u = v[k];
  };
  mslhost::Context ctx{frame.data(), &res};
  for (NSUInteger gz = 0; gz < groups.depth; ++gz)
    for (NSUInteger gy = 0; gy < groups.height; ++gy)
      for (NSUInteger gx = 0; gx < groups.width; ++gx)
        for (NSUInteger tz = 0; tz < tg.depth; ++tz)
          for (NSUInteger ty = 0; ty < tg.height; ++ty)
            for (NSUInteger tx = 0; tx < tg.width; ++tx) {
              for (const auto& r : reset)
                std::memcpy(frame.data() + r.first, p.frameTemplate.data() + r.first, sizeof(Slot) * (r.second - r.first));
              for (const mslhost::IOVar& in : p.inputs) {
                const auto u = [](NSUInteger v) { return static_cast<uint32_t>(v); };
                switch (in.kind) {
                  case IOKind::ThreadPositionInGrid:
                    put3(in.slot, in.components, u(gx * tg.width + tx), u(gy * tg.height + ty), u(gz * tg.depth + tz));
                    break;
                  case IOKind::ThreadPositionInThreadgroup: put3(in.slot, in.components, u(tx), u(ty), u(tz)); break;
                  case IOKind::ThreadgroupPositionInGrid: put3(in.slot, in.components, u(gx), u(gy), u(gz)); break;
                  case IOKind::ThreadIndexInThreadgroup:
                    put3(in.slot, 1, u((tz * tg.height + ty) * tg.width + tx), 0, 0);
                    break;
                  case IOKind::ThreadsPerThreadgroup: put3(in.slot, in.components, u(tg.width), u(tg.height), u(tg.depth)); break;
                  case IOKind::ThreadgroupsPerGrid:
                    put3(in.slot, in.components, u(groups.width), u(groups.height), u(groups.depth));
                    break;
                  case IOKind::ThreadsPerGrid:
                    put3(in.slot, in.components, u(groups.width * tg.width), u(groups.height * tg.height),
                         u(groups.depth * tg.depth));
                    break;
                  default: break;
                }
              }
              p.run(ctx);
            }
  for (const BoundBuffer& b : buffers) p.storeBuffer(*b.arg, frame.data(), b.data, b.length);
  device->hostCountExecutedDispatch();
}
