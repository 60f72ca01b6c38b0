#pragma once
// Where network code finds the engine's scheduler (the run-on-engine-thread queue and the timers): the
// application installs a source that answers with the current engine's scheduler; tests install their
// own. Without a source there is no scheduler and results that need the engine thread are dropped.
#include <functional>
#include <memory>

namespace qn {

class Scheduler;

namespace network {

using EngineSchedulerSource = std::function<std::shared_ptr<Scheduler>()>;

// Main thread.
void setEngineSchedulerSource(EngineSchedulerSource source);
std::shared_ptr<Scheduler> currentEngineScheduler();

}  // namespace network
}  // namespace qn
