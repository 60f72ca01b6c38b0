#pragma once
// qn::SAXParser: turns an XML document (a file name or bytes) into start-element, end-element and text
// events for a qn::SAXDelegator. tinyxml2 builds the tree; qn::XmlSaxHander walks it in document order.
#include <string>

namespace qn {

class SAXDelegator {
 public:
  virtual ~SAXDelegator() = default;
  // atts: name, value, name, value, ..., nullptr; valid only during the call.
  virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
  virtual void endElement(void* ctx, const char* name) = 0;
  virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

class SAXParser {
 public:
  SAXParser() = default;
  ~SAXParser() = default;

  bool init(const char* encoding);
  // False without a delegator, or when no bytes are given.
  bool parse(const char* xmlData, size_t dataLength);
  bool parse(const std::string& filename);
  void setDelegator(SAXDelegator* delegator) { _delegator = delegator; }

  // Used by the tree walker.
  static void startElement(void* ctx, const unsigned char* name, const unsigned char** atts);
  static void endElement(void* ctx, const unsigned char* name);
  static void textHandler(void* ctx, const unsigned char* name, int len);

 private:
  SAXDelegator* _delegator{nullptr};
};

}  // namespace qn
