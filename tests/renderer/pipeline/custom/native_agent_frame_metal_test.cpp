// The whole render-graph frame of the agent tests (cascades, the main camera's pass with its lights and
// instancing into a target of its own, the second camera's pass with the skybox, a post-process quad into the
// window and the UI pass over it), described the same way each frame and rendered by the root through the
// device agent: once around the recording back end, once around the Metal device over a host view, rasterising.
// The host layer executes as many render passes and draws as the recording back end was asked for. On the
// Metal device the post-process quad's program covers the window with its material's colour, so the presented
// drawable is that colour everywhere; the scene's programs have no code (they only exercise the bindings),
// so each offscreen target reads back as its own pass's clear. One presented frame is saved as a PNG.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AgentFrameRig.h"
#include "HostRasterizing.h"
#include "ViewSupport.h"
#include "metal/MTLDevice.h"
#include "metal/MTLValidation.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "support/TempDir.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

struct FrameCounts {
  uint64_t passes{0};
  uint64_t draws{0};
};

// 8-bit channels of a colour as the device stores them (within one step of the rounding either way).
std::array<int, 4> toBytes(const gfx::Color& c) {
  auto byte = [](float v) { return static_cast<int>(v * 255.F + 0.5F); };
  return {byte(c.x), byte(c.y), byte(c.z), byte(c.w)};
}

