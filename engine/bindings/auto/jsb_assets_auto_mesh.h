#pragma once
// Shared by the asset module's mesh sources (jsb_assets_auto_submesh.cpp: geometric infos, flat buffers,
// rendering sub-meshes, the built-in manager and morph records; jsb_assets_auto_mesh.cpp: meshes, their
// layout records, skeletons and the mesh builders): the typed-array fields and the static bodies written
// by hand.
#include "bindings/manual/jsb_conversions_assets_mesh.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "3d/assets/Mesh.h"

// The mesh's own records, read by their fields.
QN_KIT_RECORD(qn::Mesh::ICreateInfo);
QN_KIT_RECORD(qn::Mesh::IDynamicInfo);
QN_KIT_RECORD(qn::Mesh::IDynamicStruct);
QN_KIT_RECORD(qn::Mesh::IMeshCluster);
QN_KIT_RECORD(qn::Mesh::IStruct);
QN_KIT_RECORD(qn::Mesh::ISubMesh);
QN_KIT_RECORD(qn::Mesh::IVertexBundle);

namespace qn {
namespace autobind {

// A typed-array field of kind K: read gives the script array the view holds (null when empty); undefined
// and null empty it; a typed array of kind K becomes its script array (shared, not copied); any other value
// is refused and the view kept (a Uint8Array never stands for a Float32Array).
template <se::Object::TypedArrayType K, typename View>
bool assignTypedView(View* view, const se::Value& v) {
  if (v.isNullOrUndefined()) {
    view->reset();
    return true;
  }
  if (!qn::conv::isTypedArrayOf(v, K)) return false;
  return view->setScriptTypedArray(v.toObject());
}

template <const auto& D>
bool typedViewGet(se::State& s) {
  if (s.nativeThisObject() == nullptr) return true;
  se::Object* held = fieldOf<D>(s).getScriptTypedArray();
  if (held == nullptr) {
    s.rval().setNull();
  } else {
    s.rval().setObject(held);
  }
  return true;
}

template <se::Object::TypedArrayType K>
struct TypedViewOf {
  template <const auto& D>
  static bool set(se::State& s) {
    if (s.nativeThisObject() == nullptr) return true;
    if (!assignTypedView<K>(&fieldOf<D>(s), s.args()[0])) {
      qn::kit::logConversionFailure(D.mod, D.line, D.setName);
      return false;
    }
    return true;
  }
  template <const auto& D>
  static bool assign(void* record, const se::Value& v, se::Object* /*ctx*/) {
    using MP = std::remove_cv_t<decltype(D.member)>;
    using Owner = typename qn::kit::MemberOwner<MP>::type;
    return assignTypedView<K>(&(static_cast<Owner*>(record)->*(D.member)), v);
  }
};

// The script-facing type of a typed-array field of kind K (for the API reference).
template <se::Object::TypedArrayType K>
void typedFieldSignature(std::string& out) {
  using T = se::Object::TypedArrayType;
  switch (K) {
    case T::INT8: out += "Int8Array"; break;
    case T::INT16: out += "Int16Array"; break;
    case T::INT32: out += "Int32Array"; break;
    case T::UINT8: out += "Uint8Array"; break;
    case T::UINT8_CLAMPED: out += "Uint8ClampedArray"; break;
    case T::UINT16: out += "Uint16Array"; break;
    case T::UINT32: out += "Uint32Array"; break;
    case T::FLOAT32: out += "Float32Array"; break;
    case T::FLOAT64: out += "Float64Array"; break;
    default: out += "TypedArray"; break;
  }
}

// A typed-array field of kind K (get, set and the struct converter's entry).
#define QN_ASSETS_TYPED_FIELD(M, K)                                                                           \
  QN_ASSETS_CUSTOM_FIELD(M, &KitSelf::M, ::qn::autobind::typedViewGet,                                        \
                         ::qn::autobind::TypedViewOf<se::Object::TypedArrayType::K>::template set);           \
  kitClass.signature("property", #M, &::qn::autobind::typedFieldSignature<se::Object::TypedArrayType::K>);    \
  kitClass.recordField(#M, &::qn::autobind::TypedViewOf<se::Object::TypedArrayType::K>::assign<kit_cfield_##M>)

// A static with a hand-written body (count checked by the body).
#define QN_ASSETS_CUSTOM_STATIC(M, BODY)                                                                        \
  QN_KIT_MEMBER_NAME(kit_cstatic_name_##M, #M "_static");                                                       \
  static constexpr ::qn::autobind::CustomMethod kit_cstatic_##M{&QN_KIT_MODULE, kit_cstatic_name_##M.text,      \
                                                                __LINE__};                                      \
  kitClass.staticFunction(#M, &::qn::autobind::methodEntry<kit_cstatic_##M, BODY<kit_cstatic_##M>>,             \
                          kit_cstatic_##M.name)

// Checks the argument count of a hand-written static body.
template <const auto& D>
bool staticCount(se::State& s, size_t expected) {
  if (s.args().size() != expected) {
    qn::kit::logArgCount(D.mod, D.line, s.args().size(), expected);
    return false;
  }
  return true;
}

}  // namespace autobind
}  // namespace qn
