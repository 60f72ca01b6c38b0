// base64 decoding: the result stays inside the block it allocates, encoding any bytes and decoding the
// text gives them back (with line breaks and blanks spread through it), and decoding agrees with a plain
// model of the alphabet rules.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/ZipUtils.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                 static_cast<uint8_t>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  if (bytes.size() - i == 1) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The alphabet rules: characters outside it are skipped, "=" ends the text; a final group of one
// character is an error, of two or three gives one or two bytes when "=" follows, nothing otherwise.
bool model(const std::string& text, std::string* out) {
  uint32_t bits = 0;
  int count = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const char* p = static_cast<const char*>(memchr(kAlphabet, text[i], 64));
    if (p == nullptr || text[i] == '\0') continue;
    bits = bits << 6 | static_cast<uint32_t>(p - kAlphabet);
    if (++count == 4) {
      *out += static_cast<char>(bits >> 16);
      *out += static_cast<char>(bits >> 8);
      *out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (i < text.size()) {
    if (count == 1) return false;
    if (count == 2) *out += static_cast<char>(bits >> 4);
    if (count == 3) {
      *out += static_cast<char>(bits >> 10);
      *out += static_cast<char>(bits >> 2);
    }
  }
  return true;
}

std::string decode(const std::string& text, bool* ok) {
  unsigned char* out = nullptr;
  int n = qn::base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()), &out);
  *ok = out != nullptr;
  std::string result = out ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
  qn::fuzz::check(n >= 0 && static_cast<size_t>(n) <= text.size() / 4 * 3 + 1, "base64: length past the block");
  free(out);
  return result;
}

}  // namespace

// First byte 0: the rest is text to decode; otherwise the rest is bytes to encode (noise inserted every
// `first byte` characters) and decode again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  bool ok = false;
  if (data[0] == 0) {
    std::string got = decode(rest, &ok);
    std::string expected;
    bool modelOk = model(rest, &expected);
    qn::fuzz::check(ok == modelOk, "base64: success differs from the alphabet rules");
    if (ok) qn::fuzz::check(got == expected, "base64: bytes differ from the alphabet rules");
    return 0;
  }
  std::string text = encode(rest);
  std::string noisy;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % data[0] == 0) noisy += (i & 1) ? "\r\n" : " ";
    noisy += text[i];
  }
  std::string back = decode(noisy, &ok);
  qn::fuzz::check(ok && back == rest, "base64: a round trip lost bytes");
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::writeSeed(dir, "text", std::string(1, '\0') + "UXVhcm4gZnV6eg==");
  qn::fuzz::writeSeed(dir, "text-noise", std::string(1, '\0') + "UXVh\ncm4g*ZnV6\teg=");
  qn::fuzz::writeSeed(dir, "text-one-char", std::string(1, '\0') + "UXVhc=");
  qn::fuzz::writeSeed(dir, "roundtrip", std::string(1, '\x05') + "any bytes \x01\x02\xff");
}
