// The render-graph program library on the recording device: the factory's life cycle, set-up on devices
// of different capabilities, layout queries, effect registration, shader descriptions (checked against a
// derivation written out here), variants and queries.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "ProgramLibrarySupport.h"
#include "RecordingDevice.h"
#include "RenderGraphSupport.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using gfx::ShaderStageFlagBit;
// Stage masks as plain integers, the form in which the layout graph description stores them. A
// descriptor seen by both graphics stages carries 0x1 | 0x10 = 0x11.
constexpr uint32_t kVertexBits = 0x1;
constexpr uint32_t kFragmentBits = 0x10;
// Numeric values of the gfx types. The description takes them as integers, and the handle checks
// further down shift the same numbers into the top bits of a handle.
constexpr uint32_t kFloat4 = static_cast<uint32_t>(gfx::Type::FLOAT4);
constexpr uint32_t kMat4 = static_cast<uint32_t>(gfx::Type::MAT4);
constexpr uint32_t kSampler2D = static_cast<uint32_t>(gfx::Type::SAMPLER2D);

// A vertex of kind 0. The default parent is 2^32 - 1, the id used for "no parent", written as a
// double because the description holds parents as doubles; a double represents that value exactly.
// Passing a real parent makes the same kind of vertex a subpass.
VertexDesc stageVertex(const std::string& name, double parent = 4294967295.0) {
  VertexDesc v;
  v.kind = 0;
  v.parent = parent;
  v.name = name;
  return v;
}

// A vertex of kind 1. The parent has no default because a phase hangs under a pass or subpass; it
// is the index that vertex got when it was pushed.
VertexDesc phaseVertex(const std::string& name, double parent) {
  VertexDesc v;
  v.kind = 1;
  v.parent = parent;
  v.name = name;
  return v;
}

// 0 stage "main" (pass set: two blocks, two sampler textures), 1 phase "lit" (phase set: a block and a
// sampler texture), 2 stage "bare" and 3 phase "plain" without sets, 4 subpass "sub" of "main" with its own
// pass set, 5 phase "default" of "sub".
LayoutGraphDesc descriptionGraph() {
  // The order of the push_back calls fixes the vertex ids, and tests pass these ids as literals (1
  // for "lit", 3 for "plain", 5 for the "default" under "sub"). Inserting a vertex in the middle
  // shifts the later ids and parents.
  LayoutGraphDesc g;
  VertexDesc main = stageVertex("main");
  // Level 3 is the pass set. Its two blocks take bindings 0 and 1 and its two sampler textures
  // follow at 2 and 3, which the shader description test relies on.
  main.sets.push_back(makeDescriptorSet(
      g, 3, 0,
      {{"QNCamera", 0, kVertexBits | kFragmentBits, 0, 1, {{"qn_matView", kMat4, 1}, {"qn_cameraPos", kFloat4, 1}}},
       {"QNShadow", 0, kVertexBits | kFragmentBits, 0, 1, {{"qn_matLightView", kMat4, 1}}},
       {"qn_shadowMap", 2, kFragmentBits, kSampler2D, 1, {}},
       {"qn_environment", 2, kFragmentBits, kSampler2D, 1, {}}}));
  g.vertices.push_back(main);
  VertexDesc lit = phaseVertex("lit", 0);
  // Level 2 is the phase set. One block and one texture give bindings 0 and 1 within this set,
  // although the shader numbers the set itself as 3.
  lit.sets.push_back(makeDescriptorSet(g, 2, 1,
                                       {{"QNForwardLight", 0, kFragmentBits, 0, 1, {{"qn_lightPos", kFloat4, 1}}},
                                        {"qn_lightTex", 2, kFragmentBits, kSampler2D, 1, {}}}));
  g.vertices.push_back(lit);
  g.vertices.push_back(stageVertex("bare"));
  g.vertices.push_back(phaseVertex("plain", 2));
  VertexDesc sub = stageVertex("sub", 0);
  // A single block seen by the vertex stage, so programs under this subpass have a pass set with
  // one uniform buffer and no textures. It stands in place of the set of "main" and is not added
  // to it.
  sub.sets.push_back(makeDescriptorSet(g, 3, 0, {{"QNSubpass", 0, kVertexBits, 0, 1, {{"qn_subInfo", kFloat4, 1}}}}));
  g.vertices.push_back(sub);
  g.vertices.push_back(phaseVertex("default", 4));
  return g;
}

// Descriptors of the material set. The declared bindings 5, 6 and 7 differ on purpose from the
// places the library gives them, 0, 1 and 2, so a test can tell a placed binding from a declared
// one. The block holds 16 + 16 + 4 = 36 bytes, and "detailTextures" is an array of two.
IDescriptorInfo materialDescriptors() {
  IDescriptorInfo d;
  d.blocks = {blockInfo("Constants", 5,
                        {uniform("mainColor", gfx::Type::FLOAT4), uniform("tilingOffset", gfx::Type::FLOAT4),
                         uniform("alphaThreshold", gfx::Type::FLOAT)})};
  d.samplerTextures = {samplerTexture("mainTexture", 6), samplerTexture("detailTextures", 7, 2)};
  return d;
}

// Descriptors of the local set, named after built-in ones. The binding 0 written here does not
// survive: the library looks the names up in the classic local table and uses the binding found
// there. Two matrices make the block 2 * 64 = 128 bytes.
IDescriptorInfo localDescriptors() {
  IDescriptorInfo d;
  d.blocks = {blockInfo("QNLocal", 0, {uniform("qn_matWorld", gfx::Type::MAT4), uniform("qn_matWorldIT", gfx::Type::MAT4)},
                        ShaderStageFlagBit::VERTEX)};
  d.samplerTextures = {samplerTexture(pipeline::JOINTTEXTURE.NAME, 0, 1, gfx::Type::SAMPLER2D, ShaderStageFlagBit::VERTEX)};
  return d;
}

// Fixture with one recording device and the module made last through init(). Tests get the library
// by reference; it belongs to the module, so the reference ends when that module is destroyed.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capabilities are set before initialize, since the library set-up derives the joint
    // capacity from what the device reports. 256 vertex vectors leave (256 - 38) / 3 = 72 joints.
    device.capsToReport().maxVertexUniformVectors = 256;
    device.capsToReport().maxFragmentUniformVectors = 224;
    ASSERT_TRUE(device.initialize(gfx::DeviceInfo{}));
  }
  void TearDown() override {
    // The module goes before the device because its layouts, sets and shaders were created from
    // that device. A null module is accepted, which covers a test that destroyed its own module
    // and cleared the field.
    Factory::destroy(module);
    device.destroy();
  }

  // Serialises the description and loads the bytes back through the factory, so tests run the same
  // loading path as a stored layout graph. The field module is overwritten without destroying the
  // previous one: a test that calls this twice must destroy the first module itself.
  NativeProgramLibrary& init(const LayoutGraphDesc& desc) {
    const std::string blob = writeLayoutGraph(desc);
    module = Factory::init(&device, std::vector<uint8_t>(blob.begin(), blob.end()));
    EXPECT_NE(module, nullptr);
    return *static_cast<NativeRenderingModule*>(module)->programLibrary;
  }

  test::RecordingDevice device;
  // Null until init() runs. TearDown frees what this points to, so a test that destroys the module
  // by hand has to reset or replace it.
  RenderingModule* module{nullptr};
};

// ---- factory ------------------------------------------------------------------------------------------

