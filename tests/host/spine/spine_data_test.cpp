// Atlases, skeleton data and the JSON and binary readers: every section read, both formats equal,
// malformed input refused without leaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SpineSupport.h"
#include "spine/SkeletonBinary.h"
#include "spine/SkeletonJson.h"
#include "support/TempDir.h"

namespace {

using namespace spine;
using qn::test::kAtlas;
using qn::test::kSkeletonJson;

// A String with no text can hold a null buffer, and building a std::string from null is undefined.
// Null therefore becomes "", so an unset string and an empty one compare equal throughout these
// tests.
std::string str(const String& s) { return s.buffer() != nullptr ? s.buffer() : ""; }

// Routes the runtime's allocations through a tracker for the length of one test and fails that
// test if a block is left over. A test must give back all runtime objects inside its own body,
// because the check runs in TearDown, before the fixture's members are destroyed.
class SpineDataTest : public ::testing::Test {
 protected:
  // The hook has to be in place before the first runtime object is made; a block taken earlier
  // would be unknown to the tracker when it is freed.
  void SetUp() override { SpineExtension::setInstance(&tracking); }
  void TearDown() override {
    // The tracker is a member and dies with the fixture, so the global pointer to it is dropped
    // first.
    SpineExtension::setInstance(nullptr);
    // Locals of the test body are already gone at this point, so whatever is still in the live set
    // is a leak, including blocks left by input that a reader refused halfway.
    EXPECT_TRUE(tracking.live.empty()) << tracking.live.size() << " blocks not given back";
    // Counts frees of blocks the tracker never handed out, which the live set alone would not
    // show.
    EXPECT_EQ(tracking.foreignFrees, 0);
  }

  // The caller owns the atlas. "assets" is the directory put before page names, so "hero.png"
  // becomes "assets/hero.png". The atlas calls the loader again when it is destroyed, so the
  // loader must outlive it.
  Atlas* makeAtlas() { return new Atlas(kAtlas, static_cast<int>(std::strlen(kAtlas)), "assets", &loader); }

  // Declared before the loader, and destroyed after it. Tests read its counters through TearDown.
  qn::test::TrackingExtension tracking;
  qn::test::RecordingTextureLoader loader;
};

TEST_F(SpineDataTest, AtlasReadsPagesRegionsAndTextureCoordinates) {
  // Held by pointer so the test can destroy the atlas midway and still look at the loader
  // afterwards.
  std::unique_ptr<Atlas> atlas(makeAtlas());
  // Checked first, because a refused atlas is empty and the page lookups below would then index
  // out of range.
  ASSERT_EQ(str(atlas->getError()), "");
  ASSERT_EQ(atlas->getPages().size(), 2U);
  ASSERT_EQ(atlas->getRegions().size(), 4U);
  AtlasPage* hero = atlas->getPages()[0];
  EXPECT_EQ(str(hero->name), "hero.png");
  EXPECT_EQ(str(hero->texturePath), "assets/hero.png");
  EXPECT_EQ(hero->width, 256);
  EXPECT_EQ(hero->height, 128);
  EXPECT_EQ(hero->format, Format_RGBA8888);
  EXPECT_EQ(hero->minFilter, TextureFilter_Linear);
  EXPECT_EQ(hero->magFilter, TextureFilter_MipMapLinearLinear);
  EXPECT_EQ(hero->uWrap, TextureWrap_ClampToEdge);
  AtlasPage* extra = atlas->getPages()[1];
  EXPECT_EQ(extra->format, Format_RGB565);
  EXPECT_EQ(extra->minFilter, TextureFilter_Nearest);
  EXPECT_EQ(extra->uWrap, TextureWrap_Repeat);
  EXPECT_EQ(extra->vWrap, TextureWrap_Repeat);
  // The whole vector is compared, so this fixes the order of the loads as well as their number:
  // one for each page, in page order.
  EXPECT_EQ(loader.loaded, (std::vector<std::string>{"assets/hero.png", "assets/extra.png"}));
  // The page keeps the very pointer the loader gave it, here the address of the loader's first
  // counter; nothing is copied or wrapped.
  EXPECT_EQ(hero->getRendererObject(), &loader.textures[0]);

  struct Expect {
    const char* name;
    AtlasPage* page;
    // Texture coordinates are pixel positions divided by the page size. For "body" the left edge
    // is 2 / 256 and the right edge (2 + 64) / 256; the top is 4 / 128 and the bottom (4 + 32) /
    // 128.
    float u, v, u2, v2;
    bool rotate;
    int degrees, origW, origH, offX, offY, index;
  };
  // In the "skin" row the footprint on the page is 90 - 70 = 20 wide and 44 - 4 = 40 high, so the
  // upright image is 40 by 20. Its original size is 50 by 30 and its offsets are 4 and 6. "frame"
  // works the same way: 20 by 10 on the page, 10 by 20 upright.
  const Expect table[] = {
      {"body", hero, 2 / 256.F, 4 / 128.F, 66 / 256.F, 36 / 128.F, false, 0, 64, 32, 0, 0, -1},
      // Rotated: the page footprint is height x width.
      {"skin", hero, 70 / 256.F, 4 / 128.F, 90 / 256.F, 44 / 128.F, true, 90, 50, 30, 4, 6, -1},
      {"nine", hero, 120 / 256.F, 4 / 128.F, 136 / 256.F, 20 / 128.F, false, 0, 16, 16, 0, 0, 3},
      {"frame", extra, 0, 0, 20 / 64.F, 10 / 64.F, true, 90, 10, 20, 0, 0, 1},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    AtlasRegion* r = atlas->findRegion(e.name);
    // Stops the test on a missing region, since the checks below dereference it.
    ASSERT_NE(r, nullptr);
    // Compares pointers, so a region must refer to the page object the atlas itself holds.
    EXPECT_EQ(r->page, e.page);
    EXPECT_FLOAT_EQ(r->u, e.u);
    EXPECT_FLOAT_EQ(r->v, e.v);
    EXPECT_FLOAT_EQ(r->u2, e.u2);
    EXPECT_FLOAT_EQ(r->v2, e.v2);
    EXPECT_EQ(r->rotate, e.rotate);
    EXPECT_EQ(r->degrees, e.degrees);
    EXPECT_EQ(r->originalWidth, e.origW);
    EXPECT_EQ(r->originalHeight, e.origH);
    EXPECT_EQ(r->offsetX, e.offX);
    EXPECT_EQ(r->offsetY, e.offY);
    EXPECT_EQ(r->index, e.index);
  }
  AtlasRegion* nine = atlas->findRegion("nine");
  // Sizes are asserted before indexing; a region without these lines would have nothing at
  // positions 2 and 3.
  ASSERT_EQ(nine->splits.size(), 4U);
  ASSERT_EQ(nine->pads.size(), 4U);
  EXPECT_EQ(nine->splits[2], 5);
  EXPECT_EQ(nine->pads[3], 4);
  // An unknown name gives null instead of an error, so callers have to test the result.
  EXPECT_EQ(atlas->findRegion("missing"), nullptr);

  // Flipping replaces each v by 1 - v and does not swap the pair. For "body", v goes from 0.03125
  // to 0.96875 and v2 from 0.28125 to 0.71875, so v is the larger of the two afterwards.
  atlas->flipV();
  EXPECT_FLOAT_EQ(atlas->findRegion("body")->v, 1 - 4 / 128.F);
  EXPECT_FLOAT_EQ(atlas->findRegion("body")->v2, 1 - 36 / 128.F);
  // Destroying the atlas is what unloads textures, one call for each of its two pages. The reset
  // is explicit so the count can be read while the loader is still alive.
  atlas.reset();
  EXPECT_EQ(loader.unloaded, 2);
}

TEST_F(SpineDataTest, AtlasFileIsReadThroughTheExtensionAndPagesSitBesideIt) {
  // A directory made for this test, so the expected texture path can be built from it exactly.
  const std::string dirPath = qn::test::makeTempDir("spine");
  std::string path = dirPath + "/hero.atlas";
  // The temporary stream is closed at the end of this statement, so the text is fully on disk
  // before the atlas opens it.
  std::ofstream(path) << kAtlas;
  {
    // The last argument turns texture creation off. Pages and their paths are still filled in, but
    // the loader is never called.
    Atlas atlas(String(path.c_str()), &loader, false);
    EXPECT_EQ(atlas.getPages().size(), 2U);
    // No directory is passed for the textures; it is taken from the atlas file's own path.
    EXPECT_EQ(str(atlas.getPages()[0]->texturePath), dirPath + "/hero.png");
    EXPECT_TRUE(loader.loaded.empty()) << "textures are not created when asked not to";
  }
  // An unreadable file does not throw. The object is still built, with no pages and an error that
  // names the path, so callers must look at getError.
  Atlas missing(String((dirPath + "/none.atlas").c_str()), &loader);
  EXPECT_EQ(missing.getPages().size(), 0U);
  EXPECT_EQ(str(missing.getError()), "Unable to read atlas file: " + dirPath + "/none.atlas");
}

TEST_F(SpineDataTest, BrokenAtlasLinesLeaveAnEmptyAtlasWithAnError) {
  const char* page = "p.png\nsize: 64, 64\n";
  // Each row has one fault. Some are caught while reading a line, such as one number where a size
  // needs two, or 99999999999, which does not fit in a 32-bit int. Others depend on context: a pad
  // line needs a split line before it, and a region needs its page's size, because its texture
  // coordinates are fractions of that size.
  const std::vector<std::pair<const char*, std::string>> table = {
      {"bad size", "p.png\nsize: 64\nr\n  xy: 0, 0\n"},
      {"negative size", "p.png\nsize: -4, 64\n"},
      {"unknown format", std::string("p.png\nformat: RGB999\n")},
      {"bad filter", std::string("p.png\nfilter: Linear\n")},
      {"bad repeat", std::string("p.png\nrepeat: z\n")},
      {"unknown page key", std::string("p.png\ncolour: 1\n")},
      {"bad rotate", std::string(page) + "r\n  rotate: maybe\n"},
      {"bad xy", std::string(page) + "r\n  xy: 1, two\n"},
      {"too many values", std::string(page) + "r\n  xy: 1, 2, 3, 4, 5\n"},
      {"huge number", std::string(page) + "r\n  xy: 99999999999, 1\n"},
      {"pad before split", std::string(page) + "r\n  pad: 1, 2, 3, 4\n"},
      {"unknown region key", std::string(page) + "r\n  flavour: sweet\n"},
      {"region without page size", "p.png\nr\n  xy: 0, 0\n  size: 4, 4\n"},
  };
  for (auto& [what, text] : table) {
    SCOPED_TRACE(what);
    Atlas atlas(text.data(), static_cast<int>(text.size()), "", &loader);
    // Refusal is all or nothing. In the rows where a good page line comes before the fault, that
    // page is dropped too, so nobody sees a half-read atlas.
    EXPECT_EQ(atlas.getPages().size(), 0U);
    EXPECT_EQ(atlas.getRegions().size(), 0U);
    EXPECT_FALSE(atlas.getError().isEmpty());
  }
  // The loader is shared by all rows, so one check after the loop covers them. It holds only if
  // textures are loaded after the whole text has been accepted, not page by page while parsing.
  EXPECT_TRUE(loader.loaded.empty()) << "a refused atlas loads no texture";
}

// Field-by-field comparison of two skeleton data, section by section.
void expectEqualAttachments(Attachment* a, Attachment* b);

// With the default tolerance of 0 the values must match exactly. Also used for vectors of integers
// such as bone indices and triangles, which EXPECT_NEAR compares as doubles. The size assertion
// keeps the loop inside both vectors; it leaves only this helper, and the caller carries on.
template <typename T>
void expectFloats(Vector<T>& a, Vector<T>& b, float tolerance = 0) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "at " << i;
}

