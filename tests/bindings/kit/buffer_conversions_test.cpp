// Conversions of byte buffers, array buffer holders, byte lists and typed views.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <v8-isolate.h>

#include "ScriptRig.h"
#include "base/RefCounted.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"
#include "math/Vec3.h"
#include "core/script/ArrayBuffer.h"

namespace {

// A typed array into a number list by the kit's rule, through its value reader or its engine-value reader;
// the list starts as {42}.
template <typename E>
std::vector<E> kitList(const se::Value& v, bool viaEngine, bool* ok) {
  static constexpr qn::kit::Module kRules{"tests/typed"};
  std::vector<E> out{E(42)};
  if (!viaEngine) {
    *ok = qn::kit::fromScript(v, &out, nullptr, &kRules);
  } else {
    se::HandleScopeGuard scope;
    v8::Local<v8::Value> handle;
    se::internal::convertSeValueToJs(v8::Isolate::GetCurrent(), v, &handle);
    *ok = qn::kit::fromScriptV8(handle, &out, nullptr, &kRules);
  }
  return out;
}

template <typename E>
std::string listText(const std::vector<E>& v) {
  std::string out;
  for (const E& e : v) out += (out.empty() ? "" : ",") + std::to_string(e);
  return out;
}

// Every element type of a typed array (script expressions) with values at each list's edges: signs,
// wrap-arounds, fractions, NaN and the infinities, 64-bit values, a view from an offset, an empty one.
const char* const kTypedArrays[] = {
    "new Int8Array([-128, -1, 0, 5, 127])",
    "new Uint8Array([0, 1, 2, 200, 255])",
    "new Uint8ClampedArray([0, 128, 255, 300, -4])",
    "new Int16Array([-32768, -2, 300, 32767])",
    "new Uint16Array([0, 1, 2, 40000, 65535])",
    "new Int32Array([-2147483648, -5, 100000, 2147483647])",
    "new Uint32Array([0, 3, 3000000000, 4294967295])",
    "new Float32Array([0.5, -1.5, 2.75, 1e10, -0, NaN, Infinity, -Infinity, 3.4e38])",
    "new Float64Array([-2.75, 1e300, 2 ** 53, 2 ** 63, NaN, -Infinity, 0.1])",
    "new BigInt64Array([-(2n ** 63n), -1n, 5n, 2n ** 53n + 1n, 2n ** 63n - 1n])",
    "new BigUint64Array([0n, 7n, 2n ** 63n, 2n ** 64n - 1n])",
    "new Int16Array(new Int16Array([9, -8, 7, -6, 5]).buffer, 2, 3)",
    "new Float32Array(0)",
};

class BufferConversionTest : public qn::test::ScriptTest {
 protected:
  // The typed array into a list of E gives what the plain array of its numbers (Array.from) gives, through
  // both readers.
  template <typename E>
  void expectElementsAsByAPlainArray(const char* array) {
    SCOPED_TRACE(std::string(array) + " into a list of " + typeid(E).name());
    for (bool viaEngine : {false, true}) {
      SCOPED_TRACE(viaEngine ? "engine-value reader" : "value reader");
      bool typedOk = false;
      bool plainOk = false;
      const std::vector<E> typed = kitList<E>(run(array), viaEngine, &typedOk);
      const std::vector<E> plain = kitList<E>(run(std::string("Array.from(") + array + ")"), viaEngine, &plainOk);
      EXPECT_TRUE(typedOk);
      EXPECT_TRUE(plainOk);
      EXPECT_EQ(listText(typed), listText(plain));
    }
  }

