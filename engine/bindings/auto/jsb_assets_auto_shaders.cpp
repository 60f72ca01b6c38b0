// Shader descriptions: the seven resource descriptors, attributes, defines, built-ins, descriptor groups,
// shader sources and shader infos. All are plain records: lists are copied both ways, the record members
// (glsl4, glsl3, glsl1, builtins, globals, locals) are views that keep their owner alive.
#include "bindings/auto/jsb_assets_auto.h"

#include "core/assets/EffectAsset.h"

#define QN_KIT_MODULE ::qn::autobind::kAssetsModule

namespace qn {
namespace autobind {
namespace {

// A descriptor made by script starts unbound (see startListElement).
template <typename T>
T* newDescriptor() {
  auto* record = new (std::nothrow) T();
  if (record != nullptr) startListElement(record);
  return record;
}

// getSource: two forms of one string argument (the engine's constant and non-constant lookups, which
// behave alike). A version with a source gives the view of that member, the same object "glsl4" and so
// on give; any other version gives null.
constexpr const char* kGetSourceForms[] = {"js_qn_IShaderInfo_getSource__SWIG_0", "js_qn_IShaderInfo_getSource__SWIG_1"};

// The count line only for a count neither form takes: a refused version has its conversion failure lines.
template <const auto& D>
bool getSourceBody(se::State& s) {
  if (s.args().size() != 1) {
    qn::kit::logNoOverload(D.mod, D.line, s.args().size());
    return false;
  }
  for (const char* form : kGetSourceForms) {
    auto* self = static_cast<IShaderInfo*>(s.nativeThisObject());
    if (self == nullptr) return true;
    std::string version;
    if (!qn::kit::fromScript(s.args()[0], &version, s.thisObject(), D.mod)) {
      qn::kit::logArgRefused(D.mod, D.line, form, s, 0, "a string");
      continue;
    }
    IShaderSource* source = self->getSource(version);
    if (source == nullptr) {
      s.rval().setNull();
      return true;
    }
    if (qn::kit::wrapFieldView(source, s.thisObject(), &s.rval())) return true;
    qn::kit::logConversionFailure(D.mod, D.line, form);
  }
  return false;
}

}  // namespace
}  // namespace autobind
}  // namespace qn

using namespace qn::autobind;  // NOLINT(google-build-using-namespace): the table lines name these functions

QN_KIT_CLASS_GLOBALS(qn, IBlockInfo)
QN_KIT_CLASS_GLOBALS(qn, ISamplerTextureInfo)
QN_KIT_CLASS_GLOBALS(qn, ITextureInfo)
QN_KIT_CLASS_GLOBALS(qn, ISamplerInfo)
QN_KIT_CLASS_GLOBALS(qn, IBufferInfo)
QN_KIT_CLASS_GLOBALS(qn, IImageInfo)
QN_KIT_CLASS_GLOBALS(qn, IInputAttachmentInfo)
QN_KIT_CLASS_GLOBALS(qn, IAttributeInfo)
QN_KIT_CLASS_GLOBALS(qn, IDefineInfo)
QN_KIT_CLASS_GLOBALS(qn, IBuiltin)
QN_KIT_CLASS_GLOBALS(qn, IBuiltinInfo)
QN_KIT_CLASS_GLOBALS(qn, IBuiltins)
QN_KIT_CLASS_GLOBALS(qn, IDescriptorInfo)
QN_KIT_CLASS_GLOBALS(qn, IShaderSource)
QN_KIT_CLASS_GLOBALS(qn, IShaderInfo)

bool js_register_qn_IBlockInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBlockInfo, qn::IBlockInfo, "IBlockInfo", nullptr);
  QN_KIT_CTOR(qn, IBlockInfo, &newDescriptor<qn::IBlockInfo>);
  QN_KIT_FIELD(qn, IBlockInfo, binding);
  QN_KIT_FIELD(qn, IBlockInfo, name);
  QN_KIT_FIELD(qn, IBlockInfo, members);
  QN_KIT_FIELD(qn, IBlockInfo, stageFlags);
  QN_KIT_FIELD(qn, IBlockInfo, defines);
  QN_KIT_END(qn, IBlockInfo);
}

bool js_register_qn_ISamplerTextureInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISamplerTextureInfo, qn::ISamplerTextureInfo, "ISamplerTextureInfo", nullptr);
  QN_KIT_CTOR(qn, ISamplerTextureInfo, &newDescriptor<qn::ISamplerTextureInfo>);
  QN_KIT_FIELD(qn, ISamplerTextureInfo, binding);
  QN_KIT_FIELD(qn, ISamplerTextureInfo, name);
  QN_KIT_FIELD(qn, ISamplerTextureInfo, type);
  QN_KIT_FIELD(qn, ISamplerTextureInfo, count);
  QN_KIT_FIELD(qn, ISamplerTextureInfo, stageFlags);
  QN_KIT_FIELD(qn, ISamplerTextureInfo, defines);
  QN_KIT_END(qn, ISamplerTextureInfo);
}

