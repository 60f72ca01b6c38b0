#pragma once
// The UIKit side of the text input box. Each mode (single-line "textField", multi-line "textView") has one
// pair of inputs, built on first use and reused: a hidden anchor input added to the root view, whose
// keyboard accessory toolbar holds the visible input and the confirm button. Showing makes the anchor first
// responder (the keyboard comes up with the toolbar), then, 0.1 s later, the toolbar input, so typing goes
// there. Objects of the platform's object runtime: their methods are named after its selectors.
#include <map>
#include <string>

#include "core/event/EventBus.h"
#include "ui/edit-box/EditBox.h"
#include "uikit/UIKit.h"

namespace qn {
namespace editbox {

// The delegate of a toolbar text field: the anchor field and the toolbar field.
class TextFieldDelegate : public qn::RefCounted, public UITextFieldDelegate {
 public:
  TextFieldDelegate* initWithPairs_and(UITextField* textFieldOnView, UITextField* textFieldOntoolbar);
  bool textField_shouldChangeCharactersInRange_replacementString(UITextField*, NSRange, const NSString&) override {
    return true;
  }
  // Editing-changed action of the toolbar field.
  void textFieldDidChange(UITextField* textField);
  bool textFieldShouldReturn(UITextField* textField) override;

  UITextField* textFieldOnView{nullptr};
  UITextField* textFieldOntoolbar{nullptr};
};

class TextViewDelegate : public qn::RefCounted, public UITextViewDelegate {
 public:
  TextViewDelegate* initWithPairs_and(UITextView* tViewOnView, UITextView* tViewOnToolbar);
  bool textView_shouldChangeTextInRange_replacementText(UITextView*, NSRange, const NSString&) override { return true; }
  void textViewDidChange(UITextView* textView) override;

  UITextView* tViewOnView{nullptr};
  UITextView* tViewOnToolbar{nullptr};
};

// The target of every confirm button.
class ButtonHandler : public qn::RefCounted {
 public:
  static ButtonHandler* sharedInstance();
  void buttonTapped(UIButton* button);
};

class InputBoxPair : public qn::RefCounted {
 public:
  qn::IntrusivePtr<UIView> inputOnView;     // UITextField or UITextView
  qn::IntrusivePtr<UIView> inputOnToolbar;  // of the same kind
  qn::IntrusivePtr<qn::RefCounted> inputDelegate;
};

class EditboxManager : public qn::RefCounted {
 public:
  // The process-wide manager, made on first use (again after Close tore it down); null, with an error line,
  // when it cannot be allocated. There is no other way to make one, as allocWithZone: and copyWithZone:
  // give the shared instance.
  static EditboxManager* sharedInstance();
  // Whether a manager exists now.
  static bool exists();

  // False, with an error line, when there is no root view to show it in.
  bool show(const EditBox::ShowInfo& showInfo);
  void hide();
  InputBoxPair* getCurrentViewInUse() const { return _curView.get(); }
  // The toolbar input's text (UTF-8); empty when nothing was shown.
  std::string getCurrentText() const;
  void onOrientationChanged();

  InputBoxPair* createTextField(const EditBox::ShowInfo& showInfo);
  InputBoxPair* createTextView(const EditBox::ShowInfo& showInfo);
  void addInputAccessoryViewForTextField_with(UITextField* textField, const EditBox::ShowInfo& showInfo);
  void addInputAccessoryViewForTextView_with(UITextView* textView, const EditBox::ShowInfo& showInfo);
  void setInputWidthOf(UIToolbar* toolbar);

  EditboxManager(const EditboxManager&) = delete;
  EditboxManager& operator=(const EditboxManager&) = delete;
  ~EditboxManager() override;

 private:
  EditboxManager();  // init
  static UIView* rootView();
  InputBoxPair* pairFor(const char* key, const EditBox::ShowInfo& showInfo, bool multiline);
  void close();

  std::map<std::string, qn::IntrusivePtr<InputBoxPair>> _textInputDictionnary;
  qn::IntrusivePtr<InputBoxPair> _curView;
  InputBoxPair* _building{nullptr};  // the pair whose accessory view is being built
  events::Resize::Listener _resizeListener;
  events::Touch::Listener _touchListener;
  events::Close::Listener _closeListener;
};

}  // namespace editbox
}  // namespace qn
