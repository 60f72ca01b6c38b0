// The skeletal-animation module: animations and the timeline base, and the attachment family (base,
// vertex, bounding box, clipping, mesh, path, point, region) with the attachment timeline.
#include <algorithm>
#include <new>
#include <vector>

#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
// Binds animations, timelines and attachments to script: hand-written callbacks do the calls that
// need extra rules, and the register functions then publish the classes with them. A callback
// checks the argument count, finds the native object, converts the arguments and calls the
// runtime; a failed conversion is logged and returns false, while a call with no native object
// returns true and does nothing. Ownership runs both ways: copies and linked meshes go out to
// script as owned objects, and timelines given to a new animation leave their script owners.
// Registration follows the module's class table, because a subclass reads its parent's proto
// global when it is registered.
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;
using qn::spinejs::arg;
using qn::spinejs::argCount;
using qn::spinejs::kSpineModule;
using qn::spinejs::selfOf;

namespace {

// Runs apply with the events argument read as a list; the events the timelines fire are appended to the
// script array given (a null or undefined events argument drops them).
template <typename T, bool Loop>
bool applyWithEvents(se::State& s, int line, const char* name) {
  // The animation form has one more argument, the loop flag after the two times, so the events
  // list sits at index 4 there and at index 3 for a timeline.
  constexpr size_t kCount = Loop ? 8 : 7;
  if (!argCount(s, line, kCount)) return false;
  T* self = selfOf<T>(s);
  // With no native object behind the script object the call ends quietly: nothing is applied and
  // no conversion failure is logged.
  if (self == nullptr) return true;
  // Present makes the skeleton required: it is dereferenced below without another check, so null
  // has to fail in the conversion.
  Present<spine::Skeleton*> skeleton;
  float last = 0, time = 0, alpha = 0;
  bool loop = false;
  spine::Vector<spine::Event*> events;
  spine::MixBlend blend{};
  spine::MixDirection direction{};
  size_t i = 0;
  // The chain stops at the first argument that fails, and the index stops advancing with it. The
  // position saved for the events list is therefore exact only when all conversions succeed, which
  // is the one case in which it is used.
  bool ok = arg(s, i++, &skeleton) && arg(s, i++, &last) && arg(s, i++, &time);
  if constexpr (Loop) ok = ok && arg(s, i++, &loop);
  const size_t eventsAt = i;
  ok = ok && arg(s, i++, &events) && arg(s, i++, &alpha) && arg(s, i++, &blend) && arg(s, i++, &direction);
  if (!ok) {
    qn::kit::logConversionFailure(&kSpineModule, line, name);
    return false;
  }
  // Remembers how many events script passed in, so that those are not written back a second time.
  // With 2 given and 3 fired the list ends at 5, and the loop below copies indexes 2, 3 and 4.
  const size_t given = events.size();
  if constexpr (Loop) {
    self->apply(*skeleton.value, last, time, loop, &events, alpha, blend, direction);
  } else {
    self->apply(*skeleton.value, last, time, &events, alpha, blend, direction);
  }
  // The runtime filled a native list of its own, which the script array does not see, so the new
  // events are written back through the original argument.
  const se::Value& out = s.args()[eventsAt];
  if (out.isObject() && out.toObject()->isArray()) {
    se::Object* arr = out.toObject();
    // Writing starts at the array's own length, read after apply has run, and not at the count of
    // converted events, so existing elements are not overwritten.
    uint32_t length = 0;
    arr->getArrayLength(&length);
    for (size_t k = given; k < events.size(); ++k) {
      se::Value e;
      qn::kit::wrapPointer(events[k], &e);
      arr->setArrayElement(length++, e);
    }
  }
  return true;
}

// Seven arguments, no loop flag; the name is the one that a failed conversion reports.
bool timelineApply(se::State& s) {
  return applyWithEvents<spine::Timeline, false>(s, __LINE__, "js_spine_Timeline_apply");
}
bool animationApply(se::State& s) {
  return applyWithEvents<spine::Animation, true>(s, __LINE__, "js_spine_Animation_apply");
}

// The animation owns its timelines: only timelines that their script object still owns (made by script,
// given to no animation yet), each once, are taken; they are handed over to the new animation.
bool takeTimelines(const se::Value& list, std::vector<se::Object*>* owners) {
  // A value that is not an array is refused here even if the list conversion accepted it, because
  // the script objects themselves are needed and not just their native pointers.
  if (!list.isObject() || !list.toObject()->isArray()) return false;
  uint32_t length = 0;
  list.toObject()->getArrayLength(&length);
  for (uint32_t i = 0; i < length; ++i) {
    se::Value e;
    list.toObject()->getArrayElement(i, &e);
    // An element fails when its script object has no owner of this module or has already handed
    // its timeline over. A timeline given to one animation can therefore not be given to a second,
    // which would delete it again.
    if (!e.isObject() || !qn::spinejs::ownsNative(e.toObject())) return false;
    // Ownership is given up only after the whole list has passed, so a repeated timeline still
    // counts as owned and has to be found by this search. In [a, b, a] the third element is
    // refused.
    if (std::find(owners->begin(), owners->end(), e.toObject()) != owners->end()) return false;
    // Owners are only collected here; a list refused halfway leaves the ownership of its earlier
    // elements unchanged.
    owners->push_back(e.toObject());
  }
  return true;
}

}  // namespace

