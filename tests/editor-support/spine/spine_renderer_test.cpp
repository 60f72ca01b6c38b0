// The skeleton renderer over skeletons read from the JSON fixtures: vertex bytes of both layouts, the
// colour table with premultiplied alpha and truncation, one draw info per run of texture and blend, the
// buffer switch at the vertex limit, slot ranges, clipping and vertex effects, world-space batching,
// attach-info matrices and shared offsets, debug records and their overflow, bounds, and the faults
// mended here (pages without texture, setAttachment's answer, tint changes, no skeleton).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "2d/renderer/RenderDrawInfo.h"
#include "SpineSupport.h"
#include "SpineRig.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "platform/FileUtils.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Pass.h"
#include "spine/Atlas.h"
#include "spine/SkeletonClipping.h"
#include "spine/SkeletonData.h"
#include "support/TempDir.h"

namespace qn {
namespace test {
namespace {

using middleware::MiddlewareManager;
using middleware::VF_POS_UV_COLOR;
using middleware::VF_POS_UV_COLOR2;
using spine::SkeletonRenderer;

// Registers the skeleton "rig" for each test and offers helpers that compute the expected values
// apart from the renderer: positions come straight from the Spine attachments, colours from plain
// integer packing. The tests then compare these with the bytes staged by frame().
class SpineRendererTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    if (HasFatalFailure()) return;
    registerData("rig");
  }

 public:
  // Returns a renderer that is already scheduled, so the next frame() draws it. Renderers write
  // into the shared buffers in the order they were scheduled, and one keeps taking part until
  // stopSchedule() is called.
  IntrusivePtr<SkeletonRenderer> makeRenderer(const std::string& uuid = "rig", bool tint = false) {
    IntrusivePtr<SkeletonRenderer> r(new SkeletonRenderer());
    r->initWithUUID(uuid);
    Shape shape = makeShape("skeleton-" + uuid);
    r->setRenderEntity(shape.entity.get());
    r->setMaterial(material.get());
    r->setUseTint(tint);
    r->beginSchedule();
    return r;
  }
  // Returns x, y pairs in the skeleton's space, using the bones as they are now, so call it after
  // frame() when comparing with staged vertices. A region gives 8 floats and a mesh as many as it
  // reports. The slot must hold one of these two: a null attachment would be dereferenced, and a
  // different kind would be cast to a mesh.
  static std::vector<float> worldVertices(spine::Slot* slot) {
    spine::Attachment* a = slot->getAttachment();
    std::vector<float> out;
    if (a->getRTTI().isExactly(spine::RegionAttachment::rtti)) {
      out.resize(8);
      static_cast<spine::RegionAttachment*>(a)->computeWorldVertices(slot->getBone(), out.data(), 0, 2);
    } else {
      auto* mesh = static_cast<spine::MeshAttachment*>(a);
      out.resize(mesh->getWorldVerticesLength());
      mesh->computeWorldVertices(*slot, 0, out.size(), out.data(), 0, 2);
    }
    return out;
  }
  // Colours are stored as four bytes in a float-sized place of the vertex. Copying the bits keeps
  // them exact, where a numeric conversion would change them.
  static uint32_t word(const float* f) {
    uint32_t w;
    std::memcpy(&w, f, 4);
    return w;
  }
  // Red takes the lowest byte and alpha the highest, so rgba(254, 255, 255, 255) is 0xFFFFFFFE.
  static uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
  // Lists what the entity draws in the current frame. This can be shorter than getDrawInfoCount(),
  // which also counts draw infos kept for reuse.
  static std::vector<RenderDrawInfo*> drawInfosOf(SkeletonRenderer* r) {
    return r->getRenderEntity()->getDynamicRenderDrawInfos();
  }
  static const gfx::BlendTarget& blendOf(RenderDrawInfo* di) {
    return (*di->getMaterial()->getPasses())[0]->getBlendState().targets[0];
  }
};

TEST_F(SpineRendererTest, VerticesOfBothLayoutsCarryWorldPositionsUVsColoursAndOffsetIndices) {
  for (bool tint : {false, true}) {
    SCOPED_TRACE(tint ? "two colours" : "one colour");
    const int format = tint ? VF_POS_UV_COLOR2 : VF_POS_UV_COLOR;
    // Counted in floats: three for position, two for texture coordinates, one for the light colour
    // and, with tint, one more for the dark colour.
    const size_t stride = tint ? 7 : 6;
    IntrusivePtr<SkeletonRenderer> r = makeRenderer("rig", tint);
    frame();
    // 25 vertices make 600 bytes with one colour and 700 with two; the 42 indices of two bytes
    // each make 84.
    ASSERT_EQ(stagedVertexBytes(format), 25 * stride * 4);  // five quads and a five-vertex mesh
    ASSERT_EQ(stagedIndexBytes(format), (5 * 6 + 12) * 2U);
    const float* v = stagedVertices(format);
    const uint16_t* idx = stagedIndices(format);
    // Running totals over the slots in draw order. They give each slot's first vertex and first
    // index in the shared buffers and must grow by the counts just checked.
    size_t vertex = 0, index = 0;
    spine::Vector<spine::Slot*>& order = r->getSkeleton()->getDrawOrder();
    for (size_t s = 0; s < order.size(); ++s) {
      spine::Slot* slot = order[s];
      SCOPED_TRACE(slot->getData().getName().buffer());
      const std::vector<float> world = worldVertices(slot);
      // Slots hand out the Attachment base, while the renderer's data hangs on the second base
      // class, HasRendererObject. Only a dynamic_cast can cross between the two.
      spine::AttachmentVertices* copy = spine::AttachmentVertices::of(
          *dynamic_cast<spine::HasRendererObject*>(slot->getAttachment()));
      const size_t count = world.size() / 2;
      for (size_t k = 0; k < count; ++k) {
        const float* p = v + (vertex + k) * stride;
        EXPECT_FLOAT_EQ(p[0], world[2 * k]);
        EXPECT_FLOAT_EQ(p[1], world[2 * k + 1]);
        EXPECT_EQ(p[2], 0.F);
        EXPECT_EQ(p[3], copy->_triangles->verts[k].u);
        EXPECT_EQ(p[4], copy->_triangles->verts[k].v);
        EXPECT_EQ(word(p + 5), 0xFFFFFFFFU);
        if (tint) {
          // Only the mesh slot has a dark colour (10 20 30); dark alpha 0 without premultiplied alpha.
          const bool dark = std::string(slot->getData().getName().buffer()) == "mesh";
          // The dark colour 10 20 30 is hexadecimal, hence 16, 32 and 48 here.
          EXPECT_EQ(word(p + 6), dark ? rgba(16, 32, 48, 0) : 0U);
        }
      }
      for (int k = 0; k < copy->_triangles->indexCount; ++k) {
        // An attachment's own indices start at 0; in the buffer they are raised by the vertices
        // written before it. The second quad's index 0 therefore appears as 4.
        EXPECT_EQ(idx[index + static_cast<size_t>(k)], copy->_triangles->indices[k] + vertex) << k;
      }
      vertex += count;
      index += static_cast<size_t>(copy->_triangles->indexCount);
    }
    // Takes this renderer out of the schedule before the next round creates one for the other
    // layout.
    r->stopSchedule();
  }
}

TEST_F(SpineRendererTest, ColoursFollowTheTintTableWithTruncation) {
  // The node colour is in the 0 to 255 range of setColor, the slot's red in the 0 to 1 range of
  // Spine. The light colour is compared as a whole word, while of the dark one only the alpha byte
  // is listed and the red is computed in the loop.
  struct Case {
    const char* name;
    float node[4];
    float slotRed;
    bool premultiplied;
    uint32_t light;
    uint32_t darkAlpha;
  };
  // A channel is the multiplier times the node, slot and attachment factors, cut to an integer
  // without rounding. In the half-alpha case the multiplier is the alpha, 127.5, so white becomes
  // 127.5 x 1 = 127.5 and is stored as 127. Without premultiplied alpha the multiplier is 255, and
  // a node blue of 127.5 also ends as 127.
  const std::vector<Case> cases = {
      {"white", {255, 255, 255, 255}, 1.F, false, rgba(255, 255, 255, 255), 0},
      {"254.9 truncates to 254", {255, 255, 255, 255}, 254.9F / 255.F, false, rgba(254, 255, 255, 255), 0},
      {"node tint", {255, 0, 127.5F, 255}, 1.F, false, rgba(255, 0, 127, 255), 0},
      {"premultiplied half alpha", {255, 255, 255, 127.5F}, 1.F, true, rgba(127, 127, 127, 127), 255},
      {"premultiplied opaque", {255, 255, 255, 255}, 1.F, true, rgba(255, 255, 255, 255), 255},
      // Past a byte the low 8 bits stay (510 -> 254, -255 -> 1); NaN and values no int holds give 0.
      {"510 keeps its low byte", {255, 255, 255, 255}, 2.F, false, rgba(254, 255, 255, 255), 0},
      {"-255 keeps its low byte", {255, 255, 255, 255}, -1.F, false, rgba(1, 255, 255, 255), 0},
      {"NaN gives 0", {255, 255, 255, 255}, std::nanf(""), false, rgba(0, 255, 255, 255), 0},
      {"beyond an int gives 0", {255, 255, 255, 255}, 1e30F, false, rgba(0, 255, 255, 255), 0},
  };
  IntrusivePtr<SkeletonRenderer> r = makeRenderer("rig", true);
  spine::Slot* slot = r->findSlot("mesh");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r->setColor(c.node[0], c.node[1], c.node[2], c.node[3]);
    r->setOpacityModifyRGB(c.premultiplied);
    slot->getColor().r = c.slotRed;
    frame();
    // The mesh is read because it is the slot with a dark colour. It is drawn last, behind 5 x 4 =
    // 20 quad vertices of 7 floats each.
    const float* mesh = stagedVertices(VF_POS_UV_COLOR2) + 20 * 7;  // after five quads
    EXPECT_EQ(word(mesh + 5), c.light);
    const uint32_t dark = word(mesh + 6);
    // The dark alpha works as a flag for the shader variant: 255 with premultiplied alpha and 0
    // without, whatever the node's own alpha is.
    EXPECT_EQ(dark >> 24, c.darkAlpha);
    // The dark colour scales like the light one: R x dark red, truncated.
    const float multiplier = c.premultiplied ? c.node[3] : 255.F;
    // The slot's red is left out because it scales only the light colour: the cases that set it to
    // 2, -1 or NaN leave the dark red at 16. The conversion passes through int, as truncation is
    // what is being tested.
    const auto darkRed = static_cast<uint32_t>(static_cast<int>(multiplier * (c.node[0] / 255.F) * slot->getDarkColor().r));
    EXPECT_EQ(dark & 0xFFU, darkRed);
  }
}

