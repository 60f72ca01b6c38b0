#pragma once
// The npm peers of tests/peers/server.js (ws echo, wss echo, Socket.IO 4, a Socket.IO 0.9 peer and a
// raw 1.x ping peer), started as a child process on 127.0.0.1 and ended with the object. ok() is false
// (and why() says why) when node or the installed peers are missing; tests then skip.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace qn {
namespace test {

class NodePeers {
 public:
  explicit NodePeers(const std::vector<std::string>& extraArgs = {});
  ~NodePeers();
  NodePeers(const NodePeers&) = delete;
  NodePeers& operator=(const NodePeers&) = delete;

  bool ok() const { return !_ports.empty(); }
  const std::string& why() const { return _why; }
  int port(const std::string& name) const;
  // The ports as a JSON object text.
  const std::string& portsJson() const { return _json; }

 private:
  pid_t _pid{-1};
  int _stdin{-1};
  std::map<std::string, int> _ports;
  std::string _json;
  std::string _why;
};

}  // namespace test
}  // namespace qn
