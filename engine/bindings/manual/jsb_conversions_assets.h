#pragma once
// Conversions of the asset module's value types that other modules reuse (the material, pass and effect
// bindings): macro maps, material-property handles, default values and editor hints. The kit takes these
// rules for exactly these types (the Convert specialisations at the end), ahead of its generic map rule.
#include <type_traits>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "core/assets/EffectAsset.h"

// Macro map: each own key of the object (numeric keys as decimal text) whose property can be read finds or
// creates its entry (a created entry holds none): a number gives the integer (signed 32-bit, cut toward
// zero), a boolean the flag, a string the text; any other value leaves the entry as it was. Entries the
// object does not name stay (merging). A value that is not an object changes nothing; always true.
bool sevalue_to_native(const se::Value& from, qn::MacroRecord* to, se::Object* ctx);
// A new plain object, one property per entry (none undefined, integer number, flag boolean, text string).
bool native_to_sevalue(const qn::MacroRecord& from, se::Value* to, se::Object* ctx);

// Handle triple: elements 0, 1 and 2 of an array-like value; element 0 by the string rule (its success is
// the result), elements 1 and 2 by the unsigned 32-bit rule (missing ones 0). To script: [text, number,
// signed number].
bool sevalue_to_native(const se::Value& from, qn::IHandleInfo* to, se::Object* ctx);
bool native_to_sevalue(const qn::IHandleInfo& from, se::Value* to, se::Object* ctx);

// Editor hint to script (from script: jsb_conversions_scene.h): none undefined, text string, flag boolean,
// number number, list a new array of numbers.
bool native_to_sevalue(const qn::PropertyEditorValue& from, se::Value* to, se::Object* ctx);

// A property's default value to script: the list as a new array of numbers, the text as a string.
bool native_to_sevalue(const qn::IPropertyValue& from, se::Value* to, se::Object* ctx);

// A define's editor entry to script: the text as a string, the flag as a boolean. From script: a string
// or a boolean is stored as it is; a value of any other kind leaves the entry as made (the empty text) and
// never fails.
bool native_to_sevalue(const qn::DefineEditorValue& from, se::Value* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::DefineEditorValue* to, se::Object* ctx);

// Flags to script: a new array of booleans.
bool native_to_sevalue(const std::vector<bool>& from, se::Value* to, se::Object* ctx);

// One pre-compile option value to script: none undefined, flags, integers or texts a new array.
bool native_to_sevalue(const qn::IPreCompileInfoValueType& from, se::Value* to, se::Object* ctx);

// A pre-compile option map from script: each own key of the object finds or creates its entry (a created
// entry holds no value) and its property converts into it by the option-value rule; a value that rule
// refuses (anything but an array) leaves its entry as it was. Other entries stay. A value that is not an
// object is refused (false, the map unchanged); any object converts (true).
bool sevalue_to_native(const se::Value& from, qn::IPreCompileInfo* to, se::Object* ctx);

// A material's stored property value as a method result: null for none; otherwise the empty value gives
// undefined, numbers Numbers, a math value a live view of the stored value that keeps the material's
// script object (ctx) alive and detaches when the material replaces or drops the value (a copy without
// ctx), a texture its script object or null, a list a new array of these.
namespace qn {
struct MaterialPropertyRef {
  const MaterialPropertyVariant* value{nullptr};
};
}  // namespace qn
bool native_to_sevalue(const qn::MaterialPropertyRef& from, se::Value* to, se::Object* ctx);
// The stored value itself (the per-pass maps' values). Matched only by that exact type: the math values a
// property holds convert to it implicitly and must keep their own rules.
bool materialPropertyToScript(const qn::MaterialPropertyVariant& from, se::Value* to, se::Object* ctx);
template <typename T, std::enable_if_t<std::is_same_v<T, qn::MaterialPropertyVariant>, int> = 0>
bool native_to_sevalue(const T& from, se::Value* to, se::Object* ctx) {
  return materialPropertyToScript(from, to, ctx);
}

QN_KIT_CONVERT(qn::MacroRecord);
QN_KIT_CONVERT(qn::IHandleInfo);
QN_KIT_CONVERT(qn::PropertyEditorValue);
QN_KIT_CONVERT(qn::DefineEditorValue);
QN_KIT_CONVERT(qn::IPreCompileInfoValueType);
QN_KIT_CONVERT_FROM(qn::IPreCompileInfo);
QN_KIT_CONVERT_TO(qn::MaterialPropertyRef);
QN_KIT_CONVERT(qn::MaterialPropertyVariant);

// The effect description records, read by their fields.
QN_KIT_RECORD(qn::BlendStateInfo);
QN_KIT_RECORD(qn::BlendTargetInfo);
QN_KIT_RECORD(qn::DepthStencilStateInfo);
QN_KIT_RECORD(qn::RasterizerStateInfo);
QN_KIT_RECORD(qn::IAttributeInfo);
QN_KIT_RECORD(qn::IBlockInfo);
QN_KIT_RECORD(qn::IBufferInfo);
QN_KIT_RECORD(qn::IBuiltin);
QN_KIT_RECORD(qn::IBuiltinInfo);
QN_KIT_RECORD(qn::IBuiltins);
QN_KIT_RECORD(qn::IDefineInfo);
QN_KIT_RECORD(qn::IDescriptorInfo);
QN_KIT_RECORD(qn::IImageInfo);
QN_KIT_RECORD(qn::IInputAttachmentInfo);
QN_KIT_RECORD(qn::IPassInfoFull);
QN_KIT_RECORD(qn::IPassStates);
QN_KIT_RECORD(qn::IPropertyInfo);
QN_KIT_RECORD(qn::ISamplerInfo);
QN_KIT_RECORD(qn::ISamplerTextureInfo);
QN_KIT_RECORD(qn::IShaderInfo);
QN_KIT_RECORD(qn::IShaderSource);
QN_KIT_RECORD(qn::ITechniqueInfo);
QN_KIT_RECORD(qn::ITextureInfo);
