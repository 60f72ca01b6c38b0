// The engine-core module's canvas, device, window and file classes with their hand-written additions,
// driven from script in a fresh virtual machine per test and checked against the native objects reached.
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_quarn_manual.h"
#include "math/Color.h"
#include "math/Vec3.h"
#include "platform/FileUtils.h"
#include "platform/canvas/CanvasRenderingContext2D.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture for the engine-core module. It registers the bindings, turns the log into comparable
// lines and puts native objects in script's reach. Most tests follow one pattern: run a piece of
// script, then compare the result text, the native object's fields and the lines logged meanwhile.
// The base's held slot also keeps script objects alive, which matters to tests about collection.
class CoreModule2Test : public qn::test::HeldScriptTest {
 protected:
  void addRegistrations() override {
    // The generated classes are registered before the hand-written members, because many of those
    // sit on the classes' own prototypes, for instance listFilesRecursively on
    // jsb.FileUtils.prototype. Swapping the two would leave them nothing to attach to.
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_quarn_manual);
  }
  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    log.clear();  // the registration's own lines (no writable directory for local storage here)
  }
  // Returns what was logged since the previous call and empties the log, so a second call right
  // after the first gives an empty list. A test that provokes output it doesn't compare must clear
  // the log, or those lines turn up in its next comparison.
  Lines lines() {
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  // Hands a native object to script as the global `name`.
  template <typename T>
  void expose(const char* name, T* p, bool owned = false) {
    // With owned left false, the script wrapper takes no ownership of p, which suits the fakes
    // that live on a test's stack; pass true only for a heap object that script should delete. A
    // failed assertion in here leaves this helper, not the calling test, so the script would then
    // go on without the global.
    se::Value v;
    ASSERT_TRUE(qn::kit::wrapPointer(p, &v, nullptr, owned));
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty(name, v);
  }
};

// The lines a hand-written binding logs when it refuses a call, in order: the place, the reason,
// and the note that the call failed. The reason varies between bindings, so the caller passes it.
Lines manualFailure(const std::string& binding, const std::string& message) {
  return {"jsb: ERROR: File bindings/manual/jsb_quarn_manual: Line: #, Function: " + binding, message,
          "E/ [ERROR] Failed to invoke " + binding};
}
// The same three lines for a generated binding, where the reason is fixed. When a converter logs a
// line of its own, it comes before these, and the tests put it in front of this list.
Lines autoFailure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_quarn_auto: Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
// The two lines for a wrong argument count in a binding with a single signature. Overloaded
// methods such as addSearchPath or renameFile log the count without "was expecting", so their rows
// spell the lines out instead of using this.
Lines countLines(const char* source, int got, int expected, const std::string& binding) {
  return {std::string("[SE_ERROR]  (") + source + ", #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}
// Source names as they appear in the log, without a file extension. countLines needs one of them
// because generated and hand-written bindings use the same wording and differ in this name.
const char* const kAuto = "bindings/auto/jsb_quarn_auto";
const char* const kManual = "bindings/manual/jsb_quarn_manual";

// ---- canvas -----------------------------------------------------------------------------------------

// A drawing delegate that writes down what reaches it.
class RecordingDelegate : public qn::ICanvasRenderingContext2D::Delegate {
 public:
  explicit RecordingDelegate(Lines* calls) : _calls(calls) { _data.copy(reinterpret_cast<const unsigned char*>("\x01\x02\x03\x04"), 4); }
  void recreateBuffer(float w, float h) override { add("recreateBuffer " + n(w) + " " + n(h)); }
  void beginPath() override { add("beginPath"); }
  void closePath() override { add("closePath"); }
  // Calls whose arguments no test here compares are recorded by name alone. A test that needs the
  // coordinates must first extend the recorded text, as fillRect does.
  void moveTo(float, float) override { add("moveTo"); }
  void lineTo(float, float) override { add("lineTo"); }
  void stroke() override { add("stroke"); }
  void saveContext() override { add("save"); }
  void restoreContext() override { add("restore"); }
  void clearRect(float, float, float, float) override { add("clearRect"); }
  void fill() override { add("fill"); }
  void setLineCap(const std::string& v) override { add("lineCap " + v); }
  void rect(float, float, float, float) override { add("rect"); }
  void setLineJoin(const std::string& v) override { add("lineJoin " + v); }
  void fillImageData(const qn::Data&, float, float, float, float) override { add("fillImageData"); }
  void fillRect(float x, float y, float w, float h) override { add("fillRect " + n(x) + " " + n(y) + " " + n(w) + " " + n(h)); }
  void fillText(const std::string& t, float x, float y, float m) override {
    add("fillText " + t + " " + n(x) + " " + n(y) + " " + n(m));
  }
  void strokeText(const std::string& t, float x, float y, float m) override {
    add("strokeText " + t + " " + n(x) + " " + n(y) + " " + n(m));
  }
  // A made-up metric that tests can compute by hand: ten units per byte of text and a fixed height
  // of 20. "abc" gives 30 by 20. Since it counts bytes, a text outside ASCII would measure wider
  // than its number of characters.
  Size measureText(const std::string& t) override {
    add("measureText " + t);
    return Size(static_cast<float>(t.size()) * 10.F, 20.F);
  }
  void updateFont(const std::string& name, float size, bool bold, bool italic) override {
    add("font " + name + " " + n(size) + (bold ? " bold" : "") + (italic ? " italic" : ""));
  }
  void setTextAlign(int32_t a) override { add("textAlign " + std::to_string(a)); }
  void setTextBaseline(int32_t b) override { add("textBaseline " + std::to_string(b)); }
  void setFillStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { add("fillStyle " + rgba(r, g, b, a)); }
  void setStrokeStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { add("strokeStyle " + rgba(r, g, b, a)); }
  void setLineWidth(float w) override { add("lineWidth " + n(w)); }
  void setShadowBlur(float b) override { add("shadowBlur " + n(b)); }
  void setShadowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { add("shadowColor " + rgba(r, g, b, a)); }
  void setShadowOffsetX(float x) override { add("shadowOffsetX " + n(x)); }
  void setShadowOffsetY(float y) override { add("shadowOffsetY " + n(y)); }
  // Hands out the same stored bytes at each call, so a script write that reached them would show
  // up in the next fetch.
  const qn::Data& getDataRef() const override { return _data; }
  void prepareData() override { add("prepareData"); }

 private:
  // %g drops trailing zeros, so 5.0F is recorded as "5" and -1.0F as "-1". It keeps six
  // significant digits: values that differ beyond those give the same text, so small differences
  // have to be checked on the native field instead.
  static std::string n(float v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v));
    return buf;
  }
  static std::string rgba(int r, int g, int b, int a) {
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," + std::to_string(a);
  }
  void add(const std::string& s) { _calls->push_back(s); }
  Lines* _calls;
  qn::Data _data;
};

