#include "2d/renderer/Batcher2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "2d/renderer/StencilManager.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "base/DeleteNotice.h"
#include "base/Log.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "math/Vec3.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "scene/DrawBatch2D.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

namespace qn {

namespace {

constexpr uint32_t MIN_COMPONENT_STRIDE = 9;  // colour is written at floats 5..8 of each vertex

uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t mix(uint32_t h, uint32_t k) {
  k *= 0xcc9e2d51U;
  k = rotl32(k, 15);
  k *= 0x1b873593U;
  h ^= k;
  h = rotl32(h, 13);
  return h * 5 + 0xe6546b64U;
}

bool isMaskEntity(const RenderEntity* e) { return e != nullptr && e->getIsMask(); }

uint32_t dsHashOf(uint32_t depth, StencilStage stage) { return depth | (static_cast<uint32_t>(stage) << 8); }

// The compiler drops __builtin_prefetch in this walk at -O1 and above, so the hint is written out.
inline void prefetchLine(const char* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*p));
#elif defined(__aarch64__)
  asm volatile("prfm pldl1keep, %0" : : "Q"(*p));
#else
  __builtin_prefetch(p);
#endif
}

void prefetchRange(const void* p, size_t bytes) {
  const char* c = static_cast<const char*>(p);
  for (size_t o = 0; o < bytes; o += 64) prefetchLine(c + o);
}

// Every line that holds a byte of [p, p + bytes), whatever the alignment of p.
void prefetchLines(const void* p, size_t bytes) {
  const auto first = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{63};
  const auto last = (reinterpret_cast<uintptr_t>(p) + bytes - 1) & ~uintptr_t{63};
  for (uintptr_t line = first; line <= last; line += 64) prefetchLine(reinterpret_cast<const char*>(line));
}

// What the walk reads of a node: its user data and children (one place), and its tail (world matrix,
// changed flags and the shared block with the active flag, layer and dirty flag). The rest of the node
// (names, events, local and world transform parts) is never read by the walk, so its lines are not asked for.
constexpr size_t kNodeTailBytes = 100;
void prefetchNode(const Node* node) {
  const auto* children = reinterpret_cast<const char*>(&node->getChildren());
  const char* userData = children - sizeof(IntrusivePtr<Node::UserData>);
  prefetchLines(userData, sizeof(IntrusivePtr<Node::UserData>) + sizeof(node->getChildren()));
  prefetchLines(reinterpret_cast<const char*>(node) + sizeof(Node) - kNodeTailBytes, kNodeTailBytes);
}

// Siblings are scattered objects: the walk asks for the nodes a few siblings ahead, then their entities,
// their first draw info and that draw's vertex arrays, each stage once the previous one has arrived, so
// the memory of the next sprites is on its way while the current one is drawn.
constexpr size_t kNodeAhead = 8;
constexpr size_t kEntityAhead = 5;
constexpr size_t kDrawInfoAhead = 3;
constexpr size_t kArraysAhead = 1;

RenderDrawInfo* firstStaticDrawInfo(Node* node) {
  auto* e = static_cast<RenderEntity*>(node->getUserData());
  return e != nullptr && e->getRenderEntityType() == RenderEntityType::STATIC ? e->getStaticRenderDrawInfos() : nullptr;
}

void prefetchSiblings(const std::vector<IntrusivePtr<Node>>& children, size_t i) {
  const size_t n = children.size();
  if (i + kNodeAhead < n) prefetchNode(children[i + kNodeAhead].get());
  if (i + kEntityAhead < n) {
    if (Node::UserData* data = children[i + kEntityAhead]->getUserData()) prefetchRange(data, RenderEntity::kHotBytes);
  }
  if (i + kDrawInfoAhead < n) {
    if (RenderDrawInfo* di = firstStaticDrawInfo(children[i + kDrawInfoAhead].get())) {
      prefetchRange(di, RenderDrawInfo::kHotBytes);
    }
  }
  if (i + kArraysAhead < n) {
    if (RenderDrawInfo* di = firstStaticDrawInfo(children[i + kArraysAhead].get())) {
      const uint64_t bytes = static_cast<uint64_t>(di->attrs().vbCount) * di->attrs().stride * sizeof(float);
      if (bytes <= 1024) {
        if (di->getVbBuffer().holds(bytes / sizeof(float))) prefetchRange(di->getVbBuffer().data, bytes);
        if (di->getRender2dBuffer().holds(bytes / sizeof(float))) prefetchRange(di->getRender2dBuffer().data, bytes);
      }
    }
  }
}

}  // namespace

size_t Batcher2d::DSKeyHash::operator()(const DSKey& k) const {
  uint32_t h = 2;
  if (k.texture != nullptr) {
    const auto p = reinterpret_cast<uintptr_t>(k.texture);
    h = mix(h, static_cast<uint32_t>(p + (p >> 3)));
  }
  if (k.sampler != nullptr) h = mix(h, k.sampler->getHash());
  return h;
}

const std::vector<gfx::Attribute>& Batcher2d::defaultAttributes() {
  static const std::vector<gfx::Attribute> attrs{
      {"a_position", gfx::Format::RGB32F, false, 0, false, 0},
      {"a_texCoord", gfx::Format::RG32F, false, 0, false, 0},
      {"a_color", gfx::Format::RGBA32F, false, 0, false, 0},
  };
  return attrs;
}

Batcher2d::Batcher2d() : Batcher2d(nullptr) {}

Batcher2d::Batcher2d(Root* root) : _root(root != nullptr ? root : Root::getInstance()) {
  growBatches();
  _device = _root != nullptr ? _root->getDevice() : nullptr;
  _stencilManager = StencilManager::getInstance();
  _localSetCache.max_load_factor(1.0F);
  _meshBuffersById.max_load_factor(1.0F);
  _stencilClearAttributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
}

