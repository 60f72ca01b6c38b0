/*
 * Sends HTTP requests for scripts through an object modelled on the browser's XMLHttpRequest. The
 * native class holds the state of an exchange and calls std::function hooks, which the bindings in
 * the second half connect to the script object's handlers. An exchange runs from open() through
 * sendRequest() to the HttpClient, whose answer comes back in onResponse(); a scheduler timer or
 * abort() can end it earlier. open() has to come before send() and is accepted just in the UNSENT
 * state. The script object is rooted at loadstart and unrooted at loadend, so it survives while a
 * request is under way.
 */
#include "bindings/manual/jsb_xmlhttprequest.h"

#include <v8.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"

namespace {

const char* const kSource = "bindings/manual/jsb_xmlhttprequest";

// Every answer the client takes can be handed to the script whole, as text or as an array buffer.
static_assert(qn::network::HttpClient::kDefaultResponseBodyLimit <= static_cast<uint64_t>(v8::String::kMaxLength),
              "the HTTP client's body bound passes the longest string");

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which bytes above 0x7F become where plain char is signed.
std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A name outside these six gives UNKNOWN, which sendRequest() hands to the client as it is.
qn::network::HttpRequest::Type requestTypeFor(const std::string& method) {
  using Type = qn::network::HttpRequest::Type;
  // Method names are matched without regard to case ("Get" is GET), as HTTP clients do.
  const std::string m = lowerCase(method);
  if (m == "get") return Type::GET;
  if (m == "post") return Type::POST;
  if (m == "put") return Type::PUT;
  if (m == "delete") return Type::DELETE;
  if (m == "head") return Type::HEAD;
  if (m == "patch") return Type::PATCH;
  return Type::UNKNOWN;
}

}  // namespace

// Stands in for a missing reason phrase: onResponseHeaderLine() looks the code up here when the
// status line carries no text. The table is built on the first call and shared by all objects
// afterwards.
const std::unordered_map<int, std::string>& XMLHttpRequest::statusTextTable() {
  static const std::unordered_map<int, std::string> table = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {444, "Connection Closed Without Response"},
      {451, "Unavailable For Legal Reasons"},
      {499, "Client Closed Request"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
      {599, "Network Connect Timeout Error"},
  };
  return table;
}

// The scheduler is fetched once and may be null, hence the checks before its uses. Without one,
// requests still go out, but no timer enforces the timeout that script set.
XMLHttpRequest::XMLHttpRequest() : _scheduler(qn::network::currentEngineScheduler()) {}

// The timer and the response callback both capture this, so both are cut off here. The callback is
// cleared before the release because the client may keep the request longer than this object
// lives, and a late answer must not call into a destroyed one.
XMLHttpRequest::~XMLHttpRequest() {
  if (_scheduler) _scheduler->unscheduleAllForTarget(this);
  if (_httpRequest != nullptr) {
    _httpRequest->setResponseCallback(nullptr);
    _httpRequest->release();
    _httpRequest = nullptr;
  }
}

// Leaves _status alone; open() and onResponse() set it themselves.
void XMLHttpRequest::clearResponse() {
  _httpHeader.clear();
  _responseText.clear();
  _responseData.clear();
  _statusText.clear();
}

// Refused in any state but UNSENT, and then nothing is changed. Request headers set before open()
// are dropped, so setRequestHeader() has to follow it. A timeout or response type set earlier
// stays in force.
bool XMLHttpRequest::open(const std::string& method, const std::string& url) {
  if (_readyState != ReadyState::UNSENT) return false;
  // Each accepted open() and each effective abort() moves this number on. onResponse() remembers
  // it and compares it after its handlers, to see whether one of them ended the exchange.
  ++_exchange;
  _method = method;
  _url = url;
  // A reused object starts from nothing: no body, headers or response of an earlier exchange.
  _requestData.clear();
  _requestHeader.clear();
  clearResponse();
  _status = 0;
  _isAborted = false;
  _isTimeout = false;
  _readyState = ReadyState::OPENED;
  // The new state is complete before the handler runs, so the handler can already add headers or
  // send.
  if (onreadystatechange) onreadystatechange();
  return true;
}

