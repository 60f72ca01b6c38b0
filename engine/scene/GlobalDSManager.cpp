/*
 * Keeps one shared descriptor set and one further set per light that has asked for it, so that
 * global bindings reach both. The bind calls write a resource into the shared set and into the
 * light sets, and update() then flushes those that became dirty. activate() has to run with a
 * device first, because it makes the layout and the shared set from which light sets are built. A
 * light set starts as a copy of the shared bindings and then gets a shadow uniform buffer of its
 * own. The manager observes light releases to drop that light's set and buffer.
 */
#include "renderer/pipeline/GlobalDSManager.h"

#include <algorithm>

#include "base/DeleteNotice.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"

namespace qn {
namespace pipeline {

GlobalDSManager::GlobalDSManager() { scene::Light::addReleaseObserver(this); }

GlobalDSManager::~GlobalDSManager() {
  noteDeleted(this);
  // Pairs with the registration in the constructor; without it a light released later would call
  // back into a destroyed manager.
  scene::Light::removeReleaseObserver(this);
  _descriptorSetMap.clear();
  _retiredLayouts.clear();
  _shadowUBOs.clear();
  _globalDescriptorSet = nullptr;
  _descriptorSetLayout = nullptr;
  _defaultTexture = nullptr;
}

void GlobalDSManager::setDescriptorSetLayout() { fillDescriptorSetLayouts(); }

void GlobalDSManager::activate(gfx::Device* device) {
  _device = device;
  // A null device is still stored, so after this return getOrCreateDescriptorSet can only hand out
  // sets that are already in the map.
  if (device == nullptr) return;

  gfx::SamplerInfo linear{gfx::Filter::LINEAR,   gfx::Filter::LINEAR,   gfx::Filter::NONE,
                          gfx::Address::CLAMP,   gfx::Address::CLAMP,   gfx::Address::CLAMP,
                          0,                     gfx::ComparisonFunc::ALWAYS};
  _linearSampler = device->getSampler(linear);
  gfx::SamplerInfo point = linear;
  point.minFilter = gfx::Filter::POINT;
  point.magFilter = gfx::Filter::POINT;
  _pointSampler = device->getSampler(point);

  const uint32_t capacity = jointCapacityFor(device->getCapabilities().maxVertexUniformVectors, 38);
  SkinningJointCapacity::capacity = capacity;
  UBOSkinning::initLayout(capacity);

  gfx::TextureInfo texInfo{gfx::TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED, gfx::Format::RGBA8, 2, 2,
                           gfx::TextureFlagBit::NONE, 1, 1, gfx::SampleCount::X1, 1, nullptr};
  _defaultTexture = device->createTexture(texInfo);
  if (_defaultTexture) {
    // Defined contents (transparent black) rather than whatever memory the texture starts with.
    static const uint8_t zeros[2 * 2 * 4] = {};
    const uint8_t* sources[] = {zeros};
    gfx::BufferTextureCopy region;
    region.texExtent = {2, 2, 1};
    device->copyBuffersToTexture(sources, _defaultTexture, &region, 1);
  }

  setDescriptorSetLayout();

  gfx::DescriptorSetLayoutInfo layoutInfo;
  layoutInfo.bindings = globalSetLayoutInfos.bindings;
  // On a repeated activation the light sets in the map were built from the old layout, so a
  // reference to it is kept for as long as they may live. With an empty map no light set depends
  // on it and it can go.
  if (_descriptorSetLayout && !_descriptorSetMap.empty()) _retiredLayouts.push_back(_descriptorSetLayout);
  _descriptorSetLayout = device->createDescriptorSetLayout(layoutInfo);
  _globalDescriptorSet = _descriptorSetLayout ? device->createDescriptorSet({_descriptorSetLayout}) : nullptr;
}

namespace {

// True when the set already holds this very buffer at binding (the same object, not only the same
// address); rebinding it would change nothing but still cost a call, and through the agent a message.
bool holdsBuffer(const gfx::DescriptorSet& set, uint32_t binding, const gfx::Buffer* buffer) {
  const uint32_t d = set.descriptorIndex(binding, 0);
  // A binding the layout lacks counts as not held, so the caller goes on to bindBuffer and the set
  // itself deals with it.
  if (d == gfx::INVALID_BINDING || d >= set.getBufferEntries().size()) return false;
  return set.getBufferEntries()[d].id == gfx::GFXObject::getObjectID(buffer);
}

}  // namespace

void GlobalDSManager::bindBuffer(uint32_t binding, gfx::Buffer* buffer) {
  if (_globalDescriptorSet && !holdsBuffer(*_globalDescriptorSet, binding, buffer)) {
    _globalDescriptorSet->bindBuffer(binding, buffer);
  }
  for (auto& entry : _descriptorSetMap) {
    if (entry.second && !holdsBuffer(*entry.second, binding, buffer)) entry.second->bindBuffer(binding, buffer);
  }
}

void GlobalDSManager::bindSampler(uint32_t binding, gfx::Sampler* sampler) {
  if (_globalDescriptorSet) _globalDescriptorSet->bindSampler(binding, sampler);
  for (auto& entry : _descriptorSetMap) {
    if (entry.second) entry.second->bindSampler(binding, sampler);
  }
}

void GlobalDSManager::bindTexture(uint32_t binding, gfx::Texture* texture) {
  // Null selects the default texture made by activate, so unbinding a texture leaves a defined one
  // in its place. Samplers and buffers have no such fallback.
  gfx::Texture* t = texture != nullptr ? texture : _defaultTexture.get();
  if (_globalDescriptorSet) _globalDescriptorSet->bindTexture(binding, t);
  for (auto& entry : _descriptorSetMap) {
    if (entry.second) entry.second->bindTexture(binding, t);
  }
}

void GlobalDSManager::update() {
  // Sets whose bindings did not change need no descriptor work (the back ends would skip it, the agent
  // would still post it to the device thread).
  if (_globalDescriptorSet && _globalDescriptorSet->isDirty()) _globalDescriptorSet->update();
  for (auto& entry : _descriptorSetMap) {
    if (entry.second && entry.second->isDirty()) entry.second->update();
  }
}

// The map owns the set and the caller only borrows it: the pointer holds until the light is
// released or destroy() runs. Null comes back when no set exists yet and the device, layout or
// shared set is missing, or when creation fails.
gfx::DescriptorSet* GlobalDSManager::getOrCreateDescriptorSet(const scene::Light* light) {
  auto it = _descriptorSetMap.find(light);
  if (it != _descriptorSetMap.end() && it->second) return it->second.get();
  if (_device == nullptr || !_descriptorSetLayout || !_globalDescriptorSet) return nullptr;

  IntrusivePtr<gfx::DescriptorSet> set = _device->createDescriptorSet({_descriptorSetLayout});
  if (!set) return nullptr;
  _descriptorSetMap[light] = set;

  const uint32_t bindingCount = static_cast<uint32_t>(globalSetLayoutInfos.bindings.size());
  // The loop index doubles as the binding number, so a table of three entries copies bindings 0, 1
  // and 2. Bindings still empty in the shared set are skipped; a later bind call reaches this set
  // through the map.
  for (uint32_t i = 0; i < bindingCount; ++i) {
    if (auto* buffer = _globalDescriptorSet->getBuffer(i)) set->bindBuffer(i, buffer);
    if (auto* sampler = _globalDescriptorSet->getSampler(i)) set->bindSampler(i, sampler);
    if (auto* texture = _globalDescriptorSet->getTexture(i)) set->bindTexture(i, texture);
  }

  gfx::BufferInfo info{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                       gfx::MemoryUsageBit::HOST | gfx::MemoryUsageBit::DEVICE, UBOShadow::SIZE, UBOShadow::SIZE,
                       gfx::BufferFlagBit::NONE};
  IntrusivePtr<gfx::Buffer> shadowUBO = _device->createBuffer(info);
  if (shadowUBO) {
    _shadowUBOs.push_back(shadowUBO);
    // Must follow the copy loop: done earlier, the shared set's buffer at this binding would
    // replace the light's own one.
    set->bindBuffer(UBOShadow::BINDING, shadowUBO);
  }
  set->update();
  return set.get();
}

void GlobalDSManager::onLightReleased(const scene::Light* light) {
  auto it = _descriptorSetMap.find(light);
  if (it == _descriptorSetMap.end()) return;
  // Erasing the map entry drops its reference, so this local one keeps the set alive for the
  // lookup and destroy() below.
  IntrusivePtr<gfx::DescriptorSet> set = it->second;
  _descriptorSetMap.erase(it);
  if (!set) return;
  gfx::Buffer* shadowUBO = set->getBuffer(UBOShadow::BINDING, 0);
  // Only a buffer this manager created is destroyed. If bindBuffer has since put another buffer at
  // the shadow binding, the search finds nothing and that buffer is left to its owner.
  auto ubo = std::find_if(_shadowUBOs.begin(), _shadowUBOs.end(),
                          [shadowUBO](const IntrusivePtr<gfx::Buffer>& b) { return b.get() == shadowUBO; });
  if (ubo != _shadowUBOs.end()) {
    (*ubo)->destroy();
    _shadowUBOs.erase(ubo);
  }
  set->destroy();
}

// The manager stays registered as a light observer and keeps its device. Until activate() runs
// again, getOrCreateDescriptorSet returns null because there is no layout, and a light release
// finds an empty map.
void GlobalDSManager::destroy() {
  _shadowUBOs.clear();
  _descriptorSetMap.clear();
  _retiredLayouts.clear();
  _descriptorSetLayout = nullptr;
  _globalDescriptorSet = nullptr;
  _linearSampler = nullptr;
  _pointSampler = nullptr;
  _defaultTexture = nullptr;
}

}  // namespace pipeline
}  // namespace qn
