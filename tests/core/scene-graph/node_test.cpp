// Node identity, hierarchy operations and the order of the events they raise, destruction hooks and the
// shared attribute block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using NodePtr = IntrusivePtr<Node>;

NodePtr make(const std::string& name) { return NodePtr(new Node(name)); }

// Records the hierarchy events of a set of nodes as "<node>:<event>(<arg>)".
class EventTrace {
 public:
  // The handlers capture this trace, so it must not move and must exist for as long as the watched
  // nodes can raise events.
  void watch(Node* n) {
    n->on<Node::ParentChanged>([this](Node* t, Node* p) { add(t, "ParentChanged", p); });
    n->on<Node::ChildAdded>([this](Node* t, Node* c) { add(t, "ChildAdded", c); });
    n->on<Node::ChildRemoved>([this](Node* t, Node* c) { add(t, "ChildRemoved", c); });
    n->on<Node::SiblingOrderChanged>([this](Node* t) { add(t, "SiblingOrderChanged", nullptr); });
    n->on<Node::SiblingIndexChanged>(
        [this](Node* t, int32_t i) { lines.push_back(t->getName() + ":SiblingIndexChanged(" + std::to_string(i) + ")"); });
    n->on<Node::Reattach>([this](Node* t) { add(t, "Reattach", nullptr); });
    n->on<Node::ActiveNode>(
        [this](Node* t, bool a) { lines.push_back(t->getName() + ":ActiveNode(" + (a ? "1" : "0") + ")"); });
    n->on<Node::RemovePersistRootNode>([this](Node* t) { add(t, "RemovePersistRootNode", nullptr); });
    n->on<Node::SceneUpdated>([this](Node* t, Scene* s) { add(t, "SceneUpdated", s); });
  }
  std::vector<std::string> lines;

 private:
  // A null argument prints as empty parentheses, which is also how events without an argument
  // appear, as in "A:SiblingOrderChanged()".
  void add(Node* t, const char* ev, Node* arg) {
    lines.push_back(t->getName() + ":" + ev + "(" + (arg ? arg->getName() : "") + ")");
  }
};

TEST(Node, IdentityDefaultsAndSharedBlockLayout) {
  NodePtr a(new Node());
  NodePtr b(new Node("b"));
  EXPECT_EQ(a->getName(), "New Node");
  ASSERT_EQ(a->getUuid().rfind("Node.", 0), 0U);
  // Skips the five characters of "Node." to get the number. The ids are consecutive because nodes
  // share one generator, so no other node may be created between these two.
  const long na = std::stol(a->getUuid().substr(5));
  const long nb = std::stol(b->getUuid().substr(5));
  EXPECT_EQ(nb, na + 1);

  // The script side reads these bytes at fixed offsets.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&a->sharedBlock());
  // Assembles four bytes with the lowest first, so the checks fix the byte layout itself and not
  // just the field values.
  auto u32 = [&](size_t off) {
    return static_cast<uint32_t>(bytes[off]) | static_cast<uint32_t>(bytes[off + 1]) << 8 |
           static_cast<uint32_t>(bytes[off + 2]) << 16 | static_cast<uint32_t>(bytes[off + 3]) << 24;
  };
  EXPECT_EQ(u32(0), 0U);
  EXPECT_EQ(u32(4), 1U << 30);
  EXPECT_EQ(u32(8), 7U);
  EXPECT_EQ(u32(12), 0U);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[17], 1);
  EXPECT_EQ(bytes[18], 0);
  // Changing one attribute at a time ties it to its offset: the layer is the word at 4, active the
  // byte at 17 and static the byte at 18.
  a->setLayer(5);
  a->setStatic(true);
  a->setActive(false);
  EXPECT_EQ(u32(4), 5U);
  EXPECT_EQ(bytes[18], 1);
  EXPECT_EQ(bytes[17], 0);
}

TEST(Node, MovingAChildRaisesEventsInOrder) {
  NodePtr scene(new Scene("S"));
  NodePtr a = make("A"), b = make("B"), c = make("C");
  scene->addChild(a.get());
  scene->addChild(b.get());
  static_cast<Scene*>(scene.get())->_load();
  a->addChild(c.get());
  // Sets the two states by hand so that an inactive child moves under an active parent. The move
  // must then activate it, which is the final ActiveNode(1).
  c->setActiveInHierarchy(false);
  b->setActiveInHierarchy(true);
  EventTrace trace;
  for (Node* n : {a.get(), b.get(), c.get()}) trace.watch(n);

  // ParentChanged comes first and carries the old parent, A. The old parent's events precede the
  // new parent's, and activation comes last.
  EXPECT_TRUE(c->setParent(b.get()));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"C:ParentChanged(A)", "A:SiblingOrderChanged()",
                                                   "A:ChildRemoved(C)", "B:ChildAdded(C)", "C:Reattach()",
                                                   "C:ActiveNode(1)"}));
  // Same scene: no scene walk.
  EXPECT_EQ(c->getScene(), scene.get());

  trace.lines.clear();
  // Setting the parent it already has succeeds but raises no event.
  EXPECT_TRUE(c->setParent(b.get()));
  EXPECT_TRUE(trace.lines.empty());
}

