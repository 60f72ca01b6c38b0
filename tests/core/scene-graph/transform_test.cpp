// Node transforms: dirty chains and changed flags, world values of mixed trees against matrix products
// computed independently, local-from-world setters and re-parenting that keeps the world transform.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/scene-graph/Node.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using NodePtr = IntrusivePtr<Node>;

// An independent reference: column-major 4x4 from rotation, translation and scale, and its product.
struct M4 {
  double m[16];
};
M4 rts(const Quaternion& q, const Vec3& t, const Vec3& s) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  M4 r{};
  r.m[0] = (1 - 2 * (y * y + z * z)) * s.x;
  r.m[1] = (2 * (x * y + w * z)) * s.x;
  r.m[2] = (2 * (x * z - w * y)) * s.x;
  r.m[4] = (2 * (x * y - w * z)) * s.y;
  r.m[5] = (1 - 2 * (x * x + z * z)) * s.y;
  r.m[6] = (2 * (y * z + w * x)) * s.y;
  r.m[8] = (2 * (x * z + w * y)) * s.z;
  r.m[9] = (2 * (y * z - w * x)) * s.z;
  r.m[10] = (1 - 2 * (x * x + y * y)) * s.z;
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  r.m[15] = 1;
  return r;
}
M4 mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = v;
    }
  }
  return r;
}
Quaternion axisAngle(float ax, float ay, float az, float deg) {
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  const double h = deg * M_PI / 360.0;
  const double s = std::sin(h) / len;
  return Quaternion(static_cast<float>(ax * s), static_cast<float>(ay * s), static_cast<float>(az * s),
                    static_cast<float>(std::cos(h)));
}
void expectNear(const Mat4& got, const M4& want, double tol = 1e-4) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

TEST(NodeTransform, DirtyChainsAndChangedFlags) {
  NodePtr root(new Node("r")), a(new Node("a")), b(new Node("b")), sib(new Node("s")), child(new Node("c"));
  root->addChild(a.get());
  root->addChild(sib.get());
  a->addChild(child.get());
  a->addChild(b.get());
  for (Node* n : {root.get(), a.get(), b.get(), sib.get(), child.get()}) n->updateWorldTransform();
  Node::resetHasChangedFlags();
  for (Node* n : {root.get(), a.get(), b.get(), sib.get(), child.get()}) {
    EXPECT_EQ(n->getDirtyFlag(), 0U);
    EXPECT_EQ(n->getChangedFlags(), 0U);
  }

  a->setRotation(axisAngle(0, 0, 1, 90));
  EXPECT_EQ(a->getDirtyFlag(), 2U);
  EXPECT_EQ(child->getDirtyFlag(), 3U);  // descendants also get the position bit
  EXPECT_EQ(child->getChangedFlags(), 3U);
  EXPECT_EQ(sib->getDirtyFlag(), 0U);
  EXPECT_EQ(root->getDirtyFlag(), 0U);

  // Reading the child cleans only its chain.
  child->getWorldPosition();
  EXPECT_EQ(a->getDirtyFlag(), 0U);
  EXPECT_EQ(child->getDirtyFlag(), 0U);
  EXPECT_EQ(b->getDirtyFlag(), 3U);

  // The early stop: a node already dirty and changed for these bits does not descend.
  a->setDirtyFlag(2);
  child->setDirtyFlag(0);
  a->invalidateChildren(TransformBit::ROTATION);
  EXPECT_EQ(child->getDirtyFlag(), 0U);
  // Once the version moves on the same call descends again.
  const uint32_t version = Node::getGlobalFlagChangeVersion();
  Node::resetHasChangedFlags();
  EXPECT_EQ(a->getChangedFlags(), 0U);
  EXPECT_EQ(a->getFlagChangedVersion(), version);
  a->invalidateChildren(TransformBit::ROTATION);
  EXPECT_EQ(child->getDirtyFlag(), 3U);
  EXPECT_LT(sib->getFlagChangedVersion(), Node::getGlobalFlagChangeVersion());  // untouched nodes lag behind

  sib->setChangedFlags(5);
  EXPECT_EQ(sib->getChangedFlags(), 5U);
  Node::resetHasChangedFlags();
  EXPECT_EQ(sib->getChangedFlags(), 0U);
}

