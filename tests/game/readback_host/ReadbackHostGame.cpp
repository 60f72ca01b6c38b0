// The game of the read-back host: the standard game on the Metal device inside the agent, as `quarn` runs it,
// plus a script module "readback" that lets a bundle read what the device holds:
//   readback.buffer(buffer)   the bytes of a device buffer (a gfx Buffer from script) as the Metal host layer
//                             holds them, once every call made so far has reached the device and every
//                             command buffer committed so far has run (a Uint8Array of the buffer's size);
//                             null when the buffer is not a Metal buffer or the device did not finish
//   readback.program(shader)  what the translation of a shader (a gfx Shader from script) gave, once every call
//                             made so far has reached the device: {name, blocks: [{name, set, binding, slot,
//                             size}], samplers: [{name, set, binding, texture, sampler}], vertex, fragment}
//                             (the binding record and the two Metal sources); null when the shader is not a
//                             Metal shader or has not been translated yet (no pipeline used it)
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "application/ApplicationManager.h"
#include "base/Log.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "game/Game.h"
#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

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

// {key: value, ...} of numbers and strings, as a plain script object.
se::Object* record(std::initializer_list<std::pair<const char*, se::Value>> fields) {
  se::Object* o = se::Object::createPlainObject();
  for (const auto& f : fields) o->setProperty(f.first, f.second);
  return o;
}

bool js_readback_program(se::State& s) {
  s.rval().setNull();
  const se::ValueArray& args = s.args();
  if (args.size() != 1 || !args[0].isObject() ||
      !qn::kit::isOfClass(args[0].toObject(), qn::kit::classOf<qn::gfx::Shader>())) {
    QN_LOGE("readback.program: a shader expected");
    return false;
  }
  auto* shader = static_cast<qn::gfx::Shader*>(args[0].toObject()->getPrivateData());
  if (shader == nullptr) return true;
  // The device thread has translated whatever the game's frames bound; nothing runs there while this reads.
  qn::gfx::Shader* actor = shader;
  if (qn::gfx::DeviceAgent* agent = qn::gfx::DeviceAgent::getInstance()) {
    if (qn::MessageQueue* queue = agent->getMessageQueue()) queue->kickAndWait();
    actor = static_cast<qn::gfx::ShaderAgent*>(shader)->getActor();
  }
  auto* metal = dynamic_cast<qn::gfx::QNMTLShader*>(actor);
  if (metal == nullptr || metal->hasFailed() || metal->gpuShader() == nullptr) return true;
  const qn::gfx::QNMTLGPUShader* gpu = metal->gpuShader();
  se::HandleObject blocks(se::Object::createArrayObject(0));
  uint32_t i = 0;
  for (const auto& entry : gpu->blocks) {
    const qn::gfx::QNMTLGPUUniformBlock& b = entry.second;
    se::HandleObject o(record({{"name", se::Value(b.name)},
                               {"set", se::Value(b.set)},
                               {"binding", se::Value(b.binding)},
                               {"slot", se::Value(b.mappedBinding)},
                               {"size", se::Value(static_cast<double>(b.size))}}));
    blocks->setArrayElement(i++, se::Value(o));
  }
  se::HandleObject samplers(se::Object::createArrayObject(0));
  i = 0;
  for (const auto& entry : gpu->samplers) {
    const qn::gfx::QNMTLGPUSamplerBlock& b = entry.second;
    se::HandleObject o(record({{"name", se::Value(b.name)},
                               {"set", se::Value(b.set)},
                               {"binding", se::Value(b.binding)},
                               {"texture", se::Value(b.textureBinding)},
                               {"sampler", se::Value(b.samplerBinding)}}));
    samplers->setArrayElement(i++, se::Value(o));
  }
  const auto source = [](MTLFunction* f) { return f != nullptr ? f->hostSource() : std::string(); };
  se::HandleObject result(record({{"name", se::Value(shader->getName())},
                                  {"blocks", se::Value(blocks)},
                                  {"samplers", se::Value(samplers)},
                                  {"vertex", se::Value(source(metal->getVertMTLFunction()))},
                                  {"fragment", se::Value(source(metal->getFragmentMTLFunction()))}}));
  s.rval().setObject(result);
  return true;
}
SE_BIND_FUNC(js_readback_program)

bool registerReadback(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "readback", &holder);
  ns->defineFunction("buffer", _SE(js_readback_buffer));
  ns->defineFunction("program", _SE(js_readback_program));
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
