/*
 * Builds mesh data from plain geometry and turns stored mesh data into a form ready to use. New
 * meshes are interleaved into one vertex bundle plus indices; BufferPacker lines up the separate
 * pieces, records their offsets and joins them at the end. Stored data can be inflated with zlib,
 * decoded with meshoptimizer and widened from half to full floats. Those steps take a structure
 * and its bytes as a pair and replace the caller's bytes, and the structure where it changes,
 * after the whole step has succeeded. inflateAndDecodeMesh chains the first two without a script
 * buffer between them.
 */
#include "3d/misc/CreateMesh.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <meshoptimizer.h>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/script/ArrayBuffer.h"
#include "math/MathUtil.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

// Adds a gap so that the next append starts at a multiple of alignment. At length 10 and alignment
// 4 the gap is 2. The remainder is used rather than a bit mask, so strides such as 12 work too; 0
// asks for no alignment.
void BufferPacker::alignNext(uint32_t alignment) {
  if (alignment == 0 || _length % alignment == 0) return;
  const uint32_t gap = alignment - _length % alignment;
  _entries.push_back(Entry{nullptr, gap});
  _length += gap;
}

// Queues the buffer and returns the offset its bytes will have in the combined array. The entry
// keeps a reference, but the bytes are read in combine, so the buffer's size must not change in
// between.
uint32_t BufferPacker::append(ArrayBuffer* buffer) {
  const uint32_t offset = _length;
  _entries.push_back(Entry{IntrusivePtr<ArrayBuffer>(buffer), 0});
  _length += buffer != nullptr ? buffer->byteLength() : 0;
  return offset;
}

// Copies the queued buffers in order into one array of _length bytes. The walk repeats the sums
// made by alignNext and append, so the offsets handed out earlier match. Gap bytes are stepped
// over, not written.
TypedArrayTemp<uint8_t> BufferPacker::combine() const {
  TypedArrayTemp<uint8_t> out = makeTypedArray<uint8_t>(_length);
  uint8_t* dst = out.data();
  if (dst == nullptr) return out;
  uint32_t offset = 0;
  for (const Entry& e : _entries) {
    if (e.buffer == nullptr) {
      offset += e.gap;
      continue;
    }
    if (e.buffer->byteLength() > 0) std::memcpy(dst + offset, e.buffer->getData(), e.buffer->byteLength());
    offset += e.buffer->byteLength();
  }
  return out;
}

namespace {

// Float to integer truncated towards zero, keeping the low bits; values no integer holds give 0.
int64_t truncated(float value) {
  // Converting a float that int64_t cannot hold is undefined in C++. The limit sits just below
  // 2^63, about 9.22e18.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18F) return 0;
  return static_cast<int64_t>(value);
}

// Writes one component of the given type and byte width at p, always inside its own bytes.
void writeComponent(uint8_t* p, gfx::FormatType type, uint32_t width, float value) {
  switch (type) {
    case gfx::FormatType::UNORM:
    case gfx::FormatType::UINT:
    case gfx::FormatType::SNORM:
    case gfx::FormatType::INT: {
      const auto bits = static_cast<uint64_t>(truncated(value));
      if (width == 1 || width == 2 || width == 4) {
        // Low byte first. A value too large for the width loses its high bits: 300 in one byte
        // becomes 44, and -1 fills the component with 0xFF bytes.
        for (uint32_t b = 0; b < width; ++b) p[b] = static_cast<uint8_t>(bits >> (8 * b));
      }
      return;
    }
    case gfx::FormatType::FLOAT:
    case gfx::FormatType::UFLOAT:
      if (width == 4) {
        std::memcpy(p, &value, 4);
      } else if (width == 2) {
        // Half-float components get the value as a half, not the low bytes of a float.
        const uint16_t h = mathutils::floatToHalf(value);
        p[0] = static_cast<uint8_t>(h);
        p[1] = static_cast<uint8_t>(h >> 8);
      }
      return;
    default:
      return;
  }
}

// One vertex attribute and the floats that feed it. The pointer refers to the caller's geometry,
// so a Channel must not outlive it.
struct Channel {
  const std::vector<float>* values;
  gfx::Attribute attr;
};

// The first attribute in the geometry's list with the fallback's name replaces it, which lets the
// caller choose another format for a standard attribute.
const gfx::Attribute& standardAttribute(const IGeometry& g, const gfx::Attribute& fallback) {
  if (g.attributes) {
    for (const auto& a : *g.attributes) {
      if (a.name == fallback.name) return a;
    }
  }
  return fallback;
}

IntrusivePtr<ArrayBuffer> newBuffer(uint64_t length) {
  if (length > UINT32_MAX) return nullptr;
  IntrusivePtr<ArrayBuffer> buffer(new ArrayBuffer(static_cast<uint32_t>(length)));
  // Without a running script engine there are no bytes behind the buffer (the constructor logged it).
  if (length > 0 && buffer->getData() == nullptr) return nullptr;
  return buffer;
}

}  // namespace