TEST_F(LibraryTest, FactoryLifeCycle) {
  // The capture starts before the first factory call, because the very first createPipeline is
  // expected to log an error.
  qn::test::LogCapture log;
  EXPECT_EQ(getProgramLibrary(), nullptr);
  EXPECT_EQ(getRenderingModule(), nullptr);
  EXPECT_EQ(Factory::createPipeline(), nullptr);
  EXPECT_TRUE(loggedError(log, "createPipeline: the render-graph module is not initialized"));

  NativeProgramLibrary& first = init(makeForwardLayoutGraph());
  // Kept aside because the second init below overwrites the field. Without this copy the first
  // module could no longer be destroyed.
  RenderingModule* firstModule = module;
  EXPECT_EQ(getRenderingModule(), firstModule);
  EXPECT_EQ(getProgramLibrary(), &first);
  EXPECT_EQ(first.device, &device);
  EXPECT_FALSE(first.layoutGraph.macroHeader.empty());

  // Ids by name through the module.
  EXPECT_EQ(module->getPassID("default"), 0U);
  // The ids are vertex indices of the forward graph. Passes and phases share one numbering, so
  // pass "shadow" is 4 and its phase "shadow-caster" is 5.
  EXPECT_EQ(module->getPassID("shadow"), 4U);
  EXPECT_EQ(module->getPhaseID(0, "forward-add"), 2U);
  EXPECT_EQ(module->getPhaseID(4, "shadow-caster"), 5U);
  EXPECT_EQ(module->getPhaseID(6, "default"), 7U);
  // A phase name is not found among the passes, and an unknown name gives all bits set instead of
  // an error.
  EXPECT_EQ(module->getPassID("forward-add"), 0xFFFFFFFFU);
  EXPECT_EQ(module->getSubpassID(0, "nothing"), 0xFFFFFFFFU);
  // With the "no parent" id as its pass, the phase query searches the top level and so finds a
  // pass.
  EXPECT_EQ(module->getPhaseID(0xFFFFFFFFU, "ui"), module->getPassID("ui"));

  // One pipeline per process, registered with the library it was made for.
  Pipeline* made = Factory::createPipeline();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Factory::createPipeline(), made);
  // The link runs both ways: the pipeline knows its library and the library its pipeline.
  // Destroying the module later has to cut the pipeline's side.
  EXPECT_EQ(static_cast<NativePipeline*>(made)->programLibrary, &first);
  EXPECT_EQ(first.pipeline, made);

  // A failed activation is followed by destroy (the root does so): the factory then hands out the same
  // pipeline made whole again, which activates.
  {
    // The failure is provoked by taking the binding of "QNForwardLight" out of the local layout,
    // which activation needs. Names lead to bindings in two steps: name to id in descriptorIndex,
    // then id to binding in bindingMap.
    const uint32_t id = first.layoutGraph.descriptorIndex.find(std::string_view("QNForwardLight"))->second;
    auto binding = first.localLayout.bindingMap.find(id);
    ASSERT_NE(binding, first.localLayout.bindingMap.end());
    // A copy of the pair, not a reference: the iterator is invalid after the erase, and the pair
    // is put back further down.
    const auto kept = *binding;
    first.localLayout.bindingMap.erase(binding);
    EXPECT_FALSE(made->activate(nullptr));
    EXPECT_TRUE(made->destroy());
    // The scene data is gone after destroy. That makes the later non-null check prove that
    // createPipeline rebuilt it on the same object.
    ASSERT_EQ(made->getPipelineSceneData(), nullptr);
    // The binding must be back before the next activate, or that one would fail for the same
    // reason as the first.
    first.localLayout.bindingMap.insert(kept);
  }
  EXPECT_EQ(Factory::createPipeline(), made);
  EXPECT_NE(made->getPipelineSceneData(), nullptr);
  EXPECT_NE(made->getGlobalDSManager(), nullptr);
  EXPECT_TRUE(made->activate(nullptr));
  EXPECT_NE(made->getDescriptorSetLayout(), nullptr);
  EXPECT_TRUE(made->destroy());

  // A blob that does not load reaches the caller and changes nothing.
  const std::vector<uint8_t> broken = {1, 2, 3};
  // Loading throws before anything is installed, so the module that was current stays current, as
  // the next check shows.
  EXPECT_THROW(Factory::init(&device, broken), std::runtime_error);
  EXPECT_EQ(getRenderingModule(), firstModule);

  // A second init replaces the process-wide module; the first keeps its library.
  NativeProgramLibrary& second = init(makeForwardLayoutGraph());
  // Both libraries are alive at this point, so different addresses really mean different objects.
  EXPECT_NE(&second, &first);
  EXPECT_EQ(getRenderingModule(), module);
  EXPECT_EQ(getProgramLibrary(), &second);
  EXPECT_EQ(static_cast<NativeRenderingModule*>(firstModule)->programLibrary.get(), &first);

  // Null and modules of another kind are left alone.
  struct OtherModule final : RenderingModule {
    uint32_t getPassID(const std::string&) const override { return 0; }
    uint32_t getSubpassID(uint32_t, const std::string&) const override { return 0; }
    uint32_t getPhaseID(uint32_t, const std::string&) const override { return 0; }
  } other;
  Factory::destroy(nullptr);
  Factory::destroy(&other);
  EXPECT_EQ(getRenderingModule(), module);

  // Destroying an earlier module frees it without touching the installed one; the pipeline lets go of
  // the library that goes with it.
  Factory::destroy(firstModule);
  EXPECT_EQ(getRenderingModule(), module);
  EXPECT_EQ(getProgramLibrary(), &second);
  // The pipeline outlives the library it was made for. The pointer is reset to null, so it does
  // not dangle.
  EXPECT_EQ(static_cast<NativePipeline*>(made)->programLibrary, nullptr);

  Factory::destroy(module);
  // Cleared so that TearDown does not destroy the same module a second time.
  module = nullptr;
  EXPECT_EQ(getRenderingModule(), nullptr);
  EXPECT_EQ(getProgramLibrary(), nullptr);
  // The same message was captured at the start of the test. Without clearing, the last check would
  // pass on that old line.
  log.clear();
  EXPECT_EQ(Factory::createPipeline(), nullptr);
  EXPECT_TRUE(loggedError(log, "createPipeline: the render-graph module is not initialized"));
}

TEST(ProgramLibraryConstruction, ANewLibraryHasNoLayoutObjects) {
  CountingResource resource;
  // No device is involved here: the constructor sets the flags and "none" values, while layout
  // objects first appear in initialize. Slot 0xFFFFFFFF means that no slot was given.
  NativeProgramLibrary library{PmrAllocator(&resource)};
  EXPECT_FALSE(library.usePhaseLayouts);
  EXPECT_TRUE(library.useSharedLocalLayout);
  EXPECT_EQ(library.localLayout.slot, 0xFFFFFFFFU);
  EXPECT_FALSE(library.localDescriptorSetLayout);
  EXPECT_FALSE(library.emptyDescriptorSetLayout);
  EXPECT_FALSE(library.emptyPipelineLayout);
  EXPECT_EQ(library.pipeline, nullptr);
  EXPECT_EQ(library.device, nullptr);
  EXPECT_TRUE(library.phases.empty());
  // The graph inside the library has to use the allocator passed to the constructor, not the
  // default resource, so its memory is counted with the library's.
  EXPECT_EQ(library.layoutGraph.get_allocator().resource(), &resource);
}

// ---- set-up -------------------------------------------------------------------------------------------

// Joint capacity on devices with different vertex uniform limits; fewer than 38 vectors gives none
// instead of a wrapped capacity.
TEST(ProgramLibrarySetUp, JointCapacityFollowsTheDevice) {
  struct Row {
    uint32_t vectors;
    uint32_t capacity;
  };
  // The capacities follow (vectors - 38) / 3, rounded down and capped at 256. 128 gives 90 / 3 =
  // 30, 806 gives exactly 256, 805 gives 767 / 3 = 255, and 1024 would give 328 but is capped. In
  // unsigned arithmetic 37 - 38 would wrap to a huge number, hence the rows 37 and 0.
  const Row rows[] = {{128, 30}, {1024, 256}, {806, 256}, {805, 255}, {41, 1}, {38, 0}, {37, 0}, {0, 0}};
  const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vectors);
    // A new device for each row, because the limit is read while the module is set up and a later
    // change would not reach it.
    test::RecordingDevice device;
    device.capsToReport().maxVertexUniformVectors = row.vectors;
    ASSERT_TRUE(device.initialize(gfx::DeviceInfo{}));
    RenderingModule* module = Factory::init(&device, std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    // The capacity and the two layout tables are process-wide, and each init writes them anew. A
    // value left by the previous row would show here.
    EXPECT_EQ(pipeline::SkinningJointCapacity::capacity, row.capacity);
    // A joint takes three vectors, so a capacity of 30 makes an array of 90. The classic table
    // holds its own member list for the block and has to be resized along with the first one.
    EXPECT_EQ(pipeline::UBOSkinning::LAYOUT.members[0].count, row.capacity * 3);
    EXPECT_EQ(pipeline::localSetLayoutInfos.blocks.at("QNSkinning").members[0].count, row.capacity * 3);
    const std::string& header = static_cast<NativeRenderingModule*>(module)->programLibrary->layoutGraph.macroHeader;
    // The newline is part of the search text. Without it a capacity of 25 would also match a
    // header that says 255.
    EXPECT_NE(header.find("#define QN_JOINT_UNIFORM_CAPACITY " + std::to_string(row.capacity) + "\n"), std::string::npos);
    Factory::destroy(module);
    device.destroy();
  }
}

// Raw layout pointers in set order: the position is the set index. Tests compare the pointers, so
// they check that the very same object is used and not just an equal one.
std::vector<const gfx::DescriptorSetLayout*> setLayoutsOf(const gfx::PipelineLayout* layout) {
  std::vector<const gfx::DescriptorSetLayout*> out;
  for (auto* l : layout->getSetLayouts()) out.push_back(l);
  return out;
}

// Layout of one level of a vertex, or null if the vertex has no such set. Levels count down from 3
// for pass through 2 for phase and 1 for batch to 0 for instance. The lookup uses find because a
// level without a set is normal here.
const gfx::DescriptorSetLayout* levelLayout(const LayoutGraphData& g, uint32_t v, int32_t level) {
  auto it = g.vertexSets[v].find(level);
  return it != g.vertexSets[v].end() ? it->second.descriptorSetLayout.get() : nullptr;
}

