#pragma once
// The graphics script module: the description records and the graphics-object classes on the "gfx"
// namespace object. Sources: jsb_gfx_auto.cpp (the module registration), jsb_gfx_auto_regions.cpp (the
// size, region, copy-region, viewport and colour records), jsb_gfx_auto_objects.cpp (the graphics-object
// classes), jsb_gfx_auto_device.cpp (device, swapchain and
// marker descriptions), jsb_gfx_auto_resources.cpp (buffer, draw, dispatch, texture and sampler descriptions),
// jsb_gfx_auto_shaders.cpp (shader-resource, shader and input-assembler descriptions),
// jsb_gfx_auto_layouts.cpp (descriptor-set and pipeline-layout descriptions), jsb_gfx_auto_passes.cpp
// (attachment, subpass, render-pass, barrier and framebuffer descriptions), jsb_gfx_auto_pipeline.cpp
// (pipeline-state descriptions), jsb_gfx_auto_queues.cpp (command-buffer, queue, query, format, memory and
// dynamic-state descriptions). The
// conversions other modules share live in bindings/manual/jsb_conversions_gfx.h.
//
// The graphics module `register_all_gfx` (`jsb_gfx_auto*.cpp`: the 64 description records (sizes, regions,
// colours, device, buffer, draw, texture, sampler, shader, input-assembler, render-pass, barrier,
// framebuffer, layout, pipeline-state, queue, query, format, memory and dynamic-state descriptions), and the
// 21 graphics-object classes with their members: device objects, command buffer, device and device manager).
#include "bindings/manual/jsb_conversions_gfx.h"

namespace qn {
namespace autobind {
// The path every report of the module prints; enumerations are read as unsigned 32-bit numbers and
// handed back signed.
inline constexpr qn::kit::Module kGfxModule{"bindings/auto/jsb_gfx_auto", qn::kit::EnumArg::Uint32, true, false};
}  // namespace autobind
}  // namespace qn

// The description records' classes, in the order the module registers them: the one record list of
// bindings/manual/jsb_conversions_gfx.h, with and without conversions.
#define QN_GFX_RECORD_CLASSES(X) QN_GFX_RECORDS(X, X)

#define QN_GFX_OBJECT_CLASSES(X) \
  X(GFXObject)                   \
  X(Buffer)                      \
  X(CommandBuffer)               \
  X(DescriptorSet)               \
  X(DescriptorSetLayout)         \
  X(Framebuffer)                 \
  X(InputAssembler)              \
  X(PipelineLayout)              \
  X(PipelineState)               \
  X(QueryPool)                   \
  X(Queue)                       \
  X(RenderPass)                  \
  X(Shader)                      \
  X(Swapchain)                   \
  X(Texture)                     \
  X(GeneralBarrier)              \
  X(Sampler)                     \
  X(TextureBarrier)              \
  X(BufferBarrier)               \
  X(Device)                      \
  X(DeviceManager)

#define QN_GFX_DECLARE_CLASS(C)               \
  QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, C)      \
  bool js_register_qn_gfx_##C(se::Object* ns);
QN_GFX_RECORD_CLASSES(QN_GFX_DECLARE_CLASS)
QN_GFX_OBJECT_CLASSES(QN_GFX_DECLARE_CLASS)
#undef QN_GFX_DECLARE_CLASS

// Gets or creates "gfx" on the global object and registers the module's classes in their fixed order;
// true.
bool register_all_gfx(se::Object* global);