namespace MeshUtils {

// Collects the attributes that have values, interleaves them into one vertex buffer, adds the
// indices and, if asked, the bounds, and packs the bytes last. If a vertex or index buffer cannot
// be made, the result is an empty info.
Mesh::ICreateInfo createMeshInfo(const IGeometry& geometry, const ICreateMeshOptions& options) {
  static const gfx::Attribute kDefaults[] = {
      {"a_position", gfx::Format::RGB32F, false, 0, false, 0}, {"a_normal", gfx::Format::RGB32F, false, 0, false, 0},
      {"a_texCoord", gfx::Format::RG32F, false, 0, false, 0},  {"a_tangent", gfx::Format::RGBA32F, false, 0, false, 0},
      {"a_color", gfx::Format::RGBA32F, false, 0, false, 0}};
  std::vector<Channel> channels;
  if (!geometry.positions.empty()) channels.push_back({&geometry.positions, standardAttribute(geometry, kDefaults[0])});
  // Same order as kDefaults from entry 1 on; the loop pairs them by position.
  const boost::optional<std::vector<float>>* optional[] = {&geometry.normals, &geometry.uvs, &geometry.tangents,
                                                           &geometry.colors};
  for (int i = 0; i < 4; ++i) {
    if (*optional[i] && !(*optional[i])->empty()) channels.push_back({&**optional[i], standardAttribute(geometry, kDefaults[i + 1])});
  }
  if (geometry.customAttributes) {
    for (const auto& custom : *geometry.customAttributes) channels.push_back({&custom.values, custom.attr});
  }

  Mesh::IVertexBundle bundle;
  std::vector<uint32_t> offsets;
  uint32_t stride = 0;
  uint32_t vertexCount = 0;
  for (const Channel& c : channels) {
    const gfx::FormatInfo& fi = gfx::getFormatInfo(c.attr.format);
    bundle.attributes.push_back(c.attr);
    // The stride so far is the attribute's offset: three attributes of 12, 12 and 8 bytes land at
    // 0, 12 and 24, and the stride ends at 32.
    offsets.push_back(stride);
    stride += fi.size;
    // Values that do not fill a vertex are dropped: 10 floats with 3 per vertex make 3 vertices.
    // The longest attribute sets the vertex count, and shorter ones leave their part of the
    // remaining vertices unwritten.
    const uint32_t n = fi.count ? static_cast<uint32_t>(c.values->size() / fi.count) : 0;
    vertexCount = std::max(vertexCount, n);
  }
  IntrusivePtr<ArrayBuffer> vertices = newBuffer(static_cast<uint64_t>(vertexCount) * stride);
  Mesh::ICreateInfo info;
  if (vertices == nullptr) {
    QN_LOG_ERROR("Mesh: %u vertices of %u bytes do not fit one buffer", vertexCount, stride);
    return info;
  }
  for (size_t k = 0; k < channels.size(); ++k) {
    const gfx::FormatInfo& fi = gfx::getFormatInfo(channels[k].attr.format);
    if (fi.count == 0) continue;
    const uint32_t width = fi.size / fi.count;
    const std::vector<float>& values = *channels[k].values;
    const auto n = static_cast<uint32_t>(values.size() / fi.count);
    uint8_t* base = vertices->getData() + offsets[k];
    for (uint32_t v = 0; v < n; ++v) {
      uint8_t* vertex = base + static_cast<size_t>(v) * stride;
      for (uint32_t c = 0; c < fi.count; ++c) writeComponent(vertex + c * width, fi.type, width, values[static_cast<size_t>(v) * fi.count + c]);
    }
  }
  BufferPacker packer;
  packer.alignNext(0);
  bundle.view = {packer.append(vertices.get()), vertices->byteLength(), vertexCount, stride};

  Mesh::ISubMesh prim;
  prim.vertexBundelIndices = {0};
  prim.primitiveMode = geometry.primitiveMode.value_or(gfx::PrimitiveMode::TRIANGLE_LIST);
  if (geometry.indices) {
    const std::vector<uint32_t>& indices = *geometry.indices;
    const auto n = static_cast<uint32_t>(indices.size());
    // 16-bit unless an index needs more: truncating would draw other vertices than the geometry names.
    uint32_t width = 2;
    for (uint32_t i : indices) {
      if (i > 0xFFFFU) {
        width = 4;
        break;
      }
    }
    IntrusivePtr<ArrayBuffer> indexBytes = newBuffer(static_cast<uint64_t>(n) * width);
    if (indexBytes == nullptr) {
      QN_LOG_ERROR("Mesh: %u indices do not fit one buffer", n);
      return Mesh::ICreateInfo{};
    }
    uint8_t* dst = indexBytes->getData();
    for (uint32_t k = 0; k < n; ++k) {
      for (uint32_t b = 0; b < width; ++b) dst[static_cast<size_t>(k) * width + b] = static_cast<uint8_t>(indices[k] >> (8 * b));
    }
    // Vertex bytes need not end on a multiple of the index size: after 15 bytes, 16-bit indices
    // start at 16.
    packer.alignNext(width);
    prim.indexView = IMeshBufferView{packer.append(indexBytes.get()), n * width, n, width};
  }

  info.meshStruct.vertexBundles.push_back(std::move(bundle));
  info.meshStruct.primitives.push_back(std::move(prim));
  const bool calculate = options.calculateBounds.value_or(false);
  if (geometry.minPos || geometry.maxPos || calculate) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Starting at opposite infinities lets the first position replace both. A NaN component fails
    // the comparisons inside std::min and std::max and so leaves the box as it was.
    Vec3 lo(inf, inf, inf);
    Vec3 hi(-inf, -inf, -inf);
    const std::vector<float>& p = geometry.positions;
    for (size_t i = 0; i + 2 < p.size(); i += 3) {
      lo.x = std::min(lo.x, p[i]);
      lo.y = std::min(lo.y, p[i + 1]);
      lo.z = std::min(lo.z, p[i + 2]);
      hi.x = std::max(hi.x, p[i]);
      hi.y = std::max(hi.y, p[i + 1]);
      hi.z = std::max(hi.z, p[i + 2]);
    }
    // Given bounds win over computed ones, each side for itself. Without calculateBounds, a side
    // that was not given is left as it is.
    if (geometry.minPos) {
      info.meshStruct.minPosition = *geometry.minPos;
    } else if (calculate) {
      info.meshStruct.minPosition = lo;
    }
    if (geometry.maxPos) {
      info.meshStruct.maxPosition = *geometry.maxPos;
    } else if (calculate) {
      info.meshStruct.maxPosition = hi;
    }
  }
  info.data = packer.combine();
  return info;
}

