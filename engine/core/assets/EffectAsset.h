#pragma once
// Effect records and the effect asset. Scripts build these records (the native side parses no effect file):
// techniques of passes with their states, program names, macros and property descriptions, and the shader
// programs those passes name. The program library turns the shader records into templates; materials
// build their passes from the techniques.
//
// Optional fields are boost::optional: reading an absent one through value() raises the logic error
// "Attempted to access the value of an uninitialized optional object.", the one exception this engine keeps
// for malformed effect data. Native callers that load effects catch it (see ProgramLib::define).
//
// `EffectAsset` (effect records; `MacroRecord`, the shader macro record, whose revision stamp every change of
// its entries renews, so work derived from a record can be skipped while it is unchanged; the registry by
// name then uuid, registration with the program library and precompiling of the listed combinations when the
// engine has started), `EffectProgramLibrary` (the classic program library as effects reach it) and
// `linkPassProperties`.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/optional.hpp>
#include <boost/variant2/variant.hpp>

#include "core/assets/Asset.h"
#include "core/assets/MacroRecord.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

// ---------------------------------------------------------------------------------------------------------
// Pipeline-state records: every field optional, converting from and to the graphics state records.

struct RasterizerStateInfo {
  boost::optional<bool> isDiscard;
  boost::optional<bool> isFrontFaceCCW;
  boost::optional<bool> depthBiasEnabled;
  boost::optional<bool> isDepthClip;
  boost::optional<bool> isMultisample;
  boost::optional<gfx::PolygonMode> polygonMode;
  boost::optional<gfx::ShadeModel> shadeModel;
  boost::optional<gfx::CullMode> cullMode;
  boost::optional<float> depthBias;
  boost::optional<float> depthBiasClamp;
  boost::optional<float> depthBiasSlop;
  boost::optional<float> lineWidth;

  void fromGFXRasterizerState(const gfx::RasterizerState& rs);
  void assignToGFXRasterizerState(gfx::RasterizerState& rs) const;
};

struct DepthStencilStateInfo {
  boost::optional<bool> depthTest;
  boost::optional<bool> depthWrite;
  boost::optional<bool> stencilTestFront;
  boost::optional<bool> stencilTestBack;
  boost::optional<gfx::ComparisonFunc> depthFunc;
  boost::optional<gfx::ComparisonFunc> stencilFuncFront;
  boost::optional<uint32_t> stencilReadMaskFront;
  boost::optional<uint32_t> stencilWriteMaskFront;
  boost::optional<gfx::StencilOp> stencilFailOpFront;
  boost::optional<gfx::StencilOp> stencilZFailOpFront;
  boost::optional<gfx::StencilOp> stencilPassOpFront;
  boost::optional<uint32_t> stencilRefFront;
  boost::optional<gfx::ComparisonFunc> stencilFuncBack;
  boost::optional<uint32_t> stencilReadMaskBack;
  boost::optional<uint32_t> stencilWriteMaskBack;
  boost::optional<gfx::StencilOp> stencilFailOpBack;
  boost::optional<gfx::StencilOp> stencilZFailOpBack;
  boost::optional<gfx::StencilOp> stencilPassOpBack;
  boost::optional<uint32_t> stencilRefBack;

  void fromGFXDepthStencilState(const gfx::DepthStencilState& ds);
  void assignToGFXDepthStencilState(gfx::DepthStencilState& ds) const;
};

struct BlendTargetInfo {
  boost::optional<bool> blend;
  boost::optional<gfx::BlendFactor> blendSrc;
  boost::optional<gfx::BlendFactor> blendDst;
  boost::optional<gfx::BlendOp> blendEq;
  boost::optional<gfx::BlendFactor> blendSrcAlpha;
  boost::optional<gfx::BlendFactor> blendDstAlpha;
  boost::optional<gfx::BlendOp> blendAlphaEq;
  boost::optional<gfx::ColorMask> blendColorMask;

  void fromGFXBlendTarget(const gfx::BlendTarget& t);
  void assignToGFXBlendTarget(gfx::BlendTarget& t) const;
};
using BlendTargetInfoList = std::vector<BlendTargetInfo>;

struct BlendStateInfo {
  boost::optional<bool> isA2C;
  boost::optional<bool> isIndepend;
  boost::optional<gfx::Color> blendColor;
  boost::optional<BlendTargetInfoList> targets;

