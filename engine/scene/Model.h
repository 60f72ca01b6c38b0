#pragma once
// qn::scene::Model: one renderable object of a render scene. A node places it, bounding boxes cull it, its
// sub-models (one per sub-mesh and material) draw it, and it owns the per-object GPU data every one of its
// draws uses: the local block ("QNLocal": world matrix, its inverse transpose, lightmap and shadow
// parameters, reflection-probe data), the spherical-harmonics block and the world-bound block.
//
// Morph and skinning models derive from it and override the virtual operations. A model whose type is 3 or
// more is implemented in script: its virtual per-frame and binding operations raise target events instead of
// running their native body, and the native body runs when the script calls back with the called-from-script
// flag set (setCalledFromJS).
//
// `Model` (a renderable: node and transform, model and world bounds, sub-models grown by `initSubModel`, the
// 224-byte local block written through its staging copy only when the transform or lighting inputs changed
// and only when some sub-model draws without instancing or planar shadows need it, the world-bound and SH
// blocks, macro patches from its flags, lightmap and scene globals, lightmap and reflection-probe textures
// bound on every sub-model (built-in fallbacks), light-probe SH sampled at the world-bounds centre when it
// moved beyond FLT_EPSILON relative (walk from the cached cell, ringing reduction, packing into the SH block
// or the instanced attributes); a model of type 3 or more raises target events instead of running its native
// per-frame and binding steps; the lighting steps in ModelLighting.cpp).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "base/RefCounted.h"
#include "bindings/manual/jsb_conversions_typed_array.h"
#include "core/event/EventTarget.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDef-common.h"
#include "scene/Pass.h"

namespace qn {

class Material;
class Node;
class RenderingSubMesh;
class Texture2D;
class TextureCube;

namespace gfx {
class Buffer;
class DescriptorSet;
class Device;
class Sampler;
class Shader;
class Texture;
}  // namespace gfx

namespace geometry {
class AABB;
}  // namespace geometry

namespace scene {

class OctreeNode;
class RenderScene;
class SubModel;

class Model : public RefCounted {
 public:
  QN_TARGET_EVENT(UpdateTransform, Model, 0, uint32_t);
  QN_TARGET_EVENT(UpdateUBO, Model, 1, uint32_t);
  QN_TARGET_EVENT(UpdateLocalDescriptors, Model, 2, int32_t, gfx::DescriptorSet*);
  QN_TARGET_EVENT(UpdateLocalSHDescriptor, Model, 3, int32_t, gfx::DescriptorSet*);
  QN_TARGET_EVENT(UpdateWorldBound, Model, 4, int32_t, gfx::DescriptorSet*);
  QN_TARGET_EVENT(UpdateInstancedAttributes, Model, 5, std::vector<gfx::Attribute>, SubModel*);
  QN_TARGET_EVENT(GetMacroPatches, Model, 6, uint32_t, std::vector<IMacroPatch>*);
  static constexpr size_t EVENT_SLOT_COUNT = 7;

  // Model types; 3 and above are implemented in script.
  enum class Type : int32_t { DEFAULT = 0, SKINNING = 1, BAKED_SKINNING = 2, JS_MODEL = 3 };

  // Byte sizes of the per-object blocks.
  static constexpr uint32_t LOCAL_BLOCK_SIZE = 224;
  static constexpr uint32_t SH_BLOCK_SIZE = 112;
  static constexpr uint32_t WORLD_BOUND_BLOCK_SIZE = 32;
  static constexpr uint32_t SH_FLOAT_COUNT = 28;

  Model();
  ~Model() override;

  // ---- events -------------------------------------------------------------------------------------------
  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false) {
    return _eventList.on<E>(std::forward<F>(fn), once);
  }
  bool off(int32_t id) { return _eventList.off(id); }
  template <typename E, typename... Args>
  void emit(Args&&... args) {
    _eventList.emit<E>(this, std::forward<Args>(args)...);
  }
  event::TargetEventListenerList& getEventList() { return _eventList; }

  // ---- life cycle ---------------------------------------------------------------------------------------
  // Sets the initial flags on the first call only.
  void initialize();
  virtual void destroy();
  void attachToScene(RenderScene* scene);
  void detachFromScene() { _scene = nullptr; }

  // ---- sub-models ---------------------------------------------------------------------------------------
  virtual void initSubModel(int32_t idx, RenderingSubMesh* subMeshData, Material* mat);
  virtual std::vector<IMacroPatch> getMacroPatches(int32_t subModelIndex);
  virtual void setSubModelMaterial(int32_t idx, Material* mat);
  void setSubModelMesh(int32_t idx, RenderingSubMesh* subMesh) const;
  void updateAttributesAndBinding(int32_t subModelIndex);
  void setInstancedAttribute(const std::string& name, const float* value, uint32_t byteLength);