// Widens the half-float attributes to 32-bit floats and repacks the buffers. The layout is
// validated first, because the copies below rely on its offsets and counts. The work is done on a
// copy of the structure, so a failure leaves both arguments unchanged.
bool dequantizeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data) {
  std::string why;
  if (!Mesh::validateLayout(meshStruct, data.byteLength(), nullptr, &why)) {
    QN_LOG_ERROR("Mesh: cannot dequantise: %s", why.c_str());
    return false;
  }
  const uint8_t* src = data.data();
  Mesh::IStruct out = meshStruct;
  BufferPacker packer;
  for (auto& bundle : out.vertexBundles) {
    const IMeshBufferView& v = bundle.view;
    std::vector<uint32_t> srcOffsets;
    std::vector<uint32_t> dstOffsets;
    std::vector<bool> widened;
    uint32_t srcOffset = 0;
    uint32_t stride = 0;
    for (auto& attr : bundle.attributes) {
      // The old size has to be read before the switch changes the format. RGB16F followed by a
      // 4-byte colour goes from offsets 0 and 6 to 0 and 12, and the packed stride from 10 to 16.
      const uint32_t oldSize = gfx::getFormatInfo(attr.format).size;
      srcOffsets.push_back(srcOffset);
      srcOffset += oldSize;
      bool widen = true;
      switch (attr.format) {
        case gfx::Format::R16F: attr.format = gfx::Format::R32F; break;
        case gfx::Format::RG16F: attr.format = gfx::Format::RG32F; break;
        case gfx::Format::RGB16F: attr.format = gfx::Format::RGB32F; break;
        case gfx::Format::RGBA16F: attr.format = gfx::Format::RGBA32F; break;
        default: widen = false;
      }
      widened.push_back(widen);
      dstOffsets.push_back(stride);
      stride += gfx::getFormatInfo(attr.format).size;
    }
    IntrusivePtr<ArrayBuffer> vertices = newBuffer(static_cast<uint64_t>(stride) * v.count);
    if (vertices == nullptr) {
      QN_LOG_ERROR("Mesh: dequantised bundle of %u vertices does not fit one buffer", v.count);
      return false;
    }
    uint8_t* dst = vertices->getData();
    for (size_t j = 0; j < bundle.attributes.size(); ++j) {
      // This is already the new format. For an attribute that was not widened it equals the old
      // one, so fi.size fits both sides of the copy.
      const gfx::FormatInfo& fi = gfx::getFormatInfo(bundle.attributes[j].format);
      const uint8_t* from = src + v.offset + srcOffsets[j];
      uint8_t* to = dst + dstOffsets[j];
      for (uint32_t i = 0; i < v.count; ++i) {
        const uint8_t* a = from + static_cast<size_t>(i) * v.stride;
        uint8_t* b = to + static_cast<size_t>(i) * stride;
        if (widened[j]) {
          for (uint32_t k = 0; k < fi.count; ++k) {
            uint16_t h = 0;
            std::memcpy(&h, a + 2 * k, 2);
            const float f = mathutils::halfToFloat(h);
            std::memcpy(b + 4 * k, &f, 4);
          }
        } else {
          // Other formats (opaque ones included) are carried over byte for byte.
          std::memcpy(b, a, fi.size);
        }
      }
    }
    packer.alignNext(stride);
    // v refers to bundle.view, so the old view may be replaced only now that the vertices are
    // copied.
    bundle.view = {packer.append(vertices.get()), vertices->byteLength(), v.count, stride};
  }
  for (auto& prim : out.primitives) {
    if (!prim.indexView) continue;
    IntrusivePtr<ArrayBuffer> indices(new ArrayBuffer(src + prim.indexView->offset, prim.indexView->length));
    packer.alignNext(prim.indexView->stride);
    prim.indexView->offset = packer.append(indices.get());
  }
  out.quantized = false;
  TypedArrayTemp<uint8_t> combined = packer.combine();
  if (packer.length() > 0 && combined.data() == nullptr) return false;
  meshStruct = std::move(out);
  data = combined;
  return true;
}

