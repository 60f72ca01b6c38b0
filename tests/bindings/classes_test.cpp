// Bound classes through the call wrappers: registration, inheritance, receiver checks, constructors and
// "_ctor", the failure line, argument pooling, finalisation and the end-of-engine sweep.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "ScriptRig.h"

#include <v8-context.h>
#include <v8-function.h>
#include <v8-isolate.h>
#include <v8-template.h>

using qn::test::ScriptTest;

namespace {

struct Animal {
  virtual ~Animal() { ++destroyed; }
  int legs{4};
  static int destroyed;
};
int Animal::destroyed = 0;
struct Bird : Animal {
  Bird() { legs = 2; }
};
struct Rock {
  double weight{100.0};
};

se::Class* gAnimalClass = nullptr;
se::Class* gBirdClass = nullptr;
se::Class* gRockClass = nullptr;
int gFinalized = 0;
bool gSawCollecting = false;
std::vector<void*> gLegsThis;  // native this seen by each legs() call
int gCtorCalls = 0;

bool js_test_Animal_finalize(se::State& s) {
  ++gFinalized;
  gSawCollecting = se::ScriptEngine::getInstance()->isGarbageCollecting();
  (void)s;
  return true;
}
SE_BIND_FINALIZE_FUNC(js_test_Animal_finalize)

bool js_new_test_Animal(se::State& s) {
  ++gCtorCalls;
  if (s.args().size() == 1 && s.args()[0].isString() && s.args()[0].toString() == "fail") return false;
  s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<Animal>(std::make_shared<Animal>()));
  return true;
}
SE_BIND_CTOR(js_new_test_Animal, gAnimalClass, js_test_Animal_finalize)

bool js_new_test_Bird(se::State& s) {
  s.thisObject()->setPrivateObject(se::makeSharedHolder(new Bird()));
  return true;
}
SE_BIND_CTOR(js_new_test_Bird, gBirdClass, js_test_Animal_finalize)

bool js_test_Animal_legs(se::State& s) {
  auto* self = static_cast<Animal*>(s.nativeThisObject());
  gLegsThis.push_back(self);
  if (self == nullptr) return true;  // no native object: nothing to do
  s.rval().setInt32(self->legs);
  return true;
}
SE_BIND_FUNC(js_test_Animal_legs)

bool js_test_Animal_legs_get(se::State& s) {
  auto* self = static_cast<Animal*>(s.nativeThisObject());
  if (self != nullptr) s.rval().setInt32(self->legs);
  return true;
}
SE_BIND_PROP_GET(js_test_Animal_legs_get)

std::vector<se::Value> gSetterArgs;
std::vector<void*> gSetterThis;  // native this seen by each setter call
bool js_test_Animal_legs_set(se::State& s) {
  gSetterArgs = s.args();
  auto* self = static_cast<Animal*>(s.nativeThisObject());
  gSetterThis.push_back(self);
  if (self != nullptr) self->legs = s.args()[0].toInt32();
  return true;
}
SE_BIND_PROP_SET(js_test_Animal_legs_set)

bool js_test_Animal_fail(se::State& s) {
  s.rval().setString("partial");
  return false;
}
SE_BIND_FUNC(js_test_Animal_fail)

bool js_test_Animal_throws(se::State& /*s*/) { throw std::runtime_error("native failure"); }
SE_BIND_FUNC(js_test_Animal_throws)

bool js_test_Animal_create_static(se::State& s) {
  s.rval().setObject(se::Object::createObjectWithClass(gBirdClass));
  return true;
}
SE_BIND_FUNC(js_test_Animal_create_static)

bool js_new_test_Rock(se::State& s) {
  s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<Rock>(std::make_shared<Rock>()));
  return true;
}
bool js_test_Rock_finalize(se::State&) { return true; }
SE_BIND_FINALIZE_FUNC(js_test_Rock_finalize)
SE_BIND_CTOR(js_new_test_Rock, gRockClass, js_test_Rock_finalize)