// The tolerance absorbs float rounding but is far below 1 / 255, about 0.0039, so a channel that
// is off by one 8-bit step still fails.
void expectColor(const Color& a, const Color& b) {
  EXPECT_NEAR(a.r, b.r, 1e-6);
  EXPECT_NEAR(a.g, b.g, 1e-6);
  EXPECT_NEAR(a.b, b.b, 1e-6);
  EXPECT_NEAR(a.a, b.a, 1e-6);
}

// Shared by the attachment classes that carry vertices: meshes, paths, clipping polygons and
// bounding boxes.
void expectVertexAttachments(VertexAttachment* a, VertexAttachment* b) {
  EXPECT_EQ(a->getWorldVerticesLength(), b->getWorldVerticesLength());
  expectFloats(a->getBones(), b->getBones());
  expectFloats(a->getVertices(), b->getVertices());
  // The two attachments belong to different skeletons, so their pointers can't be compared with
  // each other. What must agree is whether each one is its own deform source; a linked mesh that
  // takes its parent's deform gives false on both sides.
  EXPECT_EQ(a->getDeformAttachment() == a, b->getDeformAttachment() == b);
}

// Checks that both sides have the same class, then picks the branch from a alone. The skins
// section passes the result of a lookup as b, so a missing attachment arrives here as null and
// fails the second assertion.
void expectEqualAttachments(Attachment* a, Attachment* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // This assertion is what makes the casts of b below valid: each branch tests only a's class and
  // casts both.
  ASSERT_STREQ(a->getRTTI().getClassName(), b->getRTTI().getClassName());
  EXPECT_EQ(str(a->getName()), str(b->getName()));
  if (a->getRTTI().isExactly(RegionAttachment::rtti)) {
    auto *x = static_cast<RegionAttachment*>(a), *y = static_cast<RegionAttachment*>(b);
    EXPECT_EQ(str(x->getPath()), str(y->getPath()));
    // The loop works because these getters share one signature; a getter with another return type
    // or constness could not join the list.
    for (auto get : {&RegionAttachment::getX, &RegionAttachment::getY, &RegionAttachment::getRotation,
                     &RegionAttachment::getScaleX, &RegionAttachment::getScaleY, &RegionAttachment::getWidth,
                     &RegionAttachment::getHeight}) {
      EXPECT_FLOAT_EQ((x->*get)(), (y->*get)());
    }
    expectColor(x->getColor(), y->getColor());
    // Corner offsets are derived from position, rotation, scale and size, so rounding is allowed
    // here, while the texture coordinates below must match exactly.
    expectFloats(x->getOffset(), y->getOffset(), 1e-5F);
    expectFloats(x->getUVs(), y->getUVs());
  } else if (a->getRTTI().isExactly(MeshAttachment::rtti)) {
    auto *x = static_cast<MeshAttachment*>(a), *y = static_cast<MeshAttachment*>(b);
    expectVertexAttachments(x, y);
    EXPECT_EQ(str(x->getPath()), str(y->getPath()));
    expectFloats(x->getRegionUVs(), y->getRegionUVs());
    expectFloats(x->getUVs(), y->getUVs());
    expectFloats(x->getTriangles(), y->getTriangles());
    expectFloats(x->getEdges(), y->getEdges());
    EXPECT_EQ(x->getHullLength(), y->getHullLength());
    EXPECT_FLOAT_EQ(x->getWidth(), y->getWidth());
    EXPECT_FLOAT_EQ(x->getHeight(), y->getHeight());
    expectColor(x->getColor(), y->getColor());
    // Presence first, then the name: each skeleton has its own parent mesh object, so the pointers
    // differ even when the data is equal.
    EXPECT_EQ(x->getParentMesh() == nullptr, y->getParentMesh() == nullptr);
    if (x->getParentMesh() != nullptr) {
      EXPECT_EQ(str(x->getParentMesh()->getName()), str(y->getParentMesh()->getName()));
    }
  } else if (a->getRTTI().isExactly(PathAttachment::rtti)) {
    auto *x = static_cast<PathAttachment*>(a), *y = static_cast<PathAttachment*>(b);
    expectVertexAttachments(x, y);
    expectFloats(x->getLengths(), y->getLengths());
    EXPECT_EQ(x->isClosed(), y->isClosed());
    EXPECT_EQ(x->isConstantSpeed(), y->isConstantSpeed());
    expectColor(x->getColor(), y->getColor());
  } else if (a->getRTTI().isExactly(PointAttachment::rtti)) {
    auto *x = static_cast<PointAttachment*>(a), *y = static_cast<PointAttachment*>(b);
    EXPECT_FLOAT_EQ(x->getX(), y->getX());
    EXPECT_FLOAT_EQ(x->getY(), y->getY());
    EXPECT_FLOAT_EQ(x->getRotation(), y->getRotation());
    expectColor(x->getColor(), y->getColor());
  } else if (a->getRTTI().isExactly(ClippingAttachment::rtti)) {
    auto *x = static_cast<ClippingAttachment*>(a), *y = static_cast<ClippingAttachment*>(b);
    expectVertexAttachments(x, y);
    // Compared by name, since the slot objects differ. Both clips need an end slot here, as the
    // pointer is followed without a test.
    EXPECT_EQ(str(x->getEndSlot()->getName()), str(y->getEndSlot()->getName()));
    expectColor(x->getColor(), y->getColor());
  } else if (a->getRTTI().isExactly(BoundingBoxAttachment::rtti)) {
    auto *x = static_cast<BoundingBoxAttachment*>(a), *y = static_cast<BoundingBoxAttachment*>(b);
    expectVertexAttachments(x, y);
    expectColor(x->getColor(), y->getColor());
  } else {
    // A class without a branch fails loudly here; otherwise an attachment type added to the
    // fixture would count as equal without a single field being compared.
    ADD_FAILURE() << "unexpected attachment class " << a->getRTTI().getClassName();
  }
}

