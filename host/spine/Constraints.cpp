// IK, transform and path constraints.
#include <cmath>

#include "spine/MathUtil.h"
#include "spine/Skeleton.h"
#include "spine/SkeletonData.h"

namespace spine {

// Bends a skeleton's bones towards targets: IK turns one or two bones to reach a point, the
// transform constraint blends in a target bone's pose, and the path constraint lays bones along a
// curve. Constructors copy starting mixes from the data and look bones up by name; each update
// then works on the current pose. IK and the local transform variants read applied local values,
// refresh them if stale, and write through updateWorldTransform. The world variants and paths edit
// world matrices directly and mark applied values invalid, which is how a later constraint knows
// to refresh them.
SPINE_RTTI_IMPL(IkConstraint, Updatable)
SPINE_RTTI_IMPL(TransformConstraint, Updatable)
SPINE_RTTI_IMPL(PathConstraint, Updatable)

namespace {

// A parent's world transform; for a root bone the skeleton's placement.
struct Frame {
  // The pair a, c is the x axis and b, d the y axis, both in world space; IK inverts this matrix
  // to bring world points into the parent's space.
  float a, b, c, d, worldX, worldY;
};

Frame parentFrame(Bone& bone) {
  Bone* p = bone.getParent();
  if (p != nullptr) return Frame{p->getA(), p->getB(), p->getC(), p->getD(), p->getWorldX(), p->getWorldY()};
  Skeleton& s = bone.getSkeleton();
  return Frame{s.getScaleX(), 0, 0, s.getScaleY() * (Bone::isYDown() ? -1.F : 1.F), s.getX(), s.getY()};
}

// Removes one turn at most, so 270 becomes -90 but 900 becomes 540. Callers pass differences of
// angles, where one turn is normally enough to give the shorter way round.
float wrap180(float degrees) {
  if (degrees > 180) return degrees - 360;
  if (degrees < -180) return degrees + 360;
  return degrees;
}

float wrapPi(float r) {
  if (r > MathUtil::Pi) return r - MathUtil::Pi_2;
  if (r < -MathUtil::Pi) return r + MathUtil::Pi_2;
  return r;
}

// A name the skeleton lacks is skipped, so the result can be shorter than the data list and its
// indices need not match it. The order is kept, which matters to two-bone IK and to paths.
void findBones(Vector<BoneData*>& data, Skeleton& skeleton, Vector<Bone*>& out) {
  for (size_t i = 0; i < data.size(); ++i) {
    Bone* bone = skeleton.findBone(data[i]->getName());
    if (bone != nullptr) out.add(bone);
  }
}

}  // namespace

IkConstraint::IkConstraint(IkConstraintData& data, Skeleton& skeleton)
    : _data(data),
      _bendDirection(data.getBendDirection()),
      _compress(data.getCompress()),
      _stretch(data.getStretch()),
      _mix(data.getMix()),
      _softness(data.getSoftness()) {
  findBones(data.getBones(), skeleton, _bones);
  if (data.getTarget() != nullptr) _target = skeleton.findBone(data.getTarget()->getName());
}

int IkConstraint::getOrder() { return static_cast<int>(_data.getOrder()); }

void IkConstraint::update() { apply(); }

// The number of bones found picks the solver; with none, or more than two, nothing happens. In the
// two-bone case the first is taken as the parent of the second.
void IkConstraint::apply() {
  if (_target == nullptr) return;
  if (_bones.size() == 1) {
    apply(*_bones[0], _target->getWorldX(), _target->getWorldY(), _compress, _stretch, _data.getUniform(), _mix);
  } else if (_bones.size() == 2) {
    apply(*_bones[0], *_bones[1], _target->getWorldX(), _target->getWorldY(), _bendDirection, _stretch, _softness,
          _mix);
  }
}

void IkConstraint::apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                         float alpha) {
  if (!bone.getAppliedValid()) bone.updateAppliedTransform();
  Frame p = parentFrame(bone);
  Skeleton& skeleton = bone.getSkeleton();
  float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  // Starts from minus the current rotation and shear, so that adding the direction to the target
  // leaves the turn still needed, not an absolute angle.
  float rotationIK = -bone.getAShearX() - bone.getARotation(), tx, ty;
  TransformMode mode = bone.getData().getTransformMode();
  if (mode == TransformMode_OnlyTranslation) {
    // In this mode the parent's rotation and scale are not applied to the bone, so the direction
    // is taken straight in world space.
    tx = targetX - bone.getWorldX();
    ty = targetY - bone.getWorldY();
  } else {
    if (mode == TransformMode_NoRotationOrReflection) {
      // Rebuilds the parent's y axis at a right angle to its x axis, keeping the area of the
      // original matrix but dropping any reflection. The parent's own angle is then added to the
      // turn, because this mode does not pass that rotation on to the bone.
      float s = std::fabs(pa * pd - pb * pc) / (pa * pa + pc * pc);
      float sa = pa / skeleton.getScaleX(), sc = pc / skeleton.getScaleY();
      pb = -sc * s * skeleton.getScaleX();
      pd = sa * s * skeleton.getScaleY();
      rotationIK += MathUtil::atan2(sc, sa) * MathUtil::Rad_Deg;
    }
    float x = targetX - p.worldX, y = targetY - p.worldY;
    float d = pa * pd - pb * pc;
    // A parent squashed to a line or a point has no inverse, so the bone keeps its present pose.
    if (d == 0) return;
    tx = (x * pd - y * pb) / d - bone.getAX();
    ty = (y * pa - x * pc) / d - bone.getAY();
  }
  rotationIK += MathUtil::atan2(ty, tx) * MathUtil::Rad_Deg;
  // A negative x scale makes the bone point backwards, so it needs half a turn more. Wrapping
  // afterwards makes a partial mix take the short way: from 170 degrees to a target at -170 the
  // difference of -340 becomes 20.
  if (bone.getAScaleX() < 0) rotationIK += 180;
  rotationIK = wrap180(rotationIK);
  float sx = bone.getAScaleX(), sy = bone.getAScaleY();
  if (compress || stretch) {
    // These modes do not take on the parent's scale, so the distance must be measured in world
    // units to be comparable with the bone's length.
    if (mode == TransformMode_NoScale || mode == TransformMode_NoScaleOrReflection) {
      tx = targetX - bone.getWorldX();
      ty = targetY - bone.getWorldY();
    }
    float b = bone.getData().getLength() * sx, dd = std::sqrt(tx * tx + ty * ty);
    // The last test leaves out bones of no length and those with a negative x scale, which would
    // break the division. With length 100, distance 150 and a mix of 0.5, the scale factor is (1.5
    // - 1) * 0.5 + 1 = 1.25.
    if (((compress && dd < b) || (stretch && dd > b)) && b > 0.0001F) {
      float s = (dd / b - 1) * alpha + 1;
      sx *= s;
      if (uniform) sy *= s;
    }
  }
  bone.updateWorldTransform(bone.getAX(), bone.getAY(), bone.getARotation() + rotationIK * alpha, sx, sy,
                            bone.getAShearX(), bone.getAShearY());
}

