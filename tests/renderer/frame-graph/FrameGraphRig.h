/*
 * Builds a gtest fixture that gives each test a fresh recording device and an empty frame graph.
 * Tests add passes through small setup lambdas, compile or run the graph, then check the pass
 * nodes, the executed names and the device's text log. SetUp and TearDown empty the graph's static
 * pools around each device, so no pooled object outlives the device that made it. The attachment
 * helpers use fixed clear values that tests can look for in the log.
 */
#pragma once
// A frame graph on the recording device, with helpers that add small hand-built passes and read the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "renderer/frame-graph/FrameGraph.h"

namespace qn {
namespace test {

class FrameGraphFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    framegraph::FrameGraph::collectGarbage(0);
    device = new test::RecordingDevice();
    ASSERT_TRUE(device->initialize(gfx::DeviceInfo()));
    device->log()->clear();  // keep only what the graph records
  }
  void TearDown() override {
    // The graph goes first, because its imported resources point at the textures released next.
    graph.reset();
    for (gfx::Texture* t : owned) t->release();
    owned.clear();
    // Pooled objects belong to this device: give them back before it goes.
    framegraph::FrameGraph::collectGarbage(0);
    device->destroy();
    device->release();
  }

  static gfx::TextureInfo colorInfo(uint32_t w = 64, uint32_t h = 32, gfx::Format f = gfx::Format::RGBA8) {
    gfx::TextureInfo info;
    info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
    info.format = f;
    info.width = w;
    info.height = h;
    return info;
  }
  static gfx::TextureInfo depthInfo(uint32_t w = 64, uint32_t h = 32) {
    gfx::TextureInfo info;
    info.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;
    info.format = gfx::Format::DEPTH_STENCIL;
    info.width = w;
    info.height = h;
    return info;
  }
  // Slot 0xFF leaves the choice to the builder, which takes the lowest free colour slot.
  static framegraph::TargetAttachment::Descriptor color(gfx::LoadOp load = gfx::LoadOp::CLEAR, uint8_t slot = 0xFF) {
    framegraph::TargetAttachment::Descriptor d;
    d.usage = framegraph::TargetAttachment::Usage::COLOR;
    d.slot = slot;
    d.loadOp = load;
    d.clearColor = {0.25F, 0.5F, 0.75F, 1.F};
    return d;
  }
  static framegraph::TargetAttachment::Descriptor depth(gfx::LoadOp load = gfx::LoadOp::CLEAR) {
    framegraph::TargetAttachment::Descriptor d;
    d.usage = framegraph::TargetAttachment::Usage::DEPTH_STENCIL;
    d.loadOp = load;
    d.clearDepth = 0.5F;
    d.clearStencil = 7;
    return d;
  }

  // A texture owned by the test (an imported target).
  gfx::Texture* texture(const gfx::TextureInfo& info) {
    gfx::Texture* t = device->createTexture(info);
    // This reference is the one TearDown gives back, so a texture stays valid for the whole test.
    t->addRef();
    owned.push_back(t);
    return t;
  }

  struct NoData {};
  // Adds a pass whose execution appends its name to `executed`.
  framegraph::PassNode& addPass(framegraph::InsertPoint ip, const char* name,
                                const std::function<void(framegraph::PassNodeBuilder&)>& setup) {
    // Setup must run inside addCallbackPass: it fills this pointer, and the lambda captures locals
    // by reference. The execute lambda keeps the raw name pointer, so pass a string that lives
    // until the frame has run.
    framegraph::PassNode* node = nullptr;
    graph.addCallbackPass<NoData>(
        ip, framegraph::FrameGraph::internName(name),
        [&](framegraph::PassNodeBuilder& b, NoData&) {
          node = &b.getPassNode();
          setup(b);
        },
        [this, name](const NoData&, const framegraph::PassResourceTable&) { executed.push_back(name); });
    return *node;
  }
  // Returns the first match, or null if no pass has the name. The pointer dies with graph.reset().
  const framegraph::PassNode* findPass(const char* name) const {
    const framegraph::StringHandle n = framegraph::FrameGraph::internName(name);
    for (const auto& p : graph.getPassNodes()) {
      if (p->getName() == n) return p.get();
    }
    return nullptr;
  }
  std::vector<std::string> cmdLines() const { return device->log()->linesStartingWith("cb"); }
  // Counts matching lines, not occurrences within a line.
  size_t countLines(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : device->log()->lines()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  void runFrame() {
    graph.compile();
    graph.execute();
  }

  test::RecordingDevice* device{nullptr};
  framegraph::FrameGraph graph;
  std::vector<std::string> executed;
  std::vector<gfx::Texture*> owned;
};

}  // namespace test
}  // namespace qn
