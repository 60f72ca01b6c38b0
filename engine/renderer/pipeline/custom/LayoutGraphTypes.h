#pragma once
// The layout graph: the render-graph pipeline's static description of its shader interface. Vertices are
// render stages (passes and subpasses) and render phases; each owns the descriptor sets of its level, a
// phase also its shader programs. Beside the vertices: the descriptor-name id space, the constant and
// shader-name tables, the named program layouts, the device macro header and the path index.
//
// Every container lives on the memory resource given to the graph, nested ones included; the graphics
// layer's own records (uniform blocks, set-layout infos) and macroHeader keep the ordinary heap.
//
// The layout graph (`LayoutGraphData`: stages and phases, their descriptor sets, programs, name tables, named
// program layouts, path index), its binary loader (`BinaryInputArchive`, which reads straight out of the
// stream buffer's get area and gives the bytes read back to the stream buffer when it goes, with blocks of
// its own only for stream buffers without a get area; `loadLayoutGraph`: every read checks the bytes left, so
// a short blob, a count or length beyond the bytes, a parent that is not an earlier vertex or a bad kind
// fails with "load graph failed" before anything is reserved for it; vertices read before the failure stay),
// layout paths (`getLayoutPath`, `cleanPath`, `locate`).
#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {
namespace gfx {
class DescriptorSet;
class DescriptorSetLayout;
class PipelineLayout;
}  // namespace gfx

namespace render {

constexpr uint32_t kNullVertex = 0xFFFFFFFFU;

template <typename K, typename V, typename C = std::less<K>>
using PmrFlatMap = boost::container::flat_map<K, V, C, PmrAlloc<std::pair<K, V>>>;
template <typename V>
using PmrFlatStringMap = PmrFlatMap<PmrString, V, PmrStringLess>;

// The update rate of a descriptor set (0 per instance ... 3 per pass); signed, sorted as signed.
using Level = int32_t;

struct DescriptorEntry {
  uint32_t descriptorId{0};
  gfx::Type type{gfx::Type::UNKNOWN};
  uint32_t count{0};
};
bool operator==(const DescriptorEntry& a, const DescriptorEntry& b);

struct DescriptorBlock {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return entries.get_allocator(); }

  explicit DescriptorBlock(const allocator_type& alloc) noexcept;
  DescriptorBlock(int32_t typeOrder, uint32_t visibility, uint32_t capacity, const allocator_type& alloc);
  DescriptorBlock(DescriptorBlock&& rhs, const allocator_type& alloc);
  DescriptorBlock(const DescriptorBlock& rhs, const allocator_type& alloc);
  DescriptorBlock(DescriptorBlock&& rhs) noexcept = default;
  DescriptorBlock(const DescriptorBlock& rhs) = default;
  DescriptorBlock& operator=(DescriptorBlock&& rhs) = default;
  DescriptorBlock& operator=(const DescriptorBlock& rhs) = default;

  int32_t typeOrder{0};
  uint32_t visibility{0};
  uint32_t offset{0};
  uint32_t capacity{0};
  PmrVector<DescriptorEntry> entries;
};
bool operator==(const DescriptorBlock& a, const DescriptorBlock& b);

struct SetLayoutRecord {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return blocks.get_allocator(); }

  explicit SetLayoutRecord(const allocator_type& alloc) noexcept;
  SetLayoutRecord(SetLayoutRecord&& rhs, const allocator_type& alloc);
  SetLayoutRecord(const SetLayoutRecord& rhs, const allocator_type& alloc);
  SetLayoutRecord(SetLayoutRecord&& rhs) noexcept = default;
  SetLayoutRecord(const SetLayoutRecord& rhs) = default;
  SetLayoutRecord& operator=(SetLayoutRecord&& rhs) = default;
  SetLayoutRecord& operator=(const SetLayoutRecord& rhs) = default;

  uint32_t slot{0xFFFFFFFFU};
  uint32_t capacity{0};
  uint32_t uniformBufferCount{0};
  uint32_t samplerTextureCount{0};
  PmrVector<DescriptorBlock> blocks;
  PmrFlatMap<uint32_t, gfx::UniformBlock> uniformBlocks;  // a few per set: one array, in key order
  PmrFlatMap<uint32_t, uint32_t> bindingMap;
};

