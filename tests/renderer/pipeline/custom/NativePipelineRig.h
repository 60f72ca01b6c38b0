#pragma once
// Shared by the native pipeline tests: a layout graph that names the uniforms and descriptors a test writes
// (ids out of name order), a render graph with one queue vertex to write into, and readers of the stored
// values by name.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "ProgramLibrarySupport.h"
#include "RecordingDevice.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeSetter.h"

namespace qn {
namespace test {

struct SetterRig {
  SetterRig() : alloc(boost::container::pmr::get_default_resource()), lg(alloc), graph(alloc) {
    node = addVertex(render::RenderQueue(), "queue", "queue", graph);
    setter = render::NativeSetter(nullptr, &graph, node, &lg, 0);
  }
  // Ids count down from a high number so they do not follow the names' order.
  void constants(const std::vector<std::string>& names) {
    for (const auto& n : names) lg.constantIndex.emplace(render::PmrString(n.c_str(), alloc), nextId--);
  }
  void descriptors(const std::vector<std::string>& names) {
    for (const auto& n : names) lg.descriptorIndex.emplace(render::PmrString(n.c_str(), alloc), nextId--);
  }

  render::RenderData& data() { return graph.data[node]; }
  // The floats stored under a constant's name; empty when nothing is stored.
  std::vector<float> floats(const std::string& name) {
    const uint32_t id = lookupLayoutId(lg.constantIndex, name);
    auto it = data().constants.find(id);
    if (it == data().constants.end()) return {};
    std::vector<float> out(it->second.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), it->second.data(), out.size() * sizeof(float));
    return out;
  }
  bool hasConstant(const std::string& name) {
    return data().constants.count(lookupLayoutId(lg.constantIndex, name)) != 0;
  }
  gfx::Texture* texture(const std::string& name) {
    auto it = data().textures.find(lookupLayoutId(lg.descriptorIndex, name));
    return it != data().textures.end() ? it->second.get() : nullptr;
  }
  bool hasTexture(const std::string& name) {
    return data().textures.count(lookupLayoutId(lg.descriptorIndex, name)) != 0;
  }
  gfx::Sampler* sampler(const std::string& name) {
    auto it = data().samplers.find(lookupLayoutId(lg.descriptorIndex, name));
    return it != data().samplers.end() ? it->second : nullptr;
  }

  render::PmrAllocator alloc;
  render::LayoutGraphData lg;
  render::RenderGraph graph;
  uint32_t node{0};
  uint32_t nextId{1000};
  render::NativeSetter setter;
};

// A recording device of the given capabilities, the rendering module loaded with the forward layout graph,
// and a pipeline on the default memory resource (not activated).
class NativePipelineFixture : public ::testing::Test {
 protected:
  void start(uint32_t fragmentVectors = 256, float screenSpaceSignY = 1.F, bool r32f = true) {
    device = std::make_unique<test::RecordingDevice>();
    device->capsToReport().maxVertexUniformVectors = 256;
    device->capsToReport().maxFragmentUniformVectors = fragmentVectors;
    device->capsToReport().screenSpaceSignY = screenSpaceSignY;
    device->capsToReport().uboOffsetAlignment = uboOffsetAlignment;
    ASSERT_TRUE(device->initialize(gfx::DeviceInfo{}));
    device->setFormatFeatures(gfx::Format::R32F, r32f ? static_cast<gfx::FormatFeature>(0x3) : gfx::FormatFeature::NONE);
    const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
    module = render::Factory::init(device.get(), std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    library = static_cast<render::NativeProgramLibrary*>(render::getProgramLibrary());
    pipeline =
        std::make_unique<render::NativePipeline>(render::PmrAllocator(boost::container::pmr::get_default_resource()));
  }
  void TearDown() override {
    releaseAll();
    pipeline.reset();
    render::Factory::destroy(module);
    module = nullptr;
    if (device) device->destroy();
    device.reset();  // before the next one: the process-wide device is the one alive
  }
  // Objects the test made on the device, let go before the pipeline and the device.
  virtual void releaseAll() {}

  uint32_t uboOffsetAlignment{1};
  std::unique_ptr<test::RecordingDevice> device;
  render::RenderingModule* module{nullptr};
  render::NativeProgramLibrary* library{nullptr};
  std::unique_ptr<render::NativePipeline> pipeline;
};

}  // namespace test
}  // namespace qn
