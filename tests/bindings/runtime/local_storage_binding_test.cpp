// sys.localStorage's life with the script engine and its failures that scripts must see.
#include "RuntimeRig.h"
#include "storage/local-storage/LocalStorage.h"

using namespace qn::test;

namespace {

class LocalStorageBindingTest : public RuntimeTest {};

TEST_F(LocalStorageBindingTest, TheStoreOpensWithTheModulesAndClosesWithTheEngine) {
  EXPECT_TRUE(qn::localStorageIsOpen());
  EXPECT_TRUE(fileExists(writableDir() + "/jsb.sqlite"));
  run("sys.localStorage.setItem('lifecycle', 'kept')");
  engine->cleanup();
  EXPECT_FALSE(qn::localStorageIsOpen()) << "the clean-up hook closes the store";
  startVM();
  EXPECT_TRUE(qn::localStorageIsOpen());
  EXPECT_EQ(run("sys.localStorage.getItem('lifecycle')").toString(), "kept");
  run("sys.localStorage.removeItem('lifecycle')");
}

TEST_F(LocalStorageBindingTest, AnExistingSysObjectIsKeptAndLocalStorageReplaced) {
  engine->cleanup();
  engine->addRegisterCallback([](se::Object* global) {
    se::HandleObject sys(se::Object::createPlainObject());
    sys->setProperty("mine", se::Value(42));
    global->setProperty("sys", se::Value(sys.get()));
    return true;
  });
  startVM();
  EXPECT_EQ(run("sys.mine").toInt32(), 42);
  EXPECT_EQ(run("typeof sys.localStorage.getItem").toString(), "function");
}

// The script sees a call the store could not make, a read as well as a write, as a thrown Error (and can
// carry on after catching it); the store logs each as an engine error of its own.
TEST_F(LocalStorageBindingTest, CallsTheStoreCouldNotMakeThrowInTheScript) {
  qn::localStorageFree();  // as after a store that could not open
  const uint64_t before = qn::errorCount(qn::ErrorKind::Engine);
  const char* calls[][2] = {{"sys.localStorage.setItem('k', 'v')", "Error in localStorage.setItem()"},
                            {"sys.localStorage.removeItem('k')", "Error in localStorage.removeItem()"},
                            {"sys.localStorage.clear()", "Error in localStorage.clear()"},
                            {"sys.localStorage.getItem('k')", "Error in localStorage.getItem()"},
                            {"sys.localStorage.key(0)", "Error in localStorage.key(n)"},
                            {"sys.localStorage.length", "Error in localStorage.length"}};
  for (const auto& call : calls) {
    const std::string caught =
        run(std::string("(function () { try { ") + call[0] +
            "; return 'returned'; } catch (e) { return (e instanceof Error) + ' ' + e.message; } })()")
            .toString();
    EXPECT_EQ(caught, std::string("true ") + call[1]) << call[0];
    EXPECT_TRUE(log.contains(std::string(call[1]) + ": store not open")) << call[0];
  }
  EXPECT_EQ(qn::errorCount(qn::ErrorKind::Engine) - before, 6u);
  EXPECT_EQ(log.count("Failed to invoke"), 0u) << "the thrown Error is the report";
}

}  // namespace
