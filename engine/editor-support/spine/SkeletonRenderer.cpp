#include "editor-support/spine/SkeletonRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "2d/renderer/RenderDrawInfo.h"
#include "2d/renderer/RenderEntity.h"
#include "base/Log.h"
#include "base/ScriptCallSite.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "core/scene-graph/Node.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/AttachmentVertices.h"
#include "editor-support/spine/QuarnkitAttachmentLoader.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/QuarnkitTextureLoader.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/SkeletonRendererSupport.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "renderer/core/MaterialInstance.h"
#include "spine/SkeletonBinary.h"
#include "spine/SkeletonClipping.h"
#include "spine/SkeletonData.h"
#include "spine/SkeletonJson.h"

namespace spine {

using qn::middleware::IOBuffer;
using qn::middleware::IOTypedArray;
using qn::middleware::MeshBuffer;
using qn::middleware::MiddlewareManager;

namespace {

// The loader of the file-based initialisers; pages get their textures through the process-wide callback.
QuarnkitTextureLoader& fileTextureLoader() {
  static QuarnkitTextureLoader loader;
  return loader;
}

constexpr uint32_t kDebugSlot = 1;
constexpr uint32_t kDebugMesh = 2;
constexpr uint32_t kDebugBones = 3;

// How far ahead of the render walk slots, their bones and attachments, and the vertex copies are asked for.
constexpr size_t kSlotsAhead = 8;
constexpr size_t kBonesAhead = 4;
constexpr size_t kCopiesAhead = 2;

// Asks for every cache line of bytes [from, to) of an object. The spans are constants once inlined, so
// the requests unroll: one per 64 bytes and one for the last byte (no alignment arithmetic, no loop).
inline void prefetchSpan(const void* start, size_t bytes) {
  const auto* p = static_cast<const char*>(start);
  for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(p + off);
  __builtin_prefetch(p + bytes - 1);
}

template <typename T>
void prefetchObject(const T* object) {
  prefetchSpan(object, sizeof(T));
}

// The walk reads a bone's active flag (in its first line) and its world transform (six floats after it).
void prefetchBoneTransform(const Bone* bone) {
  const auto* start = static_cast<const char*>(bone->worldTransformAddress());
  prefetchSpan(bone, static_cast<size_t>(start - reinterpret_cast<const char*>(bone)) + 6 * sizeof(float));
}

// An attachment's type, colour, vertex copy and the runtime's vertex data it reads lie in its first four
// lines (it is shared by every skeleton over the data, but the pose pass has pushed it out of the nearest
// cache by the time the walk comes).
void prefetchAttachment(const Attachment* attachment) {
  if (attachment != nullptr) prefetchSpan(attachment, 256);
}

// Copies count indices, each offset by base (the vertices already in the buffer): eight at a time, the
// last eight (or, below eight, the first and last four) overlapping what was written, with the same
// values, so that no index goes through a scalar tail. The source never overlaps the destination.
void copyIndicesOffset(uint16_t* to, const unsigned short* from, size_t count, uint16_t base) {
#if defined(__SSE2__)
  const __m128i add = _mm_set1_epi16(static_cast<short>(base));
  if (count >= 8) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
      const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_add_epi16(lanes, add));
    }
    if (k < count) {
      k = count - 8;
      const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_add_epi16(lanes, add));
    }
    return;
  }
  if (count >= 4) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + count - 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_add_epi16(head, add));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + count - 4), _mm_add_epi16(tail, add));
    return;
  }
#endif
  for (size_t k = 0; k < count; ++k) to[k] = static_cast<uint16_t>(from[k] + base);
}

// Fills in the words after the world position of count vertices of Stride words: z, the attachment's
// UVs and the colour(s); each vertex's bytes are written once (z, u, v and the light colour in one store).
template <uint32_t Stride>
void writeVertexTails(float* dst, const V3F_T2F_C4B* from, int count, uint32_t light, uint32_t dark) {
#if defined(__SSE2__)
  const __m128i lightLane = _mm_setr_epi32(0, 0, 0, static_cast<int>(light));
  for (int k = 0; k < count; ++k) {
    float* v = dst + static_cast<size_t>(k) * Stride;
    // u, v, 0, 0 moved up a word: 0 (z), u, v, then the colour.
    const __m128i uv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&from[k].u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 2), _mm_or_si128(_mm_slli_si128(uv, 4), lightLane));
    if (Stride == 7) std::memcpy(v + 6, &dark, 4);
  }
#else
  for (int k = 0; k < count; ++k) {
    float* v = dst + static_cast<size_t>(k) * Stride;
    v[2] = 0.F;
    v[3] = from[k].u;
    v[4] = from[k].v;
    std::memcpy(v + 5, &light, 4);
    if (Stride == 7) std::memcpy(v + 6, &dark, 4);
  }
#endif
}

}  // namespace

// --- construction

SkeletonRenderer* SkeletonRenderer::create(const std::string& skeletonDataFile, const std::string& atlasFile,
                                           float scale) {
  return new SkeletonRenderer(skeletonDataFile, atlasFile, scale);
}

SkeletonRenderer::SkeletonRenderer() { QuarnkitExtension::install(); }