// Checks the set-up against the loaded graph itself, not against a fixed list, so the test stays
// valid when the forward graph gains sets.
TEST_F(LibraryTest, SetUpMakesEverySetAndThePhaseLayouts) {
  NativeProgramLibrary& lib = init(makeForwardLayoutGraph());
  const LayoutGraphData& g = lib.layoutGraph;
  ASSERT_TRUE(lib.emptyDescriptorSetLayout);
  EXPECT_TRUE(lib.emptyDescriptorSetLayout->getBindings().empty());
  ASSERT_TRUE(lib.emptyPipelineLayout);
  EXPECT_TRUE(lib.emptyPipelineLayout->getSetLayouts().empty());

  // Every set: a device layout whose bindings are the description's, and a set over it.
  size_t sets = 0;
  for (uint32_t v = 0; v < g.numVertices(); ++v) {
    for (const auto& [level, record] : g.vertexSets[v]) {
      ++sets;
      ASSERT_TRUE(record.descriptorSetLayout);
      ASSERT_TRUE(record.descriptorSet);
      EXPECT_EQ(record.descriptorSet->getLayout(), record.descriptorSetLayout.get());
      // A set has one binding per entry over all its descriptor blocks. An array counts once here,
      // since its length is in the binding's count.
      uint32_t expected = 0;
      for (const auto& block : record.layout.blocks) expected += static_cast<uint32_t>(block.entries.size());
      EXPECT_EQ(record.descriptorSetLayout->getBindings().size(), expected);
      EXPECT_EQ(record.layoutInfo.bindings.size(), expected) << "bindings made from the description, not added to";
    }
  }
  // Guards the loop above: with a graph that has no sets, it would check nothing and still pass.
  EXPECT_GT(sets, 0U);

  // Phase layouts: set 0 pass, then the phase's own phase, batch and instance sets, empty stand-ins.
  const gfx::DescriptorSetLayout* empty = lib.emptyDescriptorSetLayout.get();
  struct Row {
    uint32_t phase;
    uint32_t pass;
  };
  // Pairs of a phase vertex and the pass above it. The pass set is looked up on the pass vertex,
  // the other three levels on the phase vertex.
  for (const Row row : {Row{1, 0}, Row{2, 0}, Row{5, 4}, Row{7, 6}}) {
    SCOPED_TRACE(row.phase);
    // A vertex id is not an index into phases. The vertex's handle holds the index of its phase
    // record.
    const auto& record = g.phases[g.vertices[row.phase].handle.index];
    ASSERT_TRUE(record.pipelineLayout);
    auto orEmpty = [&](const gfx::DescriptorSetLayout* l) { return l != nullptr ? l : empty; };
    const std::vector<const gfx::DescriptorSetLayout*> expected = {
        orEmpty(levelLayout(g, row.pass, 3)), orEmpty(levelLayout(g, row.phase, 2)),
        orEmpty(levelLayout(g, row.phase, 1)), orEmpty(levelLayout(g, row.phase, 0))};
    EXPECT_EQ(setLayoutsOf(record.pipelineLayout.get()), expected);
  }
  // Shadow caster has no phase set: its set 1 is the stand-in; the UI phase has no instance set.
  EXPECT_EQ(setLayoutsOf(g.phases[g.vertices[5].handle.index].pipelineLayout.get())[1], empty);
  EXPECT_EQ(setLayoutsOf(g.phases[g.vertices[7].handle.index].pipelineLayout.get())[3], empty);

  // The local layout is the classic local table's.
  const auto& table = pipeline::localSetLayoutInfos;
  ASSERT_TRUE(lib.localDescriptorSetLayout);
  // The bindings are compared by position, so the order of the table has to be kept too, not just
  // its content.
  const auto& bindings = lib.localDescriptorSetLayout->getBindings();
  ASSERT_EQ(bindings.size(), table.bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    EXPECT_EQ(bindings[i].binding, table.bindings[i].binding);
    EXPECT_EQ(bindings[i].descriptorType, table.bindings[i].descriptorType);
    EXPECT_EQ(bindings[i].count, table.bindings[i].count);
    EXPECT_EQ(bindings[i].stageFlags, table.bindings[i].stageFlags);
  }
  // The local layout is keyed by descriptor id, while the classic table is keyed by name. Each
  // name therefore has to be in descriptorIndex, even if no set of the loaded graph uses it.
  for (const auto& [name, block] : table.blocks) {
    const uint32_t id = g.descriptorIndex.find(std::string_view(name))->second;
    EXPECT_EQ(lib.localLayout.bindingMap.at(id), block.binding) << name;
    EXPECT_EQ(lib.localLayout.uniformBlocks.at(id).name, name);
  }
  for (const auto& [name, sampler] : table.samplers) {
    EXPECT_EQ(lib.localLayout.bindingMap.at(g.descriptorIndex.find(std::string_view(name))->second), sampler.binding)
        << name;
  }
}

TEST_F(LibraryTest, ASecondSetUpWarnsAndRecreatesEverySet) {
  NativeProgramLibrary& lib = init(makeForwardLayoutGraph());
  size_t sets = 0;
  std::vector<const gfx::DescriptorSetLayout*> before;
  for (const auto& vertexSets : lib.layoutGraph.vertexSets) {
    for (const auto& entry : vertexSets) {
      ++sets;
      // Addresses of the layouts from the first set-up, in the walking order of the maps. The
      // second loop walks the same maps in the same order, which lets a running index pair old and
      // new.
      before.push_back(entry.second.descriptorSetLayout.get());
    }
  }
  qn::test::LogCapture log;
  // Called directly on the library because the factory would build a new one. The warning is
  // expected once per set.
  lib.initialize(&device);
  EXPECT_EQ(countLogged(log, "descriptor set layout already initialized. It will be overwritten"), sets);
  size_t i = 0;
  for (const auto& vertexSets : lib.layoutGraph.vertexSets) {
    for (const auto& entry : vertexSets) {
      EXPECT_NE(entry.second.descriptorSetLayout.get(), before[i++]);
      uint32_t expected = 0;
      for (const auto& block : entry.second.layout.blocks) expected += static_cast<uint32_t>(block.entries.size());
      // If the second set-up appended to the bindings of the first, the number here would be twice
      // the expected one.
      EXPECT_EQ(entry.second.layoutInfo.bindings.size(), expected);
    }
  }
}

TEST_F(LibraryTest, SetUpWithoutAPassSetUsesTheStandIn) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  const auto& g = lib.layoutGraph;
  const auto* layout = g.phases[g.vertices[3].handle.index].pipelineLayout.get();
  ASSERT_NE(layout, nullptr);
  const auto* empty = lib.emptyDescriptorSetLayout.get();
  EXPECT_EQ(setLayoutsOf(layout), (std::vector<const gfx::DescriptorSetLayout*>{empty, empty, empty, empty}));
}

// ---- layout queries -----------------------------------------------------------------------------------

TEST_F(LibraryTest, LayoutQueriesAndTheirCaching) {
  NativeProgramLibrary& lib = init(makeForwardLayoutGraph());
  const auto& g = lib.layoutGraph;
  // Unregistered programs get the empty layouts; the local layout is shared by everyone.
  EXPECT_EQ(lib.getPipelineLayout(&device, 1, "nobody"), lib.emptyPipelineLayout.get());
  EXPECT_EQ(lib.getMaterialDescriptorSetLayout(&device, 1, "nobody"), lib.emptyDescriptorSetLayout.get());
  EXPECT_EQ(lib.getLocalDescriptorSetLayout(&device, 1, "nobody"), lib.localDescriptorSetLayout.get());
  EXPECT_EQ(lib.getLocalDescriptorSetLayout(&device, 5, "builtin-standard"), lib.localDescriptorSetLayout.get());

  // A loaded program: batch layout made on first request and kept; pipeline layout pass, batch, phase.
  gfx::DescriptorSetLayout* batch = lib.getMaterialDescriptorSetLayout(&device, 1, "builtin-unlit");
  ASSERT_NE(batch, lib.emptyDescriptorSetLayout.get());
  EXPECT_EQ(batch->getBindings().size(), 2U);
  EXPECT_EQ(lib.getMaterialDescriptorSetLayout(&device, 1, "builtin-unlit"), batch);
  // Three entries, because this program has no instance set of its own and the level is left out.
  // The second request has to return the same object.
  gfx::PipelineLayout* pl = lib.getPipelineLayout(&device, 1, "builtin-unlit");
  EXPECT_EQ(setLayoutsOf(pl),
            (std::vector<const gfx::DescriptorSetLayout*>{levelLayout(g, 0, 3), batch, levelLayout(g, 1, 2)}));
  EXPECT_EQ(lib.getPipelineLayout(&device, 1, "builtin-unlit"), pl);

  // A phase whose pass has no pass set starts with the batch layout. (Modules belong to whoever made them:
  // the fixture destroys only the last one, so the first goes here.)
  Factory::destroy(module);
  // The reference lib is dead after the destroy above. This second library needs a new name
  // because a reference cannot be rebound.
  NativeProgramLibrary& other = init(descriptionGraph());
  auto effect = makeEffect("fx", {program("prog", materialDescriptors(), localDescriptors())},
                           {techniquePass("prog", "bare", "plain")});
  other.addEffect(effect.get());
  gfx::PipelineLayout* plain = other.getPipelineLayout(&device, 3, "prog");
  const auto layouts = setLayoutsOf(plain);
  // With neither a pass set nor a phase set, two levels remain: batch first, then instance. The
  // size is asserted because the next lines index into the vector.
  ASSERT_EQ(layouts.size(), 2U);
  EXPECT_EQ(layouts[0], other.getMaterialDescriptorSetLayout(&device, 3, "prog"));
  EXPECT_EQ(layouts[1], other.getProgramSetLayout(&device, 3, "prog", UpdateRate::PER_INSTANCE));

  // A vertex that is no phase raises the payload error.
  EXPECT_THROW(other.getPipelineLayout(&device, 0, "prog"), boost::variant2::bad_variant_access);
}

