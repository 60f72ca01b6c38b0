// The text input box: the UIKit pair it builds and reuses, the keyboard edits it turns into script
// events, and what closes it.
#include <gtest/gtest.h>

#include "bindings/jswrapper/SeApi.h"
#include "support/LogCapture.h"
#include "ui/edit-box/EditBox.h"
#include "ui/edit-box/EditboxManager-ios.h"
#include "uikit/UIKit.h"

using qn::EditBox;
using qn::IntrusivePtr;
using qn::editbox::EditboxManager;
using qn::editbox::InputBoxPair;
using qn::host::UIHost;
using qn::host::UIHostKeyboard;

namespace {

class GameView : public UIView {
 public:
  using UIView::UIView;
};

class Controller : public UIViewController {
 public:
  // The temporary pointer holds the new view just for the length of the setView call.
  void loadView() override { setView(IntrusivePtr<UIView>(new GameView(UIScreen::mainScreen()->bounds())).get()); }
};

class Delegate : public UIApplicationDelegate {
 public:
  // The window needs its root controller before it is made visible. root() later walks from this
  // delegate through window() and the controller to the view the boxes are placed in.
  bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) override {
    mainWindow = new UIWindow(UIScreen::mainScreen()->bounds());
    controller = new Controller();
    mainWindow->setRootViewController(controller.get());
    mainWindow->makeKeyAndVisible();
    return true;
  }
  UIWindow* window() const override { return mainWindow.get(); }
  IntrusivePtr<UIWindow> mainWindow;
  IntrusivePtr<Controller> controller;
};

class EditBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One engine object serves the whole suite; tests stop and start it again with cleanup() and
    // startEngine() and do not replace it.
    if (se::ScriptEngine::getInstance() == nullptr) new se::ScriptEngine();
  }
  void SetUp() override {
    UIHost::reset();
    qn::host::UIHostConfig config;
    config.fastMode = true;
    UIHost::configure(config);
    UIApplicationRegisterDelegateClass("EditBoxTestDelegate", [] { return IntrusivePtr<UIApplicationDelegate>(new Delegate()); });
    ASSERT_TRUE(UIHost::launch("EditBoxTestDelegate"));
    engine = se::ScriptEngine::getInstance();
    startEngine();
    // The stub joins the event name and the text with a colon, so typing "ab" is recorded as
    // "input:a", "input:ab".
    ASSERT_TRUE(engine->evalString(
        "globalThis.events = []; globalThis.jsb = { onTextInput: function(n, t) { events.push(n + ':' + t); } };"));
  }
  // Kept apart from SetUp because a test that calls cleanup() halfway has to register and start
  // again before it can evaluate scripts.
  void startEngine() {
    engine->addRegisterCallback([](se::Object*) { return true; });
    ASSERT_TRUE(engine->start());
  }
  // The box is hidden while the engine and the UI host still exist. The pool is cleared after
  // Close, so objects the manager left to it are gone before the engine and the host are torn
  // down.
  void TearDown() override {
    EditBox::hide();
    qn::events::Close::broadcast();  // the next test starts with a fresh manager
    qn::AutoreleasePool::clear();
    engine->cleanup();
    UIHost::reset();
  }

  // Shows the box and lets the delayed focus move to the toolbar input.
  void show(const EditBox::ShowInfo& info) {
    EditBox::show(info);
    ASSERT_TRUE(EditBox::isShown());
    // The pair is fetched after EditBox::show, which chooses the one in use. The first-responder
    // state has to be waited for, since the focus moves in a delayed task; without the wait, keys
    // typed next could arrive before the toolbar input has focus. A failed ASSERT here leaves
    // show() but not the calling test.
    InputBoxPair* pair = EditboxManager::sharedInstance()->getCurrentViewInUse();
    ASSERT_TRUE(UIHost::runUntil([pair] { return pair->inputOnToolbar->isFirstResponder(); }, 5.0));
  }
  // Origin, confirm type, input type and hold keep their ShowInfo defaults; tests that care set
  // them on the result.
  static EditBox::ShowInfo info(const std::string& value, int32_t maxLength, bool multiple = false) {
    EditBox::ShowInfo i;
    i.defaultValue = value;
    i.maxLength = maxLength;
    i.multiple = multiple;
    i.width = 200;
    i.height = 40;
    return i;
  }
  // Script events since the last call.
  std::vector<std::string> events() {
    se::Value v;
    // splice(0) returns the whole array and empties it in one step, so each call starts a new
    // list. The JSON text carries it into C++, where it is parsed back into an array object.
    // Calling events() without using the result is a way to drop what came so far.
    EXPECT_TRUE(engine->evalString("JSON.stringify(events.splice(0))", 0, &v));
    std::vector<std::string> out;
    se::HandleObject arr(se::Object::createJSONObject(v.toString()));
    uint32_t n = 0;
    arr->getArrayLength(&n);
    for (uint32_t i = 0; i < n; ++i) {
      se::Value e;
      arr->getArrayElement(i, &e);
      out.push_back(e.toString());
    }
    return out;
  }
  // The manager still returns the pair after its box has closed, which lets a test check that the
  // anchor has left the root view.
  static InputBoxPair* pair() { return EditboxManager::sharedInstance()->getCurrentViewInUse(); }
  // Null while a multi-line box is in use, because its toolbar input is a UITextView.
  static UITextField* toolbarField() { return dynamic_cast<UITextField*>(pair()->inputOnToolbar.get()); }
  // The toolbar hangs on the hidden anchor as its accessory view; item 0 wraps the text input and
  // item 1 the button.
  static UIButton* confirmButton() {
    auto* bar = dynamic_cast<UIToolbar*>(pair()->inputOnView->inputAccessoryView());
    return bar ? dynamic_cast<UIButton*>(bar->items().at(1)->customView()) : nullptr;
  }
  static UIView* root() { return UIApplication::sharedApplication()->delegate()->window()->rootViewController()->view(); }
  // Goes straight to the event bus that the box listens to, bypassing UIKit's own touch delivery,
  // so the position does not matter to these tests.
  static void touch(qn::TouchEvent::Type type) {
    qn::TouchEvent ev;
    ev.type = type;
    ev.touches.emplace_back(10.F, 10.F, 0);
    qn::events::Touch::broadcast(ev);
  }

  se::ScriptEngine* engine{nullptr};
};