struct DescriptorSetRecord {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return layout.get_allocator(); }

  explicit DescriptorSetRecord(const allocator_type& alloc) noexcept;
  DescriptorSetRecord(DescriptorSetRecord&& rhs, const allocator_type& alloc);
  DescriptorSetRecord(const DescriptorSetRecord& rhs, const allocator_type& alloc);
  DescriptorSetRecord(DescriptorSetRecord&& rhs) noexcept;
  DescriptorSetRecord(const DescriptorSetRecord& rhs);
  DescriptorSetRecord& operator=(DescriptorSetRecord&& rhs);
  DescriptorSetRecord& operator=(const DescriptorSetRecord& rhs);
  ~DescriptorSetRecord();

  SetLayoutRecord layout;
  gfx::DescriptorSetLayoutInfo layoutInfo;
  IntrusivePtr<gfx::DescriptorSetLayout> descriptorSetLayout;
  IntrusivePtr<gfx::DescriptorSet> descriptorSet;
};

using DescriptorSetMap = PmrMap<Level, DescriptorSetRecord>;

struct ShaderProgramRecord {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return sets.get_allocator(); }

  explicit ShaderProgramRecord(const allocator_type& alloc) noexcept;
  ShaderProgramRecord(ShaderProgramRecord&& rhs, const allocator_type& alloc);
  ShaderProgramRecord(const ShaderProgramRecord& rhs, const allocator_type& alloc);
  ShaderProgramRecord(ShaderProgramRecord&& rhs) noexcept;
  ShaderProgramRecord(const ShaderProgramRecord& rhs);
  ShaderProgramRecord& operator=(ShaderProgramRecord&& rhs);
  ShaderProgramRecord& operator=(const ShaderProgramRecord& rhs);
  ~ShaderProgramRecord();

  DescriptorSetMap sets;
  IntrusivePtr<gfx::PipelineLayout> pipelineLayout;
};

struct LayoutStageRecord {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return stageTable.get_allocator(); }

  explicit LayoutStageRecord(const allocator_type& alloc) noexcept;
  LayoutStageRecord(LayoutStageRecord&& rhs, const allocator_type& alloc);
  LayoutStageRecord(const LayoutStageRecord& rhs, const allocator_type& alloc);
  LayoutStageRecord(LayoutStageRecord&& rhs) noexcept = default;
  LayoutStageRecord(const LayoutStageRecord& rhs) = default;
  LayoutStageRecord& operator=(LayoutStageRecord&& rhs) = default;
  LayoutStageRecord& operator=(const LayoutStageRecord& rhs) = default;

  PmrUnorderedMap<uint32_t, uint32_t> stageTable;
};

struct LayoutPhaseRecord {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return text.get_allocator(); }

  explicit LayoutPhaseRecord(const allocator_type& alloc) noexcept;
  LayoutPhaseRecord(LayoutPhaseRecord&& rhs, const allocator_type& alloc);
  LayoutPhaseRecord(const LayoutPhaseRecord& rhs, const allocator_type& alloc);
  LayoutPhaseRecord(LayoutPhaseRecord&& rhs) noexcept;
  LayoutPhaseRecord(const LayoutPhaseRecord& rhs);
  LayoutPhaseRecord& operator=(LayoutPhaseRecord&& rhs);
  LayoutPhaseRecord& operator=(const LayoutPhaseRecord& rhs);
  ~LayoutPhaseRecord();

  PmrString text;
  PmrVector<ShaderProgramRecord> programs;
  PmrStringMap<uint32_t> programIndex;
  IntrusivePtr<gfx::PipelineLayout> pipelineLayout;
};

