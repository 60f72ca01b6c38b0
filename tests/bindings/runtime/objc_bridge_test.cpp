// callStaticMethod over registered host classes, with every result code.
#include "RuntimeRig.h"
#include "bindings/manual/JavaScriptObjCBridge.h"

using namespace qn::test;
using qn::HostMethod;
using qn::HostObject;
using qn::HostValue;

namespace {

// Calls bridge.callStaticMethod from script against host classes built from small lambdas, and
// checks both what script gets back and what reaches the log. SetUp fills the class registry and
// then creates the script object the tests call. Arguments are converted on the way into a lambda,
// and the HostValue it returns is converted on the way out. A failed call reads as undefined in
// script, so failures are told apart by their log lines, and the log is cleared between checks to
// keep old lines from matching.
class ObjCBridgeTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The first string of a HostMethod is its return type and the list holds its argument types. A
    // lambda fills the HostValue member that fits the return type, such as i for "i" or object for
    // "@".
    auto& reg = qn::HostClassRegistry::registerClassMethod;
    reg("Device", "model", HostMethod{"@", {}, [](const std::vector<HostValue>&) {
                                        HostValue r;
                                        r.object = HostObject::string(std::string("iPhone"));
                                        return r;
                                      }});
    reg("Calc", "add:to:", HostMethod{"i", {"i", "i"}, [](const std::vector<HostValue>& a) {
                                        HostValue r;
                                        r.i = a[0].i + a[1].i;
                                        return r;
                                      }});
    reg("Calc", "half:", HostMethod{"d", {"d"}, [](const std::vector<HostValue>& a) {
                                      HostValue r;
                                      r.d = a[0].d / 2;
                                      return r;
                                    }});
    reg("Calc", "negate:", HostMethod{"B", {"B"}, [](const std::vector<HostValue>& a) {
                                        HostValue r;
                                        r.b = !a[0].b;
                                        return r;
                                      }});
    reg("Calc", "echo:", HostMethod{"@", {"@"}, [](const std::vector<HostValue>& a) {
                                      HostValue r;
                                      r.object = a[0].object;
                                      return r;
                                    }});
    // Reports whether the object pointer arrived empty, which shows how an undefined argument
    // reaches the host.
    reg("Calc", "isNil:", HostMethod{"B", {"@"}, [](const std::vector<HostValue>& a) {
                                       HostValue r;
                                       r.b = !a[0].object;
                                       return r;
                                     }});
    reg("Calc", "dict", HostMethod{"@", {}, [](const std::vector<HostValue>&) {
                                     HostValue r;
                                     r.object = HostObject::dictionary();
                                     return r;
                                   }});
    reg("Calc", "other", HostMethod{"@", {}, [](const std::vector<HostValue>&) {
                                      HostValue r;
                                      r.object = HostObject::other("<Thing 0x1>");
                                      return r;
                                    }});
    // Captures this, so the entry must leave the registry before the fixture object is destroyed.
    reg("Calc", "nothing", HostMethod{"v", {}, [this](const std::vector<HostValue>&) {
                                        ++nothingCalls;
                                        return HostValue();
                                      }});
    // The return type is spelled out because a body that only throws would be deduced as void.
    reg("Calc", "fail", HostMethod{"v", {}, [](const std::vector<HostValue>&) -> HostValue {
                                     throw qn::HostException("NSInvalidArgumentException");
                                   }});
    reg("Calc", "pointer", HostMethod{"^v", {}, [](const std::vector<HostValue>&) { return HostValue(); }});
    run("globalThis.bridge = new JavaScriptObjCBridge();");
  }
  void TearDown() override {
    // Registration goes through static functions and is not tied to one fixture object, so the
    // entries from SetUp are taken out by class name.
    qn::HostClassRegistry::removeClass("Device");
    qn::HostClassRegistry::removeClass("Calc");
    RuntimeTest::TearDown();
  }
  // Proves that the host method ran, since a void result and a failed call both read as undefined
  // in script.
  int nothingCalls{0};
};

