// require and requireModule: resolution, fallback, caching, rewriting and the untrusted-name checks.
#include "RuntimeRig.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_global_internal.h"

using namespace qn::test;

namespace {

// Checks how script text and module names turn into loaded code: first the pure text rewriting of
// requireModule calls, then require and requireModule on a live engine. The engine tests write
// files into the bundle, run script that loads them, and read the outcome from script values and
// the log. Scripts that count their own runs in a global make caching visible, because a cached
// load leaves the counter alone. Tests of refused names first create the file outside the bundle,
// so that a refusal can't be mistaken for a file that is simply absent.
TEST(RequireRewriteTest, RewritesCallsLikeTheModuleWrapperExpects) {
  // The extra argument goes before the first closing parenthesis, which for the nested call is the
  // one of g. A letter or digit right before the name prevents the rewrite while an underscore
  // does not, a line break inside the parentheses also prevents it, and of two calls that touch
  // only the first is changed.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"requireModule('a')", "requireModule('a', currentScriptDir)"},
      {"x = requireModule('a');", "x = requireModule('a', currentScriptDir);"},
      {"myrequireModule('a')", "myrequireModule('a')"},
      {"_requireModule('a')", "_requireModule('a', currentScriptDir)"},
      {"9requireModule('a')", "9requireModule('a')"},
      {"f(requireModule(g('a')))", "f(requireModule(g('a', currentScriptDir)))"},
      {"requireModule('a\n')", "requireModule('a\n')"},
      {"requireModule('a')requireModule('b')", "requireModule('a', currentScriptDir)requireModule('b')"},
      {"a(requireModule('x'), requireModule('y'))",
       "a(requireModule('x', currentScriptDir), requireModule('y', currentScriptDir))"},
      {"no calls here", "no calls here"},
  };
  for (const auto& c : cases) EXPECT_EQ(qn::jsbrt::rewriteRequireModuleCalls(c.in), c.out) << c.in;
}

TEST(RequireRewriteTest, LargeModulesDoNotExhaustTheStack) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "var v" + std::to_string(i) + " = requireModule('m" + std::to_string(i) + "');\n";
  // Four megabytes of spaces put a long stretch without any match between the many calls and the
  // last one.
  big += std::string(4 * 1024 * 1024, ' ');
  big += "requireModule('last')";
  std::string out = qn::jsbrt::rewriteRequireModuleCalls(big);
  EXPECT_NE(out.find("requireModule('m19999', currentScriptDir)"), std::string::npos);
  // The expected tail is 39 characters long, so this compares exactly the end of the output and
  // shows that the text after the spaces was still processed.
  EXPECT_EQ(out.compare(out.size() - 39, 39, "requireModule('last', currentScriptDir)"), 0);
}

class RequireTest : public RuntimeTest {};

TEST_F(RequireTest, RequireRunsAScriptAndReturnsItsValue) {
  // The last expression, 'value', is the script's completion value, and that is what require hands
  // back.
  writeBundleFile("req/plain.js", "globalThis.plainRuns = (globalThis.plainRuns || 0) + 1; 'value'");
  EXPECT_EQ(run("require('req/plain.js')").toString(), "value");
  EXPECT_EQ(run("require('req/plain.js'); plainRuns").toInt32(), 2) << "require does not cache";
}

TEST_F(RequireTest, RequiredScriptsRunUnderTheNameTheyWereGiven) {
  writeBundleFile("req/throws.js", "\n\nthrow new Error('boom in required script');");
  // The script swallows the exception, so the log is the only place left to see the error and the
  // name it was reported under.
  run("try { require('req/throws.js'); } catch (e) {}");
  std::string report = log.lineWith("boom in required script");
  ASSERT_FALSE(report.empty());
  EXPECT_TRUE(log.contains("req/throws.js")) << report;
  EXPECT_FALSE(log.contains(bundleDir() + "/req/throws.js")) << "the resolved path is not the script's name";
}

