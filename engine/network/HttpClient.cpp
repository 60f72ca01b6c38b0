#include "network/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/threading/LegacyThreadPool.h"
#include "foundation/CurlRequest.h"
#include "foundation/NSHTTPCookie.h"
#include "foundation/NSURLSession.h"
#include "network/HttpAsynConnection-apple.h"
#include "network/SchedulerSource.h"

namespace qn {
namespace network {

namespace {

HttpClient* gHttpClient = nullptr;
LegacyThreadPool* gThreadPool = nullptr;

// The thread that calls getInstance, send, sendImmediate and destroyInstance: the engine thread.
std::atomic<std::thread::id> gEngineThread{};

std::mutex gDeferredMutex;
// What network threads hand back for release on the engine thread. Never destroyed: the pool's threads are
// not joined at exit, and one finishing a request while the process exits still hands its objects here.
std::vector<RefCounted*>& deferred() {
  static auto* list = new std::vector<RefCounted*>();
  return *list;
}

std::atomic<uint64_t> gResponseBodyLimit{HttpClient::kDefaultResponseBodyLimit};

std::mutex gSchedulerSourceMutex;
EngineSchedulerSource gSchedulerSource;

const char* methodName(HttpRequest::Type type) {
  switch (type) {
    case HttpRequest::Type::GET: return "GET";
    case HttpRequest::Type::POST: return "POST";
    case HttpRequest::Type::PUT: return "PUT";
    case HttpRequest::Type::DELETE: return "DELETE";
    case HttpRequest::Type::HEAD: return "HEAD";
    case HttpRequest::Type::PATCH: return "PATCH";
    default: return nullptr;
  }
}

void copyToBuffer(char* buffer, const std::string& text) {
  std::strncpy(buffer, text.c_str(), HttpClient::RESPONSE_BUFFER_SIZE - 1);
  buffer[HttpClient::RESPONSE_BUFFER_SIZE - 1] = '\0';
}

}  // namespace

void setEngineSchedulerSource(EngineSchedulerSource source) {
  std::lock_guard<std::mutex> lock(gSchedulerSourceMutex);
  gSchedulerSource = std::move(source);
}

std::shared_ptr<Scheduler> currentEngineScheduler() {
  EngineSchedulerSource source;
  {
    std::lock_guard<std::mutex> lock(gSchedulerSourceMutex);
    source = gSchedulerSource;
  }
  return source ? source() : nullptr;
}

// One unit of the thread count, held by whatever still needs the client: dropping the last unit deletes
// it, on whichever thread that happens.
class HttpClient::ThreadCountToken {
 public:
  explicit ThreadCountToken(HttpClient* client) : _client(client) { _client->increaseThreadCount(); }
  ~ThreadCountToken() { _client->decreaseThreadCountAndMayDeleteThis(); }
  ThreadCountToken(const ThreadCountToken&) = delete;
  ThreadCountToken& operator=(const ThreadCountToken&) = delete;

