#pragma once
// NSString's text model where lengths and indexes matter: a string of UTF-16 code units, as the platform
// keeps it, made from and turned back into UTF-8. Text inputs measure and cut text with it, so an emoji
// outside the Basic Multilingual Plane counts 2 and a cut never splits a user-perceived character.
#include <cstddef>
#include <cstdint>
#include <string>

namespace foundation {

using NSUInteger = unsigned long;
constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(INT64_MAX);

struct NSRange {
  NSUInteger location{0};
  NSUInteger length{0};
  bool operator==(const NSRange& o) const { return location == o.location && length == o.length; }
  bool operator!=(const NSRange& o) const { return !(*this == o); }
};
inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return NSRange{location, length}; }
inline NSUInteger NSMaxRange(NSRange r) { return r.location + r.length; }

class NSString {
 public:
  NSString() = default;
  // From UTF-8 (stringWithUTF8String:); malformed bytes become U+FFFD, as the platform's decoding does.
  NSString(const std::string& utf8);  // NOLINT: converting, like a literal @"..."
  NSString(const char* utf8);         // NOLINT
  static NSString fromUTF16(std::u16string units);

  // Number of UTF-16 code units.
  NSUInteger length() const { return _units.size(); }
  uint16_t characterAtIndex(NSUInteger index) const { return _units[index]; }
  // UTF-8; an unpaired surrogate becomes U+FFFD.
  std::string UTF8String() const;
  const std::u16string& utf16() const { return _units; }

  // Out-of-range indexes are clamped (the platform raises; callers here never pass them on purpose).
  NSString substringToIndex(NSUInteger index) const;
  NSString substringFromIndex(NSUInteger index) const;
  NSString substringWithRange(NSRange range) const;
  NSString stringByReplacingCharactersInRange_withString(NSRange range, const NSString& replacement) const;
  // The user-perceived character (grapheme cluster: surrogate pairs, combining marks, emoji sequences,
  // regional-indicator flags) that contains the code unit at index. Index must be below length.
  NSRange rangeOfComposedCharacterSequenceAtIndex(NSUInteger index) const;

  bool isEqualToString(const NSString& other) const { return _units == other._units; }
  bool operator==(const NSString& other) const { return _units == other._units; }
  bool operator!=(const NSString& other) const { return _units != other._units; }

 private:
  std::u16string _units;
};

// UTF-16 length of UTF-8 text.
NSUInteger utf16Length(const std::string& utf8);

}  // namespace foundation
