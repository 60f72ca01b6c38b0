// The program library's construction, set-up for a device, layout queries and the plain queries.
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

#include <stdexcept>

#include "base/Log.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativeProgramLibraryDetail.h"

namespace qn {
namespace render {

// ---- records ------------------------------------------------------------------------------------------

NativeProgramProxy::NativeProgramProxy(IntrusivePtr<gfx::Shader> shaderIn) : shader(std::move(shaderIn)) {}

NativeProgramProxy::~NativeProgramProxy() {
  pipelineState = nullptr;
  shader = nullptr;
}

const std::string& NativeProgramProxy::getName() const noexcept {
  static const std::string empty;
  return shader ? shader->getName() : empty;
}

ProgramGroup::ProgramGroup(const allocator_type& alloc) noexcept : programInfos(alloc), programProxies(alloc) {}

ProgramGroup::ProgramGroup(ProgramGroup&& rhs, const allocator_type& alloc)
    : programInfos(std::move(rhs.programInfos), alloc), programProxies(std::move(rhs.programProxies), alloc) {}

ProgramGroup::~ProgramGroup() = default;

// ---- construction -------------------------------------------------------------------------------------

NativeProgramLibrary::NativeProgramLibrary(const allocator_type& alloc) noexcept
    : layoutGraph(alloc), phases(alloc), localLayout(alloc) {}

// Members go in reverse order of declaration: the three layout objects, the local layout record, the
// program storage, the phase programs and last the layout graph, whose records hold the rest.
NativeProgramLibrary::~NativeProgramLibrary() = default;

// ---- set-up -------------------------------------------------------------------------------------------

namespace {

// Null covers two cases alike: the map has no set of that rate, or it has one whose device layout
// has not been made. The maps are keyed by Level, which takes the UpdateRate number unchanged
// through the cast.
gfx::DescriptorSetLayout* setLayoutOf(const DescriptorSetMap& sets, UpdateRate rate) {
  auto it = sets.find(static_cast<Level>(rate));
  return it != sets.end() ? it->second.descriptorSetLayout.get() : nullptr;
}

}  // namespace

// Runs its steps in a fixed order: the empty layouts must exist before the phase layouts borrow
// them, the sets' layouts before step 4 collects them, and the joint capacity before the local
// layout and the macro header are made. A null device is still stored, so the library then holds
// no device, and whatever an earlier set-up made stays.
void NativeProgramLibrary::initialize(gfx::Device* deviceIn) {
  device = deviceIn;
  if (device == nullptr) {
    LIBRARY_ERROR("program library set up without a device");
    return;
  }

  // 1. The empty layouts stand in for missing sets.
  emptyDescriptorSetLayout = device->createDescriptorSetLayout(gfx::DescriptorSetLayoutInfo{});
  emptyPipelineLayout = device->createPipelineLayout(gfx::PipelineLayoutInfo{});

  // 2. Joint capacity; a device with fewer vertex uniform vectors than the reserved ones gets none (the
  // plain subtraction would wrap to a huge capacity).
  const uint32_t capacity = pipeline::jointCapacityFor(device->getCapabilities().maxVertexUniformVectors, 38);
  pipeline::SkinningJointCapacity::capacity = capacity;
  // The classic table is filled only while it is still empty. The resize below has to come after
  // the fill, since it changes the skinning entry in that table.
  if (pipeline::localSetLayoutInfos.bindings.empty()) pipeline::fillDescriptorSetLayouts();
  pipeline::resizeLocalSkinningLayout(capacity);  // the skinning block and the local table's copy of it

  // 3. Every set the layout graph declares, in vertex order and ascending rate.
  for (auto& sets : layoutGraph.vertexSets) {
    for (auto& entry : sets) {
      DescriptorSetRecord& record = entry.second;
      if (record.descriptorSetLayout) {
        QN_LOGW("descriptor set layout already initialized. It will be overwritten");
      }
      // Made from the description alone, so a second set-up never doubles the bindings.
      record.layoutInfo.bindings.clear();
      buildSetLayoutBindings(record.layout, record.layoutInfo);
      record.descriptorSetLayout = device->createDescriptorSetLayout(record.layoutInfo);
      record.descriptorSet = device->createDescriptorSet(gfx::DescriptorSetInfo{record.descriptorSetLayout.get()});
    }
  }

  // 4. One pipeline layout per phase: pass set, then the phase's own phase, batch and instance sets, with
  // the empty layout where a set is missing.
  for (uint32_t v = 0; v < layoutGraph.numVertices(); ++v) {
    // Two indices are in play: v addresses vertices and vertexSets, while handle.index addresses
    // the phases array, which holds phase records only. With a pass at v = 0 and the first phase
    // at v = 1, the phase's sets are vertexSets[1] but its record is phases[0].
    const LayoutVertexHandle& handle = layoutGraph.vertices[v].handle;
    if (handle.kind != LayoutVertexKind::Phase) continue;
    const auto& parents = layoutGraph.vertices[v].parents;
    const uint32_t parent = parents.empty() ? kNullVertex : parents.front();
    // A phase without a parent, or with a parent index past the table, gets no pass layout here
    // rather than an out-of-range read; the loop below then puts the empty layout at position 0.
    gfx::DescriptorSetLayout* passLayout =
        parent < layoutGraph.vertexSets.size() ? setLayoutOf(layoutGraph.vertexSets[parent], UpdateRate::PER_PASS) : nullptr;
    const DescriptorSetMap& own = layoutGraph.vertexSets[v];
    gfx::PipelineLayoutInfo info;
    // A set's position in this list is its set number in the pipeline layout, so a missing one may
    // not be left out: a phase with only a pass and an instance set gives pass, empty, empty,
    // instance, and the instance set stays at 3.
    for (gfx::DescriptorSetLayout* l : {passLayout, setLayoutOf(own, UpdateRate::PER_PHASE),
                                        setLayoutOf(own, UpdateRate::PER_BATCH), setLayoutOf(own, UpdateRate::PER_INSTANCE)}) {
      info.setLayouts.push_back(l != nullptr ? l : emptyDescriptorSetLayout.get());
    }
    layoutGraph.phases[handle.index].pipelineLayout = device->createPipelineLayout(info);
  }

  // 5. The local layout every program shares.
  localLayout = SetLayoutRecord(get_allocator());
  // The record was reset just before because this call only adds: on a second set-up the old
  // bindingMap would report each name as a duplicate and the blocks would be appended again.
  makeLocalLayoutRecord(layoutGraph, pipeline::localSetLayoutInfos, localLayout);
  gfx::DescriptorSetLayoutInfo localInfo;
  buildSetLayoutBindings(localLayout, localInfo);
  localDescriptorSetLayout = device->createDescriptorSetLayout(localInfo);

  // 6. The device macro header every variant starts with (reads the joint capacity).
  makeDeviceMacroHeader(device, layoutGraph.macroHeader);
}

// Works binding by binding in table order and collects the names that share the binding from the
// blocks, the samplers and the storage images. Besides filling out, it registers the names in the
// graph's descriptor index, so g changes too. It does not set the record's uniformBufferCount and
// samplerTextureCount; addEffect counts the local set from the table instead.
void makeLocalLayoutRecord(LayoutGraphData& g, const pipeline::DescriptorSetLayoutInfos& table, SetLayoutRecord& out) {
  std::vector<std::pair<const std::string*, gfx::Type>> names;
  for (const auto& binding : table.bindings) {
    names.clear();
    for (const auto& b : table.blocks) {
      if (b.second.binding == binding.binding) names.emplace_back(&b.first, gfx::Type::UNKNOWN);
    }
    for (const auto& s : table.samplers) {
      if (s.second.binding == binding.binding) names.emplace_back(&s.first, s.second.type);
    }
    for (const auto& i : table.storeImages) {
      if (i.second.binding == binding.binding) names.emplace_back(&i.first, i.second.type);
    }
    if (names.empty()) continue;  // a binding the table does not name has no descriptor to declare

    // Only the first name found stands for the binding in the block, blocks being searched before
    // samplers and samplers before images. If samplers a and b both sit at binding 5, a found
    // first, the block has one entry for a, and bindingMap sends both ids to 5.
    const uint32_t firstID = getOrCreateDescriptorId(g, *names.front().first);
    DescriptorBlock block(static_cast<int32_t>(toDescriptorTypeOrder(binding.descriptorType)),
                          static_cast<uint32_t>(binding.stageFlags), binding.count, out.get_allocator());
    // The offset is the table's own binding number, not a running count, so gaps in the table
    // survive in the record.
    block.offset = binding.binding;
    block.entries.push_back(DescriptorEntry{firstID, names.front().second, binding.count});
    out.blocks.push_back(std::move(block));

    for (const auto& name : names) {
      const uint32_t id = getOrCreateDescriptorId(g, *name.first);
      if (out.bindingMap.find(id) != out.bindingMap.end()) {
        LIBRARY_ERROR("Duplicate descriptor name: %s", name.first->c_str());
      } else {
        out.bindingMap.emplace(id, binding.binding);
      }
      auto block = table.blocks.find(*name.first);
      if (block != table.blocks.end()) out.uniformBlocks.emplace(id, block->second);
    }
  }
}

void NativeProgramLibrary::precompile() {}

// ---- layout queries -----------------------------------------------------------------------------------

namespace {

// The phase record of a vertex; another payload raises the payload-access error.
LayoutPhaseRecord& phaseRecordOf(LayoutGraphData& g, uint32_t phaseID) {
  // The at call rejects an index outside the graph; the kind check below rejects vertices of other
  // kinds, whose handle.index does not count into phases.
  const LayoutVertexHandle& handle = g.vertices.at(phaseID).handle;
  if (handle.kind != LayoutVertexKind::Phase) throw boost::variant2::bad_variant_access();
  return g.phases[handle.index];
}

const LayoutPhaseRecord& phaseRecordOf(const LayoutGraphData& g, uint32_t phaseID) {
  return phaseRecordOf(const_cast<LayoutGraphData&>(g), phaseID);
}

}  // namespace

gfx::DescriptorSetLayout* NativeProgramLibrary::getProgramSetLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                                                    const std::string& programName, UpdateRate rate) {
  LayoutPhaseRecord& phase = phaseRecordOf(layoutGraph, phaseID);
  auto index = phase.programIndex.find(std::string_view(programName));
  if (index == phase.programIndex.end()) return nullptr;
  ShaderProgramRecord& program = phase.programs.at(index->second);
  auto set = program.sets.find(static_cast<Level>(rate));
  if (set == program.sets.end()) return nullptr;
  // addEffect fills in layoutInfo only; the device object is made here and kept in the graph's
  // record. Later calls return it whatever device they pass.
  if (!set->second.descriptorSetLayout) {
    set->second.descriptorSetLayout = deviceIn->createDescriptorSetLayout(set->second.layoutInfo);
  }
  return set->second.descriptorSetLayout.get();
}

gfx::PipelineLayout* NativeProgramLibrary::getPipelineLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                                             const std::string& programName) {
  LayoutPhaseRecord& phase = phaseRecordOf(layoutGraph, phaseID);
  if (usePhaseLayouts) return phase.pipelineLayout ? phase.pipelineLayout.get() : emptyPipelineLayout.get();
  auto index = phase.programIndex.find(std::string_view(programName));
  if (index == phase.programIndex.end()) return emptyPipelineLayout.get();
  ShaderProgramRecord& program = phase.programs.at(index->second);
  // Only a finished layout is cached. The fallbacks to the empty one are not stored, so a program
  // registered after a failed query gets its real layout the next time.
  if (program.pipelineLayout) return program.pipelineLayout.get();

  const auto& parents = layoutGraph.vertices[phaseID].parents;
  if (parents.empty() || parents.front() == kNullVertex) return emptyPipelineLayout.get();

  // Tells a set the graph does not declare, which is skipped quietly, from one it declares but
  // which has no device layout yet, which is logged.
  auto levelLayout = [&](const DescriptorSetMap& sets, UpdateRate rate, std::vector<gfx::DescriptorSetLayout*>& out) {
    auto it = sets.find(static_cast<Level>(rate));
    if (it == sets.end()) return;
    if (!it->second.descriptorSetLayout) {
      LIBRARY_ERROR("descriptor set layout not initialized");
      return;
    }
    out.push_back(it->second.descriptorSetLayout.get());
  };
  gfx::PipelineLayoutInfo info;
  // With all four sets present, the order of the pushes is the set numbering addEffect writes into
  // the shader description: pass 0, batch 1, local 2, phase 3. Reordering them would pair
  // descriptors with the wrong set.
  levelLayout(layoutGraph.vertexSets.at(parents.front()), UpdateRate::PER_PASS, info.setLayouts);
  if (auto* l = getProgramSetLayout(deviceIn, phaseID, programName, UpdateRate::PER_BATCH)) info.setLayouts.push_back(l);
  if (auto* l = getProgramSetLayout(deviceIn, phaseID, programName, UpdateRate::PER_INSTANCE)) info.setLayouts.push_back(l);
  levelLayout(layoutGraph.vertexSets[phaseID], UpdateRate::PER_PHASE, info.setLayouts);

  program.pipelineLayout = deviceIn->createPipelineLayout(info);
  return program.pipelineLayout.get();
}

