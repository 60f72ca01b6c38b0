// Script conversions of the render records, from real V8 values: defaults kept for missing properties,
// number rules, byte sources, and only wrapped native lights and probes taken as "light" and "probe".
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>

#include "ScriptRig.h"
#include "bindings/jswrapper/PrivateObject.h"
#include "renderer/pipeline/custom/RenderCommonJsb.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "scene/Light.h"
#include "scene/SpotLight.h"
#include "scene/ReflectionProbe.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// Runs scripts in a real engine, hands the resulting values to the sevalue_to_native overloads and
// checks the filled record, the returned flag and, on refusal, the logged error. The class
// pointers here are set by registerClasses, which the fixture queues as an engine callback, and
// read later by publish, so scripts can name wrapped natives only after both have run. The refusal
// tests rely on the log holding just the current case, so they clear it before each conversion.
// Copy, move, resolve and upload records need no published objects; LightInfo does.
se::Class* gLightClass = nullptr;
se::Class* gProbeClass = nullptr;
se::Class* gOtherClass = nullptr;

// Light and ReflectionProbe are tied to their C++ types in the class registry, but Other
// deliberately is not. An object of class Other can therefore hold a real native probe and still
// be no light or probe to a script conversion.
bool registerClasses(se::Object* global) {
  gLightClass = se::Class::create("Light", global, nullptr, nullptr);
  gLightClass->install();
  se::JSBClassRegistry::insert<scene::Light>(gLightClass);
  gProbeClass = se::Class::create("ReflectionProbe", global, nullptr, nullptr);
  gProbeClass->install();
  se::JSBClassRegistry::insert<scene::ReflectionProbe>(gProbeClass);
  gOtherClass = se::Class::create("Other", global, nullptr, nullptr);
  gOtherClass->install();
  return true;
}

class RenderCommonJsbTest : public qn::test::ScriptTest {
 protected:
  void addRegistrations() override { engine->addRegisterCallback(registerClasses); }

  // Wraps native objects the way the render bindings do (the creation reference goes to the script object)
  // and puts them on the global object.
  void wrap(se::Class* cls, se::PrivateObjectBase* holder, const char* name) {
    // The native holder is attached before the object becomes visible under its global name, so a
    // script that finds the name also finds the native behind it.
    se::Object* obj = se::Object::createObjectWithClass(cls);
    se::Value v;
    v.setObject(obj, true);
    obj->setPrivateObject(holder);
    engine->getGlobalObject()->setProperty(name, v);
  }
  // The light is reference counted and goes in through an intrusive holder. The probes are plain
  // members of the fixture and go in by address, so the wrappers must not be used after the
  // fixture is gone.
  void publish() {
    wrap(gLightClass, new se::QNIntrusivePtrPrivateObject<scene::Light>(nativeLight.get()), "nativeLight");
    wrap(gProbeClass, new se::RawRefPrivateObject<scene::ReflectionProbe>(&nativeProbe), "nativeProbe");
    wrap(gOtherClass, new se::RawRefPrivateObject<scene::ReflectionProbe>(&otherProbe), "otherNative");
  }

  // An error takes two consecutive log entries: a header naming the file and function, then the
  // message, which must match exactly, leading space included. The line number inside the header
  // is not compared, so moving code in the converter does not break this check.
  bool failureLogged(const char* record) {
    const std::string message = std::string(" Convert parameter to ") + record + " failed !";
    const auto lines = log.entries();
    // Written as i + 1 < size so that an empty log ends the loop at once; size() - 1 would wrap
    // around.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].text.find("jsb: ERROR: File renderer/pipeline/custom/RenderCommonJsb: Line: ") == 0 &&
          lines[i].text.find(", Function: sevalue_to_native") != std::string::npos && lines[i + 1].text == message) {
        return true;
      }
    }
    return false;
  }

  // A SpotLight held as its base type, so the conversion is tried with a derived light behind the
  // class registered for scene::Light.
  IntrusivePtr<scene::Light> nativeLight{new scene::SpotLight()};
  scene::ReflectionProbe nativeProbe{3};
  scene::ReflectionProbe otherProbe{4};
  PmrAllocator alloc{boost::container::pmr::get_default_resource()};
};

