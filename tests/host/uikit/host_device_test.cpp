// Screen, device, battery, pasteboard, languages and the view's layer slot.
#include <filesystem>
#include <fstream>
#include <thread>

#include "UIKitSupport.h"
#include "support/TempDir.h"

using namespace qn::test;
using qn::IntrusivePtr;
using qn::host::UIHost;
using qn::host::UIHostConfig;

namespace {

// A power-supply directory like the kernel's: one directory per supply with one value per file.
class PowerSupplies {
 public:
  // Every supply is a subdirectory of this root, so a case with no supplies gives the host an
  // existing but empty directory, unlike the nonexistent path tried after the loop.
  PowerSupplies() : _root(qn::test::makeTempDir("uikit_power_supply")) {}
  // The tree goes away with the object, so a host configured with root() must do its reading while
  // the object is in scope.
  ~PowerSupplies() { std::filesystem::remove_all(_root); }
  // An empty capacity or status leaves that file out instead of writing an empty one, while type
  // is written in any case. The AC adapter of the first battery case thus has a type file and
  // nothing else.
  void add(const std::string& name, const std::string& type, const std::string& capacity, const std::string& status) {
    auto dir = _root / name;
    // This has to come first: an ofstream does not create parent directories, and here a failed
    // open would go unnoticed.
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the value is in the file before
    // the host looks for it.
    std::ofstream(dir / "type") << type << "\n";
    if (!capacity.empty()) std::ofstream(dir / "capacity") << capacity << "\n";
    if (!status.empty()) std::ofstream(dir / "status") << status << "\n";
  }
  std::string root() const { return _root.string(); }

 private:
  std::filesystem::path _root;
};

}  // namespace

TEST_F(UIKitTest, ScreenTakesTheConfiguredMetrics) {
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->bounds().size.width, 390);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->bounds().size.height, 844);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->scale(), 3);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->nativeScale(), 3);
  EXPECT_EQ(UIScreen::mainScreen()->maximumFramesPerSecond(), 60);
  UIHostConfig c;
  c.screenWidth = 768;
  c.screenHeight = 1024;
  c.screenScale = 2;
  // This differs from screenScale so that the checks can tell the two apart: 1024 points give 2560
  // native pixels at 2.5 but would give 2048 at 2.
  c.nativeScale = 2.5;
  c.idiom = UIUserInterfaceIdiomPad;
  c.systemVersion = "15.4";
  UIHost::configure(c);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->bounds().size.width, 768);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->nativeScale(), 2.5);
  EXPECT_DOUBLE_EQ(UIScreen::mainScreen()->nativeBounds().size.height, 2560);
  EXPECT_EQ(UIDevice::currentDevice()->userInterfaceIdiom(), UIUserInterfaceIdiomPad);
  EXPECT_EQ(UIDevice::currentDevice()->systemVersion(), "15.4");
  EXPECT_EQ(UIDevice::currentDevice()->systemName(), "iOS");
  // A new view takes the screen's scale.
  IntrusivePtr<UIView> v(new UIView(CGRectMake(0, 0, 1, 1)));
  EXPECT_DOUBLE_EQ(v->contentScaleFactor(), 2);
  // Zero is not stored as a factor; the view reads back the screen's 2 again.
  v->setContentScaleFactor(0);
  EXPECT_DOUBLE_EQ(v->contentScaleFactor(), 2);
}

