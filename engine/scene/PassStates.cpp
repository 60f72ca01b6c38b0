// The pass's pipeline states, its hash, shader compilation and variants.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "core/script/ArrayBuffer.h"
#include "core/RootServices.h"
#include "renderer/core/PassUtils.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Pass.h"

namespace qn {
namespace scene {

namespace {

// Needs r from 1 to 31, since r = 0 would shift by 32 bits, which C++ leaves undefined; combine
// passes 15 and 13. Bits pushed out at the top come back at the bottom: rotl(0x80000001, 1) is 3.
inline uint32_t rotl(uint32_t x, uint32_t r) { return (x << r) | (x >> (32U - r)); }

// Murmur3's mixing of one 32-bit value into a running hash.
inline void combine(uint32_t& h, uint32_t v) {
  uint32_t k = v * 0xCC9E2D51U;
  k = rotl(k, 15) * 0x1B873593U;
  h ^= k;
  h = rotl(h, 13) * 5U + 0xE6546B64U;
}

template <typename E>
inline uint32_t u(E e) {
  return static_cast<uint32_t>(e);
}

uint32_t floatBits(float f) {
  if (f == 0.F) return 0;  // 0.0 and -0.0 hash alike
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

}  // namespace

// Copies only the optional fields that are set, so the pass keeps its present value for the
// others. _hash is not refreshed: it describes the old states until _updatePassHash or tryCompile
// runs.
void Pass::fillPipelineInfo(Pass* pass, const IPassInfoFull& info) {
  if (pass == nullptr) return;
  if (info.priority) pass->_priority = static_cast<uint32_t>(*info.priority);
  if (info.primitive) pass->_primitive = *info.primitive;
  if (info.stage) pass->_stage = *info.stage;
  if (info.dynamicStates) pass->_dynamicStates = *info.dynamicStates;
  if (info.phase) {
    pass->_phaseString = *info.phase;
    pass->_phase = pipeline::getPhaseID(pass->_phaseString);
  }
  if (info.blendState) {
    const BlendStateInfo& bs = *info.blendState;
    if (bs.targets) {
      // Resizing first gives each index below an element to write to, and drops surplus targets: a
      // pass with two targets and a list of one ends with one.
      pass->_blendState.targets.resize(bs.targets->size());
      for (size_t i = 0; i < bs.targets->size(); ++i) (*bs.targets)[i].assignToGFXBlendTarget(pass->_blendState.targets[i]);
    }
    if (bs.isA2C) pass->_blendState.isA2C = *bs.isA2C ? 1 : 0;
    if (bs.isIndepend) pass->_blendState.isIndepend = *bs.isIndepend ? 1 : 0;
    if (bs.blendColor) pass->_blendState.blendColor = *bs.blendColor;
  }
  if (info.rasterizerState) info.rasterizerState->assignToGFXRasterizerState(pass->_rs);
  if (info.depthStencilState) info.depthStencilState->assignToGFXDepthStencilState(pass->_depthStencilState);
}

// Hashes blend, depth-stencil and rasterizer state separately, then folds the three results into
// one value with the primitive, the dynamic states and the program key. The key is built from
// _defines, so these must be final before the call; tryCompile therefore runs syncBatchingScheme
// first.
uint32_t Pass::getPassHash(Pass* pass) {
  const gfx::BlendState& bs = pass->_blendState;
  uint32_t b = 2;
  combine(b, bs.isA2C);
  for (const auto& t : bs.targets) {
    combine(b, t.blend);
    combine(b, u(t.blendEq));
    combine(b, u(t.blendAlphaEq));
    combine(b, u(t.blendColorMask));
    combine(b, u(t.blendSrc));
    combine(b, u(t.blendDst));
    combine(b, u(t.blendSrcAlpha));
    combine(b, u(t.blendDstAlpha));
  }

  const gfx::DepthStencilState& ds = pass->_depthStencilState;
  uint32_t d = 2;
  for (uint32_t v : {ds.depthTest, ds.depthWrite, u(ds.depthFunc), ds.stencilTestFront, u(ds.stencilFuncFront),
                     ds.stencilRefFront, ds.stencilReadMaskFront, u(ds.stencilFailOpFront), u(ds.stencilZFailOpFront),
                     u(ds.stencilPassOpFront), ds.stencilWriteMaskFront, ds.stencilTestBack, u(ds.stencilFuncBack),
                     ds.stencilRefBack, ds.stencilReadMaskBack, u(ds.stencilFailOpBack), u(ds.stencilZFailOpBack),
                     u(ds.stencilPassOpBack), ds.stencilWriteMaskBack}) {
    combine(d, v);
  }

  const gfx::RasterizerState& rs = pass->_rs;
  uint32_t r = 2;
  combine(r, u(rs.cullMode));
  combine(r, floatBits(rs.depthBias));
  combine(r, rs.isFrontFaceCCW);

  uint32_t h = 666;
  combine(h, u(pass->_primitive));
  combine(h, u(pass->_dynamicStates));
  combine(h, b);
  combine(h, d);
  combine(h, r);

  std::string key;
  if (render::ProgramLibrary* rg = render::getProgramLibrary()) {
    combine(h, pass->_phaseID);
    key = rg->getKey(pass->_phaseID, pass->_programName, pass->_defines);
  } else if (ProgramLib* lib = ProgramLib::getInstance()) {
    key = lib->getKey(pass->_programName, pass->_defines);
  }
  // The detour through int8_t sign-extends each byte, so the hash is the same whether plain char
  // is signed or unsigned: the byte 0xE9 enters as 0xFFFFFFE9 either way.
  for (char c : key) combine(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
  return h;
}

void Pass::_updatePassHash() { _hash = getPassHash(this); }

void Pass::overridePipelineStates(const IPassInfo& /*passInfo*/, const IPassStates& /*overrides*/) {
  QN_LOGW("base pass cannot override states, please use pass instance instead.");
}

bool Pass::tryCompile(const boost::optional<MacroRecord>& /*defineOverrides*/) { return Pass::tryCompile(); }

// Looks the shader up in the render graph's library, or in the classic one if there is none, and
// stores shader, layout and hash only once a shader is found. On false these three keep their
// earlier values, though the batching scheme and the USE_INSTANCING define may already have
// changed.
bool Pass::tryCompile() {
  render::PipelineRuntime* pipeline = _root != nullptr ? _root->getPipeline() : nullptr;
  if (pipeline == nullptr) return false;
  // Must precede the lookup and the hash, since it may turn USE_INSTANCING off in the defines that
  // both of them read.
  syncBatchingScheme();

  gfx::Shader* shader = nullptr;
  gfx::PipelineLayout* layout = nullptr;
  if (render::ProgramLibrary* rg = render::getProgramLibrary()) {
    if (render::ProgramProxy* variant = rg->getProgramVariant(_device, _phaseID, _programName, _defines, nullptr)) {
      shader = variant->getShader();
      layout = rg->getPipelineLayout(_device, _phaseID, _programName);
    }
  } else if (ProgramLib* lib = ProgramLib::getInstance()) {
    shader = lib->getGFXShader(_device, _programName, _defines, pipeline);
    if (shader != nullptr) {
      const ITemplateInfo* info = lib->getTemplateInfo(_programName);
      layout = info != nullptr ? info->pipelineLayout.get() : nullptr;
    }
  }
  if (shader == nullptr) {
    QN_LOGW("create shader %s failed", _programName.c_str());
    return false;
  }
  _shader = shader;
  _pipelineLayout = layout;
  _hash = getPassHash(this);
  return true;
}

gfx::Shader* Pass::getShaderVariant() { return getShaderVariant({}); }

// Returns the pass's own shader when there are no patches, compiling it first if needed. Otherwise
// the patches go into _defines for the length of the lookup, because the libraries take the define
// set as a whole, and the shader found is returned without replacing _shader. Null means that
// compiling or the lookup failed.
gfx::Shader* Pass::getShaderVariant(const std::vector<IMacroPatch>& patches) {
  if (!_shader && !tryCompile()) {
    QN_LOGW("pass resources incomplete");
    return nullptr;
  }
  if (patches.empty()) return _shader.get();

  // What the pass itself defined under a patch's name comes back afterwards: a patch changes the variant,
  // never the pass.
  std::vector<std::pair<const std::string*, std::optional<MacroValue>>> saved;
  saved.reserve(patches.size());
  for (const auto& p : patches) {
    // A name patched twice is saved once. With A = 1 in the pass and patches A = 2 and A = 3, the
    // first turn saves 1, the second saves nothing, the lookup sees 3, and 1 comes back.
    const bool seen = std::any_of(saved.begin(), saved.end(), [&](const auto& e) { return *e.first == p.name; });
    if (!seen) {
      auto it = _defines.find(p.name);
      // The key points into patches, which outlives this list; nullopt records that the pass had
      // no such define, so the restore erases it.
      saved.emplace_back(&p.name, it != _defines.end() ? std::optional<MacroValue>(it->second) : std::nullopt);
    }
    _defines[p.name] = p.value;
  }
  for (const auto& t : _blendState.targets) {
    if (t.blend != 0) {
      _defines["QN_IS_TRANSPARENCY_PASS"] = true;
      break;
    }
  }

  gfx::Shader* shader = nullptr;
  if (render::ProgramLibrary* rg = render::getProgramLibrary()) {
    render::ProgramProxy* variant = rg->getProgramVariant(_device, _phaseID, _programName, _defines, nullptr);
    shader = variant != nullptr ? variant->getShader() : nullptr;
  } else if (ProgramLib* lib = ProgramLib::getInstance()) {
    shader = lib->getGFXShader(_device, _programName, _defines, _root != nullptr ? _root->getPipeline() : nullptr);
  }
  for (const auto& [name, value] : saved) {
    if (value) {
      _defines[*name] = *value;
    } else {
      _defines.erase(*name);
    }
  }
  return shader;
}

// Brings _batchingScheme and the USE_INSTANCING define into agreement. Instancing needs a true
// define and a device with instanced arrays; if either is lacking, the define is forced to false
// so that the shader is not built for instancing. An absent define stays absent.
void Pass::syncBatchingScheme() {
  auto it = _defines.find("USE_INSTANCING");
  if (it == _defines.end()) {
    _batchingScheme = BatchingSchemes::NONE;
    return;
  }
  if (_device != nullptr && _device->hasFeature(gfx::Feature::INSTANCED_ARRAYS) && macroValueAsBool(it->second)) {
    _batchingScheme = BatchingSchemes::INSTANCING;
  } else {
    _defines.setValue(it, false);
    _batchingScheme = BatchingSchemes::NONE;
  }
}

// Makes this pass a copy of target with another depth-stencil state and its own hash; a null
// target changes nothing. The target's shader is taken as it is, so it is null if the target has
// not been compiled yet.
void Pass::initPassFromTarget(const Pass* target, const gfx::DepthStencilState& dss, uint32_t hashFactor) {
  if (target == nullptr) return;
  _priority = target->_priority;
  _stage = target->_stage;
  _phase = target->_phase;
  _passID = target->_passID;
  _subpassID = target->_subpassID;
  _phaseID = target->_phaseID;
  _primitive = target->_primitive;
  _batchingScheme = target->_batchingScheme;
  _dynamicStates = target->_dynamicStates;
  _blendState = target->_blendState;
  _depthStencilState = dss;
  _descriptorSet = target->_descriptorSet;
  _rs = target->_rs;
  _passIndex = target->_passIndex;
  _propertyIndex = target->_propertyIndex;
  _programName = target->_programName;
  _defines = target->_defines;
  _shaderInfo = target->_shaderInfo;
  _properties = target->_properties;
  // The block references keep pointing into the target's root block, so the values are shared; the
  // root block is not this pass's, but it stays referenced so the references can never dangle.
  _blocks = target->_blocks;
  _sharedRootBlock = target->_rootBlock;
  _dynamics = target->_dynamics;
  _shader = target->_shader;
  if (render::ProgramLibrary* rg = render::getProgramLibrary()) {
    // A pass made before the render graph's library was installed (a classic-library material) has no phase
    // in the graph's layout: it gets no layout there, and the graph does not draw it.
    _pipelineLayout = _phaseID != 0xFFFFFFFFU ? rg->getPipelineLayout(_device, _phaseID, _programName) : nullptr;
  } else if (ProgramLib* lib = ProgramLib::getInstance()) {
    const ITemplateInfo* info = lib->getTemplateInfo(_programName);
    _pipelineLayout = info != nullptr ? info->pipelineLayout.get() : nullptr;
  }
  // dss does not enter this hash, so hashFactor has to tell apart passes made from one target:
  // 0x0C with factor 0x03 gives 0x0F, and factor 0 would repeat the target's hash. A later
  // successful tryCompile replaces the value with getPassHash's.
  _hash = hashFactor ^ target->_hash;
}

// Sets every top-level field that fillPipelineInfo tests, so the result can carry this pass's
// states over to another pass.
IPassInfoFull Pass::getPassInfoFull() const {
  IPassInfoFull info;
  info.passIndex = static_cast<int32_t>(_passIndex);
  info.defines = _defines;
  info.program = _programName;
  info.propertyIndex = static_cast<int32_t>(_propertyIndex);
  info.properties = _properties;
  info.priority = static_cast<int32_t>(_priority);
  info.primitive = _primitive;
  info.stage = _stage;
  RasterizerStateInfo rs;
  rs.fromGFXRasterizerState(_rs);
  info.rasterizerState = rs;
  DepthStencilStateInfo ds;
  ds.fromGFXDepthStencilState(_depthStencilState);
  info.depthStencilState = ds;
  BlendStateInfo bs;
  bs.fromGFXBlendState(_blendState);
  info.blendState = bs;
  info.dynamicStates = _dynamicStates;
  info.phase = _phaseString;
  info.passID = _passID;
  info.subpassID = _subpassID;
  info.phaseID = _phaseID;
  return info;
}

}  // namespace scene
}  // namespace qn