bool js_register_qn_ITextureInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITextureInfo, qn::ITextureInfo, "ITextureInfo", nullptr);
  QN_KIT_CTOR(qn, ITextureInfo, &newDescriptor<qn::ITextureInfo>);
  QN_KIT_FIELD(qn, ITextureInfo, set);
  QN_KIT_FIELD(qn, ITextureInfo, binding);
  QN_KIT_FIELD(qn, ITextureInfo, name);
  QN_KIT_FIELD(qn, ITextureInfo, type);
  QN_KIT_FIELD(qn, ITextureInfo, count);
  QN_KIT_FIELD(qn, ITextureInfo, stageFlags);
  QN_KIT_END(qn, ITextureInfo);
}

bool js_register_qn_ISamplerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISamplerInfo, qn::ISamplerInfo, "ISamplerInfo", nullptr);
  QN_KIT_CTOR(qn, ISamplerInfo, &newDescriptor<qn::ISamplerInfo>);
  QN_KIT_FIELD(qn, ISamplerInfo, set);
  QN_KIT_FIELD(qn, ISamplerInfo, binding);
  QN_KIT_FIELD(qn, ISamplerInfo, name);
  QN_KIT_FIELD(qn, ISamplerInfo, count);
  QN_KIT_FIELD(qn, ISamplerInfo, stageFlags);
  QN_KIT_END(qn, ISamplerInfo);
}

bool js_register_qn_IBufferInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBufferInfo, qn::IBufferInfo, "IBufferInfo", nullptr);
  QN_KIT_CTOR(qn, IBufferInfo, &newDescriptor<qn::IBufferInfo>);
  QN_KIT_FIELD(qn, IBufferInfo, binding);
  QN_KIT_FIELD(qn, IBufferInfo, name);
  QN_KIT_FIELD(qn, IBufferInfo, memoryAccess);
  QN_KIT_FIELD(qn, IBufferInfo, stageFlags);
  QN_KIT_END(qn, IBufferInfo);
}

bool js_register_qn_IImageInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IImageInfo, qn::IImageInfo, "IImageInfo", nullptr);
  QN_KIT_CTOR(qn, IImageInfo, &newDescriptor<qn::IImageInfo>);
  QN_KIT_FIELD(qn, IImageInfo, binding);
  QN_KIT_FIELD(qn, IImageInfo, name);
  QN_KIT_FIELD(qn, IImageInfo, type);
  QN_KIT_FIELD(qn, IImageInfo, count);
  QN_KIT_FIELD(qn, IImageInfo, memoryAccess);
  QN_KIT_FIELD(qn, IImageInfo, stageFlags);
  QN_KIT_END(qn, IImageInfo);
}

bool js_register_qn_IInputAttachmentInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IInputAttachmentInfo, qn::IInputAttachmentInfo, "IInputAttachmentInfo", nullptr);
  QN_KIT_CTOR(qn, IInputAttachmentInfo, &newDescriptor<qn::IInputAttachmentInfo>);
  QN_KIT_FIELD(qn, IInputAttachmentInfo, set);
  QN_KIT_FIELD(qn, IInputAttachmentInfo, binding);
  QN_KIT_FIELD(qn, IInputAttachmentInfo, name);
  QN_KIT_FIELD(qn, IInputAttachmentInfo, count);
  QN_KIT_FIELD(qn, IInputAttachmentInfo, stageFlags);
  QN_KIT_END(qn, IInputAttachmentInfo);
}

bool js_register_qn_IAttributeInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IAttributeInfo, qn::IAttributeInfo, "IAttributeInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IAttributeInfo);
  QN_KIT_FIELD(qn, IAttributeInfo, name);
  QN_KIT_FIELD(qn, IAttributeInfo, format);
  QN_KIT_FIELD(qn, IAttributeInfo, isNormalized);
  QN_KIT_FIELD(qn, IAttributeInfo, stream);
  QN_KIT_FIELD(qn, IAttributeInfo, isInstanced);
  QN_KIT_FIELD(qn, IAttributeInfo, location);
  QN_KIT_FIELD(qn, IAttributeInfo, defines);
  QN_KIT_END(qn, IAttributeInfo);
}

