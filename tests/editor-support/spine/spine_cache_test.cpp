// Skeleton caches and their players, and the data registry: frames cached only as far as asked and
// stopping at completion or the time cap, switching animations, segments and colour runs (breaking on the
// texture object), once and loop playback with their listeners, queued animations holding the last frame
// through their delay, caches shared by uuid, skin changes, recolouring, clipping, and registered data that
// lives on while renderers, players or caches use it.
#include <algorithm>
#include <cmath>

#include "2d/renderer/RenderDrawInfo.h"
#include "SpineRig.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "spine/Attachments.h"
#include "spine/SkeletonData.h"

namespace qn {
namespace test {
namespace {

using middleware::VF_POS_UV_COLOR2;
using spine::SkeletonCache;
using spine::SkeletonCacheAnimation;
using spine::SkeletonCacheMgr;
using spine::SkeletonDataMgr;

class SpineCacheTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    if (HasFatalFailure()) return;
    registerData("rig");
  }

 public:
  IntrusivePtr<SkeletonCache> makeCache(const std::string& uuid = "rig") {
    IntrusivePtr<SkeletonCache> cache(new SkeletonCache());
    cache->initWithUUID(uuid);
    return cache;
  }
  IntrusivePtr<SkeletonCacheAnimation> makePlayer(bool share = true, const std::string& uuid = "rig") {
    IntrusivePtr<SkeletonCacheAnimation> p(new SkeletonCacheAnimation(uuid, share));
    Shape shape = makeShape("player");
    p->setRenderEntity(shape.entity.get());
    p->setMaterial(material.get());
    p->beginSchedule();
    entities.push_back(shape.entity.get());
    return p;
  }
  static uint32_t word(const float* f) {
    uint32_t w;
    std::memcpy(&w, f, 4);
    return w;
  }
  static uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
  std::vector<RenderEntity*> entities;
};

TEST_F(SpineCacheTest, FramesAreCachedAsFarAsAskedAndStopAtCompletion) {
  IntrusivePtr<SkeletonCache> cache = makeCache();
  SkeletonCache::CachedAnimation* move = cache->getOrCreateCachedAnimation("move");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(cache->getOrCreateCachedAnimation("missing"), nullptr);
  cache->cacheFramesUpTo("move", 9);
  ASSERT_EQ(move->getFrameCount(), 10U);
  EXPECT_FALSE(move->isComplete);
  EXPECT_NEAR(move->totalTime, 10.F / 60.F, 1e-5);
  // Frame k shows the pose (k + 1) / 60 s in: b1 at 10 + 30 t.
  for (size_t k : {0U, 9U}) {
    EXPECT_NEAR(move->frameAt(k)->bones[1]->m[12], 10.F + 30.F * static_cast<float>(k + 1) / 60.F, 1e-3) << k;
  }
  cache->cacheFramesUpTo("move", 5);  // already there: nothing
  EXPECT_EQ(move->getFrameCount(), 10U);

  cache->cacheFramesUpTo("move");
  ASSERT_TRUE(move->isComplete);
  const size_t frames = move->getFrameCount();
  // The last frame is the one of the update in which the runtime reported completion.
  IntrusivePtr<spine::SkeletonAnimation> reference(new spine::SkeletonAnimation());
  reference->initWithUUID("rig");
  int updates = 0, completedAt = 0;
  reference->setCompleteListenerNative([&](spine::TrackEntry*) {
    if (completedAt == 0) completedAt = updates;
  });
  reference->setAnimation(0, "move", false);
  while (completedAt == 0 && updates < 200) {
    ++updates;
    reference->update(SkeletonCache::FrameTime);
  }
  EXPECT_EQ(frames, static_cast<size_t>(completedAt));
  EXPECT_NEAR(move->frameAt(frames - 1)->bones[1]->m[12], 40.F, 1e-3);
  cache->cacheFramesUpTo("move");
  EXPECT_EQ(move->getFrameCount(), frames);
  EXPECT_EQ(move->frameAt(frames), nullptr);
  EXPECT_EQ(move->buildFrameData(frames + 1), nullptr);

  // An animation that never completes in time stops growing at two minutes, incomplete.
  SkeletonCache::CachedAnimation* longer = cache->getOrCreateCachedAnimation("long");
  cache->cacheFramesUpTo("long");
  EXPECT_FALSE(longer->isComplete);
  EXPECT_LE(longer->totalTime, SkeletonCache::MaxCacheTime + SkeletonCache::FrameTime);
  EXPECT_GT(longer->totalTime, SkeletonCache::MaxCacheTime - SkeletonCache::FrameTime);
  EXPECT_NEAR(static_cast<double>(longer->getFrameCount()), 7200.0, 1.0);
  const size_t capped = longer->getFrameCount();
  cache->cacheFramesUpTo("long", 100000);
  EXPECT_EQ(longer->getFrameCount(), capped);
}

TEST_F(SpineCacheTest, SwitchingAnimationsFinishesTheOneInProgressFirst) {
  IntrusivePtr<SkeletonCache> cache = makeCache();
  SkeletonCache::CachedAnimation* move = cache->getOrCreateCachedAnimation("move");
  SkeletonCache::CachedAnimation* blink = cache->getOrCreateCachedAnimation("blink");
  cache->cacheFramesUpTo("move", 4);
  EXPECT_EQ(cache->getCurrentAnimationName(), "move");
  cache->cacheFramesUpTo("blink", 2);
  EXPECT_TRUE(move->isComplete);
  EXPECT_GE(move->getFrameCount(), 59U);
  EXPECT_EQ(cache->getCurrentAnimationName(), "blink");
  ASSERT_EQ(blink->getFrameCount(), 3U);
  // Blink starts from its beginning: slot b's alpha fades over 0.5 s (its run is the second one).
  const SkeletonCache::ColorRun* b = blink->frameAt(0)->colorAt(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->light.b.a, static_cast<uint8_t>(std::lround(255 * (1 - (1.F / 60.F) / 0.5F))));
  // Resetting keeps the entries but drops their frames.
  cache->resetAllCachedAnimations();
  EXPECT_EQ(move->getFrameCount(), 0U);
  EXPECT_FALSE(move->isComplete);
  EXPECT_EQ(cache->findCachedAnimation("move"), move);
}

TEST_F(SpineCacheTest, SegmentsShareTextureAndBlendAndColourRunsRoundHalvesUp) {
  IntrusivePtr<SkeletonCache> cache = makeCache();
  cache->findSlot("b")->getColor().r = 0.5F;  // 127.5: the cache rounds to 128 (the renderer truncates)
  SkeletonCache::CachedAnimation* move = cache->getOrCreateCachedAnimation("move");
  cache->cacheFramesUpTo("move", 0);
  SkeletonCache::CachedFrame* frame = move->frameAt(0);
  ASSERT_NE(frame, nullptr);
  // [a b] [mul] [c] [d] [mesh]: page and blend decide.
  ASSERT_EQ(frame->getSegmentCount(), 5U);
  const std::vector<int32_t> indexCounts = {12, 6, 6, 6, 12};
  const std::vector<int32_t> blends = {0, 2, 0, 1, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(frame->segmentAt(i)->indexCount, indexCounts[i]) << i;
    EXPECT_EQ(frame->segmentAt(i)->blendMode, blends[i]) << i;
    EXPECT_EQ(frame->segmentAt(i)->texture, textures[i == 3 ? 1 : 0].get()) << i;
  }
  EXPECT_EQ(frame->segmentAt(0)->vertexFloatCount, 8 * 7);
  EXPECT_EQ(frame->segmentAt(4)->vertexFloatCount, 5 * 7);
  // Within a segment, indices count from the segment's first vertex.
  const auto* idx = reinterpret_cast<const uint16_t*>(frame->indexData.getStorage());
  EXPECT_EQ(std::vector<uint16_t>(idx + 6, idx + 12), (std::vector<uint16_t>{4, 5, 6, 6, 7, 4}));
  EXPECT_EQ(std::vector<uint16_t>(idx + 12, idx + 18), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
  // Runs: a white, b at 128, mul..d white, the mesh with its dark colour (alpha 0).
  ASSERT_EQ(frame->getColorCount(), 4U);
  EXPECT_EQ(frame->colorAt(0)->endOffset, 4 * 7);
  EXPECT_EQ(frame->colorAt(1)->light.value, rgba(128, 255, 255, 255));
  EXPECT_EQ(frame->colorAt(1)->endOffset, 8 * 7);
  EXPECT_EQ(frame->colorAt(2)->endOffset, 20 * 7);
  EXPECT_EQ(frame->colorAt(3)->dark.value, rgba(16, 32, 48, 0));
  EXPECT_EQ(frame->colorAt(3)->endOffset, 25 * 7);
  const auto* v = reinterpret_cast<const float*>(frame->vertexData.getStorage());
  EXPECT_EQ(word(v + 4 * 7 + 5), rgba(128, 255, 255, 255));
  EXPECT_EQ(word(v + 20 * 7 + 6), rgba(16, 32, 48, 0));
  EXPECT_FLOAT_EQ(frame->bones[1]->m[13], 20.F);

  // Two page textures that share a script index stay apart.
  textures[1]->setRealTextureIndex(0);
  registerData("pages", R"({"bones":[{"name":"root"}],"slots":[{"name":"x","bone":"root","attachment":"x"},
    {"name":"y","bone":"root","attachment":"y"}],"skins":[{"name":"default","attachments":{
    "x":{"x":{"path":"r0","width":4,"height":4}},"y":{"y":{"path":"r1","width":4,"height":4}}}}],
    "animations":{"still":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":0.1,"angle":0}]}}}}})");
  IntrusivePtr<SkeletonCache> pages = makeCache("pages");
  SkeletonCache::CachedAnimation* still = pages->getOrCreateCachedAnimation("still");
  pages->cacheFramesUpTo("still", 0);
  ASSERT_EQ(still->frameAt(0)->getSegmentCount(), 2U);
  EXPECT_EQ(still->frameAt(0)->segmentAt(1)->texture, textures[1].get());
}

TEST_F(SpineCacheTest, PlayingOnceHoldsTheLastFrameLoopingRestarts) {
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "once");
    IntrusivePtr<SkeletonCacheAnimation> p = makePlayer();
    std::vector<std::string> heard;
    p->setStartListener([&](const std::string& n) { heard.push_back("start " + n); });
    p->setEndListener([&](const std::string& n) { heard.push_back("end " + n); });
    p->setCompleteListener([&](const std::string& n) { heard.push_back("complete " + n); });
    p->setAnimation("move", loop);
    int32_t wrapFrame = -1;
    for (int i = 0; i < 150; ++i) {  // 2.5 s
      frame(1.F / 60.F);
      if (wrapFrame < 0 && heard.size() > 1) wrapFrame = p->getCurrentFrameIndex();
    }
    const auto final = static_cast<int32_t>(p->getAnimationData()->getFrameCount()) - 1;
    if (loop) {
      EXPECT_EQ(heard, (std::vector<std::string>{"start move", "end move", "complete move", "end move", "complete move"}));
      EXPECT_EQ(wrapFrame, 0);
      EXPECT_FALSE(p->isAnimationComplete());
    } else {
      EXPECT_EQ(heard, (std::vector<std::string>{"start move", "end move", "complete move"}));
      EXPECT_TRUE(p->isAnimationComplete());
      EXPECT_EQ(p->getCurrentFrameIndex(), final);
      EXPECT_EQ(wrapFrame, final);
    }
    // The frame drawn: one draw info per segment over the two-colour buffer.
    const std::vector<RenderDrawInfo*>& draws = entities.back()->getDynamicRenderDrawInfos();
    ASSERT_EQ(draws.size(), 5U);
    EXPECT_EQ(draws[3]->getTexture(), pixels[1]->getGFXTexture());
    EXPECT_EQ(draws[1]->getIndexOffset(), 12U);
    p->stopSchedule();
  }
}