TEST_F(SpineRendererTest, OneDrawInfoPerRunOfTextureAndBlend) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  frame();
  std::vector<RenderDrawInfo*> draws = drawInfosOf(r.get());
  // [a b] normal page0, [mul] multiply, [c] normal, [d] additive page1, [mesh] normal page0.
  ASSERT_EQ(draws.size(), 5U);
  const std::vector<uint32_t> counts = {12, 6, 6, 6, 12};
  // Each offset is the sum of the counts before it, so the runs cover the 42 indices without a
  // gap.
  const std::vector<uint32_t> offsets = {0, 12, 18, 24, 30};
  const std::vector<std::pair<gfx::BlendFactor, gfx::BlendFactor>> blends = {
      {gfx::BlendFactor::SRC_ALPHA, gfx::BlendFactor::ONE_MINUS_SRC_ALPHA},
      {gfx::BlendFactor::DST_COLOR, gfx::BlendFactor::ONE_MINUS_SRC_ALPHA},
      {gfx::BlendFactor::SRC_ALPHA, gfx::BlendFactor::ONE_MINUS_SRC_ALPHA},
      {gfx::BlendFactor::SRC_ALPHA, gfx::BlendFactor::ONE},
      {gfx::BlendFactor::SRC_ALPHA, gfx::BlendFactor::ONE_MINUS_SRC_ALPHA}};
  // The whole skeleton fits into one vertex buffer here, so the five draws share the current UI
  // mesh buffer.
  UIMeshBuffer* ui = MiddlewareManager::getInstance()->meshBufferFor(VF_POS_UV_COLOR)->getCurrentUIMeshBuffer();
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draws[i]->getDrawInfoType(), RenderDrawInfoType::MIDDLEWARE);
    EXPECT_EQ(draws[i]->getIbCount(), counts[i]);
    EXPECT_EQ(draws[i]->getIndexOffset(), offsets[i]);
    EXPECT_EQ(draws[i]->getMeshBuffer(), ui);
    EXPECT_EQ(draws[i]->getTexture(), pixels[i == 3 ? 1 : 0]->getGFXTexture());
    EXPECT_EQ(draws[i]->getSampler(), pixels[i == 3 ? 1 : 0]->getGFXSampler());
    ASSERT_NE(draws[i]->getMaterial(), nullptr);
    EXPECT_EQ(blendOf(draws[i]).blendSrc, blends[i].first);
    EXPECT_EQ(blendOf(draws[i]).blendDst, blends[i].second);
    EXPECT_EQ(blendOf(draws[i]).blendSrcAlpha, blends[i].first);
    EXPECT_EQ(blendOf(draws[i]).blendDstAlpha, blends[i].second);
  }
  // Same blend key, same instance; three keys in all.
  EXPECT_EQ(draws[0]->getMaterial(), draws[2]->getMaterial());
  // Five draws need just three material instances, since the cache is keyed by blend factors:
  // normal, multiply and additive. The page texture sits on the draw info and does not split the
  // cache.
  EXPECT_EQ(r->getMaterialCacheSize(), 3U);
  // b's indices count from a's four vertices.
  const uint16_t* idx = stagedIndices(VF_POS_UV_COLOR);
  // A quad's own indices are 0 1 2 2 3 0. Raised by a's four vertices they become 4 5 6 6 7 4.
  EXPECT_EQ(std::vector<uint16_t>(idx + 6, idx + 12), (std::vector<uint16_t>{4, 5, 6, 6, 7, 4}));

  // An invisible multiply slot adds nothing and does not break the run.
  static_cast<spine::RegionAttachment*>(r->findSlot("mul")->getAttachment())->getColor().a = 0;
  frame();
  draws = drawInfosOf(r.get());
  ASSERT_EQ(draws.size(), 3U);  // [a b c] [d] [mesh]
  // With mul gone, c follows b directly with the same texture and blend, so three quads of 6
  // indices merge into one run.
  EXPECT_EQ(draws[0]->getIbCount(), 18U);
  EXPECT_EQ(r->getDrawInfoCount(), 5U);  // kept for reuse
  // The alpha is put back so that the skeleton again has five runs; the checks below take draws[3]
  // to be the additive slot d.
  static_cast<spine::RegionAttachment*>(r->findSlot("mul")->getAttachment())->getColor().a = 1;

  // Premultiplied alpha: normal and additive take one as source factor.
  r->setOpacityModifyRGB(true);
  frame();
  draws = drawInfosOf(r.get());
  EXPECT_EQ(blendOf(draws[0]).blendSrc, gfx::BlendFactor::ONE);
  EXPECT_EQ(blendOf(draws[3]).blendSrc, gfx::BlendFactor::ONE);
  EXPECT_EQ(blendOf(draws[3]).blendDst, gfx::BlendFactor::ONE);
}