Batcher2d::~Batcher2d() {
  noteDeleted(this);
  dropDescriptorSetCache();
  _batches.clear();  // the batch arrays own them
  for (BatchChunk& chunk : _batchChunks) {
    for (size_t i = 0; i < kBatchChunk; ++i) chunk.batch(i, _batchLead)->~DrawBatch2D();
    ::operator delete(chunk.memory, std::align_val_t{64});
  }
  _batchChunks.clear();
  for (scene::Model* model : _stencilClearModels) {
    if (_root != nullptr) {
      _root->destroyModel(model);
    } else {
      model->destroy();
    }
    model->release();
  }
  _stencilClearModels.clear();
  if (_stencilClearMesh != nullptr) {
    _stencilClearMesh->destroy();
    _stencilClearMesh->release();
  }
  if (_stencilClearMaterial != nullptr) _stencilClearMaterial->release();
}

bool Batcher2d::initialize() {
  _initialized = true;
  return true;
}

gfx::Device* Batcher2d::device() {
  if (_device == nullptr && Root::getInstance() != nullptr) _device = Root::getInstance()->getDevice();
  return _device;
}

uint32_t Batcher2d::frameStamp() const { return _root != nullptr ? _root->getTotalFrames() : 0; }

void Batcher2d::syncMeshBuffersToNative(uint16_t accId, std::vector<UIMeshBuffer*>&& buffers) {
  _meshBuffersById[accId] = std::move(buffers);
}

UIMeshBuffer* Batcher2d::getMeshBuffer(uint16_t accId, uint16_t bufferId) {
  auto& list = _meshBuffersById[accId];
  return bufferId < list.size() ? list[bufferId] : nullptr;
}

inline scene::DrawBatch2D* Batcher2d::takeBatch() {
  if (_batchesTaken == _batchCapacity) growBatches();
  scene::DrawBatch2D* batch = _batchChunks[_batchesTaken / kBatchChunk].batch(_batchesTaken % kBatchChunk, _batchLead);
  ++_batchesTaken;
  return batch;
}

void Batcher2d::growBatches() {
  if (_batchChunks.empty()) {
    _batchLead = (64 - scene::DrawBatch2D::hotOffset() % 64) % 64;
  }
  // Batches lie kBatchSlot apart, each from _batchLead (under a line) into the next slot at most.
  static_assert(sizeof(scene::DrawBatch2D) <= kBatchSlot, "batches do not overlap");
  auto* memory = static_cast<unsigned char*>(::operator new(kBatchChunk * kBatchSlot + 64, std::align_val_t{64}));
  BatchChunk chunk{memory};
  for (size_t i = 0; i < kBatchChunk; ++i) new (chunk.batch(i, _batchLead)) scene::DrawBatch2D();
  _batchChunks.push_back(chunk);
  _batchCapacity += kBatchChunk;
}

void Batcher2d::giveBackBatch(scene::DrawBatch2D* batch) {
  batch->clear();
  if (_batchesTaken > 0) --_batchesTaken;
}

namespace {
// A scan stays short: past this many kinds in one walk, further kinds get passes of their own.
constexpr size_t kMaxPassKinds = 32;
}  // namespace

scene::BatchPasses* Batcher2d::fillBatchPasses(scene::DrawBatch2D* batch, Material* material,
                                               gfx::DepthStencilState* dss, uint32_t dsHash) {
  const size_t n = _filledPasses.size();
  // Draws alternate between few kinds: start at the last one found (wrapping without a division).
  size_t i = _lastFilled < n ? _lastFilled : 0;
  for (size_t k = 0; k < n; ++k) {
    const FilledPasses& f = _filledPasses[i];
    if (f.material == material && f.dss == dss && f.dsHash == dsHash) {
      _lastFilled = i;
      batch->sharePasses(f.set.get());
      return f.set.get();
    }
    if (++i == n) i = 0;
  }
  if (n >= kMaxPassKinds) {
    batch->fillPass(material, dss, dsHash, nullptr);
    return nullptr;
  }
  IntrusivePtr<scene::BatchPasses> set;
  if (!_spareBatchPasses.empty()) {
    set = std::move(_spareBatchPasses.back());
    _spareBatchPasses.pop_back();
  } else {
    set = new scene::BatchPasses();
  }
  if (!scene::DrawBatch2D::derivePasses(material, dss, dsHash, nullptr, set->passes, set->shaders)) {
    _spareBatchPasses.push_back(std::move(set));
    batch->fillPass(material, dss, dsHash, nullptr);
    return nullptr;
  }
  scene::BatchPasses* shared = set.get();
  batch->sharePasses(shared);
  _lastFilled = n;
  _filledPasses.push_back(FilledPasses{material, dss, dsHash, std::move(set)});
  return shared;
}

void Batcher2d::forgetRecentKinds() {
  for (RecentKind& k : _recentKinds) k = RecentKind{};
  _nextRecentKind = 0;
}

void Batcher2d::retireFilledPasses() {
  forgetRecentKinds();  // they name the sets retired here
  for (FilledPasses& f : _filledPasses) {
    // Still held by a batch of an unfinished frame: that batch draws with it, so it is not derived into.
    if (f.set->getRefCount() == 1 && _spareBatchPasses.size() < kMaxPassKinds) {
      _spareBatchPasses.push_back(std::move(f.set));
    }
  }
  _filledPasses.clear();
  _lastFilled = 0;
}

void Batcher2d::clearOpenState() {
  _openLayer = 0;
  _openEntity = nullptr;
  _openDrawInfo = nullptr;
  _openMaterial = nullptr;
  _openTexture = nullptr;
  _openSampler = nullptr;
}

// --- the walk

void Batcher2d::update() {
  _stencilClearModelsUsed = 0;
  ++_walk;
  forgetSetsOfAnotherPipeline();
  _lastState = LastState{};
  retireFilledPasses();
  buildBatches();
  clearOpenState();
}

