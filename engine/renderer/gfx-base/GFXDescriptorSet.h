#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class DescriptorSet : public GFXObject, public RefCounted {
 public:
  DescriptorSet();
  ~DescriptorSet() override;

  void initialize(const DescriptorSetInfo& info);
  void destroy();

  virtual void update() = 0;
  virtual void forceUpdate() = 0;

  // Binds are checked against the layout: a binding the layout lacks, or an index at or beyond the
  // binding's count, is refused with an error line and changes nothing.
  virtual void bindBuffer(uint32_t binding, Buffer* buffer, uint32_t index, AccessFlags flags);
  virtual void bindSampler(uint32_t binding, Sampler* sampler, uint32_t index);
  virtual void bindTexture(uint32_t binding, Texture* texture, uint32_t index, AccessFlags flags);

  void bindBuffer(uint32_t binding, Buffer* buffer, uint32_t index) {
    bindBuffer(binding, buffer, index, AccessFlagBit::NONE);
  }
  void bindTexture(uint32_t binding, Texture* texture, uint32_t index) {
    bindTexture(binding, texture, index, AccessFlagBit::NONE);
  }
  void bindBuffer(uint32_t binding, Buffer* buffer) { bindBuffer(binding, buffer, 0); }
  void bindTexture(uint32_t binding, Texture* texture) { bindTexture(binding, texture, 0); }
  void bindSampler(uint32_t binding, Sampler* sampler) { bindSampler(binding, sampler, 0); }

  // Script forms: bind, then answer isDirty.
  bool bindBufferJSB(uint32_t binding, Buffer* buffer, uint32_t index);
  bool bindTextureJSB(uint32_t binding, Texture* texture, uint32_t index, AccessFlags flags);
  bool bindSamplerJSB(uint32_t binding, Sampler* sampler, uint32_t index);

  Buffer* getBuffer(uint32_t binding, uint32_t index = 0) const;
  Texture* getTexture(uint32_t binding, uint32_t index = 0) const;
  Sampler* getSampler(uint32_t binding, uint32_t index = 0) const;

  DescriptorSetLayout* getLayout() const { return _layout; }
  bool isDirty() const { return _isDirty; }

  struct BufferEntry {
    Buffer* buffer{nullptr};
    uint32_t id{0};
    AccessFlags flags{AccessFlagBit::NONE};
  };
  struct TextureEntry {
    Texture* texture{nullptr};
    uint32_t id{0};
    AccessFlags flags{AccessFlagBit::NONE};
  };
  struct SamplerEntry {
    Sampler* sampler{nullptr};
    uint32_t id{0};
  };
  const std::vector<BufferEntry>& getBufferEntries() const { return _buffers; }
  const std::vector<TextureEntry>& getTextureEntries() const { return _textures; }
  const std::vector<SamplerEntry>& getSamplerEntries() const { return _samplers; }

  // Descriptor index of (binding, index) when the layout has it and index is below the binding's count,
  // else INVALID_BINDING.
  uint32_t descriptorIndex(uint32_t binding, uint32_t index) const;

 protected:
  virtual void doInit(const DescriptorSetInfo& info) = 0;
  virtual void doDestroy() = 0;

  // descriptorIndex plus an error line when the bind is refused.
  uint32_t checkedDescriptorIndex(uint32_t binding, uint32_t index) const;

  DescriptorSetLayout* _layout{nullptr};
  std::vector<BufferEntry> _buffers;
  std::vector<TextureEntry> _textures;
  std::vector<SamplerEntry> _samplers;
  bool _isDirty{false};
};

}  // namespace gfx
}  // namespace qn
