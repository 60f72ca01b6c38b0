/*
 * Inflates zlib, gzip and QNZ data from memory or files into malloc blocks that pass to the
 * caller, recognises gzip and QNZ by their first bytes, decodes base64 and turns zip entry names
 * into UTF-8. QNZ files and the file recognition calls load bytes through an installable reader,
 * while the gzip path lets zlib open the file after an installable adapter has mapped its name.
 * Both hooks share one mutex and are copied out under it before use. Inflating and base64 calls
 * null *out first and set it only when they succeed. The PVR key parts are separate shared state
 * held in atomics.
 */
#include "base/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Data.h"
#include "base/Log.h"
#include "base/StringUtil.h"

namespace qn {

namespace {

constexpr uint32_t kDefaultInflateHint = 256 * 1024;
constexpr uint32_t kMinInflateHint = 64;  // a hint of 0 could never grow by doubling
constexpr size_t kGZipChunk = 512 * 1024;
constexpr ssize_t kQNZHeaderSize = 16;
// deflate cannot shrink data by more than about 1032:1, so a QNZ header announcing more than that
// for its payload is lying and its allocation is refused.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Function-local statics are built on first use, so a hook can be installed from another file's
// static initialiser. This one mutex guards both slots.
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
ZipUtils::FileReader& readerSlot() {
  static ZipUtils::FileReader r;
  return r;
}
ZipUtils::PathAdapter& pathSlot() {
  static ZipUtils::PathAdapter p;
  return p;
}

// Finds the size by seeking to the end, then reads everything in one go. An empty file counts as
// failure, and so does ftell's -1, since neither passes size > 0. After fastSet the block is no
// longer freed here.
bool readWholeFile(const std::string& path, Data* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  if (fseek(f, 0, SEEK_END) == 0) {
    long size = ftell(f);
    if (size > 0 && static_cast<unsigned long>(size) <= 0xFFFFFFFFUL && fseek(f, 0, SEEK_SET) == 0) {
      auto* buf = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
      if (buf && fread(buf, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
        out->fastSet(buf, static_cast<uint32_t>(size));
        ok = true;
      } else {
        free(buf);
      }
    }
  }
  fclose(f);
  return ok;
}

// The reader's bool is dropped, so callers judge success by isNull() on the result.
Data getDataFromFile(const char* path) {
  Data data;
  if (!path) return data;
  ZipUtils::FileReader reader;
  {
    // The hook is copied and the lock released before the call: std::mutex is not recursive, so a
    // reader that came back into ZipUtils would deadlock, and a slow read would hold up other
    // threads.
    std::lock_guard<std::mutex> lock(hookMutex());
    reader = readerSlot();
  }
  if (reader) {
    reader(path, &data);
  } else {
    readWholeFile(path, &data);
  }
  return data;
}

// Whether the file's bytes pass the buffer check; false, with a note, when the file cannot be read.
bool fileBytesAre(const char* path, bool (*check)(const unsigned char*, ssize_t)) {
  // The whole file is loaded to look at its first bytes, so asking first and inflating afterwards
  // reads it twice.
  Data data = getDataFromFile(path);
  if (data.isNull()) {
    QN_LOGD("ZipUtils: loading file failed");
    return false;
  }
  return check(data.getBytes(), data.getSize());
}

// The path must not be null, because a std::string cannot be built from it; inflateGZipFile checks
// that before calling.
std::string suitableFOpen(const char* path) {
  ZipUtils::PathAdapter adapter;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    adapter = pathSlot();
  }
  return adapter ? adapter(path) : std::string(path);
}

// Each byte is widened before the shift, because p[0] << 24 done as int would overflow from 0x80
// up. The bytes 00 01 00 00 give 65536 whatever the host's byte order.
uint32_t readBE32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint16_t readBE16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Inflates into a doubling buffer. Returns a zlib status; on Z_OK *out and *outLength hold the result.
int inflateInto(const unsigned char* in, uint32_t inLength, unsigned char** out, uint32_t* outLength,
                uint32_t hint) {
  uint32_t bufferSize = std::min(std::max(hint, kMinInflateHint), ZipUtils::kMaxInflatedSize);
  auto* buffer = static_cast<unsigned char*>(malloc(bufferSize));
  if (!buffer) return Z_MEM_ERROR;

  z_stream d{};
  d.next_in = const_cast<Bytef*>(in);
  d.avail_in = inLength;
  d.next_out = buffer;
  d.avail_out = bufferSize;
  int err = inflateInit2(&d, 15 + 32);  // 32 KiB window, zlib or gzip header recognised
  if (err != Z_OK) {
    free(buffer);
    return err;
  }

  for (;;) {
    // Reaching the end marker is the only successful way out of this loop; input that merely runs
    // out is an error.
    err = inflate(&d, Z_NO_FLUSH);
    if (err == Z_STREAM_END) break;
    // No dictionary is ever supplied, so a stream asking for one cannot go on. Z_NEED_DICT is
    // turned into a data error for the caller's log message.
    if (err == Z_NEED_DICT) err = Z_DATA_ERROR;
    // Z_BUF_ERROR is not fatal in zlib: it means no progress was possible, and the checks below
    // decide whether space or input was lacking.
    if (err != Z_OK && err != Z_BUF_ERROR) {
      inflateEnd(&d);
      free(buffer);
      return err;
    }
    // Output space is tested before input, since zlib can still hold bytes to write when avail_in
    // is 0. The other order would reject a valid stream as cut short.
    if (d.avail_out == 0) {
      // Output full: double the buffer and go on writing behind the old end.
      if (bufferSize >= ZipUtils::kMaxInflatedSize) {
        QN_LOGD("ZipUtils: realloc failed");
        inflateEnd(&d);
        free(buffer);
        return Z_MEM_ERROR;
      }
      // The last step is clamped rather than refused: a 768 MiB buffer grows to 1 GiB, not 1.5
      // GiB.
      uint32_t newSize = std::min<uint64_t>(static_cast<uint64_t>(bufferSize) * 2, ZipUtils::kMaxInflatedSize);
      auto* grown = static_cast<unsigned char*>(realloc(buffer, newSize));
      if (!grown) {
        QN_LOGD("ZipUtils: realloc failed");
        inflateEnd(&d);
        free(buffer);
        return Z_MEM_ERROR;
      }
      buffer = grown;
      // realloc may have moved the block, so next_out is rebuilt from the new start. bufferSize
      // must still hold the old size here and is updated last.
      d.next_out = buffer + bufferSize;
      d.avail_out = newSize - bufferSize;
      bufferSize = newSize;
    } else if (d.avail_in == 0 || err == Z_BUF_ERROR) {
      // Room left but no input: the stream ends before its end marker. Fail instead of looping.
      inflateEnd(&d);
      free(buffer);
      return Z_DATA_ERROR;
    }
  }

  *outLength = static_cast<uint32_t>(d.total_out);
  *out = buffer;
  inflateEnd(&d);
  return Z_OK;
}

std::atomic<uint32_t> pvrKeyParts[4];
std::atomic<bool> pvrKeyValid{false};

}  // namespace

// A valid stream that inflates to nothing also returns 0, but with *out set to a block the caller
// must free, so the pointer is what tells it from a failure.
uint32_t ZipUtils::inflateMemoryWithHint(const unsigned char* in, uint32_t inLength, unsigned char** out,
                                         uint32_t outLengthHint) {
  if (!out) return 0;
  *out = nullptr;
  if (!in && inLength > 0) return 0;
  uint32_t outLength = 0;
  unsigned char* buffer = nullptr;
  int err = inflateInto(in, inLength, &buffer, &outLength, outLengthHint);
  if (err != Z_OK || !buffer) {
    if (err == Z_VERSION_ERROR) {
      QN_LOGD("ZipUtils: Incompatible zlib version!");
    } else if (err == Z_MEM_ERROR) {
      QN_LOGD("ZipUtils: Out of memory while decompressing map data!");
    } else if (err == Z_DATA_ERROR) {
      QN_LOGD("ZipUtils: Incorrect zlib compressed data!");
    } else {
      QN_LOGD("ZipUtils: Unknown error while decompressing map data!");
    }
    // inflateInto frees its own buffer on failure and leaves this pointer null, so there is no
    // double free.
    free(buffer);
    return 0;
  }
  *out = buffer;
  return outLength;
}

uint32_t ZipUtils::inflateMemory(const unsigned char* in, uint32_t inLength, unsigned char** out) {
  return inflateMemoryWithHint(in, inLength, out, kDefaultInflateHint);
}

// gzread passes data without a gzip header through unchanged, so a plain file comes back as its
// own bytes.
ssize_t ZipUtils::inflateGZipFile(const char* path, unsigned char** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!path) return -1;
  std::string fullPath = suitableFOpen(path);
  gzFile file = gzopen(fullPath.c_str(), "rb");
  if (!file) {
    QN_LOGD("ZipUtils: error open gzip file: %s", path);
    return -1;
  }

