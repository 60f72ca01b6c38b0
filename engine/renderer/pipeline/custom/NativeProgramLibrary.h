#pragma once
// The render-graph pipeline's program library. It owns the loaded layout graph; its set-up makes the device
// layouts every descriptor set of the graph declares, one pipeline layout per render phase and the shared
// per-instance ("local") layout; effects register their programs per render phase, each with a shader
// description whose sets and bindings follow the layout graph and GLSL 4 sources rewritten to them;
// variants are built on request and cached per phase under their variant key.
//
// The render-graph program library in custom/NativeProgramLibrary*.cpp and NativeShaderRewrite.cpp (set-up:
// empty layouts, joint capacity (0 below 38 vertex uniform vectors), a device layout and set for every set of
// the layout graph, one four-set pipeline layout per phase with empty stand-ins, the local layout from the
// classic local table, the device macro header; layout queries made on first request and cached in the layout
// graph's records; `addEffect` resolving pass, subpass and phase by path, first registration per phase
// winning, per-program batch and local layouts, the shader description with sets 0 pass, 1 batch, 2 local, 3
// phase, flattened bindings counted through the sets in the order 0, 3, 2, 1, block sizes, handles and
// attributes; the GLSL 4 rewrite of set and binding that keeps every other layout qualifier and looks array
// names up without their brackets; variants cached per phase under their variant key in a sorted flat map,
// the key looked up before any text is built, one compute state per proxy).
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/core/ProgramUtils.h"
#include "renderer/gfx-base/GFXDef-common.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {

namespace gfx {
class DescriptorSetLayout;
class Device;
class PipelineLayout;
class PipelineState;
class Shader;
}  // namespace gfx

namespace pipeline {
struct DescriptorSetLayoutInfos;
}  // namespace pipeline

namespace render {

class PipelineRuntime;

// The set of each update rate; also the set numbering of a program's shader description.
enum class UpdateRate : int32_t { PER_INSTANCE = 0, PER_BATCH = 1, PER_PHASE = 2, PER_PASS = 3 };

// A program registered in one phase: its template, the shader description every variant starts from,
// the vertex attributes, the uniform block sizes (in description order) and the property handles.
struct ProgramRecord {
  ProgramRecord() = default;
  ProgramRecord(IProgramInfo programInfoIn, gfx::ShaderInfo shaderInfoIn, gfx::AttributeList attributesIn,
                std::vector<int32_t> blockSizesIn, std::unordered_map<std::string, uint32_t> handleMapIn)
      : programInfo(std::move(programInfoIn)),
        shaderInfo(std::move(shaderInfoIn)),
        attributes(std::move(attributesIn)),
        blockSizes(std::move(blockSizesIn)),
        handleMap(std::move(handleMapIn)) {}

  IProgramInfo programInfo;
  gfx::ShaderInfo shaderInfo;
  gfx::AttributeList attributes;
  std::vector<int32_t> blockSizes;
  std::unordered_map<std::string, uint32_t> handleMap;
};

class NativeProgramProxy final : public ProgramProxy {
 public:
  explicit NativeProgramProxy(IntrusivePtr<gfx::Shader> shaderIn);
  ~NativeProgramProxy() override;

  const std::string& getName() const noexcept override;
  gfx::Shader* getShader() const noexcept override { return shader.get(); }

  IntrusivePtr<gfx::Shader> shader;
  IntrusivePtr<gfx::PipelineState> pipelineState;
  // The program the variant was made of: a lookup with a precomputed key answers from the cache only for it.
  std::string programName;
};

// The programs of one phase and the variants made of them.
struct ProgramGroup {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return programInfos.get_allocator(); }

  explicit ProgramGroup(const allocator_type& alloc) noexcept;
  ProgramGroup(ProgramGroup&& rhs, const allocator_type& alloc);
  ProgramGroup(ProgramGroup&& rhs) noexcept = default;
  ProgramGroup& operator=(ProgramGroup&& rhs) = default;
  ~ProgramGroup();

  PmrStringMap<ProgramRecord> programInfos;
  PmrFlatStringMap<IntrusivePtr<ProgramProxy>> programProxies;
};

