/*
 * Speaks Socket.IO as a client, in its 0.9 and 1.x wire forms, for endpoint clients that share one
 * connection per server authority. An HTTP handshake tells the protocol version, session id and
 * ping interval; then a WebSocket is opened, and once it is open the connection enters the
 * registry, starts its heartbeat timer and asks for its endpoints. Outgoing calls become packets
 * that encode themselves for the version; incoming frames are cut up by position and delivered to
 * the endpoint's client. Tables and reference counts change without locks, so calls belong on the
 * engine thread. A connection holds a reference on itself until its close handling ends.
 */
#include "network/SocketIO.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdlib>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"

namespace qn {
namespace network {

namespace {

// Shortest heartbeat period: a server announcing a tiny (or zero) ping interval must not make a timer
// that fires every frame.
constexpr int kMinHeartbeatPeriodMs = 100;


}  // namespace

// ---- packets ----

SocketIOPacket::SocketIOPacket()
    : _typeNames{"disconnect", "connect", "heartbeat", "message", "json", "event", "ack", "error", "noop"} {}

SocketIOPacket::~SocketIOPacket() = default;

// The 1.x form writes its fields with nothing between them except a comma after the endpoint, so
// the separator becomes empty. "heartbeat" keeps index 2 in the replaced list, which lets both
// versions send the same packet type for it.
SocketIOPacketV10x::SocketIOPacketV10x()
    : _messageTypeNames{"connect", "disconnect", "event", "ack", "error", "binarevent", "binaryack"} {
  _separator = "";
  _endpointSeparator = ",";
  _typeNames = {"disconnected", "connected", "heartbeat", "pong", "message", "upgrade", "noop"};
}

// Picks the packet class by version, which decides both the numbering and the body format. The
// type text is not checked here: one that the class does not list encodes as type code -1.
std::unique_ptr<SocketIOPacket> SocketIOPacket::create(const std::string& type, ProtocolVersion version) {
  std::unique_ptr<SocketIOPacket> packet;
  if (version == ProtocolVersion::V10x) {
    packet = std::make_unique<SocketIOPacketV10x>();
  } else {
    packet = std::make_unique<SocketIOPacket>();
  }
  packet->_type = type;
  return packet;
}

// The position in the name list is the number on the wire, so the order of the lists must not
// change.
int SocketIOPacket::getTypeCode() const {
  auto it = std::find(_typeNames.begin(), _typeNames.end(), _type);
  return it == _typeNames.end() ? -1 : static_cast<int>(it - _typeNames.begin());
}

// Socket-level kinds travel inside engine message 4, so they become two digits: "connect" gives
// 40, "disconnect" 41, "event" 42. Names outside that list, such as "heartbeat", fall back to the
// one-digit engine types. onFrameV10x reads the same two digits back.
int SocketIOPacketV10x::getTypeCode() const {
  auto it = std::find(_messageTypeNames.begin(), _messageTypeNames.end(), _type);
  if (it != _messageTypeNames.end()) return 40 + static_cast<int>(it - _messageTypeNames.begin());
  return SocketIOPacket::getTypeCode();
}

namespace {
// The whole text, zero characters included: the writer escapes them ("\u0000"), so nothing is cut.
void jsonString(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text) {
  // The explicit length is what carries text past an embedded zero character; the overload without
  // one would stop there.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}
}  // namespace

// A "message" body is the first argument as plain text, ending at its first zero character. Other
// types become an object: name "news" with argument hi gives {"name":"news","args":["hi"]}. Each
// argument is written as a JSON string, so one that already holds JSON goes out quoted and
// escaped.
std::string SocketIOPacket::encodeData() const {
  if (_type == "message") return _args.empty() ? std::string() : std::string(_args[0].c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("name");
  jsonString(writer, _name);
  writer.Key("args");
  writer.StartArray();
  for (const auto& a : _args) jsonString(writer, a);
  writer.EndArray();
  writer.EndObject();
  std::string json(buffer.GetString(), buffer.GetSize());
  QN_LOGD("create args object: %s:", json.c_str());
  return json;
}

// The 1.x body is one array with the event name first: "news" with argument hi gives
// ["news","hi"].
std::string SocketIOPacketV10x::encodeData() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  jsonString(writer, _name);
  for (const auto& a : _args) jsonString(writer, a);
  writer.EndArray();
  std::string json(buffer.GetString(), buffer.GetSize());
  QN_LOGD("create args object: %s:", json.c_str());
  return json;
}

// Lays out type code, id, endpoint and body in that order for both versions; only the separators
// and the body differ. A 1.x event "news" for /chat with argument hi, without id or ack mode,
// becomes 42/chat,["news","hi"]. The root endpoint "/" is left out, and a packet without arguments
// has no body, so a 1.x connect to /chat is "40/chat,".
std::string SocketIOPacket::encode() const {
  std::string out = std::to_string(getTypeCode());
  out += _separator;
  if (_type != "ack") {
    out += _id;
    if (_ackMode == "data") out += "+";
  }
  out += _separator;
  if (!_endpoint.empty() && _endpoint != "/" && _type != "ack" && _type != "heartbeat" && _type != "disconnect") {
    out += _endpoint + _endpointSeparator;
  }
  out += _separator;
  if (!_args.empty()) {
    if (_type == "ack") {
      out += _id;
      if (_ackMode == "data") out += "+";
      out += "+";
    }
    out += encodeData();
  }
  return out;
}

// ---- registry ----

namespace {
// Made on the first getInstance and deleted by destroyInstance; a getInstance after that starts
// again with an empty registry.
SocketIO* gSocketIO = nullptr;

// The registries (connections by authority, endpoint clients by endpoint) hold a reference on each entry.
template <typename T>
T* registered(const std::unordered_map<std::string, T*>& registry, const std::string& key) {
  auto it = registry.find(key);
  return it == registry.end() ? nullptr : it->second;
}

// Enters `value` under `key`, giving up the entry it replaces.
template <typename T>
void enter(std::unordered_map<std::string, T*>& registry, const std::string& key, T* value) {
  // The new reference comes before the old one is released, so entering an object again under the
  // key it already has cannot free it.
  value->addRef();
  auto it = registry.find(key);
  if (it != registry.end()) {
    T* old = it->second;
    it->second = value;
    old->release();
    return;
  }
  registry.emplace(key, value);
}

// Takes the entry out before giving it up, so its release finds the registry without it.
template <typename T>
void leave(std::unordered_map<std::string, T*>& registry, const std::string& key) {
  auto it = registry.find(key);
  if (it == registry.end()) return;
  T* value = it->second;
  registry.erase(it);
  value->release();
}

// Unlike leave, this releases the entries while they are still in the map, so a destructor that
// runs from here must not reach back into the same registry.
template <typename T>
void releaseAll(std::unordered_map<std::string, T*>& registry) {
  for (auto& entry : registry) entry.second->release();
  registry.clear();
}
}  // namespace

// The default for delegates without a script side: it just logs. SIOClient::fireEvent calls it for
// each event, before it looks for a native handler.
void SocketIO::SIODelegate::fireEventToScript(SIOClient* /*client*/, const std::string& eventName,
                                               const std::string& /*data*/) {
  QN_LOGD("SIODelegate event '%s' fired", eventName.c_str());
}

SocketIO::SocketIO() { _sockets.max_load_factor(1.0F); }

SocketIO::~SocketIO() { releaseAll(_sockets); }

SocketIO* SocketIO::getInstance() {
  if (gSocketIO == nullptr) gSocketIO = new SocketIO();
  return gSocketIO;
}

void SocketIO::destroyInstance() {
  delete gSocketIO;
  gSocketIO = nullptr;
}

SIOClientImpl* SocketIO::getSocket(const std::string& authority) { return registered(_sockets, authority); }

void SocketIO::addSocket(const std::string& authority, SIOClientImpl* socket) { enter(_sockets, authority, socket); }

void SocketIO::removeSocket(const std::string& authority) { leave(_sockets, authority); }

// Reuses the registered connection of the same authority when that has no client for this path
// yet; otherwise it builds a new one with its own handshake. Connections are registered in onOpen,
// so calls made before the first one opens each get a connection of their own. An empty path
// counts as "/".
SIOClient* SocketIO::connect(const std::string& uri, SIODelegate& delegate, const std::string& caFilePath) {
  Uri uriObj = Uri::parse(uri);
  const std::string path = uriObj.getPath().empty() ? std::string("/") : uriObj.getPath();
  SIOClientImpl* socket = getInstance()->getSocket(uriObj.getAuthority());
  if (socket != nullptr && socket->getClient(path) != nullptr) {
    QN_LOGD("SocketIO: disconnect previous client");
    socket->getClient(path)->disconnect();
    QN_LOGD("SocketIO: recreate a new socket, new client, connect");
    // The disconnect may have taken the connection out of the registry, or left it there for its
    // other endpoints. Either way the new client gets a fresh one, which replaces any registered
    // entry when it opens.
    socket = nullptr;
  }
  if (socket == nullptr) {
    socket = SIOClientImpl::create(uriObj, caFilePath);
    auto* client = new SIOClient(path, socket, delegate);
    socket->addClient(path, client);
    socket->connect();
    return client;
  }
  auto* client = new SIOClient(path, socket, delegate);
  socket->addClient(path, client);
  // A registered connection has already been opened, so the endpoint is asked for at once. The
  // client itself counts as connected when the server's connect frame reaches onConnect.
  socket->connectToEndpoint(path);
  return client;
}

// ---- endpoint client ----

SIOClient::SIOClient(const std::string& path, SIOClientImpl* impl, SocketIO::SIODelegate& delegate)
    : _path(path), _socket(impl), _delegate(&delegate) {
  _eventRegistry.max_load_factor(1.0F);
}

SIOClient::~SIOClient() = default;

void SIOClient::onOpen() {
  if (_path != "/") _socket->connectToEndpoint(_path);
}

// Called when the server confirms the endpoint, not when the WebSocket opens. Until then send and
// emit report an error.
void SIOClient::onConnect() { _connected = true; }

// Nothing is queued: text sent before the endpoint is confirmed is dropped and the delegate gets
// onError.
void SIOClient::send(const std::string& s) {
  if (_connected) {
    _socket->send(_path, s);
  } else {
    _delegate->onError(this, "Client not yet connected");
  }
}

void SIOClient::emit(const std::string& eventname, const std::string& args) {
  if (_connected) {
    _socket->emit(_path, eventname, args);
  } else {
    _delegate->onError(this, "Client not yet connected");
  }
}

void SIOClient::disconnect() {
  if (!_connected) return;
  // Cleared first, so a repeated disconnect returns early. The call below can drop the registry's
  // reference on this client, so it must stay the last step.
  _connected = false;
  _socket->disconnectFromEndpoint(_path);
}

void SIOClient::socketClosed() { _connected = false; }

// The script side hears the event first, then the native handler registered under that name, if
// there is one. The caller must hold a reference on this client, since either of them may make it
// leave its connection's table.
void SIOClient::fireEvent(const std::string& eventName, const std::string& data) {
  QN_LOGD("SIOClient::fireEvent called with event name: %s and data: %s", eventName.c_str(), data.c_str());
  _delegate->fireEventToScript(this, eventName, data);
  auto it = _eventRegistry.find(eventName);
  if (it != _eventRegistry.end()) {
    // Runs a copy, so a handler may replace or remove its own registration while it is executing.
    SIOEvent e = it->second;
    e(this, data);
    return;
  }
  QN_LOGI("SIOClient::fireEvent no native event with name %s found", eventName.c_str());
}

// ---- connection ----

SIOClientImpl::SIOClientImpl(const Uri& uri, const std::string& caFilePath) : _uri(uri), _caFilePath(caFilePath) {
  _clients.max_load_factor(1.0F);
}

SIOClientImpl* SIOClientImpl::create(const Uri& uri, const std::string& caFilePath) {
  auto* s = new SIOClientImpl(uri, caFilePath);
  s->addRef();  // its own reference, given up as the last step of its close handling
  if (s->init()) QN_LOGI("SIOClientImpl::init() successful");
  return s;
}

// The heartbeat timer's callback holds a bare pointer to this connection, so it has to be
// unscheduled before the object goes.
SIOClientImpl::~SIOClientImpl() {
  if (auto scheduler = currentEngineScheduler()) scheduler->unscheduleAllForTarget(this);
  releaseAll(_clients);
  if (_ws != nullptr) {
    _ws->release();
    _ws = nullptr;
  }
}

bool SIOClientImpl::init() { return true; }

void SIOClientImpl::connect() { handshake(); }

float SIOClientImpl::heartbeatPeriod(int pingIntervalMs) {
  const int ms = std::max(static_cast<int>(static_cast<int64_t>(pingIntervalMs) * 9 / 10), kMinHeartbeatPeriodMs);
  return static_cast<float>(ms) / 1000.0F;
}

// Sends the request on the HTTP client's queued road, so it waits behind earlier requests there.
// The callback captures a bare this, which stays valid through the reference taken in create.
void SIOClientImpl::handshake() {
  QN_LOGI("SIOClientImpl::handshake() called");
  std::string url = _uri.isSecure() ? "https://" : "http://";
  url += _uri.getAuthority();
  url += "/socket.io/1/?EIO=2&transport=polling&b64=true";
  auto* request = new HttpRequest();
  request->addRef();
  request->setUrl(url);
  request->setRequestType(HttpRequest::Type::GET);
  request->setResponseCallback(
      [this](HttpClient* client, HttpResponse* response) { handshakeResponse(client, response); });
  request->setTag("handshake");
  QN_LOGI("SIOClientImpl::handshake() waiting");
  // The CA file is a setting of the process-wide HTTP client, not of this request, so it must be
  // set before the send and stays in force for later requests.
  if (_uri.isSecure() && !_caFilePath.empty()) HttpClient::getInstance()->setSslFile(_caFilePath);
  HttpClient::getInstance()->send(request);
  // Gives back just the reference taken above; the HTTP client holds its own until the callback
  // has run.
  request->release();
}

// Reads by position, not by key: the session id is the first value and the interval comes after
// the second comma. From
// 0{"sid":"abc","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":60000} it takes abc
// and 25000. The outputs are written only on success.
bool SIOClientImpl::parseHandshakeV10x(const std::string& body, std::string* sid, int* pingIntervalMs) {
  const size_t brace = body.find('{');
  if (brace == std::string::npos) return false;
  std::string t = body.substr(brace);
  size_t c = t.find(':');
  size_t k = t.find(',');
  // Between colon and comma there must be room for the two quotation marks, or the unsigned length
  // k - c - 3 below would wrap around.
  if (c == std::string::npos || k == std::string::npos || k < c + 3) return false;
  const std::string id = t.substr(c + 2, k - c - 3);
  for (int i = 0; i < 2; ++i) {
    const size_t comma = t.find(',');
    if (comma == std::string::npos) return false;
    t.erase(0, comma + 1);
  }
  c = t.find(':');
  k = t.find(',');
  if (c == std::string::npos) return false;
  // With two or more upgrades, the remaining text starts inside that list and its next comma comes
  // before the colon. The number then runs to the end of the text, and atoi stops at its first
  // non-digit.
  if (k == std::string::npos || k < c) k = t.size();
  const std::string number = t.substr(c + 1, k - c);
  *sid = id;
  *pingIntervalMs = std::atoi(number.c_str());
  if (*pingIntervalMs < 0) *pingIntervalMs = 0;
  return true;
}

// "abc:15:25:websocket" gives session id abc and 15 seconds. A body without a colon still counts
// as parsed, with an empty id and an interval of 0, so the result is true on both paths.
bool SIOClientImpl::parseHandshakeV09x(const std::string& body, std::string* sid, int* heartbeatSeconds) {
  const size_t first = body.find(':');
  if (first == std::string::npos) {
    *sid = std::string();
    *heartbeatSeconds = 0;
    return true;
  }
  *sid = body.substr(0, first);
  // The field after the session id is the heartbeat interval in seconds ("sid:heartbeat:timeout:...").
  const std::string rest = body.substr(first + 1);
  *heartbeatSeconds = std::max(0, std::atoi(rest.c_str()));
  return true;
}

// Runs on the engine thread when the handshake request ends. Success needs an exchange without
// connection error, a status below 400 and, for 1.x, a body that parses; it leads to openSocket.
// Anything else tells each client of the error and then goes through the close handling.
void SIOClientImpl::handshakeResponse(HttpClient* /*sender*/, HttpResponse* response) {
  QN_LOGI("SIOClientImpl::handshakeResponse() called");
  const std::string& tag = response->getHttpRequest()->getTag();
  if (!tag.empty()) QN_LOGI("%s completed", tag.c_str());
  const int64_t code = response->getResponseCode();
  QN_LOGI("response code: %ld", static_cast<long>(code));

  bool ok = response->isSucceed() && code < 400;
  std::string errorText = response->getErrorBuffer();
  std::string body;
  if (ok) {
    QN_LOGI("SIOClientImpl::handshake() succeeded");
    const std::vector<char>* data = response->getResponseData();
    body.assign(data->begin(), data->end());
    QN_LOGD("SIOClientImpl::handshake() dump data: %s", body.c_str());
    std::string sid;
    // The 1.x reply carries a JSON object and the 0.9 one is colon-separated text, so a closing
    // brace decides the version. Packet classes, URL and frame parser all follow from this choice.
    if (body.find('}') != std::string::npos) {
      _version = SocketIOPacket::ProtocolVersion::V10x;
      QN_LOGI("SIOClientImpl::handshake() Socket.IO 1.x detected");
      int ms = 0;
      if (parseHandshakeV10x(body, &sid, &ms)) {
        _heartbeatMs = ms;
        // Whole seconds, rounded down: 25500 ms is kept as 25 here and in full in _heartbeatMs.
        _heartbeat = ms / 1000;
        QN_LOGI("done parsing 1.x");
      } else {
        ok = false;
      }
    } else {
      _version = SocketIOPacket::ProtocolVersion::V09x;
      QN_LOGI("SIOClientImpl::handshake() Socket.IO 0.9.x detected");
      int seconds = 0;
      parseHandshakeV09x(body, &sid, &seconds);
      _heartbeat = seconds;
      _heartbeatMs = seconds * 1000;
    }
    if (!ok) {
      // A reply without the fields where they belong: no session to open.
      QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "SIOClientImpl::handshake() malformed reply");
      errorText = "malformed handshake reply";
    } else {
      _sid = sid;
    }
  }
  if (!ok) {
    QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "SIOClientImpl::handshake() failed");
    QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "error buffer: %s", errorText.c_str());
    // Works from a copy, since a delegate may add or remove endpoints and so change the table
    // during the loop.
    std::vector<SIOClient*> clients;
    for (auto& entry : _clients) clients.push_back(entry.second);
    for (SIOClient* c : clients) {
      c->addRef();
      c->getDelegate()->onError(c, errorText);
    }
    for (SIOClient* c : clients) c->release();
    // No WebSocket exists yet to report a close, so the handling is called directly. It gives up
    // the connection's own reference, so no member may be touched afterwards.
    onClose(nullptr, 1015, "handshake_failure", false);
    return;
  }
  openSocket();
}

