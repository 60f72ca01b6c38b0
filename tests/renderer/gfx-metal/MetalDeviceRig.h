#pragma once
// A Metal device over the host's Metal layer for back-end tests, with log capture and bounded waits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

// Takes the caller's reference on a freshly created object (created objects start unreferenced).
template <typename T>
T* held(T* object) {
  if (object) object->addRef();
  return object;
}

// Polls a condition that another thread makes true, for at most timeoutMs.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Builds a Metal device directly (no agent) on the host configuration given.
class MetalDeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override { createDevice(MTLHostConfig()); }
  void TearDown() override { destroyDevice(); MTLHostResetConfig(); }

  void createDevice(const MTLHostConfig& config) {
    MTLHostSetConfig(config);
    device = new gfx::QNMTLDevice();
    ASSERT_TRUE(device->initialize(gfx::DeviceInfo()));
  }
  void destroyDevice() {
    if (!device) return;
    if (MTLDevice* platform = device->getMTLDevice()) platform->hostWaitIdle(5000);
    device->destroy();
    device->release();
    device = nullptr;
  }
  gfx::QNMTLCommandBuffer* cmdBuff() const { return static_cast<gfx::QNMTLCommandBuffer*>(device->getCommandBuffer()); }
  // Ends a frame: submits the device's command buffer and presents.
  void endFrame() {
    gfx::CommandBuffer* buffers[] = {device->getCommandBuffer()};
    device->getQueue()->submit(buffers, 1);
    device->present();
  }
  bool waitIdle() const { return device->getMTLDevice()->hostWaitIdle(5000); }

  gfx::QNMTLDevice* device{nullptr};
};

}  // namespace test
}  // namespace qn
