/*
 * Sets up a pass's uniform storage, descriptor set and name-to-handle map from program data, then
 * routes later writes through packed 32-bit handles. initialize() runs doInit() first, because
 * resetting uniforms and textures relies on the blocks, handles and set it creates. Uniform
 * setters write into a host block and raise a dirty flag; update() uploads that block and then
 * updates the descriptor set. Textures and samplers skip the host block and are bound on the set
 * directly. Without a device there are neither buffers nor a set, so the binding methods test for
 * the set first.
 */
#include "scene/Pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "base/StorageNotice.h"
#include "core/RootServices.h"
#include "core/assets/TextureBase.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/platform/Debug.h"
#include "core/script/ArrayBuffer.h"
#include "renderer/core/PassUtils.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/InstancedBuffer.h"

namespace qn {
namespace scene {

namespace {

// Same value as the header's initial pass, subpass and phase ids, so an id that was never set and
// one that failed to resolve compare equal.
constexpr uint32_t INVALID_ID = 0xFFFFFFFFU;
constexpr const char* FILE_TAG = "scene/Pass";

// Rounds size up to a multiple of alignment: 20 at 16 gives ceil(1.25) * 16 = 32, and 0 stays 0.
// The alignment must not be 0; buildUniformBlocks() ensures at least 1.
uint32_t alignTo(uint32_t size, uint32_t alignment) {
  // The division is done in 32-bit float and rounded up.
  return alignment * static_cast<uint32_t>(std::ceil(static_cast<float>(size) / static_cast<float>(alignment)));
}

}  // namespace

// A null root is accepted and leaves _device null. _phaseString already holds its default from the
// header when the body reads it.
Pass::Pass(RootServices* root) : _root(root), _device(root != nullptr ? root->getDevice() : nullptr) {
  _phase = pipeline::getPhaseID(_phaseString);
}

Pass::Pass() : Pass(RootServices::current()) {}

Pass::~Pass() { destroy(); }

void Pass::initialize(const IPassInfoFull& info) {
  if (!doInit(info, false)) return;  // nothing to reset or compile without program data
  resetUBOs();
  resetTextures();
  tryCompile();
}

// Resolves ids, takes over the description, then builds the set, the blocks and the handle map in
// that order. A false return can come before or after members were changed, so callers must stop
// there, as initialize() does.
bool Pass::doInit(const IPassInfoFull& info, bool /*copyDefines*/) {
  _priority = 128;
  _stage = 100;
  render::ProgramLibrary* rgLib = render::getProgramLibrary();
  if (rgLib != nullptr) {
    render::RenderingModule* module = render::getRenderingModule();
    // An invalid phaseID means the description gives names to look up; otherwise its three ids are
    // taken as they are.
    if (info.phaseID == INVALID_ID) {
      _passID = module != nullptr ? module->getPassID(info.pass ? *info.pass : "default") : INVALID_ID;
      _subpassID = INVALID_ID;
      if (info.subpass && module != nullptr) _subpassID = module->getSubpassID(_passID, *info.subpass);
      // The phase is looked up under the subpass when there is one, otherwise under the pass.
      const uint32_t id = _subpassID != INVALID_ID ? _subpassID : _passID;
      _phaseID = module != nullptr ? module->getPhaseID(id, info.phase ? *info.phase : "default") : INVALID_ID;
    } else {
      _passID = info.passID;
      _subpassID = info.subpassID;
      _phaseID = info.phaseID;
    }
    if (_passID == INVALID_ID) {
      QN_LOG_ERROR_AT(FILE_TAG, __LINE__, "Invalid pass ID");
      return false;
    }
    // An invalid subpass id is normal for a pass that names no subpass, so it fails only when a
    // name was given.
    if (info.subpass && _subpassID == INVALID_ID) {
      QN_LOG_ERROR_AT(FILE_TAG, __LINE__, "Invalid subpass ID");
      return false;
    }
    if (_phaseID == INVALID_ID) {
      QN_LOG_ERROR_AT(FILE_TAG, __LINE__, "Invalid phase ID");
      return false;
    }
  }

  _phaseString = "default";
  _phase = pipeline::getPhaseID(_phaseString);
  _primitive = gfx::PrimitiveMode::TRIANGLE_LIST;
  _passIndex = static_cast<uint32_t>(info.passIndex);
  // Without its own property index, the pass uses its pass index for both.
  _propertyIndex = static_cast<uint32_t>(info.propertyIndex ? *info.propertyIndex : info.passIndex);
  _programName = info.program;
  _defines = info.defines;

  ProgramLib* lib = ProgramLib::getInstance();
  if (rgLib != nullptr) {
    _shaderInfo = const_cast<IProgramInfo*>(&rgLib->getProgramInfo(_phaseID, _programName));
  } else {
    _shaderInfo = lib != nullptr ? lib->getTemplate(_programName) : nullptr;
  }
  if (info.properties) {
    // The entries are replaced (their nodes reused or freed): views of the old ones keep a copy.
    for (const auto& e : _properties) noteStorageReleased(&e.second, sizeof(e.second));
    _properties = *info.properties;
  }

  fillPipelineInfo(this, info);
  // Applied second so that an override wins over the same field in the main description.
  if (info.stateOverrides) fillPipelineInfo(this, IPassInfoFull(*info.stateOverrides));

  // Also protects the classic path below: a null lib leaves _shaderInfo null, so lib is not
  // dereferenced past this point.
  if (_shaderInfo == nullptr) {
    QN_LOGW("pass: program '%s' is not defined", _programName.c_str());
    return false;
  }

  gfx::DescriptorSetLayout* layout = rgLib != nullptr
                                         ? rgLib->getMaterialDescriptorSetLayout(_device, _phaseID, _programName)
                                         : lib->getDescriptorSetLayout(_device, _programName, false);
  // The set stays null without a layout or device; binding calls then do nothing and update()
  // asserts.
  _descriptorSet = (layout != nullptr && _device != nullptr) ? _device->createDescriptorSet({layout}) : nullptr;

  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  if (rgLib != nullptr) {
    const gfx::ShaderInfo& si = rgLib->getShaderInfo(_phaseID, _programName);
    const std::vector<int32_t>& sizes = rgLib->getBlockSizes(_phaseID, _programName);
    for (size_t i = 0; i < si.blocks.size(); ++i) {
      // Skipping by set keeps i unchanged for the others, which matters because sizes runs
      // parallel to the unfiltered block list.
      if (si.blocks[i].set != pipeline::materialSet) continue;
      blocks.emplace_back(si.blocks[i].binding, i < sizes.size() ? static_cast<uint32_t>(sizes[i]) : 0U);
    }
    buildUniformBlocks(blocks, true);
    _propertyHandleMap = rgLib->getHandleMap(_phaseID, _programName);
  } else {
    const ITemplateInfo* tInfo = lib->getTemplateInfo(_programName);
    for (size_t i = 0; i < _shaderInfo->blocks.size(); ++i) {
      const uint32_t size = tInfo != nullptr && i < tInfo->blockSizes.size()
                                ? static_cast<uint32_t>(tInfo->blockSizes[i])
                                : 0U;
      blocks.emplace_back(_shaderInfo->blocks[i].binding, size);
    }
    buildUniformBlocks(blocks, false);
    if (tInfo != nullptr) _propertyHandleMap = tInfo->handleMap;
  }

  // Aliases: properties that are a part of another property; names the program knows keep their handle.
  std::vector<std::pair<std::string, uint32_t>> aliases;
  // Handles are collected before any insertion, so each alias resolves against the program's own
  // names and not against another alias, whatever the map's iteration order. An unknown target
  // yields 0, which the name-based methods treat as not found.
  for (const auto& p : _properties) {
    if (!p.second.handleInfo) continue;
    const IHandleInfo& hi = *p.second.handleInfo;
    aliases.emplace_back(p.first, getHandle(hi.name, hi.offset, hi.targetType));
  }
  for (const auto& a : aliases) _propertyHandleMap.emplace(a.first, a.second);
  return true;
}

// Lays all blocks out in one device buffer and one host block, each start aligned. With alignment
// 256, sizes 80 and 20 start at 0 and 256; the host block takes 256 + 20 = 276 bytes and the
// device buffer is rounded up to 512.
void Pass::buildUniformBlocks(const std::vector<std::pair<uint32_t, uint32_t>>& list, bool skipEmptyLast) {
  // A device reporting no alignment packs blocks back to back rather than dividing by zero.
  const uint32_t alignment =
      _device != nullptr ? std::max<uint32_t>(1U, _device->getCapabilities().uboOffsetAlignment) : 1U;
  std::vector<uint32_t> starts;
  uint32_t total = 0;
  uint32_t lastSize = 0;
  for (const auto& b : list) {
    starts.push_back(total);
    total += alignTo(b.second, alignment);
    lastSize = b.second;
  }
  if (list.empty()) return;
  const uint32_t totalSize = starts.back() + lastSize;
  // Checks the last size alone: if it is 0, this call creates no storage for the earlier blocks
  // either.
  if (skipEmptyLast && lastSize == 0) return;
  if (totalSize == 0 || _device == nullptr) return;

  gfx::BufferInfo info{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE,
                       alignTo(totalSize, alignment), 1, gfx::BufferFlagBit::NONE};
  _rootBuffer = _device->createBuffer(info);
  _rootBlock = new ArrayBuffer(totalSize);
  if (!_rootBuffer || _rootBlock->getData() == nullptr) return;

  for (size_t k = 0; k < list.size(); ++k) {
    const uint32_t binding = list[k].first;
    const uint32_t size = list[k].second;
    // The view shares the root buffer's memory, so a single upload of the root reaches every
    // block. Its start is a multiple of the device's offset alignment.
    IntrusivePtr<gfx::Buffer> view = _device->createBuffer(gfx::BufferViewInfo{_rootBuffer, starts[k], alignTo(size, alignment)});
    // Both vectors are indexed by binding number. Gaps hold null entries, which is why users test
    // the pointer as well as the size.
    if (_buffers.size() <= binding) _buffers.resize(binding + 1);
    _buffers[binding] = view;
    if (_blocks.size() <= binding) _blocks.resize(binding + 1);
    // Sizes change from bytes to 4-byte words here: 80 bytes starting at 256 become count 20 and
    // offset 64. The data pointer stays valid only while _rootBlock lives.
    _blocks[binding] = {reinterpret_cast<float*>(_rootBlock->getData() + starts[k]), size / 4, starts[k] / 4};
    if (_descriptorSet) _descriptorSet->bindBuffer(binding, view, 0);
  }
}

// Views go before the root buffer they refer to. A second call finds empty containers and null
// pointers, so the destructor may follow an explicit destroy().
void Pass::destroy() {
  for (auto& view : _buffers) {
    if (view) view->destroy();
  }
  _buffers.clear();
  if (_rootBuffer) {
    _rootBuffer->destroy();
    _rootBuffer = nullptr;
  }
  for (auto& entry : _instancedBuffers) entry.second->destroy();
  _instancedBuffers.clear();
  _descriptorSet = nullptr;  // may be shared with another pass: drop the reference only
}

pipeline::InstancedBuffer* Pass::getInstancedBuffer(uint32_t extraKey) {
  // Indexing inserts a null slot for a new key, and the reference lets the next line fill it
  // without a second lookup. The pass keeps ownership of the returned pointer.
  IntrusivePtr<pipeline::InstancedBuffer>& slot = _instancedBuffers[extraKey];
  if (slot == nullptr) slot = new pipeline::InstancedBuffer(this);
  return slot.get();
}

// A handle packs type in bits 26-31, binding in 20-25, count in 12-19 and word offset in 0-11. The
// result 0 means the name is unknown. The added offset must keep the sum within 12 bits, or it
// carries into the count.
uint32_t Pass::getHandle(const std::string& name, uint32_t offset, gfx::Type targetType) const {
  auto it = _propertyHandleMap.find(name);
  if (it == _propertyHandleMap.end()) return 0;
  const uint32_t h = it->second;
  if (targetType != gfx::Type::UNKNOWN) {
    // Replaces the type and keeps binding and count: type 16 at word 4, asked for type 13 with
    // offset 2, becomes type 13 at word 6.
    return ((static_cast<uint32_t>(targetType) << 26) | (h & 0x3FFFFFFU)) + offset;
  }
  // With no target type, the type value drops by offset while the position rises by it. Type 16 (4
  // words) with offset 1 becomes type 15 (3 words) one word later, so both end at the same word.
  return h - (offset << 26) + offset;
}

int32_t Pass::getBinding(const std::string& name) const {
  const uint32_t h = getHandle(name);
  return h == 0 ? -1 : static_cast<int32_t>(getBindingFromHandle(h));
}

// Returns the start of the block, not the handle's position; callers pass the offset on to the
// reader or writer themselves.
float* Pass::blockWords(uint32_t handle, uint32_t words, const char* what) const {
  const uint32_t binding = getBindingFromHandle(handle);
  const uint32_t offset = getOffsetFromHandle(handle);
  if (binding >= _blocks.size() || _blocks[binding].data == nullptr) {
    QN_LOGW("%s: handle 0x%x names binding %u, which holds no uniform block", what, handle, binding);
    return nullptr;
  }
  // The sum is widened so it cannot wrap in 32 bits. In a block of 20 words, 4 words at offset 16
  // fit, while at offset 17 they are refused.
  if (static_cast<size_t>(offset) + words > _blocks[binding].count) {
    QN_LOGW("%s: handle 0x%x reaches past its block (%u + %u words of %zu)", what, handle, offset, words,
            _blocks[binding].count);
    return nullptr;
  }
  return _blocks[binding].data;
}

namespace {
// Words of a value per type value (the type sizes / 4), for the bounds checks of the uniform setters.
constexpr std::array<uint8_t, 64> TYPE_WORDS{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 4, 6, 8, 6, 9, 12, 8, 12, 16,
                                             1, 1, 1, 1, 1, 1};
// A handle's type has six bits, so it always indexes within the 64 entries; values from 32 up have
// 0 words.
const std::array<uint8_t, 64>& typeWords() { return TYPE_WORDS; }
}  // namespace

// Raises the dirty flag before any check, so a refused write still leads to an upload of unchanged
// data.
void Pass::setUniformChecked(uint32_t handle, const MaterialProperty& value) {
  _rootBufferDirty = true;
  const uint32_t type = getTypeFromHandle(handle);
  GFXTypeWriterCallback writer = type2writerTable[type];
  if (writer == nullptr) return;
  const uint32_t binding = getBindingFromHandle(handle);
  const uint32_t offset = getOffsetFromHandle(handle);
  // The common case inline: a block at the binding with room for the value.
  if (binding < _blocks.size()) {
    const IBlockRef& block = _blocks[binding];
    if (block.data != nullptr && offset + static_cast<size_t>(typeWords()[type]) <= block.count) {
      writer(block.data, value, offset);
      return;
    }
  }
  blockWords(handle, typeWords()[type], "setUniform");  // logs why it is refused
}

// Reads the host block, so it sees values set since the last update(). An unreadable handle gives
// a default-constructed property.
MaterialProperty Pass::getUniform(uint32_t handle) const {
  MaterialProperty out;
  const uint32_t type = getTypeFromHandle(handle);
  GFXTypeReaderCallback reader = type2readerTable[type];
  if (reader == nullptr) return out;
  const float* words = blockWords(handle, typeWords()[type], "getUniform");
  if (words == nullptr) return out;
  reader(words, out, getOffsetFromHandle(handle));
  return out;
}

void Pass::setUniformArray(uint32_t handle, const MaterialPropertyList& values) {
  const auto type = static_cast<gfx::Type>(getTypeFromHandle(handle));
  _rootBufferDirty = true;
  GFXTypeWriterCallback writer = type2writerTable[static_cast<uint32_t>(type) & 63U];
  if (writer == nullptr || values.empty()) return;
  // Elements are packed in words with no padding between them: with 4-word elements, element 2
  // starts at offset + 8.
  const uint32_t stride = gfx::getTypeSize(type) / 4;
  // Every element that will be written must fit; the check covers the span up to the last non-empty one.
  size_t last = values.size();
  while (last > 0 && boost::variant2::holds_alternative<boost::variant2::monostate>(values[last - 1])) --last;
  if (last == 0) return;
  // Trailing empty values do not count: five 4-word values with the last two empty need 12 words.
  // If the span does not fit, nothing is written.
  float* words = blockWords(handle, static_cast<uint32_t>(last * stride), "setUniformArray");
  if (words == nullptr) return;
  const uint32_t offset = getOffsetFromHandle(handle);
  for (size_t i = 0; i < last; ++i) {
    // An empty value in the middle keeps its place and leaves the words already there.
    if (boost::variant2::holds_alternative<boost::variant2::monostate>(values[i])) continue;
    writer(words, values[i], offset + static_cast<uint32_t>(i) * stride);
  }
}

void Pass::resetUniform(const std::string& name) {
  const uint32_t handle = getHandle(name);
  if (handle == 0) return;
  auto it = _properties.find(name);
  // Only a numeric default is written back; with none, or with a texture name, the current words
  // stay.
  if (it != _properties.end() && it->second.value) {
    if (const auto* numbers = boost::variant2::get_if<std::vector<float>>(&*it->second.value)) {
      const auto type = static_cast<gfx::Type>(getTypeFromHandle(handle));
      setUniform(handle, makeMaterialProperty(type, *numbers));
    }
  }
  _rootBufferDirty = true;
}

void Pass::resetUBOs() {
  if (_shaderInfo != nullptr) {
    for (const auto& block : _shaderInfo->blocks) {
      if (block.binding >= _blocks.size() || _blocks[block.binding].data == nullptr) continue;
      const IBlockRef& ref = _blocks[block.binding];
      // Running word position in the block. Members are taken as packed in declaration order.
      uint32_t o = 0;
      for (const auto& m : block.members) {
        // Words of the whole member, array elements included.
        const uint32_t n = gfx::getTypeSize(m.type) / 4 * m.count;
        const std::vector<float>* def = &getDefaultValuesForType(m.type);
        auto prop = _properties.find(m.name);
        if (prop != _properties.end() && prop->second.value) {
          if (const auto* numbers = boost::variant2::get_if<std::vector<float>>(&*prop->second.value)) {
            def = numbers;
          } else {
            QN_LOGW("property '%s' of program '%s' has a texture name as uniform default; the type's default is used",
                    m.name.c_str(), _programName.c_str());
          }
        }
        const size_t len = def->size();
        // An empty default would make the loop below advance by 0 and never end.
        if (len != 0) {
          // Repeats the default over an array: 3 elements of 4 words give n = 12 and copies at k =
          // 0, 4 and 8. A default longer than the member is not copied at all, and the second test
          // keeps copies inside the block.
          for (size_t k = 0; k + len <= n && o + k + len <= ref.count; k += len) {
            std::memcpy(ref.data + o + k, def->data(), len * sizeof(float));
          }
        }
        // Advances even when nothing was copied, so later members keep their positions.
        o += n;
      }
    }
  }
  _rootBufferDirty = true;
}

void Pass::bindTexture(uint32_t binding, gfx::Texture* texture, uint32_t index) {
  if (_descriptorSet) _descriptorSet->bindTexture(binding, texture, index);
}

void Pass::bindSampler(uint32_t binding, gfx::Sampler* sampler, uint32_t index) {
  if (_descriptorSet) _descriptorSet->bindSampler(binding, sampler, index);
}

void Pass::resetTextures() {
  if (_shaderInfo == nullptr) return;
  if (render::getProgramLibrary() != nullptr) {
    // Descriptors are indexed by set number, so the size is tested before the material set is
    // read.
    if (_shaderInfo->descriptors.size() > pipeline::materialSet) {
      for (const auto& s : _shaderInfo->descriptors[pipeline::materialSet].samplerTextures) {
        for (uint32_t i = 0; i < s.count; ++i) resetTexture(s.name, i);
      }
    }
    return;
  }
  for (const auto& s : _shaderInfo->samplerTextures) {
    for (uint32_t i = 0; i < s.count; ++i) resetTexture(s.name, i);
  }
}

void Pass::resetTexture(const std::string& name, uint32_t index) {
  const uint32_t handle = getHandle(name);
  if (handle == 0) return;
  const auto type = static_cast<gfx::Type>(getTypeFromHandle(handle));
  const uint32_t binding = getBindingFromHandle(handle);
  const IPropertyInfo* info = nullptr;
  auto it = _properties.find(name);
  // A property without a value counts as absent, which means its sampler hash is ignored too.
  if (it != _properties.end() && it->second.value) info = &it->second;

  std::string textureName;
  if (info != nullptr) {
    if (const auto* s = boost::variant2::get_if<std::string>(&*info->value)) textureName = *s + getTextureNameSuffix(type);
  }
  // Reached with no name when the property is absent or its value is numeric; the handle's type
  // then picks the default texture.
  if (textureName.empty()) textureName = getDefaultTextureName(type);

  BuiltinResMgr* builtins = BuiltinResMgr::getInstance();
  // The cast turns an asset of another kind into null, treated the same as a missing one.
  auto* asset = builtins != nullptr ? dynamic_cast<TextureBase*>(builtins->getAsset(textureName)) : nullptr;
  gfx::Texture* texture = asset != nullptr ? asset->getGFXTexture() : nullptr;

  gfx::SamplerInfo samplerInfo;
  // The property's own sampler hash takes precedence over the texture asset's settings. With
  // neither, the method returns and the existing binding stays.
  if (info != nullptr && info->samplerHash) {
    samplerInfo = gfx::Sampler::unpackFromHash(*info->samplerHash);
  } else if (asset != nullptr) {
    samplerInfo = asset->getSamplerInfo();
  } else {
    QN_LOGW("sampler hash could not be found!");
    return;
  }
  if (_device == nullptr || !_descriptorSet) return;
  gfx::Sampler* sampler = _device->getSampler(samplerInfo);
  _descriptorSet->bindSampler(binding, sampler, index);
  _descriptorSet->bindTexture(binding, texture, index);
}

// A new state starts at 0 and not dirty, so only a value that differs from the stored one marks
// it.
void Pass::setDynamicState(uint32_t state, float value) {
  PassDynamicsValue& ds = _dynamics[state];
  if (ds.value == value) return;
  ds.value = value;
  ds.dirty = true;
}

void Pass::update() {
  if (!_descriptorSet) {
    debug::assertById(false, 12006);
    return;
  }
  // Uploads the whole host block at once, however many uniforms changed. The flag is cleared only
  // after an upload, so it survives while there is no buffer.
  if (_rootBufferDirty && _rootBuffer && _rootBlock && _rootBlock->getData() != nullptr) {
    _rootBuffer->update(_rootBlock->getData(), _rootBlock->byteLength());
    _rootBufferDirty = false;
  }
  _descriptorSet->update();
}

gfx::DescriptorSetLayout* Pass::getLocalSetLayout() const {
  if (render::ProgramLibrary* rg = render::getProgramLibrary()) {
    // No phase of the graph's (a pass of a classic-library material): no layout of the graph's either.
    return _phaseID != INVALID_ID ? rg->getLocalDescriptorSetLayout(_device, _phaseID, _programName) : nullptr;
  }
  ProgramLib* lib = ProgramLib::getInstance();
  // The last argument selects the local layout; doInit() passes false for the material one.
  return lib != nullptr ? lib->getDescriptorSetLayout(_device, _programName, true) : nullptr;
}

}  // namespace scene
}  // namespace qn