// Fills the one-colour vertex buffer up to two vertices short of its limit.
class Filler : public middleware::IMiddleware {
 public:
  void update(float) override {}
  // Only moves the write position, leaving the skipped bytes unset, since the test looks at where
  // the next vertices go and not at these. The space is reserved first because skipping past the
  // end of the buffer would leave no room for what follows.
  void render(float) override {
    middleware::IOBuffer& vb = MiddlewareManager::getInstance()->meshBufferFor(VF_POS_UV_COLOR)->getVertexStaging();
    vb.reserve(65533 * 24);
    vb.skip(65533 * 24);
  }
};

TEST_F(SpineRendererTest, AFullVertexSlotStartsANewBatchOnTheNextUIMeshBuffer) {
  Filler filler;
  // Attached before the renderer is made, so the filler runs first and the skeleton finds the
  // buffer almost full.
  MiddlewareManager::getInstance()->attach(&filler);
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  frame();
  middleware::MeshBuffer* mb = MiddlewareManager::getInstance()->meshBufferFor(VF_POS_UV_COLOR);
  // Two free vertices cannot take the first quad's four, so the writer moves on to slot 1 before
  // anything of the skeleton is stored.
  ASSERT_EQ(mb->getCurrentSlot(), 1U);
  ASSERT_EQ(mb->getUIMeshBuffers().size(), 2U);
  std::vector<RenderDrawInfo*> draws = drawInfosOf(r.get());
  ASSERT_EQ(draws.size(), 5U);
  for (RenderDrawInfo* di : draws) EXPECT_EQ(di->getMeshBuffer(), mb->getUIMeshBuffers()[1]);
  EXPECT_EQ(draws[0]->getIndexOffset(), 0U);
  // The skeleton's vertices start the new buffer: its indices count from 0.
  EXPECT_EQ(stagedVertexBytes(VF_POS_UV_COLOR), 25U * 24);
  EXPECT_EQ(stagedIndices(VF_POS_UV_COLOR)[0], 0);
  // The manager was given a plain pointer to an object on this function's stack, so it must let go
  // of it before the function returns.
  MiddlewareManager::getInstance()->detach(&filler);
}

TEST_F(SpineRendererTest, SlotRangesDrawFromTheStartSlotThroughTheEndSlot) {
  struct Case {
    int start, end;
    size_t vertices;
  };
  // Data indices: a 0, b 1, mul 2, c 3, d 4, mesh 5 (quads of 4 vertices, the mesh 5).
  const std::vector<Case> cases = {{-1, -1, 25}, {3, -1, 13}, {3, 4, 8}, {-1, 4, 0}, {1, 1, 4}, {5, 5, 5}};
  // Vertex counts follow from the slots in range: 3 to the end is c, d and mesh, 4 + 4 + 5 = 13,
  // and 3 to 4 is 8. With -1 on both sides the whole skeleton is drawn, but -1 as start with a
  // real end draws nothing, because the range opens only when its start slot is met.
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    r->setSlotsRange(c.start, c.end);
    frame();
    EXPECT_EQ(stagedVertexBytes(VF_POS_UV_COLOR), c.vertices * 24);
  }
}

