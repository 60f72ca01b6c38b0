#pragma once
// The whole Metal layer of the host.
#include "metal/HostObject.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLRenderPass.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "metal/MTLTypes.h"
#include "metal/MTLValidation.h"
