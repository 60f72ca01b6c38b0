// The framebuffer cache's key: hash and equality over the parts of a graphics pass that decide its render
// pass and framebuffer.
#include "renderer/pipeline/custom/RenderGraphTypes.h"

namespace qn {
namespace render {

namespace {

// `r` must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the callers use 15 and
// 13.
inline uint32_t rotateLeft(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Characters are widened as signed bytes whatever the platform's char is, so the byte 0xC3 enters
// as 0xFFFFFFC3 everywhere. An empty string hashes to 0.
uint32_t hashString(const PmrString& s) {
  uint32_t seed = 0;
  for (const char c : s) {
    seed = hashCombine32(seed, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
  }
  return seed;
}

// clearColor and slotID are left out, as they are in sameView: views that differ only there give
// the same key. A field added here must be added to sameView as well.
uint32_t hashValue(const AttachmentView& v) {
  uint32_t seed = 0;
  seed = hashCombine32(seed, hashString(v.slotName));
  seed = hashCombine32(seed, hashString(v.secondSlotName));
  seed = hashCombine32(seed, v.accessType);
  seed = hashCombine32(seed, v.attachmentType);
  seed = hashCombine32(seed, static_cast<uint32_t>(v.loadOp));
  seed = hashCombine32(seed, static_cast<uint32_t>(v.storeOp));
  seed = hashCombine32(seed, v.clearFlags);
  seed = hashCombine32(seed, v.shaderStageFlags);
  return seed;
}

// clearValue is left out, though its type and the clear flags count.
uint32_t hashValue(const ComputeView& v) {
  uint32_t seed = 0;
  seed = hashCombine32(seed, hashString(v.name));
  seed = hashCombine32(seed, v.accessType);
  seed = hashCombine32(seed, v.plane);
  seed = hashCombine32(seed, v.clearFlags);
  seed = hashCombine32(seed, v.clearValueType);
  seed = hashCombine32(seed, v.shaderStageFlags);
  return seed;
}

uint32_t hashValue(const ResolvePair& p) {
  uint32_t seed = 0;
  seed = hashCombine32(seed, hashString(p.source));
  seed = hashCombine32(seed, hashString(p.target));
  seed = hashCombine32(seed, p.resolveFlags);
  seed = hashCombine32(seed, p.mode);
  seed = hashCombine32(seed, p.mode1);
  return seed;
}

// Returned unmixed, because the callers pass it through hashCombine32.
uint32_t hashValue(uint32_t v) { return v; }
uint32_t hashValue(const PmrString& s) { return hashString(s); }

// Order counts: the same elements in another order normally give another hash. An empty list gives
// 0, while a list holding one 0 gives 0xe6546b64.
template <typename T>
uint32_t hashList(const PmrVector<T>& list) {
  uint32_t seed = 0;
  for (const auto& e : list) seed = hashCombine32(seed, hashValue(e));
  return seed;
}
// Lets hashMap take maps whose values are lists. It has to stand before hashMap, because
// argument-dependent lookup does not search an unnamed namespace.
uint32_t hashValue(const PmrVector<ComputeView>& list) { return hashList(list); }

template <typename V>
uint32_t hashMap(const PmrStringMap<V>& map) {
  uint32_t seed = 0;
  for (const auto& [key, value] : map) {
    // Key and value are joined first, so a value stays tied to its own key before the pair enters
    // the running hash.
    const uint32_t pair = hashCombine32(hashCombine32(0, hashString(key)), hashValue(value));
    seed = hashCombine32(seed, pair);
  }
  return seed;
}

uint32_t hashSubpass(const SubpassViews& s) {
  uint32_t seed = 0;
  seed = hashCombine32(seed, hashMap(s.attachmentViews));
  seed = hashCombine32(seed, hashMap(s.computeViews));
  seed = hashCombine32(seed, hashList(s.resolvePairs));
  return seed;
}

// Compares exactly the fields that hashValue mixes, so views equal here have equal hashes.
bool sameView(const AttachmentView& a, const AttachmentView& b) {
  return a.slotName == b.slotName && a.secondSlotName == b.secondSlotName && a.accessType == b.accessType &&
         a.attachmentType == b.attachmentType && a.loadOp == b.loadOp && a.storeOp == b.storeOp &&
         a.clearFlags == b.clearFlags && a.shaderStageFlags == b.shaderStageFlags;
}
bool sameView(const ComputeView& a, const ComputeView& b) {
  return a.name == b.name && a.accessType == b.accessType && a.plane == b.plane && a.clearFlags == b.clearFlags &&
         a.clearValueType == b.clearValueType && a.shaderStageFlags == b.shaderStageFlags;
}
bool sameView(const ResolvePair& a, const ResolvePair& b) {
  return a.source == b.source && a.target == b.target && a.resolveFlags == b.resolveFlags && a.mode == b.mode &&
         a.mode1 == b.mode1;
}
bool sameView(const PmrString& a, const PmrString& b) { return a == b; }
bool sameView(uint32_t a, uint32_t b) { return a == b; }

// Compares position by position; the same elements in another order are not equal.
template <typename T>
bool sameList(const PmrVector<T>& a, const PmrVector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameView(a[i], b[i])) return false;
  }
  return true;
}
bool sameView(const PmrVector<ComputeView>& a, const PmrVector<ComputeView>& b) { return sameList(a, b); }

// Walks both maps in step instead of looking keys up, so it relies, like hashMap, on equal maps
// iterating in the same order. The size check lets `j` go without an end test.
template <typename V>
bool sameMap(const PmrStringMap<V>& a, const PmrStringMap<V>& b) {
  if (a.size() != b.size()) return false;
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end(); ++i, ++j) {
    if (i->first != j->first || !sameView(i->second, j->second)) return false;
  }
  return true;
}

bool sameSubpass(const SubpassViews& a, const SubpassViews& b) {
  return sameMap(a.attachmentViews, b.attachmentViews) && sameMap(a.computeViews, b.computeViews) &&
         sameList(a.resolvePairs, b.resolvePairs);
}

}  // namespace

// One block round of MurmurHash3's 32-bit variant, without its final mixing. Unsigned arithmetic
// wraps by design. Even a zero value moves the seed: combining 0 into 0 gives 0xe6546b64.
uint32_t hashCombine32(uint32_t seed, uint32_t value) noexcept {
  uint32_t k = value * 0xcc9e2d51U;
  k = rotateLeft(k, 15);
  k *= 0x1b873593U;
  seed ^= k;
  seed = rotateLeft(seed, 13);
  return seed * 5U + 0xe6546b64U;
}

// Computes the hash without storing it in the pass. The viewport, attachmentIndexMap, version
// fields, showStatistics and the subpass graph's edges take no part, so changing them keeps the
// key.
uint32_t hashGraphicsPass(const GraphicsPass& pass) noexcept {
  uint32_t seed = 0;
  seed = hashCombine32(seed, hashMap(pass.attachmentViews));
  seed = hashCombine32(seed, hashMap(pass.computeViews));
  seed = hashCombine32(seed, hashMap(pass.materialTextures));
  // The subpass graph is reduced to one value of its own, names first and then the subpasses in id
  // order, before it joins the pass's hash.
  uint32_t subpasses = 0;
  subpasses = hashCombine32(subpasses, hashList(pass.subpassGraph.names));
  uint32_t list = 0;
  for (const auto& s : pass.subpassGraph.subpasses) list = hashCombine32(list, hashSubpass(s));
  subpasses = hashCombine32(subpasses, list);
  seed = hashCombine32(seed, subpasses);
  seed = hashCombine32(seed, pass.width);
  seed = hashCombine32(seed, pass.height);
  seed = hashCombine32(seed, pass.count);
  seed = hashCombine32(seed, pass.quality);
  return seed;
}

// Must compare the same fields as hashGraphicsPass, so that equal passes hash alike; an equal hash
// alone does not prove equal passes. The four integers come first as the cheapest way to tell
// passes apart.
bool equalGraphicsPassKeys(const GraphicsPass& a, const GraphicsPass& b) noexcept {
  if (a.width != b.width || a.height != b.height || a.count != b.count || a.quality != b.quality) return false;
  if (!sameMap(a.attachmentViews, b.attachmentViews) || !sameMap(a.computeViews, b.computeViews) ||
      !sameMap(a.materialTextures, b.materialTextures)) {
    return false;
  }
  if (!sameList(a.subpassGraph.names, b.subpassGraph.names)) return false;
  const auto& sa = a.subpassGraph.subpasses;
  const auto& sb = b.subpassGraph.subpasses;
  // Guards the loop below, which indexes both lists by `i`.
  if (sa.size() != sb.size()) return false;
  for (size_t i = 0; i < sa.size(); ++i) {
    if (!sameSubpass(sa[i], sb[i])) return false;
  }
  return true;
}

}  // namespace render
}  // namespace qn
