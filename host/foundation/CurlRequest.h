// libcurl request set-up shared by data tasks (NSURLSession) and background transfers
// (NSURLBackgroundSession), so both check URLs, pick protocols and trust servers the same way.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/NSError.h"
#include "foundation/NSURLSession.h"

namespace foundation {
namespace curlrequest {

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

}  // namespace curlrequest
}  // namespace foundation
