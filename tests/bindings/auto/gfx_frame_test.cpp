// Descriptions built by a script make a render pass, framebuffer and pipeline state on the Metal device
// inside the agent (its device thread), and one frame clears and draws with them: the host layer's draw
// snapshot shows the blend, depth and rasterizer states the script set, and the cleared attachment reads
// back the clear colour.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "base/threading/MessageQueue.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "metal/MTLValidation.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace {

using namespace ::qn::test;

namespace gfx = qn::gfx;

// Drives the graphics bindings from script text down to recorded Metal state and pixels. SetUp
// creates the device with its device thread on; the test turns script literals into native info
// structs with convert(), creates objects from them, and publishes each with give() under a global
// name, so later literals can refer to earlier objects. After the frame is recorded, the device
// thread has to catch up before the host's draw records are read. TearDown depends on order:
// script wrappers let go first, then the objects in reverse order of creation, then the device.
class GfxFrameTest : public GfxModuleTest {
 protected:
  void SetUp() override {
    GfxModuleTest::SetUp();
    gfx::registerMetalDevice();
    // Set ahead of create(), which is expected to return the device wrapped in the agent; the cast
    // below checks that.
    gfx::DeviceManager::useDeviceThread = true;
    // The counts start from zero here, so the total checked at the end of the test covers device
    // creation and the frame.
    MTLHostResetValidationCounts();
    device = gfx::DeviceManager::create();
    ASSERT_NE(device, nullptr);
    // The test later uses static_cast to the agent classes, which is valid only if this
    // dynamic_cast succeeds.
    ASSERT_NE(dynamic_cast<gfx::DeviceAgent*>(device), nullptr) << "the Metal device inside the agent";
  }
  void TearDown() override {
    held.setUndefined();
    engine->cleanup();  // every wrapper lets its object go
    // Newest first, so users go before what they use: the descriptor set before its layout, the
    // framebuffer before its pass, the pass before the textures.
    for (auto it = drops.rbegin(); it != drops.rend(); ++it) (*it)();
    // TearDown runs even when an ASSERT in SetUp stopped early, so the device may be null here.
    if (device != nullptr) {
      device->destroy();
      device->release();
    }
  }
  // The script object of a device object, under a global name; the test keeps a reference.
  template <typename T>
  T* give(const char* name, T* object) {
    // An EXPECT does not stop the test; a null object is returned as null, and callers that go on
    // to use the result assert on it.
    EXPECT_NE(object, nullptr) << name;
    if (object == nullptr) return nullptr;
    // This reference keeps the object alive through engine cleanup, when its wrapper lets go, so
    // the stored drop still has a valid pointer.
    object->addRef();
    drops.push_back([object] {
      object->destroy();
      object->release();
    });
    se::Value v;
    EXPECT_TRUE(native_ptr_to_sevalue(object, &v));
    // The global name is what later descriptions use, as in "renderPass: pass", so give() has to
    // run before the script that mentions the name.
    engine->getGlobalObject()->setProperty(name, v);
    return object;
  }
  template <typename T>
  T convert(const std::string& code) {
    // Starts from the struct's defaults. A failed conversion is reported with its source text, and
    // the test carries on with whatever out then holds.
    T out;
    EXPECT_TRUE(sevalue_to_native(run(code), &out, nullptr)) << code;
    return out;
  }

  gfx::Device* device{nullptr};
  std::vector<std::function<void()>> drops;  // destroy, then let the test's reference go
};

// The outer parentheses make the braces an object literal instead of a block. FORMAT_RG32F is a
// placeholder that withFormats() must replace before the text runs. The blocks and samplerTextures
// entries repeat the GLSL set and binding numbers (0 for Material, 1 for mainTexture) and must
// change together with the source. The doubled backslash leaves an escape for the script to turn
// into a newline.
constexpr const char* kShaderInfo =
    "({name: 'scripted', stages: [{stage: 1, source: 'layout(location = 0) in vec2 a_position;\\n"
    "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }'}, {stage: 16, source:"
    " 'precision mediump float;\\nlayout(set = 0, binding = 0) uniform Material { vec4 tint; };\\n"
    "layout(set = 0, binding = 1) uniform sampler2D mainTexture;\\nlayout(location = 0) out vec4 o_color;\\n"
    "void main() { o_color = tint * texture(mainTexture, vec2(0.5)); }'}],"
    " attributes: [{name: 'a_position', format: FORMAT_RG32F}],"
    " blocks: [{set: 0, binding: 0, name: 'Material', members: [{name: 'tint', type: 16, count: 1}], count: 1}],"
    " samplerTextures: [{set: 0, binding: 1, name: 'mainTexture', type: 28, count: 1}]})";

