#pragma once
// qn::network::HttpCookie: the HTTP client's own cookie jar tied to a cookie file in the Netscape
// cookie-file format. The client consults it only while a cookie file name is set, which nothing in the
// engine does: the jar is there for games that want cookies kept in a file of their own.
#include <mutex>
#include <string>
#include <vector>

namespace qn {
namespace network {

struct CookiesInfo {
  std::string domain;
  bool tailmatch{false};
  std::string path;
  bool secure{false};
  std::string name;
  std::string value;
  std::string expires;  // whole seconds since 1970 as decimal text; "0" without an expiry date
};

class HttpCookie {
 public:
  void setCookieFileName(const std::string& fileName) { _cookieFileName = fileName; }
  const std::string& getCookieFileName() const { return _cookieFileName; }

  // Fills the jar from the cookie file (lines in the format writeFile writes, LF or CRLF ended; comments
  // and malformed lines skipped, and lines holding a carriage return inside a field, which writeFile could
  // not keep, skipped with a warning). False when the file cannot be read.
  bool readFile();
  // The first record whose domain is empty or matches the URL's host (the host itself, or a dot-bounded
  // suffix of it); null when none does. The pointer stays valid until the jar changes.
  const CookiesInfo* getMatchCookie(const std::string& url) const;
  // Replaces the record of the same domain, path and name, or appends a new one.
  void updateOrAddCookie(CookiesInfo* cookie);
  // Writes the header and one line per record, byte for byte; a record with a tab, CR or LF in a field
  // cannot be kept in the format and is left out. Nothing when the file cannot be opened.
  void writeFile();

  std::vector<CookiesInfo> getCookies() const;

  // The host part of a URL text (lower case, without port or brackets); empty when there is none.
  static std::string hostOfUrl(const std::string& url);

 private:
  mutable std::mutex _mutex;
  std::string _cookieFileName;
  std::vector<CookiesInfo> _cookies;
};

}  // namespace network
}  // namespace qn
