/*
 * Formats text through fixed-size buffers, splits it, and checks or filters UTF-8. Both format
 * functions hand their buffer and va_list to formatInto, which turns vsnprintf's result into a
 * string. isValidUTF8 and removeInvalidUTF8 walk the bytes by taking a length from the lead byte
 * and leave the verdict on each sequence to isLegalUTF8Sequence.
 */
#include "base/StringUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qn {

namespace {
constexpr size_t kFormatBuffer = 4096;
constexpr size_t kFormatLimit = 4095;  // at most 4,094 characters plus the terminator
constexpr size_t kFormatLargeBuffer = 102400;

std::string formatInto(char* buf, size_t limit, const char* fmt, va_list args) {
  int n = vsnprintf(buf, limit, fmt, args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the full text would need, so a cut result has to be clamped: with
  // limit 4095 and n = 5000, len is 4094.
  size_t len = static_cast<size_t>(n) < limit ? static_cast<size_t>(n) : limit - 1;
  return std::string(buf, len);
}
}  // namespace

std::string StringUtil::format(const char* fmt, ...) {
  char buf[kFormatBuffer];
  va_list args;
  va_start(args, fmt);
  std::string out = formatInto(buf, kFormatLimit, fmt, args);
  va_end(args);
  return out;
}

std::string StringUtil::formatLarge(const char* fmt, ...) {
  std::unique_ptr<char, decltype(&free)> buf(static_cast<char*>(malloc(kFormatLargeBuffer)), &free);
  if (!buf) return std::string();
  va_list args;
  va_start(args, fmt);
  std::string out = formatInto(buf.get(), kFormatLargeBuffer, fmt, args);
  va_end(args);
  return out;
}

std::vector<std::string> StringUtil::split(const std::string& text, const std::string& delimiters,
                                           unsigned int maxSplits) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  parts.reserve(maxSplits ? maxSplits + 1 : 16);
  size_t start = 0;
  unsigned int splits = 0;
  do {
    size_t pos = text.find_first_of(delimiters, start);
    if (pos == start) {
      start = pos + 1;  // no empty part
    } else if (pos == std::string::npos || (maxSplits && splits == maxSplits)) {
      // With maxSplits 1, "a,b,c" gives "a" first; the second pass lands here and keeps "b,c"
      // whole.
      parts.emplace_back(text, start);
      break;
    } else {
      parts.emplace_back(text, start, pos - start);
      start = pos + 1;
    }
    // Jumps over a run of delimiters; npos means only delimiters were left, so a trailing one adds
    // no part.
    start = text.find_first_not_of(delimiters, start);
    ++splits;
  } while (start != std::string::npos);
  return parts;
}

bool isLegalUTF8Sequence(const unsigned char* s, size_t length) {
  if (length < 1 || length > 4) return false;
  unsigned char lead = s[0];
  if (length == 1) return lead < 0x80;
  // 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 would start overlong forms, and leads
  // above 0xF4 encode values past U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return false;
  // The lead byte must announce exactly this length.
  size_t expect = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (expect != length) return false;
  for (size_t i = 1; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return false;
  }
  unsigned char b1 = s[1];
  // Four leads narrow the second byte further: 0xE0 and 0xF0 to shut out overlong forms, 0xED
  // surrogates, 0xF4 values past U+10FFFF.
  switch (lead) {
    case 0xE0:
      return b1 >= 0xA0;
    case 0xED:
      return b1 <= 0x9F;
    case 0xF0:
      return b1 >= 0x90;
    case 0xF4:
      return b1 <= 0x8F;
    default:
      return true;
  }
}

bool isValidUTF8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    // The length the lead byte announces; a byte that cannot lead fails in isLegalUTF8Sequence.
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The size test comes first, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (n > size - i || !isLegalUTF8Sequence(bytes + i, n)) return false;
    i += n;
  }
  return true;
}

void removeInvalidUTF8(const std::string& input, std::string& output) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  size_t size = input.size();
  size_t i = 0;
  output.reserve(output.size() + size);
  while (i < size) {
    unsigned char lead = bytes[i];
    size_t n = lead <= 0xBF ? 1 : lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : lead <= 0xF7 ? 4 : lead <= 0xFB ? 5 : 6;
    if (n <= size - i && isLegalUTF8Sequence(bytes + i, n)) {
      output.append(input, i, n);
      i += n;
    } else {
      // Dropping a single byte lets a good character behind a broken one survive: E2 82 41 loses
      // E2, then 82, and keeps 41.
      ++i;
    }
  }
}

}  // namespace qn
