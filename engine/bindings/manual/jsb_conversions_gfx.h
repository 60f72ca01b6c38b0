#pragma once
// Conversions of the graphics layer's records and device objects, shared by every binding module that
// takes or hands out graphics descriptions (the graphics module, the asset, scene, pipeline and 2D
// modules). The kit reads the graphics records by their fields (the record list, declared to the kit at the end) and the lists
// by its list rule; the named forms here serve the modules that call them.
#include <functional>
#include <vector>

#include "bindings/kit/Kit.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace gfx {
class GFXObject;
class Buffer;
class Texture;
class Queue;
class RenderPass;
class Sampler;
class DescriptorSetLayout;
class Shader;
class PipelineLayout;
class CommandBuffer;
class QueryPool;
class Swapchain;
class InputAssembler;
class Framebuffer;
class DescriptorSet;
class PipelineState;
class GeneralBarrier;
class TextureBarrier;
class BufferBarrier;
class Device;
}  // namespace gfx
}  // namespace qn

// The device-object types with a script wrapper (reference-keeping holders for the reference-counted
// ones, raw holders for samplers, query pools, swapchains and barriers).
#define QN_GFX_WRAPPED_OBJECTS(X) \
  X(Buffer)                       \
  X(Texture)                      \
  X(Queue)                        \
  X(RenderPass)                   \
  X(Sampler)                      \
  X(DescriptorSetLayout)          \
  X(Shader)                       \
  X(PipelineLayout)               \
  X(CommandBuffer)                \
  X(QueryPool)                    \
  X(Swapchain)                    \
  X(InputAssembler)               \
  X(Framebuffer)                  \
  X(DescriptorSet)                \
  X(PipelineState)                \
  X(GeneralBarrier)               \
  X(TextureBarrier)               \
  X(BufferBarrier)                \
  X(Device)

// Device-object wrapper: null gives Null (cached untouched); else the script object that stands for the
// object (the class of its dynamic type, or of the static type entered as an alias for the dynamic one),
// reused while it lives, or a new one. The with-class form takes the class from the caller (null: the most
// recent wrapper of any class). A type without a class gives Null and an error line.
#define QN_GFX_DECLARE_WRAPPER(T)                                                                      \
  bool native_ptr_to_sevalue(qn::gfx::T* object, se::Value* out, bool* cached = nullptr);              \
  bool native_ptr_to_sevalue(qn::gfx::T* object, se::Class* cls, se::Value* out, bool* cached = nullptr);
QN_GFX_WRAPPED_OBJECTS(QN_GFX_DECLARE_WRAPPER)
#undef QN_GFX_DECLARE_WRAPPER

// Every description record of the graphics module, in the order the module registers its classes (the
// one list: the module's class declarations and registrations and the conversions below all expand it).
// C: a record with a plain-object conversion (a wrapper of the record's class copied whole, another class
// refused, a plain object read property by property, undefined and null skipped) and a record wrapper (a
// non-owning script object over the record, reused while it lives). N: a record without them: "Rect" goes
// through the rectangle conversions of jsb_conversions.h; "DeviceOptions" has none, nor has "FormatInfo"
// (the device's format table, read only).
#define QN_GFX_RECORDS(C, N)    \
  C(Size)                       \
  C(DeviceCaps)                 \
  N(DeviceOptions)              \
  C(Offset)                     \
  N(Rect)                       \
  C(Extent)                     \
  C(TextureSubresLayers)        \
  C(TextureSubresRange)         \
  C(TextureCopy)                \
  C(TextureBlit)                \
  C(BufferTextureCopy)          \
  C(Viewport)                   \
  C(Color)                      \
  C(MarkerInfo)                 \
  C(BindingMappingInfo)         \
  C(SwapchainInfo)              \
  C(DeviceInfo)                 \
  C(BufferInfo)                 \
  C(BufferViewInfo)             \
  C(DrawInfo)                   \
  C(DispatchInfo)               \
  C(IndirectBuffer)             \
  C(TextureInfo)                \
  C(TextureViewInfo)            \
  C(SamplerInfo)                \
  C(Uniform)                    \
  C(UniformBlock)               \
  C(UniformSamplerTexture)      \
  C(UniformSampler)             \
  C(UniformTexture)             \
  C(UniformStorageImage)        \
  C(UniformStorageBuffer)       \
  C(UniformInputAttachment)     \
  C(ShaderStage)                \
  C(Attribute)                  \
  C(ShaderInfo)                 \
  C(InputAssemblerInfo)         \
  C(ColorAttachment)            \
  C(DepthStencilAttachment)     \
  C(SubpassInfo)                \
  C(SubpassDependency)          \
  C(RenderPassInfo)             \
  C(ResourceRange)              \
  C(GeneralBarrierInfo)         \
  C(TextureBarrierInfo)         \
  C(BufferBarrierInfo)          \
  C(FramebufferInfo)            \
  C(DescriptorSetLayoutBinding) \
  C(DescriptorSetLayoutInfo)    \
  C(DescriptorSetInfo)          \
  C(PipelineLayoutInfo)         \
  C(InputState)                 \
  C(RasterizerState)            \
  C(DepthStencilState)          \
  C(BlendTarget)                \
  C(BlendState)                 \
  C(PipelineStateInfo)          \
  C(CommandBufferInfo)          \
  C(QueueInfo)                  \
  C(QueryPoolInfo)              \
  N(FormatInfo)                 \
  C(MemoryStatus)               \
  C(DynamicStencilStates)       \
  C(DynamicStates)

