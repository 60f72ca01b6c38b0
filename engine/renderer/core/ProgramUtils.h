#pragma once
// Program templates and the free functions that turn a template's defines into everything that depends on
// macro values: bit offsets and value mappers, variant keys, the "#define" values of a variant, its
// instance name, the active vertex attributes, and the property handles of the template's uniforms.
// Shared by the classic program library and the render-graph one.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/assets/EffectAsset.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class DescriptorSetLayout;
class PipelineLayout;
}  // namespace gfx

struct IDefineRecord : IDefineInfo {
  std::function<int32_t(const MacroValue&)> mapper;  // empty for other define types
  int32_t offset{0};                                   // first bit of the define in the variant key
};

// A program template: the shader description plus what the library derives from it.
struct IProgramInfo : IShaderInfo {
  std::string effectName;
  std::vector<IDefineRecord> defines;  // replaces the description's defines, same order
  std::string constantMacros;
  bool uber{false};

  void copyFrom(const IShaderInfo& o);
};

// Graphics data shared by every template of one program hash.
struct ITemplateInfo {
  gfx::AttributeList vertexAttributes;
  gfx::ShaderInfo shaderInfo;
  std::vector<int32_t> blockSizes;
  std::vector<IntrusivePtr<gfx::DescriptorSetLayout>> setLayouts;
  IntrusivePtr<gfx::PipelineLayout> pipelineLayout;
  std::unordered_map<std::string, uint32_t> handleMap;
  gfx::DescriptorSetLayoutBindingList bindings;
  int32_t samplerBindingStart{0};
};

struct IMacroInfo {
  std::string name;
  std::string value;
  bool isDefault{false};
};

namespace render {
// Bit offsets and mappers of the defines; may set uber; rebuilds constantMacros. Raises the logic error of
// boost::optional for a "number" define without range or a "string" define without options.
void populateMacros(IProgramInfo& tmpl);
}  // namespace render

std::unordered_map<std::string, uint32_t> genHandles(const IProgramInfo& tmpl);
std::unordered_map<std::string, uint32_t> genHandles(const gfx::ShaderInfo& shaderInfo);
std::string getVariantKey(const IProgramInfo& tmpl, const MacroRecord& defines);
std::vector<IMacroInfo> prepareDefines(const MacroRecord& records, const std::vector<IDefineRecord>& defList);
gfx::AttributeList selectActiveAttributes(const IProgramInfo& tmpl, const ITemplateInfo& info,
                                          const MacroRecord& defines);
gfx::AttributeList selectActiveAttributes(const IProgramInfo& tmpl, const gfx::AttributeList& attributes,
                                          const MacroRecord& defines);
bool definesSatisfied(const std::vector<std::string>& conditions, const MacroRecord& defines);
std::string makeShaderInstanceName(const std::string& name, const std::vector<IMacroInfo>& macros);

}  // namespace qn