class NativeProgramLibrary final : public ProgramLibrary {
 public:
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return layoutGraph.get_allocator(); }

  explicit NativeProgramLibrary(const allocator_type& alloc) noexcept;
  NativeProgramLibrary(const NativeProgramLibrary&) = delete;
  NativeProgramLibrary& operator=(const NativeProgramLibrary&) = delete;
  ~NativeProgramLibrary() override;

  // Set-up for the device once the layout graph is loaded: empty layouts, the joint capacity, every set's
  // device layout and set, the phases' pipeline layouts, the local layout and the device macro header.
  void initialize(gfx::Device* deviceIn);
  void setPipeline(PipelineRuntime* pipelineIn) { pipeline = pipelineIn; }

  void addEffect(const EffectAsset* effectAsset) override;
  void precompile() override;
  std::string getKey(uint32_t phaseID, const std::string& programName, const MacroRecord& defines) const override;
  gfx::PipelineLayout* getPipelineLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                         const std::string& programName) override;
  gfx::DescriptorSetLayout* getMaterialDescriptorSetLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                                           const std::string& programName) override;
  gfx::DescriptorSetLayout* getLocalDescriptorSetLayout(gfx::Device* deviceIn, uint32_t phaseID,
                                                        const std::string& programName) override;
  const IProgramInfo& getProgramInfo(uint32_t phaseID, const std::string& programName) const override;
  const gfx::ShaderInfo& getShaderInfo(uint32_t phaseID, const std::string& programName) const override;
  ProgramProxy* getProgramVariant(gfx::Device* deviceIn, uint32_t phaseID, const std::string& name,
                                  MacroRecord& defines, const std::string* key = nullptr) override;
  gfx::PipelineState* getComputeProgramVariant(gfx::Device* deviceIn, uint32_t phaseID, const std::string& name,
                                               MacroRecord& defines, const std::string* key = nullptr) override;
  const std::vector<int32_t>& getBlockSizes(uint32_t phaseID, const std::string& programName) const override;
  const std::unordered_map<std::string, uint32_t>& getHandleMap(uint32_t phaseID,
                                                                const std::string& programName) const override;
  uint32_t getProgramID(uint32_t phaseID, const std::string& programName) override;
  uint32_t getDescriptorNameID(const std::string& name) override;
  const PmrString& getDescriptorName(uint32_t nameID) override;

  // The program's set layout of one rate, made on first request; null when the phase has no such program
  // or the program no such set.
  gfx::DescriptorSetLayout* getProgramSetLayout(gfx::Device* deviceIn, uint32_t phaseID, const std::string& programName,
                                                UpdateRate rate);

  LayoutGraphData layoutGraph;
  PmrFlatMap<uint32_t, ProgramGroup> phases;
  boost::container::pmr::unsynchronized_pool_resource scratchPool;
  bool usePhaseLayouts{false};
  bool useSharedLocalLayout{true};
  SetLayoutRecord localLayout;
  IntrusivePtr<gfx::DescriptorSetLayout> localDescriptorSetLayout;
  IntrusivePtr<gfx::DescriptorSetLayout> emptyDescriptorSetLayout;
  IntrusivePtr<gfx::PipelineLayout> emptyPipelineLayout;
  PipelineRuntime* pipeline{nullptr};
  gfx::Device* device{nullptr};

 private:
  const ProgramRecord& findRecord(uint32_t phaseID, const std::string& programName) const;
};

// The fixed per-instance layout description from the classic local table: one block per binding, names
// mapped to the binding ("Duplicate descriptor name: %s" keeps the first), the table's uniform blocks.
void makeLocalLayoutRecord(LayoutGraphData& g, const pipeline::DescriptorSetLayoutInfos& table, SetLayoutRecord& out);

// Adds the descriptors of one layout description to a shader description under the given set; uniform
// block sizes go to blockSizes in the order their blocks are added.
void addLayoutDescriptorsToShaderInfo(const LayoutGraphData& g, const SetLayoutRecord& layout, uint32_t set,
                                      gfx::ShaderInfo& shaderInfo, std::vector<int32_t>& blockSizes);

// Rewrites the set and binding of every uniform, buffer, sampler and image declaration of a GLSL 4 source
// to the ones the shader description gives its name (without array brackets). Other layout qualifiers stay.
void rewriteSourceBindings(const gfx::ShaderInfo& shaderInfo, std::string& source);

}  // namespace render
}  // namespace qn
