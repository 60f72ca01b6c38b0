#include "support/TempDir.h"
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/Log.h"
#include "metal/Metal.h"
#include "quartzcore/CAMetalLayer.h"

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    MTLHostResetConfig();
    MTLHostResetValidationCounts();
    device = MTLCreateSystemDefaultDevice();
    queue = device->newCommandQueue();
    layer = CAMetalLayer::layer();
    layer->setDevice(device);
    layer->setPixelFormat(MTLPixelFormatBGRA8Unorm);
    layer->setDrawableSize(CGSizeMake(6, 4));
    layer->setFramebufferOnly(false);
    layer->hostSetDrawableTimeoutMs(40);
  }
  void TearDown() override {
    layer->release();
    queue->release();
    ASSERT_TRUE(device->hostWaitIdle(5000));
    device->release();
    qn::setLogSink(nullptr);
  }
  // Clears the drawable's texture and presents it from a command buffer, the way the engine's present does.
  void clearAndPresent(CAMetalDrawable* d, MTLClearColor color) {
    MTLCommandBuffer* cb = queue->commandBuffer();
    MTLRenderPassDescriptor* pass = MTLRenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments(0)->setTexture(d->texture());
    pass->colorAttachments(0)->setLoadAction(MTLLoadActionClear);
    pass->colorAttachments(0)->setStoreAction(MTLStoreActionStore);
    pass->colorAttachments(0)->setClearColor(color);
    MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(pass);
    ASSERT_NE(enc, nullptr);
    enc->endEncoding();
    pass->release();
    cb->presentDrawable(d);
    cb->commit();
  }
  MTLDevice* device = nullptr;
  MTLCommandQueue* queue = nullptr;
  CAMetalLayer* layer = nullptr;
};

TEST_F(LayerTest, HandsOutThreeDrawablesThenTimesOut) {
  CAMetalDrawable* d[3];
  for (auto& x : d) {
    x = layer->nextDrawable();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->texture()->width(), 6u);
    EXPECT_EQ(x->texture()->height(), 4u);
    EXPECT_EQ(x->texture()->pixelFormat(), MTLPixelFormatBGRA8Unorm);
    EXPECT_EQ(x->layer(), layer);
  }
  EXPECT_NE(d[0], d[1]);
  EXPECT_NE(d[1], d[2]);
  EXPECT_EQ(layer->nextDrawable(), nullptr);  // none free within the time-out
  // Presenting one frees it once its command buffer completes.
  clearAndPresent(d[1], {0, 0, 1, 1});
  ASSERT_TRUE(layer->hostWaitForPresentCount(1, 5000));
  layer->hostSetDrawableTimeoutMs(5000);
  CAMetalDrawable* again = layer->nextDrawable();
  EXPECT_EQ(again, d[1]);
  EXPECT_EQ(HostObject::liveCount("CAMetalDrawable"), 3);
}

TEST_F(LayerTest, ADrawableReleasedWithoutPresentingIsFreeAgain) {
  CAMetalDrawable* d[3];
  for (auto& x : d) x = layer->nextDrawable();
  d[2]->retain();
  EXPECT_EQ(layer->nextDrawable(), nullptr);
  d[2]->release();  // back to the layer's own reference
  EXPECT_EQ(layer->nextDrawable(), d[2]);
}

// A command buffer presents its drawable on completion and releases it a moment later. A frame that takes the
// drawable in between must not lose it to that late release, or its own presentation is dropped.
TEST_F(LayerTest, APresentedDrawableIsHandedOutAgainOnlyAfterItsPresenterLetsGo) {
  auto presentLikeACommandBuffer = [](CAMetalDrawable* d) {
    d->retain();  // the command buffer's reference
    d->hostWillPresent();
    d->hostPresentFromCommandBuffer();
  };
  CAMetalDrawable* first = layer->nextDrawable();
  presentLikeACommandBuffer(first);
  CAMetalDrawable* second = layer->nextDrawable();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  first->release();  // the first command buffer lets go
  presentLikeACommandBuffer(second);
  second->release();
  EXPECT_EQ(layer->hostPresentCount(), 2u);
  // Both are free again: the ring hands out all three without waiting.
  for (int i = 0; i < 3; ++i) EXPECT_NE(layer->nextDrawable(), nullptr) << i;
  EXPECT_EQ(HostObject::liveCount("CAMetalDrawable"), 3);
}

