// Engine-core hand-written additions: the property-list parser. parse turns property-list text into a
// script object through JSON written while the SAX parser visits the document. Keys and strings are
// written as JSON strings (escaped), integers and reals only when their text is a number, so no value can
// add members or change the object's shape; anything else makes the JSON unparsable and the result null.
#include <cstdlib>
#include <new>

#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/manual/jsb_quarn_manual_internal.h"
#include "bindings/manual/jsb_quarn_manual.h"

using qn::coremanual::countError;
using qn::coremanual::report;
using qn::coremanual::textFrom;

namespace {

void appendJsonString(std::string* out, const std::string& s) {
  static const char* const kHex = "0123456789abcdef";
  out->push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->push_back(' '); break;  // line feeds become spaces, as everywhere in the text
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// JSON number text: optional minus, digits without a leading zero, optional fraction and exponent.
bool isJsonNumber(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  auto digits = [&]() {
    const size_t start = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

}  // namespace

JSPlistDelegator* JSPlistDelegator::getInstance() {
  static JSPlistDelegator* instance = new (std::nothrow) JSPlistDelegator();
  return instance;
}

std::string JSPlistDelegator::parse(const std::string& text) {
  _result.clear();
  qn::SAXParser parser;
  parser.init("UTF-8");
  parser.setDelegator(this);
  parser.parse(text.data(), text.size());
  return _result;
}

void JSPlistDelegator::startElement(void* /*ctx*/, const char* name, const char** /*atts*/) {
  _isStoringCharacters = true;
  _currentValue.clear();
  const std::string element(name);
  if (!_result.empty()) {
    const char last = _result.back();
    if (last != '{' && last != '[' && last != ':') _result.push_back(',');
  }
  if (element == "dict") {
    _result.push_back('{');
  } else if (element == "array") {
    _result.push_back('[');
  }
}

void JSPlistDelegator::endElement(void* /*ctx*/, const char* name) {
  _isStoringCharacters = false;
  const std::string element(name);
  if (element == "dict") {
    _result.push_back('}');
  } else if (element == "array") {
    _result.push_back(']');
  } else if (element == "key") {
    appendJsonString(&_result, _currentValue);
    _result.push_back(':');
  } else if (element == "string") {
    appendJsonString(&_result, _currentValue);
  } else if (element == "integer" || element == "real") {
    // Only number text: anything else would be pasted into the JSON as members or structure.
    _result.append(isJsonNumber(_currentValue) ? _currentValue : std::string("\x01"));
  } else if (element == "true" || element == "false") {
    _result.append(element);
  }
}

void JSPlistDelegator::textHandler(void* /*ctx*/, const char* s, int len) {
  if (_isStoringCharacters && len > 0) _currentValue.append(s, static_cast<size_t>(len));
}

namespace {

bool js_PlistParser_getInstance(se::State& s) {
  JSPlistDelegator* delegator = JSPlistDelegator::getInstance();
  if (delegator == nullptr) {
    s.rval().setNull();
    return true;
  }
  // The singleton's parser under the script class "PlistParser" (a non-owning reference), kept forever.
  if (!qn::kit::wrapPointer(delegator->getParser(), &s.rval())) return false;
  if (s.rval().isObject()) s.rval().toObject()->root();
  return true;
}
SE_BIND_FUNC(js_PlistParser_getInstance)

bool js_PlistParser_parse(se::State& s) {
  JSPlistDelegator* delegator = JSPlistDelegator::getInstance();
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): js_PlistParser_parse : wrong number of arguments: %d, was expecting %d",
                      qn::coremanual::kSource, __LINE__, static_cast<int>(args.size()), 1);
    return false;
  }
  std::string text;
  if (!textFrom(args[0], &text)) {
    report(__LINE__, "js_PlistParser_parse", "Error processing arguments");
    return false;
  }
  std::string json = delegator != nullptr ? delegator->parse(text) : std::string();
  for (char& c : json) {
    if (c == '\n') c = ' ';
  }
  se::HandleObject obj(json.empty() ? nullptr : se::Object::createJSONObject(json));
  if (obj.get() != nullptr) {
    s.rval().setObject(obj.get());
  } else {
    s.rval().setNull();
  }
  return true;
}
SE_BIND_FUNC(js_PlistParser_parse)

}  // namespace

void qn::coremanual::registerPlistParser(se::Object* jsb) {
  se::Value ctor;
  if (jsb->getProperty("PlistParser", &ctor) && ctor.isObject()) {
    ctor.toObject()->defineFunction("getInstance", _SE(js_PlistParser_getInstance));
  }
  if (js_qn_PlistParser_proto != nullptr) js_qn_PlistParser_proto->defineFunction("parse", _SE(js_PlistParser_parse));
}
