// The graphics-object classes of the graphics module, second part: query pools, queues, render passes,
// shaders, swapchains, textures, samplers and the three barrier kinds. Samplers and barriers made by script
// are plain objects outside the device's caches, owned by their script object.
#include "bindings/auto/jsb_gfx_auto_objects.h"

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, QueryPool)
QN_KIT_CLASS_GLOBALS(qn_gfx, Queue)
QN_KIT_CLASS_GLOBALS(qn_gfx, RenderPass)
QN_KIT_CLASS_GLOBALS(qn_gfx, Shader)
QN_KIT_CLASS_GLOBALS(qn_gfx, Swapchain)
QN_KIT_CLASS_GLOBALS(qn_gfx, Texture)
QN_KIT_CLASS_GLOBALS(qn_gfx, GeneralBarrier)
QN_KIT_CLASS_GLOBALS(qn_gfx, Sampler)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureBarrier)
QN_KIT_CLASS_GLOBALS(qn_gfx, BufferBarrier)

namespace {
using namespace qn::gfx;
using qn::autobind::NoList;
using qn::autobind::RequiredList;
using qn::autobind::WindowHandle;
using qn::autobind::ZeroCount;

void submitList(Queue& q, RequiredList<CommandBuffer> list) {
  q.submit(list.items.empty() ? nullptr : list.items.data(), static_cast<uint32_t>(list.items.size()));
}
void submitNone(Queue& q, NoList, ZeroCount) { q.submit(nullptr, 0); }

void createSurface(Swapchain& s, WindowHandle handle) { s.createSurface(handle.value); }
void resizeSwapchain(Swapchain& s, uint32_t width, uint32_t height, SurfaceTransform transform) {
  s.resize(width, height, transform);
}

TextureInfo& textureInfoOf(Texture& t) { return const_cast<TextureInfo&>(t.getInfo()); }
TextureViewInfo& textureViewInfoOf(Texture& t) { return const_cast<TextureViewInfo&>(t.getViewInfo()); }
Format formatOf(const Texture& t) { return t.isTextureView() ? t.getViewInfo().format : t.getInfo().format; }
void initTexture0(Texture& t, const TextureInfo& info) { t.initialize(info); }
void initTexture1(Texture& t, const TextureViewInfo& info) { t.initialize(info); }
uint32_t hashTexture0(const TextureInfo& info) { return Texture::computeHash(info); }
uint32_t hashTexture1(const TextureViewInfo& info) { return Texture::computeHash(info); }
// The back-end texture: the texture itself, or the real texture behind one recorded for the device thread,
// which that thread deletes with its agent whatever references are held: handed out borrowed (no reference,
// the texture kept alive by its wrapper).
qn::kit::Borrowed<Texture> rawTextureOf(const Texture& t) {
  return {reinterpret_cast<Texture*>(static_cast<uintptr_t>(t.getRaw()))};
}

GeneralBarrierInfo& generalInfoOf(GeneralBarrier& b) { return const_cast<GeneralBarrierInfo&>(b.getInfo()); }
TextureBarrierInfo& textureBarrierInfoOf(TextureBarrier& b) { return const_cast<TextureBarrierInfo&>(b.getInfo()); }
BufferBarrierInfo& bufferBarrierInfoOf(BufferBarrier& b) { return const_cast<BufferBarrierInfo&>(b.getInfo()); }
SamplerInfo& samplerInfoOf(Sampler& s) { return const_cast<SamplerInfo&>(s.getInfo()); }
DepthStencilAttachment& depthStencilOf(RenderPass& rp) {
  return const_cast<DepthStencilAttachment&>(rp.getDepthStencilAttachment());
}
DepthStencilAttachment& depthStencilResolveOf(RenderPass& rp) {
  return const_cast<DepthStencilAttachment&>(rp.getDepthStencilResolveAttachment());
}

GeneralBarrier* newGeneralBarrier(const GeneralBarrierInfo& info) { return new (std::nothrow) GeneralBarrier(info); }
Sampler* newSampler(const SamplerInfo& info) { return new (std::nothrow) Sampler(info); }
TextureBarrier* newTextureBarrier(const TextureBarrierInfo& info) { return new (std::nothrow) TextureBarrier(info); }
}  // namespace

