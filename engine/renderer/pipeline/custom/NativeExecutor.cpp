// The render-graph frame executor: the frame's steps, the walk, pass recording with render areas, barriers,
// copies and uploads, the render-pass cache, queue-level recording and descriptor-set preparation.
#include "renderer/pipeline/custom/NativeExecutor.h"
#include "renderer/pipeline/custom/NativePassRecorder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "base/Log.h"
#include "core/assets/Material.h"
#include "math/Mat4.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeSetter.h"
#include "scene/Camera.h"
#include "scene/DrawBatch2D.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {

namespace {

// Runs one frame of the render graph on a single command buffer. executeRenderGraph analyses
// resource access, culls, uploads, and then walks the graph depth first, with PassRecorder opening
// a pass on entry and closing it after its children. Shared state travels in RecordingContext: the
// current layout, render pass and subpass, the prepared descriptor sets and the last camera
// projection. The sets below a raster or compute pass are built before its barriers and before any
// render pass opens, because building them records buffer updates. If an error is thrown after
// recording began, the command buffer is still closed and submitted.
constexpr const char* kExecutorFile = "renderer/pipeline/custom/NativeExecutor.cpp";

// Kinds as the render graph stores them: its own kind traits, so that the two cannot disagree.
constexpr uint32_t kRasterPass = RenderGraphKind<GraphicsPass>::value;
constexpr uint32_t kRasterSubpass = RenderGraphKind<GraphicsSubpass>::value;
constexpr uint32_t kComputeSubpass = RenderGraphKind<ComputeSubpass>::value;
constexpr uint32_t kComputePass = RenderGraphKind<ComputePass>::value;
constexpr uint32_t kCopyPass = RenderGraphKind<CopyPass>::value;
constexpr uint32_t kMovePass = RenderGraphKind<MovePass>::value;
constexpr uint32_t kQueue = RenderGraphKind<RenderQueue>::value;
constexpr uint32_t kScene = RenderGraphKind<SceneData>::value;
constexpr uint32_t kBlit = RenderGraphKind<FullscreenQuad>::value;
constexpr uint32_t kDispatch = RenderGraphKind<Dispatch>::value;

// Descriptor kinds of the layout graph's blocks: the order the blocks are keyed by.
constexpr int32_t typeOrder(DescriptorTypeOrder order) { return static_cast<int32_t>(order); }
constexpr int32_t kUniformBuffer = typeOrder(DescriptorTypeOrder::UNIFORM_BUFFER);
constexpr int32_t kDynamicUniformBuffer = typeOrder(DescriptorTypeOrder::DYNAMIC_UNIFORM_BUFFER);
constexpr int32_t kSamplerTexture = typeOrder(DescriptorTypeOrder::SAMPLER_TEXTURE);
constexpr int32_t kSampler = typeOrder(DescriptorTypeOrder::SAMPLER);
constexpr int32_t kStorageBuffer = typeOrder(DescriptorTypeOrder::STORAGE_BUFFER);
constexpr int32_t kDynamicStorageBuffer = typeOrder(DescriptorTypeOrder::DYNAMIC_STORAGE_BUFFER);
constexpr int32_t kStorageImage = typeOrder(DescriptorTypeOrder::STORAGE_IMAGE);
constexpr int32_t kInputAttachment = typeOrder(DescriptorTypeOrder::INPUT_ATTACHMENT);

// Levels key the layout graph's sets and are not binding indices: the per-pass set is bound at
// index 0 and the per-phase set at index 3.
constexpr Level kPerPhase = 2;
constexpr Level kPerPass = 3;

// Descriptor id -> resource vertex (kNoVertex: the view names no resource); the first value for an id wins.
using PassResourceTable = PmrFlatMap<uint32_t, uint32_t>;

// Input attachments of a subpass in slot-name order, kept apart from the descriptor ids of the layout.
using InputAttachmentList = PmrVector<uint32_t>;

// Null covers both a layout id outside the table, such as the kNoVertex that leaveVertex leaves
// behind, and a layout without a set at this level. Callers take it to mean that there is nothing
// to build.
const DescriptorSetRecord* findSetRecord(const LayoutGraphData& lg, uint32_t layoutID, Level level) {
  if (layoutID >= lg.vertexSets.size()) return nullptr;
  auto it = lg.vertexSets[layoutID].find(level);
  return it != lg.vertexSets[layoutID].end() ? &it->second : nullptr;
}

LayoutNodeResource& nodeResources(RecordingContext& ctx, uint32_t layoutID) {
  return ctx.frameResources.layoutNodeResources.at(layoutID);
}

// Texture behind a resource vertex, imported ones included; null for buffers and vertices without one.
gfx::Texture* textureOf(const ResourceGraph& resg, uint32_t v) {
  // kNoVertex fails this range test, so the result of an unsuccessful lookup can be passed
  // straight in, as buildSet does with tableResource.
  if (v >= resg.numVertices()) return nullptr;
  if (holds<ImportedTexture>(v, resg)) return get<ImportedTexture>(v, resg).texture.get();
  return resg.getTexture(v);
}

gfx::Buffer* bufferOf(const ResourceGraph& resg, uint32_t v) {
  if (v >= resg.numVertices()) return nullptr;
  if (holds<ImportedBuffer>(v, resg)) return get<ImportedBuffer>(v, resg).buffer.get();
  return resg.getBuffer(v);
}

bool isBufferResource(const ResourceGraph& resg, uint32_t v) {
  return holds<OwnedBuffer>(v, resg) || holds<ImportedBuffer>(v, resg);
}

// A pass names a resource nothing was registered under: the frame cannot run.
[[noreturn]] void throwUnknownResource(std::string_view passName, std::string_view resource) {
  throw std::out_of_range("pass \"" + std::string(passName) + "\" uses \"" + std::string(resource) +
                          "\", which is no registered resource");
}

// Throws for a pass the analysis gave no vertex, unlike getPassBarriers, which answers with an
// empty list. Use it where the pass cannot be recorded without its access data.
uint32_t accessVertex(const PassAccessAnalyzer& analyzer, uint32_t v) {
  return analyzer.accessGraph.accessVertexOf.at(v);
}

// A pass the analysis gave no vertex (it touches no known resource) has no barriers.
const PassBarriers& getPassBarriers(const PassAccessAnalyzer& analyzer, uint32_t v) {
  // Static because the function returns a reference; a local would be gone before the caller read
  // it.
  static const PassBarriers kNoBarriers;
  const auto& index = analyzer.accessGraph.accessVertexOf;
  auto it = index.find(v);
  return it != index.end() ? analyzer.accessGraph.passBarriers[it->second] : kNoBarriers;
}

const AccessMap& getAccessedResources(const PassAccessAnalyzer& analyzer, uint32_t v) {
  return analyzer.accessGraph.accessedResources[accessVertex(analyzer, v)];
}

// ---- residency and barriers --------------------------------------------------------------------------

void makeResidentVertex(RecordingContext& ctx, uint32_t v, uint32_t depth) {
  // A vertex is prepared before its children, which are views into it. The depth test comes
  // afterwards, so a vertex at depth 17 is still prepared but its own children are not.
  ctx.resourceGraph.prepareResource(ctx.device, v);
  if (depth > 16) return;  // views of views never nest this deep; a cycle must not hang the frame
  // The edges are copied, so the loop does not depend on the graph's container staying put during
  // the recursive calls.
  const auto children = ctx.resourceGraph.vertices[v].outEdges;
  for (uint32_t child : children) makeResidentVertex(ctx, child, depth + 1);
}

// The vertex the frame's analysis gave the name (a moved source resolves to its region of the target), or
// the resource graph's own when the analysis did not see it.
uint32_t resolveResource(const RecordingContext& ctx, std::string_view name) {
  if (ctx.analyzer != nullptr) {
    const auto& ids = ctx.analyzer->accessGraph.resourceIDs;
    const auto it = ids.find(PmrString(name.data(), name.size(), ids.get_allocator()));
    if (it != ids.end()) return it->second;
  }
  return ctx.resourceGraph.find(name);
}

void makeResident(RecordingContext& ctx, std::string_view name) {
  const uint32_t v = resolveResource(ctx, name);
  // Unknown names are passed over. The views of raster and compute passes were vetted by
  // requireRegisteredResources; the names in copy and move pairs were not, and recordCopyPass
  // skips a pair it cannot find.
  if (v == kNoVertex) return;
  makeResidentVertex(ctx, v, 0);
}

void submitBarriers(RecordingContext& ctx, const std::vector<PassBarrier>& barriers) {
  std::vector<const gfx::BufferBarrier*> bufferBarriers;
  std::vector<const gfx::Buffer*> buffers;
  std::vector<const gfx::TextureBarrier*> textureBarriers;
  std::vector<const gfx::Texture*> textures;
  // Barriers and objects fill parallel arrays: entry i of one belongs to entry i of the other. A
  // skipped resource must therefore be left out of both, which is why the null tests come before
  // either push.
  bufferBarriers.reserve(barriers.size());
  buffers.reserve(barriers.size());
  textureBarriers.reserve(barriers.size());
  textures.reserve(barriers.size());
  // A resource without a device object (an imported buffer nobody supplied) has nothing to order: the back end
  // gets no null entry for it.
  for (const PassBarrier& b : barriers) {
    if (b.resourceID >= ctx.resourceGraph.numVertices()) continue;
    // The dimension decides the cast, so the analysis must have stored a buffer barrier for a
    // buffer and a texture barrier for everything else.
    if (ctx.resourceGraph.descriptions[b.resourceID].dimension == ResourceDimension::BUFFER) {
      const gfx::Buffer* buffer = bufferOf(ctx.resourceGraph, b.resourceID);
      if (buffer == nullptr) continue;
      bufferBarriers.push_back(static_cast<const gfx::BufferBarrier*>(b.barrier));
      buffers.push_back(buffer);
    } else {
      const gfx::Texture* texture = textureOf(ctx.resourceGraph, b.resourceID);
      if (texture == nullptr) continue;
      textureBarriers.push_back(static_cast<const gfx::TextureBarrier*>(b.barrier));
      textures.push_back(texture);
    }
  }
  ctx.commandBuffer->pipelineBarrier(nullptr, bufferBarriers.data(), buffers.data(), static_cast<uint32_t>(buffers.size()),
                           textureBarriers.data(), textures.data(), static_cast<uint32_t>(textures.size()));
}

void frontBarriers(RecordingContext& ctx, uint32_t v) {
  // The pass's front barriers have to be recorded before its render pass begins or its dispatches
  // run; rearBarriers is the counterpart called from leaveVertex once the work is recorded.
  const PassBarriers& b = getPassBarriers(*ctx.analyzer, v);
  if (!b.frontBarriers.empty()) submitBarriers(ctx, b.frontBarriers);
}

void rearBarriers(RecordingContext& ctx, uint32_t v) {
  const PassBarriers& b = getPassBarriers(*ctx.analyzer, v);
  if (!b.rearBarriers.empty()) submitBarriers(ctx, b.rearBarriers);
}

// ---- descriptor sets ----------------------------------------------------------------------------------

gfx::TextureType placeholderType(gfx::Type type) {
  static constexpr gfx::TextureType kByType[5] = {gfx::TextureType::TEX1D_ARRAY, gfx::TextureType::TEX2D,
                                                  gfx::TextureType::TEX2D_ARRAY, gfx::TextureType::TEX3D,
                                                  gfx::TextureType::CUBE};
  const auto t = static_cast<uint32_t>(type);
  const auto first = static_cast<uint32_t>(gfx::Type::SAMPLER1D_ARRAY);
  // The table relies on five sampler types standing in sequence from SAMPLER1D_ARRAY. The type
  // right after it has index 1 and gives TEX2D. A type outside the five gives TEX1D, for which
  // PlaceholderResources makes no texture.
  return t >= first && t < first + 5 ? kByType[t - first] : gfx::TextureType::TEX1D;
}

gfx::Sampler* defaultSampler(gfx::Device* device) { return device->getSampler(gfx::SamplerInfo{}); }

uint32_t tableResource(const PassResourceTable& table, uint32_t id) {
  auto it = table.find(id);
  return it != table.end() ? it->second : kNoVertex;
}

template <typename Map>
auto findData(const Map& map, uint32_t id) -> decltype(&map.begin()->second) {
  // The pointer refers into the map and holds until the map changes; null tells an absent id apart
  // from a stored null.
  auto it = map.find(id);
  return it != map.end() ? &it->second : nullptr;
}

gfx::AccessFlags storageAccessFlags(RecordingContext& ctx, const AccessMap* accessed, uint32_t resource) {
  if (accessed == nullptr) return gfx::AccessFlagBit::NONE;
  // Accesses are recorded under the owning resource's name, so a plane or region view is first
  // traced to its parent. `resource` must be a real vertex; callers make sure by finding its
  // texture first.
  const auto& parents = ctx.resourceGraph.vertices[resource].inEdges;
  const uint32_t owner = parents.empty() ? resource : parents.front();
  auto it = accessed->find(toView(ctx.resourceGraph.names[owner]));
  // A resource bound by a pass that has no recorded access for it is an error, not a default: the
  // exception ends the frame's recording. Sets built without an access map returned NONE above.
  if (it == accessed->end()) throw std::out_of_range("flat_map::at key not found");
  return static_cast<gfx::AccessFlags>(it->second.accessFlags);
}

void bindUniformBlock(RecordingContext& ctx, const DescriptorSetRecord& record, LayoutNodeResource& node,
                      const RenderData& data, uint32_t id, bool reset, uint32_t binding, gfx::DescriptorSet* set) {
  const gfx::UniformBlock& block = record.layout.uniformBlocks.at(id);
  UniformBlockResource& res = node.uniformBuffers.at(id);
  // The CPU copy outlives the call. With `reset` it is rebuilt from zeros and identity matrices;
  // without it the bytes last written for this layout stay, so a camera's values overlay those of
  // the enclosing pass.
  fillUniformBlock(ctx.layoutGraph, data, block, reset, res.cpuBuffer.data(), res.cpuBuffer.size());
  // A buffer is requested from the pool for each call instead of rewriting the one bound before,
  // because sets already bound in this command buffer still refer to the earlier contents.
  gfx::Buffer* buffer = res.bufferPool.allocateBuffer();
  if (buffer != nullptr && !res.cpuBuffer.empty()) {
    // This update is recorded into the command buffer, which must happen outside a render pass.
    // That is why sets are prepared before beginRenderPass.
    ctx.commandBuffer->updateBuffer(buffer, res.cpuBuffer.data(), static_cast<uint32_t>(res.cpuBuffer.size()));
  }
  set->bindBuffer(binding, buffer, 0, gfx::AccessFlagBit::NONE);
}

// A per-pass (accessed given) or per-phase set of layout vertex layoutID at the level.
gfx::DescriptorSet* buildSet(RecordingContext& ctx, uint32_t layoutID, const DescriptorSetRecord& record,
                             const PassResourceTable& table, const InputAttachmentList* inputs,
                             const RenderData& data, const AccessMap* accessed) {
  // The set comes from the layout vertex's pool and is filled block by block from two sources:
  // resources of the render graph through `table`, and values scripts put into `data`. Null means
  // the pool gave no set; callers then store nothing, and bindPassSet binds nothing.
  LayoutNodeResource& node = nodeResources(ctx, layoutID);
  gfx::DescriptorSet* set = node.descriptorSetPool.allocateDescriptorSet();
  if (set == nullptr) return nullptr;
  PlaceholderResources& placeholders = ctx.pipeline->placeholders;
  for (const DescriptorBlock& block : record.layout.blocks) {
    // Bindings start at the block's offset and advance by the count of each entry. Offset 4 with
    // counts 1, 3 and 1 gives the bindings 4, 5 and 8, so an entry that binds nothing must still
    // advance.
    uint32_t binding = block.offset;
    if (block.typeOrder == kInputAttachment) {
      // Input attachments bind in slot order, never past what the block holds.
      if (inputs == nullptr) continue;
      // Clamped to the block's capacity so that surplus attachments cannot spill into the bindings
      // of the next block. Capacity 2 with three inputs binds the first two.
      const uint32_t n = std::min<uint32_t>(block.capacity, static_cast<uint32_t>(inputs->size()));
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = (*inputs)[i];
        gfx::Texture* texture = textureOf(ctx.resourceGraph, r);
        if (texture == nullptr) continue;
        set->bindTexture(block.offset + i, texture, 0, storageAccessFlags(ctx, accessed, r));
      }
      continue;
    }
    for (const DescriptorEntry& d : block.entries) {
      const uint32_t id = d.descriptorId;
      switch (block.typeOrder) {
        case kUniformBuffer:
        case kDynamicUniformBuffer:
          bindUniformBlock(ctx, record, node, data, id, true, binding, set);
          break;
        case kSamplerTexture: {
          // The graph's resource comes first, then the texture set by name, then a placeholder of
          // the matching shape, so that a shader that samples the slot finds something there.
          gfx::Texture* texture = textureOf(ctx.resourceGraph, tableResource(table, id));
          if (texture == nullptr) {
            const auto* given = findData(data.textures, id);
            texture = given != nullptr ? given->get() : nullptr;
          }
          if (texture == nullptr) texture = placeholders.texture(ctx.device, placeholderType(d.type));
          set->bindTexture(binding, texture, 0, gfx::AccessFlagBit::NONE);
          const auto* sampler = findData(data.samplers, id);
          set->bindSampler(binding, sampler != nullptr ? *sampler : defaultSampler(ctx.device), 0);
          break;
        }
        case kSampler: {
          const auto* sampler = findData(data.samplers, id);
          set->bindSampler(binding, sampler != nullptr ? *sampler : defaultSampler(ctx.device), 0);
          break;
        }
        case kStorageBuffer:
        case kDynamicStorageBuffer: {
          gfx::Buffer* buffer = bufferOf(ctx.resourceGraph, tableResource(table, id));
          if (buffer == nullptr) {
            const auto* given = findData(data.buffers, id);
            buffer = given != nullptr ? given->get() : nullptr;
          }
          if (buffer == nullptr) buffer = placeholders.buffer(ctx.device);
          set->bindBuffer(binding, buffer, 0, gfx::AccessFlagBit::NONE);
          break;
        }
        case kStorageImage: {
          const uint32_t r = tableResource(table, id);
          gfx::Texture* texture = textureOf(ctx.resourceGraph, r);
          // A storage image has no placeholder and no value from `data`; without a graph texture
          // the binding is left as it is.
          if (texture != nullptr) set->bindTexture(binding, texture, 0, storageAccessFlags(ctx, accessed, r));
          break;
        }
        default:
          break;  // texture blocks and unknown kinds bind nothing
      }
      binding += d.count;
    }
  }
  // Bindings take effect with the update, so it follows the last bind and precedes the use of the
  // set by the recorder.
  set->update();
  return set;
}

