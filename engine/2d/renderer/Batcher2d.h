#pragma once
// qn::Batcher2d: turns the 2D scene the game script keeps into draw batches once per frame, without
// copying the script's data. It walks the root nodes depth first, applies opacity and colour to vertices,
// appends indices to the shared mesh buffers, merges consecutive draws that can share a draw call, draws
// masks through the stencil and appends the frame's batches to each root's render scene. The root owns
// and drives it (update, uploadBuffers, reset).
//
// Masks draw stencil-clear quads through clear models (one per mask opened in a frame, so each carries its
// own mask's world matrix); model draws carry their sub-models' macro patches; middleware draws go through
// the same walk; descriptor sets are cached per texture/sampler pair (made again once another pipeline is
// installed, whose layouts they may not fit). The kept `DrawBatch2D`s: batch n of a
// frame is slot n of arrays of 256, each batch's written bytes on one line of its slot; repeated unmerged
// kinds of one walk reuse the last pass set and descriptor set found for the same material, texture,
// sampler, depth and stage. Every count, offset and stride script writes is checked against the arrays
// before a read or copy.
//
// A draw whose counts script wrote do not fit its arrays is refused: an engine error names its node and the
// draw is skipped. A buffer whose upload is refused (UIMeshBuffer, RenderDrawInfo) has nothing of this frame on
// the device: the batches drawn from it are not issued, and the device counts them as draws not executed.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "2d/renderer/RenderEntity.h"
#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Material;
class Node;
class RenderingSubMesh;
class Root;
class StencilManager;
class UIMeshBuffer;

namespace scene {
class BatchPasses;
class DrawBatch2D;
class Model;
class Pass;
}

class Batcher2d final {
 public:
  Batcher2d();
  explicit Batcher2d(Root* root);
  ~Batcher2d();
  Batcher2d(const Batcher2d&) = delete;
  Batcher2d& operator=(const Batcher2d&) = delete;

  bool initialize();
  void update();
  void uploadBuffers();
  void reset();

  void syncRootNodesToNative(std::vector<Node*>&& rootNodes) { _rootNodes = std::move(rootNodes); }
  void syncMeshBuffersToNative(uint16_t accId, std::vector<UIMeshBuffer*>&& buffers);
  UIMeshBuffer* getMeshBuffer(uint16_t accId, uint16_t bufferId);
  void releaseDescriptorSetCache(gfx::Texture* texture, gfx::Sampler* sampler);
  const std::vector<gfx::Attribute>& getDefaultAttribute() const { return defaultAttributes(); }
  void handlePostRender(RenderEntity* entity);

  // The 2D vertex: position (3 floats), uv (2), colour (4), 36 bytes.
  static const std::vector<gfx::Attribute>& defaultAttributes();

  Root* getRoot() const { return _root; }
  const std::vector<scene::DrawBatch2D*>& getBatches() const { return _batches; }
  size_t descriptorSetCacheSize() const { return _localSetCache.size(); }
  // Batches kept for later frames and not drawing in this one.
  int32_t pooledBatchCount() const {
    return static_cast<int32_t>(_batchCapacity - _batchesTaken);
  }
  // The first mask's clear model (null before any mask was entered).
  scene::Model* getStencilClearModel() const { return _stencilClearModels.empty() ? nullptr : _stencilClearModels[0]; }

 private:
  struct DSKey {
    const gfx::Texture* texture;
    const gfx::Sampler* sampler;
    bool operator==(const DSKey& o) const { return texture == o.texture && sampler == o.sampler; }
  };
  struct DSKeyHash {
    size_t operator()(const DSKey& k) const;
  };
  struct CachedSet {
    gfx::DescriptorSet* set;
    uint32_t walk;  // the walk that last re-bound and re-pushed it
    // The set points at its layout without holding it; held here, the layout outlives the set.
    IntrusivePtr<gfx::DescriptorSetLayout> layout;
  };
  // Passes derived in this walk, by what they were derived from; every batch of that kind draws with them.
  struct FilledPasses {
    const Material* material;
    const gfx::DepthStencilState* dss;
    uint32_t dsHash;
    IntrusivePtr<scene::BatchPasses> set;
  };

