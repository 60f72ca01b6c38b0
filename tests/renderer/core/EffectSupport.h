#pragma once
// Effects of our own for the program-library, pass and material tests: "builtin-unlit" (GLSL under
// tests/data/effects, built-in blocks of sets 0 and 2, a material block and texture of set 1) and small
// records made on the spot.
#include <string>

#include "core/assets/EffectAsset.h"
#include "support/PipelineEffects.h"

namespace qn {
namespace test {

inline IDefineInfo numberDefine(const std::string& name, int32_t lo, int32_t hi) {
  IDefineInfo d;
  d.name = name;
  d.type = "number";
  d.range = std::vector<int32_t>{lo, hi};
  return d;
}

inline IDefineInfo stringDefine(const std::string& name, std::vector<std::string> options) {
  IDefineInfo d;
  d.name = name;
  d.type = "string";
  d.options = std::move(options);
  return d;
}

// The unlit program: mainColor, tilingOffset and alphaThreshold in block "Constants" (binding 0, set 1),
// mainTexture at binding 1; QNGlobal and QNCamera (set 0) and QNLocal (set 2) as built-ins.
inline IShaderInfo unlitShader(uint32_t hash = 4242) {
  IShaderInfo s = shaderFromFiles("unlit", hash, "effects/builtin-unlit/unlit");
  s.builtins.globals.blocks = {{"QNGlobal", {}}, {"QNCamera", {}}};
  s.builtins.locals.blocks = {{"QNLocal", {}}};
  s.defines = {boolDefine("USE_TEXTURE"), boolDefine("ALPHA_TEST")};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}},
                  {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1, {}}};
  IBlockInfo block;
  block.binding = 0;
  block.name = "Constants";
  block.members = {{"mainColor", gfx::Type::FLOAT4, 1}, {"tilingOffset", gfx::Type::FLOAT4, 1},
                   {"alphaThreshold", gfx::Type::FLOAT, 1}};
  block.stageFlags = gfx::ShaderStageFlagBit::VERTEX | gfx::ShaderStageFlagBit::FRAGMENT;
  s.blocks = {block};
  s.samplerTextures = {fragmentTexture(1, "mainTexture", gfx::Type::SAMPLER2D)};
  return s;
}

// A pass description of the unlit program with the given defines.
inline IPassInfoFull unlitPass(MacroRecord defines = {}) {
  IPassInfoFull p;
  p.program = "unlit";
  p.defines = std::move(defines);
  return p;
}

// An effect named name with one technique of two unlit passes: pass 0 with a linear "mainColor", a float
// "alphaThreshold" and a "mainTexture"; pass 1 sharing pass 0's properties through propertyIndex 0.
inline IntrusivePtr<EffectAsset> twoPassEffect(const std::string& name = "two-pass") {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  effect->_shaders = {unlitShader()};
  ITechniqueInfo tech;
  IPassInfoFull p0 = unlitPass();
  PassPropertyInfoMap props;
  IPropertyInfo color;
  color.type = static_cast<int32_t>(gfx::Type::FLOAT4);
  color.value = IPropertyValue(std::vector<float>{1, 1, 1, 1});
  color.linear = true;
  props["mainColor"] = color;
  IPropertyInfo threshold;
  threshold.type = static_cast<int32_t>(gfx::Type::FLOAT);
  threshold.value = IPropertyValue(std::vector<float>{0.5F});
  props["alphaThreshold"] = threshold;
  IPropertyInfo tex;
  tex.type = static_cast<int32_t>(gfx::Type::SAMPLER2D);
  tex.value = IPropertyValue(std::string("white"));
  props["mainTexture"] = tex;
  p0.properties = props;
  IPassInfoFull p1 = unlitPass();
  p1.propertyIndex = 0;
  p1.phase = std::string("second");
  tech.passes = {p0, p1};
  effect->_techniques = {tech};
  return effect;
}

}  // namespace test
}  // namespace qn