TEST_F(LayerTest, PresentedImageCanBeReadBackAndSavedAsPNG) {
  EXPECT_FALSE(layer->hostSaveLastPresentedImagePNG("/nonexistent/never.png"));
  CAMetalDrawable* d = layer->nextDrawable();
  clearAndPresent(d, {1, 0.5, 0, 1});
  ASSERT_TRUE(layer->hostWaitForPresentCount(1, 5000));
  CAMetalLayerImage img;
  ASSERT_TRUE(layer->hostCopyLastPresentedImage(img));
  EXPECT_EQ(img.width, 6u);
  EXPECT_EQ(img.height, 4u);
  ASSERT_EQ(img.bytes.size(), 6u * 4 * 4);
  EXPECT_EQ(img.bytes[0], 0);    // blue
  EXPECT_EQ(img.bytes[1], 128);  // green
  EXPECT_EQ(img.bytes[2], 255);  // red

  std::string path = qn::test::makeTempDir("metalhost") + "/layer.png";
  ASSERT_TRUE(layer->hostSaveLastPresentedImagePNG(path));
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(png.width, 6u);
  EXPECT_EQ(png.height, 4u);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 128, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{255, 128, 0, 255}));
  std::remove(path.c_str());
  EXPECT_FALSE(layer->hostSaveLastPresentedImagePNG("/nonexistent-dir/x.png"));
}

// A frame that leaves alpha below 1 (a blended sprite writes its own alpha) is saved as the screen shows it:
// an opaque layer's alpha is not seen, so its PNG is opaque; a layer that is not opaque keeps the alpha.
TEST_F(LayerTest, AnOpaqueLayerSavesOpaquePixels) {
  EXPECT_FALSE(layer->isOpaque());  // CALayer's default
  struct Case {
    bool opaque;
    uint8_t alpha;
  };
  const Case cases[] = {{true, 255}, {false, 64}};
  const std::string dir = qn::test::makeTempDir("metalhost-opaque");
  for (const Case& c : cases) {
    layer->setOpaque(c.opaque);
    EXPECT_EQ(layer->isOpaque(), c.opaque);
    const uint64_t before = layer->hostPresentCount();
    clearAndPresent(layer->nextDrawable(), {0, 1, 0, 0.25});
    ASSERT_TRUE(layer->hostWaitForPresentCount(before + 1, 5000));
    const std::string path = dir + (c.opaque ? "/opaque.png" : "/blended.png");
    ASSERT_TRUE(layer->hostSaveLastPresentedImagePNG(path));
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr));
    for (size_t i = 0; i < pixels.size(); i += 4) {
      ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
                (std::vector<uint8_t>{0, 255, 0, c.alpha}))
          << "opaque " << c.opaque << ", pixel " << i / 4;
    }
  }
}

TEST_F(LayerTest, DrawablesFollowSizeFormatAndFramebufferOnly) {
  CAMetalDrawable* d = layer->nextDrawable();
  d->present();  // straight away, outside a command buffer
  EXPECT_EQ(layer->hostPresentCount(), 1u);
  layer->setDrawableSize(CGSizeMake(3, 2));
  layer->setPixelFormat(MTLPixelFormatRGBA16Float);
  layer->setFramebufferOnly(true);
  CAMetalDrawable* e = layer->nextDrawable();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->texture()->width(), 3u);
  EXPECT_EQ(e->texture()->pixelFormat(), MTLPixelFormatRGBA16Float);
  EXPECT_TRUE(e->texture()->isFramebufferOnly());
  // A framebuffer-only drawable cannot be a blit source.
  MTLBuffer* out = device->newBufferWithLength(64, 0);
  MTLCommandBuffer* cb = queue->commandBuffer();
  MTLBlitCommandEncoder* blit = cb->blitCommandEncoder();
  blit->copyFromTexture(e->texture(), 0, 0, MTLOriginMake(0, 0, 0), MTLSizeMake(3, 2, 1), out, 0, 24, 0);
  blit->endEncoding();
  cb->commit();
  EXPECT_EQ(MTLHostValidationCount(MTLHostValidation::Usage), 1u);
  out->release();
  // Unsupported layer formats are refused.
  layer->setPixelFormat(MTLPixelFormatR8Unorm);
  EXPECT_EQ(layer->pixelFormat(), MTLPixelFormatRGBA16Float);
}

TEST_F(LayerTest, NoDrawableWithoutDeviceOrSize) {
  CAMetalLayer* bare = CAMetalLayer::layer();
  bare->setDrawableSize(CGSizeMake(4, 4));
  EXPECT_EQ(bare->nextDrawable(), nullptr);
  bare->setDevice(device);
  bare->setDrawableSize(CGSizeMake(0, 4));
  EXPECT_EQ(bare->nextDrawable(), nullptr);
  bare->release();
}

TEST_F(LayerTest, DrawablesOutliveTheirLayerSafely) {
  CAMetalDrawable* d = layer->nextDrawable();
  d->retain();
  layer->release();
  layer = CAMetalLayer::layer();  // TearDown releases this one
  EXPECT_EQ(d->layer(), nullptr);
  EXPECT_NE(d->texture(), nullptr);
  d->release();
  EXPECT_EQ(HostObject::liveCount("CAMetalDrawable"), 0);
}
