// se::Object: properties, arrays, calls, buffers and typed arrays, and the life of plain wrappers.
#include <cstring>

#include "ScriptRig.h"

using qn::test::ScriptTest;

namespace {

// The fixture adds nothing to ScriptTest; engine, log, run() and collect() all come from the base,
// and the derived class only gives these tests their own suite name.
class ObjectTest : public ScriptTest {};

TEST_F(ObjectTest, PropertiesAndKeys) {
  se::HandleObject o(se::Object::createPlainObject());
  EXPECT_TRUE(o->setProperty("a", se::Value(1)));
  EXPECT_TRUE(o->setProperty("u", se::Value()));
  se::Value v;
  EXPECT_TRUE(o->getProperty("a", &v));
  EXPECT_EQ(v.toInt32(), 1);
  // Present but undefined: found, Undefined.
  v.setDouble(3);
  EXPECT_TRUE(o->getProperty("u", &v));
  EXPECT_TRUE(v.isUndefined());
  // The 3 is put back so that the Undefined checked below must have been written by the failed
  // lookup, not left over from the previous one.
  v.setDouble(3);
  EXPECT_FALSE(o->getProperty("missing", &v));
  EXPECT_TRUE(v.isUndefined());
  EXPECT_TRUE(o->getProperty("toString", &v, true));  // through the prototype chain

  // One key of each kind: an inherited one, an integer index, a plain string and a symbol. Only
  // own string and index keys are expected back, the index first because script orders integer
  // keys ahead of named ones.
  se::Value withKeys = run("var o = Object.create({inherited: 1}); o[0] = 'x'; o.a = 2; o[Symbol('s')] = 3; o");
  // The entry already in the vector shows that getAllKeys appends to what the caller passes
  // instead of clearing it.
  std::vector<std::string> keys{"kept"};
  ASSERT_TRUE(withKeys.toObject()->getAllKeys(&keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"kept", "0", "a"}));
}

TEST_F(ObjectTest, ArraysAndJson) {
  se::HandleObject arr(se::Object::createArrayObject(2));
  EXPECT_TRUE(arr->isArray());
  // Writing index 3 of an array created with length 2 grows it to length 4 and leaves indices 0 to
  // 2 as holes.
  EXPECT_TRUE(arr->setArrayElement(3, se::Value("x")));
  uint32_t len = 0;
  EXPECT_TRUE(arr->getArrayLength(&len));
  EXPECT_EQ(len, 4U);
  se::Value e;
  EXPECT_TRUE(arr->getArrayElement(3, &e));
  EXPECT_EQ(e.toString(), "x");
  // Reading a hole succeeds and gives Undefined, unlike getProperty, which returns false for a
  // missing name.
  EXPECT_TRUE(arr->getArrayElement(0, &e));
  EXPECT_TRUE(e.isUndefined());

  se::HandleObject json(se::Object::createJSONObject("{\"a\": [1, 2], \"b\": \"c\"}"));
  ASSERT_FALSE(json.isEmpty());
  se::Value a;
  ASSERT_TRUE(json->getProperty("a", &a));
  EXPECT_TRUE(a.toObject()->isArray());
  EXPECT_EQ(se::Object::createJSONObject("{broken"), nullptr);
  EXPECT_FALSE(log.contains("SyntaxError"));  // a failed parse is not reported as a script error
}

TEST_F(ObjectTest, CallsWithManyArgumentsAndFailures) {
  // The function adds 1000 when it sees a this value, so one number reports both the arguments and
  // the receiver.
  se::Value sum = run("(function() { var s = 0; for (var i = 0; i < arguments.length; ++i) s += arguments[i]; return s + (this === undefined ? 0 : 1000); })");
  se::ValueArray args;
  // Eleven arguments, 1 to 11, add up to 66; a dropped or repeated one would change the sum.
  for (int i = 1; i <= 11; ++i) args.emplace_back(i);
  se::Value out;
  ASSERT_TRUE(sum.toObject()->call(args, nullptr, &out));
  EXPECT_EQ(out.toInt32(), 66 + 1000);  // sloppy functions see the global object for undefined

  // An argument whose object lost its script object: false, no line.
  se::Object* dead = se::Object::createPlainObject();
  {
    se::HandleScopeGuard scope;
    // Resetting the handle cuts the wrapper off from its script object while the C++ side stays
    // alive through its own reference.
    dead->getWrap().reset();
  }
  log.clear();
  args.clear();
  args.emplace_back(dead);
  EXPECT_FALSE(sum.toObject()->call(args, nullptr, &out));
  EXPECT_TRUE(log.lines().empty());
  // The argument list still names the dead wrapper, so it is emptied before the test gives up its
  // reference.
  args.clear();
  dead->decRef();

  se::Value thrower = run("(function() { throw new Error('boom'); })");
  se::Value r;
  log.clear();
  EXPECT_FALSE(thrower.toObject()->call(se::EmptyValueArray, nullptr, &r));
  EXPECT_TRUE(r.isUndefined());
  char expected[128];
  // The message holds the wrapper's address, so the expected text is built at run time; the 754 in
  // it is literal and has to match what the wrapper logs.
  std::snprintf(expected, sizeof(expected), "[SE_ERROR]  (bindings/jswrapper/v8/Object, 754): Invoking function (%p) failed!",
                static_cast<void*>(thrower.toObject()));
  EXPECT_TRUE(log.contains(expected)) << (log.lines().empty() ? "" : log.entries()[0].text);
}

