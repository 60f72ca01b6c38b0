// Posing and animating: world transforms per inheritance mode, IK, constraint mixes, curves, crossfades,
// listener sequences, deform, clipping and vertex effects.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SpineSupport.h"
#include "spine/spine.h"

namespace {

using namespace spine;

// Multiply degrees by this to get radians, divide radians by it to get degrees back. Both
// directions are used below, as the runtime's bone getters speak degrees while atan2 answers in
// radians.
constexpr float kDegRad = 3.14159265358979323846F / 180.F;

// An unset String has a null buffer, and building a std::string from a null pointer is undefined,
// so null becomes the empty text here. Use this wherever a runtime string reaches a comparison, a
// log or a message.
std::string str(const String& s) { return s.buffer() != nullptr ? s.buffer() : ""; }

// Gives a test a freshly parsed atlas and skeleton, with all runtime memory going through a
// counting extension. A test that lets a runtime object outlive its own body would fail in the
// tear-down, since the block count there must be zero.
class SpinePoseTest : public ::testing::Test {
 protected:
  // The extension is installed before anything else, so that the blocks of the atlas and the
  // skeleton data are counted from the first one. The atlas has to exist before the JSON reader,
  // which takes it to resolve attachments. If parsing fails, the fatal assertion keeps the test
  // body from running and shows the reader's own error text.
  void SetUp() override {
    SpineExtension::setInstance(&tracking);
    atlas = new Atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
    SkeletonJson json(atlas);
    data = json.readSkeletonData(qn::test::kSkeletonJson);
    ASSERT_NE(data, nullptr) << str(json.getError());
  }
  // The order matters. The data and then the atlas are deleted while the tracking extension is
  // still installed, so their blocks are struck off its list. Only then is the extension taken out
  // and the list checked. By this time the locals of the test body are gone, so anything left is a
  // leak.
  void TearDown() override {
    delete data;
    delete atlas;
    SpineExtension::setInstance(nullptr);
    EXPECT_TRUE(tracking.live.empty()) << tracking.live.size() << " blocks not given back";
    EXPECT_EQ(tracking.foreignFrees, 0);
  }

  // A member rather than a static, so the list of live blocks starts empty for each test, and a
  // leak is reported by the test that caused it.
  qn::test::TrackingExtension tracking;
  Atlas* atlas{nullptr};
  // Owned by the fixture and parsed anew for each test, so a test may edit it, as the path
  // timeline test does with the setup position and spacing, without disturbing another.
  SkeletonData* data{nullptr};
};

// A 2x3 affine transform composed the textbook way.
struct Affine {
  // The axes are stored by row: a point (px, py) maps to (a * px + b * py + x, c * px + d * py +
  // y). So (a, c) is where the x axis goes and (b, d) where the y axis goes, the same layout as
  // the bone's getA to getD.
  float a, b, c, d, x, y;
  // The product applies the right-hand transform first and the left-hand one after it, so a world
  // transform is written parent * child. For example translation(7, -3) * translation(10, 5) gives
  // x = 17 and y = 2. Swapping the operands gives another result as soon as one side rotates or
  // scales.
  Affine operator*(const Affine& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d, a * o.x + b * o.y + x,
            c * o.x + d * o.y + y};
  }
};

// Positive angles turn the x axis toward the y axis: 90 degrees gives about {0, -1, 1, 0}, which
// sends (1, 0) to (0, 1).
Affine rotation(float deg) {
  float r = deg * kDegRad;
  return {std::cos(r), -std::sin(r), std::sin(r), std::cos(r), 0, 0};
}
Affine scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
Affine translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
// Local transform: translate, rotate, then the axes sheared by shx and shy and scaled.
Affine local(float x, float y, float rot, float sx, float sy, float shx, float shy) {
  // The two axes get angles of their own, which is what lets shear tilt one without the other.
  // Without shear the y axis is just 90 degrees ahead, and the result equals rotation * scale.
  // With rot 30 and both scales 2, a and d are about 1.732, b is -1 and c is 1.
  float ax = (rot + shx) * kDegRad, ay = (rot + 90 + shy) * kDegRad;
  return {std::cos(ax) * sx, std::cos(ay) * sy, std::sin(ax) * sx, std::sin(ay) * sy, x, y};
}

// Compares a posed bone with a matrix computed independently by Affine. The trace puts the bone's
// name into each failure, which matters where one test checks several bones in a row. The
// tolerance is absolute, so expect to widen it for much larger coordinates.
void expectBone(Bone* bone, const Affine& m, float tolerance = 1e-4F) {
  SCOPED_TRACE(str(bone->getData().getName()));
  EXPECT_NEAR(bone->getA(), m.a, tolerance);
  EXPECT_NEAR(bone->getB(), m.b, tolerance);
  EXPECT_NEAR(bone->getC(), m.c, tolerance);
  EXPECT_NEAR(bone->getD(), m.d, tolerance);
  EXPECT_NEAR(bone->getWorldX(), m.x, tolerance);
  EXPECT_NEAR(bone->getWorldY(), m.y, tolerance);
}

// root -> parent (rotated, uniformly scaled or reflected) -> one child per inheritance mode.
SkeletonData* modesSkeleton(float parentScaleX, float parentScaleY) {
  // The caller owns the returned data, and the data owns its bones. An index given to BoneData has
  // to equal the bone's place in the list: root 0, parent 1, children 2 to 6. The tests rely on
  // this and read the bone for modes[i] as getBones()[2 + i].
  auto* data = new SkeletonData();
  auto* root = new BoneData(0, "root");
  auto* parent = new BoneData(1, "parent", root);
  parent->setX(10);
  parent->setY(5);
  parent->setRotation(30);
  parent->setScaleX(parentScaleX);
  parent->setScaleY(parentScaleY);
  data->getBones().add(root);
  data->getBones().add(parent);
  TransformMode modes[] = {TransformMode_Normal, TransformMode_OnlyTranslation, TransformMode_NoRotationOrReflection,
                           TransformMode_NoScale, TransformMode_NoScaleOrReflection};
  // The five children share one local transform and differ only in mode, so differences between
  // their world transforms come from the mode alone. The unequal scales 1.5 and 0.5 show up a
  // mix-up of the two axes.
  for (int i = 0; i < 5; ++i) {
    auto* child = new BoneData(2 + i, String(("child" + std::to_string(i)).c_str()), parent);
    child->setX(4);
    child->setY(-2);
    child->setRotation(20);
    child->setScaleX(1.5F);
    child->setScaleY(0.5F);
    child->setTransformMode(modes[i]);
    data->getBones().add(child);
  }
  return data;
}

// Parent and child are rebuilt with plain matrices and compared bone by bone. By hand: the parent
// lands at (17, 2) with axes of length 2 turned by 30 degrees, so the child at (4, -2) lands at
// about (25.93, 2.54). The parent scale is uniform and positive, which keeps the expected matrices
// of the partial modes simple.
TEST_F(SpinePoseTest, WorldTransformsFollowEachInheritanceMode) {
  std::unique_ptr<SkeletonData> modes(modesSkeleton(2, 2));
  Skeleton skeleton(modes.get());
  skeleton.setPosition(7, -3);
  skeleton.updateWorldTransform();
  Affine root = translation(7, -3);
  Affine parent = root * local(10, 5, 30, 2, 2, 0, 0);
  expectBone(skeleton.getBones()[1], parent);
  Affine childLocal = local(4, -2, 20, 1.5F, 0.5F, 0, 0);
  Affine normal = parent * childLocal;
  expectBone(skeleton.getBones()[2], normal);
  // Every other mode keeps the position the parent gives.
  Affine at = translation(normal.x, normal.y);
  // Only translation: the local axes unchanged.
  expectBone(skeleton.getBones()[3], at * rotation(20) * scale(1.5F, 0.5F));
  // No rotation: the parent's scale applies, its rotation does not.
  expectBone(skeleton.getBones()[4], at * rotation(20) * scale(3, 1));
  // No scale (with or without reflection): the parent's rotation applies, its scale does not.
  expectBone(skeleton.getBones()[5], at * rotation(50) * scale(1.5F, 0.5F));
  // The same matrix as for the bone before it, since this parent is not mirrored: 30 degrees of
  // the parent plus 20 of the child. The two modes part only under a mirrored parent, which the
  // next test supplies.
  expectBone(skeleton.getBones()[6], at * rotation(50) * scale(1.5F, 0.5F));
}

// A parent x scale of -1 mirrors everything that inherits it in full. The sign of the determinant
// tells whether a bone is mirrored, whatever its rotation and size, so one number per mode is
// enough.
TEST_F(SpinePoseTest, ReflectionIsKeptOnlyWhereTheModeKeepsIt) {
  std::unique_ptr<SkeletonData> modes(modesSkeleton(-1, 1));
  Skeleton skeleton(modes.get());
  skeleton.updateWorldTransform();
  // The cross product of the two axes: positive while y lies counter-clockwise from x, negative
  // once mirrored. The normal child gives -1 * (1.5 * 0.5) = -0.75, as determinants multiply down
  // the chain.
  auto det = [](Bone* b) { return b->getA() * b->getD() - b->getB() * b->getC(); };
  EXPECT_LT(det(skeleton.getBones()[1]), 0);
  EXPECT_LT(det(skeleton.getBones()[2]), 0) << "normal inherits the reflection";
  EXPECT_GT(det(skeleton.getBones()[3]), 0) << "only translation";
  EXPECT_GT(det(skeleton.getBones()[4]), 0) << "no rotation or reflection";
  EXPECT_LT(det(skeleton.getBones()[5]), 0) << "no scale keeps the reflection";
  EXPECT_GT(det(skeleton.getBones()[6]), 0) << "no scale or reflection";
  // Scales stay the child's own where scale is not inherited.
  EXPECT_NEAR(skeleton.getBones()[5]->getWorldScaleX(), 1.5F, 1e-5F);
  EXPECT_NEAR(skeleton.getBones()[6]->getWorldScaleY(), 0.5F, 1e-5F);
}

// Skeleton scale and position act as one more transform above the parent bone. With scale (2, -1)
// and position (1, 2), the parent's local (10, 5) lands at 2 * 10 + 1 = 21 and -1 * 5 + 2 = -3.
// The negative y scale also proves that reflection passes down from the skeleton.
TEST_F(SpinePoseTest, SkeletonScaleAndPositionPlaceTheRoot) {
  std::unique_ptr<SkeletonData> modes(modesSkeleton(1, 1));
  Skeleton skeleton(modes.get());
  skeleton.setScaleX(2);
  skeleton.setScaleY(-1);
  skeleton.setPosition(1, 2);
  skeleton.updateWorldTransform();
  expectBone(skeleton.getBones()[0], Affine{2, 0, 0, -1, 1, 2});
  expectBone(skeleton.getBones()[1], Affine{2, 0, 0, -1, 1, 2} * local(10, 5, 30, 1, 1, 0, 0));
}

// The skeleton's pass over a bones-only update cache poses every bone exactly as the bone's own update
// does (each inheritance mode, skeleton scale and y-down), and a bone the cache leaves out (it needs a
// skin) still gets its local pose as its applied pose. A chain longer than the pass's runs of bones
// crosses them; with a constraint in the cache the pass stops there and the rest updates in order.
TEST_F(SpinePoseTest, SkeletonPassPosesAsEachBoneAloneAndResetsBonesLeftOut) {
  // One setup of the comparison. Without a chain there are seven bones besides the one left out;
  // with a chain of 75 there are 82.
  struct Case {
    float scaleX, scaleY;
    bool yDown;
    int chain;  // bones added in a chain under the parent
    bool ik;    // an IK constraint on a bone deep in the chain
  };
  const TransformMode chainModes[] = {TransformMode_Normal, TransformMode_Normal, TransformMode_NoScale,
                                      TransformMode_OnlyTranslation, TransformMode_NoRotationOrReflection,
                                      TransformMode_NoScaleOrReflection};
  for (const Case& c : {Case{1, 1, false, 0, false}, Case{2, -1.5F, false, 0, false}, Case{0.5F, 3, true, 0, false},
                        Case{1.5F, 1, false, 75, false}, Case{1, -1, true, 75, true}}) {
    std::unique_ptr<SkeletonData> modes(modesSkeleton(2, -1));
    BoneData* link = modes->getBones()[1];
    // Each link hangs from the one before it, the first from bone 1, and link k has bone index 7 +
    // k. Modes repeat every 6 links and the mirrored y scale every 4, so the pairs of them repeat
    // only every 12, which mixes modes with reflection along the chain.
    for (int k = 0; k < c.chain; ++k) {
      auto* bone = new BoneData(static_cast<int>(modes->getBones().size()),
                                String(("link" + std::to_string(k)).c_str()), link);
      bone->setX(3);
      bone->setRotation(7.F * static_cast<float>(k));
      bone->setScaleY(k % 4 == 1 ? -1.F : 1.F);
      bone->setTransformMode(chainModes[k % 6]);
      modes->getBones().add(bone);
      link = bone;
    }
    // Bone 45 is link 38 and its target, bone 9, is link 2, an ancestor that is posed earlier. The
    // constraint thus falls in the middle of the chain, with bones still to pose behind it. A mix
    // of 0.75 leaves a result that is neither the plain pose nor the fully solved one.
    if (c.ik) {
      auto* ik = new IkConstraintData("bend");
      ik->getBones().add(modes->getBones()[45]);
      ik->setTarget(modes->getBones()[9]);
      ik->setMix(0.75F);
      modes->getIkConstraints().add(ik);
    }
    // Added last, so it can be found again as the final bone and the comparison loop can stop just
    // before it. Neither skeleton has a skin set, so a bone that requires one stays inactive and
    // out of the update cache.
    auto* leftOut = new BoneData(static_cast<int>(modes->getBones().size()), "needs-skin", modes->getBones()[1]);
    leftOut->setSkinRequired(true);
    modes->getBones().add(leftOut);
    // A static switch shared by all skeletons, not a property of one. It is set before the two
    // skeletons are built and turned back to false after the loop, or the tests that follow would
    // pose y-down.
    Bone::setYDown(c.yDown);
    Skeleton pass(modes.get()), alone(modes.get());
    // Both skeletons get the very same edits, as the comparison is exact. The amounts grow with
    // the bone index, so bone 4, for instance, turns by a further 54 degrees and gets shears of 4
    // and -8. A bone posed from a neighbour's values would therefore show.
    for (Skeleton* s : {&pass, &alone}) {
      s->setScaleX(c.scaleX);
      s->setScaleY(c.scaleY);
      s->setPosition(3, -4);
      for (size_t i = 0; i < s->getBones().size(); ++i) {
        Bone* b = s->getBones()[i];
        b->setRotation(b->getRotation() + 13.5F * static_cast<float>(i));
        b->setShearX(static_cast<float>(i));
        b->setShearY(-2.F * static_cast<float>(i));
      }
    }
    // The inactive bone gets a local pose of its own, which the pass has to carry over to its
    // applied pose although it never computes a world transform for it.
    Bone* out = pass.getBones()[pass.getBones().size() - 1];
    ASSERT_FALSE(out->isActive());
    out->setX(6);
    out->setRotation(-75);
    pass.updateWorldTransform();
    Vector<Updatable*>& cache = alone.getUpdateCacheList();
    // All bones but the skin-required one, plus one for the constraint: 7 in the first cases, 82
    // with the chain alone and 83 with the constraint. The count guards the test itself, since a
    // cache with other contents would make the comparison below say little.
    ASSERT_EQ(cache.size(), alone.getBones().size() - 1 + (c.ik ? 1 : 0)) << "the skin-required bone is left out";
    // This is the reference side: the cache is walked by hand in its own order, parents before
    // children and the constraint in its place. A bone is posed from its local values through its
    // own updateWorldTransform; whatever is not exactly a Bone goes through its virtual update.
    for (size_t i = 0; i < cache.size(); ++i) {
      if (cache[i]->getRTTI().isExactly(Bone::rtti)) {
        static_cast<Bone*>(cache[i])->updateWorldTransform();
      } else {
        cache[i]->update();
      }
    }
    // The bound i + 1 < size leaves out the last bone, which has no world transform to compare and
    // is checked after the loop. The values are compared with EXPECT_EQ rather than a tolerance:
    // the skeleton's pass must give the same floats, not merely close ones.
    for (size_t i = 0; i + 1 < pass.getBones().size(); ++i) {
      Bone* p = pass.getBones()[i];
      Bone* a = alone.getBones()[i];
      const float got[] = {p->getA(), p->getB(), p->getC(), p->getD(), p->getWorldX(), p->getWorldY(),
                           p->getARotation(), p->getAShearY()};
      const float want[] = {a->getA(), a->getB(), a->getC(), a->getD(), a->getWorldX(), a->getWorldY(),
                            a->getARotation(), a->getAShearY()};
      for (int v = 0; v < 8; ++v) {
        EXPECT_EQ(got[v], want[v]) << "bone " << i << " value " << v << " y-down " << c.yDown << " chain " << c.chain;
      }
    }
    EXPECT_EQ(out->getAX(), 6);
    EXPECT_EQ(out->getARotation(), -75);
    EXPECT_TRUE(out->getAppliedValid());
  }
  // Puts the static switch back to the setting that the other tests compute with.
  Bone::setYDown(false);
}

