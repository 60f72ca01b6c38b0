#include "renderer/pipeline/Define.h"

namespace qn {
namespace pipeline {

DescriptorSetLayoutInfos globalSetLayoutInfos;
DescriptorSetLayoutInfos localSetLayoutInfos;

uint32_t UBOSkinning::count = 0;
uint32_t UBOSkinning::size = 0;
const gfx::DescriptorSetLayoutBinding UBOSkinning::DESCRIPTOR{UBOSkinning::BINDING, gfx::DescriptorType::UNIFORM_BUFFER,
                                                              1, gfx::ShaderStageFlagBit::VERTEX, {}};
gfx::UniformBlock UBOSkinning::LAYOUT{2, UBOSkinning::BINDING, UBOSkinning::NAME,
                                      {{"qn_joints", gfx::Type::FLOAT4, 0}}, 1, 0};

void UBOSkinning::initLayout(uint32_t capacity) {
  count = capacity * 12;
  size = capacity * 48;
  LAYOUT.members[0].count = capacity * 3;
}

void resizeLocalSkinningLayout(uint32_t jointCapacity) {
  UBOSkinning::initLayout(jointCapacity);
  localSetLayoutInfos.blocks[UBOSkinning::NAME] = UBOSkinning::LAYOUT;
  if (localSetLayoutInfos.bindings.size() <= UBOSkinning::BINDING) {
    localSetLayoutInfos.bindings.resize(UBOSkinning::BINDING + 1);
  }
  localSetLayoutInfos.bindings[UBOSkinning::BINDING] = UBOSkinning::DESCRIPTOR;
}

}  // namespace pipeline
}  // namespace qn
