// The middleware script module ("middleware") in a fresh virtual machine per test: texture handles and
// their callbacks, real textures only as handed out, sprite-frame forms, shared arrays that are the native
// storage, growth announced by the resize callback, the singleton across destroyInstance, module ids.
#include <string>
#include <vector>

#include "TwoDModuleRig.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace middleware_module_test {

using qn::test::cat;
using qn::test::Lines;
using qn::middleware::MiddlewareManager;

// The manager singleton is process-wide, so the script machine being fresh for each test is not
// enough: an instance made by one test would carry its buffers into the next.
class MiddlewareModuleTest : public qn::test::TwoDTest {
 protected:
  void TearDown() override {
    // Goes before the base teardown, so the manager is destroyed while what the base fixture set
    // up is still there.
    MiddlewareManager::destroyInstance();
    qn::test::TwoDTest::TearDown();
  }
};

// Source path as the binding's log lines print it, without an extension; both helpers below build
// on it.
const std::string kFile = "bindings/auto/jsb_editor_support_auto";
// Log of a call whose argument count was right but whose values were refused. The # stands where
// the log has a source line number, so expectations do not depend on it.
Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File " + kFile + ": Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
// Log of a call with the wrong number of arguments. It holds only for bindings that name one
// expected count; overloaded ones leave that part out, as the createWithTexture case further down
// spells out by hand.
Lines count(const std::string& binding, int got, int expected) {
  return {"[SE_ERROR]  (" + kFile + ", #): wrong number of arguments: " + std::to_string(got) + ", was expecting " +
              std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}

TEST_F(MiddlewareModuleTest, TextureHandleIsItsOwnClass) {
  // Own property names come in creation order, so this pins the order of registration as well as
  // the set of classes.
  EXPECT_EQ(str("Object.getOwnPropertyNames(middleware).filter(function(n) { return middleware[n].__isJSB; }).join(',')"),
            "Texture2D,SpriteFrame,SharedBufferManager,MiddlewareManager");
  EXPECT_NE(js_qn_middleware_Texture2D_class, nullptr);
  // The registry is keyed by the native type's name, which is how a native pointer finds its
  // script class.
  EXPECT_EQ(se::JSBClassRegistry::find(typeid(qn::middleware::Texture2D).name()), js_qn_middleware_Texture2D_class);
  EXPECT_TRUE(yes("middleware.Texture2D !== jsb.Texture2D"));
  // The constructor ignores the extra 7. The trailing comma is the unset real texture, since a
  // missing value joins as empty text.
  EXPECT_EQ(str("(function() { var t = new middleware.Texture2D(7); return String([t.getPixelsWide(), t.getPixelsHigh(),"
                " t.getRealTextureIndex(), t.getRealTexture()]); })()"),
            "0,0,0,");
  // The size is stored as given: -2 is neither clamped nor refused.
  EXPECT_EQ(str("(function() { var t = new middleware.Texture2D(); t.setPixelsWide(64); t.setPixelsHigh(-2); t.setRealTextureIndex(3);"
                " return String([t.getPixelsWide(), t.getPixelsHigh(), t.getRealTextureIndex()]); })()"),
            "64,-2,3");
  run("new middleware.Texture2D().getPixelsWide(1)");
  EXPECT_EQ(lines(), count("js_qn_middleware_Texture2D_getPixelsWide", 1, 0));
}

// A number is a real texture only when this layer handed it out and a middleware texture still holds it.
TEST_F(MiddlewareModuleTest, RealTexturesAsNumbersOnlyAsHandedOut) {
  run("globalThis.a = new middleware.Texture2D(); globalThis.b = new middleware.Texture2D();"
      "globalThis.img = new jsb.Texture2D(); a.setRealTexture(img); globalThis.addr = a.getRealTexture();");
  EXPECT_TRUE(yes("typeof addr === 'number' && addr !== 0"));
  EXPECT_EQ(lines(), Lines{});
  // Accepted because texture a still holds the real texture behind this number; from here b holds
  // it too.
  run("b.setRealTexture(addr)");
  EXPECT_TRUE(yes("b.getRealTexture() === addr"));
  const Lines refused = cat({{"E/ [warn] failed to convert to void *"}, failure("js_qn_middleware_Texture2D_setRealTexture")});
  // A number near a valid one, a string, null and an object of the wrong class. Null is refused
  // here, whereas the number 0 is what clears the texture below.
  const char* const bad[] = {"b.setRealTexture(addr + 16)", "b.setRealTexture('x')", "b.setRealTexture(null)",
                             "b.setRealTexture(new middleware.Texture2D())"};
  for (const char* code : bad) {
    log.clear();
    run(code);
    // The object case may first carry the class check's own line; the refusal is the last four.
    const Lines got = lines();
    // With fewer than four lines the whole log is compared, so a short log fails the check instead
    // of moving the iterator before its beginning.
    EXPECT_EQ(Lines(got.size() >= 4 ? got.end() - 4 : got.begin(), got.end()), refused) << code;
    EXPECT_TRUE(yes("b.getRealTexture() === addr")) << code;
  }
  // Once nothing holds the texture, its number is refused.
  run("a.setRealTexture(0); b.setRealTexture(0); a.setRealTexture(addr)");
  // The script global img still refers to the texture, yet the number is refused: only a hold by a
  // middleware texture counts. The two clearing calls with 0 log nothing.
  EXPECT_EQ(lines(), refused);
  EXPECT_TRUE(yes("a.getRealTexture() === undefined"));
}

TEST_F(MiddlewareModuleTest, TexParamCallbackGetsItsArgumentsAndThis) {
  // The last expression of the script, t, is what becomes the native pointer. The index 5 set here
  // comes back as the callback's first argument.
  auto* tex = native<qn::middleware::Texture2D>(
      "globalThis.t = new middleware.Texture2D(); t.setRealTextureIndex(5); globalThis.seen = [];"
      "t.setTexParamCallback(function(i, a, b, c, d) { seen.push([this === t, i, a, b, c, d].join(',')); }); t");
  ASSERT_NE(tex, nullptr);
  tex->applyTextureParams({1, 2, 3, 4});
  EXPECT_EQ(str("seen.join(';')"), "true,5,1,2,3,4");
  run("t.setTexParamCallback('nope')");
  EXPECT_EQ(lines(), failure("js_qn_middleware_Texture2D_setTexParamCallback"));
  // A refused value leaves the earlier callback installed, so this call raises the count from 1 to
  // 2; after null is set, the next call adds nothing.
  tex->applyTextureParams({9, 9, 9, 9});
  EXPECT_EQ(str("seen.length + ''"), "2");
  run("t.setTexParamCallback(null)");
  tex->applyTextureParams({0, 0, 0, 0});
  EXPECT_EQ(str("seen.length + ''"), "2");
}

TEST_F(MiddlewareModuleTest, SpriteFrameForms) {
  struct Case {
    const char* expr;
    const char* want;
    Lines log;
  };
  const Case cases[] = {
      {"(function() { var t = new middleware.Texture2D(); var f = middleware.SpriteFrame.createWithTexture(t, {x: 1, y: 2, width: 30, height: 40});"
       "  return [f instanceof middleware.SpriteFrame, f.getTexture() === t]; })()",
       "true,true", {}},
      {"(function() { var f = new middleware.SpriteFrame(); var t = new middleware.Texture2D();"
       "  return [f.getTexture(), f.initWithTexture(t, {x: 0, y: 0, width: 4, height: 4}, true, {x: 1, y: 1}, {width: 8, height: 8}), f.getTexture() === t]; })()",
       ",true,true", {}},
      {"(function() { var f = new middleware.SpriteFrame(); f.setTexture(new middleware.Texture2D()); f.setTexture(null); return f.getTexture(); })()",
       "null", {}},
      {"middleware.SpriteFrame.createWithTexture(null, {}, 1)", "undefined",
       {"[SE_ERROR]  (" + kFile + ", #): wrong number of arguments: 3",
        "E/ [ERROR] Failed to invoke js_qn_middleware_SpriteFrame_createWithTexture_static"}},
      // Another class's texture is refused.
      {"new middleware.SpriteFrame().setTexture(new jsb.Texture2D())", "undefined",
       failure("js_qn_middleware_SpriteFrame_setTexture")},
  };
  for (const auto& c : cases) {
    // String() keeps null and undefined apart as text, which matters for the refused calls: they
    // give undefined, while a cleared texture reads as null.
    EXPECT_EQ(str("String(" + std::string(c.expr) + ")"), c.want) << c.expr;
    EXPECT_EQ(lines(), c.log) << c.expr;
  }
}

TEST_F(MiddlewareModuleTest, SharedBufferManagerConstructionAndGrowth) {
  struct Refused {
    const char* code;
    Lines log;
  };
  const Refused refused[] = {
      {"new middleware.SharedBufferManager()", count("js_new_qn_middleware_SharedBufferManager", 0, 1)},
      {"new middleware.SharedBufferManager(5)", failure("js_new_qn_middleware_SharedBufferManager")},
      {"new middleware.SharedBufferManager(0)", failure("js_new_qn_middleware_SharedBufferManager")},
      {"new middleware.SharedBufferManager(12)", failure("js_new_qn_middleware_SharedBufferManager")},
      {"new middleware.SharedBufferManager('float')", failure("js_new_qn_middleware_SharedBufferManager")},
  };
  for (const auto& r : refused) {
    run("globalThis.m = " + std::string(r.code));
    EXPECT_EQ(lines(), r.log) << r.code;
    // A refused constructor still yields a script object, but one without a native manager, so its
    // methods answer undefined.
    EXPECT_TRUE(yes("m.getSharedBuffer() === undefined")) << r.code;
  }
  auto* mgr = native<qn::middleware::SharedBufferManager>(
      "globalThis.m = new middleware.SharedBufferManager(8); globalThis.calls = [];"
      "m.setResizeCallback(function() { calls.push([arguments.length, this === m].join(',')); });"
      "globalThis.first = m.getSharedBuffer(); first[3] = 2.5; m");
  ASSERT_NE(mgr, nullptr);
  // 1024000 bytes are 256000 four-byte elements. Repeated calls return the same array object until
  // the buffer grows.
  EXPECT_TRUE(yes("first instanceof Float32Array && first.byteLength === 1024000 && m.getSharedBuffer() === first"));
  // The array is the native storage: what native code writes, script reads.
  mgr->getIOBuffer()->rewind();
  // After the rewind the write lands at offset 0, which is first[0]; first[3] keeps its 2.5 for
  // the growth check.
  mgr->getIOBuffer()->putFloat32(6.F);
  EXPECT_TRUE(yes("first[0] === 6"));
  // Twice the current size, so the storage must be replaced. The callback runs once, without
  // arguments and with the manager as this.
  mgr->getIOBuffer()->reserve(2048000);
  EXPECT_EQ(str("calls.join(';')"), "0,true");
  // Growth copies the old contents into a new array. Script holding the earlier one must fetch the
  // buffer again, which is what the callback is for.
  EXPECT_TRUE(yes("m.getSharedBuffer() !== first && m.getSharedBuffer().byteLength >= 2048000 && m.getSharedBuffer()[3] === 2.5"));
  run("m.setResizeCallback(7)");
  EXPECT_EQ(lines(), failure("js_qn_middleware_SharedBufferManager_setResizeCallback"));
}

TEST_F(MiddlewareModuleTest, ManagerArraysAreTheNativeStorage) {
  auto* mgr = native<MiddlewareManager>("globalThis.mm = middleware.MiddlewareManager.getInstance(); mm");
  ASSERT_EQ(mgr, MiddlewareManager::getInstance());
  // Must come before getBufferCount(7): reading an array or its length does not create the buffer,
  // while asking for the count does. Afterwards index 0 exists and index 1 is still null.
  EXPECT_TRUE(yes("mm.getVBTypedArray(7, 0) === null && mm.getVBTypedArrayLength(7, 0) === 0"));
  EXPECT_EQ(str("String(mm.getBufferCount(7))"), "1");
  EXPECT_TRUE(yes("mm.getVBTypedArray(7, 0) instanceof Float32Array && mm.getIBTypedArray(7, 0) instanceof Uint16Array"));
  EXPECT_TRUE(yes("mm.getVBTypedArray(7, 1) === null"));
  // Passes the native side's own array to script, so the next check compares object identity and
  // not just equal contents.
  se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("nativeVB", se::Value(mgr->getVBTypedArray(7, 0)));
  EXPECT_TRUE(yes("mm.getVBTypedArray(7, 0) === nativeVB"));
  EXPECT_TRUE(yes("(function() { var r = mm.getRenderInfoMgr().getSharedBuffer(); return r instanceof Uint32Array && r.length === 256000; })()"));
  EXPECT_TRUE(yes("mm.getAttachInfoMgr().getSharedBuffer() instanceof Float32Array"));
  EXPECT_TRUE(yes("mm.getRenderInfoMgr() === mm.getRenderInfoMgr()"));
  run("mm.getBufferCount(0); mm.getBufferCount(-3)");
  EXPECT_EQ(lines(), cat({failure("js_qn_middleware_MiddlewareManager_getBufferCount"),
                          failure("js_qn_middleware_MiddlewareManager_getBufferCount")}));
  run("mm.isRendering = 1; globalThis.r1 = mm.isRendering; mm.isRendering = null;");
  EXPECT_TRUE(yes("r1 === true && mm.isRendering === false"));
}

// After destroyInstance the old objects do nothing; getInstance makes a new singleton. A script-made
// manager is kept alive by its embedded managers' objects.
TEST_F(MiddlewareModuleTest, SingletonAcrossDestroyInstance) {
  run("globalThis.old = middleware.MiddlewareManager.getInstance(); globalThis.oldInfo = old.getRenderInfoMgr();");
  EXPECT_TRUE(yes("middleware.MiddlewareManager.getInstance() === old"));
  run("middleware.MiddlewareManager.destroyInstance()");
  EXPECT_FALSE(MiddlewareManager::hasInstance());
  // The script objects outlive the native ones: methods and properties on them give undefined,
  // including those of the embedded manager fetched earlier.
  EXPECT_TRUE(yes("old.getBufferCount(7) === undefined && oldInfo.getSharedBuffer() === undefined && old.isUpdating === undefined"));
  EXPECT_TRUE(yes("middleware.MiddlewareManager.getInstance() !== old"));
  EXPECT_TRUE(MiddlewareManager::hasInstance());

  // Once the function returns, script can reach only the embedded manager's object, so that alone
  // must keep the whole manager alive through the collections.
  run("globalThis.info = (function() { var own = new middleware.MiddlewareManager(); return own.getAttachInfoMgr(); })()");
  collectAll();
  collectAll();
  EXPECT_TRUE(yes("info.getSharedBuffer() instanceof Float32Array"));
  // The log has not been read earlier in this test, so this also shows that the calls on the dead
  // objects were silent.
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(MiddlewareModuleTest, ModuleIdsWrapAfter255) {
  // No starting value is assumed, since the counter may already have advanced. Each id must be the
  // previous one plus 1, modulo 256, so 255 is followed by 0, and after 256 steps the first id
  // returns.
  EXPECT_TRUE(yes("(function() { var first = middleware.MiddlewareManager.generateModuleID(), last = first;"
                  "  for (var i = 0; i < 256; ++i) { var id = middleware.MiddlewareManager.generateModuleID();"
                  "    if (id !== ((last + 1) & 255)) return false; last = id; }"
                  "  return last === first; })()"));
}

}  // namespace middleware_module_test
}  // namespace
