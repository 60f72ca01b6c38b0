#pragma once
// qn::ProgramLib: the classic pipeline's program library. Turns the shader records of effects into program
// templates, keeps per program hash the graphics data (material and local set layouts, pipeline layout,
// reflection, property handles), and builds and caches one gfx::Shader per variant (one combination of
// macro values). One process-wide instance, created after the device and deleted before it; while it lives
// it is the effects' classic library (`EffectProgramLibrary`, which the assets own: loaded effects register
// with it and precompile through it).
//
// Pass utilities (`type2reader`/`type2writer`/`type2validator`, defaults, macro records), program utilities
// (`render::populateMacros`, variant keys, `prepareDefines`, instance names, active attributes, `genHandles`;
// `linkPassProperties` is the effects' own, in core/assets/EffectAsset.h) the classic program library
// `ProgramLib` (templates, template infos per program hash, set and pipeline layouts, one cached
// `gfx::Shader` per variant), and `MaterialInstance` / `PassInstance` (per-object copies whose state and macro
// changes update the hashes and call the rebuild callback; built with the render scene).
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/RefCounted.h"
#include "core/assets/EffectAsset.h"
#include "renderer/core/ProgramUtils.h"

namespace qn {

namespace gfx {
class DescriptorSetLayout;
class Device;
class Shader;
}  // namespace gfx

namespace pipeline {
struct DescriptorSetLayoutInfos;
}  // namespace pipeline

namespace render {
class PipelineRuntime;
}  // namespace render

class ProgramLib final : public EffectProgramLibrary {
 public:
  static ProgramLib* getInstance() { return instance; }

  ProgramLib();
  ~ProgramLib();
  ProgramLib(const ProgramLib&) = delete;
  ProgramLib& operator=(const ProgramLib&) = delete;

  // Defines every shader of the effect, names their effect, links pass properties. Malformed effect data
  // (a number define without range, a string define without options) is logged and that shader skipped.
  void registerEffect(EffectAsset* effect) override;
  // Creates or refreshes the template of the shader. Raises the logic error of malformed effect data.
  IProgramInfo* define(IShaderInfo& shader);
  IProgramInfo* getTemplate(const std::string& name);
  ITemplateInfo* getTemplateInfo(const std::string& name);
  bool hasProgram(const std::string& name) const { return _templates.count(name) != 0; }
  gfx::DescriptorSetLayout* getDescriptorSetLayout(gfx::Device* device, const std::string& name,
                                                   bool isLocal = false);
  // The variant key of the program for the record (the pipeline's macros are not merged here); empty for
  // an unknown program.
  std::string getKey(const std::string& name, const MacroRecord& defines);
  void destroyShaderByDefines(const MacroRecord& defines);
  // The shader of one variant, built on first request; the pipeline's macros are written into defines
  // first. Null (with a warning) for an unknown program or without a pipeline.
  gfx::Shader* getGFXShader(gfx::Device* device, const std::string& name, MacroRecord& defines,
                            render::PipelineRuntime* pipeline, std::string* key = nullptr);
  // An effect's precompile: getGFXShader without the key.
  void compileVariant(gfx::Device* device, const std::string& program, MacroRecord& defines,
                      render::PipelineRuntime* pipeline) override;

  size_t getShaderCacheSize() const { return _shaderCache.size(); }

 private:
  static ProgramLib* instance;

  std::unordered_map<std::string, IProgramInfo> _templates;
  std::unordered_map<std::string, IntrusivePtr<gfx::Shader>> _shaderCache;
  std::unordered_map<uint32_t, ITemplateInfo> _templateInfos;
};

// "glsl1", "glsl3" or "glsl4" for the device's graphics API ("glsl4" on Metal).
std::string getDeviceShaderVersion(const gfx::Device* device);
// Puts the table's built-ins that the template names (globals or locals) at the front of the info's
// reflection; names the table lacks are logged and left out.
void insertBuiltinBindings(const IProgramInfo& tmpl, ITemplateInfo& info,
                           const pipeline::DescriptorSetLayoutInfos& source, const std::string& type);

}  // namespace qn
