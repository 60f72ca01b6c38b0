#pragma once
// The background URL session a downloader runs on: data and download tasks driven by one I/O thread over
// a libcurl multi handle, reported to a delegate through the session's delegate queue (the engine passes
// the main queue, so every delegate call arrives on the main thread).
//
// Download tasks write the body to a temporary file of their own and hand it to the delegate when they
// finish (URLSession:downloadTask:didFinishDownloadingToURL:); the file is removed after that call.
// Cancelling a download task with cancelByProducingResumeData keeps the partial file and gives resume data:
// a property list of ours holding the URL, the partial file, the bytes received and the server's
// validators (ETag, Last-Modified). A task made from resume data asks for the rest with Range and If-Range;
// a server whose file changed answers with the whole new file, which then replaces the partial one.
//
// A download task may be given the path of its partial file (beside where its file is to go), so that its
// bytes outlive the process: when a resumable body (a 2xx answer with a strong ETag or a Last-Modified
// date) begins, the delegate hears resume data that counts the bytes the file holds, whatever that number
// is when the process ends. Otherwise the partial file is in the downloads directory. A partial file is
// locked (flock) by the process that writes it, or keeps it for resume data, until it is moved, adopted
// or removed; each new session removes from the downloads directory the partial files nobody holds, which
// a process that ended left behind and nobody can resume.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/NSError.h"
#include "foundation/NSURLSession.h"

namespace foundation {

class NSURLBackgroundSession;
struct TransferState;

// The platform's unknown size (NSURLSessionTransferSizeUnknown).
constexpr int64_t NSURLSessionTransferSizeUnknown = -1;

// Resume data of a cancelled download, and the text of its property list.
struct NSURLResumeData {
  std::string url;          // the request's absolute URL
  std::string partialFile;  // bytes received so far
  int64_t bytesReceived{0};
  // Written while the transfer ran: the bytes received are those the partial file holds when it is
  // resumed (a process killed mid-way could not count them), not bytesReceived.
  bool bytesInFile{false};
  std::string etag;          // validators of the response the bytes came from (may be empty)
  std::string lastModified;
  std::vector<std::pair<std::string, std::string>> headers;  // request fields to send again

  bool serialize(std::string* out) const;
  // False for anything that is not resume data of ours (wrong kind, missing URL or file, bad counts).
  static bool parse(const char* bytes, size_t length, NSURLResumeData* out);
};

// The file's length a 416's Content-Range gives ("bytes */N", N of at most 18 digits), or -1 when the field
// is missing or of another form.
int64_t unsatisfiedRangeTotal(const std::string* contentRange);

class NSURLSessionTransferTask : public std::enable_shared_from_this<NSURLSessionTransferTask> {
 public:
  enum class Kind { DATA, DOWNLOAD };
  ~NSURLSessionTransferTask();

  Kind kind() const { return _kind; }
  uint64_t taskIdentifier() const { return _identifier; }
  const NSURLRequest& originalRequest() const { return _request; }
  const NSURLRequest& currentRequest() const { return _request; }
  NSURLSessionTaskState state() const;
  // The response once its head arrived (null before); valid in delegate calls.
  std::shared_ptr<NSHTTPURLResponse> response() const;
  // Content-Length of the response (for a resumed download, the whole file), or Unknown.
  int64_t countOfBytesExpectedToReceive() const;

  void resume();
  void cancel();
  // Download tasks: cancels keeping the bytes received; the handler (on the delegate queue) gets the resume
  // data, or null when there is nothing to resume (no bytes yet, data task, already finished).
  void cancelByProducingResumeData(std::function<void(std::shared_ptr<NSData> resumeData)> handler);