  // At the top of each pass bufferSize equals total + readSize, so the read always fits. The first
  // pass reads 512 KiB into 512 KiB, the next 1 MiB into a 1.5 MiB buffer with 512 KiB filled,
  // then 2 MiB into 3.5 MiB.
  size_t bufferSize = kGZipChunk;
  size_t readSize = kGZipChunk;
  size_t total = 0;
  auto* buffer = static_cast<unsigned char*>(malloc(bufferSize));
  if (!buffer) {
    QN_LOGD("ZipUtils: out of memory");
    gzclose(file);
    return -1;
  }

  for (;;) {
    int n = gzread(file, buffer + total, static_cast<unsigned>(readSize));
    if (n < 0) {
      QN_LOGD("ZipUtils: error in gzread");
      free(buffer);
      gzclose(file);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    // A short read means the end of the data or an error; gzerror and gzclose below tell which.
    if (static_cast<size_t>(n) < readSize) break;
    // A full read: the next one asks for twice as much, and the buffer ends where it will end.
    readSize *= 2;
    // Buffer sizes run through 1, 3, 7 and so on up to 2047 chunks, the largest that stays under
    // the cap. Filling even that one ends in failure here.
    if (bufferSize + readSize > kMaxInflatedSize) {
      QN_LOGD("ZipUtils: out of memory");
      free(buffer);
      gzclose(file);
      return -1;
    }
    auto* grown = static_cast<unsigned char*>(realloc(buffer, bufferSize + readSize));
    if (!grown) {
      QN_LOGD("ZipUtils: out of memory");
      free(buffer);
      gzclose(file);
      return -1;
    }
    buffer = grown;
    bufferSize += readSize;
  }

  // A stream cut short reads as a short read followed by an error; never hand it out as complete.
  int errnum = Z_OK;
  // gzerror has to come before gzclose, which frees the file state. gzclose adds its own sign of a
  // cut stream, Z_BUF_ERROR, so both results are checked.
  gzerror(file, &errnum);
  int closed = gzclose(file);
  if ((errnum != Z_OK && errnum != Z_STREAM_END) || closed == Z_BUF_ERROR) {
    QN_LOGD("ZipUtils: error in gzread");
    free(buffer);
    return -1;
  }
  if (closed != Z_OK) QN_LOGD("ZipUtils: gzclose failed");
  // Empty content is not a failure: it gives 0 with *out null, where errors give -1.
  if (total == 0) {
    free(buffer);
    return 0;
  }
  *out = buffer;
  return static_cast<ssize_t>(total);
}

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, ssize_t length) {
  return buffer && length > 1 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

bool ZipUtils::isGZipFile(const char* path) { return fileBytesAre(path, &ZipUtils::isGZipBuffer); }

bool ZipUtils::isQNZBuffer(const unsigned char* buffer, ssize_t length) {
  // The full header length is required here, which lets inflateQNZBuffer read its fields up to
  // byte 15 without further checks.
  if (!buffer || length < kQNZHeaderSize) return false;
  return memcmp(buffer, "QNZ!", 4) == 0 || memcmp(buffer, "QNZp", 4) == 0;
}

bool ZipUtils::isQNZFile(const char* path) { return fileBytesAre(path, &ZipUtils::isQNZBuffer); }

// Header fields are big-endian: the tag in bytes 0 to 3, compression in 4 and 5, version in 6 and
// 7, inflated length in 12 to 15. Bytes 8 to 11 are not read. The compressed payload starts at
// byte 16.
ssize_t ZipUtils::inflateQNZBuffer(const unsigned char* buffer, ssize_t length, unsigned char** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!isQNZBuffer(buffer, length)) {
    QN_LOGD("Invalid QNZ file");
    return -1;
  }
  bool plain = memcmp(buffer, "QNZ!", 4) == 0;
  uint16_t compression = readBE16(buffer + 4);
  uint16_t version = readBE16(buffer + 6);
  // "QNZ!" is accepted with versions 0 to 2, "QNZp" with version 0 only.
  if ((plain && version > 2) || (!plain && version != 0)) {
    QN_LOGD("Unsupported QNZ header format");
    return -1;
  }
  if (compression != 0) {
    QN_LOGD("QNZ Unsupported compression method");
    return -1;
  }
  uint32_t len = readBE32(buffer + 12);
  // Held in 64 bits so that the product with the ratio below cannot wrap. A 100-byte payload may
  // announce at most 100 * 1032 + 64 = 103264 bytes.
  uint64_t payload = static_cast<uint64_t>(length - kQNZHeaderSize);
  // The length comes from the file: refuse sizes the payload cannot possibly inflate to.
  if (len > kMaxInflatedSize || len > payload * kMaxDeflateRatio + 64) {
    QN_LOGD("QNZ: Failed to allocate memory for texture");
    return -1;
  }
  // malloc(0) may return null, which would look like an allocation failure, so a zero length still
  // asks for one byte.
  auto* result = static_cast<unsigned char*>(malloc(len ? len : 1));
  if (!result) {
    QN_LOGD("QNZ: Failed to allocate memory for texture");
    return -1;
  }
  // uncompress reads destLen as the room available and overwrites it with the bytes written, which
  // is why len is kept apart for the comparison.
  uLongf destLen = len;
  int ret = uncompress(result, &destLen, buffer + kQNZHeaderSize, static_cast<uLong>(payload));
  // Success only when the whole announced length came out: shorter or longer data is corrupt.
  if (ret != Z_OK || destLen != len) {
    QN_LOGD("QNZ: Failed to uncompress data");
    free(result);
    return -1;
  }
  *out = result;
  return static_cast<ssize_t>(len);
}

