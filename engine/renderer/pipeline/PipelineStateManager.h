#pragma once
// qn::pipeline::PipelineStateManager: one process-wide cache of graphics pipeline states, one per
// combination of pass (its hash), shader, input assembler vertex layout, render pass and subpass. The
// 32-bit key mixes the four hashes by XOR; combinations whose keys collide are told apart by their inputs
// and keep states of their own. A hit (asked for every draw) is answered inline from a flat copy of the
// cache's slots; everything else (a new state, a collision, a state whose creation failed) goes out of line.
//
// `PipelineStateManager` (one state per pass hash, shader, vertex layout, render pass and subpass; colliding
// keys kept apart; hits answered inline from a flat copy of the cache's slots, rebuilt whenever the cache
// changes), and the render-graph runtime interface `render::PipelineRuntime` with its `Factory` (`init` loads
// the layout-graph blob into a new `NativeProgramLibrary` on the process default memory resource, owned by
// the returned `NativeRenderingModule` through a shared pointer with `PmrDeleter`, sets it up for the device
// and installs both process-wide; `destroy` deletes a native module and, for the installed one, the pipeline
// the root has dropped, and clears both pointers; `createPipeline` hands out the one native pipeline, which
// the root installs for `setRenderPipeline(null)`; a module destroyed under the pipeline takes its library
// pointer with it) and the program library / rendering module interfaces (`getProgramLibrary` is null until
// `Factory::init`; passes and effect assets choose the render-graph path at each call).
#include <cstddef>
#include <cstdint>

#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXShader.h"
#include "scene/Pass.h"

namespace qn {

namespace gfx {
class PipelineState;
}  // namespace gfx

namespace pipeline {

// One slot of the hit path's copy of the cache: the key, what the slot's state was made for, the state.
struct PipelineStateHitSlot {
  uint32_t key{0};
  uint32_t used{0};
  uint32_t passHash{0};
  uint32_t renderPassHash{0};
  uint32_t attributesHash{0};
  uint32_t shaderID{0};
  uint32_t subpass{0};
  gfx::PipelineState* state{nullptr};
};

// The copy the hit path reads, rebuilt by the cache on each of its (rare) changes.
struct PipelineStateHitTable {
  const PipelineStateHitSlot* slots{nullptr};
  size_t mask{0};
  uint32_t shift{32};
};

class PipelineStateManager {
 public:
  static gfx::PipelineState* getOrCreatePipelineState(const scene::Pass* pass, gfx::Shader* shader,
                                                      gfx::InputAssembler* inputAssembler, gfx::RenderPass* renderPass,
                                                      uint32_t subpass = 0) {
    if (pass == nullptr || shader == nullptr || inputAssembler == nullptr || renderPass == nullptr) return nullptr;
    const uint32_t passHash = pass->getHash();
    const uint32_t renderPassHash = renderPass->getHash();
    const uint32_t attributesHash = inputAssembler->getAttributesHash();
    const uint32_t shaderID = shader->getTypedID();
    const uint32_t key = (passHash ^ renderPassHash ^ attributesHash ^ shaderID) << (subpass % 32U);
    if (const PipelineStateHitSlot* slots = hitTable.slots) {
      for (size_t i = static_cast<size_t>((key * 0x9E3779B1U) >> hitTable.shift) & hitTable.mask;;
           i = (i + 1) & hitTable.mask) {
        const PipelineStateHitSlot& s = slots[i];
        if (s.used == 0) break;
        if (s.key == key) {
          if (s.state != nullptr && s.passHash == passHash && s.renderPassHash == renderPassHash &&
              s.attributesHash == attributesHash && s.shaderID == shaderID && s.subpass == subpass) {
            return s.state;
          }
          break;
        }
      }
    }
    return lookUpOrCreate(pass, shader, inputAssembler, renderPass, subpass);
  }
  static void destroyAll();
  static uint32_t getKey(const scene::Pass* pass, const gfx::Shader* shader, const gfx::InputAssembler* inputAssembler,
                         const gfx::RenderPass* renderPass, uint32_t subpass);
  // States held (all entries, colliding ones included).
  static size_t size();

 private:
  // Everything but a plain hit.
  static gfx::PipelineState* lookUpOrCreate(const scene::Pass* pass, gfx::Shader* shader,
                                            gfx::InputAssembler* inputAssembler, gfx::RenderPass* renderPass,
                                            uint32_t subpass);
  static PipelineStateHitTable hitTable;
};

}  // namespace pipeline
}  // namespace qn
