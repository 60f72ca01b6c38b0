// The kit's one conversion trait: a type's Convert specialisation is what the kit's rules take for exactly
// that type, ahead of its generic list rule, in every direction and inside lists and optionals.
#include <optional>
#include <string>
#include <vector>

#include "ScriptRig.h"
#include "bindings/kit/Kit.h"

namespace kc {
// A temperature script gives as a number of degrees Fahrenheit and gets back as a string ("<n> C").
struct Celsius {
  double degrees{0};
};
// A list with a rule of its own: script gives a comma-separated string.
struct Tags {
  std::vector<std::string> items;
};
}  // namespace kc

bool sevalue_to_native(const se::Value& from, kc::Celsius* to, se::Object* /*ctx*/) {
  if (!from.isNumber()) return false;
  to->degrees = (from.toDouble() - 32.0) * 5.0 / 9.0;
  return true;
}
bool native_to_sevalue(const kc::Celsius& from, se::Value* to, se::Object* /*ctx*/) {
  to->setString(std::to_string(static_cast<int>(from.degrees)) + " C");
  return true;
}
QN_KIT_CONVERT(kc::Celsius);

// Written out by hand: the members the kit looks for, without the forwarding macros.
template <>
struct qn::kit::Convert<std::vector<kc::Tags>> {
  static bool from(const se::Value& v, std::vector<kc::Tags>* out, se::Object* /*ctx*/) {
    if (!v.isString()) return false;
    out->assign(1, kc::Tags{});
    std::string text = v.toString();
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
      out->front().items.push_back(text.substr(start, comma - start));
      start = comma + 1;
    }
    out->front().items.push_back(text.substr(start));
    return true;
  }
};

namespace {

constexpr qn::kit::Module kConvertTest{"tests/bindings/kit/kit_convert_test"};

static_assert(qn::kit::ConvertsFrom<kc::Celsius>::value && qn::kit::ConvertsTo<kc::Celsius>::value);
static_assert(!qn::kit::ConvertsFromV8<kc::Celsius>::value && !qn::kit::IsRecord<kc::Celsius>::value);
static_assert(qn::kit::ConvertsFrom<std::vector<kc::Tags>>::value && !qn::kit::ConvertsTo<std::vector<kc::Tags>>::value);
static_assert(!qn::kit::IsDeclared<std::vector<int>>::value && qn::kit::IsDeclared<kc::Celsius>::value);

class KitConvertTest : public qn::test::ScriptTest {};

TEST_F(KitConvertTest, SpecialisationConvertsBothWays) {
  kc::Celsius c;
  ASSERT_TRUE(qn::kit::fromScript(run("212"), &c, nullptr, &kConvertTest));
  EXPECT_DOUBLE_EQ(c.degrees, 100.0);
  EXPECT_FALSE(qn::kit::fromScript(run("'hot'"), &c, nullptr, &kConvertTest));
  EXPECT_DOUBLE_EQ(c.degrees, 100.0);  // a refused value leaves the target as it was

  se::Value out;
  ASSERT_TRUE(qn::kit::toScript(kc::Celsius{37.0}, &out, nullptr, &kConvertTest));
  ASSERT_TRUE(out.isString());
  EXPECT_EQ(out.toString(), "37 C");
}

TEST_F(KitConvertTest, ListsAndOptionalsTakeTheElementsSpecialisation) {
  std::vector<kc::Celsius> list;
  ASSERT_TRUE(qn::kit::fromScript(run("[32, 50, 'x', 77]"), &list, nullptr, &kConvertTest));
  ASSERT_EQ(list.size(), 4U);
  EXPECT_DOUBLE_EQ(list[0].degrees, 0.0);
  EXPECT_DOUBLE_EQ(list[1].degrees, 10.0);
  EXPECT_DOUBLE_EQ(list[2].degrees, 0.0);  // refused element: reported, left as made
  EXPECT_DOUBLE_EQ(list[3].degrees, 25.0);

  std::optional<kc::Celsius> maybe;
  ASSERT_TRUE(qn::kit::fromScript(run("41"), &maybe, nullptr, &kConvertTest));
  ASSERT_TRUE(maybe.has_value());
  EXPECT_DOUBLE_EQ(maybe->degrees, 5.0);

  se::Value out;
  ASSERT_TRUE(qn::kit::toScript(std::vector<kc::Celsius>{{1.0}, {2.0}}, &out, nullptr, &kConvertTest));
  engine->getGlobalObject()->setProperty("v", out);
  EXPECT_EQ(run("JSON.stringify(v)").toString(), R"(["1 C","2 C"])");
}

TEST_F(KitConvertTest, ListSpecialisationOutranksTheListRule) {
  std::vector<kc::Tags> tags;
  ASSERT_TRUE(qn::kit::fromScript(run("'a,bb,c'"), &tags, nullptr, &kConvertTest));
  ASSERT_EQ(tags.size(), 1U);
  EXPECT_EQ(tags[0].items, (std::vector<std::string>{"a", "bb", "c"}));
  // The list rule would take an array; this type's own rule refuses it.
  EXPECT_FALSE(qn::kit::fromScript(run("[]"), &tags, nullptr, &kConvertTest));
}

}  // namespace
