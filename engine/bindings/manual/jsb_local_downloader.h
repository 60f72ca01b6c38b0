#pragma once
// The local downloader that fetches remote images for jsb.loadImage into memory. The network module
// supplies the real downloader through a factory; the runtime only needs in-memory data tasks and the
// two callbacks, delivered on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/Downloader.h"

namespace qn {

using LocalDownloadTask = network::DownloadTask;

class LocalDownloader {
 public:
  virtual ~LocalDownloader() = default;
  // Starts an in-memory download; null when no task could be made (onTaskError has then been called).
  virtual std::shared_ptr<const LocalDownloadTask> createDataTask(const std::string& url,
                                                                  const std::string& identifier) = 0;

  // Main thread.
  std::function<void(const LocalDownloadTask& task, std::vector<unsigned char>& data)> onDataTaskSuccess;
  std::function<void(const LocalDownloadTask& task, int errorCode, int errorCodeInternal,
                     const std::string& errorText)>
      onTaskError;
};

// Makes the process-wide downloader on first remote load (6 tasks at a time, 45-second time-out, ".tmp").
using LocalDownloaderFactory = std::function<std::shared_ptr<LocalDownloader>()>;
void setLocalDownloaderFactory(LocalDownloaderFactory factory);

// The process-wide downloader once a remote load made it (null before); for tests and diagnostics.
std::shared_ptr<LocalDownloader> getLocalDownloader();
// Drops the downloader and its pending table (tests).
void resetLocalDownloader();

}  // namespace qn