// Argument-pool nesting: each level checks its own arguments after the deeper levels returned.
std::vector<bool> gNestedHeap;
bool js_test_nest(se::State& s) {
  const se::ValueArray& args = s.args();
  int level = args[0].toInt32();
  std::string tag = args[1].toString();
  gNestedHeap.push_back(se::gValueArrayPool.depth > se::ValueArrayPool::MAX_DEPTH);
  if (level < 6) {
    se::Value fn;
    se::ScriptEngine::getInstance()->getGlobalObject()->getProperty("again", &fn);
    se::ValueArray next{se::Value(level + 1)};
    fn.toObject()->call(next, nullptr);
  }
  // Still this level's values after every deeper call.
  s.rval().setBoolean(args[0].toInt32() == level && args[1].toString() == tag && tag == "L" + std::to_string(level));
  return true;
}
SE_BIND_FUNC(js_test_nest)

size_t gManyCount = 0;
double gManyLast = 0;
bool js_test_many(se::State& s) {
  gManyCount = s.args().size();
  gManyLast = s.args().empty() ? 0 : s.args().back().toDouble();
  return true;
}
SE_BIND_FUNC(js_test_many)

// Returns its argument as a number result (or nothing at all for no argument).
bool js_test_echoNumber(se::State& s) {
  if (!s.args().empty()) s.rval().setDouble(s.args()[0].toDouble());
  return true;
}
SE_BIND_FUNC(js_test_echoNumber)

bool registerTestClasses(se::Object* global) {
  se::HandleObject ns(se::Object::createPlainObject());
  global->setProperty("t", se::Value(ns.get()));

  se::Class* cls = se::Class::create("Animal", ns.get(), nullptr, _SE(js_new_test_Animal));
  cls->defineStaticProperty("__isJSB", se::Value(true), 7);
  cls->defineProperty("legsProp", _SE(js_test_Animal_legs_get), _SE(js_test_Animal_legs_set));
  cls->defineProperty("writeOnly", nullptr, _SE(js_test_Animal_legs_set));
  cls->defineFunction("legs", _SE(js_test_Animal_legs));
  cls->defineFunction("fail", _SE(js_test_Animal_fail));
  cls->defineFunction("throws", _SE(js_test_Animal_throws));
  cls->defineStaticFunction("create", _SE(js_test_Animal_create_static));
  cls->defineFinalizeFunction(_SE(js_test_Animal_finalize));
  cls->install();
  se::JSBClassRegistry::insert<Animal>(cls);
  gAnimalClass = cls;

  cls = se::Class::create("Bird", ns.get(), gAnimalClass->getProto(), _SE(js_new_test_Bird));
  cls->defineFinalizeFunction(_SE(js_test_Animal_finalize));
  cls->install();
  se::JSBClassRegistry::insert<Bird>(cls);
  gBirdClass = cls;

  cls = se::Class::create("Rock", ns.get(), nullptr, _SE(js_new_test_Rock));
  cls->install();
  gRockClass = cls;

  // Members added by hand after install, the way hand-written bindings extend a class: through the class's
  // own prototype wrapper, and through another wrapper of the same prototype read back from script.
  gAnimalClass->getProto()->defineFunction("extraLegs", _SE(js_test_Animal_legs));
  gBirdClass->getProto()->defineFunction("birdLegs", _SE(js_test_Animal_legs));
  {
    se::Value ctor;
    se::Value proto;
    ns->getProperty("Animal", &ctor);
    ctor.toObject()->getProperty("prototype", &proto);
    proto.toObject()->defineProperty("extraProp", _SE(js_test_Animal_legs_get), _SE(js_test_Animal_legs_set));
  }
  // A function of a plain object names no class.
  ns->defineFunction("anyLegs", _SE(js_test_Animal_legs));

  // A class nested on another class's constructor.
  cls = se::Class::create({"Animal", "Kind"}, ns.get(), nullptr, nullptr);
  cls->install();

  cls = se::Class::create("Ghost", ns.get(), nullptr, nullptr);  // no constructor entry
  cls->defineFunction("legs", _SE(js_test_Animal_legs));
  cls->install();

  {
    // A constructor made straight from the engine with one internal field that is not ours.
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::HandleScope scope(isolate);
    v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate);
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
    ns->getJSObject()
        ->Set(ctx, v8::String::NewFromUtf8Literal(isolate, "Foreign"), tpl->GetFunction(ctx).ToLocalChecked())
        .Check();
  }
  global->defineFunction("nest", _SE(js_test_nest));
  global->defineFunction("many", _SE(js_test_many));
  global->defineFunction("echoNumber", _SE(js_test_echoNumber));
  return true;
}

