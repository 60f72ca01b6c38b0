#include "3d/assets/Mesh.h"

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "3d/assets/MorphRendering.h"
#include "3d/misc/CreateMesh.h"
#include "base/Log.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/event/EventBus.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include <v8-array-buffer.h>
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
template <> se::Object::TypedArrayType typedArrayTypeOf<double>() { return se::Object::TypedArrayType::FLOAT64; }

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

namespace {
// The last large block given back is kept for the next one of at most its size (and at least half of it):
// a mesh's bytes are now freed when it goes, and handed straight back to the allocator they would return
// to the system (at these sizes) and come back as fresh pages that fault in on the next load. Buffers may
// be freed on the collector's threads, hence the lock.
constexpr size_t kSpareMin = size_t{1} << 20;
constexpr size_t kSpareMax = size_t{32} << 20;
std::mutex gSpareLock;
void* gSpare = nullptr;
size_t gSpareBytes = 0;

void* mallocBytes(size_t bytes) {
  if (bytes >= kSpareMin) {
    std::lock_guard<std::mutex> guard(gSpareLock);
    if (gSpare != nullptr && gSpareBytes >= bytes && gSpareBytes / 2 <= bytes) {
      void* p = gSpare;
      gSpare = nullptr;
      gSpareBytes = 0;
      return p;
    }
  }
  return std::malloc(bytes);
}
// bytes may be less than the block holds (a block reused for a smaller buffer): the smaller figure is kept.
void freeBytes(void* memory, size_t bytes) {
  if (bytes >= kSpareMin && bytes <= kSpareMax) {
    std::lock_guard<std::mutex> guard(gSpareLock);
    std::swap(memory, gSpare);
    std::swap(bytes, gSpareBytes);
  }
  std::free(memory);
}
// The kept block goes back to the system when the platform reports memory pressure.
void releaseSpare() {
  void* memory = nullptr;
  {
    std::lock_guard<std::mutex> guard(gSpareLock);
    std::swap(memory, gSpare);
    gSpareBytes = 0;
  }
  std::free(memory);
}
// Bound once, on the script thread that makes the buffers; never destroyed (the bus outlives everything).
void listenForLowMemory() {
  static const bool bound = [] {
    auto* listener = new events::LowMemory::Listener();
    listener->bind([] { releaseSpare(); });
    return true;
  }();
  (void)bound;
}
const ByteArrayAllocator kMallocAllocator{&mallocBytes, &freeBytes};
std::atomic<const ByteArrayAllocator*> gByteArrayAllocator{&kMallocAllocator};

// The deleter of the script buffer: back to the allocator the memory came from.
void giveBackBytes(void* contents, size_t byteLength, void* allocator) {
  static_cast<const ByteArrayAllocator*>(allocator)->free(contents, byteLength);
}
}  // namespace

size_t keptByteArrayBytes() {
  std::lock_guard<std::mutex> guard(gSpareLock);
  return gSpare != nullptr ? gSpareBytes : 0;
}

void setByteArrayAllocator(const ByteArrayAllocator* allocator) {
  gByteArrayAllocator.store(allocator != nullptr ? allocator : &kMallocAllocator);
}