bool js_register_qn_gfx_QueryPool(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, QueryPool, qn::gfx::QueryPool, "QueryPool", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_METHOD(qn_gfx, QueryPool, initialize);
  QN_KIT_METHOD(qn_gfx, QueryPool, destroy);
  QN_KIT_METHOD(qn_gfx, QueryPool, hasResult);
  QN_KIT_METHOD(qn_gfx, QueryPool, getResult);
  QN_KIT_METHOD(qn_gfx, QueryPool, getType);
  QN_KIT_METHOD(qn_gfx, QueryPool, getMaxQueryObjects);
  QN_KIT_METHOD(qn_gfx, QueryPool, getForceWait);
  QN_KIT_END(qn_gfx, QueryPool);
}

bool js_register_qn_gfx_Queue(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Queue, qn::gfx::Queue, "Queue", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, Queue, type, &KitSelf::getType);
  QN_KIT_METHOD(qn_gfx, Queue, initialize);
  QN_KIT_METHOD(qn_gfx, Queue, destroy);
  QN_KIT_SIG(qn_gfx, Queue, submit, 0, &submitNone);
  QN_KIT_SIG(qn_gfx, Queue, submit, 1, &submitList);
  QN_KIT_METHOD_FAMILY(qn_gfx, Queue, submit, kit_sig_submit_0, kit_sig_submit_1);
  QN_KIT_END(qn_gfx, Queue);
}

bool js_register_qn_gfx_RenderPass(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, RenderPass, qn::gfx::RenderPass, "RenderPass", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, RenderPass, hash, &KitSelf::getHash);
  QN_KIT_METHOD(qn_gfx, RenderPass, initialize);
  QN_KIT_METHOD(qn_gfx, RenderPass, destroy);
  QN_KIT_METHOD(qn_gfx, RenderPass, getColorAttachments);
  QN_KIT_METHOD_FN(qn_gfx, RenderPass, getDepthStencilAttachment, &depthStencilOf);
  QN_KIT_METHOD_FN(qn_gfx, RenderPass, getDepthStencilResolveAttachment, &depthStencilResolveOf);
  QN_KIT_METHOD(qn_gfx, RenderPass, getSubpasses);
  QN_KIT_METHOD(qn_gfx, RenderPass, getDependencies);
  QN_KIT_STATIC(qn_gfx, RenderPass, computeHash);
  QN_KIT_END(qn_gfx, RenderPass);
}

bool js_register_qn_gfx_Shader(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Shader, qn::gfx::Shader, "Shader", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, Shader, name, &KitSelf::getName);
  QN_KIT_PROP_RO(qn_gfx, Shader, stages, &KitSelf::getStages);
  QN_KIT_PROP_RO(qn_gfx, Shader, attributes, &KitSelf::getAttributes);
  QN_KIT_PROP_RO(qn_gfx, Shader, blocks, &KitSelf::getBlocks);
  QN_KIT_PROP_RO(qn_gfx, Shader, samplers, &KitSelf::getSamplers);
  QN_KIT_METHOD(qn_gfx, Shader, initialize);
  QN_KIT_METHOD(qn_gfx, Shader, destroy);
  QN_KIT_METHOD(qn_gfx, Shader, getBuffers);
  QN_KIT_METHOD(qn_gfx, Shader, getSamplerTextures);
  QN_KIT_METHOD(qn_gfx, Shader, getTextures);
  QN_KIT_METHOD(qn_gfx, Shader, getImages);
  QN_KIT_METHOD(qn_gfx, Shader, getSubpassInputs);
  QN_KIT_END(qn_gfx, Shader);
}

bool js_register_qn_gfx_Swapchain(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Swapchain, qn::gfx::Swapchain, "Swapchain", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, Swapchain, width, &KitSelf::getWidth);
  QN_KIT_PROP_RO(qn_gfx, Swapchain, height, &KitSelf::getHeight);
  QN_KIT_PROP_RO(qn_gfx, Swapchain, surfaceTransform, &KitSelf::getSurfaceTransform);
  QN_KIT_PROP_RO(qn_gfx, Swapchain, colorTexture, &KitSelf::getColorTexture);
  QN_KIT_PROP_RO(qn_gfx, Swapchain, depthStencilTexture, &KitSelf::getDepthStencilTexture);
  QN_KIT_METHOD(qn_gfx, Swapchain, initialize);
  QN_KIT_METHOD(qn_gfx, Swapchain, destroy);
  QN_KIT_METHOD_FN(qn_gfx, Swapchain, resize, &resizeSwapchain);
  QN_KIT_METHOD(qn_gfx, Swapchain, destroySurface);
  QN_KIT_METHOD_FN(qn_gfx, Swapchain, createSurface, &createSurface);
  QN_KIT_METHOD(qn_gfx, Swapchain, getWindowId);
  QN_KIT_METHOD(qn_gfx, Swapchain, getWindowHandle);
  QN_KIT_METHOD(qn_gfx, Swapchain, getVSyncMode);
  QN_KIT_METHOD(qn_gfx, Swapchain, getGeneration);
  QN_KIT_END(qn_gfx, Swapchain);
}

