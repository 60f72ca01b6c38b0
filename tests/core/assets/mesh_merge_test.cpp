// Merging meshes (layout checks, placed copies, index widths, bounds) and bone-space bounds per skeleton,
// over meshes made from geometry in the test; the skeleton's hash and inverses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/CreateMesh.h"
#include "3d/misc/TypedArrayHelpers.h"
#include "AssetRig.h"
#include "math/MathUtil.h"
#include "math/Quaternion.h"

namespace qn {
namespace {

// Checks that one mesh can be appended to another, with or without a transform, and that bounds in
// bone space are computed and cached per skeleton. The tests make small meshes, merge them, and
// read attributes and indices back as plain vectors to compare with values worked out by hand.
// Merging covers three concerns: whether the layouts match, how the other mesh's indices are
// raised and stored, and how positions, normals and bounds are placed. A refused merge must leave
// the target unchanged. Skeleton hashes link the last tests, since the cached boxes are found by
// them.
class MeshMergeTest : public test::AssetTest {
 protected:
  Mesh* keep(Mesh* m) {
    meshes.emplace_back(m);
    return m;
  }
  // A triangle list of n vertices along x (normals +z) with the given indices, initialised when asked.
  Mesh* make(uint32_t n, const std::vector<uint32_t>& indices, bool init = true, bool bounds = true,
             gfx::Format positionFormat = gfx::Format::RGB32F) {
    IGeometry g;
    // Vertex v lies at (v, v % 2, 0), so three vertices are (0,0,0), (1,1,0) and (2,0,0).
    for (uint32_t v = 0; v < n; ++v) {
      g.positions.insert(g.positions.end(), {static_cast<float>(v), static_cast<float>(v % 2), 0.F});
    }
    // The optional must hold a vector before the loop can insert through it.
    g.normals = std::vector<float>();
    for (uint32_t v = 0; v < n; ++v) g.normals->insert(g.normals->end(), {0.F, 0.F, 1.F});
    // An empty list leaves the geometry without indices altogether, which is not the same as an
    // index list of length 0.
    if (!indices.empty()) g.indices = indices;
    if (bounds) {
      g.minPos = Vec3(0, 0, 0);
      // This is the exact extent of the positions above for two or more vertices.
      g.maxPos = Vec3(static_cast<float>(n - 1), 1, 0);
    }
    if (positionFormat != gfx::Format::RGB32F) {
      g.attributes = gfx::AttributeList{{"a_position", positionFormat, false, 0, false, 0}};
    }
    g.primitiveMode = gfx::PrimitiveMode::TRIANGLE_LIST;
    Mesh* m = keep(MeshUtils::createMesh(g));
    if (init) m->initialize();
    return m;
  }
  void releaseAll() override { meshes.clear(); }
  std::vector<IntrusivePtr<Mesh>> meshes;
};

// Reads an index array of any width into 32-bit values and reports the stored element size. For a
// mesh without indices the result is empty and the width keeps its earlier value, so callers set
// it to 0 first.
std::vector<uint32_t> indicesOf(const IndexArray& a, uint32_t* width) {
  std::vector<uint32_t> out;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (!std::is_same_v<T, std::monostate>) {
          *width = sizeof(typename T::value_type);
          for (uint32_t i = 0; i < t.length(); ++i) out.push_back(t.get(i));
        }
      },
      a);
  return out;
}

// Converts element by element, whatever the stored type. Half floats are read back as uint16_t
// bits, so the half-float test below decodes them with halfToFloat and does not use this.
std::vector<float> floatsOf(const TypedArray& a) {
  std::vector<float> out;
  for (uint32_t i = 0; i < getTypedArrayElementCount(a); ++i) out.push_back(elementToFloat(getTypedArrayElement(a, i)));
  return out;
}