void SIOClientImpl::openSocket() {
  QN_LOGI("SIOClientImpl::openSocket() called");
  std::string url = _uri.isSecure() ? "wss://" : "ws://";
  url += _uri.getAuthority();
  url += _version == SocketIOPacket::ProtocolVersion::V09x ? "/socket.io/1/websocket/"
                                                           : "/socket.io/1/websocket/?EIO=2&transport=websocket&sid=";
  url += _sid;
  _ws = new WebSocket();
  _ws->addRef();
  // The connection is the socket's delegate, so its events arrive at the handlers below. After a
  // failed init the pointer goes back to null, which sendRaw and disconnect check for.
  if (!_ws->init(*this, url, nullptr, _caFilePath)) {
    _ws->release();
    _ws = nullptr;
  }
}

void SIOClientImpl::onOpen(WebSocket* /*ws*/) {
  // Must come first: send drops packets while this is false, and the endpoint requests below go
  // through it.
  _connected = true;
  SocketIO::getInstance()->addSocket(_uri.getAuthority(), this);
  // Engine packet "upgrade": tells a 1.x server that the session begun by polling goes on over
  // this WebSocket, so it precedes the other frames.
  if (_version == SocketIOPacket::ProtocolVersion::V10x) sendRaw("5");
  if (auto scheduler = currentEngineScheduler()) {
    // Registered under this as target, which is how disconnect, onClose and the destructor stop
    // it. Without a scheduler no heartbeats are sent.
    scheduler->scheduleForever([this](float dt) { heartbeat(dt); }, this, getHeartbeatTimerInterval(), false,
                               "heartbeat");
  }
  std::vector<SIOClient*> clients;
  for (auto& entry : _clients) clients.push_back(entry.second);
  for (SIOClient* c : clients) {
    // The root endpoint is not requested; its client waits for the connect frame the server sends
    // by itself.
    if (c->getPath() != "/") connectToEndpoint(c->getPath());
  }
  QN_LOGI("SIOClientImpl::onOpen socket connected!");
}