// ---- registration -------------------------------------------------------------------------------------

TEST_F(LibraryTest, RegistrationResolvesPassSubpassAndPhase) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  qn::test::LogCapture log;
  const IShaderInfo prog = program("prog", materialDescriptors(), localDescriptors());
  IShaderInfo oneEntry = prog;
  oneEntry.name = "short";
  // Cuts the descriptor list to a single entry. What is left has no material entry, which is a
  // different error from the empty list of "none".
  oneEntry.descriptors.resize(1);
  IShaderInfo none = prog;
  none.name = "none";
  none.descriptors.clear();
  // One technique pass with its expected outcome. phase is read for registered rows alone; in the
  // failing rows it is a filler.
  struct Row {
    IPassInfoFull pass;
    const char* error;  // null: registered
    uint32_t phase;
  };
  // The rows become the passes of one effect and are handled in this order. The last one is valid
  // and comes after all the failing ones, so it shows that an error does not stop the passes
  // behind it.
  const Row rows[] = {
      {techniquePass("prog", "main", "lit"), nullptr, 1},
      {techniquePass("prog", "main", "default", "sub"), nullptr, 5},
      {techniquePass("prog", "nope", "lit"), "Invalid render pass", 0},
      {techniquePass("prog", "bare", "default", "sub"), "Invalid render subpass", 0},  // "sub" is under "main"
      {techniquePass("prog", "main", "nope"), "Invalid render phase", 0},
      {techniquePass("prog", "main", "lit/.."), "Invalid render phase", 0},  // names the pass, not a phase
      {techniquePass("missing", "main", "lit"), "program not found", 0},
      {techniquePass("none", "main", "lit"), "No descriptors in shaderInfo", 0},
      {techniquePass("short", "main", "lit"), "No material descriptors in shaderInfo: short", 0},
      {techniquePass("prog", "bare", "plain"), nullptr, 3},
  };
  std::vector<IPassInfoFull> passes;
  for (const Row& r : rows) passes.push_back(r.pass);
  auto effect = makeEffect("fx", {prog, oneEntry, none}, passes);
  lib.addEffect(effect.get());  // errors skip their pass only; nothing escapes
  for (const Row& r : rows) {
    if (r.error != nullptr) {
      EXPECT_TRUE(loggedError(log, r.error)) << r.error;
    } else {
      SCOPED_TRACE(r.phase);
      EXPECT_EQ(lib.getProgramInfo(r.phase, "prog").effectName, "fx");
      EXPECT_NE(lib.getProgramID(r.phase, "prog"), 0xFFFFFFFFU);
    }
  }
  // Phases 1, 5 and 3. A pass that failed leaves no phase record behind.
  EXPECT_EQ(lib.phases.size(), 3U);
  // Phase 1 exists, but "short" was turned down while registering there. A program unknown to an
  // existing phase raises invalid_argument.
  EXPECT_THROW(lib.getProgramInfo(1, "short"), std::invalid_argument);

  // Default pass and phase: "/default/default" (in a module of its own; the first one goes).
  Factory::destroy(module);
  NativeProgramLibrary& fwd = init(makeForwardLayoutGraph());
  auto defaults = makeEffect("d", {prog}, {techniquePass("prog")});
  // A technique pass without names falls back to the pass "default" and its phase "default", which
  // is vertex 1 in the forward graph.
  fwd.addEffect(defaults.get());
  EXPECT_EQ(fwd.getProgramInfo(1, "prog").name, "prog");
}

TEST_F(LibraryTest, FirstRegistrationWinsAndPhasesAreIndependent) {
  NativeProgramLibrary& lib = init(makeForwardLayoutGraph());
  // Two programs with one name but different hashes, and the second has no material descriptors.
  // The hash then tells which registration is in force.
  IShaderInfo a = program("prog", materialDescriptors(), localDescriptors(), 11);
  IShaderInfo b = program("prog", IDescriptorInfo{}, localDescriptors(), 22);
  auto first = makeEffect("first", {a}, {techniquePass("prog"), techniquePass("prog", "default", "forward-add")});
  auto second = makeEffect("second", {b}, {techniquePass("prog"), techniquePass("prog", "shadow", "shadow-caster")});
  qn::test::LogCapture log;
  lib.addEffect(first.get());
  // Taken between the two calls. The repeated registration must not append a second layout record
  // to the phase either.
  const size_t layouts = lib.layoutGraph.phases[lib.layoutGraph.vertices[1].handle.index].programs.size();
  lib.addEffect(second.get());
  EXPECT_TRUE(log.lines().empty()) << "a repeated registration is silent";
  EXPECT_EQ(lib.getProgramInfo(1, "prog").hash, 11U);
  EXPECT_EQ(lib.getProgramInfo(1, "prog").effectName, "first");
  EXPECT_EQ(lib.layoutGraph.phases[lib.layoutGraph.vertices[1].handle.index].programs.size(), layouts);
  // Phase 5 had no "prog" yet, so the second effect does register there. The first registration
  // wins per phase and not for the whole library.
  EXPECT_EQ(lib.getProgramInfo(5, "prog").effectName, "second");

  // One program in two phases: two records, each with its own layouts and variants.
  EXPECT_NE(&lib.getShaderInfo(1, "prog"), &lib.getShaderInfo(2, "prog"));
  EXPECT_NE(lib.getMaterialDescriptorSetLayout(&device, 1, "prog"),
            lib.getMaterialDescriptorSetLayout(&device, 2, "prog"));
  // The request takes the record by reference and may merge macros into it, so the two requests
  // get separate records.
  MacroRecord m1;
  MacroRecord m2;
  ProgramProxy* p1 = lib.getProgramVariant(&device, 1, "prog", m1);
  ProgramProxy* p2 = lib.getProgramVariant(&device, 2, "prog", m2);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_NE(p1, p2);
  EXPECT_NE(p1->getShader(), p2->getShader());
}

TEST_F(LibraryTest, ALocalTableThatDisagreesIsReported) {
  NativeProgramLibrary& lib = init(makeForwardLayoutGraph());
  auto& table = pipeline::localSetLayoutInfos;
  // The table is shared by the whole process. It is changed after init, so the library was set up
  // from the original, and put back before the first expectation so that no other test sees the
  // extra binding.
  const auto saved = table;
  // A binding no name declares: the local description has one binding less than the table.
  table.bindings.push_back(gfx::DescriptorSetLayoutBinding{40, gfx::DescriptorType::UNIFORM_BUFFER, 1,
                                                           ShaderStageFlagBit::VERTEX, {}});
  qn::test::LogCapture log;
  auto effect = makeEffect("fx", {program("prog", materialDescriptors(), localDescriptors())}, {techniquePass("prog")});
  lib.addEffect(effect.get());
  table = saved;
  EXPECT_EQ(countLogged(log, "Mismatched local descriptor set layout"), 1U);
  EXPECT_NO_THROW(lib.getProgramInfo(1, "prog")) << "the program is registered either way";
}

// ---- shader descriptions ------------------------------------------------------------------------------

struct Entry {
  std::string name;
  uint32_t set;
  uint32_t binding;
  uint32_t flattened;
};

// Works for any list whose elements have a name, set, binding and flattened field. The order is
// kept, since the order of the description is part of what the tests check.
template <typename List>
std::vector<Entry> entriesOf(const List& list) {
  std::vector<Entry> out;
  for (const auto& e : list) out.push_back(Entry{e.name, e.set, e.binding, e.flattened});
  return out;
}

bool operator==(const Entry& a, const Entry& b) {
  return a.name == b.name && a.set == b.set && a.binding == b.binding && a.flattened == b.flattened;
}

// Lets the test library print readable entries when two lists differ. It has to be in the same
// namespace as Entry to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.name << " set " << e.set << " binding " << e.binding << " flat " << e.flattened << "}";
}