TEST_F(UIKitTest, BatteryComesFromThePowerSupplyDirectory) {
  struct Supply {
    const char* name;
    const char* type;
    const char* capacity;
    const char* status;
  };
  // The files hold a percentage and the device reports a fraction, so "57" becomes 0.57. A level
  // of -1 means unknown, which keeps it distinct from a really empty battery at 0.
  struct Case {
    std::vector<Supply> supplies;
    float level;
    UIDeviceBatteryState state;
  };
  // Unreadable or out-of-range capacities give -1 and are not clamped: "abc" and "130" both end
  // there, while "0" is a valid level. "Not charging" counts as unplugged, and a mains supply
  // alone gives no battery. In the last case BAT1 is created first, so creation order cannot be
  // what selects BAT0.
  const Case cases[] = {
      {{{"AC", "Mains", "", ""}, {"BAT0", "Battery", "57", "Charging"}}, 0.57f, UIDeviceBatteryStateCharging},
      {{{"BAT1", "Battery", "100", "Full"}}, 1.0f, UIDeviceBatteryStateFull},
      {{{"BAT0", "Battery", "0", "Discharging"}}, 0.0f, UIDeviceBatteryStateUnplugged},
      {{{"BAT0", "Battery", "80", "Not charging"}}, 0.8f, UIDeviceBatteryStateUnplugged},
      {{{"BAT0", "Battery", "abc", "Unknown"}}, -1.0f, UIDeviceBatteryStateUnknown},
      {{{"BAT0", "Battery", "130", ""}}, -1.0f, UIDeviceBatteryStateUnknown},
      {{{"AC", "Mains", "", ""}}, -1.0f, UIDeviceBatteryStateUnknown},
      {{}, -1.0f, UIDeviceBatteryStateUnknown},
      // The first battery by name is the one reported.
      {{{"BAT1", "Battery", "20", "Charging"}, {"BAT0", "Battery", "90", "Full"}}, 0.9f, UIDeviceBatteryStateFull},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(i);
    PowerSupplies dir;
    for (const auto& s : cases[i].supplies) dir.add(s.name, s.type, s.capacity, s.status);
    UIHostConfig c;
    c.powerSupplyRoot = dir.root();
    UIHost::configure(c);
    UIDevice* device = UIDevice::currentDevice();
    // The previous pass ended with monitoring on, so it is switched off explicitly before the two
    // checks for unknown values.
    device->setBatteryMonitoringEnabled(false);
    EXPECT_FLOAT_EQ(device->batteryLevel(), -1.0f);  // nothing without monitoring
    EXPECT_EQ(device->batteryState(), UIDeviceBatteryStateUnknown);
    device->setBatteryMonitoringEnabled(true);
    EXPECT_FLOAT_EQ(device->batteryLevel(), cases[i].level);
    EXPECT_EQ(device->batteryState(), cases[i].state);
  }
  // A root that does not exist reads as an unknown level, the same result as an empty directory.
  UIHostConfig missing;
  missing.powerSupplyRoot = ::testing::TempDir() + "/no/such/dir";
  UIHost::configure(missing);
  EXPECT_FLOAT_EQ(UIDevice::currentDevice()->batteryLevel(), -1.0f);
  // The override takes effect without another configure call and wins over the directory, which
  // still does not exist.
  UIHost::setBatteryOverride(0.25f, UIDeviceBatteryStateCharging);
  EXPECT_FLOAT_EQ(UIDevice::currentDevice()->batteryLevel(), 0.25f);
  EXPECT_EQ(UIDevice::currentDevice()->batteryState(), UIDeviceBatteryStateCharging);
}

TEST_F(UIKitTest, PasteboardKeepsTheLastStringFromAnyThread) {
  UIPasteboard* board = UIPasteboard::generalPasteboard();
  EXPECT_EQ(board, UIPasteboard::generalPasteboard());
  // The pasteboard is one shared object, so the test compares against a starting count instead of
  // assuming zero.
  long before = board->changeCount();
  board->setString("邀请码 QN-42");
  EXPECT_TRUE(board->hasStrings());
  EXPECT_EQ(board->string(), "邀请码 QN-42");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while earlier threads may
    // still be running.
    writers.emplace_back([board, t] {
      for (int i = 0; i < 50; ++i) board->setString("t" + std::to_string(t));
    });
  }
  // Joining first means all writes are finished before the count is read, and destroying a thread
  // that is still joinable would end the process.
  for (auto& w : writers) w.join();
  // One write above plus 4 threads times 50 writes makes 201. Repeating the same string still
  // counts as a change, and an increment lost between threads would show here.
  EXPECT_EQ(board->changeCount(), before + 201);
  // Scheduling decides which thread writes last, so four values are acceptable, but a mixture of
  // two writes is not.
  std::string last = board->string();
  EXPECT_TRUE(last == "t0" || last == "t1" || last == "t2" || last == "t3") << last;
}

