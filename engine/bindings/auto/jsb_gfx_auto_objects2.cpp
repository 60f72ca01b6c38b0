// The graphics-object classes of the graphics module, second part: query pools, queues, render passes,
// shaders, swapchains, textures, samplers and the three barrier kinds. Samplers and barriers made by script
// are plain objects outside the device's caches, owned by their script object.
#include "bindings/auto/jsb_gfx_auto_objects.h"

// Exposes ten graphics classes to script, one registration function per class: each opens a class
// on the namespace object it is given, names GFXObject as its base, lists members and closes.
// Members whose engine function already fits are bound directly; the rest go through the small
// adapters in the unnamed namespace, which pick an overload, unwrap a checked argument or return a
// record by non-const reference. An argument rule from the shared header runs while arguments are
// converted, so an adapter sees only values that passed it. The GFXObject prototype is the parent
// in each registration, so that class has to be registered before these.
#define QN_KIT_MODULE ::qn::autobind::kGfxModule

// The two names given here are the same two that open the class in its registration function
// below; a class added to this source needs both.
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

// By the time this runs, the list rule has refused an array with a missing element, so the queue
// gets only non-null command buffers. Three buffers become a pointer to the first and a count of
// 3; an empty array becomes null and 0, the same call submitNone makes. The pointer refers to the
// local list and ends with this call.
void submitList(Queue& q, RequiredList<CommandBuffer> list) {
  q.submit(list.items.empty() ? nullptr : list.items.data(), static_cast<uint32_t>(list.items.size()));
}
// The pointer-and-count form, which script can call only without a list: submit(null, 0) passes,
// while submit(null, 2) fails in conversion and never gets here. Both parameters are unnamed
// because their conversion is the whole check.
void submitNone(Queue& q, NoList, ZeroCount) { q.submit(nullptr, 0); }

// Taking WindowHandle rather than a bare pointer makes the handle rule convert the argument; only
// the address inside goes on to the swapchain.
void createSurface(Swapchain& s, WindowHandle handle) { s.createSurface(handle.value); }
void resizeSwapchain(Swapchain& s, uint32_t width, uint32_t height, SurfaceTransform transform) {
  s.resize(width, height, transform);
}

// The cast drops the getter's const and makes no copy: the binding receives the texture's own
// description. The other info adapters below do the same for their objects.
TextureInfo& textureInfoOf(Texture& t) { return const_cast<TextureInfo&>(t.getInfo()); }
TextureViewInfo& textureViewInfoOf(Texture& t) { return const_cast<TextureViewInfo&>(t.getViewInfo()); }
// A view carries its own format in its view description, so the plain description is read only for
// a texture that is not a view.
Format formatOf(const Texture& t) { return t.isTextureView() ? t.getViewInfo().format : t.getInfo().format; }
// Taking one description type each gives the overloaded initialize two distinct functions to bind.
// Both take a single argument, so its type, not the argument count, has to tell them apart.
void initTexture0(Texture& t, const TextureInfo& info) { t.initialize(info); }
void initTexture1(Texture& t, const TextureViewInfo& info) { t.initialize(info); }
// Static counterparts of the pair above: they hash a description without needing a texture.
uint32_t hashTexture0(const TextureInfo& info) { return Texture::computeHash(info); }
uint32_t hashTexture1(const TextureViewInfo& info) { return Texture::computeHash(info); }
// The back-end texture: the texture itself, or the real texture behind one recorded for the device thread,
// which that thread deletes with its agent whatever references are held: handed out borrowed (no reference,
// the texture kept alive by its wrapper).
qn::kit::Borrowed<Texture> rawTextureOf(const Texture& t) {
  // Going through uintptr_t gives the value pointer width before it is reinterpreted as an
  // address.
  return {reinterpret_cast<Texture*>(static_cast<uintptr_t>(t.getRaw()))};
}