// The first half checks a constraint from the parsed data, where solving is part of the normal
// update. The second half calls the one-bone solver directly on a posed bone, with compression and
// uniform scaling on and stretching off.
TEST_F(SpinePoseTest, OneBoneIkPointsAtTheTargetAndCompresses) {
  Skeleton skeleton(data);
  skeleton.setSkin("red");  // the aim constraint needs its skin
  skeleton.updateWorldTransform();
  IkConstraint* aim = skeleton.findIkConstraint("aim");
  ASSERT_TRUE(aim->isActive());
  Bone* only = skeleton.findBone("only");
  Bone* target = skeleton.findBone("target");
  // The expected angle is worked out from world positions after the update. A one-bone solve turns
  // the bone but leaves its origin where it was, so the origin read now is the one the solver
  // aimed from.
  float angle = std::atan2(target->getWorldY() - only->getWorldY(), target->getWorldX() - only->getWorldX());
  EXPECT_NEAR(only->getWorldRotationX(), angle / kDegRad, 1e-3F);

  // A bone with length, pointing at a nearer target, compresses to reach exactly.
  std::unique_ptr<SkeletonData> modes(modesSkeleton(1, 1));
  modes->getBones()[2]->setLength(20);
  Skeleton s(modes.get());
  s.updateWorldTransform();
  Bone* bone = s.getBones()[2];
  // The offset (6, 8) is a 3-4-5 triangle, so the target is exactly 10 away, at about 53.13
  // degrees. The bone is 20 long at world scale 1.5, hence 30 in the world, and has to shrink to a
  // third.
  float tx = bone->getWorldX() + 6, ty = bone->getWorldY() + 8;  // 10 away
  IkConstraint::apply(*bone, tx, ty, true, false, true, 1);
  // World length is world scale times setup length: the x scale drops from 1.5 to 0.5, and 0.5 *
  // 20 = 10. Uniform scaling applies the same factor to y, from 0.5 to about 0.167.
  EXPECT_NEAR(bone->getWorldScaleX() * 20, 10, 1e-3F);
  EXPECT_NEAR(bone->getWorldRotationX(), std::atan2(8.F, 6.F) / kDegRad, 1e-3F);
  EXPECT_NEAR(bone->getWorldScaleY(), 0.5F / 3, 1e-4F) << "uniform scales y by the same third";
}

// The members are destroyed in reverse order, so the skeleton goes before the data it was built
// from; keep data declared first. The two bone pointers belong to the skeleton and stay valid when
// the struct is returned, since the skeleton itself lives on the heap.
struct Chain {
  std::unique_ptr<SkeletonData> data;
  std::unique_ptr<Skeleton> skeleton;
  Bone *upper, *lower;
};

// Builds an arm lying straight along x: the upper bone from 0 to 30, the lower from 30 to 50. The
// lower bone's x equals the upper's length, so its origin is the elbow. Its full reach is 50, the
// number that the targets in the tests are chosen around.
Chain chain() {
  Chain c;
  c.data.reset(new SkeletonData());
  auto* root = new BoneData(0, "root");
  auto* upper = new BoneData(1, "upper", root);
  upper->setLength(30);
  auto* lower = new BoneData(2, "lower", upper);
  lower->setX(30);
  lower->setLength(20);
  c.data->getBones().add(root);
  c.data->getBones().add(upper);
  c.data->getBones().add(lower);
  c.skeleton.reset(new Skeleton(c.data.get()));
  // The solver is called directly on these bones, outside the skeleton's own update, so they need
  // valid world transforms beforehand.
  c.skeleton->updateWorldTransform();
  c.upper = c.skeleton->getBones()[1];
  c.lower = c.skeleton->getBones()[2];
  return c;
}

// The end of a bone is the point (length, 0) in its own space, carried into the world, so rotation
// and scale from the solver are both included.
void tip(Bone* bone, float& x, float& y) { bone->localToWorld(bone->getData().getLength(), 0, x, y); }

// Four targets for an arm of 30 + 20. The point (25, 30) is about 39.05 away, within reach, so the
// elbow must bend one way or the other. The point (80, 0) is beyond 50, so the arm either stops
// short or scales up.
TEST_F(SpinePoseTest, TwoBoneIkReachesBendsAndStretches) {
  struct Case {
    const char* name;
    float tx, ty;
    int bend;
    bool stretch;
    bool reaches;
  };
  const Case table[] = {
      {"reachable, bend positive", 25, 30, 1, false, true},
      {"reachable, bend negative", 25, 30, -1, false, true},
      {"too far, no stretch", 80, 0, 1, false, false},
      {"too far, stretched", 80, 0, 1, true, true},
  };
  // Holds one signed number for each bend direction, slot 0 for positive and slot 1 for negative.
  // Despite the name it is not a y coordinate but the cross product computed at the end of the
  // loop.
  float elbowY[2] = {0, 0};
  for (const Case& k : table) {
    SCOPED_TRACE(k.name);
    // A new arm for each row, because the solver changes the applied pose of the bones it is given
    // and the next row would start from there.
    Chain c = chain();
    IkConstraint::apply(*c.upper, *c.lower, k.tx, k.ty, k.bend, k.stretch, 0, 1);
    float x, y;
    tip(c.lower, x, y);
    if (k.reaches) {
      EXPECT_NEAR(x, k.tx, 1e-2F);
      EXPECT_NEAR(y, k.ty, 1e-2F);
    } else {
      // Without stretching the arm can only lie flat toward the target, so its tip stops at 30 +
      // 20 = 50 on the x axis.
      float reach = std::sqrt(x * x + y * y);
      EXPECT_NEAR(reach, 50, 1e-2F) << "straight toward the target";
      EXPECT_NEAR(y, 0, 1e-2F);
    }
    // Holds for all rows: the lower bone starts where the upper one ends. Unstretched that is 30
    // from the origin. When stretched to 80, both bones grow by 80 / 50 = 1.6, so the elbow sits
    // at 48.
    EXPECT_NEAR(std::hypot(c.lower->getWorldX(), c.lower->getWorldY()), 30 * c.upper->getWorldScaleX(), 1e-2F);
    // The cross product of elbow and target is positive on one side of the line from shoulder to
    // target and negative on the other. The two reachable rows fill one slot each, and a negative
    // product of the slots afterwards means opposite sides. The stretched row has a straight arm
    // and is kept out.
    if (k.bend != 0 && k.reaches && !k.stretch) elbowY[k.bend > 0 ? 0 : 1] = c.lower->getWorldX() * k.ty - c.lower->getWorldY() * k.tx;
  }
  EXPECT_LT(elbowY[0] * elbowY[1], 0) << "the two bend directions put the elbow on opposite sides";
}

// Checks the last two arguments of the two-bone solver, softness and mix, with targets at exactly
// full reach. For the target (0, 50) the solved upper bone points up at about 90 degrees, so half
// a mix from a starting rotation of 0 gives about 45.
TEST_F(SpinePoseTest, IkMixAndSoftnessFromSetupData) {
  Chain c = chain();
  // Half mix: halfway between the FK pose and the solved pose, in rotation.
  IkConstraint::apply(*c.upper, *c.lower, 0, 50, 1, false, 0, 1);
  float full = c.upper->getARotation();
  Chain h = chain();
  IkConstraint::apply(*h.upper, *h.lower, 0, 50, 1, false, 0, 0.5F);
  EXPECT_NEAR(h.upper->getARotation(), full * 0.5F, 1e-3F);
  // Softness keeps a target at full reach slightly out of reach.
  Chain s = chain();
  // Without softness the tip would sit on the target at x = 50. With a softness of 5 the arm
  // begins to ease off before it is fully straight, and the tip must stay more than 0.1 short.
  IkConstraint::apply(*s.upper, *s.lower, 50, 0, 1, false, 5, 1);
  float x, y;
  tip(s.lower, x, y);
  EXPECT_LT(x, 50 - 0.1F);
}

// The follower starts at x = -20 with no rotation, the target at 100 and 60 degrees. Half a
// translate mix lands midway, at 40. A full rotate mix takes the target's angle plus the offset,
// 60 + 10 = 70.
TEST_F(SpinePoseTest, TransformConstraintMixesTowardTheTarget) {
  auto* d = new SkeletonData();
  auto* root = new BoneData(0, "root");
  auto* target = new BoneData(1, "target", root);
  target->setX(100);
  target->setRotation(60);
  auto* follower = new BoneData(2, "follower", root);
  follower->setX(-20);
  d->getBones().add(root);
  d->getBones().add(target);
  d->getBones().add(follower);
  auto* c = new TransformConstraintData("follow");
  c->getBones().add(follower);
  c->setTarget(target);
  c->setOffsetX(0);
  c->setTranslateMix(0.5F);
  c->setRotateMix(1);
  c->setOffsetRotation(10);
  d->getTransformConstraints().add(c);
  // Ownership is taken here, ahead of the Skeleton, so that the skeleton is destroyed first and
  // the data after it.
  std::unique_ptr<SkeletonData> owned(d);
  Skeleton skeleton(d);
  skeleton.updateWorldTransform();
  Bone* f = skeleton.findBone("follower");
  EXPECT_NEAR(f->getWorldX(), (-20 + 100) / 2.F, 1e-4F);
  EXPECT_NEAR(f->getWorldRotationX(), 70, 1e-3F);
  // The constraint updates after its target and before the follower's children.
  Vector<Updatable*>& cache = skeleton.getUpdateCacheList();
  // The update cache is a flat list run from front to back, so a position in it is an order of
  // update. A constraint placed before its target would read the target's pose from the previous
  // update.
  int ti = cache.indexOf(skeleton.findBone("target")), ci = cache.indexOf(skeleton.findTransformConstraint("follow"));
  EXPECT_LT(ti, ci);
  // These are the skeleton's own mixes, changed after it was built. With both at zero the
  // constraint must add nothing, and since each update starts again from the local pose, the
  // follower returns to -20 and 0 instead of keeping the earlier result.
  skeleton.findTransformConstraint("follow")->setTranslateMix(0);
  skeleton.findTransformConstraint("follow")->setRotateMix(0);
  skeleton.updateWorldTransform();
  EXPECT_NEAR(f->getWorldX(), -20, 1e-4F);
  EXPECT_NEAR(f->getWorldRotationX(), 0, 1e-4F);
}

TEST_F(SpinePoseTest, PathConstraintPutsBonesOnThePath) {
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  PathConstraint* rail = skeleton.findPathConstraint("rail");
  // A translate mix of 1 puts the bone fully on the path, while a rotate mix of 0 leaves its angle
  // out of the matter, so the bone's position alone tells where along the path it was placed.
  rail->setTranslateMix(1);
  rail->setRotateMix(0);
  rail->setPosition(25);  // fixed: 25 units along, past the first curve (length 50 from x=0)
  skeleton.updateWorldTransform();
  Bone* follower = skeleton.findBone("follower");
  // The track runs straight along y = 0 from x = 0 to x = 50; the curve lengths say 50 and 100.
  EXPECT_NEAR(follower->getWorldY(), 0, 1e-3F);
  EXPECT_NEAR(follower->getWorldX(), 25, 0.5F);
}