TEST(Node, SiblingIndicesFollowRemovalsAndMoves) {
  NodePtr p = make("P");
  std::vector<NodePtr> kids;
  for (const char* n : {"a", "b", "c", "d"}) {
    kids.push_back(make(n));
    p->addChild(kids.back().get());
  }
  p->removeChild(kids[0].get());
  EXPECT_EQ(kids[1]->getSiblingIndex(), 0);
  EXPECT_EQ(kids[2]->getSiblingIndex(), 1);
  EXPECT_EQ(kids[3]->getSiblingIndex(), 2);
  EXPECT_EQ(kids[0]->getParent(), nullptr);

  struct Case {
    int32_t index;
    std::string order;
    int32_t eventIndex;
  };
  // Children b c d; the moved node is b.
  const std::vector<Case> cases = {{-1, "cdb", 2}, {7, "cdb", 7}, {-2, "cdb", -2}, {1, "cbd", 1}, {0, "bcd", -99}};
  for (const auto& tc : cases) {
    // Emptying the list does not tell the children, so each one's parent pointer is cleared
    // separately before it is added again. Every case thus starts from b, c, d.
    p->_setChildren({});
    for (size_t i = 1; i < kids.size(); ++i) kids[i]->modifyParent(nullptr);
    for (size_t i = 1; i < kids.size(); ++i) p->addChild(kids[i].get());
    // Marks that no event came. The case with index 0 expects it to survive, since b is already
    // first.
    int32_t seen = -99;
    const int32_t id = kids[1]->on<Node::SiblingIndexChanged>([&](Node*, int32_t i) { seen = i; });
    // Taking b out leaves c, d. Index -1 appends it and is reported as 2, while 7 and -2 also
    // append but are reported as given. Index 1 places it between the two, giving "cbd".
    kids[1]->setSiblingIndex(tc.index);
    kids[1]->off(id);
    std::string order;
    for (const auto& c : p->getChildren()) order += c->getName();
    EXPECT_EQ(order, tc.order) << tc.index;
    EXPECT_EQ(seen, tc.eventIndex) << tc.index;
    for (size_t i = 0; i < p->getChildren().size(); ++i) {
      EXPECT_EQ(p->getChildren()[i]->getSiblingIndex(), static_cast<int32_t>(i));
    }
  }
}

TEST(Node, SetSiblingIndexWhileParentDeactivatesIsRefused) {
  test::LogCapture log;
  NodePtr p = make("P"), a = make("a"), b = make("b");
  p->addChild(a.get());
  p->addChild(b.get());
  // Sets the flag directly to imitate a parent in the middle of deactivation. The move must then
  // leave the order alone and log message 3821.
  p->setObjFlags(p->getObjFlags() | Node::BEING_DEACTIVATED);
  b->setSiblingIndex(0);
  EXPECT_EQ(p->getChildren()[0].get(), a.get());
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("3821"), std::string::npos);
}

TEST(Node, ReparentingIntoItsOwnSubtreeIsRefused) {
  test::LogCapture log;
  NodePtr a = make("A"), b = make("B"), c = make("C");
  a->addChild(b.get());
  b->addChild(c.get());
  int events = 0;
  a->on<Node::ParentChanged>([&](Node*, Node*) { ++events; });
  // Tries the node itself, its child and its grandchild, since each would close a loop in the
  // hierarchy. Every attempt must log something and raise no ParentChanged.
  for (Node* target : {a.get(), b.get(), c.get()}) {
    const size_t before = log.lines().size();
    EXPECT_FALSE(a->setParent(target)) << target->getName();
    EXPECT_GT(log.lines().size(), before);
  }
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(b->getParent(), a.get());
  EXPECT_EQ(c->getParent(), b.get());
  // Walks still end.
  int visited = 0;
  // With a loop this walk would not end; three visits mean that the chain A, B, C is intact.
  a->walk([&](Node*) { ++visited; });
  EXPECT_EQ(visited, 3);
  // The only child must still be B, so adding a node to itself changes nothing.
  a->addChild(a.get());
  EXPECT_TRUE(a->getChildren().size() == 1);
}

