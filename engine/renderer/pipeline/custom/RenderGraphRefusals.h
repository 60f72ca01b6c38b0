#pragma once
// What a frame described from script must not hold, checked where the script describes it: a pass whose size
// no target can have or whose layout name the layout graph lacks, a queue of an unknown phase, two passes that
// read what the other draws into, and a set-up begun twice or never ended. Each check that refuses logs one
// error line naming the pass (where there is one) and what is wrong, and returns true; the caller then does
// nothing. The native builders keep their own rules; these are the script's.
#include <cstdint>
#include <string>

namespace qn {
namespace render {

class NativePipeline;
class RenderNode;

// addRenderPass, addMultisampleRenderPass (operation names the call): the size is the script's numbers.
bool refusePass(const NativePipeline& pipeline, const char* operation, double width, double height,
                const std::string& passName);
// addQueue of a raster pass builder: the phase must be one of the pass's.
bool refuseQueue(const RenderNode& passBuilder, const std::string& phaseName);
// addTexture (a read) and addRenderTarget / addDepthStencil (a write) of a raster pass builder: refused when
// an earlier pass of the frame draws into what this pass reads while reading what this pass draws into.
bool refuseRead(const RenderNode& passBuilder, const char* operation, const std::string& resource);
bool refuseWrite(const RenderNode& passBuilder, const char* operation, const std::string& resource);
// beginSetup while the script's set-up is open; endSetup closes it.
bool refuseBeginSetup(NativePipeline& pipeline);
void endScriptSetup(NativePipeline& pipeline);

}  // namespace render
}  // namespace qn
