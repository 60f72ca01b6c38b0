/*
 * Keeps shader program templates and builds their variants on demand. registerEffect passes each
 * shader of an effect to define, which stores the template by name and its binding information by
 * hash. getGFXShader then merges in the pipeline's macros, looks for the variant key in the shader
 * cache and, on a miss, assembles the source and creates the shader. Set and pipeline layouts are
 * created on first use and kept in the template info. An effect must therefore be registered
 * before its programs are requested.
 */
#include "renderer/core/ProgramLib.h"

#include <exception>
#include <sstream>

#include "base/ErrorTally.h"
#include "base/Log.h"
#include "renderer/core/PassUtils.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {

// Points to the library constructed last and becomes null when that one is destroyed; it does not
// own it.
ProgramLib* ProgramLib::instance = nullptr;

namespace {

// Adds up member sizes times counts without any padding: a member of size 16 with count 2 adds 32.
uint32_t blockSize(const IBlockInfo& block) {
  uint32_t size = 0;
  for (const auto& m : block.members) size += gfx::getTypeSize(m.type) * m.count;
  return size;
}

}  // namespace

// The result selects which source text of a template is compiled. A null device falls through to
// the default.
std::string getDeviceShaderVersion(const gfx::Device* device) {
  const uint32_t api = device != nullptr ? static_cast<uint32_t>(device->getGfxAPI()) : 0;
  switch (api) {
    case 1:
    case 6:
      return "glsl1";
    case 2:
    case 7:
      return "glsl3";
    default:
      return "glsl4";
  }
}

// Adds the builtins a template names to its shader description, taking their details from the
// given set layout; those the layout lacks are logged and left out. Each call inserts again, so it
// must run once per info and set: define calls it only for a new hash, getGFXShader only while
// there is no pipeline layout. Any type other than "globals" selects the locals.
void insertBuiltinBindings(const IProgramInfo& tmpl, ITemplateInfo& info,
                           const pipeline::DescriptorSetLayoutInfos& source, const std::string& type) {
  const IBuiltinInfo& target = type == "globals" ? tmpl.builtins.globals : tmpl.builtins.locals;
  // A typeMask of 0 accepts any descriptor type; otherwise the type must share a bit with the
  // mask.
  auto hasBinding = [&](uint32_t binding, uint32_t typeMask) {
    for (const auto& b : source.bindings) {
      if (b.binding == binding && (typeMask == 0 || (static_cast<uint32_t>(b.descriptorType) & typeMask) != 0)) {
        return true;
      }
    }
    return false;
  };

  gfx::UniformBlockList blocks;
  for (const auto& b : target.blocks) {
    auto it = source.blocks.find(b.name);
    if (it == source.blocks.end() || !hasBinding(it->second.binding, 0)) {
      QN_LOGW("builtin UBO '%s' not available !", b.name.c_str());
      continue;
    }
    blocks.push_back(it->second);
  }
  // Builtins go in front and keep their own order: A and B ahead of C give A, B, C. As define adds
  // the locals first and getGFXShader the globals later, the globals end up foremost.
  info.shaderInfo.blocks.insert(info.shaderInfo.blocks.begin(), blocks.begin(), blocks.end());

  gfx::UniformSamplerTextureList samplers;
  for (const auto& s : target.samplerTextures) {
    auto it = source.samplers.find(s.name);
    if (it == source.samplers.end() || !hasBinding(it->second.binding, 0x1F0)) {
      QN_LOGW("builtin samplerTexture '%s' not available !", s.name.c_str());
      continue;
    }
    samplers.push_back(it->second);
  }
  info.shaderInfo.samplerTextures.insert(info.shaderInfo.samplerTextures.begin(), samplers.begin(), samplers.end());
}

ProgramLib::ProgramLib() {
  _templates.max_load_factor(1.0F);
  _shaderCache.max_load_factor(1.0F);
  _templateInfos.max_load_factor(1.0F);
  instance = this;
  EffectAsset::setClassicProgramLibrary(this);
}

ProgramLib::~ProgramLib() {
  // Both pointers are compared first, so destroying an older library leaves a newer one
  // registered.
  if (instance == this) instance = nullptr;
  if (EffectAsset::getClassicProgramLibrary() == this) EffectAsset::setClassicProgramLibrary(nullptr);
  _templateInfos.clear();  // releases set layouts and pipeline layouts
  _shaderCache.clear();    // a release of each reference, no destroy
  _templates.clear();
}

