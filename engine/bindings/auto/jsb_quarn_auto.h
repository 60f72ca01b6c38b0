#pragma once
// The engine-core script module: classes on the "jsb" namespace object. Sources: jsb_quarn_auto.cpp
// (the module registration), jsb_quarn_auto_math.cpp (math value types), jsb_quarn_auto_object.cpp
// (engine object base and native data holder).
#include "bindings/kit/Kit.h"

namespace qn {
namespace autobind {
// The path every report of the module prints.
inline constexpr qn::kit::Module kQuarnModule{"bindings/auto/jsb_quarn_auto"};
}  // namespace autobind
}  // namespace qn

QN_KIT_DECLARE_CLASS_GLOBALS(qn, Vec2)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Color)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Vec3)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Vec4)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Mat3)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Mat4)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Quaternion)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, QNObject)
// js_qn_JSBNativeDataHolder_class / _proto live with the conversions that recognise a data holder.

bool js_register_qn_Vec2(se::Object* ns);
bool js_register_qn_Color(se::Object* ns);
bool js_register_qn_Vec3(se::Object* ns);
bool js_register_qn_Vec4(se::Object* ns);
bool js_register_qn_Mat3(se::Object* ns);
bool js_register_qn_Mat4(se::Object* ns);
bool js_register_qn_Quaternion(se::Object* ns);
bool js_register_qn_QNObject(se::Object* ns);
bool js_register_qn_JSBNativeDataHolder(se::Object* ns);

// Registers the module's classes on "jsb" (created when missing), in their fixed order; true.
bool register_all_quarn(se::Object* global);
