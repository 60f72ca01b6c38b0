/*
 * Keeps process-wide failure counts by kind, the script hooks found missing and the origins of
 * shaders. Engine errors take a detour: they go to the nearest unsettled report open on the
 * calling thread, and reach the counters only when there is none. Other kinds are added at once.
 * The counters are relaxed atomics, while the hook and shader records each have their own mutex.
 */
#include "base/ErrorTally.h"

#include <atomic>
#include <mutex>
#include <set>
#include <unordered_map>

namespace qn {

namespace {

std::atomic<uint64_t> gCounts[kErrorKindCount];

struct Hooks {
  std::mutex mutex;
  std::vector<std::pair<std::string, uint64_t>> calls;
  std::set<std::pair<uint64_t, std::string>> seen;  // (VM, hook) already reported
};
// Built on first use, so it is ready even when called during static initialisation.
Hooks& hooks() {
  static Hooks h;
  return h;
}

void addCount(ErrorKind kind, uint64_t n) {
  const int k = static_cast<int>(kind);
  if (k >= 0 && k < kErrorKindCount && n > 0) gCounts[k].fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

struct ErrorReportChain {
  // The open report of this thread that still holds engine errors, innermost first.
  static ErrorReport* holder(ErrorReport* from) {
    while (from != nullptr && from->_settled) from = from->_outer;
    return from;
  }
  static void addEngine(ErrorReport* from, uint64_t n) {
    if (ErrorReport* r = holder(from)) {
      r->_held += n;
    } else {
      addCount(ErrorKind::Engine, n);
    }
  }
  static void addConversion(ErrorReport* from) {
    ErrorReport* r = holder(from);
    if (r == nullptr) {
      addCount(ErrorKind::Engine, 1);
    } else if (!r->_conversionHeld) {
      // Only the first conversion error adds to the report: three bad fields leave _held one
      // higher, not three.
      r->_conversionHeld = true;
      ++r->_held;
    }
  }
  static ErrorReport* innermost() { return ErrorReport::open; }
  static void settle() {
    if (ErrorReport* r = innermost()) {
      // Zeroing _held keeps the destructor from passing these errors on.
      r->_held = 0;
      r->_settled = true;
    }
  }
};

// Starts at _outer because this report is closing and can hold nothing more.
void ErrorReport::release() { ErrorReportChain::addEngine(_outer, _held); }

void countError(ErrorKind kind) {
  if (kind == ErrorKind::Engine) {
    ErrorReportChain::addEngine(ErrorReportChain::innermost(), 1);
  } else {
    addCount(kind, 1);
  }
}

void countReportedError(ErrorKind kind) {
  // Settling comes first: with two engine errors held, a Binding failure then counts as one error,
  // not three.
  ErrorReportChain::settle();
  countError(kind);
}

void countConversionError() { ErrorReportChain::addConversion(ErrorReportChain::innermost()); }

void settleReportAsNotice() { ErrorReportChain::settle(); }

uint64_t errorCount(ErrorKind kind) {
  const int k = static_cast<int>(kind);
  return k >= 0 && k < kErrorKindCount ? gCounts[k].load(std::memory_order_relaxed) : 0;
}

uint64_t totalErrorCount() {
  uint64_t n = 0;
  // Read one by one, so the sum is no snapshot while other threads count.
  for (const auto& c : gCounts) n += c.load(std::memory_order_relaxed);
  return n;
}

bool noteMissingHook(const std::string& name, uint64_t vmGeneration) {
  Hooks& h = hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  bool known = false;
  for (auto& entry : h.calls) {
    if (entry.first == name) {
      ++entry.second;
      known = true;
      break;
    }
  }
  if (!known) h.calls.emplace_back(name, 1);
  // Five misses of one hook in one VM make five calls but a single error.
  const bool first = h.seen.emplace(vmGeneration, name).second;
  if (first) countError(ErrorKind::MissingHook);
  return first;
}

std::vector<std::pair<std::string, uint64_t>> missingHookCalls() {
  Hooks& h = hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.calls;
}

namespace {
struct Origins {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> byName;
};
Origins& origins() {
  static Origins o;
  return o;
}
}  // namespace

void noteShaderOrigin(const std::string& shaderName, const std::string& origin) {
  Origins& o = origins();
  std::lock_guard<std::mutex> lock(o.mutex);
  // A later note under the same name replaces the earlier one.
  o.byName[shaderName] = origin;
}

std::string shaderOrigin(const std::string& shaderName) {
  Origins& o = origins();
  std::lock_guard<std::mutex> lock(o.mutex);
  auto it = o.byName.find(shaderName);
  return it != o.byName.end() ? it->second : std::string();
}

void resetErrorCounts() {
  for (auto& c : gCounts) c.store(0, std::memory_order_relaxed);
  Hooks& h = hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.calls.clear();
  // Forgetting the pairs lets the next miss count as an error again.
  h.seen.clear();
}

}  // namespace qn
