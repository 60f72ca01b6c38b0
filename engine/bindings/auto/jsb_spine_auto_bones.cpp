// The skeletal-animation module: skeletons, bones, slots and their data, skins with their attachment
// tables, skeleton bounds and skeleton data.
#include <new>
#include <type_traits>

#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
// Binds skeletons, their parts, skins and bounds to script. Small factories build the native
// objects after the required arguments have been checked, and hand-written callbacks guard the two
// places where a number from script governs memory access: the slot index of a skin's table and
// the vertex count of a polygon. An attachment stored through these callbacks or through an entry
// changes hands, so that its script object no longer deletes it. The register functions then
// publish the classes, with nested classes after their outer ones.
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;
using qn::spinejs::arg;
using qn::spinejs::argCount;
using qn::spinejs::kSpineModule;
using qn::spinejs::selfOf;

namespace {

// Arguments are taken as non-const references, so objects reach the runtime constructor without a
// copy and a temporary will not bind. T is named by the caller and the rest is deduced. Only
// running out of memory is caught, and it gives null.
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
  // Works from the native pointer, so script objects that wrap the attachment are found through
  // the wrapper map. An attachment that script does not own is left as it is.
  if (attachment != nullptr) qn::spinejs::handOverNative(attachment);
}

// The table is sized by the slot index: an index past any skeleton's slot count is refused (the runtime
// would grow the table to it, or write past it when that much memory cannot be had).
template <typename T>
bool putAttachment(se::State& s, int line, const char* name) {
  // Shared by the skin and its bare table, which take the same three arguments under different
  // method names.
  if (!argCount(s, line, 3)) return false;
  T* self = selfOf<T>(s);
  if (self == nullptr) return true;
  size_t slotIndex = 0;
  spine::String attachmentName;
  spine::Attachment* attachment = nullptr;
  // The bound is exclusive: kMaxSlotIndex itself is refused. It is tested last, after the index
  // has been converted, and nothing has been stored when the call fails.
  if (!arg(s, 0, &slotIndex) || !arg(s, 1, &attachmentName) || !arg(s, 2, &attachment) ||
      slotIndex >= qn::spinejs::kMaxSlotIndex) {
    qn::kit::logConversionFailure(&kSpineModule, line, name);
    return false;
  }
  // The branch not taken is discarded at compile time, so neither class needs the other's method.
  if constexpr (std::is_same_v<T, spine::Skin>) {
    self->setAttachment(slotIndex, attachmentName, attachment);
  } else {
    self->put(slotIndex, attachmentName, attachment);
  }
  // Done after the table holds the attachment; a refused call returns earlier and leaves the
  // script object as owner.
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
  // The limit counts single numbers and not points, and the full size is allowed: with 6 numbers
  // stored, 0 to 6 pass while 7 and -1 are refused. The negative test comes before the cast to an
  // unsigned type.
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
  // Without a native object the return value is left untouched.
  if (self != nullptr) s.rval().setInt32(self->_count);
  return true;
}


// Constructor factories (the objects the runtime needs are required: null is refused before it reads).
spine::Bone* newBone(Present<spine::BoneData*> data, Present<spine::Skeleton*> skeleton, spine::Bone* parent) {
  // Data and skeleton can be dereferenced because Present has refused null. The parent stays a
  // plain pointer, since a root bone has none.
  return makeFrom<spine::Bone>(*data.value, *skeleton.value, parent);
}
spine::BoneData* newBoneDataWithParent(int32_t index, spine::String name, spine::BoneData* parent) {
  return makeFrom<spine::BoneData>(index, name, parent);
}
// The two-argument form leaves the parent to the runtime's default, so script need not pass null
// for a root bone.
spine::BoneData* newBoneData(int32_t index, spine::String name) { return makeFrom<spine::BoneData>(index, name); }
// The skeleton's constructor takes a pointer to its data, unlike the bone and slot constructors,
// which take references.
spine::Skeleton* newSkeleton(Present<spine::SkeletonData*> data) { return makeFrom<spine::Skeleton>(data.value); }
spine::Slot* newSlot(Present<spine::SlotData*> data, Present<spine::Bone*> bone) {
  return makeFrom<spine::Slot>(*data.value, *bone.value);
}
spine::Skin::AttachmentMap::Entry* newEntry(size_t slotIndex, spine::String name, spine::Attachment* attachment) {
  return makeFrom<spine::Skin::AttachmentMap::Entry>(slotIndex, name, attachment);
}
// The bone is required, since slot data holds a reference to it and a reference cannot be empty.
spine::SlotData* newSlotData(int32_t index, spine::String name, Present<spine::BoneData*> bone) {
  return makeFrom<spine::SlotData>(index, name, *bone.value);
}

}  // namespace

