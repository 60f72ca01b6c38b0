// Text input: first responder, text fields and text views, and the keyboard that edits them.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/Log.h"
#include "uikit/UIHostInternal.h"

using foundation::NSUInteger;
using qn::IntrusivePtr;
using namespace qn::host;
namespace detail = qn::host::detail;

// Keeps one process-wide keyboard state and moves it along as responders gain and lose focus.
// Becoming or resigning first responder updates that state, and refreshKeyboard then shows,
// resizes or hides the keyboard and posts the notifications. Simulated key presses find the
// focused input through keyboardTarget and go through insertText, deleteBackward or setMarkedText,
// whose changes meet in edit: it asks for permission, changes text, composition and caret, then
// reports the change. Text fields and text views wrap the base focus calls with their delegate
// questions before and their callbacks after. The last part turns the words of an events-file line
// into the event that deliver plays back.
const char* const UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
const char* const UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
const char* const UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
const char* const UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
const char* const UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
const char* const UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";
const char* const UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
const char* const UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const char* const UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const char* const UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
const char* const UIKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
const char* const UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

namespace {

struct KeyboardState {
  // Held strongly, so dropping it can release the last reference; code that clears it while the
  // object is still in use takes its own reference first.
  IntrusivePtr<UIResponder> firstResponder;
  IntrusivePtr<UIView> view;  // the keyboard's own window: keys plus the accessory view on top
  IntrusivePtr<UIView> accessory;
  // This flag, not view, tells whether the keyboard is up: hiding keeps view for the next showing.
  bool visible{false};
  // While set, a resigning responder leaves the keyboard as it is, because the incoming responder
  // refreshes it once it has taken over.
  bool switching{false};  // first responder moves from one responder to another
};

KeyboardState& keyboard() {
  static KeyboardState k;
  return k;
}

// The view must not be null. A detached view is its own root, so it matches neither a window nor
// the keyboard's view.
UIView* rootOf(const UIView* v) {
  const UIView* root = v;
  while (root->superview()) root = root->superview();
  return const_cast<UIView*>(root);
}

// A view counts as its own descendant; a null view or a null ancestor gives false.
bool isDescendant(const UIView* v, const UIView* ancestor) {
  for (const UIView* p = v; p; p = p->superview()) {
    if (p == ancestor) return true;
  }
  return false;
}

// In a window of the application, or in the keyboard's window.
bool isOnScreen(const UIView* v) {
  UIView* root = rootOf(v);
  if (root == keyboard().view.get()) return true;
  const auto& windows = detail::state().windows;
  return std::find(windows.begin(), windows.end(), root) != windows.end();
}

bool canTakeFirstResponder(const UIResponder* r) {
  if (!r->canBecomeFirstResponder()) return false;
  const auto* v = dynamic_cast<const UIView*>(r);
  // The on-screen rule applies to views alone; a responder that is not a view needs only to be
  // willing.
  return !v || isOnScreen(v);
}

void post(const char* name) { ApplicationNotifications::post(name); }

CGFloat keysHeight() {
  CGRect b = UIScreen::mainScreen()->bounds();
  // The orientation is read from the bounds: 844 by 390 gets the landscape height of 209, while
  // 390 by 844, or a square, gets 291.
  return b.size.width > b.size.height ? UIHostKeyboard::kLandscapeHeight : UIHostKeyboard::kPortraitHeight;
}

void hideKeyboard() {
  auto& kb = keyboard();
  // Refreshing repeatedly without a text input in focus must not post the hide notifications
  // again.
  if (!kb.visible) return;
  post(UIKeyboardWillHideNotification);
  // The flag is still set while the will-hide notification goes out, so its observers can read the
  // old frame; by did-hide, UIHostKeyboard::frame() is empty.
  IntrusivePtr<UIView> old = std::move(kb.accessory);
  if (old) old->removeFromSuperview();
  kb.visible = false;
  post(UIKeyboardDidHideNotification);
}

// Brings the keyboard in line with the first responder.
void refreshKeyboard() {
  auto& kb = keyboard();
  UIResponder* fr = kb.firstResponder.get();
  // The test is on the interface, not on being a view: focus on a responder that takes no text
  // also puts the keyboard away.
  if (!dynamic_cast<UITextInput*>(fr)) {
    hideKeyboard();
    return;
  }
  if (!kb.view) kb.view = new UIView();
  UIView* acc = fr->inputAccessoryView();
  // A field inside the accessory view usually names no accessory of its own. Without this step,
  // focusing it would remove the very view that holds it.
  if (!acc && kb.accessory) {
    auto* v = dynamic_cast<UIView*>(fr);
    if (v && isDescendant(v, kb.accessory.get())) acc = kb.accessory.get();
  }
  CGRect screen = UIScreen::mainScreen()->bounds();
  // The accessory's height comes on top of the keys. On a 390 by 844 screen with a 44-point
  // accessory the total is 335, so the frame starts at y = 844 - 335 = 509.
  CGFloat total = keysHeight() + (acc ? acc->frame().size.height : 0);
  CGRect newFrame = CGRectMake(0, screen.size.height - total, screen.size.width, total);
  CGRect oldFrame = kb.view->frame();
  // Compared before anything is changed, and false while hidden, so a first showing posts the show
  // pair without the change-frame pair. Swapping accessories of equal height still counts as a
  // move.
  bool moved = kb.visible && (acc != kb.accessory.get() || oldFrame.origin.y != newFrame.origin.y ||
                              oldFrame.size.width != newFrame.size.width || oldFrame.size.height != newFrame.size.height);
  if (!kb.visible) post(UIKeyboardWillShowNotification);
  if (moved) post(UIKeyboardWillChangeFrameNotification);
  if (acc != kb.accessory.get()) {
    // The old accessory is taken out of the state before it is removed from its superview, and the
    // local reference keeps it alive until that is done.
    IntrusivePtr<UIView> old = std::move(kb.accessory);
    if (old) old->removeFromSuperview();
    kb.accessory = acc;
    if (acc) kb.view->addSubview(acc);
  }
  kb.view->setFrame(newFrame);
  if (acc) {
    // The accessory sits at the top left of the keyboard's view and keeps its own size; the keys
    // take the space below it.
    acc->setFrame(CGRect{{0, 0}, acc->frame().size});
    acc->layoutSubviews();
  }
  if (!kb.visible) {
    // Set before the notification, so that observers of did-show already see the keyboard as
    // visible with its new frame.
    kb.visible = true;
    post(UIKeyboardDidShowNotification);
  } else if (moved) {
    post(UIKeyboardDidChangeFrameNotification);
  }
}

// One hidden ancestor is enough to hide the view.
bool isShown(const UIView* v) {
  for (const UIView* p = v; p; p = p->superview()) {
    if (p->isHidden()) return false;
  }
  return true;
}

// The input box a key press edits. A hidden first responder (an input box's anchor before its field takes
// the focus) shows nothing typed into it: the press would be lost without a trace, so it is dropped with
// a line, as one without a keyboard is.
UITextInput* keyboardTarget(const char* what) {
  auto& kb = keyboard();
  auto* input = kb.visible ? dynamic_cast<UITextInput*>(kb.firstResponder.get()) : nullptr;
  if (!input) {
    QN_LOGW("host: keyboard %s dropped: no keyboard is up", what);
    return nullptr;
  }
  const auto* view = dynamic_cast<const UIView*>(kb.firstResponder.get());
  if (view && !isShown(view)) {
    QN_LOGW("host: keyboard %s dropped: no input box is shown (the first responder is hidden)", what);
    return nullptr;
  }
  return input;
}

UIButton* firstButtonIn(UIView* v) {
  // Depth first, the view itself before its subviews, and subviews in their stored order.
  if (auto* b = dynamic_cast<UIButton*>(v)) return b;
  for (const auto& sub : v->subviews()) {
    if (UIButton* b = firstButtonIn(sub.get())) return b;
  }
  return nullptr;
}

}  // namespace

