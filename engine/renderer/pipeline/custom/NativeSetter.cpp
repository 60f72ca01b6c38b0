// The value writers behind every native builder's setter: name lookup, byte layout per value type and the
// retained descriptors.
#include "renderer/pipeline/custom/NativeSetter.h"

#include <algorithm>
#include <cstring>

#include "core/script/ArrayBuffer.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDef-common.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace render {

namespace {

// Also the stride of a mat4 array: element 2 starts at byte 128.
constexpr uint32_t kMat4Bytes = 64;
constexpr uint32_t kVec4Bytes = 16;

// Stores a whole value under the id of its constant name. The name is searched in the layout graph
// on every call, unlike the setter's cached path. An unknown name returns false before the record
// is touched.
bool writeBytes(RenderData& data, const LayoutGraphData& lg, std::string_view name, const void* bytes,
                size_t size) {
  const uint32_t id = lookupLayoutId(lg.constantIndex, name);
  if (id == kNoVertex) return false;
  data.constants.write(id, bytes, size);  // fits its region: written in place, nothing allocated
  return true;
}

// Must run before the element writers for the same name, because writeElement takes its bound from
// the value's current size and does not enlarge it.
bool resizeArray(RenderData& data, const LayoutGraphData& lg, std::string_view name, size_t size) {
  const uint32_t id = lookupLayoutId(lg.constantIndex, name);
  if (id == kNoVertex) return false;
  data.constants.resize(id, size);
  return true;
}

bool writeElement(RenderData& data, const LayoutGraphData& lg, std::string_view name, const void* bytes,
                  uint32_t elementSize, uint32_t index) {
  const uint32_t id = lookupLayoutId(lg.constantIndex, name);
  if (id == kNoVertex) return false;
  size_t size = 0;
  char* values = data.constants.mutableData(id, size);
  // An element past the sized list would write beyond its value, into the next one's.
  const uint64_t offset = static_cast<uint64_t>(index) * elementSize;
  // The offset is 64-bit so a large index cannot wrap: index 0x04000000 times 64 is 2^32, which
  // would become 0 in 32 bits and pass. With three vec4s (48 bytes), index 2 ends at 32 + 16 = 48
  // and is written, while index 3 ends at 64 and is refused.
  if (values == nullptr || offset + elementSize > size) return false;
  std::memcpy(values + offset, bytes, elementSize);
  return true;
}

// Takes an id that is already resolved, so the free writers (fresh search) and NativeSetter
// (cached id) share the same storing rule. A null object is not filtered out: it replaces what the
// id held.
template <typename T>
bool writeRetained(PmrFlatIdMap<uint32_t, IntrusivePtr<T>>& map, uint32_t id, T* object) {
  if (id == kNoVertex) return false;
  // Assigning the intrusive pointer takes the new reference before it drops the old one.
  map[id] = object;
  return true;
}

}  // namespace

// A miss is reported as kNoVertex, so callers must test for it before using the result as a key.
uint32_t lookupLayoutId(const PmrFlatStringMap<uint32_t>& index, std::string_view name) noexcept {
  auto it = index.find(name);
  return it != index.end() ? it->second : kNoVertex;
}

