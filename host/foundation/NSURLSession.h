#pragma once
// Foundation's URL loading, over libcurl: NSURL, NSMutableURLRequest, NSHTTPURLResponse, the shared
// NSURLSession with data tasks and completion handlers, and NSRunLoop, the per-thread loop a worker waits
// on. Real sockets; connections to the same server are reused; TLS certificates are verified against the
// system's authorities plus the authorities of the trust setting (foundation/TrustSettings.h).
//
// The session runs every transfer on one I/O thread of its own; completion handlers are called there (the
// session's delegate queue), so they must be short: record the result and wake whoever waits for it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NSError.h"

namespace foundation {

using NSTimeInterval = double;  // seconds

// An absolute URL. URLWithString gives null for a text from which no URL can be made (as nil on the
// platform): no scheme, spaces or other characters a URL cannot hold, a malformed authority.
class NSURL {
 public:
  static std::shared_ptr<NSURL> URLWithString(const std::string& text);

  const std::string& absoluteString() const { return _absolute; }
  const std::string& scheme() const { return _scheme; }  // lower case
  const std::string& host() const { return _host; }
  int port() const { return _port; }  // 0 when the URL names none
  const std::string& path() const { return _path; }  // "/" at least for http and https

 private:
  std::string _absolute;
  std::string _scheme;
  std::string _host;
  int _port{0};
  std::string _path;
};

// Header fields in the order they were first seen; names compare without regard to case.
class NSHTTPHeaderFields {
 public:
  using Field = std::pair<std::string, std::string>;
  // Replaces the value of a field of that name, or appends a new one.
  void setValue(const std::string& name, const std::string& value);
  // Joins a repeated field into one value, the way the platform's dictionary shows it: "a, b".
  void addValue(const std::string& name, const std::string& value);
  // Null when there is no such field.
  const std::string* valueForField(const std::string& name) const;
  void remove(const std::string& name);
  const std::vector<Field>& fields() const { return _fields; }
  size_t count() const { return _fields.size(); }
  bool empty() const { return _fields.empty(); }
  // Whether two field names are the same name (ASCII letters compare without regard to case).
  static bool sameName(const std::string& a, const std::string& b);

 private:
  std::vector<Field> _fields;
};

// One line of a response head as the server sent it (line ending optional): a status line ("HTTP/..."),
// whose three-digit code goes to *statusCode (0 when malformed); a "Name: value" field, added to the
// fields (a repeated name joins the earlier value); the empty line that ends the head; or anything else,
// ignored.
enum class HeaderLineKind { STATUS, FIELD, END, OTHER };
HeaderLineKind parseResponseHeaderLine(const char* data, size_t len, NSHTTPHeaderFields* fields, long* statusCode);

// Whether a finished response head frames its body one way only (RFC 9112 6.3, RFC 9110 8.6): without
// Transfer-Encoding, every Content-Length value (repeated fields joined as "a, b") must be the same
// decimal length. Identical repeated values are one length, as the standard allows; differing values or
// a value that is no length make the answer invalid, whatever libcurl would pick. Transfer-Encoding
// overrides the length, and libcurl frames such a body by its chunks.
bool responseFramingValid(const NSHTTPHeaderFields& fields);

enum NSURLRequestCachePolicy : unsigned {
  NSURLRequestUseProtocolCachePolicy = 0,
  NSURLRequestReloadIgnoringLocalCacheData = 1,
  NSURLRequestReloadIgnoringLocalAndRemoteCacheData = 4,
  NSURLRequestReturnCacheDataElseLoad = 2,
  NSURLRequestReturnCacheDataDontLoad = 3,
};

// The session keeps no response cache, so every cache policy loads from the server.
class NSMutableURLRequest {
 public:
  NSMutableURLRequest(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy cachePolicy, NSTimeInterval timeout)
      : _url(std::move(url)), _cachePolicy(cachePolicy), _timeoutInterval(timeout) {}
  explicit NSMutableURLRequest(std::shared_ptr<NSURL> url) : _url(std::move(url)) {}

  const std::shared_ptr<NSURL>& URL() const { return _url; }
  NSURLRequestCachePolicy cachePolicy() const { return _cachePolicy; }
  // Seconds without progress (connecting, sending or receiving) after which the task fails with
  // NSURLErrorTimedOut; the platform's default is 60.
  NSTimeInterval timeoutInterval() const { return _timeoutInterval; }
  void setTimeoutInterval(NSTimeInterval seconds) { _timeoutInterval = seconds; }
  // "GET" until set.
  const std::string& HTTPMethod() const { return _method; }
  void setHTTPMethod(const std::string& method) { _method = method; }
  void setValue_forHTTPHeaderField(const std::string& value, const std::string& field) {
    _headers.setValue(field, value);
  }
  void addValue_forHTTPHeaderField(const std::string& value, const std::string& field) {
    _headers.addValue(field, value);
  }
  const NSHTTPHeaderFields& allHTTPHeaderFields() const { return _headers; }
  void setHTTPBody(std::vector<char> body) { _body = std::move(body); }
  const std::vector<char>& HTTPBody() const { return _body; }
  // Cookies from the shared cookie storage are attached and those of the response stored (default true).
  bool HTTPShouldHandleCookies() const { return _handleCookies; }
  void setHTTPShouldHandleCookies(bool v) { _handleCookies = v; }
  // The most body bytes (after content decoding) a data task keeps; a longer answer, or one announcing a
  // longer Content-Length, fails with NSURLErrorDataLengthExceedsMaximum as soon as that is known. 0: no
  // bound. Ours: the platform has no such field.
  uint64_t maximumBodyLength() const { return _maximumBodyLength; }
  void setMaximumBodyLength(uint64_t bytes) { _maximumBodyLength = bytes; }