void SIOClientImpl::heartbeat(float /*dt*/) {
  auto packet = SocketIOPacket::create("heartbeat", _version);
  send(*packet);
  QN_LOGI("Heartbeat sent");
}

// Checks just that a socket exists, not _connected, and adds no framing: the text must already be
// a complete frame.
void SIOClientImpl::sendRaw(const std::string& text) {
  if (_ws != nullptr) _ws->send(text);
}

void SIOClientImpl::send(const SocketIOPacket& packet) {
  const std::string req = packet.encode();
  if (_connected) {
    QN_LOGD("-->SEND:%s", req.c_str());
    sendRaw(req);
  } else {
    QN_LOGD("Cant send the message (%s) because disconnected", req.c_str());
  }
}

// The 1.x form has no plain message, so the text goes out as an event named "message": hi to "/"
// becomes 42["message","hi"].
void SIOClientImpl::send(const std::string& endpoint, const std::string& s) {
  if (_version == SocketIOPacket::ProtocolVersion::V10x) {
    emit(endpoint, "message", s);
    return;
  }
  auto packet = SocketIOPacket::create("message", _version);
  packet->setEndpoint(endpoint);
  packet->addData(s);
  send(*packet);
}

void SIOClientImpl::emit(const std::string& endpoint, const std::string& eventname, const std::string& args) {
  QN_LOGI("Emitting event \"%s\"", eventname.c_str());
  auto packet = SocketIOPacket::create("event", _version);
  packet->setEndpoint(endpoint == "/" ? std::string() : endpoint);
  packet->setEvent(eventname);
  packet->addData(args);
  send(*packet);
}

