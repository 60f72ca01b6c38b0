// Materials end to end on the device made by device creation (the Metal device inside the agent): a
// two-pass material of our own effect with a colour, a float and a texture property, and an instance of it
// with depth and cull states overridden; one draw of each is recorded by the Metal host layer. The draw
// snapshots carry the instance's states and the parent's unchanged ones, and the uniform buffers bound for
// the draws hold the values as the passes uploaded them (the linear colour squared).
#include <gtest/gtest.h>

#include <cstring>

#include "EffectSupport.h"
#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ViewSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/data/Object.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

// Records one draw with a material's first pass and one with its instance's, then checks the
// records that the Metal host layer kept. The checks come in two stages because the data becomes
// ready at different times: cull and depth states can be read once the device thread has run the
// queued calls, but uniform contents only after submit, present and a blocking read-back. That
// read-back is the helper here, which copies a single texel into a local buffer and throws it
// away, since only the wait matters. The platform command buffer is retained across both stages
// because the draw records are reached through it.
void drain(gfx::Device* device, gfx::Texture* texture) {
  uint8_t pixel[16];
  uint8_t* dst = pixel;
  gfx::BufferTextureCopy region;
  region.texExtent = {1, 1, 1};
  device->copyTextureToBuffers(texture, &dst, &region, 1);
}