gfx::DescriptorSetLayout* NativeProgramLibrary::getMaterialDescriptorSetLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                                                               const std::string& programName) {
  if (usePhaseLayouts) {
    phaseRecordOf(layoutGraph, phaseID);
    gfx::DescriptorSetLayout* l = setLayoutOf(layoutGraph.vertexSets[phaseID], UpdateRate::PER_BATCH);
    return l != nullptr ? l : emptyDescriptorSetLayout.get();
  }
  gfx::DescriptorSetLayout* l = getProgramSetLayout(deviceIn, phaseID, programName, UpdateRate::PER_BATCH);
  return l != nullptr ? l : emptyDescriptorSetLayout.get();
}

gfx::DescriptorSetLayout* NativeProgramLibrary::getLocalDescriptorSetLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                                                            const std::string& programName) {
  if (usePhaseLayouts) {
    phaseRecordOf(layoutGraph, phaseID);
    gfx::DescriptorSetLayout* l = setLayoutOf(layoutGraph.vertexSets[phaseID], UpdateRate::PER_INSTANCE);
    return l != nullptr ? l : emptyDescriptorSetLayout.get();
  }
  // The shared layout comes back without looking at phaseID or programName, so this path reports
  // no error for an unknown phase or program. It is null until initialize has run.
  if (useSharedLocalLayout) return localDescriptorSetLayout.get();
  gfx::DescriptorSetLayout* l = getProgramSetLayout(deviceIn, phaseID, programName, UpdateRate::PER_INSTANCE);
  return l != nullptr ? l : emptyDescriptorSetLayout.get();
}

