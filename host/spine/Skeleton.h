#pragma once
// A posed instance of skeleton data: bones with local and world transforms, slots with live colours and
// attachments, constraints, a skin and a draw order. updateWorldTransform walks the update cache.
#include "spine/Attachments.h"
#include "spine/Color.h"
#include "spine/Data.h"
#include "spine/SpineObject.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace spine {

class Skeleton;
class SkeletonData;
class Skin;

// What the skeleton updates in order.
class Updatable : public SpineObject {
  SPINE_RTTI_DECL
 public:
  virtual void update() = 0;
  virtual bool isActive() = 0;
  virtual void setActive(bool inValue) = 0;
};

class Bone : public Updatable {
  SPINE_RTTI_DECL
 public:
  Bone(BoneData& data, Skeleton& skeleton, Bone* parent = nullptr);

  // Where the world transform starts, for callers that prefetch it.
  const void* worldTransformAddress() const { return &_a; }

  static void setYDown(bool inValue);
  static bool isYDown();

  // Same as updateWorldTransform.
  void update() override;
  bool isActive() override { return _active; }
  void setActive(bool inValue) override { _active = inValue; }

  // From the local pose.
  void updateWorldTransform();
  // From an explicit pose, which becomes the applied pose.
  void updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);
  void setToSetupPose();
  void worldToLocal(float worldX, float worldY, float& outLocalX, float& outLocalY);
  void localToWorld(float localX, float localY, float& outWorldX, float& outWorldY);
  float worldToLocalRotation(float worldRotation);
  float localToWorldRotation(float localRotation);
  // Rotates the world transform by degrees; the applied pose is then stale.
  void rotateWorld(float degrees);
  float getWorldToLocalRotationX();
  float getWorldToLocalRotationY();
  // Computes the applied pose back from the world transform.
  void updateAppliedTransform();

  BoneData& getData() { return _data; }
  Skeleton& getSkeleton() { return _skeleton; }
  Bone* getParent() { return _parent; }
  Vector<Bone*>& getChildren() { return _children; }

  SPINE_PROPERTY(float, X, _x)
  SPINE_PROPERTY(float, Y, _y)
  SPINE_PROPERTY(float, Rotation, _rotation)
  SPINE_PROPERTY(float, ScaleX, _scaleX)
  SPINE_PROPERTY(float, ScaleY, _scaleY)
  SPINE_PROPERTY(float, ShearX, _shearX)
  SPINE_PROPERTY(float, ShearY, _shearY)
  SPINE_PROPERTY(float, AX, _ax)
  SPINE_PROPERTY(float, AY, _ay)
  SPINE_PROPERTY(float, ARotation, _arotation)
  SPINE_PROPERTY(float, AScaleX, _ascaleX)
  SPINE_PROPERTY(float, AScaleY, _ascaleY)
  SPINE_PROPERTY(float, AShearX, _ashearX)
  SPINE_PROPERTY(float, AShearY, _ashearY)
  SPINE_PROPERTY(bool, AppliedValid, _appliedValid)
  SPINE_PROPERTY(float, A, _a)
  SPINE_PROPERTY(float, B, _b)
  SPINE_PROPERTY(float, C, _c)
  SPINE_PROPERTY(float, D, _d)
  SPINE_PROPERTY(float, WorldX, _worldX)
  SPINE_PROPERTY(float, WorldY, _worldY)
  float getWorldRotationX();
  float getWorldRotationY();
  float getWorldScaleX();
  float getWorldScaleY();

 private:
  friend class Skeleton;
  friend class IkConstraint;
  friend class TransformConstraint;
  friend class PathConstraint;

  static bool yDown;
  // The world transform from a local pose and the skeleton's scale (sy already negated for y-down); the
  // applied pose is the caller's to store.
  void worldFrom(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY, float sx,
                 float sy);
  // Whether worldFrom's trigonometry is that of the local rotation and shears alone (a root bone or one
  // inheriting everything).
  bool worldTrigIsLocal() { return _parent == nullptr || _data.getTransformMode() == TransformMode_Normal; }
  // worldFrom for such a bone, given the cosine and sine of rotation + shearX and of rotation + 90 + shearY.
  void worldFromTrig(float x, float y, float scaleX, float scaleY, float cosX, float sinX, float cosY, float sinY,
                     float sx, float sy);
  // Laid out by use: what applying timelines reads and writes (data, active flag, local pose) comes first,
  // in the object's first cache line (bones are 64-byte aligned, see Skeleton); the world transform and
  // the applied pose, which updateWorldTransform writes, in the next.
  BoneData& _data;
  Bone* _parent;
  float _x{0}, _y{0}, _rotation{0}, _scaleX{1}, _scaleY{1}, _shearX{0}, _shearY{0};
  bool _active{false};
  bool _sorted{false};
  bool _appliedValid{false};
  Skeleton& _skeleton;
  float _a{1}, _b{0}, _worldX{0};
  float _c{0}, _d{1}, _worldY{0};
  float _ax{0}, _ay{0}, _arotation{0}, _ascaleX{1}, _ascaleY{1}, _ashearX{0}, _ashearY{0};
  Vector<Bone*> _children;
};

