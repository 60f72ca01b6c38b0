#pragma once
// Effects of our own for the pipeline's built-in materials: "pipeline/skybox" (the sky cube, sampling its
// material's "environmentMap", RGBE or not) and "pipeline/planar-shadow" (geometry flattened onto the shadow
// plane along the main light, per-model or instanced), GLSL under tests/data/effects/pipeline; and the flat
// and lit programs of the forward-queue tests (tests/data/effects/forward-lit).
#include <fstream>
#include <sstream>
#include <string>

#include "core/assets/EffectAsset.h"

namespace qn {
namespace test {

inline std::string readTestFile(const std::string& relative) {
  std::ifstream in(std::string(QUARN_TEST_DATA_DIR) + "/" + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline IDefineInfo boolDefine(const std::string& name) {
  IDefineInfo d;
  d.name = name;
  d.type = "boolean";
  return d;
}

// A shader record named name with the GLSL of <dir>/<file>.vert and .frag under tests/data.
inline IShaderInfo shaderFromFiles(const std::string& name, uint32_t hash, const std::string& path) {
  IShaderInfo s;
  s.name = name;
  s.hash = hash;
  s.glsl4.vert = readTestFile(path + ".vert");
  s.glsl4.frag = readTestFile(path + ".frag");
  return s;
}

inline ISamplerTextureInfo fragmentTexture(uint32_t binding, const std::string& name, gfx::Type type) {
  ISamplerTextureInfo t;
  t.binding = binding;
  t.name = name;
  t.type = type;
  t.count = 1;
  t.stageFlags = gfx::ShaderStageFlagBit::FRAGMENT;
  return t;
}

// An effect of one technique with one pass.
inline IntrusivePtr<EffectAsset> onePassEffect(const std::string& name, const IShaderInfo& shader,
                                               const IPassInfoFull& pass) {
  ITechniqueInfo tech;
  tech.passes = {pass};
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  effect->_shaders = {shader};
  effect->_techniques = {tech};
  return effect;
}

// A program of the forward-queue tests: the model at its world position under the camera. Lit, it writes
// the forward light's colour times its intensity (the additive pass); flat, the given RGBA colour.
inline IShaderInfo forwardProgram(const std::string& name, uint32_t hash, bool lit, const std::string& flatRGBA) {
  IShaderInfo s;
  s.name = name;
  s.hash = hash;
  s.glsl4.vert = readTestFile("effects/forward-lit/model.vert");
  s.glsl4.frag = lit ? readTestFile("effects/forward-lit/lit.frag")
                     : "precision highp float;\nlayout(location = 0) out vec4 fragColor;\nvoid main() { fragColor = vec4(" +
                           flatRGBA + "); }\n";
  s.builtins.globals.blocks = {{"QNCamera", {}}};
  s.builtins.locals.blocks = {{"QNLocal", {}}};
  if (lit) s.builtins.locals.blocks.push_back({"QNForwardLight", {}});
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}}};
  return s;
}

inline IntrusivePtr<EffectAsset> skyboxEffect() {
  IShaderInfo s = shaderFromFiles("pipeline-skybox", 7101, "effects/pipeline/skybox");
  s.builtins.globals.blocks = {{"QNCamera", {}}};
  s.defines = {boolDefine("USE_RGBE_CUBEMAP"), boolDefine("QN_USE_HDR")};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}}};
  s.samplerTextures = {fragmentTexture(0, "environmentMap", gfx::Type::SAMPLER_CUBE)};

  IPassInfoFull pass;
  pass.program = "pipeline-skybox";
  IPropertyInfo mapProperty;
  mapProperty.type = static_cast<int32_t>(gfx::Type::SAMPLER_CUBE);
  mapProperty.value = IPropertyValue(std::string("default"));  // "default-cube-texture"
  pass.properties = PassPropertyInfoMap{{"environmentMap", mapProperty}};
  pass.priority = 245;  // after the opaque queue's default
  RasterizerStateInfo raster;
  raster.cullMode = gfx::CullMode::NONE;  // seen from inside
  pass.rasterizerState = raster;
  DepthStencilStateInfo depth;
  depth.depthTest = true;
  depth.depthWrite = false;
  depth.depthFunc = gfx::ComparisonFunc::LESS_EQUAL;
  pass.depthStencilState = depth;
  return onePassEffect("pipeline/skybox", s, pass);
}

inline IntrusivePtr<EffectAsset> planarShadowEffect() {
  IShaderInfo s = shaderFromFiles("pipeline-planar-shadow", 7102, "effects/pipeline/planar-shadow");
  s.builtins.globals.blocks = {{"QNCamera", {}}, {"QNShadow", {}}};
  s.builtins.locals.blocks = {{"QNLocal", {"!USE_INSTANCING"}}};
  s.defines = {boolDefine("USE_INSTANCING")};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}},
                  {"a_matWorld0", gfx::Format::RGBA32F, false, 1, true, 1, {"USE_INSTANCING"}},
                  {"a_matWorld1", gfx::Format::RGBA32F, false, 1, true, 2, {"USE_INSTANCING"}},
                  {"a_matWorld2", gfx::Format::RGBA32F, false, 1, true, 3, {"USE_INSTANCING"}}};

  IPassInfoFull pass;
  pass.program = "pipeline-planar-shadow";
  pass.phase = std::string("planar-shadow");
  DepthStencilStateInfo depth;
  depth.depthTest = true;
  depth.depthWrite = false;
  pass.depthStencilState = depth;
  BlendTargetInfo target;  // the shadow colour's alpha darkens what is below
  target.blend = true;
  target.blendSrc = gfx::BlendFactor::SRC_ALPHA;
  target.blendDst = gfx::BlendFactor::ONE_MINUS_SRC_ALPHA;
  target.blendSrcAlpha = gfx::BlendFactor::ONE;
  target.blendDstAlpha = gfx::BlendFactor::ONE_MINUS_SRC_ALPHA;
  BlendStateInfo blend;
  blend.targets = BlendTargetInfoList{target};
  pass.blendState = blend;
  return onePassEffect("pipeline/planar-shadow", s, pass);
}

