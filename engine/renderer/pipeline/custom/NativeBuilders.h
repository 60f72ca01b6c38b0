#pragma once
// The native pipeline's builders: small handles on one render-graph vertex each. They own nothing; every
// operation edits the frame's render graph in place, and those that add a vertex with a builder of its own
// return a new one that belongs to the caller.
#include <string>
#include <string_view>
#include <utility>

#include "renderer/pipeline/custom/NativeSetter.h"
#include "renderer/pipeline/custom/RenderBuilderInterfaces.h"

namespace qn {
namespace render {

// The name and custom-behaviour slots' work on a vertex (the layout name is left alone).
std::string getVertexName(const RenderGraph& g, uint32_t v);
void setVertexName(RenderGraph& g, uint32_t v, const std::string& name);
void setVertexCustomBehavior(RenderGraph& g, uint32_t v, const std::string& behavior);

// A raster pass vertex (top level) of the given size, count and quality with its viewport over the whole
// size; returns its vertex id and the layout id of passName.
std::pair<uint32_t, uint32_t> addGraphicsPassVertex(RenderGraph& graph, const LayoutGraphData* layoutGraph,
                                                    uint32_t width, uint32_t height, uint32_t count, uint32_t quality,
                                                    std::string_view passName);
// A subpass of the pass (its subpass graph and a child vertex); returns its vertex id and layout id (the
// pass's own for an empty name).
std::pair<uint32_t, uint32_t> addGraphicsSubpassVertex(GraphicsPass& pass, RenderGraph& graph, uint32_t passID,
                                                       const LayoutGraphData* layoutGraph, uint32_t passLayoutID,
                                                       std::string_view name, uint32_t count, uint32_t quality);

// The name, custom-behaviour and setter slots of a builder class, forwarded to its NativeSetter state.
#define QN_NATIVE_SETTER_SLOTS                                                                                   \
  std::string getName() const override { return getVertexName(*renderGraph, nodeID); }                         \
  void setName(const std::string& name) override { setVertexName(*renderGraph, nodeID, name); }                \
  void setCustomBehavior(const std::string& name) override { setVertexCustomBehavior(*renderGraph, nodeID, name); } \
  void setMat4(const std::string& name, const Mat4& v) override { NativeSetter::setMat4(name, v); }            \
  void setQuaternion(const std::string& name, const Quaternion& v) override {                                   \
    NativeSetter::setQuaternion(name, v);                                                                       \
  }                                                                                                             \
  void setColor(const std::string& name, const gfx::Color& v) override { NativeSetter::setColor(name, v); }    \
  void setVec4(const std::string& name, const Vec4& v) override { NativeSetter::setVec4(name, v); }            \
  void setVec2(const std::string& name, const Vec2& v) override { NativeSetter::setVec2(name, v); }            \
  void setFloat(const std::string& name, float v) override { NativeSetter::setFloat(name, v); }                \
  void setArrayBuffer(const std::string& name, const ArrayBuffer* v) override {                                 \
    NativeSetter::setArrayBuffer(name, v);                                                                      \
  }                                                                                                             \
  void setBuffer(const std::string& name, gfx::Buffer* v) override { NativeSetter::setBuffer(name, v); }       \
  void setTexture(const std::string& name, gfx::Texture* v) override { NativeSetter::setTexture(name, v); }    \
  void setReadWriteBuffer(const std::string& name, gfx::Buffer* v) override {                                   \
    NativeSetter::setReadWriteBuffer(name, v);                                                                  \
  }                                                                                                             \
  void setReadWriteTexture(const std::string& name, gfx::Texture* v) override {                                 \
    NativeSetter::setReadWriteTexture(name, v);                                                                 \
  }                                                                                                             \
  void setSampler(const std::string& name, gfx::Sampler* v) override { NativeSetter::setSampler(name, v); }    \
  void setBuiltinCameraConstants(const scene::Camera* camera) override {                                        \
    NativeSetter::setBuiltinCameraConstants(camera);                                                            \
  }                                                                                                             \
  void setBuiltinShadowMapConstants(const scene::DirectionalLight* light) override {                             \
    NativeSetter::setBuiltinShadowMapConstants(light);                                                          \
  }                                                                                                             \
  void setBuiltinDirectionalLightConstants(const scene::DirectionalLight* light, const scene::Camera* camera)    \
      override {                                                                                                \
    NativeSetter::setBuiltinDirectionalLightConstants(light, camera);                                           \
  }                                                                                                             \
  void setBuiltinSphereLightConstants(const scene::Light* light, const scene::Camera* camera) override {        \
    NativeSetter::setBuiltinSphereLightConstants(light, camera);                                                \
  }                                                                                                             \
  void setBuiltinSpotLightConstants(const scene::Light* light, const scene::Camera* camera) override {          \
    NativeSetter::setBuiltinSpotLightConstants(light, camera);                                                  \
  }                                                                                                             \
  void setBuiltinPointLightConstants(const scene::Light* light, const scene::Camera* camera) override {         \
    NativeSetter::setBuiltinPointLightConstants(light, camera);                                                 \
  }                                                                                                             \
  void setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* light,                    \
                                                 const scene::Camera* camera) override {                        \
    NativeSetter::setBuiltinRangedDirectionalLightConstants(light, camera);                                     \
  }                                                                                                             \
  void setBuiltinDirectionalLightFrustumConstants(const scene::Camera* camera,                                  \
                                                  const scene::DirectionalLight* light, uint32_t level) override { \
    NativeSetter::setBuiltinDirectionalLightFrustumConstants(camera, light, level);                             \
  }                                                                                                             \
  void setBuiltinSpotLightFrustumConstants(const scene::SpotLight* light) override {                            \
    NativeSetter::setBuiltinSpotLightFrustumConstants(light);                                                   \
  }

class NativeSceneBuilder final : public SceneBuilder, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  // The scene is narrowed to the light's frustum (culled by the light); a null light is refused.
  void useLightFrustum(IntrusivePtr<scene::Light> light, uint32_t csmLevel, const scene::Camera* optCamera) override;
};