void IkConstraint::apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch,
                         float softness, float alpha) {
  // Without any mix the parent is left alone and only the child's world transform is computed
  // again.
  if (alpha == 0) {
    child.updateWorldTransform();
    return;
  }
  if (!parent.getAppliedValid()) parent.updateAppliedTransform();
  if (!child.getAppliedValid()) child.updateAppliedTransform();
  float px = parent.getAX(), py = parent.getAY(), psx = parent.getAScaleX(), sx = psx, psy = parent.getAScaleY();
  float csx = child.getAScaleX();
  int os1, os2, s2;
  // The solver below works with positive scales, and the signs are put back at the end. A flipped
  // x scale becomes a half turn in os1 or os2, and each mirrored parent axis reverses s2, the
  // direction of the child's angle; with both parent axes mirrored the reversals cancel out.
  if (psx < 0) {
    psx = -psx;
    os1 = 180;
    s2 = -1;
  } else {
    os1 = 0;
    s2 = 1;
  }
  if (psy < 0) {
    psy = -psy;
    s2 = -s2;
  }
  if (csx < 0) {
    csx = -csx;
    os2 = 180;
  } else {
    os2 = 0;
  }
  float cx = child.getAX(), cy, cwx, cwy;
  float a = parent.getA(), b = parent.getB(), c = parent.getC(), d = parent.getD();
  // Uniform parent scale allows the exact solution; otherwise the child's y offset is ignored.
  bool u = std::fabs(psx - psy) <= 0.0001F;
  // Finds the child's origin in world space. The cy chosen here is also passed to the child's
  // final update, so under uneven scale the child is really placed on the parent's x axis.
  if (!u) {
    cy = 0;
    cwx = a * cx + parent.getWorldX();
    cwy = c * cx + parent.getWorldY();
  } else {
    cy = child.getAY();
    cwx = a * cx + b * cy + parent.getWorldX();
    cwy = c * cx + d * cy + parent.getWorldY();
  }
  Frame pp = parentFrame(parent);
  // From here a to d hold the frame above the parent, in which the triangle is solved; the
  // parent's own matrix is no longer needed.
  a = pp.a;
  b = pp.b;
  c = pp.c;
  d = pp.d;
  float det = a * d - b * c;
  if (det == 0) return;
  float id = 1 / det, x = cwx - pp.worldX, y = cwy - pp.worldY;
  float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
  // The first side is the distance between the two joints, not the parent's setup length, so a
  // child attached part way along the bone is solved correctly.
  float l1 = std::sqrt(dx * dx + dy * dy), l2 = child.getData().getLength() * csx, a1, a2;
  // With both joints in the same place there is no triangle, so the parent alone aims at the
  // target and the child is left straight at rotation 0.
  if (l1 < 0.0001F) {
    apply(parent, targetX, targetY, false, stretch, false, alpha);
    child.updateWorldTransform(cx, cy, 0, child.getAScaleX(), child.getAScaleY(), child.getAShearX(),
                               child.getAShearY());
    return;
  }
  x = targetX - pp.worldX;
  y = targetY - pp.worldY;
  float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
  float dd = tx * tx + ty * ty;
  if (softness != 0) {
    // Slow down the last stretch of reach so the chain does not snap straight.
    softness *= psx * (csx + 1) / 2;
    // The value sd tells how far the target has gone into the soft zone, which begins softness
    // units short of full reach. With reach 100, softness 20 and a target at 100, sd is 20, p
    // becomes -0.5 and then (20 - 15) / 100 = 0.05, so the target is pulled in to 95. The chain
    // becomes straight only at distance 120.
    float td = std::sqrt(dd), sd = td - l1 - l2 * psx + softness;
    if (sd > 0) {
      float p = MathUtil::clamp(sd / (softness * 2), 0, 1) - 1;
      p = (sd - softness * (1 - p * p)) / td;
      tx -= p * tx;
      ty -= p * ty;
      dd = tx * tx + ty * ty;
    }
  }
  if (u) {
    l2 *= psx;
    // The law of cosines, with the angle measured from a straight chain. Two sides of 50 and a
    // squared distance of 5000 give a cosine of 0, a bend of 90 degrees. Below -1 the target is
    // too close and the chain folds; above 1 it is out of reach and the chain is straight.
    float cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    if (cosine < -1) {
      cosine = -1;
    } else if (cosine > 1) {
      cosine = 1;
      // Only the parent's x scale grows: at distance 120 with reach 100 and full mix it is
      // multiplied by 1.2.
      if (stretch) sx *= (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
    }
    a2 = std::acos(cosine) * static_cast<float>(bendDir);
    // Here a and b become the child's tip, along and across the first side. The atan2 below
    // subtracts the tip's angle from the target's in one step.
    a = l1 + l2 * cosine;
    b = l2 * std::sin(a2);
    a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
  } else {
    // Under uneven scale the child's tip moves on an ellipse with these half axes, centred l1
    // along the parent. A solution is where it meets the circle around the parent's origin that
    // passes through the target, which leads to a quadratic in x.
    a = psx * l2;
    b = psy * l2;
    float aa = a * a, bb = b * b, ta = std::atan2(ty, tx);
    c = bb * l1 * l1 + aa * dd - aa * bb;
    float c1 = -2 * bb * l1, c2 = bb - aa;
    d = c1 * c1 - 4 * c2 * c;
    bool solved = false;
    if (d >= 0 && c2 != 0) {
      float q = std::sqrt(d);
      // Giving the root the sign of c1 avoids subtracting two nearly equal numbers. The second
      // root then comes from c / q, with a guard for q being zero.
      if (c1 < 0) q = -q;
      q = -(c1 + q) / 2;
      float r0 = q / c2, r1 = q != 0 ? c / q : r0;
      float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
      // A root further out than the target's distance has no real y on the circle, so it is
      // refused and the fallback below decides.
      if (r * r <= dd) {
        y = std::sqrt(dd - r * r) * static_cast<float>(bendDir);
        a1 = ta - std::atan2(y, r);
        a2 = std::atan2(y / psy, (r - l1) / psx);
        solved = true;
      }
    }
    if (!solved) {
      // The ellipse and the circle do not meet, so the nearest and farthest points of the ellipse
      // are found instead. The search starts with the two ends on the x axis, then tries the one
      // angle between them where the distance can turn. The value 2 is no valid cosine and skips
      // that try when the half axes are equal.
      float minAngle = MathUtil::Pi, minX = l1 - a, minDist = minX * minX, minY = 0;
      float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
      c = aa != bb ? -a * l1 / (aa - bb) : 2;
      if (c >= -1 && c <= 1) {
        c = std::acos(c);
        x = a * std::cos(c) + l1;
        y = b * std::sin(c);
        d = x * x + y * y;
        if (d < minDist) {
          minAngle = c;
          minDist = d;
          minX = x;
          minY = y;
        }
        if (d > maxDist) {
          maxAngle = c;
          maxDist = d;
          maxX = x;
          maxY = y;
        }
      }
      // A target nearer than the ellipse gets its closest point and one beyond it gets its
      // farthest; the mean of the squared distances divides the two.
      if (dd <= (minDist + maxDist) / 2) {
        a1 = ta - std::atan2(minY * static_cast<float>(bendDir), minX);
        a2 = minAngle * static_cast<float>(bendDir);
      } else {
        a1 = ta - std::atan2(maxY * static_cast<float>(bendDir), maxX);
        a2 = maxAngle * static_cast<float>(bendDir);
      }
    }
  }
  // The angle of the child's origin away from the parent's x axis. The solver turned the line
  // between the joints, so this angle is taken off the parent and given back to the child.
  float os = std::atan2(cy, cx) * static_cast<float>(s2);
  float rotation = parent.getARotation();
  a1 = wrap180((a1 - os) * MathUtil::Rad_Deg + static_cast<float>(os1) - rotation);
  // The parent goes first because the child's world transform is built on it. Its shear is set to
  // zero, as the solution assumes an unsheared parent.
  parent.updateWorldTransform(px, py, rotation + a1 * alpha, sx, parent.getAScaleY(), 0, 0);
  rotation = child.getARotation();
  a2 = wrap180(((a2 + os) * MathUtil::Rad_Deg - child.getAShearX()) * static_cast<float>(s2) +
               static_cast<float>(os2) - rotation);
  child.updateWorldTransform(cx, cy, rotation + a2 * alpha, child.getAScaleX(), child.getAScaleY(),
                             child.getAShearX(), child.getAShearY());
}

TransformConstraint::TransformConstraint(TransformConstraintData& data, Skeleton& skeleton)
    : _data(data),
      _rotateMix(data.getRotateMix()),
      _translateMix(data.getTranslateMix()),
      _scaleMix(data.getScaleMix()),
      _shearMix(data.getShearMix()) {
  findBones(data.getBones(), skeleton, _bones);
  if (data.getTarget() != nullptr) _target = skeleton.findBone(data.getTarget()->getName());
}

int TransformConstraint::getOrder() { return static_cast<int>(_data.getOrder()); }

void TransformConstraint::update() { apply(); }

void TransformConstraint::apply() {
  // A target whose name was not found leaves the constraint without effect. Otherwise the two data
  // flags choose between local and world values, and between moving towards the target's pose and
  // adding it to the bone's own.
  if (_target == nullptr) return;
  if (_data.isLocal()) {
    if (_data.isRelative()) {
      applyRelativeLocal();
    } else {
      applyAbsoluteLocal();
    }
  } else if (_data.isRelative()) {
    applyRelativeWorld();
  } else {
    applyAbsoluteWorld();
  }
}

void TransformConstraint::applyAbsoluteWorld() {
  Bone& t = *_target;
  float ta = t._a, tb = t._b, tc = t._c, td = t._d;
  // In a mirrored target angles run the other way, so the offsets change sign along with the
  // conversion to radians.
  float degRadReflect = ta * td - tb * tc > 0 ? MathUtil::Deg_Rad : -MathUtil::Deg_Rad;
  float offsetRotation = _data.getOffsetRotation() * degRadReflect;
  float offsetShearY = _data.getOffsetShearY() * degRadReflect;
  for (size_t i = 0; i < _bones.size(); ++i) {
    Bone& bone = *_bones[i];
    bool modified = false;
    if (_rotateMix != 0) {
      float a = bone._a, b = bone._b, c = bone._c, d = bone._d;
      // The wrap comes before the mix, so a partial mix goes the short way round. The angle is
      // then applied as a rotation of the whole matrix, which keeps the bone's scale and shear.
      float r = wrapPi(MathUtil::atan2(tc, ta) - MathUtil::atan2(c, a) + offsetRotation) * _rotateMix;
      float cosine = MathUtil::cos(r), sine = MathUtil::sin(r);
      bone._a = cosine * a - sine * c;
      bone._b = cosine * b - sine * d;
      bone._c = sine * a + cosine * c;
      bone._d = sine * b + cosine * d;
      modified = true;
    }
    if (_translateMix != 0) {
      float tx, ty;
      // The offset is a point in the target's own space, so it turns and scales along with the
      // target.
      t.localToWorld(_data.getOffsetX(), _data.getOffsetY(), tx, ty);
      bone._worldX += (tx - bone._worldX) * _translateMix;
      bone._worldY += (ty - bone._worldY) * _translateMix;
      modified = true;
    }
    if (_scaleMix > 0) {
      float s = std::sqrt(bone._a * bone._a + bone._c * bone._c);
      // The factor is the wanted axis length divided by the present one. From 2 towards 4 at a mix
      // of 0.5 it is (2 + 1) / 2 = 1.5, giving length 3. An axis of almost no length skips the
      // division.
      if (s > 0.00001F) s = (s + (std::sqrt(ta * ta + tc * tc) - s + _data.getOffsetScaleX()) * _scaleMix) / s;
      bone._a *= s;
      bone._c *= s;
      s = std::sqrt(bone._b * bone._b + bone._d * bone._d);
      if (s > 0.00001F) s = (s + (std::sqrt(tb * tb + td * td) - s + _data.getOffsetScaleY()) * _scaleMix) / s;
      bone._b *= s;
      bone._d *= s;
      modified = true;
    }
    if (_shearMix > 0) {
      float b = bone._b, d = bone._d;
      float by = MathUtil::atan2(d, b);
      // Compares the angle between the axes in the target with that in the bone, as already
      // changed by the rotation and scale steps above. Only the y axis turns, and its length is
      // kept.
      float r = wrapPi(MathUtil::atan2(td, tb) - MathUtil::atan2(tc, ta) - (by - MathUtil::atan2(bone._c, bone._a)));
      r = by + (r + offsetShearY) * _shearMix;
      float s = std::sqrt(b * b + d * d);
      bone._b = MathUtil::cos(r) * s;
      bone._d = MathUtil::sin(r) * s;
      modified = true;
    }
    // The matrix was changed directly, so the applied local values no longer describe it.
    if (modified) bone._appliedValid = false;
  }
}

void TransformConstraint::applyRelativeWorld() {
  Bone& t = *_target;
  float ta = t._a, tb = t._b, tc = t._c, td = t._d;
  float degRadReflect = ta * td - tb * tc > 0 ? MathUtil::Deg_Rad : -MathUtil::Deg_Rad;
  float offsetRotation = _data.getOffsetRotation() * degRadReflect;
  float offsetShearY = _data.getOffsetShearY() * degRadReflect;
  for (size_t i = 0; i < _bones.size(); ++i) {
    Bone& bone = *_bones[i];
    bool modified = false;
    if (_rotateMix != 0) {
      float a = bone._a, b = bone._b, c = bone._c, d = bone._d;
      // Unlike the absolute form, the bone's own angle is not subtracted: the target's whole
      // rotation is added to it.
      float r = wrapPi(MathUtil::atan2(tc, ta) + offsetRotation) * _rotateMix;
      float cosine = MathUtil::cos(r), sine = MathUtil::sin(r);
      bone._a = cosine * a - sine * c;
      bone._b = cosine * b - sine * d;
      bone._c = sine * a + cosine * c;
      bone._d = sine * b + cosine * d;
      modified = true;
    }
    if (_translateMix != 0) {
      float tx, ty;
      t.localToWorld(_data.getOffsetX(), _data.getOffsetY(), tx, ty);
      // Adds the target point's full world position, not the distance to it, so a target at the
      // world origin without offset moves nothing.
      bone._worldX += tx * _translateMix;
      bone._worldY += ty * _translateMix;
      modified = true;
    }
    if (_scaleMix > 0) {
      // A target scale of 1 counts as no change. With 1.5 and a mix of 0.5 the bone's axis grows
      // by 1.25.
      float s = (std::sqrt(ta * ta + tc * tc) - 1 + _data.getOffsetScaleX()) * _scaleMix + 1;
      bone._a *= s;
      bone._c *= s;
      s = (std::sqrt(tb * tb + td * td) - 1 + _data.getOffsetScaleY()) * _scaleMix + 1;
      bone._b *= s;
      bone._d *= s;
      modified = true;
    }
    if (_shearMix > 0) {
      float r = wrapPi(MathUtil::atan2(td, tb) - MathUtil::atan2(tc, ta));
      float b = bone._b, d = bone._d;
      // Axes of an unsheared target are a quarter turn apart, and taking that away leaves only its
      // real shear to add.
      r = MathUtil::atan2(d, b) + (r - MathUtil::Pi / 2 + offsetShearY) * _shearMix;
      float s = std::sqrt(b * b + d * d);
      bone._b = MathUtil::cos(r) * s;
      bone._d = MathUtil::sin(r) * s;
      modified = true;
    }
    if (modified) bone._appliedValid = false;
  }
}

namespace {
// An angle difference brought to one turn around zero. The integer form is the runtime's rounding; angles too
// large for it, infinities and NaN from corrupt data take the floating-point form (converting them to int
// would be undefined).
float wrapConstraintDegrees(float r) {
  // The large offset keeps ordinary angles positive, so that cutting off the fraction works like
  // rounding down. For 270, k is about 16383.75, which gives one turn to remove and a result of
  // -90.
  const double k = 16384.499999999996 - r / 360;
  if (k > -4000000.0 && k < 4000000.0) return r - static_cast<float>((16384 - static_cast<int>(k)) * 360);
  if (!std::isfinite(r)) return r;
  return r - std::round(r / 360) * 360;
}
}  // namespace

void TransformConstraint::applyAbsoluteLocal() {
  Bone& t = *_target;
  // The target's local values are read for each bone below, so they must be refreshed first if a
  // world-space constraint made them stale.
  if (!t._appliedValid) t.updateAppliedTransform();
  for (size_t i = 0; i < _bones.size(); ++i) {
    Bone& bone = *_bones[i];
    if (!bone._appliedValid) bone.updateAppliedTransform();
    float rotation = bone._arotation;
    if (_rotateMix != 0) {
      // Both rotations are relative to their own parents. From 170 to -170 the difference of -340
      // wraps to 20, so half the mix gives 180 and not 0.
      float r = t._arotation - rotation + _data.getOffsetRotation();
      r = wrapConstraintDegrees(r);
      rotation += r * _rotateMix;
    }
    float x = bone._ax, y = bone._ay;
    if (_translateMix != 0) {
      x += (t._ax - x + _data.getOffsetX()) * _translateMix;
      y += (t._ay - y + _data.getOffsetY()) * _translateMix;
    }
    float scaleX = bone._ascaleX, scaleY = bone._ascaleY;
    if (_scaleMix != 0) {
      scaleX += (t._ascaleX - scaleX + _data.getOffsetScaleX()) * _scaleMix;
      scaleY += (t._ascaleY - scaleY + _data.getOffsetScaleY()) * _scaleMix;
    }
    float shearY = bone._ashearY;
    if (_shearMix != 0) {
      float r = t._ashearY - shearY + _data.getOffsetShearY();
      r = wrapConstraintDegrees(r);
      shearY += r * _shearMix;
    }
    // Shear on x is passed through as it was; the constraint has no mix for it.
    bone.updateWorldTransform(x, y, rotation, scaleX, scaleY, bone._ashearX, shearY);
  }
}

void TransformConstraint::applyRelativeLocal() {
  Bone& t = *_target;
  if (!t._appliedValid) t.updateAppliedTransform();
  for (size_t i = 0; i < _bones.size(); ++i) {
    Bone& bone = *_bones[i];
    if (!bone._appliedValid) bone.updateAppliedTransform();
    // The target's values are added whole, so no wrap is needed, and a mix of 0 leaves each term
    // unchanged without a test. Scale multiplies instead: a bone at 2 with a target of 1.5 and a
    // mix of 0.5 becomes 2 * 1.25 = 2.5.
    float rotation = bone._arotation + (t._arotation + _data.getOffsetRotation()) * _rotateMix;
    float x = bone._ax + (t._ax + _data.getOffsetX()) * _translateMix;
    float y = bone._ay + (t._ay + _data.getOffsetY()) * _translateMix;
    float scaleX = bone._ascaleX * (((t._ascaleX - 1 + _data.getOffsetScaleX()) * _scaleMix) + 1);
    float scaleY = bone._ascaleY * (((t._ascaleY - 1 + _data.getOffsetScaleY()) * _scaleMix) + 1);
    float shearY = bone._ashearY + (t._ashearY + _data.getOffsetShearY()) * _shearMix;
    bone.updateWorldTransform(x, y, rotation, scaleX, scaleY, bone._ashearX, shearY);
  }
}

PathConstraint::PathConstraint(PathConstraintData& data, Skeleton& skeleton)
    : _data(data),
      _position(data.getPosition()),
      _spacing(data.getSpacing()),
      _rotateMix(data.getRotateMix()),
      _translateMix(data.getTranslateMix()) {
  findBones(data.getBones(), skeleton, _bones);
  // The target is a slot, not a bone, because the path is whatever attachment that slot shows at
  // the time of the update.
  if (data.getTarget() != nullptr) _target = skeleton.findSlot(data.getTarget()->getName());
}

int PathConstraint::getOrder() { return static_cast<int>(_data.getOrder()); }

void PathConstraint::apply() { update(); }

namespace {

// Point and tangent at t along the cubic segment (x1,y1)-(x2,y2), control points (cx1,cy1), (cx2,cy2).
void addCurvePosition(float t, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      Vector<float>& out, size_t o, bool tangents) {
  // Each result is a group of x, y and angle. A fraction from a curve of zero length can be NaN,
  // and it is treated as the start of the curve. Here the angle is written even if tangents are
  // not asked for.
  if (t < 0.00001F || MathUtil::isNan(t)) {
    out[o] = x1;
    out[o + 1] = y1;
    out[o + 2] = MathUtil::atan2(cy1 - y1, cx1 - x1);
    return;
  }
  float tt = t * t, ttt = tt * t, u = 1 - t, uu = u * u, uuu = uu * u;
  float ut = u * t, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * t;
  float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
  out[o] = x;
  out[o + 1] = y;
  if (tangents) {
    if (t < 0.001F) {
      out[o + 2] = MathUtil::atan2(cy1 - y1, cx1 - x1);
    } else {
      // Subtracts the point at t on the quadratic curve through the first three points, which
      // leaves a vector along the tangent. Close to the start that vector is too short to trust,
      // so the branch above uses the direction to the first control point.
      out[o + 2] = MathUtil::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
    }
  }
}

// Continues the path in a straight line before its start; p is negative, so the point lies behind
// the first knot.
void addBeforePosition(float p, Vector<float>& temp, size_t i, Vector<float>& out, size_t o) {
  float x1 = temp[i], y1 = temp[i + 1], dx = temp[i + 2] - x1, dy = temp[i + 3] - y1, r = MathUtil::atan2(dy, dx);
  out[o] = x1 + p * MathUtil::cos(r);
  out[o + 1] = y1 + p * MathUtil::sin(r);
  out[o + 2] = r;
}

// Continues in a straight line past the end, where p is the distance beyond the last knot and the
// line runs from its handle through it.
void addAfterPosition(float p, Vector<float>& temp, size_t i, Vector<float>& out, size_t o) {
  float x1 = temp[i + 2], y1 = temp[i + 3], dx = x1 - temp[i], dy = y1 - temp[i + 1], r = MathUtil::atan2(dy, dx);
  out[o] = x1 + p * MathUtil::cos(r);
  out[o + 1] = y1 + p * MathUtil::sin(r);
  out[o + 2] = r;
}

}  // namespace

void PathConstraint::update() {
  if (_target == nullptr) return;
  Attachment* attachment = _target->getAttachment();
  // The slot may show something else at the moment, such as an image or nothing at all, and then
  // the bones are left alone.
  if (attachment == nullptr || !attachment->getRTTI().isExactly(PathAttachment::rtti)) return;
  float rotateMix = _rotateMix, translateMix = _translateMix;
  bool translate = translateMix > 0, rotate = rotateMix > 0;
  if (!translate && !rotate) return;
  auto& path = *static_cast<PathAttachment*>(attachment);

  SpacingMode spacingMode = _data.getSpacingMode();
  bool lengthSpacing = spacingMode == SpacingMode_Length;
  RotateMode rotateMode = _data.getRotateMode();
  bool tangents = rotateMode == RotateMode_Tangent, scale = rotateMode == RotateMode_ChainScale;
  size_t boneCount = _bones.size();
  // Tangent mode takes its angle from the curve and needs one position per bone. The chain modes
  // aim each bone at the next position, so the last bone needs an extra one.
  size_t spacesCount = tangents ? boneCount : boneCount + 1;
  _spaces.setSize(spacesCount, 0);
  float spacing = _spacing;
  if (scale || lengthSpacing) {
    if (scale) _lengths.setSize(boneCount, 0);
    for (size_t i = 0, n = spacesCount - 1; i < n;) {
      Bone* bone = _bones[i];
      float setupLength = bone->getData().getLength();
      // A bone of no length takes up no space on the path, which also avoids dividing by its setup
      // length.
      if (setupLength < 0.00001F) {
        if (scale) _lengths[i] = 0;
        _spaces[++i] = 0;
      } else {
        float x = setupLength * bone->_a, y = setupLength * bone->_c;
        float length = std::sqrt(x * x + y * y);
        if (scale) _lengths[i] = length;
        // Spacing is scaled like the bone. With setup length 100, spacing 10 and world length 200,
        // length mode gives 110 * 200 / 100 = 220. Entry i + 1 is the step from this bone's
        // position to the next.
        _spaces[++i] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
      }
    }
  } else {
    for (size_t i = 1; i < spacesCount; ++i) _spaces[i] = spacing;
  }

  Vector<float>& positions = computeWorldPositions(path, static_cast<int>(spacesCount), tangents,
                                                   _data.getPositionMode() == PositionMode_Percent,
                                                   spacingMode == SpacingMode_Percent);
  // An empty result means the path had too few vertices or stored lengths.
  if (positions.size() < 2) return;
  float boneX = positions[0], boneY = positions[1], offsetRotation = _data.getOffsetRotation();
  bool tip;
  if (offsetRotation == 0) {
    // Chain mode without an offset rotation starts each bone at the true tip of the one before.
    // With an offset the bones turn away from the path, so they start at the path positions
    // instead.
    tip = rotateMode == RotateMode_Chain;
  } else {
    tip = false;
    Bone& p = _target->getBone();
    offsetRotation *= p._a * p._d - p._b * p._c > 0 ? MathUtil::Deg_Rad : -MathUtil::Deg_Rad;
  }
  // The index p points at the next position, so p - 1 is the angle at the present one and p + 2
  // the angle at the next.
  for (size_t i = 0, p = 3; i < boneCount; i++, p += 3) {
    Bone& bone = *_bones[i];
    bone._worldX += (boneX - bone._worldX) * translateMix;
    bone._worldY += (boneY - bone._worldY) * translateMix;
    float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
    if (scale) {
      float length = _lengths[i];
      if (length != 0) {
        // Stretches the x axis until the bone reaches the next position: a distance of 120 for a
        // length of 100 at a mix of 0.5 gives 1.1. The rotate mix controls this too.
        float s = (std::sqrt(dx * dx + dy * dy) / length - 1) * rotateMix + 1;
        bone._a *= s;
        bone._c *= s;
      }
    }
    boneX = x;
    boneY = y;
    if (rotate) {
      float a = bone._a, b = bone._b, c = bone._c, d = bone._d, r, cosine, sine;
      if (tangents) {
        r = positions[p - 1];
      } else if (_spaces[i + 1] == 0) {
        // With no space between the positions there is no direction to aim in, so the curve's
        // angle is used. It was computed for this case even though the mode needs no tangents.
        r = positions[p + 2];
      } else {
        r = MathUtil::atan2(dy, dx);
      }
      r -= MathUtil::atan2(c, a);
      if (tip) {
        cosine = MathUtil::cos(r);
        sine = MathUtil::sin(r);
        float length = bone.getData().getLength();
        // The next bone's start moves from the path position to where this bone's tip would land
        // after the full turn, in proportion to the rotate mix. At full mix the bones stay joined
        // even if their lengths do not fit the path.
        boneX += (length * (cosine * a - sine * c) - dx) * rotateMix;
        boneY += (length * (sine * a + cosine * c) - dy) * rotateMix;
      } else {
        r += offsetRotation;
      }
      r = wrapPi(r) * rotateMix;
      cosine = MathUtil::cos(r);
      sine = MathUtil::sin(r);
      bone._a = cosine * a - sine * c;
      bone._b = cosine * b - sine * d;
      bone._c = sine * a + cosine * c;
      bone._d = sine * b + cosine * d;
    }
    bone._appliedValid = false;
  }
}

Vector<float>& PathConstraint::computeWorldPositions(PathAttachment& path, int spacesCount, bool tangents,
                                                     bool percentPosition, bool percentSpacing) {
  Slot& target = *_target;
  float position = _position;
  size_t count = static_cast<size_t>(spacesCount);
  // Two floats more than the groups need, because in tangent mode the update also reads a next x
  // and y after the last bone's position.
  _positions.setSize(count * 3 + 2, 0);
  Vector<float>& out = _positions;
  Vector<float>& world = _world;
  bool closed = path.isClosed();
  size_t verticesLength = path.getWorldVerticesLength();
  // An open path needs two knots, a closed one a single knot.
  if (verticesLength < (closed ? 6u : 12u)) {
    _positions.clear();
    return _positions;
  }
  // A knot takes six floats: incoming handle, knot, outgoing handle. A closed path has as many
  // curves as knots, an open one has one fewer, which is corrected separately in each branch
  // below.
  size_t curveCount = verticesLength / 6;
  // Remembers which vertices are loaded in world, so that neighbouring positions do not compute
  // them again. The largest size_t values stand for none yet, before the start and after the end,
  // and cannot be mistaken for a curve index.
  size_t prevCurve = static_cast<size_t>(-1);
  float pathLength;

  if (!path.isConstantSpeed()) {
    Vector<float>& lengths = path.getLengths();
    if (lengths.size() < curveCount) {
      _positions.clear();
      return _positions;
    }
    // Becomes the index of the last curve, not a count: 18 floats give 2 for a closed path and 1
    // for an open one. Lengths are running totals, so the entry there is the whole length.
    curveCount -= closed ? 1 : 2;
    pathLength = lengths[curveCount];
    if (percentPosition) position *= pathLength;
    if (percentSpacing) {
      for (size_t i = 1; i < count; i++) _spaces[i] *= pathLength;
    }
    world.setSize(8, 0);
    for (size_t i = 0, o = 0, curve = 0; i < count; i++, o += 3) {
      float space = _spaces[i];
      position += space;
      float p = position;
      if (closed) {
        // fmod keeps the sign, so at length 100 a position of -10 stays -10 until the length is
        // added and makes it 90. The curve search starts over because wrapping can move the
        // position back to an earlier curve.
        p = std::fmod(p, pathLength);
        if (p < 0) p += pathLength;
        curve = 0;
      } else if (p < 0) {
        if (prevCurve != static_cast<size_t>(-2)) {
          prevCurve = static_cast<size_t>(-2);
          // Loads the first knot and its outgoing handle, skipping the incoming handle at the
          // front.
          path.computeWorldVertices(target, 2, 4, world, 0);
        }
        addBeforePosition(p, world, 0, out, o);
        continue;
      } else if (p > pathLength) {
        if (prevCurve != static_cast<size_t>(-3)) {
          prevCurve = static_cast<size_t>(-3);
          path.computeWorldVertices(target, verticesLength - 6, 4, world, 0);
        }
        addAfterPosition(p - pathLength, world, 0, out, o);
        continue;
      }
      // The curve holding p.
      for (;; curve++) {
        float length = lengths[curve];
        if (p > length && curve + 1 < lengths.size()) continue;
        if (curve == 0) {
          p /= length;
        } else {
          float prev = lengths[curve - 1];
          // Turns the distance into a fraction of its curve: with totals 100 and 250, p = 175
          // gives 0.5. The fraction is used directly as the curve parameter, so equal steps need
          // not be equally far apart.
          p = (p - prev) / (length - prev);
        }
        break;
      }
      if (curve != prevCurve) {
        prevCurve = curve;
        // The closing curve wraps round the array: the last knot and its outgoing handle come from
        // the end, the first incoming handle and the first knot from the front.
        if (closed && curve == curveCount) {
          path.computeWorldVertices(target, verticesLength - 4, 4, world, 0);
          path.computeWorldVertices(target, 0, 4, world, 4);
        } else {
          path.computeWorldVertices(target, curve * 6 + 2, 8, world, 0);
        }
      }
      addCurvePosition(p, world[0], world[1], world[2], world[3], world[4], world[5], world[6], world[7], out, o,
                       tangents || (i > 0 && space == 0));
    }
    return out;
  }

  // Constant speed: measure the curves, then step by arc length.
  if (closed) {
    // Lays the points out from the first knot, moves that knot's incoming handle to the end and
    // repeats the knot after it. Every curve then begins at a multiple of six and shares its end
    // knot with the next, as in the open case, which drops the two unused outer handles.
    verticesLength += 2;
    world.setSize(verticesLength, 0);
    path.computeWorldVertices(target, 2, verticesLength - 4, world, 0);
    path.computeWorldVertices(target, 0, 2, world, verticesLength - 4);
    world[verticesLength - 2] = world[0];
    world[verticesLength - 1] = world[1];
  } else {
    curveCount--;
    verticesLength -= 4;
    world.setSize(verticesLength, 0);
    path.computeWorldVertices(target, 2, verticesLength, world, 0);
  }
  _curves.setSize(curveCount, 0);
  pathLength = 0;
  float x1 = world[0], y1 = world[1], cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
  float tmpx, tmpy, dddfx, dddfy, ddfx, ddfy, dfx, dfy;
  for (size_t i = 0, w = 2; i < curveCount; i++, w += 6) {
    cx1 = world[w];
    cy1 = world[w + 1];
    cx2 = world[w + 2];
    cy2 = world[w + 3];
    x2 = world[w + 4];
    y2 = world[w + 5];
    // Measures the curve as four chords at steps of 0.25 in t. Forward differences move from one
    // chord to the next by addition alone, without evaluating the cubic each time; 0.1875 is 3 *
    // 0.25 * 0.25.
    tmpx = (x1 - cx1 * 2 + cx2) * 0.1875F;
    tmpy = (y1 - cy1 * 2 + cy2) * 0.1875F;
    dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375F;
    dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375F;
    ddfx = tmpx * 2 + dddfx;
    ddfy = tmpy * 2 + dddfy;
    dfx = (cx1 - x1) * 0.75F + tmpx + dddfx * 0.16666667F;
    dfy = (cy1 - y1) * 0.75F + tmpy + dddfy * 0.16666667F;
    pathLength += std::sqrt(dfx * dfx + dfy * dfy);
    dfx += ddfx;
    dfy += ddfy;
    ddfx += dddfx;
    ddfy += dddfy;
    pathLength += std::sqrt(dfx * dfx + dfy * dfy);
    dfx += ddfx;
    dfy += ddfy;
    pathLength += std::sqrt(dfx * dfx + dfy * dfy);
    dfx += ddfx + dddfx;
    dfy += ddfy + dddfy;
    pathLength += std::sqrt(dfx * dfx + dfy * dfy);
    _curves[i] = pathLength;
    x1 = x2;
    y1 = y2;
  }
  if (percentPosition) {
    position *= pathLength;
  } else if (path.getLengths().size() > 0 && path.getLengths()[path.getLengths().size() - 1] > 0) {
    // A fixed position follows the path as it stretches.
    position *= pathLength / path.getLengths()[path.getLengths().size() - 1];
  }
  if (percentSpacing) {
    for (size_t i = 1; i < count; i++) _spaces[i] *= pathLength;
  }
  // The running lengths of ten chords along the current curve, used to turn distance into the
  // curve parameter.
  _segments.setSize(10, 0);
  float curveLength = 0;
  size_t segment = 0;
  for (size_t i = 0, o = 0, curve = 0; i < count; i++, o += 3) {
    float space = _spaces[i];
    position += space;
    float p = position;
    if (closed) {
      p = std::fmod(p, pathLength);
      if (p < 0) p += pathLength;
      curve = 0;
    } else if (p < 0) {
      addBeforePosition(p, world, 0, out, o);
      continue;
    } else if (p > pathLength) {
      // The last four floats are the final handle and the final knot, since the outer handle was
      // left out.
      addAfterPosition(p - pathLength, world, verticesLength - 4, out, o);
      continue;
    }
    for (;; curve++) {
      float length = _curves[curve];
      if (p > length && curve + 1 < curveCount) continue;
      if (curve == 0) {
        p /= length;
      } else {
        float prev = _curves[curve - 1];
        p = (p - prev) / (length - prev);
      }
      break;
    }
    // The finer measurement is made only when the position enters another curve. It uses the same
    // forward differences with steps of 0.1, and the segment search starts again from the first
    // chord.
    if (curve != prevCurve) {
      prevCurve = curve;
      size_t ii = curve * 6;
      x1 = world[ii];
      y1 = world[ii + 1];
      cx1 = world[ii + 2];
      cy1 = world[ii + 3];
      cx2 = world[ii + 4];
      cy2 = world[ii + 5];
      x2 = world[ii + 6];
      y2 = world[ii + 7];
      tmpx = (x1 - cx1 * 2 + cx2) * 0.03F;
      tmpy = (y1 - cy1 * 2 + cy2) * 0.03F;
      dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.006F;
      dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.006F;
      ddfx = tmpx * 2 + dddfx;
      ddfy = tmpy * 2 + dddfy;
      dfx = (cx1 - x1) * 0.3F + tmpx + dddfx * 0.16666667F;
      dfy = (cy1 - y1) * 0.3F + tmpy + dddfy * 0.16666667F;
      curveLength = std::sqrt(dfx * dfx + dfy * dfy);
      _segments[0] = curveLength;
      for (size_t k = 1; k < 8; k++) {
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        curveLength += std::sqrt(dfx * dfx + dfy * dfy);
        _segments[k] = curveLength;
      }
      dfx += ddfx;
      dfy += ddfy;
      curveLength += std::sqrt(dfx * dfx + dfy * dfy);
      _segments[8] = curveLength;
      dfx += ddfx + dddfx;
      dfy += ddfy + dddfy;
      curveLength += std::sqrt(dfx * dfx + dfy * dfy);
      _segments[9] = curveLength;
      segment = 0;
    }
    // The segment of the curve holding p, by length.
    p *= curveLength;
    for (;; segment++) {
      float length = _segments[segment];
      if (p > length && segment < 9) continue;
      if (segment == 0) {
        p = length != 0 ? p / length : 0;
      } else {
        float prev = _segments[segment - 1];
        // Becomes the chord's index plus the fraction inside it: halfway through segment 4 is 4.5,
        // which the factor 0.1 below turns into t = 0.45. Chords of no length skip the division.
        p = length != prev ? segment + (p - prev) / (length - prev) : segment;
      }
      break;
    }
    // A bone without space before it needs the angle in any mode, because the update then reads it
    // in place of a direction.
    addCurvePosition(p * 0.1F, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space == 0));
  }
  return out;
}

}  // namespace spine