  // A Float32Array of 4 elements at byte offset 16 of a 64-byte buffer whose byte i holds i.
  se::Value offsetView() {
    return run("var buf = new ArrayBuffer(64); new Uint8Array(buf).forEach((_, i, a) => a[i] = i);"
               " new Float32Array(buf, 16, 4)");
  }
};

TEST_F(BufferConversionTest, ViewBytesAreCopiedAndTheHolderCoversTheWholeBuffer) {
  se::Value view = offsetView();
  qn::Data data;
  ASSERT_TRUE(sevalue_to_native(view, &data, nullptr));
  ASSERT_EQ(data.getSize(), 16U);
  EXPECT_EQ(data.getBytes()[0], 16);
  EXPECT_EQ(data.getBytes()[15], 31);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(sevalue_to_native(view, &bytes, nullptr));
  ASSERT_EQ(bytes.size(), 16U);
  EXPECT_EQ(std::memcmp(bytes.data(), data.getBytes(), 16), 0);

  qn::ArrayBuffer* holder = nullptr;
  ASSERT_TRUE(sevalue_to_native(view, &holder, nullptr));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->byteLength(), 64U);
  EXPECT_EQ(holder->getData()[16], 16);
  // Shared, not copied: a script write shows through.
  run("new Uint8Array(buf)[0] = 200;");
  EXPECT_EQ(holder->getData()[0], 200);
  se::Value back;
  ASSERT_TRUE(native_to_sevalue(*holder, &back, nullptr));
  engine->getGlobalObject()->setProperty("back", back);
  EXPECT_TRUE(run("back === buf").toBoolean());
  // Not retained by native code: released at the end of the tick, and the script buffer unrooted.
  se::Object* scriptBuffer = holder->getJSArrayBuffer();
  scriptBuffer->incRef();
  EXPECT_TRUE(scriptBuffer->isRooted());
  qn::AutoreleasePool::clear();
  EXPECT_FALSE(scriptBuffer->isRooted());
  scriptBuffer->decRef();

  // A holder kept by native code survives the tick.
  qn::ArrayBuffer* kept = nullptr;
  ASSERT_TRUE(sevalue_to_native(run("new ArrayBuffer(8)"), &kept, nullptr));
  qn::IntrusivePtr<qn::ArrayBuffer> owner(kept);
  qn::AutoreleasePool::clear();
  EXPECT_EQ(owner->byteLength(), 8U);
  EXPECT_TRUE(owner->getJSArrayBuffer()->isRooted());
  // Anything else fails quietly and leaves the target.
  qn::ArrayBuffer* untouched = owner.get();
  log.clear();
  EXPECT_FALSE(sevalue_to_native(run("[1, 2]"), &untouched, nullptr));
  EXPECT_EQ(untouched, owner.get());
  EXPECT_TRUE(log.lines().empty());
}

// The binding kit reads byte parameters from the engine's values: the same memory, length and refusals as
// the se::Value rule, without an se::Object for the buffer (no source then).
TEST_F(BufferConversionTest, ScriptBytesReadFromTheEngineValueAsByTheValueRule) {
  run("var buf = new ArrayBuffer(64); var view = new Float32Array(buf, 16, 4);");
  const char* const cases[] = {"view", "buf", "new ArrayBuffer(0)", "new Uint8Array([7, 8, 9]).subarray(1)",
                               "new Float64Array(2)", "new DataView(buf)", "new Proxy(view, {})", "[1, 2]",
                               "({length: 4})", "3", "'text'", "null", "undefined"};
  for (const char* code : cases) {
    se::HandleScopeGuard scope;
    se::Value value = run(code);
    qn::ScriptBytes byValue;
    const bool valueOk = sevalue_to_native(value, &byValue, nullptr);
    v8::Local<v8::Value> handle;
    se::internal::convertSeValueToJs(v8::Isolate::GetCurrent(), value, &handle);
    qn::ScriptBytes byEngine;
    EXPECT_EQ(qn::v8value_to_native(handle, &byEngine, nullptr), valueOk) << code;
    EXPECT_EQ(byEngine.data, byValue.data) << code;
    EXPECT_EQ(byEngine.length, byValue.length) << code;
    EXPECT_EQ(byEngine.source, nullptr) << code;
  }
  // Both name the view's bytes from its offset.
  se::HandleScopeGuard scope;
  v8::Local<v8::Value> handle;
  se::internal::convertSeValueToJs(v8::Isolate::GetCurrent(), run("new Uint8Array([7, 8, 9]).subarray(1)"), &handle);
  qn::ScriptBytes bytes;
  ASSERT_TRUE(qn::v8value_to_native(handle, &bytes, nullptr));
  ASSERT_EQ(bytes.length, 2U);
  EXPECT_EQ(bytes.data[0], 8);
  EXPECT_EQ(bytes.data[1], 9);
}

