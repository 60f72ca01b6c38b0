#pragma once
// qn::pipeline::PipelineStateManager: one process-wide cache of graphics pipeline states, one per
// combination of pass (its hash), shader, input assembler vertex layout, render pass and subpass. The
// 32-bit key mixes the four hashes by XOR; combinations whose keys collide are told apart by their inputs
// and keep states of their own.
#include <cstddef>
#include <cstdint>

namespace qn {

namespace gfx {
class InputAssembler;
class PipelineState;
class RenderPass;
class Shader;
}  // namespace gfx

namespace scene {
class Pass;
}  // namespace scene

namespace pipeline {

class PipelineStateManager {
 public:
  static gfx::PipelineState* getOrCreatePipelineState(const scene::Pass* pass, gfx::Shader* shader,
                                                      gfx::InputAssembler* inputAssembler, gfx::RenderPass* renderPass,
                                                      uint32_t subpass = 0);
  static void destroyAll();
  static uint32_t getKey(const scene::Pass* pass, const gfx::Shader* shader, const gfx::InputAssembler* inputAssembler,
                         const gfx::RenderPass* renderPass, uint32_t subpass);
  // States held (all entries, colliding ones included).
  static size_t size();
};

}  // namespace pipeline
}  // namespace qn
