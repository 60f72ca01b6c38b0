#pragma once
// The set-up the Metal tests of the scene, materials, pipelines, 2D and skeletal animation share: a started
// script engine, the Metal device inside the agent (with the pipelines' binding mapping) and a test view as
// its native window; on those, a root with one window of the view.
#include "SceneTestSupport.h"
#include "ViewSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/data/Object.h"
#include "metal/MTLValidation.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"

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

  gfx::test::TestView view;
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

}  // namespace test
}  // namespace qn