SkeletonRenderer::SkeletonRenderer(Skeleton* skeleton, bool ownsSkeleton, bool ownsSkeletonData, bool ownsAtlas) {
  QuarnkitExtension::install();
  initWithSkeleton(skeleton, ownsSkeleton, ownsSkeletonData, ownsAtlas);
}

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale) {
  QuarnkitExtension::install();
  initFromJsonFile(skeletonDataFile, atlasFile, scale);
}

SkeletonRenderer::~SkeletonRenderer() {
  if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->detach(this);
  setVertexEffectDelegate(nullptr);
  releaseSkeleton();
  delete _clipper;
  _clipper = nullptr;
  delete _debugBuffer;
  _debugBuffer = nullptr;
  delete _sharedBufferOffset;
  _sharedBufferOffset = nullptr;
  // The entity must not list draw infos that are about to go.
  replaceRenderEntity(_entity, nullptr);
  for (qn::RenderDrawInfo* drawInfo : _drawInfos) delete drawInfo;
  _drawInfos.clear();
  for (auto& entry : _materialCache) entry.second->release();
  _materialCache.clear();
  _lastBlendMaterial = nullptr;
  replaceHeld(_material, nullptr);
}

void SkeletonRenderer::releaseSkeleton() {
  // Copies made by setSlotTexture: a skeleton that stays (not ours) gets its own attachments back.
  for (auto it = _attachmentCopies.rbegin(); it != _attachmentCopies.rend(); ++it) {
    if (_skeleton != nullptr && !_ownsSkeleton) {
      Vector<Slot*>& slots = _skeleton->getSlots();
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->getAttachment() == it->first) slots[i]->setAttachment(it->second);
      }
    }
  }
  SkeletonData* data = _skeleton != nullptr ? _skeleton->getData() : nullptr;
  if (_ownsSkeleton) delete _skeleton;
  _skeleton = nullptr;
  for (auto& copy : _attachmentCopies) delete copy.first;
  _attachmentCopies.clear();
  if (_ownsSkeletonData) delete data;
  if (_ownsAtlas) delete _atlas;
  _atlas = nullptr;
  delete _attachmentLoader;
  _attachmentLoader = nullptr;
  if (_dataRecord != nullptr) _dataRecord->release();
  _dataRecord = nullptr;
  _ownsSkeleton = false;
  _ownsSkeletonData = false;
  _ownsAtlas = false;
  _warnedPages.clear();
  _fetchHints.clear();
}

namespace {

template <typename Reader>
SkeletonData* readSkeletonFile(QuarnkitAtlasAttachmentLoader* loader, const std::string& file, float scale,
                               std::string& error) {
  Reader reader(loader);
  reader.setScale(scale);
  SkeletonData* data = reader.readSkeletonDataFile(String(file.c_str()));
  if (data == nullptr && reader.getError().buffer() != nullptr) error = reader.getError().buffer();
  return data;
}

}  // namespace

void SkeletonRenderer::initFromJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                        float scale) {
  initFromFile(skeletonDataFile, atlasFile, scale, false);
}

void SkeletonRenderer::initFromBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                          float scale) {
  initFromFile(skeletonDataFile, atlasFile, scale, true);
}

void SkeletonRenderer::initFromFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale,
                                    bool binary) {
  releaseSkeleton();
  auto* atlas = new Atlas(String(atlasFile.c_str()), &fileTextureLoader(), true);
  auto* loader = new QuarnkitAtlasAttachmentLoader(atlas);
  std::string error;
  SkeletonData* data = binary ? readSkeletonFile<SkeletonBinary>(loader, skeletonDataFile, scale, error)
                              : readSkeletonFile<SkeletonJson>(loader, skeletonDataFile, scale, error);
  if (data == nullptr) {
    const char* atlasError = atlas->getError().buffer();
    QN_LOGE("Spine: cannot read skeleton data \"%s\" with atlas \"%s\": %s%s%s%s", skeletonDataFile.c_str(),
            atlasFile.c_str(), error.c_str(), atlasError != nullptr ? "; atlas: " : "",
            atlasError != nullptr ? atlasError : "", qn::scriptCallSite().c_str());
    delete loader;
    delete atlas;
    initialize();
    return;
  }
  _atlas = atlas;
  _attachmentLoader = loader;
  _ownsSkeleton = true;
  _ownsAtlas = true;
  _skeleton = new Skeleton(data);
  _ownsSkeletonData = true;
  initialize();
}

void SkeletonRenderer::initWithSkeleton(Skeleton* skeleton, bool ownsSkeleton, bool ownsSkeletonData, bool ownsAtlas) {
  if (skeleton != _skeleton) releaseSkeleton();
  _skeleton = skeleton;
  _ownsSkeleton = ownsSkeleton;
  _ownsSkeletonData = ownsSkeletonData;
  _ownsAtlas = ownsAtlas;
  initialize();
}

