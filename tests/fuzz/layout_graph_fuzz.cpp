// Layout-graph blobs: any bytes either load into a graph whose invariants hold or fail with the load error;
// nothing reads past the end, reserves what the bytes cannot hold, or links a vertex to one that does not
// exist. A loaded graph's paths find their vertices again.
#include <algorithm>
#include <boost/container/pmr/global_resource.hpp>
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "LayoutGraphWriter.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/LayoutGraphSerialization.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

using namespace qn::render;  // NOLINT

namespace {

void checkGraph(const LayoutGraphData& g) {
  const uint32_t n = g.numVertices();
  qn::fuzz::check(g.names.size() == n && g.vertexValues.size() == n && g.vertexSets.size() == n,
                  "layout graph: per-vertex lists differ in length");
  uint32_t stages = 0;
  uint32_t phases = 0;
  for (uint32_t v = 0; v < n; ++v) {
    const auto& vertex = g.vertices[v];
    if (vertex.handle.kind == LayoutVertexKind::Stage) {
      qn::fuzz::check(vertex.handle.index == stages++ && vertex.handle.index < g.stages.size(), "stage handle");
    } else {
      qn::fuzz::check(vertex.handle.index == phases++ && vertex.handle.index < g.phases.size(), "phase handle");
      const auto& phase = g.phases[vertex.handle.index];
      for (const auto& [name, index] : phase.programIndex) {
        qn::fuzz::check(index < phase.programs.size(), "program index outside the phase's programs");
      }
    }
    qn::fuzz::check(vertex.parents.size() <= 1, "more than one parent");
    for (uint32_t p : vertex.parents) {
      qn::fuzz::check(p < v, "parent is not an earlier vertex");
      const auto& siblings = g.vertices[p].children;
      qn::fuzz::check(std::find(siblings.begin(), siblings.end(), v) != siblings.end(), "one-sided relation");
    }
  }
  qn::fuzz::check(stages == g.stages.size() && phases == g.phases.size(), "payloads without a vertex");
  for (const auto& [path, id] : g.pathIndex) {
    qn::fuzz::check(id < n && getVertexPath(id, g) == toView(path), "path index entry names another path");
  }
  // Every vertex is found by its name under its parent (or an earlier vertex of the same path is), unless a
  // name on its path holds "." or ".." segments that cleaning folds.
  for (uint32_t v = 0; v < n && v < 64; ++v) {
    const uint32_t parent = g.vertices[v].parents.empty() ? kNullVertex : g.vertices[v].parents.front();
    const std::string_view name = toView(g.names[v]);
    if (getVertexPath(v, g).find("/.") != std::string::npos) continue;
    const uint32_t found = locate(parent, name, g);
    qn::fuzz::check(found != kNullVertex && found <= v && getVertexPath(found, g) == getVertexPath(v, g),
                    "a vertex is not found by its path");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boost::container::pmr::unsynchronized_pool_resource pool;
  LayoutGraphData graph{PmrAllocator(&pool)};
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
  BinaryInputArchive archive(stream, boost::container::pmr::get_default_resource());
  try {
    loadLayoutGraph(archive, graph);
  } catch (const std::runtime_error& e) {
    qn::fuzz::check(std::strcmp(e.what(), "load graph failed") == 0, "unexpected load error", e.what());
  }
  // Failed or not, what was loaded is consistent.
  checkGraph(graph);
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using namespace qn::test;  // NOLINT
  qn::fuzz::writeSeed(dir, "forward", writeLayoutGraph(makeForwardLayoutGraph()));
  qn::fuzz::writeSeed(dir, "large", writeLayoutGraph(makeLargeLayoutGraph(3, 3, 2, 6)));
  qn::fuzz::writeSeed(dir, "empty", writeLayoutGraph(LayoutGraphDesc{}));
  LayoutGraphDesc odd;
  VertexDesc a;
  a.name = "a";
  a.kind = -1;
  VertexDesc b;
  b.name = "..";
  b.kind = 1.9;
  b.parent = 0;
  b.programs = {{}};
  b.programIndex = {{"p", 0}, {"p", 0}};
  VertexDesc c;
  c.name = "c";
  c.kind = 2;
  odd.vertices = {a, b, c};
  qn::fuzz::writeSeed(dir, "bad-kind", writeLayoutGraph(odd));
  const std::string forward = writeLayoutGraph(makeForwardLayoutGraph());
  qn::fuzz::writeSeed(dir, "short", forward.substr(0, forward.size() / 2));
  // A vertex naming itself as its parent, and one naming a later vertex.
  LayoutGraphDesc self;
  VertexDesc s0;
  s0.name = "s";
  VertexDesc s1;
  s1.name = "self";
  s1.parent = 1;
  self.vertices = {s0, s1};
  qn::fuzz::writeSeed(dir, "parent-self", writeLayoutGraph(self));
  self.vertices[1].parent = 5;
  qn::fuzz::writeSeed(dir, "parent-later", writeLayoutGraph(self));
  // Counts far beyond the bytes that follow.
  BlobWriter huge;
  huge.number(4e9);
  huge.number(0);
  huge.number(4e9);
  huge.number(4e9);
  huge.number(0);
  qn::fuzz::writeSeed(dir, "huge-counts", huge.take());
}
