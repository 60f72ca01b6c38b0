// Applying timelines: keyed values sampled with their curves, blended by alpha and the mix blend.
#include <cfloat>
#include <cmath>

#include "spine/MathUtil.h"
#include "spine/Skeleton.h"
#include "spine/SkeletonData.h"
#include "spine/Timelines.h"
#include "spine/TimelineApplyInline.h"

namespace spine {

using applyinline::boneIn;
using applyinline::likelyPair;
using applyinline::rotateOf;
using applyinline::translateOf;
using applyinline::rotateAt;
using applyinline::rotateBone;
using applyinline::translateAt;
using applyinline::translateBone;
using applyinline::wrapDegrees;

namespace {

// Gives null for a negative or too large index, so a timeline that names a missing bone, slot or
// constraint is skipped by its caller's null check.
template <typename T>
T* at(Vector<T*>& items, int index) {
  return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)] : nullptr;
}

// At or past the last key, or with a single key. A NaN time counts as past the last key, so sampling
// never searches a list without a pair of keys.
template <int Entries>
inline bool pastLastKey(const Vector<float>& frames, float time) {
  // The size test runs first, so the subtraction in the index can't wrap on a short list. With
  // Entries 3 and 9 floats, the last key's time is frames[6].
  return frames.size() < static_cast<size_t>(2 * Entries) || !(time < frames[frames.size() - Entries]);
}

// Between keys: the frame index after time and the curve-shaped fraction from the frame before.
struct Segment {
  // Counts floats, not keys: it is the position of the later key's time in the frames list.
  size_t frame;
  float percent;
};

// Needs a time from the first key up to, but not including, the last, which callers ensure with
// their first-key test and pastLastKey. The curve belongs to the earlier key: with Entries 5,
// frame 10 is key 2 and uses curve 1. Between keys at 1 and 2, time 1.25 gives 1 - (-0.75 / -1) =
// 0.25 before the curve shapes it.
template <int Entries>
inline Segment segment(CurveTimeline& timeline, const Vector<float>& frames, float time) {
  int frame = timeline.findKey<Entries>(frames, time);
  float frameTime = frames[static_cast<size_t>(frame)];
  float prevTime = frames[static_cast<size_t>(frame - Entries)];
  float percent = timeline.getCurvePercent(static_cast<size_t>(frame / Entries - 1),
                                           1 - (time - frameTime) / (prevTime - frameTime));
  return Segment{static_cast<size_t>(frame), percent};
}

}  // namespace

// Finding the keys and applying them are separate steps, so applyAt can also be given a KeyedTime
// that was located beforehand, as applyBoneTimelineAt does.
void RotateTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                           MixDirection) {
  applyAt(skeleton, locate(time), alpha, blend);
}


void RotateTimeline::applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend) {
  rotateAt(_frames, _boneIndex, skeleton, at, alpha, blend);
}

// Inlined into its callers: called out of line, its two results went through memory as two stores
// read back as one load, a forwarding stall on every application.
[[gnu::always_inline]] inline void TranslateTimeline::sample(const KeyedTime& at, float& x, float& y) {
  // PREV_X and PREV_Y are offsets back from the end of the list or from the start of a frame, so
  // here they reach the last key's values.
  if (at.where == KeyedTime::AtLast) {
    x = _frames[_frames.size() + PREV_X];
    y = _frames[_frames.size() + PREV_Y];
    return;
  }
  // at.key is the key after the time, and its predecessor is read through the PREV offsets. The
  // caller must have dealt with NoKeys and BeforeFirst already, as those have no pair of keys to
  // read. From 10 to 20 at percent 0.25, x becomes 12.5.
  size_t frame = static_cast<size_t>(at.key) * ENTRIES;
  x = _frames[frame + PREV_X];
  y = _frames[frame + PREV_Y];
  x += (_frames[frame + X] - x) * at.percent;
  y += (_frames[frame + Y] - y) * at.percent;
}

void TranslateTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                              MixDirection) {
  applyAt(skeleton, locate(time), alpha, blend);
}


void TranslateTimeline::applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend) {
  translateAt(_frames, _boneIndex, skeleton, at, alpha, blend);
}

void ScaleTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection direction) {
  applyAt(skeleton, locate(time), alpha, blend, direction);
}

