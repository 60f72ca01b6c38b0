/*
 * Runs one HTTP exchange on the shared URL session and lets the starting thread wait for it. The
 * completion handler records the outcome, publishes it through the finish flag and then wakes the
 * waiter's run loop. Results may be read only once that flag is set.
 */
#include "network/HttpAsynConnection-apple.h"

namespace qn {
namespace network {

std::shared_ptr<HttpAsynConnection> HttpAsynConnection::create() {
  return std::shared_ptr<HttpAsynConnection>(new HttpAsynConnection());
}

void HttpAsynConnection::startRequest(const foundation::NSURLRequest& request) {
  _finish.store(false, std::memory_order_relaxed);
  _responseData.clear();
  _responseError.reset();
  _connError.reset();
  // The handler wakes this loop, so the thread that starts the exchange has to be the one that
  // waits.
  _runLoop = foundation::NSRunLoop::currentRunLoop();
  // The handler keeps the connection alive: a worker that gave up waiting must not leave it dangling.
  std::shared_ptr<HttpAsynConnection> self = shared_from_this();
  _task = foundation::NSURLSession::sharedSession()->dataTaskWithRequest(
      request, [self](foundation::NSData* data, foundation::NSHTTPURLResponse* response, foundation::NSError* error) {
        self->onCompletion(data, response, error);
      });
  // A session task is created suspended; without this the handler would not run and the wait would
  // reach its limit.
  _task->resume();
}

void HttpAsynConnection::onCompletion(foundation::NSData* data, foundation::NSHTTPURLResponse* response,
                                      foundation::NSError* error) {
  if (error != nullptr) {
    _connError = *error;
  } else {
    if (response != nullptr) {
      _responseHeader = response->allHeaderFields();
      _responseCode = response->statusCode();
      _statusString = _responseCode == 200 ? std::string("OK")
                                           : foundation::NSHTTPURLResponse::localizedStringForStatusCode(_responseCode);
      // A status such as 404 sets only the response error: the connection error stays empty and
      // the body is still kept below.
      if (_responseCode < 200 || _responseCode >= 300) {
        _responseError = foundation::NSError{static_cast<int>(_responseCode), "Bad HTTP Response Code",
                                             "QNBackendDomain"};
      }
      _responseData.clear();
    }
    if (data != nullptr) {
      if (_responseData.empty()) {
        // Swapping takes over the bytes without a copy and leaves the session's data object empty.
        _responseData.swap(data->bytes);
      } else {
        _responseData.insert(_responseData.end(), data->bytes.begin(), data->bytes.end());
      }
    }
  }
  // Copied before the flag is set, since from then on another thread may reuse the connection and
  // overwrite the member.
  std::shared_ptr<foundation::NSRunLoop> loop = _runLoop;
  // The release store pairs with the acquire load in finish(), so a thread that sees true also
  // sees every result written above.
  _finish.store(true, std::memory_order_release);
  // Wakes the waiting worker; the block itself has nothing to do.
  if (loop) loop->performBlock([] {});
}

void HttpAsynConnection::cancel() {
  if (_task) _task->cancel();
}

bool HttpAsynConnection::waitUntilFinished(std::chrono::steady_clock::time_point limit) {
  std::shared_ptr<foundation::NSRunLoop> loop = foundation::NSRunLoop::currentRunLoop();
  // The run loop can return for unrelated work, so the flag is checked again after each pass.
  while (!finish() && std::chrono::steady_clock::now() < limit) {
    loop->runModeBeforeDate(foundation::NSDefaultRunLoopMode, limit);
  }
  if (finish()) return true;
  // The session enforces the request's time-out itself; this is only the safety net behind it.
  cancel();
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!finish() && std::chrono::steady_clock::now() < grace) {
    loop->runModeBeforeDate(foundation::NSDefaultRunLoopMode, grace);
  }
  // False means the handler has still not run after the five extra seconds; it may write the
  // results later, so they must not be read.
  return finish();
}

}  // namespace network
}  // namespace qn