TEST_F(ObjectTest, UnrootedPlainWrapperOutlivesItsScriptObject) {
  // Held by a bare pointer and never rooted, so the C++ reference alone does not keep the script
  // object from being collected.
  se::Object* o = se::Object::createPlainObject();
  o->setProperty("x", se::Value(1));
  collect();
  se::Value v;
  EXPECT_FALSE(o->getProperty("x", &v));
  {
    // getJSObject hands out a local V8 handle, which needs an open handle scope.
    se::HandleScopeGuard scope;
    EXPECT_TRUE(o->getJSObject().IsEmpty());
  }
  // Collection took the script object only; the creator's reference is still there and must be
  // given back by hand.
  EXPECT_EQ(o->getRefCount(), 1U);
  o->decRef();

  // Rooted, it survives.
  se::HandleObject kept(se::Object::createPlainObject());
  kept->setProperty("x", se::Value(2));
  collect();
  EXPECT_TRUE(kept->getProperty("x", &v));
  EXPECT_EQ(v.toInt32(), 2);
}

TEST_F(ObjectTest, ArrayBuffersAndTypedArrays) {
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  se::HandleObject copy(se::Object::createArrayBufferObject(bytes, sizeof(bytes)));
  uint8_t* data = nullptr;
  size_t len = 0;
  ASSERT_TRUE(copy->getArrayBufferData(&data, &len));
  ASSERT_EQ(len, 10U);
  EXPECT_EQ(std::memcmp(data, bytes, 10), 0);
  EXPECT_NE(data, bytes);
  se::HandleObject zero(se::Object::createArrayBufferObject(nullptr, 8));
  ASSERT_TRUE(zero->getArrayBufferData(&data, &len));
  EXPECT_EQ(std::count(data, data + len, 0), 8);

  // The length is in bytes. Ten bytes hold two whole floats, yet the buffer keeps all ten: 2 * 100
  // + 10 = 210.
  se::HandleObject f32(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, bytes, 10));
  ASSERT_FALSE(f32.isEmpty());
  EXPECT_TRUE(f32->isTypedArray());
  EXPECT_EQ(f32->getTypedArrayType(), se::Object::TypedArrayType::FLOAT32);
  engine->getGlobalObject()->setProperty("f32", se::Value(f32.get()));
  EXPECT_EQ(run("f32.length * 100 + f32.buffer.byteLength").toInt32(), 210);

  log.clear();
  EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8_CLAMPED, nullptr, 4), nullptr);
  EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::NONE, nullptr, 4), nullptr);
  EXPECT_TRUE(log.contains("E/ Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!"));
  EXPECT_TRUE(log.contains("E/ Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!"));

  // A view over part of a buffer reports its own start and length.
  se::HandleObject view(se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::INT16, copy.get(), 2, 6));
  ASSERT_FALSE(view.isEmpty());
  uint8_t* viewData = nullptr;
  ASSERT_TRUE(view->getTypedArrayData(&viewData, &len));
  uint8_t* base = nullptr;
  copy->getArrayBufferData(&base, nullptr);
  EXPECT_EQ(viewData, base + 2);
  EXPECT_EQ(len, 6U);
  // Views that would reach past the buffer or sit misaligned are refused.
  EXPECT_EQ(se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::INT16, copy.get(), 4, 8), nullptr);
  // Offset 1 is no multiple of the four-byte element size, although the range itself would fit.
  EXPECT_EQ(se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::INT32, copy.get(), 1, 4), nullptr);
  // Even an empty view is refused when its offset, 11, lies beyond the ten-byte buffer.
  EXPECT_EQ(se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::INT8, copy.get(), 11, 0), nullptr);

  // Types as script makes them, tested in the documented order.
  struct Case {
    const char* expr;
    se::Object::TypedArrayType type;
  };
  const Case cases[] = {{"new Float32Array(1)", se::Object::TypedArrayType::FLOAT32},
                        {"new Uint32Array(1)", se::Object::TypedArrayType::UINT32},
                        {"new Uint16Array(1)", se::Object::TypedArrayType::UINT16},
                        {"new Uint8Array(1)", se::Object::TypedArrayType::UINT8},
                        {"new Int32Array(1)", se::Object::TypedArrayType::INT32},
                        {"new Int16Array(1)", se::Object::TypedArrayType::INT16},
                        {"new Int8Array(1)", se::Object::TypedArrayType::INT8},
                        {"new Uint8ClampedArray(1)", se::Object::TypedArrayType::UINT8_CLAMPED},
                        {"new Float64Array(1)", se::Object::TypedArrayType::FLOAT64},
                        {"new DataView(new ArrayBuffer(1))", se::Object::TypedArrayType::NONE},
                        {"[1]", se::Object::TypedArrayType::NONE}};
  for (const auto& c : cases) {
    se::Value v = run(c.expr);
    EXPECT_EQ(v.toObject()->getTypedArrayType(), c.type) << c.expr;
  }
  // A size no allocator can serve is refused and reported instead of ending the process.
  log.clear();
  EXPECT_EQ(se::Object::createArrayBufferObject(nullptr, static_cast<size_t>(1) << 62), nullptr);
  EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT64, nullptr, static_cast<size_t>(1) << 62),
            nullptr);
  // One line for each of the two refused calls above.
  EXPECT_EQ(log.count("Failed to allocate an array buffer"), 2U);
  // Zero length is a valid request and yields a real buffer, not the null of a failed allocation.
  se::HandleObject empty(se::Object::createArrayBufferObject(nullptr, 0));
  ASSERT_FALSE(empty.isEmpty());
  EXPECT_TRUE(empty->getArrayBufferData(&data, &len));
  EXPECT_EQ(len, 0U);

  // Not a buffer: no data, no crash.
  se::Value arr = run("[1, 2]");
  EXPECT_FALSE(arr.toObject()->getArrayBufferData(&data, &len));
  // A refusal leaves the caller's pointer null, so no address from an earlier buffer can be
  // mistaken for a result.
  EXPECT_EQ(data, nullptr);
}

