#pragma once
// The builders scripts receive while they describe a frame: abstract interfaces, operations in the order the
// script layer's tables list them. Every builder is also a Setter of uniform values on its vertex.
//
// The abstract builder interfaces scripts receive (`RenderNode`, `Setter`, `SceneBuilder`,
// `RenderQueueBuilder`, `BasicRenderPassBuilder`), operations in slot order.
#include <cstdint>
#include <string>
#include <string_view>

#include "renderer/gfx-base/GFXDef-common.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {
class ArrayBuffer;
class Mat4;
class Material;
class Quaternion;
struct Vec2;
struct Vec4;
namespace gfx {
class Buffer;
class Sampler;
class Texture;
struct Color;
struct Viewport;
}  // namespace gfx
namespace scene {
class Camera;
class DirectionalLight;
class Light;
class RangedDirectionalLight;
class SpotLight;
}  // namespace scene

namespace render {

enum class AccessType : uint32_t;  // READ, READ_WRITE, WRITE (render-graph records)

class RenderNode {
 public:
  virtual ~RenderNode() = default;
  virtual std::string getName() const = 0;
  virtual void setName(const std::string& name) = 0;
  virtual void setCustomBehavior(const std::string& name) = 0;
  // True once the frame the node was built for is gone (a new set-up began, or the pipeline went): the
  // native builders then refuse every operation with a report.
  virtual bool isExpired() const { return false; }
};

class Setter : public RenderNode {
 public:
  virtual void setMat4(const std::string& name, const Mat4& v) = 0;
  virtual void setQuaternion(const std::string& name, const Quaternion& v) = 0;
  virtual void setColor(const std::string& name, const gfx::Color& v) = 0;
  virtual void setVec4(const std::string& name, const Vec4& v) = 0;
  virtual void setVec2(const std::string& name, const Vec2& v) = 0;
  virtual void setFloat(const std::string& name, float v) = 0;
  virtual void setArrayBuffer(const std::string& name, const ArrayBuffer* v) = 0;
  virtual void setBuffer(const std::string& name, gfx::Buffer* v) = 0;
  virtual void setTexture(const std::string& name, gfx::Texture* v) = 0;
  virtual void setReadWriteBuffer(const std::string& name, gfx::Buffer* v) = 0;
  virtual void setReadWriteTexture(const std::string& name, gfx::Texture* v) = 0;
  virtual void setSampler(const std::string& name, gfx::Sampler* v) = 0;
  virtual void setBuiltinCameraConstants(const scene::Camera* camera) = 0;
  virtual void setBuiltinShadowMapConstants(const scene::DirectionalLight* light) = 0;
  virtual void setBuiltinDirectionalLightConstants(const scene::DirectionalLight* light,
                                                   const scene::Camera* camera) = 0;
  virtual void setBuiltinSphereLightConstants(const scene::Light* light, const scene::Camera* camera) = 0;
  virtual void setBuiltinSpotLightConstants(const scene::Light* light, const scene::Camera* camera) = 0;
  virtual void setBuiltinPointLightConstants(const scene::Light* light, const scene::Camera* camera) = 0;
  virtual void setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* light,
                                                         const scene::Camera* camera) = 0;
  virtual void setBuiltinDirectionalLightFrustumConstants(const scene::Camera* camera,
                                                          const scene::DirectionalLight* light,
                                                          uint32_t level) = 0;
  virtual void setBuiltinSpotLightFrustumConstants(const scene::SpotLight* light) = 0;
};

class SceneBuilder : public Setter {
 public:
  virtual void useLightFrustum(IntrusivePtr<scene::Light> light, uint32_t csmLevel,
                               const scene::Camera* optCamera) = 0;
};

class RenderQueueBuilder : public Setter {
 public:
  virtual void addSceneOfCamera(scene::Camera* camera, LightInfo light, uint32_t sceneFlags) = 0;
  // The builder returned belongs to the caller; null when the call is refused.
  virtual SceneBuilder* addScene(const scene::Camera* camera, uint32_t sceneFlags, scene::Light* light) = 0;
  virtual void addFullscreenQuad(Material* material, uint32_t passID, uint32_t sceneFlags) = 0;
  virtual void addCameraQuad(scene::Camera* camera, Material* material, uint32_t passID, uint32_t sceneFlags) = 0;
  virtual void clearRenderTarget(const std::string& name, const gfx::Color& color) = 0;
  virtual void setViewport(const gfx::Viewport& viewport) = 0;
  virtual void addCustomCommand(std::string_view customBehavior) = 0;
};

