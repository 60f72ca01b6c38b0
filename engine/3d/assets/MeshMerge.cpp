// Merging meshes (static batching, optionally placed by a world matrix) and per-joint bone-space bounds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/CreateMesh.h"
#include "3d/misc/TypedArrayHelpers.h"
#include "base/Log.h"
#include "math/MathUtil.h"
#include "math/Quaternion.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

namespace {
// Joins two meshes into one and computes, per joint, a box around the vertices it moves. merge
// runs its checks, builds a new structure and byte array beside the current ones, and swaps them
// in through reset followed by initialize, so a refusal leaves this mesh as it was. An
// uninitialised mesh takes a copy of the other; an initialised one gets the other's vertices and
// shifted indices appended. With a world matrix the incoming positions and normals are moved,
// while this mesh's own stay put. getBoneSpaceBounds works separately, on readAttribute and a
// cache.
bool isPlaced(const std::string& name) { return name == "a_position" || name == "a_normal"; }

// Positions and normals are placed through the element accessors: 32-bit floats as they are, half floats
// widened and narrowed again. Other formats would need a meaning for their integers; they are refused.
bool placeable(gfx::Format format) {
  const gfx::FormatInfo& fi = gfx::getFormatInfo(format);
  if (fi.type != gfx::FormatType::FLOAT || fi.count < 3) return false;
  // Bytes per component: RGB32F gives 12 / 3 = 4 and RGBA16F gives 8 / 4 = 2. A float format
  // packed into fewer bytes gives another width and is refused.
  const uint32_t w = fi.size / fi.count;
  return w == 4 || w == 2;
}

// Built once per merge, so the rotation is not extracted again for each vertex. The matrix is null
// in an unplaced merge, so callers test for it before placeVertex, which dereferences it for
// positions.
struct Placement {
  const Mat4* matrix;
  Quaternion rotation;
};

// Transforms the first three components of the attribute at byte offset `at` of view in place.
void placeVertex(DataView& view, gfx::Format format, uint32_t at, bool normal, const Placement& place) {
  const gfx::FormatInfo& fi = gfx::getFormatInfo(format);
  const uint32_t w = fi.size / fi.count;
  ElementReader read = getReader(view, format);
  ElementWriter write = getWriter(view, format);
  float c[3];
  for (uint32_t k = 0; k < 3; ++k) {
    const TypedArrayElement e = read(at + k * w);
    c[k] = w == 2 ? halfToFloat(std::get<uint16_t>(e)) : elementToFloat(e);
  }
  Vec3 v(c[0], c[1], c[2]);
  // Normals are directions, so they take the rotation alone: a translation by (10, 0, 0) moves a
  // position but leaves a normal unchanged.
  if (normal) {
    v.transformQuat(place.rotation);
  } else {
    v.transformMat4(*place.matrix);
  }
  const float out[3] = {v.x, v.y, v.z};
  for (uint32_t k = 0; k < 3; ++k) {
    if (w == 2) {
      write(at + k * w, TypedArrayElement(mathutils::floatToHalf(out[k])));
    } else {
      write(at + k * w, TypedArrayElement(out[k]));
    }
  }
}

// The box with corners lo and hi moved by m: its new corners.
void placeBounds(const Mat4& m, Vec3* lo, Vec3* hi) {
  geometry::AABB box;
  geometry::AABB::fromPoints(*lo, *hi, &box);
  geometry::AABB moved;
  // The result is axis-aligned again, so it can be larger than the moved vertices need: half
  // extents of (1, 1, 1) turned 45 degrees about z become about (1.41, 1.41, 1).
  box.transform(m, &moved);
  *lo = moved.center - moved.halfExtents;
  *hi = moved.center + moved.halfExtents;
}

bool packed(const Mesh::IStruct& s) { return s.compressed.value_or(false) || s.encoded.value_or(false); }

bool checkPlaceable(const Mesh::IStruct& s) {
  for (const auto& bundle : s.vertexBundles) {
    for (const auto& attr : bundle.attributes) {
      if (isPlaced(attr.name) && !placeable(attr.format)) {
        QN_LOG_ERROR("Mesh: merge cannot place \"%s\" stored as %s", attr.name.c_str(),
                     gfx::getFormatInfo(attr.format).name.c_str());
        return false;
      }
    }
  }
  return true;
}

// Index width in bytes for a count or value n: 255 gives 1, 256 and 65535 give 2, 65536 gives 4.
uint32_t widthFor(uint64_t n) { return n < 256 ? 1 : n <= 65535 ? 2 : 4; }

// Width must not exceed 4; validateLayout limits index strides to 1, 2 or 4. v starts at 0 so that
// bytes not copied stay zero: 0x34 0x12 at width 2 reads as 0x1234.
uint32_t loadIndex(const uint8_t* p, uint32_t width) {
  uint32_t v = 0;
  std::memcpy(&v, p, width);  // little-endian
  return v;
}
}  // namespace

