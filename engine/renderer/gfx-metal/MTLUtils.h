#pragma once
// Helpers of the Metal back end. Shader translation: SPIR-V to the Metal shading language, with the
// assignment of Metal argument-table slots recorded in the shader's binding record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {
namespace gfx {

struct QNMTLGPUShader;
class QNMTLRenderPass;

namespace MTLUtils {

// Translates one stage. Adds the stage's buffers, sampled images, subpass inputs, colour outputs and
// work-group size to gpuShader; subpass inputs and colour outputs are renumbered to the colour slots of
// subpass subpassIndex of renderPass (no renumbering without a render pass). Answers the Metal source, or an
// empty string after logging the reason; no exception leaves this function.
std::string convertSPIRVToMSL(const uint32_t* ir, size_t wordCount, ShaderStageFlagBit stage,
                              QNMTLGPUShader* gpuShader, const QNMTLRenderPass* renderPass, uint32_t subpassIndex);

// One stage the way the Metal shader compiles it: the GLSL source behind the Metal preamble
// ("#version 450", QN_USE_METAL) to SPIR-V, vertex inputs compacted against attributes, glslang's objects
// released, then convertSPIRVToMSL. A GLSL parse or link failure stops the stage: empty result, logged.
std::string translateShaderStage(const ShaderStage& stage, AttributeList& attributes, QNMTLGPUShader* gpuShader,
                                 const QNMTLRenderPass* renderPass, uint32_t subpassIndex);

}  // namespace MTLUtils
}  // namespace gfx
}  // namespace qn
