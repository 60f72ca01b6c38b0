// The render-graph program library end to end on the Metal device inside the device agent: the factory
// loads the forward layout graph, effects of our own load as assets and register (a vertex and fragment
// program using per-pass, per-phase, material and local blocks and a sampler texture; a compute program
// with a std430 storage block), a material pass compiles its variant through the library, the text is
// the prefix plus the rewritten GLSL, the real translation accepts it, and the slots of the emitted Metal
// source agree with the library's sets and bindings.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "LayoutGraphWriter.h"
#include "ProgramLibrarySupport.h"
#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ShaderSupport.h"
#include "ViewSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/data/Object.h"
#include "metal/MTLState.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// The lit program: the camera block of the pass set, the light block of the phase set, the material block
// and texture, the local block; the GLSL carries set and binding numbers of its own that the library
// replaces.
IShaderInfo litShader() {
  IDescriptorInfo material;
  material.blocks = {blockInfo("Constants", 0, {uniform("mainColor", gfx::Type::FLOAT4), uniform("tilingOffset", gfx::Type::FLOAT4)})};
  material.samplerTextures = {samplerTexture("mainTexture", 1)};
  IDescriptorInfo local;
  local.blocks = {blockInfo("QNLocal", 0, {uniform("qn_matWorld", gfx::Type::MAT4), uniform("qn_matWorldIT", gfx::Type::MAT4)},
                            gfx::ShaderStageFlagBit::VERTEX)};
  IShaderInfo s = program("rg-lit", material, local, 9090);
  IDefineInfo useTexture;
  useTexture.name = "USE_TEXTURE";
  useTexture.type = "boolean";
  s.defines = {useTexture};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}},
                  {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1, {}}};
  s.glsl4.vert =
      "precision highp float;\n"
      "layout(location = 0) in vec3 a_position;\n"
      "layout(location = 1) in vec2 a_texCoord;\n"
      "layout(location = 0) out vec2 v_uv;\n"
      "layout(set = 5, binding = 5) uniform QNCamera {\n  mat4 qn_matView;\n  mat4 qn_matProj;\n};\n"
      "layout(set = 5, binding = 6) uniform QNLocal {\n  mat4 qn_matWorld;\n  mat4 qn_matWorldIT;\n};\n"
      "void main() {\n  v_uv = a_texCoord;\n  gl_Position = qn_matProj * qn_matView * qn_matWorld * vec4(a_position, 1.0);\n}\n";
  s.glsl4.frag =
      "precision highp float;\n"
      "layout(location = 0) in vec2 v_uv;\n"
      "layout(location = 0) out vec4 fragColor;\n"
      "layout(set = 6, binding = 1) uniform Constants {\n  vec4 mainColor;\n  vec4 tilingOffset;\n};\n"
      "layout(set = 6, binding = 2) uniform QNForwardLight {\n  vec4 qn_lightPos;\n  vec4 qn_lightColor;\n};\n"
      "#if USE_TEXTURE\n"
      "layout(set = 6, binding = 3) uniform sampler2D mainTexture;\n"
      "#endif\n"
      "void main() {\n  vec4 o = mainColor * qn_lightColor;\n"
      "#if USE_TEXTURE\n  o *= texture(mainTexture, v_uv * tilingOffset.xy + tilingOffset.zw);\n#endif\n"
      "  fragColor = o;\n}\n";
  return s;
}

IShaderInfo computeShader() {
  IDescriptorInfo material;
  IBufferInfo buffer;
  buffer.name = "Values";
  buffer.binding = 0;
  buffer.stageFlags = gfx::ShaderStageFlagBit::COMPUTE;
  material.buffers = {buffer};
  IShaderInfo s = program("rg-fill", material, {}, 5151);
  s.glsl4.compute = std::string(
      "layout(local_size_x = 1) in;\n"
      "layout(std430, set = 4, binding = 7) buffer Values {\n  vec4 values[];\n};\n"
      "void main() {\n  values[gl_GlobalInvocationID.x] = vec4(1.0);\n}\n");
  return s;
}

