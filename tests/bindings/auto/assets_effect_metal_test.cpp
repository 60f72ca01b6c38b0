// An effect built by script reaches the program library and the Metal device: the script of
// tests/data/effects/builtin-unlit builds the unlit effect from records (one technique of two passes, the
// shader with our own GLSL, its built-ins, attributes and material resources) and registers it; natively the
// registry finds it by name, the program library takes it, a pass of its technique compiles through the
// real GLSL to SPIR-V to MSL translation, and the translated program's resources sit at the sets and
// bindings the script's descriptors gave.
#include <gtest/gtest.h>

#include <set>

#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ShaderSupport.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/builtin/BuiltinResMgr.h"
#include "metal/MTLState.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"
#include "support/PipelineEffects.h"

namespace qn {
namespace {

template <typename E>
double num(E e) {
  return static_cast<double>(static_cast<uint32_t>(e));
}

TEST(ScriptEffectOnMetal, APassOfTheScriptsEffectTranslatesWithItsBindings) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  engine->addRegisterCallback(register_all_quarn);
  engine->addRegisterCallback(register_all_gfx);
  engine->addRegisterCallback(register_all_assets);
  engine->addRegisterCallback(register_all_assets_manual);
  test::MetalDeviceRig metal;  // starts the engine with the modules above
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_TRUE(rig.useClearingPipeline());
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());

    se::Object* global = engine->getGlobalObject();
    global->setProperty("unlitVert", se::Value(test::readTestFile("effects/builtin-unlit/unlit.vert")));
    global->setProperty("unlitFrag", se::Value(test::readTestFile("effects/builtin-unlit/unlit.frag")));
    se::HandleObject k(se::Object::createPlainObject());
    k->setProperty("RGB32F", se::Value(num(gfx::Format::RGB32F)));
    k->setProperty("RG32F", se::Value(num(gfx::Format::RG32F)));
    k->setProperty("FLOAT4", se::Value(num(gfx::Type::FLOAT4)));
    k->setProperty("FLOAT", se::Value(num(gfx::Type::FLOAT)));
    k->setProperty("SAMPLER2D", se::Value(num(gfx::Type::SAMPLER2D)));
    k->setProperty("VERTEX", se::Value(num(gfx::ShaderStageFlagBit::VERTEX)));
    k->setProperty("FRAGMENT", se::Value(num(gfx::ShaderStageFlagBit::FRAGMENT)));
    global->setProperty("K", se::Value(k));
    const std::string builder = test::readTestFile("effects/builtin-unlit/unlit-effect.js");
    ASSERT_FALSE(builder.empty());
    ASSERT_TRUE(engine->evalString(builder.c_str(), static_cast<uint32_t>(builder.size())));
    const std::string script =
        "var effect = buildUnlitEffect('script-unlit-fx', unlitVert, unlitFrag, K);"
        "jsb.EffectAsset.register(effect); describeEffect('script-unlit-fx')";
    se::Value described;
    ASSERT_TRUE(engine->evalString(script.c_str(), static_cast<uint32_t>(script.size()), &described));
    ASSERT_TRUE(described.isString());
    EXPECT_EQ(described.toString(),
              "found script-unlit-fx; techniques 1; passes 2; shader script-unlit 5151; blocks Constants:0; textures "
              "mainTexture:1; attributes a_position:0,a_texCoord:1; glsl4 true; all true");

    // The registry holds what the script built.
    EffectAsset* effect = EffectAsset::get("script-unlit-fx");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->getShaders().size(), 1U);
    const IShaderInfo& info = effect->getShaders()[0];
    ASSERT_EQ(info.blocks.size(), 1U);
    ASSERT_EQ(info.samplerTextures.size(), 1U);
    EXPECT_EQ(info.blocks[0].members.size(), 3U);
    EXPECT_EQ(info.glsl4.vert, test::readTestFile("effects/builtin-unlit/unlit.vert"));
    ASSERT_EQ(effect->getTechniques().size(), 1U);
    ASSERT_EQ(effect->getTechniques()[0].passes.size(), 2U);

    lib.registerEffect(effect);
    ASSERT_NE(lib.getTemplate("script-unlit"), nullptr);
    EXPECT_EQ(lib.getTemplate("script-unlit")->effectName, "script-unlit-fx");

    // The second pass asks for the texture; its variant compiles on the device thread.
    IntrusivePtr<scene::Pass> pass(new scene::Pass(&root));
    pass->initialize(effect->getTechniques()[0].passes[1]);
    gfx::Shader* shader = pass->getShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->getName(), "script-unlit|USE_TEXTURE1");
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
    gfx::PipelineState* pso =
        pipeline::PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, window->getRenderPass(), 0);
    ASSERT_NE(pso, nullptr);
    test::bindOnce(device, window, pso);
    test::drain(device, rig.clearing->getGlobalDSManager()->getDefaultTexture());

    auto* mtlShader = static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(shader)->getActor());
    ASSERT_NE(mtlShader, nullptr);
    ASSERT_FALSE(mtlShader->hasFailed());
    gfx::QNMTLGPUShader* record = mtlShader->gpuShader();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(mtlShader->getFragmentMTLFunction(), nullptr);
    // The material block and texture at the set and bindings the script's descriptors gave (set 1).
    auto block = record->blocks.find(gfx::resourceKey(1, info.blocks[0].binding));
    ASSERT_NE(block, record->blocks.end());
    EXPECT_EQ(block->second.size, static_cast<uint64_t>(lib.getTemplateInfo("script-unlit")->blockSizes[0]));
    ASSERT_EQ(record->samplers.size(), 1U);
    EXPECT_EQ(record->samplers.begin()->second.set, 1U);
    EXPECT_EQ(record->samplers.begin()->second.binding, info.samplerTextures[0].binding);
    // The Metal source samples the texture at the slot the record gave it.
    const auto textures = qn::test::attributeSlots(mtlShader->getFragmentMTLFunction()->hostSource(), "texture");
    ASSERT_EQ(textures.size(), 1U);
    EXPECT_EQ(*textures.begin(), record->samplers.begin()->second.textureBinding);

    pass = nullptr;
    EffectAsset::remove("script-unlit-fx");
    engine->evalString("effect = null;");
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