// Keeps a body for POST, PUT and PATCH and drops it for other methods. The decision reads _method,
// so open() has to come first. Empty data returns early and leaves the stored body as it was.
void XMLHttpRequest::setHttpRequestData(const char* data, size_t len) {
  if (len == 0) return;
  const std::string m = lowerCase(_method);
  if (m == "post" || m == "put" || m == "patch") {
    _requestData.assign(data, data + len);
  }
}

void XMLHttpRequest::sendBinary(const qn::Data& data) {
  setHttpRequestData(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
  sendRequest();
}

// Turns the map into whole header lines: the key Accept with the value text/html becomes "Accept:
// text/html". With an empty map, setHeaders() is not called at all.
void XMLHttpRequest::setHttpHeaders(qn::network::HttpRequest* request) const {
  if (_requestHeader.empty()) return;
  std::vector<std::string> headers;
  headers.reserve(_requestHeader.size());
  for (const auto& entry : _requestHeader) headers.push_back(entry.first + ": " + entry.second);
  request->setHeaders(headers);
}

// Returns true without starting a second request while one is marked as sending, and false when
// the state is not OPENED. Otherwise it starts the timer, builds a request, swaps it in for the
// previous one and hands it to the client.
bool XMLHttpRequest::sendRequest() {
  if (_isSending) return true;
  if (_readyState != ReadyState::OPENED) {
    QN_LOGE("XMLHttpRequest: send() needs open() first");
    return false;
  }
  _isTimeout = false;
  _isSending = true;

  // A timeout of 0 means no timer. The interval is in seconds, so 1500 ms is scheduled as 1.5. The
  // timer's target is this, which is how unscheduleAllForTarget(this) takes it off again when an
  // answer, an abort or the destructor comes first.
  if (_timeoutInMilliseconds != 0 && _scheduler) {
    _scheduler->schedule(
        [this](float /*dt*/) {
          // The exchange ends here, whatever the server still sends (the client's own limit counts only
          // the time without a byte): its end comes as the cancelled answer, with onloadend.
          if (_httpRequest != nullptr) _httpRequest->cancel();
          if (ontimeout) ontimeout();
          // Tells onResponse() that the answer still to come belongs to a timed-out exchange and
          // is to be finished with loadend alone, without load or error.
          _isTimeout = true;
          // The script object is still rooted from loadstart at this point. The mark is cleared
          // when onResponse() fires the loadend of the timeout, or by sendRequest() when a new
          // request takes the old one's place.
          _timedOutUnfinished = true;
          _readyState = ReadyState::UNSENT;
        },
        this, static_cast<float>(_timeoutInMilliseconds) / 1000.0F, 0, 0.0F, false, "XMLHttpRequest");
  }

  // Each send hands a request of its own to the client: a worker still reading an aborted or timed-out
  // exchange never sees the fields of a new one change under it.
  auto* request = new qn::network::HttpRequest();
  // This object's own reference, given back by the next send that replaces the request or by the
  // destructor.
  request->addRef();
  request->setRequestType(requestTypeFor(_method));
  request->setUrl(_url);
  request->setTimeout(_requestTimeoutSeconds);
  request->setRequestData(_requestData);
  setHttpHeaders(request);
  request->setResponseCallback(
      [this](qn::network::HttpClient* client, qn::network::HttpResponse* response) { onResponse(client, response); });
  // The old request loses its callback before it is released, since the client may hold it a while
  // longer and its answer no longer concerns this object.
  if (_httpRequest != nullptr) {
    _httpRequest->setResponseCallback(nullptr);
    _httpRequest->release();
  }
  _httpRequest = request;
  if (_timedOutUnfinished) {
    // The replaced exchange will never report its end: give up the hold it took on the script object.
    _timedOutUnfinished = false;
    if (onrelease) onrelease();
  }

  qn::network::HttpClient::getInstance()->sendImmediate(_httpRequest);

  if (onloadstart) onloadstart();
  // Until this is set by a first send, abort() returns without doing anything.
  _isLoadStart = true;
  return true;
}

// Turns the client's answer into status, headers, body and events. An answer to a request that has
// since been replaced is ignored. For an ordinary answer the handlers run in the order
// readystatechange, load, loadend.
void XMLHttpRequest::onResponse(qn::network::HttpClient* /*client*/, qn::network::HttpResponse* response) {
  if (response == nullptr || response->getHttpRequest() != _httpRequest) return;
  // The answer is here, so a timer still waiting must not report a timeout for it.
  if (_scheduler) _scheduler->unscheduleAllForTarget(this);
  _isSending = false;

  if (_isTimeout) {
    _timedOutUnfinished = false;
    if (onloadend) onloadend();
    return;
  }
  if (_isAborted || _readyState == ReadyState::UNSENT) return;
  const uint64_t exchange = _exchange;

  _responseText.clear();
  _responseData.clear();

  // A failed response with code 0 or -1 carries no HTTP status, so script gets error and loadend.
  // A failure with a real status goes on below: a 404 ends in onload with status 404.
  if (!response->isSucceed() && (response->getResponseCode() == 0 || response->getResponseCode() == -1)) {
    _status = 0;
    _statusText.clear();
    if (onerror) onerror();
    // A handler that aborted (or opened again) has had its loadend from abort().
    if (_exchange != exchange) return;
    if (onloadend) onloadend();
    return;
  }

  const std::vector<char>* header = response->getResponseHeader();
  std::string headerText(header->begin(), header->end());
  size_t start = 0;
  // Cuts the header block into lines that keep their '\n'. "A: 1\nB: 2" gives "A: 1\n" from
  // position 0, then "B: 2" from position 5, where no further '\n' is found and the loop ends. If
  // the block ends in '\n', start equals the size, substr() returns an empty string, and that is
  // skipped.
  while (start <= headerText.size()) {
    const size_t lf = headerText.find('\n', start);
    const std::string line = headerText.substr(start, lf == std::string::npos ? std::string::npos : lf - start + 1);
    if (!line.empty()) onResponseHeaderLine(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }

  const std::vector<char>* body = response->getResponseData();
  // The response type at this moment decides where the body is stored, and the other store stays
  // empty. Script therefore has to choose responseType before the answer arrives; changing it
  // afterwards does not convert the body.
  if (_responseType == ResponseType::TEXT || _responseType == ResponseType::JSON) {
    _responseText.append(body->data(), body->size());
  } else {
    _responseData.copy(reinterpret_cast<const unsigned char*>(body->data()), static_cast<uint32_t>(body->size()));
  }

  _status = static_cast<uint16_t>(response->getResponseCode());

  if (_readyState != ReadyState::DONE) {
    // Status, headers and body are in place before DONE is announced, because a handler may read
    // them as early as readystatechange.
    _readyState = ReadyState::DONE;
    if (onreadystatechange) onreadystatechange();
  }
  // A handler may abort the request (and open it again): abort() reports its own abort and loadend, and
  // nothing of this exchange follows them.
  if (_exchange != exchange) return;
  if (onload) onload();
  if (_exchange != exchange) return;
  if (onloadend) onloadend();
}

// Sorts a line by its colon: with one it is a header, without one it counts just if it starts with
// "HTTP", as a status line does. Other lines, such as the blank one that ends the block, are
// ignored.
void XMLHttpRequest::onResponseHeaderLine(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) {
    if (line.compare(0, 4, "HTTP") != 0) return;
    int major = 0;
    int minor = 0;
    int code = 0;
    char statusText[64] = {0};
    // From "HTTP/1.1 404 Not Found\n" this reads 1, 1, 404 and "Not Found". The width of 63 leaves
    // room for the terminating zero in the 64 bytes, so a longer phrase is cut. Fields that do not
    // match keep the zeros they were set to.
    std::sscanf(line.c_str(), "HTTP/%d.%d %d %63[^\n]", &major, &minor, &code, statusText);
    _statusText = statusText;
    // "HTTP/1.1 404\n" has no phrase, so the table supplies "Not Found". A code the table does not
    // know leaves the text empty.
    if (_statusText.empty()) {
      const auto& table = statusTextTable();
      auto it = table.find(code);
      if (it != table.end()) {
        _statusText = it->second;
      } else {
        QN_LOGD("XMLHTTPRequest invalid response code %d", code);
      }
    }
    return;
  }
  // Names are stored in lower case because getResponseHeader() lowers its key before the lookup;
  // the two have to agree.
  const std::string name = lowerCase(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  // Takes off the line end and one leading space: " text/html\n" becomes "text/html". The checks
  // for an empty value matter, as back() and front() are undefined on an empty string.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.front() == ' ') value.erase(0, 1);
  // A name that comes more than once keeps its last value.
  _httpHeader[name] = value;
}

// Ends the exchange at once instead of waiting for the client. The handlers run in the order
// readystatechange (unless the state was DONE already), abort, loadend. Moving _exchange on first
// makes an onResponse() that is still on the stack stop after the handler that called this.
void XMLHttpRequest::abort() {
  if (!_isLoadStart) return;
  ++_exchange;
  _isAborted = true;
  _isSending = false;
  if (_readyState != ReadyState::DONE) {
    _readyState = ReadyState::DONE;
    if (onreadystatechange) onreadystatechange();
  }
  if (_scheduler) _scheduler->unscheduleAllForTarget(this);
  if (onabort) onabort();
  if (onloadend) onloadend();
  // Reset after the handlers, so that script can call open() again once abort() has returned.
  _readyState = ReadyState::UNSENT;
  if (_httpRequest != nullptr) {
    // Loadend has been reported above, so the answer to the cancelled request must not come back
    // through onResponse() and report it again.
    _httpRequest->setResponseCallback(nullptr);
    // Nothing of the exchange is wanted any more: it gives its worker back at once.
    _httpRequest->cancel();
  }
}

// Setting the same key twice joins the values with a comma: "a" and then "b" are sent as "a,b".
void XMLHttpRequest::setRequestHeader(const std::string& key, const std::string& value) {
  auto it = _requestHeader.find(key);
  if (it != _requestHeader.end()) {
    it->second += ",";
    it->second += value;
  } else {
    _requestHeader[key] = value;
  }
}

// One "name: value" line per header, with the names in lower case as they were stored. Without
// headers the result is an empty string.
std::string XMLHttpRequest::getAllResponseHeaders() const {
  std::string all;
  for (const auto& entry : _httpHeader) {
    all += entry.first;
    all += ": ";
    all += entry.second;
    all += "\n";
  }
  return all;
}

// The key may be written in any case. A header that is missing and one with an empty value both
// give an empty string.
std::string XMLHttpRequest::getResponseHeader(const std::string& key) const {
  auto it = _httpHeader.find(lowerCase(key));
  return it == _httpHeader.end() ? std::string() : it->second;
}

// The override set by script wins over the Content-Type header, and "text" is the fallback when
// there is neither. The header's value is returned whole, including parameters such as a charset.
std::string XMLHttpRequest::getMimeType() const {
  if (!_overrideMimeType.empty()) return _overrideMimeType;
  std::string contentType = getResponseHeader("Content-Type");
  return contentType.empty() ? std::string("text") : contentType;
}

// Sets two limits: 5000 ms gives this object's timer 5.0 s and the client's request 7.0 s. The two
// extra seconds let the timer act first, so that script sees ontimeout and not the client's own
// failure.
void XMLHttpRequest::setTimeout(uint32_t timeoutInMilliseconds) {
  _timeoutInMilliseconds = timeoutInMilliseconds;
  _requestTimeoutSeconds = static_cast<float>(timeoutInMilliseconds) / 1000.0F + 2.0F;
}

uint32_t XMLHttpRequest::getTimeout() const { return static_cast<uint32_t>(_requestTimeoutSeconds * 1000.0F); }

// ---- script bindings ----

namespace {

se::Class* gXhrClass = nullptr;

void reportError(int line, const char* function, const char* message) {
  qn::manual::report(kSource, line, function, message);
}

// Returns false in every case, so that XHR_SELF can report and leave the binding in one statement.
bool reportInvalidNative(int line, const char* function) {
  reportError(line, function, "Invalid Native Object");
  return false;
}

using qn::manual::textFrom;

// Calls the script object's handler of that name, when it holds a function. An answer drained after the game
// ended touches nothing of the engine, not even a handle scope.
void dispatchEvent(se::Object* obj, const char* name) {
  if (obj == nullptr || !qn::scriptAcceptsEvents()) return;
  v8::HandleScope scope(v8::Isolate::GetCurrent());
  // The handler is looked up at each event, so script can set or replace it at any time. A missing
  // handler is passed over without a log line.
  se::Value fn;
  if (obj->getProperty(name, &fn) && fn.isObject() && fn.toObject()->isFunction()) {
    // Handlers get no event object, just the script object as their this, and read the results
    // from its properties.
    fn.toObject()->call(se::EmptyValueArray, obj);
  }
}

// Declares self for the binding it stands in, or makes that binding return false when no native
// object is attached. It needs the se::State parameter to be called s. Being a macro, it puts the
// line of the calling function into the report.
#define XHR_SELF(fname)                                                  \
  auto* self = static_cast<XMLHttpRequest*>(s.nativeThisObject());      \
  if (self == nullptr) return reportInvalidNative(__LINE__, fname)

// The hooks captured the script object as a bare pointer, and the native object can live on if
// something else refers to it. Emptying them breaks that link, which is also why the class tests
// each hook before calling it.
bool XMLHttpRequest_finalize(se::State& s) {
  auto* self = static_cast<XMLHttpRequest*>(s.nativeThisObject());
  if (self != nullptr) {
    // No event may reach the dying script object.
    self->onloadstart = nullptr;
    self->onload = nullptr;
    self->onloadend = nullptr;
    self->onreadystatechange = nullptr;
    self->onabort = nullptr;
    self->onerror = nullptr;
    self->ontimeout = nullptr;
    self->onrelease = nullptr;
  }
  return true;
}
SE_BIND_FINALIZE_FUNC(XMLHttpRequest_finalize)

bool XMLHttpRequest_constructor(se::State& s) {
  auto* xhr = new XMLHttpRequest();
  se::Object* obj = s.thisObject();
  obj->setPrivateObject(new se::QNIntrusivePtrPrivateObject<XMLHttpRequest>(xhr));
  // Rooted before the handler runs, so a request under way keeps its script object even if script
  // holds no variable for it.
  xhr->onloadstart = [obj]() {
    obj->root();
    dispatchEvent(obj, "onloadstart");
  };
  // The handler runs first and the root is given back after it, since the object may be collected
  // once nothing else holds it.
  xhr->onloadend = [obj]() {
    dispatchEvent(obj, "onloadend");
    obj->unroot();
  };
  xhr->onload = [obj]() { dispatchEvent(obj, "onload"); };
  xhr->onreadystatechange = [obj]() { dispatchEvent(obj, "onreadystatechange"); };
  xhr->onabort = [obj]() { dispatchEvent(obj, "onabort"); };
  xhr->onerror = [obj]() { dispatchEvent(obj, "onerror"); };
  xhr->ontimeout = [obj]() { dispatchEvent(obj, "ontimeout"); };
  // Gives the root back without an event. sendRequest() uses it for a timed-out exchange that was
  // replaced before its loadend could come.
  xhr->onrelease = [obj]() { obj->unroot(); };
  return true;
}
SE_BIND_CTOR(XMLHttpRequest_constructor, gXhrClass, XMLHttpRequest_finalize)

bool XMLHttpRequest_open(se::State& s) {
  XHR_SELF("XMLHttpRequest_open");
  const auto& args = s.args();
  if (args.size() < 2) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting >=2", kSource, __LINE__,
                      static_cast<int>(args.size()));
    return false;
  }
  std::string method;
  std::string url;
  if (!textFrom(args[0], &method)) {
    reportError(__LINE__, "XMLHttpRequest_open", "args[0] isn't a string.");
    return false;
  }
  if (!textFrom(args[1], &url)) {
    reportError(__LINE__, "XMLHttpRequest_open", "args[1] isn't a string.");
    return false;
  }
  s.rval().setBoolean(self->open(method, url));
  return true;
}
SE_BIND_FUNC(XMLHttpRequest_open)

bool XMLHttpRequest_abort(se::State& s) {
  XHR_SELF("XMLHttpRequest_abort");
  self->abort();
  return true;
}
SE_BIND_FUNC(XMLHttpRequest_abort)

bool XMLHttpRequest_send(se::State& s) {
  XHR_SELF("XMLHttpRequest_send");
  const auto& args = s.args();
  if (args.empty() || args[0].isNullOrUndefined()) return self->sendRequest();
  const se::Value& body = args[0];
  if (body.isString()) {
    const std::string& text = body.toString();
    self->setHttpRequestData(text.data(), text.size());
    return self->sendRequest();
  }
  if (body.isObject()) {
    se::Object* obj = body.toObject();
    uint8_t* ptr = nullptr;
    size_t len = 0;
    if (obj->isTypedArray()) {
      if (!obj->getTypedArrayData(&ptr, &len)) {
        se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Failed to get data of TypedArray!", kSource, __LINE__);
        return false;
      }
    } else if (obj->isArrayBuffer()) {
      if (!obj->getArrayBufferData(&ptr, &len)) {
        se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Failed to get data of ArrayBufferObject!", kSource, __LINE__);
        return false;
      }
    } else {
      se::logWithTag(1, "[SE_ERROR]", " (%s, %d): args[0] isn't a typed array or an array buffer", kSource, __LINE__);
      return false;
    }
    qn::Data data;
    // Copied only when there are bytes. An empty buffer leaves data empty, and
    // setHttpRequestData() then returns without storing anything.
    if (len > 0) data.copy(ptr, static_cast<uint32_t>(len));
    self->setHttpRequestData(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
    return self->sendRequest();
  }
  // Null, undefined, strings and objects have been dealt with above, so what is left is a boolean,
  // a number or something this code does not name.
  const char* typeName = body.isBoolean() ? "boolean" : body.isNumber() ? "number" : "UNKNOWN";
  se::logWithTag(1, "[SE_ERROR]", " (%s, %d): args[0] type: %s isn't supported!", kSource, __LINE__, typeName);
  return false;
}
SE_BIND_FUNC(XMLHttpRequest_send)

bool XMLHttpRequest_setRequestHeader(se::State& s) {
  XHR_SELF("XMLHttpRequest_setRequestHeader");
  const auto& args = s.args();
  if (args.size() < 2) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting >=2", kSource, __LINE__,
                      static_cast<int>(args.size()));
    return false;
  }
  std::string key;
  std::string value;
  if (!textFrom(args[0], &key)) {
    reportError(__LINE__, "XMLHttpRequest_setRequestHeader", "args[0] couldn't be converted to string.");
    return false;
  }
  if (!textFrom(args[1], &value)) {
    reportError(__LINE__, "XMLHttpRequest_setRequestHeader", "args[1] couldn't be converted to string.");
    return false;
  }
  // Goes straight to the native map, so a repeated call for one key adds to the value instead of
  // replacing it.
  self->setRequestHeader(key, value);
  return true;
}
SE_BIND_FUNC(XMLHttpRequest_setRequestHeader)