// Fixture with a 30 by 20 context, reachable as ctx from both script and C++, whose drawing goes
// to a RecordingDelegate. Tests draw from script and compare take() with the expected delegate
// calls, in order.
class CanvasTest : public CoreModule2Test {
 protected:
  void SetUp() override {
    CoreModule2Test::SetUp();
    // The context owns the delegate, and script owns the context through the wrapper made on the
    // next line. The raw pointer kept here stays valid only while the script global ctx holds that
    // wrapper, so a test must not overwrite the global and then use the pointer.
    ctx = new qn::CanvasRenderingContext2D(30, 20, std::make_unique<RecordingDelegate>(&calls));
    expose("ctx", ctx, true);  // script owns it
    run("ctx.clearRect(0, 0, 1, 1)");  // the first buffer
    // The setup's own calls are dropped; otherwise the creation of the first buffer would stand in
    // front of the first list a test compares.
    calls.clear();
    log.clear();
  }
  // Returns the calls recorded since the last take() and leaves the list empty. The swap keeps the
  // list object itself in place, which is needed because the delegate holds a pointer to it.
  Lines take() {
    Lines out;
    out.swap(calls);
    return out;
  }
  Lines calls;
  qn::CanvasRenderingContext2D* ctx{nullptr};
};

// The attributes object is the last argument of a drawing call, and its entries reach the delegate
// before the drawing itself. This checks their order, the conversion of their values and which of
// them the context remembers.
TEST_F(CanvasTest, AttributesApplyInTheirOrderAndStayBetweenCalls) {
  // Written in reverse order: applied in the table's order all the same.
  run("ctx.fillText('hi', 10, 20, undefined, {shadowOffsetY: 4, shadowOffsetX: 3, shadowColor: '#0000ff',"
      " shadowBlur: 2, globalCompositeOperation: 'copy', strokeStyle: '#00ff00', textBaseline: 'top',"
      " textAlign: 'center', lineCap: 'round', font: 'bold 12px Arial', fillStyle: '#ff0000', lineJoin: 'round',"
      " lineWidth: 5})");
  // The colour texts arrive as bytes, 'center' as 1, 'top' as 0, and the font text split into
  // name, size and weight. The undefined maximum width becomes -1. lineCap and
  // globalCompositeOperation are given too, but the expected list holds no call for either.
  EXPECT_EQ(take(), (Lines{"lineWidth 5", "lineJoin round", "fillStyle 255,0,0,255", "font Arial 12 bold",
                           "textAlign 1", "textBaseline 0", "strokeStyle 0,255,0,255", "shadowBlur 2",
                           "shadowColor 0,0,255,255", "shadowOffsetX 3", "shadowOffsetY 4", "fillText hi 10 20 -1"}));
  EXPECT_EQ(ctx->_lineWidth, 5.F);
  EXPECT_EQ(ctx->_font, "bold 12px Arial");
  // {} changes nothing; a text attribute that is not a string is skipped like an absent one.
  run("ctx.strokeText(42, 1, 2, 7, {}); ctx.fillRect(1, 2, 3, 4, {fillStyle: 12, font: null, lineWidth: '3'})");
  // Number and text convert both ways: the text 42 is drawn as "42" and the line width '3' arrives
  // as 3. The fillStyle 12 and the null font leave no call behind, since text attributes are not
  // converted from other types.
  EXPECT_EQ(take(), (Lines{"strokeText 42 1 2 7", "lineWidth 3", "fillRect 1 2 3 4"}));
  EXPECT_EQ(ctx->_font, "bold 12px Arial");
  EXPECT_TRUE(lines().empty());
}

// The rows share one context and run in order. Where a refusal happens decides what stays:
// fillText and strokeText apply their attributes before they refuse the text, so lineWidth 2 and
// lineJoin bevel reach the delegate. measureText refuses its text first, so its font is not
// applied. A wrong count or a last argument that is not an object stops the call before anything
// is applied.
TEST_F(CanvasTest, FailuresKeepTheAttributesAlreadyApplied) {
  struct Row {
    const char* code;
    Lines calls;
    Lines log;
  };
  const std::vector<Row> rows{
      {"ctx.fillText(true, 0, 0, undefined, {lineWidth: 2})", {"lineWidth 2"},
       manualFailure("js_engine_CanvasRenderingContext2D_fillText", "Error processing arguments")},
      {"ctx.strokeText({}, 0, 0, 1, {lineJoin: 'bevel'})", {"lineJoin bevel"},
       manualFailure("js_engine_CanvasRenderingContext2D_strokeText", "Error processing arguments")},
      {"ctx.fillRect(1, 2, 3, 4)", {}, countLines(kManual, 4, 5, "js_engine_CanvasRenderingContext2D_fillRect")},
      {"ctx.fillRect(1, 2, 3, 4, 5)", {}, manualFailure("js_engine_CanvasRenderingContext2D_fillRect", "no attributes set.")},
      {"ctx.fillText('a', 0, 0, 1, null)", {}, manualFailure("js_engine_CanvasRenderingContext2D_fillText", "no attributes set.")},
      {"ctx.measureText(true, {font: '9px A'})", {},
       manualFailure("js_engine_CanvasRenderingContext2D_measureText", "Error processing arguments")},
      {"ctx.measureText('abc')", {}, countLines(kManual, 1, 2, "js_engine_CanvasRenderingContext2D_measureText")},
      {"ctx._setCanvasBufferUpdatedCallback()", {},
       countLines(kManual, 0, 1, "js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback")},
  };
  for (const Row& r : rows) {
    se::Value v;
    // A refused call still counts as a successful run: the binding logs its failure but throws
    // nothing into script. The refusal therefore shows in the log lines and the missing drawing
    // call, not in this result.
    ASSERT_TRUE(tryRun(r.code, &v)) << r.code;
    EXPECT_EQ(take(), r.calls) << r.code;
    EXPECT_EQ(lines(), r.log) << r.code;
  }
  // The width set by the first row, whose call failed, is still there after the other rows, none
  // of which sets a width.
  EXPECT_EQ(ctx->_lineWidth, 2.F);
  // A following valid call works as usual: three bytes times ten gives the width 30, with the
  // delegate's height of 20.
  EXPECT_EQ(str("var m = ctx.measureText('abc', {}); [m.width, m.height, m.type].join(',')"), "30,20,6");
}

