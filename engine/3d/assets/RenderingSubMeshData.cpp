// The parts of a rendering sub-mesh that read its mesh's bytes: the geometric info, the flat buffers and the
// joint-mapped vertex buffers. They are built with the meshes, which sit above the assets library; the rest
// of the sub-mesh is in core/assets/RenderingSubMesh.cpp.
#include "core/assets/RenderingSubMesh.h"

#include <algorithm>
#include <cstring>

#include "3d/assets/Mesh.h"
#include "3d/misc/Buffer.h"
#include "base/Log.h"
#include "core/script/DataView.h"
#include "math/MathUtil.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {

namespace {

// Gathers idxCount vertices of `stride` bytes by index into uninitialised memory; indices at or past
// verticesHeld get a zero corner. Common strides get a copy of known size. Returns the number of indices skipped.
template <typename Index, size_t Stride>
uint32_t gatherFixed(uint8_t* dst, const uint8_t* src, const uint8_t* indexBytes, uint32_t idxCount,
                     uint64_t verticesHeld) {
  uint32_t skipped = 0;
  for (uint32_t n = 0; n < idxCount; ++n) {
    Index index;
    std::memcpy(&index, indexBytes + static_cast<size_t>(n) * sizeof(Index), sizeof(Index));
    // The index is widened to 64 bits for the comparison. With verticesHeld 3, index 2 is copied,
    // while index 3 is zeroed and counted.
    if (index >= verticesHeld) {
      std::memset(dst + static_cast<size_t>(n) * Stride, 0, Stride);
      ++skipped;
      continue;
    }
    std::memcpy(dst + static_cast<size_t>(n) * Stride, src + static_cast<size_t>(index) * Stride, Stride);
  }
  return skipped;
}

// Picks the gatherFixed instance for the stride, or runs a loop with the stride known at run time.
// The cases are a shortcut: a stride not listed, such as 52, gives the same bytes through the
// loop, so both paths must treat an index past the data alike.
template <typename Index>
uint32_t gatherAny(uint8_t* dst, const uint8_t* src, const uint8_t* indexBytes, uint32_t idxCount,
                   uint64_t verticesHeld, uint32_t stride) {
  switch (stride) {
    case 12: return gatherFixed<Index, 12>(dst, src, indexBytes, idxCount, verticesHeld);
    case 16: return gatherFixed<Index, 16>(dst, src, indexBytes, idxCount, verticesHeld);
    case 20: return gatherFixed<Index, 20>(dst, src, indexBytes, idxCount, verticesHeld);
    case 24: return gatherFixed<Index, 24>(dst, src, indexBytes, idxCount, verticesHeld);
    case 28: return gatherFixed<Index, 28>(dst, src, indexBytes, idxCount, verticesHeld);
    case 32: return gatherFixed<Index, 32>(dst, src, indexBytes, idxCount, verticesHeld);
    case 36: return gatherFixed<Index, 36>(dst, src, indexBytes, idxCount, verticesHeld);
    case 40: return gatherFixed<Index, 40>(dst, src, indexBytes, idxCount, verticesHeld);
    case 44: return gatherFixed<Index, 44>(dst, src, indexBytes, idxCount, verticesHeld);
    case 48: return gatherFixed<Index, 48>(dst, src, indexBytes, idxCount, verticesHeld);
    case 56: return gatherFixed<Index, 56>(dst, src, indexBytes, idxCount, verticesHeld);
    case 64: return gatherFixed<Index, 64>(dst, src, indexBytes, idxCount, verticesHeld);
    default: break;
  }
  uint32_t skipped = 0;
  for (uint32_t n = 0; n < idxCount; ++n) {
    Index index;
    std::memcpy(&index, indexBytes + static_cast<size_t>(n) * sizeof(Index), sizeof(Index));
    if (index >= verticesHeld) {
      std::memset(dst + static_cast<size_t>(n) * stride, 0, stride);
      ++skipped;
      continue;
    }
    std::memcpy(dst + static_cast<size_t>(n) * stride, src + static_cast<size_t>(index) * stride, stride);
  }
  return skipped;
}

// One shared constant instance, so the failure paths of getGeometricInfo can return a reference
// that outlives the call.
const IGeometricInfo& emptyGeometricInfo() {
  static const IGeometricInfo info;
  return info;
}

}  // namespace

