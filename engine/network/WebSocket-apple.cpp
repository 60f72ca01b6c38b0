/*
 * Implements WebSocket on top of the host's WebSocketClient. A WebSocket owns one WebSocketImpl,
 * created by init(), which holds the host client and passes its callbacks on to the delegate;
 * sends, closes and state queries go the other way. Until init() succeeds there is no impl, and
 * the public methods answer with defaults or a log line. A process-wide list records the WebSocket
 * objects that exist.
 */
#include <algorithm>
#include <memory>

#include "base/Log.h"
#include "network/WebSocket.h"
#include "websocket/WebSocketClient.h"

namespace qn {
namespace network {

namespace {
std::vector<WebSocket*>& liveInstances() {
  // The list is allocated once and not freed, so a WebSocket destroyed during program exit can
  // still take itself off it.
  static auto* list = new std::vector<WebSocket*>();
  return *list;
}
}  // namespace

// Drives the host client for one WebSocket and turns its callbacks into delegate calls.
class WebSocketImpl {
 public:
  WebSocketImpl(const std::string& url, const std::vector<std::string>& protocols, bool allowsUntrusted,
                WebSocket* owner, WebSocket::Delegate* delegate)
      : _ccws(owner), _delegate(delegate), _url(url) {
    _ws = host::WebSocketClient::create(url, protocols, allowsUntrusted);
    if (!_ws) return;
    host::WebSocketClient::Callbacks callbacks;
    // The callbacks hold a plain pointer to this object, which is why the destructor has to
    // invalidate the client.
    callbacks.onOpen = [this]() { onOpened(); };
    callbacks.onFail = [this](const std::string& error) { onFailed(error); };
    callbacks.onText = [this](const std::string& text) { onText(text); };
    callbacks.onBinary = [this](const std::vector<char>& data) { onBinary(data); };
    callbacks.onClose = [this](int code, const std::string& reason, bool hasReason, bool clean) {
      // An absent reason is replaced by this fixed text, while a reason that is present but empty
      // is passed on empty.
      onClosed(code, hasReason ? reason : std::string("no_resaon"), clean);
    };
    _ws->setCallbacks(std::move(callbacks));
    _ws->open();
    // The flag starts out true, so callbacks are ignored until open() has returned.
    _isDestroyed = false;
  }

  // Releasing the WebSocket ends its connection; the client delivers nothing afterwards.
  ~WebSocketImpl() {
    // Set before invalidate(), so a callback arriving during that call no longer reaches the
    // delegate.
    _isDestroyed = true;
    if (_ws) _ws->invalidate();
  }

  // The methods below use _ws unchecked. That holds because init() discards an impl that is not
  // valid.
  bool valid() const { return _ws != nullptr; }
  void sendString(const std::string& text) { _ws->sendText(text); }
  void sendData(const unsigned char* bytes, size_t len) { _ws->sendBinary(bytes, len); }
  void closeAsync() { _ws->close(); }
  // Capped at 3 because WebSocket casts the number to its State enum.
  int getReadyState() const { return std::min(static_cast<int>(_ws->readyState()), 3); }
  const std::string& getUrl() const { return _url; }
  const std::string& getProtocol() const { return _selectedProtocol; }
  WebSocket::Delegate* getDelegate() const { return _delegate; }

 private:
  void onOpened() {
    if (_isDestroyed) return;
    // The protocol is known only once the connection opens; until then getProtocol() returns an
    // empty text.
    _selectedProtocol = _ws->protocol();
    _delegate->onOpen(_ccws);
  }
  void onFailed(const std::string& error) {
    if (_isDestroyed) return;
    QN_LOGE(":( Websocket Failed With Error %s", error.c_str());
    // A failure reaches the delegate as two calls, onError and then onClose. The WebSocket must
    // outlive the first, since this object is used again for the second.
    _delegate->onError(_ccws, 2);
    // A failed connection never closed cleanly: wasClean is false; code and reason as always.
    onClosed(0, "onerror", false);
  }
  void onClosed(int code, const std::string& reason, bool wasClean) {
    if (_isDestroyed) return;
    _delegate->onClose(_ccws, static_cast<uint16_t>(code), reason, wasClean);
  }
  void onText(const std::string& text) {
    if (_isDestroyed) return;
    std::string copy = text;  // with its terminating zero
    WebSocket::Data data;
    // The bytes belong to the local copy and are gone once onMessage returns, so a delegate that
    // needs them later must copy them. The length leaves out the terminating zero.
    data.bytes = copy.data();
    data.len = static_cast<uint32_t>(text.size());
    data.isBinary = false;
    _delegate->onMessage(_ccws, data);
  }
  void onBinary(const std::vector<char>& bytes) {
    if (_isDestroyed) return;
    std::vector<char> copy = bytes;
    WebSocket::Data data;
    // Unlike text, binary data has no terminating zero, so the delegate must go by len.
    data.bytes = copy.data();
    data.len = static_cast<uint32_t>(copy.size());
    data.isBinary = true;
    _delegate->onMessage(_ccws, data);
  }