// An unchecked cast: the caller must have tested the timeline's class first. T may be a base
// class, as it is for the timelines that build on TranslateTimeline.
template <typename T>
Vector<float>& framesOf(Timeline* t) {
  return static_cast<T*>(t)->getFrames();
}

// Runs three separate stages: identity, then curves, then the frames of the particular class. They
// are not one chain, because a deform timeline goes through the first and also has curves to
// compare in the second.
void expectEqualTimelines(Timeline* a, Timeline* b) {
  // Guards the casts of b, as each test below looks at a only.
  ASSERT_STREQ(a->getRTTI().getClassName(), b->getRTTI().getClassName());
  SCOPED_TRACE(a->getRTTI().getClassName());
  if (a->getRTTI().isExactly(DeformTimeline::rtti)) {
    auto *x = static_cast<DeformTimeline*>(a), *y = static_cast<DeformTimeline*>(b);
    EXPECT_EQ(x->getSlotIndex(), y->getSlotIndex());
    // A deform timeline is identified by its slot and its attachment's name; other timelines are
    // identified by property id.
    EXPECT_EQ(str(x->getAttachment()->getName()), str(y->getAttachment()->getName()));
    expectFloats(x->getFrames(), y->getFrames());
    ASSERT_EQ(x->getVertices().size(), y->getVertices().size());
    // One vector of vertex values for each key. The outer sizes are asserted above, and
    // expectFloats checks the inner ones.
    for (size_t i = 0; i < x->getVertices().size(); ++i) expectFloats(x->getVertices()[i], y->getVertices()[i], 1e-5F);
  } else {
    EXPECT_EQ(a->getPropertyId(), b->getPropertyId());
  }
  // Applies to timelines that interpolate between keys. Attachment, draw order and event timelines
  // have no curves and skip it.
  if (a->getRTTI().instanceOf(CurveTimeline::rtti)) {
    auto *x = static_cast<CurveTimeline*>(a), *y = static_cast<CurveTimeline*>(b);
    ASSERT_EQ(x->getFrameCount(), y->getFrameCount());
    // The loosest tolerance in the comparison, because the stored curve values are computed from
    // control points and collect more rounding than plain keys.
    expectFloats(x->getCurves(), y->getCurves(), 1e-4F);
  }
  if (a->getRTTI().isExactly(AttachmentTimeline::rtti)) {
    auto *x = static_cast<AttachmentTimeline*>(a), *y = static_cast<AttachmentTimeline*>(b);
    expectFloats(x->getFrames(), y->getFrames());
    // An attachment timeline has one name for each frame, so the frame count bounds the loop; a
    // key that clears the slot compares as "".
    for (size_t i = 0; i < x->getFrames().size(); ++i) EXPECT_EQ(str(x->getAttachmentNames()[i]), str(y->getAttachmentNames()[i]));
  } else if (a->getRTTI().isExactly(DrawOrderTimeline::rtti)) {
    auto *x = static_cast<DrawOrderTimeline*>(a), *y = static_cast<DrawOrderTimeline*>(b);
    expectFloats(x->getFrames(), y->getFrames());
    ASSERT_EQ(x->getDrawOrders().size(), y->getDrawOrders().size());
    // Each draw order is a list of slot indices, compared in sequence, so two orders with the same
    // slots in different places fail.
    for (size_t i = 0; i < x->getDrawOrders().size(); ++i) expectFloats(x->getDrawOrders()[i], y->getDrawOrders()[i]);
  } else if (a->getRTTI().isExactly(EventTimeline::rtti)) {
    auto *x = static_cast<EventTimeline*>(a), *y = static_cast<EventTimeline*>(b);
    expectFloats(x->getFrames(), y->getFrames());
    for (size_t i = 0; i < x->getEvents().size(); ++i) {
      Event *e = x->getEvents()[i], *f = y->getEvents()[i];
      // The event's data belongs to its own skeleton, so it is matched by name. The values below
      // are those of the key, which can differ from the event's defaults.
      EXPECT_EQ(str(e->getData().getName()), str(f->getData().getName()));
      EXPECT_EQ(e->getIntValue(), f->getIntValue());
      EXPECT_FLOAT_EQ(e->getFloatValue(), f->getFloatValue());
      EXPECT_EQ(str(e->getStringValue()), str(f->getStringValue()));
      EXPECT_FLOAT_EQ(e->getVolume(), f->getVolume());
      EXPECT_FLOAT_EQ(e->getBalance(), f->getBalance());
    }
  } else if (a->getRTTI().isExactly(RotateTimeline::rtti)) {
    expectFloats(framesOf<RotateTimeline>(a), framesOf<RotateTimeline>(b));
  } else if (a->getRTTI().instanceOf(TranslateTimeline::rtti)) {
    // Selected with instanceOf, so the classes derived from TranslateTimeline land here too and
    // have their frames compared.
    expectFloats(framesOf<TranslateTimeline>(a), framesOf<TranslateTimeline>(b));
  } else if (a->getRTTI().isExactly(ColorTimeline::rtti)) {
    // Channels may be off by float rounding only, as in expectColor.
    expectFloats(framesOf<ColorTimeline>(a), framesOf<ColorTimeline>(b), 1e-6F);
  } else if (a->getRTTI().isExactly(TwoColorTimeline::rtti)) {
    expectFloats(framesOf<TwoColorTimeline>(a), framesOf<TwoColorTimeline>(b), 1e-6F);
  } else if (a->getRTTI().isExactly(IkConstraintTimeline::rtti)) {
    expectFloats(framesOf<IkConstraintTimeline>(a), framesOf<IkConstraintTimeline>(b));
  } else if (a->getRTTI().isExactly(TransformConstraintTimeline::rtti)) {
    expectFloats(framesOf<TransformConstraintTimeline>(a), framesOf<TransformConstraintTimeline>(b));
  } else if (a->getRTTI().instanceOf(PathConstraintPositionTimeline::rtti)) {
    // Also selected with instanceOf, so timelines derived from the position timeline share this
    // branch.
    expectFloats(framesOf<PathConstraintPositionTimeline>(a), framesOf<PathConstraintPositionTimeline>(b));
  } else if (a->getRTTI().isExactly(PathConstraintMixTimeline::rtti)) {
    expectFloats(framesOf<PathConstraintMixTimeline>(a), framesOf<PathConstraintMixTimeline>(b));
  }
}

