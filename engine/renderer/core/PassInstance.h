#pragma once
// qn::PassInstance: a per-object copy of a material pass (values, textures, samplers, states) whose states
// and macros change without touching the material's pass. Pass instances never draw instanced.
#include "scene/Pass.h"

namespace qn {

class MaterialInstance;

class PassInstance final : public scene::Pass {
 public:
  PassInstance(scene::Pass* parent, MaterialInstance* owner);
  ~PassInstance() override;

  void overridePipelineStates(const IPassInfo& passInfo, const IPassStates& overrides) override;
  using scene::Pass::tryCompile;
  bool tryCompile(const boost::optional<MacroRecord>& defineOverrides) override;
  void beginChangeStatesSilently() override { _dontNotify = true; }
  void endChangeStatesSilently() override { _dontNotify = false; }
  void syncBatchingScheme() override;

  scene::Pass* getParent() const { return _parent.get(); }

 private:
  void onStateChange();

  IntrusivePtr<scene::Pass> _parent;
  MaterialInstance* _owner{nullptr};
  bool _dontNotify{false};
};

}  // namespace qn