SIOClient* SIOClientImpl::getClient(const std::string& endpoint) { return registered(_clients, endpoint); }

void SIOClientImpl::addClient(const std::string& endpoint, SIOClient* client) { enter(_clients, endpoint, client); }

void SIOClientImpl::connectToEndpoint(const std::string& endpoint) {
  auto packet = SocketIOPacket::create("connect", _version);
  packet->setEndpoint(endpoint);
  send(*packet);
}

// Leaving "/" or leaving while one client remains ends the whole connection, other endpoints
// included. The clients then stay in the table so that onClose can still tell them. Otherwise this
// one endpoint is signed off and its client released.
void SIOClientImpl::disconnectFromEndpoint(const std::string& endpoint) {
  if (_clients.size() == 1 || endpoint == "/") {
    QN_LOGI("SIOClientImpl::disconnectFromEndpoint out of endpoints, checking for disconnect");
    if (_connected) disconnect();
    return;
  }
  sendRaw("0::" + endpoint);
  leave(_clients, endpoint);
}

void SIOClientImpl::disconnect() {
  if (_ws != nullptr && _ws->getReadyState() == WebSocket::State::OPEN) {
    sendRaw(_version == SocketIOPacket::ProtocolVersion::V10x ? "41" : "0::");
  }
  if (auto scheduler = currentEngineScheduler()) scheduler->unscheduleAllForTarget(this);
  _connected = false;
  // Drops the registry's reference; the one taken in create lasts until onClose, so the socket can
  // still be closed below. Once this is done, a new connect to the authority builds a fresh
  // connection.
  SocketIO::getInstance()->removeSocket(_uri.getAuthority());
  if (_ws != nullptr) _ws->close();
}

