/*
 * Checks the inflating of zlib, gzip and QNZ data from memory and from files, along with the PVR
 * key parts and Base64 decoding. Inputs are built with zlib itself: repeatable plain bytes are
 * compressed, wrapped in a QNZ header where needed, and the inflated result is compared with the
 * plain bytes. Successful calls hand a buffer to the caller, which Owned releases; failing inflate
 * calls must set the output pointer to null. The QNZ file reader is shared by the whole process,
 * so the test that installs one also removes it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Data.h"
#include "base/ZipUtils.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qn::ZipUtils;

// The inflated buffers are released with free(), so the default deleter of unique_ptr, which uses
// delete, would not match them.
struct FreeDeleter {
  void operator()(unsigned char* p) const { free(p); }
};
using Owned = std::unique_ptr<unsigned char, FreeDeleter>;

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes pseudoRandom(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  // Half-random data: compresses a little, so streams are neither trivial nor huge.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((gen() % 16) + 'a');
  return b;
}

Bytes zlibCompress(const Bytes& in) {
  // Goes in as the room available and comes back as the bytes written, which is why the vector is
  // shrunk afterwards.
  uLongf len = compressBound(in.size());
  Bytes out(len);
  EXPECT_EQ(compress2(out.data(), &len, in.data(), in.size(), 6), Z_OK);
  out.resize(len);
  return out;
}

Bytes gzipCompress(const Bytes& in) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&s, in.size()) + 32);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  // Everything is compressed in this single call, so the output must have room for the whole
  // stream; otherwise the result would not be Z_STREAM_END.
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Builds a 16-byte header followed by the payload. The magic takes bytes 0 to 3, compression 4 and
// 5, version 6 and 7, and the plain length 12 to 15; bytes 8 to 11 stay zero. Numbers are stored
// high byte first, so a length of 5000 (0x1388) becomes 00 00 13 88. Nothing is validated, which
// lets tests build headers that contradict the payload.
Bytes qnz(const char magic[4], uint16_t compression, uint16_t version, uint32_t length, const Bytes& payload) {
  Bytes out(magic, magic + 4);
  out.resize(16, 0);
  out[4] = static_cast<unsigned char>(compression >> 8);
  out[5] = static_cast<unsigned char>(compression);
  out[6] = static_cast<unsigned char>(version >> 8);
  out[7] = static_cast<unsigned char>(version);
  out[12] = static_cast<unsigned char>(length >> 24);
  out[13] = static_cast<unsigned char>(length >> 16);
  out[14] = static_cast<unsigned char>(length >> 8);
  out[15] = static_cast<unsigned char>(length);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A file that exists as long as the object does. Use one object per file, since a copy would
// delete the same path when it goes.
struct TempFile {
  std::string path;
  explicit TempFile(const Bytes& content) {
    // Must be a writable array: mkstemp replaces the X characters in place with the name it chose.
    char name[] = "/tmp/quarn_zip_test_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (!content.empty()) {
      EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    }
    close(fd);
    path = name;
  }
  ~TempFile() { unlink(path.c_str()); }
};

TEST(ZipUtils, InflateZlibAndGzipRoundTrip) {
  Bytes plain = pseudoRandom(10000, 1);
  // The same call takes both formats, so the wrapper has to be recognised from the data.
  for (const Bytes& packed : {zlibCompress(plain), gzipCompress(plain)}) {
    unsigned char* out = nullptr;
    uint32_t n = ZipUtils::inflateMemory(packed.data(), static_cast<uint32_t>(packed.size()), &out);
    // Takes ownership before the ASSERT lines, which leave the test at once on failure and would
    // otherwise leak the buffer.
    Owned hold(out);
    ASSERT_EQ(n, plain.size());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(memcmp(out, plain.data(), n), 0);
  }
}

TEST(ZipUtils, InflateGrowsPastTheHintAndReturnsExactLength) {
  // Larger than the first two buffer sizes, so the output has to grow twice and keep what was
  // already written.
  Bytes plain = pseudoRandom(600 * 1024, 2);  // 256 KiB -> 512 KiB -> 1 MiB
  Bytes packed = zlibCompress(plain);
  unsigned char* out = nullptr;
  uint32_t n = ZipUtils::inflateMemory(packed.data(), static_cast<uint32_t>(packed.size()), &out);
  Owned hold(out);
  ASSERT_EQ(n, plain.size());
  EXPECT_EQ(memcmp(out, plain.data(), n), 0);

  // A hint of 0 must still grow instead of doubling 0 forever.
  unsigned char* small = nullptr;
  n = ZipUtils::inflateMemoryWithHint(packed.data(), static_cast<uint32_t>(packed.size()), &small, 0);
  Owned hold2(small);
  EXPECT_EQ(n, plain.size());
}

TEST(ZipUtils, InflateFailsOnTruncatedOrCorruptInput) {
  Bytes plain = pseudoRandom(300 * 1024, 3);
  Bytes packed = zlibCompress(plain);
  Bytes gz = gzipCompress(plain);
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes corrupt = packed;
  corrupt.at(corrupt.size() / 2) ^= 0x55;
  corrupt.at(corrupt.size() / 2 + 1) ^= 0xAA;
  Bytes badChecksum = packed;
  // The last byte belongs to the Adler-32 checksum that ends a zlib stream. The data before it
  // still inflates completely, so only the final comparison can reject this input.
  badChecksum.at(badChecksum.size() - 1) ^= 0x01;
  // Cutting ten bytes from the gzip stream removes its 8-byte trailer and the last two bytes of
  // compressed data.
  std::vector<Case> cases = {
      {"zlib cut in half", Bytes(packed.begin(), packed.begin() + packed.size() / 2)},
      {"zlib without last byte", Bytes(packed.begin(), packed.end() - 1)},
      {"gzip cut", Bytes(gz.begin(), gz.begin() + gz.size() - 10)},
      {"header only", Bytes(packed.begin(), packed.begin() + 2)},
      {"garbage", Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}},
      {"corrupt middle", corrupt},
      {"bad checksum", badChecksum},
      {"empty", Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null marker, so the check below proves that the failing call itself reset
    // the pointer.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    uint32_t n = ZipUtils::inflateMemory(c.data.data(), static_cast<uint32_t>(c.data.size()), &out);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ZipUtils, EveryTruncationFails) {
  Bytes plain = pseudoRandom(3000, 8);
  Bytes packed = zlibCompress(plain);
  Bytes gz = gzipCompress(plain);
  Bytes file = qnz("QNZ!", 0, 0, static_cast<uint32_t>(plain.size()), packed);
  // Tries each length from 0 up to one byte short of the full stream, which would succeed.
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    unsigned char* out = nullptr;
    // The hint of 16 is far below the 3000 plain bytes, so truncation is also met while the buffer
    // is growing.
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(packed.data(), static_cast<uint32_t>(cut), &out, 16), 0u) << cut;
    EXPECT_EQ(out, nullptr);
  }
  for (size_t cut = 0; cut < gz.size(); ++cut) {
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMemory(gz.data(), static_cast<uint32_t>(cut), &out), 0u) << cut;
    EXPECT_EQ(out, nullptr);
  }
  // Cuts below 16 end inside the header, later ones inside the payload. QNZ calls report failure
  // as -1, where inflateMemory returns 0.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateQNZBuffer(file.data(), static_cast<ssize_t>(cut), &out), -1) << cut;
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ZipUtils, GzipRecognition) {
  const unsigned char gz[] = {0x1F, 0x8B, 0x08};
  EXPECT_TRUE(ZipUtils::isGZipBuffer(gz, 2));
  // The array holds more bytes, but only the length passed in counts, and the two magic bytes 1F
  // 8B do not fit in one.
  EXPECT_FALSE(ZipUtils::isGZipBuffer(gz, 1));
  EXPECT_FALSE(ZipUtils::isGZipBuffer(gz + 1, 2));
  TempFile file(gzipCompress(pseudoRandom(100, 4)));
  EXPECT_TRUE(ZipUtils::isGZipFile(file.path.c_str()));
  TempFile empty(Bytes{});
  EXPECT_FALSE(ZipUtils::isGZipFile(empty.path.c_str()));
  EXPECT_FALSE(ZipUtils::isGZipFile("/nonexistent/quarn/file.gz"));
}

TEST(ZipUtils, GzipFileRoundTripAndTruncation) {
  Bytes plain = pseudoRandom(1500 * 1024, 5);  // several growing reads
  Bytes gz = gzipCompress(plain);
  {
    TempFile file(gz);
    unsigned char* out = nullptr;
    ssize_t n = ZipUtils::inflateGZipFile(file.path.c_str(), &out);
    Owned hold(out);
    ASSERT_EQ(n, static_cast<ssize_t>(plain.size()));
    EXPECT_EQ(memcmp(out, plain.data(), plain.size()), 0);
  }
  {
    // Half a gzip file still has a valid start, so the failure only shows after some data has been
    // inflated; even then no partial result may come back.
    TempFile cut(Bytes(gz.begin(), gz.begin() + gz.size() / 2));
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateGZipFile(cut.path.c_str(), &out), -1);
    EXPECT_EQ(out, nullptr);
  }
  unsigned char* out = nullptr;
  EXPECT_EQ(ZipUtils::inflateGZipFile("/nonexistent/quarn/file.gz", &out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST(ZipUtils, QNZRoundTripAndHeaderChecks) {
  Bytes plain = pseudoRandom(5000, 6);
  Bytes packed = zlibCompress(plain);
  const auto len = static_cast<uint32_t>(plain.size());
  struct Case {
    const char* name;
    Bytes file;
    bool ok;
  };
  Bytes extra = packed;
  // The accepted versions depend on the magic: "QNZ!" passes with 2 but not 3, "QNZp" with 0 but
  // not 1. The stored length must match the inflated size exactly, as one byte less or more is
  // refused.
  std::vector<Case> cases = {
      {"QNZ! v0", qnz("QNZ!", 0, 0, len, packed), true},
      {"QNZ! v2", qnz("QNZ!", 0, 2, len, packed), true},
      {"QNZ! v3", qnz("QNZ!", 0, 3, len, packed), false},
      {"QNZp v0", qnz("QNZp", 0, 0, len, packed), true},
      {"QNZp v1", qnz("QNZp", 0, 1, len, packed), false},
      {"compression 1", qnz("QNZ!", 1, 0, len, packed), false},
      {"bad magic", qnz("QNZ?", 0, 0, len, packed), false},
      {"length too small", qnz("QNZ!", 0, 0, len - 1, packed), false},
      {"length too large", qnz("QNZ!", 0, 0, len + 1, packed), false},
      {"truncated payload", qnz("QNZ!", 0, 0, len, Bytes(packed.begin(), packed.end() - 20)), false},
      {"lying huge length", qnz("QNZ!", 0, 0, 0xFFFFFFF0U, packed), false},
      {"header only", qnz("QNZ!", 0, 0, len, Bytes{}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    ssize_t n = ZipUtils::inflateQNZBuffer(c.file.data(), static_cast<ssize_t>(c.file.size()), &out);
    // Owns the pointer only where success is expected. In a failing case it could still be the
    // marker value 1, which must not reach free().
    Owned hold(c.ok ? out : nullptr);
    if (c.ok) {
      ASSERT_EQ(n, static_cast<ssize_t>(plain.size()));
      EXPECT_EQ(memcmp(out, plain.data(), plain.size()), 0);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(out, nullptr);
    }
  }
  Bytes fifteen = qnz("QNZ!", 0, 0, 0, Bytes{});
  fifteen.resize(15);
  EXPECT_FALSE(ZipUtils::isQNZBuffer(fifteen.data(), 15));
  // A bare header is enough to be recognised, although inflating one without a payload fails in
  // the table above.
  Bytes sixteen = qnz("QNZp", 0, 0, 0, Bytes{});
  EXPECT_TRUE(ZipUtils::isQNZBuffer(sixteen.data(), 16));
  // The file check reads the file and asks the buffer check.
  TempFile qnzFile(qnz("QNZ!", 0, 0, len, packed));
  EXPECT_TRUE(ZipUtils::isQNZFile(qnzFile.path.c_str()));
  TempFile gzFile(gzipCompress(plain));
  EXPECT_FALSE(ZipUtils::isQNZFile(gzFile.path.c_str()));
  EXPECT_FALSE(ZipUtils::isGZipFile(qnzFile.path.c_str()));
  EXPECT_FALSE(ZipUtils::isQNZFile("/nonexistent/quarn/file.qnz"));
}

TEST(ZipUtils, QNZFileGoesThroughTheInstalledReader) {
  Bytes plain = pseudoRandom(777, 7);
  TempFile file(qnz("QNZ!", 0, 1, static_cast<uint32_t>(plain.size()), zlibCompress(plain)));
  EXPECT_TRUE(ZipUtils::isQNZFile(file.path.c_str()));
  unsigned char* out = nullptr;
  ssize_t n = ZipUtils::inflateQNZFile(file.path.c_str(), &out);
  Owned hold(out);
  EXPECT_EQ(n, static_cast<ssize_t>(plain.size()));

  // A reader installed by the file utilities resolves the name.
  std::vector<std::string> asked;
  // The reader receives the name as the caller gave it and fills the Data object with the file's
  // bytes. No such file exists on disk, so success here shows that the reader was asked.
  ZipUtils::setFileReader([&](const std::string& name, qn::Data* data) {
    asked.push_back(name);
    Bytes content = qnz("QNZp", 0, 0, static_cast<uint32_t>(plain.size()), zlibCompress(plain));
    return data->copy(content.data(), static_cast<uint32_t>(content.size()));
  });
  unsigned char* out2 = nullptr;
  n = ZipUtils::inflateQNZFile("logical/name.qnz", &out2);
  Owned hold2(out2);
  // The lambda refers to local variables, so it is removed before they go out of scope, and the
  // calls below no longer reach it.
  ZipUtils::setFileReader(nullptr);
  EXPECT_EQ(n, static_cast<ssize_t>(plain.size()));
  EXPECT_EQ(asked, std::vector<std::string>{"logical/name.qnz"});

  unsigned char* out3 = nullptr;
  EXPECT_EQ(ZipUtils::inflateQNZFile("/nonexistent/quarn.qnz", &out3), -1);
  EXPECT_EQ(out3, nullptr);
  EXPECT_FALSE(ZipUtils::isQNZFile("/nonexistent/quarn.qnz"));
}

TEST(ZipUtils, PvrKeyPartsClearTheDerivedFlagOnChange) {
  ZipUtils::setPvrEncryptionKey(1, 2, 3, 4);
  // Parts are counted from zero, so index 2 is the third argument.
  EXPECT_EQ(ZipUtils::getPvrEncryptionKeyPart(2), 3u);
  ZipUtils::setPvrEncryptionKeyPart(2, 9);
  EXPECT_EQ(ZipUtils::getPvrEncryptionKeyPart(2), 9u);
  EXPECT_FALSE(ZipUtils::isPvrEncryptionKeyValid());
  ZipUtils::setPvrEncryptionKeyPart(7, 1);  // out of range: ignored
  EXPECT_EQ(ZipUtils::getPvrEncryptionKeyPart(7), 0u);
}

TEST(Base64, DecodeTable) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  // Line breaks and spaces are skipped. "T=" fails because one character carries 6 bits, less than
  // a byte; in "TWFuT=" the same fault also discards the complete group before it.
  const std::vector<Case> cases = {
      {"TWFu", true, "Man"},
      {"TWE=", true, "Ma"},
      {"TQ==", true, "M"},
      {"T=", false, ""},
      {"TWFuT=", false, ""},
      {"TW\r\nFu\n", true, "Man"},
      {"TWFu TWFu", true, "ManMan"},
      {"TWF", true, ""},  // an unfinished group without padding is dropped
      {"TWFuTW", true, "Man"},
      {"", true, ""},
      {"=", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    unsigned char* out = nullptr;
    int n = qn::base64Decode(reinterpret_cast<const unsigned char*>(c.in.data()),
                             static_cast<unsigned>(c.in.size()), &out);
    Owned hold(out);
    if (c.ok) {
      // Even an empty result comes with a buffer, so a null pointer, not a length of 0, marks
      // failure.
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(Base64, IncompleteMessageGoesToStandardError) {
  testing::internal::CaptureStderr();
  unsigned char* out = nullptr;
  // The last group holds only R, which gives 6 of the 8 bits a byte needs; these are the 2 missing
  // bits in the message.
  EXPECT_EQ(qn::base64Decode(reinterpret_cast<const unsigned char*>("QUJD" "R="), 6, &out), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "base64Decode: encoding incomplete: at least 2 bits missing");
}

}  // namespace
