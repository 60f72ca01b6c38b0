#pragma once
// spine::SkeletonRenderer: draws one skeleton of the skeletal-animation runtime through the middleware
// path. Once scheduled, the middleware manager calls render every frame: the draw order's region and mesh
// attachments become vertices and 16-bit indices in the manager's mesh buffer of the renderer's layout
// (one colour, 24 bytes, or two colours, 28 bytes), clipped, moved by a vertex effect and tinted, cut into
// batches wherever texture, blend mode or buffer changes, each batch a middleware draw info of the
// render entity. On request it writes bone matrices to the attach-info buffer and debug geometry to a
// float array script reads.
//
// `SkeletonRenderer` (an `IMiddleware`: draw order into the format 6 or 7 mesh buffer with tint,
// premultiplied alpha, clipping, vertex effects, slot ranges and world-space batching; one middleware
// `RenderDrawInfo` per run of texture and blend key, material instances cached per key with
// "TWO_COLORED"/"USE_LOCAL"; attach-info bone matrices, debug records, bounds; pages without a texture
// skipped with one warning).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "math/Geometry.h"
#include "spine/Skeleton.h"

namespace qn {
class Material;
class MaterialInstance;
class RenderDrawInfo;
class RenderEntity;
class Texture2D;
namespace middleware {
class IOTypedArray;
}  // namespace middleware
}  // namespace qn

namespace spine {

class Atlas;
class AtlasPage;
class QuarnkitAtlasAttachmentLoader;
class SkeletonClipping;
class SkeletonDataRecord;
class VertexEffectDelegate;

class SkeletonRenderer : public qn::RefCounted, public qn::middleware::IMiddleware {
 public:
  // Size of the debug buffer; a frame's debug records past it are dropped (see render).
  static constexpr size_t MAX_DEBUG_BUFFER_SIZE = 409600;

  static SkeletonRenderer* create(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1.F);

  SkeletonRenderer();
  explicit SkeletonRenderer(Skeleton* skeleton, bool ownsSkeleton = false, bool ownsSkeletonData = false,
                            bool ownsAtlas = false);
  SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1.F);
  ~SkeletonRenderer() override;

