#pragma once
// Text fields and text views with the keyboard's side of text input. Text is an NSString: lengths, ranges
// and the delegate's ranges count UTF-16 code units.
//
// The keyboard edits the first responder through the UIKeyInput calls (insertText, deleteBackward) and an
// input method's marked text (setMarkedText, unmarkText). Every edit asks the delegate first
// (shouldChangeCharactersInRange / shouldChangeTextInRange; a refusal changes nothing), then changes the
// text and reports the change: a text field sends its editing-changed actions, a text view calls
// textViewDidChange. Marked text changes are edits too, so a change report may come while marked text is
// present. Setting `text` from code asks and reports nothing. The return key ("\n") is a line break in a
// text view; a text field asks textFieldShouldReturn instead and, on yes, sends editing-did-end-on-exit.
#include <string>

#include "foundation/NSString.h"
#include "uikit/UIControl.h"

using foundation::NSMakeRange;
using foundation::NSRange;
using foundation::NSString;

extern const char* const UITextFieldTextDidBeginEditingNotification;
extern const char* const UITextFieldTextDidChangeNotification;
extern const char* const UITextFieldTextDidEndEditingNotification;
extern const char* const UITextViewTextDidBeginEditingNotification;
extern const char* const UITextViewTextDidChangeNotification;
extern const char* const UITextViewTextDidEndEditingNotification;

enum UIKeyboardType : long {
  UIKeyboardTypeDefault = 0,
  UIKeyboardTypeASCIICapable = 1,
  UIKeyboardTypeNumbersAndPunctuation = 2,
  UIKeyboardTypeURL = 3,
  UIKeyboardTypeNumberPad = 4,
  UIKeyboardTypePhonePad = 5,
  UIKeyboardTypeNamePhonePad = 6,
  UIKeyboardTypeEmailAddress = 7,
  UIKeyboardTypeDecimalPad = 8,
  UIKeyboardTypeTwitter = 9,
  UIKeyboardTypeWebSearch = 10,
  UIKeyboardTypeASCIICapableNumberPad = 11,
};

enum UIReturnKeyType : long {
  UIReturnKeyDefault = 0,
  UIReturnKeyGo = 1,
  UIReturnKeyGoogle = 2,
  UIReturnKeyJoin = 3,
  UIReturnKeyNext = 4,
  UIReturnKeyRoute = 5,
  UIReturnKeySearch = 6,
  UIReturnKeySend = 7,
  UIReturnKeyYahoo = 8,
  UIReturnKeyDone = 9,
  UIReturnKeyEmergencyCall = 10,
  UIReturnKeyContinue = 11,
};

enum UITextBorderStyle : long {
  UITextBorderStyleNone = 0,
  UITextBorderStyleLine = 1,
  UITextBorderStyleBezel = 2,
  UITextBorderStyleRoundedRect = 3,
};

// A range of a text input's text (the platform's UITextRange over UTF-16 offsets).
class UITextRange : public qn::RefCounted {
 public:
  explicit UITextRange(NSRange range) : _range(range) {}
  NSRange range() const { return _range; }
  bool isEmpty() const { return _range.length == 0; }

 private:
  NSRange _range;
};

// UIKeyInput, UITextInput's marked text and UITextInputTraits, shared by text fields and text views.
class UITextInput {
 public:
  virtual ~UITextInput() = default;

  // UIKeyInput: typing replaces the marked text (which ends the composition) or the selection.
  bool hasText() const { return _text.length() > 0; }
  void insertText(const NSString& text);
  // Deletes the composed character before the caret (a surrogate pair or an emoji sequence whole), the
  // selection, or the last composed character of the marked text.
  void deleteBackward();

  // The input method's composition: the marked text replaces the current marked text (or the selection);
  // selectedRange is the caret inside it. Empty marked text ends the composition.
  void setMarkedText_selectedRange(const NSString& markedText, NSRange selectedRange);
  // Ends the composition, keeping the text as it is.
  void unmarkText();
  // Null when no text is marked.
  UITextRange* markedTextRange() const { return _marked.get(); }
  NSString markedText() const;

  NSRange selectedRange() const { return _selection; }
  void setSelectedRange(NSRange range);

  UIKeyboardType keyboardType() const { return _keyboardType; }
  void setKeyboardType(UIKeyboardType type) { _keyboardType = type; }
  UIReturnKeyType returnKeyType() const { return _returnKeyType; }
  void setReturnKeyType(UIReturnKeyType type) { _returnKeyType = type; }
  bool isSecureTextEntry() const { return _secure; }
  void setSecureTextEntry(bool secure) { _secure = secure; }

  // What the screen shows: the text, or one bullet per character with secure entry (host only).
  std::string hostDisplayedText() const;

