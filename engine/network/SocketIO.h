#pragma once
// Socket.IO client for servers of the 0.9 and 1.x generations (told apart by the handshake reply): the
// packets that build outgoing frames, the process-wide registry of connections by authority, one
// connection per authority (handshake over the HTTP client, frames over a WebSocket, heartbeat, the
// endpoint table, incoming-frame parsing), and the endpoint clients users hold. Main thread only.
//
// The Socket.IO client (`SocketIO`, `SIOClientImpl`, `SIOClient`, `SocketIOPacket`).
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "network/Uri.h"
#include "network/WebSocket.h"

namespace qn {
namespace network {

class HttpClient;
class HttpResponse;
class SIOClient;
class SIOClientImpl;

class SocketIOPacket {
 public:
  enum class ProtocolVersion : int32_t { V09x = 0, V10x = 1 };

  SocketIOPacket();
  virtual ~SocketIOPacket();

  static std::unique_ptr<SocketIOPacket> create(const std::string& type, ProtocolVersion version);

  virtual int getTypeCode() const;
  virtual std::string encodeData() const;
  std::string encode() const;

  void setEndpoint(const std::string& endpoint) { _endpoint = endpoint; }
  const std::string& getEndpoint() const { return _endpoint; }
  void setEvent(const std::string& name) { _name = name; }
  const std::string& getEvent() const { return _name; }
  void addData(const std::string& arg) { _args.push_back(arg); }
  const std::vector<std::string>& getData() const { return _args; }
  void setType(const std::string& type) { _type = type; }
  const std::string& getType() const { return _type; }
  void setId(const std::string& id) { _id = id; }
  void setAckMode(const std::string& mode) { _ackMode = mode; }

 protected:
  std::string _id;
  std::string _ackMode;
  std::string _name;
  std::vector<std::string> _args;
  std::string _endpoint;
  std::string _endpointSeparator;
  std::string _type;
  std::string _separator{":"};
  std::vector<std::string> _typeNames;
};

class SocketIOPacketV10x : public SocketIOPacket {
 public:
  SocketIOPacketV10x();
  int getTypeCode() const override;
  std::string encodeData() const override;

 private:
  std::vector<std::string> _messageTypeNames;
};

class SocketIO {
 public:
  class SIODelegate {
   public:
    virtual ~SIODelegate() = default;
    virtual void onConnect(SIOClient* /*client*/) {}
    virtual void onMessage(SIOClient* /*client*/, const std::string& /*data*/) {}
    virtual void onClose(SIOClient* client) = 0;
    virtual void onError(SIOClient* client, const std::string& data) = 0;
    virtual void fireEventToScript(SIOClient* client, const std::string& eventName, const std::string& data);
  };

  static SocketIO* getInstance();
  static void destroyInstance();
  // A new client for the address's endpoint ("/" without a path). The returned client carries only its
  // connection's reference: the caller takes one of its own, which the client gives back itself when its
  // connection closes.
  static SIOClient* connect(const std::string& uri, SIODelegate& delegate, const std::string& caFilePath = "");

  SIOClientImpl* getSocket(const std::string& authority);
  void addSocket(const std::string& authority, SIOClientImpl* socket);
  void removeSocket(const std::string& authority);
  size_t getSocketCount() const { return _sockets.size(); }

 private:
  SocketIO();
  ~SocketIO();
  std::unordered_map<std::string, SIOClientImpl*> _sockets;
};

using SIOEvent = std::function<void(SIOClient*, const std::string&)>;

class SIOClient : public RefCounted {
 public:
  SIOClient(const std::string& path, SIOClientImpl* impl, SocketIO::SIODelegate& delegate);
  ~SIOClient() override;

