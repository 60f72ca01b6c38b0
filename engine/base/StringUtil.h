#pragma once
// Text helpers: printf-style formatting into a std::string, splitting at delimiter characters, removal
// of invalid UTF-8 sequences, and StringHandle (an entry of a string pool).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

class StringUtil {
 public:
  // Formats through a 4,096-byte stack buffer; output longer than 4,094 characters is cut there.
  static std::string format(const char* fmt, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 1, 2)))
#endif
      ;
  // Formats through a 102,400-byte heap buffer (cut at 102,399 characters); empty when it cannot be
  // allocated.
  static std::string formatLarge(const char* fmt, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 1, 2)))
#endif
      ;
  // Splits at any of the delimiter characters; leading, trailing and repeated delimiters produce no
  // empty parts. maxSplits 0 means unlimited; otherwise the rest after maxSplits splits is one part.
  static std::vector<std::string> split(const std::string& text, const std::string& delimiters,
                                        unsigned int maxSplits = 0);
};

// True when the bytes form one well-formed UTF-8 sequence of `length` bytes (1 to 4).
bool isLegalUTF8Sequence(const unsigned char* bytes, size_t length);

// True when the whole text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(const std::string& text);

// Appends the legal UTF-8 sequences of `input` to `output`, skipping invalid lead bytes one at a time.
void removeInvalidUTF8(const std::string& input, std::string& output);

struct StringHandle {
  int32_t handle{-1};
  const char* str{nullptr};

  StringHandle() = default;
  StringHandle(int32_t h, const char* s) : handle(h), str(s) {}
  bool isValid() const { return handle >= 0; }
  bool operator==(const StringHandle& o) const { return handle == o.handle; }
  bool operator!=(const StringHandle& o) const { return handle != o.handle; }
  bool operator<(const StringHandle& o) const { return handle < o.handle; }
};

}  // namespace qn