TEST_F(RequireTest, RequireRefusesNamesOutsideTheBundle) {
  writeBundleFile("../outside_bundle.js", "globalThis.escaped = true");
  run("try { require('../outside_bundle.js'); } catch (e) {}");
  EXPECT_EQ(run("typeof globalThis.escaped").toString(), "undefined");
  EXPECT_TRUE(log.contains("Failed to require file '../outside_bundle.js', not found!"));
  run("try { require('/etc/hostname'); } catch (e) {}");
  EXPECT_TRUE(log.contains("Failed to require file '/etc/hostname', not found!"));
}

TEST_F(RequireTest, ModulesAreFoundWithSuffixAndCachedByFullPath) {
  writeBundleFile("utils.js", "globalThis.utilsRuns = (globalThis.utilsRuns || 0) + 1; exports.answer = 42;");
  EXPECT_EQ(run("requireModule('utils').answer").toInt32(), 42);
  EXPECT_EQ(run("requireModule('utils.js').answer").toInt32(), 42) << "no second suffix";
  // Strict equality on the exports shows that both spellings reach one cache entry, not two equal
  // copies.
  EXPECT_EQ(run("requireModule('utils') === requireModule('utils.js')").toBoolean(), true);
  EXPECT_EQ(run("utilsRuns").toInt32(), 1) << "the file ran once";

  // The new VM starts with fresh globals, so a count of 1 afterwards can only come from running
  // the file again.
  restartVM();
  EXPECT_EQ(run("requireModule('utils').answer").toInt32(), 42);
  EXPECT_EQ(run("utilsRuns").toInt32(), 1) << "a new VM loads the module again";
}

TEST_F(RequireTest, NestedModulesResolveNextToTheirCaller) {
  // The caller sits in pkg, where 'lib' is a directory that resolves to its index.js and 'helper'
  // gains the .js suffix. currentScriptDir is the full path of that directory, without a trailing
  // slash.
  writeBundleFile("pkg/main.js",
                  "var lib = requireModule('lib'); var helper = requireModule('helper');\n"
                  "window.module.exports = { lib: lib.name, helper: helper.name, dir: currentScriptDir };");
  writeBundleFile("pkg/lib/index.js", "exports.name = 'lib/index';");
  writeBundleFile("pkg/helper.js", "exports.name = 'helper';");
  se::Value out = run("var m = requireModule('pkg/main'); [m.lib, m.helper, m.dir].join('|')");
  EXPECT_EQ(out.toString(), "lib/index|helper|" + bundleDir() + "/pkg");

  // A name found on the search paths wins over the file next to the caller.
  writeBundleFile("shadowed.js", "exports.name = 'from the search path';");
  writeBundleFile("pkg2/shadowed.js", "exports.name = 'next to the caller';");
  writeBundleFile("pkg2/main.js", "window.module.exports = requireModule('shadowed').name;");
  EXPECT_EQ(run("requireModule('pkg2/main')").toString(), "from the search path");
}

TEST_F(RequireTest, ModuleDirectoryIsPassedAsDataEvenWithQuotes) {
  // The directory on disk is named it's\dir. Pasted unescaped into a quoted script string, the
  // quote would end that string and the backslash would start an escape.
  writeBundleFile("it's\\dir/mod.js", "exports.dir = currentScriptDir;");
  // The backslash is escaped twice, once for C++ and once for script: four in this literal become
  // two in the script text and one in the name.
  se::Value out = run("requireModule(\"it's\\\\dir/mod\").dir");
  EXPECT_EQ(out.toString(), bundleDir() + "/it's\\dir");
}

