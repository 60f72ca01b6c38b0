#pragma once
// qn::scene::raytracing: a flat, glTF-like description of a render scene's static geometry (instances with
// their transforms, index and vertex buffers, buffer views and accessors for the index data, PBR material
// parameters and their textures), rebuilt once per rendered frame for ray-tracing consumers. Every render
// scene owns one RayTracing object; it refers back to its scene without a counted reference, so the two are
// freed with the scene.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

namespace qn {

class Node;
class RootServices;

namespace gfx {
class Buffer;
class Sampler;
class Texture;
}  // namespace gfx

namespace scene {

class RenderScene;
class SubModel;

namespace raytracing {

struct Accessor {
  std::string type;
  int32_t componentType{0};
  int32_t count{0};
  int32_t byteOffset{0};
  int32_t bufferView{0};
  int32_t reserved{0};
  std::vector<float> max;
  std::vector<float> min;
  std::string name;
};

struct BufferView {
  int32_t byteLength{0};
  int32_t buffer{0};
  int32_t target{0};
  int32_t byteOffset{0};
  int32_t byteStride{0};
  std::string name;
};

struct MaterialRecord {
  float albedoScale{0.F};
  int32_t mainTexture{0};
  float metallic{0.F};
  float roughness{0.F};
  int32_t pbrMap{0};
  int32_t normalMap{0};
  float normalStrength{0.F};
  int32_t occlusionMap{0};
  float occlusion{0.F};
  int32_t reserved{0};
  float emissive[3]{0.F, 0.F, 0.F};
  float alphaThreshold{0.F};
  int32_t alphaMode{0};  // 1 opaque, 3 blended
  bool doubleSided{false};
};

struct TextureRecord {
  IntrusivePtr<gfx::Texture> texture;
  gfx::Sampler* sampler{nullptr};
  std::string name;
};

struct MeshRecord {
  int32_t reserved{0};
  IntrusivePtr<SubModel> subModel;
};

struct InstanceRecord {
  IntrusivePtr<Node> node;
  int32_t mesh{0};
  Vec3 scale;
  Quaternion rotation;
  Vec3 position;
  int32_t reserved{0};
  std::vector<int32_t> extras;
  std::string name;
};

struct InstanceInfo {
  int32_t a{0};
  int32_t b{0};
  int32_t c{0};
  int32_t d{0};
};

class Description : public RefCounted {
 public:
  Description() = default;
  ~Description() override = default;
  void clear();

  std::vector<Accessor> accessors;
  std::vector<BufferView> bufferViews;
  std::vector<gfx::Buffer*> buffers;  // not owned
  std::vector<MaterialRecord> materials;
  std::vector<TextureRecord> textures;
  std::vector<Mat4> worldMatrices;
  std::vector<Mat4> instanceTransforms;  // the same matrices, for consumers that read them apart
  std::vector<int32_t> opaqueInstances;
  std::vector<InstanceInfo> instanceInfos;
  std::vector<MeshRecord> meshes;
  std::vector<InstanceRecord> instances;
  std::vector<int32_t> instanceIndices;
  std::vector<int32_t> perInstanceA;  // reserved per instance, not filled
  std::vector<int32_t> perInstanceB;  // reserved per instance, not filled
  std::string name;
};

class RayTracing : public RefCounted {
 public:
  explicit RayTracing(RenderScene* scene);
  ~RayTracing() override;

  // Rebuilds the description before every rendered frame (registered once; unregistered on destruction).
  void activate();
  void update();
  // The scene is going away: stop listening and forget it.
  void detachScene();

  RenderScene* getScene() const { return _scene; }
  Description* getDescription() const { return _description.get(); }
  uint32_t getInstanceCount() const { return _instanceCount; }
  size_t getListenerCount() const { return _listenerIds.size(); }

 private:
  void removeListeners();

  RenderScene* _scene{nullptr};
  IntrusivePtr<Description> _description;
  uint32_t _instanceCount{0};
  std::vector<int32_t> _listenerIds;
  RootServices* _listenedRoot{nullptr};  // the root the listeners are registered with
};

}  // namespace raytracing
}  // namespace scene
}  // namespace qn