namespace qn {
namespace spinejs {
// D is the constructor's descriptor, bound at compile time; it supplies the line, module and name
// used in the reports.
template <const auto& D>
bool animationCtorBody(se::State& s) {
  if (!argCount(s, D.line, 3)) return false;
  spine::String name;
  spine::Vector<spine::Timeline*> timelines;
  float duration = 0;
  std::vector<se::Object*> owners;
  // The list argument is read twice: once as native pointers for the runtime, and once as script
  // objects whose ownership has to change. An empty array passes and gives an animation without
  // timelines.
  if (!arg(s, 0, &name) || !arg(s, 1, &timelines) || !arg(s, 2, &duration) || !takeTimelines(s.args()[1], &owners)) {
    qn::kit::logConversionFailure(D.mod, D.line, D.name);
    return false;
  }
  spine::Animation* animation = nullptr;
  try {
    animation = new spine::Animation(name, timelines, duration);
  } catch (const std::bad_alloc&) {
    // The handover has not happened yet, so when memory runs out the timelines still belong to
    // their script objects.
    return true;
  }
  // Must stay after the construction: handing over earlier would leave the timelines without an
  // owner if the allocation failed.
  for (se::Object* owner : owners) handOver(owner);
  adoptOwned(s, animation);
  return true;
}

}  // namespace spinejs
}  // namespace qn

