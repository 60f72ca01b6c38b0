/*
 * Reads a colour text by trying three forms in turn: a name from the table, a leading '#', then a
 * function name with its arguments in parentheses. The text is first stripped of spaces and
 * lowercased, which the exact comparisons that follow rely on. Arguments are split at commas, and
 * each goes through a number parser that clamps instead of rejecting, so a value out of range
 * lands on the nearest end. Text that fits no form comes back as the default colour.
 */
#include "base/CssColor.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qn {

namespace {

// Names must be lowercase and without spaces, because the parser compares its normalised text with
// them exactly; an entry written otherwise would never match.
const CssNamedColor kNamedColors[] = {
    {"transparent", 0, 0, 0, 0.0F},
    {"aliceblue", 240, 248, 255, 1.0F},
    {"antiquewhite", 250, 235, 215, 1.0F},
    {"aqua", 0, 255, 255, 1.0F},
    {"aquamarine", 127, 255, 212, 1.0F},
    {"azure", 240, 255, 255, 1.0F},
    {"beige", 245, 245, 220, 1.0F},
    {"bisque", 255, 228, 196, 1.0F},
    {"black", 0, 0, 0, 1.0F},
    {"blanchedalmond", 255, 235, 205, 1.0F},
    {"blue", 0, 0, 255, 1.0F},
    {"blueviolet", 138, 43, 226, 1.0F},
    {"brown", 165, 42, 42, 1.0F},
    {"burlywood", 222, 184, 135, 1.0F},
    {"cadetblue", 95, 158, 160, 1.0F},
    {"chartreuse", 127, 255, 0, 1.0F},
    {"chocolate", 210, 105, 30, 1.0F},
    {"coral", 255, 127, 80, 1.0F},
    {"cornflowerblue", 100, 149, 237, 1.0F},
    {"cornsilk", 255, 248, 220, 1.0F},
    {"crimson", 220, 20, 60, 1.0F},
    {"cyan", 0, 255, 255, 1.0F},
    {"darkblue", 0, 0, 139, 1.0F},
    {"darkcyan", 0, 139, 139, 1.0F},
    {"darkgoldenrod", 184, 134, 11, 1.0F},
    {"darkgray", 169, 169, 169, 1.0F},
    {"darkgreen", 0, 100, 0, 1.0F},
    {"darkgrey", 169, 169, 169, 1.0F},
    {"darkkhaki", 189, 183, 107, 1.0F},
    {"darkmagenta", 139, 0, 139, 1.0F},
    {"darkolivegreen", 85, 107, 47, 1.0F},
    {"darkorange", 255, 140, 0, 1.0F},
    {"darkorchid", 153, 50, 204, 1.0F},
    {"darkred", 139, 0, 0, 1.0F},
    {"darksalmon", 233, 150, 122, 1.0F},
    {"darkseagreen", 143, 188, 143, 1.0F},
    {"darkslateblue", 72, 61, 139, 1.0F},
    {"darkslategray", 47, 79, 79, 1.0F},
    {"darkslategrey", 47, 79, 79, 1.0F},
    {"darkturquoise", 0, 206, 209, 1.0F},
    {"darkviolet", 148, 0, 211, 1.0F},
    {"deeppink", 255, 20, 147, 1.0F},
    {"deepskyblue", 0, 191, 255, 1.0F},
    {"dimgray", 105, 105, 105, 1.0F},
    {"dimgrey", 105, 105, 105, 1.0F},
    {"dodgerblue", 30, 144, 255, 1.0F},
    {"firebrick", 178, 34, 34, 1.0F},
    {"floralwhite", 255, 250, 240, 1.0F},
    {"forestgreen", 34, 139, 34, 1.0F},
    {"fuchsia", 255, 0, 255, 1.0F},
    {"gainsboro", 220, 220, 220, 1.0F},
    {"ghostwhite", 248, 248, 255, 1.0F},
    {"gold", 255, 215, 0, 1.0F},
    {"goldenrod", 218, 165, 32, 1.0F},
    {"gray", 128, 128, 128, 1.0F},
    {"green", 0, 128, 0, 1.0F},
    {"greenyellow", 173, 255, 47, 1.0F},
    {"grey", 128, 128, 128, 1.0F},
    {"honeydew", 240, 255, 240, 1.0F},
    {"hotpink", 255, 105, 180, 1.0F},
    {"indianred", 205, 92, 92, 1.0F},
    {"indigo", 75, 0, 130, 1.0F},
    {"ivory", 255, 255, 240, 1.0F},
    {"khaki", 240, 230, 140, 1.0F},
    {"lavender", 230, 230, 250, 1.0F},
    {"lavenderblush", 255, 240, 245, 1.0F},
    {"lawngreen", 124, 252, 0, 1.0F},
    {"lemonchiffon", 255, 250, 205, 1.0F},
    {"lightblue", 173, 216, 230, 1.0F},
    {"lightcoral", 240, 128, 128, 1.0F},
    {"lightcyan", 224, 255, 255, 1.0F},
    {"lightgoldenrodyellow", 250, 250, 210, 1.0F},
    {"lightgray", 211, 211, 211, 1.0F},
    {"lightgreen", 144, 238, 144, 1.0F},
    {"lightgrey", 211, 211, 211, 1.0F},
    {"lightpink", 255, 182, 193, 1.0F},
    {"lightsalmon", 255, 160, 122, 1.0F},
    {"lightseagreen", 32, 178, 170, 1.0F},
    {"lightskyblue", 135, 206, 250, 1.0F},
    {"lightslategray", 119, 136, 153, 1.0F},
    {"lightslategrey", 119, 136, 153, 1.0F},
    {"lightsteelblue", 176, 196, 222, 1.0F},
    {"lightyellow", 255, 255, 224, 1.0F},
    {"lime", 0, 255, 0, 1.0F},
    {"limegreen", 50, 205, 50, 1.0F},
    {"linen", 250, 240, 230, 1.0F},
    {"magenta", 255, 0, 255, 1.0F},
    {"maroon", 128, 0, 0, 1.0F},
    {"mediumaquamarine", 102, 205, 170, 1.0F},
    {"mediumblue", 0, 0, 205, 1.0F},
    {"mediumorchid", 186, 85, 211, 1.0F},
    {"mediumpurple", 147, 112, 219, 1.0F},
    {"mediumseagreen", 60, 179, 113, 1.0F},
    {"mediumslateblue", 123, 104, 238, 1.0F},
    {"mediumspringgreen", 0, 250, 154, 1.0F},
    {"mediumturquoise", 72, 209, 204, 1.0F},
    {"mediumvioletred", 199, 21, 133, 1.0F},
    {"midnightblue", 25, 25, 112, 1.0F},
    {"mintcream", 245, 255, 250, 1.0F},
    {"mistyrose", 255, 228, 225, 1.0F},
    {"moccasin", 255, 228, 181, 1.0F},
    {"navajowhite", 255, 222, 173, 1.0F},
    {"navy", 0, 0, 128, 1.0F},
    {"oldlace", 253, 245, 230, 1.0F},
    {"olive", 128, 128, 0, 1.0F},
    {"olivedrab", 107, 142, 35, 1.0F},
    {"orange", 255, 165, 0, 1.0F},
    {"orangered", 255, 69, 0, 1.0F},
    {"orchid", 218, 112, 214, 1.0F},
    {"palegoldenrod", 238, 232, 170, 1.0F},
    {"palegreen", 152, 251, 152, 1.0F},
    {"paleturquoise", 175, 238, 238, 1.0F},
    {"palevioletred", 219, 112, 147, 1.0F},
    {"papayawhip", 255, 239, 213, 1.0F},
    {"peachpuff", 255, 218, 185, 1.0F},
    {"peru", 205, 133, 63, 1.0F},
    {"pink", 255, 192, 203, 1.0F},
    {"plum", 221, 160, 221, 1.0F},
    {"powderblue", 176, 224, 230, 1.0F},
    {"purple", 128, 0, 128, 1.0F},
    {"red", 255, 0, 0, 1.0F},
    {"rosybrown", 188, 143, 143, 1.0F},
    {"royalblue", 65, 105, 225, 1.0F},
    {"saddlebrown", 139, 69, 19, 1.0F},
    {"salmon", 250, 128, 114, 1.0F},
    {"sandybrown", 244, 164, 96, 1.0F},
    {"seagreen", 46, 139, 87, 1.0F},
    {"seashell", 255, 245, 238, 1.0F},
    {"sienna", 160, 82, 45, 1.0F},
    {"silver", 192, 192, 192, 1.0F},
    {"skyblue", 135, 206, 235, 1.0F},
    {"slateblue", 106, 90, 205, 1.0F},
    {"slategray", 112, 128, 144, 1.0F},
    {"slategrey", 112, 128, 144, 1.0F},
    {"snow", 255, 250, 250, 1.0F},
    {"springgreen", 0, 255, 127, 1.0F},
    {"steelblue", 70, 130, 180, 1.0F},
    {"tan", 210, 180, 140, 1.0F},
    {"teal", 0, 128, 128, 1.0F},
    {"thistle", 216, 191, 216, 1.0F},
    {"tomato", 255, 99, 71, 1.0F},
    {"turquoise", 64, 224, 208, 1.0F},
    {"violet", 238, 130, 238, 1.0F},
    {"wheat", 245, 222, 179, 1.0F},
    {"white", 255, 255, 255, 1.0F},
    {"whitesmoke", 245, 245, 245, 1.0F},
    {"yellow", 255, 255, 0, 1.0F},
    {"yellowgreen", 154, 205, 50, 1.0F},
};

constexpr size_t kNamedColorCount = sizeof(kNamedColors) / sizeof(kNamedColors[0]);

// NaN is handled first because both comparisons are false for it, so it would otherwise pass
// through unchanged.
float clamp01(float v) {
  if (std::isnan(v)) return 0.0F;
  return v < 0.0F ? 0.0F : (v > 1.0F ? 1.0F : v);
}

// Rounds halves away from zero, so 127.5 becomes 128. The NaN test and the clamp come before the
// cast because converting a float that does not fit a uint8_t is undefined.
uint8_t clampByte(float v) {
  if (std::isnan(v)) return 0;
  float r = std::round(v);
  return static_cast<uint8_t>(r < 0.0F ? 0.0F : (r > 255.0F ? 255.0F : r));
}

// The empty test guards back(), which is undefined on an empty string.
bool endsWithPercent(const std::string& s) { return !s.empty() && s.back() == '%'; }

}  // namespace