bool js_register_spine_Bone(se::Object* ns) {
  using spine::Bone;
  QN_KIT_BEGIN(spine, Bone, spine::Bone, "Bone", nullptr);
  // A bone refers to its data and skeleton and does not copy them, so both must outlive it.
  // Skeleton, Slot and SlotData use the same constructor form and likewise refer to their
  // arguments.
  SPINE_CTOR_KEEP(&newBone);
  // References the runtime hands out are wrapped like pointers (never copied).
  QN_KIT_PROP_RO(data, +[](Bone& b) { return &b.getData(); });
  QN_KIT_PROP_RO(skeleton, +[](Bone& b) { return &b.getSkeleton(); });
  QN_KIT_PROP_RO(parent, &Bone::getParent);
  QN_KIT_PROP_RO(children, &Bone::getChildren);
  SPINE_GS(x, X);
  SPINE_GS(y, Y);
  SPINE_GS(rotation, Rotation);
  SPINE_GS(scaleX, ScaleX);
  SPINE_GS(scaleY, ScaleY);
  SPINE_GS(shearX, ShearX);
  SPINE_GS(shearY, ShearY);
  SPINE_GS(ax, AX);
  SPINE_GS(ay, AY);
  // From here to ashearY these are the applied counterparts of rotation to shearY: the pose the
  // runtime last applied, kept apart from the local values that script normally edits.
  SPINE_GS(arotation, ARotation);
  SPINE_GS(ascaleX, AScaleX);
  SPINE_GS(ascaleY, AScaleY);
  SPINE_GS(ashearX, AShearX);
  SPINE_GS(ashearY, AShearY);
  SPINE_GS(a, A);
  SPINE_GS(b, B);
  SPINE_GS(c, C);
  SPINE_GS(d, D);
  SPINE_GS(worldX, WorldX);
  SPINE_GS(worldY, WorldY);
  SPINE_GS(appliedValid, AppliedValid);
  // The getter is called isActive, which does not fit the get and set pair of SPINE_GS, so both
  // accessors are written out.
  QN_KIT_PROP(active, +[](Bone& b) { return b.isActive(); }, +[](Bone& b, bool v) { b.setActive(v); });
  QN_KIT_METHOD_FN(update, +[](Bone& b) { b.update(); });
  // The runtime overloads this name; the cast selects the form without arguments.
  QN_KIT_METHOD_FN(updateWorldTransform, static_cast<void (Bone::*)()>(&Bone::updateWorldTransform));
  QN_KIT_METHOD(setToSetupPose);
  QN_KIT_METHOD(worldToLocalRotation);
  QN_KIT_METHOD(localToWorldRotation);
  QN_KIT_METHOD(rotateWorld);
  QN_KIT_METHOD(getWorldToLocalRotationX);
  QN_KIT_METHOD(getWorldToLocalRotationY);
  QN_KIT_METHOD(getWorldRotationX);
  QN_KIT_METHOD(getWorldRotationY);
  QN_KIT_METHOD(getWorldScaleX);
  QN_KIT_METHOD(getWorldScaleY);
  // The seven-number overload gets a script name of its own, so the two forms need no choice by
  // argument count.
  QN_KIT_METHOD_FN(updateWorldTransformWith,
                   static_cast<void (Bone::*)(float, float, float, float, float, float, float)>(
                       &Bone::updateWorldTransform));
  // A static setting shared by all bones: changing it affects every skeleton and not just one.
  QN_KIT_STATIC(setYDown);
  QN_KIT_STATIC(isYDown);
  QN_KIT_END();
}

