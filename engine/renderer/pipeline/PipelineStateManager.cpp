#include "renderer/pipeline/PipelineStateManager.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXShader.h"
#include "scene/Pass.h"

namespace qn {
namespace pipeline {

namespace {

// What a state was made for; a key match with other inputs is a collision, not a hit.
struct Inputs {
  uint32_t passHash;
  uint32_t renderPassHash;
  uint32_t attributesHash;
  uint32_t shaderID;
  uint32_t subpass;
  bool operator==(const Inputs& o) const {
    return passHash == o.passHash && renderPassHash == o.renderPassHash && attributesHash == o.attributesHash &&
           shaderID == o.shaderID && subpass == o.subpass;
  }
};

struct Entry {
  Inputs inputs{};
  IntrusivePtr<gfx::PipelineState> state;
  std::unique_ptr<std::vector<Entry>> collisions;  // rare: other combinations with the same key
};

std::unordered_map<uint32_t, Entry> makeCache() {
  std::unordered_map<uint32_t, Entry> m;
  m.max_load_factor(1.0F);
  return m;
}
// Process-wide, emptied by destroyAll (the pipelines call it before the device goes).
std::unordered_map<uint32_t, Entry> stateCache = makeCache();
inline std::unordered_map<uint32_t, Entry>& cache() { return stateCache; }

IntrusivePtr<gfx::PipelineState> create(const scene::Pass* pass, gfx::Shader* shader, gfx::InputAssembler* ia,
                                        gfx::RenderPass* renderPass, uint32_t subpass) {
  gfx::Device* device = gfx::Device::getInstance();
  if (device == nullptr) return nullptr;
  gfx::PipelineStateInfo info;
  info.shader = shader;
  info.pipelineLayout = pass->getPipelineLayout();
  info.renderPass = renderPass;
  info.inputState.attributes = ia->getAttributes();
  info.rasterizerState = pass->getRasterizerState();
  info.depthStencilState = pass->getDepthStencilState();
  info.blendState = pass->getBlendState();
  info.primitive = pass->getPrimitive();
  info.dynamicStates = pass->getDynamicStates();
  info.bindPoint = gfx::PipelineBindPoint::GRAPHICS;
  info.subpass = subpass;
  return device->createPipelineState(info);
}

}  // namespace

uint32_t PipelineStateManager::getKey(const scene::Pass* pass, const gfx::Shader* shader,
                                      const gfx::InputAssembler* ia, const gfx::RenderPass* renderPass,
                                      uint32_t subpass) {
  const uint32_t mixed = pass->getHash() ^ renderPass->getHash() ^ ia->getAttributesHash() ^ shader->getTypedID();
  return mixed << (subpass % 32U);
}

gfx::PipelineState* PipelineStateManager::getOrCreatePipelineState(const scene::Pass* pass, gfx::Shader* shader,
                                                                   gfx::InputAssembler* ia,
                                                                   gfx::RenderPass* renderPass, uint32_t subpass) {
  if (pass == nullptr || shader == nullptr || ia == nullptr || renderPass == nullptr) return nullptr;
  const Inputs inputs{pass->getHash(), renderPass->getHash(), ia->getAttributesHash(), shader->getTypedID(), subpass};
  const uint32_t key = (inputs.passHash ^ inputs.renderPassHash ^ inputs.attributesHash ^ inputs.shaderID)
                       << (subpass % 32U);
  auto& map = cache();
  auto hit = map.find(key);
  if (hit != map.end() && hit->second.state && hit->second.inputs == inputs) return hit->second.state.get();
  Entry& entry = hit != map.end() ? hit->second : map[key];
  if (!entry.state) {
    entry.inputs = inputs;
    entry.state = create(pass, shader, ia, renderPass, subpass);
    return entry.state.get();
  }
  if (!entry.collisions) entry.collisions = std::make_unique<std::vector<Entry>>();
  for (auto& other : *entry.collisions) {
    if (other.inputs == inputs) return other.state.get();
  }
  Entry other;
  other.inputs = inputs;
  other.state = create(pass, shader, ia, renderPass, subpass);
  if (!other.state) return nullptr;
  entry.collisions->push_back(std::move(other));
  return entry.collisions->back().state.get();
}

void PipelineStateManager::destroyAll() {
  auto& map = cache();
  for (auto& e : map) {
    if (e.second.state) e.second.state->destroy();
    if (e.second.collisions) {
      for (auto& other : *e.second.collisions) {
        if (other.state) other.state->destroy();
      }
    }
  }
  map.clear();
}

size_t PipelineStateManager::size() {
  size_t n = 0;
  for (const auto& e : cache()) {
    if (e.second.state) ++n;
    if (e.second.collisions) n += e.second.collisions->size();
  }
  return n;
}

}  // namespace pipeline
}  // namespace qn
