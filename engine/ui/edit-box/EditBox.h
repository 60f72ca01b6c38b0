#pragma once
// The text input box: when the game's own text field is tapped, script opens a native text input above the
// keyboard (showInputBox), so the system keyboard, input methods and secure entry work. Every change, the
// confirm button and the end of editing come back to script as jsb.onTextInput(name, text) with the names
// "input", "confirm" and "complete". A touch that begins on the game, a resize and the return key of a
// single-line box close it with "complete"; hideInputBox closes it without any event. Main thread only.
#include <string>

#include "bindings/manual/jsb_runtime_host.h"

namespace qn {

class EditBox {
 public:
  using ShowInfo = EditBoxShowInfo;

  // Sets the box up with the information (again, when it is already shown) and shows it.
  static void show(const ShowInfo& showInfo);
  // Closes the box without telling script.
  static void hide();
  static bool isShown() { return _isShown; }

  // Calls jsb.onTextInput(type, text); nothing happens when script has no such function.
  static void callJSFunc(const std::string& type, const std::string& text);

  // The end of an edit (return key, confirm without hold, a touch, a resize): only while shown, sends
  // "complete" with the current text and closes the box.
  static void complete();

  // The limits of the last show: maximum length in UTF-16 code units (negative: none), multi-line, and
  // whether the confirm button keeps the box open.
  static int32_t maxLength() { return _maxLength; }
  static bool isMultiline() { return _multiline; }
  static bool confirmHold() { return _confirmHold; }
  static void setLimits(int32_t maxLength, bool multiline, bool confirmHold);

 private:
  static bool _isShown;
  static int32_t _maxLength;
  static bool _multiline;
  static bool _confirmHold;
};

}  // namespace qn
