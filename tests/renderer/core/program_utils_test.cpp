// Bit layout and mappers of defines, variant keys (uber and not), "#define" values, instance names,
// active attributes, handles and pass-property linking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "EffectSupport.h"
#include "renderer/core/ProgramUtils.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using test::boolDefine;
using test::numberDefine;
using test::stringDefine;

// Smallest b with 2^b >= n, at least 1: the width rule without logarithms.
int32_t widthFor(int64_t n) {
  // Starting at 1 gives counts of 0 and 1 one bit. For n = 5 the loop passes 2 and 4 and stops at
  // 8, so b = 3; for 101 values it stops at 128, so b = 7.
  int32_t b = 1;
  while ((int64_t(1) << b) < n) ++b;
  return b;
}

// Builds a program from bare defines through the real copy and populate steps, so bit offsets and
// mappers are in place before a test asks for keys. The default hash of 77 is the tail that the
// expected key strings below end with.
IProgramInfo programWith(std::vector<IDefineInfo> defines, uint32_t hash = 77) {
  IShaderInfo s;
  s.name = "demo";
  s.hash = hash;
  s.defines = std::move(defines);
  IProgramInfo p;
  p.copyFrom(s);
  render::populateMacros(p);
  return p;
}

// Puts the define under test between two booleans. FIRST takes bit 0, so the middle define must
// start at offset 1, and LAST starts right after it, which makes the middle define's width the
// difference of the two offsets.
TEST(ProgramUtils, BitWidthsFollowRangesAndOptions) {
  struct Row {
    IDefineInfo def;
    int64_t values;
  };
  std::vector<Row> rows;
  // Ranges include both ends, so 0 to hi holds hi + 1 values: 0 to 3 fits in 2 bits, while 0 to 4
  // has five values and needs 3.
  for (int hi : {0, 1, 2, 3, 4, 7, 8, 100}) rows.push_back({numberDefine("N", 0, hi), hi + 1});
  // A negative start must not upset the count: -3 to 3 is seven values, hence 3 bits.
  rows.push_back({numberDefine("M", -3, 3), 7});
  // An empty option list is included: it still has to occupy one bit.
  for (int n : {0, 1, 2, 3, 4, 5, 9}) rows.push_back({stringDefine("S", std::vector<std::string>(n, "o")), n});
  rows.push_back({boolDefine("B"), 2});
  IDefineInfo other;
  other.name = "O";
  other.type = "float";
  // A type that is none of boolean, number or string is expected to take one bit, the width of 2
  // values, and to get no mapper.
  rows.push_back({other, 2});

  for (const auto& r : rows) {
    IProgramInfo p = programWith({boolDefine("FIRST"), r.def, boolDefine("LAST")});
    const int32_t width = p.defines[2].offset - p.defines[1].offset;
    EXPECT_EQ(p.defines[1].offset, 1);
    EXPECT_EQ(width, widthFor(r.values)) << r.def.type << " " << r.values;
    EXPECT_EQ(static_cast<bool>(p.defines[1].mapper), r.def.type != "float");
  }
}

// Checks both sides of the limit: 31 one-bit defines stay in the packed form and the 32nd switches
// the program to uber.
TEST(ProgramUtils, UberFromThirtyTwoBits) {
  std::vector<IDefineInfo> defs;
  for (int i = 0; i < 31; ++i) defs.push_back(boolDefine("B" + std::to_string(i)));
  EXPECT_FALSE(programWith(defs).uber);
  defs.push_back(boolDefine("B31"));
  IProgramInfo uber = programWith(defs);
  EXPECT_TRUE(uber.uber);
  // An uber key lists define index followed by mapped value instead of packed bits: B0 gives "0"
  // and "1", B31 gives "31" and "0", each closed by a bar, then the hash. A false value that is
  // present is still listed.
  EXPECT_EQ(getVariantKey(uber, {{"B0", true}, {"B31", false}}), "01|310|77");
  // Defines missing from the record add nothing to an uber key, so only the hash remains.
  EXPECT_EQ(getVariantKey(uber, {}), "77");
  // Populating again with fewer bits never clears the flag.
  uber.defines.resize(3);
  render::populateMacros(uber);
  EXPECT_TRUE(uber.uber);
}