// Overlays the scene's or blit's own values on the set last made for the enclosing pass or subpass.
gfx::DescriptorSet* buildCameraSet(RecordingContext& ctx, uint32_t v) {
  // Works on the layout of the vertex being prepared around it, so the enclosing pass or subpass
  // must have been prepared first; its set and its uniform bytes are the base this one builds on.
  const uint32_t layoutID = ctx.currentLayoutID;
  const DescriptorSetRecord* record = findSetRecord(ctx.layoutGraph, layoutID, kPerPass);
  if (record == nullptr) return nullptr;
  LayoutNodeResource& node = nodeResources(ctx, layoutID);
  DescriptorSetPool& pool = node.descriptorSetPool;
  // Taken before the allocation below, since afterwards the pool's current set would be the new
  // one with nothing in it.
  gfx::DescriptorSet* previous = pool.currentDescriptorSets.empty() ? nullptr : pool.getCurrentDescriptorSet();
  gfx::DescriptorSet* set = pool.allocateDescriptorSet();
  if (set == nullptr) return nullptr;
  const RenderData& data = ctx.renderGraph.data[v];
  for (const DescriptorBlock& block : record->layout.blocks) {
    uint32_t binding = block.offset;
    for (const DescriptorEntry& d : block.entries) {
      const uint32_t id = d.descriptorId;
      switch (block.typeOrder) {
        case kUniformBuffer:
        case kDynamicUniformBuffer:
          // `reset` is false, so constants the camera does not write keep the values of the pass,
          // for example its "qn_screenSize".
          bindUniformBlock(ctx, *record, node, data, id, false, binding, set);
          break;
        case kSamplerTexture: {
          const auto* given = findData(data.textures, id);
          gfx::Texture* texture = given != nullptr ? given->get() : nullptr;
          // What the scene or quad does not give is carried over from the previous set at the same
          // binding. Without this a texture the pass had bound would be lost as soon as the
          // camera's set replaced it.
          if (texture == nullptr && previous != nullptr) texture = previous->getTexture(binding);
          if (texture != nullptr) set->bindTexture(binding, texture, 0, gfx::AccessFlagBit::NONE);
          const auto* sampler = findData(data.samplers, id);
          gfx::Sampler* s = sampler != nullptr ? *sampler : (previous != nullptr ? previous->getSampler(binding) : nullptr);
          if (s != nullptr) set->bindSampler(binding, s, 0);
          break;
        }
        case kSampler: {
          const auto* sampler = findData(data.samplers, id);
          gfx::Sampler* s = sampler != nullptr ? *sampler : (previous != nullptr ? previous->getSampler(binding) : nullptr);
          if (s != nullptr) set->bindSampler(binding, s, 0);
          break;
        }
        case kStorageBuffer:
        case kDynamicStorageBuffer: {
          const auto* given = findData(data.buffers, id);
          gfx::Buffer* buffer = given != nullptr ? given->get() : nullptr;
          if (buffer == nullptr && previous != nullptr) buffer = previous->getBuffer(binding);
          if (buffer != nullptr) set->bindBuffer(binding, buffer, 0, gfx::AccessFlagBit::NONE);
          break;
        }
        case kInputAttachment: {
          const auto* given = findData(data.textures, id);
          gfx::Texture* texture = given != nullptr ? given->get() : nullptr;
          if (texture == nullptr && previous != nullptr) texture = previous->getTexture(binding);
          if (texture != nullptr) set->bindTexture(binding, texture, 0, gfx::AccessFlagBit::NONE);
          break;
        }
        default:
          break;
      }
      binding += d.count;
    }
  }
  set->update();
  return set;
}

