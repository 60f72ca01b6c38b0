// Script files: encrypted twins, the script key, the missing-file report, and code caches.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "RuntimeRig.h"
#include "bindings/manual/jsb_global_init.h"
#include "platform/FileUtils.h"

using namespace qn::test;

namespace {

// Follows script files from their encrypted bytes to running code, and on to the code caches made
// from them. The decrypt helper wraps xxtea_decrypt for the cipher tests: it copies the plaintext,
// frees the buffer it was given and reports success through ok, because a failure also yields an
// empty string. The engine tests set the script key before running files encrypted under it, and
// place a plain file beside the twin because runScript checks the requested path itself. The cache
// tests generate a cache from a source and then change the source, so the result tells which of
// the two ran.
std::string decrypt(const std::string& data, const std::string& key, bool* ok) {
  uint32_t len = 0;
  unsigned char* out = xxtea_decrypt(reinterpret_cast<const unsigned char*>(data.data()),
                                     static_cast<uint32_t>(data.size()),
                                     reinterpret_cast<const unsigned char*>(key.data()),
                                     static_cast<uint32_t>(key.size()), &len);
  *ok = out != nullptr;
  // The copy uses the returned length instead of stopping at the first zero, so zero bytes inside
  // the plaintext survive.
  std::string text = out != nullptr ? std::string(reinterpret_cast<char*>(out), len) : std::string();
  if (out != nullptr) {
    // Reads one byte past the plaintext, so the buffer must be at least len + 1 bytes long.
    EXPECT_EQ(out[len], 0) << "plaintext is zero-terminated";
  }
  // Freeing a null pointer is allowed, so the failure path needs no branch of its own.
  std::free(out);
  return text;
}

TEST(XxteaTest, DecryptsWhatWasEncryptedAndRefusesDamage) {
  // The lengths 1, 4, 13 and 1000 cover less than one 4-byte word, exactly one, a partly filled
  // last word and a long text.
  for (const std::string& plain : {std::string("a"), std::string("abcd"), std::string("hello, script"),
                                   std::string(1000, 'x')}) {
    bool ok = false;
    EXPECT_EQ(decrypt(xxteaEncrypt(plain, "0123456789abcdef"), "0123456789abcdef", &ok), plain);
    EXPECT_TRUE(ok);
  }
  bool ok = true;
  decrypt(xxteaEncrypt("secret code", "right-key-123456"), "wrong-key-123456", &ok);
  EXPECT_FALSE(ok) << "a wrong key gives an out-of-range length word";
  // The explicit size of 4 makes exactly one word, which leaves no room for both data and a length
  // word.
  decrypt(std::string("\x01\x02\x03\x04", 4), "k", &ok);
  EXPECT_FALSE(ok) << "a single word never decrypts";
  decrypt(std::string(), "k", &ok);
  EXPECT_FALSE(ok);
}

TEST(XxteaTest, ShortKeysArePaddedWithZerosAndLongKeysCut) {
  const std::string ten = "0123456789";
  // Ten characters plus six zero bytes make the full 16-byte key, so the short key must decrypt
  // what the padded one encrypted.
  const std::string padded = ten + std::string(6, '\0');
  bool ok = false;
  EXPECT_EQ(decrypt(xxteaEncrypt("payload", padded), ten, &ok), "payload");
  EXPECT_TRUE(ok);
  // The 20-character key counts only up to its sixteenth character, P, and so equals the key used
  // to encrypt.
  EXPECT_EQ(decrypt(xxteaEncrypt("payload", "ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOPQRST", &ok), "payload");
  EXPECT_TRUE(ok);
}

TEST(XxteaTest, LengthWordMustFitTheBlock) {
  bool ok = false;
  // Two words hold at most 4 plaintext bytes.
  EXPECT_EQ(xxteaEncrypt("abcd", "k").size(), 8u);
  EXPECT_EQ(decrypt(xxteaEncrypt("abcd", "k"), "k", &ok), "abcd");
  EXPECT_TRUE(ok);
  // "abcdefgh" takes three words: a length word of 5 to 8 is valid, anything else is damage.
  struct Case {
    // A 64-bit type holds 0xFFFFFFFF as a positive number, distinct from -1.
    int64_t lengthWord;
    bool valid;
  } cases[] = {{4, false}, {5, true}, {8, true}, {9, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    std::string text = decrypt(xxteaEncrypt("abcdefgh", "k", c.lengthWord), "k", &ok);
    EXPECT_EQ(ok, c.valid) << c.lengthWord;
    if (c.valid) {
      // The length word decides how much text comes back: 5 gives "abcde" and 8 gives the whole
      // string.
      EXPECT_EQ(text, std::string("abcdefgh").substr(0, static_cast<size_t>(c.lengthWord)));
    }
  }
  // Twelve bytes of text take three words plus the length word, 16 bytes in all, and only the
  // first 8 are kept.
  EXPECT_EQ(decrypt(xxteaEncrypt("abcdefghijkl", "k").substr(0, 8), "k", &ok), "");
  EXPECT_FALSE(ok) << "a truncated block fails";
}

TEST(TwinPathTest, CutsAtTheLastDotOfTheWholePath) {
  // In "scripts.old/main" the last dot belongs to the directory, so the cut drops the file name as
  // well. A dot in first place is not cut at: ".hidden" keeps its name and gains the suffix, just
  // like a path with no dot.
  struct Case {
    const char* path;
    const char* twin;
  } cases[] = {
      {"main.js", "main.jsc"},
      {"src/game.min.js", "src/game.min.jsc"},
      {"scripts.old/main", "scripts.jsc"},
      {".hidden", ".hidden.jsc"},
      {"plain", "plain.jsc"},
  };
  for (const auto& c : cases) EXPECT_EQ(qn::jsbEncryptedTwinPath(c.path), c.twin) << c.path;
}

class ScriptFilesTest : public RuntimeTest {};

TEST_F(ScriptFilesTest, EncryptedTwinRunsAndThePlainFileIsNeverRead) {
  const std::string key = "Qw7TzLp3VkNd2HcY";
  jsb_set_xxtea_key(key);
  // The plain file throws and sets another value, so reading it by mistake would show in the
  // result, in the global and in the log.
  writeBundleFile("twin/main.js", "globalThis.loaded = 'plain'; throw new Error('plain file was read');");
  // The source is compressed first and encrypted second, so loading has to decrypt before it
  // unpacks.
  writeBundleFile("twin/main.jsc", xxteaEncrypt(gzipBytes("globalThis.loaded = 'encrypted'; 40 + 2"), key));
  se::Value out;
  EXPECT_TRUE(engine->runScript("twin/main.js", &out));
  EXPECT_EQ(out.toInt32(), 42);
  EXPECT_EQ(run("globalThis.loaded").toString(), "encrypted");
  EXPECT_FALSE(log.contains("plain file was read"));
  EXPECT_FALSE(log.contains(key)) << "the key is never logged";

  // Not gzip inside: used as it is.
  writeBundleFile("twin/raw.js", "");
  // The empty plain file is there only to pass the existence check; the code comes from this twin.
  writeBundleFile("twin/raw.jsc", xxteaEncrypt("'raw text'", key));
  EXPECT_TRUE(engine->runScript("twin/raw.js", &out));
  EXPECT_EQ(out.toString(), "raw text");
}

TEST_F(ScriptFilesTest, WrongKeyOrDamagedTwinIsReportedAndRunsNothing) {
  jsb_set_xxtea_key("right-key-000000");
  writeBundleFile("bad/main.js", "1");
  writeBundleFile("bad/main.jsc", xxteaEncrypt("globalThis.ran = true", "other-key-000000"));
  EXPECT_FALSE(engine->runScript("bad/main.js"));
  // The prefix and the message are looked for separately, so the text that stands between them in
  // the log is left open.
  EXPECT_TRUE(log.contains("[SE_ERROR]  (bindings/manual/jsb_global_init, "));
  EXPECT_TRUE(log.contains("): Can't decrypt code for bad/main.jsc"));
  EXPECT_TRUE(log.contains("ScriptEngine::runScript script bad/main.js, buffer is empty!"));
  EXPECT_TRUE(run("typeof globalThis.ran").toString() == "undefined");

  // gzip magic but not a gzip stream.
  log.clear();
  writeBundleFile("bad/zip.js", "1");
  // The key matches, so decryption succeeds and the failure comes from unpacking. The size of 30
  // counts the two magic bytes and the 28 characters after them.
  writeBundleFile("bad/zip.jsc", xxteaEncrypt(std::string("\x1f\x8b garbage that is not deflate", 30), "right-key-000000"));
  EXPECT_FALSE(engine->runScript("bad/zip.js"));
  EXPECT_TRUE(log.contains("Can't decrypt code for bad/zip.jsc"));
}

TEST_F(ScriptFilesTest, DelegateChecksThePathButResolvesTheTwin) {
  writeBundleFile("only/enc.jsc", xxteaEncrypt("1", ""));
  const se::FileOperationDelegate& d = engine->getFileOperationDelegate();
  ASSERT_TRUE(d.isValid());
  // The two callbacks differ on purpose: the existence check looks at the literal path, while the
  // full path below already names the twin.
  EXPECT_FALSE(d.onCheckFileExist("only/enc.js"));
  EXPECT_EQ(d.onGetFullPath("only/enc.js"), bundleDir() + "/only/enc.jsc");
  // runScript checks the path itself: a script present only as its twin counts as missing.
  EXPECT_FALSE(engine->runScript("only/enc.js"));
  EXPECT_TRUE(log.contains("Failed to require file 'only/enc.js', not found!"));

  log.clear();
  EXPECT_EQ(d.onGetStringFromFile("nowhere.js"), "");
  EXPECT_TRUE(log.contains("ScriptEngine::onGetStringFromFile nowhere.js not found, possible missing file."));

  // Starting with one byte makes the check meaningful: the vector ends up empty only if the
  // callback ran and assigned nothing.
  std::vector<uint8_t> got{1};
  d.onGetDataFromFile("nowhere.js", [&](const uint8_t* p, size_t n) { got.assign(p, p + n); });
  EXPECT_TRUE(got.empty()) << "a missing file still calls back, with no bytes";
}

TEST_F(ScriptFilesTest, MissingFileErrorCarriesThePathAsDataNotAsCode) {
  // The handler collects its third argument, the message, so the test can read the report back as
  // a script value.
  run("globalThis.reports = []; globalThis.__errorHandler = function(f, l, m) { reports.push(String(m)); };");
  // The path holds both kinds of quote, a line break, a backslash and a complete statement. Built
  // into script source unescaped, it would close the string and set globalThis.injected.
  const std::string tricky = "x\"); globalThis.injected = true; (\"\n'\\.js";
  EXPECT_FALSE(engine->runScript(tricky));
  EXPECT_EQ(run("typeof globalThis.injected").toString(), "undefined");
  // Anything other than exactly one report yields an empty string, which fails the search below.
  se::Value msg = run("reports.length === 1 ? reports[0] : ''");
  EXPECT_NE(msg.toString().find("Error: Failed to require file '" + tricky + "', not found!"), std::string::npos)
      << msg.toString();
  EXPECT_TRUE(log.contains("ScriptEngine::evalString catch exception:"));
  EXPECT_TRUE(log.contains("ScriptEngine::evalString script (no filename), failed!"));
}

TEST_F(ScriptFilesTest, CodeCacheIsWrittenAndRunsWithoutTheSource) {
  writeBundleFile("cache/lib.js", "globalThis.fromCache = (function(){ return 6 * 7; })(); 'done'");
  const std::string bc = writableDir() + "/bc/lib.bc";
  ASSERT_TRUE(engine->generateByteCode("cache/lib.js", bc));
  ASSERT_TRUE(fileExists(bc));
  // The source is gone: only the cache can provide the code now.
  writeBundleFile("cache/lib.js", "globalThis.fromCache = -1; 'source'");
  se::Value out;
  EXPECT_TRUE(engine->runScript(bc, &out));
  // Running the changed source would have given 'source' and -1 in place of 'done' and 42.
  EXPECT_EQ(out.toString(), "done");
  EXPECT_EQ(run("globalThis.fromCache").toInt32(), 42);
  EXPECT_TRUE(log.contains("ScriptEngine::runByteCodeFile success " + bc + "!"));

  log.clear();
  // This rewrites the cache from the changed source, which is why the altered copy below must
  // return 'source'.
  EXPECT_TRUE(engine->generateByteCode("cache/lib.js", bc));
  EXPECT_TRUE(log.contains("ScriptEngine::generateByteCode file already exists, it will be rewrite!"));

  // A cache made under other engine flags: the flag hash word is replaced before use.
  std::string bytes = readFile(bc);
  // XOR with a nonzero value changes a byte whatever it held, so the stored flag hash is certain
  // to differ.
  bytes[12] ^= 0x5A;
  bytes[13] ^= 0x33;
  const std::string otherFlags = writableDir() + "/bc/flags.bc";
  {
    qn::Data d;
    d.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(qn::FileUtils::getInstance()->writeDataToFile(d, otherFlags));
  }
  EXPECT_TRUE(engine->runByteCodeFile(otherFlags, &out));
  EXPECT_EQ(out.toString(), "source") << "the rewritten source's cache runs";
}

TEST_F(ScriptFilesTest, CodeCacheRefusals) {
  writeBundleFile("cache/a.js", "1");
  // A path directly under the root counts as having no directory, just like a bare file name.
  struct Case {
    std::string path;
    std::string line;
  } cases[] = {
      {writableDir() + "/bc/a.js", "ScriptEngine::generateByteCode bytecode file path should endwith \".bc\""},
      {"a.bc", "ScriptEngine::generateByteCode no directory component found in path a.bc"},
      {"/a.bc", "ScriptEngine::generateByteCode no directory component found in path /a.bc"},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_FALSE(engine->generateByteCode("cache/a.js", c.path)) << c.path;
    EXPECT_TRUE(log.contains(c.line)) << c.path;
  }

  auto writeRaw = [](const std::string& path, const std::string& bytes) {
    qn::Data d;
    d.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return qn::FileUtils::getInstance()->writeDataToFile(d, path);
  };
  // No cache has been generated in this test, so the directory for the raw files is made here; one
  // that already exists is no error.
  std::filesystem::create_directories(writableDir() + "/bc");
  const std::string shortFile = writableDir() + "/bc/short.bc";
  ASSERT_TRUE(writeRaw(shortFile, "tiny"));
  log.clear();
  EXPECT_FALSE(engine->runByteCodeFile(shortFile));
  EXPECT_TRUE(log.contains("ScriptEngine::runByteCodeFile can not compile " + shortFile + "!"));

  // Right header size, wrong contents: V8 refuses the cache.
  std::string junk(64, '\0');
  // The other 63 bytes stay zero, so the file has a plausible header and nothing usable behind it.
  junk[8] = 10;  // a source length of 10
  const std::string junkFile = writableDir() + "/bc/junk.bc";
  ASSERT_TRUE(writeRaw(junkFile, junk));
  log.clear();
  EXPECT_FALSE(engine->runByteCodeFile(junkFile));
  EXPECT_TRUE(log.contains("ScriptEngine::runByteCodeFile cache rejected " + junkFile + "!"));
  EXPECT_EQ(run("1 + 1").toInt32(), 2) << "the VM stays usable";
}

}  // namespace