// The position and spacing timelines key their own value of the constraint, and blend it as the other
// timelines do; before the first key, setup resets and replace leaves the value.
TEST_F(SpinePoseTest, PathPositionAndSpacingTimelinesKeyTheirOwnValue) {
  // Runs one table over two timelines, which differ in the value they key. The setup value is 4
  // for both position and spacing, the keys are 10 at time 0 and 20 at time 1.
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  PathConstraint* rail = skeleton.findPathConstraint("rail");
  ASSERT_NE(rail, nullptr);
  ASSERT_TRUE(rail->isActive());
  int index = -1;
  // Timelines name their constraint by its index in the skeleton's list, while the lookup by name
  // returns a pointer, so the index is found by comparing pointers.
  for (size_t i = 0; i < skeleton.getPathConstraints().size(); ++i) {
    if (skeleton.getPathConstraints()[i] == rail) index = static_cast<int>(i);
  }
  ASSERT_GE(index, 0);
  // Setup values come from the constraint's data, which setup blending reads when it is applied.
  // Changing them after the skeleton was built is therefore enough.
  rail->getData().setPosition(4);
  rail->getData().setSpacing(4);

  PathConstraintPositionTimeline position(2);
  PathConstraintSpacingTimeline spacing(2);
  // The two member pointers say which getter the timeline should move and which it should leave
  // alone, so the same checks serve both timelines with the roles swapped.
  struct Keyed {
    const char* name;
    PathConstraintPositionTimeline* timeline;
    float (PathConstraint::*keyed)() const;
    float (PathConstraint::*other)() const;
  };
  const Keyed timelines[] = {{"position", &position, &PathConstraint::getPosition, &PathConstraint::getSpacing},
                             {"spacing", &spacing, &PathConstraint::getSpacing, &PathConstraint::getPosition}};
  // The field start is the value held just before the timeline is applied. Setup blending must
  // ignore it, hence the far-off 99: 4 + 11 * 0.5 = 9.5. First blends from it: 1 + 14 * 0.5 = 8.
  // At time -1, before the first key, first moves by alpha from start toward setup, here from 2 to
  // 3.
  struct Case {
    MixBlend blend;
    float alpha, time, start, expect;
  };
  const Case table[] = {
      {MixBlend_Setup, 0.5F, 0.5F, 99, 4 + (15 - 4) * 0.5F},  // keys 10 and 20: 15 halfway
      {MixBlend_First, 0.5F, 0.5F, 1, 1 + (15 - 1) * 0.5F},
      {MixBlend_Replace, 1, 0.5F, 1, 15},
      {MixBlend_Setup, 0.5F, -1, 99, 4},
      {MixBlend_First, 0.5F, -1, 2, 2 + (4 - 2) * 0.5F},
      {MixBlend_Replace, 1, -1, 7, 7},
  };
  for (const Keyed& k : timelines) {
    k.timeline->setPathConstraintIndex(index);
    k.timeline->setFrame(0, 0, 10);
    k.timeline->setFrame(1, 1, 20);
    for (const Case& c : table) {
      SCOPED_TRACE(std::string(k.name) + " blend " + std::to_string(c.blend) + " time " + std::to_string(c.time));
      // The other value starts elsewhere and stays: each timeline reads and writes its own.
      const bool keysPosition = k.keyed == &PathConstraint::getPosition;
      // The value not under test starts 100 higher, far from any expected result. A timeline that
      // wrote to the wrong one, or read its start from there, would fail one of the two checks.
      rail->setPosition(keysPosition ? c.start : c.start + 100);
      rail->setSpacing(keysPosition ? c.start + 100 : c.start);
      k.timeline->apply(skeleton, 0, c.time, nullptr, c.alpha, c.blend, MixDirection_In);
      EXPECT_FLOAT_EQ((rail->*k.keyed)(), c.expect);
      EXPECT_FLOAT_EQ((rail->*k.other)(), c.start + 100);
    }
  }
}

// The bezier's value at x = p, found by bisection on its parameter.
float bezierAt(float p, float cx1, float cy1, float cx2, float cy2) {
  // One coordinate of a cubic bezier running from 0 to 1. The term for the start point is zero and
  // drops out, which leaves three. With t = 0.5 and controls 0.25 and 0.75 it gives 0.09375 +
  // 0.28125 + 0.125 = 0.5.
  auto b = [](float t, float c1, float c2) {
    float u = 1 - t;
    return 3 * c1 * t * u * u + 3 * c2 * t * t * u + t * t * t;
  };
  // Control x values between 0 and 1 make x rise with the parameter, so halving the interval
  // closes in on the one parameter whose x is p. Sixty halvings go well past the precision of a
  // float. Control values of x outside that range could break the search.
  float lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    float mid = (lo + hi) / 2;
    (b(mid, cx1, cx2) < p ? lo : hi) = mid;
  }
  return b((lo + hi) / 2, cy1, cy2);
}

// Four keys have three segments between them, numbered 0 to 2, and a curve belongs to the segment
// after its key. The stepped segment answers 0 for every p, even 1, as the value jumps only when
// the next key takes over.
TEST_F(SpinePoseTest, CurvesSampleAsTheirFormulas) {
  RotateTimeline t(4);
  t.setCurve(0, 0.25F, 0.1F, 0.75F, 0.9F);
  t.setStepped(1);
  t.setCurve(2, 0.9F, 0.0F, 0.1F, 1.0F);
  for (float p : {0.F, 0.05F, 0.1F, 0.33F, 0.5F, 0.77F, 0.95F, 1.F}) {
    // The timeline approximates its beziers, hence the tolerances. The second curve, steep in the
    // middle, is allowed twice the error of the first.
    EXPECT_NEAR(t.getCurvePercent(0, p), bezierAt(p, 0.25F, 0.1F, 0.75F, 0.9F), 0.01F) << p;
    EXPECT_NEAR(t.getCurvePercent(2, p), bezierAt(p, 0.9F, 0.0F, 0.1F, 1.0F), 0.02F) << p;
    EXPECT_EQ(t.getCurvePercent(1, p), 0.F);
  }
  // Setting a segment to linear must discard the bezier set on it before: 0.37 now comes back as
  // 0.37.
  t.setLinear(2);
  EXPECT_FLOAT_EQ(t.getCurvePercent(2, 0.37F), 0.37F);
  EXPECT_FLOAT_EQ(t.getCurvePercent(7, 0.37F), 0.37F) << "no curve past the last frame";

  // Applied: a key pair with the bezier gives setup + keyed value shaped by the curve.
  Skeleton skeleton(data);
  RotateTimeline applied(2);
  applied.setBoneIndex(skeleton.findBoneIndex("root"));
  applied.setFrame(0, 0, 0);
  applied.setFrame(1, 1, 100);
  applied.setCurve(0, 0.25F, 0.1F, 0.75F, 0.9F);
  applied.apply(skeleton, 0, 0.4F, nullptr, 1, MixBlend_Setup, MixDirection_In);
  // The tolerance of 1 is the 0.01 allowed on the curve itself, scaled by the key's 100 degrees.
  EXPECT_NEAR(skeleton.findBone("root")->getRotation(), 100 * bezierAt(0.4F, 0.25F, 0.1F, 0.75F, 0.9F), 1);
}

// Keyed translations are offsets from the setup pose: the hip's setup x is 10 and the key is 10,
// so the full value is 20. Setup gives 15 whatever x was before, first goes halfway from 0 to 10,
// replace reaches 20, and add puts 5 on top of the current 3.
TEST_F(SpinePoseTest, TimelinesBlendByAlphaAndBlendMode) {
  Skeleton skeleton(data);
  Bone* hip = skeleton.findBone("hip");
  TranslateTimeline t(1);
  t.setBoneIndex(hip->getData().getIndex());
  t.setFrame(0, 0, 10, 0);
  struct Case {
    MixBlend blend;
    float alpha, start, expect;
  };
  const Case table[] = {
      {MixBlend_Setup, 0.5F, 99, 10 + 5},     // setup x 10 + keyed 10 * alpha
      {MixBlend_First, 0.5F, 0, 0 + (20 - 0) * 0.5F},
      {MixBlend_Replace, 1, 0, 20},
      {MixBlend_Add, 0.5F, 3, 3 + 5},
  };
  for (const Case& k : table) {
    // The start value is written anew for each row, since the blends other than setup read what
    // the bone holds.
    hip->setX(k.start);
    t.apply(skeleton, 0, 1, nullptr, k.alpha, k.blend, MixDirection_In);
    EXPECT_FLOAT_EQ(hip->getX(), k.expect) << k.blend;
  }
  // Before the first key: setup resets, replace leaves the value.
  TranslateTimeline late(1);
  // A single key at time 1, sampled at 0.5, is a timeline that has not begun. The two blend modes
  // are applied to the same bone in turn: replace first, which must leave 42, then setup, which
  // must bring back 10.
  late.setBoneIndex(hip->getData().getIndex());
  late.setFrame(0, 1, 50, 50);
  hip->setX(42);
  late.apply(skeleton, 0, 0.5F, nullptr, 1, MixBlend_Replace, MixDirection_In);
  EXPECT_FLOAT_EQ(hip->getX(), 42);
  late.apply(skeleton, 0, 0.5F, nullptr, 1, MixBlend_Setup, MixDirection_In);
  EXPECT_FLOAT_EQ(hip->getX(), 10);
}

TEST_F(SpinePoseTest, CrossfadeIsHalfwayAtMidMix) {
  auto* d = new SkeletonData();
  std::unique_ptr<SkeletonData> owned(d);
  d->getBones().add(new BoneData(0, "root"));
  // Makes an animation whose single keys hold constant values, so any change seen on the bone
  // comes from the crossfade and not from time passing within the animation. The skeleton data
  // owns the animation, which in turn owns its timelines.
  auto makeAnimation = [&](const char* name, float angle, float x) {
    Vector<Timeline*> timelines;
    auto* r = new RotateTimeline(1);
    r->setFrame(0, 0, angle);
    auto* t = new TranslateTimeline(1);
    t->setFrame(0, 0, x, 0);
    timelines.add(r);
    timelines.add(t);
    auto* a = new Animation(name, timelines, 1);
    d->getAnimations().add(a);
    return a;
  };
  makeAnimation("a", 90, 10);
  makeAnimation("b", 30, 30);
  AnimationStateData stateData(d);
  stateData.setDefaultMix(1);
  AnimationState state(&stateData);
  Skeleton skeleton(d);
  state.setAnimation(0, "a", true);
  state.update(0.1F);
  state.apply(skeleton);
  EXPECT_FLOAT_EQ(skeleton.getBones()[0]->getRotation(), 90);
  state.setAnimation(0, "b", true);
  EXPECT_FLOAT_EQ(state.getCurrent(0)->getMixDuration(), 1);
  // Half of the one-second mix has passed. Rotation is midway between 90 and 30, x midway between
  // 10 and 30. An error that faded both animations separately against setup would dip below these
  // values.
  state.update(0.5F);
  state.apply(skeleton);
  EXPECT_NEAR(skeleton.getBones()[0]->getRotation(), 60, 1e-3F);
  EXPECT_NEAR(skeleton.getBones()[0]->getX(), 20, 1e-3F);
  // This brings the mix time to 1.1, past its end. One apply at full mix has to happen before an
  // update lets go of the old entry, so a second pair of calls follows before getMixingFrom is
  // expected to be null.
  state.update(0.6F);
  state.apply(skeleton);
  state.update(0.1F);
  state.apply(skeleton);
  EXPECT_NEAR(skeleton.getBones()[0]->getRotation(), 30, 1e-3F);
  EXPECT_EQ(state.getCurrent(0)->getMixingFrom(), nullptr) << "the mix is over";
  // A per-pair mix overrides the default.
  stateData.setMix("b", "a", 0.25F);
  // Mixes are set by name from one animation to another and have a direction: this one holds for
  // going from b to a, while a to b keeps the default of 1. An unknown name is refused with false.
  EXPECT_FLOAT_EQ(stateData.getMix(d->findAnimation("b"), d->findAnimation("a")), 0.25F);
  EXPECT_FALSE(stateData.setMix("b", "missing", 1));
}

// Collects what the state reports as short lines such as "event walk step". The listener keeps a
// pointer to this object, so declare the recorder before the state, which then goes first.
struct Recorder {
  std::vector<std::string> log;
  void attach(AnimationState& state) {
    state.setListener([this](AnimationState*, EventType type, TrackEntry* entry, Event* event) {
      // Indexed by the event type's number, so the order must match the enum: 0 start, 1
      // interrupt, 2 end, 3 dispose, 4 complete, 5 event. An Event pointer comes only with the
      // last type, hence the null check before its name is added.
      static const char* names[] = {"start", "interrupt", "end", "dispose", "complete", "event"};
      std::string line = std::string(names[type]) + " " + str(entry->getAnimation()->getName());
      if (event != nullptr) line += " " + str(event->getData().getName());
      log.push_back(line);
    });
  }
};

// Through the state, timelines keyed at the same times share one key search, and those with equal curves
// one curve sample: every bone still ends exactly where its own timeline applied alone puts it, before the
// first key, between keys and past the last, and again after keys and curves are edited between frames.
TEST_F(SpinePoseTest, TimelinesSharingKeyTimesPoseAsEachAlone) {
  // One skeleton is posed through the state, the other by applying the same timelines in turn. The
  // set holds each kind of neighbour: same times and curve, same times with another curve, linear
  // ones, other times, and a lone key.
  auto* d = new SkeletonData();
  std::unique_ptr<SkeletonData> owned(d);
  for (int b = 0; b < 5; ++b) {
    d->getBones().add(new BoneData(b, String(("b" + std::to_string(b)).c_str()), b == 0 ? nullptr : d->getBones()[0]));
  }
  const float shared[] = {0.1F, 0.5F, 1, 1.5F};
  const float other[] = {0.1F, 0.3F, 1, 1.5F};
  Vector<Timeline*> timelines;
  // The number of timelines added so far shifts the values, so no two timelines of the set carry
  // the same keys. The first one gets v = -100, -63, -26 and 11. Rotations use v * 3, which goes
  // past half a turn and brings in the shorter-way wrapping. Four keys have three segments, so
  // curves stop at k = 2.
  auto keyed = [&](CurveTimeline* t, const float* times, int curve) {
    for (int k = 0; k < 4; ++k) {
      float v = static_cast<float>((k * 37 + static_cast<int>(timelines.size()) * 11) % 200) - 100;
      if (t->getRTTI().isExactly(RotateTimeline::rtti)) {
        static_cast<RotateTimeline*>(t)->setFrame(k, times[k], v * 3);
      } else {
        // Scale and shear timelines arrive here as well: they derive from TranslateTimeline and
        // share its setFrame, so only the rotation needs a branch of its own.
        static_cast<TranslateTimeline*>(t)->setFrame(k, times[k], v, v * 0.5F + 1);
      }
      if (k < 3 && curve == 1) t->setCurve(static_cast<size_t>(k), 0.25F, 0.1F, 0.75F, 0.9F);
      if (k < 3 && curve == 2) t->setCurve(static_cast<size_t>(k), 0.9F, 0.0F, 0.1F, 1.0F);
    }
    timelines.add(t);
  };
  auto bone = [](auto* t, int index) {
    t->setBoneIndex(index);
    return t;
  };
  keyed(bone(new RotateTimeline(4), 0), shared, 1);
  keyed(bone(new TranslateTimeline(4), 0), shared, 1);  // the rotation's times and curve
  keyed(bone(new RotateTimeline(4), 1), shared, 2);     // its times, another curve
  keyed(bone(new ScaleTimeline(4), 2), shared, 0);
  keyed(bone(new ShearTimeline(4), 3), shared, 0);
  keyed(bone(new RotateTimeline(4), 4), other, 1);      // other times
  auto* single = bone(new TranslateTimeline(1), 4);
  single->setFrame(0, 0.2F, 5, 6);
  timelines.add(single);
  // The animation takes ownership of the timelines, while the local list keeps the same pointers
  // for applying them one by one and for the edits at the end. It must outlive the state that
  // plays it, so it is declared first.
  Animation animation("all", timelines, 1.5F);

  AnimationStateData stateData(d);
  AnimationState state(&stateData);
  Skeleton planned(d), alone(d);
  state.setAnimation(0, &animation, false);
  auto expectSamePose = [&](const char* when) {
    // The times cover the span before any key (0.05), several segments in between, and past the
    // last key at 1.5 (1.6). Setting the track time directly avoids rounding from added-up steps,
    // so both sides sample the very same float.
    for (float t : {0.05F, 0.2F, 0.45F, 0.7F, 1.2F, 1.6F}) {
      state.getCurrent(0)->setTrackTime(t);
      state.apply(planned);
      for (size_t i = 0; i < timelines.size(); ++i) {
        // Base track playback at full alpha amounts to MixBlend_First with alpha 1, so this is
        // what the state should produce, without any sharing between timelines.
        timelines[i]->apply(alone, 0, t, nullptr, 1, MixBlend_First, MixDirection_In);
      }
      for (size_t b = 0; b < 5; ++b) {
        Bone* p = planned.getBones()[b];
        Bone* a = alone.getBones()[b];
        const float got[] = {p->getRotation(), p->getX(), p->getY(), p->getScaleX(), p->getScaleY(), p->getShearX(),
                             p->getShearY()};
        const float want[] = {a->getRotation(), a->getX(), a->getY(), a->getScaleX(), a->getScaleY(), a->getShearX(),
                              a->getShearY()};
        for (int v = 0; v < 7; ++v) EXPECT_EQ(got[v], want[v]) << when << " t " << t << " bone " << b << " value " << v;
      }
    }
  };
  expectSamePose("as made");
  // Bone 1's rotation leaves the shared times, bone 0's translation the shared curve.
  static_cast<RotateTimeline*>(timelines[2])->getFrames()[2 * RotateTimeline::ENTRIES] = 0.6F;
  // Editing after several applies checks that nothing worked out from the old keys or curves is
  // still used. The other edit moves the time of key 2 from 1 to 0.6, which keeps the keys in
  // order and splits bone 1 from its group.
  static_cast<CurveTimeline*>(timelines[1])->setCurve(1, 0.5F, 0.5F, 0.5F, 1);
  expectSamePose("after edits");
}

