// Programs end to end on the device made by device creation (the Metal device inside the agent, on its
// device thread): an effect of our own using built-in blocks of sets 0 and 2 and a material block and
// texture of set 1 is registered, a pass is built; its variant's source is the "#define" prefix plus our
// text, it goes through the real translation, the buffer and texture slots of the emitted Metal source
// agree with the binding record, the layout tables and the binding mapping, and the pipeline state for the
// window's render pass is created once and then served from the cache.
#include <gtest/gtest.h>

#include <set>

#include "EffectSupport.h"
#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ShaderSupport.h"
#include "ViewSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/data/Object.h"
#include "metal/MTLState.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

TEST(ProgramsOnMetal, EffectVariantsTranslateWithTheBuiltinLayouts) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_NE(root.getMainWindow(), nullptr);
    ASSERT_TRUE(rig.useClearingPipeline());
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());

    IntrusivePtr<EffectAsset> effect(new EffectAsset());
    effect->setName("builtin-unlit");
    effect->_shaders = {test::unlitShader()};
    lib.registerEffect(effect);
    EXPECT_EQ(lib.getTemplate("unlit")->effectName, "builtin-unlit");

    IntrusivePtr<scene::Pass> pass(new scene::Pass(&root));
    pass->initialize(test::unlitPass({{"USE_TEXTURE", true}}));
    gfx::Shader* shader = pass->getShader();
    ASSERT_NE(shader, nullptr);
    // The installed pipeline's device macro header comes first, then the variant's defines.
    const std::string header = root.getClassicPipeline()->getConstantMacros();
    EXPECT_NE(header.find("#define QN_DEVICE_MAX_VERTEX_UNIFORM_VECTORS "), std::string::npos);
    const std::string prefix = header + "\n#define USE_TEXTURE 1\n#define ALPHA_TEST 0\n#line 1\n";
    ASSERT_EQ(shader->getStages().size(), 2U);
    EXPECT_EQ(shader->getStages()[0].source, prefix + test::readTestFile("effects/builtin-unlit/unlit.vert"));
    EXPECT_EQ(shader->getStages()[1].source, prefix + test::readTestFile("effects/builtin-unlit/unlit.frag"));
    EXPECT_EQ(shader->getName(), "unlit|USE_TEXTURE1");

    // The pipeline state compiles the stages on the device thread; created once, then cached.
    IntrusivePtr<gfx::Buffer> vb = device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 60, 20, gfx::BufferFlagBit::NONE});
    gfx::InputAssemblerInfo iaInfo;
    iaInfo.attributes = {{"a_position", gfx::Format::RGB32F}, {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1}};
    iaInfo.vertexBuffers = {vb};
    IntrusivePtr<gfx::InputAssembler> ia = device->createInputAssembler(iaInfo);
    scene::IRenderWindowInfo windowInfo;
    windowInfo.width = 16;
    windowInfo.height = 16;
    gfx::ColorAttachment colour;
    colour.format = gfx::Format::RGBA8;
    windowInfo.renderPassInfo.colorAttachments = {colour};
    windowInfo.renderPassInfo.depthStencilAttachment.format = gfx::Format::DEPTH_STENCIL;
    scene::RenderWindow* window = root.createWindow(windowInfo);
    ASSERT_NE(window, nullptr);
    gfx::RenderPass* rp = window->getRenderPass();
    gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, rp, 0);
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(pipeline::PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, rp, 0), pso);
    EXPECT_EQ(pipeline::PipelineStateManager::size(), 1U);
    test::bindOnce(device, window, pso);
    test::drain(device, rig.clearing->getGlobalDSManager()->getDefaultTexture());

    auto* mtlShader = static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(shader)->getActor());
    ASSERT_NE(mtlShader, nullptr);
    ASSERT_FALSE(mtlShader->hasFailed());
    gfx::QNMTLGPUShader* record = mtlShader->gpuShader();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(mtlShader->getVertMTLFunction(), nullptr);
    ASSERT_NE(mtlShader->getFragmentMTLFunction(), nullptr);
    const std::string vsl = mtlShader->getVertMTLFunction()->hostSource();
    const std::string fsl = mtlShader->getFragmentMTLFunction()->hostSource();

    // Blocks of sets 0 and 2 sit where the layout tables put them, within the binding mapping's counts;
    // the material block and texture keep their set-1 bindings.
    struct Expect {
      const char* name;
      uint32_t set;
      uint32_t binding;
      uint64_t size;  // bytes, as the tables and the template give them
    };
    const auto& globals = pipeline::globalSetLayoutInfos.blocks;
    const auto& locals = pipeline::localSetLayoutInfos.blocks;
    const std::vector<Expect> blocks{
        {"QNGlobal", 0, globals.at("QNGlobal").binding, pipeline::UBOGlobal::SIZE},
        {"QNCamera", 0, globals.at("QNCamera").binding, pipeline::UBOCamera::SIZE},
        {"QNLocal", 2, locals.at("QNLocal").binding, pipeline::UBOLocal::SIZE},
        {"Constants", 1, 0, static_cast<uint64_t>(lib.getTemplateInfo("unlit")->blockSizes[0])}};
    std::set<uint32_t> blockSlots;
    for (const auto& e : blocks) {
      auto it = record->blocks.find(gfx::resourceKey(e.set, e.binding));
      ASSERT_NE(it, record->blocks.end()) << e.name;
      EXPECT_EQ(it->second.size, e.size) << e.name;
      if (e.set != 1) {
        EXPECT_LT(e.binding, pipeline::bindingMappingInfo.maxBlockCounts[e.set]) << e.name;
      }
      blockSlots.insert(it->second.mappedBinding);
    }
    EXPECT_EQ(record->blocks.size(), blocks.size());
    EXPECT_EQ(blockSlots.size(), blocks.size());  // one buffer slot each
    auto sampler = record->samplers.begin();
    ASSERT_EQ(record->samplers.size(), 1U);
    EXPECT_EQ(sampler->second.set, 1U);
    EXPECT_EQ(sampler->second.binding, 1U);

    // Every buffer slot in the Metal source is the slot its block was given, and the texture slot too.
    std::set<uint32_t> mslSlots;
    for (uint32_t s : qn::test::attributeSlots(vsl, "buffer")) mslSlots.insert(s);
    for (uint32_t s : qn::test::attributeSlots(fsl, "buffer")) mslSlots.insert(s);
    EXPECT_EQ(mslSlots, blockSlots);
    const auto textures = qn::test::attributeSlots(fsl, "texture");
    ASSERT_EQ(textures.size(), 1U);
    EXPECT_EQ(*textures.begin(), sampler->second.textureBinding);
    EXPECT_TRUE(qn::test::attributeSlots(vsl, "texture").empty());

    // The variant without the texture is another shader whose Metal source samples nothing.
    IntrusivePtr<scene::Pass> plain(new scene::Pass(&root));
    plain->initialize(test::unlitPass());
    ASSERT_NE(plain->getShader(), nullptr);
    EXPECT_NE(plain->getShader(), shader);
    EXPECT_NE(plain->getHash(), pass->getHash());
    gfx::PipelineState* plainPso =
        pipeline::PipelineStateManager::getOrCreatePipelineState(plain, plain->getShader(), ia, rp, 0);
    ASSERT_NE(plainPso, nullptr);
    EXPECT_EQ(pipeline::PipelineStateManager::size(), 2U);
    test::bindOnce(device, window, plainPso);
    test::drain(device, rig.clearing->getGlobalDSManager()->getDefaultTexture());
    auto* plainShader = static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(plain->getShader())->getActor());
    ASSERT_NE(plainShader->getFragmentMTLFunction(), nullptr);
    EXPECT_TRUE(qn::test::attributeSlots(plainShader->getFragmentMTLFunction()->hostSource(), "texture").empty());

    // The pipeline's own effects, the sky and planar shadows, translate in each variant they are used in.
    IntrusivePtr<EffectAsset> skyEffect = test::skyboxEffect();
    IntrusivePtr<EffectAsset> planarEffect = test::planarShadowEffect();
    lib.registerEffect(skyEffect);
    lib.registerEffect(planarEffect);
    IntrusivePtr<gfx::Buffer> instances = device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 96, 48, gfx::BufferFlagBit::NONE});
    const std::vector<gfx::Attribute> perModel{{"a_position", gfx::Format::RGB32F}};
    const std::vector<gfx::Attribute> perInstance{{"a_position", gfx::Format::RGB32F},
                                                  {"a_matWorld0", gfx::Format::RGBA32F, false, 1, true, 1},
                                                  {"a_matWorld1", gfx::Format::RGBA32F, false, 1, true, 2},
                                                  {"a_matWorld2", gfx::Format::RGBA32F, false, 1, true, 3}};
    struct Variant {
      const char* what;
      EffectAsset* effect;
      MacroRecord defines;
      const std::vector<gfx::Attribute>* attributes;
    };
    const std::vector<Variant> variants{
        {"sky, RGBE map, HDR", skyEffect.get(), {{"USE_RGBE_CUBEMAP", true}, {"QN_USE_HDR", true}}, &perModel},
        {"sky, plain map, LDR", skyEffect.get(), {}, &perModel},
        {"planar shadow", planarEffect.get(), {}, &perModel},
        {"planar shadow, instanced", planarEffect.get(), {{"USE_INSTANCING", true}}, &perInstance},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.what);
      IPassInfoFull info = v.effect->_techniques[0].passes[0];
      info.defines = v.defines;
      IntrusivePtr<scene::Pass> variantPass(new scene::Pass(&root));
      variantPass->initialize(info);
      gfx::Shader* variantShader = variantPass->getShader();
      ASSERT_NE(variantShader, nullptr);
      gfx::InputAssemblerInfo variantIA;
      variantIA.attributes = *v.attributes;
      variantIA.vertexBuffers = {vb};
      if (v.attributes->size() > 1) variantIA.vertexBuffers.push_back(instances);
      IntrusivePtr<gfx::InputAssembler> variantAssembler = device->createInputAssembler(variantIA);
      gfx::PipelineState* variantPso = pipeline::PipelineStateManager::getOrCreatePipelineState(
          variantPass, variantShader, variantAssembler, rp, 0);
      ASSERT_NE(variantPso, nullptr);
      test::bindOnce(device, window, variantPso);
      test::drain(device, rig.clearing->getGlobalDSManager()->getDefaultTexture());
      auto* compiled = static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(variantShader)->getActor());
      ASSERT_NE(compiled, nullptr);
      EXPECT_FALSE(compiled->hasFailed());
      EXPECT_NE(compiled->getVertMTLFunction(), nullptr);
      EXPECT_NE(compiled->getFragmentMTLFunction(), nullptr);
    }
    instances = nullptr;

    pipeline::PipelineStateManager::destroyAll();
    pass = nullptr;
    plain = nullptr;
    ia = nullptr;
    vb = nullptr;
    effect = nullptr;
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