namespace {

// The copy is a separate native object that nothing in the runtime owns yet, so it is returned
// through wrapOwned and not as a plain pointer. If memory runs out, the null goes the same way.
bool attachmentCopy(se::State& s) {
  if (!argCount(s, __LINE__, 0)) return false;
  auto* self = selfOf<spine::Attachment>(s);
  if (self == nullptr) return true;
  spine::Attachment* copy = nullptr;
  try {
    copy = self->copy();
  } catch (const std::bad_alloc&) {
  }
  return qn::spinejs::wrapOwned(copy, &s.rval());
}

// Follows the same path as attachmentCopy: the linked mesh is new, so its script object becomes
// its owner.
bool meshNewLinkedMesh(se::State& s) {
  if (!argCount(s, __LINE__, 0)) return false;
  auto* self = selfOf<spine::MeshAttachment>(s);
  if (self == nullptr) return true;
  spine::MeshAttachment* mesh = nullptr;
  try {
    mesh = self->newLinkedMesh();
  } catch (const std::bad_alloc&) {
  }
  return qn::spinejs::wrapOwned(mesh, &s.rval());
}

// A frame index outside the frame count is refused (nothing written).
bool attachmentTimelineSetFrame(se::State& s) {
  // Taken once, so the argument count and the conversion report name the same line.
  const int line = __LINE__;
  if (!argCount(s, line, 3)) return false;
  auto* self = selfOf<spine::AttachmentTimeline>(s);
  if (self == nullptr) return true;
  int32_t frame = 0;
  float time = 0;
  spine::String name;
  // The index is compared only after it has been converted. With 4 frames, 0 to 3 pass while -1
  // and 4 are refused; a timeline without frames refuses every index.
  if (!arg(s, 0, &frame) || !arg(s, 1, &time) || !arg(s, 2, &name) || frame < 0 ||
      static_cast<size_t>(frame) >= self->getFrameCount()) {
    qn::kit::logConversionFailure(&kSpineModule, line, "js_spine_AttachmentTimeline_setFrame");
    return false;
  }
  self->setFrame(frame, time, name);
  return true;
}

// The renderer object as an issued handle: reading hands it out, writing takes only issued ones and 0.
bool regionRendererObjectGet(se::State& s) {
  auto* self = selfOf<spine::RegionAttachment>(s);
  if (self == nullptr) return true;
  void* p = self->getRendererObject();
  // The pointer is registered before script sees it, since the setter accepts a nonzero handle
  // only if it was issued.
  qn::spinejs::issueHandle(p);
  return qn::kit::handleTo(p, &s.rval());
}
bool regionRendererObjectSet(se::State& s) {
  auto* self = selfOf<spine::RegionAttachment>(s);
  if (self == nullptr) return true;
  void* p = nullptr;
  // The empty check comes first because the next test reads argument 0.
  if (s.args().empty() || !qn::spinejs::issuedHandleFrom(s.args()[0], &p)) {
    qn::kit::logConversionFailure(&kSpineModule, __LINE__, "js_spine_RegionAttachment_rendererObject_set");
    return false;
  }
  void* old = self->getRendererObject();
  // Writing the current object back must stop here: going on could revoke the handle of an object
  // that is still in use.
  if (p == old) return true;
  // The old object is disposed when it has a disposer: its address must not come back from script.
  if (old != nullptr && self->getDisposeRendererObject() != nullptr) qn::spinejs::revokeHandle(old);
  // An old object without a disposer keeps its handle, so script can set it again later.
  self->setRendererObject(p);
  return true;
}

}  // namespace

// Has no constructor and serves as the parent of concrete timelines, which inherit apply through
// its proto.
bool js_register_spine_Timeline(se::Object* ns) {
  QN_KIT_BEGIN(spine, Timeline, spine::Timeline, "Timeline", nullptr);
  QN_KIT_METHOD(getPropertyId);
  SPINE_RAW_METHOD(apply, &timelineApply);
  QN_KIT_END();
}

bool js_register_spine_Animation(se::Object* ns) {
  using spine::Animation;
  QN_KIT_BEGIN(spine, Animation, spine::Animation, "Animation", nullptr);
  // Uses a body of its own, since a plain factory could not reach the script objects that own the
  // timelines.
  SPINE_CTOR_BODY(animationCtorBody, nullptr);
  QN_KIT_PROP_RO(name, &Animation::getName);
  QN_KIT_PROP_RO(timelines, &Animation::getTimelines);
  QN_KIT_PROP(duration, &Animation::getDuration, &Animation::setDuration);
  QN_KIT_METHOD(hasTimeline);
  SPINE_RAW_METHOD(apply, &animationApply);
  QN_KIT_END();
}

bool js_register_spine_Attachment(se::Object* ns) {
  using spine::Attachment;
  QN_KIT_BEGIN(spine, Attachment, spine::Attachment, "Attachment", nullptr);
  QN_KIT_PROP_RO(name, &Attachment::getName);
  SPINE_RAW_METHOD(copy, &attachmentCopy);
  // The count is narrowed to a fixed 32-bit signed number, the integer type this module's other
  // callbacks use.
  QN_KIT_METHOD_FN(getRefCount,
                   +[](Attachment& a) { return static_cast<int32_t>(a.getRefCount()); });
  QN_KIT_METHOD(reference);
  QN_KIT_METHOD(dereference);
  QN_KIT_END();
}