TEST(MaterialsOnMetal, InstanceStatesAndUploadedValuesInTheDrawSnapshots) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_TRUE(rig.useClearingPipeline());
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());

    IntrusivePtr<EffectAsset> effect = test::twoPassEffect("metal-two-pass");
    lib.registerEffect(effect);
    IntrusivePtr<Material> material(new Material());
    IMaterialInfo info;
    info.effectAsset = effect;
    // The variant holds either one macro record or a vector of them; naming the type picks the
    // single record.
    info.defines = boost::variant2::variant<MacroRecord, std::vector<MacroRecord>>(MacroRecord{{"USE_TEXTURE", true}});
    material->initialize(info);
    ASSERT_EQ(material->getPasses()->size(), 2U);
    material->setPropertyColor("mainColor", Color(255, 128, 0, 255));
    material->setPropertyFloat32("alphaThreshold", 0.25F);
    material->setPropertyTextureBase("mainTexture", dynamic_cast<TextureBase*>(builtins.getAsset("black-texture")));

    IntrusivePtr<MaterialInstance> instance(new MaterialInstance({material, 0}));
    IPassStates states;
    // Each value differs from what the parent's draw is expected to show (Less, depth write on,
    // back-face culling), so an override that was lost, or that leaked into the parent, fails a
    // check below.
    DepthStencilStateInfo ds;
    ds.depthTest = true;
    ds.depthWrite = false;
    ds.depthFunc = gfx::ComparisonFunc::GREATER;
    states.depthStencilState = ds;
    RasterizerStateInfo rs;
    rs.cullMode = gfx::CullMode::NONE;
    states.rasterizerState = rs;
    instance->overridePipelineStates(states);
    // Only this property is set on the instance. Its colour is left alone so that the parent's
    // value can be looked for in the instance's buffer.
    instance->setPropertyFloat32("alphaThreshold", 0.5F);

    // Resources of sets 0 and 2 for the draws.
    scene::IRenderWindowInfo windowInfo;
    windowInfo.width = 16;
    windowInfo.height = 16;
    gfx::ColorAttachment colour;
    colour.format = gfx::Format::RGBA8;
    windowInfo.renderPassInfo.colorAttachments = {colour};
    windowInfo.renderPassInfo.depthStencilAttachment.format = gfx::Format::DEPTH_STENCIL;
    scene::RenderWindow* window = root.createWindow(windowInfo);
    ASSERT_NE(window, nullptr);
    // Size and stride are equal, so each buffer is a single element. The test writes nothing into
    // these three; they are there so that sets 0 and 2 have something bound when the draws are
    // recorded.
    auto ubo = [&](uint32_t size) {
      return IntrusivePtr<gfx::Buffer>(device->createBuffer(gfx::BufferInfo{
          gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE, size, size}));
    };
    auto globalUBO = ubo(pipeline::UBOGlobal::SIZE);
    auto cameraUBO = ubo(pipeline::UBOCamera::SIZE);
    auto localUBO = ubo(pipeline::UBOLocal::SIZE);
    pipeline::GlobalDSManager* gds = rig.clearing->getGlobalDSManager();
    gds->bindBuffer(pipeline::UBOGlobal::BINDING, globalUBO);
    gds->bindBuffer(pipeline::UBOCamera::BINDING, cameraUBO);
    gds->update();
    // Index 0 on both sides, so the two draws differ by the instance's overrides and not by which
    // of the effect's two passes they use.
    scene::Pass* parentPass = (*material->getPasses())[0];
    scene::Pass* instancePass = (*instance->getPasses())[0];
    // Built from the parent pass's layout but bound for both draws, so the two passes must agree
    // on the layout of this set.
    IntrusivePtr<gfx::DescriptorSet> localSet = device->createDescriptorSet({parentPass->getLocalSetLayout()});
    localSet->bindBuffer(pipeline::UBOLocal::BINDING, localUBO);
    localSet->update();
    // 60 bytes at a stride of 20 is three vertices: 12 bytes of RGB32F position plus 8 bytes of
    // RG32F texture coordinate each. The contents are never filled in, as no pixel is checked.
    IntrusivePtr<gfx::Buffer> vb = device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 60, 20, gfx::BufferFlagBit::NONE});
    gfx::InputAssemblerInfo iaInfo;
    iaInfo.attributes = {{"a_position", gfx::Format::RGB32F}, {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1}};
    iaInfo.vertexBuffers = {vb};
    IntrusivePtr<gfx::InputAssembler> ia = device->createInputAssembler(iaInfo);

    device->frameSync();
    gfx::CommandBuffer* cmd = device->getCommandBuffer();
    cmd->begin();
    const gfx::Color clear{0.F, 0.F, 0.F, 1.F};
    cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), gfx::Rect{0, 0, 16, 16}, &clear, 1.F, 0);
    const uint32_t cameraOffset = 0;
    // The order fixes the indices used later: draws[0] is the parent's and draws[1] the
    // instance's.
    for (scene::Pass* pass : {parentPass, instancePass}) {
      // Sends the pass's property values towards its uniform buffer; the value checks at the end
      // read what arrives there.
      pass->update();
      gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
          pass, pass->getShader(), ia, window->getRenderPass(), 0);
      ASSERT_NE(pso, nullptr);
      cmd->bindPipelineState(pso);
      // The global set takes one dynamic offset, here 0, while the other two sets take none and
      // pass a null pointer.
      cmd->bindDescriptorSet(pipeline::globalSet, gds->getGlobalDescriptorSet(), 1, &cameraOffset);
      cmd->bindDescriptorSet(pipeline::materialSet, pass->getDescriptorSet(), 0, nullptr);
      cmd->bindDescriptorSet(pipeline::localSet, localSet, 0, nullptr);
      cmd->bindInputAssembler(ia);
      cmd->draw(ia);
    }
    cmd->endRenderPass();
    cmd->end();
    device->flushCommands(&cmd, 1);
    // Every queued call has run on the device thread (a read-back would commit the recorded draws).
    static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait();

    // The static casts are unchecked and hold only because the device is an agent wrapped around
    // the Metal one. The actor is filled in on the device thread, so this must stay after the wait
    // above.
    auto* mtlCmd = static_cast<gfx::QNMTLCommandBuffer*>(static_cast<gfx::CommandBufferAgent*>(cmd)->getActor());
    ASSERT_NE(mtlCmd->gpuCommandBufferObj(), nullptr);
    MTLCommandBuffer* platform = mtlCmd->gpuCommandBufferObj()->mtlCommandBuffer;
    ASSERT_NE(platform, nullptr);
    platform->retain();  // its draw records are read after the frame ran
    const auto draws = platform->hostDraws();
    ASSERT_EQ(draws.size(), 2U);

    // States: the parent's pass as the effect gave it, the instance's overridden.
    EXPECT_EQ(draws[0]->cullMode, MTLCullModeBack);
    EXPECT_EQ(draws[1]->cullMode, MTLCullModeNone);
    // Fatal rather than an expectation, because both pointers are dereferenced just below.
    ASSERT_TRUE(draws[0]->depthStencil && draws[1]->depthStencil);
    EXPECT_EQ(draws[0]->depthStencil->hostDescriptor()->depthCompareFunction(), MTLCompareFunctionLess);
    EXPECT_TRUE(draws[0]->depthStencil->hostDescriptor()->depthWriteEnabled());
    EXPECT_EQ(draws[1]->depthStencil->hostDescriptor()->depthCompareFunction(), MTLCompareFunctionGreater);
    EXPECT_FALSE(draws[1]->depthStencil->hostDescriptor()->depthWriteEnabled());

    device->getQueue()->submit(&cmd, 1);
    device->present();
    drain(device, gds->getDefaultTexture());  // the frame, with its uploads, has run on the GPU thread

    // Values: the material block of set 1 as each pass uploaded it.
    auto* shader = static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(parentPass->getShader())->getActor());
    ASSERT_NE(shader->gpuShader(), nullptr);
    // Set 1, binding 0 is the material block; the map gives the Metal buffer index it was moved
    // to. The index comes from the parent's shader and is used for both draws, so both must place
    // the block alike.
    const uint32_t slot = shader->gpuShader()->blocks.at(gfx::resourceKey(1, 0)).mappedBinding;
    // Reads nine floats (36 bytes) from the bound offset: 0 to 3 are the colour and 8 is
    // alphaThreshold. If nothing is bound at the slot the result is nine zeros, which fails the
    // checks below instead of reading through a null buffer.
    auto constants = [&](const MTLHostDrawRecord* d) {
      std::vector<float> out(9);
      auto it = d->fragment.buffers.find(slot);
      if (it == d->fragment.buffers.end() || !it->second.buffer) return out;
      std::memcpy(out.data(), it->second.buffer->hostBytes() + it->second.offset, out.size() * sizeof(float));
      return out;
    };
    // 128 / 255 is about 0.50196, and its square about 0.25197. Green is the channel that shows
    // the conversion, since 255 and 0 map to 1 and 0 with or without squaring.
    const float g = (128.F / 255.F) * (128.F / 255.F);
    const auto parentValues = constants(draws[0]);
    EXPECT_FLOAT_EQ(parentValues[0], 1.F);
    EXPECT_NEAR(parentValues[1], g, 1e-6);
    EXPECT_FLOAT_EQ(parentValues[2], 0.F);
    EXPECT_FLOAT_EQ(parentValues[3], 1.F);
    EXPECT_FLOAT_EQ(parentValues[8], 0.25F);
    const auto instanceValues = constants(draws[1]);
    EXPECT_NEAR(instanceValues[1], g, 1e-6);  // copied from the parent
    EXPECT_FLOAT_EQ(instanceValues[8], 0.5F);  // its own

    // Pairs with the retain above, and must follow the last use of the draw records.
    platform->release();

    // Teardown runs from users to what they use: cached pipeline states first, then the instance
    // before its parent material, then the set and the buffers. All these handles are dropped
    // before the rig is destroyed.
    pipeline::PipelineStateManager::destroyAll();
    instance = nullptr;
    material = nullptr;
    localSet = nullptr;
    ia = nullptr;
    vb = nullptr;
    globalUBO = cameraUBO = localUBO = nullptr;
    // Removal is by name, so the string must match the one the effect was created with.
    EffectAsset::remove("metal-two-pass");
    effect = nullptr;
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
