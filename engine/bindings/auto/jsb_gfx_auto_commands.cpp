// The command buffer of the graphics module: recording members, their shorter forms and defaults. Counts
// and objects the device would act on are checked first; a refused call records nothing.
#include "bindings/auto/jsb_gfx_auto_objects.h"

// Exposes a graphics command buffer to scripts as a class whose parent prototype is the
// graphics-object one. Members that need no adapting are bound straight to the native methods; the
// rest go through small free functions that take the command buffer first, unwrap or check the
// script arguments, then make one native call. Functions that can refuse return bool: on a
// mismatch they log under the binding's name and return false before reaching the command buffer.
// Overloaded members have one function per signature, grouped into a family at registration. The
// parent class has to be registered first, because its prototype is read here.
#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, CommandBuffer)

namespace {
using namespace qn::gfx;
using qn::autobind::logRefused;
using qn::autobind::NoList;
using qn::autobind::Required;
using qn::autobind::RequiredList;
using qn::autobind::WordBlock;
using qn::autobind::ZeroCount;

void bindPipelineState(CommandBuffer& cb, Required<PipelineState> pso) { cb.bindPipelineState(pso.value); }
void bindInputAssembler(CommandBuffer& cb, Required<InputAssembler> ia) { cb.bindInputAssembler(ia.value); }
void drawWithInfo(CommandBuffer& cb, const DrawInfo& info) { cb.draw(info); }
// The assembler is only asked for its draw info; this call does not bind it, so binding stays a
// separate step.
void drawAssembler(CommandBuffer& cb, Required<InputAssembler> ia) { cb.draw(ia.value->getDrawInfo()); }
void beginQuery(CommandBuffer& cb, Required<QueryPool> pool, uint32_t id) { cb.beginQuery(pool.value, id); }
void endQuery(CommandBuffer& cb, Required<QueryPool> pool, uint32_t id) { cb.endQuery(pool.value, id); }
void resetQueryPool(CommandBuffer& cb, Required<QueryPool> pool) { cb.resetQueryPool(pool.value); }
void completeQueryPool(CommandBuffer& cb, Required<QueryPool> pool) { cb.completeQueryPool(pool.value); }
void customCommand(CommandBuffer& cb, std::function<void(void*)> command) { cb.customCommand(std::move(command)); }

// A single script region stands for at most one region.
bool regionCountFits(const void* region, uint32_t count, const char* binding) {
  // The pointer addresses one record, so a larger count would let the reader run past it. With a
  // region, counts 0 and 1 pass and 2 is refused; without one, only 0 passes.
  if (count > (region != nullptr ? 1U : 0U)) {
    logRefused(binding, region != nullptr ? "a single region with a count above 1"
                                          : "a region count above 0 without a region");
    return false;
  }
  return true;
}

bool copyTexture(CommandBuffer& cb, Required<Texture> src, Required<Texture> dst, TextureCopy* region,
                 uint32_t count) {
  if (!regionCountFits(region, count, "js_qn_gfx_CommandBuffer_copyTexture")) return false;
  cb.copyTexture(src.value, dst.value, region, count);
  return true;
}

// begin: 0 to 3 arguments.
void begin0(CommandBuffer& cb) { cb.begin(nullptr, 0, nullptr); }
// The shorter forms fill in what is left out: no render pass, subpass 0, no framebuffer. These
// pointers are not wrapped in Required, so a null one is handed on as it is.
void begin1(CommandBuffer& cb, RenderPass* rp) { cb.begin(rp, 0, nullptr); }
void begin2(CommandBuffer& cb, RenderPass* rp, uint32_t subpass) { cb.begin(rp, subpass, nullptr); }
void begin3(CommandBuffer& cb, RenderPass* rp, uint32_t subpass, Framebuffer* fb) { cb.begin(rp, subpass, fb); }

// bindDescriptorSet: (set, ds), (set, ds, offsets), (set, ds, count, block).
bool bindSet1(CommandBuffer& cb, uint32_t set, Required<DescriptorSet> ds) {
  cb.bindDescriptorSet(set, ds.value, 0, nullptr);
  return true;
}
// The count comes from the list itself, so it cannot disagree with the data; an empty list is
// passed as null with count 0, the same call the two-argument form makes.
bool bindSet2(CommandBuffer& cb, uint32_t set, Required<DescriptorSet> ds, std::vector<uint32_t> offsets) {
  cb.bindDescriptorSet(set, ds.value, static_cast<uint32_t>(offsets.size()), offsets.empty() ? nullptr : offsets.data());
  return true;
}
bool bindSet0(CommandBuffer& cb, uint32_t set, Required<DescriptorSet> ds, uint32_t count, WordBlock block) {
  // Widened to 64 bits before multiplying: a count of 0x40000000 would wrap to 0 bytes in 32 bits
  // and pass against an empty block. Three offsets need 12 bytes, so an 8-byte block is refused; a
  // longer block passes and its tail is ignored.
  if (static_cast<uint64_t>(count) * 4U > block.bytes) {
    logRefused("js_qn_gfx_CommandBuffer_bindDescriptorSet__SWIG_0", "an offset block shorter than its count");
    return false;
  }
  // Copied: a typed array's data need not be 4-byte aligned.
  std::vector<uint32_t> offsets(count);
  // With a count of 0 the vector's data pointer may be null, which memcpy must not be given even
  // for zero bytes.
  if (count != 0) __builtin_memcpy(offsets.data(), block.data, count * 4U);
  cb.bindDescriptorSet(set, ds.value, count, offsets.empty() ? nullptr : offsets.data());
  return true;
}

// beginRenderPass: every colour attachment of the pass needs a clear colour.
bool coloursFit(RenderPass* rp, size_t colours, const char* binding) {
  // Surplus colours are accepted, and a pass without colour attachments accepts none at all. The
  // render pass is dereferenced without a null test, so callers hand in the value of a Required
  // argument.
  if (colours < rp->getColorAttachments().size()) {
    logRefused(binding, "fewer colours than the render pass has colour attachments");
    return false;
  }
  return true;
}
bool beginPass2(CommandBuffer& cb, Required<RenderPass> rp, Required<Framebuffer> fb, Rect area,
                std::vector<Color> colours, float depth, uint32_t stencil) {
  if (!coloursFit(rp.value, colours.size(), "js_qn_gfx_CommandBuffer_beginRenderPass__SWIG_2")) return false;
  cb.beginRenderPass(rp.value, fb.value, area, colours.empty() ? nullptr : colours.data(), depth, stencil, nullptr, 0);
  return true;
}
// A single colour counts as one and a null as zero, so this form can only begin passes with at
// most one colour attachment; a pass with two is refused here and needs the list form.
bool beginPass3(CommandBuffer& cb, Required<RenderPass> rp, Required<Framebuffer> fb, Rect area, Color* colour,
                float depth, uint32_t stencil) {
  if (!coloursFit(rp.value, colour != nullptr ? 1 : 0, "js_qn_gfx_CommandBuffer_beginRenderPass__SWIG_3")) return false;
  cb.beginRenderPass(rp.value, fb.value, area, colour, depth, stencil, nullptr, 0);
  return true;
}
// The only form that hands over secondary command buffers; their count is taken from the list, and
// an empty list becomes null with count 0.
bool beginPass1(CommandBuffer& cb, Required<RenderPass> rp, Required<Framebuffer> fb, Rect area,
                std::vector<Color> colours, float depth, uint32_t stencil, RequiredList<CommandBuffer> secondary) {
  if (!coloursFit(rp.value, colours.size(), "js_qn_gfx_CommandBuffer_beginRenderPass__SWIG_1")) return false;
  cb.beginRenderPass(rp.value, fb.value, area, colours.empty() ? nullptr : colours.data(), depth, stencil,
                     secondary.items.empty() ? nullptr : secondary.items.data(),
                     static_cast<uint32_t>(secondary.items.size()));
  return true;
}
// The two unnamed parameters only hold the places of the secondary list and its count; the native
// call is the same as in beginPass3.
bool beginPass0(CommandBuffer& cb, Required<RenderPass> rp, Required<Framebuffer> fb, Rect area, Color* colour,
                float depth, uint32_t stencil, NoList, ZeroCount) {
  if (!coloursFit(rp.value, colour != nullptr ? 1 : 0, "js_qn_gfx_CommandBuffer_beginRenderPass__SWIG_0")) return false;
  cb.beginRenderPass(rp.value, fb.value, area, colour, depth, stencil, nullptr, 0);
  return true;
}

// blitTexture: (src, dst, regions, filter) and (src, dst, region, count, filter).
bool blit1(CommandBuffer& cb, Required<Texture> src, Required<Texture> dst, std::vector<TextureBlit> regions,
           Filter filter) {
  cb.blitTexture(src.value, dst.value, regions.empty() ? nullptr : regions.data(),
                 static_cast<uint32_t>(regions.size()), filter);
  return true;
}
bool blit0(CommandBuffer& cb, Required<Texture> src, Required<Texture> dst, TextureBlit* region, uint32_t count,
           Filter filter) {
  if (!regionCountFits(region, count, "js_qn_gfx_CommandBuffer_blitTexture__SWIG_0")) return false;
  cb.blitTexture(src.value, dst.value, region, count, filter);
  return true;
}

// pipelineBarrier: (general), (general, buffer barriers, buffers, texture barriers, textures) and the
// pointer-and-count form that passes no lists.
bool barrier1(CommandBuffer& cb, const GeneralBarrier* general) {
  cb.pipelineBarrier(general, nullptr, nullptr, 0, nullptr, nullptr, 0);
  return true;
}
// The native call takes one count for each pair of lists, and it is the barrier count. Three
// buffer barriers with two buffers would read past the buffers, so that is refused; two barriers
// with three buffers pass, and the third buffer is not counted. Both pairs are checked before
// anything is recorded.
bool barrier2(CommandBuffer& cb, const GeneralBarrier* general, RequiredList<BufferBarrier> bufferBarriers,
              RequiredList<Buffer> buffers, RequiredList<TextureBarrier> textureBarriers,
              RequiredList<Texture> textures) {
  if (buffers.items.size() < bufferBarriers.items.size() || textures.items.size() < textureBarriers.items.size()) {
    logRefused("js_qn_gfx_CommandBuffer_pipelineBarrier__SWIG_2", "a resource list shorter than its barrier list");
    return false;
  }
  // Takes the list by reference so that the pointer stays valid for the call below; a by-value
  // parameter would leave it dangling.
  auto data = [](auto& list) { return list.empty() ? nullptr : list.data(); };
  cb.pipelineBarrier(general, data(bufferBarriers.items), data(buffers.items),
                     static_cast<uint32_t>(bufferBarriers.items.size()), data(textureBarriers.items),
                     data(textures.items), static_cast<uint32_t>(textureBarriers.items.size()));
  return true;
}
bool barrier0(CommandBuffer& cb, const GeneralBarrier* general, NoList, NoList, ZeroCount, NoList, NoList,
              ZeroCount) {
  cb.pipelineBarrier(general, nullptr, nullptr, 0, nullptr, nullptr, 0);
  return true;
}
}  // namespace

