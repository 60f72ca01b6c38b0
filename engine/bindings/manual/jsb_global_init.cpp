/*
 * Supplies the script engine with script files, preferring an encrypted ".jsc" twin over the plain
 * file. jsb_init_file_operation_delegate hands the engine a set of callbacks. Those that read
 * content look for the twin first, decrypt it with the key from jsb_set_xxtea_key and inflate it
 * if the result is gzip data. The key is shared by the whole process and must be set before the
 * first encrypted script is read.
 */
#include "bindings/manual/jsb_global_init.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/Data.h"
#include "base/ZipUtils.h"
#include "bindings/jswrapper/SeApi.h"
#include "platform/FileUtils.h"

namespace {

const char* const kSourceFile = "bindings/manual/jsb_global_init";

// Process-wide, empty at start; replaced by each jsb_set_xxtea_key.
std::string& scriptKey() {
  static std::string key;
  return key;
}

se::FileOperationDelegate& processDelegate() {
  static se::FileOperationDelegate delegate;  // lives until the process ends
  return delegate;
}

// Assembles a little-endian word and treats bytes past `n` as zero: 01 02 03 with n = 3 gives
// 0x00030201. This pads input whose length isn't a multiple of four.
uint32_t loadWord(const unsigned char* bytes, uint32_t n, uint32_t wordIndex) {
  uint32_t w = 0;
  for (uint32_t b = 0; b < 4; ++b) {
    uint32_t i = wordIndex * 4 + b;
    if (i < n) w |= static_cast<uint32_t>(bytes[i]) << (8 * b);
  }
  return w;
}

// Reads, decrypts and (for gzip plaintext) inflates the twin. On success `out` holds the script bytes.
bool readTwin(const std::string& twinPath, qn::Data* out) {
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  // A missing file system gives empty data, which the decoder refuses, so it ends in the same
  // error log as a failed decryption.
  qn::Data encrypted = fu != nullptr ? fu->getDataFromFile(twinPath) : qn::Data();
  int failedLine = 0;
  if (qn::jsbDecodeEncryptedScript(encrypted.getBytes(), encrypted.getSize(), scriptKey(), out, &failedLine))
    return true;
  se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Can't decrypt code for %s", kSourceFile, failedLine, twinPath.c_str());
  return false;
}

bool twinExists(const std::string& twinPath) {
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  return fu != nullptr && fu->isFileExist(twinPath);
}

// When a twin exists but can't be decoded, the callback is not called at all and the plain file is
// not tried. Without a twin it is called even if the read came back empty. The bytes belong to a
// local Data, so the callback must copy what it wants to keep.
void onGetDataFromFile(const std::string& path, const std::function<void(const uint8_t*, size_t)>& readCallback) {
  std::string twin = qn::jsbEncryptedTwinPath(path);
  if (twinExists(twin)) {
    qn::Data bytes;
    if (!readTwin(twin, &bytes)) return;
    readCallback(bytes.getBytes(), bytes.getSize());
    return;
  }
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  qn::Data own = fu != nullptr ? fu->getDataFromFile(path) : qn::Data();
  readCallback(own.getBytes(), own.getSize());
}

std::string onGetStringFromFile(const std::string& path) {
  std::string twin = qn::jsbEncryptedTwinPath(path);
  if (twinExists(twin)) {
    qn::Data bytes;
    if (!readTwin(twin, &bytes)) return {};
    // The explicit size keeps any zero bytes inside the script.
    return std::string(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
  }
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (fu != nullptr && fu->isFileExist(path)) return fu->getStringFromFile(path);
  se::logWithTag(1, "E/", "ScriptEngine::onGetStringFromFile %s not found, possible missing file.\n", path.c_str());
  return {};
}

std::string onGetFullPath(const std::string& path) {
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (fu == nullptr) return {};
  std::string twin = qn::jsbEncryptedTwinPath(path);
  // Returns the twin's own path when there is one. Reading that path later finds the same file,
  // because jsbEncryptedTwinPath maps "main.jsc" to itself.
  if (fu->isFileExist(twin)) return fu->fullPathForFilename(twin);
  return fu->fullPathForFilename(path);
}

bool onCheckFileExist(const std::string& path) {
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  return fu != nullptr && fu->isFileExist(path);
}

}  // namespace

// The key is looked up at each decryption, so a new one applies from the next read onward.
void jsb_set_xxtea_key(const std::string& key) { scriptKey() = key; }

void jsb_init_file_operation_delegate() {
  se::FileOperationDelegate& d = processDelegate();
  // The callbacks are filled in once per process, but the delegate is handed over on every call,
  // so a newly created engine gets it too.
  if (!d.isValid()) {
    d.onGetDataFromFile = onGetDataFromFile;
    d.onGetStringFromFile = onGetStringFromFile;
    d.onCheckFileExist = onCheckFileExist;
    d.onGetFullPath = onGetFullPath;
  }
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine != nullptr) engine->setFileOperationDelegate(d);
}

