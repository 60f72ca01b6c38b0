// The kit's use of the shared conversions (tagged maps, byte lists, array buffer holders, the runtime's
// point), type-erased arguments, constructors without parameters, copied reference results and the
// base-placement check, through kit-bound members.
#include <string>

#include "KitTestModule.h"
#include "KitRig.h"
#include "ScriptRig.h"
#include "bindings/jswrapper/State.h"
#include "bindings/kit/Kit.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn, Mixed)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Tail)
bool js_register_qn_Mixed(se::Object* ns);

namespace {

class KitSharedTest : public kt::KitFixture {
 protected:
  kt::Store* store() {
    se::Value v = run("s");
    return v.isObject() ? static_cast<kt::Store*>(v.toObject()->getPrivateData()) : nullptr;
  }
};

TEST_F(KitSharedTest, TaggedMapFieldFollowsTheMapConversion) {
  run("var s = new kt.Store();");
  kt::Store* native = store();
  ASSERT_NE(native, nullptr);

  // Read into the existing map: keys already there keep their value, new keys are added.
  native->map["a"] = qn::Value(7);
  run("s.map = {a: 1, b: 'x', c: [true]};");
  ASSERT_EQ(native->map.size(), 3U);
  EXPECT_EQ(native->map["a"].getType(), qn::Value::Type::INTEGER);
  EXPECT_EQ(native->map["a"].asInt(), 7);
  EXPECT_EQ(native->map["b"].asString(), "x");
  EXPECT_EQ(native->map["c"].getType(), qn::Value::Type::VECTOR);

  // A failing entry empties the map and fails the setter.
  log.clear();
  run("s.map = {ok: 1, bad: 10n};");
  EXPECT_TRUE(native->map.empty());
  EXPECT_TRUE(log.contains("Function: js_qn_Store_map_set"));
  EXPECT_TRUE(log.contains("[ERROR] Failed to invoke js_qn_Store_map_set"));

  // Undefined and null empty it and succeed.
  for (const char* empty : {"undefined", "null"}) {
    native->map["k"] = qn::Value(1);
    log.clear();
    run(std::string("s.map = ") + empty + ";");
    EXPECT_TRUE(native->map.empty()) << empty;
    EXPECT_FALSE(log.contains("Failed to invoke")) << empty;
  }

  // To script: entries under the empty key are skipped.
  native->map[""] = qn::Value(1);
  native->map["kept"] = qn::Value(2);
  EXPECT_EQ(str("JSON.stringify(s.map)"), "{\"kept\":2}");
  // A BYTE entry makes the whole result undefined and the getter fail.
  native->map["byte"] = qn::Value(static_cast<unsigned char>(3));
  log.clear();
  EXPECT_TRUE(run("s.map").isUndefined());
  EXPECT_TRUE(log.contains("Could not the way to convert qn::Value::Type (1) type!"));
  EXPECT_TRUE(log.contains("[ERROR] Failed to invoke js_qn_Store_map_get"));

  // As a parameter: undefined gives an empty map (not the generic rule's failure).
  log.clear();
  EXPECT_EQ(num("s.mapSize(undefined)"), 0);
  EXPECT_EQ(num("s.mapSize({p: 1, q: null})"), 2);
  EXPECT_FALSE(log.contains("Failed to invoke"));
}

TEST_F(KitSharedTest, ByteListsFollowTheByteListConversion) {
  run("var s = new kt.Store();");
  struct Case {
    const char* arg;
    double sum;
  };
  const Case ok[] = {
      {"[1, 256, -1, 2.7]", 1 + 0 + 255 + 2},
      {"new Uint8Array([1, 2, 3]).buffer", 6},           // an ArrayBuffer: all its bytes
      {"new Uint8Array(new Uint8Array([9, 1, 2, 3]).buffer, 1, 2)", 3},  // a view: only its bytes
      {"undefined", 0},
      {"null", 0},
  };
  for (const auto& c : ok) {
    log.clear();
    EXPECT_EQ(num(std::string("s.byteSum(") + c.arg + ")"), c.sum) << c.arg;
    EXPECT_FALSE(log.contains("Failed to invoke")) << c.arg;
  }
  for (const char* bad : {"'abc'", "5", "({length: 2})"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("s.byteSum(") + bad + ")").isUndefined()) << bad;
    EXPECT_EQ(log.lineWith("type error"), "E/ type error, ArrayBuffer/TypedArray/Array expected!") << bad;
    EXPECT_TRUE(log.contains("Function: js_qn_Store_byteSum")) << bad;
  }
  // A field set from an ArrayBuffer.
  kt::Store* native = store();
  ASSERT_NE(native, nullptr);
  run("s.bytes = new Uint8Array([4, 5]).buffer;");
  EXPECT_EQ(native->bytes, (std::vector<uint8_t>{4, 5}));
}

