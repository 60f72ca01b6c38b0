#pragma once
// The runtime's string: a length and an owned, NUL-terminated buffer whose memory comes from the extension.
// The buffer is null only for the unset string; "" holds a buffer of its own, so the two stay apart.
#include <cstddef>

namespace spine {

class String {
 public:
  String() = default;
  // Copies the text up to its first NUL; null gives the unset string (no buffer), "" an empty one. With own
  // true the string takes over `chars` (which must come from the extension) instead of copying it.
  String(const char* chars, bool own = false);
  String(const String& other);
  String(String&& other) noexcept;
  ~String();

  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char* chars);

  size_t length() const { return _length; }
  bool isEmpty() const { return _length == 0; }
  // The characters, or null for the unset string.
  const char* buffer() const { return _buffer; }

  // Takes over chars (from the extension, NUL-terminated) after freeing the current buffer.
  void own(char* chars);
  // Hands the buffer to the caller (who frees it through the extension); the string becomes empty.
  char* release();

  String& append(const char* chars);
  String& append(const String& other);
  bool startsWith(const String& prefix) const;

  friend bool operator==(const String& a, const String& b);
  friend bool operator!=(const String& a, const String& b) { return !(a == b); }

 private:
  void assign(const char* chars, size_t length);
  void clear();

  size_t _length{0};
  char* _buffer{nullptr};
};

}  // namespace spine
