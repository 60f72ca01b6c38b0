#include "spine/SpineString.h"

#include <cstring>

#include "spine/Extension.h"

namespace spine {

String::String(const char* chars, bool own) {
  if (chars == nullptr) return;
  if (own) {
    this->own(const_cast<char*>(chars));
  } else {
    assign(chars, std::strlen(chars));
  }
}

String::String(const String& other) { assign(other._buffer, other._length); }

String::String(String&& other) noexcept : _length(other._length), _buffer(other._buffer) {
  other._length = 0;
  other._buffer = nullptr;
}

String::~String() { clear(); }

String& String::operator=(const String& other) {
  if (this != &other && _buffer != other._buffer) assign(other._buffer, other._length);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    clear();
    _length = other._length;
    _buffer = other._buffer;
    other._length = 0;
    other._buffer = nullptr;
  }
  return *this;
}

String& String::operator=(const char* chars) {
  // Assigning the string's own characters changes nothing (and must not free them first).
  if (chars == _buffer) return *this;
  if (chars == nullptr) {
    clear();
  } else {
    assign(chars, std::strlen(chars));
  }
  return *this;
}

void String::own(char* chars) {
  if (chars == _buffer) return;
  clear();
  if (chars == nullptr) return;
  _length = std::strlen(chars);
  _buffer = chars;
}

char* String::release() {
  char* b = _buffer;
  _buffer = nullptr;
  _length = 0;
  return b;
}

String& String::append(const char* chars) {
  if (chars == nullptr) return *this;
  const size_t extra = std::strlen(chars);
  if (extra == 0) return *this;
  // Copy first: chars may point into this string's own buffer.
  char* joined = SpineExtension::alloc<char>(_length + extra + 1, __FILE__, __LINE__);
  if (joined == nullptr) return *this;
  if (_length > 0) std::memcpy(joined, _buffer, _length);
  std::memcpy(joined + _length, chars, extra);
  joined[_length + extra] = '\0';
  clear();
  _buffer = joined;
  _length = std::strlen(joined);
  return *this;
}

String& String::append(const String& other) { return append(other._buffer); }

bool String::startsWith(const String& prefix) const {
  if (prefix._length > _length) return false;
  return prefix._length == 0 || std::memcmp(_buffer, prefix._buffer, prefix._length) == 0;
}

bool operator==(const String& a, const String& b) {
  if (a._length != b._length) return false;
  return a._length == 0 || std::memcmp(a._buffer, b._buffer, a._length) == 0;
}

void String::assign(const char* chars, size_t length) {
  // An empty text keeps a one-byte buffer: scripts tell the set empty string from the unset one.
  if (chars == nullptr) {
    clear();
    return;
  }
  // Copy before freeing: chars may lie inside the current buffer.
  char* copy = SpineExtension::alloc<char>(length + 1, __FILE__, __LINE__);
  if (copy == nullptr) return;  // out of memory: the string keeps its text
  std::memcpy(copy, chars, length);
  copy[length] = '\0';
  clear();
  _buffer = copy;
  _length = length;
}

void String::clear() {
  if (_buffer != nullptr) SpineExtension::free(_buffer, __FILE__, __LINE__);
  _buffer = nullptr;
  _length = 0;
}

}  // namespace spine
