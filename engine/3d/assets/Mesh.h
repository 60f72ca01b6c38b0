#pragma once
// qn::Mesh: vertex and index data of a model, laid out as vertex bundles and primitives over one byte
// array (little-endian, views are byte offsets from byte 0 of the data). Structures and bytes come from
// bundles, hot updates and scripts, so every view, bundle index and index value is checked before the
// bytes are read or uploaded; an invalid mesh is refused with a log line.
//
// `Mesh`: structure records and the little-endian data layout (data always from byte 0), content hash;
// `reset`/`assign` (refusing structures that cannot describe their bytes); `initialize` (zlib inflate and
// meshoptimizer decode through `MeshUtils::inflateMesh`/`decodeMesh`, or `inflateAndDecodeMesh` for a mesh
// that is both, whose inflated bytes stay in native memory freed once decoded, validation of views, bundle
// indices and index values, device buffers, rendering sub-meshes, the narrow-index path); `readAttribute`;
// `readIndices`; `copyAttribute`; `copyIndices`; `accessAttribute`; dynamic meshes (`IDynamicStruct`,
// reserved per-stream buffers, `updateSubMesh` refusing sources that do not fit,
// `MeshUtils::createDynamicMeshInfo`/`createDynamicMesh`); `validateMergingMesh`/`merge` (placed copies,
// combined bundles, index widths from counts and values, positions and normals placed through the element
// accessors) and `getBoneSpaceBounds` cached per skeleton hash (engine/3d/assets/MeshDynamic.cpp,
// MeshMerge.cpp).
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/optional.hpp>

#include "base/RefCounted.h"
#include "math/Vec3.h"

#include "bindings/manual/jsb_conversions_typed_array.h"
#include "core/assets/Asset.h"
#include "core/assets/RenderingSubMesh.h"
#include "geometry/AABB.h"
#include "math/Mat4.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

struct IMeshBufferView {
  uint32_t offset{0};
  uint32_t length{0};
  uint32_t count{0};
  uint32_t stride{0};
};

// A new zero-filled script typed array of count elements (empty without a running script engine).
template <typename T>
TypedArrayTemp<T> makeTypedArray(uint32_t count);
// The same without zero-filling, for callers that write every element.
TypedArrayTemp<uint8_t> makeUninitializedByteArray(uint32_t count);
// Where makeUninitializedByteArray takes its memory: std::malloc and std::free unless replaced (tests
// count allocations through it). A buffer is given back through the allocator it came from, on any thread
// (the collector may free it), so a replacement must stay valid for the life of the process.
struct ByteArrayAllocator {
  void* (*allocate)(size_t bytes);
  void (*free)(void* memory, size_t bytes);
};
// Null restores malloc and free.
void setByteArrayAllocator(const ByteArrayAllocator* allocator);
// The default allocator keeps the last large block given back (1 to 32 MB) for the next buffer of about its
// size, so that loading mesh after mesh reuses pages instead of faulting in fresh ones; a low-memory event
// gives it back. The bytes it keeps now (0 when none).
size_t keptByteArrayBytes();

class Skeleton;
struct IDynamicGeometry;
class MorphRendering;

// Morph targets: per target, one displacement view per displaced attribute; a view's offset is a byte offset
// in the mesh data and its count the number of float components (x, y, z per vertex).
struct MorphTarget {
  std::vector<IMeshBufferView> displacements;
};
struct SubMeshMorph {
  std::vector<std::string> attributes;
  std::vector<MorphTarget> targets;
  boost::optional<std::vector<float>> weights;
};
struct Morph {
  std::vector<boost::optional<SubMeshMorph>> subMeshMorphs;  // one per primitive
  boost::optional<std::vector<float>> weights;
  boost::optional<std::vector<std::string>> targetNames;
};


