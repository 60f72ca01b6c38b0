#pragma once
// Independent reference calculations for the description hashes, written from the hashing rules rather than
// from the engine's code, so the tests compare two separate computations.
#include <boost/container_hash/hash.hpp>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace gfx {
namespace ref {

// The combining step: Boost's 32-bit murmur combine.
inline uint32_t combine(uint32_t seed, uint32_t v) {
  boost::hash_detail::hash_combine_impl(seed, v);
  return seed;
}

inline uint32_t combineAll(uint32_t seed, std::initializer_list<uint32_t> values) {
  for (uint32_t v : values) seed = combine(seed, v);
  return seed;
}

// Seed 0, each element combined in order.
inline uint32_t list(const std::vector<uint32_t>& values) {
  uint32_t seed = 0;
  for (uint32_t v : values) seed = combine(seed, v);
  return seed;
}

inline uint32_t words(std::initializer_list<uint64_t> ws) {
  uint32_t seed = 0;
  for (uint64_t w : ws) {
    auto hi = static_cast<uint32_t>(w >> 32);
    auto lo = static_cast<uint32_t>(w);
    seed = combine(seed, hi ^ (lo + (hi << 6) + (hi >> 2)));
  }
  return seed;
}

// Two 32-bit fields in one word, the first in the low half.
inline uint64_t pair(uint32_t lo, uint32_t hi) { return static_cast<uint64_t>(lo) | static_cast<uint64_t>(hi) << 32; }
inline uint64_t address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A pointer hashed as a pointer.
inline uint32_t pointer(const void* p) {
  auto x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  return x + (x >> 3);
}

inline uint32_t colorAttachment(const ColorAttachment& c) {
  return words({pair(toNumber(c.format), toNumber(c.sampleCount)), pair(toNumber(c.loadOp), toNumber(c.storeOp)),
                address(c.barrier)});
}

inline uint32_t depthStencilAttachment(const DepthStencilAttachment& d) {
  return words({pair(toNumber(d.format), toNumber(d.sampleCount)),
                pair(toNumber(d.depthLoadOp), toNumber(d.depthStoreOp)),
                pair(toNumber(d.stencilLoadOp), toNumber(d.stencilStoreOp)), address(d.barrier)});
}

inline uint32_t textureView(const TextureViewInfo& v) {
  return words({address(v.texture), pair(toNumber(v.type), toNumber(v.format)), pair(v.baseLevel, v.levelCount),
                pair(v.baseLayer, v.layerCount), pair(v.basePlane, v.planeCount)});
}

inline uint32_t subpass(const SubpassInfo& s) {
  return combineAll(8, {list(s.inputs), list(s.colors), list(s.resolves), list(s.preserves), s.depthStencil,
                        s.depthStencilResolve, toNumber(s.depthResolveMode), toNumber(s.stencilResolveMode)});
}

inline uint32_t dependency(const SubpassDependency& d) {
  return combineAll(8, {d.dstSubpass, d.srcSubpass, pointer(d.generalBarrier), toNumber(d.prevAccesses),
                        toNumber(d.nextAccesses)});
}

// The render pass's own hash: seed 2n + 3, dependencies left out.
inline uint32_t renderPassOwn(const RenderPassInfo& info) {
  auto seed = static_cast<uint32_t>(2 * info.colorAttachments.size() + 3);
  for (const auto& c : info.colorAttachments) seed = combine(seed, colorAttachment(c));
  seed = combine(seed, depthStencilAttachment(info.depthStencilAttachment));
  seed = combine(seed, depthStencilAttachment(info.depthStencilResolveAttachment));
  std::vector<uint32_t> subpasses;
  for (const auto& s : info.subpasses) subpasses.push_back(subpass(s));
  return combine(seed, list(subpasses));
}

// The description hash: seed 4, lists of attachments, subpasses and dependencies.
inline uint32_t renderPassStatic(const RenderPassInfo& info) {
  std::vector<uint32_t> colors;
  for (const auto& c : info.colorAttachments) colors.push_back(colorAttachment(c));
  std::vector<uint32_t> subpasses;
  for (const auto& s : info.subpasses) subpasses.push_back(subpass(s));
  std::vector<uint32_t> deps;
  for (const auto& d : info.dependencies) deps.push_back(dependency(d));
  return combineAll(4, {list(colors), depthStencilAttachment(info.depthStencilAttachment),
                        depthStencilAttachment(info.depthStencilResolveAttachment), list(subpasses), list(deps)});
}

}  // namespace ref
}  // namespace gfx
}  // namespace qn