// Asks for more than merge does without validation, which also accepts an other with extra bundles
// or primitives. Formats are compared by position in the list; names and strides are not compared
// here, and merge matches attributes by name itself.
bool Mesh::validateMergingMesh(const Mesh* other) const {
  if (other == nullptr) return false;
  const IStruct& a = _struct;
  const IStruct& b = other->_struct;
  if (a.dynamic || b.dynamic) return false;
  if (a.vertexBundles.size() != b.vertexBundles.size()) return false;
  for (size_t i = 0; i < a.vertexBundles.size(); ++i) {
    const auto& x = a.vertexBundles[i].attributes;
    const auto& y = b.vertexBundles[i].attributes;
    if (x.size() != y.size()) return false;
    for (size_t j = 0; j < x.size(); ++j) {
      if (x[j].format != y[j].format) return false;
    }
  }
  if (a.primitives.size() != b.primitives.size()) return false;
  for (size_t i = 0; i < a.primitives.size(); ++i) {
    const ISubMesh& p = a.primitives[i];
    const ISubMesh& q = b.primitives[i];
    if (p.vertexBundelIndices != q.vertexBundelIndices || p.primitiveMode != q.primitiveMode ||
        p.indexView.has_value() != q.indexView.has_value()) {
      return false;
    }
  }
  return true;
}

