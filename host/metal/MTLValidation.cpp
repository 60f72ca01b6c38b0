/*
 * Turns each reported misuse into a per-kind atomic count, a last message shared by the process, a
 * last message private to the reporting thread, and a log warning. The mutex guards the shared
 * string alone and counters are read without it, so a count and a message fetched one after the
 * other may belong to different reports.
 */
#include "metal/MTLValidation.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/Log.h"

namespace {
std::atomic<uint64_t> gCounts[static_cast<int>(MTLHostValidation::Count)];
std::mutex gMessageMutex;
// Allocated once and not deleted, so a report made during process exit still finds a live string.
std::string& lastMessage() {
  static std::string* s = new std::string();
  return *s;
}
thread_local std::string threadLastMessage;
// Indexed by the enum's value: order and length must follow MTLHostValidation.
const char* const kNames[] = {"EncoderAlreadyOpen", "EncoderEnded", "CommandBufferState", "BindingIndex",
                              "BufferRange", "TextureRange", "PixelFormat", "PipelineMismatch",
                              "MissingState", "StorageMode", "Usage", "Argument"};
}  // namespace

const char* MTLHostValidationName(MTLHostValidation kind) {
  int k = static_cast<int>(kind);
  return k >= 0 && k < static_cast<int>(MTLHostValidation::Count) ? kNames[k] : "Unknown";
}

void MTLHostReportValidation(MTLHostValidation kind, const char* format, ...) {
  int k = static_cast<int>(kind);
  if (k < 0 || k >= static_cast<int>(MTLHostValidation::Count)) return;
  // Longer messages are cut to 511 characters plus the terminator.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  {
    std::lock_guard<std::mutex> lock(gMessageMutex);
    lastMessage() = buf;
  }
  threadLastMessage = buf;
  gCounts[k].fetch_add(1, std::memory_order_relaxed);
  QN_LOGW("Metal validation (%s): %s", kNames[k], buf);
}

uint64_t MTLHostValidationCount(MTLHostValidation kind) {
  int k = static_cast<int>(kind);
  return k >= 0 && k < static_cast<int>(MTLHostValidation::Count) ? gCounts[k].load() : 0;
}

uint64_t MTLHostValidationTotal() {
  uint64_t n = 0;
  for (auto& c : gCounts) n += c.load();
  return n;
}

void MTLHostResetValidationCounts() {
  for (auto& c : gCounts) c.store(0);
  // Clears the calling thread's copy; other threads keep their last message.
  threadLastMessage.clear();
  std::lock_guard<std::mutex> lock(gMessageMutex);
  lastMessage().clear();
}

std::string MTLHostThreadLastValidationMessage() { return threadLastMessage; }

std::string MTLHostLastValidationMessage() {
  std::lock_guard<std::mutex> lock(gMessageMutex);
  return lastMessage();
}
