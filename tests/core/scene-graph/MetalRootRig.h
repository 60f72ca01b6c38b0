#pragma once
// The set-up the Metal tests of the scene, materials, pipelines, 2D and skeletal animation share: a started
// script engine, the Metal device inside the agent (with the pipelines' binding mapping) and a test view as
// its native window; on those, a root with one window of the view.
#include <vector>

#include "SceneGraphRig.h"
#include "ViewSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/data/Object.h"
#include "core/scene-graph/Node.h"
#include "metal/MTLValidation.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "scene/DirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"

namespace qn {
namespace test {

class MetalDeviceRig {
 public:
  MetalDeviceRig() {
    _engine = se::ScriptEngine::getInstance();
    if (_engine == nullptr) _engine = new se::ScriptEngine();
    _engine->start();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    gfx::registerMetalDevice();
    gfx::DeviceManager::useDeviceThread = true;
    // Validation counts are per process: each device starts from none.
    MTLHostResetValidationCounts();
    gfx::DeviceInfo info;
    info.bindingMappingInfo = pipeline::bindingMappingInfo;
    device = gfx::DeviceManager::create(info);
    gfx::registerNativeHandle(view.handle());
  }
  ~MetalDeviceRig() {
    if (device != nullptr) {
      device->destroy();
      device->release();
    }
    gfx::unregisterNativeHandle(view.handle());
    _engine->cleanup();
  }
  MetalDeviceRig(const MetalDeviceRig&) = delete;
  MetalDeviceRig& operator=(const MetalDeviceRig&) = delete;

  // For the test's first assertion: the engine runs and the device is the Metal device behind the agent.
  bool ready() const { return _engine->isValid() && dynamic_cast<gfx::DeviceAgent*>(device) != nullptr; }
  gfx::DeviceAgent* agent() const { return static_cast<gfx::DeviceAgent*>(device); }

  test::TestView view;
  gfx::Device* device{nullptr};

 private:
  se::ScriptEngine* _engine{nullptr};
};

// Declared after what the test keeps alive past the root; `destroy` where the test wants the root gone
// earlier (the destructor does it otherwise).
class MetalRootRig {
 public:
  explicit MetalRootRig(MetalDeviceRig& metal, uint32_t width = 32, uint32_t height = 32) : root(metal.device) {
    windows.manager().add(1, width, height, metal.view.handle());
    root._initialize();
  }
  ~MetalRootRig() { destroy(); }
  MetalRootRig(const MetalRootRig&) = delete;
  MetalRootRig& operator=(const MetalRootRig&) = delete;

  // Installs a pipeline that clears each camera's window; false when the root refuses it.
  bool useClearingPipeline() {
    clearing = new ClearingPipeline();
    return root.setRenderPipeline(clearing.get());
  }
  void destroy() {
    if (_destroyed) return;
    _destroyed = true;
    root.destroy();
    QNObject::deferredDestroy();
  }

  se::HandleScopeGuard scope;
  PlatformWindows windows;
  Root root;
  IntrusivePtr<ClearingPipeline> clearing;

 private:
  bool _destroyed{false};
};

// Binds the state in a render pass of the window (graphics states compile on their first bind) and ends
// the frame.
inline void bindOnce(gfx::Device* device, scene::RenderWindow* window, gfx::PipelineState* pso) {
  const gfx::Color clear{0.F, 0.F, 0.F, 1.F};
  device->frameSync();
  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  cmd->begin();
  cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), gfx::Rect{0, 0, 16, 16}, &clear, 1.F, 0);
  cmd->bindPipelineState(pso);
  cmd->endRenderPass();
  cmd->end();
  device->flushCommands(&cmd, 1);
  device->getQueue()->submit(&cmd, 1);
  device->present();
}

// Everything queued on the device thread before this call has run when it returns (a read-back waits).
inline void drain(gfx::Device* device, gfx::Texture* texture) {
  uint8_t pixel[16];
  uint8_t* dst = pixel;
  gfx::BufferTextureCopy region;
  region.texExtent = {1, 1, 1};
  device->copyTextureToBuffers(texture, &dst, &region, 1);
}

// The lit tests' lights: the sun as main light and a sphere lamp at (-2, 0, 1) of range 2, each on a node
// the caller's list keeps.
struct SunAndLamp {
  IntrusivePtr<scene::DirectionalLight> sun{new scene::DirectionalLight()};
  IntrusivePtr<scene::SphereLight> lamp{new scene::SphereLight()};

  void add(scene::RenderScene* scene, std::vector<IntrusivePtr<Node>>& nodes) {
    sun->initialize();
    nodes.emplace_back(new Node("sun"));
    sun->setNode(nodes.back().get());
    scene->addDirectionalLight(sun.get());
    scene->setMainLight(sun.get());
    lamp->initialize();
    nodes.emplace_back(new Node("lamp"));
    nodes.back()->setWorldPosition(Vec3(-2.F, 0.F, 1.F));
    lamp->setNode(nodes.back().get());
    lamp->setRange(2.F);
    lamp->update();
    scene->addSphereLight(lamp.get());
  }

  void remove(scene::RenderScene* scene) {
    scene->removeSphereLights();
    scene->unsetMainLight(sun.get());
    scene->removeDirectionalLight(sun.get());
  }
};

}  // namespace test
}  // namespace qn