TEST_F(SpineRendererTest, ClippingAndVertexEffectsShapeTheWrittenVertices) {
  registerData("clip", kClipSkeleton);
  IntrusivePtr<SkeletonRenderer> clipped = makeRenderer("clip");
  frame();
  const size_t floats = stagedVertexBytes(VF_POS_UV_COLOR) / 4;
  // More than one quad's worth of floats shows that clipped vertices were written besides the
  // outside quad.
  ASSERT_GT(floats, 4U * 6);
  const float* v = stagedVertices(VF_POS_UV_COLOR);
  // The last four vertices belong to the outside quad and must be left out of the bounds check, as
  // they lie beyond the clip area.
  const size_t insideVertices = floats / 6 - 4;  // the outside quad comes last, unclipped
  float minX = 1e9F, maxX = -1e9F;
  for (size_t k = 0; k < insideVertices; ++k) {
    EXPECT_GE(v[k * 6], -1e-4F);
    EXPECT_LE(v[k * 6], 10.0001F);
    EXPECT_GE(v[k * 6 + 1], -1e-4F);
    EXPECT_LE(v[k * 6 + 1], 10.0001F);
    EXPECT_EQ(word(v + k * 6 + 5), 0xFFFFFFFFU);
    minX = std::min(minX, v[k * 6]);
    maxX = std::max(maxX, v[k * 6]);
  }
  // The bounds alone would also pass for a tiny sliver, so the extremes must reach both edges of
  // the clip area, x = 0 and x = 10.
  EXPECT_NEAR(minX, 0.F, 1e-4);
  EXPECT_NEAR(maxX, 10.F, 1e-4);
  const std::vector<float> outside = worldVertices(clipped->findSlot("outside"));
  EXPECT_FLOAT_EQ(v[insideVertices * 6], outside[0]);
  EXPECT_EQ(drawInfosOf(clipped.get()).size(), 1U);
  // An attachment clipped away entirely adds nothing.
  auto* inside = static_cast<spine::RegionAttachment*>(clipped->findSlot("inside")->getAttachment());
  // Moves the region far to the right of the clip area. Spine keeps a region's corner offsets
  // cached, so updateOffset() is needed for the new position to count.
  inside->setX(100);
  inside->updateOffset();
  frame();
  EXPECT_EQ(stagedVertexBytes(VF_POS_UV_COLOR), 4U * 24);
  // Unscheduled so that the next renderer's vertices stand at the start of the buffer, where the
  // checks below read them.
  clipped->stopSchedule();

  // A swirl moves every written vertex as the effect itself would.
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  IntrusivePtr<spine::VertexEffectDelegate> delegate(new spine::VertexEffectDelegate());
  delegate->initSwirlWithPow(40.F, 2)->setAngle(60);
  r->setVertexEffectDelegate(delegate.get());
  frame();
  spine::PowInterpolation pow2(2);
  // A second effect with the same radius, power and angle serves as the expected result. begin()
  // has to come before transform(), because it takes the swirl's centre from the skeleton's
  // position.
  spine::SwirlVertexEffect reference(40.F, &pow2);
  reference.setAngle(60);
  reference.begin(*r->getSkeleton());
  v = stagedVertices(VF_POS_UV_COLOR);
  const std::vector<float> a = worldVertices(r->findSlot("a"));
  for (size_t k = 0; k < 4; ++k) {
    float x = a[2 * k], y = a[2 * k + 1];
    // transform() changes x and y in place, which is why the loop works on copies of the untouched
    // corner.
    reference.transform(x, y);
    EXPECT_FLOAT_EQ(v[k * 6], x) << k;
    EXPECT_FLOAT_EQ(v[k * 6 + 1], y) << k;
  }
  float x = a[0], y = a[1];
  reference.transform(x, y);
  // Without this the comparison above would also succeed if neither effect moved anything.
  EXPECT_NE(x, a[0]);  // the effect did move it
}

// Indices name vertices of the whole buffer: a renderer's (clipped or not) count on from the vertices of
// the renderers before it, and its draw info starts at its first index.
TEST_F(SpineRendererTest, IndicesCountOnFromTheRenderersBeforeWithAndWithoutClipping) {
  registerData("clip", kClipSkeleton);
  for (bool tint : {false, true}) {
    SCOPED_TRACE(tint ? "two colours" : "one colour");
    const int format = tint ? VF_POS_UV_COLOR2 : VF_POS_UV_COLOR;
    // Counted in bytes here, unlike the float strides used elsewhere: 6 x 4 and 7 x 4.
    const size_t stride = tint ? 28 : 24;
    IntrusivePtr<SkeletonRenderer> clipped = makeRenderer("clip", tint);
    frame();
    const size_t aloneVertices = stagedVertexBytes(format) / stride;
    // Copied into a vector because the next frame() writes the staging buffer again. This run
    // without a predecessor is the reference for the second one.
    const std::vector<uint16_t> alone(stagedIndices(format), stagedIndices(format) + stagedIndexBytes(format) / 2);
    ASSERT_GT(alone.size(), 6U);
    clipped->stopSchedule();

    IntrusivePtr<SkeletonRenderer> first = makeRenderer("rig", tint);
    // Stopping and starting again places the clipped renderer behind the rig, which was scheduled
    // in between.
    clipped->beginSchedule();  // now after the rig
    frame();
    const size_t firstVertices = 25, firstIndices = 5 * 6 + 12;
    ASSERT_EQ(stagedVertexBytes(format), (firstVertices + aloneVertices) * stride);
    ASSERT_EQ(stagedIndexBytes(format), (firstIndices + alone.size()) * 2);
    const uint16_t* idx = stagedIndices(format);
    for (size_t k = 0; k < firstIndices; ++k) EXPECT_LT(idx[k], firstVertices) << k;
    // The clipped triangles (offset when they are committed) and the unclipped quad after them (offset
    // as they are copied) both move by the rig's vertices.
    for (size_t k = 0; k < alone.size(); ++k) EXPECT_EQ(idx[firstIndices + k], alone[k] + firstVertices) << k;
    const size_t quad = firstIndices + alone.size() - 6;
    for (size_t k = 0; k < 6; ++k) {
      // The quad's four vertices are the last ones in the buffer, so its base is the total vertex
      // count minus 4.
      EXPECT_EQ(idx[quad + k], spine::AttachmentVertices::quadTriangles[k] + firstVertices + aloneVertices - 4) << k;
    }
    const std::vector<RenderDrawInfo*> draws = drawInfosOf(clipped.get());
    ASSERT_EQ(draws.size(), 1U);
    EXPECT_EQ(draws[0]->getIndexOffset(), firstIndices);
    EXPECT_EQ(draws[0]->getIbCount(), alone.size());
    // Both are stopped so that the second round starts with its clipped renderer as the only one
    // scheduled.
    first->stopSchedule();
    clipped->stopSchedule();
  }
}

