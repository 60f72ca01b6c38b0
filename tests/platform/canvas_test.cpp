/*
 * Checks the 2D canvas from the script-facing context down to the pixels. The first tests put a
 * recording delegate under the context, which shows which calls reach the delegate, in what order,
 * and how font and colour texts are read. The pixel tests use the real delegate: they draw, fetch
 * the buffer and measure where the ink fell. The last tests call that delegate and its
 * implementation directly for font choice, measuring and alignment. A context creates its buffer
 * only when a call needs it, so the first drawing call is preceded by a recreateBuffer. Several
 * expected font names depend on the fonts installed on the host.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "PlatformSupport.h"
#include "platform/Image.h"
#include "platform/apple/CanvasRenderingContext2DDelegate-apple.h"
#include "platform/apple/CanvasRenderingContext2DDelegateImpl.h"
#include "platform/canvas/CanvasRenderingContext2D.h"
#include "platform/canvas/FontFamilyNameMap.h"
#include "platform/canvas/FontText.h"

namespace qn {
namespace test {
namespace {

// ---- the context against a recording delegate ----

class RecordingDelegate : public ICanvasRenderingContext2D::Delegate {
 public:
  // Calls in arrival order. updateFont and the three colour setters do not write here; they store
  // their values in the fields below, so a test that compares the whole list will not see them.
  std::vector<std::string> calls;
  std::string lastFont;
  float lastFontSize{0};
  bool lastBold{false}, lastItalic{false};
  int fontUpdates{0};
  uint8_t fillC[4]{}, strokeC[4]{}, shadow[4]{};
  Data pixels;

  void recreateBuffer(float w, float h) override {
    // Casting a NaN or an infinity to int is undefined, so both are written as "nan".
    auto text = [](float v) { return std::isfinite(v) ? std::to_string(static_cast<int>(v)) : std::string("nan"); };
    calls.push_back("recreateBuffer " + text(w) + "x" + text(h));
    pixels.clear();
    if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
      // Four zeroed bytes for each pixel, so a 4 by 3 buffer holds 48. For sizes that are not
      // finite or not positive, pixels stays empty.
      auto* p = static_cast<unsigned char*>(calloc(static_cast<size_t>(w * h * 4), 1));
      pixels.fastSet(p, static_cast<uint32_t>(w * h * 4));
    }
  }
  void beginPath() override { calls.push_back("beginPath"); }
  void closePath() override { calls.push_back("closePath"); }
  void moveTo(float, float) override { calls.push_back("moveTo"); }
  void lineTo(float, float) override { calls.push_back("lineTo"); }
  void stroke() override { calls.push_back("stroke"); }
  void saveContext() override { calls.push_back("save"); }
  void restoreContext() override { calls.push_back("restore"); }
  void clearRect(float, float, float, float) override { calls.push_back("clearRect"); }
  void fill() override { calls.push_back("fill"); }
  void setLineCap(const std::string&) override { calls.push_back("setLineCap"); }
  void rect(float, float, float, float) override { calls.push_back("rect"); }
  void setLineJoin(const std::string& j) override { calls.push_back("setLineJoin " + j); }
  void fillImageData(const Data&, float, float, float, float) override { calls.push_back("fillImageData"); }
  void fillRect(float, float, float, float) override { calls.push_back("fillRect"); }
  void fillText(const std::string& t, float, float, float) override { calls.push_back("fillText " + t); }
  void strokeText(const std::string& t, float, float, float) override { calls.push_back("strokeText " + t); }
  // A predictable size instead of real metrics: one unit of width for each byte and a height of 2.
  Size measureText(const std::string& t) override { return Size(static_cast<float>(t.size()), 2); }
  void updateFont(const std::string& name, float size, bool bold, bool italic) override {
    ++fontUpdates;
    lastFont = name;
    lastFontSize = size;
    lastBold = bold;
    lastItalic = italic;
  }
  void setTextAlign(int32_t a) override { calls.push_back("align " + std::to_string(a)); }
  void setTextBaseline(int32_t b) override { calls.push_back("baseline " + std::to_string(b)); }
  void setFillStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { set(fillC, r, g, b, a); }
  void setStrokeStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { set(strokeC, r, g, b, a); }
  void setLineWidth(float w) override { calls.push_back("lineWidth " + std::to_string(static_cast<int>(w))); }
  void setShadowBlur(float) override { calls.push_back("shadowBlur"); }
  void setShadowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { set(shadow, r, g, b, a); }
  void setShadowOffsetX(float) override { calls.push_back("shadowX"); }
  void setShadowOffsetY(float) override { calls.push_back("shadowY"); }
  const Data& getDataRef() const override { return pixels; }
  void prepareData() override { calls.push_back("prepareData"); }

 private:
  static void set(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
  }
};

struct Recorded {
  std::unique_ptr<CanvasRenderingContext2D> ctx;
  // Points into the delegate that ctx owns, so it is valid only as long as ctx lives.
  RecordingDelegate* d;
};

Recorded recorded(float w = 100, float h = 50) {
  auto del = std::make_unique<RecordingDelegate>();
  // The pointer has to be taken before the move, which leaves del empty.
  RecordingDelegate* raw = del.get();
  return {std::make_unique<CanvasRenderingContext2D>(w, h, std::move(del)), raw};
}

TEST(CanvasContext, FontStrings) {
  // Each case gives the font text and what the delegate should be told. The family keeps its
  // double quotes at this level. "italic" is found by searching the text and may stand anywhere; a
  // text without a size in px falls back to Arial 30 but still takes bold and italic from its
  // words.
  struct Case {
    const char* font;
    const char* family;
    float size;
    bool bold;
    bool italic;
  } cases[] = {
      {"bold 12.5px Helvetica", "Helvetica", 12.5F, true, false},
      {"italic 20px Arial", "Arial", 20, false, true},
      {"Bold 12px Courier", "Courier", 12, true, false},  // bold from the substring test
      {"14px \"My Font\"", "\"My Font\"", 14, false, false},
      {"Italic bold small-caps", "Arial", 30, true, true},  // no "px": defaults plus substrings
      {"16px my-font_2", "my-font_2", 16, false, false},
  };
  for (const auto& c : cases) {
    // A new context for each case, so that exactly one font update can be expected and no earlier
    // font hides a change.
    Recorded r = recorded();
    r.ctx->setFont(c.font);
    EXPECT_EQ(r.d->fontUpdates, 1) << c.font;
    EXPECT_EQ(r.d->lastFont, c.family) << c.font;
    EXPECT_FLOAT_EQ(r.d->lastFontSize, c.size) << c.font;
    EXPECT_EQ(r.d->lastBold, c.bold) << c.font;
    EXPECT_EQ(r.d->lastItalic, c.italic) << c.font;
    // The text is stored as given, not rebuilt from the parsed parts. It is what the next setFont
    // is compared with.
    EXPECT_EQ(r.ctx->_font, c.font);
  }
  Recorded r = recorded();
  r.ctx->setFont("10px sans-serif");  // equals the initial font: nothing happens
  EXPECT_EQ(r.d->fontUpdates, 0);
  r.ctx->setFont("20px Arial");
  // Setting the same text twice updates the delegate once.
  r.ctx->setFont("20px Arial");
  EXPECT_EQ(r.d->fontUpdates, 1);
  // Applying a font applies a pending size first.
  EXPECT_EQ(r.d->calls.front(), "recreateBuffer 100x50");
}

// Texts of any length from a script: read in one pass (a backtracking search ran out of stack on the
// long digits and took seconds on the long blanks).
TEST(CanvasContext, LongFontTextsAreReadWithoutRecursion) {
  const std::string digits(100000, '1');
  // An empty family marks a case that must not match, and the check on matched relies on that. In
  // such a case the size must be empty and bold false, even where the text starts with them.
  struct Case {
    std::string font;
    std::string family;
    std::string size;
    bool bold;
  } cases[] = {
      {digits + "px Arial", "Arial", digits, false},
      {"bold" + std::string(10000, ' ') + "12px", "", "", false},  // no family: no match
      {"bold" + std::string(10000, ' ') + "12px Serif", "Serif", "12", true},
      {std::string(50000, ' ') + "3.5px" + std::string(50000, '\t') + "x", "x", "3.5", false},
      {"9px \"" + std::string(100000, 'a') + "\"", "\"" + std::string(100000, 'a') + "\"", "9", false},
      {std::string(20000, '1') + "." + std::string(20000, '2') + "p", "", "", false},
  };
  for (const Case& c : cases) {
    const canvas::FontMatch m = canvas::matchFont(c.font);
    EXPECT_EQ(m.matched, !c.family.empty()) << c.font.size();
    EXPECT_EQ(m.family, c.family) << c.font.size();
    EXPECT_EQ(m.size, c.size) << c.font.size();
    EXPECT_EQ(m.bold, c.bold) << c.font.size();
  }
  Recorded r = recorded();
  r.ctx->setFont(digits + "px Arial");
  EXPECT_EQ(r.d->lastFont, "Arial");
  // The digits are passed on as text and only become a number in the context, where the value
  // overflows to infinity instead of failing.
  EXPECT_TRUE(std::isinf(r.d->lastFontSize));  // 10^100000 read as a float
  const std::string path(100000, 'a');
  EXPECT_EQ(canvas::fontSourcePath("url('" + path + "')"), path);
  // The search has to step over 100000 opening brackets before it finds "url(", and the blanks on
  // both sides of the quoted name are trimmed.
  EXPECT_EQ(canvas::fontSourcePath(std::string(100000, '(') + "url( ' a ' )"), "a");
  std::string many;
  // 20000 openings without a closing quote and bracket give nothing. Once one closing is added,
  // the match starts at the first opening, so everything after its 5 characters is the path, the
  // other openings included.
  for (int i = 0; i < 20000; ++i) many += "url('";
  EXPECT_EQ(canvas::fontSourcePath(many), "");
  EXPECT_EQ(canvas::fontSourcePath(many + "')"), many.substr(5));
}

// Short texts against the regular expressions the two readers stand for, over every arrangement of a
// few telling pieces.
TEST(CanvasContext, FontTextsReadAsTheirRegularExpressionsSearch) {
  // Group 1 is bold, group 2 the size and group 5 the family. The $ belongs only to the quoted
  // form: a quoted family must end the text, while a bare one may be followed by anything.
  const std::regex font("(bold)?\\s*((\\d+)([\\.]\\d+)?)px\\s+([\\w-]+|\"[\\w -]+\"$)");
  // The dot does not match a line break but \s does, so a "\n" next to the name is trimmed while
  // one inside it prevents the match. This is why "\n" is among the pieces.
  const std::regex source(R"(url\(\s*'\s*(.*?)\s*'\s*\))");
  const std::vector<std::string> fontPieces = {"bold", " ", "1", "2.", "5", "px", "\t", "A", "-", "\"", "x y", "."};
  const std::vector<std::string> sourcePieces = {"url(", "'", " ", "a", ")", "\n", "b c", "url('"};
  // Calls f with every sequence of the given length, counting like an odometer: at holds one piece
  // index for each position. With two pieces and length 2 the order is 00, 10, 01, 11.
  auto each = [](const std::vector<std::string>& pieces, int length, const std::function<void(const std::string&)>& f) {
    std::vector<size_t> at(static_cast<size_t>(length), 0);
    for (;;) {
      std::string text;
      for (size_t i : at) text += pieces[i];
      f(text);
      // Raises the first position and carries into the next whenever one wraps to 0. If the carry
      // runs off the end, all sequences have been seen.
      size_t k = 0;
      while (k < at.size() && ++at[k] == pieces.size()) at[k++] = 0;
      if (k == at.size()) return;
    }
  };
  size_t matches = 0;
  // With 12 pieces and lengths 1 to 5 this makes 271452 texts, so one more piece or a greater
  // length multiplies the running time.
  for (int length = 1; length <= 5; ++length) {
    each(fontPieces, length, [&](const std::string& text) {
      std::smatch want;
      const bool found = std::regex_search(text, want, font);
      const canvas::FontMatch got = canvas::matchFont(text);
      // In a lambda ASSERT returns only from this call, so the remaining texts are still tried
      // after a mismatch.
      ASSERT_EQ(got.matched, found) << "[" << text << "]";
      if (!found) return;
      ++matches;
      EXPECT_EQ(got.bold, want[1].matched) << "[" << text << "]";
      EXPECT_EQ(got.size, want[2].str()) << "[" << text << "]";
      EXPECT_EQ(got.family, want[5].str()) << "[" << text << "]";
    });
  }
  for (int length = 1; length <= 6; ++length) {
    each(sourcePieces, length, [&](const std::string& text) {
      std::smatch want;
      // fontSourcePath returns just a string, so a failed search and an empty capture look the
      // same. Both are expected as an empty string, and neither counts as a match.
      const std::string expected = std::regex_search(text, want, source) ? want[1].str() : std::string();
      if (!expected.empty()) ++matches;
      ASSERT_EQ(canvas::fontSourcePath(text), expected) << "[" << text << "]";
    });
  }
  EXPECT_GT(matches, 1000U);  // the pieces make plenty of matches, not only misses
}

TEST(CanvasContext, ColoursAlignAndBaseline) {
  Recorded r = recorded();
  r.ctx->setFillStyle("rgba(255, 0, 0, 0.5)");
  // Half of 255 is 127.5, and the alpha is cut down to 127, not rounded up.
  EXPECT_EQ(std::vector<int>(r.d->fillC, r.d->fillC + 4), (std::vector<int>{255, 0, 0, 127}));
  r.ctx->setFillStyle("not a colour");
  // A colour that cannot be read gives opaque black; the red set before does not stay.
  EXPECT_EQ(std::vector<int>(r.d->fillC, r.d->fillC + 4), (std::vector<int>{0, 0, 0, 255}));
  r.ctx->setStrokeStyle("#0f0");
  // In the short form each digit is doubled, so "#0f0" is 0, 255, 0.
  EXPECT_EQ(std::vector<int>(r.d->strokeC, r.d->strokeC + 4), (std::vector<int>{0, 255, 0, 255}));
  r.ctx->setShadowColor("transparent");
  EXPECT_EQ(std::vector<int>(r.d->shadow, r.d->shadow + 4), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(r.ctx->_fillStyle, "#000");  // stored-only fields are not written by the setters

  r.d->calls.clear();
  for (const char* a : {"left", "center", "middle", "right", "start", "end"}) r.ctx->setTextAlign(a);
  for (const char* b : {"top", "middle", "bottom", "alphabetic", "hanging"}) r.ctx->setTextBaseline(b);
  // The eleven names give eight calls: "center" and "middle" are the same alignment, while
  // "start", "end" and "hanging" are ignored and leave the previous setting in force.
  EXPECT_EQ(r.d->calls, (std::vector<std::string>{"align 0", "align 1", "align 1", "align 2", "baseline 0",
                                                   "baseline 1", "baseline 2", "baseline 3"}));
}

TEST(CanvasContext, SizeChangesAndPendingBuffer) {
  Recorded r = recorded(100, 50);
  r.ctx->fillText("", 0, 0, 0);
  r.ctx->strokeText("", 0, 0, 0);
  EXPECT_TRUE(r.d->calls.empty()) << "empty text does not even apply a pending size";
  r.ctx->fillRect(0, 0, 1, 1);
  // The constructor only notes the size. The first real drawing call creates the buffer, and it
  // must do so before it draws.
  EXPECT_EQ(r.d->calls, (std::vector<std::string>{"recreateBuffer 100x50", "fillRect"}));

  r.d->calls.clear();
  // As a float this differs from 100 by one step, about 0.0000076. Sizes are compared with a
  // tolerance, so it is no change and the buffer with its content is kept.
  r.ctx->setWidth(100.00001F);
  r.ctx->fillRect(0, 0, 1, 1);
  EXPECT_EQ(r.d->calls, (std::vector<std::string>{"fillRect"}));
  r.ctx->setWidth(101);
  r.ctx->setHeight(NAN);  // not finite: never equal, so it counts as a change
  // Cleared after the setters, so that the list shows the draw alone: two size changes cost one
  // new buffer, made when stroke needs it.
  r.d->calls.clear();
  r.ctx->stroke();
  ASSERT_EQ(r.d->calls.size(), 2u);
  // The check covers only the new width, as the height here is not a finite number.
  EXPECT_EQ(r.d->calls[0].rfind("recreateBuffer 101x", 0), 0u);

  r.d->calls.clear();
  r.ctx->setLineWidth(3);
  r.ctx->setLineJoin("round");
  r.ctx->setLineCap("square");
  r.ctx->setGlobalCompositeOperation("copy");
  r.ctx->fill();
  r.ctx->translate(1, 2);
  r.ctx->closePath();
  EXPECT_EQ(r.ctx->_lineWidth, 3);
  // Three of the seven calls reach the delegate. The line cap, the composite operation, fill and
  // translate are accepted without effect there.
  EXPECT_EQ(r.d->calls, (std::vector<std::string>{"lineWidth 3", "setLineJoin round", "closePath"}));
  EXPECT_EQ(r.ctx->createLinearGradient(0, 0, 1, 1), nullptr);
  CanvasGradient g;
  g.addColorStop(0.5F, "red");
}

TEST(CanvasContext, FetchDataHandsPixelsToTheCallback) {
  Recorded r = recorded(4, 3);
  r.ctx->fetchData();  // no callback: nothing visible beyond the delegate calls
  // The buffer is created and prepared even when nobody is listening, and a missing callback is
  // not an error.
  EXPECT_EQ(r.d->calls, (std::vector<std::string>{"recreateBuffer 4x3", "prepareData"}));
  uint32_t received = 0;
  r.ctx->setCanvasBufferUpdatedCallback([&](const Data& d) { received = d.getSize(); });
  r.ctx->fetchData();
  // The callback runs inside fetchData, so the size is already there when it returns.
  EXPECT_EQ(received, 4u * 3u * 4u);
}

// ---- the real delegate: pixels ----

struct Box {
  // The limits start inverted, the minimum at 2^30 and the maximum at -1, so the first pixel sets
  // all four. maxX and maxY are inclusive. For an empty picture they keep these values, so check
  // count before using them.
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  int count = 0;
};

// Pixels whose alpha exceeds `threshold`.
Box inkBox(const Data& d, int w, int h, int threshold = 0) {
  // A pixel counts when its alpha, the fourth byte, is above the threshold. The tests with text
  // pass 8 to ignore the faintest edge pixels, while the default 0 counts everything that was
  // touched.
  Box b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (d.getBytes()[(y * w + x) * 4 + 3] > threshold) {
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
        ++b.count;
      }
  return b;
}

Data fetch(CanvasRenderingContext2D& ctx) {
  Data out;
  // The pixels are copied out in the callback. If the context has no bitmap to give, out stays
  // empty, which the test of the oversized canvas relies on.
  ctx.setCanvasBufferUpdatedCallback([&](const Data& d) { out = d; });
  ctx.fetchData();
  return out;
}

// Writes the picture to a file for a person to look at. A failing ASSERT here leaves only this
// helper, and the calling test goes on with its own checks.
void dumpPng(const Data& d, int w, int h, const std::string& path) {
  IntrusivePtr<Image> img(new Image());
  ASSERT_TRUE(img->initWithRawData(d.getBytes(), d.getSize(), w, h, 32, false));
  EXPECT_TRUE(img->saveToFile(path, false));
}

TEST(CanvasPixels, FillRectCoversExactlyItsBox) {
  CanvasRenderingContext2D ctx(64, 32);
  ctx.setFillStyle("#ff0000");
  ctx.fillRect(10, 5, 20, 10);
  Data d = fetch(ctx);
  ASSERT_EQ(d.getSize(), 64u * 32u * 4u);
  Box b = inkBox(d, 64, 32);
  EXPECT_EQ(b.minX, 10);
  EXPECT_EQ(b.maxX, 29);
  EXPECT_EQ(b.minY, 5);  // top-left origin, y down
  EXPECT_EQ(b.maxY, 14);
  // 20 by 10 pixels with nothing around them: whole coordinates give no half-covered edges.
  EXPECT_EQ(b.count, 200);
  // The byte offset of the pixel at x = 12, y = 7, well inside the rectangle.
  const unsigned char* p = d.getBytes() + (7 * 64 + 12) * 4;
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255}));
}

TEST(CanvasPixels, FetchDataIsStraightAlpha) {
  CanvasRenderingContext2D ctx(8, 8);
  ctx.setFillStyle("rgba(0, 0, 255, 0.5)");
  ctx.fillRect(0, 0, 8, 8);
  Data d = fetch(ctx);
  const unsigned char* p = d.getBytes();
  EXPECT_EQ(p[3], 127);
  EXPECT_EQ(p[2], 255);  // premultiplied 127 comes back as full blue
  EXPECT_EQ(p[0], 0);

  // The conversion itself, on bytes placed straight into the bitmap.
  CanvasRenderingContext2DDelegate del;
  del.recreateBuffer(2, 2);
  // The implementation's buffer is premultiplied, and writing to it directly allows values that no
  // drawing call would produce.
  unsigned char* bm = del.impl()->getDataRef().getBytes();
  // Each colour is multiplied by 255 and divided by alpha, cutting the fraction: 64 with alpha 128
  // gives 127, and 32 gives 63. The third pixel has alpha 0 and must be left alone, which avoids a
  // division by zero. In the last, 200 with alpha 100 would be 510 and is held at 255, while 10
  // gives 25.
  const unsigned char premul[16] = {64, 32, 0, 128, 255, 255, 255, 255, 9, 9, 9, 0, 200, 10, 0, 100};
  memcpy(bm, premul, 16);
  const Data& out = del.getDataRef();
  const unsigned char* q = out.getBytes();
  EXPECT_EQ(std::vector<int>(q, q + 16),
            (std::vector<int>{127, 63, 0, 128, 255, 255, 255, 255, 9, 9, 9, 0, 255, 25, 0, 100}));
}

TEST(CanvasPixels, TextLandsInItsMeasuredBox) {
  CanvasRenderingContext2D ctx(200, 60);
  ctx.setFont("bold 24px Arial");
  ctx.setTextBaseline("top");
  ctx.setFillStyle("#00ff00");
  Size s = ctx.measureText("Quarn");
  EXPECT_GT(s.width, 40);
  EXPECT_GT(s.height, 20);
  // Measured sizes are whole pixels, rounded up, so a box made from them does not cut the text.
  EXPECT_EQ(s.width, std::ceil(s.width));
  EXPECT_EQ(s.height, std::ceil(s.height));
  ctx.fillText("Quarn", 10, 8, 0);
  Data d = fetch(ctx);
  dumpPng(d, 200, 60, "/tmp/quarn-canvas-text.png");
  Box b = inkBox(d, 200, 60, 8);
  ASSERT_GT(b.count, 50);
  EXPECT_GE(b.minX, 10);
  // The ink must stay within the box that starts at the drawing point and has the measured size,
  // which ties measureText and fillText together.
  EXPECT_LE(b.maxX, 10 + static_cast<int>(s.width));
  EXPECT_GE(b.minY, 8);
  EXPECT_LE(b.maxY, 8 + static_cast<int>(s.height));
  // Ink is green.
  for (int i = 0; i < 200 * 60; ++i)
    if (d.getBytes()[i * 4 + 3] > 200) {
      // Only nearly opaque pixels are tested for colour, since edge pixels with low alpha lose
      // precision when they are converted from premultiplied values.
      EXPECT_EQ(d.getBytes()[i * 4 + 1], 255);
      EXPECT_LT(d.getBytes()[i * 4], 10);
    }

  // Right alignment anchored at x = 190 ends at 190; bottom baseline at y = 55 ends above 55.
  CanvasRenderingContext2D right(200, 60);
  right.setFont("bold 24px Arial");
  right.setTextAlign("right");
  right.setFillStyle("#000");
  right.fillText("Quarn", 190, 55, 0);
  Box rb = inkBox(fetch(right), 200, 60, 8);
  EXPECT_LE(rb.maxX, 190);
  // The left limit matters as much as the right: text that ignored the alignment and started at
  // 190 would fail both.
  EXPECT_GE(rb.minX, 190 - static_cast<int>(s.width));
  EXPECT_LE(rb.maxY, 55);
  EXPECT_GE(rb.minY, 55 - static_cast<int>(s.height));
}

// A family of several words is named in double quotes: the quoted name finds that family, as the one-word name
// of the same family does, not the system font a name the host does not have falls back to.
TEST(CanvasPixels, AQuotedFamilyNameFindsItsFont) {
  const std::string text = "Quarn measures";
  // A new context for each font, so no width can come from a font set earlier. The canvas size
  // plays no part in measuring.
  auto width = [&](const std::string& font) {
    CanvasRenderingContext2D ctx(10, 10);
    ctx.setFont(font);
    return ctx.measureText(text).width;
  };
  const float mono = width("20px Courier");  // Liberation Mono, the host's stand-in for Courier
  const float fallback = width("20px NoSuchFamily");
  // If both fonts gave the same width, the comparisons below could not tell a found family from
  // the fallback, so the test stops here.
  ASSERT_NE(mono, fallback);
  EXPECT_EQ(width("20px \"Liberation Mono\""), mono);
  EXPECT_EQ(width("20px \"NoSuch Family\""), fallback);
  EXPECT_NE(width("20px \"Liberation Serif\""), fallback);
  EXPECT_EQ(width("bold 20px \"Liberation Mono\""), width("bold 20px Courier"));
}

TEST(CanvasPixels, StrokeTextAndPaths) {
  CanvasRenderingContext2D ctx(120, 50);
  ctx.setFont("30px Arial");
  ctx.setTextBaseline("top");
  ctx.setStrokeStyle("#0000ff");
  ctx.setLineWidth(2);
  ctx.strokeText("Ho", 5, 5, 0);
  Data d = fetch(ctx);
  dumpPng(d, 120, 50, "/tmp/quarn-canvas-stroke.png");
  Box b = inkBox(d, 120, 50, 8);
  ASSERT_GT(b.count, 30);
  // The outline is 2 wide and centred on the letter edge, so it may reach about 1 pixel outside
  // the text box that starts at 5. The limit of 3 leaves room for that and for smoothing.
  EXPECT_GE(b.minX, 3);
  EXPECT_GE(b.minY, 3);
  bool blue = false;
  for (int i = 0; i < 120 * 50; ++i) blue = blue || (d.getBytes()[i * 4 + 2] == 255 && d.getBytes()[i * 4 + 3] > 200);
  EXPECT_TRUE(blue);

  // Paths reach the bitmap only between save and restore, and every stroke draws every segment.
  CanvasRenderingContext2D path(40, 20);
  path.setStrokeStyle("#ff0000");
  path.setLineWidth(2);
  path.beginPath();
  path.moveTo(0, 10);
  path.lineTo(40, 10);
  path.stroke();
  EXPECT_EQ(inkBox(fetch(path), 40, 20).count, 0);
  path.save();
  // The path built before save is still there, so the second stroke draws it without a new moveTo
  // or lineTo.
  path.stroke();
  path.restore();
  Box pb = inkBox(fetch(path), 40, 20);
  EXPECT_EQ(pb.minY, 9);
  EXPECT_EQ(pb.maxY, 10);
  EXPECT_EQ(pb.count, 80);
}

TEST(CanvasPixels, ClearRectClearsAllOrNothing) {
  CanvasRenderingContext2D ctx(10, 10);
  ctx.setFillStyle("#fff");
  ctx.fillRect(0, 0, 10, 10);
  // A rectangle less than one pixel wide clears nothing and all 100 pixels stay. One that covers a
  // single pixel clears the whole canvas, so callers cannot use it to erase just a part.
  ctx.clearRect(0, 0, 0.5F, 10);
  EXPECT_EQ(inkBox(fetch(ctx), 10, 10).count, 100);
  ctx.clearRect(9, 9, 1, 1);
  EXPECT_EQ(inkBox(fetch(ctx), 10, 10).count, 0);
}

TEST(CanvasPixels, ShadowsOnlyWhenEnabled) {
  // Returns the box of all ink, text and shadow together, because only alpha is looked at. The
  // shadow shows as growth against the box drawn without one.
  auto draw = [](float blur, float offY) {
    CanvasRenderingContext2D ctx(100, 80);
    ctx.setFont("20px Arial");
    ctx.setTextBaseline("top");
    ctx.setFillStyle("#000");
    ctx.setShadowColor("rgba(255,0,0,1)");
    ctx.setShadowBlur(blur);
    ctx.setShadowOffsetY(offY);
    ctx.fillText("Ab", 10, 10, 0);
    return inkBox(fetch(ctx), 100, 80, 8);
  };
  Box none = draw(0, 0);
  Box none2 = draw(0, -5);  // offsets at or below 0 with no blur: no shadow
  EXPECT_EQ(none.maxY, none2.maxY);
  Box down = draw(0, 30);
  // The shadow is moved by 30, and the check asks for 25 to leave room for differences at the
  // edges.
  EXPECT_GE(down.maxY, none.maxY + 25) << "a positive y offset moves the shadow down";
  Box blurred = draw(6, 0);
  // No offset is set, so the shadow lies under the text and only its blurred rim adds pixels. Blur
  // alone is therefore enough to switch it on.
  EXPECT_GT(blurred.count, none.count);

  CanvasRenderingContext2D shot(120, 60);
  shot.setFont("italic bold 26px Arial");
  shot.setTextBaseline("top");
  shot.setFillStyle("#3060ff");
  shot.setShadowColor("rgba(0,0,0,0.6)");
  shot.setShadowBlur(4);
  shot.setShadowOffsetX(3);
  shot.setShadowOffsetY(3);
  shot.fillText("Shade", 8, 10, 0);
  // This picture is only saved for viewing; apart from the checks in dumpPng nothing is asserted
  // about it.
  dumpPng(fetch(shot), 120, 60, "/tmp/quarn-canvas-shadow.png");
}

TEST(CanvasPixels, ItalicLeansRight) {
  // The top of an upright "l" and of a slanted one: the slanted top sits further right than its foot.
  auto columns = [](const char* font) {
    CanvasRenderingContext2D ctx(60, 60);
    ctx.setFont(font);
    ctx.setTextBaseline("top");
    ctx.setFillStyle("#000");
    ctx.fillText("l", 20, 5, 0);
    Data d = fetch(ctx);
    Box b = inkBox(d, 60, 60, 100);
    // The left edge of the ink in one row, or -1 when the row has none above the threshold.
    auto rowMinX = [&](int y) {
      for (int x = 0; x < 60; ++x)
        if (d.getBytes()[(y * 60 + x) * 4 + 3] > 100) return x;
      return -1;
    };
    // Takes the rows one in from the top and the bottom, where the outermost rows may be only
    // partly covered.
    return std::make_pair(rowMinX(b.minY + 1), rowMinX(b.maxY - 1));
  };
  auto upright = columns("40px Arial");
  auto slanted = columns("italic 40px NoSuchFont");  // synthetic slant of the system font
  EXPECT_NEAR(upright.first, upright.second, 1);
  // For the slanted letter the difference is top minus foot, so a positive value also proves the
  // direction. A lean to the left would be negative.
  EXPECT_GT(slanted.first - slanted.second, 4);
}

TEST(CanvasPixels, BufferEdgeCases) {
  CanvasRenderingContext2D zero(0, 0);
  Data d = fetch(zero);
  // One pixel of four bytes, so a buffer can be handed out even for an empty canvas.
  EXPECT_EQ(d.getSize(), 4u);  // a 0 by 0 request makes a 1 by 1 bitmap
  // At four bytes a pixel this would need 4 * 10^18 bytes, so the request has to be turned down
  // before anything is allocated or drawn.
  CanvasRenderingContext2D huge(1e9F, 1e9F);
  Data none = fetch(huge);  // refused cleanly: no bitmap, nothing drawn
  EXPECT_TRUE(none.isNull());
  // There is no result to compare: the two draws must simply return without touching a bitmap that
  // does not exist.
  huge.fillRect(0, 0, 10, 10);
  huge.fillText("x", 0, 0, 0);
}

TEST(CanvasDelegate, FontChoice) {
  CanvasRenderingContext2DDelegate del;
  auto* impl = del.impl();
  ASSERT_NE(impl->font(), nullptr);
  EXPECT_EQ(impl->font()->familyName(), "Liberation Sans");  // initial Arial 30
  EXPECT_DOUBLE_EQ(impl->font()->pointSize(), 30);
  // The state before any setter is called: left aligned (0), bottom baseline (2) and line width 0.
  EXPECT_EQ(impl->textAlign(), 0);
  EXPECT_EQ(impl->textBaseLine(), 2);
  EXPECT_EQ(impl->lineWidth(), 0);

  del.updateFont("Arial", 12, true, false);
  EXPECT_TRUE(impl->font()->isBold());
  EXPECT_EQ(impl->font()->familyName(), "Liberation Sans");
  del.updateFont("NoSuchFamily", 12, false, false);
  EXPECT_EQ(impl->font()->familyName(), "DejaVu Sans");  // the system font
  // The update before this one was bold. Each call chooses the font afresh, so nothing is carried
  // over.
  EXPECT_FALSE(impl->font()->isBold());
  del.updateFont("NoSuchFamily", 12, true, true);
  EXPECT_TRUE(impl->font()->isBold());
  // The fallback font is slanted through a text attribute and not by choosing an italic face, so
  // the attribute has to be present.
  EXPECT_TRUE(impl->tokenAttributesDict().obliqueness != nullptr);
  // A registered name is looked up in the map and replaced by its real family. The map is shared
  // by the whole process, so the entry is removed again below to keep it out of other tests.
  fontFamilyNameMap()["Registered"] = "DejaVu Serif";
  del.updateFont("Registered", 12, false, false);
  EXPECT_EQ(impl->font()->familyName(), "DejaVu Serif");
  fontFamilyNameMap().erase("Registered");

  // Measuring rounds up and cleans invalid UTF-8 first; drawing invalid text draws nothing.
  del.updateFont("Arial", 20, false, false);
  Size clean = del.measureText("ab");
  // The literal is split because a hex escape takes all the hex digits that follow, and "b" would
  // be read as part of \xFF.
  Size dirty = del.measureText(std::string("a\xFF" "b"));
  EXPECT_EQ(clean, dirty);
  // A delegate used without a context has to be given its buffer explicitly before drawing.
  del.recreateBuffer(50, 30);
  del.setFillStyle(0, 0, 0, 255);
  del.fillText(std::string("a\xFF" "b"), 5, 25, 0);
  // Measuring and drawing differ here: the invalid byte is dropped for the measurement, but the
  // same text puts no ink on the canvas.
  EXPECT_EQ(inkBox(del.getDataRef(), 50, 30).count, 0);
  del.fillText("ab", 5, 25, 0);
  EXPECT_GT(inkBox(del.getDataRef(), 50, 30).count, 0);
}

TEST(CanvasDelegate, DrawingPointFollowsAlignment) {
  CanvasRenderingContext2DDelegateImpl impl;
  impl.updateFontWithName("Arial", 20, false, false);
  coregraphics::CGSize size = impl.measureText("Wide");
  impl.setTextAlign(2);
  impl.setTextBaseLine(2);
  // The result is the top left corner of the text box. Right (2) and bottom (2) subtract the full
  // width and height from the point (100, 50), centre and middle (1) half of each, left and top
  // (0) nothing.
  coregraphics::CGPoint p = impl.convertDrawPoint({100, 50}, "Wide");
  EXPECT_DOUBLE_EQ(p.x, 100 - size.width);
  EXPECT_DOUBLE_EQ(p.y, 50 - size.height);
  impl.setTextAlign(1);
  impl.setTextBaseLine(1);
  p = impl.convertDrawPoint({100, 50}, "Wide");
  EXPECT_DOUBLE_EQ(p.x, 100 - size.width / 2);
  EXPECT_DOUBLE_EQ(p.y, 50 - size.height / 2);
  impl.setTextBaseLine(3);
  p = impl.convertDrawPoint({100, 50}, "Wide");
  // Baseline 3 is the alphabetic one: the point lies on the baseline, so only the ascender is
  // above it and not the full height.
  EXPECT_DOUBLE_EQ(p.y, 50 - impl.font()->ascender());
  EXPECT_GT(impl.font()->ascender(), 10);
  impl.setTextAlign(0);
  impl.setTextBaseLine(0);
  p = impl.convertDrawPoint({100, 50}, "Wide");
  EXPECT_DOUBLE_EQ(p.x, 100);
  EXPECT_DOUBLE_EQ(p.y, 50);

  // A shadow needs a colour and also a blur or a positive offset. The colour alone is not enough,
  // nor is the offset of -3. The blur of 1 then enables it, although the offset is still negative.
  EXPECT_FALSE(impl.isShadowEnabled());
  impl.setShadowColorWithRed(0, 0, 0, 1);
  EXPECT_FALSE(impl.isShadowEnabled());
  impl.setShadowOffsetY(-3);
  EXPECT_FALSE(impl.isShadowEnabled());
  impl.setShadowBlur(1);
  EXPECT_TRUE(impl.isShadowEnabled());
}

}  // namespace
}  // namespace test
}  // namespace qn