bool js_register_spine_BoneData(se::Object* ns) {
  using spine::BoneData;
  QN_KIT_BEGIN(spine, BoneData, spine::BoneData, "BoneData", nullptr);
  // The first signature takes index, name and parent, the second only index and name. Both are
  // listed in the family below, which makes them one script constructor.
  SPINE_CTOR_SIG(0, &newBoneDataWithParent);
  SPINE_CTOR_SIG(1, &newBoneData);
  SPINE_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  // Index, name and parent are set by the constructor and have no setter.
  QN_KIT_PROP_RO(index, &BoneData::getIndex);
  QN_KIT_PROP_RO(name, &BoneData::getName);
  QN_KIT_PROP_RO(parent, &BoneData::getParent);
  SPINE_GS(length, Length);
  SPINE_GS(x, X);
  SPINE_GS(y, Y);
  SPINE_GS(rotation, Rotation);
  SPINE_GS(scaleX, ScaleX);
  SPINE_GS(scaleY, ScaleY);
  SPINE_GS(shearX, ShearX);
  SPINE_GS(shearY, ShearY);
  SPINE_GS(transformMode, TransformMode);
  SPINE_GS(skinRequired, SkinRequired);
  QN_KIT_END();
}

bool js_register_spine_Skeleton(se::Object* ns) {
  using spine::Skeleton;
  using spine::String;
  QN_KIT_BEGIN(spine, Skeleton, spine::Skeleton, "Skeleton", nullptr);
  SPINE_CTOR_KEEP(&newSkeleton);
  QN_KIT_PROP_RO(data, &Skeleton::getData);
  QN_KIT_PROP_RO(bones, &Skeleton::getBones);
  QN_KIT_PROP_RO(slots, &Skeleton::getSlots);
  QN_KIT_PROP_RO(drawOrder, &Skeleton::getDrawOrder);
  QN_KIT_PROP_RO(ikConstraints, &Skeleton::getIkConstraints);
  QN_KIT_PROP_RO(transformConstraints, &Skeleton::getTransformConstraints);
  QN_KIT_PROP_RO(pathConstraints, &Skeleton::getPathConstraints);
  // The underscore keeps this list apart from the updateCache method, which is bound on the same
  // class below.
  QN_KIT_PROP_RO(_updateCache, &Skeleton::getUpdateCacheList);
  // The runtime's setSkin is overloaded on a skin and on a name. The property takes the skin, and
  // the name form is bound as setSkinByName.
  QN_KIT_PROP(skin, &Skeleton::getSkin,
              +[](Skeleton& sk, spine::Skin* skin) { sk.setSkin(skin); });
  // Colours live inside their object: views that keep its script object alive, dropped when the runtime
  // frees the object (the free hook).
  QN_KIT_PROP_RO(color, +[](Skeleton& sk) -> spine::Color& { return sk.getColor(); });
  SPINE_GS(time, Time);
  SPINE_GS(scaleX, ScaleX);
  SPINE_GS(scaleY, ScaleY);
  SPINE_GS(x, X);
  SPINE_GS(y, Y);
  // Rebuilds the order in which bones and constraints are updated, so it belongs after a change to
  // the skeleton's bones or constraints.
  QN_KIT_METHOD(updateCache);
  QN_KIT_METHOD(printUpdateCache);
  // The cast picks the overload without arguments; a bare member name would be ambiguous.
  QN_KIT_METHOD_FN(updateWorldTransform,
                   static_cast<void (Skeleton::*)()>(&Skeleton::updateWorldTransform));
  QN_KIT_METHOD(setToSetupPose);
  QN_KIT_METHOD(setBonesToSetupPose);
  QN_KIT_METHOD(setSlotsToSetupPose);
  // The find methods return null when nothing has the name, and the index forms return -1.
  QN_KIT_METHOD(findBone);
  QN_KIT_METHOD(findBoneIndex);
  QN_KIT_METHOD(findSlot);
  QN_KIT_METHOD(findSlotIndex);
  QN_KIT_METHOD_FN(setSkinByName, +[](Skeleton& sk, const String& name) { sk.setSkin(name); });
  // The two signatures differ in the first argument: a slot name here, a slot index in the next
  // one. The second argument is the attachment name in both.
  QN_KIT_SIG(getAttachment, 0,
             static_cast<spine::Attachment* (Skeleton::*)(const String&, const String&)>(&Skeleton::getAttachment));
  QN_KIT_SIG(getAttachment, 1,
             static_cast<spine::Attachment* (Skeleton::*)(int, const String&)>(&Skeleton::getAttachment));
  QN_KIT_METHOD_FAMILY(getAttachment, kit_sig_getAttachment_0, kit_sig_getAttachment_1);
  QN_KIT_METHOD_FN(setAttachment,
                   +[](Skeleton& sk, const String& slot, const String& name) { sk.setAttachment(slot, name); });
  QN_KIT_METHOD(findIkConstraint);
  QN_KIT_METHOD(findTransformConstraint);
  QN_KIT_METHOD(findPathConstraint);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(getRootBone);
  QN_KIT_METHOD(setPosition);
  QN_KIT_METHOD_FN(getAttachmentByName,
                   +[](Skeleton& sk, const std::string& slot, const std::string& name) {
                     // The names arrive as standard strings and are rebuilt as runtime strings.
                     // They pass through c_str, so a name with a zero character inside ends there.
                     return sk.getAttachment(String(slot.c_str()), String(name.c_str()));
                   });
  QN_KIT_END();
}