// An animation whose timeline list grows while it plays on a layered track: its rotations mix the shorter
// way from fresh directions, as after resetRotationDirections, and none is read or written past the
// directions kept for the timelines it had.
TEST_F(SpinePoseTest, TimelineListGrownWhileLayeredMixesFromFreshDirections) {
  // Two states play equal animations. Both get nine more rotations while playing, but only the
  // second is told to reset its directions. Equal poses afterwards mean that the first state
  // dropped its outdated directions by itself.
  auto* d = new SkeletonData();
  std::unique_ptr<SkeletonData> owned(d);
  constexpr int kBones = 10;
  for (int b = 0; b < kBones; ++b) {
    d->getBones().add(new BoneData(b, String(("b" + std::to_string(b)).c_str()), b == 0 ? nullptr : d->getBones()[0]));
  }
  auto rotation = [](int bone, float from, float to) {
    auto* t = new RotateTimeline(2);
    t->setBoneIndex(bone);
    t->setFrame(0, 0, from);
    t->setFrame(1, 1, to);
    return t;
  };
  Vector<Timeline*> base;
  for (int b = 0; b < kBones; ++b) base.add(rotation(b, 10.F * static_cast<float>(b), 170));
  d->getAnimations().add(new Animation("base", base, 1));
  std::unique_ptr<Skeleton> skeletons[2];
  std::unique_ptr<AnimationState> states[2];
  AnimationStateData stateData(d);
  for (int i = 0; i < 2; ++i) {
    Vector<Timeline*> layer;
    // The layer starts with a single timeline, for bone 0, so the first apply keeps directions for
    // just one. Each state gets an animation of its own, because growing a shared one would change
    // both at once.
    layer.add(rotation(0, -120, 150));
    d->getAnimations().add(new Animation(i == 0 ? "layer" : "reset", layer, 1));
    skeletons[i].reset(new Skeleton(d));
    states[i].reset(new AnimationState(&stateData));
    states[i]->setAnimation(0, "base", true);
    // Track 1 at half alpha makes the rotations true mixes with the base track below. At full
    // alpha no direction would have to be chosen or remembered.
    states[i]->setAnimation(1, i == 0 ? "layer" : "reset", true)->setAlpha(0.5F);
    states[i]->update(0.25F);
    states[i]->apply(*skeletons[i]);
  }
  for (int i = 0; i < 2; ++i) {
    for (int b = 1; b < kBones; ++b) {
      // The animations were added in the order base, layer, reset, so 1 + i picks the one that
      // state i plays. The list goes from one timeline to ten, with targets from 80 degrees on
      // bone 1 down to -80 on bone 9, so that the mixes turn in different directions.
      d->getAnimations()[static_cast<size_t>(1 + i)]->getTimelines().add(rotation(b, -150, 100.F - 20.F * b));
    }
  }
  states[1]->getCurrent(1)->resetRotationDirections();
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 2; ++i) {
      states[i]->update(0.2F);
      states[i]->apply(*skeletons[i]);
    }
    for (int b = 0; b < kBones; ++b) {
      EXPECT_EQ(skeletons[0]->getBones()[static_cast<size_t>(b)]->getRotation(),
                skeletons[1]->getBones()[static_cast<size_t>(b)]->getRotation())
          << "frame " << frame << " bone " << b;
    }
  }
}

// A key plan applies a bone's adjacent rotate and translate timelines together (one bone lookup) on the
// base track, a layered track and an entry mixed out. The same timelines with an event timeline added are
// applied one by one, through each timeline's own path: both states must pose alike, whatever the order of
// the timelines, and after bone indices change under a plan made before.
TEST_F(SpinePoseTest, PlannedBoneTimelinesPoseAsTimelinesOneByOne) {
  // A short text describes the timelines, two characters each: "r0t0" is a rotation and then a
  // translation of bone 0. A moved timeline must be a translate, scale or shear one, as it is cast
  // to TranslateTimeline when its bone changes.
  struct Layout {
    const char* name;
    const char* kinds;  // per timeline: r rotate, t translate, s scale, h shear, then its bone digit
    int moved;          // a timeline whose bone index changes after the first frames (-1: none)
  };
  const Layout layouts[] = {
      {"rotate then translate", "r0t0r1t1r2t2r3t3", -1},
      {"translate then rotate", "t0r0t1r1s2r2t2h3", -1},
      {"kinds apart", "r0r1r2r3t0t1t2t3", -1},
      {"neighbours of other bones", "r0t1r1t2r2t0", -1},
      {"two rotations of one bone", "r1r1t1r0t0", -1},
      {"bone moved after planning", "r0t0r1t1r2t2", 1},
  };
  constexpr int kBones = 5;
  auto* d = new SkeletonData();
  std::unique_ptr<SkeletonData> owned(d);
  for (int b = 0; b < kBones; ++b) {
    auto* bone = new BoneData(b, String(("b" + std::to_string(b)).c_str()), b == 0 ? nullptr : d->getBones()[0]);
    // Setup rotations of -70, -30, 10, 50 and 90 and differing x values, so a timeline applied to
    // the wrong bone, or one blended from the wrong setup pose, gives a visibly different result.
    bone->setRotation(40.F * static_cast<float>(b) - 70);
    bone->setX(static_cast<float>(b));
    d->getBones().add(bone);
  }
  for (const Layout& layout : layouts) {
    // Animations a (base), b (layered; with a rotation of bone 4, which a leaves alone, so not every one of its
    // timelines blends as subsequent) and c (crossfaded to), each once planned and once with an event timeline.
    auto make = [&](const std::string& name, int seed, bool oneByOne) {
      // Reads the layout text in pairs and builds one timeline for each. The value v depends on
      // the place in the text and on the seed: place 0 with seed 1 gives 101 - 165 = -64, and its
      // rotation keys are -64, -128 and -192. The planned and the one-by-one version get the same
      // seed and so the same keys.
      Vector<Timeline*> timelines;
      std::string kinds = layout.kinds;
      if (seed == 2) kinds += "r4";
      for (size_t i = 0; i + 1 < kinds.size(); i += 2) {
        int bone = kinds[i + 1] - '0';
        float v = static_cast<float>((static_cast<int>(i) * 37 + seed * 101) % 330) - 165;
        CurveTimeline* t;
        if (kinds[i] == 'r') {
          auto* r = new RotateTimeline(3);
          r->setBoneIndex(bone);
          for (int k = 0; k < 3; ++k) r->setFrame(k, 0.4F * static_cast<float>(k), v * static_cast<float>(k + 1));
          t = r;
        } else {
          TranslateTimeline* x;
          if (kinds[i] == 't') {
            x = new TranslateTimeline(3);
          } else if (kinds[i] == 's') {
            x = new ScaleTimeline(3);
          } else {
            x = new ShearTimeline(3);
          }
          x->setBoneIndex(bone);
          for (int k = 0; k < 3; ++k) x->setFrame(k, 0.4F * static_cast<float>(k), v * 0.1F, 1 - v * 0.01F * k);
          t = x;
        }
        t->setCurve(0, 0.25F, 0.1F, 0.75F, 0.9F);
        timelines.add(t);
      }
      // An event timeline without frames fires nothing and moves nothing. Its presence alone puts
      // the animation on the one-by-one path, so the two versions must pose alike.
      if (oneByOne) timelines.add(new EventTimeline(0));
      auto* animation = new Animation(String((name + (oneByOne ? "-alone" : "")).c_str()), timelines, 0.8F);
      d->getAnimations().add(animation);
      return animation;
    };
    // The first index is 0 for the planned and 1 for the one-by-one version, the second picks a, b
    // or c.
    Animation* animations[2][3];
    for (int alone = 0; alone < 2; ++alone) {
      for (int a = 0; a < 3; ++a) {
        animations[alone][a] = make(std::string(layout.name) + char('a' + a), a + 1, alone == 1);
      }
    }
    AnimationStateData stateData(d);
    stateData.setDefaultMix(0.5F);
    std::unique_ptr<Skeleton> skeletons[2];
    std::unique_ptr<AnimationState> states[2];
    for (int alone = 0; alone < 2; ++alone) {
      skeletons[alone].reset(new Skeleton(d));
      states[alone].reset(new AnimationState(&stateData));
      states[alone]->setAnimation(0, animations[alone][0], true);
      states[alone]->setAnimation(1, animations[alone][1], true)->setAlpha(0.5F);
    }
    for (int frame = 0; frame < 14; ++frame) {
      for (int alone = 0; alone < 2; ++alone) {
        // The bone index changes after three frames, when a plan has already been made and used.
        // All three animations are edited, c included, which has not played yet, so both states go
        // on with the same timelines.
        if (frame == 3 && layout.moved >= 0) {
          for (int a = 0; a < 3; ++a) {
            Timeline* t = animations[alone][a]->timelines()[static_cast<size_t>(layout.moved)];
            static_cast<TranslateTimeline*>(t)->setBoneIndex(3);
          }
        }
        // From here the base track fades from a to c over 0.5 seconds, about four frames of 0.13,
        // with the layer still on top. The 14 frames add up to 1.82 seconds, so the 0.8-second
        // animations also loop on the way.
        if (frame == 5) states[alone]->setAnimation(0, animations[alone][2], true);
        states[alone]->update(0.13F);
        states[alone]->apply(*skeletons[alone]);
      }
      for (int b = 0; b < kBones; ++b) {
        Bone* p = skeletons[0]->getBones()[static_cast<size_t>(b)];
        Bone* a = skeletons[1]->getBones()[static_cast<size_t>(b)];
        const float got[] = {p->getRotation(), p->getX(), p->getY(), p->getScaleX(), p->getScaleY(), p->getShearX(),
                             p->getShearY()};
        const float want[] = {a->getRotation(), a->getX(), a->getY(), a->getScaleX(), a->getScaleY(), a->getShearX(),
                              a->getShearY()};
        for (int v = 0; v < 7; ++v) {
          EXPECT_EQ(got[v], want[v]) << layout.name << " frame " << frame << " bone " << b << " value " << v;
        }
      }
    }
  }
}

// The skeleton's inline pass covers the update cache as updateCache left it; a cache edited since (an item
// replaced, a bone dropped) is updated item by item from the first change, as each bone alone would be.
TEST_F(SpinePoseTest, EditedUpdateCachePosesAsEachItemAlone) {
  // Each round edits the cache in its own way: round 0 replaces an item, round 1 drops one. The
  // pose the skeleton computes from the edited cache is compared with the items of an equally
  // edited cache updated by hand.
  std::unique_ptr<SkeletonData> modes(modesSkeleton(2, -1));
  for (int edit = 0; edit < 2; ++edit) {
    Skeleton pass(modes.get()), alone(modes.get());
    for (Skeleton* s : {&pass, &alone}) {
      for (size_t i = 0; i < s->getBones().size(); ++i) {
        Bone* b = s->getBones()[i];
        b->setRotation(b->getRotation() + 11.5F * static_cast<float>(i));
        b->setShearX(static_cast<float>(i));
      }
      s->updateWorldTransform();  // a first pose for the dropped bone to keep
      Vector<Updatable*>& cache = s->getUpdateCacheList();
      ASSERT_GT(cache.size(), 3U);
      if (edit == 0) {
        cache[2] = cache[1];  // bone 2's item now updates bone 1 again
      } else {
        // The parent bone drops out of the cache, so it keeps the world transform of the first
        // pose while its children go on posing against it.
        cache.removeAt(1);
      }
      // Local values change after the first pose, so a bone that is updated and one that is
      // skipped now differ. Without this a wrongly skipped bone would still look right.
      for (size_t i = 0; i < s->getBones().size(); ++i) {
        Bone* b = s->getBones()[i];
        b->setRotation(b->getRotation() + 3);
        b->setX(b->getX() + 1);
      }
    }
    pass.updateWorldTransform();
    Vector<Updatable*>& cache = alone.getUpdateCacheList();
    // The skeleton's update carries each bone's local pose over to its applied pose, also for a
    // bone no longer in the cache. The reference side does the same by hand before running the
    // items, which then set the applied values of the bones they pose.
    for (size_t b = 0; b < alone.getBones().size(); ++b) {
      Bone* bone = alone.getBones()[b];
      bone->setAX(bone->getX());
      bone->setARotation(bone->getRotation());
    }
    // The cast to Bone holds because this skeleton has no constraints, so the cache contains
    // nothing but bones.
    for (size_t i = 0; i < cache.size(); ++i) static_cast<Bone*>(cache[i])->updateWorldTransform();
    for (size_t i = 0; i < pass.getBones().size(); ++i) {
      Bone* p = pass.getBones()[i];
      Bone* a = alone.getBones()[i];
      const float got[] = {p->getA(), p->getB(), p->getC(), p->getD(), p->getWorldX(), p->getWorldY(),
                           p->getAX(), p->getARotation()};
      const float want[] = {a->getA(), a->getB(), a->getC(), a->getD(), a->getWorldX(), a->getWorldY(),
                            a->getAX(), a->getARotation()};
      for (int v = 0; v < 8; ++v) EXPECT_EQ(got[v], want[v]) << "edit " << edit << " bone " << i << " value " << v;
    }
  }
}

