// The global script functions, jsb.* helpers, zip helpers and text codecs, and the module list.
#include <cstring>

#include <atomic>

#include "RuntimeRig.h"
#include "base/ZipUtils.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_module_register.h"
#include "base/threading/LegacyThreadPool.h"

using namespace qn::test;

namespace {

// Each override only appends a text for the request, so comparing one vector checks both which
// requests arrived and their order. Nothing here forwards to TestHost, so a recorded restart or
// exit has no further effect on the test.
class RecordingHost : public TestHost {
 public:
  void copyTextToClipboard(const std::string& text) override { requests.push_back("copy:" + text); }
  void setCursorEnabled(bool enabled) override { requests.push_back(enabled ? "cursor:on" : "cursor:off"); }
  void restartVM() override { requests.push_back("restart"); }
  void closeApplication() override { requests.push_back("close"); }
  void exitPlatform() override { requests.push_back("exit"); }
  void hideInputBox() override { requests.push_back("hide"); }
  std::vector<std::string> requests;
};

class GlobalFunctionsTest : public RuntimeTest {};

TEST_F(GlobalFunctionsTest, RequestsReachTheApplication) {
  RecordingHost recording;
  // The host is registered by address and this one lives on the test's stack, so the fixture's own
  // host has to be put back before the function returns, or the registered pointer would dangle.
  qn::ScriptRuntimeHost::setCurrent(&recording);
  // The arguments are deliberately not of the expected types: the number 12 is recorded as
  // "copy:12", 1 counts as true and null as false.
  run("jsb.copyTextToClipboard(12); jsb.setCursorEnabled(1); jsb.setCursorEnabled(null); jsb.hideInputBox();"
      "__restartVM(); __close(); __exit();");
  EXPECT_EQ(recording.requests, (std::vector<std::string>{"copy:12", "cursor:on", "cursor:off", "hide", "restart",
                                                          "close", "exit"}));
  EXPECT_TRUE(engine->isValid()) << "a restart is only requested; the application performs it later";
  qn::ScriptRuntimeHost::setCurrent(&host);
}

TEST_F(GlobalFunctionsTest, ModuleListInstallsTheNamespacesAndGlobals) {
  for (const char* ns : {"jsb", "gfx", "nr", "ns", "render", "n2d", "middleware", "spine"}) {
    EXPECT_EQ(run(std::string("typeof ") + ns).toString(), "object") << ns;
  }
  for (const char* cls : {"JavaScriptObjCBridge", "ScriptNativeBridge", "TextEncoder", "TextDecoder",
                          "jsb.NativeBufferAllocator", "jsb.JSBNativeDataHolder"}) {
    EXPECT_EQ(run(std::string("typeof ") + cls).toString(), "function") << cls;
  }
  EXPECT_EQ(run("__getOS()").toString(), "iOS");
  EXPECT_EQ(run("__getPlatform()").toInt32(), 4);
  EXPECT_EQ(run("__getOSVersion()").toString(), "16.4");
  EXPECT_EQ(run("__getCurrentLanguageCode()").toString(), "en-GB");
  EXPECT_EQ(run("__supportHPE()").toBoolean(), false);
  EXPECT_EQ(run("jsb.process.argv.join(' ')").toString(), "quarn run bundle");
  EXPECT_NE(jsb_get_image_thread_pool(), nullptr);
  EXPECT_EQ(jsb_get_image_thread_pool()->getThreadCount(), 3);
}

TEST_F(GlobalFunctionsTest, AScriptDefinedJsbObjectIsKept) {
  // The fixture's VM already has its modules, so it is taken down first. The callback then has to
  // be added before startVM(), because the script's own jsb object must exist by the time the
  // modules are installed.
  engine->cleanup();
  engine->addRegisterCallback([](se::Object* global) {
    se::HandleObject mine(se::Object::createPlainObject());
    mine->setProperty("mine", se::Value(true));
    global->setProperty("jsb", se::Value(mine.get()));
    return true;
  });
  startVM();
  EXPECT_EQ(run("jsb.mine === true && typeof jsb.loadImage === 'function'").toBoolean(), true);
}

// se::Object::attachObject through the link functions the registration puts on jsb: the owner keeps what is
// attached to it, once per attach, until it is detached as often, and an owner and a target that refers back
// to it go together once nothing else reaches them.
TEST_F(GlobalFunctionsTest, AttachedObjectsLiveAsLongAsTheirOwner) {
  se::Value owner = run("var owner = {}; owner");
  // The back property closes a cycle between target and owner. The WeakRef lets later steps ask
  // whether the target still exists without keeping it alive themselves.
  se::Value target = run("var target = { back: owner }; var seen = new WeakRef(target); target");
  ASSERT_TRUE(owner.isObject() && target.isObject());
  EXPECT_TRUE(owner.toObject()->attachObject(target.toObject()));
  EXPECT_TRUE(owner.toObject()->attachObject(target.toObject()));
  // Two references have to go, the native one and the script variable. After that only the
  // attachments to the owner can keep the target alive.
  target.setUndefined();
  run("target = null;");
  const char* const alive = "seen.deref() !== undefined";
  engine->garbageCollect();
  EXPECT_TRUE(run(alive).toBoolean()) << "kept by its owner";
  // detachObject needs the target itself, so a strong reference is taken for the call. It is
  // cleared again before the collection, since otherwise the target's survival would prove nothing
  // about the second attachment.
  se::Value again = run("seen.deref()");
  EXPECT_TRUE(owner.toObject()->detachObject(again.toObject()));
  again.setUndefined();
  engine->garbageCollect();
  EXPECT_TRUE(run(alive).toBoolean()) << "attached twice, detached once";
  // One attachment is still in place here. With both references to the owner gone, the owner holds
  // the target through that attachment and the target holds the owner through back, but nothing
  // outside reaches either.
  owner.setUndefined();
  run("owner = null;");
  engine->garbageCollect();
  EXPECT_FALSE(run(alive).toBoolean()) << "an owner and its target in a cycle go together";
}

// A link function the game put on its own jsb before the engine started stays in place.
TEST_F(GlobalFunctionsTest, AGameDefinedLinkFunctionIsKept) {
  engine->cleanup();
  engine->addRegisterCallback([](se::Object* global) {
    se::HandleObject mine(se::Object::createPlainObject());
    global->setProperty("jsb", se::Value(mine.get()));
    // The replacement adds up t.n, so a total of 5 after one attachObject() shows that it was
    // called once and got the target as its second argument.
    return se::ScriptEngine::getInstance()->evalString(
        "var links = 0; jsb.registerNativeRef = function (o, t) { links += t.n; };");
  });
  startVM();
  se::Value a = run("({})");
  se::Value b = run("({n: 5})");
  EXPECT_TRUE(a.toObject()->attachObject(b.toObject()));
  EXPECT_EQ(run("links").toInt32(), 5);
  // The game's pair is its own whole: the engine adds no half of another.
  EXPECT_EQ(run("typeof jsb.unregisterNativeRef").toString(), "undefined");
}

TEST_F(GlobalFunctionsTest, RestartGivesAFreshVmWithAFreshPool) {
  ASSERT_NE(jsb_get_image_thread_pool(), nullptr);
  double t1 = run("performance.now()").toDouble();
  double t2 = run("performance.now()").toDouble();
  EXPECT_GE(t2, t1);
  restartVM();
  // The new VM has a working pool of three workers of its own.
  qn::LegacyThreadPool* pool = jsb_get_image_thread_pool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->getThreadCount(), 3);
  // The task runs on a worker thread while this thread polls the counter, hence the atomic. The
  // lambda holds a reference to this local, so the test waits for the task before going on.
  std::atomic<int> ran{0};
  pool->pushTask([&ran](int) { ran.fetch_add(1); });
  EXPECT_TRUE(pumpUntil([&] { return ran.load() == 1; }));
  // Two typeof results and the argument count are joined into one string: "function" + "function"
  // + 3. The 3 stands for the entries "quarn", "run" and "bundle".
  EXPECT_EQ(run("typeof jsb.zipUtils.inflateMemory + typeof performance.now + jsb.process.argv.length").toString(),
            "functionfunction3");
  EXPECT_LT(run("performance.now()").toDouble(), 5000.0) << "the clock restarts with the VM";
}