bool js_register_spine_Slot(se::Object* ns) {
  using spine::Slot;
  QN_KIT_BEGIN(spine, Slot, spine::Slot, "Slot", nullptr);
  SPINE_CTOR_KEEP(&newSlot);
  // The runtime returns references here; taking the address hands script the slot's own data and
  // bone.
  QN_KIT_PROP_RO(data, +[](Slot& s) { return &s.getData(); });
  QN_KIT_PROP_RO(bone, +[](Slot& s) { return &s.getBone(); });
  QN_KIT_PROP_RO(color, +[](Slot& s) -> spine::Color& { return s.getColor(); });
  QN_KIT_PROP_RO(darkColor, +[](Slot& s) -> spine::Color& { return s.getDarkColor(); });
  // Unlike a skin, a slot only shows an attachment and does not delete it, so setting one involves
  // no handover.
  QN_KIT_PROP(attachment, &Slot::getAttachment, &Slot::setAttachment);
  QN_KIT_PROP_RO(deform, &Slot::getDeform);
  QN_KIT_METHOD(setToSetupPose);
  QN_KIT_METHOD_FN(getSkeleton, +[](Slot& s) { return &s.getSkeleton(); });
  // The dark colour object exists in any case, so script asks here whether it is in use before
  // relying on darkColor.
  QN_KIT_METHOD(hasDarkColor);
  QN_KIT_METHOD(getAttachmentTime);
  QN_KIT_METHOD(setAttachmentTime);
  QN_KIT_END();
}

bool js_register_spine_Skin(se::Object* ns) {
  using spine::Skin;
  QN_KIT_BEGIN(spine, Skin, spine::Skin, "Skin", nullptr);
  // A skin is made from its name alone and starts without attachments, which then come in through
  // setAttachment, addSkin or copySkin.
  SPINE_CTOR(&qn::spinejs::make<Skin, const spine::String&>);
  QN_KIT_PROP_RO(name, &Skin::getName);
  QN_KIT_PROP_RO(bones, &Skin::getBones);
  QN_KIT_PROP_RO(constraints, &Skin::getConstraints);
  // The skin takes the attachment over (it deletes it when no skin refers to it any more): a script-made
  // attachment's script object stops owning it.
  SPINE_RAW_METHOD(setAttachment, &skinSetAttachment);
  QN_KIT_METHOD(getAttachment);
  QN_KIT_METHOD(removeAttachment);
  // Adding shares the other skin's attachments, whereas copySkin stores copies of them.
  QN_KIT_METHOD_FN(addSkin, +[](Skin& skin, Present<Skin*> other) { skin.addSkin(other.value); });
  QN_KIT_METHOD_FN(copySkin, +[](Skin& skin, Present<Skin*> other) { skin.copySkin(other.value); });
  QN_KIT_END();
}

bool js_register_spine_Skin_AttachmentMap(se::Object* ns) {
  // Published inside Skin, so the script object of Skin has to exist first; the module's class
  // table gives that order.
  QN_KIT_BEGIN_NESTED(spine, Skin_AttachmentMap, spine::Skin::AttachmentMap, "Skin", "AttachmentMap", nullptr);
  SPINE_RAW_METHOD(put, &mapPut);
  QN_KIT_METHOD(get);
  QN_KIT_METHOD(remove);
  QN_KIT_END();
}

