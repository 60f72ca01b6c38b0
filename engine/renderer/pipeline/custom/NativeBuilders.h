#pragma once
// The native pipeline's builders: small handles on one render-graph vertex each. They own nothing; every
// operation edits the frame's render graph in place, and those that add a vertex with a builder of its own
// return a new one that belongs to the caller.
//
// `NativeRenderPassBuilder` (attachments with slot ids in declaration order, first declaration winning;
// texture, storage and material views; samplers under the slot's descriptor id; queues under the pass's
// layout id), `NativeRenderQueueBuilder` (scenes of a camera, quads, clears, custom commands, viewport, with
// the built-in camera, light, shadow and environment writes; GPU-driven scenes read the latest culling pass's
// draw buffers) and `NativeSceneBuilder` (`useLightFrustum`); the pipeline's `addRenderPass` and the resolve,
// copy, upload and move passes. A null camera or light is refused with an error. Each setter caches the names
// it resolved (hash of the name's bytes, id and the position of its id's slot in the record's constant block,
// checked before use), so a rewrite is a slot check and a copy into the block.
//
// NativeBuiltinPasses.cpp: the built-in passes and `update`. `addBuiltinReflectionProbePass` adds one
// "default" raster pass per enabled planar probe that needs rendering and has a planar texture and a camera:
// its own window target "reflectionProbePassColorCamera<i>" over the probe's texture and depth-stencil
// "reflectionProbePassDSCamera<i>" (i counts the probes rendered by the call; registered once, updated every
// call), load operations from the probe camera's clear flags, one "reflect-map" queue drawing the given
// camera's scene through the probe with the probe camera's constants. `addBuiltinGpuCullingPass` numbers its
// calls per setup (`beginSetup` resets the culler's `gpuCullingPassCounter`, so frames reuse "_GpuInit<K>"
// and the five "QN...Buffer<K>" storage buffers) and, without a light, adds the copy
// "CopyInitialIndirectBuffer" (from "_GpuInit<K>", an imported buffer the game may fill) and the compute pass
// "Scene" writing the three draw buffers; GPU-driven scenes read the latest K of the setup.
// `addBuiltinHzbGenerationPass` adds nothing. `update(camera)` recomputes the cascaded shadow layers when
// shadow maps are on and the scene has a main light on a node.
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
  bool isExpired() const override { return expired(); }                                                       \
  std::string getName() const override { return live("getName") ? getVertexName(*renderGraph, nodeID) : std::string(); }                          \
  void setName(const std::string& name) override { if (live("setName")) setVertexName(*renderGraph, nodeID, name); }                \
  void setCustomBehavior(const std::string& name) override {                                                  \
    if (live("setCustomBehavior")) setVertexCustomBehavior(*renderGraph, nodeID, name);                      \
  } \
  void setMat4(const std::string& name, const Mat4& v) override { if (live("setMat4")) NativeSetter::setMat4(name, v); }            \
  void setQuaternion(const std::string& name, const Quaternion& v) override {                                   \
    if (live("setQuaternion")) NativeSetter::setQuaternion(name, v);                                                                       \
  }                                                                                                             \
  void setColor(const std::string& name, const gfx::Color& v) override { if (live("setColor")) NativeSetter::setColor(name, v); }    \
  void setVec4(const std::string& name, const Vec4& v) override { if (live("setVec4")) NativeSetter::setVec4(name, v); }            \
  void setVec2(const std::string& name, const Vec2& v) override { if (live("setVec2")) NativeSetter::setVec2(name, v); }            \
  void setFloat(const std::string& name, float v) override { if (live("setFloat")) NativeSetter::setFloat(name, v); }                \
  void setArrayBuffer(const std::string& name, const ArrayBuffer* v) override {                                 \
    if (live("setArrayBuffer")) NativeSetter::setArrayBuffer(name, v);                                                                      \
  }                                                                                                             \
  void setBuffer(const std::string& name, gfx::Buffer* v) override { if (live("setBuffer")) NativeSetter::setBuffer(name, v); }       \
  void setTexture(const std::string& name, gfx::Texture* v) override { if (live("setTexture")) NativeSetter::setTexture(name, v); }    \
  void setReadWriteBuffer(const std::string& name, gfx::Buffer* v) override {                                   \
    if (live("setReadWriteBuffer")) NativeSetter::setReadWriteBuffer(name, v);                                                                  \
  }                                                                                                             \
  void setReadWriteTexture(const std::string& name, gfx::Texture* v) override {                                 \
    if (live("setReadWriteTexture")) NativeSetter::setReadWriteTexture(name, v);                                                                 \
  }                                                                                                             \
  void setSampler(const std::string& name, gfx::Sampler* v) override { if (live("setSampler")) NativeSetter::setSampler(name, v); }    \
  void setBuiltinCameraConstants(const scene::Camera* camera) override {                                        \
    if (live("setBuiltinCameraConstants")) NativeSetter::setBuiltinCameraConstants(camera);                                                            \
  }                                                                                                             \
  void setBuiltinShadowMapConstants(const scene::DirectionalLight* light) override {                             \
    if (live("setBuiltinShadowMapConstants")) NativeSetter::setBuiltinShadowMapConstants(light);                                                          \
  }                                                                                                             \
  void setBuiltinDirectionalLightConstants(const scene::DirectionalLight* light, const scene::Camera* camera)    \
      override {                                                                                                \
    if (live("setBuiltinDirectionalLightConstants")) NativeSetter::setBuiltinDirectionalLightConstants(light, camera);                                           \
  }                                                                                                             \
  void setBuiltinSphereLightConstants(const scene::Light* light, const scene::Camera* camera) override {        \
    if (live("setBuiltinSphereLightConstants")) NativeSetter::setBuiltinSphereLightConstants(light, camera);                                                \
  }                                                                                                             \
  void setBuiltinSpotLightConstants(const scene::Light* light, const scene::Camera* camera) override {          \
    if (live("setBuiltinSpotLightConstants")) NativeSetter::setBuiltinSpotLightConstants(light, camera);                                                  \
  }                                                                                                             \
  void setBuiltinPointLightConstants(const scene::Light* light, const scene::Camera* camera) override {         \
    if (live("setBuiltinPointLightConstants")) NativeSetter::setBuiltinPointLightConstants(light, camera);                                                 \
  }                                                                                                             \
  void setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* light,                    \
                                                 const scene::Camera* camera) override {                        \
    if (live("setBuiltinRangedDirectionalLightConstants")) NativeSetter::setBuiltinRangedDirectionalLightConstants(light, camera);                                     \
  }                                                                                                             \
  void setBuiltinDirectionalLightFrustumConstants(const scene::Camera* camera,                                  \
                                                  const scene::DirectionalLight* light, uint32_t level) override { \
    if (live("setBuiltinDirectionalLightFrustumConstants")) NativeSetter::setBuiltinDirectionalLightFrustumConstants(camera, light, level);                             \
  }                                                                                                             \
  void setBuiltinSpotLightFrustumConstants(const scene::SpotLight* light) override {                            \
    if (live("setBuiltinSpotLightFrustumConstants")) NativeSetter::setBuiltinSpotLightFrustumConstants(light);                                                   \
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
class NativeRenderPassBuilder final : public RenderPassBuilder, public NativeSetter {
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
  void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) override;
  void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) override;
  // An existing entry keeps its flags.
  void addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags =
                                                               gfx::ShaderStageFlagBit::VERTEX |
                                                               gfx::ShaderStageFlagBit::FRAGMENT) override;
  void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) override;
  // A subpass entry and vertex below the pass, with the pass's built-in constants written through the new
  // builder (null when the pass is gone).
  RenderSubpassBuilder* addRenderSubpass(const std::string& subpassName) override;
  MultisampleRenderSubpassBuilder* addMultisampleRenderSubpass(uint32_t count, uint32_t quality,
                                                               const std::string& subpassName) override;
  ComputeSubpassBuilder* addComputeSubpass(const std::string& subpassName = "") override;
};