GeneralBarrierInfo& generalInfoOf(GeneralBarrier& b) { return const_cast<GeneralBarrierInfo&>(b.getInfo()); }
TextureBarrierInfo& textureBarrierInfoOf(TextureBarrier& b) { return const_cast<TextureBarrierInfo&>(b.getInfo()); }
BufferBarrierInfo& bufferBarrierInfoOf(BufferBarrier& b) { return const_cast<BufferBarrierInfo&>(b.getInfo()); }
SamplerInfo& samplerInfoOf(Sampler& s) { return const_cast<SamplerInfo&>(s.getInfo()); }
// Same const removal as the info adapters, here for an attachment record held by the render pass.
DepthStencilAttachment& depthStencilOf(RenderPass& rp) {
  return const_cast<DepthStencilAttachment&>(rp.getDepthStencilAttachment());
}
DepthStencilAttachment& depthStencilResolveOf(RenderPass& rp) {
  return const_cast<DepthStencilAttachment&>(rp.getDepthStencilResolveAttachment());
}

// With nothrow, a failed allocation yields null instead of an exception crossing into the script
// engine. The device is not asked for the object, so two calls with equal descriptions give two
// separate barriers.
GeneralBarrier* newGeneralBarrier(const GeneralBarrierInfo& info) { return new (std::nothrow) GeneralBarrier(info); }
Sampler* newSampler(const SamplerInfo& info) { return new (std::nothrow) Sampler(info); }
TextureBarrier* newTextureBarrier(const TextureBarrierInfo& info) { return new (std::nothrow) TextureBarrier(info); }
}  // namespace

bool js_register_qn_gfx_QueryPool(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, QueryPool, qn::gfx::QueryPool, "QueryPool", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(hasResult);
  QN_KIT_METHOD(getResult);
  QN_KIT_METHOD(getType);
  QN_KIT_METHOD(getMaxQueryObjects);
  QN_KIT_METHOD(getForceWait);
  QN_KIT_END();
}

bool js_register_qn_gfx_Queue(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Queue, qn::gfx::Queue, "Queue", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(type, &KitSelf::getType);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  // The 0 and 1 are labels that form the kit_sig_submit names used by the family, not argument
  // counts: form 0 takes two arguments and form 1 takes one.
  QN_KIT_SIG(submit, 0, &submitNone);
  QN_KIT_SIG(submit, 1, &submitList);
  QN_KIT_METHOD_FAMILY(submit, kit_sig_submit_0, kit_sig_submit_1);
  QN_KIT_END();
}

bool js_register_qn_gfx_RenderPass(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, RenderPass, qn::gfx::RenderPass, "RenderPass", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(hash, &KitSelf::getHash);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(getColorAttachments);
  // Bound through the adapter so that script gets the non-const record, unlike the list getters
  // around it.
  QN_KIT_METHOD_FN(getDepthStencilAttachment, &depthStencilOf);
  QN_KIT_METHOD_FN(getDepthStencilResolveAttachment, &depthStencilResolveOf);
  QN_KIT_METHOD(getSubpasses);
  QN_KIT_METHOD(getDependencies);
  QN_KIT_STATIC(computeHash);
  QN_KIT_END();
}

bool js_register_qn_gfx_Shader(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Shader, qn::gfx::Shader, "Shader", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(name, &KitSelf::getName);
  QN_KIT_PROP_RO(stages, &KitSelf::getStages);
  QN_KIT_PROP_RO(attributes, &KitSelf::getAttributes);
  QN_KIT_PROP_RO(blocks, &KitSelf::getBlocks);
  QN_KIT_PROP_RO(samplers, &KitSelf::getSamplers);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(getBuffers);
  QN_KIT_METHOD(getSamplerTextures);
  QN_KIT_METHOD(getTextures);
  QN_KIT_METHOD(getImages);
  QN_KIT_METHOD(getSubpassInputs);
  QN_KIT_END();
}

