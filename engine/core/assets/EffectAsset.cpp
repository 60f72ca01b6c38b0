/*
 * Converts optional pass-state descriptions to and from the device's state records, and takes
 * effects from loading through registration to precompiled shader variants. In a description an
 * unset value means "leave what is there", both when written to a record and when one set of pass
 * states overrides another. A loaded effect goes to whichever program library exists, then into a
 * static registry that holds a reference to it. Its variants are built at once if the engine is
 * already initialised, otherwise when it reports its start. Destroying the effect undoes the
 * registration and the engine listener.
 */
#include "core/assets/EffectAsset.h"

#include <exception>

#include "application/ApplicationManager.h"
#include "application/BaseApplication.h"
#include "application/BaseEngine.h"
#include "base/Log.h"
#include "core/RootServices.h"
#include "core/platform/Debug.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {

namespace {
// Writes only when the optional holds a value, so an unset field keeps what the record had. The
// cast lets a described bool land in an integer flag: true becomes 1, false becomes 0, and an
// unset one changes nothing.
template <typename T, typename U>
void take(const boost::optional<T>& from, U& to) {
  if (from) to = static_cast<U>(*from);
}
}  // namespace

// Sets each optional handled here, even where the record holds a default. Assigning the result to
// another record therefore overwrites all of these fields, unlike a description with only a few
// set.
void RasterizerStateInfo::fromGFXRasterizerState(const gfx::RasterizerState& rs) {
  isDiscard = rs.isDiscard != 0;
  isFrontFaceCCW = rs.isFrontFaceCCW != 0;
  depthBiasEnabled = rs.depthBiasEnabled != 0;
  isDepthClip = rs.isDepthClip != 0;
  isMultisample = rs.isMultisample != 0;
  polygonMode = rs.polygonMode;
  shadeModel = rs.shadeModel;
  cullMode = rs.cullMode;
  depthBias = rs.depthBias;
  depthBiasClamp = rs.depthBiasClamp;
  depthBiasSlop = rs.depthBiasSlop;
  lineWidth = rs.lineWidth;
}

void RasterizerStateInfo::assignToGFXRasterizerState(gfx::RasterizerState& rs) const {
  take(isDiscard, rs.isDiscard);
  take(isFrontFaceCCW, rs.isFrontFaceCCW);
  take(depthBiasEnabled, rs.depthBiasEnabled);
  take(isDepthClip, rs.isDepthClip);
  take(isMultisample, rs.isMultisample);
  take(polygonMode, rs.polygonMode);
  take(shadeModel, rs.shadeModel);
  take(cullMode, rs.cullMode);
  take(depthBias, rs.depthBias);
  take(depthBiasClamp, rs.depthBiasClamp);
  take(depthBiasSlop, rs.depthBiasSlop);
  take(lineWidth, rs.lineWidth);
}

void DepthStencilStateInfo::fromGFXDepthStencilState(const gfx::DepthStencilState& ds) {
  depthTest = ds.depthTest != 0;
  depthWrite = ds.depthWrite != 0;
  stencilTestFront = ds.stencilTestFront != 0;
  stencilTestBack = ds.stencilTestBack != 0;
  depthFunc = ds.depthFunc;
  stencilFuncFront = ds.stencilFuncFront;
  stencilReadMaskFront = ds.stencilReadMaskFront;
  stencilWriteMaskFront = ds.stencilWriteMaskFront;
  stencilFailOpFront = ds.stencilFailOpFront;
  stencilZFailOpFront = ds.stencilZFailOpFront;
  stencilPassOpFront = ds.stencilPassOpFront;
  stencilRefFront = ds.stencilRefFront;
  stencilFuncBack = ds.stencilFuncBack;
  stencilReadMaskBack = ds.stencilReadMaskBack;
  stencilWriteMaskBack = ds.stencilWriteMaskBack;
  stencilFailOpBack = ds.stencilFailOpBack;
  stencilZFailOpBack = ds.stencilZFailOpBack;
  stencilPassOpBack = ds.stencilPassOpBack;
  stencilRefBack = ds.stencilRefBack;
}

