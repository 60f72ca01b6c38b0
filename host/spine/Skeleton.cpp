// Bones, slots and the skeleton: world transforms, setup poses, skins and the update order.
#include "spine/Skeleton.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "spine/MathUtil.h"
#include "spine/SkeletonData.h"

namespace spine {

// Bones hold a local pose and turn it into a 2x2 world matrix plus position, multiplying by the
// parent bone's matrix or, at a root, by the skeleton's scale and position. The skeleton builds
// bones, slots and constraints from shared setup data, then sorts bones and constraints into an
// update cache where everything an entry depends on comes earlier. Posing is a walk over that
// cache, so a change of skin has to rebuild it, while a change of local values only needs another
// updateWorldTransform. Slots reach the skeleton through their bone and look up attachments in the
// current skin first, then in the default one.
SPINE_RTTI_IMPL(Updatable, SpineObject)
SPINE_RTTI_IMPL(Bone, Updatable)
SPINE_RTTI_IMPL(Slot, SpineObject)
SPINE_RTTI_IMPL(Skeleton, SpineObject)

bool Bone::yDown = false;

// The flag is shared by all skeletons and read at every update, so a change shows only after the
// next updateWorldTransform. It works by negating the skeleton's Y scale.
void Bone::setYDown(bool inValue) { yDown = inValue; }
bool Bone::isYDown() { return yDown; }

// Fills only the local pose; the world matrix is computed by a later update. The bone keeps
// references to its data and skeleton, so both must outlive it.
Bone::Bone(BoneData& data, Skeleton& skeleton, Bone* parent) : _data(data), _parent(parent), _skeleton(skeleton) {
  setToSetupPose();
}

void Bone::update() { updateWorldTransform(_x, _y, _rotation, _scaleX, _scaleY, _shearX, _shearY); }

void Bone::updateWorldTransform() { updateWorldTransform(_x, _y, _rotation, _scaleX, _scaleY, _shearX, _shearY); }

// Poses the bone from the values passed in rather than from its own local fields, and records them
// as the applied pose. The local pose stays untouched, so the next plain update starts from it
// again.
void Bone::updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                                float shearY) {
  _ax = x;
  _ay = y;
  _arotation = rotation;
  _ascaleX = scaleX;
  _ascaleY = scaleY;
  _ashearX = shearX;
  _ashearY = shearY;
  _appliedValid = true;
  worldFrom(x, y, rotation, scaleX, scaleY, shearX, shearY, _skeleton.getScaleX(),
            _skeleton.getScaleY() * (yDown ? -1.F : 1.F));
}

// The matrix is kept as rows (a, b) and (c, d): the column (a, c) is the bone's X axis in world
// space and (b, d) its Y axis. The caller supplies the sines and cosines, with rotation and shear
// already folded into the angles.
[[gnu::always_inline]] inline void Bone::worldFromTrig(float x, float y, float scaleX, float scaleY, float cosX,
                                                       float sinX, float cosY, float sinY, float sx, float sy) {
  // A root has no parent matrix to carry the skeleton's scale and position, so they are applied
  // here. With sx 1 and sy -1 the second row and the Y position change sign. Below the root sx and
  // sy are ignored, because the parent's matrix already contains them.
  if (_parent == nullptr) {
    _a = cosX * scaleX * sx;
    _b = cosY * scaleY * sx;
    _c = sinX * scaleX * sy;
    _d = sinY * scaleY * sy;
    _worldX = x * sx + _skeleton.getX();
    _worldY = y * sy + _skeleton.getY();
    return;
  }
  float pa = _parent->_a, pb = _parent->_b, pc = _parent->_c, pd = _parent->_d;
  _worldX = pa * x + pb * y + _parent->_worldX;
  _worldY = pc * x + pd * y + _parent->_worldY;
  float la = cosX * scaleX, lb = cosY * scaleY;
  float lc = sinX * scaleX, ld = sinY * scaleY;
  _a = pa * la + pb * lc;
  _b = pa * lb + pb * ld;
  _c = pc * la + pd * lc;
  _d = pc * lb + pd * ld;
}