// Shader set numbers are 0 for pass, 1 for material, 2 for local and 3 for phase. Flattened
// numbers run through the sets in another order, 0, 3, 2, 1, with uniform buffers and textures
// counted separately.
TEST_F(LibraryTest, ShaderDescriptionsNumberSetsBindingsAndFlattenedBindings) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  IShaderInfo prog = program("prog", materialDescriptors(), localDescriptors());
  // A block of the shader that no descriptor set mentions. It is reported during registration,
  // stays out of the description and keeps its declared binding 9.
  prog.blocks.push_back(blockInfo("Orphan", 9, {uniform("x", gfx::Type::FLOAT4)}));
  prog.attributes = {{"a_position", gfx::Format::RGB32F, false, 3, false, 0, {}},
                     {"a_color", gfx::Format::RGBA8, true, 2, true, 1, {}}};
  qn::test::LogCapture log;
  auto effect = makeEffect("fx", {prog},
                           {techniquePass("prog", "main", "lit"), techniquePass("prog", "bare", "plain"),
                            techniquePass("prog", "main", "default", "sub")});
  lib.addEffect(effect.get());
  EXPECT_TRUE(loggedError(log, "block not found in shaderInfo"));

  // Capacities of the local set straight from the classic table.
  const auto& table = pipeline::localSetLayoutInfos;
  uint32_t u2 = 0;
  uint32_t s2 = 0;
  // Capacity counts descriptors and not bindings, so an array adds its whole length. Both kinds of
  // uniform buffer go into u2 and everything else into s2; the conditional yields the variable
  // itself, so the sum lands in one of the two.
  for (const auto& b : table.bindings) {
    const bool ubo = b.descriptorType == gfx::DescriptorType::UNIFORM_BUFFER ||
                     b.descriptorType == gfx::DescriptorType::DYNAMIC_UNIFORM_BUFFER;
    (ubo ? u2 : s2) += b.count;
  }
  const uint32_t localBlock = table.blocks.at("QNLocal").binding;
  const uint32_t jointBinding = table.samplers.at(pipeline::JOINTTEXTURE.NAME).binding;

  // One phase with the capacities of its pass set (0) and phase set (3), u for uniform buffers and
  // s for the rest, and the entries these two sets contribute. The material and local entries are
  // the same in all rows and are added in the loop.
  struct Row {
    const char* what;
    uint32_t phase;
    uint32_t u0, s0, u3, s3;  // pass and phase set capacities
    std::vector<Entry> passBlocks, phaseBlocks, passSamplers, phaseSamplers;
  };
  // In the first row the phase's block is binding 0 of its set but flattens to 2, because the pass
  // set already holds two. The texture "qn_lightTex" sits behind one block at binding 1 and
  // flattens to 2 + (1 - 1) = 2.
  const Row rows[] = {
      {"pass and phase sets", 1, 2, 2, 1, 1,
       {{"QNCamera", 0, 0, 0}, {"QNShadow", 0, 1, 1}},
       {{"QNForwardLight", 3, 0, 2}},
       {{"qn_shadowMap", 0, 2, 0}, {"qn_environment", 0, 3, 1}},
       {{"qn_lightTex", 3, 1, 2}}},
      {"neither set", 3, 0, 0, 0, 0, {}, {}, {}, {}},
      {"subpass set, no phase set", 5, 1, 0, 0, 0, {{"QNSubpass", 0, 0, 0}}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const gfx::ShaderInfo& info = lib.getShaderInfo(row.phase, "prog");
    // First flattened number of set 1, behind the pass, phase and local sets; uo2 is the same for
    // set 2, behind pass and phase. In the first row uo2 = 2 + 1 = 3 and uo1 = 3 + u2. so1 and so2
    // do the same for textures.
    const uint32_t uo1 = row.u0 + row.u3 + u2;
    const uint32_t uo2 = row.u0 + row.u3;
    const uint32_t so1 = row.s0 + row.s3 + s2;
    const uint32_t so2 = row.s0 + row.s3;
    // The blocks are listed in the order pass, phase, material, local. This is neither the order
    // of the set numbers nor that of the flattened ones, and the block sizes below depend on it.
    std::vector<Entry> blocks = row.passBlocks;
    blocks.insert(blocks.end(), row.phaseBlocks.begin(), row.phaseBlocks.end());
    blocks.push_back({"Constants", 1, 0, uo1 + 0});
    blocks.push_back({"QNLocal", 2, localBlock, uo2 + localBlock});
    EXPECT_EQ(entriesOf(info.blocks), blocks);

    std::vector<Entry> samplers = row.passSamplers;
    samplers.insert(samplers.end(), row.phaseSamplers.begin(), row.phaseSamplers.end());
    // Set 1 has one uniform block: bindings 1 and 2 flatten to SO[1] + 0 and SO[1] + 1.
    samplers.push_back({"mainTexture", 1, 1, so1 + 1 - 1});
    samplers.push_back({"detailTextures", 1, 2, so1 + 2 - 1});
    // Bindings of the local set run through buffers and textures together. The u2 buffers in front
    // are therefore subtracted before the texture number is counted from so2.
    samplers.push_back({pipeline::JOINTTEXTURE.NAME, 2, jointBinding, so2 + jointBinding - u2});
    EXPECT_EQ(entriesOf(info.samplerTextures), samplers);
    if (row.u0 == 0 && row.u3 == 0) {
      EXPECT_EQ(uo1, u2);  // with neither set: UO[1] = U[2], SO[1] = S[2]
      EXPECT_EQ(so1, s2);
    }

    // Block sizes in description order; members' byte sizes summed.
    std::vector<int32_t> sizes;
    for (const auto& b : info.blocks) {
      int32_t size = 0;
      // A member counts with its type size times its array length. No padding is added between
      // members or at the end, which is why a block of 36 bytes is possible.
      for (const auto& m : b.members) size += static_cast<int32_t>(gfx::getTypeSize(m.type) * m.count);
      sizes.push_back(size);
    }
    EXPECT_EQ(lib.getBlockSizes(row.phase, "prog"), sizes);
    // The material and local blocks come last in every row, so counting from the end finds them
    // whatever the pass and phase sets add.
    EXPECT_EQ(sizes[sizes.size() - 2], 36);  // Constants: two vec4 and a float
    EXPECT_EQ(sizes.back(), 128);            // QNLocal as the effect declares it

    // Two stages with no source yet; no name; hash all bits.
    ASSERT_EQ(info.stages.size(), 2U);
    EXPECT_EQ(info.stages[0].stage, ShaderStageFlagBit::VERTEX);
    EXPECT_EQ(info.stages[1].stage, ShaderStageFlagBit::FRAGMENT);
    EXPECT_TRUE(info.stages[0].source.empty());
    EXPECT_TRUE(info.name.empty());
    EXPECT_EQ(info.hash, 0xFFFFFFFFU);

    // Template back-fill, handles, attributes.
    const IProgramInfo& tmpl = lib.getProgramInfo(row.phase, "prog");
    EXPECT_EQ(tmpl.blocks[0].binding, 0U);  // declared 5, placed at 0
    EXPECT_EQ(tmpl.blocks[1].binding, 9U);  // not in the description: unchanged
    const auto& handles = lib.getHandleMap(row.phase, "prog");
    // A handle packs the type from bit 26, the binding from bit 20, the array length from bit 12
    // and an offset in the low bits. The offset counts 4-byte words: "tilingOffset" follows one
    // vec4, so it is 4, and "alphaThreshold" is 8.
    EXPECT_EQ(handles.at("tilingOffset"), (kFloat4 << 26) | (0U << 20) | (1U << 12) | 4U);
    EXPECT_EQ(handles.at("alphaThreshold"), (static_cast<uint32_t>(gfx::Type::FLOAT) << 26) | (1U << 12) | 8U);
    // The binding in the handle is the placed one, 2, and not the declared 7. The length 2 is that
    // of the texture array.
    EXPECT_EQ(handles.at("detailTextures"), (kSampler2D << 26) | (2U << 20) | (2U << 12));
    const auto& attributes = lib.getShaderInfo(row.phase, "prog").attributes;
    EXPECT_TRUE(attributes.empty()) << "variants fill the description's attributes";
  }
}

TEST_F(LibraryTest, DescriptionErrorsAreReportedAndTheRestKept) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  IDescriptorInfo local = localDescriptors();
  // "NotBuiltin" and "notBuiltinTex" are in no built-in table, so no binding can be looked up for
  // them. Each should cost its own entry and no more.
  local.blocks.push_back(blockInfo("NotBuiltin", 0, {uniform("x", gfx::Type::FLOAT4)}));
  local.samplerTextures.push_back(samplerTexture("notBuiltinTex", 0));
  // A block named like a built-in sampler sits on an image binding: no uniform block there.
  local.blocks.push_back(blockInfo(pipeline::JOINTTEXTURE.NAME, 0, {uniform("x", gfx::Type::FLOAT4)}));
  qn::test::LogCapture log;
  auto effect = makeEffect("fx", {program("prog", materialDescriptors(), local)}, {techniquePass("prog", "main", "lit")});
  lib.addEffect(effect.get());
  // One report for "NotBuiltin" and one for the block that bears the joint texture's name. The
  // second name is known but belongs to an image, so it fails as a block too.
  EXPECT_EQ(countLogged(log, "builtin UBO not available !"), 2U);
  EXPECT_EQ(countLogged(log, "builtin sampler not available !"), 1U);
  const gfx::ShaderInfo& info = lib.getShaderInfo(1, "prog");
  for (const auto& b : info.blocks) EXPECT_NE(b.name, "NotBuiltin");
  // "QNLocal" was listed before the two bad blocks. Being still the last entry, it shows that
  // neither of them was appended.
  EXPECT_EQ(info.blocks.back().name, "QNLocal");
}