// ---- host hooks ----

void detail::resetKeyboard() {
  auto& kb = keyboard();
  // Focus is cleared directly, without asking the responder to resign, so no delegate callback or
  // keyboard notification comes from here. It goes before the accessory's removal, so that
  // viewWillLeaveSuperview would find no first responder to act on.
  kb.firstResponder.reset();
  if (kb.accessory) kb.accessory->removeFromSuperview();
  kb.accessory.reset();
  kb.view.reset();
  kb.visible = false;
  kb.switching = false;
}

UIView* detail::keyboardHitTest(CGPoint windowPoint) {
  auto& kb = keyboard();
  if (!kb.visible || !kb.view) return nullptr;
  CGRect f = kb.view->frame();
  // Null outside the frame lets the touch go on to the windows below.
  if (!CGRectContainsPoint(f, windowPoint)) return nullptr;
  if (kb.accessory) kb.accessory->layoutSubviews();
  // The hit test takes coordinates of the keyboard's view. With the frame starting at y = 509,
  // window point (100, 520) becomes (100, 11), which lies in a 44-point accessory.
  return kb.view->hitTest_withEvent(CGPoint{windowPoint.x - f.origin.x, windowPoint.y - f.origin.y}, nullptr);
}

void detail::keyboardScreenChanged() {
  if (keyboard().visible) refreshKeyboard();
}

