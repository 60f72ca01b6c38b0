/*
 * Puts a native text input above the iOS keyboard for script and reports its text back.
 * EditBox::show goes to one shared manager, which builds or reuses a pair of inputs: a hidden
 * anchor in the root view, and the visible input in the anchor's keyboard toolbar, which takes the
 * focus shortly afterwards. Edits pass through a delegate to inputChanged, which applies the
 * limit, mirrors the text and sends "input"; the confirm button sends "confirm", and completion
 * sends "complete" and hides the pair. The limits are static state that must be set before a pair
 * is laid out.
 */
#include <new>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "ui/edit-box/EditBox.h"
#include "ui/edit-box/EditboxManager-ios.h"

namespace qn {

namespace {

const char* const kSourceFile = "ui/edit-box/EditBox-ios";
// 1e9 is a double, so the division yields 0.1 s and not an integer zero.
constexpr double kFocusDelaySeconds = 100000000 / 1e9;  // 100,000,000 ns

se::Value gTextInputCallback;  // undefined until looked up
bool gCallbackHookAdded = false;

// Holds null until sharedInstance() fills it and again after close(), so exists() can look at it
// without creating a manager.
qn::IntrusivePtr<editbox::EditboxManager>& sharedManager() {
  static qn::IntrusivePtr<editbox::EditboxManager> manager;
  return manager;
}

// An early return leaves the cached value undefined, so the next event sent to script looks the
// callback up again.
void getTextInputCallback() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || engine->getGlobalObject() == nullptr) return;
  se::Value jsb;
  if (!engine->getGlobalObject()->getProperty("jsb", &jsb) || !jsb.isObject()) return;
  se::Value callback;
  jsb.toObject()->getProperty("onTextInput", &callback);
  if (callback.isObject()) {
    gTextInputCallback.setObject(callback.toObject(), true);
  } else {
    gTextInputCallback = callback;
  }
  if (!gCallbackHookAdded) {
    // A restarted script engine is asked again.
    gCallbackHookAdded = true;
    // The cached function belongs to this engine, so it is dropped before the engine's cleanup.
    // Clearing the flag lets the lookup after a restart register a new hook.
    engine->addBeforeCleanupHook([]() {
      gTextInputCallback.setUndefined();
      gCallbackHookAdded = false;
    });
  }
}

// A change of the toolbar input: cut it to the limit (never inside a composed character), mirror it into the
// anchor and tell script. Nothing happens while an input method composes.
template <typename Input>
void inputChanged(Input* onView, Input* onToolbar) {
  // A marked range means a composition is in progress; setting the text now would break it off.
  if (onToolbar == nullptr || onToolbar->markedTextRange() != nullptr) return;
  NSString text = onToolbar->text();
  // A negative limit compares as a huge unsigned number, so it never cuts.
  const auto limit = static_cast<uint64_t>(static_cast<int64_t>(EditBox::maxLength()));
  if (static_cast<uint64_t>(text.length()) > limit) {
    // The cut falls at the start of the character that covers index `limit`. With a limit of 5 and
    // "abcd" followed by a two-unit emoji, the length is 6; index 5 lies inside the emoji, whose
    // range starts at 4, so "abcd" remains.
    NSRange r = text.rangeOfComposedCharacterSequenceAtIndex(static_cast<foundation::NSUInteger>(limit));
    text = text.substringToIndex(r.location);
  }
  if (onView != nullptr) onView->setText(text);
  onToolbar->setText(text);
  EditBox::callJSFunc("input", text.UTF8String());
}

// An unknown confirm type returns the current key. Since fields are reused, that is the key of an
// earlier show: "search" followed by an empty type keeps Search.
UIReturnKeyType returnKeyFor(const std::string& confirmType, UIReturnKeyType current) {
  if (confirmType == "done") return UIReturnKeyDone;
  if (confirmType == "next") return UIReturnKeyNext;
  if (confirmType == "search") return UIReturnKeySearch;
  if (confirmType == "go") return UIReturnKeyGo;
  if (confirmType == "send") return UIReturnKeySend;
  return current;
}

void applyInputKind(UITextInput* input, const std::string& inputType) {
  if (inputType == "password") {
    input->setSecureTextEntry(true);
    input->setKeyboardType(UIKeyboardTypeDefault);
    return;
  }
  // Needed because the field is reused: after a password show it would otherwise go on hiding its
  // text. A kind not listed below keeps the keyboard it had.
  input->setSecureTextEntry(false);
  if (inputType == "email") {
    input->setKeyboardType(UIKeyboardTypeEmailAddress);
  } else if (inputType == "number") {
    input->setKeyboardType(UIKeyboardTypeDecimalPad);
  } else if (inputType == "url") {
    input->setKeyboardType(UIKeyboardTypeURL);
  } else if (inputType == "text") {
    input->setKeyboardType(UIKeyboardTypeDefault);
  }
}

