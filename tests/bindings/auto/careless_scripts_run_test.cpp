// Careless scripts under `quarn run`, each once a crash of the whole process: a back-end texture kept after its
// texture, a pipeline's quad kept after the pipeline let it go, a mipmap list holding null, a spline asked for
// four billion points, a hierarchy a hundred thousand nodes deep, a sparse array four billion long. Each bundle
// must run to its last line and end normally, with the values it reads right.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Sanitizers.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string runBundle(const std::string& name, const std::string& tick, int* status,
                      const std::string& env = std::string()) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-careless-" + name)) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << "var dev = gfx.DeviceManager.create();\n"
                                       "globalThis.gameTick = function () {\n"
                                    << tick
                                    << "\n  console.info('careless: end');\n  __close();\n};\n"
                                       "jsb.onClose = function () { __exit(); };\n";
  return qn::test::runQuarn("'" + bundle.string() + "' --frames 30", status, env);
}

struct Case {
  const char* name;
  const char* tick;
  const char* expected;  // a line the bundle prints
};

TEST(QuarnRunCarelessScripts, EachRunsToItsEndAndExitsNormally) {
  const Case cases[] = {
      // The back end of a texture made on the device thread's agent: kept past the texture and the run. The
      // agent deletes it with the texture, so its wrapper holds no reference (it keeps the texture instead).
      {"raw",
       "  var t = dev.createTexture({type: 1, usage: 4, format: 35, width: 4, height: 4}, false);\n"
       "  var raw = t.getRaw();\n"
       "  globalThis.keep = raw; t = null;\n"
       "  for (var i = 0; i < 20000; ++i) new jsb.Node('n');\n"
       "  console.info('careless: raw ' + (raw instanceof gfx.Texture) + ' ' + (keep.getRaw() === raw));",
       "careless: raw true true"},
      // A pipeline's full-screen quad kept after the pipeline's destruction let it go.
      {"quad",
       "  var root = new jsb.Root(dev); root._initialize(null);\n"
       "  var ppl = new nr.ForwardPipeline(), info = new nr.RenderPipelineInfo();\n"
       "  info.tag = 3; info.flows = []; ppl.initialize(info); root.setRenderPipeline(ppl);\n"
       "  var area = {x: 0, y: 0, width: 16, height: 16};\n"
       "  var ia = ppl.getIAByRenderArea(area);\n"
       "  var same = ia === ppl.getIAByRenderArea(area);\n"
       "  ppl.destroy();\n"
       "  globalThis.keep = ia;\n"
       "  console.info('careless: quad ' + (ia instanceof gfx.InputAssembler) + ' ' + same + ' ' + ia.vertexCount);",
       "careless: quad true true 0"},
      // The quad's wrapper dropped and collected (V8's own collections over a few frames), then the pipeline
      // destroyed: the pipeline's own reference keeps the quad until it lets it go.
      {"quad-dropped",
       "  globalThis.frame = (globalThis.frame || 0) + 1;\n"
       "  if (frame === 1) {\n"
       "    var root = new jsb.Root(dev); root._initialize(null);\n"
       "    globalThis.ppl = new nr.ForwardPipeline(); var info = new nr.RenderPipelineInfo();\n"
       "    info.tag = 3; info.flows = []; ppl.initialize(info); root.setRenderPipeline(ppl);\n"
       "    ppl.getIAByRenderArea({x: 0, y: 0, width: 16, height: 16});\n"
       "  }\n"
       "  for (var i = 0; i < 20000; ++i) new jsb.Node('n');\n"
       "  if (frame < 8) return;\n"
       "  var again = ppl.getIAByRenderArea({x: 0, y: 0, width: 16, height: 16});\n"
       "  ppl.destroy(); ppl = null;\n"
       "  console.info('careless: quad-dropped ' + (again instanceof gfx.InputAssembler));",
       "careless: quad-dropped true"},
      // Null entries of a mipmap list give no level.
      {"mipmaps",
       "  var t = new jsb.Texture2D(); t.setMipmaps([null]);\n"
       "  console.info('careless: mipmaps ' + t.width + 'x' + t.height + ' ' + t.getMipmaps().length);",
       "careless: mipmaps 0x0 1"},
      // A point count past the bound fails the call with a line; the bundle goes on.
      {"spline",
       "  var sp = new ns.Spline(0, [{x: 0, y: 0, z: 0}, {x: 1, y: 0, z: 0}]);\n"
       "  console.info('careless: spline ' + sp.getPoints(4294967295, 0) + ' ' + sp.getPoints(1e8) + ' ' +\n"
       "               sp.getPoints(3).length);",
       "careless: spline undefined undefined 3"},
      // A hundred thousand nodes in one chain, each one unit along its parent's x; the root moved, the leaf read.
      {"chain",
       "  var all = [new jsb.Node('r')];\n"
       "  for (var i = 1; i < 100000; ++i) { var n = new jsb.Node('n'); n.setPositionInternal(1, 0, 0, false); "
       "all.push(n); }\n"
       "  for (var i = all.length - 1; i > 0; --i) all[i - 1].addChild(all[i]);\n"
       "  all[0].setPositionInternal(2, 0, 0, false);\n"
       "  var tmp = new ArrayBuffer(72), f = new Float32Array(tmp); jsb.Node._setTempFloatArray(tmp);\n"
       "  all[all.length - 1]._getWorldPosition();\n"
       "  console.info('careless: chain ' + f[0] + ' ' + f[1] + ' ' + f[2]);\n"
       "  for (var i = all.length - 1; i > 0; --i) all[i - 1].removeChild(all[i]);",
       "careless: chain 100001 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string out = runBundle(c.name, c.tick, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(std::string(c.expected) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("careless: end\n"), std::string::npos) << out;
  }
}

// A sparse array whose length the script set to the largest there is, handed to each kind of list conversion
// (the byte list, tagged values, a Vec3 list, the kit's list rule): each refuses it at once with the bound's
// line and leaves its target, where it once walked four billion holes in native code that no --timeout
// stops, allocating gigabytes. The bundle goes on to its end in the same frame.
TEST(QuarnRunCarelessScripts, AHugeSparseArrayIsRefusedByEveryListConversionAtOnce) {
  int status = -1;
  const std::string out =
      runBundle("sparse",
                "  var a = []; a.length = 4294967295;\n"
                "  var item = new nr.InstancedItem(); item.data = a;\n"
                "  var desc = new nr.InternalBindingDesc(); desc.defaultValue = a;\n"
                "  var sp = new ns.Spline(0, a);\n"
                "  var queue = new nr.RenderQueueDesc(false, 0, ['x']); queue.stages = a;\n"
                "  console.info('careless: sparse ' + item.data.length + ' ' + desc.defaultValue + ' ' + typeof sp +\n"
                "               ' ' + queue.stages.join());",
                &status);
  EXPECT_EQ(status, 0) << out;
  const std::string bound = "an array of 4294967295 elements is longer than the 16777216 a list conversion takes\n";
  size_t refusals = 0;
  for (size_t at = out.find(bound); at != std::string::npos; at = out.find(bound, at + 1)) ++refusals;
  EXPECT_EQ(refusals, 4U) << out;
  EXPECT_NE(out.find("careless: sparse 0 null object x\n"), std::string::npos) << out;
  EXPECT_NE(out.find("careless: end\n"), std::string::npos) << out;
  EXPECT_NE(out.find("run ended: the script called __exit() after closing its window; exit code 0"), std::string::npos)
      << out;
}

// The engine's own `log` given a text whose copy does not fit in the address space left: the failed
// allocation ends that call as a reported native exception instead of crossing the engine's frames and ending
// the process. About 2^28 characters of three UTF-8 bytes each: the script's text fits under the cap, its 768 MiB
// UTF-8 copy does not.
TEST(QuarnRunCarelessScripts, LogOfATextTooLargeToCopyFailsThatCallOnly) {
  if (qn::test::kUnderSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve their own address space: no cap can be set under them";
  }
  int status = -1;
  const std::string out = runBundle("log",
                                    "  var s = '\\u0800'.repeat(268435392);\n"
                                    "  log(s);\n"
                                    "  s = null;\n"
                                    "  console.info('careless: log ' + typeof log);",
                                    &status, "ulimit -v 1600000;");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Native exception in log: std::bad_alloc"), std::string::npos) << out;
  EXPECT_NE(out.find("careless: log function\n"), std::string::npos) << out;
  EXPECT_NE(out.find("careless: end\n"), std::string::npos) << out;
}

}  // namespace