TEST_F(SpinePoseTest, ListenerSequencesFollowTheState) {
  using Steps = std::function<void(AnimationState&, Skeleton&)>;
  // One frame as a program would run it: time advances first, then the pose is applied. Key events
  // and completions are found while applying, so an update alone would not deliver them.
  auto step = [](AnimationState& s, Skeleton& k, float dt) {
    s.update(dt);
    s.apply(k);
  };
  // The field steps drives a fresh state, and expected is the full log in order, so an extra
  // callback fails a row as much as a missing one.
  struct Case {
    const char* name;
    Steps steps;
    std::vector<std::string> expected;
  };
  const std::vector<Case> table = {
      {"set then play past the end",
       [&](AnimationState& s, Skeleton& k) {
         // The entry completes but does not end: with nothing queued it stays current and holds
         // its last pose, so neither "end" nor "dispose" appears.
         s.setAnimation(0, "idle", false);
         step(s, k, 0);
         step(s, k, 2.5F);
       },
       {"start idle", "complete idle"}},
      {"set replaces an entry never applied",
       [&](AnimationState& s, Skeleton&) {
         // An entry that was never applied has no pose to fade from, so there is no mix. It is
         // interrupted, ended and disposed before the new one starts, although a default mix is
         // set.
         s.setAnimation(0, "idle", false);
         s.setAnimation(0, "walk", false);
       },
       {"start idle", "interrupt idle", "end idle", "dispose idle", "start walk"}},
      {"set interrupts an applied entry, which ends after the mix",
       [&](AnimationState& s, Skeleton& k) {
         // The mix is 0.15, so two steps of 0.1 take it past the end. The old entry is still kept
         // until the further short step, which is where "end" and "dispose" come from.
         s.setAnimation(0, "idle", true);
         step(s, k, 0.1F);
         s.setAnimation(0, "walk", false);
         step(s, k, 0.1F);
         step(s, k, 0.1F);
         // The mix is over once the entry mixed from was applied at zero.
         step(s, k, 0.01F);
       },
       {"start idle", "interrupt idle", "start walk", "event walk step", "end idle", "dispose idle"}},
      {"add queues after the current entry's end",
       [&](AnimationState& s, Skeleton& k) {
         s.setAnimation(0, "idle", false);
         s.addAnimation(0, "walk", false, 0);
         step(s, k, 0);
         step(s, k, 2.5F);
         // Promoted on the update after the previous entry's time passed the delay (2 - 0.15 of mix).
         step(s, k, 0.1F);
         step(s, k, 0.2F);
         step(s, k, 0.01F);
       },
       {"start idle", "complete idle", "interrupt idle", "start walk", "event walk step", "event walk step",
        "event walk plain", "end idle", "dispose idle"}},
      {"queued entries are disposed when replaced",
       [&](AnimationState& s, Skeleton& k) {
         // The queued walk never started, so it is only disposed, with no start, interrupt or end.
         // The empty entry takes over from idle, which was applied and is therefore still being
         // mixed out when the log is compared.
         s.setAnimation(0, "idle", false);
         s.addAnimation(0, "walk", false, 5);
         step(s, k, 0);
         s.setEmptyAnimation(0, 0);
       },
       {"start idle", "dispose walk", "interrupt idle", "start <empty>"}},
      {"looping fires events once per crossing with complete at the loop",
       [&](AnimationState& s, Skeleton& k) {
         // Track times are 0, 0.6 and 1.2 on a looping walk. The last step crosses the loop:
         // events left in the old round come first, then "complete", then the events of the new
         // round.
         s.setAnimation(0, "walk", true);
         step(s, k, 0);
         step(s, k, 0.6F);
         step(s, k, 0.6F);
       },
       {"start walk", "event walk step", "event walk step", "event walk plain", "complete walk", "event walk step"}},
      {"clear ends and disposes",
       [&](AnimationState& s, Skeleton& k) {
         // Clearing a track is not an interruption, as no other entry takes its place, so
         // "interrupt" is absent. It also shows that a track other than 0 can be used on its own.
         s.setAnimation(1, "idle", false);
         step(s, k, 0);
         s.clearTrack(1);
       },
       {"start idle", "end idle", "dispose idle"}},
  };
  for (const Case& k : table) {
    SCOPED_TRACE(k.name);
    AnimationStateData stateData(data);
    stateData.setDefaultMix(0.15F);
    Skeleton skeleton(data);
    Recorder recorder;
    {
      AnimationState state(&stateData);
      recorder.attach(state);
      k.steps(state, skeleton);
      // Compared while the state still exists, so that whatever the state does when destroyed
      // cannot add to the log.
      EXPECT_EQ(recorder.log, k.expected);
    }
  }
}

TEST_F(SpinePoseTest, EntryListenersAndRendererObjectsAreDisposedWithTheEntry) {
  AnimationStateData stateData(data);
  AnimationState state(&stateData);
  Skeleton skeleton(data);
  // Static because the dispose callback is a lambda without captures and can reach only statics.
  // It is set to zero in the body, as a static keeps its value when the test is repeated in one
  // process.
  static int disposedObjects = 0;
  disposedObjects = 0;
  std::vector<std::string> order;
  TrackEntry* entry = state.setAnimation(0, "walk", false);
  entry->setRendererObject(&order, [](void*) { ++disposedObjects; });
  entry->setListener([&](AnimationState*, EventType type, TrackEntry*, Event*) {
    order.push_back("entry " + std::to_string(type));
  });
  state.setListener([&](AnimationState*, EventType type, TrackEntry*, Event*) {
    order.push_back("state " + std::to_string(type));
  });
  state.update(0);
  state.apply(skeleton);
  state.clearTracks();
  EXPECT_EQ(disposedObjects, 1);
  // Clearing ends and then disposes the entry, and for each step the entry's own listener hears of
  // it before the state's. The numbers are event types: 2 is end and 3 is dispose.
  std::vector<std::string> tail(order.end() - 4, order.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"entry 2", "state 2", "entry 3", "state 3"}));
}

TEST_F(SpinePoseTest, DeformMovesMeshVertices) {
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  skeleton.updateWorldTransform();
  Slot* slot = skeleton.findSlot("quad");
  auto* mesh = static_cast<MeshAttachment*>(slot->getAttachment());
  ASSERT_NE(mesh, nullptr);
  float before[8], after[8];
  Animation* walk = data->findAnimation("walk");
  // At the last key every vertex moved by (1, 1) in the bone's space.
  walk->apply(skeleton, 0, 1, false, nullptr, 1, MixBlend_Setup, MixDirection_In);
  skeleton.updateWorldTransform();
  ASSERT_EQ(slot->getDeform().size(), 8U);
  mesh->computeWorldVertices(*slot, 0, 8, after, 0, 2);
  // The mesh is computed twice, with the deform and without, to get the pure shift of each vertex.
  // An empty deform means the setup vertices. The saved copy goes back afterwards, so the slot is
  // left as the animation made it.
  Vector<float> keep = slot->getDeform();
  slot->getDeform().clear();
  mesh->computeWorldVertices(*slot, 0, 8, before, 0, 2);
  slot->getDeform() = keep;
  Bone& bone = slot->getBone();
  for (int i = 0; i < 8; i += 2) {
    // A shift of (1, 1) in bone space becomes (a + b, c + d) in the world. The bone's position
    // cancels out in the difference.
    float dx = bone.getA() + bone.getB(), dy = bone.getC() + bone.getD();
    EXPECT_NEAR(after[i] - before[i], dx, 1e-3F);
    EXPECT_NEAR(after[i + 1] - before[i + 1], dy, 1e-3F);
  }
  // Halfway in time between the keys at 0.5 and 1, shaped by the key's bezier (0.2, 0, 1, 0.6).
  walk->apply(skeleton, 0, 0.75F, false, nullptr, 1, MixBlend_Setup, MixDirection_In);
  Vector<float>& deform = slot->getDeform();
  // Time 0.75 is halfway between the keys at 0.5 and 1, so the curve is read at 0.5. Vertex 1 has
  // setup x 10, which makes the two keys 13 and 11. The second apply blends from setup, so nothing
  // of the first one remains.
  float p = bezierAt(0.5F, 0.2F, 0, 1, 0.6F);
  EXPECT_NEAR(deform[2], 13 + (11 - 13) * p, 0.02F) << "vertex 1 x: key 0.5 at setup + 3, key 1 at setup + 1";
}

// Every bone's world transform, slot colour, attachment and draw order.
std::vector<float> pose(Skeleton& skeleton) {
  // Flattens a posed skeleton into one list of floats, so two poses compare value by value. The
  // order is fixed: six values for each bone, then for each slot colours, attachment, deform and
  // draw order. Deforms vary in length, so compare the sizes before the elements.
  std::vector<float> out;
  for (size_t i = 0; i < skeleton.getBones().size(); ++i) {
    Bone* b = skeleton.getBones()[i];
    for (float f : {b->getA(), b->getB(), b->getC(), b->getD(), b->getWorldX(), b->getWorldY()}) out.push_back(f);
  }
  for (size_t i = 0; i < skeleton.getSlots().size(); ++i) {
    Slot* s = skeleton.getSlots()[i];
    for (float f : {s->getColor().r, s->getColor().g, s->getColor().b, s->getColor().a, s->getDarkColor().r}) out.push_back(f);
    // The attachment's name is reduced to a number from 0 to 999, which a float holds exactly, and
    // -1 stands for no attachment. Different names nearly always give different numbers, at least
    // 1 apart, far more than the tolerance used on poses.
    out.push_back(s->getAttachment() != nullptr ? static_cast<float>(std::hash<std::string>()(str(s->getAttachment()->getName())) % 1000) : -1);
    for (size_t k = 0; k < s->getDeform().size(); ++k) out.push_back(s->getDeform()[k]);
    out.push_back(static_cast<float>(skeleton.getDrawOrder()[i]->getData().getIndex()));
  }
  return out;
}

TEST_F(SpinePoseTest, JsonAndBinaryGiveEqualPoses) {
  // The parsed JSON data is written out in the binary format and read back, so both skeletons
  // describe the same thing and any difference in pose comes from the binary route.
  std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  SkeletonBinary binary(atlas);
  std::unique_ptr<SkeletonData> fromBinary(binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size())));
  ASSERT_TRUE(fromBinary) << str(binary.getError());
  Skeleton a(data), b(fromBinary.get());
  AnimationStateData da(data), db(fromBinary.get());
  AnimationState sa(&da), sb(&db);
  sa.setAnimation(0, "walk", true);
  sb.setAnimation(0, "walk", true);
  // A second track at half alpha brings blending between layers into the comparison as well as
  // plain sampling.
  sa.addAnimation(1, "idle", true, 0)->setAlpha(0.5F);
  sb.addAnimation(1, "idle", true, 0)->setAlpha(0.5F);
  for (float dt : {0.F, 0.1F, 0.25F, 0.3F, 0.45F, 0.6F}) {
    sa.update(dt);
    sb.update(dt);
    sa.apply(a);
    sb.apply(b);
    a.updateWorldTransform();
    b.updateWorldTransform();
    std::vector<float> pa = pose(a), pb = pose(b);
    ASSERT_EQ(pa.size(), pb.size());
    // A small tolerance rather than equality, since values may be rounded on their way through the
    // binary form. The size check comes first, because the loop reads both lists with one index.
    for (size_t i = 0; i < pa.size(); ++i) ASSERT_NEAR(pa[i], pb[i], 2e-3F) << "value " << i << " after " << dt;
  }
}

