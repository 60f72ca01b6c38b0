// The events file and the preferred languages.
//
// Events file: one event per line; "#" starts a comment; blank lines are skipped.
//   <time> <event> [arguments]
// <time> is a number with the unit "ms" or "s" ("250ms", "1.5s"), counted from the start of the loop on
// the host clock (the virtual clock in fast mode, so runs are repeatable). Lines need not be sorted; events
// at the same time keep their order in the file.
//   touch began|moved|ended|cancelled <id>:<x>,<y> [<id>:<x>,<y> ...]   window points; <id> names a finger
//   rotate portrait|portrait-upside-down|landscape-left|landscape-right
//   resign-active | become-active | background | foreground | terminate | memory-warning
//   open-url <url>
//   key type|paste|compose <text> | key commit [<text>] | key delete [<n>] | key return | key confirm
//       keyboard input to the first responder (UIHostKeyboard); <text> is percent-encoded UTF-8
//   audio-interruption began|ended      another audio session takes the device, or gives it back
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Log.h"
#include "uikit/UIHostInternal.h"

using namespace qn::host;

namespace {

bool parseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || !end || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseTime(const std::string& word, double& seconds) {
  double v = 0;
  if (word.size() > 2 && word.compare(word.size() - 2, 2, "ms") == 0) {
    if (!parseNumber(word.substr(0, word.size() - 2), v)) return false;
    v /= 1000.0;
  } else if (word.size() > 1 && word.back() == 's') {
    if (!parseNumber(word.substr(0, word.size() - 1), v)) return false;
  } else {
    return false;
  }
  if (v < 0) return false;
  seconds = v;
  return true;
}

// A word of the file as a report quotes it: between double quotes, control characters, quotes and backslashes
// escaped (so the report stays one line of text), and a long word cut at a character boundary.
std::string quotedWord(const std::string& word) {
  constexpr size_t kMost = 64;
  size_t end = word.size();
  if (end > kMost) {
    end = kMost;
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;  // not inside a character
  }
  std::string out = "\"";
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (end < word.size()) out += "...";
  return out;
}

// "<id>:<x>,<y>"
bool parseTouchPoint(const std::string& word, TouchPoint& tp) {
  size_t colon = word.find(':');
  size_t comma = word.find(',', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || comma == std::string::npos || colon == 0) return false;
  std::string id = word.substr(0, colon);
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  if (id.size() > 9) return false;
  double x = 0, y = 0;
  if (!parseNumber(word.substr(colon + 1, comma - colon - 1), x) || !parseNumber(word.substr(comma + 1), y)) return false;
  tp.id = std::strtol(id.c_str(), nullptr, 10);
  tp.x = x;
  tp.y = y;
  return true;
}

}  // namespace

