#pragma once
// The downloader: HTTP(S) transfers into memory (data tasks) or into files (file tasks), a bounded number
// at a time, with progress, success and error callbacks delivered on the main thread, abort, and resume of
// interrupted file downloads. The platform work sits behind IDownloaderImpl (DownloaderApple on the
// background URL session).
//
// The downloader (`Downloader`, `DownloadTask`, `DownloaderHints`) and its implementation on the background
// URL session (`DownloaderApple`, `DownloadTaskApple`: admission queue, resume data per storage path and per
// URL, the record file "resumeData.plist").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qn {
namespace network {

class IDownloadTask {
 public:
  virtual ~IDownloadTask() = default;
};

struct DownloaderHints {
  uint32_t countOfMaxProcessingTasks{6};
  uint32_t timeoutInSeconds{45};
  std::string tempFileNameSuffix{".tmp"};
};

class DownloadTask {
 public:
  static constexpr int DOWNLOAD_OK = 0;
  static constexpr int DOWNLOAD_BAD_PARAMETERS = -1;
  static constexpr int DOWNLOAD_FILE_FAILED = -2;
  static constexpr int DOWNLOAD_PLATFORM_FAILED = -3;
  static constexpr int DOWNLOAD_CANCELLED = -4;

  DownloadTask() = default;
  virtual ~DownloadTask() = default;
  DownloadTask(const DownloadTask&) = delete;
  DownloadTask& operator=(const DownloadTask&) = delete;

  std::string identifier;   // the caller's key; never interpreted
  std::string requestURL;   // the URL to fetch
  std::string storagePath;  // empty for in-memory tasks
  std::unordered_map<std::string, std::string> header;  // request fields (file tasks only)
  std::unique_ptr<IDownloadTask> platformTask;           // null for tasks made by other means
};

// The platform side. The downloader installs the two reports; they run on the main thread.
class IDownloaderImpl {
 public:
  using TransferDataToBuffer = std::function<int64_t(void* buffer, int64_t len)>;
  virtual ~IDownloaderImpl() = default;
  virtual IDownloadTask* createCoTask(std::shared_ptr<const DownloadTask>& task) = 0;
  virtual void abort(const std::unique_ptr<IDownloadTask>& task) = 0;

  std::function<void(const DownloadTask& task, uint32_t bytesReceived, uint32_t totalBytesReceived,
                     uint32_t totalBytesExpected, TransferDataToBuffer& transferDataToBuffer)>
      onTaskProgress;
  std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& errorStr,
                     std::vector<unsigned char>& data)>
      onTaskEnded;
};

class Downloader {
 public:
  Downloader();
  explicit Downloader(const DownloaderHints& hints);
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  std::shared_ptr<const DownloadTask> createDataTask(const std::string& srcUrl,
                                                     const std::string& identifier = "");
  std::shared_ptr<const DownloadTask> createDownloadTask(const std::string& srcUrl, const std::string& storagePath,
                                                         const std::string& identifier = "");
  std::shared_ptr<const DownloadTask> createDownloadTask(
      const std::string& srcUrl, const std::string& storagePath,
      const std::unordered_map<std::string, std::string>& header, const std::string& identifier);
  void abort(const std::shared_ptr<const DownloadTask>& task);
  // The settings the downloader was made with.
  const DownloaderHints& getHints() const { return _hints; }
  // Replaces onTaskProgress (the previous callback is destroyed).
  void setOnTaskProgress(std::function<void(const DownloadTask& task, uint32_t bytesReceived,
                                            uint32_t totalBytesReceived, uint32_t totalBytesExpected)>
                             callback) {
    onTaskProgress = std::move(callback);
  }

  std::function<void(const DownloadTask& task, const std::vector<unsigned char>& data)> onDataTaskSuccess;
  std::function<void(const DownloadTask& task)> onFileTaskSuccess;
  std::function<void(const DownloadTask& task, uint32_t bytesReceived, uint32_t totalBytesReceived,
                     uint32_t totalBytesExpected)>
      onTaskProgress;
  std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& errorStr)>
      onTaskError;

 private:
  std::unique_ptr<IDownloaderImpl> _impl;
  DownloaderHints _hints;
};

}  // namespace network
}  // namespace qn