// Handles the close once, whether it comes from the WebSocket or from a failed handshake. A second
// pass would release references that are already given up.
void SIOClientImpl::onClose(WebSocket* /*ws*/, uint16_t /*code*/, const std::string& /*reason*/, bool /*wasClean*/) {
  if (_closed) return;
  _closed = true;
  // Keeps this connection alive through the handling, whatever the registry and the clients release.
  addRef();
  if (!_clients.empty()) {
    std::vector<SIOClient*> clients;
    for (auto& entry : _clients) clients.push_back(entry.second);
    // Covers each client until the last loop below, because the caller's reference and the table's
    // are both dropped in between.
    for (SIOClient* c : clients) c->addRef();
    for (SIOClient* c : clients) {
      // Marks the client as disconnected before its delegate hears of it, so a disconnect called
      // from that delegate returns at once.
      c->socketClosed();
      c->getDelegate()->onClose(c);
      c->release();  // the caller's reference, given back by the client itself
    }
    _connected = false;
    if (auto scheduler = currentEngineScheduler()) scheduler->unscheduleAllForTarget(this);
    SocketIO::getInstance()->removeSocket(_uri.getAuthority());
    releaseAll(_clients);
    for (SIOClient* c : clients) c->release();
  }
  // Pairs with the addRef above. The release after it may destroy this connection, so nothing can
  // follow.
  release();
  release();  // its own reference from creation, as the last step
}

