#pragma once
// Records of the Metal back end that the command buffer reads while encoding. Shader translation fills the
// shader's binding record: which Metal argument-table slot serves which descriptor.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {
namespace gfx {

// Buffer-table entries a stage may use (the device's maxBufferBindingIndex). Uniform blocks take slots from 0
// upwards, vertex buffers from one below this value downwards.
constexpr uint32_t QN_MTL_MAX_BUFFER_BINDING_INDEX = 31;
// Entries of a stage's sampler-state argument table.
constexpr uint32_t QN_MTL_MAX_SAMPLER_STATE_ENTRIES = 16;

// Key of a buffer or sampled image in the binding record; unique while bindings stay below 128.
constexpr uint32_t resourceKey(uint32_t set, uint32_t binding) { return set * 128U + binding; }

struct QNMTLGPUUniformBlock {
  std::string name;
  uint32_t set{INVALID_BINDING};
  uint32_t binding{INVALID_BINDING};
  uint32_t mappedBinding{0};  // buffer-table slot
  ShaderStageFlags stages{ShaderStageFlagBit::NONE};
  uint64_t size{0};  // declared byte size of the block
  uint32_t count{0};
};

struct QNMTLGPUSamplerBlock {
  std::string name;
  uint32_t set{INVALID_BINDING};
  uint32_t binding{INVALID_BINDING};
  uint32_t textureBinding{0};  // texture-table slot
  uint32_t samplerBinding{0};  // sampler-table slot
  ShaderStageFlags stages{ShaderStageFlagBit::NONE};
  uint32_t mappedBinding{0};  // unused, always 0
  uint32_t count{0};          // unused, always 0
};

struct QNMTLGPUSubpassAttachment {
  std::string name;
  uint32_t set{INVALID_BINDING};
  uint32_t binding{INVALID_BINDING};
};

// The three Metal slots a resource key was given; shared by buffers and sampled images so that a key
// registered by one stage is recognised by the next.
struct QNMTLGPUResourceBinding {
  uint32_t buffer{0};
  uint32_t texture{0};
  uint32_t sampler{0};
};

struct QNMTLGPUShader {
  QNMTLGPUShader() {
    blocks.max_load_factor(1.0F);
    samplers.max_load_factor(1.0F);
    resourceBindings.max_load_factor(1.0F);
  }

  std::unordered_map<uint32_t, QNMTLGPUUniformBlock> blocks;          // by resource key
  std::unordered_map<uint32_t, QNMTLGPUSamplerBlock> samplers;        // by texture slot
  std::unordered_map<uint32_t, QNMTLGPUResourceBinding> resourceBindings;  // by resource key
  std::vector<QNMTLGPUSubpassAttachment> inputs;   // fragment subpass inputs (set, binding invalid)
  std::vector<QNMTLGPUSubpassAttachment> outputs;  // fragment colour outputs: set and location
  uint32_t workGroupSize[3]{0, 0, 0};
  uint32_t bufferIndex{0};   // next free buffer-table slot
  uint32_t samplerIndex{0};  // next free texture and sampler slot
};

}  // namespace gfx
}  // namespace qn
