/*
 * Plays back animation frames recorded by a SkeletonCache. setAnimation, called directly or by
 * update for a queued entry, chooses the animation; update then turns elapsed time into
 * _curFrameIndex and has the cache compute frames that are still missing. render looks up that
 * frame and copies its vertices, indices and, if wanted, bone matrices into the middleware's
 * shared buffers, so what it draws is whatever the latest update chose. The cached frame is only
 * read: recolouring and transforming happen on the copies, which lets several players use one
 * cache. A skin or attachment change goes to the cache itself and so reaches every player sharing
 * it.
 */
#include "editor-support/spine/SkeletonCacheAnimation.h"

#include <cmath>
#include <cstring>

#include "2d/renderer/RenderDrawInfo.h"
#include "2d/renderer/RenderEntity.h"
#include "core/assets/Material.h"
#include "core/assets/TextureBase.h"
#include "core/scene-graph/Node.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "editor-support/spine/SkeletonRendererSupport.h"
#include "renderer/core/MaterialInstance.h"

namespace spine {

using qn::middleware::IOBuffer;
using qn::middleware::IOTypedArray;
using qn::middleware::MiddlewareManager;

namespace {
// Each vertex takes 7 words, or 28 bytes, with the light and dark colours in words 5 and 6. The
// copying, recolouring and index rebasing in render all rely on this stride.
constexpr uint32_t kStrideWords = 7;
constexpr uint32_t kStrideBytes = kStrideWords * 4;

template <typename F>
void callListener(const F& listener, const std::string& name) {
  // Calling an empty std::function throws, so an unset listener is skipped here.
  if (!listener) return;
  F call = listener;  // a listener may replace itself
  call(name);
}
}  // namespace

SkeletonCacheAnimation::SkeletonCacheAnimation(const std::string& uuid, bool isShare) {
  QuarnkitExtension::install();
  // Both branches leave the player holding one reference of its own, which the destructor
  // releases. A shared cache is also referenced by the manager's map, so it can outlive this
  // player.
  if (isShare) {
    _skeletonCache = SkeletonCacheMgr::getInstance()->buildSkeletonCache(uuid);
    _skeletonCache->addRef();
  } else {
    _skeletonCache = new SkeletonCache();
    _skeletonCache->addRef();
    _skeletonCache->initWithUUID(uuid);
  }
  // Room for two 32-bit values; render writes the first one.
  _sharedBufferOffset = new IOTypedArray(se::Object::TypedArrayType::UINT32, sizeof(uint32_t) * 2);
}

// The order matters: the player leaves the middleware first so it gets no more calls, and the
// entity is let go before the draw infos it may still list are deleted.
SkeletonCacheAnimation::~SkeletonCacheAnimation() {
  if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->detach(this);
  delete _sharedBufferOffset;
  _sharedBufferOffset = nullptr;
  // The animation data belongs to the cache, so the pointer is dropped before the release that may
  // destroy it.
  _animationData = nullptr;
  if (_skeletonCache != nullptr) _skeletonCache->release();
  _skeletonCache = nullptr;
  for (QueuedAnimation* queued : _animationQueue) delete queued;
  _animationQueue.clear();
  delete _headAnimation;
  _headAnimation = nullptr;
  replaceRenderEntity(_entity, nullptr);
  for (qn::RenderDrawInfo* drawInfo : _drawInfos) delete drawInfo;
  _drawInfos.clear();
  for (auto& entry : _materialCache) entry.second->release();
  _materialCache.clear();
  replaceHeld(_material, nullptr);
}

// --- playback

void SkeletonCacheAnimation::setAnimation(const std::string& name, bool loop) {
  // Zero plays means repeat for ever; update compares _playCount with this number only when it is
  // positive.
  _playTimes = loop ? 0 : 1;
  _animationName = name;
  _animationData = _skeletonCache->getOrCreateCachedAnimation(name);
  _isAniComplete = false;
  _playCount = 0;
  _curFrameIndex = 0;
  _accTime = 0;
}

// Entries start in the order they were added. A new player counts as complete, so an entry queued
// before any setAnimation call also starts once its delay has passed.
void SkeletonCacheAnimation::addAnimation(const std::string& name, bool loop, float delay) {
  auto* queued = new QueuedAnimation();
  queued->animationName = name;
  queued->loop = loop;
  queued->delay = delay;
  _animationQueue.push_back(queued);
}

// Works in two modes. After the last play it only waits for a queued animation; otherwise it
// advances the clock, has frames computed up to the clock's position, and handles reaching the
// last frame.
void SkeletonCacheAnimation::update(float dt) {
  if (_paused) return;
  const float scaledDt = SkeletonAnimation::getGlobalTimeScale() * _timeScale * dt;
  if (_isAniComplete) {
    if (!_animationQueue.empty() && _headAnimation == nullptr) {
      _headAnimation = _animationQueue.front();
      _animationQueue.pop_front();
    }
    if (_headAnimation == nullptr) {
      // With nothing queued the last frame is held. If the cached frames were reset meanwhile, for
      // example by a skin change, they are computed again to the end so that the held index has a
      // frame to show.
      if (_animationData != nullptr && !_animationData->isComplete) {
        _skeletonCache->cacheFramesUpTo(_animationName, -1);
      }
      return;
    }
    // The clock was set to zero when the last play ended, so here it measures the wait. The
    // comparison is strict: a delay of 0 ends on the first update that adds time.
    _accTime += scaledDt;
    if (_accTime > _headAnimation->delay) {
      // Name and loop flag are copied out because the queue entry is deleted before setAnimation
      // uses them.
      const std::string name = _headAnimation->animationName;
      const bool loop = _headAnimation->loop;
      delete _headAnimation;
      _headAnimation = nullptr;
      setAnimation(name, loop);
    }
    // While the queued animation waits, the previous one's last frame stays on screen.
    return;
  }
  if (_animationData == nullptr) return;
  // Reports the start before the clock first moves. A repeat also sets the clock to zero, but by
  // then _playCount is at least 1, so loops do not report a new start.
  if (_accTime <= 0.00001F && _playCount <= 0) callListener(_startListener, _animationName);

  _accTime += scaledDt;
  const float framePosition = _accTime / SkeletonCache::FrameTime;
  const double frameFloor = std::floor(static_cast<double>(framePosition));
  // The floor picks the frame already reached: 0.04 s is position 2.4, so frame 2. Negative
  // positions, possible with a negative time scale, become 0, and huge ones are capped at the
  // largest int32 before the cast.
  const int32_t frameIndex = frameFloor < 0 ? 0 : (frameFloor > 2147483647.0 ? 2147483647 : static_cast<int32_t>(frameFloor));
  if (!_animationData->isComplete) _skeletonCache->cacheFramesUpTo(_animationName, frameIndex);
  // The cache may have let the animation go (a skin change) while it ran.
  if (_animationData == nullptr) return;

  int32_t index = frameIndex;
  // The end is only known once the cache marks the animation complete; until then the frame index
  // is used as it is.
  if (_animationData->isComplete) {
    const auto finalIndex = static_cast<int32_t>(_animationData->getFrameCount()) - 1;
    if (finalIndex < 0) return;
    // With 31 frames the final index is 30, reached at about 0.5 s. A further play restarts at
    // frame 0 in this same update and drops any time beyond the end; the last play stays on frame
    // 30.
    if (frameIndex >= finalIndex) {
      _accTime = 0;
      ++_playCount;
      if (_playTimes <= 0 || _playCount < _playTimes) {
        index = 0;
      } else {
        _playCount = 0;
        _isAniComplete = true;
        index = finalIndex;
      }
      callListener(_endListener, _animationName);
      callListener(_completeListener, _animationName);
    }
  }
  _curFrameIndex = index;
}

// Draws nothing until update has chosen a frame that exists in the cache. Segments are copied in
// their cached order, with running byte offsets locating each one in the frame's data.
void SkeletonCacheAnimation::render(float /*dt*/) {
  // Last frame's draw infos point into last frame's buffers: they go whatever this frame draws.
  if (_entity != nullptr) _entity->clearDynamicRenderDrawInfos();
  if (_animationData == nullptr || _curFrameIndex < 0) return;
  SkeletonCache::CachedFrame* frame = _animationData->frameAt(static_cast<size_t>(_curFrameIndex));
  if (frame == nullptr) return;
  if (frame->segments.empty() || frame->colors.empty()) return;

  MiddlewareManager* manager = MiddlewareManager::getInstance();
  if (!manager->isRendering()) return;
  _sharedBufferOffset->reset();
  _sharedBufferOffset->zeroFill();
  IOTypedArray* attachInfo = manager->getAttachInfoMgr()->getIOBuffer();
  if (attachInfo == nullptr) return;
  // Records, in 32-bit words, where this player's bone matrices will start. It has to be read
  // before the matrices are appended at the end of this method.
  _sharedBufferOffset->putUint32(static_cast<uint32_t>(attachInfo->getPosition() / 4));
  if (_entity == nullptr) return;

  qn::middleware::MeshBuffer* meshBuffer = manager->meshBufferFor(qn::middleware::VF_POS_UV_COLOR2);
  IOBuffer& vb = meshBuffer->getVertexStaging();
  IOBuffer& ib = meshBuffer->getIndexStaging();
  qn::Node* node = _entity->getNode();
  const qn::Mat4& world = node != nullptr ? node->getWorldMatrix() : qn::Mat4::IDENTITY;

  // With a white, opaque node colour and no premultiplying, the cached colours are copied
  // unchanged and the work per vertex is skipped.
  const bool recolour = std::fabs(_nodeColor[0] - 1.F) > 1e-4F || std::fabs(_nodeColor[1] - 1.F) > 1e-4F ||
                        std::fabs(_nodeColor[2] - 1.F) > 1e-4F || std::fabs(_nodeColor[3] - 1.F) > 1e-4F ||
                        _premultipliedAlpha;
  // The run position carries over between segments because run ends count through the whole
  // frame's vertex data, not through one segment.
  size_t runIndex = 0;
  int32_t runEnd = 0;
  uint32_t light = 0, dark = 0;
  auto prepareRun = [&](size_t index) {
    const SkeletonCache::ColorRun* run = frame->colors[index];
    runEnd = run->endOffset;
    const float alpha = _nodeColor[3] * run->light.b.a;
    // When premultiplying, RGB is scaled by the final alpha: node alpha 0.5 and run alpha 255 give
    // 127.5, a multiplier of 0.5, so a red of 200 becomes 100 under a node red of 1.
    const float multiplier = _premultipliedAlpha ? alpha / 255.F : 1.F;
    const float r = _nodeColor[0] * multiplier, g = _nodeColor[1] * multiplier, b = _nodeColor[2] * multiplier;
    light = packRounded(r * run->light.b.r, g * run->light.b.g, b * run->light.b.b, alpha);
    dark = packRounded(r * run->dark.b.r, g * run->dark.b.g, b * run->dark.b.b, _premultipliedAlpha ? 255.F : 0.F);
  };
  if (recolour) prepareRun(0);

  const uint8_t* srcVertices = frame->vertexData.getStorage();
  const uint8_t* srcIndices = frame->indexData.getStorage();
  size_t srcVertexOffset = 0;
  size_t srcIndexOffset = 0;
  uint32_t batch = 0;
  for (SkeletonCache::DrawSegment* segment : frame->segments) {
    const size_t vertexBytes = static_cast<size_t>(segment->vertexFloatCount) * 4;
    const size_t indexBytes = static_cast<size_t>(segment->indexCount) * 2;
    qn::TextureBase* texture = segment->texture != nullptr ? segment->texture->getRealTexture() : nullptr;
    // A texture destroyed since the frame was cached: the segment is not drawn.
    if (texture == nullptr || segment->texture->getGFXTexture() == nullptr) {
      // The offsets must move past a skipped segment too, or every later one would read the wrong
      // data. The batch number does not move, so draw infos stay consecutive.
      srcVertexOffset += vertexBytes;
      srcIndexOffset += indexBytes;
      continue;
    }
    qn::RenderDrawInfo* drawInfo = drawInfoForBatch(batch++);
    _entity->addDynamicRenderDrawInfo(drawInfo);
    drawInfo->setTexture(texture->getGFXTexture());
    drawInfo->setSampler(texture->getGFXSampler());
    uint32_t src = 0, dstFactor = 0;
    SkeletonRenderer::blendFactorsOf(segment->blendMode, _premultipliedAlpha, src, dstFactor);
    drawInfo->setMaterial(materialForBlend(src, dstFactor));

    vb.reserve(vertexBytes);
    const size_t vertexStart = vb.getPosition();
    vb.putBytes(reinterpret_cast<const char*>(srcVertices + srcVertexOffset), vertexBytes);
    // The pointer is taken after the reserve and the copy, so it refers to the storage as it
    // stands after both.
    auto* copied = reinterpret_cast<float*>(vb.getStorage() + vertexStart);
    const size_t vertexCount = vertexBytes / kStrideBytes;
    if (!vb.isOverflowed()) {
      // With batching on, vertices are moved to world space here; otherwise they stay local and
      // materialForBlend asks for a material made for that case.
      if (_enableBatch) transformToWorld(copied, vertexCount, kStrideWords, world);
      if (recolour) {
        // Position in the cached data, the unit run ends use. At byte 112 the word is 28, so a run
        // ending at 28 is already over and the next one applies. Skipped segments may contain
        // whole runs, hence the loop below can advance several times.
        auto word = static_cast<int32_t>(srcVertexOffset / 4);
        for (size_t k = 0; k < vertexCount; ++k, word += static_cast<int32_t>(kStrideWords)) {
          while (word >= runEnd && runIndex + 1 < frame->colors.size()) prepareRun(++runIndex);
          float* v = copied + k * kStrideWords;
          std::memcpy(v + 5, &light, 4);
          std::memcpy(v + 6, &dark, 4);
        }
      }
    }

    ib.reserve(indexBytes);
    const size_t indexStart = ib.getPosition();
    ib.putBytes(reinterpret_cast<const char*>(srcIndices + srcIndexOffset), indexBytes);
    if (segment->indexCount >= 1 && !ib.isOverflowed()) {
      // Cached indices count from their segment's first vertex. If the copy starts at byte 280 the
      // base is 10, and index 3 becomes 13.
      const auto base = static_cast<uint16_t>(vertexStart / kStrideBytes);
      auto* indices = reinterpret_cast<uint16_t*>(ib.getStorage() + indexStart);
      for (int32_t k = 0; k < segment->indexCount; ++k) indices[k] = static_cast<uint16_t>(indices[k] + base);
    }
    drawInfo->setMeshBuffer(meshBuffer->getCurrentUIMeshBuffer());
    // The offset counts 16-bit indices, not bytes.
    drawInfo->setIndexOffset(static_cast<uint32_t>(indexStart / 2));
    drawInfo->setIbCount(static_cast<uint32_t>(segment->indexCount));
    srcVertexOffset += vertexBytes;
    srcIndexOffset += indexBytes;
  }

  if (_attachEnabled) {
    for (qn::Mat4* matrix : frame->bones) {
      attachInfo->reserve(sizeof(matrix->m));
      attachInfo->putBytes(reinterpret_cast<const char*>(matrix->m), sizeof(matrix->m));
    }
  }
}

// --- settings

void SkeletonCacheAnimation::setColor(float r, float g, float b, float a) {
  _nodeColor[0] = r / 255.F;
  _nodeColor[1] = g / 255.F;
  _nodeColor[2] = b / 255.F;
  _nodeColor[3] = a / 255.F;
}

void SkeletonCacheAnimation::setRenderEntity(qn::RenderEntity* entity) { replaceRenderEntity(_entity, entity); }

// Cached instances were made from the previous material, so they are dropped and made again on
// demand.
void SkeletonCacheAnimation::setMaterial(qn::Material* material) {
  replaceHeld(_material, material);
  clearMaterialCache();
}

// Material instances are built for one batching mode, so a real change discards them.
void SkeletonCacheAnimation::setBatchEnabled(bool enabled) {
  if (_enableBatch != enabled) clearMaterialCache();
  _enableBatch = enabled;
}

// Does nothing, so _useTint keeps its initial true, which materialForBlend passes on.
void SkeletonCacheAnimation::setUseTint(bool /*enabled*/) {}

// The map's references go to the autorelease pool instead of being released at once, because draw
// infos set up by render may still point to these instances.
void SkeletonCacheAnimation::clearMaterialCache() {
  for (auto& entry : _materialCache) qn::AutoreleasePool::addObject(entry.second);
  _materialCache.clear();
}

void SkeletonCacheAnimation::beginSchedule() { MiddlewareManager::getInstance()->attach(this); }

// May be called when the manager is already gone, hence the check. Clearing the offsets keeps a
// stopped player from exposing a stale matrix position.
void SkeletonCacheAnimation::stopSchedule() {
  if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->detach(this);
  if (_sharedBufferOffset != nullptr) {
    _sharedBufferOffset->reset();
    _sharedBufferOffset->zeroFill();
  }
}

void SkeletonCacheAnimation::onEnable() { beginSchedule(); }

void SkeletonCacheAnimation::onDisable() { stopSchedule(); }

// --- forwarding

Skeleton* SkeletonCacheAnimation::getSkeleton() const { return _skeletonCache->getSkeleton(); }

Bone* SkeletonCacheAnimation::findBone(const std::string& boneName) const { return _skeletonCache->findBone(boneName); }

Slot* SkeletonCacheAnimation::findSlot(const std::string& slotName) const { return _skeletonCache->findSlot(slotName); }

Attachment* SkeletonCacheAnimation::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
  return _skeletonCache->getAttachment(slotName, attachmentName);
}