ssize_t ZipUtils::inflateQNZFile(const char* path, unsigned char** out) {
  if (!out) return -1;
  *out = nullptr;
  Data data = getDataFromFile(path);
  if (data.isNull()) {
    QN_LOGD("Error loading QNZ compressed file");
    return -1;
  }
  return inflateQNZBuffer(data.getBytes(), data.getSize(), out);
}

void ZipUtils::setPvrEncryptionKeyPart(int index, uint32_t value) {
  if (index < 0 || index > 3) return;
  // Only a changed value clears pvrKeyValid; storing the part already held leaves the flag alone.
  if (pvrKeyParts[index].load() != value) {
    pvrKeyParts[index].store(value);
    pvrKeyValid.store(false);
  }
}

void ZipUtils::setPvrEncryptionKey(uint32_t k1, uint32_t k2, uint32_t k3, uint32_t k4) {
  setPvrEncryptionKeyPart(0, k1);
  setPvrEncryptionKeyPart(1, k2);
  setPvrEncryptionKeyPart(2, k3);
  setPvrEncryptionKeyPart(3, k4);
}

uint32_t ZipUtils::getPvrEncryptionKeyPart(int index) {
  return (index < 0 || index > 3) ? 0 : pvrKeyParts[index].load();
}

bool ZipUtils::isPvrEncryptionKeyValid() { return pvrKeyValid.load(); }

