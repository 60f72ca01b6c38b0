// Dispatches on the GPU thread. The host compiler does not run kernel functions yet: every dispatch is
// counted as not executed and each compute pipeline state is named once in the log with the reason.
#include "metal/MTLCompute.h"

#include "base/Log.h"
#include "metal/MSLCompiler.h"
#include "metal/MTLDevice.h"
#include "metal/MTLState.h"

const std::string& MTLComputePipelineState::hostProblem() const {
  std::call_once(_problemOnce, [this] {
    std::string error;
    if (mslhost::compileEntryPoint(_function->hostSource(), _function->name(), error)) error = "kernels are not run";
    _problem = "kernel function " + _function->name() + ": " + error;
  });
  return _problem;
}

void MTLHostExecuteDispatch(const MTLHostDispatchRecord& dispatch, MTLDevice* device) {
  const MTLComputePipelineState* p = dispatch.pipeline.get();
  if (!p) return;
  device->hostCountUnexecutedDispatch();
  if (!p->hostLogged.exchange(true))
    QN_LOGW("Metal host: dispatches of the compute pipeline of %s are recorded but not executed: %s",
            p->hostFunction()->name().c_str(), p->hostProblem().c_str());
}
