// Geometric infos, flat buffers and rendering sub-meshes; the built-in resource manager; mesh buffer views,
// morph targets, sub-mesh morphs, morphs and the morph renderings with their instances.
#include "bindings/auto/jsb_assets_auto_mesh.h"

#include "3d/assets/Mesh.h"
#include "3d/assets/MorphRendering.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "scene/Pass.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

// ---- IGeometricInfo -------------------------------------------------------------------------------

// "indices": undefined while absent or empty, else the held Uint8Array, Uint16Array or Uint32Array.
template <const auto& D>
bool indicesGet(se::State& s) {
  if (s.nativeThisObject() == nullptr) return true;
  auto& field = fieldOf<D>(s);
  if (!field) {
    s.rval().setUndefined();
    return true;
  }
  return native_to_sevalue(*field, &s.rval(), s.thisObject());
}
bool assignIndices(boost::optional<IndexArray>* field, const se::Value& v) {
  if (v.isNullOrUndefined()) {
    field->reset();
    return true;
  }
  // Any other value makes the field present: a view of an 8-, 16- or 32-bit unsigned typed array, else a
  // fresh empty index list (which reads undefined).
  IndexArray fresh;
  if (!qn::conv::indexArrayFrom(v, &fresh)) fresh = IndexArray();
  *field = std::move(fresh);
  return true;
}
template <const auto& D>
bool indicesSet(se::State& s) {
  if (s.nativeThisObject() == nullptr) return true;
  if (!assignIndices(&fieldOf<D>(s), s.args()[0])) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  return true;
}
template <const auto& D>
bool indicesAssign(void* record, const se::Value& v, se::Object* /*ctx*/) {
  return assignIndices(&static_cast<IGeometricInfo*>(record)->indices, v);
}

// ---- RenderingSubMesh -----------------------------------------------------------------------------

RenderingSubMesh* makeSubMesh(std::vector<IntrusivePtr<gfx::Buffer>> buffers, gfx::AttributeList attributes,
                              uint32_t mode, gfx::Buffer* index, gfx::Buffer* indirect, bool ownsIndex) {
  return new (std::nothrow)
      RenderingSubMesh(buffers, attributes, static_cast<gfx::PrimitiveMode>(mode), index, indirect, ownsIndex);
}
RenderingSubMesh* makeSubMesh3(std::vector<IntrusivePtr<gfx::Buffer>> b, gfx::AttributeList a, uint32_t m) {
  return makeSubMesh(std::move(b), std::move(a), m, nullptr, nullptr, true);
}
RenderingSubMesh* makeSubMesh4(std::vector<IntrusivePtr<gfx::Buffer>> b, gfx::AttributeList a, uint32_t m,
                               gfx::Buffer* index) {
  return makeSubMesh(std::move(b), std::move(a), m, index, nullptr, true);
}
RenderingSubMesh* makeSubMesh5(std::vector<IntrusivePtr<gfx::Buffer>> b, gfx::AttributeList a, uint32_t m,
                               gfx::Buffer* index, gfx::Buffer* indirect) {
  return makeSubMesh(std::move(b), std::move(a), m, index, indirect, true);
}

Mesh* subMeshMesh(RenderingSubMesh& self) { return self.getMesh(); }
void setSubMeshMesh(RenderingSubMesh& self, Mesh* mesh) { self.setMesh(mesh); }

// "subMeshIdx": undefined and null make the index absent; an index at or past the mesh's primitive count is
// refused (the sub-mesh would read a primitive the mesh does not have) and the index kept.
template <const auto& D>
bool subMeshIdxGet(se::State& s) {
  auto* self = static_cast<RenderingSubMesh*>(s.nativeThisObject());
  if (self == nullptr) return true;
  const auto& idx = self->getSubMeshIdx();
  if (idx) {
    s.rval().setUint32(*idx);
  } else {
    s.rval().setUndefined();
  }
  return true;
}
template <const auto& D>
bool subMeshIdxSet(se::State& s) {
  auto* self = static_cast<RenderingSubMesh*>(s.nativeThisObject());
  if (self == nullptr) return true;
  const se::Value& v = s.args()[0];
  if (v.isNullOrUndefined()) {
    self->setSubMeshIdx(boost::none);
    return true;
  }
  uint32_t idx = 0;
  bool ok = qn::kit::fromScript(v, &idx, s.thisObject(), D.mod);
  if (ok && self->getMesh() != nullptr && idx >= self->getMesh()->getStruct().primitives.size()) ok = false;
  if (!ok) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  self->setSubMeshIdx(idx);
  return true;
}