// Has to run while the view is still attached: the on-screen test walks up its superviews. The
// first responder may be the view itself or anything below it.
void detail::viewWillLeaveSuperview(UIView* view) {
  auto& kb = keyboard();
  auto* fr = dynamic_cast<UIView*>(kb.firstResponder.get());
  if (!fr || !isDescendant(fr, view) || !isOnScreen(view)) return;
  // A first responder taken off the screen stops being first responder, whatever it would answer.
  IntrusivePtr<UIResponder> keep(fr);
  // Resigning properly comes first, so that delegates hear of it. On refusal focus is taken by
  // force, but only if this responder still holds it, since its callbacks may have moved focus
  // elsewhere.
  if (!fr->resignFirstResponder() && kb.firstResponder.get() == fr) {
    kb.firstResponder.reset();
    refreshKeyboard();
  }
}

// ---- first responder ----

bool UIResponder::isFirstResponder() const { return keyboard().firstResponder.get() == this; }

bool UIResponder::becomeFirstResponder() {
  auto& kb = keyboard();
  // Asking again while already first succeeds without a second round of notifications.
  if (kb.firstResponder.get() == this) return true;
  if (!canTakeFirstResponder(this)) return false;
  IntrusivePtr<UIResponder> keep(this);
  // The copy keeps the outgoing responder alive through its own callbacks, after the state has let
  // go of it.
  if (IntrusivePtr<UIResponder> current = kb.firstResponder) {
    // Going from one text input to another leaves the keyboard up: the flag skips the refresh in
    // between, which would post hide and then show.
    kb.switching = true;
    bool resigned = current->resignFirstResponder();
    kb.switching = false;
    // A refusal leaves the old responder first and the keyboard untouched.
    if (!resigned) return false;
  }
  kb.firstResponder = this;
  refreshKeyboard();
  return true;
}

bool UIResponder::resignFirstResponder() {
  auto& kb = keyboard();
  // A responder that is not first has nothing to give up, which counts as success.
  if (kb.firstResponder.get() != this) return true;
  if (!canResignFirstResponder()) return false;
  IntrusivePtr<UIResponder> keep(this);
  // Cleared before the refresh, which reads the first responder to decide whether the keyboard
  // stays.
  kb.firstResponder.reset();
  if (!kb.switching) refreshKeyboard();
  return true;
}

// ---- text input ----

NSString UITextInput::markedText() const { return _marked ? _text.substringWithRange(_marked->range()) : NSString(); }

namespace {

// The range grown to whole composed characters: a caret never sits inside a surrogate pair or an emoji
// sequence, so an edit never splits one.
NSRange wholeCharacters(const NSString& text, NSRange range) {
  // Positions past the end are clamped, and the length is limited to what remains after start, so
  // a huge length cannot overflow the sum.
  const NSUInteger length = text.length();
  NSUInteger start = std::min<NSUInteger>(range.location, length);
  NSUInteger end = start + std::min<NSUInteger>(range.length, length - start);
  // Noted before start moves back. Otherwise a caret inside an emoji would turn into a selection
  // of part of it.
  const bool collapsed = end == start;
  if (start < length) start = text.rangeOfComposedCharacterSequenceAtIndex(start).location;
  if (collapsed) return NSMakeRange(start, 0);
  if (end < length) {
    NSRange last = text.rangeOfComposedCharacterSequenceAtIndex(end);
    // In "a😀b" the emoji takes units 1 and 2. Range (0, 2) ends inside it and grows to (0, 3);
    // range (2, 1) starts inside it and becomes (1, 2); a caret at 2 moves to 1.
    if (last.location < end) end = last.location + last.length;
  }
  return NSMakeRange(start, end - start);
}

}  // namespace

