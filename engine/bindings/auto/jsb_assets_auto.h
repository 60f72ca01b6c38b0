#pragma once
// The asset script module: classes on the "jsb" namespace object. Sources: jsb_assets_auto.cpp (the module
// registration), jsb_assets_auto_records.cpp (errors,
// bounding boxes, native dependencies and geometry descriptions), jsb_assets_auto_textures.cpp (asset base,
// texture base, simple and 2D textures), jsb_assets_auto_cube.cpp (cube textures, render textures and
// buffer assets), jsb_assets_auto_passes.cpp (material property, pipeline-state, pass and technique
// descriptions), jsb_assets_auto_shaders.cpp (shader resource descriptors, attributes, defines, built-ins,
// descriptor groups, shader sources and infos), jsb_assets_auto_effect.cpp (the effect asset and its registry),
// jsb_assets_auto_image.cpp (image sources, image, scene and text assets), jsb_assets_auto_material.cpp
// (material creation records and materials), jsb_assets_auto_submesh.cpp (geometric infos, flat buffers,
// rendering sub-meshes, the built-in manager, morph records and renderings), jsb_assets_auto_mesh.cpp
// (meshes, their layout records, skeletons and the mesh builders).
// The conversions other modules share live in bindings/manual/jsb_conversions_assets.h.
//
// The asset module's first half `register_all_assets` (`jsb_assets_auto*.cpp`: 32 record, asset, texture,
// render-texture, buffer-asset and pass-description classes, and the least "ImageAsset"; its shared
// conversions in `bindings/manual/jsb_conversions_assets.cpp`).
#include <boost/optional.hpp>

#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/kit/Kit.h"

// The module's records, read by their fields and handed out as wrapped copies.
namespace qn {
struct BoundingBox;
struct IFlatBuffer;
struct CustomAttribute;
struct DynamicCustomAttribute;
struct ICreateDynamicMeshOptions;
struct ICreateMeshOptions;
struct IDynamicGeometry;
struct IGeometry;
struct IMaterialInfo;
struct IRenderTextureCreateInfo;
struct ITexture2DCreateInfo;
struct ITextureCubeMipmap;
struct ITextureCubeSerializeMipmapData;
struct MipmapAtlasLayoutInfo;
struct TextureCubeMipmapAtlasInfo;
struct IMeshBufferView;
struct Morph;
struct MorphTarget;
struct SubMeshMorph;
}  // namespace qn
QN_KIT_RECORD(qn::BoundingBox);
QN_KIT_RECORD(qn::IFlatBuffer);
QN_KIT_RECORD(qn::CustomAttribute);
QN_KIT_RECORD(qn::DynamicCustomAttribute);
QN_KIT_RECORD(qn::ICreateDynamicMeshOptions);
QN_KIT_RECORD(qn::ICreateMeshOptions);
QN_KIT_RECORD(qn::IDynamicGeometry);
QN_KIT_RECORD(qn::IGeometry);
QN_KIT_RECORD(qn::IMaterialInfo);
QN_KIT_RECORD(qn::IRenderTextureCreateInfo);
QN_KIT_RECORD(qn::ITexture2DCreateInfo);
QN_KIT_RECORD(qn::ITextureCubeMipmap);
QN_KIT_RECORD(qn::ITextureCubeSerializeMipmapData);
QN_KIT_RECORD(qn::MipmapAtlasLayoutInfo);
QN_KIT_RECORD(qn::TextureCubeMipmapAtlasInfo);
QN_KIT_RECORD(qn::IMeshBufferView);
QN_KIT_RECORD(qn::Morph);
QN_KIT_RECORD(qn::MorphTarget);
QN_KIT_RECORD(qn::SubMeshMorph);