TEST_F(SpineCacheTest, AQueuedAnimationWaitsOnTheLastFrameThenStarts) {
  IntrusivePtr<SkeletonCacheAnimation> p = makePlayer();
  std::vector<std::string> starts;
  p->setStartListener([&](const std::string& n) { starts.push_back(n); });
  p->setAnimation("move", false);
  p->addAnimation("blink", false, 0.5F);
  EXPECT_EQ(p->getQueuedCount(), 1U);
  while (!p->isAnimationComplete()) frame(1.F / 60.F);
  const int32_t last = p->getCurrentFrameIndex();
  const float lastX = p->getAnimationData()->frameAt(static_cast<size_t>(last))->bones[1]->m[12];
  EXPECT_NEAR(lastX, 40.F, 1e-3);
  // Four steps of 0.125 s reach the delay without passing it: move's last frame stays.
  for (int i = 0; i < 4; ++i) {
    frame(0.125F);
    EXPECT_EQ(p->getAnimationName(), "move") << i;
    EXPECT_EQ(p->getCurrentFrameIndex(), last) << i;
  }
  frame(0.125F);
  EXPECT_EQ(p->getAnimationName(), "blink");
  EXPECT_EQ(p->getCurrentFrameIndex(), 0);
  EXPECT_FALSE(p->isAnimationComplete());
  frame(1.F / 60.F);
  EXPECT_EQ(starts, (std::vector<std::string>{"move", "blink"}));

  // Delay 0 on a player that never played: the first update with a positive step starts it.
  IntrusivePtr<SkeletonCacheAnimation> fresh = makePlayer();
  fresh->addAnimation("move", true);
  frame(0.F);
  EXPECT_EQ(fresh->getAnimationData(), nullptr);
  frame(1.F / 60.F);
  EXPECT_EQ(fresh->getAnimationName(), "move");
  EXPECT_EQ(fresh->getQueuedCount(), 0U);
}

