#pragma once
// Recorded dispatches on the GPU thread. Internal to the Metal layer.
#include "metal/MTLCommandBuffer.h"

// Accounts for one dispatch: a kernel the host layer cannot run is counted as not executed and named in the
// log once per compute pipeline state.
void MTLHostExecuteDispatch(const MTLHostDispatchRecord& dispatch, MTLDevice* device);
