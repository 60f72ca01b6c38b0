#pragma once
// The script class jsb.XMLHttpRequest and the native object behind each instance. Everything runs on the
// engine thread; only the exchange itself runs on a worker of the HTTP client's immediate road.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Data.h"
#include "base/RefCounted.h"

namespace se {
class Object;
}

namespace qn {
class Scheduler;
namespace network {
class HttpClient;
class HttpRequest;
class HttpResponse;
}  // namespace network
}  // namespace qn

class XMLHttpRequest : public qn::RefCounted {
 public:
  enum class ResponseType : uint8_t { TEXT = 0, ARRAY_BUFFER = 1, BLOB = 2, DOCUMENT = 3, JSON = 4 };
  enum class ReadyState : uint8_t { UNSENT = 0, OPENED = 1, DONE = 4 };

  std::function<void()> onloadstart;
  std::function<void()> onload;
  std::function<void()> onloadend;
  std::function<void()> onreadystatechange;
  std::function<void()> onabort;
  std::function<void()> onerror;
  std::function<void()> ontimeout;
  // Lets the script object go without an event: a timed-out exchange whose late end is never reported
  // because a new send replaced it.
  std::function<void()> onrelease;

  XMLHttpRequest();
  ~XMLHttpRequest() override;

  // Starts a new exchange description: forgets the body, the request headers and everything of the
  // previous response. Only from UNSENT; false otherwise.
  bool open(const std::string& method, const std::string& url);
  // False (nothing sent, nothing rooted) unless the object is OPENED; a send while one runs is ignored.
  bool sendRequest();
  void sendBinary(const qn::Data& data);
  void setHttpRequestData(const char* data, size_t len);
  void abort();

  void setRequestHeader(const std::string& key, const std::string& value);
  std::string getAllResponseHeaders() const;
  std::string getResponseHeader(const std::string& key) const;
  std::string getMimeType() const;
  void overrideMimeType(const std::string& mimeType) { _overrideMimeType = mimeType; }

  ReadyState getReadyState() const { return _readyState; }
  uint16_t getStatus() const { return _status; }
  const std::string& getStatusText() const { return _statusText; }
  const std::string& getResponseText() const { return _responseText; }
  const qn::Data& getResponseData() const { return _responseData; }
  ResponseType getResponseType() const { return _responseType; }
  void setResponseType(ResponseType type) { _responseType = type; }
  // Milliseconds (0: no timer); the exchange itself gives up 2 seconds after it.
  void setTimeout(uint32_t timeoutInMilliseconds);
  uint32_t getTimeout() const;
  const std::string& getMethod() const { return _method; }
  const std::string& getUrl() const { return _url; }
  // The request of the current (or last) send; null before the first.
  qn::network::HttpRequest* getHttpRequest() const { return _httpRequest; }

  void onResponse(qn::network::HttpClient* client, qn::network::HttpResponse* response);
  // One line of the client's header text: the status line (its reason, or the table's) or a field.
  void onResponseHeaderLine(const std::string& line);

  // The status-text table (code to reason).
  static const std::unordered_map<int, std::string>& statusTextTable();

 private:
  void setHttpHeaders(qn::network::HttpRequest* request) const;
  void clearResponse();

  std::shared_ptr<qn::Scheduler> _scheduler;
  std::unordered_map<std::string, std::string> _httpHeader;     // response headers, names lower-cased
  std::unordered_map<std::string, std::string> _requestHeader;  // as the script set them
  std::string _url;
  std::string _method;
  std::string _responseText;
  std::string _statusText;
  std::string _overrideMimeType;
  qn::Data _responseData;
  std::vector<char> _requestData;
  qn::network::HttpRequest* _httpRequest{nullptr};
  float _requestTimeoutSeconds{10.0F};
  uint32_t _timeoutInMilliseconds{0};
  // Counts opens and aborts: a response handler that aborted (or opened again) ends what the response
  // still had to report.
  uint64_t _exchange{0};
  uint16_t _status{0};
  ResponseType _responseType{ResponseType::TEXT};
  ReadyState _readyState{ReadyState::UNSENT};
  bool _isAborted{false};
  bool _isLoadStart{false};
  bool _isTimeout{false};
  bool _isSending{false};
  bool _timedOutUnfinished{false};  // timed out, its onloadend still owed
};

bool register_all_xmlhttprequest(se::Object* global);
