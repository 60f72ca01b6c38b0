#pragma once
// NSHTTPCookie and the shared NSHTTPCookieStorage the URL session attaches cookies from and stores them
// into. Domain matching is host equality or a dot-bounded suffix; a cookie is identified by name, domain
// and path, so a newer one of the same three replaces the older.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

class NSURL;
class NSHTTPHeaderFields;

// Property keys of cookieWithProperties.
extern const char* const NSHTTPCookieName;     // "Name"
extern const char* const NSHTTPCookieValue;    // "Value"
extern const char* const NSHTTPCookiePath;     // "Path"
extern const char* const NSHTTPCookieDomain;   // "Domain"
extern const char* const NSHTTPCookieExpires;  // "Expires": whole seconds since 1970 as decimal text
extern const char* const NSHTTPCookieSecure;   // "Secure": "TRUE" or "FALSE"

class NSHTTPCookie {
 public:
  // Null without a name, a domain or a path (the platform's rule).
  static std::shared_ptr<NSHTTPCookie> cookieWithProperties(const std::map<std::string, std::string>& properties);
  // Every cookie the response's "Set-Cookie" fields (joined by commas, as allHeaderFields shows them)
  // define for the URL. Cookies whose domain the URL's host does not match are left out.
  static std::vector<std::shared_ptr<NSHTTPCookie>> cookiesWithResponseHeaderFields(const NSHTTPHeaderFields& fields,
                                                                                    const NSURL& url);
  // One "Set-Cookie" value (the part after "Set-Cookie:") for the URL; null when it is malformed.
  static std::shared_ptr<NSHTTPCookie> cookieFromSetCookieValue(const std::string& value, const NSURL& url);

  const std::string& name() const { return _name; }
  const std::string& value() const { return _value; }
  const std::string& domain() const { return _domain; }  // leading "." when it covers sub-domains
  const std::string& path() const { return _path; }
  bool isSecure() const { return _secure; }
  bool isHTTPOnly() const { return _httpOnly; }
  bool isSessionOnly() const { return !_hasExpiry; }
  // Seconds since 1970; 0 for a session cookie.
  long expiresDate() const { return _expires; }

  // Whether the cookie goes with a request to the URL at `now` (seconds since 1970).
  bool matchesURL(const NSURL& url, long now) const;

 private:
  std::string _name, _value, _domain, _path;
  bool _secure{false};
  bool _httpOnly{false};
  bool _hasExpiry{false};
  long _expires{0};
};

// True when `host` is `domain` or ends with "." + domain (a leading "." of domain ignored); never a plain
// substring. Case-insensitive.
bool cookieDomainMatches(const std::string& host, const std::string& domain);

class NSHTTPCookieStorage {
 public:
  static NSHTTPCookieStorage* sharedHTTPCookieStorage();

  // Replaces a cookie of the same name, domain and path; an expired cookie removes it instead.
  void setCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
  void deleteCookie(const NSHTTPCookie& cookie);
  void removeAllCookies();
  std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;
  // Cookies to send to the URL now, longer paths first.
  std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const NSURL& url) const;
  // The "Cookie" request value for the URL, empty when none applies.
  std::string cookieHeaderForURL(const NSURL& url) const;

 private:
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<NSHTTPCookie>> _cookies;
};

}  // namespace foundation