TEST_F(CanvasTest, TheBufferCallbackGetsACopyWithTheContextAsThis) {
  run("var got = []; ctx._setCanvasBufferUpdatedCallback(function(px) {"
      " got.push([this === ctx, px instanceof Uint8Array, Array.from(px).join('.')].join(' ')); px[0] = 99; });"
      "ctx.fetchData(); ctx.fetchData();");
  EXPECT_EQ(str("got.join('|')"), "true true 1.2.3.4|true true 1.2.3.4");  // a copy: the write did not reach it
  // Setting another function replaces the earlier one rather than adding to it: one more fetch
  // gives exactly one more entry, at index 2.
  run("ctx._setCanvasBufferUpdatedCallback(function() { got.push('second'); }); ctx.fetchData();");
  EXPECT_EQ(str("got[2]"), "second");
  EXPECT_TRUE(yes("ctx._setCanvasBufferUpdatedCallback(null) === undefined"));
  run("ctx.fetchData()");
  // Null removed the callback, so the last fetch added nothing: two entries from the first
  // function and one from the second make three.
  EXPECT_EQ(run("got.length").toInt32(), 3);
  // The function lives through the context object: a collection in between changes nothing.
  run("ctx._setCanvasBufferUpdatedCallback(function() { got.push('kept'); })");
  collect();
  run("ctx.fetchData()");
  EXPECT_EQ(str("got[3]"), "kept");
  EXPECT_TRUE(lines().empty());
}

// A new size is only noted when it is set. The next drawing call rebuilds the buffer first, so
// several changes in a row cost one rebuild.
TEST_F(CanvasTest, SizeChangesBeyondTheThresholdRecreateTheBufferAtTheNextDrawing) {
  // 30.00001 lies within the threshold of 30 and is ignored. It is a distinct float, as floats
  // near 30 are about 0.000002 apart, so the exact comparison with 30.F below proves that it was
  // not stored.
  run("ctx.width = 30.00001; ctx.clearRect(0, 0, 1, 1)");
  EXPECT_EQ(take(), (Lines{"clearRect"}));
  EXPECT_EQ(ctx->_width, 30.F);
  // Both changes are stored at once, yet the delegate hears nothing until beginPath, which then
  // brings a single "recreateBuffer 31 5" ahead of its own call.
  run("ctx.width = 31; ctx.height = 5");
  EXPECT_EQ(ctx->_width, 31.F);
  EXPECT_TRUE(take().empty());
  run("ctx.beginPath()");
  EXPECT_EQ(take(), (Lines{"recreateBuffer 31 5", "beginPath"}));
  // Write-only: reading gives undefined; the underscore fields write without an engine call.
  EXPECT_TRUE(yes("ctx.width === undefined && ctx.font === undefined && ctx._width === 31"));
  run("ctx._width = 50; ctx._font = '3px X'");
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(ctx->_width, 50.F);
  EXPECT_EQ(ctx->_font, "3px X");
}

// Here script constructs the context itself, so no recording delegate is involved and only results
// and log lines are compared.
TEST_F(CoreModule2Test, CanvasClassesFromScript) {
  EXPECT_TRUE(yes("var c = new jsb.CanvasRenderingContext2D(300, 150);"
                  "c._width === 300 && c._height === 150 && c._font === '10px sans-serif' && c.font === undefined &&"
                  " c instanceof jsb.ICanvasRenderingContext2D && c.createLinearGradient(0, 0, 1, 1) === null"));
  EXPECT_TRUE(lines().empty());
  struct Row {
    const char* code;
    Lines log;
  };
  // The rows build on each other: c comes from the check above, while bad and g are created by
  // rows and used by later ones, so their order matters. A constructor refused for its argument
  // count still leaves script an object, one without a native side. Generated members on it do
  // nothing and log nothing, whereas the hand-written fillRect reports "Invalid Native Object".
  const std::vector<Row> rows{
      {"c.createLinearGradient(0, 0, 1)", countLines(kAuto, 3, 4, "js_qn_ICanvasRenderingContext2D_createLinearGradient")},
      {"c.fillStyle = true", autoFailure("js_qn_ICanvasRenderingContext2D_fillStyle_set")},
      {"c._fillStyle = true", autoFailure("js_qn_CanvasRenderingContext2D__fillStyle_set")},
      {"c.fillImageData(1, 0, 0, 1, 1)",
       [] {
         // The byte converter reports first, from its own source file, and the generated binding's
         // three lines follow. The lambda joins both parts into one list inside the table.
         Lines l{"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native",
                 "Convert parameter to Data failed!"};
         for (const auto& x : autoFailure("js_qn_ICanvasRenderingContext2D_fillImageData")) l.push_back(x);
         return l;
       }()},
      {"var bad = new jsb.CanvasRenderingContext2D(1)", countLines(kAuto, 1, 2, "js_new_qn_CanvasRenderingContext2D")},
      {"bad.save(); bad.width = 3", {}},
      {"bad.fillRect(0, 0, 1, 1, {})",
       manualFailure("js_engine_CanvasRenderingContext2D_fillRect", "Invalid Native Object")},
      {"var g = new jsb.CanvasGradient(1, 2, 3); g.addColorStop(0.5, '#fff')", {}},
      {"g.addColorStop(1)", countLines(kAuto, 1, 2, "js_qn_ICanvasGradient_addColorStop")},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(tryRun(r.code)) << r.code;
    EXPECT_EQ(lines(), r.log) << r.code;
  }
  EXPECT_EQ(str("c._fillStyle"), "");  // a refused value empties the field
  EXPECT_TRUE(yes("g instanceof jsb.ICanvasGradient && typeof jsb.ICanvasGradient.prototype.addColorStop === 'function'"));
  // An interface made from script has no native object: its members do nothing.
  EXPECT_TRUE(yes("new jsb.ICanvasRenderingContext2D().save() === undefined"));
  EXPECT_TRUE(lines().empty());
}

