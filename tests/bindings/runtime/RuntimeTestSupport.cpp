/*
 * Runs script tests against a real engine, with files in temporary directories, and supplies the
 * encrypted and compressed inputs they feed it. The fixture readies the file utilities, engine and
 * host in SetUp, then starts the engine with its modules registered. The log recorder takes over
 * the global sink and level while it lives, so two of them must not overlap.
 */
#include "RuntimeTestSupport.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bindings/event/EventDispatcher.h"
#include "bindings/manual/jsb_global_init.h"
#include "bindings/manual/jsb_module_register.h"
#include "foundation/NSBundle.h"
#include "platform/FileUtils.h"

namespace fs = std::filesystem;

namespace qn_test {

namespace {
// mkdtemp fills in the six X characters in place, so it needs a writable, null-terminated copy of
// the pattern. An empty string comes back when no directory could be made.
std::string makeTempDir(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string("quarn_rt_") + tag + "_XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  return made != nullptr ? std::string(made) : std::string();
}

qn::FileUtils* fileUtils() {
  static qn::FileUtils* fu = [] {
    foundation::NSBundle::setMainBundlePath(bundleDir());
    qn::FileUtils* f = qn::FileUtils::getInstanceOrCreate();
    f->setWritablePath(writableDir() + "/");
    return f;
  }();
  return fu;
}
}  // namespace

RuntimeLog::RuntimeLog() : _saved(qn::logLevel) {
  qn::logLevel = qn::LogLevel::DEBUG;
  qn::setLogSink([this](qn::LogLevel, const char* line) {
    std::string text(line);
    // Keeps what follows the first "]: ", so "[tag]: hello" with a newline is stored as "hello". A
    // line without that mark is stored whole.
    size_t pos = text.find("]: ");
    if (pos != std::string::npos) text = text.substr(pos + 3);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    _lines.push_back(text);
  });
}

RuntimeLog::~RuntimeLog() {
  // The sink captured this object, so it has to go before the lines do.
  qn::setLogSink(nullptr);
  qn::logLevel = _saved;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t RuntimeLog::count(const std::string& part) const {
  size_t n = 0;
  for (const auto& l : _lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

const std::string& bundleDir() {
  static std::string dir = makeTempDir("bundle");
  return dir;
}

const std::string& writableDir() {
  static std::string dir = makeTempDir("docs");
  return dir;
}

void writeBundleFile(const std::string& relative, const std::string& bytes) {
  fs::path p = fs::path(bundleDir()) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  fileUtils()->purgeCachedEntries();
}

// A missing file reads as an empty string; fileExists tells the two apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::string xxteaEncrypt(const std::string& plain, const std::string& keyText, int64_t lengthWord) {
  // Words: the text padded to whole words, then its byte length.
  const uint32_t n = static_cast<uint32_t>(plain.size());
  // Five bytes give (5 + 3) / 4 + 1 = 3 words, two of text and one of length. Empty text still
  // gives one word, so the division by w below is never by zero.
  std::vector<uint32_t> v((n + 3) / 4 + 1, 0);
  // Bytes go in lowest first, "AB" becoming 0x4241. The step through unsigned char keeps bytes
  // from 0x80 up from sign-extending over their neighbours.
  for (uint32_t i = 0; i < n; ++i) v[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(plain[i])) << (8 * (i % 4));
  // A lengthWord of zero or more replaces the true length, so the stored length can disagree with
  // the text.
  v.back() = lengthWord >= 0 ? static_cast<uint32_t>(lengthWord) : n;
  uint32_t k[4] = {0, 0, 0, 0};
  // Key bytes past the sixteenth are ignored, and a shorter key leaves the rest zero.
  for (size_t i = 0; i < keyText.size() && i < 16; ++i) {
    k[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(keyText[i])) << (8 * (i % 4));
  }
  const uint32_t w = static_cast<uint32_t>(v.size());
  const uint32_t delta = 0x9E3779B9U;
  uint32_t q = 6 + 52 / w;
  uint32_t sum = 0;
  uint32_t z = v[w - 1];
  uint32_t y;
  while (q-- > 0) {
    sum += delta;
    uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = 0; p < w - 1; ++p) {
      y = v[p + 1];
      z = v[p] += ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    }
    y = v[0];
    // The last word wraps round to v[0], which this round has already changed. p has to outlive
    // the inner loop, as it now equals w - 1 and picks the key word.
    z = v[w - 1] += ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
  }
  std::string out(w * 4, '\0');
  for (uint32_t i = 0; i < w * 4; ++i) out[i] = static_cast<char>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

std::string gzipBytes(const std::string& plain) {
  z_stream zs{};
  // 31 is the largest window, 15 bits, plus 16, which asks zlib for a gzip header and trailer
  // instead of its own.
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case so that a single deflate call with Z_FINISH can complete; the surplus
  // is cut off afterwards.
  std::string out(deflateBound(&zs, plain.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

void RuntimeTest::startVM() {
  jsb_init_file_operation_delegate();
  jsb_register_all_modules();
  engine->start();
  qn::EventDispatcher::init();
}

void RuntimeTest::SetUp() {
  fileUtils();
  engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  qn::ScriptRuntimeHost::setCurrent(&host);
  jsb_set_xxtea_key("");
  startVM();
  ASSERT_TRUE(engine->isValid());
}

void RuntimeTest::TearDown() {
  engine->cleanup();
  // Whatever a test left queued belongs to a VM that is gone.
  host.scheduler.update(0.F);
  qn::ScriptRuntimeHost::setCurrent(nullptr);
}

void RuntimeTest::restartVM() {
  engine->cleanup();
  startVM();
}

bool RuntimeTest::tryRun(const std::string& code, se::Value* out) {
  return engine->evalString(code.c_str(), static_cast<uint32_t>(code.size()), out, "test.js");
}

se::Value RuntimeTest::run(const std::string& code) {
  se::Value out;
  // A failed script marks the test as failed but does not stop it: the caller gets a default
  // value.
  EXPECT_TRUE(tryRun(code, &out)) << code;
  return out;
}

bool RuntimeTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    host.scheduler.update(0.F);
    std::this_thread::yield();
  }
  return true;
}

}  // namespace qn_test

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
