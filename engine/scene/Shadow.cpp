#include "scene/Shadow.h"

#include "core/assets/Material.h"
#include "scene/Pass.h"

namespace qn {
namespace scene {

Shadows::Shadows() = default;

Shadows::~Shadows() = default;

void Shadows::setMaterial(Material* material) { _material = material; }

gfx::Shader* Shadows::getPlanarShader(const std::vector<IMacroPatch>& patches) const {
  if (!_material) return nullptr;
  const auto& passes = _material->getPasses();
  if (!passes || passes->empty() || !(*passes)[0]) return nullptr;
  return (*passes)[0]->getShaderVariant(patches);
}

}  // namespace scene
}  // namespace qn