using Section = std::function<void(SkeletonData&, SkeletonData&)>;

// Returns named comparisons that each take the two skeletons. They are separate functions so that
// a fatal assertion leaves only its own section, and a mismatch in the bones does not hide one in
// the animations. The table is built once, on the first call.
const std::vector<std::pair<const char*, Section>>& sections() {
  static const std::vector<std::pair<const char*, Section>> table = {
      {"header",
       [](SkeletonData& a, SkeletonData& b) {
         EXPECT_EQ(str(a.getHash()), str(b.getHash()));
         EXPECT_EQ(str(a.getVersion()), str(b.getVersion()));
         EXPECT_EQ(str(a.getImagesPath()), str(b.getImagesPath()));
         EXPECT_EQ(str(a.getAudioPath()), str(b.getAudioPath()));
         for (auto get : {&SkeletonData::getX, &SkeletonData::getY, &SkeletonData::getWidth, &SkeletonData::getHeight,
                          &SkeletonData::getFps}) {
           EXPECT_FLOAT_EQ((a.*get)(), (b.*get)());
         }
       }},
      {"bones",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getBones().size(), b.getBones().size());
         for (size_t i = 0; i < a.getBones().size(); ++i) {
           BoneData *x = a.getBones()[i], *y = b.getBones()[i];
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           EXPECT_EQ(x->getIndex(), y->getIndex());
           // A root bone has no parent and counts as -1, so a root on one side and a child on the
           // other fail without following a null pointer.
           EXPECT_EQ(x->getParent() == nullptr ? -1 : x->getParent()->getIndex(),
                     y->getParent() == nullptr ? -1 : y->getParent()->getIndex());
           for (auto get : {&BoneData::getX, &BoneData::getY, &BoneData::getRotation, &BoneData::getScaleX,
                            &BoneData::getScaleY, &BoneData::getShearX, &BoneData::getShearY, &BoneData::getLength}) {
             EXPECT_FLOAT_EQ((x->*get)(), (y->*get)());
           }
           EXPECT_EQ(x->getTransformMode(), y->getTransformMode());
           EXPECT_EQ(x->getSkinRequired(), y->getSkinRequired());
           expectColor(x->getColor(), y->getColor());
         }
       }},
      {"slots",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getSlots().size(), b.getSlots().size());
         for (size_t i = 0; i < a.getSlots().size(); ++i) {
           SlotData *x = a.getSlots()[i], *y = b.getSlots()[i];
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           EXPECT_EQ(x->getBoneData().getIndex(), y->getBoneData().getIndex());
           expectColor(x->getColor(), y->getColor());
           EXPECT_EQ(x->hasDarkColor(), y->hasDarkColor());
           // The dark colour has a meaning only when the slot has one. The flags are compared on
           // the line above, so a difference in presence is still reported.
           if (x->hasDarkColor()) expectColor(x->getDarkColor(), y->getDarkColor());
           EXPECT_EQ(str(x->getAttachmentName()), str(y->getAttachmentName()));
           EXPECT_EQ(x->getBlendMode(), y->getBlendMode());
         }
       }},
      {"ik",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getIkConstraints().size(), b.getIkConstraints().size());
         for (size_t i = 0; i < a.getIkConstraints().size(); ++i) {
           IkConstraintData *x = a.getIkConstraints()[i], *y = b.getIkConstraints()[i];
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           EXPECT_EQ(x->getOrder(), y->getOrder());
           EXPECT_EQ(x->getSkinRequired(), y->getSkinRequired());
           ASSERT_EQ(x->getBones().size(), y->getBones().size());
           // Order matters as well as membership: the bones of a constraint form a chain, and
           // swapping them would change the result.
           for (size_t k = 0; k < x->getBones().size(); ++k) EXPECT_EQ(x->getBones()[k]->getIndex(), y->getBones()[k]->getIndex());
           // Targets are compared by index because each skeleton has its own bone objects.
           EXPECT_EQ(x->getTarget()->getIndex(), y->getTarget()->getIndex());
           EXPECT_FLOAT_EQ(x->getMix(), y->getMix());
           EXPECT_FLOAT_EQ(x->getSoftness(), y->getSoftness());
           EXPECT_EQ(x->getBendDirection(), y->getBendDirection());
           EXPECT_EQ(x->getCompress(), y->getCompress());
           EXPECT_EQ(x->getStretch(), y->getStretch());
           EXPECT_EQ(x->getUniform(), y->getUniform());
         }
       }},
      {"transform",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getTransformConstraints().size(), b.getTransformConstraints().size());
         for (size_t i = 0; i < a.getTransformConstraints().size(); ++i) {
           TransformConstraintData *x = a.getTransformConstraints()[i], *y = b.getTransformConstraints()[i];
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           EXPECT_EQ(x->getOrder(), y->getOrder());
           EXPECT_EQ(x->getTarget()->getIndex(), y->getTarget()->getIndex());
           EXPECT_EQ(x->getBones().size(), y->getBones().size());
           for (auto get : {&TransformConstraintData::getOffsetRotation, &TransformConstraintData::getOffsetX,
                            &TransformConstraintData::getOffsetY, &TransformConstraintData::getOffsetScaleX,
                            &TransformConstraintData::getOffsetScaleY, &TransformConstraintData::getOffsetShearY,
                            &TransformConstraintData::getRotateMix, &TransformConstraintData::getTranslateMix,
                            &TransformConstraintData::getScaleMix, &TransformConstraintData::getShearMix}) {
             EXPECT_FLOAT_EQ((x->*get)(), (y->*get)());
           }
           EXPECT_EQ(x->isLocal(), y->isLocal());
           EXPECT_EQ(x->isRelative(), y->isRelative());
         }
       }},
      {"path",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getPathConstraints().size(), b.getPathConstraints().size());
         for (size_t i = 0; i < a.getPathConstraints().size(); ++i) {
           PathConstraintData *x = a.getPathConstraints()[i], *y = b.getPathConstraints()[i];
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           EXPECT_EQ(x->getOrder(), y->getOrder());
           // Unlike the other two constraint kinds, a path constraint targets a slot, so this is a
           // slot index.
           EXPECT_EQ(x->getTarget()->getIndex(), y->getTarget()->getIndex());
           EXPECT_EQ(x->getPositionMode(), y->getPositionMode());
           EXPECT_EQ(x->getSpacingMode(), y->getSpacingMode());
           EXPECT_EQ(x->getRotateMode(), y->getRotateMode());
           for (auto get : {&PathConstraintData::getOffsetRotation, &PathConstraintData::getPosition,
                            &PathConstraintData::getSpacing, &PathConstraintData::getRotateMix,
                            &PathConstraintData::getTranslateMix}) {
             EXPECT_FLOAT_EQ((x->*get)(), (y->*get)());
           }
         }
       }},
      {"skins",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getSkins().size(), b.getSkins().size());
         // Both skeletons need a default skin, as the pointers are followed without a test.
         EXPECT_EQ(str(a.getDefaultSkin()->getName()), str(b.getDefaultSkin()->getName()));
         for (size_t i = 0; i < a.getSkins().size(); ++i) {
           Skin *x = a.getSkins()[i], *y = b.getSkins()[i];
           SCOPED_TRACE(str(x->getName()));
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           ASSERT_EQ(x->getBones().size(), y->getBones().size());
           ASSERT_EQ(x->getConstraints().size(), y->getConstraints().size());
           for (size_t k = 0; k < x->getConstraints().size(); ++k) {
             EXPECT_EQ(str(x->getConstraints()[k]->getName()), str(y->getConstraints()[k]->getName()));
           }
           size_t count = 0;
           // The entries of a skin are not assumed to come in the same order on both sides. This
           // walks a's entries and looks each one up in b by slot and name.
           for (auto e = x->getAttachments(); e.hasNext(); ++count) {
             auto& entry = e.next();
             SCOPED_TRACE(str(entry._name));
             // The entry's name is the key in the skin, which can differ from the attachment's own
             // name: "body" in the skin "red" holds "redbody".
             expectEqualAttachments(entry._attachment, y->getAttachment(entry._slotIndex, entry._name));
           }
           size_t other = 0;
           // The lookups above can't notice entries that only b has, so b's are counted too. The
           // call to next in the body is what moves the loop forward.
           for (auto e = y->getAttachments(); e.hasNext(); ++other) e.next();
           EXPECT_EQ(count, other);
         }
       }},
      {"events",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getEvents().size(), b.getEvents().size());
         for (size_t i = 0; i < a.getEvents().size(); ++i) {
           EventData *x = a.getEvents()[i], *y = b.getEvents()[i];
           EXPECT_EQ(str(x->getName()), str(y->getName()));
           EXPECT_EQ(x->getIntValue(), y->getIntValue());
           EXPECT_FLOAT_EQ(x->getFloatValue(), y->getFloatValue());
           EXPECT_EQ(str(x->getStringValue()), str(y->getStringValue()));
           EXPECT_EQ(str(x->getAudioPath()), str(y->getAudioPath()));
           EXPECT_FLOAT_EQ(x->getVolume(), y->getVolume());
           EXPECT_FLOAT_EQ(x->getBalance(), y->getBalance());
         }
       }},
      {"animations",
       [](SkeletonData& a, SkeletonData& b) {
         ASSERT_EQ(a.getAnimations().size(), b.getAnimations().size());
         for (size_t i = 0; i < a.getAnimations().size(); ++i) {
           Animation* x = a.getAnimations()[i];
           // Animations are matched by name, so their order in the two skeletons may differ.
           Animation* y = b.findAnimation(x->getName());
           ASSERT_NE(y, nullptr);
           EXPECT_FLOAT_EQ(x->getDuration(), y->getDuration());
           // With the counts equal, finding a partner for each of x's timelines also means y has
           // no surplus of them.
           ASSERT_EQ(x->getTimelines().size(), y->getTimelines().size());
           // The binary groups timelines differently; match each by class and property.
           for (size_t t = 0; t < x->getTimelines().size(); ++t) {
             Timeline* tx = x->getTimelines()[t];
             Timeline* match = nullptr;
             for (size_t u = 0; u < y->getTimelines().size(); ++u) {
               Timeline* ty = y->getTimelines()[u];
               // The class alone is not enough, since many bones can have a rotate timeline; the
               // property id tells them apart. Deform timelines are told apart by slot index
               // instead.
               if (ty->getRTTI().isExactly(tx->getRTTI()) &&
                   (tx->getRTTI().isExactly(DeformTimeline::rtti)
                        ? static_cast<DeformTimeline*>(tx)->getSlotIndex() == static_cast<DeformTimeline*>(ty)->getSlotIndex()
                        : tx->getPropertyId() == ty->getPropertyId())) {
                 match = ty;
               }
             }
             ASSERT_NE(match, nullptr) << tx->getRTTI().getClassName();
             expectEqualTimelines(tx, match);
           }
         }
       }},
  };
  return table;
}

