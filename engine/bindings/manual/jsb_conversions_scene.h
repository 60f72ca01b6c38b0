#pragma once
// Conversions of the render scene's settings (fog, shadows, skybox), material property values, macro
// records and the option values of effect descriptions. Kept apart from jsb_conversions.h because they
// pull the render scene and asset headers, which most binding modules do not need.
//
// The settings conversions call the settings' setters one property at a time (each setting reaches the
// attached render-side resource at once); a property that is missing or does not convert is reported
// and its setter skipped, and any object converts (true).
#include <string>
#include <vector>

#include "bindings/jswrapper/SeApi.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/MaterialProperty.h"

namespace qn {
namespace scene {
class FogInfo;
class ShadowsInfo;
class SkyboxInfo;
}  // namespace scene
}  // namespace qn

bool sevalue_to_native(const se::Value& from, qn::scene::FogInfo* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene::ShadowsInfo* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene::SkyboxInfo* to, se::Object* ctx);

// The native type is read from the value's shape: a whole Number int32, another Number float, an object
// with "_val" a Color, with "x"/"y"(/"z"/"w") a vector or (with "getEulerAngles") a quaternion, with
// "m00"/"m08" a matrix, otherwise a texture. Booleans, strings and BigInts are refused (false, unchanged).
bool sevalue_to_native(const se::Value& from, qn::MaterialProperty* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::MacroValue* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::MacroRecord>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::IPreCompileInfoValueType* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<bool>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::PropertyEditorValue* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::PropertyInfoValue* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::DefineEditorValue* to, se::Object* ctx);
