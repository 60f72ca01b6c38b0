// The graphics-object classes of the graphics module, first part: the common base (script-constructible,
// owning holder), buffers, descriptor sets and their layouts, pipeline layouts, framebuffers, input
// assemblers and pipeline states. Objects the device created reach script through the shared device-object
// wrappers (one reference per wrapper); struct members handed out are live views that keep their owner's
// script object (and with it the owner) alive.
#include "bindings/auto/jsb_gfx_auto_objects.h"

// Exposes the base graphics object and seven classes derived from it to script. Small adapters
// come first, for native members that are overloaded, return const records or need their arguments
// checked; the register functions then attach these adapters, or the native members directly, to
// script names. Descriptor binds pass through one shared check, so a binding or index unknown to
// the set's layout is logged and dropped before the set is touched. GFXObject has to be registered
// before the other seven, because they hand its prototype to their own class description as the
// parent.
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

// With nothrow, a failed allocation yields null instead of an exception unwinding through the
// script call.
GFXObject* newGFXObject(ObjectType type) { return new (std::nothrow) GFXObject(type); }
// GFXObject has two functions called getObjectID, a member and a static one taking a pointer, so
// its bare address would be ambiguous. These two adapters give each a distinct address to bind.
uint32_t objectIDOf(const GFXObject& o) { return o.getObjectID(); }
// The pointer is forwarded without a check, so the answer for null is whatever the static
// getObjectID gives.
uint32_t objectIDStatic(const GFXObject* o) { return GFXObject::getObjectID(o); }
// Fixes the size to 32 bits unsigned and returns nothing to script.
void resizeBuffer(Buffer& b, uint32_t size) { b.resize(size); }

// Descriptor-set binds: the layout must have the binding and the index must be below its count.
bool bindable(const DescriptorSet& ds, uint32_t binding, uint32_t index, const char* name) {
  // The set's own lookup decides, so no range is repeated here. The caller passes its binding's
  // name so that the log line points at the script function that was refused, not at this helper.
  if (ds.descriptorIndex(binding, index) == INVALID_BINDING) {
    logRefused(name, "no descriptor at that binding and index in the set's layout");
    return false;
  }
  return true;
}
// Three outcomes stay apart: nullopt means the check refused and the set was not called, while
// true or false is the set's own answer. Folding the refusal into false would lose that
// difference.
std::optional<bool> bindBufferJSB(DescriptorSet& ds, uint32_t binding, Required<Buffer> buffer, uint32_t index) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindBufferJSB")) return std::nullopt;
  return ds.bindBufferJSB(binding, buffer.value, index);
}
// Follows the same pattern as bindBufferJSB, with the access flags passed through from script.
std::optional<bool> bindTextureJSB(DescriptorSet& ds, uint32_t binding, Required<Texture> texture, uint32_t index,
                                   AccessFlags flags) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindTextureJSB")) return std::nullopt;
  return ds.bindTextureJSB(binding, texture.value, index, flags);
}
// The sampler is a plain pointer where buffers and textures use Required, so this signature leaves
// room for null and passes it on.
std::optional<bool> bindSamplerJSB(DescriptorSet& ds, uint32_t binding, Sampler* sampler, uint32_t index) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindSamplerJSB")) return std::nullopt;
  return ds.bindSamplerJSB(binding, sampler, index);
}
// The shorter buffer forms all end here, so the check and the log name live in one place. False
// means the check refused; true means the call was handed to the set, not that the set reported
// success.
bool bindBuffer4(DescriptorSet& ds, uint32_t binding, Required<Buffer> b, uint32_t index, AccessFlags flags) {
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindBuffer")) return false;
  ds.bindBuffer(binding, b.value, index, flags);
  return true;
}
// The missing access flags become NONE.
bool bindBuffer3(DescriptorSet& ds, uint32_t binding, Required<Buffer> b, uint32_t index) {
  return bindBuffer4(ds, binding, b, index, AccessFlagBit::NONE);
}
// Both index and flags are filled in: bindBuffer(3, b) from script ends as bindBuffer4(ds, 3, b,
// 0, NONE). Index 0 still goes through the check, so an unknown binding is refused here too.
bool bindBuffer2(DescriptorSet& ds, uint32_t binding, Required<Buffer> b) {
  return bindBuffer4(ds, binding, b, 0, AccessFlagBit::NONE);
}
// The texture counterpart of bindBuffer4: the two shorter texture forms delegate to it and share
// its check.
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
  // A refusal here concerns the binding and index, not the sampler, so clearing a descriptor also
  // needs a place that exists in the layout.
  if (!bindable(ds, binding, index, "js_qn_gfx_DescriptorSet_bindSampler")) return false;
  ds.bindSampler(binding, s, index);
  return true;
}
// Leaves out the index and uses 0, the first descriptor of the binding.
bool bindSampler2(DescriptorSet& ds, uint32_t binding, Sampler* s) { return bindSampler3(ds, binding, s, 0); }
// In these getters the digit is the signature slot, not the argument count as in the bind
// functions: getBuffer0 takes binding and index, getBuffer1 only the binding. They skip bindable,
// so nothing is logged here and the result for an unknown place is the set's own.
Buffer* getBuffer0(const DescriptorSet& ds, uint32_t binding, uint32_t index) { return ds.getBuffer(binding, index); }
Buffer* getBuffer1(const DescriptorSet& ds, uint32_t binding) { return ds.getBuffer(binding, 0); }
Texture* getTexture0(const DescriptorSet& ds, uint32_t binding, uint32_t index) { return ds.getTexture(binding, index); }
Texture* getTexture1(const DescriptorSet& ds, uint32_t binding) { return ds.getTexture(binding, 0); }
Sampler* getSampler0(const DescriptorSet& ds, uint32_t binding, uint32_t index) { return ds.getSampler(binding, index); }
Sampler* getSampler1(const DescriptorSet& ds, uint32_t binding) { return ds.getSampler(binding, 0); }