void Batcher2d::buildBatches() {
  size_t start = 0;
  for (Node* root : _rootNodes) {
    if (root == nullptr) continue;
    visitNode(root, 1.F);
    closeBatch();
    // The emitted batch belongs to this root's scene; left open it would be emitted again into the next.
    clearOpenState();
    scene::RenderScene* renderScene = root->getScene() != nullptr ? root->getScene()->getRenderScene() : nullptr;
    if (renderScene != nullptr && _batches.size() > start) {
      renderScene->addBatches(_batches.data() + start, _batches.size() - start);
    }
    start = _batches.size();
  }
}

void Batcher2d::visitNode(Node* node, float parentOpacity) {
  if (!node->isActiveInHierarchy()) return;
  _visitPath.push_back(node);
  auto* entity = static_cast<RenderEntity*>(node->getUserData());
  if (entity == nullptr) {
    const auto& children = node->getChildren();
    for (size_t i = 0; i < children.size(); ++i) {
      prefetchSiblings(children, i);
      visitNode(children[i].get(), parentOpacity);
    }
    _visitPath.pop_back();
    return;
  }
  entity->setMaskLevelsEntered(0);
  EntityAttrLayout& attrs = entity->attrs();
  if (attrs.colorDirtyBit != 0) {
    entity->setOpacity(attrs.localOpacity * parentOpacity * (static_cast<float>(attrs.colorA) / 255.F));
    attrs.colorDirtyBit = 0;
    entity->setVertexColorDirty(true);
  }
  const float opacity = entity->getOpacity();
  if (std::fabs(opacity) > 1e-6F * std::max(1.F, std::fabs(opacity))) {
    if (attrs.enabledIndex != 0) {
      const uint32_t count = entity->getRenderDrawInfosSize();
      for (uint32_t i = 0; i < count; ++i) {
        RenderDrawInfo* drawInfo = entity->getRenderDrawInfoAt(i);
        if (drawInfo == nullptr || drawInfo->attrs().drawInfoType > 3) continue;
        handleDrawInfo(entity, drawInfo, node, opacity);
      }
      entity->setVertexColorDirty(false);
    }
    if (entity->getRenderEntityType() != RenderEntityType::DYNAMIC_NO_CHILDREN) {
      const auto& children = node->getChildren();
      for (size_t i = 0; i < children.size(); ++i) {
        prefetchSiblings(children, i);
        visitNode(children[i].get(), opacity);
      }
    }
  }
  // A mask leaves the levels it opened itself, never one of an enclosing mask.
  if (attrs.enabledIndex != 0 && isMaskEntity(entity) && entity->getMaskLevelsEntered() > 0) {
    leaveMaskLevels(entity->getMaskLevelsEntered());
    entity->setMaskLevelsEntered(0);
  }
  _visitPath.pop_back();
}

void Batcher2d::leaveMaskLevels(uint32_t levels) {
  closeBatch();
  clearOpenState();
  const uint32_t depth = _stencilManager->getDepth();
  const uint32_t next = depth > levels ? depth - levels : 0;
  _stencilManager->setDepth(next);
  _stencilManager->setStage(next == 0 ? StencilStage::OFF : StencilStage::TEST_LEVELS);
}

void Batcher2d::handlePostRender(RenderEntity* entity) {
  if (!isMaskEntity(entity) || entity->getMaskLevelsEntered() == 0) return;
  leaveMaskLevels(entity->getMaskLevelsEntered());
  entity->setMaskLevelsEntered(0);
}

void Batcher2d::handleDrawInfo(RenderEntity* entity, RenderDrawInfo* drawInfo, Node* node, float opacity) {
  switch (drawInfo->getDrawInfoType()) {
    case RenderDrawInfoType::COMPONENT:
      handleComponent(entity, drawInfo, node);
      break;
    case RenderDrawInfoType::MODEL:
      handleModel(entity, drawInfo);
      break;
    case RenderDrawInfoType::MIDDLEWARE:
      handleMiddleware(entity, drawInfo);
      break;
    case RenderDrawInfoType::SUB_NODE: {
      Node* sub = drawInfo->getSubNode();
      if (sub == nullptr) break;
      if (std::find(_visitPath.begin(), _visitPath.end(), sub) != _visitPath.end()) {
        QN_LOGW("Batcher2d: the sub-node \"%s\" is already on the path being drawn; the cycle is cut there",
                sub->getName().c_str());
        break;
      }
      visitNode(sub, opacity);
      break;
    }
  }
}

StencilStage Batcher2d::componentStage(RenderEntity* entity) {
  if (isMaskEntity(entity)) {
    enterMask(entity);
    return entity->getStencilStage();
  }
  const StencilStage stage = _stencilManager->getStage();
  entity->setStencilStage(stage);
  return stage;
}

