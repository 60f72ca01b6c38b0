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
// and describes, natively through the builders, the render-graph frame the render-graph bundle
// (tests/game/data/render-graph) describes from script, so that one bundle can run either way and the two
// logs be compared:
//   recording.renderGraphResources()
//                             declares the bundle's window target, depth-stencil and scene colour target on
//                             the factory's pipeline, each the main window's size; false without a pipeline
//   recording.renderGraphFrame(camera, material)
//                             one frame: a scene pass (colour target, depth-stencil, a queue of the
//                             camera's opaque scene), then a pass into the window cleared to the camera's
//                             colour with a full-screen quad of the material; false without a pipeline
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
#include "core/assets/Material.h"
#include "game/Game.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderBuilderInterfaces.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"

namespace {

using qn::test::CallLog;
using qn::test::RecordingDevice;

std::shared_ptr<CallLog> gLog;  // the device's log; outlives the device so a late save still has it

qn::gfx::Device* makeRecordingDevice() {
  auto* device = new RecordingDevice();
  gLog = device->log();
  return device;
}

// The native object of a script object of T's class (or a derived one); null for anything else.
template <typename T>
T* nativeOf(const se::Value& v) {
  if (!v.isObject() || !qn::kit::isOfClass(v.toObject(), qn::kit::classOf<T>())) return nullptr;
  return static_cast<T*>(v.toObject()->getPrivateData());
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
  qn::test::RecordingBuffer* recorded = buffer != nullptr ? qn::test::asRecording(buffer) : nullptr;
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
  auto* pass = args.size() == 2 && args[1].isNumber() ? nativeOf<qn::scene::Pass>(args[0]) : nullptr;
  if (pass == nullptr) {
    QN_LOGE("recording.passBlock: a pass and a binding expected");
    return false;
  }
  qn::gfx::DescriptorSet* set = pass->getDescriptorSet();
  qn::gfx::Buffer* buffer = set != nullptr ? set->getBuffer(args[1].toUint32()) : nullptr;
  qn::test::RecordingBuffer* recorded = buffer != nullptr ? qn::test::asRecording(buffer) : nullptr;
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

// The render-graph pipeline the factory made, with the main window it draws into; null before either exists.
qn::render::NativePipeline* renderGraphPipeline(qn::scene::RenderWindow** window) {
  qn::Root* root = qn::Root::getInstance();
  *window = root != nullptr ? root->getMainWindow() : nullptr;
  auto* pipeline = dynamic_cast<qn::render::NativePipeline*>(qn::render::Factory::createPipeline());
  return *window != nullptr ? pipeline : nullptr;
}

bool js_recording_renderGraphResources(se::State& s) {
  s.rval().setBoolean(false);
  qn::scene::RenderWindow* window = nullptr;
  qn::render::NativePipeline* ppl = renderGraphPipeline(&window);
  if (ppl == nullptr) return true;
  const uint32_t w = window->getWidth();
  const uint32_t h = window->getHeight();
  ppl->addRenderWindow("window", qn::gfx::Format::BGRA8, w, h, window);
  ppl->addDepthStencil("depth", qn::gfx::Format::DEPTH_STENCIL, w, h);
  ppl->addRenderTarget("scene-color", qn::gfx::Format::RGBA8, w, h);
  s.rval().setBoolean(true);
  return true;
}
SE_BIND_FUNC(js_recording_renderGraphResources)

bool js_recording_renderGraphFrame(se::State& s) {
  s.rval().setBoolean(false);
  const se::ValueArray& args = s.args();
  auto* camera = args.size() == 2 ? nativeOf<qn::scene::Camera>(args[0]) : nullptr;
  auto* material = args.size() == 2 ? nativeOf<qn::Material>(args[1]) : nullptr;
  if (camera == nullptr || material == nullptr) {
    QN_LOGE("recording.renderGraphFrame: a camera and a material expected");
    return false;
  }
  qn::scene::RenderWindow* window = nullptr;
  qn::render::NativePipeline* ppl = renderGraphPipeline(&window);
  if (ppl == nullptr) return true;
  using qn::gfx::LoadOp;
  using qn::gfx::StoreOp;
  constexpr uint32_t kOpaque = 0x1;
  const uint32_t w = window->getWidth();
  const uint32_t h = window->getHeight();
  ppl->beginSetup();
  {
    std::unique_ptr<qn::render::BasicRenderPassBuilder> forward(ppl->addRenderPass(w, h, "default"));
    forward->addRenderTarget("scene-color", LoadOp::CLEAR, StoreOp::STORE, qn::gfx::Color{0.F, 0.F, 0.F, 1.F});
    forward->addDepthStencil("depth", LoadOp::CLEAR, StoreOp::STORE, 1.F, 0, 7);
    std::unique_ptr<qn::render::RenderQueueBuilder> queue(forward->addQueue(0, "default"));
    std::unique_ptr<qn::render::SceneBuilder> scene(queue->addScene(camera, kOpaque, nullptr));
  }
  {
    std::unique_ptr<qn::render::BasicRenderPassBuilder> post(ppl->addRenderPass(w, h, "default"));
    post->addRenderTarget("window", LoadOp::CLEAR, StoreOp::STORE, camera->getClearColor());
    std::unique_ptr<qn::render::RenderQueueBuilder> queue(post->addQueue(0, "default"));
    queue->addFullscreenQuad(material, 0, 0);
  }
  ppl->endSetup();
  s.rval().setBoolean(true);
  return true;
}
SE_BIND_FUNC(js_recording_renderGraphFrame)

bool registerRecording(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "recording", &holder);
  ns->defineFunction("mark", _SE(js_recording_mark));
  ns->defineFunction("cameraBlock", _SE(js_recording_cameraBlock));
  ns->defineFunction("passBlock", _SE(js_recording_passBlock));
  ns->defineFunction("save", _SE(js_recording_save));
  ns->defineFunction("renderGraphResources", _SE(js_recording_renderGraphResources));
  ns->defineFunction("renderGraphFrame", _SE(js_recording_renderGraphFrame));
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
