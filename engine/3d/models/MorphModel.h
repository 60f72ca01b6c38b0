#pragma once
// qn::MorphModel: a render-scene model that can carry a morph rendering instance. With one, every sub-model's
// shader variant gets the instance's macro patches first, and its local descriptor set the instance's
// textures and block after the model's own bindings. Sub-model i draws sub-mesh i.
//
// `MorphModel` (3d/models: a render-scene model carrying a morph rendering instance: its patches first, its
// bindings after the model's).
#include <cstdint>
#include <vector>

#include "3d/assets/MorphRendering.h"
#include "scene/Model.h"

namespace qn {

class MorphModel : public scene::Model {
 public:
  MorphModel() = default;
  ~MorphModel() override = default;

  // Holds the instance (null clears it); sub-models see it the next time they ask for patches or bindings.
  void setMorphRendering(MorphRenderingInstance* instance) { _morphRenderingInstance = instance; }
  MorphRenderingInstance* getMorphRendering() const { return _morphRenderingInstance.get(); }

  // The model's destroy, then the instance is let go (not destroyed: others may hold it).
  void destroy() override;
  std::vector<scene::IMacroPatch> getMacroPatches(int32_t subModelIndex) override;
  void _updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) override;  // NOLINT

 protected:
  IntrusivePtr<MorphRenderingInstance> _morphRenderingInstance;
};

}  // namespace qn
