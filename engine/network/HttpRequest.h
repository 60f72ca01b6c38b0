#pragma once
// qn::network::HttpRequest: what a caller asks of the HTTP client (method, URL, header texts, body,
// time-out, tag, callback). Reference counted; the client takes its own references while it works.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/RefCounted.h"

namespace qn {
namespace network {

class HttpClient;
class HttpResponse;

using ccHttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response)>;

class HttpRequest : public RefCounted {
 public:
  enum class Type : int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3, HEAD = 4, PATCH = 5, UNKNOWN = 6 };

  HttpRequest() = default;
  ~HttpRequest() override = default;

  void setRequestType(Type type) { _requestType = type; }
  Type getRequestType() const { return _requestType; }
  void setUrl(const std::string& url) { _url = url; }
  const std::string& getUrl() const { return _url; }
  void setRequestData(const char* buffer, size_t len) { _requestData.assign(buffer, buffer + len); }
  void setRequestData(std::vector<char> data) { _requestData = std::move(data); }
  std::vector<char>& getRequestData() { return _requestData; }
  const std::vector<char>& getRequestData() const { return _requestData; }
  size_t getRequestDataSize() const { return _requestData.size(); }
  void setTag(const std::string& tag) { _tag = tag; }
  const std::string& getTag() const { return _tag; }
  void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
  const ccHttpRequestCallback& getResponseCallback() const { return _callback; }
  // One text per header field: the name, ':' and the value ("Accept: text/plain").
  void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
  const std::vector<std::string>& getHeaders() const { return _headers; }
  // Seconds without progress after which the exchange fails.
  void setTimeout(float seconds) { _timeoutInSeconds = seconds; }
  float getTimeout() const { return _timeoutInSeconds; }

  // Ends the exchange of this request, running or still waiting for a worker, as a failed one (code -1,
  // "cancelled"); its callback still comes. Once cancelled, a request stays so. Any thread.
  void cancel() {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(_cancelMutex);
      if (_cancelled) return;
      _cancelled = true;
      hook = _cancelHook;
    }
    if (hook) hook();
  }
  bool isCancelled() const {
    std::lock_guard<std::mutex> lock(_cancelMutex);
    return _cancelled;
  }
  // The client's, while an exchange runs: what stops it. Set on a request already cancelled, it runs at
  // once. False then.
  bool setCancelHook(std::function<void()> hook) {
    std::unique_lock<std::mutex> lock(_cancelMutex);
    if (_cancelled) {
      lock.unlock();
      if (hook) hook();
      return false;
    }
    _cancelHook = std::move(hook);
    return true;
  }

 private:
  Type _requestType{Type::UNKNOWN};
  std::string _url;
  std::vector<char> _requestData;
  std::string _tag;
  ccHttpRequestCallback _callback;
  std::vector<std::string> _headers;
  float _timeoutInSeconds{10.0F};
  mutable std::mutex _cancelMutex;
  bool _cancelled{false};
  std::function<void()> _cancelHook;
};

}  // namespace network
}  // namespace qn