// ---- windows --------------------------------------------------------------------------------------

class FakeWindow : public qn::ISystemWindow {
 public:
  // A window with fixed answers that writes down its creation arguments. The two createWindow
  // forms leave different texts, six parts with a position and four without, so created shows
  // which overload a script call reached.
  explicit FakeWindow(uint32_t id) : _id(id) {}
  bool createWindow(const char* title, int x, int y, int w, int h, uint32_t flags) override {
    created = std::string(title) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
              std::to_string(h) + " " + std::to_string(flags);
    return true;
  }
  bool createWindow(const char* title, int w, int h, uint32_t flags) override {
    created = std::string(title) + " " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(flags);
    return true;
  }
  uint32_t getWindowId() const override { return _id; }
  void closeWindow() override {}
  // 0x10000000 is 268435456 in decimal, the number script is expected to read from
  // getWindowHandle.
  WindowHandle getWindowHandle() const override { return 0x10000000ULL; }
  qn::Size getViewSize() const override { return qn::Size(640, 480); }
  void setViewSize(uint32_t, uint32_t) override {}
  void setCursorEnabled(bool) override {}
  std::string created;

 private:
  uint32_t _id;
};

// A manager over two fixed windows with ids 1 and 2. It keeps the records it was handed, so a test
// can see what the converter made of a script object, or that the call never got this far.
class FakeManager : public qn::ISystemWindowManager {
 public:
  int init() override { return 7; }
  void processEvent() override {}
  // Stores a copy of the record and hands out window 1 again; no window is created, so the map
  // stays the same.
  qn::ISystemWindow* createWindow(const qn::ISystemWindowInfo& info) override {
    infos.push_back(info);
    return windows[1].get();
  }
  // Looks the id up with find, because operator[] would insert an empty entry for an unknown id
  // and isn't available in a const method. Id 9 therefore gives a null pointer, which script sees
  // as null.
  qn::ISystemWindow* getWindow(uint32_t id) const override {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }
  const SystemWindowMap& getWindows() const override { return windows; }
  SystemWindowMap windows{{1, std::make_shared<FakeWindow>(1)}, {2, std::make_shared<FakeWindow>(2)}};
  std::vector<qn::ISystemWindowInfo> infos;
};

// Joins the fields as title|x|y|width|height|flags|handle. The cast of flags makes an all-ones
// value read as -1, like the other unset numbers, and the handle is printed as the number behind
// the pointer.
std::string describe(const qn::ISystemWindowInfo& i) {
  return i.title + "|" + std::to_string(i.x) + "|" + std::to_string(i.y) + "|" + std::to_string(i.width) + "|" +
         std::to_string(i.height) + "|" + std::to_string(static_cast<int32_t>(i.flags)) + "|" +
         std::to_string(reinterpret_cast<uintptr_t>(i.externalHandle));
}

// Script passes a window record either as a plain object or as a wrapped jsb.ISystemWindowInfo.
// Both must arrive in the manager as the same native record, and a field that can't be converted
// must stop the call before the manager is reached.
TEST_F(CoreModule2Test, TheWindowRecordConverter) {
  FakeManager mgr;
  // Exposed through the interface type, since that is the class script knows; FakeManager itself
  // has no binding.
  expose("mgr", static_cast<qn::ISystemWindowManager*>(&mgr));
  struct Row {
    const char* arg;
    const char* record;  // null: the manager was not called
    Lines log;
  };
  const Lines convFail{"jsb: ERROR: File bindings/auto/jsb_quarn_auto: Line: #, Function: js_qn_ISystemWindowManager_createWindow",
                       "Error processing arguments", "E/ [ERROR] Failed to invoke js_qn_ISystemWindowManager_createWindow"};
  // A refused handle logs one extra warning from the pointer converter before the binding's usual
  // three lines.
  Lines handleFail{"E/ [warn] failed to convert to void *"};
  handleFail.insert(handleFail.end(), convFail.begin(), convFail.end());
  // Absent fields keep the record's defaults: an empty title, -1 for the numbers and a null
  // handle, so {width: 800} gives "|-1|-1|800|-1|-1|0". In the second row '12' becomes 12 and true
  // becomes 1, while the null height stays -1. The handle 12345678901234 needs more than 32 bits
  // and must arrive unshortened. A boolean title, a text handle or a bare number as the record
  // refuses the whole call.
  const std::vector<Row> rows{
      {"{width: 800}", "|-1|-1|800|-1|-1|0", {}},
      {"{title: 'main', x: '12', y: true, height: null, flags: 3, externalHandle: 4096}", "main|12|1|-1|-1|3|4096", {}},
      {"{title: 5, externalHandle: 12345678901234}", "5|-1|-1|-1|-1|-1|12345678901234", {}},
      {"{title: true, width: 5}", nullptr, convFail},
      {"{externalHandle: 'x'}", nullptr, handleFail},
      {"(function() { var i = new jsb.ISystemWindowInfo(); i.title = 'w'; i.x = 3; i.externalHandle = 8; return i; })()",
       "w|3|-1|-1|-1|-1|8", {}},
      {"7", nullptr, convFail},
  };
  for (const Row& r : rows) {
    // Emptied before each row, so a size of 1 afterwards means this row's call reached the manager
    // exactly once.
    mgr.infos.clear();
    ASSERT_TRUE(tryRun(std::string("mgr.createWindow(") + r.arg + ")")) << r.arg;
    if (r.record != nullptr) {
      ASSERT_EQ(mgr.infos.size(), 1U) << r.arg;
      EXPECT_EQ(describe(mgr.infos[0]), r.record) << r.arg;
    } else {
      EXPECT_TRUE(mgr.infos.empty()) << r.arg;
    }
    EXPECT_EQ(lines(), r.log) << r.arg;
  }
}

