#pragma once
// Hand-written engine-core script functions. The engine-core registration runs its steps in order; the
// local-storage step builds `sys.localStorage` and opens the store in the writable directory.
#include <string>

#include "platform/SAXParser.h"

namespace se {
class Object;
}

// Turns property-list text into JSON while the SAX parser visits it: dict and array give objects and
// arrays, key and string escaped JSON strings, integer and real their number text (other text makes the
// JSON invalid), true and false themselves; other elements nothing. One process-wide instance.
class JSPlistDelegator : public qn::SAXDelegator {
 public:
  static JSPlistDelegator* getInstance();
  ~JSPlistDelegator() override = default;
  void startElement(void* ctx, const char* name, const char** atts) override;
  void endElement(void* ctx, const char* name) override;
  void textHandler(void* ctx, const char* s, int len) override;
  // The JSON text of a property list (what was built before a malformed part stopped the visit).
  std::string parse(const std::string& text);
  qn::SAXParser* getParser() { return &_parser; }

 private:
  qn::SAXParser _parser;
  std::string _result;
  bool _isStoringCharacters{false};
  std::string _currentValue;
};

// Sets `sys.localStorage` (getItem, setItem, removeItem, clear, key and the read-only length) on the
// global object, opens the store at the writable path's "jsb.sqlite" and closes it again at the start of
// the script engine's next clean-up.
void register_sys_localStorage(se::Object* obj);