bool Mesh::merge(const Mesh* other, const Mat4* worldMatrix, bool validate) {
  if (other == nullptr) {
    QN_LOG_ERROR("Mesh: merge with no mesh");
    return false;
  }
  if (validate && !validateMergingMesh(other)) {
    QN_LOG_ERROR("Mesh: merge refused: the layouts differ");
    return false;
  }
  Placement place{worldMatrix, Quaternion()};
  if (worldMatrix != nullptr) worldMatrix->getRotation(&place.rotation);

  if (!_initialized) {
    // A placed copy of other.
    ICreateInfo info;
    // The flags come along with the structure, so without a matrix packed bytes can be copied as
    // they are and unpacked by this mesh's initialize. Placing needs plain bytes, hence the
    // refusal below.
    info.meshStruct = other->_struct;
    if (worldMatrix != nullptr) {
      if (packed(other->_struct) || !checkPlaceable(other->_struct)) {
        if (packed(other->_struct)) QN_LOG_ERROR("Mesh: merge cannot place compressed or encoded bytes");
        return false;
      }
    }
    const uint32_t n = other->byteLength();
    if (other->bytes() == nullptr && !other->_struct.vertexBundles.empty()) {
      QN_LOG_ERROR("Mesh: merge: the other mesh's bytes have been released");
      return false;
    }
    info.data = makeUninitializedByteArray(n);
    if (n > 0) {
      if (info.data.data() == nullptr) return false;
      std::memcpy(info.data.data(), other->bytes(), n);
    }
    if (worldMatrix != nullptr) {
      IStruct& s = info.meshStruct;
      if (s.minPosition && s.maxPosition) placeBounds(*worldMatrix, &*s.minPosition, &*s.maxPosition);
      // Must come before the placing loop, which derives its write positions from the views
      // without checking them again.
      if (!validateLayout(s, n, info.data.data())) {
        QN_LOG_ERROR("Mesh: merge: the other mesh does not fit its bytes");
        return false;
      }
      DataView whole(info.data.getBuffer(), info.data.byteOffset(), n);
      for (const auto& bundle : s.vertexBundles) {
        // Attributes lie one after another within a vertex. With a 12-byte position and normal at
        // stride 24, the normal of vertex 2 starts 2 * 24 + 12 = 60 bytes into the view. Looping
        // over bundles instead of primitives moves a bundle shared by several primitives once.
        uint32_t offset = 0;
        for (const auto& attr : bundle.attributes) {
          if (isPlaced(attr.name)) {
            for (uint32_t v = 0; v < bundle.view.count; ++v) {
              placeVertex(whole, attr.format, bundle.view.offset + v * bundle.view.stride + offset,
                          attr.name == "a_normal", place);
            }
          }
          offset += gfx::getFormatInfo(attr.format).size;
        }
      }
    }
    if (!reset(std::move(info))) return false;
    initialize();
    return true;
  }

  const IStruct& a = _struct;
  const IStruct& b = other->_struct;
  // Every bundle and primitive needs its partner; bytes still packed, or released, cannot be combined.
  if (b.vertexBundles.size() < a.vertexBundles.size() || b.primitives.size() < a.primitives.size()) {
    QN_LOG_ERROR("Mesh: merge refused: the other mesh has %zu bundles and %zu primitives for %zu and %zu",
                 b.vertexBundles.size(), b.primitives.size(), a.vertexBundles.size(), a.primitives.size());
    return false;
  }
  if (packed(a) || packed(b) || a.dynamic || b.dynamic) {
    QN_LOG_ERROR("Mesh: merge refused: compressed, encoded or dynamic meshes are not combined");
    return false;
  }
  if ((bytes() == nullptr && !a.vertexBundles.empty()) || (other->bytes() == nullptr && !b.vertexBundles.empty())) {
    QN_LOG_ERROR("Mesh: merge refused: mesh bytes have been released");
    return false;
  }
  // The loops below rely on this: bundle indices exist, views lie inside the data, index strides
  // suit loadIndex and index values stay below the vertex count.
  if (!validateLayout(a, byteLength(), bytes()) || !validateLayout(b, other->byteLength(), other->bytes())) {
    QN_LOG_ERROR("Mesh: merge refused: a mesh does not fit its bytes");
    return false;
  }
  // Checking this mesh's formats is enough, because a partner attribute is copied, and so placed,
  // only when its format is the same.
  if (worldMatrix != nullptr && !checkPlaceable(a)) return false;

  BufferPacker packer;
  IStruct merged;
  for (size_t i = 0; i < a.vertexBundles.size(); ++i) {
    const IVertexBundle& mine = a.vertexBundles[i];
    const IVertexBundle& partner = b.vertexBundles[i];
    const uint64_t total = static_cast<uint64_t>(mine.view.count) + partner.view.count;
    const uint64_t size = static_cast<uint64_t>(mine.view.stride) * total;
    // The sum is taken in 64 bits because views hold 32-bit sizes. The second test protects the
    // memcpy of this mesh's block: 10 vertices at stride 12 in a view of 128 bytes, with an empty
    // partner, would get an array of only 120.
    if (size > UINT32_MAX || mine.view.length > size) {
      QN_LOG_ERROR("Mesh: merge refused: bundle %zu would not fit 4 GiB", i);
      return false;
    }
    // Zero-filled on purpose: an attribute the partner lacks is skipped below, and its appended
    // vertices then read as zeros.
    TypedArrayTemp<uint8_t> array = makeTypedArray<uint8_t>(static_cast<uint32_t>(size));
    if (size > 0 && array.data() == nullptr) return false;
    if (mine.view.length > 0) std::memcpy(array.data(), bytes() + mine.view.offset, mine.view.length);
    DataView target(array.getBuffer(), array.byteOffset(), static_cast<uint32_t>(size));
    uint32_t offset = 0;
    for (const auto& attr : mine.attributes) {
      const uint32_t attrSize = gfx::getFormatInfo(attr.format).size;
      // Becomes the attribute's offset in the partner's vertex, which may order its attributes
      // differently: behind a 12-byte normal and a 12-byte position, a texture coordinate sits at
      // 24.
      uint32_t partnerOffset = 0;
      bool found = false;
      for (const auto& q : partner.attributes) {
        if (q.name == attr.name && q.format == attr.format) {
          found = true;
          break;
        }
        partnerOffset += gfx::getFormatInfo(q.format).size;
      }
      // Bounds the last vertex on both the reading and the writing side. For 50 partner vertices
      // at stride 32, a 12-byte attribute at offset 12 ends at 49 * 32 + 12 + 12 = 1592, inside a
      // view of 1600. The count is tested first, since count - 1 would wrap at 0.
      if (found && partner.view.count > 0 &&
          static_cast<uint64_t>(partner.view.count - 1) * partner.view.stride + partnerOffset + attrSize <= partner.view.length &&
          static_cast<uint64_t>(mine.view.length) + static_cast<uint64_t>(partner.view.count - 1) * mine.view.stride + offset + attrSize <= size) {
        const uint8_t* src = other->bytes() + partner.view.offset + partnerOffset;
        for (uint32_t j = 0; j < partner.view.count; ++j) {
          // Writing steps by this mesh's stride, reading by the partner's. With 3200 bytes of own
          // vertices, offset 12 and stride 32, partner vertex 2 goes to 3200 + 12 + 64 = 3276.
          const uint32_t at = mine.view.length + offset + j * mine.view.stride;
          std::memcpy(array.data() + at, src + static_cast<size_t>(j) * partner.view.stride, attrSize);
          if (worldMatrix != nullptr && isPlaced(attr.name)) placeVertex(target, attr.format, at, attr.name == "a_normal", place);
        }
      }
      offset += attrSize;
    }
    IVertexBundle bundle;
    bundle.attributes = mine.attributes;
    // packer.length() is read before the append, so it is the offset at which this bundle's bytes
    // will start.
    bundle.view = {packer.length(), static_cast<uint32_t>(size), static_cast<uint32_t>(total), mine.view.stride};
    packer.append(array.getBuffer());
    merged.vertexBundles.push_back(std::move(bundle));
  }

  for (size_t i = 0; i < a.primitives.size(); ++i) {
    const ISubMesh& mine = a.primitives[i];
    const ISubMesh& partner = b.primitives[i];
    ISubMesh prim;
    prim.primitiveMode = mine.primitiveMode;
    prim.vertexBundelIndices = mine.vertexBundelIndices;
    if (mine.indexView && partner.indexView) {
      const IMeshBufferView& x = *mine.indexView;
      const IMeshBufferView& y = *partner.indexView;
      const uint64_t total = static_cast<uint64_t>(x.count) + y.count;
      uint32_t e = 0;
      // The partner's vertices follow this mesh's, so its indices are raised by e, the largest
      // vertex count among the primitive's bundles: with e = 100, partner index 7 becomes 107.
      for (uint32_t bi : mine.vertexBundelIndices) e = std::max(e, a.vertexBundles[bi].view.count);
      // Wide enough for the number of indices, and never narrower than the largest value needs.
      uint64_t largest = 0;
      for (uint32_t k = 0; k < x.count; ++k) largest = std::max<uint64_t>(largest, loadIndex(bytes() + x.offset + k * x.stride, x.stride));
      for (uint32_t k = 0; k < y.count; ++k) {
        largest = std::max<uint64_t>(largest, static_cast<uint64_t>(loadIndex(other->bytes() + y.offset + k * y.stride, y.stride)) + e);
      }
      // Testing the 64-bit values here is what keeps the 32-bit addition of e below from wrapping.
      if (largest > UINT32_MAX || total * 4 > UINT32_MAX) {
        QN_LOG_ERROR("Mesh: merge refused: primitive %zu would need indices past 32 bits", i);
        return false;
      }
      // For 36 indices reaching up to 300, the count asks for 1 byte and the largest value for 2,
      // so 2 is used.
      const uint32_t width = std::max(widthFor(total), widthFor(largest));
      TypedArrayTemp<uint8_t> array = makeTypedArray<uint8_t>(static_cast<uint32_t>(total * width));
      if (total > 0 && array.data() == nullptr) return false;
      uint8_t* dst = array.data();
      uint32_t k = 0;
      for (uint32_t n = 0; n < x.count; ++n, ++k) {
        const uint32_t v = loadIndex(bytes() + x.offset + n * x.stride, x.stride);
        std::memcpy(dst + static_cast<size_t>(k) * width, &v, width);
      }
      for (uint32_t n = 0; n < y.count; ++n, ++k) {
        const uint32_t v = loadIndex(other->bytes() + y.offset + n * y.stride, y.stride) + e;
        std::memcpy(dst + static_cast<size_t>(k) * width, &v, width);
      }
      // Has to precede packer.length(), so that the offset stored in the view matches where the
      // index bytes are appended.
      packer.alignNext(width);
      prim.indexView = IMeshBufferView{packer.length(), static_cast<uint32_t>(total * width), static_cast<uint32_t>(total), width};
      packer.append(array.getBuffer());
    }
    merged.primitives.push_back(std::move(prim));
  }

  merged.minPosition = a.minPosition;
  merged.maxPosition = a.maxPosition;
  if (a.minPosition && a.maxPosition && b.minPosition && b.maxPosition) {
    Vec3 lo = *b.minPosition;
    Vec3 hi = *b.maxPosition;
    // The other mesh's box is moved before the union, like its vertices: a maximum x of 1 shifted
    // by 5 counts as 6.
    if (worldMatrix != nullptr) placeBounds(*worldMatrix, &lo, &hi);
    merged.minPosition = Vec3(std::min(a.minPosition->x, lo.x), std::min(a.minPosition->y, lo.y), std::min(a.minPosition->z, lo.z));
    merged.maxPosition = Vec3(std::max(a.maxPosition->x, hi.x), std::max(a.maxPosition->y, hi.y), std::max(a.maxPosition->z, hi.z));
  }

  ICreateInfo info;
  info.meshStruct = std::move(merged);
  info.data = packer.combine();
  if (!reset(std::move(info))) return false;
  initialize();
  return true;
}

