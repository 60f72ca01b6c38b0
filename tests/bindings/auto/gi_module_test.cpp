// The light-probe module driven from script: vertices, spheres and tetrahedra with their constructions and
// refusals, the tetrahedraliser over a small vertex set (each inner cell's circumsphere checked here to be
// empty of the other vertices), probe data lists copied both ways, the settings writing through to their
// resource only when a value changes, the update forms, and what the settings' script object holds.
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "SceneRootRig.h"
#include "bindings/auto/jsb_gi_auto.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "bindings/kit/Kit.h"
#include "core/scene-graph/Node.h"
#include "gi/light-probe/Delaunay.h"
#include "gi/light-probe/LightProbe.h"

namespace {

using namespace ::qn::test;

using qn::Vec3;
using qn::gi::LightProbeInfo;
using qn::gi::LightProbes;
using qn::gi::LightProbesData;
using qn::gi::Tetrahedron;
using qn::gi::Vertex;

Lines giFailure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_gi_auto: Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
Lines giCount(const std::string& binding, int got, int expected) {
  return {"[SE_ERROR]  (bindings/auto/jsb_gi_auto, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}

class GiBindings : public RiggedSceneTest {
 protected:
  void addRegistrations() override {
    RiggedSceneTest::addRegistrations();
    engine->addRegisterCallback(register_all_gi);
  }
};

// A small vertex set in general position: a tetrahedron, points inside it and around it.
const char* const kPoints =
    "[[0, 0, 0], [4, 0.2, 0.1], [0.3, 4.1, 0.2], [0.1, 0.4, 3.9], [1, 1, 1.1], [3.2, 3.1, 2.9], [-1.1, 2, 1.3],"
    " [2.2, -0.9, 1.7]]";

TEST_F(GiBindings, VerticesSpheresAndTetrahedra) {
  run("globalThis.v = new jsb.Vertex(); globalThis.w = new jsb.Vertex({x: 1, y: 2, z: 3});");
  auto* v = nativeOf<Vertex>(run("v"));
  auto* w = nativeOf<Vertex>(run("w"));
  ASSERT_NE(v, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(v->coefficients.empty());
  EXPECT_EQ(v->position, Vec3());
  EXPECT_EQ(w->position, Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(nativeOf<Vec3>(run("w.position")), &w->position);
  run("w.coefficients = [{x: 1}, {y: 2}];");
  ASSERT_EQ(w->coefficients.size(), 2U);
  EXPECT_EQ(w->coefficients[1], Vec3(0.F, 2.F, 0.F));
  EXPECT_TRUE(yes("w.coefficients !== w.coefficients && w.coefficients.length === 2"));
  run("new jsb.Vertex(1, 2);");
  EXPECT_EQ(reported(), cat({{"[SE_ERROR]  (bindings/auto/jsb_gi_auto, #): Illegal arguments for construction of Vertex"},
                          {"E/ [ERROR] Failed to invoke js_new_qn_gi_Vertex"}}));

  // The default cell is an outer cell with every index -1 and an identity matrix.
  run("globalThis.t = new jsb.Tetrahedron();");
  auto* t = nativeOf<Tetrahedron>(run("t"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(yes("t.vertex0 === -1 && t.vertex3 === -1 && t.neighbours.join() === '-1,-1,-1,-1' && "
                  "t.isInnerTetrahedron() === false && t.isOuterCell() === true && t.invalid === false"));
  EXPECT_EQ(t->matrix, qn::Mat3::IDENTITY);
  EXPECT_EQ(nativeOf<qn::gi::CircumSphere>(run("t.sphere")), &t->sphere);
  // A sphere of radius 1 at the origin: inside strictly, by the engine's margin.
  run("t.sphere.radiusSquared = 1; t.neighbours = [1, 2, 3, 4];");
  EXPECT_TRUE(yes("t.isInCircumSphere({x: 0.5}) === true && t.isInCircumSphere({x: 1}) === false"));
  EXPECT_EQ(t->neighbours[3], 4);
  EXPECT_EQ(reported(), Lines{});

  // Cells from a Delaunay's vertices.
  run(std::string("globalThis.d = new jsb.Delaunay(") + kPoints + ".map(p => new jsb.Vertex({x: p[0], y: p[1], z: p[2]})));");
  run("globalThis.f = new jsb.Tetrahedron(d, 0, 1, 2); globalThis.g = new jsb.Tetrahedron(d, 0, 1, 2, 3);");
  EXPECT_TRUE(yes("f.vertex3 === -1 && f.contain(-1) && f.contain(2) && !f.contain(3) && g.isInnerTetrahedron()"));
  const auto* g = nativeOf<Tetrahedron>(run("g"));
  ASSERT_NE(g, nullptr);
  for (const Vec3& p : {Vec3(0.F, 0.F, 0.F), Vec3(4.F, 0.2F, 0.1F), Vec3(0.3F, 4.1F, 0.2F), Vec3(0.1F, 0.4F, 3.9F)}) {
    EXPECT_NEAR(Vec3::distanceSquared(p, g->sphere.center), g->sphere.radiusSquared, 1e-3);
  }
  // Refused: five arguments without a Delaunay or with indices outside its vertices; other counts.
  struct Bad {
    const char* args;
    const char* why;
  };
  const Bad bad[] = {{"null, 0, 1, 2, 3", "no Delaunay"},
                     {"undefined, 0, 1, 2, 3", "no Delaunay"},
                     {"d, 0, 1, 2, 8", "vertex index outside the Delaunay's vertices"},
                     {"d, -1, 1, 2, 3", "vertex index outside the Delaunay's vertices"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args);
    run(std::string("globalThis.x = new jsb.Tetrahedron(") + b.args + ");");
    EXPECT_EQ(nativeOf<Tetrahedron>(run("x")), nullptr);
    EXPECT_EQ(reported(), Lines{"E/ [warn] js_new_qn_gi_Tetrahedron__SWIG_2: " + std::string(b.why) + "; nothing done"});
  }
  run("new jsb.Tetrahedron(d, 1);");
  EXPECT_EQ(reported(), cat({{"[SE_ERROR]  (bindings/auto/jsb_gi_auto, #): Illegal arguments for construction of Tetrahedron"},
                          {"E/ [ERROR] Failed to invoke js_new_qn_gi_Tetrahedron"}}));
  run("new jsb.Delaunay();");
  EXPECT_EQ(reported(), giCount("js_new_qn_gi_Delaunay", 0, 1));
}

TEST_F(GiBindings, BuildGivesCellsWhoseSpheresHoldNoOtherVertex) {
  // The Delaunay keeps its own list: the script array is gone before build runs.
  run(std::string("globalThis.d = new jsb.Delaunay(") + kPoints +
      ".map(p => new jsb.Vertex({x: p[0], y: p[1], z: p[2]})));");
  collectAll();
  run("globalThis.cells = d.build();");
  const int n = static_cast<int>(num("cells.length"));
  ASSERT_GT(n, 0);
  std::vector<Vec3> points;
  for (int i = 0; i < 8; ++i) {
    const std::string p = std::string(kPoints) + "[" + std::to_string(i) + "]";
    points.emplace_back(static_cast<float>(num(p + "[0]")), static_cast<float>(num(p + "[1]")),
                        static_cast<float>(num(p + "[2]")));
  }
  int inner = 0;
  std::set<int> used;
  for (int i = 0; i < n; ++i) {
    const auto* cell = nativeOf<Tetrahedron>(run("cells[" + std::to_string(i) + "]"));
    ASSERT_NE(cell, nullptr);
    if (cell->vertex3 < 0) continue;
    ++inner;
    const int vs[] = {cell->vertex0, cell->vertex1, cell->vertex2, cell->vertex3};
    for (int k : vs) {
      ASSERT_GE(k, 0);
      ASSERT_LT(k, 8);
      used.insert(k);
      // Each corner lies on the cell's sphere.
      EXPECT_NEAR(Vec3::distanceSquared(points[k], cell->sphere.center), cell->sphere.radiusSquared,
                  1e-3 * (1.0 + cell->sphere.radiusSquared));
    }
    for (int k = 0; k < 8; ++k) {
      if (k == vs[0] || k == vs[1] || k == vs[2] || k == vs[3]) continue;
      SCOPED_TRACE("cell " + std::to_string(i) + ", vertex " + std::to_string(k));
      // No other vertex strictly inside the sphere.
      EXPECT_GE(Vec3::distanceSquared(points[k], cell->sphere.center), cell->sphere.radiusSquared * (1.0 - 1e-4));
    }
  }
  EXPECT_GE(inner, 4);
  EXPECT_EQ(used.size(), 8U);  // every vertex is a corner of some cell
  // Each result is a copy owned by its script object.
  EXPECT_TRUE(yes("cells[0] !== d.build()[0]"));
}

TEST_F(GiBindings, ProbeDataListsAreCopiedBothWays) {
  run("globalThis.pd = new jsb.LightProbesData();");
  auto* data = nativeOf<LightProbesData>(run("pd"));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(yes("pd.empty() && pd.probes.length === 0 && pd.hasCoefficients() === false"));
  run(std::string("pd.updateProbes(") + kPoints + ".map(p => ({x: p[0], y: p[1], z: p[2]}))); pd.updateTetrahedrons();");
  ASSERT_EQ(data->getProbes().size(), 8U);
  EXPECT_FALSE(data->getTetrahedrons().empty());
  EXPECT_TRUE(yes("!pd.empty() && pd.tetrahedrons.length === pd._tetrahedrons.length"));
  // Reading gives new arrays of new objects; changing them does not reach the data.
  EXPECT_TRUE(yes("pd.probes !== pd.probes && pd.probes[0] !== pd.probes[0]"));
  run("pd.probes[1].position = {x: 99};");
  EXPECT_EQ(data->getProbes()[1].position, Vec3(4.F, 0.2F, 0.1F));
  // Writing copies the array in; later changes of the script objects stay out.
  run("globalThis.ps = pd.probes; ps[1].position = {x: 7}; pd.probes = ps; ps[1].position = {x: 8};");
  // (the element's field setter keeps the components a plain object leaves out)
  EXPECT_EQ(data->getProbes()[1].position, Vec3(7.F, 0.2F, 0.1F));
  run("pd._probes = [{position: {x: 1}}, new jsb.Vertex({x: 2})];");
  ASSERT_EQ(data->getProbes().size(), 2U);
  EXPECT_EQ(data->getProbes()[1].position, Vec3(2.F, 0.F, 0.F));
  run("pd.probes = 3;");
  EXPECT_FALSE(reported().empty());
  EXPECT_EQ(data->getProbes().size(), 2U);

  // Interpolation through the cells: the weights the engine finds are its own; script gets the cell index.
  run(std::string("pd.reset(); pd.updateProbes(") + kPoints + ".map(p => ({x: p[0], y: p[1], z: p[2]}))); pd.updateTetrahedrons();");
  qn::Vec4 weights;
  const int32_t expected = data->getInterpolationWeights(Vec3(1.F, 1.F, 0.8F), 0, weights);
  EXPECT_EQ(num("pd.getInterpolationWeights({x: 1, y: 1, z: 0.8}, 0, {x: 0, y: 0, z: 0, w: 0})"), expected);
  EXPECT_GE(expected, 0);
  EXPECT_TRUE(yes("pd.getInterpolationSHCoefficients(0, {x: 1}, []) === false"));  // no coefficients yet
  run("pd.getInterpolationWeights({}, 0);");
  EXPECT_EQ(reported(), giCount("js_qn_gi_LightProbesData_getInterpolationWeights", 2, 3));
  run("pd.reset();");
  EXPECT_TRUE(yes("pd.empty()"));
}

TEST_F(GiBindings, SettingsWriteThroughOnlyWhenAValueChanges) {
  run("globalThis.info = new jsb.LightProbeInfo(); globalThis.lp = new jsb.LightProbes();"
      "globalThis.sc = new jsb.Scene('s'); info._giScale = 3; info.activate(sc, lp);");
  auto* info = nativeOf<LightProbeInfo>(run("info"));
  auto* probes = nativeOf<LightProbes>(run("lp"));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(probes, nullptr);
  EXPECT_EQ(info->getResource(), probes);
  EXPECT_FLOAT_EQ(probes->giScale, 3.F);  // activate copies the settings
  struct Row {
    const char* prop;
    const char* value;
    const char* resourceRaw;  // the resource's raw field name
  };
  const Row rows[] = {{"giScale", "2", "_giScale"},         {"giSamples", "512", "_giSamples"},
                      {"bounces", "4", "_bounces"},         {"lightProbeSphereVolume", "0.5", "_lightProbeSphereVolume"},
                      {"reduceRinging", "0.25", "_reduceRinging"}, {"showProbe", "false", "_showProbe"},
                      {"showWireframe", "false", "_showWireframe"}, {"showConvex", "true", "_showConvex"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prop);
    const std::string p = r.prop;
    run("info." + p + " = " + r.value + ";");
    EXPECT_TRUE(yes("lp." + std::string(r.resourceRaw) + " === info." + p + " && info._" + p + " === info." + p));
    // Changed on the resource only, then the same value written to the settings: nothing is written.
    run("globalThis.before = lp." + std::string(r.resourceRaw) +
        "; globalThis.mark = typeof before === 'boolean' ? !before : 1; lp." + r.resourceRaw + " = mark;");
    run("info." + p + " = before;");
    EXPECT_TRUE(yes("lp." + std::string(r.resourceRaw) + " === mark"));
    // The raw setter never reaches the resource.
    run("info._" + p + " = 0;");
    EXPECT_TRUE(yes("lp." + std::string(r.resourceRaw) + " === mark"));
  }
  EXPECT_EQ(reported(), Lines{});

  // Data: "_data" keeps on undefined and null, "data" clears and forwards.
  run("globalThis.pd = new jsb.LightProbesData(); info.data = pd;");
  EXPECT_EQ(probes->getData(), nativeOf<LightProbesData>(run("pd")));
  EXPECT_TRUE(yes("lp.data === pd && info._data === pd"));
  run("lp._data = null; info._data = undefined;");
  EXPECT_TRUE(yes("lp.data === pd && info.data === pd"));
  run("lp.data = null;");
  EXPECT_TRUE(yes("lp.data === null && lp.empty() === true && info.data === pd"));
  run("info.data = null;");
  EXPECT_TRUE(yes("info.data === null"));

  // Missing objects are refused; the resource is held by the settings.
  for (const char* args : {"null, lp", "sc, null", "sc, {}", "sc, new jsb.LightProbesData()"}) {
    SCOPED_TRACE(args);
    run(std::string("info.activate(") + args + ");");
    EXPECT_EQ(reported(), giFailure("js_qn_gi_LightProbeInfo_activate"));
    EXPECT_EQ(info->getResource(), probes);
  }
  run("lp.initialize(null); lp.initialize({});");
  EXPECT_EQ(reported(), cat({giFailure("js_qn_gi_LightProbes_initialize"), giFailure("js_qn_gi_LightProbes_initialize")}));
  run("lp = undefined;");
  collectAll();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(probes));
  run("info.giScale = 6;");
  EXPECT_FLOAT_EQ(probes->giScale, 6.F);

  // Nodes: held while listed.
  run("globalThis.n = new jsb.Node('probes');");
  auto* node = nativeOf<qn::Node>(run("n"));
  EXPECT_TRUE(yes("info.addNode(n) === true && info.addNode(n) === false && info.isUniqueNode()"));
  run("info.syncData(n, [{x: 1}, {y: 1}]);");
  ASSERT_EQ(info->getNodes().size(), 1U);
  EXPECT_EQ(info->getNodes()[0].probes.size(), 2U);
  run("n = undefined;");
  collectAll();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(node));
  run("info.removeNode(info.__nodes[0]);");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(node));
  EXPECT_TRUE(info->getNodes().empty());
  run("info.addNode(null);");
  EXPECT_EQ(reported(), giFailure("js_qn_gi_LightProbeInfo_addNode"));

  // update forms.
  run("info.update(); info.update(true); info.update(false);");
  EXPECT_EQ(reported(), Lines{});
  run("info.update(1, 2);");
  EXPECT_EQ(reported(), cat({{"[SE_ERROR]  (bindings/auto/jsb_gi_auto, #): wrong number of arguments: 2"},
                          {"E/ [ERROR] Failed to invoke js_qn_gi_LightProbeInfo_update"}}));
}

TEST_F(GiBindings, InstalledBindingsMatchTheConformanceTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_gi_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  const std::set<std::string> names = {"Vertex",          "CircumSphere", "Tetrahedron",   "Delaunay",
                                       "LightProbesData", "LightProbes",  "LightProbeInfo"};
  Lines installed;
  for (const auto& l : qn::kit::installedBindings()) {
    if (names.count(l.substr(0, l.find(' '))) != 0) installed.push_back(l);
  }
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

}  // namespace
