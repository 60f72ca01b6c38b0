#pragma once
// spine::SkeletonCache: an animation computed once, frame by frame at 1/60 s, for players to copy. It is a
// skeleton animation that is never scheduled and never draws; for every fixed step it records the bone
// matrices, the finished two-colour vertices and indices of every visible attachment in draw order, the
// runs of vertex colours, and the segments that share one texture and one blend mode. Frames are computed
// lazily, only as far as a player has reached; an animation is complete at the runtime's first completion
// or when it would pass two minutes.
//
// `SkeletonCache` (frames at 1/60 s computed lazily: bone matrices, two-colour vertices, colour runs,
// segments per texture and blend).
#include <map>
#include <string>
#include <vector>

#include "editor-support/middleware/IOBuffer.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "math/Mat4.h"

namespace spine {

class SkeletonCache : public SkeletonAnimation {
 public:
  static constexpr float FrameTime = 1.F / 60.F;
  static constexpr float MaxCacheTime = 120.F;

  struct ColorRun {
    qn::middleware::ColorB light;
    qn::middleware::ColorB dark;
    // Where the run ends, in 32-bit words of the frame's vertex data.
    int32_t endOffset{0};
  };

  struct DrawSegment {
    DrawSegment() = default;
    ~DrawSegment();
    DrawSegment(const DrawSegment&) = delete;
    DrawSegment& operator=(const DrawSegment&) = delete;
    void setTexture(qn::middleware::Texture2D* texture);

    int32_t indexCount{0};
    int32_t vertexFloatCount{0};
    int32_t blendMode{0};
    qn::middleware::Texture2D* texture{nullptr};
  };

  struct CachedFrame {
    CachedFrame();
    ~CachedFrame();
    CachedFrame(const CachedFrame&) = delete;
    CachedFrame& operator=(const CachedFrame&) = delete;

    qn::Mat4* buildBoneMatrix(size_t index);
    ColorRun* buildColor(size_t index);
    DrawSegment* buildSegment(size_t index);
    size_t getBoneCount() const { return bones.size(); }
    size_t getSegmentCount() const { return segments.size(); }
    size_t getColorCount() const { return colors.size(); }
    DrawSegment* segmentAt(size_t index) const { return index < segments.size() ? segments[index] : nullptr; }
    ColorRun* colorAt(size_t index) const { return index < colors.size() ? colors[index] : nullptr; }

    std::vector<qn::Mat4*> bones;
    std::vector<ColorRun*> colors;
    std::vector<DrawSegment*> segments;
    qn::middleware::IOBuffer indexData;
    qn::middleware::IOBuffer vertexData;
  };

  struct CachedAnimation {
    explicit CachedAnimation(std::string animationName) : name(std::move(animationName)) {}
    ~CachedAnimation();
    CachedAnimation(const CachedAnimation&) = delete;
    CachedAnimation& operator=(const CachedAnimation&) = delete;

    CachedFrame* frameAt(size_t index) const { return index < frames.size() ? frames[index] : nullptr; }
    size_t getFrameCount() const { return frames.size(); }
    // Appends a frame when index equals the count; the existing frame below it; null above it.
    CachedFrame* buildFrameData(size_t index);
    void reset();

    std::string name;
    bool isComplete{false};
    float totalTime{0.F};
    std::vector<CachedFrame*> frames;
  };

  SkeletonCache();
  ~SkeletonCache() override;

  void update(float dt) override;
  void render(float dt) override;
  void beginSchedule() override;
  void stopSchedule() override;
  void handleStateEvent(TrackEntry* entry, EventType type, Event* event) override;

  CachedAnimation* getOrCreateCachedAnimation(const std::string& name);
  CachedAnimation* findCachedAnimation(const std::string& name) const;
  // Computes frames of the named animation up to (and including) lastFrameIndex, or to its end for -1.
  void cacheFramesUpTo(const std::string& name, int lastFrameIndex = -1);
  // Appends one frame from the skeleton's current pose.
  void cacheFrame(CachedAnimation* animation);
  void resetCachedAnimation(const std::string& name);
  void resetAllCachedAnimations();
  const std::string& getCurrentAnimationName() const { return _curAnimationName; }

 private:
  std::string _curAnimationName;
  std::map<std::string, CachedAnimation*> _animationCaches;
};

}  // namespace spine
