#include "platform/SAXParser.h"

#include <cstring>
#include <vector>

#include <tinyxml2.h>

#include "platform/FileUtils.h"

namespace qn {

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
  tinyDoc.Parse(xmlData, dataLength);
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