void addComputeViews(RecordingContext& ctx, std::string_view passName, const ComputeViewMap& views,
                     PassResourceTable& table) {
  for (const auto& [name, list] : views) {
    const uint32_t resource = ctx.resourceGraph.find(toView(name));
    if (resource == kNoVertex) throwUnknownResource(passName, toView(name));
    // A moved source still has its own name in the resource graph, so the lookup above succeeds;
    // this flag sends the binding to the place its contents went to.
    const bool moved = ctx.analyzer->accessGraph.movedSources.count(name) != 0;
    for (const ComputeView& view : list) {
      auto id = ctx.layoutGraph.descriptorIndex.find(toView(view.name));
      if (id == ctx.layoutGraph.descriptorIndex.end()) {
        throw std::out_of_range("pass \"" + std::string(passName) + "\" binds \"" + std::string(toView(name)) +
                                "\" to the slot \"" + std::string(toView(view.name)) +
                                "\", which the layout graph does not have");
      }
      // A moved source is bound as what it became: its target or its region's view.
      uint32_t r = moved ? resolveResource(ctx, toView(name)) : resource;
      if (!moved) {
        // The view's plane picks a sub-resource by name. If there is none, kNoVertex goes into the
        // table and buildSet treats the slot as one without a graph resource.
        const PmrString sub = getSubresNameByPlane(toView(name), view.plane, ctx.resourceGraph, ctx.scratch);
        r = sub.empty() ? kNoVertex : ctx.resourceGraph.find(toView(sub));
      }
      table.emplace(id->second, r);
    }
  }
}

uint32_t findPlaneResource(const ResourceGraph& resg, uint32_t v, std::string_view plane) {
  // Planes are registered as children under a path: the vertex "shadow" and the plane "stencil"
  // give "shadow/stencil". An unregistered plane gives kNoVertex.
  std::string name(toView(resg.names[v]));
  name += '/';
  name += plane;
  return resg.find(name);
}

void collectInputAttachments(RecordingContext& ctx, std::string_view passName, const AttachmentViewMap& views,
                             InputAttachmentList& inputs) {
  // (slot, resource, plane) in slot-name order, the first entry of a slot kept; written views are no inputs.
  struct Slot {
    std::string_view name;
    uint32_t resource;
    std::string_view plane;
  };
  std::vector<Slot> slots;
  for (const auto& [name, view] : views) {
    // Only a pure write is left out; a view that is read and written still counts as an input.
    if (view.accessType == static_cast<uint32_t>(AccessType::WRITE)) continue;
    const uint32_t resource = ctx.resourceGraph.find(toView(name));
    if (resource == kNoVertex) throwUnknownResource(passName, toView(name));
    if (!view.slotName.empty() && view.slotName != "_") {
      // One depth-stencil view can feed two inputs: its first slot reads the depth plane and its
      // second slot the stencil plane. A colour view has an empty plane and uses the resource
      // itself. An empty slot name or "_" means the aspect is not read.
      const bool depth = view.attachmentType == static_cast<uint32_t>(AttachmentType::DEPTH_STENCIL);
      slots.push_back({toView(view.slotName), resource, depth ? "depth" : ""});
    }
    if (!view.secondSlotName.empty() && view.secondSlotName != "_") {
      slots.push_back({toView(view.secondSlotName), resource, "stencil"});
    }
  }
  // The sort must be stable: among equal slot names the map's order decides which entry comes
  // first, and the loop below keeps that one. The position after sorting is the input attachment
  // index that buildSet binds.
  std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i != 0 && slots[i].name == slots[i - 1].name) continue;
    const Slot& slot = slots[i];
    inputs.push_back(slot.plane.empty() ? slot.resource : findPlaneResource(ctx.resourceGraph, slot.resource, slot.plane));
  }
}

const ComputeViewMap* computeViewsOf(const RenderGraph& rg, uint32_t v) {
  switch (rg.kindOf(v)) {
    case kRasterPass: return &get<GraphicsPass>(v, rg).computeViews;
    case kRasterSubpass: return &get<GraphicsSubpass>(v, rg).computeViews;
    case kComputeSubpass: return &get<ComputeSubpass>(v, rg).computeViews;
    case kComputePass: return &get<ComputePass>(v, rg).computeViews;
    default: return nullptr;
  }
}

scene::Pass* materialPass(const IntrusivePtr<Material>& material, uint32_t passID) {
  // Null covers a missing material and one without passes, and callers then skip the work. A
  // passID beyond the list is not softened: at() throws and the frame fails.
  if (!material || !material->getPasses()) return nullptr;
  return material->getPasses()->at(passID).get();
}

