// The SAX parser over XML from bundles (tile maps, fonts, plists): events arrive properly nested (every end
// closes the innermost open element, in document order), attribute lists come in name/value pairs ending
// with null, and text is reported with the length it has.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "platform/SAXParser.h"

namespace {

class Checker : public qn::SAXDelegator {
 public:
  void startElement(void*, const char* name, const char** atts) override {
    qn::fuzz::check(name != nullptr, "sax: element without a name");
    size_t n = 0;
    while (atts != nullptr && atts[n] != nullptr) {
      qn::fuzz::check(atts[n + 1] != nullptr, "sax: attribute without a value", atts[n]);
      (void)strlen(atts[n + 1]);
      n += 2;
    }
    open.emplace_back(name);
    ++elements;
  }
  void endElement(void*, const char* name) override {
    qn::fuzz::check(!open.empty(), "sax: end without a start", name);
    qn::fuzz::check(open.back() == name, "sax: end does not close the innermost element", name);
    open.pop_back();
  }
  void textHandler(void*, const char* s, int len) override {
    qn::fuzz::check(len >= 0 && (len == 0 || s != nullptr), "sax: text with a bad length");
    volatile char last = len > 0 ? s[len - 1] : 0;  // the whole reported text is readable
    (void)last;
  }
  std::vector<std::string> open;
  size_t elements{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Checker checker;
  qn::SAXParser parser;
  parser.init("UTF-8");
  parser.setDelegator(&checker);
  const bool ok = parser.parse(reinterpret_cast<const char*>(data), size);
  if (ok) qn::fuzz::check(checker.open.empty(), "sax: elements left open after a successful parse");
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::copySeeds(dir, std::string(QUARN_TEST_DATA_DIR) + "/bundle");
  qn::fuzz::writeSeed(dir, "map.tmx",
                      std::string("<?xml version=\"1.0\"?>\n<map w=\"2\" h='3'><layer name=\"a &amp; b\">\r\n"
                                  "<data encoding=\"base64\">AAAA</data><![CDATA[x<y]]><!-- c --></layer>"
                                  "<objectgroup/>&#x20;&lt;</map>"));
}
