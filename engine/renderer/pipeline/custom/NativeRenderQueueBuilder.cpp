// The render-queue and scene builders: scenes of a camera, quads, clears, custom commands and the queue's
// viewport below a queue vertex, each with the built-in constants its vertex needs.
#include <string>

#include "base/Log.h"
#include "core/assets/Material.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace render {

namespace {

constexpr uint32_t kClearColor = 1;
// Vertex and fragment stages.
constexpr uint32_t kDrawBufferStages = 17;

// The light when its object is of the class its type names; null otherwise (the writers never get a light
// of the wrong class).
template <typename T>
const T* asClass(const scene::Light* light) {
  return dynamic_cast<const T*>(light);
}

// Adds the environment textures to the vertex's data. The runtime may be null: the scene data is
// then null too, so the early return also keeps getDevice from being called on a null runtime.
void writeEnvironment(NativeSetter& s) {
  RenderData* data = s.target();
  const pipeline::PipelineSceneData* sceneData =
      s.pipelineRuntime != nullptr ? s.pipelineRuntime->getPipelineSceneData() : nullptr;
  if (data == nullptr || sceneData == nullptr) return;
  setEnvironmentTextures(s.pipelineRuntime->getDevice(), *s.layoutGraph, *sceneData, *data);
}

// The light-space constants of one light at a cascade level: directional and spot lights have them.
void writeLightFrustum(NativeSetter& s, const scene::Camera* camera, const scene::Light& light, uint32_t level) {
  switch (light.getType()) {
    // Only the directional case depends on the camera and the cascade level; a spot light's
    // constants come from the light alone, so both arguments are ignored for it.
    case scene::LightType::DIRECTIONAL:
      s.setBuiltinDirectionalLightFrustumConstants(camera, asClass<scene::DirectionalLight>(&light), level);
      break;
    case scene::LightType::SPOT:
      s.setBuiltinSpotLightFrustumConstants(asClass<scene::SpotLight>(&light));
      break;
    default:
      break;
  }
}

// Camera constants with the main light, and the main light's shadow constants unless the vertex draws
// shadow casters.
void writeCameraAndMainShadow(NativeSetter& s, const scene::Camera* camera, uint32_t sceneFlags) {
  s.setBuiltinCameraConstants(camera);
  if ((sceneFlags & SceneFlags::SHADOW_CASTER) == 0) {
    if (const scene::DirectionalLight* main = mainLightOf(camera)) s.setBuiltinShadowMapConstants(main);
  }
}

}  // namespace

// ---- the name and custom-behaviour slots, shared by every builder ----

std::string getVertexName(const RenderGraph& g, uint32_t v) { return std::string(g.names[v].c_str(), g.names[v].size()); }

void setVertexName(RenderGraph& g, uint32_t v, const std::string& name) { g.names[v].assign(name.c_str(), name.size()); }

// Replaces whatever behaviour the vertex had. The length is passed along with the pointer, so the
// text is not cut at an embedded zero character.
void setVertexCustomBehavior(RenderGraph& g, uint32_t v, const std::string& behavior) {
  g.data[v].customBehavior.assign(behavior.c_str(), behavior.size());
}

// ---- render queue ----

void NativeRenderQueueBuilder::addSceneOfCamera(scene::Camera* camera, LightInfo light, uint32_t sceneFlags) {
  if (!live("addSceneOfCamera")) return;
  if (camera == nullptr) {
    QN_LOGE("addSceneOfCamera: no camera given; nothing added");
    return;
  }
  // The light decides who culls. With culledByLight set, only the light's frustum counts; with a
  // light that merely shades, the camera culls and the light filters the result; without a light,
  // the camera culls alone. culledByLight is tested first, so it wins whenever it is set.
  const uint32_t culling = light.culledByLight ? kCullByLightFrustum : (light.light ? kCullByCamera | kCullByShadingLight : kCullByCamera);
  // These three values must be taken before the record is built, because std::move(light) may
  // leave the LightInfo empty. `shading` also holds a reference for the rest of the function,
  // which keeps the raw pointer `lit` valid when the light's constants are written below.
  IntrusivePtr<scene::Light> shading = light.light;
  const scene::Light* lit = light.light.get();
  const uint32_t level = light.level;
  const uint32_t v = addVertex(SceneData(camera->getScene(), camera, sceneFlags, std::move(light), culling, shading),
                               "Camera", "", *renderGraph, nodeID);
  NativeSetter s(pipelineRuntime, renderGraph, v, layoutGraph, layoutID);
  s.setBuiltinCameraConstants(camera);
  // A shadow caster gets the light-space constants of the light it draws for, and another scene
  // gets the main light's shadow-map constants. A caster without a light ends up with the camera
  // constants and the environment only.
  if ((sceneFlags & SceneFlags::SHADOW_CASTER) != 0) {
    if (lit != nullptr) writeLightFrustum(s, camera, *lit, level);
  } else if (const scene::DirectionalLight* main = mainLightOf(camera)) {
    s.setBuiltinShadowMapConstants(main);
  }
  writeEnvironment(s);
}

