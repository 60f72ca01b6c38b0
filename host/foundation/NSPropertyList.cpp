/*
 * Converts between XML property lists and PlistObject trees, in memory and to or from files.
 * Reading first rewrites blank-only text that the XML parser would drop, then parses the document
 * and builds the tree recursively; writing walks the tree recursively into a printer that applies
 * the matching escapes. Both walks stop at the same nesting limit, and one bad node fails the
 * whole conversion. Results are handed over only on success, so a failed read leaves a null object
 * and a failed serialisation leaves the caller's text alone.
 */
#include "foundation/NSPropertyList.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <tinyxml2.h>

#include "base/FileReplace.h"
#include "base/StringUtil.h"

namespace foundation {

namespace {

// A null pointer, which tinyxml2 returns for an element without text, gives "", so callers can
// pass GetText() straight in.
std::string trimmed(const char* t) {
  std::string s = t ? t : "";
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// tinyxml2 drops text made only of whitespace, even when it preserves whitespace, so "<string>   </string>"
// would read back as "". Such text is therefore written as character references, and documents written by
// others get the same treatment before they are parsed.
// tinyxml2 counts form feeds and vertical tabs as blanks too.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isWhitespaceOnly(const std::string& s) {
  // Empty text needs no references: an element without text already reads back as "".
  if (s.empty()) return false;
  for (char c : s)
    if (!isXmlSpace(c)) return false;
  return true;
}

// Callers pass only characters accepted by isXmlSpace, so the default branch stands for the
// carriage return.
void appendCharacterReferences(const char* begin, const char* end, std::string* out) {
  for (const char* c = begin; c != end; ++c) {
    switch (*c) {
      case ' ':
        *out += "&#x20;";
        break;
      case '\t':
        *out += "&#x9;";
        break;
      case '\n':
        *out += "&#xA;";
        break;
      case '\f':
        *out += "&#xC;";
        break;
      case '\v':
        *out += "&#xB;";
        break;
      default:
        *out += "&#xD;";
        break;
    }
  }
}

// Rewrites the whitespace-only content of <string>...</string> and <key>...</key> as character references.
// One pass over the bytes; comments and CDATA sections are copied as they are. Returns false (and leaves
// *out alone) when nothing needed rewriting.
bool escapeWhitespaceOnlyText(const char* bytes, size_t length, std::string* out) {
  const std::string_view doc(bytes, length);
  bool changed = false;
  size_t copied = 0;  // bytes before this offset are already in *out
  size_t i = 0;
  while (true) {
    i = doc.find('<', i);
    if (i == std::string_view::npos) break;
    const std::string_view rest = doc.substr(i);
    std::string_view skipTo;
    if (rest.compare(0, 4, "<!--") == 0) skipTo = "-->";
    else if (rest.compare(0, 9, "<![CDATA[") == 0) skipTo = "]]>";
    if (!skipTo.empty()) {
      // Searching from i + 4 skips the comment opener, so its own dashes cannot be taken for part
      // of the closing "-->".
      size_t end = doc.find(skipTo, i + 4);
      // An unterminated section ends the scan; the rest is copied unchanged and left to the parser
      // to judge.
      if (end == std::string_view::npos) break;
      i = end + skipTo.size();
      continue;
    }
    std::string_view close;
    size_t openLength = 0;
    if (rest.compare(0, 8, "<string>") == 0) {
      openLength = 8;
      close = "</string>";
    } else if (rest.compare(0, 5, "<key>") == 0) {
      openLength = 5;
      close = "</key>";
    } else {
      ++i;
      continue;
    }
    const size_t textStart = i + openLength;
    size_t j = textStart;
    while (j < length && isXmlSpace(bytes[j])) ++j;
    // Rewriting needs at least one blank and the closing tag right after the blanks. Text such as
    // "  a" stops at the 'a' and is left as it is, and so is an empty element.
    if (j > textStart && doc.compare(j, close.size(), close) == 0) {
      if (!changed) {
        out->clear();
        out->reserve(length + 64);
        changed = true;
      }
      // Copies everything since the last rewrite up to and including the start tag, then the
      // references. Moving copied to j drops the raw blanks, and the closing tag goes out with the
      // next chunk.
      out->append(bytes + copied, textStart - copied);
      appendCharacterReferences(bytes + textStart, bytes + j, out);
      copied = j;
    }
    // j is the first byte that is not a blank and may itself be the next '<', so the search must
    // not step past it.
    i = j;
  }
  // The tail after the last rewritten element; without it the document would end there.
  if (changed) out->append(bytes + copied, length - copied);
  return changed;
}

// Derives from the tinyxml2 printer to reach its protected Write, which puts bytes out unescaped.
// PushText would turn the '&' of a character reference into "&amp;".
class PlistPrinter : public tinyxml2::XMLPrinter {
 public:
  // Element text; whitespace-only text goes out as character references (see above).
  void pushPlistText(const std::string& text) {
    if (!isWhitespaceOnly(text)) {
      if (text.find('\r') == std::string::npos) {
        PushText(text.c_str());
        return;
      }
      // A reader turns a raw carriage return into a line feed: it goes out as a character reference.
      PushText("");
      std::string escaped;
      escaped.reserve(text.size() + 16);
      // Write does no escaping, so the markup characters must be replaced here along with the
      // carriage return: "a<b\r" goes out as "a&lt;b&#xD;".
      for (char c : text) {
        switch (c) {
          case '&': escaped += "&amp;"; break;
          case '<': escaped += "&lt;"; break;
          case '>': escaped += "&gt;"; break;
          case '\r': escaped += "&#xD;"; break;
          default: escaped += c; break;
        }
      }
      Write(escaped.data(), escaped.size());
      return;
    }
    PushText("");  // closes the start tag and marks the element as holding text
    std::string refs;
    appendCharacterReferences(text.data(), text.data() + text.size(), &refs);
    Write(refs.data(), refs.size());
  }
};

// Builds the object for one element and recurses for containers. Each container is filled in a
// local and moved to *out only when complete, so a failing child leaves *out unchanged. An unknown
// element name fails the whole parse.
bool parseNode(const tinyxml2::XMLElement* e, PlistObject* out, int depth) {
  if (depth > 512) return false;  // a hostile document must not exhaust the stack
  const char* name = e->Name();
  if (strcmp(name, "dict") == 0) {
    PlistObject d = PlistObject::dictionary();
    const tinyxml2::XMLElement* child = e->FirstChildElement();
    while (child) {
      // Children must alternate key and value: a value without a key, or a last key without a
      // value, makes the dictionary malformed.
      if (strcmp(child->Name(), "key") != 0) return false;
      std::string key = child->GetText() ? child->GetText() : "";
      const tinyxml2::XMLElement* valueElem = child->NextSiblingElement();
      if (!valueElem) return false;
      PlistObject v;
      if (!parseNode(valueElem, &v, depth + 1)) return false;
      // A repeated key keeps its first position and takes the last value.
      d.setObject(key, std::move(v));
      child = valueElem->NextSiblingElement();
    }
    *out = std::move(d);
    return true;
  }
  if (strcmp(name, "array") == 0) {
    PlistObject a = PlistObject::array();
    for (const tinyxml2::XMLElement* child = e->FirstChildElement(); child; child = child->NextSiblingElement()) {
      PlistObject v;
      if (!parseNode(child, &v, depth + 1)) return false;
      a.addObject(std::move(v));
    }
    *out = std::move(a);
    return true;
  }
  if (strcmp(name, "string") == 0) {
    *out = PlistObject::string(e->GetText() ? e->GetText() : "");
    return true;
  }
  if (strcmp(name, "integer") == 0) {
    std::string t = trimmed(e->GetText());
    if (t.empty()) return false;
    // strtoull and strtoll report overflow only through errno and do not clear it, so an old
    // ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v;
    if (t[0] != '-' && t.size() > 0) {
      // Text without a minus sign is read as unsigned to take the full 64-bit range. The bits are
      // kept, so 18446744073709551615 is stored as -1.
      unsigned long long u = strtoull(t.c_str(), &end, 10);
      if (*end != '\0' || errno == ERANGE) return false;
      v = static_cast<long long>(u);
    } else {
      v = strtoll(t.c_str(), &end, 10);
      if (*end != '\0' || errno == ERANGE) return false;
    }
    *out = PlistObject::numberWithLongLong(v);
    return true;
  }
  if (strcmp(name, "real") == 0) {
    std::string t = trimmed(e->GetText());
    char* end = nullptr;
    double v = strtod(t.c_str(), &end);
    // Empty text must be refused explicitly, because strtod consumes nothing and leaves *end at
    // the terminator, just as after a complete number.
    if (t.empty() || *end != '\0') return false;
    *out = PlistObject::numberWithDouble(v);
    return true;
  }
  if (strcmp(name, "true") == 0 || strcmp(name, "false") == 0) {
    *out = PlistObject::numberWithBool(name[0] == 't');
    return true;
  }
  if (strcmp(name, "data") == 0) {
    std::string t;
    // Base64 text is usually broken into indented lines; dropping the blanks makes the stored text
    // independent of the layout. It is not decoded here.
    for (const char* c = e->GetText() ? e->GetText() : ""; *c; ++c)
      if (!isspace(static_cast<unsigned char>(*c))) t += *c;
    *out = PlistObject::data(t);
    return true;
  }
  if (strcmp(name, "date") == 0) {
    *out = PlistObject::date(trimmed(e->GetText()));
    return true;
  }
  return false;
}

// Text a property list can hold: UTF-8 without a zero character, which XML cannot carry (the printer
// would end the text there, and the file would read back shorter than what was written).
bool writableText(const std::string& text) {
  return text.find('\0') == std::string::npos && qn::isValidUTF8(text);
}

// Writes one object and, for containers, its children. On false the printer may hold half a
// document, so the caller must discard it. A null at any depth fails the write, as a plist has no
// element for it.
bool writeNode(const PlistObject& o, PlistPrinter& p, int depth) {
  if (depth > 512) return false;
  char buf[64];
  switch (o.kind()) {
    case PlistObject::Kind::Null:
      return false;
    case PlistObject::Kind::String:
      if (!writableText(o.text())) return false;
      p.OpenElement("string");
      p.pushPlistText(o.text());
      p.CloseElement();
      return true;
    case PlistObject::Kind::Number:
      switch (o.objCType()) {
        case 'f':
          // Nine significant digits are enough to read a float back exactly, and seventeen do the
          // same for a double below.
          snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(o.floatValue()));
          p.OpenElement("real");
          break;
        case 'd':
          snprintf(buf, sizeof(buf), "%.17g", o.doubleValue());
          p.OpenElement("real");
          break;
        case 'I':
          // Unsigned values were widened to long long when created, so 4294967295 is printed as
          // such and not as -1.
          snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(o.longLongValue()));
          p.OpenElement("integer");
          break;
        default:
          snprintf(buf, sizeof(buf), "%lld", o.longLongValue());
          p.OpenElement("integer");
          break;
      }
      p.PushText(buf);
      p.CloseElement();
      return true;
    case PlistObject::Kind::Boolean:
      p.OpenElement(o.boolValue() ? "true" : "false");
      p.CloseElement();
      return true;
    case PlistObject::Kind::Data:
      p.OpenElement("data");
      p.PushText(o.text().c_str());
      p.CloseElement();
      return true;
    case PlistObject::Kind::Date:
      if (!writableText(o.text())) return false;
      p.OpenElement("date");
      p.pushPlistText(o.text());
      p.CloseElement();
      return true;
    case PlistObject::Kind::Array:
      p.OpenElement("array");
      for (const auto& item : o.items())
        if (!writeNode(item, p, depth + 1)) return false;
      p.CloseElement();
      return true;
    case PlistObject::Kind::Dictionary: {
      // Keys are written sorted, as the platform's writer does.
      std::vector<const std::pair<std::string, PlistObject>*> sorted;
      // Sorts pointers, so the subtrees are not copied and the object keeps its own key order. The
      // order is by byte: "B" comes before "a".
      for (const auto& e : o.entries()) sorted.push_back(&e);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      p.OpenElement("dict");
      for (auto* e : sorted) {
        if (!writableText(e->first)) return false;
        p.OpenElement("key");
        p.pushPlistText(e->first);
        p.CloseElement();
        if (!writeNode(e->second, p, depth + 1)) return false;
      }
      p.CloseElement();
      return true;
    }
  }
  return false;
}

}  // namespace