namespace qn {
namespace autobind {
// The path every report of the module prints; enumerations are read as unsigned 32-bit numbers and handed
// back signed.
inline constexpr qn::kit::Module kAssetsModule{"bindings/auto/jsb_assets_auto", qn::kit::EnumArg::Uint32, true,
                                               false};

// ---- properties the kit's field rules do not cover -------------------------------------------------

// A property with hand-written bodies (binding names and table line for the reports).
template <typename MP>
struct CustomField {
  const qn::kit::Module* mod;
  const char* getName;
  const char* setName;
  int line;
  const char* script;
  MP member;
};
template <typename MP>
CustomField(const qn::kit::Module*, const char*, const char*, int, const char*, MP) -> CustomField<MP>;

template <const auto& D>
auto& fieldOf(se::State& s) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename qn::kit::MemberOwner<MP>::type;
  return static_cast<Owner*>(s.nativeThisObject())->*(D.member);
}

// An optional record field read as a live view of the record inside its owner (undefined while unset); the
// view keeps the owner's script object alive and detaches when the field is unset.
template <const auto& D>
bool optionalViewGet(se::State& s) {
  if (s.nativeThisObject() == nullptr) return true;
  auto& field = fieldOf<D>(s);
  if (!field) {
    s.rval().setUndefined();
    return true;
  }
  if (!qn::kit::wrapFieldView(&*field, s.thisObject(), &s.rval())) {
    qn::kit::logConversionFailure(D.mod, D.line, D.getName);
    return false;
  }
  return true;
}

// Assigns a value onto an optional record field: undefined and null unset it (views into it detach);
// anything else is converted onto a fresh record and assigned over the held one in place (views see the
// new values), marked set also when the conversion failed.
template <typename R>
bool assignOptionalRecord(boost::optional<R>* field, const se::Value& v, se::Object* ctx, const qn::kit::Module* m) {
  if (v.isNullOrUndefined()) {
    if (*field) qn::kit::detachViews(&**field, sizeof(R));
    field->reset();
    return true;
  }
  R fresh{};
  const bool ok = qn::kit::fromScript(v, &fresh, ctx, m);
  if (*field) {
    **field = std::move(fresh);
  } else {
    *field = std::move(fresh);
  }
  return ok;
}

template <const auto& D>
bool optionalRecordSet(se::State& s) {
  if (s.nativeThisObject() == nullptr) return true;
  if (!assignOptionalRecord(&fieldOf<D>(s), s.args()[0], s.thisObject(), D.mod)) {
    qn::kit::logConversionFailure(D.mod, D.line, D.setName);
    return false;
  }
  return true;
}

template <const auto& D>
bool optionalRecordAssign(void* record, const se::Value& v, se::Object* ctx) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  using Owner = typename qn::kit::MemberOwner<MP>::type;
  return assignOptionalRecord(&(static_cast<Owner*>(record)->*(D.member)), v, ctx, D.mod);
}

