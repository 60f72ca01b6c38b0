// The message channel between scripts and native code, and the ScriptNativeBridge script class.
#include "RuntimeRig.h"
#include "bindings/manual/ScriptNativeBridge.h"
#include "core/event/EventBus.h"
#include "platform/apple/JsbBridge.h"

using namespace qn::test;

namespace {

// Keeps each message as a name and argument pair and writes "<nil>" for a missing string, so nil
// and empty stay distinguishable. The callback holds a pointer to this object, so no message may
// be sent once it has gone out of scope until the receiver is replaced.
struct Received {
  std::vector<std::pair<std::string, std::string>> messages;
  void install() {
    qn::JsbBridge::sharedInstance()->setCallback([this](const qn::PlatformString& n, const qn::PlatformString& a) {
      messages.emplace_back(n.value_or("<nil>"), a.value_or("<nil>"));
    });
  }
};

class MessageChannelTest : public RuntimeTest {
 protected:
  void TearDown() override {
    // The bridge is shared by the whole process, so a receiver left in place would carry over into
    // the next test.
    qn::JsbBridge::sharedInstance()->setCallback(nullptr);
    RuntimeTest::TearDown();
  }
};

TEST_F(MessageChannelTest, ScriptMessagesReachTheReceiverAsStringPairs) {
  Received r;
  r.install();
  // A missing, an empty and a null argument all arrive as an empty string, and the number 5 as
  // "5". The last name contains a lone surrogate, which has no valid UTF-8 form; the test asks
  // only that the message still arrives, as the fifth.
  run("var b = new ScriptNativeBridge();"
      "b.sendToNative('login'); b.sendToNative('login', ''); b.sendToNative('n', 5); b.sendToNative('z', null);"
      "b.sendToNative('bad\\uD800', 'x');");
  ASSERT_EQ(r.messages.size(), 5u);
  EXPECT_EQ(r.messages[0], std::make_pair(std::string("login"), std::string("")));
  EXPECT_EQ(r.messages[1], std::make_pair(std::string("login"), std::string("")));
  EXPECT_EQ(r.messages[2], std::make_pair(std::string("n"), std::string("5")));
  EXPECT_EQ(r.messages[3], std::make_pair(std::string("z"), std::string("")));

  struct Case {
    const char* call;
    const char* line;
  } cases[] = {
      {"b.sendToNative('a', true)", "Converting second argument failed!"},
      {"b.sendToNative({}, 'a')", "Converting first argument failed!"},
      {"b.sendToNative()", "wrong number of arguments: 0, was expecting at least 1 and less than 3"},
      {"b.sendToNative('a', 'b', 'c')", "wrong number of arguments: 3, was expecting at least 1 and less than 3"},
  };
  for (const auto& c : cases) {
    log.clear();
    run(c.call);
    EXPECT_TRUE(log.contains(c.line)) << c.call;
    EXPECT_TRUE(log.contains("[ERROR] Failed to invoke ScriptNativeBridge_sendToNative")) << c.call;
  }
  // Still five: a call with bad arguments is refused before anything reaches the receiver.
  EXPECT_EQ(r.messages.size(), 5u);

  qn::JsbBridge::sharedInstance()->setCallback(nullptr);
  log.clear();
  run("b.sendToNative('nobody')");
  EXPECT_TRUE(log.contains("call platform event failed!"));
}

TEST_F(MessageChannelTest, NativeMessagesReachOnNativeOfTheLatestBridge) {
  // Both bridges have a handler, so a message going to the older one would add 'first'. Joining
  // the arguments with "+" also shows how many there were: "ping" without a trailing "+" means
  // that the handler got one argument, not an undefined second one.
  run("globalThis.got = []; var first = new ScriptNativeBridge(); first.onNative = function() { got.push('first'); };"
      "var second = new ScriptNativeBridge(); second.onNative = function() { got.push([...arguments].join('+')); };");
  qn::JsbBridge::sharedInstance()->sendToScript(std::string("login"), std::string("{\"uid\":1}"));
  qn::JsbBridge::sharedInstance()->sendToScript(std::string("ping"));
  EXPECT_EQ(run("got.join('|')").toString(), "login+{\"uid\":1}|ping");
  // The property gives back the very value last written, undefined included.
  EXPECT_EQ(run("var handler = function() {}; second.onNative = handler; second.onNative === handler").toBoolean(), true);
  run("second.onNative = undefined;");
  EXPECT_TRUE(run("second.onNative").isUndefined());
  run("second.onNative = null;");
  EXPECT_TRUE(run("second.onNative").isNull());
  // With null as the handler there is nothing to call, so the message is dropped and the count
  // stays at two.
  qn::JsbBridge::sharedInstance()->sendToScript(std::string("dropped"));
  EXPECT_EQ(run("got.length").toInt32(), 2);
}

TEST_F(MessageChannelTest, CollectingAnOlderBridgeKeepsTheCurrentOne) {
  // The older bridge is created inside a function and never stored, so it can be collected while
  // the current one stays reachable through globalThis.
  run("globalThis.got = []; (function() { new ScriptNativeBridge(); })();"
      "globalThis.current = new ScriptNativeBridge(); current.onNative = n => got.push(n);");
  ScriptNativeBridge* current = ScriptNativeBridge::current();
  ASSERT_NE(current, nullptr);
  engine->garbageCollect();
  engine->garbageCollect();
  // Destroying the older bridge must not clear the current pointer, which by then belongs to the
  // newer one.
  EXPECT_EQ(ScriptNativeBridge::current(), current);
  qn::JsbBridge::sharedInstance()->sendToScript(std::string("still"));
  EXPECT_EQ(run("got.join()").toString(), "still");
  restartVM();
  EXPECT_EQ(ScriptNativeBridge::current(), nullptr) << "a torn-down VM leaves no bridge behind";
  // Nothing is checked after this call: sending without a bridge only has to return normally.
  qn::JsbBridge::sharedInstance()->sendToScript(std::string("after restart"));
}

TEST(JsbBridgeTest, ReceiverReplacementAndSingleInstance) {
  qn::JsbBridge* a = qn::JsbBridge::sharedInstance();
  EXPECT_EQ(qn::JsbBridge::allocWithZone(), a);
  EXPECT_EQ(a->copyWithZone(), a);
  std::vector<std::string> first, second;
  a->setCallback([&](const qn::PlatformString& n, const qn::PlatformString&) { first.push_back(*n); });
  // Setting a receiver replaces the previous one instead of adding to it, so only the second list
  // gets the message.
  a->setCallback([&](const qn::PlatformString& n, const qn::PlatformString&) { second.push_back(*n); });
  EXPECT_TRUE(qn::callPlatformStringMethod("m", ""));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second.size(), 1u);
  std::vector<bool> nilArgs;
  a->setCallback([&](const qn::PlatformString&, const qn::PlatformString& arg) { nilArgs.push_back(!arg); });
  // These two bytes never occur in valid UTF-8. The conversion gives nil, but the receiver is
  // still called and the call still counts as delivered.
  EXPECT_TRUE(qn::callPlatformStringMethod("m", std::string("\xff\xfe", 2)));
  EXPECT_EQ(nilArgs, std::vector<bool>{true}) << "invalid UTF-8 arrives as nil";
  a->setCallback(nullptr);
  EXPECT_FALSE(qn::callPlatformStringMethod("m", ""));
}

