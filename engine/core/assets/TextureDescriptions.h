#pragma once
// The device descriptions a simple texture asks for: its kind gives the type and the layer count, the caller
// and the texture's size the rest. Internal to the texture assets' sources.
#include <cstdint>

#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace texture_descriptions {

inline gfx::TextureInfo textureInfo(gfx::TextureType type, uint32_t layerCount, uint32_t width, uint32_t height,
                                    gfx::TextureUsage usage, gfx::Format format, uint32_t levelCount,
                                    gfx::TextureFlags flags) {
  gfx::TextureInfo info;
  info.type = type;
  info.usage = usage;
  info.format = format;
  info.width = width;
  info.height = height;
  info.flags = flags;
  info.layerCount = layerCount;
  info.levelCount = levelCount;
  return info;
}

inline gfx::TextureViewInfo viewInfo(gfx::TextureType type, uint32_t layerCount, gfx::Texture* texture,
                                     gfx::Format format, uint32_t baseLevel, uint32_t levelCount) {
  gfx::TextureViewInfo info;
  info.texture = texture;
  info.type = type;
  info.format = format;
  info.baseLevel = baseLevel;
  info.levelCount = levelCount;
  info.layerCount = layerCount;
  return info;
}

}  // namespace texture_descriptions
}  // namespace qn