// Reads the proto global of Timeline, so that class has to be registered first.
bool js_register_spine_AttachmentTimeline(se::Object* ns) {
  using spine::AttachmentTimeline;
  QN_KIT_BEGIN(spine, AttachmentTimeline, spine::AttachmentTimeline, "AttachmentTimeline", js_spine_Timeline_proto);
  SPINE_FRAME_CTOR(AttachmentTimeline);
  QN_KIT_PROP(slotIndex, &AttachmentTimeline::getSlotIndex,
              &AttachmentTimeline::setSlotIndex);
  // Frame times and names have no setter here; they are changed through setFrame, which checks the
  // index.
  QN_KIT_PROP_RO(frames, &AttachmentTimeline::getFrames);
  QN_KIT_PROP_RO(attachmentNames, &AttachmentTimeline::getAttachmentNames);
  SPINE_RAW_METHOD(setFrame, &attachmentTimelineSetFrame);
  QN_KIT_METHOD(getFrameCount);
  QN_KIT_END();
}

bool js_register_spine_VertexAttachment(se::Object* ns) {
  using spine::VertexAttachment;
  QN_KIT_BEGIN(spine, VertexAttachment, spine::VertexAttachment, "VertexAttachment", js_spine_Attachment_proto);
  QN_KIT_PROP_RO(id, &VertexAttachment::getId);
  QN_KIT_PROP_RO(bones, &VertexAttachment::getBones);
  QN_KIT_PROP_RO(vertices, &VertexAttachment::getVertices);
  // SPINE_GS takes the script name and then the accessor suffix, here for getWorldVerticesLength
  // and setWorldVerticesLength.
  SPINE_GS(worldVerticesLength, WorldVerticesLength);
  SPINE_GS(deformAttachment, DeformAttachment);
  // The target is required: null is refused before the runtime writes into it.
  QN_KIT_METHOD_FN(copyTo,
                   +[](VertexAttachment& a, Present<VertexAttachment*> to) { a.copyTo(to.value); });
  QN_KIT_END();
}

bool js_register_spine_BoundingBoxAttachment(se::Object* ns) {
  QN_KIT_BEGIN(spine, BoundingBoxAttachment, spine::BoundingBoxAttachment, "BoundingBoxAttachment",
               js_spine_VertexAttachment_proto);
  // The types after the class spell the runtime constructor's parameters, here a single name.
  SPINE_CTOR(&qn::spinejs::make<spine::BoundingBoxAttachment, const spine::String&>);
  QN_KIT_END();
}

bool js_register_spine_ClippingAttachment(se::Object* ns) {
  QN_KIT_BEGIN(spine, ClippingAttachment, spine::ClippingAttachment, "ClippingAttachment",
               js_spine_VertexAttachment_proto);
  SPINE_CTOR(&qn::spinejs::make<spine::ClippingAttachment, const spine::String&>);
  SPINE_GS(endSlot, EndSlot);
  QN_KIT_END();
}

