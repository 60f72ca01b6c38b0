/*
 * Converts text between UTF-8 and UTF-16 and cuts it by UTF-16 offsets. UTF-8 input is decoded
 * once, at construction; the later operations work on the stored code units, and UTF8String
 * encodes them again. Grapheme lookup takes a detour: the units become temporary UTF-8 for pango,
 * and a table of offsets leads from its code points back to UTF-16 positions.
 */
#include "foundation/NSString.h"

#include <pango/pango.h>

#include <algorithm>
#include <vector>

namespace foundation {

namespace {

// Expects a code point no higher than U+10FFFF. U+1F600 less 0x10000 is 0xF600, whose upper bits
// (0x3D) and lower ten (0x200) give the pair D83D DE00.
void appendUTF16(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Surrogates are not rejected here, so callers substitute U+FFFD first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string decodeUTF8(const std::string& s) {
  std::u16string out;
  // The byte count is an upper bound on the units: four bytes yield two units, and shorter
  // sequences or a malformed byte yield one.
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    }
    // A length of 0 marks a byte that cannot lead a sequence. Checking the end here keeps the
    // continuation loop within the string.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      ok = false;
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
      // Only one byte is skipped, so valid text after a broken sequence survives: E2 82 41 becomes
      // U+FFFD, U+FFFD, "A".
      ++i;
      continue;
    }
    appendUTF16(out, cp);
    i += len;
  }
  return out;
}

// Code points of the text with the UTF-16 offset each starts at.
struct CodePoints {
  std::string utf8;                 // what pango segments
  std::vector<NSUInteger> offsets;  // UTF-16 offset of each code point, plus the end
};

// For "a", U+1F600, "b" the offsets are 0, 1, 3, 4.
CodePoints codePoints(const std::u16string& units) {
  CodePoints cps;
  for (size_t i = 0; i < units.size();) {
    cps.offsets.push_back(i);
    char16_t u = units[i];
    uint32_t cp = u;
    size_t len = 1;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      len = 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // An unpaired surrogate still yields exactly one code point, which keeps the UTF-8 valid and
      // the offsets in step with pango's characters.
      cp = 0xFFFD;
    }
    appendUTF8(cps.utf8, cp);
    i += len;
  }
  cps.offsets.push_back(units.size());
  return cps;
}

}  // namespace

NSString::NSString(const std::string& utf8) : _units(decodeUTF8(utf8)) {}
// Constructing std::string from a null pointer is undefined, so null becomes empty text.
NSString::NSString(const char* utf8) : _units(decodeUTF8(utf8 != nullptr ? std::string(utf8) : std::string())) {}

NSString NSString::fromUTF16(std::u16string units) {
  NSString s;
  // The units are stored unchecked, so unpaired surrogates can be present.
  s._units = std::move(units);
  return s;
}

std::string NSString::UTF8String() const {
  std::string out;
  out.reserve(_units.size());
  for (size_t i = 0; i < _units.size(); ++i) {
    char16_t u = _units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < _units.size() && _units[i + 1] >= 0xDC00 && _units[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (_units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

NSString NSString::substringToIndex(NSUInteger index) const {
  return fromUTF16(_units.substr(0, std::min<NSUInteger>(index, _units.size())));
}

NSString NSString::substringFromIndex(NSUInteger index) const {
  // substr throws when its start lies past the end; the clamp yields an empty string instead.
  return fromUTF16(_units.substr(std::min<NSUInteger>(index, _units.size())));
}

NSString NSString::substringWithRange(NSRange range) const {
  NSUInteger start = std::min<NSUInteger>(range.location, _units.size());
  // Subtracting the clamped start cannot underflow, and location plus length is never summed, so
  // it cannot overflow. With 5 units, {3, 10} becomes {3, 2}.
  NSUInteger len = std::min<NSUInteger>(range.length, _units.size() - start);
  return fromUTF16(_units.substr(start, len));
}

NSString NSString::stringByReplacingCharactersInRange_withString(NSRange range, const NSString& replacement) const {
  NSUInteger start = std::min<NSUInteger>(range.location, _units.size());
  NSUInteger len = std::min<NSUInteger>(range.length, _units.size() - start);
  std::u16string out = _units;
  // A zero length inserts, and a location at or past the end appends.
  out.replace(start, len, replacement._units);
  return fromUTF16(std::move(out));
}

NSRange NSString::rangeOfComposedCharacterSequenceAtIndex(NSUInteger index) const {
  if (index >= _units.size()) return NSMakeRange(_units.size(), 0);
  CodePoints cps = codePoints(_units);
  const int count = static_cast<int>(cps.offsets.size()) - 1;
  // Grapheme boundaries are pango's cursor positions (Unicode text segmentation).
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(count) + 1);
  // Pango needs one attribute per character plus one for the position after the last.
  pango_get_log_attrs(cps.utf8.c_str(), static_cast<int>(cps.utf8.size()), -1, pango_language_from_string("en"),
                      attrs.data(), count + 1);
  // The last offset not above index belongs to the code point containing it: with offsets 0, 1, 3,
  // 4, index 2 gives code point 1.
  int cp = static_cast<int>(std::upper_bound(cps.offsets.begin(), cps.offsets.end(), index) - cps.offsets.begin()) - 1;
  int start = cp;
  while (start > 0 && !attrs[static_cast<size_t>(start)].is_cursor_position) --start;
  // For "e" plus U+0301, index 1 walks back to 0 and forward to 2, giving {0, 2}.
  int end = cp + 1;
  while (end < count && !attrs[static_cast<size_t>(end)].is_cursor_position) ++end;
  NSUInteger from = cps.offsets[static_cast<size_t>(start)];
  return NSMakeRange(from, cps.offsets[static_cast<size_t>(end)] - from);
}

NSUInteger utf16Length(const std::string& utf8) { return NSString(utf8).length(); }

}  // namespace foundation