// Returns the cached info, or builds it from the a_position attribute: the components are brought
// to plain floats, two or three per vertex, and the box is grown over them. Only a complete result
// is cached, so a call that ended with the empty info tries again next time.
const IGeometricInfo& RenderingSubMesh::getGeometricInfo() {
  if (_geometricInfo) return *_geometricInfo;
  if (_mesh == nullptr || !_subMeshIdx) return emptyGeometricInfo();
  auto attr = std::find_if(_attributes.begin(), _attributes.end(),
                           [](const gfx::Attribute& a) { return a.name == "a_position"; });
  if (attr == _attributes.end()) return emptyGeometricInfo();
  const uint32_t components = gfx::getFormatInfo(attr->format).count;
  TypedArray data = _mesh->readAttribute(*_subMeshIdx, "a_position");

  TypedArrayTemp<float> positions;
  // get_if gives null when the array holds another element type. The format comes from _attributes
  // and the data from the mesh, so each case checks that the two agree before it reads.
  const auto* halves = std::get_if<TypedArrayTemp<uint16_t>>(&data);
  const auto* floats = std::get_if<TypedArrayTemp<float>>(&data);
  switch (attr->format) {
    case gfx::Format::RG16F:
    case gfx::Format::RGB16F:
      if (halves == nullptr) return emptyGeometricInfo();
      positions = makeTypedArray<float>(halves->length());
      for (uint32_t i = 0; i < halves->length(); ++i) positions.set(i, mathutils::halfToFloat(halves->get(i)));
      break;
    case gfx::Format::RG32F:
    case gfx::Format::RGB32F:
      if (floats == nullptr) return emptyGeometricInfo();
      positions = *floats;
      break;
    case gfx::Format::RGBA16F:
      if (halves == nullptr) return emptyGeometricInfo();
      // The fourth component is dropped to give packed triples. Eight halves are two vertices and
      // become six floats: v = 1, c = 2 reads element 6 and writes element 5.
      positions = makeTypedArray<float>(halves->length() / 4 * 3);
      for (uint32_t v = 0; v < halves->length() / 4; ++v) {
        for (uint32_t c = 0; c < 3; ++c) positions.set(v * 3 + c, mathutils::halfToFloat(halves->get(v * 4 + c)));
      }
      break;
    case gfx::Format::RGBA32F:
      if (floats == nullptr) return emptyGeometricInfo();
      positions = makeTypedArray<float>(floats->length() / 4 * 3);
      for (uint32_t v = 0; v < floats->length() / 4; ++v) {
        for (uint32_t c = 0; c < 3; ++c) positions.set(v * 3 + c, floats->get(v * 4 + c));
      }
      break;
    default:
      return emptyGeometricInfo();
  }
  // Four-component positions were cut to three above, so they also step by 3; two-component ones
  // stay pairs and get z = 0 in the box.
  const uint32_t step = components == 2 ? 2 : 3;
  // No vertex: no box to compute and nothing to read.
  if (positions.length() < step) return emptyGeometricInfo();

  IGeometricInfo info;
  info.indices = _mesh->readIndices(*_subMeshIdx);
  // The box starts at the first vertex, not at the origin, so a mesh lying between x = 5 and x = 8
  // does not get a box reaching back to 0.
  Vec3 mn(positions.get(0), positions.get(1), step == 2 ? 0.F : positions.get(2));
  Vec3 mx = mn;
  // The bound admits whole vertices only: with 8 floats and step 3 the loop runs for i = 0 and 3,
  // and the two left over are ignored.
  for (uint32_t i = 0; i + step <= positions.length(); i += step) {
    const float x = positions.get(i);
    const float y = positions.get(i + 1);
    const float z = step == 2 ? 0.F : positions.get(i + 2);
    if (x < mn.x) mn.x = x;
    if (y < mn.y) mn.y = y;
    if (z < mn.z) mn.z = z;
    if (x > mx.x) mx.x = x;
    if (y > mx.y) mx.y = y;
    if (z > mx.z) mx.z = z;
  }
  info.positions = positions;
  info.boundingBox = {mn, mx};
  _geometricInfo = info;
  return *_geometricInfo;
}

