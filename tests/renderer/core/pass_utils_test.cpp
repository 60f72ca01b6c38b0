// Uniform readers, writers and validators per shader data type; defaults, texture names, macro records.
#include <gtest/gtest.h>

#include "renderer/core/PassUtils.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

namespace v2 = boost::variant2;
using gfx::Type;

// Checks the per-type function tables and small helpers that move shader values between a
// MaterialProperty and a flat block of floats. A writer takes block, value and word offset; a
// reader takes block, target and word offset; a validator judges the value alone. The three tables
// must have the same keys, since a type is looked up with at, which throws for a missing key. This
// first test walks the numbers 0 to 45, so an entry added to or dropped from one table shows up.
TEST(PassUtils, TablesCoverExactlyTheElevenTypes) {
  const std::vector<uint32_t> expected{0, 5, 6, 7, 8, 13, 14, 15, 16, 21, 25};
  for (uint32_t t = 0; t <= 45; ++t) {
    const bool listed = std::find(expected.begin(), expected.end(), t) != expected.end();
    const auto type = static_cast<Type>(t);
    EXPECT_EQ(type2reader.count(type), listed ? 1U : 0U) << t;
    EXPECT_EQ(type2writer.count(type), listed ? 1U : 0U) << t;
    EXPECT_EQ(type2validator.count(type), listed ? 1U : 0U) << t;
  }
}

// Each row: a type, a value, the words it writes (NAN: left untouched), and the value read back.
struct WriteCase {
  Type type;
  MaterialProperty value;
  // The expected block content from the write offset on. A refused row lists the sentinel once per
  // word of the type, so MAT4 given a Mat3 lists it 16 times.
  std::vector<float> words;
  bool validates;
};

TEST(PassUtils, WritersStoreWordsInOrderAndValidatorsAgree) {
  // None of the rows writes -7, so a word that still holds it was not touched.
  const float U = -7.F;  // sentinel of an untouched word
  Mat3 m3;
  for (int i = 0; i < 9; ++i) m3.m[i] = static_cast<float>(i + 1);
  Mat4 m4;
  for (int i = 0; i < 16; ++i) m4.m[i] = static_cast<float>(i * 2);
  std::vector<float> m3w(m3.m, m3.m + 9);
  std::vector<float> m4w(m4.m, m4.m + 16);
  // FLOAT takes an int32_t, but INT refuses a float. A Color is scaled to the range 0 to 1, so its
  // 128 is stored as 128 / 255, about 0.502, while a Quaternion goes in unscaled.
  const std::vector<WriteCase> cases{
      {Type::INT, int32_t(3), {3.F}, true},
      {Type::INT, 2.5F, {U}, false},
      {Type::INT2, Vec2(1, 2), {1, 2}, true},
      {Type::INT3, Vec3(1, 2, 3), {1, 2, 3}, true},
      {Type::INT4, Vec4(1, 2, 3, 4), {1, 2, 3, 4}, true},
      {Type::FLOAT, 2.5F, {2.5F}, true},
      {Type::FLOAT, int32_t(-4), {-4.F}, true},
      {Type::FLOAT, Vec2(1, 1), {U}, false},
      {Type::FLOAT2, Vec2(5, 6), {5, 6}, true},
      {Type::FLOAT3, Vec3(7, 8, 9), {7, 8, 9}, true},
      {Type::FLOAT3, 1.F, {U, U, U}, false},
      {Type::FLOAT4, Vec4(1, 2, 3, 4), {1, 2, 3, 4}, true},
      {Type::FLOAT4, Quaternion(0.1F, 0.2F, 0.3F, 0.4F), {0.1F, 0.2F, 0.3F, 0.4F}, true},
      {Type::FLOAT4, Color(255, 0, 128, 255), {1.F, 0.F, 128.F / 255.F, 1.F}, true},
      {Type::FLOAT4, Vec3(1, 2, 3), {U, U, U, U}, false},
      {Type::MAT3, m3, m3w, true},
      {Type::MAT4, m4, m4w, true},
      {Type::MAT4, m3, std::vector<float>(16, U), false},
  };
  for (const auto& c : cases) {
    // Two guard words, at most 16 written and six spare: even for a matrix of 16 words the check
    // past the end reads index 18, inside the 24.
    std::vector<float> block(24, U);
    type2writer.at(c.type)(block.data(), c.value, 2);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_FLOAT_EQ(block[2 + i], c.words[i]) << int(c.type) << " word " << i;
    EXPECT_FLOAT_EQ(block[0], U);
    EXPECT_FLOAT_EQ(block[1], U);
    EXPECT_FLOAT_EQ(block[2 + c.words.size()], U) << "nothing past the value";
    EXPECT_EQ(type2validator.at(c.type)(c.value), c.validates) << int(c.type);
  }
}

