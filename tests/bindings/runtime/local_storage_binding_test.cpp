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

TEST_F(LocalStorageBindingTest, WritesTheStoreDidNotTakeFailTheCall) {
  qn::localStorageFree();  // as after a store that could not open
  testing::internal::CaptureStdout();
  const char* calls[][2] = {{"sys.localStorage.setItem('k', 'v')", "JSB_localStorageSetItem"},
                            {"sys.localStorage.removeItem('k')", "JSB_localStorageRemoveItem"},
                            {"sys.localStorage.clear()", "JSB_localStorageClear"}};
  for (const auto& call : calls) {
    size_t before = log.count(std::string("[ERROR] Failed to invoke ") + call[1]);
    run(call[0]);
    EXPECT_EQ(log.count(std::string("[ERROR] Failed to invoke ") + call[1]), before + 1) << call[0];
  }
  EXPECT_EQ(run("sys.localStorage.getItem('k')").getType(), se::Value::Type::Null);
  EXPECT_EQ(run("sys.localStorage.length").toInt32(), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Error in localStorage.setItem(): store not open\n"), std::string::npos) << printed;
  EXPECT_EQ(log.count("Failed to invoke JSB_localStorageGetItem"), 0u) << "a read of a closed store is not found";
}

}  // namespace