class Slot : public SpineObject {
  SPINE_RTTI_DECL
 public:
  Slot(SlotData& data, Bone& bone);

  void setToSetupPose();
  SlotData& getData() { return _data; }
  Bone& getBone() { return _bone; }
  Skeleton& getSkeleton();
  Color& getColor() { return _color; }
  Color& getDarkColor() { return _darkColor; }
  bool hasDarkColor() const { return _hasDarkColor; }
  Attachment* getAttachment() { return _attachment; }
  // A new attachment restarts the attachment time and clears the deform values.
  void setAttachment(Attachment* inValue);
  int getAttachmentState() const { return _attachmentState; }
  void setAttachmentState(int state) { _attachmentState = state; }
  float getAttachmentTime();
  void setAttachmentTime(float inValue);
  Vector<float>& getDeform() { return _deform; }

 private:
  // What drawing reads first (see Bone's layout).
  SlotData& _data;
  Bone& _bone;
  Attachment* _attachment{nullptr};
  Color _color;
  bool _hasDarkColor;
  Color _darkColor;
  int _attachmentState{0};
  float _attachmentTime{0};
  Vector<float> _deform;
};

class IkConstraint : public Updatable {
  SPINE_RTTI_DECL
 public:
  IkConstraint(IkConstraintData& data, Skeleton& skeleton);

  // One bone pointed at the target.
  static void apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha);
  // Two bones reaching for the target, bending in bendDir.
  static void apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch, float softness,
                    float alpha);

  void apply();
  void update() override;
  bool isActive() override { return _active; }
  void setActive(bool inValue) override { _active = inValue; }
  virtual int getOrder();

  IkConstraintData& getData() { return _data; }
  Vector<Bone*>& getBones() { return _bones; }
  SPINE_PROPERTY(Bone*, Target, _target)
  SPINE_PROPERTY(int, BendDirection, _bendDirection)
  SPINE_PROPERTY(bool, Compress, _compress)
  SPINE_PROPERTY(bool, Stretch, _stretch)
  SPINE_PROPERTY(float, Mix, _mix)
  SPINE_PROPERTY(float, Softness, _softness)

 private:
  IkConstraintData& _data;
  Vector<Bone*> _bones;
  Bone* _target{nullptr};
  int _bendDirection;
  bool _compress, _stretch;
  float _mix, _softness;
  bool _active{false};
};

class TransformConstraint : public Updatable {
  SPINE_RTTI_DECL
 public:
  TransformConstraint(TransformConstraintData& data, Skeleton& skeleton);

  void apply();
  void update() override;
  bool isActive() override { return _active; }
  void setActive(bool inValue) override { _active = inValue; }
  virtual int getOrder();

  TransformConstraintData& getData() { return _data; }
  Vector<Bone*>& getBones() { return _bones; }
  SPINE_PROPERTY(Bone*, Target, _target)
  SPINE_PROPERTY(float, RotateMix, _rotateMix)
  SPINE_PROPERTY(float, TranslateMix, _translateMix)
  SPINE_PROPERTY(float, ScaleMix, _scaleMix)
  SPINE_PROPERTY(float, ShearMix, _shearMix)

 private:
  void applyAbsoluteWorld();
  void applyRelativeWorld();
  void applyAbsoluteLocal();
  void applyRelativeLocal();

  TransformConstraintData& _data;
  Vector<Bone*> _bones;
  Bone* _target{nullptr};
  float _rotateMix, _translateMix, _scaleMix, _shearMix;
  bool _active{false};
};

class PathConstraint : public Updatable {
  SPINE_RTTI_DECL
 public:
  PathConstraint(PathConstraintData& data, Skeleton& skeleton);

  void apply();
  void update() override;
  bool isActive() override { return _active; }
  void setActive(bool inValue) override { _active = inValue; }
  virtual int getOrder();

  PathConstraintData& getData() { return _data; }
  Vector<Bone*>& getBones() { return _bones; }
  SPINE_PROPERTY(Slot*, Target, _target)
  SPINE_PROPERTY(float, Position, _position)
  SPINE_PROPERTY(float, Spacing, _spacing)
  SPINE_PROPERTY(float, RotateMix, _rotateMix)
  SPINE_PROPERTY(float, TranslateMix, _translateMix)

