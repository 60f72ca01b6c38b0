// The hand-written scene and asset additions driven from script: node, root, model, material and asset events
// forwarded to fixed script methods (held weakly), the node's shared state block, the fast node calls through
// the registered float array, and the conformance tables of what the registrations install.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "SceneModuleRig.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/manual/jsb_script_forward.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/SimpleTexture.h"
#include "core/scene-graph/Node.h"
#include "renderer/core/MaterialInstance.h"
#include "scene/Model.h"
#include "scene/SubModel.h"

namespace {

using namespace ::qn::test;

// Fixture for the tests below. Script objects are fitted with spies that append to the global
// `calls` array, and each test compares two channels: calls() for what reached script and lines()
// for what was logged. Both are emptied by reading, so an assertion covers what happened since the
// previous read.
class SceneEvents : public SceneModuleTest {
 protected:
  // The base registrations are added first and the manual scene additions after them, since the
  // manual ones put members on classes such as jsb.Node and jsb.Model that must already exist.
  void addRegistrations() override {
    SceneModuleTest::addRegistrations();
    engine->addRegisterCallback(register_all_scene_manual);
  }
  // The base set-up has to come first because run() needs a started engine. fmt shortens arguments
  // so that expectations stay readable: an array of two prints as [2], null as null, and another
  // object as its _name, so an object without one prints as undefined. spy replaces each listed
  // method on the object itself and returns the object, which lets it wrap a constructor call.
  void SetUp() override {
    SceneModuleTest::SetUp();
    // calls: what the spies saw, as "<object name>.<method>(<arguments>)"; objects print their _name.
    run("globalThis.calls = [];"
        "globalThis.fmt = function(v) { return v === null ? 'null' : Array.isArray(v) ? '[' + v.length + ']' :"
        "  typeof v === 'object' ? String(v._name) : String(v); };"
        "globalThis.spy = function(o, methods) { methods.forEach(function(m) { o[m] = function() {"
        "  calls.push(o._name + '.' + m + '(' + Array.prototype.map.call(arguments, fmt).join(',') + ')'); }; });"
        "  return o; };");
  }
  // splice(0) empties the script array while returning it, so each call reports only what came
  // since the last one. With a filter, entries of other methods are dropped for good, not kept for
  // later. The filter is matched between a dot and an opening bracket, so a method whose name
  // merely starts with the filter does not match.
  Lines calls(const std::string& filter = "") {
    se::Value v = run("calls.splice(0)");
    Lines out;
    uint32_t n = 0;
    v.toObject()->getArrayLength(&n);
    for (uint32_t i = 0; i < n; ++i) {
      se::Value e;
      v.toObject()->getArrayElement(i, &e);
      const std::string s = e.toString();
      if (filter.empty() || s.find("." + filter + "(") != std::string::npos) out.push_back(s);
    }
    return out;
  }
  // The three log lines a binding leaves when its receiver has no native object: the error
  // position, the reason and the failed invocation. The # stands where the source line number
  // would be, so expectations survive edits to the bindings.
  static Lines invalid(const std::string& binding, const std::string& source = "jsb_scene_manual") {
    return {"jsb: ERROR: File bindings/manual/" + source + ": Line: #, Function: " + binding, "Invalid Native Object",
            "E/ [ERROR] Failed to invoke " + binding};
  }
  // `value` is the printed form of what the lookup found: undefined for a missing method, or for
  // example 7 when the property holds the number 7.
  static std::string notAFunction(const std::string& method, const std::string& value = "undefined") {
    return "[SE_ERROR]  (bindings/jswrapper/v8/ScriptEngine, #): " + method + " is not a function: " + value;
  }
  // The cast from the private data is unchecked, so T has to fit the class of the object the
  // expression yields. The pointer is not owned: a test that lets the wrapper be collected must
  // first put it in an IntrusivePtr.
  template <typename T>
  T* nativeOf(const std::string& expr) {
    se::Value v = run(expr);
    return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
  }
};

// A script array literal, spliced into the source of spy(...) calls. One operation can fire
// several events, for example addChild reaches both parent and child, so the whole set is spied
// on; a method left out would log a "not a function" line and break the checks that nothing was
// logged.
const char* const kNodeMethods =
    "['_onActiveNode', '_onChildAdded', '_onChildRemoved', '_onReAttach', '_onRemovePersistRootNode',"
    " '_onSiblingIndexChanged', '_onSceneUpdated', '_onLocalPositionUpdated', '_onLocalRotationUpdated',"
    " '_onLocalScaleUpdated', '_onLocalPositionRotationScaleUpdated', '_onTransformChanged', '_onParentChanged',"
    " '_onMobilityChanged', '_onLayerChanged', '_onSiblingOrderChanged', '_onLightProbeBakingChanged']";

// ---- conformance ---------------------------------------------------------------------------------------------

// Each table line names a member the registration installed, in its order; the member is really there.
TEST_F(SceneEvents, InstalledMembersMatchTheConformanceTables) {
  struct Table {
    const char* file;
    const char* source;
  };
  const Table tables[] = {{"jsb_scene_manual.bindings", "bindings/manual/jsb_scene_manual"},
                          {"jsb_assets_manual.bindings", "bindings/manual/jsb_assets_manual"}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.file);
    std::ifstream in(std::string(QUARN_SOURCE_DIR "/tests/bindings/auto/") + t.file);
    ASSERT_TRUE(in.good());
    Lines table;
    std::string line;
    // Blank lines and lines starting with # are skipped, so the table files can carry comments
    // without changing the comparison.
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') table.push_back(line);
    }
    // Whole-list equality: a member missing from either side, an extra one or a changed order
    // fails here. Adding a registration therefore means adding its table line at the same
    // position.
    EXPECT_EQ(qn::jsb_forward::installedManual(t.source), table);
    for (const auto& l : table) {
      char cls[64], kind[16], member[64], binding[128];
      // Each width is one less than its buffer, leaving room for the terminating zero. The
      // assertion stops the test on a short line, because the arrays left unfilled would hold no
      // valid string for the code below.
      ASSERT_EQ(std::sscanf(l.c_str(), "%63s %15s %63s %127s", cls, kind, member, binding), 4) << l;
      const std::string k = kind;
      const std::string proto = std::string("jsb.") + cls + ".prototype";
      // Statics are looked up on the constructor. A getter is checked through its descriptor,
      // since reading it from the prototype would run it with no native object behind `this`.
      // Other members must be own properties of the prototype, so a method inherited from a base
      // class does not count as installed.
      const std::string check =
          k == "static"   ? "typeof jsb." + std::string(cls) + "." + member + " === 'function'"
          : k == "getter" ? "typeof Object.getOwnPropertyDescriptor(" + proto + ", '" + member + "').get === 'function'"
                          : "Object.prototype.hasOwnProperty.call(" + proto + ", '" + member + "') && typeof " + proto +
                                "." + member + " === 'function'";
      EXPECT_TRUE(yes(check)) << l;
    }
  }
  EXPECT_EQ(lines(), Lines{});
}