bool js_register_spine_Skin_AttachmentMap_Entry(se::Object* ns) {
  using Entry = spine::Skin::AttachmentMap::Entry;
  // The class sits three levels deep, so the full script path is given. The parentheses keep its
  // commas from splitting the macro's argument.
  QN_KIT_BEGIN_IMPL(spine, Skin_AttachmentMap_Entry, Skin_AttachmentMap_Entry,
                    spine::Skin::AttachmentMap::Entry, "Entry",
                    ({"Skin", "AttachmentMap", "Entry"}, ns, nullptr, typeid(spine::Skin::AttachmentMap::Entry).name()));
  SPINE_CTOR(&newEntry);
  // The entry has plain fields and no accessors, so each property reads and writes its field
  // through a pair of small functions.
  QN_KIT_PROP(slotIndex, +[](Entry& e) { return e._slotIndex; },
              +[](Entry& e, size_t v) { e._slotIndex = v; });
  QN_KIT_PROP(name, +[](Entry& e) -> const spine::String& { return e._name; },
              +[](Entry& e, const spine::String& v) { e._name = v; });
  QN_KIT_PROP(attachment, +[](Entry& e) { return e._attachment; },
              +[](Entry& e, spine::Attachment* v) {
                // Null is allowed and empties the entry; storeAttachment then has nothing to hand
                // over.
                e._attachment = v;
                storeAttachment(v);  // a table that holds the entry releases what it holds
              });
  QN_KIT_END();
}

bool js_register_spine_Skin_AttachmentMap_Entries(se::Object* ns) {
  using Entries = spine::Skin::AttachmentMap::Entries;
  QN_KIT_BEGIN_IMPL(spine, Skin_AttachmentMap_Entries, Skin_AttachmentMap_Entries,
                    spine::Skin::AttachmentMap::Entries, "Entries",
                    ({"Skin", "AttachmentMap", "Entries"}, ns, nullptr,
                     typeid(spine::Skin::AttachmentMap::Entries).name()));
  // A forward walk over the table: script calls hasNext and then next until hasNext is false.
  // There is no constructor here.
  QN_KIT_METHOD(hasNext);
  // Past the end there is no entry: null, never a read beyond the table.
  QN_KIT_METHOD_FN(next,
                   +[](Entries& e) -> spine::Skin::AttachmentMap::Entry* { return e.hasNext() ? &e.next() : nullptr; });
  QN_KIT_END();
}

bool js_register_spine_SkeletonBounds(se::Object* ns) {
  using spine::SkeletonBounds;
  QN_KIT_BEGIN(spine, SkeletonBounds, spine::SkeletonBounds, "SkeletonBounds", nullptr);
  SPINE_CTOR_DEFAULT();
  // The mixed capitals follow the runtime's own method names, since this macro binds a method
  // under its native name.
  QN_KIT_METHOD(aabbcontainsPoint);
  QN_KIT_METHOD(aabbintersectsSegment);
  QN_KIT_METHOD_FN(aabbIntersectsSkeleton,
                   +[](SkeletonBounds& b, Present<SkeletonBounds*> other) {
                     return b.aabbIntersectsSkeleton(*other.value);
                   });
  // With a polygon and a point the answer concerns that polygon alone. The form with only a point
  // searches all polygons and returns the bounding box attachment that was hit, or null.
  QN_KIT_SIG(containsPoint, 0,
             +[](SkeletonBounds& b, Present<spine::Polygon*> polygon, float x, float y) {
               return b.containsPoint(polygon.value, x, y);
             });
  QN_KIT_SIG(containsPoint, 1,
             static_cast<spine::BoundingBoxAttachment* (SkeletonBounds::*)(float, float)>(&SkeletonBounds::containsPoint));
  QN_KIT_METHOD_FAMILY(containsPoint, kit_sig_containsPoint_0, kit_sig_containsPoint_1);
  QN_KIT_SIG(intersectsSegment, 0,
             static_cast<spine::BoundingBoxAttachment* (SkeletonBounds::*)(float, float, float, float)>(
                 &SkeletonBounds::intersectsSegment));
  // Five arguments test the segment against the given polygon; the four-number form above searches
  // them all.
  QN_KIT_SIG(intersectsSegment, 1,
             +[](SkeletonBounds& b, Present<spine::Polygon*> polygon, float x1, float y1, float x2, float y2) {
               return b.intersectsSegment(polygon.value, x1, y1, x2, y2);
             });
  QN_KIT_METHOD_FAMILY(intersectsSegment, kit_sig_intersectsSegment_0,
                       kit_sig_intersectsSegment_1);
  QN_KIT_METHOD(getPolygon);
  QN_KIT_METHOD(getWidth);
  QN_KIT_METHOD(getHeight);
  // Has to run before the hit tests, and again after the skeleton has moved, since the polygons
  // are rebuilt from its current pose. With updateAabb false the enclosing box is not computed, so
  // the box tests and the width and height need true.
  QN_KIT_METHOD_FN(update,
                   +[](SkeletonBounds& b, Present<spine::Skeleton*> skeleton, bool updateAabb) {
                     b.update(*skeleton.value, updateAabb);
                   });
  QN_KIT_END();
}