void ProgramLib::registerEffect(EffectAsset* effect) {
  if (effect == nullptr) return;
  for (auto& shader : effect->getShaders()) {
    // The try sits inside the loop, so a shader that throws does not keep the following ones from
    // being defined.
    try {
      IProgramInfo* tmpl = define(shader);
      tmpl->effectName = effect->getName();
    } catch (const std::exception& e) {
      // Malformed effect data must not escape into the loader; the shader stays undefined.
      QN_LOG_ERROR_AT("renderer/core/ProgramLib", __LINE__, "effect '%s', shader '%s': %s",
                      effect->getName().c_str(), shader.name.c_str(), e.what());
    }
  }
  linkPassProperties(effect);
}

// A known name with an unchanged hash returns the stored template untouched. A changed hash
// overwrites the entry in place, so pointers handed out earlier stay valid but show the new
// content.
IProgramInfo* ProgramLib::define(IShaderInfo& shader) {
  auto existing = _templates.find(shader.name);
  if (existing != _templates.end() && existing->second.hash == shader.hash) return &existing->second;

  IProgramInfo& tmpl = _templates[shader.name];
  tmpl.copyFrom(shader);
  render::populateMacros(tmpl);

  // Infos are keyed by hash, so a second name with the same hash shares the first one's bindings
  // and layouts.
  if (_templateInfos.count(tmpl.hash) != 0) return &tmpl;

  ITemplateInfo info;
  // Equals the number of the template's own blocks: three blocks give 3. Builtin blocks are not
  // counted.
  info.samplerBindingStart = static_cast<int32_t>(tmpl.blocks.size());
  const uint32_t material = pipeline::materialSet;
  for (const auto& block : tmpl.blocks) {
    info.blockSizes.push_back(static_cast<int32_t>(blockSize(block)));
    // Each resource is entered twice, as a binding for the set layout and in the shader
    // description. Both entries must carry the same binding number.
    info.bindings.push_back({block.binding, gfx::DescriptorType::UNIFORM_BUFFER, 1, block.stageFlags, {}});
    gfx::UniformBlock ub{material, block.binding, block.name, {}, 1, 0};
    for (const auto& m : block.members) ub.members.push_back({m.name, m.type, m.count});
    info.shaderInfo.blocks.push_back(std::move(ub));
  }
  for (const auto& s : tmpl.samplerTextures) {
    info.bindings.push_back({s.binding, gfx::DescriptorType::SAMPLER_TEXTURE, s.count, s.stageFlags, {}});
    info.shaderInfo.samplerTextures.push_back({material, s.binding, s.name, s.type, s.count, 0});
  }
  for (const auto& s : tmpl.samplers) {
    info.bindings.push_back({s.binding, gfx::DescriptorType::SAMPLER, s.count, s.stageFlags, {}});
    info.shaderInfo.samplers.push_back({material, s.binding, s.name, s.count, 0});
  }
  for (const auto& t : tmpl.textures) {
    info.bindings.push_back({t.binding, gfx::DescriptorType::TEXTURE, t.count, t.stageFlags, {}});
    info.shaderInfo.textures.push_back({material, t.binding, t.name, t.type, t.count, 0});
  }
  for (const auto& b : tmpl.buffers) {
    info.bindings.push_back({b.binding, gfx::DescriptorType::STORAGE_BUFFER, 1, b.stageFlags, {}});
    info.shaderInfo.buffers.push_back({material, b.binding, b.name, 1, b.memoryAccess, 0});
  }
  for (const auto& i : tmpl.images) {
    info.bindings.push_back({i.binding, gfx::DescriptorType::STORAGE_IMAGE, i.count, i.stageFlags, {}});
    info.shaderInfo.images.push_back({material, i.binding, i.name, i.type, i.count, i.memoryAccess, 0});
  }
  for (const auto& s : tmpl.subpassInputs) {
    info.bindings.push_back({s.binding, gfx::DescriptorType::INPUT_ATTACHMENT, s.count, s.stageFlags, {}});
    info.shaderInfo.subpassInputs.push_back({material, s.binding, s.name, s.count, 0});
  }
  for (const auto& a : tmpl.attributes) {
    info.vertexAttributes.push_back({a.name, a.format, a.isNormalized, 0, a.isInstanced, a.location});
  }
  // The locals go only into the shader description. Their bindings belong to the local set, while
  // info.bindings describes the material set.
  insertBuiltinBindings(tmpl, info, pipeline::localSetLayoutInfos, "locals");
  // The sources stay empty until getGFXShader fills index 0 with vertex and index 1 with fragment
  // text, so this order must hold.
  info.shaderInfo.stages.push_back({gfx::ShaderStageFlagBit::VERTEX, ""});
  info.shaderInfo.stages.push_back({gfx::ShaderStageFlagBit::FRAGMENT, ""});
  info.handleMap = genHandles(tmpl);
  _templateInfos.emplace(tmpl.hash, std::move(info));
  return &tmpl;
}