class ClassTest : public ScriptTest {
 protected:
  void addRegistrations() override {
    engine->addRegisterCallback(registerTestClasses);
    gFinalized = 0;
    gCtorCalls = 0;
    gLegsThis.clear();
    gNestedHeap.clear();
  }
};

TEST_F(ClassTest, InheritanceAndInstanceof) {
  se::Value r = run("var b = new t.Bird(); [b instanceof t.Bird, b instanceof t.Animal, b.legs(), b.legsProp,"
                    " Object.getPrototypeOf(t.Bird.prototype) === t.Animal.prototype].join()");
  EXPECT_EQ(r.toString(), "true,true,2,2,true");
  EXPECT_TRUE(gBirdClass->isSubclassOf(gAnimalClass));
  EXPECT_FALSE(gAnimalClass->isSubclassOf(gBirdClass));
  EXPECT_EQ(se::JSBClassRegistry::find<Bird>(), gBirdClass);
  se::JSBClassRegistry::insert<Bird>(gAnimalClass);  // an existing entry stays
  EXPECT_EQ(se::JSBClassRegistry::find<Bird>(), gBirdClass);
  EXPECT_EQ(gAnimalClass->getProto()->getClass(), gAnimalClass);
  EXPECT_EQ(run("typeof t.Animal.Kind === 'function' && new t.Animal.Kind() instanceof t.Animal.Kind").toBoolean(), true);
  EXPECT_EQ(se::Class::create({"Missing", "Kind"}, engine->getGlobalObject(), nullptr, nullptr), nullptr);
}

TEST_F(ClassTest, IsJsbAttributes) {
  se::Value r = run("'use strict'; var out = [t.Animal.__isJSB];"
                    "try { t.Animal.__isJSB = false; out.push('assigned'); } catch (e) { out.push('readonly'); }"
                    "try { delete t.Animal.__isJSB; out.push('deleted'); } catch (e) { out.push('kept'); }"
                    "var keys = []; for (var k in t.Animal) keys.push(k);"
                    "out.push(keys.indexOf('__isJSB') < 0, t.Animal.__isJSB); out.join()");
  EXPECT_EQ(r.toString(), "true,readonly,kept,true,true");
}

TEST_F(ClassTest, MembersOfOneClassFindNoNativeObjectOnAnother) {
  // A rock's native object must never be read as an animal.
  se::Value r = run("var a = new t.Animal(), rock = new t.Rock(), bird = new t.Bird();"
                    "[t.Animal.prototype.legs.call(rock), t.Animal.prototype.legs.call(bird),"
                    " t.Animal.prototype.legs.call({}), t.Animal.prototype.legs.call(t.Animal.prototype),"
                    " Object.getOwnPropertyDescriptor(t.Animal.prototype, 'legsProp').get.call(rock)].join()");
  EXPECT_EQ(r.toString(), ",2,,,");
  ASSERT_EQ(gLegsThis.size(), 4U);
  EXPECT_EQ(gLegsThis[0], nullptr);
  EXPECT_NE(gLegsThis[1], nullptr);
  EXPECT_EQ(gLegsThis[2], nullptr);
  EXPECT_EQ(gLegsThis[3], nullptr);
  // Objects of a foreign template with one internal field: that field is never read as ours.
  gLegsThis.clear();
  r = run("var foreign = new t.Foreign(); many(foreign, foreign); String(t.Animal.prototype.legs.call(foreign))");
  EXPECT_EQ(r.toString(), "undefined");
  ASSERT_EQ(gLegsThis.size(), 1U);
  EXPECT_EQ(gLegsThis[0], nullptr);
  se::Value foreign;
  engine->getGlobalObject()->getProperty("foreign", &foreign);
  ASSERT_TRUE(foreign.isObject());
  EXPECT_EQ(foreign.toObject()->getClass(), nullptr);
  EXPECT_EQ(foreign.toObject()->getPrivateData(), nullptr);
  // Calling a constructor without new leaves the receiver alone.
  log.clear();
  run("var rock2 = new t.Rock(); try { t.Animal.call(rock2); } catch (e) {}");
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_new_test_Animal"));
  se::Value rock2;
  engine->getGlobalObject()->getProperty("rock2", &rock2);
  EXPECT_EQ(rock2.toObject()->getClass(), gRockClass);
  EXPECT_NE(rock2.toObject()->getTypedPrivateData<Rock>(), nullptr);
  EXPECT_EQ(rock2.toObject()->getTypedPrivateData<Rock>()->weight, 100.0);
}