  void fromGFXBlendState(const gfx::BlendState& bs);
  void assignToGFXBlendState(gfx::BlendState& bs) const;
};

// The pipeline-state part of a pass, also a per-pass override record.
struct IPassInfoFull;

struct IPassStates {
  boost::optional<int32_t> priority;
  boost::optional<gfx::PrimitiveMode> primitive;
  boost::optional<uint32_t> stage;
  boost::optional<RasterizerStateInfo> rasterizerState;
  boost::optional<DepthStencilStateInfo> depthStencilState;
  boost::optional<BlendStateInfo> blendState;
  boost::optional<gfx::DynamicStateFlags> dynamicStates;
  boost::optional<std::string> phase;
  boost::optional<std::string> pass;
  boost::optional<std::string> subpass;

  IPassStates() = default;
  // The pass-state fields of a full description with their set state, "pass" left out (it names the
  // render pass of the description itself, not a state to carry over).
  explicit IPassStates(const IPassInfoFull& info);
  // Copies every field that other sets, "pass" left out (the decided rule for the conversions between the
  // pass records).
  void overrides(const IPassStates& other);
};

// A property part of another: the named property, a word offset and a type.
struct IHandleInfo {
  std::string name;
  uint32_t offset{0};
  gfx::Type targetType{gfx::Type::UNKNOWN};
};

// A property's default value: numbers, or a texture name.
using IPropertyValue = boost::variant2::variant<std::vector<float>, std::string>;
using PropertyInfoValue = IPropertyValue;
// One entry of an editor map: what the effect's editor shows for a property or a define.
using PropertyEditorValue =
    boost::variant2::variant<boost::variant2::monostate, std::string, bool, float, std::vector<float>>;
using DefineEditorValue = boost::variant2::variant<std::string, bool>;

struct IPropertyInfo {
  int32_t type{0};  // gfx::Type
  boost::optional<IHandleInfo> handleInfo;
  boost::optional<uint32_t> samplerHash;
  boost::optional<IPropertyValue> value;
  boost::optional<bool> linear;
  std::unordered_map<std::string, PropertyEditorValue> editor;
};
using PassPropertyInfoMap = std::unordered_map<std::string, IPropertyInfo>;

struct IPassInfoFull : IPassStates {
  std::string program;
  boost::optional<MacroRecord> embeddedMacros;
  boost::optional<int32_t> propertyIndex;
  boost::optional<std::string> switch_;  // "switch" to scripts
  boost::optional<PassPropertyInfoMap> properties;
  int32_t passIndex{0};
  uint32_t passID{0xFFFFFFFFU};
  uint32_t subpassID{0xFFFFFFFFU};
  uint32_t phaseID{0xFFFFFFFFU};
  MacroRecord defines;
  boost::optional<IPassStates> stateOverrides;

  IPassInfoFull() = default;
  // A description that sets only the given states.
  // A default description with the pass-state fields of `states`, "pass" left out.
  explicit IPassInfoFull(const IPassStates& states) : IPassStates(states) { pass.reset(); }
};
using IPassInfo = IPassInfoFull;
using PassInfoList = std::vector<IPassInfoFull>;

struct ITechniqueInfo {
  PassInfoList passes;
  boost::optional<std::string> name;
};

// ---------------------------------------------------------------------------------------------------------
// Shader program records.

struct IBuiltin {
  std::string name;
  std::vector<std::string> defines;
};

struct IBuiltinInfo {
  std::vector<IBuiltin> buffers;
  std::vector<IBuiltin> blocks;
  std::vector<IBuiltin> samplerTextures;
  std::vector<IBuiltin> images;
};

struct IBuiltins {
  IBuiltinInfo globals;
  IBuiltinInfo locals;
  std::unordered_map<std::string, int32_t> statistics;
};

struct IShaderSource {
  std::string vert;
  std::string frag;
  boost::optional<std::string> compute;
};

struct IDefineInfo {
  std::string name;
  std::string type;
  boost::optional<std::vector<int32_t>> range;
  boost::optional<std::vector<std::string>> options;
  boost::optional<std::string> defaultVal;
  boost::optional<std::vector<std::string>> defines;
  boost::optional<std::unordered_map<std::string, DefineEditorValue>> editor;  // a text or a flag per name
};