bool XMLHttpRequest_getAllResponseHeaders(se::State& s) {
  XHR_SELF("XMLHttpRequest_getAllResponseHeaders");
  s.rval().setString(self->getAllResponseHeaders());
  return true;
}
SE_BIND_FUNC(XMLHttpRequest_getAllResponseHeaders)

bool XMLHttpRequest_getResonpseHeader(se::State& s) {
  XHR_SELF("XMLHttpRequest_getResonpseHeader");
  const auto& args = s.args();
  if (args.empty()) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting > 0", kSource, __LINE__,
                      static_cast<int>(args.size()));
    return false;
  }
  std::string key;
  if (!textFrom(args[0], &key)) {
    reportError(__LINE__, "XMLHttpRequest_getResonpseHeader", "args[0] couldn't be converted to string.");
    return false;
  }
  s.rval().setString(self->getResponseHeader(key));
  return true;
}
SE_BIND_FUNC(XMLHttpRequest_getResonpseHeader)

bool XMLHttpRequest_overrideMimeType(se::State& s) {
  XHR_SELF("XMLHttpRequest_overrideMimeType");
  const auto& args = s.args();
  // Anything but a string leaves the MIME type as it was, and the call still succeeds.
  if (!args.empty() && args[0].isString()) self->overrideMimeType(args[0].toString());
  return true;
}
SE_BIND_FUNC(XMLHttpRequest_overrideMimeType)