void prepareVertex(RecordingContext& ctx, uint32_t v) {
  const RenderGraph& rg = ctx.renderGraph;
  switch (rg.kindOf(v)) {
    case kRasterPass:
    case kComputePass: {
      const uint32_t layoutID = locate(kNoVertex, toView(rg.layoutNames[v]), ctx.layoutGraph);
      const DescriptorSetRecord* record = findSetRecord(ctx.layoutGraph, layoutID, kPerPass);
      // A layout without a per-pass set leaves no entry in passSets, and the later bind does
      // nothing. The returns on a null record below work the same way.
      if (record == nullptr) return;
      PassResourceTable table(ctx.scratch);
      addComputeViews(ctx, toView(rg.names[v]), *computeViewsOf(rg, v), table);
      gfx::DescriptorSet* set =
          buildSet(ctx, layoutID, *record, table, nullptr, rg.data[v], &getAccessedResources(*ctx.analyzer, v));
      if (set != nullptr) ctx.passSets[v] = set;
      return;
    }
    case kRasterSubpass: {
      // A subpass's layout lives under its pass's, as the builders locate it.
      const std::string_view name = toView(rg.layoutNames[v]);
      if (!name.empty()) ctx.currentLayoutID = locate(ctx.passLayoutID, name, ctx.layoutGraph);
      const DescriptorSetRecord* record = findSetRecord(ctx.layoutGraph, ctx.currentLayoutID, kPerPass);
      if (record == nullptr) return;
      const GraphicsSubpass& subpass = get<GraphicsSubpass>(v, rg);
      PassResourceTable table(ctx.scratch);
      addComputeViews(ctx, toView(rg.names[v]), subpass.computeViews, table);
      InputAttachmentList inputs(ctx.scratch);
      collectInputAttachments(ctx, toView(rg.names[v]), subpass.attachmentViews, inputs);
      gfx::DescriptorSet* set = buildSet(ctx, ctx.currentLayoutID, *record, table, &inputs, rg.data[v],
                                         &getAccessedResources(*ctx.analyzer, v));
      if (set != nullptr) ctx.passSets[v] = set;
      return;
    }
    case kQueue: {
      const RenderQueue& queue = get<RenderQueue>(v, rg);
      // A queue without a phase has no layout vertex to take a per-phase set from.
      if (queue.phaseID == kNoVertex) return;
      const DescriptorSetRecord* record = findSetRecord(ctx.layoutGraph, queue.phaseID, kPerPhase);
      if (record == nullptr) return;
      const auto& parents = rg.objects[v].parents;
      // Compute views are declared on the pass or subpass, not on the queue, so the queue's set
      // takes them from its parent. No access map is passed on, so storage images in this set get
      // no access flags.
      const ComputeViewMap* views = parents.empty() ? nullptr : computeViewsOf(rg, parents.front());
      PassResourceTable table(ctx.scratch);
      if (views != nullptr) addComputeViews(ctx, toView(rg.names[parents.front()]), *views, table);
      gfx::DescriptorSet* set = buildSet(ctx, queue.phaseID, *record, table, nullptr, rg.data[v], nullptr);
      if (set != nullptr) ctx.passSets[v] = set;
      return;
    }
    case kScene: {
      const SceneData& scene = get<SceneData>(v, rg);
      if (scene.camera == nullptr) return;
      // The set is built on currentLayoutID, which the enclosing pass or subpass has just set.
      // Preparing vertices in another order would overlay the camera on the wrong layout.
      if (gfx::DescriptorSet* set = buildCameraSet(ctx, v)) ctx.passSets[v] = set;
      // Kept for prepareOverlay, which runs after the whole walk below the pass and so sees the
      // projection of the last scene or quad with a camera. A pass without one inherits the value
      // of an earlier pass.
      ctx.projection = scene.camera->getMatProj();
      return;
    }
    case kBlit: {
      const FullscreenQuad& quad = get<FullscreenQuad>(v, rg);
      if (quad.camera != nullptr) {
        if (gfx::DescriptorSet* set = buildCameraSet(ctx, v)) ctx.passSets[v] = set;
        ctx.projection = quad.camera->getMatProj();
      }
      // The material is updated here, ahead of the render pass, so that enterVertex can bind its
      // descriptor set without further writes.
      if (scene::Pass* pass = materialPass(quad.material, quad.passID)) pass->update();
      return;
    }
    case kDispatch: {
      const Dispatch& dispatch = get<Dispatch>(v, rg);
      if (scene::Pass* pass = materialPass(dispatch.material, dispatch.passID)) pass->update();
      return;
    }
    default:
      return;
  }
}

// Depth first below the pass, each vertex before its children, without recursion.
void prepareDescriptorSets(RecordingContext& ctx, uint32_t passVertex) {
  // The stack holds pairs of a vertex and the index of its next child. `seen` makes sure that a
  // vertex reachable by two paths gets one set, not two.
  const RenderGraph& rg = ctx.renderGraph;
  PmrVector<uint8_t> seen(rg.numVertices(), 0, ctx.scratch);
  std::vector<std::pair<uint32_t, uint32_t>> stack;
  seen[passVertex] = 1;
  prepareVertex(ctx, passVertex);
  stack.emplace_back(passVertex, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    const auto& children = rg.objects[top.first].children;
    if (top.second >= children.size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the push further down: emplace_back may reallocate the stack,
    // after which `top` no longer refers to a live element.
    const uint32_t child = children[top.second++];
    if (child >= rg.numVertices() || seen[child] != 0) continue;
    seen[child] = 1;
    prepareVertex(ctx, child);
    stack.emplace_back(child, 0);
  }
}

void bindPassSet(RecordingContext& ctx, uint32_t v, uint32_t setIndex) {
  // A vertex without a prepared set binds nothing, so what an enclosing vertex bound at this index
  // stays in force.
  auto it = ctx.passSets.find(v);
  if (it != ctx.passSets.end()) ctx.commandBuffer->bindDescriptorSet(setIndex, it->second, 0, nullptr);
}

// ---- the statistics overlay ---------------------------------------------------------------------------

// The profiler's first sub-model and its pass 0, when the pass shows statistics and the profiler model is
// there and enabled.
struct OverlayDraw {
  scene::SubModel* subModel{nullptr};
  scene::Pass* pass{nullptr};
};

// Called once before the render pass and once inside it, so that preparing and drawing apply the
// same conditions. `out` is to be used after a true result only.
bool findOverlay(const RecordingContext& ctx, const GraphicsPass& pass, OverlayDraw& out) {
  if (!pass.showStatistics) return false;
  const scene::Model* profiler = ctx.pipeline->getProfiler();
  if (profiler == nullptr || !profiler->isEnabled() || profiler->getSubModels().empty()) return false;
  scene::SubModel* subModel = profiler->getSubModels().front().get();
  if (subModel == nullptr || !subModel->getPasses() || subModel->getPasses()->empty()) return false;
  out.subModel = subModel;
  out.pass = subModel->getPasses()->front().get();
  return out.pass != nullptr;
}

// Before the render pass begins: the overlay's per-pass set, holding the last camera's projection.
void prepareOverlay(RecordingContext& ctx, uint32_t v, const GraphicsPass& pass) {
  OverlayDraw overlay;
  if (!findOverlay(ctx, pass, overlay)) return;
  // The layout is that of the profiler's own material pass, not the layout of the graph pass it is
  // drawn into.
  const uint32_t layoutID = overlay.pass->getSubpassOrPassID();
  const DescriptorSetRecord* record = findSetRecord(ctx.layoutGraph, layoutID, kPerPass);
  if (record == nullptr) return;  // a layout without a per-pass set draws no overlay
  RenderData data(PmrAllocator(ctx.scratch));
  // The projection is the one constant given. buildSet starts from a cleared block, so other
  // vectors read zero and other matrices the identity.
  writeMat4(data, ctx.layoutGraph, "qn_matProj", ctx.projection);
  const PassResourceTable none(ctx.scratch);
  if (gfx::DescriptorSet* set = buildSet(ctx, layoutID, *record, none, nullptr, data, nullptr)) ctx.overlaySets[v] = set;
}

// Last inside the render pass, over the pass's whole size.
void drawOverlay(RecordingContext& ctx, uint32_t v, const GraphicsPass& pass) {
  OverlayDraw overlay;
  if (!findOverlay(ctx, pass, overlay)) return;
  auto set = ctx.overlaySets.find(v);
  // No entry means that prepareOverlay found no layout or got no set; drawing without one would
  // use the camera set left bound by the last scene.
  if (set == ctx.overlaySets.end()) return;
  gfx::InputAssembler* ia = overlay.subModel->getInputAssembler();
  if (ia == nullptr) return;
  gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
      overlay.pass, overlay.subModel->getShader(0), ia, ctx.currentRenderPass, 0);
  if (pso == nullptr) return;
  // A queue may have narrowed the viewport, and that state lasts until it is changed, so the
  // overlay sets its own before drawing.
  ctx.commandBuffer->setViewport(gfx::Viewport{0, 0, pass.width, pass.height, 0.F, 1.F});
  ctx.commandBuffer->setScissor(gfx::Rect{0, 0, pass.width, pass.height});
  ctx.commandBuffer->bindPipelineState(pso);
  ctx.commandBuffer->bindDescriptorSet(0, set->second, 0, nullptr);
  ctx.commandBuffer->bindDescriptorSet(1, overlay.pass->getDescriptorSet(), 0, nullptr);
  ctx.commandBuffer->bindDescriptorSet(2, overlay.subModel->getDescriptorSet(), 0, nullptr);
  ctx.commandBuffer->bindInputAssembler(ia);
  ctx.commandBuffer->draw(ia);
}

// ---- render passes and framebuffers -------------------------------------------------------------------

