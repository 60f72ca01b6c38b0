// The graphics-object classes of the graphics module, first part: the common base (script-constructible,
// owning holder), buffers, descriptor sets and their layouts, pipeline layouts, framebuffers, input
// assemblers and pipeline states. Objects the device created reach script through the shared device-object
// wrappers (one reference per wrapper); struct members handed out are live views that keep their owner's
// script object (and with it the owner) alive.
#include "bindings/auto/jsb_gfx_auto_objects.h"

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, GFXObject)
QN_KIT_CLASS_GLOBALS(qn_gfx, Buffer)
QN_KIT_CLASS_GLOBALS(qn_gfx, DescriptorSet)
QN_KIT_CLASS_GLOBALS(qn_gfx, DescriptorSetLayout)
QN_KIT_CLASS_GLOBALS(qn_gfx, Framebuffer)
QN_KIT_CLASS_GLOBALS(qn_gfx, InputAssembler)
QN_KIT_CLASS_GLOBALS(qn_gfx, PipelineLayout)
QN_KIT_CLASS_GLOBALS(qn_gfx, PipelineState)

namespace {
using namespace qn::gfx;
using qn::autobind::logRefused;
using qn::autobind::Required;

GFXObject* newGFXObject(ObjectType type) { return new (std::nothrow) GFXObject(type); }
uint32_t objectIDOf(const GFXObject& o) { return o.getObjectID(); }
uint32_t objectIDStatic(const GFXObject* o) { return GFXObject::getObjectID(o); }
void resizeBuffer(Buffer& b, uint32_t size) { b.resize(size); }

// Descriptor-set binds: the layout must have the binding and the index must be below its count.
bool bindable(const DescriptorSet& ds, uint32_t binding, uint32_t index, const char* name) {
  if (ds.descriptorIndex(binding, index) == INVALID_BINDING) {
    logRefused(name, "no descriptor at that binding and index in the set's layout");
    return false;
  }
  return true;
}
std::optional<bool> bindBufferJSB(DescriptorSet& ds, uint32_t binding, Required<Buffer> buffer, uint32_t index) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindBufferJSB")) return std::nullopt;
  return ds.bindBufferJSB(binding, buffer.value, index);
}
std::optional<bool> bindTextureJSB(DescriptorSet& ds, uint32_t binding, Required<Texture> texture, uint32_t index,
                                   AccessFlags flags) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindTextureJSB")) return std::nullopt;
  return ds.bindTextureJSB(binding, texture.value, index, flags);
}
std::optional<bool> bindSamplerJSB(DescriptorSet& ds, uint32_t binding, Sampler* sampler, uint32_t index) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindSamplerJSB")) return std::nullopt;
  return ds.bindSamplerJSB(binding, sampler, index);
}
bool bindBuffer4(DescriptorSet& ds, uint32_t binding, Required<Buffer> b, uint32_t index, AccessFlags flags) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindBuffer")) return false;
  ds.bindBuffer(binding, b.value, index, flags);
  return true;
}
bool bindBuffer3(DescriptorSet& ds, uint32_t binding, Required<Buffer> b, uint32_t index) {
  return bindBuffer4(ds, binding, b, index, AccessFlagBit::NONE);
}
bool bindBuffer2(DescriptorSet& ds, uint32_t binding, Required<Buffer> b) {
  return bindBuffer4(ds, binding, b, 0, AccessFlagBit::NONE);
}
bool bindTexture4(DescriptorSet& ds, uint32_t binding, Required<Texture> t, uint32_t index, AccessFlags flags) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindTexture")) return false;
  ds.bindTexture(binding, t.value, index, flags);
  return true;
}
bool bindTexture3(DescriptorSet& ds, uint32_t binding, Required<Texture> t, uint32_t index) {
  return bindTexture4(ds, binding, t, index, AccessFlagBit::NONE);
}
bool bindTexture2(DescriptorSet& ds, uint32_t binding, Required<Texture> t) {
  return bindTexture4(ds, binding, t, 0, AccessFlagBit::NONE);
}
// A null sampler clears the descriptor.
bool bindSampler3(DescriptorSet& ds, uint32_t binding, Sampler* s, uint32_t index) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindSampler")) return false;
  ds.bindSampler(binding, s, index);
  return true;
}
bool bindSampler2(DescriptorSet& ds, uint32_t binding, Sampler* s) { return bindSampler3(ds, binding, s, 0); }
Buffer* getBuffer0(const DescriptorSet& ds, uint32_t binding, uint32_t index) { return ds.getBuffer(binding, index); }
Buffer* getBuffer1(const DescriptorSet& ds, uint32_t binding) { return ds.getBuffer(binding, 0); }
Texture* getTexture0(const DescriptorSet& ds, uint32_t binding, uint32_t index) { return ds.getTexture(binding, index); }
Texture* getTexture1(const DescriptorSet& ds, uint32_t binding) { return ds.getTexture(binding, 0); }
Sampler* getSampler0(const DescriptorSet& ds, uint32_t binding, uint32_t index) { return ds.getSampler(binding, index); }
Sampler* getSampler1(const DescriptorSet& ds, uint32_t binding) { return ds.getSampler(binding, 0); }

