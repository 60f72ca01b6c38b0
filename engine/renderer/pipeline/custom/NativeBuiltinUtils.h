#pragma once
// The engine's built-in uniforms of the render-graph pipeline: per-pass screen, time and debug-view values,
// per-camera matrices and lighting terms, environment maps and shadow samplers, and the full-screen quad.
//
// The quad vertices over a rectangle (`fillQuadVertices`, also used by activation), the per-pass constants
// ("qn_time", screen and native size, debug-view digits), the camera block (`setCameraConstants`), the
// environment maps with the "default-cube-texture" fallback and the shared shadow samplers
// (`setEnvironmentTextures`), and the process-wide device sign code.
#include <cstdint>

namespace qn {
struct Vec4;
namespace gfx {
class Device;
}  // namespace gfx
namespace scene {
class Camera;
class DirectionalLight;
}  // namespace scene
namespace pipeline {
class PipelineSceneData;
}  // namespace pipeline

namespace render {

struct LayoutGraphData;
struct RenderData;
class NativeSetter;

// The main light of the camera's render scene; null without a camera, a scene or a main light.
const scene::DirectionalLight* mainLightOf(const scene::Camera* camera);

// Four vertices (x, y, u, v) lower-left, lower-right, upper-left, upper-right over the rectangle
// rect = (x, y, width, height) of texture coordinates; v follows the device's screen-space y sign.
void fillQuadVertices(const gfx::Device* device, const Vec4& rect, float out[16]);

// "qn_time", "qn_screenSize", "qn_nativeSize", "qn_debug_view_mode" for a target of width x height.
void setPassConstants(uint32_t width, uint32_t height, NativeSetter& setter);

// The camera block: matrices, position with the device sign code, surface transform, scales, exposure,
// main light (none gives the default vectors), ambient, fog, near/far and the viewport in pixels.
// The ambient's current sky colour keeps the w written here (the shaders of the classic pipeline read it).
void setCameraConstants(const scene::Camera& camera, const LayoutGraphData& layoutGraph,
                        const pipeline::PipelineSceneData& sceneData, const scene::DirectionalLight* mainLight,
                        RenderData& data);

// "qn_environment" and "qn_diffuseMap" from the skybox (falling back to "default-cube-texture"), and the
// point-sampled clamp sampler as "qn_shadowMap" and "qn_spotShadowMap".
void setEnvironmentTextures(gfx::Device* device, const LayoutGraphData& layoutGraph,
                            const pipeline::PipelineSceneData& sceneData, RenderData& data);

// The process-wide device sign code: bit 1 for a positive screen-space y, bit 0 for a positive clip-space
// y; computed from the process-wide device on the first call and kept.
uint8_t deviceSignCode();

}  // namespace render
}  // namespace qn