TEST_F(SpineCacheTest, SharedPlayersReuseOneCachePrivateOnesDoNot) {
  IntrusivePtr<SkeletonCacheAnimation> one = makePlayer(true);
  IntrusivePtr<SkeletonCacheAnimation> two = makePlayer(true);
  IntrusivePtr<SkeletonCacheAnimation> own = makePlayer(false);
  AutoreleasePool::clear();
  ASSERT_EQ(one->getSkeletonCache(), two->getSkeletonCache());
  EXPECT_NE(own->getSkeletonCache(), one->getSkeletonCache());
  EXPECT_EQ(SkeletonCacheMgr::getInstance()->size(), 1U);
  one->setAnimation("move", true);
  for (int i = 0; i < 30; ++i) frame(1.F / 60.F);
  SkeletonCache::CachedAnimation* move = one->getAnimationData();
  const size_t cached = move->getFrameCount();
  EXPECT_GE(cached, 30U);
  EXPECT_FALSE(move->isComplete);  // only as far as needed
  two->setAnimation("move", true);
  for (int i = 0; i < 10; ++i) frame(1.F / 60.F);
  EXPECT_EQ(two->getAnimationData(), move);  // the same frames
  EXPECT_EQ(own->getSkeletonCache()->findCachedAnimation("move"), nullptr);

  // A skin change drops every frame; the next update recomputes them with the new look.
  const float uBefore = reinterpret_cast<const float*>(move->frameAt(0)->vertexData.getStorage())[3 + 2 * 7];
  EXPECT_TRUE(one->setSkin("alt"));
  EXPECT_EQ(move->getFrameCount(), 0U);
  frame(1.F / 60.F);
  ASSERT_GT(move->getFrameCount(), 0U);
  const float uAfter = reinterpret_cast<const float*>(move->frameAt(0)->vertexData.getStorage())[3 + 2 * 7];
  EXPECT_NE(uBefore, uAfter);  // r0b instead of r0
  EXPECT_FALSE(one->setAttachment("a", "missing"));
  EXPECT_TRUE(one->setAttachment("a", "a"));
  EXPECT_EQ(move->getFrameCount(), 0U);
}

