#pragma once
// qn::network::Uri: splits an address into scheme, user information, host, port, path, query and
// fragment, and builds the authority and the path with query and fragment. Only splits: no decoding, no
// default ports, the query stays one text.
#include <cstdint>
#include <string>

namespace qn {
namespace network {

class Uri {
 public:
  Uri() = default;
  Uri(const Uri&) = default;
  Uri& operator=(const Uri&) = default;
  Uri(Uri&& o) noexcept;
  Uri& operator=(Uri&& o) noexcept;

  // A valid Uri, or a cleared one (after a logged error). Ports above 65535 are refused.
  static Uri parse(const std::string& str);
  void clear();

  bool isValid() const { return _isValid; }
  bool isSecure() const { return _isSecure; }
  const std::string& getScheme() const { return _scheme; }
  const std::string& getUserName() const { return _username; }
  const std::string& getPassword() const { return _password; }
  const std::string& getHost() const { return _host; }
  const std::string& getHostName() const { return _hostName; }
  bool hasAuthority() const { return _hasAuthority; }
  uint16_t getPort() const { return _port; }
  const std::string& getAuthority() const { return _authority; }
  const std::string& getPathEtc() const { return _pathEtc; }
  const std::string& getPath() const { return _path; }
  const std::string& getQuery() const { return _query; }
  const std::string& getFragment() const { return _fragment; }

 private:
  bool _isValid{false};
  bool _isSecure{false};
  std::string _scheme;
  std::string _username;
  std::string _password;
  std::string _host;
  std::string _hostName;
  bool _hasAuthority{false};
  uint16_t _port{0};
  std::string _authority;
  std::string _pathEtc;
  std::string _path;
  std::string _query;
  std::string _fragment;
};

}  // namespace network
}  // namespace qn