struct ProgramLayoutRecord {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return setLayouts.get_allocator(); }

  explicit ProgramLayoutRecord(const allocator_type& alloc) noexcept;
  ProgramLayoutRecord(ProgramLayoutRecord&& rhs, const allocator_type& alloc);
  ProgramLayoutRecord(const ProgramLayoutRecord& rhs, const allocator_type& alloc);
  ProgramLayoutRecord(ProgramLayoutRecord&& rhs) noexcept = default;
  ProgramLayoutRecord(const ProgramLayoutRecord& rhs) = default;
  ProgramLayoutRecord& operator=(ProgramLayoutRecord&& rhs) = default;
  ProgramLayoutRecord& operator=(const ProgramLayoutRecord& rhs) = default;

  PmrMap<Level, SetLayoutRecord> setLayouts;
  PmrMap<Level, PmrFlatMap<uint32_t, uint32_t>> levelTables;
};

enum class LayoutVertexKind : uint32_t { Stage = 0, Phase = 1 };

struct LayoutVertexHandle {
  LayoutVertexKind kind{LayoutVertexKind::Stage};
  uint32_t index{0};
};

struct LayoutGraphData {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return vertices.get_allocator(); }

  struct Vertex {
    using allocator_type = PmrAllocator;
    allocator_type get_allocator() const noexcept { return children.get_allocator(); }

    explicit Vertex(const allocator_type& alloc) noexcept;
    Vertex(Vertex&& rhs, const allocator_type& alloc);
    Vertex(const Vertex& rhs, const allocator_type& alloc);
    Vertex(Vertex&& rhs) noexcept = default;
    Vertex(const Vertex& rhs) = default;
    Vertex& operator=(Vertex&& rhs) = default;
    Vertex& operator=(const Vertex& rhs) = default;

    PmrVector<uint32_t> children;
    PmrVector<uint32_t> parents;
    LayoutVertexHandle handle;
  };

  explicit LayoutGraphData(const allocator_type& alloc) noexcept;
  LayoutGraphData(LayoutGraphData&& rhs, const allocator_type& alloc);
  LayoutGraphData(const LayoutGraphData& rhs, const allocator_type& alloc);
  LayoutGraphData(LayoutGraphData&& rhs) noexcept;
  LayoutGraphData(const LayoutGraphData& rhs) = delete;
  LayoutGraphData& operator=(LayoutGraphData&& rhs);
  LayoutGraphData& operator=(const LayoutGraphData& rhs) = delete;
  ~LayoutGraphData();

  uint32_t numVertices() const { return static_cast<uint32_t>(vertices.size()); }
  void reserveVertices(uint32_t count);

  PmrVector<Vertex> vertices;
  PmrVector<PmrString> names;
  PmrVector<int32_t> vertexValues;
  PmrVector<DescriptorSetMap> vertexSets;
  PmrVector<LayoutStageRecord> stages;
  PmrVector<LayoutPhaseRecord> phases;
  PmrVector<PmrString> descriptorNames;
  PmrFlatStringMap<uint32_t> descriptorIndex;
  PmrFlatStringMap<uint32_t> constantIndex;
  PmrFlatStringMap<uint32_t> shaderNameIndex;
  PmrFlatStringMap<PmrStringMap<PmrVector<ProgramLayoutRecord>>> namedLayouts;
  std::string macroHeader;
  PmrStringMap<uint32_t> pathIndex;
};

// Appends a vertex (its payload moved in), links it below parentID (kNullVertex for none) and enters its
// path into pathIndex unless an earlier vertex holds that path. Returns the new vertex id.
uint32_t addLayoutVertex(LayoutStageRecord&& stage, std::string_view name, int32_t value, DescriptorSetMap&& sets,
                         LayoutGraphData& g, uint32_t parentID = kNullVertex);
uint32_t addLayoutVertex(LayoutPhaseRecord&& phase, std::string_view name, int32_t value, DescriptorSetMap&& sets,
                         LayoutGraphData& g, uint32_t parentID = kNullVertex);

// The absolute path of v: prefix, then "/" + name for every vertex from the top-most ancestor (following the
// first parent) down to v; climbing stops below stopID. v == stopID gives the prefix alone.
std::string getVertexPath(uint32_t v, const LayoutGraphData& g, std::string_view prefix = {},
                          uint32_t stopID = kNullVertex);

}  // namespace render
}  // namespace qn