// Fills the given mesh, or a new one that the caller receives, and returns it whatever reset
// reports.
Mesh* createMesh(const IGeometry& geometry, Mesh* out, const ICreateMeshOptions& options) {
  Mesh* mesh = out != nullptr ? out : new Mesh();
  mesh->reset(createMeshInfo(geometry, options));
  return mesh;
}

namespace {
uint64_t viewEnd(const IMeshBufferView& v) { return static_cast<uint64_t>(v.offset) + v.length; }
// Works for alignments that are not powers of two: 100 aligned to 12 gives 108. Alignments 0 and 1
// return n, which also avoids a division by zero.
uint64_t alignUp(uint64_t n, uint32_t align) { return align > 1 ? (n + align - 1) / align * align : n; }
}  // namespace

namespace {
// How large the inflated bytes may be (every buffer plus one stride each for the alignment gaps between
// them) and where the furthest view the engine reads ends; false, with a log line, when that cannot be held.
// Cluster tables are in the stream too, so they get room, but nothing reads them: they do not set the end.
bool planInflate(const Mesh::IStruct& meshStruct, uint64_t& capacity, uint64_t& layoutEnd) {
  capacity = 0;
  layoutEnd = 0;
  // An alignment gap ahead of a view is shorter than its stride, so adding one stride covers it:
  // 1200 bytes at stride 12 count as 1212.
  auto room = [&](const IMeshBufferView& v) { capacity += static_cast<uint64_t>(v.length) + v.stride; };
  auto count = [&](const IMeshBufferView& v) {
    room(v);
    layoutEnd = std::max(layoutEnd, viewEnd(v));
  };
  for (const auto& bundle : meshStruct.vertexBundles) count(bundle.view);
  for (const auto& prim : meshStruct.primitives) {
    if (prim.indexView) count(*prim.indexView);
    if (prim.cluster) {
      for (const IMeshBufferView* v : {&prim.cluster->clusterView, &prim.cluster->triangleView,
                                       &prim.cluster->vertexView, &prim.cluster->coneView}) {
        room(*v);
      }
    }
  }
  if (capacity > UINT32_MAX) {
    QN_LOG_ERROR("Mesh: inflated size %llu too large", static_cast<unsigned long long>(capacity));
    return false;
  }
  return true;
}

// Inflates data into out (capacity bytes); the inflated length, or -1 with a log line.
int64_t inflateInto(uint8_t* out, uint64_t capacity, uint64_t layoutEnd, const TypedArrayTemp<uint8_t>& data) {
  // In and out value: the room available going in, the bytes written coming out. planInflate has
  // kept capacity within 32 bits, which fits uLongf even where long is 32 bits wide.
  uLongf destLen = static_cast<uLongf>(capacity);
  Bytef scratch = 0;  // zlib wants a writable destination even for an empty result
  const int rc = uncompress(out != nullptr ? out : &scratch, &destLen, data.data() != nullptr ? data.data() : &scratch,
                            data.byteLength());
  if (rc != Z_OK) {
    QN_LOG_ERROR("Mesh: inflating %u bytes failed (zlib %d)", data.byteLength(), rc);
    return -1;
  }
  // zlib can succeed and still deliver too little; later reads at the view offsets would then run
  // past the data.
  if (destLen < layoutEnd) {
    QN_LOG_ERROR("Mesh: inflated %lu bytes but the layout needs %llu", static_cast<unsigned long>(destLen),
                 static_cast<unsigned long long>(layoutEnd));
    return -1;
  }
  return static_cast<int64_t>(destLen);
}
}  // namespace