// Every member that needs a native receiver refuses a plain object; the fast calls do nothing on one.
TEST_F(SceneEvents, MembersWithoutANativeObjectFail) {
  // `call` is the script to run, while `binding` and `source` are the function and file names
  // expected in the log; together they show that the refusal came from the intended binding.
  struct Case {
    const char* call;
    const char* binding;
    const char* source;
  };
  const Case cases[] = {
      {"jsb.Root.prototype._registerListeners.call({})", "js_root_registerListeners", "jsb_scene_manual"},
      {"jsb.Node.prototype._initAndReturnSharedBuffer.call({})", "js_qn_Node_initAndReturnSharedBuffer",
       "jsb_scene_manual"},
      {"jsb.Node.prototype._registerOnTransformChanged.call({})", "js_scene_Node_registerOnTransformChanged",
       "jsb_scene_manual"},
      {"jsb.Node.prototype._registerOnLightProbeBakingChanged.call({})",
       "js_scene_Node_registerOnLightProbeBakingChanged", "jsb_scene_manual"},
      {"jsb.Model.prototype._registerListeners.call({})", "js_Model_registerListeners", "jsb_scene_manual"},
      {"jsb.Model.prototype._setInstancedAttribute.call({}, 'a', [1])", "js_Model_setInstancedAttribute",
       "jsb_scene_manual"},
      {"jsb.MaterialInstance.prototype._registerListeners.call({})", "js_assets_MaterialInstance_registerListeners",
       "jsb_scene_manual"},
      {"jsb.ImageAsset.prototype.setData.call({}, new ArrayBuffer(4))", "js_assets_ImageAsset_setData",
       "jsb_assets_manual"},
      {"jsb.SimpleTexture.prototype._registerListeners.call({})", "js_assets_SimpleTexture_registerListeners",
       "jsb_assets_manual"},
      {"jsb.TextureBase.prototype._registerGFXSamplerUpdatedListener.call({})",
       "js_assets_TextureBase_registerGFXSamplerUpdatedListener", "jsb_assets_manual"},
      {"jsb.Material.prototype._registerPassesUpdatedListener.call({})",
       "js_assets_Material_registerPassesUpdatedListener", "jsb_assets_manual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    run(c.call);
    EXPECT_EQ(lines(), invalid(c.binding, c.source));
  }
  // Fast calls check nothing and do nothing without a node or camera behind the receiver, even one of another
  // bound class.
  run("jsb.Node._setTempFloatArray(globalThis.tmp = new ArrayBuffer(72)); new Float32Array(tmp).fill(5);"
      "jsb.Node.prototype._getWorldMatrix.call({}); jsb.Node.prototype._getWorldMatrix.call(new jsb.Model());"
      "jsb.Camera.prototype.getMatView.call(new jsb.Node('n'));");
  // All 18 floats were set to 5 beforehand, so a matrix written by one of the three calls would
  // show up as a changed element.
  EXPECT_TRUE(yes("new Float32Array(tmp).every(function(f) { return f === 5; })"));
  EXPECT_EQ(lines(), Lines{});
}

// ---- the node's state block ------------------------------------------------------------------------------------

TEST_F(SceneEvents, StateBlockStartsAsTheTableSaysAndIsSharedBothWays) {
  run(std::string("var n = spy(new jsb.Node('n'), ") + kNodeMethods + "); globalThis.b = n._initAndReturnSharedBuffer(); globalThis.n = n;"
      "globalThis.u32 = new Uint32Array(b, 0, 3); globalThis.i32 = new Int32Array(b, 12, 1);"
      "globalThis.u8 = new Uint8Array(b, 16, 4);");
  // The second call must return the very same ArrayBuffer, not an equal copy. It also installs the
  // node's forwarders once more, which does no harm here because this test never compares the
  // recorded calls.
  EXPECT_TRUE(yes("b instanceof ArrayBuffer && b.byteLength === 20 && b === n._initAndReturnSharedBuffer()"));
  // The 20 bytes are three uint32 at 0, one int32 at 12 and four bytes at 16. By the checks below,
  // u32[0] is the event mask, u32[1] the layer, u32[2] gathers transform change bits, i32[0] is
  // the sibling index, and u8[0] to u8[2] are active in hierarchy, active and static. The initial
  // layer 1073741824 is 1 << 30, and 7 is all three transform bits set.
  EXPECT_EQ(str("[u32[0], u32[1], u32[2], i32[0], u8[0], u8[1], u8[2], u8[3]].join()"), "0,1073741824,7,0,0,1,0,0");
  auto* node = nativeOf<qn::Node>("n");
  ASSERT_NE(node, nullptr);

  // Native operations seen by script at once.
  struct Read {
    const char* op;
    const char* expr;
    const char* value;
  };
  // The rows run in order on one node and share its state. The change bits start at 7, so they are
  // zeroed before an operation to show only its own bit: 1 for position, 2 for rotation. In the
  // last row n sits at index 0 and m at 1; moving m to 0 pushes n to 1, although n itself was not
  // the one moved.
  const Read reads[] = {
      {"n.setLayer(8)", "u32[1]", "8"},
      {"n.setStatic(true)", "u8[2]", "1"},
      {"u32[2] = 0; n.setPositionInternal(1, 2, 3, false)", "u32[2]", "1"},
      {"u32[2] = 0; n.setRotationInternal(0, 0, 1, 0, false)", "u32[2]", "2"},
      {"var p = new jsb.Node('p'); var m = new jsb.Node('m'); p.addChild(n); p.addChild(m); m.setSiblingIndex(0)",
       "i32[0]", "1"},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.op);
    run(r.op);
    EXPECT_EQ(str("String(" + std::string(r.expr) + ")"), r.value);
  }
  // Script writes seen natively.
  run("u8[1] = 0; u8[0] = 1; u32[0] = 1; u32[1] = 5;");
  // Inactive yet active in the hierarchy is a mix that shows each getter reads its own byte. The
  // writes went straight to memory without passing a setter, and native code still sees them.
  EXPECT_FALSE(node->isActive());
  EXPECT_TRUE(node->isActiveInHierarchy());
  EXPECT_EQ(node->getEventMask(), 1U);
  EXPECT_EQ(node->getLayer(), 5U);
  EXPECT_EQ(lines(), Lines{});
}

// A buffer script keeps after its node is gone reads and writes nothing (the node detached it).
TEST_F(SceneEvents, StateBufferKeptByScriptIsDetachedWhenTheNodeDies) {
  // The node lives only inside the function, so after it returns just the buffer and a view on it
  // stay reachable from script. A global reference to the node would keep it alive and defeat the
  // test.
  run("globalThis.kept = (function() { var n = new jsb.Node('gone'); var b = n._initAndReturnSharedBuffer();"
      " globalThis.view = new Uint32Array(b); return b; })();");
  EXPECT_TRUE(yes("kept.byteLength === 20"));
  collectAll();
  qn::QNObject::deferredDestroy();
  collectAll();
  // A detached ArrayBuffer reports length 0, and so does every view made on it earlier; reading an
  // element then gives undefined instead of touching freed memory.
  EXPECT_TRUE(yes("kept.byteLength === 0 && view.length === 0 && view[1] === undefined"));
  run("view[1] = 7;");  // lands nowhere
  // Writing to an element of a detached view is silently ignored, whereas constructing a new view
  // on a detached buffer throws a TypeError, which is why the second half is wrapped in try.
  EXPECT_TRUE(yes("view[1] === undefined && (function() { try { new Uint8Array(kept); } catch (e) { return true; } return false; })()"));
  EXPECT_EQ(lines(), Lines{});
}

// ---- node events ---------------------------------------------------------------------------------------------

