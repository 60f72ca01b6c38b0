// The ".jsc" loader (XXTEA decryption, then inflation of gzip plaintext) over bytes from a bundle or a hot
// update. Any bytes decode or fail cleanly; a script packed the way a game's build packs it, with any key,
// plain or gzip, comes back byte for byte.
#include <string>

#include "FuzzSupport.h"
#include "base/Data.h"
#include "bindings/manual/jsb_global_init.h"
#include "support/ScriptPacking.h"

// First byte: bits 0-4 the key length, bit 5 "decode the rest as a .jsc file", bit 6 "gzip before packing";
// then the key, then the rest (a file, or a script to pack).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  std::string key;
  for (int i = 0; i < (mode & 31); ++i) key += static_cast<char>(in.byte());
  const std::string rest = in.rest();

  qn::Data out;
  int failedLine = 0;
  if (mode & 32) {
    const bool ok = qn::jsbDecodeEncryptedScript(reinterpret_cast<const unsigned char*>(rest.data()),
                                                 static_cast<uint32_t>(rest.size()), key, &out, &failedLine);
    qn::fuzz::check(ok ? out.getBytes() != nullptr || out.getSize() == 0 : (failedLine == 98 || failedLine == 108),
                    "jsc: failure without its report line");
    return 0;
  }
  const std::string packedText = (mode & 64) ? qn::test::gzipBytes(rest) : rest;
  const std::string file = qn::test::xxteaEncrypt(packedText, key);
  const bool ok = qn::jsbDecodeEncryptedScript(reinterpret_cast<const unsigned char*>(file.data()),
                                               static_cast<uint32_t>(file.size()), key, &out, &failedLine);
  if ((mode & 64) && rest.empty()) {
    qn::fuzz::check(!ok && failedLine == 108, "jsc: an empty gzip script counts as missing");
    return 0;
  }
  // An empty script packs into one word, which XXTEA cannot carry: the loader refuses it as undecryptable.
  if (rest.empty()) {
    qn::fuzz::check(!ok && failedLine == 98, "jsc: an empty packed script loads");
    return 0;
  }
  // Plaintext that itself starts like gzip is inflated by the loader, as a game's packed file would be.
  if (!(mode & 64) && rest.size() >= 2 && static_cast<uint8_t>(rest[0]) == 0x1F && static_cast<uint8_t>(rest[1]) == 0x8B)
    return 0;
  qn::fuzz::check(ok, "jsc: a packed script does not load", "line " + std::to_string(failedLine));
  const std::string back(reinterpret_cast<const char*>(out.getBytes()), out.getSize());
  qn::fuzz::check(back == rest, "jsc: the script changed on the way");
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const std::string script = "globalThis.answer = 40 + 2;\n";
  qn::fuzz::writeSeed(dir, "pack-plain", std::string(1, '\x04') + "key!" + script);
  qn::fuzz::writeSeed(dir, "pack-gzip", std::string(1, '\x50') + "0123456789abcdef" + script);
  qn::fuzz::writeSeed(dir, "file-plain", std::string(1, '\x24') + "key!" + qn::test::xxteaEncrypt(script, "key!"));
  qn::fuzz::writeSeed(dir, "file-gzip",
                      std::string(1, '\x23') + "abc" + qn::test::xxteaEncrypt(qn::test::gzipBytes(script), "abc"));
  qn::fuzz::writeSeed(dir, "file-forged-length", std::string(1, '\x20') + qn::test::xxteaEncrypt(script, "", 9999));
}