bool js_register_qn_IDefineInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDefineInfo, qn::IDefineInfo, "IDefineInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IDefineInfo);
  QN_KIT_FIELD(qn, IDefineInfo, name);
  QN_KIT_FIELD(qn, IDefineInfo, type);
  QN_KIT_FIELD(qn, IDefineInfo, range);
  QN_KIT_FIELD(qn, IDefineInfo, options);
  QN_KIT_FIELD(qn, IDefineInfo, defaultVal);
  QN_KIT_FIELD(qn, IDefineInfo, defines);
  QN_KIT_FIELD(qn, IDefineInfo, editor);  // texts and flags; replaced whole: the optional rule converts into a fresh map
  QN_KIT_END(qn, IDefineInfo);
}

bool js_register_qn_IBuiltin(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBuiltin, qn::IBuiltin, "IBuiltin", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IBuiltin);
  QN_KIT_FIELD(qn, IBuiltin, name);
  QN_KIT_FIELD(qn, IBuiltin, defines);
  QN_KIT_END(qn, IBuiltin);
}

bool js_register_qn_IBuiltinInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBuiltinInfo, qn::IBuiltinInfo, "IBuiltinInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IBuiltinInfo);
  QN_KIT_FIELD(qn, IBuiltinInfo, buffers);
  QN_KIT_FIELD(qn, IBuiltinInfo, blocks);
  QN_KIT_FIELD(qn, IBuiltinInfo, samplerTextures);
  QN_KIT_FIELD(qn, IBuiltinInfo, images);
  QN_KIT_END(qn, IBuiltinInfo);
}

bool js_register_qn_IBuiltins(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBuiltins, qn::IBuiltins, "IBuiltins", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IBuiltins);
  QN_KIT_FIELD(qn, IBuiltins, globals);     // a view; shares its address with the record itself
  QN_KIT_FIELD(qn, IBuiltins, locals);      // a view
  QN_KIT_FIELD(qn, IBuiltins, statistics);  // merged entry by entry
  QN_KIT_END(qn, IBuiltins);
}

bool js_register_qn_IDescriptorInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDescriptorInfo, qn::IDescriptorInfo, "IDescriptorInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IDescriptorInfo);
  QN_KIT_FIELD(qn, IDescriptorInfo, rate);
  QN_KIT_FIELD(qn, IDescriptorInfo, blocks);
  QN_KIT_FIELD(qn, IDescriptorInfo, samplerTextures);
  QN_KIT_FIELD(qn, IDescriptorInfo, samplers);
  QN_KIT_FIELD(qn, IDescriptorInfo, textures);
  QN_KIT_FIELD(qn, IDescriptorInfo, buffers);
  QN_KIT_FIELD(qn, IDescriptorInfo, images);
  QN_KIT_FIELD(qn, IDescriptorInfo, subpassInputs);
  QN_KIT_END(qn, IDescriptorInfo);
}

bool js_register_qn_IShaderSource(se::Object* ns) {
  QN_KIT_BEGIN(qn, IShaderSource, qn::IShaderSource, "IShaderSource", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IShaderSource);
  QN_KIT_FIELD(qn, IShaderSource, vert);
  QN_KIT_FIELD(qn, IShaderSource, frag);
  QN_KIT_FIELD(qn, IShaderSource, compute);
  QN_KIT_END(qn, IShaderSource);
}

bool js_register_qn_IShaderInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IShaderInfo, qn::IShaderInfo, "IShaderInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, IShaderInfo);
  QN_KIT_FIELD(qn, IShaderInfo, name);
  QN_KIT_FIELD(qn, IShaderInfo, hash);
  QN_KIT_FIELD(qn, IShaderInfo, glsl4);  // views; assigning converts into the member in place
  QN_KIT_FIELD(qn, IShaderInfo, glsl3);
  QN_KIT_FIELD(qn, IShaderInfo, glsl1);
  QN_KIT_FIELD(qn, IShaderInfo, builtins);
  QN_KIT_FIELD(qn, IShaderInfo, defines);
  QN_KIT_FIELD(qn, IShaderInfo, attributes);
  QN_KIT_FIELD(qn, IShaderInfo, blocks);
  QN_KIT_FIELD(qn, IShaderInfo, samplerTextures);
  QN_KIT_FIELD(qn, IShaderInfo, samplers);
  QN_KIT_FIELD(qn, IShaderInfo, textures);
  QN_KIT_FIELD(qn, IShaderInfo, buffers);
  QN_KIT_FIELD(qn, IShaderInfo, images);
  QN_KIT_FIELD(qn, IShaderInfo, subpassInputs);
  QN_KIT_FIELD(qn, IShaderInfo, descriptors);
  QN_ASSETS_CUSTOM_METHOD(qn, IShaderInfo, getSource, getSourceBody);
  QN_KIT_END(qn, IShaderInfo);
}
