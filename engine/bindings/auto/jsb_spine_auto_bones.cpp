// The skeletal-animation module: skeletons, bones, slots and their data, skins with their attachment
// tables, skeleton bounds and skeleton data.
#include <new>
#include <type_traits>

#include "bindings/auto/jsb_spine_auto_classes.h"

using qn::kit::Present;
using qn::spinejs::arg;
using qn::spinejs::argCount;
using qn::spinejs::kSpineModule;
using qn::spinejs::selfOf;

namespace {

template <typename T, typename... A>
T* makeFrom(A&... a) {
  try {
    return new T(a...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// An attachment stored by a skin's table: a script owner hands it over (the table counts its users and
// deletes it with the last).
void storeAttachment(spine::Attachment* attachment) {
  if (attachment != nullptr) qn::spinejs::handOverNative(attachment);
}

// The table is sized by the slot index: an index past any skeleton's slot count is refused (the runtime
// would grow the table to it, or write past it when that much memory cannot be had).
template <typename T>
bool putAttachment(se::State& s, int line, const char* name) {
  if (!argCount(s, line, 3)) return false;
  T* self = selfOf<T>(s);
  if (self == nullptr) return true;
  size_t slotIndex = 0;
  spine::String attachmentName;
  spine::Attachment* attachment = nullptr;
  if (!arg(s, 0, &slotIndex) || !arg(s, 1, &attachmentName) || !arg(s, 2, &attachment) ||
      slotIndex >= qn::spinejs::kMaxSlotIndex) {
    qn::kit::logConversionFailure(&kSpineModule, line, name);
    return false;
  }
  if constexpr (std::is_same_v<T, spine::Skin>) {
    self->setAttachment(slotIndex, attachmentName, attachment);
  } else {
    self->put(slotIndex, attachmentName, attachment);
  }
  storeAttachment(attachment);
  return true;
}
bool skinSetAttachment(se::State& s) {
  return putAttachment<spine::Skin>(s, __LINE__, "js_spine_Skin_setAttachment");
}
bool mapPut(se::State& s) {
  return putAttachment<spine::Skin::AttachmentMap>(s, __LINE__, "js_spine_Skin_AttachmentMap_put");
}

// A polygon's count says how many of its vertex numbers the hit tests read: never more than it holds.
bool polygonCountSet(se::State& s) {
  auto* self = selfOf<spine::Polygon>(s);
  if (self == nullptr) return true;
  int32_t count = 0;
  if (s.args().empty() || !arg(s, 0, &count) || count < 0 ||
      static_cast<size_t>(count) > self->_vertices.size()) {
    qn::kit::logConversionFailure(&kSpineModule, __LINE__, "js_spine_Polygon__count_set");
    return false;
  }
  self->_count = count;
  return true;
}
bool polygonCountGet(se::State& s) {
  auto* self = selfOf<spine::Polygon>(s);
  if (self != nullptr) s.rval().setInt32(self->_count);
  return true;
}


// Constructor factories (the objects the runtime needs are required: null is refused before it reads).
spine::Bone* newBone(Present<spine::BoneData*> data, Present<spine::Skeleton*> skeleton, spine::Bone* parent) {
  return makeFrom<spine::Bone>(*data.value, *skeleton.value, parent);
}
spine::BoneData* newBoneDataWithParent(int32_t index, spine::String name, spine::BoneData* parent) {
  return makeFrom<spine::BoneData>(index, name, parent);
}
spine::BoneData* newBoneData(int32_t index, spine::String name) { return makeFrom<spine::BoneData>(index, name); }
spine::Skeleton* newSkeleton(Present<spine::SkeletonData*> data) { return makeFrom<spine::Skeleton>(data.value); }
spine::Slot* newSlot(Present<spine::SlotData*> data, Present<spine::Bone*> bone) {
  return makeFrom<spine::Slot>(*data.value, *bone.value);
}
spine::Skin::AttachmentMap::Entry* newEntry(size_t slotIndex, spine::String name, spine::Attachment* attachment) {
  return makeFrom<spine::Skin::AttachmentMap::Entry>(slotIndex, name, attachment);
}
spine::SlotData* newSlotData(int32_t index, spine::String name, Present<spine::BoneData*> bone) {
  return makeFrom<spine::SlotData>(index, name, *bone.value);
}

}  // namespace

bool js_register_spine_Bone(se::Object* ns) {
  using spine::Bone;
  QN_KIT_BEGIN(spine, Bone, spine::Bone, "Bone", nullptr);
  SPINE_CTOR_KEEP(Bone, &newBone);
  // References the runtime hands out are wrapped like pointers (never copied).
  QN_KIT_PROP_RO(spine, Bone, data, +[](Bone& b) { return &b.getData(); });
  QN_KIT_PROP_RO(spine, Bone, skeleton, +[](Bone& b) { return &b.getSkeleton(); });
  QN_KIT_PROP_RO(spine, Bone, parent, &Bone::getParent);
  QN_KIT_PROP_RO(spine, Bone, children, &Bone::getChildren);
  SPINE_GS(Bone, x, X);
  SPINE_GS(Bone, y, Y);
  SPINE_GS(Bone, rotation, Rotation);
  SPINE_GS(Bone, scaleX, ScaleX);
  SPINE_GS(Bone, scaleY, ScaleY);
  SPINE_GS(Bone, shearX, ShearX);
  SPINE_GS(Bone, shearY, ShearY);
  SPINE_GS(Bone, ax, AX);
  SPINE_GS(Bone, ay, AY);
  SPINE_GS(Bone, arotation, ARotation);
  SPINE_GS(Bone, ascaleX, AScaleX);
  SPINE_GS(Bone, ascaleY, AScaleY);
  SPINE_GS(Bone, ashearX, AShearX);
  SPINE_GS(Bone, ashearY, AShearY);
  SPINE_GS(Bone, a, A);
  SPINE_GS(Bone, b, B);
  SPINE_GS(Bone, c, C);
  SPINE_GS(Bone, d, D);
  SPINE_GS(Bone, worldX, WorldX);
  SPINE_GS(Bone, worldY, WorldY);
  SPINE_GS(Bone, appliedValid, AppliedValid);
  QN_KIT_PROP(spine, Bone, active, +[](Bone& b) { return b.isActive(); }, +[](Bone& b, bool v) { b.setActive(v); });
  QN_KIT_METHOD_FN(spine, Bone, update, +[](Bone& b) { b.update(); });
  QN_KIT_METHOD_FN(spine, Bone, updateWorldTransform, static_cast<void (Bone::*)()>(&Bone::updateWorldTransform));
  QN_KIT_METHOD(spine, Bone, setToSetupPose);
  QN_KIT_METHOD(spine, Bone, worldToLocalRotation);
  QN_KIT_METHOD(spine, Bone, localToWorldRotation);
  QN_KIT_METHOD(spine, Bone, rotateWorld);
  QN_KIT_METHOD(spine, Bone, getWorldToLocalRotationX);
  QN_KIT_METHOD(spine, Bone, getWorldToLocalRotationY);
  QN_KIT_METHOD(spine, Bone, getWorldRotationX);
  QN_KIT_METHOD(spine, Bone, getWorldRotationY);
  QN_KIT_METHOD(spine, Bone, getWorldScaleX);
  QN_KIT_METHOD(spine, Bone, getWorldScaleY);
  QN_KIT_METHOD_FN(spine, Bone, updateWorldTransformWith,
                   static_cast<void (Bone::*)(float, float, float, float, float, float, float)>(
                       &Bone::updateWorldTransform));
  QN_KIT_STATIC(spine, Bone, setYDown);
  QN_KIT_STATIC(spine, Bone, isYDown);
  QN_KIT_END(spine, Bone);
}

bool js_register_spine_BoneData(se::Object* ns) {
  using spine::BoneData;
  QN_KIT_BEGIN(spine, BoneData, spine::BoneData, "BoneData", nullptr);
  SPINE_CTOR_SIG(BoneData, 0, &newBoneDataWithParent);
  SPINE_CTOR_SIG(BoneData, 1, &newBoneData);
  SPINE_CTOR_FAMILY(BoneData, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_PROP_RO(spine, BoneData, index, &BoneData::getIndex);
  QN_KIT_PROP_RO(spine, BoneData, name, &BoneData::getName);
  QN_KIT_PROP_RO(spine, BoneData, parent, &BoneData::getParent);
  SPINE_GS(BoneData, length, Length);
  SPINE_GS(BoneData, x, X);
  SPINE_GS(BoneData, y, Y);
  SPINE_GS(BoneData, rotation, Rotation);
  SPINE_GS(BoneData, scaleX, ScaleX);
  SPINE_GS(BoneData, scaleY, ScaleY);
  SPINE_GS(BoneData, shearX, ShearX);
  SPINE_GS(BoneData, shearY, ShearY);
  SPINE_GS(BoneData, transformMode, TransformMode);
  SPINE_GS(BoneData, skinRequired, SkinRequired);
  QN_KIT_END(spine, BoneData);
}

bool js_register_spine_Skeleton(se::Object* ns) {
  using spine::Skeleton;
  using spine::String;
  QN_KIT_BEGIN(spine, Skeleton, spine::Skeleton, "Skeleton", nullptr);
  SPINE_CTOR_KEEP(Skeleton, &newSkeleton);
  QN_KIT_PROP_RO(spine, Skeleton, data, &Skeleton::getData);
  QN_KIT_PROP_RO(spine, Skeleton, bones, &Skeleton::getBones);
  QN_KIT_PROP_RO(spine, Skeleton, slots, &Skeleton::getSlots);
  QN_KIT_PROP_RO(spine, Skeleton, drawOrder, &Skeleton::getDrawOrder);
  QN_KIT_PROP_RO(spine, Skeleton, ikConstraints, &Skeleton::getIkConstraints);
  QN_KIT_PROP_RO(spine, Skeleton, transformConstraints, &Skeleton::getTransformConstraints);
  QN_KIT_PROP_RO(spine, Skeleton, pathConstraints, &Skeleton::getPathConstraints);
  QN_KIT_PROP_RO(spine, Skeleton, _updateCache, &Skeleton::getUpdateCacheList);
  QN_KIT_PROP(spine, Skeleton, skin, &Skeleton::getSkin,
              +[](Skeleton& sk, spine::Skin* skin) { sk.setSkin(skin); });
  QN_KIT_PROP_RO(spine, Skeleton, color, +[](Skeleton& sk) { return &sk.getColor(); });
  SPINE_GS(Skeleton, time, Time);
  SPINE_GS(Skeleton, scaleX, ScaleX);
  SPINE_GS(Skeleton, scaleY, ScaleY);
  SPINE_GS(Skeleton, x, X);
  SPINE_GS(Skeleton, y, Y);
  QN_KIT_METHOD(spine, Skeleton, updateCache);
  QN_KIT_METHOD(spine, Skeleton, printUpdateCache);
  QN_KIT_METHOD_FN(spine, Skeleton, updateWorldTransform,
                   static_cast<void (Skeleton::*)()>(&Skeleton::updateWorldTransform));
  QN_KIT_METHOD(spine, Skeleton, setToSetupPose);
  QN_KIT_METHOD(spine, Skeleton, setBonesToSetupPose);
  QN_KIT_METHOD(spine, Skeleton, setSlotsToSetupPose);
  QN_KIT_METHOD(spine, Skeleton, findBone);
  QN_KIT_METHOD(spine, Skeleton, findBoneIndex);
  QN_KIT_METHOD(spine, Skeleton, findSlot);
  QN_KIT_METHOD(spine, Skeleton, findSlotIndex);
  QN_KIT_METHOD_FN(spine, Skeleton, setSkinByName, +[](Skeleton& sk, const String& name) { sk.setSkin(name); });
  QN_KIT_SIG(spine, Skeleton, getAttachment, 0,
             static_cast<spine::Attachment* (Skeleton::*)(const String&, const String&)>(&Skeleton::getAttachment));
  QN_KIT_SIG(spine, Skeleton, getAttachment, 1,
             static_cast<spine::Attachment* (Skeleton::*)(int, const String&)>(&Skeleton::getAttachment));
  QN_KIT_METHOD_FAMILY(spine, Skeleton, getAttachment, kit_sig_getAttachment_0, kit_sig_getAttachment_1);
  QN_KIT_METHOD_FN(spine, Skeleton, setAttachment,
                   +[](Skeleton& sk, const String& slot, const String& name) { sk.setAttachment(slot, name); });
  QN_KIT_METHOD(spine, Skeleton, findIkConstraint);
  QN_KIT_METHOD(spine, Skeleton, findTransformConstraint);
  QN_KIT_METHOD(spine, Skeleton, findPathConstraint);
  QN_KIT_METHOD(spine, Skeleton, update);
  QN_KIT_METHOD(spine, Skeleton, getRootBone);
  QN_KIT_METHOD(spine, Skeleton, setPosition);
  QN_KIT_METHOD_FN(spine, Skeleton, getAttachmentByName,
                   +[](Skeleton& sk, const std::string& slot, const std::string& name) {
                     return sk.getAttachment(String(slot.c_str()), String(name.c_str()));
                   });
  QN_KIT_END(spine, Skeleton);
}

bool js_register_spine_Slot(se::Object* ns) {
  using spine::Slot;
  QN_KIT_BEGIN(spine, Slot, spine::Slot, "Slot", nullptr);
  SPINE_CTOR_KEEP(Slot, &newSlot);
  QN_KIT_PROP_RO(spine, Slot, data, +[](Slot& s) { return &s.getData(); });
  QN_KIT_PROP_RO(spine, Slot, bone, +[](Slot& s) { return &s.getBone(); });
  QN_KIT_PROP_RO(spine, Slot, color, +[](Slot& s) { return &s.getColor(); });
  QN_KIT_PROP_RO(spine, Slot, darkColor, +[](Slot& s) { return &s.getDarkColor(); });
  QN_KIT_PROP(spine, Slot, attachment, &Slot::getAttachment, &Slot::setAttachment);
  QN_KIT_PROP_RO(spine, Slot, deform, &Slot::getDeform);
  QN_KIT_METHOD(spine, Slot, setToSetupPose);
  QN_KIT_METHOD_FN(spine, Slot, getSkeleton, +[](Slot& s) { return &s.getSkeleton(); });
  QN_KIT_METHOD(spine, Slot, hasDarkColor);
  QN_KIT_METHOD(spine, Slot, getAttachmentTime);
  QN_KIT_METHOD(spine, Slot, setAttachmentTime);
  QN_KIT_END(spine, Slot);
}

bool js_register_spine_Skin(se::Object* ns) {
  using spine::Skin;
  QN_KIT_BEGIN(spine, Skin, spine::Skin, "Skin", nullptr);
  SPINE_CTOR(Skin, &qn::spinejs::make<Skin, const spine::String&>);
  QN_KIT_PROP_RO(spine, Skin, name, &Skin::getName);
  QN_KIT_PROP_RO(spine, Skin, bones, &Skin::getBones);
  QN_KIT_PROP_RO(spine, Skin, constraints, &Skin::getConstraints);
  // The skin takes the attachment over (it deletes it when no skin refers to it any more): a script-made
  // attachment's script object stops owning it.
  SPINE_RAW_METHOD(Skin, setAttachment, &skinSetAttachment);
  QN_KIT_METHOD(spine, Skin, getAttachment);
  QN_KIT_METHOD(spine, Skin, removeAttachment);
  QN_KIT_METHOD_FN(spine, Skin, addSkin, +[](Skin& skin, Present<Skin*> other) { skin.addSkin(other.value); });
  QN_KIT_METHOD_FN(spine, Skin, copySkin, +[](Skin& skin, Present<Skin*> other) { skin.copySkin(other.value); });
  QN_KIT_END(spine, Skin);
}

bool js_register_spine_Skin_AttachmentMap(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(spine, Skin_AttachmentMap, spine::Skin::AttachmentMap, "Skin", "AttachmentMap", nullptr);
  SPINE_RAW_METHOD(Skin_AttachmentMap, put, &mapPut);
  QN_KIT_METHOD(spine, Skin_AttachmentMap, get);
  QN_KIT_METHOD(spine, Skin_AttachmentMap, remove);
  QN_KIT_END(spine, Skin_AttachmentMap);
}

bool js_register_spine_Skin_AttachmentMap_Entry(se::Object* ns) {
  using Entry = spine::Skin::AttachmentMap::Entry;
  QN_KIT_BEGIN_IMPL(spine, Skin_AttachmentMap_Entry, spine::Skin::AttachmentMap::Entry, "Entry",
                    ({"Skin", "AttachmentMap", "Entry"}, ns, nullptr, typeid(spine::Skin::AttachmentMap::Entry).name()));
  SPINE_CTOR(Skin_AttachmentMap_Entry, &newEntry);
  QN_KIT_PROP(spine, Skin_AttachmentMap_Entry, slotIndex, +[](Entry& e) { return e._slotIndex; },
              +[](Entry& e, size_t v) { e._slotIndex = v; });
  QN_KIT_PROP(spine, Skin_AttachmentMap_Entry, name, +[](Entry& e) -> const spine::String& { return e._name; },
              +[](Entry& e, const spine::String& v) { e._name = v; });
  QN_KIT_PROP(spine, Skin_AttachmentMap_Entry, attachment, +[](Entry& e) { return e._attachment; },
              +[](Entry& e, spine::Attachment* v) {
                e._attachment = v;
                storeAttachment(v);  // a table that holds the entry releases what it holds
              });
  QN_KIT_END(spine, Skin_AttachmentMap_Entry);
}

bool js_register_spine_Skin_AttachmentMap_Entries(se::Object* ns) {
  using Entries = spine::Skin::AttachmentMap::Entries;
  QN_KIT_BEGIN_IMPL(spine, Skin_AttachmentMap_Entries, spine::Skin::AttachmentMap::Entries, "Entries",
                    ({"Skin", "AttachmentMap", "Entries"}, ns, nullptr,
                     typeid(spine::Skin::AttachmentMap::Entries).name()));
  QN_KIT_METHOD(spine, Skin_AttachmentMap_Entries, hasNext);
  // Past the end there is no entry: null, never a read beyond the table.
  QN_KIT_METHOD_FN(spine, Skin_AttachmentMap_Entries, next,
                   +[](Entries& e) -> spine::Skin::AttachmentMap::Entry* { return e.hasNext() ? &e.next() : nullptr; });
  QN_KIT_END(spine, Skin_AttachmentMap_Entries);
}

bool js_register_spine_SkeletonBounds(se::Object* ns) {
  using spine::SkeletonBounds;
  QN_KIT_BEGIN(spine, SkeletonBounds, spine::SkeletonBounds, "SkeletonBounds", nullptr);
  SPINE_CTOR_DEFAULT(SkeletonBounds);
  QN_KIT_METHOD(spine, SkeletonBounds, aabbcontainsPoint);
  QN_KIT_METHOD(spine, SkeletonBounds, aabbintersectsSegment);
  QN_KIT_METHOD_FN(spine, SkeletonBounds, aabbIntersectsSkeleton,
                   +[](SkeletonBounds& b, Present<SkeletonBounds*> other) {
                     return b.aabbIntersectsSkeleton(*other.value);
                   });
  QN_KIT_SIG(spine, SkeletonBounds, containsPoint, 0,
             +[](SkeletonBounds& b, Present<spine::Polygon*> polygon, float x, float y) {
               return b.containsPoint(polygon.value, x, y);
             });
  QN_KIT_SIG(spine, SkeletonBounds, containsPoint, 1,
             static_cast<spine::BoundingBoxAttachment* (SkeletonBounds::*)(float, float)>(&SkeletonBounds::containsPoint));
  QN_KIT_METHOD_FAMILY(spine, SkeletonBounds, containsPoint, kit_sig_containsPoint_0, kit_sig_containsPoint_1);
  QN_KIT_SIG(spine, SkeletonBounds, intersectsSegment, 0,
             static_cast<spine::BoundingBoxAttachment* (SkeletonBounds::*)(float, float, float, float)>(
                 &SkeletonBounds::intersectsSegment));
  QN_KIT_SIG(spine, SkeletonBounds, intersectsSegment, 1,
             +[](SkeletonBounds& b, Present<spine::Polygon*> polygon, float x1, float y1, float x2, float y2) {
               return b.intersectsSegment(polygon.value, x1, y1, x2, y2);
             });
  QN_KIT_METHOD_FAMILY(spine, SkeletonBounds, intersectsSegment, kit_sig_intersectsSegment_0,
                       kit_sig_intersectsSegment_1);
  QN_KIT_METHOD(spine, SkeletonBounds, getPolygon);
  QN_KIT_METHOD(spine, SkeletonBounds, getWidth);
  QN_KIT_METHOD(spine, SkeletonBounds, getHeight);
  QN_KIT_METHOD_FN(spine, SkeletonBounds, update,
                   +[](SkeletonBounds& b, Present<spine::Skeleton*> skeleton, bool updateAabb) {
                     b.update(*skeleton.value, updateAabb);
                   });
  QN_KIT_END(spine, SkeletonBounds);
}

bool js_register_spine_Polygon(se::Object* ns) {
  QN_KIT_BEGIN(spine, Polygon, spine::Polygon, "Polygon", nullptr);
  SPINE_RAW_PROP(Polygon, _count, &polygonCountGet, &polygonCountSet);
  QN_KIT_END(spine, Polygon);
}

bool js_register_spine_SkeletonData(se::Object* ns) {
  using spine::SkeletonData;
  QN_KIT_BEGIN(spine, SkeletonData, spine::SkeletonData, "SkeletonData", nullptr);
  SPINE_CTOR_DEFAULT(SkeletonData);
  SPINE_GS(SkeletonData, name, Name);
  QN_KIT_PROP_RO(spine, SkeletonData, bones, &SkeletonData::getBones);
  QN_KIT_PROP_RO(spine, SkeletonData, slots, &SkeletonData::getSlots);
  QN_KIT_PROP_RO(spine, SkeletonData, skins, &SkeletonData::getSkins);
  SPINE_GS(SkeletonData, defaultSkin, DefaultSkin);
  QN_KIT_PROP_RO(spine, SkeletonData, events, &SkeletonData::getEvents);
  QN_KIT_PROP_RO(spine, SkeletonData, animations, &SkeletonData::getAnimations);
  QN_KIT_PROP_RO(spine, SkeletonData, ikConstraints, &SkeletonData::getIkConstraints);
  QN_KIT_PROP_RO(spine, SkeletonData, transformConstraints, &SkeletonData::getTransformConstraints);
  QN_KIT_PROP_RO(spine, SkeletonData, pathConstraints, &SkeletonData::getPathConstraints);
  SPINE_GS(SkeletonData, x, X);
  SPINE_GS(SkeletonData, y, Y);
  SPINE_GS(SkeletonData, width, Width);
  SPINE_GS(SkeletonData, height, Height);
  SPINE_GS(SkeletonData, version, Version);
  SPINE_GS(SkeletonData, hash, Hash);
  SPINE_GS(SkeletonData, fps, Fps);
  SPINE_GS(SkeletonData, imagesPath, ImagesPath);
  SPINE_GS(SkeletonData, audioPath, AudioPath);
  QN_KIT_METHOD(spine, SkeletonData, findBone);
  QN_KIT_METHOD(spine, SkeletonData, findBoneIndex);
  QN_KIT_METHOD(spine, SkeletonData, findSlot);
  QN_KIT_METHOD(spine, SkeletonData, findSlotIndex);
  QN_KIT_METHOD(spine, SkeletonData, findSkin);
  QN_KIT_METHOD(spine, SkeletonData, findEvent);
  QN_KIT_METHOD(spine, SkeletonData, findAnimation);
  QN_KIT_METHOD(spine, SkeletonData, findIkConstraint);
  QN_KIT_METHOD(spine, SkeletonData, findTransformConstraint);
  QN_KIT_METHOD(spine, SkeletonData, findPathConstraint);
  QN_KIT_METHOD(spine, SkeletonData, findPathConstraintIndex);
  QN_KIT_END(spine, SkeletonData);
}

bool js_register_spine_SlotData(se::Object* ns) {
  using spine::SlotData;
  QN_KIT_BEGIN(spine, SlotData, spine::SlotData, "SlotData", nullptr);
  SPINE_CTOR_KEEP(SlotData, &newSlotData);
  QN_KIT_PROP_RO(spine, SlotData, index, &SlotData::getIndex);
  QN_KIT_PROP_RO(spine, SlotData, name, &SlotData::getName);
  QN_KIT_PROP_RO(spine, SlotData, boneData, +[](SlotData& d) { return &d.getBoneData(); });
  QN_KIT_PROP_RO(spine, SlotData, color, +[](SlotData& d) { return &d.getColor(); });
  QN_KIT_PROP_RO(spine, SlotData, darkColor, +[](SlotData& d) { return &d.getDarkColor(); });
  SPINE_GS(SlotData, attachmentName, AttachmentName);
  SPINE_GS(SlotData, blendMode, BlendMode);
  QN_KIT_METHOD(spine, SlotData, hasDarkColor);
  QN_KIT_METHOD(spine, SlotData, setHasDarkColor);
  QN_KIT_END(spine, SlotData);
}
