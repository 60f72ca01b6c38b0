#pragma once
// Uniform values and descriptors a builder attaches to its render-graph vertex: names become ids through the
// layout graph, values land in the vertex's RenderData (the executor copies them into buffers and sets).
// Constant values sit in the record's one byte block; a setter lays a fresh record out from its layout, so a
// rewrite of a name is a check of the slot it remembered and a copy into the block.
//
// The value writers (`writeMat4` ... `writeSampler`, `resizeVec4Array`, `writeVec4Element` ...) and
// `NativeSetter`, the setter half of every native builder. Names become ids through the layout graph's sorted
// constant and descriptor indices (exact match only); a name the layout graph lacks is dropped. A record's
// constants live in one contiguous byte block (`ConstantBlock` in RenderGraphTypes.h: a slot per id, sorted
// by id, with offset, size and capacity); a setter lays a fresh record out from its layout vertex's uniform
// blocks (`makeConstantLayout`: members in set-level, block-id and member order, packed; shared per layout
// graph and vertex), so records of one layout hold each constant at the same offset, and ids outside the
// layout are placed as they arrive. A constant write sets the value's size to the value's (in place while it
// fits its region, else the value moves to a new region at the block's end); element writes outside the sized
// value are refused; buffers and textures are retained by the record, samplers stored as plain pointers. The
// `setBuiltin...` entries route to the writers below through the runtime's device and scene data.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"

namespace qn {
class ArrayBuffer;
namespace gfx {
class Buffer;
class Sampler;
class Texture;
struct Color;
}  // namespace gfx
namespace scene {
class Camera;
class DirectionalLight;
class Light;
class PointLight;
class RangedDirectionalLight;
class SphereLight;
class SpotLight;
}  // namespace scene

namespace render {

class PipelineRuntime;

// The id a name maps to in a layout-graph index (exact match only), or 0xFFFFFFFF.
uint32_t lookupLayoutId(const PmrFlatStringMap<uint32_t>& index, std::string_view name) noexcept;

// The constants of a layout vertex's uniform blocks, as (id, bytes) in set-level, block-id and member order: the
// regions a record of that layout is laid out with. Empty for a vertex without uniform blocks.
using ConstantLayout = std::vector<std::pair<uint32_t, uint32_t>>;
ConstantLayout makeConstantLayout(const LayoutGraphData& lg, uint32_t layoutID);
// The same, made once per layout graph and vertex and shared by every setter of the thread.
std::shared_ptr<const ConstantLayout> sharedConstantLayout(const LayoutGraphData& lg, uint32_t layoutID);

// Value writers. A name the layout graph does not know has no id to store under: the write is dropped and
// false returned. A constant write resizes the byte list to the value's size (a later write of another
// type replaces size and content).
bool writeMat4(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Mat4& v);
bool writeQuaternion(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Quaternion& v);
bool writeColor(RenderData& data, const LayoutGraphData& lg, std::string_view name, const gfx::Color& v);
bool writeVec4(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec4& v);
bool writeVec2(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec2& v);
bool writeFloat(RenderData& data, const LayoutGraphData& lg, std::string_view name, float v);
// A null buffer stores a zero-length constant.
bool writeArrayBuffer(RenderData& data, const LayoutGraphData& lg, std::string_view name, const ArrayBuffer* v);
// Room for count elements: existing bytes up to the new size stay, new bytes are zero.
bool resizeMat4Array(RenderData& data, const LayoutGraphData& lg, std::string_view name, uint32_t count);
bool resizeVec4Array(RenderData& data, const LayoutGraphData& lg, std::string_view name, uint32_t count);
// One element of an array sized before; an element outside the list (or an unsized array) is refused.
bool writeMat4Element(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Mat4& v,
                      uint32_t index);
bool writeVec4Element(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec4& v,
                      uint32_t index);
// Buffers and textures are retained by the record (the one replaced is released); samplers belong to the
// device's cache and are stored as plain pointers.
bool writeBuffer(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Buffer* v);
bool writeTexture(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Texture* v);
bool writeSampler(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Sampler* v);

// Names a setter has resolved: a builder writes the same few names again and again, so each is searched in
// the layout graph once and then found by a hash of its bytes. The cache is emptied when the setter's layout
// graph changes (the program library's layout graph is not edited once loaded). Each entry also remembers the
// position of its id's slot in the target's constant block, checked before use, so a rewrite skips the
// block's search too (records of one layout share positions).
class SetterNameCache {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // A name's length with its first, second and last eight bytes: for names of up to 24 bytes (every engine
  // uniform but one) these cover every byte, so equal words mean equal names without a byte compare.
  static constexpr size_t kWordBytes = 24;
  struct Words {
    uint64_t head{0};
    uint64_t middle{0};
    uint64_t tail{0};
    uint32_t size{0};
  };
  struct Entry {
    Words words;
    uint32_t id{kNone};  // kNone marks a free slot
    uint32_t position{kNone};
    std::string key;  // a copy (the index's own strings move when it is edited), compared past 24 bytes
  };