TEST_F(BufferConversionTest, ByteListsFromArraysAndOtherValues) {
  std::vector<uint8_t> bytes{9};
  ASSERT_TRUE(sevalue_to_native(run("[1, 256, -1, 2.7]"), &bytes, nullptr));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 255, 2}));
  EXPECT_FALSE(sevalue_to_native(run("'text'"), &bytes, nullptr));
  EXPECT_TRUE(log.contains("E/ type error, ArrayBuffer/TypedArray/Array expected!"));
  EXPECT_EQ(bytes.size(), 4U);
  EXPECT_TRUE(sevalue_to_native(run("undefined"), &bytes, nullptr));
  EXPECT_TRUE(bytes.empty());
  ASSERT_TRUE(sevalue_to_native(run("new Uint8Array([5, 6]).buffer"), &bytes, nullptr));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6}));
}

// An array longer than a list conversion takes (its length set past its elements) is refused by every list
// conversion before anything is read or allocated: one report naming the length and the bound, and the
// target as the conversion leaves it on a refusal. One element is a getter that counts its reads.
TEST_F(BufferConversionTest, ListsLongerThanTheBoundAreRefusedBeforeAnythingIsRead) {
  run("globalThis.reads = 0; globalThis.sparse = [];"
      "Object.defineProperty(sparse, 0, {get: function() { ++reads; return 1; }});"
      "sparse.length = " + std::to_string(qn::conv::kMaxListLength + 1) + ";");
  static constexpr qn::kit::Module kRules{"tests/lists"};
  const std::string line = "an array of " + std::to_string(qn::conv::kMaxListLength + 1) +
                           " elements is longer than the 16777216 a list conversion takes";
  struct Case {
    const char* what;
    std::function<bool(const se::Value&)> convert;
    std::function<bool()> leftAsItWas;
  };
  std::vector<uint8_t> bytes{7};
  qn::ValueVector values{qn::Value(1)};
  std::vector<qn::Vec3> points{qn::Vec3(1, 2, 3)};
  std::vector<int32_t> numbers{5};
  std::vector<std::string> names{"kept"};
  const Case cases[] = {
      {"byte list", [&](const se::Value& v) { return sevalue_to_native(v, &bytes, nullptr); },
       [&] { return bytes == std::vector<uint8_t>{7}; }},
      {"tagged values", [&](const se::Value& v) { return sevalue_to_native(v, &values, nullptr); },
       [&] { return values.empty(); }},  // emptied, as for its other refusals
      {"Vec3 list", [&](const se::Value& v) { return sevalue_to_native(v, &points, nullptr); },
       [&] { return points.size() == 1; }},
      {"kit list of numbers", [&](const se::Value& v) { return qn::kit::fromScript(v, &numbers, nullptr, &kRules); },
       [&] { return numbers == std::vector<int32_t>{5}; }},
      {"kit list of texts", [&](const se::Value& v) { return qn::kit::fromScript(v, &names, nullptr, &kRules); },
       [&] { return names == std::vector<std::string>{"kept"}; }},
  };
  for (const Case& c : cases) {
    log.clear();
    se::Value sparse = run("sparse");
    EXPECT_FALSE(c.convert(sparse)) << c.what;
    EXPECT_TRUE(c.leftAsItWas()) << c.what;
    EXPECT_EQ(log.count(line), 1U) << c.what;
    EXPECT_NE(log.lineWith("jsb: ERROR").find("Function: sevalue_to_native"), std::string::npos) << c.what;
    EXPECT_EQ(num("reads"), 0) << c.what;
  }
  // Within the bound the same array converts, its getter read once.
  run("sparse.length = 3;");
  ASSERT_TRUE(sevalue_to_native(run("sparse"), &bytes, nullptr));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(num("reads"), 1);
}

TEST_F(BufferConversionTest, TypedArraysGiveTheirElementsToEveryNumberListAsAPlainArrayOfThemDoes) {
  for (const char* array : kTypedArrays) {
    expectElementsAsByAPlainArray<int8_t>(array);
    expectElementsAsByAPlainArray<int16_t>(array);
    expectElementsAsByAPlainArray<uint16_t>(array);
    expectElementsAsByAPlainArray<int32_t>(array);
    expectElementsAsByAPlainArray<uint32_t>(array);
    expectElementsAsByAPlainArray<int64_t>(array);
    expectElementsAsByAPlainArray<uint64_t>(array);
    expectElementsAsByAPlainArray<float>(array);
    expectElementsAsByAPlainArray<double>(array);
  }
  EXPECT_EQ(log.count("[warn]"), 0U);
}