// Expands each vertex bundle so that it can be drawn without indices: one vertex is written per
// index, in index order. A filled _flatBuffers ends the call at once. Bundles that are out of
// range or do not fit are skipped, so positions in _flatBuffers need not match the primitive's
// bundle list.
void RenderingSubMesh::genFlatBuffers() {
  if (!_flatBuffers.empty() || _mesh == nullptr || !_subMeshIdx) return;
  const Mesh::IStruct& s = _mesh->getStruct();
  if (*_subMeshIdx >= s.primitives.size()) return;
  const Mesh::ISubMesh& prim = s.primitives[*_subMeshIdx];
  const uint32_t idxCount = prim.indexView ? prim.indexView->count : 0;
  // The indices are read in place from the mesh bytes (the same values readIndices would copy out); a
  // view past the bytes or of another stride reads as index 0, as an unreadable index array does.
  const uint8_t* meshBytes = _mesh->bytes();
  const uint8_t* indexBytes = nullptr;
  uint32_t indexStride = 0;
  // The product is taken in 64 bits, as count * stride could wrap in 32 and pass the length check.
  // When a test fails, indexStride stays 0, which selects the vertex 0 fallback in the loop below.
  if (prim.indexView && _mesh->viewFits(*prim.indexView) &&
      static_cast<uint64_t>(prim.indexView->count) * prim.indexView->stride <= prim.indexView->length &&
      (prim.indexView->stride == 1 || prim.indexView->stride == 2 || prim.indexView->stride == 4)) {
    indexBytes = meshBytes + prim.indexView->offset;
    indexStride = prim.indexView->stride;
  } else if (prim.indexView) {
    QN_LOGW("RenderingSubMesh: the indices of primitive %u cannot be read; every corner takes vertex 0", *_subMeshIdx);
  }
  for (uint32_t b : prim.vertexBundelIndices) {
    if (b >= s.vertexBundles.size()) continue;
    const IMeshBufferView& view = s.vertexBundles[b].view;
    if (!_mesh->viewFits(view)) {
      QN_LOGW("RenderingSubMesh: vertex bundle %u lies outside the mesh data; no flat buffer for it", b);
      continue;
    }
    const uint32_t stride = view.stride;
    // With indices the count is corners, not stored vertices: a quad of 4 vertices and 6 indices
    // at stride 32 grows from 128 to 192 bytes.
    const uint32_t vertexCount = prim.indexView ? idxCount : view.count;
    IFlatBuffer flat;
    flat.stride = stride;
    flat.count = vertexCount;
    if (!prim.indexView) {
      flat.buffer = makeTypedArray<uint8_t>(view.length);
      if (flat.buffer.data() != nullptr && view.length > 0) {
        std::memcpy(flat.buffer.data(), meshBytes + view.offset, view.length);
      }
    } else {
      // Every corner is written below (copied, or zeroed for an index past the data).
      flat.buffer = makeUninitializedByteArray(stride * vertexCount);
      uint8_t* dst = flat.buffer.data();
      if (dst != nullptr && stride > 0) {
        const uint8_t* src = meshBytes + view.offset;
        // Whole vertices in the view's bytes, not view.count: 100 bytes at stride 32 hold 3, so
        // index 3 already counts as past the data.
        const uint64_t verticesHeld = view.length / stride;
        uint32_t skipped = 0;
        // An index past the bundle's vertices leaves its corner zero rather than reading past the data.
        if (indexStride == 1) {
          skipped = gatherAny<uint8_t>(dst, src, indexBytes, idxCount, verticesHeld, stride);
        } else if (indexStride == 2) {
          skipped = gatherAny<uint16_t>(dst, src, indexBytes, idxCount, verticesHeld, stride);
        } else if (indexStride == 4) {
          skipped = gatherAny<uint32_t>(dst, src, indexBytes, idxCount, verticesHeld, stride);
        } else if (verticesHeld > 0) {
          for (uint32_t n = 0; n < idxCount; ++n) std::memcpy(dst + static_cast<size_t>(n) * stride, src, stride);
        } else {
          // The bundle holds no whole vertex, so there is not even a vertex 0 to repeat, and the
          // uninitialised buffer has to be cleared here.
          std::memset(dst, 0, static_cast<size_t>(stride) * vertexCount);
        }
        if (skipped > 0) QN_LOGW("RenderingSubMesh: %u indices lie past the vertex data; their corners stay zero", skipped);
      }
    }
    _flatBuffers.push_back(flat);
  }
}