 private:
  HttpClient* _client;
};

HttpClient* HttpClient::getInstance() {
  gEngineThread.store(std::this_thread::get_id());
  releaseDeferredObjects();
  if (gHttpClient == nullptr) gHttpClient = new (std::nothrow) HttpClient();
  return gHttpClient;
}

void HttpClient::destroyInstance() {
  releaseDeferredObjects();
  if (gHttpClient == nullptr) {
    QN_LOGD("HttpClient singleton is nullptr");
    return;
  }
  QN_LOGD("HttpClient::destroyInstance begin");
  HttpClient* client = gHttpClient;
  gHttpClient = nullptr;
  {
    std::lock_guard<std::mutex> lock(client->_schedulerMutex);
    if (auto scheduler = client->_scheduler.lock()) scheduler->unscheduleAllForTarget(client);
    client->_scheduler.reset();
  }
  {
    std::lock_guard<std::mutex> lock(client->_requestQueueMutex);
    client->_requestQueue.push_back(Exchange{client->_requestSentinel, nullptr});
  }
  client->_sleepCondition.notify_one();
  client->decreaseThreadCountAndMayDeleteThis();
  QN_LOGD("HttpClient::destroyInstance() finished!");
}

HttpClient::HttpClient() {
  QN_LOGD("In the constructor of HttpClient!");
  // The URL library's process-wide set-up belongs to the thread that ends the process, before any worker
  // exists: made on a worker, its state would be freed at exit with nothing ordering the two.
  foundation::curlrequest::globalInit();
  if (gThreadPool == nullptr) gThreadPool = LegacyThreadPool::newFixedThreadPool(4);
  _requestSentinel = new HttpRequest();
  _requestSentinel->addRef();
  _scheduler = currentEngineScheduler();
  increaseThreadCount();
}

HttpClient::~HttpClient() {
  _requestSentinel->release();
  std::string cookieFile;
  {
    std::lock_guard<std::mutex> lock(_cookieFileMutex);
    cookieFile = _cookieFilename;
  }
  if (!cookieFile.empty() && _cookie) {
    _cookie->writeFile();
    _cookie.reset();
  }
  QN_LOGD("HttpClient destructor");
  for (const Exchange& e : _requestQueue) {
    if (e.request == _requestSentinel || e.request == nullptr) continue;
    releaseOnEngineThread(e.response);
    releaseOnEngineThread(e.request);
  }
  _requestQueue.clear();
  for (HttpResponse* response : _responseQueue) {
    HttpRequest* request = response->getHttpRequest();
    releaseOnEngineThread(response);
    releaseOnEngineThread(request);
  }
  _responseQueue.clear();
}

void HttpClient::increaseThreadCount() {
  std::lock_guard<std::mutex> lock(_threadCountMutex);
  ++_threadCount;
}

void HttpClient::decreaseThreadCountAndMayDeleteThis() {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(_threadCountMutex);
    --_threadCount;
    last = _threadCount == 0;
  }
  if (last) delete this;
}

void HttpClient::releaseOnEngineThread(RefCounted* object) {
  if (object == nullptr) return;
  if (std::this_thread::get_id() == gEngineThread.load()) {
    object->release();
    return;
  }
  std::lock_guard<std::mutex> lock(gDeferredMutex);
  deferred().push_back(object);
}

void HttpClient::releaseDeferredObjects() {
  std::vector<RefCounted*> pending;
  {
    std::lock_guard<std::mutex> lock(gDeferredMutex);
    pending.swap(deferred());
  }
  for (RefCounted* object : pending) object->release();
}

size_t HttpClient::deferredObjectCount() {
  std::lock_guard<std::mutex> lock(gDeferredMutex);
  return deferred().size();
}

void HttpClient::setResponseBodyLimit(uint64_t bytes) {
  gResponseBodyLimit.store(bytes > 0 ? std::min(bytes, kDefaultResponseBodyLimit) : kDefaultResponseBodyLimit);
}

uint64_t HttpClient::getResponseBodyLimit() { return gResponseBodyLimit.load(); }

void HttpClient::setSslFile(const std::string& caFile) {
  std::lock_guard<std::mutex> lock(_sslCaFileMutex);
  _sslCaFilename = caFile;
}

std::string HttpClient::getSslFile() {
  std::lock_guard<std::mutex> lock(_sslCaFileMutex);
  return _sslCaFilename;
}

void HttpClient::setCookieFilename(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(_cookieFileMutex);
  _cookieFilename = fileName;
  if (fileName.empty()) return;
  if (!_cookie) _cookie = std::make_unique<HttpCookie>();
  _cookie->setCookieFileName(fileName);
  _cookie->readFile();
}

std::string HttpClient::getCookieFilename() {
  std::lock_guard<std::mutex> lock(_cookieFileMutex);
  return _cookieFilename;
}

// ---- one exchange ----

namespace {

// A failed exchange: the message in the error buffer, code -1, no success.
void failExchange(HttpResponse* response, char* errorBuffer, const std::string& message) {
  copyToBuffer(errorBuffer, message);
  response->setResponseCode(-1);
  response->setSucceed(false);
  response->setErrorBuffer(errorBuffer);
}

// The request's headers ("Name: value"; a line without a colon is its own name and value) and, for the
// methods that carry one, its body.
void addHeadersAndBody(HttpRequest* request, const char* method, foundation::NSMutableURLRequest& platformRequest) {
  for (const std::string& header : request->getHeaders()) {
    const size_t colon = header.find(':');
    if (colon == std::string::npos) {
      platformRequest.setValue_forHTTPHeaderField(header, header);
      continue;
    }
    std::string name = header.substr(0, colon);
    std::string value = header.substr(colon + 1);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    platformRequest.setValue_forHTTPHeaderField(value, name);
  }

  if (method != nullptr &&
      (std::strcmp(method, "POST") == 0 || std::strcmp(method, "PUT") == 0 || std::strcmp(method, "PATCH") == 0) &&
      !request->getRequestData().empty()) {
    platformRequest.setHTTPBody(request->getRequestData());
  }
}

// The jar's cookie for the URL goes into the session's cookie storage.
void offerJarCookie(HttpCookie& jar, const std::string& urlText) {
  const CookiesInfo* info = jar.getMatchCookie(urlText);
  if (info == nullptr) return;
  std::map<std::string, std::string> properties{{foundation::NSHTTPCookieName, info->name},
                                                {foundation::NSHTTPCookieValue, info->value},
                                                {foundation::NSHTTPCookiePath, info->path},
                                                {foundation::NSHTTPCookieDomain, info->domain}};
  foundation::NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(
      foundation::NSHTTPCookie::cookieWithProperties(properties));
}

// The response's cookies go into the jar.
void keepResponseCookies(HttpCookie& jar, HttpAsynConnection& connection, const foundation::NSURL& url) {
  for (const auto& cookie : foundation::NSHTTPCookie::cookiesWithResponseHeaderFields(connection.responseHeader(), url)) {
    CookiesInfo info;
    info.domain = cookie->domain();
    info.path = cookie->path();
    info.secure = cookie->isSecure();
    info.name = cookie->name();
    info.value = cookie->value();
    char expires[32];
    std::snprintf(expires, sizeof(expires), "%ld", cookie->expiresDate());
    info.expires = expires;
    info.tailmatch = true;
    jar.updateOrAddCookie(&info);
  }
}

// The status line and header fields, then the body, appended to what the response holds.
void fillHeaderAndBody(HttpAsynConnection& connection, HttpResponse* response) {
  std::string headerText = "HTTP/1.1 " + std::to_string(connection.responseCode()) + " " +
                           connection.statusString() + "\n";
  for (const auto& field : connection.responseHeader().fields()) {
    headerText += field.first;
    headerText += ": ";
    headerText += field.second;
    headerText += "\n";
  }
  if (!headerText.empty()) headerText.pop_back();
  std::vector<char>* header = response->getResponseHeader();
  header->insert(header->end(), headerText.begin(), headerText.end());

  std::vector<char>* body = response->getResponseData();
  if (body->empty()) {
    body->swap(connection.responseData());
  } else {
    body->insert(body->end(), connection.responseData().begin(), connection.responseData().end());
  }
}

}  // namespace

void HttpClient::processResponse(HttpResponse* response, char* errorBuffer) {
  HttpRequest* request = response->getHttpRequest();
  const std::string urlText = request->getUrl();
  std::shared_ptr<foundation::NSURL> url = foundation::NSURL::URLWithString(urlText);
  if (!url) {
    // No URL can be made of the text: a failed exchange, as a connection error would be.
    failExchange(response, errorBuffer, foundation::makeURLError(foundation::NSURLErrorBadURL).localizedDescription);
    return;
  }

  const double timeout = request->getTimeout();
  foundation::NSMutableURLRequest platformRequest(url, foundation::NSURLRequestReloadIgnoringLocalAndRemoteCacheData,
                                                  timeout);
  const char* method = methodName(request->getRequestType());
  if (method != nullptr) platformRequest.setHTTPMethod(method);
  addHeadersAndBody(request, method, platformRequest);
  const uint64_t bodyLimit = getResponseBodyLimit();
  platformRequest.setMaximumBodyLength(bodyLimit);

  std::string cookieFile;
  {
    std::lock_guard<std::mutex> lock(_cookieFileMutex);
    cookieFile = _cookieFilename;
  }
  if (!cookieFile.empty() && _cookie) offerJarCookie(*_cookie, urlText);

  std::shared_ptr<HttpAsynConnection> connection = HttpAsynConnection::create();
  const std::string caFile = getSslFile();
  if (!caFile.empty()) {
    const size_t dot = caFile.rfind('.');
    connection->setSslFile(dot == std::string::npos ? caFile : caFile.substr(0, dot));
  }
  if (request->isCancelled()) {
    // Cancelled while it waited for a worker: it never reaches the server.
    failExchange(response, errorBuffer, foundation::makeURLError(foundation::NSURLErrorCancelled).localizedDescription);
    return;
  }
  connection->startRequest(platformRequest);
  // A cancel from now on stops the transfer (one that came meanwhile does so at once).
  request->setCancelHook([connection] { connection->cancel(); });
  // The session gives up after the time-out without progress; the bound here is only a safety net.
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int64_t>((timeout > 0 ? timeout : 60.0) * 1000.0)) +
                     std::chrono::seconds(30);
  const bool finished = connection->waitUntilFinished(limit);
  request->setCancelHook(nullptr);
  if (!finished) {
    failExchange(response, errorBuffer, foundation::makeURLError(foundation::NSURLErrorTimedOut).localizedDescription);
    return;
  }
  if (connection->connError()) {
    if (connection->connError()->code == foundation::NSURLErrorDataLengthExceedsMaximum) {
      // Without the query, which may carry what a log should not.
      const std::string where = url->scheme() + "://" + url->host() +
                                (url->port() > 0 ? ":" + std::to_string(url->port()) : std::string()) + url->path();
      QN_LOGW("HttpClient: the answer from %s is longer than %llu bytes, the most a request takes: the request "
              "failed",
              where.c_str(), static_cast<unsigned long long>(bodyLimit));
    }
    failExchange(response, errorBuffer, connection->connError()->localizedDescription);
    return;
  }

