// The game of the recording host: the standard game on the recording graphics back end (tests/renderer/support)
// instead of Metal, so a bundle run through it leaves the log of every device call. A script module
// "recording" lets the bundle mark its steps in that log, read the camera block the device holds, and save
// the log to a file:
//   recording.mark(text)      appends "mark(text)" to the log
//   recording.cameraBlock()   the floats of the classic pipeline's camera block as the device holds them
//                             (a Float32Array; null before a classic pipeline has one)
//   recording.passBlock(pass, binding)
//                             the bytes of a material pass's uniform block as the device holds them (a
//                             Float32Array; null when the pass has no buffer at that binding)
//   recording.save(path)      writes the log, one call a line; returns the number of lines
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "RecordingDevice.h"
#include "application/ApplicationManager.h"
#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "core/Root.h"
#include "game/Game.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Pass.h"

namespace {

using qn::gfx::test::CallLog;
using qn::gfx::test::RecordingDevice;

std::shared_ptr<CallLog> gLog;  // the device's log; outlives the device so a late save still has it

qn::gfx::Device* makeRecordingDevice() {
  auto* device = new RecordingDevice();
  gLog = device->log();
  return device;
}

bool js_recording_mark(se::State& s) {
  const se::ValueArray& args = s.args();
  if (args.size() != 1 || gLog == nullptr) {
    QN_LOGE("recording.mark: one text expected");
    return false;
  }
  gLog->add("mark(" + args[0].toStringForce() + ")");
  return true;
}
SE_BIND_FUNC(js_recording_mark)

bool js_recording_cameraBlock(se::State& s) {
  s.rval().setNull();
  qn::Root* root = qn::Root::getInstance();
  qn::pipeline::RenderPipeline* pipeline = root != nullptr ? root->getClassicPipeline() : nullptr;
  qn::gfx::DescriptorSet* set = pipeline != nullptr ? pipeline->getDescriptorSet() : nullptr;
  qn::gfx::Buffer* buffer = set != nullptr ? set->getBuffer(qn::pipeline::UBOCamera::BINDING) : nullptr;
  qn::gfx::test::RecordingBuffer* recorded = buffer != nullptr ? qn::gfx::test::asRecording(buffer) : nullptr;
  if (recorded == nullptr) return true;
  const std::vector<uint8_t> bytes = recorded->bytes();
  // The first camera's block (one camera: dynamic offset 0).
  const size_t size = std::min<size_t>(bytes.size(), qn::pipeline::UBOCamera::SIZE);
  se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, bytes.data(), size));
  s.rval().setObject(array);
  return true;
}
SE_BIND_FUNC(js_recording_cameraBlock)

bool js_recording_passBlock(se::State& s) {
  s.rval().setNull();
  const se::ValueArray& args = s.args();
  se::Object* obj = args.size() == 2 && args[0].isObject() && args[1].isNumber() ? args[0].toObject() : nullptr;
  if (obj == nullptr || !qn::kit::isOfClass(obj, qn::kit::classOf<qn::scene::Pass>())) {
    QN_LOGE("recording.passBlock: a pass and a binding expected");
    return false;
  }
  const auto* pass = static_cast<qn::scene::Pass*>(obj->getPrivateData());
  qn::gfx::DescriptorSet* set = pass != nullptr ? pass->getDescriptorSet() : nullptr;
  qn::gfx::Buffer* buffer = set != nullptr ? set->getBuffer(args[1].toUint32()) : nullptr;
  qn::gfx::test::RecordingBuffer* recorded = buffer != nullptr ? qn::gfx::test::asRecording(buffer) : nullptr;
  if (recorded == nullptr) return true;
  const std::vector<uint8_t> bytes = recorded->bytes();
  se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, bytes.data(), bytes.size()));
  s.rval().setObject(array);
  return true;
}
SE_BIND_FUNC(js_recording_passBlock)

bool js_recording_save(se::State& s) {
  const se::ValueArray& args = s.args();
  if (args.size() != 1 || !args[0].isString() || gLog == nullptr) {
    QN_LOGE("recording.save: a path expected");
    return false;
  }
  std::ofstream out(args[0].toString());
  const std::vector<std::string> lines = gLog->lines();
  for (const std::string& line : lines) out << line << '\n';
  out.close();
  if (!out) {
    QN_LOGE("recording.save: cannot write %s", args[0].toString().c_str());
    return false;
  }
  s.rval().setUint32(static_cast<uint32_t>(lines.size()));
  return true;
}
SE_BIND_FUNC(js_recording_save)

bool registerRecording(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "recording", &holder);
  ns->defineFunction("mark", _SE(js_recording_mark));
  ns->defineFunction("cameraBlock", _SE(js_recording_cameraBlock));
  ns->defineFunction("passBlock", _SE(js_recording_passBlock));
  ns->defineFunction("save", _SE(js_recording_save));
  return true;
}

class RecordingHostGame : public Game {
 public:
  int32_t init() override {
    // Installed before the engine starts, which keeps a back end a host installed. On the calling thread:
    // the script reads the device's buffers between frames.
    qn::gfx::DeviceManager::metalDeviceCreator = &makeRecordingDevice;
    qn::gfx::DeviceManager::useDeviceThread = false;
    if (se::ScriptEngine* engine = se::ScriptEngine::getInstance()) engine->addRegisterCallback(registerRecording);
    return Game::init();
  }
};

}  // namespace

QN_APPLICATION_MAIN(RecordingHostGame)