// One row per node event: the native operation, the script method called and its arguments; every row once
// with the listeners installed once and once with them installed twice (each call then comes twice).
TEST_F(SceneEvents, NodeEventsReachTheirScriptMethods) {
  // fresh(times) builds three unrelated nodes with every method spied on and all listeners
  // installed `times` times. New nodes for each row keep one row's parents, layers and listeners
  // from leaking into the next. _initAndReturnSharedBuffer installs forwarders of its own besides
  // returning the buffer, so it belongs inside the loop.
  run(std::string("globalThis.fresh = function(times) {"
                  "  var nodes = {}; ['a', 'c', 'd'].forEach(function(name) {"
                  "    var n = spy(new jsb.Node(name), ") +
      kNodeMethods +
      ");"
      "    for (var i = 0; i < times; ++i) { n.buf = n._initAndReturnSharedBuffer(); n._registerOnParentChanged();"
      "      n._registerOnMobilityChanged(); n._registerOnLayerChanged(); n._registerOnSiblingOrderChanged(); }"
      "    nodes[name] = n; });"
      "  new Uint8Array(nodes.a.buf)[16] = 1;"  // a is active in the hierarchy (the script's byte)
      "  return nodes; };");
  struct Case {
    // Also the filter for the recorded calls: other events that the same operation fires are
    // ignored in this row.
    const char* method;
    const char* op;  // with a, c, d in scope
    Lines expected;
  };
  // Some expectations need working out. A true last argument silences the local update, so only
  // 1,2,3 is reported. With a at x = 1, setParent(a, true) keeps c's world position at 0, which
  // gives local x = 0 - 1 = -1. _onParentChanged receives the old parent: null first, then a.
  // Layer 2147483648 is 1 << 31 and must arrive unsigned. The sibling-order row empties `calls`
  // halfway to drop what its two addChild calls recorded.
  const Case cases[] = {
      {"_onChildAdded", "a.addChild(c)", {"a._onChildAdded(c)"}},
      {"_onChildRemoved", "a.addChild(c); a.removeChild(c)", {"a._onChildRemoved(c)"}},
      {"_onReAttach", "a.addChild(c)", {"c._onReAttach()"}},
      {"_onActiveNode", "a.addChild(c); c.setActive(false)", {"c._onActiveNode(true)", "c._onActiveNode(false)"}},
      {"_onRemovePersistRootNode", "c._persistNode = true; a.addChild(c)", {"c._onRemovePersistRootNode()"}},
      {"_onSiblingIndexChanged", "a.addChild(c); a.addChild(d); c.setSiblingIndex(1)", {"c._onSiblingIndexChanged(1)"}},
      {"_onSceneUpdated", "a.addChild(c); jsb.Node.setScene(c)", {"c._onSceneUpdated(null)"}},
      {"_onLocalPositionUpdated", "c.setPositionInternal(1, 2, 3, false); c.setPositionInternal(4, 5, 6, true)",
       {"c._onLocalPositionUpdated(1,2,3)"}},
      {"_onLocalRotationUpdated", "c.setRotationInternal(0, 0, 1, 0, false)", {"c._onLocalRotationUpdated(0,0,1,0)"}},
      {"_onLocalScaleUpdated", "c.setScaleInternal(2, 3, 4, false)", {"c._onLocalScaleUpdated(2,3,4)"}},
      {"_onLocalPositionRotationScaleUpdated", "a.setPositionInternal(1, 0, 0, true); c.setParent(a, true)",
       {"c._onLocalPositionRotationScaleUpdated(-1,0,0,0,0,0,1,1,1,1)"}},
      {"_onParentChanged", "a.addChild(c); d.addChild(c)", {"c._onParentChanged(null)", "c._onParentChanged(a)"}},
      {"_onMobilityChanged", "c.mobility = 2", {"c._onMobilityChanged()"}},
      {"_onLayerChanged", "c.setLayer(4); c.setLayer(2147483648)", {"c._onLayerChanged(4)", "c._onLayerChanged(2147483648)"}},
      {"_onSiblingOrderChanged", "a.addChild(c); a.addChild(d); calls.length = 0; d.setSiblingIndex(0)",
       {"a._onSiblingOrderChanged()"}},
  };
  for (int times = 1; times <= 2; ++times) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.op) + " x" + std::to_string(times));
      // The wrapping function gives the row its a, c and d as locals. `calls` is cleared after
      // fresh() so that nothing recorded while building the nodes is counted.
      run("(function() { var ns = fresh(" + std::to_string(times) + "); var a = ns.a, c = ns.c, d = ns.d; calls.length = 0; " +
          c.op + "; })()");
      Lines expected;
      // Each entry is repeated in place and not the list as a whole, because one firing runs
      // through all its listeners before the next begins. With two installations, (true), (false)
      // becomes (true), (true), (false), (false).
      for (const auto& e : c.expected) expected.insert(expected.end(), times, e);
      EXPECT_EQ(calls(c.method), expected);
    }
  }
  EXPECT_EQ(lines(), Lines{});
}

// TransformChanged reaches script only while bit 0 of the event mask is set, with the changed parts.
TEST_F(SceneEvents, TransformChangesOnlyWhileTheMaskBitIsSet) {
  // `mask` is a one-element view on the first four bytes of the state block, so assigning mask[0]
  // changes the native event mask directly. `f` is a view on the buffer from which the fast
  // setters take their input.
  run(std::string("globalThis.n = spy(new jsb.Node('n'), ") + kNodeMethods +
      "); globalThis.mask = new Uint32Array(n._initAndReturnSharedBuffer(), 0, 1); n._registerOnTransformChanged();"
      "jsb.Node._setTempFloatArray(globalThis.tmp = new ArrayBuffer(72)); globalThis.f = new Float32Array(tmp);");
  struct Case {
    uint32_t mask;
    const char* op;
    Lines expected;
  };
  // The argument is a sum of parts: 1 position, 2 rotation, 4 scale, so _setRTS with all three
  // flags set gives 7. Mask 2 lacks bit 0 and stays silent, while 3 has it. The third row sets a
  // position the node already has and still fires. The silent flag of setRotationInternal and the
  // fast setters do not hold this event back either.
  const Case cases[] = {
      {0, "n.setPositionInternal(1, 2, 3, false)", {}},
      {2, "n.setPositionInternal(1, 2, 3, false)", {}},
      {1, "n.setPositionInternal(1, 2, 3, false)", {"n._onTransformChanged(1)"}},
      {1, "n.setRotationInternal(0, 0, 1, 0, true)", {"n._onTransformChanged(2)"}},
      {1, "n.setScaleInternal(2, 2, 2, false)", {"n._onTransformChanged(4)"}},
      {1, "f.set([1, 0, 0, 0, 1, 1, 4, 5, 6, 1, 2, 2, 2]); n._setRTS()", {"n._onTransformChanged(7)"}},
      {3, "f.set([3, 7, 8, 9]); n._setPosition()", {"n._onTransformChanged(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    run("mask[0] = " + std::to_string(c.mask) + "; calls.length = 0; " + c.op);
    EXPECT_EQ(calls("_onTransformChanged"), c.expected);
  }
  EXPECT_EQ(lines(), Lines{});
}

// A missing or throwing method: the script engine's line or exception report, and the native operation (and
// the other listeners of the event) go on.
TEST_F(SceneEvents, MissingOrThrowingMethodsLeaveTheOperationDone) {
  // Two listeners on purpose: the test needs to see that a failure in the first does not keep the
  // second from running.
  run("globalThis.n = new jsb.Node('n'); n._registerOnLayerChanged(); n._registerOnLayerChanged();");
  auto* node = nativeOf<qn::Node>("n");
  ASSERT_NE(node, nullptr);
  run("n.setLayer(4);");
  // The native value is checked after each kind of failure, because script errors must not undo or
  // interrupt the setter that fired the event.
  EXPECT_EQ(node->getLayer(), 4U);
  // Said once per script engine (both listeners missed it); later misses are only counted.
  EXPECT_EQ(lines(), (Lines{notAFunction("_onLayerChanged")}));
  run("n._onLayerChanged = 3; n.setLayer(5);");
  EXPECT_EQ(node->getLayer(), 5U);
  // A property holding a number is a miss just like an absent one, but the engine has already
  // logged its line for this test, so nothing more appears.
  EXPECT_EQ(lines(), Lines{});
  run("var seen = 0; n._onLayerChanged = function(l) { ++seen; throw new Error('boom ' + l); };"
      "n.setLayer(6); globalThis.seen = seen;");
  EXPECT_EQ(node->getLayer(), 6U);
  EXPECT_EQ(num("seen"), 2);  // the second listener ran after the first one threw
  bool reported = false;
  // Only the message text is searched for, as the rest of the exception report is not pinned down
  // here. "boom 6" also proves that the layer was passed to the throwing method.
  for (const auto& l : lines()) reported = reported || l.find("boom 6") != std::string::npos;
  EXPECT_TRUE(reported);
}

// The method is looked up by name on every event, once per event: a replaced method answers from the next
// event, one on the prototype is found, an accessor is read once per event (and may answer a non-function),
// and what script later does to Function.prototype.call does not change how the method is called.
TEST_F(SceneEvents, TheMethodIsLookedUpByNameOncePerEvent) {
  run("globalThis.n = new jsb.Node('n'); n._registerOnLayerChanged(); globalThis.got = [];"
      "n._onLayerChanged = function(l) { got.push('own' + l + (this === n)); };");
  auto* node = nativeOf<qn::Node>("n");
  ASSERT_NE(node, nullptr);
  // Each row builds on the state left by the one before, so their order matters. The accessor rows
  // show it: the first read gives reads = 1, hence "read4:1", and the next row's getter answers 7,
  // which is logged because it is the first miss in this test. The last row deletes the accessor
  // before assigning, as an assignment would otherwise hit a property without a setter.
  const struct {
    const char* before;  // script run before the event
    const char* seen;    // what the event added to `got`
    Lines logged;
  } rows[] = {
      {"", "own1true", {}},
      {"n._onLayerChanged = function(l) { got.push('new' + l); };", "new2", {}},
      {"delete n._onLayerChanged; jsb.Node.prototype._onLayerChanged = function(l) { got.push('proto' + l); };",
       "proto3", {}},
      {"delete jsb.Node.prototype._onLayerChanged; globalThis.reads = 0;"
       "Object.defineProperty(n, '_onLayerChanged', {configurable: true, get: function() {"
       " ++reads; return function(l) { got.push('read' + l + ':' + reads); }; }});",
       "read4:1", {}},
      {"Object.defineProperty(n, '_onLayerChanged', {configurable: true, get: function() { ++reads; return 7; }});",
       "", {notAFunction("_onLayerChanged", "7")}},
      {"delete n._onLayerChanged; n._onLayerChanged = function(l) { got.push('call' + l); };"
       "globalThis.realCall = Function.prototype.call;"
       "Function.prototype.call = function() { got.push('hijacked'); };",
       "call6", {}},
  };
  uint32_t layer = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.seen);
    run(std::string(r.before) + "; got = [];");
    // Throws away whatever the preparing script logged, so that the comparison below covers the
    // event alone.
    lines();
    // The layer goes up by one per row, which is where the digits in `seen` come from: the third
    // row expects "proto3". Calling the native setter also starts the event outside any running
    // script.
    node->setLayer(++layer);
    EXPECT_EQ(str("got.join()"), r.seen);
    EXPECT_EQ(lines(), r.logged);
  }
  EXPECT_EQ(num("reads"), 2);  // one read per event
  // Restored before the test ends, since later script, such as the spy helper with its map.call,
  // goes through Function.prototype.call.
  run("Function.prototype.call = realCall;");
}

