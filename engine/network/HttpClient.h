#pragma once
// qn::network::HttpClient: the process-wide HTTP client. Two roads: `send` queues requests for one
// long-lived network thread that carries them out one after another; `sendImmediate` runs each request at
// once on a process-wide pool of four worker threads. Either way the result comes back through the
// request's callback on the engine thread, from the scheduler's run-on-engine-thread queue.
//
// References: the client takes its own references on what it is handed and drops them on the engine
// thread after the callback; a caller that only hands a request over keeps none. Reference counts are
// only ever changed on the engine thread (results dropped on a worker go to a list the engine thread
// empties), so the plain counts of qn::RefCounted stay race-free.
//
// The HTTP client (`HttpClient`, `HttpRequest`, `HttpResponse`), its per-exchange connection on the shared
// URL session (`HttpAsynConnection`), the dormant cookie jar (`HttpCookie`), the engine-scheduler source for
// network code.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/HttpCookie.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

namespace qn {

class Scheduler;

namespace network {

class HttpClient {
 public:
  static constexpr int RESPONSE_BUFFER_SIZE = 256;

  // Engine thread only, like send, sendImmediate and destroyInstance.
  static HttpClient* getInstance();
  static void destroyInstance();

  // Queued road. Starts the network thread on the first call (even with a null request, which is then
  // ignored).
  void send(HttpRequest* request);
  // Immediate road: at most four exchanges run at once, process-wide. A null request is ignored.
  void sendImmediate(HttpRequest* request);

  // The most body bytes (after content decoding) an answer may bring, process-wide: a longer answer, or
  // one whose length says so, fails its exchange as a connection error does (code -1, "resource exceeds
  // maximum size") as soon as that is known, with a warning naming its URL; nothing of it is kept. The
  // default is the longest text a script can be handed (V8's largest string, 2^29 - 24 characters);
  // `quarn run --http-body-limit` sets a smaller one. Any thread.
  static constexpr uint64_t kDefaultResponseBodyLimit = (1ULL << 29) - 24;
  static void setResponseBodyLimit(uint64_t bytes);
  static uint64_t getResponseBodyLimit();

  void setSslFile(const std::string& caFile);
  std::string getSslFile();
  // The dormant cookie file: while a name is set, the client attaches the jar's matching cookie to
  // requests, records response cookies in the jar and writes the jar to the file when it is destroyed.
  // Nothing in the engine sets it.
  void setCookieFilename(const std::string& fileName);
  std::string getCookieFilename();
  HttpCookie* getCookie() const { return _cookie.get(); }

  // Carries out one exchange on the calling thread (a worker): builds the platform request, runs it on
  // its own connection, waits for it and fills the response. errorBuffer holds RESPONSE_BUFFER_SIZE
  // bytes.
  void processResponse(HttpResponse* response, char* errorBuffer);

  // Requests and responses whose results were dropped on a worker wait for the engine thread; this
  // releases them (engine thread). getInstance, destroyInstance and every delivery call it too.
  static void releaseDeferredObjects();
  static size_t deferredObjectCount();

  virtual ~HttpClient();

 private:
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  struct Exchange {
    HttpRequest* request;
    HttpResponse* response;
  };
  class ThreadCountToken;

  void networkThread();
  void networkThreadAlone(HttpRequest* request, HttpResponse* response);
  void dispatchResponseCallbacks();
  void increaseThreadCount();
  void decreaseThreadCountAndMayDeleteThis();
  // Releases on the engine thread, or defers the release to it.
  static void releaseOnEngineThread(RefCounted* object);

  bool _isInited{false};
  int _threadCount{0};
  std::mutex _threadCountMutex;

  std::weak_ptr<Scheduler> _scheduler;
  std::mutex _schedulerMutex;

  std::deque<Exchange> _requestQueue;
  std::mutex _requestQueueMutex;
  std::condition_variable _sleepCondition;
  std::deque<HttpResponse*> _responseQueue;
  std::mutex _responseQueueMutex;

  std::string _cookieFilename;
  std::mutex _cookieFileMutex;
  std::unique_ptr<HttpCookie> _cookie;

  std::string _sslCaFilename;
  std::mutex _sslCaFileMutex;

  char _responseMessage[RESPONSE_BUFFER_SIZE]{};
  HttpRequest* _requestSentinel{nullptr};
};

}  // namespace network
}  // namespace qn