TEST(NodeTransform, WorldValuesOfMixedTreesMatchMatrixProducts) {
  struct Local {
    Vec3 t;
    Quaternion r;
    Vec3 s;
  };
  const std::vector<Local> chain = {
      {{1, 2, 3}, axisAngle(0, 1, 0, 30), {2, 2, 2}},
      {{-4, 0.5F, 2}, axisAngle(1, 0, 0, -45), {1, 0.5F, 3}},
      {{0, 0, 0}, Quaternion(), {1, 1, 1}},
      {{3, -1, 7}, axisAngle(1, 1, 0, 120), {0.25F, 4, 1}},
  };
  std::vector<NodePtr> nodes;
  for (size_t i = 0; i < chain.size(); ++i) {
    nodes.emplace_back(new Node("n" + std::to_string(i)));
    if (i > 0) nodes[i - 1]->addChild(nodes[i].get());
  }
  // Set children first so the parents' invalidation runs over already-dirty nodes.
  for (size_t i = chain.size(); i-- > 0;) {
    nodes[i]->setPosition(chain[i].t);
    nodes[i]->setRotation(chain[i].r);
    nodes[i]->setScale(chain[i].s);
  }
  M4 want = rts(chain[0].r, chain[0].t, chain[0].s);
  for (size_t i = 1; i < chain.size(); ++i) want = mul(want, rts(chain[i].r, chain[i].t, chain[i].s));
  expectNear(nodes.back()->getWorldMatrix(), want);
  const Vec3& wp = nodes.back()->getWorldPosition();
  EXPECT_NEAR(wp.x, want.m[12], 1e-4);
  EXPECT_NEAR(wp.y, want.m[13], 1e-4);
  EXPECT_NEAR(wp.z, want.m[14], 1e-4);

  // A position-only change in the middle moves the translation of the leaf alone.
  nodes[1]->setPosition(Vec3(10, 0, 0));
  M4 want2 = rts(chain[0].r, chain[0].t, chain[0].s);
  want2 = mul(want2, rts(chain[1].r, Vec3(10, 0, 0), chain[1].s));
  for (size_t i = 2; i < chain.size(); ++i) want2 = mul(want2, rts(chain[i].r, chain[i].t, chain[i].s));
  expectNear(nodes.back()->getWorldMatrix(), want2);

  Mat4 rs = nodes.back()->getWorldRS();
  EXPECT_EQ(rs.m[12], 0.F);
  EXPECT_EQ(rs.m[13], 0.F);
  EXPECT_EQ(rs.m[14], 0.F);
  EXPECT_NEAR(rs.m[0], want2.m[0], 1e-4);
}

TEST(NodeTransform, LocalFromWorldSetters) {
  NodePtr p(new Node("p")), c(new Node("c"));
  p->addChild(c.get());
  p->setPosition(Vec3(5, 0, 0));
  p->setRotation(axisAngle(0, 0, 1, 90));
  p->setScale(Vec3(2, 2, 2));

  c->setWorldPosition(Vec3(5, 4, 0));
  const Vec3& lp = c->getPosition();
  EXPECT_NEAR(lp.x, 2.F, 1e-5);
  EXPECT_NEAR(lp.y, 0.F, 1e-5);
  const Vec3& back = c->getWorldPosition();
  EXPECT_NEAR(back.x, 5.F, 1e-5);
  EXPECT_NEAR(back.y, 4.F, 1e-5);

  const Quaternion target = axisAngle(1, 0, 0, 30);
  c->setWorldRotation(target);
  const Quaternion& wr = c->getWorldRotation();
  EXPECT_NEAR(std::abs(wr.dot(target)), 1.F, 1e-5);

  c->setWorldScale(Vec3(4, 6, 8));
  const Vec3& ws = c->getWorldScale();
  EXPECT_NEAR(ws.x, 4.F, 1e-4);
  EXPECT_NEAR(ws.y, 6.F, 1e-4);
  EXPECT_NEAR(ws.z, 8.F, 1e-4);

  NodePtr lone(new Node("lone"));
  lone->setWorldScale(Vec3(3, 3, 3));
  EXPECT_EQ(lone->getScale().x, 3.F);

  // lookAt turns the node's forward (-z) to the target.
  NodePtr eye(new Node("eye"));
  eye->setPosition(Vec3(0, 0, 10));
  eye->lookAt(Vec3(0, 0, 0));
  Vec3 fwd(0, 0, -1);
  fwd.transformQuat(eye->getWorldRotation());
  EXPECT_NEAR(fwd.z, -1.F, 1e-5);

  // inverseTransformPoint ignores the topmost node's own transform.
  const Vec3 local = c->inverseTransformPoint(Vec3(2, 0, 0) );
  Vec3 expect;
  Vec3::transformInverseRTS(Vec3(2, 0, 0), c->getRotation(), c->getPosition(), c->getScale(), &expect);
  EXPECT_NEAR(local.x, expect.x, 1e-5);
  EXPECT_NEAR(local.y, expect.y, 1e-5);
}