class NativeRenderQueueBuilder final : public RenderQueueBuilder, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  // A null camera is refused with an error: nothing is added.
  void addSceneOfCamera(scene::Camera* camera, LightInfo light, uint32_t sceneFlags) override;
  SceneBuilder* addScene(const scene::Camera* camera, uint32_t sceneFlags, scene::Light* light) override;
  void addFullscreenQuad(Material* material, uint32_t passID, uint32_t sceneFlags) override;
  void addCameraQuad(scene::Camera* camera, Material* material, uint32_t passID, uint32_t sceneFlags) override;
  void clearRenderTarget(const std::string& name, const gfx::Color& color) override;
  // The vertex must be a render queue (boost::variant2::bad_variant_access otherwise).
  void setViewport(const gfx::Viewport& viewport) override;
  void addCustomCommand(std::string_view customBehavior) override;
};

// A raster pass: attachments, shader views, material textures, viewport and queues of its GraphicsPass.
// Every operation but addQueue needs the vertex to be a raster pass (bad_variant_access otherwise).
class NativeRenderPassBuilder final : public BasicRenderPassBuilder, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  // The first declaration of an attachment name stays; slot ids count the pass's attachments in order.
  void addRenderTarget(const std::string& name, gfx::LoadOp loadOp = gfx::LoadOp::CLEAR,
                       gfx::StoreOp storeOp = gfx::StoreOp::STORE, const gfx::Color& color = {}) override;
  void addDepthStencil(const std::string& name, gfx::LoadOp loadOp = gfx::LoadOp::CLEAR,
                       gfx::StoreOp storeOp = gfx::StoreOp::STORE, float depth = 1.F, uint32_t stencil = 0,
                       uint32_t clearFlags = 6) override;  // depth and stencil
  // A sampler whose slot the layout graph does not name is dropped.
  void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler = nullptr,
                  uint32_t plane = 0) override;
  RenderQueueBuilder* addQueue(uint32_t hint = 0, const std::string& phaseName = "default") override;
  void setViewport(const gfx::Viewport& viewport) override;
  void setVersion(const std::string& /*name*/, uint64_t /*version*/) override {}
  bool getShowStatistics() const override;
  void setShowStatistics(bool enable) override;
  // Views appended, never merged.
  void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName);
  void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName);
  // An existing entry keeps its flags.
  void addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags =
                                                               gfx::ShaderStageFlagBit::VERTEX |
                                                               gfx::ShaderStageFlagBit::FRAGMENT);
  void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags);
};

}  // namespace render
}  // namespace qn