TEST_F(UIKitTest, LanguagesFromTheEnvironment) {
  // A null pointer stands for a variable that is not set, and an empty string for one that is set
  // but blank.
  struct Case {
    const char* language;
    const char* lang;
    std::vector<std::string> expected;
  };
  // Encoding and modifier suffixes are dropped and the underscore becomes a hyphen. Chinese also
  // gains a script: CN or no region gives Hans, TW gives Hant. The colon list comes first and lang
  // is appended unless already present, so "sv_SE::ja" with "sv_SE.UTF-8" gives two entries, the
  // blank one being skipped. Malformed entries are dropped, and "en" is the answer when nothing
  // usable remains.
  const Case cases[] = {
      {nullptr, nullptr, {"en"}},
      {nullptr, "C", {"en"}},
      {"", "POSIX", {"en"}},
      {nullptr, "en_US.UTF-8", {"en-US"}},
      {nullptr, "nb_NO.UTF-8", {"nb-NO"}},
      {nullptr, "zh_CN.UTF-8", {"zh-Hans-CN"}},
      {nullptr, "zh_TW.UTF-8", {"zh-Hant-TW"}},
      {nullptr, "zh", {"zh-Hans"}},
      {nullptr, "de_DE@euro", {"de-DE"}},
      {nullptr, "es_419.UTF-8", {"es-419"}},
      {"nl_BE:fr", "en_GB.UTF-8", {"nl-BE", "fr", "en-GB"}},
      {"sv_SE::ja", "sv_SE.UTF-8", {"sv-SE", "ja"}},
      {"x:toolong_US:en_U:12_AB", "ru_RU", {"ru-RU"}},
      {"../../etc;rm", nullptr, {"en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "(null)") + " / " + (c.lang ? c.lang : "(null)"));
    EXPECT_EQ(qn::host::languagesFromEnvironment(c.language, c.lang), c.expected);
  }
  UIHostConfig config;
  config.languages = {"ko-KR"};
  UIHost::configure(config);
  EXPECT_EQ(qn::host::preferredLanguages(), std::vector<std::string>{"ko-KR"});
}

TEST_F(UIKitTest, ViewLayerSlotIsFilledOnceByTheSubclass) {
  struct FakeLayer {
    int pixelFormat = 0;
  };
  struct LayerView : UIView {
    int made = 0;
    // The layer is requested in the subclass constructor, when the UIView part is already built
    // and the virtual call reaches this override. A request from UIView's own constructor would
    // run the base version instead.
    explicit LayerView(CGRect f) : UIView(f) { layerAs<FakeLayer>()->pixelFormat = 80; }
    // A shared_ptr<void> made from a shared_ptr<FakeLayer> keeps the right deleter, so the view
    // can own the layer without knowing its type.
    std::shared_ptr<void> makeBackingLayer() override {
      ++made;
      return std::make_shared<FakeLayer>();
    }
  };
  IntrusivePtr<LayerView> view(new LayerView(CGRectMake(0, 0, 10, 10)));
  EXPECT_EQ(view->made, 1);
  // The value set in the constructor is still there, which shows that later requests return the
  // same layer and not a fresh one.
  EXPECT_EQ(view->layerAs<FakeLayer>()->pixelFormat, 80);
  EXPECT_EQ(view->layer(), view->layer());
  EXPECT_EQ(view->made, 1);
  IntrusivePtr<UIView> plain(new UIView(CGRectMake(0, 0, 1, 1)));
  EXPECT_EQ(plain->layer(), nullptr);
  auto replacement = std::make_shared<FakeLayer>();
  plain->setLayer(replacement);
  EXPECT_EQ(plain->layer(), replacement.get());
}

TEST_F(UIKitTest, ViewTreeHitTestingAndOwnership) {
  IntrusivePtr<UIWindow> window(new UIWindow(CGRectMake(0, 0, 390, 844)));
  IntrusivePtr<UIView> a(new UIView(CGRectMake(10, 10, 100, 100)));
  // This frame is in a's coordinates. In the window b covers 30 to 60 on both axes, so (35,35)
  // hits b while (15,15) hits a alone.
  IntrusivePtr<UIView> b(new UIView(CGRectMake(20, 20, 30, 30)));
  window->addSubview(a.get());
  a->addSubview(b.get());
  EXPECT_EQ(window->hitTest_withEvent(CGPointMake(35, 35), nullptr), b.get());
  EXPECT_EQ(window->hitTest_withEvent(CGPointMake(15, 15), nullptr), a.get());
  b->setHidden(true);
  EXPECT_EQ(window->hitTest_withEvent(CGPointMake(35, 35), nullptr), a.get());
  // b is still hidden, so with a refusing touches as well the window itself is the remaining
  // target.
  a->setUserInteractionEnabled(false);
  EXPECT_EQ(window->hitTest_withEvent(CGPointMake(35, 35), nullptr), window.get());
  EXPECT_EQ(b->window(), window.get());
  // A null destination means window coordinates: 1 + 20 + 10 = 31 and 2 + 20 + 10 = 32.
  CGPoint p = b->convertPoint_toView(CGPointMake(1, 2), nullptr);
  EXPECT_DOUBLE_EQ(p.x, 31);
  EXPECT_DOUBLE_EQ(p.y, 32);
  // A view held only by its superview survives being moved to another parent.
  UIView* raw = b.get();
  // From here a's subview list owns the view, so addSubview must take its new reference before the
  // old parent lets go.
  b.reset();
  window->addSubview(raw);
  EXPECT_EQ(raw->superview(), window.get());
  EXPECT_TRUE(a->subviews().empty());
  raw->removeFromSuperview();
  EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(UIKitTest, ScreenArgumentsFromTheCommandLine) {
  struct Case {
    const char* arg;
    bool ok;
    double w, h, scale;
  };
  // The scale is optional and keeps the configured 3 when left out, and fractions are accepted.
  // Refused are a zero scale, an absent side, another separator, a negative or oversized width,
  // and trailing characters as in "3x".
  const Case cases[] = {
      {"390x844@3", true, 390, 844, 3},   {"1024x768@2", true, 1024, 768, 2}, {"375x667", true, 375, 667, 3},
      {"414.5x896@2.5", true, 414.5, 896, 2.5}, {"390x844@0", false, 0, 0, 0},  {"x844@3", false, 0, 0, 0},
      {"390x@3", false, 0, 0, 0},          {"390*844", false, 0, 0, 0},        {"-390x844", false, 0, 0, 0},
      {"390x844@3x", false, 0, 0, 0},      {"99999x844", false, 0, 0, 0},      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    UIHostConfig config;  // 390x844 at 3
    // No accepted case has a width of 1, so this marks an untouched config. "390x844@0" is the
    // telling case: its width is readable, yet must not be stored once the scale is refused.
    config.screenWidth = 1;
    EXPECT_EQ(qn::host::parseScreenArgument(c.arg, config), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(config.screenWidth, c.w);
      EXPECT_DOUBLE_EQ(config.screenHeight, c.h);
      EXPECT_DOUBLE_EQ(config.screenScale, c.scale);
    } else {
      EXPECT_DOUBLE_EQ(config.screenWidth, 1);
    }
  }
}