TEST_F(KitSharedTest, TypeErasedArgumentsDoNotConvert) {
  run("var s = new kt.Store();");
  log.clear();
  EXPECT_TRUE(run("s.takeAny(1)").isUndefined());
  const auto texts = log.lines();
  ASSERT_GE(texts.size(), 3U);
  EXPECT_EQ(texts[0], "E/ Can not convert any to specific types");
  EXPECT_EQ(log.entries()[0].level, qn::LogLevel::ERROR);
  EXPECT_TRUE(log.contains("Function: js_qn_Store_takeAny"));
  EXPECT_TRUE(log.contains("[ERROR] Failed to invoke js_qn_Store_takeAny"));
  kt::Store* native = store();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->anyCalls, 0);
}

TEST_F(KitSharedTest, ArrayBufferResultsAreTheHeldScriptBuffer) {
  run("var s = new kt.Store();");
  // Nothing held: both result forms give null.
  EXPECT_TRUE(run("s.rawBuffer()").isNull());
  EXPECT_TRUE(run("s.keptBuffer()").isNull());
  EXPECT_TRUE(run("s.buffer").isNull());
  // An ArrayBuffer, and a typed array's whole buffer, go in through the holder conversion and come back
  // as the very same script object.
  EXPECT_TRUE(truth("var ab = new ArrayBuffer(8); s.keep(ab); s.rawBuffer() === ab && s.keptBuffer() === ab"));
  EXPECT_TRUE(truth("s.buffer === ab"));
  EXPECT_TRUE(truth("var ta = new Float32Array(new ArrayBuffer(32), 8, 2); s.buffer = ta; s.rawBuffer() === ta.buffer"));
  kt::Store* native = store();
  ASSERT_NE(native, nullptr);
  ASSERT_TRUE(native->buffer);
  EXPECT_EQ(native->buffer->byteLength(), 32U);
  // Null keeps the holder (the intrusive rule); another kind of value fails.
  run("s.buffer = null;");
  EXPECT_TRUE(truth("s.rawBuffer() === ta.buffer"));
  log.clear();
  run("s.keep(5);");
  EXPECT_TRUE(log.contains("[ERROR] Failed to invoke js_qn_Store_keep"));
  // A holder without a script buffer gives null, not a wrapper of the holder.
  run("s.keepEmptyHolder();");
  EXPECT_TRUE(run("s.rawBuffer()").isNull());
  EXPECT_TRUE(run("s.keptBuffer()").isNull());
  // End of the tick: the conversion's creation references go; only what the store keeps stays.
  qn::AutoreleasePool::clear();
}

TEST_F(KitSharedTest, SkeletonPointsThroughABoundMember) {
  run("var s = new kt.Store();");
  // Plain objects in, a plain {x, y} out (no "type").
  EXPECT_EQ(str("var m = s.mid({x: 1, y: 2}, {x: 3, y: 6}); JSON.stringify(m)"), "{\"x\":2,\"y\":4}");
  EXPECT_TRUE(truth("Object.getPrototypeOf(m) === Object.prototype"));
  // A wrapped point is copied whole: its own shadowing properties are not read.
  EXPECT_EQ(str("var p = new kt.SkeletonPoint(); p.x = 10; p.y = 20;"
                " Object.defineProperty(p, 'x', {value: 1000}); JSON.stringify(s.mid(p, {x: 0, y: 0}))"),
            "{\"x\":5,\"y\":10}");
  // A missing member is reported and keeps its value; the conversion still succeeds.
  spine::SkeletonPoint pt{7.F, 8.F};
  log.clear();
  ASSERT_TRUE(sevalue_to_native(run("({x: 1.5})"), &pt, nullptr));
  EXPECT_EQ(pt.x, 1.5F);
  EXPECT_EQ(pt.y, 8.F);
  EXPECT_TRUE(log.contains("Property 'y' is not set"));
  EXPECT_TRUE(log.contains("Function: set_member_field"));
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(spine::SkeletonPoint{0.25F, -3.F}, &out, nullptr));
  engine->getGlobalObject()->setProperty("out", out);
  EXPECT_EQ(str("JSON.stringify(out)"), "{\"x\":0.25,\"y\":-3}");
  // Not an object: the Vec2 message and a failed call.
  log.clear();
  EXPECT_TRUE(run("s.mid(1, {x: 0, y: 0})").isUndefined());
  EXPECT_TRUE(log.contains("Convert parameter to Vec2 failed!"));
  EXPECT_TRUE(log.contains("[ERROR] Failed to invoke js_qn_Store_mid"));
  pt = {1.F, 2.F};
  EXPECT_FALSE(sevalue_to_native(run("'1,2'"), &pt, nullptr));
  EXPECT_EQ(pt.x, 1.F);
  EXPECT_EQ(pt.y, 2.F);
}

