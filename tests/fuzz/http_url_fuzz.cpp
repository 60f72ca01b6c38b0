// URL texts from scripts and servers: the URL session's URL parser and the cookie jar's host reading and
// matching. Whatever parses must have a scheme; http and https URLs must have a host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/NSURLSession.h"
#include "network/HttpCookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto url = foundation::NSURL::URLWithString(text)) {
    if (url->scheme().empty()) std::abort();
    if ((url->scheme() == "http" || url->scheme() == "https") && url->host().empty()) std::abort();
    if (url->port() < 0 || url->port() > 65535) std::abort();
  }
  const std::string host = qn::network::HttpCookie::hostOfUrl(text);
  qn::network::HttpCookie jar;
  qn::network::CookiesInfo info;
  info.domain = "example.com";
  info.name = "n";
  jar.updateOrAddCookie(&info);
  const qn::network::CookiesInfo* match = jar.getMatchCookie(text);
  // A match means the host is example.com or ends with ".example.com".
  if (match != nullptr && host != "example.com" &&
      (host.size() < 12 || host.compare(host.size() - 12, 12, ".example.com") != 0)) {
    std::abort();
  }
  return 0;
}