TEST(NodeTransform, ReparentingKeepsTheWorldTransform) {
  NodePtr a(new Node("a")), b(new Node("b")), c(new Node("c")), gc(new Node("gc"));
  a->setPosition(Vec3(1, 2, 3));
  a->setRotation(axisAngle(0, 1, 0, 45));
  // A uniform scale: under a non-uniform one a turned child's world matrix has shear no local RTS can hold.
  b->setPosition(Vec3(-3, 0, 1));
  b->setRotation(axisAngle(1, 0, 1, 70));
  b->setScale(Vec3(2, 2, 2));
  a->addChild(c.get());
  c->addChild(gc.get());
  c->setPosition(Vec3(1, 1, 1));
  const Mat4 before = c->getWorldMatrix();
  gc->updateWorldTransform();

  int rts = 0, tc = 0;
  c->setEventMask(1);
  c->on<Node::LocalRTSUpdated>([&](Node*, float, float, float, float, float, float, float, float, float, float) { ++rts; });
  c->on<Node::TransformChanged>([&](Node*, TransformBit) { ++tc; });
  c->setParent(b.get(), true);
  EXPECT_EQ(rts, 1);
  EXPECT_EQ(tc, 0);
  EXPECT_EQ(c->getDirtyFlag(), 7U);
  EXPECT_EQ(gc->getDirtyFlag(), 7U);
  const Mat4& after = c->getWorldMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(after.m[i], before.m[i], 1e-4) << i;

  // Without keeping it, the local values stay and the world follows the new parent.
  const Vec3 localBefore = c->getPosition();
  c->setParent(a.get(), false);
  EXPECT_EQ(c->getPosition().x, localBefore.x);

  // Detached with the world kept: local becomes world.
  const Mat4 underA = c->getWorldMatrix();
  c->setParent(nullptr, true);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(c->getWorldMatrix().m[i], underA.m[i], 1e-4) << i;
  EXPECT_NEAR(c->getPosition().x, underA.m[12], 1e-5);
}

TEST(NodeTransform, ReparentingUnderASingularParentKeepsLocalValues) {
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  NodePtr flat(new Node("flat")), c(new Node("c"));
  flat->setScale(Vec3(1, 0, 1));
  flat->setPosition(Vec3(0, 5, 0));
  c->setPosition(Vec3(2, 3, 4));
  c->setParent(flat.get(), true);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"14300"});
  EXPECT_EQ(c->getPosition().x, 2.F);
  EXPECT_EQ(c->getPosition().y, 3.F);
  const Vec3& wp = c->getWorldPosition();
  EXPECT_NEAR(wp.y, 5.F, 1e-5);  // squashed by the parent's zero scale
  EXPECT_NEAR(wp.x, 2.F, 1e-5);
}

TEST(NodeTransform, SetterEventsAndEulerRefresh) {
  NodePtr n(new Node("n"));
  std::vector<std::string> ev;
  n->on<Node::LocalPositionUpdated>([&](Node*, float, float, float) { ev.push_back("pos"); });
  n->on<Node::LocalRotationUpdated>([&](Node*, float, float, float, float) { ev.push_back("rot"); });
  n->on<Node::TransformChanged>([&](Node*, TransformBit b) { ev.push_back("tc" + std::to_string(toBits(b))); });
  n->setPositionInternal(1, 2, 3, true);
  EXPECT_TRUE(ev.empty());  // from script, mask off
  n->setEventMask(1);
  n->setPositionInternal(1, 2, 3, true);
  n->setEulerAngles(0, 0, 90);
  EXPECT_EQ(ev, (std::vector<std::string>{"tc1", "tc2", "rot"}));
  EXPECT_EQ(n->getEulerAngles().z, 90.F);
  n->setRotation(axisAngle(0, 1, 0, 40));
  EXPECT_NEAR(n->getEulerAngles().y, 40.F, 1e-3);
  n->setAngle(15);
  EXPECT_EQ(n->getAngle(), 15.F);

  // Fast-call stores change nothing else.
  n->updateWorldTransform();
  n->setPositionForJS(9, 9, 9);
  EXPECT_EQ(n->getDirtyFlag(), 0U);
  EXPECT_EQ(n->getWorldPosition().x, 1.F);
  n->setDirtyFlag(1);
  EXPECT_EQ(n->getWorldPosition().x, 9.F);
}

