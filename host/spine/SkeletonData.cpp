/*
 * Frees everything the skeleton data owns and answers lookups by name. Each find method passes its
 * own list to one of two shared templates, which scan from the front and compare names, so the
 * cost grows with the list and a result that is needed often is better kept. A failed lookup gives
 * null, or -1 for the index variants.
 */
#include "spine/SkeletonData.h"

namespace spine {

SPINE_RTTI_IMPL(SkeletonData, SpineObject)

namespace {
// Clearing after the deletes leaves no dangling pointers behind; a null entry does no harm.
template <typename T>
void deleteAll(Vector<T*>& items) {
  for (size_t i = 0; i < items.size(); ++i) delete items[i];
  items.clear();
}

// Gives the position of the first match, so of two entries with the same name only the earlier is
// found. Entries must not be null.
template <typename T>
int indexByName(Vector<T*>& items, const String& name) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->getName() == name) return static_cast<int>(i);
  }
  return -1;
}

template <typename T>
T* byName(Vector<T*>& items, const String& name) {
  int i = indexByName(items, name);
  return i >= 0 ? items[static_cast<size_t>(i)] : nullptr;
}
}  // namespace

SkeletonData::~SkeletonData() {
  // Skins first: their attachments may refer to slot data.
  deleteAll(_skins);
  // Not deleted here, because the reader also registers the default skin in _skins.
  _defaultSkin = nullptr;
  deleteAll(_animations);
  deleteAll(_ikConstraints);
  deleteAll(_transformConstraints);
  deleteAll(_pathConstraints);
  deleteAll(_events);
  deleteAll(_slots);
  deleteAll(_bones);
}

BoneData* SkeletonData::findBone(const String& boneName) { return byName(_bones, boneName); }
int SkeletonData::findBoneIndex(const String& boneName) { return indexByName(_bones, boneName); }
SlotData* SkeletonData::findSlot(const String& slotName) { return byName(_slots, slotName); }
int SkeletonData::findSlotIndex(const String& slotName) { return indexByName(_slots, slotName); }
Skin* SkeletonData::findSkin(const String& skinName) { return byName(_skins, skinName); }
EventData* SkeletonData::findEvent(const String& eventDataName) { return byName(_events, eventDataName); }
Animation* SkeletonData::findAnimation(const String& animationName) { return byName(_animations, animationName); }
IkConstraintData* SkeletonData::findIkConstraint(const String& constraintName) {
  return byName(_ikConstraints, constraintName);
}
TransformConstraintData* SkeletonData::findTransformConstraint(const String& constraintName) {
  return byName(_transformConstraints, constraintName);
}
PathConstraintData* SkeletonData::findPathConstraint(const String& constraintName) {
  return byName(_pathConstraints, constraintName);
}
int SkeletonData::findPathConstraintIndex(const String& pathConstraintName) {
  return indexByName(_pathConstraints, pathConstraintName);
}

}  // namespace spine