// Scale is the one bone timeline here that needs the mix direction, because it decides which side
// supplies the sign when a flipped key is blended in part.
void ScaleTimeline::applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend,
                            MixDirection direction) {
  if (at.where == KeyedTime::NoKeys) return;
  // The parameter `at` hides the helper of the same name, hence the spine:: qualifier.
  Bone* bone = spine::at(skeleton.getBones(), _boneIndex);
  // The qualified call runs Bone's own isActive with no virtual dispatch. Inactive bones keep
  // their values.
  if (bone == nullptr || !bone->Bone::isActive()) return;
  BoneData& data = bone->getData();
  // Before the first key there is nothing to sample. MixBlend_Setup resets to the setup scale
  // whatever alpha is, and MixBlend_First moves toward it by alpha: from 2 toward 1 at alpha 0.25
  // gives 1.75. Replace and Add leave the bone alone, so what earlier timelines wrote survives.
  if (at.where == KeyedTime::BeforeFirst) {
    if (blend == MixBlend_Setup) {
      bone->setScaleX(data.getScaleX());
      bone->setScaleY(data.getScaleY());
    } else if (blend == MixBlend_First) {
      bone->setScaleX(bone->getScaleX() + (data.getScaleX() - bone->getScaleX()) * alpha);
      bone->setScaleY(bone->getScaleY() + (data.getScaleY() - bone->getScaleY()) * alpha);
    }
    return;
  }
  float x, y;
  sample(at, x, y);
  // Keys are factors of the setup scale: a key of 1.5 on a setup scale of 2 aims for 3. From here
  // on x and y are full scales, not factors.
  x *= data.getScaleX();
  y *= data.getScaleY();
  // At full weight the key's own sign stands, so no sign handling is needed. Add puts on just the
  // difference from setup: current 1.2, key 1.5 and setup 1 give 1.7.
  if (alpha == 1) {
    if (blend == MixBlend_Add) {
      bone->setScaleX(bone->getScaleX() + x - data.getScaleX());
      bone->setScaleY(bone->getScaleY() + y - data.getScaleY());
    } else {
      bone->setScaleX(x);
      bone->setScaleY(y);
    }
    return;
  }
  // Magnitudes blend; the sign comes from the key mixing in and from the current value mixing out, so a
  // flip never passes through zero.
  float bx, by;
  if (direction == MixDirection_Out) {
    switch (blend) {
      case MixBlend_Setup:
        // Mixing out keeps the sign of the setup scale. With setup 1, key -2 and alpha 0.5 the
        // result is 1 + (2 - 1) * 0.5 = 1.5, not a value on the way to -2.
        bx = data.getScaleX();
        by = data.getScaleY();
        bone->setScaleX(bx + (std::fabs(x) * MathUtil::signum(bx) - bx) * alpha);
        bone->setScaleY(by + (std::fabs(y) * MathUtil::signum(by) - by) * alpha);
        break;
      case MixBlend_First:
      case MixBlend_Replace:
        // Same formula as for setup, but both the starting value and the sign are the bone's
        // current ones.
        bx = bone->getScaleX();
        by = bone->getScaleY();
        bone->setScaleX(bx + (std::fabs(x) * MathUtil::signum(bx) - bx) * alpha);
        bone->setScaleY(by + (std::fabs(y) * MathUtil::signum(by) - by) * alpha);
        break;
      case MixBlend_Add:
        // The sign comes from the current scale, while the amount added is measured from the setup
        // scale: current 1.5, key 2, setup 1 and alpha 0.5 give 1.5 + (2 - 1) * 0.5 = 2.
        bx = bone->getScaleX();
        by = bone->getScaleY();
        bone->setScaleX(bx + (std::fabs(x) * MathUtil::signum(bx) - data.getScaleX()) * alpha);
        bone->setScaleY(by + (std::fabs(y) * MathUtil::signum(by) - data.getScaleY()) * alpha);
        break;
    }
  } else {
    switch (blend) {
      case MixBlend_Setup:
        // Mixing in gives the starting value the key's sign first. With setup 1, key -2 and alpha
        // 0.25 the start is -1 and the result -1.25, so the flip shows at once and only the size
        // is blended.
        bx = std::fabs(data.getScaleX()) * MathUtil::signum(x);
        by = std::fabs(data.getScaleY()) * MathUtil::signum(y);
        bone->setScaleX(bx + (x - bx) * alpha);
        bone->setScaleY(by + (y - by) * alpha);
        break;
      case MixBlend_First:
      case MixBlend_Replace:
        // As for setup, but starting from the size of the bone's current scale.
        bx = std::fabs(bone->getScaleX()) * MathUtil::signum(x);
        by = std::fabs(bone->getScaleY()) * MathUtil::signum(y);
        bone->setScaleX(bx + (x - bx) * alpha);
        bone->setScaleY(by + (y - by) * alpha);
        break;
      case MixBlend_Add:
        // Here bx and by hold just the key's signs. They are put on both the current and the setup
        // size, so the difference is taken on one side of zero: current 1.5, setup 1, key -2 and
        // alpha 0.5 give -1.5 + (-2 + 1) * 0.5 = -2.
        bx = MathUtil::signum(x);
        by = MathUtil::signum(y);
        bone->setScaleX(std::fabs(bone->getScaleX()) * bx + (x - std::fabs(data.getScaleX()) * bx) * alpha);
        bone->setScaleY(std::fabs(bone->getScaleY()) * by + (y - std::fabs(data.getScaleY()) * by) * alpha);
        break;
    }
  }
}

void ShearTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection) {
  applyAt(skeleton, locate(time), alpha, blend);
}

