/*
 * Prints a render graph as indented text, one block for each vertex listed in its vertexOrder. A
 * block opens with a header line (number, kind, name, layout, parent), then payload() picks the
 * details by the vertex's kind number, and a closing "data" line appears if the vertex carries
 * render data. The small helpers write straight to the stream they are handed or return a piece of
 * text, and the only state is that stream. Objects are shown by name or a presence mark instead of
 * by address. Map entries come out in the map's own iteration order, since nothing is sorted here.
 */
#include "RenderGraphDump.h"

#include <sstream>

#include "core/assets/Material.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/RenderScene.h"

namespace qn {
namespace test {

namespace {

// Indexed by kindOf(), so the order must match the case numbers in payload(): 5 is CopyPass in
// both. A new kind needs its name here, a case there, and a higher bound in dumpRenderGraph().
const char* const kKindNames[] = {"GraphicsPass",   "GraphicsSubpass", "ComputeSubpass", "ComputePass",
                                  "ResolvePass",    "CopyPass",        "MovePass",       "ShaderViewPass",
                                  "RenderQueue",    "Scene",           "FullscreenQuad", "Dispatch",
                                  "Clear",          "Viewport"};

const char* accessName(uint32_t a) {
  switch (a) {
    case 0: return "READ";
    case 1: return "READ_WRITE";
    case 2: return "WRITE";
    default: return "ACCESS?";
  }
}

const char* loadName(gfx::LoadOp op) {
  switch (op) {
    case gfx::LoadOp::LOAD: return "LOAD";
    case gfx::LoadOp::CLEAR: return "CLEAR";
    case gfx::LoadOp::DISCARD: return "DISCARD";
  }
  // Reached only by a value outside the three enumerators. With no default in the switch,
  // compilers that check enum switches can report a newly added one.
  return "LOAD?";
}

// Any value other than STORE reads as DISCARD, unlike loadName(), which marks unknown values.
const char* storeName(gfx::StoreOp op) { return op == gfx::StoreOp::STORE ? "STORE" : "DISCARD"; }

// Builds from data() and size(), so string types with another allocator work too and no terminator
// is needed. Quotes inside the text are not escaped.
template <typename S>
std::string quoted(const S& s) {
  return "\"" + std::string(s.data(), s.size()) + "\"";
}

std::ostream& operator<<(std::ostream& os, const gfx::Viewport& v) {
  return os << "(" << v.left << "," << v.top << "," << v.width << "," << v.height << "," << v.minDepth << ","
            << v.maxDepth << ")";
}

// Floating-point parts use the stream's default six significant digits: 0.1234567 prints as
// 0.123457, so smaller differences don't show in a dump.
std::ostream& operator<<(std::ostream& os, const gfx::Color& c) {
  return os << "(" << c.x << "," << c.y << "," << c.z << "," << c.w << ")";
}

// The caller picks the indent: two spaces for a vertex's own views, four for those of a subpass
// nested in a graphics pass.
void rasterViews(std::ostream& os, const render::AttachmentViewMap& views, const char* indent) {
  for (const auto& [name, v] : views) {
    os << indent << "raster " << quoted(name) << ": slot=" << v.slotID << " " << quoted(v.slotName) << " "
       << quoted(v.secondSlotName) << " " << accessName(v.accessType) << " "
       << (v.attachmentType == 0 ? "RENDER_TARGET" : "DEPTH_STENCIL") << " " << loadName(v.loadOp) << " "
       << storeName(v.storeOp) << " clear=" << v.clearFlags << " " << v.clearColor << " stages=" << v.shaderStageFlags
       << "\n";
  }
}

// A name maps to a list of views, so it is repeated on a line for each of them; a name with an
// empty list prints nothing.
void computeViews(std::ostream& os, const render::ComputeViewMap& views, const char* indent) {
  for (const auto& [name, list] : views) {
    for (const auto& v : list) {
      os << indent << "view " << quoted(name) << ": " << quoted(v.name) << " " << accessName(v.accessType)
         << " plane=" << v.plane << " stages=" << v.shaderStageFlags;
      // The clear part is left out only when both the flags and the value type are zero; the
      // stored clearValue is then not shown either.
      if (v.clearFlags != 0 || v.clearValueType != 0) {
        os << " clear=" << v.clearFlags << " type=" << v.clearValueType << " (" << v.clearValue.x << ","
           << v.clearValue.y << "," << v.clearValue.z << "," << v.clearValue.w << ")";
      }
      os << "\n";
    }
  }
}

void resolves(std::ostream& os, const render::PmrVector<render::ResolvePair>& pairs, const char* indent) {
  for (const auto& p : pairs) {
    os << indent << "resolve " << quoted(p.source) << " -> " << quoted(p.target) << " flags=" << p.resolveFlags
       << " modes=" << p.mode << "/" << p.mode1 << "\n";
  }
}

void materials(std::ostream& os, const render::StageFlagMap& textures) {
  for (const auto& [name, stages] : textures) os << "  material " << quoted(name) << ": stages=" << stages << "\n";
}

// A null pointer gives a bare - while an object with an empty name gives "", so the two stay
// distinguishable. Materials are shown by their effect's name.
std::string named(const scene::Camera* c) { return c != nullptr ? quoted(c->getName()) : "-"; }
std::string named(const scene::RenderScene* s) { return s != nullptr ? quoted(s->getName()) : "-"; }
std::string named(const scene::Light* l) { return l != nullptr ? quoted(l->getName()) : "-"; }
std::string named(const Material* m) { return m != nullptr ? quoted(m->getEffectName()) : "-"; }

// Prints keys only: entries under 3 and 7 give " buffers=[3,7]", whatever they hold. An empty map
// adds nothing, not even its label.
template <typename Map>
void ids(std::ostream& os, const char* label, const Map& map) {
  if (map.empty()) return;
  os << " " << label << "=[";
  bool first = true;
  for (const auto& entry : map) {
    os << (first ? "" : ",") << entry.first;
    first = false;
  }
  os << "]";
}

// The type asked of render::get must be the one stored for that kind, so each case number and its
// type have to change together. The details are written as whole lines, because the header line
// has already been ended.
void payload(std::ostream& os, const render::RenderGraph& g, uint32_t v) {
  switch (g.kindOf(v)) {
    case 0: {
      const auto& p = render::get<render::GraphicsPass>(v, g);
      os << "  size=" << p.width << "x" << p.height << " count=" << p.count << " quality=" << p.quality
         << " viewport=" << p.viewport << " statistics=" << p.showStatistics;
      if (!p.versionName.empty() || p.version != 0) os << " version=" << quoted(p.versionName) << " " << p.version;
      os << "\n";
      rasterViews(os, p.attachmentViews, "  ");
      computeViews(os, p.computeViews, "  ");
      materials(os, p.materialTextures);
      // names runs parallel to subpasses, so it must hold at least as many entries.
      for (size_t i = 0; i < p.subpassGraph.subpasses.size(); ++i) {
        os << "  subpass " << i << " " << quoted(p.subpassGraph.names[i]) << "\n";
        const render::SubpassViews& s = p.subpassGraph.subpasses[i];
        rasterViews(os, s.attachmentViews, "    ");
        computeViews(os, s.computeViews, "    ");
        resolves(os, s.resolvePairs, "    ");
      }
      break;
    }
    case 1: {
      const auto& s = render::get<render::GraphicsSubpass>(v, g);
      os << "  subpass=" << s.subpassID << " count=" << s.count << " quality=" << s.quality
         << " viewport=" << s.viewport << " statistics=" << s.showStatistics << "\n";
      rasterViews(os, s.attachmentViews, "  ");
      computeViews(os, s.computeViews, "  ");
      resolves(os, s.resolvePairs, "  ");
      break;
    }
    case 2: {
      const auto& s = render::get<render::ComputeSubpass>(v, g);
      os << "  subpass=" << s.subpassID << "\n";
      rasterViews(os, s.attachmentViews, "  ");
      computeViews(os, s.computeViews, "  ");
      break;
    }
    case 3: {
      const auto& p = render::get<render::ComputePass>(v, g);
      computeViews(os, p.computeViews, "  ");
      materials(os, p.materialTextures);
      break;
    }
    case 4:
      resolves(os, render::get<render::ResolvePass>(v, g).resolvePairs, "  ");
      break;
    case 5: {
      const auto& p = render::get<render::CopyPass>(v, g);
      for (const auto& c : p.copyPairs) {
        os << "  copy " << quoted(c.source) << " -> " << quoted(c.target) << " mips=" << c.mipLevels
           << " slices=" << c.numSlices << " from=(" << c.sourceMostDetailedMip << "," << c.sourceFirstSlice << ","
           << c.sourcePlaneSlice << ") to=(" << c.targetMostDetailedMip << "," << c.targetFirstSlice << ","
           << c.targetPlaneSlice << ")\n";
      }
      // Uploaded data appears only as its byte count; two uploads of equal length but different
      // content print the same.
      for (const auto& u : p.uploadPairs) {
        os << "  upload " << u.source.size() << " bytes -> " << quoted(u.target) << " mips=" << u.mipLevels
           << " slices=" << u.numSlices << " to=(" << u.targetMostDetailedMip << "," << u.targetFirstSlice << ","
           << u.targetPlaneSlice << ")\n";
      }
      break;
    }
    case 6:
      for (const auto& m : render::get<render::MovePass>(v, g).movePairs) {
        os << "  move " << quoted(m.source) << " -> " << quoted(m.target) << " mips=" << m.mipLevels
           << " slices=" << m.numSlices << " to=(" << m.targetMostDetailedMip << "," << m.targetFirstSlice << ","
           << m.targetPlaneSlice << ")\n";
      }
      break;
    case 7:
      computeViews(os, render::get<render::ShaderViewPass>(v, g).computeViews, "  ");
      break;
    case 8: {
      const auto& q = render::get<render::RenderQueue>(v, g);
      os << "  hint=" << q.hint << " phase=";
      // kNoVertex marks a queue without a phase; it becomes - so that the marker is not read as a
      // vertex number.
      if (q.phaseID == render::kNoVertex) {
        os << "-";
      } else {
        os << q.phaseID;
      }
      os << " viewport=" << q.viewport << "\n";
      break;
    }
    case 9: {
      // The light and the shading light are separate entries and either may be null. A probe is
      // reported only as present or not.
      const auto& s = render::get<render::SceneData>(v, g);
      os << "  scene=" << named(s.scene) << " camera=" << named(s.camera) << " flags=" << s.sceneFlags
         << " culling=" << s.cullingFlags << " light=" << named(s.light.light.get()) << " level=" << s.light.level
         << " byLight=" << s.light.culledByLight << " probe=" << (s.light.probe != nullptr ? "yes" : "-")
         << " shading=" << named(s.shadingLight.get()) << "\n";
      break;
    }
    case 10: {
      const auto& q = render::get<render::FullscreenQuad>(v, g);
      os << "  material=" << named(q.material.get()) << " pass=" << q.passID << " flags=" << q.sceneFlags
         << " camera=" << named(q.camera) << "\n";
      break;
    }
    case 11: {
      const auto& d = render::get<render::Dispatch>(v, g);
      os << "  material=" << named(d.material.get()) << " pass=" << d.passID << " groups=" << d.threadGroupCountX
         << "x" << d.threadGroupCountY << "x" << d.threadGroupCountZ << "\n";
      break;
    }
    case 12:
      // A clear vertex stores a whole vector, giving one line per target; an empty vector leaves
      // just the header.
      for (const auto& c : render::get<render::PmrVector<render::RenderTargetClear>>(v, g)) {
        os << "  clear " << quoted(c.slotName) << " flags=" << c.clearFlags << " " << c.clearColor << "\n";
      }
      break;
    case 13:
      os << "  " << render::get<gfx::Viewport>(v, g) << "\n";
      break;
    // An unknown kind gets no details, matching the "?" in its header.
    default:
      break;
  }
}

}  // namespace

std::string dumpRenderGraph(const render::RenderGraph& g) {
  std::ostringstream os;
  // Follows vertexOrder instead of counting up, so the # numbers need not ascend. The same v
  // indexes names, layoutNames, objects and data, which must all cover it.
  for (const uint32_t v : g.vertexOrder) {
    const uint32_t kind = g.kindOf(v);
    // The bound is the length of kKindNames and keeps an unknown kind from reading past its end. A
    // header looks like: #3 RenderQueue "main" layout="default" parent=1.
    os << "#" << v << " " << (kind < 14 ? kKindNames[kind] : "?") << " " << quoted(g.names[v])
       << " layout=" << quoted(g.layoutNames[v]) << " parent=";
    // Only the first parent is printed; a vertex without one, such as a top-level pass, shows -.
    const auto& parents = g.objects[v].parents;
    if (parents.empty()) {
      os << "-";
    } else {
      os << parents.front();
    }
    os << "\n";
    payload(os, g, v);
    const render::RenderData& d = g.data[v];
    // One non-empty member is enough to start the line, and the empty ones are then skipped, so a
    // vertex without any data adds no line.
    if (!d.constants.empty() || !d.buffers.empty() || !d.textures.empty() || !d.samplers.empty() ||
        !d.customBehavior.empty()) {
      os << "  data";
      ids(os, "constants", d.constants);
      ids(os, "buffers", d.buffers);
      ids(os, "textures", d.textures);
      ids(os, "samplers", d.samplers);
      if (!d.customBehavior.empty()) os << " behavior=" << quoted(d.customBehavior);
      os << "\n";
    }
  }
  return os.str();
}

}  // namespace test
}  // namespace qn