IProgramInfo* ProgramLib::getTemplate(const std::string& name) {
  auto it = _templates.find(name);
  return it != _templates.end() ? &it->second : nullptr;
}

// Goes from name to hash to info, so names with equal hashes yield the same object. Null when
// either step finds nothing.
ITemplateInfo* ProgramLib::getTemplateInfo(const std::string& name) {
  auto it = _templates.find(name);
  if (it == _templates.end()) return nullptr;
  auto info = _templateInfos.find(it->second.hash);
  return info != _templateInfos.end() ? &info->second : nullptr;
}

// Creates the material and local layouts together on the first call for a template; later calls
// return them whichever device is passed. The global slot stays empty until getGFXShader sets it.
// The info keeps ownership of the returned layout.
gfx::DescriptorSetLayout* ProgramLib::getDescriptorSetLayout(gfx::Device* device, const std::string& name,
                                                             bool isLocal) {
  ITemplateInfo* info = getTemplateInfo(name);
  if (info == nullptr || device == nullptr) return nullptr;
  if (info->setLayouts.empty()) {
    info->setLayouts.resize(3);
    gfx::DescriptorSetLayoutInfo materialInfo;
    materialInfo.bindings = info->bindings;
    info->setLayouts[pipeline::materialSet] = device->createDescriptorSetLayout(materialInfo);
    gfx::DescriptorSetLayoutInfo localInfo;
    localInfo.bindings = pipeline::localSetLayoutInfos.bindings;
    info->setLayouts[pipeline::localSet] = device->createDescriptorSetLayout(localInfo);
  }
  return info->setLayouts[isLocal ? pipeline::localSet : pipeline::materialSet].get();
}

// An undefined program gives a warning and an empty key.
std::string ProgramLib::getKey(const std::string& name, const MacroRecord& defines) {
  const IProgramInfo* tmpl = getTemplate(name);
  if (tmpl == nullptr) {
    QN_LOGW("program '%s' is not defined", name.c_str());
    return {};
  }
  return getVariantKey(*tmpl, defines);
}

// Drops the cached variants that carry all the given macros: for USE_A=1 and NUM=2, "sky|USE_A1"
// stays and "sky|USE_A1|NUM2" goes. An empty record drops nothing, although it would otherwise
// match every variant.
void ProgramLib::destroyShaderByDefines(const MacroRecord& defines) {
  if (defines.empty()) return;
  std::vector<std::string> patterns;
  patterns.reserve(defines.size());
  // Written in the form of the name segments: USE_A with the value true becomes USE_A1.
  for (const auto& d : defines) patterns.push_back(d.first + macroValueAsString(d.second));

  // A variant's instance name is "program|NAMEvalue|..." over its non-default macros: match whole segments,
  // so USE_A1 never matches USE_A10 and a key's hexadecimal text is never mistaken for a macro.
  for (auto it = _shaderCache.begin(); it != _shaderCache.end();) {
    const gfx::Shader* shader = it->second.get();
    std::vector<std::string> segments;
    if (shader != nullptr) {
      std::stringstream ss(shader->getName());
      std::string seg;
      bool first = true;
      while (std::getline(ss, seg, '|')) {
        // The first piece is the program name and is skipped: "sky|USE_A1|NUM4" leaves USE_A1 and
        // NUM4.
        if (!first) segments.push_back(seg);
        first = false;
      }
    }
    bool selected = true;
    for (const auto& p : patterns) {
      if (p.empty()) continue;
      bool found = false;
      for (const auto& seg : segments) {
        if (seg == p) {
          found = true;
          break;
        }
      }
      if (!found) {
        selected = false;
        break;
      }
    }
    if (!selected) {
      ++it;
      continue;
    }
    QN_LOGD("destroyed shader %s", it->first.c_str());
    // Acts on the shared object, so other holders of a reference are affected too. The erase below
    // then releases the cache's own reference and gives the next position.
    if (it->second) it->second->destroy();
    it = _shaderCache.erase(it);
  }
}

