// CSS colour texts: any text gives a colour with alpha in 0..1 (never NaN), and colours written back as
// "#rrggbb" and "rgba(r,g,b,a)" read back as themselves.
#include <cmath>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "base/CssColor.h"

// Whatever text comes in, the colour parsed from it is the reference value. It is written out in
// two notations, and each must parse back to the same channels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qn::CssColor c = qn::parseCssColor(text);
  qn::fuzz::check(!std::isnan(c.a) && c.a >= 0.0F && c.a <= 1.0F, "css: alpha outside 0..1", text);

  char buf[64];
  // The digits mix lower and upper case, so both spellings of a to f must be read alike. This form
  // has no alpha, hence the fixed 1.0 expected below.
  snprintf(buf, sizeof(buf), "#%02x%02X%02x", c.r, c.g, c.b);
  qn::CssColor hex = qn::parseCssColor(buf);
  qn::fuzz::check(hex.r == c.r && hex.g == c.g && hex.b == c.b && hex.a == 1.0F, "css: #rrggbb round trip", buf);
  // Six decimals move alpha by at most about 5e-7, well inside the 1e-5 tolerance. Capitals and
  // uneven blanks must not matter to the parser.
  snprintf(buf, sizeof(buf), "RGBA( %d, %d ,%d, %.6f)", c.r, c.g, c.b, static_cast<double>(c.a));
  qn::CssColor rgba = qn::parseCssColor(buf);
  qn::fuzz::check(rgba.r == c.r && rgba.g == c.g && rgba.b == c.b && std::fabs(rgba.a - c.a) < 1e-5F,
                  "css: rgba() round trip", buf);
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const char* seeds[] = {"transparent", "DarkSlateGray", "#fa0", "#12ab9F", "rgb(255, 0, 10)", "rgba(1,2,3,0.5)",
                         "rgb(50%,10%,0%)", "hsl(120, 100%, 50%)", "hsla(-400, 50%, 25%, 50%)", "hsl(1e39,1,1)",
                         "rgba(1,2,3)", "#xyz"};
  int i = 0;
  for (const char* s : seeds) qn::fuzz::writeSeed(dir, "seed" + std::to_string(i++), std::string(s));
}