TEST_F(ClassTest, MembersAddedToAPrototypeCheckTheReceiverToo) {
  gSetterThis.clear();
  se::Value r = run("var a = new t.Animal(), rock = new t.Rock(), bird = new t.Bird();"
                    "var d = Object.getOwnPropertyDescriptor(t.Animal.prototype, 'extraProp');"
                    "[a.extraLegs(), bird.extraLegs(), t.Animal.prototype.extraLegs.call(rock),"
                    " bird.birdLegs(), t.Bird.prototype.birdLegs.call(a),"
                    " a.extraProp, bird.extraProp, d.get.call(rock), t.anyLegs.call(a)].join()");
  EXPECT_EQ(r.toString(), "4,2,,2,,4,2,,4");
  // extraLegs x3, birdLegs x2, anyLegs: only the foreign receivers find no native object.
  EXPECT_EQ(gLegsThis.size(), 6U);
  std::vector<bool> found;
  for (void* p : gLegsThis) found.push_back(p != nullptr);
  EXPECT_EQ(found, (std::vector<bool>{true, true, false, true, false, true}));

  // The setter on a rock must not write an animal's field into the rock's native object.
  run("d.set.call(rock, 9); a.extraProp = 3;");
  ASSERT_EQ(gSetterThis.size(), 2U);
  EXPECT_EQ(gSetterThis[0], nullptr);
  EXPECT_NE(gSetterThis[1], nullptr);
  EXPECT_EQ(run("a.legs()").toInt32(), 3);
  se::Value rock;
  engine->getGlobalObject()->getProperty("rock", &rock);
  EXPECT_EQ(rock.toObject()->getTypedPrivateData<Rock>()->weight, 100.0);
}

TEST_F(ClassTest, ReceiversOfEveryShapeAreToldApartAcrossCollections) {
  // The wrappers remember which object layouts they have seen; shapes come and go with collections and an
  // address once used by one layout can be taken by another. Each round makes fresh shapes of every kind of
  // receiver, calls through them, then drops them and collects.
  for (int round = 0; round < 12; ++round) {
    gLegsThis.clear();
    se::Value r = run("var key = 'p' + Math.random().toString(36).slice(2);"
                      "var a = new t.Animal(); a[key] = 1;"
                      "var plain = {}; plain[key] = 2;"
                      "var foreign = new t.Foreign(); foreign[key] = 3;"
                      "var made = new a.legs();"
                      "[a.legs(), t.Animal.prototype.legs.call(plain), t.Animal.prototype.legs.call(foreign),"
                      " t.Animal.prototype.legs.call(made), t.Animal.prototype.legs.call(t.Animal.prototype)].join()");
    EXPECT_EQ(r.toString(), "4,,,,") << "round " << round;
    // The construct call reaches the member first, with a receiver of no internal field at all.
    ASSERT_EQ(gLegsThis.size(), 6U) << "round " << round;
    for (size_t i = 0; i < gLegsThis.size(); ++i) {
      EXPECT_EQ(gLegsThis[i] != nullptr, i == 1) << "call " << i << " round " << round;
    }
    run("a = plain = foreign = made = null;");
    // Layouts may move or be freed in a collection: nothing remembered survives one.
    const auto& maps = se::internal::gOneFieldMaps.maps;
    EXPECT_TRUE(std::any_of(std::begin(maps), std::end(maps), [](auto m) { return m != 0; }));
    engine->garbageCollect();
    EXPECT_TRUE(std::all_of(std::begin(maps), std::end(maps), [](auto m) { return m == 0; })) << "round " << round;
  }
}