// Adds a scene vertex below the queue and returns a builder bound to it, or null when nothing was
// added. The builder is allocated here and no pointer to it is kept, so callers must check for
// null and handle its lifetime.
SceneBuilder* NativeRenderQueueBuilder::addScene(const scene::Camera* camera, uint32_t sceneFlags,
                                                 scene::Light* light) {
  if (!live("addScene")) return nullptr;
  if (camera == nullptr) {
    QN_LOGE("addScene: no camera given; nothing added");
    return nullptr;
  }
  auto* cam = const_cast<scene::Camera*>(camera);  // the record keeps the camera the culling reads
  // The light given here only shades. It is passed as the record's last argument while LightInfo
  // stays empty, so SceneCuller culls with the camera's frustum first and then filters that list
  // by the light.
  const uint32_t culling = light != nullptr ? kCullByCamera | kCullByShadingLight : kCullByCamera;
  const uint32_t v = addVertex(SceneData(cam->getScene(), cam, sceneFlags, LightInfo(), culling, light), "Scene", "",
                               *renderGraph, nodeID);
  auto* builder = new NativeSceneBuilder(pipelineRuntime, renderGraph, v, layoutGraph, layoutID);
  // NON_BUILTIN leaves out the whole block: camera, light and environment constants. The vertex
  // and its culling are the same either way, so the caller must then supply what the shaders read.
  if ((sceneFlags & SceneFlags::NON_BUILTIN) == 0) {
    builder->setBuiltinCameraConstants(camera);
    if (light != nullptr) {
      switch (light->getType()) {
        case scene::LightType::DIRECTIONAL:
          builder->setBuiltinDirectionalLightConstants(asClass<scene::DirectionalLight>(light), camera);
          break;
        case scene::LightType::SPHERE:
          builder->setBuiltinSphereLightConstants(asClass<scene::SphereLight>(light), camera);
          break;
        case scene::LightType::SPOT:
          builder->setBuiltinSpotLightConstants(asClass<scene::SpotLight>(light), camera);
          break;
        case scene::LightType::POINT:
          builder->setBuiltinPointLightConstants(asClass<scene::PointLight>(light), camera);
          break;
        default:
          break;
      }
    }
    writeEnvironment(*builder);
  }
  if ((sceneFlags & SceneFlags::GPU_DRIVEN) != 0) {
    // The draw buffers of the latest GPU-culling pass, read by the root raster pass when it declared them.
    uint32_t root = nodeID;
    // Follows the first parent upwards until there is none. From a queue directly below a pass
    // this takes one step, and from a queue below a subpass two, so both arrive at the pass that
    // holds the compute views.
    while (!renderGraph->objects[root].parents.empty() && renderGraph->objects[root].parents.front() != kNoVertex) {
      root = renderGraph->objects[root].parents.front();
    }
    const auto* native = dynamic_cast<const NativePipeline*>(pipelineRuntime);
    // 0xFFFFFFFF means that no GPU-culling pass has been counted. A runtime that is not a
    // NativePipeline gets the same value, so one test below covers both cases.
    const uint32_t n = native != nullptr ? native->renderContext.sceneCuller.gpuCullingPassCounter : 0xFFFFFFFFU;
    if (n != 0xFFFFFFFFU && holds<GraphicsPass>(root, *renderGraph)) {
      GraphicsPass& pass = get<GraphicsPass>(root, *renderGraph);
      for (const char* name : {"QNDrawIndirectBuffer", "QNDrawInstanceBuffer"}) {
        // The pass declares the buffers under numbered names, while the view added here carries
        // the plain one. With a counter of 2, the views are looked up under
        // "QNDrawIndirectBuffer2" and the new entry is named "QNDrawIndirectBuffer". A buffer the
        // pass did not declare is skipped, not created.
        const std::string key = name + std::to_string(n);
        auto it = pass.computeViews.find(std::string_view(key));
        if (it == pass.computeViews.end()) continue;
        it->second.emplace_back(PmrString(name, pass.get_allocator()), static_cast<uint32_t>(AccessType::READ), 0U,
                                0U, 0U, ClearValue{}, kDrawBufferStages);
      }
    }
  }
  return builder;
}