TypedArrayTemp<uint8_t> makeUninitializedByteArray(uint32_t count) {
  TypedArrayTemp<uint8_t> out;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) {
    if (count > 0) QN_LOG_ERROR("Mesh: no script engine to hold %u bytes", count);
    return out;
  }
  if (count == 0) return makeTypedArray<uint8_t>(0);
  listenForLowMemory();
  const ByteArrayAllocator* allocator = gByteArrayAllocator.load();
  void* mem = allocator->allocate(count);
  if (mem == nullptr) {
    QN_LOG_ERROR("Mesh: cannot allocate %u bytes", count);
    return out;
  }
  se::HandleScopeGuard scope;
  se::Object* buffer = se::Object::createExternalArrayBufferObject(mem, count, &giveBackBytes,
                                                                   const_cast<ByteArrayAllocator*>(allocator));
  if (buffer == nullptr) {
    allocator->free(mem, count);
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
template TypedArrayTemp<double> makeTypedArray<double>(uint32_t);

namespace {
constexpr uint32_t kNoDataHash = 974970688U;  // 0x3A1CDF40: the hash of a mesh without bytes
constexpr uint32_t kHashSeed = 666U;

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

bool viewInside(const IMeshBufferView& v, uint32_t byteLength) {
  return static_cast<uint64_t>(v.offset) + v.length <= byteLength;
}

uint32_t readIndex(const uint8_t* p, uint32_t stride) {
  switch (stride) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    default:
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
             (static_cast<uint32_t>(p[3]) << 24);
  }
}

// The largest of count little-endian indices (one pass the compiler can vectorise per width).
template <typename T>
uint32_t largestOf(const uint8_t* p, uint32_t count) {
  T best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, p + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    best = v > best ? v : best;
  }
  return best;
}

uint32_t largestIndex(const uint8_t* p, uint32_t count, uint32_t stride) {
  switch (stride) {
    case 1:
      return largestOf<uint8_t>(p, count);
    case 2:
      return largestOf<uint16_t>(p, count);
    default:
      return largestOf<uint32_t>(p, count);
  }
}

// Whether any of count little-endian indices of type T is at least limit. Every index of every mesh passes
// through here, so the lanes of a 16-byte vector are compared side by side (the compiler does not vectorise
// the plain loop at this optimisation level) and only a mesh that fails looks for its largest index.
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));
template <typename T> struct Lanes;
template <> struct Lanes<uint8_t> { using Vec = U8x16; };
template <> struct Lanes<uint16_t> { using Vec = U16x8; };
template <> struct Lanes<uint32_t> { using Vec = U32x4; };

template <typename T>
bool anyIndexAtLeast(const uint8_t* p, uint32_t count, uint32_t limit) {
  if (limit > static_cast<uint32_t>(std::numeric_limits<T>::max())) return false;
  const T bound = static_cast<T>(limit);
  using Vec = typename Lanes<T>::Vec;
  constexpr uint32_t kLanes = 16 / sizeof(T);
  const Vec lim = Vec{} + bound;
  Vec hit{};
  uint32_t i = 0;
  for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
    Vec a;
    Vec b;
    Vec c;
    Vec d;
    const uint8_t* q = p + static_cast<size_t>(i) * sizeof(T);
    std::memcpy(&a, q, 16);
    std::memcpy(&b, q + 16, 16);
    std::memcpy(&c, q + 32, 16);
    std::memcpy(&d, q + 48, 16);
    hit |= (Vec)((a >= lim) | (b >= lim) | (c >= lim) | (d >= lim));
  }
  uint64_t lanes[2];
  std::memcpy(lanes, &hit, 16);
  if ((lanes[0] | lanes[1]) != 0) return true;
  for (; i < count; ++i) {
    T v;
    std::memcpy(&v, p + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    if (v >= bound) return true;
  }
  return false;
}

bool anyIndexAtLeast(const uint8_t* p, uint32_t count, uint32_t stride, uint32_t limit) {
  switch (stride) {
    case 1:
      return anyIndexAtLeast<uint8_t>(p, count, limit);
    case 2:
      return anyIndexAtLeast<uint16_t>(p, count, limit);
    default:
      return anyIndexAtLeast<uint32_t>(p, count, limit);
  }
}

bool fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}
}  // namespace