// Unlike scale, shear keys are offsets added to the setup shear, so signs need no special care and
// the direction is not asked for.
void ShearTimeline::applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend) {
  if (at.where == KeyedTime::NoKeys) return;
  Bone* bone = spine::at(skeleton.getBones(), _boneIndex);
  if (bone == nullptr || !bone->Bone::isActive()) return;
  BoneData& data = bone->getData();
  // Same rule as for scale: Setup resets in full, First eases toward setup by alpha, Replace and
  // Add change nothing.
  if (at.where == KeyedTime::BeforeFirst) {
    if (blend == MixBlend_Setup) {
      bone->setShearX(data.getShearX());
      bone->setShearY(data.getShearY());
    } else if (blend == MixBlend_First) {
      bone->setShearX(bone->getShearX() + (data.getShearX() - bone->getShearX()) * alpha);
      bone->setShearY(bone->getShearY() + (data.getShearY() - bone->getShearY()) * alpha);
    }
    return;
  }
  float x, y;
  sample(at, x, y);
  // With setup 10, key 20, current 14 and alpha 0.5, Setup gives 10 + 10 = 20, First and Replace
  // give 14 + (30 - 14) * 0.5 = 22, and Add gives 14 + 10 = 24. Only Setup ignores the current
  // value, so only it can be repeated in a frame without drifting.
  switch (blend) {
    case MixBlend_Setup:
      bone->setShearX(data.getShearX() + x * alpha);
      bone->setShearY(data.getShearY() + y * alpha);
      break;
    case MixBlend_First:
    case MixBlend_Replace:
      bone->setShearX(bone->getShearX() + (data.getShearX() + x - bone->getShearX()) * alpha);
      bone->setShearY(bone->getShearY() + (data.getShearY() + y - bone->getShearY()) * alpha);
      break;
    case MixBlend_Add:
      bone->setShearX(bone->getShearX() + x * alpha);
      bone->setShearY(bone->getShearY() + y * alpha);
      break;
  }
}

// Compares exact classes, so a class derived from one of the four counts as NotBoneTimeline. The
// casts in applyBoneTimelineAt rely on that: each kind names one concrete class.
BoneTimelineKind boneTimelineKind(const Timeline& timeline) {
  const RTTI& type = timeline.getRTTI();
  if (type.isExactly(RotateTimeline::rtti)) return BoneRotate;
  if (type.isExactly(TranslateTimeline::rtti)) return BoneTranslate;
  if (type.isExactly(ScaleTimeline::rtti)) return BoneScale;
  if (type.isExactly(ShearTimeline::rtti)) return BoneShear;
  return NotBoneTimeline;
}

// The casts are unchecked, so kind must be what boneTimelineKind gave for this same timeline.
// NotBoneTimeline does nothing here; such timelines need their own apply.
void applyBoneTimelineAt(BoneTimelineKind kind, Timeline& timeline, Skeleton& skeleton, const KeyedTime& at,
                         float alpha, MixBlend blend, MixDirection direction) {
  switch (kind) {
    case BoneRotate:
      static_cast<RotateTimeline&>(timeline).applyAt(skeleton, at, alpha, blend);
      break;
    case BoneTranslate:
      static_cast<TranslateTimeline&>(timeline).applyAt(skeleton, at, alpha, blend);
      break;
    case BoneScale:
      static_cast<ScaleTimeline&>(timeline).applyAt(skeleton, at, alpha, blend, direction);
      break;
    case BoneShear:
      static_cast<ShearTimeline&>(timeline).applyAt(skeleton, at, alpha, blend);
      break;
    case NotBoneTimeline:
      break;
  }
}

namespace {

// The units' applyAt with the blend known when compiling: rotate and translate inline here, their blend
// switch folded away.
template <MixBlend Blend>
void applyUnitsAt(const BoneTimelineUnit* units, size_t count, Timeline* const* timelines,
                  const BoneTimelineStep* steps, Skeleton& skeleton, const KeyedTime* keyed, float alpha,
                  MixDirection direction) {
  // The bone buffer and its size are read once for the whole run, so nothing applied in the loop
  // may resize the skeleton's bone list.
  Bone* const* bones = skeleton.getBones().buffer();
  const size_t boneCount = skeleton.getBones().size();
  for (size_t i = 0; i < count; ++i) {
    const BoneTimelineUnit& unit = units[i];
    switch (likelyPair(unit.kind)) {
      case BoneTimelineUnit::RotateTranslate: {
        RotateTimeline* rotate = rotateOf(timelines, unit);
        TranslateTimeline* translate = translateOf(timelines, unit);
        // A pair usually needs one bone lookup: translate reuses the rotated bone when the indices
        // match and looks up its own otherwise. The two sources index keyed separately, because
        // the timelines need not share their key times.
        const int rb = rotate->getBoneIndex(), tb = translate->getBoneIndex();
        Bone* bone = boneIn(bones, boneCount, rb);
        rotateBone(rotate->frames(), bone, keyed[unit.rotateSource], alpha, Blend);
        translateBone(translate->frames(), tb == rb ? bone : boneIn(bones, boneCount, tb), keyed[unit.translateSource],
                      alpha, Blend);
        break;
      }
      case BoneTimelineUnit::Rotate: {
        RotateTimeline* rotate = rotateOf(timelines, unit);
        rotateBone(rotate->frames(), boneIn(bones, boneCount, rotate->getBoneIndex()), keyed[unit.rotateSource], alpha,
                   Blend);
        break;
      }
      case BoneTimelineUnit::Translate: {
        TranslateTimeline* translate = translateOf(timelines, unit);
        translateBone(translate->frames(), boneIn(bones, boneCount, translate->getBoneIndex()),
                      keyed[unit.translateSource], alpha, Blend);
        break;
      }
      case BoneTimelineUnit::OtherStep: {
        // For this kind rotateIndex is a position in steps, not in timelines. The step carries its
        // own timeline pointer and source.
        const BoneTimelineStep& step = steps[unit.rotateIndex];
        const KeyedTime& at = keyed[step.source];
        // Only scale and shear are handled as steps; a step of another kind is passed over.
        if (step.kind == BoneScale) {
          static_cast<ScaleTimeline*>(step.timeline)->applyAt(skeleton, at, alpha, Blend, direction);
        } else if (step.kind == BoneShear) {
          static_cast<ShearTimeline*>(step.timeline)->applyAt(skeleton, at, alpha, Blend);
        }
        break;
      }
    }
  }
}

}  // namespace