void SkeletonRenderer::initWithUUID(const std::string& uuid) {
  releaseSkeleton();
  _uuid = uuid;
  SkeletonDataRecord* record = SkeletonDataMgr::getInstance()->getRecord(uuid);
  if (record == nullptr || record->getSkeletonData() == nullptr) {
    // The game asked for a skeleton it never loaded (or already released): its failure, not a note.
    QN_LOGE("Spine: no skeleton data is registered under uuid \"%s\"; nothing will be drawn%s", uuid.c_str(),
            qn::scriptCallSite().c_str());
    initialize();
    return;
  }
  record->addRef();
  _dataRecord = record;
  _ownsSkeleton = true;
  _skeleton = new Skeleton(record->getSkeletonData());
  _ownsSkeletonData = false;
  initialize();
}

void SkeletonRenderer::initialize() {
  if (_clipper == nullptr) _clipper = new SkeletonClipping();
  if (_sharedBufferOffset == nullptr) {
    _sharedBufferOffset = new IOTypedArray(se::Object::TypedArrayType::UINT32, sizeof(uint32_t) * 2);
  }
  if (_skeleton == nullptr) return;
  _skeleton->setToSetupPose();
  _skeleton->updateWorldTransform();
}

// --- scheduling

void SkeletonRenderer::update(float /*dt*/) {}

void SkeletonRenderer::beginSchedule() { MiddlewareManager::getInstance()->attach(this); }

void SkeletonRenderer::stopSchedule() {
  if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->detach(this);
  if (_sharedBufferOffset != nullptr) {
    _sharedBufferOffset->reset();
    _sharedBufferOffset->zeroFill();
  }
  if (_debugBuffer != nullptr) {
    _debugBuffer->reset();
    _debugBuffer->zeroFill();
  }
}

void SkeletonRenderer::onEnable() { beginSchedule(); }

void SkeletonRenderer::onDisable() { stopSchedule(); }

// --- skeleton forwarding

void SkeletonRenderer::updateWorldTransform() {
  if (_skeleton != nullptr) _skeleton->updateWorldTransform();
}

void SkeletonRenderer::setToSetupPose() {
  if (_skeleton != nullptr) _skeleton->setToSetupPose();
}

void SkeletonRenderer::setBonesToSetupPose() {
  if (_skeleton != nullptr) _skeleton->setBonesToSetupPose();
}

void SkeletonRenderer::setSlotsToSetupPose() {
  if (_skeleton != nullptr) _skeleton->setSlotsToSetupPose();
}

Bone* SkeletonRenderer::findBone(const std::string& boneName) const {
  return _skeleton != nullptr ? _skeleton->findBone(String(boneName.c_str())) : nullptr;
}

Slot* SkeletonRenderer::findSlot(const std::string& slotName) const {
  return _skeleton != nullptr ? _skeleton->findSlot(String(slotName.c_str())) : nullptr;
}

Attachment* SkeletonRenderer::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
  if (_skeleton == nullptr) return nullptr;
  return _skeleton->getAttachment(String(slotName.c_str()), String(attachmentName.c_str()));
}

bool SkeletonRenderer::setSkin(const std::string& skinName) { return setSkin(skinName.c_str()); }

bool SkeletonRenderer::setSkin(const char* skinName) {
  if (_skeleton == nullptr) return false;
  bool found = true;
  if (skinName == nullptr || skinName[0] == '\0') {
    _skeleton->setSkin(static_cast<Skin*>(nullptr));
  } else {
    found = _skeleton->setSkin(String(skinName));
  }
  _skeleton->setSlotsToSetupPose();
  return found;
}

bool SkeletonRenderer::setAttachment(const std::string& slotName, const std::string& attachmentName) {
  return setAttachment(slotName, attachmentName.c_str());
}

bool SkeletonRenderer::setAttachment(const std::string& slotName, const char* attachmentName) {
  if (_skeleton == nullptr) return false;
  return _skeleton->setAttachment(String(slotName.c_str()), String(attachmentName != nullptr ? attachmentName : ""));
}

// --- settings

void SkeletonRenderer::setColor(float r, float g, float b, float a) {
  _nodeColor[0] = r / 255.F;
  _nodeColor[1] = g / 255.F;
  _nodeColor[2] = b / 255.F;
  _nodeColor[3] = a / 255.F;
}

void SkeletonRenderer::setUseTint(bool enabled) {
  // The cached instances were compiled with "TWO_COLORED" of the old layout.
  if (_useTint != enabled) clearMaterialCache();
  _useTint = enabled;
}

void SkeletonRenderer::setBatchEnabled(bool enabled) {
  if (_enableBatch != enabled) clearMaterialCache();
  _enableBatch = enabled;
}

void SkeletonRenderer::setSlotsRange(int startSlotIndex, int endSlotIndex) {
  _startSlotIndex = startSlotIndex;
  _endSlotIndex = endSlotIndex;
}

void SkeletonRenderer::setVertexEffectDelegate(VertexEffectDelegate* effectDelegate) {
  replaceHeld(_effectDelegate, effectDelegate);
}

void SkeletonRenderer::setRenderEntity(qn::RenderEntity* entity) { replaceRenderEntity(_entity, entity); }

void SkeletonRenderer::setMaterial(qn::Material* material) {
  replaceHeld(_material, material);
  clearMaterialCache();
}

