/*
 * Ties one node's render data to the node, to script and to its draw infos. The constructor
 * allocates inline draw infos for STATIC entities alone and exposes the attribute block through
 * the shared buffer; the destructor undoes both. Dynamic draw infos sit in two parallel lists,
 * pointer and keep-alive, which change together so one index fits both.
 */
#include "2d/renderer/RenderEntity.h"

#include <cstddef>

#include "base/Log.h"

namespace qn {

RenderEntity::RenderEntity(RenderEntityType type) : _renderEntityType(type) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // _maskLevelsEntered is the last field of the hot group, so checking where it ends covers the
  // fields declared before it.
  static_assert(offsetof(RenderEntity, _maskLevelsEntered) + sizeof(_maskLevelsEntered) <= kHotBytes,
                "the fields every entity's visit reads stay in the leading line the batcher fetches");
#pragma GCC diagnostic pop
  if (type == RenderEntityType::STATIC) {
    _staticDrawInfos = std::make_unique<std::array<RenderDrawInfo, STATIC_DRAW_INFO_CAPACITY>>();
  }
  // The buffer is given the address of the member itself, so the block must stay at this address
  // until destroy() is called on the buffer.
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

void RenderEntity::addDynamicRenderDrawInfo(RenderDrawInfo* drawInfo, std::shared_ptr<void> keep) {
  _dynamicDrawInfos.push_back(drawInfo);
  _dynamicKeep.push_back(std::move(keep));
}

void RenderEntity::setDynamicRenderDrawInfo(RenderDrawInfo* drawInfo, uint32_t index, std::shared_ptr<void> keep) {
  // An index past the end is dropped; the list never grows here.
  if (index >= _dynamicDrawInfos.size()) return;
  _dynamicDrawInfos[index] = drawInfo;
  _dynamicKeep[index] = std::move(keep);
}

void RenderEntity::removeDynamicRenderDrawInfo() {
  if (_dynamicDrawInfos.empty()) return;
  _dynamicDrawInfos.pop_back();
  _dynamicKeep.pop_back();
}

void RenderEntity::clearStaticRenderDrawInfos() {
  if (!_staticDrawInfos) return;
  // Entries past the current count are not cleared, so this loop has to run before the count goes
  // to 0.
  for (uint32_t i = 0; i < _staticDrawInfoSize && i < STATIC_DRAW_INFO_CAPACITY; ++i) {
    (*_staticDrawInfos)[i].clearForReuse();
  }
  _staticDrawInfoSize = 0;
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
  // Clears the old node's link only if it still points here, so an entity attached there since is
  // left alone.
  if (_node != nullptr && _node->getUserData() == this) _node->setUserData(nullptr);
  _node = node;
  if (_node != nullptr) _node->setUserData(this);
}

}  // namespace qn
