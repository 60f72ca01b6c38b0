// Socket.IO from a server: handshake replies of both generations and frames fed to a connection with two
// endpoint clients, for each generation. Nothing may read outside the input; a parsed ping interval is never
// negative and a heartbeat period never below its floor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/SocketIO.h"

namespace {
struct Quiet : qn::network::SocketIO::SIODelegate {
  void onClose(qn::network::SIOClient*) override {}
  void onError(qn::network::SIOClient*, const std::string&) override {}
  void fireEventToScript(qn::network::SIOClient*, const std::string&, const std::string&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string sid;
  int ms = 0;
  if (qn::network::SIOClientImpl::parseHandshakeV10x(text, &sid, &ms)) {
    if (ms < 0) std::abort();
    if (qn::network::SIOClientImpl::heartbeatPeriod(ms) < 0.1F) std::abort();
  }
  int seconds = 0;
  qn::network::SIOClientImpl::parseHandshakeV09x(text, &sid, &seconds);
  if (seconds < 0) std::abort();

  Quiet delegate;
  for (auto version : {qn::network::SocketIOPacket::ProtocolVersion::V09x,
                       qn::network::SocketIOPacket::ProtocolVersion::V10x}) {
    auto* impl = qn::network::SIOClientImpl::create(qn::network::Uri::parse("http://127.0.0.1:1"), "");
    impl->setVersion(version);
    impl->addClient("/", new qn::network::SIOClient("/", impl, delegate));
    impl->addClient("/chat", new qn::network::SIOClient("/chat", impl, delegate));
    std::string copy = text;
    qn::network::WebSocket::Data frame;
    frame.bytes = copy.data();
    frame.len = static_cast<uint32_t>(copy.size());
    impl->onMessage(nullptr, frame);
    impl->release();
  }
  return 0;
}