const gfx::UniformBlock* blockOf(const gfx::ShaderInfo& info, const std::string& name) {
  for (const auto& b : info.blocks) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

TEST(ProgramLibraryOnMetal, EffectsRegisterAndVariantsTranslateWithTheLibrarysBindings) {
  qn::test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    qn::test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_NE(root.getMainWindow(), nullptr);
    ASSERT_TRUE(rig.useClearingPipeline());
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());

    // The factory with the forward layout graph; from here the passes take this library.
    const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
    RenderingModule* module = Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    auto* lib = static_cast<NativeProgramLibrary*>(getProgramLibrary());
    ASSERT_NE(lib, nullptr);
    const uint32_t phase = module->getPhaseID(module->getPassID("default"), "default");
    ASSERT_NE(phase, 0xFFFFFFFFU);

    // The effects load as assets: their loaded hook registers them here.
    IntrusivePtr<EffectAsset> effect = makeEffect("rg-effects", {litShader(), computeShader()},
                                                  {techniquePass("rg-lit"), techniquePass("rg-fill")});
    effect->onLoaded();
    const gfx::ShaderInfo& litInfo = lib->getShaderInfo(phase, "rg-lit");
    const IProgramInfo& litTemplate = lib->getProgramInfo(phase, "rg-lit");
    EXPECT_EQ(litTemplate.effectName, "rg-effects");
    EXPECT_NE(litTemplate.glsl4.frag.find("layout(set = 1, binding = 1) uniform sampler2D mainTexture;"), std::string::npos)
        << litTemplate.glsl4.frag;
    EXPECT_NE(lib->getProgramInfo(phase, "rg-fill").glsl4.compute->find("layout(set = 1, binding = 0, std430) buffer Values"),
              std::string::npos);

    // A material pass compiles its variant through the library.
    IntrusivePtr<scene::Pass> pass(new scene::Pass(&root));
    IPassInfoFull passInfo = techniquePass("rg-lit");
    passInfo.defines = {{"USE_TEXTURE", true}};
    pass->initialize(passInfo);
    EXPECT_EQ(pass->getPhaseID(), phase);
    gfx::Shader* shader = pass->getShader();
    ASSERT_NE(shader, nullptr);
    const std::string prefix = lib->layoutGraph.macroHeader + litTemplate.constantMacros + "\n#define USE_TEXTURE 1\n";
    ASSERT_EQ(shader->getStages().size(), 2U);
    EXPECT_EQ(shader->getStages()[0].source, prefix + litTemplate.glsl4.vert);
    EXPECT_EQ(shader->getStages()[1].source, prefix + litTemplate.glsl4.frag);
    EXPECT_EQ(shader->getName(), "rg-lit|USE_TEXTURE1");
    EXPECT_EQ(pass->getPipelineLayout(), lib->getPipelineLayout(device, phase, "rg-lit"));

    // The pipeline state compiles the stages on the device thread at its first bind.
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
    qn::test::bindOnce(device, window, pso);

    // The compute variant: one compute state per proxy, compiled when it is made.
    MacroRecord computeMacros;
    gfx::PipelineState* computeState = lib->getComputeProgramVariant(device, phase, "rg-fill", computeMacros);
    ASSERT_NE(computeState, nullptr);
    EXPECT_EQ(lib->getComputeProgramVariant(device, phase, "rg-fill", computeMacros), computeState);
    qn::test::drain(device, rig.clearing->getGlobalDSManager()->getDefaultTexture());

    auto* mtlShader = static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(shader)->getActor());
    ASSERT_NE(mtlShader, nullptr);
    ASSERT_FALSE(mtlShader->hasFailed());
    gfx::QNMTLGPUShader* record = mtlShader->gpuShader();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(mtlShader->getVertMTLFunction(), nullptr);
    ASSERT_NE(mtlShader->getFragmentMTLFunction(), nullptr);
    const std::string vsl = mtlShader->getVertMTLFunction()->hostSource();
    const std::string fsl = mtlShader->getFragmentMTLFunction()->hostSource();

    // Every block sits at the set and binding of the library's description; each has its own buffer slot,
    // and those are the slots the Metal source uses.
    std::set<uint32_t> blockSlots;
    for (const char* name : {"QNCamera", "QNLocal", "Constants", "QNForwardLight"}) {
      const gfx::UniformBlock* expected = blockOf(litInfo, name);
      ASSERT_NE(expected, nullptr) << name;
      auto it = record->blocks.find(gfx::resourceKey(expected->set, expected->binding));
      ASSERT_NE(it, record->blocks.end()) << name;
      blockSlots.insert(it->second.mappedBinding);
    }
    EXPECT_EQ(blockOf(litInfo, "QNCamera")->set, 0U);
    EXPECT_EQ(blockOf(litInfo, "Constants")->set, 1U);
    EXPECT_EQ(blockOf(litInfo, "QNLocal")->set, 2U);
    EXPECT_EQ(blockOf(litInfo, "QNForwardLight")->set, 3U);
    EXPECT_EQ(blockOf(litInfo, "QNLocal")->binding, pipeline::localSetLayoutInfos.blocks.at("QNLocal").binding);
    EXPECT_EQ(record->blocks.size(), 4U);
    EXPECT_EQ(blockSlots.size(), 4U);
    std::set<uint32_t> mslSlots;
    for (uint32_t s : qn::test::attributeSlots(vsl, "buffer")) mslSlots.insert(s);
    for (uint32_t s : qn::test::attributeSlots(fsl, "buffer")) mslSlots.insert(s);
    EXPECT_EQ(mslSlots, blockSlots);

    // The texture: set 1 at the description's binding, in the slot the Metal source samples.
    ASSERT_EQ(record->samplers.size(), 1U);
    const auto& sampler = record->samplers.begin()->second;
    EXPECT_EQ(sampler.set, 1U);
    EXPECT_EQ(sampler.binding, litInfo.samplerTextures.back().binding);
    EXPECT_EQ(litInfo.samplerTextures.back().name, "mainTexture");
    const auto textures = qn::test::attributeSlots(fsl, "texture");
    ASSERT_EQ(textures.size(), 1U);
    EXPECT_EQ(*textures.begin(), sampler.textureBinding);

    // The pipeline layout the pass uses names the device's sets in the description's order.
    const auto& setLayouts = lib->getPipelineLayout(device, phase, "rg-lit")->getSetLayouts();
    ASSERT_EQ(setLayouts.size(), 4U);
    EXPECT_EQ(setLayouts[1], lib->getMaterialDescriptorSetLayout(device, phase, "rg-lit"));

    // The compute shader translated with its storage block at the library's set and binding.
    ProgramProxy* computeProxy = lib->getProgramVariant(device, phase, "rg-fill", computeMacros);
    ASSERT_NE(computeProxy, nullptr);
    auto* mtlCompute =
        static_cast<gfx::QNMTLShader*>(static_cast<gfx::ShaderAgent*>(computeProxy->getShader())->getActor());
    ASSERT_FALSE(mtlCompute->hasFailed());
    ASSERT_NE(mtlCompute->getComputeMTLFunction(), nullptr);
    const gfx::ShaderInfo& computeInfo = lib->getShaderInfo(phase, "rg-fill");
    ASSERT_EQ(computeInfo.buffers.size(), 1U);
    ASSERT_NE(mtlCompute->gpuShader(), nullptr);
    EXPECT_NE(mtlCompute->gpuShader()->blocks.find(gfx::resourceKey(1, computeInfo.buffers[0].binding)),
              mtlCompute->gpuShader()->blocks.end());

    pipeline::PipelineStateManager::destroyAll();
    pass = nullptr;
    ia = nullptr;
    vb = nullptr;
    effect = nullptr;
    rig.destroy();
    Factory::destroy(module);
    EXPECT_EQ(getProgramLibrary(), nullptr);
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
