#pragma once
// qn::RenderEntity: the 2D render data of one node, attached to it as its user data. Its 12-byte
// attribute block (opacity, colour, mask mode, flags) lives in native memory script writes in place.
// STATIC entities hold four draw infos inline; dynamic ones a list of draw infos owned elsewhere.
// The block is line-aligned: what the batcher's walk reads of an entity is in its first cache line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "2d/renderer/RenderDrawInfo.h"
#include "core/scene-graph/Node.h"
#include "core/script/ScriptSharedBuffer.h"

namespace qn {

enum class RenderEntityType : uint8_t {
  STATIC = 0,
  DYNAMIC = 1,
  DYNAMIC_NO_CHILDREN = 2,
};

enum class MaskMode : uint8_t {
  NONE = 0,
  MASK = 1,
  MASK_INVERTED = 2,
  SUB_MASK = 3,
  SUB_MASK_INVERTED = 4,
};

// The stencil stage a draw uses; see StencilManager.
enum class StencilStage : uint8_t {
  OFF = 0,
  CLEAR_LEVEL = 1,
  WRITE_LEVEL = 2,
  TEST_LEVELS = 3,
  KEEP_PATTERN = 4,
  CLEAR_LEVEL_INVERTED = 5,
  WRITE_LEVEL_INVERTED = 6,
};

// The block shared with script, little-endian, 12 bytes.
struct EntityAttrLayout {
  float localOpacity{1.F};
  uint8_t colorR{255};
  uint8_t colorG{255};
  uint8_t colorB{255};
  uint8_t colorA{255};
  uint8_t maskMode{0};
  uint8_t colorDirtyBit{1};
  uint8_t enabledIndex{0};
  uint8_t useLocal{0};
};
static_assert(sizeof(EntityAttrLayout) == 12, "script writes a 12-byte entity block");
static_assert(offsetof(EntityAttrLayout, colorR) == 4 && offsetof(EntityAttrLayout, colorA) == 7 &&
                  offsetof(EntityAttrLayout, maskMode) == 8 && offsetof(EntityAttrLayout, colorDirtyBit) == 9 &&
                  offsetof(EntityAttrLayout, enabledIndex) == 10 && offsetof(EntityAttrLayout, useLocal) == 11,
              "entity block offsets are a format");

// Line-aligned: what the batcher reads for every entity is packed into the first kHotBytes.
class alignas(64) RenderEntity final : public Node::UserData {
 public:
  static constexpr uint32_t STATIC_DRAW_INFO_CAPACITY = 4;
  // The leading bytes the walk reads of a static entity (node, shared block, opacity, flags, draw infos).
  static constexpr size_t kHotBytes = 64;

  explicit RenderEntity(RenderEntityType type);
  ~RenderEntity() override;

  EntityAttrLayout& attrs() { return _attrs; }
  const EntityAttrLayout& attrs() const { return _attrs; }
  se::Object* getEntitySharedBufferForJS() const { return _entitySharedBuffer.getJSArrayBuffer(); }

  // --- draw infos
  // A dynamic draw info is owned elsewhere; `keep` (what keeps it alive: its script object) is held while
  // the entity lists it.
  void addDynamicRenderDrawInfo(RenderDrawInfo* drawInfo, std::shared_ptr<void> keep = {});
  void setDynamicRenderDrawInfo(RenderDrawInfo* drawInfo, uint32_t index, std::shared_ptr<void> keep = {});
  void removeDynamicRenderDrawInfo();
  void clearDynamicRenderDrawInfos() {
    _dynamicDrawInfos.clear();
    _dynamicKeep.clear();
  }
  void clearStaticRenderDrawInfos();
  // Null for an index of 4 or more.
  RenderDrawInfo* getStaticRenderDrawInfo(uint32_t index) {
    if (!_staticDrawInfos || index >= STATIC_DRAW_INFO_CAPACITY) return nullptr;
    return &(*_staticDrawInfos)[index];
  }
  RenderDrawInfo* getStaticRenderDrawInfos() { return _staticDrawInfos ? _staticDrawInfos->data() : nullptr; }
  // Read for every entity of the batcher's walk, so inline.
  uint32_t getRenderDrawInfosSize() const {
    return _renderEntityType == RenderEntityType::STATIC ? _staticDrawInfoSize
                                                         : static_cast<uint32_t>(_dynamicDrawInfos.size());
  }
  RenderDrawInfo* getRenderDrawInfoAt(uint32_t index) {
    return _renderEntityType == RenderEntityType::STATIC ? getStaticRenderDrawInfo(index) : getDynamicRenderDrawInfo(index);
  }
  RenderDrawInfo* getDynamicRenderDrawInfo(uint32_t index) const {
    return index < _dynamicDrawInfos.size() ? _dynamicDrawInfos[index] : nullptr;
  }
  const std::vector<RenderDrawInfo*>& getDynamicRenderDrawInfos() const { return _dynamicDrawInfos; }

