#include "foundation/NSURLSession.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/Log.h"
#include "foundation/CurlRequest.h"
#include "foundation/NSHTTPCookie.h"
#include "foundation/TrustSettings.h"

namespace foundation {

const char* const NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";

namespace {

// A body of many megabytes is written once, front to back: huge pages spare the kernel most of its
// page faults while it is filled.
void adviseLargeBuffer(char* data, size_t size) {
  constexpr uintptr_t kHuge = 2U << 20;
  if (data == nullptr || size < 4 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string urlPart(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  std::string s;
  if (curl_url_get(u, part, &out, 0) == CURLUE_OK && out != nullptr) s = out;
  curl_free(out);
  return s;
}

// The platform's phrases for the statuses it knows.
const char* knownStatusPhrase(long code) {
  switch (code) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "needs proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: return nullptr;
  }
}

}  // namespace

// ---- NSURL ----

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text) {
  curlrequest::globalInit();
  if (text.empty()) return nullptr;
  CURLU* u = curl_url();
  if (u == nullptr) return nullptr;
  // Any scheme makes a URL, as on the platform; the session refuses the ones it cannot load.
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  std::shared_ptr<NSURL> url;
  if (rc == CURLUE_OK) {
    url = std::make_shared<NSURL>();
    url->_absolute = text;
    url->_scheme = urlPart(u, CURLUPART_SCHEME);
    for (char& c : url->_scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    url->_host = urlPart(u, CURLUPART_HOST);
    if (url->_host.size() > 1 && url->_host.front() == '[') url->_host = url->_host.substr(1, url->_host.size() - 2);
    const std::string port = urlPart(u, CURLUPART_PORT);
    url->_port = port.empty() ? 0 : std::atoi(port.c_str());
    url->_path = urlPart(u, CURLUPART_PATH);
    if ((url->_scheme == "http" || url->_scheme == "https") && url->_host.empty()) url.reset();
  }
  curl_url_cleanup(u);
  return url;
}

// ---- header fields ----

bool NSHTTPHeaderFields::sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void NSHTTPHeaderFields::setValue(const std::string& name, const std::string& value) {
  for (auto& f : _fields) {
    if (sameName(f.first, name)) {
      f.second = value;
      return;
    }
  }
  _fields.emplace_back(name, value);
}

void NSHTTPHeaderFields::addValue(const std::string& name, const std::string& value) {
  for (auto& f : _fields) {
    if (sameName(f.first, name)) {
      f.second += ", ";
      f.second += value;
      return;
    }
  }
  _fields.emplace_back(name, value);
}

const std::string* NSHTTPHeaderFields::valueForField(const std::string& name) const {
  for (const auto& f : _fields) {
    if (sameName(f.first, name)) return &f.second;
  }
  return nullptr;
}

void NSHTTPHeaderFields::remove(const std::string& name) {
  _fields.erase(std::remove_if(_fields.begin(), _fields.end(), [&name](const Field& f) {
                  return sameName(f.first, name);
                }),
                _fields.end());
}

std::string NSHTTPURLResponse::localizedStringForStatusCode(long code) {
  if (const char* known = knownStatusPhrase(code)) return known;
  if (code >= 100 && code < 200) return "informational";
  if (code >= 200 && code < 300) return "success";
  if (code >= 300 && code < 400) return "redirected";
  if (code >= 400 && code < 500) return "client error";
  if (code >= 500 && code < 600) return "server error";
  return "unknown";
}

// ---- tasks ----

// What one task carries between the caller's thread and the session's I/O thread.
struct SessionTaskState : curlrequest::TaskLifecycle {
  NSURLSessionTask::CompletionHandler handler;  // under the lock

  // I/O thread only from resume on.
  NSURLRequest request{nullptr};
  CURL* easy{nullptr};
  curl_slist* headerList{nullptr};
  NSData body;
  NSHTTPHeaderFields responseHeaders;
  long statusCode{0};
  bool sawStatusLine{false};
  // The last head's empty line came: a connection that ends before it ended inside the head.
  bool headEnded{false};
  bool framingInvalid{false};  // the head gave its body two lengths (or no valid one)
  bool bodyTooLong{false};     // the body passed (or was announced past) the request's bound
  bool handleCookies{false};
  std::chrono::steady_clock::time_point lastActivity;
  std::chrono::steady_clock::duration idleLimit{};
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> sent{0};
};

NSURLSessionTask::NSURLSessionTask(NSURLSession* session, NSURLRequest request, CompletionHandler handler,
                                   uint64_t identifier)
    : _session(session), _request(std::move(request)), _identifier(identifier),
      _state(std::make_shared<SessionTaskState>()) {
  _state->handler = std::move(handler);
  _state->request = _request;
}

NSURLSessionTask::~NSURLSessionTask() = default;

NSURLSessionTaskState NSURLSessionTask::state() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->state;
}

int64_t NSURLSessionTask::countOfBytesReceived() const { return _state->received.load(); }
int64_t NSURLSessionTask::countOfBytesSent() const { return _state->sent.load(); }

// ---- the session's engine ----

struct NSURLSession::Engine : curlrequest::TransferQueues<std::shared_ptr<SessionTaskState>> {
  explicit Engine(const NSURLSessionConfiguration& config) : configuration(config) {
    curlrequest::globalInit();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, config.HTTPMaximumConnectionsPerHost);
    io = std::thread([this] { loop(); });
  }
  ~Engine() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    io.join();
    curl_multi_cleanup(multi);
  }

  void submit(const std::shared_ptr<SessionTaskState>& task) { enqueue(incoming, task); }
  void requestCancel(const std::shared_ptr<SessionTaskState>& task) { enqueue(cancels, task); }
  void enqueue(std::deque<std::shared_ptr<SessionTaskState>>& queue, const std::shared_ptr<SessionTaskState>& task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(task);
    }
    curl_multi_wakeup(multi);
  }
  void cancelAll() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      invalidated = true;
    }
    curl_multi_wakeup(multi);
  }

  // The worker's loop and what it asks of this session (curlrequest::runTransferLoop).
  using Queued = curlrequest::QueuedTransfers<std::shared_ptr<SessionTaskState>>;
  void loop();
  static bool cancelRequested(const std::shared_ptr<SessionTaskState>& task) {
    return curlrequest::cancelRequested(*task);
  }
  static const NSURLRequest& requestOf(const std::shared_ptr<SessionTaskState>& task) { return task->request; }
  static std::chrono::steady_clock::time_point idleDue(const std::shared_ptr<SessionTaskState>& task) {
    return task->lastActivity + task->idleLimit;
  }
  // After invalidation the thread runs on, ending each task cancelled, until the session is destroyed.
  static bool closeAfterCancellingAll(const Queued& work) { return work.stop; }
  bool start(const std::shared_ptr<SessionTaskState>& task, NSError* error);
  void finish(const std::shared_ptr<SessionTaskState>& task, const NSError* error);
  void detach(const std::shared_ptr<SessionTaskState>& task);

  static size_t onHeader(char* data, size_t size, size_t n, void* user);
  static size_t onBody(char* data, size_t size, size_t n, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  NSURLSessionConfiguration configuration;
  CURLM* multi{nullptr};
  std::thread io;
  std::unordered_map<CURL*, std::shared_ptr<SessionTaskState>> running;  // I/O thread only
};