// The input assembler's vertex offset as an unsigned 32-bit number (the draw-info view reads it signed).
uint32_t vertexOffsetOf(const InputAssembler& ia) { return static_cast<uint32_t>(ia.getVertexOffset()); }
// The same 32 bits are read as signed: script writing 4294967295 stores -1, and reading the
// property back gives 4294967295 again.
void setVertexOffset(InputAssembler& ia, uint32_t v) { ia.setVertexOffset(static_cast<int32_t>(v)); }
// The native getter returns a const reference. Dropping the const lets script write single fields,
// and such a write lands directly in the assembler's record without passing through setDrawInfo.
DrawInfo& drawInfoOf(InputAssembler& ia) { return const_cast<DrawInfo&>(ia.getDrawInfo()); }
// This and the three adapters below drop const for the same reason: a script write to a field
// changes the pipeline state's stored record in place, with no call on the pipeline state itself.
InputState& inputStateOf(PipelineState& p) { return const_cast<InputState&>(p.getInputState()); }
RasterizerState& rasterizerStateOf(PipelineState& p) { return const_cast<RasterizerState&>(p.getRasterizerState()); }
DepthStencilState& depthStencilStateOf(PipelineState& p) {
  return const_cast<DepthStencilState&>(p.getDepthStencilState());
}
BlendState& blendStateOf(PipelineState& p) { return const_cast<BlendState&>(p.getBlendState()); }
}  // namespace

// The root of the hierarchy, hence the null parent. Its prototype must exist before a derived
// class is registered.
bool js_register_qn_gfx_GFXObject(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GFXObject, qn::gfx::GFXObject, "GFXObject", nullptr);
  // Of the classes here, this is the one given a script constructor. It takes the object type, and
  // the new object goes into a shared holder.
  QN_KIT_CTOR_HOLDER(Shared, &newGFXObject);
  QN_KIT_PROP_RO(objectType, &KitSelf::getObjectType);
  QN_KIT_PROP_RO(objectID, &objectIDOf);
  QN_KIT_PROP_RO(typedID, &KitSelf::getTypedID);
  // A static twin of the objectID property: called on the class with an object as argument, not
  // read from an instance.
  QN_KIT_STATIC_FN(getObjectID, &objectIDStatic);
  QN_KIT_END();
}

