#pragma once
// qn::pipeline::GlobalDSManager: the global descriptor set (set 0) of a render pipeline with its layout, two
// shared samplers and a default texture, and per shadow-casting light a copy of the global set that
// carries a shadow block of its own at binding 2. Whatever is bound through the manager later reaches the
// global set and every per-light copy.
//
// `GlobalDSManager` (global set and per-light sets). Passes, sub-models and the skybox bind through it and it
// follows lights: the code is built with the render scene (scene/GlobalDSManager.cpp).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "scene/Light.h"

namespace qn {

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class Sampler;
class Texture;
}  // namespace gfx

namespace pipeline {

// Observes light releases: the per-light set and its shadow block go with the light.
class GlobalDSManager final : public scene::LightReleaseObserver {
 public:
  GlobalDSManager();
  ~GlobalDSManager() override;
  GlobalDSManager(const GlobalDSManager&) = delete;
  GlobalDSManager& operator=(const GlobalDSManager&) = delete;

  void activate(gfx::Device* device);
  // Fills the process-wide layout tables of the built-in resources.
  static void setDescriptorSetLayout();

  void bindBuffer(uint32_t binding, gfx::Buffer* buffer);
  void bindSampler(uint32_t binding, gfx::Sampler* sampler);
  // A null texture binds the default texture.
  void bindTexture(uint32_t binding, gfx::Texture* texture);
  void update();
  gfx::DescriptorSet* getOrCreateDescriptorSet(const scene::Light* light);
  void destroy();
  void onLightReleased(const scene::Light* light) override;

  gfx::Sampler* getLinearSampler() const { return _linearSampler; }
  gfx::Sampler* getPointSampler() const { return _pointSampler; }
  gfx::DescriptorSetLayout* getDescriptorSetLayout() const { return _descriptorSetLayout.get(); }
  gfx::DescriptorSet* getGlobalDescriptorSet() const { return _globalDescriptorSet.get(); }
  gfx::Texture* getDefaultTexture() const { return _defaultTexture.get(); }
  size_t getShadowUBOCount() const { return _shadowUBOs.size(); }
  size_t getDescriptorSetCount() const { return _descriptorSetMap.size(); }

 private:
  gfx::Device* _device{nullptr};
  gfx::Sampler* _linearSampler{nullptr};  // the device's sampler cache owns both
  gfx::Sampler* _pointSampler{nullptr};
  IntrusivePtr<gfx::Texture> _defaultTexture;
  IntrusivePtr<gfx::DescriptorSetLayout> _descriptorSetLayout;
  IntrusivePtr<gfx::DescriptorSet> _globalDescriptorSet;
  std::vector<IntrusivePtr<gfx::Buffer>> _shadowUBOs;
  std::unordered_map<const scene::Light*, IntrusivePtr<gfx::DescriptorSet>> _descriptorSetMap;
  // Layouts an activation replaced while per-light sets made on them were still in the map: a set refers to
  // its layout without holding it, so each lives until the sets go (destroy, or the manager's end).
  std::vector<IntrusivePtr<gfx::DescriptorSetLayout>> _retiredLayouts;
};

}  // namespace pipeline
}  // namespace qn