[[gnu::always_inline]] inline void Bone::worldFrom(float x, float y, float rotation, float scaleX, float scaleY,
                                                   float shearX, float shearY, float sx, float sy) {
  // Everything after this branch reads _parent, so a bone without a parent must take it. The Y
  // axis is set at rotation + 90 + shearY, which is a right angle to the X axis when there is no
  // shear.
  if (worldTrigIsLocal()) {
    float rotationY = rotation + 90 + shearY;
    worldFromTrig(x, y, scaleX, scaleY, MathUtil::cosDeg(rotation + shearX), MathUtil::sinDeg(rotation + shearX),
                  MathUtil::cosDeg(rotationY), MathUtil::sinDeg(rotationY), sx, sy);
    return;
  }

  // The position follows the parent in full whatever the transform mode; the mode decides only
  // what the axes inherit.
  float pa = _parent->_a, pb = _parent->_b, pc = _parent->_c, pd = _parent->_d;
  _worldX = pa * x + pb * y + _parent->_worldX;
  _worldY = pc * x + pd * y + _parent->_worldY;

  switch (_data.getTransformMode()) {
    case TransformMode_Normal:
      return;
    // The axes come from the bone's own rotation, scale and shear alone. The skeleton's scale is
    // still applied after the switch.
    case TransformMode_OnlyTranslation: {
      float rotationY = rotation + 90 + shearY;
      _a = MathUtil::cosDeg(rotation + shearX) * scaleX;
      _b = MathUtil::cosDeg(rotationY) * scaleY;
      _c = MathUtil::sinDeg(rotation + shearX) * scaleX;
      _d = MathUtil::sinDeg(rotationY) * scaleY;
      break;
    }
    // Keeps the parent's scale but drops its rotation and mirroring. Take a parent turned by 90
    // degrees with scales 2 and 1, so pa 0, pb -1, pc 2, pd 0, under a skeleton scale of 1. Then s
    // is 2 / 4 = 0.5, pb becomes 1, pd 0 and prx 90. A bone with rotation 0 ends with the matrix
    // 1, 0, 0, 2: upright, and stretched upwards because the parent's long axis points up.
    case TransformMode_NoRotationOrReflection: {
      float s = pa * pa + pc * pc, prx;
      if (s > 0.0001F) {
        // The determinant must be taken before pa and pc are divided by the skeleton's scale and
        // before pb and pd are replaced. Its absolute value is what removes the mirroring.
        s = std::fabs(pa * pd - pb * pc) / s;
        pa /= sx;
        pc /= sy;
        pb = pc * s;
        pd = pa * s;
        prx = MathUtil::atan2(pc, pa) * MathUtil::Rad_Deg;
      } else {
        // The parent's X axis has almost no length, so its angle is meaningless and dividing by s
        // would blow up. The angle is taken from the Y axis instead.
        pa = 0;
        pc = 0;
        prx = 90 - MathUtil::atan2(pd, pb) * MathUtil::Rad_Deg;
      }
      float rx = rotation + shearX - prx, ry = rotation + shearY - prx + 90;
      float la = MathUtil::cosDeg(rx) * scaleX, lb = MathUtil::cosDeg(ry) * scaleY;
      float lc = MathUtil::sinDeg(rx) * scaleX, ld = MathUtil::sinDeg(ry) * scaleY;
      _a = pa * la - pb * lc;
      _b = pa * lb - pb * ld;
      _c = pc * la + pd * lc;
      _d = pc * lb + pd * ld;
      break;
    }
    case TransformMode_NoScale:
    // Both modes turn the bone's X direction by the parent, then bring it back to unit length. The
    // skeleton's scale is divided out first because it is multiplied in again after the switch.
    // With a parent scaled by 2 and 3 and rotation 0, (za, zc) goes from (2, 0) to (1, 0) and the
    // Y axis becomes (0, 1).
    case TransformMode_NoScaleOrReflection: {
      float cosine = MathUtil::cosDeg(rotation), sine = MathUtil::sinDeg(rotation);
      float za = (pa * cosine + pb * sine) / sx;
      float zc = (pc * cosine + pd * sine) / sy;
      float s = std::sqrt(za * za + zc * zc);
      // A direction shorter than the threshold is left as it is rather than divided by nearly
      // zero. The second square root therefore gives about 1 normally and a tiny length in the
      // collapsed case, and that length also sizes the Y axis.
      if (s > 0.00001F) s = 1 / s;
      za *= s;
      zc *= s;
      s = std::sqrt(za * za + zc * zc);
      // Plain NoScale keeps a mirrored parent mirrored by flipping the Y axis. A flip that comes
      // from the skeleton's own scale must not count, since the final multiplication brings it
      // back: with pa 1, pd -1 and sy -1 both sides are true and s stays positive, while with sy 1
      // it turns negative.
      if (_data.getTransformMode() == TransformMode_NoScale && (pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0))) {
        s = -s;
      }
      float r = MathUtil::Pi / 2 + MathUtil::atan2(zc, za);
      float zb = MathUtil::cos(r) * s, zd = MathUtil::sin(r) * s;
      float la = MathUtil::cosDeg(shearX) * scaleX, lb = MathUtil::cosDeg(90 + shearY) * scaleY;
      float lc = MathUtil::sinDeg(shearX) * scaleX, ld = MathUtil::sinDeg(90 + shearY) * scaleY;
      _a = za * la + zb * lc;
      _b = za * lb + zb * ld;
      _c = zc * la + zd * lc;
      _d = zc * lb + zd * ld;
      break;
    }
  }
  // The modes above work without the skeleton's scale, so it is put back here, sx on the X row and
  // sy on the Y row.
  _a *= sx;
  _b *= sx;
  _c *= sy;
  _d *= sy;
}

// Resets the local pose only. World and applied values keep their old contents until the bone is
// updated.
void Bone::setToSetupPose() {
  _x = _data.getX();
  _y = _data.getY();
  _rotation = _data.getRotation();
  _scaleX = _data.getScaleX();
  _scaleY = _data.getScaleY();
  _shearX = _data.getShearX();
  _shearY = _data.getShearY();
}

// Applies the inverse of the world matrix to the offset from the bone's origin. With a and d 2, b
// and c 0 and the origin at (10, 0), the world point (14, 0) becomes (2, 0). A matrix that cannot
// be inverted gives (0, 0) instead of a division by zero.
void Bone::worldToLocal(float worldX, float worldY, float& outLocalX, float& outLocalY) {
  float det = _a * _d - _b * _c;
  float invDet = det != 0 ? 1 / det : 0;
  float x = worldX - _worldX, y = worldY - _worldY;
  outLocalX = x * _d * invDet - y * _b * invDet;
  outLocalY = y * _a * invDet - x * _c * invDet;
}

void Bone::localToWorld(float localX, float localY, float& outWorldX, float& outWorldY) {
  outWorldX = localX * _a + localY * _b + _worldX;
  outWorldY = localX * _c + localY * _d + _worldY;
}

// Returns an angle that fits the bone's rotation field, not one relative to its current direction.
// The world matrix already contains the rotation and X shear, so they are added back in: an
// unscaled, unsheared root at 30 degrees maps world 30 to 0 + 30 = 30.
float Bone::worldToLocalRotation(float worldRotation) {
  float sine = MathUtil::sinDeg(worldRotation), cosine = MathUtil::cosDeg(worldRotation);
  return MathUtil::atan2(_a * sine - _c * cosine, _d * cosine - _b * sine) * MathUtil::Rad_Deg + _rotation - _shearX;
}