// Turns the runtime blend into a template argument once per call, so the loop over the units
// doesn't test it again. keyed must hold an entry for every source that the units and steps name,
// already located for the time being applied.
void applyBoneTimelineUnitsAt(const BoneTimelineUnit* units, size_t count, Timeline* const* timelines,
                              const BoneTimelineStep* steps, Skeleton& skeleton, const KeyedTime* keyed, float alpha,
                              MixBlend blend, MixDirection direction) {
  switch (blend) {
    case MixBlend_Setup:
      applyUnitsAt<MixBlend_Setup>(units, count, timelines, steps, skeleton, keyed, alpha, direction);
      break;
    case MixBlend_First:
      applyUnitsAt<MixBlend_First>(units, count, timelines, steps, skeleton, keyed, alpha, direction);
      break;
    case MixBlend_Replace:
      applyUnitsAt<MixBlend_Replace>(units, count, timelines, steps, skeleton, keyed, alpha, direction);
      break;
    case MixBlend_Add:
      applyUnitsAt<MixBlend_Add>(units, count, timelines, steps, skeleton, keyed, alpha, direction);
      break;
  }
}

namespace {

// Values keyed as Entries - 1 floats per frame after the time; writes the sampled values to out.
template <int Entries>
inline void sampleFrames(CurveTimeline& timeline, Vector<float>& frames, float time, float* out) {
  // The list must hold at least one whole frame, which callers check with _frames.size() <
  // ENTRIES. Index 0 of a frame is its time, so value i lands in out[i - 1] and out needs room for
  // Entries - 1 floats.
  if (pastLastKey<Entries>(frames, time)) {
    for (int i = 1; i < Entries; ++i) out[i - 1] = frames[frames.size() - Entries + i];
    return;
  }
  // One percent serves every value of the frame, so all channels follow the same curve.
  Segment s = segment<Entries>(timeline, frames, time);
  size_t prev = s.frame - Entries;
  for (int i = 1; i < Entries; ++i) {
    float a = frames[prev + static_cast<size_t>(i)];
    out[i - 1] = a + (frames[s.frame + static_cast<size_t>(i)] - a) * s.percent;
  }
}

}  // namespace

// Blends a slot's colour. Add has no meaning of its own here: it mixes from the current colour
// just like First and Replace.
void ColorTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection) {
  Slot* slot = at(skeleton.getSlots(), _slotIndex);
  // A slot is skipped when its bone is inactive. The size test also protects the read of
  // _frames[0] below.
  if (slot == nullptr || !slot->getBone().Bone::isActive() || _frames.size() < ENTRIES) return;
  Color& color = slot->getColor();
  Color& setup = slot->getData().getColor();
  // A NaN time fails this test and goes on to sampling, where it takes the last key.
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup) {
      color.set(setup);
    } else if (blend == MixBlend_First) {
      color.add((setup.r - color.r) * alpha, (setup.g - color.g) * alpha, (setup.b - color.b) * alpha,
                (setup.a - color.a) * alpha);
    }
    return;
  }
  float v[4];
  sampleFrames<ENTRIES>(*this, _frames, time, v);
  // At full weight the key replaces the colour under every blend, so the starting colour doesn't
  // matter.
  if (alpha == 1) {
    color.set(v[0], v[1], v[2], v[3]);
    return;
  }
  // Starting again from setup makes the mix below independent of the current colour: setup 1, key
  // 0.5 and alpha 0.5 give 0.75 however often it is applied.
  if (blend == MixBlend_Setup) color.set(setup);
  color.add((v[0] - color.r) * alpha, (v[1] - color.g) * alpha, (v[2] - color.b) * alpha, (v[3] - color.a) * alpha);
}

