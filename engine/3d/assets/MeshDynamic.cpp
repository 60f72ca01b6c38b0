// Dynamic meshes: buffers reserved at initialisation and rewritten sub-mesh by sub-mesh.
#include <algorithm>
#include <cstring>

#include "3d/assets/Mesh.h"
#include "3d/misc/CreateMesh.h"
#include "base/Log.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {

// Sets up fixed-size device buffers for a dynamic mesh, then overwrites parts of them as new
// geometry arrives. initializeDynamic creates a vertex buffer per bundle and an index buffer per
// indexed primitive, sized to the reserved views, and uploads nothing. updateSubMesh needs the
// rendering sub-meshes built there; it checks the whole update, then writes the same bytes to the
// mesh data and to the device buffers. View counts, draw info and bounds follow what was written,
// while offsets, lengths and strides stay as reserved.
void Mesh::initializeDynamic(gfx::Device* device) {
  std::vector<IntrusivePtr<gfx::Buffer>> vertexBuffers;
  vertexBuffers.reserve(_struct.vertexBundles.size());
  for (const auto& bundle : _struct.vertexBundles) {
    gfx::BufferInfo info;
    info.usage = gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST;
    info.memUsage = gfx::MemoryUsageBit::DEVICE;
    info.size = bundle.view.length;
    info.stride = bundle.view.stride;
    vertexBuffers.emplace_back(device->createBuffer(info));
  }
  std::vector<IntrusivePtr<RenderingSubMesh>> subMeshes;
  for (uint32_t i = 0; i < _struct.primitives.size(); ++i) {
    const ISubMesh& prim = _struct.primitives[i];
    IntrusivePtr<gfx::Buffer> indexBuffer;
    if (prim.indexView) {
      gfx::BufferInfo info;
      info.usage = gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST;
      info.memUsage = gfx::MemoryUsageBit::DEVICE;
      info.size = prim.indexView->length;
      info.stride = prim.indexView->stride;
      indexBuffer = IntrusivePtr<gfx::Buffer>(device->createBuffer(info));
    }
    std::vector<IntrusivePtr<gfx::Buffer>> buffers;
    gfx::AttributeList attrs;
    // Every listed bundle contributes its attributes: each holds one stream.
    for (uint32_t b : prim.vertexBundelIndices) {
      // Buffers go in the order of vertexBundelIndices, so slot k of the sub-mesh is the bundle
      // that source k of updateSubMesh fills. Two primitives listing the same bundle share one
      // buffer.
      buffers.push_back(vertexBuffers[b]);
      const auto& more = _struct.vertexBundles[b].attributes;
      attrs.insert(attrs.end(), more.begin(), more.end());
    }
    IntrusivePtr<RenderingSubMesh> sm(new RenderingSubMesh(buffers, attrs, prim.primitiveMode, indexBuffer.get()));
    // Must be present even with nothing to draw yet: updateSubMesh takes a sub-mesh without draw
    // info for an uninitialised one and refuses it.
    sm->setDrawInfo(gfx::DrawInfo{});
    sm->setMesh(this);
    sm->setSubMeshIdx(i);
    subMeshes.push_back(sm);
  }
  _renderingSubMeshes = std::move(subMeshes);
}

namespace {
struct Source {
  const uint8_t* bytes;
  uint32_t length;
};
}  // namespace

