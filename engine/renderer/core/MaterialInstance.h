#pragma once
// qn::MaterialInstance: a private copy of a shared material for one renderer and sub-model position, whose
// passes are pass instances. Changing their states or macros updates the pass and material hashes and,
// unless the changes are silent, calls the rebuild callback with the sub-model index.
#include <cstdint>
#include <functional>

#include "core/assets/Material.h"

namespace qn {

struct IMaterialInstanceInfo {
  Material* parent{nullptr};
  int32_t subModelIdx{0};
};

class MaterialInstance final : public Material {
 public:
  using RebuildPSOCallback = std::function<void(int32_t subModelIdx, Material* material)>;

  explicit MaterialInstance(const IMaterialInstanceInfo& info);
  ~MaterialInstance() override;

  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  void recompileShaders(const MacroRecord& overrides) override { recompileShaders(overrides, -1); }
  void recompileShaders(const MacroRecord& overrides, int32_t passIdx) override;
  void overridePipelineStates(const IPassStates& overrides) override { overridePipelineStates(overrides, -1); }
  void overridePipelineStates(const IPassStates& overrides, int32_t passIdx) override;
  Material* getParent() const override { return _parent.get(); }
  PassList createPasses() override;

  void onPassStateChange(bool dontNotify);
  void setRebuildPSOCallback(RebuildPSOCallback cb) { _rebuildPSOCallback = std::move(cb); }
  int32_t getSubModelIdx() const { return _subModelIdx; }

 private:
  IntrusivePtr<Material> _parent;
  int32_t _subModelIdx{0};
  RebuildPSOCallback _rebuildPSOCallback;
};

}  // namespace qn
