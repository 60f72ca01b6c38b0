/*
 * Sets up a pass from its parent's description, copies the parent's uniform words, samplers and
 * textures across, then compiles. Later changes of states or macros end in onStateChange, which
 * recomputes the pass hash before it tells the owner, so the owner sees the new value.
 */
#include "renderer/core/PassInstance.h"

#include <algorithm>
#include <cstring>

#include "renderer/core/MaterialInstance.h"
#include "renderer/core/PassUtils.h"
#include "renderer/core/ProgramUtils.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {

PassInstance::PassInstance(scene::Pass* parent, MaterialInstance* owner)
: scene::Pass(parent != nullptr ? parent->getRoot() : nullptr), _parent(parent), _owner(owner) {
  if (parent == nullptr) return;
  if (!doInit(parent->getPassInfoFull(), false)) return;

  // Start from the parent's current uniform values.
  if (_shaderInfo != nullptr) {
    const auto& parentBlocks = parent->getBlocks();
    for (const auto& block : _shaderInfo->blocks) {
      const uint32_t b = block.binding;
      // Both lists are indexed by binding number; a binding beyond either list, or without storage
      // on either side, is skipped.
      if (b >= _blocks.size() || b >= parentBlocks.size()) continue;
      if (_blocks[b].data == nullptr || parentBlocks[b].data == nullptr) continue;
      // The smaller count keeps both sides in bounds: 8 words here against 12 in the parent copies
      // 8.
      const size_t words = std::min(_blocks[b].count, parentBlocks[b].count);
      std::memcpy(_blocks[b].data, parentBlocks[b].data, words * sizeof(float));
    }
  }
  _rootBufferDirty = true;

  // And from its textures and samplers.
  gfx::DescriptorSet* src = parent->getDescriptorSet();
  if (_shaderInfo != nullptr && src != nullptr && _descriptorSet) {
    auto copyBinding = [&](uint32_t binding, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j) {
        _descriptorSet->bindSampler(binding, src->getSampler(binding, j), j);
        _descriptorSet->bindTexture(binding, src->getTexture(binding, j), j);
      }
    };
    // With a program library present, the samplers are listed per descriptor set; otherwise the
    // shader info carries one flat list.
    if (render::getProgramLibrary() != nullptr) {
      if (_shaderInfo->descriptors.size() > pipeline::materialSet) {
        for (const auto& s : _shaderInfo->descriptors[pipeline::materialSet].samplerTextures) copyBinding(s.binding, s.count);
      }
    } else {
      for (const auto& s : _shaderInfo->samplerTextures) copyBinding(s.binding, s.count);
    }
  }
  // Calls the base version by name, bypassing the override below that would report to the owner
  // during construction.
  scene::Pass::tryCompile();
}

PassInstance::~PassInstance() = default;

void PassInstance::onStateChange() {
  _hash = getPassHash(this);
  if (_owner != nullptr) _owner->onPassStateChange(_dontNotify);
}

void PassInstance::overridePipelineStates(const IPassInfo& passInfo, const IPassStates& overrides) {
  // Starting from defaults drops what earlier calls set. The pass description is applied next and
  // the overrides last, so the overrides win.
  _blendState = gfx::BlendState();
  _depthStencilState = gfx::DepthStencilState();
  _rs = gfx::RasterizerState();
  fillPipelineInfo(this, passInfo);
  fillPipelineInfo(this, IPassInfoFull(overrides));
  onStateChange();
}

bool PassInstance::tryCompile(const boost::optional<MacroRecord>& defineOverrides) {
  // Overrides that change nothing return false without compiling, so false alone does not mean a
  // failed compile. Without overrides the pass is compiled again with its current macros.
  if (defineOverrides && !mergeMacroRecord(_defines, *defineOverrides)) return false;
  const bool result = scene::Pass::tryCompile();
  onStateChange();
  return result;
}

void PassInstance::syncBatchingScheme() {
  // Writes the macro instead of reading it, so an earlier true value is overwritten.
  _defines["USE_INSTANCING"] = false;
  _batchingScheme = scene::BatchingSchemes::NONE;
}

}  // namespace qn
