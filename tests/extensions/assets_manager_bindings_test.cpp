// The hot-update script classes in real V8: the records, events, manifests and the manager's members with
// their argument rules, ownership across forced collections, and whole checks and updates driven from
// script against the loopback file server (verify callback, compare handles that fail, the concurrency
// limit at 0).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "SchedulerPump.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_extension_auto.h"
#include "bindings/kit/Kit.h"
#include "extensions/assets-manager/AssetsManagerEx.h"
#include "network/DownloadSupport.h"
#include "platform/FileUtils.h"
#include "support/DownloadTestServer.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using qn::extension::AssetsManagerEx;
using qn::extension::EventAssetsManagerEx;
using qn::extension::Manifest;

// Builds a manifest by plain concatenation with no JSON escaping, so versions, URLs and asset
// names must hold no quotes or backslashes. The md5 and size come from the contents given, so an
// asset {"a.txt", "alpha"} is listed with the digest of "alpha" and size 5 and agrees with the
// file the server hands out.
std::string manifestJson(const std::string& version, const std::string& base,
                         const std::vector<std::pair<std::string, std::string>>& assets) {
  std::string j = "{\"version\": \"" + version + "\", \"packageUrl\": \"" + base + "/files/\"," +
                  "\"remoteManifestUrl\": \"" + base + "/files/project.manifest\"," +
                  "\"remoteVersionUrl\": \"" + base + "/files/version.manifest\", \"searchPaths\": [\"res\"]," +
                  "\"assets\": {";
  for (size_t i = 0; i < assets.size(); ++i) {
    // The comma goes before every asset but the first. One operand has to be a std::string,
    // because two string literals cannot be added.
    j += (i ? "," : "") + std::string("\"") + assets[i].first + "\": {\"md5\": \"" + qn::test::md5Hex(assets[i].second) +
         "\", \"size\": " + std::to_string(assets[i].second.size()) + "}";
  }
  return j + "}}";
}

// Fixture with a file server, a temporary directory, a scheduler and a script engine for each
// test. Scripts reach the directory and the server through the globals dir and base. Downloads
// advance while a test pumps the scheduler, so a test that expects them has to wait with
// pumpUntil.
class AssetsManagerBindingsTest : public qn::test::ScriptTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    // The closing slash is part of dir; the C++ code and the scripts both append names to it
    // directly, as in dir + 'hot'.
    dir = qn::test::makeTempDir("hot-update-script") + "/";
    fu = qn::FileUtils::getInstanceOrCreate();
    // Read before a test can change the search paths, and put back in TearDown, so that the next
    // test starts from the same list.
    savedSearchPaths = fu->getSearchPaths();
    fu->setWritablePath(dir + "writable/");
    std::filesystem::create_directories(dir + "writable/");
    // In place before the base SetUp and before any script runs, so a manager made by a test finds
    // this scheduler.
    scheduler = qn::test::installEngineScheduler();
    qn::test::ScriptTest::SetUp();
    // Comes after the base SetUp because run needs the engine. Both values are pasted between
    // single quotes unescaped, so neither may contain a quote or a backslash.
    run("globalThis.dir = '" + dir + "'; globalThis.base = '" + server.base() + "';");
  }
  void TearDown() override {
    // Pumped ahead of the base TearDown, so that work run here still finds the script engine in
    // place.
    qn::test::pumpFor(scheduler, std::chrono::milliseconds(0));
    qn::test::ScriptTest::TearDown();
    fu->setSearchPaths(savedSearchPaths);
    // Clears the source so that a later test does not pick up this fixture's scheduler.
    qn::network::setEngineSchedulerSource(nullptr);
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, so a
    // leftover file does not fail the test.
    std::filesystem::remove_all(dir, ec);
  }
  void addRegistrations() override { engine->addRegisterCallback(register_all_extension); }

  // Runs code that must end in a real string; numbers have to go through String() or join first.
  // Another type records a failure that quotes the code and gives an empty string, and the test
  // carries on.
  std::string str(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isString()) << code;
    return v.isString() ? v.toString() : std::string();
  }
  // Accepts real booleans only. A chain such as x && y that stops at undefined is reported as a
  // failure instead of passing quietly as false.
  bool truth(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isBoolean()) << code;
    return v.isBoolean() && v.toBoolean();
  }
  // Gives the native object behind a script object, or null when the result is no object or wraps
  // nothing, which is how the tests recognise a refused constructor. The cast is unchecked, so T
  // must be the class that the code creates. The pointer does not keep its object alive.
  template <typename T>
  T* native(const std::string& code) {
    se::Value v = run(code);
    return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
  }
  // Returns what was logged since the last call and empties the log. Tests call it once with the
  // result dropped to discard earlier output, then compare exactly what the next step logs.
  Lines lines() {
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  // Several rounds, because an object freed in one round may release others that can only be freed
  // in the next.
  void collectAll() {
    for (int i = 0; i < 3; ++i) collect();
  }
  // Evaluates the script condition again while pumping and gives up after 20 seconds, so callers
  // must check the result. The call inside is qualified because this member hides the free
  // function of the same name.
  bool pumpUntil(const std::string& condition) {
    return qn::test::pumpUntil(scheduler, [&] { return run(condition).toBoolean(); }, std::chrono::seconds(20));
  }
  // Creates the parent directories first. Binary mode keeps the bytes as given, so that no newline
  // translation changes what is read back.
  static void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, the same as an empty file; the full update test
  // relies on this to show that a.txt was not stored.
  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A packaged 1.0 (two assets) and a published 1.1 (one changed, one new).
  void publishUpdate() {
    // Between the two lists a.txt keeps its digest, b.txt grows from 5 to 7 bytes and c/d.txt is
    // new, so an update has exactly two files to fetch. The nested name also makes the manager
    // create a directory.
    const std::vector<std::pair<std::string, std::string>> oldAssets{{"a.txt", "alpha"}, {"b.txt", "bravo"}};
    const std::vector<std::pair<std::string, std::string>> newAssets{
        {"a.txt", "alpha"}, {"b.txt", "bravo 2"}, {"c/d.txt", "delta"}};
    // The manifest alone is written to the package; the packaged assets themselves are not on
    // disk.
    writeFile(dir + "pkg/project.manifest", manifestJson("1.0", server.base(), oldAssets));
    server.setFile("project.manifest", manifestJson("1.1", server.base(), newAssets));
    // The version file carries nothing but the version, enough to tell that 1.1 is published
    // before the full manifest is read.
    server.setFile("version.manifest", "{\"version\": \"1.1\"}");
    for (const auto& a : newAssets) server.setFile(a.first, a.second);
  }

  // Constructed with the fixture, so its address is known when SetUp passes it to script.
  qn::test::DownloadTestServer server;
  std::string dir;
  qn::FileUtils* fu{nullptr};
  std::vector<std::string> savedSearchPaths;
  std::shared_ptr<qn::Scheduler> scheduler;
};

