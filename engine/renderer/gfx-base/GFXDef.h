/*
 * Gives description records value identity: small 32-bit mixing functions feed one hashOf overload
 * per record, operator== compares the same records, and Hasher joins the two so the records can
 * key unordered containers. The device looks up its cached samplers and barriers this way. Equal
 * records must hash alike, so hashOf and operator== have to change together whenever a record
 * gains a field. Apart from that, it declares the lookups for format and type sizes and the
 * functions that turn a usage, a memory access and shader stages into access flags.
 */
#pragma once
// Format and type tables, description hashing and equality, access-flag derivation.
#include <cstddef>
#include <functional>
#include <utility>

#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {
namespace gfx {

// ---------------------------------------------------------------------------------------------------------
// Tables

// One row per Format value, indexed by the format's number.
extern const FormatInfo GFX_FORMAT_INFOS[FORMAT_COUNT];
// Bytes per shader data type, indexed by Type.
extern const uint32_t GFX_TYPE_SIZES[static_cast<uint32_t>(Type::COUNT)];

// Row of the format table; the UNKNOWN row for numbers outside the table.
const FormatInfo& getFormatInfo(Format format);
uint32_t getTypeSize(Type type);
// Compression block width and height; (1, 1) for uncompressed formats.
std::pair<uint32_t, uint32_t> formatAlignment(Format format);
// Byte size of a width x height x depth image (unsigned 32-bit arithmetic).
uint32_t formatSize(Format format, uint32_t width, uint32_t height, uint32_t depth);

// ---------------------------------------------------------------------------------------------------------
// Hash primitives (32-bit)

inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Folds one word into a running hash, using the mixing step of MurmurHash3 without its final
// scramble. The result depends on order, so a record's fields must be combined in one fixed
// sequence. A zero word still moves the seed: seed 0 with v 0 gives 0xE6546B64, so trailing zero
// fields are not lost.
inline void hashCombine(uint32_t& seed, uint32_t v) {
  uint32_t k = v * 0xCC9E2D51U;
  // The fixed counts 15 and 13 stay within what rotl32 accepts, 1 to 31; a count of 0 would shift
  // right by 32, which is undefined for a 32-bit value.
  k = rotl32(k, 15);
  k *= 0x1B873593U;
  seed ^= k;
  seed = rotl32(seed, 13) * 5U + 0xE6546B64U;
}

// Squeezes 64 bits into 32 so that both halves count. With a zero upper half the result is simply
// the lower half. For w = 0x100000002, hi is 1 and lo is 2, so the sum is 2 + 64 + 0 = 66 and 1 ^
// 66 gives 67.
inline uint32_t hash64(uint64_t w) {
  auto hi = static_cast<uint32_t>(w >> 32);
  auto lo = static_cast<uint32_t>(w);
  return hi ^ (lo + (hi << 6) + (hi >> 2));
}

// Hashes the address, not what it points to, and null gives 0. Adding x >> 3 brings higher bits
// down into the low ones, which alignment leaves at zero: 0x1000 becomes 0x1200. On 64-bit targets
// the upper half of the address is dropped, so two pointers may collide and only an equality test
// tells them apart.
inline uint32_t hashPointer(const void* p) {
  auto x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  return x + (x >> 3);
}

// Each word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// packWords(2, 1) gives 0x100000002, a form that hash64 accepts.
inline uint64_t packWords(uint32_t lo, uint32_t hi) { return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32); }

uint32_t hashIndexList(const std::vector<uint32_t>& list);

// Hashes of the records used as keys.
uint32_t hashOf(const BufferInfo& info);
// A field that is hashed here must also be compared by the matching operator==, or equal records
// could land in different buckets and lookups would miss. A field that is compared but not hashed
// only costs extra collisions.
uint32_t hashOf(const TextureInfo& info);
uint32_t hashOf(const TextureViewInfo& info);
uint32_t hashOf(const ColorAttachment& info);
uint32_t hashOf(const DepthStencilAttachment& info);
uint32_t hashOf(const SubpassInfo& info);
uint32_t hashOf(const SubpassDependency& info);
uint32_t hashOf(const GeneralBarrierInfo& info);
uint32_t hashOf(const TextureBarrierInfo& info);
uint32_t hashOf(const BufferBarrierInfo& info);
uint32_t hashOf(const SamplerInfo& info);
uint32_t hashOf(const RenderPassInfo& info);   // the static render-pass hash
uint32_t hashOf(const FramebufferInfo& info);  // the framebuffer hash
uint32_t hashAttributes(const AttributeList& attributes);

// Equality, field by field (floats bit for bit where stated).
bool operator==(const SamplerInfo& a, const SamplerInfo& b);
bool operator==(const GeneralBarrierInfo& a, const GeneralBarrierInfo& b);
bool operator==(const TextureBarrierInfo& a, const TextureBarrierInfo& b);
bool operator==(const BufferBarrierInfo& a, const BufferBarrierInfo& b);
bool operator==(const TextureInfo& a, const TextureInfo& b);
bool operator==(const TextureViewInfo& a, const TextureViewInfo& b);
bool operator==(const BufferInfo& a, const BufferInfo& b);
bool operator==(const ColorAttachment& a, const ColorAttachment& b);
bool operator==(const DepthStencilAttachment& a, const DepthStencilAttachment& b);
bool operator==(const SubpassInfo& a, const SubpassInfo& b);
bool operator==(const SubpassDependency& a, const SubpassDependency& b);
bool operator==(const RenderPassInfo& a, const RenderPassInfo& b);
bool operator==(const FramebufferInfo& a, const FramebufferInfo& b);
bool operator==(const Viewport& a, const Viewport& b);
bool operator==(const Rect& a, const Rect& b);
bool operator==(const Color& a, const Color& b);