TEST_F(KitSharedTest, ConstructorWithoutParametersIgnoresItsArguments) {
  collectAll();
  const int plains = kt::Plain::live;
  log.clear();
  EXPECT_TRUE(truth("var p = new kt.Plain(1, 'two', {}); p instanceof kt.Plain"));
  EXPECT_EQ(kt::Plain::live, plains + 1);
  EXPECT_FALSE(log.contains("wrong number of arguments"));
  run("p = null;");
  collectAll();
  EXPECT_EQ(kt::Plain::live, plains);
}

TEST_F(KitSharedTest, ConstructorSignaturesChooseTheirHolder) {
  collectAll();
  const int pairs = kt::Pair::live;
  se::Value a = run("new kt.Pair()");
  se::Value b = run("new kt.Pair(7)");
  ASSERT_TRUE(a.isObject() && b.isObject());
  for (const se::Value* v : {&a, &b}) {
    se::PrivateObjectBase* holder = v->toObject()->getPrivateObject();
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->isSharedPtr());
    EXPECT_FALSE(holder->isIntrusivePtr());
    EXPECT_NE(dynamic_cast<se::RawRefPrivateObject<kt::Pair>*>(holder), nullptr);
  }
  EXPECT_EQ(static_cast<kt::Pair*>(b.toObject()->getPrivateData())->a, 7);
  EXPECT_EQ(kt::Pair::live, pairs + 2);
  // The raw holder owns what the constructor made: collected with its wrapper.
  a.setUndefined();
  b.setUndefined();
  collectAll();
  EXPECT_EQ(kt::Pair::live, pairs);
}

TEST_F(KitSharedTest, CopiedReferenceResultsSurviveTheirContainer) {
  collectAll();
  const int inners = kt::Inner::live;
  run("var r = new kt.Record(); r.items = [{x: 1}, {x: 2}]; var c = r.itemAt(1);");
  // A copy, not a view into the list: writing to it leaves the list alone.
  EXPECT_EQ(num("c.x = 40; r.items[1].x"), 2);
  // The list moves its storage: a view would now point into freed memory, the copy does not care.
  run("r.items = [{x: 5}, {x: 6}, {x: 7}, {x: 8}, {x: 9}];");
  EXPECT_EQ(num("c.x"), 40);
  EXPECT_EQ(num("r.itemAt(4).x"), 9);
  run("r = null; c = null;");
  collectAll();
  EXPECT_EQ(kt::Inner::live, inners);
}

class KitBaseTest : public KitSharedTest {
 protected:
  void addRegistrations() override {
    KitSharedTest::addRegistrations();
    engine->addRegisterCallback(kt::register_kittest_bases);
  }
};

TEST_F(KitBaseTest, BaseThatIsNotFirstRefusesTheRegistration) {
  ASSERT_NE((qn::kit::baseOffset<kt::Mixed, kt::Shape>()), 0);
  EXPECT_EQ((qn::kit::baseOffset<kt::Tail, kt::Shape>()), 0);
  EXPECT_FALSE((qn::kit::baseAtStart<kt::Mixed, kt::Shape>()));
  EXPECT_TRUE((qn::kit::baseAtStart<kt::Tail, kt::Shape>()));

  EXPECT_EQ(js_qn_Mixed_class, nullptr);
  EXPECT_EQ(js_qn_Mixed_proto, nullptr);
  EXPECT_EQ(se::JSBClassRegistry::find<kt::Mixed>(), nullptr);
  EXPECT_TRUE(run("kt.Mixed").isUndefined());
  // The bound base first: registered and working.
  ASSERT_NE(js_qn_Tail_class, nullptr);
  EXPECT_EQ(str("new kt.Tail().describe()"), "shape");
  EXPECT_TRUE(truth("new kt.Tail() instanceof kt.Shape"));
}

TEST_F(KitBaseTest, PointerInsideItsObjectIsWrappedAsItsOwnType) {
  // Registered (nothing names Shape in its table), but a Shape pointer to it is not the object's start:
  // wrapped as a Shape, its Shape members read it right and Hidden's members are out of reach.
  ASSERT_NE(se::JSBClassRegistry::find<kt::Hidden>(), nullptr);
  log.clear();
  EXPECT_TRUE(truth("var h = kt.Hidden.make(); h instanceof kt.Shape && !(h instanceof kt.Hidden)"));
  EXPECT_EQ(str("h.describe()"), "shape");
  EXPECT_EQ(num("h.sides = 3; h.sides"), 3);
  EXPECT_TRUE(log.contains("pointer is not the start of its"));
  // A wrapper made by the class's own constructor path is not affected: Tail's base is first.
  EXPECT_TRUE(truth("new kt.Tail().self() instanceof kt.Tail"));
}

