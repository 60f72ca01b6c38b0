/*
 * Typed reads and writes through a DataView land in the bytes of an ArrayBuffer, and script sees
 * those same bytes through a JavaScript buffer. The fixture starts a V8 engine before each of its
 * tests and cleans it up afterwards, because the native buffers get their storage from the running
 * engine. A view adds its own offset and length on top of a buffer and refuses what falls outside,
 * while ScriptSharedBuffer exposes memory that the caller owns. The final test stands apart from
 * the fixture to cover the case with no engine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/script/ArrayBuffer.h"
#include "core/script/DataView.h"
#include "core/script/ScriptSharedBuffer.h"

namespace {

using qn::ArrayBuffer;
using qn::DataView;
using qn::IntrusivePtr;

// A running script engine per test; V8 stays initialised for the whole process.
class ScriptBufferTest : public testing::Test {
 protected:
  // The engine is a process-wide instance, so it is created once and later tests find it through
  // getInstance() and start it again. A failed ASSERT here makes gtest skip the test body, so no
  // test touches buffers without a valid engine.
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();  // no registrations to run; the virtual machine is what matters here
    ASSERT_TRUE(engine->isValid());
  }
  void TearDown() override { engine->cleanup(); }

  // Yields the completion value of the script, that is, its last expression. The check is an
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; after
  // a failed evaluation the caller still gets a value back and carries on.
  se::Value run(const std::string& code) {
    se::Value out;
    EXPECT_TRUE(engine->evalString(code.c_str(), static_cast<uint32_t>(code.size()), &out, "test.js")) << code;
    return out;
  }
  void setGlobal(const char* name, se::Object* obj) { engine->getGlobalObject()->setProperty(name, se::Value(obj)); }

  // The vector dies when this returns, so the tests rely on the ArrayBuffer constructor having
  // copied the bytes.
  IntrusivePtr<ArrayBuffer> bytes(std::vector<uint8_t> content) {
    return IntrusivePtr<ArrayBuffer>(new ArrayBuffer(content.data(), static_cast<uint32_t>(content.size())));
  }

  se::ScriptEngine* engine{nullptr};
};

TEST_F(ScriptBufferTest, ViewWithOffsetReadsLittleEndian) {
  se::HandleScopeGuard scope;
  auto buf = bytes({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
  ASSERT_EQ(buf->byteLength(), 8u);
  // With no length given the view runs to the end of the buffer: 8 - 4 = 4 bytes. Its offset 0 is
  // buffer byte 4, so the 16-bit read below combines 0x04 and 0x05 into 0x0504.
  DataView view(buf, 4);
  EXPECT_EQ(view.byteLength(), 4u);
  EXPECT_EQ(view.getUint16(0), 0x0504);
  EXPECT_EQ(view.getInt8(3), 7);
  EXPECT_EQ(view.getUint32(0), 0x07060504u);
  EXPECT_EQ(view.getUint32(0, false), 0x04050607u);
  EXPECT_EQ(buf->getRefCount(), 2u);  // ours and the view's

  auto ff = bytes({0xFF, 0xFF, 0xFF, 0xFF});
  DataView v2(ff);
  EXPECT_EQ(v2.getInt8(0), -1);
  EXPECT_EQ(v2.getUint8(0), 255);
  EXPECT_EQ(v2.getInt16(0), -1);
  EXPECT_EQ(v2.readInt(DataView::intReaderTable.at("getUint32"), 0), -1);  // the bits are kept
  v2.setInt16(0, -2);
  EXPECT_EQ(v2.getUint16(0), 0xFFFE);
}

TEST_F(ScriptBufferTest, NameTables) {
  // Six names are the signed and unsigned forms of three widths. The float accessors stay out
  // because calls through these tables carry integers.
  EXPECT_EQ(DataView::intReaderTable.size(), 6u);
  EXPECT_EQ(DataView::intWriterTable.size(), 6u);
  EXPECT_EQ(DataView::intReaderTable.count("getFloat32"), 0u);
  EXPECT_EQ(DataView::intWriterTable.count("setFloat32"), 0u);
  se::HandleScopeGuard scope;
  IntrusivePtr<ArrayBuffer> buf(new ArrayBuffer(8));
  DataView view(buf);
  struct Case {
    const char* type;
    int32_t expected;  // -3 written through the table, read back through the table
  };
  // Writing keeps only the low bits of -3: 256 - 3 = 253 in 8 bits and 65536 - 3 = 65533 in 16. An
  // unsigned 32-bit value has no room left in the int32_t result, so its bits come back as -3.
  const Case cases[] = {{"Uint8", 253}, {"Uint16", 65533}, {"Uint32", -3},
                        {"Int8", -3},   {"Int16", -3},     {"Int32", -3}};
  for (const auto& c : cases) {
    view.writeInt(DataView::intWriterTable.at(std::string("set") + c.type), 0, -3);
    EXPECT_EQ(view.readInt(DataView::intReaderTable.at(std::string("get") + c.type), 0), c.expected) << c.type;
  }
}

struct AccessCase {
  const char* name;
  bool littleEndian;
  std::vector<uint8_t> expectedBytes;
};

// Every accessor at both byte orders, at an unaligned offset: the bytes written and the value read back.
TEST_F(ScriptBufferTest, EveryTypeAndByteOrder) {
  se::HandleScopeGuard scope;
  // Bytes are listed in memory order. For instance -123 is stored as 256 - 123 = 0x85, and 1.5F
  // has the bit pattern 0x3FC00000. One-byte types appear once, since byte order cannot affect
  // them.
  const AccessCase cases[] = {
      {"u8", true, {0xAB}},
      {"i8", true, {0x85}},
      {"u16", true, {0x34, 0x12}},
      {"u16", false, {0x12, 0x34}},
      {"i16", true, {0xFE, 0xFF}},
      {"i16", false, {0xFF, 0xFE}},
      {"u32", true, {0x78, 0x56, 0x34, 0x12}},
      {"u32", false, {0x12, 0x34, 0x56, 0x78}},
      {"i32", true, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"i32", false, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"f32", true, {0x00, 0x00, 0xC0, 0x3F}},
      {"f32", false, {0x3F, 0xC0, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.littleEndian ? " LE" : " BE"));
    IntrusivePtr<ArrayBuffer> buf(new ArrayBuffer(12));
    // The view covers buffer bytes 3 to 8. An access at view offset 1 starts at buffer byte 4, and
    // even four bytes end at byte 7, leaving untouched bytes on both sides to reveal a stray
    // write.
    DataView view(buf, 3, 6);
    const std::string n(c.name);
    const bool le = c.littleEndian;
    if (n == "u8") {
      view.setUint8(1, 0xAB);
      EXPECT_EQ(view.getUint8(1), 0xAB);
    } else if (n == "i8") {
      view.setInt8(1, -123);
      EXPECT_EQ(view.getInt8(1), -123);
    } else if (n == "u16") {
      view.setUint16(1, 0x1234, le);
      EXPECT_EQ(view.getUint16(1, le), 0x1234);
    } else if (n == "i16") {
      view.setInt16(1, -2, le);
      EXPECT_EQ(view.getInt16(1, le), -2);
    } else if (n == "u32") {
      view.setUint32(1, 0x12345678U, le);
      EXPECT_EQ(view.getUint32(1, le), 0x12345678U);
    } else if (n == "i32") {
      view.setInt32(1, -2, le);
      EXPECT_EQ(view.getInt32(1, le), -2);
    } else {
      view.setFloat32(1, 1.5F, le);
      EXPECT_EQ(view.getFloat32(1, le), 1.5F);
    }
    const uint8_t* raw = buf->getData();
    for (size_t i = 0; i < 12; ++i) {
      // For i below 4 this unsigned subtraction wraps to a huge number, so the i >= 4 test must
      // come before k is used as an index. For i = 5, k is 1, the second expected byte.
      const size_t k = i - 4;  // view offset 3 + access offset 1
      const uint8_t want = (i >= 4 && k < c.expectedBytes.size()) ? c.expectedBytes[k] : 0;
      EXPECT_EQ(raw[i], want) << "byte " << i;
    }
  }
}

// Accesses outside the view (or the buffer) read 0, write nothing and log.
TEST_F(ScriptBufferTest, AccessesNeverLeaveTheByteRange) {
  se::HandleScopeGuard scope;
  qn::test::LogCapture log;
  auto buf = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  DataView view(buf, 4, 4);  // bytes 4..7
  EXPECT_EQ(view.getUint32(0), 0x08070605u);
  // Offset 1 plus width 4 ends at 5, past the view's 4 bytes. The buffer does hold those bytes, so
  // this proves that the view's length is the limit, not the buffer's.
  EXPECT_EQ(view.getUint32(1), 0u);
  EXPECT_EQ(view.getUint8(4), 0u);
  EXPECT_EQ(view.getUint16(0xFFFFFFFFu), 0u);  // no 32-bit wrap back into range
  EXPECT_EQ(view.getFloat32(2), 0.F);
  view.setUint32(2, 0xDEADBEEFU);
  view.setUint8(4, 0xEE);
  // Adding the view's offset 4 to 0xFFFFFFFD in 32 bits would give 1, a valid buffer byte; the
  // comparison with the original contents catches such a wrap.
  view.setInt16(0xFFFFFFFDu, 1);
  const std::vector<uint8_t> unchanged = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(std::vector<uint8_t>(buf->getData(), buf->getData() + 10), unchanged);
  // Seven accesses were refused so far, four reads and three writes. The count is taken before the
  // refused reads further down add their own lines.
  EXPECT_EQ(log.lines().size(), 14u);  // two lines per refused access
  EXPECT_EQ(log.lines()[1], "DataView::getUint32: offset 1 (width 4) is outside the view [4, 8)");

  // The buffer ends at byte 10, so two bytes are reachable from offset 8: a one-byte read works
  // and a four-byte read is refused.
  DataView pastEnd(buf, 8, 100);  // longer than the buffer: only the buffer's bytes are reachable
  EXPECT_EQ(pastEnd.getUint8(0), 9u);
  EXPECT_EQ(pastEnd.getUint32(0), 0u);
  DataView beyond(buf, 12);
  EXPECT_EQ(beyond.getUint8(0), 0u);
  DataView none(nullptr, 0, 8);
  EXPECT_EQ(none.getUint8(0), 0u);
  DataView empty;
  EXPECT_EQ(empty.getInt32(0), 0);

  DataView reassigned(buf, 4, 2);
  reassigned.assign(nullptr);
  EXPECT_EQ(reassigned.getBuffer(), nullptr);
  EXPECT_EQ(reassigned.getUint8(0), 0u);
  // Assigning a buffer resets the window to all of it; the earlier offset 4 and length 2 do not
  // come back.
  reassigned.assign(buf);
  EXPECT_EQ(reassigned.byteLength(), 10u);
  EXPECT_EQ(reassigned.getUint8(9), 10u);
}

TEST_F(ScriptBufferTest, ScriptAndNativeShareTheBytes) {
  se::HandleScopeGuard scope;
  IntrusivePtr<ArrayBuffer> buf(new ArrayBuffer(8));
  se::Object* js = buf->getJSArrayBuffer();
  ASSERT_NE(js, nullptr);
  EXPECT_TRUE(js->isRooted());
  setGlobal("ab", js);
  // The little-endian flag is spelled out because JavaScript's DataView defaults to big-endian,
  // while the native accessors default to little-endian.
  run("new DataView(ab).setUint16(2, 0x1234, true); new Uint8Array(ab)[7] = 9;");
  DataView view(buf);
  EXPECT_EQ(view.getUint16(2), 0x1234);
  EXPECT_EQ(view.getUint8(7), 9u);
  // Fills bytes 4 to 7 with 0xFF, replacing the 9 that script stored at byte 7, so byte 5 reads as
  // -1 when signed.
  view.setInt32(4, -1);
  EXPECT_EQ(run("new Int8Array(ab)[5]").toInt32(), -1);

  // Adopting a script-made buffer; a non-buffer object is refused.
  se::Value made = run("var b = new ArrayBuffer(3); new Uint8Array(b)[1] = 42; b");
  IntrusivePtr<ArrayBuffer> adopted(new ArrayBuffer());
  ASSERT_TRUE(adopted->setJSArrayBuffer(made.toObject()));
  EXPECT_EQ(adopted->byteLength(), 3u);
  EXPECT_EQ(adopted->getData()[1], 42);
  qn::test::LogCapture log;
  se::Value plain = run("({})");
  // A refused object also drops the buffer adopted before: data becomes null and the length 0,
  // rather than the old bytes staying in place.
  EXPECT_FALSE(adopted->setJSArrayBuffer(plain.toObject()));
  EXPECT_EQ(adopted->getData(), nullptr);
  EXPECT_EQ(adopted->byteLength(), 0u);
}

TEST_F(ScriptBufferTest, SharedBufferShowsNativeMemory) {
  se::HandleScopeGuard scope;
  // Declared ahead of the holder, so it outlives it. The length of 20 is a multiple of 4, which
  // JavaScript requires for a Uint32Array over the whole buffer.
  uint8_t block[20] = {};
  block[0] = 5;
  qn::ScriptSharedBuffer shared;
  EXPECT_TRUE(shared.isEmpty());
  shared.destroy();  // empty holder: nothing happens
  ASSERT_TRUE(shared.initialize(block, sizeof(block)));
  se::Object* obj = shared.getJSArrayBuffer();
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->isRooted());
  setGlobal("state", obj);
  EXPECT_EQ(run("state.byteLength").toInt32(), 20);
  EXPECT_EQ(run("new Uint8Array(state)[0]").toInt32(), 5);
  run("new Uint32Array(state)[1] = 0x01020304;");
  uint32_t word = 0;
  // Element 1 of the script's Uint32Array is bytes 4 to 7. Copying them out avoids an unaligned or
  // wrongly typed read, and both sides use the machine's byte order.
  std::memcpy(&word, block + 4, 4);
  EXPECT_EQ(word, 0x01020304u);
  block[19] = 77;
  EXPECT_EQ(run("new Uint8Array(state)[19]").toInt32(), 77);

  // Initialising again replaces the old script buffer.
  uint8_t other[4] = {1, 2, 3, 4};
  ASSERT_TRUE(shared.initialize(other, sizeof(other)));
  EXPECT_NE(shared.getJSArrayBuffer(), nullptr);
  setGlobal("state2", shared.getJSArrayBuffer());
  EXPECT_EQ(run("new Uint8Array(state2)[3]").toInt32(), 4);
  // The second array is declared after the holder and would be destroyed first, so the holder is
  // emptied while that memory still exists.
  shared.destroy();
  EXPECT_TRUE(shared.isEmpty());
}

// Uses plain TEST so that no fixture starts an engine. An instance left by earlier tests is fine
// as long as it has been cleaned up and is no longer valid.
TEST(ScriptBufferNoEngine, RefusedWithoutARunningEngine) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine != nullptr && engine->isValid()) GTEST_SKIP() << "an engine is running";
  qn::test::LogCapture log;
  IntrusivePtr<ArrayBuffer> buf(new ArrayBuffer(8));
  // Construction itself does not fail; the object simply ends up with no storage, and its length
  // reads 0 instead of the 8 requested.
  EXPECT_EQ(buf->getData(), nullptr);
  EXPECT_EQ(buf->byteLength(), 0u);
  uint8_t block[4] = {};
  qn::ScriptSharedBuffer shared;
  EXPECT_FALSE(shared.initialize(block, sizeof(block)));
  EXPECT_TRUE(shared.isEmpty());
  EXPECT_EQ(log.lines().size(), 4u);
}

}  // namespace