TEST_F(EditBoxTest, ShowPlacesTheHiddenAnchorAndFocusesTheToolbarInput) {
  EditBox::ShowInfo i = info("hello", 10);
  i.originX = 15;
  i.originY = 0;
  i.height = 40;
  i.confirmType = "search";
  show(i);
  UIView* anchor = pair()->inputOnView.get();
  EXPECT_EQ(anchor->superview(), root());
  EXPECT_TRUE(anchor->isHidden());
  EXPECT_EQ(anchor->frame().origin.x, 15);
  // The script's origin counts from the bottom and UIKit's from the top, so the top edge is at 844
  // - 0 - 40 = 804.
  EXPECT_EQ(anchor->frame().origin.y, 844 - 40) << "origin at the bottom left: the bottom 40 points";
  EXPECT_EQ(anchor->frame().size.width, 200);
  EXPECT_TRUE(UIHostKeyboard::isVisible());
  auto* bar = dynamic_cast<UIToolbar*>(UIHostKeyboard::accessoryView());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->frame().size.width, 390);
  EXPECT_EQ(bar->frame().size.height, 50);
  ASSERT_NE(bar->backgroundColor(), nullptr);
  EXPECT_EQ(*bar->backgroundColor(), UIColor::darkGrayColor());
  ASSERT_EQ(bar->items().size(), 2u);
  EXPECT_EQ(bar->items()[0]->customView(), pair()->inputOnToolbar.get());
  // The input leaves 100 of the toolbar's 390 points free beside it, so it is 290 wide.
  EXPECT_EQ(toolbarField()->frame().size.width, 390 - 100);
  EXPECT_EQ(toolbarField()->frame().size.height, 40);
  EXPECT_EQ(toolbarField()->borderStyle(), UITextBorderStyleRoundedRect);
  EXPECT_EQ(toolbarField()->text().UTF8String(), "hello");
  EXPECT_EQ(confirmButton()->titleForState(UIControlStateNormal), "search");
  EXPECT_EQ(*confirmButton()->titleColorForState(UIControlStateNormal), UIColor::systemBlueColor());
  EXPECT_EQ(*confirmButton()->titleColorForState(UIControlStateHighlighted), UIColor::darkTextColor());
  EXPECT_EQ(UIHostKeyboard::returnKeyType(), UIReturnKeySearch);
  EXPECT_TRUE(events().empty()) << "showing sends nothing";
}