void SkeletonRenderer::clearMaterialCache() {
  // Draw infos of this frame may still name the instances until the batcher ran: the pool lets them go
  // at the end of the tick.
  for (auto& entry : _materialCache) qn::AutoreleasePool::addObject(entry.second);
  _materialCache.clear();
  _lastBlendMaterial = nullptr;
}

se::Object* SkeletonRenderer::getDebugData() const {
  return _debugBuffer != nullptr ? _debugBuffer->getScriptArray() : nullptr;
}

se::Object* SkeletonRenderer::getSharedBufferOffset() const {
  return _sharedBufferOffset != nullptr ? _sharedBufferOffset->getScriptArray() : nullptr;
}

// --- slot textures

void SkeletonRenderer::setSlotTexture(const std::string& slotName, qn::Texture2D* texture, bool createAttachment) {
  if (_skeleton == nullptr || texture == nullptr) return;
  Slot* slot = _skeleton->findSlot(String(slotName.c_str()));
  if (slot == nullptr || slot->getAttachment() == nullptr) return;
  Attachment* attachment = slot->getAttachment();
  const bool isRegion = attachment->getRTTI().isExactly(RegionAttachment::rtti);
  const bool isMesh = attachment->getRTTI().isExactly(MeshAttachment::rtti);
  if (!isRegion && !isMesh) return;
  if (createAttachment) {
    // The copy shares the attachment's vertices until it gets its own (deleted with it), made before the
    // attachment it replaces can go.
    auto holderOf = [isRegion](Attachment* a) -> HasRendererObject* {
      if (isRegion) return static_cast<RegionAttachment*>(a);
      return static_cast<MeshAttachment*>(a);
    };
    Attachment* copy = attachment->copy();
    AttachmentVertices* shared = AttachmentVertices::of(*holderOf(attachment));
    if (shared != nullptr) holderOf(copy)->setRendererObject(shared->copy(), &AttachmentVertices::dispose);
    slot->setAttachment(copy);
    // A copy replaced by another copy is ours to delete now; the slot's own attachment stays remembered.
    Attachment* original = attachment;
    for (auto it = _attachmentCopies.begin(); it != _attachmentCopies.end(); ++it) {
      if (it->first == attachment) {
        original = it->second;
        _attachmentCopies.erase(it);
        delete attachment;
        break;
      }
    }
    _attachmentCopies.emplace_back(copy, original);
    attachment = copy;
  }
  const auto w = static_cast<float>(texture->getWidth());
  const auto h = static_cast<float>(texture->getHeight());
  HasRendererObject* holder = nullptr;
  if (isRegion) {
    auto* region = static_cast<RegionAttachment*>(attachment);
    region->setRegionWidth(w);
    region->setRegionHeight(h);
    region->setRegionOriginalWidth(w);
    region->setRegionOriginalHeight(h);
    region->setWidth(w);
    region->setHeight(h);
    region->setUVs(0, 0, 1, 1, false);
    region->updateOffset();
    holder = region;
  } else {
    auto* mesh = static_cast<MeshAttachment*>(attachment);
    mesh->setRegionWidth(w);
    mesh->setRegionHeight(h);
    mesh->setRegionOriginalWidth(w);
    mesh->setRegionOriginalHeight(h);
    mesh->setWidth(w);
    mesh->setHeight(h);
    mesh->setRegionU(0);
    mesh->setRegionV(0);
    mesh->setRegionU2(1);
    mesh->setRegionV2(1);
    mesh->setRegionRotate(true);
    mesh->setRegionDegrees(0);
    mesh->updateUVs();
    holder = mesh;
  }
  AttachmentVertices* vertices = AttachmentVertices::of(*holder);
  if (vertices == nullptr) return;
  V3F_T2F_C4B* verts = vertices->_triangles->verts;
  const int vc = vertices->_triangles->vertCount;
  if (isRegion) {
    Vector<float>& uvs = static_cast<RegionAttachment*>(attachment)->getUVs();
    for (int i = 0; i < 4 && i < vc; ++i) {
      verts[i].u = uvs[static_cast<size_t>(2 * i)];
      verts[i].v = uvs[static_cast<size_t>(2 * i + 1)];
    }
  } else {
    auto* mesh = static_cast<MeshAttachment*>(attachment);
    Vector<float>& uvs = mesh->getUVs();
    const size_t n = mesh->getWorldVerticesLength() / 2;
    for (size_t i = 0; i < n && i < static_cast<size_t>(vc) && 2 * i + 1 < uvs.size(); ++i) {
      verts[i].u = uvs[2 * i];
      verts[i].v = uvs[2 * i + 1];
    }
  }
  auto* middlewareTexture = new qn::middleware::Texture2D();
  middlewareTexture->addRef();
  middlewareTexture->setPixelsWide(static_cast<int32_t>(texture->getWidth()));
  middlewareTexture->setPixelsHigh(static_cast<int32_t>(texture->getHeight()));
  middlewareTexture->setRealTexture(texture);
  vertices->setTexture(middlewareTexture);
  middlewareTexture->release();
}

// --- batches and materials

qn::RenderDrawInfo* SkeletonRenderer::drawInfoForBatch(uint32_t index) {
  while (_drawInfos.size() < static_cast<size_t>(index) + 1) {
    auto* drawInfo = new qn::RenderDrawInfo();
    drawInfo->setDrawInfoType(qn::RenderDrawInfoType::MIDDLEWARE);
    _drawInfos.push_back(drawInfo);
  }
  return _drawInfos[index];
}