bool js_register_spine_Polygon(se::Object* ns) {
  QN_KIT_BEGIN(spine, Polygon, spine::Polygon, "Polygon", nullptr);
  // The only member bound here. It uses raw callbacks because a plain field binding would have no
  // range check against the stored vertices.
  SPINE_RAW_PROP(_count, &polygonCountGet, &polygonCountSet);
  QN_KIT_END();
}

bool js_register_spine_SkeletonData(se::Object* ns) {
  using spine::SkeletonData;
  QN_KIT_BEGIN(spine, SkeletonData, spine::SkeletonData, "SkeletonData", nullptr);
  // Starts empty; the lists below have no setters.
  SPINE_CTOR_DEFAULT();
  SPINE_GS(name, Name);
  QN_KIT_PROP_RO(bones, &SkeletonData::getBones);
  QN_KIT_PROP_RO(slots, &SkeletonData::getSlots);
  QN_KIT_PROP_RO(skins, &SkeletonData::getSkins);
  // Can be assigned, unlike the skins list.
  SPINE_GS(defaultSkin, DefaultSkin);
  QN_KIT_PROP_RO(events, &SkeletonData::getEvents);
  QN_KIT_PROP_RO(animations, &SkeletonData::getAnimations);
  QN_KIT_PROP_RO(ikConstraints, &SkeletonData::getIkConstraints);
  QN_KIT_PROP_RO(transformConstraints, &SkeletonData::getTransformConstraints);
  QN_KIT_PROP_RO(pathConstraints, &SkeletonData::getPathConstraints);
  SPINE_GS(x, X);
  SPINE_GS(y, Y);
  SPINE_GS(width, Width);
  SPINE_GS(height, Height);
  SPINE_GS(version, Version);
  SPINE_GS(hash, Hash);
  SPINE_GS(fps, Fps);
  SPINE_GS(imagesPath, ImagesPath);
  SPINE_GS(audioPath, AudioPath);
  QN_KIT_METHOD(findBone);
  // The index forms return -1 when the name is unknown, whereas the object forms return null, so
  // test the result before using it as an index.
  QN_KIT_METHOD(findBoneIndex);
  QN_KIT_METHOD(findSlot);
  QN_KIT_METHOD(findSlotIndex);
  QN_KIT_METHOD(findSkin);
  QN_KIT_METHOD(findEvent);
  QN_KIT_METHOD(findAnimation);
  QN_KIT_METHOD(findIkConstraint);
  QN_KIT_METHOD(findTransformConstraint);
  QN_KIT_METHOD(findPathConstraint);
  QN_KIT_METHOD(findPathConstraintIndex);
  QN_KIT_END();
}

bool js_register_spine_SlotData(se::Object* ns) {
  using spine::SlotData;
  QN_KIT_BEGIN(spine, SlotData, spine::SlotData, "SlotData", nullptr);
  // Keeps a reference to the bone data, as the bone and slot constructors do with their arguments.
  SPINE_CTOR_KEEP(&newSlotData);
  QN_KIT_PROP_RO(index, &SlotData::getIndex);
  QN_KIT_PROP_RO(name, &SlotData::getName);
  QN_KIT_PROP_RO(boneData, +[](SlotData& d) { return &d.getBoneData(); });
  QN_KIT_PROP_RO(color, +[](SlotData& d) -> spine::Color& { return d.getColor(); });
  QN_KIT_PROP_RO(darkColor, +[](SlotData& d) -> spine::Color& { return d.getDarkColor(); });
  SPINE_GS(attachmentName, AttachmentName);
  SPINE_GS(blendMode, BlendMode);
  QN_KIT_METHOD(hasDarkColor);
  // Writing to the darkColor view does not change this flag, so script sets both when it gives a
  // slot a dark colour.
  QN_KIT_METHOD(setHasDarkColor);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
