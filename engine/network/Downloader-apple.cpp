#include "network/Downloader-apple.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <unordered_map>

#include "base/FileReplace.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "foundation/NSBundle.h"
#include "foundation/NSPropertyList.h"
#include "foundation/NSURLSessionDownload.h"
#include "network/SchedulerSource.h"
#include "platform/FileUtils.h"
#include "uikit/UIHost.h"

namespace qn {
namespace network {

using foundation::NSData;
using foundation::NSError;
using foundation::NSURLBackgroundSession;
using foundation::NSURLSessionTransferTask;
using TaskRef = std::shared_ptr<NSURLSessionTransferTask>;

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool readFile(const std::string& path, NSData* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[8192];
  size_t n;
  out->bytes.clear();
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->bytes.insert(out->bytes.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// Writes through a file beside the target and a rename, so a reader never sees half a file.
bool writeFileAtomically(const std::string& path, const std::vector<char>& bytes) {
  const std::string tmp = path + ".partial";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(tmp.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// The record is written twice per file download, atomically: the new text goes to a file beside it, which
// then swaps places with the old record (RENAME_EXCHANGE), and the old text is unlinked. A reader sees the
// old or the new record, never part of one. A plain rename over the old file would do as well, but ext4
// flushes a file renamed over another (milliseconds per download); an exchange and an unlink do not.
// The file beside it is named as whole-file saves name theirs and locked while this process writes it, so
// that what a kill leaves (the new text before the exchange, the old one after it) is a leftover the
// sweeps of saves and of each new downloader remove.
const char* const kRecordTemporaryPrefix = ".resumeData.plist.saving-";

void writeRecordFile(const std::string& url) {
  const std::string path = downloadRecordFilePath();
  if (path.empty()) return;
  foundation::PlistObject dict = foundation::PlistObject::dictionary();
  if (!url.empty()) dict.setObject(url, foundation::PlistObject::string("YES"));
  std::string xml;
  if (!foundation::NSPropertyListSerialization::dataWithPropertyList(dict, &xml)) return;
  std::string tmp;
  const int fd = createLockedFile(path.substr(0, path.rfind('/') + 1), kRecordTemporaryPrefix, "", &tmp);
  if (fd < 0) {
    QN_LOGW("Downloader: could not write %s", path.c_str());
    return;
  }
  bool ok = ::write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
  ok = ::fchmod(fd, 0644) == 0 && ok;
  if (ok) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink(tmp.c_str());  // now the old record
    } else {
      // No record yet (or a file system without exchange): a plain rename is atomic too.
      ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    }
  }
  if (!ok) ::unlink(tmp.c_str());
  // The lock goes only once the name no longer stands for a file being written.
  ok = ::close(fd) == 0 && ok;
  if (!ok) QN_LOGW("Downloader: could not write %s", path.c_str());
}

// What killed writers of the record left beside it.
void removeRecordLeftovers() {
  const std::string path = downloadRecordFilePath();
  if (!path.empty()) removeUnlockedFiles(path.substr(0, path.rfind('/') + 1), kRecordTemporaryPrefix, "");
}

bool recordSaysStarted(const std::string& url) {
  const std::string path = downloadRecordFilePath();
  foundation::PlistObject dict;
  if (path.empty() || !foundation::readPropertyListFromFile(path, &dict)) return false;
  const foundation::PlistObject* v = dict.objectForKey(url);
  return v != nullptr && v->kind() == foundation::PlistObject::Kind::String && v->text() == "YES";
}

// Resume data that belongs to this URL; anything else would splice another file's bytes.
bool resumeDataFor(const std::string& path, const std::string& url, NSData* out) {
  if (!readFile(path, out) || out->bytes.empty()) return false;
  foundation::NSURLResumeData r;
  return foundation::NSURLResumeData::parse(out->bytes.data(), out->bytes.size(), &r) && r.url == url;
}

std::string absoluteURLOf(const NSURLSessionTransferTask& t) {
  const auto& url = t.originalRequest().URL();
  return url ? url->absoluteString() : std::string();
}

std::atomic<int> sessionCounter{0};

// Where a file task's file goes: "file://" paths as they are, other relative paths under Documents.
std::string destinationPath(const std::string& storagePath) {
  if (storagePath.rfind("file://", 0) == 0) return storagePath.substr(7);
  if (!storagePath.empty() && storagePath[0] == '/') return storagePath;
  const auto dirs = foundation::NSSearchPathForDirectoriesInDomains(foundation::NSDocumentDirectory,
                                                                   foundation::NSUserDomainMask, true);
  const std::string docs = dirs.empty() ? std::string() : dirs[0];
  return foundation::stringByAppendingPathComponent(docs, storagePath);
}

// A file task's bytes until they are whole: beside its file, so that they outlive the process with the
// resume data that names them, and become the file by a rename.
std::string partialPathFor(const std::string& storagePath) { return destinationPath(storagePath) + ".part"; }

}  // namespace

std::string encodeDownloadURL(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    bool escape = false;
    switch (c) {
      case '`': case '#': case '^': case '{': case '}': case '"': case '[': case ']': case '|': case '\\':
      case '<': case '>': case ' ':
        escape = true;
        break;
      case '%':
        escape = !(i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]));
        break;
      default:
        break;
    }
    if (escape) {
      out += '%';
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string resumeDataPathForStoragePath(const std::string& storagePath, const std::string& suffix) {
  return storagePath + suffix;
}

std::string resumeDataPathForURL(const std::string& url, const std::string& suffix) {
  FileUtils* fu = FileUtils::getInstance();
  if (fu == nullptr) return std::string();
  char name[64];
  std::snprintf(name, sizeof(name), "%lu", static_cast<unsigned long>(std::hash<std::string>()(url)));
  return fu->getWritablePath() + name + suffix;
}

std::string downloadRecordFilePath() {
  FileUtils* fu = FileUtils::getInstance();
  if (fu == nullptr) return std::string();
  return fu->getWritablePath() + "resumeData.plist";
}

// ---- the session's owner and delegate ----

struct DownloadTaskWrapper {
  std::shared_ptr<const DownloadTask> task;
  std::vector<std::vector<char>> dataArray;
  uint32_t bytesReceived{0};
  uint32_t totalBytesReceived{0};

  void addData(const NSData& data) {
    dataArray.push_back(data.bytes);
    bytesReceived += static_cast<uint32_t>(data.bytes.size());
    totalBytesReceived += static_cast<uint32_t>(data.bytes.size());
  }
  // Whole chunks only, in order, while they fit.
  int64_t transferDataToBuffer(void* buffer, int64_t len) {
    int64_t copied = 0;
    size_t taken = 0;
    for (const auto& chunk : dataArray) {
      if (copied + static_cast<int64_t>(chunk.size()) > len) break;
      if (!chunk.empty()) std::memcpy(static_cast<char*>(buffer) + copied, chunk.data(), chunk.size());
      copied += static_cast<int64_t>(chunk.size());
      ++taken;
    }
    dataArray.erase(dataArray.begin(), dataArray.begin() + static_cast<long>(taken));
    bytesReceived -= static_cast<uint32_t>(copied);
    return copied;
  }
};

class DownloaderAppleImpl : public foundation::NSURLSessionDownloadDelegate,
                            public std::enable_shared_from_this<DownloaderAppleImpl> {
 public:
  DownloaderApple* _outer{nullptr};
  DownloaderHints _hints;
  std::deque<TaskRef> _taskQueue;
  std::unique_ptr<NSURLBackgroundSession> _downloadSession;
  std::unordered_map<NSURLSessionTransferTask*, std::pair<TaskRef, DownloadTaskWrapper>> _taskDict;
  std::string _identifier;

  void init(DownloaderApple* outer, const DownloaderHints& hints) {
    _outer = outer;
    _hints = hints;
    removeRecordLeftovers();
    backgroundURLSession();
    // Transfers a former session left running are stopped into resume data for their URLs.
    std::weak_ptr<DownloaderAppleImpl> weak = shared_from_this();
    _downloadSession->getTasksWithCompletionHandler(
        [weak](std::vector<TaskRef>, std::vector<TaskRef>, std::vector<TaskRef> downloads) {
          auto self = weak.lock();
          if (!self || !self->_downloadSession) return;  // the downloader went first
          for (auto& t : downloads) {
            if (t->state() != foundation::NSURLSessionTaskStateRunning) continue;
            const std::string url = absoluteURLOf(*t);
            const std::string suffix = self->_hints.tempFileNameSuffix;
            t->cancelByProducingResumeData([url, suffix](std::shared_ptr<NSData> data) {
              if (!data || url.empty()) return;
              const std::string path = resumeDataPathForURL(url, suffix);
              if (!path.empty()) writeFileAtomically(path, data->bytes);
            });
          }
        });
  }

  void backgroundURLSession() {
    char id[64];
    std::snprintf(id, sizeof(id), "%s%d", "BackgroundDownloadIdentifier", sessionCounter++);
    _identifier = id;
    _downloadSession = std::make_unique<NSURLBackgroundSession>(
        _identifier, shared_from_this(), [](std::function<void()> work) { host::MainQueue::async(std::move(work)); });
  }

  foundation::NSMutableURLRequest makeRequest(const std::shared_ptr<foundation::NSURL>& url) const {
    if (_hints.timeoutInSeconds != 0) {
      return foundation::NSMutableURLRequest(url, foundation::NSURLRequestUseProtocolCachePolicy,
                                             static_cast<double>(_hints.timeoutInSeconds));
    }
    return foundation::NSMutableURLRequest(url);
  }

  void admit(const TaskRef& task) {
    if (_taskQueue.size() < _hints.countOfMaxProcessingTasks) {
      task->resume();
      _taskQueue.push_back(nullptr);
    } else {
      _taskQueue.push_back(task);
    }
  }

  void advanceQueue() {
    while (!_taskQueue.empty() && !_taskQueue.front()) _taskQueue.pop_front();
    if (!_taskQueue.empty()) {
      TaskRef next = _taskQueue.front();
      _taskQueue.pop_front();
      next->resume();
    }
  }

  TaskRef createDataTask(const std::shared_ptr<const DownloadTask>& task) {
    auto url = foundation::NSURL::URLWithString(task->requestURL);
    TaskRef t = _downloadSession->dataTaskWithRequest(makeRequest(url));
    DownloadTaskWrapper w;
    w.task = task;
    w.dataArray.reserve(8);
    _taskDict.emplace(t.get(), std::make_pair(t, std::move(w)));
    admit(t);
    return t;
  }

  TaskRef createDownloadTask(const std::shared_ptr<const DownloadTask>& task) {
    writeRecordFile(task->requestURL);
    const std::string encoded = encodeDownloadURL(task->requestURL);
    foundation::NSMutableURLRequest request = makeRequest(foundation::NSURL::URLWithString(encoded));
    for (const auto& h : task->header) request.setValue_forHTTPHeaderField(h.second, h.first);
    TaskRef t;
    const std::string partial = partialPathFor(task->storagePath);
    if (task->header.empty()) {
      NSData data;
      const std::string urlPath = resumeDataPathForURL(encoded, _hints.tempFileNameSuffix);
      if (resumeDataFor(resumeDataPathForStoragePath(task->storagePath, _hints.tempFileNameSuffix), encoded,
                        &data) ||
          (!urlPath.empty() && resumeDataFor(urlPath, encoded, &data))) {
        t = _downloadSession->downloadTaskWithResumeData(data, partial);
      }
    }
    if (!t) t = _downloadSession->downloadTaskWithRequest(request, partial);
    DownloadTaskWrapper w;
    w.task = task;
    _taskDict.emplace(t.get(), std::make_pair(t, std::move(w)));
    admit(t);
    return t;
  }

  void saveResumeData(const NSData& data, const std::string& storagePath) {
    namespace fs = std::filesystem;
    const std::string path = resumeDataPathForStoragePath(storagePath, _hints.tempFileNameSuffix);
    const fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty()) {
      if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) return;
      } else if (!fs::create_directories(dir, ec)) {
        return;
      }
    }
    writeFileAtomically(path, data.bytes);
  }

