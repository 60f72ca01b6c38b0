// Script-debugger settings: probe a free TCP port and record address, port and wait flag. No debugging
// endpoint is opened here. Ports are probed on loopback, on every interface only when remote debugging is
// allowed; a wildcard address is recorded as loopback unless remote debugging is allowed.
#include <uv.h>

#include <string>

#include "bindings/jswrapper/v8/ScriptEngine.h"

namespace se {

std::string gPendingDebuggerAddress;
uint32_t gPendingDebuggerPort = 0;
bool gPendingDebuggerWait = false;

namespace {
constexpr uint32_t kMaxProbes = 200;

void onConnection(uv_stream_t* /*server*/, int /*status*/) {}

bool isWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::" || address == "*"; }

// Whether a listening socket can be opened at address:port (numeric IPv4). A bind refused at once counts
// as busy: listening on the unbound handle would take some other port and pass.
bool probe(uv_loop_t* loop, const char* address, uint32_t port) {
  uv_tcp_t server;
  if (uv_tcp_init(loop, &server) != 0) return false;
  sockaddr_in addr{};
  bool ok = uv_ip4_addr(address, static_cast<int>(port), &addr) == 0 &&
            uv_tcp_bind(&server, reinterpret_cast<const sockaddr*>(&addr), 0) == 0 &&
            uv_listen(reinterpret_cast<uv_stream_t*>(&server), 5, onConnection) == 0;
  uv_close(reinterpret_cast<uv_handle_t*>(&server), nullptr);
  uv_run(loop, UV_RUN_DEFAULT);  // completes the close
  return ok;
}
}  // namespace

namespace internal {
std::string debuggerRecordedAddress(const std::string& given) {
  return isWildcard(given) && !ScriptEngine::isDebuggerAllowRemote() ? std::string("127.0.0.1") : given;
}

// The given text may be a host name or an address of another machine: the probe does not depend on it.
const char* debuggerProbeAddress() { return ScriptEngine::isDebuggerAllowRemote() ? "0.0.0.0" : "127.0.0.1"; }
}  // namespace internal

bool jsb_enable_debugger(const std::string& debuggerServerAddr, uint32_t port, bool isWaitForConnect) {
  if (port == 0 || debuggerServerAddr.empty()) return false;
  std::string address = internal::debuggerRecordedAddress(debuggerServerAddr);
  const char* probeAddress = internal::debuggerProbeAddress();

  uv_loop_t loop;
  if (uv_loop_init(&loop) != 0) return false;
  uint32_t found = port + kMaxProbes;
  for (uint32_t i = 0; i < kMaxProbes; ++i) {
    if (port + i > 65535) break;
    if (probe(&loop, probeAddress, port + i)) {
      found = port + i;
      break;
    }
  }
  uv_loop_close(&loop);

  if (ScriptEngine* engine = ScriptEngine::getInstance()) {
    engine->enableDebugger(address, found, isWaitForConnect);
  } else {
    gPendingDebuggerAddress = address;
    gPendingDebuggerPort = found;
    gPendingDebuggerWait = isWaitForConnect;
  }
  return true;
}

}  // namespace se
