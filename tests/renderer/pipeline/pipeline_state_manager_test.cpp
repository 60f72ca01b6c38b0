// The pipeline-state cache: keys, subpass shifts, hits without device calls, colliding keys kept apart,
// destroyAll.
#include <gtest/gtest.h>

#include "EffectSupport.h"
#include "RenderRig.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

using pipeline::PipelineStateManager;

// Exercises the static pipeline-state cache, which maps a pass, shader, input assembler, render
// pass and subpass to one state. The fixture builds one real combination on the render rig and a
// second render pass, and the tests vary the subpass or the pass to get equal or different keys. A
// hit is recognised by the same pointer coming back while the count of "pso" device calls stays
// the same. The cache is shared by the whole process, so the exact sizes expected here need it to
// be empty when a test begins.
class PipelineStateManagerTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    IShaderInfo unlit = test::unlitShader();
    // The program has to be defined before the pass is initialized, since the pass gets its shader
    // from the library by name.
    lib->define(unlit);
    pass = new scene::Pass(rig->root.get());
    pass->initialize(test::unlitPass({{"USE_TEXTURE", true}}));
    ASSERT_NE(pass->getShader(), nullptr);
    // 20 bytes per vertex are three floats of position and two of texture coordinate, 12 + 8; 60
    // bytes hold three vertices.
    vb = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 60, 20,
                                              gfx::BufferFlagBit::NONE});
    gfx::InputAssemblerInfo info;
    info.attributes = {{"a_position", gfx::Format::RGB32F}, {"a_texCoord", gfx::Format::RG32F}};
    info.vertexBuffers = {vb};
    ia = device->createInputAssembler(info);
    renderPass = rig->root->getMainWindow()->getRenderPass();
    // A render pass with a single RGBA16F colour attachment, made to be distinct from the main
    // window's.
    gfx::RenderPassInfo rpInfo;
    gfx::ColorAttachment c;
    c.format = gfx::Format::RGBA16F;
    rpInfo.colorAttachments = {c};
    otherPass = device->createRenderPass(rpInfo);
  }
  void releaseAll() override {
    pass = nullptr;
    ia = nullptr;
    vb = nullptr;
    otherPass = nullptr;
  }
  IntrusivePtr<scene::Pass> pass;
  IntrusivePtr<gfx::Buffer> vb;
  IntrusivePtr<gfx::InputAssembler> ia;
  gfx::RenderPass* renderPass{nullptr};
  IntrusivePtr<gfx::RenderPass> otherPass;
};

TEST_F(PipelineStateManagerTest, OneStatePerCombinationAndHitsWithoutDeviceCalls) {
  gfx::Shader* shader = pass->getShader();
  gfx::PipelineState* s0 = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0);
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(s0->getShader(), shader);
  EXPECT_EQ(s0->getPipelineLayout(), pass->getPipelineLayout());
  EXPECT_EQ(s0->getRenderPass(), renderPass);
  // Taken after the first state was made, so any further creation would raise the count.
  const size_t made = deviceCalls("pso");
  EXPECT_EQ(PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0), s0);
  EXPECT_EQ(deviceCalls("pso"), made);

  const uint32_t k = PipelineStateManager::getKey(pass, shader, ia, renderPass, 0);
  EXPECT_EQ(k, pass->getHash() ^ renderPass->getHash() ^ ia->getAttributesHash() ^ shader->getTypedID());
  // The subpass shifts the combined hash to the left: subpass 1 gives k << 1.
  EXPECT_EQ(PipelineStateManager::getKey(pass, shader, ia, renderPass, 1), k << 1);
  // Shifting a 32-bit value by 32 is undefined in C++, so the shift must wrap: 32 % 32 = 0 gives k
  // again.
  EXPECT_EQ(PipelineStateManager::getKey(pass, shader, ia, renderPass, 32), k);
  gfx::PipelineState* s1 = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 1);
  EXPECT_NE(s1, s0);
  EXPECT_EQ(s1->getSubpass(), 1U);
  // Subpass 32 shares subpass 0's key but is another combination.
  gfx::PipelineState* s32 = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 32);
  // Equal keys are not enough for a hit; the cache must also compare the combination behind the
  // key.
  EXPECT_NE(s32, s0);
  EXPECT_EQ(PipelineStateManager::size(), 3U);
}