// The input assembler's vertex offset as an unsigned 32-bit number (the draw-info view reads it signed).
uint32_t vertexOffsetOf(const InputAssembler& ia) { return static_cast<uint32_t>(ia.getVertexOffset()); }
void setVertexOffset(InputAssembler& ia, uint32_t v) { ia.setVertexOffset(static_cast<int32_t>(v)); }
DrawInfo& drawInfoOf(InputAssembler& ia) { return const_cast<DrawInfo&>(ia.getDrawInfo()); }
InputState& inputStateOf(PipelineState& p) { return const_cast<InputState&>(p.getInputState()); }
RasterizerState& rasterizerStateOf(PipelineState& p) { return const_cast<RasterizerState&>(p.getRasterizerState()); }
DepthStencilState& depthStencilStateOf(PipelineState& p) {
  return const_cast<DepthStencilState&>(p.getDepthStencilState());
}
BlendState& blendStateOf(PipelineState& p) { return const_cast<BlendState&>(p.getBlendState()); }
}  // namespace

bool js_register_qn_gfx_GFXObject(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GFXObject, qn::gfx::GFXObject, "GFXObject", nullptr);
  QN_KIT_CTOR_HOLDER(qn_gfx, GFXObject, Shared, &newGFXObject);
  QN_KIT_PROP_RO(qn_gfx, GFXObject, objectType, &KitSelf::getObjectType);
  QN_KIT_PROP_RO(qn_gfx, GFXObject, objectID, &objectIDOf);
  QN_KIT_PROP_RO(qn_gfx, GFXObject, typedID, &KitSelf::getTypedID);
  QN_KIT_STATIC_FN(qn_gfx, GFXObject, getObjectID, &objectIDStatic);
  QN_KIT_END(qn_gfx, GFXObject);
}

bool js_register_qn_gfx_Buffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Buffer, qn::gfx::Buffer, "Buffer", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, Buffer, usage, &KitSelf::getUsage);
  QN_KIT_PROP_RO(qn_gfx, Buffer, memUsage, &KitSelf::getMemUsage);
  QN_KIT_PROP_RO(qn_gfx, Buffer, stride, &KitSelf::getStride);
  QN_KIT_PROP_RO(qn_gfx, Buffer, count, &KitSelf::getCount);
  QN_KIT_PROP_RO(qn_gfx, Buffer, size, &KitSelf::getSize);
  QN_KIT_PROP_RO(qn_gfx, Buffer, flags, &KitSelf::getFlags);
  QN_KIT_METHOD_FN(qn_gfx, Buffer, resize, &resizeBuffer);
  QN_KIT_METHOD(qn_gfx, Buffer, destroy);
  QN_KIT_METHOD(qn_gfx, Buffer, isBufferView);
  QN_KIT_STATIC(qn_gfx, Buffer, computeHash);
  QN_KIT_END(qn_gfx, Buffer);
}