class Mesh : public Asset {
 public:
  struct IVertexBundle {
    boost::optional<uint8_t> _padding;  // kept for the producers that write it; the engine never reads it
    IMeshBufferView view;
    gfx::AttributeList attributes;
  };
  // Cluster (meshlet) tables of a primitive: four more regions of the data. They travel with the structure
  // (copies, placed merges) and count towards the room inflation makes, but the engine reads none of their
  // bytes, so their places are not checked against the data; decoding and dequantising leave them as given.
  struct IMeshCluster {
    IMeshBufferView clusterView;
    IMeshBufferView triangleView;
    IMeshBufferView vertexView;
    IMeshBufferView coneView;
  };
  struct ISubMesh {
    std::vector<uint32_t> vertexBundelIndices;  // the script-visible spelling
    gfx::PrimitiveMode primitiveMode{gfx::PrimitiveMode::POINT_LIST};
    boost::optional<IMeshBufferView> indexView;
    boost::optional<uint32_t> jointMapIndex;
    boost::optional<IMeshCluster> cluster;
  };
  // Limits of a dynamic mesh: its storage is reserved for this many sub-meshes of this size.
  struct IDynamicInfo {
    uint32_t maxSubMeshes{0};
    uint32_t maxSubMeshVertices{0};
    uint32_t maxSubMeshIndices{0};
  };
  struct IDynamicStruct {
    IDynamicInfo info;
    std::vector<geometry::AABB> bounds;  // one per sub-mesh, kept by updateSubMesh
  };
  struct IStruct {
    std::vector<IVertexBundle> vertexBundles;
    std::vector<ISubMesh> primitives;
    boost::optional<Vec3> minPosition;
    boost::optional<Vec3> maxPosition;
    boost::optional<std::vector<std::vector<uint32_t>>> jointMaps;
    boost::optional<IDynamicStruct> dynamic;  // present for meshes rewritten sub-mesh by sub-mesh
    boost::optional<Morph> morph;
    // These act by presence: initialize inflates, decodes or dequantises whenever the flag is present.
    boost::optional<bool> encoded;
    boost::optional<bool> compressed;
    boost::optional<bool> quantized;
  };
  struct ICreateInfo {
    IStruct meshStruct;
    TypedArrayTemp<uint8_t> data;
  };

  Mesh() = default;
  ~Mesh() override;

  const IStruct& getStruct() const { return _struct; }
  void setStruct(const IStruct& s) { _struct = s; }
  // Whoever receives the array may keep it: from then on the mesh never frees its bytes early.
  const TypedArrayTemp<uint8_t>& getData() const {
    _dataPrivate = false;
    return _data;
  }
  // Data handed over at a non-zero byte offset is copied to offset 0, so every view counts from byte 0.
  void setData(const TypedArrayTemp<uint8_t>& data);
  const Vec3* getMinPosition() const { return _struct.minPosition ? &*_struct.minPosition : nullptr; }
  const Vec3* getMaxPosition() const { return _struct.maxPosition ? &*_struct.maxPosition : nullptr; }

  // Content hash of the bytes (cached; only reset clears it).
  uint32_t getHash();
  void setHash(uint32_t hash) { _hash = hash; }
  const std::vector<uint32_t>& getJointBufferIndices();

  // Replaces structure and data, destroying any rendering sub-meshes. A structure that cannot describe
  // the data (or stored flags aside, contradicts itself) is refused: false, a log line, the mesh unchanged.
  bool reset(ICreateInfo&& info);
  bool assign(const IStruct& structure, const TypedArrayTemp<uint8_t>& data);
  void destroyRenderingMesh();

  // Builds the device buffers and rendering sub-meshes once (inflating and decoding first as the
  // structure's flags say). A mesh whose data fails to inflate, decode or validate stays without
  // sub-meshes and is not marked initialised, with a log line.
  void initialize();
  bool isInitialized() const { return _initialized; }
  const std::vector<IntrusivePtr<RenderingSubMesh>>& getRenderingSubMeshes() {
    initialize();
    return _renderingSubMeshes;
  }
  uint32_t getSubMeshCount() const { return static_cast<uint32_t>(_renderingSubMeshes.size()); }
  std::vector<IntrusivePtr<gfx::Buffer>> createVertexBuffers(gfx::Device* device, const uint8_t* data) const;

  // Built by initialize for a mesh with morph data (kept across reset, replaced by the next initialize).
  MorphRendering* getMorphRendering() const;
  void setMorphRendering(MorphRendering* rendering);

  bool getAllowDataAccess() const { return _allowDataAccess; }
  void setAllowDataAccess(bool allow);

  // The data as a Uint8Array sharing the mesh's script array (an empty one without data). Whoever
  // receives it may keep it, as with getData.
  boost::any getNativeAsset() const override { return boost::any(getData()); }
  // The bytes of a loaded asset: obj must hold an ArrayBuffer* (anything else throws boost::bad_any_cast
  // and changes nothing). Null keeps the data; otherwise the data becomes a Uint8Array over the whole
  // buffer from byte 0, sharing it, as setData does (the hash is cleared; initialize checks the bytes
  // against the structure). A buffer without a script object cannot be viewed: refused with a log line.
  void setNativeAsset(const boost::any& obj) override;

  bool _destroy() override;
  void onLoaded() override { initialize(); }
  void initDefault(const boost::optional<std::string>& uuid) override;