TEST(ProgramUtils, KeysOfWellFormedRecords) {
  IProgramInfo p = programWith({boolDefine("USE_TEXTURE"), numberDefine("LIGHT_COUNT", 0, 4),
                                stringDefine("SHADING", {"flat", "smooth", "toon"})});
  // USE_TEXTURE sits at bit 0, LIGHT_COUNT at bits 1 to 3 and SHADING at bits 4 and 5. The sum is
  // 1 + (3 << 1) + (2 << 4) = 39, which is 27 in hexadecimal.
  EXPECT_EQ(getVariantKey(p, {{"USE_TEXTURE", true}, {"LIGHT_COUNT", int32_t(3)}, {"SHADING", std::string("toon")}}),
            "27|77");
  EXPECT_EQ(getVariantKey(p, {}), "0|77");
  // A name the program does not define leaves the key as it is for an empty record.
  EXPECT_EQ(getVariantKey(p, {{"UNRELATED", true}}), "0|77");

  // Every combination gets the key its mapped values give, computed here bit by bit.
  for (int t = 0; t < 2; ++t) {
    for (int n = 0; n <= 4; ++n) {
      for (int s = 0; s < 3; ++s) {
        const std::vector<std::string> opts{"flat", "smooth", "toon"};
        MacroRecord r{{"USE_TEXTURE", t == 1}, {"LIGHT_COUNT", int32_t(n)}, {"SHADING", opts[s]}};
        char hex[16];
        // The shifts repeat the layout of the three defines (1, 3 and 2 bits wide); changing a
        // range or the option list above means changing them too. The largest case is 1 | 8 | 32 =
        // 41, printed as 29.
        std::snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>(t | (n << 1) | (s << 4)));
        EXPECT_EQ(getVariantKey(p, r), std::string(hex) + "|77");
      }
    }
  }
  // Integers stand for booleans; bools for numbers.
  EXPECT_EQ(getVariantKey(p, {{"USE_TEXTURE", int32_t(5)}}), "1|77");
  EXPECT_EQ(getVariantKey(p, {{"USE_TEXTURE", std::string("true")}}), "1|77");
  // True counts as the number 1, and LIGHT_COUNT starts at bit 1, so the key shows 2.
  EXPECT_EQ(getVariantKey(p, {{"LIGHT_COUNT", true}}), "2|77");
}

// Records whose "#define" text differs from the variant their bits name get keys of their own.
TEST(ProgramUtils, RecordsThatDoNotIdentifyTheirSourceGetTheirOwnKeys) {
  IProgramInfo p = programWith({boolDefine("USE_TEXTURE"), numberDefine("LIGHT_COUNT", 0, 4),
                                stringDefine("SHADING", {"flat", "smooth", "toon"})});
  // Packed bits alone would confuse some of these with valid records. LIGHT_COUNT 9 shifted by one
  // is 18, the same bits as LIGHT_COUNT 1 (2) with SHADING "smooth" (16).
  const std::vector<MacroRecord> odd{
      {{"USE_TEXTURE", std::string("yes")}},    // bits of true, source "0"
      {{"LIGHT_COUNT", std::string("2")}},      // bits of 0, source "2"
      {{"LIGHT_COUNT", int32_t(9)}},            // spills into SHADING's bits
      {{"LIGHT_COUNT", int32_t(-1)}},
      {{"SHADING", std::string("cel")}},        // the option count
      {{"SHADING", int32_t(0)}},
  };
  std::vector<std::string> keys;
  for (const auto& r : odd) {
    const std::string key = getVariantKey(p, r);
    EXPECT_EQ(key.substr(key.size() - 3), "|77") << key;
    keys.push_back(key);
  }
  // Collects the keys of all 30 valid combinations, so that an odd key can be checked against the
  // whole valid set and not just against its nearest lookalike.
  std::vector<std::string> wellFormed;
  for (int t = 0; t < 2; ++t) {
    for (int n = 0; n <= 4; ++n) {
      for (const char* s : {"flat", "smooth", "toon"}) {
        wellFormed.push_back(getVariantKey(p, {{"USE_TEXTURE", t == 1}, {"LIGHT_COUNT", int32_t(n)}, {"SHADING", std::string(s)}}));
      }
    }
  }
  for (const auto& k : keys) {
    // A count of 1 means that the key matches only itself among the odd ones.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), k), 1) << k;
    EXPECT_EQ(std::count(wellFormed.begin(), wellFormed.end(), k), 0) << k;
  }
  // Two different odd strings never share a key; the same one always does.
  EXPECT_NE(getVariantKey(p, {{"USE_TEXTURE", std::string("no")}}), getVariantKey(p, {{"USE_TEXTURE", std::string("yes")}}));
  EXPECT_EQ(getVariantKey(p, {{"SHADING", std::string("cel")}}), getVariantKey(p, {{"SHADING", std::string("cel")}}));
}