void Batcher2d::handleComponent(RenderEntity* entity, RenderDrawInfo* drawInfo, Node* node) {
  const DrawInfoAttrLayout& a = drawInfo->attrs();
  const bool ownBuffers = a.isMeshBuffer != 0;
  UIMeshBuffer* mb = drawInfo->getMeshBuffer();
  uint32_t checkedAt = 0;
  if (!ownBuffers) {
    // Every count and offset script wrote is checked against the arrays before anything is read.
    const uint64_t floats = static_cast<uint64_t>(a.vbCount) * a.stride;
    const bool vertexOk = a.vbCount == 0 || (a.stride >= MIN_COMPONENT_STRIDE && drawInfo->getVbBuffer().holds(floats));
    const bool indexOk = indicesFit(drawInfo, mb);
    checkedAt = mb != nullptr ? mb->getIndexOffset() : 0;
    if (mb == nullptr || !vertexOk || !indexOk) {
      QN_LOG_ERROR("Batcher2d: skipped a draw of node \"%s\": %s", node->getName().c_str(),
              mb == nullptr ? "no mesh buffer"
              : !vertexOk   ? "its vertex count and stride do not fit its vertex arrays"
                            : "its index count does not fit its index arrays");
      return;
    }
  }
  const uint32_t hash = ownBuffers ? 0 : a.dataHash;
  const StencilStage stage = componentStage(entity);
  // Indices of one batch must come from one buffer, whatever hash script gave.
  const bool merges = hash != 0 && hash == _openHash && drawInfo->getMaterial() == _openMaterial &&
                      stage == _openStencilStage && _openDrawInfo != nullptr && mb == _openMeshBuffer;
  if (!merges) {
    closeBatch();
    if (!ownBuffers && mb != _openMeshBuffer) {
      _openMeshBuffer = mb;
      _openIndexStart = mb->getIndexOffset();
    }
    _openHash = hash;
    _openMaterial = drawInfo->getMaterial();
    _openStencilStage = stage;
    _openLayer = entity->getNode() != nullptr ? entity->getNode()->getLayer() : node->getLayer();
    _openEntity = entity;
    _openDrawInfo = drawInfo;
    _openTexture = drawInfo->getTexture();
    _openSampler = drawInfo->getSampler();
  }
  if (!ownBuffers) fillMeshBuffer(entity, drawInfo, node, checkedAt);
  // What the mask drew is its shape; the content after it tests the open levels.
  if (isMaskEntity(entity)) _stencilManager->setStage(StencilStage::TEST_LEVELS);
}

bool Batcher2d::indicesFit(const RenderDrawInfo* drawInfo, const UIMeshBuffer* mb) {
  const DrawInfoAttrLayout& a = drawInfo->attrs();
  if (a.ibCount == 0) return true;
  if (mb == nullptr) return false;
  const uint64_t end = static_cast<uint64_t>(mb->getIndexOffset()) + a.ibCount;
  return drawInfo->getIbBuffer().holds(a.ibCount) && drawInfo->getIDataBuffer().holds(end) && end <= UINT32_MAX;
}

bool Batcher2d::fillMeshBuffer(RenderEntity* entity, RenderDrawInfo* drawInfo, Node* node, uint32_t checkedAt) {
  DrawInfoAttrLayout& a = drawInfo->attrs();
  const uint32_t stride = a.stride;
  const uint64_t total = static_cast<uint64_t>(a.vbCount) * stride;
  float* vb = drawInfo->getVbBuffer().data;
  if (a.vbCount > 0 && (node->getChangedFlags() != 0 || a.vertDirty != 0)) {
    const ArrayRange<float>& local = drawInfo->getRender2dBuffer();
    if (local.holds(total)) {
      Node* owner = entity->getNode() != nullptr ? entity->getNode() : node;
      const Mat4& m = owner->getWorldMatrix();
      const float* src = local.data;
      for (uint64_t i = 0; i < total; i += stride) {
        const float x = src[i];
        const float y = src[i + 1];
        const float z = src[i + 2];
        float w = m.m[3] * x + m.m[7] * y + m.m[11] * z + m.m[15];
        const float px = m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12];
        const float py = m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13];
        const float pz = m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14];
        if (w == 1.F) {
          // The usual 2D (affine) case: dividing by one changes no value, so the three divisions are skipped.
          vb[i] = px;
          vb[i + 1] = py;
          vb[i + 2] = pz;
        } else {
          w = std::fabs(w) <= 1e-6F ? 1.F : w;
          vb[i] = px / w;
          vb[i + 1] = py / w;
          vb[i + 2] = pz / w;
        }
      }
      a.vertDirty = 0;
    } else {
      QN_LOG_ERROR("Batcher2d: the local vertices of node \"%s\" do not cover %u vertices; positions kept",
              node->getName().c_str(), a.vbCount);
    }
  }
  if (entity->getVertexColorDirty() && a.vbCount > 0) {
    const EntityAttrLayout& e = entity->attrs();
    const float r = static_cast<float>(e.colorR) / 255.F;
    const float g = static_cast<float>(e.colorG) / 255.F;
    const float b = static_cast<float>(e.colorB) / 255.F;
    const float alpha = entity->getOpacity();
    for (uint64_t i = 0; i < total; i += stride) {
      vb[i + 5] = r;
      vb[i + 6] = g;
      vb[i + 7] = b;
      vb[i + 8] = alpha;
    }
  }
  if (a.ibCount > 0) {
    UIMeshBuffer* mb = drawInfo->getMeshBuffer();
    // Closing the previous batch (a middleware batch claims its index range) can move the counter after
    // the draw was checked: the indices must fit where they are written now, else they are dropped.
    if (mb->getIndexOffset() != checkedAt && !indicesFit(drawInfo, mb)) {
      QN_LOG_ERROR("Batcher2d: dropped the indices of node \"%s\": the index counter moved past its index arrays",
              node->getName().c_str());
      return false;
    }
    const uint32_t offset = mb->getIndexOffset();
    std::memcpy(drawInfo->getIDataBuffer().data + offset, drawInfo->getIbBuffer().data,
                static_cast<size_t>(a.ibCount) * sizeof(uint16_t));
    mb->setIndexOffset(offset + a.ibCount);
  }
  return true;
}

void Batcher2d::handleModel(RenderEntity* entity, RenderDrawInfo* drawInfo) {
  closeBatch();
  clearOpenState();
  Material* material = drawInfo->getMaterial();
  const StencilStage stage = componentStage(entity);
  gfx::DepthStencilState* dss = _stencilManager->depthStencilStateFor(stage, material);
  scene::Model* model = drawInfo->getModel();
  if (model != nullptr && material != nullptr) {
    const uint32_t stamp = frameStamp();
    model->updateTransform(stamp);
    model->updateUBOs(stamp);
    const uint32_t layer = entity->getNode() != nullptr ? entity->getNode()->getLayer() : 0;
    for (const auto& subModel : model->getSubModels()) {
      if (subModel == nullptr) continue;  // a gap left by initSubModel at a later index
      scene::DrawBatch2D* batch = takeBatch();
      batch->setVisFlags(layer);
      batch->setModel(model);
      batch->setInputAssembler(subModel->getInputAssembler());
      batch->setDescriptorSet(subModel->getDescriptorSet());
      batch->fillPass(material, dss, dsHashOf(_stencilManager->getDepth(), stage), &subModel->getPatches());
      _batches.push_back(batch);
    }
    if (isMaskEntity(entity)) _stencilManager->setStage(StencilStage::TEST_LEVELS);
  }
}