TEST_F(SpineRendererTest, BatchingWritesWorldSpaceVerticesAndFlipsUseLocal) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  Node* node = r->getRenderEntity()->getNode();
  // Different values on each axis make a swapped or dropped component visible, and the z of 7
  // shows that the third float is filled from the world matrix.
  node->setPosition(100, 50, 7);
  node->setScale(2, 3, 1);
  frame();
  const std::vector<float> a = worldVertices(r->findSlot("a"));
  const float* v = stagedVertices(VF_POS_UV_COLOR);
  EXPECT_FLOAT_EQ(v[0], a[0]);  // skeleton space without batching
  EXPECT_EQ(v[2], 0.F);
  // Looks up the draw info and material anew on each call, because switching batching replaces the
  // materials. A define that is absent counts as false.
  auto useLocal = [&]() {
    const MacroRecord& defines = (*drawInfosOf(r.get())[0]->getMaterial()->getPasses())[0]->getDefines();
    auto it = defines.find("USE_LOCAL");
    return it != defines.end() && boost::variant2::get<bool>(it->second);
  };
  EXPECT_TRUE(useLocal());
  r->setBatchEnabled(true);
  frame();
  v = stagedVertices(VF_POS_UV_COLOR);
  for (size_t k = 0; k < 4; ++k) {
    // World position is translation plus scale times local position: a corner at x = 5 would be
    // written as 100 + 2 x 5 = 110.
    EXPECT_FLOAT_EQ(v[k * 6], 100 + 2 * a[2 * k]) << k;
    EXPECT_FLOAT_EQ(v[k * 6 + 1], 50 + 3 * a[2 * k + 1]) << k;
    EXPECT_FLOAT_EQ(v[k * 6 + 2], 7.F) << k;
  }
  EXPECT_FALSE(useLocal());
}

TEST_F(SpineRendererTest, AttachInfoMatricesFollowEachRenderersSharedOffset) {
  IntrusivePtr<SkeletonRenderer> first = makeRenderer();
  IntrusivePtr<SkeletonRenderer> second = makeRenderer();
  IntrusivePtr<SkeletonRenderer> hidden = makeRenderer();
  for (auto* r : {first.get(), second.get(), hidden.get()}) r->setAttachEnabled(true);
  // Zero alpha makes this skeleton invisible while it stays scheduled.
  hidden->getSkeleton()->getColor().a = 0;
  frame();
  auto offsetOf = [](SkeletonRenderer* r) {
    return reinterpret_cast<const uint32_t*>(r->getSharedBufferOffsetArray()->getStorage());
  };
  // The manager's update wrote one word first; two bones of 16 floats each per skeleton.
  EXPECT_EQ(offsetOf(first.get())[0], 1U);
  EXPECT_EQ(offsetOf(first.get())[1], 0U);
  EXPECT_EQ(offsetOf(second.get())[0], 33U);
  // An invisible skeleton writes no matrices but still says where they would begin.
  EXPECT_EQ(offsetOf(hidden.get())[0], 65U);
  middleware::IOTypedArray* attach = MiddlewareManager::getInstance()->getAttachInfoMgr()->getIOBuffer();
  EXPECT_EQ(attach->getPosition(), 65U * 4);
  // Skips to the second skeleton's start at word 33 and then over the 16 floats of its root bone.
  const auto* m = reinterpret_cast<const float*>(attach->getStorage()) + 33 + 16;  // second skeleton, bone b1
  // The matrix is stored column by column, so the bone's position 10, 20 stands at elements 12 and
  // 13.
  const std::vector<float> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
  EXPECT_NE(first->getSharedBufferOffset(), nullptr);
  // Unscheduling clears the array script reads.
  first->stopSchedule();
  EXPECT_EQ(offsetOf(first.get())[0], 0U);
}