// Repeats 0 to vertices - 1, so cycle(5, 3) gives 0, 1, 2, 0, 1. The vertex count must not be 0
// when indices are wanted.
std::vector<uint32_t> cycle(uint32_t count, uint32_t vertices) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(i % vertices);
  return out;
}

// 90 degrees about z, then moved by (5, 0, 2).
Mat4 placement() {
  Quaternion q;
  Quaternion::fromAxisAngle(Vec3(0, 0, 1), static_cast<float>(M_PI / 2), &q);
  Mat4 m;
  // The rotation comes first and the move second: (x, y, z) goes to (5 - y, x, z + 2), so (2, 0,
  // 0) ends at (5, 2, 2).
  Mat4::fromRT(q, Vec3(5, 0, 2), &m);
  return m;
}

// The quarter turn uses a rounded float angle, so placed values can be off by a tiny amount and
// are not compared exactly.
void expectNear(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4F);
  EXPECT_NEAR(a.y, b.y, 1e-4F);
  EXPECT_NEAR(a.z, b.z, 1e-4F);
}

TEST_F(MeshMergeTest, ValidationComparesFormatsModesAndIndexPresence) {
  Mesh* base = make(3, {0, 1, 2});
  struct Case {
    const char* what;
    Mesh* other;
    bool ok;
  };
  Mesh* renamed = make(3, {0, 1, 2});
  // The struct is copied, changed and assigned back with the same data, which yields a mesh that
  // differs in just this one detail.
  Mesh::IStruct s = renamed->getStruct();
  s.vertexBundles[0].attributes[0].name = "a_elsewhere";
  ASSERT_TRUE(renamed->assign(s, renamed->getData()));
  Mesh* reformatted = make(3, {0, 1, 2}, true, true, gfx::Format::RGB16F);
  Mesh* unindexed = make(3, {});
  Mesh* lines = make(3, {0, 1, 2});
  s = lines->getStruct();
  s.primitives[0].primitiveMode = gfx::PrimitiveMode::LINE_LIST;
  ASSERT_TRUE(lines->assign(s, lines->getData()));
  Mesh* twoPrimitives = make(3, {0, 1, 2});
  s = twoPrimitives->getStruct();
  // The second primitive refers to the same bundles as the first, so only the primitive count
  // differs.
  s.primitives.push_back(s.primitives[0]);
  ASSERT_TRUE(twoPrimitives->assign(s, twoPrimitives->getData()));
  IDynamicGeometry dg;
  dg.positions = makeTypedArray<float>(9);
  Mesh* dynamic = keep(MeshUtils::createDynamicMesh(0, dg));

  const Case cases[] = {
      {"same layout", make(4, {0, 1, 2, 1, 2, 3}), true},
      {"names differ only", renamed, true},
      {"another position format", reformatted, false},
      {"index list on one side", unindexed, false},
      {"another primitive mode", lines, false},
      {"another primitive count", twoPrimitives, false},
      {"dynamic", dynamic, false},
      {"no mesh", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base->validateMergingMesh(c.other), c.ok);
    // The check must give the same answer from either side. The null case has no other side to
    // ask.
    if (c.other != nullptr) EXPECT_EQ(c.other->validateMergingMesh(base), c.ok);
  }
  // A dynamic mesh does not even match itself, so its layout is not what rules it out.
  EXPECT_FALSE(dynamic->validateMergingMesh(dynamic));

  // Validation asked for: a refusal changes nothing.
  const uint32_t before = base->byteLength();
  // The third argument asks for validation before the merge.
  EXPECT_FALSE(base->merge(reformatted, nullptr, true));
  EXPECT_EQ(base->byteLength(), before);
  EXPECT_EQ(base->getStruct().vertexBundles[0].view.count, 3U);
}