qn::MaterialInstance* SkeletonRenderer::materialForBlend(uint32_t blendSrc, uint32_t blendDst) {
  const uint32_t key = blendSrc << 16U | blendDst;
  // Batches of a skeleton mostly share one blend: the last answer is checked before the map.
  if (key == _lastBlendKey && _lastBlendMaterial != nullptr) return _lastBlendMaterial;
  auto it = _materialCache.find(key);
  qn::MaterialInstance* instance = nullptr;
  if (it != _materialCache.end()) {
    instance = it->second;
  } else {
    if (_material == nullptr) return nullptr;
    instance = makeBlendMaterial(_material, blendSrc, blendDst, _useTint, !_enableBatch);
    instance->addRef();
    _materialCache.emplace(key, instance);
  }
  _lastBlendKey = key;
  _lastBlendMaterial = instance;
  return instance;
}

void SkeletonRenderer::blendFactorsOf(int blendMode, bool premultipliedAlpha, uint32_t& src, uint32_t& dst) {
  const auto one = static_cast<uint32_t>(qn::gfx::BlendFactor::ONE);
  const auto srcAlpha = static_cast<uint32_t>(qn::gfx::BlendFactor::SRC_ALPHA);
  switch (blendMode) {
    case BlendMode_Additive:
      src = premultipliedAlpha ? one : srcAlpha;
      dst = one;
      break;
    case BlendMode_Multiply:
      src = static_cast<uint32_t>(qn::gfx::BlendFactor::DST_COLOR);
      dst = static_cast<uint32_t>(qn::gfx::BlendFactor::ONE_MINUS_SRC_ALPHA);
      break;
    case BlendMode_Screen:
      src = one;
      dst = static_cast<uint32_t>(qn::gfx::BlendFactor::ONE_MINUS_SRC_COLOR);
      break;
    default:
      src = premultipliedAlpha ? one : srcAlpha;
      dst = static_cast<uint32_t>(qn::gfx::BlendFactor::ONE_MINUS_SRC_ALPHA);
      break;
  }
}

void SkeletonRenderer::warnPageWithoutTexture(const AtlasPage* page) {
  if (std::find(_warnedPages.begin(), _warnedPages.end(), page) != _warnedPages.end()) return;
  _warnedPages.push_back(page);
  const char* name = page != nullptr && page->name.buffer() != nullptr ? page->name.buffer() : "";
  QN_LOGW("Spine: atlas page \"%s\" has no texture; its attachments are not drawn", name);
}

// --- render

