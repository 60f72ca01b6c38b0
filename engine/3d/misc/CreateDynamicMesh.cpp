// Dynamic meshes: storage reserved per sub-mesh, one stream per attribute, filled later by updateSubMesh.
#include <algorithm>
#include <cstdint>

#include "3d/misc/CreateMesh.h"
#include "base/Log.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace MeshUtils {

namespace {
// Fills in the defaults; createDynamicMeshInfo sets the stream once the whole list is known.
gfx::Attribute standardAttribute(const char* name, gfx::Format format) {
  gfx::Attribute a;
  a.name = name;
  a.format = format;
  a.isNormalized = false;
  a.stream = 0;
  a.isInstanced = false;
  a.location = 0;
  return a;
}
}  // namespace

// Lays out room for maxSubMeshes sub-meshes, each with its own bundle per attribute at full vertex
// capacity and then its indices. With positions, texture coordinates and 16-bit indices, 100
// vertices and 300 indices, the first sub-mesh takes bytes 0-1200, 1200-2000 and 2000-2600, and
// the second starts at 2600 with bundles 2 and 3. The geometry decides which attributes exist; its
// values are not copied here.
Mesh::ICreateInfo createDynamicMeshInfo(const IDynamicGeometry& geometry, const ICreateDynamicMeshOptions& options) {
  gfx::AttributeList attributes;
  if (geometry.positions.byteLength() != 0) attributes.push_back(standardAttribute("a_position", gfx::Format::RGB32F));
  if (geometry.normals && geometry.normals->byteLength() != 0) {
    attributes.push_back(standardAttribute("a_normal", gfx::Format::RGB32F));
  }
  if (geometry.uvs && geometry.uvs->byteLength() != 0) attributes.push_back(standardAttribute("a_texCoord", gfx::Format::RG32F));
  if (geometry.tangents && geometry.tangents->byteLength() != 0) {
    attributes.push_back(standardAttribute("a_tangent", gfx::Format::RGBA32F));
  }
  if (geometry.colors && geometry.colors->byteLength() != 0) {
    attributes.push_back(standardAttribute("a_color", gfx::Format::RGBA32F));
  }
  if (geometry.customAttributes) {
    for (const auto& c : *geometry.customAttributes) attributes.push_back(c.attr);
  }
  // Each attribute is its own stream, numbered by its place in the list.
  for (uint32_t i = 0; i < attributes.size(); ++i) attributes[i].stream = i;

  uint32_t indexStride = 0;
  // 16-bit indices win when both arrays have bytes; with neither, the sub-meshes get no index
  // view.
  if (geometry.indices16 && geometry.indices16->byteLength() != 0) {
    indexStride = 2;
  } else if (geometry.indices32 && geometry.indices32->byteLength() != 0) {
    indexStride = 4;
  }

  Mesh::ICreateInfo info;
  Mesh::IStruct& s = info.meshStruct;
  Mesh::IDynamicStruct dynamic;
  dynamic.info = {options.maxSubMeshes, options.maxSubMeshVertices, options.maxSubMeshIndices};
  // A box no sub-mesh has written yet does not count towards the mesh bounds.
  geometry::AABB unset;
  unset.valid = false;
  dynamic.bounds.assign(options.maxSubMeshes, unset);

  uint64_t length = 0;
  for (uint32_t sub = 0; sub < options.maxSubMeshes; ++sub) {
    Mesh::ISubMesh prim;
    prim.primitiveMode = geometry.primitiveMode ? *geometry.primitiveMode : gfx::PrimitiveMode::TRIANGLE_LIST;
    for (const auto& attr : attributes) {
      const uint32_t size = gfx::getFormatInfo(attr.format).size;
      const uint64_t viewLength = static_cast<uint64_t>(options.maxSubMeshVertices) * size;
      Mesh::IVertexBundle bundle;
      bundle._padding = 0;  // the dynamic layout's bundles carry it, present and 0
      // The view count is 0 because nothing has been written yet; the length is the reserved
      // capacity. The casts may cut a value past 32 bits, but the check on length further down
      // then discards the whole layout.
      bundle.view = {static_cast<uint32_t>(length), static_cast<uint32_t>(viewLength), 0, size};
      bundle.attributes = {attr};
      prim.vertexBundelIndices.push_back(static_cast<uint32_t>(s.vertexBundles.size()));
      s.vertexBundles.push_back(std::move(bundle));
      length += viewLength;
    }
    if (indexStride != 0) {
      // Rounds up to a multiple of the index size, which attribute streams with odd sizes can
      // miss: 5 becomes 6 for 16-bit indices.
      length = (length + indexStride - 1) / indexStride * indexStride;
      const uint64_t viewLength = static_cast<uint64_t>(indexStride) * options.maxSubMeshIndices;
      prim.indexView = IMeshBufferView{static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)),
                                       static_cast<uint32_t>(std::min<uint64_t>(viewLength, UINT32_MAX)), 0, indexStride};
      length += viewLength;
    }
    // Tested inside the loop, so an oversized request stops at the first sub-mesh that crosses the
    // limit.
    if (length > UINT32_MAX) {
      QN_LOG_ERROR("Mesh: a dynamic mesh of %u sub-meshes of %u vertices and %u indices needs more than 4 GiB",
                   options.maxSubMeshes, options.maxSubMeshVertices, options.maxSubMeshIndices);
      return {};
    }
    s.primitives.push_back(std::move(prim));
  }
  s.dynamic = std::move(dynamic);
  info.data = makeTypedArray<uint8_t>(static_cast<uint32_t>(length));
  return info;
}

// Creates a mesh when out is null and hands it to the caller. The order matters: reset installs
// the layout, initialize follows, and updateSubMesh then takes the geometry for the given
// primitive. If reset refuses, the mesh comes back without the last two steps.
Mesh* createDynamicMesh(uint32_t primitiveIndex, const IDynamicGeometry& geometry, Mesh* out,
                        const ICreateDynamicMeshOptions& options) {
  Mesh* mesh = out != nullptr ? out : new Mesh();
  if (!mesh->reset(createDynamicMeshInfo(geometry, options))) return mesh;
  mesh->initialize();
  mesh->updateSubMesh(primitiveIndex, geometry);
  return mesh;
}

}  // namespace MeshUtils
}  // namespace qn