// Each typed character yields one event, even when the limit leaves the text as it was: with a
// limit of 5, the sixth key repeats "abcde". The four-byte character counts as two UTF-16 units,
// so after "abcd" it needs 4 + 2 = 6. A limit of 6 takes it and a limit of 5 drops it whole, with
// no half left behind. A limit of -1 means no limit, and 0 cuts everything while still sending an
// event for each key.
TEST_F(EditBoxTest, TypingIsCutToTheLimitInUTF16UnitsNeverInsideACharacter) {
  const struct {
    int32_t maxLength;
    const char* typed;
    std::vector<std::string> events;
  } cases[] = {
      {5, "abcdef", {"input:a", "input:ab", "input:abc", "input:abcd", "input:abcde", "input:abcde"}},
      {5, "abcd\xF0\x9F\x98\x80", {"input:a", "input:ab", "input:abc", "input:abcd", "input:abcd"}},
      {6, "abcd\xF0\x9F\x98\x80", {"input:a", "input:ab", "input:abc", "input:abcd", "input:abcd\xF0\x9F\x98\x80"}},
      {-1, "abcdefg", {"input:a", "input:ab", "input:abc", "input:abcd", "input:abcde", "input:abcdef", "input:abcdefg"}},
      {0, "ab", {"input:", "input:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxLength) + " " + c.typed);
    show(info("", c.maxLength));
    ASSERT_TRUE(UIHostKeyboard::type(c.typed));
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(dynamic_cast<UITextField*>(pair()->inputOnView.get())->text(), toolbarField()->text())
        << "the anchor mirrors the toolbar input";
    // Ends this case's box so that the next one opens with its own limit and an empty text; hiding
    // adds no event to the next list.
    EditBox::hide();
  }
}

TEST_F(EditBoxTest, ADefaultValuePastTheLimitIsShownWholeUntilTheFirstChange) {
  show(info("abcdefgh", 3));
  EXPECT_EQ(toolbarField()->text().UTF8String(), "abcdefgh");
  // The deletion first makes "abcdefg", and the change then triggers the cut to 3 units, giving
  // "abc".
  UIHostKeyboard::deleteBackward();
  EXPECT_EQ(events(), (std::vector<std::string>{"input:abc"}));
}

// Each compose call replaces the unfinished text, so "n", "ni" and "nih" do not add up. The
// deletion shortens it to "ni" and leaves the composition open, which is why the field shows "Ani"
// while the last event is still "input:A".
TEST_F(EditBoxTest, CompositionSendsNothingUntilItCommits) {
  show(info("", 10));
  UIHostKeyboard::type("A");
  UIHostKeyboard::compose("n");
  UIHostKeyboard::compose("ni");
  UIHostKeyboard::compose("nih");
  UIHostKeyboard::deleteBackward();
  EXPECT_EQ(events(), (std::vector<std::string>{"input:A"}));
  EXPECT_EQ(toolbarField()->text().UTF8String(), "Ani");
  // The committed character takes the place of the unfinished "ni", and a single event reports the
  // result.
  UIHostKeyboard::commit("\xE4\xBD\xA0");
  EXPECT_EQ(events(), (std::vector<std::string>{"input:A\xE4\xBD\xA0"}));
  // A composition past the limit is not cut while it lasts; the commit is.
  show(info("", 2));
  // The earlier box was not hidden first. Showing a new one over it adds no event, or the list
  // compared below would hold more than "input:ab".
  UIHostKeyboard::compose("abcd");
  EXPECT_EQ(toolbarField()->text().UTF8String(), "abcd");
  UIHostKeyboard::commit("");
  EXPECT_EQ(events(), (std::vector<std::string>{"input:ab"}));
}

// The button sends confirm, and complete follows when hold is off. Hold keeps the box and keyboard
// open after the button, but it has no effect on the return key of a single-line box, which sends
// complete without confirm.
TEST_F(EditBoxTest, ConfirmWithAndWithoutHoldAndTheReturnKey) {
  EditBox::ShowInfo hold = info("x", 10);
  hold.confirmHold = true;
  show(hold);
  ASSERT_TRUE(UIHostKeyboard::tapAccessoryButton());
  EXPECT_EQ(events(), (std::vector<std::string>{"confirm:x"}));
  EXPECT_TRUE(EditBox::isShown());
  EXPECT_TRUE(UIHostKeyboard::isVisible());
  UIHostKeyboard::type("y");
  ASSERT_TRUE(UIHostKeyboard::pressReturn());  // single-line: return completes, even with hold
  EXPECT_EQ(events(), (std::vector<std::string>{"input:xy", "complete:xy"}));
  EXPECT_FALSE(EditBox::isShown());
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  EXPECT_EQ(pair()->inputOnView->superview(), nullptr) << "the anchor leaves the root view";

  show(info("z", 10));
  ASSERT_TRUE(UIHostKeyboard::tapAccessoryButton());
  EXPECT_EQ(events(), (std::vector<std::string>{"confirm:z", "complete:z"}));
  EXPECT_FALSE(EditBox::isShown());
  EXPECT_FALSE(UIHostKeyboard::isVisible());
}

// The sizes are those of the single-line box plus 20 points, 60 against 40 for the input and 70
// against 50 for the toolbar. Return adds "\n" to the text and is reported as ordinary input, so
// here the button is what closes the box.
TEST_F(EditBoxTest, MultiLineBoxTakesReturnAsANewLine) {
  show(info("", -1, true));
  auto* view = dynamic_cast<UITextView*>(pair()->inputOnToolbar.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame().size.height, 60);
  EXPECT_EQ(view->layerCornerRadius(), 5);
  EXPECT_TRUE(view->clipsToBounds());
  EXPECT_EQ(UIHostKeyboard::accessoryView()->frame().size.height, 70);
  UIHostKeyboard::type("a");
  UIHostKeyboard::pressReturn();
  UIHostKeyboard::type("b");
  EXPECT_EQ(events(), (std::vector<std::string>{"input:a", "input:a\n", "input:a\nb"}));
  EXPECT_TRUE(EditBox::isShown());
  UIHostKeyboard::tapAccessoryButton();
  EXPECT_EQ(events(), (std::vector<std::string>{"confirm:a\nb", "complete:a\nb"}));
}

// One pair serves the single-line boxes and another the multi-line ones. On reuse the text, the
// secure entry and the return key follow the new ShowInfo, while the button title stays as it was
// built. The steps depend on each other: the third box checks what the first left on the field,
// and the fourth what the third left.
TEST_F(EditBoxTest, ThePairsAreReusedAndKeepTheirFirstButtonTitle) {
  EditBox::ShowInfo first = info("one", 10);
  first.confirmType = "search";
  first.inputType = "password";
  show(first);
  InputBoxPair* field = pair();
  EXPECT_TRUE(toolbarField()->isSecureTextEntry());
  EXPECT_TRUE(UIHostKeyboard::isSecure());
  UIHostKeyboard::type("pw");
  // The default value "one" and the typed "pw" make five characters, so the masked text is the
  // same three-byte character five times.
  EXPECT_EQ(toolbarField()->hostDisplayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  EditBox::hide();

  show(info("two", 10, true));
  InputBoxPair* view = pair();
  EXPECT_NE(view, field);
  EditBox::hide();

  EditBox::ShowInfo third = info("three", 10);
  third.confirmType = "done";
  third.inputType = "text";
  show(third);
  // The pointers can be compared here because the first pair is still alive; after Close an
  // address proves nothing.
  EXPECT_EQ(pair(), field) << "the first text field again";
  EXPECT_EQ(toolbarField()->text().UTF8String(), "three");
  EXPECT_FALSE(toolbarField()->isSecureTextEntry()) << "text turns secure entry off on the reused field";
  EXPECT_EQ(toolbarField()->returnKeyType(), UIReturnKeyDone);
  EXPECT_EQ(confirmButton()->titleForState(UIControlStateNormal), "search") << "built once, with the first title";
  EditBox::hide();

  EditBox::ShowInfo fourth = info("", 10);
  fourth.confirmType = "unknown";
  fourth.inputType = "number";
  show(fourth);
  // "unknown" matches no return key, so the Done set by the third box remains.
  EXPECT_EQ(toolbarField()->returnKeyType(), UIReturnKeyDone) << "an unknown confirm type keeps the setting";
  EXPECT_EQ(toolbarField()->keyboardType(), UIKeyboardTypeDecimalPad);
  EditBox::hide();

  // After Close a fresh field: empty confirm type, untitled button, default return key.
  qn::events::Close::broadcast();
  // Clearing the pool releases what Close left in it, so the box shown next cannot pick up state
  // from the old pair.
  qn::AutoreleasePool::clear();
  EXPECT_FALSE(EditboxManager::exists());
  // Freshness shows in the state; the new pair may well sit at the freed one's address.
  show(info("", 10));
  EXPECT_EQ(confirmButton()->titleForState(UIControlStateNormal), "");
  EXPECT_EQ(toolbarField()->returnKeyType(), UIReturnKeyDefault);
}

// Just the start of a touch closes the box; the other three phases are sent first to show that
// they leave it open and silent. Both ways of closing send complete without confirm, and they send
// it once: the second BEGAN and the second resize find no box and add nothing.
TEST_F(EditBoxTest, ATouchThatBeginsOrAResizeClosesTheBoxWithComplete) {
  show(info("t", 10));
  touch(qn::TouchEvent::Type::MOVED);
  touch(qn::TouchEvent::Type::ENDED);
  touch(qn::TouchEvent::Type::CANCELLED);
  EXPECT_TRUE(events().empty());
  touch(qn::TouchEvent::Type::BEGAN);
  EXPECT_EQ(events(), (std::vector<std::string>{"complete:t"}));
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  touch(qn::TouchEvent::Type::BEGAN);
  EXPECT_TRUE(events().empty()) << "nothing shown, nothing sent";

  show(info("r", 10));
  qn::events::Resize::broadcast(844, 390, 1u);
  EXPECT_EQ(events(), (std::vector<std::string>{"complete:r"}));
  qn::events::Resize::broadcast(390, 844, 1u);
  EXPECT_TRUE(events().empty());
}

TEST_F(EditBoxTest, HideSendsNothingAndALaterTouchNeither) {
  show(info("h", 10));
  UIHostKeyboard::type("i");
  // Drops "input:i", so the check at the end sees just what hide() and the touch might have sent.
  events();
  EditBox::hide();
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  touch(qn::TouchEvent::Type::BEGAN);
  EXPECT_TRUE(events().empty());
}

// Calls EditBox::show directly because the fixture's show() waits for the focus, and this test
// needs the box hidden before that task runs. Waiting until no delayed task is pending gives the
// task its chance; it must then neither bring up the keyboard nor log anything. The capture is
// created first so that it covers the whole sequence.
TEST_F(EditBoxTest, HidingBeforeTheDelayedFocusLeavesNoStrayFocus) {
  qn::test::LogCapture log;
  EditBox::show(info("", 10));
  EditBox::hide();
  ASSERT_TRUE(UIHost::runUntil([] { return qn::host::MainQueue::pendingDelayed() == 0; }, 5.0));
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(EditBoxTest, WithoutOnTextInputTheBoxStillWorks) {
  ASSERT_TRUE(engine->evalString("delete jsb.onTextInput;"));
  engine->cleanup();  // forget the cached callback
  startEngine();
  // The restarted engine gets a jsb object without the callback. The limit, the return key and
  // closing must work all the same.
  ASSERT_TRUE(engine->evalString("globalThis.jsb = {};"));
  show(info("", 3));
  UIHostKeyboard::type("abcd");
  EXPECT_EQ(toolbarField()->text().UTF8String(), "abc");
  UIHostKeyboard::pressReturn();
  EXPECT_FALSE(EditBox::isShown());
  // A script that sets the callback later is heard.
  ASSERT_TRUE(engine->evalString("globalThis.late = []; jsb.onTextInput = function(n, t) { late.push(n + ':' + t); };"));
  // The result is read from `late` and not through events(), whose array was set up before the
  // cleanup. "input:q" shows that the missing callback was not remembered as missing.
  show(info("", 3));
  UIHostKeyboard::type("q");
  se::Value v;
  ASSERT_TRUE(engine->evalString("late.join('|')", 0, &v));
  EXPECT_EQ(v.toString(), "input:q");
}

}  // namespace