// Replaces data with its inflated form and returns the buffer behind it. On null, data is
// unchanged.
ArrayBuffer* inflateMesh(const Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data) {
  uint64_t capacity = 0;
  uint64_t layoutEnd = 0;
  if (!planInflate(meshStruct, capacity, layoutEnd)) return nullptr;
  // Not zero-filled: only the destLen bytes zlib writes are ever visible.
  TypedArrayTemp<uint8_t> out = makeUninitializedByteArray(static_cast<uint32_t>(capacity));
  if (capacity > 0 && out.data() == nullptr) return nullptr;
  const int64_t inflated = inflateInto(out.data(), capacity, layoutEnd, data);
  if (inflated < 0) return nullptr;
  const auto destLen = static_cast<uint64_t>(inflated);
  if (destLen == capacity) {
    data = out;
    return data.getBuffer();
  }
  // The first destLen bytes of the same buffer, still from byte 0: no copy.
  se::HandleScopeGuard scope;
  // The buffer behind the view remains capacity bytes long, so the valid length is that of data,
  // not of the returned buffer.
  se::Object* view = se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::UINT8,
                                                            out.getBuffer()->getJSArrayBuffer(), 0, destLen);
  if (view == nullptr) return nullptr;
  TypedArrayTemp<uint8_t> exact;
  exact.setScriptTypedArray(view);
  view->decRef();
  data = exact;
  return data.getBuffer();
}

