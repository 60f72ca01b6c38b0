#pragma once
// HttpAsynConnection: one HTTP exchange for the HTTP client, run as a data task of the shared URL
// session. The client starts it on a worker thread and waits there until `finish` is set; then it reads
// what the completion handler recorded.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NSURLSession.h"

namespace qn {
namespace network {

class HttpAsynConnection : public std::enable_shared_from_this<HttpAsynConnection> {
 public:
  static std::shared_ptr<HttpAsynConnection> create();

  void setSslFile(const std::string& sslFile) { _sslFile = sslFile; }
  const std::string& sslFile() const { return _sslFile; }

  // Starts the exchange and returns at once. Call from the thread that will wait.
  void startRequest(const foundation::NSURLRequest& request);
  // Blocks the calling (starting) thread until the completion handler has run, by running the thread's
  // run loop, which the handler wakes. Bounded: past `limit` the task is cancelled, and when even the
  // cancellation does not complete within a few seconds more, a time-out error is recorded. True when
  // the handler's results are there.
  bool waitUntilFinished(std::chrono::steady_clock::time_point limit);

  bool finish() const { return _finish.load(std::memory_order_acquire); }
  // Cancels the running exchange (after startRequest, any thread): it finishes with NSURLErrorCancelled.
  void cancel();

  // Read after finish.
  const std::optional<foundation::NSError>& connError() const { return _connError; }
  const std::optional<foundation::NSError>& responseError() const { return _responseError; }
  int64_t responseCode() const { return _responseCode; }
  const std::string& statusString() const { return _statusString; }
  const foundation::NSHTTPHeaderFields& responseHeader() const { return _responseHeader; }
  std::vector<char>& responseData() { return _responseData; }

 private:
  HttpAsynConnection() = default;
  void onCompletion(foundation::NSData* data, foundation::NSHTTPURLResponse* response, foundation::NSError* error);

  std::string _sslFile;
  std::atomic<bool> _finish{false};
  foundation::NSHTTPHeaderFields _responseHeader;
  std::vector<char> _responseData;
  int64_t _responseCode{0};
  std::string _statusString;
  std::optional<foundation::NSError> _responseError;
  std::optional<foundation::NSError> _connError;
  std::shared_ptr<foundation::NSURLSessionDataTask> _task;
  std::shared_ptr<foundation::NSRunLoop> _runLoop;
};

}  // namespace network
}  // namespace qn
