/*
 * Checks both directions between property lists and the engine's Value types through the fixture's
 * file utilities, fu. Prepared files are read to pin which type and value each element becomes;
 * maps and vectors are then written under the fixture's tmp directory and read back. A failed read
 * shows up as an empty container and a failed write as false, so the cases test for those instead
 * of an error code.
 */
#include <gtest/gtest.h>

#include "PlatformSupport.h"

namespace qn {
namespace test {
namespace {

TEST_F(FileUtilsTest, ReadsDictionaryPropertyList) {
  ValueMap m = fu->getValueMapFromFile("settings.plist");
  // Counted before the lookups because operator[] inserts a missing key: name, big, ratio, on,
  // blob and nested make six, so blob below is known to come from the file.
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m["name"].getType(), Value::Type::STRING);
  EXPECT_EQ(m["name"].asString(), "Quarn & co");
  // Integers beyond 32 bits come back truncated to 32 bits.
  EXPECT_EQ(m["big"].getType(), Value::Type::INTEGER);
  // Truncation keeps the low 32 bits, so a number such as 4294967297 (2^32 + 1) would read as 1.
  EXPECT_EQ(m["big"].asInt(), 1);
  EXPECT_EQ(m["ratio"].getType(), Value::Type::DOUBLE);
  EXPECT_DOUBLE_EQ(m["ratio"].asDouble(), 0.5);
  EXPECT_EQ(m["on"].getType(), Value::Type::BOOLEAN);
  EXPECT_TRUE(m["on"].asBool());
  EXPECT_EQ(m["blob"].getType(), Value::Type::NONE);
  ASSERT_EQ(m["nested"].getType(), Value::Type::MAP);
  const ValueVector& list = m["nested"].asValueMap().at("list").asValueVector();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].getType(), Value::Type::INTEGER);
  EXPECT_EQ(list[0].asInt(), 1);
  EXPECT_EQ(list[1].asString(), "two");
  EXPECT_EQ(list[2].getType(), Value::Type::BOOLEAN);
  EXPECT_FALSE(list[2].asBool());

  // The root decides which reader accepts the file.
  EXPECT_TRUE(fu->getValueMapFromFile("list.plist").empty());
  EXPECT_TRUE(fu->getValueVectorFromFile("settings.plist").empty());
  ValueVector v = fu->getValueVectorFromFile("list.plist");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].asString(), "first");
  EXPECT_EQ(v[1].asInt(), -7);
  EXPECT_EQ(v[2].getType(), Value::Type::DOUBLE);
  EXPECT_DOUBLE_EQ(v[2].asDouble(), 2.25);

  EXPECT_TRUE(fu->getValueMapFromFile("missing.plist").empty());
  EXPECT_TRUE(fu->getValueVectorFromFile("missing.plist").empty());
  // The plist element is never closed. sizeof also counts the terminating zero, hence the minus
  // one.
  const char junk[] = "<plist><dict><key>a</key></dict>";
  EXPECT_TRUE(fu->getValueMapFromData(junk, sizeof(junk) - 1).empty());
  EXPECT_TRUE(fu->getValueMapFromData(nullptr, 10).empty());
}

TEST_F(FileUtilsTest, MapRoundTripCompactsNoneEntries) {
  ValueMap inner;
  inner["gone"] = Value();
  inner["kept"] = Value("yes");
  ValueVector vec;
  vec.push_back(Value(1));
  vec.push_back(Value());
  vec.push_back(Value(2.5));
  ValueMap m;
  m["a"] = Value();
  m["b"] = Value(1);
  m["f"] = Value(1.5f);
  m["d"] = Value(0.125);
  // Above the signed 32-bit maximum of 2147483647, so it must be read back through asUnsignedInt.
  m["u"] = Value(4000000000u);
  m["t"] = Value(true);
  // Two UTF-8 bytes for one letter, plus characters that XML text has to escape.
  m["s"] = Value("caf\xC3\xA9 <&>");
  m["inner"] = Value(inner);
  m["vec"] = Value(vec);

  const std::string path = tmp + "/m.plist";
  ASSERT_TRUE(fu->writeValueMapToFile(m, path));
  EXPECT_EQ(m.count("a"), 0u) << "the caller's map loses its NONE entries";
  EXPECT_EQ(m["inner"].asValueMap().count("gone"), 0u);
  EXPECT_EQ(m["vec"].asValueVector().size(), 2u);

  ValueMap back = fu->getValueMapFromFile(path);
  // Nine entries were set and "a" was dropped, which leaves eight.
  ASSERT_EQ(back.size(), 8u);
  EXPECT_EQ(back["b"].getType(), Value::Type::INTEGER);
  EXPECT_EQ(back["b"].asInt(), 1);
  EXPECT_EQ(back["f"].getType(), Value::Type::DOUBLE);  // reals read back as doubles
  EXPECT_DOUBLE_EQ(back["f"].asDouble(), 1.5);
  EXPECT_DOUBLE_EQ(back["d"].asDouble(), 0.125);
  EXPECT_EQ(back["u"].asUnsignedInt(), 4000000000u);
  EXPECT_TRUE(back["t"].asBool());
  EXPECT_EQ(back["s"].asString(), "caf\xC3\xA9 <&>");
  EXPECT_EQ(back["inner"].asValueMap().at("kept").asString(), "yes");
  ASSERT_EQ(back["vec"].asValueVector().size(), 2u);
  EXPECT_DOUBLE_EQ(back["vec"].asValueVector()[1].asDouble(), 2.5);

  // writeToFile is the same operation.
  ValueMap small;
  small["k"] = Value("v");
  ASSERT_TRUE(fu->writeToFile(small, tmp + "/w.plist"));
  EXPECT_EQ(fu->getValueMapFromFile(tmp + "/w.plist").at("k").asString(), "v");
}

TEST_F(FileUtilsTest, UnwritableValuesFailAndKeepTheOldFile) {
  const std::string path = tmp + "/keep.plist";
  ValueMap good;
  good["x"] = Value(7);
  ASSERT_TRUE(fu->writeValueMapToFile(good, path));
  const std::string before = readFile(path);

  ValueMapIntKey ik;
  // Plist dictionary keys are strings, so a map with integer keys has no form in the file.
  ik[1] = Value(1);
  ValueMap bad;
  bad["ik"] = Value(ik);
  EXPECT_FALSE(fu->writeValueMapToFile(bad, path));
  ValueMap badText;
  // Neither byte can occur in valid UTF-8.
  badText["s"] = Value(std::string("\xFF\xFE"));
  EXPECT_FALSE(fu->writeValueMapToFile(badText, path));
  EXPECT_EQ(readFile(path), before);

  ValueVector vec{Value(1), Value("a")};
  EXPECT_TRUE(fu->writeValueVectorToFile(vec, tmp + "/v.plist"));
  ValueVector vback = fu->getValueVectorFromFile(tmp + "/v.plist");
  ASSERT_EQ(vback.size(), 2u);
  EXPECT_EQ(vback[1].asString(), "a");
  // A vector write that cannot happen is reported as such.
  EXPECT_FALSE(fu->writeValueVectorToFile(vec, tmp + "/no/dir/v.plist"));
  // A NONE element at the root fails the write, whereas the vector nested in the map above was
  // compacted from three elements to two.
  ValueVector withNone{Value(1), Value()};
  EXPECT_FALSE(fu->writeValueVectorToFile(withNone, tmp + "/n.plist"));
}

}  // namespace
}  // namespace test
}  // namespace qn