  static Words wordsOf(std::string_view s) noexcept {
    Words w;
    w.size = static_cast<uint32_t>(s.size());
    if (s.size() >= 8) {
      std::memcpy(&w.head, s.data(), 8);
      std::memcpy(&w.tail, s.data() + s.size() - 8, 8);
      if (s.size() > 16) std::memcpy(&w.middle, s.data() + 8, 8);
    } else {
      for (size_t i = 0; i < s.size(); ++i) w.head = (w.head << 8) | static_cast<unsigned char>(s[i]);
    }
    return w;
  }
  static size_t slotOf(const Words& w, size_t mask) noexcept {
    uint64_t h = (w.head ^ w.middle ^ (w.tail * 0x9E3779B97F4A7C15ULL) ^ w.size) * 0xFF51AFD7ED558CCDULL;
    return static_cast<size_t>(h ^ (h >> 29)) & mask;
  }

  // The entry for name, resolved through index on first use; null when the layout graph lacks the name.
  // Inlined into each setter entry: the call would cost as much as the lookup.
  __attribute__((always_inline)) Entry* find(const LayoutGraphData* lg, const PmrFlatStringMap<uint32_t>& index,
                                             std::string_view name) {
    if (owner_ == lg && !slots_.empty()) {
      const Words w = wordsOf(name);
      const size_t mask = slots_.size() - 1;
      for (size_t i = slotOf(w, mask); slots_[i].id != kNone; i = (i + 1) & mask) {
        if (holds(slots_[i], w, name)) return &slots_[i];
      }
    }
    return resolve(lg, index, name);
  }
  void clear() noexcept {
    slots_.clear();
    used_ = 0;
  }

 private:
  static bool holds(const Entry& e, const Words& w, std::string_view name) noexcept {
    return e.id != kNone && e.words.head == w.head && e.words.tail == w.tail && e.words.middle == w.middle &&
           e.words.size == w.size && (w.size <= kWordBytes || e.key == name);
  }
  Entry* resolve(const LayoutGraphData* lg, const PmrFlatStringMap<uint32_t>& index, std::string_view name);
  void grow();

  std::vector<Entry> slots_;  // open addressing, power-of-two size; made on first use
  uint32_t used_{0};
  const LayoutGraphData* owner_{nullptr};
};

// What every native builder knows of its place: the pipeline, the graph being built and its vertex.
class NativeRenderNode {
 public:
  NativeRenderNode() = default;
  NativeRenderNode(PipelineRuntime* pipelineRuntimeIn, RenderGraph* renderGraphIn, uint32_t nodeIDIn) noexcept
      : pipelineRuntime(pipelineRuntimeIn),
        renderGraph(renderGraphIn),
        nodeID(nodeIDIn),
        frame(builderFrameOf(pipelineRuntimeIn)),
        framed(!frame.expired()) {}

  // The frame token of the native pipeline (empty for any other runtime): it is replaced when a new set-up
  // begins and goes with the pipeline, so a builder kept past its frame can tell.
  static std::weak_ptr<const int> builderFrameOf(PipelineRuntime* runtime) noexcept;
  // True when the frame is gone, or the vertex is not in the graph (the graph was cleared).
  bool expired() const noexcept;
  // False, with a report naming the operation, when expired: the operation must then do nothing.
  bool live(const char* operation) const;

  PipelineRuntime* pipelineRuntime{nullptr};
  RenderGraph* renderGraph{nullptr};
  uint32_t nodeID{0xFFFFFFFF};
  std::weak_ptr<const int> frame;
  bool framed{false};
};

// The setter half of every native builder: each operation writes into the RenderData of its vertex.
class NativeSetter : public NativeRenderNode {
 public:
  NativeSetter() = default;
  NativeSetter(PipelineRuntime* pipelineRuntimeIn, RenderGraph* renderGraphIn, uint32_t nodeIDIn,
               const LayoutGraphData* layoutGraphIn, uint32_t layoutIDIn) noexcept
      : NativeRenderNode(pipelineRuntimeIn, renderGraphIn, nodeIDIn), layoutGraph(layoutGraphIn), layoutID(layoutIDIn) {}

