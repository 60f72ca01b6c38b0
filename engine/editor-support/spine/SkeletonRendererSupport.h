#pragma once
// Helpers the skeleton renderer, the skeleton cache and the cache player share: colour packing, the
// world transform of written vertices, bone matrices, what a slot draws and its clipping, and the
// blend-keyed material instances. Internal to the skeletal-animation integration (included by its sources
// only).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor-support/middleware/IOBuffer.h"
#include "editor-support/spine/AttachmentVertices.h"
#include "math/Mat4.h"
#include "spine/Attachments.h"
#include "spine/Skeleton.h"
#include "spine/SkeletonClipping.h"

namespace qn {
class Material;
class MaterialInstance;
}  // namespace qn

namespace spine {

// Holds `next` in place of `held`: the new reference is taken before the old one goes (the old may own the
// new). False when it is the one already held.
template <typename T>
bool replaceHeld(T*& held, std::common_type_t<T*> next) {
  if (next == held) return false;
  if (next != nullptr) next->addRef();
  if (held != nullptr) held->release();
  held = next;
  return true;
}

// The render entity a component draws through: the one it lets go keeps none of its dynamic draw infos.
template <typename Entity>
void replaceRenderEntity(Entity*& held, std::common_type_t<Entity*> next) {
  if (next == held) return;
  if (next != nullptr) next->addRef();
  if (held != nullptr) {
    held->clearDynamicRenderDrawInfos();
    held->release();
  }
  held = next;
}

// A colour channel as a byte: truncated toward zero, low 8 bits kept (NaN and values no int holds give 0).
inline uint32_t truncatedByte(float v) {
  if (!(v > -2147483648.F && v < 2147483648.F)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFU;
}

// A colour channel as a byte: rounded to the nearest integer (halves away from zero), low 8 bits kept.
inline uint32_t roundedByte(float v) {
  if (!(v > -2147483648.F && v < 2147483648.F)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))) & 0xFFU;
}

// Four channels in byte order r, g, b, a as one 32-bit word.
inline uint32_t packBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                            static_cast<uint8_t>(a)};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

inline uint32_t packTruncated(float r, float g, float b, float a) {
#if defined(__SSE2__)
  // The four channels at once: the truncating conversion answers 0x80000000 for NaN and for values no
  // int holds, whose low byte is 0, as truncatedByte's.
  const __m128i ints = _mm_and_si128(_mm_cvttps_epi32(_mm_setr_ps(r, g, b, a)), _mm_set1_epi32(0xFF));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
#else
  return packBytes(truncatedByte(r), truncatedByte(g), truncatedByte(b), truncatedByte(a));
#endif
}

inline uint32_t packRounded(float r, float g, float b, float a) {
  return packBytes(roundedByte(r), roundedByte(g), roundedByte(b), roundedByte(a));
}

// Moves count vertices (x, y at words 0, 1 of each stride) to world space: z = 0, then the point through
// the matrix with the division by w.
inline void transformToWorld(float* vertices, size_t count, uint32_t strideWords, const qn::Mat4& m) {
  const float* e = m.m;
  for (size_t k = 0; k < count; ++k) {
    float* v = vertices + k * strideWords;
    const float x = v[0], y = v[1];
    float w = e[3] * x + e[7] * y + e[15];
    w = std::fabs(w) > 1e-6F ? 1.F / w : 1.F;
    v[0] = (e[0] * x + e[4] * y + e[12]) * w;
    v[1] = (e[1] * x + e[5] * y + e[13]) * w;
    v[2] = (e[2] * x + e[6] * y + e[14]) * w;
  }
}

// The bone's world transform as a 4x4 column-order matrix: identity with a, c, b, d, world x, world y.
inline void boneMatrix(Bone& bone, float out[16]) {
  std::memset(out, 0, sizeof(float) * 16);
  out[0] = bone.getA();
  out[1] = bone.getC();
  out[4] = bone.getB();
  out[5] = bone.getD();
  out[10] = 1.F;
  out[12] = bone.getWorldX();
  out[13] = bone.getWorldY();
  out[15] = 1.F;
}

// What a slot draws: its region or mesh attachment (one of the two), the attachment's vertex copy and its
// colour.
struct SlotDrawable {
  RegionAttachment* region{nullptr};
  MeshAttachment* mesh{nullptr};
  AttachmentVertices* vertices{nullptr};
  const Color* color{nullptr};
};