const AttachmentView& attachmentViewOf(const GraphicsPass& pass, const PmrString& name) {
  // The pass's own views win over those of its subpasses, which are searched in order. A name in
  // neither is an inconsistency between the pass and its analysis, and it throws.
  auto it = pass.attachmentViews.find(name);
  if (it != pass.attachmentViews.end()) return it->second;
  for (const SubpassViews& sub : pass.subpassGraph.subpasses) {
    auto s = sub.attachmentViews.find(name);
    if (s != sub.attachmentViews.end()) return s->second;
  }
  throw std::out_of_range("map::at:  key not found");
}

struct ClearValues {
  gfx::ColorList colors;
  float depth{0.F};
  uint32_t stencil{0};
};

// This frame's clear values of the pass, in attachment order.
ClearValues clearValuesOf(const RenderPassAccessInfo& info, const GraphicsPass& pass) {
  // The colours must line up with the render pass's attachments, so they are pushed in the same
  // order findOrBuildFramebuffer collects the textures.
  ClearValues out;
  for (const PmrString& name : info.orderedViews) {
    const ViewIndexEntry& entry = info.viewIndex.at(name);
    if (entry.isResolveView) {
      // A resolve target is not cleared but takes up an attachment index, so it needs a filler.
      // For a multisampled colour, its resolve and a second colour this gives three entries;
      // without the filler the second colour's value would move to index 1.
      if (entry.attachmentIndex != kNoVertex) out.colors.push_back(gfx::Color{0.F, 0.F, 0.F, 0.F});
      continue;
    }
    const AttachmentView& view = attachmentViewOf(pass, name);
    if (entry.attachmentIndex != kNoVertex) {
      out.colors.push_back(view.clearColor);
    } else {
      // A view without a colour index is the depth-stencil one, and its clear colour carries depth
      // in x and stencil in y. The stencil is cut to eight bits: 255 stays 255, 257 becomes 1.
      out.depth = view.clearColor.x;
      out.stencil = static_cast<uint32_t>(static_cast<int32_t>(view.clearColor.y)) & 0xFFU;
    }
  }
  return out;
}

bool describes(const gfx::RenderPass& rp, const gfx::RenderPassInfo& info) {
  // Compares the whole description, not just formats, because load and store operations and
  // dependencies can differ between passes that share a cache key.
  return rp.getColorAttachments() == info.colorAttachments &&
         rp.getDepthStencilAttachment() == info.depthStencilAttachment &&
         rp.getDepthStencilResolveAttachment() == info.depthStencilResolveAttachment &&
         rp.getSubpasses() == info.subpasses && rp.getDependencies() == info.dependencies;
}

PassFramebuffer& findOrBuildFramebuffer(RecordingContext& ctx, uint32_t v, const GraphicsPass& pass,
                                        const RenderPassAccessInfo& info, const ClearValues& clears) {
  gfx::FramebufferInfo fbInfo;
  for (const PmrString& name : info.orderedViews) {
    const ViewIndexEntry& entry = info.viewIndex.at(name);
    // Resolved through the analysis, so a target that was moved is drawn straight into the region
    // of the texture it became part of.
    const uint32_t resource = resolveResource(ctx, toView(name));
    if (resource == kNoVertex) throwUnknownResource(toView(ctx.renderGraph.names[v]), toView(name));
    gfx::Texture* texture = textureOf(ctx.resourceGraph, resource);
    if (entry.attachmentIndex == kNoVertex) {
      if (entry.isResolveView) {
        fbInfo.depthStencilResolveTexture = texture;
      } else {
        fbInfo.depthStencilTexture = texture;
      }
    } else if (texture != nullptr) {
      fbInfo.colorTextures.push_back(texture);
    }
  }
  // The key is the pass's own record; its render pass also depends on the passes around it (what its targets
  // are handed over from and to) and on the textures the names resolve to this frame. Two passes of one record
  // (a target cleared twice) thus need two entries; an entry no pass of the frame matched is left in place:
  // releaseUnused lets it go at the end of the frame, after the frames that drew with it were handed to the
  // device, never while its commands may still be waiting on the device thread.
  auto& cache = ctx.resourceGraph.framebufferCache;
  const auto range = cache.equal_range(pass);
  for (auto it = range.first; it != range.second; ++it) {
    const gfx::Framebuffer* fb = it->second.framebuffer.get();
    const gfx::RenderPass* rp = it->second.renderPass.get();
    // A null object counts as a match, so a creation that returned null is reused instead of being
    // repeated on each frame.
    const bool sameTextures = fb == nullptr || (fb->getColorTextures() == fbInfo.colorTextures &&
                                                fb->getDepthStencilTexture() == fbInfo.depthStencilTexture &&
                                                fb->getDepthStencilResolveTexture() == fbInfo.depthStencilResolveTexture);
    if (sameTextures && (rp == nullptr || describes(*rp, info.renderPassInfo))) {
      // Marks the entry as used in this frame. The counter was advanced at the frame's start: if
      // the frame's fence is 7, entries are stamped 8, and releaseUnused is called with 7.
      it->second.fenceValue = ctx.resourceGraph.nextFenceValue;
      return it->second;
    }
  }
  PassFramebuffer entry;
  entry.renderPass = ctx.device->createRenderPass(info.renderPassInfo);
  // The render pass has to exist first, since the framebuffer is created against it. The entry
  // keeps both, so they live and go together.
  fbInfo.renderPass = entry.renderPass.get();
  entry.framebuffer = ctx.device->createFramebuffer(fbInfo);
  entry.clearColors = clears.colors;
  entry.clearDepth = clears.depth;
  entry.clearStencil = clears.stencil;
  entry.fenceValue = ctx.resourceGraph.nextFenceValue;
  return cache.emplace(pass, std::move(entry))->second;
}

// ---- copies -------------------------------------------------------------------------------------------

void recordCopyPass(RecordingContext& ctx, const CopyPass& pass) {
  for (const CopyPair& pair : pass.copyPairs) {
    const uint32_t src = ctx.resourceGraph.find(toView(pair.source));
    const uint32_t dst = ctx.resourceGraph.find(toView(pair.target));
    if (src == kNoVertex || dst == kNoVertex || isBufferResource(ctx.resourceGraph, src) || isBufferResource(ctx.resourceGraph, dst)) continue;
    gfx::Texture* srcTexture = textureOf(ctx.resourceGraph, src);
    gfx::Texture* dstTexture = textureOf(ctx.resourceGraph, dst);
    if (srcTexture == nullptr || dstTexture == nullptr) continue;
    // The requested range is clamped to what both textures have, so a pair asking for more mips or
    // slices than exist copies the part they share.
    const auto regions = makeCopyRegions(srcTexture->getInfo(), dstTexture->getInfo(), pair.mipLevels, pair.numSlices,
                                         pair.sourceMostDetailedMip, pair.sourceFirstSlice, pair.targetMostDetailedMip,
                                         pair.targetFirstSlice);
    ctx.commandBuffer->copyTexture(srcTexture, dstTexture, regions.data(), static_cast<uint32_t>(regions.size()));
  }
  for (const UploadPair& pair : pass.uploadPairs) {
    const uint32_t dst = ctx.resourceGraph.find(toView(pair.target));
    // Uploads go to buffers the graph owns; imported buffers and textures under the target name
    // are passed over.
    if (dst == kNoVertex || !holds<OwnedBuffer>(dst, ctx.resourceGraph)) continue;
    gfx::Buffer* buffer = ctx.resourceGraph.getBuffer(dst);
    if (buffer == nullptr) continue;
    // An oversized upload is refused whole, not cut short: 64 bytes into a 48 byte buffer writes
    // nothing, while 48 into 48 goes through.
    if (pair.source.size() > buffer->getSize()) {
      QN_LOG_ERROR_AT(kExecutorFile, __LINE__, "upload of %zu bytes refused: buffer \"%s\" holds %u",
                      pair.source.size(), pair.target.c_str(), buffer->getSize());
      continue;
    }
    ctx.commandBuffer->updateBuffer(buffer, pair.source.data(), static_cast<uint32_t>(pair.source.size()));
  }
}

// A move pass the analysis could not do in place became one copy vertex per pair (in pair order); each copy
// is recorded as a copy pass records it, between the barriers of its own vertex. In place, nothing.
void recordMoveFallback(RecordingContext& ctx, uint32_t v, const MovePass& pass) {
  const auto& ag = ctx.analyzer->accessGraph;
  // Without an access vertex the pass needs no commands, either because its moves were done in
  // place or because it touches nothing the analysis knows.
  if (ag.accessVertexOf.find(v) == ag.accessVertexOf.end()) return;
  size_t pairIndex = 0;
  // Pairs are matched by counting the access vertices that belong to this pass: if vertices 5 and
  // 6 do, 5 takes the first pair and 6 the second. The analysis must therefore keep the order of
  // the pairs.
  for (uint32_t a = 0; a < ag.numVertices() && pairIndex < pass.movePairs.size(); ++a) {
    if (ag.renderVertex[a] != v) continue;
    const MovePair& move = pass.movePairs[pairIndex++];
    makeResident(ctx, toView(move.source));
    makeResident(ctx, toView(move.target));
    const PassBarriers& barriers = ag.passBarriers[a];
    if (!barriers.frontBarriers.empty()) submitBarriers(ctx, barriers.frontBarriers);
    // The source region of a move starts at mip 0, slice 0 and plane 0, as the zeros in the copy
    // below show. A target with the same name and origin is then the very same region.
    const bool ontoItself = move.source == move.target && move.targetMostDetailedMip == 0 &&
                            move.targetFirstSlice == 0 && move.targetPlaneSlice == 0;
    if (!ontoItself) {  // a region copied onto itself changes nothing
      CopyPass copy(ctx.scratch);
      copy.copyPairs.push_back(CopyPair(move.source, move.target, move.mipLevels, move.numSlices, 0U, 0U, 0U,
                                        move.targetMostDetailedMip, move.targetFirstSlice, move.targetPlaneSlice,
                                        PmrAllocator(ctx.scratch)));
      recordCopyPass(ctx, copy);
    }
    // Submitted even if the copy was skipped, because the states of later passes were worked out
    // as though this vertex had run.
    if (!barriers.rearBarriers.empty()) submitBarriers(ctx, barriers.rearBarriers);
  }
}