TEST_F(MeshMergeTest, MergingTwoMeshesConcatenatesVerticesAndRaisesIndices) {
  Mesh* a = make(3, {0, 1, 2});
  // The three vertices already in the target raise these indices by 3, to 5, 4, 3. Their reversed
  // order shows that the other mesh's own sequence is kept.
  Mesh* b = make(3, {2, 1, 0});
  ASSERT_TRUE(a->merge(b));
  EXPECT_TRUE(a->isInitialized());
  ASSERT_EQ(a->getRenderingSubMeshes().size(), 1U);
  EXPECT_EQ(a->getStruct().vertexBundles[0].view.count, 6U);
  uint32_t width = 0;
  EXPECT_EQ(indicesOf(a->readIndices(0), &width), (std::vector<uint32_t>{0, 1, 2, 5, 4, 3}));
  EXPECT_EQ(width, 1U);  // six indices
  // The index array views the mesh bytes: a write through it changes the mesh.
  IndexArray view = a->readIndices(0);
  ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<uint8_t>>(view));
  std::get<TypedArrayTemp<uint8_t>>(view).set(0, 2);
  EXPECT_EQ(indicesOf(a->readIndices(0), &width)[0], 2U);
  Mesh* wide = make(3, {0, 1, 2});
  IndexArray wideView = wide->readIndices(0);
  ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<uint16_t>>(wideView));
  std::get<TypedArrayTemp<uint16_t>>(wideView).set(2, 0);
  EXPECT_EQ(indicesOf(wide->readIndices(0), &width), (std::vector<uint32_t>{0, 1, 0}));
  EXPECT_EQ(floatsOf(a->readAttribute(0, "a_position")),
            (std::vector<float>{0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0}));
  // The device holds the merged vertices.
  EXPECT_EQ(a->getRenderingSubMeshes()[0]->getVertexBuffers()[0]->getSize(), a->getStruct().vertexBundles[0].view.length);
}

// The merged index width is chosen from both the number of indices and the largest index value. A
// width taken from the count alone would cut off raised indices in the last case.
TEST_F(MeshMergeTest, IndexWidthsFollowCountsAndValues) {
  struct Case {
    uint32_t thisVertices, thisIndices, otherIndices;
    uint32_t width;
  };
  // Of the counts, 6 fits one byte, 300 is past 255 and 70000 is past 65535. In the last case the
  // other mesh's index 2 becomes 2 + 300 = 302.
  const Case cases[] = {
      {3, 3, 3, 1},          // 6 indices
      {3, 200, 100, 2},      // 300 indices
      {3, 40000, 30000, 4},  // 70000 indices
      {300, 3, 3, 2},        // 6 indices, but the other's are raised past 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thisIndices + c.otherIndices);
    std::vector<uint32_t> mine = cycle(c.thisIndices, 3);
    // The cycle only uses vertices 0 to 2, so the last index is set to the final vertex. This mesh
    // then holds a large index of its own, 299.
    if (c.thisVertices > 3) mine.back() = c.thisVertices - 1;
    Mesh* a = make(c.thisVertices, mine);
    Mesh* b = make(3, cycle(c.otherIndices, 3));
    ASSERT_TRUE(a->merge(b));
    const auto& view = *a->getStruct().primitives[0].indexView;
    EXPECT_EQ(view.stride, c.width);
    EXPECT_EQ(view.count, c.thisIndices + c.otherIndices);
    // A typed array can only start at a multiple of its element size, so the index data must be
    // aligned after the vertices.
    EXPECT_EQ(view.offset % c.width, 0U);
    uint32_t width = 0;
    const std::vector<uint32_t> merged = indicesOf(a->readIndices(0), &width);
    ASSERT_EQ(merged.size(), c.thisIndices + c.otherIndices);
    // This mesh's indices come first and keep their values, even when they move to another width.
    EXPECT_EQ(merged[c.thisIndices - 1], mine.back());
    // Example with 100 other indices: the last is 99 % 3 = 0, raised by 3 vertices to 3.
    EXPECT_EQ(merged.back(), (c.otherIndices - 1) % 3 + c.thisVertices);
  }
}