TEST_F(ClassTest, NumberResultsKeepTheirValueAndSign) {
  // Small integers, the edges of the small-integer range, fractions, -0, infinities and NaN all come back
  // as the same script number; a call that sets no result returns undefined.
  se::Value r = run(
      "var xs = [0, -0, 1, -1, 1073741823, 1073741824, -1073741824, -1073741825, 2147483647, 2147483648,"
      " -2147483649, 0.5, -2.5, 1e300, -1e-300, Infinity, -Infinity, NaN, 9007199254740993];"
      "var bad = xs.filter(function (x) { return !Object.is(echoNumber(x), x); });"
      "String(bad.length) + ':' + bad.join() + ':' + String(echoNumber()) + ':' + String(1 / echoNumber(-0))");
  EXPECT_EQ(r.toString(), "0::undefined:-Infinity");
}

TEST_F(ClassTest, ClassWithoutConstructorMakesEmptyInstances) {
  log.clear();
  se::Value r = run("var g = new t.Ghost(); String(g.legs())");
  EXPECT_EQ(r.toString(), "undefined");
  EXPECT_TRUE(log.lines().empty());
  // A failed constructor leaves an instance without a native object; its members do nothing.
  r = run("var f = new t.Animal('fail'); String(f.legs())");
  EXPECT_EQ(r.toString(), "undefined");
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_new_test_Animal"));
}

TEST_F(ClassTest, FailureLineAndResultOfAFailedCall) {
  log.clear();
  se::Value r = run("new t.Animal().fail()");
  EXPECT_EQ(r.toString(), "partial");
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_EQ(log.entries()[0].level, qn::LogLevel::ERROR);
  EXPECT_EQ(log.entries()[0].text, "E/ [ERROR] Failed to invoke js_test_Animal_fail\n");
}

TEST_F(ClassTest, NativeExceptionsEndAsReportedFailures) {
  log.clear();
  se::Value r = run("var x = new t.Animal(); var got = x.throws(); String(got) + ':' + x.legs()");
  EXPECT_EQ(r.toString(), "undefined:4");
  EXPECT_TRUE(log.contains("native failure"));
  EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_test_Animal_throws"));
}

TEST_F(ClassTest, SetterAndGetter) {
  gSetterArgs.clear();
  se::Value r = run("var s = new t.Animal(); var res = (s.legsProp = 6); [res, s.legsProp, s.writeOnly].join()");
  EXPECT_EQ(r.toString(), "6,6,");
  ASSERT_EQ(gSetterArgs.size(), 1U);
  EXPECT_EQ(gSetterArgs[0].toInt32(), 6);
  // Called directly without an argument, the setter receives undefined.
  run("Object.getOwnPropertyDescriptor(t.Animal.prototype, 'legsProp').set.call(s)");
  ASSERT_EQ(gSetterArgs.size(), 1U);
  EXPECT_TRUE(gSetterArgs[0].isUndefined());
}

TEST_F(ClassTest, ScriptCtorRunsAfterTheNativeConstructor) {
  se::Value r = run("var seen = []; t.Animal.prototype._ctor = function(a, b) { seen.push([this.legs(), a, b].join('/')); };"
                    "new t.Animal(1, 2); new t.Animal('x', 'y'); seen.join(' ')");
  EXPECT_EQ(r.toString(), "4/1/2 4/x/y");
  EXPECT_TRUE(gAnimalClass->isCtorLookedUp());
  EXPECT_NE(gAnimalClass->getCtor(), nullptr);
  // Absence is recorded once: a _ctor defined later is never used.
  run("new t.Rock(); t.Rock.prototype._ctor = function() { throw new Error('never'); }; new t.Rock();");
  EXPECT_TRUE(gRockClass->isCtorLookedUp());
  EXPECT_EQ(gRockClass->getCtor(), nullptr);
  // A throwing _ctor gives the call failure line.
  log.clear();
  run("t.Bird.prototype._ctor = function() { throw new Error('bad ctor'); }; try { new t.Bird(); } catch (e) {}");
  EXPECT_TRUE(log.contains("Invoking function"));
}