bool XMLHttpRequest_getMIMEType(se::State& s) {
  XHR_SELF("XMLHttpRequest_getMIMEType");
  s.rval().setString(self->getMimeType());
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getMIMEType)

bool XMLHttpRequest_getReadyState(se::State& s) {
  XHR_SELF("XMLHttpRequest_getReadyState");
  s.rval().setInt32(static_cast<int32_t>(self->getReadyState()));
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getReadyState)

bool XMLHttpRequest_getStatus(se::State& s) {
  XHR_SELF("XMLHttpRequest_getStatus");
  s.rval().setInt32(static_cast<int32_t>(self->getStatus()));
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getStatus)

bool XMLHttpRequest_getStatusText(se::State& s) {
  XHR_SELF("XMLHttpRequest_getStatusText");
  s.rval().setString(self->getStatusText());
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getStatusText)

bool XMLHttpRequest_getResponseText(se::State& s) {
  XHR_SELF("XMLHttpRequest_getResponseText");
  s.rval().setString(self->getResponseText());
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getResponseText)

bool XMLHttpRequest_getResponseXML(se::State& s) {
  XHR_SELF("XMLHttpRequest_getResponseXML");
  s.rval().setNull();
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getResponseXML)

bool XMLHttpRequest_getResponse(se::State& s) {
  XHR_SELF("XMLHttpRequest_getResponse");
  using RT = XMLHttpRequest::ResponseType;
  if (self->getResponseType() == RT::TEXT) {
    s.rval().setString(self->getResponseText());
    return true;
  }
  if (self->getReadyState() != XMLHttpRequest::ReadyState::DONE) {
    s.rval().setNull();
    return true;
  }
  switch (self->getResponseType()) {
    case RT::ARRAY_BUFFER: {
      const qn::Data& data = self->getResponseData();
      // Built anew on each read from the stored bytes, so two reads give two separate array
      // buffers.
      se::HandleObject buffer(se::Object::createArrayBufferObject(data.getBytes(), data.getSize()));
      s.rval().setObject(buffer.get());
      return true;
    }
    case RT::JSON: {
      // The text is parsed on each read, not when the answer arrives. Text that yields no object
      // shows up in script as null and not as an error.
      se::HandleObject obj(se::Object::createJSONObject(self->getResponseText()));
      if (obj.get() != nullptr) {
        s.rval().setObject(obj.get());
      } else {
        s.rval().setNull();
      }
      return true;
    }
    case RT::BLOB:
      reportError(__LINE__, "XMLHttpRequest_getResponse", "Don't support blob response type");
      return false;
    // DOCUMENT can be chosen through responseType but has no case of its own, so reading the
    // response ends here with a report.
    default:
      reportError(__LINE__, "XMLHttpRequest_getResponse", "Invalid response type");
      return false;
  }
}
SE_BIND_PROP_GET(XMLHttpRequest_getResponse)

