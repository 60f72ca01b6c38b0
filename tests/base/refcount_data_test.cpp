#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/Data.h"
#include "base/RefCounted.h"

namespace {

std::vector<int>* destroyedLog = nullptr;

class Tracked : public qn::RefCounted {
 public:
  explicit Tracked(int id) : id(id) {}
  ~Tracked() override {
    if (destroyedLog) destroyedLog->push_back(id);
  }
  int id;
};

// RefCounted at a non-zero offset, as in the graphics objects.
struct OtherBase {
  virtual ~OtherBase() = default;
  int64_t padding[3]{};
};
class Offset final : public OtherBase, public Tracked {
 public:
  explicit Offset(int id) : Tracked(id) {}
};

struct LogScope {
  std::vector<int> log;
  LogScope() { destroyedLog = &log; }
  ~LogScope() { destroyedLog = nullptr; }
};

TEST(RefCounted, CountStartsAtZeroAndLastReleaseDeletes) {
  LogScope s;
  auto* t = new Tracked(1);
  EXPECT_EQ(t->getRefCount(), 0u);
  t->addRef();
  t->release();
  EXPECT_EQ(s.log, std::vector<int>{1});
}

TEST(RefCounted, IntrusivePtrCopiesAssignmentsAndOffsets) {
  LogScope s;
  {
    qn::IntrusivePtr<Tracked> a(new Tracked(2));
    {
      qn::IntrusivePtr<Tracked> b = a;
      EXPECT_EQ(a->getRefCount(), 2u);
    }
    EXPECT_EQ(a->getRefCount(), 1u);
    qn::IntrusivePtr<Tracked>& self = a;
    a = self;  // self-assignment keeps it alive
    qn::IntrusivePtr<Tracked> c(a.get());
    a = c;  // another pointer of the same object
    EXPECT_EQ(a->getRefCount(), 2u);
    EXPECT_TRUE(s.log.empty());
  }
  EXPECT_EQ(s.log, std::vector<int>{2});

  s.log.clear();
  {
    qn::IntrusivePtr<Offset> o(new Offset(3));
    EXPECT_NE(static_cast<void*>(o.get()), static_cast<void*>(static_cast<qn::RefCounted*>(o.get())));
    qn::IntrusivePtr<Tracked> base = o;
    EXPECT_EQ(o->getRefCount(), 2u);
  }
  EXPECT_EQ(s.log, std::vector<int>{3});
}

TEST(AutoreleasePool, ReleasesInInsertionOrder) {
  LogScope s;
  qn::AutoreleasePool::clear();  // empty clear does nothing
  std::vector<Tracked*> objs;
  for (int i = 0; i < 4; ++i) {
    auto* t = new Tracked(10 + i);
    t->addRef();
    qn::AutoreleasePool::addObject(t);
    objs.push_back(t);
  }
  objs[2]->addRef();  // someone else retained this one
  qn::AutoreleasePool::clear();
  EXPECT_EQ(s.log, (std::vector<int>{10, 11, 13}));
  EXPECT_EQ(objs[2]->getRefCount(), 1u);
  EXPECT_EQ(qn::AutoreleasePool::size(), 0u);
  objs[2]->release();
  EXPECT_EQ(s.log, (std::vector<int>{10, 11, 13, 12}));
}

class AddsDuringClear final : public qn::RefCounted {
 public:
  ~AddsDuringClear() override {
    auto* t = new Tracked(99);
    t->addRef();
    qn::AutoreleasePool::addObject(t);  // from inside a destructor that clear triggered
  }
};

TEST(AutoreleasePool, AddingDuringClearIsSafe) {
  LogScope s;
  auto* a = new AddsDuringClear();
  a->addRef();
  qn::AutoreleasePool::addObject(a);
  for (int i = 0; i < 64; ++i) {  // enough to make the list reallocate
    auto* t = new Tracked(i);
    t->addRef();
    qn::AutoreleasePool::addObject(t);
  }
  qn::AutoreleasePool::clear();
  ASSERT_EQ(s.log.size(), 65u);
  EXPECT_EQ(s.log.back(), 99);
  EXPECT_EQ(qn::AutoreleasePool::size(), 0u);
}

TEST(Data, CopyTakeMoveAndSelfAssign) {
  qn::Data d;
  EXPECT_TRUE(d.isNull());
  const unsigned char bytes[] = {1, 2, 3};
  EXPECT_TRUE(d.copy(bytes, 0));
  EXPECT_TRUE(d.isNull());
  d.copy(bytes, 3);
  EXPECT_FALSE(d.isNull());
  qn::Data& alias = d;
  d = alias;
  ASSERT_EQ(d.getSize(), 3u);
  EXPECT_EQ(memcmp(d.getBytes(), bytes, 3), 0);

  qn::Data moved;
  moved = std::move(d);
  EXPECT_TRUE(d.isNull());  // NOLINT(bugprone-use-after-move): a moved-from Data is empty
  EXPECT_EQ(d.getSize(), 0u);
  EXPECT_EQ(moved.getSize(), 3u);

  unsigned char* taken = moved.takeBuffer(nullptr);
  EXPECT_TRUE(moved.isNull());
  EXPECT_EQ(taken[2], 3);
  free(taken);
}

TEST(ResizableBuffer, StringAndDataAdapters) {
  std::string s;
  qn::ResizableBufferAdapter<std::string> sa(&s);
  EXPECT_EQ(sa.buffer(), nullptr);
  sa.resize(4);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s, std::string(4, '\0'));
  memcpy(sa.buffer(), "abcd", 4);
  EXPECT_EQ(s, "abcd");

  qn::Data d;
  qn::ResizableBufferAdapter<qn::Data> da(&d);
  da.resize(8);
  ASSERT_EQ(d.getSize(), 8u);
  memcpy(da.buffer(), "12345678", 8);
  da.resize(16);
  EXPECT_EQ(memcmp(d.getBytes(), "12345678", 8), 0);  // kept across the reallocation
  unsigned char* before = d.getBytes();
  da.resize(16);  // same size: nothing changes
  EXPECT_EQ(d.getBytes(), before);
}

TEST(ResizableBuffer, FailedGrowthLeavesDataEmptyWithoutLeaking) {
  qn::Data d;
  qn::ResizableBufferAdapter<qn::Data> da(&d);
  da.resize(32);
  ASSERT_EQ(d.getSize(), 32u);
  // More than a 32-bit size can describe: the block is released (the leak checker of the sanitizer
  // build would report it otherwise) and the Data is empty rather than holding a short block.
  da.resize(static_cast<size_t>(std::numeric_limits<uint32_t>::max()) + 1);
  EXPECT_TRUE(d.isNull());
  EXPECT_EQ(da.buffer(), nullptr);
}

}  // namespace