void Batcher2d::handleMiddleware(RenderEntity* entity, RenderDrawInfo* drawInfo) {
  const DrawInfoAttrLayout& a = drawInfo->attrs();
  UIMeshBuffer* mb = drawInfo->getMeshBuffer();
  const uint64_t end = static_cast<uint64_t>(a.indexOffset) + a.ibCount;
  if (mb == nullptr || (a.ibCount > 0 && (mb->getIData() == nullptr || end > mb->getIDataBytes() / sizeof(uint16_t)))) {
    QN_LOG_ERROR("Batcher2d: skipped a middleware draw%s: indices %u..%llu are outside its mesh buffer",
                 drawnByText(entity->getNode()).c_str(), a.indexOffset, static_cast<unsigned long long>(end));
    return;
  }
  const uint32_t layer = entity->getNode() != nullptr ? entity->getNode()->getLayer() : 0;
  Material* openMaterial = _openMaterial;
  const bool merges = !entity->getUseLocal() && drawInfo->getTexture() == _openTexture && mb == _openMeshBuffer &&
                      _openEntity != nullptr && !_openEntity->getUseLocal() && openMaterial != nullptr &&
                      drawInfo->getMaterial() != nullptr &&
                      Material::getHash(drawInfo->getMaterial()) == Material::getHash(openMaterial) &&
                      _openDrawInfo != nullptr &&
                      a.indexOffset == static_cast<uint64_t>(_openDrawInfo->attrs().indexOffset) + _openDrawInfo->attrs().ibCount &&
                      layer == _openLayer;
  if (merges) {
    _openDrawInfo->attrs().ibCount += a.ibCount;
    return;
  }
  closeBatch();
  _openMaterial = drawInfo->getMaterial();
  _openTexture = drawInfo->getTexture();
  _openDrawInfo = drawInfo;
  _openMeshBuffer = mb;
  _openEntity = entity;
  _openHash = 0;
  _openLayer = layer;
}

// --- emitting

void Batcher2d::emitBatch(RenderEntity* entity, RenderDrawInfo* drawInfo) {
  if (drawInfo == nullptr) return;
  if (drawInfo->getDrawInfoType() == RenderDrawInfoType::MIDDLEWARE) {
    emitMiddlewareBatch(entity, drawInfo);
    return;
  }
  gfx::InputAssembler* ia = nullptr;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  if (drawInfo->getIsMeshBuffer()) {
    if (_openMaterial == nullptr) return;
    ia = drawInfo->requestIA(device());
    firstIndex = drawInfo->attrs().indexOffset;
    indexCount = drawInfo->attrs().ibCount;
    if (ia == nullptr) return;
    _ownBufferDrawInfos.push_back(drawInfo);
    _ownBufferNodes.push_back(entity != nullptr ? entity->getNode() : nullptr);
  } else {
    UIMeshBuffer* mb = drawInfo->getMeshBuffer();
    if (mb == nullptr) return;
    // The open range is used up whether or not it can be drawn: left open, the indices of a draw without
    // material would be drawn by the next batch of this buffer with that batch's material.
    const uint32_t end = mb->getIndexOffset();
    const uint32_t start = _openIndexStart;
    _openIndexStart = std::max(end, start);
    _openMeshBuffer = nullptr;
    if (end <= start || _openMaterial == nullptr) return;
    mb->setDirty(true);
    ia = mb->getIA();
    if (ia == nullptr) ia = mb->requestIA(device());
    if (ia == nullptr) return;
    noteDrawnFrom(mb, entity);
    firstIndex = start;
    indexCount = end - start;
  }
  _openMeshBuffer = nullptr;
  const StencilStage stage = entity != nullptr ? entity->getStencilStage() : StencilStage::OFF;
  const uint32_t dsHash = dsHashOf(_stencilManager->getDepth(), stage);
  if (entity == nullptr || !entity->getUseLocal()) {
    // Texture first: draws that alternate usually differ in it.
    for (const RecentKind& k : _recentKinds) {
      if (k.texture == _openTexture && k.material == _openMaterial && k.sampler == _openSampler && k.dsHash == dsHash) {
        gfx::DrawInfo info = ia->getDrawInfo();
        info.indexCount = indexCount;
        info.firstIndex = firstIndex;
        scene::DrawBatch2D* batch = takeBatch();
        batch->setVisFlags(_openLayer);
        batch->setDraw(ia, info);
        batch->sharePasses(k.passes);
        batch->setDescriptorSet(k.set);
        _batches.push_back(batch);
        return;
      }
    }
  }
  emitFirstOfKind(entity, drawInfo, ia, firstIndex, indexCount, stage, dsHash);
}