PlistObject PlistObject::string(std::string s) {
  PlistObject o;
  o._kind = Kind::String;
  o._text = std::move(s);
  return o;
}
// Integer and real fields are both filled, so each numeric accessor works whatever type the number
// was made from; _type only records the origin and selects the written form.
PlistObject PlistObject::numberWithInt(int v) {
  PlistObject o;
  o._kind = Kind::Number;
  o._type = 'i';
  o._int = v;
  o._real = v;
  return o;
}
PlistObject PlistObject::numberWithUnsignedInt(unsigned v) {
  // Widening first keeps values above 2147483647 positive.
  PlistObject o = numberWithLongLong(static_cast<long long>(v));
  o._type = 'I';
  return o;
}
PlistObject PlistObject::numberWithLongLong(long long v) {
  PlistObject o;
  o._kind = Kind::Number;
  o._type = 'q';
  o._int = v;
  o._real = static_cast<double>(v);
  return o;
}
PlistObject PlistObject::numberWithFloat(float v) {
  PlistObject o = numberWithDouble(v);
  o._type = 'f';
  return o;
}
PlistObject PlistObject::numberWithDouble(double v) {
  PlistObject o;
  o._kind = Kind::Number;
  o._type = 'd';
  o._real = v;
  // Casting a double that long long cannot hold is undefined. The bound lies just under 2^63,
  // about 9.223e18; larger values, infinities and NaN get 0 as their integer value, while _real
  // keeps the original.
  o._int = std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<long long>(v) : 0;
  return o;
}
PlistObject PlistObject::numberWithBool(bool v) {
  PlistObject o;
  // Has a kind of its own, so it is written as a true or false element and not as the integer 1 or
  // 0.
  o._kind = Kind::Boolean;
  o._type = 'c';
  o._bool = v;
  o._int = v ? 1 : 0;
  o._real = o._int;
  return o;
}
PlistObject PlistObject::dictionary() {
  PlistObject o;
  o._kind = Kind::Dictionary;
  return o;
}
PlistObject PlistObject::array() {
  PlistObject o;
  o._kind = Kind::Array;
  return o;
}
PlistObject PlistObject::data(std::string base64Text) {
  PlistObject o;
  o._kind = Kind::Data;
  o._text = std::move(base64Text);
  return o;
}
PlistObject PlistObject::date(std::string isoText) {
  PlistObject o;
  o._kind = Kind::Date;
  o._text = std::move(isoText);
  return o;
}