TEST_F(RenderCommonJsbTest, PairsTakeWhatTheObjectSetsAndKeepTheRest) {
  CopyPair copy(alloc);
  ASSERT_TRUE(sevalue_to_native(run("({source: 'a', mipLevels: 3})"), &copy, nullptr));
  EXPECT_EQ(copy.source, "a");
  EXPECT_TRUE(copy.target.empty());
  EXPECT_EQ(copy.mipLevels, 3U);
  EXPECT_EQ(copy.numSlices, 0xFFFFFFFFU);
  // Six fields with a default of zero, checked through one sum.
  EXPECT_EQ(copy.sourceMostDetailedMip + copy.sourceFirstSlice + copy.sourcePlaneSlice + copy.targetMostDetailedMip +
                copy.targetFirstSlice + copy.targetPlaneSlice,
            0U);

  ResolvePair resolve(alloc);
  ASSERT_TRUE(sevalue_to_native(run("({})"), &resolve, nullptr));
  EXPECT_TRUE(resolve == ResolvePair(alloc));
  // Numbers become uint32_t: 2.9 loses its fraction and gives 2, -1 wraps to 0xFFFFFFFF, and true
  // counts as 1.
  ASSERT_TRUE(sevalue_to_native(
      run("({source: 'ms', target: 'rt', resolveFlags: 2.9, mode: -1, mode1: true})"), &resolve, nullptr));
  EXPECT_EQ(resolve.source, "ms");
  EXPECT_EQ(resolve.target, "rt");
  EXPECT_EQ(resolve.resolveFlags, 2U);
  EXPECT_EQ(resolve.mode, 0xFFFFFFFFU);
  EXPECT_EQ(resolve.mode1, 1U);
  // null and undefined leave a field as it was.
  ASSERT_TRUE(sevalue_to_native(run("({source: null, target: undefined, mode: null, mode1: '7'})"), &resolve, nullptr));
  EXPECT_EQ(resolve.source, "ms");
  EXPECT_EQ(resolve.mode, 0xFFFFFFFFU);
  // A numeric string is accepted for a number field, so '7' replaces the 1 set before.
  EXPECT_EQ(resolve.mode1, 7U);

  MovePair move(alloc);
  // 4294967297 is 2^32 + 1, so 1 is what remains after the cut to 32 bits.
  ASSERT_TRUE(sevalue_to_native(run("({source: 'x', target: 'y', targetFirstSlice: 4294967297})"), &move, nullptr));
  EXPECT_EQ(move.targetFirstSlice, 1U);  // low 32 bits
  EXPECT_EQ(move.mipLevels, 0xFFFFFFFFU);
}

