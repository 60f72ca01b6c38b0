#include "foundation/NSURLSessionDownload.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/FileReplace.h"
#include "base/Log.h"
#include "foundation/CurlRequest.h"
#include "foundation/NSPropertyList.h"
#include "foundation/TrustSettings.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPartialPrefix = "CFNetworkDownload_";
const char* const kPartialSuffix = ".tmp";

// A new partial file in the downloads directory, locked by this process (*fd) before its name appears.
std::string newTemporaryFile(int* fd) {
  std::string path;
  *fd = qn::createLockedFile(NSURLBackgroundSession::temporaryDirectory(), kPartialPrefix, kPartialSuffix, &path);
  return *fd >= 0 ? path : std::string();
}

// Whether a path names a partial file of the downloads directory.
bool inDownloadsDirectory(const std::string& path) {
  const std::string dir = NSURLBackgroundSession::temporaryDirectory();
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path.compare(dir.size(), std::strlen(kPartialPrefix), kPartialPrefix) == 0;
}

// Partial files this process keeps for resume data after their transfer ended, each with the descriptor
// holding its lock, so that no other session takes it for a leftover while this process may resume it.
// At most kMaxKeptLocks are held: past that the oldest lock goes (its file stays where it is; another
// process may then take it for a leftover), so that descriptors never run out.
constexpr size_t kMaxKeptLocks = 256;
struct KeptPartials {
  std::mutex mutex;
  std::unordered_map<std::string, int> fds;
  std::deque<std::string> order;  // oldest first; may name paths already taken again
};
KeptPartials& keptPartials() {
  static auto* kept = new KeptPartials();  // never destroyed: completions may run while statics go
  return *kept;
}

// The lock of the partial at path for a new task: one this process keeps, or the file's own (made when
// `create`) when nobody holds it. -1 when somebody does, or there is no such file.
int claimPartial(const std::string& path, bool create) {
  if (path.empty()) return -1;
  {
    KeptPartials& k = keptPartials();
    std::lock_guard<std::mutex> lock(k.mutex);
    auto it = k.fds.find(path);
    if (it != k.fds.end()) {
      const int fd = it->second;
      k.fds.erase(it);
      return fd;
    }
  }
  return qn::lockFile(path, create);
}

// The partial stays for resume data; this process holds its lock until a task takes it again.
void keepPartial(const std::string& path, int fd) {
  if (fd < 0) return;
  KeptPartials& k = keptPartials();
  std::lock_guard<std::mutex> lock(k.mutex);
  auto it = k.fds.find(path);
  if (it != k.fds.end()) close(it->second);
  k.fds[path] = fd;
  k.order.push_back(path);
  while (k.fds.size() > kMaxKeptLocks && !k.order.empty()) {
    auto oldest = k.fds.find(k.order.front());
    k.order.pop_front();
    if (oldest != k.fds.end() && oldest->first != path) {
      close(oldest->second);
      k.fds.erase(oldest);
    }
  }
  // Names taken again long ago are forgotten with the lock they no longer stand for.
  if (k.order.size() > 4 * kMaxKeptLocks) {
    // Newest first, so that each kept path stays once, where it was kept last.
    std::deque<std::string> live;
    std::unordered_set<std::string> seen;
    for (auto p = k.order.rbegin(); p != k.order.rend(); ++p) {
      if (k.fds.count(*p) != 0 && seen.insert(*p).second) live.push_front(*p);
    }
    k.order.swap(live);
  }
}

// Removes the partial at path, when it is still the file whose lock fd holds (a task started meanwhile
// may have made a new one there), and lets the lock go.
void dropPartial(const std::string& path, int fd) {
  if (fd < 0) return;
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
      held.st_dev == named.st_dev) {
    unlink(path.c_str());
  }
  close(fd);
}

// A finished download's file until the delegate has had it: then removed, unless it went elsewhere.
struct FinishedFile {
  std::string path;
  int fd{-1};
  ~FinishedFile() { dropPartial(path, fd); }
};

}  // namespace

int64_t unsatisfiedRangeTotal(const std::string* field) {
  if (field == nullptr) return -1;
  const std::string& v = *field;
  const std::string prefix = "bytes */";
  if (v.compare(0, prefix.size(), prefix) != 0) return -1;
  size_t end = v.size();
  while (end > prefix.size() && (v[end - 1] == ' ' || v[end - 1] == '\t')) --end;
  if (end == prefix.size() || end - prefix.size() > 18) return -1;
  int64_t total = 0;
  for (size_t i = prefix.size(); i < end; ++i) {
    if (v[i] < '0' || v[i] > '9') return -1;
    total = total * 10 + (v[i] - '0');
  }
  return total;
}

// ---- resume data ----