bool XMLHttpRequest_getTimeout(se::State& s) {
  XHR_SELF("XMLHttpRequest_getTimeout");
  s.rval().setUint32(self->getTimeout());
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getTimeout)

bool XMLHttpRequest_setTimeout(se::State& s) {
  XHR_SELF("XMLHttpRequest_setTimeout");
  const auto& args = s.args();
  if (args.empty()) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting > 0", kSource, __LINE__,
                      static_cast<int>(args.size()));
    return false;
  }
  const uint32_t timeout = args[0].toUint32();
  // A warning and nothing more: a value such as 5, probably meant as seconds, is still applied as
  // 5 ms.
  if (timeout < 50) {
    se::logWithTag(1, "E/",
                   "The timeout value (%u ms) is too small, please note that timeout unit is milliseconds!", timeout);
  }
  self->setTimeout(timeout);
  return true;
}
SE_BIND_PROP_SET(XMLHttpRequest_setTimeout)

bool XMLHttpRequest_getResponseType(se::State& s) {
  XHR_SELF("XMLHttpRequest_getResponseType");
  switch (self->getResponseType()) {
    case XMLHttpRequest::ResponseType::TEXT: s.rval().setString("text"); break;
    case XMLHttpRequest::ResponseType::ARRAY_BUFFER: s.rval().setString("arraybuffer"); break;
    case XMLHttpRequest::ResponseType::JSON: s.rval().setString("json"); break;
    default: break;
  }
  return true;
}
SE_BIND_PROP_GET(XMLHttpRequest_getResponseType)

