/*
 * Draws the scene once into a planar probe's texture window, or six times, once per face, for any
 * other probe that asks to render. Each draw hands the framebuffer and the probe to the stages,
 * then runs them with the main camera. The stages keep those two pointers between calls, so
 * setUsage must come before each render.
 */
#include "renderer/pipeline/reflection-probe/ReflectionProbeFlow.h"

#include "core/assets/RenderTexture.h"
#include "renderer/pipeline/reflection-probe/ReflectionProbeStage.h"
#include "scene/ReflectionProbe.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace pipeline {

namespace {

gfx::Framebuffer* framebufferOf(const RenderTexture* texture) {
  const scene::RenderWindow* window = texture != nullptr ? texture->getWindow() : nullptr;
  return window != nullptr ? window->getFramebuffer() : nullptr;
}

}  // namespace

RenderFlowInfo& ReflectionProbeFlow::getInitializeInfo() {
  static RenderFlowInfo info{"ReflectionProbeFlow", 0, 0, {}};
  return info;
}

bool ReflectionProbeFlow::initialize(const RenderFlowInfo& info) {
  RenderFlow::initialize(info);
  // The default stage is added only to an empty list, so initializing again does not add a second
  // one.
  if (_stages.empty()) {
    IntrusivePtr<ReflectionProbeStage> stage(new ReflectionProbeStage());
    stage->initialize(ReflectionProbeStage::getInitializeInfo());
    _stages.emplace_back(stage);
  }
  return true;
}

void ReflectionProbeFlow::render(scene::Camera* camera) {
  // A copy: a probe may unregister while it renders.
  const std::vector<scene::ReflectionProbe*> probes = scene::ReflectionProbeManager::getInstance()->getAllProbes();
  for (scene::ReflectionProbe* probe : probes) {
    if (!probe->needRender()) continue;
    // This branch leaves the render flag set, so a flagged planar probe is drawn again on the next
    // call.
    if (probe->getProbeType() == 1) {
      gfx::Framebuffer* framebuffer = framebufferOf(probe->getRealtimePlanarTexture());
      if (framebuffer == nullptr) continue;
      for (auto& stage : _stages) {
        auto* probeStage = static_cast<ReflectionProbeStage*>(stage.get());
        probeStage->setUsage(framebuffer, probe);
        probeStage->render(camera);
      }
      continue;
    }
    bool rendered = true;
    for (int32_t face = 0; face < 6 && rendered; ++face) {
      // The probe camera must face this side before the stage uploads its matrices.
      probe->updateCameraDir(face);
      const auto& textures = probe->getBakedCubeTextures();
      if (textures.size() <= static_cast<size_t>(face)) {
        rendered = false;
        break;
      }
      gfx::Framebuffer* framebuffer = framebufferOf(textures[static_cast<size_t>(face)].get());
      for (auto& stage : _stages) {
        auto* probeStage = static_cast<ReflectionProbeStage*>(stage.get());
        probeStage->setUsage(framebuffer, probe);
        probeStage->render(camera);
      }
    }
    probe->setNeedRender(false);
  }
}

}  // namespace pipeline
}  // namespace qn
