// Response heads from a server: each input line goes through the URL session's head parser, the cookies
// its fields define are made for a fixed URL and stored, the framing check judges its lengths, a refused
// range's Content-Range is read for the file's length, and the
// XMLHttpRequest reads the same lines as its header text. Nothing may read outside the input; parsed values must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bindings/manual/jsb_xmlhttprequest.h"
#include "foundation/NSHTTPCookie.h"
#include "foundation/NSURLSession.h"
#include "foundation/NSURLSessionDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  foundation::NSHTTPHeaderFields fields;
  XMLHttpRequest xhr;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    const std::string line = text.substr(start, end - start);
    long code = -1;
    const foundation::HeaderLineKind kind = foundation::parseResponseHeaderLine(line.data(), line.size(), &fields, &code);
    if (kind == foundation::HeaderLineKind::STATUS && (code != 0 && (code < 100 || code > 999))) std::abort();
    // Only a line of nothing but its ending ends the head.
    if ((kind == foundation::HeaderLineKind::END) != (line.find_first_not_of("\r\n") == std::string::npos)) {
      std::abort();
    }
    if (!line.empty()) xhr.onResponseHeaderLine(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  for (const auto& f : fields.fields()) {
    if (f.first.empty() || f.first.find(':') != std::string::npos) std::abort();
  }
  // The framing check judges every head; one without a length frames its body one way at most.
  const bool framed = foundation::responseFramingValid(fields);
  if (!framed && fields.valueForField("Content-Length") == nullptr) std::abort();
  if (!framed && fields.valueForField("Transfer-Encoding") != nullptr) std::abort();
  // A refused range's file length (a 416's "bytes */N") is read from that form only, and never negative.
  const std::string* range = fields.valueForField("Content-Range");
  const int64_t total = foundation::unsatisfiedRangeTotal(range);
  if (total < -1) std::abort();
  if (total >= 0 && (range == nullptr || range->compare(0, 8, "bytes */") != 0)) std::abort();
  static const auto url = foundation::NSURL::URLWithString("https://a.example.com/path/page");
  foundation::NSHTTPCookieStorage storage;
  for (const auto& c : foundation::NSHTTPCookie::cookiesWithResponseHeaderFields(fields, *url)) {
    // A cookie stored for this URL never names a domain the host is not inside.
    if (!foundation::cookieDomainMatches(url->host(), c->domain())) std::abort();
    storage.setCookie(c);
  }
  storage.cookieHeaderForURL(*url);
  xhr.getAllResponseHeaders();
  return 0;
}