void Batcher2d::emitFirstOfKind(RenderEntity* entity, RenderDrawInfo* drawInfo, gfx::InputAssembler* ia,
                                uint32_t firstIndex, uint32_t indexCount, StencilStage stage, uint32_t dsHash) {
  const bool useLocal = entity != nullptr && entity->getUseLocal();
  gfx::DrawInfo info = ia->getDrawInfo();
  info.indexCount = indexCount;
  info.firstIndex = firstIndex;
  scene::DrawBatch2D* batch = takeBatch();
  batch->setVisFlags(_openLayer);
  batch->setDraw(ia, info);
  gfx::DepthStencilState* dss = depthStencilStateFor(stage, _openMaterial);
  scene::BatchPasses* shared = fillBatchPasses(batch, _openMaterial, dss, dsHash);
  if (batch->getShaders().empty() || _openMaterial->getPasses() == nullptr || _openMaterial->getPasses()->empty()) {
    giveBackBatch(batch);
    return;
  }
  const scene::Pass* pass = batch->getPasses()[0].get();
  if (useLocal) {
    drawInfo->updateLocalDescriptorSet(entity->getRenderTransform(), localLayoutToMake(drawInfo, pass));
    batch->setDescriptorSet(drawInfo->getLocalDes());
  } else {
    gfx::DescriptorSet* set = findOrCreateDescriptorSet(_openTexture, _openSampler, pass);
    batch->setDescriptorSet(set);
    if (shared != nullptr && set != nullptr) {
      _recentKinds[_nextRecentKind] = RecentKind{_openMaterial, _openTexture, _openSampler, dsHash, shared, set};
      _nextRecentKind = (_nextRecentKind + 1) % kRecentKinds;
    }
  }
  _batches.push_back(batch);
}

void Batcher2d::emitMiddlewareBatch(RenderEntity* entity, RenderDrawInfo* drawInfo) {
  UIMeshBuffer* mb = drawInfo->getMeshBuffer();
  const DrawInfoAttrLayout& a = drawInfo->attrs();
  const uint64_t end = static_cast<uint64_t>(a.indexOffset) + a.ibCount;
  if (mb == nullptr || end > mb->getIDataBytes() / sizeof(uint16_t) || a.ibCount == 0) {
    clearOpenState();
    _openMeshBuffer = nullptr;
    return;
  }
  if (mb->getIndexOffset() < end) mb->setIndexOffset(static_cast<uint32_t>(end));
  mb->setDirty(true);
  gfx::InputAssembler* ia = mb->requestIA(device());
  if (ia != nullptr) noteDrawnFrom(mb, entity);
  Material* material = drawInfo->getMaterial();
  const StencilStage stage = _stencilManager->getStage();
  gfx::DepthStencilState* dss = _stencilManager->depthStencilStateFor(stage, material);
  if (ia != nullptr && material != nullptr && material->getPasses() != nullptr && !material->getPasses()->empty()) {
    scene::DrawBatch2D* batch = takeBatch();
    batch->setVisFlags(_openLayer);
    batch->setInputAssembler(ia);
    gfx::DrawInfo info = batch->getDrawInfo();
    info.indexCount = a.ibCount;
    info.firstIndex = a.indexOffset;
    batch->setDrawInfo(info);
    fillBatchPasses(batch, material, dss, dsHashOf(_stencilManager->getDepth(), stage));
    if (batch->getShaders().empty()) {
      giveBackBatch(batch);
    } else {
      const scene::Pass* pass = batch->getPasses()[0].get();
      if (entity != nullptr && entity->getUseLocal()) {
        drawInfo->updateLocalDescriptorSet(entity->getNode(), localLayoutToMake(drawInfo, pass));
        batch->setDescriptorSet(drawInfo->getLocalDes());
      } else {
        batch->setDescriptorSet(findOrCreateDescriptorSet(drawInfo->getTexture(), drawInfo->getSampler(), pass));
      }
      _batches.push_back(batch);
    }
  }
  clearOpenState();
  _openMeshBuffer = nullptr;
}

gfx::DepthStencilState* Batcher2d::depthStencilStateFor(StencilStage stage, Material* material) {
  // Unmerged draws ask again and again for the state of the last one: it is kept for the rest of the walk
  // (the material's passes and the stencil manager's states do not change during it).
  const uint32_t depth = _stencilManager->getDepth();
  LastState& last = _lastState;
  if (last.walk == _walk && last.material == material && last.stage == stage && last.depth == depth) return last.state;
  gfx::DepthStencilState* state = _stencilManager->depthStencilStateFor(stage, material);
  last = LastState{material, stage, depth, _walk, state};
  return state;
}

gfx::DescriptorSetLayout* Batcher2d::localLayoutToMake(const RenderDrawInfo* drawInfo, const scene::Pass* pass) {
  // The layout (a program-library lookup by name) is needed only to make the draw's set.
  return drawInfo->getLocalDes() == nullptr ? pass->getLocalSetLayout() : nullptr;
}

gfx::DescriptorSet* Batcher2d::findOrCreateDescriptorSet(gfx::Texture* texture, gfx::Sampler* sampler,
                                                         const scene::Pass* pass) {
  const DSKey key{texture, sampler};
  // Unmerged draws alternate between few pairs: the sets last returned in this walk come before the table.
  for (const RecentSet& r : _recentSets) {
    if (r.walk == _walk && r.key == key) return r.set;
  }
  auto it = _localSetCache.find(key);
  if (it != _localSetCache.end()) {
    gfx::DescriptorSet* ds = it->second.set;
    _recentSets[_nextRecentSet] = RecentSet{key, ds, _walk};
    _nextRecentSet = (_nextRecentSet + 1) % kRecentSets;
    // Re-bound and re-pushed once a walk (the texture may have been rebuilt in place since the last);
    // nothing changes it between two batches of one walk.
    if (it->second.walk == _walk) return ds;
    it->second.walk = _walk;
    if (texture != nullptr && sampler != nullptr) {
      ds->bindTexture(RenderDrawInfo::SPRITE_TEXTURE_BINDING, texture, 0);
      ds->bindSampler(RenderDrawInfo::SPRITE_TEXTURE_BINDING, sampler, 0);
    }
    ds->forceUpdate();
    return ds;
  }
  gfx::DescriptorSetLayout* layout = pass->getLocalSetLayout();
  if (device() == nullptr || layout == nullptr) return nullptr;
  _scratchSetInfo.layout = layout;
  gfx::DescriptorSet* ds = _device->createDescriptorSet(_scratchSetInfo);
  if (ds == nullptr) return nullptr;
  ds->addRef();
  if (texture != nullptr && sampler != nullptr) {
    ds->bindTexture(RenderDrawInfo::SPRITE_TEXTURE_BINDING, texture, 0);
    ds->bindSampler(RenderDrawInfo::SPRITE_TEXTURE_BINDING, sampler, 0);
  }
  ds->update();
  _localSetCache.emplace(key, CachedSet{ds, _walk, IntrusivePtr<gfx::DescriptorSetLayout>(layout)});
  return ds;
}