// Forwarders after a forced collection of the wrapper they answer to: nothing is called (and nothing freed is
// reached); a new wrapper of the same node is found and answers from then on.
TEST_F(SceneEvents, ForwardersCallNothingOnceTheirWrapperIsCollected) {
  // These references keep the native nodes alive on their own, so the wrapper can be collected
  // while the node goes on firing events.
  qn::IntrusivePtr<qn::Node> node;
  qn::IntrusivePtr<qn::Node> child(new qn::Node("kid"));
  {
    // The braces matter: `v` holds the script object, and only when it goes out of scope can the
    // collector take the wrapper. The native pointer has to be fetched before that.
    se::Value v = run(std::string("(function() { var n = spy(new jsb.Node('n'), ") + kNodeMethods +
                      "); n._initAndReturnSharedBuffer(); n._registerOnLayerChanged();"
                      " n._registerOnLightProbeBakingChanged(); return n; })()");
    node = static_cast<qn::Node*>(v.toObject()->getPrivateData());
  }
  node->setLayer(3);
  node->emit<qn::Node::LightProbeBakingChanged>();
  EXPECT_EQ(calls(), (Lines{"n._onLayerChanged(3)", "n._onLightProbeBakingChanged()"}));
  collectAll();
  collectAll();
  node->setLayer(4);
  node->emit<qn::Node::LightProbeBakingChanged>();
  // Parenting adds a third kind of event, a child added to the node, with an argument that would
  // have to be converted for script. It must be dropped just as quietly as the other two.
  child->setParent(node.get());
  EXPECT_EQ(calls(), Lines{});
  EXPECT_EQ(lines(), Lines{});
  // A new wrapper of the node: the node forwarders find it; the light-probe one answered to the old object.
  se::Value again;
  // With the old wrapper gone, this makes a fresh script object for the same native node. No
  // listener is registered again, so a call that arrives below comes from a forwarder installed
  // through the old wrapper.
  ASSERT_TRUE(native_ptr_to_sevalue(node.get(), &again));
  setGlobal("again", again);
  run(std::string("spy(again, ") + kNodeMethods + ");");
  node->setLayer(5);
  node->emit<qn::Node::LightProbeBakingChanged>();
  // Layer 5 arrives because that forwarder looks up the node's current wrapper at each event. The
  // light-probe forwarder is bound to the object it was registered on, so it stays silent for
  // good.
  EXPECT_EQ(calls(), (Lines{"n._onLayerChanged(5)"}));
  run("again = undefined;");
  // Takes the child out again so that the two nodes are no longer linked when their references are
  // released.
  child->setParent(nullptr);
}

// Listener records through the node's table: ids from 2 in the order of installation, calls in list order, a
// once listener at the first firing only, a listener added while the event fires reached in the same walk.
TEST_F(SceneEvents, ListenerRecordsKeepIdsOrderAndOnceState) {
  qn::IntrusivePtr<qn::Node> node(new qn::Node("n"));
  std::vector<std::string> seen;
  const int32_t first = node->on<qn::Node::LayerChanged>(
      std::function<void(qn::Node*, uint32_t)>([&](qn::Node*, uint32_t l) { seen.push_back("A" + std::to_string(l)); }));
  const int32_t once = node->on<qn::Node::LayerChanged>(
      std::function<void(qn::Node*, uint32_t)>([&](qn::Node*, uint32_t l) { seen.push_back("O" + std::to_string(l)); }),
      true);
  // -1 means that nothing has been added yet. The check inside the listener lets it add C on the
  // first firing only; without it, every layer change would append another listener.
  int32_t added = -1;
  const int32_t adder = node->on<qn::Node::LayerChanged>(std::function<void(qn::Node*, uint32_t)>([&](qn::Node* n, uint32_t l) {
    seen.push_back("B" + std::to_string(l));
    if (added == -1) {
      added = n->on<qn::Node::LayerChanged>(
          std::function<void(qn::Node*, uint32_t)>([&](qn::Node*, uint32_t v) { seen.push_back("C" + std::to_string(v)); }));
    }
  }));
  const int32_t last = node->on<qn::Node::LayerChanged>(
      std::function<void(qn::Node*, uint32_t)>([&](qn::Node*, uint32_t l) { seen.push_back("D" + std::to_string(l)); }));
  EXPECT_EQ((std::vector<int32_t>{first, once, adder, last}), (std::vector<int32_t>{2, 3, 4, 5}));
  node->setLayer(1);
  EXPECT_EQ(added, 6);
  node->setLayer(2);
  // The first change gives A1, O1, B1, D1: C is appended while B runs and is not called in that
  // firing. The second gives A2, B2, D2, C2, with O left out because it was installed as once, and
  // C last because new listeners go to the end of the list.
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "O1", "B1", "D1", "A2", "B2", "D2", "C2"}));
  auto* head = node->getEventList().head(qn::Node::LayerChanged::TYPE_ID);
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->getEventName(), "LayerChanged");
  // The five are A, O, B, D and C. A spent once listener is passed over but keeps its record, so
  // this count is not the number of listeners that will still be called.
  EXPECT_EQ(node->getEventList().listenerCount(qn::Node::LayerChanged::TYPE_ID), 5U);  // the once one stays
}

