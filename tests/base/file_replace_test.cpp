// Files replaced whole: what a replacement leaves beside its target, what it keeps of the old file, and
// what other processes' files (live or left behind) it takes or leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/FileReplace.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A temporary a killed replacement left (nobody holds it) goes the first time this process replaces a file
// in its directory; one a live writer holds stays, as do files that only look alike.
TEST(FileReplace, LeftoversOfKilledWritersGoAndLiveOnesStay) {
  const fs::path dir = qn::test::makeTempDir("quarn-replace-sweep");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / ".save.bin.saving-0123456789abcdef") << "left by a killed writer";
  std::ofstream(dir / ".other.saving-fedcba9876543210") << "left too";
  std::ofstream(dir / ".save.bin.saving-live") << "not a name of ours";
  const fs::path live = dir / ".save.bin.saving-00000000000000aa";
  std::ofstream(live) << "a writer still at it";
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_TRUE(qn::replaceFileWhole((dir / "save.bin").string(), "new", 3));
  EXPECT_EQ(readAll(dir / "save.bin"), "new");
  EXPECT_EQ(names(dir), (std::vector<std::string>{".save.bin.saving-00000000000000aa", ".save.bin.saving-live",
                                                  "save.bin"}));
  close(held);
  fs::remove_all(dir);
}

// The replacement keeps the old file's permissions, writes through a link to its target, writes in place
// what is no regular file, refuses a file it may not write and a directory, and leaves nothing beside.
TEST(FileReplace, KeepsWhatTheOldFileWasAndLeavesNothingBeside) {
  const fs::path dir = qn::test::makeTempDir("quarn-replace-kept");
  ASSERT_FALSE(dir.empty());
  const fs::path file = dir / "f";
  std::ofstream(file) << "a much longer old text";
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(qn::replaceFileWhole(file.string(), "x", 1));
  EXPECT_EQ(readAll(file), "x");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_symlink("f", dir / "link");
  ASSERT_TRUE(qn::replaceFileWhole((dir / "link").string(), "through", 7));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(readAll(file), "through");

  // A pipe stays a pipe: the bytes go to its reader.
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(qn::replaceFileWhole(pipe.string(), "piped", 5));
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "piped");
  close(reader);
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);

  EXPECT_FALSE(qn::replaceFileWhole(dir.string(), "d", 1));
  EXPECT_FALSE(qn::replaceFileWhole((dir / "missing" / "f").string(), "m", 1));
  EXPECT_FALSE(qn::replaceFileWhole("", "e", 1));
  if (geteuid() != 0) {
    // Root writes any file; others are refused one they may not write, as an open would refuse it.
    ASSERT_EQ(chmod(file.c_str(), 0440), 0);
    EXPECT_FALSE(qn::replaceFileWhole(file.string(), "no", 2));
    EXPECT_EQ(readAll(file), "through");
  }
  EXPECT_EQ(names(dir), (std::vector<std::string>{"f", "link", "pipe"}));
  fs::remove_all(dir);
}

#if defined(__x86_64__)
// A system call of a traced child, stopped as it enters or leaves the kernel. `regs` may be changed: a
// number (orig_rax) of -1 at entry skips the call, and rax at its exit is its result.
struct SyscallStop {
  pid_t pid;
  bool entry;
  user_regs_struct regs;
};

// What the child's descriptor names ("" when it has none).
std::string fdPath(pid_t pid, long long fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%lld", static_cast<int>(pid), fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Runs `body` in a child process whose every system call `onStop` sees (and may change) at its entry and
// its exit; the child's exit code (body's result), or -1 when it did not exit.
int traceChild(const std::function<int()>& body, const std::function<void(SyscallStop&)>& onStop) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entry = true;
  int signal = 0;
  while (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) == 0) {
    signal = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);  // a signal for the child, passed on
      continue;
    }
    SyscallStop stop{pid, entry, {}};
    ptrace(PTRACE_GETREGS, pid, nullptr, &stop.regs);
    const user_regs_struct before = stop.regs;
    onStop(stop);
    if (std::memcmp(&before, &stop.regs, sizeof before) != 0) ptrace(PTRACE_SETREGS, pid, nullptr, &stop.regs);
    entry = !entry;
  }
  return -1;
}