  gfx::Device* device();
  void buildBatches();
  void visitNode(Node* node, float parentOpacity);
  void handleDrawInfo(RenderEntity* entity, RenderDrawInfo* drawInfo, Node* node, float opacity);
  void handleComponent(RenderEntity* entity, RenderDrawInfo* drawInfo, Node* node);
  void handleModel(RenderEntity* entity, RenderDrawInfo* drawInfo);
  void handleMiddleware(RenderEntity* entity, RenderDrawInfo* drawInfo);
  // checkedAt: the mesh buffer's index counter when the draw's indices were checked against their arrays.
  bool fillMeshBuffer(RenderEntity* entity, RenderDrawInfo* drawInfo, Node* node, uint32_t checkedAt);
  // The draw's index count fits its own index array and, from the mesh buffer's counter, the shared one.
  static bool indicesFit(const RenderDrawInfo* drawInfo, const UIMeshBuffer* mb);
  void emitBatch(RenderEntity* entity, RenderDrawInfo* drawInfo);
  // A component batch whose kind is not among the recent ones: its passes, depth-stencil state and set looked up.
  void emitFirstOfKind(RenderEntity* entity, RenderDrawInfo* drawInfo, gfx::InputAssembler* ia, uint32_t firstIndex,
                       uint32_t indexCount, StencilStage stage, uint32_t dsHash);
  void emitMiddlewareBatch(RenderEntity* entity, RenderDrawInfo* drawInfo);
  void closeBatch() { emitBatch(_openEntity, _openDrawInfo); }
  // fillPass without patches, the passes derived once a walk for each material, depth-stencil state and
  // stencil hash and shared by the batches of that kind: without merging, every draw is a batch of its own.
  // Returns the shared set the batch now draws with, or null when it got passes of its own.
  scene::BatchPasses* fillBatchPasses(scene::DrawBatch2D* batch, Material* material, gfx::DepthStencilState* dss,
                                      uint32_t dsHash);
  // Ends the walk's pass sets: the ones no batch holds any more are kept to be derived into again.
  void retireFilledPasses();
  void clearOpenState();
  void leaveMaskLevels(uint32_t levels);
  StencilStage componentStage(RenderEntity* entity);
  // The stencil manager's state for a component batch, kept from the last batch of this walk.
  gfx::DepthStencilState* depthStencilStateFor(StencilStage stage, Material* material);
  gfx::DescriptorSet* findOrCreateDescriptorSet(gfx::Texture* texture, gfx::Sampler* sampler, const scene::Pass* pass);
  // Once a walk: the cached sets go when the pipeline they were made under (its layouts) is no longer installed.
  void forgetSetsOfAnotherPipeline();
  void dropDescriptorSetCache();
  static gfx::DescriptorSetLayout* localLayoutToMake(const RenderDrawInfo* drawInfo, const scene::Pass* pass);
  void enterMask(RenderEntity* entity);
  // The clear model for the next mask of this frame (made on first use); null without the clear material.
  scene::Model* ensureStencilClearModel();
  bool stencilClearFitsPipeline();
  // Whether the passes of the material were made for the kind of pipeline installed now (a render graph's
  // phases, or the classic library's): only then do they compile.
  static bool fitsPipeline(const Material* material);
  uint32_t frameStamp() const;
  scene::DrawBatch2D* takeBatch();  // the next batch in order (inline, in the source)
  void growBatches();
  // Only the batch taken last can be given back before reset.
  void giveBackBatch(scene::DrawBatch2D* batch);

  bool _initialized{false};
  StencilManager* _stencilManager{nullptr};
  Root* _root{nullptr};
  std::vector<Node*> _rootNodes;
  std::vector<scene::DrawBatch2D*> _batches;
  // Batches live in arrays of kBatchChunk, handed out in order each frame (batch n of a frame is slot n),
  // so the batches of a frame lie side by side whatever the heap looked like when they were made. The
  // arrays never shrink: they hold as many batches as the largest frame needed. Each batch has a slot of two
  // lines and sits in it so that what a frame writes of it (DrawBatch2D::kHotBytes) fills the second line:
  // a frame and its reset touch one line a batch.
  static constexpr size_t kBatchChunk = 256;
  static constexpr size_t kBatchSlot = 128;
  struct BatchChunk {
    unsigned char* memory;  // kBatchChunk slots and a line, line-aligned
    scene::DrawBatch2D* batch(size_t i, size_t lead) const {
      return reinterpret_cast<scene::DrawBatch2D*>(memory + i * kBatchSlot + lead);
    }
  };
  std::vector<BatchChunk> _batchChunks;
  size_t _batchLead{0};  // where a batch starts in its slot
  size_t _batchCapacity{0};
  size_t _batchesTaken{0};
  gfx::Device* _device{nullptr};