TEST_F(SpinePoseTest, SkinSwitchAndLookupsFailWithoutChangingAnything) {
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  // A skin name that does not exist is refused with false and the skin stays unset. The calls
  // after it do the same for an unknown slot, an unknown attachment and slot indices on both sides
  // of the valid range.
  EXPECT_FALSE(skeleton.setSkin("blue"));
  EXPECT_EQ(skeleton.getSkin(), nullptr);
  EXPECT_FALSE(skeleton.setAttachment("nose", "body"));
  EXPECT_FALSE(skeleton.setAttachment("body", "missing"));
  EXPECT_EQ(str(skeleton.findSlot("body")->getAttachment()->getName()), "body");
  EXPECT_EQ(skeleton.getAttachment(99, "body"), nullptr);
  EXPECT_EQ(skeleton.getAttachment(-1, "body"), nullptr);

  // Switching skins swaps attachments the old skin showed and activates the skin's bones.
  EXPECT_FALSE(skeleton.findBone("cape")->isActive());
  EXPECT_TRUE(skeleton.setSkin("red"));
  // Setting a skin does not by itself replace everything a slot shows, so the slots are sent back
  // to setup. The attachment named in the setup pose is then looked up in the new skin first,
  // which gives "redbody".
  skeleton.setSlotsToSetupPose();
  EXPECT_EQ(str(skeleton.findSlot("body")->getAttachment()->getName()), "redbody");
  EXPECT_TRUE(skeleton.findBone("cape")->isActive());

  // Timelines and constraints reaching missing bones or slots do nothing.
  std::vector<float> before = pose(skeleton);
  RotateTimeline rotate(1);
  rotate.setBoneIndex(99);
  rotate.apply(skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
  ColorTimeline color(1);
  color.setSlotIndex(-4);
  color.apply(skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
  AttachmentTimeline attach(1);
  attach.setSlotIndex(1000);
  attach.apply(skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
  DrawOrderTimeline order(1);
  Vector<int> bad;
  bad.add(0);
  bad.add(77);
  // An order with only two entries, one of them naming a slot far outside the skeleton. Like the
  // timelines with bad indices it has to be ignored as a whole, which the exact comparison of the
  // pose at the end confirms.
  order.setFrame(0, 0, bad);
  order.apply(skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
  IkConstraintTimeline ik(1);
  ik.setIkConstraintIndex(5);
  ik.apply(skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
  EXPECT_EQ(pose(skeleton), before);
}

// The shoelace formula over x, y pairs, with the last corner joined to the first. Taking the
// absolute value makes the winding irrelevant. The triangle (1, 1), (5, 1), (1, 5) sums to -4 + 24
// - 4 = 16, so its area is 8.
double area(const std::vector<float>& poly) {
  double a = 0;
  for (size_t i = 0; i < poly.size(); i += 2) {
    size_t j = (i + 2) % poly.size();
    a += poly[i] * poly[j + 1] - poly[j] * poly[i + 1];
  }
  return std::fabs(a) / 2;
}

bool insideL(float x, float y) {
  // The L: [0,20]x[0,10] plus [0,10]x[10,20], with a little slack for the boundary.
  const float e = 1e-3F;
  // The two rectangles overlap by the slack at y = 10, so points on the seam between them pass in
  // either one.
  bool lower = x >= -e && x <= 20 + e && y >= -e && y <= 10 + e;
  bool upper = x >= -e && x <= 10 + e && y >= 10 - e && y <= 20 + e;
  return lower || upper;
}

TEST_F(SpinePoseTest, ClippingKeepsTrianglesInsideAConcavePolygon) {
  Skeleton skeleton(data);
  skeleton.updateWorldTransform();
  Slot* slot = skeleton.findSlot("clip");
  ClippingAttachment clip("L");
  // Counter-clockwise L shape; the clipper makes it clockwise itself.
  float l[] = {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20};
  for (float f : l) clip.getVertices().add(f);
  clip.setWorldVerticesLength(12);
  clip.setEndSlot(&slot->getData());
  SkeletonClipping clipper;
  // The clipper works on convex pieces, and clipStart returns how many it made of the polygon. An
  // L has one inward corner, so at least two are needed. The end slot must be set before this, as
  // clipEnd compares against it later.
  ASSERT_GE(clipper.clipStart(*slot, &clip), 2U) << "a concave polygon splits into convex pieces";
  ASSERT_TRUE(clipper.isClipping());
  // One big quad (two triangles) covering the whole L; UVs equal positions / 40 + 0.5.
  std::vector<float> verts = {-20, -20, 40, -20, 40, 40, -20, 40};
  std::vector<float> uvs;
  // Maps -20 to 0 and 40 to 1, so the quad covers the whole texture. As the mapping is linear, the
  // UV of any new corner must be its position / 60 + 1/3, which the loop below checks.
  for (float v : verts) uvs.push_back(v / 60 + 1 / 3.F);
  std::vector<unsigned short> tris = {0, 1, 2, 2, 3, 0};
  clipper.clipTriangles(verts.data(), tris.data(), tris.size(), uvs.data(), 2);
  Vector<float>& out = clipper.getClippedVertices();
  Vector<float>& outUv = clipper.getClippedUVs();
  Vector<unsigned short>& outTris = clipper.getClippedTriangles();
  ASSERT_GT(outTris.size(), 0U);
  ASSERT_EQ(out.size(), outUv.size());
  double covered = 0;
  // Walks the clipped triangles through their indices. An index counts vertices, so it is doubled
  // to reach x and y. The inside check catches corners outside the L, while the summed area
  // catches gaps, which lower it, and overlaps, which raise it.
  for (size_t i = 0; i < outTris.size(); i += 3) {
    std::vector<float> t;
    for (int k = 0; k < 3; ++k) {
      size_t v = outTris[i + k] * 2U;
      ASSERT_LT(v + 1, out.size());
      EXPECT_TRUE(insideL(out[v], out[v + 1])) << out[v] << ", " << out[v + 1];
      EXPECT_NEAR(outUv[v], out[v] / 60 + 1 / 3.F, 1e-4F) << "UVs follow barycentrically";
      t.push_back(out[v]);
      t.push_back(out[v + 1]);
    }
    covered += area(t);
  }
  // The L is 20 * 10 + 10 * 10 = 300 in area.
  EXPECT_NEAR(covered, 300, 1e-2) << "the clipped triangles cover the L exactly";

  // Colours per vertex blend like the UVs: red varies with x, green with y.
  std::vector<float> colors;
  for (size_t v = 0; v < verts.size(); v += 2) {
    // Four floats for each vertex against two for a position, which is why the clipped colours
    // must be twice as many as the clipped position values. Red runs from 0 at x = -20 to 1 at x =
    // 40, blue and alpha are constant.
    for (float c : {(verts[v] + 20) / 60, (verts[v + 1] + 20) / 60, 0.5F, 1.F}) colors.push_back(c);
  }
  // The overload that also takes colours. Its results replace those of the call before, so the
  // counts read below belong to this call alone.
  clipper.clipTriangles(verts.data(), tris.data(), tris.size(), uvs.data(), colors.data(), 2);
  Vector<float>& outColors = clipper.getClippedColors();
  ASSERT_EQ(outColors.size(), clipper.getClippedVertices().size() * 2);
  for (size_t v = 0; v < clipper.getClippedVertices().size() / 2; ++v) {
    EXPECT_NEAR(outColors[v * 4], (clipper.getClippedVertices()[v * 2] + 20) / 60, 1e-4F);
    EXPECT_NEAR(outColors[v * 4 + 1], (clipper.getClippedVertices()[v * 2 + 1] + 20) / 60, 1e-4F);
    EXPECT_NEAR(outColors[v * 4 + 3], 1, 1e-5F);
  }

  // A triangle wholly inside passes unchanged.
  std::vector<float> small = {1, 1, 5, 1, 1, 5};
  std::vector<unsigned short> one = {0, 1, 2};
  // The positions double as UVs here, since only the area matters. The triangle lies within the
  // lower part of the L, so its area of 8 must come through whole, even if it is cut into several
  // pieces along the seams between convex parts.
  clipper.clipTriangles(small.data(), one.data(), 3, small.data(), 2);
  double inner = 0;
  for (size_t i = 0; i < clipper.getClippedTriangles().size(); i += 3) {
    std::vector<float> t;
    for (int k = 0; k < 3; ++k) {
      size_t v = clipper.getClippedTriangles()[i + k] * 2U;
      t.push_back(clipper.getClippedVertices()[v]);
      t.push_back(clipper.getClippedVertices()[v + 1]);
    }
    inner += area(t);
  }
  EXPECT_NEAR(inner, 8, 1e-3) << "nothing of it is cut away";
  // Clipping spans a range of slots in draw order, so clipEnd is called with each slot and acts
  // only on the one named as the end. Passing another slot must leave clipping on.
  clipper.clipEnd(*skeleton.findSlot("body"));
  EXPECT_TRUE(clipper.isClipping()) << "only the end slot ends clipping";
  clipper.clipEnd(*slot);
  EXPECT_FALSE(clipper.isClipping());
}

TEST_F(SpinePoseTest, JitterStaysWithinItsBounds) {
  // The two arguments bound the offset: it runs from -2 up to 3, separately for x and y. The point
  // is set back to (10, 20) on each round, since transform changes it in place and the offsets
  // would otherwise add up.
  JitterVertexEffect jitter(2, 3);
  Skeleton skeleton(data);
  jitter.begin(skeleton);
  float minX = 1e9F, maxX = -1e9F;
  for (int i = 0; i < 2000; ++i) {
    float x = 10, y = 20;
    jitter.transform(x, y);
    EXPECT_GE(x - 10, -2.F);
    EXPECT_LE(x - 10, 3.F);
    EXPECT_GE(y - 20, -2.F);
    EXPECT_LE(y - 20, 3.F);
    minX = std::min(minX, x - 10);
    maxX = std::max(maxX, x - 10);
  }
  jitter.end();
  // Staying within bounds would also hold for an effect that does nothing, so the 2000 samples
  // must also come near both ends of the range.
  EXPECT_LT(minX, -1) << "offsets spread over the range";
  EXPECT_GT(maxX, 2);
}

TEST_F(SpinePoseTest, SwirlTurnsByTheInterpolatedAngle) {
  Skeleton skeleton(data);
  skeleton.setPosition(100, 50);
  struct Case {
    const char* name;
    Interpolation* interpolation;
  };
  PowInterpolation pow2(2);
  PowOutInterpolation powOut2(2);
  // Both curves run through the same checks. The casts give the list one element type, which its
  // deduction requires.
  for (Interpolation* interpolation : {static_cast<Interpolation*>(&pow2), static_cast<Interpolation*>(&powOut2)}) {
    SwirlVertexEffect swirl(10, interpolation);
    swirl.setCenterX(5);
    swirl.setAngle(90);
    // begin takes in the skeleton's position, so it has to come after the centre is set and before
    // any transform. The centre becomes 100 + 5 = 105 in x and 50 in y.
    swirl.begin(skeleton);
    EXPECT_FLOAT_EQ(swirl.getWorldX(), 105);
    for (float dist : {1.F, 2.5F, 5.F, 9.F, 12.F}) {
      // The point lies straight to the right of the centre, so its starting angle is 0 and atan2
      // afterwards reads the turn directly.
      float x = 105 + dist, y = 50;
      swirl.transform(x, y);
      // The turn is strongest at the centre and fades out at the radius of 10. At distance 5 the
      // fraction is 0.5, which gives 45 degrees with the first curve and 0.75 * 90 = 67.5 with the
      // second. A point 12 away must not move.
      float f = dist < 10 ? (10 - dist) / 10 : 0;
      float expected = dist < 10 ? interpolation->interpolate(0, 90 * kDegRad, f) : 0;
      float got = std::atan2(y - 50, x - 105);
      EXPECT_NEAR(got, expected, 1e-4F) << dist;
      EXPECT_NEAR(std::hypot(x - 105, y - 50), dist, 1e-4F) << "swirl keeps the distance";
    }
  }
  // The curves themselves.
  EXPECT_FLOAT_EQ(pow2.apply(0.25F), 0.125F);
  // The first curve eases in and out: 0.25 gives (0.5)^2 / 2 = 0.125, and 0.75 mirrors it to
  // 0.875. The second only eases out: 0.5 gives 1 - 0.5^2 = 0.75.
  EXPECT_FLOAT_EQ(pow2.apply(0.75F), 0.875F);
  EXPECT_FLOAT_EQ(powOut2.apply(0.5F), 0.75F);
  EXPECT_FLOAT_EQ(pow2.interpolate(10, 20, 1), 20);
}

TEST_F(SpinePoseTest, BoundsAndBoundingBoxes) {
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  skeleton.updateWorldTransform();
  SkeletonBounds bounds;
  bounds.update(skeleton, true);
  ASSERT_EQ(bounds.getBoundingBoxes().size(), 1U);
  Polygon* polygon = bounds.getPolygon(bounds.getBoundingBoxes()[0]);
  ASSERT_NE(polygon, nullptr);
  // The mean of three corners lies inside their triangle, so it serves as a point known to be
  // within the box without relying on exact coordinates. The segment through it, 100 to each side,
  // must then cross the outline.
  float cx = (polygon->_vertices[0] + polygon->_vertices[2] + polygon->_vertices[4]) / 3;
  float cy = (polygon->_vertices[1] + polygon->_vertices[3] + polygon->_vertices[5]) / 3;
  EXPECT_EQ(bounds.containsPoint(cx, cy), bounds.getBoundingBoxes()[0]);
  EXPECT_EQ(bounds.containsPoint(cx + 1000, cy), nullptr);
  EXPECT_TRUE(bounds.aabbcontainsPoint(cx, cy));
  EXPECT_NE(bounds.intersectsSegment(cx - 100, cy, cx + 100, cy), nullptr);
  float x, y, w, h;
  Vector<float> scratch;
  skeleton.getBounds(x, y, w, h, scratch);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

}  // namespace

namespace {

// One root bone and animations keying its rotation and x (constant keys), with events where asked.
struct Rig {
  // The data is declared before the skeleton, so the skeleton is destroyed first. The skeleton is
  // not built here but on first use, which leaves time to add slots and animations.
  std::unique_ptr<SkeletonData> data{new SkeletonData()};
  std::unique_ptr<Skeleton> skeleton;
  Rig() { data->getBones().add(new BoneData(0, "root")); }
  // A null pointer for angle or x means that the animation does not key that property at all,
  // which is not the same as keying 0: the hold test depends on an x left unkeyed. The single key
  // at time 0 holds its value for the whole duration.
  Animation* add(const char* name, float duration, const float* angle, const float* x,
                 std::vector<float> eventTimes = {}) {
    Vector<Timeline*> timelines;
    if (angle != nullptr) {
      auto* r = new RotateTimeline(1);
      r->setFrame(0, 0, *angle);
      timelines.add(r);
    }
    if (x != nullptr) {
      auto* t = new TranslateTimeline(1);
      t->setFrame(0, 0, *x, 0);
      timelines.add(t);
    }
    if (!eventTimes.empty()) {
      // The event data is added once and shared by the events of all animations in the rig. Each
      // event gets its own time and is handed over to the timeline.
      if (data->getEvents().size() == 0) data->getEvents().add(new EventData("tick"));
      auto* e = new EventTimeline(static_cast<int>(eventTimes.size()));
      for (size_t i = 0; i < eventTimes.size(); ++i) e->setFrame(i, new Event(eventTimes[i], *data->getEvents()[0]));
      timelines.add(e);
    }
    auto* a = new Animation(name, timelines, duration);
    data->getAnimations().add(a);
    return a;
  }
  // Builds the skeleton on the first call and returns its only bone. Bones and slots added to the
  // data after that would not reach the skeleton, so finish the setup before calling this or step.
  Bone& root() {
    if (!skeleton) skeleton.reset(new Skeleton(data.get()));
    return *skeleton->getBones()[0];
  }
  void step(AnimationState& state, float dt) {
    // Called for its side effect: it makes sure the skeleton exists before the state is applied to
    // it. No world transform is computed, so the tests read the bone's local rotation and x.
    root();
    state.update(dt);
    state.apply(*skeleton);
  }
};

// Named constants rather than literals, because the rig's add takes pointers, and null there means
// not keyed.
const float k90 = 90, k30 = 30, k10 = 10, k40 = 40;

}  // namespace

// Animation a keys x and b keys rotation, so nothing in b replaces a's x. Halfway through the mix
// x is 5 in a plain mix, fading from 10 toward a setup of 0, and 10 when held. Rotation comes from
// b alone and is 15 either way.
TEST_F(SpinePoseTest, HoldPreviousKeepsTheOldAnimationAtFullStrength) {
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "hold previous" : "plain mix");
    Rig rig;
    rig.add("a", 1, nullptr, &k10);
    rig.add("b", 1, &k30, nullptr);
    AnimationStateData stateData(rig.data.get());
    stateData.setDefaultMix(1);
    AnimationState state(&stateData);
    state.setAnimation(0, "a", true);
    rig.step(state, 0.1F);
    TrackEntry* b = state.setAnimation(0, "b", true);
    // Must be set before the entry is first applied, so that the whole mix runs with it.
    b->setHoldPrevious(hold);
    rig.step(state, 0.5F);
    // b does not key x: mixing out, a's x fades toward setup unless held.
    EXPECT_NEAR(rig.root().getX(), hold ? 10 : 5, 1e-3F);
    EXPECT_NEAR(rig.root().getRotation(), 15, 1e-3F);
  }
}

TEST_F(SpinePoseTest, EmptyAnimationsFadeToSetupAndEnd) {
  Rig rig;
  rig.add("a", 1, &k90, &k40);
  AnimationStateData stateData(rig.data.get());
  AnimationState state(&stateData);
  Recorder recorder;
  recorder.attach(state);
  state.setAnimation(0, "a", true);
  rig.step(state, 0.1F);
  EXPECT_FLOAT_EQ(rig.root().getX(), 40);
  // An empty animation keys nothing, so fading to it over one second means fading to the setup
  // pose: halfway, 40 becomes 20 and 90 becomes 45.
  state.setEmptyAnimation(0, 1);
  rig.step(state, 0.5F);
  EXPECT_NEAR(rig.root().getX(), 20, 1e-3F);
  EXPECT_NEAR(rig.root().getRotation(), 45, 1e-3F);
  // Four more steps of 0.4 take the mix well past its end and leave extra updates, which the state
  // needs to release the old entry first and then the empty one itself.
  for (int i = 0; i < 4; ++i) rig.step(state, 0.4F);
  EXPECT_NEAR(rig.root().getX(), 0, 1e-4F);
  EXPECT_EQ(state.getCurrent(0), nullptr) << "an empty entry ends after its mix";
  EXPECT_EQ(recorder.log.back(), "dispose <empty>");
}

TEST_F(SpinePoseTest, DelaysAndTimeScalesAdvanceTracks) {
  Rig rig;
  rig.add("a", 1, &k90, nullptr);
  rig.add("b", 1, &k30, nullptr);
  AnimationStateData stateData(rig.data.get());
  AnimationState state(&stateData);
  state.setTimeScale(2);
  // Time is scaled by the state and then by the entry: a step of 0.3 gives 0.3 * 2 * 0.5 = 0.3 of
  // track time.
  TrackEntry* a = state.setAnimation(0, "a", false);
  a->setTimeScale(0.5F);
  rig.step(state, 0.3F);
  EXPECT_NEAR(a->getTrackTime(), 0.3F, 1e-6F) << "state x2, entry x0.5";
  TrackEntry* queued = state.addAnimation(1, "b", false, 0.5F);
  EXPECT_EQ(state.getCurrent(1), queued) << "adding to an empty track sets it, delayed";
  // The delay runs on the state's scaled time: 0.1 * 2 takes 0.5 down to 0.3. The next step of 0.2
  // brings 0.4, which uses up the remaining 0.3 and leaves 0.1 as the entry's first track time.
  rig.step(state, 0.1F);
  EXPECT_NEAR(queued->getDelay(), 0.3F, 1e-6F);
  EXPECT_FLOAT_EQ(rig.root().getRotation(), 90) << "a delayed entry applies nothing";
  rig.step(state, 0.2F);
  EXPECT_NEAR(queued->getTrackTime(), 0.1F, 1e-5F) << "the time past the delay is kept";
  EXPECT_FLOAT_EQ(rig.root().getRotation(), 30) << "track 1 replaces track 0";
  // A looping entry's queued successor starts at the end of the next loop, less the mix.
  stateData.setDefaultMix(0.25F);
  TrackEntry* loop = state.setAnimation(2, "a", true);
  rig.step(state, 0.6F);  // track time 1.2 with the state's time scale
  // A delay of 0 asks for the successor to follow on. At track time 1.2 the one-second loop is in
  // its second round, which ends at 2, and 2 - 0.25 = 1.75 lets the mix finish right there.
  TrackEntry* after = state.addAnimation(2, "b", false, 0);
  EXPECT_NEAR(after->getDelay(), 2 - 0.25F, 1e-5F);
  EXPECT_EQ(loop->getNext(), after);
}

TEST_F(SpinePoseTest, LayeredTracksUseAlphaAndAdd) {
  Rig rig;
  rig.add("base", 1, &k90, &k40);
  rig.add("layer", 1, &k30, &k10);
  AnimationStateData stateData(rig.data.get());
  AnimationState state(&stateData);
  state.setAnimation(0, "base", true);
  TrackEntry* layer = state.setAnimation(1, "layer", true);
  // At a quarter alpha the layer pulls the base values a quarter of the way to its own: x from 40
  // to 32.5 and rotation from 90 to 75.
  layer->setAlpha(0.25F);
  rig.step(state, 0.1F);
  EXPECT_NEAR(rig.root().getX(), 40 + (10 - 40) * 0.25F, 1e-4F);
  EXPECT_NEAR(rig.root().getRotation(), 90 + (30 - 90) * 0.25F, 1e-4F);
  // Adding puts the layer's offsets on top of the base in place of moving toward them: 40 + 10 =
  // 50 and 90 + 30 = 120. The base track sets its values anew on each apply, so the earlier
  // quarter blend leaves no trace.
  layer->setMixBlend(MixBlend_Add);
  layer->setAlpha(1);
  rig.step(state, 0.1F);
  EXPECT_NEAR(rig.root().getX(), 50, 1e-4F);
  EXPECT_NEAR(rig.root().getRotation(), 120, 1e-4F);
}

TEST_F(SpinePoseTest, EventThresholdDecidesWhetherAMixedOutEntryFires) {
  for (float threshold : {0.F, 1.F}) {
    SCOPED_TRACE(threshold);
    Rig rig;
    rig.add("a", 1, nullptr, nullptr, {0.5F});
    rig.add("b", 1, &k30, nullptr);
    AnimationStateData stateData(rig.data.get());
    stateData.setDefaultMix(1);
    AnimationState state(&stateData);
    Recorder recorder;
    recorder.attach(state);
    TrackEntry* a = state.setAnimation(0, "a", true);
    a->setEventThreshold(threshold);
    rig.step(state, 0.1F);
    state.setAnimation(0, "b", true);
    // The mix is 0.6 of the way and a's track time goes from 0.1 to 0.7. An entry being mixed out
    // still fires its events while the mix is below its threshold: 0.6 is below 1, so it fires,
    // but not below 0.
    rig.step(state, 0.6F);  // a crosses its event at 0.5 while mixing out
    bool fired = std::find(recorder.log.begin(), recorder.log.end(), "event a tick") != recorder.log.end();
    EXPECT_EQ(fired, threshold > 0.5F);
  }
}

// A draw order keyed on a lower track too is a subsequent one on track 1: while its entry mixes out (with
// setup blending), it still sets its order below the entry's draw-order threshold and leaves it alone at or
// past it.
TEST_F(SpinePoseTest, DrawOrderThresholdDecidesWhetherAMixedOutEntrySetsTheOrder) {
  for (float threshold : {0.F, 1.F}) {
    SCOPED_TRACE(threshold);
    Rig rig;
    // Three slots are added before the first step, because the rig's skeleton is built then and
    // takes its slots from the data as it is at that time.
    BoneData& rootData = *rig.data->getBones()[0];
    for (const char* name : {"a", "b", "c"}) {
      rig.data->getSlots().add(new SlotData(static_cast<int>(rig.data->getSlots().size()), name, rootData));
    }
    // Makes an animation that keys nothing but a draw order, given as slot indices from first
    // drawn to last. The order {2, 0, 1} puts slot c first and {1, 2, 0} puts b first.
    auto ordered = [&](const char* name, std::initializer_list<int> order) {
      Vector<int> keyed;
      for (int slot : order) keyed.add(slot);
      auto* t = new DrawOrderTimeline(1);
      t->setFrame(0, 0, keyed);
      Vector<Timeline*> timelines;
      timelines.add(t);
      rig.data->getAnimations().add(new Animation(name, timelines, 1));
    };
    // Neither is the setup order, so the first slot tells which order was set last.
    ordered("kept", {2, 0, 1});
    ordered("swapped", {1, 2, 0});
    rig.add("plain", 1, &k30, nullptr);
    AnimationStateData stateData(rig.data.get());
    stateData.setDefaultMix(1);
    AnimationState state(&stateData);
    state.setAnimation(0, "kept", true);
    TrackEntry* swapped = state.setAnimation(1, "swapped", true);
    swapped->setMixBlend(MixBlend_Setup);
    swapped->setDrawOrderThreshold(threshold);
    rig.step(state, 0.1F);
    // Tracks are applied from low to high, so while both play at full strength the order of track
    // 1 is the one that remains.
    ASSERT_EQ(str(rig.skeleton->getDrawOrder()[0]->getData().getName()), "b");
    state.setAnimation(1, "plain", true);
    rig.step(state, 0.2F);  // mixing out, a fifth of the way
    const std::string first = str(rig.skeleton->getDrawOrder()[0]->getData().getName());
    // The mix stands at 0.2. With a threshold of 1 the outgoing entry still sets its order and b
    // is first; with 0 it no longer does, and the order from track 0 stays, with c first.
    EXPECT_EQ(first, threshold > 0.2F ? "b" : "c");
  }
}

TEST_F(SpinePoseTest, RuntimeObjectsGiveEveryBlockBack) {
  {
    AnimationStateData stateData(data);
    stateData.setDefaultMix(0.2F);
    AnimationState state(&stateData);
    Skeleton skeleton(data);
    skeleton.setSkin("red");
    state.setAnimation(0, "walk", true);
    state.addAnimation(0, "idle", false, 0.3F);
    state.addAnimation(1, "walk", true, 0)->setAlpha(0.5F);
    // Twenty steps of 0.07 make 1.4 seconds, enough to pass the queued idle's delay of 0.3 and its
    // 0.2 mix, so entries are created, mixed and disposed along the way.
    for (int i = 0; i < 20; ++i) {
      state.update(0.07F);
      state.apply(skeleton);
      skeleton.updateWorldTransform();
    }
    // Sets up the state to be destroyed at a busy moment: 0.05 into a 0.2 mix, with another entry
    // queued behind and a second track still playing.
    state.setAnimation(0, "walk", false);
    state.addAnimation(0, "idle", true, 2);
    state.update(0.05F);
    state.apply(skeleton);
    SkeletonClipping clipper;
    clipper.clipStart(*skeleton.findSlot("clip"), static_cast<ClippingAttachment*>(skeleton.findSlot("clip")->getAttachment()));
    SkeletonBounds bounds;
    bounds.update(skeleton, true);
    // Entries still queued or mixing when the state goes are deleted with it; the fixture's tear-down
    // checks that no block is left once the data and the atlas are gone too.
    EXPECT_NE(state.getCurrent(0)->getMixingFrom(), nullptr);
    // clipEnd is left out on purpose of the check: the clipper is destroyed in the middle of
    // clipping and still has to give its memory back.
    EXPECT_TRUE(clipper.isClipping());
  }
}

TEST_F(SpinePoseTest, RegionCornersFollowTheTrimmedImageGeometry) {
  // An image of 50x30 trimmed to 40x20 at (4, 6), drawn at twice its size.
  RegionAttachment region("r");
  region.setWidth(100);
  region.setHeight(60);
  region.setRegionOriginalWidth(50);
  region.setRegionOriginalHeight(30);
  region.setRegionOffsetX(4);
  region.setRegionOffsetY(6);
  region.setRegionWidth(40);
  region.setRegionHeight(20);
  region.updateOffset();
  // The drawn size is twice the original, so trimmed distances count double from the centre. Left
  // is -50 + 4 * 2 = -42 and bottom -30 + 6 * 2 = -18. Right is -42 + 40 * 2 = 38 and top -18 + 20
  // * 2 = 22.
  const float expected[8] = {-42, -18, -42, 22, 38, 22, 38, -18};  // BL, UL, UR, BR
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(region.getOffset()[i], expected[i], 1e-4F) << i;

  // Placed, scaled and rotated, then carried by the bone.
  Skeleton skeleton(data);
  skeleton.setPosition(3, 4);
  skeleton.updateWorldTransform();
  Slot* slot = skeleton.findSlot("body");
  auto* body = static_cast<RegionAttachment*>(slot->getAttachment());
  float world[8];
  body->computeWorldVertices(slot->getBone(), world, 0, 2);
  Bone& bone = slot->getBone();
  Affine boneM{bone.getA(), bone.getB(), bone.getC(), bone.getD(), bone.getWorldX(), bone.getWorldY()};
  // The attachment's own placement within the bone: turned by 12 degrees, then moved to (1, 2).
  // Its scale is already contained in the corner values below, which span 70.4 by 28.8 around the
  // centre.
  Affine place = translation(1, 2) * rotation(12);
  const float corners[8] = {-35.2F, -14.4F, -35.2F, 14.4F, 35.2F, 14.4F, 35.2F, -14.4F};
  for (int i = 0; i < 8; i += 2) {
    // A corner is written as a translation, so that the matrix product carries it through
    // placement and bone. Only the x and y of the result are read.
    Affine p = boneM * place * translation(corners[i], corners[i + 1]);
    EXPECT_NEAR(world[i], p.x, 1e-3F) << i;
    EXPECT_NEAR(world[i + 1], p.y, 1e-3F) << i;
  }
}

TEST_F(SpinePoseTest, WeightedMeshVerticesSumTheirBonesInfluences) {
  Skeleton skeleton(data);
  skeleton.updateWorldTransform();
  Slot* slot = skeleton.findSlot("weighted");
  auto* mesh = static_cast<MeshAttachment*>(slot->getAttachment());
  ASSERT_TRUE(mesh->getRTTI().isExactly(MeshAttachment::rtti));
  float world[6];
  mesh->computeWorldVertices(*slot, 0, 6, world, 0, 2);
  // Adds one influence: the bind position carried into the world by its bone, times the weight.
  // Calling it twice for the same vertex sums two bones, as for vertex 1, which is half on bone 1
  // and half on bone 2. The weights of a vertex must add up to 1.
  auto at = [&](int boneIndex, float x, float y, float w, float& ox, float& oy) {
    Bone* b = skeleton.getBones()[boneIndex];
    ox += (b->getA() * x + b->getB() * y + b->getWorldX()) * w;
    oy += (b->getC() * x + b->getD() * y + b->getWorldY()) * w;
  };
  float ex[3] = {0, 0, 0}, ey[3] = {0, 0, 0};
  at(1, -5, -5, 1, ex[0], ey[0]);
  at(1, 5, -5, 0.5F, ex[1], ey[1]);
  at(2, 4, -4, 0.5F, ex[1], ey[1]);
  at(6, 0, 8, 1, ex[2], ey[2]);
  for (int v = 0; v < 3; ++v) {
    EXPECT_NEAR(world[v * 2], ex[v], 1e-3F) << v;
    EXPECT_NEAR(world[v * 2 + 1], ey[v], 1e-3F) << v;
  }
  // A weighted deform offsets the bind positions of each influence.
  slot->getDeform().setSize(8, 0);
  slot->getDeform()[0] = 2;  // first influence of vertex 0, x
  mesh->computeWorldVertices(*slot, 0, 6, world, 0, 2);
  float dx = 0, dy = 0;
  // The first influence of vertex 0 moves from x -5 to -3, and as its weight is 1 the world
  // position follows in full.
  at(1, -3, -5, 1, dx, dy);
  EXPECT_NEAR(world[0], dx, 1e-3F);
  EXPECT_NEAR(world[1], dy, 1e-3F);
}

TEST_F(SpinePoseTest, SkinsShareOrCopyAttachmentsByUseCount) {
  Skin* source = data->getDefaultSkin();
  Attachment* quad = source->getAttachment(1, "quad");
  // Taken before the inner scope and compared after it, so whatever the two skins hold has to be
  // given back by their destruction, without disturbing the default skin's own use.
  uint32_t uses = quad->getRefCount();
  {
    Skin shared("shared");
    // Adding a skin shares its attachments: the same pointer is found, with one more use counted.
    // Copying, below, makes new attachments, and a copied mesh refers to the original as its
    // parent.
    shared.addSkin(source);
    EXPECT_EQ(shared.getAttachment(1, "quad"), quad);
    EXPECT_EQ(quad->getRefCount(), uses + 1);
    Skin copied("copied");
    copied.copySkin(source);
    auto* linked = static_cast<MeshAttachment*>(copied.getAttachment(1, "quad"));
    ASSERT_NE(linked, quad);
    EXPECT_EQ(linked->getParentMesh(), quad) << "meshes are copied as linked meshes";
    auto* point = static_cast<PointAttachment*>(copied.getAttachment(5, "tip"));
    EXPECT_FLOAT_EQ(point->getX(), 3);
    Vector<String> names;
    copied.findNamesForSlot(0, names);
    EXPECT_EQ(names.size(), 1U);
    // Removing an attachment from the copy leaves the source skin alone, since the copy has its
    // own entries.
    copied.removeAttachment(0, "body");
    EXPECT_EQ(copied.getAttachment(0, "body"), nullptr);
  }
  EXPECT_EQ(quad->getRefCount(), uses) << "a skin gives its uses back when it goes";
}

// Adding or copying a skin takes over the bones and constraints the skin lacks, once each, in order.
TEST_F(SpinePoseTest, SkinsTakeOverMissingBonesAndConstraints) {
  BoneData* hip = data->findBone("hip");
  BoneData* cape = data->findBone("cape");
  ConstraintData* arm = data->findIkConstraint("arm");
  ConstraintData* rail = data->findPathConstraint("rail");
  ASSERT_TRUE(hip != nullptr && cape != nullptr && arm != nullptr && rail != nullptr);
  // The other skin lists cape before hip, while the receiving skin already has hip. The result
  // must be hip, cape: what was there stays first and only the missing bone is appended. The
  // shared rail constraint likewise must not appear twice.
  Skin other("other");
  other.getBones().add(cape);
  other.getBones().add(hip);
  other.getConstraints().add(rail);
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copySkin" : "addSkin");
    Skin skin("skin");
    skin.getBones().add(hip);
    skin.getConstraints().add(arm);
    skin.getConstraints().add(rail);
    copy ? skin.copySkin(&other) : skin.addSkin(&other);
    ASSERT_EQ(skin.getBones().size(), 2U);
    EXPECT_EQ(skin.getBones()[0], hip);
    EXPECT_EQ(skin.getBones()[1], cape);
    ASSERT_EQ(skin.getConstraints().size(), 2U);
    EXPECT_EQ(skin.getConstraints()[0], arm);
    EXPECT_EQ(skin.getConstraints()[1], rail);
  }
}

TEST_F(SpinePoseTest, RefusedTrackCallsChangeNothing) {
  AnimationStateData stateData(data);
  AnimationState state(&stateData);
  Recorder recorder;
  recorder.attach(state);
  EXPECT_EQ(state.setAnimation(0, "missing", true), nullptr);
  EXPECT_EQ(state.addAnimation(0, "missing", true, 0), nullptr);
  // A refused call must not grow the track list, neither for a huge index nor for -1 turned into
  // the largest size_t. The list size and the empty log after these calls show that nothing was
  // set up halfway.
  EXPECT_EQ(state.setAnimation(1000000000, "walk", true), nullptr);
  EXPECT_EQ(state.addAnimation(static_cast<size_t>(-1), "walk", true, 0), nullptr);
  EXPECT_EQ(state.setEmptyAnimation(1000000000, 1), nullptr);
  EXPECT_EQ(state.addEmptyAnimation(1000000000, 1, 0), nullptr);
  EXPECT_EQ(state.getTracks().size(), 0U);
  EXPECT_TRUE(recorder.log.empty());
  EXPECT_EQ(state.getCurrent(12345), nullptr);
  state.clearTrack(12345);
  EXPECT_NE(state.setAnimation(3, "walk", true), nullptr);
  // Using track 3 on an empty state makes the list long enough to hold it, so there are four
  // tracks, of which 0 to 2 are empty.
  EXPECT_EQ(state.getTracks().size(), 4U);
}

// Found by fuzzing: a timeline with a single key sampled at a NaN time searched for a pair of keys.
TEST_F(SpinePoseTest, SingleKeysAndNanTimesSampleTheLastKey) {
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  const float nan = std::nanf("");
  Slot* body = skeleton.findSlot("body");
  ColorTimeline color(1);
  color.setSlotIndex(body->getData().getIndex());
  color.setFrame(0, 0.5F, 0.25F, 0.5F, 0.75F, 1);
  RotateTimeline rotate(1);
  rotate.setBoneIndex(skeleton.findBoneIndex("hip"));
  rotate.setFrame(0, 0.5F, 10);
  DeformTimeline deform(1);
  Slot* quad = skeleton.findSlot("quad");
  deform.setSlotIndex(quad->getData().getIndex());
  deform.setAttachment(static_cast<VertexAttachment*>(quad->getAttachment()));
  Vector<float> shape;
  shape.setSize(8, 1);
  deform.setFrame(0, 0.5F, shape);
  EventTimeline events(1);
  events.setFrame(0, new Event(0.5F, *data->findEvent("plain")));
  Vector<Event*> fired;
  // Comparisons with NaN are false, so a test for being before the first key does not catch it and
  // sampling goes on to the key lookup. With a single key there is no pair to blend between, so
  // that key's value is expected, just as at 0.75.
  for (float t : {nan, 0.75F}) {
    color.apply(skeleton, 0, t, nullptr, 1, MixBlend_Setup, MixDirection_In);
    rotate.apply(skeleton, 0, t, nullptr, 1, MixBlend_Setup, MixDirection_In);
    deform.apply(skeleton, 0, t, nullptr, 1, MixBlend_Setup, MixDirection_In);
    events.apply(skeleton, nan, t, &fired, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(body->getColor().b, 0.75F);
    // The hip's setup rotation is 30 and the keyed 10 is added to it. The loop applies with setup
    // blending, so the second round does not build on the first.
    EXPECT_FLOAT_EQ(skeleton.findBone("hip")->getRotation(), 30 + 10);
    ASSERT_EQ(quad->getDeform().size(), 8U);
    EXPECT_FLOAT_EQ(quad->getDeform()[3], 1);
  }
  EXPECT_EQ(fired.size(), 0U) << "a NaN last time fires nothing";
  // Through the state: a layered single-key rotation at half alpha.
  AnimationStateData stateData(data);
  AnimationState state(&stateData);
  Vector<Timeline*> timelines;
  auto* one = new RotateTimeline(1);
  one->setBoneIndex(skeleton.findBoneIndex("hip"));
  one->setFrame(0, 0, 50);
  timelines.add(one);
  Animation single("single", timelines, 0);
  // Track 1 is used with track 0 empty, which takes the layered path of rotation mixing with one
  // key. Half alpha between 30 and 80 gives 55.
  state.setAnimation(1, &single, true)->setAlpha(0.5F);
  state.update(0.1F);
  state.apply(skeleton);
  // The only timeline keying the bone blends from setup (30) toward setup + 50.
  EXPECT_NEAR(skeleton.findBone("hip")->getRotation(), 30 + (80 - 30) * 0.5F, 1e-3F);
}

TEST_F(SpinePoseTest, ListenersMayDriveTheStateWhileItDelivers) {
  AnimationStateData stateData(data);
  AnimationState state(&stateData);
  Skeleton skeleton(data);
  std::vector<std::string> log;
  // The listener calls back into the state while it is delivering. What such a call reports joins
  // the queue and follows in order, so the log shows the new callbacks after the one that caused
  // them.
  state.setListener([&](AnimationState* s, EventType type, TrackEntry* entry, Event*) {
    std::string name = str(entry->getAnimation()->getName());
    log.push_back(std::to_string(type) + " " + name);
    // On completing idle, play walk; on walk's first event, clear everything.
    if (type == EventType_Complete && name == "idle") s->setAnimation(0, "walk", false);
    if (type == EventType_Event && name == "walk") s->clearTracks();
  });
  state.setAnimation(0, "idle", false);
  state.update(0);
  state.apply(skeleton);
  state.update(2.5F);
  state.apply(skeleton);  // idle completes: walk is set from the listener
  ASSERT_NE(state.getCurrent(0), nullptr);
  EXPECT_EQ(str(state.getCurrent(0)->getAnimation()->getName()), "walk");
  state.update(0.1F);
  state.apply(skeleton);  // walk fires its first event: the listener clears the tracks
  EXPECT_EQ(state.getTracks().size(), 0U);
  // Read in groups: idle starts and completes; the listener's call interrupts idle and starts
  // walk; walk's first event arrives; clearing then ends and disposes walk, followed by idle,
  // which was still held as the entry mixed from.
  const std::vector<std::string> expected = {"0 idle", "4 idle", "1 idle", "0 walk", "5 walk", "2 walk", "3 walk",
                                             "2 idle", "3 idle"};
  EXPECT_EQ(log, expected);
}

namespace hinted {

// Frames with the given key times at stride Step (the values after each time are filler).
template <int Step>
Vector<float> framesAt(const std::vector<float>& times) {
  // The filler is 100 or more for the key times used here, well above the targets, so a search
  // with the wrong stride would stop elsewhere. With a stride of 3, the times 0 and 1 become 0,
  // 100, 100, 1, 101, 102.
  Vector<float> frames;
  for (float t : times) {
    frames.add(t);
    for (int i = 1; i < Step; ++i) frames.add(100 + t * i);
  }
  return frames;
}

// One hint carried through the whole run of targets, as a timeline carries it from frame to frame.
template <int Step>
void expectBisection(const std::vector<float>& times, const std::vector<float>& targets, const char* name) {
  // Plain bisection serves as the reference for each target. The hint is not reset between
  // targets, so the order of the list matters: every lookup starts from the segment left by the
  // one before, which is how the cases stage loops, seeks and jumps.
  Vector<float> frames = framesAt<Step>(times);
  int hint = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    int bisected = Animation::search<Step>(frames, targets[i]);
    EXPECT_EQ(Animation::searchFrom<Step>(frames, targets[i], hint), bisected)
        << name << ", step " << Step << ", target " << i << " (" << targets[i] << ")";
  }
}

}  // namespace hinted

// The remembered segment answers what bisection answers: time advancing within and across keys, loops
// back to the start, seeks backwards, jumps over several keys, time running backwards, repeated key times,
// targets outside the keys or NaN, and keys out of time order (where bisection's own choice must stay).
TEST(SpineKeySearch, RememberedSegmentAnswersAsBisection) {
  const float nan = std::nanf("");
  const std::vector<float> even = {0, 0.25F, 0.5F, 0.75F, 1, 1.25F, 1.5F, 1.75F};
  struct Case {
    const char* name;
    std::vector<float> times;
    std::vector<float> targets;
  };
  const std::vector<Case> cases = {
      {"advancing by small steps", even, {0, 0.1F, 0.2F, 0.25F, 0.3F, 0.49F, 0.5F, 0.6F, 0.74F, 0.8F, 1.1F, 1.6F}},
      {"looping back to the start", even, {1.5F, 1.7F, 0.05F, 0.1F, 1.74F, 0.0F, 0.3F}},
      {"seeking backwards", even, {1.6F, 1.3F, 0.6F, 0.2F, 0.1F, 1.0F, 0.99F}},
      {"jumping over several keys", even, {0.1F, 0.9F, 1.7F, 0.3F, 1.2F, 0.26F, 1.74F}},
      {"running backwards", even, {1.7F, 1.6F, 1.5F, 1.45F, 1.2F, 0.9F, 0.74F, 0.5F, 0.49F, 0.2F, 0.0F}},
      {"repeated key times", {0, 0.5F, 0.5F, 0.5F, 1, 1, 2}, {0.2F, 0.5F, 0.7F, 0.4F, 1.0F, 0.5F, 1.5F, 0.99F}},
      {"outside the keys and NaN", even, {-1, 0.3F, 1.75F, 0.35F, 9, nan, 0.4F, nan, 1.6F, -0.1F, 1.7F}},
      {"keys out of order", {0, 1, 2, 3, 1, 5, 6, 7}, {0.5F, 1.2F, 2.5F, 2.6F, 4.5F, 1.5F, 5.5F, 0.2F}},
      {"two keys", {0, 1}, {0, 0.5F, 0.9F, 0.1F, 1, 0.3F}},
      {"one key", {0.5F}, {0, 0.5F, 1}},
  };
  // Each case runs at three strides, since the search is a template on the stride and a remembered
  // position has to fit each of them.
  for (const Case& c : cases) {
    hinted::expectBisection<1>(c.times, c.targets, c.name);
    hinted::expectBisection<2>(c.times, c.targets, c.name);
    hinted::expectBisection<3>(c.times, c.targets, c.name);
  }
}

// A timeline that learnt its segment from keys in order, whose keys are then put out of order through
// getFrames, samples what a timeline built with those keys samples.
TEST_F(SpinePoseTest, ReorderedKeysSampleAsAFreshTimeline) {
  Skeleton skeleton(data);
  skeleton.setToSetupPose();
  int hip = skeleton.findBoneIndex("hip");
  // Key k holds the value k * 10, so the sampled value shows which pair of keys was used.
  auto keyed = [&](RotateTimeline& t, const std::vector<float>& times) {
    t.setBoneIndex(hip);
    for (size_t k = 0; k < times.size(); ++k) t.setFrame(static_cast<int>(k), times[k], static_cast<float>(k) * 10);
  };
  RotateTimeline used(8), fresh(8);
  keyed(used, {0, 1, 2, 3, 4, 5, 6, 7});
  keyed(fresh, {0, 1, 2, 3, 1, 5, 6, 7});
  // Two applies between keys 2 and 3 leave that segment as the remembered one. It also contains
  // 2.5 by its key times, which tempts the lookup after the edit to reuse it.
  for (float t : {2.2F, 2.4F}) used.apply(skeleton, 0, t, nullptr, 1, MixBlend_Setup, MixDirection_In);
  used.getFrames()[4 * RotateTimeline::ENTRIES] = 1;  // bisection at 2.5 now lands between keys 4 and 5
  // Between keys 4 (time 1, value 40) and 5 (time 5, value 50), the time 2.5 gives 43.75 above
  // setup. The remembered segment would give 25. The fresh timeline is applied to the same bone
  // afterwards, which is fine because setup blending at full alpha overwrites the earlier value.
  used.apply(skeleton, 0, 2.5F, nullptr, 1, MixBlend_Setup, MixDirection_In);
  float sampled = skeleton.getBones()[static_cast<size_t>(hip)]->getRotation();
  fresh.apply(skeleton, 0, 2.5F, nullptr, 1, MixBlend_Setup, MixDirection_In);
  EXPECT_EQ(sampled, skeleton.getBones()[static_cast<size_t>(hip)]->getRotation());
}