// Returns a malloc'd buffer that the caller must free, or null on failure with *outLength set to
// 0.
unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t dataLength, const unsigned char* key,
                             uint32_t keyLength, uint32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (data == nullptr || dataLength == 0) return nullptr;

  unsigned char fullKey[16] = {0};
  // Short keys are padded with zero bytes and long ones cut to 16.
  if (key != nullptr) std::memcpy(fullKey, key, keyLength < 16 ? keyLength : 16);
  uint32_t k[4];
  for (uint32_t i = 0; i < 4; ++i) k[i] = loadWord(fullKey, 16, i);

  // Rounds up, so 10 bytes make 3 words.
  const uint32_t w = dataLength / 4 + (dataLength % 4 != 0 ? 1 : 0);
  std::vector<uint32_t> v(w);
  for (uint32_t i = 0; i < w; ++i) v[i] = loadWord(data, dataLength, i);

  if (w >= 2) {
    const uint32_t delta = 0x9E3779B9U;
    const uint32_t n = w - 1;
    // Shorter input gets more rounds: 10 words take 6 + 5 = 11, and 53 or more take 6.
    uint32_t q = 6 + 52 / w;
    uint32_t sum = q * delta;
    uint32_t y = v[0];
    uint32_t z = 0;
    while (q-- > 0) {
      const uint32_t e = (sum >> 2) & 3;
      uint32_t p;
      // Undoes the encryption from the last word to the first. z must still be the encrypted
      // neighbour below, and y the word handled just before.
      for (p = n; p > 0; --p) {
        z = v[p - 1];
        v[p] -= ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        y = v[p];
      }
      // p is 0 here, and the neighbour below word 0 wraps round to the last word.
      z = v[n];
      v[0] -= ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
      y = v[0];
      sum -= delta;
    }
  }

  // The last word holds the plaintext length, which must fit the remaining words: with w = 4 it
  // has to be 9 to 12. A wrong key usually yields a value outside that range, which is how it is
  // noticed.
  const uint32_t m = v[w - 1];
  // 4w - 7 may be "negative" for w = 1: compare in 64 bits so w = 1 always fails.
  const int64_t low = 4 * static_cast<int64_t>(w) - 7;
  const int64_t high = 4 * static_cast<int64_t>(w) - 4;
  if (w < 2 || static_cast<int64_t>(m) < low || static_cast<int64_t>(m) > high) return nullptr;

  auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(m) + 1));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < m; ++i) out[i] = static_cast<unsigned char>(v[i / 4] >> (8 * (i % 4)));
  // The terminator is not counted in the length, but lets the result be used as a C string.
  out[m] = 0;
  if (outLength != nullptr) *outLength = m;
  return out;
}

namespace qn {

bool jsbDecodeEncryptedScript(const unsigned char* bytes, uint32_t length, const std::string& key, Data* out,
                              int* failedLine) {
  uint32_t plainLength = 0;
  unsigned char* plain = xxtea_decrypt(bytes, length, reinterpret_cast<const unsigned char*>(key.data()),
                                       static_cast<uint32_t>(key.size()), &plainLength);
  if (plain == nullptr) {
    if (failedLine != nullptr) *failedLine = 98;
    return false;
  }
  if (ZipUtils::isGZipBuffer(plain, plainLength)) {
    unsigned char* inflated = nullptr;
    uint32_t inflatedLength = ZipUtils::inflateMemory(plain, plainLength, &inflated);
    // The compressed copy is no longer needed, whether or not inflating worked.
    std::free(plain);
    if (inflated == nullptr || inflatedLength == 0) {
      std::free(inflated);
      if (failedLine != nullptr) *failedLine = 108;
      return false;
    }
    out->fastSet(inflated, inflatedLength);
    return true;
  }
  // `out` takes over the buffer, so it is not freed here.
  out->fastSet(plain, plainLength);
  return true;
}

std::string jsbEncryptedTwinPath(const std::string& path) {
  size_t dot = path.rfind('.');
  // A name without a dot, or whose only dot comes first, gets the suffix appended: ".boot" becomes
  // ".boot.jsc", while "main.js" becomes "main.jsc".
  if (dot == std::string::npos || dot == 0) return path + ".jsc";
  return path.substr(0, dot) + ".jsc";
}

}  // namespace qn
