// Move passes: a source becomes a region of its target in place when the two fit together, otherwise its
// pair is collected as a copy. Targets of several regions then get one sub-resource view per region.
#include <stdexcept>
#include <string>

#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/FrameGraphDetail.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"

namespace qn {
namespace render {

using detail::resourceAt;

namespace {

// Move passes are resolved here in two stages over state kept in the access graph. While passes
// are registered, each pair marks its region in the target's coverage and is tested against the
// target's shape and both histories; if all pairs pass, the source's name is pointed at the
// target's vertex, otherwise the pairs go on as copies. Later, the analysis stage walks the
// recorded regions and gives the sources of a divided target view vertices in place of the shared
// one. It relies on the moved ranges and ids that the first stage wrote, so it has to run after
// it.
constexpr uint32_t kAll = 0xFFFFFFFFU;

// Coverage is indexed by plane, slice and mip, with kAll meaning that nothing was moved there yet.
// A colour target of 6 layers and 3 mips gets one plane of 6 slices with 3 free entries each; a
// depth-stencil target gets two such planes.
MoveCoverage makeCoverage(const ResourceDesc& desc) {
  MoveCoverage coverage;
  coverage.planes.resize(desc.format == gfx::Format::DEPTH_STENCIL ? 2 : 1);
  for (auto& plane : coverage.planes) {
    plane.slices.resize(desc.depthOrArraySize);
    for (auto& slice : plane.slices) slice.mips.assign(desc.mipLevels, kAll);
  }
  return coverage;
}

// A count of 0xFFFFFFFF (the pairs' default) runs to the end of the target.
uint64_t runLength(uint32_t first, uint32_t count, size_t size) {
  if (count == kAll) return first < size ? size - first : 0;
  return count;
}

// The sum is made in 64 bits, so a large first index plus a count can't wrap round and appear to
// fit. An open run starting exactly at the end is inside but empty; one starting beyond it is
// outside.
bool runInside(uint32_t first, uint32_t count, size_t size) {
  return static_cast<uint64_t>(first) + runLength(first, count, size) <= size;
}

void refreshPlane(PlaneCoverage& plane) {
  bool full = true;
  for (const auto& slice : plane.slices) full = full && slice.full;
  plane.full = full;
}

// Extents halve per mip but stop at 1: a target width of 5 at mip 3 shifts to 0 and is matched by
// a source width of 1. The caller must keep mip below 32, as a wider shift is undefined.
bool sizeAtMipMatches(uint32_t sourceExtent, uint32_t targetExtent, uint32_t mip) {
  const uint32_t shifted = targetExtent >> mip;
  return sourceExtent == (shifted == 0 ? 1U : shifted);
}

// When A was moved into B and B is now moved into C, A's id still names B's vertex; this follows
// B's recorded regions and points A at C as well. The depth limit ends the recursion should the
// records form a cycle, since a chain without one can't be longer than the number of targets.
void remapSources(ResourceAccessGraph& ag, std::string_view moved, uint32_t targetVertex, uint32_t depth) {
  const auto regions = ag.movedRegions.find(moved);
  if (regions == ag.movedRegions.end() || depth > ag.movedRegions.size()) return;
  for (const auto& [region, source] : regions->second) {
    ag.resourceIDs[source] = targetVertex;
    remapSources(ag, toView(source), targetVertex, depth + 1);
  }
}

}  // namespace

// Claims the region and returns true if it was free. Marking happens during the scan and isn't
// rolled back: if slices 0 and 1 are asked for and slice 1 is taken, slice 0 stays marked although
// the result is false. The target-wide full flag is read here but set by checkMovePass.
bool markMovedRegion(MoveCoverage& coverage, uint32_t firstSlice, uint32_t numSlices, uint32_t firstMip,
                     uint32_t mipCount, uint32_t planeIndex) {
  if (coverage.full) return false;
  // A region outside the target covers nothing of it and is never free.
  if (planeIndex >= coverage.planes.size()) return false;
  PlaneCoverage& plane = coverage.planes[planeIndex];
  if (plane.full) return false;
  if (!runInside(firstSlice, numSlices, plane.slices.size())) return false;
  const uint64_t slices = runLength(firstSlice, numSlices, plane.slices.size());
  // An empty run takes nothing and counts as free. Leaving here also protects the next line,
  // because firstSlice may then equal the slice count.
  if (slices == 0) return true;
  const size_t levels = plane.slices[firstSlice].mips.size();
  if (!runInside(firstMip, mipCount, levels)) return false;
  const uint64_t mips = runLength(firstMip, mipCount, levels);

  bool overlap = false;
  for (uint64_t s = firstSlice; s < firstSlice + slices && !overlap; ++s) {
    SliceCoverage& slice = plane.slices[s];
    if (slice.full) {
      overlap = true;
    } else {
      for (uint64_t m = firstMip; m < firstMip + mips && !overlap; ++m) {
        if (slice.mips[m] != kAll) {
          overlap = true;
        } else {
          // The stored value is the mip's own index; the checks here only ask whether it differs
          // from kAll.
          slice.mips[m] = static_cast<uint32_t>(m);
          bool full = true;
          for (const uint32_t mip : slice.mips) full = full && mip != kAll;
          slice.full = full;
        }
      }
    }
    // Refreshed after each slice, so that the next pair on this plane can be refused at once when
    // it is full.
    refreshPlane(plane);
  }
  return !overlap;
}

// Tells whether the whole pass can be done in place; one failing pair makes the answer false for
// all. It also changes state: every pair's region is claimed, even when the pass ends up as
// copies, so calling it twice for one pass would find its own regions taken.
bool checkMovePass(const MovePass& pass, ResourceAccessGraph& ag, const ResourceGraph& rg) {
  if (pass.movePairs.empty()) return true;
  bool movable = true;
  std::vector<std::string_view> targets;
  targets.reserve(pass.movePairs.size());
  for (const MovePair& pair : pass.movePairs) {
    const uint32_t src = resourceAt(rg, toView(pair.source));
    const uint32_t dst = resourceAt(rg, toView(pair.target));
    targets.push_back(toView(pair.target));
    auto coverageIt = ag.moveTargets.find(toView(pair.target));
    if (coverageIt == ag.moveTargets.end()) {
      coverageIt = ag.moveTargets.emplace(pair.target, makeCoverage(rg.descriptions[dst])).first;
    }
    // Called on its own rather than inside the condition below, where an earlier false term would
    // skip the marking.
    const bool free = markMovedRegion(coverageIt->second, pair.targetFirstSlice, pair.numSlices,
                                      pair.targetMostDetailedMip, pair.mipLevels, pair.targetPlaneSlice);
    const auto& s = rg.descriptions[src];
    const auto& t = rg.descriptions[dst];
    const auto sourceResidency = rg.residencies[src];
    const auto targetResidency = rg.residencies[dst];
    const uint32_t mip = pair.targetMostDetailedMip;
    // What the source holds must already be there: an access earlier in the frame.
    const auto timeline = ag.resourceTimelines.find(toView(pair.source));
    const bool hasHistory = timeline != ag.resourceTimelines.end() && !timeline->second.empty();
    // Neither name may already have been moved into another resource. A source that was itself a
    // target is allowed, which is how nested moves arise. The test mip < 32 must stay ahead of the
    // size checks, which shift by it.
    const bool ok = free && hasHistory && ag.movedSources.find(toView(pair.target)) == ag.movedSources.end() &&
                    ag.movedSources.find(toView(pair.source)) == ag.movedSources.end() &&
                    sourceResidency == ResourceResidency::OWNED && targetResidency != ResourceResidency::MEMORYLESS &&
                    s.dimension == t.dimension && mip < 32 && sizeAtMipMatches(s.width, t.width, mip) &&
                    sizeAtMipMatches(s.height, t.height, mip) && s.format == t.format &&
                    s.sampleCount == t.sampleCount &&
                    (t.dimension != ResourceDimension::BUFFER || s.depthOrArraySize == t.depthOrArraySize);
    movable = movable && ok;
  }
  // The target-wide flag is brought up to date once all pairs are marked. A target named by
  // several pairs is just checked again with the same result.
  for (const std::string_view target : targets) {
    auto& coverage = ag.moveTargets.find(target)->second;
    bool full = true;
    for (const auto& plane : coverage.planes) full = full && plane.full;
    coverage.full = coverage.full || full;
  }
  return movable;
}

// The check comes before any id or timeline is changed, so the pass is either moved as a whole or
// copied as a whole.
void startMovePass(const Graphs& graphs, uint32_t passID, const MovePass& pass) {
  auto& ag = *graphs.accessGraph;
  const auto& rg = *graphs.resourceGraph;
  if (!checkMovePass(pass, ag, rg)) {
    // Every pair as a copy of its own: one access vertex each, all naming the move pass.
    for (const MovePair& pair : pass.movePairs) {
      CopyPass copy(ag.get_allocator());
      copy.copyPairs.push_back(CopyPair(pair.source, pair.target, pair.mipLevels, pair.numSlices, 0U, 0U, 0U,
                                        pair.targetMostDetailedMip, pair.targetFirstSlice, pair.targetPlaneSlice,
                                        ag.get_allocator()));
      processCopyPass(graphs, passID, copy);
    }
    return;
  }
  for (const MovePair& pair : pass.movePairs) {
    const uint32_t dst = resourceAt(rg, toView(pair.target));
    const uint32_t src = resourceAt(rg, toView(pair.source));
    // The source's extent and counts (a format alias, like a plain resource, covers all of itself and names no
    // plane), placed where the pair puts it in the target.
    gfx::ResourceRange range = getTextureRange(rg, src);
    range.firstSlice = pair.targetFirstSlice;
    range.mipLevel = pair.targetMostDetailedMip;
    range.basePlane = pair.targetPlaneSlice;
    const auto& sourceTimeline = ag.resourceTimelines.find(toView(pair.source))->second;
    // Stepping back from end() is valid because checkMovePass demanded a non-empty source
    // timeline. The entry is copied, so it outlives the changes to the timelines below.
    const auto latest = *std::prev(sourceTimeline.end());
    ag.movedSources.emplace(pair.source, AccessStatus{latest.second.accessFlags, range});
    auto regions = ag.movedRegions.find(toView(pair.target));
    if (regions == ag.movedRegions.end()) {
      regions = ag.movedRegions.emplace(pair.target, PmrStringMap<PmrString>(ag.get_allocator())).first;
    }
    regions->second.emplace(getSubresNameByRange(range, ag.get_allocator().resource()), pair.source);
    auto timeline = ag.resourceTimelines.find(toView(pair.target));
    if (timeline == ag.resourceTimelines.end()) {
      timeline = ag.resourceTimelines.emplace(pair.target, AccessTimeline(ag.get_allocator())).first;
    }
    // The source's last access replaces the target's whole history. The timeline is thus never
    // left empty, and the target can pass the history check as the source of a later move.
    timeline->second.clear();
    timeline->second.emplace(latest.first, latest.second);
    ag.resourceIDs[pair.target] = dst;
    ag.resourceIDs[pair.source] = dst;
    // Sources moved into this source earlier must follow it to the new vertex.
    remapSources(ag, toView(pair.source), dst, 0);
  }
}

// ---- sub-resource views of moved regions ----

namespace {

// The range is relative to the direct parent, which in a nested move may itself be a view. The
// parent's format serves for the source too, as checkMovePass required them to be equal.
TextureSubview subviewOf(const ResourceDesc& parent, const gfx::ResourceRange& range) {
  TextureSubview view;
  view.format = parent.format;
  view.baseLevel = static_cast<uint16_t>(range.mipLevel);
  view.levelCount = static_cast<uint16_t>(range.levelCount);
  view.baseLayer = static_cast<uint16_t>(range.firstSlice);
  view.layerCount = static_cast<uint16_t>(range.numSlices);
  view.basePlane = static_cast<uint16_t>(range.basePlane);
  view.planeCount = static_cast<uint16_t>(range.planeCount);
  return view;
}

// The texture view is left out of the comparison, since a freshly built record doesn't have one
// yet.
bool sameRegion(const TextureSubview& a, const TextureSubview& b) {
  return a.format == b.format && a.baseLevel == b.baseLevel && a.levelCount == b.levelCount &&
         a.baseLayer == b.baseLayer && a.layerCount == b.layerCount && a.basePlane == b.basePlane &&
         a.planeCount == b.planeCount;
}

// Throws for an unknown name, where operator[] would insert it with id 0 and silently point at the
// wrong vertex.
uint32_t idOf(const ResourceAccessGraph& ag, std::string_view name) {
  const auto it = ag.resourceIDs.find(PmrString(name.data(), name.size(), ag.get_allocator()));
  if (it == ag.resourceIDs.end()) throw std::out_of_range("unordered_map::at: key not found");
  return it->second;
}

// Assigns vertices to the sources moved into parentName, then descends into sources that are
// targets themselves. With sources A and B in T, the views are named T/A and T/B. The parent's id
// must be set before the call, so each source's id is written before its descent.
void regionStep(ResourceAccessGraph& ag, ResourceGraph& rg, const PmrStringMap<PmrString>& regions,
                std::string_view parentName, uint32_t depth) {
  if (regions.empty() || depth > ag.movedRegions.size()) return;
  auto descend = [&](const PmrString& source) {
    const auto nested = ag.movedRegions.find(source);
    if (nested != ag.movedRegions.end()) regionStep(ag, rg, nested->second, toView(source), depth + 1);
  };
  // One region needs no view to tell it from others: the source shares its parent's vertex.
  if (regions.size() == 1) {
    const PmrString& source = regions.begin()->second;
    ag.resourceIDs[source] = idOf(ag, parentName);
    descend(source);
    return;
  }
  for (const auto& [region, source] : regions) {
    const uint32_t parent = idOf(ag, parentName);
    const auto moved = ag.movedSources.find(source);
    if (moved == ag.movedSources.end()) throw std::out_of_range("flat_map::at key not found");
    std::string name(toView(rg.names[parent]));
    name += '/';
    name += toView(source);
    TextureSubview wanted = subviewOf(rg.descriptions[parent], moved->second.range);
    uint32_t view = rg.find(name);
    if (view == kNoVertex) {
      // A copy, because addResourceVertex adds to the same graph and a reference into its
      // descriptions might not survive that.
      const ResourceDesc desc = rg.descriptions[parent];
      gfx::SamplerInfo sampler;
      sampler.minFilter = gfx::Filter::POINT;
      sampler.magFilter = gfx::Filter::POINT;
      sampler.mipFilter = gfx::Filter::POINT;
      sampler.addressU = gfx::Address::WRAP;
      sampler.addressV = gfx::Address::WRAP;
      sampler.addressW = gfx::Address::WRAP;
      sampler.maxAnisotropy = 0;
      sampler.cmpFunc = gfx::ComparisonFunc::ALWAYS;
      view = addResourceVertex(name, desc, rg.residencies[parent], 0, sampler, std::move(wanted), rg, parent);
    } else if (holds<TextureSubview>(view, rg)) {
      // Found from an earlier frame: a region of another shape gets its record updated and its texture view
      // made again when it is next prepared.
      auto& existing = get<TextureSubview>(view, rg);
      if (!sameRegion(existing, wanted)) {
        if (gfx::Texture* old = existing.textureView.get()) {
          // Framebuffers are dropped before the count is read. The old texture is destroyed only
          // when this record holds the last reference; otherwise its other holders keep it.
          rg.dropFramebuffersUsing(old);
          if (static_cast<RefCounted*>(old)->getRefCount() == 1) old->destroy();
        }
        existing = std::move(wanted);
      }
    }
    ag.resourceIDs[source] = view;
    descend(source);
  }
}

}  // namespace

void subresourceAnalysis(ResourceAccessGraph& ag, ResourceGraph& rg) {
  for (const auto& [target, regions] : ag.movedRegions) {
    // Starts from outermost targets only: one that was moved elsewhere is reached through its
    // parent, whose id has to be settled first. Targets with one region keep the ids that
    // startMovePass gave.
    if (regions.size() < 2 || ag.movedSources.find(target) != ag.movedSources.end()) continue;
    regionStep(ag, rg, regions, toView(target), 0);
  }
}

}  // namespace render
}  // namespace qn
