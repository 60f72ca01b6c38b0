#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

// Owned by the device's cache; built directly from its description.
class Sampler : public GFXObject {
 public:
  explicit Sampler(const SamplerInfo& info);
  ~Sampler() override;

  // The packed key: min | mag << 2 | mip << 4 | U << 6 | V << 8 | W << 10 | anisotropy << 12 | cmp << 16.
  static uint32_t computeHash(const SamplerInfo& info) { return hashOf(info); }
  static SamplerInfo unpackFromHash(uint32_t hash);

  const SamplerInfo& getInfo() const { return _info; }
  uint32_t getHash() const { return _hash; }

 protected:
  SamplerInfo _info;
  uint32_t _hash{0};
};

}  // namespace gfx
}  // namespace qn