bool js_register_qn_gfx_Buffer(se::Object* ns) {
  // The last argument links script inheritance, which is how buffers get objectType, objectID and
  // typedID without listing them again.
  QN_KIT_BEGIN(qn_gfx, Buffer, qn::gfx::Buffer, "Buffer", js_qn_gfx_GFXObject_proto);
  // States the C++ base next to the script parent given above; the two must name the same class.
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(usage, &KitSelf::getUsage);
  QN_KIT_PROP_RO(memUsage, &KitSelf::getMemUsage);
  QN_KIT_PROP_RO(stride, &KitSelf::getStride);
  QN_KIT_PROP_RO(count, &KitSelf::getCount);
  QN_KIT_PROP_RO(size, &KitSelf::getSize);
  QN_KIT_PROP_RO(flags, &KitSelf::getFlags);
  QN_KIT_METHOD_FN(resize, &resizeBuffer);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(isBufferView);
  QN_KIT_STATIC(computeHash);
  QN_KIT_END();
}

bool js_register_qn_gfx_DescriptorSet(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSet, qn::gfx::DescriptorSet, "DescriptorSet", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(layout, &KitSelf::getLayout);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(update);
  // The three JSB binds have a single signature each, so they are registered directly instead of
  // as an overload family.
  QN_GFX_CHECKED(bindBufferJSB, &bindBufferJSB);
  QN_GFX_CHECKED(bindTextureJSB, &bindTextureJSB);
  QN_GFX_CHECKED(bindSamplerJSB, &bindSamplerJSB);
  // Slots run from most arguments to fewest. A new overload needs both its own numbered line and a
  // mention in the family line below. For example, bindBuffer(2, b, 1) fits slot 1, so bindBuffer3
  // runs and adds the NONE flags.
  QN_KIT_SIG(bindBuffer, 0, &bindBuffer4);
  QN_KIT_SIG(bindBuffer, 1, &bindBuffer3);
  QN_KIT_SIG(bindBuffer, 2, &bindBuffer2);
  // The candidates return bool rather than void so that a refused bind can be reported back as
  // false.
  QN_GFX_CHECKED_FAMILY(bindBuffer, kit_sig_bindBuffer_0, kit_sig_bindBuffer_1,
                        kit_sig_bindBuffer_2);
  QN_KIT_SIG(bindTexture, 0, &bindTexture4);
  QN_KIT_SIG(bindTexture, 1, &bindTexture3);
  QN_KIT_SIG(bindTexture, 2, &bindTexture2);
  QN_GFX_CHECKED_FAMILY(bindTexture, kit_sig_bindTexture_0, kit_sig_bindTexture_1,
                        kit_sig_bindTexture_2);
  QN_KIT_SIG(bindSampler, 0, &bindSampler3);
  QN_KIT_SIG(bindSampler, 1, &bindSampler2);
  QN_GFX_CHECKED_FAMILY(bindSampler, kit_sig_bindSampler_0, kit_sig_bindSampler_1);
  // Reads have no refusal to report, so getBuffer, getTexture and getSampler use the ordinary
  // family instead of the checked one.
  QN_KIT_SIG(getBuffer, 0, &getBuffer0);
  QN_KIT_SIG(getBuffer, 1, &getBuffer1);
  QN_KIT_METHOD_FAMILY(getBuffer, kit_sig_getBuffer_0, kit_sig_getBuffer_1);
  QN_KIT_SIG(getTexture, 0, &getTexture0);
  QN_KIT_SIG(getTexture, 1, &getTexture1);
  QN_KIT_METHOD_FAMILY(getTexture, kit_sig_getTexture_0, kit_sig_getTexture_1);
  QN_KIT_SIG(getSampler, 0, &getSampler0);
  QN_KIT_SIG(getSampler, 1, &getSampler1);
  QN_KIT_METHOD_FAMILY(getSampler, kit_sig_getSampler_0, kit_sig_getSampler_1);
  QN_KIT_END();
}