// A render graph's layouts go with its module, and a classic pipeline's sets do not fit the graph's: a set
// made under one pipeline is not used under another. Three pointers compared once a walk; the layouts the
// cache holds keep a set sound until it goes, whatever was freed and made again in between.
void Batcher2d::forgetSetsOfAnotherPipeline() {
  Root* root = _root != nullptr ? _root : Root::getInstance();
  const PipelineMark now{root != nullptr ? root->getPipeline() : nullptr,
                         root != nullptr ? root->getClassicPipeline() : nullptr, render::getProgramLibrary()};
  if (now == _setsMadeUnder) return;
  _setsMadeUnder = now;
  dropDescriptorSetCache();
}

void Batcher2d::dropDescriptorSetCache() {
  for (RecentSet& r : _recentSets) r = RecentSet{};
  forgetRecentKinds();
  for (auto& entry : _localSetCache) {
    entry.second.set->destroy();
    entry.second.set->release();
  }
  _localSetCache.clear();
}

void Batcher2d::releaseDescriptorSetCache(gfx::Texture* texture, gfx::Sampler* sampler) {
  auto it = _localSetCache.find(DSKey{texture, sampler});
  if (it == _localSetCache.end()) return;
  for (RecentSet& r : _recentSets) r = RecentSet{};
  forgetRecentKinds();
  it->second.set->destroy();
  it->second.set->release();
  _localSetCache.erase(it);
}

// --- masks

void Batcher2d::enterMask(RenderEntity* entity) {
  closeBatch();
  clearOpenState();
  scene::Model* clearModel = ensureStencilClearModel();
  Node* node = entity->getNode();
  if (clearModel != nullptr && clearModel->getTransform() != node) {
    clearModel->setNode(node);
    clearModel->setTransform(node);
    clearModel->invalidateLocalData();  // the new node may carry no change flags this frame
  }
  const uint32_t depth = _stencilManager->getDepth() + 1;
  _stencilManager->setDepth(depth);
  entity->setMaskLevelsEntered(entity->getMaskLevelsEntered() + 1);
  const StencilStage stage = StencilManager::clearStageFor(entity);
  if (clearModel != nullptr) {
    gfx::DepthStencilState* dss = _stencilManager->depthStencilStateFor(stage, _stencilClearMaterial);
    const uint32_t stamp = frameStamp();
    clearModel->updateTransform(stamp);
    clearModel->updateUBOs(stamp);
    const uint32_t layer = node != nullptr ? node->getLayer() : 0;
    for (const auto& subModel : clearModel->getSubModels()) {
      if (subModel == nullptr) continue;
      scene::DrawBatch2D* batch = takeBatch();
      batch->setVisFlags(layer);
      batch->setModel(clearModel);
      batch->setInputAssembler(subModel->getInputAssembler());
      batch->setDescriptorSet(subModel->getDescriptorSet());
      batch->fillPass(_stencilClearMaterial, dss, dsHashOf(depth, stage), &subModel->getPatches());
      if (batch->getShaders().empty()) {
        giveBackBatch(batch);
      } else {
        _batches.push_back(batch);
      }
    }
  }
  StencilManager::enterLevel(entity);
}

// Passes of a render graph's library carry a phase; the classic library's do not.
bool Batcher2d::fitsPipeline(const Material* material) {
  const bool graph = render::getProgramLibrary() != nullptr;
  const auto& passes = material->getPasses();
  return passes != nullptr && !passes->empty() &&
         std::all_of(passes->begin(), passes->end(), [graph](const IntrusivePtr<scene::Pass>& p) {
           return (p->getPhaseID() != 0xFFFFFFFFU) == graph;
         });
}

// Under a render graph only passes with a phase of the graph's library draw, and under a classic pipeline
// only passes of its library: a clear material made for the other kind is left out (said once per material)
// rather than compiled where it cannot be, which logs errors and draws nothing. The game registers a clear
// material of the pipeline it installs.
bool Batcher2d::stencilClearFitsPipeline() {
  if (_stencilClearMaterial == nullptr) return false;
  const bool fits = fitsPipeline(_stencilClearMaterial);
  if (!fits && _stencilClearMisfit != _stencilClearMaterial) {
    if (render::getProgramLibrary() != nullptr) {
      QN_LOGW("Batcher2d: \"default-clear-stencil\" has no phase of the render graph; masks open without clearing their level");
    } else {
      QN_LOGW("Batcher2d: \"default-clear-stencil\" is a material of the render graph; masks open without clearing their level");
    }
    _stencilClearMisfit = _stencilClearMaterial;
  }
  return fits;
}