// ---- queries ------------------------------------------------------------------------------------------

const ProgramRecord& NativeProgramLibrary::findRecord(uint32_t phaseID, const std::string& programName) const {
  // Two different failures: a phase without a group fails in at, a missing program in a known
  // phase raises invalid_argument. There is no null result, so callers of the four getters below
  // need no null check but must expect the exceptions.
  const ProgramGroup& group = phases.at(phaseID);
  auto it = group.programInfos.find(std::string_view(programName));
  if (it == group.programInfos.end()) throw std::invalid_argument("program not found");
  return it->second;
}

const IProgramInfo& NativeProgramLibrary::getProgramInfo(uint32_t phaseID, const std::string& programName) const {
  return findRecord(phaseID, programName).programInfo;
}

const gfx::ShaderInfo& NativeProgramLibrary::getShaderInfo(uint32_t phaseID, const std::string& programName) const {
  return findRecord(phaseID, programName).shaderInfo;
}

const std::vector<int32_t>& NativeProgramLibrary::getBlockSizes(uint32_t phaseID, const std::string& programName) const {
  return findRecord(phaseID, programName).blockSizes;
}

const std::unordered_map<std::string, uint32_t>& NativeProgramLibrary::getHandleMap(uint32_t phaseID,
                                                                                    const std::string& programName) const {
  return findRecord(phaseID, programName).handleMap;
}

