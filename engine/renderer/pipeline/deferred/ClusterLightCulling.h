#pragma once
// qn::pipeline::ClusterLightCulling: the deferred pipeline's clustered light culling. A compute pre-pass
// splits the camera's view volume into 16 x 8 x 24 clusters (screen tiles by exponential depth slices),
// builds each cluster's view-space box (only when the projection changed) and assigns the camera-visible
// punctual lights touching it, writing a light index list and a per-cluster grid that the lighting stage
// reads from the frame-graph blackboard ("lightIndexBuffer", "lightGridBuffer", "clusterLightBuffer").
//
// `ClusterLightCulling` in deferred/ (GLSL compute programs built, reset and culling, a persistent
// cluster-box buffer imported into the graph and rebuilt only on projection change, light records with spot
// lights alone taking the cone test).
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class GeneralBarrier;
class PipelineLayout;
class PipelineState;
class Shader;
}  // namespace gfx

namespace scene {
class Camera;
class Light;
}  // namespace scene

namespace pipeline {

class RenderPipeline;

class ClusterLightCulling {
 public:
  static constexpr uint32_t CLUSTERS_X = 16;
  static constexpr uint32_t CLUSTERS_Y = 8;
  static constexpr uint32_t CLUSTERS_Z = 24;
  static constexpr uint32_t CLUSTER_COUNT = CLUSTERS_X * CLUSTERS_Y * CLUSTERS_Z;
  static constexpr uint32_t MAX_LIGHTS_PER_CLUSTER = 100;
  static constexpr uint32_t MAX_LIGHT_INDICES_PER_CLUSTER = 200;
  static constexpr uint32_t CONSTANTS_SIZE = 160;
  static constexpr uint32_t LIGHT_RECORD_FLOATS = 16;
  static constexpr uint32_t CLUSTER_BUFFER_SIZE = CLUSTER_COUNT * 2 * 16;                        // 98,304
  static constexpr uint32_t LIGHT_INDEX_BUFFER_SIZE = CLUSTER_COUNT * MAX_LIGHT_INDICES_PER_CLUSTER * 4;  // 2,457,600
  static constexpr uint32_t LIGHT_GRID_BUFFER_SIZE = CLUSTER_COUNT * 16;                          // 49,152
  static constexpr uint32_t BUILD_INSERT_POINT = 80;
  static constexpr uint32_t CULLING_INSERT_POINT = 81;

  // What one light record holds, taken from a light (type code 1 sphere, 2 spot, 3 point, 4 ranged
  // directional).
  struct LightValues {
    uint32_t type{1};
    Vec3 position;
    Vec3 color{1.F, 1.F, 1.F};
    float intensity{0.F};
    float size{0.F};
    float range{0.F};
    float spotAngle{0.F};  // cosine of half the cone angle
    Vec3 direction;
    Vec3 right;  // ranged directional lights
  };
  // The camera values the constants block is filled from.
  struct CameraValues {
    float nearClip{0.1F};
    float farClip{1000.F};
    float viewport[4]{0.F, 0.F, 1.F, 1.F};  // x, y, width, height in pixels
    Mat4 matView;
    Mat4 matProj;
    Mat4 matProjInv;
  };

  explicit ClusterLightCulling(RenderPipeline* pipeline);
  ~ClusterLightCulling();
  ClusterLightCulling(const ClusterLightCulling&) = delete;
  ClusterLightCulling& operator=(const ClusterLightCulling&) = delete;

  // Leaves the object uninitialised (and inert) on a device without compute shaders.
  void initialize(gfx::Device* device);
  // Per camera and frame: fills the constants and visible lights from the camera and adds the two compute
  // passes. Only the first camera of a frame (camera block offset 0) is culled.
  void clusterLightCulling(scene::Camera* camera);
  // The frame's steps, also driven directly by tools and tests.
  void prepareFrame(const CameraValues& camera, const std::vector<LightValues>& lights);
  void addPasses();
  static bool projectionChanged(const Mat4& a, const Mat4& b);
  static void writeLightRecord(float* out, const LightValues& light);

  static std::string buildShaderSource(uint32_t groupDepth, bool withSet);
  static std::string resetShaderSource();
  static std::string cullingShaderSource(uint32_t groupDepth, bool withSet);
  // The text a program uses on a device of the given graphics API kind: kind 2 without set qualifiers,
  // kind 1 none, every other kind with them.
  static std::string sourceForApi(uint32_t apiKind, uint32_t groupDepth, bool culling);

  bool isInitialized() const { return _initialized; }
  uint32_t getGroupDepth() const { return _groupDepth; }
  const gfx::DispatchInfo& getBuildDispatchInfo() const { return _buildDispatchInfo; }
  const gfx::DispatchInfo& getResetDispatchInfo() const { return _resetDispatchInfo; }
  const gfx::DispatchInfo& getCullingDispatchInfo() const { return _cullingDispatchInfo; }
  const float* getConstants() const { return _constants; }
  const std::vector<float>& getLightData() const { return _lightData; }
  uint32_t getLightCapacity() const { return _lightCapacity; }
  uint32_t getValidLightCount() const { return _validLightCount; }
  bool isRebuildClusters() const { return _rebuildClusters; }
  bool isLightBufferResized() const { return _lightBufferResized; }
  gfx::Buffer* getConstantsBuffer() const { return _constantsBuffer.get(); }
  gfx::Buffer* getClusterBuffer() const { return _clusterBuffer.get(); }
  gfx::Shader* getBuildShader() const { return _build.shader.get(); }
  gfx::Shader* getResetShader() const { return _reset.shader.get(); }
  gfx::Shader* getCullingShader() const { return _culling.shader.get(); }

 private:
  struct Program {
    IntrusivePtr<gfx::Shader> shader;
    IntrusivePtr<gfx::DescriptorSetLayout> layout;
    IntrusivePtr<gfx::PipelineLayout> pipelineLayout;
    IntrusivePtr<gfx::PipelineState> pipelineState;
    IntrusivePtr<gfx::DescriptorSet> descriptorSet;
  };
  void createBuildProgram();
  void createResetProgram();
  void createCullingProgram();
  bool createProgram(Program& program, const std::string& name, const std::string& source,
                     const std::vector<std::pair<gfx::DescriptorType, gfx::MemoryAccess>>& bindings,
                     const std::vector<std::string>& bufferNames, bool withConstants);
  gfx::CommandBuffer* commandBuffer() const;

  uint32_t _groupDepth{1};
  gfx::Device* _device{nullptr};
  IntrusivePtr<scene::Camera> _camera;
  RenderPipeline* _pipeline{nullptr};
  Program _build;
  Program _reset;
  Program _culling;
  float _constants[CONSTANTS_SIZE / 4]{};
  IntrusivePtr<gfx::Buffer> _constantsBuffer;
  // Cluster boxes outlive the frame: rebuilt only when the projection changes.
  IntrusivePtr<gfx::Buffer> _clusterBuffer;
  uint32_t _validLightCount{0};
  std::vector<float> _lightData;
  gfx::GeneralBarrier* _resetBarrier{nullptr};
  gfx::DispatchInfo _buildDispatchInfo;
  gfx::DispatchInfo _resetDispatchInfo;
  gfx::DispatchInfo _cullingDispatchInfo;
  bool _lightBufferResized{false};
  uint32_t _lightStride{0};
  uint32_t _lightCapacity{0};
  float _intensityScale{10000.F};
  bool _rebuildClusters{false};
  bool _hasCachedProjection{false};
  Mat4 _cachedProjection;
  bool _initialized{false};
};

}  // namespace pipeline
}  // namespace qn