bool js_register_qn_gfx_Swapchain(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Swapchain, qn::gfx::Swapchain, "Swapchain", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(width, &KitSelf::getWidth);
  QN_KIT_PROP_RO(height, &KitSelf::getHeight);
  QN_KIT_PROP_RO(surfaceTransform, &KitSelf::getSurfaceTransform);
  QN_KIT_PROP_RO(colorTexture, &KitSelf::getColorTexture);
  QN_KIT_PROP_RO(depthStencilTexture, &KitSelf::getDepthStencilTexture);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD_FN(resize, &resizeSwapchain);
  QN_KIT_METHOD(destroySurface);
  QN_KIT_METHOD_FN(createSurface, &createSurface);
  QN_KIT_METHOD(getWindowId);
  QN_KIT_METHOD(getWindowHandle);
  QN_KIT_METHOD(getVSyncMode);
  QN_KIT_METHOD(getGeneration);
  QN_KIT_END();
}

bool js_register_qn_gfx_Texture(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Texture, qn::gfx::Texture, "Texture", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(info, &textureInfoOf);
  QN_KIT_PROP_RO(viewInfo, &textureViewInfoOf);
  QN_KIT_PROP_RO(width, &KitSelf::getWidth);
  QN_KIT_PROP_RO(height, &KitSelf::getHeight);
  // Resolved by formatOf on each read, so a view reports the format of its view description.
  QN_KIT_PROP_RO(format, &formatOf);
  QN_KIT_PROP_RO(size, &KitSelf::getSize);
  QN_KIT_PROP_RO(hash, &KitSelf::getHash);
  QN_KIT_SIG(initialize, 0, &initTexture0);
  QN_KIT_SIG(initialize, 1, &initTexture1);
  QN_KIT_METHOD_FAMILY(initialize, kit_sig_initialize_0, kit_sig_initialize_1);
  QN_KIT_METHOD(resize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(isTextureView);
  // The result is borrowed: script must not treat it as owning the back-end texture.
  QN_KIT_METHOD_FN(getRaw, &rawTextureOf);
  QN_KIT_METHOD(getGLTextureHandle);
  QN_KIT_STATIC_SIG(computeHash, 0, &hashTexture0);
  QN_KIT_STATIC_SIG(computeHash, 1, &hashTexture1);
  QN_KIT_STATIC_FAMILY(computeHash, kit_sig_computeHash_0, kit_sig_computeHash_1);
  QN_KIT_END();
}

bool js_register_qn_gfx_GeneralBarrier(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GeneralBarrier, qn::gfx::GeneralBarrier, "GeneralBarrier", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  // Script can construct this class from one description; the Shared holder takes over the object
  // that newGeneralBarrier allocates.
  QN_KIT_CTOR_HOLDER(Shared, &newGeneralBarrier);
  QN_KIT_PROP_RO(hash, &KitSelf::getHash);
  QN_KIT_PROP_RO(info, &generalInfoOf);
  QN_KIT_STATIC(computeHash);
  QN_KIT_END();
}

bool js_register_qn_gfx_Sampler(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Sampler, qn::gfx::Sampler, "Sampler", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_CTOR_HOLDER(Shared, &newSampler);
  QN_KIT_PROP_RO(info, &samplerInfoOf);
  QN_KIT_PROP_RO(hash, &KitSelf::getHash);
  QN_KIT_STATIC(computeHash);
  QN_KIT_STATIC(unpackFromHash);
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureBarrier(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureBarrier, qn::gfx::TextureBarrier, "TextureBarrier", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_CTOR_HOLDER(Shared, &newTextureBarrier);
  QN_KIT_PROP_RO(hash, &KitSelf::getHash);
  QN_KIT_PROP_RO(info, &textureBarrierInfoOf);
  QN_KIT_STATIC(computeHash);
  QN_KIT_END();
}

bool js_register_qn_gfx_BufferBarrier(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferBarrier, qn::gfx::BufferBarrier, "BufferBarrier", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  // Unlike the other two barrier kinds, this class binds no constructor here, and its description
  // and hash are the methods getInfo() and getHash() rather than properties.
  QN_KIT_METHOD_FN(getInfo, &bufferBarrierInfoOf);
  QN_KIT_METHOD(getHash);
  QN_KIT_STATIC(computeHash);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
