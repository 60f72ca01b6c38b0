#include "scene/SubModel.h"

#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "scene/Pass.h"

namespace qn {
namespace scene {

namespace {
int32_t generateId() {
  static int32_t next = 0;
  return next++;
}
}  // namespace

SubModel::SubModel() : _id(generateId()) {}

SubModel::~SubModel() = default;

void SubModel::setInputAssembler(gfx::InputAssembler* ia) { _inputAssembler = ia; }
void SubModel::setDescriptorSet(gfx::DescriptorSet* ds) { _descriptorSet = ds; }
void SubModel::setShaders(std::vector<IntrusivePtr<gfx::Shader>> shaders) { _shaders = std::move(shaders); }

gfx::Shader* SubModel::getShader(uint32_t index) const {
  return index < _shaders.size() ? _shaders[index].get() : nullptr;
}

Pass* SubModel::getPass(uint32_t index) const {
  return _passes != nullptr && index < _passes->size() ? (*_passes)[index].get() : nullptr;
}

}  // namespace scene
}  // namespace qn