// Numbers far from a range's start (further than an int32 can say) still map, and each gets a key of its
// own; within a range spanning all of int32 every value identifies its source.
TEST(ProgramUtils, NumbersFarFromTheRangeGetTheirOwnKeys) {
  struct Row {
    int32_t lo;
    int32_t hi;
    std::vector<MacroValue> values;
    bool identified;  // whether the key names the value by its bits alone
  };
  // The first two rows hold values outside their range, where subtracting the start can overflow
  // 32 bits: INT32_MAX minus -1000 does. The second row also passes booleans, which count as 0 and
  // 1 and lie far below its start.
  const Row rows[] = {
      {-1000, 1000, {int32_t(INT32_MAX), int32_t(INT32_MIN), int32_t(INT32_MAX - 1), int32_t(1001)}, false},
      {INT32_MAX - 1, INT32_MAX, {int32_t(INT32_MIN), int32_t(-1), false, true}, false},
      {INT32_MIN, INT32_MAX, {int32_t(INT32_MIN), int32_t(-1), int32_t(0), int32_t(INT32_MAX), true}, true},
  };
  for (const auto& row : rows) {
    IProgramInfo p = programWith({numberDefine("N", row.lo, row.hi)});
    std::vector<std::string> keys;
    for (const auto& v : row.values) {
      const std::string key = getVariantKey(p, {{"N", v}});
      // A tilde in the key marks a value that its bits alone do not identify, so it must be
      // missing exactly in the row whose range covers all of int32.
      EXPECT_EQ(key.find('~') == std::string::npos, row.identified) << key;
      keys.push_back(key);
    }
    for (const auto& k : keys) EXPECT_EQ(std::count(keys.begin(), keys.end(), k), 1) << k;
  }
}

TEST(ProgramUtils, MalformedDefinesRaiseTheOptionalLogicError) {
  // The loop copies each define, and clearing both optionals lets one body serve both types: the
  // number loses its range, the string its options.
  for (auto def : {numberDefine("N", 0, 1), stringDefine("S", {"a"})}) {
    def.range.reset();
    def.options.reset();
    IShaderInfo s;
    s.defines = {boolDefine("A"), def, boolDefine("C")};
    IProgramInfo p;
    p.copyFrom(s);
    try {
      // Called directly rather than through programWith, because the half-populated program has to
      // be inspected after the exception.
      render::populateMacros(p);
      ADD_FAILURE() << "no logic error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Attempted to access the value of an uninitialized optional object.");
    }
    EXPECT_TRUE(static_cast<bool>(p.defines[0].mapper));  // defines before the faulty one are done
    // The exception ends the pass over the defines, so the one after the faulty define never
    // receives a mapper.
    EXPECT_FALSE(static_cast<bool>(p.defines[2].mapper));
  }
}