// The table is static, so the pointer stays valid and the caller must not free it. A null `count`
// is accepted.
const CssNamedColor* getCssNamedColors(size_t* count) {
  if (count) *count = kNamedColorCount;
  return kNamedColors;
}

// "1,,2" gives "1", "" and "2", while an empty text gives no parts at all, so "rgb()" fails the
// parser's parameter count.
std::vector<std::string> splitCssText(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, delimiter)) parts.push_back(item);
  return parts;
}

// strtof returns 0 when no number can be read, so an empty or wordy argument becomes 0. "150%" is
// 1.5 before the clamp and 1 after it.
float parseCssFloat(const std::string& text) {
  if (endsWithPercent(text)) {
    std::string number = text.substr(0, text.size() - 1);
    return clamp01(strtof(number.c_str(), nullptr) / 100.0F);
  }
  return clamp01(strtof(text.c_str(), nullptr));
}

// The two forms differ in precision: a percentage is scaled and rounded, so "20%" gives 51, while
// a plain number is read as an integer and loses its fraction, so "12.9" gives 12.
uint8_t parseCssInt(const std::string& text) {
  if (endsWithPercent(text)) {
    std::string number = text.substr(0, text.size() - 1);
    return clampByte(strtof(number.c_str(), nullptr) / 100.0F * 255.0F);
  }
  // strtoll saturates at the ends of long long on overflow, so a very long number still clamps to
  // 0 or 255.
  long long v = strtoll(text.c_str(), nullptr, 10);
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Hue is in turns, not degrees. Over one turn the channel climbs from m1 to m2 in the first sixth,
// stays at m2 until a half, falls back by two thirds and rests at m1. With m1 = 0 and m2 = 1, a
// hue of 1/12 gives 0.5. A single wrap is enough because the parser passes a hue in 0..1 shifted
// by at most a third.
float cssHueToRgb(float m1, float m2, float h) {
  if (h < 0.0F) {
    h += 1.0F;
  } else if (h > 1.0F) {
    h -= 1.0F;
  }
  if (h * 6.0F < 1.0F) return m1 + (m2 - m1) * h * 6.0F;
  if (h * 2.0F < 1.0F) return m2;
  if (h * 3.0F < 2.0F) return m1 + (m2 - m1) * (2.0F / 3.0F - h) * 6.0F;
  return m1;
}

CssColor parseCssColor(const std::string& input) {
  std::string str;
  str.reserve(input.size());
  for (char c : input) {
    if (c == ' ') continue;
    // The cast matters: tolower is undefined for a negative char other than EOF, which bytes of
    // non-ASCII text can be.
    str.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // Opaque black until a form is fully accepted; the early returns below hand it back unchanged.
  CssColor out;

  for (const auto& named : kNamedColors) {
    if (str == named.name) return CssColor{named.r, named.g, named.b, named.a};
  }

  if (!str.empty() && str[0] == '#') {
    // Only three or six digits are taken; any other length, such as "#ff", leaves the default.
    if (str.size() == 4) {
      long v = strtol(str.substr(1, 3).c_str(), nullptr, 16);
      // strtol accepts a sign, so "#-12" yields a negative value, which this test turns away.
      if (v >= 0 && v <= 0xFFF) {
        // Multiplying by 17 doubles the hex digit: 0x8 becomes 136, which is 0x88, and 0xF becomes
        // 255.
        out.r = static_cast<uint8_t>(((v & 0xF00) >> 8) * 17);
        out.g = static_cast<uint8_t>(((v & 0x0F0) >> 4) * 17);
        out.b = static_cast<uint8_t>((v & 0x00F) * 17);
      }
    } else if (str.size() == 7) {
      long v = strtol(str.substr(1, 6).c_str(), nullptr, 16);
      if (v >= 0 && v <= 0xFFFFFF) {
        out.r = static_cast<uint8_t>((v & 0xFF0000) >> 16);
        out.g = static_cast<uint8_t>((v & 0x00FF00) >> 8);
        out.b = static_cast<uint8_t>(v & 0x0000FF);
      }
    }
    return out;
  }

  size_t open = str.find('(');
  size_t close = str.find(')');
  // The first ')' must also be the last character, so nested parentheses or text after the call
  // are refused.
  if (open == std::string::npos || close == std::string::npos || close + 1 != str.size() || close < open) {
    return out;
  }
  std::string name = str.substr(0, open);
  std::vector<std::string> params = splitCssText(str.substr(open + 1, close - open - 1), ',');
  // Stays 1 for rgb() and hsl(), which take no alpha.
  float alpha = 1.0F;

  if (name == "rgba" || name == "rgb") {
    if (name == "rgba") {
      // The count is checked before any params[i] is read; indexing past the end of the vector
      // would be undefined.
      if (params.size() != 4) return out;
      alpha = parseCssFloat(params[3]);
    } else if (params.size() != 3) {
      return out;
    }
    out.r = parseCssInt(params[0]);
    out.g = parseCssInt(params[1]);
    out.b = parseCssInt(params[2]);
    out.a = alpha;
    return out;
  }

  if (name == "hsla" || name == "hsl") {
    if (name == "hsla") {
      if (params.size() != 4) return out;
      alpha = clamp01(parseCssFloat(params[3]));
    } else if (params.size() != 3) {
      return out;
    }
    // Degrees to turns: 120 becomes 1/3.
    float h = strtof(params[0].c_str(), nullptr) / 360.0F;
    // Bring the hue into 0..1. Stepping by 1 never ends for huge or infinite hues; the remainder
    // gives the same colour.
    if (!std::isfinite(h)) {
      h = 0.0F;
    } else if (h < 0.0F || h > 1.0F) {
      // Subtracting the floor works for both signs: 480 degrees is 1.333 turns and becomes 0.333,
      // and -90 degrees is -0.25 and becomes 0.75. Exactly 360 degrees stays at 1, which
      // cssHueToRgb treats as the same hue as 0.
      h -= std::floor(h);
    }
    // Saturation and lightness are meant as percentages: "50%" gives 0.5, but a bare "50" clamps
    // to 1.
    float s = parseCssFloat(params[1]);
    float l = parseCssFloat(params[2]);
    // m2 is the highest channel value and m1 the lowest, placed evenly around the lightness. Zero
    // saturation makes both equal to l, which is a grey whatever the hue.
    float m2 = l <= 0.5F ? l * (s + 1.0F) : l + s - l * s;
    float m1 = l * 2.0F - m2;
    // Red reads the hue curve a third of a turn ahead and blue a third behind. For
    // hsl(120,100%,25%), m2 is 0.5 and m1 is 0; green gets 0.5 * 255 = 127.5, rounded to 128, and
    // the others get 0, the same colour as the name "green".
    out.r = clampByte(cssHueToRgb(m1, m2, h + 1.0F / 3.0F) * 255.0F);
    out.g = clampByte(cssHueToRgb(m1, m2, h) * 255.0F);
    out.b = clampByte(cssHueToRgb(m1, m2, h - 1.0F / 3.0F) * 255.0F);
    out.a = alpha;
    return out;
  }
  // Reached by a well-formed call with an unknown function name.
  return out;
}

}  // namespace qn