// Calls the conversion directly with a layout put together by hand, because the mixed and
// incomplete blocks needed here do not come out of an ordinary registration.
TEST_F(LibraryTest, LayoutDescriptionsSkipDynamicBlocksAndReportMissingUniformBlocks) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  SetLayoutRecord layout{lib.get_allocator()};
  const uint32_t a = getOrCreateDescriptorId(lib.layoutGraph, "A");
  const uint32_t b = getOrCreateDescriptorId(lib.layoutGraph, "B");
  const uint32_t c = getOrCreateDescriptorId(lib.layoutGraph, "C");
  DescriptorBlock ubo(0, kFragmentBits, 3, lib.get_allocator());
  ubo.offset = 0;
  // Three entries, but just "A" and "C" get a uniform block record below. "B" therefore has a
  // place in the layout and no members to describe it.
  ubo.entries = {{a, gfx::Type::UNKNOWN, 1}, {b, gfx::Type::UNKNOWN, 1}, {c, gfx::Type::UNKNOWN, 1}};
  layout.uniformBlocks.emplace(a, gfx::UniformBlock{0, 0, "A", {uniform("a", gfx::Type::FLOAT4)}, 1, 0});
  // Recorded at binding 2, behind "B". Since "B" is dropped, "C" ends up at binding 1, and this
  // difference is what the binding mismatch message reports.
  layout.uniformBlocks.emplace(c, gfx::UniformBlock{0, 2, "C", {uniform("c", gfx::Type::MAT4)}, 1, 0});
  DescriptorBlock dynamicUbo(1, kFragmentBits, 1, lib.get_allocator());
  dynamicUbo.offset = 3;
  dynamicUbo.entries = {{a, gfx::Type::UNKNOWN, 1}};
  // Descriptor type 12 is not one the conversion knows. It stands before the storage block on
  // purpose: the storage buffer must still be added after the error.
  DescriptorBlock bad(12, kFragmentBits, 1, lib.get_allocator());
  DescriptorBlock storage(5, kFragmentBits, 1, lib.get_allocator());
  storage.offset = 4;
  storage.entries = {{b, gfx::Type::UNKNOWN, 1}};
  layout.blocks = {ubo, dynamicUbo, bad, storage};

  qn::test::LogCapture log;
  gfx::ShaderInfo info;
  std::vector<int32_t> sizes;
  addLayoutDescriptorsToShaderInfo(lib.layoutGraph, layout, 1, info, sizes);
  EXPECT_TRUE(loggedError(log, "Failed to find uniform block in layout"));
  EXPECT_TRUE(loggedError(log, "Uniform buffer binding mismatch for set"));
  EXPECT_TRUE(loggedError(log, "Unknown descriptor type"));
  // "B" left out: "C" takes its binding; the dynamic block adds nothing.
  EXPECT_EQ(entriesOf(info.blocks), (std::vector<Entry>{{"A", 1, 0, 0}, {"C", 1, 1, 0}}));
  // Sizes are appended along with the blocks, so the dropped "B" and the dynamic block leave no
  // entry: 16 for the vec4 and 64 for the matrix.
  EXPECT_EQ(sizes, (std::vector<int32_t>{16, 64}));
  ASSERT_EQ(info.buffers.size(), 1U);
  // The binding comes from the offset of the descriptor block, 4, plus the position of the entry
  // within it, 0. Storage buffers go into a list of their own and not among the uniform blocks.
  EXPECT_EQ(info.buffers[0].binding, 4U);
  EXPECT_EQ(info.buffers[0].count, 1U);
  EXPECT_EQ(info.buffers[0].memoryAccess, gfx::MemoryAccessBit::READ_WRITE);
}

// ---- variants -----------------------------------------------------------------------------------------

uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
// One step of the hash, written out again so that the expected value does not come from the code
// under test. The arithmetic is unsigned and wraps by design.
uint32_t mix(uint32_t seed, uint32_t v) {
  uint32_t k = v * 0xCC9E2D51U;
  k = rotl(k, 15) * 0x1B873593U;
  seed = rotl(seed ^ k, 13);
  return seed * 5U + 0xE6546B64U;
}

// A program with one define of each kind: a boolean, a number from 0 to 3, and a string whose
// first option is the default. Two attributes have conditions, "USE_A" and "!USE_B". USE_B is not
// among the defines, so it can steer an attribute without being part of a variant's key or name.
IShaderInfo variantProgram(uint32_t hash = 77) {
  IShaderInfo s = program("var", materialDescriptors(), localDescriptors(), hash);
  IDefineInfo useA;
  useA.name = "USE_A";
  useA.type = "boolean";
  IDefineInfo level;
  level.name = "LEVEL";
  level.type = "number";
  level.range = std::vector<int32_t>{0, 3};
  IDefineInfo mode;
  mode.name = "MODE";
  mode.type = "string";
  mode.options = std::vector<std::string>{"low", "high"};
  s.defines = {useA, level, mode};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}},
                  {"a_extra", gfx::Format::RG32F, false, 0, false, 1, {"USE_A"}},
                  {"a_plain", gfx::Format::R32F, false, 0, false, 2, {"!USE_B"}}};
  // The sources carry placeholder positions, set 7 binding 7 here and set 2 binding 0 below.
  // Registration rewrites them to the places in the description, set 1 with bindings 0 and 1.
  s.glsl4.vert = "precision highp float;\nlayout(set = 7, binding = 7) uniform Constants { vec4 mainColor; };\nvoid main() {}\n";
  s.glsl4.frag = "layout(set = 2, binding = 0) uniform sampler2D mainTexture;\nvoid main() {}\n";
  return s;
}

TEST_F(LibraryTest, VariantsBuildPrefixSourcesNameAttributesAndHash) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  MacroPipeline pipeline;
  // A macro that the program does not define. It is merged into the caller's record but shows up
  // in neither the prefix nor the name.
  pipeline.macros["QN_GLOBAL"] = true;
  lib.setPipeline(&pipeline);
  auto effect = makeEffect("fx", {variantProgram()}, {techniquePass("var", "main", "lit")});
  lib.addEffect(effect.get());
  const IProgramInfo& tmpl = lib.getProgramInfo(1, "var");
  // The template's sources were rewritten at registration.
  EXPECT_EQ(tmpl.glsl4.frag, "layout(set = 1, binding = 1) uniform sampler2D mainTexture;\nvoid main() {}\n");

  // USE_A and LEVEL are defined by the template and shape the variant. UNRELATED is not, and has
  // to be ignored.
  MacroRecord macros{{"USE_A", true}, {"LEVEL", 2}, {"UNRELATED", 5}};
  ProgramProxy* proxy = lib.getProgramVariant(&device, 1, "var", macros);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(macros.count("QN_GLOBAL"), 1U) << "the pipeline's macros stay in the caller's record";

  // The prefix is built from the header, the constant macros and then one line per define in
  // template order. MODE was not given and gets its first option, "low"; QN_GLOBAL and UNRELATED
  // have no line.
  const std::string prefix = lib.layoutGraph.macroHeader + tmpl.constantMacros + "\n" +
                             "#define USE_A 1\n#define LEVEL 2\n#define MODE low\n";
  const gfx::Shader* shader = proxy->getShader();
  ASSERT_NE(shader, nullptr);
  ASSERT_EQ(shader->getStages().size(), 2U);
  EXPECT_EQ(shader->getStages()[0].source, prefix + tmpl.glsl4.vert);
  EXPECT_EQ(shader->getStages()[1].source, prefix + tmpl.glsl4.frag);
  // The name lists the defines the record has a value for. MODE keeps its default and is left out,
  // although the prefix has a line for it.
  EXPECT_EQ(shader->getName(), "var|USE_A1|LEVEL2");
  EXPECT_EQ(proxy->getName(), "var|USE_A1|LEVEL2");
  std::vector<std::string> attributes;
  for (const auto& a : shader->getAttributes()) attributes.push_back(a.name);
  EXPECT_EQ(attributes, (std::vector<std::string>{"a_position", "a_extra", "a_plain"}));
  uint32_t h = 0;
  // The characters are widened with their sign through int8, so the expected hash is the same on
  // platforms where plain char is unsigned.
  for (char c : prefix) h = mix(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
  // The prefix hash is mixed into the program's own hash, 77, which makes variants of one program
  // differ. The program's hash is the seed; swapping the two arguments gives another value.
  EXPECT_EQ(shader->getHash(), mix(77, h));
  EXPECT_EQ(lib.getShaderInfo(1, "var").name, "var|USE_A1|LEVEL2") << "the description holds the last variant";

  // Cache: the same macros, or macros the template does not define, give the same proxy, and the
  // description is left alone.
  MacroRecord same{{"USE_A", true}, {"LEVEL", 2}, {"OTHER", true}};
  // Copied as a string because the description is overwritten when a new variant is built. A
  // cached request must leave it as it is.
  const std::string frag = lib.getShaderInfo(1, "var").stages[1].source;
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", same), proxy);
  EXPECT_EQ(lib.getShaderInfo(1, "var").stages[1].source, frag);

  // A variant without USE_A and with USE_B drops both filtered attributes.
  MacroRecord withB{{"USE_B", true}};
  ProgramProxy* b = lib.getProgramVariant(&device, 1, "var", withB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getShader()->getAttributes().size(), 1U);

  // A precomputed key that is cached wins over the macros.
  const std::string key = lib.getKey(1, "var", macros);
  // The macros ask for LEVEL 3 while the key was made with LEVEL 2. Getting proxy back shows that
  // the lookup used the key.
  MacroRecord different{{"LEVEL", 3}};
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", different, &key), proxy);
  // The key answers only for the program it was made of: another name takes the full path and its error.
  qn::test::LogCapture log;
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "nobody", different, &key), nullptr);
  EXPECT_TRUE(loggedError(log, "program not found"));
}

