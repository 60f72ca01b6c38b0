// What data tasks (NSURLSession) and background transfers (NSURLBackgroundSession) share: the libcurl
// request set-up, so both check URLs, pick protocols and trust servers the same way; the tasks' lifecycle;
// the error codes of failed transfers; and the I/O thread's loop.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/NSError.h"
#include "foundation/NSURLSession.h"

namespace foundation {
namespace curlrequest {

// libcurl's process-wide set-up, once, before the first URL or session.
void globalInit();

// The platform's URL error code (NSURLError...) for a transfer that ended with rc.
int urlErrorCode(CURLcode rc);

// The part of a task's state both sessions keep under the task's lock (their task states extend it).
struct TaskLifecycle {
  std::mutex mutex;
  NSURLSessionTaskState state{NSURLSessionTaskStateSuspended};
  bool cancelRequested{false};
};

// resume: true when the task left the suspended state, so the caller hands it to its worker.
bool markResumed(TaskLifecycle& task);
// cancel: NONE when the task has ended or is ending already; NEVER_STARTED when it was still suspended (it is
// handed to the worker all the same, which completes it cancelled); RUNNING when the worker is to stop it.
enum class CancelRoute { NONE, NEVER_STARTED, RUNNING };
CancelRoute markCancelled(TaskLifecycle& task);
bool cancelRequested(TaskLifecycle& task);

// Seconds without progress before a transfer times out; a request without one gets 60.
double timeoutSeconds(const NSURLRequest& req);

// Checks that the request has an http or https URL and opens an easy handle with the options every
// transfer shares (redirects, protocols, TLS trust, user agent, connect timeout). Null, with *error
// set, when the URL is missing or unsupported or libcurl cannot make a handle.
CURL* openEasy(const NSURLRequest& req, NSError* error);

// False, with a warning, for a field whose name or value would split the header block.
bool headerFieldSendable(const NSHTTPHeaderFields::Field& field);

// Appends one field; an empty value needs curl's "Name;" form, or the field would be dropped.
curl_slist* appendHeaderField(curl_slist* list, const NSHTTPHeaderFields::Field& field);

// The transfer loop's steps, shared by both sessions' workers. `Running` maps an easy handle to its task.

// Runs the multi handle's transfers and hands each one that finished to done(task, result).
template <typename Running, typename Done>
void forEachFinishedTransfer(CURLM* multi, Running& running, Done&& done) {
  int still = 0;
  curl_multi_perform(multi, &still);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = running.find(msg->easy_handle);
    if (it == running.end()) continue;
    typename Running::mapped_type task = it->second;
    done(task, msg->data.result);
  }
}

// Takes a transfer's easy handle out of the multi handle and the running map and frees it and its header
// list; harmless when there is neither.
template <typename Running>
void releaseTransfer(CURLM* multi, Running& running, CURL*& easy, curl_slist*& headerList) {
  if (easy != nullptr) {
    curl_multi_remove_handle(multi, easy);
    running.erase(easy);
    curl_easy_cleanup(easy);
    easy = nullptr;
  }
  curl_slist_free_all(headerList);
  headerList = nullptr;
}

// The tasks idle past their limit (time-outs count from a task's last progress, as the platform's request
// time-out does); *nearest becomes the earliest time another falls due, a second from now at the most.
// idleDue(task) gives when the task falls due.
template <typename Running, typename IdleDue>
std::vector<typename Running::mapped_type> expiredTransfers(const Running& running,
                                                            std::chrono::steady_clock::time_point now,
                                                            std::chrono::steady_clock::time_point* nearest,
                                                            IdleDue&& idleDue) {
  *nearest = now + std::chrono::seconds(1);
  std::vector<typename Running::mapped_type> expired;
  for (const auto& entry : running) {
    const auto due = idleDue(entry.second);
    if (due <= now) {
      expired.push_back(entry.second);
    } else {
      *nearest = std::min(*nearest, due);
    }
  }
  return expired;
}

// Waits for activity on the multi handle until `nearest`, or curl's own time-out when that is sooner.
void pollTransfers(CURLM* multi, std::chrono::steady_clock::time_point nearest);

// What a worker takes from its session's queues at the top of a round.
template <typename Task>
struct QueuedTransfers {
  std::deque<Task> starting;    // resumed, or cancelled before they ever ran
  std::deque<Task> cancelling;  // cancelled while running
  bool stop{false};             // the session is going away
  bool cancelAll{false};        // the session was invalidated: every task ends cancelled
};

// A session's queues to its worker and its end flags, under `mutex` (a session may guard more with it).
template <typename Task>
struct TransferQueues {
  std::mutex mutex;
  std::deque<Task> incoming;  // resumed, or cancelled before they ever ran
  std::deque<Task> cancels;   // cancelled while running
  bool stopping{false};       // the session is being destroyed
  bool invalidated{false};    // invalidateAndCancel was called; it lasts