ConstantLayout makeConstantLayout(const LayoutGraphData& lg, uint32_t layoutID) {
  ConstantLayout out;
  // An id past the table, such as a setter's default layoutID of 0xFFFFFFFF, gives an empty
  // layout. Constants are then placed as they are written.
  if (layoutID >= lg.vertexSets.size()) return out;
  std::vector<uint32_t> blockIds;
  for (const auto& [level, set] : lg.vertexSets[layoutID]) {
    // The blocks sit in a hash map: visit them by id so every build of the layout gives the same regions.
    blockIds.clear();
    for (const auto& [id, block] : set.layout.uniformBlocks) blockIds.push_back(id);
    std::sort(blockIds.begin(), blockIds.end());
    for (const uint32_t blockId : blockIds) {
      for (const gfx::Uniform& member : set.layout.uniformBlocks.at(blockId).members) {
        const uint32_t id = lookupLayoutId(lg.constantIndex, member.name);
        // The product is taken in 64 bits so a large array count cannot wrap to a small size and
        // slip past the limit below.
        const uint64_t bytes = static_cast<uint64_t>(gfx::getTypeSize(member.type)) * member.count;
        // Members without an id, without a size or above 65535 bytes get no region here. For a
        // 64-byte type, a count of 1023 (65472 bytes) is kept and 1024 (65536) is left out. A
        // constant left out is still writable and gets its place on its first write.
        if (id != kNoVertex && bytes != 0 && bytes <= 0xFFFFU) out.emplace_back(id, static_cast<uint32_t>(bytes));
      }
    }
  }
  return out;
}

namespace {

// What a layout vertex's constant layout is made from: its uniform blocks' ids and members.
uint64_t fnv(uint64_t h, const void* bytes, size_t n) noexcept {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // FNV-1a: xor the byte in, then multiply by the 64-bit prime. Passing an earlier result as h
  // continues that hash, so the order of chained calls matters.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h;
}

// Within a block the order of members changes the print, as it changes the regions; the order in
// which blocks are visited does not. A vertex outside the table returns the bare basis.
uint64_t uniformBlocksPrint(const LayoutGraphData& lg, uint32_t layoutID) noexcept {
  constexpr uint64_t kBasis = 0xCBF29CE484222325ULL;
  uint64_t print = kBasis;
  if (layoutID >= lg.vertexSets.size()) return print;
  for (const auto& [level, set] : lg.vertexSets[layoutID]) {
    uint64_t blocks = 0;  // a sum, as the hash map's order of blocks may differ between equal layouts
    for (const auto& [id, block] : set.layout.uniformBlocks) {
      // Each block starts from the basis again, so its hash does not depend on the blocks visited
      // before it and the sum comes out the same in any order.
      uint64_t h = fnv(kBasis, &id, sizeof(id));
      for (const gfx::Uniform& m : block.members) {
        // The terminating zero is hashed too, which marks where the name ends and the type's bytes
        // begin.
        h = fnv(h, m.name.c_str(), m.name.size() + 1);
        h = fnv(h, &m.type, sizeof(m.type));
        h = fnv(h, &m.count, sizeof(m.count));
      }
      blocks += h;
    }
    // The level goes in ahead of its blocks' sum, so the same blocks under another set level give
    // another print.
    print = fnv(fnv(print, &level, sizeof(level)), &blocks, sizeof(blocks));
  }
  return print;
}

}  // namespace

std::shared_ptr<const ConstantLayout> sharedConstantLayout(const LayoutGraphData& lg, uint32_t layoutID) {
  // Keyed by address, vertex, table sizes and a print of the vertex's uniform blocks, so a layout graph made
  // at the address of a destroyed one is not handed its layouts. Were one ever handed a wrong layout, values
  // would still be right: regions only place values, and every read and write goes by id.
  struct Key {
    const LayoutGraphData* lg;
    uint32_t layoutID;
    size_t constants;
    uint64_t print;
    bool operator==(const Key& k) const noexcept {
      return lg == k.lg && layoutID == k.layoutID && constants == k.constants && print == k.print;
    }
  };
  // One table per thread, so no lock is needed. Threads that use the same layout each build their
  // own copy.
  thread_local std::vector<std::pair<Key, std::shared_ptr<const ConstantLayout>>> made;
  // The print walks all uniform blocks of the vertex on each call, even when the layout is found.
  // NativeSetter::layOut keeps its result for this reason.
  const Key key{&lg, layoutID, lg.constantIndex.size(), uniformBlocksPrint(lg, layoutID)};
  for (const auto& [k, layout] : made) {
    if (k == key) return layout;
  }
  constexpr size_t kMaxLayouts = 256;  // a few per pass and phase; past this, layouts of old graphs are dropped
  // Clearing drops only the table's own references. A setter that still holds a layout keeps it
  // alive through its shared pointer.
  if (made.size() >= kMaxLayouts) made.clear();
  made.emplace_back(key, std::make_shared<const ConstantLayout>(makeConstantLayout(lg, layoutID)));
  return made.back().second;
}