bool NSURLResumeData::serialize(std::string* out) const {
  PlistObject dict = PlistObject::dictionary();
  dict.setObject("NSURLSessionResumeInfoVersion", PlistObject::numberWithInt(1));
  dict.setObject("NSURLSessionDownloadURL", PlistObject::string(url));
  dict.setObject("NSURLSessionResumeInfoLocalPath", PlistObject::string(partialFile));
  dict.setObject("NSURLSessionResumeBytesReceived", PlistObject::numberWithLongLong(bytesReceived));
  if (bytesInFile) dict.setObject("NSURLSessionResumeBytesInFile", PlistObject::numberWithBool(true));
  dict.setObject("NSURLSessionResumeEntityTag", PlistObject::string(etag));
  dict.setObject("NSURLSessionResumeServerDownloadDate", PlistObject::string(lastModified));
  PlistObject fields = PlistObject::dictionary();
  for (const auto& h : headers) fields.setObject(h.first, PlistObject::string(h.second));
  dict.setObject("NSURLSessionResumeRequestHeaders", std::move(fields));
  return NSPropertyListSerialization::dataWithPropertyList(dict, out);
}

bool NSURLResumeData::parse(const char* bytes, size_t length, NSURLResumeData* out) {
  PlistObject root;
  if (!NSPropertyListSerialization::propertyListWithData(bytes, length, &root)) return false;
  if (root.kind() != PlistObject::Kind::Dictionary) return false;
  auto text = [&root](const char* key, std::string* to, bool required) {
    const PlistObject* o = root.objectForKey(key);
    if (o == nullptr || o->kind() != PlistObject::Kind::String) return !required;
    *to = o->text();
    return true;
  };
  NSURLResumeData r;
  if (!text("NSURLSessionDownloadURL", &r.url, true) || r.url.empty()) return false;
  if (!text("NSURLSessionResumeInfoLocalPath", &r.partialFile, true) || r.partialFile.empty()) return false;
  text("NSURLSessionResumeEntityTag", &r.etag, false);
  text("NSURLSessionResumeServerDownloadDate", &r.lastModified, false);
  const PlistObject* n = root.objectForKey("NSURLSessionResumeBytesReceived");
  if (n == nullptr || n->kind() != PlistObject::Kind::Number || n->longLongValue() < 0) return false;
  r.bytesReceived = n->longLongValue();
  if (const PlistObject* inFile = root.objectForKey("NSURLSessionResumeBytesInFile")) {
    if (inFile->kind() != PlistObject::Kind::Boolean) return false;
    r.bytesInFile = inFile->boolValue();
  }
  if (const PlistObject* h = root.objectForKey("NSURLSessionResumeRequestHeaders")) {
    if (h->kind() != PlistObject::Kind::Dictionary) return false;
    for (const auto& e : h->entries()) {
      if (e.second.kind() != PlistObject::Kind::String) return false;
      r.headers.emplace_back(e.first, e.second.text());
    }
  }
  *out = std::move(r);
  return true;
}

// ---- per-transfer state (I/O thread, except where locked) ----

struct TransferState : curlrequest::TaskLifecycle {
  bool produceResumeData{false};
  std::function<void(std::shared_ptr<NSData>)> resumeDataHandler;
  std::shared_ptr<NSHTTPURLResponse> response;
  int64_t expected{NSURLSessionTransferSizeUnknown};

  // I/O thread only.
  CURL* easy{nullptr};
  curl_slist* headerList{nullptr};
  NSHTTPHeaderFields headers;
  long statusCode{0};
  bool headDone{false};
  bool headEnded{false};  // the last head's empty line came (not only a final one's)
  bool framingInvalid{false};  // a head gave its body two lengths (or no valid one)
  Clock::time_point lastActivity;
  Clock::duration idleLimit{std::chrono::seconds(60)};
  // Download tasks.
  std::string filePath;
  FILE* file{nullptr};
  int64_t resumeOffset{0};  // bytes already in the file when asked with Range
  std::string ifRange;      // validator sent with the Range
  int64_t written{0};       // bytes in the file
  bool resumedReported{false};
  bool ownPartialPath{false};  // filePath is the partial path the task was given
  int partialFd{-1};           // holds the partial file's lock while the task has it
  // A resumed download's range was refused (416): the partial file holds the whole file, or the task is
  // to start over without a range.
  enum class RangeRefused { NO, WHOLE, START_OVER };
  RangeRefused rangeRefused{RangeRefused::NO};

  ~TransferState() { dropPartial(filePath, partialFd); }  // a task dropped without ever ending
};

