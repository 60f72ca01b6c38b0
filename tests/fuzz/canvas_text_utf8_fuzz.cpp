// The UTF-8 cleaning canvas text goes through before it is measured and drawn (script strings, network
// text). Properties, against a validator of this file's own: the output is well-formed UTF-8, it is the
// input with bytes left out (a subsequence), valid input comes out unchanged, and cleaning twice changes
// nothing.
#include <string>

#include "FuzzSupport.h"
#include "base/StringUtil.h"

namespace {

// Length of the well-formed sequence at s[i] (RFC 3629: no overlongs, no surrogates, at most U+10FFFF),
// or 0.
size_t sequenceAt(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

bool wellFormed(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isSubsequence(const std::string& part, const std::string& whole) {
  size_t k = 0;
  for (size_t i = 0; i < whole.size() && k < part.size(); ++i) k += whole[i] == part[k] ? 1 : 0;
  return k == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string clean;
  qn::removeInvalidUTF8(input, clean);
  qn::fuzz::check(wellFormed(clean), "utf8: the cleaned text is not well-formed");
  qn::fuzz::check(isSubsequence(clean, input), "utf8: the cleaned text is not the input with bytes left out");
  if (wellFormed(input)) qn::fuzz::check(clean == input, "utf8: well-formed text was changed");
  std::string again;
  qn::removeInvalidUTF8(clean, again);
  qn::fuzz::check(again == clean, "utf8: cleaning twice changed the text");
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::writeSeed(dir, "mixed", std::string("a\xF0\x9F\x98\x80" "e\xCC\x81 \xE4\xBD\xA0\xE5\xA5\xBD"));
  qn::fuzz::writeSeed(dir, "broken", std::string("\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82 \x80\xFF ok"));
}