Animation* SkeletonCacheAnimation::findAnimation(const std::string& name) const {
  return _skeletonCache->findAnimation(name);
}

// The pose calls change the skeleton without dropping frames already cached; updateAnimationCache
// or updateAllAnimationCache makes the cache record them again.
void SkeletonCacheAnimation::setToSetupPose() { _skeletonCache->setToSetupPose(); }

void SkeletonCacheAnimation::setBonesToSetupPose() { _skeletonCache->setBonesToSetupPose(); }

void SkeletonCacheAnimation::setSlotsToSetupPose() { _skeletonCache->setSlotsToSetupPose(); }

bool SkeletonCacheAnimation::setSkin(const std::string& skinName) { return setSkin(skinName.c_str()); }

// Frames are dropped even when the skin is not found, and for all players of a shared cache. Each
// playing one has them computed again in its next update.
bool SkeletonCacheAnimation::setSkin(const char* skinName) {
  const bool found = _skeletonCache->setSkin(skinName);
  _skeletonCache->resetAllCachedAnimations();
  return found;
}

bool SkeletonCacheAnimation::setAttachment(const std::string& slotName, const std::string& attachmentName) {
  return setAttachment(slotName, attachmentName.c_str());
}

bool SkeletonCacheAnimation::setAttachment(const std::string& slotName, const char* attachmentName) {
  const bool set = _skeletonCache->setAttachment(slotName, attachmentName);
  _skeletonCache->resetAllCachedAnimations();
  return set;
}