  // The fixed-size writes are inline: a camera queue makes dozens of them a frame.
  void setMat4(const std::string& name, const Mat4& v) { putConstant(name, v.m, sizeof(v.m)); }
  void setQuaternion(const std::string& name, const Quaternion& v) { putFloats(name, v.x, v.y, v.z, v.w); }
  void setColor(const std::string& name, const gfx::Color& v) { putFloats(name, v.x, v.y, v.z, v.w); }
  void setVec4(const std::string& name, const Vec4& v) { putFloats(name, v.x, v.y, v.z, v.w); }
  void setVec2(const std::string& name, const Vec2& v) {
    const float bytes[2] = {v.x, v.y};
    putConstant(name, bytes, sizeof(bytes));
  }
  void setFloat(const std::string& name, float v) { putConstant(name, &v, sizeof(v)); }
  void setArrayBuffer(const std::string& name, const ArrayBuffer* v);
  void setBuffer(const std::string& name, gfx::Buffer* v);
  void setTexture(const std::string& name, gfx::Texture* v);
  // Read-write views share the maps of the read-only ones.
  void setReadWriteBuffer(const std::string& name, gfx::Buffer* v) { setBuffer(name, v); }
  void setReadWriteTexture(const std::string& name, gfx::Texture* v) { setTexture(name, v); }
  void setSampler(const std::string& name, gfx::Sampler* v);

  // The engine's built-in constants, through the runtime's device and scene data. A null camera or light
  // writes nothing; the main light is that of the camera's render scene (none without a scene). The
  // punctual-light entries take the branch of the light's own type.
  void setBuiltinCameraConstants(const scene::Camera* camera);
  void setBuiltinShadowMapConstants(const scene::DirectionalLight* light);
  void setBuiltinDirectionalLightConstants(const scene::DirectionalLight* light, const scene::Camera* camera);
  void setBuiltinSphereLightConstants(const scene::Light* light, const scene::Camera* camera);
  void setBuiltinSpotLightConstants(const scene::Light* light, const scene::Camera* camera);
  void setBuiltinPointLightConstants(const scene::Light* light, const scene::Camera* camera);
  // The forward-light slot carries these lights: nothing is written here.
  void setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* light,
                                                 const scene::Camera* camera);
  void setBuiltinDirectionalLightFrustumConstants(const scene::Camera* camera, const scene::DirectionalLight* light,
                                                  uint32_t level = 0);
  void setBuiltinSpotLightFrustumConstants(const scene::SpotLight* light);

  // Lays a record without constant regions out from this setter's layout (nothing for a laid-out record).
  void layOut(RenderData& data);

  // The vertex's record; null when the setter is not bound to a vertex of a graph.
  RenderData* target() const noexcept {
    if (renderGraph == nullptr || layoutGraph == nullptr || nodeID >= renderGraph->data.size()) return nullptr;
    return &renderGraph->data[nodeID];
  }

  const LayoutGraphData* layoutGraph{nullptr};
  uint32_t layoutID{0xFFFFFFFF};

 private:
  // Resolves name through the constant cache and stores size bytes under its id in the target record: in
  // place when the remembered slot still holds the id with room, else through the block's own search.
  __attribute__((always_inline)) void putConstant(const std::string& name, const void* bytes, size_t size) {
    RenderData* data = target();
    if (data == nullptr) return;
    SetterNameCache::Entry* e = constantNames_.find(layoutGraph, layoutGraph->constantIndex, name);
    if (e != nullptr && !data->constants.writeAt(e->position, e->id, bytes, size)) placeConstant(*data, *e, bytes, size);
  }
  void putFloats(const std::string& name, float x, float y, float z, float w) {
    const float bytes[4] = {x, y, z, w};
    putConstant(name, bytes, sizeof(bytes));
  }
  void placeConstant(RenderData& data, SetterNameCache::Entry& e, const void* bytes, size_t size);
  uint32_t descriptorId(const std::string& name);

  SetterNameCache constantNames_;
  SetterNameCache descriptorNames_;
  // The layout fresh records are laid out with, and the layout graph and vertex it was made for.
  std::shared_ptr<const ConstantLayout> constantLayout_;
  const LayoutGraphData* constantLayoutGraph_{nullptr};
  uint32_t constantLayoutID_{0xFFFFFFFF};
};

}  // namespace render
}  // namespace qn