// The subpass operations shared by the raster subpass builders and the multisample pass (which has one
// implicit subpass). Every declaration goes to the subpass vertex's record and to the pass's entry of that
// subpass; attachments are also copied to the pass when it has none of that name.
struct SubpassTarget {
  GraphicsPass& pass;
  SubpassViews& entry;
  GraphicsSubpass& subpass;
};
// The subpass vertex's record with its pass (its first parent) and entry; bad_variant_access for other kinds.
SubpassTarget subpassTarget(RenderGraph& g, uint32_t subpassVertex);
SubpassTarget subpassTarget(RenderGraph& g, uint32_t passVertex, uint32_t subpassVertex);
void addSubpassRasterView(const SubpassTarget& t, const std::string& name, const std::string& slotName,
                          const std::string& slotName1, AccessType accessType, uint32_t attachmentType,
                          gfx::LoadOp loadOp, gfx::StoreOp storeOp, uint32_t clearFlags, const gfx::Color& color);
void addSubpassComputeView(const SubpassTarget& t, const std::string& name, const std::string& slotName,
                           AccessType accessType, uint32_t plane);
void resolveSubpass(const SubpassTarget& t, const std::string& source, const std::string& target, uint32_t flags,
                    uint32_t mode, uint32_t mode1);

template <typename Interface>
class NativeRenderSubpassBuilderImpl : public Interface, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  using RenderSubpassBuilder::addDepthStencil;
  // A name the subpass entry already holds keeps its first declaration; a slot name other than "" and "_"
  // renames the slot in the entry and the record.
  void addRenderTarget(const std::string& name, AccessType accessType, const std::string& slotName,
                       gfx::LoadOp loadOp, gfx::StoreOp storeOp, const gfx::Color& color) override;
  void addDepthStencil(const std::string& name, AccessType accessType, const std::string& depthSlotName,
                       const std::string& stencilSlotName, gfx::LoadOp loadOp, gfx::StoreOp storeOp, float depth,
                       uint32_t stencil, uint32_t clearFlags) override;
  void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                  uint32_t plane) override;
  void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) override;
  void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) override;
  void setViewport(const gfx::Viewport& viewport) override;
  RenderQueueBuilder* addQueue(uint32_t hint, const std::string& phaseName) override;
  bool getShowStatistics() const override;
  void setShowStatistics(bool enable) override;
  void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) override;
};