#define QN_GFX_SKIP_RECORD(T)
#define QN_GFX_CONVERTED_RECORDS(X) QN_GFX_RECORDS(X, QN_GFX_SKIP_RECORD)
#define QN_GFX_DECLARE_RECORD(T)                                                      \
  bool sevalue_to_native(const se::Value& from, qn::gfx::T* to, se::Object* ctx);     \
  bool native_ptr_to_sevalue(qn::gfx::T* record, se::Value* out, bool* cached = nullptr);
QN_GFX_CONVERTED_RECORDS(QN_GFX_DECLARE_RECORD)
#undef QN_GFX_DECLARE_RECORD

// Lists from script arrays (a Proxy stands for its target; undefined and null empty the list; anything
// else but an array warns and fails, the list unchanged). Record elements convert into the entry in place
// (a failing one is reported with its index and the list still converts); pointer elements take a
// wrapper of the element's class, undefined and null giving null.
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::Color>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::TextureBlit>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::CommandBuffer*>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::BufferBarrier*>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::TextureBarrier*>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::Swapchain*>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::Texture*>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::ColorAttachment>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::SubpassInfo>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::SubpassDependency>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::BlendTarget>* to, se::Object* ctx);
// Record lists to script: a new array of new objects, each owning a copy of its element (changing one never
// changes the list it came from). Texture lists: a new array of the textures' own script objects.
bool native_to_sevalue(const std::vector<qn::gfx::ColorAttachment>& from, se::Value* out, se::Object* ctx);
bool native_to_sevalue(const std::vector<qn::gfx::SubpassInfo>& from, se::Value* out, se::Object* ctx);
bool native_to_sevalue(const std::vector<qn::gfx::SubpassDependency>& from, se::Value* out, se::Object* ctx);
bool native_to_sevalue(const std::vector<qn::gfx::BlendTarget>& from, se::Value* out, se::Object* ctx);
bool native_to_sevalue(const std::vector<qn::gfx::Texture*>& from, se::Value* out, se::Object* ctx);
// A device's swapchain list: a new array of the swapchains' wrappers, in the list's order.
bool native_to_sevalue(const std::vector<qn::gfx::Swapchain*>& from, se::Value* out, se::Object* ctx);

// Callback taking one untyped pointer: undefined and null give an empty callable; a function a callable
// that passes the pointer's address as a Number (undefined for null), with ctx as this while its script
// object lives (the global receiver after); anything else fails. The callable runs and is released on the
// script thread only: a call from another thread is posted to the script thread (with the address), a
// release from another thread is finished on the script thread.
bool sevalue_to_native(const se::Value& from, std::function<void(void*)>* to, se::Object* ctx);

// Live views of a device's own records (its capabilities and its binding mapping): writes reach the
// device's record, and the view keeps the device's script object (and with it the device) alive.
bool native_device_caps_view(qn::gfx::Device* device, se::Value* out);
bool native_binding_mapping_view(qn::gfx::Device* device, se::Value* out);

namespace qn {
namespace kit {
// The module rules of the graphics conversions (enumerations as unsigned 32-bit numbers, read back
// signed), for the kit rules these conversions run.
extern const Module kGfxConversions;
}  // namespace kit
}  // namespace qn

// The converted records are also the ones the kit reads field by field and hands out as wrapped copies
// (their fields are registered with their classes): the same record list, so a record added there is
// declared to the kit as well.
#define QN_GFX_DECLARE_KIT_RECORD(T) QN_KIT_RECORD(qn::gfx::T);
QN_GFX_CONVERTED_RECORDS(QN_GFX_DECLARE_KIT_RECORD)
#undef QN_GFX_DECLARE_KIT_RECORD
