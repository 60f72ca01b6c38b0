#pragma once
// Writes layout-graph blobs the way the scripts do: binary64 little-endian numbers, length-prefixed strings,
// the records in the loader's order. A description in plain containers becomes a blob; the raw writer
// makes short, odd and malformed blobs. Numbers that a test wants to bend (kinds, parents, values, counts)
// are doubles, so negatives, NaN, fractions and huge values can be written.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn {
namespace test {

class BlobWriter {
 public:
  void number(double v);
  void boolean(bool v);
  void string(std::string_view s);
  // A string whose length number is written as given (it may disagree with the bytes that follow).
  void stringWithLength(double length, std::string_view bytes);
  const std::string& bytes() const { return _bytes; }
  std::string take() { return std::move(_bytes); }

 private:
  std::string _bytes;
};

struct EntryDesc {
  uint32_t descriptorId{0};
  uint32_t type{0};
  uint32_t count{1};
};

struct BlockDesc {
  int32_t typeOrder{0};
  uint32_t visibility{0};
  uint32_t offset{0};
  uint32_t capacity{0};
  std::vector<EntryDesc> entries;
};

struct UniformDesc {
  std::string name;
  uint32_t type{0};
  uint32_t count{1};
};

struct UniformBlockDesc {
  uint32_t key{0};
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  std::vector<UniformDesc> members;
  uint32_t count{1};
};

struct SetLayoutDesc {
  uint32_t slot{0xFFFFFFFFU};
  uint32_t capacity{0};
  uint32_t uniformBufferCount{0};
  uint32_t samplerTextureCount{0};
  std::vector<BlockDesc> blocks;
  std::vector<UniformBlockDesc> uniformBlocks;
  std::vector<std::pair<uint32_t, uint32_t>> bindingMap;
};

struct BindingDesc {
  uint32_t binding{0};
  uint32_t descriptorType{0};
  uint32_t count{1};
  uint32_t stageFlags{0};
};

struct DescriptorSetDesc {
  double level{0};
  SetLayoutDesc layout;
  std::vector<BindingDesc> bindings;
};

struct ProgramLayoutDesc {
  std::vector<std::pair<int32_t, SetLayoutDesc>> setLayouts;
  std::vector<std::pair<int32_t, std::vector<std::pair<uint32_t, uint32_t>>>> levelTables;
};

struct VertexDesc {
  double kind{0};  // 0 stage, 1 phase
  double parent{4294967295.0};
  std::string name;
  double value{0};
  std::vector<DescriptorSetDesc> sets;
  // stage payload
  std::vector<std::pair<uint32_t, uint32_t>> stageTable;
  // phase payload
  std::string text;
  std::vector<std::vector<DescriptorSetDesc>> programs;
  std::vector<std::pair<std::string, uint32_t>> programIndex;
};

using NameTable = std::vector<std::pair<std::string, uint32_t>>;

struct LayoutGraphDesc {
  std::vector<VertexDesc> vertices;
  double ignored{0};
  double stageCount{-1};  // negative: the number of stage vertices
  double phaseCount{-1};
  std::vector<std::string> descriptorNames;
  NameTable descriptorIndex;
  NameTable constantIndex;
  NameTable shaderNameIndex;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<ProgramLayoutDesc>>>>> namedLayouts;
};

std::string writeLayoutGraph(const LayoutGraphDesc& desc);
void writeSetLayout(BlobWriter& w, const SetLayoutDesc& layout);
void writeSetMap(BlobWriter& w, const std::vector<DescriptorSetDesc>& sets);

// One descriptor of a shader interface, for building consistent set layouts.
struct DescriptorDesc {
  std::string name;
  int32_t typeOrder{0};
  uint32_t visibility{0};
  uint32_t type{0};
  uint32_t count{1};
  std::vector<UniformDesc> members;  // uniform buffers
};

// A set layout whose blocks, offsets, capacities, binding map, uniform blocks and bindings agree, with
// descriptor ids taken from (and added to) the graph's name tables.
DescriptorSetDesc makeDescriptorSet(LayoutGraphDesc& graph, int32_t level, uint32_t slot,
                                    const std::vector<DescriptorDesc>& descriptors);

// The forward pipeline's layout: passes "default" (phases "default", "forward-add", "planar-shadow"),
// "shadow" (phase "shadow-caster") and "ui" (phase "default"), with their pass and phase descriptor sets,
// a few programs and the name tables.
LayoutGraphDesc makeForwardLayoutGraph();
// The forward layout with, appended after its vertices (whose ids it keeps): subpass stages "opaque" and
// "lighting" of pass "default", each with a phase "default", the second with an input-attachment block
// ("qn_forwardColor"); a pass "compute" whose set holds the storage buffers "qn_particles" (read-write) and
// "qn_lightParams" (read) seen by the compute stage; a pass "post" whose set holds the sampled
// "qn_sceneColor" and the storage buffer "qn_particles" seen by the fragment stage. Each has a phase "default".
LayoutGraphDesc makeForwardSubpassLayoutGraph();
// A large layout: stages passes, each with phasesPerStage phases and programsPerPhase programs; every set
// holds descriptorsPerSet descriptors.
LayoutGraphDesc makeLargeLayoutGraph(uint32_t stages, uint32_t phasesPerStage, uint32_t programsPerPhase,
                                     uint32_t descriptorsPerSet);

}  // namespace test
}  // namespace qn