  void forgetResumeDataWithoutBytes(const std::string& storagePath) {
    if (storagePath.empty()) return;
    const std::string path = resumeDataPathForStoragePath(storagePath, _hints.tempFileNameSuffix);
    NSData data;
    foundation::NSURLResumeData r;
    std::error_code ec;
    if (readFile(path, &data) && foundation::NSURLResumeData::parse(data.bytes.data(), data.bytes.size(), &r) &&
        !std::filesystem::exists(r.partialFile, ec)) {
      std::filesystem::remove(path, ec);
    }
  }

  void abort(const TaskRef& task) {
    auto it = _taskDict.find(task.get());
    if (it == _taskDict.end()) return;
    const std::string storagePath = it->second.second.task->storagePath;
    if (!storagePath.empty()) {
      std::weak_ptr<DownloaderAppleImpl> weak = shared_from_this();
      task->cancelByProducingResumeData([weak, storagePath](std::shared_ptr<NSData> data) {
        auto self = weak.lock();
        if (self && data) self->saveResumeData(*data, storagePath);
      });
    } else {
      task->cancel();
    }
  }

  void doDestroy() {
    for (auto& entry : _taskDict) {
      const TaskRef& t = entry.second.first;
      const std::string storagePath = entry.second.second.task->storagePath;
      if (!storagePath.empty()) {
        auto self = shared_from_this();
        t->cancelByProducingResumeData([self, storagePath](std::shared_ptr<NSData> data) {
          if (data) self->saveResumeData(*data, storagePath);
        });
      } else {
        t->cancel();
      }
    }
    _outer = nullptr;
    _taskQueue.clear();
    _downloadSession->invalidateAndCancel();
    // The session goes with its downloader: its I/O thread is joined here, once it has ended every task,
    // whether or not the main queue runs again. The completions it queued still come (they keep what they
    // need), and nothing touches the tasks' session after this.
    _downloadSession.reset();
  }