float Bone::localToWorldRotation(float localRotation) {
  // The matrix already turns by rotation and shear, so only the difference from the bone's current
  // angle may go through it. For an unscaled, unsheared root at 30 degrees, an input of 30 becomes
  // 0 and comes out as world 30.
  localRotation -= _rotation - _shearX;
  float sine = MathUtil::sinDeg(localRotation), cosine = MathUtil::cosDeg(localRotation);
  return MathUtil::atan2(cosine * _c + sine * _d, cosine * _a + sine * _b) * MathUtil::Rad_Deg;
}

void Bone::rotateWorld(float degrees) {
  // All four old values are copied first because each result mixes two of them. Only the axes
  // turn; the position stays, and child bones do not follow until they are updated.
  float a = _a, b = _b, c = _c, d = _d;
  float cosine = MathUtil::cosDeg(degrees), sine = MathUtil::sinDeg(degrees);
  _a = cosine * a - sine * c;
  _b = cosine * b - sine * d;
  _c = sine * a + cosine * c;
  _d = sine * b + cosine * d;
  // The applied pose no longer matches the matrix; updateAppliedTransform can derive it again.
  _appliedValid = false;
}

float Bone::getWorldToLocalRotationX() {
  if (_parent == nullptr) return _arotation;
  Bone* p = _parent;
  // Passes the bone's X axis through the parent's inverse matrix. The determinant is left out
  // because only the direction of the result matters, not its length.
  return MathUtil::atan2(p->_a * _c - p->_c * _a, p->_d * _a - p->_b * _c) * MathUtil::Rad_Deg;
}

float Bone::getWorldToLocalRotationY() {
  if (_parent == nullptr) return _arotation;
  Bone* p = _parent;
  return MathUtil::atan2(p->_a * _d - p->_c * _b, p->_d * _b - p->_b * _d) * MathUtil::Rad_Deg;
}

float Bone::getWorldRotationX() { return MathUtil::atan2(_c, _a) * MathUtil::Rad_Deg; }
float Bone::getWorldRotationY() { return MathUtil::atan2(_d, _b) * MathUtil::Rad_Deg; }
float Bone::getWorldScaleX() { return std::sqrt(_a * _a + _c * _c); }
float Bone::getWorldScaleY() { return std::sqrt(_b * _b + _d * _d); }

// Works backwards from the world matrix to the applied pose, for a matrix that was changed
// directly. Different poses can give the same matrix, so the values may differ from those first
// set: X shear always comes back as 0, its effect moved into rotation and Y shear.
void Bone::updateAppliedTransform() {
  _appliedValid = true;
  float pa, pb, pc, pd, pwx, pwy;
  if (_parent == nullptr) {
    // The skeleton's own placement stands in for a parent.
    pa = _skeleton.getScaleX();
    pb = 0;
    pc = 0;
    pd = _skeleton.getScaleY() * (yDown ? -1.F : 1.F);
    pwx = _skeleton.getX();
    pwy = _skeleton.getY();
  } else {
    pa = _parent->_a;
    pb = _parent->_b;
    pc = _parent->_c;
    pd = _parent->_d;
    pwx = _parent->_worldX;
    pwy = _parent->_worldY;
  }
  float det = pa * pd - pb * pc;
  // A parent flattened to zero area has no inverse. Using 0 makes the position and the relative
  // axes 0, and the fallback for a collapsed X axis then handles the rest.
  float pid = det != 0 ? 1 / det : 0;
  float dx = _worldX - pwx, dy = _worldY - pwy;
  _ax = dx * pd * pid - dy * pb * pid;
  _ay = dy * pa * pid - dx * pc * pid;
  float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
  float ra = ia * _a - ib * _c, rb = ia * _b - ib * _d, rc = id * _c - ic * _a, rd = id * _d - ic * _b;
  _ashearX = 0;
  // ra to rd are the bone's axes relative to the parent. With ra 0, rb -3, rc 2 and rd 0 the X
  // scale is 2, the determinant 6, the Y scale 6 / 2 = 3, the Y shear 0 and the rotation 90.
  _ascaleX = std::sqrt(ra * ra + rc * rc);
  if (_ascaleX > 0.0001F) {
    float rdet = ra * rd - rb * rc;
    _ascaleY = rdet / _ascaleX;
    _ashearY = MathUtil::atan2(ra * rb + rc * rd, rdet) * MathUtil::Rad_Deg;
    _arotation = MathUtil::atan2(rc, ra) * MathUtil::Rad_Deg;
  } else {
    // With no usable X axis, dividing by its length is avoided, and scale and rotation are read
    // from the Y axis alone.
    _ascaleX = 0;
    _ascaleY = std::sqrt(rb * rb + rd * rd);
    _ashearY = 0;
    _arotation = 90 - MathUtil::atan2(rd, rb) * MathUtil::Rad_Deg;
  }
}

// The setup pose looks up an attachment through the bone's skeleton, so that skeleton must already
// have its data pointer when slots are built.
Slot::Slot(SlotData& data, Bone& bone)
    : _data(data), _bone(bone), _color(1, 1, 1, 1), _hasDarkColor(data.hasDarkColor()), _darkColor(0, 0, 0, 0) {
  setToSetupPose();
}

Skeleton& Slot::getSkeleton() { return _bone.getSkeleton(); }

void Slot::setAttachment(Attachment* inValue) {
  // Setting the same attachment again is a no-op: deform values and the attachment time both
  // survive.
  if (_attachment == inValue) return;
  // Deform values carry over between attachments deformed by the same timelines.
  bool keepDeform = inValue != nullptr && _attachment != nullptr &&
                    inValue->getRTTI().instanceOf(VertexAttachment::rtti) &&
                    _attachment->getRTTI().instanceOf(VertexAttachment::rtti) &&
                    static_cast<VertexAttachment*>(inValue)->getDeformAttachment() ==
                        static_cast<VertexAttachment*>(_attachment)->getDeformAttachment();
  if (!keepDeform) _deform.clear();
  _attachment = inValue;
  _attachmentTime = getSkeleton().getTime();
}

