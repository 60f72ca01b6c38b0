#pragma once
// CSS colour texts for the 2D canvas: named colours (CSS Color Level 3 keywords and "transparent"),
// #rgb, #rrggbb, rgb(), rgba(), hsl() and hsla(). Unreadable text gives opaque black; nothing fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

struct CssColor {
  uint8_t r{0};
  uint8_t g{0};
  uint8_t b{0};
  float a{1.0F};
};

struct CssNamedColor {
  const char* name;
  uint8_t r;
  uint8_t g;
  uint8_t b;
  float a;
};

CssColor parseCssColor(const std::string& text);
// A number in 0..1; "50%" is 0.5.
float parseCssFloat(const std::string& text);
// A channel in 0..255; "50%" is 128.
uint8_t parseCssInt(const std::string& text);
// One channel of the HSL conversion.
float cssHueToRgb(float m1, float m2, float h);
// Splits at one character, keeping empty parts (a final empty part after a trailing delimiter is not
// produced, as a line reader would).
std::vector<std::string> splitCssText(const std::string& text, char delimiter);

// The named-colour table, "transparent" first; `count` receives its length (148).
const CssNamedColor* getCssNamedColors(size_t* count);

}  // namespace qn