// The deferred pipeline's full-screen effects: "pipeline/deferred-lighting" (the G-buffer and depth at
// material bindings 0 to 3, the cluster buffers at 4 to 6, the deferred light block in the local set),
// "pipeline/bloom" (eight passes of one program: prefilter, downsample, upsample, combine, three more
// downsamples and an upsample, chosen by BLOOM_PASS) and "pipeline/post-process".
inline IShaderInfo fullScreenProgram(const std::string& name, uint32_t hash, const std::string& frag) {
  IShaderInfo s;
  s.name = name;
  s.hash = hash;
  s.glsl4.vert = readTestFile("effects/pipeline/fullscreen-quad.vert");
  s.glsl4.frag = readTestFile("effects/pipeline/" + frag + ".frag");
  s.attributes = {{"a_position", gfx::Format::RG32F, false, 0, false, 0, {}},
                  {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1, {}}};
  return s;
}

inline IntrusivePtr<EffectAsset> fullScreenEffect(const std::string& name, const IShaderInfo& shader,
                                                  std::vector<IPassInfoFull> passes) {
  ITechniqueInfo tech;
  tech.passes = std::move(passes);
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  effect->_shaders = {shader};
  effect->_techniques = {tech};
  return effect;
}

inline IPassInfoFull fullScreenPass(const std::string& program, MacroRecord defines = {}) {
  IPassInfoFull pass;
  pass.program = program;
  if (!defines.empty()) pass.embeddedMacros = std::move(defines);
  DepthStencilStateInfo depth;
  depth.depthTest = false;
  depth.depthWrite = false;
  pass.depthStencilState = depth;
  RasterizerStateInfo raster;
  raster.cullMode = gfx::CullMode::NONE;
  pass.rasterizerState = raster;
  return pass;
}

inline IntrusivePtr<EffectAsset> deferredLightingEffect() {
  IShaderInfo s = fullScreenProgram("pipeline-deferred-lighting", 7103, "deferred-lighting");
  s.builtins.globals.blocks = {{"QNCamera", {}}};
  s.builtins.locals.blocks = {{"QNForwardLight", {"!QN_ENABLE_CLUSTERED_LIGHT_CULLING"}}};
  s.samplerTextures = {fragmentTexture(0, "gbuffer_albedoMap", gfx::Type::SAMPLER2D),
                       fragmentTexture(1, "gbuffer_normalMap", gfx::Type::SAMPLER2D),
                       fragmentTexture(2, "gbuffer_emissiveMap", gfx::Type::SAMPLER2D),
                       fragmentTexture(3, "depth_stencil", gfx::Type::SAMPLER2D)};
  const char* buffers[3] = {"b_qnLightsBuffer", "b_clusterLightIndicesBuffer", "b_clusterLightGridBuffer"};
  for (uint32_t i = 0; i < 3; ++i) {
    IBufferInfo b;
    b.binding = 4 + i;
    b.name = buffers[i];
    b.memoryAccess = gfx::MemoryAccessBit::READ_ONLY;
    b.stageFlags = gfx::ShaderStageFlagBit::FRAGMENT;
    s.buffers.push_back(b);
  }
  return fullScreenEffect("pipeline/deferred-lighting", s, {fullScreenPass("pipeline-deferred-lighting")});
}

inline IntrusivePtr<EffectAsset> bloomEffect() {
  IShaderInfo s = fullScreenProgram("pipeline-bloom", 7104, "bloom");
  IDefineInfo pass;
  pass.name = "BLOOM_PASS";
  pass.type = "number";
  pass.range = std::vector<int32_t>{0, 3};
  s.defines = {pass};
  IBlockInfo block;
  block.binding = 0;
  block.name = "BloomUBO";
  block.members = {{"texSize", gfx::Type::FLOAT4, 1}};
  block.stageFlags = gfx::ShaderStageFlagBit::FRAGMENT;
  s.blocks = {block};
  s.samplerTextures = {fragmentTexture(1, "outputResultMap", gfx::Type::SAMPLER2D),
                       fragmentTexture(2, "bloomTexture", gfx::Type::SAMPLER2D)};
  std::vector<IPassInfoFull> passes;
  for (int32_t kind : {0, 1, 2, 3, 1, 1, 1, 2}) {
    passes.push_back(fullScreenPass("pipeline-bloom", MacroRecord{{"BLOOM_PASS", MacroValue(kind)}}));
  }
  return fullScreenEffect("pipeline/bloom", s, passes);
}

inline IntrusivePtr<EffectAsset> postProcessEffect() {
  IShaderInfo s = fullScreenProgram("pipeline-post-process", 7105, "post-process");
  IDefineInfo aa;
  aa.name = "ANTIALIAS_TYPE";
  aa.type = "number";
  aa.range = std::vector<int32_t>{0, 3};
  s.defines = {boolDefine("QN_USE_HDR"), aa};
  s.samplerTextures = {fragmentTexture(0, "outputResultMap", gfx::Type::SAMPLER2D)};
  return fullScreenEffect("pipeline/post-process", s, {fullScreenPass("pipeline-post-process")});
}

}  // namespace test
}  // namespace qn