TEST(Node, LookupsAndPaths) {
  test::LogCapture log;
  logLevel = LogLevel::INFO;
  NodePtr scene(new Scene("S"));
  NodePtr a = make("a"), b = make("b"), c = make("c"), b2 = make("b");
  scene->addChild(a.get());
  a->addChild(b.get());
  a->addChild(b2.get());
  b->addChild(c.get());
  EXPECT_EQ(a->getChildByName("b"), b.get());  // first in list order
  EXPECT_EQ(a->getChildByName(""), nullptr);
  EXPECT_EQ(a->getChildByUuid(b2->getUuid()), b2.get());
  EXPECT_EQ(a->getChildByUuid(""), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Invalid name", "Invalid uuid"}));
  // Empty segments from leading, doubled or trailing slashes are skipped. An empty path therefore
  // names the starting node itself, as checked below.
  EXPECT_EQ(scene->getChildByPath("/a//b/"), b.get());
  EXPECT_EQ(scene->getChildByPath("a/b/c"), c.get());
  EXPECT_EQ(scene->getChildByPath("a/x/c"), nullptr);
  EXPECT_EQ(scene->getChildByPath(""), scene.get());
  // The scene's name is left out of a descendant's path, yet the scene alone returns its own name.
  EXPECT_EQ(c->getPathInHierarchy(), "a/b/c");
  EXPECT_EQ(scene->getPathInHierarchy(), "S");
  // A node counts as a child of itself, so callers needing a strict descendant must test for
  // equality separately.
  EXPECT_TRUE(c->isChildOf(c.get()));
  EXPECT_TRUE(c->isChildOf(scene.get()));
  EXPECT_FALSE(a->isChildOf(c.get()));
}

TEST(Node, PersistentNodesAndLayerEvents) {
  NodePtr scene(new Scene("S"));
  NodePtr plain = make("plain"), n = make("n");
  n->setPersistNode(true);
  int removed = 0;
  n->on<Node::RemovePersistRootNode>([&](Node*) { ++removed; });
  // Directly under a scene the node may stay persistent, so nothing is raised. Moving it below an
  // ordinary node is what raises the event.
  n->setParent(scene.get());
  EXPECT_EQ(removed, 0);
  n->setParent(plain.get());
  EXPECT_EQ(removed, 1);

  std::vector<uint32_t> layers;
  n->on<Node::LayerChanged>([&](Node*, uint32_t l) { layers.push_back(l); });
  n->setLayer(3);
  n->setLayer(3);
  // Setting the same layer twice raises the event twice, unlike setParent, which stays silent when
  // nothing changes.
  EXPECT_EQ(layers, (std::vector<uint32_t>{3, 3}));
}

TEST(Node, PreDestroyDetachesUnlessTheParentIsGoingToo) {
  NodePtr p = make("P"), a = make("A"), b = make("B"), c = make("C");
  p->addChild(a.get());
  p->addChild(b.get());
  b->addChild(c.get());
  EventTrace trace;
  for (Node* n : {p.get(), a.get()}) trace.watch(n);

  EXPECT_TRUE(a->_destroy());
  // The node is already inactive once queued, before its destruction hook has run.
  EXPECT_FALSE(a->isActive());
  QNObject::deferredDestroy();
  // During destruction ParentChanged carries the node itself rather than the old parent, so a
  // handler cannot take the argument as the former parent here.
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"A:ParentChanged(A)", "P:SiblingOrderChanged()", "P:ChildRemoved(A)"}));
  EXPECT_EQ(a->getParent(), p.get());  // the pointer itself stays
  ASSERT_EQ(p->getChildren().size(), 1U);
  // Removing A renumbers the remaining sibling from 1 to 0.
  EXPECT_EQ(b->getSiblingIndex(), 0);
  // Listeners are gone.
  trace.lines.clear();
  a->setLayer(1);
  a->emit<Node::Reattach>();
  EXPECT_TRUE(trace.lines.empty());

  // A child of a node being destroyed leaves its parent's list alone.
  b->setObjFlags(b->getObjFlags() | Node::BEING_DESTROYED);
  EXPECT_TRUE(c->_onPreDestroyBase());
  EXPECT_EQ(b->getChildren().size(), 1U);
}

TEST(Node, RemoveAllChildrenAndDestroyAllChildren) {
  NodePtr p = make("P");
  std::vector<NodePtr> kids = {make("a"), make("b"), make("c")};
  for (auto& k : kids) p->addChild(k.get());
  std::vector<std::string> removed;
  p->on<Node::ChildRemoved>([&](Node*, Node* c) { removed.push_back(c->getName()); });
  p->removeAllChildren();
  // Children leave from the back of the list, so the events arrive in reverse order.
  EXPECT_EQ(removed, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(p->getChildren().empty());
  for (auto& k : kids) EXPECT_EQ(k->getParent(), nullptr);

  for (auto& k : kids) p->addChild(k.get());
  p->destroyAllChildren();
  // Destruction is finished here. The pointers in kids keep the nodes' memory alive, which is why
  // isValid can still be asked afterwards.
  QNObject::deferredDestroy();
  EXPECT_TRUE(p->getChildren().empty());
  for (auto& k : kids) EXPECT_FALSE(k->isValid());
}

}  // namespace
}  // namespace qn
