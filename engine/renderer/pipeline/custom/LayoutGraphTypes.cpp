/*
 * Builds the layout graph and the records hung on it, and spells out vertex paths. The record
 * constructors that take an allocator hand it to each container they hold, so a record can be
 * moved or copied onto another memory resource. Both addLayoutVertex overloads check the parent,
 * store the payload in the array of its kind and pass on to appendVertex, which grows the
 * per-vertex arrays, links the parent and calls getVertexPath for the path index. A vertex id is
 * one position shared by vertices, names, vertexValues and vertexSets, so these four must grow
 * together. Parents have to be added before their children.
 */
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

// GCC devirtualises RefCounted::release() in the records' destructors as if the object were a bare
// RefCounted and then flags the sized delete at the base's offset; the call is virtual and correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

#include <boost/container_hash/hash.hpp>
#include <stdexcept>

#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"

namespace qn {
namespace render {

// The result depends on the bytes and their order alone, so equal text hashes alike whatever
// string type holds it.
size_t PmrStringHash::hashBytes(const char* data, size_t size) noexcept {
  return boost::hash_range(data, data + size);
}

bool operator==(const DescriptorEntry& a, const DescriptorEntry& b) {
  return a.descriptorId == b.descriptorId && a.type == b.type && a.count == b.count;
}

// The plain fields are compared first, so the entry lists are walked only when those agree. Entry
// order counts: the same entries in another order make the blocks unequal.
bool operator==(const DescriptorBlock& a, const DescriptorBlock& b) {
  return a.typeOrder == b.typeOrder && a.visibility == b.visibility && a.offset == b.offset &&
         a.capacity == b.capacity && a.entries == b.entries;
}

// ---- DescriptorBlock ----
DescriptorBlock::DescriptorBlock(const allocator_type& alloc) noexcept : entries(alloc) {}
// offset isn't a parameter and keeps its default of 0; entries starts empty on alloc.
DescriptorBlock::DescriptorBlock(int32_t typeOrderIn, uint32_t visibilityIn, uint32_t capacityIn,
                                 const allocator_type& alloc)
    : typeOrder(typeOrderIn), visibility(visibilityIn), capacity(capacityIn), entries(alloc) {}
// entries takes over rhs's buffer only when alloc equals rhs's allocator; otherwise new storage is
// reserved on alloc and the elements are moved across one by one. That can throw, so unlike the
// plain move this form isn't noexcept.
DescriptorBlock::DescriptorBlock(DescriptorBlock&& rhs, const allocator_type& alloc)
    : typeOrder(rhs.typeOrder),
      visibility(rhs.visibility),
      offset(rhs.offset),
      capacity(rhs.capacity),
      entries(std::move(rhs.entries), alloc) {}
DescriptorBlock::DescriptorBlock(const DescriptorBlock& rhs, const allocator_type& alloc)
    : typeOrder(rhs.typeOrder),
      visibility(rhs.visibility),
      offset(rhs.offset),
      capacity(rhs.capacity),
      entries(rhs.entries, alloc) {}

// ---- SetLayoutRecord ----
SetLayoutRecord::SetLayoutRecord(const allocator_type& alloc) noexcept
    : blocks(alloc), uniformBlocks(alloc), bindingMap(alloc) {}
// The four numbers are copied and stay readable in rhs; only the three containers are moved from.
SetLayoutRecord::SetLayoutRecord(SetLayoutRecord&& rhs, const allocator_type& alloc)
    : slot(rhs.slot),
      capacity(rhs.capacity),
      uniformBufferCount(rhs.uniformBufferCount),
      samplerTextureCount(rhs.samplerTextureCount),
      blocks(std::move(rhs.blocks), alloc),
      uniformBlocks(std::move(rhs.uniformBlocks), alloc),
      bindingMap(std::move(rhs.bindingMap), alloc) {}
SetLayoutRecord::SetLayoutRecord(const SetLayoutRecord& rhs, const allocator_type& alloc)
    : slot(rhs.slot),
      capacity(rhs.capacity),
      uniformBufferCount(rhs.uniformBufferCount),
      samplerTextureCount(rhs.samplerTextureCount),
      blocks(rhs.blocks, alloc),
      uniformBlocks(rhs.uniformBlocks, alloc),
      bindingMap(rhs.bindingMap, alloc) {}

// ---- DescriptorSetRecord ----
DescriptorSetRecord::DescriptorSetRecord(const allocator_type& alloc) noexcept : layout(alloc) {}
// layoutInfo takes no allocator, so it moves as an ordinary value wherever layout ends up.
DescriptorSetRecord::DescriptorSetRecord(DescriptorSetRecord&& rhs, const allocator_type& alloc)
    : layout(std::move(rhs.layout), alloc),
      layoutInfo(std::move(rhs.layoutInfo)),
      descriptorSetLayout(std::move(rhs.descriptorSetLayout)),
      descriptorSet(std::move(rhs.descriptorSet)) {}
// Deep for layout and layoutInfo, but the two pointers are copied as pointers: both records then
// refer to the same gfx objects, and a change made through one is seen through the other.
DescriptorSetRecord::DescriptorSetRecord(const DescriptorSetRecord& rhs, const allocator_type& alloc)
    : layout(rhs.layout, alloc),
      layoutInfo(rhs.layoutInfo),
      descriptorSetLayout(rhs.descriptorSetLayout),
      descriptorSet(rhs.descriptorSet) {}
// These are defaulted here and not in the header because the header only forward-declares the gfx
// classes, while releasing an IntrusivePtr needs the complete type, which the includes above
// supply. The same holds for the other records with a gfx pointer.
DescriptorSetRecord::DescriptorSetRecord(DescriptorSetRecord&& rhs) noexcept = default;
DescriptorSetRecord::DescriptorSetRecord(const DescriptorSetRecord& rhs) = default;
DescriptorSetRecord& DescriptorSetRecord::operator=(DescriptorSetRecord&& rhs) = default;
DescriptorSetRecord& DescriptorSetRecord::operator=(const DescriptorSetRecord& rhs) = default;
DescriptorSetRecord::~DescriptorSetRecord() = default;

// ---- ShaderProgramRecord ----
ShaderProgramRecord::ShaderProgramRecord(const allocator_type& alloc) noexcept : sets(alloc) {}
ShaderProgramRecord::ShaderProgramRecord(ShaderProgramRecord&& rhs, const allocator_type& alloc)
    : sets(std::move(rhs.sets), alloc), pipelineLayout(std::move(rhs.pipelineLayout)) {}
// Each descriptor set record in the map is copied, while pipelineLayout is shared with rhs.
ShaderProgramRecord::ShaderProgramRecord(const ShaderProgramRecord& rhs, const allocator_type& alloc)
    : sets(rhs.sets, alloc), pipelineLayout(rhs.pipelineLayout) {}
ShaderProgramRecord::ShaderProgramRecord(ShaderProgramRecord&& rhs) noexcept = default;
ShaderProgramRecord::ShaderProgramRecord(const ShaderProgramRecord& rhs) = default;
ShaderProgramRecord& ShaderProgramRecord::operator=(ShaderProgramRecord&& rhs) = default;
ShaderProgramRecord& ShaderProgramRecord::operator=(const ShaderProgramRecord& rhs) = default;
ShaderProgramRecord::~ShaderProgramRecord() = default;

// ---- LayoutStageRecord ----
LayoutStageRecord::LayoutStageRecord(const allocator_type& alloc) noexcept : stageTable(alloc) {}
LayoutStageRecord::LayoutStageRecord(LayoutStageRecord&& rhs, const allocator_type& alloc)
    : stageTable(std::move(rhs.stageTable), alloc) {}
LayoutStageRecord::LayoutStageRecord(const LayoutStageRecord& rhs, const allocator_type& alloc)
    : stageTable(rhs.stageTable, alloc) {}

// ---- LayoutPhaseRecord ----
LayoutPhaseRecord::LayoutPhaseRecord(const allocator_type& alloc) noexcept
    : text(alloc), programs(alloc), programIndex(alloc) {}
LayoutPhaseRecord::LayoutPhaseRecord(LayoutPhaseRecord&& rhs, const allocator_type& alloc)
    : text(std::move(rhs.text), alloc),
      programs(std::move(rhs.programs), alloc),
      programIndex(std::move(rhs.programIndex), alloc),
      pipelineLayout(std::move(rhs.pipelineLayout)) {}
// The programs are copied one by one with their set maps, but the pipeline layouts, the phase's
// own and each program's, remain shared with rhs.
LayoutPhaseRecord::LayoutPhaseRecord(const LayoutPhaseRecord& rhs, const allocator_type& alloc)
    : text(rhs.text, alloc),
      programs(rhs.programs, alloc),
      programIndex(rhs.programIndex, alloc),
      pipelineLayout(rhs.pipelineLayout) {}
LayoutPhaseRecord::LayoutPhaseRecord(LayoutPhaseRecord&& rhs) noexcept = default;
LayoutPhaseRecord::LayoutPhaseRecord(const LayoutPhaseRecord& rhs) = default;
LayoutPhaseRecord& LayoutPhaseRecord::operator=(LayoutPhaseRecord&& rhs) = default;
LayoutPhaseRecord& LayoutPhaseRecord::operator=(const LayoutPhaseRecord& rhs) = default;
LayoutPhaseRecord::~LayoutPhaseRecord() = default;

// ---- ProgramLayoutRecord ----
ProgramLayoutRecord::ProgramLayoutRecord(const allocator_type& alloc) noexcept
    : setLayouts(alloc), levelTables(alloc) {}
ProgramLayoutRecord::ProgramLayoutRecord(ProgramLayoutRecord&& rhs, const allocator_type& alloc)
    : setLayouts(std::move(rhs.setLayouts), alloc), levelTables(std::move(rhs.levelTables), alloc) {}
ProgramLayoutRecord::ProgramLayoutRecord(const ProgramLayoutRecord& rhs, const allocator_type& alloc)
    : setLayouts(rhs.setLayouts, alloc), levelTables(rhs.levelTables, alloc) {}

// ---- LayoutGraphData::Vertex ----
LayoutGraphData::Vertex::Vertex(const allocator_type& alloc) noexcept : children(alloc), parents(alloc) {}
// Edges are vertex ids, not pointers, so they still hold after the vertex has moved, as long as
// the order of the graph's arrays is unchanged.
LayoutGraphData::Vertex::Vertex(Vertex&& rhs, const allocator_type& alloc)
    : children(std::move(rhs.children), alloc), parents(std::move(rhs.parents), alloc), handle(rhs.handle) {}
LayoutGraphData::Vertex::Vertex(const Vertex& rhs, const allocator_type& alloc)
    : children(rhs.children, alloc), parents(rhs.parents, alloc), handle(rhs.handle) {}

// ---- LayoutGraphData ----
LayoutGraphData::LayoutGraphData(const allocator_type& alloc) noexcept
    : vertices(alloc),
      names(alloc),
      vertexValues(alloc),
      vertexSets(alloc),
      stages(alloc),
      phases(alloc),
      descriptorNames(alloc),
      descriptorIndex(alloc),
      constantIndex(alloc),
      shaderNameIndex(alloc),
      namedLayouts(alloc),
      pathIndex(alloc) {}

// A member left out of this list would be default-constructed and its content in rhs silently
// lost, so a new field must be added here and in the copying form below. macroHeader is a
// std::string and takes no allocator.
LayoutGraphData::LayoutGraphData(LayoutGraphData&& rhs, const allocator_type& alloc)
    : vertices(std::move(rhs.vertices), alloc),
      names(std::move(rhs.names), alloc),
      vertexValues(std::move(rhs.vertexValues), alloc),
      vertexSets(std::move(rhs.vertexSets), alloc),
      stages(std::move(rhs.stages), alloc),
      phases(std::move(rhs.phases), alloc),
      descriptorNames(std::move(rhs.descriptorNames), alloc),
      descriptorIndex(std::move(rhs.descriptorIndex), alloc),
      constantIndex(std::move(rhs.constantIndex), alloc),
      shaderNameIndex(std::move(rhs.shaderNameIndex), alloc),
      namedLayouts(std::move(rhs.namedLayouts), alloc),
      macroHeader(std::move(rhs.macroHeader)),
      pathIndex(std::move(rhs.pathIndex), alloc) {}

// The only way to copy a graph: the plain copy constructor is deleted, so the caller must name the
// resource the copy lives on.
LayoutGraphData::LayoutGraphData(const LayoutGraphData& rhs, const allocator_type& alloc)
    : vertices(rhs.vertices, alloc),
      names(rhs.names, alloc),
      vertexValues(rhs.vertexValues, alloc),
      vertexSets(rhs.vertexSets, alloc),
      stages(rhs.stages, alloc),
      phases(rhs.phases, alloc),
      descriptorNames(rhs.descriptorNames, alloc),
      descriptorIndex(rhs.descriptorIndex, alloc),
      constantIndex(rhs.constantIndex, alloc),
      shaderNameIndex(rhs.shaderNameIndex, alloc),
      namedLayouts(rhs.namedLayouts, alloc),
      macroHeader(rhs.macroHeader),
      pathIndex(rhs.pathIndex, alloc) {}

// Stays on rhs's resource, since a container's plain move constructor takes its allocator along;
// the form with alloc is the one that changes resource.
LayoutGraphData::LayoutGraphData(LayoutGraphData&& rhs) noexcept = default;
LayoutGraphData& LayoutGraphData::operator=(LayoutGraphData&& rhs) = default;
LayoutGraphData::~LayoutGraphData() = default;

// Covers only the arrays that gain one element per vertex. stages and phases are left out, as
// count doesn't tell how the vertices divide between the two kinds. No vertex is created, and
// numVertices() is unchanged.
void LayoutGraphData::reserveVertices(uint32_t count) {
  vertices.reserve(count);
  names.reserve(count);
  vertexValues.reserve(count);
  vertexSets.reserve(count);
}

namespace {

// Expects the payload to be in stages or phases already, at index. The handle stores kind and
// index together because the two arrays are numbered separately: stage 0 and phase 0 can both
// exist.
uint32_t appendVertex(LayoutVertexKind kind, uint32_t index, std::string_view name, int32_t value,
                      DescriptorSetMap&& sets, LayoutGraphData& g, uint32_t parentID) {
  const auto id = static_cast<uint32_t>(g.vertices.size());
  // A parent must be an earlier vertex: linking a later one (or the vertex itself) would make a cycle that
  // the path walk never leaves.
  if (parentID != kNullVertex && parentID >= id) throw std::out_of_range("layout vertex parent out of range");
  // From here each of the four per-vertex arrays gains exactly one element, which lands at
  // position id.
  g.vertices.emplace_back();
  g.vertices.back().handle = LayoutVertexHandle{kind, index};
  g.names.emplace_back(name.data(), name.size());
  g.vertexValues.push_back(value);
  g.vertexSets.emplace_back(std::move(sets));
  // Both ends of the edge are reached by index, as the emplace_back above may have moved the
  // vertices to new storage.
  if (parentID != kNullVertex) {
    g.vertices[parentID].children.push_back(id);
    g.vertices[id].parents.push_back(parentID);
  }
  // Must come after the name and the parent link are stored, because the path is read back from
  // them.
  const std::string path = getVertexPath(id, g);
  // lower_bound gives the first key not less than path, so a different key there means the path is
  // absent, and the same position serves as the insertion hint. If vertex 2 already holds "/a/b"
  // and vertex 7 gets the same path, the index keeps 2; vertex 7 still exists and its id is
  // returned.
  auto it = g.pathIndex.lower_bound(std::string_view(path));
  if (it == g.pathIndex.end() || toView(it->first) != path) {
    g.pathIndex.emplace_hint(it, PmrString(path.data(), path.size(), g.get_allocator()), id);
  }
  return id;
}

}  // namespace

// The new stage's index is the size of stages before the append, its id the size of vertices. With
// three vertices of which one is a stage, it gets index 1 and id 3, and parentID may be 0, 1, 2 or
// kNullVertex.
uint32_t addLayoutVertex(LayoutStageRecord&& stage, std::string_view name, int32_t value, DescriptorSetMap&& sets,
                         LayoutGraphData& g, uint32_t parentID) {
  const auto index = static_cast<uint32_t>(g.stages.size());
  const auto id = static_cast<uint32_t>(g.vertices.size());
  // Checked before the append although appendVertex checks again: thrown from there, the error
  // would leave a stage in the array that no vertex refers to. Here the graph is untouched and
  // stage and sets haven't been moved from.
  if (parentID != kNullVertex && parentID >= id) throw std::out_of_range("layout vertex parent out of range");
  g.stages.emplace_back(std::move(stage));
  return appendVertex(LayoutVertexKind::Stage, index, name, value, std::move(sets), g, parentID);
}

// Works as the stage overload does, with index counted in phases; ids run on across both kinds.
uint32_t addLayoutVertex(LayoutPhaseRecord&& phase, std::string_view name, int32_t value, DescriptorSetMap&& sets,
                         LayoutGraphData& g, uint32_t parentID) {
  const auto index = static_cast<uint32_t>(g.phases.size());
  const auto id = static_cast<uint32_t>(g.vertices.size());
  if (parentID != kNullVertex && parentID >= id) throw std::out_of_range("layout vertex parent out of range");
  g.phases.emplace_back(std::move(phase));
  return appendVertex(LayoutVertexKind::Phase, index, name, value, std::move(sets), g, parentID);
}

// Walks up the first parents twice, once to measure and once to write, so the string is allocated
// at its final size. v isn't range-checked. A stopID that isn't met on the way up has no effect,
// and the climb ends at the vertex without parents.
std::string getVertexPath(uint32_t v, const LayoutGraphData& g, std::string_view prefix, uint32_t stopID) {
  if (v == stopID) return std::string(prefix);
  // Length first, then fill from the back.
  size_t length = prefix.size();
  uint32_t u = v;
  // This ends because a parent's id is lower than its child's. The second loop must keep the same
  // exit test, or the measured length and the written text would disagree.
  while (true) {
    length += g.names[u].size() + 1;
    const auto& parents = g.vertices[u].parents;
    if (parents.empty() || parents.front() == stopID) break;
    u = parents.front();
  }
  std::string path(length, '\0');
  path.replace(0, prefix.size(), prefix);
  // For "bc" below "a" with no prefix the length is 3 + 2 = 5: "bc" goes to 3, its slash to 2, "a"
  // to 1 and its slash to 0, giving "/a/bc". pos ends at prefix.size(), just behind the prefix.
  size_t pos = length;
  u = v;
  while (true) {
    const PmrString& name = g.names[u];
    pos -= name.size();
    // An empty name writes no text but still gets its slash, matching the + 1 in the measuring
    // loop.
    if (!name.empty()) path.replace(pos, name.size(), name.data(), name.size());
    path[--pos] = '/';
    const auto& parents = g.vertices[u].parents;
    if (parents.empty() || parents.front() == stopID) break;
    u = parents.front();
  }
  return path;
}

}  // namespace render
}  // namespace qn
