// The events file of `quarn run` (touches, rotations, life-cycle events, URLs) and the --screen argument.
// A malformed file appends nothing; a parsed one, written back in the file's own syntax, parses to the same
// events.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "uikit/UIHost.h"

namespace {

using qn::host::HostEvent;

// Seventeen significant digits are enough for any finite double to read back as the same value, so
// same() can compare with == and needs no tolerance.
std::string number(double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}

// Turns one event into one line that parseHostEvents reads. The time is always written in seconds,
// whatever unit the source line used: "0.5s touch ended 1:11,21 2:30,40" comes out unchanged,
// while a time given in ms comes out with the s suffix.
std::string write(const HostEvent& e) {
  std::string line = number(e.time) + "s ";
  switch (e.kind) {
    case HostEvent::Kind::Touch: {
      // Indexed by the numeric value of the phase, so the order of these names must follow the
      // order of the enumerators. A phase added to the enum needs its name here too, or the index
      // runs past the array.
      static const char* phases[] = {"began", "moved", "stationary", "ended", "cancelled"};
      line += std::string("touch ") + phases[static_cast<int>(e.phase)];
      for (const auto& t : e.touches) line += " " + std::to_string(t.id) + ":" + number(t.x) + "," + number(t.y);
      break;
    }
    case HostEvent::Kind::Rotate: {
      // The last name is also what any orientation other than the first three gets.
      const char* name = e.orientation == UIInterfaceOrientationPortrait              ? "portrait"
                         : e.orientation == UIInterfaceOrientationPortraitUpsideDown ? "portrait-upside-down"
                         : e.orientation == UIInterfaceOrientationLandscapeLeft      ? "landscape-left"
                                                                                     : "landscape-right";
      line += std::string("rotate ") + name;
      break;
    }
    case HostEvent::Kind::OpenURL: line += "open-url " + e.url; break;
    case HostEvent::Kind::ResignActive: line += "resign-active"; break;
    case HostEvent::Kind::BecomeActive: line += "become-active"; break;
    case HostEvent::Kind::EnterBackground: line += "background"; break;
    case HostEvent::Kind::EnterForeground: line += "foreground"; break;
    case HostEvent::Kind::Terminate: line += "terminate"; break;
    case HostEvent::Kind::MemoryWarning: line += "memory-warning"; break;
    case HostEvent::Kind::Motion:
      line += "motion";
      // The nine values go out as three blank-separated groups of three, with commas inside a
      // group.
      for (int i = 0; i < 9; i += 3)
        line += " " + number(e.motion[i]) + "," + number(e.motion[i + 1]) + "," + number(e.motion[i + 2]);
      break;
    case HostEvent::Kind::AudioInterruption:
      line += std::string("audio-interruption ") + (e.interruptionBegan ? "began" : "ended");
      break;
    case HostEvent::Kind::Keyboard: break;  // not written back: see LLVMFuzzerTestOneInput
  }
  return line + "\n";
}

// Compares phase, orientation, interruption flag and motion only for the kind that uses them,
// since a round trip need not preserve a field the line never spelled out. Time, kind, URL and
// touches are compared for every kind. Doubles must match exactly.
bool same(const HostEvent& a, const HostEvent& b) {
  if (a.time != b.time || a.kind != b.kind || a.url != b.url || a.touches.size() != b.touches.size()) return false;
  if (a.kind == HostEvent::Kind::Touch && a.phase != b.phase) return false;
  if (a.kind == HostEvent::Kind::Rotate && a.orientation != b.orientation) return false;
  if (a.kind == HostEvent::Kind::AudioInterruption && a.interruptionBegan != b.interruptionBegan) return false;
  if (a.kind == HostEvent::Kind::Motion)
    for (int i = 0; i < 9; ++i)
      if (a.motion[i] != b.motion[i]) return false;
  for (size_t i = 0; i < a.touches.size(); ++i)
    if (a.touches[i].id != b.touches[i].id || a.touches[i].x != b.touches[i].x || a.touches[i].y != b.touches[i].y)
      return false;
  return true;
}

// Zero needs its own test because fpclassify reports it as FP_ZERO, not FP_NORMAL. Subnormals,
// infinities and NaN give false.
bool normal(double v) { return v == 0 || std::fpclassify(v) == FP_NORMAL; }

}  // namespace

