#include "platform/SAXParser.h"

#include <cstring>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "platform/FileUtils.h"

namespace qn {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index just past `terminator` at or after `from`, or `n` when it never comes.
size_t skipPast(const char* p, size_t n, size_t from, const char* terminator) {
  const size_t len = std::strlen(terminator);
  for (size_t i = from; i + len <= n; ++i) {
    if (std::memcmp(p + i, terminator, len) == 0) return i + len;
  }
  return n;
}

// tinyxml2 drops text made only of whitespace even when it preserves whitespace, so the runs of whitespace
// inside elements (between tags, or the whole content of an element) would never reach the delegate. They are
// handed to it as character references, which it keeps; everything else is copied as it is. One pass over
// the bytes; false (and *out untouched) when the document has no such run.
bool escapeWhitespaceRuns(const char* p, size_t n, std::string* out) {
  bool changed = false;
  size_t copied = 0;
  int depth = 0;
  size_t i = 0;
  while (i < n) {
    if (p[i] != '<') {
      size_t j = i;
      while (j < n && isXmlSpace(p[j])) ++j;
      if (depth > 0 && j > i && j < n && p[j] == '<') {
        if (!changed) {
          out->reserve(n + 64);
          changed = true;
        }
        out->append(p + copied, i - copied);
        for (size_t k = i; k < j; ++k) {
          if (p[k] == '\r') {
            // Line ends as the parser reads them elsewhere: CR LF and a lone CR become LF.
            if (k + 1 < j && p[k + 1] == '\n') ++k;
            *out += "&#xA;";
          } else {
            *out += p[k] == ' ' ? "&#x20;" : p[k] == '\t' ? "&#x9;" : "&#xA;";
          }
        }
        copied = j;
      }
      while (j < n && p[j] != '<') ++j;
      i = j;
      continue;
    }
    if (n - i >= 4 && std::memcmp(p + i, "<!--", 4) == 0) {
      i = skipPast(p, n, i + 4, "-->");
    } else if (n - i >= 9 && std::memcmp(p + i, "<![CDATA[", 9) == 0) {
      i = skipPast(p, n, i + 9, "]]>");
    } else if (n - i >= 2 && (p[i + 1] == '?' || p[i + 1] == '!')) {
      // Declarations and processing instructions: no content of their own here.
      i = skipPast(p, n, i + 2, ">");
    } else {
      const bool closing = n - i >= 2 && p[i + 1] == '/';
      char quote = 0;
      size_t j = i + 1;
      for (; j < n; ++j) {
        if (quote != 0) {
          if (p[j] == quote) quote = 0;
        } else if (p[j] == '"' || p[j] == '\'') {
          quote = p[j];
        } else if (p[j] == '>') {
          break;
        }
      }
      if (closing) {
        --depth;
      } else if (j < n && p[j - 1] != '/') {
        ++depth;
      }
      i = j < n ? j + 1 : n;
    }
  }
  if (changed) out->append(p + copied, n - copied);
  return changed;
}

}  // namespace

class XmlSaxHander : public tinyxml2::XMLVisitor {
 public:
  explicit XmlSaxHander(SAXParser* parser) : _ccSaxParserImp(parser) {}

  bool VisitEnter(const tinyxml2::XMLDocument& /*doc*/) override { return true; }
  bool VisitExit(const tinyxml2::XMLDocument& /*doc*/) override { return true; }

  bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override {
    std::vector<const char*> attsVector;
    for (const tinyxml2::XMLAttribute* attrib = firstAttribute; attrib; attrib = attrib->Next()) {
      attsVector.push_back(attrib->Name());
      attsVector.push_back(attrib->Value());
    }
    attsVector.push_back(nullptr);
    SAXParser::startElement(_ccSaxParserImp, reinterpret_cast<const unsigned char*>(element.Value()),
                            reinterpret_cast<const unsigned char**>(attsVector.data()));
    return true;
  }

  bool VisitExit(const tinyxml2::XMLElement& element) override {
    SAXParser::endElement(_ccSaxParserImp, reinterpret_cast<const unsigned char*>(element.Value()));
    return true;
  }

  bool Visit(const tinyxml2::XMLDeclaration& /*declaration*/) override { return true; }

  bool Visit(const tinyxml2::XMLText& text) override {
    const char* value = text.Value();
    SAXParser::textHandler(_ccSaxParserImp, reinterpret_cast<const unsigned char*>(value),
                           static_cast<int>(strlen(value)));
    return true;
  }

  bool Visit(const tinyxml2::XMLComment& /*comment*/) override { return true; }
  bool Visit(const tinyxml2::XMLUnknown& /*unknown*/) override { return true; }

 private:
  SAXParser* _ccSaxParserImp;
};

bool SAXParser::init(const char* /*encoding*/) { return true; }

bool SAXParser::parse(const char* xmlData, size_t dataLength) {
  // Events go to the delegator unconditionally, so a parser without one has nothing to deliver to.
  if (_delegator == nullptr || xmlData == nullptr) return false;
  tinyxml2::XMLDocument tinyDoc(true, tinyxml2::PRESERVE_WHITESPACE);
  std::string escaped;
  if (escapeWhitespaceRuns(xmlData, dataLength, &escaped)) {
    tinyDoc.Parse(escaped.data(), escaped.size());
  } else {
    tinyDoc.Parse(xmlData, dataLength);
  }
  XmlSaxHander printer(this);
  return tinyDoc.Accept(&printer);
}

bool SAXParser::parse(const std::string& filename) {
  FileUtils* fs = FileUtils::getInstance();
  if (!fs) return false;
  Data data = fs->getDataFromFile(filename);
  if (data.isNull()) return false;
  return parse(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

void SAXParser::startElement(void* ctx, const unsigned char* name, const unsigned char** atts) {
  static_cast<SAXParser*>(ctx)->_delegator->startElement(ctx, reinterpret_cast<const char*>(name),
                                                         reinterpret_cast<const char**>(atts));
}

void SAXParser::endElement(void* ctx, const unsigned char* name) {
  static_cast<SAXParser*>(ctx)->_delegator->endElement(ctx, reinterpret_cast<const char*>(name));
}

void SAXParser::textHandler(void* ctx, const unsigned char* name, int len) {
  static_cast<SAXParser*>(ctx)->_delegator->textHandler(ctx, reinterpret_cast<const char*>(name), len);
}

}  // namespace qn