float Slot::getAttachmentTime() { return getSkeleton().getTime() - _attachmentTime; }
// What is stored is the skeleton time at which the attachment would have been set, so the age
// grows by itself. At skeleton time 5, setting 2 stores 3; at time 6 the getter returns 3.
void Slot::setAttachmentTime(float inValue) { _attachmentTime = getSkeleton().getTime() - inValue; }

void Slot::setToSetupPose() {
  _color = _data.getColor();
  if (_hasDarkColor) _darkColor = _data.getDarkColor();
  if (_data.getAttachmentName().isEmpty()) {
    setAttachment(nullptr);
  } else {
    // Clearing the pointer first gets past the early return in setAttachment. An attachment that
    // is found is then always set afresh, with its deform values cleared and its time restarted,
    // even if it was already showing.
    _attachment = nullptr;
    setAttachment(getSkeleton().getAttachment(_data.getIndex(), _data.getAttachmentName()));
  }
}

namespace {

// Alignment in bytes of the objects in a block. The address masks below work only while this is a
// power of two.
constexpr size_t kLine = 64;

// Size of T rounded up to whole lines, used as the distance between neighbours in a block. A size
// of 200 gives 256, 64 stays 64 and 65 gives 128.
template <typename T>
constexpr size_t alignedSize() {
  return (sizeof(T) + kLine - 1) / kLine * kLine;
}

// Room for count objects of T, each on a cache-line boundary: the block (freed with releaseBlock) and the
// first object's address.
template <typename T>
char* blockFor(size_t count, void*& block) {
  // The extra kLine - 1 bytes leave room to move the start up to a boundary: a block at 0x1010 has
  // its first object at 0x1040. The unshifted address must be kept in block, since that is the one
  // to free. A null result sends the constructor to plain new for each object.
  block = count == 0 ? nullptr : SpineExtension::alloc<char>(count * alignedSize<T>() + kLine - 1, __FILE__, __LINE__);
  if (block == nullptr) return nullptr;
  auto at = (reinterpret_cast<uintptr_t>(block) + kLine - 1) & ~uintptr_t{kLine - 1};
  return reinterpret_cast<char*>(at);
}

// Destroys the objects of list (those in the block in place, any other one put in the list later with
// delete) and gives the block back.
template <typename T>
void releaseBlock(Vector<T*>& list, void*& block, size_t count) {
  // Must round exactly as blockFor does, because the aligned address is not stored. The range test
  // that follows decides between an in-place destructor call and delete, and delete on an address
  // inside the block would corrupt the heap.
  auto* first = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + kLine - 1) & ~uintptr_t{kLine - 1});
  for (size_t i = 0; i < list.size(); ++i) {
    auto* at = reinterpret_cast<char*>(list[i]);
    if (block != nullptr && at >= first && at < first + count * alignedSize<T>()) {
      list[i]->~T();
      SpineExtension::destroyedInPlace(at);
    } else {
      delete list[i];
    }
  }
  list.clear();
  if (block != nullptr) SpineExtension::free(block, __FILE__, __LINE__);
  block = nullptr;
}

}  // namespace

Skeleton::Skeleton(SkeletonData* skeletonData) : _data(skeletonData) {
  Vector<BoneData*>& bones = _data->getBones();
  _bones.ensureCapacity(bones.size());
  char* boneAt = blockFor<Bone>(bones.size(), _boneBlock);
  _blockBones = bones.size();
  for (size_t i = 0; i < bones.size(); ++i) {
    BoneData* data = bones[i];
    // Parents are looked up among the bones already created, so the data must list each parent
    // before its children.
    Bone* parent = data->getParent() != nullptr ? _bones[static_cast<size_t>(data->getParent()->getIndex())] : nullptr;
    Bone* bone = boneAt != nullptr ? new (boneAt + i * alignedSize<Bone>()) Bone(*data, *this, parent)
                                   : new Bone(*data, *this, parent);
    if (parent != nullptr) parent->_children.add(bone);
    _bones.add(bone);
  }
  // Slots hold references to bones and therefore come after all of them. The initial draw order is
  // the slot order.
  Vector<SlotData*>& slots = _data->getSlots();
  char* slotAt = blockFor<Slot>(slots.size(), _slotBlock);
  _blockSlots = slots.size();
  for (size_t i = 0; i < slots.size(); ++i) {
    SlotData* data = slots[i];
    Bone& bone = *_bones[static_cast<size_t>(data->getBoneData().getIndex())];
    Slot* slot = slotAt != nullptr ? new (slotAt + i * alignedSize<Slot>()) Slot(*data, bone) : new Slot(*data, bone);
    _slots.add(slot);
    _drawOrder.add(slot);
  }
  for (size_t i = 0; i < _data->getIkConstraints().size(); ++i) {
    _ikConstraints.add(new IkConstraint(*_data->getIkConstraints()[i], *this));
  }
  for (size_t i = 0; i < _data->getTransformConstraints().size(); ++i) {
    _transformConstraints.add(new TransformConstraint(*_data->getTransformConstraints()[i], *this));
  }
  for (size_t i = 0; i < _data->getPathConstraints().size(); ++i) {
    _pathConstraints.add(new PathConstraint(*_data->getPathConstraints()[i], *this));
  }
  // Comes last because it sorts the bones and all three kinds of constraint together.
  updateCache();
}

Skeleton::~Skeleton() {
  // Slots go before the bones they refer to. The counts are those taken at construction, so a list
  // that has since grown does not widen the address range treated as part of the block.
  releaseBlock(_slots, _slotBlock, _blockSlots);
  releaseBlock(_bones, _boneBlock, _blockBones);
  for (size_t i = 0; i < _ikConstraints.size(); ++i) delete _ikConstraints[i];
  for (size_t i = 0; i < _transformConstraints.size(); ++i) delete _transformConstraints[i];
  for (size_t i = 0; i < _pathConstraints.size(); ++i) delete _pathConstraints[i];
}

