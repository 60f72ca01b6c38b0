// "NativeBufferAllocator" and "NativeBufferPool" as scripts use them.
#include "ScriptRig.h"
#include "bindings/dop/BufferPool.h"

using qn::test::ScriptTest;

namespace {

class NativeBufferTest : public ScriptTest {
 protected:
  // Registration callbacks run while the engine starts, so the jsb buffer classes are queued here,
  // and the scripts below can then use them as globals.
  void addRegistrations() override { engine->addRegisterCallback(se::register_all_dop); }
};

// Both allocations use index 3, and the first buffer is filled with 9 before the second is made.
// Handing the old memory out again would show as a shared object, as non-zero bytes in b2 or as a
// lost 9 in b1. Freeing index 77, which was never allocated, must change nothing.
TEST_F(NativeBufferTest, AllocatorHandsOutFreshZeroedBuffers) {
  se::Value r = run(
      "var a = new jsb.NativeBufferAllocator(5);"
      "var b1 = a.alloc(3, 16); new Uint8Array(b1).fill(9);"
      "var b2 = a.alloc(3, 16);"
      "a.free(77);"
      "[b1 === b2, b1.byteLength, b2.byteLength, new Uint8Array(b2).every(function(x) { return x === 0; }),"
      " new Uint8Array(b1)[0]].join()");
  EXPECT_EQ(r.toString(), "false,16,16,true,9");
  // Type 5 and type 0 make equivalent allocators.
  EXPECT_EQ(run("new jsb.NativeBufferAllocator(0).alloc(0, 4).byteLength").toInt32(), 4);
}

// The second argument is an exponent: 4 gives 2^4 = 16 entries, and at 8 bytes each a chunk is 16
// * 8 = 128 bytes. An extra argument to allocateNewChunk is accepted.
TEST_F(NativeBufferTest, PoolGrowsInChunks) {
  se::Value r = run(
      "var p = new jsb.NativeBufferPool(1, 4, 8);"
      "var c0 = p.allocateNewChunk(), c1 = p.allocateNewChunk('ignored');"
      "[c0.byteLength, c1.byteLength, c0 === c1, new Float64Array(c1).every(function(x) { return x === 0; })].join()");
  EXPECT_EQ(r.toString(), "128,128,false,true");
  se::Value pool;
  engine->getGlobalObject()->getProperty("p", &pool);
  // The script object carries its native pool as an untyped pointer, so this cast is right only
  // because p was made by the pool's constructor.
  auto* native = static_cast<se::BufferPool*>(pool.toObject()->getPrivateData());
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->getChunkCount(), 2U);
  se::Value c1;
  engine->getGlobalObject()->getProperty("c1", &c1);
  uint8_t* data = nullptr;
  c1.toObject()->getArrayBufferData(&data, nullptr);
  // Equal addresses show that the script's ArrayBuffer is a view of the pool's own memory and not
  // a copy, with chunks kept in order of allocation.
  EXPECT_EQ(native->getChunks()[1], data);
  // An entry count past 32 bits makes empty chunks rather than an undefined shift.
  EXPECT_EQ(run("new jsb.NativeBufferPool(0, 40, 8).allocateNewChunk().byteLength").toInt32(), 0);
}

// Count lines end with where script made the call.
TEST_F(NativeBufferTest, WrongCountsAndMissingNativeObjects) {
  struct Case {
    const char* code;
    std::vector<std::string> lines;
  };
  // Columns point at the call: "new jsb.NativeBufferAllocator(0)." is 33 characters, so alloc is
  // at 1:34. A constructor that fails still leaves an object behind, which is why the call on a
  // badly made pool logs the constructor's two lines and then three of its own.
  const Case cases[] = {
      {"new jsb.NativeBufferPool(1, 2)",
       {"[SE_ERROR]  (bindings/dop/jsb_dop, 70): jsb_BufferPool_constructor: wrong number of arguments: 2 (called at test.js:1:1)",
        "E/ [ERROR] Failed to invoke jsb_BufferPool_constructor\n"}},
      {"new jsb.NativeBufferAllocator()",
       {"[SE_ERROR]  (bindings/dop/jsb_dop, 111): wrong number of arguments: 0 (called at test.js:1:1)",
        "E/ [ERROR] Failed to invoke jsb_BufferAllocator_constructor\n"}},
      {"new jsb.NativeBufferAllocator(0).alloc(1)",
       {"[SE_ERROR]  (bindings/dop/jsb_dop, 136): wrong number of arguments: 1 (called at test.js:1:34)",
        "E/ [ERROR] Failed to invoke jsb_BufferAllocator_alloc\n"}},
      {"new jsb.NativeBufferAllocator(0).free()",
       {"[SE_ERROR]  (bindings/dop/jsb_dop, 154): wrong number of arguments: 0 (called at test.js:1:34)",
        "E/ [ERROR] Failed to invoke jsb_BufferAllocator_free\n"}},
      {"jsb.NativeBufferPool.prototype.allocateNewChunk.call(new jsb.NativeBufferPool(1))",
       {"[SE_ERROR]  (bindings/dop/jsb_dop, 70): jsb_BufferPool_constructor: wrong number of arguments: 1 (called at test.js:1:54)",
        "E/ [ERROR] Failed to invoke jsb_BufferPool_constructor\n",
        "jsb: ERROR: File bindings/dop/jsb_dop: Line: 40, Function: jsb_BufferPool_allocateNewChunk\n",
        "Invalid Native Object", "E/ [ERROR] Failed to invoke jsb_BufferPool_allocateNewChunk\n"}},
      // An allocator's method on a pool: the receiver is checked, no native object is found.
      {"jsb.NativeBufferAllocator.prototype.alloc.call(new jsb.NativeBufferPool(1, 2, 3), 0, 4)",
       {"jsb: ERROR: File bindings/dop/jsb_dop: Line: 123, Function: jsb_BufferAllocator_alloc\n",
        "Invalid Native Object", "E/ [ERROR] Failed to invoke jsb_BufferAllocator_alloc\n"}},
      {"jsb.NativeBufferAllocator.prototype.free.call({}, 0)",
       {"jsb: ERROR: File bindings/dop/jsb_dop: Line: 143, Function: jsb_BufferAllocator_free\n",
        "Invalid Native Object", "E/ [ERROR] Failed to invoke jsb_BufferAllocator_free\n"}},
  };
  // The whole list is compared, so an extra, missing or reordered line fails the case.
  for (const auto& c : cases) {
    log.clear();
    run(c.code);
    std::vector<std::string> got;
    for (const auto& l : log.entries()) got.push_back(l.text);
    EXPECT_EQ(got, c.lines) << c.code;
  }
}

TEST_F(NativeBufferTest, CollectedAllocatorReleasesItsBuffers) {
  // The function returns nothing and keeps the allocator in a local variable, so no reference to
  // it is left once the call ends.
  run("(function() { var a = new jsb.NativeBufferAllocator(0); a.alloc(0, 1024); a.alloc(1, 1024); })();");
  collect();
  collect();  // the buffers go in the collection after their allocator
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 0U);
}

}  // namespace