struct IAttributeInfo {
  std::string name;
  gfx::Format format{gfx::Format::UNKNOWN};
  bool isNormalized{false};
  uint32_t stream{0};
  bool isInstanced{false};
  uint32_t location{0};
  std::vector<std::string> defines;
};

struct IBlockInfo {
  uint32_t binding{0};
  std::string name;
  std::vector<gfx::Uniform> members;
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
  std::vector<std::string> defines;
};

struct ISamplerTextureInfo {
  uint32_t binding{0};
  std::string name;
  gfx::Type type{gfx::Type::UNKNOWN};
  uint32_t count{0};
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
  std::vector<std::string> defines;
};

struct ISamplerInfo {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  uint32_t count{0};
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
};

struct ITextureInfo {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  gfx::Type type{gfx::Type::UNKNOWN};
  uint32_t count{0};
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
};

struct IBufferInfo {
  uint32_t binding{0};
  std::string name;
  gfx::MemoryAccess memoryAccess{gfx::MemoryAccessBit::READ_WRITE};
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
};

struct IImageInfo {
  uint32_t binding{0};
  std::string name;
  gfx::Type type{gfx::Type::UNKNOWN};
  uint32_t count{0};
  gfx::MemoryAccess memoryAccess{gfx::MemoryAccessBit::READ_WRITE};
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
};

struct IInputAttachmentInfo {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  uint32_t count{0};
  gfx::ShaderStageFlags stageFlags{gfx::ShaderStageFlagBit::NONE};
};

// A descriptor record that a script describes starts unbound: binding with all bits set and, where the
// record has one, no memory access (the engine's own records start at binding 0, read-write, which script
// would take for a real binding). Records script constructs and the elements a script list adds start so.
inline void startListElement(IBlockInfo* r) { r->binding = 0xFFFFFFFFU; }
inline void startListElement(ISamplerTextureInfo* r) { r->binding = 0xFFFFFFFFU; }
inline void startListElement(ISamplerInfo* r) { r->binding = 0xFFFFFFFFU; }
inline void startListElement(ITextureInfo* r) { r->binding = 0xFFFFFFFFU; }
inline void startListElement(IInputAttachmentInfo* r) { r->binding = 0xFFFFFFFFU; }
inline void startListElement(IBufferInfo* r) {
  r->binding = 0xFFFFFFFFU;
  r->memoryAccess = gfx::MemoryAccessBit::NONE;
}
inline void startListElement(IImageInfo* r) {
  r->binding = 0xFFFFFFFFU;
  r->memoryAccess = gfx::MemoryAccessBit::NONE;
}

struct IDescriptorInfo {
  uint32_t rate{0};
  std::vector<IBlockInfo> blocks;
  std::vector<ISamplerTextureInfo> samplerTextures;
  std::vector<ISamplerInfo> samplers;
  std::vector<ITextureInfo> textures;
  std::vector<IBufferInfo> buffers;
  std::vector<IImageInfo> images;
  std::vector<IInputAttachmentInfo> subpassInputs;
};

struct IShaderInfo {
  std::string name;
  uint32_t hash{0xFFFFFFFFU};
  IShaderSource glsl4;
  IShaderSource glsl3;
  IShaderSource glsl1;
  IBuiltins builtins;
  std::vector<IDefineInfo> defines;
  std::vector<IAttributeInfo> attributes;
  std::vector<IBlockInfo> blocks;
  std::vector<ISamplerTextureInfo> samplerTextures;
  std::vector<ISamplerInfo> samplers;
  std::vector<ITextureInfo> textures;
  std::vector<IBufferInfo> buffers;
  std::vector<IImageInfo> images;
  std::vector<IInputAttachmentInfo> subpassInputs;
  std::vector<IDescriptorInfo> descriptors;

  // "glsl1", "glsl3" or "glsl4"; null for any other name.
  const IShaderSource* getSource(const std::string& version) const {
    if (version == "glsl1") return &glsl1;
    if (version == "glsl3") return &glsl3;
    if (version == "glsl4") return &glsl4;
    return nullptr;
  }
  IShaderSource* getSource(const std::string& version) {
    return const_cast<IShaderSource*>(static_cast<const IShaderInfo*>(this)->getSource(version));
  }
};

