#pragma once
// Mesh utilities: meshes from plain geometry, and undoing the compression (zlib) and encoding
// (meshoptimizer) that mesh assets may ship their bytes in.
//
// `MeshUtils::createMeshInfo`/`createMesh` from `IGeometry` with `BufferPacker`; procedural shapes as
// `IGeometry` (3d/primitive: `buildPrimitiveGeometry` dispatching by `PrimitiveShape` over the
// `PrimitiveShapeOptions` union, and the box, plane, quad, sphere, torus, capsule, cylinder and cone
// builders; counts below 1 raised to 1, vertex totals past 32-bit indices refused).
#include <cstdint>
#include <vector>

#include "3d/assets/Mesh.h"

namespace qn {

struct CustomAttribute {
  gfx::Attribute attr;
  std::vector<float> values;
};

// Plain geometry: channels of float values, optional indices and bounds.
struct IGeometry {
  std::vector<float> positions;
  boost::optional<std::vector<float>> normals;
  boost::optional<std::vector<float>> uvs;
  boost::optional<std::vector<float>> tangents;
  boost::optional<std::vector<float>> colors;
  boost::optional<gfx::AttributeList> attributes;  // replaces a standard channel's attribute by name
  boost::optional<std::vector<CustomAttribute>> customAttributes;
  boost::optional<float> boundingRadius;
  boost::optional<Vec3> minPos;
  boost::optional<Vec3> maxPos;
  boost::optional<std::vector<uint32_t>> indices;
  boost::optional<gfx::PrimitiveMode> primitiveMode;
  boost::optional<bool> doubleSided;
};

struct ICreateMeshOptions {
  boost::optional<bool> calculateBounds;
};

struct DynamicCustomAttribute {
  gfx::Attribute attr;
  TypedArrayTemp<float> values;
};

// Geometry of one sub-mesh of a dynamic mesh (script typed arrays, not copied).
struct IDynamicGeometry {
  TypedArrayTemp<float> positions;
  boost::optional<TypedArrayTemp<float>> normals;
  boost::optional<TypedArrayTemp<float>> uvs;
  boost::optional<TypedArrayTemp<float>> tangents;
  boost::optional<TypedArrayTemp<float>> colors;
  boost::optional<std::vector<DynamicCustomAttribute>> customAttributes;
  boost::optional<Vec3> minPos;
  boost::optional<Vec3> maxPos;
  boost::optional<TypedArrayTemp<uint16_t>> indices16;
  boost::optional<TypedArrayTemp<uint32_t>> indices32;
  boost::optional<gfx::PrimitiveMode> primitiveMode;
  boost::optional<bool> doubleSided;
};

struct ICreateDynamicMeshOptions {
  uint32_t maxSubMeshes{1};
  uint32_t maxSubMeshVertices{1024};
  uint32_t maxSubMeshIndices{1024};
};

// Concatenates byte buffers with alignment gaps between them.
class BufferPacker {
 public:
  // Pads the running length up to a multiple of alignment (0 does nothing).
  void alignNext(uint32_t alignment);
  // Appends the buffer (kept alive by the packer) and returns the offset it lands at.
  uint32_t append(ArrayBuffer* buffer);
  uint32_t length() const { return _length; }
  // One zero-filled script byte array of the running length with every buffer at its offset.
  TypedArrayTemp<uint8_t> combine() const;

 private:
  struct Entry {
    IntrusivePtr<ArrayBuffer> buffer;
    uint32_t gap{0};
  };
  std::vector<Entry> _entries;
  uint32_t _length{0};
};

namespace MeshUtils {

// One interleaved vertex bundle (standard channels, then custom ones) and one primitive. Indices are
// stored 16-bit, or 32-bit when any index needs more than 16 bits.
Mesh::ICreateInfo createMeshInfo(const IGeometry& geometry, const ICreateMeshOptions& options = {});
// The create-info handed to out's reset (a new mesh when out is null); the mesh is not initialised.
Mesh* createMesh(const IGeometry& geometry, Mesh* out = nullptr, const ICreateMeshOptions& options = {});

// Storage reserved for options.maxSubMeshes sub-meshes: every attribute of the geometry in its own bundle of
// maxSubMeshVertices vertices, and an index view of maxSubMeshIndices (16-bit when indices16 is given, else
// 32-bit when indices32 is); the data is zero-filled. Limits whose storage would pass 4 GiB give an empty
// structure and a log line.
Mesh::ICreateInfo createDynamicMeshInfo(const IDynamicGeometry& geometry, const ICreateDynamicMeshOptions& options = {});
// Resets out (a new mesh when null) with that storage, initialises it and writes the geometry into sub-mesh
// primitiveIndex.
Mesh* createDynamicMesh(uint32_t primitiveIndex, const IDynamicGeometry& geometry, Mesh* out = nullptr,
                        const ICreateDynamicMeshOptions& options = {});

// Inflates data (one zlib stream holding the plain layout) in place. The inflated length must be exactly
// the end of the furthest view the structure describes, otherwise the data lies about itself: null, a log
// line, data unchanged.
ArrayBuffer* inflateMesh(const Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data);

// Decodes the meshoptimizer-encoded vertex and index streams in place, repacking them and rewriting the
// structure's views. A stream that fails to decode (or an encoded view outside the data) leaves structure
// and data unchanged: null and a log line.
ArrayBuffer* decodeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data);
// decodeMesh of the inLength bytes at in (which data need not hold); on success data is the decoded buffer.
ArrayBuffer* decodeMeshFrom(Mesh::IStruct& meshStruct, const uint8_t* in, uint32_t inLength,
                            TypedArrayTemp<uint8_t>& data);

// inflateMesh then decodeMesh, with the inflated bytes in memory of our own that is freed once decoded (a
// script buffer would wait for the collector). Any failure leaves structure and data unchanged: null and
// the log line of the step that failed (*inflateFailed tells which, when given).
ArrayBuffer* inflateAndDecodeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data,
                                  bool* inflateFailed = nullptr);

// Widens half-float attributes (R16F to RGBA16F) to 32-bit floats for devices that cannot read halves,
// repacking the bundles and index lists; quantized becomes present and false. A layout that does not fit
// its data is refused (false, a log line, nothing changed).
bool dequantizeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data);

}  // namespace MeshUtils
}  // namespace qn