// The pipeline's macros are merged into the caller's record on every request, so a pipeline macro that
// changes between requests reaches the record and (when the program defines it) the variant; a caller's
// own value for a pipeline macro gives way; records and pipeline records of every size (walked or hashed)
// get the same, and a caller's name of a pipeline name's length keeps its own value.
TEST_F(LibraryTest, PipelineMacroChangesReachTheRecordAndTheVariant) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  MacroPipeline pipeline;
  lib.setPipeline(&pipeline);
  auto effect = makeEffect("fx", {variantProgram()}, {techniquePass("var", "main", "lit")});
  lib.addEffect(effect.get());

  // Sizes of the two records. They are varied because small and large records are searched in
  // different ways, and the merge has to give the same result for all combinations.
  struct Case {
    size_t extra;          // caller entries of its own
    size_t pipelineExtra;  // pipeline entries beside LEVEL and QN_GLOBAL
  };
  for (const Case c : {Case{0, 0}, Case{30, 0}, Case{40, 0}, Case{0, 20}, Case{40, 20}}) {
    SCOPED_TRACE(testing::Message() << c.extra << " caller entries, " << c.pipelineExtra << " pipeline entries");
    // The whole record is assigned again, since the previous round removed QN_GLOBAL, added MODE
    // and changed LEVEL.
    pipeline.macros = {{"LEVEL", 1}, {"QN_GLOBAL", true}};
    for (size_t i = 0; i < c.pipelineExtra; ++i) pipeline.macros["QN_PIPE_" + std::to_string(i)] = static_cast<int32_t>(i);
    // "LEVEX" differs from "LEVEL" in its last letter alone. A comparison by length or by first
    // letters would overwrite it with the pipeline's value.
    MacroRecord macros{{"USE_A", true}, {"LEVEX", 7}};
    for (size_t i = 0; i < c.extra; ++i) macros["UNRELATED_" + std::to_string(i)] = static_cast<int32_t>(i);
    ProgramProxy* one = lib.getProgramVariant(&device, 1, "var", macros);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getName(), "var|USE_A1|LEVEL1");
    for (const auto& [name, value] : pipeline.macros) EXPECT_EQ(macros.at(name), value) << name;
    // The caller's two named entries, its extra ones and all of the pipeline's. For 40 and 20
    // extra entries that is 2 + 40 + 22 = 64, so no entry was lost or doubled.
    EXPECT_EQ(macros.size(), 2 + c.extra + pipeline.macros.size());
    EXPECT_EQ(macros.at("LEVEX"), MacroValue(7)) << "a name of the same length is another macro";
    EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros), one) << "the same macros, the same variant";

    pipeline.macros["LEVEL"] = 3;  // a changed pipeline macro
    // The record still holds LEVEL 1 from the first merge. The new value has to replace it, not
    // just fill in names that are absent.
    ProgramProxy* three = lib.getProgramVariant(&device, 1, "var", macros);
    ASSERT_NE(three, nullptr);
    EXPECT_NE(three, one);
    EXPECT_EQ(three->getName(), "var|USE_A1|LEVEL3");
    EXPECT_EQ(macros.at("LEVEL"), MacroValue(3));

    macros["LEVEL"] = 2;  // the caller's own value gives way to the pipeline's
    EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros), three);
    EXPECT_EQ(macros.at("LEVEL"), MacroValue(3));

    // One entry goes and another comes, so the pipeline's record keeps its size. A check for
    // changes that looks at the size alone would miss this.
    pipeline.macros.erase("QN_GLOBAL");  // the pipeline's record changes shape
    pipeline.macros["MODE"] = std::string("high");
    ProgramProxy* high = lib.getProgramVariant(&device, 1, "var", macros);
    ASSERT_NE(high, nullptr);
    // MODE now has a value in the merged record, so it appears in the name; with the default it
    // did not.
    EXPECT_EQ(high->getName(), "var|USE_A1|LEVEL3|MODEhigh");
    EXPECT_EQ(macros.at("MODE"), MacroValue(std::string("high")));
    EXPECT_EQ(macros.count("QN_GLOBAL"), 1U) << "entries merged earlier stay the caller's";

    // A precomputed key made from the merged record finds the same variant.
    const std::string key = lib.getKey(1, "var", macros);
    EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros, &key), high);
  }
}

// The merge is skipped while neither the caller's record nor the pipeline's changed since the last merge
// into it; every change of either still reaches the record and the variant, with or without a key.
TEST_F(LibraryTest, UnchangedRecordsSkipTheMergeAndChangesStillReachTheVariant) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  MacroPipeline pipeline;
  pipeline.macros = {{"LEVEL", 1}, {"QN_GLOBAL", true}};
  lib.setPipeline(&pipeline);
  auto effect = makeEffect("fx", {variantProgram()}, {techniquePass("var", "main", "lit")});
  lib.addEffect(effect.get());
  // The variant a fresh record of these entries gets (the pipeline's merged in).
  auto variantOf = [&](MacroRecord entries) { return lib.getProgramVariant(&device, 1, "var", entries); };

  MacroRecord macros{{"USE_A", true}};
  ProgramProxy* one = lib.getProgramVariant(&device, 1, "var", macros);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->getName(), "var|USE_A1|LEVEL1");
  // Made while LEVEL is 1 and used until the end of the edit loop, where it is stale on purpose.
  const std::string key = lib.getKey(1, "var", macros);
  // Copied after the merge, so it holds LEVEL 1 and QN_GLOBAL. Assigning it back later brings in a
  // record that was merged already, but with macros that are out of date by then.
  const MacroRecord early = macros;  // merged with the pipeline's first macros
  // The revision changes when the record is written. If it stays the same over two more requests,
  // with and without a key, the merge was really skipped and did not just write equal values.
  const uint64_t merged = macros.revision();
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros, &key), one);
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros), one);
  EXPECT_EQ(macros.revision(), merged) << "an unchanged record is left alone";

  // A changed pipeline macro reaches the record even while the caller's key still finds its old variant.
  pipeline.macros["LEVEL"] = 3;
  // The merge runs before the key is looked up. The key still finds the variant of LEVEL 1, yet
  // the record has LEVEL 3 afterwards.
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros, &key), one);
  EXPECT_EQ(macros.at("LEVEL"), MacroValue(3));
  ProgramProxy* three = lib.getProgramVariant(&device, 1, "var", macros);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->getName(), "var|USE_A1|LEVEL3");

  // The caller's edits of a merged pipeline entry give way on the next request, whichever way they are made.
  struct Edit {
    const char* what;
    std::function<void(MacroRecord&)> act;
  };
  const std::vector<Edit> edits = {
      {"value through []", [](MacroRecord& r) { r["LEVEL"] = 2; }},
      {"kind through []", [](MacroRecord& r) { r["LEVEL"] = std::string("x"); }},
      {"insert_or_assign", [](MacroRecord& r) { r.insert_or_assign("LEVEL", 0); }},
      {"setValue", [](MacroRecord& r) { r.setValue(r.find("LEVEL"), 2); }},
      {"erase", [](MacroRecord& r) { r.erase("LEVEL"); }},
      {"clear and refill", [](MacroRecord& r) {
         // USE_A has to be set again after the clear. Otherwise the request would ask for a
         // variant without it and not for the expected one.
         r.clear();
         r["USE_A"] = true;
       }},
      {"a new record assigned", [](MacroRecord& r) { r = MacroRecord{{"USE_A", true}, {"LEVEL", 2}}; }},
      {"an earlier copy assigned", [&](MacroRecord& r) { r = early; }},
      {"swapped with an earlier copy", [&](MacroRecord& r) {
         // swap needs an object it can change, and early must stay as it is for the second run of
         // the same edit, so a local copy is swapped in.
         MacroRecord old = early;
         r.swap(old);
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    // Each edit leaves LEVEL wrong or absent and may drop QN_GLOBAL too. The merge has to restore
    // both, which leads back to the variant of LEVEL 3.
    edit.act(macros);
    EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros), three);
    EXPECT_EQ(macros.at("LEVEL"), MacroValue(3));
    EXPECT_EQ(macros.at("QN_GLOBAL"), MacroValue(true));
    // The merge has just repaired the record, so the edit is made again to test the path with a
    // key. Both paths must notice the change.
    edit.act(macros);
    EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros, &key), one) << "the key is the caller's to keep right";
    EXPECT_EQ(macros.at("LEVEL"), MacroValue(3));
  }

  // A change of the caller's own entry reaches the variant.
  macros["USE_A"] = false;
  ProgramProxy* withoutA = lib.getProgramVariant(&device, 1, "var", macros);
  EXPECT_NE(withoutA, three);
  // The helper starts from a fresh record that has no merge to skip, so it serves as the
  // reference. Both requests get LEVEL 3 from the pipeline.
  EXPECT_EQ(withoutA, variantOf({{"USE_A", false}}));

  // Another pipeline, and a pipeline record replaced whole, reach it too.
  MacroPipeline other;
  other.macros = {{"LEVEL", 2}};
  // The record was merged with the first pipeline and has not changed since. Only the pipeline is
  // different, so the check for changes must cover that as well.
  lib.setPipeline(&other);
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros), variantOf({{"USE_A", false}, {"LEVEL", 2}}));
  EXPECT_EQ(macros.at("LEVEL"), MacroValue(2));
  // The new record has the same name and the same size as the old one, with another value.
  // Replacing it as a whole must count as a change just like an edit in place.
  other.macros = MacroRecord{{"LEVEL", 1}};
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "var", macros), variantOf({{"USE_A", false}, {"LEVEL", 1}}));
  EXPECT_EQ(macros.at("LEVEL"), MacroValue(1));
}

