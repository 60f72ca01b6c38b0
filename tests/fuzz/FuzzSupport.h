#pragma once
// What every fuzz target shares: the libFuzzer entry points, optional start-up and seed hooks, a reader that
// splits the input into typed pieces, and a check that stops the run on a broken property (so the input is
// kept as a finding, like a crash).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

// Optional, defined by a target: start-up work (quiet logs, scratch directories). Returning non-zero stops.
extern "C" int QuarnFuzzInitialize(int* argc, char*** argv) __attribute__((weak));
// Optional, defined by a target: writes seed inputs as files into `dir` (which exists).
extern "C" void QuarnFuzzWriteSeeds(const char* dir) __attribute__((weak));

namespace qn {
namespace fuzz {

// Stops the process with a message when a property does not hold; libFuzzer records the input.
[[noreturn]] void fail(const char* what, const std::string& detail = {});
inline void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fail(what, detail);
}

// The bytes of a string literal that holds zero bytes, without its terminating zero: its length comes
// from the literal, so it can never be miscounted.
template <size_t N>
std::string literalBytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Writes one seed file `name` into `dir`; a seed that cannot be written stops the program with an error.
void writeSeed(const char* dir, const std::string& name, const std::string& bytes);
void writeSeed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes);
// Copies every file of `sourceDir` into `dir` as seeds (a missing directory copies nothing).
void copySeeds(const char* dir, const std::string& sourceDir);

// Splits the input: fixed-size numbers from the front, the rest as bytes or text.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  bool empty() const { return _pos >= _size; }
  size_t remaining() const { return _size - _pos; }
  uint8_t byte() { return _pos < _size ? _data[_pos++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  // At most `max` bytes, up to a zero byte (consumed) or the end.
  std::string text(size_t max) {
    std::string s;
    while (_pos < _size && s.size() < max) {
      char c = static_cast<char>(_data[_pos++]);
      if (c == '\0') break;
      s += c;
    }
    return s;
  }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(_data + _pos), _size - _pos);
    _pos = _size;
    return s;
  }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _pos{0};
};

}  // namespace fuzz
}  // namespace qn