void SkeletonRenderer::render(float /*dt*/) {
  // Last frame's draw infos point into last frame's buffers: they go whatever this frame draws.
  if (_entity != nullptr) _entity->clearDynamicRenderDrawInfos();
  if (_skeleton == nullptr) return;
  _sharedBufferOffset->reset();
  _sharedBufferOffset->zeroFill();

  MiddlewareManager* manager = MiddlewareManager::getInstance();
  if (!manager->isRendering()) return;
  IOTypedArray* attachInfo = manager->getAttachInfoMgr()->getIOBuffer();
  if (attachInfo == nullptr) return;
  _sharedBufferOffset->putUint32(static_cast<uint32_t>(attachInfo->getPosition() / 4));

  const Color& skeletonColor = _skeleton->getColor();
  if (skeletonColor.a == 0) return;
  // Batches belong to an entity: without one there is nothing to draw into.
  if (_entity == nullptr) return;

  const qn::Node* node = _entity->getNode();
  const qn::Mat4& world = node != nullptr ? const_cast<qn::Node*>(node)->getWorldMatrix() : qn::Mat4::IDENTITY;
  const bool hasRange = _startSlotIndex != -1 || _endSlotIndex != -1;
  bool inRange = !hasRange;

  // Read once: the compiler cannot tell that the vertex stores below leave the member alone.
  const bool tint = _useTint;
  const int format = tint ? qn::middleware::VF_POS_UV_COLOR2 : qn::middleware::VF_POS_UV_COLOR;
  MeshBuffer* meshBuffer = manager->meshBufferFor(format);
  IOBuffer& vb = meshBuffer->getVertexStaging();
  IOBuffer& ib = meshBuffer->getIndexStaging();
  const auto strideWords = static_cast<uint32_t>(format);
  const uint32_t strideBytes = strideWords * 4;

  const bool debugging = _debugSlots || _debugBones || _debugMesh;
  if (debugging) {
    if (_debugBuffer == nullptr) _debugBuffer = new IOTypedArray(se::Object::TypedArrayType::FLOAT32, MAX_DEBUG_BUFFER_SIZE);
    _debugBuffer->reset();
  }

  VertexEffect* effect = _effectDelegate != nullptr ? _effectDelegate->getVertexEffect() : nullptr;
  if (effect != nullptr) effect->begin(*_skeleton);

  qn::RenderDrawInfo* drawInfo = nullptr;
  uint32_t indexCount = 0;
  uint32_t batchNumber = 0;
  const qn::TextureBase* currentTexture = nullptr;
  int currentBlendMode = -1;
  const qn::middleware::Texture2D* lastMiddlewareTexture = nullptr;
  qn::TextureBase* lastTexture = nullptr;
  const float nodeR = _nodeColor[0], nodeG = _nodeColor[1], nodeB = _nodeColor[2], nodeA = _nodeColor[3];
  const float skR = skeletonColor.r, skG = skeletonColor.g, skB = skeletonColor.b, skA = skeletonColor.a;
  const bool premultiplied = _premultipliedAlpha;
  const bool debugSlots = _debugSlots, debugMesh = _debugMesh;
  const bool worldSpace = _enableBatch;
  const float darkAlpha = premultiplied ? 255.F : 0.F;
  const float fixedR = 255.F * nodeR * skR, fixedG = 255.F * nodeG * skG, fixedB = 255.F * nodeB * skB;
  const uint32_t darkNone = packTruncated(0, 0, 0, darkAlpha);

  Vector<Slot*>& drawOrder = _skeleton->getDrawOrder();
  // The manager posed every skeleton before rendering any: this one's slots, bones and attachments have
  // left the cache by now. The walk asks for them a few slots ahead (a slot first, its bone and attachment
  // once the slot is in), so the misses overlap the work on the slots before them. The vertex copies hang
  // off the attachments (found only through their type): the addresses last frame's walk met at each
  // position are asked for instead.
  const size_t slotCount = drawOrder.size();
  Slot* const* slots = drawOrder.buffer();
  if (_fetchHints.size() != slotCount) _fetchHints.assign(slotCount, FetchHint{});
  FetchHint* const hints = _fetchHints.data();
  auto prefetchHint = [](const FetchHint& h) {
    if (h.vertices == 0) return;
    __builtin_prefetch(reinterpret_cast<const void*>(h.vertices));
    for (uint32_t off = 0; off < h.vertsBytes; off += 64) __builtin_prefetch(reinterpret_cast<const void*>(h.verts + off));
  };
  for (size_t i = 0; i < kSlotsAhead && i < slotCount; ++i) prefetchObject(slots[i]);
  for (size_t i = 0; i < kBonesAhead && i < slotCount; ++i) {
    prefetchBoneTransform(&slots[i]->getBone());
    prefetchAttachment(slots[i]->getAttachment());
  }
  for (size_t i = 0; i < kCopiesAhead && i < slotCount; ++i) prefetchHint(hints[i]);
  for (size_t i = 0; i < slotCount; ++i) {
    if (i + kSlotsAhead < slotCount) prefetchObject(slots[i + kSlotsAhead]);
    if (i + kBonesAhead < slotCount) {
      prefetchBoneTransform(&slots[i + kBonesAhead]->getBone());
      prefetchAttachment(slots[i + kBonesAhead]->getAttachment());
    }
    if (i + kCopiesAhead < slotCount) prefetchHint(hints[i + kCopiesAhead]);
    Slot* slot = slots[i];
    if (!slot->getBone().isActive()) continue;
    if (hasRange) {
      const int slotIndex = slot->getData().getIndex();
      if (!inRange && (_startSlotIndex < 0 || _startSlotIndex != slotIndex)) {
        _clipper->clipEnd(*slot);
        continue;
      }
      inRange = true;
      if (_endSlotIndex >= 0 && _endSlotIndex == slotIndex) inRange = false;  // this slot is still drawn
    }

    SlotDrawable drawable;
    if (!drawableOf(*slot, *_clipper, drawable)) continue;
    const auto& [region, mesh, vertices, attachmentColor] = drawable;
    // A page without a texture (or whose texture is gone) would reach the batcher untextured.
    qn::middleware::Texture2D* middlewareTexture = vertices->_texture;
    // Slots in a row mostly share a page: its texture is looked up (a chain of dependent loads) once a run.
    if (middlewareTexture != lastMiddlewareTexture) {
      lastMiddlewareTexture = middlewareTexture;
      lastTexture = middlewareTexture != nullptr ? middlewareTexture->getRealTexture() : nullptr;
      if (lastTexture != nullptr && middlewareTexture->getGFXTexture() == nullptr) lastTexture = nullptr;
    }
    qn::TextureBase* texture = lastTexture;
    if (texture == nullptr) {
      warnPageWithoutTexture(vertices->_page);
      _clipper->clipEnd(*slot);
      continue;
    }
    const Triangles& triangles = *vertices->_triangles;
    const int vc = triangles.vertCount;
    const int ic = triangles.indexCount;
    FetchHint& hint = hints[i];
    hint.vertices = reinterpret_cast<uintptr_t>(vertices);
    hint.verts = reinterpret_cast<uintptr_t>(triangles.verts);
    // The first lines are enough: the hardware follows a sequential read from there.
    hint.vertsBytes = std::min<uint32_t>(static_cast<uint32_t>(vc) * static_cast<uint32_t>(sizeof(V3F_T2F_C4B)), 256);
    if (mesh != nullptr && mesh->getWorldVerticesLength() != static_cast<size_t>(vc) * 2) {
      _clipper->clipEnd(*slot);  // a vertex copy that no longer matches its mesh
      continue;
    }

    // Colours: the tint of skeleton, slot, attachment and node, premultiplied on request.
    const Color& slotColor = slot->getColor();
    const float alpha = skA * slotColor.a * attachmentColor->a * nodeA * 255.F;
    // multiplier x node x skeleton x attachment, in that order; without premultiplying the first three
    // are the same for every slot (the same products, so the same bytes).
    float red = fixedR * attachmentColor->r;
    float green = fixedG * attachmentColor->g;
    float blue = fixedB * attachmentColor->b;
    if (premultiplied) {
      red = alpha * nodeR * skR * attachmentColor->r;
      green = alpha * nodeG * skG * attachmentColor->g;
      blue = alpha * nodeB * skB * attachmentColor->b;
    }
    const uint32_t light = packTruncated(red * slotColor.r, green * slotColor.g, blue * slotColor.b, alpha);
    uint32_t dark = 0;
    if (tint) {
      if (slot->hasDarkColor()) {
        const Color& d = slot->getDarkColor();
        dark = packTruncated(red * d.r, green * d.g, blue * d.b, darkAlpha);
      } else {
        dark = darkNone;
      }
    }

    bool full = vb.reserve(static_cast<size_t>(vc) * strideBytes);
    // The index reservation only ever grows the index buffer (the vertex buffer's full callback is the
    // one that moves both), so both are made before the runtime's call, and the write positions are
    // read once: the compiler cannot tell that the call leaves the buffers alone.
    ib.reserve(static_cast<size_t>(ic) * 2);
    auto* dst = reinterpret_cast<float*>(vb.storageAtPosition());
    auto* indexAt = reinterpret_cast<uint16_t*>(ib.storageAtPosition());
    const size_t vertexPosition = vb.getPosition();
    // World positions go straight into the vertices (x, y of each); the other words of each vertex are
    // written once, below.
    if (region != nullptr) {
      region->computeWorldVertices(slot->getBone(), dst, 0, strideWords);
    } else {
      mesh->computeWorldVertices(*slot, 0, mesh->getWorldVerticesLength(), dst, 0, strideWords);
    }
    // Clipping reads the attachment's own indices back from here; otherwise they are offset to the
    // vertices before them as they are copied (the vertex position no longer moves until the commit).
    const bool clipping = _clipper->isClipping();
    if (!clipping) {
      const auto base = static_cast<uint16_t>(static_cast<uint32_t>(vertexPosition) / strideBytes);
      copyIndicesOffset(indexAt, triangles.indices, static_cast<size_t>(ic), base);
    } else {
      std::memcpy(indexAt, triangles.indices, static_cast<size_t>(ic) * 2);
    }
    if (region != nullptr && debugSlots) {
      _debugBuffer->putFloat32(static_cast<float>(kDebugSlot));
      _debugBuffer->putFloat32(8.F);
      for (int k = 0; k < 4; ++k) {
        _debugBuffer->putFloat32(dst[k * strideWords]);
        _debugBuffer->putFloat32(dst[k * strideWords + 1]);
      }
    } else if (mesh != nullptr && debugMesh) {
      _debugBuffer->putFloat32(static_cast<float>(kDebugMesh));
      _debugBuffer->putFloat32(static_cast<float>(ic * 2));
      const unsigned short* idx = triangles.indices;
      for (int k = 0; k < ic; ++k) {
        _debugBuffer->putFloat32(dst[idx[k] * strideWords]);
        _debugBuffer->putFloat32(dst[idx[k] * strideWords + 1]);
      }
    }
    if (alpha == 0) {
      if (clipping) _clipper->clipEnd(*slot);
      continue;
    }

    size_t vertexBytes = static_cast<size_t>(vc) * strideBytes;
    size_t indexBytes = static_cast<size_t>(ic) * 2;
    const V3F_T2F_C4B* const from = triangles.verts;
    if (clipping) {
      for (int k = 0; k < vc; ++k) {  // the clipper reads the UVs beside the positions
        dst[k * strideWords + 3] = from[k].u;
        dst[k * strideWords + 4] = from[k].v;
      }
      ClippedWrite clipped;
      const bool left = writeClippedTriangles(
          *_clipper, *slot, dst, static_cast<size_t>(ic), strideWords, vb, ib, light, tint ? &dark : nullptr,
          [effect](float& x, float& y) {
            if (effect != nullptr) effect->transform(x, y);
          },
          clipped);
      if (!left) continue;
      vertexBytes = clipped.vertexBytes;
      indexBytes = clipped.indexBytes;
      full = clipped.moved || full;
      dst = clipped.vertices;
    } else if (effect != nullptr) {
      for (int k = 0; k < vc; ++k) {
        float* v = dst + static_cast<size_t>(k) * strideWords;
        effect->transform(v[0], v[1]);
        v[2] = 0.F;
        v[3] = from[k].u;
        v[4] = from[k].v;
        std::memcpy(v + 5, &light, 4);
        if (tint) std::memcpy(v + 6, &dark, 4);
      }
    } else if (tint) {
      writeVertexTails<7>(dst, from, vc, light, dark);
    } else {
      writeVertexTails<6>(dst, from, vc, light, dark);
    }

    // A new batch where the texture, the blend mode or the buffer changes.
    const int blendMode = static_cast<int>(slot->getData().getBlendMode());
    if (texture != currentTexture || blendMode != currentBlendMode || full) {
      if (drawInfo != nullptr) drawInfo->setIbCount(indexCount);
      drawInfo = drawInfoForBatch(batchNumber);
      _entity->addDynamicRenderDrawInfo(drawInfo);
      uint32_t src = 0, dstFactor = 0;
      blendFactorsOf(blendMode, premultiplied, src, dstFactor);
      drawInfo->setMaterial(materialForBlend(src, dstFactor));
      drawInfo->setTexture(texture->getGFXTexture());
      drawInfo->setSampler(texture->getGFXSampler());
      drawInfo->setMeshBuffer(meshBuffer->getCurrentUIMeshBuffer());
      drawInfo->setIndexOffset(static_cast<uint32_t>(ib.getPosition() / 2));
      currentBlendMode = blendMode;
      indexCount = 0;
      ++batchNumber;
      currentTexture = texture;
    }

    if (worldSpace) {
      if (vertexBytes == 0) {
        if (clipping) _clipper->clipEnd(*slot);
        continue;
      }
      transformToWorld(dst, vertexBytes / strideBytes, strideWords, world);
    }

    if (vertexBytes > 0 && indexBytes > 0) {
      const size_t position = vb.getPosition();
      if (clipping && position >= strideBytes && indexBytes >= 2) {
        const auto base = static_cast<uint16_t>(position / strideBytes);
        auto* indices = reinterpret_cast<uint16_t*>(ib.storageAtPosition());
        for (size_t k = 0, count = indexBytes / 2; k < count; ++k) indices[k] = static_cast<uint16_t>(indices[k] + base);
      }
      vb.skip(static_cast<int>(vertexBytes));
      ib.skip(static_cast<int>(indexBytes));
      indexCount += static_cast<uint32_t>(indexBytes / 2);
    }
    if (clipping) _clipper->clipEnd(*slot);
  }
  _clipper->clipEnd();
  if (effect != nullptr) effect->end();
  if (drawInfo != nullptr) drawInfo->setIbCount(indexCount);

  if (_attachEnabled || _debugBones) {
    Vector<Bone*>& bones = _skeleton->getBones();
    if (_debugBones) {
      _debugBuffer->putFloat32(static_cast<float>(kDebugBones));
      _debugBuffer->putFloat32(static_cast<float>(bones.size() * 4));
    }
    float matrix[16];
    for (size_t i = 0, n = bones.size(); i < n; ++i) {
      Bone* bone = bones[i];
      boneMatrix(*bone, matrix);
      attachInfo->reserve(sizeof(matrix));
      attachInfo->putBytes(reinterpret_cast<const char*>(matrix), sizeof(matrix));
      if (_debugBones) {
        const float length = bone->getData().getLength();
        const float x = bone->getWorldX(), y = bone->getWorldY();
        _debugBuffer->putFloat32(x);
        _debugBuffer->putFloat32(y);
        _debugBuffer->putFloat32(length * bone->getA() + x);
        _debugBuffer->putFloat32(length * bone->getC() + y);
      }
    }
  }

  if (_debugBuffer != nullptr) {
    if (_debugBuffer->isOverflowed()) {
      _debugBuffer->reset();
      QN_LOGI("Spine debug data is too large, debug buffer has no space to put in it!!!!!!!!!!");
      QN_LOGI("You can adjust MAX_DEBUG_BUFFER_SIZE macro");
    }
    _debugBuffer->putFloat32(0.F);
  }
}

