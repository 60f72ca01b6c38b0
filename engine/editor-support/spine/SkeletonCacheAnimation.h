#pragma once
// spine::SkeletonCacheAnimation: plays the cached frames of a skeleton cache instead of animating a
// skeleton itself. Per frame it advances a clock, asks the cache for frames up to the one it needs, and
// in the render pass copies that frame's segments into the middleware mesh buffer (two-colour layout),
// recoloured for its own node colour, one draw info per segment. Several players may share one cache (by
// skeleton-data uuid) or own a private one.
//
// `SkeletonCacheAnimation` (players copying cached segments, recoloured for their node colour; queued
// animations hold the last frame through their delay).
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/spine/SkeletonCache.h"

namespace qn {
class Material;
class MaterialInstance;
class RenderDrawInfo;
class RenderEntity;
}  // namespace qn

namespace spine {

class SkeletonCacheAnimation : public qn::RefCounted, public qn::middleware::IMiddleware {
 public:
  using AnimationListener = std::function<void(const std::string&)>;

  struct QueuedAnimation {
    std::string animationName;
    bool loop{false};
    float delay{0.F};
  };

  SkeletonCacheAnimation(const std::string& uuid, bool isShare);
  ~SkeletonCacheAnimation() override;

  void update(float dt) override;
  void render(float dt) override;

  // Plays the animation once (loop false) or for ever; null animation data when the skeleton data has no
  // animation of that name (the player then neither advances nor draws).
  void setAnimation(const std::string& name, bool loop);
  // Queued to start once the playing animation has finished its plays and the delay has passed; until
  // then the player holds the last frame it showed.
  void addAnimation(const std::string& name, bool loop, float delay = 0);

  void setTimeScale(float scale) { _timeScale = scale; }
  float getTimeScale() const { return _timeScale; }
  void paused(bool value) { _paused = value; }
  bool isPaused() const { return _paused; }
  // Channels 0..255.
  void setColor(float r, float g, float b, float a);
  void setOpacityModifyRGB(bool value) { _premultipliedAlpha = value; }
  bool isOpacityModifyRGB() const { return _premultipliedAlpha; }
  void setAttachEnabled(bool enabled) { _attachEnabled = enabled; }
  // Held by reference while set; the player's draw infos are taken off the entity it replaces.
  void setRenderEntity(qn::RenderEntity* entity);
  void setMaterial(qn::Material* material);
  void setBatchEnabled(bool enabled);
  // Frames are cached in the two-colour layout: the player always draws that layout.
  void setUseTint(bool enabled);
  void setStartListener(const AnimationListener& listener) { _startListener = listener; }
  void setEndListener(const AnimationListener& listener) { _endListener = listener; }
  void setCompleteListener(const AnimationListener& listener) { _completeListener = listener; }

  void beginSchedule();
  void stopSchedule();
  void onEnable();
  void onDisable();

  // --- forwarded to the cache's skeleton
  Skeleton* getSkeleton() const;
  Bone* findBone(const std::string& boneName) const;
  Slot* findSlot(const std::string& slotName) const;
  Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
  Animation* findAnimation(const std::string& name) const;
  void setToSetupPose();
  void setBonesToSetupPose();
  void setSlotsToSetupPose();
  // Both change the look: every cached frame of the cache is dropped.
  bool setSkin(const std::string& skinName);
  bool setSkin(const char* skinName);
  bool setAttachment(const std::string& slotName, const std::string& attachmentName);
  bool setAttachment(const std::string& slotName, const char* attachmentName);
  void updateAnimationCache(const std::string& name);
  void updateAllAnimationCache();

  se::Object* getSharedBufferOffset() const;
  qn::middleware::IOTypedArray* getSharedBufferOffsetArray() const { return _sharedBufferOffset; }
  qn::RenderDrawInfo* drawInfoForBatch(uint32_t index);
  qn::MaterialInstance* materialForBlend(uint32_t blendSrc, uint32_t blendDst);

  SkeletonCache* getSkeletonCache() const { return _skeletonCache; }
  SkeletonCache::CachedAnimation* getAnimationData() const { return _animationData; }
  int32_t getCurrentFrameIndex() const { return _curFrameIndex; }
  bool isAnimationComplete() const { return _isAniComplete; }
  const std::string& getAnimationName() const { return _animationName; }
  size_t getQueuedCount() const { return _animationQueue.size() + (_headAnimation != nullptr ? 1 : 0); }

 private:
  void clearMaterialCache();

  float _timeScale{1.F};
  bool _paused{false};
  bool _attachEnabled{false};
  float _nodeColor[4]{1.F, 1.F, 1.F, 1.F};
  bool _premultipliedAlpha{false};
  AnimationListener _startListener;
  AnimationListener _endListener;
  AnimationListener _completeListener;
  SkeletonCache* _skeletonCache{nullptr};
  SkeletonCache::CachedAnimation* _animationData{nullptr};
  int32_t _curFrameIndex{-1};
  float _accTime{0.F};
  int32_t _playCount{0};
  int32_t _playTimes{0};
  bool _isAniComplete{true};
  std::string _animationName;
  bool _useTint{true};
  bool _enableBatch{false};
  std::deque<QueuedAnimation*> _animationQueue;
  QueuedAnimation* _headAnimation{nullptr};
  qn::middleware::IOTypedArray* _sharedBufferOffset{nullptr};
  qn::RenderEntity* _entity{nullptr};
  qn::Material* _material{nullptr};
  std::vector<qn::RenderDrawInfo*> _drawInfos;
  std::unordered_map<uint32_t, qn::MaterialInstance*> _materialCache;
};

}  // namespace spine
