/*
 * Connects the public downloader to its platform implementation. A create call fills a task record
 * and hands it to the implementation, whose two reports come back through lambdas that forward to
 * the caller's callbacks. Successful results split by storage path: a task with one is a file
 * task, a task without one is an in-memory task. Bad parameters are reported synchronously through
 * the error callback, and the create call then returns null.
 */
#include "network/Downloader.h"

#include <new>

#include "network/Downloader-apple.h"

namespace qn {
namespace network {

Downloader::Downloader() : Downloader(DownloaderHints{}) {}

Downloader::Downloader(const DownloaderHints& hints) : _hints(hints) {
  _impl = std::make_unique<DownloaderApple>(hints);
  // The callback member is looked up at each report, not copied here, so callers may install or
  // replace it after construction. The lambdas capture this, so the implementation must not report
  // once the downloader is gone.
  _impl->onTaskProgress = [this](const DownloadTask& task, uint32_t bytesReceived, uint32_t totalBytesReceived,
                                 uint32_t totalBytesExpected, IDownloaderImpl::TransferDataToBuffer& /*transfer*/) {
    if (onTaskProgress) onTaskProgress(task, bytesReceived, totalBytesReceived, totalBytesExpected);
  };
  _impl->onTaskEnded = [this](const DownloadTask& task, int errorCode, int errorCodeInternal,
                              const std::string& errorStr, std::vector<unsigned char>& data) {
    // The error code is tested before the storage path: a file task ending with -2 goes to
    // onTaskError and never to onFileTaskSuccess.
    if (errorCode != DownloadTask::DOWNLOAD_OK) {
      if (onTaskError) onTaskError(task, errorCode, errorCodeInternal, errorStr);
    } else if (!task.storagePath.empty()) {
      if (onFileTaskSuccess) onFileTaskSuccess(task);
    } else {
      if (onDataTaskSuccess) onDataTaskSuccess(task, data);
    }
  };
}

// The implementation goes first: it cancels every transfer and drops its link back before the callbacks go.
Downloader::~Downloader() { _impl.reset(); }

std::shared_ptr<const DownloadTask> Downloader::createDataTask(const std::string& srcUrl,
                                                               const std::string& identifier) {
  auto* raw = new (std::nothrow) DownloadTask();
  if (raw == nullptr) return nullptr;
  // The shared pointer owns the task from here, so the early return below frees it; raw stays only
  // as the writable view of a const task.
  std::shared_ptr<const DownloadTask> task(raw);
  raw->requestURL = srcUrl;
  raw->identifier = identifier;
  if (srcUrl.empty()) {
    if (onTaskError) onTaskError(*task, DownloadTask::DOWNLOAD_BAD_PARAMETERS, 0, "URL or is empty.");
    return nullptr;
  }
  raw->platformTask.reset(_impl->createCoTask(task));
  return task;
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadTask(const std::string& srcUrl,
                                                                   const std::string& storagePath,
                                                                   const std::string& identifier) {
  return createDownloadTask(srcUrl, storagePath, {}, identifier);
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadTask(
    const std::string& srcUrl, const std::string& storagePath,
    const std::unordered_map<std::string, std::string>& header, const std::string& identifier) {
  auto* raw = new (std::nothrow) DownloadTask();
  if (raw == nullptr) return nullptr;
  std::shared_ptr<const DownloadTask> task(raw);
  raw->requestURL = srcUrl;
  raw->storagePath = storagePath;
  raw->header = header;
  raw->identifier = identifier;
  if (srcUrl.empty() || storagePath.empty()) {
    if (onTaskError) {
      onTaskError(*task, DownloadTask::DOWNLOAD_BAD_PARAMETERS, 0, "URL or storage path is empty.");
    }
    return nullptr;
  }
  // All fields are set before this call because the implementation receives the task itself. The
  // returned handle becomes owned by the task.
  raw->platformTask.reset(_impl->createCoTask(task));
  return task;
}

void Downloader::abort(const std::shared_ptr<const DownloadTask>& task) {
  // A null task, or one without a platform handle, is ignored.
  if (!task || !task->platformTask) return;
  _impl->abort(task->platformTask);
}

}  // namespace network
}  // namespace qn