  RenderEntity* _openEntity{nullptr};
  RenderDrawInfo* _openDrawInfo{nullptr};
  UIMeshBuffer* _openMeshBuffer{nullptr};
  uint32_t _openIndexStart{0};
  uint32_t _openHash{0};
  uint32_t _openLayer{0};
  StencilStage _openStencilStage{StencilStage::OFF};
  Material* _openMaterial{nullptr};
  gfx::Texture* _openTexture{nullptr};
  gfx::Sampler* _openSampler{nullptr};

  std::vector<RenderDrawInfo*> _ownBufferDrawInfos;
  std::vector<const Node*> _ownBufferNodes;  // the node of each, for a refused upload's line
  // The mesh buffers batches were made from this frame, with the first node drawn from each.
  struct DrawnBuffer {
    const UIMeshBuffer* buffer;
    const Node* node;
  };
  std::vector<DrawnBuffer> _drawnBuffers;
  void noteDrawnFrom(const UIMeshBuffer* mb, const RenderEntity* entity);
  const Node* firstDrawnFrom(const UIMeshBuffer* mb) const;
  // The input assemblers whose buffers were refused this frame: their batches are not issued.
  std::vector<const gfx::InputAssembler*> _refusedAssemblers;
  void withholdRefusedBatches();
  std::unordered_map<DSKey, CachedSet, DSKeyHash> _localSetCache;
  // What was installed when the cached sets were made: the root's pipeline runtime, its classic pipeline
  // and the render graph's library (a bridge made anew may sit where the last one was: the three together).
  struct PipelineMark {
    const void* runtime{nullptr};
    const void* classic{nullptr};
    const void* library{nullptr};
    bool operator==(const PipelineMark& o) const {
      return runtime == o.runtime && classic == o.classic && library == o.library;
    }
  };
  PipelineMark _setsMadeUnder;
  uint32_t _walk{0};  // counts update() calls
  struct RecentSet {
    DSKey key{nullptr, nullptr};
    gfx::DescriptorSet* set{nullptr};
    uint32_t walk{UINT32_MAX};  // valid in that walk only
  };
  static constexpr size_t kRecentSets = 4;
  RecentSet _recentSets[kRecentSets];
  size_t _nextRecentSet{0};
  struct LastState {
    const Material* material{nullptr};
    StencilStage stage{StencilStage::OFF};
    uint32_t depth{0};
    uint32_t walk{UINT32_MAX};  // valid in that walk only
    gfx::DepthStencilState* state{nullptr};
  };
  LastState _lastState;
  // What the last unmerged component batches of this walk drew with, by material, texture, sampler, depth and
  // stencil stage: draws that alternate repeat a few of these, and a repeat needs none of the depth-stencil,
  // pass and descriptor-set lookups. Emptied at the start and end of every walk and whenever a pass set or
  // descriptor set may go, so an entry is of this walk (an empty one has no material and matches no draw).
  struct RecentKind {
    const Material* material{nullptr};
    const gfx::Texture* texture{nullptr};
    const gfx::Sampler* sampler{nullptr};
    uint32_t dsHash{0};
    scene::BatchPasses* passes{nullptr};
    gfx::DescriptorSet* set{nullptr};
  };
  static constexpr size_t kRecentKinds = 4;
  RecentKind _recentKinds[kRecentKinds];
  size_t _nextRecentKind{0};
  void forgetRecentKinds();
  std::vector<FilledPasses> _filledPasses;
  size_t _lastFilled{0};
  std::vector<IntrusivePtr<scene::BatchPasses>> _spareBatchPasses;
  gfx::DescriptorSetInfo _scratchSetInfo;
  std::unordered_map<uint16_t, std::vector<UIMeshBuffer*>> _meshBuffersById;
  // Nodes on the current walk path: a sub-node reference back into it would recurse forever.
  std::vector<Node*> _visitPath;

  // The stencil-clear quad drawn when a mask opens: its material, its sub-mesh, and one clear model per
  // mask opened this frame (reused frame after frame), placed on the mask's node.
  Material* _stencilClearMaterial{nullptr};
  const Material* _stencilClearMisfit{nullptr};  // the last clear material reported as unfit for the graph
  RenderingSubMesh* _stencilClearMesh{nullptr};
  std::vector<scene::Model*> _stencilClearModels;
  // What the clear models' sub-models were made with: the material and its first pass (held, so a pass made
  // again is never taken for the one it replaced).
  const Material* _stencilClearModelsMaterial{nullptr};
  IntrusivePtr<scene::Pass> _stencilClearModelsPass;
  size_t _stencilClearModelsUsed{0};
  std::vector<gfx::Attribute> _stencilClearAttributes;
  gfx::PrimitiveMode _stencilClearPrimitiveMode{gfx::PrimitiveMode::TRIANGLE_LIST};
};

}  // namespace qn