TEST(ProgramUtils, PrepareDefinesAndInstanceName) {
  IDefineInfo other;
  other.name = "OTHER";
  other.type = "vec";
  IProgramInfo p = programWith({boolDefine("USE_TEXTURE"), numberDefine("LIGHT_COUNT", 1, 4),
                                stringDefine("SHADING", {"flat", "toon"}), other});
  // Has to exist before prepareDefines runs, since the warning about the unknown type is logged
  // during that call.
  test::LogCapture log;
  auto macros = prepareDefines({{"USE_TEXTURE", std::string("yes")}, {"SHADING", std::string("0")}}, p.defines);
  // There is one macro per define, in define order, even for defines the record leaves out; the
  // indexes below rely on this.
  ASSERT_EQ(macros.size(), 4U);
  EXPECT_EQ(macros[0].value, "0");  // a string other than "true"
  EXPECT_FALSE(macros[0].isDefault);
  EXPECT_EQ(macros[1].value, "1");  // absent: the range minimum
  EXPECT_TRUE(macros[1].isDefault);
  EXPECT_EQ(macros[2].value, "0");
  EXPECT_TRUE(macros[2].isDefault);  // present with the string "0"
  EXPECT_EQ(macros[3].value, "-1");
  EXPECT_TRUE(log.hasLine("unknown define type 'vec', name: OTHER"));
  // Only macros not marked default enter the name. USE_TEXTURE stays because it was present in the
  // record, even though its value became "0".
  EXPECT_EQ(makeShaderInstanceName("demo", macros), "demo|USE_TEXTURE0");

  IProgramInfo demo = programWith({boolDefine("USE_TEXTURE"), numberDefine("LIGHT_COUNT", 0, 4),
                                   stringDefine("SHADING", {"flat", "smooth", "toon"})});
  auto m = prepareDefines({{"USE_TEXTURE", true}, {"LIGHT_COUNT", int32_t(3)}, {"SHADING", std::string("toon")}},
                          demo.defines);
  EXPECT_EQ(makeShaderInstanceName("demo", m), "demo|USE_TEXTURE1|LIGHT_COUNT3|SHADINGtoon");
  // A string given for a number define is passed through as it stands, with no check that it is
  // numeric.
  EXPECT_EQ(prepareDefines({{"LIGHT_COUNT", std::string("many")}}, demo.defines)[1].value, "many");
}

TEST(ProgramUtils, ActiveAttributesAndConditions) {
  const MacroRecord r{{"USE_X", false}, {"USE_Y", int32_t(2)}};
  EXPECT_TRUE(definesSatisfied({}, r));
  EXPECT_FALSE(definesSatisfied({"!USE_X"}, r));  // present, whatever its value
  EXPECT_TRUE(definesSatisfied({"!USE_Z"}, r));
  EXPECT_TRUE(definesSatisfied({"USE_Y"}, r));
  // All conditions must hold: USE_Y is 2 and passes, but USE_X is present with the value false and
  // fails the list.
  EXPECT_FALSE(definesSatisfied({"USE_Y", "USE_X"}, r));
  EXPECT_FALSE(definesSatisfied({"USE_Z"}, r));

  IShaderInfo s;
  // The last field holds the conditions. Under the record above, a0 has none and stays, a1 is
  // dropped because USE_X is present, and a2 stays because USE_Y is 2.
  s.attributes = {{"a0", gfx::Format::RGB32F, false, 0, false, 0, {}},
                  {"a1", gfx::Format::RG32F, false, 0, false, 1, {"!USE_X"}},
                  {"a2", gfx::Format::RGBA8, true, 0, true, 2, {"USE_Y"}}};
  IProgramInfo p;
  p.copyFrom(s);
  gfx::AttributeList list{{"a0", gfx::Format::RGB32F, false, 0, false, 0},
                          {"a1", gfx::Format::RG32F, false, 0, false, 1},
                          {"a2", gfx::Format::RGBA8, true, 0, true, 2}};
  auto active = selectActiveAttributes(p, list, r);
  ASSERT_EQ(active.size(), 2U);
  EXPECT_EQ(active[0].name, "a0");
  EXPECT_EQ(active[1].name, "a2");
  EXPECT_TRUE(active[1].isInstanced);
}

