/*
 * Starts a Node child process with pipes on its standard input and output, and learns from the
 * first line it prints which ports it listens on. The constructor does all of this before
 * returning; each early return leaves a reason in _why and no ports, so ok() stays false. The
 * write end of the input pipe is kept for the object's lifetime, because closing it in the
 * destructor is what tells the child to end.
 */
#include "support/NodePeers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/HttpTestServer.h"

extern char** environ;

namespace qn {
namespace test {

NodePeers::NodePeers(const std::vector<std::string>& extraArgs) {
  const std::string dir = QUARN_SOURCE_DIR "/tests/peers";
  if (!std::filesystem::exists(dir + "/node_modules/ws") || !std::filesystem::exists(dir + "/node_modules/socket.io")) {
    _why = "the npm test peers are not installed (scripts/setup installs them)";
    return;
  }
  const TestCertificates& certs = TestCertificates::get();
  std::vector<std::string> args = {"node", dir + "/server.js"};
  if (!certs.serverCert.empty()) {
    args.insert(args.end(), {"--cert", certs.serverCert, "--key", certs.serverKey});
  }
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The pointers refer to the strings in args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  int in[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
  // the end of input from it; the dup2 copies at 0 and 1 lose the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    _why = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  const int rc = posix_spawnp(&_pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that dies early ends the read loop at once instead
  // of after 20 seconds.
  close(out[1]);
  close(in[0]);
  _stdin = in[1];
  if (rc != 0) {
    _why = "node could not be started";
    // Keeps the destructor from waiting on or killing a process that never started.
    _pid = -1;
    close(out[0]);
    return;
  }
  // The first line names the ports.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof(buf));
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  const size_t nl = line.find('\n');
  if (nl == std::string::npos) {
    _why = "the peers did not report their ports";
    return;
  }
  _json = line.substr(0, nl);
  // Takes only unsigned numeric values: {"a":4001,"b":"x"} gives a = 4001 and skips b.
  std::regex entry("\"(\\w+)\":(\\d+)");
  for (std::sregex_iterator it(_json.begin(), _json.end(), entry), end; it != end; ++it) {
    _ports[(*it)[1].str()] = std::stoi((*it)[2].str());
  }
}

NodePeers::~NodePeers() {
  if (_stdin >= 0) close(_stdin);  // the peers end when their input closes
  if (_pid > 0) {
    int status = 0;
    // Five seconds to exit unforced; after SIGKILL the blocking waitpid reaps the child, so no
    // zombie remains.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
        break;
      }
      pollfd none{-1, 0, 0};
      poll(&none, 0, 10);
    }
  }
}

int NodePeers::port(const std::string& name) const {
  auto it = _ports.find(name);
  return it == _ports.end() ? 0 : it->second;
}

}  // namespace test
}  // namespace qn