TEST_F(RequireTest, ExportsFunctionAndFailures) {
  writeBundleFile("fn.js", "window.module.exports = function() { return 'called'; };");
  EXPECT_EQ(run("requireModule('fn')()").toString(), "called");

  writeBundleFile("throws.js", "globalThis.throwRuns = (globalThis.throwRuns || 0) + 1; throw new Error('boom');");
  EXPECT_EQ(run("typeof requireModule('throws')").toString(), "undefined");
  EXPECT_TRUE(log.contains("[ERROR] Failed to invoke moduleRequire"));
  // Without this clear, the failure line of the first attempt would still be found after the
  // second one.
  log.clear();
  // The module is not run again after its failure: the second call finds the cached entry, yields
  // undefined exports and logs nothing.
  EXPECT_EQ(run("typeof requireModule('throws')").toString(), "undefined");
  EXPECT_FALSE(log.contains("Failed to invoke moduleRequire")) << "the cached failure is a success";
  EXPECT_EQ(run("throwRuns").toInt32(), 1);

  log.clear();
  EXPECT_EQ(run("typeof requireModule('missing_module')").toString(), "undefined");
  EXPECT_TRUE(log.contains("doModuleRequire missing_module, buffer is empty!"));
}

TEST_F(RequireTest, ModulesCannotClimbOutOfTheBundle) {
  writeBundleFile("../climb.js", "exports.bad = true;");
  EXPECT_EQ(run("typeof requireModule('../climb')").toString(), "undefined");
  EXPECT_TRUE(log.contains("doModuleRequire ../climb, buffer is empty!"));
  // Passing the bundle's parent as the caller's directory gives no way around the check either.
  EXPECT_EQ(run("typeof requireModule('climb', '" + bundleDir() + "/..')").toString(), "undefined");
}

// A file named "..jsc" in the bundle is the encrypted twin of the names ".." and "../x" (the twin is cut at
// the last '.'); the resolver used to map it back to the bundle's parent.
TEST_F(RequireTest, TwinsNeverLeadAboveTheBundle) {
  writeBundleFile("..jsc", "not a script");
  writeBundleFile("../twin_escape", "globalThis.twinEscaped = true");
  for (const char* name : {"..", "../twin_escape"}) {
    SCOPED_TRACE(name);
    // An empty string is how resolveScriptName refuses a name.
    EXPECT_EQ(qn::jsbrt::resolveScriptName(name), "");
    log.clear();
    run(std::string("try { require('") + name + "'); } catch (e) {}");
    EXPECT_TRUE(log.contains(std::string("Failed to require file '") + name + "', not found!"));
  }
  EXPECT_EQ(run("typeof globalThis.twinEscaped").toString(), "undefined");
  EXPECT_EQ(run("typeof requireModule('../twin_escape')").toString(), "undefined");

  // Twins that stay beside their name still resolve to the name's own place.
  writeBundleFile("tw/only.jsc", "x");
  writeBundleFile("tw/dir.d/inner", "x");
  writeBundleFile("tw/dir.jsc", "x");
  // The third row cuts at the dot in dir.d, so its twin is found at tw/dir.jsc, yet the result
  // keeps the requested name. The last row climbs from tw/dir.d past tw and the bundle to the
  // bundle's parent, and is refused.
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"tw/only.js", bundleDir() + "/tw/only.js"},
      {"tw/dir.d/inner", bundleDir() + "/tw/dir.d/inner"},  // the name itself exists
      {"tw/dir.d/missing", bundleDir() + "/tw/dir.d/missing"},  // its twin is tw/dir.jsc
      {"tw/dir.d/../../..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qn::jsbrt::resolveScriptName(c.name), c.expected) << c.name;
}

TEST_F(RequireTest, RunScriptEntryRunsStartUpScripts) {
  writeBundleFile("boot.js", "globalThis.booted = 'yes'; 7");
  se::Value out;
  EXPECT_TRUE(jsb_run_script("boot.js", &out));
  EXPECT_EQ(out.toInt32(), 7);
  EXPECT_FALSE(jsb_run_script("not-there.js"));
}

}  // namespace