void UITextInput::setSelectedRange(NSRange range) { _selection = wholeCharacters(_text, range); }

// Replaces the text without asking textInputShouldChange or calling textInputDidChange; any
// composition ends and the caret goes to the end.
void UITextInput::replaceAllText(const NSString& text) {
  _text = text;
  _marked.reset();
  _selection = NSMakeRange(_text.length(), 0);
}

// The range must lie within the text. A refusal changes nothing: text, composition and selection
// stay as they were.
bool UITextInput::edit(NSRange range, const NSString& text, bool mark, NSUInteger caretInMarked) {
  if (!textInputShouldChange(range, text)) return false;
  _text = _text.stringByReplacingCharactersInRange_withString(range, text);
  if (mark && text.length() > 0) {
    // Composing "ni" at the end of "ab" gives "abni" with marked range (2, 2) and the caret at 4.
    // The next edit replaces that range, so the composition is rewritten in place.
    _marked = new UITextRange(NSMakeRange(range.location, text.length()));
    _selection = wholeCharacters(_text, NSMakeRange(range.location + std::min<NSUInteger>(caretInMarked, text.length()), 0));
  } else {
    // An empty marked text ends the composition too, so a marked range is not left with zero
    // length here.
    _marked.reset();
    _selection = NSMakeRange(range.location + text.length(), 0);
  }
  textInputDidChange();
  return true;
}

void UITextInput::insertText(const NSString& text) {
  if (textInputTakesReturn() && text == NSString("\n")) {
    // The composition is closed with its text kept, so the return handler sees finished text.
    if (_marked) unmarkText();
    textInputReturn();
    return;
  }
  // Text typed during a composition replaces the marked range, not the selection; that is how a
  // commit swaps in the final characters.
  edit(_marked ? _marked->range() : _selection, text, false, 0);
}

void UITextInput::deleteBackward() {
  if (_marked) {
    NSString marked = markedText();
    NSString shorter = marked.length() > 0
                           ? marked.substringToIndex(marked.rangeOfComposedCharacterSequenceAtIndex(marked.length() - 1).location)
                           : NSString();
    // Only the composition shrinks: "ni" becomes "n", still marked. Deleting the last character
    // passes an empty text, which ends the composition.
    edit(_marked->range(), shorter, true, shorter.length());
    return;
  }
  NSRange range = _selection;
  if (range.length == 0) {
    // At the start of the text there is nothing to delete, and no change is asked for or reported.
    if (range.location == 0) return;
    // The whole character before the caret goes: in "a😀" with the caret at 3, index 2 lies in the
    // emoji, so range (1, 2) is removed and "a" remains.
    range = _text.rangeOfComposedCharacterSequenceAtIndex(range.location - 1);
  }
  edit(range, NSString(), false, 0);
}

void UITextInput::setMarkedText_selectedRange(const NSString& markedText, NSRange selectedRange) {
  edit(_marked ? _marked->range() : _selection, markedText, true, selectedRange.location);
}

// Drops only the mark; the text and the selection stay, and no change is reported.
void UITextInput::unmarkText() { _marked.reset(); }

std::string UITextInput::hostDisplayedText() const {
  if (!_secure) return _text.UTF8String();
  std::string bullets;
  for (NSUInteger i = 0; i < _text.length();) {
    // One bullet per composed character rather than per unit, so a secure "a😀" shows two bullets.
    bullets += "\xE2\x80\xA2";  // U+2022
    NSRange r = _text.rangeOfComposedCharacterSequenceAtIndex(i);
    // Advancing by at least one unit guarantees that the loop ends.
    i = r.location + std::max<NSUInteger>(r.length, 1);
  }
  return bullets;
}