void ZipUtils::setFileReader(FileReader reader) {
  std::lock_guard<std::mutex> lock(hookMutex());
  readerSlot() = std::move(reader);
}

void ZipUtils::setSuitableFOpen(PathAdapter adapter) {
  std::lock_guard<std::mutex> lock(hookMutex());
  pathSlot() = std::move(adapter);
}

namespace {
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
bool base64Valid[256];
unsigned char base64Value[256];
std::once_flag base64Once;

// Both tables start zeroed as globals, so only the 64 alphabet characters need entries and "="
// stays invalid. The once_flag keeps concurrent first calls from racing on them.
void buildBase64Tables() {
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(kBase64Alphabet[i]);
    base64Valid[c] = true;
    base64Value[c] = static_cast<unsigned char>(i);
  }
}
}  // namespace

// Collects 6 bits per valid character and writes 3 bytes for every 4 characters: "TWFu" becomes
// "Man". Decoding stops at the first "=", and whatever follows is ignored. Empty input returns 0
// yet still sets *out, so the caller has a block to free.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!in && inLength > 0) return 0;
  std::call_once(base64Once, buildBase64Tables);

  // The extra byte covers a final group cut to fewer than 4 characters by the division: "AB=" has
  // 3 / 4 * 3 = 0, but decodes to one byte.
  size_t capacity = static_cast<size_t>(inLength) / 4 * 3 + 1;
  auto* buffer = static_cast<unsigned char*>(malloc(capacity));
  if (!buffer) return 0;

  uint32_t bits = 0;
  int charCount = 0;
  size_t n = 0;
  size_t i = 0;
  for (; i < inLength && in[i] != '='; ++i) {
    unsigned char c = in[i];
    if (!base64Valid[c]) continue;  // line breaks, blanks and other noise
    bits = (bits << 6) | base64Value[c];
    if (++charCount == 4) {
      buffer[n++] = static_cast<unsigned char>(bits >> 16);
      buffer[n++] = static_cast<unsigned char>(bits >> 8);
      buffer[n++] = static_cast<unsigned char>(bits);
      bits = 0;
      charCount = 0;
    }
  }
  if (i < inLength) {  // stopped at "="
    switch (charCount) {
      case 1:
        fputs("base64Decode: encoding incomplete: at least 2 bits missing", stderr);
        free(buffer);
        return 0;
      // Two characters carry 12 bits, of which the low 4 are padding: "TQ==" gives 1232, and 1232
      // >> 4 is 77, "M".
      case 2:
        buffer[n++] = static_cast<unsigned char>(bits >> 4);
        break;
      // Three characters carry 18 bits, of which the low 2 are padding, so the two bytes sit at
      // shifts 10 and 2: "TWE=" gives "Ma".
      case 3:
        buffer[n++] = static_cast<unsigned char>(bits >> 10);
        buffer[n++] = static_cast<unsigned char>(bits >> 2);
        break;
      default:
        break;
    }
  }
  *out = buffer;
  return static_cast<int>(n);
}