// Adds an atlas that the readers resolve region names against. Data read with it holds pointers to
// its regions, so tests keep the data in locals, which are gone before TearDown deletes the atlas.
class SpineReadersTest : public SpineDataTest {
 protected:
  // The caller owns the result. The reader is a local, so the data has to stand on its own after
  // this returns. On failure the reader's error is reported and null is returned, which callers
  // assert on before going further.
  SkeletonData* readJson(float scale = 1) {
    SkeletonJson json(atlas);
    json.setScale(scale);
    SkeletonData* data = json.readSkeletonData(kSkeletonJson);
    EXPECT_NE(data, nullptr) << str(json.getError());
    return data;
  }
  void SetUp() override {
    // The base goes first so that the atlas is allocated through the tracker.
    SpineDataTest::SetUp();
    atlas = makeAtlas();
  }
  void TearDown() override {
    // The reverse order: the atlas must be gone before the base looks for blocks that are still
    // live, or it would be reported as a leak.
    delete atlas;
    SpineDataTest::TearDown();
  }
  Atlas* atlas{nullptr};
};

// Pins the fixture's values one by one. The comparison of the two formats takes the JSON result as
// its reference, so a value both readers got wrong would only show here.
TEST_F(SpineReadersTest, JsonReadsEverySection) {
  std::unique_ptr<SkeletonData> data(readJson());
  ASSERT_TRUE(data);
  EXPECT_EQ(str(data->getVersion()), "3.8.99");
  EXPECT_FLOAT_EQ(data->getFps(), 24);
  ASSERT_EQ(data->getBones().size(), 11U);
  BoneData* hip = data->findBone("hip");
  EXPECT_FLOAT_EQ(hip->getRotation(), 30);
  EXPECT_FLOAT_EQ(hip->getShearY(), -3);
  EXPECT_FLOAT_EQ(hip->getColor().a, 128 / 255.F);
  // One bone for each inheritance mode, so each mode string in the format is mapped at least once.
  const std::pair<const char*, TransformMode> modes[] = {
      {"hip", TransformMode_Normal}, {"only", TransformMode_OnlyTranslation},
      {"norot", TransformMode_NoRotationOrReflection}, {"noscale", TransformMode_NoScale},
      {"noscaleref", TransformMode_NoScaleOrReflection}};
  for (auto& [name, mode] : modes) EXPECT_EQ(data->findBone(name)->getTransformMode(), mode) << name;
  EXPECT_TRUE(data->findBone("cape")->getSkinRequired());

  SlotData* body = data->findSlot("body");
  EXPECT_TRUE(body->hasDarkColor());
  EXPECT_FLOAT_EQ(body->getDarkColor().g, 0x22 / 255.F);
  // Eight digits are read as red, green, blue and alpha in pairs, so alpha is the last pair: 0xCC
  // / 255 = 0.8.
  EXPECT_FLOAT_EQ(body->getColor().a, 0xCC / 255.F);
  EXPECT_FLOAT_EQ(data->findSlot("box")->getColor().a, 1) << "six digits mean opaque";
  EXPECT_EQ(data->findSlot("quad")->getBlendMode(), BlendMode_Additive);
  EXPECT_EQ(data->findSlot("track")->getBlendMode(), BlendMode_Screen);

  IkConstraintData* arm = data->findIkConstraint("arm");
  EXPECT_EQ(arm->getBendDirection(), -1);
  EXPECT_TRUE(arm->getStretch());
  EXPECT_FLOAT_EQ(arm->getSoftness(), 2);
  EXPECT_EQ(arm->getOrder(), 2U);
  EXPECT_TRUE(data->findIkConstraint("aim")->getUniform());
  EXPECT_TRUE(data->findTransformConstraint("follow")->isLocal());
  EXPECT_FLOAT_EQ(data->findTransformConstraint("follow")->getShearMix(), 0.0625F);
  PathConstraintData* rail = data->findPathConstraint("rail");
  EXPECT_EQ(rail->getRotateMode(), RotateMode_ChainScale);
  EXPECT_EQ(rail->getSpacingMode(), SpacingMode_Fixed);
  EXPECT_EQ(str(rail->getTarget()->getName()), "track");

  Skin* skin = data->getDefaultSkin();
  // Attachments are looked up by slot index and name, and the slots count from 0 in the order they
  // are declared.
  auto* region = static_cast<RegionAttachment*>(skin->getAttachment(0, "body"));
  // The cast is unchecked, so the class is asserted before members of the derived class are used.
  ASSERT_TRUE(region->getRTTI().isExactly(RegionAttachment::rtti));
  // Attachments made through an atlas carry their atlas region as renderer object, the same
  // pointer that findRegion gives.
  EXPECT_EQ(region->getRendererObject(), atlas->findRegion("body"));
  // The corners carry the region's own coordinates: upper left takes u, 2 / 256, and bottom left
  // takes v2, 36 / 128, as in the atlas test.
  EXPECT_FLOAT_EQ(region->getUVs()[RegionAttachment::ULX], 2 / 256.F);
  EXPECT_FLOAT_EQ(region->getUVs()[RegionAttachment::BLY], 36 / 128.F);
  auto* quad = static_cast<MeshAttachment*>(skin->getAttachment(1, "quad"));
  ASSERT_TRUE(quad->getRTTI().isExactly(MeshAttachment::rtti));
  EXPECT_TRUE(quad->getRegionRotate());
  EXPECT_EQ(quad->getHullLength(), 8);
  EXPECT_EQ(quad->getTriangles().size(), 6U);
  EXPECT_EQ(quad->getUVs().size(), 8U);
  auto* weighted = static_cast<MeshAttachment*>(skin->getAttachment(2, "weighted"));
  EXPECT_EQ(weighted->getBones().size(), 7U) << "three vertices: 1 + 2 + 1 influences with their counts";
  // Each influence stores x, y and a weight: 4 influences * 3 = 12 numbers.
  EXPECT_EQ(weighted->getVertices().size(), 12U);
  // World vertices count two floats for each vertex however many bones pull on it: 3 * 2 = 6.
  EXPECT_EQ(weighted->getWorldVerticesLength(), 6U);
  EXPECT_TRUE(skin->getAttachment(3, "box")->getRTTI().isExactly(BoundingBoxAttachment::rtti));
  auto* track = static_cast<PathAttachment*>(skin->getAttachment(4, "track"));
  EXPECT_FALSE(track->isConstantSpeed());
  EXPECT_EQ(track->getLengths().size(), 2U);
  EXPECT_TRUE(skin->getAttachment(5, "tip")->getRTTI().isExactly(PointAttachment::rtti));
  auto* clip = static_cast<ClippingAttachment*>(skin->getAttachment(6, "clip"));
  EXPECT_EQ(str(clip->getEndSlot()->getName()), "weighted");

  Skin* red = data->findSkin("red");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->getBones().size(), 1U);
  EXPECT_EQ(red->getConstraints().size(), 1U);
  // The red skin puts its own attachment under the key "body", so the slot asks for the same name
  // whichever skin is active.
  EXPECT_EQ(str(red->getAttachment(0, "body")->getName()), "redbody");
  auto* cape = static_cast<RegionAttachment*>(red->getAttachment(7, "cape"));
  EXPECT_FLOAT_EQ(cape->getWidth(), 64) << "no width: the image's own";
  EXPECT_FLOAT_EQ(cape->getHeight(), 32);
  auto* linked = static_cast<MeshAttachment*>(red->getAttachment(1, "quad"));
  // The parent sits in the default skin and the linked mesh in "red", so the link has to be
  // resolved across skins, and to the same object.
  EXPECT_EQ(linked->getParentMesh(), quad);
  // Sharing the deform source means that deform keys made for the parent move the linked mesh too.
  EXPECT_EQ(linked->getDeformAttachment(), quad);
  // The linked mesh takes its six triangle indices from its parent.
  EXPECT_EQ(linked->getTriangles().size(), 6U);
  EXPECT_FALSE(linked->getRegionRotate()) << "the linked mesh has its own region";

  EventData* step = data->findEvent("step");
  EXPECT_EQ(str(step->getAudioPath()), "step.ogg");
  EXPECT_FLOAT_EQ(step->getBalance(), -0.5F);

  Animation* walk = data->findAnimation("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_FLOAT_EQ(walk->getDuration(), 1);
  EXPECT_EQ(walk->getTimelines().size(), 17U);
  EXPECT_FLOAT_EQ(data->findAnimation("idle")->getDuration(), 2);
  // Positions 3 and 4 depend on the order in which the reader appends timelines. A change to that
  // order, or to the fixture, shifts them, and the class check below catches it for this one.
  auto* rotate = static_cast<RotateTimeline*>(walk->getTimelines()[3]);
  ASSERT_TRUE(rotate->getRTTI().isExactly(RotateTimeline::rtti));
  EXPECT_EQ(rotate->getCurveType(0), CurveTimeline::BEZIER);
  EXPECT_EQ(rotate->getCurveType(1), CurveTimeline::STEPPED);
  auto* translate = static_cast<TranslateTimeline*>(walk->getTimelines()[4]);
  EXPECT_EQ(translate->getCurveType(0), CurveTimeline::BEZIER) << "the four-number form";
}

