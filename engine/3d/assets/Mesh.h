#pragma once
// qn::Mesh: vertex and index data of a model, laid out as vertex bundles and primitives over one byte
// array. For now the part the rendering sub-mesh reads: the structure, the bytes, and reading one
// primitive's attribute or indices as typed arrays. Every view is checked against the bytes held.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "bindings/manual/jsb_conversions_typed_array.h"
#include "core/assets/Asset.h"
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

class Mesh : public Asset {
 public:
  struct IVertexBundle {
    IMeshBufferView view;
    gfx::AttributeList attributes;
  };
  struct ISubMesh {
    std::vector<uint32_t> vertexBundelIndices;  // the script-visible spelling
    boost::optional<IMeshBufferView> indexView;
    boost::optional<uint32_t> jointMapIndex;
  };
  struct IStruct {
    std::vector<IVertexBundle> vertexBundles;
    std::vector<ISubMesh> primitives;
    boost::optional<std::vector<std::vector<uint32_t>>> jointMaps;
  };

  Mesh() = default;
  ~Mesh() override = default;

  const IStruct& getStruct() const { return _struct; }
  void setStruct(const IStruct& s) { _struct = s; }
  const TypedArrayTemp<uint8_t>& getData() const { return _data; }
  void setData(const TypedArrayTemp<uint8_t>& data) { _data = data; }
  const uint8_t* bytes() const { return _data.data(); }
  uint32_t byteLength() const { return _data.byteLength(); }
  // True when a view's bytes lie inside the mesh data.
  bool viewFits(const IMeshBufferView& view) const;

  // The attribute's values of that primitive in its format's element type (16-bit for half floats); empty
  // when the attribute is missing or its bundle lies outside the data.
  TypedArray readAttribute(uint32_t primitiveIndex, const std::string& attributeName) const;
  // 8-, 16- or 32-bit indices by the index view's stride; empty without an index view or outside the data.
  IndexArray readIndices(uint32_t primitiveIndex) const;

 private:
  IStruct _struct;
  TypedArrayTemp<uint8_t> _data;
};

}  // namespace qn