TEST_F(SpineCacheTest, PlayersRecolourForTheirNodeColour) {
  struct Case {
    const char* name;
    float node[4];
    bool premultiplied;
    uint32_t light;
    uint32_t darkOfMesh;
  };
  const std::vector<Case> cases = {
      {"white: cached colours untouched", {255, 255, 255, 255}, false, rgba(255, 255, 255, 255), rgba(16, 32, 48, 0)},
      {"tinted, half alpha", {255, 0, 255, 127.5F}, false, rgba(255, 0, 255, 128), rgba(16, 0, 48, 0)},
      {"premultiplied", {255, 255, 255, 127.5F}, true, rgba(128, 128, 128, 128), rgba(8, 16, 24, 255)},
  };
  IntrusivePtr<SkeletonCacheAnimation> p = makePlayer();
  p->setAnimation("move", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->setColor(c.node[0], c.node[1], c.node[2], c.node[3]);
    p->setOpacityModifyRGB(c.premultiplied);
    frame(1.F / 60.F);
    const float* v = stagedVertices(VF_POS_UV_COLOR2);
    ASSERT_EQ(stagedVertexBytes(VF_POS_UV_COLOR2), 25U * 28);
    EXPECT_EQ(word(v + 5), c.light);
    EXPECT_EQ(word(v + 24 * 7 + 6), c.darkOfMesh);
    // Positions are the cached ones (no batching): b1's quad around (10, 20) plus the animation.
    const float* cached = reinterpret_cast<const float*>(
        p->getAnimationData()->frameAt(static_cast<size_t>(p->getCurrentFrameIndex()))->vertexData.getStorage());
    EXPECT_EQ(v[0], cached[0]);
  }
}

