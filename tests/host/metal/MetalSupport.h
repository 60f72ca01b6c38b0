#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Log.h"
#include "metal/Metal.h"

// A fresh device per test, validation counters reset, warnings kept out of the test output.
class MetalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    MTLHostResetConfig();
    MTLHostResetValidationCounts();
    MTLHostConfig config = MTLHostGetConfig();
    config.rasterize = true;  // the tests read what the draws rendered
    device = MTLDevice::hostCreate(config);
    queue = device->newCommandQueue();
  }
  void TearDown() override {
    queue->release();
    ASSERT_TRUE(device->hostWaitIdle(5000));
    device->release();
    qn::setLogSink(nullptr);
  }

  // A command buffer the test owns (retained), for use after it completes.
  HostRef<MTLCommandBuffer> newCommandBuffer() { return HostRef<MTLCommandBuffer>(queue->commandBuffer()); }
  void commitAndWait(MTLCommandBuffer* cb) {
    cb->commit();
    cb->waitUntilCompleted();
  }
  HostRef<MTLBuffer> buffer(NSUInteger length, NSUInteger options = MTLResourceStorageModeShared) {
    return HostRef<MTLBuffer>::adopt(device->newBufferWithLength(length, options));
  }
  HostRef<MTLTexture> texture(MTLPixelFormat f, NSUInteger w, NSUInteger h, NSUInteger usage,
                              MTLStorageMode mode = MTLStorageModeShared, NSUInteger samples = 1, NSUInteger levels = 1) {
    MTLTextureDescriptor* d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(f, w, h, false);
    d->setUsage(usage);
    d->setStorageMode(mode);
    d->setSampleCount(samples);
    d->setMipmapLevelCount(levels);
    if (samples > 1) d->setTextureType(MTLTextureType2DMultisample);
    MTLTexture* t = device->newTextureWithDescriptor(d);
    d->release();
    return HostRef<MTLTexture>::adopt(t);
  }
  // Raw bytes of one image, read on the host side whatever the storage mode.
  static std::vector<uint8_t> imageBytes(MTLTexture* t, NSUInteger level = 0, NSUInteger slice = 0) {
    const MTLHostSubresource* s = t->hostSubresource(level, slice);
    return std::vector<uint8_t>(t->hostBytes() + s->offset, t->hostBytes() + s->offset + s->bytesPerImage * s->depth);
  }
  static uint64_t validations(MTLHostValidation k) { return MTLHostValidationCount(k); }

  MTLDevice* device = nullptr;
  MTLCommandQueue* queue = nullptr;
};