  SocketIO::SIODelegate* getDelegate() { return _delegate; }
  void disconnect();
  void send(const std::string& s);
  void emit(const std::string& eventname, const std::string& args);
  void on(const std::string& eventName, SIOEvent e) { _eventRegistry[eventName] = std::move(e); }
  void fireEvent(const std::string& eventName, const std::string& data);
  void setTag(const std::string& tag) { _tag = tag; }
  const std::string& getTag() const { return _tag; }
  const std::string& getPath() const { return _path; }
  bool isConnected() const { return _connected; }

 private:
  friend class SIOClientImpl;
  void onOpen();
  void onConnect();
  void socketClosed();

  std::string _path;
  std::string _tag;
  bool _connected{false};
  SIOClientImpl* _socket;
  SocketIO::SIODelegate* _delegate;
  std::unordered_map<std::string, SIOEvent> _eventRegistry;
};

class SIOClientImpl : public RefCounted, public WebSocket::Delegate {
 public:
  static SIOClientImpl* create(const Uri& uri, const std::string& caFilePath);
  ~SIOClientImpl() override;

  void onOpen(WebSocket* ws) override;
  void onMessage(WebSocket* ws, const WebSocket::Data& data) override;
  void onClose(WebSocket* ws, uint16_t code, const std::string& reason, bool wasClean) override;
  void onError(WebSocket* ws, const WebSocket::ErrorCode& error) override;

  void connect();  // starts the handshake
  void disconnect();
  bool init();
  void handshake();
  void handshakeResponse(HttpClient* sender, HttpResponse* response);
  void openSocket();
  void heartbeat(float dt);

  SIOClient* getClient(const std::string& endpoint);
  void addClient(const std::string& endpoint, SIOClient* client);
  void connectToEndpoint(const std::string& endpoint);
  void disconnectFromEndpoint(const std::string& endpoint);

  void send(const std::string& endpoint, const std::string& s);
  void send(const SocketIOPacket& packet);
  void emit(const std::string& endpoint, const std::string& eventname, const std::string& args);

  const Uri& getUri() const { return _uri; }
  bool isConnected() const { return _connected; }
  SocketIOPacket::ProtocolVersion getVersion() const { return _version; }
  // The handshake reply sets the version; a connection made without one (frames fed by hand) sets it here.
  void setVersion(SocketIOPacket::ProtocolVersion version) { _version = version; }
  const std::string& getSessionId() const { return _sid; }
  // The ping interval the server announced, and the period of the heartbeat timer made from it.
  int getHeartbeatMilliseconds() const { return _heartbeatMs; }
  float getHeartbeatTimerInterval() const { return heartbeatPeriod(_heartbeatMs); }
  // Seconds between heartbeats for a ping interval: 0.9 of it, at least 0.1 s.
  static float heartbeatPeriod(int pingIntervalMs);
  WebSocket* getWebSocket() const { return _ws; }

  // Reads a 1.x handshake reply (the body from its first "{"): session id and ping interval in
  // milliseconds. False, touching nothing, when the reply lacks the fields where they are expected.
  static bool parseHandshakeV10x(const std::string& body, std::string* sid, int* pingIntervalMs);
  // Reads a 0.9 reply ("sid:heartbeat:closeTimeout:transports"): session id and heartbeat in seconds.
  static bool parseHandshakeV09x(const std::string& body, std::string* sid, int* heartbeatSeconds);

 private:
  SIOClientImpl(const Uri& uri, const std::string& caFilePath);
  void onFrameV09x(int control, const std::string& rest);
  void onFrameV10x(int control, const std::string& rest);
  void sendRaw(const std::string& text);
  void closeHandling();

  int _heartbeat{0};
  int _heartbeatMs{0};
  std::string _sid;
  Uri _uri;
  std::string _caFilePath;
  bool _connected{false};
  SocketIOPacket::ProtocolVersion _version{SocketIOPacket::ProtocolVersion::V10x};
  WebSocket* _ws{nullptr};
  std::unordered_map<std::string, SIOClient*> _clients;
  bool _closed{false};
};

}  // namespace network
}  // namespace qn