TEST_F(LibraryTest, VariantHashStaysAllBitsAndComputeGetsOneState) {
  NativeProgramLibrary& lib = init(descriptionGraph());
  // All bits set is the mark for a program without a hash. Mixing the prefix into it would give an
  // ordinary-looking number, so both variants below must keep the mark.
  IShaderInfo noHash = variantProgram(0xFFFFFFFFU);
  noHash.name = "nohash";
  IShaderInfo compute = variantProgram(5);
  compute.name = "cs";
  // The program keeps its vertex and fragment sources as well. The compute source takes
  // precedence, and the shader ends up with a single stage.
  compute.glsl4.compute = std::string("layout(set = 0, binding = 0, rgba8) uniform writeonly image2D img;\nvoid main() {}\n");
  auto effect = makeEffect("fx", {noHash, compute},
                           {techniquePass("nohash", "main", "lit"), techniquePass("cs", "main", "lit")});
  lib.addEffect(effect.get());
  MacroRecord m1{{"LEVEL", 1}};
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "nohash", m1)->getShader()->getHash(), 0xFFFFFFFFU);
  MacroRecord m2{{"LEVEL", 2}};
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "nohash", m2)->getShader()->getHash(), 0xFFFFFFFFU);

  MacroRecord m3;
  gfx::PipelineState* state = lib.getComputeProgramVariant(&device, 1, "cs", m3);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->getBindPoint(), gfx::PipelineBindPoint::COMPUTE);
  // The compute state uses the layout kept for this program and phase, so sets bound for one fit
  // the other.
  EXPECT_EQ(state->getPipelineLayout(), lib.getPipelineLayout(&device, 1, "cs"));
  MacroRecord m4;
  // The state is kept with the variant's proxy: an equal record leads to the same proxy and so to
  // the same state, and the last check finds it there.
  EXPECT_EQ(lib.getComputeProgramVariant(&device, 1, "cs", m4), state);
  ProgramProxy* proxy = lib.getProgramVariant(&device, 1, "cs", m4);
  ASSERT_EQ(proxy->getShader()->getStages().size(), 1U);
  EXPECT_EQ(proxy->getShader()->getStages()[0].stage, ShaderStageFlagBit::COMPUTE);
  EXPECT_NE(proxy->getShader()->getStages()[0].source.find("uniform writeonly image2D img;"), std::string::npos);
  EXPECT_EQ(static_cast<NativeProgramProxy*>(proxy)->pipelineState.get(), state);
}

// ---- queries and errors -------------------------------------------------------------------------------

TEST_F(LibraryTest, QueriesAndTheirErrors) {
  NativeProgramLibrary& lib = init(makeForwardLayoutGraph());
  // "builtin-unlit" already has a layout record in the loaded graph for phase 1, while "fresh" has
  // none. The pair covers both ways a registration can find its layout.
  auto effect = makeEffect("fx",
                           {program("builtin-unlit", materialDescriptors(), localDescriptors()),
                            program("fresh", materialDescriptors(), localDescriptors())},
                           {techniquePass("builtin-unlit"), techniquePass("fresh")});
  // Counted before addEffect, because registering "fresh" appends a record and the expected id is
  // relative to the number loaded.
  const size_t loaded = lib.layoutGraph.phases[lib.layoutGraph.vertices[1].handle.index].programs.size();
  lib.addEffect(effect.get());
  qn::test::LogCapture log;

  // Ids come from the layout graph: a loaded name keeps its index, a new one gets the appended record.
  EXPECT_EQ(lib.getProgramID(1, "builtin-unlit"), 1U);
  EXPECT_EQ(lib.getProgramID(1, "fresh"), loaded + 1);
  EXPECT_EQ(lib.getProgramID(1, "nobody"), 0xFFFFFFFFU);
  EXPECT_TRUE(loggedError(log, "program not found"));
  // Vertex 0 is a pass, so this is a misuse and throws. An unknown program in a real phase is
  // reported and returns all bits set.
  EXPECT_THROW(lib.getProgramID(0, "fresh"), boost::variant2::bad_variant_access);

  // Descriptor names: one only the local layout added is found; unknown ones are reported.
  const uint32_t morph = lib.getDescriptorNameID(pipeline::UBOMorph::NAME);
  ASSERT_NE(morph, 0xFFFFFFFFU);
  EXPECT_EQ(toView(lib.getDescriptorName(morph)), pipeline::UBOMorph::NAME);
  log.clear();
  EXPECT_EQ(lib.getDescriptorNameID("no-such-descriptor"), 0xFFFFFFFFU);
  EXPECT_TRUE(loggedError(log, "descriptor name not found"));
  // An id far beyond the table. A name that is not found is logged, but an id out of range throws,
  // because the function returns a reference to a name and has none to give.
  EXPECT_THROW(lib.getDescriptorName(100000), std::out_of_range);

  // Reference queries raise; key and variant requests report.
  try {
    // Nothing was registered in phase 3, so the lookup of the phase itself fails. The try block is
    // there to compare the message, which EXPECT_THROW does not look at.
    lib.getShaderInfo(3, "fresh");
    ADD_FAILURE() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "flat_map::at key not found");
  }
  try {
    // Here the phase exists and the program does not, which raises another exception type with its
    // own text. Callers can tell the two cases apart.
    lib.getBlockSizes(1, "nobody");
    ADD_FAILURE() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "program not found");
  }
  EXPECT_THROW(lib.getHandleMap(1, "nobody"), std::invalid_argument);
  log.clear();
  MacroRecord macros;
  // Queries that return a value have room for a failure result: an empty key or a null pointer
  // along with a logged error, and no exception.
  EXPECT_EQ(lib.getKey(3, "fresh", macros), "");
  EXPECT_TRUE(loggedError(log, "phase not found"));
  log.clear();
  EXPECT_EQ(lib.getKey(1, "nobody", macros), "");
  EXPECT_TRUE(loggedError(log, "program not found"));
  EXPECT_EQ(lib.getProgramVariant(&device, 3, "fresh", macros), nullptr);
  EXPECT_EQ(lib.getProgramVariant(&device, 1, "nobody", macros), nullptr);
  EXPECT_EQ(lib.getComputeProgramVariant(&device, 1, "nobody", macros), nullptr);
  // The member function adds the lookup and its errors; the key itself is that of getVariantKey
  // for the registered program info. An existing program gives a key even for an empty record.
  EXPECT_EQ(lib.getKey(1, "fresh", macros), getVariantKey(lib.getProgramInfo(1, "fresh"), macros));
}

}  // namespace
}  // namespace render
}  // namespace qn
