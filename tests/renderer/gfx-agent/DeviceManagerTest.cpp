// Device creation: the GPU back end inside the agent, else the empty device on the calling thread.
#include "AgentRig.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-empty/GFXEmpty.h"

namespace qn {
namespace gfx {
namespace {

// These tests choose a device factory, or none, call DeviceManager::create() and check which kind
// of device comes back and what happened to useDeviceThread. The flag and the factory are static,
// so both are reset before and after each test. TearDown also has to destroy and release the
// singleton, because create() returns an existing device instead of building a new one.
class DeviceCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceManager::useDeviceThread = true;
    DeviceManager::metalDeviceCreator = nullptr;
  }
  void TearDown() override {
    if (Device* device = Device::getInstance()) {
      device->destroy();
      device->release();
    }
    DeviceManager::useDeviceThread = true;
    DeviceManager::metalDeviceCreator = nullptr;
  }
};

Device* makeWorking() { return new test::RecordingDevice(); }
Device* makeFailing() {
  auto* device = new test::RecordingDevice();
  device->failInit(true);
  return device;
}

TEST_F(DeviceCreation, WorkingGpuDeviceRunsInsideTheAgent) {
  DeviceManager::metalDeviceCreator = &makeWorking;
  Device* device = DeviceManager::create();
  ASSERT_NE(device, nullptr);
  auto* agent = dynamic_cast<DeviceAgent*>(device);
  ASSERT_NE(agent, nullptr);
  EXPECT_NE(dynamic_cast<test::RecordingDevice*>(agent->getActor()), nullptr);
  EXPECT_EQ(Device::getInstance(), device);
  EXPECT_TRUE(DeviceManager::useDeviceThread);
  EXPECT_TRUE(agent->isMultithreaded());

  // The second call passes different set indices, yet the same pointer must come back: an info
  // handed in later does not cause a new device to be built.
  DeviceInfo other;
  other.bindingMappingInfo.setIndices = {9};
  EXPECT_EQ(DeviceManager::create(other), device) << "a second call returns the existing device";
}

TEST_F(DeviceCreation, FailingGpuDeviceFallsBackToTheEmptyDeviceWithoutAgent) {
  DeviceManager::metalDeviceCreator = &makeFailing;
  Device* device = DeviceManager::create();
  ASSERT_NE(device, nullptr);
  EXPECT_NE(dynamic_cast<EmptyDevice*>(device), nullptr);
  EXPECT_EQ(dynamic_cast<DeviceAgent*>(device), nullptr);
  EXPECT_EQ(DeviceAgent::getInstance(), nullptr);
  // create() clears the flag itself when it falls back, which is why the fixture sets it to true
  // again around each test.
  EXPECT_FALSE(DeviceManager::useDeviceThread);
  EXPECT_EQ(Device::getInstance(), device);
}

TEST_F(DeviceCreation, WithoutAGpuBackEndTheEmptyDeviceIsUsed) {
  // create() without an argument takes this shared default info, so the limits set here should
  // reappear on the device.
  DeviceManager::getDefaultDeviceInfo().bindingMappingInfo.maxBlockCounts = {3, 5};
  Device* device = DeviceManager::create();
  ASSERT_NE(device, nullptr);
  EXPECT_NE(dynamic_cast<EmptyDevice*>(device), nullptr);
  EXPECT_FALSE(DeviceManager::useDeviceThread);
  EXPECT_EQ(device->getBindingMappingInfo().maxBlockCounts, (std::vector<uint32_t>{3, 5}));
  // The default info outlives the test; left at {3, 5} it would leak into later create() calls.
  DeviceManager::getDefaultDeviceInfo() = DeviceInfo();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
