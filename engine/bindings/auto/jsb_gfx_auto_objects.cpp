// The graphics-object classes of the graphics module: the common base, the device objects (each with the
// base's prototype as parent), the device and the device manager. Their members come with the
// graphics-object bindings; here each class has its name, parent and registry entry, so native objects
// handed to script find their class. Scripts may construct only the base, the general and texture
// barriers, the sampler and the device manager (owning holders); the other classes have no constructor.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

#define QN_GFX_CLASS_GLOBALS(C) QN_KIT_CLASS_GLOBALS(qn_gfx, C)
QN_GFX_OBJECT_CLASSES(QN_GFX_CLASS_GLOBALS)
#undef QN_GFX_CLASS_GLOBALS

namespace {
qn::gfx::GFXObject* newGFXObject() { return new (std::nothrow) qn::gfx::GFXObject(qn::gfx::ObjectType::UNKNOWN); }
qn::gfx::GeneralBarrier* newGeneralBarrier() {
  return new (std::nothrow) qn::gfx::GeneralBarrier(qn::gfx::GeneralBarrierInfo{});
}
qn::gfx::Sampler* newSampler() { return new (std::nothrow) qn::gfx::Sampler(qn::gfx::SamplerInfo{}); }
qn::gfx::TextureBarrier* newTextureBarrier() {
  return new (std::nothrow) qn::gfx::TextureBarrier(qn::gfx::TextureBarrierInfo{});
}
}  // namespace

bool js_register_qn_gfx_GFXObject(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GFXObject, qn::gfx::GFXObject, "GFXObject", nullptr);
  QN_KIT_CTOR_HOLDER(qn_gfx, GFXObject, Shared, &newGFXObject);
  QN_KIT_END(qn_gfx, GFXObject);
}

// A device object without a script constructor, under the base's prototype.
#define QN_GFX_DEVICE_OBJECT(C)                                                              \
  bool js_register_qn_gfx_##C(se::Object* ns) {                                              \
    QN_KIT_BEGIN(qn_gfx, C, qn::gfx::C, #C, js_qn_gfx_GFXObject_proto);                      \
    QN_KIT_BASE(qn::gfx::GFXObject);                                                         \
    QN_KIT_END(qn_gfx, C);                                                                   \
  }
QN_GFX_DEVICE_OBJECT(Buffer)
QN_GFX_DEVICE_OBJECT(CommandBuffer)
QN_GFX_DEVICE_OBJECT(DescriptorSet)
QN_GFX_DEVICE_OBJECT(DescriptorSetLayout)
QN_GFX_DEVICE_OBJECT(Framebuffer)
QN_GFX_DEVICE_OBJECT(InputAssembler)
QN_GFX_DEVICE_OBJECT(PipelineLayout)
QN_GFX_DEVICE_OBJECT(PipelineState)
QN_GFX_DEVICE_OBJECT(QueryPool)
QN_GFX_DEVICE_OBJECT(Queue)
QN_GFX_DEVICE_OBJECT(RenderPass)
QN_GFX_DEVICE_OBJECT(Shader)
QN_GFX_DEVICE_OBJECT(Swapchain)
QN_GFX_DEVICE_OBJECT(Texture)
QN_GFX_DEVICE_OBJECT(BufferBarrier)
#undef QN_GFX_DEVICE_OBJECT

// The three device objects a script may construct (owning holders, default descriptions).
#define QN_GFX_CONSTRUCTIBLE_OBJECT(C, FACTORY)                                              \
  bool js_register_qn_gfx_##C(se::Object* ns) {                                              \
    QN_KIT_BEGIN(qn_gfx, C, qn::gfx::C, #C, js_qn_gfx_GFXObject_proto);                      \
    QN_KIT_BASE(qn::gfx::GFXObject);                                                         \
    QN_KIT_CTOR_HOLDER(qn_gfx, C, Shared, FACTORY);                                          \
    QN_KIT_END(qn_gfx, C);                                                                   \
  }
QN_GFX_CONSTRUCTIBLE_OBJECT(GeneralBarrier, &newGeneralBarrier)
QN_GFX_CONSTRUCTIBLE_OBJECT(Sampler, &newSampler)
QN_GFX_CONSTRUCTIBLE_OBJECT(TextureBarrier, &newTextureBarrier)
#undef QN_GFX_CONSTRUCTIBLE_OBJECT

bool js_register_qn_gfx_Device(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Device, qn::gfx::Device, "Device", nullptr);
  QN_KIT_END(qn_gfx, Device);
}

bool js_register_qn_gfx_DeviceManager(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceManager, qn::gfx::DeviceManager, "DeviceManager", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(qn_gfx, DeviceManager, Shared);
  QN_KIT_END(qn_gfx, DeviceManager);
}
