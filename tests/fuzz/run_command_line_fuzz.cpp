// The command line of `quarn run` (game/RunOptions.cpp), words from a CI job or a developer's shell.
// Properties: a run comes with a bundle and values inside their documented ranges, its screen no larger in
// pixels than the device's largest texture; an error names what was wrong; help asks for nothing else; the
// same words parse the same way twice.
#include <cmath>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "game/RunOptions.h"
#include "metal/MTLDevice.h"

// Cuts the input into at most 16 words, parses them and checks the result by its outcome. The
// words are parsed twice into separate options and error strings, so state kept between calls
// would show as a different outcome or message; the two sets of options are not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  std::vector<std::string> words;
  while (!in.empty() && words.size() < 16) words.push_back(in.text(64));
  qn::game::RunOptions options;
  std::string error;
  const qn::game::ParseOutcome outcome = qn::game::parseRunOptions(words, options, error);
  qn::game::RunOptions again;
  std::string againError;
  qn::fuzz::check(qn::game::parseRunOptions(words, again, againError) == outcome && againError == error,
                  "cli: the same words parsed differently", error);
  switch (outcome) {
    case qn::game::ParseOutcome::Error:
      qn::fuzz::check(!error.empty(), "cli: an error with no message");
      break;
    // Help is held only to the repeatability check above; its error text and options are not
    // looked at.
    case qn::game::ParseOutcome::Help:
      break;
    case qn::game::ParseOutcome::Run: {
      qn::fuzz::check(error.empty(), "cli: a run with an error message", error);
      // The bundle must equal one whole word, so a name the parser trimmed or joined fails unless
      // that exact word was also given.
      bool named = false;
      for (const std::string& w : words) named = named || w == options.bundle;
      qn::fuzz::check(named, "cli: the bundle is not one of the words", options.bundle);
      qn::fuzz::check(options.frames >= -1 && options.frames <= 100000000, "cli: frames out of range");
      qn::fuzz::check(options.fps >= 0 && options.fps <= 1000, "cli: fps out of range");
      qn::fuzz::check(options.closeTimeout >= 0 && options.closeTimeout <= 3600, "cli: close timeout out of range");
      qn::fuzz::check(options.timeout >= 0 && options.timeout <= 86400, "cli: timeout out of range");
      // Zero passes on its own, outside the range: 1 to 15 fail and 16 is the smallest nonzero
      // limit.
      qn::fuzz::check(options.heapLimitMb == 0 || (options.heapLimitMb >= 16 && options.heapLimitMb <= 65536),
                      "cli: heap limit out of range");
      // Counts of -1 and 0 are exempt, and are tested first because -1 cast to uint64_t would
      // become a huge limit.
      qn::fuzz::check(options.frames <= 0 || options.host.frameLimit == static_cast<uint64_t>(options.frames),
                      "cli: the frame limit does not follow --frames");
      // A 390x844 screen at scale 3 is 1170x2532 pixels; each side is compared separately, with
      // any fraction dropped.
      const auto scale = static_cast<float>(options.host.screenScale);
      const auto largest = static_cast<double>(MTLHostLargestTextureSide(MTLHostGetConfig()));
      qn::fuzz::check(std::trunc(options.host.screenWidth * scale) <= largest &&
                          std::trunc(options.host.screenHeight * scale) <= largest,
                      "cli: a screen larger in pixels than the device's largest texture");
      break;
    }
  }
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using qn::fuzz::literalBytes;
  qn::fuzz::writeSeed(dir, "run", literalBytes("game\0--fast\0--frames\0600\0--fail-on-error\0"));
  // Some literals are split after \0 because an octal escape takes up to three digits: joined, \0
  // and 30 would become the single character \030.
  qn::fuzz::writeSeed(dir, "values", literalBytes("--screen=390x844@3\0g\0--close-timeout\0" "0.5\0--timeout\0" "30\0"));
  qn::fuzz::writeSeed(dir, "more", literalBytes("--heap-limit\0" "64\0--events\0e.txt\0--dump-frame\0f.png\0--\0-x\0"));
  qn::fuzz::writeSeed(dir, "bad", literalBytes("--fps\0" "0\0a\0b\0--nope\0"));
  qn::fuzz::writeSeed(dir, "screens", literalBytes("--screen\0" "6000x6000@3\0g\0--screen=16384x16384@1\0"));
}