TEST_F(MeshMergeTest, MergingIntoAnUninitialisedMeshMakesAPlacedCopy) {
  Mesh* source = make(3, {0, 1, 2});
  // A mesh that was never given a struct takes over the layout of the other one, and the merge
  // also initialises it.
  Mesh* copy = keep(new Mesh());
  ASSERT_TRUE(copy->merge(source));
  EXPECT_TRUE(copy->isInitialized());
  EXPECT_EQ(floatsOf(copy->readAttribute(0, "a_position")), floatsOf(source->readAttribute(0, "a_position")));
  EXPECT_NE(copy->bytes(), source->bytes());  // a copy, not a share

  const Mat4 m = placement();
  Mesh* placed = keep(new Mesh());
  ASSERT_TRUE(placed->merge(source, &m));
  const std::vector<float> before = floatsOf(source->readAttribute(0, "a_position"));
  const std::vector<float> after = floatsOf(placed->readAttribute(0, "a_position"));
  const std::vector<float> normals = floatsOf(placed->readAttribute(0, "a_normal"));
  ASSERT_EQ(after.size(), 9U);
  for (uint32_t v = 0; v < 3; ++v) {
    Vec3 expected;
    // The expected point is worked out from the source vertex with the same matrix, so this checks
    // the placement for each vertex and not just for the bounds.
    Vec3::transformMat4(Vec3(before[3 * v], before[3 * v + 1], before[3 * v + 2]), m, &expected);
    expectNear(Vec3(after[3 * v], after[3 * v + 1], after[3 * v + 2]), expected);
    // Normals turn with the rotation and are not moved.
    expectNear(Vec3(normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]), Vec3(0, 0, 1));
  }
  // Bounds (0,0,0)-(2,1,0) turned a quarter about z and moved: x in [4, 5], y in [0, 2], z at 2.
  expectNear(*placed->getMinPosition(), Vec3(4, 0, 2));
  expectNear(*placed->getMaxPosition(), Vec3(5, 2, 2));
}

// The normals here lie across the rotation axis, unlike the +z normals made by the fixture, so a
// merge that forgot to turn them would be noticed.
TEST_F(MeshMergeTest, PlacedMergesMoveTheOtherMeshAndItsBounds) {
  // Normals along x turn to y under the quarter turn.
  IGeometry g;
  g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  g.normals = std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0};
  g.indices = std::vector<uint32_t>{0, 1, 2};
  g.minPos = Vec3(0, 0, 0);
  g.maxPos = Vec3(1, 1, 0);
  Mesh* a = make(3, {0, 1, 2});
  Mesh* b = keep(MeshUtils::createMesh(g));
  const Mat4 m = placement();
  ASSERT_TRUE(a->merge(b, &m));
  const std::vector<float> positions = floatsOf(a->readAttribute(0, "a_position"));
  const std::vector<float> normals = floatsOf(a->readAttribute(0, "a_normal"));
  ASSERT_EQ(positions.size(), 18U);
  expectNear(Vec3(positions[0], positions[1], positions[2]), Vec3(0, 0, 0));  // this mesh stays
  // Floats 12 to 14 are vertex 4, which is vertex 1 of the other mesh after the three of this one.
  expectNear(Vec3(positions[12], positions[13], positions[14]), Vec3(5, 1, 2));  // (1,0,0) turned and moved
  // Floats 9 to 11 are the normal of the other mesh's first vertex. (1, 0, 0) becomes (0, 1, 0)
  // and the move is not added.
  expectNear(Vec3(normals[9], normals[10], normals[11]), Vec3(0, 1, 0));
  expectNear(*a->getMinPosition(), Vec3(0, 0, 0));
  // The other's box is placed first and covers x 4 to 5, y 0 to 1 and z at 2. Joined with
  // (0,0,0)-(2,1,0), it gives (0,0,0)-(5,1,2).
  expectNear(*a->getMaxPosition(), Vec3(5, 1, 2));

  // The other without bounds: this mesh's are kept.
  Mesh* c = make(3, {0, 1, 2});
  Mesh* unbounded = make(3, {0, 1, 2}, true, false);
  ASSERT_TRUE(c->merge(unbounded));
  expectNear(*c->getMinPosition(), Vec3(0, 0, 0));
  expectNear(*c->getMaxPosition(), Vec3(2, 1, 0));
}