  // --- node
  Node* getNode() const { return _node; }
  void setNode(Node* node);
  Node* getRenderTransform() const { return _renderTransform; }
  void setRenderTransform(Node* node) { _renderTransform = node; }

  // --- state
  RenderEntityType getRenderEntityType() const { return _renderEntityType; }
  uint8_t getStaticDrawInfoSize() const { return _staticDrawInfoSize; }
  void setStaticDrawInfoSize(uint8_t size);
  StencilStage getStencilStage() const { return _stencilStage; }
  void setStencilStage(StencilStage stage) { _stencilStage = stage; }
  MaskMode getMaskMode() const { return static_cast<MaskMode>(_attrs.maskMode); }
  void setMaskMode(MaskMode mode) { _attrs.maskMode = static_cast<uint8_t>(mode); }
  bool getIsMask() const {
    const auto m = getMaskMode();
    return m == MaskMode::MASK || m == MaskMode::MASK_INVERTED;
  }
  bool getIsSubMask() const {
    const auto m = getMaskMode();
    return m == MaskMode::SUB_MASK || m == MaskMode::SUB_MASK_INVERTED;
  }
  bool getIsMaskInverted() const {
    const auto m = getMaskMode();
    return m == MaskMode::MASK_INVERTED || m == MaskMode::SUB_MASK_INVERTED;
  }
  bool getUseLocal() const { return _attrs.useLocal != 0; }
  void setUseLocal(bool v) { _attrs.useLocal = v ? 1 : 0; }
  bool getColorDirty() const { return _attrs.colorDirtyBit != 0; }
  void setColorDirty(bool v) { _attrs.colorDirtyBit = v ? 1 : 0; }
  bool getEnabled() const { return _attrs.enabledIndex != 0; }
  void setEnabled(bool v) { _attrs.enabledIndex = v ? 1 : 0; }
  float getColorAlpha() const { return static_cast<float>(_attrs.colorA) / 255.F; }
  float getLocalOpacity() const { return _attrs.localOpacity; }
  float getOpacity() const { return _opacity; }
  void setOpacity(float v) { _opacity = v; }
  bool getVertexColorDirty() const { return _vertexColorDirty; }
  void setVertexColorDirty(bool v) { _vertexColorDirty = v; }

  // Mask levels this entity opened during the current walk; its exit closes exactly these.
  uint32_t getMaskLevelsEntered() const { return _maskLevelsEntered; }
  void setMaskLevelsEntered(uint32_t n) { _maskLevelsEntered = n; }

 private:
  // --- read for every entity of the walk (kHotBytes)
  Node* _node{nullptr};
  EntityAttrLayout _attrs;
  float _opacity{1.F};
  std::unique_ptr<std::array<RenderDrawInfo, STATIC_DRAW_INFO_CAPACITY>> _staticDrawInfos;
  StencilStage _stencilStage{StencilStage::OFF};
  RenderEntityType _renderEntityType;
  uint8_t _staticDrawInfoSize{0};
  bool _vertexColorDirty{true};
  uint32_t _maskLevelsEntered{0};

  std::vector<RenderDrawInfo*> _dynamicDrawInfos;
  std::vector<std::shared_ptr<void>> _dynamicKeep;  // one per dynamic draw info, apart from the hot list
  Node* _renderTransform{nullptr};
  ScriptSharedBuffer _entitySharedBuffer;
};

}  // namespace qn
