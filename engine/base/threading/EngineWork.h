#pragma once
// qn::EngineWork: the jobs the engine runs for the game on threads of its own whose results come back to the
// main thread (an image decoded or saved, a sound decoded, a package unpacked). A job counts from when it is
// handed to its worker until its result is queued for the main thread, or until the job is dropped unrun. The
// host loop of a fast run (the virtual clock) lets no frame begin while a job counts, so a result comes at the
// same frame in every run, however long the worker took on the wall clock.
// Work that waits on another process (the network, a peer, a simulated remote service) is not counted: it
// answers on the wall clock.
#include <cstddef>
#include <memory>
#include <utility>

namespace qn {

class EngineWork {
 public:
  // One counted job. Copies share it (a task is copied into its pool); it ends at finish(), or when the last
  // copy goes without it (a task dropped unrun). Finish only once the result is queued: a job that ends first
  // lets a frame begin without its result.
  class Job {
   public:
    Job() = default;  // no job: finish() does nothing
    void finish() const;

   private:
    friend class EngineWork;
    struct State;
    std::shared_ptr<State> _state;
  };

  // Counts a new job (any thread; normally the main thread, as it hands the work over).
  static Job start();
  // A worker's task counted as a job from now until it has run (or is dropped unrun): for a task that queues
  // its own result for the main thread before it returns. Called with whatever its pool passes.
  template <class Task>
  static auto counted(Task task) {
    return [task = std::move(task), job = start()](auto&&... args) mutable {
      task(std::forward<decltype(args)>(args)...);
      job.finish();
    };
  }
  // Jobs counted now (any thread).
  static size_t inFlight();
  // Called, on the thread that ended it, each time the last job in flight ends: the host loop's wake-up. A
  // plain function, installed once before jobs start; null for none.
  static void setSettledListener(void (*listener)());
};

}  // namespace qn
