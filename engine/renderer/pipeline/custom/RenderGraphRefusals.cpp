// Refusals of frame descriptions from script, made where the script describes the frame.
#include "renderer/pipeline/custom/RenderGraphRefusals.h"

#include <cmath>
#include <string_view>

#include "base/Log.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {

namespace {

// The largest side of a 2D texture on the GPUs the engine runs on, when no device says otherwise.
constexpr uint32_t kLargestSide = 16384;
// Stands for "none" in three roles here: no parent or no result for locate, a builder without a
// layout, and no pass found in Cycle.
constexpr uint32_t kNoLayout = 0xFFFFFFFFU;

// Formats a script number for the log. Non-finite values are spelled out because the C library's
// own spelling varies; otherwise 1920 prints as "1920" and 0.5 as "0.5". The longest %.15g result
// fits well within 32 characters.
std::string sizeText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char text[32];
  std::snprintf(text, sizeof(text), "%.15g", v);
  return text;
}

const LayoutGraphData* layoutOf(const NativePipeline& pipeline) { return pipeline.layoutGraphData(); }

// The raster pass a builder stands for; null for any other builder.
const NativeSetter* rasterPass(const RenderNode& node) {
  // The tests run in this order because holds needs a graph and an id within it.
  const auto* setter = dynamic_cast<const NativeSetter*>(&node);
  if (setter == nullptr || setter->renderGraph == nullptr || setter->nodeID >= setter->renderGraph->numVertices() ||
      !holds<GraphicsPass>(setter->nodeID, *setter->renderGraph)) {
    return nullptr;
  }
  return setter;
}

// An attachment counts as drawn into whatever its access type is. A compute view counts unless it
// is READ, so a view that does both counts here and in reads as well.
bool writes(const GraphicsPass& pass, std::string_view resource) {
  if (pass.attachmentViews.find(resource) != pass.attachmentViews.end()) return true;
  auto it = pass.computeViews.find(resource);
  if (it == pass.computeViews.end()) return false;
  for (const ComputeView& view : it->second) {
    if (view.accessType != static_cast<uint32_t>(AccessType::READ)) return true;
  }
  return false;
}

// Only compute views can count as reads; attachments are not looked at.
bool reads(const GraphicsPass& pass, std::string_view resource) {
  auto it = pass.computeViews.find(resource);
  if (it == pass.computeViews.end()) return false;
  for (const ComputeView& view : it->second) {
    if (view.accessType != static_cast<uint32_t>(AccessType::WRITE)) return true;
  }
  return false;
}

// An earlier raster pass that draws into `drawn` and reads something `pass` draws into (or the other way
// round with `read`), with the name of that something; null when there is none.
struct Cycle {
  uint32_t other{kNoLayout};
  std::string through;
};

// Returns the first earlier pass that closes a cycle. Say pass A draws into "color" and reads
// "depth", and the later pass B draws into "depth". When B asks to read "color", A writes "color",
// reads "depth", and B writes "depth", so the result is A through "depth". `resource` comes
// separately because the access being checked is not expected in `pass` yet.
Cycle findCycle(const RenderGraph& graph, uint32_t passVertex, const GraphicsPass& pass, std::string_view resource,
                bool passReads) {
  for (uint32_t v : graph.vertexOrder) {
    // vertexOrder is creation order, so stopping here leaves only earlier passes and keeps a pass
    // from conflicting with itself.
    if (v == passVertex) break;
    if (!holds<GraphicsPass>(v, graph)) continue;
    const GraphicsPass& earlier = get<GraphicsPass>(v, graph);
    // The new access and its mirror: this pass reads what the earlier one draws into, and the earlier one reads
    // something this pass draws into (or: this pass draws into what the earlier reads, and reads what it draws).
    if (passReads ? !writes(earlier, resource) : !reads(earlier, resource)) continue;
    if (passReads) {
      for (const auto& [name, views] : earlier.computeViews) {
        if (reads(earlier, toView(name)) && writes(pass, toView(name))) return {v, std::string(toView(name))};
      }
    } else {
      // Being an attachment is already a write by the earlier pass, so only this pass's read is
      // tested; the compute views below need both tests.
      for (const auto& [name, view] : earlier.attachmentViews) {
        if (reads(pass, toView(name))) return {v, std::string(toView(name))};
      }
      for (const auto& [name, views] : earlier.computeViews) {
        if (writes(earlier, toView(name)) && reads(pass, toView(name))) return {v, std::string(toView(name))};
      }
    }
  }
  return {};
}