bool js_register_qn_gfx_CommandBuffer(se::Object* ns) {
  // The parent prototype is read at this point, which is why GFXObject comes first in the module's
  // class list.
  QN_KIT_BEGIN(qn_gfx, CommandBuffer, qn::gfx::CommandBuffer, "CommandBuffer", js_qn_gfx_GFXObject_proto);
  QN_KIT_BASE(qn::gfx::GFXObject);
  QN_KIT_PROP_RO(type, &KitSelf::getType);
  QN_KIT_PROP_RO(queue, &KitSelf::getQueue);
  QN_KIT_PROP_RO(numDrawCalls, &KitSelf::getNumDrawCalls);
  QN_KIT_PROP_RO(numInstances, &KitSelf::getNumInstances);
  QN_KIT_PROP_RO(numTris, &KitSelf::getNumTris);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(end);
  QN_KIT_METHOD(endRenderPass);
  QN_KIT_METHOD(insertMarker);
  QN_KIT_METHOD(beginMarker);
  QN_KIT_METHOD(endMarker);
  QN_KIT_METHOD_FN(bindPipelineState, &bindPipelineState);
  QN_KIT_METHOD_FN(bindInputAssembler, &bindInputAssembler);
  QN_KIT_METHOD(setViewport);
  QN_KIT_METHOD(setScissor);
  QN_KIT_METHOD(setLineWidth);
  QN_KIT_METHOD(setDepthBias);
  QN_KIT_METHOD(setBlendConstants);
  QN_KIT_METHOD(setDepthBound);
  QN_KIT_METHOD(setStencilWriteMask);
  QN_KIT_METHOD(setStencilCompareMask);
  QN_KIT_METHOD(nextSubpass);
  QN_KIT_METHOD_FN(drawWithInfo, &drawWithInfo);
  // Functions that return bool are bound through the checked macros, so that their false counts as
  // a refusal; the void ones use the plain macros. Keep the two matched when changing a return
  // type.
  QN_GFX_CHECKED(copyTexture, &copyTexture);
  QN_KIT_METHOD(dispatch);
  QN_KIT_METHOD_FN(beginQuery, &beginQuery);
  QN_KIT_METHOD_FN(endQuery, &endQuery);
  QN_KIT_METHOD_FN(resetQueryPool, &resetQueryPool);
  QN_KIT_METHOD_FN(completeQueryPool, &completeQueryPool);
  QN_KIT_METHOD_FN(customCommand, &customCommand);
  // For begin the signature number equals the argument count; in the families below it does not.
  QN_KIT_SIG(begin, 0, &begin0);
  QN_KIT_SIG(begin, 1, &begin1);
  QN_KIT_SIG(begin, 2, &begin2);
  QN_KIT_SIG(begin, 3, &begin3);
  QN_KIT_METHOD_FAMILY(begin, kit_sig_begin_0, kit_sig_begin_1, kit_sig_begin_2, kit_sig_begin_3);
  // The signature number has to match the suffix in the name the function logs: bindSet0 reports
  // as __SWIG_0, although it is the four-argument form.
  QN_KIT_SIG(bindDescriptorSet, 0, &bindSet0);
  QN_KIT_SIG(bindDescriptorSet, 1, &bindSet1);
  QN_KIT_SIG(bindDescriptorSet, 2, &bindSet2);
  QN_GFX_CHECKED_FAMILY(bindDescriptorSet, kit_sig_bindDescriptorSet_0,
                        kit_sig_bindDescriptorSet_1, kit_sig_bindDescriptorSet_2);
  QN_KIT_SIG(beginRenderPass, 0, &beginPass0);
  QN_KIT_SIG(beginRenderPass, 1, &beginPass1);
  QN_KIT_SIG(beginRenderPass, 2, &beginPass2);
  QN_KIT_SIG(beginRenderPass, 3, &beginPass3);
  QN_GFX_CHECKED_FAMILY(beginRenderPass, kit_sig_beginRenderPass_0, kit_sig_beginRenderPass_1,
                        kit_sig_beginRenderPass_2, kit_sig_beginRenderPass_3);
  // Scripts reach the draw-info form under its own name, drawWithInfo, so draw has a single
  // signature and needs no family.
  QN_KIT_METHOD_FN(draw, &drawAssembler);
  QN_KIT_SIG(blitTexture, 0, &blit0);
  QN_KIT_SIG(blitTexture, 1, &blit1);
  QN_GFX_CHECKED_FAMILY(blitTexture, kit_sig_blitTexture_0, kit_sig_blitTexture_1);
  QN_KIT_SIG(pipelineBarrier, 0, &barrier0);
  QN_KIT_SIG(pipelineBarrier, 1, &barrier1);
  QN_KIT_SIG(pipelineBarrier, 2, &barrier2);
  QN_GFX_CHECKED_FAMILY(pipelineBarrier, kit_sig_pipelineBarrier_0, kit_sig_pipelineBarrier_1,
                        kit_sig_pipelineBarrier_2);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
