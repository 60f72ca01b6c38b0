#pragma once
// Inside the runtime only (TimelineApply.cpp and AnimationState.cpp): the rotate and translate
// applications and shortest-way rotation mixing, inline so the animation state's loops over a track's
// bone timelines run them without a call per timeline.
#include <cmath>

#include "spine/MathUtil.h"
#include "spine/Skeleton.h"
#include "spine/Timelines.h"

namespace spine {
namespace applyinline {

// Into [-180, 180). Nearly every value is within a turn of the range: compares, no division.
// More than a turn out: rare, so kept out of the inlined compares.
[[gnu::noinline]] inline float wrapDegreesFar(float r) {
  r = std::fmod(r + 180, 360.F);
  return (r < 0 ? r + 360 : r) - 180;
}
inline float wrapDegrees(float r) {
  if (r >= -180 && r < 180) return r;
  if (r >= 180 && r < 540) return r - 360;
  if (r < -180 && r >= -540) return r + 360;
  return wrapDegreesFar(r);
}

// The skeleton's bone at index, null when out of range.
inline Bone* boneAt(Skeleton& skeleton, int index) {
  Vector<Bone*>& bones = skeleton.getBones();
  return index >= 0 && static_cast<size_t>(index) < bones.size() ? bones[static_cast<size_t>(index)] : nullptr;
}

// A unit's kind, a rotate and translate pair expected (the usual case), so its test comes first.
inline BoneTimelineUnit::Kind likelyPair(BoneTimelineUnit::Kind kind) {
  return static_cast<BoneTimelineUnit::Kind>(__builtin_expect(kind, BoneTimelineUnit::RotateTranslate));
}

// A plan unit's timelines, from the animation's list.
inline RotateTimeline* rotateOf(Timeline* const* timelines, const BoneTimelineUnit& unit) {
  return static_cast<RotateTimeline*>(timelines[unit.rotateIndex]);
}
inline TranslateTimeline* translateOf(Timeline* const* timelines, const BoneTimelineUnit& unit) {
  return static_cast<TranslateTimeline*>(timelines[unit.translateIndex]);
}

// The bone at index of a skeleton's bone list (buffer, count), null when out of range.
inline Bone* boneIn(Bone* const* bones, size_t count, int index) {
  return index >= 0 && static_cast<size_t>(index) < count ? bones[static_cast<size_t>(index)] : nullptr;
}

// RotateTimeline::applyAt on its bone (null or inactive: nothing), inlined into the state's loops (the
// member itself may be interposed in a shared build and is not inlined there).
[[gnu::always_inline]] inline void rotateBone(const Vector<float>& frames, Bone* bone, const KeyedTime& at,
                                              float alpha, MixBlend blend) {
  if (bone == nullptr || !bone->Bone::isActive()) return;
  float r;
  if (at.where == KeyedTime::Between) {
    const float* f = frames.buffer() + static_cast<size_t>(at.key) * RotateTimeline::ENTRIES;
    float prev = f[-1];
    r = prev + wrapDegrees(f[1] - prev) * at.percent;
  } else if (at.where == KeyedTime::AtLast) {
    r = frames[frames.size() - 1];
  } else {
    if (at.where == KeyedTime::BeforeFirst) {
      BoneData& data = bone->getData();
      if (blend == MixBlend_Setup) {
        bone->setRotation(data.getRotation());
      } else if (blend == MixBlend_First) {
        float d = wrapDegrees(data.getRotation() - bone->getRotation());
        bone->setRotation(bone->getRotation() + d * alpha);
      }
    }
    return;
  }
  BoneData& data = bone->getData();
  switch (blend) {
    case MixBlend_Setup:
      bone->setRotation(data.getRotation() + wrapDegrees(r) * alpha);
      break;
    case MixBlend_First:
    case MixBlend_Replace:
      r = wrapDegrees(r + data.getRotation() - bone->getRotation());
      bone->setRotation(bone->getRotation() + r * alpha);
      break;
    case MixBlend_Add:
      bone->setRotation(bone->getRotation() + wrapDegrees(r) * alpha);
      break;
  }
}

[[gnu::always_inline]] inline void rotateAt(const Vector<float>& frames, int boneIndex, Skeleton& skeleton,
                                            const KeyedTime& at, float alpha, MixBlend blend) {
  if (at.where == KeyedTime::NoKeys) return;
  rotateBone(frames, boneAt(skeleton, boneIndex), at, alpha, blend);
}

// TranslateTimeline::applyAt on its bone, for the same reason as rotateBone.
[[gnu::always_inline]] inline void translateBone(const Vector<float>& frames, Bone* bone, const KeyedTime& at,
                                                 float alpha, MixBlend blend) {
  if (bone == nullptr || !bone->Bone::isActive()) return;
  // TranslateTimeline::sample.
  float x, y;
  if (at.where == KeyedTime::Between) {
    const float* f = frames.buffer() + static_cast<size_t>(at.key) * TranslateTimeline::ENTRIES;
    x = f[-2];
    y = f[-1];
    x += (f[1] - x) * at.percent;
    y += (f[2] - y) * at.percent;
  } else if (at.where == KeyedTime::AtLast) {
    x = frames[frames.size() - 2];
    y = frames[frames.size() - 1];
  } else {
    if (at.where == KeyedTime::BeforeFirst) {
      BoneData& data = bone->getData();
      if (blend == MixBlend_Setup) {
        bone->setX(data.getX());
        bone->setY(data.getY());
      } else if (blend == MixBlend_First) {
        bone->setX(bone->getX() + (data.getX() - bone->getX()) * alpha);
        bone->setY(bone->getY() + (data.getY() - bone->getY()) * alpha);
      }
    }
    return;
  }
  BoneData& data = bone->getData();
  switch (blend) {
    case MixBlend_Setup:
      bone->setX(data.getX() + x * alpha);
      bone->setY(data.getY() + y * alpha);
      break;
    case MixBlend_First:
    case MixBlend_Replace:
      bone->setX(bone->getX() + (data.getX() + x - bone->getX()) * alpha);
      bone->setY(bone->getY() + (data.getY() + y - bone->getY()) * alpha);
      break;
    case MixBlend_Add:
      bone->setX(bone->getX() + x * alpha);
      bone->setY(bone->getY() + y * alpha);
      break;
  }
}

[[gnu::always_inline]] inline void translateAt(const Vector<float>& frames, int boneIndex, Skeleton& skeleton,
                                               const KeyedTime& at, float alpha, MixBlend blend) {
  if (at.where == KeyedTime::NoKeys) return;
  translateBone(frames, boneAt(skeleton, boneIndex), at, alpha, blend);
}

// A rotate timeline mixed in at alpha below 1 the shorter way round, keeping the direction chosen on the
// first frame: rotation holds the timeline's running total and last difference.
[[gnu::always_inline]] inline void rotateShortestBone(const Vector<float>& frames, Bone* bone, const KeyedTime& at,
                                                      float alpha, MixBlend blend, float* rotation, bool firstFrame) {
  if (firstFrame) rotation[0] = 0;
  if (alpha == 1) {
    if (at.where != KeyedTime::NoKeys) rotateBone(frames, bone, at, 1, blend);
    return;
  }
  if (bone == nullptr || !bone->Bone::isActive() || at.where == KeyedTime::NoKeys) return;
  float setup = bone->getData().getRotation();
  float r2;
  if (at.where == KeyedTime::Between) {
    const float* f = frames.buffer() + static_cast<size_t>(at.key) * RotateTimeline::ENTRIES;
    float prevRotation = f[-1];
    r2 = wrapDegrees(prevRotation + wrapDegrees(f[1] - prevRotation) * at.percent + setup);
  } else if (at.where == KeyedTime::AtLast) {
    r2 = setup + frames[frames.size() - 1];
  } else {
    if (blend == MixBlend_Setup) bone->setRotation(setup);
    return;
  }
  float r1 = blend == MixBlend_Setup ? setup : bone->getRotation();
  float total, diff = wrapDegrees(r2 - r1);
  if (diff == 0) {
    total = rotation[0];
  } else {
    float lastTotal, lastDiff;
    if (firstFrame) {
      lastTotal = 0;
      lastDiff = diff;
    } else {
      lastTotal = rotation[0];
      lastDiff = rotation[1];
    }
    bool current = diff > 0, dir = lastTotal >= 0;
    if (MathUtil::signum(lastDiff) != MathUtil::signum(diff) && std::fabs(lastDiff) <= 90) {
      if (std::fabs(lastTotal) > 180) lastTotal += 360 * MathUtil::signum(lastTotal);
      dir = current;
    }
    // lastTotal within its turn; inside one turn the quotient truncates to zero: no division.
    float within = std::fabs(lastTotal) < 360 ? lastTotal : lastTotal - 360 * std::trunc(lastTotal / 360);
    total = diff + lastTotal - within;
    if (dir != current) total += 360 * MathUtil::signum(lastTotal);
    rotation[0] = total;
  }
  rotation[1] = diff;
  r1 += total * alpha;
  bone->setRotation(wrapDegrees(r1));
}

[[gnu::always_inline]] inline void rotateShortestAt(const Vector<float>& frames, int boneIndex, Skeleton& skeleton,
                                                    const KeyedTime& at, float alpha, MixBlend blend,
                                                    float* rotation, bool firstFrame) {
  rotateShortestBone(frames, boneAt(skeleton, boneIndex), at, alpha, blend, rotation, firstFrame);
}

}  // namespace applyinline
}  // namespace spine