// The binary is written from the data the JSON reader produced, so this checks a round trip
// through the writer and the binary reader against one reference. A difference may come from any
// of the three.
TEST_F(SpineReadersTest, BinaryAndJsonGiveEqualDataSectionBySection) {
  std::unique_ptr<SkeletonData> fromJson(readJson());
  ASSERT_TRUE(fromJson);
  std::vector<uint8_t> bytes = qn::test::writeBinary(*fromJson);
  SkeletonBinary binary(atlas);
  std::unique_ptr<SkeletonData> fromBinary(binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size())));
  ASSERT_TRUE(fromBinary) << str(binary.getError());
  for (auto& [name, compare] : sections()) {
    // Puts the section's name in front of each failure inside it.
    SCOPED_TRACE(name);
    compare(*fromJson, *fromBinary);
  }
}

TEST_F(SpineReadersTest, ScaleAppliesToLengthsInBothReaders) {
  std::unique_ptr<SkeletonData> plain(readJson(1));
  std::unique_ptr<SkeletonData> scaled(readJson(2));
  // Written from the unscaled data. Writing it from the scaled copy would double the lengths once
  // here and again in the reader.
  std::vector<uint8_t> bytes = qn::test::writeBinary(*plain);
  SkeletonBinary binary(atlas);
  binary.setScale(2);
  std::unique_ptr<SkeletonData> scaledBinary(binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size())));
  ASSERT_TRUE(scaled && scaledBinary);
  // Both readers must give the same numbers: a hip x of 10 becomes 20 and a length of 40 becomes
  // 80, while angles and scale factors stay as they were.
  for (SkeletonData* data : {scaled.get(), scaledBinary.get()}) {
    EXPECT_FLOAT_EQ(data->findBone("hip")->getX(), 20);
    EXPECT_FLOAT_EQ(data->findBone("hip")->getLength(), 80);
    EXPECT_FLOAT_EQ(data->findBone("hip")->getRotation(), 30) << "angles are not lengths";
    EXPECT_FLOAT_EQ(data->findIkConstraint("arm")->getSoftness(), 4);
    EXPECT_FLOAT_EQ(data->findPathConstraint("rail")->getPosition(), 24);
    auto* region = static_cast<RegionAttachment*>(data->getDefaultSkin()->getAttachment(0, "body"));
    EXPECT_FLOAT_EQ(region->getWidth(), 128);
    // The region's size doubles but its scale does not; scaling both would make it four times as
    // large.
    EXPECT_FLOAT_EQ(region->getScaleX(), 1.1F);
    auto* quad = static_cast<MeshAttachment*>(data->getDefaultSkin()->getAttachment(1, "quad"));
    EXPECT_FLOAT_EQ(quad->getVertices()[0], -20);
    auto* translate = static_cast<TranslateTimeline*>(data->findAnimation("walk")->getTimelines()[4]);
    // A translate key is stored as time, x, y, so index 1 is the first key's x: 1 in the file, 2
    // after scaling. The time at index 0 is not a length.
    EXPECT_FLOAT_EQ(translate->getFrames()[1], 2);
  }
}

