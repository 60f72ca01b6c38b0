#pragma once
// Files that are never seen half written: a replacement is written beside its target, synced to the disk
// and renamed over it, so a reader, or the next start after the process was killed at any moment, finds
// the old file or the new one, whole. Files a process is still writing are locked (flock) by it, so that
// another process can tell its own leftovers from the live files of a writer that is still running.
#include <cstddef>
#include <string>

namespace qn {

// Replaces the file at `path` with `size` bytes, whole or not at all (false, the old file as it was, and
// errno telling why). A link is written through: its target is replaced. The new bytes go to a file
// without a name in the same directory where the file system has them (to ".NAME.saving-<16 hex>"
// otherwise), are synced, get that name only just before the rename, and keep the old file's permissions;
// the directory is synced after the rename (a save reported written stays written through a power cut).
// What is no regular file (a device, a pipe), and a file in a directory that takes no new file, are written
// in place; a file this process may not write is refused, as an open for writing would be.
// Temporaries that a killed writer left beside its targets are removed the first time this process
// replaces a file in that directory. Any thread.
bool replaceFileWhole(const std::string& path, const void* bytes, size_t size);

// A new empty file in `dir` (ending in "/") named prefix + 16 random hex digits + suffix, open for reading
// and writing and locked (flock, exclusive) by this process, before its name appears where the file
// system allows (elsewhere a name that a sweep took between the file's creation and its lock is given up
// for another, so a sweep never takes a live writer's file). Returns the descriptor (closing it lets the lock go) and the path in *path; -1 on failure.
int createLockedFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                     std::string* path);

// Opens the file at `path` (creating it when missing and `create` is set) and locks it for this process; -1
// when it cannot be opened or another descriptor (of this process or another) holds its lock.
int lockFile(const std::string& path, bool create);

// Removes the files in `dir` whose names begin with `prefix`, end with `suffix` and have 16 hex digits
// between them, that nobody holds locked: what writers that are gone left behind. Returns how many went.
int removeUnlockedFiles(const std::string& dir, const std::string& prefix, const std::string& suffix);

}  // namespace qn
