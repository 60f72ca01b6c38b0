#pragma once
// The built-in clear: paints a partial render area, which Metal load actions cannot do, by drawing a quad
// with a small pipeline cached per render pass. Each attachment that needs the clear receives its own clear
// colour; the others are masked out and keep their contents.
#include <cstdint>

#include "renderer/gfx-base/GFXDef-common.h"

class MTLRenderCommandEncoder;

namespace qn {
namespace gfx {

class QNMTLDevice;
class QNMTLRenderPass;

namespace MTLUtils {

// clearMask: one bit per colour attachment index to clear; colors: one clear colour per colour attachment.
void clearRenderArea(QNMTLDevice* device, MTLRenderCommandEncoder* encoder, QNMTLRenderPass* renderPass,
                     const Rect& area, const Color* colors, uint32_t clearMask);

// Pipelines built so far (for tests), and their release (the device calls it before it goes away).
uint32_t clearPipelineCount();
void releaseClearPipelines();

}  // namespace MTLUtils
}  // namespace gfx
}  // namespace qn
