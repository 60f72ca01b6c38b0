#pragma once
// qn::ZipUtils: inflation of zlib/gzip data in memory, whole gzip files, gzip and QNZ recognition and
// the engine's QNZ container ("QNZ!" / "QNZp"); qn::base64Decode. Output blocks come from malloc and the
// caller frees them. Untrusted sizes are capped (kMaxInflatedSize) and a result is success only when
// the stream ended and its length matched what the container announced.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qn {

class Data;

class ZipUtils {
 public:
  // Largest output any helper here produces; bigger announced or inflated sizes are refused.
  static constexpr uint32_t kMaxInflatedSize = 1U << 30;  // 1 GiB

  // Returns the inflated length and sets *out, or 0 with *out null. `outLengthHint` is the first
  // buffer size; the buffer doubles while more output comes.
  static uint32_t inflateMemoryWithHint(const unsigned char* in, uint32_t inLength, unsigned char** out,
                                        uint32_t outLengthHint);
  static uint32_t inflateMemory(const unsigned char* in, uint32_t inLength, unsigned char** out);

  // Reads and inflates a whole gzip file; the length, or -1 with *out null.
  static ssize_t inflateGZipFile(const char* path, unsigned char** out);
  static bool isGZipFile(const char* path);
  static bool isGZipBuffer(const unsigned char* buffer, ssize_t length);

  static bool isQNZFile(const char* path);
  static bool isQNZBuffer(const unsigned char* buffer, ssize_t length);
  // Checks the 16-byte header and inflates; the header's length, or -1 with *out null.
  static ssize_t inflateQNZBuffer(const unsigned char* buffer, ssize_t length, unsigned char** out);
  static ssize_t inflateQNZFile(const char* path, unsigned char** out);

  // The name of a zip archive entry as UTF-8, the one rule every reader of entry names follows (the
  // hot-update unpacking and FileUtils::getFileDataFromZip), so a name the unpacking writes is the name the
  // entry reader finds. `raw` is the name's bytes as stored, `utf8Flag` the entry's general-purpose bit 11.
  // A flagged name is UTF-8 and must be valid. An unflagged one is taken as UTF-8 when its bytes are (as
  // most tools write names now, flag or not), else read as code page 437, the archive format's default
  // (a Latin-1 0xE9 thus reads as U+0398). False, with *out untouched, for a flagged name that is not
  // UTF-8 and for a name holding a zero byte: such an entry has no name a reader can ask for.
  static bool entryNameUtf8(const std::string& raw, bool utf8Flag, std::string* out);
  // The general-purpose flag bit that marks an entry name as UTF-8.
  static constexpr unsigned long kZipUtf8NameFlag = 1UL << 11;

  static void setPvrEncryptionKeyPart(int index, uint32_t value);
  static void setPvrEncryptionKey(uint32_t k1, uint32_t k2, uint32_t k3, uint32_t k4);
  // Read-only view of the stored key parts, for the texture loader and tests.
  static uint32_t getPvrEncryptionKeyPart(int index);
  static bool isPvrEncryptionKeyValid();

  // The file utilities install these at start-up so that names go through the search paths.
  // Defaults: read the named file as is, and use the path unchanged for gzopen.
  using FileReader = std::function<bool(const std::string& path, Data* out)>;
  using PathAdapter = std::function<std::string(const std::string& path)>;
  static void setFileReader(FileReader reader);    // empty: back to the default
  static void setSuitableFOpen(PathAdapter adapter);  // empty: back to the default
};

// Decodes base64 text (standard alphabet; characters outside it are skipped) into a new malloc block of
// inLength / 4 * 3 + 1 bytes. Returns the decoded length and sets *out, or 0 with *out null.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

}  // namespace qn
