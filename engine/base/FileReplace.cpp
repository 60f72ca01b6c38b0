#include "base/FileReplace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <unordered_set>

namespace qn {

namespace {

constexpr size_t kHexDigits = 16;
const char* const kSaving = ".saving-";

std::string randomHex() {
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  unsigned long long v;
  {
    std::lock_guard<std::mutex> lock(mutex);
    v = rng();
  }
  char text[kHexDigits + 1];
  std::snprintf(text, sizeof(text), "%016llx", v);
  return text;
}

bool hexTail(const std::string& name, size_t from, size_t count) {
  if (name.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "dir/" and "name" of a path ("./" for a bare name).
void splitPath(const std::string& path, std::string* dir, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = "./";
    *name = path;
  } else {
    *dir = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

// Removes the files of `dir` whose names `matches` accepts and that no descriptor holds locked. A writer
// locks its file before the name appears, so a file found unlocked is one whose writer is gone.
int sweep(const std::string& dir, const std::function<bool(const std::string&)>& matches) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* ent = readdir(d)) {
    const std::string name = ent->d_name;
    if (!matches(name)) continue;
    const std::string path = dir + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the file that was locked (not one made meanwhile under the same name).
      struct stat now;
      if (lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev &&
          unlink(path.c_str()) == 0) {
        ++removed;
      }
    }
    close(fd);
  }
  closedir(d);
  return removed;
}

// Once per directory and process: what replacements killed mid-way left there.
void sweepSavingTemporaries(const std::string& dir) {
  static std::mutex mutex;
  static std::unordered_set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(dir).second) return;
  }
  const size_t tail = std::strlen(kSaving) + kHexDigits;
  sweep(dir, [tail](const std::string& name) {
    return name.size() > tail + 1 && name[0] == '.' && name.compare(name.size() - tail, std::strlen(kSaving), kSaving) == 0 &&
           hexTail(name, name.size() - kHexDigits, kHexDigits);
  });
}

bool writeAll(int fd, const void* bytes, size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, p, size > (1u << 30) ? (1u << 30) : size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Gives the unnamed file of fd a name in dir; the name in *path. False when the file system cannot.
bool nameUnnamedFile(int fd, const std::string& dir, const std::string& prefix, const std::string& suffix,
                     std::string* path) {
  char self[64];
  std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
  for (int tries = 0; tries < 16; ++tries) {
    const std::string candidate = dir + prefix + randomHex() + suffix;
    if (linkat(AT_FDCWD, self, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *path = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// An unnamed file in dir, locked; -1 where the file system makes none.
int openUnnamedLocked(const std::string& dir) {
#ifdef O_TMPFILE
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
#else
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// A named file made with O_EXCL and locked at once.
int openNamedLocked(const std::string& dir, const std::string& prefix, const std::string& suffix, std::string* path) {
  for (int tries = 0; tries < 16; ++tries) {
    const std::string candidate = dir + prefix + randomHex() + suffix;
    const int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (flock(fd, LOCK_EX) != 0) {
      const int saved = errno;
      unlink(candidate.c_str());
      close(fd);
      errno = saved;
      return -1;
    }
    // Between the open and the lock, another process's sweep may have taken the file for a leftover and
    // unlinked it (a sweep that holds the lock unlinks before letting it go): only a name that is still this
    // file's once it is locked is kept; otherwise another name is tried.
    struct stat mine;
    struct stat named;
    if (fstat(fd, &mine) == 0 && lstat(candidate.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev) {
      *path = candidate;
      return fd;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Syncs the directory, so that a rename in it survives a power cut. A file system that cannot sync a
// directory (EINVAL) keeps its renames as it keeps them.
bool syncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// Writes the file where it is, as an open with truncation does: for what is no regular file (a device, a
// pipe), and for a file whose directory takes no new file while the file itself may be written.
bool writeInPlace(const std::string& path, const void* bytes, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = size == 0 || writeAll(fd, bytes, size);
  const int saved = errno;
  if (close(fd) != 0 && ok) return false;
  errno = saved;
  return ok;
}

}  // namespace

int createLockedFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                     std::string* path) {
  const int fd = openUnnamedLocked(dir);
  if (fd >= 0) {
    if (nameUnnamedFile(fd, dir, prefix, suffix, path)) return fd;
    close(fd);
  }
  return openNamedLocked(dir, prefix, suffix, path);
}

int lockFile(const std::string& path, bool create) {
  const int fd = open(path.c_str(), (create ? O_CREAT : 0) | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int removeUnlockedFiles(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  const size_t fixed = prefix.size() + kHexDigits + suffix.size();
  return sweep(dir, [&](const std::string& name) {
    return name.size() == fixed && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           hexTail(name, prefix.size(), kHexDigits);
  });
}

bool replaceFileWhole(const std::string& path, const void* bytes, size_t size) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // A link is written through, as writing the file in place would.
  std::string target = path;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  std::string dir;
  std::string name;
  splitPath(target, &dir, &name);
  if (name.empty()) {
    errno = EISDIR;
    return false;
  }
  struct stat existing;
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Only a regular file is replaced; anything else is written to. A file this process may not write is
  // not replaced either, though its directory would let it.
  if (exists && !S_ISREG(existing.st_mode)) return writeInPlace(target, bytes, size);
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
  sweepSavingTemporaries(dir);
  const std::string prefix = "." + name + kSaving;

  // Unnamed while the bytes go in, so a kill then leaves nothing; named only for the rename. Where the
  // file system makes no unnamed file (or cannot name one), a named one from the start.
  for (const bool unnamed : {true, false}) {
    std::string temp;
    const int fd = unnamed ? openUnnamedLocked(dir) : openNamedLocked(dir, prefix, "", &temp);
    if (fd < 0) {
      if (exists && (errno == EACCES || errno == EPERM)) return writeInPlace(target, bytes, size);
      if (!unnamed || errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM || errno == EROFS) {
        return false;
      }
      continue;
    }
    bool ok = (size == 0 || writeAll(fd, bytes, size)) && fsync(fd) == 0;
    // The replacement keeps the permissions the file had.
    if (ok && exists) ok = fchmod(fd, existing.st_mode & 07777) == 0;
    if (ok && unnamed && !nameUnnamedFile(fd, dir, prefix, "", &temp)) {
      close(fd);
      continue;
    }
    if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
    const bool renamed = ok;
    // The new name is on the disk only once the directory is: until then a power cut may bring the old
    // file back though the save was reported.
    if (renamed) ok = syncDirectory(dir);
    const int saved = errno;
    if (!renamed && !temp.empty()) unlink(temp.c_str());
    close(fd);
    errno = saved;
    return ok;
  }
  return false;
}

}  // namespace qn