// The id is the program's position in its phase's program list, so the same program can have
// different ids in two phases. An unknown name is logged and gives kNullVertex, unlike
// getProgramInfo, which throws.
uint32_t NativeProgramLibrary::getProgramID(uint32_t phaseID, const std::string& programName) {
  const LayoutPhaseRecord& phase = phaseRecordOf(layoutGraph, phaseID);
  auto it = phase.programIndex.find(std::string_view(programName));
  if (it == phase.programIndex.end()) {
    LIBRARY_ERROR("program not found");
    return kNullVertex;
  }
  return it->second;
}

uint32_t NativeProgramLibrary::getDescriptorNameID(const std::string& name) {
  auto it = layoutGraph.descriptorIndex.find(std::string_view(name));
  if (it == layoutGraph.descriptorIndex.end()) {
    LIBRARY_ERROR("descriptor name not found");
    return kNullVertex;
  }
  return it->second;
}

// Throws on a bad id because it returns a reference and has no sentinel to give; the kNullVertex
// of a failed getDescriptorNameID ends here as well.
const PmrString& NativeProgramLibrary::getDescriptorName(uint32_t nameID) {
  if (nameID >= layoutGraph.descriptorNames.size()) throw std::out_of_range("vector");
  return layoutGraph.descriptorNames[nameID];
}

}  // namespace render
}  // namespace qn