namespace {

// The validator a Range may be asked with (If-Range): a strong ETag, else the date; empty when neither.
std::string rangeValidator(const std::string& etag, const std::string& lastModified) {
  return (!etag.empty() && etag.rfind("W/", 0) != 0) ? etag : lastModified;
}



// Resume data for a download's partial file: the bytes counted, or (bytesInFile) those the file holds.
std::shared_ptr<NSData> resumeDataOf(const NSURLRequest& request, const TransferState& st, bool bytesInFile) {
  NSURLResumeData r;
  r.url = request.URL() ? request.URL()->absoluteString() : std::string();
  r.partialFile = st.filePath;
  r.bytesReceived = bytesInFile ? 0 : st.written;
  r.bytesInFile = bytesInFile;
  if (const std::string* e = st.headers.valueForField("ETag")) r.etag = *e;
  if (const std::string* m = st.headers.valueForField("Last-Modified")) r.lastModified = *m;
  for (const auto& f : request.allHTTPHeaderFields().fields()) r.headers.push_back(f);
  std::string text;
  if (!r.serialize(&text)) return nullptr;
  auto data = std::make_shared<NSData>();
  data->bytes.assign(text.begin(), text.end());
  return data;
}

}  // namespace

// The queues' mutex also guards `live`, `closed` and the multi handle's wake-up against its clean-up.
struct NSURLBackgroundSession::Engine : std::enable_shared_from_this<Engine>,
                                        curlrequest::TransferQueues<std::shared_ptr<NSURLSessionTransferTask>> {
  NSURLBackgroundSession* session;  // null once the session is gone (main thread)
  std::shared_ptr<NSURLSessionDownloadDelegate> delegate;
  DelegateQueue queue;
  CURLM* multi{nullptr};
  std::thread thread;

  // Every task made and not yet completed (for getTasks), keyed by identifier.
  std::unordered_map<uint64_t, std::shared_ptr<NSURLSessionTransferTask>> live;
  bool delegateReleasePosted{false};  // I/O thread
  bool closed{false};                 // the I/O thread ended and closed its connections

  std::unordered_map<CURL*, std::shared_ptr<NSURLSessionTransferTask>> running;  // I/O thread

  Engine(NSURLBackgroundSession* s, std::shared_ptr<NSURLSessionDownloadDelegate> d, DelegateQueue q)
      : session(s), delegate(std::move(d)), queue(std::move(q)) {
    curlrequest::globalInit();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  }
  ~Engine() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void startThread() {
    thread = std::thread([this] { loop(); });
  }
  void stopThread() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wakeup();
    if (thread.joinable()) thread.join();
  }

  void post(std::function<void()> work) {
    if (queue) {
      queue(std::move(work));
    } else {
      work();
    }
  }

  // Runs a delegate call on the queue; the block keeps the engine (and so the delegate) alive.
  template <typename F>
  void postDelegate(const std::shared_ptr<NSURLSessionTransferTask>& task, F&& call) {
    auto self = shared_from_this();
    post([self, task, call = std::forward<F>(call)]() {
      if (self->delegate) call(self->delegate.get(), self->session, task.get());
    });
  }

  void wakeup() {
    std::lock_guard<std::mutex> lock(mutex);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
  void submit(const std::shared_ptr<NSURLSessionTransferTask>& task) { enqueue(incoming, task); }
  void requestCancel(const std::shared_ptr<NSURLSessionTransferTask>& task) { enqueue(cancels, task); }
  // After invalidation nothing runs any more: a task resumed or cancelled then completes as cancelled.
  void enqueue(std::deque<std::shared_ptr<NSURLSessionTransferTask>>& queue,
               const std::shared_ptr<NSURLSessionTransferTask>& task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!closed) {
        queue.push_back(task);
        if (multi != nullptr) curl_multi_wakeup(multi);
        return;
      }
    }
    const NSError cancelled = makeURLError(NSURLErrorCancelled);
    finish(task, &cancelled);
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* user);
  static size_t onBody(char* data, size_t size, size_t n, void* user);

  bool start(const std::shared_ptr<NSURLSessionTransferTask>& task, NSError* error);
  void detach(TransferState& st);
  void finish(const std::shared_ptr<NSURLSessionTransferTask>& task, const NSError* error);

  // The worker's loop and what it asks of this session (curlrequest::runTransferLoop).
  using Queued = curlrequest::QueuedTransfers<std::shared_ptr<NSURLSessionTransferTask>>;
  void loop();
  static bool cancelRequested(const std::shared_ptr<NSURLSessionTransferTask>& task) {
    return curlrequest::cancelRequested(*task->_state);
  }
  void detach(const std::shared_ptr<NSURLSessionTransferTask>& task) { detach(*task->_state); }
  static const NSURLRequest& requestOf(const std::shared_ptr<NSURLSessionTransferTask>& task) {
    return task->_request;
  }
  static Clock::time_point idleDue(const std::shared_ptr<NSURLSessionTransferTask>& task) {
    return task->_state->lastActivity + task->_state->idleLimit;
  }
  // A background session ends with its invalidation or its destruction: the delegate is let go, the
  // connections close, and what was queued meanwhile ends cancelled.
  bool closeAfterCancellingAll(const Queued& work);
};

