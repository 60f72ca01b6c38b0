/*
 * Declares the container that a reader fills and that the lookups search. A reader appends heap
 * objects through the mutable list getters, and from then on the destructor deletes them. An
 * object can be found by name as soon as it has been added.
 */
#pragma once
// Everything read from a skeleton file: bones, slots, skins, events, animations and constraints. It owns
// all of them.
#include "spine/Data.h"
#include "spine/Skin.h"
#include "spine/Timelines.h"

namespace spine {

class SkeletonData : public SpineObject {
  SPINE_RTTI_DECL
 public:
  SkeletonData() = default;
  ~SkeletonData() override;

  // The find methods do not pass on ownership: a returned pointer lives only as long as this
  // object.
  BoneData* findBone(const String& boneName);
  int findBoneIndex(const String& boneName);
  SlotData* findSlot(const String& slotName);
  int findSlotIndex(const String& slotName);
  Skin* findSkin(const String& skinName);
  EventData* findEvent(const String& eventDataName);
  Animation* findAnimation(const String& animationName);
  IkConstraintData* findIkConstraint(const String& constraintName);
  TransformConstraintData* findTransformConstraint(const String& constraintName);
  PathConstraintData* findPathConstraint(const String& constraintName);
  int findPathConstraintIndex(const String& pathConstraintName);

  const String& getName() const { return _name; }
  void setName(const String& inValue) { _name = inValue; }
  // The list getters hand out the live lists, so an object taken out of one must be deleted by
  // whoever removed it. The JSON reader stores each bone's and slot's list position in its data
  // object, so reordering these lists would break that index.
  Vector<BoneData*>& getBones() { return _bones; }
  Vector<SlotData*>& getSlots() { return _slots; }
  Vector<Skin*>& getSkins() { return _skins; }
  SPINE_PROPERTY(Skin*, DefaultSkin, _defaultSkin)
  Vector<EventData*>& getEvents() { return _events; }
  Vector<Animation*>& getAnimations() { return _animations; }
  Vector<IkConstraintData*>& getIkConstraints() { return _ikConstraints; }
  Vector<TransformConstraintData*>& getTransformConstraints() { return _transformConstraints; }
  Vector<PathConstraintData*>& getPathConstraints() { return _pathConstraints; }
  SPINE_PROPERTY(float, X, _x)
  SPINE_PROPERTY(float, Y, _y)
  SPINE_PROPERTY(float, Width, _width)
  SPINE_PROPERTY(float, Height, _height)
  const String& getVersion() const { return _version; }
  void setVersion(const String& inValue) { _version = inValue; }
  const String& getHash() const { return _hash; }
  void setHash(const String& inValue) { _hash = inValue; }
  const String& getImagesPath() const { return _imagesPath; }
  void setImagesPath(const String& inValue) { _imagesPath = inValue; }
  const String& getAudioPath() const { return _audioPath; }
  void setAudioPath(const String& inValue) { _audioPath = inValue; }
  SPINE_PROPERTY(float, Fps, _fps)

 private:
  String _name;
  Vector<BoneData*> _bones;
  Vector<SlotData*> _slots;
  Vector<Skin*> _skins;
  // Refers to an entry of _skins; the JSON reader leaves it null when no skin is called "default".
  Skin* _defaultSkin{nullptr};
  Vector<EventData*> _events;
  Vector<Animation*> _animations;
  Vector<IkConstraintData*> _ikConstraints;
  Vector<TransformConstraintData*> _transformConstraints;
  Vector<PathConstraintData*> _pathConstraints;
  float _x{0}, _y{0}, _width{0}, _height{0};
  String _version, _hash, _imagesPath, _audioPath;
  // The JSON reader stores 30 when the header block lacks the value, but 0 remains when the whole
  // block is absent.
  float _fps{0};
};

}  // namespace spine