// ---- queue-level helpers ------------------------------------------------------------------------------

void recordUIBatches(RecordingContext& ctx, const scene::Camera& camera) {
  const scene::RenderScene* renderScene = camera.getScene();
  if (renderScene == nullptr) return;
  for (scene::DrawBatch2D* batch : renderScene->getBatches()) {
    // Any shared bit is enough: flags 0x6 against a visibility of 0x2 draw the batch, flags 0x4 do
    // not.
    if (batch == nullptr || (batch->getVisFlags() & camera.getVisibility()) == 0) continue;
    const auto& passes = batch->getPasses();
    const auto& shaders = batch->getShaders();
    for (size_t i = 0; i < shaders.size() && i < passes.size(); ++i) {
      scene::Pass* pass = passes[i].get();
      // A batch may hold passes for several layouts; the ones made for another layout would not
      // fit the render pass and the sets bound now.
      if (pass == nullptr || pass->getSubpassOrPassID() != ctx.currentLayoutID) continue;
      gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
          pass, shaders[i], batch->getInputAssembler(), ctx.currentRenderPass, 0);
      if (pso == nullptr) continue;
      ctx.commandBuffer->bindPipelineState(pso);
      ctx.commandBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
      ctx.commandBuffer->bindInputAssembler(batch->getInputAssembler());
      ctx.commandBuffer->bindDescriptorSet(2, batch->getDescriptorSet(), 0, nullptr);
      ctx.commandBuffer->draw(batch->getDrawInfo());
    }
  }
}

}  // namespace

// ---- the recorder -------------------------------------------------------------------------------------

RecordingContext::RecordingContext(NativePipeline& pipelineIn, const RenderGraph& renderGraphIn,
                                   PmrMemoryResource* scratchIn)
    : frameResources(pipelineIn.renderContext),
      layoutGraph(pipelineIn.programLibrary->layoutGraph),
      renderGraph(renderGraphIn),
      resourceGraph(pipelineIn.resourceGraph),
      device(pipelineIn.device),
      commandBuffer(pipelineIn.commandBuffers.empty() ? nullptr : pipelineIn.commandBuffers.front()),
      pipeline(&pipelineIn),
      passSets(scratchIn),
      overlaySets(scratchIn),
      programLibrary(pipelineIn.programLibrary),
      scratch(scratchIn) {
  passSets.max_load_factor(1.0F);
  overlaySets.max_load_factor(1.0F);
}

void PassRecorder::enterVertex(uint32_t v) {
  RecordingContext& ctx = _ctx;
  const RenderGraph& rg = ctx.renderGraph;
  switch (rg.kindOf(v)) {
    case kRasterPass: {
      const GraphicsPass& pass = get<GraphicsPass>(v, rg);
      // Residency comes first, for the subpasses and resolve targets as well: the descriptor sets
      // and the framebuffer built further down read the device textures, and new ones must exist
      // before the render pass opens.
      for (const auto& entry : pass.attachmentViews) makeResident(ctx, toView(entry.first));
      for (const auto& entry : pass.computeViews) makeResident(ctx, toView(entry.first));
      for (const SubpassViews& sub : pass.subpassGraph.subpasses) {
        for (const auto& entry : sub.attachmentViews) makeResident(ctx, toView(entry.first));
        for (const auto& entry : sub.computeViews) makeResident(ctx, toView(entry.first));
        for (const ResolvePair& resolve : sub.resolvePairs) makeResident(ctx, toView(resolve.target));
      }
      ctx.currentLayoutID = locate(kNoVertex, toView(rg.layoutNames[v]), ctx.layoutGraph);
      ctx.passLayoutID = ctx.currentLayoutID;
      // From here the order matters: sets first, as they record uploads; then the overlay, which
      // needs the projection they leave; then the barriers; and last the render pass, inside which
      // none of these may be recorded.
      prepareDescriptorSets(ctx, v);
      // Preparing the subpasses moved currentLayoutID down to their layouts; it is set back
      // because the walk starts at the pass again.
      ctx.currentLayoutID = ctx.passLayoutID;
      prepareOverlay(ctx, v, pass);
      frontBarriers(ctx, v);
      gfx::Rect area;
      // An untouched viewport of 0 x 0 means the whole target. A 1280 x 720 pass with such a
      // viewport renders 1280 x 720; with a viewport of 640 x 360 the area has that size.
      const bool viewportSized = pass.viewport.width != 0 || pass.viewport.height != 0;
      area.width = viewportSized ? pass.viewport.width : pass.width;
      area.height = viewportSized ? pass.viewport.height : pass.height;
      ctx.currentRasterPass = v;
      const RenderPassAccessInfo& info = ctx.analyzer->accessGraph.passAccessInfo[accessVertex(*ctx.analyzer, v)];
      // The cached objects serve every frame of this shape; the clear values are this frame's.
      const ClearValues clears = clearValuesOf(info, pass);
      PassFramebuffer& cached = findOrBuildFramebuffer(ctx, v, pass, info, clears);
      ctx.commandBuffer->beginRenderPass(cached.renderPass.get(), cached.framebuffer.get(), area,
                               clears.colors.empty() ? nullptr : clears.colors.data(), clears.depth, clears.stencil,
                               nullptr, 0);
      // Also tells executeRenderGraph that a render pass is open, in case an error stops the walk
      // before leaveVertex closes it.
      ctx.currentRenderPass = cached.renderPass.get();
      bindPassSet(ctx, v, 0);
      return;
    }
    case kRasterSubpass: {
      const GraphicsSubpass& subpass = get<GraphicsSubpass>(v, rg);
      const std::string_view name = toView(rg.layoutNames[v]);
      if (!name.empty()) ctx.currentLayoutID = locate(ctx.passLayoutID, name, ctx.layoutGraph);
      // beginRenderPass already starts subpass 0, so the step is taken for later ones alone;
      // advancing for the first would leave the device one subpass ahead.
      if (subpass.subpassID != 0) ctx.commandBuffer->nextSubpass();
      bindPassSet(ctx, v, 0);
      // Blit pipelines are created for this subpass index; leaveVertex puts it back to 0.
      ctx.currentSubpass = subpass.subpassID;
      return;
    }
    case kComputeSubpass: {
      const std::string_view name = toView(rg.layoutNames[v]);
      if (!name.empty()) ctx.currentLayoutID = locate(ctx.passLayoutID, name, ctx.layoutGraph);
      return;
    }
    case kComputePass: {
      const ComputePass& pass = get<ComputePass>(v, rg);
      for (const auto& entry : pass.computeViews) makeResident(ctx, toView(entry.first));
      ctx.currentLayoutID = locate(kNoVertex, toView(rg.layoutNames[v]), ctx.layoutGraph);
      ctx.passLayoutID = ctx.currentLayoutID;
      // A dispatch below this pass binds its material set at index 1 and relies on the per-pass
      // set bound here at index 0, so that set and the barriers come before the children.
      prepareDescriptorSets(ctx, v);
      ctx.currentLayoutID = ctx.passLayoutID;
      frontBarriers(ctx, v);
      bindPassSet(ctx, v, 0);
      return;
    }
    case kCopyPass: {
      const CopyPass& pass = get<CopyPass>(v, rg);
      for (const CopyPair& pair : pass.copyPairs) {
        makeResident(ctx, toView(pair.source));
        makeResident(ctx, toView(pair.target));
      }
      for (const UploadPair& pair : pass.uploadPairs) makeResident(ctx, toView(pair.target));
      frontBarriers(ctx, v);
      // The copies are recorded on entry, since a copy pass has no children to wait for; its rear
      // barriers follow in leaveVertex.
      recordCopyPass(ctx, pass);
      return;
    }
    case kMovePass:
      // Submits its own barriers around each copy, which is why leaveVertex has no case for a move
      // pass.
      recordMoveFallback(ctx, v, get<MovePass>(v, rg));
      return;
    case kQueue: {
      const RenderQueue& queue = get<RenderQueue>(v, rg);
      // Both sides must be non-zero; otherwise the queue keeps the viewport already in force.
      if (queue.viewport.width != 0 && queue.viewport.height != 0) ctx.commandBuffer->setViewport(queue.viewport);
      bindPassSet(ctx, v, 3);
      return;
    }
    case kScene: {
      const SceneData& scene = get<SceneData>(v, rg);
      if (scene.camera != nullptr) bindPassSet(ctx, v, 0);
      if (scene.scene == nullptr) return;  // culling gave it no queue: nothing to draw
      const SceneCuller& culler = ctx.frameResources.sceneCuller;
      // The culler files scenes by graph vertex, and a scene with a render scene must be in that
      // index: at() throws for one that is not.
      const SceneQueueEntry& entry = culler.sceneIndex.at(v);
      culler.drawQueues.at(entry.drawQueueIndex).record(ctx.commandBuffer, ctx.currentRenderPass, 0);
      // UI batches are recorded after the queue's draws, so they lie over them where depth does
      // not decide.
      if ((scene.sceneFlags & SceneFlags::UI) != 0 && scene.camera != nullptr) recordUIBatches(ctx, *scene.camera);
      return;
    }
    case kBlit: {
      const FullscreenQuad& quad = get<FullscreenQuad>(v, rg);
      if (quad.camera != nullptr) bindPassSet(ctx, v, 0);
      scene::Pass* pass = materialPass(quad.material, quad.passID);
      if (pass == nullptr) return;  // a custom command or a quad without material draws nothing
      gfx::InputAssembler* ia = ctx.frameResources.fullscreenQuad.quadIA.get();
      // The state depends on the current render pass and subpass as well as on the shader, so it
      // is looked up here, once both are known.
      gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
          pass, pass->getShaderVariant(), ia, ctx.currentRenderPass, ctx.currentSubpass);
      if (pso == nullptr) return;
      ctx.commandBuffer->bindPipelineState(pso);
      ctx.commandBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
      ctx.commandBuffer->bindInputAssembler(ia);
      ctx.commandBuffer->draw(ia);
      return;
    }
    case kDispatch: {
      const Dispatch& dispatch = get<Dispatch>(v, rg);
      scene::Pass* pass = materialPass(dispatch.material, dispatch.passID);
      if (pass == nullptr || ctx.programLibrary == nullptr) return;
      pass->getShaderVariant();
      gfx::PipelineState* pso = ctx.programLibrary->getComputeProgramVariant(
          pass->getDevice(), pass->getPhaseID(), pass->getProgram(), pass->getDefines());
      if (pso == nullptr) return;  // no compute variant: nothing to dispatch with
      ctx.commandBuffer->bindPipelineState(pso);
      ctx.commandBuffer->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
      gfx::DispatchInfo info;
      info.groupCountX = dispatch.threadGroupCountX;
      info.groupCountY = dispatch.threadGroupCountY;
      info.groupCountZ = dispatch.threadGroupCountZ;
      ctx.commandBuffer->dispatch(info);
      return;
    }
    default:
      return;
  }
}

