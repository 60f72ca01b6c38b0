// The events file of `quarn run --events`: any text either parses into one event per event line, with
// finite times that are not negative, or is refused with one report per bad line ("events:<line>: ...")
// and nothing appended.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "uikit/UIHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<qn::host::HostEvent> events(1);  // what was there before must survive a refusal
  std::vector<std::string> errors;
  const bool ok = qn::host::parseHostEvents(text, "events", events, &errors);

  size_t lines = 0;
  size_t eventLines = 0;
  std::vector<std::string> names;  // each line's second word, the event's name
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    ++lines;
    line.erase(std::min(line.find('#'), line.size()));
    std::istringstream words(line);
    std::string first;
    std::string name;
    if (words >> first) ++eventLines;
    words >> name;
    names.push_back(name);
  }
  qn::fuzz::check(ok == errors.empty(), "events: the result disagrees with the reports");
  if (!ok) {
    qn::fuzz::check(events.size() == 1, "events: a refused text appended events");
    qn::fuzz::check(errors.size() <= eventLines, "events: more reports than event lines");
    for (const std::string& e : errors) {
      qn::fuzz::check(e.rfind("events:", 0) == 0 && e.find(": ", 7) != std::string::npos, "events: report without its line",
                      e);
      const long line = std::strtol(e.c_str() + 7, nullptr, 10);
      qn::fuzz::check(line >= 1 && static_cast<size_t>(line) <= lines, "events: report names no line of the text", e);
      // An unknown event names the word: as it is when it is short and plain.
      const size_t at = e.find(": unknown event ");
      if (at == std::string::npos) continue;
      const std::string& name = names[static_cast<size_t>(line) - 1];
      const bool plain = name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '"' && c != '\\';
      });
      qn::fuzz::check(!name.empty() && (!plain || e.compare(at + 16, std::string::npos, "\"" + name + "\"") == 0),
                      "events: an unknown event's report does not quote its name", e);
    }
    return 0;
  }
  qn::fuzz::check(events.size() == 1 + eventLines, "events: not one event per event line");
  for (size_t i = 1; i < events.size(); ++i) {
    qn::fuzz::check(std::isfinite(events[i].time) && events[i].time >= 0, "events: a time that is not a time");
  }
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::writeSeed(dir, "session", "# a short session\n"
                                      "100ms touch began 1:100,200 2:300.5,400\n"
                                      "120ms touch moved 1:110,210\n"
                                      "140ms touch ended 1:110,210 2:300.5,400\n"
                                      "200ms rotate landscape-left\n"
                                      "250ms memory-warning\n"
                                      "1.5s open-url quarn://x\n"
                                      "2s terminate\n");
  qn::fuzz::writeSeed(dir, "bad-lines", "10ms jump\n30 terminate\n40ms rotate sideways\n10ms touch began 1:1,1 1:2,2\n");
}