  void takeQueued(QueuedTransfers<Task>* work) {
    std::lock_guard<std::mutex> lock(mutex);
    work->starting.swap(incoming);
    work->cancelling.swap(cancels);
    work->stop = stopping;
    work->cancelAll = invalidated;
  }
};

// The I/O thread's loop of both sessions. Each round takes the queued work, starts the resumed tasks and
// ends the cancelled ones; on shutdown or after invalidation it cancels every running task and asks the
// session whether the loop ends there; then it reports finished and timed-out transfers and waits for
// activity. `Worker` is the session's engine, with its `multi` handle and `running` map, and:
//   takeQueued(QueuedTransfers<Task>*)         under the session's lock (TransferQueues has it)
//   cancelRequested(task) -> bool              under the task's lock
//   start(task, NSError*) -> bool              false: not started, the error says why
//   detach(task)                               lets go of the transfer; harmless when there is none
//   finish(task, const NSError*)               reports the task once (null error: success)
//   requestOf(task) -> const NSURLRequest&
//   idleDue(task) -> steady_clock::time_point  when the task times out without progress
//   closeAfterCancellingAll(const QueuedTransfers<Task>&) -> bool   true ends the loop
template <typename Worker>
void runTransferLoop(Worker& worker) {
  using Task = typename decltype(worker.running)::mapped_type;
  while (true) {
    QueuedTransfers<Task> work;
    worker.takeQueued(&work);
    const NSError cancelled = makeURLError(NSURLErrorCancelled);
    for (auto& task : work.starting) {
      if (worker.cancelRequested(task) || work.stop || work.cancelAll) {
        worker.finish(task, &cancelled);
        continue;
      }
      NSError error;
      if (!worker.start(task, &error)) {
        worker.detach(task);
        worker.finish(task, &error);
      }
    }
    for (auto& task : work.cancelling) {
      worker.detach(task);
      worker.finish(task, &cancelled);
    }
    if (work.stop || work.cancelAll) {
      std::vector<Task> left;
      for (auto& entry : worker.running) left.push_back(entry.second);
      for (auto& task : left) {
        worker.detach(task);
        worker.finish(task, &cancelled);
      }
      if (worker.closeAfterCancellingAll(work)) return;
    }

    forEachFinishedTransfer(worker.multi, worker.running, [&](const Task& task, CURLcode rc) {
      const NSURLRequest& request = worker.requestOf(task);
      const std::string host = request.URL() ? request.URL()->host() : std::string();
      worker.detach(task);
      if (rc == CURLE_OK) {
        worker.finish(task, nullptr);
      } else {
        const NSError error = makeURLError(urlErrorCode(rc), host);
        worker.finish(task, &error);
      }
    });

    std::chrono::steady_clock::time_point nearest;
    const auto expired = expiredTransfers(worker.running, std::chrono::steady_clock::now(), &nearest,
                                          [&](const Task& task) { return worker.idleDue(task); });
    for (auto& task : expired) {
      worker.detach(task);
      const NSError error = makeURLError(NSURLErrorTimedOut);
      worker.finish(task, &error);
    }
    pollTransfers(worker.multi, nearest);
  }
}

}  // namespace curlrequest
}  // namespace foundation