bool Mesh::validateStructure(const IStruct& s, std::string* why) {
  for (size_t p = 0; p < s.primitives.size(); ++p) {
    const ISubMesh& prim = s.primitives[p];
    for (uint32_t b : prim.vertexBundelIndices) {
      if (b >= s.vertexBundles.size()) {
        return fail(why, "primitive " + std::to_string(p) + " names vertex bundle " + std::to_string(b) + " that does not exist");
      }
    }
    if (prim.jointMapIndex && (!s.jointMaps || *prim.jointMapIndex >= s.jointMaps->size())) {
      return fail(why, "primitive " + std::to_string(p) + " names a joint map that does not exist");
    }
    if (prim.indexView && prim.indexView->stride != 1 && prim.indexView->stride != 2 && prim.indexView->stride != 4) {
      return fail(why, "primitive " + std::to_string(p) + " has index stride " + std::to_string(prim.indexView->stride));
    }
  }
  return true;
}

bool Mesh::validateLayout(const IStruct& s, uint32_t byteLength, const uint8_t* data, std::string* why) {
  if (!validateStructure(s, why)) return false;
  for (size_t b = 0; b < s.vertexBundles.size(); ++b) {
    const IVertexBundle& bundle = s.vertexBundles[b];
    const IMeshBufferView& v = bundle.view;
    if (!viewInside(v, byteLength)) return fail(why, "vertex bundle " + std::to_string(b) + " lies outside the data");
    uint64_t vertexSize = 0;
    for (const auto& attr : bundle.attributes) vertexSize += gfx::getFormatInfo(attr.format).size;
    if (v.count > 0) {
      if (vertexSize > v.stride && v.count > 1) {
        return fail(why, "vertex bundle " + std::to_string(b) + " has attributes wider than its stride");
      }
      if (static_cast<uint64_t>(v.count - 1) * v.stride + vertexSize > v.length) {
        return fail(why, "vertex bundle " + std::to_string(b) + " has more vertices than its view holds");
      }
    }
  }
  if (s.morph) {
    for (const auto& sub : s.morph->subMeshMorphs) {
      if (!sub) continue;
      for (const auto& target : sub->targets) {
        for (const auto& d : target.displacements) {
          if (static_cast<uint64_t>(d.offset) + static_cast<uint64_t>(d.count) * 4 > byteLength) {
            return fail(why, "a morph displacement lies outside the data");
          }
        }
      }
    }
  }
  for (size_t p = 0; p < s.primitives.size(); ++p) {
    const ISubMesh& prim = s.primitives[p];
    uint32_t vertexCount = UINT32_MAX;
    for (uint32_t b : prim.vertexBundelIndices) vertexCount = std::min(vertexCount, s.vertexBundles[b].view.count);
    if (!prim.indexView) continue;
    const IMeshBufferView& iv = *prim.indexView;
    if (!viewInside(iv, byteLength) || static_cast<uint64_t>(iv.count) * iv.stride > iv.length) {
      return fail(why, "the indices of primitive " + std::to_string(p) + " lie outside the data");
    }
    if (data != nullptr && !prim.vertexBundelIndices.empty()) {
      const uint8_t* base = data + iv.offset;
      if (iv.count > 0 && anyIndexAtLeast(base, iv.count, iv.stride, vertexCount)) {
        const uint32_t maxIndex = largestIndex(base, iv.count, iv.stride);
        return fail(why, "primitive " + std::to_string(p) + " has index " + std::to_string(maxIndex) + " past its " +
                             std::to_string(vertexCount) + " vertices");
      }
    }
  }
  return true;
}

Mesh::~Mesh() {
  // Sub-meshes are let go, not destroyed: others may still draw with them, but no longer read this mesh.
  for (auto& sm : _renderingSubMeshes) {
    if (sm->getMesh() == this) sm->setMesh(nullptr);
  }
  _renderingSubMeshes.clear();
  setMorphRendering(nullptr);
  releaseData();
}

MorphRendering* Mesh::getMorphRendering() const { return _morphRendering; }

void Mesh::setMorphRendering(MorphRendering* rendering) {
  if (rendering != nullptr) rendering->addRef();
  if (_morphRendering != nullptr) _morphRendering->release();
  _morphRendering = rendering;
}

