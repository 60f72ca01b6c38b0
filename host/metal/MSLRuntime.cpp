// Running a compiled program: buffers decoded into its frame, its body, and the texture node (whose sampling is
// in MSLTexture.cpp).
#include <algorithm>
#include <cstring>

#include "metal/MSLCompiler.h"
#include "metal/MSLNodes.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLResource.h"

namespace mslhost {

// Moves data between raw buffer bytes and the frame, a flat array of slots, and runs a compiled
// body over that frame. bindBuffer decodes an argument's bytes into its slots, run executes the
// body, and storeBuffer encodes the slots of writable arguments back, so the calls must come in
// that order. Both directions walk the same type tree recursively, carrying the bytes that remain.
// The texture node takes its operands from frame slots, hands them to the texture functions and
// puts the results back in the frame.
Program::~Program() = default;

namespace {

// Each element of a scalar, vector or matrix: its slot and its byte offset (columns of three take the room
// of four unless packed).
template <typename Visit>
void forEachElement(Type t, Visit&& visit) {
  const int rows = t->rows;
  // Slots are dense while bytes may have gaps: in an unpacked 3x3 float matrix, column 1 row 0 is
  // slot 3 but byte 16, because three rows take 4 * 4 bytes. Packed, it would be byte 12.
  const int colBytes = t->packed ? rows * t->byteWidth : (rows == 3 ? 4 : rows) * t->byteWidth;
  for (int c = 0; c < t->cols; ++c) {
    for (int r = 0; r < rows; ++r) visit(c * rows + r, static_cast<size_t>(c * colBytes + r * t->byteWidth));
  }
}

// The bytes between array elements: the element's size rounded up to its alignment.
int arrayStride(Type t) { return (t->elem->size + t->elem->align - 1) / t->elem->align * t->elem->align; }

// Fills the slots of t from at most avail bytes. Whatever lies past the end becomes zero, so a
// short buffer leaves no stale slot within the value.
void decodeValue(Type t, const uint8_t* p, size_t avail, Slot* dst) {
  switch (t->kind) {
    case Kind::Scalar:
    case Kind::Vector:
    case Kind::Matrix:
      forEachElement(t, [&](int slot, size_t at) {
        Slot& s = dst[slot];
        // An element that straddles the end is zeroed whole, never read in part.
        if (at + t->byteWidth > avail) {
          s.u = 0;
          return;
        }
        const uint8_t* q = p + at;
        switch (t->scalar) {
          case Scalar::Float:
            if (t->byteWidth == 4) std::memcpy(&s.f, q, 4);
            else {
              uint16_t h;
              std::memcpy(&h, q, 2);
              s.f = MTLHostHalfToFloat(h);
            }
            break;
          case Scalar::Int:
            if (t->byteWidth == 4) std::memcpy(&s.i, q, 4);
            else if (t->byteWidth == 2) {
              int16_t v;
              std::memcpy(&v, q, 2);
              // Narrow integers widen to the full slot by their sign: bytes FF FF become -1 here,
              // but 65535 in the unsigned case below.
              s.i = v;
            } else s.i = static_cast<int8_t>(*q);
            break;
          case Scalar::UInt:
            if (t->byteWidth == 4) std::memcpy(&s.u, q, 4);
            else if (t->byteWidth == 2) {
              uint16_t v;
              std::memcpy(&v, q, 2);
              s.u = v;
            } else s.u = *q;
            break;
          case Scalar::Bool: s.u = *q ? 1u : 0u; break;
        }
      });
      break;
    case Kind::Array: {
      const int stride = arrayStride(t);
      for (int i = 0; i < t->count; ++i) {
        size_t at = static_cast<size_t>(i) * stride;
        // Past the end the recursion still runs, with avail 0, because that is what zeroes the
        // remaining slots. The pointer then stays at p, so no address outside the buffer is
        // formed.
        decodeValue(t->elem, at < avail ? p + at : p, at < avail ? avail - at : 0, dst + i * t->elem->slots);
      }
      break;
    }
    case Kind::Struct:
      for (const Member& m : t->members) {
        size_t at = static_cast<size_t>(m.byteOffset);
        decodeValue(m.type, at < avail ? p + at : p, at < avail ? avail - at : 0, dst + m.slot);
      }
      break;
    default: break;
  }
}

// The inverse of decodeValue, except that elements that don't fit are skipped. Padding between
// columns and members is not written and keeps its old bytes.
void encodeValue(Type t, const Slot* src, uint8_t* p, size_t avail) {
  switch (t->kind) {
    case Kind::Scalar:
    case Kind::Vector:
    case Kind::Matrix:
      forEachElement(t, [&](int slot, size_t at) {
        if (at + t->byteWidth > avail) return;
        const Slot& s = src[slot];
        uint8_t* q = p + at;
        if (t->scalar == Scalar::Float && t->byteWidth == 2) {
          uint16_t h = MTLHostFloatToHalf(s.f);
          std::memcpy(q, &h, 2);
        } else if (t->scalar == Scalar::Bool) {
          *q = s.u ? 1 : 0;
        } else if (t->byteWidth == 4) {
          // Serves 32-bit floats as well as integers: it copies the slot's raw bits, which relies
          // on f, i and u sharing storage.
          std::memcpy(q, &s.u, 4);
        } else if (t->byteWidth == 2) {
          // Narrowing keeps the low bits, so 65537 is stored as 1 and -1 as FFFF.
          uint16_t v = static_cast<uint16_t>(s.u);
          std::memcpy(q, &v, 2);
        } else {
          *q = static_cast<uint8_t>(s.u);
        }
      });
      break;
    case Kind::Array: {
      const int stride = arrayStride(t);
      for (int i = 0; i < t->count; ++i) {
        size_t at = static_cast<size_t>(i) * stride;
        if (at >= avail) break;
        encodeValue(t->elem, src + i * t->elem->slots, p + at, avail - at);
      }
      break;
    }
    case Kind::Struct:
      for (const Member& m : t->members) {
        size_t at = static_cast<size_t>(m.byteOffset);
        // Stopping at the first member past the end relies on members being listed in ascending
        // byteOffset.
        if (at >= avail) break;
        encodeValue(m.type, src + m.slot, p + at, avail - at);
      }
      break;
    default: break;
  }
}

}  // namespace

// Mirrors bindBuffer and must split the argument the same way. The element count is worked out
// again from length rather than read from the frame, so nothing the body does to the count slot
// can widen the write.
void Program::storeBuffer(const BufferArg& arg, const Slot* frame, uint8_t* data, size_t length) const {
  if (!data || !arg.writable) return;
  if (!arg.runtimeArray) {
    encodeValue(arg.type, frame + arg.slot, data, length);
    return;
  }
  const Slot* base = frame + arg.slot;
  if (arg.tailSlot >= 0) {
    encodeValue(arg.type, base, data, length);
    base += arg.tailSlot;
    // If the buffer ends before the array starts, head takes all of length and the count below
    // becomes 0.
    size_t head = std::min(length, static_cast<size_t>(arg.tailOffset));
    data += head;
    length -= head;
  }
  size_t stride = static_cast<size_t>(std::max(1, arg.elementSize));
  // Only whole elements count: 100 bytes at stride 16 give 6, and the last 4 bytes stay as they
  // were. maxElements caps the count at the room reserved in the frame.
  size_t count = std::min(length / stride, static_cast<size_t>(arg.maxElements));
  for (size_t i = 0; i < count; ++i)
    encodeValue(arg.elementType, base + i * arg.elementSlots, data + i * stride, length - i * stride);
}

// A null buffer is treated as one of zero length: fixed values decode to zero and a runtime array
// gets count 0.
void Program::bindBuffer(const BufferArg& arg, Slot* frame, const uint8_t* data, size_t length) const {
  if (!data) length = 0;
  if (!arg.runtimeArray) {
    decodeValue(arg.type, data, length, frame + arg.slot);
    return;
  }
  Slot* base = frame + arg.slot;
  if (arg.tailSlot >= 0) {  // the members before the array, then its elements from where it starts
    decodeValue(arg.type, data, length, base);
    base += arg.tailSlot;
    size_t head = std::min(length, static_cast<size_t>(arg.tailOffset));
    data = data ? data + head : data;
    length -= head;
  }
  size_t stride = static_cast<size_t>(std::max(1, arg.elementSize));
  size_t count = std::min(length / stride, static_cast<size_t>(arg.maxElements));
  // countSlot indexes the frame itself, whereas tailSlot is relative to the argument's slot. Slots
  // of elements beyond the count are not cleared here.
  frame[arg.countSlot].i = static_cast<int32_t>(count);
  for (size_t i = 0; i < count; ++i)
    decodeValue(arg.elementType, data + i * stride, length - i * stride, base + i * arg.elementSlots);
}

// Resets the per-run state first so a context can be reused. The result is false if the body
// discarded; overran does not affect it and has to be read from the context.
bool Program::run(Context& ctx) const {
  ctx.discarded = false;
  ctx.loopRounds = 0;
  ctx.overran = false;
  body->run(ctx);
  return !ctx.discarded;
}

Flow TextureNode::run(Context& c) const {
  Slot* f = c.frame;
  MTLTexture* t = c.res ? c.res->textures[tex] : nullptr;
  if (op == Width || op == Height || op == Depth || op == MipLevels || op == ArraySize) {
    uint32_t level = lod >= 0 ? f[lod].u : 0;
    // The subtraction yields textureQuery's codes 0 to 4, so the operations from Width to
    // ArraySize must stay consecutive and in that order.
    f[dst].u = textureQuery(t, static_cast<int>(op - Width), level);
    return FlowNext;
  }
  if (op == Write) {
    int32_t coords[3] = {0, 0, 0};
    for (int i = 0; i < coordCount; ++i) coords[i] = f[coord + i].i;
    writeTexture(t, kind, coords, array >= 0 ? f[array].i : 0, lod >= 0 ? f[lod].i : 0, scalar, f + value);
    return FlowNext;
  }
  if (op == Read) {
    // readTexture fills four slots whatever outCount is, so it writes to a local and only the
    // wanted slots reach the frame.
    Slot out[4];
    int32_t coords[3] = {0, 0, 0};
    for (int i = 0; i < coordCount; ++i) coords[i] = f[coord + i].i;
    int32_t slice = array >= 0 ? f[array].i : 0;
    int32_t level = lod >= 0 ? f[lod].i : 0;
    readTexture(t, kind, coords, slice, level, scalar, out);
    std::memcpy(f + dst, out, sizeof(Slot) * outCount);
    return FlowNext;
  }
  float coords[3] = {0, 0, 0};
  for (int i = 0; i < coordCount; ++i) coords[i] = f[coord + i].f;
  float arrayIndex = 0;
  if (array >= 0) arrayIndex = arrayScalar == Scalar::Float ? f[array].f : arrayScalar == Scalar::Int ? static_cast<float>(f[array].i) : static_cast<float>(f[array].u);
  float level = 0;
  // With bias set, the lod slot holds an amount to add to the derived level, not the level itself.
  bool explicitLod = lod >= 0 && !bias;
  if (explicitLod) {
    level = f[lod].f;
  } else if (t && c.res->inputDdx && coord >= c.res->inputBase && coord + coordCount <= c.res->inputBase + c.res->inputCount &&
             kind != TextureKind::Cube && kind != TextureKind::CubeArray && kind != TextureKind::DepthCube) {
    // The coordinate is an interpolated input: its screen-space rate of change picks the level.
    float size[3] = {static_cast<float>(t->width()), static_cast<float>(t->height()), static_cast<float>(t->depth())};
    // Gradients are scaled to texels per pixel. A rate of 1/64 across a width of 256 is 4 texels,
    // so rho2 is 16 and the level is 0.5 * log2(16) = 2.
    float dx = 0, dy = 0;
    for (int i = 0; i < coordCount; ++i) {
      float gx = c.res->inputDdx[coord - c.res->inputBase + i] * size[i];
      float gy = c.res->inputDdy[coord - c.res->inputBase + i] * size[i];
      dx += gx * gx;
      dy += gy * gy;
    }
    float rho2 = std::max(dx, dy);
    // The half undoes the square in rho2. A coordinate that doesn't change would give log2(0), so
    // a very low finite level stands in.
    level = rho2 > 0 ? 0.5f * std::log2(rho2) : -16.f;
    if (lod >= 0) level += f[lod].f;
  } else if (lod >= 0) {
    // Without usable gradients the bias is applied to level 0.
    level = f[lod].f;
  }
  int32_t offs[3] = {0, 0, 0};
  if (offset >= 0)
    for (int i = 0; i < std::min(coordCount, 3); ++i) offs[i] = f[offset + i].i;
  float cmp = compare >= 0 ? f[compare].f : 0.f;
  float out[4] = {0, 0, 0, 0};
  // A null sampler is allowed; sampleTexture substitutes its default.
  const MTLSamplerDescriptor* s = sampler >= 0 && c.res ? c.res->samplers[sampler] : nullptr;
  sampleTexture(t, s, kind, coords, arrayIndex, level, offset >= 0 ? offs : nullptr, compare >= 0 ? &cmp : nullptr, out);
  for (int i = 0; i < outCount; ++i) f[dst + i].f = out[i];
  return FlowNext;
}

}  // namespace mslhost