HeaderLineKind parseResponseHeaderLine(const char* data, size_t len, NSHTTPHeaderFields* fields, long* statusCode) {
  while (len > 0 && (data[len - 1] == '\n' || data[len - 1] == '\r')) --len;
  if (len == 0) return HeaderLineKind::END;
  const std::string line(data, len);
  if (line.compare(0, 5, "HTTP/") == 0) {
    const size_t sp = line.find(' ');
    long code = 0;
    if (sp != std::string::npos) {
      // Three digits from 100 up, as the status line has them; anything else (a leading zero too) leaves
      // the code 0.
      size_t i = sp + 1;
      int digits = 0;
      while (i < line.size() && digits < 4 && line[i] >= '0' && line[i] <= '9') {
        code = code * 10 + (line[i] - '0');
        ++i;
        ++digits;
      }
      if (digits != 3 || code < 100) code = 0;
    }
    *statusCode = code;
    return HeaderLineKind::STATUS;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return HeaderLineKind::OTHER;
  size_t v = colon + 1;
  while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
  fields->addValue(line.substr(0, colon), line.substr(v));
  return HeaderLineKind::FIELD;
}

bool responseFramingValid(const NSHTTPHeaderFields& fields) {
  if (fields.valueForField("Transfer-Encoding") != nullptr) return true;
  const std::string* length = fields.valueForField("Content-Length");
  if (length == nullptr) return true;
  std::string first;
  size_t at = 0;
  do {
    const size_t comma = std::min(length->find(',', at), length->size());
    size_t b = at;
    size_t e = comma;
    while (b < e && ((*length)[b] == ' ' || (*length)[b] == '\t')) ++b;
    while (e > b && ((*length)[e - 1] == ' ' || (*length)[e - 1] == '\t')) --e;
    const std::string value = length->substr(b, e - b);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
    // Leading zeros name the same length.
    const size_t digits = value.find_first_not_of('0');
    const std::string canonical = digits == std::string::npos ? "0" : value.substr(digits);
    if (first.empty()) {
      first = canonical;
    } else if (canonical != first) {
      return false;
    }
    at = comma + 1;
  } while (at <= length->size());
  return true;
}

size_t NSURLSession::Engine::onHeader(char* data, size_t size, size_t n, void* user) {
  auto* task = static_cast<SessionTaskState*>(user);
  const size_t len = size * n;
  task->lastActivity = std::chrono::steady_clock::now();
  if (len >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // A new response begins (after an interim 1xx or a redirect): cookies of the one before are kept,
    // its fields are not.
    if (task->handleCookies && task->sawStatusLine && task->request.URL()) {
      for (auto& c : NSHTTPCookie::cookiesWithResponseHeaderFields(task->responseHeaders, *task->request.URL())) {
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(c);
      }
    }
    task->responseHeaders = NSHTTPHeaderFields();
    task->sawStatusLine = true;
    task->headEnded = false;
  }
  const HeaderLineKind kind = parseResponseHeaderLine(data, len, &task->responseHeaders, &task->statusCode);
  if (kind == HeaderLineKind::END) {
    task->headEnded = true;
    // An answer that frames its body two ways is no answer: the transfer stops here (curl then closes the
    // connection, which cannot be trusted for a next exchange either).
    if (!responseFramingValid(task->responseHeaders)) {
      task->framingInvalid = true;
      return 0;
    }
    // The body of an interim answer or a redirect is not kept.
    const bool interim = task->statusCode < 200 || (task->statusCode >= 300 && task->statusCode < 400);
    const std::string* length = task->responseHeaders.valueForField("Content-Length");
    if (!interim && length != nullptr && task->responseHeaders.valueForField("Transfer-Encoding") == nullptr) {
      const unsigned long long announced = std::strtoull(length->c_str(), nullptr, 10);
      const uint64_t bound = task->request.maximumBodyLength();
      const std::string* coding = task->responseHeaders.valueForField("Content-Encoding");
      const bool decoded = coding != nullptr && !coding->empty() && *coding != "identity";
      // Without a content coding the length is the body's: past the bound, the answer fails before a
      // byte of it comes. A coded body's length says little of what it decodes to; its bytes are counted.
      if (bound > 0 && announced > bound && !decoded) {
        task->bodyTooLong = true;
        return 0;
      }
      // Room for the whole body up front (never more than the bound), so a large body is not copied
      // while it grows.
      const uint64_t room = bound > 0 ? std::min<uint64_t>(announced, bound) : announced;
      if (room > 0 && room < (1ULL << 31)) {
        task->body.bytes.reserve(static_cast<size_t>(room));
        adviseLargeBuffer(task->body.bytes.data(), task->body.bytes.capacity());
      }
    }
  }
  return len;
}

size_t NSURLSession::Engine::onBody(char* data, size_t size, size_t n, void* user) {
  auto* task = static_cast<SessionTaskState*>(user);
  const size_t len = size * n;
  task->lastActivity = std::chrono::steady_clock::now();
  std::vector<char>& bytes = task->body.bytes;
  const uint64_t bound = task->request.maximumBodyLength();
  if (bound > 0 && bytes.size() + len > bound) {
    // Past what the request may keep: the transfer stops here, and what it kept goes.
    task->bodyTooLong = true;
    std::vector<char>().swap(bytes);
    return 0;
  }
  if (bytes.size() + len > bytes.capacity()) {
    // Grown by half as much again, never past the bound.
    size_t grown = std::max(bytes.size() + len, bytes.capacity() + bytes.capacity() / 2);
    if (bound > 0) grown = static_cast<size_t>(std::min<uint64_t>(grown, bound));
    bytes.reserve(grown);
  }
  bytes.insert(bytes.end(), data, data + len);
  task->received.fetch_add(static_cast<int64_t>(len), std::memory_order_relaxed);
  return len;
}

int NSURLSession::Engine::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* task = static_cast<SessionTaskState*>(user);
  if (ulnow > task->sent.load(std::memory_order_relaxed)) {
    task->sent.store(ulnow, std::memory_order_relaxed);
    task->lastActivity = std::chrono::steady_clock::now();
  }
  return 0;
}