void Mesh::setData(const TypedArrayTemp<uint8_t>& data) {
  _hash = 0;  // the hash describes the bytes: new bytes are hashed anew on the next read
  if (&data != &_data) releaseData();
  if (data.byteOffset() == 0 || data.empty()) {
    _data = data;
    return;
  }
  TypedArrayTemp<uint8_t> copy = makeUninitializedByteArray(data.byteLength());
  if (copy.data() != nullptr) std::memcpy(copy.data(), data.data(), data.byteLength());
  _data = copy;
}

void Mesh::setNativeAsset(const boost::any& obj) {
  ArrayBuffer* buffer = boost::any_cast<ArrayBuffer*>(obj);  // throws on anything else, before any change
  if (buffer == nullptr) return;
  if (buffer->getJSArrayBuffer() == nullptr) {
    QN_LOG_ERROR("Mesh: native asset buffer has no script buffer to view; the data stays as it was");
    return;
  }
  se::HandleScopeGuard scope;
  se::Object* view = se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::UINT8,
                                                            buffer->getJSArrayBuffer(), 0, buffer->byteLength());
  if (view == nullptr) {
    QN_LOG_ERROR("Mesh: cannot view the %u bytes of the native asset; the data stays as it was", buffer->byteLength());
    return;
  }
  TypedArrayTemp<uint8_t> bytes;
  const bool attached = bytes.setScriptTypedArray(view);
  view->decRef();
  if (attached) setData(bytes);
}

uint32_t Mesh::getHash() {
  if (_hash != 0) return _hash;
  if (_data.getBuffer() == nullptr) {
    _hash = kNoDataHash;
    return _hash;
  }
  uint32_t h = kHashSeed;
  const uint8_t* p = _data.getBuffer()->getData();
  const uint32_t n = _data.byteLength();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = p[i] * 0xCC9E2D51U;
    k = rotl(k, 15) * 0x1B873593U;
    h ^= k;
    h = rotl(h, 13) * 5U + 0xE6546B64U;
  }
  _hash = h;
  return _hash;
}

const std::vector<uint32_t>& Mesh::getJointBufferIndices() {
  if (_jointBufferIndices.empty()) {
    for (const auto& prim : _struct.primitives) _jointBufferIndices.push_back(prim.jointMapIndex ? *prim.jointMapIndex : 0);
  }
  return _jointBufferIndices;
}

void Mesh::destroyRenderingMesh() {
  if (_renderingSubMeshes.empty()) return;
  for (auto& sm : _renderingSubMeshes) sm->destroy();
  _renderingSubMeshes.clear();
  _initialized = false;
  _dataUploaded = false;
}

bool Mesh::reset(ICreateInfo&& info) {
  // Compressed or encoded bytes are checked once initialize has undone them; here what holds for any
  // layout: bundle and joint-map indices that exist and index strides the readers know.
  const IStruct& s = info.meshStruct;
  const bool packed = s.compressed.value_or(false) || s.encoded.value_or(false);
  std::string why;
  const bool valid = packed ? validateStructure(s, &why) : validateLayout(s, info.data.byteLength(), info.data.data(), &why);
  if (!valid) {
    QN_LOG_ERROR("Mesh: refused: %s", why.c_str());
    return false;
  }
  destroyRenderingMesh();
  _struct = std::move(info.meshStruct);
  setData(info.data);
  _hash = 0;
  return true;
}

bool Mesh::assign(const IStruct& structure, const TypedArrayTemp<uint8_t>& data) {
  ICreateInfo info;
  info.meshStruct = structure;
  info.data = data;
  return reset(std::move(info));
}