// Putting typeof before each call turns an undefined return value into the string "undefined",
// which can be compared directly. The log is cleared for each case so that a line from an earlier
// case cannot satisfy a later one.
TEST_F(GlobalFunctionsTest, ArgumentChecksReportAndReturnUndefined) {
  struct Case {
    const char* code;
    const char* line;
  } cases[] = {
      {"jsb.openURL()", "wrong number of arguments: 0, was expecting 1"},
      {"jsb.openURL({})", "url is invalid!"},
      {"jsb.copyTextToClipboard(true)", "text is invalid!"},
      {"jsb.setCursorEnabled()", "Invalid number of arguments"},
      {"jsb.setCursorEnabled(true, 1)", "Invalid number of arguments"},
      {"jsb.saveByteCode('a.js')", "Invalid number of arguments"},
      {"jsb.saveByteCode({}, 'x.bc')", "Error processing arguments"},
      {"__isObjectValid()", "Invalid number of arguments: 0. Expecting: 1"},
      {"jsb.createExternalArrayBuffer()", "wrong number of arguments: 0, was expecting 1"},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(run(std::string("typeof ") + c.code).toString(), "undefined") << c.code;
    EXPECT_TRUE(log.contains(c.line)) << c.code;
    EXPECT_TRUE(log.contains("[ERROR] Failed to invoke")) << c.code;
  }
  // Not every unusual call is refused: a number is accepted as a URL and arrives as "1234", and
  // the surplus second argument of setPreferredFramesPerSecond is ignored.
  run("jsb.openURL(1234); jsb.setPreferredFramesPerSecond(30, 1);");
  ASSERT_EQ(host.openedURLs.size(), 1u);
  EXPECT_EQ(host.openedURLs[0], "1234");
  EXPECT_EQ(host.fps, 30);
  // A value that is not an object gets the plain answer false, unlike the call without arguments
  // in the table above, which is reported as an error.
  EXPECT_EQ(run("__isObjectValid(5)").toBoolean(), false);
  EXPECT_EQ(run("__isObjectValid(new JavaScriptObjCBridge())").toBoolean(), true);
}