bool NSURLSession::Engine::start(const std::shared_ptr<SessionTaskState>& task, NSError* error) {
  const NSURLRequest& req = task->request;
  CURL* easy = curlrequest::openEasy(req, error);
  if (easy == nullptr) return false;
  const NSURL& url = *req.URL();
  task->easy = easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, task.get());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, task.get());
  // Large reads: fewer callbacks and copies per megabyte of body.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);

  task->idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(curlrequest::timeoutSeconds(req)));

  const std::string& method = req.HTTPMethod();
  const std::vector<char>& body = req.HTTPBody();
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    }
  }
  // Any method but GET and HEAD announces its (possibly empty) body, so no server waits for one.
  const bool announceEmptyBody = method != "GET" && method != "HEAD" && method != "POST" && body.empty();

  curl_slist* list = nullptr;
  bool haveExpect = false;
  bool haveCookie = false;
  for (const auto& f : req.allHTTPHeaderFields().fields()) {
    if (!curlrequest::headerFieldSendable(f)) continue;
    haveExpect = haveExpect || NSHTTPHeaderFields::sameName(f.first, "Expect");
    haveCookie = haveCookie || NSHTTPHeaderFields::sameName(f.first, "Cookie");
    list = curlrequest::appendHeaderField(list, f);
  }
  // No interim "100 Continue" round trip before a body: the platform sends bodies at once.
  if (!haveExpect) list = curl_slist_append(list, "Expect:");
  if (announceEmptyBody && req.allHTTPHeaderFields().valueForField("Content-Length") == nullptr) {
    list = curl_slist_append(list, "Content-Length: 0");
  }
  task->handleCookies = req.HTTPShouldHandleCookies() && configuration.HTTPShouldSetCookies;
  if (task->handleCookies && !haveCookie) {
    const std::string cookie = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookieHeaderForURL(url);
    if (!cookie.empty()) list = curl_slist_append(list, ("Cookie: " + cookie).c_str());
  }
  task->headerList = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  task->lastActivity = std::chrono::steady_clock::now();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    detach(task);
    *error = makeURLError(NSURLErrorUnknown);
    return false;
  }
  running.emplace(easy, task);
  return true;
}

