// The engine's graphics device: the Metal back end inside the agent when the platform has a Metal device,
// the empty device when it has none, and frames that draw nothing, restarts and teardown on the agent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ApplicationSupport.h"
#include "application/ApplicationManager.h"
#include "application/BaseGame.h"
#include "application/Engine.h"
#include "base/threading/MessageQueue.h"
#include "metal/MTLDevice.h"
#include "platform/BasePlatform.h"
#include "platform/apple/IOSPlatform.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-empty/GFXEmpty.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace qn {
namespace {

class QuietGame : public BaseGame {
 public:
  QuietGame() { _debuggerInfo.enabled = false; }
};

class EngineDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensurePlatformWithMainWindow();
    ApplicationManager::getInstance()->releaseAllApplications();
  }
  void TearDown() override {
    ApplicationManager::getInstance()->releaseAllApplications();
    MTLHostResetConfig();
    // A fallback to the empty device turns the device thread off for the rest of the process.
    gfx::DeviceManager::useDeviceThread = true;
  }
};

TEST_F(EngineDeviceTest, DeviceIsMetalInsideTheAgentAndEmptyWithoutAPlatformDevice) {
  {
    auto engine = std::make_shared<Engine>();
    ASSERT_EQ(engine->init(), 0);
    gfx::Device* device = engine->getDevice();
    ASSERT_NE(device, nullptr);
    auto* agent = dynamic_cast<gfx::DeviceAgent*>(device);
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->isMultithreaded());
    EXPECT_NE(dynamic_cast<gfx::QNMTLDevice*>(agent->getActor()), nullptr);
    EXPECT_EQ(gfx::Device::getInstance(), device);
    EXPECT_EQ(device->getGfxAPI(), gfx::API::METAL);
    engine->tick();
  }
  // The engine's teardown released the device.
  EXPECT_EQ(gfx::Device::getInstance(), nullptr);

  MTLHostConfig config = MTLHostGetConfig();
  config.deviceAvailable = false;
  MTLHostSetConfig(config);
  test::LogCapture log{test::LogCapture::wholeLines()};
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  gfx::Device* device = engine->getDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(dynamic_cast<gfx::DeviceAgent*>(device), nullptr);
  EXPECT_NE(dynamic_cast<gfx::EmptyDevice*>(device), nullptr);
  EXPECT_TRUE(log.contains("QNMTLDevice: no Metal device is available.")) << log.joined();
  engine->tick();
  EXPECT_EQ(engine->getTotalFrames(), 1U);
}

TEST_F(EngineDeviceTest, FramesThatPresentNothingStillReachTheDeviceThread) {
  auto engine = std::make_shared<Engine>();
  ASSERT_EQ(engine->init(), 0);
  auto* agent = dynamic_cast<gfx::DeviceAgent*>(engine->getDevice());
  ASSERT_NE(agent, nullptr);
  MessageQueue* queue = agent->getMessageQueue();
  ASSERT_NE(queue, nullptr);
  // Enough frame syncs to fill several of the queue's chunks.
  const uint32_t frames = 4 * MessageQueue::kMemoryChunkSize / 32;
  for (uint32_t i = 0; i < frames; ++i) {
    engine->tick();
    ASSERT_EQ(queue->getPendingCount(), 0U) << "frame " << i;
  }
  // The device thread has run all of it and given back the chunks it finished.
  queue->kickAndWait();
  EXPECT_EQ(MessageQueue::MemoryAllocator::getInstance().getFreeQueueSizeApprox(), 0U);
  EXPECT_EQ(engine->getTotalFrames(), frames);
}

TEST_F(EngineDeviceTest, RestartAndCloseRunOnTheMetalDevice) {
  auto app = ApplicationManager::getInstance()->createApplication<QuietGame>(0, nullptr);
  auto* game = static_cast<QuietGame*>(app.get());
  ASSERT_EQ(game->init(), 0);
  ASSERT_EQ(game->run(0, nullptr), 0);
  auto* platform = static_cast<UniversalPlatform*>(BasePlatform::getPlatform());
  auto engine = std::static_pointer_cast<Engine>(game->getEngine());
  platform->runTask();

  game->restart();
  platform->runTask();
  // The restart destroyed the first device and started the next one the same way.
  auto* agent = dynamic_cast<gfx::DeviceAgent*>(engine->getDevice());
  ASSERT_NE(agent, nullptr);
  EXPECT_NE(dynamic_cast<gfx::QNMTLDevice*>(agent->getActor()), nullptr);
  EXPECT_EQ(gfx::Device::getInstance(), agent);
  platform->runTask();
  EXPECT_EQ(engine->getTotalFrames(), 3U);

  WindowEvent close;
  close.type = WindowEvent::Type::CLOSE;
  engine->handleWindowEvent(close);
  platform->runTask();
  platform->runInPlatformThread(nullptr);
  engine.reset();
  app.reset();
  ApplicationManager::getInstance()->releaseAllApplications();
  EXPECT_EQ(gfx::Device::getInstance(), nullptr);
}

}  // namespace
}  // namespace qn