void SkeletonCacheAnimation::updateAnimationCache(const std::string& name) { _skeletonCache->resetCachedAnimation(name); }

void SkeletonCacheAnimation::updateAllAnimationCache() { _skeletonCache->resetAllCachedAnimations(); }

se::Object* SkeletonCacheAnimation::getSharedBufferOffset() const {
  return _sharedBufferOffset != nullptr ? _sharedBufferOffset->getScriptArray() : nullptr;
}

// Grows the pool as needed and reuses it on later frames: index 2 on an empty pool creates three
// draw infos. The player owns them and deletes them in its destructor.
qn::RenderDrawInfo* SkeletonCacheAnimation::drawInfoForBatch(uint32_t index) {
  while (_drawInfos.size() < static_cast<size_t>(index) + 1) {
    auto* drawInfo = new qn::RenderDrawInfo();
    drawInfo->setDrawInfoType(qn::RenderDrawInfoType::MIDDLEWARE);
    _drawInfos.push_back(drawInfo);
  }
  return _drawInfos[index];
}

// Keeps one instance per pair of blend factors. The source factor sits in the upper 16 bits, so 1
// and 7 give key 65543; the destination must fit in 16 bits for keys to stay distinct. Without a
// material the result is null and is not stored, so a material set later takes effect.
qn::MaterialInstance* SkeletonCacheAnimation::materialForBlend(uint32_t blendSrc, uint32_t blendDst) {
  const uint32_t key = blendSrc << 16U | blendDst;
  auto it = _materialCache.find(key);
  if (it != _materialCache.end()) return it->second;
  if (_material == nullptr) return nullptr;
  qn::MaterialInstance* instance = makeBlendMaterial(_material, blendSrc, blendDst, _useTint, !_enableBatch);
  instance->addRef();
  _materialCache.emplace(key, instance);
  return instance;
}

}  // namespace spine