bool js_register_qn_gfx_DescriptorSet(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSet, qn::gfx::DescriptorSet, "DescriptorSet", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, DescriptorSet, layout, &KitSelf::getLayout);
  QN_KIT_METHOD(qn_gfx, DescriptorSet, initialize);
  QN_KIT_METHOD(qn_gfx, DescriptorSet, destroy);
  QN_KIT_METHOD(qn_gfx, DescriptorSet, update);
  QN_GFX_CHECKED(qn_gfx, DescriptorSet, bindBufferJSB, &bindBufferJSB);
  QN_GFX_CHECKED(qn_gfx, DescriptorSet, bindTextureJSB, &bindTextureJSB);
  QN_GFX_CHECKED(qn_gfx, DescriptorSet, bindSamplerJSB, &bindSamplerJSB);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindBuffer, 0, &bindBuffer4);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindBuffer, 1, &bindBuffer3);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindBuffer, 2, &bindBuffer2);
  QN_GFX_CHECKED_FAMILY(qn_gfx, DescriptorSet, bindBuffer, kit_sig_bindBuffer_0, kit_sig_bindBuffer_1,
                        kit_sig_bindBuffer_2);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindTexture, 0, &bindTexture4);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindTexture, 1, &bindTexture3);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindTexture, 2, &bindTexture2);
  QN_GFX_CHECKED_FAMILY(qn_gfx, DescriptorSet, bindTexture, kit_sig_bindTexture_0, kit_sig_bindTexture_1,
                        kit_sig_bindTexture_2);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindSampler, 0, &bindSampler3);
  QN_KIT_SIG(qn_gfx, DescriptorSet, bindSampler, 1, &bindSampler2);
  QN_GFX_CHECKED_FAMILY(qn_gfx, DescriptorSet, bindSampler, kit_sig_bindSampler_0, kit_sig_bindSampler_1);
  QN_KIT_SIG(qn_gfx, DescriptorSet, getBuffer, 0, &getBuffer0);
  QN_KIT_SIG(qn_gfx, DescriptorSet, getBuffer, 1, &getBuffer1);
  QN_KIT_METHOD_FAMILY(qn_gfx, DescriptorSet, getBuffer, kit_sig_getBuffer_0, kit_sig_getBuffer_1);
  QN_KIT_SIG(qn_gfx, DescriptorSet, getTexture, 0, &getTexture0);
  QN_KIT_SIG(qn_gfx, DescriptorSet, getTexture, 1, &getTexture1);
  QN_KIT_METHOD_FAMILY(qn_gfx, DescriptorSet, getTexture, kit_sig_getTexture_0, kit_sig_getTexture_1);
  QN_KIT_SIG(qn_gfx, DescriptorSet, getSampler, 0, &getSampler0);
  QN_KIT_SIG(qn_gfx, DescriptorSet, getSampler, 1, &getSampler1);
  QN_KIT_METHOD_FAMILY(qn_gfx, DescriptorSet, getSampler, kit_sig_getSampler_0, kit_sig_getSampler_1);
  QN_KIT_END(qn_gfx, DescriptorSet);
}

bool js_register_qn_gfx_DescriptorSetLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSetLayout, qn::gfx::DescriptorSetLayout, "DescriptorSetLayout",
               js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, DescriptorSetLayout, bindings, &KitSelf::getBindings);
  QN_KIT_METHOD(qn_gfx, DescriptorSetLayout, initialize);
  QN_KIT_METHOD(qn_gfx, DescriptorSetLayout, destroy);
  QN_KIT_METHOD(qn_gfx, DescriptorSetLayout, getDynamicBindings);
  QN_KIT_METHOD(qn_gfx, DescriptorSetLayout, getDescriptorCount);
  QN_KIT_END(qn_gfx, DescriptorSetLayout);
}