TEST_F(SpineCacheTest, RegistryReportsTexturesWhenDataGoesAndKeepsDataInUse) {
  std::vector<int32_t> destroyed;
  SkeletonDataMgr* registry = SkeletonDataMgr::getInstance();
  registry->setDestroyCallback([&](int32_t index) { destroyed.push_back(index); });
  // Replacing reports the old record's textures; releasing reports the new one's, in order.
  spine::SkeletonData* first = readData(kSpineSkeleton);
  registry->registerSkeletonData("x", first, nullptr, nullptr, {3, 4});
  EXPECT_TRUE(registry->hasSkeletonData("x"));
  EXPECT_EQ(registry->getSkeletonData("x"), first);
  spine::SkeletonData* second = readData(kSpineSkeleton);
  registry->registerSkeletonData("x", second, nullptr, nullptr, {5, 6});
  EXPECT_EQ(destroyed, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(registry->getSkeletonData("x"), second);
  // The callback runs before the data is deleted.
  static std::vector<void*>* freedBlocks = nullptr;
  std::vector<void*> freed;
  freedBlocks = &freed;
  spine::setObjectFreeCallback([](void* block) { freedBlocks->push_back(block); });
  bool dataAliveAtCallback = false;
  registry->setDestroyCallback([&](int32_t index) {
    destroyed.push_back(index);
    dataAliveAtCallback = std::find(freed.begin(), freed.end(), static_cast<void*>(second)) == freed.end();
  });
  registry->releaseSkeletonData("x");
  spine::setObjectFreeCallback(nullptr);
  EXPECT_EQ(destroyed, (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_TRUE(dataAliveAtCallback);
  EXPECT_NE(std::find(freed.begin(), freed.end(), static_cast<void*>(second)), freed.end());
  EXPECT_FALSE(registry->hasSkeletonData("x"));
  registry->releaseSkeletonData("x");  // unknown: nothing
  EXPECT_EQ(destroyed.size(), 4U);

  // Data in use by a renderer, a shared player (and its cache) and a private player outlives its release.
  destroyed.clear();
  IntrusivePtr<spine::SkeletonAnimation> renderer(new spine::SkeletonAnimation());
  renderer->initWithUUID("rig");
  Shape shape = makeShape("user");
  renderer->setRenderEntity(shape.entity.get());
  renderer->setMaterial(material.get());
  renderer->beginSchedule();
  renderer->setAnimation(0, "move", true);
  IntrusivePtr<SkeletonCacheAnimation> shared = makePlayer(true);
  IntrusivePtr<SkeletonCacheAnimation> own = makePlayer(false);
  shared->setAnimation("move", true);
  own->setAnimation("blink", true);
  AutoreleasePool::clear();
  SkeletonCache* oldCache = shared->getSkeletonCache();
  registry->releaseSkeletonData("rig");
  EXPECT_FALSE(registry->hasSkeletonData("rig"));
  EXPECT_EQ(registry->pendingCount(), 1U);
  EXPECT_TRUE(destroyed.empty());
  for (int i = 0; i < 20; ++i) frame(1.F / 60.F);  // everything still draws from the released data
  EXPECT_EQ(entities.back()->getDynamicRenderDrawInfos().size(), 5U);
  EXPECT_EQ(renderer->getRenderEntity()->getDynamicRenderDrawInfos().size(), 5U);
  // Registering the uuid again gives new players a new cache; the old one stays with its players.
  registerData("rig");
  IntrusivePtr<SkeletonCacheAnimation> later = makePlayer(true);
  AutoreleasePool::clear();
  EXPECT_NE(later->getSkeletonCache(), oldCache);
  EXPECT_EQ(later->getSkeletonCache()->getSkeleton()->getData(), registry->getSkeletonData("rig"));
  renderer = nullptr;
  own = nullptr;
  EXPECT_TRUE(destroyed.empty());
  shared = nullptr;  // the last user of the released data
  EXPECT_EQ(destroyed, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(registry->pendingCount(), 0U);

  // The registry going first: no callback, and users keep their data until they go.
  IntrusivePtr<spine::SkeletonRenderer> survivor(new spine::SkeletonRenderer());
  survivor->initWithUUID("rig");
  destroyed.clear();
  later = nullptr;
  SkeletonCacheMgr::destroyInstance();
  SkeletonDataMgr::destroyInstance();
  ASSERT_NE(survivor->getSkeleton(), nullptr);
  survivor->getSkeleton()->updateWorldTransform();
  EXPECT_FLOAT_EQ(survivor->findBone("b1")->getWorldX(), 10.F);
  survivor = nullptr;
  EXPECT_TRUE(destroyed.empty());
}

// A clipping attachment: what it clips is cached inside its polygon, with the slot's colour words; a slot
// past its end is cached whole, its indices counting on in the same segment; an attachment clipped away
// entirely adds nothing.
TEST_F(SpineCacheTest, ClippedSlotsAreCachedInsideTheClipAndWhollyClippedOnesAddNothing) {
  registerData("clipped", R"({"bones":[{"name":"root"}],"slots":[
    {"name":"clip","bone":"root","attachment":"clip"},{"name":"inside","bone":"root","attachment":"inside"},
    {"name":"outside","bone":"root","attachment":"outside"}],"skins":[{"name":"default","attachments":{
    "clip":{"clip":{"type":"clipping","end":"inside","vertexCount":4,"vertices":[0,0,0,10,10,10,10,0]}},
    "inside":{"inside":{"path":"r0","width":20,"height":20}},
    "outside":{"outside":{"path":"r0","x":50,"width":4,"height":4}}}}],
    "animations":{"still":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":0.1,"angle":0}]}}}}})");
  IntrusivePtr<SkeletonCache> cache = makeCache("clipped");
  SkeletonCache::CachedAnimation* still = cache->getOrCreateCachedAnimation("still");
  cache->cacheFramesUpTo("still", 0);
  SkeletonCache::CachedFrame* frame = still->frameAt(0);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->getSegmentCount(), 1U);
  const int32_t floats = frame->segmentAt(0)->vertexFloatCount;
  ASSERT_GT(floats, 4 * 7);
  const size_t insideVertices = static_cast<size_t>(floats / 7 - 4);  // the outside quad comes last
  ASSERT_GE(insideVertices, 3U);
  const auto* v = reinterpret_cast<const float*>(frame->vertexData.getStorage());
  float minX = 1e9F, maxX = -1e9F, minY = 1e9F, maxY = -1e9F;
  for (size_t k = 0; k < insideVertices; ++k) {
    const float* vertex = v + k * 7;
    minX = std::min(minX, vertex[0]);
    maxX = std::max(maxX, vertex[0]);
    minY = std::min(minY, vertex[1]);
    maxY = std::max(maxY, vertex[1]);
    EXPECT_EQ(vertex[2], 0.F) << k;
    EXPECT_EQ(word(vertex + 5), rgba(255, 255, 255, 255)) << k;
    EXPECT_EQ(word(vertex + 6), 0U) << k;
  }
  EXPECT_NEAR(minX, 0.F, 1e-4);
  EXPECT_NEAR(maxX, 10.F, 1e-4);
  EXPECT_NEAR(minY, 0.F, 1e-4);
  EXPECT_NEAR(maxY, 10.F, 1e-4);
  EXPECT_EQ(v[insideVertices * 7], 48.F);  // the outside quad, unclipped: 4 wide about x = 50
  const int32_t indexCount = frame->segmentAt(0)->indexCount;
  ASSERT_GE(indexCount, 6 + 3);
  const auto* idx = reinterpret_cast<const uint16_t*>(frame->indexData.getStorage());
  for (int32_t k = 0; k < indexCount - 6; ++k) EXPECT_LT(idx[k], insideVertices) << k;
  for (int32_t k = indexCount - 6; k < indexCount; ++k) {
    EXPECT_GE(idx[k], insideVertices) << k;
    EXPECT_LT(idx[k], insideVertices + 4) << k;
  }

  auto* inside = static_cast<spine::RegionAttachment*>(cache->findSlot("inside")->getAttachment());
  inside->setX(100);
  inside->updateOffset();
  IntrusivePtr<SkeletonCache> away = makeCache("clipped");
  SkeletonCache::CachedAnimation* awayStill = away->getOrCreateCachedAnimation("still");
  away->cacheFramesUpTo("still", 0);
  ASSERT_NE(awayStill->frameAt(0), nullptr);
  ASSERT_EQ(awayStill->frameAt(0)->getSegmentCount(), 1U);
  EXPECT_EQ(awayStill->frameAt(0)->segmentAt(0)->vertexFloatCount, 4 * 7);
  EXPECT_EQ(awayStill->frameAt(0)->segmentAt(0)->indexCount, 6);
}

TEST_F(SpineCacheTest, PlayersOverAnUnknownUuidNeitherAdvanceNorDraw) {
  IntrusivePtr<SkeletonCacheAnimation> p;
  const std::vector<std::string> lines = captureLog([&]() { p = makePlayer(false, "unknown"); });
  EXPECT_EQ(lines.size(), 1U);
  EXPECT_EQ(p->getSkeleton(), nullptr);
  p->setAnimation("move", true);
  EXPECT_EQ(p->getAnimationData(), nullptr);
  frame(1.F / 60.F);
  EXPECT_TRUE(entities.back()->getDynamicRenderDrawInfos().empty());
  EXPECT_EQ(p->findBone("b1"), nullptr);
  EXPECT_FALSE(p->setSkin("alt"));
}

}  // namespace
}  // namespace test
}  // namespace qn
