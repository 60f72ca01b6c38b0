/*
 * Prepares libcurl easy handles for http and https requests, turns libcurl results into URL error
 * codes and guards the state changes of a task. A worker running runTransferLoop gets its handles
 * from openEasy, sleeps in pollTransfers between rounds and passes the result of a failed transfer
 * to urlErrorCode. The lifecycle functions each take the task's own non-recursive mutex, so a
 * caller must not already hold it.
 */
#include "foundation/CurlRequest.h"

#include <openssl/ssl.h>

#include "base/Log.h"
#include "foundation/TrustSettings.h"

namespace foundation {
namespace curlrequest {

namespace {

// libcurl calls this while setting up a TLS connection. The store still belongs to the SSL_CTX, so
// it is not freed here. A false answer aborts the connection, and urlErrorCode then reports
// NSURLErrorSecureConnectionFailed.
CURLcode onSslContext(CURL*, void* sslctx, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  return TrustSettings::addAdditionalAuthorities(store) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

void globalInit() {
  // Concurrent first callers block in call_once until the set-up has finished, so none goes on
  // with a half-initialized library.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Meant for failed transfers: CURLE_OK has no case and would come out as NSURLErrorUnknown.
int urlErrorCode(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return NSURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION: return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED: return NSURLErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return NSURLErrorNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY: return NSURLErrorBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING: return NSURLErrorCannotDecodeContentData;
    default: return NSURLErrorUnknown;
  }
}

// The test and the change share one lock, so of several concurrent calls only one gets true and
// the task is queued once.
bool markResumed(TaskLifecycle& task) {
  std::lock_guard<std::mutex> lock(task.mutex);
  if (task.state != NSURLSessionTaskStateSuspended) return false;
  task.state = NSURLSessionTaskStateRunning;
  return true;
}

CancelRoute markCancelled(TaskLifecycle& task) {
  std::lock_guard<std::mutex> lock(task.mutex);
  if (task.state == NSURLSessionTaskStateCompleted || task.state == NSURLSessionTaskStateCanceling) {
    return CancelRoute::NONE;
  }
  // Read before the state is overwritten below; afterwards a suspended task could not be told from
  // a running one.
  const bool neverStarted = task.state == NSURLSessionTaskStateSuspended;
  // runTransferLoop checks this flag before starting a task, so one cancelled while still queued
  // is finished as cancelled instead of started.
  task.cancelRequested = true;
  task.state = NSURLSessionTaskStateCanceling;
  return neverStarted ? CancelRoute::NEVER_STARTED : CancelRoute::RUNNING;
}

bool cancelRequested(TaskLifecycle& task) {
  std::lock_guard<std::mutex> lock(task.mutex);
  return task.cancelRequested;
}

double timeoutSeconds(const NSURLRequest& req) {
  return req.timeoutInterval() > 0 ? req.timeoutInterval() : 60.0;
}

// The caller owns the returned handle; releaseTransfer frees it. error is written without a null
// check, so it must point to an object.
CURL* openEasy(const NSURLRequest& req, NSError* error) {
  if (!req.URL()) {
    *error = makeURLError(NSURLErrorBadURL);
    return nullptr;
  }
  const NSURL& url = *req.URL();
  if (url.scheme() != "http" && url.scheme() != "https") {
    *error = makeURLError(NSURLErrorUnsupportedURL);
    return nullptr;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    *error = makeURLError(NSURLErrorUnknown);
    return nullptr;
  }
  // libcurl copies string options, so the temporary string may die after the call.
  curl_easy_setopt(easy, CURLOPT_URL, url.absoluteString().c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // The scheme check above sees only the first URL; this keeps a redirect from leading to another
  // protocol.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "quarn CFNetwork/host");
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  // The added millisecond keeps the value above 0, which libcurl reads as its default connect
  // timeout: 0.0004 s truncates to 0 and becomes 1 ms.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutSeconds(req) * 1000.0) + 1);
  return easy;
}

bool headerFieldSendable(const NSHTTPHeaderFields::Field& field) {
  if (field.first.empty() || field.first.find_first_of(":\r\n") != std::string::npos ||
      field.second.find_first_of("\r\n") != std::string::npos) {
    // Left out rather than sent.
    qn::log(qn::LogLevel::WARN, "NSURLSession: header field \"%s\" left out (line break or colon in it)",
            field.first.c_str());
    return false;
  }
  return true;
}

// Field ("A", "b") becomes "A: b" and ("A", "") becomes "A;". curl_slist_append copies the line.
curl_slist* appendHeaderField(curl_slist* list, const NSHTTPHeaderFields::Field& field) {
  const std::string line = field.second.empty() ? field.first + ";" : field.first + ": " + field.second;
  return curl_slist_append(list, line.c_str());
}

void pollTransfers(CURLM* multi, std::chrono::steady_clock::time_point nearest) {
  // -1 means that libcurl has no timeout of its own, in which case only nearest limits the wait.
  long curlWait = -1;
  curl_multi_timeout(multi, &curlWait);
  auto waitMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now()).count() + 1;
  // The cast above drops fractions, so 1 ms was added to avoid waking just before the deadline:
  // 2.7 ms left gives 3. A libcurl timeout of 2 would then win.
  if (curlWait >= 0) waitMs = std::min<long long>(waitMs, curlWait);
  if (waitMs < 0) waitMs = 0;
  curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
}

}  // namespace curlrequest
}  // namespace foundation