// Makes the traced child's file system refuse unnamed temporary files, as some do (the saves then take
// their named fallback). Returns whether this stop was such an open.
bool refuseUnnamedFile(SyscallStop& stop, bool* skipped) {
  if (stop.entry && stop.regs.orig_rax == SYS_openat && (stop.regs.rdx & O_TMPFILE) == O_TMPFILE) {
    stop.regs.orig_rax = static_cast<unsigned long long>(-1);
    *skipped = true;
    return true;
  }
  if (!stop.entry && *skipped) {
    stop.regs.rax = static_cast<unsigned long long>(-EOPNOTSUPP);
    *skipped = false;
    return true;
  }
  return false;
}

// A save syncs its directory after the rename that puts the new file in place, with an unnamed temporary
// and with the named fallback: until the directory is synced, a power cut can bring the old file back.
TEST(FileReplace, TheDirectoryIsSyncedAfterTheRename) {
  const fs::path dir = qn::test::makeTempDir("quarn-replace-dirsync");
  ASSERT_FALSE(dir.empty());
  const std::string target = (dir / "save.bin").string();
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(replacing ? "over an old file" : "a new file");
      fs::remove(target);
      if (replacing) std::ofstream(target) << "old";
      std::vector<std::string> calls;  // "rename", "fsync <what it names>" in the order of the calls
      bool skipped = false;
      const int rc = traceChild([&] { return qn::replaceFileWhole(target, "new bytes", 9) ? 0 : 1; },
                                [&](SyscallStop& stop) {
                                  if (!unnamed && refuseUnnamedFile(stop, &skipped)) return;
                                  if (!stop.entry) return;
                                  const auto nr = static_cast<long long>(stop.regs.orig_rax);
                                  if (nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2) {
                                    calls.push_back("rename");
                                  } else if (nr == SYS_fsync || nr == SYS_fdatasync) {
                                    calls.push_back("fsync " + fdPath(stop.pid, static_cast<long long>(stop.regs.rdi)));
                                  }
                                });
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(readAll(target), "new bytes");
      std::string seen;
      for (const auto& c : calls) seen += c + "\n";
      auto rename = std::find(calls.begin(), calls.end(), "rename");
      ASSERT_NE(rename, calls.end()) << seen;
      const std::string dirSync = "fsync " + fs::canonical(dir).string();
      EXPECT_NE(std::find_if(calls.begin(), rename, [&](const std::string& c) { return c != dirSync; }), rename)
          << "the data is synced before the rename\n" << seen;
      EXPECT_NE(std::find(rename, calls.end(), dirSync), calls.end())
          << "the directory is not synced after the rename\n" << seen;
    }
  }
  fs::remove_all(dir);
}

// On a file system without unnamed temporaries, another process sweeps the saver's leftovers each time a
// save has just created its temporary and not yet locked it: no save is refused, each one is whole, and
// nothing is left beside the file.
TEST(FileReplace, ASweepBetweenATemporarysCreationAndItsLockRefusesNoSave) {
  const fs::path dir = qn::test::makeTempDir("quarn-replace-gap");
  ASSERT_FALSE(dir.empty());
  const std::string target = (dir / "save.bin").string();
  constexpr int kRounds = 40;
  int sweptInTheGap = 0;
  int locks = 0;
  bool skipped = false;
  const int refused = traceChild(
      [&] {
        int failures = 0;
        for (int i = 0; i < kRounds; ++i) {
          const std::string text = "round " + std::to_string(i);
          if (!qn::replaceFileWhole(target, text.data(), text.size()) || readAll(target) != text) ++failures;
        }
        return failures;
      },
      [&](SyscallStop& stop) {
        if (refuseUnnamedFile(stop, &skipped) || !stop.entry || stop.regs.orig_rax != SYS_flock) return;
        if (stop.regs.rsi != LOCK_EX) return;
        if (fdPath(stop.pid, static_cast<long long>(stop.regs.rdi)).find("/.save.bin.saving-") == std::string::npos) {
          return;
        }
        // This process is the other one: its sweep runs while the saver waits to take its lock, every other
        // time (a saver that starts over with a new name is let through).
        if (++locks % 2 == 1) sweptInTheGap += qn::removeUnlockedFiles(dir.string() + "/", ".save.bin.saving-", "");
      });
  EXPECT_EQ(refused, 0) << "saves refused of " << kRounds;
  EXPECT_GE(sweptInTheGap, kRounds) << "the sweep did not meet the saver's temporaries in the gap";
  EXPECT_EQ(readAll(target), "round " + std::to_string(kRounds - 1));
  EXPECT_EQ(names(dir), (std::vector<std::string>{"save.bin"}));
  fs::remove_all(dir);
}
#endif

}  // namespace
