#include "2d/renderer/RenderEntity.h"

#include "base/Log.h"

namespace qn {

RenderEntity::RenderEntity(RenderEntityType type) : _renderEntityType(type) {
  if (type == RenderEntityType::STATIC) {
    _staticDrawInfos = std::make_unique<std::array<RenderDrawInfo, STATIC_DRAW_INFO_CAPACITY>>();
  }
  _entitySharedBuffer.initialize(&_attrs, sizeof(_attrs));
}

RenderEntity::~RenderEntity() {
  if (_staticDrawInfos) {
    // Inline draw infos go in reverse order of construction.
    for (uint32_t i = STATIC_DRAW_INFO_CAPACITY; i > 0; --i) (*_staticDrawInfos)[i - 1].destroy();
    _staticDrawInfos.reset();
  }
  _entitySharedBuffer.destroy();
}

void RenderEntity::addDynamicRenderDrawInfo(RenderDrawInfo* drawInfo) { _dynamicDrawInfos.push_back(drawInfo); }

void RenderEntity::setDynamicRenderDrawInfo(RenderDrawInfo* drawInfo, uint32_t index) {
  if (index < _dynamicDrawInfos.size()) _dynamicDrawInfos[index] = drawInfo;
}

void RenderEntity::removeDynamicRenderDrawInfo() {
  if (!_dynamicDrawInfos.empty()) _dynamicDrawInfos.pop_back();
}

void RenderEntity::clearStaticRenderDrawInfos() {
  if (!_staticDrawInfos) return;
  for (uint32_t i = 0; i < _staticDrawInfoSize && i < STATIC_DRAW_INFO_CAPACITY; ++i) {
    (*_staticDrawInfos)[i].clearForReuse();
  }
  _staticDrawInfoSize = 0;
}

RenderDrawInfo* RenderEntity::getStaticRenderDrawInfo(uint32_t index) {
  if (!_staticDrawInfos || index >= STATIC_DRAW_INFO_CAPACITY) return nullptr;
  return &(*_staticDrawInfos)[index];
}

uint32_t RenderEntity::getRenderDrawInfosSize() const {
  if (_renderEntityType == RenderEntityType::STATIC) return _staticDrawInfoSize;
  return static_cast<uint32_t>(_dynamicDrawInfos.size());
}

RenderDrawInfo* RenderEntity::getRenderDrawInfoAt(uint32_t index) {
  if (_renderEntityType == RenderEntityType::STATIC) return getStaticRenderDrawInfo(index);
  return getDynamicRenderDrawInfo(index);
}

RenderDrawInfo* RenderEntity::getDynamicRenderDrawInfo(uint32_t index) const {
  return index < _dynamicDrawInfos.size() ? _dynamicDrawInfos[index] : nullptr;
}

void RenderEntity::setStaticDrawInfoSize(uint8_t size) {
  // The inline array has four entries: a larger count would walk past it.
  if (size > STATIC_DRAW_INFO_CAPACITY) {
    QN_LOGW("RenderEntity: %u static draw infos asked for, %u kept", static_cast<unsigned>(size),
            static_cast<unsigned>(STATIC_DRAW_INFO_CAPACITY));
    size = STATIC_DRAW_INFO_CAPACITY;
  }
  _staticDrawInfoSize = size;
}

void RenderEntity::setNode(Node* node) {
  if (node == _node) return;
  // The old node may hold the last reference to this entity.
  IntrusivePtr<RenderEntity> keep(this);
  if (_node != nullptr && _node->getUserData() == this) _node->setUserData(nullptr);
  _node = node;
  if (_node != nullptr) _node->setUserData(this);
}

bool RenderEntity::getIsMask() const {
  const auto m = getMaskMode();
  return m == MaskMode::MASK || m == MaskMode::MASK_INVERTED;
}

bool RenderEntity::getIsSubMask() const {
  const auto m = getMaskMode();
  return m == MaskMode::SUB_MASK || m == MaskMode::SUB_MASK_INVERTED;
}

bool RenderEntity::getIsMaskInverted() const {
  const auto m = getMaskMode();
  return m == MaskMode::MASK_INVERTED || m == MaskMode::SUB_MASK_INVERTED;
}

}  // namespace qn
