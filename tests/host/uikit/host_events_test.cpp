// The events file: parsing, errors with line numbers, and delivery order against frames.
#include <cstdio>
#include <fstream>

#include "UIKitSupport.h"
#include "support/TempDir.h"
#include "base/Log.h"

using namespace qn::test;
using qn::host::HostEvent;
using qn::host::RunLoop;
using qn::host::UIHost;
using qn::host::UIHostConfig;

TEST_F(UIKitTest, EventsParseEveryKind) {
  // The adjacent literals join into one text of sixteen lines; the comment and the blank line
  // yield no event, which leaves fourteen.
  const std::string text =
      "# a comment line\n"
      "\n"
      "0ms touch began 1:10,20 2:30.5,40\n"
      "16.5ms touch moved 1:11,21   # trailing comment\n"
      "0.5s touch ended 1:11,21 2:30.5,40\n"
      "1s touch cancelled 3:1,1\n"
      "1s rotate landscape-left\n"
      "1s rotate portrait-upside-down\n"
      "2s resign-active\n"
      "2s become-active\n"
      "3s background\n"
      "3s foreground\n"
      "4s memory-warning\n"
      "4s open-url quarn://reward?id=7\n"
      "5s terminate\n"
      "6s motion 0.5,0,-1 0,-1,0 1.5,0,-0.25\n";
  std::vector<HostEvent> ev;
  ASSERT_TRUE(qn::host::parseHostEvents(text, "events.txt", ev));
  // The checks below index up to ev[13], so a wrong count has to stop the test here.
  ASSERT_EQ(ev.size(), 14u);
  using K = HostEvent::Kind;
  EXPECT_EQ(ev[0].kind, K::Touch);
  EXPECT_EQ(ev[0].phase, UITouchPhaseBegan);
  ASSERT_EQ(ev[0].touches.size(), 2u);
  EXPECT_EQ(ev[0].touches[1].id, 2);
  EXPECT_DOUBLE_EQ(ev[0].touches[1].x, 30.5);
  EXPECT_DOUBLE_EQ(ev[0].touches[1].y, 40);
  // Times are held in seconds whatever unit the line used: 16.5ms becomes 0.0165, and 0.5s stays
  // 0.5.
  EXPECT_DOUBLE_EQ(ev[1].time, 0.0165);
  EXPECT_EQ(ev[1].phase, UITouchPhaseMoved);
  EXPECT_DOUBLE_EQ(ev[2].time, 0.5);
  EXPECT_EQ(ev[2].phase, UITouchPhaseEnded);
  EXPECT_EQ(ev[3].phase, UITouchPhaseCancelled);
  EXPECT_EQ(ev[4].kind, K::Rotate);
  EXPECT_EQ(ev[4].orientation, UIInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(ev[5].orientation, UIInterfaceOrientationPortraitUpsideDown);
  // These five have no arguments and sit at indexes 6 to 10, after four touches and two rotations.
  const K simple[] = {K::ResignActive, K::BecomeActive, K::EnterBackground, K::EnterForeground, K::MemoryWarning};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ev[6 + i].kind, simple[i]);
  EXPECT_EQ(ev[11].kind, K::OpenURL);
  EXPECT_EQ(ev[11].url, "quarn://reward?id=7");
  EXPECT_EQ(ev[12].kind, K::Terminate);
  EXPECT_DOUBLE_EQ(ev[12].time, 5.0);
  EXPECT_EQ(ev[13].kind, K::Motion);
  // The three triples are stored one after another, so the second triple of the line occupies
  // elements 3 to 5.
  const double motion[9] = {0.5, 0, -1, 0, -1, 0, 1.5, 0, -0.25};
  for (size_t i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(ev[13].motion[i], motion[i]) << i;
}

TEST_F(UIKitTest, MalformedEventsAreReportedWithTheirLineAndAddNothing) {
  // The reason is matched as a part of the logged line, not as the whole of it.
  struct Case {
    const char* line;
    const char* reason;
  };
  // A time needs a unit, so "10 terminate" is already refused at its first word. For the cut,
  // twelve "jump-" groups plus "jump" make exactly 64 bytes. In the next case twelve groups plus
  // "jum" make 63 and the two-byte character would straddle the limit, so the quoted word stops at
  // 63.
  const Case cases[] = {
      {"10 terminate", "bad time"},
      {"-5ms terminate", "bad time"},
      {"xms terminate", "bad time"},
      {"10ms", "missing event name"},
      // A word the file does not know is quoted: control characters, quotes and backslashes escaped, a long
      // word cut after 64 bytes at a character boundary.
      {"10ms jump", "unknown event \"jump\""},
      {"10ms ju\"m\\p\x01", "unknown event \"ju\\x22m\\x5Cp\\x01\""},
      {"10ms jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-",
       "unknown event \"jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump\"..."},
      {"10ms jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jum\xC3\xA9p",
       "unknown event \"jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jump-jum\"..."},
      {"10ms terminate now", "unexpected arguments"},
      {"10ms touch began", "touch needs a phase"},
      {"10ms touch pressed 1:2,3", "unknown touch phase \"pressed\""},
      {"10ms touch began 1:2", "bad touch point"},
      {"10ms touch began a:2,3", "bad touch point"},
      {"10ms touch began 1:2,3 1:4,5", "the same finger twice"},
      {"10ms touch began -1:2,3", "bad touch point"},
      {"10ms rotate sideways", "unknown orientation \"sideways\""},
      {"10ms rotate", "rotate needs one orientation"},
      {"10ms open-url", "open-url needs one URL"},
      {"10ms motion 1,2,3 4,5,6", "motion needs user acceleration"},
      {"10ms motion 1,2,3 4,5 7,8,9", "bad motion triple"},
      {"10ms motion 1,2,3 4,5,6,7 7,8,9", "bad motion triple"},
      {"10ms motion 1,2,x 4,5,6 7,8,9", "bad motion triple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines;
    // The sink holds a reference to this pass's lines and copies the text of each message into it.
    qn::setLogSink([&](qn::LogLevel, const char* line) { lines.push_back(line); });
    std::vector<HostEvent> ev;
    // The bad line is third, after a valid event and a comment. The expected ":3:" shows that
    // comment lines are counted, and the empty result shows that the valid first event is
    // discarded too.
    bool ok = qn::host::parseHostEvents(std::string("0ms terminate\n# two\n") + c.line + "\n", "run.events", ev);
    // The sink is reset before the first assertion because a failing ASSERT returns at once and
    // would leave it pointing at a destroyed vector.
    qn::setLogSink(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ev.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("run.events:3: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
  }
}

TEST_F(UIKitTest, EventsFileDeliversInTimeOrderBetweenFrames) {
  const std::string path = qn::test::makeTempDir("uikit-events") + "/order.events";
  {
    // The inner block closes the stream, so the whole text is on disk before the host loads it.
    std::ofstream f(path);
    // Not sorted on purpose; equal times keep file order.
    f << "110ms memory-warning\n"
         "40ms open-url quarn://first\n"
         "40ms open-url other://second\n"
         "310ms terminate\n"
         "400ms memory-warning\n";
  }
  UIHostConfig c;
  c.fastMode = true;
  UIHost::configure(c);
  ASSERT_TRUE(UIHost::loadEventsFile(path));
  // The events are already in memory, so the file can go; the count of five is taken after its
  // removal.
  std::remove(path.c_str());
  EXPECT_EQ(UIHost::pendingEvents(), 5u);
  std::vector<std::string> framesAt;
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    d->buildWindow();
    // Frames are written to the same list as the delegate callbacks, which lets the test compare
    // their positions.
    d->link = CADisplayLink::displayLinkWithTarget_selector([](CADisplayLink*) {
      calls.push_back("frame " + std::to_string(UIHost::framesDelivered()));
    });
    // A display link delivers no frames until it has been added to a run loop.
    d->link->addToRunLoop_forMode(RunLoop::current(), qn::host::kDefaultRunLoopMode);
  };
  // The call returns because the file contains a terminate event; the checks below depend on that
  // return.
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  // Frames come every 1/60 s from launch: 40 ms falls after frame 2, 110 ms after frame 6, 310 ms after 18.
  auto at = [&](const std::string& name) {
    // A name that was not recorded gives calls.size(), which equals the expected position if its
    // frame happens to be the last entry. The check on calls.back() below covers that case for
    // willTerminate.
    return std::find(calls.begin(), calls.end(), name) - calls.begin();
  };
  // Frame 2 is due at 33.3 ms and frame 3 at 50 ms, so both 40 ms URLs fall between them in file
  // order.
  EXPECT_EQ(at("openURL quarn://first"), at("frame 2") + 1);
  EXPECT_EQ(at("openURL other://second"), at("frame 2") + 2);
  // Frame 6 is due at 100 ms and frame 7 at 116.7 ms. The application delegate hears of the
  // warning before the controller.
  EXPECT_EQ(at("didReceiveMemoryWarning"), at("frame 6") + 1);
  EXPECT_EQ(at("controller.didReceiveMemoryWarning"), at("frame 6") + 2);
  // Frame 18 is due at 300 ms and frame 19 would be at 316.7 ms, so termination at 310 ms leaves
  // 18 frames delivered.
  EXPECT_EQ(at("willTerminate"), at("frame 18") + 1);
  EXPECT_EQ(calls.back(), "willTerminate");
  EXPECT_EQ(UIHost::framesDelivered(), 18u);
  EXPECT_EQ(UIHost::pendingEvents(), 1u);  // the event after termination never runs
  ASSERT_EQ(UIHost::incomingURLs().size(), 2u);
  // Both URLs reach the delegate and are recorded; handled differs between them, so a refused URL
  // is kept as well.
  EXPECT_TRUE(UIHost::incomingURLs()[0].handled);
  EXPECT_FALSE(UIHost::incomingURLs()[1].handled);
}

TEST_F(UIKitTest, EveryBadLineIsReportedAndNothingIsScheduled) {
  std::vector<std::string> errors;
  std::vector<HostEvent> ev;
  EXPECT_FALSE(qn::host::parseHostEvents("10ms jump\n"
                                         "20ms memory-warning\n"
                                         "\n"
                                         "30 terminate\n"
                                         "40ms rotate sideways  # comment\n",
                                         "run.events", ev, &errors));
  EXPECT_TRUE(ev.empty());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "run.events:1: unknown event \"jump\"");
  // Searching backwards from position 0 tests for a prefix, because this message may continue
  // after "bad time"; the other two are compared whole.
  EXPECT_EQ(errors[1].rfind("run.events:4: bad time", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2], "run.events:5: unknown orientation \"sideways\"");
}

// On POSIX systems opening a directory for reading can succeed and fail at the first read, which
// could pass for an empty file. The host has to name the problem, and a path that does not exist
// gets the system's own error text.
TEST_F(UIKitTest, ADirectoryIsNotAnEventsFile) {
  const std::string dir = qn::test::makeTempDir("events-dir");
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> errors;
  EXPECT_FALSE(UIHost::loadEventsFile(dir, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("it is a directory"), std::string::npos) << errors[0];
  // Clearing makes the next count of one apply to the second call alone.
  errors.clear();
  EXPECT_FALSE(UIHost::loadEventsFile(dir + "/missing.events", &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("No such file or directory"), std::string::npos) << errors[0];
  EXPECT_EQ(UIHost::pendingEvents(), 0u);
}

TEST_F(UIKitTest, MissingEventsFileFails) {
  // With no error vector passed, this sink discards whatever is logged about the expected failure.
  qn::setLogSink([](qn::LogLevel, const char*) {});
  EXPECT_FALSE(UIHost::loadEventsFile(::testing::TempDir() + "/no/such/file.events"));
  qn::setLogSink(nullptr);
  EXPECT_EQ(UIHost::pendingEvents(), 0u);
}

TEST_F(UIKitTest, EventsDriveTouchesAndLifeCycleFromAFile) {
  std::vector<HostEvent> ev;
  ASSERT_TRUE(qn::host::parseHostEvents("0ms touch began 4:100,200\n"
                                        "10ms touch moved 4:110,210\n"
                                        "20ms background\n"
                                        "30ms foreground\n"
                                        "40ms terminate\n",
                                        "inline", ev));
  UIHostConfig c;
  c.fastMode = true;
  UIHost::configure(c);
  // These events come from memory but are delivered by the same main loop as those loaded from a
  // file.
  UIHost::scheduleEvents(ev);
  RecordingView* view = nullptr;
  RecordingDelegate::onLaunch = [&](RecordingDelegate* d) {
    d->buildWindow();
    // The view is looked up after buildWindow, which sets up the controller, and the pointer is
    // used again once the main function has returned.
    view = d->controller->recordingView();
  };
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, "RecordingDelegate"), 0);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->touchCalls.size(), 3u);
  EXPECT_EQ(view->touchCalls[0].phase, UITouchPhaseBegan);
  EXPECT_EQ(view->touchCalls[1].phase, UITouchPhaseMoved);
  EXPECT_DOUBLE_EQ(view->touchCalls[1].locations[0].x, 110);
  // Going to the background cancels the finger still down.
  EXPECT_EQ(view->touchCalls[2].phase, UITouchPhaseCancelled);
  // The text has no end or cancel line for finger 4, so this third call comes from the background
  // event, and it carries the same touch object as the first.
  EXPECT_EQ(view->touchCalls[2].touches[0], view->touchCalls[0].touches[0]);
  // One background line produces two callbacks, as does one foreground line, because the
  // application passes through the inactive state each way.
  EXPECT_EQ(calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willResignActive",
                                             "didEnterBackground", "willEnterForeground", "didBecomeActive",
                                             "willTerminate"}));
}