// Every texel of 4-byte texels, read in `order` (indices into RGBA), is within one step of `want`.
::testing::AssertionResult everyTexelIs(const std::vector<uint8_t>& texels, const std::array<int, 4>& want,
                                        const std::array<int, 4>& order) {
  size_t wrong = 0;
  for (size_t i = 0; i + 3 < texels.size(); i += 4) {
    for (int ch = 0; ch < 4; ++ch) {
      if (std::abs(int(texels[i + ch]) - want[order[ch]]) > 1) {
        ++wrong;
        break;
      }
    }
  }
  if (wrong == 0 && !texels.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << wrong << " of " << texels.size() / 4 << " texels differ";
  if (texels.size() >= 4) {
    failure << "; first " << int(texels[0]) << "," << int(texels[1]) << "," << int(texels[2]) << "," << int(texels[3]);
  }
  return failure;
}

constexpr std::array<int, 4> kRGBA{0, 1, 2, 3};
constexpr std::array<int, 4> kBGRA{2, 1, 0, 3};

class RenderGraphThroughTheAgentOnMetal : public AgentFrameRig {
 protected:
  gfx::Device* makeBackEnd() override {
    if (!onMetal) return AgentFrameRig::makeBackEnd();
    return new gfx::QNMTLDevice();
  }
  // The main window over a host view, so that the swapchain presents into its layer.
  void beforeRoot() override {
    if (!onMetal) return;
    MTLHostResetValidationCounts();
    view = std::make_unique<test::TestView>();
    gfx::registerNativeHandle(view->handle());
    rig->platform.manager().add(1, 64, 48, view->handle());
  }
  void TearDown() override {
    AgentFrameRig::TearDown();
    if (view != nullptr) gfx::unregisterNativeHandle(view->handle());
    view.reset();
  }

  // The scene, its UI batches and kFrames frames with the post-process and UI passes; `counts` reads the back
  // end's totals, on the recording back end from the frames' command lines.
  template <typename Counter>
  FrameCounts renderFrames(uint32_t frames, Counter counts) {
    buildScene();
    addUIBatches();
    const FrameCounts before = counts({});
    FrameCounts recorded;
    for (uint32_t frame = 1; frame <= frames; ++frame) {
      const std::vector<std::string> lines = renderFrame(frame, true);
      const FrameCounts c = counts(lines);
      recorded.passes += c.passes;
      recorded.draws += c.draws;
    }
    if (onMetal) {
      const FrameCounts after = counts({});
      return FrameCounts{after.passes - before.passes, after.draws - before.draws};
    }
    return recorded;
  }

  // Level 0 of a graph resource's texture, read back through the agent.
  std::vector<uint8_t> readBack(const char* name) {
    gfx::Texture* texture = ppl->resourceGraph.getTexture(ppl->resourceGraph.find(name));
    if (texture == nullptr) return {};
    std::vector<uint8_t> texels(static_cast<size_t>(texture->getWidth()) * texture->getHeight() * 4, 0xCD);
    uint8_t* out = texels.data();
    gfx::BufferTextureCopy region;
    region.texExtent = {texture->getWidth(), texture->getHeight(), 1};
    region.texSubres = {0, 0, 1};
    agent->copyTextureToBuffers(texture, &out, &region, 1);
    return texels;
  }

  // On the Metal device the quad's program does what a post-process pass does at its simplest: it covers the
  // window (the quad's clip-space corners) with its material's colour.
  IShaderInfo postShader() override {
    IShaderInfo s = AgentFrameRig::postShader();
    if (!onMetal) return s;
    s.attributes = {{"a_position", gfx::Format::RG32F, false, 0, false, 0, {}}};
    s.glsl4.vert =
        "precision highp float;\nlayout(location = 0) in vec2 a_position;\n"
        "void main() {\n  gl_Position = vec4(a_position, 0.0, 1.0);\n}\n";
    s.glsl4.frag =
        "precision highp float;\nlayout(location = 0) out vec4 fragColor;\n"
        "layout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n"
        "void main() {\n  fragColor = mainColor;\n}\n";
    return s;
  }

  bool onMetal{false};
  std::unique_ptr<test::TestView> view;
};

TEST_F(RenderGraphThroughTheAgentOnMetal, TheHostLayerRunsTheRecordedPassesAndDrawsAndPresentsTheQuadsColour) {
  constexpr uint32_t kFrames = 3;
  // The recording back end first: what the frames ask of a device.
  const FrameCounts recorded = renderFrames(kFrames, [](const std::vector<std::string>& lines) {
    FrameCounts c;
    for (const auto& l : lines) {
      if (l.rfind("cb", 0) != 0) continue;
      c.passes += l.find(".beginRenderPass(") != std::string::npos ? 1 : 0;
      c.draws += l.find(".draw(") != std::string::npos ? 1 : 0;
    }
    return c;
  });
  // The premise, per frame: the two cascades (1 and 3 casters), the main camera (9), the second camera (2), the
  // quad and the UI batch.
  EXPECT_EQ(recorded.passes, kFrames * 6U);
  EXPECT_EQ(recorded.draws, kFrames * 17U);

  // The same scene and frames around the Metal device.
  ASSERT_NO_FATAL_FAILURE(TearDown());
  onMetal = true;
  ::qn::test::HostRasterizing rasterizing;
  ASSERT_NO_FATAL_FAILURE(SetUp());
  const gfx::Color postColour{0.25F, 0.5F, 0.75F, 1.F};
  post->setPropertyVec4("mainColor", Vec4(postColour.x, postColour.y, postColour.z, postColour.w));
  ASSERT_NE(view, nullptr);
  MTLDevice* platform = gfx::QNMTLDevice::getInstance()->getMTLDevice();
  ASSERT_NE(platform, nullptr);
  CAMetalLayer* layer = view->layer();
  const uint64_t presentsBefore = layer->hostPresentCount();
  const FrameCounts onMetalCounts = renderFrames(kFrames, [&](const std::vector<std::string>& /*lines*/) {
    // What the device thread still holds reaches the Metal device first, then its work must have run.
    sync();
    EXPECT_TRUE(platform->hostWaitIdle(10000));
    const MTLHostDeviceStats stats = platform->hostStats();
    return FrameCounts{stats.renderPasses, stats.draws};
  });
  EXPECT_EQ(onMetalCounts.passes, recorded.passes);
  EXPECT_EQ(onMetalCounts.draws, recorded.draws);

  // The presented drawable: the quad's colour everywhere over the post-process pass's clear (the UI pass
  // loads it).
  ASSERT_TRUE(layer->hostWaitForPresentCount(presentsBefore + kFrames, 10000));
  CAMetalLayerImage image;
  ASSERT_TRUE(layer->hostCopyLastPresentedImage(image));
  ASSERT_EQ(image.width, 64U);
  ASSERT_EQ(image.height, 48U);
  ASSERT_EQ(image.pixelFormat, MTLPixelFormatBGRA8Unorm);
  EXPECT_TRUE(everyTexelIs(image.bytes, toBytes(postColour), kBGRA));
  const char* out = std::getenv("QUARN_RENDER_GRAPH_AGENT_FRAME_PNG");
  const std::string path =
      out != nullptr && *out != '\0' ? out : qn::test::makeTempDir("render-graph-agent") + "/render_graph_agent_frame.png";
  EXPECT_TRUE(layer->hostSaveLastPresentedImagePNG(path)) << path;

  // Each offscreen target holds its own pass's clear.
  struct Target {
    const char* name;
    gfx::Color clear;
  };
  const Target targets[] = {
      {"shadowMap0", {1.F, 1.F, 1.F, 1.F}},
      {"shadowMap1", {1.F, 1.F, 1.F, 1.F}},
      {"sceneColor", camera->getClearColor()},
      {"secondColor", {0.F, 0.F, 0.F, 1.F}},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(everyTexelIs(readBack(t.name), toBytes(t.clear), kRGBA));
  }
  EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();
}

}  // namespace
}  // namespace render
}  // namespace qn