std::vector<IFlatBuffer> flatBuffersOf(RenderingSubMesh& self) { return self.getFlatBuffers(); }
void setFlatBuffers(RenderingSubMesh& self, const std::vector<IFlatBuffer>& list) { self.setFlatBuffers(list); }
const std::vector<IntrusivePtr<gfx::Buffer>>& jointMappedOf(RenderingSubMesh& self) {
  return self.getJointMappedBuffers();
}
const gfx::InputAssemblerInfo& iaInfoOf(RenderingSubMesh& self) { return self.getIaInfo(); }
int32_t primitiveModeOf(RenderingSubMesh& self) { return static_cast<int32_t>(self.getPrimitiveMode()); }
const IGeometricInfo& geometricInfoOf(RenderingSubMesh& self) { return self.getGeometricInfo(); }
// Views of the kept record let go before it is dropped (they keep their last values).
void invalidateGeometricInfo(RenderingSubMesh& self) {
  const IGeometricInfo& kept = self.getGeometricInfo();
  qn::kit::detachViews(&kept, sizeof(IGeometricInfo));
  self.invalidateGeometricInfo();
}
void setDrawInfo(RenderingSubMesh& self, const gfx::DrawInfo& info) { self.setDrawInfo(info); }
void enableVertexIdChannel(RenderingSubMesh& self, qn::kit::Present<gfx::Device*> device) {
  self.enableVertexIdChannel(device.value);
}

// "getDrawInfo": undefined until one is set, else a view of the stored draw info.
template <const auto& D>
bool drawInfoBody(se::State& s) {
  RenderingSubMesh* self = nullptr;
  bool done = false;
  const bool ok = customPrologue<RenderingSubMesh, D>(s, 0, &self, &done);
  if (done) return ok;
  const auto& info = self->getDrawInfo();
  if (!info) {
    s.rval().setUndefined();
    return true;
  }
  if (!qn::kit::wrapFieldView(const_cast<gfx::DrawInfo*>(&*info), s.thisObject(), &s.rval())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.name);
    return false;
  }
  return true;
}

// ---- morph renderings -----------------------------------------------------------------------------

void setInstanceWeights(MorphRenderingInstance& self, int32_t subMesh, const std::vector<float>& weights) {
  self.setWeights(static_cast<uint32_t>(subMesh), weights);
}
void adaptInstanceState(MorphRenderingInstance& self, int32_t subMesh, gfx::DescriptorSet* set) {
  self.adaptPipelineState(static_cast<uint32_t>(subMesh), set);
}
std::vector<scene::IMacroPatch> instancePatches(MorphRenderingInstance& self, int32_t subMesh) {
  return self.requiredPatches(static_cast<uint32_t>(subMesh));
}
// The engine builds the renderings from the mesh's morph data on the device: both must be given.
StdMorphRendering* makeStdMorphRendering(qn::kit::Present<Mesh*> mesh, qn::kit::Present<gfx::Device*> device) {
  return new (std::nothrow) StdMorphRendering(mesh.value, device.value);
}

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, IGeometricInfo)
QN_KIT_CLASS_GLOBALS(qn, IFlatBuffer)
QN_KIT_CLASS_GLOBALS(qn, RenderingSubMesh)
QN_KIT_CLASS_GLOBALS(qn, BuiltinResMgr)
QN_KIT_CLASS_GLOBALS(qn, IMeshBufferView)
QN_KIT_CLASS_GLOBALS(qn, MorphTarget)
QN_KIT_CLASS_GLOBALS(qn, SubMeshMorph)
QN_KIT_CLASS_GLOBALS(qn, Morph)
QN_KIT_CLASS_GLOBALS(qn, MorphRenderingInstance)
QN_KIT_CLASS_GLOBALS(qn, MorphRendering)
QN_KIT_CLASS_GLOBALS(qn, StdMorphRendering)

bool js_register_qn_IGeometricInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IGeometricInfo, qn::IGeometricInfo, "IGeometricInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_ASSETS_TYPED_FIELD(positions, FLOAT32);
  QN_ASSETS_CUSTOM_FIELD(indices, &KitSelf::indices, indicesGet, indicesSet);
  kitClass.recordField("indices", &indicesAssign<kit_cfield_indices>);
  QN_KIT_FIELD(doubleSided);
  QN_KIT_FIELD(boundingBox);  // a "BoundingBox" view that keeps the record alive
  QN_KIT_END();
}

bool js_register_qn_IFlatBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn, IFlatBuffer, qn::IFlatBuffer, "IFlatBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(stride);
  QN_KIT_FIELD(count);
  QN_ASSETS_TYPED_FIELD(buffer, UINT8);  // copies of the record share the Uint8Array
  QN_KIT_END();
}