// The constructor takes no notice of its two arguments: the fields show their defaults. The unset
// handle joins as an empty text, which is why the expected string ends with a comma.
TEST_F(CoreModule2Test, WindowInfoPropertiesAndManagerResults) {
  EXPECT_EQ(str("var i = new jsb.ISystemWindowInfo(1, 2);"
                "[JSON.stringify(i.title), i.x, i.y, i.width, i.height, i.flags, i.externalHandle].join(',')"),
            "\"\",-1,-1,-1,-1,-1,");
  EXPECT_EQ(str("i.x = '12'; i.y = true; i.externalHandle = 4096; [i.x, i.y, typeof i.externalHandle, i.externalHandle].join(',')"),
            "12,1,number,4096");
  EXPECT_TRUE(lines().empty());
  run("i.externalHandle = null");
  EXPECT_EQ(lines(), (Lines{"E/ [warn] failed to convert to void *",
                            "jsb: ERROR: File bindings/auto/jsb_quarn_auto: Line: #, Function: js_qn_ISystemWindowInfo_externalHandle_set",
                            "Error processing arguments",
                            "E/ [ERROR] Failed to invoke js_qn_ISystemWindowInfo_externalHandle_set"}));
  // The refused null left the earlier handle in place. Some other setters behave differently: a
  // refused _fillStyle on a canvas context empties its field.
  EXPECT_EQ(run("i.externalHandle").toDouble(), 4096.0);

  FakeManager mgr;
  expose("mgr", static_cast<qn::ISystemWindowManager*>(&mgr));
  EXPECT_TRUE(yes("mgr.init() === 7 && mgr.getWindow(1) === mgr.getWindow(1) && mgr.getWindow(9) === null &&"
                  " mgr.getWindow(2) instanceof jsb.ISystemWindow && Object.keys(mgr.getWindows()).join() === '1,2' ||"
                  " Object.keys(mgr.getWindows()).sort().join() === '1,2'"));
  // The window map becomes an object keyed by window id, and its entries are the same wrappers
  // that getWindow returns, so script may compare them by identity.
  EXPECT_TRUE(yes("var ws = mgr.getWindows(); ws[1] === mgr.getWindow(1) && ws[2].getWindowId() === 2"));
  EXPECT_EQ(str("var w = mgr.getWindow(1); var s = w.getViewSize();"
                "[w.getWindowHandle(), s.width, s.height, w.createWindow('t', 1, 2, 3, 4, -1), w.createWindow('u', 5, 6, 7)].join()"),
            "268435456,640,480,true,true");
  // Both calls above returned true, but the second overwrote the record of the first. The text
  // without a position shows that four arguments chose the shorter overload.
  EXPECT_EQ(static_cast<FakeWindow*>(mgr.windows[1].get())->created, "u 5 6 7");
  // Five arguments fit neither form, which take four or six. With more than one possible count,
  // the message names no expected number.
  run("w.createWindow('t', 1, 2, 3, 4)");
  EXPECT_EQ(lines(), (Lines{"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 5",
                            "E/ [ERROR] Failed to invoke js_qn_ISystemWindow_createWindow"}));
  // No platform window manager in this process: null, and the class is reachable.
  EXPECT_TRUE(yes("jsb.ISystemWindowManager.getInstance() === null"));
}

// ---- device -------------------------------------------------------------------------------------

TEST_F(CoreModule2Test, DeviceStaticsWithoutAnApplicationGiveNeutralValues) {
  // The two calls without a result, setKeepScreenOn and vibrate, join as empty texts, which gives
  // the two commas at the end of the expected string.
  EXPECT_EQ(str("[jsb.Device.getDPI(), jsb.Device.getDevicePixelRatio(), jsb.Device.getBatteryLevel(),"
                " jsb.Device.getNetworkType(), jsb.Device.getDeviceOrientation(), JSON.stringify(jsb.Device.getDeviceModel()),"
                " jsb.Device.setKeepScreenOn(true), jsb.Device.vibrate(0.1)].join()"),
            "0,1,-1,0,0,\"\",,");
  // The edge is a new Vec4 per read, so script may change its copy. The motion value in the next
  // check is the opposite: one array of nine numbers, handed out again at each call.
  EXPECT_TRUE(yes("var e1 = jsb.Device.getSafeAreaEdge(), e2 = jsb.Device.getSafeAreaEdge();"
                  "e1 instanceof jsb.Vec4 && e1 !== e2 && new Float32Array(e1.underlyingData()).join() === '0,0,0,0'"));
  EXPECT_TRUE(yes("var m = jsb.Device.getDeviceMotionValue(); m.length === 9 && m === jsb.Device.getDeviceMotionValue()"
                  " && m.every(function(v) { return v === 0; })"));
  log.clear();  // the facade's own "no current application" lines
  run("jsb.Device.getDPI(1)");
  EXPECT_EQ(lines(), countLines(kAuto, 1, 0, "js_qn_Device_getDPI_static"));
}

// ---- math views and the packed colour -------------------------------------------------------------

TEST_F(CoreModule2Test, UnderlyingDataSharesTheValueAndHoldsIt) {
  // The buffer covers exactly the value's floats, four bytes each: a Vec2 has 2 and gives 8 bytes,
  // a Mat3 has 9 and gives 36, a Mat4 has 16 and gives 64.
  EXPECT_EQ(str("[new jsb.Vec2().underlyingData().byteLength, new jsb.Vec3().underlyingData().byteLength,"
                " new jsb.Vec4().underlyingData().byteLength, new jsb.Mat3().underlyingData().byteLength,"
                " new jsb.Mat4().underlyingData().byteLength, new jsb.Quat().underlyingData().byteLength].join()"),
            "8,12,16,36,64,16");
  auto* v = static_cast<qn::Vec3*>(object("var v = new jsb.Vec3(1, 2, 3); v")->getPrivateData());
  // Reads through the buffer, then writes 5 through it. The native x below changes as well, so the
  // buffer is the value's own memory and not a copy.
  EXPECT_EQ(str("var f = new Float32Array(v.underlyingData()); var r = f.join(); f[0] = 5; r"), "1,2,3");
  EXPECT_EQ(v->x, 5.F);
  // The buffer outlives every script reference to the value: the value stays alive behind it.
  held.setUndefined();
  // First the fixture's hold on the earlier vector is dropped, then script's. From here on the
  // native pointer v must not be used, since a collection may free the vector behind it.
  run("var kept = new jsb.Vec3(7, 8, 9).underlyingData(); v = null; f = null;");
  for (int i = 0; i < 3; ++i) collect();
  // If the buffer did not keep its vector alive, this would read freed memory; 7,8,9 shows that
  // the value survived three collections with nothing but the buffer left.
  EXPECT_EQ(str("new Float32Array(kept).join()"), "7,8,9");
  run("kept = null");
  for (int i = 0; i < 3; ++i) collect();
  run("new jsb.Vec2().underlyingData()");  // releases the holds of freed buffers
  EXPECT_TRUE(lines().empty());
}