// The operations every raster pass has. (The full pass interface adds subpasses, which come with their own
// builders.)
class BasicRenderPassBuilder : public Setter {
 public:
  virtual void addRenderTarget(const std::string& name, gfx::LoadOp loadOp, gfx::StoreOp storeOp,
                               const gfx::Color& color) = 0;
  virtual void addDepthStencil(const std::string& name, gfx::LoadOp loadOp, gfx::StoreOp storeOp, float depth,
                               uint32_t stencil, uint32_t clearFlags) = 0;
  virtual void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                          uint32_t plane) = 0;
  // The builder returned belongs to the caller.
  virtual RenderQueueBuilder* addQueue(uint32_t hint, const std::string& phaseName) = 0;
  virtual void setViewport(const gfx::Viewport& viewport) = 0;
  virtual void setVersion(const std::string& name, uint64_t version) = 0;
  virtual bool getShowStatistics() const = 0;
  virtual void setShowStatistics(bool enable) = 0;
};

// A raster pass with one implicit multisample subpass, whose attachments it can resolve.
class BasicMultisampleRenderPassBuilder : public BasicRenderPassBuilder {
 public:
  virtual void resolveRenderTarget(const std::string& source, const std::string& target) = 0;
  virtual void resolveDepthStencil(const std::string& source, const std::string& target, uint32_t depthMode,
                                   uint32_t stencilMode) = 0;
};

// One raster subpass of a pass: attachments, shader views, viewport and queues.
class RenderSubpassBuilder : public Setter {
 public:
  virtual void addRenderTarget(const std::string& name, AccessType accessType, const std::string& slotName,
                               gfx::LoadOp loadOp, gfx::StoreOp storeOp, const gfx::Color& color) = 0;
  virtual void addDepthStencil(const std::string& name, AccessType accessType, const std::string& depthSlotName,
                               const std::string& stencilSlotName, gfx::LoadOp loadOp, gfx::StoreOp storeOp,
                               float depth, uint32_t stencil, uint32_t clearFlags) = 0;
  virtual void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                          uint32_t plane) = 0;
  virtual void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void setViewport(const gfx::Viewport& viewport) = 0;
  // The builder returned belongs to the caller.
  virtual RenderQueueBuilder* addQueue(uint32_t hint, const std::string& phaseName) = 0;
  virtual bool getShowStatistics() const = 0;
  virtual void setShowStatistics(bool enable) = 0;
  virtual void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) = 0;
  // Both slot names empty, clear both planes to depth 1 and stencil 0.
  void addDepthStencil(const std::string& name, AccessType accessType) {
    addDepthStencil(name, accessType, "", "", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
  }
};

class MultisampleRenderSubpassBuilder : public RenderSubpassBuilder {
 public:
  virtual void resolveRenderTarget(const std::string& source, const std::string& target) = 0;
  virtual void resolveDepthStencil(const std::string& source, const std::string& target, uint32_t depthMode,
                                   uint32_t stencilMode) = 0;
};

class ComputeQueueBuilder : public Setter {
 public:
  virtual void addDispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ,
                           Material* material, uint32_t passID) = 0;
};

// A compute subpass inside a raster pass.
class ComputeSubpassBuilder : public Setter {
 public:
  virtual void addRenderTarget(const std::string& name, const std::string& slotName) = 0;
  virtual void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                          uint32_t plane) = 0;
  virtual void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  // The builder returned belongs to the caller.
  virtual ComputeQueueBuilder* addQueue(const std::string& phaseName) = 0;
  virtual void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) = 0;
};

// The full raster pass: storage views, material textures, custom stages and subpasses.
class RenderPassBuilder : public BasicRenderPassBuilder {
 public:
  virtual void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags) = 0;
  // The builders returned belong to the caller.
  virtual RenderSubpassBuilder* addRenderSubpass(const std::string& subpassName) = 0;
  virtual MultisampleRenderSubpassBuilder* addMultisampleRenderSubpass(uint32_t count, uint32_t quality,
                                                                       const std::string& subpassName) = 0;
  virtual ComputeSubpassBuilder* addComputeSubpass(const std::string& subpassName) = 0;
  virtual void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) = 0;
};

class MultisampleRenderPassBuilder : public BasicMultisampleRenderPassBuilder {
 public:
  virtual void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
};

class ComputePassBuilder : public Setter {
 public:
  virtual void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                          uint32_t plane) = 0;
  virtual void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) = 0;
  virtual void addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags) = 0;
  // The builder returned belongs to the caller.
  virtual ComputeQueueBuilder* addQueue(const std::string& phaseName) = 0;
  virtual void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) = 0;
};

}  // namespace render
}  // namespace qn