// Rebuilds the cache from nothing, so manual edits to it are lost. It has to run again when the
// skin, the bones or the constraints change, as it also decides which bones and constraints are
// active.
void Skeleton::updateCache() {
  _updateCache.clear();
  for (size_t i = 0; i < _bones.size(); ++i) {
    Bone* bone = _bones[i];
    // Here _sorted means "do not add". Bones that need a skin start out marked, so sortBone passes
    // over them unless the current skin lists them.
    bone->_sorted = bone->_data.getSkinRequired();
    bone->_active = !bone->_sorted;
  }
  if (_skin != nullptr) {
    Vector<BoneData*>& skinBones = _skin->getBones();
    for (size_t i = 0; i < skinBones.size(); ++i) {
      size_t index = static_cast<size_t>(skinBones[i]->getIndex());
      if (index >= _bones.size()) continue;
      // The whole chain up to the root is activated, since a bone cannot be posed without its
      // ancestors.
      for (Bone* bone = _bones[index]; bone != nullptr; bone = bone->_parent) {
        bone->_sorted = false;
        bone->_active = true;
      }
    }
  }
  // Constraints by ascending order; equal orders keep IK, transform, path.
  size_t total = _ikConstraints.size() + _transformConstraints.size() + _pathConstraints.size();
  size_t done = 0;
  size_t order = 0;
  // Each pass handles the constraints of one order value and finds the next higher one, so gaps
  // and repeats are fine. Orders 0, 2, 2 and 5 take three passes, at 0, 2 and 5. The work grows
  // with the number of distinct orders, not with their size.
  while (done < total) {
    size_t next = static_cast<size_t>(-1);
    for (size_t i = 0; i < _ikConstraints.size(); ++i) {
      size_t o = _ikConstraints[i]->getData().getOrder();
      if (o == order) {
        sortIkConstraint(_ikConstraints[i]);
        ++done;
      } else if (o > order && o < next) {
        next = o;
      }
    }
    for (size_t i = 0; i < _transformConstraints.size(); ++i) {
      size_t o = _transformConstraints[i]->getData().getOrder();
      if (o == order) {
        sortTransformConstraint(_transformConstraints[i]);
        ++done;
      } else if (o > order && o < next) {
        next = o;
      }
    }
    for (size_t i = 0; i < _pathConstraints.size(); ++i) {
      size_t o = _pathConstraints[i]->getData().getOrder();
      if (o == order) {
        sortPathConstraint(_pathConstraints[i]);
        ++done;
      } else if (o > order && o < next) {
        next = o;
      }
    }
    if (next == static_cast<size_t>(-1)) break;
    order = next;
  }
  // Adds the bones no constraint asked for, and those that were reset so that they follow a
  // constraint.
  for (size_t i = 0; i < _bones.size(); ++i) sortBone(_bones[i]);
  // The leading run of the cache made of the skeleton's own block bones, which updateWorldTransform poses
  // inline while the cache still holds them.
  _passBones.clear();
  const auto first = (reinterpret_cast<uintptr_t>(_boneBlock) + kLine - 1) & ~uintptr_t{kLine - 1};
  const uintptr_t span = _boneBlock != nullptr ? _blockBones * alignedSize<Bone>() : 0;
  for (size_t i = 0; i < _updateCache.size(); ++i) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(_updateCache[i]) - first;
    // The subtraction is unsigned, so an address below the block wraps to a huge offset and fails
    // the same test as one above it. Without a block the span is 0 and nothing matches.
    if (offset >= span || offset % alignedSize<Bone>() != 0) break;
    _passBones.add(static_cast<Bone*>(_updateCache[i]));
  }
}

namespace {
bool skinHas(Skin* skin, ConstraintData* data) { return skin != nullptr && skin->getConstraints().contains(data); }
}  // namespace

// Target and first constrained bone go ahead of the constraint, the bones below go after it. With
// upper, lower and hand in a chain under root, a target also under root, and a constraint on upper
// and lower, the cache reads root, target, upper, constraint, hand.
void Skeleton::sortIkConstraint(IkConstraint* constraint) {
  ConstraintData* data = &constraint->getData();
  Bone* target = constraint->getTarget();
  constraint->setActive(target != nullptr && target->isActive() && constraint->getBones().size() > 0 &&
                        (!data->getSkinRequired() || skinHas(_skin, data)));
  if (!constraint->isActive()) return;
  sortBone(target);
  Vector<Bone*>& constrained = constraint->getBones();
  Bone* parent = constrained[0];
  sortBone(parent);
  _updateCache.add(constraint);
  sortReset(parent->_children);
  // Marked as done without an entry of its own after the constraint, so a later sort of its
  // children does not add it again and overwrite the constraint's result.
  constrained[constrained.size() - 1]->_sorted = true;
}

void Skeleton::sortPathConstraint(PathConstraint* constraint) {
  ConstraintData* data = &constraint->getData();
  Slot* slot = constraint->getTarget();
  constraint->setActive(slot != nullptr && slot->getBone().isActive() &&
                        (!data->getSkinRequired() || skinHas(_skin, data)));
  if (!constraint->isActive()) return;
  size_t slotIndex = static_cast<size_t>(slot->getData().getIndex());
  Bone& slotBone = slot->getBone();
  // The slot may show a path from the current skin, from the default skin or one set directly. The
  // bones of all of them are placed ahead of the constraint, so switching between those paths
  // needs no new sort.
  if (_skin != nullptr) sortPathConstraintAttachment(_skin, slotIndex, slotBone);
  if (_data->getDefaultSkin() != nullptr && _data->getDefaultSkin() != _skin) {
    sortPathConstraintAttachment(_data->getDefaultSkin(), slotIndex, slotBone);
  }
  sortPathConstraintAttachment(slot->getAttachment(), slotBone);
  Vector<Bone*>& constrained = constraint->getBones();
  for (size_t i = 0; i < constrained.size(); ++i) sortBone(constrained[i]);
  _updateCache.add(constraint);
  for (size_t i = 0; i < constrained.size(); ++i) sortReset(constrained[i]->_children);
  // A separate loop, because one constrained bone can be a child of another: resetting the
  // parent's children would clear a mark set too early.
  for (size_t i = 0; i < constrained.size(); ++i) constrained[i]->_sorted = true;
}

