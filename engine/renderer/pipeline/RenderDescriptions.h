#pragma once
// Descriptions a script pipeline fills for its render targets, passes, textures and frame buffers. The
// classic pipelines build their own resources; these records are what a script-written pipeline hands
// around while it sets one up.
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {
namespace pipeline {

struct RenderTargetInfo {
  uint32_t width{0};
  uint32_t height{0};
};

struct RenderPassDesc {
  uint32_t index{0};
  gfx::ColorAttachmentList colorAttachments;
  gfx::DepthStencilAttachment depthStencilAttachment;
};

struct RenderTextureDesc {
  std::string name;
  gfx::TextureType type{gfx::TextureType::TEX2D};
  gfx::TextureUsage usage{gfx::TextureUsage::COLOR_ATTACHMENT};
  gfx::Format format{gfx::Format::UNKNOWN};
  int32_t width{-1};
  int32_t height{-1};
};

struct FrameBufferDesc {
  std::string name;
  uint32_t renderPass{0};
  std::vector<std::string> colorTextures;
  std::string depthStencilTexture;
};

}  // namespace pipeline
}  // namespace qn