  // ---- delegate ----

  void URLSession_dataTask_didReceiveData(NSURLBackgroundSession*, NSURLSessionTransferTask* task,
                                          const NSData& data) override {
    if (_outer == nullptr) return;
    auto it = _taskDict.find(task);
    if (it == _taskDict.end()) return;
    DownloadTaskWrapper& w = it->second.second;
    w.addData(data);
    IDownloaderImpl::TransferDataToBuffer transfer = [&w](void* buffer, int64_t len) {
      return w.transferDataToBuffer(buffer, len);
    };
    const auto task0 = w.task;
    if (_outer->onTaskProgress) {
      _outer->onTaskProgress(*task0, w.bytesReceived, w.totalBytesReceived,
                             static_cast<uint32_t>(task->countOfBytesExpectedToReceive()), transfer);
    }
  }

  void URLSession_downloadTask_didWriteData(NSURLBackgroundSession*, NSURLSessionTransferTask* task,
                                            int64_t bytesWritten, int64_t totalBytesWritten,
                                            int64_t totalBytesExpectedToWrite) override {
    if (_outer == nullptr) return;
    auto it = _taskDict.find(task);
    if (it == _taskDict.end()) return;
    IDownloaderImpl::TransferDataToBuffer none;
    const auto task0 = it->second.second.task;
    if (_outer->onTaskProgress) {
      _outer->onTaskProgress(*task0, static_cast<uint32_t>(bytesWritten), static_cast<uint32_t>(totalBytesWritten),
                             static_cast<uint32_t>(totalBytesExpectedToWrite), none);
    }
  }

