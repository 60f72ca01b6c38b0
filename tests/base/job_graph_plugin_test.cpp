/*
 * Checks the inline job graph and the plugin listener registry through what they run and through
 * their counters. A graph takes its nodes from a static pool, runs them in order and gives them
 * back, whether it is run or destroyed. The registry keeps one bus per type number, creates it on
 * first use and hands an event to the listeners whose signature matches. Pool and registry both
 * outlive each test, so the tests compare with counts read beforehand and give back the nodes and
 * listeners they took.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Plugin.h"
#include "base/threading/DummyJobGraph.h"

namespace {

using qn::DummyGraphNode;
using qn::DummyJobGraph;

TEST(DummyJobGraph, RunsJobsInInsertionOrderOnce) {
  std::vector<uint32_t> ran;
  DummyJobGraph graph;
  graph.createForEachIndexJob(3, [&](uint32_t i) { ran.push_back(i); });
  ASSERT_EQ(graph.getNodes().size(), 3u);
  // A copy, because run() empties the graph's own list and the node addresses are still needed
  // afterwards.
  std::vector<DummyGraphNode*> nodes = graph.getNodes();
  // Read after the three jobs were created, so their nodes are already out of the pool and the run
  // must raise the count by exactly 3.
  size_t freeBefore = DummyGraphNode::getFreeNodeCount();
  graph.run();
  EXPECT_EQ(ran, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_TRUE(graph.getNodes().empty());
  EXPECT_EQ(graph.getPass(), 1u);
  EXPECT_EQ(DummyGraphNode::getFreeNodeCount(), freeBefore + 3);
  // Nodes go back onto the head in order, so the last node of the run comes out first.
  DummyGraphNode* next = DummyJobGraph::allocNode();
  EXPECT_EQ(next, nodes[2]);
  DummyGraphNode::free(next);
  // Running again does not repeat anything.
  graph.run();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(DummyJobGraph, EmptyGraphOnlyAdvancesItsPass) {
  DummyJobGraph graph;
  size_t freeBefore = DummyGraphNode::getFreeNodeCount();
  graph.run();
  graph.run();
  EXPECT_EQ(graph.getPass(), 2u);
  EXPECT_EQ(DummyGraphNode::getFreeNodeCount(), freeBefore);
}

TEST(DummyJobGraph, NodeFromAFreshGraphIsResetAndPoolGrowsByBlocks) {
  int calls = 0;
  {
    DummyJobGraph graph;
    graph.createJob([&] { ++calls; });
  }  // destroyed without running: its node returns to the pool with its task
  // The pool hands out the node freed last, so this is the one that held the counting lambda.
  DummyGraphNode* reused = DummyJobGraph::allocNode();
  reused->run();  // the old task was dropped by the reset
  EXPECT_EQ(calls, 0);
  DummyGraphNode::free(reused);

  // Take every free node; the next one must come from a new block of 64.
  std::vector<DummyGraphNode*> taken;
  while (DummyGraphNode::getFreeNodeCount() > 0) taken.push_back(DummyJobGraph::allocNode());
  // Read once the pool is empty, so the next allocation has to add a block: 64 nodes, one of them
  // handed out, leaves 63 free.
  size_t blocks = DummyGraphNode::getBlockCount();
  taken.push_back(DummyJobGraph::allocNode());
  EXPECT_EQ(DummyGraphNode::getBlockCount(), blocks + 1);
  EXPECT_EQ(DummyGraphNode::getFreeNodeCount(), 63u);
  for (DummyGraphNode* n : taken) DummyGraphNode::free(n);
}

// Appends "name:value" to a log shared by several listeners, so one vector shows both who was
// called and in what order. The log and the signature string are borrowed and must outlive the
// listener.
struct RecordingListener final : qn::plugin::Listener {
  RecordingListener(std::vector<std::string>* log, std::string name, const char* sig)
  : log(log), name(std::move(name)), sig(sig) {}
  void handle(const qn::plugin::EventBase* event) override {
    // The cast is unchecked. It holds because emit passes an event only to listeners with the
    // event's own signature.
    auto* e = static_cast<const qn::plugin::ScriptEngineEventObject*>(event);
    log->push_back(name + ":" + std::to_string(static_cast<int>(e->get())));
  }
  const char* signature() const override { return sig; }
  std::vector<std::string>* log;
  std::string name;
  const char* sig;
};

TEST(PluginBus, EmitCreatesEmptyBusAndMatchesSignatures) {
  // A bus type nobody used yet in this process (the registry lives until exit).
  int32_t kBus = 4711;
  while (qn::PluginListenerRegistry::findBus(kBus)) ++kBus;
  qn::plugin::ScriptEngineEventObject event(qn::plugin::ScriptEngineEvent::POST_INIT);
  EXPECT_STREQ(event.signature(), "E");
  ASSERT_EQ(qn::PluginListenerRegistry::findBus(kBus), nullptr);
  size_t busesBefore = qn::PluginListenerRegistry::getBusCount();
  // Emitting with no listener still creates the bus, here with no groups; a second emit finds the
  // same one.
  qn::PluginListenerRegistry::emit(kBus, &event);
  const qn::plugin::Bus* bus = qn::PluginListenerRegistry::findBus(kBus);
  ASSERT_NE(bus, nullptr);
  EXPECT_TRUE(bus->groups.empty());
  qn::PluginListenerRegistry::emit(kBus, &event);
  EXPECT_EQ(qn::PluginListenerRegistry::findBus(kBus), bus);  // the same bus again
  EXPECT_EQ(qn::PluginListenerRegistry::getBusCount(), busesBefore + 1);

  std::vector<std::string> log;
  RecordingListener first(&log, "first", "E");
  RecordingListener skipped(&log, "skipped", "EE");
  RecordingListener second(&log, "second", "E");
  RecordingListener later(&log, "later-group", "E");
  // Added first but with order 1, so its place at the end of the log shows that the order number
  // decides before the order of adding. Listeners with equal numbers keep the order they were
  // added in.
  qn::PluginListenerRegistry::addListener(kBus, &later, 1);
  qn::PluginListenerRegistry::addListener(kBus, &first, 0);
  qn::PluginListenerRegistry::addListener(kBus, &skipped, 0);
  qn::PluginListenerRegistry::addListener(kBus, &second, 0);
  qn::PluginListenerRegistry::emit(kBus, &event);
  // "skipped" is absent because "EE" must equal "E" to match, and sharing its first letter is not
  // enough.
  EXPECT_EQ(log, (std::vector<std::string>{"first:0", "second:0", "later-group:0"}));

  // The listeners are locals while the registry lives on, so each must be removed before the test
  // returns.
  for (auto* l : {&first, &skipped, &second, &later}) EXPECT_TRUE(qn::PluginListenerRegistry::removeListener(kBus, l));
  EXPECT_FALSE(qn::PluginListenerRegistry::removeListener(kBus, &first));
  log.clear();
  qn::PluginListenerRegistry::emit(kBus, &event);
  EXPECT_TRUE(log.empty());
}

}  // namespace
