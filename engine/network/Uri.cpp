/*
 * Cuts an address apart in three regex passes: scheme, query and fragment from the whole text,
 * then authority from path, then user information, host and port within the authority. The pieces
 * are afterwards joined again into the authority and the path with query and fragment. An address
 * that is refused is logged and comes back as a cleared Uri, so callers test isValid().
 */
#include "network/Uri.h"

#include <cctype>
#include <regex>

#include "base/Log.h"

namespace qn {
namespace network {

namespace {

constexpr size_t kMaxLength = 4096;

// Groups: 1 scheme, 2 the text up to "?" or "#", 3 query, 4 fragment, the last two without their
// marks.
const std::regex& addressPattern() {
  static const std::regex re("([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\\?([^#]*))?(?:#(.*))?");
  return re;
}
const std::regex& authorityAndPathPattern() {
  static const std::regex re("//([^/]*)(/.*)?");
  return re;
}
// Groups: 1 user, 2 password, 3 host, 4 port digits. A bracketed host has its own alternative, so
// its colons are not taken for the port mark: "[::1]:80" gives host "[::1]" and port "80".
const std::regex& authorityPattern() {
  static const std::regex re("(?:([^@:]*)(?::([^@]*))?@)?(\\[[^\\]]*\\]|[^\\[:]*)(?::(\\d*))?");
  return re;
}

std::string group(const std::smatch& m, size_t i) { return m[i].matched ? m[i].str() : std::string(); }

void reportError(int line, const char* format, const std::string& text) {
  QN_LOG_ERROR_AT("network/Uri.cpp", line, format, text.c_str());
}

}  // namespace

Uri::Uri(Uri&& o) noexcept { *this = std::move(o); }

Uri& Uri::operator=(Uri&& o) noexcept {
  // Without this check a self-move would end in clear() and lose the address.
  if (this == &o) return *this;
  _isValid = o._isValid;
  _isSecure = o._isSecure;
  _scheme = std::move(o._scheme);
  _username = std::move(o._username);
  _password = std::move(o._password);
  _host = std::move(o._host);
  _hostName = std::move(o._hostName);
  _hasAuthority = o._hasAuthority;
  _port = o._port;
  _authority = std::move(o._authority);
  _pathEtc = std::move(o._pathEtc);
  _path = std::move(o._path);
  _query = std::move(o._query);
  _fragment = std::move(o._fragment);
  o.clear();
  return *this;
}

void Uri::clear() {
  _isValid = false;
  _isSecure = false;
  _scheme.clear();
  _username.clear();
  _password.clear();
  _host.clear();
  _hostName.clear();
  _hasAuthority = false;
  _port = 0;
  _authority.clear();
  _pathEtc.clear();
  _path.clear();
  _query.clear();
  _fragment.clear();
}

Uri Uri::parse(const std::string& str) {
  Uri uri;
  if (str.empty()) {
    reportError(__LINE__, "%s", "Empty URI is invalid!");
    return uri;
  }
  // The standard library's pattern matching recurses per character: a text of many thousand characters
  // would overflow the stack. No address this client uses comes near the bound.
  if (str.size() > kMaxLength) {
    reportError(__LINE__, "Invalid URI: %s", str.substr(0, 64) + "... (too long)");
    return uri;
  }
  std::string copy = str;
  const bool hasScheme = copy.find("://") != std::string::npos;
  if (!hasScheme) copy.insert(0, "abc://");

  std::smatch match;
  if (!std::regex_match(copy, match, addressPattern())) {
    reportError(__LINE__, "Invalid URI: %s", str);
    return uri;
  }
  if (hasScheme) {
    uri._scheme = group(match, 1);
    for (char& c : uri._scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    uri._isSecure = uri._scheme == "wss" || uri._scheme == "https";
  }
  const std::string authorityAndPath = group(match, 2);
  std::smatch apMatch;
  if (!std::regex_match(authorityAndPath, apMatch, authorityAndPathPattern())) {
    uri._hasAuthority = false;
    uri._path = authorityAndPath;
  } else {
    const std::string authority = group(apMatch, 1);
    std::smatch aMatch;
    if (!std::regex_match(authority, aMatch, authorityPattern())) {
      reportError(__LINE__, "Invalid URI authority: %s", authority);
      uri.clear();
      return uri;
    }
    const std::string port = group(aMatch, 4);
    if (!port.empty()) {
      // Digits beyond 65535 are no port: refused rather than wrapped into another one.
      unsigned long value = 0;
      // Testing after each digit stops the loop before the value can overflow: "65536" is refused
      // when 6553 * 10 + 6 passes the limit.
      for (char c : port) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) {
          reportError(__LINE__, "Invalid URI port: %s", port);
          uri.clear();
          return uri;
        }
      }
      uri._port = static_cast<uint16_t>(value);
    }
    uri._hasAuthority = true;
    uri._username = group(aMatch, 1);
    uri._password = group(aMatch, 2);
    uri._host = group(aMatch, 3);
    uri._path = group(apMatch, 2);
  }
  uri._query = group(match, 3);
  uri._fragment = group(match, 4);
  uri._isValid = true;

  if (!uri._username.empty() || !uri._password.empty()) {
    uri._authority = uri._username;
    if (!uri._password.empty()) uri._authority += ":" + uri._password;
    uri._authority += "@";
  }
  uri._authority += uri._host;
  // Port 0 means none was given, so "host:" and "host:0" both yield "host", and "host:080" yields
  // "host:80".
  if (uri._port != 0) uri._authority += ":" + std::to_string(uri._port);

  uri._pathEtc = uri._path;
  if (!uri._query.empty()) uri._pathEtc += "?" + uri._query;
  if (!uri._fragment.empty()) uri._pathEtc += "#" + uri._fragment;

  uri._hostName = uri._host;
  // Drops the brackets, "[::1]" to "::1". The pattern accepts an opening bracket only with its
  // closing one, so the length cannot go below zero.
  if (!uri._host.empty() && uri._host[0] == '[') uri._hostName = uri._host.substr(1, uri._host.size() - 2);
  return uri;
}

}  // namespace network
}  // namespace qn
