#include <gtest/gtest.h>

#include <cstring>

#include "PlatformSupport.h"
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
  // Whitespace is preserved: character data keeps its blanks, and runs of pure whitespace between elements
  // or as an element's whole content arrive as text events too (but not around the root element).
  const std::string xml = "<?xml version=\"1.0\"?>\n<r>\n  <i k=\"a&amp;b\">  x &amp;\n y </i>\n</r>\n";
  ASSERT_TRUE(parser.parse(xml.data(), xml.size()));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"start r [null]", "text \n   3", "start i [k,a&b,null]",
                                                   "text   x &\n y  9", "end i", "text \n 1", "end r"}));

  struct Case {
    const char* xml;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"<a> </a>", {"start a [null]", "text   1", "end a"}},
      {"<a>\t\r\n\r</a>", {"start a [null]", "text \t\n\n 3", "end a"}},  // line ends read as LF
      {"<a><b/> <c k='x > y'/>\t</a>",
       {"start a [null]", "start b [null]", "end b", "text   1", "start c [k,x > y,null]", "end c", "text \t 1",
        "end a"}},
      {"<a><!-- <b> --> <![CDATA[ <c> ]]> </a>", {"start a [null]", "text   1", "text  <c>  5", "text   1", "end a"}},
      {"<a>x</a>", {"start a [null]", "text x 1", "end a"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    parser.setDelegator(&r);
    ASSERT_TRUE(parser.parse(c.xml, std::strlen(c.xml))) << c.xml;
    EXPECT_EQ(r.events, c.events) << c.xml;
  }
  parser.setDelegator(&rec);

  // Malformed XML is not reported; whatever tree survived is walked. The XML library keeps none of a document
  // it could not parse, so the walk succeeds and delivers nothing: no element of the broken document, and
  // nothing left from the documents parsed before.
  for (const char* bad : {"<a><b></a>", "<a x='1' x='2'/>", "<a><b>text"}) {
    Recorder rec2;
    parser.setDelegator(&rec2);
    EXPECT_TRUE(parser.parse(bad, std::strlen(bad))) << bad;
    EXPECT_EQ(rec2.events, std::vector<std::string>{}) << bad;
  }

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