// ---- text fields ----

bool UITextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canTakeFirstResponder(this)) return false;
  // The delegate is asked before the base call makes the current first responder resign, so a
  // refusal here leaves the other input's editing undisturbed.
  if (_delegate && !_delegate->textFieldShouldBeginEditing(this)) return false;
  IntrusivePtr<UITextField> keep(this);
  if (!UIControl::becomeFirstResponder()) return false;
  // The callbacks run after focus has moved, in the order delegate, control actions, notification.
  // The local reference keeps the field alive if one of them releases it.
  if (_delegate) _delegate->textFieldDidBeginEditing(this);
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  post(UITextFieldTextDidBeginEditingNotification);
  return true;
}

bool UITextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  // Asked before the composition is ended, so a refusal leaves the marked text marked.
  if (_delegate && !_delegate->textFieldShouldEndEditing(this)) return false;
  IntrusivePtr<UITextField> keep(this);
  unmarkText();  // ending the edit ends the composition with the text as it stands
  if (!UIControl::resignFirstResponder()) return false;
  if (_delegate) _delegate->textFieldDidEndEditing(this);
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  post(UITextFieldTextDidEndEditingNotification);
  return true;
}

bool UITextField::textInputShouldChange(NSRange range, const NSString& replacement) {
  return !_delegate || _delegate->textField_shouldChangeCharactersInRange_replacementString(this, range, replacement);
}

void UITextField::textInputDidChange() {
  IntrusivePtr<UITextField> keep(this);
  sendActionsForControlEvents(UIControlEventEditingChanged);
  post(UITextFieldTextDidChangeNotification);
}

void UITextField::textInputReturn() {
  IntrusivePtr<UITextField> keep(this);
  // Without a delegate the return key counts as accepted; a delegate that answers false suppresses
  // the action.
  if (!_delegate || _delegate->textFieldShouldReturn(this)) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

void UITextField::didTapInside() { becomeFirstResponder(); }

// ---- text views ----

bool UITextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canTakeFirstResponder(this)) return false;
  // As with text fields, the veto comes before any other responder is asked to resign.
  if (_delegate && !_delegate->textViewShouldBeginEditing(this)) return false;
  IntrusivePtr<UITextView> keep(this);
  if (!UIView::becomeFirstResponder()) return false;
  if (_delegate) _delegate->textViewDidBeginEditing(this);
  post(UITextViewTextDidBeginEditingNotification);
  return true;
}

bool UITextView::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (_delegate && !_delegate->textViewShouldEndEditing(this)) return false;
  IntrusivePtr<UITextView> keep(this);
  unmarkText();
  if (!UIView::resignFirstResponder()) return false;
  if (_delegate) _delegate->textViewDidEndEditing(this);
  post(UITextViewTextDidEndEditingNotification);
  return true;
}

// Deliberately empty: the default handling would pass the touch up the responder chain.
void UITextView::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {}

void UITextView::touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) {
  // Focus is taken on lift-off, and only if the first touch of the set is still inside the view.
  if (!touches.empty() && pointInside_withEvent(touches.front()->locationInView(this), nullptr)) becomeFirstResponder();
}

bool UITextView::textInputShouldChange(NSRange range, const NSString& replacement) {
  return !_delegate || _delegate->textView_shouldChangeTextInRange_replacementText(this, range, replacement);
}

void UITextView::textInputDidChange() {
  // The delegate may release the text view, which is still needed for the notification.
  IntrusivePtr<UITextView> keep(this);
  if (_delegate) _delegate->textViewDidChange(this);
  post(UITextViewTextDidChangeNotification);
}

// ---- the keyboard ----

bool UIHostKeyboard::isVisible() { return keyboard().visible; }

CGRect UIHostKeyboard::frame() {
  auto& kb = keyboard();
  return kb.visible && kb.view ? kb.view->frame() : CGRect{};
}

UIView* UIHostKeyboard::accessoryView() { return keyboard().visible ? keyboard().accessory.get() : nullptr; }
UIResponder* UIHostKeyboard::firstResponder() { return keyboard().firstResponder.get(); }