// False means "not refused", which also covers builders that are not raster passes and those whose
// live check fails.
bool refuseCycle(const RenderNode& builder, const char* operation, const std::string& resource, bool isRead) {
  const NativeSetter* node = rasterPass(builder);
  if (node == nullptr || !node->live(operation)) return false;
  const RenderGraph& graph = *node->renderGraph;
  const GraphicsPass& pass = get<GraphicsPass>(node->nodeID, graph);
  const Cycle cycle = findCycle(graph, node->nodeID, pass, resource, isRead);
  if (cycle.other == kNoLayout) return false;
  // Copied into strings because the log's %s needs a terminating zero, which a string view does
  // not promise.
  const std::string passName(toView(graph.names[node->nodeID]));
  const std::string otherName(toView(graph.names[cycle.other]));
  if (isRead) {
    QN_LOGE("render graph: %s \"%s\" in pass \"%s\" refused: the earlier pass \"%s\" draws into it and reads \"%s\", "
            "which this pass draws into: a read/write cycle",
            operation, resource.c_str(), passName.c_str(), otherName.c_str(), cycle.through.c_str());
  } else {
    QN_LOGE("render graph: %s \"%s\" in pass \"%s\" refused: the earlier pass \"%s\" reads it and draws into \"%s\", "
            "which this pass reads: a read/write cycle",
            operation, resource.c_str(), passName.c_str(), otherName.c_str(), cycle.through.c_str());
  }
  return true;
}

}  // namespace

// The size is checked before the name, so a call that fails both logs one error only.
bool refusePass(const NativePipeline& pipeline, const char* operation, double width, double height,
                const std::string& passName) {
  // The device's limit replaces the default only when there is a device and it reports a non-zero
  // size.
  uint32_t largest = kLargestSide;
  if (pipeline.device != nullptr && pipeline.device->getCapabilities().maxTextureSize != 0) {
    largest = pipeline.device->getCapabilities().maxTextureSize;
  }
  // Tested as doubles, before any conversion to an integer could hide a bad number: 0.5, -1 and
  // NaN fail, while 1 and `largest` itself pass.
  auto fits = [largest](double v) { return std::isfinite(v) && v >= 1.0 && v <= static_cast<double>(largest); };
  if (!fits(width) || !fits(height)) {
    QN_LOGE("render graph: %s \"%s\" refused: width %s and height %s are no target size (1 to %u a side)",
            operation, passName.c_str(), sizeText(width).c_str(), sizeText(height).c_str(), largest);
    return true;
  }
  const LayoutGraphData* lg = layoutOf(pipeline);
  // Without a layout graph the name cannot be checked and the pass is let through. kNoLayout as
  // the parent means the name is not sought under another layout vertex.
  if (lg != nullptr && locate(kNoLayout, passName, *lg) == kNoLayout) {
    QN_LOGE("render graph: %s \"%s\" refused: the layout graph has no pass of that name", operation,
            passName.c_str());
    return true;
  }
  return false;
}

// A builder that is no raster pass, or has no layout to check against, is not refused here.
bool refuseQueue(const RenderNode& passBuilder, const std::string& phaseName) {
  const NativeSetter* node = rasterPass(passBuilder);
  if (node == nullptr || node->layoutGraph == nullptr || node->layoutID == kNoLayout || !node->live("addQueue")) {
    return false;
  }
  // Searched under this pass's own layout, so a phase that exists only in another pass is refused.
  if (locate(node->layoutID, phaseName, *node->layoutGraph) != kNoLayout) return false;
  QN_LOGE("render graph: addQueue \"%s\" in pass \"%s\" refused: the pass's layout has no phase of that name",
          phaseName.c_str(), std::string(toView(node->renderGraph->names[node->nodeID])).c_str());
  return true;
}

bool refuseRead(const RenderNode& passBuilder, const char* operation, const std::string& resource) {
  return refuseCycle(passBuilder, operation, resource, true);
}

bool refuseWrite(const RenderNode& passBuilder, const char* operation, const std::string& resource) {
  return refuseCycle(passBuilder, operation, resource, false);
}

// Tests and opens in one step: when this returns false the set-up is open, and endScriptSetup must
// follow before the next begin. A refusal leaves the earlier set-up open.
bool refuseBeginSetup(NativePipeline& pipeline) {
  if (pipeline.scriptSetupOpen) {
    QN_LOGE("render graph: beginSetup refused: the set-up begun before (passes %s) has not ended with endSetup",
            pipeline.passNamesText().c_str());
    return true;
  }
  pipeline.scriptSetupOpen = true;
  return false;
}

void endScriptSetup(NativePipeline& pipeline) { pipeline.scriptSetupOpen = false; }

}  // namespace render
}  // namespace qn