// Logs the error and changes no state; clients are not told from here.
void SIOClientImpl::onError(WebSocket* /*ws*/, const WebSocket::ErrorCode& error) {
  QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "Websocket error received: %d", static_cast<int>(error));
}

// ---- incoming frames ----

void SIOClientImpl::onMessage(WebSocket* /*ws*/, const WebSocket::Data& data) {
  // Text up to the first NUL, never past the record's length.
  size_t len = 0;
  while (len < data.len && data.bytes[len] != '\0') ++len;
  const std::string payload(data.bytes, len);
  QN_LOGD("SIOClientImpl::onMessage received: %s", payload.c_str());
  if (payload.empty()) return;  // nothing to read a control value from
  // The frame's handling may close this connection; it stays alive until the handling is done.
  addRef();
  if (payload[0] < '0' || payload[0] > '9') {
    // No packet type: a frame that does not parse names no endpoint, so every client hears of it as an
    // error, and the session goes on (it is no disconnect, whatever its kind would read as).
    QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "Malformed packet: %s", payload.c_str());
    // Each client is referenced before the first handler runs, since a handler may make others
    // leave the table.
    std::vector<SIOClient*> clients;
    for (auto& entry : _clients) {
      entry.second->addRef();
      clients.push_back(entry.second);
    }
    // The table has no fixed order; sorting by path makes the order of notification the same each
    // time.
    std::sort(clients.begin(), clients.end(),
              [](const SIOClient* a, const SIOClient* b) { return a->getPath() < b->getPath(); });
    for (SIOClient* c : clients) {
      c->fireEvent("error", "Malformed packet: " + payload);
      c->release();
    }
    release();
    return;
  }
  const int control = payload[0] - '0';
  const std::string rest = payload.substr(1);
  if (_version == SocketIOPacket::ProtocolVersion::V09x) {
    onFrameV09x(control, rest);
  } else {
    onFrameV10x(control, rest);
  }
  release();
}