long UIHostKeyboard::keyboardType() {
  auto* input = keyboard().visible ? dynamic_cast<UITextInput*>(keyboard().firstResponder.get()) : nullptr;
  // With the keyboard down the default is reported, even if a first responder is set.
  return input ? input->keyboardType() : UIKeyboardTypeDefault;
}
long UIHostKeyboard::returnKeyType() {
  auto* input = keyboard().visible ? dynamic_cast<UITextInput*>(keyboard().firstResponder.get()) : nullptr;
  return input ? input->returnKeyType() : UIReturnKeyDefault;
}
bool UIHostKeyboard::isSecure() {
  auto* input = keyboard().visible ? dynamic_cast<UITextInput*>(keyboard().firstResponder.get()) : nullptr;
  return input && input->isSecureTextEntry();
}

bool UIHostKeyboard::type(const std::string& text) {
  UITextInput* input = keyboardTarget("text");
  if (!input) return false;
  IntrusivePtr<UIResponder> keep(keyboard().firstResponder);
  // One key press per character, as a finger types; an emoji or a combined character is one press.
  NSString all(text);
  for (NSUInteger i = 0; i < all.length();) {
    NSRange r = all.rangeOfComposedCharacterSequenceAtIndex(i);
    r.length = std::max<NSUInteger>(r.length, 1);
    UITextInput* now = keyboardTarget("text");  // a key press may move or close the keyboard
    // Characters already typed stay typed. If a press moves the focus, the remaining characters go
    // to the newly focused input.
    if (!now) return false;
    now->insertText(all.substringWithRange(r));
    i = r.location + r.length;
  }
  return true;
}

bool UIHostKeyboard::compose(const std::string& markedText) {
  UITextInput* input = keyboardTarget("composition");
  if (!input) return false;
  NSString marked(markedText);
  // Each call carries the whole composition, not an addition: composing "n" and then "ni" leaves
  // "ni", with the caret at its end.
  input->setMarkedText_selectedRange(marked, NSMakeRange(marked.length(), 0));
  return true;
}

bool UIHostKeyboard::commit(const std::string& text) {
  UITextInput* input = keyboardTarget("commit");
  if (!input) return false;
  if (!input->markedTextRange()) {
    QN_LOGW("host: keyboard commit dropped: nothing is being composed");
    return false;
  }
  // Inserting the marked text over itself leaves the characters alone but goes through edit
  // without a mark, which ends the composition and reports a change.
  input->insertText(text.empty() ? input->markedText() : NSString(text));
  return true;
}

bool UIHostKeyboard::deleteBackward(int times) {
  for (int i = 0; i < times; ++i) {
    // Looked up anew for each press, since a deletion's callbacks may close the keyboard or move
    // the focus. A count of zero or less returns true without needing a keyboard.
    UITextInput* input = keyboardTarget("delete");
    if (!input) return false;
    input->deleteBackward();
  }
  return true;
}

bool UIHostKeyboard::pressReturn() {
  UITextInput* input = keyboardTarget("return");
  if (!input) return false;
  // Takes the same path as typed text, so the input itself decides whether a return is an action
  // or a line break.
  input->insertText(NSString("\n"));
  return true;
}

bool UIHostKeyboard::tapAccessoryButton() {
  auto& kb = keyboard();
  UIButton* button = kb.visible && kb.accessory ? firstButtonIn(kb.accessory.get()) : nullptr;
  if (!button) {
    QN_LOGW("host: keyboard button tap dropped: no button above the keyboard");
    return false;
  }
  // A real tap: down and up at the button's centre, through hit testing.
  kb.accessory->layoutSubviews();
  CGRect b = button->bounds();
  CGPoint p = button->convertPoint_toView(CGPoint{b.size.width / 2, b.size.height / 2}, nullptr);
  const long finger = -1;  // events-file fingers are never negative
  UIHost::injectTouches(UITouchPhaseBegan, {TouchPoint{finger, p.x, p.y}});
  UIHost::injectTouches(UITouchPhaseEnded, {TouchPoint{finger, p.x, p.y}});
  // True means that the touches were injected, not that the button acted on them.
  return true;
}

