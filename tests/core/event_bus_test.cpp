/*
 * Checks the event bus by building listeners on the stack, broadcasting, and comparing a journal
 * that the callbacks fill with the expected call order. A listener joins its event type's
 * container when constructed and leaves it when destroyed. That container is shared by the whole
 * process, so the tests keep their listeners in local scope and later counts start from none.
 * Joins and departures that happen inside a broadcast are the main subject: they wait until the
 * outermost broadcast ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "core/event/EventBus.h"

namespace {

using qn::events::Resize;
using qn::events::Tick;
using TickListener = qn::event::Listener<Tick>;

// Reads the one container that every Tick listener shares, so an expected count holds only if
// listeners from earlier tests are gone.
size_t liveTickListeners() { return qn::event::BusEventListenerDB<Tick>::container()->liveCount(); }

TEST(EventBus, BroadcastCallsInRegistrationOrderWithArguments) {
  std::vector<std::string> calls;
  // Scaling by ten and truncating gives a short exact text: 0.5 becomes "L1:5" rather than a float
  // printed with six decimals.
  TickListener l1([&](float dt) { calls.push_back("L1:" + std::to_string(static_cast<int>(dt * 10))); });
  TickListener l2([&](float) { calls.push_back("L2"); });
  TickListener l3([&](float) { calls.push_back("L3"); });
  Tick::broadcast(0.5F);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1:5", "L2", "L3"}));

  int w = 0, h = 0;
  uint32_t id = 0;
  Resize::Listener r([&](int ww, int hh, uint32_t wid) { w = ww, h = hh, id = wid; });
  qn::event::broadcast<Resize>(390, 844, 1U);
  EXPECT_EQ(w, 390);
  EXPECT_EQ(h, 844);
  EXPECT_EQ(id, 1U);
}

TEST(EventBus, ListenersAddedDuringBroadcastJoinAfterItInReverseOrder) {
  std::vector<std::string> calls;
  std::unique_ptr<TickListener> l4;
  std::unique_ptr<TickListener> l5;
  TickListener l1([&](float) {
    calls.push_back("L1");
    // Creates the pair only once, so the second broadcast tests their place in the order without
    // adding more.
    if (!l4) {
      l4 = std::make_unique<TickListener>([&](float) { calls.push_back("L4"); });
      l5 = std::make_unique<TickListener>([&](float) { calls.push_back("L5"); });
    }
  });
  TickListener l2([&](float) { calls.push_back("L2"); });
  TickListener l3([&](float) { calls.push_back("L3"); });
  Tick::broadcast(0.F);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1", "L2", "L3"}));
  calls.clear();
  Tick::broadcast(0.F);
  // Pending listeners join newest first, so L5 runs before L4 although L4 was constructed earlier.
  EXPECT_EQ(calls, (std::vector<std::string>{"L1", "L2", "L3", "L5", "L4"}));
}

TEST(EventBus, RemovalDuringBroadcastOfALaterListener) {
  std::vector<std::string> calls;
  std::unique_ptr<TickListener> l3;
  TickListener l1([&](float) {
    calls.push_back("L1");
    l3.reset();  // destroys a listener that has not been reached yet
  });
  TickListener l2([&](float) { calls.push_back("L2"); });
  // Created last so that it stands behind L1 in the order; L1 reaches it through the captured
  // pointer. In the second broadcast the reset finds null and does nothing.
  l3 = std::make_unique<TickListener>([&](float) { calls.push_back("L3"); });
  auto* container = qn::event::BusEventListenerDB<Tick>::container();
  Tick::broadcast(0.F);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1", "L2"}));
  EXPECT_TRUE(container->pendingRemovals.empty());
  EXPECT_EQ(liveTickListeners(), 2u);
  calls.clear();
  Tick::broadcast(0.F);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1", "L2"}));
}

TEST(EventBus, ConstructedAndDestroyedInOneBroadcastIsNeverCalled) {
  std::vector<std::string> calls;
  bool done = false;
  TickListener l1([&](float) {
    calls.push_back("L1");
    if (!done) {
      done = true;
      // Dies at the end of this block, while its own registration is still pending, so the end of
      // the broadcast must not add it.
      TickListener temp([&](float) { calls.push_back("TEMP"); });
    }
  });
  TickListener l2([&](float) { calls.push_back("L2"); });
  Tick::broadcast(0.F);
  Tick::broadcast(0.F);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1", "L2", "L1", "L2"}));
  EXPECT_EQ(liveTickListeners(), 2u);
}

TEST(EventBus, NestedBroadcastRunsAllLiveAndDefersChangesToOutermost) {
  std::vector<std::string> calls;
  int depth = 0;
  std::unique_ptr<TickListener> added;
  auto* container = qn::event::BusEventListenerDB<Tick>::container();
  TickListener l1([&](float) {
    calls.push_back("L1@" + std::to_string(depth));
    // Limits the recursion to one inner broadcast, since that broadcast calls this listener again
    // with depth 1.
    if (depth == 0) {
      ++depth;
      if (!added) added = std::make_unique<TickListener>([&](float) { calls.push_back("NEW"); });
      // True in the first round, where NEW has just been queued, and false in the second. The
      // inner broadcast must leave either value as it was, which shows that only the outermost one
      // applies changes.
      const bool firstRound = container->hasPendingChanges();
      Tick::broadcast(0.F);  // inner broadcast: a listener added in this round is still pending
      EXPECT_EQ(container->hasPendingChanges(), firstRound);
      --depth;
    }
  });
  TickListener l2([&](float) { calls.push_back("L2@" + std::to_string(depth)); });
  Tick::broadcast(0.F);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1@0", "L1@1", "L2@1", "L2@0"}));
  EXPECT_FALSE(container->hasPendingChanges());
  EXPECT_EQ(container->depth, 0);
  calls.clear();
  Tick::broadcast(0.F);
  // NEW is now live, so it runs once in the inner broadcast, before the outer one goes on to L2,
  // and once more in the outer.
  EXPECT_EQ(calls, (std::vector<std::string>{"L1@0", "L1@1", "L2@1", "NEW", "L2@0", "NEW"}));
}

TEST(EventBus, DisabledOrUnboundListenerLogsAtDebug) {
  qn::test::LogCapture log;
  int calls = 0;
  TickListener on([&](float) { ++calls; });
  TickListener off([&](float) { ++calls; });
  TickListener unbound;
  off.disable();
  Tick::broadcast(0.F);  // level INFO: nothing written
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.lines().empty());
  qn::logLevel = qn::LogLevel::DEBUG;
  Tick::broadcast(0.F);
  EXPECT_EQ(calls, 2);
  // One line for the disabled listener and one for the unbound one; the enabled listener logs
  // nothing.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "EventBus[Engine] has no listener found!");
  EXPECT_EQ(log.levels()[0], qn::LogLevel::DEBUG);
  off.enable();
  unbound.bind([&](float) { calls += 10; });
  Tick::broadcast(0.F);
  // Starting from 2, the two counting listeners add 1 each and the newly bound one adds 10.
  EXPECT_EQ(calls, 14);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(EventBus, BroadcastWithoutListenersCreatesContainer) {
  using E = qn::events::ControllerChange;
  // Reads the static pointer directly to see the state before first use. It is null only if
  // nothing earlier in the process has created this event's container.
  EXPECT_EQ(qn::event::BusEventListenerDB<E>::ctn, nullptr);
  qn::ControllerChangeEvent ev;
  ev.controllerIds = {1, 2};
  E::broadcast(ev);
  ASSERT_NE(qn::event::BusEventListenerDB<E>::ctn, nullptr);
  EXPECT_EQ(qn::event::BusEventListenerDB<E>::ctn->liveCount(), 0u);
  EXPECT_EQ(qn::event::BusEventListenerDB<E>::ctn->depth, 0);
}

TEST(EventBus, RecordsPassByReference) {
  const qn::TouchEvent* seen = nullptr;
  qn::events::Touch::Listener l([&](const qn::TouchEvent& e) { seen = &e; });
  qn::TouchEvent touch;
  touch.type = qn::TouchEvent::Type::MOVED;
  touch.touches.emplace_back(1.F, 2.F, 7);
  qn::events::Touch::broadcast(touch);
  // Comparing addresses proves that the listener got the caller's object itself and not a copy.
  EXPECT_EQ(seen, &touch);
  qn::WindowEvent we;
  we.type = qn::WindowEvent::Type::CLOSE;
  int type = -1;
  qn::events::WindowEvent::Listener wl([&](const qn::WindowEvent& e) { type = static_cast<int>(e.type); });
  qn::events::WindowEvent::broadcast(we);
  // Pins the numeric value of CLOSE, so reordering the enumerators shows up here.
  EXPECT_EQ(type, 7);
}

}  // namespace