TEST_F(GlobalFunctionsTest, ExternalArrayBuffers) {
  // A length of zero gives null instead of an empty buffer, so a script has to check the result
  // before making a view on it.
  EXPECT_TRUE(run("jsb.createExternalArrayBuffer(0)").isNull());
  EXPECT_EQ(run("var b = new Uint8Array(jsb.createExternalArrayBuffer(16)); b.length + ':' + b.every(x => x === 0)")
                .toString(),
            "16:true");
}

TEST_F(GlobalFunctionsTest, InputBoxOptions) {
  log.clear();
  // The options lack the multiple flag, so the request is refused before it reaches the host. The
  // next call adds the flag but no font size, and the host then receives the default of 20.
  run("jsb.showInputBox({defaultValue: 'a', maxLength: 3})");
  EXPECT_TRUE(log.contains("multiple is invalid!"));
  EXPECT_TRUE(host.shown.empty());
  run("jsb.showInputBox({defaultValue: 'a', maxLength: 3, multiple: false})");
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].fontSize, 20u);
  EXPECT_EQ(host.shown[0].maxLength, 3);
  log.clear();
  // The underline colour may be left out, as the previous call shows, but a bad one refuses the
  // whole request: the host still has just the one box from before.
  run("jsb.showInputBox({defaultValue: 'a', maxLength: 3, multiple: true, underlineColor: 'red'})");
  EXPECT_TRUE(log.contains("underlinrColor is invalid!"));
  EXPECT_EQ(host.shown.size(), 1u);
}