// Front and back stencil values are independent: a description that sets only the front ones
// leaves the back ones of ds as they were.
void DepthStencilStateInfo::assignToGFXDepthStencilState(gfx::DepthStencilState& ds) const {
  take(depthTest, ds.depthTest);
  take(depthWrite, ds.depthWrite);
  take(stencilTestFront, ds.stencilTestFront);
  take(stencilTestBack, ds.stencilTestBack);
  take(depthFunc, ds.depthFunc);
  take(stencilFuncFront, ds.stencilFuncFront);
  take(stencilReadMaskFront, ds.stencilReadMaskFront);
  take(stencilWriteMaskFront, ds.stencilWriteMaskFront);
  take(stencilFailOpFront, ds.stencilFailOpFront);
  take(stencilZFailOpFront, ds.stencilZFailOpFront);
  take(stencilPassOpFront, ds.stencilPassOpFront);
  take(stencilRefFront, ds.stencilRefFront);
  take(stencilFuncBack, ds.stencilFuncBack);
  take(stencilReadMaskBack, ds.stencilReadMaskBack);
  take(stencilWriteMaskBack, ds.stencilWriteMaskBack);
  take(stencilFailOpBack, ds.stencilFailOpBack);
  take(stencilZFailOpBack, ds.stencilZFailOpBack);
  take(stencilPassOpBack, ds.stencilPassOpBack);
  take(stencilRefBack, ds.stencilRefBack);
}

void BlendTargetInfo::fromGFXBlendTarget(const gfx::BlendTarget& t) {
  blend = t.blend != 0;
  blendSrc = t.blendSrc;
  blendDst = t.blendDst;
  blendEq = t.blendEq;
  blendSrcAlpha = t.blendSrcAlpha;
  blendDstAlpha = t.blendDstAlpha;
  blendAlphaEq = t.blendAlphaEq;
  blendColorMask = t.blendColorMask;
}

void BlendTargetInfo::assignToGFXBlendTarget(gfx::BlendTarget& t) const {
  take(blend, t.blend);
  take(blendSrc, t.blendSrc);
  take(blendDst, t.blendDst);
  take(blendEq, t.blendEq);
  take(blendSrcAlpha, t.blendSrcAlpha);
  take(blendDstAlpha, t.blendDstAlpha);
  take(blendAlphaEq, t.blendAlphaEq);
  take(blendColorMask, t.blendColorMask);
}

void BlendStateInfo::fromGFXBlendState(const gfx::BlendState& bs) {
  isA2C = bs.isA2C != 0;
  isIndepend = bs.isIndepend != 0;
  blendColor = bs.blendColor;
  // A record without targets says nothing about them: the description keeps its own.
  if (bs.targets.empty()) return;
  // The list is built aside and then replaces the old one whole, so no fields of earlier targets
  // survive in it.
  BlendTargetInfoList list(bs.targets.size());
  for (size_t i = 0; i < bs.targets.size(); ++i) list[i].fromGFXBlendTarget(bs.targets[i]);
  targets = std::move(list);
}

// Without described targets the record keeps its own list. With them the list takes their count,
// and each target is then patched field by field: one described target on a record with three
// drops the last two and keeps the unset fields of the first.
void BlendStateInfo::assignToGFXBlendState(gfx::BlendState& bs) const {
  if (targets) {
    bs.targets.resize(targets->size());
    for (size_t i = 0; i < targets->size(); ++i) (*targets)[i].assignToGFXBlendTarget(bs.targets[i]);
  }
  take(isA2C, bs.isA2C);
  take(isIndepend, bs.isIndepend);
  if (blendColor) bs.blendColor = *blendColor;
}

IPassStates::IPassStates(const IPassInfoFull& info) : IPassStates() { overrides(info); }

// Later values win, but a nested state is replaced as a whole, not merged: if o has a rasterizer
// state that sets only the cull mode, the line width set in the earlier one is gone.
void IPassStates::overrides(const IPassStates& o) {
  if (o.priority) priority = o.priority;
  if (o.primitive) primitive = o.primitive;
  if (o.stage) stage = o.stage;
  if (o.rasterizerState) rasterizerState = o.rasterizerState;
  if (o.depthStencilState) depthStencilState = o.depthStencilState;
  if (o.blendState) blendState = o.blendState;
  if (o.dynamicStates) dynamicStates = o.dynamicStates;
  if (o.phase) phase = o.phase;
  if (o.subpass) subpass = o.subpass;
}

