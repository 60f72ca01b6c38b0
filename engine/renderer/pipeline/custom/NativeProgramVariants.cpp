// Program variants: the variant key looked up first, so a cached variant costs the macro merge, the key
// and two sorted lookups; a new one gets the prefix text, the sources for the device's shader version, the
// active attributes, its instance name and hash, and a device shader.
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/Log.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeProgramLibraryDetail.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {
namespace render {

namespace {

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// One 32-bit murmur mixing step.
inline uint32_t hashCombine(uint32_t seed, uint32_t v) {
  uint32_t k = v * 0xCC9E2D51U;
  k = rotl(k, 15);
  k *= 0x1B873593U;
  seed ^= k;
  seed = rotl(seed, 13);
  return seed * 5U + 0xE6546B64U;
}

// MacroValue's equality without the generic visitation (a call per comparison here).
static_assert(std::is_same_v<boost::variant2::variant_alternative_t<1, MacroValue>, int32_t> &&
                  std::is_same_v<boost::variant2::variant_alternative_t<2, MacroValue>, bool> &&
                  std::is_same_v<boost::variant2::variant_alternative_t<3, MacroValue>, std::string> &&
                  boost::variant2::variant_size<MacroValue>::value == 4,
              "sameValue follows MacroValue's alternatives");
inline bool sameValue(const MacroValue& a, const MacroValue& b) noexcept {
  if (a.index() != b.index()) return false;
  switch (a.index()) {
    case 1:
      return *boost::variant2::get_if<int32_t>(&a) == *boost::variant2::get_if<int32_t>(&b);
    case 2:
      return *boost::variant2::get_if<bool>(&a) == *boost::variant2::get_if<bool>(&b);
    case 3:
      return sameText(*boost::variant2::get_if<std::string>(&a), *boost::variant2::get_if<std::string>(&b));
    default:
      return true;  // both empty
  }
}

// Leaves the pipeline's macros in the caller's record, with the pipeline's values. Nothing is done while
// neither record changed since the last merge into this one (their revisions say so). Otherwise one walk
// over a short record: each entry's name is checked against the pipeline names not yet found (sizes first,
// then the bytes inline), which beats one find per macro (a scan each below the standard library's hashing
// size, its names compared through memcmp). Longer records and larger pipeline records take the hashed
// finds.
void mergePipelineMacros(const MacroRecord& from, MacroRecord& into) {
  constexpr size_t kMaxWalked = 16;  // pipeline macros gathered on the stack
  constexpr size_t kMaxScanned = 32;  // record entries walked before hashing wins
  if (into.holdsMerged(from)) return;
  if (from.empty()) return;
  if (from.size() > kMaxWalked || into.size() > kMaxScanned) {
    for (const auto& macro : from) {
      auto it = into.find(macro.first);
      if (it == into.end()) {
        into.emplace(macro.first, macro.second);
      } else if (!sameValue(it->second, macro.second)) {
        into.setValue(it, macro.second);
      }
    }
    into.noteMerged(from);
    return;
  }
  const MacroRecord::value_type* wanted[kMaxWalked];
  size_t sizes[kMaxWalked];
  size_t count = 0;
  for (const auto& macro : from) {
    wanted[count] = &macro;
    sizes[count] = macro.first.size();
    ++count;
  }
  size_t left = count;
  for (auto entry = into.begin(); entry != into.end() && left != 0; ++entry) {
    const size_t size = entry->first.size();
    for (size_t i = 0; i < count; ++i) {
      if (sizes[i] != size || !sameText(entry->first, wanted[i]->first)) continue;
      if (!sameValue(entry->second, wanted[i]->second)) into.setValue(entry, wanted[i]->second);
      wanted[i] = nullptr;
      sizes[i] = SIZE_MAX;  // found: no name has this size
      --left;
      break;
    }
  }
  // Added after the walk: an insertion may rehash the record.
  for (size_t i = 0; i < count && left != 0; ++i) {
    if (wanted[i] != nullptr) into.emplace(wanted[i]->first, wanted[i]->second);
  }
  into.noteMerged(from);
}

}  // namespace

std::string NativeProgramLibrary::getKey(uint32_t phaseID, const std::string& programName,
                                         const MacroRecord& defines) const {
  auto group = phases.find(phaseID);
  if (group == phases.end()) {
    LIBRARY_ERROR("phase not found");
    return {};
  }
  auto record = group->second.programInfos.find(std::string_view(programName));
  if (record == group->second.programInfos.end()) {
    LIBRARY_ERROR("program not found");
    return {};
  }
  return getVariantKey(record->second.programInfo, defines);
}

ProgramProxy* NativeProgramLibrary::getProgramVariant(gfx::Device* deviceIn, uint32_t phaseID, const std::string& name,
                                                      MacroRecord& defines, const std::string* key) {
  // 1. The pipeline's macros go into the caller's record.
  if (pipeline != nullptr) mergePipelineMacros(pipeline->getMacros(), defines);
  // 2-5. Phase, program, key, cache.
  auto group = phases.find(phaseID);
  if (group == phases.end()) {
    LIBRARY_ERROR("phase not found");
    return nullptr;
  }
  if (key != nullptr) {
    // A cached variant of this very program is all the program lookup could lead to: answer it first. Any
    // other outcome takes the full path below (and its errors).
    auto cached = group->second.programProxies.find(std::string_view(*key));
    if (cached != group->second.programProxies.end() &&
        sameText(static_cast<const NativeProgramProxy&>(*cached->second).programName, name)) {
      return cached->second.get();
    }
  }
  auto recordIt = group->second.programInfos.find(std::string_view(name));
  if (recordIt == group->second.programInfos.end()) {
    LIBRARY_ERROR("program not found");
    return nullptr;
  }
  ProgramRecord& record = recordIt->second;
  const IProgramInfo& tmpl = record.programInfo;
  auto& proxies = group->second.programProxies;
  std::string ownKey;
  if (key == nullptr) ownKey = getVariantKey(tmpl, defines);
  const std::string& variantKey = key != nullptr ? *key : ownKey;
  auto cached = proxies.find(std::string_view(variantKey));
  if (cached != proxies.end()) return cached->second.get();

  if (deviceIn == nullptr) {
    LIBRARY_ERROR("no device to build program %s", name.c_str());
    return nullptr;
  }

  // 6-7. The macro lines after the device and program constants.
  const std::vector<IMacroInfo> macros = prepareDefines(defines, tmpl.defines);
  std::string prefix = layoutGraph.macroHeader + tmpl.constantMacros + "\n";
  for (const auto& m : macros) prefix += "#define " + m.name + " " + m.value + "\n";

  // 8. Sources for the device's shader version.
  gfx::ShaderInfo& shaderInfo = record.shaderInfo;
  const IShaderSource* src = tmpl.getSource(getDeviceShaderVersion(deviceIn));
  if (src != nullptr && src->compute) {
    shaderInfo.stages.clear();
    shaderInfo.stages.push_back(gfx::ShaderStage{gfx::ShaderStageFlagBit::COMPUTE, prefix + *src->compute});
  } else {
    // A compute variant of the same program may have left one stage behind.
    shaderInfo.stages.resize(2);
    shaderInfo.stages[0].stage = gfx::ShaderStageFlagBit::VERTEX;
    shaderInfo.stages[1].stage = gfx::ShaderStageFlagBit::FRAGMENT;
    shaderInfo.stages[0].source = prefix + (src != nullptr ? src->vert : std::string());
    shaderInfo.stages[1].source = prefix + (src != nullptr ? src->frag : std::string());
  }

  // 9-10. Attributes, instance name, hash.
  shaderInfo.attributes = selectActiveAttributes(tmpl, record.attributes, defines);
  shaderInfo.name = makeShaderInstanceName(name, macros);
  if (tmpl.hash == 0xFFFFFFFFU) {
    shaderInfo.hash = 0xFFFFFFFFU;
  } else {
    uint32_t h = 0;
    for (char c : prefix) h = hashCombine(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
    shaderInfo.hash = hashCombine(tmpl.hash, h);
  }

  // 11-12. The device shader and its proxy.
  IntrusivePtr<gfx::Shader> shader = deviceIn->createShader(shaderInfo);
  if (!shader) {
    LIBRARY_ERROR("failed to create shader %s", shaderInfo.name.c_str());
    return nullptr;
  }
  auto* native = new NativeProgramProxy(std::move(shader));
  native->programName = name;
  IntrusivePtr<ProgramProxy> proxy(native);
  ProgramProxy* result = proxy.get();
  proxies.emplace(PmrString(variantKey.data(), variantKey.size(), get_allocator()), std::move(proxy));
  return result;
}

gfx::PipelineState* NativeProgramLibrary::getComputeProgramVariant(gfx::Device* deviceIn, uint32_t phaseID,
                                                                   const std::string& name, MacroRecord& defines,
                                                                   const std::string* key) {
  auto* proxy = static_cast<NativeProgramProxy*>(getProgramVariant(deviceIn, phaseID, name, defines, key));
  if (proxy == nullptr) return nullptr;
  if (!proxy->pipelineState) {
    if (deviceIn == nullptr) {
      LIBRARY_ERROR("no device to build program %s", name.c_str());
      return nullptr;
    }
    gfx::PipelineStateInfo info;
    info.shader = proxy->shader.get();
    info.pipelineLayout = getPipelineLayout(deviceIn, phaseID, name);
    info.bindPoint = gfx::PipelineBindPoint::COMPUTE;
    proxy->pipelineState = deviceIn->createPipelineState(info);
  }
  return proxy->pipelineState.get();
}

}  // namespace render
}  // namespace qn
