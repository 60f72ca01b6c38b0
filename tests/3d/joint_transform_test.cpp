// The joint transform cache over node trees made in the test: chains and their matrices, links recomputed
// only below a changed node and once per stamp for shared ancestors (counted), dropped and reacquired
// chains, joints outside the root, and transforms that leave the cache when they go.
#include <gtest/gtest.h>

#include <string>

#include "3d/skeletal-animation/JointTransform.h"
#include "core/scene-graph/Node.h"
#include "math/Quaternion.h"

namespace qn {
namespace {

using NodePtr = IntrusivePtr<Node>;

NodePtr child(const std::string& name, Node* parent, const Vec3& position) {
  NodePtr n(new Node(name));
  n->setParent(parent);
  n->setPosition(position);
  return n;
}

Mat4 localOf(const Node* n) {
  Mat4 m;
  Mat4::fromRTS(n->getRotation(), n->getPosition(), n->getScale(), &m);
  return m;
}

void expectMat(const Mat4& a, const Mat4& b) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-5F) << "element " << i;
}

class JointTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = new Node("root");
    a = child("a", root.get(), Vec3(1, 0, 0));
    b = child("b", a.get(), Vec3(0, 2, 0));
    Quaternion q;
    Quaternion::fromAxisAngle(Vec3(0, 0, 1), 0.5F, &q);
    b->setRotation(q);
    b->setScale(2, 2, 2);
    joint = child("joint", b.get(), Vec3(0, 0, 3));
    sibling = child("sibling", b.get(), Vec3(0, 0, -3));
    Node::resetHasChangedFlags();  // a new frame: nothing changed yet
  }
  void TearDown() override {
    dropJointTransforms(joint.get());
    dropJointTransforms(sibling.get());
  }
  NodePtr root, a, b, joint, sibling;
};

TEST_F(JointTransformTest, ChainsAndMatrices) {
  EXPECT_EQ(acquireJointTransform(root.get(), root.get()), nullptr);
  expectMat(computeJointWorldMatrix(nullptr, 1), Mat4());

  IntrusivePtr<IJointTransform> t(acquireJointTransform(joint.get(), root.get()));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->node, joint.get());
  ASSERT_TRUE(t->parent);
  EXPECT_EQ(t->parent->node, b.get());
  ASSERT_TRUE(t->parent->parent);
  EXPECT_EQ(t->parent->parent->node, a.get());
  EXPECT_FALSE(t->parent->parent->parent);
  expectMat(computeJointWorldMatrix(t.get(), 1), localOf(a.get()) * localOf(b.get()) * localOf(joint.get()));

  // Relative to b, the chain is just the joint.
  IntrusivePtr<Node> other(new Node("other"));
  NodePtr j2 = child("j2", other.get(), Vec3(4, 5, 6));
  IntrusivePtr<IJointTransform> single(acquireJointTransform(j2.get(), other.get()));
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->parent);
  expectMat(computeJointWorldMatrix(single.get(), 1), localOf(j2.get()));
  dropJointTransforms(j2.get());

  // The same joint again: the cached transform; the sibling shares b's and a's links.
  EXPECT_EQ(acquireJointTransform(joint.get(), root.get()), t.get());
  IntrusivePtr<IJointTransform> s(acquireJointTransform(sibling.get(), root.get()));
  EXPECT_EQ(s->parent.get(), t->parent.get());
}

// Each link is composed in registers rather than by Mat4::fromRTS and a product; the matrices must still be
// the Mat4 ones (to a few units in the last place) for every kind of local transform, whether the link is the
// root's direct child or under a parent, and computed in one step or through a walk of stale links.
TEST_F(JointTransformTest, LinksEqualTheMat4ProductsForEveryKindOfTransform) {
  Quaternion oblique;
  Quaternion::fromAxisAngle(Vec3(1, 2, 3).getNormalized(), 2.2F, &oblique);
  struct Case {
    const char* name;
    Quaternion rotation;
    Vec3 scale;
  };
  const Case cases[] = {
      {"identity", Quaternion(0, 0, 0, 1), Vec3(1, 1, 1)},
      {"oblique rotation", oblique, Vec3(1, 1, 1)},
      {"rotation and non-uniform scale", oblique, Vec3(0.5F, 2, 3)},
      {"negative scale", oblique, Vec3(-1, 1, 2)},
      {"quaternion not of unit length", Quaternion(0.3F, -0.4F, 0.5F, 1.2F), Vec3(1.5F, 1.5F, 1.5F)},
  };
  int32_t stamp = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Node* n : {a.get(), b.get(), joint.get()}) {
      n->setRotation(c.rotation);
      n->setScale(c.scale);
    }
    IntrusivePtr<IJointTransform> t(acquireJointTransform(joint.get(), root.get()));
    ASSERT_TRUE(t && t->parent && t->parent->parent);
    // Two stamps on: every link is stale and the whole chain is walked.
    stamp += 2;
    const Mat4 walked = computeJointWorldMatrix(t.get(), stamp);
    // Links one at a time from the top: each under a parent computed for this stamp.
    stamp += 2;
    computeJointWorldMatrix(t->parent->parent.get(), stamp);
    computeJointWorldMatrix(t->parent.get(), stamp);
    const Mat4 stepped = computeJointWorldMatrix(t.get(), stamp);
    const Mat4 top = localOf(a.get());
    const Mat4 want = top * localOf(b.get()) * localOf(joint.get());
    for (int i = 0; i < 16; ++i) {
      EXPECT_FLOAT_EQ(t->parent->parent->world.m[i], top.m[i]) << "root's child, element " << i;
      EXPECT_FLOAT_EQ(walked.m[i], want.m[i]) << "walked, element " << i;
      EXPECT_FLOAT_EQ(stepped.m[i], want.m[i]) << "one link at a time, element " << i;
    }
  }
}