// Works as ColorTimeline does, with a dark colour blended alongside the light one. Dark has no
// keyed alpha, so each path keeps dark.a as it is.
void TwoColorTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                             MixDirection) {
  Slot* slot = at(skeleton.getSlots(), _slotIndex);
  if (slot == nullptr || !slot->getBone().Bone::isActive() || _frames.size() < ENTRIES) return;
  Color& light = slot->getColor();
  Color& dark = slot->getDarkColor();
  Color& setupLight = slot->getData().getColor();
  Color& setupDark = slot->getData().getDarkColor();
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup) {
      light.set(setupLight);
      dark.set(setupDark.r, setupDark.g, setupDark.b, dark.a);
    } else if (blend == MixBlend_First) {
      light.add((setupLight.r - light.r) * alpha, (setupLight.g - light.g) * alpha, (setupLight.b - light.b) * alpha,
                (setupLight.a - light.a) * alpha);
      dark.add((setupDark.r - dark.r) * alpha, (setupDark.g - dark.g) * alpha, (setupDark.b - dark.b) * alpha, 0);
    }
    return;
  }
  // Values 0 to 3 are the light colour with its alpha, 4 to 6 the dark colour's red, green and
  // blue.
  float v[7];
  sampleFrames<ENTRIES>(*this, _frames, time, v);
  if (alpha == 1) {
    light.set(v[0], v[1], v[2], v[3]);
    dark.set(v[4], v[5], v[6], dark.a);
    return;
  }
  if (blend == MixBlend_Setup) {
    light.set(setupLight);
    dark.set(setupDark.r, setupDark.g, setupDark.b, dark.a);
  }
  light.add((v[0] - light.r) * alpha, (v[1] - light.g) * alpha, (v[2] - light.b) * alpha, (v[3] - light.a) * alpha);
  dark.add((v[4] - dark.r) * alpha, (v[5] - dark.g) * alpha, (v[6] - dark.b) * alpha, 0);
}

// An empty name means the slot shows nothing. slotIndex is not checked here; apply has done so
// before calling.
void AttachmentTimeline::setAttachment(Skeleton& skeleton, size_t slotIndex, const String& name) {
  Slot* slot = skeleton.getSlots()[slotIndex];
  slot->setAttachment(name.isEmpty() ? nullptr : skeleton.getAttachment(static_cast<int>(slotIndex), name));
}

// Attachments can't be blended, so alpha is ignored and the slot switches whole.
void AttachmentTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float, MixBlend blend,
                               MixDirection direction) {
  if (_slotIndex >= skeleton.getSlots().size() || _frames.size() == 0) return;
  Slot* slot = skeleton.getSlots()[_slotIndex];
  if (!slot->getBone().Bone::isActive()) return;
  // While mixing out the keys no longer apply: the setup attachment returns under MixBlend_Setup,
  // and under the other blends the slot keeps what it shows.
  if (direction == MixDirection_Out) {
    if (blend == MixBlend_Setup) setAttachment(skeleton, _slotIndex, slot->getData().getAttachmentName());
    return;
  }
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup || blend == MixBlend_First) {
      setAttachment(skeleton, _slotIndex, slot->getData().getAttachmentName());
    }
    return;
  }
  // search gives the first key after time, so the one before it is in force: with keys at 0, 1 and
  // 2, time 1.5 finds 2 and uses key 1. From the last key on there is none to find, hence the
  // separate case.
  size_t frameIndex = pastLastKey<1>(_frames, time)
                          ? _frames.size() - 1
                          : static_cast<size_t>(Animation::search<1>(_frames, time) - 1);
  setAttachment(skeleton, _slotIndex, _attachmentNames[frameIndex]);
}