// The debug buffer is a chain of records: a type, the number of floats that follow, then the
// floats, closed by a single 0. Types run from slots (1) to meshes (2) to bones (3). The index at
// walks this chain and must land exactly on each header.
TEST_F(SpineRendererTest, DebugRecordsListSlotsMeshesAndBonesAndSurviveOverflow) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  EXPECT_EQ(r->getDebugData(), nullptr);
  r->setDebugSlotsEnabled(true);
  r->setDebugMeshEnabled(true);
  r->setDebugBonesEnabled(true);
  frame();
  ASSERT_NE(r->getDebugData(), nullptr);
  const auto* d = reinterpret_cast<const float*>(r->getDebugBuffer()->getStorage());
  size_t at = 0;
  spine::Vector<spine::Slot*>& order = r->getSkeleton()->getDrawOrder();
  for (size_t s = 0; s < 5; ++s) {  // five regions: type 1, eight floats of corners
    const std::vector<float> world = worldVertices(order[s]);
    ASSERT_EQ(d[at], 1.F);
    ASSERT_EQ(d[at + 1], 8.F);
    EXPECT_EQ(std::vector<float>(d + at + 2, d + at + 10), world);
    at += 10;
  }
  ASSERT_EQ(d[at], 2.F);  // the mesh: three corners per triangle
  // Four triangles with three corners of two floats each make 24; with the two header floats the
  // record takes 26.
  ASSERT_EQ(d[at + 1], 24.F);
  const std::vector<float> mesh = worldVertices(r->findSlot("mesh"));
  EXPECT_FLOAT_EQ(d[at + 2], mesh[0]);  // triangle 0 1 4
  // The third corner starts four floats after the first and belongs to vertex 4, whose x is
  // element 8 of the mesh's pairs.
  EXPECT_FLOAT_EQ(d[at + 6], mesh[8]);
  at += 26;
  ASSERT_EQ(d[at], 3.F);
  ASSERT_EQ(d[at + 1], 8.F);
  const std::vector<float> b1 = {10, 20, 15, 20};  // b1, length 5
  // Two bones give 8 floats, start and end point for each. The root's four come first, so b1's
  // begin 2 + 4 = 6 floats into the record. It runs from 10, 20 to 15, 20, its length of 5 along
  // x.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(d[at + 6 + i], b1[i], 1e-5) << i;
  EXPECT_EQ(d[at + 10], 0.F);
  // The end marker sits 10 floats after the bone header, so 11 floats are used from there. With 50
  // floats of slots and 26 of mesh before it, the total is 87 floats or 348 bytes.
  EXPECT_EQ(r->getDebugBuffer()->getPosition(), (at + 11) * 4);

  // A mesh of 60 000 triangles needs more than the buffer's 102 400 floats: script sees a lone end marker.
  std::ostringstream json;
  json << R"({"bones":[{"name":"root"}],"slots":[{"name":"big","bone":"root","attachment":"big"}],)"
       << R"("skins":[{"name":"default","attachments":{"big":{"big":{"type":"mesh","path":"m0",)"
       << R"("uvs":[0,0,1,0,1,1],"vertices":[0,0,10,0,10,10],"hull":3,"triangles":[)";
  // Repeats one triangle over the same three vertices: the debug record grows with the triangles,
  // to 60 000 x 6 = 360 000 floats, while the skeleton itself stays tiny.
  for (int i = 0; i < 60000; ++i) json << (i > 0 ? "," : "") << "0,1,2";
  json << "]}}}}]}";
  const std::string text = json.str();
  registerData("big", text.c_str());
  IntrusivePtr<SkeletonRenderer> big = makeRenderer("big");
  big->setDebugMeshEnabled(true);
  // Two frames show that the overflow leaves no state behind: each one ends with the same lone
  // marker and logs the same two lines.
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string> lines = captureLog([&]() { frame(); }, LogLevel::INFO);
    ASSERT_EQ(big->getDebugBuffer()->getCapacity(), SkeletonRenderer::MAX_DEBUG_BUFFER_SIZE);
    // Four bytes are one float, the end marker, so a reader finds an empty chain instead of a
    // record cut short.
    EXPECT_EQ(big->getDebugBuffer()->getPosition(), 4U) << i;
    EXPECT_EQ(reinterpret_cast<const float*>(big->getDebugBuffer()->getStorage())[0], 0.F);
    ASSERT_EQ(lines.size(), 2U) << i;
    EXPECT_NE(lines[0].find("Spine debug data is too large, debug buffer has no space to put in it!!!!!!!!!!"),
              std::string::npos);
    EXPECT_NE(lines[1].find("You can adjust MAX_DEBUG_BUFFER_SIZE macro"), std::string::npos);
  }
  // The smaller skeleton's records are whole again in the same frames.
  EXPECT_EQ(reinterpret_cast<const float*>(r->getDebugBuffer()->getStorage())[0], 1.F);
}

// The expected box comes from walking the slots' vertices here. No frame has run, so both sides
// use the skeleton as it stands after initialisation.
TEST_F(SpineRendererTest, BoundingBoxSpansRegionAndMeshVertices) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  float minX = 1e9F, minY = 1e9F, maxX = -1e9F, maxY = -1e9F;
  spine::Vector<spine::Slot*>& slots = r->getSkeleton()->getSlots();
  for (size_t s = 0; s < slots.size(); ++s) {
    const std::vector<float> w = worldVertices(slots[s]);
    for (size_t k = 0; k < w.size(); k += 2) {
      minX = std::min(minX, w[k]);
      maxX = std::max(maxX, w[k]);
      minY = std::min(minY, w[k + 1]);
      maxY = std::max(maxY, w[k + 1]);
    }
  }
  // Rect takes origin and size, so the extents are turned into width and height.
  EXPECT_EQ(r->getBoundingBox(), Rect(minX, minY, maxX - minX, maxY - minY));
  EXPECT_EQ(minX, -35.F);  // the multiply quad at -30, 10 wide
  // Without regions or meshes, and without a skeleton: empty.
  registerData("clip", kClipSkeleton);
  IntrusivePtr<SkeletonRenderer> clip = makeRenderer("clip");
  // With both quads taken out, what is left in the skeleton is the clipping attachment, which has
  // no part in the box.
  EXPECT_TRUE(clip->setAttachment("inside", nullptr));
  EXPECT_TRUE(clip->setAttachment("outside", ""));
  EXPECT_EQ(clip->getBoundingBox(), Rect(0, 0, 0, 0));
  IntrusivePtr<SkeletonRenderer> none(new SkeletonRenderer());
  EXPECT_EQ(none->getBoundingBox(), Rect(0, 0, 0, 0));
}

TEST_F(SpineRendererTest, SetAttachmentSaysWhetherTheSlotAndAttachmentWereFound) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  struct Case {
    const char* slot;
    const char* attachment;
    bool found;
  };
  // Attachment "a" exists in the skin but belongs to another slot, so asking for it on b finds
  // nothing. A null name counts as found because clearing a slot needs no lookup.
  const std::vector<Case> cases = {
      {"b", "b", true}, {"b", "missing", false}, {"missing", "b", false}, {"b", "a", false}, {"b", nullptr, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(r->setAttachment(c.slot, c.attachment), c.found) << c.slot << "/" << (c.attachment ? c.attachment : "null");
  }
  EXPECT_EQ(r->findSlot("b")->getAttachment(), nullptr);  // the null name cleared it
  EXPECT_TRUE(r->setAttachment("b", "b"));
  EXPECT_NE(r->findSlot("b")->getAttachment(), nullptr);
  EXPECT_TRUE(r->setSkin("alt"));
  EXPECT_FALSE(r->setSkin("missing"));
}