void Skeleton::sortTransformConstraint(TransformConstraint* constraint) {
  ConstraintData* data = &constraint->getData();
  Bone* target = constraint->getTarget();
  constraint->setActive(target != nullptr && target->isActive() &&
                        (!data->getSkinRequired() || skinHas(_skin, data)));
  if (!constraint->isActive()) return;
  sortBone(target);
  Vector<Bone*>& constrained = constraint->getBones();
  // A local constraint places only the parents ahead of itself. The constrained bones get no entry
  // here, though one may remain from earlier sorting. Otherwise the bones themselves must be posed
  // first.
  if (constraint->getData().isLocal()) {
    for (size_t i = 0; i < constrained.size(); ++i) {
      if (constrained[i]->_parent != nullptr) sortBone(constrained[i]->_parent);
    }
  } else {
    for (size_t i = 0; i < constrained.size(); ++i) sortBone(constrained[i]);
  }
  _updateCache.add(constraint);
  for (size_t i = 0; i < constrained.size(); ++i) sortReset(constrained[i]->_children);
  for (size_t i = 0; i < constrained.size(); ++i) constrained[i]->_sorted = true;
}

void Skeleton::sortPathConstraintAttachment(Skin* skin, size_t slotIndex, Bone& slotBone) {
  for (auto e = skin->getAttachments(); e.hasNext();) {
    Skin::AttachmentMap::Entry& entry = e.next();
    if (entry._slotIndex == slotIndex) sortPathConstraintAttachment(entry._attachment, slotBone);
  }
}

void Skeleton::sortPathConstraintAttachment(Attachment* attachment, Bone& slotBone) {
  if (attachment == nullptr || !attachment->getRTTI().isExactly(PathAttachment::rtti)) return;
  Vector<size_t>& pathBones = static_cast<PathAttachment*>(attachment)->getBones();
  // A path without a bone list moves with its slot's bone alone.
  if (pathBones.size() == 0) {
    sortBone(&slotBone);
    return;
  }
  // The list is a run of groups, each a count followed by that many bone indices. For 2, 4, 7, 1,
  // 4 the bones 4 and 7 are sorted, then 4 again, which does nothing. A count reaching past the
  // end is cut off there.
  for (size_t i = 0; i < pathBones.size();) {
    size_t n = pathBones[i++];
    n += i;
    while (i < n && i < pathBones.size()) {
      size_t b = pathBones[i++];
      if (b < _bones.size()) sortBone(_bones[b]);
    }
  }
}

// Adds a bone after its ancestors, at most once until sortReset clears its mark. A bone that was
// reset can appear in the cache twice, before and after a constraint.
void Skeleton::sortBone(Bone* bone) {
  if (bone->_sorted) return;
  if (bone->_parent != nullptr) sortBone(bone->_parent);
  bone->_sorted = true;
  _updateCache.add(bone);
}

// Clears the marks of bones below a constrained one, so they are added again behind the
// constraint. It descends only through bones that were marked.
void Skeleton::sortReset(Vector<Bone*>& bones) {
  for (size_t i = 0; i < bones.size(); ++i) {
    Bone* bone = bones[i];
    // Inactive bones carry the mark to stay out of the cache; clearing it would let the final loop
    // add them.
    if (!bone->_active) continue;
    if (bone->_sorted) sortReset(bone->_children);
    bone->_sorted = false;
  }
}

void Skeleton::printUpdateCache() {
  for (size_t i = 0; i < _updateCache.size(); ++i) {
    Updatable* u = _updateCache[i];
    const char* kind = u->getRTTI().getClassName();
    const char* name = "";
    if (u->getRTTI().isExactly(Bone::rtti)) name = static_cast<Bone*>(u)->getData().getName().buffer();
    else if (u->getRTTI().isExactly(IkConstraint::rtti)) name = static_cast<IkConstraint*>(u)->getData().getName().buffer();
    else if (u->getRTTI().isExactly(TransformConstraint::rtti)) name = static_cast<TransformConstraint*>(u)->getData().getName().buffer();
    else if (u->getRTTI().isExactly(PathConstraint::rtti)) name = static_cast<PathConstraint*>(u)->getData().getName().buffer();
    std::printf("%s %s\n", kind, name != nullptr ? name : "");
  }
}

