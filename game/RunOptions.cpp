/*
 * Turns the words after "run" into RunOptions in a single pass from left to right, and holds the
 * help texts. Each option takes its value through small lambdas that share the loop index, then
 * hands it to a strict reader that checks form and range before storing it. The first mistake
 * stops the pass with a message in error, while a help request stops it without one. Checks that
 * need the whole line, such as a missing bundle, come after the loop.
 */
#include "game/RunOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "metal/MTLDevice.h"

namespace qn {
namespace game {

namespace {

// Reads a decimal whole number within min and max, both inclusive. out is written only on success,
// so a refused value leaves the earlier setting or default alone.
bool parseInteger(const std::string& text, long long min, long long max, long long& out) {
  // strtoll by itself would accept leading spaces and a sign; the digit test refuses " 5", "+5"
  // and "-5" before it runs.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoll reports overflow only through errno and does not clear it on success, so a stale value
  // must go first. For "99999999999999999999" it returns the largest long long and sets ERANGE,
  // which the test below refuses.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// The fractional counterpart of parseInteger, again with inclusive bounds and out written only on
// success.
bool parseSeconds(const std::string& text, double min, double max, double& out) {
  // Allowing only digits and dots keeps out forms strtod knows but the options do not: signs,
  // exponents such as "1e3", hexadecimal, "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The end test catches what the character test lets through: "1.2.3" stops at the second dot,
  // and "." converts nothing, so end still points at the dot.
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
  out = v;
  return true;
}

// Stream formatting drops trailing zeros, so messages read "0.5" or "16384" where std::to_string
// would give "16384.000000". It keeps six significant digits.
std::string decimal(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// A screen the device can draw: of the form, within the host's screens, and no larger in pixels than the
// device's largest texture (the frame it draws into is one). False with error empty for a malformed value,
// else with error saying what is too large.
bool readScreen(const std::string& value, qn::host::UIHostConfig& host, std::string& error) {
  // Parsing goes into a copy, and host is replaced only after every check has passed, so a refused
  // screen leaves the previous one whole.
  qn::host::UIHostConfig screen = host;
  switch (qn::host::readScreenArgument(value, screen)) {
    case qn::host::ScreenArgument::Malformed:
      return false;
    case qn::host::ScreenArgument::OutOfRange:
      error = "--screen " + value + " is out of range: a screen has sides of 1 to " +
              decimal(qn::host::kLargestScreenSide) + " points and a scale above 0, at most " +
              decimal(qn::host::kLargestScreenScale);
      return false;
    case qn::host::ScreenArgument::Ok:
      break;
  }
  // As the view sizes its drawable: points times the scale (a float), truncated.
  const auto scale = static_cast<float>(screen.screenScale);
  // For 390x844@3 this gives 1170 by 2532 pixels, and each side is compared with the texture limit
  // on its own. A side exactly at the limit is accepted.
  const double wide = std::trunc(screen.screenWidth * scale);
  const double high = std::trunc(screen.screenHeight * scale);
  // The limit comes from the host configuration in force while the command line is parsed.
  const double largest = static_cast<double>(MTLHostLargestTextureSide(MTLHostGetConfig()));
  if (wide > largest || high > largest) {
    error = "--screen " + value + " is " + decimal(wide) + "x" + decimal(high) + " pixels, larger than the " +
            decimal(largest) + " pixels a side of the device's largest texture";
    return false;
  }
  host = screen;
  return true;
}

}  // namespace

// When an option is repeated the last value wins, but a second bundle is an error. On Error or
// Help, out keeps what was read before the stop, so it is complete only on Run. The caller passes
// error in empty: nothing here clears it, and the handling of --screen tests whether it is empty.
ParseOutcome parseRunOptions(const std::vector<std::string>& args, RunOptions& out, std::string& error) {
  bool bundleGiven = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    // An empty word and a lone "-" count as the bundle, as does any word after "--", even one like
    // "--fast". Since the bundle may thus be an empty string, bundleGiven records that one was
    // seen instead of testing out.bundle.
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      if (bundleGiven) {
        error = "more than one bundle given: \"" + out.bundle + "\" and \"" + word + "\"";
        return ParseOutcome::Error;
      }
      out.bundle = word;
      bundleGiven = true;
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Returns at once: later words are not checked and no bundle is needed, but a mistake earlier
    // on the line has already been reported.
    if (word == "--help" || word == "-h") return ParseOutcome::Help;
    // "--name=value" or "--name value".
    std::string name = word;
    std::string value;
    bool inlineValue = false;
    // Only the first '=' splits, so "--events=a=b.txt" has the value "a=b.txt". inlineValue is
    // kept apart from value because "--events=" gives an empty value that must not be filled from
    // the next word.
    size_t eq = word.find('=');
    if (eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      inlineValue = true;
    }
    // For options without a value: "--fast=1" is refused, whatever follows the '='.
    auto flag = [&](bool& target) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    // Leaves the option's value in value, from either spelling. It fails only when the line ends
    // after the name; what describes the expected value for that message.
    auto takeValue = [&](const char* what) {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = name + " needs " + what;
        return false;
      }
      // Advancing i, captured by reference, keeps the loop from reading the value again as a word
      // of its own. The next word is taken even if it starts with '-': "--frames -5" reaches
      // parseInteger and is refused there with the value quoted.
      value = args[++i];
      return true;
    };
    // Returns the outcome as well as setting error, so a branch can report and leave in one
    // statement.
    auto bad = [&](const char* what) {
      error = name + " needs " + what + ", not \"" + value + "\"";
      return ParseOutcome::Error;
    };
    if (name == "--fast") {
      if (!flag(out.host.fastMode)) return ParseOutcome::Error;
    } else if (name == "--fail-on-error") {
      if (!flag(out.failOnError)) return ParseOutcome::Error;
    } else if (name == "--frames") {
      const char* what = "a whole number of frames from 0 to 100000000";
      if (!takeValue(what)) return ParseOutcome::Error;
      if (!parseInteger(value, 0, 100000000, out.frames)) return bad(what);
    } else if (name == "--fps") {
      // The display never runs faster than the screen refreshes: a rate above it is refused, not served
      // by raising the screen's.
      const long most = out.host.maximumFramesPerSecond;
      // Kept in a named string because the bound is known only at run time, and both lambdas below
      // are handed a pointer into it.
      const std::string what = "a whole number of frames per second from 1 to " + std::to_string(most) +
                               " (the screen's rate is the most)";
      // parseInteger writes a long long while out.fps is a long; the range check against most,
      // itself a long, makes the later narrowing lossless.
      long long v = 0;
      if (!takeValue(what.c_str())) return ParseOutcome::Error;
      if (!parseInteger(value, 1, most, v)) return bad(what.c_str());
      out.fps = static_cast<long>(v);
    } else if (name == "--screen") {
      const char* what = "a size in points WxH or WxH@SCALE (390x844@3)";
      if (!takeValue(what)) return ParseOutcome::Error;
      // An empty error means the value was malformed and gets the general message; otherwise
      // readScreen has already said what is too large.
      if (!readScreen(value, out.host, error)) return error.empty() ? bad(what) : ParseOutcome::Error;
      out.host.nativeScale = 0;
    } else if (name == "--events") {
      if (!takeValue("a file")) return ParseOutcome::Error;
      // Reached with an empty value by "--events=" or an empty word. An empty path is refused here
      // because an empty eventsFile is also the default, so the option would look as if it had not
      // been given.
      if (value.empty()) return bad("a file");
      out.eventsFile = value;
    } else if (name == "--dump-frame") {
      if (!takeValue("a PNG file to write")) return ParseOutcome::Error;
      if (value.empty()) return bad("a PNG file to write");
      out.dumpFrame = value;
    } else if (name == "--api-dump") {
      if (!takeValue("a file to write")) return ParseOutcome::Error;
      if (value.empty()) return bad("a file to write");
      out.apiDump = value;
    } else if (name == "--close-timeout") {
      const char* what = "a number of seconds from 0 to 3600";
      if (!takeValue(what)) return ParseOutcome::Error;
      if (!parseSeconds(value, 0, 3600, out.closeTimeout)) return bad(what);
    } else if (name == "--heap-limit") {
      const char* what = "a whole number of megabytes from 16 to 65536";
      if (!takeValue(what)) return ParseOutcome::Error;
      if (!parseInteger(value, 16, 65536, out.heapLimitMb)) return bad(what);
    } else if (name == "--http-body-limit") {
      const char* what = "a whole number of megabytes from 1 to 512";
      if (!takeValue(what)) return ParseOutcome::Error;
      if (!parseInteger(value, 1, 512, out.httpBodyLimitMb)) return bad(what);
    } else if (name == "--timeout") {
      const char* what = "a number of seconds above 0, at most 86400";
      if (!takeValue(what)) return ParseOutcome::Error;
      // The lower bound of parseSeconds is inclusive, so 0 passes it and needs the second test. It
      // must be refused because a timeout of 0 means none.
      if (!parseSeconds(value, 0, 86400, out.timeout) || out.timeout <= 0) return bad(what);
    } else {
      error = "unknown option " + name;
      return ParseOutcome::Error;
    }
  }
  // Checked after the loop because the bundle may come after the options; a bad option is
  // therefore reported before a missing bundle.
  if (!bundleGiven) {
    error = "no bundle given: quarn run BUNDLE_DIR";
    return ParseOutcome::Error;
  }
  // Only a positive count becomes a frame limit. Casting the default -1 to unsigned would give an
  // enormous limit, and 0, start-up only, stays readable in out.frames alone.
  if (out.frames > 0) out.host.frameLimit = static_cast<uint64_t>(out.frames);
  return ParseOutcome::Run;
}

const char* usageText() {
  return "usage: quarn run BUNDLE_DIR [options]   (quarn run --help lists them)\n"
         "       quarn --help | --version\n";
}

// The adjacent literals join into one string with static storage, so callers may keep the pointer
// and must not free it.
const char* mainHelpText() {
  return "quarn: runs a game bundle headless, the way the phone runs it.\n"
         "\n"
         "usage: quarn run BUNDLE_DIR [options]   run a game (the options follow)\n"
         "       quarn --version                  print the version\n"
         "       quarn --help                     print this help\n"
         "\n"
         "A bundle is a directory holding main.js, service.json and jsb-adapter/web-adapter.js;\n"
         "docs/SCRIPTING.md is the guide to writing one.\n";
}

// The ranges, defaults and exit codes are fixed text that nothing ties to the code. A change to a
// bound in parseRunOptions, a default in RunOptions or a value of ExitCode has to be repeated here
// by hand.
const char* runHelpText() {
  return "usage: quarn run BUNDLE_DIR [options]   (options and the bundle in any order)\n"
         "\n"
         "Options:\n"
         "  --frames N           end after N frames; 0 runs the start-up scripts only\n"
         "  --fps N              ask for N frames per second, 1 to 60 (the screen's rate is the most)\n"
         "  --fast               run frames back to back on a virtual clock (scripts see its time)\n"
         "  --screen WxH[@S]     screen size in points and scale (default 390x844@3)\n"
         "  --events FILE        play an events file: touches, rotation, life cycle, terminate\n"
         "  --dump-frame FILE    save the last presented frame as PNG at the end\n"
         "  --api-dump FILE      write the script API's member signatures at the first frame (scripts/apidoc)\n"
         "  --close-timeout S    after a close, wait at most S seconds for the script's __exit() (default 5)\n"
         "  --timeout S          end the run after S seconds, stopping a script that is still running\n"
         "  --heap-limit MB      the script heap's limit in megabytes (default: the engine's own)\n"
         "  --http-body-limit MB the longest answer an HTTP request takes, in megabytes (default 512:\n"
         "                       the longest string a script can be handed); a longer one fails it\n"
         "  --fail-on-error      exit with 4 when any error was reported (script, failed binding call,\n"
         "                       engine, shader, missing image or sound, missing script hook) or any draw\n"
         "                       or dispatch was not executed by the Metal host layer\n"
         "  --help               print this help\n"
         "\n"
         "A run ends when:\n"
         "  - the frame limit is reached, or an events file's terminate line comes;\n"
         "  - a script calls __exit() (after its current frame);\n"
         "  - a script called __close() and then __exit(), or the close bound ran out;\n"
         "  - a start-up script (jsb-adapter/web-adapter.js, main.js) failed;\n"
         "  - --timeout ran out (a run that has not ended 5 s later, held in a native call, ends there);\n"
         "  - a script still ran when the close bound ran out (it is stopped);\n"
         "  - the script heap reached its limit (the script is stopped);\n"
         "  - SIGINT or SIGTERM came (a script still running 1 s later, a close handler too, is stopped; a main\n"
         "    thread that does not come back for 6 s, held in a native call, ends the process; a second one ends at\n"
         "    once).\n"
         "Every end prints the summary, \"quarn: run ended: WHY; exit code N\" last (docs/SCRIPTING.md).\n"
         "Errors thrown later (gameTick, event handlers) are reported and the game keeps running;\n"
         "the summary lines count them, and the \"errors:\" line counts every kind by itself.\n"
         "\n"
         "Exit codes:\n"
         "  0  the run ended as asked\n"
         "  1  the game could not start (bundle, start-up script) or --dump-frame was not saved\n"
         "  2  bad command line, unusable events file or --dump-frame path\n"
         "  3  --timeout ran out\n"
         "  4  --fail-on-error and errors were reported, or draws or dispatches not executed\n"
         "  5  a script (a close handler) still ran when --close-timeout (at least 1 s) ran out after the close\n"
         "  6  the script heap reached its limit (--heap-limit), or the system refused the engine memory\n"
         "  130, 143  SIGINT or SIGTERM ended the run (128 plus the signal's number)\n"
         "\n"
         "Events file: one event per line, \"<time> <event> [args]\", time as 250ms or 1.5s from the start:\n"
         "  touch began|moved|ended|cancelled ID:X,Y [...]   rotate portrait|landscape-left|...\n"
         "  resign-active  become-active  background  foreground  memory-warning  terminate\n"
         "  open-url URL   (the full format is in docs/HOST.md and docs/SCRIPTING.md)\n";
}

}  // namespace game
}  // namespace qn