TEST_F(ClassTest, ArgumentPoolNestingKeepsEveryLevelsArguments) {
  se::Value r = run("var results = []; function again(n) { results.push(nest(n, 'L' + n)); } again(1); results.join()");
  EXPECT_EQ(r.toString(), "true,true,true,true,true,true");
  // Levels 1-5 use the pool; the sixth takes a heap array.
  EXPECT_EQ(gNestedHeap, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(se::gValueArrayPool.depth, 0U);

  run("many(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)");
  EXPECT_EQ(gManyCount, 21U);
  EXPECT_EQ(gManyLast, 21.0);
  run("many()");
  EXPECT_EQ(gManyCount, 0U);

  // A plain object argument's wrapper goes when the call ends.
  se::Value holder = run("var arg = {}; many(arg); arg");
  EXPECT_EQ(holder.toObject()->getRefCount(), 1U);  // only this value's reference remains
}

TEST_F(ClassTest, CollectedInstancesAreFinalisedOnce) {
  Animal::destroyed = 0;
  run("var keep = new t.Animal(); (function() { for (var i = 0; i < 3; ++i) new t.Animal(); })();");
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 4U);
  collect();
  EXPECT_EQ(gFinalized, 3);
  EXPECT_TRUE(gSawCollecting);
  EXPECT_FALSE(engine->isGarbageCollecting());
  EXPECT_EQ(Animal::destroyed, 3);
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 1U);

  // Rooted twice and unrooted once it survives; the second unroot lets it go.
  se::Value keep;
  engine->getGlobalObject()->getProperty("keep", &keep);
  se::Object* obj = keep.toObject();
  obj->root();
  obj->root();
  keep.setUndefined();
  run("keep = null");
  obj->unroot();
  collect();
  EXPECT_EQ(gFinalized, 3);
  obj->unroot();
  collect();
  EXPECT_EQ(gFinalized, 4);
  EXPECT_EQ(Animal::destroyed, 4);
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 0U);

  // forceGC from script reaches the same path.
  run("new t.Bird(); forceGC();");
  EXPECT_EQ(gFinalized, 5);
}

TEST_F(ClassTest, EndOfEngineSweepFinalisesWhatIsLeft) {
  Animal::destroyed = 0;
  se::Value held = run("var a1 = new t.Animal(); var a2 = new t.Animal(); a1");
  se::Object* kept = held.toObject();
  kept->incRef();  // native code keeps one
  held.setUndefined();
  run("new t.Ghost();");  // an instance without a native object is released too (leak check)
  log.clear();
  engine->cleanup();
  EXPECT_EQ(gFinalized, 2);
  EXPECT_EQ(Animal::destroyed, 1);  // the natively kept wrapper still holds its animal
  // Named by its class, never by an address that differs from run to run.
  EXPECT_EQ(log.count("reference count"), 1U);
  EXPECT_TRUE(log.contains("se::Object (Animal) reference count (2) is not 1")) << log.joined();
  EXPECT_EQ(kept->getRefCount(), 1U);
  EXPECT_FALSE(se::NativePtrToObjectMap::isValid());
  kept->decRef();  // only native memory is released
  EXPECT_EQ(Animal::destroyed, 2);
  EXPECT_EQ(gFinalized, 2);  // finalised once
  engine->start();
}

TEST_F(ClassTest, RestartRegistersClassesAfresh) {
  size_t before = se::Class::getAllClasses().size();
  EXPECT_EQ(before, 5U);
  engine->cleanup();
  EXPECT_TRUE(se::Class::getAllClasses().empty());
  EXPECT_EQ(se::JSBClassRegistry::find<Animal>(), nullptr);
  engine->addRegisterCallback(registerTestClasses);
  engine->start();
  EXPECT_EQ(se::Class::getAllClasses().size(), 5U);
  EXPECT_EQ(run("new t.Bird().legs()").toInt32(), 2);
}

TEST_F(ClassTest, StaticFunctionsAndObjectsMadeWithAClass) {
  se::Value r = run("var c = t.Animal.create(); [c instanceof t.Bird, String(c.legs())].join()");
  EXPECT_EQ(r.toString(), "true,undefined");  // no native object attached
}

}  // namespace