  // A body that can be resumed began in the partial file beside the storage path: its resume data goes
  // where the next task for that path looks, so a process killed mid-way leaves bytes the next run asks
  // only the rest for. A task with header fields never resumes, so it leaves none.
  void URLSession_downloadTask_didBeginResumableFile(NSURLBackgroundSession*, NSURLSessionTransferTask* task,
                                                     const NSData& resumeData) override {
    auto it = _taskDict.find(task);
    if (it == _taskDict.end()) return;
    const auto& dtask = it->second.second.task;
    if (!dtask->storagePath.empty() && dtask->header.empty()) saveResumeData(resumeData, dtask->storagePath);
  }

  void URLSession_downloadTask_didResumeAtOffset(NSURLBackgroundSession*, NSURLSessionTransferTask* task,
                                                 int64_t offset, int64_t) override {
    qn::log(LogLevel::DEBUG, "[REFINE]DownloaderAppleImpl downloadTask: \"%s\" didResumeAtOffset: %lld",
            absoluteURLOf(*task).c_str(), static_cast<long long>(offset));
  }

  void URLSession_downloadTask_didFinishDownloadingToURL(NSURLBackgroundSession*, NSURLSessionTransferTask* task,
                                                         const std::string& location) override {
    if (_outer == nullptr) return;
    auto response = task->response();
    if (!response || response->statusCode() >= 400) return;
    auto it = _taskDict.find(task);
    if (it == _taskDict.end()) return;
    const auto dtask = it->second.second.task;
    const std::string dest = destinationPath(dtask->storagePath);
    NSError ignored;
    foundation::NSFileManagerRemoveItem(dest, &ignored);
    NSError error;
    std::vector<unsigned char> empty;
    const bool moved = foundation::NSFileManagerMoveItem(location, dest, &error);
    // The download is over either way. Cleared before the report, which may start the next task for this URL:
    // cleared after it, that task would find the record (and wait the deferred start) and then lose it.
    if (recordSaysStarted(dtask->requestURL)) writeRecordFile("");
    if (moved) {
      if (!_hints.tempFileNameSuffix.empty()) {
        foundation::NSFileManagerRemoveItem(dest + _hints.tempFileNameSuffix, &ignored);
      }
      _outer->onTaskEnded(*dtask, DownloadTask::DOWNLOAD_OK, 0, "", empty);
    } else {
      _outer->onTaskEnded(*dtask, DownloadTask::DOWNLOAD_FILE_FAILED, error.code, error.localizedDescription, empty);
    }
  }