  if (connection->responseError()) copyToBuffer(errorBuffer, connection->responseError()->localizedDescription);
  response->setResponseCode(connection->responseCode());
  if (!cookieFile.empty() && _cookie) keepResponseCookies(*_cookie, *connection, *url);
  fillHeaderAndBody(*connection, response);
  response->setSucceed(true);
}

// ---- queued road ----

void HttpClient::send(HttpRequest* request) {
  gEngineThread.store(std::this_thread::get_id());
  if (!_isInited) {
    increaseThreadCount();
    std::thread([this] { networkThread(); }).detach();
    _isInited = true;
  }
  if (request == nullptr) return;
  // The client's reference on the request, and its reference on a response made here, on the engine
  // thread; the network thread fills the response and never changes a count.
  request->addRef();
  auto* response = new HttpResponse(request);
  response->addRef();
  {
    std::lock_guard<std::mutex> lock(_requestQueueMutex);
    _requestQueue.push_back(Exchange{request, response});
  }
  _sleepCondition.notify_one();
}

void HttpClient::networkThread() {
  while (true) {
    Exchange exchange{nullptr, nullptr};
    {
      std::unique_lock<std::mutex> lock(_requestQueueMutex);
      _sleepCondition.wait(lock, [this] { return !_requestQueue.empty(); });
      exchange = _requestQueue.front();
      _requestQueue.pop_front();
    }
    if (exchange.request == _requestSentinel) break;

    processResponse(exchange.response, _responseMessage);

    std::lock_guard<std::mutex> schedulerLock(_schedulerMutex);
    std::shared_ptr<Scheduler> scheduler = _scheduler.lock();
    if (!scheduler) {
      releaseOnEngineThread(exchange.response);
      releaseOnEngineThread(exchange.request);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(_responseQueueMutex);
      _responseQueue.push_back(exchange.response);
    }
    // The dispatch keeps the client alive until it has run (or been dropped with the scheduler's queue).
    auto token = std::make_shared<ThreadCountToken>(this);
    scheduler->performFunctionInEngineThread([this, token]() { dispatchResponseCallbacks(); });
  }
  // Whatever still waits in a queue is released (on the engine thread) with the client.
  decreaseThreadCountAndMayDeleteThis();
}