// Skips the id field, then splits endpoint from data at the next colon. For
// 5::/chat:{"name":"news","args":["hi"]} the endpoint is /chat and the data is the object; 3:::hi
// has an empty endpoint and goes to "/". Without a third colon the remaining text serves as both.
void SIOClientImpl::onFrameV09x(int control, const std::string& frameRest) {
  std::string rest = frameRest;
  size_t pos = rest.find(':');
  if (pos != std::string::npos) rest.erase(0, pos + 1);
  pos = rest.find(':');
  if (pos != std::string::npos) rest.erase(0, pos + 1);
  std::string endpoint;
  std::string data;
  pos = rest.find(':');
  if (pos != std::string::npos) {
    endpoint = rest.substr(0, pos);
    data = rest.substr(pos + 1);
  } else {
    endpoint = rest;
    data = rest;
  }
  if (endpoint.empty()) endpoint = "/";
  SIOClient* c = getClient(endpoint);
  if (c == nullptr) QN_LOGI("SIOClientImpl::onMessage client lookup returned nullptr");
  if (c != nullptr) c->addRef();  // alive for this delivery, even when it leaves the table
  switch (control) {
    case 0:
      QN_LOGI("Received Disconnect Signal for Endpoint: %s\n", endpoint.c_str());
      // The client may leave the table here; the reference taken above keeps it alive for the
      // event that follows.
      disconnectFromEndpoint(endpoint);
      if (c != nullptr) c->fireEvent("disconnect", data);
      break;
    case 1:
      QN_LOGI("Connected to endpoint: %s \n", endpoint.c_str());
      if (c != nullptr) {
        c->onConnect();
        c->fireEvent("connect", data);
      }
      break;
    case 2:
      QN_LOGI("Heartbeat received\n");
      break;
    case 3:
      QN_LOGD("Message received: %s \n", data.c_str());
      if (c != nullptr) {
        c->getDelegate()->onMessage(c, data);
        c->fireEvent("message", data);
      }
      break;
    case 4:
      QN_LOGD("JSON Message Received: %s \n", data.c_str());
      if (c != nullptr) {
        c->getDelegate()->onMessage(c, data);
        c->fireEvent("json", data);
      }
      break;
    case 5: {
      QN_LOGD("Event Received with data: %s \n", data.c_str());
      if (c != nullptr) {
        std::string eventname;
        std::string args = data;
        const size_t colon = data.find(':');
        const size_t comma = data.find(',');
        // {"name":"<event>","args":[...]}: the name between the first ':' and ',', the array's inside
        // from 9 characters after the ',' to before the last two. Anything shorter is taken whole.
        if (colon != std::string::npos && comma != std::string::npos && colon + 3 <= comma) {
          // In {"name":"news","args":["hi"]} the colon is at 7 and the comma at 14, so the name is
          // the 4 characters from 9: news. The arguments start at 14 + 9 = 23 and end before the
          // closing "]}", which gives "hi" with its quotation marks.
          eventname = data.substr(colon + 2, comma - colon - 3);
          if (comma + 9 <= data.size() && data.size() >= 2 && comma + 9 <= data.size() - 2) {
            args = data.substr(comma + 9, data.size() - 2 - (comma + 9));
          } else {
            args.clear();
          }
        }
        c->fireEvent(eventname, args);
      }
      break;
    }
    case 6:
      QN_LOGI("Message Ack\n");
      break;
    case 7:
      QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "Error\n");
      if (c != nullptr) c->fireEvent("error", data);
      break;
    case 8:
      QN_LOGI("Noop\n");
      break;
    default:
      break;
  }
  if (c != nullptr) c->release();
}

