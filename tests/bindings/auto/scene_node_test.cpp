// "Node" driven from script: construction, a hierarchy built by script against the engine's lists and
// events, walks with their receiver, the inline field writers, the changed flags against the global
// version, the refused arguments that would hand the engine a null node or a loop, and ownership.
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"

#include "SceneModuleRig.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"

namespace {

using namespace ::qn::test;

using NodeBindings = SceneModuleTest;

qn::Node* nodeOf(const se::Value& v) {
  return v.isObject() ? static_cast<qn::Node*>(v.toObject()->getPrivateData()) : nullptr;
}

// The names of a native node's children, joined.
std::string childNames(const qn::Node* n) {
  std::string out;
  for (const auto& c : n->getChildren()) out += (out.empty() ? "" : ",") + c->getName();
  return out;
}

TEST_F(NodeBindings, ConstructsWithANameOrTheDefaultAndRefusesOtherForms) {
  struct Case {
    const char* expr;
    const char* name;  // null: construction refused
    Lines log;
  };
  const Lines illegal = {"[SE_ERROR]  (bindings/auto/jsb_scene_auto, #): Illegal arguments for construction of Node"};
  const Case cases[] = {
      {"new jsb.Node()", "New Node", {}},
      {"new jsb.Node('')", "New Node", {}},
      {"new jsb.Node('hero')", "hero", {}},
      {"new jsb.Node(5)", "5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    se::Value v = run(c.expr);
    ASSERT_NE(nodeOf(v), nullptr);
    EXPECT_EQ(nodeOf(v)->getName(), c.name);
    EXPECT_EQ(qn::kit::getScriptLink(nodeOf(v)), v.toObject());  // the node knows its script object
    EXPECT_TRUE(yes("(function(n) { return n instanceof jsb.Node && n.uuid === n._id && n._id.length > 0; })(" +
                    std::string(c.expr) + ")"));
    EXPECT_EQ(lines(), c.log);
  }
  // A flag is no name, and two arguments are no form: nothing is built.
  for (const char* bad : {"new jsb.Node(true)", "new jsb.Node('a', 'b')"}) {
    SCOPED_TRACE(bad);
    se::Value v;
    tryRun(std::string("globalThis.bad = ") + bad + ";", &v);
    EXPECT_TRUE(yes("typeof bad === 'undefined' || bad.uuid === undefined"));
    EXPECT_FALSE(lines().empty());
  }
}

TEST_F(NodeBindings, AHierarchyBuiltFromScriptMatchesTheEnginesListsAndEvents) {
  run("globalThis.root = new jsb.Node('root'); globalThis.a = new jsb.Node('a'); globalThis.b = new jsb.Node('b');"
      "globalThis.c = new jsb.Node('c'); globalThis.d = new jsb.Node('d');");
  qn::Node* root = nodeOf(run("root"));
  qn::Node* a = nodeOf(run("a"));
  qn::Node* c = nodeOf(run("c"));
  ASSERT_NE(root, nullptr);
  std::vector<std::string> events;
  root->on<qn::Node::ChildAdded>([&](qn::Node*, qn::Node* child) { events.push_back("+" + child->getName()); });
  root->on<qn::Node::ChildRemoved>([&](qn::Node*, qn::Node* child) { events.push_back("-" + child->getName()); });
  root->on<qn::Node::SiblingOrderChanged>([&](qn::Node*) { events.push_back("order"); });

  run("root.addChild(a); b.setParent(root); root.insertChild(c, 0); d.setParent(a, true);");
  EXPECT_EQ(childNames(root), "c,a,b");
  EXPECT_EQ(childNames(a), "d");
  EXPECT_EQ(c->getParent(), root);
  EXPECT_TRUE(yes("a.getParent() === root && d.getParent() === a && d.isChildOf(a) && !a.isChildOf(d)"));
  EXPECT_TRUE(yes("root.getChildByName('b') === b && root.getChildByUuid(c.uuid) === c && root.getChildByPath('a/d') === d"));
  EXPECT_EQ(str("d.getPathInHierarchy()"), "a/d");  // the path below the hierarchy's root
  EXPECT_TRUE(yes("c.getSiblingIndex() === 0 && a.getSiblingIndex() === 1 && b.getSiblingIndex() === 2"));
  EXPECT_TRUE(yes("root.getChildByName('') === null && root.getParent() === null && root.getScene() === null"));
  EXPECT_EQ(lines(), Lines{"Invalid name"});  // the engine's line for the empty name

  // Removing: a node that is not a child, or null, changes nothing.
  run("root.removeChild(d); root.removeChild(null); b.removeFromParent(); root.setSiblingIndex(0);");
  EXPECT_EQ(childNames(root), "c,a");
  run("a.setSiblingIndex(0);");
  EXPECT_EQ(childNames(root), "a,c");
  events.clear();

  // _updateSiblingIndex renumbers the state blocks and tells the listeners once.
  a->sharedBlock().siblingIndex = 9;
  run("root._updateSiblingIndex();");
  EXPECT_EQ(a->getSiblingIndex(), 0);
  EXPECT_EQ(c->getSiblingIndex(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"order"}));

  // _setChildren takes the list as it is: no parent field, no event.
  events.clear();
  run("root._setChildren([c]);");
  EXPECT_EQ(childNames(root), "c");
  EXPECT_EQ(a->getParent(), root);
  EXPECT_TRUE(events.empty());
  run("root.removeAllChildren();");
  EXPECT_EQ(childNames(root), "");
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(NodeBindings, WalksVisitPreAndPostOrderWithTheCallsReceiver) {
  run("globalThis.root = new jsb.Node('r'); var x = new jsb.Node('x'); var y = new jsb.Node('y');"
      "var z = new jsb.Node('z'); root.addChild(x); root.addChild(y); x.addChild(z);"
      "globalThis.seen = [];"
      "globalThis.pre = function(n) { seen.push('<' + n.name + (this === root ? '' : '!')); };"
      "globalThis.post = function(n) { seen.push('>' + n.name + (this === root ? '' : '!')); };");
  struct Case {
    const char* call;
    const char* order;
  };
  const Case cases[] = {
      {"root.walk(pre)", "<r,<x,<z,<y"},
      {"root.walk(pre, post)", "<r,<x,<z,>z,>x,<y,>y,>r"},
      {"root.walk(null, post)", ">z,>x,>y,>r"},
      {"root.walk(undefined)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    run(std::string("seen = []; ") + c.call + ";");
    EXPECT_EQ(str("seen.join(',')"), c.order);
    EXPECT_EQ(lines(), Lines{});
  }
  // A value that is no function fails the form; a third argument is no form at all.
  for (const char* bad : {"root.walk(5)", "root.walk(pre, post, pre)", "root.walk()"}) {
    SCOPED_TRACE(bad);
    run(std::string("seen = []; ") + bad + ";");
    EXPECT_EQ(str("seen.join(',')"), "");
    EXPECT_FALSE(lines().empty());
  }
}

TEST_F(NodeBindings, InlineWritersChangeOnlyTheirFieldWhileTheEngineSettersNotify) {
  se::Value v = run("globalThis.n = new jsb.Node('t'); n");
  qn::Node* n = nodeOf(v);
  ASSERT_NE(n, nullptr);
  int mobility = 0;
  std::vector<uint32_t> layers;
  n->on<qn::Node::MobilityChanged>([&](qn::Node*) { ++mobility; });
  n->on<qn::Node::LayerChanged>([&](qn::Node*, uint32_t l) { layers.push_back(l); });
  n->updateWorldTransform();
  n->setDirtyFlag(0);

  run("n.setPositionForJS(1, 2, 3); n.setScaleForJS(4, 5, 6); n.setRotationForJS(0, 0, 1, 0);"
      "n.setRotationFromEulerForJS(7, 8, 9); n.setStatic(true); n._mobility = 2;");
  EXPECT_EQ(n->getPosition(), qn::Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(n->getScale(), qn::Vec3(4.F, 5.F, 6.F));
  EXPECT_EQ(n->getRotation(), qn::Quaternion(0.F, 0.F, 1.F, 0.F));
  EXPECT_FLOAT_EQ(n->getAngle(), 9.F);
  EXPECT_EQ(n->getDirtyFlag(), 0U);  // nothing invalidated
  EXPECT_EQ(n->getMobility(), 2U);
  EXPECT_EQ(mobility, 0);
  EXPECT_TRUE(yes("n.isStatic() && n.angle === 9 && n.mobility === 2 && n._mobility === 2"));

  // The engine setters invalidate and notify.
  run("n.setPositionInternal(7, 8, false); n.mobility = 1; n.setLayer(8);");
  EXPECT_EQ(n->getPosition(), qn::Vec3(7.F, 8.F, 3.F));  // three arguments keep z
  EXPECT_NE(n->getDirtyFlag() & 1U, 0U);
  run("n.setPositionInternal(1, 1, 1, false); n.setScaleInternal(2, 2, false);");
  EXPECT_EQ(n->getPosition(), qn::Vec3(1.F, 1.F, 1.F));
  EXPECT_EQ(n->getScale(), qn::Vec3(2.F, 2.F, 6.F));
  EXPECT_EQ(mobility, 1);
  EXPECT_EQ(layers, (std::vector<uint32_t>{8U}));
  EXPECT_TRUE(yes("n.getLayer() === 8 && n.mobility === 1"));

  // World setters, both forms, and a point taken back into local space (below a parent: a hierarchy's
  // root applies no transform of its own).
  run("globalThis.top = new jsb.Node('top'); top.addChild(n);"
      "n.setScaleInternal(1, 1, 1, false); n.setRotationInternal(0, 0, 0, 1, false);"
      "n.setWorldPosition({x: 10, y: 0, z: 0}); globalThis.p = n.inverseTransformPoint({x: 11, y: 1, z: 1});");
  EXPECT_EQ(n->getPosition(), qn::Vec3(10.F, 0.F, 0.F));
  EXPECT_TRUE(yes("p instanceof jsb.Vec3"));
  const se::Value p = run("p");
  ASSERT_TRUE(p.isObject());
  EXPECT_EQ(*static_cast<qn::Vec3*>(p.toObject()->getPrivateData()), qn::Vec3(1.F, 1.F, 1.F));
  run("n.setWorldPosition(0, 5, 0); n.setWorldScale(2, 2, 2); n.setWorldRotation(0, 0, 0, 1);");
  EXPECT_EQ(n->getPosition(), qn::Vec3(0.F, 5.F, 0.F));
  EXPECT_EQ(n->getScale(), qn::Vec3(2.F, 2.F, 2.F));
  EXPECT_EQ(lines(), Lines{});
  // Four arguments are no form of setWorldPosition.
  run("n.setWorldPosition(1, 2, 3, 4);");
  EXPECT_EQ(n->getPosition(), qn::Vec3(0.F, 5.F, 0.F));
  EXPECT_FALSE(lines().empty());

  // _persistNode touches only its own bit.
  n->setObjFlags(n->getObjFlags() | qn::QNObject::Flags::TO_DESTROY);
  run("n._persistNode = true;");
  EXPECT_EQ(n->getObjFlags() & (qn::Node::PERSIST_NODE | qn::QNObject::Flags::TO_DESTROY),
            qn::Node::PERSIST_NODE | qn::QNObject::Flags::TO_DESTROY);
  run("n._persistNode = false;");
  EXPECT_EQ(n->getObjFlags() & qn::Node::PERSIST_NODE, 0U);
  n->setObjFlags(n->getObjFlags() & ~qn::QNObject::Flags::TO_DESTROY);
}

TEST_F(NodeBindings, ChangedFlagsGoStaleWhenTheGlobalVersionMoves) {
  run("globalThis.n = new jsb.Node();");
  run("n.hasChangedFlags = 3;");
  const uint32_t version = qn::Node::getGlobalFlagChangeVersion();
  EXPECT_TRUE(yes("n.hasChangedFlags === 3 && n.flagChangedVersion === " + std::to_string(version)));
  run("jsb.Node.resetHasChangedFlags();");
  EXPECT_EQ(qn::Node::getGlobalFlagChangeVersion(), version + 1);
  EXPECT_TRUE(yes("n.hasChangedFlags === 0 && n.flagChangedVersion === " + std::to_string(version)));
  run("n.hasChangedFlags = 5;");
  EXPECT_TRUE(yes("n.hasChangedFlags === 5 && n.flagChangedVersion === " + std::to_string(version + 1)));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(NodeBindings, RefusesNullNodesHolesAndLoopsChangingNothing) {
  run("globalThis.root = new jsb.Node('root'); globalThis.a = new jsb.Node('a'); globalThis.b = new jsb.Node('b');"
      "root.addChild(a); a.addChild(b);");
  qn::Node* root = nodeOf(run("root"));
  qn::Node* a = nodeOf(run("a"));
  qn::Node* b = nodeOf(run("b"));
  struct Case {
    const char* call;
    const char* binding;
  };
  const Case cases[] = {
      {"root.addChild(null)", "js_qn_Node_addChild"},
      {"root.addChild(undefined)", "js_qn_Node_addChild"},
      {"root.insertChild(null, 0)", "js_qn_Node_insertChild"},
      {"jsb.Node.setScene(null)", "js_qn_Node_setScene_static"},
      {"root._setChildren([a, null])", "js_qn_Node__setChildren"},
      {"root._setChildren([a, {}])", "js_qn_Node__setChildren"},
      {"root._setChildren([root])", "js_qn_Node__setChildren"},
      {"b._setChildren([root])", "js_qn_Node__setChildren"},  // root holds b below it
      {"root.modifyParent(root)", "js_qn_Node_modifyParent"},
      {"root.modifyParent(b)", "js_qn_Node_modifyParent"},
      {"a._parentInternal = b", "js_qn_Node__parentInternal_set"},
      {"a._parentInternal = a", "js_qn_Node__parentInternal_set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    tryRun(std::string(c.call) + ";");
    Lines got = lines();
    // A refused list element is reported by index before the call's own lines.
    while (!got.empty() && got.front().rfind("jsb: ERROR", 0) != 0) got.erase(got.begin());
    EXPECT_EQ(got, failure(c.binding));
    EXPECT_EQ(childNames(root), "a");
    EXPECT_EQ(childNames(a), "b");
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(a->getParent(), root);
    EXPECT_EQ(b->getParent(), a);
  }
  // A walk after all of that ends.
  EXPECT_EQ(str("var names = []; root.walk(function(n) { names.push(n.name); }); names.join(',')"), "root,a,b");
  // What stays allowed: another parent outside the subtree, null, and an empty or null list.
  run("globalThis.o = new jsb.Node('o'); b.modifyParent(o); a._parentInternal = null; b._setChildren(null);");
  EXPECT_EQ(b->getParent(), nodeOf(run("o")));
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(childNames(root), "a");  // the lists stay as they were: only the field moved
  EXPECT_TRUE(yes("b.getParent() === o && a._parentInternal === null"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(NodeBindings, ScriptMadeNodesAreReleasedWithTheirScriptObjectsAndStatics) {
  se::Value v = run("globalThis.n = new jsb.Node('owned'); globalThis.k = new jsb.Node('kid'); n.addChild(k); n");
  qn::Node* n = nodeOf(v);
  ASSERT_NE(n, nullptr);
  n->addRef();  // the test's own hold
  EXPECT_EQ(n->getRefCount(), 2U);
  v.setUndefined();
  run("n = undefined; k = undefined;");
  collectAll();
  EXPECT_EQ(n->getRefCount(), 1U);
  ASSERT_EQ(n->getChildren().size(), 1U);
  EXPECT_EQ(n->getChildren()[0]->getRefCount(), 1U);  // only the parent's list holds the child now

  // instantiate clears the parent field and hands the node back; null gives null.
  se::Value back;
  native_ptr_to_sevalue(n, &back);
  setGlobal("n", back);
  back.setUndefined();
  EXPECT_TRUE(yes("var kid = n.getChildByName('kid'); jsb.Node.instantiate(kid, false) === kid && kid.getParent() === null"));
  EXPECT_TRUE(yes("jsb.Node.instantiate(null, false) === null"));
  run("n = undefined;");
  collectAll();
  EXPECT_EQ(n->getRefCount(), 1U);
  n->release();
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(NodeBindings, ScenesAreNodesOnTheSameMembers) {
  se::Value v = run("globalThis.s = new jsb.Scene('level'); globalThis.n = new jsb.Node('n'); s.addChild(n); s");
  ASSERT_NE(nodeOf(v), nullptr);
  EXPECT_TRUE(yes("s instanceof jsb.Node && n.getParent() === s && s.getChildByName('n') === n"));
  run("jsb.Node.setScene(s); jsb.Node.setScene(n);");
  EXPECT_TRUE(yes("n.getScene() === s"));
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace
