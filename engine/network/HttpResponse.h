#pragma once
// qn::network::HttpResponse: the outcome of one exchange, made by the HTTP client for one request and
// handed to the request's callback on the engine thread. It holds one reference on its request.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "network/HttpRequest.h"

namespace qn {
namespace network {

class HttpResponse : public RefCounted {
 public:
  explicit HttpResponse(HttpRequest* request) : _pHttpRequest(request) {
    if (_pHttpRequest != nullptr) _pHttpRequest->addRef();
  }
  ~HttpResponse() override {
    if (_pHttpRequest != nullptr) _pHttpRequest->release();
  }
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  HttpRequest* getHttpRequest() const { return _pHttpRequest; }
  // True when the exchange ended without a connection error (whatever the status).
  bool isSucceed() const { return _succeed; }
  std::vector<char>* getResponseData() { return &_responseData; }
  // "HTTP/1.1 <code> <phrase>" and one "Name: value" line per field, joined by line feeds.
  std::vector<char>* getResponseHeader() { return &_responseHeader; }
  // The HTTP status, or -1 when the connection failed.
  int64_t getResponseCode() const { return _responseCode; }
  const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

  void setSucceed(bool value) { _succeed = value; }
  void setResponseData(std::vector<char>* data) { _responseData = *data; }
  void setResponseHeader(std::vector<char>* data) { _responseHeader = *data; }
  void setResponseCode(int64_t value) { _responseCode = value; }
  void setErrorBuffer(const char* value) { _errorBuffer = value != nullptr ? value : ""; }

 private:
  HttpRequest* _pHttpRequest;
  bool _succeed{false};
  std::vector<char> _responseData;
  std::vector<char> _responseHeader;
  int64_t _responseCode{0};
  std::string _errorBuffer;
};

}  // namespace network
}  // namespace qn
