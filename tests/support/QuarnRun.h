#pragma once
// Runs the `quarn` executable (QUARN_EXE, defined by the test's target) as `quarn run <args>`, with env (shell
// variable assignments) before it, returning what it printed (standard output and error together) and its exit
// status (-1 when it did not exit normally).
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qn {
namespace test {

inline std::string runQuarn(const std::string& args, int* status, const std::string& env = std::string()) {
  std::string cmd = env + " '" + std::string(QUARN_EXE) + "' run " + args + " 2>&1";
  std::string out;
  *status = -1;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

}  // namespace test
}  // namespace qn