// Returns the vertex buffers with a_joints rewritten from the stored joint numbers to positions in
// the primitive's joint map, and keeps the list. Without a usable joint map it is the plain vertex
// buffers. Otherwise each listed bundle adds exactly one entry, mapped or plain, so stream numbers
// stay the same.
const std::vector<IntrusivePtr<gfx::Buffer>>& RenderingSubMesh::getJointMappedBuffers() {
  if (!_jointMappedBuffers.empty()) return _jointMappedBuffers;
  if (_mesh == nullptr || !_subMeshIdx || *_subMeshIdx >= _mesh->getStruct().primitives.size()) {
    _jointMappedBuffers = _vertexBuffers;
    return _jointMappedBuffers;
  }
  const Mesh::IStruct& s = _mesh->getStruct();
  const Mesh::ISubMesh& prim = s.primitives[*_subMeshIdx];
  if (!s.jointMaps || !prim.jointMapIndex || *prim.jointMapIndex >= s.jointMaps->size() ||
      (*s.jointMaps)[*prim.jointMapIndex].empty()) {
    _jointMappedBuffers = _vertexBuffers;
    return _jointMappedBuffers;
  }
  const std::vector<uint32_t>& jointMap = (*s.jointMaps)[*prim.jointMapIndex];
  gfx::Device* device = gfx::Device::getInstance();
  for (uint32_t i = 0; i < prim.vertexBundelIndices.size(); ++i) {
    const uint32_t b = prim.vertexBundelIndices[i];
    // The sub-mesh's own streams follow its primitive's bundle list: stream i is the i-th listed bundle,
    // whatever its index among the mesh's bundles.
    IntrusivePtr<gfx::Buffer> plain = i < _vertexBuffers.size() ? _vertexBuffers[i] : nullptr;
    if (b >= s.vertexBundles.size()) {
      _jointMappedBuffers.push_back(plain);
      continue;
    }
    const Mesh::IVertexBundle& bundle = s.vertexBundles[b];
    uint32_t jointOffset = 0;
    gfx::Format jointFormat = gfx::Format::UNKNOWN;
    // Sums the sizes of the attributes ahead of a_joints, which takes them as tightly packed in
    // list order. With a position of 12 bytes, a normal of 12 and a texture coordinate of 8, the
    // joints start at byte 32.
    for (const auto& attr : bundle.attributes) {
      if (attr.name == "a_joints") {
        jointFormat = attr.format;
        break;
      }
      jointOffset += gfx::getFormatInfo(attr.format).size;
    }
    if (jointFormat == gfx::Format::UNKNOWN || !_mesh->viewFits(bundle.view) || device == nullptr) {
      if (jointFormat != gfx::Format::UNKNOWN) {
        QN_LOGW("RenderingSubMesh: vertex bundle %u lies outside the mesh data; its joints stay unmapped", b);
      }
      _jointMappedBuffers.push_back(plain);
      continue;
    }
    // The mapping is done on a copy, so primitives that share the bundle under another joint map
    // still find the stored joint numbers in the mesh.
    IntrusivePtr<ArrayBuffer> copy(new ArrayBuffer(_mesh->bytes() + bundle.view.offset, bundle.view.length));
    DataView view(copy.get());
    // The view is both input and output, so components are rewritten in place and the empty view
    // returned can be dropped.
    mapBuffer(
        view,
        [&jointMap](const MapBufferValue& v, uint32_t, const DataView&) -> MapBufferValue {
          const auto* i = boost::variant2::get_if<int32_t>(&v);
          if (i == nullptr) return -1;
          // The new value is the place of the joint in the map: with {4, 9, 12}, joint 9 becomes
          // 1. A joint not in the map becomes -1, which an 8-bit component stores as 0xFF.
          auto it = std::find(jointMap.begin(), jointMap.end(), static_cast<uint32_t>(*i));
          return it == jointMap.end() ? -1 : static_cast<int32_t>(it - jointMap.begin());
        },
        jointFormat, jointOffset, bundle.view.length, bundle.view.stride, &view);
    gfx::BufferInfo info;
    info.usage = gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST;
    info.memUsage = gfx::MemoryUsageBit::DEVICE;
    info.size = bundle.view.length;
    info.stride = bundle.view.stride;
    IntrusivePtr<gfx::Buffer> buffer(device->createBuffer(info));
    if (!buffer) {
      _jointMappedBuffers.push_back(plain);
      continue;
    }
    if (copy->getData() != nullptr) buffer->update(copy->getData(), info.size);
    // Noted before the push, so the size is the index the new buffer is about to get. The list
    // names the entries created here, not those shared with _vertexBuffers.
    _jointMappedBufferIndices.push_back(static_cast<uint32_t>(_jointMappedBuffers.size()));
    _jointMappedBuffers.push_back(buffer);
  }
  if (_vertexIdChannel) _jointMappedBuffers.emplace_back(createVertexIdBuffer(device));
  return _jointMappedBuffers;
}

}  // namespace qn
