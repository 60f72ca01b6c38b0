#pragma once
// What passes use of the render-graph pipeline: its program library (programs identified by a phase id and
// a name) and its rendering module (pass, subpass and phase ids by name). Both are null until the
// render-graph pipeline is initialised; passes then take the classic program library, chosen at each call.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/assets/EffectAsset.h"

namespace qn {

struct IProgramInfo;

namespace gfx {
class DescriptorSetLayout;
class Device;
class PipelineLayout;
class Shader;
}  // namespace gfx

namespace render {

class ProgramProxy {
 public:
  virtual ~ProgramProxy() = default;
  virtual gfx::Shader* getShader() const = 0;
};

class ProgramLibrary {
 public:
  virtual ~ProgramLibrary() = default;
  virtual const IProgramInfo& getProgramInfo(uint32_t phaseID, const std::string& programName) const = 0;
  virtual const gfx::ShaderInfo& getShaderInfo(uint32_t phaseID, const std::string& programName) const = 0;
  virtual const std::vector<int32_t>& getBlockSizes(uint32_t phaseID, const std::string& programName) const = 0;
  virtual const std::unordered_map<std::string, uint32_t>& getHandleMap(uint32_t phaseID,
                                                                        const std::string& programName) const = 0;
  virtual gfx::DescriptorSetLayout* getMaterialDescriptorSetLayout(gfx::Device* device, uint32_t phaseID,
                                                                   const std::string& programName) = 0;
  virtual gfx::DescriptorSetLayout* getLocalDescriptorSetLayout(gfx::Device* device, uint32_t phaseID,
                                                                const std::string& programName) = 0;
  virtual gfx::PipelineLayout* getPipelineLayout(gfx::Device* device, uint32_t phaseID,
                                                 const std::string& programName) = 0;
  virtual std::string getKey(uint32_t phaseID, const std::string& programName, const MacroRecord& defines) const = 0;
  virtual ProgramProxy* getProgramVariant(gfx::Device* device, uint32_t phaseID, const std::string& name,
                                          MacroRecord& defines, const std::string* key) = 0;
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
// Installed by the render-graph pipeline when it initialises (null when it goes away).
void setProgramLibrary(ProgramLibrary* library);
void setRenderingModule(RenderingModule* module);

}  // namespace render
}  // namespace qn
