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
  QN_KIT_CTOR(&newDescriptor<qn::IBlockInfo>);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(members);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_FIELD(defines);
  QN_KIT_END();
}

bool js_register_qn_ISamplerTextureInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISamplerTextureInfo, qn::ISamplerTextureInfo, "ISamplerTextureInfo", nullptr);
  QN_KIT_CTOR(&newDescriptor<qn::ISamplerTextureInfo>);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_FIELD(defines);
  QN_KIT_END();
}

bool js_register_qn_ITextureInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ITextureInfo, qn::ITextureInfo, "ITextureInfo", nullptr);
  QN_KIT_CTOR(&newDescriptor<qn::ITextureInfo>);
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_END();
}

bool js_register_qn_ISamplerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISamplerInfo, qn::ISamplerInfo, "ISamplerInfo", nullptr);
  QN_KIT_CTOR(&newDescriptor<qn::ISamplerInfo>);
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_END();
}

bool js_register_qn_IBufferInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBufferInfo, qn::IBufferInfo, "IBufferInfo", nullptr);
  QN_KIT_CTOR(&newDescriptor<qn::IBufferInfo>);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(memoryAccess);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_END();
}

bool js_register_qn_IImageInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IImageInfo, qn::IImageInfo, "IImageInfo", nullptr);
  QN_KIT_CTOR(&newDescriptor<qn::IImageInfo>);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(memoryAccess);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_END();
}

bool js_register_qn_IInputAttachmentInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IInputAttachmentInfo, qn::IInputAttachmentInfo, "IInputAttachmentInfo", nullptr);
  QN_KIT_CTOR(&newDescriptor<qn::IInputAttachmentInfo>);
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_END();
}

bool js_register_qn_IAttributeInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IAttributeInfo, qn::IAttributeInfo, "IAttributeInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(isNormalized);
  QN_KIT_FIELD(stream);
  QN_KIT_FIELD(isInstanced);
  QN_KIT_FIELD(location);
  QN_KIT_FIELD(defines);
  QN_KIT_END();
}

bool js_register_qn_IDefineInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDefineInfo, qn::IDefineInfo, "IDefineInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(range);
  QN_KIT_FIELD(options);
  QN_KIT_FIELD(defaultVal);
  QN_KIT_FIELD(defines);
  QN_KIT_FIELD(editor);  // texts and flags; replaced whole: the optional rule converts into a fresh map
  QN_KIT_END();
}

bool js_register_qn_IBuiltin(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBuiltin, qn::IBuiltin, "IBuiltin", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(defines);
  QN_KIT_END();
}

bool js_register_qn_IBuiltinInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBuiltinInfo, qn::IBuiltinInfo, "IBuiltinInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(buffers);
  QN_KIT_FIELD(blocks);
  QN_KIT_FIELD(samplerTextures);
  QN_KIT_FIELD(images);
  QN_KIT_END();
}

bool js_register_qn_IBuiltins(se::Object* ns) {
  QN_KIT_BEGIN(qn, IBuiltins, qn::IBuiltins, "IBuiltins", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(globals);     // a view; shares its address with the record itself
  QN_KIT_FIELD(locals);      // a view
  QN_KIT_FIELD(statistics);  // merged entry by entry
  QN_KIT_END();
}

bool js_register_qn_IDescriptorInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDescriptorInfo, qn::IDescriptorInfo, "IDescriptorInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(rate);
  QN_KIT_FIELD(blocks);
  QN_KIT_FIELD(samplerTextures);
  QN_KIT_FIELD(samplers);
  QN_KIT_FIELD(textures);
  QN_KIT_FIELD(buffers);
  QN_KIT_FIELD(images);
  QN_KIT_FIELD(subpassInputs);
  QN_KIT_END();
}

bool js_register_qn_IShaderSource(se::Object* ns) {
  QN_KIT_BEGIN(qn, IShaderSource, qn::IShaderSource, "IShaderSource", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(vert);
  QN_KIT_FIELD(frag);
  QN_KIT_FIELD(compute);
  QN_KIT_END();
}

bool js_register_qn_IShaderInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IShaderInfo, qn::IShaderInfo, "IShaderInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(hash);
  QN_KIT_FIELD(glsl4);  // views; assigning converts into the member in place
  QN_KIT_FIELD(glsl3);
  QN_KIT_FIELD(glsl1);
  QN_KIT_FIELD(builtins);
  QN_KIT_FIELD(defines);
  QN_KIT_FIELD(attributes);
  QN_KIT_FIELD(blocks);
  QN_KIT_FIELD(samplerTextures);
  QN_KIT_FIELD(samplers);
  QN_KIT_FIELD(textures);
  QN_KIT_FIELD(buffers);
  QN_KIT_FIELD(images);
  QN_KIT_FIELD(subpassInputs);
  QN_KIT_FIELD(descriptors);
  QN_ASSETS_CUSTOM_METHOD(getSource, getSourceBody);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
