#pragma once
// Fixture of the asset tests: a running script engine (image sources, typed arrays and mesh data live in
// script buffers) and, unless a test asks otherwise, the recording graphics device as the process device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/ImageAsset.h"
#include "core/data/Object.h"
#include "core/script/ArrayBuffer.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

class AssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = new se::HandleScopeGuard();
    if (withDevice()) {
      device = new test::RecordingDevice();
      device->initialize(gfx::DeviceInfo());
    }
  }
  void TearDown() override {
    // Objects a test queued with _destroy are finished (and let go) before their device and engine go.
    QNObject::deferredDestroy();
    releaseAll();
    if (device != nullptr) {
      device->destroy();
      device->release();
      device = nullptr;
    }
    delete scope;
    engine->cleanup();
  }
  virtual bool withDevice() const { return true; }
  // Drops what the test holds in script-backed memory before the engine goes.
  virtual void releaseAll() {}

  static IntrusivePtr<ArrayBuffer> bytes(const std::vector<uint8_t>& content) {
    return IntrusivePtr<ArrayBuffer>(new ArrayBuffer(content.data(), static_cast<uint32_t>(content.size())));
  }
  // An RGBA8 image of w x h whose pixel i holds (i, i >> 8, seed, 255), with optional stored levels.
  static IntrusivePtr<ImageAsset> rgbaImage(uint32_t w, uint32_t h, uint8_t seed = 0, std::vector<uint32_t> levels = {},
                                            uint32_t extraBytes = 0) {
    uint64_t total = static_cast<uint64_t>(w) * h * 4;
    if (!levels.empty()) {
      total = 0;
      for (uint32_t l : levels) total += l;
    }
    std::vector<uint8_t> data(total + extraBytes);
    for (size_t i = 0; i < data.size() / 4; ++i) {
      data[i * 4] = static_cast<uint8_t>(i);
      data[i * 4 + 1] = static_cast<uint8_t>(i >> 8);
      data[i * 4 + 2] = seed;
      data[i * 4 + 3] = 255;
    }
    IMemoryImageSource src;
    src.data = bytes(data);
    src.width = w;
    src.height = h;
    src.format = 35;
    src.mipmapLevelDataSize = levels;
    IntrusivePtr<ImageAsset> image(new ImageAsset());
    image->setNativeAsset(src);
    return image;
  }
  std::vector<std::string> logLines(const std::string& prefix) const {
    return device ? device->log()->linesStartingWith(prefix) : std::vector<std::string>{};
  }

  se::ScriptEngine* engine{nullptr};
  se::HandleScopeGuard* scope{nullptr};
  test::RecordingDevice* device{nullptr};
};

}  // namespace test
}  // namespace qn