 protected:
  const NSString& storedText() const { return _text; }
  // Text set from code: the caret goes to the end, the composition ends, nobody is asked or told.
  void replaceAllText(const NSString& text);

  virtual bool textInputShouldChange(NSRange range, const NSString& replacement) = 0;
  virtual void textInputDidChange() = 0;
  // Whether the return key is taken as a command (single-line) rather than a line break.
  virtual bool textInputTakesReturn() const { return false; }
  virtual void textInputReturn() {}

 private:
  // Asks, replaces range by text (marked or not), reports; false when refused.
  bool edit(NSRange range, const NSString& text, bool mark, foundation::NSUInteger caretInMarked);

  NSString _text;
  NSRange _selection;
  qn::IntrusivePtr<UITextRange> _marked;
  UIKeyboardType _keyboardType{UIKeyboardTypeDefault};
  UIReturnKeyType _returnKeyType{UIReturnKeyDefault};
  bool _secure{false};
};

class UITextField;
class UITextView;

// Every method is optional; the defaults are the platform's (allow, and nothing happens).
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField*) { return true; }
  virtual void textFieldDidBeginEditing(UITextField*) {}
  virtual bool textFieldShouldEndEditing(UITextField*) { return true; }
  virtual void textFieldDidEndEditing(UITextField*) {}
  virtual bool textField_shouldChangeCharactersInRange_replacementString(UITextField*, NSRange, const NSString&) {
    return true;
  }
  virtual bool textFieldShouldReturn(UITextField*) { return true; }
};

class UITextViewDelegate {
 public:
  virtual ~UITextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(UITextView*) { return true; }
  virtual void textViewDidBeginEditing(UITextView*) {}
  virtual bool textViewShouldEndEditing(UITextView*) { return true; }
  virtual void textViewDidEndEditing(UITextView*) {}
  virtual bool textView_shouldChangeTextInRange_replacementText(UITextView*, NSRange, const NSString&) { return true; }
  virtual void textViewDidChange(UITextView*) {}
};

// A single-line input. A hidden field can still become first responder (and bring up the keyboard).
class UITextField : public UIControl, public UITextInput {
 public:
  explicit UITextField(CGRect frame = CGRect{}) : UIControl(frame) {}

  NSString text() const { return storedText(); }
  void setText(const NSString& text) { replaceAllText(text); }
  // Held weakly, as the platform holds delegates.
  UITextFieldDelegate* delegate() const { return _delegate; }
  void setDelegate(UITextFieldDelegate* delegate) { _delegate = delegate; }
  UITextBorderStyle borderStyle() const { return _borderStyle; }
  void setBorderStyle(UITextBorderStyle style) { _borderStyle = style; }
  const UIColor& textColor() const { return _textColor; }
  void setTextColor(const UIColor& color) { _textColor = color; }
  bool isEditing() const { return isFirstResponder(); }

  UIView* inputAccessoryView() const override { return _accessory.get(); }
  void setInputAccessoryView(UIView* view) { _accessory = view; }

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

 protected:
  bool textInputShouldChange(NSRange range, const NSString& replacement) override;
  void textInputDidChange() override;
  bool textInputTakesReturn() const override { return true; }
  void textInputReturn() override;
  void didTapInside() override;

 private:
  UITextFieldDelegate* _delegate{nullptr};
  qn::IntrusivePtr<UIView> _accessory;
  UITextBorderStyle _borderStyle{UITextBorderStyleNone};
  UIColor _textColor{UIColor::blackColor()};
};

// A multi-line input (the platform's is a scroll view; scrolling is not modelled).
class UITextView : public UIView, public UITextInput {
 public:
  explicit UITextView(CGRect frame = CGRect{}) : UIView(frame) {}

  NSString text() const { return storedText(); }
  void setText(const NSString& text) { replaceAllText(text); }
  UITextViewDelegate* delegate() const { return _delegate; }
  void setDelegate(UITextViewDelegate* delegate) { _delegate = delegate; }
  const UIColor& textColor() const { return _textColor; }
  void setTextColor(const UIColor& color) { _textColor = color; }
  bool isEditable() const { return _editable; }
  void setEditable(bool editable) { _editable = editable; }

  UIView* inputAccessoryView() const override { return _accessory.get(); }
  void setInputAccessoryView(UIView* view) { _accessory = view; }

  bool canBecomeFirstResponder() const override { return _editable; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // A tap inside makes the view first responder.
  void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;

 protected:
  bool textInputShouldChange(NSRange range, const NSString& replacement) override;
  void textInputDidChange() override;

 private:
  UITextViewDelegate* _delegate{nullptr};
  qn::IntrusivePtr<UIView> _accessory;
  UIColor _textColor{UIColor::blackColor()};
  bool _editable{true};
};