TEST(JsbBridgeTest, WrapperFansOutAndCloseGivesUpTheInstances) {
  // No receiver is set in this test: the wrapper takes that place on the bridge itself, which is
  // how the messages below reach its listeners.
  qn::JsbBridgeWrapper* w = qn::JsbBridgeWrapper::sharedInstance();
  ASSERT_NE(w, nullptr);
  std::vector<std::string> calls;
  auto l1 = std::make_shared<std::function<void(const qn::PlatformString&)>>(
      [&](const qn::PlatformString& a) { calls.push_back("l1:" + a.value_or("")); });
  auto l2 = std::make_shared<std::function<void(const qn::PlatformString&)>>(
      [&](const qn::PlatformString& a) { calls.push_back("l2:" + a.value_or("")); });
  // A listener that removes itself and adds another while the dispatch runs.
  std::shared_ptr<std::function<void(const qn::PlatformString&)>> self;
  // The lambda captures self by reference because the pointer is still empty when the lambda is
  // created; a copy would stay null and remove nothing.
  self = std::make_shared<std::function<void(const qn::PlatformString&)>>([&](const qn::PlatformString&) {
    calls.push_back("self");
    w->removeScriptEventListener("evt", self);
    w->addScriptEventListener("evt", l2);
  });
  w->addScriptEventListener("evt", l1);
  // Adding the same listener again has no effect: l1 appears once for each message below.
  w->addScriptEventListener("evt", l1);
  w->addScriptEventListener("evt", self);
  w->addScriptEventListener("other", l2);
  EXPECT_TRUE(qn::callPlatformStringMethod("evt", "x"));
  // l2 was added to "evt" during this dispatch but is not called until the next one, so changes
  // made by a listener do not affect the round in progress.
  EXPECT_EQ(calls, (std::vector<std::string>{"l1:x", "self"}));
  calls.clear();
  qn::callPlatformStringMethod("evt", "y");
  EXPECT_EQ(calls, (std::vector<std::string>{"l1:y", "l2:y"}));
  EXPECT_FALSE(w->removeScriptEventListener("none", l1));
  // The listener already removed itself during the first dispatch, yet the answer is true, whereas
  // an event name that was never used gives false.
  EXPECT_TRUE(w->removeScriptEventListener("evt", self));

  qn::events::Close::broadcast();
  // Fresh instances after Close; the old receiver (the wrapper's) is gone with its channel.
  calls.clear();
  EXPECT_FALSE(qn::callPlatformStringMethod("evt", "z"));
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(qn::JsbBridge::sharedInstance(), nullptr);
}

}  // namespace