// Inflates and decodes in one go. inflateFailed tells the two failures apart: it is set to true
// first, so the early returns report it, and turns false once the bytes are inflated, even if
// decoding then fails.
ArrayBuffer* inflateAndDecodeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data, bool* inflateFailed) {
  bool ignored = false;
  bool& failedToInflate = inflateFailed != nullptr ? *inflateFailed : ignored;
  failedToInflate = true;
  uint64_t capacity = 0;
  uint64_t layoutEnd = 0;
  if (!planInflate(meshStruct, capacity, layoutEnd)) return nullptr;
  // The inflated bytes live only until they are decoded: memory of our own, given back at once, rather than
  // a script buffer that would wait for the collector.
  std::unique_ptr<uint8_t[]> inflated(capacity > 0 ? new (std::nothrow) uint8_t[capacity] : nullptr);
  if (capacity > 0 && inflated == nullptr) {
    QN_LOG_ERROR("Mesh: cannot allocate %llu bytes to inflate into", static_cast<unsigned long long>(capacity));
    return nullptr;
  }
  const int64_t length = inflateInto(inflated.get(), capacity, layoutEnd, data);
  if (length < 0) return nullptr;
  failedToInflate = false;
  return decodeMeshFrom(meshStruct, inflated.get(), static_cast<uint32_t>(length), data);
}

// Input and output are the same array here. That works because decodeMeshFrom assigns data after
// its last read from in.
ArrayBuffer* decodeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data) {
  return decodeMeshFrom(meshStruct, data.data(), data.byteLength(), data);
}

