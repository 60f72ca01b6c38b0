// Inflation of zlib/gzip data, gzip recognition and the QNZ container, each compared with zlib's own
// result: whatever zlib inflates completely (within the size cap) must come out byte for byte, and nothing
// zlib refuses may be reported as success.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "base/ZipUtils.h"

namespace {

// zlib alone: a zlib or gzip stream inflated to its end marker (the engine's window and header detection).
bool referenceInflate(const uint8_t* in, size_t len, std::vector<uint8_t>* out) {
  z_stream s{};
  if (inflateInit2(&s, 15 + 32) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(len);
  uint8_t chunk[16384];
  int err = Z_OK;
  while (err == Z_OK) {
    s.next_out = chunk;
    s.avail_out = sizeof(chunk);
    err = inflate(&s, Z_NO_FLUSH);
    out->insert(out->end(), chunk, chunk + (sizeof(chunk) - s.avail_out));
    if (err == Z_BUF_ERROR && s.avail_in == 0) break;  // truncated
    if (out->size() > (64u << 20)) break;                // past what the target lets through
  }
  inflateEnd(&s);
  return err == Z_STREAM_END;
}

void checkInflate(const uint8_t* data, size_t size, uint32_t hint) {
  unsigned char* ours = nullptr;
  uint32_t n = qn::ZipUtils::inflateMemoryWithHint(data, static_cast<uint32_t>(size), &ours, hint);
  std::vector<uint8_t> ref;
  bool refOk = referenceInflate(data, size, &ref);
  // An empty stream inflates to a block of length 0: success is the block, not the length.
  qn::fuzz::check(ours != nullptr || n == 0, "inflate: a length without a block");
  if (ours != nullptr) {
    qn::fuzz::check(refOk, "inflate: success where zlib fails");
    qn::fuzz::check(ref.size() == n && (n == 0 || memcmp(ref.data(), ours, n) == 0), "inflate: bytes differ from zlib's");
  } else if (refOk) {
    qn::fuzz::check(ref.empty(), "inflate: zlib inflates what the engine refuses",
                    std::to_string(ref.size()) + " bytes");
  }
  free(ours);
}

void checkQNZ(const uint8_t* data, size_t size) {
  unsigned char* ours = nullptr;
  ssize_t n = qn::ZipUtils::inflateQNZBuffer(data, static_cast<ssize_t>(size), &ours);
  qn::fuzz::check((n >= 0) == (ours != nullptr), "QNZ: length and block disagree");
  if (n < 0) return;
  qn::fuzz::check(size >= 16 && qn::ZipUtils::isQNZBuffer(data, static_cast<ssize_t>(size)), "QNZ: header not checked");
  const uint32_t len = static_cast<uint32_t>(data[12]) << 24 | data[13] << 16 | data[14] << 8 | data[15];
  qn::fuzz::check(static_cast<uint32_t>(n) == len, "QNZ: length differs from the header's");
  std::vector<uint8_t> ref(len ? len : 1);
  uLongf refLen = len;
  int err = uncompress(ref.data(), &refLen, data + 16, static_cast<uLong>(size - 16));
  qn::fuzz::check(err == Z_OK && refLen == len, "QNZ: success where zlib fails");
  qn::fuzz::check(len == 0 || memcmp(ref.data(), ours, len) == 0, "QNZ: bytes differ from zlib's");
  free(ours);
}

std::string deflateOf(const std::string& text, bool gzip) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, text.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string qnzOf(const std::string& text, const char* magic) {
  std::string body = deflateOf(text, false);
  std::string h(magic, 4);
  h += std::string("\0\0\0\x02\0\0\0\0", 8);
  const uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 3; i >= 0; --i) h += static_cast<char>((n >> (8 * i)) & 0xFF);
  return h + body;
}

}  // namespace

// The first byte picks the reader: 0-127 inflate (its value scales the first buffer size), 128-255 QNZ.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if (mode < 128) {
    checkInflate(data + 1, size - 1, static_cast<uint32_t>(mode) * 7);
  } else {
    checkQNZ(data + 1, size - 1);
  }
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const std::string text = "Quarn compresses this line, then this line again: Quarn compresses this line.";
  qn::fuzz::writeSeed(dir, "zlib", std::string(1, '\x05') + deflateOf(text, false));
  qn::fuzz::writeSeed(dir, "gzip", std::string(1, '\x00') + deflateOf(text, true));
  qn::fuzz::writeSeed(dir, "gzip-truncated", std::string(1, '\x01') + deflateOf(text, true).substr(0, 20));
  qn::fuzz::writeSeed(dir, "empty-gzip", std::string(1, '\x00') + deflateOf("", true));
  qn::fuzz::writeSeed(dir, "qnz", std::string(1, '\x80') + qnzOf(text, "QNZ!"));
  qn::fuzz::writeSeed(dir, "qnzp", std::string(1, '\xff') + qnzOf(std::string(3000, 'q'), "QNZp"));
}