bool XMLHttpRequest_setResponseType(se::State& s) {
  XHR_SELF("XMLHttpRequest_setResponseType");
  const auto& args = s.args();
  if (args.empty()) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting > 0", kSource, __LINE__,
                      static_cast<int>(args.size()));
    return false;
  }
  std::string type;
  if (!textFrom(args[0], &type)) {
    reportError(__LINE__, "XMLHttpRequest_setResponseType", "args[0] couldn't be converted to string!");
    return false;
  }
  using RT = XMLHttpRequest::ResponseType;
  if (type == "text") {
    self->setResponseType(RT::TEXT);
  } else if (type == "arraybuffer") {
    self->setResponseType(RT::ARRAY_BUFFER);
  } else if (type == "json") {
    self->setResponseType(RT::JSON);
  } else if (type == "document") {
    self->setResponseType(RT::DOCUMENT);
  } else if (type == "blob") {
    self->setResponseType(RT::BLOB);
  } else {
    reportError(__LINE__, "XMLHttpRequest_setResponseType", "The response type isn't supported!");
    return false;
  }
  return true;
}
SE_BIND_PROP_SET(XMLHttpRequest_setResponseType)

bool XMLHttpRequest_getWithCredentials(se::State& /*s*/) { return true; }
SE_BIND_PROP_GET(XMLHttpRequest_getWithCredentials)

}  // namespace

