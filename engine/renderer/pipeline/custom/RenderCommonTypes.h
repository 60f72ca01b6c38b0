#pragma once
// What passes use of the render-graph pipeline: its program library (programs identified by a phase id and
// a name) and its rendering module (pass, subpass and phase ids by name). Both are null until the
// render-graph pipeline is initialised; passes then take the classic program library, chosen at each call.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "core/assets/EffectAsset.h"
#include "renderer/pipeline/custom/PmrTypes.h"
#include "scene/Light.h"

namespace qn {

struct IProgramInfo;

namespace gfx {
class DescriptorSetLayout;
class Device;
class PipelineLayout;
class PipelineState;
class Shader;
}  // namespace gfx

namespace scene {
class ReflectionProbe;
}  // namespace scene

namespace render {

// ---- records that move data between resources, named by their resource names ----------------------

struct ResolvePair {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return source.get_allocator(); }

  explicit ResolvePair(const allocator_type& alloc) noexcept;
  ResolvePair(PmrString sourceIn, PmrString targetIn, uint32_t resolveFlagsIn, uint32_t modeIn, uint32_t mode1In,
              const allocator_type& alloc);
  ResolvePair(ResolvePair&& rhs, const allocator_type& alloc);
  ResolvePair(const ResolvePair& rhs, const allocator_type& alloc);
  ResolvePair(ResolvePair&& rhs) noexcept = default;
  ResolvePair(const ResolvePair& rhs) = default;
  ResolvePair& operator=(ResolvePair&& rhs) = default;
  ResolvePair& operator=(const ResolvePair& rhs) = default;

  PmrString source;
  PmrString target;
  uint32_t resolveFlags{0};
  uint32_t mode{1};
  uint32_t mode1{1};
};

struct CopyPair {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return source.get_allocator(); }

  explicit CopyPair(const allocator_type& alloc) noexcept;
  CopyPair(PmrString sourceIn, PmrString targetIn, uint32_t mipLevelsIn, uint32_t numSlicesIn,
           uint32_t sourceMostDetailedMipIn, uint32_t sourceFirstSliceIn, uint32_t sourcePlaneSliceIn,
           uint32_t targetMostDetailedMipIn, uint32_t targetFirstSliceIn, uint32_t targetPlaneSliceIn,
           const allocator_type& alloc);
  CopyPair(CopyPair&& rhs, const allocator_type& alloc);
  CopyPair(const CopyPair& rhs, const allocator_type& alloc);
  CopyPair(CopyPair&& rhs) noexcept = default;
  CopyPair(const CopyPair& rhs) = default;
  CopyPair& operator=(CopyPair&& rhs) = default;
  CopyPair& operator=(const CopyPair& rhs) = default;

  PmrString source;
  PmrString target;
  uint32_t mipLevels{0xFFFFFFFFU};
  uint32_t numSlices{0xFFFFFFFFU};
  uint32_t sourceMostDetailedMip{0};
  uint32_t sourceFirstSlice{0};
  uint32_t sourcePlaneSlice{0};
  uint32_t targetMostDetailedMip{0};
  uint32_t targetFirstSlice{0};
  uint32_t targetPlaneSlice{0};
};

struct UploadPair {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return target.get_allocator(); }

  explicit UploadPair(const allocator_type& alloc) noexcept;
  UploadPair(UploadPair&& rhs, const allocator_type& alloc);
  UploadPair(const UploadPair& rhs, const allocator_type& alloc);
  UploadPair(UploadPair&& rhs) noexcept = default;
  UploadPair(const UploadPair& rhs) = default;
  UploadPair& operator=(UploadPair&& rhs) = default;
  UploadPair& operator=(const UploadPair& rhs) = default;

  std::vector<uint8_t> source;
  PmrString target;
  uint32_t mipLevels{0xFFFFFFFFU};
  uint32_t numSlices{0xFFFFFFFFU};
  uint32_t targetMostDetailedMip{0};
  uint32_t targetFirstSlice{0};
  uint32_t targetPlaneSlice{0};
};

struct MovePair {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return source.get_allocator(); }

  explicit MovePair(const allocator_type& alloc) noexcept;
  MovePair(MovePair&& rhs, const allocator_type& alloc);
  MovePair(const MovePair& rhs, const allocator_type& alloc);
  MovePair(MovePair&& rhs) noexcept = default;
  MovePair(const MovePair& rhs) = default;
  MovePair& operator=(MovePair&& rhs) = default;
  MovePair& operator=(const MovePair& rhs) = default;

  PmrString source;
  PmrString target;
  uint32_t mipLevels{0xFFFFFFFFU};
  uint32_t numSlices{0xFFFFFFFFU};
  uint32_t targetMostDetailedMip{0};
  uint32_t targetFirstSlice{0};
  uint32_t targetPlaneSlice{0};
};

