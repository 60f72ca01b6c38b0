// The game of the read-back host: the standard game on the Metal device inside the agent, as `quarn` runs it,
// plus a script module "readback" that lets a bundle read what the device holds:
//   readback.buffer(buffer)   the bytes of a device buffer (a gfx Buffer from script) as the Metal host layer
//                             holds them, once every call made so far has reached the device and every
//                             command buffer committed so far has run (a Uint8Array of the buffer's size);
//                             null when the buffer is not a Metal buffer or the device did not finish
#include <cstdint>

#include "application/ApplicationManager.h"
#include "base/Log.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "game/Game.h"
#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace {

constexpr int kIdleWaitMs = 5000;

bool js_readback_buffer(se::State& s) {
  s.rval().setNull();
  const se::ValueArray& args = s.args();
  if (args.size() != 1 || !args[0].isObject() ||
      !qn::kit::isOfClass(args[0].toObject(), qn::kit::classOf<qn::gfx::Buffer>())) {
    QN_LOGE("readback.buffer: a buffer expected");
    return false;
  }
  auto* buffer = static_cast<qn::gfx::Buffer*>(args[0].toObject()->getPrivateData());
  if (buffer == nullptr) return true;
  // The device thread runs what the game posted (uploads among it), then the "GPU" runs what was committed.
  qn::gfx::Buffer* actor = buffer;
  if (qn::gfx::DeviceAgent* agent = qn::gfx::DeviceAgent::getInstance()) {
    if (qn::MessageQueue* queue = agent->getMessageQueue()) queue->kickAndWait();
    actor = static_cast<qn::gfx::BufferAgent*>(buffer)->getActor();
  }
  auto* metal = dynamic_cast<qn::gfx::QNMTLBuffer*>(actor);
  qn::gfx::QNMTLDevice* device = qn::gfx::QNMTLDevice::getInstance();
  if (metal == nullptr || metal->mtlBuffer() == nullptr || device == nullptr || device->getMTLDevice() == nullptr) {
    return true;
  }
  if (!device->getMTLDevice()->hostWaitIdle(kIdleWaitMs)) {
    QN_LOGE("readback.buffer: the device did not finish its work");
    return true;
  }
  const uint32_t size = metal->getSize();
  if (metal->currentOffset() + static_cast<uint64_t>(size) > metal->mtlBuffer()->length()) return true;
  const uint8_t* bytes = metal->mtlBuffer()->hostBytes() + metal->currentOffset();
  se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, bytes, size));
  s.rval().setObject(array);
  return true;
}
SE_BIND_FUNC(js_readback_buffer)

bool registerReadback(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "readback", &holder);
  ns->defineFunction("buffer", _SE(js_readback_buffer));
  return true;
}

class ReadbackHostGame : public Game {
 public:
  int32_t init() override {
    if (se::ScriptEngine* engine = se::ScriptEngine::getInstance()) engine->addRegisterCallback(registerReadback);
    return Game::init();
  }
};

}  // namespace

QN_APPLICATION_MAIN(ReadbackHostGame)