TEST_F(CoreModule2Test, PackedColourValue) {
  // Red is the lowest byte and alpha the highest: 255 + 255 * 16777216 = 4278190335. The result is
  // above the signed 32-bit range, so it has to cross to script as an unsigned number.
  EXPECT_EQ(run("new jsb.Color(255, 0, 0, 255)._val").toDouble(), 4278190335.0);
  // 0x04030201 is 67305985 and unpacks to r = 1 and a = 4, checked on the native colour below. The
  // write of -1 is replaced before it is read, so its result is not compared.
  EXPECT_EQ(str("var c = new jsb.Color(); c._val = 4294967295; var a = c._val; c._val = -1;"
                "c._val = 0x04030201; [a, c._val].join()"),
            "4294967295,67305985");
  auto* c = static_cast<qn::Color*>(object("c")->getPrivateData());
  EXPECT_EQ(c->r, 1);
  EXPECT_EQ(c->a, 4);
}

// ---- jsb.onError --------------------------------------------------------------------------------

TEST_F(CoreModule2Test, OnErrorRefusesAnythingButOneFunctionAndReceivesUncaughtErrors) {
  // The three calls cover a wrong type, no argument and one too many. The message gives the number
  // of arguments, not their type, so the text 'x' is reported as "1 provided".
  for (const char* call : {"jsb.onError('x')", "jsb.onError()", "jsb.onError(function(){}, function(){})"}) {
    ASSERT_TRUE(tryRun(call));
  }
  EXPECT_EQ(lines(),
            (Lines{"[SE_ERROR]  (bindings/manual/jsb_quarn_manual, #): expect 1 arguments of Function type, 1 provided",
                   "E/ [ERROR] Failed to invoke js_se_setExceptionCallback",
                   "[SE_ERROR]  (bindings/manual/jsb_quarn_manual, #): expect 1 arguments of Function type, 0 provided",
                   "E/ [ERROR] Failed to invoke js_se_setExceptionCallback",
                   "[SE_ERROR]  (bindings/manual/jsb_quarn_manual, #): expect 1 arguments of Function type, 2 provided",
                   "E/ [ERROR] Failed to invoke js_se_setExceptionCallback"}));
  run("var seen = []; jsb.onError(function(loc, msg, stack) { seen.push(typeof loc, msg, typeof stack); })");
  collect();  // the callback is held
  // An uncaught script error does make the run fail, unlike a refused native call. The callback
  // gets the location, the message and the stack; only the message is compared as text, since the
  // other two depend on where the script ran.
  EXPECT_FALSE(tryRun("throw new Error('boom')"));
  EXPECT_EQ(str("seen.join('|')"), "string|Uncaught Error: boom|string");
}

// ---- files --------------------------------------------------------------------------------------

TEST_F(CoreModule2Test, FileUtilitiesAgainstATemporaryDirectory) {
  // The file utilities are one shared instance, so the search paths and the writable path are
  // saved here and put back at the end; otherwise the temporary directory would leak into whatever
  // uses the instance next.
  qn::FileUtils* fu = qn::FileUtils::getInstanceOrCreate();
  ASSERT_NE(fu, nullptr);
  // The trailing slash is needed because the rows build paths by plain joining, as in dir +
  // 'a.txt'.
  const std::string dir = qn::test::makeTempDir("core2files") + "/";
  const auto searchBefore = fu->getSearchPaths();
  const std::string writableBefore = fu->getWritablePath();
  se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("dir", se::Value(dir));
  struct Row {
    const char* code;
    const char* expected;  // String(result)
  };
  // The rows run in order on one directory and depend on the files left by earlier ones. When the
  // recursive listing of dir is taken it holds a.txt, b.bin, m.plist, v.plist, sub/, sub/deeper/
  // and sub/x.txt, hence 7; a row inserted before it that adds a file changes that count.
  // listFiles includes the "." and ".." entries, the recursive form leaves them out. In the zip
  // row the count starts at 77 to show that a failed read sets it to 0.
  const std::vector<Row> rows{
      {"fu === jsb.FileUtils.getInstance()", "true"},
      {"fu.writeStringToFile('hello', dir + 'a.txt')", "true"},
      {"fu.getStringFromFile(dir + 'a.txt')", "hello"},
      {"new Uint8Array(fu.getDataFromFile(dir + 'a.txt')).join()", "104,101,108,108,111"},
      {"fu.getDataFromFile(dir + 'missing').byteLength + '|' + fu.getStringFromFile(dir + 'missing')", "0|"},
      {"fu.getFileSize(dir + 'a.txt') + '|' + fu.getFileSize(dir + 'missing')", "5|-1"},
      {"fu.writeDataToFile(new Uint8Array([1, 2, 3]), dir + 'b.bin')", "true"},
      {"fu.getFileSize(dir + 'b.bin')", "3"},
      {"fu.writeToFile({n: 1, s: 'x', l: [1, 'y']}, dir + 'm.plist')", "true"},
      {"var m = fu.getValueMapFromFile(dir + 'm.plist'); Object.keys(m).sort() + JSON.stringify([m.l, m.n, m.s])",
       "l,n,s[[1,\"y\"],1,\"x\"]"},
      {"fu.writeValueVectorToFile([1, 'two', true], dir + 'v.plist')", "true"},
      {"JSON.stringify(fu.getValueVectorFromFile(dir + 'v.plist'))", "[1,\"two\",true]"},
      {"fu.createDirectory(dir + 'sub/deeper') && fu.isDirectoryExist(dir + 'sub/deeper')", "true"},
      {"fu.writeStringToFile('z', dir + 'sub/deeper/z.txt')", "true"},
      {"fu.renameFile(dir + 'sub/deeper/', 'z.txt', 'y.txt') && fu.isFileExist(dir + 'sub/deeper/y.txt')", "true"},
      {"fu.renameFile(dir + 'sub/deeper/y.txt', dir + 'sub/x.txt') && fu.isFileExist(dir + 'sub/x.txt')", "true"},
      {"fu.listFiles(dir + 'sub').sort().join().split(dir).join('')", "sub/../,sub/./,sub/deeper/,sub/x.txt"},
      // Into an array longer than the listing (older elements dropped) and one shorter.
      {"var out = new Array(10).fill('old'); fu.listFilesRecursively(dir + 'sub', out); out.length", "2"},
      {"out.every(function(p) { return p.indexOf(dir + 'sub') === 0; })", "true"},
      {"var few = []; fu.listFilesRecursively(dir, few); few.length", "7"},
      {"[fu.getFileExtension('x/y.PNG'), fu.getFileDir('x/y.png'), fu.normalizePath('a/./b/../c')].join()", ".png,x,a/c"},
      {"fu.isAbsolutePath(dir) + '|' + fu.isAbsolutePath('rel')", "true|false"},
      {"fu.addSearchPath(dir); fu.addSearchPath(dir + 'sub/', true); fu.getSearchPaths()[0] === dir + 'sub/'", "true"},
      {"fu.fullPathForFilename('a.txt') === dir + 'a.txt'", "true"},
      {"fu.fullPathForFilename('x.txt') === dir + 'sub/x.txt'", "true"},
      {"fu.removeFile(dir + 'a.txt') + '|' + fu.isFileExist(dir + 'a.txt')", "true|false"},
      {"fu.removeDirectory(dir + 'sub/') + '|' + fu.isDirectoryExist(dir + 'sub')", "true|false"},
      {"var count = new Uint32Array([77]); fu.getFileDataFromZip(dir + 'none.zip', 'e', count) + '|' + count[0]", "null|0"},
      {"var t = '<plist><dict><key>k</key><integer>3</integer></dict></plist>';"
       " JSON.stringify(fu.getValueMapFromData(t, t.length))",
       "{\"k\":3}"},
  };
  run("var fu = jsb.FileUtils.getInstance()");
  for (const Row& r : rows) {
    se::Value v;
    ASSERT_TRUE(tryRun(r.code, &v)) << r.code;
    // Results of different types are compared as text, so true, a number and null fit the same
    // column.
    EXPECT_EQ(v.toStringForce(), r.expected) << r.code;
    EXPECT_TRUE(lines().empty()) << r.code;
  }
  fu->setSearchPaths(searchBefore);
  fu->setWritablePath(writableBefore);
}