// Sorts the slot's attachment. A region or mesh with a vertex copy and a colour that is not transparent is
// drawn (true). A clipping attachment starts clipping at the slot; anything else draws nothing and ends the
// clipping the slot closes (false both).
inline bool drawableOf(Slot& slot, SkeletonClipping& clipper, SlotDrawable& out) {
  Attachment* attachment = slot.getAttachment();
  if (attachment == nullptr) {
    clipper.clipEnd(slot);
    return false;
  }
  const RTTI& type = attachment->getRTTI();
  if (type.isExactly(RegionAttachment::rtti)) {
    out.region = static_cast<RegionAttachment*>(attachment);
    out.mesh = nullptr;
    out.vertices = AttachmentVertices::of(*out.region);
    out.color = &out.region->getColor();
  } else if (type.isExactly(MeshAttachment::rtti)) {
    out.region = nullptr;
    out.mesh = static_cast<MeshAttachment*>(attachment);
    out.vertices = AttachmentVertices::of(*out.mesh);
    out.color = &out.mesh->getColor();
  } else if (type.isExactly(ClippingAttachment::rtti)) {
    clipper.clipStart(slot, static_cast<ClippingAttachment*>(attachment));
    return false;
  } else {
    clipper.clipEnd(slot);
    return false;
  }
  if (out.color->a == 0 || out.vertices == nullptr) {
    clipper.clipEnd(slot);
    return false;
  }
  return true;
}

// What clipping left of a slot's triangles, as written into the buffers.
struct ClippedWrite {
  float* vertices{nullptr};  // the first written vertex
  size_t vertexBytes{0};
  size_t indexBytes{0};
  bool moved{false};  // the vertex buffer's reservation moved its storage
};

// Clips a slot's triangles: positions (words 0, 1) and UVs (words 3, 4) of each vertex at dst, the
// attachment's indexCount indices at the index buffer's position. The clipped triangles take their place
// at both buffers' positions: each vertex as position, z = 0, UVs, the light colour word and, when dark is
// given, the dark one; transform moves each position. False when nothing is left (the slot's clipping
// ended).
template <typename Transform>
inline bool writeClippedTriangles(SkeletonClipping& clipper, Slot& slot, float* dst, size_t indexCount,
                                  uint32_t strideWords, qn::middleware::IOBuffer& vb, qn::middleware::IOBuffer& ib,
                                  uint32_t light, const uint32_t* dark, Transform&& transform, ClippedWrite& out) {
  clipper.clipTriangles(dst, reinterpret_cast<unsigned short*>(ib.storageAtPosition()), indexCount, dst + 3,
                        strideWords);
  Vector<unsigned short>& clippedTriangles = clipper.getClippedTriangles();
  if (clippedTriangles.size() == 0) {
    clipper.clipEnd(slot);
    return false;
  }
  Vector<float>& clippedVertices = clipper.getClippedVertices();
  Vector<float>& clippedUVs = clipper.getClippedUVs();
  const size_t clippedCount = clippedVertices.size() / 2;
  out.vertexBytes = clippedCount * strideWords * sizeof(float);
  out.indexBytes = clippedTriangles.size() * 2;
  out.moved = vb.reserve(out.vertexBytes);
  ib.reserve(out.indexBytes);
  std::memcpy(ib.storageAtPosition(), clippedTriangles.buffer(), out.indexBytes);
  out.vertices = reinterpret_cast<float*>(vb.storageAtPosition());
  const float* cv = clippedVertices.buffer();
  const float* cuv = clippedUVs.buffer();
  for (size_t k = 0; k < clippedCount; ++k) {
    float* v = out.vertices + k * strideWords;
    v[0] = cv[2 * k];
    v[1] = cv[2 * k + 1];
    v[2] = 0.F;
    v[3] = cuv[2 * k];
    v[4] = cuv[2 * k + 1];
    transform(v[0], v[1]);
    std::memcpy(v + 5, &light, 4);
    if (dark != nullptr) std::memcpy(v + 6, dark, 4);
  }
  return true;
}

// A material instance of parent that blends with the given factors, compiled with "TWO_COLORED" and
// "USE_LOCAL" (count 0: the caller takes the reference).
qn::MaterialInstance* makeBlendMaterial(qn::Material* parent, uint32_t blendSrc, uint32_t blendDst, bool twoColored,
                                        bool useLocal);

}  // namespace spine