// Each operator!= negates its operator==, so a change to the equality rules needs making in one
// place only.
inline bool operator!=(const SamplerInfo& a, const SamplerInfo& b) { return !(a == b); }
inline bool operator!=(const GeneralBarrierInfo& a, const GeneralBarrierInfo& b) { return !(a == b); }
inline bool operator!=(const TextureBarrierInfo& a, const TextureBarrierInfo& b) { return !(a == b); }
inline bool operator!=(const BufferBarrierInfo& a, const BufferBarrierInfo& b) { return !(a == b); }
inline bool operator!=(const TextureInfo& a, const TextureInfo& b) { return !(a == b); }
inline bool operator!=(const TextureViewInfo& a, const TextureViewInfo& b) { return !(a == b); }
inline bool operator!=(const BufferInfo& a, const BufferInfo& b) { return !(a == b); }
inline bool operator!=(const ColorAttachment& a, const ColorAttachment& b) { return !(a == b); }
inline bool operator!=(const DepthStencilAttachment& a, const DepthStencilAttachment& b) { return !(a == b); }
inline bool operator!=(const SubpassInfo& a, const SubpassInfo& b) { return !(a == b); }
inline bool operator!=(const SubpassDependency& a, const SubpassDependency& b) { return !(a == b); }
inline bool operator!=(const RenderPassInfo& a, const RenderPassInfo& b) { return !(a == b); }
inline bool operator!=(const FramebufferInfo& a, const FramebufferInfo& b) { return !(a == b); }
inline bool operator!=(const Viewport& a, const Viewport& b) { return !(a == b); }
inline bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
inline bool operator!=(const Color& a, const Color& b) { return !(a == b); }

// std::unordered_map hasher for any record that has a hashOf overload.
template <typename T>
struct Hasher {
  // The overload is picked by T at compile time, so a record without a hashOf fails to build. The
  // 32-bit result is widened, which leaves the upper half of a 64-bit size_t zero.
  size_t operator()(const T& info) const { return hashOf(info); }
};

// ---------------------------------------------------------------------------------------------------------
// Access-flag derivation: 0xFFFFFFFF for a use that is not allowed.

AccessFlagBit getAccessFlags(BufferUsageBit usage, MemoryAccessBit access, ShaderStageFlagBit stages);
// The refusal value has every bit set, so compare the result with the whole value before testing
// single flags; otherwise a refused use looks as if it had them all.
AccessFlagBit getAccessFlags(TextureUsageBit usage, MemoryUsageBit memUsage, MemoryAccessBit access,
                             ShaderStageFlagBit stages);

}  // namespace gfx
}  // namespace qn

// std::hash for the key records, so they can key standard unordered containers directly.
namespace std {
// A new key record needs its hashOf, its operator== and a specialization here, placed before any
// code that uses std::hash for that type.
template <>
struct hash<qn::gfx::SamplerInfo> : qn::gfx::Hasher<qn::gfx::SamplerInfo> {};
template <>
struct hash<qn::gfx::GeneralBarrierInfo> : qn::gfx::Hasher<qn::gfx::GeneralBarrierInfo> {};
template <>
struct hash<qn::gfx::TextureBarrierInfo> : qn::gfx::Hasher<qn::gfx::TextureBarrierInfo> {};
template <>
struct hash<qn::gfx::BufferBarrierInfo> : qn::gfx::Hasher<qn::gfx::BufferBarrierInfo> {};
template <>
struct hash<qn::gfx::TextureInfo> : qn::gfx::Hasher<qn::gfx::TextureInfo> {};
template <>
struct hash<qn::gfx::TextureViewInfo> : qn::gfx::Hasher<qn::gfx::TextureViewInfo> {};
template <>
struct hash<qn::gfx::BufferInfo> : qn::gfx::Hasher<qn::gfx::BufferInfo> {};
template <>
struct hash<qn::gfx::ColorAttachment> : qn::gfx::Hasher<qn::gfx::ColorAttachment> {};
template <>
struct hash<qn::gfx::DepthStencilAttachment> : qn::gfx::Hasher<qn::gfx::DepthStencilAttachment> {};
template <>
struct hash<qn::gfx::SubpassInfo> : qn::gfx::Hasher<qn::gfx::SubpassInfo> {};
template <>
struct hash<qn::gfx::SubpassDependency> : qn::gfx::Hasher<qn::gfx::SubpassDependency> {};
template <>
struct hash<qn::gfx::RenderPassInfo> : qn::gfx::Hasher<qn::gfx::RenderPassInfo> {};
template <>
struct hash<qn::gfx::FramebufferInfo> : qn::gfx::Hasher<qn::gfx::FramebufferInfo> {};
}  // namespace std