 private:
  std::shared_ptr<NSURL> _url;
  NSURLRequestCachePolicy _cachePolicy{NSURLRequestUseProtocolCachePolicy};
  NSTimeInterval _timeoutInterval{60.0};
  std::string _method{"GET"};
  NSHTTPHeaderFields _headers;
  std::vector<char> _body;
  bool _handleCookies{true};
  uint64_t _maximumBodyLength{0};
};
using NSURLRequest = NSMutableURLRequest;

class NSHTTPURLResponse {
 public:
  NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode, NSHTTPHeaderFields headers)
      : _url(std::move(url)), _statusCode(statusCode), _headers(std::move(headers)) {}
  const std::shared_ptr<NSURL>& URL() const { return _url; }
  long statusCode() const { return _statusCode; }
  const NSHTTPHeaderFields& allHeaderFields() const { return _headers; }
  // The platform's phrase for a status: lower case ("not found"), "no error" for 200, the class of the
  // status ("client error") for codes it does not know.
  static std::string localizedStringForStatusCode(long statusCode);

 private:
  std::shared_ptr<NSURL> _url;
  long _statusCode;
  NSHTTPHeaderFields _headers;
};

struct NSData {
  std::vector<char> bytes;
};

enum NSURLSessionTaskState : int {
  NSURLSessionTaskStateRunning = 0,
  NSURLSessionTaskStateSuspended = 1,
  NSURLSessionTaskStateCanceling = 2,
  NSURLSessionTaskStateCompleted = 3,
};

class NSURLSession;
struct SessionTaskState;

// One exchange. Created suspended; resume starts it. The completion handler is called exactly once, on
// the session's delegate queue: with data and response, or with an error (NSURLErrorCancelled after
// cancel). Handlers may move the bytes out of the data they receive.
class NSURLSessionTask {
 public:
  using CompletionHandler = std::function<void(NSData* data, NSHTTPURLResponse* response, NSError* error)>;
  virtual ~NSURLSessionTask();

  void resume();
  void cancel();
  NSURLSessionTaskState state() const;
  uint64_t taskIdentifier() const { return _identifier; }
  const NSURLRequest& originalRequest() const { return _request; }
  int64_t countOfBytesReceived() const;
  int64_t countOfBytesSent() const;

 protected:
  NSURLSessionTask(NSURLSession* session, NSURLRequest request, CompletionHandler handler, uint64_t identifier);

 private:
  friend class NSURLSession;
  friend struct SessionTaskState;
  NSURLSession* _session;
  NSURLRequest _request;
  uint64_t _identifier;
  std::shared_ptr<SessionTaskState> _state;
};

class NSURLSessionDataTask final : public NSURLSessionTask {
 public:
  using NSURLSessionTask::NSURLSessionTask;
};

struct NSURLSessionConfiguration {
  // Connections kept open per host for reuse.
  long HTTPMaximumConnectionsPerHost{6};
  // Whether the session attaches and stores cookies through the shared cookie storage.
  bool HTTPShouldSetCookies{true};
  static NSURLSessionConfiguration defaultSessionConfiguration() { return {}; }
};

class NSURLSession {
 public:
  // The process-wide session, without a delegate; it lives until the process ends.
  static NSURLSession* sharedSession();
  explicit NSURLSession(NSURLSessionConfiguration configuration);
  ~NSURLSession();
  NSURLSession(const NSURLSession&) = delete;
  NSURLSession& operator=(const NSURLSession&) = delete;

  std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(const NSURLRequest& request,
                                                            NSURLSessionTask::CompletionHandler completionHandler);
  const NSURLSessionConfiguration& configuration() const { return _configuration; }
  // Cancels every task and stops accepting new ones (their handlers get NSURLErrorCancelled). No effect on
  // the shared session.
  void invalidateAndCancel();

  // Engine of the session, kept out of this header (libcurl).
  struct Engine;

 private:
  friend class NSURLSessionTask;
  NSURLSessionConfiguration _configuration;
  std::unique_ptr<Engine> _engine;
  std::atomic<uint64_t> _nextIdentifier{1};
};

// The loop of one thread: blocks posted from any thread run on it while it runs. A worker waits for an
// event by running its loop until the event's block has run, with a time limit.
class NSRunLoop {
 public:
  using Clock = std::chrono::steady_clock;
  // The calling thread's loop, made on first use and kept for the thread's life.
  static std::shared_ptr<NSRunLoop> currentRunLoop();

  // Any thread: queues the block and wakes the loop.
  void performBlock(std::function<void()> block);
  // Runs the blocks queued so far; when none is queued, blocks until one is posted or the limit passes.
  // True when at least one block ran. Owning thread only.
  bool runModeBeforeDate(const char* mode, Clock::time_point limit);

  struct Impl;
  NSRunLoop();
  ~NSRunLoop();

 private:
  std::unique_ptr<Impl> _impl;
};
extern const char* const NSDefaultRunLoopMode;  // "kCFRunLoopDefaultMode"

}  // namespace foundation
