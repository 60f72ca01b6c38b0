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
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(msg);
  QN_KIT_END();
}

bool js_register_qn_BoundingBox(se::Object* ns) {
  QN_KIT_BEGIN(qn, BoundingBox, qn::BoundingBox, "BoundingBox", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(min);  // "Vec3" views that keep the box alive
  QN_KIT_FIELD(max);
  QN_KIT_END();
}

bool js_register_qn_VertexIdChannel(se::Object* ns) {
  QN_KIT_BEGIN(qn, VertexIdChannel, qn::VertexIdChannel, "VertexIdChannel", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(stream);
  QN_KIT_FIELD(index);
  QN_KIT_END();
}

bool js_register_qn_NativeDep(se::Object* ns) {
  QN_KIT_BEGIN(qn, NativeDep, qn::NativeDep, "NativeDep", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<qn::NativeDep>);
  QN_KIT_CTOR_SIG(1, &qn::autobind::makeNativeDep);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(uuid);
  QN_KIT_FIELD(ext);
  QN_KIT_FIELD(__isNative__);
  QN_KIT_METHOD(isValid);
  QN_KIT_END();
}

bool js_register_qn_IGeometryOptions(se::Object* ns) {
  QN_KIT_BEGIN(qn, IGeometryOptions, qn::IGeometryOptions, "IGeometryOptions", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(includeNormal);
  QN_KIT_FIELD(includeUV);
  QN_KIT_END();
}

bool js_register_qn_CustomAttribute(se::Object* ns) {
  QN_KIT_BEGIN(qn, CustomAttribute, qn::CustomAttribute, "CustomAttribute", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(attr);  // a graphics "Attribute" view that keeps the record alive
  QN_KIT_FIELD(values);
  QN_KIT_END();
}

bool js_register_qn_IGeometry(se::Object* ns) {
  QN_KIT_BEGIN(qn, IGeometry, qn::IGeometry, "IGeometry", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(positions);
  QN_KIT_FIELD(normals);  // optional lists: stored even when the conversion failed
  QN_KIT_FIELD(uvs);
  QN_KIT_FIELD(tangents);
  QN_KIT_FIELD(colors);
  QN_KIT_FIELD(attributes);
  QN_KIT_FIELD(customAttributes);  // read as owned copies
  QN_KIT_FIELD(boundingRadius);
  QN_ASSETS_OPTIONAL_RECORD(minPos);  // "Vec3" views
  QN_ASSETS_OPTIONAL_RECORD(maxPos);
  QN_KIT_FIELD(indices);
  QN_KIT_FIELD(primitiveMode);
  QN_KIT_FIELD(doubleSided);
  QN_KIT_END();
}

bool js_register_qn_DynamicCustomAttribute(se::Object* ns) {
  QN_KIT_BEGIN(qn, DynamicCustomAttribute, qn::DynamicCustomAttribute, "DynamicCustomAttribute", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(attr);
  QN_KIT_FIELD(values);  // the script Float32Array itself, shared by copies
  QN_KIT_END();
}

bool js_register_qn_IDynamicGeometry(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDynamicGeometry, qn::IDynamicGeometry, "IDynamicGeometry", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(positions);
  QN_KIT_FIELD(normals);
  QN_KIT_FIELD(uvs);
  QN_KIT_FIELD(tangents);
  QN_KIT_FIELD(colors);
  QN_KIT_FIELD(customAttributes);
  QN_ASSETS_OPTIONAL_RECORD(minPos);
  QN_ASSETS_OPTIONAL_RECORD(maxPos);
  QN_KIT_FIELD(indices16);
  QN_KIT_FIELD(indices32);
  QN_KIT_FIELD(primitiveMode);
  QN_KIT_FIELD(doubleSided);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