bool Mesh::updateSubMesh(uint32_t primitiveIndex, const IDynamicGeometry& g) {
  if (!_struct.dynamic) {
    QN_LOG_ERROR("Mesh: updateSubMesh on a mesh that is not dynamic");
    return false;
  }
  if (primitiveIndex >= _struct.primitives.size()) {
    QN_LOG_ERROR("Mesh: updateSubMesh: sub-mesh %u of %zu", primitiveIndex, _struct.primitives.size());
    return false;
  }
  // The sub-mesh is looked up by its own primitive index: a mesh rebuilt differently may have fewer.
  RenderingSubMesh* subMesh = nullptr;
  for (const auto& sm : _renderingSubMeshes) {
    if (sm->getSubMeshIdx() && *sm->getSubMeshIdx() == primitiveIndex) subMesh = sm.get();
  }
  if (subMesh == nullptr || !subMesh->getDrawInfo()) {
    QN_LOG_ERROR("Mesh: updateSubMesh: sub-mesh %u is not initialised", primitiveIndex);
    return false;
  }
  std::vector<Source> sources;
  // Empty standard streams take no slot, so later streams move up: positions and uvs without
  // normals fill the first and second bundle of the primitive's list. Custom attributes pass true
  // and keep their slot even when empty, so the ones after them stay on their own bundles.
  auto add = [&sources](const TypedArrayTemp<float>& a, bool always) {
    if (always || a.byteLength() != 0) sources.push_back({a.empty() ? nullptr : reinterpret_cast<const uint8_t*>(a.data()), a.byteLength()});
  };
  add(g.positions, false);
  if (g.normals) add(*g.normals, false);
  if (g.uvs) add(*g.uvs, false);
  if (g.tangents) add(*g.tangents, false);
  if (g.colors) add(*g.colors, false);
  if (g.customAttributes) {
    for (const auto& c : *g.customAttributes) add(c.values, true);
  }

  ISubMesh& prim = _struct.primitives[primitiveIndex];
  // Everything is checked before anything is written: each source inside its reserved bundle, the indices
  // inside the reserved index view, the mesh bytes holding both.
  if (sources.size() > prim.vertexBundelIndices.size()) {
    QN_LOG_ERROR("Mesh: updateSubMesh: %zu vertex sources for %zu bundles of sub-mesh %u", sources.size(),
                 prim.vertexBundelIndices.size(), primitiveIndex);
    return false;
  }
  for (size_t k = 0; k < sources.size(); ++k) {
    const IMeshBufferView& v = _struct.vertexBundles[prim.vertexBundelIndices[k]].view;
    // A bundle reserved for 100 positions of 12 bytes holds 1200 bytes: 40 positions (480 bytes)
    // pass, 101 (1212 bytes) are refused. viewFits covers the other side, that the mesh data
    // really holds the range the memcpy below writes to.
    if (sources[k].length > v.length || !viewFits(v)) {
      QN_LOG_ERROR("Mesh: updateSubMesh: source %zu of %u bytes does not fit its bundle of %u", k, sources[k].length,
                   v.length);
      return false;
    }
  }
  Source indices{nullptr, 0};
  uint32_t indexCount = 0;
  if (prim.indexView) {
    const IMeshBufferView& iv = *prim.indexView;
    if (iv.stride == 2) {
      if (g.indices16) indices = {reinterpret_cast<const uint8_t*>(g.indices16->data()), g.indices16->byteLength()};
      indexCount = indices.length / 2;
    } else {
      if (g.indices32) indices = {reinterpret_cast<const uint8_t*>(g.indices32->data()), g.indices32->byteLength()};
      indexCount = indices.length / 4;
    }
    indices.length = indexCount * iv.stride;
    if (indices.length > iv.length || !viewFits(iv)) {
      QN_LOG_ERROR("Mesh: updateSubMesh: %u indices do not fit the %u reserved", indexCount,
                   iv.stride == 0 ? 0 : iv.length / iv.stride);
      return false;
    }
  }

  // No path returns false from here on. The draw info is changed as a copy and set back once, so
  // fields not assigned here keep their values.
  gfx::DrawInfo drawInfo = *subMesh->getDrawInfo();
  const auto& buffers = subMesh->getVertexBuffers();
  for (size_t k = 0; k < sources.size(); ++k) {
    IMeshBufferView& v = _struct.vertexBundles[prim.vertexBundelIndices[k]].view;
    const uint32_t n = sources[k].length;
    if (n != 0 && sources[k].bytes != nullptr) {
      std::memcpy(_data.data() + v.offset, sources[k].bytes, n);
      if (k < buffers.size() && buffers[k] != nullptr) buffers[k]->update(sources[k].bytes, n);
    }
    // The count follows the bytes written, not the room reserved: 480 bytes at stride 12 give 40
    // vertices. Vertices left over from a larger update stay in the bytes but are no longer
    // counted.
    v.count = v.stride == 0 ? 0 : n / v.stride;
    drawInfo.vertexCount = v.count;
  }
  if (prim.indexView) {
    IMeshBufferView& iv = *prim.indexView;
    if (indices.length != 0 && indices.bytes != nullptr) {
      std::memcpy(_data.data() + iv.offset, indices.bytes, indices.length);
      if (subMesh->getIndexBuffer() != nullptr) subMesh->getIndexBuffer()->update(indices.bytes, indices.length);
    }
    iv.count = indexCount;
    drawInfo.indexCount = indexCount;
  }
  subMesh->setDrawInfo(drawInfo);

  if (g.minPos && g.maxPos) {
    auto& bounds = _struct.dynamic->bounds;
    if (bounds.size() <= primitiveIndex) bounds.resize(primitiveIndex + 1);
    geometry::AABB::fromPoints(*g.minPos, *g.maxPos, &bounds[primitiveIndex]);
    bounds[primitiveIndex].valid = true;
    // Starts from the new corners rather than the old mesh bounds, so the mesh box can shrink:
    // with sub-mesh 0 spanning x from -1 to 1, changing sub-mesh 1 from 2..5 to 2..3 brings the
    // mesh maximum from 5 down to 3.
    Vec3 lo = *g.minPos;
    Vec3 hi = *g.maxPos;
    auto fold = [&lo, &hi](const Vec3& p) {
      lo.set(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi.set(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    };
    for (const auto& box : bounds) {
      if (!box.valid) continue;
      fold(box.center - box.halfExtents);
      fold(box.center + box.halfExtents);
    }
    _struct.minPosition = lo;
    _struct.maxPosition = hi;
  }
  subMesh->invalidateGeometricInfo();
  return true;
}

}  // namespace qn
