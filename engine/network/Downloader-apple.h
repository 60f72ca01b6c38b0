#pragma once
// The downloader's implementation on the background URL session (foundation/NSURLSessionDownload.h): the
// admission queue, buffering of data tasks, the final move of file downloads, resume data per storage path
// and per URL, and the record file "resumeData.plist" in the writable directory.
#include <memory>
#include <string>

#include "network/Downloader.h"

namespace foundation {
class NSURLSessionTransferTask;
}

namespace qn {
namespace network {

class DownloaderAppleImpl;

// The platform handle of one task: at most one of the two transfers is set; both are weak, the session
// owns its tasks.
class DownloadTaskApple : public IDownloadTask {
 public:
  std::weak_ptr<foundation::NSURLSessionTransferTask> dataTask;
  std::weak_ptr<foundation::NSURLSessionTransferTask> downloadTask;
  // While the start of a file task is deferred: the scheduler key of that start (empty otherwise).
  std::string deferredKey;
  std::weak_ptr<const DownloadTask> owner;
};

class DownloaderApple : public IDownloaderImpl {
 public:
  explicit DownloaderApple(const DownloaderHints& hints);
  ~DownloaderApple() override;
  IDownloadTask* createCoTask(std::shared_ptr<const DownloadTask>& task) override;
  void abort(const std::unique_ptr<IDownloadTask>& task) override;

  // The session identifier of this downloader ("BackgroundDownloadIdentifier<n>").
  const std::string& sessionIdentifier() const;

 private:
  std::shared_ptr<DownloaderAppleImpl> _impl;
};

// Texts of a file task's URL as it is requested: the characters a URL cannot hold are escaped; a percent
// sign that already starts an escape is kept.
std::string encodeDownloadURL(const std::string& url);
// Paths of the resume-data files and of the record file.
std::string resumeDataPathForStoragePath(const std::string& storagePath, const std::string& suffix);
std::string resumeDataPathForURL(const std::string& url, const std::string& suffix);
std::string downloadRecordFilePath();

}  // namespace network
}  // namespace qn
