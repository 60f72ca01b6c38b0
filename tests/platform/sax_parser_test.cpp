#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/SAXParser.h"

namespace qn {
namespace test {
namespace {

class Recorder : public SAXDelegator {
 public:
  void startElement(void* ctx, const char* name, const char** atts) override {
    std::string e = std::string("start ") + name + " [";
    for (const char** a = atts; *a; ++a) e += std::string(*a) + ",";
    e += "null]";
    events.push_back(e);
    lastCtx = ctx;
  }
  void endElement(void* /*ctx*/, const char* name) override { events.push_back(std::string("end ") + name); }
  void textHandler(void* /*ctx*/, const char* s, int len) override {
    events.push_back("text " + std::string(s, static_cast<size_t>(len)) + " " + std::to_string(len));
  }
  std::vector<std::string> events;
  void* lastCtx{nullptr};
};

TEST_F(FileUtilsTest, SaxEventsInDocumentOrder) {
  SAXParser parser;
  EXPECT_TRUE(parser.init("UTF-8"));
  EXPECT_TRUE(parser.init("anything"));
  Recorder rec;
  parser.setDelegator(&rec);
  ASSERT_TRUE(parser.parse(std::string("doc.xml")));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"start a [x,1,y,2,null]", "text hi 2", "start b [null]", "end b",
                                                   "end a"}));
  EXPECT_EQ(rec.lastCtx, &parser);
}

TEST(SAXParserTest, EntitiesWhitespaceAndMalformedInput) {
  SAXParser parser;
  Recorder rec;
  parser.setDelegator(&rec);
  // Whitespace inside character data is kept as it is; runs of pure whitespace between elements are
  // not text nodes for the XML library, so they produce no events.
  const std::string xml = "<r>\n  <i k=\"a&amp;b\">  x &amp;\n y </i>\n</r>";
  ASSERT_TRUE(parser.parse(xml.data(), xml.size()));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"start r [null]", "start i [k,a&b,null]", "text   x &\n y  9",
                                                   "end i", "end r"}));

  // Malformed XML is not reported; whatever tree survived is walked.
  Recorder rec2;
  parser.setDelegator(&rec2);
  const std::string bad = "<a><b></a>";
  EXPECT_TRUE(parser.parse(bad.data(), bad.size()));

  // Without a delegator there is nobody to deliver to: refused instead of crashing.
  SAXParser bare;
  EXPECT_FALSE(bare.parse(xml.data(), xml.size()));
}

TEST_F(FileUtilsTest, SaxMissingFileCallsNothing) {
  SAXParser parser;
  Recorder rec;
  parser.setDelegator(&rec);
  EXPECT_FALSE(parser.parse(std::string("no-such.xml")));
  EXPECT_FALSE(parser.parse(std::string("empty.txt")));
  EXPECT_TRUE(rec.events.empty());
}

}  // namespace
}  // namespace test
}  // namespace qn