bool operator==(const ResolvePair& a, const ResolvePair& b);
bool operator==(const CopyPair& a, const CopyPair& b);
bool operator==(const MovePair& a, const MovePair& b);

// Which light (and probe) a scene is drawn for.
struct LightInfo {
  LightInfo() = default;
  LightInfo(IntrusivePtr<scene::Light> lightIn, uint32_t levelIn, bool culledByLightIn = false,
            scene::ReflectionProbe* probeIn = nullptr)
      : light(std::move(lightIn)), probe(probeIn), level(levelIn), culledByLight(culledByLightIn) {}

  IntrusivePtr<scene::Light> light;
  scene::ReflectionProbe* probe{nullptr};
  uint32_t level{0};
  bool culledByLight{false};
};

// One shader variant of a program, handed out by the program library (which keeps it alive).
class ProgramProxy : public RefCounted {
 public:
  ~ProgramProxy() override = default;
  // The variant's shader name: the program name and its macros that are not at their defaults.
  virtual const std::string& getName() const noexcept = 0;
  virtual gfx::Shader* getShader() const noexcept = 0;
};

// The render-graph pipeline's program library: programs registered per render phase (a layout-graph
// vertex id) and name, their variants and layouts. Operations in slot order.
class ProgramLibrary {
 public:
  virtual ~ProgramLibrary() = default;
  // Registers every program the effect's technique passes use, once per phase; errors skip the pass.
  virtual void addEffect(const EffectAsset* effectAsset) = 0;
  virtual void precompile() = 0;
  // The variant key for the macros (the pipeline's macros are not merged); empty on failure.
  virtual std::string getKey(uint32_t phaseID, const std::string& programName, const MacroRecord& defines) const = 0;
  // Borrowed layouts, never null: the empty ones for unknown programs.
  virtual gfx::PipelineLayout* getPipelineLayout(gfx::Device* device, uint32_t phaseID,
                                                 const std::string& programName) = 0;
  virtual gfx::DescriptorSetLayout* getMaterialDescriptorSetLayout(gfx::Device* device, uint32_t phaseID,
                                                                   const std::string& programName) = 0;
  virtual gfx::DescriptorSetLayout* getLocalDescriptorSetLayout(gfx::Device* device, uint32_t phaseID,
                                                                const std::string& programName) = 0;
  // The program's records; an unknown phase raises std::out_of_range, an unknown program
  // std::invalid_argument("program not found").
  virtual const IProgramInfo& getProgramInfo(uint32_t phaseID, const std::string& programName) const = 0;
  virtual const gfx::ShaderInfo& getShaderInfo(uint32_t phaseID, const std::string& programName) const = 0;
  // The variant for the macros (into which the pipeline's macros are merged); null on failure. A given key
  // must be the one getKey would give.
  virtual ProgramProxy* getProgramVariant(gfx::Device* device, uint32_t phaseID, const std::string& name,
                                          MacroRecord& defines, const std::string* key = nullptr) = 0;
  virtual gfx::PipelineState* getComputeProgramVariant(gfx::Device* device, uint32_t phaseID, const std::string& name,
                                                       MacroRecord& defines, const std::string* key = nullptr) = 0;
  virtual const std::vector<int32_t>& getBlockSizes(uint32_t phaseID, const std::string& programName) const = 0;
  virtual const std::unordered_map<std::string, uint32_t>& getHandleMap(uint32_t phaseID,
                                                                        const std::string& programName) const = 0;
  virtual uint32_t getProgramID(uint32_t phaseID, const std::string& programName) = 0;
  virtual uint32_t getDescriptorNameID(const std::string& name) = 0;
  // An id beyond the names raises std::out_of_range.
  virtual const PmrString& getDescriptorName(uint32_t nameID) = 0;
};

class RenderingModule {
 public:
  virtual ~RenderingModule() = default;
  virtual uint32_t getPassID(const std::string& name) const = 0;
  virtual uint32_t getSubpassID(uint32_t passID, const std::string& name) const = 0;
  virtual uint32_t getPhaseID(uint32_t subpassOrPassID, const std::string& name) const = 0;
};

// Null until the render-graph pipeline is initialised.
ProgramLibrary* getProgramLibrary();
RenderingModule* getRenderingModule();
// Installed by Factory::init and cleared by Factory::destroy: the module's library, so passes and effect
// assets choose the render-graph path at each call.
void setProgramLibrary(ProgramLibrary* library);
void setRenderingModule(RenderingModule* module);

}  // namespace render
}  // namespace qn
