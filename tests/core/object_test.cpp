/*
 * Checks the two-step destruction of reference-counted objects and the id generators. _destroy
 * puts an object in a process-wide queue that holds a reference; deferredDestroy later runs its
 * hook, marks it destroyed and drops that reference. Memory is freed only when the last reference
 * goes, so the journal separates "pre" (hook) from "delete" (destructor). The queue outlives a
 * single test, and the fixture therefore drains it after each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "core/data/Object.h"
#include "core/platform/Debug.h"
#include "core/utils/IDGenerator.h"

namespace {

using qn::QNObject;

// Writes to a journal it does not own, so the journal must outlive the probe, including any
// reference the queue still holds. The child pointer is not owned either.
struct Probe : QNObject {
  explicit Probe(std::vector<std::string>* journal, std::string name = "probe")
      : QNObject(std::move(name)), log(journal) {}
  ~Probe() override { log->push_back("delete " + _name); }
  bool _onPreDestroy() override {
    log->push_back("pre " + _name);
    if (child != nullptr) child->_destroy();
    return true;
  }
  std::vector<std::string>* log;
  QNObject* child{nullptr};
};

// Each test leaves the process-wide queue empty.
class ObjectTest : public testing::Test {
 protected:
  // Two passes are needed because an object queued by a hook in the first pass is finished only in
  // the second. This runs while the journal still exists, so late probes can write to it.
  void TearDown() override {
    QNObject::deferredDestroy();
    QNObject::deferredDestroy();
    EXPECT_EQ(QNObject::getPendingDestroyCount(), 0u);
  }
  std::vector<std::string> journal;
};

TEST_F(ObjectTest, DestroyQueuesOnceAndDeferredDestroyFinishes) {
  qn::IntrusivePtr<Probe> p(new Probe(&journal));
  EXPECT_TRUE(p->isValid());
  EXPECT_TRUE(p->_destroy());
  EXPECT_TRUE(p->_destroy());  // already queued
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 1u);
  // One reference is p's and the other belongs to the queue; the second _destroy added neither an
  // entry nor a reference.
  EXPECT_EQ(p->getRefCount(), 2u);
  EXPECT_EQ(p->getObjFlags(), static_cast<uint32_t>(QNObject::TO_DESTROY));
  // Queuing alone does not invalidate the object; it stays usable until deferredDestroy sets
  // DESTROYED.
  EXPECT_TRUE(p->isValid());
  QNObject::deferredDestroy();
  EXPECT_EQ(journal, (std::vector<std::string>{"pre probe"}));
  EXPECT_FALSE(p->isValid());
  EXPECT_EQ(p->getObjFlags(), static_cast<uint32_t>(QNObject::TO_DESTROY | QNObject::DESTROYED));
  EXPECT_EQ(p->getRefCount(), 1u);
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 0u);
  p.reset();
  EXPECT_EQ(journal.back(), "delete probe");
}

TEST_F(ObjectTest, DestroyAfterFinishedWarns) {
  qn::IntrusivePtr<Probe> p(new Probe(&journal));
  p->_destroy();
  QNObject::deferredDestroy();
  qn::test::LogCapture log;
  qn::logLevel = qn::LogLevel::FATAL;  // numbered messages ignore the level
  // On a finished object _destroy returns false with a warning, while _destroyImmediate reports
  // the same number as an error. Neither queues it again or repeats the hook.
  EXPECT_FALSE(p->_destroy());
  p->_destroyImmediate();
  ASSERT_EQ(log.lines().size(), 2u);
  const std::string url = qn::debug::getHelpPageUrl();
  EXPECT_EQ(log.lines()[0], "warn warn 5000, please go to " + url + "#5000 to see details.");
  EXPECT_EQ(log.levels()[0], qn::LogLevel::WARN);
  EXPECT_EQ(log.lines()[1], "error error 5000, please go to " + url + "#5000 to see details.");
  EXPECT_EQ(log.levels()[1], qn::LogLevel::ERROR);
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{"pre probe"}));
}

TEST_F(ObjectTest, HookQueuingAnotherObjectFinishesItNextCall) {
  qn::IntrusivePtr<Probe> parent(new Probe(&journal, "parent"));
  qn::IntrusivePtr<Probe> child(new Probe(&journal, "child"));
  parent->child = child.get();
  parent->_destroy();
  QNObject::deferredDestroy();
  EXPECT_EQ(journal, (std::vector<std::string>{"pre parent"}));
  // A pass handles only what was queued when it began, so the child queued by the parent's hook
  // waits for the next call.
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 1u);  // only the child remains
  EXPECT_TRUE(child->isValid());
  QNObject::deferredDestroy();
  EXPECT_EQ(journal, (std::vector<std::string>{"pre parent", "pre child"}));
  EXPECT_FALSE(child->isValid());
}

TEST_F(ObjectTest, QueuedObjectWhoseOnlyReferenceIsTheListIsFreed) {
  auto* p = new Probe(&journal, "loose");
  // No smart pointer holds this object, so the queue has the sole reference. After deferredDestroy
  // p dangles, and only the journal may be checked.
  p->_destroy();
  QNObject::deferredDestroy();
  EXPECT_EQ(journal, (std::vector<std::string>{"pre loose", "delete loose"}));
}

TEST_F(ObjectTest, ImmediateOnQueuedObjectRunsHookOnce) {
  qn::IntrusivePtr<Probe> p(new Probe(&journal));
  p->_destroy();
  // Finishes the object at once but leaves its queue entry and reference in place; the next
  // deferredDestroy drops them without running the hook again.
  p->_destroyImmediate();
  EXPECT_FALSE(p->isValid());
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 1u);
  QNObject::deferredDestroy();
  EXPECT_EQ(journal, (std::vector<std::string>{"pre probe"}));
  EXPECT_EQ(QNObject::getPendingDestroyCount(), 0u);
  EXPECT_EQ(p->getRefCount(), 1u);
  QNObject::deferredDestroy();  // empty list: nothing happens
  EXPECT_EQ(journal.size(), 1u);
}

TEST_F(ObjectTest, HideFlagsNameAndBaseHooks) {
  qn::IntrusivePtr<Probe> p(new Probe(&journal, "named"));
  p->setObjFlags(0x5);
  p->setHideFlags(0x7FF);
  // Only the bits of the hide mask 0x618 are taken from 0x7FF, and 0x5 | 0x618 gives 0x61D.
  // Clearing the hide flags later leaves 0x5 untouched.
  EXPECT_EQ(p->getObjFlags(), 0x61Du);
  EXPECT_EQ(p->getHideFlags(), 0x618u);
  p->setHideFlags(0);
  EXPECT_EQ(p->getObjFlags(), 0x5u);

  QNObject plain("x");
  EXPECT_EQ(plain.toString(), "");
  EXPECT_EQ(plain.scriptWrapper, nullptr);
  plain.setObjFlags(0x40);
  // Clears the name but keeps the flags.
  plain.destruct();
  EXPECT_EQ(plain.getName(), "");
  EXPECT_EQ(plain.getObjFlags(), 0x40u);
  EXPECT_TRUE(plain._onPreDestroy());
  p->setObjFlags(0);
}

TEST(IdentifierGenerator, ConsecutiveIdsFromARandomStart) {
  // The start number is random, so many generators are tried to exercise its range of 1 to 999.
  // The limit applies to the first id only; a start of 999 is followed by 1000.
  for (int round = 0; round < 50; ++round) {
    qn::IdentifierGenerator gen("Node");
    const std::string first = gen.nextId();
    ASSERT_EQ(first.rfind("Node.", 0), 0u);
    const int n = std::stoi(first.substr(5));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 999);
    EXPECT_EQ(gen.nextId(), "Node." + std::to_string(n + 1));
  }
  // Consecutive numbers from two separate calls show that the accessor hands back one shared
  // generator.
  const std::string a = qn::textureIdGenerator().nextId();
  const std::string b = qn::textureIdGenerator().nextId();
  EXPECT_EQ(a.rfind("Tex.", 0), 0u);
  EXPECT_EQ(std::stoi(b.substr(4)), std::stoi(a.substr(4)) + 1);
  EXPECT_EQ(qn::nodeIdGenerator().nextId().rfind("Node.", 0), 0u);
}

}  // namespace