template <typename Input>
void setText(UIView* view, const NSString& text) {
  // The cast is needed to reach the input class's own setText; a null view or one of another class
  // is left alone.
  if (auto* input = dynamic_cast<Input*>(view)) input->setText(text);
}

}  // namespace

// ---- qn::EditBox ----

bool EditBox::_isShown = false;
int32_t EditBox::_maxLength = 0;
bool EditBox::_multiline = false;
// When set, the confirm button reports "confirm" but leaves the box open, and script decides when
// to end it.
bool EditBox::_confirmHold = false;

// The manager's show() sets these ahead of the layout, inputChanged reads the length at each edit,
// and close() resets them.
void EditBox::setLimits(int32_t maxLength, bool multiline, bool confirmHold) {
  _maxLength = maxLength;
  _multiline = multiline;
  _confirmHold = confirmHold;
}

void EditBox::show(const ShowInfo& showInfo) {
  editbox::EditboxManager* manager = editbox::EditboxManager::sharedInstance();
  if (manager == nullptr) return;
  // A show that fails leaves the flag as it was. The delayed focus change tests this flag, so it
  // has to be set by the time that runs.
  if (manager->show(showInfo)) _isShown = true;
}

// Takes the box down without telling script; complete() is the way that sends the text first.
void EditBox::hide() {
  if (editbox::EditboxManager* manager = editbox::EditboxManager::sharedInstance()) manager->hide();
  _isShown = false;
}

void EditBox::complete() {
  // The listeners stay bound while the box is hidden, so resizes and touches arrive here then too
  // and must not send "complete".
  if (!_isShown) return;
  std::string text;
  if (editbox::EditboxManager::exists()) text = editbox::EditboxManager::sharedInstance()->getCurrentText();
  callJSFunc("complete", text);
  hide();
  _isShown = false;
}

// Events are dropped silently when the engine is missing or not valid, or when the callback is not
// a function.
void EditBox::callJSFunc(const std::string& type, const std::string& text) {
  if (gTextInputCallback.isUndefined()) getTextInputCallback();
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) return;
  se::HandleScopeGuard scope;
  if (!gTextInputCallback.isObject() || !gTextInputCallback.toObject()->isFunction()) return;
  se::ValueArray args;
  args.push_back(se::Value(type));
  args.push_back(se::Value(text));
  gTextInputCallback.toObject()->call(args, nullptr);
}