bool js_register_qn_gfx_DescriptorSetLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSetLayout, qn::gfx::DescriptorSetLayout, "DescriptorSetLayout",
               js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(bindings, &KitSelf::getBindings);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(getDynamicBindings);
  QN_KIT_METHOD(getDescriptorCount);
  QN_KIT_END();
}

bool js_register_qn_gfx_Framebuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Framebuffer, qn::gfx::Framebuffer, "Framebuffer", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(renderPass, &KitSelf::getRenderPass);
  QN_KIT_PROP_RO(colorTextures, &KitSelf::getColorTextures);
  QN_KIT_PROP_RO(depthStencilTexture, &KitSelf::getDepthStencilTexture);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  // The resolve texture is reached by a method call, while depthStencilTexture above is a
  // property.
  QN_KIT_METHOD(getDepthStencilResolveTexture);
  QN_KIT_STATIC(computeHash);
  QN_KIT_END();
}

bool js_register_qn_gfx_InputAssembler(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, InputAssembler, qn::gfx::InputAssembler, "InputAssembler", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(vertexBuffers, &KitSelf::getVertexBuffers);
  QN_KIT_PROP_RO(attributes, &KitSelf::getAttributes);
  QN_KIT_PROP_RO(indexBuffer, &KitSelf::getIndexBuffer);
  QN_KIT_PROP_RO(indirectBuffer, &KitSelf::getIndirectBuffer);
  QN_KIT_PROP_RO(attributesHash, &KitSelf::getAttributesHash);
  // Reading gives the live record from drawInfoOf, so single fields can be edited; assigning a
  // whole draw info goes through setDrawInfo.
  QN_KIT_PROP(drawInfo, &drawInfoOf, &KitSelf::setDrawInfo);
  QN_KIT_PROP(vertexCount, &KitSelf::getVertexCount, &KitSelf::setVertexCount);
  QN_KIT_PROP(firstVertex, &KitSelf::getFirstVertex, &KitSelf::setFirstVertex);
  QN_KIT_PROP(indexCount, &KitSelf::getIndexCount, &KitSelf::setIndexCount);
  QN_KIT_PROP(firstIndex, &KitSelf::getFirstIndex, &KitSelf::setFirstIndex);
  // Uses the unsigned adapters, so an offset of -1 appears here as 4294967295 although the
  // drawInfo view shows -1.
  QN_KIT_PROP(vertexOffset, &vertexOffsetOf, &setVertexOffset);
  QN_KIT_PROP(instanceCount, &KitSelf::getInstanceCount, &KitSelf::setInstanceCount);
  QN_KIT_PROP(firstInstance, &KitSelf::getFirstInstance, &KitSelf::setFirstInstance);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_END();
}

bool js_register_qn_gfx_PipelineLayout(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, PipelineLayout, qn::gfx::PipelineLayout, "PipelineLayout", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  // Script reads the set layouts by calling this method; there is no matching property.
  QN_KIT_METHOD(getSetLayouts);
  QN_KIT_END();
}

bool js_register_qn_gfx_PipelineState(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, PipelineState, qn::gfx::PipelineState, "PipelineState", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(shader, &KitSelf::getShader);
  QN_KIT_PROP_RO(primitive, &KitSelf::getPrimitive);
  QN_KIT_PROP_RO(bindPoint, &KitSelf::getBindPoint);
  // Read-only applies to replacing the record: script cannot assign a new inputState, but it can
  // change fields of the one it gets. The rasterizer, depth-stencil and blend records below behave
  // alike.
  QN_KIT_PROP_RO(inputState, &inputStateOf);
  QN_KIT_PROP_RO(rasterizerState, &rasterizerStateOf);
  QN_KIT_PROP_RO(depthStencilState, &depthStencilStateOf);
  QN_KIT_PROP_RO(blendState, &blendStateOf);
  QN_KIT_PROP_RO(renderPass, &KitSelf::getRenderPass);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(getDynamicStates);
  QN_KIT_METHOD(getPipelineLayout);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