// A property with its own get and set bodies.
#define QN_ASSETS_CUSTOM_FIELD(M, MEMBER, GET, SET)                                                                 \
  QN_KIT_MEMBER_NAME(kit_cfield_get_##M, #M "_get");                                                                \
  QN_KIT_MEMBER_NAME(kit_cfield_set_##M, #M "_set");                                                                \
  static constexpr ::qn::autobind::CustomField kit_cfield_##M{&QN_KIT_MODULE, kit_cfield_get_##M.text,              \
                                                             kit_cfield_set_##M.text, __LINE__, #M, MEMBER};        \
  kitClass.property(#M, &::qn::kit::getterEntry<kit_cfield_##M, GET<kit_cfield_##M>>,                               \
                    &::qn::kit::setterEntry<kit_cfield_##M, SET<kit_cfield_##M>>, kit_cfield_##M.getName,           \
                    kit_cfield_##M.setName)

// The script-facing type of a field bound by hand: the field's own (for the API reference).
template <const auto& D>
void fieldSignature(std::string& out) {
  using MP = std::remove_cv_t<decltype(D.member)>;
  qn::kit::writeScriptType<typename qn::kit::MemberOwner<MP>::field>(out);
}

// An optional record field bound as a view (getter) and an in-place assignment (setter, struct converter).
#define QN_ASSETS_OPTIONAL_RECORD(M)                                                                           \
  QN_ASSETS_CUSTOM_FIELD(M, &KitSelf::M, ::qn::autobind::optionalViewGet, ::qn::autobind::optionalRecordSet);  \
  kitClass.signature("property", #M, &::qn::autobind::fieldSignature<kit_cfield_##M>);                         \
  kitClass.recordField(#M, &::qn::autobind::optionalRecordAssign<kit_cfield_##M>)

// A method with a hand-written body (count checked by the body).
template <const auto& D, se::Implementation Impl>
void methodEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::wrapFunctionCall(info, Impl, D.name);
}
struct CustomMethod {
  const qn::kit::Module* mod;
  const char* name;
  int line;
};
#define QN_ASSETS_CUSTOM_METHOD(M, BODY)                                                                              \
  QN_KIT_MEMBER_NAME(kit_cmethod_name_##M, #M);                                                                       \
  static constexpr ::qn::autobind::CustomMethod kit_cmethod_##M{&QN_KIT_MODULE, kit_cmethod_name_##M.text, __LINE__}; \
  kitClass.function(#M, &::qn::autobind::methodEntry<kit_cmethod_##M, BODY<kit_cmethod_##M>>,                         \
                    kit_cmethod_##M.name)

// Checks the argument count of a hand-written body (the kit's count message) and finds the native this.
template <typename T, const auto& D>
bool customPrologue(se::State& s, size_t expected, T** self, bool* done) {
  *done = false;
  if (s.args().size() != expected) {
    qn::kit::logArgCount(D.mod, D.line, s.args().size(), expected);
    *done = true;
    return false;
  }
  *self = static_cast<T*>(s.nativeThisObject());
  if (*self == nullptr) {
    *done = true;
    return true;
  }
  return true;
}

}  // namespace autobind
}  // namespace qn

#define QN_ASSETS_CLASSES(X)         \
  X(Error)                           \
  X(BoundingBox)                     \
  X(VertexIdChannel)                 \
  X(NativeDep)                       \
  X(IGeometryOptions)                \
  X(CustomAttribute)                 \
  X(IGeometry)                       \
  X(DynamicCustomAttribute)          \
  X(IDynamicGeometry)                \
  X(Asset)                           \
  X(TextureBase)                     \
  X(SimpleTexture)                   \
  X(ITexture2DSerializeData)         \
  X(ITexture2DCreateInfo)            \
  X(Texture2D)                       \
  X(ITextureCubeMipmap)              \
  X(ITextureCubeSerializeMipmapData) \
  X(MipmapAtlasLayoutInfo)           \
  X(TextureCubeMipmapAtlasInfo)      \
  X(TextureCubeSerializeData)        \
  X(TextureCube)                     \
  X(IRenderTextureCreateInfo)        \
  X(RenderTexture)                   \
  X(BufferAsset)                     \
  X(IPropertyInfo)                   \
  X(RasterizerStateInfo)             \
  X(DepthStencilStateInfo)           \
  X(BlendTargetInfo)                 \
  X(BlendStateInfo)                  \
  X(IPassStates)                     \
  X(IPassInfoFull)                   \
  X(ITechniqueInfo)                  \
  X(IBlockInfo)                      \
  X(ISamplerTextureInfo)             \
  X(ITextureInfo)                    \
  X(ISamplerInfo)                    \
  X(IBufferInfo)                     \
  X(IImageInfo)                      \
  X(IInputAttachmentInfo)            \
  X(IAttributeInfo)                  \
  X(IDefineInfo)                     \
  X(IBuiltin)                        \
  X(IBuiltinInfo)                    \
  X(IBuiltins)                       \
  X(IDescriptorInfo)                 \
  X(IShaderSource)                   \
  X(IShaderInfo)                     \
  X(EffectAsset)                     \
  X(IMemoryImageSource)              \
  X(ImageAsset)                      \
  X(SceneAsset)                      \
  X(TextAsset)                       \
  X(IMaterialInfo)                   \
  X(Material)                        \
  X(IGeometricInfo)                  \
  X(IFlatBuffer)                     \
  X(RenderingSubMesh)                \
  X(BuiltinResMgr)                   \
  X(IMeshBufferView)                 \
  X(MorphTarget)                     \
  X(SubMeshMorph)                    \
  X(Morph)                           \
  X(MorphRenderingInstance)          \
  X(MorphRendering)                  \
  X(StdMorphRendering)               \
  X(Mesh)                            \
  X(Mesh_IVertexBundle)              \
  X(Mesh_IMeshCluster)               \
  X(Mesh_ISubMesh)                   \
  X(Mesh_IDynamicInfo)               \
  X(Mesh_IDynamicStruct)             \
  X(Mesh_IStruct)                    \
  X(Mesh_ICreateInfo)                \
  X(Skeleton)                        \
  X(ICreateMeshOptions)              \
  X(ICreateDynamicMeshOptions)       \
  X(MeshUtils)

#define QN_ASSETS_DECLARE(C)            \
  QN_KIT_DECLARE_CLASS_GLOBALS(qn, C)   \
  bool js_register_qn_##C(se::Object* ns);
QN_ASSETS_CLASSES(QN_ASSETS_DECLARE)
#undef QN_ASSETS_DECLARE

// The core module's object base: the parent of "Asset".
QN_KIT_DECLARE_CLASS_GLOBALS(qn, QNObject)

bool register_all_assets(se::Object* global);