TEST(PassUtils, ReadersGiveTheTypesValue) {
  // Seventeen words, because the MAT4 read starts at offset 1 and ends at index 16.
  std::vector<float> words{2.7F, -2.7F, 3.F, 4.F, 5.F, 6.F, 7.F, 8.F, 9.F, 10.F, 11.F, 12.F, 13.F, 14.F, 15.F, 16.F, 17.F};
  MaterialProperty p;
  type2reader.at(Type::INT)(words.data(), p, 0);
  EXPECT_EQ(v2::get<int32_t>(p), 2);
  // The conversion cuts toward zero: -2.7 gives -2, where rounding down would give -3.
  type2reader.at(Type::INT)(words.data(), p, 1);
  EXPECT_EQ(v2::get<int32_t>(p), -2);
  type2reader.at(Type::INT3)(words.data(), p, 2);
  EXPECT_EQ(v2::get<Vec3>(p).z, 5.F);  // integer vectors read back as float vectors
  // One property is reused for these reads, so each has to replace the kind held before; get
  // throws when the variant holds another kind.
  type2reader.at(Type::FLOAT4)(words.data(), p, 1);
  EXPECT_EQ(v2::get<Vec4>(p).x, -2.7F);
  EXPECT_EQ(v2::get<Vec4>(p).w, 5.F);
  type2reader.at(Type::MAT4)(words.data(), p, 1);
  EXPECT_EQ(v2::get<Mat4>(p).m[15], 17.F);
  type2reader.at(Type::MAT3)(words.data(), p, 0);
  EXPECT_EQ(v2::get<Mat3>(p).m[8], 9.F);
}

TEST(PassUtils, UnknownTypeLogsAndChangesNothing) {
  test::LogCapture log;
  float w[4] = {1, 1, 1, 1};
  MaterialProperty p = 3.F;
  // UNKNOWN has entries of its own in the tables, so at finds a function that logs instead of
  // throwing.
  type2reader.at(Type::UNKNOWN)(w, p, 0);
  type2writer.at(Type::UNKNOWN)(w, MaterialProperty(2.F), 0);
  EXPECT_FALSE(type2validator.at(Type::UNKNOWN)(p));
  EXPECT_EQ(v2::get<float>(p), 3.F);
  EXPECT_EQ(w[0], 1.F);
  EXPECT_TRUE(log.hasLine("type2reader unknown type"));
  EXPECT_TRUE(log.hasLine("type2writer unknown type"));
  EXPECT_TRUE(log.hasLine("type2validator unknown type"));
}