EffectAsset::RegisteredEffectAssetMap EffectAsset::effects = [] {
  RegisteredEffectAssetMap m;
  m.max_load_factor(1.0F);
  return m;
}();
bool EffectAsset::layoutValid = true;
EffectProgramLibrary* EffectAsset::classicProgramLibrary = nullptr;

void EffectAsset::registerAsset(EffectAsset* asset) {
  if (asset == nullptr) return;
  // The key is the name at the time of registration; renaming the effect later does not move its
  // entry.
  effects.emplace(asset->getName(), asset);  // an existing name keeps its effect
  // Cleared even when the name was taken and the map did not change.
  layoutValid = false;
}

// The argument may be a name or a uuid. The direct hit counts only if the effect still bears that
// name; otherwise the entries are searched for a matching uuid, and at most one is erased.
void EffectAsset::remove(const std::string& name) {
  auto it = effects.find(name);
  if (it != effects.end() && it->second && it->second->getName() == name) {
    effects.erase(it);
    return;
  }
  for (auto e = effects.begin(); e != effects.end(); ++e) {
    if (e->second && e->second->_uuid == name) {
      effects.erase(e);
      return;
    }
  }
}

void EffectAsset::remove(EffectAsset* asset) {
  if (asset == nullptr) return;
  auto it = effects.find(asset->getName());
  // The identity check matters when two effects share a name: only the first is in the registry,
  // and destroying the second must not evict it.
  if (it != effects.end() && it->second.get() == asset) effects.erase(it);
}

// Tries the registered name first, then scans for a uuid, so a lookup by uuid costs a walk over
// the registry. The result is borrowed from the registry, or null.
EffectAsset* EffectAsset::get(const std::string& name) {
  auto it = effects.find(name);
  if (it != effects.end()) return it->second.get();
  for (const auto& e : effects) {
    if (e.second && e.second->_uuid == name) return e.second.get();
  }
  // Only a failed lookup gets here. These short names earn a warning to help find the caller, but
  // the result is still null.
  static const std::vector<std::string> legacyBuiltinEffectNames{
      "planar-shadow", "skybox",   "deferred-lighting", "bloom",         "copy-pass",         "post-process",
      "profiler",      "splash-screen", "standard",     "unlit",         "sprite",            "particle",
      "particle-gpu",  "particle-trail", "billboard",   "terrain",       "graphics",          "clear-stencil",
      "spine",         "occlusion-query", "geometry-renderer", "debug-renderer"};
  for (const auto& n : legacyBuiltinEffectNames) {
    if (n == name) {
      debug::warnById(16101, name.c_str());
      break;
    }
  }
  return nullptr;
}

void EffectAsset::onLoaded() {
  if (render::ProgramLibrary* library = render::getProgramLibrary()) {
    // Linked before the effect is handed over, so the library already sees the properties that
    // passes borrow from one another.
    linkPassProperties(this);
    library->addEffect(this);
  } else if (EffectProgramLibrary* lib = getClassicProgramLibrary()) {
    lib->registerEffect(this);
  } else {
    QN_LOGW("effect '%s' loaded without a program library", getName().c_str());
  }
  registerAsset(this);

  auto app = ApplicationManager::getInstance() ? ApplicationManager::getInstance()->getCurrentAppSafe() : nullptr;
  auto engine = app ? app->getEngine() : nullptr;
  // An engine that is already initialised may have announced its start, so waiting for the
  // listener could mean waiting in vain.
  if (engine && engine->isInited()) {
    precompile();
    return;
  }
  // An id of 0 means no listener, so loading the effect again before the start does not add a
  // second one.
  if (engine && _engineStatusListenerId == 0) {
    // The callback holds a bare pointer to this effect and does not keep it alive; _destroy has to
    // remove it.
    _engineStatusListenerId = engine->addStatusListener([this](BaseEngine*, BaseEngine::EngineStatus status) {
      if (status == BaseEngine::ON_START) precompile();
    });
  }
}

// Lets a pass without properties take those of the pass its propertyIndex names within the same
// technique. Passes are handled in order, so a chain resolves when it points backwards: pass 2
// naming pass 1, which names pass 0, gets the properties of pass 0.
void linkPassProperties(EffectAsset* effect) {
  if (effect == nullptr) return;
  for (auto& tech : effect->getTechniques()) {
    auto& passes = tech.passes;
    for (auto& pass : passes) {
      if (!pass.propertyIndex || pass.properties) continue;
      const int32_t idx = *pass.propertyIndex;
      // In a technique with two passes, 0 and 1 are valid; an index of 2 or -1 is logged and the
      // pass is left without properties.
      if (idx < 0 || static_cast<size_t>(idx) >= passes.size()) {
        QN_LOGW("propertyIndex %d of a pass of effect %s names no pass of its technique", idx,
                effect->getName().c_str());
        continue;
      }
      if (passes[idx].properties) pass.properties = passes[idx].properties;
    }
  }
}

