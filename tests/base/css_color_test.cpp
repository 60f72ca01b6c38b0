/*
 * Pins down the CSS colour parser by its results: strings are parsed and compared channel by
 * channel, the built-in name table is walked for its grey spellings, and the number, split and hue
 * helpers are called directly. The parser has no separate error result here, so rejected text is
 * recognised only by its fallback, opaque black. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CssColor.h"

namespace {

struct Case {
  // Colour channels are expected on a 0 to 255 scale, alpha as a fraction from 0 to 1.
  std::string text;
  int r, g, b;
  float a;
};

TEST(CssColor, ParseTable) {
  // Out-of-range channels clamp and percentages round: in "rgb(300, -5, 50%)" 300 becomes 255, -5
  // becomes 0, and half of 255, 127.5, becomes 128. A hue of -240 wraps to 120, pure green.
  const std::vector<Case> cases = {
      {"Red", 255, 0, 0, 1.0F},
      {"transparent", 0, 0, 0, 0.0F},
      {"  Light Goldenrod Yellow ", 250, 250, 210, 1.0F},  // blanks removed, case folded
      {"grey", 128, 128, 128, 1.0F},
      {"darkslategrey", 47, 79, 79, 1.0F},
      {"yellowgreen", 154, 205, 50, 1.0F},
      {"#f80", 255, 136, 0, 1.0F},
      {"#FF8800", 255, 136, 0, 1.0F},
      {"#ff88", 0, 0, 0, 1.0F},
      {"#f8z", 0, 255, 136, 1.0F},  // longest hexadecimal prefix "f8" read as 0x0f8
      {"#-12", 0, 0, 0, 1.0F},
      {"#zzzzzz", 0, 0, 0, 1.0F},
      {"rgb(300, -5, 50%)", 255, 0, 128, 1.0F},
      {"rgb(12.7,0,0)", 12, 0, 0, 1.0F},
      {"rgba(0,0,0,0.5)", 0, 0, 0, 0.5F},
      {"rgba(0,0,0,150%)", 0, 0, 0, 1.0F},
      {"rgba(0,0,0,-1)", 0, 0, 0, 0.0F},
      {"rgba(0,0,0)", 0, 0, 0, 1.0F},
      {"rgb(1,2,3,4)", 0, 0, 0, 1.0F},
      {"hsl(120, 100%, 50%)", 0, 255, 0, 1.0F},
      {"hsl(-240,100%,50%)", 0, 255, 0, 1.0F},
      {"hsl(0,100%,50%)", 255, 0, 0, 1.0F},
      {"hsl(240,100%,25%)", 0, 0, 128, 1.0F},
      {"hsl(0,0%,100%)", 255, 255, 255, 1.0F},
      {"hsla(120,100%,50%,0.25)", 0, 255, 0, 0.25F},
      {"hsl(1e30,100%,50%)", 255, 0, 0, 1.0F},  // huge hue: no endless loop
      {"hsl(inf,100%,50%)", 255, 0, 0, 1.0F},
      {"hsla(120,100%,50%)", 0, 0, 0, 1.0F},
      {"rgb(1,2,3)x", 0, 0, 0, 1.0F},
      {"rgb (1,2,3)", 1, 2, 3, 1.0F},
      {"rgb(1,2,3", 0, 0, 0, 1.0F},
      {"cmyk(1,2,3)", 0, 0, 0, 1.0F},
      {"", 0, 0, 0, 1.0F},
      {"notacolour", 0, 0, 0, 1.0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qn::CssColor got = qn::parseCssColor(c.text);
    EXPECT_EQ(got.r, c.r);
    EXPECT_EQ(got.g, c.g);
    EXPECT_EQ(got.b, c.b);
    EXPECT_FLOAT_EQ(got.a, c.a);
  }
}

TEST(CssColor, NamedTable) {
  size_t count = 0;
  const qn::CssNamedColor* table = qn::getCssNamedColors(&count);
  // Fatal on a mismatch, since the lines below index the table by this count.
  ASSERT_EQ(count, 148u);
  EXPECT_STREQ(table[0].name, "transparent");
  EXPECT_EQ(table[0].a, 0.0F);
  // Every grey has both spellings with the same value.
  int greys = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string name = table[i].name;
    size_t pos = name.find("gray");
    // Entries spelled "grey" are skipped too, so each pair is counted once.
    if (pos == std::string::npos) continue;
    ++greys;
    std::string other = name;
    other.replace(pos, 4, "grey");
    qn::CssColor a = qn::parseCssColor(name);
    qn::CssColor b = qn::parseCssColor(other);
    EXPECT_EQ(a.r, b.r) << name;
    EXPECT_EQ(a.g, b.g) << name;
    EXPECT_EQ(a.b, b.b) << name;
  }
  // Keeps the loop from passing without having compared a single pair.
  EXPECT_EQ(greys, 7);
}

TEST(CssColor, Helpers) {
  EXPECT_FLOAT_EQ(qn::parseCssFloat("50%"), 0.5F);
  EXPECT_FLOAT_EQ(qn::parseCssFloat("2"), 1.0F);
  EXPECT_FLOAT_EQ(qn::parseCssFloat("abc"), 0.0F);
  EXPECT_FLOAT_EQ(qn::parseCssFloat(".25xyz"), 0.25F);
  EXPECT_EQ(qn::parseCssInt("50%"), 128);
  EXPECT_EQ(qn::parseCssInt("99999999999999999999"), 255);
  EXPECT_EQ(qn::parseCssInt("-3"), 0);
  EXPECT_EQ(qn::splitCssText("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(qn::splitCssText(",x", ','), (std::vector<std::string>{"", "x"}));
  EXPECT_FLOAT_EQ(qn::cssHueToRgb(0.0F, 1.0F, 0.7F), 0.0F);
  // Tolerant compare, as thirds of the hue circle have no exact float value.
  EXPECT_NEAR(qn::cssHueToRgb(0.0F, 1.0F, 0.5F), 1.0F, 1e-6F);
  EXPECT_FLOAT_EQ(qn::cssHueToRgb(0.0F, 1.0F, 0.25F), 1.0F);
  EXPECT_FLOAT_EQ(qn::cssHueToRgb(0.0F, 1.0F, 1.1F), 0.6F);  // wrapped to 0.1
}

}  // namespace
