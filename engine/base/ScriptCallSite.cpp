/*
 * One atomic pointer holds the source, so a thread may ask for the call site while another
 * installs a different source.
 */
#include "base/ScriptCallSite.h"

#include <atomic>

namespace qn {

namespace {
std::atomic<ScriptCallSiteSource> gSource{nullptr};
}  // namespace

void setScriptCallSiteSource(ScriptCallSiteSource source) { gSource.store(source, std::memory_order_release); }

std::string scriptCallSite() {
  ScriptCallSiteSource source = gSource.load(std::memory_order_acquire);
  return source != nullptr ? source() : std::string();
}

}  // namespace qn