void HttpClient::dispatchResponseCallbacks() {
  releaseDeferredObjects();
  HttpResponse* response = nullptr;
  {
    std::lock_guard<std::mutex> lock(_responseQueueMutex);
    if (_responseQueue.empty()) return;
    response = _responseQueue.front();
    _responseQueue.pop_front();
  }
  HttpRequest* request = response->getHttpRequest();
  const ccHttpRequestCallback callback = request->getResponseCallback();
  if (callback) callback(this, response);
  response->release();
  request->release();
}

// ---- immediate road ----

namespace {
// A result on its way to the engine thread. Whoever drops the last copy of the queued function releases
// the client's references; off the engine thread the release waits for it.
struct Delivery {
  HttpRequest* request;
  HttpResponse* response;
  bool delivered{false};
};
}  // namespace

void HttpClient::sendImmediate(HttpRequest* request) {
  gEngineThread.store(std::this_thread::get_id());
  if (request == nullptr) return;
  request->addRef();
  auto* response = new HttpResponse(request);
  response->addRef();
  increaseThreadCount();
  gThreadPool->pushTask([this, request, response](int /*threadId*/) { networkThreadAlone(request, response); });
}

void HttpClient::networkThreadAlone(HttpRequest* request, HttpResponse* response) {
  char responseMessage[RESPONSE_BUFFER_SIZE] = {0};
  processResponse(response, responseMessage);
  {
    std::lock_guard<std::mutex> schedulerLock(_schedulerMutex);
    std::shared_ptr<Scheduler> scheduler = _scheduler.lock();
    if (scheduler) {
      auto token = std::make_shared<ThreadCountToken>(this);
      std::shared_ptr<Delivery> delivery(new Delivery{request, response}, [](Delivery* d) {
        releaseOnEngineThread(d->response);
        releaseOnEngineThread(d->request);
        delete d;
      });
      scheduler->performFunctionInEngineThread([this, token, delivery]() {
        releaseDeferredObjects();
        const ccHttpRequestCallback callback = delivery->request->getResponseCallback();
        if (callback) callback(this, delivery->response);
      });
    } else {
      releaseOnEngineThread(response);
      releaseOnEngineThread(request);
    }
  }
  decreaseThreadCountAndMayDeleteThis();
}

}  // namespace network
}  // namespace qn
