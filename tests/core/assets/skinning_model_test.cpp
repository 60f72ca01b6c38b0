// The skinning model over node trees and skinned meshes made in the test: uniform and texture modes either
// side of the joint capacity, joint maps spreading joints over buffers, packed rows against matrices computed
// here with Mat4, bounds from bone-space bounds, rebinding with a null mesh, and joints that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/CreateMesh.h"
#include "3d/models/SkinningModel.h"
#include "AssetRig.h"
#include "core/scene-graph/Node.h"
#include "math/Quaternion.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "scene/Pass.h"

namespace qn {
namespace {

class SkinningModelTest : public test::AssetTest {
 protected:
  void SetUp() override {
    test::AssetTest::SetUp();
    savedCapacity = pipeline::SkinningJointCapacity::capacity;
    pipeline::SkinningJointCapacity::capacity = 60;
    pipeline::UBOSkinning::initLayout(60);
    root = new Node("root");
  }
  void TearDown() override {
    for (auto& m : models) m->destroy();
    test::AssetTest::TearDown();
    pipeline::SkinningJointCapacity::capacity = savedCapacity;
  }
  void releaseAll() override {
    for (auto& m : models) m->destroy();
    models.clear();
    meshes.clear();
    nodes.clear();
    root = nullptr;
  }
  // n joints "j<i>" directly under the root; joint i at (i, 0, 0).
  IntrusivePtr<Skeleton> skeleton(uint32_t n) {
    IntrusivePtr<Skeleton> s(new Skeleton());
    std::vector<std::string> paths;
    std::vector<Mat4> poses;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string name = "j" + std::to_string(i);
      if (root->getChildByName(name) == nullptr) {
        nodes.emplace_back(new Node(name));
        nodes.back()->setParent(root.get());
        nodes.back()->setPosition(static_cast<float>(i), 0, 0);
      }
      paths.push_back(name);
      poses.emplace_back();
    }
    s->setJoints(paths);
    s->setBindposes(poses);
    return s;
  }
  // One vertex per joint at the origin, weighing fully on that joint; optional joint maps.
  Mesh* skinnedMesh(uint32_t joints, const boost::optional<std::vector<std::vector<uint32_t>>>& maps = boost::none) {
    IGeometry g;
    std::vector<float> j, w;
    for (uint32_t i = 0; i < joints; ++i) {
      g.positions.insert(g.positions.end(), {0, 0, 0});
      j.insert(j.end(), {static_cast<float>(i), 0, 0, 0});
      w.insert(w.end(), {1, 0, 0, 0});
    }
    g.customAttributes = std::vector<CustomAttribute>{{{"a_joints", gfx::Format::RGBA16UI, false, 0, false, 0}, j},
                                                      {{"a_weights", gfx::Format::RGBA32F, false, 0, false, 0}, w}};
    g.minPos = Vec3(-1, -1, -1);
    g.maxPos = Vec3(1, 1, 1);
    Mesh* mesh = MeshUtils::createMesh(g);
    meshes.emplace_back(mesh);
    if (maps) {
      Mesh::IStruct s = mesh->getStruct();
      s.jointMaps = maps;
      s.primitives[0].jointMapIndex = 0;
      EXPECT_TRUE(mesh->assign(s, mesh->getData()));
    }
    return mesh;
  }
  SkinningModel* model() {
    models.emplace_back(new SkinningModel());
    models.back()->initialize();
    models.back()->createBoundingShape(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    return models.back().get();
  }
  static std::vector<std::string> namesOf(const std::vector<scene::IMacroPatch>& patches) {
    std::vector<std::string> out;
    for (const auto& p : patches) out.push_back(p.name);
    return out;
  }

  test::RecordingDevice* recording() { return static_cast<test::RecordingDevice*>(device); }

  uint32_t savedCapacity{0};
  IntrusivePtr<Node> root;
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<Mesh>> meshes;
  std::vector<IntrusivePtr<SkinningModel>> models;
};

TEST_F(SkinningModelTest, UniformAndTextureModesEitherSideOfTheCapacity) {
  recording()->setFormatFeatures(gfx::Format::RGBA32F, gfx::FormatFeature::SAMPLED_TEXTURE);
  SkinningModel* uniform = model();
  uniform->bindSkeleton(skeleton(60).get(), root.get(), skinnedMesh(60));
  EXPECT_FALSE(uniform->isRealTimeTextureMode());
  EXPECT_EQ(uniform->getJointUniformBuffers().size(), 1U);
  EXPECT_TRUE(uniform->getRealTimeJointTextures().empty());
  EXPECT_EQ(uniform->getBoundJoints().size(), 60U);
  auto patches = uniform->getMacroPatches(0);
  ASSERT_GE(patches.size(), 2U);
  EXPECT_EQ(patches[0].name, "QN_USE_SKINNING");
  EXPECT_EQ(patches[1].name, "QN_USE_REAL_TIME_JOINT_TEXTURE");
  EXPECT_FALSE(boost::variant2::get<bool>(patches[1].value));

  SkinningModel* texture = model();
  texture->bindSkeleton(skeleton(61).get(), root.get(), skinnedMesh(61));
  EXPECT_TRUE(texture->isRealTimeTextureMode());
  EXPECT_TRUE(texture->getJointUniformBuffers().empty());
  ASSERT_EQ(texture->getRealTimeJointTextures().size(), 1U);
  gfx::Texture* t = texture->getRealTimeJointTextures()[0];
  EXPECT_EQ(t->getWidth(), 256U);
  EXPECT_EQ(t->getHeight(), 3U);
  EXPECT_EQ(t->getFormat(), gfx::Format::RGBA32F);
  EXPECT_TRUE(boost::variant2::get<bool>(texture->getMacroPatches(0)[1].value));

  // The texture rows after a frame: row r holds float4 r of every joint (joint 5 moved by (5, 0, 0)).
  texture->updateTransform(1);
  texture->updateUBOs(1);
  const std::vector<uint8_t>& texels = static_cast<test::RecordingTexture*>(t)->image(0, 0);
  ASSERT_EQ(texels.size(), 256U * 3 * 16);
  float row0[4], row1[4];
  std::memcpy(row0, texels.data() + 5 * 16, 16);
  std::memcpy(row1, texels.data() + (256 + 5) * 16, 16);
  EXPECT_EQ(row0[0], 1.F);
  EXPECT_EQ(row0[3], 5.F);
  EXPECT_EQ(row1[1], 1.F);
  EXPECT_EQ(row1[3], 0.F);

  // Without float textures: RGBA8, four texels per float.
  recording()->setFormatFeatures(gfx::Format::RGBA32F, gfx::FormatFeature::NONE);
  SkinningModel* bytes = model();
  bytes->bindSkeleton(skeleton(61).get(), root.get(), skinnedMesh(61));
  ASSERT_EQ(bytes->getRealTimeJointTextures().size(), 1U);
  EXPECT_EQ(bytes->getRealTimeJointTextures()[0]->getWidth(), 1024U);
  EXPECT_EQ(bytes->getRealTimeJointTextures()[0]->getFormat(), gfx::Format::RGBA8);
}

TEST_F(SkinningModelTest, PackedRowsFollowTheJointMatrices) {
  IntrusivePtr<Skeleton> s = skeleton(3);
  // Joint 0: identity (moved back to the origin); joint 1: a translation; joint 2: rotation and scale,
  // with a bind pose of its own.
  nodes[0]->setPosition(0, 0, 0);
  nodes[1]->setPosition(2, 3, 4);
  Quaternion q;
  Quaternion::fromAxisAngle(Vec3(0, 1, 0), 0.7F, &q);
  nodes[2]->setRotation(q);
  nodes[2]->setScale(2, 3, 4);
  Mat4 bind;
  Mat4::fromRT(Quaternion(), Vec3(-1, 0, 0), &bind);
  s->setBindposes({Mat4(), Mat4(), bind});
  SkinningModel* m = model();
  m->bindSkeleton(s.get(), root.get(), skinnedMesh(3));
  m->updateTransform(1);
  m->updateUBOs(1);
  const std::vector<float>& data = m->getJointData()[0];
  auto rows = [&](uint32_t joint) { return std::vector<float>(data.begin() + 12 * joint, data.begin() + 12 * joint + 12); };
  EXPECT_EQ(rows(0), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(rows(1), (std::vector<float>{1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4}));
  Mat4 local;
  Mat4::fromRTS(nodes[2]->getRotation(), nodes[2]->getPosition(), nodes[2]->getScale(), &local);
  const Mat4 expected = local * bind;
  const std::vector<float> r2 = rows(2);
  const float want[12] = {expected.m[0], expected.m[1], expected.m[2],  expected.m[12], expected.m[4], expected.m[5],
                          expected.m[6], expected.m[13], expected.m[8], expected.m[9], expected.m[10], expected.m[14]};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(r2[i], want[i], 1e-5F) << i;
  // The uniform buffer carries the same floats.
  const std::vector<uint8_t> uploaded =
      static_cast<test::RecordingBuffer*>(m->getJointUniformBuffers()[0].get())->bytes();
  ASSERT_GE(uploaded.size(), 36U * 4);
  float first[12];
  std::memcpy(first, uploaded.data() + 12 * 4, sizeof(first));
  EXPECT_EQ(std::vector<float>(first, first + 12), rows(1));

  // Bounds: each joint's bone-space box (the origin through its bind pose) moved by its joint.
  const geometry::AABB* bounds = m->getModelBounds();
  ASSERT_NE(bounds, nullptr);
  Vec3 lo, hi;
  bounds->getBoundary(&lo, &hi);
  const Vec3 points[3] = {Vec3(0, 0, 0), Vec3(2, 3, 4), Vec3(expected.m[12], expected.m[13], expected.m[14])};
  Vec3 wantLo = points[0], wantHi = points[0];
  for (const Vec3& p : points) {
    wantLo.set(std::min(wantLo.x, p.x), std::min(wantLo.y, p.y), std::min(wantLo.z, p.z));
    wantHi.set(std::max(wantHi.x, p.x), std::max(wantHi.y, p.y), std::max(wantHi.z, p.z));
  }
  EXPECT_NEAR(lo.x, wantLo.x, 1e-4F);
  EXPECT_NEAR(lo.z, wantLo.z, 1e-4F);
  EXPECT_NEAR(hi.x, wantHi.x, 1e-4F);
  EXPECT_NEAR(hi.y, wantHi.y, 1e-4F);
  EXPECT_NEAR(hi.z, wantHi.z, 1e-4F);
}

// Models bound to one skeleton read one copy of its bind poses; bind poses set on the skeleton later reach the
// models bound (or bound again) after the change, never those bound before.
TEST_F(SkinningModelTest, ModelsKeepTheBindPosesTheyWereBoundWith) {
  IntrusivePtr<Skeleton> s = skeleton(2);  // joint 1 at (1, 0, 0), identity bind poses
  Mesh* mesh = skinnedMesh(2);
  SkinningModel* before = model();
  SkinningModel* alsoBefore = model();
  before->bindSkeleton(s.get(), root.get(), mesh);
  alsoBefore->bindSkeleton(s.get(), root.get(), mesh);
  Mat4 shifted;
  Mat4::fromRT(Quaternion(), Vec3(-1, 0, 5), &shifted);
  s->setBindposes({Mat4(), shifted});
  SkinningModel* after = model();
  after->bindSkeleton(s.get(), root.get(), mesh);
  SkinningModel* rebound = model();
  rebound->bindSkeleton(s.get(), root.get(), mesh);
  rebound->bindSkeleton(s.get(), root.get(), mesh);
  auto translation = [](SkinningModel* m) {
    m->updateTransform(1);
    m->updateUBOs(1);
    const float* rows = m->getJointData()[0].data() + 12;  // joint 1
    return Vec3(rows[3], rows[7], rows[11]);
  };
  EXPECT_EQ(translation(before), Vec3(1, 0, 0));
  EXPECT_EQ(translation(alsoBefore), Vec3(1, 0, 0));
  EXPECT_EQ(translation(after), Vec3(0, 0, 5));
  EXPECT_EQ(translation(rebound), Vec3(0, 0, 5));
  before->bindSkeleton(s.get(), root.get(), mesh);
  EXPECT_EQ(translation(before), Vec3(0, 0, 5));
  EXPECT_EQ(translation(alsoBefore), Vec3(1, 0, 0));
}

TEST_F(SkinningModelTest, BoundsAreTheBoneBoxMovedByRotatedAndScaledJoints) {
  // An off-centre box of vertices on one joint, under turned, negatively scaled and moved joint transforms:
  // the model bounds must be the bone-space box moved by the joint's matrix as the general box transform
  // computes it (the absolute matrix times the half extents, which point-sized boxes never exercise).
  IntrusivePtr<Skeleton> s = skeleton(1);
  IGeometry g;
  std::vector<float> j, w;
  for (int corner = 0; corner < 8; ++corner) {
    g.positions.insert(g.positions.end(), {(corner & 1) != 0 ? 1.F : -0.5F, (corner & 2) != 0 ? 2.F : -1.F,
                                           (corner & 4) != 0 ? 0.25F : -3.F});
    j.insert(j.end(), {0, 0, 0, 0});
    w.insert(w.end(), {1, 0, 0, 0});
  }
  g.customAttributes = std::vector<CustomAttribute>{{{"a_joints", gfx::Format::RGBA16UI, false, 0, false, 0}, j},
                                                    {{"a_weights", gfx::Format::RGBA32F, false, 0, false, 0}, w}};
  g.minPos = Vec3(-1, -1, -1);
  g.maxPos = Vec3(1, 1, 1);
  Mesh* mesh = MeshUtils::createMesh(g);
  meshes.emplace_back(mesh);
  SkinningModel* m = model();
  m->bindSkeleton(s.get(), root.get(), mesh);
  ASSERT_EQ(m->getBoundJoints().size(), 1U);
  const std::vector<IntrusivePtr<geometry::AABB>> boxes = mesh->getBoneSpaceBounds(s.get());
  ASSERT_EQ(boxes.size(), 1U);
  ASSERT_NE(boxes[0], nullptr);
  ASSERT_GT(boxes[0]->halfExtents.x, 0.5F);  // a real box, not a point

  struct Case {
    Vec3 axis;
    float angle;
    Vec3 position;
    Vec3 scale;
  };
  const Case cases[] = {
      {Vec3(0, 0, 1), 0.9F, Vec3(0, 0, 0), Vec3(1.5F, -2, 0.5F)},
      {Vec3(1, 1, 0).getNormalized(), -2.1F, Vec3(-4, 1, 7), Vec3(1, 1, 1)},
      {Vec3(0.3F, -1, 0.6F).getNormalized(), 2.7F, Vec3(3, -6, -2), Vec3(3, -1, 2)},
      {Vec3(0, 1, 0), 0, Vec3(1, 2, 3), Vec3(1, 1, 1)},
  };
  uint32_t stamp = 1;
  for (const Case& c : cases) {
    Quaternion q;
    Quaternion::fromAxisAngle(c.axis, c.angle, &q);
    nodes[0]->setRotation(q);
    nodes[0]->setPosition(c.position);
    nodes[0]->setScale(c.scale);
    stamp += 2;  // never the stamp after the last: the joint is computed afresh
    m->updateTransform(stamp);
    Mat4 world;
    Mat4::fromRTS(nodes[0]->getRotation(), nodes[0]->getPosition(), nodes[0]->getScale(), &world);
    geometry::AABB moved;
    boxes[0]->transform(world, &moved);
    Vec3 wantLo, wantHi, lo, hi;
    moved.getBoundary(&wantLo, &wantHi);
    const geometry::AABB* bounds = m->getModelBounds();
    ASSERT_NE(bounds, nullptr);
    bounds->getBoundary(&lo, &hi);
    const float got[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    const float want[6] = {wantLo.x, wantLo.y, wantLo.z, wantHi.x, wantHi.y, wantHi.z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-4F) << "angle " << c.angle << ", bound " << i;
  }
}

TEST_F(SkinningModelTest, JointMapsSpreadJointsOverBuffers) {
  SkinningModel* m = model();
  std::vector<std::vector<uint32_t>> maps{{0, 5}, {5, 7}};
  m->bindSkeleton(skeleton(8).get(), root.get(), skinnedMesh(8, maps));
  ASSERT_EQ(m->getJointUniformBuffers().size(), 2U);
  const auto& joints = m->getBoundJoints();
  ASSERT_EQ(joints.size(), 8U);
  EXPECT_EQ(joints[5].buffers, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(joints[5].indices, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(joints[7].buffers, (std::vector<uint32_t>{1}));
  EXPECT_EQ(joints[7].indices, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(joints[3].buffers.empty());
  m->updateTransform(1);
  m->updateUBOs(1);
  EXPECT_EQ(m->getJointData()[0][12 + 3], 5.F);  // joint 5's x translation at index 1 of buffer 0
  EXPECT_EQ(m->getJointData()[1][3], 5.F);
  EXPECT_EQ(m->getJointData()[1][12 + 3], 7.F);

  // A joint placed past the block's capacity is skipped, never written past the buffer.
  std::vector<uint32_t> longMap(70, 0);
  longMap[65] = 4;
  SkinningModel* tooFar = model();
  tooFar->bindSkeleton(skeleton(8).get(), root.get(), skinnedMesh(8, std::vector<std::vector<uint32_t>>{longMap}));
  EXPECT_TRUE(tooFar->getBoundJoints()[4].buffers.empty());
  tooFar->updateTransform(1);
  tooFar->updateUBOs(1);
  EXPECT_EQ(tooFar->getJointData()[0].size(), 60U * 12);
}

// updateTransform packs the rows while it has each joint's matrix; updateUBOs of another stamp (or without a
// transform update) packs them from the shared links instead. Both ways give the rows computed here, in every
// slot of joints that joint maps spread over several buffers.
TEST_F(SkinningModelTest, RowsPackedWithTheTransformUpdateEqualThePlainPacking) {
  struct Case {
    const char* name;
    boost::optional<std::vector<std::vector<uint32_t>>> maps;
  };
  const Case cases[] = {{"one buffer", boost::none}, {"joint maps", std::vector<std::vector<uint32_t>>{{0, 2, 4}, {4, 1, 3, 2}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntrusivePtr<Skeleton> s = skeleton(5);
    std::vector<Mat4> poses;
    for (uint32_t j = 0; j < 5; ++j) {
      Mat4 bind;
      Quaternion q;
      Quaternion::fromAxisAngle(Vec3(1, 0, 0), 0.3F * static_cast<float>(j), &q);
      Mat4::fromRTS(q, Vec3(-0.5F * static_cast<float>(j), 1, 0), Vec3(1, 2, 1), &bind);
      poses.push_back(bind);
    }
    s->setBindposes(poses);
    SkinningModel* fused = model();
    SkinningModel* plain = model();
    fused->bindSkeleton(s.get(), root.get(), skinnedMesh(5, c.maps));
    plain->bindSkeleton(s.get(), root.get(), skinnedMesh(5, c.maps));
    auto expectRows = [&](SkinningModel* m, const std::vector<Mat4>& worlds) {
      for (uint32_t j = 0; j < 5; ++j) {
        const SkinningModel::BoundJoint& joint = m->getBoundJoints()[j];
        float want[12];
        SkinningModel::packJoint(worlds[j] * poses[j], want);
        for (size_t k = 0; k < joint.buffers.size(); ++k) {
          const float* got = m->getJointData()[joint.buffers[k]].data() + 12 * joint.indices[k];
          for (int f = 0; f < 12; ++f) EXPECT_NEAR(got[f], want[f], 1e-5F) << "joint " << j << " slot " << k << " float " << f;
        }
      }
    };
    auto locals = [&] {
      std::vector<Mat4> out(5);
      for (uint32_t j = 0; j < 5; ++j) Mat4::fromRTS(nodes[j]->getRotation(), nodes[j]->getPosition(), nodes[j]->getScale(), &out[j]);
      return out;
    };
    for (uint32_t stamp = 1; stamp <= 3; ++stamp) {
      Node::resetHasChangedFlags();
      Quaternion q;
      Quaternion::fromAxisAngle(Vec3(0, 0, 1), 0.2F * static_cast<float>(stamp), &q);
      for (uint32_t j = 0; j < 5; ++j) nodes[j]->setRotation(q);
      const std::vector<Mat4> now = locals();
      fused->updateTransform(stamp);
      fused->updateUBOs(stamp);
      plain->updateUBOs(stamp);  // no transform update of its own: the links the other model computed
      expectRows(fused, now);
      expectRows(plain, now);
      EXPECT_EQ(fused->getJointData(), plain->getJointData());
    }
    // An upload of a stamp the transform update did not see packs from the links' last matrices.
    const std::vector<Mat4> last = locals();
    Node::resetHasChangedFlags();
    for (uint32_t j = 0; j < 5; ++j) nodes[j]->setPosition(10, 0, 0);
    fused->updateUBOs(4);
    expectRows(fused, last);
  }
}

TEST_F(SkinningModelTest, RebindingAndBindingWithoutJoints) {
  SkinningModel* m = model();
  IntrusivePtr<Skeleton> s = skeleton(2);
  m->bindSkeleton(s.get(), root.get(), skinnedMesh(2));
  m->updateTransform(1);
  m->updateUBOs(1);
  const std::vector<float> before = m->getJointData()[0];
  gfx::Buffer* buffer = m->getJointUniformBuffers()[0].get();
  // A null mesh clears the joints and keeps buffers and data.
  m->bindSkeleton(s.get(), root.get(), nullptr);
  EXPECT_TRUE(m->getBoundJoints().empty());
  ASSERT_EQ(m->getJointUniformBuffers().size(), 1U);
  EXPECT_EQ(m->getJointUniformBuffers()[0].get(), buffer);
  m->updateUBOs(2);
  EXPECT_EQ(m->getJointData()[0], before);

  // Joints that are not found under the root bind nothing; the bounds stay the mesh's, finite.
  IntrusivePtr<Skeleton> lost(new Skeleton());
  lost->setJoints({"nowhere", "j0/missing"});
  lost->setBindposes({Mat4(), Mat4()});
  SkinningModel* empty = model();
  empty->bindSkeleton(lost.get(), root.get(), skinnedMesh(2));
  EXPECT_TRUE(empty->getBoundJoints().empty());
  empty->updateTransform(1);
  Vec3 lo, hi;
  empty->getModelBounds()->getBoundary(&lo, &hi);
  EXPECT_TRUE(std::isfinite(lo.x) && std::isfinite(hi.x));
  EXPECT_EQ(lo.x, -1.F);
  EXPECT_EQ(hi.x, 1.F);

  // More joints than bind poses: only the joints with all three bind.
  IntrusivePtr<Skeleton> uneven = skeleton(3);
  uneven->setBindposes({Mat4()});
  SkinningModel* few = model();
  few->bindSkeleton(uneven.get(), root.get(), skinnedMesh(3));
  EXPECT_EQ(few->getBoundJoints().size(), 1U);
}

}  // namespace
}  // namespace qn
