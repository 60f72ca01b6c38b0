// Math value types of the engine-core module: constructors only (their members come from the
// hand-written additions). Each constructor tries the forms of the argument count in order; a form whose
// conversion fails reports itself by its "__SWIG_<n>" name and the next is tried.
#include "bindings/auto/jsb_quarn_auto.h"
#include "math/Color.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#define QN_KIT_MODULE ::qn::autobind::kQuarnModule

using qn::kit::DataArray;
using qn::kit::make;

QN_KIT_CLASS_GLOBALS(qn, Vec2)
QN_KIT_CLASS_GLOBALS(qn, Color)
QN_KIT_CLASS_GLOBALS(qn, Vec3)
QN_KIT_CLASS_GLOBALS(qn, Vec4)
QN_KIT_CLASS_GLOBALS(qn, Mat3)
QN_KIT_CLASS_GLOBALS(qn, Mat4)
QN_KIT_CLASS_GLOBALS(qn, Quaternion)

namespace {
// Pointer forms: the elements are read from buffer memory that holds at least that many (a shorter
// buffer fails the form).
template <typename T, typename E, size_t N>
T* fromData(DataArray<E, N> d) {
  return new (std::nothrow) T(d.values);
}
// Struct forms: a copy of what the class's converter read.
template <typename T, typename S = T>
T* fromStruct(const S& s) {
  return new (std::nothrow) T(s);
}
// The forms whose numbers never fail: a colour's packed number (a colour or a short buffer given alone reads
// 0) and a Vec2's two numbers (its form from two vectors is never reached).
qn::Color* packedColor(qn::kit::AnyNumber<uint32_t> rgba) { return new (std::nothrow) qn::Color(rgba.value); }
qn::Vec2* twoNumbers(qn::kit::AnyNumber<float> x, qn::kit::AnyNumber<float> y) {
  return new (std::nothrow) qn::Vec2(x.value, y.value);
}
}  // namespace

bool js_register_qn_Vec2(se::Object* ns) {
  QN_KIT_BEGIN(qn, Vec2, qn::Vec2, "Vec2", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Vec2>);
  QN_KIT_CTOR_SIG(1, &twoNumbers);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Vec2, float, 2>);
  QN_KIT_CTOR_SIG(3, &make<qn::Vec2, qn::Vec2, qn::Vec2>);  // never reached: numbers always convert
  QN_KIT_CTOR_SIG(4, &fromStruct<qn::Vec2>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_4, kit_ctor_sig_1, kit_ctor_sig_3);
  QN_KIT_END();
}

bool js_register_qn_Color(se::Object* ns) {
  QN_KIT_BEGIN(qn, Color, qn::Color, "Color", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Color>);
  QN_KIT_CTOR_SIG(1, &make<qn::Color, uint8_t, uint8_t, uint8_t, uint8_t>);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Color, uint8_t, 4>);
  QN_KIT_CTOR_SIG(3, &packedColor);
  QN_KIT_CTOR_SIG(4, &make<qn::Color, qn::Color, qn::Color>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_3, kit_ctor_sig_4, kit_ctor_sig_1);
  QN_KIT_END();
}

bool js_register_qn_Vec3(se::Object* ns) {
  QN_KIT_BEGIN(qn, Vec3, qn::Vec3, "Vec3", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Vec3>);
  QN_KIT_CTOR_SIG(1, &make<qn::Vec3, float, float, float>);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Vec3, float, 3>);
  QN_KIT_CTOR_SIG(3, &make<qn::Vec3, qn::Vec3, qn::Vec3>);
  QN_KIT_CTOR_SIG(4, &fromStruct<qn::Vec3>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_4, kit_ctor_sig_3, kit_ctor_sig_1);
  QN_KIT_END();
}

bool js_register_qn_Vec4(se::Object* ns) {
  QN_KIT_BEGIN(qn, Vec4, qn::Vec4, "Vec4", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Vec4>);
  QN_KIT_CTOR_SIG(1, &make<qn::Vec4, float, float, float, float>);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Vec4, float, 4>);
  QN_KIT_CTOR_SIG(3, &make<qn::Vec4, qn::Vec4, qn::Vec4>);
  QN_KIT_CTOR_SIG(4, &fromStruct<qn::Vec4>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_4, kit_ctor_sig_3, kit_ctor_sig_1);
  QN_KIT_END();
}

bool js_register_qn_Mat3(se::Object* ns) {
  QN_KIT_BEGIN(qn, Mat3, qn::Mat3, "Mat3", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Mat3>);
  QN_KIT_CTOR_SIG(1, &make<qn::Mat3, float, float, float, float, float, float, float, float, float>);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Mat3, float, 9>);
  QN_KIT_CTOR_SIG(3, &fromStruct<qn::Mat3>);
  QN_KIT_CTOR_SIG(4, &fromStruct<qn::Mat3, qn::Mat4>);        // its upper-left block
  QN_KIT_CTOR_SIG(5, &fromStruct<qn::Mat3, qn::Quaternion>);  // its rotation matrix
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_3, kit_ctor_sig_4, kit_ctor_sig_5,
                     kit_ctor_sig_1);
  QN_KIT_END();
}

bool js_register_qn_Mat4(se::Object* ns) {
  QN_KIT_BEGIN(qn, Mat4, qn::Mat4, "Mat4", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Mat4>);
  QN_KIT_CTOR_SIG(1,
                  &make<qn::Mat4, float, float, float, float, float, float, float, float, float, float, float, float,
                        float, float, float, float>);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Mat4, float, 16>);
  QN_KIT_CTOR_SIG(3, &fromStruct<qn::Mat4>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_3, kit_ctor_sig_1);
  QN_KIT_END();
}

bool js_register_qn_Quaternion(se::Object* ns) {
  QN_KIT_BEGIN(qn, Quaternion, qn::Quaternion, "Quat", nullptr);
  QN_KIT_CTOR_SIG(0, &make<qn::Quaternion>);
  QN_KIT_CTOR_SIG(1, &make<qn::Quaternion, float, float, float, float>);
  QN_KIT_CTOR_SIG(2, &fromData<qn::Quaternion, float, 4>);
  QN_KIT_CTOR_SIG(3, &fromStruct<qn::Quaternion, qn::Mat4>);  // the rotation it contains
  QN_KIT_CTOR_SIG(4, &make<qn::Quaternion, qn::Vec3, float>);  // axis and angle
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_2, kit_ctor_sig_3, kit_ctor_sig_4, kit_ctor_sig_1);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
