/*
 * Gives each runtime test a running script engine, a current host and file lookups that go to
 * temporary directories. SetUp readies the file utilities, then the engine and host, and startVM
 * registers the modules before it starts the engine. TearDown stops the engine before it lets go
 * of the host. The directories are shared, so bundle files written by one test are still there for
 * the next.
 */
#include "RuntimeRig.h"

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
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace qn {
namespace test {

namespace {
std::string makeTempDir(const char* tag) { return qn::test::makeTempDir(std::string("quarn_rt_") + tag); }

// The lambda runs on the first call only, so the paths are set once per process. writeBundleFile
// comes through here too and so works before SetUp.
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

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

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
  // The host is a member of the fixture and dies with it, so the global pointer must not outlive
  // this call.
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
  EXPECT_TRUE(tryRun(code, &out)) << code;
  return out;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout, and so does one met by the last update.
bool RuntimeTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    host.scheduler.update(0.F);
    std::this_thread::yield();
  }
  return true;
}

}  // namespace test
}  // namespace qn

// The address sanitizer's runtime calls this at start-up; the option makes an allocation it cannot
// serve return null instead of ending the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