TEST_F(GlobalFunctionsTest, SaveByteCodeStaysInsideTheWritableDirectory) {
  writeBundleFile("sbc/src.js", "'from cache'");
  EXPECT_EQ(run("jsb.saveByteCode('sbc/src.js', 'out/src.bc')").toBoolean(), true);
  EXPECT_TRUE(fileExists(writableDir() + "/out/src.bc"));
  se::Value out;
  // Running the saved file yields the value of the script's last expression, so "from cache" shows
  // that the byte code holds the real source and was not merely written.
  EXPECT_TRUE(engine->runByteCodeFile(writableDir() + "/out/src.bc", &out));
  EXPECT_EQ(out.toString(), "from cache");

  // The paths cover a plain climb, an absolute path and one that starts inside the directory.
  // "out/../../escape.bc" goes into out, back up, and up once more, so it names the same file as
  // "../escape.bc", the one checked after the loop.
  for (const char* dst : {"../escape.bc", "/tmp/escape.bc", "out/../../escape.bc"}) {
    log.clear();
    EXPECT_EQ(run(std::string("typeof jsb.saveByteCode('sbc/src.js', '") + dst + "')").toString(), "undefined") << dst;
    EXPECT_TRUE(log.contains("destination is outside the writable path")) << dst;
  }
  EXPECT_FALSE(fileExists(writableDir() + "/../escape.bc"));
}

TEST_F(GlobalFunctionsTest, DumpOfTheNativePointerMap) {
  // Both objects are stored on globalThis so that a collection cannot remove them from the map
  // before the dump.
  run("globalThis.keep = [new JavaScriptObjCBridge(), new ScriptNativeBridge()];");
  log.clear();
  run("jsb.dumpNativePtrToSeObjectMap()");
  EXPECT_TRUE(log.contains(">>> total: "));
  EXPECT_TRUE(log.contains("Dump (native -> jsobj) map begin"));
  EXPECT_TRUE(log.contains("Dump (native -> jsobj) map end"));
  // The dump depends on the log level: with INFO set, the same call writes no total.
  qn::logLevel = qn::LogLevel::INFO;
  log.clear();
  run("jsb.dumpNativePtrToSeObjectMap()");
  EXPECT_FALSE(log.contains(">>> total"));
}

TEST_F(GlobalFunctionsTest, PvrKeyPartIndexIsChecked) {
  // The four arguments become parts 0 to 3, so part 3 holds the last one, 4. The calls below try
  // the nearest index on each side of that range, 4 and -1.
  run("jsb.zipUtils.setPvrEncryptionKey(1, 2, 3, 4)");
  EXPECT_EQ(qn::ZipUtils::getPvrEncryptionKeyPart(3), 4u);
  for (const char* bad : {"jsb.zipUtils.setPvrEncryptionKeyPart(4, 9)", "jsb.zipUtils.setPvrEncryptionKeyPart(-1, 9)"}) {
    log.clear();
    run(bad);
    EXPECT_TRUE(log.contains("index is out of range (0 to 3)")) << bad;
  }
  run("jsb.zipUtils.setPvrEncryptionKeyPart(3, 9)");
  EXPECT_EQ(qn::ZipUtils::getPvrEncryptionKeyPart(3), 9u);
  log.clear();
  // Part 3 is 9 from the step before. Had the call stored its good arguments despite the bad third
  // one, part 3 would now be 4.
  run("jsb.zipUtils.setPvrEncryptionKey(1, 2, 'x', 4)");
  EXPECT_TRUE(log.contains("args is not as expected"));
  EXPECT_EQ(qn::ZipUtils::getPvrEncryptionKeyPart(3), 9u) << "the stored key is unchanged";
}

TEST(ModuleListTest, AFailingCallbackStopsTheRest) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // This test uses no fixture, so there may be no engine yet and it has to create one itself.
  if (engine == nullptr) engine = new se::ScriptEngine();
  // The failing callback is added before the module list, so it runs first. Its false return makes
  // start() fail and keeps the later callbacks from running, which is why jsb stays undefined.
  engine->addRegisterCallback([](se::Object*) { return false; });
  jsb_register_all_modules();
  EXPECT_FALSE(engine->start());
  se::Value v;
  engine->getGlobalObject()->getProperty("jsb", &v);
  EXPECT_TRUE(v.isUndefined()) << "nothing after the failing callback ran";
  engine->cleanup();
}

}  // namespace
