// Conversions of the records scripts receive and of the skeletal-animation runtime's strings.
#include <cstring>
#include <string>

#include "ScriptRig.h"
#include "bindings/manual/jsb_conversions.h"
#include "core/assets/Asset.h"
#include "extensions/assets-manager/Manifest.h"
#include "network/Downloader.h"
#include "spine/Extension.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace {

class RecordConversionTest : public qn::test::ScriptTest {
 protected:
  // The script text of a converted value: JSON keeps property order and kinds.
  std::string json(const se::Value& v) {
    engine->getGlobalObject()->setProperty("v", v);
    return run("JSON.stringify(v)").toString();
  }
};

// Counts what the runtime's strings take from and give back to the extension.
class CountingExtension : public spine::DefaultSpineExtension {
 public:
  void* _alloc(size_t size, const char* file, int line) override {
    ++allocations;
    return DefaultSpineExtension::_alloc(size, file, line);
  }
  void _free(void* mem, const char* file, int line) override {
    if (mem != nullptr) ++frees;
    DefaultSpineExtension::_free(mem, file, line);
  }
  int allocations{0};
  int frees{0};
};

TEST_F(RecordConversionTest, RecordsBecomePlainObjectsInFieldOrder) {
  qn::extension::ManifestAsset asset;
  asset.md5 = "9e107d9d";
  asset.path = "res/a.png";
  asset.compressed = true;
  asset.size = 1.5F;
  asset.downloadState = 2;
  qn::network::DownloadTask task;
  task.identifier = "img-7";
  task.requestURL = "https://example.org/a.png";
  qn::NativeDep dep("0a1b", ".png", true);

  se::Value out;
  ASSERT_TRUE(native_to_sevalue(asset, &out, nullptr));
  EXPECT_EQ(json(out), R"({"md5":"9e107d9d","path":"res/a.png","compressed":true,"size":1.5,"downloadState":2})");
  EXPECT_TRUE(run("typeof v.downloadState === 'number' && v.size === 1.5").toBoolean());
  ASSERT_TRUE(native_to_sevalue(task, &out, nullptr));
  EXPECT_EQ(json(out), R"({"identifier":"img-7","requestURL":"https://example.org/a.png","storagePath":""})");
  ASSERT_TRUE(native_to_sevalue(dep, &out, nullptr));
  EXPECT_EQ(json(out), R"({"uuid":"0a1b","ext":".png","__isNative__":true})");
  ASSERT_TRUE(native_to_sevalue(qn::NativeDep(), &out, nullptr));
  EXPECT_EQ(json(out), R"({"uuid":"","ext":"","__isNative__":false})");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(RecordConversionTest, RecordObjectsAreNotRootedByTheirValue) {
  se::Value out;
  ASSERT_TRUE(native_to_sevalue(qn::NativeDep("u", ".bin", false), &out, nullptr));
  ASSERT_TRUE(out.isObject());
  EXPECT_FALSE(out.isAutoRootUnroot());
  EXPECT_FALSE(out.toObject()->isRooted());
}

TEST_F(RecordConversionTest, RuntimeStringsToScript) {
  se::Value out(1);
  ASSERT_TRUE(native_to_sevalue(spine::String(), &out, nullptr));
  EXPECT_TRUE(out.isNull());  // unset: no buffer
  ASSERT_TRUE(native_to_sevalue(spine::String(""), &out, nullptr));
  ASSERT_TRUE(out.isString());  // set empty: stays apart from the unset string
  EXPECT_EQ(out.toString(), "");
  ASSERT_TRUE(native_to_sevalue(spine::String("Bone_ä"), &out, nullptr));
  ASSERT_TRUE(out.isString());
  EXPECT_EQ(out.toString(), "Bone_ä");

  spine::Vector<spine::String> names;
  names.add(spine::String("idle"));
  names.add(spine::String());
  names.add(spine::String("run"));
  ASSERT_TRUE(native_to_sevalue(names, &out, nullptr));
  EXPECT_EQ(json(out), R"(["idle",null,"run"])");
  EXPECT_FALSE(out.toObject()->isRooted());
  ASSERT_TRUE(native_to_sevalue(spine::Vector<spine::String>(), &out, nullptr));
  EXPECT_EQ(json(out), "[]");
}

TEST_F(RecordConversionTest, ScriptStringsIntoRuntimeStrings) {
  CountingExtension counting;
  spine::SpineExtension::setInstance(&counting);
  {
    spine::String target("before");
    const int allocationsBefore = counting.allocations;
    ASSERT_TRUE(sevalue_to_native(run("'walk'"), &target, nullptr));
    EXPECT_STREQ(target.buffer(), "walk");
    EXPECT_EQ(target.length(), 4U);
    EXPECT_EQ(counting.allocations, allocationsBefore + 1);  // the copy comes from the runtime's memory
    EXPECT_EQ(counting.frees, 1);                            // and the old text went back to it

    // Text stops at the first NUL; the empty string is set (a buffer of its own), not unset.
    ASSERT_TRUE(sevalue_to_native(run("'ab\\u0000cd'"), &target, nullptr));
    EXPECT_EQ(target.length(), 2U);
    EXPECT_STREQ(target.buffer(), "ab");
    ASSERT_TRUE(sevalue_to_native(run("''"), &target, nullptr));
    EXPECT_EQ(target.length(), 0U);
    ASSERT_NE(target.buffer(), nullptr);
    EXPECT_STREQ(target.buffer(), "");

    // Anything but a string fails and leaves the target alone.
    target = "kept";
    for (const char* code : {"7", "undefined", "null", "({})", "['a']"}) {
      EXPECT_FALSE(sevalue_to_native(run(code), &target, nullptr)) << code;
      EXPECT_STREQ(target.buffer(), "kept") << code;
    }
  }
  spine::SpineExtension::setInstance(nullptr);
  EXPECT_EQ(counting.allocations, counting.frees);
}

}  // namespace