TEST_F(RenderCommonJsbTest, RefusedValuesLeaveTheRecordAndReport) {
  struct Case {
    const char* script;
    const char* record;
  };
  // Two kinds of refusal: a value that is no object at all, and an object whose name field has the
  // wrong type. A boolean passes for a number field but not for a string one.
  const Case cases[] = {{"undefined", "ResolvePair"}, {"42", "CopyPair"},          {"'text'", "MovePair"},
                        {"null", "UploadPair"},       {"({source: true})", "CopyPair"}, {"({target: {}})", "MovePair"},
                        {"true", "LightInfo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // CopyPair and MovePair appear twice in the table, so a message left by an earlier case could
    // satisfy the later one.
    log.clear();
    const se::Value v = run(c.script);
    const std::string record = c.record;
    bool ok = true;
    if (record == "ResolvePair") {
      ResolvePair r(alloc);
      ok = sevalue_to_native(v, &r, nullptr);
      EXPECT_TRUE(r == ResolvePair(alloc));
    } else if (record == "CopyPair") {
      CopyPair r(alloc);
      // 9 is not the default, so a converter that reset the record before failing would be noticed
      // here.
      r.mipLevels = 9;
      ok = sevalue_to_native(v, &r, nullptr);
      EXPECT_EQ(r.mipLevels, 9U);
      EXPECT_TRUE(r.source.empty());
    } else if (record == "MovePair") {
      MovePair r(alloc);
      ok = sevalue_to_native(v, &r, nullptr);
      EXPECT_TRUE(r == MovePair(alloc));
    } else if (record == "UploadPair") {
      UploadPair r(alloc);
      ok = sevalue_to_native(v, &r, nullptr);
    } else {
      LightInfo r;
      ok = sevalue_to_native(v, &r, nullptr);
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(failureLogged(c.record));
  }
}

TEST_F(RenderCommonJsbTest, UploadSourcesAreBytes) {
  UploadPair upload(alloc);
  ASSERT_TRUE(sevalue_to_native(run("({source: new Uint8Array([1, 2, 3]), target: 'tex', numSlices: 2})"), &upload,
                                nullptr));
  EXPECT_EQ(upload.source, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(upload.target, "tex");
  EXPECT_EQ(upload.numSlices, 2U);
  UploadPair empty(alloc);
  // A missing source is no error and leaves the byte vector empty, unlike a source of the wrong
  // type.
  EXPECT_TRUE(sevalue_to_native(run("({target: 'only'})"), &empty, nullptr));
  EXPECT_TRUE(empty.source.empty());
  // A source that is no byte container fails the conversion, but the later properties still land.
  UploadPair bad(alloc);
  EXPECT_FALSE(sevalue_to_native(run("({source: 12, target: 'later', mipLevels: 4})"), &bad, nullptr));
  // For this record a false result does not mean it is untouched, in contrast to LightInfo below.
  EXPECT_EQ(bad.target, "later");
  EXPECT_EQ(bad.mipLevels, 4U);
}

TEST_F(RenderCommonJsbTest, LightInfoTakesOnlyWrappedLightsAndProbes) {
  publish();
  // Counted after publish, so whatever the script wrapper holds is already part of the baseline.
  const uint32_t refs = nativeLight->getRefCount();
  LightInfo info;
  ASSERT_TRUE(sevalue_to_native(run("({light: nativeLight, probe: nativeProbe, level: -1, culledByLight: 2})"), &info,
                                nullptr));
  EXPECT_EQ(info.light.get(), nativeLight.get());
  EXPECT_EQ(nativeLight->getRefCount(), refs + 1);  // retained
  EXPECT_EQ(info.probe, &nativeProbe);
  EXPECT_EQ(info.level, 0xFFFFFFFFU);
  EXPECT_TRUE(info.culledByLight);

  struct Culled {
    const char* value;
    bool expected;
  };
  // This is not script truthiness: 'yes' gives false. It is not a cut to an integer either, since
  // 0.5 gives true where truncation would give 0.
  for (const Culled& c : {Culled{"0", false}, Culled{"true", true}, Culled{"false", false}, Culled{"'yes'", false},
                          Culled{"0.5", true}}) {
    LightInfo r;
    ASSERT_TRUE(sevalue_to_native(run(std::string("({culledByLight: ") + c.value + "})"), &r, nullptr));
    EXPECT_EQ(r.culledByLight, c.expected) << c.value;
  }

  // Anything that is not a wrapped light (or probe) is refused, and the record stays as it was.
  for (const char* script : {"({light: {}})", "({light: 7})", "({light: otherNative})", "({light: nativeProbe})",
                             "({probe: nativeLight})", "({probe: {}})", "({light: nativeLight, probe: 'p'})"}) {
    SCOPED_TRACE(script);
    log.clear();
    LightInfo r;
    // A level other than the default shows that refusal does not reset the record. In the last
    // script the light is valid and the probe is not, so the light must not be stored before the
    // probe has been accepted.
    r.level = 5;
    EXPECT_FALSE(sevalue_to_native(run(script), &r, nullptr));
    EXPECT_EQ(r.light, nullptr);
    EXPECT_EQ(r.probe, nullptr);
    EXPECT_EQ(r.level, 5U);
    EXPECT_TRUE(failureLogged("LightInfo"));
  }
  // Assigning a fresh record drops the one reference taken above. Returning to the baseline also
  // shows that the refused conversions in the loop kept no reference to the light.
  info = LightInfo();
  EXPECT_EQ(nativeLight->getRefCount(), refs);
}

}  // namespace
}  // namespace render
}  // namespace qn