bool js_register_qn_gfx_Texture(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Texture, qn::gfx::Texture, "Texture", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(qn_gfx, Texture, info, &textureInfoOf);
  QN_KIT_PROP_RO(qn_gfx, Texture, viewInfo, &textureViewInfoOf);
  QN_KIT_PROP_RO(qn_gfx, Texture, width, &KitSelf::getWidth);
  QN_KIT_PROP_RO(qn_gfx, Texture, height, &KitSelf::getHeight);
  QN_KIT_PROP_RO(qn_gfx, Texture, format, &formatOf);
  QN_KIT_PROP_RO(qn_gfx, Texture, size, &KitSelf::getSize);
  QN_KIT_PROP_RO(qn_gfx, Texture, hash, &KitSelf::getHash);
  QN_KIT_SIG(qn_gfx, Texture, initialize, 0, &initTexture0);
  QN_KIT_SIG(qn_gfx, Texture, initialize, 1, &initTexture1);
  QN_KIT_METHOD_FAMILY(qn_gfx, Texture, initialize, kit_sig_initialize_0, kit_sig_initialize_1);
  QN_KIT_METHOD(qn_gfx, Texture, resize);
  QN_KIT_METHOD(qn_gfx, Texture, destroy);
  QN_KIT_METHOD(qn_gfx, Texture, isTextureView);
  QN_KIT_METHOD_FN(qn_gfx, Texture, getRaw, &rawTextureOf);
  QN_KIT_METHOD(qn_gfx, Texture, getGLTextureHandle);
  QN_KIT_STATIC_SIG(qn_gfx, Texture, computeHash, 0, &hashTexture0);
  QN_KIT_STATIC_SIG(qn_gfx, Texture, computeHash, 1, &hashTexture1);
  QN_KIT_STATIC_FAMILY(qn_gfx, Texture, computeHash, kit_sig_computeHash_0, kit_sig_computeHash_1);
  QN_KIT_END(qn_gfx, Texture);
}

bool js_register_qn_gfx_GeneralBarrier(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GeneralBarrier, qn::gfx::GeneralBarrier, "GeneralBarrier", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_CTOR_HOLDER(qn_gfx, GeneralBarrier, Shared, &newGeneralBarrier);
  QN_KIT_PROP_RO(qn_gfx, GeneralBarrier, hash, &KitSelf::getHash);
  QN_KIT_PROP_RO(qn_gfx, GeneralBarrier, info, &generalInfoOf);
  QN_KIT_STATIC(qn_gfx, GeneralBarrier, computeHash);
  QN_KIT_END(qn_gfx, GeneralBarrier);
}

bool js_register_qn_gfx_Sampler(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Sampler, qn::gfx::Sampler, "Sampler", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_CTOR_HOLDER(qn_gfx, Sampler, Shared, &newSampler);
  QN_KIT_PROP_RO(qn_gfx, Sampler, info, &samplerInfoOf);
  QN_KIT_PROP_RO(qn_gfx, Sampler, hash, &KitSelf::getHash);
  QN_KIT_STATIC(qn_gfx, Sampler, computeHash);
  QN_KIT_STATIC(qn_gfx, Sampler, unpackFromHash);
  QN_KIT_END(qn_gfx, Sampler);
}

bool js_register_qn_gfx_TextureBarrier(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureBarrier, qn::gfx::TextureBarrier, "TextureBarrier", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_CTOR_HOLDER(qn_gfx, TextureBarrier, Shared, &newTextureBarrier);
  QN_KIT_PROP_RO(qn_gfx, TextureBarrier, hash, &KitSelf::getHash);
  QN_KIT_PROP_RO(qn_gfx, TextureBarrier, info, &textureBarrierInfoOf);
  QN_KIT_STATIC(qn_gfx, TextureBarrier, computeHash);
  QN_KIT_END(qn_gfx, TextureBarrier);
}

bool js_register_qn_gfx_BufferBarrier(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferBarrier, qn::gfx::BufferBarrier, "BufferBarrier", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_METHOD_FN(qn_gfx, BufferBarrier, getInfo, &bufferBarrierInfoOf);
  QN_KIT_METHOD(qn_gfx, BufferBarrier, getHash);
  QN_KIT_STATIC(qn_gfx, BufferBarrier, computeHash);
  QN_KIT_END(qn_gfx, BufferBarrier);
}
