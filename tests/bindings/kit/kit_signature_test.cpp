// The signature record behind the API reference: each registered member's script-facing types, as the
// kit's conversions see them, dumped by installedSignatures() (what `quarn run --api-dump` writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KitTestFixture.h"
#include "bindings/kit/Kit.h"

namespace {

class KitSignatureTest : public kt::KitFixture {
 protected:
  bool hasLine(const std::string& line) {
    const std::vector<std::string> lines = qn::kit::installedSignatures();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

template <typename T>
std::string typeText() {
  std::string out;
  qn::kit::writeScriptType<T>(out);
  return out;
}

TEST_F(KitSignatureTest, TypesAreWrittenAsAGameSeesThem) {
  // Plain values, containers, callbacks and bound classes (their script names, found in this machine, with
  // their native types).
  EXPECT_EQ(typeText<void>(), "void");
  EXPECT_EQ(typeText<bool>(), "boolean");
  EXPECT_EQ(typeText<const int32_t&>(), "number");
  EXPECT_EQ(typeText<uint64_t>(), "number");
  EXPECT_EQ(typeText<const std::string&>(), "string");
  EXPECT_EQ(typeText<const char*>(), "string");
  EXPECT_EQ(typeText<kt::Mode>(), "number (kt::Mode)");
  EXPECT_EQ(typeText<std::vector<std::optional<std::string>>>(), "Array<optional<string>>");
  EXPECT_EQ((typeText<std::array<int32_t, 4>>()), "Array<number>");
  EXPECT_EQ((typeText<std::unordered_map<std::string, std::vector<float>>>()), "Record<string, Array<number>>");
  EXPECT_EQ((typeText<std::function<bool(int32_t, const std::string&)>>()), "function(number, string) => boolean");
  EXPECT_EQ(typeText<qn::Vec3>(), "Vec3{Vec3}");
  EXPECT_EQ(typeText<const qn::Vec3*>(), "Vec3{Vec3}");
  EXPECT_EQ(typeText<qn::IntrusivePtr<kt::Shape>>(), "Shape{kt::Shape}");
  EXPECT_EQ(typeText<std::vector<kt::Inner*>>(), "Array<Inner{kt::Inner}>");
  EXPECT_EQ(typeText<const float*>(), "ArrayBuffer | TypedArray");
  EXPECT_EQ(typeText<se::Value>(), "any");
  // A native type without a script class is named as such, not passed off as a class.
  EXPECT_EQ(typeText<kt::Record::Tag*>(), "Tag{kt::Record::Tag}");
  struct Unbound {};
  EXPECT_EQ(typeText<Unbound>().rfind("native ", 0), 0U) << typeText<Unbound>();
}

TEST_F(KitSignatureTest, EveryKindOfMemberIsRecordedWithItsTypes) {
  // Fields, accessors, methods (with reference results), record copies and constructors.
  EXPECT_TRUE(hasLine("Vec3\tVec3\tconstructor\t-\t()"));
  EXPECT_TRUE(hasLine("Vec3\tVec3\tproperty\tx\tnumber"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tproperty\tmode\tnumber (kt::Mode)"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tproperty\tscores\tRecord<string, number>"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tproperty\tonEvent\tfunction(number, string) => void"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tproperty\tshape\tShape{kt::Shape}"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tproperty\tnote\toptional<string>"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tfunction\tless\t(number, number) => boolean"));
  EXPECT_TRUE(hasLine("Record\tkt::Record\tfunction\tinnerRef\t() => Inner{kt::Inner}"));
  EXPECT_TRUE(hasLine("Shape\tkt::Shape\tproperty\tsides\tnumber"));
  // Nothing is recorded twice for a class registered once.
  const std::vector<std::string> lines = qn::kit::installedSignatures();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Vec3\tVec3\tproperty\tx\tnumber"), 1);
}

}  // namespace
