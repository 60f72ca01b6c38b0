/*
 * Listeners register on an emitter, get an id back and are called in order when their event is
 * emitted. Each event kind has a numbered slot in a TargetEventListenerList, whose listeners form
 * a ring that an emit walks from the head. The tests concentrate on changes made while such a walk
 * is running: removed listeners are no longer called but stay allocated until the outermost emit
 * ends, and added ones wait for the next emit. The rest covers ids, one-time and disabled
 * listeners, ownership and slots out of range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "core/event/EventTarget.h"

namespace {

using qn::event::Event;
using qn::event::TargetEventListenerList;

// A small emitter with three event kinds, declared the way engine classes declare theirs.
class Emitter {
 public:
  // The number is the event's slot, readable as TYPE_ID, and the types after it are the arguments
  // that emit passes on. Slots must be distinct and below kSlots.
  QN_TARGET_EVENT(Moved, Emitter, 0, float, float);
  QN_TARGET_EVENT(Collect, Emitter, 1, std::vector<int>&);
  QN_TARGET_EVENT(Pinged, Emitter, 2);
  static constexpr size_t kSlots = 3;

  // The event type is named by the caller and the callable's type is deduced. The returned id is
  // what off() takes; the list returns -1 when it refuses the event's slot.
  template <typename E, typename F>
  int32_t on(F&& f, bool once = false) {
    return listeners.on<E>(std::forward<F>(f), once);
  }
  bool off(int32_t id) { return listeners.off(id); }
  void move(float x, float y) { listeners.emit<Moved>(this, x, y); }
  void ping() { listeners.emit<Pinged>(this); }
  // Listeners append to this local vector through the reference in the event's signature, so the
  // result is complete once emit returns.
  std::vector<int> collect() {
    std::vector<int> out;
    listeners.emit<Collect>(this, out);
    return out;
  }

  TargetEventListenerList listeners{kSlots};
};

TEST(TargetEvents, IdsStartAtTwoAndCallsFollowOrder) {
  Emitter e;
  std::vector<std::string> calls;
  const int32_t a = e.on<Emitter::Moved>([&](Emitter* t, float x, float y) {
    EXPECT_EQ(t, &e);
    calls.push_back("a" + std::to_string(static_cast<int>(x + y)));
  });
  const int32_t b = e.on<Emitter::Moved>([&](Emitter*, float, float) { calls.push_back("b"); });
  const int32_t c = e.on<Emitter::Pinged>([&](Emitter*) { calls.push_back("ping"); });
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 4);  // one counter for the whole target
  auto* head = e.listeners.head(Emitter::Moved::TYPE_ID);
  ASSERT_NE(head, nullptr);
  // Two steps from the head lead back to it, so this ring holds just the two Moved listeners; the
  // Pinged one lives in its own slot.
  EXPECT_EQ(head->next->next, head);
  e.move(1.F, 2.F);
  e.ping();
  EXPECT_EQ(calls, (std::vector<std::string>{"a3", "b", "ping"}));
  EXPECT_STREQ(head->getEventName(), "Moved");
  EXPECT_EQ(head->getAuxData(), nullptr);
}

// A plain function cannot capture a local, so the sum is a global, and the test resets it before
// use.
float gSum = 0.F;
void addMove(Emitter*, float x, float y) { gSum += x * 10.F + y; }

TEST(TargetEvents, PlainFunctionPointersAndStdFunctions) {
  Emitter e;
  gSum = 0.F;
  e.on<Emitter::Moved>(&addMove);
  std::function<void(Emitter*, float, float)> fn = [](Emitter*, float x, float) { gSum += x * 100.F; };
  e.on<Emitter::Moved>(fn);
  e.move(1.F, 2.F);
  // The function pointer adds 1 * 10 + 2 = 12 and the std::function adds 1 * 100, so both forms
  // received the arguments.
  EXPECT_FLOAT_EQ(gSum, 112.F);
}

TEST(TargetEvents, LoneListenerLinksToItself) {
  Emitter e;
  e.on<Emitter::Pinged>([](Emitter*) {});
  auto* head = e.listeners.head(Emitter::Pinged::TYPE_ID);
  // With one entry both links point at the entry itself, never at null. Code that walks the ring
  // has to stop on returning to the head.
  EXPECT_EQ(head->next, head);
  EXPECT_EQ(head->prev, head);
}

TEST(TargetEvents, OnceListenerFiresOnlyFirstTime) {
  Emitter e;
  int once = 0, every = 0;
  e.on<Emitter::Pinged>([&](Emitter*) { ++once; }, true);
  e.on<Emitter::Pinged>([&](Emitter*) { ++every; });
  e.ping();
  e.ping();
  e.ping();
  EXPECT_EQ(once, 1);
  EXPECT_EQ(every, 3);
  // A spent listener still counts here, so listenerCount is not the number of listeners that will
  // fire on the next emit.
  EXPECT_EQ(e.listeners.listenerCount(Emitter::Pinged::TYPE_ID), 2u);  // stays in the list
  EXPECT_EQ(e.listeners.head(Emitter::Pinged::TYPE_ID)->onceState, 2);
}

TEST(TargetEvents, RecordFormAndDisabledListeners) {
  Emitter e;
  float seen = 0.F;
  // A callable may take the event record instead of the separate arguments; get<0>() and get<1>()
  // then read x and y, here 3 * 4 = 12.
  e.on<Emitter::Moved>([&](Emitter* t, Event<Emitter::Moved>* ev) {
    EXPECT_EQ(ev->target, t);
    EXPECT_EQ(ev->currentTarget, t);
    EXPECT_EQ(ev->eventType, 0u);
    seen = ev->get<0>() * ev->get<1>();
  });
  int disabledCalls = 0;
  e.on<Emitter::Moved>([&](Emitter*, float, float) { ++disabledCalls; });
  // In a ring the head's prev is the tail, which is the listener added last, the counting one. It
  // stays linked but is passed over.
  e.listeners.head(0)->prev->enabled = false;
  e.move(3.F, 4.F);
  EXPECT_FLOAT_EQ(seen, 12.F);
  EXPECT_EQ(disabledCalls, 0);
}

TEST(TargetEvents, ListArgumentsArePassedByReference) {
  Emitter e;
  e.on<Emitter::Collect>([](Emitter*, std::vector<int>& out) { out.push_back(1); });
  // The size is 1 when this runs, because the first listener has already pushed to the same
  // vector, so it pushes 2. With copies, collect() would return an empty list.
  e.on<Emitter::Collect>([](Emitter*, std::vector<int>& out) { out.push_back(out.size() + 1); });
  EXPECT_EQ(e.collect(), (std::vector<int>{1, 2}));
}

TEST(TargetEvents, OffRemovesAndReportsWhetherFound) {
  Emitter e;
  int calls = 0;
  const int32_t id = e.on<Emitter::Pinged>([&](Emitter*) { ++calls; });
  e.on<Emitter::Pinged>([&](Emitter*) { calls += 10; });
  EXPECT_FALSE(e.off(999));
  EXPECT_TRUE(e.off(id));
  EXPECT_FALSE(e.off(id));
  e.ping();
  EXPECT_EQ(calls, 10);
  // Listeners of the second list are found by id too, and never called by an emit.
  auto* second = new qn::event::TargetEventListener<Emitter::Pinged>([&](Emitter*, Event<Emitter::Pinged>*) {
    calls += 100;
  });
  // The true flag selects the second list. The ping that follows raises calls from 10 to 20
  // through the remaining ordinary listener alone; a call to this one would have added 100.
  const int32_t sid = e.listeners.addListener(second, true);
  e.ping();
  EXPECT_EQ(calls, 20);
  EXPECT_TRUE(e.off(sid));
}

// Removing the listener that is running (or any other) during an emit must not leave the loop on a
// freed link; the removal takes effect when the emit ends.
TEST(TargetEvents, RemovalDuringOwnEmitIsDeferred) {
  Emitter e;
  std::vector<std::string> calls;
  // The ids are known only after on() returns, so the callback captures these variables by
  // reference and reads the final values when the ping runs.
  int32_t selfId = -1;
  int32_t laterId = -1;
  e.on<Emitter::Pinged>([&](Emitter*) { calls.push_back("first"); });
  selfId = e.on<Emitter::Pinged>([&](Emitter*) {
    calls.push_back("self");
    EXPECT_TRUE(e.off(selfId));
    // The first off() already marked the listener as removed, so a second one reports not found
    // even though the object still exists.
    EXPECT_FALSE(e.off(selfId));
    // This listener's turn has not come yet in the current walk. Removal must silence it at once,
    // which is why "later" is missing from the calls.
    EXPECT_TRUE(e.off(laterId));
    calls.push_back("self-after");  // the callable is still alive here
  });
  laterId = e.on<Emitter::Pinged>([&](Emitter*) { calls.push_back("later"); });
  e.on<Emitter::Pinged>([&](Emitter*) { calls.push_back("last"); });
  e.ping();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "self-after", "last"}));
  EXPECT_EQ(e.listeners.listenerCount(Emitter::Pinged::TYPE_ID), 2u);
  calls.clear();
  e.ping();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
}

TEST(TargetEvents, RemovingEveryListenerIncludingHeadDuringEmit) {
  Emitter e;
  std::vector<int32_t> ids;
  int calls = 0;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(e.on<Emitter::Pinged>([&](Emitter*) {
      ++calls;
      // The ids are complete by the time of the ping, so the first callback removes itself, which
      // is the head, and both others. The walk then has to get past three removed entries without
      // calling another one, leaving calls at 1.
      for (int32_t id : ids) e.off(id);
    }));
  }
  e.ping();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(e.listeners.hasListeners(Emitter::Pinged::TYPE_ID));
  e.ping();
  EXPECT_EQ(calls, 1);
}

// A listener added by a callback is called from the next emit on, whichever listener added it: the one in
// the middle of the list or the last one (whose walk had already read its link back to the head).
TEST(TargetEvents, ListenerAddedDuringEmitWaitsForTheNextEmit) {
  for (const bool byLast : {false, true}) {
    Emitter e;
    std::vector<std::string> calls;
    bool added = false;
    auto adder = [&](Emitter*) {
      calls.push_back("adder");
      // Without this flag the second ping would register yet another listener. The callable may be
      // copied on registration, so its state is kept outside and captured by reference.
      if (!added) {
        added = true;
        e.on<Emitter::Pinged>([&](Emitter*) { calls.push_back("new"); });
      }
    };
    auto other = [&](Emitter*) { calls.push_back("other"); };
    if (byLast) {
      e.on<Emitter::Pinged>(other);
      e.on<Emitter::Pinged>(adder);
    } else {
      e.on<Emitter::Pinged>(adder);
      e.on<Emitter::Pinged>(other);
    }
    e.ping();
    EXPECT_EQ(calls.size(), 2u) << "added by the last listener: " << byLast;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "new"), 0) << byLast;
    calls.clear();
    e.ping();
    ASSERT_EQ(calls.size(), 3u) << byLast;
    // New listeners join at the tail, so the added one runs after the two older ones whichever of
    // them added it.
    EXPECT_EQ(calls.back(), "new") << byLast;
  }
}

TEST(TargetEvents, NestedEmitDefersToOutermost) {
  Emitter e;
  int depth = 0;
  std::vector<std::string> calls;
  int32_t victim = -1;
  e.on<Emitter::Pinged>([&](Emitter*) {
    calls.push_back("outer" + std::to_string(depth));
    // The depth counter limits the nesting to one level. The outer call pings again, and only the
    // inner call, at depth 1, removes the victim.
    if (depth == 0) {
      ++depth;
      e.ping();
      --depth;
    } else {
      e.off(victim);
    }
  });
  victim = e.on<Emitter::Pinged>([&](Emitter*) { calls.push_back("victim" + std::to_string(depth)); });
  e.ping();
  // The victim is skipped twice: by the inner walk that was running when it was removed, and by
  // the outer walk that resumes afterwards. Freeing it at the end of the inner emit would leave
  // the outer walk on a dead link.
  EXPECT_EQ(calls, (std::vector<std::string>{"outer0", "outer1"}));
  EXPECT_EQ(e.listeners.listenerCount(Emitter::Pinged::TYPE_ID), 1u);
}

// Counts its own destruction, which makes the deletion of the listener that owns it visible. The
// counter must outlive the listener, so the test declares it outside the emitter's block.
struct CountingAux : qn::event::TargetEventListenerAux {
  explicit CountingAux(int* c) : count(c) {}
  ~CountingAux() override { ++*count; }
  void* getData() const override { return count; }
  int* count;
};

TEST(TargetEvents, TableDeletesEveryListener) {
  int deleted = 0;
  {
    Emitter e;
    for (int i = 0; i < 4; ++i) {
      auto* l = new qn::event::TargetEventListener<Emitter::Moved>(nullptr);
      l->aux = std::make_unique<CountingAux>(&deleted);
      // Odd values of i go to the second list, so each list gets two listeners. A total of 4
      // therefore shows that destroying the emitter empties both.
      e.listeners.addListener(l, i % 2 == 1);
    }
    EXPECT_EQ(e.listeners.head(0)->getAuxData(), &deleted);
  }
  EXPECT_EQ(deleted, 4);
}

// Slot 9 lies beyond the three slots an Emitter has, yet the event names Emitter as its target, so
// the mismatch compiles and is found only at run time.
struct Stray {
  QN_TARGET_EVENT(Far, Emitter, 9);
};

TEST(TargetEvents, SlotOutOfRangeIsRefused) {
  qn::test::LogCapture log;
  Emitter e;
  EXPECT_EQ(e.listeners.on<Stray::Far>([](Emitter*) {}), -1);
  e.listeners.emit<Stray::Far>(&e);
  EXPECT_EQ(log.lines().size(), 4u);
  // The first id handed out would be 2, so finding nothing under it shows that the refused
  // registration left no listener behind.
  EXPECT_EQ(e.off(2), false);
}

}  // namespace