using NativeRenderSubpassBuilder = NativeRenderSubpassBuilderImpl<RenderSubpassBuilder>;

class NativeMultisampleRenderSubpassBuilder final
    : public NativeRenderSubpassBuilderImpl<MultisampleRenderSubpassBuilder> {
 public:
  using NativeRenderSubpassBuilderImpl::NativeRenderSubpassBuilderImpl;
  // Colour: flags 1, mode average. Depth-stencil: flags 2 and 4 for the modes that are not 0.
  void resolveRenderTarget(const std::string& source, const std::string& target) override;
  void resolveDepthStencil(const std::string& source, const std::string& target, uint32_t depthMode,
                           uint32_t stencilMode) override;
};

// A raster pass with one implicit unnamed multisample subpass: every declaration goes to that subpass. The
// pass is nodeID/layoutID, the subpass subpassID/subpassLayoutID.
class NativeMultisampleRenderPassBuilder final : public MultisampleRenderPassBuilder, public NativeSetter {
 public:
  NativeMultisampleRenderPassBuilder(PipelineRuntime* pipelineRuntimeIn, RenderGraph* renderGraphIn, uint32_t passIn,
                                     const LayoutGraphData* layoutGraphIn, uint32_t passLayoutIn,
                                     uint32_t subpassIn, uint32_t subpassLayoutIn) noexcept
      : NativeSetter(pipelineRuntimeIn, renderGraphIn, passIn, layoutGraphIn, passLayoutIn),
        subpassID(subpassIn),
        subpassLayoutID(subpassLayoutIn) {}
  QN_NATIVE_SETTER_SLOTS
  void addRenderTarget(const std::string& name, gfx::LoadOp loadOp, gfx::StoreOp storeOp,
                       const gfx::Color& color) override;
  void addDepthStencil(const std::string& name, gfx::LoadOp loadOp, gfx::StoreOp storeOp, float depth,
                       uint32_t stencil, uint32_t clearFlags) override;
  void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                  uint32_t plane) override;
  RenderQueueBuilder* addQueue(uint32_t hint, const std::string& phaseName) override;
  void setViewport(const gfx::Viewport& viewport) override;
  void setVersion(const std::string& /*name*/, uint64_t /*version*/) override {}
  bool getShowStatistics() const override;
  void setShowStatistics(bool enable) override;
  void resolveRenderTarget(const std::string& source, const std::string& target) override;
  void resolveDepthStencil(const std::string& source, const std::string& target, uint32_t depthMode,
                           uint32_t stencilMode) override;
  void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) override;
  void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) override;

  uint32_t subpassID{0xFFFFFFFF};
  uint32_t subpassLayoutID{0xFFFFFFFF};

 private:
  SubpassTarget target();
};

class NativeComputeQueueBuilder final : public ComputeQueueBuilder, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  // A "Dispatch" vertex below the queue; the material (may be null) is retained by the record.
  void addDispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ,
                   Material* material, uint32_t passID) override;
};

// A compute subpass of a raster pass; views go to its record and the pass's entry of it.
class NativeComputeSubpassBuilder final : public ComputeSubpassBuilder, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  // A render target the shader reads (READ, load and store 0); repeats keep the first declaration except
  // for a slot name other than "" and "_".
  void addRenderTarget(const std::string& name, const std::string& slotName) override;
  void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                  uint32_t plane) override;
  void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) override;
  void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) override;
  // Queues of a compute subpass carry hint 1.
  ComputeQueueBuilder* addQueue(const std::string& phaseName) override;
  void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) override;
};

// A top-level compute pass; no built-in constants are written for it.
class NativeComputePassBuilder final : public ComputePassBuilder, public NativeSetter {
 public:
  using NativeSetter::NativeSetter;
  QN_NATIVE_SETTER_SLOTS
  void addTexture(const std::string& name, const std::string& slotName, gfx::Sampler* sampler,
                  uint32_t plane) override;
  void addStorageBuffer(const std::string& name, AccessType accessType, const std::string& slotName) override;
  void addStorageImage(const std::string& name, AccessType accessType, const std::string& slotName) override;
  // An existing entry keeps its flags.
  void addMaterialTexture(const std::string& resourceName, gfx::ShaderStageFlagBit flags) override;
  // Queues of a compute pass carry hint 0.
  ComputeQueueBuilder* addQueue(const std::string& phaseName) override;
  void setCustomShaderStages(const std::string& name, gfx::ShaderStageFlagBit flags) override;
};

}  // namespace render
}  // namespace qn