// Keeps the low 32 bits: 4294967297 gives 1 and 3000000000 gives -1294967296.
int PlistObject::intValue() const { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(_int))); }
long long PlistObject::longLongValue() const { return _int; }
float PlistObject::floatValue() const { return static_cast<float>(_real); }
double PlistObject::doubleValue() const { return _real; }

void PlistObject::setObject(const std::string& key, PlistObject value) {
  auto found = _keyIndex.find(key);
  if (found != _keyIndex.end()) {
    // The entry keeps its position, so _keyIndex stays valid. Entries are never removed; code that
    // erased one would have to renumber the positions after it.
    _entries[found->second].second = std::move(value);
    return;
  }
  // The index is taken before the append, when size() is the position the new entry will get.
  _keyIndex.emplace(key, _entries.size());
  _entries.emplace_back(key, std::move(value));
}

// The pointer leads into _entries, so adding another key may leave it dangling; null means the key
// is absent.
const PlistObject* PlistObject::objectForKey(const std::string& key) const {
  auto found = _keyIndex.find(key);
  return found == _keyIndex.end() ? nullptr : &_entries[found->second].second;
}

void PlistObject::addObject(PlistObject value) { _items.push_back(std::move(value)); }

bool NSPropertyListSerialization::propertyListWithData(const char* bytes, size_t length, PlistObject* out) {
  *out = PlistObject();
  if (!bytes || length == 0) return false;
  std::string escaped;
  // The parser then reads the rewritten copy, so escaped has to live until Parse is done.
  if (escapeWhitespaceOnlyText(bytes, length, &escaped)) {
    bytes = escaped.data();
    length = escaped.size();
  }
  tinyxml2::XMLDocument doc;  // whitespace is preserved by default
  if (doc.Parse(bytes, length) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root) return false;
  // The plist wrapper is optional: a bare dict or array as root is accepted too. Within the
  // wrapper only the first element is read.
  if (strcmp(root->Name(), "plist") == 0) {
    root = root->FirstChildElement();
    if (!root) return false;
  }
  PlistObject result;
  if (!parseNode(root, &result, 0)) return false;
  *out = std::move(result);
  return true;
}