scene::Model* Batcher2d::ensureStencilClearModel() {
  // The material registered now, not the first one seen: a game may register its own in a manager of its own
  // (the newest manager is the instance) and drop it again. With none registered the one in use stays.
  BuiltinResMgr* builtins = BuiltinResMgr::getInstance();
  auto* material = builtins != nullptr ? dynamic_cast<Material*>(builtins->getAsset("default-clear-stencil")) : nullptr;
  if (material == nullptr && _stencilClearMaterial == nullptr) {
    QN_LOGW("Batcher2d: no built-in \"default-clear-stencil\" material; masks open without clearing their level");
    return nullptr;
  }
  if (material != nullptr && material != _stencilClearMaterial) {
    material->addRef();
    if (_stencilClearMaterial != nullptr) _stencilClearMaterial->release();
    _stencilClearMaterial = material;
  }
  // Checked before the clear models see the material: building them from one of another pipeline would
  // compile its passes where they have no program.
  if (!stencilClearFitsPipeline()) return nullptr;
  // Another material, or the same one whose passes were made again (a game gives it the effect of the
  // pipeline it installs): the clear models take its passes now.
  scene::Pass* firstPass = (*_stencilClearMaterial->getPasses())[0].get();
  if (_stencilClearModelsMaterial != _stencilClearMaterial || _stencilClearModelsPass.get() != firstPass) {
    for (scene::Model* model : _stencilClearModels) model->setSubModelMaterial(0, _stencilClearMaterial);
    _stencilClearModelsMaterial = _stencilClearMaterial;
    _stencilClearModelsPass = firstPass;
  }
  if (_stencilClearMesh == nullptr) {
    if (device() == nullptr) return nullptr;
    static const float positions[] = {-1.F, -1.F, 0.F, 1.F, -1.F, 0.F, -1.F, 1.F, 0.F, 1.F, 1.F, 0.F};
    static const uint16_t indices[] = {0, 2, 1, 2, 1, 3};
    IntrusivePtr<gfx::Buffer> vb(_device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE, 48, 12,
        gfx::BufferFlagBit::NONE}));
    IntrusivePtr<gfx::Buffer> ib(_device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE, 12, 2,
        gfx::BufferFlagBit::NONE}));
    if (vb == nullptr || ib == nullptr) return nullptr;
    vb->update(positions, sizeof(positions));
    ib->update(indices, sizeof(indices));
    _stencilClearMesh = new RenderingSubMesh({vb}, _stencilClearAttributes, _stencilClearPrimitiveMode, ib.get());
    _stencilClearMesh->addRef();
    _stencilClearMesh->setSubMeshIdx(0);
  }
  // One clear model per mask opened in a frame, kept for the next frames: each carries its own mask node's
  // world matrix in its local block, which one shared model could hold for only the last mask drawn.
  if (_stencilClearModelsUsed == _stencilClearModels.size()) {
    auto* model = new scene::Model();
    model->addRef();
    model->initialize();
    model->initSubModel(0, _stencilClearMesh, _stencilClearMaterial);
    _stencilClearModels.push_back(model);
  }
  return _stencilClearModels[_stencilClearModelsUsed++];
}

// --- upload and reset

void Batcher2d::noteDrawnFrom(const UIMeshBuffer* mb, const RenderEntity* entity) {
  // Consecutive batches mostly come from one buffer: only a buffer new to the frame is looked up.
  if (!_drawnBuffers.empty() && _drawnBuffers.back().buffer == mb) return;
  if (firstDrawnFrom(mb) != nullptr) return;
  const Node* node = entity != nullptr ? entity->getNode() : nullptr;
  if (node != nullptr) _drawnBuffers.push_back(DrawnBuffer{mb, node});
}

const Node* Batcher2d::firstDrawnFrom(const UIMeshBuffer* mb) const {
  for (const DrawnBuffer& d : _drawnBuffers) {
    if (d.buffer == mb) return d.node;
  }
  return nullptr;
}

void Batcher2d::uploadBuffers() {
  if (_batches.empty()) return;
  _refusedAssemblers.clear();
  for (size_t i = 0; i < _ownBufferDrawInfos.size(); ++i) {
    RenderDrawInfo* drawInfo = _ownBufferDrawInfos[i];
    if (!drawInfo->uploadBuffers(_ownBufferNodes[i])) _refusedAssemblers.push_back(drawInfo->getIA());
  }
  for (auto& entry : _meshBuffersById) {
    for (UIMeshBuffer* mb : entry.second) {
      if (mb == nullptr) continue;
      if (!mb->uploadBuffers(firstDrawnFrom(mb))) _refusedAssemblers.push_back(mb->getIA());
      mb->reset();
    }
  }
  if (!_refusedAssemblers.empty()) withholdRefusedBatches();
}

void Batcher2d::withholdRefusedBatches() {
  // Drawn, such a batch would read what the device buffers held before (or nothing): it is kept out of
  // every camera's view, and the device counts it as a draw not executed.
  uint32_t withheld = 0;
  for (scene::DrawBatch2D* batch : _batches) {
    const gfx::InputAssembler* ia = batch->getInputAssembler();
    if (ia == nullptr || batch->getVisFlags() == 0) continue;
    if (std::find(_refusedAssemblers.begin(), _refusedAssemblers.end(), ia) == _refusedAssemblers.end()) continue;
    batch->setVisFlags(0);
    ++withheld;
  }
  _refusedAssemblers.clear();
  if (withheld > 0 && device() != nullptr) device()->withholdDraws(withheld);
}

void Batcher2d::reset() {
  // Every mesh buffer starts the next walk with no indices, also after a frame nothing was uploaded in (no
  // camera enabled, no batch): left counting, the next walks would append past the game's index arrays and skip
  // every draw of the buffer from then on.
  for (auto& entry : _meshBuffersById) {
    for (UIMeshBuffer* mb : entry.second) {
      if (mb != nullptr) mb->reset();
    }
  }
  for (scene::DrawBatch2D* batch : _batches) batch->clear();
  _batches.clear();
  _batchesTaken = 0;
  _lastState = LastState{};
  retireFilledPasses();
  for (RenderDrawInfo* drawInfo : _ownBufferDrawInfos) drawInfo->resetMeshIA();
  _ownBufferDrawInfos.clear();
  _ownBufferNodes.clear();
  _drawnBuffers.clear();
  _openMeshBuffer = nullptr;
  _openIndexStart = 0;
  _openHash = 0;
  _openLayer = 0;
  _openTexture = nullptr;
  _openSampler = nullptr;
  _openMaterial = nullptr;
}

}  // namespace qn