// Builds the cartesian product of the listed macro values, one record per combination. Two values
// for A and three for B give 2 records after A and 2 * 3 = 6 after B, so each added macro
// multiplies the variants to compile. An empty combination gives no records.
std::vector<MacroRecord> generateMacroRecords(const IPreCompileInfo& combination) {
  std::vector<MacroRecord> records;
  for (const auto& entry : combination) {
    std::vector<MacroValue> values;
    if (const auto* b = boost::variant2::get_if<std::vector<bool>>(&entry.second)) {
      // Elements of a vector<bool> are proxies; naming the type bool makes each value a real bool
      // before it is stored.
      for (bool v : *b) values.emplace_back(v);
    } else if (const auto* i = boost::variant2::get_if<std::vector<int32_t>>(&entry.second)) {
      for (int32_t v : *i) values.emplace_back(v);
    } else if (const auto* s = boost::variant2::get_if<std::vector<std::string>>(&entry.second)) {
      for (const auto& v : *s) values.emplace_back(v);
    }
    // The first values seed the list, because multiplying by an empty list of records would give
    // nothing.
    if (records.empty()) {
      for (const auto& v : values) records.push_back(MacroRecord{{entry.first, v}});
    } else {
      std::vector<MacroRecord> product;
      product.reserve(records.size() * values.size());
      for (const auto& r : records) {
        for (const auto& v : values) {
          MacroRecord copy = r;
          copy[entry.first] = v;
          product.push_back(std::move(copy));
        }
      }
      records = std::move(product);
    }
  }
  return records;
}

void EffectAsset::precompile() {
  RootServices* root = RootServices::current();
  EffectProgramLibrary* lib = getClassicProgramLibrary();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  if (root == nullptr || pipeline == nullptr || lib == nullptr) {
    // The engine may report its start before the root or a pipeline exists: a later start or load builds
    // the variants.
    QN_LOGW("effect '%s': no %s yet, its variants are not precompiled", getName().c_str(),
            root == nullptr ? "root" : (pipeline == nullptr ? "render pipeline" : "program library"));
    return;
  }
  // Variants are compiled here only for the classic library; when the other one exists, nothing is
  // built at this point.
  if (render::getProgramLibrary() != nullptr) return;
  for (size_t i = 0; i < _shaders.size(); ++i) {
    // Combinations match shaders by index. A shader beyond the end of that list, or with an empty
    // entry, gets no variants here.
    if (i >= _combinations.size() || _combinations[i].empty()) continue;
    for (auto& record : generateMacroRecords(_combinations[i])) {
      lib->compileVariant(root->getDevice(), _shaders[i].name, record, pipeline);
    }
  }
}

bool EffectAsset::_destroy() {
  // The registry's reference may be the last one: keep the effect alive until this returns.
  IntrusivePtr<EffectAsset> self(this);
  // Erases the registry entry only if it is this very effect.
  remove(this);
  if (_engineStatusListenerId != 0) {
    auto app = ApplicationManager::getInstance() ? ApplicationManager::getInstance()->getCurrentAppSafe() : nullptr;
    auto engine = app ? app->getEngine() : nullptr;
    if (engine) engine->removeStatusListener(_engineStatusListenerId);
    // Reset even when the engine is gone, so a repeated call does not try to remove the listener
    // again.
    _engineStatusListenerId = 0;
  }
  return Asset::_destroy();
}

void EffectAsset::initDefault(const boost::optional<std::string>& uuid) {
  Asset::initDefault(uuid);
  setName("builtin-unlit");
  EffectAsset* effect = get("builtin-unlit");
  // If no such effect is registered yet, only the name, uuid and default flag are set; if this is
  // the registered one, there is nothing to copy.
  if (effect == nullptr || effect == this) return;
  _shaders = effect->_shaders;
  _combinations = effect->_combinations;
  _techniques = effect->_techniques;
}

}  // namespace qn
