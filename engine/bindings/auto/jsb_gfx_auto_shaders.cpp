// The shader-resource, shader and input-assembler descriptions of the graphics module. Lists of records are
// copied both ways (each read a fresh array of owned copies); buffer fields and lists take buffers' script
// objects and take no reference.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // buffer fields and lists wrap and check buffers

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, Uniform)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformBlock)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformSamplerTexture)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformSampler)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformTexture)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformStorageImage)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformStorageBuffer)
QN_KIT_CLASS_GLOBALS(qn_gfx, UniformInputAttachment)
QN_KIT_CLASS_GLOBALS(qn_gfx, ShaderStage)
QN_KIT_CLASS_GLOBALS(qn_gfx, Attribute)
QN_KIT_CLASS_GLOBALS(qn_gfx, ShaderInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, InputAssemblerInfo)

bool js_register_qn_gfx_Uniform(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Uniform, qn::gfx::Uniform, "Uniform", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Uniform);
  QN_KIT_FIELD(qn_gfx, Uniform, name);
  QN_KIT_FIELD(qn_gfx, Uniform, type);
  QN_KIT_FIELD(qn_gfx, Uniform, count);
  QN_KIT_RECORD_COPY(qn_gfx, Uniform);
  QN_KIT_END(qn_gfx, Uniform);
}

bool js_register_qn_gfx_UniformBlock(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformBlock, qn::gfx::UniformBlock, "UniformBlock", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformBlock);
  QN_KIT_FIELD(qn_gfx, UniformBlock, set);
  QN_KIT_FIELD(qn_gfx, UniformBlock, binding);
  QN_KIT_FIELD(qn_gfx, UniformBlock, name);
  QN_KIT_FIELD(qn_gfx, UniformBlock, members);
  QN_KIT_FIELD(qn_gfx, UniformBlock, count);
  QN_KIT_FIELD(qn_gfx, UniformBlock, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformBlock);
  QN_KIT_END(qn_gfx, UniformBlock);
}

bool js_register_qn_gfx_UniformSamplerTexture(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformSamplerTexture, qn::gfx::UniformSamplerTexture, "UniformSamplerTexture", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformSamplerTexture);
  QN_KIT_FIELD(qn_gfx, UniformSamplerTexture, set);
  QN_KIT_FIELD(qn_gfx, UniformSamplerTexture, binding);
  QN_KIT_FIELD(qn_gfx, UniformSamplerTexture, name);
  QN_KIT_FIELD(qn_gfx, UniformSamplerTexture, type);
  QN_KIT_FIELD(qn_gfx, UniformSamplerTexture, count);
  QN_KIT_FIELD(qn_gfx, UniformSamplerTexture, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformSamplerTexture);
  QN_KIT_END(qn_gfx, UniformSamplerTexture);
}

bool js_register_qn_gfx_UniformSampler(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformSampler, qn::gfx::UniformSampler, "UniformSampler", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformSampler);
  QN_KIT_FIELD(qn_gfx, UniformSampler, set);
  QN_KIT_FIELD(qn_gfx, UniformSampler, binding);
  QN_KIT_FIELD(qn_gfx, UniformSampler, name);
  QN_KIT_FIELD(qn_gfx, UniformSampler, count);
  QN_KIT_FIELD(qn_gfx, UniformSampler, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformSampler);
  QN_KIT_END(qn_gfx, UniformSampler);
}

bool js_register_qn_gfx_UniformTexture(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformTexture, qn::gfx::UniformTexture, "UniformTexture", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformTexture);
  QN_KIT_FIELD(qn_gfx, UniformTexture, set);
  QN_KIT_FIELD(qn_gfx, UniformTexture, binding);
  QN_KIT_FIELD(qn_gfx, UniformTexture, name);
  QN_KIT_FIELD(qn_gfx, UniformTexture, type);
  QN_KIT_FIELD(qn_gfx, UniformTexture, count);
  QN_KIT_FIELD(qn_gfx, UniformTexture, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformTexture);
  QN_KIT_END(qn_gfx, UniformTexture);
}