void NativeRenderQueueBuilder::addFullscreenQuad(Material* material, uint32_t passID, uint32_t sceneFlags) {
  if (!live("addFullscreenQuad")) return;
  // The null camera marks a quad that belongs to no view. No constants are written for it here,
  // unlike addCameraQuad, which fills in camera, shadow and environment data.
  addVertex(FullscreenQuad(material, passID, sceneFlags, nullptr), "FullscreenQuad", "", *renderGraph, nodeID);
}

void NativeRenderQueueBuilder::addCameraQuad(scene::Camera* camera, Material* material, uint32_t passID,
                                             uint32_t sceneFlags) {
  if (!live("addCameraQuad")) return;
  if (camera == nullptr) {
    QN_LOGE("addCameraQuad: no camera given; nothing added");
    return;
  }
  const uint32_t v =
      addVertex(FullscreenQuad(material, passID, sceneFlags, camera), "CameraQuad", "", *renderGraph, nodeID);
  NativeSetter s(pipelineRuntime, renderGraph, v, layoutGraph, layoutID);
  writeCameraAndMainShadow(s, camera, sceneFlags);
  writeEnvironment(s);
}

void NativeRenderQueueBuilder::clearRenderTarget(const std::string& name, const gfx::Color& color) {
  if (!live("clearRenderTarget")) return;
  const PmrAllocator alloc = renderGraph->get_allocator();
  // List and name are built on the graph's allocator, so their storage comes from the same
  // resource as the graph that takes them over. Each call makes a vertex of its own holding one
  // clear.
  PmrVector<RenderTargetClear> clears(alloc);
  clears.emplace_back(PmrString(name.c_str(), name.size(), alloc), kClearColor, color);
  addVertex(std::move(clears), "ClearRenderTarget", "", *renderGraph, nodeID);
}

void NativeRenderQueueBuilder::setViewport(const gfx::Viewport& viewport) {
  if (!live("setViewport")) return;
  // Changes the queue's own record and adds no vertex, so the last call wins for the whole queue,
  // including scenes and quads added before it. nodeID must be a queue vertex.
  get<RenderQueue>(nodeID, *renderGraph).viewport = viewport;
}

void NativeRenderQueueBuilder::addCustomCommand(std::string_view customBehavior) {
  if (!live("addCustomCommand")) return;
  // A custom command is stored as a quad without material or camera and with the pass index
  // 0xFFFFFFFF. Only the behaviour string written to the vertex's data tells it from a real quad.
  const uint32_t v = addVertex(FullscreenQuad(nullptr, 0xFFFFFFFFU, 0, nullptr), "FullscreenQuad", "", *renderGraph,
                               nodeID);
  renderGraph->data[v].customBehavior.assign(customBehavior.data(), customBehavior.size());
}

// ---- scene ----

void NativeSceneBuilder::useLightFrustum(IntrusivePtr<scene::Light> light, uint32_t csmLevel,
                                         const scene::Camera* optCamera) {
  if (!live("useLightFrustum")) return;
  SceneData& scene = get<SceneData>(nodeID, *renderGraph);
  if (!light) {
    QN_LOGE("useLightFrustum: no light given; the scene is unchanged");
    return;
  }
  // Setting the light here changes the culling query as well: SceneCuller uses light and level in
  // its key, so two cascades of one light get separate model lists.
  scene.light.light = light;
  scene.light.level = csmLevel;
  scene.light.culledByLight = true;
  // Must come before the constants are written, since these are computed from scene.camera.
  // Without a camera argument the one recorded by addScene stays.
  if (optCamera != nullptr) scene.camera = const_cast<scene::Camera*>(optCamera);
  // Swaps camera culling for light-frustum culling and keeps the other bits. For example,
  // kCullByCamera | kCullByShadingLight becomes kCullByLightFrustum | kCullByShadingLight, so a
  // shading light still filters the result.
  scene.cullingFlags = (scene.cullingFlags & ~(kCullByCamera | kCullByLightFrustum)) | kCullByLightFrustum;
  if ((scene.sceneFlags & SceneFlags::NON_BUILTIN) == 0) writeLightFrustum(*this, scene.camera, *light, csmLevel);
}

}  // namespace render
}  // namespace qn
