/*
 * Plays animations ahead of time and stores every step as a frame of bone matrices, vertices,
 * indices, colour runs and draw segments, kept by animation name. cacheFramesUpTo drives this: it
 * starts the animation on track 0, steps by FrameTime and lets cacheFrame bake the posed skeleton.
 * It stops when enough frames exist, when MaxCacheTime is passed, or when handleStateEvent has
 * marked the animation complete. All animations share one skeleton and one state, so
 * _curAnimationName records whose turn it is.
 */
#include "editor-support/spine/SkeletonCache.h"

#include <cstring>

#include "editor-support/spine/AttachmentVertices.h"
#include "editor-support/spine/SkeletonRendererSupport.h"
#include "spine/SkeletonClipping.h"
#include "spine/SkeletonData.h"

namespace spine {

namespace {
// A vertex is seven 32-bit words, 28 bytes: x, y, z, u, v, packed light colour, packed dark
// colour.
constexpr uint32_t kStrideWords = 7;
constexpr uint32_t kStrideBytes = kStrideWords * 4;
}  // namespace

// --- records

SkeletonCache::DrawSegment::~DrawSegment() { setTexture(nullptr); }

void SkeletonCache::DrawSegment::setTexture(qn::middleware::Texture2D* value) { replaceHeld(texture, value); }

SkeletonCache::CachedFrame::CachedFrame() = default;

SkeletonCache::CachedFrame::~CachedFrame() {
  // The frame owns what these raw pointers refer to, so pointers handed out by the build methods
  // end with it.
  for (qn::Mat4* m : bones) delete m;
  for (ColorRun* c : colors) delete c;
  for (DrawSegment* s : segments) delete s;
}

// Entries are made strictly in order, so the vector has no gaps. With three matrices, index 2
// returns the last one, 3 appends a new one and 4 gives null. buildColor, buildSegment and
// buildFrameData follow the same rule.
qn::Mat4* SkeletonCache::CachedFrame::buildBoneMatrix(size_t index) {
  if (index < bones.size()) return bones[index];
  if (index > bones.size()) return nullptr;
  bones.push_back(new qn::Mat4());
  return bones.back();
}

SkeletonCache::ColorRun* SkeletonCache::CachedFrame::buildColor(size_t index) {
  if (index < colors.size()) return colors[index];
  if (index > colors.size()) return nullptr;
  colors.push_back(new ColorRun());
  return colors.back();
}

SkeletonCache::DrawSegment* SkeletonCache::CachedFrame::buildSegment(size_t index) {
  if (index < segments.size()) return segments[index];
  if (index > segments.size()) return nullptr;
  segments.push_back(new DrawSegment());
  return segments.back();
}

SkeletonCache::CachedAnimation::~CachedAnimation() { reset(); }

SkeletonCache::CachedFrame* SkeletonCache::CachedAnimation::buildFrameData(size_t index) {
  if (index < frames.size()) return frames[index];
  if (index > frames.size()) return nullptr;
  frames.push_back(new CachedFrame());
  return frames.back();
}

// Having no frames makes the next cacheFramesUpTo start the animation from the beginning.
void SkeletonCache::CachedAnimation::reset() {
  for (CachedFrame* frame : frames) delete frame;
  frames.clear();
  isComplete = false;
  totalTime = 0.F;
}

// --- cache

SkeletonCache::SkeletonCache() = default;

SkeletonCache::~SkeletonCache() {
  for (auto& entry : _animationCaches) delete entry.second;
  _animationCaches.clear();
}

// Leaves out the pause flag and both time scales that the base class honours, so cached frames
// stay evenly spaced by FrameTime.
void SkeletonCache::update(float dt) {
  if (_skeleton == nullptr) return;
  if (_ownsSkeleton) _skeleton->update(dt);
  if (_state == nullptr) return;
  _state->update(dt);
  _state->apply(*_skeleton);
  _skeleton->updateWorldTransform();
}

void SkeletonCache::render(float /*dt*/) {}

void SkeletonCache::beginSchedule() {}

void SkeletonCache::stopSchedule() {}

void SkeletonCache::handleStateEvent(TrackEntry* entry, EventType type, Event* event) {
  SkeletonAnimation::handleStateEvent(entry, type, event);
  if (type != EventType_Complete || entry == nullptr || entry->getAnimation() == nullptr) return;
  const String& name = entry->getAnimation()->getName();
  // Completion of an animation other than the one being cached must not mark the current one as
  // finished.
  if (_curAnimationName != (name.buffer() != nullptr ? name.buffer() : "")) return;
  CachedAnimation* animation = findCachedAnimation(_curAnimationName);
  if (animation != nullptr) animation->isComplete = true;
}

SkeletonCache::CachedAnimation* SkeletonCache::getOrCreateCachedAnimation(const std::string& name) {
  auto it = _animationCaches.find(name);
  if (it != _animationCaches.end()) return it->second;
  // Names the skeleton data does not know get no entry, so null here leaves the map unchanged.
  if (findAnimation(name) == nullptr) return nullptr;
  auto* animation = new CachedAnimation(name);
  _animationCaches.emplace(name, animation);
  return animation;
}

SkeletonCache::CachedAnimation* SkeletonCache::findCachedAnimation(const std::string& name) const {
  auto it = _animationCaches.find(name);
  return it != _animationCaches.end() ? it->second : nullptr;
}

void SkeletonCache::cacheFramesUpTo(const std::string& name, int lastFrameIndex) {
  CachedAnimation* animation = findCachedAnimation(name);
  if (animation == nullptr || animation->isComplete || lastFrameIndex < -1) return;
  // An index of 9 asks for 10 frames. For -1, meaning the whole animation, the cast wraps and the
  // sum is 0, so both tests that use this value check for -1 first.
  const auto wanted = static_cast<size_t>(lastFrameIndex) + 1;
  if (animation->totalTime > MaxCacheTime || (lastFrameIndex != -1 && animation->frames.size() >= wanted)) return;
  if (_curAnimationName != name) {
    // The animation cached so far is finished first, so the runtime state is used in order.
    cacheFramesUpTo(_curAnimationName, -1);
    // The recursive call goes just one level deep, since there the name equals _curAnimationName.
    // The new name must be in place before the updates below, because handleStateEvent compares
    // against it.
    _curAnimationName = name;
  }
  // Started only when nothing is cached yet; with some frames present, the state carries on from
  // where it stands.
  if (animation->frames.empty()) setAnimation(0, name, false);
  do {
    // May set isComplete through handleStateEvent. The flag is tested only after cacheFrame, so
    // the final pose is still recorded.
    update(FrameTime);
    cacheFrame(animation);
    animation->totalTime += FrameTime;
  } while (!animation->isComplete && animation->totalTime <= MaxCacheTime &&
           (lastFrameIndex == -1 || animation->frames.size() < wanted));
}

void SkeletonCache::cacheFrame(CachedAnimation* animation) {
  // Appended before the early returns, so an invisible skeleton still yields an empty frame and
  // later indices keep their place in time.
  CachedFrame* frame = animation->buildFrameData(animation->frames.size());
  if (_skeleton == nullptr) return;
  const Color& skeletonColor = _skeleton->getColor();
  if (skeletonColor.a == 0) return;

  // The fourth dark component computed below is 0 for every slot, so -1 forces the first drawn
  // slot to open a colour run. The later uses of colors.back() rely on that.
  float previousLight[4] = {-1.F, -1.F, -1.F, -1.F};
  float previousDark[4] = {-1.F, -1.F, -1.F, -1.F};
  Vector<Bone*>& bones = _skeleton->getBones();
  for (size_t i = 0; i < bones.size(); ++i) boneMatrix(*bones[i], frame->buildBoneMatrix(i)->m);

  qn::middleware::IOBuffer& vd = frame->vertexData;
  qn::middleware::IOBuffer& id = frame->indexData;
  // Null matches no texture that reaches the comparison below, so the first drawn slot opens a
  // segment.
  const qn::middleware::Texture2D* currentTexture = nullptr;
  int currentBlendMode = -1;
  DrawSegment* segment = nullptr;
  size_t segmentCount = 0;
  int32_t segmentIndexCount = 0;
  int32_t segmentVertexFloats = 0;

  Vector<Slot*>& drawOrder = _skeleton->getDrawOrder();
  for (size_t i = 0, n = drawOrder.size(); i < n; ++i) {
    Slot* slot = drawOrder[i];
    if (!slot->getBone().isActive()) continue;
    SlotDrawable drawable;
    if (!drawableOf(*slot, *_clipper, drawable)) continue;
    const auto& [region, mesh, vertices, attachmentColor] = drawable;
    qn::middleware::Texture2D* texture = vertices->_texture;
    if (texture == nullptr || texture->getRealTexture() == nullptr) {
      warnPageWithoutTexture(vertices->_page);
      // A clip may be due to end at this slot. It is closed even though nothing is drawn, or it
      // would go on cutting the slots that follow.
      _clipper->clipEnd(*slot);
      continue;
    }
    const Triangles& triangles = *vertices->_triangles;
    const int vc = triangles.vertCount;
    const int ic = triangles.indexCount;
    // The length counts floats, two per vertex, so 4 vertices need 8. On a mismatch the positions
    // would not fit the vertices reserved from the triangle data.
    if (mesh != nullptr && mesh->getWorldVerticesLength() != static_cast<size_t>(vc) * 2) {
      _clipper->clipEnd(*slot);
      continue;
    }
    vd.reserve(static_cast<size_t>(vc) * kStrideBytes);
    auto* dst = reinterpret_cast<float*>(vd.storageAtPosition());
    for (int k = 0; k < vc; ++k) {
      float* v = dst + static_cast<size_t>(k) * kStrideWords;
      v[2] = 0.F;
      v[3] = triangles.verts[k].u;
      v[4] = triangles.verts[k].v;
    }
    if (region != nullptr) {
      // Writes only x and y of each vertex and moves on by seven words, leaving z and the UVs set
      // above intact.
      region->computeWorldVertices(slot->getBone(), dst, 0, kStrideWords);
    } else {
      mesh->computeWorldVertices(*slot, 0, mesh->getWorldVerticesLength(), dst, 0, kStrideWords);
    }
    id.reserve(static_cast<size_t>(ic) * 2);
    std::memcpy(id.storageAtPosition(), triangles.indices, static_cast<size_t>(ic) * 2);
    size_t vertexBytes = static_cast<size_t>(vc) * kStrideBytes;
    size_t indexBytes = static_cast<size_t>(ic) * 2;

    const Color& slotColor = slot->getColor();
    const float alpha = skeletonColor.a * slotColor.a * attachmentColor->a * 255.F;
    // The vertices and indices already written are not skipped over, so the next slot writes over
    // them.
    if (alpha == 0) {
      _clipper->clipEnd(*slot);
      continue;
    }
    // The dark colour is scaled by skeleton and attachment but not by the slot's light colour.
    // With skeleton 1, attachment 0.5, slot 0.5 and dark 0.2, red is 127.5, giving 63.75 light and
    // 25.5 dark.
    const float red = skeletonColor.r * attachmentColor->r * 255.F;
    const float green = skeletonColor.g * attachmentColor->g * 255.F;
    const float blue = skeletonColor.b * attachmentColor->b * 255.F;
    const float light[4] = {red * slotColor.r, green * slotColor.g, blue * slotColor.b, alpha};
    float dark[4] = {0.F, 0.F, 0.F, 0.F};
    if (slot->hasDarkColor()) {
      const Color& d = slot->getDarkColor();
      dark[0] = red * d.r;
      dark[1] = green * d.g;
      dark[2] = blue * d.b;
    }
    if (std::memcmp(light, previousLight, sizeof(light)) != 0 || std::memcmp(dark, previousDark, sizeof(dark)) != 0) {
      std::memcpy(previousLight, light, sizeof(light));
      std::memcpy(previousDark, dark, sizeof(dark));
      // The previous run ends where this slot's vertices begin, counted in 32-bit words: byte
      // position 112 becomes 28.
      if (!frame->colors.empty()) frame->colors.back()->endOffset = static_cast<int32_t>(vd.getPosition() / 4);
      ColorRun* run = frame->buildColor(frame->colors.size());
      run->light.value = packRounded(light[0], light[1], light[2], light[3]);
      run->dark.value = packRounded(dark[0], dark[1], dark[2], 0.F);
    }
    const uint32_t lightWord = frame->colors.back()->light.value;
    const uint32_t darkWord = frame->colors.back()->dark.value;

    if (_clipper->isClipping()) {
      ClippedWrite clipped;
      if (!writeClippedTriangles(*_clipper, *slot, dst, static_cast<size_t>(ic), kStrideWords, vd, id, lightWord,
                                 &darkWord, [](float&, float&) {}, clipped)) {
        continue;
      }
      // Clipping can change how many vertices and indices there are, so the sizes taken from the
      // attachment no longer apply.
      vertexBytes = clipped.vertexBytes;
      indexBytes = clipped.indexBytes;
      dst = clipped.vertices;
    } else {
      for (int k = 0; k < vc; ++k) {
        float* v = dst + static_cast<size_t>(k) * kStrideWords;
        // Copied as raw bits, because assigning the packed colour to a float would convert its
        // value.
        std::memcpy(v + 5, &lightWord, 4);
        std::memcpy(v + 6, &darkWord, 4);
      }
    }

    // Segments break on the texture object itself: two textures sharing a script index stay apart.
    const int blendMode = static_cast<int>(slot->getData().getBlendMode());
    if (texture == currentTexture && blendMode == currentBlendMode) {
      // A slot's indices count from its own first vertex and must be shifted past those already in
      // the segment. With 28 floats present the base is 4, so 0, 1, 2 become 4, 5, 6.
      if (vertexBytes >= 1 && indexBytes >= 2 && segmentVertexFloats > 6) {
        const auto base = static_cast<uint16_t>(segmentVertexFloats / static_cast<int32_t>(kStrideWords));
        auto* indices = reinterpret_cast<uint16_t*>(id.storageAtPosition());
        for (size_t k = 0, count = indexBytes / 2; k < count; ++k) indices[k] = static_cast<uint16_t>(indices[k] + base);
      }
    } else {
      // The counts are known only once a segment ends, so they are stored when the next one opens.
      // Indices then start from zero again.
      if (segment != nullptr) {
        segment->indexCount = segmentIndexCount;
        segment->vertexFloatCount = segmentVertexFloats;
      }
      segment = frame->buildSegment(segmentCount);
      segment->setTexture(texture);
      segment->blendMode = blendMode;
      currentBlendMode = blendMode;
      currentTexture = texture;
      ++segmentCount;
      segmentIndexCount = 0;
      segmentVertexFloats = 0;
    }
    if (vertexBytes >= 1 && indexBytes >= 1) {
      vd.skip(static_cast<int>(vertexBytes));
      id.skip(static_cast<int>(indexBytes));
      // Bytes become counts: 12 index bytes are 6 indices, 112 vertex bytes are 28 floats.
      segmentIndexCount += static_cast<int32_t>(indexBytes / 2);
      segmentVertexFloats += static_cast<int32_t>(vertexBytes / 4);
    }
    _clipper->clipEnd(*slot);
  }
  // Ends a clip whose end slot never came up in the draw order, so it cannot reach into the next
  // frame.
  _clipper->clipEnd();
  // The loop closes a segment or colour run only when another begins, so the last of each is
  // closed here.
  if (segment != nullptr) {
    segment->indexCount = segmentIndexCount;
    segment->vertexFloatCount = segmentVertexFloats;
  }
  if (!frame->colors.empty()) frame->colors.back()->endOffset = static_cast<int32_t>(vd.getPosition() / 4);
}

void SkeletonCache::resetCachedAnimation(const std::string& name) {
  CachedAnimation* animation = findCachedAnimation(name);
  // Deletes the frames, so pointers to them must not be kept across this call; the CachedAnimation
  // itself stays in the map.
  if (animation != nullptr) animation->reset();
}

void SkeletonCache::resetAllCachedAnimations() {
  for (auto& entry : _animationCaches) entry.second->reset();
}

}  // namespace spine
