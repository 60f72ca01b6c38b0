#pragma once
// One 2D frame on the Metal device inside the agent, drawn the way the forward pipeline's UI phase draws
// batches, for the Metal tests of the 2D batcher and of what renders through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "2d/renderer/Batcher2d.h"
#include "base/threading/MessageQueue.h"
#include "platform/Image.h"
#include "metal/MTLCommandBuffer.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"
#include "support/TempDir.h"

namespace qn {
namespace test {

// Uploads the batcher's buffers and records every batch into one render pass of the window (32 x 32,
// cleared black); the commands are flushed and have run on the device thread, the batcher is reset. The
// caller submits. Null (with a test failure) when a batch has no pipeline state.
inline gfx::CommandBuffer* recordUIPhase(gfx::Device* device, scene::RenderWindow* window,
                                         pipeline::GlobalDSManager* gds, Batcher2d* batcher,
                                         const std::vector<scene::DrawBatch2D*>& batches) {
  device->frameSync();
  batcher->uploadBuffers();
  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  cmd->begin();
  const gfx::Color clearColour{0.F, 0.F, 0.F, 1.F};
  cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), gfx::Rect{0, 0, 32, 32}, &clearColour,
                       1.F, 0);
  const uint32_t cameraOffset = 0;
  for (scene::DrawBatch2D* batch : batches) {
    for (size_t i = 0; i < batch->getShaders().size(); ++i) {
      scene::Pass* pass = batch->getPasses()[i].get();
      gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
          pass, batch->getShaders()[i], batch->getInputAssembler(), window->getRenderPass(), 0);
      if (pso == nullptr) {
        ADD_FAILURE() << "a batch has no pipeline state";
        return nullptr;
      }
      cmd->bindPipelineState(pso);
      cmd->bindDescriptorSet(pipeline::globalSet, gds->getGlobalDescriptorSet(), 1, &cameraOffset);
      cmd->bindDescriptorSet(pipeline::materialSet, pass->getDescriptorSet(), 0, nullptr);
      cmd->bindInputAssembler(batch->getInputAssembler());
      cmd->bindDescriptorSet(pipeline::localSet, batch->getDescriptorSet(), 0, nullptr);
      cmd->draw(batch->getDrawInfo());
    }
  }
  cmd->endRenderPass();
  cmd->end();
  device->flushCommands(&cmd, 1);
  static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait();
  batcher->reset();
  return cmd;
}

// The host layer's command buffer behind an agent command buffer, retained for the caller; null when the
// Metal command buffer has not been made.
inline MTLCommandBuffer* hostCommandBuffer(gfx::CommandBuffer* cmd) {
  auto* mtlCmd = static_cast<gfx::QNMTLCommandBuffer*>(static_cast<gfx::CommandBufferAgent*>(cmd)->getActor());
  if (mtlCmd == nullptr || mtlCmd->gpuCommandBufferObj() == nullptr) return nullptr;
  MTLCommandBuffer* platform = mtlCmd->gpuCommandBufferObj()->mtlCommandBuffer;
  if (platform != nullptr) platform->retain();
  return platform;
}

// Submits and presents the recorded frame, then reads the window back. The host layer records draws without
// rasterising them, so the frame holds the render pass's clear (opaque black); it must also save as a PNG.
inline void submitAndExpectClearedFrame(gfx::Device* device, scene::RenderWindow* window, gfx::CommandBuffer* cmd,
                                        const std::string& tempName) {
  device->getQueue()->submit(&cmd, 1);
  device->present();
  gfx::Texture* target = window->getFramebuffer()->getColorTextures()[0];
  std::vector<uint8_t> pixels(32 * 32 * 4, 7);
  uint8_t* dst = pixels.data();
  gfx::BufferTextureCopy region;
  region.texExtent = {32, 32, 1};
  device->copyTextureToBuffers(target, &dst, &region, 1);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[3], 255);
  const std::string dir = makeTempDir(tempName);
  ASSERT_FALSE(dir.empty());
  IntrusivePtr<Image> image(new Image());
  ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<uint32_t>(pixels.size()), 32, 32, 8));
  const std::string png = dir + "/frame.png";
  ASSERT_TRUE(image->saveToFile(png, false));
  std::ifstream in(png, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  EXPECT_GT(std::filesystem::file_size(png), 8U);
  std::filesystem::remove_all(dir);
}

}  // namespace test
}  // namespace qn