bool writeMat4(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Mat4& v) {
  static_assert(sizeof(Mat4) == kMat4Bytes, "a mat4 constant is sixteen floats");
  return writeBytes(data, lg, name, v.m, kMat4Bytes);
}

bool writeQuaternion(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Quaternion& v) {
  // Components are copied out in x, y, z, w order, so the stored 16 bytes do not depend on how the
  // math type arranges its members.
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeColor(RenderData& data, const LayoutGraphData& lg, std::string_view name, const gfx::Color& v) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeVec4(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec4& v) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

// Stores 8 bytes with no padding to a vec4. If the name held 16 bytes before, its value is 8 bytes
// long afterwards.
bool writeVec2(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec2& v) {
  const float bytes[2] = {v.x, v.y};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeFloat(RenderData& data, const LayoutGraphData& lg, std::string_view name, float v) {
  return writeBytes(data, lg, name, &v, sizeof(v));
}

bool writeArrayBuffer(RenderData& data, const LayoutGraphData& lg, std::string_view name, const ArrayBuffer* v) {
  // A buffer object without data is treated like a null one, so a null source is not paired with a
  // nonzero length.
  if (v == nullptr || v->getData() == nullptr) return writeBytes(data, lg, name, nullptr, 0);
  return writeBytes(data, lg, name, v->getData(), v->byteLength());
}

bool resizeMat4Array(RenderData& data, const LayoutGraphData& lg, std::string_view name, uint32_t count) {
  // Widened before multiplying, so the product is not limited to 32 bits. A count of 3 gives 192
  // bytes.
  return resizeArray(data, lg, name, static_cast<size_t>(count) * kMat4Bytes);
}

bool resizeVec4Array(RenderData& data, const LayoutGraphData& lg, std::string_view name, uint32_t count) {
  return resizeArray(data, lg, name, static_cast<size_t>(count) * kVec4Bytes);
}

// The index counts matrices, not bytes or rows. Returns false for an unknown name as well as for
// an element outside the sized array.
bool writeMat4Element(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Mat4& v,
                      uint32_t index) {
  return writeElement(data, lg, name, v.m, kMat4Bytes, index);
}

bool writeVec4Element(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec4& v,
                      uint32_t index) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeElement(data, lg, name, bytes, kVec4Bytes, index);
}

bool writeBuffer(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Buffer* v) {
  // Buffers, textures and samplers resolve through the descriptor index, not the constant index,
  // so a name known only as a constant is refused here.
  return writeRetained(data.buffers, lookupLayoutId(lg.descriptorIndex, name), v);
}

bool writeTexture(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Texture* v) {
  return writeRetained(data.textures, lookupLayoutId(lg.descriptorIndex, name), v);
}

bool writeSampler(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Sampler* v) {
  const uint32_t id = lookupLayoutId(lg.descriptorIndex, name);
  if (id == kNoVertex) return false;
  // No reference is taken, so the sampler must outlive the record's use of it.
  data.samplers[id] = v;
  return true;
}

namespace {

// Must be a power of two: slots are picked by masking with the size minus one, and doubling keeps
// that property.
constexpr uint32_t kFirstSlots = 64;

}  // namespace

// Doubles the table, or makes the first one, and inserts the entries again. Entry pointers
// returned earlier are invalid afterwards, so callers must finish with one before looking up
// another name.
void SetterNameCache::grow() {
  std::vector<Entry> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (Entry& e : old) {
    if (e.id == kNoVertex) continue;
    // The home slot depends on the mask, so it is computed anew from the stored words. Id,
    // remembered position and key travel along unchanged.
    size_t i = slotOf(e.words, mask);
    while (slots_[i].id != kNoVertex) i = (i + 1) & mask;
    slots_[i] = std::move(e);
  }
}

// Inserts without looking for an existing entry, so it relies on find having missed first. A
// change of layout graph empties the cache, because ids of one graph mean nothing in another.
SetterNameCache::Entry* SetterNameCache::resolve(const LayoutGraphData* lg, const PmrFlatStringMap<uint32_t>& index,
                                                 std::string_view name) {
  if (owner_ != lg) {
    clear();
    owner_ = lg;
  }
  // First use of this name: one search of the layout graph. Unknown names are not kept (no id to keep).
  const uint32_t id = lookupLayoutId(index, name);
  if (id == kNoVertex) return nullptr;
  // Keeps the table at most three quarters full, so a probe always meets a free slot and ends.
  // With 64 slots, the 48th name fits (192 > 192 is false) and the 49th (196 > 192) grows the
  // table to 128. It must come before the mask and slot are computed.
  if (slots_.empty() || (used_ + 1) * 4 > slots_.size() * 3) grow();
  const Words w = wordsOf(name);
  const size_t mask = slots_.size() - 1;
  size_t i = slotOf(w, mask);
  while (slots_[i].id != kNoVertex) i = (i + 1) & mask;
  ++used_;
  Entry& e = slots_[i];
  e.words = w;
  e.id = id;
  // No position in a constant block is known yet; placeConstant fills it in from the first write.
  e.position = kNoVertex;
  e.key.assign(name.data(), name.size());
  return &e;
}

void NativeSetter::layOut(RenderData& data) {
  // A record that already has slots is left alone, so values written earlier keep their places.
  // Laying out therefore has to come before the record's first constant.
  if (!data.constants.slots().empty() || layoutGraph == nullptr) return;
  // layoutGraph and layoutID are public and can be changed after construction, so the kept layout
  // is used only while both still match.
  if (constantLayoutGraph_ != layoutGraph || constantLayoutID_ != layoutID || !constantLayout_) {
    constantLayout_ = sharedConstantLayout(*layoutGraph, layoutID);
    constantLayoutGraph_ = layoutGraph;
    constantLayoutID_ = layoutID;
  }
  data.constants.layOut(constantLayout_->data(), constantLayout_->size());
}

// The slower path of putConstant, taken when writing at the remembered position did not succeed.
void NativeSetter::placeConstant(RenderData& data, SetterNameCache::Entry& e, const void* bytes, size_t size) {
  // The remembered slot moved (an id was placed before it), belongs to another record, or is too small.
  layOut(data);
  // Remembering the returned position lets the next write of this name try the direct path first.
  e.position = data.constants.write(e.id, bytes, size);
}

// Dereferences layoutGraph unchecked. Callers must have a non-null target() first, which implies a
// layout graph.
uint32_t NativeSetter::descriptorId(const std::string& name) {
  SetterNameCache::Entry* e = descriptorNames_.find(layoutGraph, layoutGraph->descriptorIndex, name);
  return e != nullptr ? e->id : kNoVertex;
}

// Goes through the name cache like the fixed-size setters, with the same treatment of null as
// writeArrayBuffer. The length may differ from one call to the next.
void NativeSetter::setArrayBuffer(const std::string& name, const ArrayBuffer* v) {
  if (v == nullptr || v->getData() == nullptr) {
    putConstant(name, nullptr, 0);
  } else {
    putConstant(name, v->getData(), v->byteLength());
  }
}

void NativeSetter::setBuffer(const std::string& name, gfx::Buffer* v) {
  // The name is resolved only once a record exists. An unknown name is dropped silently, as
  // writeRetained's result is not passed on.
  if (RenderData* data = target()) writeRetained(data->buffers, descriptorId(name), v);
}

void NativeSetter::setTexture(const std::string& name, gfx::Texture* v) {
  if (RenderData* data = target()) writeRetained(data->textures, descriptorId(name), v);
}

void NativeSetter::setSampler(const std::string& name, gfx::Sampler* v) {
  RenderData* data = target();
  if (data == nullptr) return;
  const uint32_t id = descriptorId(name);
  // The check is needed here because the id is used directly as a key, without writeRetained's own
  // test.
  if (id != kNoVertex) data->samplers[id] = v;
}

// The built-in entries need a runtime with scene data besides the vertex.
#define QN_BUILTIN_TARGET(...)                                                                        \
  RenderData* data = target();                                                                        \
  const pipeline::PipelineSceneData* sceneData =                                                       \
      pipelineRuntime != nullptr ? pipelineRuntime->getPipelineSceneData() : nullptr;                  \
  if (data == nullptr || sceneData == nullptr || __VA_ARGS__) return;                                  \
  layOut(*data);                                                                                      \
  gfx::Device* device = pipelineRuntime->getDevice();                                                 \
  (void)device

void NativeSetter::setBuiltinCameraConstants(const scene::Camera* camera) {
  // Declares data, sceneData and device, and returns early if the record or scene data is missing
  // or the condition given holds. It also lays out a fresh record, so the writer's constants land
  // in the layout's regions.
  QN_BUILTIN_TARGET(camera == nullptr);
  setCameraConstants(*camera, *layoutGraph, *sceneData, mainLightOf(camera), *data);
}

void NativeSetter::setBuiltinShadowMapConstants(const scene::DirectionalLight* light) {
  QN_BUILTIN_TARGET(light == nullptr);
  setShadowMapConstants(device, *layoutGraph, *sceneData, *light, *data);
}

// Writes exactly what the shadow map entry writes; the camera has no influence.
void NativeSetter::setBuiltinDirectionalLightConstants(const scene::DirectionalLight* light,
                                                       const scene::Camera* /*camera*/) {
  setBuiltinShadowMapConstants(light);
}

// The generated entries differ only in name. Each passes the light as its base type, so calling
// the sphere entry with a spot light gives the same result as calling the spot entry.
#define QN_PUNCTUAL_ENTRY(Op, Type)                                                                   \
  void NativeSetter::Op(const Type* light, const scene::Camera* camera) {                           \
    QN_BUILTIN_TARGET(light == nullptr);                                                             \
    setPunctualLightConstants(device, *layoutGraph, *sceneData, mainLightOf(camera), *light, *data); \
  }
QN_PUNCTUAL_ENTRY(setBuiltinSphereLightConstants, scene::Light)
QN_PUNCTUAL_ENTRY(setBuiltinSpotLightConstants, scene::Light)
QN_PUNCTUAL_ENTRY(setBuiltinPointLightConstants, scene::Light)
#undef QN_PUNCTUAL_ENTRY

void NativeSetter::setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* /*light*/,
                                                             const scene::Camera* /*camera*/) {}

void NativeSetter::setBuiltinDirectionalLightFrustumConstants(const scene::Camera* camera,
                                                              const scene::DirectionalLight* light, uint32_t level) {
  QN_BUILTIN_TARGET(light == nullptr);
  // Looked up for this pair of camera and light. The macro has already returned if pipelineRuntime
  // is null, so dereferencing it is valid here.
  const CascadedShadowRecord* record = getCascadedShadowRecord(*pipelineRuntime, camera, light);
  setLightFrustumConstants(device, *layoutGraph, *sceneData, record, *light, level, *data);
}

void NativeSetter::setBuiltinSpotLightFrustumConstants(const scene::SpotLight* light) {
  QN_BUILTIN_TARGET(light == nullptr);
  // No cascade record is looked up for a spot light: null and level 0 are passed instead.
  setLightFrustumConstants(device, *layoutGraph, *sceneData, nullptr, *light, 0, *data);
}

#undef QN_BUILTIN_TARGET

}  // namespace render
}  // namespace qn