TEST(PassUtils, DefaultsAndTextureNames) {
  EXPECT_EQ(getDefaultValuesForType(Type::FLOAT2), std::vector<float>({0, 0}));
  EXPECT_EQ(getDefaultValuesForType(Type::INT4), std::vector<float>({0, 0, 0, 0}));
  // FLOAT3 and MAT3 get the same single zero as the unlisted number 40, so the length of the
  // result does not tell the size of the type.
  EXPECT_EQ(getDefaultValuesForType(Type::FLOAT3), std::vector<float>({0}));
  EXPECT_EQ(getDefaultValuesForType(Type::MAT3), std::vector<float>({0}));
  EXPECT_EQ(getDefaultValuesForType(static_cast<Type>(40)), std::vector<float>({0}));
  const auto& id = getDefaultValuesForType(Type::MAT4);
  ASSERT_EQ(id.size(), 16U);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(id[i], i % 5 == 0 ? 1.F : 0.F);
  EXPECT_EQ(&getDefaultValuesForType(Type::MAT4), &id);  // shared, made once

  EXPECT_EQ(getDefaultTextureName(Type::SAMPLER_CUBE), "default-cube-texture");
  EXPECT_EQ(getDefaultTextureName(Type::SAMPLER3D), "default-texture");
  const std::vector<std::pair<Type, std::string>> suffixes{{Type::SAMPLER2D, "-texture"},
                                                           {Type::SAMPLER2D_ARRAY, "-array-texture"},
                                                           {Type::SAMPLER3D, "-3d-texture"},
                                                           {Type::SAMPLER_CUBE, "-cube-texture"},
                                                           {static_cast<Type>(27), "-unknown"}};
  for (const auto& s : suffixes) EXPECT_EQ(getTextureNameSuffix(s.first), s.second);
}

TEST(PassUtils, MakeMaterialProperty) {
  const std::vector<float> v{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(v2::get<float>(makeMaterialProperty(Type::FLOAT, v)), 1.F);
  EXPECT_EQ(v2::get<Vec3>(makeMaterialProperty(Type::FLOAT3, v)).z, 3.F);
  EXPECT_EQ(v2::get<Vec4>(makeMaterialProperty(Type::FLOAT4, v)).w, 4.F);
  EXPECT_EQ(v2::get<Mat3>(makeMaterialProperty(Type::MAT3, v)).m[8], 9.F);
  EXPECT_EQ(v2::get<Mat4>(makeMaterialProperty(Type::MAT4, v)).m[15], 16.F);
  // Index 0 is the variant's first alternative, the empty value; INT gives it even though enough
  // numbers are there.
  EXPECT_EQ(makeMaterialProperty(Type::INT, v).index(), 0U);
  EXPECT_EQ(makeMaterialProperty(Type::FLOAT4, {1, 2}).index(), 0U);  // too few values: nothing
}

TEST(PassUtils, MacroRecordsAndValues) {
  MacroRecord target{{"A", int32_t(1)}, {"B", std::string("x")}};
  EXPECT_FALSE(mergeMacroRecord(target, {{"A", int32_t(1)}, {"B", std::string("x")}}));
  // The result tells whether a stored value changed, and the kind counts: int32_t 1 and true are
  // both truthy, yet the bool replaces the integer.
  EXPECT_TRUE(mergeMacroRecord(target, {{"A", true}}));  // same truth, other kind
  EXPECT_TRUE(v2::holds_alternative<bool>(target.at("A")));
  // The missing key is created empty before the comparison, so the merge reports no change
  // although the record has grown by C.
  EXPECT_TRUE(mergeMacroRecord(target, {{"C", MacroValue()}}) == false);  // empty against a new empty entry
  EXPECT_EQ(target.count("C"), 1U);

  // Of these strings only the exact lower-case true counts as true; for integers the test is
  // against zero, so -1 is true.
  const std::vector<std::pair<MacroValue, bool>> truths{{std::string("TRUE"), false}, {std::string("1"), false},
                                                        {std::string("true"), true}, {int32_t(-1), true},
                                                        {int32_t(0), false}, {true, true}, {MacroValue(), false}};
  for (const auto& t : truths) EXPECT_EQ(macroValueAsBool(t.first), t.second);
  EXPECT_EQ(macroValueAsString(int32_t(-12)), "-12");
  EXPECT_EQ(macroValueAsString(true), "1");
  EXPECT_EQ(macroValueAsString(false), "0");
  EXPECT_EQ(macroValueAsString(std::string("toon")), "toon");
  EXPECT_EQ(macroValueAsString(MacroValue()), "");
}

}  // namespace
}  // namespace qn