// --- bounds

qn::Rect SkeletonRenderer::getBoundingBox() {
  if (_skeleton == nullptr) return qn::Rect(0, 0, 0, 0);
  static std::vector<float> worldVertices(256);
  float minX = 999999.F, minY = 999999.F, maxX = -999999.F, maxY = -999999.F;
  Vector<Slot*>& slots = _skeleton->getSlots();
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* slot = slots[i];
    Attachment* attachment = slot->getAttachment();
    if (attachment == nullptr) continue;
    size_t count = 0;
    if (attachment->getRTTI().isExactly(RegionAttachment::rtti)) {
      count = 8;
      if (worldVertices.size() < count) worldVertices.resize(count);
      static_cast<RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), worldVertices.data(), 0, 2);
    } else if (attachment->getRTTI().isExactly(MeshAttachment::rtti)) {
      auto* mesh = static_cast<MeshAttachment*>(attachment);
      count = mesh->getWorldVerticesLength();
      if (count < 1) continue;
      if (worldVertices.size() < count) worldVertices.resize(count);
      mesh->computeWorldVertices(*slot, 0, count, worldVertices.data(), 0, 2);
    } else {
      continue;
    }
    for (size_t k = 0; k + 1 < count; k += 2) {
      minX = std::min(minX, worldVertices[k]);
      minY = std::min(minY, worldVertices[k + 1]);
      maxX = std::max(maxX, worldVertices[k]);
      maxY = std::max(maxY, worldVertices[k + 1]);
    }
  }
  if (minX == 999999.F) return qn::Rect(0, 0, 0, 0);
  return qn::Rect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace spine