// Checks and places the streams, allocates the result, decodes each stream into its place, then
// commits. On an encoded view, length is the compressed size, while count and stride describe the
// decoded one. Null means failure, with meshStruct and data unchanged.
ArrayBuffer* decodeMeshFrom(Mesh::IStruct& meshStruct, const uint8_t* in, uint32_t inLength,
                            TypedArrayTemp<uint8_t>& data) {
  // Place every decoded stream first (each aligned to its stride, in bundle then primitive order), so the
  // result is allocated once at its final size and decoded into place.
  std::vector<IMeshBufferView> bundleViews;
  std::vector<IMeshBufferView> indexViews;
  uint64_t end = 0;
  auto place = [&](const IMeshBufferView& v, const char* what, size_t i, IMeshBufferView& placed) {
    if (viewEnd(v) > inLength) {
      QN_LOG_ERROR("Mesh: encoded %s %zu lies outside the data", what, i);
      return false;
    }
    const uint64_t length = static_cast<uint64_t>(v.count) * v.stride;
    // Ten vertices of 12 bytes end at 120; a following bundle of stride 32 then starts at 128.
    end = alignUp(end, v.stride);
    if (length > UINT32_MAX || end + length > UINT32_MAX) {
      QN_LOG_ERROR("Mesh: encoded %s %zu decodes to more than 4 GB", what, i);
      return false;
    }
    placed = IMeshBufferView{static_cast<uint32_t>(end), static_cast<uint32_t>(length), v.count, v.stride};
    end += length;
    return true;
  };
  for (size_t b = 0; b < meshStruct.vertexBundles.size(); ++b) {
    const IMeshBufferView& v = meshStruct.vertexBundles[b].view;
    // The decoder takes vertices of 4 to 256 bytes in steps of 4.
    if (v.count > 0 && (v.stride == 0 || v.stride > 256 || v.stride % 4 != 0)) {
      QN_LOG_ERROR("Mesh: encoded vertex bundle %zu has stride %u the decoder cannot take", b, v.stride);
      return nullptr;
    }
    IMeshBufferView placed;
    if (!place(v, "vertex bundle", b, placed)) return nullptr;
    bundleViews.push_back(placed);
  }
  for (size_t p = 0; p < meshStruct.primitives.size(); ++p) {
    const auto& iv = meshStruct.primitives[p].indexView;
    if (!iv) continue;
    // The decoder takes whole triangles of 16- or 32-bit indices.
    if ((iv->stride != 2 && iv->stride != 4) || iv->count % 3 != 0) {
      QN_LOG_ERROR("Mesh: encoded indices of primitive %zu (stride %u, count %u) cannot be decoded", p, iv->stride,
                   iv->count);
      return nullptr;
    }
    IMeshBufferView placed;
    if (!place(*iv, "index view of primitive", p, placed)) return nullptr;
    // Primitives without indices add nothing here, so the later loops walk this list with their
    // own counter k and skip the same primitives.
    indexViews.push_back(placed);
  }
  // Every placed byte is written by a decoder; only the alignment gaps are zeroed.
  TypedArrayTemp<uint8_t> out = makeUninitializedByteArray(static_cast<uint32_t>(end));
  if (end > 0 && out.data() == nullptr) return nullptr;
  {
    uint32_t cursor = 0;
    // The views must come in the order place laid them out, bundles before indices, so that the
    // cursor only moves forward.
    auto zeroUpTo = [&](const IMeshBufferView& placed) {
      if (placed.offset > cursor) std::memset(out.data() + cursor, 0, placed.offset - cursor);
      cursor = placed.offset + placed.length;
    };
    for (const auto& v : bundleViews) zeroUpTo(v);
    for (const auto& v : indexViews) zeroUpTo(v);
  }
  for (size_t b = 0; b < meshStruct.vertexBundles.size(); ++b) {
    const IMeshBufferView& v = meshStruct.vertexBundles[b].view;
    if (v.count == 0) continue;
    if (meshopt_decodeVertexBuffer(out.data() + bundleViews[b].offset, v.count, v.stride, in + v.offset, v.length) != 0) {
      QN_LOG_ERROR("Mesh: vertex bundle %zu does not decode", b);
      return nullptr;
    }
  }
  size_t k = 0;
  for (size_t p = 0; p < meshStruct.primitives.size(); ++p) {
    const auto& iv = meshStruct.primitives[p].indexView;
    if (!iv) continue;
    // k advances before the count test, so an empty index view still uses up its entry.
    const IMeshBufferView& placed = indexViews[k++];
    if (iv->count > 0 &&
        meshopt_decodeIndexBuffer(out.data() + placed.offset, iv->count, iv->stride, in + iv->offset, iv->length) != 0) {
      QN_LOG_ERROR("Mesh: the indices of primitive %zu do not decode", p);
      return nullptr;
    }
  }
  // Every stream decoded: only now do structure and data change.
  for (size_t b = 0; b < meshStruct.vertexBundles.size(); ++b) meshStruct.vertexBundles[b].view = bundleViews[b];
  k = 0;
  for (auto& prim : meshStruct.primitives) {
    if (prim.indexView) prim.indexView = indexViews[k++];
  }
  data = out;
  return data.getBuffer();
}

}  // namespace MeshUtils
}  // namespace qn