TEST_F(ObjCBridgeTest, SuccessfulCallsConvertArgumentsAndResults) {
  EXPECT_EQ(run("bridge.callStaticMethod('Device', 'model')").toString(), "iPhone");
  // An int parameter truncates a fraction: 2.9 arrives as 2, so the sum is 40 + 2 = 42.
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'add:to:', 40, 2.9)").toInt32(), 42);
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'half:', 5)").toDouble(), 2.5);
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'negate:', false)").toBoolean(), true);
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'echo:', 'text')").toString(), "text");
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'echo:', 7)").toDouble(), 7.0);
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'isNil:', undefined)").toBoolean(), true);
  // Null is accepted for an int parameter and counts as 0, giving 0 + 3.
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'add:to:', null, 3)").toInt32(), 3);
  EXPECT_EQ(run("bridge.callStaticMethod('Calc', 'other')").toString(), "<Thing 0x1>");
  EXPECT_EQ(run("typeof bridge.callStaticMethod('Calc', 'nothing')").toString(), "undefined");
  EXPECT_EQ(nothingCalls, 1);
  log.clear();
  EXPECT_EQ(run("typeof bridge.callStaticMethod('Calc', 'dict')").toString(), "undefined");
  EXPECT_TRUE(log.contains("JavaScriptObjCBridge doesn't support to bind NSDictionary!"));
}

TEST_F(ObjCBridgeTest, EachFailureHasItsResultCode) {
  // The call text is pasted between the parentheses of callStaticMethod. In the rows, -1 stands
  // for an argument or return type that can't be converted, -2 for an argument count that differs
  // from the signature, -3 for an unknown or empty method name, -4 for an exception thrown by the
  // host method and -5 for an unknown class.
  struct Case {
    const char* call;
    int code;
    const char* platformLine;
  } cases[] = {
      {"'Calc', 'negate:', 1", -1, "Unsupported argument type: B"},
      {"'Calc', 'add:to:', true, 1", -1, "Unsupported argument type: i"},
      {"'Calc', 'add:to:', '4', 1", -1, "Unsupported argument type: i"},
      {"'Calc', 'add:to:', {}, 1", -1, "Unsupported argument type, se::Value::Type: 5"},
      {"'Calc', 'pointer'", -1, "not support return type = ^v"},
      {"'Calc', 'nothing', 1", -2, nullptr},
      {"'Calc', 'add:to:', 1", -2, nullptr},
      {"'Calc', 'missing:'", -3, "Calc.missing: method isn't found!"},
      {"'Calc', ''", -3, nullptr},
      {"'Calc', 'fail'", -4, "EXCEPTION THROW: NSInvalidArgumentException"},
      {"'NoSuchClass', 'x'", -5, nullptr},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(run(std::string("typeof bridge.callStaticMethod(") + c.call + ")").toString(), "undefined") << c.call;
    EXPECT_TRUE(log.contains("failed, result code: " + std::to_string(c.code))) << c.call;
    // A null platformLine marks a row that checks only the result code and the general failure
    // line.
    if (c.platformLine != nullptr) {
      EXPECT_TRUE(log.contains(c.platformLine)) << c.call;
    }
    EXPECT_TRUE(log.contains("[ERROR] Failed to invoke JavaScriptObjCBridge_callStaticMethod")) << c.call;
  }
  // These calls fail on the two leading arguments themselves: one is absent, or a name is not a
  // string. Only the message is checked here, not a result code.
  log.clear();
  run("bridge.callStaticMethod('Calc')");
  EXPECT_TRUE(log.contains("wrong number of arguments: 1, was expecting >=2"));
  log.clear();
  run("bridge.callStaticMethod(true, 'x')");
  EXPECT_TRUE(log.contains("Converting class name failed!"));
  log.clear();
  run("bridge.callStaticMethod('Calc', {})");
  EXPECT_TRUE(log.contains("Converting method name failed!"));
}

}  // namespace
