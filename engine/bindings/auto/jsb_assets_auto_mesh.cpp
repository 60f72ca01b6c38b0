// Meshes with their layout records (vertex bundles, clusters, sub-meshes, dynamic limits and structures,
// the structure and the creation record), skeletons, and the mesh builders with their option records.
#include "bindings/auto/jsb_assets_auto_mesh.h"

#include "3d/assets/Mesh.h"
#include "3d/assets/MorphRendering.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/CreateMesh.h"
#include "renderer/gfx-base/GFXDef.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {

// The script class "MeshUtils": the builders are its statics; an instance holds nothing.
struct MeshUtilsClass {
  char unused{0};
};

namespace {

// ---- Mesh.IStruct -----------------------------------------------------------------------------------

// Views into a structure's optional parts let go before a new structure replaces them (they keep their
// last values); the structure itself stays where it is, so views of it stay live.
void detachStructParts(Mesh::IStruct& s) {
  if (s.minPosition) qn::kit::detachViews(&*s.minPosition, sizeof(Vec3));
  if (s.maxPosition) qn::kit::detachViews(&*s.maxPosition, sizeof(Vec3));
  if (s.morph) qn::kit::detachViews(&*s.morph, sizeof(Morph));
  if (s.dynamic) qn::kit::detachViews(&*s.dynamic, sizeof(Mesh::IDynamicStruct));
}

// "getMinPosition" / "getMaxPosition" of a structure: undefined while absent, else a view of the position.
template <boost::optional<Vec3> Mesh::IStruct::*F>
struct StructPosition {
  template <const auto& D>
  static bool get(se::State& s) {
    Mesh::IStruct* self = nullptr;
    bool done = false;
    const bool ok = customPrologue<Mesh::IStruct, D>(s, 0, &self, &done);
    if (done) return ok;
    auto& field = self->*F;
    if (!field) {
      s.rval().setUndefined();
      return true;
    }
    if (!qn::kit::wrapFieldView(&*field, s.thisObject(), &s.rval())) {
      qn::kit::logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
    return true;
  }
  // Converted into a temporary first: a failure leaves the position as it was.
  template <const auto& D>
  static bool set(se::State& s) {
    Mesh::IStruct* self = nullptr;
    bool done = false;
    const bool ok = customPrologue<Mesh::IStruct, D>(s, 1, &self, &done);
    if (done) return ok;
    const se::Value& v = s.args()[0];
    auto& field = self->*F;
    if (v.isNullOrUndefined()) {
      if (field) qn::kit::detachViews(&*field, sizeof(Vec3));
      field.reset();
      return true;
    }
    Vec3 fresh;
    if (!qn::kit::fromScript(v, &fresh, s.thisObject(), D.mod)) {
      qn::kit::logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
    field = fresh;  // assigned in place when present: views see the new value
    return true;
  }
};

// ---- Mesh -------------------------------------------------------------------------------------------

MorphRendering* meshMorphRendering(Mesh& self) { return self.getMorphRendering(); }
// Null keeps the rendering (the reference rule of the module: nothing given, nothing replaced).
void setMeshMorphRendering(Mesh& self, MorphRendering* rendering) {
  if (rendering != nullptr) self.setMorphRendering(rendering);
}
const TypedArrayTemp<uint8_t>& meshData(Mesh& self) { return self.getData(); }
std::vector<uint32_t> jointBufferIndicesOf(Mesh& self) { return self.getJointBufferIndices(); }
const std::vector<IntrusivePtr<RenderingSubMesh>>& renderingSubMeshesOf(Mesh& self) {
  return self.getRenderingSubMeshes();
}
ArrayBuffer* meshNativeAsset(Mesh& self) { return self.getData().getBuffer(); }
// The data becomes a Uint8Array over the whole buffer (a typed array gives the buffer behind it), through
// the mesh's own setNativeAsset. A buffer it cannot view fails the set instead of being ignored.
bool setMeshNativeAsset(Mesh& self, const IntrusivePtr<ArrayBuffer>& buffer) {
  if (buffer == nullptr || buffer->getJSArrayBuffer() == nullptr) return false;
  self.setNativeAsset(boost::any(buffer.get()));  // holds an ArrayBuffer*: the cast cannot fail
  return self.getData().getScriptTypedArray() != nullptr &&
         self.getData().getBuffer()->getData() == buffer->getData();
}
void setAllowDataAccess(Mesh& self, bool allow) { self.setAllowDataAccess(allow); }

// "getMinPosition" / "getMaxPosition" of a mesh: null while absent, else a view into the mesh's structure.
template <const Vec3* (Mesh::*F)() const>
struct MeshPosition {
  template <const auto& D>
  static bool get(se::State& s) {
    Mesh* self = nullptr;
    bool done = false;
    const bool ok = customPrologue<Mesh, D>(s, 0, &self, &done);
    if (done) return ok;
    const Vec3* p = (self->*F)();
    if (p == nullptr) {
      s.rval().setNull();
      return true;
    }
    if (!qn::kit::wrapFieldView(const_cast<Vec3*>(p), s.thisObject(), &s.rval())) {
      qn::kit::logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
    return true;
  }
};

const Mesh::IStruct& meshStruct(Mesh& self) { return self.getStruct(); }
// A new structure clears the hash, so the next read hashes what the mesh now holds.
void setMeshStruct(Mesh& self, const Mesh::IStruct& s) {
  detachStructParts(const_cast<Mesh::IStruct&>(self.getStruct()));
  self.setStruct(s);
  self.setHash(0);
}
void setMeshData(Mesh& self, const TypedArrayTemp<uint8_t>& data) { self.setData(data); }
bool assignMesh(Mesh& self, const Mesh::IStruct& s, const TypedArrayTemp<uint8_t>& data) {
  detachStructParts(const_cast<Mesh::IStruct&>(self.getStruct()));
  return self.assign(s, data);
}
bool resetMesh(Mesh& self, Mesh::ICreateInfo info) {
  detachStructParts(const_cast<Mesh::IStruct&>(self.getStruct()));
  return self.reset(std::move(info));
}
std::vector<IntrusivePtr<geometry::AABB>> boneSpaceBounds(Mesh& self, qn::kit::Present<Skeleton*> skeleton) {
  return self.getBoneSpaceBounds(skeleton.value);
}
bool mergeMesh3(Mesh& self, qn::kit::Present<Mesh*> other, const Mat4& world, bool validate) {
  return self.merge(other.value, &world, validate);
}
bool mergeMesh2(Mesh& self, qn::kit::Present<Mesh*> other, const Mat4& world) {
  return self.merge(other.value, &world, false);
}
bool mergeMesh1(Mesh& self, qn::kit::Present<Mesh*> other) { return self.merge(other.value, nullptr, false); }
bool validateMerging(Mesh& self, qn::kit::Present<Mesh*> other) { return self.validateMergingMesh(other.value); }
TypedArray readAttribute(Mesh& self, int32_t primitive, const std::string& name) {
  return self.readAttribute(static_cast<uint32_t>(primitive), name);
}
bool copyAttribute(Mesh& self, int32_t primitive, const std::string& name, qn::kit::Present<IntrusivePtr<ArrayBuffer>> target,
                   uint32_t stride, uint32_t offset) {
  return self.copyAttribute(static_cast<uint32_t>(primitive), name, target.value.get(), stride, offset);
}
IndexArray readIndices(Mesh& self, int32_t primitive) { return self.readIndices(static_cast<uint32_t>(primitive)); }
// The target must be a typed array: anything else is refused before the engine is reached.
template <const auto& D>
bool copyIndicesBody(se::State& s) {
  Mesh* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<Mesh, D>(s, 2, &self, &done);
  if (done) return ok;
  int32_t primitive = 0;
  TypedArray target;
  const se::Value& out = s.args()[1];
  if (!qn::kit::fromScript(s.args()[0], &primitive, s.thisObject(), D.mod)) {
    qn::kit::logArgRefused(D.mod, D.line, D.name, s, 0, "a number");
    return false;
  }
  if (!out.isObject() || !out.toObject()->isTypedArray() || !sevalue_to_native(out, &target, s.thisObject())) {
    qn::kit::logArgRefused(D.mod, D.line, D.name, s, 1, "a typed array");
    return false;
  }
  s.rval().setBoolean(self->copyIndices(static_cast<uint32_t>(primitive), target));
  return true;
}
const gfx::FormatInfo* readAttributeFormat(Mesh& self, int32_t primitive, const std::string& name) {
  return self.readAttributeFormat(static_cast<uint32_t>(primitive), name);
}
bool updateSubMesh(Mesh& self, int32_t primitive, const IDynamicGeometry& geometry) {
  return self.updateSubMesh(static_cast<uint32_t>(primitive), geometry);
}

// ---- Skeleton -----------------------------------------------------------------------------------------

std::vector<std::string> jointsOf(Skeleton& self) { return self.getJoints(); }
void setJoints(Skeleton& self, const std::vector<std::string>& joints) { self.setJoints(joints); }
uint32_t skeletonHash(Skeleton& self) { return self.getHash(); }
void setSkeletonHash(Skeleton& self, uint32_t hash) { self.setHash(hash); }
std::vector<Mat4> inverseBindposesOf(Skeleton& self) { return self.getInverseBindposes(); }
std::vector<Mat4> bindposesOf(Skeleton& self) { return self.getBindposes(); }
void setBindposes(Skeleton& self, const std::vector<Mat4>& poses) { self.setBindposes(poses); }

// ---- MeshUtils ------------------------------------------------------------------------------------------

Mesh* createMesh3(qn::kit::Present<IGeometry> g, Mesh* out, ICreateMeshOptions o) {
  return MeshUtils::createMesh(g.value, out, o);
}
Mesh* createMesh2(qn::kit::Present<IGeometry> g, Mesh* out) { return MeshUtils::createMesh(g.value, out); }
Mesh* createMesh1(qn::kit::Present<IGeometry> g) { return MeshUtils::createMesh(g.value); }
Mesh::ICreateInfo createMeshInfo2(qn::kit::Present<IGeometry> g, ICreateMeshOptions o) {
  return MeshUtils::createMeshInfo(g.value, o);
}
Mesh::ICreateInfo createMeshInfo1(qn::kit::Present<IGeometry> g) { return MeshUtils::createMeshInfo(g.value); }
Mesh* createDynamicMesh4(int32_t idx, qn::kit::Present<IDynamicGeometry> g, Mesh* out, ICreateDynamicMeshOptions o) {
  return MeshUtils::createDynamicMesh(static_cast<uint32_t>(idx), g.value, out, o);
}
Mesh* createDynamicMesh3(int32_t idx, qn::kit::Present<IDynamicGeometry> g, Mesh* out) {
  return MeshUtils::createDynamicMesh(static_cast<uint32_t>(idx), g.value, out);
}
Mesh* createDynamicMesh2(int32_t idx, qn::kit::Present<IDynamicGeometry> g) {
  return MeshUtils::createDynamicMesh(static_cast<uint32_t>(idx), g.value);
}
Mesh::ICreateInfo createDynamicMeshInfo2(qn::kit::Present<IDynamicGeometry> g, ICreateDynamicMeshOptions o) {
  return MeshUtils::createDynamicMeshInfo(g.value, o);
}
Mesh::ICreateInfo createDynamicMeshInfo1(qn::kit::Present<IDynamicGeometry> g) {
  return MeshUtils::createDynamicMeshInfo(g.value);
}

// The three data steps: the structure and the bytes are converted into temporaries, the step runs on
// them, and its new bytes come back as a new Uint8Array; a step that fails on its input fails the call
// (the engine logged why). The arguments are left as they were.
enum class DataStep { Inflate, Decode, Dequantize };
template <DataStep Step>
struct DataStepBody {
  template <const auto& D>
  static bool body(se::State& s) {
    if (!staticCount<D>(s, 2)) return false;
    Mesh::IStruct structure;
    TypedArrayTemp<uint8_t> bytes;
    const se::Value& in = s.args()[1];
    if (!qn::kit::fromScript(s.args()[0], &structure, nullptr, D.mod)) {
      qn::kit::logArgRefused(D.mod, D.line, D.name, s, 0, "a Mesh.IStruct or an object with its fields");
      return false;
    }
    if (!in.isObject() || !in.toObject()->isTypedArray() || !bytes.setScriptTypedArray(in.toObject())) {
      qn::kit::logArgRefused(D.mod, D.line, D.name, s, 1, "a typed array");
      return false;
    }
    bool ok = false;
    if constexpr (Step == DataStep::Inflate) {
      ok = MeshUtils::inflateMesh(structure, bytes) != nullptr;
    } else if constexpr (Step == DataStep::Decode) {
      ok = MeshUtils::decodeMesh(structure, bytes) != nullptr;
    } else {
      ok = MeshUtils::dequantizeMesh(structure, bytes);
    }
    if (!ok) return false;
    // A step with nothing to do leaves the caller's array: the result is still a copy of its own.
    if (bytes.getScriptTypedArray() == in.toObject() || bytes.getScriptTypedArray() == nullptr) {
      se::HandleObject copy(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, bytes.data(),
                                                         bytes.byteLength()));
      s.rval().setObject(copy.get());
      return true;
    }
    s.rval().setObject(bytes.getScriptTypedArray());
    return true;
  }
};

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, Mesh)
QN_KIT_CLASS_GLOBALS(qn, Mesh_IVertexBundle)
QN_KIT_CLASS_GLOBALS(qn, Mesh_IMeshCluster)
QN_KIT_CLASS_GLOBALS(qn, Mesh_ISubMesh)
QN_KIT_CLASS_GLOBALS(qn, Mesh_IDynamicInfo)
QN_KIT_CLASS_GLOBALS(qn, Mesh_IDynamicStruct)
QN_KIT_CLASS_GLOBALS(qn, Mesh_IStruct)
QN_KIT_CLASS_GLOBALS(qn, Mesh_ICreateInfo)
QN_KIT_CLASS_GLOBALS(qn, Skeleton)
QN_KIT_CLASS_GLOBALS(qn, ICreateMeshOptions)
QN_KIT_CLASS_GLOBALS(qn, ICreateDynamicMeshOptions)
QN_KIT_CLASS_GLOBALS(qn, MeshUtils)

bool js_register_qn_Mesh(se::Object* ns) {
  QN_KIT_BEGIN(qn, Mesh, qn::Mesh, "Mesh", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(morphRendering, &meshMorphRendering, &setMeshMorphRendering);
  QN_KIT_PROP(_hash, &qn::Mesh::getHash, &qn::Mesh::setHash);
  QN_KIT_PROP_RO(hash, &qn::Mesh::getHash);
  QN_KIT_PROP_RO(data, &meshData);  // the Uint8Array the mesh holds, not a copy
  QN_KIT_PROP_RO(_data, &meshData);
  QN_KIT_PROP_RO(jointBufferIndices, &jointBufferIndicesOf);
  QN_KIT_PROP_RO(renderingSubMeshes, &renderingSubMeshesOf);  // initialises the mesh first
  QN_KIT_PROP_RO(subMeshCount, &qn::Mesh::getSubMeshCount);
  QN_KIT_PROP(_nativeAsset, &meshNativeAsset, &setMeshNativeAsset);
  QN_KIT_PROP(_allowDataAccess, &qn::Mesh::getAllowDataAccess, &setAllowDataAccess);
  QN_KIT_PROP(allowDataAccess, &qn::Mesh::getAllowDataAccess, &setAllowDataAccess);
  QN_ASSETS_CUSTOM_METHOD(getMinPosition, MeshPosition<&qn::Mesh::getMinPosition>::get);
  QN_ASSETS_CUSTOM_METHOD(getMaxPosition, MeshPosition<&qn::Mesh::getMaxPosition>::get);
  QN_KIT_METHOD_FN(getStruct, &meshStruct);  // a view of the mesh's own structure
  QN_KIT_METHOD_FN(setStruct, &setMeshStruct);
  QN_KIT_METHOD_FN(setData, &setMeshData);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroyRenderingMesh);
  QN_KIT_METHOD_FN(assign, &assignMesh);
  QN_KIT_METHOD_FN(reset, &resetMesh);
  QN_KIT_METHOD_FN(getBoneSpaceBounds, &boneSpaceBounds);
  QN_KIT_SIG(merge, 0, &mergeMesh3);
  QN_KIT_SIG(merge, 1, &mergeMesh2);
  QN_KIT_SIG(merge, 2, &mergeMesh1);
  QN_KIT_METHOD_FAMILY(merge, kit_sig_merge_0, kit_sig_merge_1, kit_sig_merge_2);
  QN_KIT_METHOD_FN(validateMergingMesh, &validateMerging);
  QN_KIT_METHOD_FN(readAttribute, &readAttribute);
  QN_KIT_METHOD_FN(copyAttribute, &copyAttribute);
  QN_KIT_METHOD_FN(readIndices, &readIndices);
  QN_ASSETS_CUSTOM_METHOD(copyIndices, copyIndicesBody);
  QN_KIT_METHOD_FN(readAttributeFormat, &readAttributeFormat);
  QN_KIT_METHOD_FN(updateSubMesh, &updateSubMesh);
  QN_KIT_END();
}

bool js_register_qn_Mesh_IVertexBundle(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_IVertexBundle, qn::Mesh::IVertexBundle, "Mesh", "IVertexBundle", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(_padding);  // unsigned 8-bit, undefined while absent
  QN_KIT_FIELD(view);  // an "IMeshBufferView" view of the bundle's region
  QN_KIT_FIELD(attributes);
  QN_KIT_END();
}

bool js_register_qn_Mesh_IMeshCluster(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_IMeshCluster, qn::Mesh::IMeshCluster, "Mesh", "IMeshCluster", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(clusterView);
  QN_KIT_FIELD(triangleView);
  QN_KIT_FIELD(vertexView);
  QN_KIT_FIELD(coneView);
  QN_KIT_END();
}

bool js_register_qn_Mesh_ISubMesh(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_ISubMesh, qn::Mesh::ISubMesh, "Mesh", "ISubMesh", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(vertexBundelIndices);
  QN_KIT_FIELD(primitiveMode);
  QN_ASSETS_OPTIONAL_RECORD(indexView);
  QN_KIT_FIELD(jointMapIndex);
  QN_ASSETS_OPTIONAL_RECORD(cluster);  // an "IMeshCluster" view while present
  QN_KIT_END();
}

bool js_register_qn_Mesh_IDynamicInfo(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_IDynamicInfo, qn::Mesh::IDynamicInfo, "Mesh", "IDynamicInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(maxSubMeshes);
  QN_KIT_FIELD(maxSubMeshVertices);
  QN_KIT_FIELD(maxSubMeshIndices);
  QN_KIT_END();
}

bool js_register_qn_Mesh_IDynamicStruct(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_IDynamicStruct, qn::Mesh::IDynamicStruct, "Mesh", "IDynamicStruct", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(info);
  QN_KIT_FIELD(bounds);  // new "AABB" copies per read
  QN_KIT_END();
}

bool js_register_qn_Mesh_IStruct(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_IStruct, qn::Mesh::IStruct, "Mesh", "IStruct", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(vertexBundles);  // owned copies
  QN_KIT_FIELD(primitives);
  QN_ASSETS_OPTIONAL_RECORD(minPosition);  // "Vec3" views that detach when unset
  QN_ASSETS_OPTIONAL_RECORD(maxPosition);
  QN_KIT_FIELD(jointMaps);
  QN_ASSETS_OPTIONAL_RECORD(morph);
  QN_ASSETS_OPTIONAL_RECORD(dynamic);
  QN_KIT_FIELD(encoded);
  QN_KIT_FIELD(compressed);
  QN_KIT_FIELD(quantized);
  QN_ASSETS_CUSTOM_METHOD(getMinPosition, StructPosition<&qn::Mesh::IStruct::minPosition>::get);
  QN_ASSETS_CUSTOM_METHOD(setMinPosition, StructPosition<&qn::Mesh::IStruct::minPosition>::set);
  QN_ASSETS_CUSTOM_METHOD(getMaxPosition, StructPosition<&qn::Mesh::IStruct::maxPosition>::get);
  QN_ASSETS_CUSTOM_METHOD(setMaxPosition, StructPosition<&qn::Mesh::IStruct::maxPosition>::set);
  QN_KIT_END();
}

bool js_register_qn_Mesh_ICreateInfo(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Mesh_ICreateInfo, qn::Mesh::ICreateInfo, "Mesh", "ICreateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD_KEYWORD(struct, &KitSelf::meshStruct);  // a view of the record's structure
  QN_KIT_FIELD(data);  // the Uint8Array itself, shared
  QN_KIT_END();
}

bool js_register_qn_Skeleton(se::Object* ns) {
  QN_KIT_BEGIN(qn, Skeleton, qn::Skeleton, "Skeleton", js_qn_Asset_proto);
  QN_KIT_BASE(qn::Asset);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(joints, &jointsOf, &setJoints);
  QN_KIT_PROP(_joints, &jointsOf, &setJoints);
  QN_KIT_PROP(hash, &skeletonHash, &setSkeletonHash);
  QN_KIT_PROP(_hash, &skeletonHash, &setSkeletonHash);
  QN_KIT_PROP_RO(_invBindposes, &inverseBindposesOf);  // new "Mat4" copies per read
  QN_KIT_PROP_RO(inverseBindposes, &inverseBindposesOf);
  QN_KIT_METHOD_FN(_getBindposes, &bindposesOf);
  QN_KIT_METHOD_FN(_setBindposes, &setBindposes);  // drops the inverses and the hash
  QN_KIT_END();
}

bool js_register_qn_ICreateMeshOptions(se::Object* ns) {
  QN_KIT_BEGIN(qn, ICreateMeshOptions, qn::ICreateMeshOptions, "ICreateMeshOptions", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(calculateBounds);
  QN_KIT_END();
}

bool js_register_qn_ICreateDynamicMeshOptions(se::Object* ns) {
  QN_KIT_BEGIN(qn, ICreateDynamicMeshOptions, qn::ICreateDynamicMeshOptions, "ICreateDynamicMeshOptions", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(maxSubMeshes);
  QN_KIT_FIELD(maxSubMeshVertices);
  QN_KIT_FIELD(maxSubMeshIndices);
  QN_KIT_END();
}

bool js_register_qn_MeshUtils(se::Object* ns) {
  QN_KIT_BEGIN(qn, MeshUtils, qn::autobind::MeshUtilsClass, "MeshUtils", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_STATIC_SIG(createMesh, 0, &createMesh3);
  QN_KIT_STATIC_SIG(createMesh, 1, &createMesh2);
  QN_KIT_STATIC_SIG(createMesh, 2, &createMesh1);
  QN_KIT_STATIC_FAMILY(createMesh, kit_sig_createMesh_0, kit_sig_createMesh_1, kit_sig_createMesh_2);
  QN_KIT_STATIC_SIG(createMeshInfo, 0, &createMeshInfo2);
  QN_KIT_STATIC_SIG(createMeshInfo, 1, &createMeshInfo1);
  QN_KIT_STATIC_FAMILY(createMeshInfo, kit_sig_createMeshInfo_0, kit_sig_createMeshInfo_1);
  QN_KIT_STATIC_SIG(createDynamicMesh, 0, &createDynamicMesh4);
  QN_KIT_STATIC_SIG(createDynamicMesh, 1, &createDynamicMesh3);
  QN_KIT_STATIC_SIG(createDynamicMesh, 2, &createDynamicMesh2);
  QN_KIT_STATIC_FAMILY(createDynamicMesh, kit_sig_createDynamicMesh_0, kit_sig_createDynamicMesh_1,
                       kit_sig_createDynamicMesh_2);
  QN_KIT_STATIC_SIG(createDynamicMeshInfo, 0, &createDynamicMeshInfo2);
  QN_KIT_STATIC_SIG(createDynamicMeshInfo, 1, &createDynamicMeshInfo1);
  QN_KIT_STATIC_FAMILY(createDynamicMeshInfo, kit_sig_createDynamicMeshInfo_0,
                       kit_sig_createDynamicMeshInfo_1);
  QN_ASSETS_CUSTOM_STATIC(inflateMesh, DataStepBody<DataStep::Inflate>::body);
  QN_ASSETS_CUSTOM_STATIC(decodeMesh, DataStepBody<DataStep::Decode>::body);
  QN_ASSETS_CUSTOM_STATIC(dequantizeMesh, DataStepBody<DataStep::Dequantize>::body);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
