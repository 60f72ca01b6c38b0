// The skeletal-animation module: math utilities and interpolations, events, event data and the event
// timeline, and the vertex effects.
#include <new>

#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;
using qn::spinejs::arg;
using qn::spinejs::argCount;
using qn::spinejs::kSpineModule;
using qn::spinejs::selfOf;

namespace {

spine::Event* newEvent(float time, Present<spine::EventData*> data) {
  try {
    return new spine::Event(time, *data.value);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The timeline owns the events of its frames: it takes only an event its script object still owns (made by
// script, in no timeline yet) and hands it over; the event it replaces goes back to its script owner, or
// is deleted when it has none, so every event keeps exactly one owner.
bool eventTimelineSetFrame(se::State& s) {
  const int line = __LINE__;
  if (!argCount(s, line, 2)) return false;
  auto* self = selfOf<spine::EventTimeline>(s);
  if (self == nullptr) return true;
  size_t frame = 0;
  Present<spine::Event*> event;
  if (!arg(s, 0, &frame) || !arg(s, 1, &event) || frame >= self->getFrameCount() ||
      !qn::spinejs::ownsNative(s.args()[1].toObject())) {
    qn::kit::logConversionFailure(&kSpineModule, line, "js_spine_EventTimeline_setFrame");
    return false;
  }
  spine::Event* old = self->getEvents()[frame];
  self->setFrame(frame, event.value);
  qn::spinejs::handOver(s.args()[1].toObject());
  // The event refers to its data: its script object (and so the data's) lives as long as the timeline.
  qn::kit::keepAlive(s.thisObject(), s.args()[1].toObject());
  if (old != nullptr && old != event.value && !qn::spinejs::takeBack(old)) delete old;
  return true;
}

spine::SwirlVertexEffect* newSwirl(float radius, Present<spine::Interpolation*> interpolation) {
  return qn::spinejs::make<spine::SwirlVertexEffect, float, spine::Interpolation*>(radius, interpolation.value);
}

}  // namespace

bool js_register_spine_MathUtil(se::Object* ns) {
  using spine::MathUtil;
  QN_KIT_BEGIN(spine, MathUtil, spine::MathUtil, "MathUtil", nullptr);
  QN_KIT_STATIC(signum);
  QN_KIT_STATIC(clamp);
  QN_KIT_STATIC(abs);
  QN_KIT_STATIC(sin);
  QN_KIT_STATIC(cos);
  QN_KIT_STATIC(sinDeg);
  QN_KIT_STATIC(cosDeg);
  QN_KIT_STATIC(atan2);
  QN_KIT_STATIC(acos);
  QN_KIT_STATIC(sqrt);
  QN_KIT_STATIC(fmod);
  QN_KIT_STATIC(isNan);
  QN_KIT_STATIC(random);
  QN_KIT_STATIC_SIG(randomTriangular, 0,
                    static_cast<float (*)(float, float)>(&MathUtil::randomTriangular));
  QN_KIT_STATIC_SIG(randomTriangular, 1,
                    static_cast<float (*)(float, float, float)>(&MathUtil::randomTriangular));
  QN_KIT_STATIC_FAMILY(randomTriangular, kit_sig_randomTriangular_0, kit_sig_randomTriangular_1);
  QN_KIT_STATIC(pow);
  QN_KIT_END();
}

bool js_register_spine_Interpolation(se::Object* ns) {
  using spine::Interpolation;
  QN_KIT_BEGIN(spine, Interpolation, spine::Interpolation, "Interpolation", nullptr);
  QN_KIT_METHOD_FN(apply, +[](Interpolation& i, float a) { return i.apply(a); });
  QN_KIT_METHOD_FN(interpolate,
                   +[](Interpolation& i, float start, float end, float a) { return i.interpolate(start, end, a); });
  QN_KIT_END();
}

bool js_register_spine_PowInterpolation(se::Object* ns) {
  QN_KIT_BEGIN(spine, PowInterpolation, spine::PowInterpolation, "PowInterpolation", js_spine_Interpolation_proto);
  SPINE_CTOR(&qn::spinejs::make<spine::PowInterpolation, int32_t>);
  QN_KIT_FIELD(power);
  QN_KIT_END();
}

bool js_register_spine_PowOutInterpolation(se::Object* ns) {
  QN_KIT_BEGIN(spine, PowOutInterpolation, spine::PowOutInterpolation, "PowOutInterpolation",
               js_spine_Interpolation_proto);
  SPINE_CTOR(&qn::spinejs::make<spine::PowOutInterpolation, int32_t>);
  QN_KIT_FIELD(power);
  QN_KIT_END();
}

bool js_register_spine_Event(se::Object* ns) {
  using spine::Event;
  QN_KIT_BEGIN(spine, Event, spine::Event, "Event", nullptr);
  SPINE_CTOR_KEEP(&newEvent);
  QN_KIT_PROP_RO(data, +[](Event& e) { return const_cast<spine::EventData*>(&e.getData()); });
  SPINE_GS(intValue, IntValue);
  SPINE_GS(floatValue, FloatValue);
  SPINE_GS(stringValue, StringValue);
  QN_KIT_PROP_RO(time, &Event::getTime);
  SPINE_GS(volume, Volume);
  SPINE_GS(balance, Balance);
  QN_KIT_END();
}

bool js_register_spine_EventData(se::Object* ns) {
  using spine::EventData;
  QN_KIT_BEGIN(spine, EventData, spine::EventData, "EventData", nullptr);
  SPINE_CTOR(&qn::spinejs::make<EventData, const spine::String&>);
  QN_KIT_PROP_RO(name, &EventData::getName);
  SPINE_GS(intValue, IntValue);
  SPINE_GS(floatValue, FloatValue);
  SPINE_GS(stringValue, StringValue);
  SPINE_GS(volume, Volume);
  SPINE_GS(balance, Balance);
  SPINE_GS(audioPath, AudioPath);
  QN_KIT_END();
}

bool js_register_spine_EventTimeline(se::Object* ns) {
  using spine::EventTimeline;
  QN_KIT_BEGIN(spine, EventTimeline, spine::EventTimeline, "EventTimeline", js_spine_Timeline_proto);
  SPINE_FRAME_CTOR(EventTimeline);
  QN_KIT_PROP_RO(frames, &EventTimeline::getFrames);
  QN_KIT_PROP_RO(events, &EventTimeline::getEvents);
  SPINE_RAW_METHOD(setFrame, &eventTimelineSetFrame);
  QN_KIT_METHOD(getFrameCount);
  QN_KIT_END();
}

bool js_register_spine_VertexEffect(se::Object* ns) {
  using spine::VertexEffect;
  QN_KIT_BEGIN(spine, VertexEffect, spine::VertexEffect, "VertexEffect", nullptr);
  QN_KIT_METHOD_FN(end, +[](VertexEffect& e) { e.end(); });
  QN_KIT_METHOD_FN(begin,
                   +[](VertexEffect& e, Present<spine::Skeleton*> skeleton) { e.begin(*skeleton.value); });
  QN_KIT_END();
}

bool js_register_spine_JitterVertexEffect(se::Object* ns) {
  using spine::JitterVertexEffect;
  QN_KIT_BEGIN_RENAMED(spine, JitterVertexEffect, JitterEffect, spine::JitterVertexEffect, "JitterEffect",
                       js_spine_VertexEffect_proto);
  SPINE_CTOR(&qn::spinejs::make<JitterVertexEffect, float, float>);
  SPINE_GS(jitterX, JitterX);
  SPINE_GS(jitterY, JitterY);
  QN_KIT_END();
}

bool js_register_spine_SwirlVertexEffect(se::Object* ns) {
  using spine::SwirlVertexEffect;
  QN_KIT_BEGIN_RENAMED(spine, SwirlVertexEffect, SwirlEffect, spine::SwirlVertexEffect, "SwirlEffect",
                       js_spine_VertexEffect_proto);
  // The effect uses its interpolation for every vertex: it is required and kept alive with the effect.
  SPINE_CTOR_KEEP(&newSwirl);
  SPINE_GS(centerX, CenterX);
  SPINE_GS(centerY, CenterY);
  SPINE_GS(radius, Radius);
  // Written in degrees, read as the radians kept.
  QN_KIT_PROP(angle, +[](SwirlVertexEffect& e) { return e.getAngle() * spine::MathUtil::Deg_Rad; },
              +[](SwirlVertexEffect& e, float degrees) { e.setAngle(degrees); });
  QN_KIT_METHOD(setWorldX);
  QN_KIT_METHOD(getWorldX);
  QN_KIT_METHOD(setWorldY);
  QN_KIT_METHOD(getWorldY);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