// Counts the calls of freeExternal; its address also serves as the user pointer, which lets the
// callback check that it was passed through unchanged.
int gFreed = 0;
// Releases with std::free, so the memory given to the buffer has to come from malloc.
void freeExternal(void* data, size_t len, void* user) {
  EXPECT_EQ(len, 16U);
  EXPECT_EQ(user, &gFreed);
  std::free(data);
  ++gFreed;
}

TEST_F(ObjectTest, ExternalBufferIsFreedByItsFunction) {
  gFreed = 0;
  void* mem = std::malloc(16);
  std::memset(mem, 7, 16);
  // From here the buffer owns the memory and the test must not free it itself.
  se::Object* buf = se::Object::createExternalArrayBufferObject(mem, 16, freeExternal, &gFreed);
  engine->getGlobalObject()->setProperty("ext", se::Value(buf));
  EXPECT_EQ(run("new Uint8Array(ext)[15]").toInt32(), 7);
  // Both holders have to let go before collection can take the buffer: the C++ reference here, the
  // script global on the next line.
  buf->decRef();
  run("ext = null");
  collect();
  engine->cleanup();  // whatever collection left, the tear-down releases
  // Exactly one: neither leaked nor freed a second time by the tear-down after a collection.
  EXPECT_EQ(gFreed, 1);
  engine->start();
}

TEST_F(ObjectTest, ProxyTarget) {
  se::Value proxy = run("var target = {t: 5}; new Proxy(target, {})");
  ASSERT_TRUE(proxy.toObject()->isProxy());
  se::HandleObject target(proxy.toObject()->createProxyTarget());
  ASSERT_FALSE(target.isEmpty());
  se::Value t;
  EXPECT_TRUE(target->getProperty("t", &t));
  EXPECT_EQ(t.toInt32(), 5);
  se::HandleObject plain(se::Object::createPlainObject());
  // An object that is no proxy has no target, and the answer is null.
  EXPECT_EQ(plain->createProxyTarget(), nullptr);
}

TEST_F(ObjectTest, AttachDetachCallTheScriptFunctions) {
  se::HandleObject a(se::Object::createPlainObject());
  se::HandleObject b(se::Object::createPlainObject());
  // Attaching relies on script functions of the global jsb object, so it fails until the stubs
  // below are defined.
  EXPECT_FALSE(a->attachObject(b.get()));  // no jsb functions yet
  run("var links = []; var jsb = { registerNativeRef: function(o, t) { links.push(['r', o, t]); },"
      " unregisterNativeRef: function(o, t) { links.push(['u', o, t]); } };");
  a->setProperty("name", se::Value("a"));
  b->setProperty("name", se::Value("b"));
  EXPECT_TRUE(a->attachObject(b.get()));
  EXPECT_TRUE(a->detachObject(b.get()));
  // Each call is recorded as its letter, owner and target, so "rab" means registered with a as
  // owner and b as target.
  EXPECT_EQ(run("links.map(function(l) { return l[0] + l[1].name + l[2].name; }).join(',')").toString(),
            "rab,uab");
}

}  // namespace