 private:
  friend class NSURLBackgroundSession;
  NSURLSessionTransferTask(NSURLBackgroundSession* session, Kind kind, NSURLRequest request, uint64_t identifier);
  NSURLBackgroundSession* _session;
  Kind _kind;
  NSURLRequest _request;
  uint64_t _identifier;
  std::shared_ptr<TransferState> _state;
};
using NSURLSessionDownloadTask = NSURLSessionTransferTask;

// Delegate calls, on the delegate queue. Each task gets exactly one didCompleteWithError, last.
class NSURLSessionDownloadDelegate {
 public:
  virtual ~NSURLSessionDownloadDelegate() = default;
  virtual void URLSession_dataTask_didReceiveData(NSURLBackgroundSession* /*session*/,
                                                  NSURLSessionTransferTask* /*task*/, const NSData& /*data*/) {}
  virtual void URLSession_downloadTask_didWriteData(NSURLBackgroundSession* /*session*/,
                                                    NSURLSessionTransferTask* /*task*/, int64_t /*bytesWritten*/,
                                                    int64_t /*totalBytesWritten*/,
                                                    int64_t /*totalBytesExpectedToWrite*/) {}
  // A download task given its partial file's path began a body that can be resumed: resume data for it,
  // counting the bytes in the file (bytesInFile), before the first didWriteData.
  virtual void URLSession_downloadTask_didBeginResumableFile(NSURLBackgroundSession* /*session*/,
                                                             NSURLSessionTransferTask* /*task*/,
                                                             const NSData& /*resumeData*/) {}
  virtual void URLSession_downloadTask_didResumeAtOffset(NSURLBackgroundSession* /*session*/,
                                                         NSURLSessionTransferTask* /*task*/, int64_t /*offset*/,
                                                         int64_t /*expectedTotalBytes*/) {}
  // The whole body is in the file at `location`, which is removed when this call returns.
  virtual void URLSession_downloadTask_didFinishDownloadingToURL(NSURLBackgroundSession* /*session*/,
                                                                 NSURLSessionTransferTask* /*task*/,
                                                                 const std::string& /*location*/) {}
  // error null on success. A failed download that kept bytes hands its resume data in resumeData
  // (NSURLSessionDownloadTaskResumeData) together with the failing URL.
  virtual void URLSession_task_didCompleteWithError(NSURLBackgroundSession* /*session*/,
                                                    NSURLSessionTransferTask* /*task*/, const NSError* /*error*/,
                                                    const NSData* /*resumeData*/,
                                                    const std::string& /*failingURLString*/) {}
};

class NSURLBackgroundSession {
 public:
  using DelegateQueue = std::function<void(std::function<void()>)>;
  // identifier as backgroundSessionConfigurationWithIdentifier takes it; the session keeps the delegate
  // until invalidation has ended.
  NSURLBackgroundSession(std::string identifier, std::shared_ptr<NSURLSessionDownloadDelegate> delegate,
                         DelegateQueue delegateQueue);
  ~NSURLBackgroundSession();
  NSURLBackgroundSession(const NSURLBackgroundSession&) = delete;
  NSURLBackgroundSession& operator=(const NSURLBackgroundSession&) = delete;

  const std::string& identifier() const { return _identifier; }
  std::shared_ptr<NSURLSessionTransferTask> dataTaskWithRequest(const NSURLRequest& request);
  // partialFile: where the body is written until it is whole (its directory must exist); another task of
  // this process or another one writing there already, or an empty path, gives a file in the downloads
  // directory instead.
  std::shared_ptr<NSURLSessionTransferTask> downloadTaskWithRequest(const NSURLRequest& request,
                                                                    const std::string& partialFile = {});
  // Null when the data is not resume data of ours. The bytes it names move to partialFile (as above) and
  // the task asks for the rest; without them, or without a validator, it starts over, and a partial file of
  // this session's kind that cannot be resumed is removed.
  std::shared_ptr<NSURLSessionTransferTask> downloadTaskWithResumeData(const NSData& resumeData,
                                                                       const std::string& partialFile = {});
  // The tasks not yet completed, as (data tasks, upload tasks, download tasks), on the delegate queue.
  void getTasksWithCompletionHandler(
      std::function<void(std::vector<std::shared_ptr<NSURLSessionTransferTask>> dataTasks,
                         std::vector<std::shared_ptr<NSURLSessionTransferTask>> uploadTasks,
                         std::vector<std::shared_ptr<NSURLSessionTransferTask>> downloadTasks)>
          handler);
  // Cancels every task; after the last completion the session lets go of its delegate.
  void invalidateAndCancel();
  // Where download tasks keep their files ("<temp>/quarn-downloads/", made on demand).
  static std::string temporaryDirectory();

  struct Engine;

 private:
  friend class NSURLSessionTransferTask;
  std::string _identifier;
  std::shared_ptr<Engine> _engine;
  std::atomic<uint64_t> _nextIdentifier{1};
};

// -[NSFileManager moveItemAtURL:toURL:error:] and copyItemAtURL: false (with *error filled) when the source
// is missing, the destination exists or the file system refuses.
bool NSFileManagerMoveItem(const std::string& from, const std::string& to, NSError* error);
bool NSFileManagerCopyItem(const std::string& from, const std::string& to, NSError* error);
bool NSFileManagerRemoveItem(const std::string& path, NSError* error);

}  // namespace foundation