// These calls must be turned away by the bindings, before the file utilities act on them, with the
// exact lines logged.
TEST_F(CoreModule2Test, FileUtilitiesRefusals) {
  ASSERT_NE(qn::FileUtils::getInstanceOrCreate(), nullptr);
  run("var fu = jsb.FileUtils.getInstance()");
  const Lines zipFail = autoFailure("js_qn_FileUtils_getFileDataFromZip");
  const Lines dataFail = autoFailure("js_qn_FileUtils_getValueMapFromData");
  // The list converter's warning comes first, followed by the binding's three lines.
  Lines vectorFail{"E/ [warn] failed to convert to qnstd::vector"};
  for (const auto& l : autoFailure("js_qn_FileUtils_writeValueVectorToFile")) vectorFail.push_back(l);
  struct Row {
    const char* code;
    Lines log;
  };
  // subarray(5) of 8 bytes leaves a view of 3, too short for the count even though its whole
  // buffer would hold it, so the view's own length decides. '<plist/>' has 8 characters: a byte
  // count of 9 is one past its end and -1 lies below the range.
  const std::vector<Row> rows{
      // The 4-byte count is written only into buffer memory that holds it.
      {"fu.getFileDataFromZip('a.zip', 'e', {})", zipFail},
      {"fu.getFileDataFromZip('a.zip', 'e', 4)", zipFail},
      {"fu.getFileDataFromZip('a.zip', 'e', new Uint8Array(3))", zipFail},
      {"fu.getFileDataFromZip('a.zip', 'e', new Uint8Array(8).subarray(5))", zipFail},
      {"var h = new jsb.JSBNativeDataHolder(); fu.getFileDataFromZip('a.zip', 'e', h)", zipFail},
      {"fu.getFileDataFromZip('a.zip', 'e')", countLines(kAuto, 2, 3, "js_qn_FileUtils_getFileDataFromZip")},
      // The byte count must lie within the text.
      {"fu.getValueMapFromData('<plist/>', -1)", dataFail},
      {"fu.getValueMapFromData('<plist/>', 9)", dataFail},
      {"fu.addSearchPath('a', true, 3)",
       {"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 3",
        "E/ [ERROR] Failed to invoke js_qn_FileUtils_addSearchPath"}},
      {"fu.renameFile('a')",
       {"[SE_ERROR]  (bindings/auto/jsb_quarn_auto, #): wrong number of arguments: 1",
        "E/ [ERROR] Failed to invoke js_qn_FileUtils_renameFile"}},
      {"fu.writeValueVectorToFile({a: 1}, 'x')", vectorFail},
      {"fu.listFilesRecursively('.', {})",
       manualFailure("js_engine_FileUtils_listFilesRecursively", "2nd argument should be an Array")},
      {"fu.listFilesRecursively(true, [])",
       manualFailure("js_engine_FileUtils_listFilesRecursively", "Error processing arguments")},
      {"fu.listFilesRecursively('.')", countLines(kManual, 1, 2, "js_engine_FileUtils_listFilesRecursively")},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(tryRun(r.code)) << r.code;
    EXPECT_EQ(lines(), r.log) << r.code;
  }
}

// ---- property lists -----------------------------------------------------------------------------

