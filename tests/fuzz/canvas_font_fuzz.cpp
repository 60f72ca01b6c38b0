// Canvas font strings (ctx.font) and font sources (jsb.loadFont's url('...')), texts a script gives in any
// length. Properties: on texts short enough for a backtracking search, the one-pass readers find exactly
// what the regular expressions they stand for find; on every text, what they return sits in the text
// where it says (the family and size inside the font, the path between url(' and ')), and long texts
// cost no stack (the target's -max_len reaches the lengths that ran the old search out of stack).
#include <regex>
#include <string>

#include "FuzzSupport.h"
#include "platform/canvas/FontText.h"

namespace {

constexpr size_t kCompareUpTo = 200;  // std::regex recurses per character; fine at this length

void checkFont(const std::string& text) {
  const qn::canvas::FontMatch m = qn::canvas::matchFont(text);
  if (m.matched) {
    const size_t px = text.find(m.size + "px");
    qn::fuzz::check(!m.size.empty() && px != std::string::npos, "font: the size is not in the text", m.size);
    qn::fuzz::check(!m.family.empty() && text.find(m.family, px) != std::string::npos,
                    "font: the family is not after the size", m.family);
    qn::fuzz::check(m.size.find_first_not_of("0123456789.") == std::string::npos, "font: the size is not a number",
                    m.size);
  } else {
    qn::fuzz::check(m.size.empty() && m.family.empty() && !m.bold, "font: no match but parts set");
  }
  if (text.size() > kCompareUpTo) return;
  static const std::regex re("(bold)?\\s*((\\d+)([\\.]\\d+)?)px\\s+([\\w-]+|\"[\\w -]+\"$)");
  std::smatch want;
  const bool found = std::regex_search(text, want, re);
  qn::fuzz::check(found == m.matched, "font: matched differently from the regular expression", text);
  if (!found) return;
  qn::fuzz::check(m.bold == want[1].matched, "font: bold differs", text);
  qn::fuzz::check(m.size == want[2].str(), "font: size differs", text);
  qn::fuzz::check(m.family == want[5].str(), "font: family differs", text);
}

void checkSource(const std::string& text) {
  const std::string path = qn::canvas::fontSourcePath(text);
  if (!path.empty()) {
    const size_t url = text.find("url(");
    qn::fuzz::check(url != std::string::npos && text.find(path, url) != std::string::npos,
                    "source: the path is not after url(", path);
    qn::fuzz::check(path.find_first_of("\n\r") == std::string::npos, "source: the path holds a line break", path);
  }
  if (text.size() > kCompareUpTo) return;
  static const std::regex re(R"(url\(\s*'\s*(.*?)\s*'\s*\))");
  std::smatch want;
  const std::string expected = std::regex_search(text, want, re) ? want[1].str() : std::string();
  qn::fuzz::check(path == expected, "source: path differs from the regular expression", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    checkSource(text);
  } else {
    checkFont(text);
  }
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::writeSeed(dir, "font", std::string(1, '\0') + "bold 12.5px Helvetica");
  qn::fuzz::writeSeed(dir, "font-quoted", std::string(1, '\0') + "italic 14px \"My Font\"");
  qn::fuzz::writeSeed(dir, "font-long", std::string(1, '\0') + std::string(100000, '1') + "px Arial");
  qn::fuzz::writeSeed(dir, "font-blanks", std::string(1, '\0') + "bold" + std::string(10000, ' ') + "12px");
  qn::fuzz::writeSeed(dir, "source", std::string("\1src: url(  ' fonts/a.ttf '  ) format('truetype')"));
  qn::fuzz::writeSeed(dir, "source-long", "\1url('" + std::string(100000, 'a') + "')");
}