 private:
  Vector<float>& computeWorldPositions(PathAttachment& path, int spacesCount, bool tangents, bool percentPosition,
                                       bool percentSpacing);

  PathConstraintData& _data;
  Vector<Bone*> _bones;
  Slot* _target{nullptr};
  float _position, _spacing, _rotateMix, _translateMix;
  bool _active{false};
  Vector<float> _spaces, _positions, _world, _curves, _lengths, _segments;
};

class Skeleton : public SpineObject {
  SPINE_RTTI_DECL
 public:
  explicit Skeleton(SkeletonData* skeletonData);
  ~Skeleton() override;

  // Rebuilds the order in which bones and constraints update; after skin or constraint changes.
  void updateCache();
  void printUpdateCache();
  void updateWorldTransform();
  // As a child of a parent bone of another skeleton.
  void updateWorldTransform(Bone* parent);
  void setToSetupPose();
  void setBonesToSetupPose();
  void setSlotsToSetupPose();

  Bone* findBone(const String& boneName);
  int findBoneIndex(const String& boneName);
  Slot* findSlot(const String& slotName);
  int findSlotIndex(const String& slotName);
  // Null for none; false (and nothing changed) when no skin has that name.
  bool setSkin(const String& skinName);
  // Attachments of the old skin that the new skin also has are swapped; with no old skin, the new skin's
  // setup attachments are attached.
  void setSkin(Skin* newSkin);
  Attachment* getAttachment(const String& slotName, const String& attachmentName);
  Attachment* getAttachment(int slotIndex, const String& attachmentName);
  // False (and nothing changed) when the slot or the attachment does not exist.
  bool setAttachment(const String& slotName, const String& attachmentName);
  IkConstraint* findIkConstraint(const String& constraintName);
  TransformConstraint* findTransformConstraint(const String& constraintName);
  PathConstraint* findPathConstraint(const String& constraintName);
  // Axis-aligned bounds of region and mesh attachments; outVertexBuffer is scratch space.
  void getBounds(float& outX, float& outY, float& outWidth, float& outHeight, Vector<float>& outVertexBuffer);
  Bone* getRootBone();
  void update(float delta) { _time += delta; }

  SkeletonData* getData() { return _data; }
  Vector<Bone*>& getBones() { return _bones; }
  Vector<Updatable*>& getUpdateCacheList() { return _updateCache; }
  Vector<Slot*>& getSlots() { return _slots; }
  Vector<Slot*>& getDrawOrder() { return _drawOrder; }
  Vector<IkConstraint*>& getIkConstraints() { return _ikConstraints; }
  Vector<PathConstraint*>& getPathConstraints() { return _pathConstraints; }
  Vector<TransformConstraint*>& getTransformConstraints() { return _transformConstraints; }
  Skin* getSkin() { return _skin; }
  Color& getColor() { return _color; }
  SPINE_PROPERTY(float, Time, _time)
  void setPosition(float x, float y) {
    _x = x;
    _y = y;
  }
  SPINE_PROPERTY(float, X, _x)
  SPINE_PROPERTY(float, Y, _y)
  SPINE_PROPERTY(float, ScaleX, _scaleX)
  SPINE_PROPERTY(float, ScaleY, _scaleY)

 private:
  void sortIkConstraint(IkConstraint* constraint);
  void sortPathConstraint(PathConstraint* constraint);
  void sortTransformConstraint(TransformConstraint* constraint);
  void sortPathConstraintAttachment(Skin* skin, size_t slotIndex, Bone& slotBone);
  void sortPathConstraintAttachment(Attachment* attachment, Bone& slotBone);
  void sortBone(Bone* bone);
  static void sortReset(Vector<Bone*>& bones);

  SkeletonData* _data;
  Vector<Bone*> _bones;
  Vector<Slot*> _slots;
  // The bones and the slots, each in one block of 64-byte aligned objects: the pose and the draw walk go
  // through them in order, and a bone's first cache line holds what applying timelines touches.
  void* _boneBlock{nullptr};
  void* _slotBlock{nullptr};
  size_t _blockBones{0}, _blockSlots{0};
  Vector<Slot*> _drawOrder;
  Vector<IkConstraint*> _ikConstraints;
  Vector<TransformConstraint*> _transformConstraints;
  Vector<PathConstraint*> _pathConstraints;
  Vector<Updatable*> _updateCache;
  // The cache's leading bones of the block, as updateCache left them (see updateWorldTransform).
  Vector<Bone*> _passBones;
  Skin* _skin{nullptr};
  Color _color{1, 1, 1, 1};
  float _time{0};
  float _scaleX{1}, _scaleY{1};
  float _x{0}, _y{0};
};

}  // namespace spine