TEST_F(CoreModule2Test, PropertyListsBecomeObjectsWithoutInjection) {
  // The two columns check two stages: the JSON text that the delegate builds from the property
  // list, and the value script gets once that text is parsed. Text that is not valid JSON ends as
  // null.
  struct Row {
    const char* plist;
    const char* json;  // the delegate's JSON
    const char* parsed;  // JSON.stringify of what script gets
  };
  // The date row shows the second stage at work: the date yields no value, the text becomes
  // {"d":"e":1}, and script gets null instead of a half-read object. Likewise an integer that
  // isn't number text leaves a control character where the number belongs, which can't parse.
  // Quotes and backslashes in keys and strings are escaped, so the key a":1,"b stays a single key.
  // A line break in a string becomes a space, and a list cut off early gives an empty text.
  const std::vector<Row> rows{
      {"<plist><dict><key>name</key><string>hero</string><key>size</key><integer>3</integer>"
       "<key>tags</key><array><string>a</string><true/></array></dict></plist>",
       "{\"name\":\"hero\",\"size\":3,\"tags\":[\"a\",true]}", "{\"name\":\"hero\",\"size\":3,\"tags\":[\"a\",true]}"},
      {"<plist><array><real>1.5e3</real><false/></array></plist>", "[1.5e3,false]", "[1500,false]"},
      {"<plist><dict><key>t</key><string>two\nlines</string></dict></plist>", "{\"t\":\"two lines\"}",
       "{\"t\":\"two lines\"}"},
      {"<plist><dict><key>d</key><date>2020</date><key>e</key><integer>1</integer></dict></plist>",
       "{\"d\":\"e\":1}", "null"},
      // Keys and strings cannot add members or change the shape; numbers must be number text.
      {"<plist><dict><key>a\":1,\"b</key><string>x\",\"admin\":\"1</string></dict></plist>",
       "{\"a\\\":1,\\\"b\":\"x\\\",\\\"admin\\\":\\\"1\"}", "{\"a\\\":1,\\\"b\":\"x\\\",\\\"admin\\\":\\\"1\"}"},
      {"<plist><dict><key>q</key><string>back\\slash</string></dict></plist>", "{\"q\":\"back\\\\slash\"}",
       "{\"q\":\"back\\\\slash\"}"},
      {"<plist><dict><key>n</key><integer>1,\"admin\":true</integer></dict></plist>", "{\"n\":\x01}", "null"},
      {"<plist><dict><key>n</key><real>-0.5E+2</real></dict></plist>", "{\"n\":-0.5E+2}", "{\"n\":-50}"},
      {"<plist><dict><key>k</key>", "", "null"},
      {"", "", "null"},
  };
  run("var pp = jsb.PlistParser.getInstance()");
  for (const Row& r : rows) {
    EXPECT_EQ(JSPlistDelegator::getInstance()->parse(r.plist), r.json) << r.plist;
    // The text is handed over as a global value rather than pasted into the script source, so its
    // quotes, backslashes and line breaks arrive unchanged and need no escaping for script.
    se::Value text(std::string(r.plist));
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("text", text);
    EXPECT_EQ(str("JSON.stringify(pp.parse(text))"), r.parsed) << r.plist;
  }
  EXPECT_TRUE(yes("pp === jsb.PlistParser.getInstance() && pp instanceof jsb.PlistParser &&"
                  " pp.parse(undefined) === null && pp.parse(null) === null && pp.parse(42) === null"));
  EXPECT_TRUE(lines().empty());
  // A boolean is refused with a log line, whereas undefined, null and 42 just gave null silently.
  // The count message of this binding begins with its own name, so countLines can't be used for
  // it.
  run("pp.parse(true); pp.parse()");
  EXPECT_EQ(lines(),
            (Lines{"jsb: ERROR: File bindings/manual/jsb_quarn_manual: Line: #, Function: js_PlistParser_parse",
                   "Error processing arguments", "E/ [ERROR] Failed to invoke js_PlistParser_parse",
                   "[SE_ERROR]  (bindings/manual/jsb_quarn_manual, #): js_PlistParser_parse : wrong number of arguments: 0, was expecting 1",
                   "E/ [ERROR] Failed to invoke js_PlistParser_parse"}));
  EXPECT_TRUE(yes("var own = new jsb.PlistParser('ignored'); own.init('anything') === true"));
}

// ---- the whole module -----------------------------------------------------------------------------

TEST_F(CoreModule2Test, ClassesAndHandWrittenMembersAreInstalled) {
  // The filter keeps the names that are functions marked as native classes, so the count reaches
  // 10 only if none is missing.
  EXPECT_EQ(str("String(['ICanvasGradient', 'ICanvasRenderingContext2D', 'CanvasGradient', 'CanvasRenderingContext2D',"
                " 'Device', 'ISystemWindow', 'ISystemWindowInfo', 'ISystemWindowManager', 'FileUtils', 'PlistParser']"
                ".filter(function(n) { return typeof jsb[n] === 'function' && jsb[n].__isJSB === true; }).length)"),
            "10");
  struct Row {
    const char* where;
    const char* member;
  };
  // Where each hand-written or static member must be found: on the class itself for statics, on
  // the prototype for methods. Adding such a member to the module calls for a row here.
  const std::vector<Row> rows{
      {"jsb.Vec2.prototype", "underlyingData"}, {"jsb.Vec3.prototype", "underlyingData"},
      {"jsb.Vec4.prototype", "underlyingData"}, {"jsb.Mat3.prototype", "underlyingData"},
      {"jsb.Mat4.prototype", "underlyingData"}, {"jsb.Quat.prototype", "underlyingData"},
      {"jsb.PlistParser", "getInstance"}, {"jsb.PlistParser.prototype", "parse"},
      {"sys.localStorage", "getItem"}, {"jsb.Device", "getDeviceMotionValue"},
      {"jsb.ICanvasRenderingContext2D.prototype", "_setCanvasBufferUpdatedCallback"},
      {"jsb.ICanvasRenderingContext2D.prototype", "fillText"},
      {"jsb.ICanvasRenderingContext2D.prototype", "strokeText"},
      {"jsb.ICanvasRenderingContext2D.prototype", "fillRect"},
      {"jsb.ICanvasRenderingContext2D.prototype", "measureText"},
      {"jsb.FileUtils.prototype", "listFilesRecursively"}, {"jsb", "onError"},
      {"jsb.ISystemWindowManager", "getInstance"},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(yes(std::string("typeof ") + r.where + "." + r.member + " === 'function'")) << r.where << r.member;
  }
  // _val is an accessor, so a typeof check on the prototype as in the loop above would run the
  // getter without an object; its descriptor shows the getter and setter without calling them.
  EXPECT_TRUE(yes("var d = Object.getOwnPropertyDescriptor(jsb.Color.prototype, '_val');"
                  " typeof d.get === 'function' && typeof d.set === 'function'"));
}

}  // namespace
