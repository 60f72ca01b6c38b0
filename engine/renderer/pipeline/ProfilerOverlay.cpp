/*
 * Picks one on-screen camera and draws the profiler model for that camera alone, inside a render
 * pass the caller supplies. The choice sits in a file-level pointer shared by picking, the getter
 * and drawing, so picking has to run before drawing. The pointer does not own the camera, so pick
 * again before a chosen camera goes away.
 */
#include "renderer/pipeline/ProfilerOverlay.h"

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"
#include "scene/SubModel.h"

namespace qn {
namespace pipeline {

namespace {
const scene::Camera* profilerCamera = nullptr;
}  // namespace

void pickProfilerCamera(const std::vector<scene::Camera*>& cameras) {
  // Resetting first means a list with no on-screen camera leaves null, and drawProfiler then
  // returns early.
  profilerCamera = nullptr;
  // Walking backwards makes the first match the last on-screen camera: with {screen A, screen B,
  // offscreen C}, C is skipped for its missing swapchain and B is picked.
  for (auto it = cameras.rbegin(); it != cameras.rend(); ++it) {
    const scene::RenderWindow* window = (*it) ? (*it)->getWindow() : nullptr;
    if (window != nullptr && window->getSwapchain() != nullptr) {
      profilerCamera = *it;
      return;
    }
  }
}

const scene::Camera* getProfilerCamera() { return profilerCamera; }

void drawProfiler(gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuff, scene::Model* profiler,
                  const scene::Camera* camera) {
  if (profiler == nullptr || !profiler->isEnabled() || camera == nullptr || camera != profilerCamera) return;
  const auto& subModels = profiler->getSubModels();
  if (subModels.empty() || !subModels[0]) return;
  const scene::SubModel* subModel = subModels[0].get();
  const scene::Pass* pass = subModel->getPass(0);
  gfx::Shader* shader = subModel->getShader(0);
  gfx::InputAssembler* ia = subModel->getInputAssembler();
  if (pass == nullptr || ia == nullptr) return;
  gfx::PipelineState* pso = PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, renderPass, 0);
  if (pso == nullptr) return;
  const scene::RenderWindow* window = camera->getWindow();
  const uint32_t w = window ? window->getWidth() : 0;
  const uint32_t h = window ? window->getHeight() : 0;
  cmdBuff->setViewport(gfx::Viewport{0, 0, w, h, 0.F, 1.F});
  cmdBuff->setScissor(gfx::Rect{0, 0, w, h});
  cmdBuff->bindPipelineState(pso);
  cmdBuff->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
  cmdBuff->bindDescriptorSet(2, subModel->getDescriptorSet(), 0, nullptr);
  cmdBuff->bindInputAssembler(ia);
  cmdBuff->draw(ia);
}

}  // namespace pipeline
}  // namespace qn