// Defines the class under the jsb namespace object, members first and install() after them, and
// returns false if the class cannot be created.
bool register_all_xmlhttprequest(se::Object* global) {
  se::Value holder;
  se::Object* jsb = qn::kit::namespaceObject(global, "jsb", &holder);
  se::Class* cls = se::Class::create("XMLHttpRequest", jsb, nullptr, _SE(XMLHttpRequest_constructor));
  if (cls == nullptr) return false;
  cls->defineFinalizeFunction(_SE(XMLHttpRequest_finalize));
  cls->defineFunction("open", _SE(XMLHttpRequest_open));
  cls->defineFunction("abort", _SE(XMLHttpRequest_abort));
  cls->defineFunction("send", _SE(XMLHttpRequest_send));
  cls->defineFunction("setRequestHeader", _SE(XMLHttpRequest_setRequestHeader));
  cls->defineFunction("getAllResponseHeaders", _SE(XMLHttpRequest_getAllResponseHeaders));
  cls->defineFunction("getResponseHeader", _SE(XMLHttpRequest_getResonpseHeader));
  cls->defineFunction("overrideMimeType", _SE(XMLHttpRequest_overrideMimeType));
  // The MIME type that overrideMimeType() and the Content-Type header decide is open to script
  // under this name.
  cls->defineProperty("__mimeType", _SE(XMLHttpRequest_getMIMEType), nullptr);
  cls->defineProperty("readyState", _SE(XMLHttpRequest_getReadyState), nullptr);
  cls->defineProperty("status", _SE(XMLHttpRequest_getStatus), nullptr);
  cls->defineProperty("statusText", _SE(XMLHttpRequest_getStatusText), nullptr);
  cls->defineProperty("responseText", _SE(XMLHttpRequest_getResponseText), nullptr);
  cls->defineProperty("responseXML", _SE(XMLHttpRequest_getResponseXML), nullptr);
  cls->defineProperty("response", _SE(XMLHttpRequest_getResponse), nullptr);
  // This property and responseType are the two that script can write; the others are defined
  // without a setter.
  cls->defineProperty("timeout", _SE(XMLHttpRequest_getTimeout), _SE(XMLHttpRequest_setTimeout));
  cls->defineProperty("responseType", _SE(XMLHttpRequest_getResponseType), _SE(XMLHttpRequest_setResponseType));
  cls->defineProperty("withCredentials", _SE(XMLHttpRequest_getWithCredentials), nullptr);
  cls->install();
  // Links the native type to its script class, once the class is fully installed.
  se::JSBClassRegistry::insert<XMLHttpRequest>(cls);
  gXhrClass = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