// Changes the first occurrence only. If the text is not there a failure is recorded, because the
// row would otherwise feed the reader an intact skeleton and test nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(SpineReadersTest, MalformedJsonIsRefusedWithAnError) {
  const std::string base = kSkeletonJson;
  // Apart from the first few, each row changes one spot in the valid skeleton, so the refusal can
  // only come from that spot. Several faults need arithmetic to be seen. With four vertices,
  // triangle index 9 points nowhere. An influence count of 3 needs 3 * 4 = 12 numbers, and only 4
  // follow. Three deform values from offset 7 reach 10, past the mesh's eight.
  const std::vector<std::pair<const char*, std::string>> table = {
      {"not JSON", "{ \"bones\": [ "},
      {"not an object", "[1, 2]"},
      {"bones not an array", "{ \"bones\": 4 }"},
      {"bone name missing", "{ \"bones\": [ { \"x\": 1 } ] }"},
      {"bone number as text", replaced(base, "\"rotation\": 30", "\"rotation\": \"30\"")},
      {"unknown parent", replaced(base, "\"parent\": \"hip\", \"x\": 5", "\"parent\": \"nobody\", \"x\": 5")},
      {"unknown transform mode", replaced(base, "\"onlyTranslation\"", "\"sideways\"")},
      {"slot bone missing", replaced(base, "\"bone\": \"norot\"", "\"bone\": \"ghost\"")},
      {"bad colour", replaced(base, "\"FFEEDDCC\"", "\"FFEEDDZZ\"")},
      {"short colour", replaced(base, "\"FFEEDDCC\"", "\"FFE\"")},
      {"unknown blend", replaced(base, "\"additive\"", "\"glow\"")},
      {"ik target missing", replaced(base, "\"target\": \"target\", \"mix\"", "\"target\": \"x\", \"mix\"")},
      {"ik bones not strings", replaced(base, "[ \"upper\", \"lower\" ]", "[ 1, 2 ]")},
      {"path target not a slot", replaced(base, "\"target\": \"track\"", "\"target\": \"hip\"")},
      {"skin slot missing", replaced(base, "\"tip\": { \"tip\"", "\"toe\": { \"tip\"")},
      {"region missing in atlas", replaced(base, "\"path\": \"nine\"", "\"path\": \"ten\"")},
      {"unknown attachment type", replaced(base, "\"type\": \"point\"", "\"type\": \"star\"")},
      {"triangle index out of range", replaced(base, "[ 0, 1, 2, 2, 3, 0 ]", "[ 0, 1, 2, 2, 3, 9 ]")},
      {"odd uvs", replaced(base, "[ 0, 0, 1, 0, 1, 1, 0, 1 ]", "[ 0, 0, 1, 0, 1, 1, 0 ]")},
      {"weighted bone out of range", replaced(base, "1, 6, 0, 8, 1 ]", "1, 60, 0, 8, 1 ]")},
      {"weights lying about their count", replaced(base, "1, 6, 0, 8, 1 ]", "3, 6, 0, 8, 1 ]")},
      {"path lengths short", replaced(base, "[ 50, 100 ]", "[ 50 ]")},
      {"linked mesh parent missing", replaced(base, "\"parent\": \"quad\"", "\"parent\": \"square\"")},
      {"linked mesh skin missing", replaced(base, "\"skin\": \"default\"", "\"skin\": \"blue\"")},
      {"clipping end missing", replaced(base, "\"end\": \"weighted\"", "\"end\": \"nowhere\"")},
      {"event int as float", replaced(base, "\"int\": -7", "\"int\": 1.5")},
      {"animated bone missing", replaced(base, "\"lower\": { \"rotate\"", "\"lowest\": { \"rotate\"")},
      {"unknown bone timeline", replaced(base, "\"shear\": [ { \"time\": 0, \"x\": 4", "\"skew\": [ { \"time\": 0, \"x\": 4")},
      {"keys not an array", replaced(base, "\"rotate\": [ { \"time\": 0.2, \"angle\": -30 } ]", "\"rotate\": 5")},
      {"bad curve", replaced(base, "\"curve\": \"stepped\" }, { \"time\": 1, \"angle\": 45 }", "\"curve\": \"wobbly\" }, { \"time\": 1, \"angle\": 45 }")},
      {"deform outside the mesh", replaced(base, "\"offset\": 2, \"vertices\": [ 3, 4, 5 ]", "\"offset\": 7, \"vertices\": [ 3, 4, 5 ]")},
      {"deform attachment missing", replaced(base, "\"weighted\": { \"weighted\": [ { \"time\": 0.25", "\"weighted\": { \"heavy\": [ { \"time\": 0.25")},
      {"draw order slot missing", replaced(base, "{ \"slot\": \"body\", \"offset\": 2 }", "{ \"slot\": \"head\", \"offset\": 2 }")},
      {"draw order offset out of range", replaced(base, "\"offset\": -4", "\"offset\": -40")},
      {"event missing", replaced(base, "\"name\": \"plain\" }", "\"name\": \"loud\" }")},
      {"ik timeline for a missing constraint", replaced(base, "\"ik\": { \"arm\"", "\"ik\": { \"leg\"")},
  };
  for (auto& [what, text] : table) {
    SCOPED_TRACE(what);
    // A new reader for each row, so an error found below can't be left over from the row before.
    SkeletonJson json(atlas);
    SkeletonData* data = json.readSkeletonData(text.data(), text.size());
    EXPECT_EQ(data, nullptr);
    // Deleting null does nothing. If a row is wrongly accepted, this frees the data, so that the
    // leak check does not add a second, misleading failure.
    delete data;
    EXPECT_FALSE(json.getError().isEmpty());
  }
}

// Cuts the input at each possible byte, so each read in the binary reader meets the end of input
// at some length. Whatever was built before the cut has to be freed, which TearDown checks for all
// lengths together.
TEST_F(SpineReadersTest, EveryTruncationOfTheBinaryIsRefused) {
  std::unique_ptr<SkeletonData> fromJson(readJson());
  std::vector<uint8_t> bytes = qn::test::writeBinary(*fromJson);
  // One reader serves all lengths, so a failed read must leave nothing behind that disturbs the
  // next.
  SkeletonBinary binary(atlas);
  for (size_t length = 0; length < bytes.size(); ++length) {
    // A copy of exactly that length, so reading past it is caught by the sanitizer.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(length));
    // Length 0 is passed as null, which the reader has to refuse without touching the pointer.
    SkeletonData* data = binary.readSkeletonData(prefix.empty() ? nullptr : prefix.data(), static_cast<int>(length));
    // Stops at the first accepted prefix; later lengths would mostly repeat the same fault.
    ASSERT_EQ(data, nullptr) << "length " << length;
    ASSERT_FALSE(binary.getError().isEmpty());
  }
  // The same reader then takes the whole input. This shows that the refusals came from the missing
  // bytes and that earlier errors don't stick.
  SkeletonData* whole = binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_NE(whole, nullptr);
  delete whole;
}

