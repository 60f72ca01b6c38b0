// A bundle under a host whose game adds a native module written with the binding kit: the script receives
// a node tree and a material made in C++ and checks their identity and classes, hands them back, and passes
// values of each converter family (vectors from plain objects and wrappers, integer lists from arrays, typed
// arrays and proxies, strings); a refused value is reported and the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(KitModuleRun, ABundleReceivesNativeObjectsAndConvertsEachFamily) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-kit-module")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << R"JS(
const shelf = new kitrun.Shelf();
const root = shelf.getRoot();
const kids = shelf.getChildren();
const m = shelf.getMaterial();
console.info('kitrun: root ' + (root instanceof jsb.Node) + ' ' + (root === shelf.getRoot()) + ' ' +
             root.getPathInHierarchy());
console.info('kitrun: kids ' + kids.length + ' ' + kids.map(k => k.getPathInHierarchy()).join(',') + ' ' +
             (kids[0].getParent() === root) + ' ' + (shelf.getChildren()[1] === kids[1]));
console.info('kitrun: material ' + (m instanceof jsb.Material) + ' ' + (m === shelf.getMaterial()) + ' ' +
             (m instanceof jsb.Node));
console.info('kitrun: back ' + shelf.same(root, shelf.getRoot()) + ' ' + shelf.same(root, kids[0]));
console.info('kitrun: vec ' + shelf.length({x: 3, y: 4, z: 0}) + ' ' + shelf.length(new jsb.Vec3(0, 0, 2)));
console.info('kitrun: sum ' + shelf.sum([1, 2, 3]) + ' ' + shelf.sum(new Int32Array([4, 5])) + ' ' +
             shelf.sum(new Proxy([6, 7], {})) + ' ' + shelf.sum([]));
console.info('kitrun: text ' + shelf.shout('hey'));
console.info('kitrun: refused ' + shelf.sum('x'));
console.info('kitrun: a material is not a node ' + shelf.same(m, root));
console.info('kitrun: done');
jsb.onClose = function () { __exit(); };
__close();
)JS";
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {
           "kitrun: root true true root\n",
           "kitrun: kids 2 a,b true true\n",
           "kitrun: material true true false\n",
           "kitrun: back true false\n",
           "kitrun: vec 5 2\n",
           "kitrun: sum 6 9 13 0\n",
           "kitrun: text hey!\n",
           // A refused argument: the conversion report names the module's source and the member; the call
           // gives undefined and the script goes on.
           "failed to convert to qnstd::vector",
           "File game/kit_module/kitrun: Line: 59, Function: js_kitrun_Shelf_sum\n",
           "kitrun: refused undefined\n",
           "File game/kit_module/kitrun: Line: 57, Function: js_kitrun_Shelf_same\n",
           "kitrun: a material is not a node undefined\n",
           "kitrun: done\n",
           " 0 script errors\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
}

}  // namespace
