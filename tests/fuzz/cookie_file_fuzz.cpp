// The HTTP client's cookie file (the Netscape format), read from whatever is on disk. Properties: every
// record read has no tab, carriage return or line feed in a field; writing the jar and reading it back
// gives the same records, every one (the writer keeps every byte, a zero byte too); a second write gives
// the same file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "network/HttpCookie.h"

namespace {

std::string gDir;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool same(const qn::network::CookiesInfo& a, const qn::network::CookiesInfo& b) {
  return a.domain == b.domain && a.tailmatch == b.tailmatch && a.path == b.path && a.secure == b.secure &&
         a.name == b.name && a.value == b.value && a.expires == b.expires;
}

}  // namespace

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  char pattern[] = "/tmp/quarn-cookie-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gDir = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = gDir + "/in.txt";
  const std::string out = gDir + "/out.txt";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qn::network::HttpCookie jar;
  jar.setCookieFileName(in);
  qn::fuzz::check(jar.readFile(), "cookie: an existing file could not be read");
  const auto records = jar.getCookies();
  for (const auto& c : records) {
    for (const std::string* field : {&c.domain, &c.path, &c.expires, &c.name, &c.value}) {
      qn::fuzz::check(field->find_first_of("\t\r\n") == std::string::npos,
                      "cookie: a field holds a tab, carriage return or line feed");
    }
  }
  jar.setCookieFileName(out);
  jar.writeFile();
  const std::string written = readAll(out);
  qn::network::HttpCookie again;
  again.setCookieFileName(out);
  qn::fuzz::check(again.readFile(), "cookie: the written file could not be read");
  const auto back = again.getCookies();
  qn::fuzz::check(back.size() == records.size(), "cookie: a record was lost on the round trip");
  for (size_t k = 0; k < records.size() && k < back.size(); ++k) {
    qn::fuzz::check(same(records[k], back[k]), "cookie: a record changed on the round trip", records[k].name);
  }
  again.writeFile();
  qn::fuzz::check(readAll(out) == written, "cookie: a second write differs");
  std::remove(in.c_str());
  std::remove(out.c_str());
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::writeSeed(dir, "jar",
                      std::string("# Netscape HTTP Cookie File\n\n.example.com\tTRUE\t/\tTRUE\t4116219494\tsid\tv 1\n"
                                  "host.org\tFALSE\t/p\tFALSE\t0\tx\ty\r\n") +
                          qn::fuzz::literalBytes("a.org\tTRUE\t/\tFALSE\t0\tn\0m\tz\n"));
}
