// The effect asset: its techniques, shaders and pre-compile combinations (copied both ways; a list is
// assigned only when the whole value converts), and the effect registry's statics.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/EffectAsset.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

const std::vector<ITechniqueInfo>& techniquesOf(EffectAsset& self) { return self.getTechniques(); }
const std::vector<IShaderInfo>& shadersOf(EffectAsset& self) { return self.getShaders(); }
const std::vector<IPreCompileInfo>& combinationsOf(EffectAsset& self) { return self.getCombinations(); }
// The setters take the converted temporary; the kit calls them only when the conversion succeeded.
void setTechniques(EffectAsset& self, std::vector<ITechniqueInfo> v) { self._techniques = std::move(v); }
void setShaders(EffectAsset& self, std::vector<IShaderInfo> v) { self._shaders = std::move(v); }
void setCombinations(EffectAsset& self, std::vector<IPreCompileInfo> v) { self._combinations = std::move(v); }

void removeByName(const std::string& name) { EffectAsset::remove(name); }
void removeEffect(EffectAsset* asset) { EffectAsset::remove(asset); }
EffectAsset::RegisteredEffectAssetMap& allEffects() { return EffectAsset::getAll(); }

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, EffectAsset)

bool js_register_qn_EffectAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn, EffectAsset, qn::EffectAsset, "EffectAsset", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(hideInEditor);
  QN_KIT_PROP(techniques, &techniquesOf, &setTechniques);
  QN_KIT_PROP(shaders, &shadersOf, &setShaders);
  QN_KIT_PROP(combinations, &combinationsOf, &setCombinations);
  // "register" is a keyword of the native language: its binding name carries the prefix.
  static constexpr ::qn::kit::Static kit_static_register{&QN_KIT_MODULE, "js_qn_EffectAsset_cpp_keyword_register_static",
                                                          __LINE__, "register", &qn::EffectAsset::registerAsset};
  kitClass.signature("static", "register", &::qn::kit::signatureOf<kit_static_register>);
  kitClass.staticFunction("register",
                          &::qn::kit::methodEntry<kit_static_register, &::qn::kit::staticBody<kit_static_register>>,
                          kit_static_register.name);
  // By name, then by the effect itself (removed only when it is the one registered under its name).
  QN_KIT_STATIC_SIG(remove, 0, &removeByName);
  QN_KIT_STATIC_SIG(remove, 1, &removeEffect);
  QN_KIT_STATIC_FAMILY(remove, kit_sig_remove_0, kit_sig_remove_1);
  QN_KIT_STATIC(get);
  QN_KIT_STATIC_FN(getAll, &allEffects);
  QN_KIT_STATIC(isLayoutValid);
  QN_KIT_STATIC(setLayoutValid);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