// Blends a slot's vertex offsets or positions. An empty deform list stands for the undeformed
// shape, so several paths clear it rather than write the setup vertices.
void DeformTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                           MixDirection) {
  Slot* slot = at(skeleton.getSlots(), _slotIndex);
  if (slot == nullptr || !slot->getBone().Bone::isActive() || _frames.size() == 0 || _attachment == nullptr) return;
  Attachment* shown = slot->getAttachment();
  if (shown == nullptr || !shown->getRTTI().instanceOf(VertexAttachment::rtti)) return;
  auto* vertexAttachment = static_cast<VertexAttachment*>(shown);
  // The keys fit only the shape they were made for. Asking the shown attachment for its deform
  // attachment lets a different attachment use them if it names this one as its source.
  if (vertexAttachment->getDeformAttachment() != _attachment) return;

  Vector<float>& deform = slot->getDeform();
  // With no current deform there is nothing to mix from, so the blend starts from setup.
  if (deform.size() == 0) blend = MixBlend_Setup;
  size_t vertexCount = _frameVertices[0].size();
  // Every key holds the same number of values, and an unweighted setup shape as many.
  for (size_t i = 0; i < _frameVertices.size(); ++i) {
    if (_frameVertices[i].size() != vertexCount) return;
  }
  // With bones the values are offsets, whose neutral value is 0; without bones they are whole
  // positions, whose neutral value is the setup vertex. Each blend below has both forms for that
  // reason.
  bool weighted = vertexAttachment->getBones().size() != 0;
  Vector<float>& setup = vertexAttachment->getVertices();
  // The unweighted forms read setup[i] for every keyed value.
  if (!weighted && setup.size() < vertexCount) return;

  if (time < _frames[0]) {
    if (blend == MixBlend_Setup) {
      deform.clear();
    } else if (blend == MixBlend_First) {
      if (alpha == 1) {
        deform.clear();
        return;
      }
      deform.setSize(vertexCount, 0);
      // Eases back to the undeformed shape: positions move toward the setup vertices, offsets
      // shrink toward 0, so an offset of 4 at alpha 0.25 becomes 3.
      if (!weighted) {
        for (size_t i = 0; i < vertexCount; ++i) deform[i] += (setup[i] - deform[i]) * alpha;
      } else {
        for (size_t i = 0; i < vertexCount; ++i) deform[i] *= 1 - alpha;
      }
    }
    return;
  }
  // If the list was empty, the zeros added here are never read: the blend was switched to
  // MixBlend_Setup above, and that overwrites each value.
  deform.setSize(vertexCount, 0);
  const float* prev;
  // Stays null from the last key on, which tells the loop to take prev as it is.
  const float* next = nullptr;
  float percent = 0;
  if (pastLastKey<1>(_frames, time)) {
    prev = _frameVertices[_frames.size() - 1].buffer();
  } else {
    int frame = Animation::search<1>(_frames, time);
    float frameTime = _frames[static_cast<size_t>(frame)];
    // Each key has one entry in _frames here, so the curve index is simply the earlier key's
    // index.
    percent = getCurvePercent(static_cast<size_t>(frame - 1),
                              1 - (time - frameTime) / (_frames[static_cast<size_t>(frame - 1)] - frameTime));
    prev = _frameVertices[static_cast<size_t>(frame - 1)].buffer();
    next = _frameVertices[static_cast<size_t>(frame)].buffer();
  }
  for (size_t i = 0; i < vertexCount; ++i) {
    float v = next != nullptr ? prev[i] + (next[i] - prev[i]) * percent : prev[i];
    if (alpha == 1) {
      // Add needs a difference, so an unweighted position has its setup vertex subtracted first;
      // adding the whole position would move the vertex by its own coordinates.
      if (blend == MixBlend_Add) {
        deform[i] += weighted ? v : v - setup[i];
      } else {
        deform[i] = v;
      }
      continue;
    }
    // For an unweighted vertex with setup 10, key 14, current 20 and alpha 0.5, Setup gives 12,
    // First and Replace give 17, and Add gives 20 + 4 * 0.5 = 22.
    switch (blend) {
      case MixBlend_Setup:
        deform[i] = weighted ? v * alpha : setup[i] + (v - setup[i]) * alpha;
        break;
      case MixBlend_First:
      case MixBlend_Replace:
        deform[i] += (v - deform[i]) * alpha;
        break;
      case MixBlend_Add:
        deform[i] += (weighted ? v : v - setup[i]) * alpha;
        break;
    }
  }
}

// Rewrites the skeleton's draw order from the key in force. An order can't be blended, so alpha is
// ignored and the change is whole or none.
void DrawOrderTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float, MixBlend blend,
                              MixDirection direction) {
  Vector<Slot*>& drawOrder = skeleton.getDrawOrder();
  Vector<Slot*>& slots = skeleton.getSlots();
  // The setup order is the order of the slots list itself.
  auto setup = [&]() {
    drawOrder.clear();
    for (size_t i = 0; i < slots.size(); ++i) drawOrder.add(slots[i]);
  };
  if (_frames.size() == 0) return;
  // Mixing out ignores the keys and restores the setup order only under MixBlend_Setup.
  if (direction == MixDirection_Out) {
    if (blend == MixBlend_Setup) setup();
    return;
  }
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup || blend == MixBlend_First) setup();
    return;
  }
  size_t frame = pastLastKey<1>(_frames, time)
                     ? _frames.size() - 1
                     : static_cast<size_t>(Animation::search<1>(_frames, time) - 1);
  Vector<int>& order = _drawOrders[frame];
  // An empty list in a key stands for the setup order.
  if (order.size() == 0) {
    setup();
    return;
  }
  // A key naming a missing slot changes nothing.
  if (order.size() != slots.size()) return;
  // Every index is checked before the first write, so a bad key can't leave the draw order half
  // changed.
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] < 0 || static_cast<size_t>(order[i]) >= slots.size()) return;
  }
  drawOrder.setSize(slots.size(), nullptr);
  // order[i] is the slot drawn at position i: {2, 0, 1} draws slots[2] first.
  for (size_t i = 0; i < order.size(); ++i) drawOrder[i] = slots[static_cast<size_t>(order[i])];
}