void Skeleton::updateWorldTransform() {
  // Every bone's applied pose starts from its local pose. The inline pass below neither reads nor writes
  // applied poses, and each bone's own update stores its local pose as applied, so doing this first for
  // all bones leaves every applied pose as updating them one by one would.
  Bone* const* bones = _bones.buffer();
  for (size_t b = 0, n = _bones.size(); b < n; ++b) {
    Bone* bone = bones[b];
    bone->_ax = bone->_x;
    bone->_ay = bone->_y;
    bone->_arotation = bone->_rotation;
    bone->_ascaleX = bone->_scaleX;
    bone->_ascaleY = bone->_scaleY;
    bone->_ashearX = bone->_shearX;
    bone->_ashearY = bone->_shearY;
    bone->_appliedValid = true;
  }
  const size_t count = _updateCache.size();
  Updatable* const* items = _updateCache.buffer();
  // While the cache holds what updateCache put there and those are bones of the skeleton's own block (no
  // constraint, the usual case), they are posed inline with the skeleton's scale read once. At the first
  // other item (a constraint, or the cache edited since) the rest of the cache updates as usual.
  Bone* const* pass = _passBones.buffer();
  // The cache may have been shortened since it was built, so the inline loop is bounded by both
  // lists. The pointer comparison in its condition then catches entries that were replaced or
  // moved.
  const size_t own = count < _passBones.size() ? count : _passBones.size();
  size_t i = 0;
  const float sx = _scaleX, sy = _scaleY * (Bone::yDown ? -1.F : 1.F);
  for (; i < own && items[i] == pass[i]; ++i) {
    Bone* bone = pass[i];
    if (bone->worldTrigIsLocal()) {
      const float rotation = bone->_rotation, rotationY = rotation + 90 + bone->_shearY;
      const float rotationX = rotation + bone->_shearX;
      const float cosX = MathUtil::cosDeg(rotationX), sinX = MathUtil::sinDeg(rotationX);
      const float cosY = MathUtil::cosDeg(rotationY), sinY = MathUtil::sinDeg(rotationY);
      bone->worldFromTrig(bone->_x, bone->_y, bone->_scaleX, bone->_scaleY, cosX, sinX, cosY, sinY, sx, sy);
    } else {
      bone->worldFrom(bone->_x, bone->_y, bone->_rotation, bone->_scaleX, bone->_scaleY, bone->_shearX,
                      bone->_shearY, sx, sy);
    }
  }
  // Bones of the skeleton's own block are told apart by their address and updated without the virtual call.
  const auto first = (reinterpret_cast<uintptr_t>(_boneBlock) + kLine - 1) & ~uintptr_t{kLine - 1};
  const uintptr_t span = _boneBlock != nullptr ? _blockBones * alignedSize<Bone>() : 0;
  for (; i < count; ++i) {
    Updatable* item = items[i];
    const uintptr_t offset = reinterpret_cast<uintptr_t>(item) - first;
    if (offset < span && offset % alignedSize<Bone>() == 0) {
      // Naming the class makes this a direct call. The address test has already shown that the
      // item is one of the block's bones.
      static_cast<Bone*>(item)->Bone::update();
    } else {
      item->update();
    }
  }
}

// Hangs the skeleton on a bone, which may belong to another skeleton and must already have an
// up-to-date world transform. A null parent means the ordinary update.
void Skeleton::updateWorldTransform(Bone* parent) {
  if (parent == nullptr) {
    updateWorldTransform();
    return;
  }
  Bone* root = getRootBone();
  if (root == nullptr) return;
  float pa = parent->_a, pb = parent->_b, pc = parent->_c, pd = parent->_d;
  // The skeleton's position, taken in the parent's space, places the root; the root's own x and y
  // are not used.
  root->_worldX = pa * _x + pb * _y + parent->_worldX;
  root->_worldY = pc * _x + pd * _y + parent->_worldY;
  float rotationY = root->_rotation + 90 + root->_shearY;
  float la = MathUtil::cosDeg(root->_rotation + root->_shearX) * root->_scaleX;
  float lb = MathUtil::cosDeg(rotationY) * root->_scaleY;
  float lc = MathUtil::sinDeg(root->_rotation + root->_shearX) * root->_scaleX;
  float ld = MathUtil::sinDeg(rotationY) * root->_scaleY;
  root->_a = (pa * la + pb * lc) * _scaleX;
  root->_b = (pa * lb + pb * ld) * _scaleX;
  root->_c = (pc * la + pd * lc) * _scaleY;
  root->_d = (pc * lb + pd * ld) * _scaleY;
  for (size_t i = 0; i < _updateCache.size(); ++i) {
    // The root is skipped because its own update would overwrite the matrix just computed.
    if (_updateCache[i] != root) _updateCache[i]->update();
  }
}

void Skeleton::setToSetupPose() {
  setBonesToSetupPose();
  setSlotsToSetupPose();
}

// Also puts the constraints' mixes and settings back to their setup values. World transforms are
// not recomputed, so updateWorldTransform has to follow before the pose is visible.
void Skeleton::setBonesToSetupPose() {
  for (size_t i = 0; i < _bones.size(); ++i) _bones[i]->setToSetupPose();
  for (size_t i = 0; i < _ikConstraints.size(); ++i) {
    IkConstraint* c = _ikConstraints[i];
    IkConstraintData& d = c->getData();
    c->setMix(d.getMix());
    c->setSoftness(d.getSoftness());
    c->setBendDirection(d.getBendDirection());
    c->setCompress(d.getCompress());
    c->setStretch(d.getStretch());
  }
  for (size_t i = 0; i < _transformConstraints.size(); ++i) {
    TransformConstraint* c = _transformConstraints[i];
    TransformConstraintData& d = c->getData();
    c->setRotateMix(d.getRotateMix());
    c->setTranslateMix(d.getTranslateMix());
    c->setScaleMix(d.getScaleMix());
    c->setShearMix(d.getShearMix());
  }
  for (size_t i = 0; i < _pathConstraints.size(); ++i) {
    PathConstraint* c = _pathConstraints[i];
    PathConstraintData& d = c->getData();
    c->setPosition(d.getPosition());
    c->setSpacing(d.getSpacing());
    c->setRotateMix(d.getRotateMix());
    c->setTranslateMix(d.getTranslateMix());
  }
}

void Skeleton::setSlotsToSetupPose() {
  // Drops any reordering and goes back to slot order. The attachments restored afterwards are
  // looked up in the current skin, so set the skin before calling this.
  _drawOrder.clear();
  for (size_t i = 0; i < _slots.size(); ++i) _drawOrder.add(_slots[i]);
  for (size_t i = 0; i < _slots.size(); ++i) _slots[i]->setToSetupPose();
}

// A linear search where the first match wins, as in the other find methods; keep the result rather
// than searching every frame.
Bone* Skeleton::findBone(const String& boneName) {
  for (size_t i = 0; i < _bones.size(); ++i) {
    if (_bones[i]->getData().getName() == boneName) return _bones[i];
  }
  return nullptr;
}

int Skeleton::findBoneIndex(const String& boneName) {
  for (size_t i = 0; i < _bones.size(); ++i) {
    if (_bones[i]->getData().getName() == boneName) return static_cast<int>(i);
  }
  return -1;
}

Slot* Skeleton::findSlot(const String& slotName) {
  for (size_t i = 0; i < _slots.size(); ++i) {
    if (_slots[i]->getData().getName() == slotName) return _slots[i];
  }
  return nullptr;
}

