/*
 * Turns cookie text into NSHTTPCookie objects, keeps them in one process-wide store and picks
 * those that go with a request. Response fields are split into single cookies, each parsed against
 * the URL that sent it, and a cookie whose domain does not cover that host is dropped. The store
 * holds at most one cookie per name, domain and path, and its list is touched only under its
 * mutex. For a request the same domain and path rules run the other way, and the matches are
 * joined into one header value.
 */
#include "foundation/NSHTTPCookie.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "foundation/NSURLSession.h"

namespace foundation {

const char* const NSHTTPCookieName = "Name";
const char* const NSHTTPCookieValue = "Value";
const char* const NSHTTPCookiePath = "Path";
const char* const NSHTTPCookieDomain = "Domain";
const char* const NSHTTPCookieExpires = "Expires";
const char* const NSHTTPCookieSecure = "Secure";

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, which plain char
// can give for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

long nowSeconds() { return static_cast<long>(std::time(nullptr)); }

// "Wdy, DD Mon YYYY HH:MM:SS GMT" (and the dash form "DD-Mon-YYYY"); -1 when it does not parse.
long parseHttpDate(const std::string& text) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string s = text;
  // With dashes and commas blanked, one pattern reads both forms: "Wed, 09-Jun-2021 10:18:14 GMT"
  // becomes "Wed  09 Jun 2021 10:18:14 GMT", and a space in the pattern matches any run of blanks.
  for (char& c : s) {
    if (c == '-' || c == ',') c = ' ';
  }
  char wday[16] = {0};
  char mon[16] = {0};
  int day = 0;
  int year = 0;
  int hh = 0;
  int mm = 0;
  int ss = 0;
  if (std::sscanf(s.c_str(), "%15s %d %15s %d %d:%d:%d", wday, &day, mon, &year, &hh, &mm, &ss) != 7) return -1;
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    // Only the first three letters count, so "June" and "JUN" both give month 5.
    if (lower(std::string(mon).substr(0, 3)) == kMonths[i]) month = i;
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 0 || day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60) return -1;
  // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970.
  if (year < 100) year += year < 70 ? 2000 : 1900;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
  return static_cast<long>(timegm(&tm));
}

// The default path of a cookie: the request path up to, not including, its last '/'.
std::string defaultPath(const std::string& urlPath) {
  if (urlPath.empty() || urlPath[0] != '/') return "/";
  const size_t slash = urlPath.rfind('/');
  // "/docs/a/index.html" gives "/docs/a", while "/index.html" gives "/" because an empty path must
  // not come out.
  return slash == 0 ? "/" : urlPath.substr(0, slash);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  // The prefix must end at a segment boundary: "/docs" covers "/docs/a" but not "/docsearch". Here
  // requestPath is longer than cookiePath, since equal paths have returned already, so the index
  // is in range.
  return (!cookiePath.empty() && cookiePath.back() == '/') || requestPath[cookiePath.size()] == '/';
}

// Splits a combined "Set-Cookie" value at the commas that start a new cookie ("a=1, b=2"), not those
// inside an expiry date ("Expires=Wed, 09 Jun 2021 ...").
std::vector<std::string> splitCombinedSetCookie(const std::string& combined) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < combined.size(); ++i) {
    if (combined[i] != ',') continue;
    size_t j = i + 1;
    while (j < combined.size() && combined[j] == ' ') ++j;
    size_t k = j;
    while (k < combined.size() && combined[k] != '=' && combined[k] != ';' && combined[k] != ',' &&
           combined[k] != ' ') {
      ++k;
    }
    // A comma starts a new cookie only when a non-empty token running straight into '=' follows.
    // In "a=1, b=2" the token "b" qualifies; after "Wed," the token "09" stops at a blank, so the
    // date stays whole.
    if (k < combined.size() && k > j && combined[k] == '=') {
      out.push_back(combined.substr(start, i - start));
      start = j;
    }
  }
  out.push_back(combined.substr(start));
  return out;
}

}  // namespace