TEST_F(SpineRendererTest, AttachmentsOfAPageWithoutTextureAreSkippedWithOneWarningPerPage) {
  // Removed before the data is registered, since the atlas asks for its page textures while it is
  // built.
  pageTextures.erase("page1.png");
  registerData("bare");
  IntrusivePtr<SkeletonRenderer> r = makeRenderer("bare");
  std::vector<std::string> lines = captureLog([&]() {
    frame();
    frame();
  });
  // Two frames were drawn but one line is expected: a page is reported the first time it is missed
  // and then skipped silently.
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("Spine: atlas page \"page1.png\" has no texture; its attachments are not drawn"),
            std::string::npos)
      << lines[0];
  std::vector<RenderDrawInfo*> draws = drawInfosOf(r.get());
  ASSERT_EQ(draws.size(), 3U);  // d is not drawn: [a b] [mul] [c mesh]
  // With d left out, c and the mesh become neighbours with the same page and blend, so 6 + 12
  // indices merge into one run.
  EXPECT_EQ(draws[2]->getIbCount(), 18U);
  for (RenderDrawInfo* di : draws) EXPECT_NE(di->getTexture(), nullptr);
  EXPECT_EQ(stagedVertexBytes(VF_POS_UV_COLOR), 21U * 24);
  // A texture destroyed later: the same rule.
  pixels[0]->releaseTexture();
  lines = captureLog([&]() { frame(); });
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("\"page0.png\""), std::string::npos);
  EXPECT_TRUE(drawInfosOf(r.get()).empty());
}

TEST_F(SpineRendererTest, TintAndBatchingChangesRebuildTheCachedMaterials) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  frame();
  // Reads the define from the material of the first draw, so it tells the state of the last
  // frame() and not of a setting changed since.
  auto defineOf = [&](const char* name) {
    const MacroRecord& defines = (*drawInfosOf(r.get())[0]->getMaterial()->getPasses())[0]->getDefines();
    auto it = defines.find(name);
    return it != defines.end() && boost::variant2::get<bool>(it->second);
  };
  EXPECT_FALSE(defineOf("TWO_COLORED"));
  // Kept only to compare addresses while the cache is unchanged. Once the tint changes below the
  // cache is emptied, and this pointer must not be used any more.
  MaterialInstance* before = r->materialForBlend(2, 4);
  r->setBatchEnabled(false);  // unchanged: kept
  EXPECT_EQ(r->materialForBlend(2, 4), before);
  r->setUseTint(true);
  // The cache is emptied at once, but the new instances are made only when the next frame asks for
  // them, so the define checks need a frame() in between.
  EXPECT_EQ(r->getMaterialCacheSize(), 0U);
  frame();
  EXPECT_TRUE(defineOf("TWO_COLORED"));
  EXPECT_TRUE(defineOf("USE_LOCAL"));
  r->setUseTint(true);  // unchanged: kept
  EXPECT_EQ(r->getMaterialCacheSize(), 3U);
  r->setMaterial(material.get());
  // Setting a material empties the cache even if it is the same one as before, unlike the tint and
  // batching setters, which ignore an unchanged value.
  EXPECT_EQ(r->getMaterialCacheSize(), 0U);
  AutoreleasePool::clear();
}

TEST_F(SpineRendererTest, WithoutSkeletonEveryOperationDoesNothing) {
  IntrusivePtr<SkeletonRenderer> r;
  // The unknown name is reported while the renderer is being set up. The frames after that must
  // stay silent, otherwise a missing skeleton would fill the log.
  std::vector<std::string> lines = captureLog([&]() { r = makeRenderer("not-registered"); });
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("not-registered"), std::string::npos);
  lines = captureLog([&]() {
    frame();
    frame();
  });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(r->getSkeleton(), nullptr);
  EXPECT_TRUE(drawInfosOf(r.get()).empty());
  EXPECT_EQ(r->getBoundingBox(), Rect(0, 0, 0, 0));
  EXPECT_EQ(r->findBone("root"), nullptr);
  EXPECT_EQ(r->findSlot("a"), nullptr);
  EXPECT_EQ(r->getAttachment("a", "a"), nullptr);
  EXPECT_FALSE(r->setSkin("alt"));
  EXPECT_FALSE(r->setAttachment("a", "a"));
  // These three calls return nothing to check; the test passes if they come back without touching
  // the absent skeleton.
  r->setToSetupPose();
  r->updateWorldTransform();
  r->setSlotTexture("a", pixels[0].get(), true);
  // The shared offset array exists even without a skeleton, so script can fetch it at any time.
  EXPECT_NE(r->getSharedBufferOffset(), nullptr);

  IntrusivePtr<SkeletonRenderer> file;
  // A missing file still yields a renderer object, one without a skeleton, and callers have to
  // check getSkeleton() rather than the returned pointer.
  lines = captureLog([&]() { file = SkeletonRenderer::create("missing.json", "missing.atlas"); });
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("Spine: cannot read skeleton data \"missing.json\""), std::string::npos) << lines[0];
  EXPECT_EQ(file->getSkeleton(), nullptr);
}

TEST_F(SpineRendererTest, SlotTextureOnACopyLeavesOtherSkeletonsAlone) {
  IntrusivePtr<SkeletonRenderer> r = makeRenderer();
  IntrusivePtr<SkeletonRenderer> other = makeRenderer();
  // Attachments belong to the skeleton data, which both renderers share, so the two slots start
  // out pointing at the same object.
  spine::Attachment* original = r->findSlot("a")->getAttachment();
  IntrusivePtr<Texture2D> picture(new Texture2D());
  picture->create(8, 4);
  r->setSlotTexture("a", picture.get(), true);
  r->setSlotTexture("a", picture.get(), true);  // a copy of the copy replaces it
  spine::Attachment* copy = r->findSlot("a")->getAttachment();
  ASSERT_NE(copy, original);
  EXPECT_EQ(other->findSlot("a")->getAttachment(), original);
  auto* region = static_cast<spine::RegionAttachment*>(copy);
  // The copied region takes the size of the new picture, 8 x 4, instead of keeping the size it had
  // in the atlas.
  EXPECT_EQ(region->getWidth(), 8.F);
  EXPECT_EQ(region->getHeight(), 4.F);
  spine::AttachmentVertices* vertices = spine::AttachmentVertices::of(*region);
  ASSERT_NE(vertices, nullptr);
  // The copy needs its own vertices as well: the texture is stored in them, so sharing them would
  // change the picture in the other skeleton too.
  EXPECT_NE(vertices, spine::AttachmentVertices::of(*static_cast<spine::RegionAttachment*>(original)));
  ASSERT_NE(vertices->_texture, nullptr);
  EXPECT_EQ(vertices->_texture->getRealTexture(), picture.get());
  // Coordinates reaching 1 show that the old atlas area was replaced by the full extent of the
  // picture.
  EXPECT_EQ(vertices->_triangles->verts[2].u, 1.F);  // the whole picture
  EXPECT_EQ(vertices->_triangles->verts[0].v, 1.F);
  frame();
  std::vector<RenderDrawInfo*> draws = drawInfosOf(r.get());
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0]->getTexture(), picture->getGFXTexture());
  EXPECT_EQ(drawInfosOf(other.get())[0]->getTexture(), pixels[0]->getGFXTexture());
  // Without a copy, the shared vertices change for every skeleton over the data.
  r->setSlotTexture("b", picture.get(), false);
  EXPECT_EQ(spine::AttachmentVertices::of(*static_cast<spine::RegionAttachment*>(other->findSlot("b")->getAttachment()))
                ->_texture->getRealTexture(),
            picture.get());
}

