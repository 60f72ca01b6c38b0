#pragma once
// The system keyboard of the headless host. It is up while a text input is first responder, with that
// responder's input accessory view above it (kept while first responder moves to a view inside that
// accessory view), and posts the platform's keyboard notifications as it comes and goes. Its traits
// (keyboard type, return key, secure entry) follow the first responder.
//
// Tests and the events file type on it: each call edits the first responder the way a finger on the
// keyboard would and returns false, with a WARN line, when no keyboard is up. Touches that land on the
// keyboard or its accessory view go there, not to the window below.
#include <string>
#include <vector>

#include "uikit/UIGeometry.h"

class UIView;
class UIResponder;

extern const char* const UIKeyboardWillShowNotification;
extern const char* const UIKeyboardDidShowNotification;
extern const char* const UIKeyboardWillHideNotification;
extern const char* const UIKeyboardDidHideNotification;
extern const char* const UIKeyboardWillChangeFrameNotification;
extern const char* const UIKeyboardDidChangeFrameNotification;

namespace qn {
namespace host {

struct HostEvent;

class UIHostKeyboard {
 public:
  // Height of the keys alone, in points (the accessory view adds its own height).
  static constexpr CGFloat kPortraitHeight = 291;
  static constexpr CGFloat kLandscapeHeight = 209;

  static bool isVisible();
  // Keys plus accessory view, in window points; empty when hidden.
  static CGRect frame();
  static UIView* accessoryView();
  static UIResponder* firstResponder();
  // Traits of the keyboard as shown (those of the first responder when it is a text input).
  static long keyboardType();
  static long returnKeyType();
  static bool isSecure();

  // Typing. Text is UTF-8.
  static bool type(const std::string& text);
  static bool compose(const std::string& markedText);
  // Ends the composition with the given text, or with the marked text as it stands when text is empty.
  static bool commit(const std::string& text);
  static bool deleteBackward(int times = 1);
  static bool pressReturn();
  // A tap (touch down and up inside) on the first button in the accessory view.
  static bool tapAccessoryButton();

  static void deliver(const HostEvent& event);
};

// Parses the arguments of an events-file "key" line into event; on failure returns false with a reason.
bool parseKeyboardEventArguments(const std::vector<std::string>& args, HostEvent& event, std::string& reason);

}  // namespace host
}  // namespace qn
