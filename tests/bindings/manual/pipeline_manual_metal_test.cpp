// nr.PipelineStateManager.getOrCreatePipelineState on the Metal device: a pass of an effect built by
// script, its shader, a render window's render pass and an input assembler, handed to script; two calls
// give the same script object, whose state is the one the cache gives natively for the same four objects
// (with the input assembler before the render pass, as the native call takes them).
#include <gtest/gtest.h>

#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"
#include "support/PipelineEffects.h"

namespace qn {
namespace {

// Turns an enumerator into the double that a script number is. Going through uint32_t loses
// nothing, since a double holds each 32-bit unsigned value exactly.
template <typename E>
double num(E e) {
  return static_cast<double>(static_cast<uint32_t>(e));
}

// Native code makes the device objects, script makes the effect, and the two meet in global
// properties: sources and constants go in first, then the effect comes back through
// EffectAsset::get, and finally the four objects go in for the calls.
TEST(PipelineStateFromScript, TheSameFourObjectsGiveTheSameCachedState) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  // These have to be added before the rig below is constructed, because its constructor starts the
  // engine.
  for (auto* r : {register_all_quarn, register_all_gfx, register_all_assets, register_all_assets_manual,
                  register_all_scene, register_all_pipeline_manual}) {
    engine->addRegisterCallback(r);
  }
  test::MetalDeviceRig metal;  // starts the engine with the modules above
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    // The inner block makes the rig, the library, the builtins and the local references go out of
    // scope before metal, which was declared outside it.
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_TRUE(rig.useClearingPipeline());
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());

    se::Object* global = engine->getGlobalObject();
    global->setProperty("unlitVert", se::Value(test::readTestFile("effects/builtin-unlit/unlit.vert")));
    global->setProperty("unlitFrag", se::Value(test::readTestFile("effects/builtin-unlit/unlit.frag")));
    // The enum values the effect builder needs, passed as its last argument K, so the script
    // hard-codes no numbers.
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
    // The name given here is the key for the lookup below and for the removal at the end, so all
    // three must match.
    const std::string script = "var effect = buildUnlitEffect('pso-unlit-fx', unlitVert, unlitFrag, K); jsb.EffectAsset.register(effect);";
    ASSERT_TRUE(engine->evalString(script.c_str(), static_cast<uint32_t>(script.size())));
    EffectAsset* effect = EffectAsset::get("pso-unlit-fx");
    ASSERT_NE(effect, nullptr);
    lib.registerEffect(effect);

    IntrusivePtr<scene::Pass> pass(new scene::Pass(&root));
    pass->initialize(effect->getTechniques()[0].passes[0]);
    gfx::Shader* shader = pass->getShader();
    ASSERT_NE(shader, nullptr);
    // Room for three vertices: 60 bytes at a stride of 20, which is 12 for the RGB32F position
    // plus 8 for the RG32F texture coordinate. Nothing is drawn, so the buffer is never filled.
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
    // This window's render pass goes both to script and to the native call at the end; a different
    // one there would break the comparison.
    scene::RenderWindow* window = root.createWindow(windowInfo);
    ASSERT_NE(window, nullptr);

    se::Value v;
    // v is reused for all four conversions, so each result is stored as a global before the next
    // one overwrites it.
    ASSERT_TRUE(qn::kit::toScript(pass.get(), &v, nullptr, &qn::kit::kGfxConversions));
    global->setProperty("pass", v);
    ASSERT_TRUE(native_ptr_to_sevalue(shader, &v));
    global->setProperty("shader", v);
    ASSERT_TRUE(native_ptr_to_sevalue(window->getRenderPass(), &v));
    global->setProperty("renderPass", v);
    ASSERT_TRUE(native_ptr_to_sevalue(ia.get(), &v));
    global->setProperty("ia", v);
    se::Value same;
    // The last expression is the script's value and lands in same. Declaring a and b with var at
    // top level keeps them as globals, which the later evaluations read and clear.
    ASSERT_TRUE(engine->evalString(
        "var m = nr.PipelineStateManager, a = m.getOrCreatePipelineState(pass, shader, renderPass, ia);"
        "var b = m.getOrCreatePipelineState(pass, shader, renderPass, ia); a instanceof gfx.PipelineState && a === b",
        0, &same));
    ASSERT_TRUE(same.isBoolean());
    EXPECT_TRUE(same.toBoolean());
    se::Value a;
    ASSERT_TRUE(engine->evalString("a", 0, &a));
    ASSERT_TRUE(a.isObject());
    // Compares addresses, not contents: the pointer behind the script object must be the very
    // state the native call returns. The native call also takes a fifth argument, 0, which the
    // script does not pass.
    EXPECT_EQ(a.toObject()->getPrivateData(),
              pipeline::PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, window->getRenderPass(), 0));

    // Drops the script's references to the states and the four objects while the rig still exists.
    engine->evalString("a = b = null; pass = shader = renderPass = ia = null; effect = null;");
    // The pass was built on the rig's root, so this reference is released before rig.destroy().
    pass = nullptr;
    EffectAsset::remove("pso-unlit-fx");
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