  // Readers over files resolved through the engine's file utilities. Data that cannot be read leaves the
  // renderer without a skeleton (one log line); every operation then does nothing.
  void initFromJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1.F);
  void initFromBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1.F);
  void initWithSkeleton(Skeleton* skeleton, bool ownsSkeleton = false, bool ownsSkeletonData = false,
                        bool ownsAtlas = false);
  // Over the skeleton data registered under uuid (held while the renderer lives); an unknown uuid leaves
  // the renderer without a skeleton (one engine error naming the script call).
  void initWithUUID(const std::string& uuid);
  virtual void initialize();

  // qn::middleware::IMiddleware
  void update(float dt) override;
  void render(float dt) override;

  virtual qn::Rect getBoundingBox();
  virtual void beginSchedule();
  virtual void stopSchedule();
  void onEnable();
  void onDisable();

  // --- forwarded to the skeleton (nothing, or null, without one)
  void updateWorldTransform();
  void setToSetupPose();
  void setBonesToSetupPose();
  void setSlotsToSetupPose();
  Bone* findBone(const std::string& boneName) const;
  Slot* findSlot(const std::string& slotName) const;
  Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
  // Sets the skin by name (false when there is no such skin), then the slots' setup pose.
  bool setSkin(const std::string& skinName);
  bool setSkin(const char* skinName);
  // True when the slot and the attachment were found and set (an empty or null name clears the slot).
  bool setAttachment(const std::string& slotName, const std::string& attachmentName);
  bool setAttachment(const std::string& slotName, const char* attachmentName);
  Skeleton* getSkeleton() const { return _skeleton; }

  // --- settings
  void setTimeScale(float scale) { _timeScale = scale; }
  float getTimeScale() const { return _timeScale; }
  void paused(bool value) { _paused = value; }
  bool isPaused() const { return _paused; }
  // Channels 0..255.
  void setColor(float r, float g, float b, float a);
  // Changing the layout rebuilds the cached material instances ("TWO_COLORED").
  void setUseTint(bool enabled);
  bool isUseTint() const { return _useTint; }
  // Changing it rebuilds the cached material instances ("USE_LOCAL").
  void setBatchEnabled(bool enabled);
  bool isBatchEnabled() const { return _enableBatch; }
  void setOpacityModifyRGB(bool value) { _premultipliedAlpha = value; }
  bool isOpacityModifyRGB() const { return _premultipliedAlpha; }
  void setDebugBonesEnabled(bool enabled) { _debugBones = enabled; }
  void setDebugSlotsEnabled(bool enabled) { _debugSlots = enabled; }
  void setDebugMeshEnabled(bool enabled) { _debugMesh = enabled; }
  void setAttachEnabled(bool enabled) { _attachEnabled = enabled; }
  void setSlotsRange(int startSlotIndex, int endSlotIndex);
  void setVertexEffectDelegate(VertexEffectDelegate* effectDelegate);
  // Held by reference while set; the renderer's draw infos are taken off the entity it replaces.
  void setRenderEntity(qn::RenderEntity* entity);
  qn::RenderEntity* getRenderEntity() const { return _entity; }
  // Held by reference while set; the parent of every cached material instance.
  void setMaterial(qn::Material* material);
  se::Object* getDebugData() const;
  se::Object* getSharedBufferOffset() const;
  qn::middleware::IOTypedArray* getDebugBuffer() const { return _debugBuffer; }
  qn::middleware::IOTypedArray* getSharedBufferOffsetArray() const { return _sharedBufferOffset; }

  // Shows texture on the slot's region or mesh attachment; with createAttachment the slot gets a copy of
  // its attachment (owned by this renderer) so other skeletons over the same data keep theirs.
  void setSlotTexture(const std::string& slotName, qn::Texture2D* texture, bool createAttachment);

  qn::RenderDrawInfo* drawInfoForBatch(uint32_t index);
  qn::MaterialInstance* materialForBlend(uint32_t blendSrc, uint32_t blendDst);
  size_t getDrawInfoCount() const { return _drawInfos.size(); }
  size_t getMaterialCacheSize() const { return _materialCache.size(); }
  const std::string& getUUID() const { return _uuid; }
  // The registered data this renderer draws (initWithUUID), or null.
  SkeletonDataRecord* getDataRecord() const { return _dataRecord; }

  // The blend factors of a slot blend mode (normal 0, additive 1, multiply 2, screen 3; anything else
  // draws as normal).
  static void blendFactorsOf(int blendMode, bool premultipliedAlpha, uint32_t& src, uint32_t& dst);

 protected:
  void clearMaterialCache();
  // Logs, once per page, that an attachment of page is not drawn for want of a texture.
  void warnPageWithoutTexture(const AtlasPage* page);
  // Deletes what a file-based initialiser or initWithSkeleton left (before another initialisation).
  virtual void releaseSkeleton();
  void initFromFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale, bool binary);

  bool _ownsSkeletonData{false};
  bool _ownsSkeleton{false};
  bool _ownsAtlas{false};
  Atlas* _atlas{nullptr};
  QuarnkitAtlasAttachmentLoader* _attachmentLoader{nullptr};
  Skeleton* _skeleton{nullptr};
  VertexEffectDelegate* _effectDelegate{nullptr};
  float _timeScale{1.F};
  bool _paused{false};
  bool _attachEnabled{false};
  bool _debugMesh{false};
  bool _debugSlots{false};
  bool _debugBones{false};
  float _nodeColor[4]{1.F, 1.F, 1.F, 1.F};
  bool _premultipliedAlpha{false};
  SkeletonClipping* _clipper{nullptr};
  bool _useTint{false};
  bool _enableBatch{false};
  std::string _uuid;
  int _startSlotIndex{-1};
  int _endSlotIndex{-1};
  qn::middleware::IOTypedArray* _sharedBufferOffset{nullptr};
  qn::middleware::IOTypedArray* _debugBuffer{nullptr};
  qn::RenderEntity* _entity{nullptr};
  qn::Material* _material{nullptr};
  std::vector<qn::RenderDrawInfo*> _drawInfos;
  std::unordered_map<uint32_t, qn::MaterialInstance*> _materialCache;
  // The last blend key materialForBlend answered, and its instance (one of the cache's, or null).
  uint32_t _lastBlendKey{0};
  qn::MaterialInstance* _lastBlendMaterial{nullptr};
  // The registered data this renderer was built over (initWithUUID), held while it is used.
  SkeletonDataRecord* _dataRecord{nullptr};
  std::vector<const AtlasPage*> _warnedPages;
  // Attachment copies made by setSlotTexture: (copy, the attachment it replaced on the slot).
  std::vector<std::pair<Attachment*, Attachment*>> _attachmentCopies;
  // Per draw-order position, where last frame's walk found the vertex copy and its vertices: addresses
  // only, asked for ahead of the walk (a request for memory that has gone since is only a wasted hint;
  // nothing is read through them).
  struct FetchHint {
    uintptr_t vertices{0};
    uintptr_t verts{0};
    uint32_t vertsBytes{0};
  };
  std::vector<FetchHint> _fetchHints;
};

}  // namespace spine