namespace {
// Frees a script buffer's memory now rather than when the collector finds it: the buffer and every view
// over it become empty. For a buffer nothing else uses; its holder must be let go right after.
void detachNow(ArrayBuffer* holder) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (holder->getJSArrayBuffer() == nullptr || engine == nullptr || !engine->isValid()) return;
  v8::HandleScope scope(se::Object::getIsolate());
  v8::Local<v8::Object> handle = holder->getJSArrayBuffer()->getJSObject();
  if (handle.IsEmpty() || !handle->IsArrayBuffer()) return;
  v8::Local<v8::ArrayBuffer> buffer = handle.As<v8::ArrayBuffer>();
  if (buffer->IsDetachable()) buffer->Detach();
}
}  // namespace

void Mesh::releaseData() {
  // Bytes of the mesh's own making that no one else was handed (no copy shares their holder either) are
  // freed now: left to the collector, every load would meet fresh memory while the last ones wait.
  ArrayBuffer* holder = _data.getBuffer();
  if (_dataPrivate && holder != nullptr && holder->getRefCount() == 1) detachNow(holder);
  _dataPrivate = false;
  _data = TypedArrayTemp<uint8_t>();
}

void Mesh::setAllowDataAccess(bool allow) {
  _allowDataAccess = allow;
  if (_dataUploaded && !allow) releaseData();
}

bool Mesh::_destroy() {
  destroyRenderingMesh();
  // Bytes only this mesh knows of go with it; bytes a script or another owner received stay with them.
  if (_dataPrivate) releaseData();
  return Asset::_destroy();
}

void Mesh::initDefault(const boost::optional<std::string>& uuid) {
  Asset::initDefault(uuid);
  reset(ICreateInfo{});
}

std::vector<IntrusivePtr<gfx::Buffer>> Mesh::createVertexBuffers(gfx::Device* device, const uint8_t* data) const {
  std::vector<IntrusivePtr<gfx::Buffer>> out;
  out.reserve(_struct.vertexBundles.size());
  for (const auto& bundle : _struct.vertexBundles) {
    gfx::BufferInfo info;
    info.usage = gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST;
    info.memUsage = gfx::MemoryUsageBit::DEVICE;
    info.size = bundle.view.length;
    info.stride = bundle.view.stride;
    IntrusivePtr<gfx::Buffer> buffer(device->createBuffer(info));
    if (buffer != nullptr && bundle.view.length > 0) buffer->update(data + bundle.view.offset, bundle.view.length);
    out.push_back(buffer);
  }
  return out;
}

