#include "platform/canvas/FontText.h"

#include <vector>

namespace qn {
namespace canvas {

namespace {

// The character classes of the ECMAScript grammar for char (classic locale).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// runEnd[i]: the end of the run of characters of one class starting at i (i itself when s[i] is not in
// it); runEnd[n] == n. Filled from the right, so each start is answered in constant time.
template <typename In>
std::vector<size_t> runEnds(const std::string& s, In in) {
  std::vector<size_t> end(s.size() + 1);
  end[s.size()] = s.size();
  for (size_t i = s.size(); i-- > 0;) end[i] = in(s[i]) ? end[i + 1] : i;
  return end;
}

}  // namespace

FontMatch matchFont(const std::string& s) {
  const size_t n = s.size();
  const std::vector<size_t> blanks = runEnds(s, isBlank);
  const std::vector<size_t> digits = runEnds(s, isDigit);
  const std::vector<size_t> names = runEnds(s, [](char c) { return isWord(c) || c == '-'; });
  const std::vector<size_t> quoted = runEnds(s, [](char c) { return isWord(c) || c == '-' || c == ' '; });
  // Every part of the pattern but the optional "bold" takes all it can and nothing it gives back could
  // let the rest match, so from each start there is one candidate, checked in constant time.
  for (size_t p = 0; p < n; ++p) {
    const bool bold = s.compare(p, 4, "bold") == 0;
    const size_t r = blanks[bold ? p + 4 : p];
    const size_t intEnd = digits[r];
    if (intEnd == r) continue;
    size_t numEnd = intEnd;
    if (intEnd + 1 < n && s[intEnd] == '.' && isDigit(s[intEnd + 1])) numEnd = digits[intEnd + 1];
    if (s.compare(numEnd, 2, "px") != 0) continue;
    const size_t f = blanks[numEnd + 2];
    if (f == numEnd + 2 || f >= n) continue;
    FontMatch m;
    if (names[f] > f) {
      m.family = s.substr(f, names[f] - f);
    } else if (s[f] == '"') {
      const size_t close = quoted[f + 1];
      if (close == f + 1 || close + 1 != n || s[close] != '"') continue;
      m.family = s.substr(f, close + 1 - f);
    } else {
      continue;
    }
    m.matched = true;
    m.bold = bold;
    m.size = s.substr(r, numEnd - r);
    return m;
  }
  return FontMatch();
}

std::string fontSourcePath(const std::string& s) {
  const size_t n = s.size();
  const std::vector<size_t> blanks = runEnds(s, isBlank);
  // closes[k]: the first k' >= k where blanks, a quote, blanks and ')' follow: where the shortest path
  // starting at or before k can end.
  std::vector<size_t> closes(n + 1, n + 1);
  for (size_t k = n + 1; k-- > 0;) {
    const size_t q = blanks[k];
    bool ends = false;
    if (q < n && s[q] == '\'') {
      const size_t r = blanks[q + 1];
      ends = r < n && s[r] == ')';
    }
    closes[k] = ends ? k : (k < n ? closes[k + 1] : n + 1);
  }
  // The path holds no line break ('.' matches none).
  std::vector<size_t> nextBreak(n + 1, n);
  for (size_t k = n; k-- > 0;) nextBreak[k] = (s[k] == '\n' || s[k] == '\r') ? k : nextBreak[k + 1];
  for (size_t p = s.find("url("); p != std::string::npos; p = s.find("url(", p + 1)) {
    const size_t q = blanks[p + 4];
    if (q >= n || s[q] != '\'') continue;
    const size_t a = blanks[q + 1];
    const size_t k = closes[a];
    if (k > n || k > nextBreak[a]) continue;
    return s.substr(a, k - a);
  }
  return std::string();
}

}  // namespace canvas
}  // namespace qn
