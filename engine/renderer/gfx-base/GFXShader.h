/*
 * Holds a shader's stages together with the resources it declares: attributes, uniform blocks,
 * storage buffers, samplers, textures, images and subpass inputs. initialize() copies them and
 * then calls doInit(), where the back end does its part; destroy() calls doDestroy() before
 * emptying the lists.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class Shader : public GFXObject, public RefCounted {
 public:
  Shader();
  ~Shader() override;

  void initialize(const ShaderInfo& info);
  void destroy();

  const std::string& getName() const { return _name; }
  const ShaderStageList& getStages() const { return _stages; }
  const AttributeList& getAttributes() const { return _attributes; }
  const UniformBlockList& getBlocks() const { return _blocks; }
  const UniformStorageBufferList& getBuffers() const { return _buffers; }
  const UniformSamplerTextureList& getSamplerTextures() const { return _samplerTextures; }
  const UniformSamplerList& getSamplers() const { return _samplers; }
  const UniformTextureList& getTextures() const { return _textures; }
  const UniformStorageImageList& getImages() const { return _images; }
  const UniformInputAttachmentList& getSubpassInputs() const { return _subpassInputs; }
  uint32_t getHash() const { return _hash; }

 protected:
  virtual void doInit(const ShaderInfo& info) = 0;
  virtual void doDestroy() = 0;

  std::string _name;
  ShaderStageList _stages;
  AttributeList _attributes;
  UniformBlockList _blocks;
  UniformStorageBufferList _buffers;
  UniformSamplerTextureList _samplerTextures;
  UniformSamplerList _samplers;
  UniformTextureList _textures;
  UniformStorageImageList _images;
  UniformInputAttachmentList _subpassInputs;
  // Taken over from the description and not computed here, so whoever fills in ShaderInfo is
  // responsible for a hash that tells shaders apart.
  uint32_t _hash{0};
};

}  // namespace gfx
}  // namespace qn