void Mesh::initialize() {
  if (_initialized) return;
  gfx::Device* device = gfx::Device::getInstance();
  // A flag acts only when present and true: one stored as false means the bytes are already plain.
  const bool compressed = _struct.compressed.value_or(false);
  const bool encoded = _struct.encoded.value_or(false);
  if (compressed && encoded) {
    // Both undone in one step: the inflated bytes never become a script buffer.
    bool inflateFailed = false;
    if (MeshUtils::inflateAndDecodeMesh(_struct, _data, &inflateFailed) == nullptr) {
      if (inflateFailed) {
        QN_LOG_ERROR("Mesh: the compressed data does not inflate to its layout; the mesh stays uninitialised");
      } else {
        QN_LOG_ERROR("Mesh: the encoded data does not decode; the mesh stays uninitialised");
      }
      return;
    }
  } else if (compressed) {
    if (MeshUtils::inflateMesh(_struct, _data) == nullptr) {
      QN_LOG_ERROR("Mesh: the compressed data does not inflate to its layout; the mesh stays uninitialised");
      return;
    }
  } else if (encoded) {
    if (MeshUtils::decodeMesh(_struct, _data) == nullptr) {
      QN_LOG_ERROR("Mesh: the encoded data does not decode; the mesh stays uninitialised");
      return;
    }
  }
  // The steps that ran made new bytes of the mesh's own, which nothing outside it has seen yet.
  if (compressed || encoded) _dataPrivate = true;
  // Inflated and decoded, the flags have done their work: clearing them keeps a later initialize (after
  // destroyRenderingMesh) from undoing the bytes twice.
  _struct.compressed = boost::none;
  _struct.encoded = boost::none;
  if (_data.getBuffer() == nullptr) {
    _initialized = true;  // nothing to build, silently
    return;
  }
  std::string why;
  if (!validateLayout(_struct, _data.byteLength(), _data.data(), &why)) {
    QN_LOG_ERROR("Mesh: refused: %s", why.c_str());
    return;
  }
  if (device == nullptr) {
    QN_LOG_ERROR("Mesh: no graphics device to initialise on");
    return;
  }
  // Half-float attributes are widened where the device cannot read RG16F as a vertex attribute.
  if (_struct.quantized.value_or(false) && !gfx::hasFlag(device->getFormatFeatures(gfx::Format::RG16F), gfx::FormatFeatureBit::VERTEX_ATTRIBUTE)) {
    if (!MeshUtils::dequantizeMesh(_struct, _data)) return;
    _dataPrivate = true;  // repacked into a new buffer
  }
  _initialized = true;
  if (_struct.dynamic) {
    // Dynamic meshes keep their bytes: updateSubMesh writes into them.
    initializeDynamic(device);
    return;
  }
  const uint8_t* base = _data.data();
  std::vector<IntrusivePtr<gfx::Buffer>> vertexBuffers = createVertexBuffers(device, base);
  std::vector<IntrusivePtr<RenderingSubMesh>> subMeshes;
  for (uint32_t i = 0; i < _struct.primitives.size(); ++i) {
    const ISubMesh& prim = _struct.primitives[i];
    if (prim.vertexBundelIndices.empty()) continue;
    IntrusivePtr<gfx::Buffer> indexBuffer;
    if (prim.indexView) {
      const IMeshBufferView& iv = *prim.indexView;
      uint32_t stride = iv.stride;
      uint32_t size = iv.length;
      if (stride == 4 && !device->hasFeature(gfx::Feature::ELEMENT_INDEX_UINT)) {
        const uint32_t vertexCount = _struct.vertexBundles[prim.vertexBundelIndices[0]].view.count;
        if (vertexCount > 65535) {
          QN_LOGW("Device does not support UINT element index type and vertexCount (%u) is larger than ushort",
                  vertexCount);
          continue;
        }
        stride = 2;
        size = iv.length / 2;
      } else if (stride == 1) {
        // Devices take 16- and 32-bit indices only: 1-byte ones (a merge of small meshes makes them) widen.
        if (iv.length > UINT32_MAX / 2) {
          QN_LOGW("Mesh: primitive %u has %u 1-byte indices, too many to widen to 16 bits", i, iv.length);
          continue;
        }
        stride = 2;
        size = iv.length * 2;
      }
      gfx::BufferInfo info;
      info.usage = gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST;
      info.memUsage = gfx::MemoryUsageBit::DEVICE;
      info.size = size;
      info.stride = stride;
      indexBuffer = IntrusivePtr<gfx::Buffer>(device->createBuffer(info));
      if (indexBuffer != nullptr && size > 0) {
        if (stride == iv.stride) {
          indexBuffer->update(base + iv.offset, size);
        } else if (iv.stride == 1) {
          std::vector<uint16_t> wide(iv.length);
          for (uint32_t k = 0; k < iv.length; ++k) wide[k] = base[iv.offset + k];
          indexBuffer->update(wide.data(), size);
        } else {
          // Validated: every index is below a vertex count of at most 65535, so the low half is the value.
          // Rounded up: an index view of a length that is not a multiple of 4 halves to an odd size, and
          // the upload reads all of it.
          std::vector<uint16_t> narrow((size + 1) / 2);
          const uint32_t n = std::min<uint32_t>(iv.count, static_cast<uint32_t>(narrow.size()));
          for (uint32_t k = 0; k < n; ++k) narrow[k] = static_cast<uint16_t>(readIndex(base + iv.offset + k * 4U, 4));
          indexBuffer->update(narrow.data(), size);
        }
      }
    }
    // Every bundle of the primitive is one vertex stream: its attributes read from the buffer at its place.
    std::vector<IntrusivePtr<gfx::Buffer>> buffers;
    gfx::AttributeList attrs;
    for (uint32_t b : prim.vertexBundelIndices) {
      const auto stream = static_cast<uint32_t>(buffers.size());
      buffers.push_back(vertexBuffers[b]);
      for (gfx::Attribute attr : _struct.vertexBundles[b].attributes) {
        attr.stream = stream;
        attrs.push_back(attr);
      }
    }
    IntrusivePtr<RenderingSubMesh> sm(new RenderingSubMesh(buffers, attrs, prim.primitiveMode, indexBuffer.get()));
    sm->setMesh(this);
    sm->setSubMeshIdx(i);
    subMeshes.push_back(sm);
  }
  _renderingSubMeshes = std::move(subMeshes);
  if (_struct.morph) {
    IntrusivePtr<MorphRendering> morph(new StdMorphRendering(this, device));
    setMorphRendering(morph.get());
  }
  _dataUploaded = true;
  if (!_allowDataAccess) releaseData();
}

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