// The first digit is the engine packet type; type 4 alone carries Socket.IO messages and goes on
// past this switch. The others are answered or logged here and reach no client.
void SIOClientImpl::onFrameV10x(int control, const std::string& rest) {
  switch (control) {
    case 0:
      QN_LOGI("Not supposed to receive control 0 for websocket");
      QN_LOGI("That's not good");
      return;
    case 1:
      QN_LOGI("Not supposed to receive control 1 for websocket");
      return;
    case 2:
      QN_LOGI("Ping received, send pong");
      // The pong returns the ping's own payload, so "2probe" is answered with "3probe".
      sendRaw("3" + rest);
      return;
    case 3:
      QN_LOGI("Pong received");
      if (rest == "probe") {
        QN_LOGI("Request Update");
        sendRaw("5");
      }
      return;
    case 4:
      break;
    case 5:
      QN_LOGI("Upgrade required");
      return;
    case 6:
      QN_LOGI("Noop\n");
      return;
    default:
      return;
  }
  if (rest.empty()) return;  // an engine message without a socket-level kind
  const char kind = rest[0];
  QN_LOGI("Message code: [%i]", kind - '0');
  std::string endpoint;
  const size_t s = rest.find('/');
  const size_t b = rest.find('[');
  if (b == std::string::npos) {
    // Servers end a namespace with "," even when nothing follows ("40/chat,"); a namespace has none.
    if (s != std::string::npos) endpoint = rest.substr(s, rest.find(',', s) == std::string::npos ? std::string::npos : rest.find(',', s) - s);
  } else if (s != std::string::npos && s < b) {
    // For 2/chat,["news","hi"] the slash is at 1 and the bracket at 7, so the 5 characters /chat
    // are taken and the comma is left out. A slash after the bracket belongs to the event's data
    // and names no endpoint.
    endpoint = rest.substr(s, b - s - 1);
  }
  if (endpoint.empty()) endpoint = "/";
  SIOClient* c = getClient(endpoint);
  std::string payload = rest.substr(1);
  if (endpoint != "/") {
    // Takes off the endpoint and then the comma behind it: /chat,["news","hi"] becomes
    // ["news","hi"]. For "40/chat" nothing is left after the endpoint, hence the check for empty.
    payload.erase(0, std::min(endpoint.size(), payload.size()));
    if (!payload.empty()) payload.erase(0, 1);
  }
  if (c != nullptr) c->addRef();
  switch (kind) {
    case '0':
      QN_LOGI("Socket Connected");
      if (c != nullptr) {
        c->onConnect();
        c->fireEvent("connect", payload);
      }
      break;
    case '1':
      QN_LOGI("Socket Disconnected");
      // As in the 0.9 form, the client is held by its reference while it leaves the table and then
      // hears of the disconnect.
      disconnectFromEndpoint(endpoint);
      if (c != nullptr) c->fireEvent("disconnect", payload);
      break;
    case '2': {
      QN_LOGD("Event Received (%s)", payload.c_str());
      // ["<name>",<data>]: the name between the first two quotation marks, the data from two characters
      // after the second up to the closing bracket. Payloads of another form are ignored.
      const size_t q1 = payload.find('"');
      const size_t q2 = q1 == std::string::npos ? std::string::npos : payload.find('"', q1 + 1);
      if (q2 == std::string::npos) {
        QN_LOGI("Event frame without an event name ignored");
        break;
      }
      const std::string eventname = payload.substr(q1 + 1, q2 - q1 - 1);
      std::string data;
      // For ["news","hi"] the second mark is at 6, so the data runs from 8 to before the bracket:
      // "hi". For ["news"] position 8 is already the end, and the data stays empty.
      if (q2 + 2 < payload.size()) data = payload.substr(q2 + 2, payload.size() - 1 - (q2 + 2));
      QN_LOGI("event name %s between %i and %i", eventname.c_str(), static_cast<int>(q1), static_cast<int>(q2));
      if (c != nullptr) {
        c->fireEvent(eventname, data);
        // Plain messages travel as events in 1.x, so the delegate's onMessage gets the data of
        // each named event, after the event itself has fired.
        c->getDelegate()->onMessage(c, data);
      }
      break;
    }
    case '3':
      QN_LOGI("Message Ack");
      break;
    case '4':
      QN_LOG_ERROR_AT("network/SocketIO.cpp", __LINE__, "Error");
      if (c != nullptr) c->fireEvent("error", payload);
      break;
    case '5':
      QN_LOGI("Binary Event");
      break;
    case '6':
      QN_LOGI("Binary Ack");
      break;
    default:
      break;
  }
  if (c != nullptr) c->release();
}

}  // namespace network
}  // namespace qn