TEST_F(KitBaseTest, RefusalIsLoggedWithTheClassName) {
  // Registration runs before the body: run it again on this machine to see its report.
  log.clear();
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(engine->getGlobalObject(), "kt", &holder);
  EXPECT_FALSE(js_register_qn_Mixed(ns));
  std::string line = log.lineWith("jsb: class Mixed not registered");
  EXPECT_NE(line.find("does not start at the object's address"), std::string::npos) << line;
  EXPECT_EQ(log.entries().front().level, qn::LogLevel::ERROR);
}

// The handle kind: numbers, BigInts and wrapped objects give the pointer; anything else warns, keeps the
// field and fails (the setter with the binding's lines, the record conversion without them).
TEST_F(KitSharedTest, HandleFieldsTakeNumbersBigIntsAndObjectsOnly) {
  run("var w = new kt.Surface(); var other = new kt.Pair(3);");
  auto* surface = static_cast<kt::Surface*>(run("w").toObject()->getPrivateData());
  ASSERT_NE(surface, nullptr);
  void* pairNative = run("other").toObject()->getPrivateData();
  const struct {
    const char* value;
    bool refused;
    void* expected;
  } rows[] = {
      {"4096", false, reinterpret_cast<void*>(4096)},
      {"8192n", false, reinterpret_cast<void*>(8192)},
      {"2.9", false, reinterpret_cast<void*>(2)},
      {"{}", false, nullptr},  // a plain object carries no native object
      {"other", false, pairNative},
      {"'4096'", true, reinterpret_cast<void*>(77)},
      {"true", true, reinterpret_cast<void*>(77)},
      {"undefined", true, reinterpret_cast<void*>(77)},
      {"null", true, reinterpret_cast<void*>(77)},
  };
  for (const auto& r : rows) {
    surface->window = reinterpret_cast<void*>(77);
    log.clear();
    run(std::string("w.window = ") + r.value + ";");
    EXPECT_EQ(surface->window, r.expected) << r.value;
    EXPECT_EQ(log.lines().size(), r.refused ? 4U : 0U) << r.value;
    if (r.refused) {
      EXPECT_EQ(log.lines().front(), "E/ [warn] failed to convert to void *\n") << r.value;
    }
  }
  // Read back: undefined for null, the address as a Number otherwise.
  surface->window = nullptr;
  EXPECT_TRUE(run("w.window").isUndefined());
  surface->window = reinterpret_cast<void*>(0x123456);
  EXPECT_EQ(num("w.window"), static_cast<double>(0x123456));
  // The record conversion: a String handle fails the copy, which leaves the record unchanged.
  log.clear();
  run("w.copy({window: 'x', id: 4});");
  EXPECT_EQ(surface->window, reinterpret_cast<void*>(0x123456));
  EXPECT_EQ(surface->id, 0);
  run("w.copy({window: 64, id: 4});");
  EXPECT_EQ(surface->window, reinterpret_cast<void*>(64));
  EXPECT_EQ(surface->id, 4);
}

// 64-bit fields: BigInts keep their bits, numbers and numeric text truncate; the value reads back as a
// Number, with the call wrapper's warning beyond the safe range.
TEST_F(KitSharedTest, SixtyFourBitFieldsReadBackAsNumbers) {
  run("var w = new kt.Surface();");
  auto* surface = static_cast<kt::Surface*>(run("w").toObject()->getPrivateData());
  const struct {
    const char* value;
    uint64_t stored;
    const char* readBack;
    bool warns;
  } rows[] = {
      {"5", 5, "5", false},
      {"'12.5'", 12, "12", false},
      {"2n ** 53n - 1n", (1ULL << 53) - 1, "9007199254740991", false},
      {"2n ** 60n", 1ULL << 60, "1152921504606847000", true},
      {"2n ** 64n - 1n", ~0ULL, "-1", false},  // bit 63 set reads back negative
      {"-1", ~0ULL, "-1", false},
  };
  for (const auto& r : rows) {
    run(std::string("w.frames = ") + r.value + ";");
    EXPECT_EQ(surface->frames, r.stored) << r.value;
    log.clear();
    const bool budget = se::internal::int64WarningsLeft() > 0;  // the first hundred of the process only
    EXPECT_EQ(str("typeof w.frames + ' ' + String(w.frames)"), std::string("number ") + r.readBack) << r.value;
    bool warned = false;
    for (const auto& t : log.lines()) {
      warned = warned || t.find("int64 value is out of range for double") != std::string::npos;
    }
    EXPECT_EQ(warned, r.warns && budget) << r.value;
  }
}

}  // namespace