bool js_register_qn_gfx_UniformStorageImage(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformStorageImage, qn::gfx::UniformStorageImage, "UniformStorageImage", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformStorageImage);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, set);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, binding);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, name);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, type);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, count);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, memoryAccess);
  QN_KIT_FIELD(qn_gfx, UniformStorageImage, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformStorageImage);
  QN_KIT_END(qn_gfx, UniformStorageImage);
}

bool js_register_qn_gfx_UniformStorageBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformStorageBuffer, qn::gfx::UniformStorageBuffer, "UniformStorageBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformStorageBuffer);
  QN_KIT_FIELD(qn_gfx, UniformStorageBuffer, set);
  QN_KIT_FIELD(qn_gfx, UniformStorageBuffer, binding);
  QN_KIT_FIELD(qn_gfx, UniformStorageBuffer, name);
  QN_KIT_FIELD(qn_gfx, UniformStorageBuffer, count);
  QN_KIT_FIELD(qn_gfx, UniformStorageBuffer, memoryAccess);
  QN_KIT_FIELD(qn_gfx, UniformStorageBuffer, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformStorageBuffer);
  QN_KIT_END(qn_gfx, UniformStorageBuffer);
}

bool js_register_qn_gfx_UniformInputAttachment(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformInputAttachment, qn::gfx::UniformInputAttachment, "UniformInputAttachment", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, UniformInputAttachment);
  QN_KIT_FIELD(qn_gfx, UniformInputAttachment, set);
  QN_KIT_FIELD(qn_gfx, UniformInputAttachment, binding);
  QN_KIT_FIELD(qn_gfx, UniformInputAttachment, name);
  QN_KIT_FIELD(qn_gfx, UniformInputAttachment, count);
  QN_KIT_FIELD(qn_gfx, UniformInputAttachment, flattened);
  QN_KIT_RECORD_COPY(qn_gfx, UniformInputAttachment);
  QN_KIT_END(qn_gfx, UniformInputAttachment);
}

bool js_register_qn_gfx_ShaderStage(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ShaderStage, qn::gfx::ShaderStage, "ShaderStage", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, ShaderStage);
  QN_KIT_FIELD(qn_gfx, ShaderStage, stage);
  QN_KIT_FIELD(qn_gfx, ShaderStage, source);
  QN_KIT_RECORD_COPY(qn_gfx, ShaderStage);
  QN_KIT_END(qn_gfx, ShaderStage);
}

bool js_register_qn_gfx_Attribute(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Attribute, qn::gfx::Attribute, "Attribute", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Attribute);
  QN_KIT_FIELD(qn_gfx, Attribute, name);
  QN_KIT_FIELD(qn_gfx, Attribute, format);
  QN_KIT_FIELD(qn_gfx, Attribute, isNormalized);
  QN_KIT_FIELD(qn_gfx, Attribute, stream);
  QN_KIT_FIELD(qn_gfx, Attribute, isInstanced);
  QN_KIT_FIELD(qn_gfx, Attribute, location);
  QN_KIT_RECORD_COPY(qn_gfx, Attribute);
  QN_KIT_END(qn_gfx, Attribute);
}

bool js_register_qn_gfx_ShaderInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ShaderInfo, qn::gfx::ShaderInfo, "ShaderInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, ShaderInfo);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, name);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, stages);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, attributes);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, blocks);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, buffers);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, samplerTextures);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, samplers);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, textures);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, images);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, subpassInputs);
  QN_KIT_FIELD(qn_gfx, ShaderInfo, hash);
  QN_KIT_RECORD_COPY(qn_gfx, ShaderInfo);
  QN_KIT_END(qn_gfx, ShaderInfo);
}

bool js_register_qn_gfx_InputAssemblerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, InputAssemblerInfo, qn::gfx::InputAssemblerInfo, "InputAssemblerInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, InputAssemblerInfo);
  QN_KIT_FIELD(qn_gfx, InputAssemblerInfo, attributes);
  QN_KIT_FIELD(qn_gfx, InputAssemblerInfo, vertexBuffers);
  QN_KIT_FIELD(qn_gfx, InputAssemblerInfo, indexBuffer);
  QN_KIT_FIELD(qn_gfx, InputAssemblerInfo, indirectBuffer);
  QN_KIT_RECORD_COPY(qn_gfx, InputAssemblerInfo);
  QN_KIT_END(qn_gfx, InputAssemblerInfo);
}