// Two combinations whose XOR agree used to share the first state; each now gets its own.
TEST_F(PipelineStateManagerTest, CollidingKeysKeepSeparateStates) {
  gfx::Shader* shader = pass->getShader();
  IntrusivePtr<scene::Pass> twin(new scene::Pass(rig->root.get()));
  // The extra value makes the twin's hash equal pass ^ R ^ O, with R and O the hashes of the two
  // render passes. Its key with O is then pass ^ R, the same as the original's. With pass 5, R 3
  // and O 6, the twin is 5 ^ 3 ^ 6 = 0, and both keys are 6.
  twin->initPassFromTarget(pass, pass->getDepthStencilState(), renderPass->getHash() ^ otherPass->getHash());
  twin->getDefines();  // same program and values
  // Asserted because without equal keys the rest of the test would pass without any collision.
  ASSERT_EQ(PipelineStateManager::getKey(pass, shader, ia, renderPass, 0),
            PipelineStateManager::getKey(twin, shader, ia, otherPass, 0));
  gfx::PipelineState* a = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0);
  gfx::PipelineState* b = PipelineStateManager::getOrCreatePipelineState(twin, shader, ia, otherPass, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->getRenderPass(), otherPass.get());
  // Asked again in reverse order, so both the entry that came first under the key and the one that
  // joined it must be found.
  EXPECT_EQ(PipelineStateManager::getOrCreatePipelineState(twin, shader, ia, otherPass, 0), b);
  EXPECT_EQ(PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0), a);
}

// Hits are answered from a copy of the cache's slots: after the table grows (and after collisions join
// it) every combination must still find its own state, without asking the device again.
TEST_F(PipelineStateManagerTest, EveryStateStillHitsAfterTheTableGrows) {
  gfx::Shader* shader = pass->getShader();
  std::vector<gfx::PipelineState*> states;
  for (uint32_t subpass = 0; subpass < 80; ++subpass) {  // 32 and 64 collide with 0
    states.push_back(PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, subpass));
    ASSERT_NE(states.back(), nullptr);
    // Shows that a subpass with a shared key got a state of its own: 0 to 15 share theirs with 32
    // to 47 and 64 to 79.
    EXPECT_EQ(states.back()->getSubpass(), subpass);
  }
  EXPECT_EQ(PipelineStateManager::size(), 80U);
  // From here on, all 80 lookups must be hits, so the number of creations may not change any more.
  const size_t made = deviceCalls("pso");
  for (uint32_t subpass = 0; subpass < 80; ++subpass) {
    EXPECT_EQ(PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, subpass), states[subpass])
        << subpass;
  }
  EXPECT_EQ(deviceCalls("pso"), made);
}

TEST_F(PipelineStateManagerTest, DestroyAllThenCreateAgain) {
  gfx::Shader* shader = pass->getShader();
  // Holding a reference keeps the old state alive through destroyAll. Its address cannot be given
  // to the new state, so comparing the pointers further down is meaningful.
  IntrusivePtr<gfx::PipelineState> first = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0);
  PipelineStateManager::destroyAll();
  EXPECT_EQ(PipelineStateManager::size(), 0U);
  const size_t made = deviceCalls("pso");
  gfx::PipelineState* again = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0);
  EXPECT_NE(again, first.get());
  // Exactly one creation: the cache was really emptied, and the new state is made once.
  EXPECT_EQ(deviceCalls("pso"), made + 1);
  // A null pass is answered with null.
  EXPECT_EQ(PipelineStateManager::getOrCreatePipelineState(nullptr, shader, ia, renderPass, 0), nullptr);
}

}  // namespace
}  // namespace qn