// Expected log lines for an argument that cannot be converted. The # stands where the log has a
// source line number, so edits to the bindings do not break the comparison.
Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_extension_auto: Line: #, Function: " + binding,
          "Error processing arguments"};
}
Lines invoke(const std::string& binding) { return {"E/ [ERROR] Failed to invoke " + binding}; }
// Expected lines for a refused constructor: the first names the script class, the second the
// native binding. When an argument of the wrong type is the cause, the failure lines come before
// these.
Lines illegal(const std::string& scriptClass, const std::string& ctor) {
  return {"[SE_ERROR]  (bindings/auto/jsb_extension_auto, #): Illegal arguments for construction of " + scriptClass,
          "E/ [ERROR] Failed to invoke " + ctor};
}
// Joins groups of expected lines in the order given; the tests compare whole lists, so order
// counts.
Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(AssetsManagerBindingsTest, RegistersSixClassesOnJsbAndTheConformanceTable) {
  EXPECT_EQ(str("['EventAssetsManager', 'DownloadUnit', 'ManifestAsset', 'Manifest', 'AssetsManager']"
                ".filter(function(n) { return jsb[n].__isJSB === true; }).join(',')"),
            "EventAssetsManager,DownloadUnit,ManifestAsset,Manifest,AssetsManager");
  EXPECT_TRUE(truth("typeof jsb.Manifest.AssetDiff === 'function' && jsb.Manifest.AssetDiff.__isJSB === true && "
                    "jsb.AssetDiff === undefined && typeof jsb.AssetsManager.create === 'function'"));
  // Each class global must be set and must be the same class that the registry finds under the
  // native type's name.
  const struct {
    se::Class* cls;
    const char* type;
  } globals[] = {
      {js_qn_extension_EventAssetsManagerEx_class, typeid(EventAssetsManagerEx).name()},
      {js_qn_extension_DownloadUnit_class, typeid(qn::extension::DownloadUnit).name()},
      {js_qn_extension_ManifestAsset_class, typeid(qn::extension::ManifestAsset).name()},
      {js_qn_extension_Manifest_class, typeid(Manifest).name()},
      {js_qn_extension_Manifest_AssetDiff_class, typeid(Manifest::AssetDiff).name()},
      {js_qn_extension_AssetsManagerEx_class, typeid(AssetsManagerEx).name()},
  };
  for (const auto& g : globals) {
    ASSERT_NE(g.cls, nullptr) << g.type;
    EXPECT_EQ(se::JSBClassRegistry::find(g.type), g.cls) << g.type;
  }

  std::ifstream in(QUARN_SOURCE_DIR "/tests/extensions/jsb_extension_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # in the table are skipped; the rest must match
    // character for character.
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  Lines installed;
  // Lines are gathered class by class, so the table file must list the classes in this order, and
  // within a class in the order the bindings were installed.
  for (const char* cls : {"EventAssetsManager", "DownloadUnit", "ManifestAsset", "Manifest", "AssetDiff", "AssetsManager"}) {
    // The trailing space ends the class name; without it "Manifest" would also match the lines of
    // "ManifestAsset".
    const std::string prefix = std::string(cls) + " ";
    for (const auto& l : qn::kit::installedBindings()) {
      if (l.compare(0, prefix.size(), prefix) == 0) installed.push_back(l);
    }
  }
  EXPECT_EQ(installed, table);
  if (installed != table) {
    for (const auto& l : installed) std::cout << l << "\n";  // the table as installed, to review
  }
}

TEST_F(AssetsManagerBindingsTest, RecordsRoundTripTheirFields) {
  struct Case {
    const char* code;
    const char* result;
    Lines log;
  };
  // The cases share the script variables u, a and d, so their order matters. Setting a.path to
  // true is refused and empties it, which is why the later d.asset = a shows an empty path next to
  // md5 "m" and size 12. Assigning a plain object merges: {md5: 'other'} leaves the size 3 from
  // the case before. Assigning 5 is refused as a whole and d keeps its old value.
  const Case cases[] = {
      {"var u = new jsb.DownloadUnit(1, 2); [u.srcUrl, u.storagePath, u.customId, u.size].join('|')", "|||0", {}},
      {"u.srcUrl = 3; u.size = '2.5'; u.customId = 'id'; [u.srcUrl, u.size, u.customId].join('|')", "3|2.5|id", {}},
      {"u.storagePath = 'p'; u.storagePath = {}; JSON.stringify(u.storagePath)", "\"\"",
       cat({failure("js_qn_extension_DownloadUnit_storagePath_set"), invoke("js_qn_extension_DownloadUnit_storagePath_set")})},
      {"var a = new jsb.ManifestAsset('x'); JSON.stringify([a.md5, a.path, a.compressed, a.size, a.downloadState])",
       "[\"\",\"\",false,0,0]", {}},
      {"a.md5 = 'm'; a.path = 'p'; a.compressed = 1; a.size = 12; a.downloadState = '2';"
       "JSON.stringify([a.md5, a.path, a.compressed, a.size, a.downloadState])",
       "[\"m\",\"p\",true,12,2]", {}},
      {"a.path = true; a.path", "", cat({failure("js_qn_extension_ManifestAsset_path_set"), invoke("js_qn_extension_ManifestAsset_path_set")})},
      // AssetDiff: on the Manifest class; "asset" reads a fresh plain copy every time.
      {"var d = new jsb.Manifest.AssetDiff(); JSON.stringify(d.asset) + d.type",
       "{\"md5\":\"\",\"path\":\"\",\"compressed\":false,\"size\":0,\"downloadState\":0}0", {}},
      {"d.asset !== d.asset && !(d.asset instanceof jsb.ManifestAsset) ? 'copies' : 'same'", "copies", {}},
      {"d.asset.md5 = 'changed'; d.asset.md5", "", {}},
      {"d.asset = {md5: 'abc', size: 3}; d.type = 2; JSON.stringify(d.asset) + d.type",
       "{\"md5\":\"abc\",\"path\":\"\",\"compressed\":false,\"size\":3,\"downloadState\":0}2", {}},
      {"d.asset = {md5: 'other'}; JSON.stringify(d.asset)",
       "{\"md5\":\"other\",\"path\":\"\",\"compressed\":false,\"size\":3,\"downloadState\":0}", {}},
      // A refused md5 empties it, the other given fields are still written, and the setter fails.
      {"d.asset = {md5: true, path: 'q', downloadState: 1}; JSON.stringify(d.asset)",
       "{\"md5\":\"\",\"path\":\"q\",\"compressed\":false,\"size\":3,\"downloadState\":1}",
       cat({failure("js_qn_extension_Manifest_AssetDiff_asset_set"), invoke("js_qn_extension_Manifest_AssetDiff_asset_set")})},
      {"d.asset = a; JSON.stringify(d.asset)", "{\"md5\":\"m\",\"path\":\"\",\"compressed\":true,\"size\":12,\"downloadState\":2}", {}},
      {"d.asset = 5; d.asset.md5", "m",
       cat({failure("js_qn_extension_Manifest_AssetDiff_asset_set"), invoke("js_qn_extension_Manifest_AssetDiff_asset_set")})},
  };
  lines();
  for (const auto& c : cases) {
    // The script must run before the log is read, since the second check looks at what this one
    // produced.
    EXPECT_EQ(str(c.code), c.result) << c.code;
    EXPECT_EQ(lines(), c.log) << c.code;
  }
}

TEST_F(AssetsManagerBindingsTest, EventsConstructByCountAndAnswerWithoutAManager) {
  struct Case {
    const char* args;
    const char* result;  // code|assetId|message|curle|curlm|manager, or null when refused
    Lines log;
  };
  // Three to seven arguments are accepted, and the ones left out read as empty or 0. Two or eight
  // match no constructor and log only the illegal lines. A fitting count with a wrong type logs
  // the failed overload first; __SWIG_3 is the form with four arguments, __SWIG_4 the one with
  // three.
  const Case cases[] = {
      {"'e', null, 5", "5|||0|0|null", {}},
      {"'e', undefined, 6, 'id'", "6|id||0|0|null", {}},
      {"'e', null, 7, 'id', 'msg'", "7|id|msg|0|0|null", {}},
      {"'e', null, 7, 'id', 'msg', 28", "7|id|msg|28|0|null", {}},
      {"'e', new jsb.AssetsManager('', dir + 's'), 7, 'id', 'msg', 28, 3", "7|id|msg|28|3|manager", {}},
      {"'e', null", nullptr, illegal("EventAssetsManager", "js_new_qn_extension_EventAssetsManagerEx")},
      {"'e', null, 1, '', '', 0, 0, 0", nullptr, illegal("EventAssetsManager", "js_new_qn_extension_EventAssetsManagerEx")},
      {"'e', null, 1, {}", nullptr,
       cat({failure("js_new_qn_extension_EventAssetsManagerEx__SWIG_3"),
            illegal("EventAssetsManager", "js_new_qn_extension_EventAssetsManagerEx")})},
      {"'e', new jsb.Manifest(), 1", nullptr,
       cat({failure("js_new_qn_extension_EventAssetsManagerEx__SWIG_4"),
            illegal("EventAssetsManager", "js_new_qn_extension_EventAssetsManagerEx")})},
  };
  lines();
  for (const auto& c : cases) {
    // The event is stored in a global so that the checks below can read it in separate scripts.
    auto* event = native<EventAssetsManagerEx>(std::string("globalThis.ev = new jsb.EventAssetsManager(") + c.args + "); ev");
    if (c.result == nullptr) {
      EXPECT_EQ(event, nullptr) << c.args;
    } else {
      ASSERT_NE(event, nullptr) << c.args;
      EXPECT_EQ(str("[ev.getEventCode(), ev.getAssetId(), ev.getMessage(), ev.getCURLECode(), ev.getCURLMCode(), "
                    "ev.getAssetsManagerEx() === null ? 'null' : (ev.getAssetsManagerEx() instanceof jsb.AssetsManager ?"
                    " 'manager' : '?')].join('|')"),
                c.result)
          << c.args;
      // Progress of an event without a manager, or of a manager with nothing to download: 0 and false,
      // never NaN.
      EXPECT_EQ(str("JSON.stringify([ev.isResuming(), ev.getPercent(), ev.getPercentByFile(), ev.getDownloadedBytes(),"
                    " ev.getTotalBytes(), ev.getDownloadedFiles(), ev.getTotalFiles()])"),
                "[false,0,0,0,0,0,0]")
          << c.args;
    }
    EXPECT_EQ(lines(), c.log) << c.args;
  }
  // An extra argument to a getter is refused, with the count it got and the count it expects in
  // the log.
  run("ev.getEventCode(1)");
  EXPECT_EQ(lines(), Lines({"[SE_ERROR]  (bindings/auto/jsb_extension_auto, #): wrong number of arguments: 1, was expecting 0",
                            "E/ [ERROR] Failed to invoke js_qn_extension_EventAssetsManager_getEventCode"}));
}

TEST_F(AssetsManagerBindingsTest, ManifestsParseAndRefuseBadConstruction) {
  publishUpdate();
  auto* m = native<Manifest>("globalThis.m = new jsb.Manifest(dir + 'pkg/project.manifest'); m");
  ASSERT_NE(m, nullptr);
  // The root is the directory of the manifest file with its closing slash, taken from the path
  // passed in and not from the JSON.
  EXPECT_EQ(str("[m.isLoaded(), m.isVersionLoaded(), m.getVersion(), m.getPackageUrl() === base + '/files/',"
                " m.getManifestFileUrl() === base + '/files/project.manifest', m.getVersionFileUrl() === base + "
                "'/files/version.manifest', m.getManifestRoot() === dir + 'pkg/'].join('|')"),
            "true|true|1.0|true|true|true|true");
  // The root itself comes first, then each listed search path below it with a slash added, so
  // "res" becomes dir + 'pkg/res/'.
  EXPECT_TRUE(truth("var sp = m.getSearchPaths(); Array.isArray(sp) && sp.length === 2 && sp[0] === dir + 'pkg/' && "
                    "sp[1] === dir + 'pkg/res/'"))
      << str("JSON.stringify(m.getSearchPaths())");
  EXPECT_EQ(str("m.setUpdating(true); String(m.isUpdating())"), "true");
  EXPECT_EQ(str("var e = new jsb.Manifest(); [e.isLoaded(), e.getVersion()].join('|')"), "false|");
  // With two arguments the first is the JSON text and the second the root. A version alone is
  // enough for the manifest to count as loaded.
  EXPECT_EQ(str("var t = new jsb.Manifest('{\"version\": \"3.2\"}', dir); [t.isLoaded(), t.getVersion()].join('|')"),
            "true|3.2");
  // A second parse replaces the result of the first: the version goes from 4.0 to the 1.0 of the
  // packaged file.
  EXPECT_EQ(str("t.parseJSONString('{\"version\": \"4.0\"}', dir); t.parseFile(dir + 'pkg/project.manifest');"
                " t.getVersion()"),
            "1.0");
  lines();
  // A refused constructor still hands script an object, but one with no native manifest behind it.
  EXPECT_EQ(run("new jsb.Manifest('a', 'b', 'c')").toObject()->getPrivateData(), nullptr);
  EXPECT_EQ(lines(), illegal("Manifest", "js_new_qn_extension_Manifest"));
  run("new jsb.Manifest({})");
  EXPECT_EQ(lines(), cat({failure("js_new_qn_extension_Manifest__SWIG_0"), illegal("Manifest", "js_new_qn_extension_Manifest")}));
}

TEST_F(AssetsManagerBindingsTest, ManagersConstructLoadManifestsAndKeepTheirSettings) {
  publishUpdate();
  lines();
  // Construction forms.
  EXPECT_NE(native<AssetsManagerEx>("new jsb.AssetsManager(dir + 'pkg/project.manifest', dir + 'hot')"), nullptr);
  // Null is accepted as the compare handle, the same as leaving it out; a number, as in the check
  // further down, is not.
  EXPECT_NE(native<AssetsManagerEx>("new jsb.AssetsManager(dir + 'pkg/project.manifest', dir + 'hot', null)"), nullptr);
  EXPECT_NE(native<AssetsManagerEx>("new jsb.AssetsManager('', dir + 'hot', function(a, b) { return 0; })"), nullptr);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(native<AssetsManagerEx>("new jsb.AssetsManager('', dir + 'hot', 5)"), nullptr);
  EXPECT_EQ(lines(), cat({failure("js_new_qn_extension_AssetsManagerEx__SWIG_1"),
                          illegal("AssetsManager", "js_new_qn_extension_AssetsManagerEx")}));
  EXPECT_EQ(native<AssetsManagerEx>("new jsb.AssetsManager('x')"), nullptr);
  EXPECT_EQ(lines(), illegal("AssetsManager", "js_new_qn_extension_AssetsManagerEx"));

  // create: each call a new manager owned by its script object (past the release pool's reference).
  auto* created = native<AssetsManagerEx>("globalThis.c1 = jsb.AssetsManager.create('', dir + 'hot'); c1");
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(truth("c1 !== jsb.AssetsManager.create('', dir + 'hot') && c1 instanceof jsb.AssetsManager"));

  // No local manifest until one is loaded; both forms of loadLocalManifest.
  EXPECT_TRUE(truth("c1.getLocalManifest() === null && c1.getRemoteManifest() === null && c1.getState() === 0"));
  EXPECT_TRUE(truth("c1.getStoragePath() === dir + 'hot/'"));
  // The failed load with an empty path leaves the manager in its first state, so the second load
  // in the same expression can still succeed.
  EXPECT_TRUE(truth("c1.loadLocalManifest('') === false && c1.loadLocalManifest(dir + 'pkg/project.manifest') === true"));
  EXPECT_TRUE(truth("var lm = c1.getLocalManifest(); lm instanceof jsb.Manifest && lm.getVersion() === '1.0' && "
                    "lm === c1.getLocalManifest()"));
  EXPECT_TRUE(truth("c1.loadLocalManifest(dir + 'pkg/project.manifest') === false"));  // past the first state
  // The form with a manifest object refuses an unloaded manifest and null without using up the
  // first state. The third call then succeeds and moves the storage path from hot/ to other/.
  EXPECT_TRUE(truth("globalThis.c2 = new jsb.AssetsManager('', dir + 'hot'); "
                    "c2.loadLocalManifest(new jsb.Manifest(), dir + 'other') === false && "
                    "c2.loadLocalManifest(null, dir + 'other') === false && "
                    "c2.loadLocalManifest(new jsb.Manifest(dir + 'pkg/project.manifest'), dir + 'other') === true && "
                    "c2.getStoragePath() === dir + 'other/' && c2.getLocalManifest().getVersion() === '1.0'"));
  lines();
  run("c2.loadLocalManifest(1, 2, 3)");
  EXPECT_EQ(lines(), Lines({"[SE_ERROR]  (bindings/auto/jsb_extension_auto, #): wrong number of arguments: 3",
                            "E/ [ERROR] Failed to invoke js_qn_extension_AssetsManager_loadLocalManifest"}));
  // One argument selects the overload that takes a path, and a plain object cannot be converted to
  // a string.
  run("c2.loadLocalManifest({})");
  EXPECT_EQ(lines(), cat({failure("js_qn_extension_AssetsManager_loadLocalManifest__SWIG_1"),
                          {"E/ [ERROR] Failed to invoke js_qn_extension_AssetsManager_loadLocalManifest"}}));
  // A remote manifest from script: compared at once.
  EXPECT_TRUE(truth("var codes = []; c2.setEventCallback(function(e) { codes.push(e.getEventCode()); });"
                    "c2.loadRemoteManifest(new jsb.Manifest('{\"version\": \"1.0\"}', dir)) === true && "
                    "codes.join() === '4' && c2.getState() === 12 && c2.getRemoteManifest().getVersion() === '1.0'"));

  // The limit reads back as stored.
  EXPECT_EQ(run("c1.setMaxConcurrentTask(-1); c1.getMaxConcurrentTask()").toInt32(), -1);
  // Read from the native side as well, to show that -1 was stored there unclamped.
  EXPECT_EQ(created->getMaxConcurrentTask(), -1);
  // Callback setters: a function or null; anything else is refused and the old callback stays.
  const char* setters[] = {"setVersionCompareHandle", "setVerifyCallback", "setEventCallback"};
  for (const char* setter : setters) {
    // Null and undefined are both accepted without a log line, so either can follow a function.
    run(std::string("c1.") + setter + "(function() {}); c1." + setter + "(null); c1." + setter + "(undefined)");
    EXPECT_TRUE(lines().empty()) << setter;
    run(std::string("c1.") + setter + "('f')");
    EXPECT_EQ(lines(), cat({failure(std::string("js_qn_extension_AssetsManager_") + setter),
                            invoke(std::string("js_qn_extension_AssetsManager_") + setter)}))
        << setter;
  }
  // The new function replaces the one that pushed 4, and the refused object leaves it in place.
  // The check then calls it once, which gives "4,kept".
  run("c2.setEventCallback(function(e) { codes.push('kept'); }); c2.setEventCallback({}); c2.checkUpdate()");
  EXPECT_EQ(str("codes.join()"), "4,kept") << "a refused value keeps the callback";
}

TEST_F(AssetsManagerBindingsTest, ScriptObjectsKeepWhatTheyWrapAcrossCollections) {
  publishUpdate();
  // A manifest handed out by a manager stays whole after the manager is gone.
  run("globalThis.kept = new jsb.AssetsManager(dir + 'pkg/project.manifest', dir + 'hot').getLocalManifest();"
      "globalThis.made = jsb.AssetsManager.create(dir + 'pkg/project.manifest', dir + 'made')");
  collectAll();
  EXPECT_EQ(str("kept.getVersion()"), "1.0");
  // A manager from create belongs to its script object: whole after collections, its manifest loaded.
  EXPECT_EQ(str("made.getStoragePath() === dir + 'made/' ? made.getLocalManifest().getVersion() : 'lost'"), "1.0");
  // An event kept past its callback holds its manager: the manager's script object and other owners may
  // all be gone, the event still reads a live manager.
  auto* manager = native<AssetsManagerEx>("var mgr = new jsb.AssetsManager('', dir + 'hot'); globalThis.events = [];"
                                          "mgr.setEventCallback(function(e) { events.push(e); });"
                                          "mgr.checkUpdate(); mgr");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(run("events.length").toInt32(), 1) << "no local manifest: event 0";
  // Drops the script's own reference. From here the manager is reached through the stored event,
  // and the raw pointer above is not used again.
  run("mgr = null");
  collectAll();
  EXPECT_EQ(str("var e0 = events[0]; [e0.getEventCode(), e0.getPercent(), e0.getTotalFiles(),"
                " e0.getAssetsManagerEx() instanceof jsb.AssetsManager].join('|')"),
            "0|0|0|true");
  // The same manager reaches script as one object while it lives.
  EXPECT_TRUE(truth("events[0].getAssetsManagerEx() === events[0].getAssetsManagerEx()"));
  // An event constructed in script with the manager gives back that same script object, just like
  // an event the manager sent itself.
  EXPECT_TRUE(truth("var ev2 = new jsb.EventAssetsManager('x', events[0].getAssetsManagerEx(), 1);"
                    "ev2.getAssetsManagerEx() === events[0].getAssetsManagerEx()"));
}

// A whole update driven from script: events with codes, asset ids and progress; the storage directory holds
// the new version.
TEST_F(AssetsManagerBindingsTest, AScriptChecksAndUpdates) {
  publishUpdate();
  // The callbacks gather their findings in globals, and the C++ side checks them after pumping. A
  // progress value outside 0 to 1 adds a "bad progress" entry, which makes the exact list
  // comparison below fail.
  run(R"JS(
    globalThis.log = []; globalThis.selfOk = true;
    globalThis.am = new jsb.AssetsManager(dir + 'pkg/project.manifest', dir + 'hot');
    am.setEventCallback(function(e) {
      selfOk = selfOk && this === am && e.getAssetsManagerEx() === am;
      var p = e.getPercent(), f = e.getPercentByFile();
      if (!(p >= 0 && p <= 1 && f >= 0 && f <= 1)) log.push('bad progress ' + p + ' ' + f);
      log.push(e.getEventCode() + ':' + e.getAssetId());
    });
    globalThis.verified = [];
    am.setVerifyCallback(function(path, asset) {
      verified.push(asset.path + '|' + (path.indexOf(dir + 'hot_temp/') === 0) + '|' + typeof asset.md5 + '|' +
                    asset.compressed + '|' + asset.size);
      return true;
    });
    am.checkUpdate();
  )JS");
  // Looks for the whole entry "3:", code 3 with an empty asset id, so it cannot match part of
  // another entry.
  ASSERT_TRUE(pumpUntil("log.indexOf('3:') >= 0"));
  EXPECT_EQ(run("am.getState()").toInt32(), 9) << "a new version found is prepared at once (update ready)";
  run("am.update()");
  // Waits for success (8) or failure (9), so a failed update ends the wait early and shows up in
  // the checks that follow.
  ASSERT_TRUE(pumpUntil("log.indexOf('8:') >= 0 || log.indexOf('9:') >= 0"));
  EXPECT_TRUE(truth("selfOk"));
  // Code 5 entries are left out because their number varies from run to run, and the rest is
  // sorted because the two downloads may finish in either order.
  EXPECT_EQ(str("log.filter(function(l) { return l[0] !== '5'; }).sort().join(',')"), "3:,6:b.txt,6:c/d.txt,8:");
  // Files are verified while still in hot_temp/, beside the storage directory. The sizes are those
  // of "bravo 2" (7) and "delta" (5), and a.txt is not verified at all.
  EXPECT_EQ(str("verified.sort().join(',')"), "b.txt|true|string|false|7,c/d.txt|true|string|false|5");
  // After the update the new manifest has become the local one, hence version 1.1; both totals
  // count the two fetched files and not the three listed.
  EXPECT_EQ(str("[am.getState(), am.getTotalFiles(), am.getDownloadedFiles(), am.getLocalManifest().getVersion()]"
                ".join('|')"),
            "12|2|2|1.1");
  EXPECT_EQ(readAll(dir + "hot/b.txt"), "bravo 2");
  EXPECT_EQ(readAll(dir + "hot/c/d.txt"), "delta");
  EXPECT_EQ(readAll(dir + "hot/a.txt"), "") << "unchanged assets are not downloaded";
}

// A verify callback rejecting one file fails that asset; a verify callback that returns nothing rejects.
TEST_F(AssetsManagerBindingsTest, AVerifyCallbackRejectsAFile) {
  publishUpdate();
  // For c/d.txt the verify callback ends without a return, so its result is undefined. Calling
  // update without checkUpdate makes the manager do the check first.
  run(R"JS(
    globalThis.log = [];
    globalThis.am = new jsb.AssetsManager(dir + 'pkg/project.manifest', dir + 'hot');
    am.setEventCallback(function(e) { log.push(e.getEventCode() + ':' + e.getAssetId() + ':' + e.getMessage()); });
    am.setVerifyCallback(function(path, asset) { if (asset.path !== 'c/d.txt') return true; });
    am.update();
  )JS");
  // Code 9 ends an update with failures; it is awaited because the rejection of one file does not
  // stop the other.
  ASSERT_TRUE(pumpUntil("log.some(function(l) { return l[0] === '9'; })"));
  EXPECT_TRUE(truth("log.indexOf('7:c/d.txt:Asset file verification failed after downloaded') >= 0")) << str("log.join()");
  // The file that passed is still reported as updated, although the update as a whole fails and
  // ends in state 13.
  EXPECT_TRUE(truth("log.indexOf('6:b.txt:') >= 0"));
  EXPECT_EQ(run("am.getState()").toInt32(), 13);
  EXPECT_FALSE(std::filesystem::exists(dir + "hot/c/d.txt"));
}

// Compare handles that throw or answer with no number: the manager compares the versions itself, with an
// error line, and the update still happens. A handle that answers says what it says; limit 0 still downloads.
TEST_F(AssetsManagerBindingsTest, FailingCompareHandlesFallBackToTheManagersComparison) {
  struct Case {
    const char* handle;
    bool fallsBack;
    const char* firstEvent;  // 3 a new version, 4 up to date
  };
  // A negative answer means the local version is older, so -1 gives event 3, while 0 and '2',
  // converted to 2, give event 4. The fifth handle answers -1 only when called on the manager with
  // the local version first; a wrong call would return 0 and fail the case.
  const Case cases[] = {
      {"function(a, b) { throw new Error('no'); }", true, "3"},
      {"function(a, b) { }", true, "3"},
      {"function(a, b) { return 'soon'; }", true, "3"},
      {"function(a, b) { return {}; }", true, "3"},
      {"function(a, b) { return this === am && a === '1.0' && b === '1.1' ? -1 : 0; }", false, "3"},
      {"function(a, b) { return 0; }", false, "4"},
      {"function(a, b) { return '2'; }", false, "4"},
  };
  int n = 0;
  for (const auto& c : cases) {
    publishUpdate();
    // Each case gets its own storage directory, hot0 to hot6, so that none starts from the files
    // another case has stored.
    const std::string hot = "hot" + std::to_string(n++);
    lines();
    // The handle may refer to am although it is passed to the constructor, because it runs only
    // once update is called, after the assignment.
    run(std::string("globalThis.log = []; globalThis.am = new jsb.AssetsManager(dir + 'pkg/project.manifest', dir + '") +
        hot + "', " + c.handle + "); am.setMaxConcurrentTask(0);"
              "am.setEventCallback(function(e) { log.push(e.getEventCode()); }); am.update();");
    // Codes 4, 8 and 9 each end a run; code 3 does not, because the download follows it.
    ASSERT_TRUE(pumpUntil("log.some(function(c) { return c === 4 || c === 8 || c === 9; })")) << c.handle;
    // Takes the first verdict. String() turns a missing one into "undefined", so the comparison
    // fails with a readable value.
    EXPECT_EQ(str("String(log.filter(function(c) { return c === 3 || c === 4; })[0])"), c.firstEvent)
        << c.handle << ": " << str("log.join()");
    // Read once and kept, since a second call would return an empty list. The error line is
    // searched for among the others because its place in the log is not fixed.
    const Lines logged = lines();
    bool fellBack = false;
    for (const auto& l : logged) fellBack = fellBack || l.find("the version compare handle gave no number") != std::string::npos;
    EXPECT_EQ(fellBack, c.fallsBack) << c.handle;
    // Wrapped in std::string to compare the text; comparing the two pointers would not.
    if (std::string(c.firstEvent) == "3") {
      // The wait above also ends on failure, so success has to be checked separately. It shows
      // that a limit of 0 did not hold the downloads back.
      EXPECT_TRUE(truth("log.indexOf(8) >= 0")) << c.handle << ": " << str("log.join()");
      EXPECT_EQ(readAll(dir + hot + "/b.txt"), "bravo 2") << c.handle;
    }
  }
}

}  // namespace