TEST_F(SpineRendererTest, FileInitialisersReadJsonAndBinaryThroughTheFileUtilities) {
  const std::string dir = makeTempDir("spine-files");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/rig.atlas", std::ios::binary) << kSpineAtlas;
  std::ofstream(dir + "/rig.json", std::ios::binary) << kSpineSkeleton;
  {
    spine::SkeletonData* data = readData(kSpineSkeleton);
    looseData.push_back(data);
    // The binary file is produced from the data read out of the JSON, so both readers can be held
    // to the same slots and draws.
    const std::vector<uint8_t> binary = qn::test::writeBinary(*data);
    std::ofstream(dir + "/rig.skel", std::ios::binary)
        .write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
  }
  FileUtils* files = FileUtils::getInstanceOrCreate();
  // FileUtils is one shared instance, so its search paths are saved here and put back at the end
  // for the tests that follow.
  const std::vector<std::string> saved = files->getSearchPaths();
  files->setSearchPaths({dir + "/"});
  IntrusivePtr<SkeletonRenderer> json(SkeletonRenderer::create("rig.json", "rig.atlas", 2.F));
  IntrusivePtr<SkeletonRenderer> binary(new SkeletonRenderer());
  binary->initFromBinaryFile("rig.skel", "rig.atlas");
  for (SkeletonRenderer* r : {json.get(), binary.get()}) {
    ASSERT_NE(r->getSkeleton(), nullptr);
    EXPECT_EQ(r->getSkeleton()->getSlots().size(), 6U);
    Shape shape = makeShape("file");
    r->setRenderEntity(shape.entity.get());
    r->setMaterial(material.get());
    r->beginSchedule();
  }
  // Bone b1 sits at x = 10 in the file, and the scale given to create() doubles it while reading.
  EXPECT_FLOAT_EQ(json->findBone("b1")->getWorldX(), 20.F);  // scale 2
  frame();
  // The file-made atlases' pages went through the engine texture loader (and its installed callback):
  // every batch carries its page's texture.
  for (SkeletonRenderer* r : {json.get(), binary.get()}) {
    const std::vector<RenderDrawInfo*> draws = drawInfosOf(r);
    ASSERT_EQ(draws.size(), 5U);
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i]->getTexture(), pixels[i == 3 ? 1 : 0]->getGFXTexture()) << "batch " << i;
    }
  }
  files->setSearchPaths(saved);
  std::filesystem::remove_all(dir);
}

// The script's texture callback exists only around the atlases it builds: skeletons made from files get
// their pages' images decoded beside the atlas, and draw with them.
TEST_F(SpineRendererTest, FileMadeSkeletonsWithoutACallbackDrawWithTheirDecodedPageImages) {
  const std::string dir = makeTempDir("spine-file-pages");
  ASSERT_FALSE(dir.empty());
  // The files lie one folder below the search path, so the page images are found only if their
  // names are resolved beside the atlas.
  std::filesystem::create_directories(dir + "/hero");
  std::ofstream(dir + "/hero/rig.atlas", std::ios::binary) << kSpineAtlas;
  std::ofstream(dir + "/hero/rig.json", std::ios::binary) << kSpineSkeleton;
  // The image sizes differ from each other and from the fixture's page textures, so a texture's
  // size tells which file it came from.
  ASSERT_TRUE(writePng(dir + "/hero/page0.png", 8, 4, countingPixels(8, 4, 1)));
  ASSERT_TRUE(writePng(dir + "/hero/page1.png", 2, 2, countingPixels(2, 2, 2)));
  FileUtils* files = FileUtils::getInstanceOrCreate();
  const std::vector<std::string> saved = files->getSearchPaths();
  files->setSearchPaths({dir + "/"});
  // Taken out before create(), because the pages are loaded during that call and would otherwise
  // come from the fixture's callback.
  spine::setTextureLoadCallback(nullptr);
  IntrusivePtr<SkeletonRenderer> r;
  std::vector<std::string> warnings = captureLog([&] { r = SkeletonRenderer::create("hero/rig.json", "hero/rig.atlas"); });
  // The message part of a gtest check is evaluated only when the check fails, so front() is not
  // called on an empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_NE(r->getSkeleton(), nullptr);
  Shape shape = makeShape("file");
  r->setRenderEntity(shape.entity.get());
  r->setMaterial(material.get());
  r->beginSchedule();
  warnings = captureLog([&] { frame(); });
  EXPECT_TRUE(warnings.empty()) << warnings.front();  // no page without a texture
  const std::vector<RenderDrawInfo*> draws = drawInfosOf(r.get());
  ASSERT_EQ(draws.size(), 5U);
  for (size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(i);
    const gfx::Texture* texture = draws[i]->getTexture();
    ASSERT_NE(texture, nullptr);
    // Batch 3 is page1's (2 x 2), the others page0's (8 x 4); none is the callback's textures.
    EXPECT_EQ(texture->getWidth(), i == 3 ? 2U : 8U);
    EXPECT_EQ(texture->getHeight(), i == 3 ? 2U : 4U);
    EXPECT_NE(texture, pixels[0]->getGFXTexture());
    EXPECT_NE(texture, pixels[1]->getGFXTexture());
    EXPECT_NE(draws[i]->getSampler(), nullptr);
  }
  // The first and the last batch use page0 and must share one texture object, which shows that the
  // page was not decoded again for each batch.
  EXPECT_EQ(draws[0]->getTexture(), draws[4]->getTexture());
  files->setSearchPaths(saved);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace test
}  // namespace qn