bool js_register_qn_gfx_Framebuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Framebuffer, qn::gfx::Framebuffer, "Framebuffer", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, Framebuffer, renderPass, &KitSelf::getRenderPass);
  QN_KIT_PROP_RO(qn_gfx, Framebuffer, colorTextures, &KitSelf::getColorTextures);
  QN_KIT_PROP_RO(qn_gfx, Framebuffer, depthStencilTexture, &KitSelf::getDepthStencilTexture);
  QN_KIT_METHOD(qn_gfx, Framebuffer, initialize);
  QN_KIT_METHOD(qn_gfx, Framebuffer, destroy);
  QN_KIT_METHOD(qn_gfx, Framebuffer, getDepthStencilResolveTexture);
  QN_KIT_STATIC(qn_gfx, Framebuffer, computeHash);
  QN_KIT_END(qn_gfx, Framebuffer);
}

bool js_register_qn_gfx_InputAssembler(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, InputAssembler, qn::gfx::InputAssembler, "InputAssembler", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, InputAssembler, vertexBuffers, &KitSelf::getVertexBuffers);
  QN_KIT_PROP_RO(qn_gfx, InputAssembler, attributes, &KitSelf::getAttributes);
  QN_KIT_PROP_RO(qn_gfx, InputAssembler, indexBuffer, &KitSelf::getIndexBuffer);
  QN_KIT_PROP_RO(qn_gfx, InputAssembler, indirectBuffer, &KitSelf::getIndirectBuffer);
  QN_KIT_PROP_RO(qn_gfx, InputAssembler, attributesHash, &KitSelf::getAttributesHash);
  QN_KIT_PROP(qn_gfx, InputAssembler, drawInfo, &drawInfoOf, &KitSelf::setDrawInfo);
  QN_KIT_PROP(qn_gfx, InputAssembler, vertexCount, &KitSelf::getVertexCount, &KitSelf::setVertexCount);
  QN_KIT_PROP(qn_gfx, InputAssembler, firstVertex, &KitSelf::getFirstVertex, &KitSelf::setFirstVertex);
  QN_KIT_PROP(qn_gfx, InputAssembler, indexCount, &KitSelf::getIndexCount, &KitSelf::setIndexCount);
  QN_KIT_PROP(qn_gfx, InputAssembler, firstIndex, &KitSelf::getFirstIndex, &KitSelf::setFirstIndex);
  QN_KIT_PROP(qn_gfx, InputAssembler, vertexOffset, &vertexOffsetOf, &setVertexOffset);
  QN_KIT_PROP(qn_gfx, InputAssembler, instanceCount, &KitSelf::getInstanceCount, &KitSelf::setInstanceCount);
  QN_KIT_PROP(qn_gfx, InputAssembler, firstInstance, &KitSelf::getFirstInstance, &KitSelf::setFirstInstance);
  QN_KIT_METHOD(qn_gfx, InputAssembler, initialize);
  QN_KIT_METHOD(qn_gfx, InputAssembler, destroy);
  QN_KIT_END(qn_gfx, InputAssembler);
}

bool js_register_qn_gfx_PipelineLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, PipelineLayout, qn::gfx::PipelineLayout, "PipelineLayout", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_METHOD(qn_gfx, PipelineLayout, initialize);
  QN_KIT_METHOD(qn_gfx, PipelineLayout, destroy);
  QN_KIT_METHOD(qn_gfx, PipelineLayout, getSetLayouts);
  QN_KIT_END(qn_gfx, PipelineLayout);
}

bool js_register_qn_gfx_PipelineState(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, PipelineState, qn::gfx::PipelineState, "PipelineState", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, shader, &KitSelf::getShader);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, primitive, &KitSelf::getPrimitive);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, bindPoint, &KitSelf::getBindPoint);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, inputState, &inputStateOf);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, rasterizerState, &rasterizerStateOf);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, depthStencilState, &depthStencilStateOf);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, blendState, &blendStateOf);
  QN_KIT_PROP_RO(qn_gfx, PipelineState, renderPass, &KitSelf::getRenderPass);
  QN_KIT_METHOD(qn_gfx, PipelineState, initialize);
  QN_KIT_METHOD(qn_gfx, PipelineState, destroy);
  QN_KIT_METHOD(qn_gfx, PipelineState, getDynamicStates);
  QN_KIT_METHOD(qn_gfx, PipelineState, getPipelineLayout);
  QN_KIT_END(qn_gfx, PipelineState);
}