TEST(NodeTransform, RotateAndTranslateInBothSpaces) {
  NodePtr p(new Node("p")), c(new Node("c"));
  p->addChild(c.get());
  p->setRotation(axisAngle(0, 0, 1, 90));
  c->translate(Vec3(1, 0, 0), NodeSpace::WORLD);
  const Vec3& wp = c->getWorldPosition();
  EXPECT_NEAR(wp.x, 1.F, 1e-5);
  EXPECT_NEAR(wp.y, 0.F, 1e-5);
  // The world step (1, 0, 0) is (0, -1, 0) under the turned parent; a local step adds to that.
  EXPECT_NEAR(c->getPosition().y, -1.F, 1e-5);
  c->translate(Vec3(0, 2, 0), NodeSpace::LOCAL);
  EXPECT_NEAR(c->getPosition().y, 1.F, 1e-5);

  c->rotate(axisAngle(1, 0, 0, 90), NodeSpace::WORLD);
  // World rotation = rotation about world x, then the parent's: check against the product.
  Quaternion want;
  Quaternion::multiply(axisAngle(1, 0, 0, 90), axisAngle(0, 0, 1, 90), &want);
  EXPECT_NEAR(std::abs(c->getWorldRotation().dot(want)), 1.F, 1e-5);

  const Quaternion before = c->getRotation();
  c->rotate(axisAngle(0, 1, 0, 10), static_cast<NodeSpace>(7));
  EXPECT_EQ(c->getRotation().x, before.x);
}

// A chain far deeper than any call stack holds: invalidation from its root and the world update of its leaf
// walk it without recursion. The root turns 90 degrees about z and every node sits one unit along its parent's
// x, so node i lies at (0, i, 0) with the root's rotation; a node read first cleans its part of the chain only.
TEST(NodeTransform, AChainAHundredThousandDeepUpdatesWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  std::vector<NodePtr> nodes;
  nodes.reserve(kDepth);
  for (size_t i = 0; i < kDepth; ++i) {
    nodes.emplace_back(new Node("n"));
    if (i > 0) nodes[i]->setPosition(Vec3(1, 0, 0));
  }
  // Linked from the leaf up: each parent is still a root then, so its loop check is one step.
  for (size_t i = kDepth; i-- > 1;) nodes[i - 1]->addChild(nodes[i].get());
  // First read: the whole chain is new (dirty), the leaf lies at (depth - 1, 0, 0).
  EXPECT_NEAR(nodes.back()->getWorldPosition().x, static_cast<float>(kDepth - 1), 1e-2);
  for (const NodePtr& n : nodes) ASSERT_EQ(n->getDirtyFlag(), 0U);
  Node::resetHasChangedFlags();
  nodes[0]->setRotation(axisAngle(0, 0, 1, 90));
  EXPECT_EQ(nodes.back()->getDirtyFlag(), 3U);  // the rotation reached the leaf with the position bit

  const size_t mid = kDepth / 2;
  const Vec3 midPos = nodes[mid]->getWorldPosition();
  EXPECT_NEAR(midPos.x, 0.F, 1e-2);
  EXPECT_NEAR(midPos.y, static_cast<float>(mid), 1e-2);
  EXPECT_EQ(nodes[mid]->getDirtyFlag(), 0U);
  EXPECT_EQ(nodes[mid + 1]->getDirtyFlag(), 3U);

  const Vec3 leaf = nodes.back()->getWorldPosition();
  EXPECT_NEAR(leaf.x, 0.F, 1e-2);
  EXPECT_NEAR(leaf.y, static_cast<float>(kDepth - 1), 1e-2);
  EXPECT_NEAR(leaf.z, 0.F, 1e-6);
  const Quaternion& r = nodes.back()->getWorldRotation();
  EXPECT_NEAR(r.z, std::sqrt(0.5F), 1e-5);
  EXPECT_NEAR(r.w, std::sqrt(0.5F), 1e-5);
  for (const NodePtr& n : nodes) EXPECT_EQ(n->getDirtyFlag(), 0U);

  // A second change at the root marks the chain again (nodes are no longer changed in this version).
  Node::resetHasChangedFlags();
  nodes[0]->setPosition(Vec3(5, 0, 0));
  EXPECT_NEAR(nodes.back()->getWorldPosition().x, 5.F, 1e-2);
  // Taken apart from the leaf up, one node at a time.
  for (size_t i = kDepth; i-- > 1;) nodes[i - 1]->removeChild(nodes[i].get());
}

}  // namespace
}  // namespace qn