void NSURLSession::Engine::detach(const std::shared_ptr<SessionTaskState>& task) {
  curlrequest::releaseTransfer(multi, running, task->easy, task->headerList);
}

void NSURLSession::Engine::finish(const std::shared_ptr<SessionTaskState>& task, const NSError* error) {
  NSURLSessionTask::CompletionHandler handler;
  {
    std::lock_guard<std::mutex> lock(task->mutex);
    if (task->state == NSURLSessionTaskStateCompleted) return;
    task->state = NSURLSessionTaskStateCompleted;
    handler = std::move(task->handler);
    task->handler = nullptr;
  }
  if (!handler) return;
  // libcurl ends a transfer well when the server hangs up inside the head (the status line and some
  // fields came, the empty line never did); the platform reports the connection as lost.
  const NSError headCut = makeURLError(NSURLErrorNetworkConnectionLost,
                                       task->request.URL() ? task->request.URL()->host() : std::string());
  if (error == nullptr && !task->headEnded) error = &headCut;
  const NSError badAnswer = makeURLError(NSURLErrorBadServerResponse);
  if (task->framingInvalid) error = &badAnswer;
  const NSError tooLong = makeURLError(NSURLErrorDataLengthExceedsMaximum);
  if (task->bodyTooLong) error = &tooLong;
  if (error != nullptr) {
    std::vector<char>().swap(task->body.bytes);
    NSError copy = *error;
    handler(nullptr, nullptr, &copy);
    return;
  }
  if (task->handleCookies && task->request.URL()) {
    for (auto& c : NSHTTPCookie::cookiesWithResponseHeaderFields(task->responseHeaders, *task->request.URL())) {
      NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(c);
    }
  }
  NSHTTPURLResponse response(task->request.URL(), task->statusCode, std::move(task->responseHeaders));
  NSData data;
  data.bytes.swap(task->body.bytes);
  handler(&data, &response, nullptr);
}