TEST_F(SpineReadersTest, LyingCountsAndBadIndicesInTheBinaryAreRefused) {
  // hash, version, bounds, no nonessential data, then the string table.
  std::vector<uint8_t> header = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Appends to a copy of the shared header, so the rows do not affect each other and the reader
  // always gets as far as the tail.
  auto with = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> out = header;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  std::vector<uint8_t> bone0 = {2, 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3f, 0x80, 0, 0, 0x3f, 0x80, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Puts one complete bone in front of the tail, for rows whose fault lies in a later section and
  // needs a valid bone to refer to.
  auto oneBone = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> out = with({0, 1});
    out.insert(out.end(), bone0.begin(), bone0.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  // The counts and indices here claim more than the input holds or more than was declared. They
  // must be checked before memory is reserved or an array is indexed; the input stays a few dozen
  // bytes long whatever it claims.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> table = {
      {"string table of a billion", with({0xff, 0xff, 0xff, 0xff, 0x03})},
      {"string longer than the input", with({1, 0x7f, 'a'})},
      {"negative count", with({0xff, 0xff, 0xff, 0xff, 0x0f})},
      {"bone count beyond the input", with({0, 0x80, 0x80, 0x04})},
      {"bad transform mode", [&] {
         auto v = with({0, 1});
         auto b = bone0;
         // Changes one byte in a copy of the valid bone, so the mode is the only thing wrong in
         // this row.
         b[34 - 1] = 9;
         v.insert(v.end(), b.begin(), b.end());
         return v;
       }()},
      {"slot on a missing bone", oneBone({1, 2, 's', 5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0})},
      {"slot attachment string reference past the table", oneBone({1, 2, 's', 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 7, 0})},
      {"blend mode out of range", oneBone({1, 2, 's', 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 4})},
      {"ik bone out of range", oneBone({0, 1, 2, 'k', 0, 0, 1, 3})},
      {"ik target out of range", oneBone({0, 1, 2, 'k', 0, 0, 1, 0, 1})},
      {"default skin on a missing slot", oneBone({0, 0, 0, 0, 1, 4, 1})},
  };
  SkeletonBinary binary(atlas);
  for (auto& [what, bytes] : table) {
    SCOPED_TRACE(what);
    // The exact size goes with the pointer, and each row has a buffer of its own, so a read past
    // the end leaves the allocation.
    SkeletonData* data = binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(data, nullptr);
    // Does nothing when the row is refused as expected, and avoids a leak report on top of the
    // failure when it is not.
    delete data;
    EXPECT_FALSE(binary.getError().isEmpty());
  }
}

TEST_F(SpineReadersTest, FileReadsGoThroughTheExtension) {
  const std::string dirPath = qn::test::makeTempDir("spine");
  std::unique_ptr<SkeletonData> fromJson(readJson());
  std::vector<uint8_t> bytes = qn::test::writeBinary(*fromJson);
  std::string skel = dirPath + "/hero.skel", json = dirPath + "/hero.json";
  // Opened in binary mode so that no byte is changed as a line ending. The stream closes at the
  // end of the statement, before the file is read back.
  std::ofstream(skel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  std::ofstream(json) << kSkeletonJson;
  SkeletonBinary binary(atlas);
  std::unique_ptr<SkeletonData> a(binary.readSkeletonDataFile(String(skel.c_str())));
  EXPECT_TRUE(a);
  SkeletonJson reader(atlas);
  std::unique_ptr<SkeletonData> b(reader.readSkeletonDataFile(String(json.c_str())));
  EXPECT_TRUE(b);
  std::string missing = dirPath + "/none.skel";
  // A missing file gives null and an error with the path, and the reader that has just succeeded
  // can be used for it.
  EXPECT_EQ(binary.readSkeletonDataFile(String(missing.c_str())), nullptr);
  EXPECT_EQ(str(binary.getError()), "Unable to read skeleton file: " + missing);
}

// The engine's hook: every attachment is configured once it holds its values.
class CountingLoader : public AtlasAttachmentLoader {
 public:
  using AtlasAttachmentLoader::AtlasAttachmentLoader;
  // Records the order and number of calls, and looks at each attachment as it is at the moment of
  // the call, since a check after loading could not tell when the values arrived.
  void configureAttachment(Attachment* attachment) override {
    configured.push_back(str(attachment->getName()));
    if (attachment->getRTTI().isExactly(MeshAttachment::rtti)) {
      auto* mesh = static_cast<MeshAttachment*>(attachment);
      // Once false, the flag stays false, so one unfinished mesh is enough to fail. A mesh is
      // finished when its final texture coordinates have been computed, one for each region
      // coordinate. The size must also be above 0, or two empty vectors would pass.
      meshUvsReady = meshUvsReady && mesh->getUVs().size() == mesh->getRegionUVs().size() && mesh->getUVs().size() > 0;
    }
  }
  std::vector<std::string> configured;
  bool meshUvsReady{true};
};

TEST_F(SpineReadersTest, ConfigureAttachmentSeesEveryFinishedAttachment) {
  // Lives on the stack and is handed over by pointer, so it has to outlive the reader that calls
  // it. It hides the fixture's texture loader of the same name.
  CountingLoader loader(atlas);
  SkeletonJson json(&loader);
  std::unique_ptr<SkeletonData> data(json.readSkeletonData(kSkeletonJson));
  ASSERT_TRUE(data);
  // Seven attachments in the default skin and three in "red" make ten. A count of 10 also means
  // none is configured twice, the linked mesh included.
  EXPECT_EQ(loader.configured.size(), 10U);
  EXPECT_TRUE(loader.meshUvsReady);
  CountingLoader binaryLoader(atlas);
  std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  SkeletonBinary binary(&binaryLoader);
  std::unique_ptr<SkeletonData> fromBinary(binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size())));
  ASSERT_TRUE(fromBinary);
  // The binary reader calls the hook just as often, so an engine that relies on it can load either
  // format.
  EXPECT_EQ(binaryLoader.configured.size(), 10U);
}

// Works without the fixture because it frees everything by hand and then compares the tracker's
// totals, which the fixture doesn't do.
TEST(SpineMemory, DeletingDataAndAtlasGivesEveryBlockBackThroughTheHook) {
  qn::test::TrackingExtension tracking;
  SpineExtension::setInstance(&tracking);
  {
    qn::test::RecordingTextureLoader loader;
    auto* atlas = new Atlas(kAtlas, static_cast<int>(std::strlen(kAtlas)), "", &loader);
    SkeletonJson json(atlas);
    SkeletonData* a = json.readSkeletonData(kSkeletonJson);
    ASSERT_NE(a, nullptr);
    // This vector is ordinary memory outside the runtime's hook, and adds nothing to the tracker's
    // counts.
    std::vector<uint8_t> bytes = qn::test::writeBinary(*a);
    SkeletonBinary binary(atlas);
    SkeletonData* b = binary.readSkeletonData(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_NE(b, nullptr);
    // Shows that the blocks really go through the tracker. Without this, an empty live set at the
    // end could just mean that nothing was ever recorded.
    EXPECT_GT(tracking.live.size(), 100U);
    // The skeletons go before the atlas, because their attachments hold pointers to its regions.
    delete a;
    delete b;
    delete atlas;
  }
  // Done after the inner block, so the readers have also given back their memory through the
  // tracker before it is unhooked.
  SpineExtension::setInstance(nullptr);
  EXPECT_TRUE(tracking.live.empty()) << tracking.live.size() << " blocks still live";
  // Compares totals over the whole run, which the live set can't show: each block handed out was
  // matched by one free through the same hook.
  EXPECT_EQ(tracking.frees, tracking.allocations) << "the free hook saw every block";
  EXPECT_EQ(tracking.foreignFrees, 0);
}

}  // namespace