// ---- models --------------------------------------------------------------------------------------------------

// A script-implemented model: the seven events reach their methods with the called-from-script flag set, a
// method calling the native base reaches the native body, and macro patches come back from script.
TEST_F(SceneEvents, ModelEventsCallScriptWithTheFlagSetAndPatchesComeBack) {
  // type = 3 marks the model as implemented in script; with type 0 the native methods fire no
  // event. The replaced updateTransform calls the native method through the prototype, which is
  // how a script subclass reaches its base.
  run("globalThis.m = new jsb.Model(); m._name = 'm'; m.type = 3; m._registerListeners();"
      "spy(m, ['updateUBOs', '_updateLocalDescriptors', '_updateLocalSHDescriptors', '_updateWorldBoundDescriptors',"
      "        '_updateInstancedAttributes']);"
      "globalThis.inner = [];"
      "m.updateTransform = function(stamp) { inner.push(stamp); jsb.Model.prototype.updateTransform.call(this, stamp); };");
  auto* model = nativeOf<qn::scene::Model>("m");
  ASSERT_NE(model, nullptr);
  model->updateTransform(7);
  // The outer native call fires the event, script records 7 and calls the native method again. As
  // the called-from-script flag is set at that point, the inner call runs the body instead of
  // firing; otherwise the two would call each other without end.
  EXPECT_EQ(str("inner.join()"), "7");  // the native body ran inside, without a second event
  // The flag covers a single event. Left set, it would make the next native call skip the script
  // method.
  EXPECT_FALSE(model->isCalledFromJS());
  model->updateUBOs(9);
  model->_updateLocalDescriptors(1, nullptr);
  model->_updateLocalSHDescriptors(2, nullptr);
  model->_updateWorldBoundDescriptors(3, nullptr);
  std::vector<qn::gfx::Attribute> attributes(2);
  attributes[0].name = "a_tint";
  model->_updateInstancedAttributes(attributes, nullptr);
  EXPECT_EQ(calls(), (Lines{"m.updateUBOs(9)", "m._updateLocalDescriptors(1,null)", "m._updateLocalSHDescriptors(2,null)",
                            "m._updateWorldBoundDescriptors(3,null)", "m._updateInstancedAttributes([2],null)"}));
  EXPECT_FALSE(model->isCalledFromJS());
  // The spy prints only the length of the attribute list, so this method looks inside: the
  // elements must arrive as objects with a readable name, and the missing sub-model as null.
  run("m._updateInstancedAttributes = function(list, sub) { globalThis.attrs = list.length + ':' + list[0].name + ':' + sub; };");
  model->_updateInstancedAttributes(attributes, nullptr);
  EXPECT_EQ(str("attrs"), "2:a_tint:null");
  run("m.updateUBOs = function() { globalThis.flagSeen = true; };");
  model->updateUBOs(1);
  EXPECT_TRUE(yes("flagSeen === true"));

  struct Case {
    const char* method;  // assigned to m.getMacroPatches
    std::vector<std::string> names;
    Lines log;
  };
  // Only an array of patches yields any. undefined, null, a throw and a property that is no
  // function all end in an empty list, so native callers can always loop over the result. The
  // argument is the sub-model index, here 0, which turns USE_X into USE_X0.
  const Case cases[] = {
      {"function(i) { return [{name: 'USE_X' + i, value: true}]; }", {"USE_X0"}, {}},
      {"function() { return [{name: 'A', value: 1}, {name: 'B', value: 'on'}]; }", {"A", "B"}, {}},
      {"function() { return undefined; }", {}, {}},
      {"function() { return null; }", {}, {}},
      {"function() { throw new Error('no'); }", {}, {}},
      {"5", {}, {notAFunction("getMacroPatches", "5")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    run(std::string("m.getMacroPatches = ") + c.method + ";");
    const auto patches = model->getMacroPatches(0);
    std::vector<std::string> names;
    for (const auto& p : patches) names.push_back(p.name);
    EXPECT_EQ(names, c.names);
    // Checked on every row, since the throwing method and the uncallable one must leave the flag
    // cleared too.
    EXPECT_FALSE(model->isCalledFromJS());
    Lines got = lines();
    // The row that throws is recognised by its source text. Its report comes from the script
    // engine, so the test asks only that there is one, while the other rows compare the log
    // exactly.
    if (std::string(c.method).find("throw") != std::string::npos) {
      EXPECT_FALSE(got.empty());  // the exception report
    } else {
      EXPECT_EQ(got, c.log);
    }
  }
  // A native model (type 0) fires nothing.
  run("m.type = 0; calls.length = 0;");
  // The listeners are still registered here; the type alone decides that nothing is forwarded.
  model->updateUBOs(2);
  EXPECT_EQ(calls(), Lines{});
}

// The native model outlives its script object. An event must then do nothing, a query such as
// getMacroPatches must return its empty default, and the called-from-script flag must not stay
// behind.
TEST_F(SceneEvents, ModelForwardersCallNothingOnceTheWrapperIsCollected) {
  qn::IntrusivePtr<qn::scene::Model> model;
  {
    se::Value v = run("(function() { var m = new jsb.Model(); m.type = 3; m._registerListeners();"
                      " m.updateUBOs = function(s) { calls.push('ubo ' + s); }; return m; })()");
    model = static_cast<qn::scene::Model*>(v.toObject()->getPrivateData());
  }
  model->updateUBOs(1);
  EXPECT_EQ(calls(), (Lines{"ubo 1"}));
  collectAll();
  collectAll();
  model->updateUBOs(2);
  // The value-returning event has no script method left to answer it, so the caller gets an empty
  // list and no log line.
  EXPECT_EQ(model->getMacroPatches(0).size(), 0U);
  EXPECT_FALSE(model->isCalledFromJS());
  EXPECT_EQ(calls(), Lines{});
  EXPECT_EQ(lines(), Lines{});
}

// This model has no sub-models, so accepted values go nowhere and only the conversion of the
// arguments is tested. The writing itself is covered by
// SetInstancedAttributeWritesWithinTheAttribute.
TEST_F(SceneEvents, SetInstancedAttributeChecksItsArguments) {
  const std::string b = "js_Model_setInstancedAttribute";
  const std::string processing = "[SE_ERROR]  (bindings/manual/jsb_scene_manual, #): " + b + " : Error processing arguments";
  struct Case {
    const char* args;
    Lines log;
  };
  // A number or null is accepted as the name, and an empty array or a byte array as the values.
  // The refusals differ in form: a bad value logs the [SE_ERROR] line, a name that is an object
  // logs the two-line jsb error, and a missing argument reports the count before anything is
  // converted.
  const Case cases[] = {
      {"'a', [1, 2, 3, 4]", {}},
      {"7, new Float32Array(4)", {}},
      {"null, []", {}},
      {"'a', new Float32Array(0)", {}},
      {"'a', new Uint8Array(4)", {}},
      {"'a', new Array(100).fill(1)", {}},
      {"'a', 5", {processing, "E/ [ERROR] Failed to invoke " + b}},
      {"'a', {}", {processing, "E/ [ERROR] Failed to invoke " + b}},
      {"{}, [1]",
       {"jsb: ERROR: File bindings/manual/jsb_scene_manual: Line: #, Function: " + b, "Error processing arguments",
        "E/ [ERROR] Failed to invoke " + b}},
      {"'a'",
       {"[SE_ERROR]  (bindings/manual/jsb_scene_manual, #): wrong number of arguments: 1, was expecting 2",
        "E/ [ERROR] Failed to invoke " + b}},
  };
  run("globalThis.m = new jsb.Model();");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    run(std::string("m._setInstancedAttribute(") + c.args + ")");
    EXPECT_EQ(lines(), c.log);
  }
}

// A material's passes rebuilt or destroyed, and a material instance's request to rebuild its pipeline states.
TEST_F(SceneEvents, MaterialListenersReachTheirObjects) {
  run("globalThis.mat = new jsb.Material(); mat._name = 'mat'; mat._registerPassesUpdatedListener();"
      "spy(mat, ['_onPassesUpdated']);"
      "globalThis.mi = new jsb.MaterialInstance({subModelIdx: 3}); mi._name = 'mi'; mi._registerListeners();"
      "spy(mi, ['_onRebuildPSO']);");
  auto* mat = nativeOf<qn::Material>("mat");
  ASSERT_NE(mat, nullptr);
  mat->_destroy();
  EXPECT_EQ(calls(), (Lines{"mat._onPassesUpdated()"}));
  run("mi.onPassStateChange(true); mi.onPassStateChange(false); mi._registerListeners(); mi.onPassStateChange(false);");
  // Three state changes give two calls: the one with true is not forwarded, and each of the two
  // with false is. The second _registerListeners falls before the last change, which would
  // otherwise have been reported twice.
  EXPECT_EQ(calls(), (Lines{"mi._onRebuildPSO()", "mi._onRebuildPSO()"}));  // one callback: a second replaces it
  EXPECT_EQ(lines(), Lines{});
  // Collected: nothing is called.
  qn::IntrusivePtr<qn::Material> keep(nativeOf<qn::Material>("mi"));
  run("mi = undefined; mat = undefined;");
  collectAll();
  collectAll();
  // Held as a Material but created as a MaterialInstance, so the downcast is valid. `keep` is what
  // stops the native object from going away with its wrapper.
  static_cast<qn::MaterialInstance*>(keep.get())->onPassStateChange(false);
  EXPECT_EQ(calls(), Lines{});
  EXPECT_EQ(lines(), Lines{});
}

// The values reach every sub-model's attribute of the name; values longer than the attribute are refused by
// the engine with a warning and nothing is written.
class AttributeModel : public qn::scene::Model {
 public:
  // Puts a sub-model straight into the inherited list, so the test needs no mesh or device to give
  // the model attributes.
  void add(qn::scene::SubModel* sub) { _subModels.emplace_back(sub); }
};
// Builds a sub-model with one instanced attribute of four 32-bit floats, 16 bytes. Its view lies
// over the script array passed in, so what the engine writes can be read from script directly.
// Attributes and views are parallel lists: the view at an index belongs to the attribute at the
// same index, so both must be pushed together.
qn::IntrusivePtr<qn::scene::SubModel> withAttribute(const char* name, const se::Value& array) {
  qn::IntrusivePtr<qn::scene::SubModel> sub(new qn::scene::SubModel());
  qn::scene::InstancedAttributeBlock* block = sub->getInstancedAttributeBlock();
  qn::gfx::Attribute attribute;
  attribute.name = name;
  attribute.format = qn::gfx::Format::RGBA32F;
  attribute.isInstanced = true;
  block->attributes.push_back(attribute);
  qn::TypedArrayTemp<float> view;
  view.setScriptTypedArray(array.toObject());
  block->views.emplace_back(view);
  return sub;
}

TEST_F(SceneEvents, SetInstancedAttributeWritesWithinTheAttribute) {
  qn::IntrusivePtr<AttributeModel> model(new AttributeModel());
  auto tint = withAttribute("a_tint", run("globalThis.tint = new Float32Array(4); tint"));
  auto seven = withAttribute("7", run("globalThis.seven = new Float32Array(4); seven"));
  model->add(tint.get());
  model->add(seven.get());
  se::Value v;
  // Converted as the base class Model, because AttributeModel exists only in this test and has no
  // script binding of its own.
  ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::scene::Model*>(model.get()), &v));
  setGlobal("am", v);
  const std::string refused = "SubModel: instanced attribute a_tint takes 16 bytes, ";
  struct Case {
    const char* args;
    const char* tint;   // the a_tint values after the call
    const char* seven;  // the "7" values after the call
    const char* warning;  // the start of the engine's refusal, or empty
  };
  // The rows add up on the same two arrays. Two floats overwrite just the first 8 bytes and leave
  // 3,4 in place. Five floats make 20 bytes and a hundred make 400, both over 16, so they are
  // refused whole and not cut short. The number 7 as a name finds the attribute called "7". A byte
  // array of 16 ones raises no warning and changes nothing.
  const Case cases[] = {
      {"'a_tint', [1, 2, 3, 4]", "1,2,3,4", "0,0,0,0", ""},
      {"'a_tint', new Float32Array([5, 6])", "5,6,3,4", "0,0,0,0", ""},
      {"7, [7, 7, 7, 7]", "5,6,3,4", "7,7,7,7", ""},
      {"'a_tint', [9, 9, 9, 9, 9]", "5,6,3,4", "7,7,7,7", "20 given; nothing written"},
      {"'a_tint', new Array(100).fill(8)", "5,6,3,4", "7,7,7,7", "400 given; nothing written"},
      {"'a_tint', new Float32Array(5)", "5,6,3,4", "7,7,7,7", "20 given; nothing written"},
      {"'a_tint', new Uint8Array(16).fill(1)", "5,6,3,4", "7,7,7,7", ""},
      {"'a_tint', []", "5,6,3,4", "7,7,7,7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    run(std::string("am._setInstancedAttribute(") + c.args + ");");
    EXPECT_EQ(str("Array.from(tint).join(',')"), c.tint);
    EXPECT_EQ(str("Array.from(seven).join(',')"), c.seven);
    const Lines got = lines();
    if (*c.warning == 0) {
      EXPECT_EQ(got, Lines{});
    } else {
      // Exactly one warning is allowed, and this must be an assertion because the next line reads
      // the first entry. The text is searched for since the logged line may hold more around it.
      ASSERT_EQ(got.size(), 1U);
      EXPECT_NE(got[0].find(refused + c.warning), std::string::npos) << got[0];
    }
  }
  run("am = undefined;");
}

