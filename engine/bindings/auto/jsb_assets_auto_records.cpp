// The asset module's plain records: errors, bounding boxes, vertex-id channels, native dependencies, geometry
// options and the two geometry descriptions with their custom attributes.
#include "bindings/auto/jsb_assets_auto.h"

#include "3d/misc/CreateMesh.h"
#include "3d/primitive/Primitive.h"
#include "core/assets/RenderingSubMesh.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {
NativeDep* makeNativeDep(bool isNative, std::string uuid, std::string ext) {
  return new (std::nothrow) NativeDep(std::move(uuid), std::move(ext), isNative);
}
}  // namespace
}  // namespace autobind
}  // namespace qn

QN_KIT_CLASS_GLOBALS(qn, Error)
QN_KIT_CLASS_GLOBALS(qn, BoundingBox)
QN_KIT_CLASS_GLOBALS(qn, VertexIdChannel)
QN_KIT_CLASS_GLOBALS(qn, NativeDep)
QN_KIT_CLASS_GLOBALS(qn, IGeometryOptions)
QN_KIT_CLASS_GLOBALS(qn, CustomAttribute)
QN_KIT_CLASS_GLOBALS(qn, IGeometry)
QN_KIT_CLASS_GLOBALS(qn, DynamicCustomAttribute)
QN_KIT_CLASS_GLOBALS(qn, IDynamicGeometry)

bool js_register_qn_Error(se::Object* ns) {
  QN_KIT_BEGIN(qn, Error, qn::Error, "Error", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Error);
  QN_KIT_FIELD(qn, Error, msg);
  QN_KIT_END(qn, Error);
}

bool js_register_qn_BoundingBox(se::Object* ns) {
  QN_KIT_BEGIN(qn, BoundingBox, qn::BoundingBox, "BoundingBox", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, BoundingBox);
  QN_KIT_FIELD(qn, BoundingBox, min);  // "Vec3" views that keep the box alive
  QN_KIT_FIELD(qn, BoundingBox, max);
  QN_KIT_END(qn, BoundingBox);
}

bool js_register_qn_VertexIdChannel(se::Object* ns) {
  QN_KIT_BEGIN(qn, VertexIdChannel, qn::VertexIdChannel, "VertexIdChannel", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, VertexIdChannel);
  QN_KIT_FIELD(qn, VertexIdChannel, stream);
  QN_KIT_FIELD(qn, VertexIdChannel, index);
  QN_KIT_END(qn, VertexIdChannel);
}

bool js_register_qn_NativeDep(se::Object* ns) {
  QN_KIT_BEGIN(qn, NativeDep, qn::NativeDep, "NativeDep", nullptr);
  QN_KIT_CTOR_SIG(qn, NativeDep, 0, &qn::kit::make<qn::NativeDep>);
  QN_KIT_CTOR_SIG(qn, NativeDep, 1, &qn::autobind::makeNativeDep);
  QN_KIT_CTOR_FAMILY(qn, NativeDep, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(qn, NativeDep, uuid);
  QN_KIT_FIELD(qn, NativeDep, ext);
  QN_KIT_FIELD(qn, NativeDep, __isNative__);
  QN_KIT_METHOD(qn, NativeDep, isValid);
  QN_KIT_END(qn, NativeDep);
}

bool js_register_qn_IGeometryOptions(se::Object* ns) {
  QN_KIT_BEGIN(qn, IGeometryOptions, qn::IGeometryOptions, "IGeometryOptions", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IGeometryOptions);
  QN_KIT_FIELD(qn, IGeometryOptions, includeNormal);
  QN_KIT_FIELD(qn, IGeometryOptions, includeUV);
  QN_KIT_END(qn, IGeometryOptions);
}

bool js_register_qn_CustomAttribute(se::Object* ns) {
  QN_KIT_BEGIN(qn, CustomAttribute, qn::CustomAttribute, "CustomAttribute", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, CustomAttribute);
  QN_KIT_FIELD(qn, CustomAttribute, attr);  // a graphics "Attribute" view that keeps the record alive
  QN_KIT_FIELD(qn, CustomAttribute, values);
  QN_KIT_END(qn, CustomAttribute);
}

bool js_register_qn_IGeometry(se::Object* ns) {
  QN_KIT_BEGIN(qn, IGeometry, qn::IGeometry, "IGeometry", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IGeometry);
  QN_KIT_FIELD(qn, IGeometry, positions);
  QN_KIT_FIELD(qn, IGeometry, normals);  // optional lists: stored even when the conversion failed
  QN_KIT_FIELD(qn, IGeometry, uvs);
  QN_KIT_FIELD(qn, IGeometry, tangents);
  QN_KIT_FIELD(qn, IGeometry, colors);
  QN_KIT_FIELD(qn, IGeometry, attributes);
  QN_KIT_FIELD(qn, IGeometry, customAttributes);  // read as owned copies
  QN_KIT_FIELD(qn, IGeometry, boundingRadius);
  QN_ASSETS_OPTIONAL_RECORD(qn, IGeometry, minPos);  // "Vec3" views
  QN_ASSETS_OPTIONAL_RECORD(qn, IGeometry, maxPos);
  QN_KIT_FIELD(qn, IGeometry, indices);
  QN_KIT_FIELD(qn, IGeometry, primitiveMode);
  QN_KIT_FIELD(qn, IGeometry, doubleSided);
  QN_KIT_END(qn, IGeometry);
}

bool js_register_qn_DynamicCustomAttribute(se::Object* ns) {
  QN_KIT_BEGIN(qn, DynamicCustomAttribute, qn::DynamicCustomAttribute, "DynamicCustomAttribute", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, DynamicCustomAttribute);
  QN_KIT_FIELD(qn, DynamicCustomAttribute, attr);
  QN_KIT_FIELD(qn, DynamicCustomAttribute, values);  // the script Float32Array itself, shared by copies
  QN_KIT_END(qn, DynamicCustomAttribute);
}

bool js_register_qn_IDynamicGeometry(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDynamicGeometry, qn::IDynamicGeometry, "IDynamicGeometry", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IDynamicGeometry);
  QN_KIT_FIELD(qn, IDynamicGeometry, positions);
  QN_KIT_FIELD(qn, IDynamicGeometry, normals);
  QN_KIT_FIELD(qn, IDynamicGeometry, uvs);
  QN_KIT_FIELD(qn, IDynamicGeometry, tangents);
  QN_KIT_FIELD(qn, IDynamicGeometry, colors);
  QN_KIT_FIELD(qn, IDynamicGeometry, customAttributes);
  QN_ASSETS_OPTIONAL_RECORD(qn, IDynamicGeometry, minPos);
  QN_ASSETS_OPTIONAL_RECORD(qn, IDynamicGeometry, maxPos);
  QN_KIT_FIELD(qn, IDynamicGeometry, indices16);
  QN_KIT_FIELD(qn, IDynamicGeometry, indices32);
  QN_KIT_FIELD(qn, IDynamicGeometry, primitiveMode);
  QN_KIT_FIELD(qn, IDynamicGeometry, doubleSided);
  QN_KIT_END(qn, IDynamicGeometry);
}
