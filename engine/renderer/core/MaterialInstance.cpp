/*
 * Builds pass instances from the parent's passes and forwards macro and state changes to them. A
 * changed pass calls back into onPassStateChange, which refreshes the material hash and may ask
 * for a rebuild, so changing several passes in one call can run the callback once per pass.
 */
#include "renderer/core/MaterialInstance.h"

#include "renderer/core/PassInstance.h"

namespace qn {

MaterialInstance::MaterialInstance(const IMaterialInstanceInfo& info)
: _parent(info.parent), _subModelIdx(info.subModelIdx) {
  // Runs in the body because createPasses reads _parent, and virtual calls made from here already
  // reach this class's overrides.
  copy(_parent.get());
}

MaterialInstance::~MaterialInstance() = default;

bool MaterialInstance::_destroy() {
  destroyPasses();
  return true;
}

Material::PassList MaterialInstance::createPasses() {
  PassList passes;
  if (!_parent) return passes;
  for (const auto& parentPass : *_parent->getPasses()) {
    passes.emplace_back(new PassInstance(parentPass.get(), this));
  }
  return passes;
}

void MaterialInstance::onPassStateChange(bool dontNotify) {
  // The hash is refreshed for silent changes too; only the callback is held back.
  _hash = Material::getHash(this);
  if (!dontNotify && _rebuildPSOCallback) _rebuildPSOCallback(_subModelIdx, this);
}

void MaterialInstance::recompileShaders(const MacroRecord& overrides, int32_t passIdx) {
  if (_passes->empty() || !_effectAsset) return;
  if (passIdx == -1) {
    for (auto& p : *_passes) p->tryCompile(boost::optional<MacroRecord>(overrides));
  } else if (passIdx >= 0 && static_cast<size_t>(passIdx) < _passes->size()) {
    (*_passes)[passIdx]->tryCompile(boost::optional<MacroRecord>(overrides));
  }
}

void MaterialInstance::overridePipelineStates(const IPassStates& overrides, int32_t passIdx) {
  if (_passes->empty() || !_effectAsset) return;
  auto& techs = _effectAsset->getTechniques();
  if (_techIdx < 0 || static_cast<size_t>(_techIdx) >= techs.size()) return;
  const auto& descs = techs[_techIdx].passes;
  auto apply = [&](size_t i) {
    if (_states.size() < i + 1) _states.resize(i + 1);
    // The pass resets its states on each call, so it is handed the stored record rather than just
    // this call's overrides.
    _states[i].overrides(overrides);
    scene::Pass* pass = (*_passes)[i].get();
    // The description is picked by the pass's own index, which need not equal its position i in
    // the list.
    const uint32_t descIdx = pass->getPassIndex();
    if (descIdx >= descs.size()) return;
    pass->overridePipelineStates(descs[descIdx], _states[i]);
  };
  if (passIdx == -1) {
    for (size_t i = 0; i < _passes->size(); ++i) apply(i);
  } else if (passIdx >= 0 && static_cast<size_t>(passIdx) < _passes->size()) {
    apply(static_cast<size_t>(passIdx));
  }
}

}  // namespace qn