// Returns a cached variant or builds it. The result is null without a pipeline or template, when a
// macro value holds a line break, or when a build is needed and the device or template info is
// missing.
gfx::Shader* ProgramLib::getGFXShader(gfx::Device* device, const std::string& name, MacroRecord& defines,
                                      render::PipelineRuntime* pipeline, std::string* key) {
  if (pipeline == nullptr) {
    QN_LOGW("getGFXShader: no render pipeline to build program '%s' for", name.c_str());
    return nullptr;
  }
  // The pipeline's values replace the caller's and remain in the caller's record. This comes
  // before the key is computed, so a computed key covers them.
  for (const auto& macro : pipeline->getMacros()) defines[macro.first] = macro.second;

  auto tmplIt = _templates.find(name);
  if (tmplIt == _templates.end()) {
    QN_LOGW("getGFXShader: program '%s' is not defined", name.c_str());
    return nullptr;
  }
  IProgramInfo& tmpl = tmplIt->second;
  // Each macro becomes one "#define" line: a value with a line break would add lines of its own to the
  // source.
  for (const auto& d : defines) {
    const auto* text = boost::variant2::get_if<std::string>(&d.second);
    if (text != nullptr && text->find_first_of("\r\n") != std::string::npos) {
      QN_LOG_ERROR_AT("renderer/core/ProgramLib", __LINE__,
                      "getGFXShader: program '%s': the value of macro '%s' holds a line break", name.c_str(),
                      d.first.c_str());
      return nullptr;
    }
  }
  // A supplied key is used as it is, and a hit compares nothing else, so it must have been derived
  // for this program and these macros.
  const std::string variantKey = key != nullptr ? *key : getVariantKey(tmpl, defines);
  auto cached = _shaderCache.find(variantKey);
  if (cached != _shaderCache.end()) return cached->second.get();

  auto infoIt = _templateInfos.find(tmpl.hash);
  if (infoIt == _templateInfos.end() || device == nullptr) {
    QN_LOGW("getGFXShader: program '%s' has no template info", name.c_str());
    return nullptr;
  }
  ITemplateInfo& info = infoIt->second;

  // Done once per template info: the global set layout comes from the pipeline of the first build,
  // and later variants share the resulting pipeline layout.
  if (!info.pipelineLayout) {
    // Called for its side effect: it sizes setLayouts, which must happen before the global slot is
    // assigned.
    getDescriptorSetLayout(device, name);
    insertBuiltinBindings(tmpl, info, pipeline::globalSetLayoutInfos, "globals");
    info.setLayouts[pipeline::globalSet] = pipeline->getDescriptorSetLayout();
    gfx::PipelineLayoutInfo layoutInfo;
    // The position in this list is the set number, so the order must not change.
    for (const auto& l : info.setLayouts) layoutInfo.setLayouts.push_back(l.get());
    info.pipelineLayout = device->createPipelineLayout(layoutInfo);
  }

  const std::vector<IMacroInfo> macros = prepareDefines(defines, tmpl.defines);
  // The line break after the constant macros keeps the first define off their last line. A macro
  // USE_A with value 1 then adds "#define USE_A 1".
  std::string prefix = pipeline->getConstantMacros() + tmpl.constantMacros + "\n";
  for (const auto& m : macros) prefix += "#define " + m.name + " " + m.value + "\n";

  // The effect's own text starts again at line 1, so a compile error gives the line of the effect's source
  // rather than of the assembled one.
  prefix += "#line 1\n";

  const IShaderSource* src = tmpl.getSource(getDeviceShaderVersion(device));
  // The info is shared by the template's variants, so sources, attributes and name are overwritten
  // for each build. If no source fits the version, the stage gets the prefix alone.
  info.shaderInfo.stages[0].source = prefix + (src != nullptr ? src->vert : std::string());
  info.shaderInfo.stages[1].source = prefix + (src != nullptr ? src->frag : std::string());
  info.shaderInfo.attributes = selectActiveAttributes(tmpl, info, defines);
  // destroyShaderByDefines reads the macros back out of this name, so the two must agree on its
  // format.
  info.shaderInfo.name = makeShaderInstanceName(name, macros);
  info.shaderInfo.hash = tmpl.hash;
  {
    // Gives text such as: effect 'sky', program 'sky-vs', defines USE_A=1. Without macros it ends
    // in "defines none".
    std::string origin = "effect '" + tmpl.effectName + "', program '" + name + "', defines";
    if (macros.empty()) origin += " none";
    for (const auto& m : macros) origin += " " + m.name + "=" + m.value;
    noteShaderOrigin(info.shaderInfo.name, origin);
  }

  IntrusivePtr<gfx::Shader> shader = device->createShader(info.shaderInfo);
  // The cache's reference keeps the raw pointer returned below valid until the entry is removed.
  _shaderCache[variantKey] = shader;
  return shader.get();
}

// Fills the cache ahead of use and ignores the returned pointer, since the cache holds the shader.
// The pipeline's macros are written into defines here as well.
void ProgramLib::compileVariant(gfx::Device* device, const std::string& program, MacroRecord& defines,
                                render::PipelineRuntime* pipeline) {
  getGFXShader(device, program, defines, pipeline);
}

}  // namespace qn