namespace editbox {

// ---- delegates and the button handler ----

TextFieldDelegate* TextFieldDelegate::initWithPairs_and(UITextField* onView, UITextField* onToolbar) {
  textFieldOnView = onView;
  textFieldOntoolbar = onToolbar;
  return this;
}

// The sender is the toolbar input the user types in; the anchor just receives the copy.
void TextFieldDelegate::textFieldDidChange(UITextField* textField) { inputChanged(textFieldOnView, textField); }

// The return key completes at once, without the "confirm" event that the button sends first.
bool TextFieldDelegate::textFieldShouldReturn(UITextField*) {
  EditBox::complete();
  return true;
}

TextViewDelegate* TextViewDelegate::initWithPairs_and(UITextView* onView, UITextView* onToolbar) {
  tViewOnView = onView;
  tViewOnToolbar = onToolbar;
  return this;
}

void TextViewDelegate::textViewDidChange(UITextView* textView) { inputChanged(tViewOnView, textView); }

ButtonHandler* ButtonHandler::sharedInstance() {
  // Static, so it outlives the manager and the buttons, whose tap actions hold a plain pointer to
  // it.
  static qn::IntrusivePtr<ButtonHandler> handler(new ButtonHandler());
  return handler.get();
}

void ButtonHandler::buttonTapped(UIButton*) {
  std::string text;
  if (EditboxManager::exists()) text = EditboxManager::sharedInstance()->getCurrentText();
  EditBox::callJSFunc("confirm", text);
  // Without the hold, one tap gives script "confirm" and then "complete".
  if (!EditBox::confirmHold()) EditBox::complete();
}

// ---- the manager ----

EditboxManager* EditboxManager::sharedInstance() {
  auto& manager = sharedManager();
  if (!manager) {
    // A failed allocation gives null instead of throwing, so callers must test the result or ask
    // exists() first.
    manager = new (std::nothrow) EditboxManager();
    if (!manager) {
      QN_LOG_ERROR_AT(kSourceFile, __LINE__, "Editbox manager init failed, plz check if you have enough space left");
    }
  }
  return manager.get();
}

bool EditboxManager::exists() { return static_cast<bool>(sharedManager()); }

EditboxManager::EditboxManager() {
  _resizeListener.bind([this](int, int, uint32_t) { onOrientationChanged(); });
  // Captures nothing, as complete() is static and finds the manager itself. A touch that begins
  // ends the box.
  _touchListener.bind([](const TouchEvent& ev) {
    if (ev.type == TouchEvent::Type::BEGAN) EditBox::complete();
  });
  _closeListener.bind([this]() { close(); });
}

EditboxManager::~EditboxManager() = default;

// Gives null when a link of the chain is missing. show() tests this before it calls the layout
// functions, which use the view directly.
UIView* EditboxManager::rootView() {
  UIApplication* app = UIApplication::sharedApplication();
  UIApplicationDelegate* delegate = app != nullptr ? app->delegate() : nullptr;
  UIWindow* window = delegate != nullptr ? delegate->window() : nullptr;
  UIViewController* controller = window != nullptr ? window->rootViewController() : nullptr;
  return controller != nullptr ? controller->view() : nullptr;
}

bool EditboxManager::show(const EditBox::ShowInfo& showInfo) {
  UIView* root = rootView();
  if (root == nullptr) {
    QN_LOG_ERROR_AT(kSourceFile, __LINE__, "no root view to show the input box in");
    return false;
  }
  // Must precede the pair's creation: setInputWidthOf takes the input's height from isMultiline().
  EditBox::setLimits(showInfo.maxLength, showInfo.multiple, showInfo.confirmHold);
  _curView = showInfo.multiple ? createTextView(showInfo) : createTextField(showInfo);
  UIView* anchor = _curView->inputOnView.get();
  anchor->setHidden(true);
  // A view has to be in the window's hierarchy before it can become first responder.
  root->addSubview(anchor);
  anchor->becomeFirstResponder();  // the keyboard comes up with the anchor's toolbar
  // The counted copy keeps the pair alive if close() runs before the delay ends, and keeps its
  // address from being reused, so the comparison below identifies this very pair.
  qn::IntrusivePtr<InputBoxPair> pair = _curView;
  host::MainQueue::asyncAfter(kFocusDelaySeconds, [pair]() {
    // Hidden or shown again with the other pair meanwhile: this focus change is out of date.
    if (!EditBox::isShown() || !exists() || sharedInstance()->getCurrentViewInUse() != pair.get()) return;
    // The toolbar comes on screen with the keyboard, hence the delay before its input is focused.
    // A refusal is logged and the box stays shown.
    if (!pair->inputOnToolbar->becomeFirstResponder()) {
      QN_LOG_ERROR_AT(kSourceFile, __LINE__, "inputOnToolbar becomeFirstResponder error!");
    }
  });
  return true;
}

void EditboxManager::hide() {
  if (!_curView) return;
  // The local reference holds the pair while the focus calls run. _curView stays set, so the
  // pair's text can still be read after hiding.
  qn::IntrusivePtr<InputBoxPair> pair = _curView;
  if (pair->inputOnToolbar && pair->inputOnToolbar->isFirstResponder()) pair->inputOnToolbar->resignFirstResponder();
  if (pair->inputOnView->isFirstResponder()) pair->inputOnView->resignFirstResponder();
  pair->inputOnView->removeFromSuperview();
}

// Reads the visible input, because the anchor's copy lags while an input method composes. The text
// is not cut here: an unedited default value past the limit comes back whole.
std::string EditboxManager::getCurrentText() const {
  if (!_curView || !_curView->inputOnToolbar) return {};
  if (auto* field = dynamic_cast<UITextField*>(_curView->inputOnToolbar.get())) return field->text().UTF8String();
  if (auto* view = dynamic_cast<UITextView*>(_curView->inputOnToolbar.get())) return view->text().UTF8String();
  return {};
}

// The frames are computed at show time, so a resize ends the box instead of laying it out again.
void EditboxManager::onOrientationChanged() { EditBox::complete(); }

// Single-line and multi-line inputs are different classes, so each kind has its own cached pair
// under its own key.
InputBoxPair* EditboxManager::createTextField(const EditBox::ShowInfo& showInfo) {
  return pairFor("textField", showInfo, false);
}

InputBoxPair* EditboxManager::createTextView(const EditBox::ShowInfo& showInfo) {
  return pairFor("textView", showInfo, true);
}

InputBoxPair* EditboxManager::pairFor(const char* key, const EditBox::ShowInfo& showInfo, bool multiline) {
  UIView* root = rootView();
  const CGRect rootBounds = root->bounds();
  const CGFloat h = rootBounds.size.height;
  // Script's y counts up from the bottom and UIKit's down from the top. With a root height of 800,
  // originY 100 and height 40, the top edge is 800 - 100 - 40 = 660.
  const CGRect frame = CGRectMake(showInfo.originX, h - showInfo.originY - showInfo.height, showInfo.width,
                                  showInfo.height);
  auto found = _textInputDictionnary.find(key);
  InputBoxPair* pair = nullptr;
  if (found != _textInputDictionnary.end()) {
    pair = found->second.get();
    pair->inputOnView->setFrame(frame);
    // The root's size or insets may have changed since the pair was built, so a reused toolbar is
    // fitted again.
    UIEdgeInsets insets = root->safeAreaInsets();
    if (auto* toolbar = dynamic_cast<UIToolbar*>(pair->inputOnView->inputAccessoryView())) {
      toolbar->setFrame(CGRectMake(0, 0, rootBounds.size.width - insets.left - insets.right, multiline ? 70 : 50));
      setInputWidthOf(toolbar);
    }
  } else {
    qn::IntrusivePtr<InputBoxPair> made(new InputBoxPair());
    pair = made.get();
    _textInputDictionnary[key] = made;
    // The two builder methods receive the anchor alone; through _building they store the delegate
    // and the toolbar input in the new pair.
    _building = pair;
    if (multiline) {
      qn::IntrusivePtr<UITextView> anchor(new UITextView(frame));
      pair->inputOnView = anchor.get();
      addInputAccessoryViewForTextView_with(anchor.get(), showInfo);
    } else {
      qn::IntrusivePtr<UITextField> anchor(new UITextField(frame));
      pair->inputOnView = anchor.get();
      addInputAccessoryViewForTextField_with(anchor.get(), showInfo);
    }
    _building = nullptr;
  }
  // The default value is shown whole, even past the limit, until the first change.
  NSString text(showInfo.defaultValue);
  if (multiline) {
    setText<UITextView>(pair->inputOnToolbar.get(), text);
    setText<UITextView>(pair->inputOnView.get(), text);
  } else {
    setText<UITextField>(pair->inputOnToolbar.get(), text);
    setText<UITextField>(pair->inputOnView.get(), text);
    // Both fields get the same return key and keyboard, since the focus moves from the anchor to
    // the toolbar input and the keyboard would otherwise change with it.
    for (UIView* v : {pair->inputOnToolbar.get(), pair->inputOnView.get()}) {
      auto* input = dynamic_cast<UITextInput*>(v);
      if (input == nullptr) continue;
      input->setReturnKeyType(returnKeyFor(showInfo.confirmType, input->returnKeyType()));
      applyInputKind(input, showInfo.inputType);
    }
  }
  return pair;
}

namespace {

// The confirm type doubles as the button's title, shown as script passed it.
qn::IntrusivePtr<UIBarButtonItem> confirmButtonItem(const EditBox::ShowInfo& showInfo) {
  qn::IntrusivePtr<UIButton> button(new UIButton(CGRectMake(0, 0, 60, 30)));
  ButtonHandler* handler = ButtonHandler::sharedInstance();
  button->addTarget_action_forControlEvents(
      handler, [handler](UIControl* sender) { handler->buttonTapped(static_cast<UIButton*>(sender)); },
      UIControlEventTouchUpInside);
  button->setTitle_forState(showInfo.confirmType, UIControlStateNormal);
  button->setTitleColor_forState(UIColor::systemBlueColor(), UIControlStateNormal);
  button->setTitleColor_forState(UIColor::darkTextColor(), UIControlStateHighlighted);
  return qn::IntrusivePtr<UIBarButtonItem>(new UIBarButtonItem(button.get()));
}

}  // namespace

void EditboxManager::addInputAccessoryViewForTextField_with(UITextField* textField, const EditBox::ShowInfo& showInfo) {
  UIView* root = rootView();
  UIEdgeInsets insets = root->safeAreaInsets();
  qn::IntrusivePtr<UIToolbar> toolbar(
      new UIToolbar(CGRectMake(0, 0, root->bounds().size.width - insets.left - insets.right, 50)));
  toolbar->setBackgroundColor(UIColor::darkGrayColor());

  qn::IntrusivePtr<UITextField> input(new UITextField());
  input->setBorderStyle(UITextBorderStyleRoundedRect);
  input->setTextColor(UIColor::blackColor());
  input->setBackgroundColor(UIColor::whiteColor());
  input->setText(showInfo.defaultValue);

  qn::IntrusivePtr<TextFieldDelegate> delegate(new TextFieldDelegate());
  delegate->initWithPairs_and(textField, input.get());
  input->setDelegate(delegate.get());
  TextFieldDelegate* d = delegate.get();
  // Two routes lead to the delegate: the return key comes through the delegate protocol, text
  // changes through this control event.
  input->addTarget_action_forControlEvents(
      d, [d](UIControl* sender) { d->textFieldDidChange(static_cast<UITextField*>(sender)); },
      UIControlEventEditingChanged);
  // UIKit retains neither delegates nor targets, so the pair's reference has to keep this object
  // alive as long as the input.
  if (_building != nullptr) _building->inputDelegate = delegate.get();

  qn::IntrusivePtr<UIBarButtonItem> inputItem(new UIBarButtonItem(input.get()));
  toolbar->setItems_animated({inputItem, confirmButtonItem(showInfo)}, true);
  // Runs after the items are set, because the width is worked out from the toolbar's items.
  setInputWidthOf(toolbar.get());
  textField->setInputAccessoryView(toolbar.get());
  if (_building != nullptr) _building->inputOnToolbar = inputItem->customView();
}

void EditboxManager::addInputAccessoryViewForTextView_with(UITextView* textView, const EditBox::ShowInfo& showInfo) {
  UIView* root = rootView();
  UIEdgeInsets insets = root->safeAreaInsets();
  qn::IntrusivePtr<UIToolbar> toolbar(
      new UIToolbar(CGRectMake(0, 0, root->bounds().size.width - insets.left - insets.right, 70)));
  toolbar->setBackgroundColor(UIColor::darkGrayColor());

  qn::IntrusivePtr<UITextView> input(new UITextView());
  // A text view has no border style like the text field's, so its rounded corners come from the
  // layer, with clipping to keep the text inside them.
  input->setLayerCornerRadius(5);
  input->setClipsToBounds(true);
  input->setTextColor(UIColor::blackColor());
  input->setBackgroundColor(UIColor::whiteColor());
  input->setText(showInfo.defaultValue);

  qn::IntrusivePtr<TextViewDelegate> delegate(new TextViewDelegate());
  delegate->initWithPairs_and(textView, input.get());
  // Text changes of a text view arrive through the delegate, so no control event is registered
  // here.
  input->setDelegate(delegate.get());
  if (_building != nullptr) _building->inputDelegate = delegate.get();

  qn::IntrusivePtr<UIBarButtonItem> inputItem(new UIBarButtonItem(input.get()));
  toolbar->setItems_animated({inputItem, confirmButtonItem(showInfo)}, true);
  setInputWidthOf(toolbar.get());
  textView->setInputAccessoryView(toolbar.get());
  if (_building != nullptr) _building->inputOnToolbar = inputItem->customView();
}

// Gives the input the width the other items leave. For an input and a button, sum is 10 + 10 + 10
// + 70 = 100, so a root 390 wide without insets leaves 290.
void EditboxManager::setInputWidthOf(UIToolbar* toolbar) {
  CGFloat sum = 10;
  UIBarButtonItem* inputItem = nullptr;
  for (const auto& item : toolbar->items()) {
    sum += 10;
    UIView* view = item->customView();
    if (dynamic_cast<UIButton*>(view) != nullptr) sum += 70;
    // An item without a custom view, such as a spacer, counts with its own width plus 10 more.
    if (view == nullptr) sum += item->width() + 10;
    if (dynamic_cast<UITextField*>(view) != nullptr || dynamic_cast<UITextView*>(view) != nullptr) inputItem = item.get();
  }
  if (inputItem == nullptr) return;
  UIView* root = rootView();
  UIEdgeInsets insets = root->safeAreaInsets();
  inputItem->customView()->setFrame(CGRectMake(0, 0, root->bounds().size.width - insets.left - insets.right - sum,
                                               EditBox::isMultiline() ? 60 : 40));
  toolbar->layoutSubviews();
}

void EditboxManager::close() {
  // Close ends the box for good: the views go now; the manager itself goes at the end of this tick, not
  // inside its own listener.
  EditBox::hide();
  // Follows the hide, which needs _curView still set to drop the focus and remove the anchor.
  // Script gets no "complete" event on this path.
  EditBox::setLimits(0, false, false);
  _curView.reset();
  _textInputDictionnary.clear();
  auto& manager = sharedManager();
  if (manager.get() == this) {
    // The extra reference carries the object past the reset, which would otherwise destroy it
    // while this method runs; the pool gives that reference up later.
    addRef();
    manager.reset();
    AutoreleasePool::addObject(this);
  }
}

}  // namespace editbox
}  // namespace qn
