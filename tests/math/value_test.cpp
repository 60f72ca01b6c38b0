/*
 * Pins down the exact behaviour of the math value types: their sizes, default values, packed and
 * hashed forms, and results on zero, NaN and other edge inputs. Each test stands alone and shares
 * no state with the others, so they may run in any order. Where a result must match to the bit it
 * is compared exactly or through its bit pattern; where rounding is expected, a tolerance is
 * given. Inverse operations are mostly tested by going there and back, as with Euler angles, RTS
 * transforms and half floats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "math/Math.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace value_test {

using qn::Color;
using qn::Mat4;
using qn::Quaternion;
using qn::Vec3;
using qn::Vec4;

// Copies the raw bits, because float comparison hides some differences: -0 equals 0 as a float,
// but gives 0x80000000 here instead of 0.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}

void expectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-5F) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// transformQuat works in place, so the rotation is done on a copy and calls can be nested.
Vec3 rotate(const Quaternion& q, const Vec3& v) {
  Vec3 r(v);
  r.transformQuat(q);
  return r;
}

TEST(Layout, PlainFloatRecords) {
  EXPECT_EQ(sizeof(qn::Vec2), 8u);
  EXPECT_EQ(sizeof(Vec3), 12u);
  EXPECT_EQ(sizeof(Vec4), 16u);
  EXPECT_EQ(sizeof(Quaternion), 16u);
  EXPECT_EQ(sizeof(qn::Mat3), 36u);
  EXPECT_EQ(sizeof(Mat4), 64u);
  EXPECT_EQ(sizeof(Color), 4u);
  // The defaults differ by type: a quaternion and a Mat4 start as the identity, while Vec4 and
  // Rect start as all zeros.
  EXPECT_TRUE(Quaternion().isIdentity());
  EXPECT_EQ(Vec4(), Vec4(0.F, 0.F, 0.F, 0.F));
  EXPECT_EQ(Mat4(), Mat4::IDENTITY);
  EXPECT_EQ(qn::Rect(), qn::Rect(0.F, 0.F, 0.F, 0.F));
}

TEST(Color, Packing) {
  // The lowest byte of the packed word is r, so 0x44332211 unpacks to r 0x11, g 0x22, b 0x33 and a
  // 0x44.
  const Color c(0x44332211U);
  EXPECT_EQ(c, Color(0x11, 0x22, 0x33, 0x44));
  EXPECT_EQ(c.toUint32(), 0x44332211U);
  uint8_t bytes[4];
  std::memcpy(bytes, &c, 4);
  EXPECT_EQ(bytes[0], 0x11);  // r first in memory
  EXPECT_EQ(bytes[3], 0x44);
  EXPECT_EQ(Color(bytes), c);

  // Channel-wise difference wraps modulo 256.
  const Color diff(Color(10, 0, 200, 255), Color(5, 0, 100, 0));
  // The result is the second colour minus the first: 5 - 10 wraps to 251, 100 - 200 to 156 and 0 -
  // 255 to 1.
  EXPECT_EQ(diff, Color(251, 0, 156, 1));

  // Channels are scaled by 1/255, so 51 becomes 0.2.
  const Vec4 v = Color(255, 0, 51, 255).toVec4();
  EXPECT_FLOAT_EQ(v.x, 1.F);
  EXPECT_FLOAT_EQ(v.y, 0.F);
  EXPECT_FLOAT_EQ(v.z, 0.2F);
  EXPECT_FLOAT_EQ(v.w, 1.F);
}

TEST(Vec3, NormalizeMinMaxDistance) {
  Vec3 zero(0.F, 0.F, 0.F);
  // A zero vector has no direction; it must stay as it is, where a plain division by its length
  // would give NaN.
  zero.normalize();
  EXPECT_EQ(zero, Vec3(0.F, 0.F, 0.F));
  Vec3 nan(NAN, 0.F, 0.F);
  // y staying 0 shows that the components were not scaled by the NaN length, which would have made
  // them all NaN.
  nan.normalize();
  EXPECT_TRUE(std::isnan(nan.x));
  EXPECT_EQ(nan.y, 0.F);
  expectVecNear(Vec3(3.F, 0.F, 4.F).getNormalized(), Vec3(0.6F, 0.F, 0.8F));

  Vec3 out;
  // A NaN on either side gives way to the other operand: x takes the 3 of the second vector, y the
  // 1 of the first.
  Vec3::max(Vec3(NAN, 1.F, -2.F), Vec3(3.F, NAN, -5.F), &out);
  EXPECT_EQ(out, Vec3(3.F, 1.F, -2.F));
  Vec3::min(Vec3(NAN, 1.F, -2.F), Vec3(3.F, NAN, -5.F), &out);
  EXPECT_EQ(out, Vec3(3.F, 1.F, -5.F));

  EXPECT_FLOAT_EQ(Vec3::distance(Vec3(1.F, 2.F, 3.F), Vec3(4.F, 6.F, 3.F)), 5.F);
  EXPECT_FLOAT_EQ(Vec3::distanceSquared(Vec3(1.F, 2.F, 3.F), Vec3(4.F, 6.F, 3.F)), 25.F);
  Vec3::cross(Vec3(1.F, 0.F, 0.F), Vec3(0.F, 1.F, 0.F), &out);
  EXPECT_EQ(out, Vec3(0.F, 0.F, 1.F));
  // The two-point constructor gives the vector from the first point to the second, here (2-1, 3-1,
  // 4-1).
  EXPECT_EQ(Vec3(Vec3(1.F, 1.F, 1.F), Vec3(2.F, 3.F, 4.F)), Vec3(1.F, 2.F, 3.F));
}

TEST(Vec3, TransformInverseRTSUndoesRTS) {
  Quaternion q;
  Quaternion::fromEuler(10.F, 20.F, 30.F, &q);
  const Vec3 t(1.F, -2.F, 3.F);
  const Vec3 s(2.F, 4.F, 0.5F);
  Mat4 m;
  Mat4::fromRTS(q, t, s, &m);
  const Vec3 local(0.7F, -0.3F, 1.1F);
  Vec3 world;
  Vec3::transformMat4(local, m, &world);
  Vec3 back;
  // The scale is non-uniform and the rotation is about all three axes, so the point only returns
  // if translation, rotation and scale are undone in that order.
  Vec3::transformInverseRTS(world, q, t, s, &back);
  expectVecNear(back, local, 1e-5F);
}

TEST(Quaternion, MultiplyComposesRotations) {
  Quaternion a;
  Quaternion b;
  Quaternion::fromAxisAngle(Vec3(0.F, 2.F, 0.F), 0.9F, &a);  // the axis is normalized
  Quaternion::fromAxisAngle(Vec3(1.F, 0.F, 1.F), -0.4F, &b);
  EXPECT_NEAR(a.length(), 1.F, 1e-6F);
  const Vec3 v(0.3F, -1.F, 2.F);
  // The product applies its right operand first: a * b turns by b, then by a.
  expectVecNear(rotate(a * b, v), rotate(a, rotate(b, v)));
  Quaternion c = a;
  c.multiply(b);
  EXPECT_EQ(c, a * b);

  Quaternion z;
  Quaternion::fromAngleZ(90.F, &z);
  expectVecNear(rotate(z, Vec3(1.F, 0.F, 0.F)), Vec3(0.F, 1.F, 0.F));
  EXPECT_EQ(z.x, 0.F);
}

TEST(Quaternion, ConjugateInverseNormalize) {
  const Quaternion zeroes(0.F, 0.F, 0.F, 1.F);
  const Quaternion conj = zeroes.getConjugated();
  // Compared by bits, since an ordinary float comparison would accept +0 as well.
  EXPECT_EQ(bitsOf(conj.x), 0x80000000U);  // -0 for zero components
  EXPECT_EQ(conj.w, 1.F);

  Quaternion q(1.F, 2.F, 3.F, 4.F);
  Quaternion inv = q.getInversed();
  // The squared length is 1+4+9+16 = 30, so the inverse must divide the conjugate by 30 for w to
  // come out as 1.
  Quaternion prod = q * inv;
  EXPECT_NEAR(prod.x, 0.F, 1e-6F);
  EXPECT_NEAR(prod.w, 1.F, 1e-6F);

  Quaternion zero(0.F, 0.F, 0.F, 0.F);
  // With no length to divide by, the inverse must leave zeros; a NaN in any component would make
  // this comparison fail.
  zero.inverse();
  EXPECT_EQ(zero.lengthSquared(), 0.F);
  Quaternion n(0.F, 0.F, 0.F, 0.F);
  n.normalize();
  EXPECT_EQ(n, Quaternion(0.F, 0.F, 0.F, 0.F));
  Quaternion m(0.F, 3.F, 0.F, 4.F);
  m.normalize();
  EXPECT_EQ(m, Quaternion(0.F, 0.6F, 0.F, 0.8F));
}

TEST(Quaternion, FromViewUpLooksAlongView) {
  const Vec3 views[] = {{0.F, 0.F, -1.F}, {1.F, 0.F, 0.F}, {0.3F, -0.5F, 0.8F}, {-1.F, 1.F, 1.F}};
  for (const Vec3& raw : views) {
    const Vec3 view = raw.getNormalized();
    Quaternion q;
    Quaternion::fromViewUp(view, &q);
    EXPECT_NEAR(q.length(), 1.F, 1e-5F);
    expectVecNear(rotate(q, Vec3(0.F, 0.F, 1.F)), view, 1e-5F);
    // Mapping +z to the view leaves the roll open, so this also requires the rotated +y to keep
    // pointing upwards.
    EXPECT_GT(rotate(q, Vec3(0.F, 1.F, 0.F)).y, 0.F);
  }
  Quaternion parallel;
  // A view parallel to up defines no sideways axis, since their cross product is zero; the
  // identity is the agreed result.
  Quaternion::fromViewUp(Vec3(0.F, 1.F, 0.F), Vec3(0.F, 1.F, 0.F), &parallel);
  EXPECT_TRUE(parallel.isIdentity());
}

struct EulerCase {
  float x, y, z;
};

TEST(Quaternion, EulerRoundTrips) {
  const EulerCase cases[] = {{0, 0, 0},     {30, 0, 0},    {0, 45, 0},      {0, 0, 60},    {10, 20, 30},
                             {-45, 80, 10}, {170, -60, 5}, {-120, 35, -75}, {89, 0, 0},    {0, -170, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    Quaternion q;
    Quaternion::fromEuler(c.x, c.y, c.z, &q);
    EXPECT_NEAR(q.length(), 1.F, 1e-5F);
    Vec3 e;
    Quaternion::toEuler(q, false, &e);
    Quaternion back;
    Quaternion::fromEuler(e.x, e.y, e.z, &back);
    // Same rotation (q and -q are the same one).
    EXPECT_NEAR(std::fabs(q.dot(back)), 1.F, 1e-5F);
    // Several angle triples describe one rotation, so the angles themselves are compared only in
    // this range. {170, -60, 5}, for example, is checked as a rotation alone.
    if (std::fabs(c.z) < 89.F && std::fabs(c.x) <= 90.F && std::fabs(c.y) <= 90.F) {
      EXPECT_NEAR(e.x, c.x, 1e-3F);
      EXPECT_NEAR(e.y, c.y, 1e-3F);
      EXPECT_NEAR(e.z, c.z, 1e-3F);
    }
    // The outer-wrapped form describes the same rotation.
    Vec3 w;
    Quaternion::toEuler(q, true, &w);
    Quaternion wq;
    Quaternion::fromEuler(w.x, w.y, w.z, &wq);
    EXPECT_NEAR(std::fabs(q.dot(wq)), 1.F, 1e-4F);
  }
}

TEST(Quaternion, EulerPoles) {
  Vec3 e;
  // At the pole x and y turn about the same axis, so x is set to 0 and y carries the whole turn: 2
  // * atan2(0.7071, 0) = 180 degrees.
  Quaternion::toEuler(Quaternion(0.7071068F, 0.7071068F, 0.F, 0.F), false, &e);  // test = 0.5
  EXPECT_EQ(e.x, 0.F);
  EXPECT_FLOAT_EQ(e.y, 180.F);
  EXPECT_EQ(e.z, 90.F);
  Quaternion::toEuler(Quaternion(0.7071068F, -0.7071068F, 0.F, 0.F), false, &e);
  EXPECT_EQ(e.x, 0.F);
  EXPECT_FLOAT_EQ(e.y, -180.F);
  EXPECT_EQ(e.z, -90.F);
}

struct HalfCase {
  uint16_t half;
  uint32_t floatBits;
};

// IEEE binary16: signed zeros stay zero, subnormals scale by 2^-24, NaN stays NaN, and the finite range
// up to 65504 stays finite.
TEST(HalfFloat, ConversionTable) {
  // The exponent bias moves from 15 to 127. 0x0001 is 2^-24, whose float exponent field is 103,
  // giving 0x33800000.
  const HalfCase cases[] = {
      {0x0000, 0x00000000}, {0x8000, 0x80000000}, {0x3C00, 0x3F800000}, {0xC000, 0xC0000000},
      {0x0001, 0x33800000}, {0x03FF, 0x387FC000}, {0x0400, 0x38800000}, {0x7BFF, 0x477FE000},
      {0x7801, 0x47002000}, {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000}, {0x3555, 0x3EAAA000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bitsOf(qn::mathutils::halfToFloat(c.half)), c.floatBits) << std::hex << c.half;
    EXPECT_EQ(qn::mathutils::floatToHalf(qn::halfToFloat(c.half)), c.half) << std::hex << c.half;
  }
  EXPECT_TRUE(std::isnan(qn::mathutils::halfToFloat(0x7E00)));
  EXPECT_TRUE(std::isnan(qn::mathutils::halfToFloat(0xFC01)));
}

TEST(HalfFloat, EveryHalfRoundTrips) {
  // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and the loop
  // would never end.
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const float f = qn::mathutils::halfToFloat(static_cast<uint16_t>(h));
    const uint16_t back = qn::mathutils::floatToHalf(f);
    // A NaN need only come back as some NaN; its payload bits are not compared.
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(qn::mathutils::halfToFloat(back))) << std::hex << h;
    } else {
      ASSERT_EQ(back, h) << std::hex << h;
    }
  }
  // Rounding to nearest even between two halves, and overflow to infinity.
  EXPECT_EQ(qn::mathutils::floatToHalf(1.F + 1.F / 2048.F), 0x3C00);  // halfway, even stays
  EXPECT_EQ(qn::mathutils::floatToHalf(1.F + 3.F / 2048.F), 0x3C02);  // halfway, odd rounds up
  // 65520 lies midway between 65504 (0x7BFF) and 65536; the tie goes to the even pattern, which is
  // infinity. 65519 still rounds down.
  EXPECT_EQ(qn::mathutils::floatToHalf(65520.F), 0x7C00);
  EXPECT_EQ(qn::mathutils::floatToHalf(65519.F), 0x7BFF);
}

TEST(Vec4, HashFeedsHashMaps) {
  const Vec4 a(1.F, 2.F, 3.F, 4.F);
  // Equal vectors must hash alike, or a map lookup with a freshly built key would miss.
  EXPECT_EQ(a.hash(), Vec4(1.F, 2.F, 3.F, 4.F).hash());
  // Every component takes part.
  EXPECT_NE(a.hash(), Vec4(1.5F, 2.F, 3.F, 4.F).hash());
  EXPECT_NE(a.hash(), Vec4(1.F, 2.5F, 3.F, 4.F).hash());
  EXPECT_NE(a.hash(), Vec4(1.F, 2.F, 3.5F, 4.F).hash());
  EXPECT_NE(a.hash(), Vec4(1.F, 2.F, 3.F, 4.5F).hash());
  EXPECT_LE(a.hash(), 0xFFFFFFFFULL);  // 32-bit value
  // The fold-and-mix value itself (computed independently from the float bit patterns), so stored or shared
  // hashes agree with other implementations of the same mix.
  EXPECT_EQ(a.hash(), 0x607F5256U);
  EXPECT_EQ(Vec4(0.F, 0.F, 0.F, 0.F).hash(), 0xA9737B56U);
  EXPECT_EQ(Vec4(-0.5F, 0.25F, 100.F, -3.F).hash(), 0x02595269U);
  std::unordered_map<Vec4, int> map;
  // The keys differ in x alone; a size of 100 shows that none were merged.
  for (int i = 0; i < 100; ++i) map[Vec4(static_cast<float>(i), 0.F, 1.F, 0.F)] = i;
  EXPECT_EQ(map.size(), 100u);
  EXPECT_EQ(map.at(Vec4(42.F, 0.F, 1.F, 0.F)), 42);
}

TEST(MathUtils, Lerp) {
  EXPECT_FLOAT_EQ(qn::mathutils::lerp(2.F, 6.F, 0.25F), 3.F);
  EXPECT_FLOAT_EQ(qn::mathutils::lerp(2.F, 6.F, 0.F), 2.F);
  EXPECT_FLOAT_EQ(qn::mathutils::lerp(2.F, 6.F, 1.F), 6.F);
}

}  // namespace value_test
}  // namespace