// Binds a getter and setter as two script methods: RegionU gives getRegionU and setRegionU. It
// works only between the begin and end macros of a class, and the last semicolon comes from the
// place of use.
#define SPINE_REGION_VALUE(NAME)             \
  QN_KIT_METHOD(get##NAME);                  \
  QN_KIT_METHOD(set##NAME)

bool js_register_spine_MeshAttachment(se::Object* ns) {
  using spine::MeshAttachment;
  QN_KIT_BEGIN(spine, MeshAttachment, spine::MeshAttachment, "MeshAttachment", js_spine_VertexAttachment_proto);
  SPINE_CTOR(&qn::spinejs::make<MeshAttachment, const spine::String&>);
  QN_KIT_PROP(path, &MeshAttachment::getPath, &MeshAttachment::setPath);
  QN_KIT_PROP_RO(regionUVs, &MeshAttachment::getRegionUVs);
  QN_KIT_PROP_RO(uvs, &MeshAttachment::getUVs);
  QN_KIT_PROP_RO(triangles, &MeshAttachment::getTriangles);
  QN_KIT_PROP_RO(color, +[](MeshAttachment& m) -> spine::Color& { return m.getColor(); });  // a view, as a skeleton's
  SPINE_GS(width, Width);
  SPINE_GS(height, Height);
  SPINE_GS(hullLength, HullLength);
  QN_KIT_PROP_RO(edges, &MeshAttachment::getEdges);
  // The region setters below only store their values; uvs follows them when updateUVs is called,
  // so script sets the region first.
  QN_KIT_METHOD(updateUVs);
  SPINE_REGION_VALUE(RegionU);
  SPINE_REGION_VALUE(RegionV);
  SPINE_REGION_VALUE(RegionU2);
  SPINE_REGION_VALUE(RegionV2);
  SPINE_REGION_VALUE(RegionRotate);
  SPINE_REGION_VALUE(RegionDegrees);
  SPINE_REGION_VALUE(RegionOffsetX);
  SPINE_REGION_VALUE(RegionOffsetY);
  SPINE_REGION_VALUE(RegionWidth);
  SPINE_REGION_VALUE(RegionHeight);
  SPINE_REGION_VALUE(RegionOriginalWidth);
  SPINE_REGION_VALUE(RegionOriginalHeight);
  QN_KIT_METHOD(getParentMesh);
  // Undefined and null clear the link (the runtime takes a null parent); another class is refused.
  QN_KIT_METHOD_FN(setParentMesh, +[](MeshAttachment& m, MeshAttachment* parent) { m.setParentMesh(parent); });
  SPINE_RAW_METHOD(newLinkedMesh, &meshNewLinkedMesh);
  QN_KIT_END();
}

bool js_register_spine_PathAttachment(se::Object* ns) {
  using spine::PathAttachment;
  QN_KIT_BEGIN(spine, PathAttachment, spine::PathAttachment, "PathAttachment", js_spine_VertexAttachment_proto);
  SPINE_CTOR(&qn::spinejs::make<PathAttachment, const spine::String&>);
  QN_KIT_PROP_RO(lengths, &PathAttachment::getLengths);
  SPINE_GS(closed, Closed);
  SPINE_GS(constantSpeed, ConstantSpeed);
  QN_KIT_END();
}

bool js_register_spine_PointAttachment(se::Object* ns) {
  using spine::PointAttachment;
  QN_KIT_BEGIN(spine, PointAttachment, spine::PointAttachment, "PointAttachment", js_spine_Attachment_proto);
  SPINE_CTOR(&qn::spinejs::make<PointAttachment, const spine::String&>);
  SPINE_GS(x, X);
  SPINE_GS(y, Y);
  SPINE_GS(rotation, Rotation);
  // The runtime takes the bone by reference, so null has to be refused before the dereference.
  QN_KIT_METHOD_FN(computeWorldRotation,
                   +[](PointAttachment& p, Present<spine::Bone*> bone) { return p.computeWorldRotation(*bone.value); });
  QN_KIT_END();
}

bool js_register_spine_RegionAttachment(se::Object* ns) {
  using spine::RegionAttachment;
  QN_KIT_BEGIN(spine, RegionAttachment, spine::RegionAttachment, "RegionAttachment", js_spine_Attachment_proto);
  SPINE_CTOR(&qn::spinejs::make<RegionAttachment, const spine::String&>);
  SPINE_GS(x, X);
  SPINE_GS(y, Y);
  SPINE_GS(scaleX, ScaleX);
  SPINE_GS(scaleY, ScaleY);
  SPINE_GS(rotation, Rotation);
  SPINE_GS(width, Width);
  SPINE_GS(height, Height);
  QN_KIT_PROP_RO(color, +[](RegionAttachment& r) -> spine::Color& { return r.getColor(); });  // a view, as a skeleton's
  QN_KIT_PROP(path, &RegionAttachment::getPath, &RegionAttachment::setPath);
  SPINE_RAW_PROP(rendererObject, &regionRendererObjectGet, &regionRendererObjectSet);
  QN_KIT_PROP_RO(offset, &RegionAttachment::getOffset);
  QN_KIT_PROP_RO(uvs, &RegionAttachment::getUVs);
  // The offset corners are worked out here from the size, scale, rotation and region values, so
  // script calls this after changing them.
  QN_KIT_METHOD(updateOffset);
  QN_KIT_METHOD(setUVs);
  // Only offsets and sizes are bound for a region; its texture coordinates go in through setUVs.
  SPINE_REGION_VALUE(RegionOffsetX);
  SPINE_REGION_VALUE(RegionOffsetY);
  SPINE_REGION_VALUE(RegionWidth);
  SPINE_REGION_VALUE(RegionHeight);
  SPINE_REGION_VALUE(RegionOriginalWidth);
  SPINE_REGION_VALUE(RegionOriginalHeight);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
