// Text fields, text views, controls, toolbars, first responder and the keyboard.
#include <memory>

#include "UIKitSupport.h"
#include "base/Log.h"
#include "support/LogCapture.h"

using namespace qn::test;
using qn::IntrusivePtr;
using qn::host::HostEvent;
using qn::host::UIHost;
using qn::host::UIHostKeyboard;

namespace {

// Rectangles are compared as text, so a failure prints their numbers. std::to_string writes six
// decimals, and smaller differences do not show.
std::string fmtRect(CGRect r) {
  return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + " " + std::to_string(r.size.width) + "x" +
         std::to_string(r.size.height);
}
// Written as location and length, not as start and end: (1,2) covers units 1 and 2.
std::string fmt(NSRange r) { return "(" + std::to_string(r.location) + "," + std::to_string(r.length) + ")"; }

// Records every delegate call as one line; answers as told.
struct FieldDelegate : UITextFieldDelegate {
  std::vector<std::string> log;
  // All answers start as yes, so a test switches off just the one it wants refused.
  bool allowBegin{true}, allowEnd{true}, allowChange{true}, allowReturn{true};
  bool textFieldShouldBeginEditing(UITextField*) override {
    log.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(UITextField*) override { log.push_back("didBegin"); }
  bool textFieldShouldEndEditing(UITextField*) override {
    log.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(UITextField*) override { log.push_back("didEnd"); }
  // The range refers to the text before the change, which is why typing shows an empty range at
  // the caret and deleting shows an empty replacement.
  bool textField_shouldChangeCharactersInRange_replacementString(UITextField*, NSRange r, const NSString& s) override {
    log.push_back("change " + fmt(r) + " '" + s.UTF8String() + "'");
    return allowChange;
  }
  bool textFieldShouldReturn(UITextField*) override {
    log.push_back("return");
    return allowReturn;
  }
};

// Allows each change and logs two lines for an edit, one before it and one after it.
struct ViewDelegate : UITextViewDelegate {
  std::vector<std::string> log;
  bool textView_shouldChangeTextInRange_replacementText(UITextView*, NSRange r, const NSString& s) override {
    log.push_back("change " + fmt(r) + " '" + s.UTF8String() + "'");
    return true;
  }
  // Logs the view's text as it is at the time of the call, which shows that the edit has been made
  // by then.
  void textViewDidChange(UITextView* v) override { log.push_back("didChange '" + v->text().UTF8String() + "'"); }
};

// Launches the application for each test, then records three things side by side: the delegate's
// calls, the control events of the fields and the notifications about keyboard and text.
class TextInputTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    // The launch comes first because root() reaches through the running application to its
    // controller's view.
    launch();
    token = qn::host::ApplicationNotifications::addObserver([this](const std::string& n) {
      // The filter leaves out other notifications, such as those of the life cycle, so that tests
      // can compare the whole list.
      if (n.find("Keyboard") != std::string::npos || n.find("Text") != std::string::npos) notes.push_back(n);
    });
  }
  UIView* root() { return app()->controller->view(); }
  // A field in the root view, with its events recorded.
  IntrusivePtr<UITextField> addField(CGRect frame = CGRectMake(10, 100, 200, 40)) {
    IntrusivePtr<UITextField> f(new UITextField(frame));
    // Fields made here share one delegate, so its answers hold for all of them and their calls
    // land in the same log.
    f->setDelegate(&fieldDelegate);
    f->addTarget_action_forControlEvents(this, [this](UIControl* c) {
      // The text is read when the event arrives, so an entry shows the field after the change that
      // caused it.
      events.push_back("changed '" + static_cast<UITextField*>(c)->text().UTF8String() + "'");
    }, UIControlEventEditingChanged);
    f->addTarget_action_forControlEvents(this, [this](UIControl*) { events.push_back("endOnExit"); },
                                         UIControlEventEditingDidEndOnExit);
    root()->addSubview(f.get());
    return f;
  }
  int token{0};
  std::vector<std::string> notes;
  std::vector<std::string> events;
  FieldDelegate fieldDelegate;
};

TEST_F(TextInputTest, TypingAsksTheDelegateThenChangesAndReportsInUTF16Ranges) {
  auto f = addField();
  ASSERT_TRUE(f->becomeFirstResponder());
  // Becoming first responder has already logged shouldBegin and didBegin. They are dropped so that
  // the log holds the typing alone.
  fieldDelegate.log.clear();
  // The literal is split before the b because b is a hex digit and would otherwise be read as part
  // of the escape in front of it.
  ASSERT_TRUE(UIHostKeyboard::type("a\xF0\x9F\x98\x80" "b"));  // a😀b: three key presses
  EXPECT_EQ(f->text().UTF8String(), "a\xF0\x9F\x98\x80" "b");
  // The length counts UTF-16 units: one for a, two for the emoji, one for b. This is why b is
  // inserted at 3 and not at 2.
  EXPECT_EQ(f->text().length(), 4u);
  EXPECT_EQ(fieldDelegate.log, (std::vector<std::string>{"change (0,0) 'a'", "change (1,0) '\xF0\x9F\x98\x80'",
                                                         "change (3,0) 'b'"}));
  EXPECT_EQ(events, (std::vector<std::string>{"changed 'a'", "changed 'a\xF0\x9F\x98\x80'",
                                              "changed 'a\xF0\x9F\x98\x80" "b'"}));
  fieldDelegate.log.clear();
  events.clear();
  // A delete removes one whole character, however many units it has: first the b at 3, then the
  // emoji as the range (1,2) in a single call to the delegate.
  ASSERT_TRUE(UIHostKeyboard::deleteBackward(2));  // b, then the whole emoji
  EXPECT_EQ(fieldDelegate.log, (std::vector<std::string>{"change (3,1) ''", "change (1,2) ''"}));
  EXPECT_EQ(f->text().UTF8String(), "a");

  fieldDelegate.allowChange = false;
  events.clear();
  UIHostKeyboard::type("z");
  UIHostKeyboard::deleteBackward();
  EXPECT_EQ(f->text().UTF8String(), "a") << "a refused change changes nothing";
  EXPECT_TRUE(events.empty());

  fieldDelegate.allowChange = true;
  // The selection covers the a. The x replaces it and leaves the caret behind itself, so the y is
  // then added after the x.
  f->setSelectedRange(NSMakeRange(0, 1));
  UIHostKeyboard::type("xy");
  EXPECT_EQ(f->text().UTF8String(), "xy") << "typing replaces the selection";
  fieldDelegate.log.clear();
  events.clear();
  f->setText("from code");
  EXPECT_TRUE(fieldDelegate.log.empty());
  EXPECT_TRUE(events.empty()) << "text set from code is not reported";
  // Setting the text puts the caret at its end: the nine characters give location 9.
  EXPECT_EQ(f->selectedRange(), NSMakeRange(9, 0));
}

TEST_F(TextInputTest, TheCaretNeverSplitsAComposedCharacter) {
  auto f = addField();
  // Units in this text: a is 0, the first emoji 1 and 2, b is 3, the thumb with its modifier 4 to
  // 7. The end is 8.
  f->setText("a\xF0\x9F\x98\x80" "b\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // a😀b👍🏽
  ASSERT_TRUE(f->becomeFirstResponder());
  const struct {
    // An empty range moves back to the start of the character it falls in. A range with a length
    // grows at both ends until it covers whole characters, so (5,1) becomes (4,4). A location past
    // the end becomes an empty range at the end.
    NSRange asked;
    NSRange got;
  } cases[] = {
      {{2, 0}, {1, 0}},   // inside 😀: before it
      {{2, 1}, {1, 2}},   // half of 😀: all of it
      {{0, 2}, {0, 3}},   // a and half of 😀
      {{5, 1}, {4, 4}},   // inside 👍🏽 (four units with its modifier)
      {{3, 0}, {3, 0}},   // already a boundary
      {{99, 5}, {8, 0}},  // past the end: the end
  };
  for (const auto& c : cases) {
    f->setSelectedRange(c.asked);
    EXPECT_EQ(f->selectedRange(), c.got) << fmt(c.asked);
  }
  // Asked for 2, the caret sits at 1, so the x goes in front of the emoji instead of between its
  // two halves.
  f->setSelectedRange(NSMakeRange(2, 0));
  UIHostKeyboard::type("x");
  EXPECT_EQ(f->text().UTF8String(), "ax\xF0\x9F\x98\x80" "b\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
  // A caret inside the marked text stays on a character boundary after the composition ends.
  f->setText("");
  // The selected range counts within the marked text. Here 1 would fall between the two units of
  // the emoji, so the caret goes to 0.
  f->setMarkedText_selectedRange("\xF0\x9F\x98\x80", NSMakeRange(1, 0));
  EXPECT_EQ(f->selectedRange(), NSMakeRange(0, 0));
  // The emoji stays as ordinary text and the caret stays at 0, which is why the y comes out in
  // front of it.
  f->unmarkText();
  UIHostKeyboard::type("y");
  EXPECT_EQ(f->text().UTF8String(), "y\xF0\x9F\x98\x80");
}

TEST_F(TextInputTest, MarkedTextIsAnEditUntilTheCompositionCommits) {
  auto f = addField();
  ASSERT_TRUE(f->becomeFirstResponder());
  UIHostKeyboard::type("A");
  fieldDelegate.log.clear();
  events.clear();
  // Each compose replaces the marked text as a whole: n is inserted at (1,0) behind the A, then ni
  // replaces the range (1,1).
  ASSERT_TRUE(UIHostKeyboard::compose("n"));
  ASSERT_TRUE(UIHostKeyboard::compose("ni"));
  ASSERT_NE(f->markedTextRange(), nullptr);
  EXPECT_EQ(f->markedTextRange()->range(), NSMakeRange(1, 2));
  EXPECT_EQ(f->markedText().UTF8String(), "ni");
  // During a composition a delete is one more composition step. The delegate is asked to replace
  // all of (1,2) by n, not to remove the unit at 2.
  UIHostKeyboard::deleteBackward();
  EXPECT_EQ(f->markedText().UTF8String(), "n") << "delete shortens the composition";
  // The commit replaces the marked range (1,1) by its own text and ends the composition.
  ASSERT_TRUE(UIHostKeyboard::commit("\xE4\xBD\xA0"));  // 你
  EXPECT_EQ(f->markedTextRange(), nullptr);
  EXPECT_EQ(f->text().UTF8String(), "A\xE4\xBD\xA0");
  EXPECT_EQ(fieldDelegate.log, (std::vector<std::string>{"change (1,0) 'n'", "change (1,1) 'ni'", "change (1,2) 'n'",
                                                         "change (1,1) '\xE4\xBD\xA0'"}));
  // The four are n, ni, n again after the delete, and the committed character.
  EXPECT_EQ(events.size(), 4u) << "every composition step is reported as a change";
  EXPECT_FALSE(UIHostKeyboard::commit("")) << "nothing to commit";

  UIHostKeyboard::compose("ma");
  ASSERT_TRUE(UIHostKeyboard::commit(""));
  EXPECT_EQ(f->text().UTF8String(), "A\xE4\xBD\xA0ma") << "commit without text keeps the marked text";
  // The x is still marked when the field resigns. It is kept as ordinary text, so the field ends
  // with max.
  UIHostKeyboard::compose("x");
  ASSERT_TRUE(f->resignFirstResponder());
  EXPECT_EQ(f->markedTextRange(), nullptr) << "ending the edit ends the composition";
  EXPECT_EQ(f->text().UTF8String(), "A\xE4\xBD\xA0max");
}

TEST_F(TextInputTest, ReturnEndsAFieldEditAndBreaksALineInAView) {
  auto f = addField();
  ASSERT_TRUE(f->becomeFirstResponder());
  fieldDelegate.log.clear();
  // Return asks the delegate and sends the end-on-exit event. No change is proposed, so the log
  // has one line.
  ASSERT_TRUE(UIHostKeyboard::pressReturn());
  EXPECT_EQ(fieldDelegate.log, (std::vector<std::string>{"return"}));
  EXPECT_EQ(events, (std::vector<std::string>{"endOnExit"}));
  EXPECT_EQ(f->text().UTF8String(), "") << "no line break in a field";
  // When the delegate refuses, the end-on-exit event is not sent.
  fieldDelegate.allowReturn = false;
  events.clear();
  UIHostKeyboard::pressReturn();
  EXPECT_TRUE(events.empty());

  IntrusivePtr<UITextView> v(new UITextView(CGRectMake(0, 0, 100, 100)));
  ViewDelegate vd;
  v->setDelegate(&vd);
  root()->addSubview(v.get());
  // The view takes over as first responder and the field gives way, since its delegate allows the
  // edit to end.
  ASSERT_TRUE(v->becomeFirstResponder());
  EXPECT_FALSE(f->isFirstResponder());
  UIHostKeyboard::type("ab");
  UIHostKeyboard::pressReturn();
  UIHostKeyboard::type("c");
  EXPECT_EQ(v->text().UTF8String(), "ab\nc");
  // Four keys with two lines each make 8. Index 4 is the question asked for the return key, index
  // 7 the report after the c.
  EXPECT_EQ(vd.log.size(), 8u);
  EXPECT_EQ(vd.log[4], "change (2,0) '\n'");
  EXPECT_EQ(vd.log[7], "didChange 'ab\nc'");
}

TEST_F(TextInputTest, FirstResponderBringsTheKeyboardWithItsAccessoryView) {
  auto f = addField();
  f->setHidden(true);  // a hidden field still takes the keyboard
  f->setReturnKeyType(UIReturnKeySearch);
  f->setKeyboardType(UIKeyboardTypeEmailAddress);
  IntrusivePtr<UIToolbar> bar(new UIToolbar(CGRectMake(0, 0, 390, 50)));
  IntrusivePtr<UITextField> inBar(new UITextField(CGRectMake(0, 0, 290, 40)));
  IntrusivePtr<UIButton> button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(CGRectMake(0, 0, 60, 30));
  bar->setItems_animated({IntrusivePtr<UIBarButtonItem>(new UIBarButtonItem(inBar.get())),
                          IntrusivePtr<UIBarButtonItem>(new UIBarButtonItem(button.get()))},
                         false);
  f->setInputAccessoryView(bar.get());
  // The field starts at 20 and is 290 wide, so the button follows at 20 + 290 + 10 = 320. Its top
  // is (50 - 30) / 2 = 10.
  EXPECT_EQ(inBar->frame().origin.x, 20) << "items after a margin, 10 points apart";
  EXPECT_EQ(button->frame().origin.x, 320);
  EXPECT_EQ(button->frame().origin.y, 10) << "vertically centred";

  // The toolbar has just been assigned to the field and is not in a window yet, so a view inside
  // it cannot take the focus.
  EXPECT_FALSE(inBar->becomeFirstResponder()) << "not on screen before the keyboard shows it";
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  // With no first responder there is nobody to type to, and the call reports this by returning
  // false.
  EXPECT_FALSE(UIHostKeyboard::type("x"));

  ASSERT_TRUE(f->becomeFirstResponder());
  EXPECT_EQ(fieldDelegate.log, (std::vector<std::string>{"shouldBegin", "didBegin"}));
  EXPECT_TRUE(UIHostKeyboard::isVisible());
  EXPECT_EQ(UIHostKeyboard::accessoryView(), bar.get());
  // The frame takes in the accessory view: the keys are 291 high and the toolbar 50, together 341,
  // so the top is at 844 - 341 = 503.
  EXPECT_EQ(fmtRect(UIHostKeyboard::frame()), fmtRect(CGRectMake(0, 844 - 291 - 50, 390, 341)));
  EXPECT_EQ(UIHostKeyboard::returnKeyType(), UIReturnKeySearch);
  EXPECT_EQ(UIHostKeyboard::keyboardType(), UIKeyboardTypeEmailAddress);
  // The keyboard is announced and shown before the field reports that editing began. Ending runs
  // in the same order, hiding first.
  EXPECT_EQ(notes, (std::vector<std::string>{"UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification",
                                             "UITextFieldTextDidBeginEditingNotification"}));

  // Focus moves into the accessory view: the keyboard and its accessory stay.
  notes.clear();
  fieldDelegate.log.clear();
  ASSERT_TRUE(inBar->becomeFirstResponder());
  EXPECT_FALSE(f->isFirstResponder());
  // The field in the toolbar has no delegate, so these two lines come from the field that lost the
  // focus.
  EXPECT_EQ(fieldDelegate.log, (std::vector<std::string>{"shouldEnd", "didEnd"}));
  EXPECT_TRUE(UIHostKeyboard::isVisible());
  EXPECT_EQ(UIHostKeyboard::accessoryView(), bar.get());
  EXPECT_EQ(UIHostKeyboard::returnKeyType(), UIReturnKeyDefault) << "traits follow the first responder";
  // A hide followed by a show would also end with a visible keyboard. The absence of these
  // notifications shows that it stayed up throughout.
  for (const auto& n : notes) EXPECT_EQ(n.find("UIKeyboardWill"), std::string::npos) << n;
  inBar->setSecureTextEntry(true);
  EXPECT_TRUE(UIHostKeyboard::isSecure());
  UIHostKeyboard::type("pw\xF0\x9F\x98\x80");
  // Three bullets, one for each character: the emoji has two UTF-16 units but gets a single
  // bullet. The text itself stays readable to code.
  EXPECT_EQ(inBar->hostDisplayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_EQ(inBar->text().UTF8String(), "pw\xF0\x9F\x98\x80");

  notes.clear();
  ASSERT_TRUE(inBar->resignFirstResponder());
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  EXPECT_EQ(UIHostKeyboard::accessoryView(), nullptr);
  EXPECT_EQ(bar->superview(), nullptr) << "the accessory leaves with the keyboard";
  EXPECT_EQ(notes, (std::vector<std::string>{"UIKeyboardWillHideNotification", "UIKeyboardDidHideNotification",
                                             "UITextFieldTextDidEndEditingNotification"}));
}

TEST_F(TextInputTest, TheKeyboardFollowsTheScreenWhenItTurns) {
  auto f = addField();
  ASSERT_TRUE(f->becomeFirstResponder());
  notes.clear();
  UIHost::rotate(UIInterfaceOrientationLandscapeLeft);
  // After the turn the screen is 844 wide and 390 high and the keyboard 209 high, so its top is at
  // 390 - 209 = 181.
  EXPECT_EQ(fmtRect(UIHostKeyboard::frame()), fmtRect(CGRectMake(0, 390 - 209, 844, 209)));
  // Turning changes the frame of a keyboard that stays up, so no hide or show is announced.
  EXPECT_EQ(notes, (std::vector<std::string>{"UIKeyboardWillChangeFrameNotification",
                                             "UIKeyboardDidChangeFrameNotification"}));
  UIHost::rotate(UIInterfaceOrientationPortrait);
  EXPECT_EQ(fmtRect(UIHostKeyboard::frame()), fmtRect(CGRectMake(0, 844 - 291, 390, 291)));
}

TEST_F(TextInputTest, DelegatesCanRefuseBeginningAndEndingAnEdit) {
  auto f = addField();
  fieldDelegate.allowBegin = false;
  EXPECT_FALSE(f->becomeFirstResponder());
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  fieldDelegate.allowBegin = true;
  ASSERT_TRUE(f->becomeFirstResponder());
  fieldDelegate.allowEnd = false;
  // The new field shares the delegate, which allows beginning again, so what stops it below is the
  // first field's refusal to end.
  auto other = addField(CGRectMake(0, 300, 100, 40));
  EXPECT_FALSE(other->becomeFirstResponder()) << "the current first responder refused to resign";
  EXPECT_TRUE(f->isFirstResponder());
  EXPECT_FALSE(f->resignFirstResponder());
  // Leaving the screen ends the edit whatever the delegate says.
  f->removeFromSuperview();
  EXPECT_FALSE(f->isFirstResponder());
  EXPECT_FALSE(UIHostKeyboard::isVisible());
  // The delegate still allows beginning and the field goes back on screen, so being disabled is
  // the one reason left for the refusal.
  f->setEnabled(false);
  root()->addSubview(f.get());
  EXPECT_FALSE(f->becomeFirstResponder()) << "a disabled field";
}

TEST_F(TextInputTest, TouchesOnTheKeyboardGoToItsViewsNotToTheWindow) {
  auto f = addField();
  IntrusivePtr<UIToolbar> bar(new UIToolbar(CGRectMake(0, 0, 390, 50)));
  IntrusivePtr<UITextField> inBar(new UITextField(CGRectMake(0, 0, 290, 40)));
  IntrusivePtr<UIButton> button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(CGRectMake(0, 0, 60, 30));
  bar->setItems_animated({IntrusivePtr<UIBarButtonItem>(new UIBarButtonItem(inBar.get())),
                          IntrusivePtr<UIBarButtonItem>(new UIBarButtonItem(button.get()))},
                         false);
  f->setInputAccessoryView(bar.get());
  // The vector's address serves as the target of both actions and is given again when one of them
  // is removed.
  std::vector<std::string> taps;
  button->addTarget_action_forControlEvents(&taps, [&](UIControl*) { taps.push_back("down"); }, UIControlEventTouchDown);
  button->addTarget_action_forControlEvents(&taps, [&](UIControl*) { taps.push_back("up inside"); },
                                            UIControlEventTouchUpInside);
  ASSERT_TRUE(f->becomeFirstResponder());
  // This view records the touches that reach the game, which shows whether the keyboard let one
  // through.
  RecordingView* game = app()->controller->recordingView();

  // The keys themselves: nothing below sees the touch.
  UIHost::injectTouches(UITouchPhaseBegan, {{1, 100, 800}});
  // The keys start at 844 - 291 = 553, so a touch at 800 lies on them.
  UIHost::injectTouches(UITouchPhaseEnded, {{1, 100, 800}});
  EXPECT_TRUE(game->touchCalls.empty());
  // The text field in the toolbar: a tap focuses it.
  CGFloat barTop = 844 - 291 - 50;
  // The toolbar's top is at 503. In it the field spans 20 to 310 across and the button 320 to 380,
  // so 50 hits the field and 350 the button.
  UIHost::injectTouches(UITouchPhaseBegan, {{2, 50, barTop + 25}});
  UIHost::injectTouches(UITouchPhaseEnded, {{2, 50, barTop + 25}});
  EXPECT_TRUE(inBar->isFirstResponder());
  EXPECT_TRUE(game->touchCalls.empty());
  // The button, by a finger and by the host's tap.
  UIHost::injectTouches(UITouchPhaseBegan, {{3, 350, barTop + 25}});
  EXPECT_TRUE(button->isHighlighted());
  UIHost::injectTouches(UITouchPhaseEnded, {{3, 350, barTop + 25}});
  // The host's tap sends the same two events as a finger, so the list then holds two equal pairs.
  ASSERT_TRUE(UIHostKeyboard::tapAccessoryButton());
  EXPECT_EQ(taps, (std::vector<std::string>{"down", "up inside", "down", "up inside"}));
  // A finger that slides off the button before lifting is no tap.
  UIHost::injectTouches(UITouchPhaseBegan, {{4, 350, barTop + 25}});
  UIHost::injectTouches(UITouchPhaseEnded, {{4, 100, barTop + 25}});
  // The fifth entry is the touch going down. Lifting at 100, over the field, adds no up inside.
  EXPECT_EQ(taps.size(), 5u);
  // Above the keyboard the window gets touches as before.
  UIHost::injectTouches(UITouchPhaseBegan, {{5, 100, 200}});
  // A touch at 200 is above the toolbar's top at 503 and below the field, which ends at 140, so
  // the game's view gets it.
  EXPECT_EQ(game->touchCalls.size(), 1u);

  // Removal is by target and event: the action for lifting inside has the same target and stays.
  button->removeTarget_action_forControlEvents(&taps, UIControlEventTouchDown);
  EXPECT_EQ(button->allControlEvents(), static_cast<unsigned long>(UIControlEventTouchUpInside));
  inBar->resignFirstResponder();
  EXPECT_FALSE(UIHostKeyboard::tapAccessoryButton()) << "no keyboard, no button";
}

TEST_F(TextInputTest, ButtonTitlesAndColoursFallBackToTheNormalState) {
  IntrusivePtr<UIButton> b = UIButton::buttonWithType(UIButtonTypeSystem);
  EXPECT_EQ(b->buttonType(), UIButtonTypeSystem);
  // With nothing set, a title reads as empty text but a colour as a null pointer, which must be
  // checked before it is used.
  EXPECT_EQ(b->currentTitle(), "");
  EXPECT_EQ(b->titleColorForState(UIControlStateNormal), nullptr);
  b->setTitle_forState("search", UIControlStateNormal);
  b->setTitleColor_forState(UIColor::systemBlueColor(), UIControlStateNormal);
  b->setTitleColor_forState(UIColor::darkTextColor(), UIControlStateHighlighted);
  // The highlighted state has no title of its own and so shows the normal one. It does have a
  // colour, which wins over the normal colour.
  EXPECT_EQ(b->titleForState(UIControlStateHighlighted), "search");
  EXPECT_EQ(*b->titleColorForState(UIControlStateHighlighted), UIColor::darkTextColor());
  b->setHighlighted(true);
  // state() follows setHighlighted, so looking up by the current state picks the colour that
  // applies now.
  EXPECT_EQ(*b->titleColorForState(b->state()), UIColor::darkTextColor());
  b->setHighlighted(false);
  EXPECT_EQ(*b->titleColorForState(b->state()), UIColor::systemBlueColor());
}

TEST_F(TextInputTest, KeyboardLinesOfTheEventsFile) {
  // A text in this format is a single word, so spaces are written as %20, and # and % as %23 and
  // %25. Plain UTF-8 may stand as it is.
  const std::string text =
      "0ms key type hello%20world%23%25\n"
      "1ms key type \xF0\x9F\x98\x80\n"
      "2ms key paste a%0Ab\n"
      "3ms key compose ni\n"
      "4ms key compose\n"
      "5ms key commit %E4%BD%A0\n"
      "6ms key commit\n"
      "7ms key delete\n"
      "8ms key delete 12\n"
      "9ms key return\n"
      "10ms key confirm\n";
  std::vector<HostEvent> ev;
  ASSERT_TRUE(qn::host::parseHostEvents(text, "keys.events", ev));
  // This must hold before the loop, which uses the same index for the events and for the expected
  // entries.
  ASSERT_EQ(ev.size(), 11u);
  using A = HostEvent::KeyAction;
  const struct {
    A action;
    const char* text;
    // The count is 1 wherever the line gives none, also for actions that take no count. Just the
    // line with delete 12 differs.
    int count;
  } expected[] = {{A::Type, "hello world#%", 1}, {A::Type, "\xF0\x9F\x98\x80", 1}, {A::Paste, "a\nb", 1},
                  {A::Compose, "ni", 1},         {A::Compose, "", 1},               {A::Commit, "\xE4\xBD\xA0", 1},
                  {A::Commit, "", 1},            {A::Delete, "", 1},                {A::Delete, "", 12},
                  {A::Return, "", 1},            {A::Button, "", 1}};
  for (size_t i = 0; i < ev.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ev[i].kind, HostEvent::Kind::Keyboard);
    EXPECT_EQ(ev[i].key, expected[i].action);
    EXPECT_EQ(ev[i].text, expected[i].text);
    EXPECT_EQ(ev[i].count, expected[i].count);
  }

  // The reasons are parts of the logged message. The cases cover a missing or unknown action, too
  // few or too many arguments, broken escapes, bytes that are not UTF-8, and counts outside 1 to
  // 1000.
  const struct {
    const char* line;
    const char* reason;
  } bad[] = {
      {"1ms key", "key needs an action"},
      {"1ms key press a", "unknown key action"},
      {"1ms key type", "key type needs a text"},
      {"1ms key type a b", "key type takes one text"},
      {"1ms key type a%2", "bad escape"},
      {"1ms key type a%zz", "bad escape"},
      {"1ms key type %FF", "not UTF-8"},
      {"1ms key paste", "key paste needs a text"},
      {"1ms key delete 0", "count must be 1 to 1000"},
      {"1ms key delete 1001", "count must be 1 to 1000"},
      {"1ms key delete -1", "count must be 1 to 1000"},
      {"1ms key delete 1 2", "takes one count"},
      {"1ms key return now", "takes no arguments"},
      {"1ms key confirm 1", "takes no arguments"},
      {"1ms key commit a b", "takes one text"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.line);
    // A fresh capture for each case, so that exactly one logged line can be asked for.
    qn::test::LogCapture log;
    std::vector<HostEvent> none;
    EXPECT_FALSE(qn::host::parseHostEvents(std::string("0ms key return\n") + c.line + "\n", "keys.events", none));
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("keys.events:2: "), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
  }
}

TEST_F(TextInputTest, KeyboardEventsAreDeliveredToTheFirstResponderOnTime) {
  auto f = addField();
  ASSERT_TRUE(f->becomeFirstResponder());
  std::vector<HostEvent> ev;
  // Traced: ab, then abx with x marked, then abY, then a after two deletes, then the pasted emoji,
  // space and exclamation mark behind it.
  ASSERT_TRUE(qn::host::parseHostEvents("0ms key type ab\n0ms key compose x\n0ms key commit Y\n0ms key delete 2\n"
                                        "0ms key paste %F0%9F%98%80%20!\n",
                                        "t", ev));
  // The events are handed over directly in the order of the file, without running the loop.
  for (const auto& e : ev) UIHost::deliver(e);
  EXPECT_EQ(f->text().UTF8String(), "a\xF0\x9F\x98\x80 !");
  EXPECT_EQ(events.back(), "changed 'a\xF0\x9F\x98\x80 !'");
  // A paste counts as one change whatever its length, while typing counts one for each character.
  EXPECT_EQ(events.size(), 7u) << "type: 2, compose 1, commit 1, delete 2, paste 1";
  f->resignFirstResponder();
  qn::test::LogCapture log;
  // With the keyboard gone the same event is dropped and logged, not kept for the next first
  // responder.
  UIHost::deliver(ev[0]);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"host: keyboard text dropped: no keyboard is up"}));
}

}  // namespace
