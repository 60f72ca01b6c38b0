#include "scene/Shadow.h"

#include "core/assets/Material.h"

namespace qn {
namespace scene {

// The rest of the shadows' members live with the other environment settings.
void Shadows::setMaterial(Material* material) { _material = material; }

}  // namespace scene
}  // namespace qn