  std::shared_ptr<host::WebSocketClient> _ws;
  WebSocket* _ccws;
  WebSocket::Delegate* _delegate;
  std::string _url;
  std::string _selectedProtocol;
  bool _isDestroyed{true};
};

WebSocket::WebSocket() { liveInstances().push_back(this); }

WebSocket::~WebSocket() {
  auto& list = liveInstances();
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) {
    list.erase(it);
  } else {
    QN_LOGE("ERROR: WebSocket instance wasn't added to the container which saves websocket instances!");
  }
  delete _impl;
  _impl = nullptr;
}

size_t WebSocket::liveInstanceCount() { return liveInstances().size(); }

// Starts a connection; true means only that opening has begun, and the outcome arrives through the
// delegate, which is kept by pointer and must outlive the connection. The new impl is built before
// the old one is deleted, so a failed call leaves an existing connection in place. A successful
// one ends it without an onClose, as the old impl is already marked destroyed.
bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& /*caFilePath*/) {
  if (url.empty()) return false;
  std::vector<std::string> list;
  if (protocols != nullptr) list = *protocols;
  auto* impl = new WebSocketImpl(url, list, false, this, &delegate);
  if (!impl->valid()) {
    delete impl;
    return false;
  }
  delete _impl;
  _impl = impl;
  return true;
}

void WebSocket::send(const std::string& message) {
  // A message sent in another state is logged and dropped, not queued, so callers wait for onOpen.
  if (_impl != nullptr && _impl->getReadyState() == static_cast<int>(State::OPEN)) {
    _impl->sendString(message);
  } else {
    QN_LOGE("Couldn't send message since websocket wasn't opened!");
  }
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len) {
  if (_impl != nullptr && _impl->getReadyState() == static_cast<int>(State::OPEN)) {
    _impl->sendData(binaryMsg, len);
  } else {
    QN_LOGE("Couldn't send message since websocket wasn't opened!");
  }
}

// Asks the host client to close and keeps the impl, so the state and URL stay readable and onClose
// can still be delivered.
void WebSocket::close() {
  if (_impl == nullptr) return;
  const int state = _impl->getReadyState();
  if (state != static_cast<int>(State::CLOSING) && state != static_cast<int>(State::CLOSED)) {
    _impl->closeAsync();
  } else {
    QN_LOGE("WebSocket (%p) was closed, no need to close it again!", static_cast<void*>(this));
  }
}

void WebSocket::closeAsync() { close(); }
// The code and reason are ignored; the connection closes as with close().
void WebSocket::closeAsync(int /*code*/, const std::string& /*reason*/) { close(); }

WebSocket::State WebSocket::getReadyState() const {
  return _impl != nullptr ? static_cast<State>(_impl->getReadyState()) : State::CLOSED;
}

const std::string& WebSocket::getUrl() const {
  // Callers receive a reference, so the empty text must outlive the call.
  static const std::string empty;
  return _impl != nullptr ? _impl->getUrl() : empty;
}

const std::string& WebSocket::getProtocol() const {
  static const std::string empty;
  return _impl != nullptr ? _impl->getProtocol() : empty;
}

WebSocket::Delegate* WebSocket::getDelegate() const { return _impl != nullptr ? _impl->getDelegate() : nullptr; }

}  // namespace network
}  // namespace qn