void NSURLSession::Engine::loop() { curlrequest::runTransferLoop(*this); }

// ---- session and task operations ----

namespace {
std::atomic<NSURLSession*> theSharedSession{nullptr};
}  // namespace

NSURLSession* NSURLSession::sharedSession() {
  // Never destroyed: completion handlers may still run while static objects go away at exit.
  static NSURLSession* session = [] {
    auto* made = new NSURLSession(NSURLSessionConfiguration::defaultSessionConfiguration());
    theSharedSession.store(made);
    return made;
  }();
  return session;
}

NSURLSession::NSURLSession(NSURLSessionConfiguration configuration)
    : _configuration(configuration), _engine(std::make_unique<Engine>(configuration)) {}

NSURLSession::~NSURLSession() = default;

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest(
    const NSURLRequest& request, NSURLSessionTask::CompletionHandler completionHandler) {
  return std::shared_ptr<NSURLSessionDataTask>(
      new NSURLSessionDataTask(this, request, std::move(completionHandler), _nextIdentifier++));
}

void NSURLSession::invalidateAndCancel() {
  // The shared session serves the whole process; as on the platform, it cannot be invalidated.
  if (this == theSharedSession.load()) return;
  _engine->cancelAll();
}

void NSURLSessionTask::resume() {
  if (curlrequest::markResumed(*_state)) _session->_engine->submit(_state);
}

void NSURLSessionTask::cancel() {
  switch (curlrequest::markCancelled(*_state)) {
    case curlrequest::CancelRoute::NONE: break;
    // A task cancelled before it ran still completes, with NSURLErrorCancelled, on the session's queue.
    case curlrequest::CancelRoute::NEVER_STARTED: _session->_engine->submit(_state); break;
    case curlrequest::CancelRoute::RUNNING: _session->_engine->requestCancel(_state); break;
  }
}

// ---- run loop ----

struct NSRunLoop::Impl {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> blocks;
};

NSRunLoop::NSRunLoop() : _impl(std::make_unique<Impl>()) {}
NSRunLoop::~NSRunLoop() = default;

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() {
  thread_local std::shared_ptr<NSRunLoop> loop = std::make_shared<NSRunLoop>();
  return loop;
}

void NSRunLoop::performBlock(std::function<void()> block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->blocks.push_back(std::move(block));
  }
  _impl->cv.notify_one();
}

bool NSRunLoop::runModeBeforeDate(const char* /*mode*/, Clock::time_point limit) {
  std::deque<std::function<void()>> ready;
  {
    std::unique_lock<std::mutex> lock(_impl->mutex);
    _impl->cv.wait_until(lock, limit, [this] { return !_impl->blocks.empty(); });
    ready.swap(_impl->blocks);
  }
  for (auto& block : ready) block();
  return !ready.empty();
}

}  // namespace foundation