  // Checks a plain-layout structure against a data length: views inside the data (64-bit arithmetic),
  // strides and counts that fit their views, bundle and joint-map indices that exist, index strides of
  // 1, 2 or 4. With data, also index values below the vertex count of the primitive's bundles.
  // On failure why (when given) says what is wrong.
  static bool validateLayout(const IStruct& s, uint32_t byteLength, const uint8_t* data = nullptr,
                             std::string* why = nullptr);
  // Valid while the mesh holds its bytes: destroying the mesh or releasing its data may free them.
  const uint8_t* bytes() const { return _data.data(); }
  uint32_t byteLength() const { return _data.byteLength(); }
  // True when a view's bytes lie inside the mesh data.
  bool viewFits(const IMeshBufferView& view) const;

  // The attribute's values of that primitive in its format's element type (16-bit for half floats); empty
  // when the attribute is missing or its bundle lies outside the data.
  TypedArray readAttribute(uint32_t primitiveIndex, const std::string& attributeName) const;
  // The format table entry of the attribute, null when no listed bundle has it.
  const gfx::FormatInfo* readAttributeFormat(uint32_t primitiveIndex, const std::string& attributeName) const;
  // Copies the attribute's vertices, in its own format, into target at offset, stride bytes apart. False
  // when the attribute is missing, its format has no element accessors, or the target (or the source view)
  // does not hold the whole range; nothing is written then. A bundle of no vertices copies nothing: true.
  bool copyAttribute(uint32_t primitiveIndex, const std::string& attributeName, ArrayBuffer* target, uint32_t stride,
                     uint32_t offset) const;
  // Stores the primitive's index values into out's elements, converted to its element type. False without
  // an index view, with a view outside the data, or when out holds fewer elements than the indices.
  bool copyIndices(uint32_t primitiveIndex, TypedArray& out) const;
  // 8-, 16- or 32-bit indices by the index view's stride; empty without an index view or outside the data.
  IndexArray readIndices(uint32_t primitiveIndex) const;
  // The attribute lookup the reads share: the first listed bundle of the primitive holding an attribute of
  // that name, and the attribute's index in it. The accessor is not called without a match.
  void accessAttribute(uint32_t primitiveIndex, const std::string& attributeName,
                       const std::function<void(const IVertexBundle&, uint32_t)>& accessor) const;

  // Dynamic meshes: writes new geometry into sub-mesh primitiveIndex (sources fill the primitive's bundles in
  // order: positions, normals, uvs, tangents, colors, custom attributes). Refused (false, a log line, nothing
  // written) on a static mesh, an index out of range, more sources than bundles, or a source or index list
  // larger than its reserved view.
  bool updateSubMesh(uint32_t primitiveIndex, const IDynamicGeometry& geometry);

  // True when other can be merged into this mesh: neither dynamic, bundles with the same attribute formats,
  // primitives with the same bundle lists, modes and index presence.
  bool validateMergingMesh(const Mesh* other) const;
  // Merges other into this mesh (placed by worldMatrix when given) and re-initialises it. A mesh never
  // initialised becomes a placed copy of other. False (nothing changed, a log line) when validation is asked
  // for and fails, when other lacks a partner bundle or primitive, when bytes needed are not at hand, or
  // when a placed position or normal is not in a float format.
  bool merge(const Mesh* other, const Mat4* worldMatrix = nullptr, bool validate = false);
  // Per bind pose of the skeleton, the box in bone space of the vertices that joint moves (null for a joint
  // no vertex uses), cached by the skeleton's hash.
  std::vector<IntrusivePtr<geometry::AABB>> getBoneSpaceBounds(Skeleton* skeleton);

 private:
  // The checks that hold whatever the bytes are (compressed, encoded or plain).
  static bool validateStructure(const IStruct& s, std::string* why);
  void releaseData();
  void initializeDynamic(gfx::Device* device);

  IStruct _struct;
  TypedArrayTemp<uint8_t> _data;
  uint32_t _hash{0};
  bool _initialized{false};
  bool _allowDataAccess{true};
  bool _dataUploaded{false};
  // The bytes were made by initialize (inflated, decoded) and nothing outside the mesh was handed them:
  // when the mesh lets go of them they are freed at once instead of when the collector comes.
  mutable bool _dataPrivate{false};
  std::vector<IntrusivePtr<RenderingSubMesh>> _renderingSubMeshes;
  std::vector<uint32_t> _jointBufferIndices;
  std::unordered_map<uint32_t, std::vector<IntrusivePtr<geometry::AABB>>> _boneSpaceBoundsCache;
  MorphRendering* _morphRendering{nullptr};  // one reference held
};

}  // namespace qn