TEST_F(MeshMergeTest, PlacesHalfFloatPositionsAndRefusesWhatItCannotPlace) {
  const Mat4 m = placement();
  // The source is left uninitialised on purpose: a merge needs only its struct and bytes.
  Mesh* half = make(3, {0, 1, 2}, false, true, gfx::Format::RGB16F);
  Mesh* placed = keep(new Mesh());
  ASSERT_TRUE(placed->merge(half, &m));
  const TypedArray bits = placed->readAttribute(0, "a_position");
  ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<uint16_t>>(bits));
  const auto& raw = std::get<TypedArrayTemp<uint16_t>>(bits);
  // Vertex 2 (2, 0, 0) goes to (5, 2, 2), all exact in halves.
  EXPECT_NEAR(halfToFloat(raw.get(6)), 5.F, 1e-3F);
  EXPECT_NEAR(halfToFloat(raw.get(7)), 2.F, 1e-3F);
  EXPECT_NEAR(halfToFloat(raw.get(8)), 2.F, 1e-3F);

  // Normalised bytes have no placed meaning: refused, nothing changed.
  Mesh* bytesMesh = make(3, {0, 1, 2}, false, true, gfx::Format::RGB8);
  Mesh* target = keep(new Mesh());
  // The refusal has to come before the source data is taken over, or the target would be left
  // filled but not placed.
  EXPECT_FALSE(target->merge(bytesMesh, &m));
  EXPECT_FALSE(target->isInitialized());
  EXPECT_EQ(target->byteLength(), 0U);

  // A partner primitive missing: refused without validation too.
  Mesh* two = make(3, {0, 1, 2});
  Mesh::IStruct s = two->getStruct();
  // Two primitives against one: the second has no counterpart to merge with.
  s.primitives.push_back(s.primitives[0]);
  ASSERT_TRUE(two->assign(s, two->getData()));
  two->initialize();
  Mesh* one = make(3, {0, 1, 2});
  const uint32_t before = two->byteLength();
  EXPECT_FALSE(two->merge(one));
  EXPECT_EQ(two->byteLength(), before);
  // The first primitive does have a partner, so the sizes checked here would reveal a merge that
  // stopped halfway.
  EXPECT_EQ(two->getStruct().primitives.size(), 2U);
  EXPECT_FALSE(two->merge(nullptr));
}

// Skinned geometry: positions, joints (RGBA16UI) and weights (RGBA32F).
Mesh* skinned(const std::vector<float>& positions, const std::vector<float>& joints, const std::vector<float>& weights) {
  IGeometry g;
  g.positions = positions;
  // A vertex has four joint numbers and four weights. The joints are passed as floats and stored
  // as 16-bit unsigned integers.
  g.customAttributes = std::vector<CustomAttribute>{
      {{"a_joints", gfx::Format::RGBA16UI, false, 0, false, 0}, joints},
      {{"a_weights", gfx::Format::RGBA32F, false, 0, false, 0}, weights},
  };
  return MeshUtils::createMesh(g);
}