void UIHostKeyboard::deliver(const HostEvent& ev) {
  switch (ev.key) {
    case HostEvent::KeyAction::Type:
      type(ev.text);
      break;
    case HostEvent::KeyAction::Paste:
      // Pasting inserts the whole text as one edit, so the delegate is asked once; typing asks
      // once per character.
      if (UITextInput* input = keyboardTarget("paste")) input->insertText(NSString(ev.text));
      break;
    case HostEvent::KeyAction::Compose:
      compose(ev.text);
      break;
    case HostEvent::KeyAction::Commit:
      commit(ev.text);
      break;
    case HostEvent::KeyAction::Delete:
      deleteBackward(ev.count);
      break;
    case HostEvent::KeyAction::Return:
      pressReturn();
      break;
    case HostEvent::KeyAction::Button:
      tapAccessoryButton();
      break;
  }
}

// ---- events-file keyboard lines ----

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding ("%20" is a space, "%23" a '#', "%25" a '%'); the bytes must be UTF-8.
bool decodeText(const std::string& word, std::string& out, std::string& reason) {
  out.clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out.push_back(word[i]);
      continue;
    }
    // Both digits must exist within the word, so a trailing "%" or "%2" is rejected. For "a%20b"
    // the digits are 2 and 0, giving 2 * 16 + 0 = 32, a space.
    int hi = i + 2 < word.size() ? hexDigit(word[i + 1]) : -1;
    int lo = i + 2 < word.size() ? hexDigit(word[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      reason = "bad escape in key text (expected %XX)";
      return false;
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Malformed UTF-8 decodes to replacement characters; the round trip tells.
  if (NSString(out).UTF8String() != out) {
    reason = "key text is not UTF-8";
    return false;
  }
  return true;
}

}  // namespace

// Fills in the key action with its text or count and leaves the event's other fields to the
// caller. On failure the event may already be partly written, so only a true result makes it
// usable.
bool qn::host::parseKeyboardEventArguments(const std::vector<std::string>& args, HostEvent& ev, std::string& reason) {
  using A = HostEvent::KeyAction;
  if (args.empty()) {
    reason = "key needs an action (type, paste, compose, commit, delete, return, confirm)";
    return false;
  }
  const std::string& action = args[0];
  auto textArgument = [&](bool optional) {
    if (args.size() > 2) {
      reason = "key " + action + " takes one text (write spaces as %20)";
      return false;
    }
    if (args.size() < 2) {
      // A missing optional text leaves ev.text as the caller passed it.
      if (optional) return true;
      reason = "key " + action + " needs a text";
      return false;
    }
    return decodeText(args[1], ev.text, reason);
  };
  if (action == "type" || action == "paste" || action == "compose") {
    ev.key = action == "type" ? A::Type : action == "paste" ? A::Paste : A::Compose;
    // An empty composition is what an input method shows when its last letter is deleted.
    if (!textArgument(ev.key == A::Compose)) return false;
    if (ev.text.empty() && ev.key != A::Compose) {
      reason = "key " + action + " needs a text";
      return false;
    }
    return true;
  }
  if (action == "commit") {
    ev.key = A::Commit;
    // Without a text the commit keeps the marked text as it stands.
    return textArgument(true);
  }
  if (action == "delete") {
    ev.key = A::Delete;
    ev.count = 1;
    if (args.size() > 2) {
      reason = "key delete takes one count";
      return false;
    }
    if (args.size() == 2) {
      const std::string& n = args[1];
      // Only plain digits pass, so signs and spaces are refused, and the limit of four characters
      // keeps the conversion well inside an int. "9999" gets through here and fails the range test
      // below.
      bool digits = !n.empty() && n.size() <= 4 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
      int count = digits ? std::atoi(n.c_str()) : 0;
      if (count < 1 || count > 1000) {
        reason = "key delete count must be 1 to 1000";
        return false;
      }
      ev.count = count;
    }
    return true;
  }
  if (action == "return" || action == "confirm") {
    ev.key = action == "return" ? A::Return : A::Button;
    if (args.size() > 1) {
      reason = "key " + action + " takes no arguments";
      return false;
    }
    return true;
  }
  reason = "unknown key action";
  return false;
}