bool cookieDomainMatches(const std::string& hostText, const std::string& domainText) {
  std::string host = lower(hostText);
  std::string domain = lower(domainText);
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  if (domain.empty() || host.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieWithProperties(const std::map<std::string, std::string>& p) {
  auto get = [&p](const char* key) -> const std::string* {
    auto it = p.find(key);
    return it == p.end() ? nullptr : &it->second;
  };
  const std::string* name = get(NSHTTPCookieName);
  const std::string* domain = get(NSHTTPCookieDomain);
  const std::string* path = get(NSHTTPCookiePath);
  if (name == nullptr || name->empty() || domain == nullptr || path == nullptr) return nullptr;
  auto cookie = std::make_shared<NSHTTPCookie>();
  cookie->_name = *name;
  if (const std::string* v = get(NSHTTPCookieValue)) cookie->_value = *v;
  cookie->_domain = *domain;
  // An empty path is accepted and becomes "/", whereas a missing one has already made the call
  // fail.
  cookie->_path = path->empty() ? "/" : *path;
  if (const std::string* s = get(NSHTTPCookieSecure)) cookie->_secure = lower(*s) == "true";
  if (const std::string* e = get(NSHTTPCookieExpires)) {
    char* end = nullptr;
    const long t = std::strtol(e->c_str(), &end, 10);
    // Text that does not start with a positive number leaves the cookie session-only.
    if (end != e->c_str() && t > 0) {
      cookie->_hasExpiry = true;
      cookie->_expires = t;
    }
  }
  return cookie;
}

std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieFromSetCookieValue(const std::string& value, const NSURL& url) {
  size_t pos = value.find(';');
  // Without any ';' pos is npos, so the pair is the whole value and the attribute loop below does
  // not run.
  const std::string pair = value.substr(0, pos);
  const size_t eq = pair.find('=');
  if (eq == std::string::npos) return nullptr;
  auto cookie = std::make_shared<NSHTTPCookie>();
  cookie->_name = trim(pair.substr(0, eq));
  cookie->_value = trim(pair.substr(eq + 1));
  if (cookie->_name.empty()) return nullptr;
  // These defaults hold until an attribute replaces them. A domain without a leading dot marks a
  // host-only cookie, which matchesURL compares for equality.
  cookie->_domain = lower(url.host());
  cookie->_path = defaultPath(url.path());
  // Max-Age beats Expires in either order: a later Expires is skipped through this flag, and a
  // later Max-Age overwrites the date already set.
  bool haveMaxAge = false;
  while (pos != std::string::npos) {
    const size_t next = value.find(';', pos + 1);
    const std::string attr = value.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    pos = next;
    const size_t aeq = attr.find('=');
    const std::string key = lower(trim(attr.substr(0, aeq)));
    const std::string val = aeq == std::string::npos ? std::string() : trim(attr.substr(aeq + 1));
    if (key == "domain" && !val.empty()) {
      // A server may only set cookies for its own host or a domain above it.
      if (!cookieDomainMatches(url.host(), val)) return nullptr;
      // The dot is added even when the server left it out, because it is what makes matchesURL
      // accept sub-domains.
      cookie->_domain = "." + lower(val[0] == '.' ? val.substr(1) : val);
    } else if (key == "path" && !val.empty() && val[0] == '/') {
      cookie->_path = val;
    } else if (key == "secure") {
      cookie->_secure = true;
    } else if (key == "httponly") {
      cookie->_httpOnly = true;
    } else if (key == "max-age" && !val.empty()) {
      char* end = nullptr;
      const long seconds = std::strtol(val.c_str(), &end, 10);
      // The whole value must be a number, so "60s" is ignored.
      if (end != val.c_str() && *end == '\0') {
        haveMaxAge = true;
        cookie->_hasExpiry = true;
        // A lifetime past the end of time (strtol saturates on huge text) keeps the cookie to the latest
        // representable date instead of wrapping into the past.
        const long now = nowSeconds();
        // A zero or negative lifetime becomes second 1, long past, rather than 0, which
        // expiresDate reports for session cookies.
        cookie->_expires = seconds <= 0 ? 1 : (seconds > LONG_MAX - now ? LONG_MAX : now + seconds);
      }
    } else if (key == "expires" && !haveMaxAge) {
      const long t = parseHttpDate(val);
      if (t >= 0) {
        cookie->_hasExpiry = true;
        cookie->_expires = t <= 0 ? 1 : t;
      }
    }
  }
  return cookie;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookie::cookiesWithResponseHeaderFields(
    const NSHTTPHeaderFields& fields, const NSURL& url) {
  std::vector<std::shared_ptr<NSHTTPCookie>> out;
  const std::string* combined = fields.valueForField("Set-Cookie");
  if (combined == nullptr) return out;
  for (const std::string& one : splitCombinedSetCookie(*combined)) {
    if (auto c = cookieFromSetCookieValue(one, url)) out.push_back(std::move(c));
  }
  return out;
}

bool NSHTTPCookie::matchesURL(const NSURL& url, long now) const {
  // A cookie is already expired in the very second of its expiry date.
  if (_hasExpiry && _expires <= now) return false;
  if (_secure && url.scheme() != "https") return false;
  const bool hostOnly = _domain.empty() || _domain[0] != '.';
  if (hostOnly ? lower(url.host()) != lower(_domain) : !cookieDomainMatches(url.host(), _domain)) return false;
  return pathMatches(url.path().empty() ? "/" : url.path(), _path);
}

NSHTTPCookieStorage* NSHTTPCookieStorage::sharedHTTPCookieStorage() {
  static NSHTTPCookieStorage storage;
  return &storage;
}

void NSHTTPCookieStorage::setCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
  if (!cookie) return;
  std::lock_guard<std::mutex> lock(_mutex);
  auto same = [&cookie](const std::shared_ptr<NSHTTPCookie>& c) {
    return c->name() == cookie->name() && lower(c->domain()) == lower(cookie->domain()) && c->path() == cookie->path();
  };
  // The old cookie goes before the expiry check, so a server can delete a cookie by sending it
  // again with a past date. A replacement moves to the end of the list.
  _cookies.erase(std::remove_if(_cookies.begin(), _cookies.end(), same), _cookies.end());
  if (!cookie->isSessionOnly() && cookie->expiresDate() <= nowSeconds()) return;
  _cookies.push_back(cookie);
}

void NSHTTPCookieStorage::deleteCookie(const NSHTTPCookie& cookie) {
  std::lock_guard<std::mutex> lock(_mutex);
  _cookies.erase(std::remove_if(_cookies.begin(), _cookies.end(),
                                [&cookie](const std::shared_ptr<NSHTTPCookie>& c) {
                                  return c->name() == cookie.name() && c->domain() == cookie.domain() &&
                                         c->path() == cookie.path();
                                }),
                 _cookies.end());
}

void NSHTTPCookieStorage::removeAllCookies() {
  std::lock_guard<std::mutex> lock(_mutex);
  _cookies.clear();
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookies() const {
  std::lock_guard<std::mutex> lock(_mutex);
  // The caller gets its own copy of the list, but the cookies in it are shared with the store.
  return _cookies;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookiesForURL(const NSURL& url) const {
  std::vector<std::shared_ptr<NSHTTPCookie>> out;
  // One time for the whole pass, so all cookies are judged at the same moment.
  const long now = nowSeconds();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& c : _cookies) {
      if (c->matchesURL(url, now)) out.push_back(c);
    }
  }
  // Sorting works on the local list, outside the lock. Being stable, it keeps cookies with equally
  // long paths in the order they were stored.
  std::stable_sort(out.begin(), out.end(), [](const std::shared_ptr<NSHTTPCookie>& a,
                                               const std::shared_ptr<NSHTTPCookie>& b) {
    return a->path().size() > b->path().size();
  });
  return out;
}

std::string NSHTTPCookieStorage::cookieHeaderForURL(const NSURL& url) const {
  std::string header;
  for (const auto& c : cookiesForURL(url)) {
    // Two cookies a=1 and b=2 give "a=1; b=2".
    if (!header.empty()) header += "; ";
    header += c->name() + "=" + c->value();
  }
  return header;
}

}  // namespace foundation