namespace {
// The matched attribute of a primitive: its bundle and byte offset in the vertex.
struct AttributeMatch {
  const Mesh::IVertexBundle* bundle{nullptr};
  const gfx::Attribute* attr{nullptr};
  uint32_t offset{0};
};

AttributeMatch findAttribute(const Mesh::IStruct& s, uint32_t primitiveIndex, const std::string& name) {
  if (primitiveIndex >= s.primitives.size()) return {};
  for (uint32_t b : s.primitives[primitiveIndex].vertexBundelIndices) {
    if (b >= s.vertexBundles.size()) continue;
    uint32_t offset = 0;
    for (const auto& attr : s.vertexBundles[b].attributes) {
      if (attr.name == name) return {&s.vertexBundles[b], &attr, offset};
      offset += gfx::getFormatInfo(attr.format).size;
    }
  }
  return {};
}

// Formats the element accessors know: components of 1, 2 or 4 bytes, and no packed floats.
bool hasAccessors(const gfx::FormatInfo& fi) {
  if (fi.count == 0 || fi.size == 0 || fi.type == gfx::FormatType::NONE) return false;
  const uint32_t w = fi.size / fi.count;
  if (fi.type == gfx::FormatType::UFLOAT && w != 4) return false;
  return w == 1 || w == 2 || w == 4;
}
}  // namespace

void Mesh::accessAttribute(uint32_t primitiveIndex, const std::string& attributeName,
                           const std::function<void(const IVertexBundle&, uint32_t)>& accessor) const {
  if (primitiveIndex >= _struct.primitives.size() || !accessor) return;
  for (uint32_t b : _struct.primitives[primitiveIndex].vertexBundelIndices) {
    if (b >= _struct.vertexBundles.size()) continue;
    const auto& attrs = _struct.vertexBundles[b].attributes;
    for (uint32_t i = 0; i < attrs.size(); ++i) {
      if (attrs[i].name == attributeName) {
        accessor(_struct.vertexBundles[b], i);
        return;
      }
    }
  }
}

const gfx::FormatInfo* Mesh::readAttributeFormat(uint32_t primitiveIndex, const std::string& attributeName) const {
  const AttributeMatch m = findAttribute(_struct, primitiveIndex, attributeName);
  return m.attr != nullptr ? &gfx::getFormatInfo(m.attr->format) : nullptr;
}