void PassRecorder::leaveVertex(uint32_t v) {
  RecordingContext& ctx = _ctx;
  switch (ctx.renderGraph.kindOf(v)) {
    case kRasterPass:
      // The overlay needs the render pass still open and every queue already recorded, so it comes
      // right before the end.
      drawOverlay(ctx, v, get<GraphicsPass>(v, ctx.renderGraph));
      ctx.commandBuffer->endRenderPass();
      ctx.currentRenderPass = nullptr;
      ctx.currentLayoutID = kNoVertex;
      // Rear barriers wait until the render pass has ended, since they hand its targets over to
      // later passes.
      rearBarriers(ctx, v);
      return;
    case kRasterSubpass:
      ctx.currentSubpass = 0;
      return;
    case kComputePass:
    case kCopyPass:
      rearBarriers(ctx, v);
      return;
    default:
      return;
  }
}

namespace {

void walkFrom(PassRecorder& recorder, const RenderGraph& rg, uint32_t root, PmrVector<uint32_t>& colors) {
  constexpr uint32_t kGrey = 1;
  constexpr uint32_t kBlack = 4;
  std::vector<std::pair<uint32_t, uint32_t>> stack;
  // `colors` is shared by the walks of a frame. A non-zero entry means the vertex was entered
  // before, so a pass reached as a child is not recorded again as a root.
  colors[root] = kGrey;
  recorder.enterVertex(root);
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    const auto& children = rg.objects[top.first].children;
    if (top.second < children.size()) {
      const uint32_t child = children[top.second++];
      if (child >= rg.numVertices() || colors[child] != 0) continue;
      colors[child] = kGrey;
      recorder.enterVertex(child);
      stack.emplace_back(child, 0);
      continue;
    }
    // Copied before the pop, which destroys the element `top` refers to. Leaving after the last
    // child is what closes a render pass behind its queues.
    const uint32_t done = top.first;
    colors[done] = kBlack;
    stack.pop_back();
    recorder.leaveVertex(done);
  }
}

void requireRegisteredResources(const RenderGraph& graph, const ResourceGraph& resg) {
  auto check = [&](uint32_t v, const auto& views) {
    for (const auto& entry : views) {
      if (resg.find(toView(entry.first)) == kNoVertex) throwUnknownResource(toView(graph.names[v]), toView(entry.first));
    }
  };
  // Goes over the whole graph before the command buffer is begun, so a bad name stops the frame
  // with nothing recorded. Copy and move passes are left out, because their recording skips
  // unknown names.
  for (uint32_t v = 0; v < graph.numVertices(); ++v) {
    switch (graph.kindOf(v)) {
      case kRasterPass: {
        const GraphicsPass& pass = get<GraphicsPass>(v, graph);
        check(v, pass.attachmentViews);
        check(v, pass.computeViews);
        for (const SubpassViews& sub : pass.subpassGraph.subpasses) {
          check(v, sub.attachmentViews);
          check(v, sub.computeViews);
        }
        break;
      }
      case kComputePass: check(v, get<ComputePass>(v, graph).computeViews); break;
      default: break;
    }
  }
}

void fileFrameGroup(RenderContext& rc) {
  // Groups are filed under the frame number. The next frame passes this number to
  // recycleFrameResources, so the instanced buffers stay listed for as long as this frame's
  // commands are being put together.
  auto it = rc.frameGroups.find(rc.frameCounter);
  if (it == rc.frameGroups.end()) it = rc.frameGroups.emplace(rc.frameCounter, FrameGroup(rc.get_allocator())).first;
  const SceneCuller& culler = rc.sceneCuller;
  // The vector can be longer than the number of queues in use, so both bounds are tested.
  for (uint32_t i = 0; i < culler.numDrawQueues && i < culler.drawQueues.size(); ++i) {
    for (const InstancedDrawQueue* q : {&culler.drawQueues[i].opaqueInstanced, &culler.drawQueues[i].transparentInstanced}) {
      for (pipeline::InstancedBuffer* buffer : q->usedBuffers) {
        if (buffer != nullptr) it->second.buffers.emplace(buffer);
      }
    }
  }
}

}  // namespace

// ---- placeholders -------------------------------------------------------------------------------------

PlaceholderResources::PlaceholderResources() = default;
PlaceholderResources::~PlaceholderResources() = default;

gfx::Texture* PlaceholderResources::texture(gfx::Device* device, gfx::TextureType type) {
  const auto t = static_cast<uint32_t>(type);
  // One-dimensional types have no placeholder. The test on t also keeps the index inside the
  // table, as types from 6 upwards have no slot.
  if (type == gfx::TextureType::TEX1D || type == gfx::TextureType::TEX1D_ARRAY || t >= 6 || device == nullptr) {
    return nullptr;
  }
  if (!textures[t]) {
    gfx::TextureInfo info;
    info.type = type;
    info.usage = gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::TRANSFER_DST;
    info.format = gfx::Format::RGBA8;
    info.width = 1;
    info.height = 1;
    // A cube needs its six faces as layers; the other types get one.
    info.layerCount = type == gfx::TextureType::CUBE ? 6 : 1;
    textures[t] = device->createTexture(info);
  }
  return textures[t].get();
}

gfx::Buffer* PlaceholderResources::buffer(gfx::Device* device) {
  // Made on first use and shared by the storage slots without a buffer. Its size is 16 bytes, and
  // a null device leaves it unmade, so a later call can try again.
  if (!placeholderBuffer && device != nullptr) {
    placeholderBuffer = device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::STORAGE | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE, 16, 16,
        gfx::BufferFlagBit::NONE});
  }
  return placeholderBuffer.get();
}

void PlaceholderResources::release() {
  // Dropping the references empties the slots, and the next request creates fresh objects.
  for (auto& t : textures) t = nullptr;
  placeholderBuffer = nullptr;
}

// ---- helpers with their own tests ---------------------------------------------------------------------