// First byte odd: the rest is a --screen argument; otherwise an events file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    qn::host::UIHostConfig config;
    const qn::host::UIHostConfig before = config;
    // A refused argument must leave width, height and scale as they were. Nothing is asserted
    // about the values of an accepted one.
    if (!qn::host::parseScreenArgument(text, config))
      qn::fuzz::check(config.screenWidth == before.screenWidth && config.screenHeight == before.screenHeight &&
                          config.screenScale == before.screenScale,
                      "screen: a refused argument changed the configuration", text);
    return 0;
  }
  // This marker entry shows whether a failed parse cleared, replaced or extended the list. It is
  // also why parsed events start at index 1 below.
  std::vector<HostEvent> events(1);  // something already there must stay untouched
  events[0].url = "kept";
  const bool ok = qn::host::parseHostEvents(text, "fuzz.events", events);
  if (!ok) {
    qn::fuzz::check(events.size() == 1 && events[0].url == "kept", "events: a failed parse appended or changed events");
    return 0;
  }
  std::string again;
  for (size_t i = 1; i < events.size(); ++i) {
    const HostEvent& e = events[i];
    qn::fuzz::check(std::isfinite(e.time) && e.time >= 0, "events: time not a finite non-negative number");
    // Cleared by a single number that would not read back: the time, a touch coordinate or a
    // motion value.
    bool writable = normal(e.time);
    for (const auto& t : e.touches) writable = writable && normal(t.x) && normal(t.y);
    if (e.kind == HostEvent::Kind::Motion)
      for (double v : e.motion) writable = writable && normal(v);
    // Keyboard lines carry percent-encoded text; their parsing is covered by the text-input target.
    if (e.kind == HostEvent::Kind::Keyboard) return 0;
    // Gives up the whole input instead of leaving out one event, because the count check and the
    // index pairing below need every event to be in the rewritten text.
    if (!writable) return 0;  // subnormal numbers do not read back (strtod reports the underflow)
    again += write(e);
  }
  // Starts empty, without the marker entry, so back[i] pairs with events[i + 1] and the sizes
  // differ by one. If the source held no events, the rewritten text is empty and must still parse
  // successfully.
  std::vector<HostEvent> back;
  qn::fuzz::check(qn::host::parseHostEvents(again, "again.events", back), "events: written events do not parse", again);
  qn::fuzz::check(back.size() + 1 == events.size(), "events: count changed on a round trip");
  for (size_t i = 0; i < back.size(); ++i)
    qn::fuzz::check(same(back[i], events[i + 1]), "events: an event changed on a round trip", write(back[i]));
  return 0;
}

// The sink drops every log line, so refused inputs do not flood the output of a long run.
extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  // The leading zero byte is even and selects the events file. It is built with std::string(1,
  // '\0') because a zero inside a plain literal would end the text there.
  qn::fuzz::writeSeed(dir, "events",
                      std::string(1, '\0') +
                          "# a session\n0ms touch began 1:10,20 2:30.5,40\n16ms touch moved 1:11,21\n"
                          "0.5s touch ended 1:11,21 2:30,40\n1s rotate landscape-left\n1.5s resign-active\n"
                          "2s background\n2.5s foreground\n3s become-active\n3s memory-warning\n"
                          "4s open-url quarn://level?id=3\n5s terminate\n");
  // Names touch id 1 twice on one line.
  qn::fuzz::writeSeed(dir, "bad", std::string(1, '\0') + "1s touch began 1:1,1 1:2,2\n");
  // The leading 1 is odd, so the rest goes to parseScreenArgument, here with a scale and in the
  // next seed without one.
  qn::fuzz::writeSeed(dir, "screen", std::string(1, '\x01') + "390x844@3");
  qn::fuzz::writeSeed(dir, "screen-plain", std::string(1, '\x01') + "1024x768");
}