// The body context lives in the running map's task; curl gets the raw task pointer.
size_t NSURLBackgroundSession::Engine::onHeader(char* data, size_t size, size_t n, void* user) {
  auto* task = static_cast<NSURLSessionTransferTask*>(user);
  TransferState& st = *task->_state;
  const size_t len = size * n;
  st.lastActivity = Clock::now();
  if (len >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    st.headers = NSHTTPHeaderFields();
    st.headDone = false;
    st.headEnded = false;
  }
  if (len <= 2 && (len == 0 || data[0] == '\r' || data[0] == '\n')) {
    st.headEnded = true;
    if (!responseFramingValid(st.headers)) {
      // Two lengths for one body: the transfer stops here, as an invalid answer.
      st.framingInvalid = true;
      return 0;
    }
    // End of a head: a redirect or an interim answer is followed by another one.
    if (st.statusCode >= 200 && (st.statusCode < 300 || st.statusCode >= 400 || st.statusCode == 304)) {
      st.headDone = true;
    }
    if (st.statusCode == 416 && st.resumeOffset > 0 && task->_kind == NSURLSessionTransferTask::Kind::DOWNLOAD) {
      // The range asked for starts at or past the file's end. When the file is as long as the bytes the
      // partial file holds, they are the whole file: the download is done with them, as a whole answer.
      // Any other refusal leaves them nothing to add to: the download starts over without a range. Either
      // way the answer's own body (an error page) is not read, and no byte of the partial file goes.
      if (unsatisfiedRangeTotal(st.headers.valueForField("Content-Range")) == st.resumeOffset) {
        st.rangeRefused = TransferState::RangeRefused::WHOLE;
        st.statusCode = 200;
        st.written = st.resumeOffset;
        NSHTTPHeaderFields fields = st.headers;
        fields.remove("Content-Range");
        fields.remove("Content-Type");
        fields.setValue("Content-Length", std::to_string(st.resumeOffset));
        auto response = std::make_shared<NSHTTPURLResponse>(task->_request.URL(), 200, std::move(fields));
        std::lock_guard<std::mutex> lock(st.mutex);
        st.response = std::move(response);
        st.expected = st.resumeOffset;
      } else {
        st.rangeRefused = TransferState::RangeRefused::START_OVER;
      }
      return 0;
    }
    return len;
  }
  parseResponseHeaderLine(data, len, &st.headers, &st.statusCode);
  return len;
}

