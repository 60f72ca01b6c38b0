#pragma once
// What a camera can see, decided before a classic pipeline's flows run: the render objects (with their
// depth along the camera), the shadow casters of the main light's cascades and the valid punctual lights,
// all written into the pipeline scene data.
//
// Scene culling (`SceneCulling.h`: render objects, cast-shadow and layer objects, valid punctual lights,
// per-cascade casters; plain or octree path; error 15100 when a skybox-only camera has no skybox).
#include "renderer/pipeline/PipelineSceneData.h"

namespace qn {

namespace scene {
class Camera;
class Model;
}  // namespace scene

namespace pipeline {

class RenderPipeline;
class ShadowTransformInfo;

RenderObject makeRenderObject(const scene::Model* model, const scene::Camera* camera);
// Layers all in the camera's mask, or a shared visibility-flag bit.
bool isModelVisible(const scene::Model* model, uint32_t visibility);
void cullScene(const RenderPipeline* pipeline, scene::Camera* camera);
void cullPunctualLights(const RenderPipeline* pipeline, const scene::Camera* camera);
void cullShadowCasters(const RenderPipeline* pipeline, const scene::Camera* camera, ShadowTransformInfo* layer);

}  // namespace pipeline
}  // namespace qn