bool NSPropertyListSerialization::dataWithPropertyList(const PlistObject& plist, std::string* xml) {
  PlistPrinter printer;
  printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
  printer.PushUnknown(
      "DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
  printer.OpenElement("plist");
  printer.PushAttribute("version", "1.0");
  if (!writeNode(plist, printer, 0)) return false;
  printer.CloseElement();
  // CStrSize counts the terminating zero, which must not end up in the text.
  xml->assign(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
  return true;
}

bool writePropertyListToFile(const PlistObject& plist, const std::string& path, bool atomically) {
  std::string xml;
  // Serialising comes before the file is opened, so a tree that cannot be written leaves an
  // existing file untouched.
  if (path.empty() || !NSPropertyListSerialization::dataWithPropertyList(plist, &xml)) return false;
  if (atomically) return qn::replaceFileWhole(path, xml.data(), xml.size());
  // Opening with "wb" empties the target at once, so a write that fails from here on leaves it cut
  // short.
  FILE* fp = fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok = fwrite(xml.data(), 1, xml.size(), fp) == xml.size();
  // Buffered data may reach the disk only on flush or close, so a full disk can first show up
  // here. The file is closed even after an error.
  if (fflush(fp) != 0) ok = false;
  if (fclose(fp) != 0) ok = false;
  return ok;
}

bool readPropertyListFromFile(const std::string& path, PlistObject* out) {
  *out = PlistObject();
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) return false;
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) bytes.append(buf, n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it has to
  // be asked before fclose.
  bool readOk = !ferror(fp);
  fclose(fp);
  if (!readOk) return false;
  return NSPropertyListSerialization::propertyListWithData(bytes.data(), bytes.size(), out);
}

}  // namespace foundation
