#include "3d/misc/CreateMesh.h"

#include <zlib.h>

#include <cstring>
#include <meshoptimizer.h>

#include "base/Log.h"

namespace qn {
namespace MeshUtils {

namespace {
uint64_t viewEnd(const IMeshBufferView& v) { return static_cast<uint64_t>(v.offset) + v.length; }
uint64_t alignUp(uint64_t n, uint32_t align) { return align > 1 ? (n + align - 1) / align * align : n; }
}  // namespace

ArrayBuffer* inflateMesh(const Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data) {
  // Room for every buffer plus one stride each for the alignment gaps between them.
  uint64_t capacity = 0;
  uint64_t layoutEnd = 0;
  auto count = [&](const IMeshBufferView& v) {
    capacity += static_cast<uint64_t>(v.length) + v.stride;
    layoutEnd = std::max(layoutEnd, viewEnd(v));
  };
  for (const auto& bundle : meshStruct.vertexBundles) count(bundle.view);
  for (const auto& prim : meshStruct.primitives) {
    if (prim.indexView) count(*prim.indexView);
  }
  if (capacity > UINT32_MAX) {
    QN_LOG_ERROR("Mesh: inflated size %llu too large", static_cast<unsigned long long>(capacity));
    return nullptr;
  }
  TypedArrayTemp<uint8_t> out = makeTypedArray<uint8_t>(static_cast<uint32_t>(capacity));
  if (capacity > 0 && out.data() == nullptr) return nullptr;
  uLongf destLen = static_cast<uLongf>(capacity);
  Bytef scratch = 0;  // zlib wants a writable destination even for an empty result
  const int rc = uncompress(out.data() != nullptr ? out.data() : &scratch, &destLen,
                            data.data() != nullptr ? data.data() : &scratch, data.byteLength());
  if (rc != Z_OK) {
    QN_LOG_ERROR("Mesh: inflating %u bytes failed (zlib %d)", data.byteLength(), rc);
    return nullptr;
  }
  if (destLen < layoutEnd) {
    QN_LOG_ERROR("Mesh: inflated %lu bytes but the layout needs %llu", static_cast<unsigned long>(destLen),
                 static_cast<unsigned long long>(layoutEnd));
    return nullptr;
  }
  if (destLen == capacity) {
    data = out;
  } else {
    // The result keeps byte offset 0: the first destLen bytes in a buffer of their own.
    TypedArrayTemp<uint8_t> exact = makeUninitializedByteArray(static_cast<uint32_t>(destLen));
    if (destLen > 0) {
      if (exact.data() == nullptr) return nullptr;
      std::memcpy(exact.data(), out.data(), destLen);
    }
    data = exact;
  }
  return data.getBuffer();
}

ArrayBuffer* decodeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data) {
  // Place every decoded stream first (each aligned to its stride, in bundle then primitive order), so the
  // result is allocated once at its final size and decoded into place.
  const uint32_t inLength = data.byteLength();
  const uint8_t* in = data.data();
  std::vector<IMeshBufferView> bundleViews;
  std::vector<IMeshBufferView> indexViews;
  uint64_t end = 0;
  auto place = [&](const IMeshBufferView& v, const char* what, size_t i, IMeshBufferView& placed) {
    if (viewEnd(v) > inLength) {
      QN_LOG_ERROR("Mesh: encoded %s %zu lies outside the data", what, i);
      return false;
    }
    const uint64_t length = static_cast<uint64_t>(v.count) * v.stride;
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
    indexViews.push_back(placed);
  }
  TypedArrayTemp<uint8_t> out = makeTypedArray<uint8_t>(static_cast<uint32_t>(end));
  if (end > 0 && out.data() == nullptr) return nullptr;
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
