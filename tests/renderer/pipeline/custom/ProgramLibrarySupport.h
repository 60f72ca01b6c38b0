#pragma once
// Shared by the program-library tests: a pipeline runtime that only carries global macros, effects of our
// own built from plain descriptions, and the log check for the library's two-line errors.
#include <string>
#include <vector>

#include "core/assets/EffectAsset.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

// The pipeline the library reads global macros from; nothing else of it is used.
class MacroPipeline final : public render::PipelineRuntime {
 public:
  MacroRecord macros;

  bool activate(gfx::Swapchain* /*swapchain*/) override { return true; }
  bool destroy() noexcept override { return true; }
  void render(const std::vector<scene::Camera*>& /*cameras*/) override {}
  gfx::Device* getDevice() const override { return nullptr; }
  const MacroRecord& getMacros() const override { return macros; }
  pipeline::GlobalDSManager* getGlobalDSManager() const override { return nullptr; }
  gfx::DescriptorSetLayout* getDescriptorSetLayout() const override { return nullptr; }
  gfx::DescriptorSet* getDescriptorSet() const override { return nullptr; }
  const std::vector<gfx::CommandBuffer*>& getCommandBuffers() const override { return _buffers; }
  pipeline::PipelineSceneData* getPipelineSceneData() const override { return nullptr; }
  const std::string& getConstantMacros() const override { return _text; }
  scene::Model* getProfiler() const override { return nullptr; }
  void setProfiler(scene::Model* /*profiler*/) override {}
  pipeline::GeometryRenderer* getGeometryRenderer() const override { return nullptr; }
  float getShadingScale() const override { return 1.F; }
  void setShadingScale(float /*scale*/) override {}
  const std::string& getMacroString(const std::string& /*name*/) const override { return _text; }
  int32_t getMacroInt(const std::string& /*name*/) const override { return 0; }
  bool getMacroBool(const std::string& /*name*/) const override { return false; }
  void setMacroString(const std::string& name, const std::string& value) override { macros[name] = value; }
  void setMacroInt(const std::string& name, int32_t value) override { macros[name] = value; }
  void setMacroBool(const std::string& name, bool value) override { macros[name] = value; }
  void onGlobalPipelineStateChanged() override {}
  void setValue(const std::string& name, int32_t value) override { macros[name] = value; }
  void setValue(const std::string& name, bool value) override { macros[name] = value; }
  bool isOcclusionQueryEnabled() const override { return false; }
  void resetRenderQueue(bool /*reset*/) override {}
  bool isRenderQueueReset() const override { return false; }

 private:
  std::vector<gfx::CommandBuffer*> _buffers;
  std::string _text;
};

// True when the log holds the library's error: the file-and-line line, then the message.
inline bool loggedError(const qn::test::LogCapture& log, const std::string& message) {
  for (size_t i = 0; i + 1 < log.lines().size(); ++i) {
    if (log.lines()[i].rfind("[ERROR] file ", 0) == 0 && log.lines()[i + 1] == message) return true;
  }
  return false;
}

inline size_t countLogged(const qn::test::LogCapture& log, const std::string& message) {
  size_t n = 0;
  for (const auto& l : log.lines()) n += l == message ? 1 : 0;
  return n;
}

inline gfx::Uniform uniform(const std::string& name, gfx::Type type, uint32_t count = 1) {
  return gfx::Uniform{name, type, count};
}

inline IBlockInfo blockInfo(const std::string& name, uint32_t binding, std::vector<gfx::Uniform> members,
                            gfx::ShaderStageFlags stages = gfx::ShaderStageFlagBit::FRAGMENT) {
  IBlockInfo b;
  b.binding = binding;
  b.name = name;
  b.members = std::move(members);
  b.stageFlags = stages;
  return b;
}

// The descriptors a lit model's program gives the render graph: its local block (the world matrices, vertex
// stage) at rate 0, then the material's `constants` at rate 1.
inline void addModelDescriptors(IShaderInfo& s, const IBlockInfo& constants) {
  IDescriptorInfo local;
  local.rate = 0;
  local.blocks = {blockInfo("QNLocal", 0,
                            {uniform("qn_matWorld", gfx::Type::MAT4), uniform("qn_matWorldIT", gfx::Type::MAT4)},
                            gfx::ShaderStageFlagBit::VERTEX)};
  IDescriptorInfo material;
  material.rate = 1;
  material.blocks = {constants};
  s.descriptors = {local, material};
}

inline ISamplerTextureInfo samplerTexture(const std::string& name, uint32_t binding, uint32_t count = 1,
                                          gfx::Type type = gfx::Type::SAMPLER2D,
                                          gfx::ShaderStageFlags stages = gfx::ShaderStageFlagBit::FRAGMENT) {
  ISamplerTextureInfo t;
  t.binding = binding;
  t.name = name;
  t.type = type;
  t.count = count;
  t.stageFlags = stages;
  return t;
}

// A program with the given material and local descriptors (descriptors[1] and [0]); its template blocks
// and sampler textures are the material ones.
inline IShaderInfo program(const std::string& name, IDescriptorInfo material, IDescriptorInfo local = {},
                           uint32_t hash = 4711) {
  IShaderInfo s;
  s.name = name;
  s.hash = hash;
  s.blocks = material.blocks;
  s.samplerTextures = material.samplerTextures;
  local.rate = 0;
  material.rate = 1;
  s.descriptors = {std::move(local), std::move(material)};
  return s;
}

inline IPassInfoFull techniquePass(const std::string& programName, const char* pass = nullptr,
                                   const char* phase = nullptr, const char* subpass = nullptr) {
  IPassInfoFull p;
  p.program = programName;
  if (pass != nullptr) p.pass = std::string(pass);
  if (phase != nullptr) p.phase = std::string(phase);
  if (subpass != nullptr) p.subpass = std::string(subpass);
  return p;
}

inline IntrusivePtr<EffectAsset> makeEffect(const std::string& name, std::vector<IShaderInfo> shaders,
                                            std::vector<IPassInfoFull> passes) {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  effect->_shaders = std::move(shaders);
  ITechniqueInfo tech;
  tech.passes = std::move(passes);
  effect->_techniques = {tech};
  return effect;
}

}  // namespace test
}  // namespace qn