bool js_register_qn_RenderingSubMesh(se::Object* ns) {
  QN_KIT_BEGIN(qn, RenderingSubMesh, qn::RenderingSubMesh, "RenderingSubMesh", nullptr);
  QN_KIT_CTOR_SIG(0, &makeSubMesh3);
  QN_KIT_CTOR_SIG(1, &makeSubMesh4);
  QN_KIT_CTOR_SIG(2, &makeSubMesh5);
  QN_KIT_CTOR_SIG(3, &makeSubMesh);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1, kit_ctor_sig_2, kit_ctor_sig_3);
  QN_KIT_PROP(mesh, &subMeshMesh, &setSubMeshMesh);  // not retained by the sub-mesh
  QN_ASSETS_CUSTOM_FIELD(subMeshIdx, nullptr, subMeshIdxGet, subMeshIdxSet);
  QN_KIT_PROP(flatBuffers, &flatBuffersOf, &setFlatBuffers);
  QN_KIT_PROP(_flatBuffers, &flatBuffersOf, &setFlatBuffers);
  QN_KIT_PROP_RO(jointMappedBuffers, &jointMappedOf);
  QN_KIT_PROP_RO(iaInfo, &iaInfoOf);
  QN_KIT_PROP_RO(_iaInfo, &iaInfoOf);
  QN_KIT_PROP_RO(primitiveMode, &primitiveModeOf);
  QN_KIT_METHOD_COPY(getAttributes);
  QN_KIT_METHOD(getVertexBuffers);
  QN_KIT_METHOD(getIndexBuffer);
  QN_KIT_METHOD(indirectBuffer);
  QN_KIT_METHOD_FN(getGeometricInfo, &geometricInfoOf);
  QN_KIT_METHOD_FN(invalidateGeometricInfo, &invalidateGeometricInfo);
  QN_KIT_METHOD(genFlatBuffers);
  QN_KIT_METHOD_FN(setDrawInfo, &setDrawInfo);
  QN_ASSETS_CUSTOM_METHOD(getDrawInfo, drawInfoBody);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD_FN(enableVertexIdChannel, &enableVertexIdChannel);
  QN_KIT_END();
}

bool js_register_qn_BuiltinResMgr(se::Object* ns) {
  QN_KIT_BEGIN(qn, BuiltinResMgr, qn::BuiltinResMgr, "BuiltinResMgr", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_METHOD(initBuiltinRes);
  QN_KIT_METHOD(isInitialized);
  QN_KIT_METHOD(addAsset);
  QN_KIT_METHOD(getAsset);
  QN_KIT_STATIC(getInstance);  // a reference to the engine's manager, never owned
  QN_KIT_END();
}

bool js_register_qn_IMeshBufferView(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMeshBufferView, qn::IMeshBufferView, "IMeshBufferView", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(offset);
  QN_KIT_FIELD(length);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(stride);
  QN_KIT_END();
}

bool js_register_qn_MorphTarget(se::Object* ns) {
  QN_KIT_BEGIN(qn, MorphTarget, qn::MorphTarget, "MorphTarget", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(displacements);  // owned copies
  QN_KIT_END();
}

bool js_register_qn_SubMeshMorph(se::Object* ns) {
  QN_KIT_BEGIN(qn, SubMeshMorph, qn::SubMeshMorph, "SubMeshMorph", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(attributes);
  QN_KIT_FIELD(targets);
  QN_KIT_FIELD(weights);
  QN_KIT_END();
}

bool js_register_qn_Morph(se::Object* ns) {
  QN_KIT_BEGIN(qn, Morph, qn::Morph, "Morph", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(subMeshMorphs);  // elements are copies: a view would dangle when the list moves
  QN_KIT_FIELD(weights);
  QN_KIT_FIELD(targetNames);
  QN_KIT_END();
}

bool js_register_qn_MorphRenderingInstance(se::Object* ns) {
  QN_KIT_BEGIN(qn, MorphRenderingInstance, qn::MorphRenderingInstance, "MorphRenderingInstance", nullptr);
  QN_KIT_METHOD_FN(setWeights, &setInstanceWeights);
  QN_KIT_METHOD_FN(adaptPipelineState, &adaptInstanceState);
  QN_KIT_METHOD_FN(requiredPatches, &instancePatches);
  QN_KIT_METHOD(destroy);
  QN_KIT_END();
}

bool js_register_qn_MorphRendering(se::Object* ns) {
  QN_KIT_BEGIN(qn, MorphRendering, qn::MorphRendering, "MorphRendering", nullptr);
  QN_KIT_METHOD_FACTORY(createInstance);  // the script object holds the new instance
  QN_KIT_END();
}

bool js_register_qn_StdMorphRendering(se::Object* ns) {
  QN_KIT_BEGIN(qn, StdMorphRendering, qn::StdMorphRendering, "StdMorphRendering", js_qn_MorphRendering_proto);
  QN_KIT_BASE(qn::MorphRendering);
  QN_KIT_CTOR(&makeStdMorphRendering);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
