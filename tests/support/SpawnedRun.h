#pragma once
// Runs a program with its standard output and error on one pipe, read to the end, within a time bound; a
// watch sees the output as it comes (and may signal or kill the program). For runs whose end is what a
// test looks at: an exit code, a signal's effect, output that must come before a bound.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace qn {
namespace test {

struct SpawnedRun {
  int status{-1};              // the exit code; -1 when the program did not exit by itself (it was killed)
  bool killedAtBound{false};   // the bound ran out and the program was killed
  double seconds{0};           // from the start to the end of its output
  long peakRssKb{0};           // the most memory the program held (resident set, kilobytes)
  std::string text;            // everything it printed
  std::vector<std::string> lines;  // the same, line by line (a last line without its newline included)

  bool has(const std::string& needle) const { return text.find(needle) != std::string::npos; }
  int find(const std::string& needle) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  size_t count(const std::string& needle) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
};

// Called after each read with the program's process and what it printed so far (its complete lines).
using SpawnWatch = std::function<void(pid_t pid, const SpawnedRun& soFar)>;

// Runs argv (argv[0] the program's path) with `env` entries ("NAME=value") before this process's own. Past
// boundSeconds the program is killed with SIGKILL; its output is still read to the end.
inline SpawnedRun spawnBounded(const std::vector<std::string>& argv, double boundSeconds,
                               const SpawnWatch& watch = {}, const std::vector<std::string>& env = {}) {
  SpawnedRun r;
  if (argv.empty()) return r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> argvStore(argv);
  std::vector<char*> args;
  for (auto& a : argvStore) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envStore(env);
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return r;
  }
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(boundSeconds));
  std::string pending;
  auto takeLines = [&](bool flush) {
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      r.lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    if (flush && !pending.empty()) r.lines.push_back(pending);
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline && !r.killedAtBound) {
      kill(pid, SIGKILL);
      r.killedAtBound = true;
    }
    const int waitMs =
        r.killedAtBound
            ? 1000
            : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n <= 0) break;  // every writer is gone
    r.text.append(buf, static_cast<size_t>(n));
    pending.append(buf, static_cast<size_t>(n));
    takeLines(false);
    if (watch) watch(pid, r);
  }
  takeLines(true);
  close(fds[0]);
  int st = 0;
  struct rusage usage {};
  wait4(pid, &st, 0, &usage);
  r.peakRssKb = usage.ru_maxrss;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace test
}  // namespace qn