size_t NSURLBackgroundSession::Engine::onBody(char* data, size_t size, size_t n, void* user) {
  auto* task = static_cast<NSURLSessionTransferTask*>(user);
  TransferState& st = *task->_state;
  Engine* engine = task->_session != nullptr ? task->_session->_engine.get() : nullptr;
  const size_t len = size * n;
  st.lastActivity = Clock::now();
  if (engine == nullptr) return 0;
  auto shared = task->shared_from_this();
  const bool firstBytes = !st.response;
  if (firstBytes) {
    // The final head: make the response and settle where the bytes go.
    int64_t expected = NSURLSessionTransferSizeUnknown;
    if (const std::string* cl = st.headers.valueForField("Content-Length")) {
      char* end = nullptr;
      const long long v = std::strtoll(cl->c_str(), &end, 10);
      if (end != cl->c_str() && v >= 0) expected = v;
    }
    auto response = std::make_shared<NSHTTPURLResponse>(task->_request.URL(), st.statusCode, st.headers);
    if (task->_kind == NSURLSessionTransferTask::Kind::DOWNLOAD) {
      bool append = false;
      if (st.resumeOffset > 0 && st.statusCode == 206) {
        // Only a range that starts where our bytes end may be spliced on.
        const std::string* cr = st.headers.valueForField("Content-Range");
        long long from = -1, to = -1, total = -1;
        if (cr != nullptr && std::sscanf(cr->c_str(), "bytes %lld-%lld/%lld", &from, &to, &total) >= 2 &&
            from == st.resumeOffset) {
          append = true;
          expected = total > 0 ? total : NSURLSessionTransferSizeUnknown;
        } else {
          return 0;  // a range we did not ask for: fail the transfer rather than splice
        }
      }
      st.file = std::fopen(st.filePath.c_str(), append ? "ab" : "wb");
      if (st.file == nullptr) return 0;
      const std::string* etag = st.headers.valueForField("ETag");
      const std::string* date = st.headers.valueForField("Last-Modified");
      if (st.ownPartialPath && st.statusCode >= 200 && st.statusCode < 300 &&
          !rangeValidator(etag ? *etag : std::string(), date ? *date : std::string()).empty()) {
        // Bytes that can outlive the process: their resume data goes out before the first of them.
        if (auto data = resumeDataOf(task->_request, st, true)) {
          engine->postDelegate(shared, [data](NSURLSessionDownloadDelegate* d, NSURLBackgroundSession* s,
                                              NSURLSessionTransferTask* t) {
            d->URLSession_downloadTask_didBeginResumableFile(s, t, *data);
          });
        }
      }
      if (!append) {
        st.resumeOffset = 0;
        st.written = 0;
      } else {
        st.written = st.resumeOffset;
        st.resumedReported = true;
        const int64_t offset = st.resumeOffset;
        engine->postDelegate(shared, [offset, expected](NSURLSessionDownloadDelegate* d, NSURLBackgroundSession* s,
                                                        NSURLSessionTransferTask* t) {
          d->URLSession_downloadTask_didResumeAtOffset(s, t, offset, expected);
        });
      }
    }
    std::lock_guard<std::mutex> lock(st.mutex);
    st.response = std::move(response);
    st.expected = expected;
  }
  if (task->_kind == NSURLSessionTransferTask::Kind::DOWNLOAD) {
    if (len > 0 && std::fwrite(data, 1, len, st.file) != len) return 0;
    st.written += static_cast<int64_t>(len);
    const int64_t total = st.written;
    int64_t expected;
    {
      std::lock_guard<std::mutex> lock(st.mutex);
      expected = st.expected;
    }
    const int64_t step = static_cast<int64_t>(len);
    engine->postDelegate(shared, [step, total, expected](NSURLSessionDownloadDelegate* d, NSURLBackgroundSession* s,
                                                         NSURLSessionTransferTask* t) {
      d->URLSession_downloadTask_didWriteData(s, t, step, total, expected);
    });
  } else {
    auto chunk = std::make_shared<NSData>();
    chunk->bytes.assign(data, data + len);
    engine->postDelegate(shared, [chunk](NSURLSessionDownloadDelegate* d, NSURLBackgroundSession* s,
                                         NSURLSessionTransferTask* t) {
      d->URLSession_dataTask_didReceiveData(s, t, *chunk);
    });
  }
  return len;
}

bool NSURLBackgroundSession::Engine::start(const std::shared_ptr<NSURLSessionTransferTask>& task, NSError* error) {
  TransferState& st = *task->_state;
  const NSURLRequest& req = task->_request;
  CURL* easy = curlrequest::openEasy(req, error);
  if (easy == nullptr) return false;
  st.easy = easy;
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
  st.idleLimit = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(curlrequest::timeoutSeconds(req)));
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);

  curl_slist* list = nullptr;
  for (const auto& f : req.allHTTPHeaderFields().fields()) {
    if (!curlrequest::headerFieldSendable(f)) continue;
    // Ranges are ours to ask for on resume.
    if (NSHTTPHeaderFields::sameName(f.first, "Range") || NSHTTPHeaderFields::sameName(f.first, "If-Range")) continue;
    list = curlrequest::appendHeaderField(list, f);
  }
  if (task->_kind == NSURLSessionTransferTask::Kind::DOWNLOAD && st.resumeOffset > 0) {
    list = curl_slist_append(list, ("Range: bytes=" + std::to_string(st.resumeOffset) + "-").c_str());
    if (!st.ifRange.empty()) list = curl_slist_append(list, ("If-Range: " + st.ifRange).c_str());
  }
  list = curl_slist_append(list, "Expect:");
  st.headerList = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  st.lastActivity = Clock::now();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    *error = makeURLError(NSURLErrorUnknown);
    return false;
  }
  running.emplace(easy, task);
  return true;
}

void NSURLBackgroundSession::Engine::detach(TransferState& st) {
  curlrequest::releaseTransfer(multi, running, st.easy, st.headerList);
  if (st.file != nullptr) {
    std::fclose(st.file);
    st.file = nullptr;
  }
}

