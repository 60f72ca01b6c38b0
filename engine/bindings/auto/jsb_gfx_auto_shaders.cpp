// The shader-resource, shader and input-assembler descriptions of the graphics module. Lists of records are
// copied both ways (each read a fresh array of owned copies); buffer fields and lists take buffers' script
// objects and take no reference.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // buffer fields and lists wrap and check buffers

// Describes to script what a shader is made of and what feeds it: uniform records of several
// kinds, stages and vertex attributes, then the shader description that gathers lists of records,
// and the input assembler that pairs attributes with buffers. Script fills the small records first
// and assigns them in lists to the larger ones. Because those lists are copied on assignment, a
// record changed afterwards has to be assigned again. The register functions themselves only bind
// members and share no other state.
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
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_UniformBlock(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformBlock, qn::gfx::UniformBlock, "UniformBlock", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  // Pushing onto a read array does not reach the block: "block.members.push(u)" grows a temporary
  // array. Build the full array first, then assign it.
  QN_KIT_FIELD(members);
  // A field of its own, not the length of members; assigning one leaves the other as it was.
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

// The uniform classes from here to UniformInputAttachment look alike but are bound to distinct C++
// types with different fields, so they can't share one registration. Check each struct before
// copying a field line between them.
bool js_register_qn_gfx_UniformSamplerTexture(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformSamplerTexture, qn::gfx::UniformSamplerTexture, "UniformSamplerTexture", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_UniformSampler(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformSampler, qn::gfx::UniformSampler, "UniformSampler", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  // This record has no type field, unlike UniformSamplerTexture and UniformTexture on either side
  // of it.
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_UniformTexture(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformTexture, qn::gfx::UniformTexture, "UniformTexture", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_UniformStorageImage(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformStorageImage, qn::gfx::UniformStorageImage, "UniformStorageImage", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(count);
  // Bound only for the two storage records, this one and UniformStorageBuffer; the other uniform
  // records don't have it.
  QN_KIT_FIELD(memoryAccess);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_UniformStorageBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformStorageBuffer, qn::gfx::UniformStorageBuffer, "UniformStorageBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(memoryAccess);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_UniformInputAttachment(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, UniformInputAttachment, qn::gfx::UniformInputAttachment, "UniformInputAttachment", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(flattened);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_ShaderStage(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ShaderStage, qn::gfx::ShaderStage, "ShaderStage", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(stage);
  QN_KIT_FIELD(source);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_Attribute(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Attribute, qn::gfx::Attribute, "Attribute", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(isNormalized);
  QN_KIT_FIELD(stream);
  QN_KIT_FIELD(isInstanced);
  QN_KIT_FIELD(location);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_ShaderInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ShaderInfo, qn::gfx::ShaderInfo, "ShaderInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  // This list and the record lists below are separate copies, so one ShaderStage object can be put
  // in several shader descriptions and later edits to it reach none of them.
  QN_KIT_FIELD(stages);
  QN_KIT_FIELD(attributes);
  QN_KIT_FIELD(blocks);
  QN_KIT_FIELD(buffers);
  QN_KIT_FIELD(samplerTextures);
  QN_KIT_FIELD(samplers);
  QN_KIT_FIELD(textures);
  QN_KIT_FIELD(images);
  QN_KIT_FIELD(subpassInputs);
  // Bound as a plain value: nothing in this registration recomputes it when the name or one of the
  // lists is assigned.
  QN_KIT_FIELD(hash);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_InputAssemblerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, InputAssemblerInfo, qn::gfx::InputAssemblerInfo, "InputAssemblerInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Attributes are copied into the record, so script may drop its own Attribute objects once this
  // is assigned.
  QN_KIT_FIELD(attributes);
  // The buffers, by contrast, are only referred to: script must keep them, and the index and
  // indirect buffers below, alive while this record can still be used.
  QN_KIT_FIELD(vertexBuffers);
  QN_KIT_FIELD(indexBuffer);
  QN_KIT_FIELD(indirectBuffer);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
