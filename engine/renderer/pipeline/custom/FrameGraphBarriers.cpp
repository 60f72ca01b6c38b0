// Barriers from the resources' access timelines, the states kept for resources that outlive the frame, and
// the names of sub-resources.
#include <algorithm>
#include <boost/variant2/variant.hpp>
#include <stdexcept>
#include <string>

#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/custom/FrameGraphDetail.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"

namespace qn {
namespace render {

using detail::firstParent;

// Turns a recorded barrier into the device's object. Without a device the result is null, and the
// caller still keeps the access pair and its placement.
gfx::GFXObject* makeGfxBarrier(const ResourceGraph& rg, const PassBarrier& b, gfx::Device* device) {
  if (device == nullptr) return nullptr;
  const auto prev = static_cast<gfx::AccessFlags>(b.beginStatus.accessFlags);
  const auto next = static_cast<gfx::AccessFlags>(b.endStatus.accessFlags);
  const auto type = static_cast<gfx::BarrierType>(b.type);
  const auto& desc = rg.descriptions[b.resourceID];
  if (desc.dimension == ResourceDimension::BUFFER) {
    gfx::BufferBarrierInfo info;
    info.prevAccesses = prev;
    info.nextAccesses = next;
    info.type = type;
    info.offset = 0;
    info.size = desc.width;  // the buffer's byte size
    return device->getBufferBarrier(info);
  }
  gfx::TextureBarrierInfo info;
  info.prevAccesses = prev;
  info.nextAccesses = next;
  info.type = type;
  info.range = b.endStatus.range;
  // A view's range is relative to what it views: add the offsets of the sub-resource views above it.
  for (uint32_t p = firstParent(rg, b.resourceID), steps = 0; p != kNoVertex && steps <= rg.numVertices(); ++steps) {
    // The walk starts at the parent, since the view's own range is already in info, and ends at
    // the first vertex that is no sub-resource view. The step limit in the loop head stops it if
    // the parents form a cycle.
    if (!holds<TextureSubview>(p, rg)) {
      if (holds<FormatAliasView>(p, rg)) throw boost::variant2::bad_variant_access();
      break;
    }
    const auto& view = get<TextureSubview>(p, rg);
    // Offsets add up over nested views: slice 1 of a view with base layer 2, inside one with base
    // layer 4, becomes slice 7 of the underlying texture.
    info.range.firstSlice += view.baseLayer;
    info.range.mipLevel += view.baseLevel;
    info.range.basePlane += view.basePlane;
    p = firstParent(rg, p);
  }
  return device->getTextureBarrier(info);
}

// Walks each resource's timeline in pairs of neighbouring accesses. A pair is dropped, written
// into the earlier render pass as an attachment's next access, or turned into barriers before or
// after passes. The final states of persistent resources are stored next, and the attachments'
// barrier objects are made last.
void PassAccessAnalyzer::computeBarriers() {
  if (!accessGraphBuilt) {
    buildAccessGraph(graphs());
    accessGraphBuilt = true;
  }
  auto& ag = accessGraph;
  auto& rg = resourceGraph;
  const auto& g = renderGraph;
  auto isRasterKind = [&](uint32_t v) {
    return v < g.numVertices() && (holds<GraphicsPass>(v, g) || holds<GraphicsSubpass>(v, g));
  };
  auto append = [&](std::vector<PassBarrier>& list, PassBarrier barrier) {
    barrier.barrier = makeGfxBarrier(rg, barrier, device);
    list.push_back(barrier);
  };

  for (const auto& [name, timeline] : ag.resourceTimelines) {
    const uint32_t d = rg.find(toView(name));
    if (d == kNoVertex) continue;  // not a resource of the graph: no description to make barriers from
    // A move can point this at another resource, for the remaining pairs and for the state stored
    // after the loop. Name and description lookups keep using d.
    uint32_t resourceID = d;
    const bool isBuffer = rg.descriptions[d].dimension == ResourceDimension::BUFFER;
    // Accesses at vertices 0, 3 and 4 give the pairs (0, 3) and (3, 4). A timeline must hold at
    // least one access, as both this start and the std::prev after the loop count on it.
    for (auto q = std::next(timeline.begin()); q != timeline.end(); ++q) {
      const auto p = std::prev(q);
      const uint32_t u = p->first;
      const uint32_t v = q->first;
      // Lower-case u and v index the access graph, upper-case U and V the render graph; the two
      // numberings must not be mixed.
      const uint32_t U = ag.renderVertex[u];
      const uint32_t V = ag.renderVertex[v];
      const AccessStatus& ps = p->second;
      const AccessStatus& qs = q->second;
      if (isRasterKind(V)) {
        // The later render pass loads its own attachments.
        const auto& index = ag.passAccessInfo[v].viewIndex;
        if (index.find(toView(name)) != index.end() || ag.moveTargets.find(name) != ag.moveTargets.end()) continue;
      }
      // Two reads in a row need no barrier for a buffer. A texture also needs identical flags,
      // because different kinds of read, such as sampling and copying, can require different image
      // layouts.
      const bool redundantRead =
          isReadOnlyAccess(ps.accessFlags) &&
          (isBuffer ? isReadOnlyAccess(qs.accessFlags) : qs.accessFlags == ps.accessFlags);
      // After a raster pass the change is stored in that render pass, and no separate front or
      // rear barrier is made. A subpass has its attachments recorded with its parent pass, so the
      // parent's entry is the one updated.
      if (u != 0 && isRasterKind(U)) {
        const bool subpass = holds<GraphicsSubpass>(U, g);
        const uint32_t owner = subpass ? detail::accessVertexAt(ag, firstParent(g, U)) : u;
        auto& info = ag.passAccessInfo[owner];
        const auto& resourceName = rg.names[d];
        const auto colors = info.colorAccesses.size();
        // orderedViews lists the colours first, then depth-stencil, then its resolve target. With
        // two colours, index 1 is a colour, 2 is depth-stencil and 3 the resolve.
        for (size_t i = 0; i < info.orderedViews.size(); ++i) {
          if (info.orderedViews[i] != resourceName) continue;
          if (i < colors) {
            info.colorAccesses[i].nextAccess = qs.accessFlags;
          } else if (i == colors) {
            info.depthStencilAccess.nextAccess = qs.accessFlags;
          } else if (i == colors + 1) {
            info.depthStencilResolveAccess.nextAccess = qs.accessFlags;
          }
          break;
        }
        // A redundant read adds no dependency, although the attachment's next access has been
        // recorded above all the same.
        if (subpass && !redundantRead) {
          info.renderPassInfo.dependencies.push_back({get<GraphicsSubpass>(U, g).subpassID, kNoVertex, nullptr,
                                                      static_cast<gfx::AccessFlags>(ps.accessFlags),
                                                      static_cast<gfx::AccessFlags>(qs.accessFlags)});
        }
        continue;
      }
      if (!ag.movedSources.empty() && ag.movedSources.find(name) != ag.movedSources.end()) {
        const auto moved = ag.resourceIDs.find(name);
        if (moved == ag.resourceIDs.end()) throw std::out_of_range("unordered_map::at: key not found");
        resourceID = moved->second;
      }
      // Vertex 0 comes before any pass, so there is no rear to attach to and the barrier goes in
      // front of the first user. This is tested before redundantRead, so even a read following a
      // read gets its barrier here.
      if (u == 0) {
        append(ag.passBarriers[v].frontBarriers, PassBarrier{resourceID, 0, nullptr, V, V, ps, qs});
        continue;
      }
      if (redundantRead) continue;
      // With passes in between, the barrier is split: accesses at 2 and 5 put one half behind 2
      // and the other in front of 5, leaving the device the time between for the transition.
      // Accesses at 2 and 3 get one whole barrier behind 2.
      if (v - u > 1) {
        append(ag.passBarriers[u].rearBarriers, PassBarrier{resourceID, 1, nullptr, U, V, ps, qs});
        append(ag.passBarriers[v].frontBarriers, PassBarrier{resourceID, 2, nullptr, U, V, ps, qs});
      } else {
        append(ag.passBarriers[u].rearBarriers, PassBarrier{resourceID, 0, nullptr, U, V, ps, qs});
      }
    }
    // What outlives the frame keeps the state it was last left in; the back buffer is handed to presentation.
    const auto& last = *std::prev(timeline.end());
    const auto residency = rg.residencies[resourceID];
    if (detail::isPersistent(rg, resourceID)) {
      rg.states[resourceID] = last.second.accessFlags;
      if (residency == ResourceResidency::BACKBUFFER) {
        const uint32_t lv = last.first;
        const uint32_t renderV = ag.renderVertex[lv];
        // Placed behind the last pass that touches the back buffer, so that no later access in the
        // frame follows the change to PRESENT.
        append(ag.passBarriers[lv].rearBarriers,
               PassBarrier{resourceID, 0, nullptr, renderV, renderV, last.second,
                           AccessStatus{static_cast<uint32_t>(gfx::AccessFlagBit::PRESENT), last.second.range}});
        // Overwrites the access stored just above, which no longer holds after the hand-over to
        // presentation.
        rg.states[resourceID] = 0;
      }
    }
  }

  if (device == nullptr) return;
  // Has to follow the timeline loop, which fills in the nextAccess values read here.
  for (auto& info : ag.passAccessInfo) {
    auto& rp = info.renderPassInfo;
    for (size_t i = 0; i < rp.colorAttachments.size() && i < info.colorAccesses.size(); ++i) {
      rp.colorAttachments[i].barrier = device->getGeneralBarrier(
          {static_cast<gfx::AccessFlags>(info.colorAccesses[i].prevAccess),
           static_cast<gfx::AccessFlags>(info.colorAccesses[i].nextAccess), gfx::BarrierType::FULL});
    }
    // An UNKNOWN format marks an attachment the pass does not have.
    if (rp.depthStencilAttachment.format != gfx::Format::UNKNOWN) {
      rp.depthStencilAttachment.barrier = device->getGeneralBarrier(
          {static_cast<gfx::AccessFlags>(info.depthStencilAccess.prevAccess),
           static_cast<gfx::AccessFlags>(info.depthStencilAccess.nextAccess), gfx::BarrierType::FULL});
    }
    if (rp.depthStencilResolveAttachment.format != gfx::Format::UNKNOWN) {
      rp.depthStencilResolveAttachment.barrier = device->getGeneralBarrier(
          {static_cast<gfx::AccessFlags>(info.depthStencilResolveAccess.prevAccess),
           static_cast<gfx::AccessFlags>(info.depthStencilResolveAccess.nextAccess), gfx::BarrierType::FULL});
    }
  }
}

// ---- sub-resource names ----

namespace {

// Gathers names of childless descendants, depth first; v itself is not added. The pointers refer
// to rg.names, so that list must not change while they are in use. A leaf reachable by two paths
// appears twice.
void collectLeaves(const ResourceGraph& rg, uint32_t v, PmrVector<const PmrString*>& out, uint32_t depth) {
  if (depth > rg.numVertices()) return;  // a broken graph with a cycle
  for (const uint32_t child : rg.vertices[v].outEdges) {
    if (rg.vertices[child].outEdges.empty()) {
      out.push_back(&rg.names[child]);
    } else {
      collectLeaves(rg, child, out, depth + 1);
    }
  }
}

}  // namespace

PmrString getSubresNameByPlane(std::string_view name, uint32_t planeID, const ResourceGraph& rg,
                               PmrMemoryResource* scratch) {
  const uint32_t v = detail::resourceAt(rg, name);
  const auto& desc = rg.descriptions[v];
  // Uses the default allocator, as does the leaf name returned below, so the result does not
  // depend on the scratch memory.
  PmrString result(name.data(), name.size());
  if (desc.format == gfx::Format::DEPTH_STENCIL) {
    // Any plane other than 0 counts as stencil: "shadow" gives "shadow/depth" for 0 and
    // "shadow/stencil" for 1.
    result.append(planeID == 0 ? "/depth" : "/stencil");
    return result;
  }
  // A resource without a parent is not a view, and its own name is the answer for every plane.
  if (firstParent(rg, v) == kNoVertex) return result;
  if (desc.dimension == ResourceDimension::TEXTURE2D && desc.depthOrArraySize > 1) {
    PmrVector<const PmrString*> leaves{PmrAlloc<const PmrString*>(scratch)};
    collectLeaves(rg, v, leaves, 0);
    // planeID counts in text order, not numeric order: "x/10" sorts before "x/2". Sorting also
    // brings equal names together, which std::unique needs to remove them.
    std::sort(leaves.begin(), leaves.end(), [](const PmrString* a, const PmrString* b) { return toView(*a) < toView(*b); });
    leaves.erase(std::unique(leaves.begin(), leaves.end(),
                             [](const PmrString* a, const PmrString* b) { return toView(*a) == toView(*b); }),
                 leaves.end());
    // An index past the leaves names no sub-resource: the empty name, which callers take as none.
    if (planeID < leaves.size()) return PmrString(*leaves[planeID], PmrAllocator());
  }
  return PmrString();
}

// Plane 0 of 1, slice 2 of 1 and level 3 of 1, each as start and count, give "0_1_2_1_3_1".
PmrString getSubresNameByRange(const gfx::ResourceRange& range, PmrMemoryResource* resource) {
  PmrString out{PmrAllocator(resource)};
  const uint32_t parts[] = {range.basePlane, range.planeCount, range.firstSlice,
                            range.numSlices, range.mipLevel,   range.levelCount};
  for (size_t i = 0; i < 6; ++i) {
    // Without the separator, 1 followed by 11 and 11 followed by 1 would yield the same name.
    if (i != 0) out.push_back('_');
    const std::string digits = std::to_string(parts[i]);
    out.append(digits.data(), digits.size());
  }
  return out;
}

}  // namespace render
}  // namespace qn