  // ---- per frame ----------------------------------------------------------------------------------------
  virtual void _updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes, SubModel* subModel);  // NOLINT
  virtual void updateTransform(uint32_t stamp);
  virtual void updateUBOs(uint32_t stamp);
  virtual void _updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet);     // NOLINT
  virtual void _updateLocalSHDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet);   // NOLINT
  virtual void _updateWorldBoundDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet);  // NOLINT
  void _initLocalDescriptors(int32_t subModelIndex);                                                   // NOLINT
  void _initWorldBoundDescriptors(int32_t subModelIndex);                                              // NOLINT
  void initWorldBoundDescriptors(int32_t subModelIndex) { _initWorldBoundDescriptors(subModelIndex); }
  void _initLocalSHDescriptors(int32_t subModelIndex);                                                 // NOLINT
  void updateOctree();
  void updateWorldBoundUBOs();

  // ---- bounds -------------------------------------------------------------------------------------------
  void createBoundingShape(const boost::optional<Vec3>& minPos, const boost::optional<Vec3>& maxPos);
  void setBounds(geometry::AABB* world);
  void updateWorldBound();
  void updateWorldBoundsForJSSkinningModel(const Vec3& min, const Vec3& max);
  void updateWorldBoundsForJSBakedSkinningModel(const geometry::AABB& aabb);

  // ---- macro patches and pipeline state -----------------------------------------------------------------
  void onMacroPatchesStateChanged();
  void onGlobalPipelineStateChanged();
  void onGeometryChanged();
  void setReflectionProbeType(int32_t val);
  void invalidateLocalData() { _localDataUpdated = true; }
  void updateLocalShadowBias() { _localDataUpdated = true; }
  void updateReflectionProbeId() { _localDataUpdated = true; }

  // ---- lighting inputs: lightmap, light probes, reflection probes ---------------------------------------
  void initLightingmap(Texture2D* texture, const Vec4& uvParam);
  void updateLightingmap(Texture2D* texture, const Vec4& uvParam);
  void updateSHUBOs();
  void clearSHUBOs();
  bool showTetrahedron() const;
  TypedArrayTemp<float>& getLocalSHData() { return _localSHData; }
  const TypedArrayTemp<float>& getLocalSHData() const { return _localSHData; }
  gfx::Buffer* getLocalSHBuffer() const { return _localSHBuffer.get(); }
  void setLocalSHBuffer(gfx::Buffer* buffer);
  void updateReflectionProbeCubemap(TextureCube* texture);
  void updateReflectionProbePlanarMap(gfx::Texture* texture);
  void updateReflectionProbeDataMap(Texture2D* texture);
  void updateReflectionProbeBlendCubemap(TextureCube* texture);

  // ---- accessors ----------------------------------------------------------------------------------------
  int32_t getType() const { return _type; }
  void setType(int32_t type) { _type = type; }
  bool isModelImplementedInJS() const { return _type > 2; }
  void setCalledFromJS(bool v) { _isCalledFromJS = v; }
  bool isCalledFromJS() const { return _isCalledFromJS; }

  uint32_t getVisFlags() const { return _visFlags; }
  void setVisFlags(uint32_t v) { _visFlags = v; }
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v) { _enabled = v; }
  bool isCastShadow() const { return _castShadow; }
  void setCastShadow(bool v) { _castShadow = v; }
  bool isReceiveShadow() const { return _receiveShadow; }
  void setReceiveShadow(bool v);
  bool isDynamicBatching() const { return _isDynamicBatching; }
  void setDynamicBatching(bool v) { _isDynamicBatching = v; }
  uint32_t getPriority() const { return _priority; }
  void setPriority(uint32_t v) { _priority = v; }
  int32_t getTetrahedronIndex() const { return _tetrahedronIndex; }
  void setTetrahedronIndex(int32_t v) { _tetrahedronIndex = v; }
  bool getUseLightProbe() const { return _useLightProbe; }
  void setUseLightProbe(bool v);
  bool getBakeToReflectionProbe() const { return _bakeToReflectionProbe; }
  void setBakeToReflectionProbe(bool v) { _bakeToReflectionProbe = v; }
  int32_t getReflectionProbeType() const { return _reflectionProbeType; }
  bool getReceiveDirLight() const { return _receiveDirLight; }
  void setReceiveDirLight(bool v);
  int32_t getReflectionProbeId() const { return _reflectionProbeId; }
  void setReflectionProbeId(int32_t id);
  int32_t getReflectionProbeBlendId() const { return _reflectionProbeBlendId; }
  void setReflectionProbeBlendId(int32_t id);
  float getReflectionProbeBlendWeight() const { return _reflectionProbeBlendWeight; }
  void setReflectionProbeBlendWeight(float w) { _reflectionProbeBlendWeight = w; }
  float getShadowBias() const { return _shadowBias.x; }
  void setShadowBias(float v) { _shadowBias.x = v; }
  float getShadowNormalBias() const { return _shadowBias.y; }
  void setShadowNormalBias(float v) { _shadowBias.y = v; }
  const Vec4& getShadowBiasVector() const { return _shadowBias; }
  const Vec4& getLightmapUVParam() const { return _lightmapUVParam; }
  Texture2D* getLightmap() const { return _lightmap.get(); }

  Node* getNode() const { return _node.get(); }
  void setNode(Node* node);
  Node* getTransform() const { return _transform.get(); }
  void setTransform(Node* node);
  RenderScene* getScene() const { return _scene; }
  void setScene(RenderScene* scene);
  OctreeNode* getOctreeNode() const { return _octreeNode; }
  void setOctreeNode(OctreeNode* node) { _octreeNode = node; }
  gfx::Device* getDevice() const { return _device; }

  gfx::Buffer* getLocalBuffer() const { return _localBuffer.get(); }
  void setLocalBuffer(gfx::Buffer* buffer);
  gfx::Buffer* getWorldBoundBuffer() const { return _worldBoundBuffer.get(); }
  void setWorldBoundBuffer(gfx::Buffer* buffer);
  geometry::AABB* getWorldBounds() const { return _worldBounds.get(); }
  // Stores the box and marks the world bounds changed.
  void setWorldBounds(geometry::AABB* bounds);
  geometry::AABB* getModelBounds() const { return _modelBounds.get(); }
  // Stores the box only.
  void setModelBounds(geometry::AABB* bounds);
  bool isWorldBoundsChanged() const { return _worldBoundsChanged; }

  const std::vector<IntrusivePtr<SubModel>>& getSubModels() const { return _subModels; }
  bool isInited() const { return _inited; }
  uint32_t getUpdateStamp() const { return _updateStamp; }
  bool isLocalDataUpdated() const { return _localDataUpdated; }
  void setLocalDataUpdated(bool v) { _localDataUpdated = v; }

 protected:
  // Binds the texture and sampler at `binding` of every sub-model's local set and updates the set.
  void updateSubModelsTexture(uint32_t binding, gfx::Texture* texture, gfx::Sampler* sampler);
  // The native bounds step of updateTransform: world bounds from the model bounds and the world matrix.
  void updateWorldBoundsFromModelBounds();
  // Re-derives the sub-model's instanced layout from its current shaders when it differs from the block's.
  void refreshInstancedAttributes(SubModel* subModel);
  static std::vector<gfx::Attribute> declaredAttributes(const std::vector<gfx::Shader*>& shaders);

  event::TargetEventListenerList _eventList{EVENT_SLOT_COUNT};

  int32_t _type{0};
  uint32_t _visFlags{0};
  int32_t _reflectionProbeType{0};
  int32_t _tetrahedronIndex{-1};
  uint32_t _priority{0};
  uint32_t _updateStamp{0};
  int32_t _reflectionProbeId{-1};
  int32_t _reflectionProbeBlendId{-1};
  float _reflectionProbeBlendWeight{0.F};

  OctreeNode* _octreeNode{nullptr};
  RenderScene* _scene{nullptr};
  gfx::Device* _device{nullptr};

  IntrusivePtr<Node> _transform;
  IntrusivePtr<Node> _node;
  IntrusivePtr<gfx::Buffer> _localBuffer;
  IntrusivePtr<gfx::Buffer> _localSHBuffer;
  IntrusivePtr<gfx::Buffer> _worldBoundBuffer;
  IntrusivePtr<geometry::AABB> _worldBounds;
  IntrusivePtr<geometry::AABB> _modelBounds;
  IntrusivePtr<Texture2D> _lightmap;

  bool _enabled{false};
  bool _castShadow{false};
  bool _receiveShadow{false};
  bool _isDynamicBatching{false};
  bool _inited{false};
  bool _localDataUpdated{false};
  bool _worldBoundsChanged{true};
  bool _useLightProbe{false};
  bool _bakeToReflectionProbe{true};
  bool _receiveDirLight{true};
  bool _isCalledFromJS{false};

  Vec3 _lastWorldBoundCenter{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::infinity()};
  Vec4 _shadowBias{0.F, 0.F, -1.F, -1.F};
  Vec4 _lightmapUVParam;

  std::vector<IntrusivePtr<SubModel>> _subModels;
  TypedArrayTemp<float> _localSHData;
};

}  // namespace scene
}  // namespace qn
