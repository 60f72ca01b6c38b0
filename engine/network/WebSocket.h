#pragma once
// qn::network::WebSocket: the engine's WebSocket connection (ws and wss, sub-protocols, text and binary
// messages), a thin front over the platform-side WebSocketImpl and the host WebSocket client. Delegate
// calls arrive on the main thread. Releasing the last reference closes the connection; no delegate call
// reaches a released WebSocket.
//
// `WebSocket` over the host WebSocket client (`WebSocketImpl`).
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"

namespace qn {
namespace network {

class WebSocketImpl;

class WebSocket : public RefCounted {
 public:
  enum class State : int { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
  using ErrorCode = int32_t;  // the failure code handed to onError: always 2 here

  struct Data {
    char* bytes{nullptr};
    uint32_t len{0};
    uint32_t issued{0};  // the spare count: always 0
    bool isBinary{false};
    void* ext{nullptr};
    uint32_t getRemainingSize() const { return len - issued; }
  };
  using MessageData = Data;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onOpen(WebSocket* ws) = 0;
    virtual void onMessage(WebSocket* ws, const Data& data) = 0;
    virtual void onClose(WebSocket* ws, uint16_t code, const std::string& reason, bool wasClean) = 0;
    virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
  };

  WebSocket();
  ~WebSocket() override;

  // False for an empty URL or one the client cannot open (not ws:// or wss://); the connection opens at
  // once otherwise. The CA file path has no effect here: the platform's trust applies.
  bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr,
            const std::string& caFilePath = "");
  void send(const std::string& message);
  void send(const unsigned char* binaryMsg, unsigned int len);
  void close();
  // The code and reason do not reach the server on this platform: the connection closes as with close().
  void closeAsync();
  void closeAsync(int code, const std::string& reason);

  State getReadyState() const;
  const std::string& getUrl() const;
  const std::string& getProtocol() const;
  Delegate* getDelegate() const;
  std::string getExtensions() const { return std::string(); }
  size_t getBufferedAmount() const { return 0; }

  // How many WebSockets are alive (the live-instance list).
  static size_t liveInstanceCount();

 private:
  WebSocketImpl* _impl{nullptr};
};

}  // namespace network
}  // namespace qn
