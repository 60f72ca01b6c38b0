// The signature record behind the API reference: each registered member's script-facing types, as the
// kit's conversions see them, dumped by installedSignatures() (what `quarn run --api-dump` writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "KitRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"

namespace twin {
struct First {};
struct Second {};
}  // namespace twin

namespace {

void twinGo(const v8::FunctionCallbackInfo<v8::Value>& /*info*/) {}
void twinGoSignature(std::string& out) { out += "() => void"; }

// A class "Twin" with one function "go" bound as `binding`, on the namespace object `ns`.
bool registerTwin(se::Object* ns, const char* typeName, const char* binding) {
  qn::kit::ClassBuilder b("Twin", ns, nullptr, typeName);
  b.signature("function", "go", &twinGoSignature);
  b.function("go", &twinGo, binding);
  se::Class* cls = nullptr;
  se::Object* proto = nullptr;
  return b.install(cls, proto) && cls != nullptr;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.compare(0, head.size(), head) == 0) out.push_back(l);
  }
  return out;
}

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

// The names the block derives from its tokens, once per class: members from the script token C, the
// constructor and finaliser from the native token N.
TEST_F(KitSignatureTest, BindingNamesComeFromTheClassTokens) {
  EXPECT_EQ(linesStartingWith(qn::kit::installedBindings(), "Counter "),
            (std::vector<std::string>{"Counter constructor - js_new_qn_Tally",
                                      "Counter finalizer - js_delete_qn_Tally",
                                      "Counter getter count js_qn_Counter_count_get",
                                      "Counter setter count js_qn_Counter_count_set",
                                      "Counter function bump js_qn_Counter_bump",
                                      "Counter static zero js_qn_Counter_zero_static"}));
  EXPECT_EQ(linesStartingWith(qn::kit::installedBindings(), "Pair "),
            (std::vector<std::string>{"Pair constructor - js_new_qn_Pair", "Pair finalizer - js_delete_qn_Pair",
                                      "Pair getter a js_qn_Pair_a_get", "Pair setter a js_qn_Pair_a_set"}));
}

TEST_F(KitSignatureTest, AClassRegisteredAgainReplacesItsLines) {
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  se::Value holderA;
  se::Value holderB;
  se::Object* nsA = qn::kit::namespaceObject(global, "twinA", &holderA);
  se::Object* nsB = qn::kit::namespaceObject(global, "twinB", &holderB);
  const char* first = typeid(twin::First).name();
  const char* second = typeid(twin::Second).name();
  const std::string firstSig = "Twin\ttwin::First\tfunction\tgo\t() => void";
  const std::string secondSig = "Twin\ttwin::Second\tfunction\tgo\t() => void";

  ASSERT_TRUE(registerTwin(nsA, first, "js_twin_first_go"));
  EXPECT_EQ(linesStartingWith(qn::kit::installedBindings(), "Twin "),
            std::vector<std::string>{"Twin function go js_twin_first_go"});
  std::vector<std::string> signatures = linesStartingWith(qn::kit::installedSignatures(), "Twin\t");
  ASSERT_FALSE(signatures.empty());
  EXPECT_EQ(signatures.back(), firstSig);
  EXPECT_EQ(std::count(signatures.begin(), signatures.end(), firstSig), 1);

  // One script name in another namespace with another native type: both keep their signatures.
  ASSERT_TRUE(registerTwin(nsB, second, "js_twin_second_go"));
  EXPECT_EQ(linesStartingWith(qn::kit::installedSignatures(), "Twin\t"),
            (std::vector<std::string>{firstSig, secondSig}));
  EXPECT_EQ(linesStartingWith(qn::kit::installedBindings(), "Twin ").back(), "Twin function go js_twin_second_go");

  // The first registered again (its binding renamed): its old lines go, the new ones come last, once.
  ASSERT_TRUE(registerTwin(nsA, first, "js_twin_first_go_again"));
  const std::vector<std::string> bindings = linesStartingWith(qn::kit::installedBindings(), "Twin ");
  ASSERT_FALSE(bindings.empty());
  EXPECT_EQ(bindings.back(), "Twin function go js_twin_first_go_again");
  EXPECT_EQ(std::count(bindings.begin(), bindings.end(), "Twin function go js_twin_first_go"), 0);
  EXPECT_EQ(std::count(bindings.begin(), bindings.end(), "Twin function go js_twin_first_go_again"), 1);
  EXPECT_EQ(linesStartingWith(qn::kit::installedSignatures(), "Twin\t"),
            (std::vector<std::string>{secondSig, firstSig}));
  // The other classes' lines are untouched by it.
  EXPECT_EQ(linesStartingWith(qn::kit::installedSignatures(), "Vec3\tVec3\tproperty\tx\t").size(), 1U);
}

}  // namespace