// ---- fast calls ----------------------------------------------------------------------------------------------

TEST_F(SceneEvents, TempFloatArrayIsCheckedAndHeld) {
  struct Case {
    const char* call;
    Lines log;
  };
  const std::string b = "js_scene_Node_setTempFloatArray";
  const Lines refused = {"jsb: ERROR: File bindings/manual/jsb_scene_manual: Line: #, Function: " + b,
                         "an ArrayBuffer of at least 72 bytes expected", "E/ [ERROR] Failed to invoke " + b};
  // 72 bytes are 18 floats. 71 is one byte short, and a Float32Array of 18 has the right size but
  // is a view, not an ArrayBuffer. The accepted call comes last, so its buffer is the one in use
  // after the loop.
  const Case cases[] = {
      {"jsb.Node._setTempFloatArray()",
       {"[SE_ERROR]  (bindings/manual/jsb_scene_manual, #): wrong number of arguments: 0, was expecting 1",
        "E/ [ERROR] Failed to invoke " + b}},
      {"jsb.Node._setTempFloatArray(new ArrayBuffer(71))", refused},
      {"jsb.Node._setTempFloatArray(new Float32Array(18))", refused},
      {"jsb.Node._setTempFloatArray(null)", refused},
      {"jsb.Node._setTempFloatArray(new ArrayBuffer(72))", {}},
  };
  // Before any buffer, a fast call does nothing.
  run("globalThis.n = new jsb.Node('n'); n.setPositionInternal(1, 2, 3, true); n._setPosition(); n._getWorldMatrix();");
  auto* node = nativeOf<qn::Node>("n");
  // The position set before is still there, which shows that _setPosition without a registered
  // buffer returned before touching the node.
  EXPECT_EQ(node->getPosition(), qn::Vec3(1, 2, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    run(c.call);
    EXPECT_EQ(lines(), c.log);
  }
  // The registered buffer is held: script dropped it, the collector ran, the fast calls still use it.
  collectAll();
  run("n._setPosition(); n._getWorldMatrix();");
  EXPECT_EQ(node->getPosition(), qn::Vec3(0, 0, 0));  // a fresh buffer reads zeros: count 0 takes [3] as z
}

// Every fast node call's inputs and outputs against the native node operations.
TEST_F(SceneEvents, FastNodeCallsMatchTheNativeOperations) {
  // The parent gets a translation, a scale of 2 and a quarter turn about y (0.7071 is the sine and
  // cosine of 45 degrees). World and local values of n then differ, so a getter that returned the
  // wrong one would be noticed.
  run("jsb.Node._setTempFloatArray(globalThis.tmp = new ArrayBuffer(72)); globalThis.f = new Float32Array(tmp);"
      "globalThis.p = new jsb.Node('p'); globalThis.n = new jsb.Node('n'); p.addChild(n);"
      "p.setPositionInternal(1, 2, 3, true); p.setScaleInternal(2, 2, 2, true);"
      "p.setRotationInternal(0, 0.7071067690849304, 0, 0.7071067690849304, true);"
      "globalThis.out = function(k) { return Array.prototype.slice.call(f, 0, k); };");
  auto* n = nativeOf<qn::Node>("n");
  ASSERT_NE(n, nullptr);
  // Reads the first k floats back through script, the way a script caller would see the results of
  // a fast call.
  const auto floats = [&](int k) {
    std::vector<float> v(k);
    se::Value a = run("out(" + std::to_string(k) + ")");
    for (int i = 0; i < k; ++i) {
      se::Value e;
      a.toObject()->getArrayElement(i, &e);
      v[i] = e.toFloat();
    }
    return v;
  };
  // Compares with an absolute tolerance of 1e-5. `b` must point at k floats lying one after
  // another; callers pass the address of a vector's or quaternion's x to get that.
  const auto near = [](const std::vector<float>& a, const float* b, int k) {
    for (int i = 0; i < k; ++i) {
      if (std::fabs(a[i] - b[i]) > 1e-5F) return false;
    }
    return true;
  };
  // Setters.
  run("f.set([2, 4, 5, 99]); n._setPosition();");
  // The first float is the count of components given. With 2, z keeps its old value and the 99 in
  // the next slot is ignored.
  EXPECT_EQ(n->getPosition(), qn::Vec3(4, 5, 0));
  run("f.set([3, 4, 5, 6]); n._setPosition();");
  EXPECT_EQ(n->getPosition(), qn::Vec3(4, 5, 6));
  run("f.set([3, 2, 3, 4]); n._setScale(); f.set([2, 5, 6, 99]); n._setScale();");
  // The first call sets 2,3,4; the second gives only two components, so x and y become 5,6 while z
  // stays 4.
  EXPECT_EQ(n->getScale(), qn::Vec3(5, 6, 4));
  run("f.set([0, 0, 0.6, 0.8]); n._setRotation();");
  EXPECT_EQ(n->getRotation(), qn::Quaternion(0, 0, 0.6F, 0.8F));
  run("f.set([0, 90, 0]); n._setRotationFromEuler(); n._getEulerAngles();");
  EXPECT_TRUE(near(floats(3), &n->getEulerAngles().x, 3));
  // The angle went from degrees to a quaternion and back, so the tolerance is wider than for
  // values that are only copied.
  EXPECT_NEAR(n->getEulerAngles().y, 90.F, 1e-3F);
  // setRTS: a part only when its flag is 1 or more.
  run("f.set([0, 0, 0, 0, 1, 0, 9, 9, 9, 1, 3, 3, 3]); n._setRTS();");
  // The layout is a rotation flag at [0] with its quaternion at [1] to [4], a position flag at [5]
  // with [6] to [8], and a scale flag at [9] with [10] to [12]. Here just the scale flag is set,
  // so the nines meant for the position are not used.
  EXPECT_EQ(n->getPosition(), qn::Vec3(4, 5, 6));
  EXPECT_EQ(n->getScale(), qn::Vec3(3, 3, 3));
  run("f.set([1.5, 0, 0, 0, 1, 0.9, 9, 9, 9, 0, 1, 1, 1]); n._setRTS();");
  // A flag of 1.5 counts as set and 0.9 does not: the rotation becomes the identity while the
  // position stays at 4,5,6.
  EXPECT_EQ(n->getRotation(), qn::Quaternion(0, 0, 0, 1));
  EXPECT_EQ(n->getPosition(), qn::Vec3(4, 5, 6));
  // rotateForJS: count 4 local; count 5 with a space read from [5].
  struct Rotate {
    const char* in;
    int space;
  };
  // The first row carries a 1 at [5], but its count of 4 means that slot is not read and the
  // rotation is local. The fractional rows show that the space is cut to a whole number and not
  // rounded: 0.7 gives 0 and 1.4 gives 1.
  const Rotate rotations[] = {{"[4, 0, 0.6, 0, 0.8, 1]", 0}, {"[5, 0, 0.6, 0, 0.8, 1]", 1}, {"[5, 0, 0.6, 0, 0.8, 0.7]", 0},
                              {"[5, 0, 0.6, 0, 0.8, 1.4]", 1}};
  for (const Rotate& r : rotations) {
    SCOPED_TRACE(r.in);
    // The twin shares the parent and the starting rotation and is turned by the native rotate,
    // giving the expected value. The parent matters because a world-space turn depends on its
    // rotation.
    qn::IntrusivePtr<qn::Node> twin(new qn::Node("twin"));
    run("n.setRotationInternal(0, 0, 0.6, 0.8, true);");
    twin->setParent(n->getParent());
    twin->setRotation(n->getRotation());
    twin->rotate(qn::Quaternion(0, 0.6F, 0, 0.8F), static_cast<qn::NodeSpace>(r.space));
    run(std::string("f.set(") + r.in + "); n._rotateForJS();");
    const qn::Quaternion& q = n->getRotation();
    // The call also writes the new rotation back into the first four floats, so script has the
    // result without a second call.
    EXPECT_TRUE(near(floats(4), &q.x, 4));
    EXPECT_TRUE(near(std::vector<float>{q.x, q.y, q.z, q.w}, &twin->getRotation().x, 4));
    twin->setParent(nullptr);
  }
  // Getters against the native values.
  run("n.setPositionInternal(1, 0, 0, true); n.setScaleInternal(1, 2, 3, true); n.setRotationInternal(0, 0, 0.6, 0.8, true);");
  struct Get {
    const char* call;
    int count;
    std::vector<float> expected;
  };
  // The expected directions are the unit axes turned by the world rotation: forward is -z, up is
  // +y and right is +x.
  qn::Vec3 fwd(0, 0, -1), up(0, 1, 0), right(1, 0, 0);
  fwd.transformQuat(n->getWorldRotation());
  up.transformQuat(n->getWorldRotation());
  right.transformQuat(n->getWorldRotation());
  const qn::Vec3 wp = n->getWorldPosition();
  const qn::Quaternion wr = n->getWorldRotation();
  const qn::Vec3 ws = n->getWorldScale();
  const qn::Mat4 wm = n->getWorldMatrix();
  const qn::Mat4 rs = n->getWorldRS();
  const qn::Mat4 rt = n->getWorldRT();
  const qn::Vec3 local = n->inverseTransformPoint(qn::Vec3(5, 6, 7));
  const Get gets[] = {
      {"n._getForward()", 3, {fwd.x, fwd.y, fwd.z}},
      {"n._getUp()", 3, {up.x, up.y, up.z}},
      {"n._getRight()", 3, {right.x, right.y, right.z}},
      {"n._getWorldPosition()", 3, {wp.x, wp.y, wp.z}},
      {"n._getWorldRotation()", 4, {wr.x, wr.y, wr.z, wr.w}},
      {"n._getWorldScale()", 3, {ws.x, ws.y, ws.z}},
      {"n._getWorldMatrix()", 16, std::vector<float>(wm.m, wm.m + 16)},
      {"n._getWorldRS()", 16, std::vector<float>(rs.m, rs.m + 16)},
      {"n._getWorldRT()", 16, std::vector<float>(rt.m, rt.m + 16)},
      {"f.set([5, 6, 7]); n._inverseTransformPoint()", 3, {local.x, local.y, local.z}},
  };
  for (const Get& g : gets) {
    SCOPED_TRACE(g.call);
    // Filling with -1 first keeps results left by the previous row from passing for this one. The
    // row that needs input sets it in its own script, after the fill.
    run("f.fill(-1); " + std::string(g.call));
    EXPECT_TRUE(near(floats(g.count), g.expected.data(), g.count));
  }
  // A node without rotation looks down -z.
  run("globalThis.plain = new jsb.Node('plain'); plain._getForward();");
  EXPECT_EQ(floats(3), (std::vector<float>{0, 0, -1}));
  // The fast setters do not announce the change back; the Euler setter does.
  run(std::string("spy(n, ") + kNodeMethods + "); n._initAndReturnSharedBuffer(); calls.length = 0;"
      "f.set([3, 1, 1, 1]); n._setPosition(); f.set([0, 0, 0, 1]); n._setRotation(); f.set([0, 0, 45]);"
      "n._setRotationFromEuler();");
  const Lines seen = calls();
  // Three setters ran and one call is expected, the Euler one. The assertion also guards the
  // access to seen[0] below.
  ASSERT_EQ(seen.size(), 1U);
  // rfind with position 0 is a test for the prefix; the quaternion that follows is computed from
  // 45 degrees and is left uncompared.
  EXPECT_EQ(seen[0].rfind("n._onLocalRotationUpdated(", 0), 0U) << seen[0];
  EXPECT_EQ(lines(), Lines{});
}

// ---- assets --------------------------------------------------------------------------------------------------

TEST_F(SceneEvents, ImageSetDataKeepsTheBufferAndRefusesOtherObjects) {
  // Every byte holds its own index, so the first byte read through the image tells at which offset
  // its data begins.
  run("globalThis.img = new jsb.ImageAsset(); globalThis.buf = new ArrayBuffer(32);"
      "new Uint8Array(buf).forEach(function(_, i, a) { a[i] = i; });");
  auto* img = nativeOf<qn::ImageAsset>("img");
  ASSERT_NE(img, nullptr);
  struct Case {
    const char* arg;
    bool ok;
    int first;   // the first byte read through the image, -1 for no data
    uint64_t length;
  };
  // The rows act on one image. undefined, null and a number clear the data, and a view is set
  // again in between so that each clearing starts from an image that has some. The two refused
  // objects come last and must leave the earlier view, offset 16 and length 16, in place.
  const Case cases[] = {
      {"new Uint8Array(buf, 16)", true, 16, 16},
      {"buf", true, 0, 32},
      {"undefined", true, -1, 0},
      {"new Uint8Array(buf, 4, 8)", true, 4, 8},
      {"null", true, -1, 0},
      {"new Uint8Array(buf, 16)", true, 16, 16},
      {"5", true, -1, 0},
      {"new Uint8Array(buf, 16)", true, 16, 16},
      {"new jsb.Node('n')", false, 16, 16},
      {"{}", false, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    run(std::string("img.setData(") + c.arg + ")");
    if (c.ok) {
      EXPECT_EQ(lines(), Lines{});
    } else {
      EXPECT_EQ(lines(), (Lines{"jsb: ERROR: File bindings/manual/jsb_assets_manual: Line: #, Function: js_assets_ImageAsset_setData",
                                "Error processing arguments", "E/ [ERROR] Failed to invoke js_assets_ImageAsset_setData"}));
    }
    EXPECT_EQ(img->getDataLength(), c.length);
    if (c.first < 0) {
      EXPECT_EQ(img->getData(), nullptr);
    } else {
      ASSERT_NE(img->getData(), nullptr);
      EXPECT_EQ(img->getData()[0], c.first);
    }
  }
  run("img.setData()");
  EXPECT_EQ(lines(), (Lines{"[SE_ERROR]  (bindings/manual/jsb_assets_manual, #): wrong number of arguments: 0, was expecting 1",
                            "E/ [ERROR] Failed to invoke js_assets_ImageAsset_setData"}));
  // A call without arguments is refused before it touches the image, unlike an explicit undefined,
  // which clears it.
  EXPECT_EQ(img->getDataLength(), 16U);
  // The image keeps the script memory it reads: script drops every reference, the collector runs.
  run("buf = undefined;");
  collectAll();
  ASSERT_NE(img->getData(), nullptr);
  // The image reads from offset 16 of the buffer, so its byte 15 is byte 31 there. The right value
  // after a collection shows that the image itself keeps the memory alive.
  EXPECT_EQ(img->getData()[15], 31);
}

TEST_F(SceneEvents, AssetListenersForwardToTheRegisteringObject) {
  run("globalThis.tex = new jsb.Texture2D(); tex._name = 'tex'; tex._registerListeners(); tex._registerListeners();"
      "tex._registerGFXSamplerUpdatedListener();"
      "spy(tex, ['_onGFXTextureUpdated', '_onAfterAssignImage', '_onGFXSamplerUpdated']);"
      "globalThis.img = new jsb.ImageAsset(); img._name = 'img'; img.setData(new Uint8Array(16));"
      "tex.assignImage(img, 0); tex.setFilters(1, 1);");
  // _registerListeners ran twice, so the assigned image is reported twice, while the sampler
  // listener was registered once and reports once.
  EXPECT_EQ(calls(), (Lines{"tex._onAfterAssignImage(img)", "tex._onAfterAssignImage(img)", "tex._onGFXSamplerUpdated(null)"}));
  EXPECT_EQ(lines(), Lines{});
  // Without the method: the script engine's line, once per event; nothing else happens.
  run("delete tex._onGFXSamplerUpdated; tex.setFilters(2, 2);");
  EXPECT_EQ(lines(), (Lines{notAFunction("_onGFXSamplerUpdated")}));
  // Collected: the forwarders call nothing.
  qn::IntrusivePtr<qn::SimpleTexture> kept(nativeOf<qn::SimpleTexture>("tex"));
  // The native texture and image are held here, because the texture's wrapper is about to be
  // collected and both are still needed to fire the events.
  qn::IntrusivePtr<qn::ImageAsset> image(nativeOf<qn::ImageAsset>("img"));
  run("tex = undefined;");
  collectAll();
  collectAll();
  kept->assignImage(image.get(), 0, 0);
  kept->setFilters(1, 1);
  // Assigning an image and changing the filters are the same two operations that produced calls at
  // the start, so silence now is due to the missing wrapper alone.
  EXPECT_EQ(calls(), Lines{});
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace
