#pragma once
// The profiler overlay: the pipelines pick, once per frame, the last camera that renders on screen; the last
// stage rendering into that camera's window draws the profiler model over everything else.
#include <vector>

namespace qn {

namespace gfx {
class CommandBuffer;
class RenderPass;
}  // namespace gfx

namespace scene {
class Camera;
class Model;
}  // namespace scene

namespace pipeline {

void pickProfilerCamera(const std::vector<scene::Camera*>& cameras);
const scene::Camera* getProfilerCamera();
void drawProfiler(gfx::RenderPass* renderPass, gfx::CommandBuffer* cmdBuff, scene::Model* profiler,
                  const scene::Camera* camera);

}  // namespace pipeline
}  // namespace qn