// Collects the events keyed after lastTime and up to time, both taken from the same animation. A
// key exactly at lastTime is left out because the previous call included it; a key exactly at time
// is included. Events are appended to pEvents in key order.
void EventTimeline::apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha,
                          MixBlend blend, MixDirection direction) {
  if (pEvents == nullptr || _frames.size() == 0) return;
  size_t frameCount = _frames.size();
  // With keys at 0.1 and 0.95, going from 0.9 to 0.2 first fires 0.95 through the inner call, then
  // carries on from -1 and fires 0.1. The inner call runs to FLT_MAX, so it doesn't take this
  // branch again.
  if (lastTime > time) {
    // Looped: the rest up to the end, then from the start.
    apply(skeleton, lastTime, FLT_MAX, pEvents, alpha, blend, direction);
    lastTime = -1.F;
  } else if (!(lastTime < _frames[frameCount - 1])) {
    // Nothing is left after the last key. Returning here also ensures that the search below has a
    // key later than lastTime to find.
    return;
  }
  if (time < _frames[0]) return;
  size_t frame;
  if (lastTime < _frames[0]) {
    frame = 0;
  } else {
    // The search may land on any of several keys that share a time, so the step back goes to the
    // first of them. It can't reach a key already fired, since all those have an earlier time.
    frame = static_cast<size_t>(Animation::search<1>(_frames, lastTime));
    float frameTime = _frames[frame];
    // Every key at one time fires.
    while (frame > 0 && _frames[frame - 1] == frameTime) --frame;
  }
  for (; frame < frameCount && time >= _frames[frame]; ++frame) {
    // A key without an event is passed over.
    if (_events[frame] != nullptr) pEvents->add(_events[frame]);
  }
}

// Blends mix and softness by alpha; bend direction, compress and stretch are switches, taken whole
// from the key in force. A frame holds time, mix, softness, bend direction, compress and stretch,
// in that order.
void IkConstraintTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                                 MixDirection direction) {
  IkConstraint* c = at(skeleton.getIkConstraints(), _ikConstraintIndex);
  if (c == nullptr || !c->isActive() || _frames.size() < ENTRIES) return;
  IkConstraintData& data = c->getData();
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup) {
      c->setMix(data.getMix());
      c->setSoftness(data.getSoftness());
    } else if (blend == MixBlend_First) {
      c->setMix(c->getMix() + (data.getMix() - c->getMix()) * alpha);
      c->setSoftness(c->getSoftness() + (data.getSoftness() - c->getSoftness()) * alpha);
    }
    // The switches go back to setup in full even when First moves the two numbers only part of the
    // way.
    if (blend == MixBlend_Setup || blend == MixBlend_First) {
      c->setBendDirection(data.getBendDirection());
      c->setCompress(data.getCompress());
      c->setStretch(data.getStretch());
    }
    return;
  }
  float mix, softness;
  size_t flags;  // the frame whose booleans apply
  if (pastLastKey<ENTRIES>(_frames, time)) {
    flags = _frames.size() - ENTRIES;
    mix = _frames[flags + 1];
    softness = _frames[flags + 2];
  } else {
    Segment s = segment<ENTRIES>(*this, _frames, time);
    // Between keys the switches come from the earlier frame, so they hold until the next key is
    // reached while mix and softness already move toward it.
    flags = s.frame - ENTRIES;
    mix = _frames[flags + 1] + (_frames[s.frame + 1] - _frames[flags + 1]) * s.percent;
    softness = _frames[flags + 2] + (_frames[s.frame + 2] - _frames[flags + 2]) * s.percent;
  }
  if (blend == MixBlend_Setup) {
    c->setMix(data.getMix() + (mix - data.getMix()) * alpha);
    c->setSoftness(data.getSoftness() + (softness - data.getSoftness()) * alpha);
    // Mixing out to setup blends the numbers but gives the switches their setup values at once,
    // not the key's.
    if (direction == MixDirection_Out) {
      c->setBendDirection(data.getBendDirection());
      c->setCompress(data.getCompress());
      c->setStretch(data.getStretch());
      return;
    }
  } else {
    c->setMix(c->getMix() + (mix - c->getMix()) * alpha);
    c->setSoftness(c->getSoftness() + (softness - c->getSoftness()) * alpha);
    // Under the other blends a timeline mixing out leaves the switches as they are, so it can't
    // overrule one set by another animation.
    if (direction == MixDirection_Out) return;
  }
  // Switches are stored as floats in the frame list: the direction is cut to an int and any value
  // other than 0 counts as true.
  c->setBendDirection(static_cast<int>(_frames[flags + 3]));
  c->setCompress(_frames[flags + 4] != 0);
  c->setStretch(_frames[flags + 5] != 0);
}

