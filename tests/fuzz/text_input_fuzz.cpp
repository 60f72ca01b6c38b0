// Text typed by a user and the keyboard lines of the events file: NSString's UTF-8 decoding and composed
// character sequences, the keyboard-line arguments, and a text input edited by random keyboard operations.
// Properties: decoding is stable, composed sequences tile the text and never split a surrogate pair,
// parsed key texts are UTF-8, and an input's selection and marked range always lie inside its text.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "uikit/UIKit.h"

namespace {

bool isHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void checkString(const NSString& s) {
  qn::fuzz::check(NSString(s.UTF8String()) == s, "nsstring: decoding its own UTF-8 changed the text", s.UTF8String());
  foundation::NSUInteger i = 0;
  while (i < s.length()) {
    NSRange r = s.rangeOfComposedCharacterSequenceAtIndex(i);
    qn::fuzz::check(r.location == i && r.length > 0 && r.location + r.length <= s.length(),
                    "nsstring: composed sequences do not tile the text", s.UTF8String());
    for (foundation::NSUInteger k = r.location; k < r.location + r.length; ++k) {
      qn::fuzz::check(s.rangeOfComposedCharacterSequenceAtIndex(k) == r, "nsstring: a sequence differs by index",
                      s.UTF8String());
    }
    if (isHigh(s.characterAtIndex(r.location + r.length - 1))) {
      qn::fuzz::check(r.location + r.length == s.length() || !isLow(s.characterAtIndex(r.location + r.length)),
                      "nsstring: a surrogate pair was split", s.UTF8String());
    }
    i = r.location + r.length;
  }
}

class Field : public UITextField {};

void checkInput(const Field& f) {
  const foundation::NSUInteger n = f.text().length();
  NSRange sel = f.selectedRange();
  qn::fuzz::check(sel.location + sel.length <= n, "input: the selection left the text", f.text().UTF8String());
  if (UITextRange* marked = f.markedTextRange()) {
    NSRange m = marked->range();
    qn::fuzz::check(m.length > 0 && m.location + m.length <= n, "input: the marked range left the text",
                    f.text().UTF8String());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  if (mode % 3 == 0) {
    checkString(NSString(in.rest()));
    return 0;
  }
  if (mode % 3 == 1) {
    std::vector<std::string> words;
    while (!in.empty() && words.size() < 4) words.push_back(in.text(64));
    qn::host::HostEvent ev;
    std::string reason;
    if (qn::host::parseKeyboardEventArguments(words, ev, reason)) {
      qn::fuzz::check(NSString(ev.text).UTF8String() == ev.text, "keys: a parsed text is not UTF-8", ev.text);
      qn::fuzz::check(ev.count >= 1 && ev.count <= 1000, "keys: delete count out of range");
    } else {
      qn::fuzz::check(!reason.empty(), "keys: a refused line gave no reason");
    }
    return 0;
  }
  // Keyboard operations straight on a field (no keyboard window needed).
  qn::IntrusivePtr<Field> f(new Field());
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    switch (in.byte() % 6) {
      case 0: f->insertText(NSString(in.text(8))); break;
      case 1: f->deleteBackward(); break;
      case 2: {
        std::string t = in.text(8);
        f->setMarkedText_selectedRange(NSString(t), NSMakeRange(in.byte(), 0));
        break;
      }
      case 3: f->unmarkText(); break;
      case 4: f->setSelectedRange(NSMakeRange(in.byte(), in.byte())); break;
      default: f->setText(NSString(in.text(8))); break;
    }
    checkInput(*f);
  }
  checkString(f->text());
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using qn::fuzz::literalBytes;
  qn::fuzz::writeSeed(dir, "text", std::string(1, '\0') + "a\xF0\x9F\x98\x80" "e\xCC\x81\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
  qn::fuzz::writeSeed(dir, "keys", std::string(1, '\1') + literalBytes("type\0hello%20%F0%9F%98%80\0"));
  qn::fuzz::writeSeed(dir, "edits", std::string(1, '\2') + literalBytes("\0ab\0\2ni\0\2\1\0\3\1\4\1\1"));
}
