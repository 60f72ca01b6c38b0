#pragma once
// Recorded dispatches on the GPU thread. Internal to the Metal layer.
#include "metal/MTLCommandBuffer.h"

// Runs one dispatch when the device executes shaders (counted as executed). A kernel the host layer cannot
// run is counted as not executed, in both modes, and named in the log once per compute pipeline state.
void MTLHostExecuteDispatch(const MTLHostDispatchRecord& dispatch, MTLDevice* device);
