// Addresses handed to the Socket.IO client: a valid parse has consistent parts (a port that came from
// digits, an authority built from them, the host name inside the host), an invalid one is fully cleared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/Uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qn::network::Uri u = qn::network::Uri::parse(text);
  if (!u.isValid()) {
    if (!u.getHost().empty() || !u.getAuthority().empty() || u.getPort() != 0 || u.hasAuthority() || u.isSecure()) {
      std::abort();
    }
    return 0;
  }
  if (u.getAuthority().find(u.getHost()) == std::string::npos) std::abort();
  if (u.getHost().find(u.getHostName()) == std::string::npos) std::abort();
  if (u.getPort() != 0 && u.getAuthority().find(":" + std::to_string(u.getPort())) == std::string::npos) std::abort();
  if (u.getPathEtc().compare(0, u.getPath().size(), u.getPath()) != 0) std::abort();
  return 0;
}