void NSURLBackgroundSession::Engine::finish(const std::shared_ptr<NSURLSessionTransferTask>& task,
                                            const NSError* error) {
  TransferState& st = *task->_state;
  // A refused range ended the transfer at its head (anything but a cancel that came meanwhile).
  const auto refused = st.rangeRefused;
  st.rangeRefused = TransferState::RangeRefused::NO;
  const bool cancelled = error != nullptr && error->code == NSURLErrorCancelled;
  if (refused == TransferState::RangeRefused::WHOLE && !cancelled) error = nullptr;
  NSError notStarted;
  if (refused == TransferState::RangeRefused::START_OVER && !cancelled) {
    st.headers = NSHTTPHeaderFields();
    st.statusCode = 0;
    st.headDone = false;
    st.headEnded = false;
    st.resumeOffset = 0;
    st.ifRange.clear();
    st.written = 0;
    st.resumedReported = false;
    if (start(task, &notStarted)) return;
    detach(st);
    error = &notStarted;
  }
  std::function<void(std::shared_ptr<NSData>)> resumeHandler;
  bool produce = false;
  // libcurl ends a transfer well when the server hangs up inside the head (the status line and some
  // fields came, the empty line never did); the platform reports the connection as lost.
  const NSError headCut = makeURLError(NSURLErrorNetworkConnectionLost,
                                       task->_request.URL() ? task->_request.URL()->host() : std::string());
  if (error == nullptr && !st.headEnded) error = &headCut;
  const NSError badAnswer = makeURLError(NSURLErrorBadServerResponse);
  if (st.framingInvalid) error = &badAnswer;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.state == NSURLSessionTaskStateCompleted) return;
    st.state = NSURLSessionTaskStateCompleted;
    produce = st.produceResumeData;
    resumeHandler = std::move(st.resumeDataHandler);
    if (!st.response && error == nullptr) {
      // A body-less answer (empty file): the head is all there is.
      st.response = std::make_shared<NSHTTPURLResponse>(task->_request.URL(), st.statusCode, st.headers);
      st.expected = 0;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    live.erase(task->_identifier);
  }
  const bool download = task->_kind == NSURLSessionTransferTask::Kind::DOWNLOAD;
  std::shared_ptr<NSData> resumeData;
  if (download && error != nullptr) {
    // Bytes of a 2xx body can be picked up again, unless the caller cancelled without asking for that.
    const bool resumable = st.written > 0 && st.statusCode >= 200 && st.statusCode < 300 &&
                           (error->code != NSURLErrorCancelled || produce);
    if (resumable) resumeData = resumeDataOf(task->_request, st, false);
    if (resumeData) {
      keepPartial(st.filePath, st.partialFd);
    } else {
      dropPartial(st.filePath, st.partialFd);
    }
    st.partialFd = -1;
  }
  // A finished file is the delegate's for its call, then goes.
  std::shared_ptr<FinishedFile> finished;
  if (download && error == nullptr) {
    finished = std::make_shared<FinishedFile>();
    finished->path = st.filePath;
    finished->fd = st.partialFd;
    st.partialFd = -1;
  }
  if (produce) {
    // The handler first, then the completion, as the platform orders them.
    auto self = shared_from_this();
    post([resumeHandler, resumeData]() {
      if (resumeHandler) resumeHandler(resumeData);
    });
  }
  const std::string path = st.filePath;
  const bool ok = error == nullptr;
  NSError copy = ok ? NSError() : *error;
  const std::string failing = (!ok && task->_request.URL()) ? task->_request.URL()->absoluteString() : "";
  auto self = shared_from_this();
  post([self, task, ok, copy, resumeData, failing, path, download, finished]() mutable {
    NSURLSessionDownloadDelegate* d = self->delegate.get();
    if (ok && download) {
      if (d != nullptr) d->URLSession_downloadTask_didFinishDownloadingToURL(self->session, task.get(), path);
      finished.reset();
    }
    if (d != nullptr) {
      d->URLSession_task_didCompleteWithError(self->session, task.get(), ok ? nullptr : &copy, resumeData.get(),
                                              failing);
    }
  });
}

void NSURLBackgroundSession::Engine::loop() { curlrequest::runTransferLoop(*this); }

bool NSURLBackgroundSession::Engine::closeAfterCancellingAll(const Queued& work) {
  if (work.cancelAll && !delegateReleasePosted) {
    // Invalidation ends once every completion is queued: the session then lets go of its delegate.
    delegateReleasePosted = true;
    auto self = shared_from_this();
    post([self]() { self->delegate.reset(); });
  }
  // The session is over: its connections close now, not when the last reference goes.
  std::deque<std::shared_ptr<NSURLSessionTransferTask>> late;
  {
    std::lock_guard<std::mutex> lock(mutex);
    curl_multi_cleanup(multi);
    multi = nullptr;
    closed = true;
    late.swap(incoming);
    for (auto& t : cancels) late.push_back(t);
    cancels.clear();
  }
  const NSError cancelled = makeURLError(NSURLErrorCancelled);
  for (auto& task : late) finish(task, &cancelled);
  return true;
}

// ---- tasks ----

NSURLSessionTransferTask::NSURLSessionTransferTask(NSURLBackgroundSession* session, Kind kind, NSURLRequest request,
                                                   uint64_t identifier)
    : _session(session),
      _kind(kind),
      _request(std::move(request)),
      _identifier(identifier),
      _state(std::make_shared<TransferState>()) {}

NSURLSessionTransferTask::~NSURLSessionTransferTask() = default;

NSURLSessionTaskState NSURLSessionTransferTask::state() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->state;
}