// The values themselves, worked out by hand: a mesh's indices and positions in every element type, and the
// edges where the number rule (not the bytes) decides.
TEST_F(BufferConversionTest, TypedArrayElementsByValueIntoIndexAndPositionLists) {
  bool ok = false;
  for (const char* kind : {"Uint8Array", "Uint16Array", "Uint32Array", "Int8Array", "Int16Array", "Int32Array",
                           "Float32Array", "Float64Array", "Uint8ClampedArray"}) {
    SCOPED_TRACE(kind);
    const std::string indices = std::string("new ") + kind + "([0, 1, 2, 0, 2, 3])";
    EXPECT_EQ(kitList<uint32_t>(run(indices), false, &ok), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(ok);
    const std::string positions = std::string("new ") + kind + "([0, 0, 0, 1, 0, 0, 0, 1, 0])";
    EXPECT_EQ(kitList<float>(run(positions), true, &ok), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(kitList<uint32_t>(run("new BigUint64Array([0n, 1n, 2n])"), false, &ok), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(kitList<float>(run("new BigInt64Array([-1n, 5n])"), false, &ok), (std::vector<float>{-1, 5}));
  // A BigUint64 element past 2^63 reads as its signed 64-bit value, as that BigInt in a plain array does.
  EXPECT_EQ(kitList<uint64_t>(run("new BigUint64Array([2n ** 64n - 1n])"), false, &ok),
            (std::vector<uint64_t>{UINT64_MAX}));
  EXPECT_EQ(kitList<double>(run("new BigUint64Array([2n ** 64n - 1n])"), false, &ok), (std::vector<double>{-1}));
  // Fractions truncate, out-of-range numbers take the 32-bit rules (signed saturates, unsigned wraps from 64 bits).
  EXPECT_EQ(kitList<int32_t>(run("new Float32Array([2.75, -3.5, 1e10, NaN])"), false, &ok),
            (std::vector<int32_t>{2, -3, 2147483647, 0}));
  EXPECT_EQ(kitList<uint16_t>(run("new Int32Array([-1, 65536, 70000])"), false, &ok),
            (std::vector<uint16_t>{65535, 0, 4464}));
  EXPECT_EQ(kitList<int8_t>(run("new Uint8Array([200])"), true, &ok), (std::vector<int8_t>{-56}));
  // Where the bytes are the list's type they are copied as they are (a NaN's payload too).
  const std::vector<float> nan =
      kitList<float>(run("new Float32Array(new Uint32Array([0x7fc00123]).buffer)"), false, &ok);
  ASSERT_EQ(nan.size(), 1U);
  uint32_t bits = 0;
  std::memcpy(&bits, &nan[0], 4);
  EXPECT_EQ(bits, 0x7fc00123U);
  // A DataView is no list (as before): refused, the list kept.
  EXPECT_EQ(kitList<float>(run("new DataView(new ArrayBuffer(8))"), false, &ok), (std::vector<float>{42}));
  EXPECT_FALSE(ok);
  // A byte list is memory, not numbers: any typed array gives its bytes.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(sevalue_to_native(run("new Uint16Array([0x0201, 0x0403])"), &bytes, nullptr));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(BufferConversionTest, DataToScriptAndBack) {
  qn::Data empty;
  se::Value out(1);
  ASSERT_TRUE(Data_to_Uint8Array(empty, &out));
  EXPECT_TRUE(out.isNull());
  ASSERT_TRUE(native_to_sevalue(empty, &out, nullptr));
  engine->getGlobalObject()->setProperty("e", out);
  EXPECT_TRUE(run("e instanceof ArrayBuffer && e.byteLength === 0").toBoolean());

  qn::Data data;
  const unsigned char src[] = {1, 2, 3};
  data.copy(src, 3);
  ASSERT_TRUE(Data_to_Uint8Array(data, &out));
  engine->getGlobalObject()->setProperty("u", out);
  EXPECT_TRUE(run("u instanceof Uint8Array && u.join() === '1,2,3'").toBoolean());
  ASSERT_TRUE(native_to_sevalue(data, &out, nullptr));
  qn::Data back;
  ASSERT_TRUE(sevalue_to_native(out, &back, nullptr));
  ASSERT_EQ(back.getSize(), 3U);
  EXPECT_EQ(back.getBytes()[2], 3);

  log.clear();
  EXPECT_FALSE(sevalue_to_native(run("42"), &back, nullptr));
  EXPECT_TRUE(log.contains("Convert parameter to Data failed!"));
  EXPECT_NE(log.lineWith("jsb: ERROR").find("Function: sevalue_to_native"), std::string::npos);
  EXPECT_EQ(back.getSize(), 3U);
  ASSERT_TRUE(sevalue_to_native(run("new ArrayBuffer(0)"), &back, nullptr));
  EXPECT_TRUE(back.isNull());
}

TEST_F(BufferConversionTest, TypedArrayVariantTakesTheElementTypeOnce) {
  qn::TypedArray ta;
  ASSERT_TRUE(sevalue_to_native(run("var i16 = new Int16Array([1, -2, 3]); i16"), &ta, nullptr));
  ASSERT_TRUE(std::holds_alternative<qn::TypedArrayTemp<int16_t>>(ta));
  auto& view = std::get<qn::TypedArrayTemp<int16_t>>(ta);
  EXPECT_EQ(view.length(), 3U);
  EXPECT_EQ(view.get(1), -2);
  EXPECT_EQ(view.get(3), 0);  // out of range reads nothing
  EXPECT_TRUE(view.set(2, 30));
  EXPECT_FALSE(view.set(3, 1));
  EXPECT_EQ(run("i16[2]").toDouble(), 30);

  qn::TypedArray clamped;
  ASSERT_TRUE(sevalue_to_native(run("new Uint8ClampedArray(4)"), &clamped, nullptr));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(clamped));
  // Values that are not objects are refused and leave the variant as it was; undefined attaches nothing.
  EXPECT_FALSE(sevalue_to_native(run("5"), &clamped, nullptr));
  EXPECT_FALSE(sevalue_to_native(run("'abc'"), &clamped, nullptr));
  EXPECT_TRUE(sevalue_to_native(run("undefined"), &clamped, nullptr));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(clamped));

  // A variant that holds a float view keeps it and re-attaches it to the Int16Array's buffer.
  qn::TypedArray floats;
  ASSERT_TRUE(sevalue_to_native(run("new Float32Array(2)"), &floats, nullptr));
  ASSERT_TRUE(std::holds_alternative<qn::TypedArrayTemp<float>>(floats));
  ASSERT_TRUE(sevalue_to_native(run("i16"), &floats, nullptr));
  ASSERT_TRUE(std::holds_alternative<qn::TypedArrayTemp<float>>(floats));
  auto& fv = std::get<qn::TypedArrayTemp<float>>(floats);
  EXPECT_EQ(fv.byteLength(), 6U);
  EXPECT_EQ(fv.length(), 1U);
  engine->getGlobalObject()->setProperty("attached", se::Value(fv.getScriptTypedArray()));
  EXPECT_TRUE(run("attached === i16").toBoolean());
}

TEST_F(BufferConversionTest, ViewsKeepTheirScriptArrayAlive) {
  qn::TypedArray ta;
  ASSERT_TRUE(sevalue_to_native(run("(function() { return new Uint32Array([7, 8]); })()"), &ta, nullptr));
  for (int i = 0; i < 3; ++i) collect();
  auto& view = std::get<qn::TypedArrayTemp<uint32_t>>(ta);
  EXPECT_EQ(view.get(1), 8U);
  qn::TypedArray copy = ta;  // a copy holds its own root
  ta = std::monostate{};
  for (int i = 0; i < 3; ++i) collect();
  EXPECT_EQ(std::get<qn::TypedArrayTemp<uint32_t>>(copy).get(0), 7U);
}

TEST_F(BufferConversionTest, IndexArrayAttachesOnlyAnExistingView) {
  qn::IndexArray idx;
  ASSERT_TRUE(sevalue_to_native(run("new Uint16Array([1, 2])"), &idx, nullptr));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(idx));
  idx = qn::TypedArrayTemp<uint16_t>();
  ASSERT_TRUE(sevalue_to_native(run("new Uint16Array([4, 5, 6])"), &idx, nullptr));
  EXPECT_EQ(std::get<qn::TypedArrayTemp<uint16_t>>(idx).get(2), 6);
  ASSERT_TRUE(sevalue_to_native(run("'x'"), &idx, nullptr));
  EXPECT_EQ(std::get<qn::TypedArrayTemp<uint16_t>>(idx).length(), 3U);
}

}  // namespace
