/*
 * Checks the 4x4 and 3x3 matrix types against hand-worked numbers and against each other. Matrices
 * are stored column by column and act on column vectors, so in a product the right factor applies
 * first and the translation sits in elements 12 to 14. Results that take different float paths are
 * compared through the two tolerance helpers, while results that must be copied, left alone or
 * computed the same way are compared exactly. Several tests fill an output with odd values
 * beforehand, so that both a missing write and an unwanted one show up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/Math.h"

namespace {

using qn::Mat3;
using qn::Mat4;
using qn::Quaternion;
using qn::Vec3;
using qn::Vec4;

void expectMatNear(const Mat4& a, const Mat4& b, float eps = 1e-5F) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void expectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-5F) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Rotation, translation and a different scale on each axis are all present, so a swapped factor, a
// dropped part or a wrong transpose changes the result instead of cancelling out.
Mat4 sampleTRS() {
  Quaternion q;
  Quaternion::fromAxisAngle(Vec3(1.F, 2.F, 3.F), 0.7F, &q);
  Mat4 m;
  Mat4::fromRTS(q, Vec3(4.F, -5.F, 6.F), Vec3(2.F, 0.5F, 3.F), &m);
  return m;
}

TEST(Mat4, MultiplyIsColumnOrderComposition) {
  Mat4 t;
  t.translate(1.F, 2.F, 3.F);
  Mat4 s;
  s.scale(2.F, 3.F, 4.F);
  // t * s applied to a point scales first, then translates.
  Mat4 ts;
  Mat4::multiply(t, s, &ts);
  Vec3 p(1.F, 1.F, 1.F);
  Vec3 out;
  Vec3::transformMat4(p, ts, &out);
  // (1, 1, 1) scales to (2, 3, 4) and then moves by (1, 2, 3) to (3, 5, 7). The opposite order
  // would give (4, 9, 16).
  expectVecNear(out, Vec3(3.F, 5.F, 7.F));
  // The member form multiplies on the right, and the in-place result is not aliased.
  Mat4 a = t;
  a.multiply(s);
  EXPECT_EQ(a, ts);
  Mat4 self = ts;
  // Both inputs are also the output here, so the product must not read elements it has already
  // overwritten. The expected value comes from ts, which this call doesn't touch.
  Mat4::multiply(self, self, &self);
  expectMatNear(self, ts * ts);
}

TEST(Mat4, ScaleAndTranslateApplyOnTheRight) {
  const Mat4 base = sampleTRS();
  Mat4 m = base;
  m.translate(1.F, -2.F, 0.5F);
  Vec3 viaMember;
  Vec3::transformMat4(Vec3(0.3F, 0.2F, 0.1F), m, &viaMember);
  Vec3 viaBase;
  // The point is the one above with the offset already added: 0.3 + 1, 0.2 - 2 and 0.1 + 0.5. They
  // agree only if the new translation acts in the base's local space, before its rotation and
  // scale.
  Vec3::transformMat4(Vec3(1.3F, -1.8F, 0.6F), base, &viaBase);
  expectVecNear(viaMember, viaBase, 1e-4F);

  Mat4 sc = base;
  sc.scale(Vec3(2.F, 3.F, 4.F));
  Vec3 a;
  Vec3::transformMat4(Vec3(1.F, 1.F, 1.F), sc, &a);
  Vec3 b;
  Vec3::transformMat4(Vec3(2.F, 3.F, 4.F), base, &b);
  expectVecNear(a, b, 1e-4F);
}

TEST(Mat4, InverseRoundTripsAndRejectsTinyDeterminant) {
  const Mat4 m = sampleTRS();
  Mat4 inv = m;
  ASSERT_TRUE(inv.inverse());
  expectMatNear(m * inv, Mat4::IDENTITY, 1e-5F);
  expectMatNear(inv * m, Mat4::IDENTITY, 1e-5F);
  expectMatNear(m.getInversed(), inv);

  // Determinant 1e-38: left unchanged, false.
  Mat4 tiny;
  tiny.m[0] = 1e-38F;
  // The other diagonal entries are 1, so the determinant equals m[0]. 1e-38 lies below the
  // smallest normal float (about 1.18e-38), so the narrow tolerance also requires that subnormal
  // results aren't flushed to zero.
  ASSERT_NEAR(tiny.determinant(), 1e-38F, 1e-44F);
  const Mat4 before = tiny;
  EXPECT_FALSE(tiny.inverse());
  EXPECT_EQ(tiny, before);

  Mat4 zero;
  zero.setZero();
  // getInversed() has no success flag: for a singular matrix it hands back an unchanged copy.
  EXPECT_EQ(zero.getInversed(), zero);
}

TEST(Mat4, InverseTransposeIsNormalMatrixAndSkipsSingular) {
  const Mat4 m = sampleTRS();
  Mat4 out;
  Mat4::inverseTranspose(m, &out);
  Mat4 expected = m.getInversed();
  expected.transpose();
  for (int c = 0; c < 3; ++c) {
    // Only the upper 3x3 can match. Transposing the full inverse moves its translation into
    // elements 3, 7 and 11, which the normal matrix keeps at zero.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(out.m[c * 4 + r], expected.m[c * 4 + r], 1e-5F);
  }
  for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(out.m[i], 0.F) << i;
  EXPECT_EQ(out.m[15], 1.F);

  Mat4 singular;
  singular.m[5] = 0.F;
  Mat4 untouched(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
  const Mat4 copy = untouched;
  Mat4::inverseTranspose(singular, &untouched);
  EXPECT_EQ(untouched, copy);
}

TEST(Mat4, DecomposeRecoversRTS) {
  Quaternion q;
  Quaternion::fromEuler(30.F, -45.F, 60.F, &q);
  const Vec3 t(1.F, 2.F, 3.F);
  const Vec3 s(2.F, 3.F, 4.F);
  Mat4 m;
  Mat4::fromRTS(q, t, s, &m);

  Vec3 os;
  Vec3 ot;
  Quaternion oq(9.F, 9.F, 9.F, 9.F);
  ASSERT_TRUE(Mat4::decompose(m, &os, &oq, &ot));
  expectVecNear(os, s, 1e-5F);
  expectVecNear(ot, t);
  // q and -q describe the same rotation, so the dot product may be 1 or -1.
  EXPECT_NEAR(std::fabs(oq.dot(q)), 1.F, 1e-5F);

  // toRTS is the same operation with the outputs in another order; getRotation only the rotation.
  Quaternion r2;
  Vec3 t2;
  Vec3 s2;
  ASSERT_TRUE(Mat4::toRTS(m, &r2, &t2, &s2));
  EXPECT_EQ(r2, oq);
  EXPECT_EQ(s2, os);
  Quaternion r3;
  ASSERT_TRUE(m.getRotation(&r3));
  EXPECT_EQ(r3, oq);
  EXPECT_EQ(Quaternion(m), oq);
}

TEST(Mat4, DecomposeMirroredAndDegenerate) {
  Mat4 mirrored;
  mirrored.scale(-2.F, 1.F, 1.F);
  Vec3 s;
  Quaternion q;
  ASSERT_TRUE(Mat4::decompose(mirrored, &s, &q, nullptr));
  // The reflection comes back as a negative x scale. Column lengths alone would give 2 and leave a
  // mirror in the rotation part, which no quaternion can express.
  EXPECT_FLOAT_EQ(s.x, -2.F);
  EXPECT_FLOAT_EQ(s.y, 1.F);
  EXPECT_TRUE(q.isIdentity());

  // A zero column: false, scale and translation written, rotation untouched.
  Mat4 flat;
  flat.m[4] = flat.m[5] = flat.m[6] = 0.F;
  flat.m[12] = 7.F;
  Vec3 fs(5.F, 5.F, 5.F);
  Vec3 ft;
  Quaternion fq(0.1F, 0.2F, 0.3F, 0.4F);
  EXPECT_FALSE(Mat4::decompose(flat, &fs, &fq, &ft));
  EXPECT_EQ(fs, Vec3(1.F, 0.F, 1.F));
  EXPECT_EQ(ft, Vec3(7.F, 0.F, 0.F));
  EXPECT_EQ(fq, Quaternion(0.1F, 0.2F, 0.3F, 0.4F));
  // Quaternion from an undecomposable matrix stays identity.
  EXPECT_TRUE(Quaternion(flat).isIdentity());
  // Translation only asked for: always true.
  EXPECT_TRUE(Mat4::decompose(flat, nullptr, nullptr, &ft));
}

// For each surface orientation the projected clip-space (x, y) is the unrotated one turned by
// orientation x 90 degrees; depth maps near to minClipZ and far to 1.
TEST(Mat4, PerspectivePreRotationPerOrientation) {
  const float fov = 1.0F, aspect = 1.5F, zn = 0.5F, zf = 100.F;
  const Vec3 point(0.3F, -0.2F, -2.F);
  for (float minClipZ : {-1.F, 0.F}) {
    for (float signY : {1.F, -1.F}) {
      Mat4 base;
      Mat4::createPerspective(fov, aspect, zn, zf, true, minClipZ, signY, 0, &base);
      Vec3 b;
      Vec3::transformMat4(point, base, &b);
      for (int orientation = 0; orientation < 4; ++orientation) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation << " minClipZ " << minClipZ);
        Mat4 m;
        Mat4::createPerspective(fov, aspect, zn, zf, true, minClipZ, signY, orientation, &m);
        EXPECT_EQ(m.m[15], 0.F);
        // Elements 11 and 15 make w' equal to -z, so the test point at z = -2 is divided by 2.
        // Pre-rotation must leave this row alone.
        EXPECT_EQ(m.m[11], -1.F);
        Vec3 p;
        Vec3::transformMat4(point, m, &p);
        const double angle = orientation * M_PI / 2.0;
        const float c = static_cast<float>(std::cos(angle));
        const float s = static_cast<float>(std::sin(angle));
        // This is a counter-clockwise turn in clip space: orientation 1 has c = 0 and s = 1, so
        // (x, y) becomes (-y, x).
        EXPECT_NEAR(p.x, c * b.x - s * b.y, 1e-5F);
        EXPECT_NEAR(p.y, s * b.x + c * b.y, 1e-5F);
        Vec3 nearPt;
        Vec3::transformMat4(Vec3(0.F, 0.F, -zn), m, &nearPt);
        Vec3 farPt;
        Vec3::transformMat4(Vec3(0.F, 0.F, -zf), m, &farPt);
        EXPECT_NEAR(nearPt.z, minClipZ, 1e-4F);
        EXPECT_NEAR(farPt.z, 1.F, 1e-4F);
      }
    }
  }
  // Orientation 1 swaps the scale entries.
  Mat4 o1;
  Mat4::createPerspective(fov, aspect, zn, zf, true, -1.F, 1.F, 1, &o1);
  const float f = 1.F / std::tan(fov * 0.5F);
  EXPECT_FLOAT_EQ(o1.m[1], f / aspect);
  EXPECT_FLOAT_EQ(o1.m[4], -f);
  EXPECT_EQ(o1.m[0], 0.F);
  EXPECT_EQ(o1.m[5], 0.F);
  // A horizontal field of view scales x by f and y by f * aspect.
  Mat4 h;
  Mat4::createPerspective(fov, aspect, zn, zf, false, -1.F, 1.F, 0, &h);
  EXPECT_FLOAT_EQ(h.m[0], f);
  EXPECT_FLOAT_EQ(h.m[5], f * aspect);
}

TEST(Mat4, OrthographicPerOrientation) {
  Mat4 m;
  Mat4::createOrthographicOffCenter(-1.F, 1.F, -1.F, 1.F, 0.F, 1.F, -1.F, 1.F, 0, &m);
  // With near 0, far 1 and minClipZ -1, depth is -2z - 1: z = 0 maps to -1 and z = -1 maps to 1.
  EXPECT_FLOAT_EQ(m.m[10], -2.F);
  EXPECT_FLOAT_EQ(m.m[14], -1.F);

  const Vec3 point(2.F, 2.F, -4.F);
  for (float minClipZ : {-1.F, 0.F}) {
    Mat4 base;
    Mat4::createOrthographicOffCenter(-2.F, 6.F, -1.F, 5.F, 1.F, 9.F, minClipZ, 1.F, 0, &base);
    Vec3 b;
    Vec3::transformMat4(point, base, &b);
    EXPECT_NEAR(b.x, 0.F, 1e-6F);  // centre of [-2, 6]
    EXPECT_NEAR(b.y, 0.F, 1e-6F);  // centre of [-1, 5]
    Vec3 corner;
    Vec3::transformMat4(Vec3(6.F, 5.F, -1.F), base, &corner);
    EXPECT_NEAR(corner.x, 1.F, 1e-6F);
    EXPECT_NEAR(corner.y, 1.F, 1e-6F);
    EXPECT_NEAR(corner.z, minClipZ, 1e-6F);
    for (int orientation = 0; orientation < 4; ++orientation) {
      Mat4 m2;
      Mat4::createOrthographicOffCenter(-2.F, 6.F, -1.F, 5.F, 1.F, 9.F, minClipZ, 1.F, orientation, &m2);
      Vec3 p;
      Vec3::transformMat4(Vec3(6.F, 5.F, -9.F), m2, &p);
      const double angle = orientation * M_PI / 2.0;
      // Unrotated, this far corner projects to (1, 1). The quarter turns take it to (-1, 1), (-1,
      // -1) and (1, -1).
      EXPECT_NEAR(p.x, std::cos(angle) - std::sin(angle), 1e-5) << orientation;
      EXPECT_NEAR(p.y, std::sin(angle) + std::cos(angle), 1e-5) << orientation;
      EXPECT_NEAR(p.z, 1.F, 1e-5F);
    }
  }
}

TEST(Mat4, TransformMat4PerspectiveDivide) {
  Mat4 m;
  m.m[15] = 1e-7F;  // w' = 1e-7 for any point with zero x, y, z weights in the bottom row
  Vec3 out;
  Vec3::transformMat4(Vec3(1.F, 2.F, 3.F), m, &out);
  // A w' this close to zero is not divided by; the division would have given values around 1e7.
  EXPECT_EQ(out, Vec3(1.F, 2.F, 3.F));
  m.m[15] = 2.F;
  Vec3::transformMat4(Vec3(1.F, 2.F, 3.F), m, &out);
  EXPECT_EQ(out, Vec3(0.5F, 1.F, 1.5F));
  m.m[15] = INFINITY;
  Vec3::transformMat4(Vec3(1.F, 2.F, 3.F), m, &out);
  EXPECT_EQ(out, Vec3(0.F, 0.F, 0.F));  // an infinite w' divides
  // The member form and the (out, v, m) form agree.
  Mat4 t = sampleTRS();
  Vec3 a(1.F, 2.F, 3.F);
  Vec3 b;
  Vec3::transformMat4(&b, a, t);
  a.transformMat4(t);
  EXPECT_EQ(a, b);
}

TEST(Mat4, TransformVec4AndTranspose) {
  const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  Vec4 out;
  m.transformVec4(Vec4(1.F, 0.F, 0.F, 0.F), &out);
  EXPECT_EQ(out, Vec4(1.F, 2.F, 3.F, 4.F));  // the first column
  Mat4 t;
  Mat4::transpose(m, &t);
  t.transformVec4(Vec4(1.F, 0.F, 0.F, 0.F), &out);
  EXPECT_EQ(out, Vec4(1.F, 5.F, 9.F, 13.F));  // the first row
  Mat4 tt = t;
  tt.transpose();
  EXPECT_EQ(tt, m);
}

TEST(Mat3, InverseAndSingular) {
  Mat3 m(2.F, 1.F, 0.F, 0.F, 3.F, 1.F, 1.F, 0.F, 4.F);
  Mat3 inv = m;
  inv.inverse();
  Mat3 prod;
  Mat3::multiply(m, inv, &prod);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(prod.m[i], Mat3::IDENTITY.m[i], 1e-6F) << i;

  Mat3 singular(1.F, 2.F, 3.F, 2.F, 4.F, 6.F, 0.F, 1.F, 1.F);
  singular.inverse();
  // Unlike the 4x4 inverse, which leaves a singular matrix as it was, this one zeroes it. The
  // second triple is twice the first, so the determinant is 0.
  for (float v : singular.m) EXPECT_EQ(v, 0.F);
}

TEST(Mat3, FromMat4QuatAndTransform) {
  const Mat4 m4 = sampleTRS();
  const Mat3 m3(m4);
  // Each 3x3 column skips the fourth element of the 4x4 one: column c, row r moves from c * 4 + r
  // to c * 3 + r, so 10 becomes 8.
  EXPECT_EQ(m3.m[3], m4.m[4]);
  EXPECT_EQ(m3.m[8], m4.m[10]);
  // A vector transformed by the 3x3 part matches the matrix's direction transform.
  Vec3 v;
  v.transformMat3(Vec3(1.F, -2.F, 0.5F), m3);
  Vec3 w;
  Vec3::transformMat4Normal(Vec3(1.F, -2.F, 0.5F), m4, &w);
  expectVecNear(v, w);

  Quaternion q;
  Quaternion::fromAxisAngle(Vec3(0.F, 0.F, 1.F), static_cast<float>(M_PI / 2), &q);
  Mat3 r(q);
  Vec3 x;
  x.transformMat3(Vec3(1.F, 0.F, 0.F), r);
  expectVecNear(x, Vec3(0.F, 1.F, 0.F));
  Mat3 t = r;
  t.transpose();
  Mat3 id;
  Mat3::multiply(r, t, &id);
  // A rotation's transpose is its inverse, so the product must be the identity.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id.m[i], Mat3::IDENTITY.m[i], 1e-6F);
}

TEST(Mat3, FromViewUp) {
  Mat3 out(9, 9, 9, 9, 9, 9, 9, 9, 9);
  Mat3::fromViewUp(Vec3(0.F, 1.F, 0.F), Vec3(0.F, 1.F, 0.F), &out);
  // A view parallel to up leaves no sideways axis to derive, and the identity is written instead.
  // The nines show that the output really is overwritten.
  EXPECT_EQ(out, Mat3::IDENTITY);
  Mat3::fromViewUp(Vec3(0.F, 0.F, 0.F), Vec3(0.F, 1.F, 0.F), &out);
  EXPECT_EQ(out, Mat3::IDENTITY);
  Mat3::fromViewUp(Vec3(0.F, 0.F, -1.F), Vec3(0.F, 1.F, 0.F), &out);
  // The columns are up x view = (-1, 0, 0), then up, then the view direction itself: a half turn
  // about y.
  EXPECT_EQ(out, Mat3(-1.F, 0.F, 0.F, 0.F, 1.F, 0.F, 0.F, 0.F, -1.F));
}

}  // namespace