// Blends the constraint's four mixes, sampled together in the order rotate, translate, scale,
// shear.
void TransformConstraintTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                        MixBlend blend, MixDirection) {
  TransformConstraint* c = at(skeleton.getTransformConstraints(), _transformConstraintIndex);
  if (c == nullptr || !c->isActive() || _frames.size() < ENTRIES) return;
  TransformConstraintData& data = c->getData();
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup) {
      c->setRotateMix(data.getRotateMix());
      c->setTranslateMix(data.getTranslateMix());
      c->setScaleMix(data.getScaleMix());
      c->setShearMix(data.getShearMix());
    } else if (blend == MixBlend_First) {
      c->setRotateMix(c->getRotateMix() + (data.getRotateMix() - c->getRotateMix()) * alpha);
      c->setTranslateMix(c->getTranslateMix() + (data.getTranslateMix() - c->getTranslateMix()) * alpha);
      c->setScaleMix(c->getScaleMix() + (data.getScaleMix() - c->getScaleMix()) * alpha);
      c->setShearMix(c->getShearMix() + (data.getShearMix() - c->getShearMix()) * alpha);
    }
    return;
  }
  float v[4];
  sampleFrames<ENTRIES>(*this, _frames, time, v);
  // Only the starting value differs: setup here, the current mix for all other blends, Add
  // included. With key 0 and alpha 0.25, a setup of 1 gives 0.75 and a current mix of 0.4 gives
  // 0.3.
  if (blend == MixBlend_Setup) {
    c->setRotateMix(data.getRotateMix() + (v[0] - data.getRotateMix()) * alpha);
    c->setTranslateMix(data.getTranslateMix() + (v[1] - data.getTranslateMix()) * alpha);
    c->setScaleMix(data.getScaleMix() + (v[2] - data.getScaleMix()) * alpha);
    c->setShearMix(data.getShearMix() + (v[3] - data.getShearMix()) * alpha);
  } else {
    c->setRotateMix(c->getRotateMix() + (v[0] - c->getRotateMix()) * alpha);
    c->setTranslateMix(c->getTranslateMix() + (v[1] - c->getTranslateMix()) * alpha);
    c->setScaleMix(c->getScaleMix() + (v[2] - c->getScaleMix()) * alpha);
    c->setShearMix(c->getShearMix() + (v[3] - c->getShearMix()) * alpha);
  }
}

// Needs at least one whole frame, which applyValue checks before calling.
float PathConstraintPositionTimeline::sample(float time) {
  float v[1];
  sampleFrames<ENTRIES>(*this, _frames, time, v);
  return v[0];
}

// Holds the blending for one float of a path constraint. The property is chosen by member
// pointers, so position and spacing share this code; the three pointers must name the same
// property, or one value would be blended into another.
void PathConstraintPositionTimeline::applyValue(Skeleton& skeleton, float time, float alpha, MixBlend blend,
                                                float (PathConstraintData::*setupValue)() const,
                                                float (PathConstraint::*value)() const,
                                                void (PathConstraint::*setValue)(float)) {
  PathConstraint* c = at(skeleton.getPathConstraints(), _pathConstraintIndex);
  if (c == nullptr || !c->isActive() || _frames.size() < ENTRIES) return;
  const float setup = (c->getData().*setupValue)();
  const float current = (c->*value)();
  if (time < _frames[0]) {
    // Before the first key Replace and Add write nothing, so a value set by another timeline
    // stays.
    if (blend == MixBlend_Setup) (c->*setValue)(setup);
    else if (blend == MixBlend_First) (c->*setValue)(current + (setup - current) * alpha);
    return;
  }
  const float v = sample(time);
  // With setup 100, current 40, key 60 and alpha 0.5, Setup gives 80 and the other blends give 50.
  if (blend == MixBlend_Setup) (c->*setValue)(setup + (v - setup) * alpha);
  else (c->*setValue)(current + (v - current) * alpha);
}

void PathConstraintPositionTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                           MixBlend blend, MixDirection) {
  applyValue(skeleton, time, alpha, blend, &PathConstraintData::getPosition, &PathConstraint::getPosition,
             &PathConstraint::setPosition);
}

// Differs from the position timeline only in the property that it hands to applyValue.
void PathConstraintSpacingTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                          MixBlend blend, MixDirection) {
  applyValue(skeleton, time, alpha, blend, &PathConstraintData::getSpacing, &PathConstraint::getSpacing,
             &PathConstraint::setSpacing);
}

// Each frame keys two values, rotate and translate mix, so applyValue with its single float
// doesn't fit and the same steps are written out here.
void PathConstraintMixTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                      MixBlend blend, MixDirection) {
  PathConstraint* c = at(skeleton.getPathConstraints(), _pathConstraintIndex);
  if (c == nullptr || !c->isActive() || _frames.size() < ENTRIES) return;
  PathConstraintData& data = c->getData();
  if (time < _frames[0]) {
    if (blend == MixBlend_Setup) {
      c->setRotateMix(data.getRotateMix());
      c->setTranslateMix(data.getTranslateMix());
    } else if (blend == MixBlend_First) {
      c->setRotateMix(c->getRotateMix() + (data.getRotateMix() - c->getRotateMix()) * alpha);
      c->setTranslateMix(c->getTranslateMix() + (data.getTranslateMix() - c->getTranslateMix()) * alpha);
    }
    return;
  }
  float v[2];
  sampleFrames<ENTRIES>(*this, _frames, time, v);
  // Setup mixes from the setup values and can be repeated with the same result; the other blends
  // mix from the current ones, so each further application moves closer to the key.
  if (blend == MixBlend_Setup) {
    c->setRotateMix(data.getRotateMix() + (v[0] - data.getRotateMix()) * alpha);
    c->setTranslateMix(data.getTranslateMix() + (v[1] - data.getTranslateMix()) * alpha);
  } else {
    c->setRotateMix(c->getRotateMix() + (v[0] - c->getRotateMix()) * alpha);
    c->setTranslateMix(c->getTranslateMix() + (v[1] - c->getTranslateMix()) * alpha);
  }
}

}  // namespace spine