  void URLSession_task_didCompleteWithError(NSURLBackgroundSession*, NSURLSessionTransferTask* task,
                                            const NSError* error, const NSData* resumeData,
                                            const std::string& failingURLString) override {
    auto self = shared_from_this();  // a report may drop the last outside reference
    auto it = _taskDict.find(task);
    if (it != _taskDict.end() && _outer != nullptr) {
      DownloadTaskWrapper& w = it->second.second;
      const auto dtask = w.task;
      std::vector<unsigned char> empty;
      auto response = task->response();
      const long status = response ? response->statusCode() : 0;
      // A file download that ended without its file (aborted, refused, failed) is over: the record must
      // not send the next task for its URL down the deferred path. Cleared before the report, which may
      // start that task.
      if (!dtask->storagePath.empty() && (error != nullptr || status >= 400) &&
          recordSaysStarted(dtask->requestURL)) {
        writeRecordFile("");
      }
      if (error == nullptr && status >= 400) {
        // An error page is no download, in memory or on disk.
        char message[1024];
        std::snprintf(message, sizeof(message), "Downloader: Failed to download %s with status code (%d)",
                      absoluteURLOf(*task).c_str(), static_cast<int>(status));
        _outer->onTaskEnded(*dtask, DownloadTask::DOWNLOAD_PLATFORM_FAILED, 0, message, empty);
      } else if (error == nullptr && dtask->storagePath.empty()) {
        std::vector<unsigned char> bytes(w.totalBytesReceived);
        const int64_t n = w.transferDataToBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        bytes.resize(static_cast<size_t>(n));
        _outer->onTaskEnded(*dtask, DownloadTask::DOWNLOAD_OK, 0, "", bytes);
      } else if (error != nullptr) {
        if (error->code == foundation::NSURLErrorCancelled) {
          _outer->onTaskEnded(*dtask, DownloadTask::DOWNLOAD_PLATFORM_FAILED, DownloadTask::DOWNLOAD_CANCELLED,
                              "downloadFile:abort", empty);
        } else {
          _outer->onTaskEnded(*dtask, DownloadTask::DOWNLOAD_PLATFORM_FAILED, error->code,
                              error->localizedDescription, empty);
        }
      }
    }
    if (it != _taskDict.end() && error != nullptr && resumeData == nullptr) {
      // The bytes went with the failure: resume data written while they came names nothing now.
      forgetResumeDataWithoutBytes(it->second.second.task->storagePath);
    }
    if (error != nullptr && resumeData != nullptr && !failingURLString.empty()) {
      qn::log(LogLevel::DEBUG, "url:%s", failingURLString.c_str());
      const std::string path = resumeDataPathForURL(failingURLString, _hints.tempFileNameSuffix);
      if (!path.empty()) writeFileAtomically(path, resumeData->bytes);
    }
    _taskDict.erase(task);
    advanceQueue();
  }
};

