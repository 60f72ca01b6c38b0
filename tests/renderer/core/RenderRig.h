#pragma once
// Fixture of the program-library and pass tests: a running script engine (pass blocks live in script
// buffers), a root on the recording device with a classic pipeline installed, the built-in layout tables
// filled and a fresh program library.
#include <gtest/gtest.h>

#include <memory>

#include "RecordingDevice.h"
#include "SceneGraphRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/data/Object.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"

namespace qn {
namespace test {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = new se::HandleScopeGuard();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    rig = std::make_unique<RootRig>(std::vector<RootRig::WindowSpec>{{1, 64, 48}}, caps());
    device = rig->device;
    lib = std::make_unique<ProgramLib>();
    builtins = std::make_unique<BuiltinResMgr>();
    builtins->initBuiltinRes();
    if (withPipeline()) {
      ppl = new RecordingPipeline(device->log());
      ASSERT_TRUE(rig->root->setRenderPipeline(ppl.get()));
    }
  }
  void TearDown() override {
    releaseAll();
    pipeline::PipelineStateManager::destroyAll();
    builtins.reset();
    QNObject::deferredDestroy();
    lib.reset();
    ppl = nullptr;
    rig.reset();
    delete scope;
    engine->cleanup();
  }
  virtual bool withPipeline() const { return true; }
  virtual gfx::DeviceCaps caps() const { return RootRig::defaultCaps(); }
  virtual void releaseAll() {}
  // Objects of a kind the device made ("shader", "dsl", "pl", "pso" ...): their init lines.
  size_t deviceCalls(const std::string& kind) const {
    size_t n = 0;
    for (const auto& l : device->log()->linesStartingWith(kind)) {
      const size_t dot = l.find('.');
      if (dot != std::string::npos && l.compare(dot, 6, ".init(") == 0 &&
          l.find_first_not_of("0123456789", kind.size()) == dot) {
        ++n;
      }
    }
    return n;
  }

  se::ScriptEngine* engine{nullptr};
  se::HandleScopeGuard* scope{nullptr};
  std::unique_ptr<RootRig> rig;
  test::RecordingDevice* device{nullptr};
  std::unique_ptr<ProgramLib> lib;
  std::unique_ptr<BuiltinResMgr> builtins;
  IntrusivePtr<RecordingPipeline> ppl;
};

}  // namespace test
}  // namespace qn