int Skeleton::findSlotIndex(const String& slotName) {
  for (size_t i = 0; i < _slots.size(); ++i) {
    if (_slots[i]->getData().getName() == slotName) return static_cast<int>(i);
  }
  return -1;
}

// An unknown name returns false and leaves the current skin in place.
bool Skeleton::setSkin(const String& skinName) {
  Skin* skin = _data->findSkin(skinName);
  if (skin == nullptr) return false;
  setSkin(skin);
  return true;
}

void Skeleton::setSkin(Skin* newSkin) {
  if (_skin == newSkin) return;
  if (newSkin != nullptr) {
    if (_skin != nullptr) {
      // attachAll needs the old skin, so _skin is replaced only afterwards.
      newSkin->attachAll(*this, *_skin);
    } else {
      // With no previous skin, only slots whose setup attachment exists in the new skin change;
      // the others keep what they show. A null skin skips this part altogether and leaves every
      // slot's attachment alone.
      for (size_t i = 0; i < _slots.size(); ++i) {
        Slot* slot = _slots[i];
        const String& name = slot->getData().getAttachmentName();
        if (name.isEmpty()) continue;
        Attachment* attachment = newSkin->getAttachment(i, name);
        if (attachment != nullptr) slot->setAttachment(attachment);
      }
    }
  }
  _skin = newSkin;
  // Must come after the assignment, since the new skin decides which skin-dependent bones and
  // constraints are active.
  updateCache();
}

Attachment* Skeleton::getAttachment(const String& slotName, const String& attachmentName) {
  int index = _data->findSlotIndex(slotName);
  return index < 0 ? nullptr : getAttachment(index, attachmentName);
}

Attachment* Skeleton::getAttachment(int slotIndex, const String& attachmentName) {
  if (attachmentName.isEmpty() || slotIndex < 0) return nullptr;
  // The current skin overrides the default one entry by entry, so a skin needs to hold only what
  // differs.
  if (_skin != nullptr) {
    Attachment* attachment = _skin->getAttachment(static_cast<size_t>(slotIndex), attachmentName);
    if (attachment != nullptr) return attachment;
  }
  Skin* defaultSkin = _data->getDefaultSkin();
  return defaultSkin != nullptr ? defaultSkin->getAttachment(static_cast<size_t>(slotIndex), attachmentName) : nullptr;
}

bool Skeleton::setAttachment(const String& slotName, const String& attachmentName) {
  int index = findSlotIndex(slotName);
  if (index < 0) return false;
  Slot* slot = _slots[static_cast<size_t>(index)];
  // An empty name is a request to clear the slot and counts as success. A name found in neither
  // skin returns false and leaves the slot as it was.
  if (attachmentName.isEmpty()) {
    slot->setAttachment(nullptr);
    return true;
  }
  Attachment* attachment = getAttachment(index, attachmentName);
  if (attachment == nullptr) return false;
  slot->setAttachment(attachment);
  return true;
}

IkConstraint* Skeleton::findIkConstraint(const String& constraintName) {
  for (size_t i = 0; i < _ikConstraints.size(); ++i) {
    if (_ikConstraints[i]->getData().getName() == constraintName) return _ikConstraints[i];
  }
  return nullptr;
}

TransformConstraint* Skeleton::findTransformConstraint(const String& constraintName) {
  for (size_t i = 0; i < _transformConstraints.size(); ++i) {
    if (_transformConstraints[i]->getData().getName() == constraintName) return _transformConstraints[i];
  }
  return nullptr;
}

PathConstraint* Skeleton::findPathConstraint(const String& constraintName) {
  for (size_t i = 0; i < _pathConstraints.size(); ++i) {
    if (_pathConstraints[i]->getData().getName() == constraintName) return _pathConstraints[i];
  }
  return nullptr;
}

// Measures the regions and meshes on active bones from their world vertices, so
// updateWorldTransform must have run first. The buffer is scratch space reused for each slot and
// ends up holding only the last one measured.
void Skeleton::getBounds(float& outX, float& outY, float& outWidth, float& outHeight, Vector<float>& outVertexBuffer) {
  float minX = 3.4e38F, minY = 3.4e38F, maxX = -3.4e38F, maxY = -3.4e38F;
  for (size_t i = 0; i < _drawOrder.size(); ++i) {
    Slot* slot = _drawOrder[i];
    if (!slot->getBone().isActive()) continue;
    Attachment* attachment = slot->getAttachment();
    size_t count = 0;
    if (attachment != nullptr && attachment->getRTTI().isExactly(RegionAttachment::rtti)) {
      // Four corners with an x and a y each.
      count = 8;
      outVertexBuffer.setSize(8, 0);
      static_cast<RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), outVertexBuffer, 0);
    } else if (attachment != nullptr && attachment->getRTTI().isExactly(MeshAttachment::rtti)) {
      auto* mesh = static_cast<MeshAttachment*>(attachment);
      count = mesh->getWorldVerticesLength();
      outVertexBuffer.setSize(count, 0);
      mesh->computeWorldVertices(*slot, 0, count, outVertexBuffer, 0);
    }
    for (size_t k = 0; k + 1 < count; k += 2) {
      float x = outVertexBuffer[k], y = outVertexBuffer[k + 1];
      minX = x < minX ? x : minX;
      minY = y < minY ? y : minY;
      maxX = x > maxX ? x : maxX;
      maxY = y > maxY ? y : maxY;
    }
  }
  // The minimum is still above the maximum only if no vertex was seen; the box then becomes all
  // zeros instead of a huge negative size.
  if (minX > maxX) minX = minY = maxX = maxY = 0;
  outX = minX;
  outY = minY;
  outWidth = maxX - minX;
  outHeight = maxY - minY;
}

// The first bone can serve as the root because parents come before their children in the list.
Bone* Skeleton::getRootBone() { return _bones.size() == 0 ? nullptr : _bones[0]; }

}  // namespace spine