bool Mesh::copyAttribute(uint32_t primitiveIndex, const std::string& attributeName, ArrayBuffer* target, uint32_t stride,
                         uint32_t offset) const {
  const AttributeMatch m = findAttribute(_struct, primitiveIndex, attributeName);
  if (m.attr == nullptr) return false;
  const IMeshBufferView& v = m.bundle->view;
  if (v.count == 0) return true;
  const gfx::FormatInfo& fi = gfx::getFormatInfo(m.attr->format);
  if (!hasAccessors(fi) || target == nullptr) return false;
  const uint64_t sourceEnd = static_cast<uint64_t>(v.count - 1) * v.stride + m.offset + fi.size;
  const uint64_t targetEnd = static_cast<uint64_t>(v.count - 1) * stride + offset + fi.size;
  if (!viewFits(v) || sourceEnd > v.length || targetEnd > target->byteLength()) {
    QN_LOGW("Mesh: attribute \"%s\" of primitive %u does not fit its source or target", attributeName.c_str(),
            primitiveIndex);
    return false;
  }
  const uint8_t* src = bytes() + v.offset + m.offset;
  uint8_t* dst = target->getData() + offset;
  for (uint32_t i = 0; i < v.count; ++i) std::memcpy(dst + static_cast<size_t>(i) * stride, src + static_cast<size_t>(i) * v.stride, fi.size);
  return true;
}

bool Mesh::copyIndices(uint32_t primitiveIndex, TypedArray& out) const {
  if (primitiveIndex >= _struct.primitives.size() || !_struct.primitives[primitiveIndex].indexView) return false;
  const IMeshBufferView& iv = *_struct.primitives[primitiveIndex].indexView;
  const uint32_t width = iv.stride == 1 ? 1 : iv.stride == 2 ? 2 : 4;
  if (!viewFits(iv) || static_cast<uint64_t>(iv.count) * width > iv.length) {
    QN_LOGW("Mesh: the indices of primitive %u lie outside the mesh data", primitiveIndex);
    return false;
  }
  const uint8_t* base = bytes() + iv.offset;
  return std::visit(
      [&](auto& array) -> bool {
        using A = std::decay_t<decltype(array)>;
        if constexpr (std::is_same_v<A, std::monostate>) {
          return iv.count == 0;
        } else {
          if (array.length() < iv.count) {
            QN_LOGW("Mesh: %u indices of primitive %u do not fit an array of %u", iv.count, primitiveIndex, array.length());
            return false;
          }
          using T = std::remove_pointer_t<decltype(array.data())>;
          T* dst = array.data();
          for (uint32_t i = 0; i < iv.count; ++i) dst[i] = static_cast<T>(readIndex(base + static_cast<size_t>(i) * width, width));
          return true;
        }
      },
      out);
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
  // A view of the mesh bytes where the offset suits the element size (writes through it change the mesh);
  // a copy otherwise, since typed arrays cannot start between elements.
  if (view->stride == 1 || view->stride == 2 || view->stride == 4) {
    ArrayBuffer* holder = _data.getBuffer();
    const uint64_t start = static_cast<uint64_t>(_data.byteOffset()) + view->offset;
    if (holder != nullptr && holder->getJSArrayBuffer() != nullptr && start % view->stride == 0) {
      se::HandleScopeGuard scope;
      const se::Object::TypedArrayType type = view->stride == 1   ? se::Object::TypedArrayType::UINT8
                                              : view->stride == 2 ? se::Object::TypedArrayType::UINT16
                                                                  : se::Object::TypedArrayType::UINT32;
      se::Object* obj = se::Object::createTypedArrayWithBuffer(type, holder->getJSArrayBuffer(), start,
                                                               static_cast<size_t>(view->count) * view->stride);
      if (obj != nullptr) {
        _dataPrivate = false;  // the view shares the bytes with whoever receives it
        IndexArray out;
        if (view->stride == 1) {
          TypedArrayTemp<uint8_t> a;
          a.setScriptTypedArray(obj);
          out = a;
        } else if (view->stride == 2) {
          TypedArrayTemp<uint16_t> a;
          a.setScriptTypedArray(obj);
          out = a;
        } else {
          TypedArrayTemp<uint32_t> a;
          a.setScriptTypedArray(obj);
          out = a;
        }
        obj->decRef();
        return out;
      }
    }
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