void fillUniformBlock(const LayoutGraphData& lg, const RenderData& data, const gfx::UniformBlock& block, bool reset,
                      char* bytes, size_t size) {
  // Clears leftovers of an earlier fill, which would otherwise show in members nobody sets. An
  // overlay passes false to keep them.
  if (reset && size != 0) std::memset(bytes, 0, size);
  size_t offset = 0;
  for (const gfx::Uniform& member : block.members) {
    const size_t total = static_cast<size_t>(gfx::getTypeSize(member.type)) * member.count;
    // Members are packed one after another by type size and count. A block may declare more than
    // the CPU buffer holds: at offset 64 of an 80 byte buffer 16 bytes are left, and past the end
    // the room is 0, not a wrapped negative.
    const size_t room = offset < size ? size - offset : 0;
    auto id = lg.constantIndex.find(std::string_view(member.name));
    ConstantBlock::Bytes value;
    if (id != lg.constantIndex.end()) {
      auto it = data.constants.find(id->second);
      if (it != data.constants.end()) value = it->second;
    }
    if (!value.empty()) {
      // The shortest of value, member and room wins. A 12 byte value for a 16 byte member copies
      // 12 and leaves the rest as it was, zero after a reset.
      const size_t n = std::min({value.size(), total, room});
      if (n != 0) std::memcpy(bytes + offset, value.data(), n);
    } else if (reset && member.type == gfx::Type::MAT4) {
      static const Mat4 kIdentity;
      // An unset matrix becomes the identity, so that multiplying by it changes nothing. Whole
      // matrices alone are written: three of 64 bytes with 128 bytes of room fill two.
      for (uint32_t i = 0; i < member.count && (i + 1) * sizeof(Mat4) <= room; ++i) {
        std::memcpy(bytes + offset + i * sizeof(Mat4), &kIdentity, sizeof(Mat4));
      }
    }
    // Advances for members without a value too, or later members would land at the wrong offset.
    offset += total;
  }
}

std::vector<gfx::TextureCopy> makeCopyRegions(const gfx::TextureInfo& source, const gfx::TextureInfo& target,
                                              uint32_t mipLevels, uint32_t numSlices, uint32_t sourceMip,
                                              uint32_t sourceSlice, uint32_t targetMip, uint32_t targetSlice) {
  std::vector<gfx::TextureCopy> regions;
  auto layersOf = [](const gfx::TextureInfo& info) {
    // A 3D texture counts as one layer, because its depth is given by the region's extent instead.
    return info.type == gfx::TextureType::TEX3D ? 1U : std::max(1U, info.layerCount);
  };
  const uint32_t srcLevels = std::max(1U, source.levelCount);
  const uint32_t dstLevels = std::max(1U, target.levelCount);
  // A start outside either texture gives an empty list, not an error. The test also keeps the
  // subtractions below from wrapping around.
  if (sourceMip >= srcLevels || targetMip >= dstLevels) return regions;
  const uint32_t srcLayers = layersOf(source);
  const uint32_t dstLayers = layersOf(target);
  if (sourceSlice >= srcLayers || targetSlice >= dstLayers) return regions;
  // Asking for 5 mips from mip 1 of a 4 level source into a 10 level target gives min(5, 3, 10) =
  // 3.
  const uint32_t levels = std::min({mipLevels, srcLevels - sourceMip, dstLevels - targetMip});
  const uint32_t layers = std::min({numSlices, srcLayers - sourceSlice, dstLayers - targetSlice});
  if (layers == 0) return regions;
  regions.reserve(levels);
  // Mip sizes halve, round down and stop at 1: 1000 at level 3 is 125, and 1 at level 3 stays 1.
  // The shift is held to 31 because shifting a 32-bit value by 32 or more is undefined.
  auto sizeAt = [](uint32_t extent, uint32_t level) { return std::max(1U, extent >> std::min(level, 31U)); };
  for (uint32_t i = 0; i < levels; ++i) {
    gfx::TextureCopy region;
    const uint32_t s = sourceMip + i;
    const uint32_t d = targetMip + i;
    region.srcSubres = {s, sourceSlice, layers};
    region.dstSubres = {d, targetSlice, layers};
    // The smaller of the two mips sets the extent. Mip 1 of a 1024 wide source is 512; into mip 0
    // of a 300 wide target the copy is 300 wide, so neither side is overrun.
    region.extent.width = std::min(sizeAt(source.width, s), sizeAt(target.width, d));
    region.extent.height = std::min(sizeAt(source.height, s), sizeAt(target.height, d));
    const uint32_t srcDepth = source.type == gfx::TextureType::TEX3D ? sizeAt(source.depth, s) : 1U;
    const uint32_t dstDepth = target.type == gfx::TextureType::TEX3D ? sizeAt(target.depth, d) : 1U;
    region.extent.depth = std::min(srcDepth, dstDepth);
    regions.push_back(region);
  }
  return regions;
}

// ---- the frame ----------------------------------------------------------------------------------------

bool executeRenderGraph(NativePipeline& ppl, const RenderGraph& graph) {
  if (ppl.device == nullptr || ppl.programLibrary == nullptr || ppl.commandBuffers.empty()) {
    QN_LOG_ERROR_AT(kExecutorFile, __LINE__, "render-graph frame skipped: the pipeline is not activated");
    return false;
  }
  ResourceGraph& resg = ppl.resourceGraph;
  RenderContext& rc = ppl.renderContext;
  const LayoutGraphData& lg = ppl.programLibrary->layoutGraph;
  PmrMemoryResource* scratch = &ppl.poolResource;
  gfx::CommandBuffer* cmd = ppl.commandBuffers.front();

  RecordingContext ctx(ppl, graph, scratch);
  PassRecorder recorder(ctx);

  bool ok = true;
  // `fenceTaken` and `begun` record how far the frame got, so that the second block undoes or
  // finishes just what was started.
  bool fenceTaken = false;
  bool begun = false;
  uint64_t fence = 0;
  try {
    // 1-4. Swapchains, recycling of the previous frame, culler reset, the resource fence.
    resg.checkSwapchains();
    // The counter moves first and the frame before it is recycled: going from 10 to 11 releases
    // what was filed under 10.
    ++rc.frameCounter;
    recycleFrameResources(rc, rc.frameCounter - 1);
    rc.sceneCuller.clear();
    fence = resg.nextFenceValue++;
    fenceTaken = true;

    // A pass naming what no resource is registered under cannot run; said before the analysis trips on it.
    requireRegisteredResources(graph, resg);

    // 5. Analysis, with reordering off.
    PassAccessAnalyzer analyzer(resg, graph, lg, scratch, PmrAllocator(scratch), ppl.device);
    analyzer.setReorderEnabled(false);
    analyzer.setParallelWeight(0.F);
    analyzer.run();
    // The analyzer is local to this block, so the pointer is cleared on both ways out; left set,
    // it would dangle in the context.
    ctx.analyzer = &analyzer;

    // 6-8. Culling, the frame's instanced buffers held until the next frame, the forward lights.
    rc.sceneCuller.run(graph, lg, ppl);
    fileFrameGroup(rc);
    pipeline::PipelineSceneData* sceneData = ppl.pipelineSceneData.get();
    rc.forwardLightBuffer.clearSlots();
    rc.forwardLightBuffer.assignLightOffsets(rc.sceneCuller, sceneData != nullptr && sceneData->isHDR(),
                                             sceneData != nullptr ? sceneData->getShadows() : nullptr);

    // 9-10. One command buffer; every upload before the first render pass.
    cmd->begin(nullptr, 0, nullptr);
    begun = true;
    const SceneCuller& culler = rc.sceneCuller;
    for (uint32_t i = 0; i < culler.numDrawQueues && i < culler.drawQueues.size(); ++i) {
      culler.drawQueues[i].opaqueInstanced.upload(cmd);
      culler.drawQueues[i].transparentInstanced.upload(cmd);
    }
    rc.forwardLightBuffer.upload(cmd);
    rc.forwardLightBuffer.rebindDescriptorSets(rc.sceneCuller);

    // 11. The walk from every raster, compute, copy and move pass, in the order added.
    PmrVector<uint32_t> colors(graph.numVertices(), 0, scratch);
    for (uint32_t v : graph.vertexOrder) {
      if (v >= graph.numVertices() || colors[v] != 0) continue;
      const uint32_t kind = graph.kindOf(v);
      // Queues, scenes, quads and dispatches need the state of the pass around them, so they are
      // reached as children and do not start a walk.
      if (kind != kRasterPass && kind != kComputePass && kind != kCopyPass && kind != kMovePass) continue;
      walkFrom(recorder, graph, v, colors);
    }
    ctx.analyzer = nullptr;
  } catch (const std::exception& e) {
    ok = false;
    ctx.analyzer = nullptr;
    QN_LOG_ERROR_AT(kExecutorFile, __LINE__, "render-graph frame failed: %s", e.what());
  }

  // 12-14. End (closing a render pass an error left open), flush, submit once, release what went unused.
  try {
    if (begun) {
      // Still set if an error struck between beginRenderPass and leaveVertex. The command buffer
      // cannot be ended while a render pass is open.
      if (ctx.currentRenderPass != nullptr) cmd->endRenderPass();
      ctx.currentRenderPass = nullptr;
      ctx.passSets.clear();
      cmd->end();
      // Flushing comes after end() and before the submit, so the queue receives command buffers
      // that are complete.
      ppl.device->flushCommands(ppl.commandBuffers.data(), static_cast<uint32_t>(ppl.commandBuffers.size()));
      if (gfx::Queue* queue = ppl.device->getQueue()) {
        queue->submit(ppl.commandBuffers.data(), static_cast<uint32_t>(ppl.commandBuffers.size()));
      }
    }
    // Runs for failed frames too, as long as a fence was taken, so that repeated errors do not let
    // unused resources pile up.
    if (fenceTaken) resg.releaseUnused(fence);
  } catch (const std::exception& e) {
    ok = false;
    QN_LOG_ERROR_AT(kExecutorFile, __LINE__, "render-graph frame failed while submitting: %s", e.what());
  }
  return ok;
}

}  // namespace render
}  // namespace qn