bool qn::host::parseHostEvents(const std::string& text, const std::string& sourceName, std::vector<HostEvent>& out,
                               std::vector<std::string>* errors) {
  std::vector<HostEvent> parsed;
  std::istringstream in(text);
  int lineNo = 0;
  bool ok = true;
  // Every bad line is reported, so one pass over the file shows all that needs mending.
  auto fail = [&](const std::string& reason) {
    std::string report = sourceName + ":" + std::to_string(lineNo) + ": " + reason;
    if (errors != nullptr) {
      errors->push_back(std::move(report));
    } else {
      QN_LOGE("%s", report.c_str());
    }
    ok = false;
    return false;
  };
  // One line: false when it is bad (reported through fail), true when it is good or blank.
  auto parseLine = [&](std::string line) -> bool {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string timeWord, name;
    if (!(words >> timeWord)) return true;
    HostEvent ev;
    if (!parseTime(timeWord, ev.time)) return fail("bad time (expected a number with ms or s)");
    if (!(words >> name)) return fail("missing event name");
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    using K = HostEvent::Kind;
    if (name == "touch") {
      ev.kind = K::Touch;
      if (args.size() < 2) return fail("touch needs a phase and at least one point");
      static const std::pair<const char*, UITouchPhase> phases[] = {{"began", UITouchPhaseBegan},
                                                                     {"moved", UITouchPhaseMoved},
                                                                     {"ended", UITouchPhaseEnded},
                                                                     {"cancelled", UITouchPhaseCancelled}};
      bool known = false;
      for (const auto& p : phases) {
        if (args[0] == p.first) {
          ev.phase = p.second;
          known = true;
        }
      }
      if (!known) return fail("unknown touch phase " + quotedWord(args[0]));
      for (size_t i = 1; i < args.size(); ++i) {
        TouchPoint tp;
        if (!parseTouchPoint(args[i], tp)) return fail("bad touch point (expected id:x,y)");
        for (const auto& other : ev.touches) {
          if (other.id == tp.id) return fail("the same finger twice in one touch event");
        }
        ev.touches.push_back(tp);
      }
    } else if (name == "rotate") {
      ev.kind = K::Rotate;
      static const std::pair<const char*, UIInterfaceOrientation> orientations[] = {
          {"portrait", UIInterfaceOrientationPortrait},
          {"portrait-upside-down", UIInterfaceOrientationPortraitUpsideDown},
          {"landscape-left", UIInterfaceOrientationLandscapeLeft},
          {"landscape-right", UIInterfaceOrientationLandscapeRight}};
      if (args.size() != 1) return fail("rotate needs one orientation");
      bool known = false;
      for (const auto& o : orientations) {
        if (args[0] == o.first) {
          ev.orientation = o.second;
          known = true;
        }
      }
      if (!known) return fail("unknown orientation " + quotedWord(args[0]));
    } else if (name == "key") {
      ev.kind = K::Keyboard;
      std::string reason;
      if (!parseKeyboardEventArguments(args, ev, reason)) return fail(reason);
    } else if (name == "motion") {
      ev.kind = K::Motion;
      if (args.size() != 3) return fail("motion needs user acceleration, gravity and rotation (each x,y,z)");
      for (size_t i = 0; i < 3; ++i) {
        const std::string& w = args[i];
        const size_t c1 = w.find(',');
        const size_t c2 = c1 == std::string::npos ? std::string::npos : w.find(',', c1 + 1);
        if (c2 == std::string::npos || w.find(',', c2 + 1) != std::string::npos ||
            !parseNumber(w.substr(0, c1), ev.motion[i * 3]) ||
            !parseNumber(w.substr(c1 + 1, c2 - c1 - 1), ev.motion[i * 3 + 1]) ||
            !parseNumber(w.substr(c2 + 1), ev.motion[i * 3 + 2])) {
          return fail("bad motion triple (expected x,y,z)");
        }
      }
    } else if (name == "audio-interruption") {
      ev.kind = K::AudioInterruption;
      if (args.size() != 1 || (args[0] != "began" && args[0] != "ended")) {
        return fail("audio-interruption needs began or ended");
      }
      ev.interruptionBegan = args[0] == "began";
    } else if (name == "open-url") {
      ev.kind = K::OpenURL;
      if (args.size() != 1) return fail("open-url needs one URL");
      ev.url = args[0];
    } else {
      static const std::pair<const char*, K> simple[] = {{"resign-active", K::ResignActive},
                                                         {"become-active", K::BecomeActive},
                                                         {"background", K::EnterBackground},
                                                         {"foreground", K::EnterForeground},
                                                         {"terminate", K::Terminate},
                                                         {"memory-warning", K::MemoryWarning}};
      bool known = false;
      for (const auto& e : simple) {
        if (name == e.first) {
          ev.kind = e.second;
          known = true;
        }
      }
      if (!known) return fail("unknown event " + quotedWord(name));
      if (!args.empty()) return fail("unexpected arguments");
    }
    parsed.push_back(std::move(ev));
    return true;
  };
  for (std::string raw; std::getline(in, raw);) {
    ++lineNo;
    parseLine(raw);
  }
  if (!ok) return false;
  out.insert(out.end(), parsed.begin(), parsed.end());
  return true;
}

bool UIHost::loadEventsFile(const std::string& path, std::vector<std::string>* errors) {
  auto refuse = [&](const std::string& why) {
    std::string report = "host: cannot read events file " + path + ": " + why;
    if (errors != nullptr) {
      errors->push_back(std::move(report));
    } else {
      QN_LOGE("%s", report.c_str());
    }
    return false;
  };
  std::error_code ec;
  // A directory opens as a stream on this system and reads as nothing: it is refused, not taken for an
  // empty file.
  if (std::filesystem::is_directory(path, ec)) return refuse("it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return refuse("read error");
  std::vector<HostEvent> events;
  if (!parseHostEvents(text.str(), path, events, errors)) return false;
  scheduleEvents(events);
  return true;
}

// ---- languages ----

namespace {

bool allAlpha(const std::string& s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return !s.empty();
}
bool allDigit(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// "zh_TW.UTF-8@x" -> "zh-Hant-TW"; "" for what is not a locale name.
std::string toLanguageTag(std::string entry) {
  size_t cut = entry.find_first_of(".@");
  if (cut != std::string::npos) entry.erase(cut);
  if (entry.empty() || entry == "C" || entry == "POSIX") return {};
  std::string lang = entry, region;
  size_t sep = entry.find_first_of("_-");
  if (sep != std::string::npos) {
    lang = entry.substr(0, sep);
    region = entry.substr(sep + 1);
  }
  if (lang.size() < 2 || lang.size() > 3 || !allAlpha(lang)) return {};
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!region.empty()) {
    bool ok = (region.size() == 2 && allAlpha(region)) || (region.size() == 3 && allDigit(region));
    if (!ok) return {};
    for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (lang == "zh") {  // the platform always names the script of Chinese
    bool traditional = region == "TW" || region == "HK" || region == "MO";
    lang += traditional ? "-Hant" : "-Hans";
  }
  return region.empty() ? lang : lang + "-" + region;
}

}  // namespace

std::vector<std::string> qn::host::languagesFromEnvironment(const char* language, const char* lang) {
  std::vector<std::string> out;
  auto add = [&](const std::string& entry) {
    std::string tag = toLanguageTag(entry);
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  };
  if (language) {
    std::string list = language;
    size_t start = 0;
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (lang) add(lang);
  if (out.empty()) out.push_back("en");
  return out;
}

std::vector<std::string> qn::host::preferredLanguages() {
  const auto& configured = detail::state().config.languages;
  if (!configured.empty()) return configured;
  return languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LANG"));
}
