#include "3d/assets/Mesh.h"

#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

namespace {
template <typename T>
se::Object::TypedArrayType typedArrayTypeOf();
template <> se::Object::TypedArrayType typedArrayTypeOf<int8_t>() { return se::Object::TypedArrayType::INT8; }
template <> se::Object::TypedArrayType typedArrayTypeOf<int16_t>() { return se::Object::TypedArrayType::INT16; }
template <> se::Object::TypedArrayType typedArrayTypeOf<int32_t>() { return se::Object::TypedArrayType::INT32; }
template <> se::Object::TypedArrayType typedArrayTypeOf<uint8_t>() { return se::Object::TypedArrayType::UINT8; }
template <> se::Object::TypedArrayType typedArrayTypeOf<uint16_t>() { return se::Object::TypedArrayType::UINT16; }
template <> se::Object::TypedArrayType typedArrayTypeOf<uint32_t>() { return se::Object::TypedArrayType::UINT32; }
template <> se::Object::TypedArrayType typedArrayTypeOf<float>() { return se::Object::TypedArrayType::FLOAT32; }

// Reads count values of components elements each, stride bytes apart, into a new typed array.
template <typename T>
TypedArrayTemp<T> gather(const uint8_t* base, uint32_t count, uint32_t stride, uint32_t components) {
  TypedArrayTemp<T> out = makeTypedArray<T>(count * components);
  T* dst = out.data();
  if (dst == nullptr) return out;
  const size_t row = sizeof(T) * components;
  for (uint32_t i = 0; i < count; ++i) std::memcpy(dst + static_cast<size_t>(i) * components, base + static_cast<size_t>(i) * stride, row);
  return out;
}
}  // namespace

template <typename T>
TypedArrayTemp<T> makeTypedArray(uint32_t count) {
  TypedArrayTemp<T> out;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) {
    if (count > 0) QN_LOG_ERROR("Mesh: no script engine to hold %u elements", count);
    return out;
  }
  se::HandleScopeGuard scope;
  // The script buffer comes zero-filled.
  se::Object* obj = se::Object::createTypedArray(typedArrayTypeOf<T>(), nullptr, sizeof(T) * count);
  if (obj != nullptr) {
    out.setScriptTypedArray(obj);
    obj->decRef();
  }
  return out;
}

TypedArrayTemp<uint8_t> makeUninitializedByteArray(uint32_t count) {
  TypedArrayTemp<uint8_t> out;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) {
    if (count > 0) QN_LOG_ERROR("Mesh: no script engine to hold %u bytes", count);
    return out;
  }
  if (count == 0) return makeTypedArray<uint8_t>(0);
  void* mem = std::malloc(count);
  if (mem == nullptr) {
    QN_LOG_ERROR("Mesh: cannot allocate %u bytes", count);
    return out;
  }
  se::HandleScopeGuard scope;
  se::Object* buffer = se::Object::createExternalArrayBufferObject(
      mem, count, [](void* contents, size_t, void*) { std::free(contents); });
  if (buffer == nullptr) {
    std::free(mem);
    return out;
  }
  se::Object* view = se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::UINT8, buffer, 0, count);
  if (view != nullptr) {
    out.setScriptTypedArray(view);
    view->decRef();
  }
  buffer->decRef();
  return out;
}

template TypedArrayTemp<int8_t> makeTypedArray<int8_t>(uint32_t);
template TypedArrayTemp<int16_t> makeTypedArray<int16_t>(uint32_t);
template TypedArrayTemp<int32_t> makeTypedArray<int32_t>(uint32_t);
template TypedArrayTemp<uint8_t> makeTypedArray<uint8_t>(uint32_t);
template TypedArrayTemp<uint16_t> makeTypedArray<uint16_t>(uint32_t);
template TypedArrayTemp<uint32_t> makeTypedArray<uint32_t>(uint32_t);
template TypedArrayTemp<float> makeTypedArray<float>(uint32_t);

bool Mesh::viewFits(const IMeshBufferView& view) const {
  return bytes() != nullptr && static_cast<uint64_t>(view.offset) + view.length <= byteLength();
}

TypedArray Mesh::readAttribute(uint32_t primitiveIndex, const std::string& attributeName) const {
  if (primitiveIndex >= _struct.primitives.size()) return {};
  for (uint32_t b : _struct.primitives[primitiveIndex].vertexBundelIndices) {
    if (b >= _struct.vertexBundles.size()) continue;
    const IVertexBundle& bundle = _struct.vertexBundles[b];
    uint32_t offset = 0;
    for (const auto& attr : bundle.attributes) {
      const gfx::FormatInfo& fi = gfx::getFormatInfo(attr.format);
      if (attr.name != attributeName) {
        offset += fi.size;
        continue;
      }
      const IMeshBufferView& v = bundle.view;
      if (fi.count == 0 || fi.size == 0 || v.count == 0) return {};
      // The last vertex's attribute must lie inside both the bundle and the mesh data.
      const uint64_t end = static_cast<uint64_t>(v.count - 1) * v.stride + offset + fi.size;
      if (!viewFits(v) || end > v.length) {
        QN_LOGW("Mesh: attribute \"%s\" of primitive %u lies outside the mesh data", attributeName.c_str(),
                primitiveIndex);
        return {};
      }
      const uint8_t* base = bytes() + v.offset + offset;
      const uint32_t elem = fi.size / fi.count;
      switch (fi.type) {
        case gfx::FormatType::FLOAT:
        case gfx::FormatType::UFLOAT:
          if (elem == 4) return gather<float>(base, v.count, v.stride, fi.count);
          if (elem == 2) return gather<uint16_t>(base, v.count, v.stride, fi.count);
          return {};
        case gfx::FormatType::SNORM:
        case gfx::FormatType::INT:
          if (elem == 1) return gather<int8_t>(base, v.count, v.stride, fi.count);
          if (elem == 2) return gather<int16_t>(base, v.count, v.stride, fi.count);
          if (elem == 4) return gather<int32_t>(base, v.count, v.stride, fi.count);
          return {};
        default:
          if (elem == 1) return gather<uint8_t>(base, v.count, v.stride, fi.count);
          if (elem == 2) return gather<uint16_t>(base, v.count, v.stride, fi.count);
          if (elem == 4) return gather<uint32_t>(base, v.count, v.stride, fi.count);
          return {};
      }
    }
  }
  return {};
}

IndexArray Mesh::readIndices(uint32_t primitiveIndex) const {
  if (primitiveIndex >= _struct.primitives.size()) return {};
  const auto& view = _struct.primitives[primitiveIndex].indexView;
  if (!view) return {};
  const uint64_t need = static_cast<uint64_t>(view->count) * view->stride;
  if (!viewFits(*view) || need > view->length) {
    QN_LOGW("Mesh: the indices of primitive %u lie outside the mesh data", primitiveIndex);
    return {};
  }
  const uint8_t* base = bytes() + view->offset;
  switch (view->stride) {
    case 1:
      return gather<uint8_t>(base, view->count, 1, 1);
    case 2:
      return gather<uint16_t>(base, view->count, 2, 1);
    case 4:
      return gather<uint32_t>(base, view->count, 4, 1);
    default:
      return {};
  }
}

}  // namespace qn