DownloaderApple::DownloaderApple(const DownloaderHints& hints) : _impl(std::make_shared<DownloaderAppleImpl>()) {
  _impl->init(this, hints);
}

DownloaderApple::~DownloaderApple() {
  // A deferred start must never reach a downloader that is gone.
  if (auto scheduler = currentEngineScheduler()) scheduler->unscheduleAllForTarget(this);
  _impl->doDestroy();
  _impl.reset();
}

const std::string& DownloaderApple::sessionIdentifier() const { return _impl->_identifier; }

IDownloadTask* DownloaderApple::createCoTask(std::shared_ptr<const DownloadTask>& task) {
  auto* handle = new DownloadTaskApple();
  handle->owner = task;
  if (task->storagePath.empty()) {
    handle->dataTask = _impl->createDataTask(task);
    return handle;
  }
  auto scheduler = currentEngineScheduler();
  if (scheduler && recordSaysStarted(task->requestURL)) {
    // An earlier download of this URL began and never finished: give its session a moment to settle. Each
    // task gets a key of its own, so two tasks for one URL both start.
    static std::atomic<uint64_t> counter{0};
    handle->deferredKey = task->requestURL + "#deferred" + std::to_string(counter++);
    std::weak_ptr<DownloaderAppleImpl> weak = _impl;
    std::shared_ptr<const DownloadTask> keep = task;
    const std::string key = handle->deferredKey;
    scheduler->schedule(
        [weak, keep, handle](float) {
          auto impl = weak.lock();
          if (!impl || impl->_outer == nullptr) return;
          handle->deferredKey.clear();
          handle->downloadTask = impl->createDownloadTask(keep);
        },
        this, 0.F, 0, 0.1F, false, key);
    return handle;
  }
  handle->downloadTask = _impl->createDownloadTask(task);
  return handle;
}

void DownloaderApple::abort(const std::unique_ptr<IDownloadTask>& task) {
  auto* handle = dynamic_cast<DownloadTaskApple*>(task.get());
  if (handle == nullptr) return;
  if (!handle->deferredKey.empty()) {
    // Aborted before its deferred start: the start is cancelled and the task ends as aborted.
    if (auto scheduler = currentEngineScheduler()) scheduler->unschedule(handle->deferredKey, this);
    handle->deferredKey.clear();
    auto owner = handle->owner.lock();
    if (!owner) return;
    std::weak_ptr<DownloaderAppleImpl> weak = _impl;
    host::MainQueue::async([weak, owner]() {
      auto impl = weak.lock();
      if (!impl || impl->_outer == nullptr) return;
      std::vector<unsigned char> empty;
      impl->_outer->onTaskEnded(*owner, DownloadTask::DOWNLOAD_PLATFORM_FAILED, DownloadTask::DOWNLOAD_CANCELLED,
                                "downloadFile:abort", empty);
    });
    return;
  }
  TaskRef t = handle->dataTask.lock();
  if (!t) t = handle->downloadTask.lock();
  if (t) _impl->abort(t);
}

}  // namespace network
}  // namespace qn