std::shared_ptr<NSHTTPURLResponse> NSURLSessionTransferTask::response() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->response;
}

int64_t NSURLSessionTransferTask::countOfBytesExpectedToReceive() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->expected;
}

void NSURLSessionTransferTask::resume() {
  if (curlrequest::markResumed(*_state)) _session->_engine->submit(shared_from_this());
}

void NSURLSessionTransferTask::cancel() {
  switch (curlrequest::markCancelled(*_state)) {
    case curlrequest::CancelRoute::NONE: break;
    case curlrequest::CancelRoute::NEVER_STARTED: _session->_engine->submit(shared_from_this()); break;
    case curlrequest::CancelRoute::RUNNING: _session->_engine->requestCancel(shared_from_this()); break;
  }
}

void NSURLSessionTransferTask::cancelByProducingResumeData(std::function<void(std::shared_ptr<NSData>)> handler) {
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    if (_state->state == NSURLSessionTaskStateCompleted || _state->state == NSURLSessionTaskStateCanceling) {
      return;
    }
    _state->produceResumeData = _kind == Kind::DOWNLOAD;
    _state->resumeDataHandler = std::move(handler);
    if (!_state->produceResumeData) {
      // A data task has nothing to resume: the handler hears so on the queue.
      auto h = std::move(_state->resumeDataHandler);
      _state->resumeDataHandler = nullptr;
      if (h) _session->_engine->post([h]() { h(nullptr); });
    }
  }
  cancel();
}

// ---- session ----

NSURLBackgroundSession::NSURLBackgroundSession(std::string identifier,
                                               std::shared_ptr<NSURLSessionDownloadDelegate> delegate,
                                               DelegateQueue delegateQueue)
    : _identifier(std::move(identifier)),
      _engine(std::make_shared<Engine>(this, std::move(delegate), std::move(delegateQueue))) {
  // What processes that ended left in the downloads directory: no resume data of a live process names it.
  qn::removeUnlockedFiles(temporaryDirectory(), kPartialPrefix, kPartialSuffix);
  _engine->startThread();
}

NSURLBackgroundSession::~NSURLBackgroundSession() {
  _engine->stopThread();
  _engine->session = nullptr;
  // Completions already queued still reach the delegate; the last queued block lets it go.
  if (!_engine->delegateReleasePosted) {
    auto engine = _engine;
    _engine->post([engine]() { engine->delegate.reset(); });
  }
}

std::string NSURLBackgroundSession::temporaryDirectory() {
  std::error_code ec;
  const std::string dir = (fs::temp_directory_path(ec) / "quarn-downloads").string() + "/";
  fs::create_directories(dir, ec);
  return dir;
}

std::shared_ptr<NSURLSessionTransferTask> NSURLBackgroundSession::dataTaskWithRequest(const NSURLRequest& request) {
  std::shared_ptr<NSURLSessionTransferTask> task(
      new NSURLSessionTransferTask(this, NSURLSessionTransferTask::Kind::DATA, request, _nextIdentifier++));
  std::lock_guard<std::mutex> lock(_engine->mutex);
  _engine->live.emplace(task->_identifier, task);
  return task;
}

namespace {

// Where a new task's bytes go: the partial path it was given, when nobody else writes there, else a file
// of the downloads directory.
void choosePartial(TransferState& st, const std::string& partialFile) {
  st.partialFd = claimPartial(partialFile, true);
  st.ownPartialPath = st.partialFd >= 0;
  st.filePath = st.ownPartialPath ? partialFile : newTemporaryFile(&st.partialFd);
}

}  // namespace

std::shared_ptr<NSURLSessionTransferTask> NSURLBackgroundSession::downloadTaskWithRequest(
    const NSURLRequest& request, const std::string& partialFile) {
  std::shared_ptr<NSURLSessionTransferTask> task(
      new NSURLSessionTransferTask(this, NSURLSessionTransferTask::Kind::DOWNLOAD, request, _nextIdentifier++));
  choosePartial(*task->_state, partialFile);
  std::lock_guard<std::mutex> lock(_engine->mutex);
  _engine->live.emplace(task->_identifier, task);
  return task;
}