// The expected handles pack the type from bit 26, the binding from bit 20, the count from bit 12
// and the member's offset in the low bits.
TEST(ProgramUtils, HandlesOfBlocksAndSamplers) {
  IShaderInfo s;
  IBlockInfo b0;
  b0.binding = 0;
  b0.members = {{"u_color", gfx::Type::FLOAT4, 1}, {"u_tiling", gfx::Type::FLOAT2, 1}, {"u_m", gfx::Type::MAT4, 2},
                {"u_after", gfx::Type::FLOAT, 1}};
  IBlockInfo b2;
  b2.binding = 2;
  b2.members = {{"u_first", gfx::Type::FLOAT3, 3}};
  s.blocks = {b0, b2};
  s.samplerTextures = {{1, "mainTexture", gfx::Type::SAMPLER2D, 1, gfx::ShaderStageFlagBit::FRAGMENT, {}},
                       {3, "cubes", gfx::Type::SAMPLER_CUBE, 4, gfx::ShaderStageFlagBit::FRAGMENT, {}}};
  IProgramInfo p;
  p.copyFrom(s);
  auto h = genHandles(p);
  EXPECT_EQ(h.at("u_color"), 16U << 26 | 1U << 12);
  EXPECT_EQ(h.at("u_tiling"), 14U << 26 | 1U << 12 | 4U);
  EXPECT_EQ(h.at("u_m"), 25U << 26 | 2U << 12 | 6U);
  // Offsets count 32-bit components without padding: 4 for u_color, 2 for u_tiling and 2 * 16 for
  // the two matrices put u_after at 38.
  EXPECT_EQ(h.at("u_after"), 13U << 26 | 1U << 12 | 38U);
  EXPECT_EQ(h.at("u_first"), 15U << 26 | 2U << 20 | 3U << 12);
  EXPECT_EQ(h.at("mainTexture"), 28U << 26 | 1U << 20 | 1U << 12);
  EXPECT_EQ(h.at("cubes"), 31U << 26 | 3U << 20 | 4U << 12);

  gfx::ShaderInfo si;
  // The same members described in the device-level form must give equal handles. The block's
  // leading 1 leaves no trace in them; its binding is the 0 that follows.
  si.blocks = {{1, 0, "b", {{"u_color", gfx::Type::FLOAT4, 1}, {"u_tiling", gfx::Type::FLOAT2, 1}}, 1, 0}};
  si.samplerTextures = {{1, 1, "mainTexture", gfx::Type::SAMPLER2D, 1, 0}};
  auto h2 = genHandles(si);
  EXPECT_EQ(h2.at("u_tiling"), h.at("u_tiling"));
  EXPECT_EQ(h2.at("mainTexture"), h.at("mainTexture"));
}

// Passes are linked in index order, which the chain depends on: pass 1 copies from pass 0, and
// pass 2 can then take the same map from pass 1.
TEST(ProgramUtils, LinkPassPropertiesInOrder) {
  EffectAsset effect;
  ITechniqueInfo tech;
  tech.passes.resize(4);
  PassPropertyInfoMap props{{"mainColor", IPropertyInfo{16, {}, {}, {}, {}}}};
  tech.passes[0].properties = props;
  tech.passes[1].propertyIndex = 0;
  tech.passes[2].propertyIndex = 1;  // takes what pass 1 received in the same run
  tech.passes[3].propertyIndex = 7;  // names no pass: ignored
  effect._techniques = {tech};
  test::LogCapture log;
  linkPassProperties(&effect);
  const auto& passes = effect.getTechniques()[0].passes;
  EXPECT_TRUE(passes[1].properties && passes[1].properties->count("mainColor"));
  EXPECT_TRUE(passes[2].properties && passes[2].properties->count("mainColor"));
  EXPECT_FALSE(passes[3].properties);
  EXPECT_EQ(log.lines().size(), 1U);
}

}  // namespace
}  // namespace qn