TEST_F(JointTransformTest, RecomputesOnlyWhatChanged) {
  IntrusivePtr<IJointTransform> t(acquireJointTransform(joint.get(), root.get()));
  IntrusivePtr<IJointTransform> s(acquireJointTransform(sibling.get(), root.get()));
  uint64_t before = jointTransformComputations();
  computeJointWorldMatrix(t.get(), 10);
  EXPECT_EQ(jointTransformComputations() - before, 3U);
  before = jointTransformComputations();
  computeJointWorldMatrix(s.get(), 10);  // shared ancestors are fresh for this stamp
  EXPECT_EQ(jointTransformComputations() - before, 1U);

  // The same stamp or the next one with nothing changed: no work.
  before = jointTransformComputations();
  computeJointWorldMatrix(t.get(), 10);
  computeJointWorldMatrix(t.get(), 11);
  EXPECT_EQ(jointTransformComputations() - before, 0U);
  EXPECT_EQ(t->stamp, 11);
  // Two stamps later the whole chain is stale.
  before = jointTransformComputations();
  computeJointWorldMatrix(t.get(), 13);
  EXPECT_EQ(jointTransformComputations() - before, 3U);

  // Moving b in a new frame: b's link and the joint's are recomputed, a's is not.
  Node::resetHasChangedFlags();
  b->setPosition(0, 7, 0);
  before = jointTransformComputations();
  const Mat4 moved = computeJointWorldMatrix(t.get(), 14);
  EXPECT_EQ(jointTransformComputations() - before, 2U);
  expectMat(moved, localOf(a.get()) * localOf(b.get()) * localOf(joint.get()));
  // The sibling shares b, already computed for this stamp after its move: only the sibling's own link.
  before = jointTransformComputations();
  expectMat(computeJointWorldMatrix(s.get(), 14), localOf(a.get()) * localOf(b.get()) * localOf(sibling.get()));
  EXPECT_EQ(jointTransformComputations() - before, 1U);
}

TEST_F(JointTransformTest, DropAndReacquireGivesANewChain) {
  IntrusivePtr<IJointTransform> old(acquireJointTransform(joint.get(), root.get()));
  const Mat4 before = computeJointWorldMatrix(old.get(), 1);
  dropJointTransforms(joint.get());
  IntrusivePtr<IJointTransform> fresh(acquireJointTransform(joint.get(), root.get()));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), old.get());
  EXPECT_NE(fresh->parent.get(), old->parent.get());
  // The old holder keeps working with its own chain.
  Node::resetHasChangedFlags();
  joint->setPosition(0, 0, 9);
  expectMat(computeJointWorldMatrix(old.get(), 2), localOf(a.get()) * localOf(b.get()) * localOf(joint.get()));
  expectMat(computeJointWorldMatrix(fresh.get(), 2), computeJointWorldMatrix(old.get(), 2));
  EXPECT_NE(before.m[14], computeJointWorldMatrix(fresh.get(), 2).m[14]);
}

TEST_F(JointTransformTest, OutsideTheRootAndFreedTransforms) {
  // A node not under root gives no chain (no walk past the scene root), and caches nothing.
  IntrusivePtr<Node> elsewhere(new Node("elsewhere"));
  EXPECT_EQ(acquireJointTransform(joint.get(), elsewhere.get()), nullptr);
  EXPECT_EQ(acquireJointTransform(elsewhere.get(), root.get()), nullptr);
  IntrusivePtr<IJointTransform> t(acquireJointTransform(joint.get(), root.get()));
  EXPECT_TRUE(t->parent);  // the refused walk left no half chain behind

  // When the last holder lets a chain go, its links leave the cache: the next acquire builds a new one
  // instead of handing out freed memory (the sanitizer build would catch a use after free).
  t = nullptr;
  IntrusivePtr<IJointTransform> again(acquireJointTransform(joint.get(), root.get()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->node, joint.get());
  expectMat(computeJointWorldMatrix(again.get(), 5), localOf(a.get()) * localOf(b.get()) * localOf(joint.get()));
}

}  // namespace
}  // namespace qn