// Replaces the placeholder names with the decimal values of the native enum, so the scripts follow
// the enum if its numbering changes. It works on its own copy of the text.
std::string withFormats(std::string code) {
  const std::pair<const char*, gfx::Format> names[] = {{"FORMAT_RG32F", gfx::Format::RG32F},
                                                       {"FORMAT_RGBA8", gfx::Format::RGBA8},
                                                       {"FORMAT_DEPTH_STENCIL", gfx::Format::DEPTH_STENCIL}};
  for (const auto& n : names) {
    // Searches again from the start until the name is gone, so both FORMAT_RGBA8 entries of the
    // pass description are replaced. The loop ends because the inserted digits cannot contain a
    // name.
    for (size_t at = code.find(n.first); at != std::string::npos; at = code.find(n.first)) {
      code.replace(at, std::strlen(n.first), std::to_string(static_cast<uint32_t>(n.second)));
    }
  }
  return code;
}

TEST_F(GfxFrameTest, ScriptBuiltPassFramebufferAndPipelineStateClearAndDraw) {
  constexpr uint32_t kSize = 16;
  // Attachments the fixture makes; everything else is described by the script.
  gfx::TextureInfo colorInfo;
  // One description serves three textures: color0 is an input attachment of the second subpass,
  // color1 is copied back at the end, and a third is sampled by the shader.
  colorInfo.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::INPUT_ATTACHMENT |
                    gfx::TextureUsageBit::TRANSFER_SRC | gfx::TextureUsageBit::SAMPLED;
  colorInfo.format = gfx::Format::RGBA8;
  colorInfo.width = colorInfo.height = kSize;
  give("color0", device->createTexture(colorInfo));
  gfx::Texture* color1 = give("color1", device->createTexture(colorInfo));
  // Copying keeps the size equal to the colour attachments; just usage and format differ.
  gfx::TextureInfo depthInfo = colorInfo;
  depthInfo.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
  depthInfo.format = gfx::Format::DEPTH_STENCIL;
  give("depth", device->createTexture(depthInfo));

  // Two colour attachments, a depth-stencil, two subpasses (the second reads the first's colour as an
  // input attachment) and a dependency between them.
  const auto passInfo = convert<gfx::RenderPassInfo>(withFormats(
      "(function() { var p = new gfx.RenderPassInfo();"
      " p.colorAttachments = [{format: FORMAT_RGBA8}, {format: FORMAT_RGBA8}];"
      " p.depthStencilAttachment.format = FORMAT_DEPTH_STENCIL; p.depthStencilAttachment.depthStoreOp = 1;"
      " p.depthStencilAttachment.stencilStoreOp = 1;"
      " p.subpasses = [{colors: [0], depthStencil: 2}, {inputs: [0], colors: [1], depthStencil: 2}];"
      " p.dependencies = [{srcSubpass: 0, dstSubpass: 1, prevAccesses: 0, nextAccesses: 0}];"
      " return p; })()"));
  // The subpasses count the colour attachments first, 0 and 1, and then the depth-stencil as 2.
  // The sizes are asserted because subpasses[1] is indexed below.
  ASSERT_EQ(passInfo.colorAttachments.size(), 2U);
  ASSERT_EQ(passInfo.subpasses.size(), 2U);
  EXPECT_EQ(passInfo.subpasses[1].inputs, (std::vector<uint32_t>{0}));
  EXPECT_EQ(passInfo.dependencies.size(), 1U);
  gfx::RenderPass* pass = give("pass", device->createRenderPass(passInfo));
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->getSubpasses().size(), 2U);

  const auto fboInfo = convert<gfx::FramebufferInfo>(
      "({renderPass: pass, colorTextures: [color0, color1], depthStencilTexture: depth})");
  // Pointer equality shows that the script object unwraps to the very pass that give() published,
  // not to a copy.
  EXPECT_EQ(fboInfo.renderPass, pass);
  ASSERT_EQ(fboInfo.colorTextures.size(), 2U);
  gfx::Framebuffer* fbo = give("fbo", device->createFramebuffer(fboInfo));
  ASSERT_NE(fbo, nullptr);

  // The shader and layouts of the description feed: a uniform block and a sampled texture in set 0.
  const auto shaderInfo = convert<gfx::ShaderInfo>(withFormats(kShaderInfo));
  gfx::Shader* shader = give("shader", device->createShader(shaderInfo));
  ASSERT_NE(shader, nullptr);
  // Mirrors the shader: binding 0 is the uniform block and binding 1 the texture, both visible to
  // the stage the shader lists as 16.
  const auto setLayoutInfo = convert<gfx::DescriptorSetLayoutInfo>(
      "({bindings: [{binding: 0, descriptorType: 1, count: 1, stageFlags: 16},"
      " {binding: 1, descriptorType: 16, count: 1, stageFlags: 16}]})");
  give("setLayout", device->createDescriptorSetLayout(setLayoutInfo));
  gfx::PipelineLayout* layout =
      give("layout", device->createPipelineLayout(convert<gfx::PipelineLayoutInfo>("({setLayouts: [setLayout]})")));

  // The pipeline state: blending on, depth compared less-or-equal without writes, no culling.
  const auto psoInfo = convert<gfx::PipelineStateInfo>(withFormats(
      "(function() { var s = new gfx.PipelineStateInfo(); s.shader = shader; s.pipelineLayout = layout;"
      " s.renderPass = pass; s.inputState = {attributes: [{name: 'a_position', format: FORMAT_RG32F}]};"
      " s.rasterizerState.cullMode = 0; s.rasterizerState.isFrontFaceCCW = 0;"
      " s.depthStencilState.depthFunc = 3; s.depthStencilState.depthWrite = 0;"
      " s.blendState.setTarget(0, {blend: 1, blendSrc: 2, blendDst: 4, blendSrcAlpha: 1, blendDstAlpha: 4});"
      " s.subpass = 0; return s; })()"));
  EXPECT_EQ(psoInfo.shader, shader);
  EXPECT_EQ(psoInfo.pipelineLayout, layout);
  EXPECT_EQ(psoInfo.renderPass, pass);
  // The script sets plain numbers, so these lines check that they arrive as the intended enum
  // values: cullMode 0 is NONE and blendSrc 2 is SRC_ALPHA.
  EXPECT_EQ(psoInfo.rasterizerState.cullMode, gfx::CullMode::NONE);
  EXPECT_EQ(psoInfo.blendState.targets.at(0).blendSrc, gfx::BlendFactor::SRC_ALPHA);
  gfx::PipelineState* pso = give("pso", device->createPipelineState(psoInfo));
  ASSERT_NE(pso, nullptr);

  // Resources for the draw, made from script descriptions too.
  gfx::Buffer* vertices = give("vertices", device->createBuffer(convert<gfx::BufferInfo>(
                                               "({usage: 8, memUsage: 3, size: 24, stride: 8})")));
  // Three vertices of two floats: 3 * 8 = 24 bytes, the size and stride given above. The long edge
  // runs from (3, -1) to (-1, 3) through (1, 1), so the triangle covers the whole clip-space
  // square.
  const float triangle[] = {-1.F, -1.F, 3.F, -1.F, -1.F, 3.F};
  vertices->update(triangle, sizeof(triangle));
  gfx::Buffer* uniforms = give("uniforms", device->createBuffer(convert<gfx::BufferInfo>(
                                               "({usage: 16, memUsage: 3, size: 16, stride: 16})")));
  const float tint[] = {1.F, 1.F, 1.F, 1.F};
  uniforms->update(tint, sizeof(tint));
  // Nothing is uploaded to this texture. That does not affect the result, because the pixels read
  // back come from the second attachment, which the draw does not touch.
  gfx::Texture* sampled = give("sampled", device->createTexture(colorInfo));
  gfx::InputAssembler* ia = give("ia", device->createInputAssembler(convert<gfx::InputAssemblerInfo>(withFormats(
                                           "({attributes: [{name: 'a_position', format: FORMAT_RG32F}],"
                                           " vertexBuffers: [vertices]})"))));
  gfx::DescriptorSet* set =
      give("set", device->createDescriptorSet(convert<gfx::DescriptorSetInfo>("({layout: setLayout})")));
  set->bindBuffer(0, uniforms);
  set->bindTexture(1, sampled);
  // The sampler comes from the device's getSampler() and is not added to drops, unlike the objects
  // made by create calls.
  set->bindSampler(1, device->getSampler(gfx::SamplerInfo()));
  // Called after the buffer, texture and sampler are bound, so it takes in all three.
  set->update();

  // One frame: clear both colour attachments, draw in the first subpass, move to the second.
  const gfx::Color clears[] = {{0.F, 0.F, 1.F, 1.F}, {0.F, 1.F, 0.F, 1.F}};
  device->frameSync();
  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  cmd->begin();
  // Depth is cleared to 1, and the vertex shader writes depth 0, which passes the less-or-equal
  // test.
  cmd->beginRenderPass(pass, fbo, gfx::Rect{0, 0, kSize, kSize}, clears, 1.F, 0);
  cmd->bindPipelineState(pso);
  cmd->bindDescriptorSet(0, set, 0, nullptr);
  cmd->bindInputAssembler(ia);
  gfx::DrawInfo draw;
  draw.vertexCount = 3;
  cmd->draw(draw);
  // The second subpass records no draw, so color1 keeps its clear colour and the draw count stays
  // at one.
  cmd->nextSubpass();
  cmd->endRenderPass();
  cmd->end();
  device->flushCommands(&cmd, 1);
  // Blocks until the device thread has worked through the queued messages. Without the wait, the
  // Metal command buffer read below might not have been filled yet.
  static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait();

  // cmd is the agent's front object; the actor behind it is the Metal command buffer that holds
  // the platform object.
  auto* mtlCmd = static_cast<gfx::QNMTLCommandBuffer*>(static_cast<gfx::CommandBufferAgent*>(cmd)->getActor());
  ASSERT_NE(mtlCmd->gpuCommandBufferObj(), nullptr);
  MTLCommandBuffer* platform = mtlCmd->gpuCommandBufferObj()->mtlCommandBuffer;
  ASSERT_NE(platform, nullptr);
  platform->retain();  // its draw records are read after the frame ran
  const auto draws = platform->hostDraws();
  ASSERT_EQ(draws.size(), 1U);
  const MTLHostDrawRecord* d = draws[0];
  EXPECT_EQ(d->cullMode, MTLCullModeNone);
  // isFrontFaceCCW was set to 0, which maps to clockwise winding.
  EXPECT_EQ(d->winding, MTLWindingClockwise);
  ASSERT_TRUE(d->depthStencil);
  // depthFunc 3 from the script becomes less-or-equal in the Metal descriptor.
  EXPECT_EQ(d->depthStencil->hostDescriptor()->depthCompareFunction(), MTLCompareFunctionLessEqual);
  EXPECT_FALSE(d->depthStencil->hostDescriptor()->depthWriteEnabled());
  ASSERT_TRUE(d->pipeline);
  const MTLRenderPipelineColorAttachmentDescriptor& blend = d->pipeline->hostDescriptor()->colorAttachment(0);
  EXPECT_TRUE(blend.blendingEnabled);
  EXPECT_EQ(blend.sourceRGBBlendFactor, MTLBlendFactorSourceAlpha);
  // The script's factor 4, used for both blendDst and blendDstAlpha, becomes one minus source
  // alpha.
  EXPECT_EQ(blend.destinationRGBBlendFactor, MTLBlendFactorOneMinusSourceAlpha);
  EXPECT_EQ(blend.destinationAlphaBlendFactor, MTLBlendFactorOneMinusSourceAlpha);
  // The script's target gives no colour mask, so writing every channel is the default that must
  // survive the conversion.
  EXPECT_EQ(blend.writeMask, MTLColorWriteMaskAll);
  EXPECT_EQ(d->vertexCount, 3U);

  device->getQueue()->submit(&cmd, 1);
  device->present();
  // The second attachment was only cleared: it reads back the second clear colour (RGBA8: 0, 255, 0, 255).
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  // The copy takes an array of destination pointers, one for each region; with one region the
  // address of a single pointer is enough.
  uint8_t* dst = pixels.data();
  gfx::BufferTextureCopy region;
  region.texExtent = {kSize, kSize, 1};
  device->copyTextureToBuffers(color1, &dst, &region, 1);
  // Counts wrong pixels instead of expecting each one, so a bad clear gives one failure and not up
  // to 256.
  size_t wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i] != 0 || pixels[i + 1] != 255 || pixels[i + 2] != 0 || pixels[i + 3] != 255) ++wrong;
  }
  // The casts to int matter: a uint8_t would be printed as a character.
  EXPECT_EQ(wrong, 0U) << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]) << "," << int(pixels[3]);
  EXPECT_EQ(device->getNumDrawCalls(), 1U);
  EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();
  // Balances the retain() above; the draw record d must not be used after this.
  platform->release();
}

}  // namespace