TEST_F(MeshMergeTest, BoneSpaceBoundsPerJointCachedBySkeletonHash) {
  // The slots filled with joint 0 at weight 0 must not count. Vertex 1 names joint 0 that way, and
  // including it would stretch the box of joint 0, which is expected to be a single point.
  Mesh* mesh = keep(skinned({1, 0, 0, 0, 2, 0, 0, 0, 3, 9, 9, 9},
                            {0, 1, 0, 0, 1, 0, 0, 0, 3, 2, 0, 0, 2, 2, 2, 2},
                            {0.5F, 0.5F, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  IntrusivePtr<Skeleton> skeleton(new Skeleton());
  Mat4 moved;
  // Elements 12 to 14 hold the translation.
  moved.m[12] = 1;
  moved.m[13] = 2;
  moved.m[14] = 3;
  Mat4 scaled;
  scaled.m[0] = scaled.m[5] = scaled.m[10] = 2;
  skeleton->setBindposes({Mat4(), moved, scaled});
  skeleton->setJoints({"a", "a/b", "a/b/c"});

  const auto bounds = mesh->getBoneSpaceBounds(skeleton.get());
  ASSERT_EQ(bounds.size(), 3U);
  // Joint 0: vertex 0 only. Joint 1: vertices 0 and 1, moved. Joint 2: vertex 2 names joint 3 (past the
  // bind poses) and vertex 3 weighs nothing, so no vertex uses it.
  ASSERT_TRUE(bounds[0] != nullptr);
  expectNear(bounds[0]->center, Vec3(1, 0, 0));
  // The bind pose is the identity and one vertex is involved, so the box has no extent.
  expectNear(bounds[0]->halfExtents, Vec3(0, 0, 0));
  ASSERT_TRUE(bounds[1] != nullptr);
  Vec3 lo, hi;
  bounds[1]->getBoundary(&lo, &hi);
  // Vertex 0 moves to (2, 2, 3) and vertex 1 to (1, 4, 3). The box spans the two.
  expectNear(lo, Vec3(1, 2, 3));
  expectNear(hi, Vec3(2, 4, 3));
  EXPECT_TRUE(bounds[2] == nullptr);

  // Same hash: the cached boxes, not a new computation.
  IntrusivePtr<Skeleton> twin(new Skeleton());
  // The twin gets no joints and still has the same hash, so the hash depends on the bind poses
  // alone.
  twin->setBindposes(skeleton->getBindposes());
  ASSERT_EQ(twin->getHash(), skeleton->getHash());
  const auto again = mesh->getBoneSpaceBounds(twin.get());
  ASSERT_EQ(again.size(), 3U);
  // The pointers are compared, since equal boxes could also come from a second computation.
  EXPECT_EQ(again[0].get(), bounds[0].get());
  EXPECT_EQ(again[1].get(), bounds[1].get());

  // No skinning attributes: one null per bind pose.
  Mesh* plain = make(3, {0, 1, 2});
  const auto none = plain->getBoneSpaceBounds(skeleton.get());
  ASSERT_EQ(none.size(), 3U);
  for (const auto& b : none) EXPECT_TRUE(b == nullptr);
  // Without a skeleton there are no bind poses to count, so the list is empty and holds no nulls.
  EXPECT_TRUE(plain->getBoneSpaceBounds(nullptr).empty());
}

TEST_F(MeshMergeTest, AttributeLookupFindsTheFirstListedBundle) {
  Mesh* mesh = keep(skinned({1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}));
  // A second bundle listed first that also holds "a_weights": the lookup takes it.
  Mesh::IStruct s = mesh->getStruct();
  Mesh::IVertexBundle extra = s.vertexBundles[0];
  extra.attributes = {{"a_other", gfx::Format::RGB32F, false, 0, false, 0}, {"a_weights", gfx::Format::RGBA32F, false, 0, false, 0}};
  // 12 bytes for the three floats and 16 for the four weights make a vertex of 28 bytes, and the
  // bundle holds one vertex.
  extra.view.length = 28;
  extra.view.stride = 28;
  s.vertexBundles.push_back(extra);
  // The search follows this list and not the order of the bundles in the struct, so bundle 1 is
  // looked at before bundle 0. Names it lacks, such as "a_position", are still found in bundle 0.
  s.primitives[0].vertexBundelIndices = {1, 0};
  ASSERT_TRUE(mesh->assign(s, mesh->getData()));
  struct Case {
    const char* name;
    int bundle;
    int index;
  };
  const Case cases[] = {{"a_position", 0, 0}, {"a_joints", 0, 1}, {"a_weights", 1, 1}, {"a_missing", -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0, bundle = -1, index = -1;
    mesh->accessAttribute(0, c.name, [&](const Mesh::IVertexBundle& b, uint32_t i) {
      ++calls;
      // Comparing addresses requires the callback to receive the bundle inside the mesh's struct.
      // A copy would be reported as bundle 0.
      bundle = &b == &mesh->getStruct().vertexBundles[1] ? 1 : 0;
      index = static_cast<int>(i);
    });
    EXPECT_EQ(calls, c.bundle < 0 ? 0 : 1);
    EXPECT_EQ(bundle, c.bundle);
    EXPECT_EQ(index, c.index);
  }
  int calls = 0;
  // The mesh has one primitive, so index 1 is out of range and the callback is not run.
  mesh->accessAttribute(1, "a_position", [&](const Mesh::IVertexBundle&, uint32_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// The hash is made from a text form of the bind poses, so the text format is part of the result:
// changing the number of decimals or the separators would change the hashes.
TEST(SkeletonTest, HashInversesAndValidation) {
  IntrusivePtr<Skeleton> s(new Skeleton());
  // Without bind poses the hash has this fixed value.
  EXPECT_EQ(s->getHash(), 666U);
  EXPECT_TRUE(s->getInverseBindposes().empty());
  EXPECT_FALSE(s->validate());

  IntrusivePtr<Skeleton> one(new Skeleton());
  one->setBindposes({Mat4()});
  EXPECT_EQ(Skeleton::hashText(one->getBindposes()),
            "1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00\n");
  EXPECT_EQ(one->getHash(), 660016434U);
  EXPECT_FALSE(one->validate());  // bind poses without joints
  one->setJoints({"root"});
  EXPECT_TRUE(one->validate());
  IntrusivePtr<Skeleton> jointsOnly(new Skeleton());
  jointsOnly->setJoints({"root"});
  // Validation needs both lists: neither bind poses alone nor joints alone will do.
  EXPECT_FALSE(jointsOnly->validate());

  Mat4 negative;
  negative.m[0] = -0.5F;
  negative.m[1] = -0.F;
  negative.m[2] = -0.001F;
  // Values have two decimals and keep the minus sign even when they round to zero, as -0.0 and
  // -0.001 do. The 16 characters end inside the third number.
  EXPECT_EQ(Skeleton::hashText({negative}).substr(0, 16), "-0.50 -0.00 -0.0");

  // A stored hash is kept until the bind poses change; new bind poses drop the inverses and the hash of the
  // old ones, so skinning never uses inverses of poses the skeleton no longer has.
  one->setHash(5);
  EXPECT_EQ(one->getHash(), 5U);
  Mat4 twice;
  twice.m[0] = twice.m[5] = twice.m[10] = 2;
  one->setBindposes({twice});
  EXPECT_NE(one->getHash(), 5U);
  // The list is held by value, because the next change of the bind poses drops the skeleton's own
  // inverses.
  const std::vector<Mat4> inverses = one->getInverseBindposes();
  ASSERT_EQ(inverses.size(), 1U);
  // The inverse of a scale by 2 is a scale by 0.5.
  EXPECT_FLOAT_EQ(inverses[0].m[0], 0.5F);
  one->setBindposes({Mat4()});
  EXPECT_FLOAT_EQ(one->getInverseBindposes()[0].m[0], 1.0F);
  // Going back to the identity pose brings back the first hash, although the joints were set in
  // between.
  EXPECT_EQ(one->getHash(), 660016434U);
}

}  // namespace
}  // namespace qn
