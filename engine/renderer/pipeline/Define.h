#pragma once
// Built-in uniform blocks and descriptor layouts of the classic pipeline. For now the skinning block, whose
// joint capacity the root sizes for the device, and the local layout table that keeps it; the other
// blocks join with the pipeline's own work.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {
namespace pipeline {

struct DescriptorSetLayoutInfos {
  gfx::DescriptorSetLayoutBindingList bindings;
  std::unordered_map<std::string, gfx::UniformBlock> blocks;
  std::unordered_map<std::string, gfx::UniformSamplerTexture> samplers;
  std::unordered_map<std::string, gfx::UniformStorageImage> storeImages;
};

extern DescriptorSetLayoutInfos globalSetLayoutInfos;
extern DescriptorSetLayoutInfos localSetLayoutInfos;

struct UBOSkinning {
  static constexpr uint32_t BINDING = 3;
  static constexpr const char* NAME = "QNSkinning";
  static uint32_t count;  // floats: joint capacity x 12
  static uint32_t size;   // bytes: joint capacity x 48
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static gfx::UniformBlock LAYOUT;
  static void initLayout(uint32_t capacity);
};

// Sizes the skinning block for that many joints and stores it in the local layout table.
void resizeLocalSkinningLayout(uint32_t jointCapacity);

}  // namespace pipeline
}  // namespace qn