namespace {
// Code page 437's upper half (0x80 to 0xFF) as Unicode code points.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
}  // namespace

bool ZipUtils::entryNameUtf8(const std::string& raw, bool utf8Flag, std::string* out) {
  if (raw.find('\0') != std::string::npos) return false;
  // Tested before the flag, so plain ASCII and valid UTF-8 names are copied unchanged either way;
  // only names that fail this reach the code page path.
  if (isValidUTF8(raw)) {
    *out = raw;
    return true;
  }
  if (utf8Flag) return false;
  // The name is built apart from *out, so raw and *out may be the same string.
  std::string name;
  name.reserve(raw.size() * 2);
  for (const char ch : raw) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      name += ch;
      continue;
    }
    // Byte 0x82 is entry 2, U+00E9, and is written as C3 A9. Byte 0xB0 is entry 48, U+2591, and
    // needs three bytes, E2 96 91. All table values fit in 16 bits, so no four-byte form is
    // needed.
    const uint16_t cp = kCp437High[byte - 0x80];
    if (cp < 0x800) {
      name += static_cast<char>(0xC0 | (cp >> 6));
    } else {
      name += static_cast<char>(0xE0 | (cp >> 12));
      name += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    name += static_cast<char>(0x80 | (cp & 0x3F));
  }
  *out = std::move(name);
  return true;
}

}  // namespace qn