std::shared_ptr<NSURLSessionTransferTask> NSURLBackgroundSession::downloadTaskWithResumeData(
    const NSData& resumeData, const std::string& partialFile) {
  NSURLResumeData r;
  if (!NSURLResumeData::parse(resumeData.bytes.data(), resumeData.bytes.size(), &r)) return nullptr;
  NSMutableURLRequest request(NSURL::URLWithString(r.url));
  for (const auto& h : r.headers) request.setValue_forHTTPHeaderField(h.second, h.first);
  std::shared_ptr<NSURLSessionTransferTask> task(
      new NSURLSessionTransferTask(this, NSURLSessionTransferTask::Kind::DOWNLOAD, request, _nextIdentifier++));
  TransferState& st = *task->_state;
  // The bytes are taken only when nobody else has them (a transfer still writing them, another task that
  // took them first); the file is never made here.
  const int held = claimPartial(r.partialFile, false);
  struct stat info;
  const int64_t size = held >= 0 && fstat(held, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  const int64_t bytes = r.bytesInFile ? size : r.bytesReceived;
  const std::string validator = rangeValidator(r.etag, r.lastModified);
  const bool ours = r.partialFile == partialFile || inDownloadsDirectory(r.partialFile);
  if (held >= 0 && bytes > 0 && size >= bytes && !validator.empty()) {
    if (r.partialFile == partialFile) {
      st.filePath = partialFile;
      st.partialFd = held;
      st.ownPartialPath = true;
    } else {
      // The bytes move to where this task keeps them; the lock goes with the file.
      choosePartial(st, partialFile);
      std::error_code ec;
      fs::rename(r.partialFile, st.filePath, ec);
      if (ec) {
        keepPartial(r.partialFile, held);
      } else {
        close(st.partialFd);
        st.partialFd = held;
      }
    }
    std::error_code ec;
    if (st.partialFd == held) fs::resize_file(st.filePath, static_cast<uintmax_t>(bytes), ec);
    if (st.partialFd == held && !ec) {
      // The partial file holds the first bytes; the rest is asked for while the file is what it was.
      st.resumeOffset = bytes;
      st.ifRange = validator;
    }
  } else {
    // Without the bytes or a validator, the download starts over from the URL; a partial file of ours
    // that nobody can resume goes (the task's own path is simply written anew).
    if (held >= 0 && r.partialFile == partialFile) {
      st.filePath = partialFile;
      st.partialFd = held;
      st.ownPartialPath = true;
    } else {
      if (held >= 0 && ours) {
        dropPartial(r.partialFile, held);
      } else if (held >= 0) {
        close(held);
      }
      choosePartial(st, partialFile);
    }
  }
  std::lock_guard<std::mutex> lock(_engine->mutex);
  _engine->live.emplace(task->_identifier, task);
  return task;
}

void NSURLBackgroundSession::getTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<NSURLSessionTransferTask>>,
                       std::vector<std::shared_ptr<NSURLSessionTransferTask>>,
                       std::vector<std::shared_ptr<NSURLSessionTransferTask>>)>
        handler) {
  std::vector<std::shared_ptr<NSURLSessionTransferTask>> data, downloads;
  {
    std::lock_guard<std::mutex> lock(_engine->mutex);
    for (auto& e : _engine->live) {
      (e.second->kind() == NSURLSessionTransferTask::Kind::DATA ? data : downloads).push_back(e.second);
    }
  }
  _engine->post([handler, data, downloads]() {
    if (handler) handler(data, {}, downloads);
  });
}

void NSURLBackgroundSession::invalidateAndCancel() {
  {
    std::lock_guard<std::mutex> lock(_engine->mutex);
    _engine->invalidated = true;
  }
  _engine->wakeup();
}

// ---- file manager ----

bool NSFileManagerMoveItem(const std::string& from, const std::string& to, NSError* error) {
  std::error_code ec;
  if (!fs::exists(from, ec) || fs::exists(to, ec)) {
    if (error != nullptr) *error = NSError{4, "The file couldn't be moved.", "NSCocoaErrorDomain"};
    return false;
  }
  fs::rename(from, to, ec);
  if (ec) {
    // Across file systems a move is a copy and a removal.
    fs::copy_file(from, to, ec);
    if (!ec) fs::remove(from, ec);
  }
  if (ec && error != nullptr) *error = NSError{ec.value(), ec.message(), "NSPOSIXErrorDomain"};
  return !ec;
}

bool NSFileManagerCopyItem(const std::string& from, const std::string& to, NSError* error) {
  std::error_code ec;
  if (!fs::exists(from, ec) || fs::exists(to, ec)) {
    if (error != nullptr) *error = NSError{4, "The file couldn't be copied.", "NSCocoaErrorDomain"};
    return false;
  }
  fs::copy_file(from, to, ec);
  if (ec && error != nullptr) *error = NSError{ec.value(), ec.message(), "NSPOSIXErrorDomain"};
  return !ec;
}

bool NSFileManagerRemoveItem(const std::string& path, NSError* error) {
  std::error_code ec;
  const auto n = fs::remove_all(path, ec);
  if ((ec || n == 0) && error != nullptr) {
    *error = ec ? NSError{ec.value(), ec.message(), "NSPOSIXErrorDomain"}
                : NSError{4, "The file doesn't exist.", "NSCocoaErrorDomain"};
  }
  return !ec && n > 0;
}

}  // namespace foundation