std::vector<IntrusivePtr<geometry::AABB>> Mesh::getBoneSpaceBounds(Skeleton* skeleton) {
  if (skeleton == nullptr) return {};
  const uint32_t hash = skeleton->getHash();
  auto found = _boneSpaceBoundsCache.find(hash);
  // Copies the list but not the boxes: callers share the AABB objects with the cache, so changing
  // one changes what later calls return.
  if (found != _boneSpaceBoundsCache.end()) return found->second;

  const std::vector<Mat4>& bindposes = skeleton->getBindposes();
  const size_t jointCount = bindposes.size();
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::vector<Vec3> lo(jointCount, Vec3(inf, inf, inf));
  std::vector<Vec3> hi(jointCount, Vec3(-inf, -inf, -inf));
  std::vector<bool> used(jointCount, false);
  for (uint32_t p = 0; p < _struct.primitives.size(); ++p) {
    const TypedArray joints = readAttribute(p, "a_joints");
    const TypedArray weights = readAttribute(p, "a_weights");
    const TypedArray positions = readAttribute(p, "a_position");
    if (std::holds_alternative<std::monostate>(joints) || std::holds_alternative<std::monostate>(weights) ||
        std::holds_alternative<std::monostate>(positions)) {
      continue;
    }
    // Counts complete vertices, limited by the shortest stream: 400 joint values, 400 weights and
    // 297 position values give min(100, 100, 99) = 99.
    const uint32_t n = std::min({getTypedArrayElementCount(joints) / 4, getTypedArrayElementCount(weights) / 4,
                                 getTypedArrayElementCount(positions) / 3});
    for (uint32_t v = 0; v < n; ++v) {
      const Vec3 pos(elementToFloat(getTypedArrayElement(positions, 3 * v)), elementToFloat(getTypedArrayElement(positions, 3 * v + 1)),
                     elementToFloat(getTypedArrayElement(positions, 3 * v + 2)));
      for (uint32_t k = 0; k < 4; ++k) {
        const int32_t joint = elementToInt(getTypedArrayElement(joints, 4 * v + k));
        const float weight = elementToFloat(getTypedArrayElement(weights, 4 * v + k));
        // The weight decides only whether a joint counts, not how much: a vertex weighted 0.9 and
        // 0.1 enters both joints' boxes in full. The range test also keeps joint numbers from
        // reading past bindposes, lo and hi.
        if (std::fabs(weight) < 1.1920929e-7F || joint < 0 || static_cast<size_t>(joint) >= jointCount) continue;
        Vec3 moved;
        Vec3::transformMat4(pos, bindposes[joint], &moved);
        Vec3& l = lo[joint];
        Vec3& h = hi[joint];
        l.set(std::min(l.x, moved.x), std::min(l.y, moved.y), std::min(l.z, moved.z));
        h.set(std::max(h.x, moved.x), std::max(h.y, moved.y), std::max(h.z, moved.z));
        used[joint] = true;
      }
    }
  }
  std::vector<IntrusivePtr<geometry::AABB>> bounds(jointCount);
  for (size_t j = 0; j < jointCount; ++j) {
    // The slot stays null so that position j in the result still means joint j; its lo and hi are
    // still infinite and would make no usable box.
    if (!used[j]) continue;
    bounds[j] = new geometry::AABB();
    geometry::AABB::fromPoints(lo[j], hi[j], bounds[j].get());
  }
  _boneSpaceBoundsCache.emplace(hash, bounds);
  return bounds;
}

}  // namespace qn