// Per macro name, the values whose shader variants are built ahead of use.
using IPreCompileInfoValueType = boost::variant2::variant<boost::variant2::monostate, std::vector<bool>,
                                                          std::vector<int32_t>, std::vector<std::string>>;
using IPreCompileInfo = std::unordered_map<std::string, IPreCompileInfoValueType>;

// ---------------------------------------------------------------------------------------------------------

namespace render {
class PipelineRuntime;
}  // namespace render

class EffectAsset;

// The classic program library as effects reach it. The library is built above the assets (it reads these
// records), so it implements this and installs itself with EffectAsset::setClassicProgramLibrary while it
// lives (ProgramLib's constructor and destructor); null while none exists.
class EffectProgramLibrary {
 public:
  // Defines every shader of the effect and links its pass properties.
  virtual void registerEffect(EffectAsset* effect) = 0;
  // Builds (or finds) the shader of one variant of the program; the pipeline's macros are written into
  // defines first.
  virtual void compileVariant(gfx::Device* device, const std::string& program, MacroRecord& defines,
                              render::PipelineRuntime* pipeline) = 0;

 protected:
  EffectProgramLibrary() = default;
  EffectProgramLibrary(const EffectProgramLibrary&) = default;
  EffectProgramLibrary& operator=(const EffectProgramLibrary&) = default;
  ~EffectProgramLibrary() = default;
};

class EffectAsset : public Asset {
 public:
  using RegisteredEffectAssetMap = std::unordered_map<std::string, IntrusivePtr<EffectAsset>>;

  EffectAsset() = default;
  ~EffectAsset() override = default;

  // The registry: effects by name (the first of a name stays), found by name then uuid.
  static void registerAsset(EffectAsset* asset);
  static void remove(const std::string& name);
  static void remove(EffectAsset* asset);
  static EffectAsset* get(const std::string& name);
  static RegisteredEffectAssetMap& getAll() { return effects; }
  static bool isLayoutValid() { return layoutValid; }
  static void setLayoutValid() { layoutValid = true; }
  // The installed classic program library (null while none exists); a library installs itself when made
  // and clears itself when destroyed, if it is still the one installed.
  static EffectProgramLibrary* getClassicProgramLibrary() { return classicProgramLibrary; }
  static void setClassicProgramLibrary(EffectProgramLibrary* library) { classicProgramLibrary = library; }

  // Registers the effect by name and hands it to the program library in use: the render-graph one (after
  // linking pass properties) or else the classic one (a warning without either); precompiles once the
  // engine has started.
  void onLoaded() override;
  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  void initDefault(const boost::optional<std::string>& uuid) override;
  using Asset::initDefault;
  bool validate() const override { return !_techniques.empty() && !_shaders.empty(); }

  // Builds the listed combinations of every shader through the program library; skipped (with a warning)
  // while there is no root or pipeline, so a later engine start or load builds them.
  void precompile();

  bool hideInEditor{false};
  std::vector<ITechniqueInfo> _techniques;
  std::vector<IShaderInfo> _shaders;
  std::vector<IPreCompileInfo> _combinations;

  const std::vector<ITechniqueInfo>& getTechniques() const { return _techniques; }
  std::vector<ITechniqueInfo>& getTechniques() { return _techniques; }
  void setTechniques(const std::vector<ITechniqueInfo>& v) { _techniques = v; }
  const std::vector<IShaderInfo>& getShaders() const { return _shaders; }
  std::vector<IShaderInfo>& getShaders() { return _shaders; }
  void setShaders(const std::vector<IShaderInfo>& v) { _shaders = v; }
  const std::vector<IPreCompileInfo>& getCombinations() const { return _combinations; }
  void setCombinations(const std::vector<IPreCompileInfo>& v) { _combinations = v; }

 protected:
  int32_t _engineStatusListenerId{0};

  static RegisteredEffectAssetMap effects;
  static bool layoutValid;
  static EffectProgramLibrary* classicProgramLibrary;
};

// Points every pass with a property index (and no properties of its own) at the properties of the pass of
// its technique that index names; an index naming no pass is logged and left.
void linkPassProperties(EffectAsset* effect);

// The macro records of a combination record: the cartesian product of its value lists in key order.
std::vector<MacroRecord> generateMacroRecords(const IPreCompileInfo& combination);

}  // namespace qn
