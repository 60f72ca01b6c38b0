/*
 * Ties a node's transform, bounds, lighting settings and sub-models to the GPU data they are drawn
 * with. Setters and updateTransform mostly mark state as changed; updateUBOs later writes it into
 * the local block or the instanced attributes, and updateOctree passes changed bounds to the
 * scene. The sub-models share one local, one SH and one world-bound buffer, created when the first
 * of them is bound. Several methods can be taken over by script: they emit an event and return,
 * unless _isCalledFromJS lets the native body run.
 */
#include "scene/Model.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/RootServices.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/ReflectionProbe.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/SubModel.h"

namespace qn {
namespace scene {

namespace {

// Byte offsets of the "QNLocal" members.
constexpr uint32_t MAT_WORLD_OFFSET = 0;
// The two matrices take 64 bytes each and the six vectors after them 16 each, so the block's last
// vector ends at byte 224. The offsets have to match the layout the shaders read.
constexpr uint32_t MAT_WORLD_IT_OFFSET = 64;
constexpr uint32_t LIGHTMAP_UV_OFFSET = 128;
constexpr uint32_t SHADOW_BIAS_OFFSET = 144;
constexpr uint32_t PROBE_DATA1_OFFSET = 160;
constexpr uint32_t PROBE_DATA2_OFFSET = 176;
constexpr uint32_t PROBE_BLEND_DATA1_OFFSET = 192;
constexpr uint32_t PROBE_BLEND_DATA2_OFFSET = 208;

constexpr uint32_t LOCAL_BINDING = 0;
constexpr uint32_t SH_BINDING = 6;
// Binding 0 is used twice without a clash: the world-bound buffer goes into a descriptor set of
// its own.
constexpr uint32_t WORLD_BOUND_BINDING = 0;

const IMacroPatch RECEIVE_SHADOW_PATCH{"QN_RECEIVE_SHADOW", MacroValue(true)};
const IMacroPatch LIGHT_PROBE_PATCH{"QN_USE_LIGHT_PROBE", MacroValue(true)};
const IMacroPatch STATIC_LIGHTMAP_PATCH{"QN_USE_LIGHTMAP", MacroValue(1)};
// The same macro name as the static patch with another value, so getMacroPatches adds one of the
// two and not both.
const IMacroPatch STATIONARY_LIGHTMAP_PATCH{"QN_USE_LIGHTMAP", MacroValue(2)};
const IMacroPatch HIGHP_LIGHTMAP_PATCH{"QN_LIGHT_MAP_VERSION", MacroValue(2)};

// Null when no services are installed; a model can still be built then, but it creates no GPU
// buffers.
gfx::Device* rootDevice() {
  RootServices* root = RootServices::current();
  return root != nullptr ? root->getDevice() : nullptr;
}

render::PipelineRuntime* rootPipeline() {
  RootServices* root = RootServices::current();
  return root != nullptr ? root->getPipeline() : nullptr;
}

pipeline::PipelineSceneData* rootSceneData() {
  render::PipelineRuntime* pipeline = rootPipeline();
  return pipeline != nullptr ? pipeline->getPipelineSceneData() : nullptr;
}

IntrusivePtr<gfx::Buffer> createBlockBuffer(gfx::Device* device, uint32_t size, bool staging) {
  // Callers keep the null and test for it before binding or writing.
  if (device == nullptr) return nullptr;
  gfx::BufferInfo info;
  info.usage = gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST;
  info.memUsage = gfx::MemoryUsageBit::DEVICE;
  info.size = size;
  info.stride = size;
  // Staging suits the blocks that are filled by several small writes followed by one flush.
  info.flags = staging ? gfx::BufferFlagBit::ENABLE_STAGING_WRITE : gfx::BufferFlagBit::NONE;
  return device->createBuffer(info);
}

void writeVec4(gfx::Buffer* buffer, uint32_t offset, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  buffer->write(reinterpret_cast<const uint8_t*>(v), offset, sizeof(v));
}

// Position, size and mip-level word of a probe for the local block.
void probeData(ReflectionProbe* probe, Vec3* position, Vec3* size, float* mip) {
  Node* node = probe->getNode();
  *position = node != nullptr ? node->getWorldPosition() : Vec3();
  *size = probe->getSize();
  // The RGBE flag travels in the same float as the mip level, as an added 1000: level 8 is sent as
  // 8, or as 1008 with RGBE. Without a cube map the level counts as 1.
  const float rgbe = probe->isRGBE() ? 1000.F : 0.F;
  TextureCube* cubemap = probe->getCubemap();
  *mip = cubemap != nullptr ? static_cast<float>(cubemap->getMipmapLevel()) + rgbe : rgbe + 1.F;
}

}  // namespace

Model::Model() : _device(rootDevice()) {}

// Releases what destroy() leaves: the lightmap and the SH data go with their references.
Model::~Model() = default;

void Model::initialize() {
  // Runs once until destroy() resets the flag. initSubModel calls this for each sub-model, and a
  // repeat must not undo settings made in between.
  if (_inited) return;
  _enabled = true;
  _castShadow = false;
  _receiveShadow = true;
  _inited = true;
  _bakeToReflectionProbe = true;
  _visFlags = 0;
  _reflectionProbeType = 0;
}

void Model::destroy() {
  // The sub-models go before the buffers their descriptor sets refer to.
  for (const auto& subModel : _subModels) {
    if (subModel != nullptr) subModel->destroy();
  }
  _subModels.clear();
  for (IntrusivePtr<gfx::Buffer>* buffer : {&_localBuffer, &_localSHBuffer, &_worldBoundBuffer}) {
    // The buffers are destroyed outright, not just released, and that includes one handed in
    // through a setter such as setLocalBuffer.
    if (*buffer != nullptr) (*buffer)->destroy();
    *buffer = nullptr;
  }
  _worldBounds = nullptr;
  _modelBounds = nullptr;
  _inited = false;
  // A model that is used again must write its new buffer from scratch.
  _localDataUpdated = true;
  _transform = nullptr;
  _node = nullptr;
  _isDynamicBatching = false;
}

void Model::attachToScene(RenderScene* scene) {
  _scene = scene;
  // Makes the next updateUBOs write the local data even if the node has not moved.
  _localDataUpdated = true;
}

// ---- sub-models -----------------------------------------------------------------------------------------

void Model::initSubModel(int32_t idx, RenderingSubMesh* subMeshData, Material* mat) {
  if (idx < 0) return;
  initialize();
  const auto index = static_cast<size_t>(idx);
  // Slots may be filled in any order. Index 2 on an empty list gives three slots with 0 and 1
  // null, which is why the loops over the sub-models test for null.
  if (index >= _subModels.size()) _subModels.resize(index + 1);
  if (_subModels[index] != nullptr) {
    _subModels[index]->destroy();  // reused
  } else {
    _subModels[index] = new SubModel();
  }
  // One shared empty list replaces a missing material, so the sub-model is initialized with a
  // non-null pass list.
  static const std::shared_ptr<Material::PassList> NO_PASSES = std::make_shared<Material::PassList>();
  const std::shared_ptr<Material::PassList>& passes =
      mat != nullptr && mat->getPasses() != nullptr ? mat->getPasses() : NO_PASSES;
  _subModels[index]->initialize(subMeshData, passes, getMacroPatches(idx));
  _subModels[index]->setOwner(this);
  // Comes last, since it reads the descriptor sets and passes of the initialized sub-model.
  updateAttributesAndBinding(idx);
}

void Model::setSubModelMaterial(int32_t idx, Material* mat) {
  if (idx < 0 || static_cast<size_t>(idx) >= _subModels.size() || _subModels[idx] == nullptr) return;
  if (mat == nullptr || mat->getPasses() == nullptr) {
    _subModels[idx]->setPasses(nullptr);  // reports and keeps the passes
    return;
  }
  _subModels[idx]->setPasses(mat->getPasses());
  // The new passes may declare other instanced attributes, so the layout is built again from their
  // shaders.
  updateAttributesAndBinding(idx);
}

void Model::setSubModelMesh(int32_t idx, RenderingSubMesh* subMesh) const {
  if (idx < 0 || static_cast<size_t>(idx) >= _subModels.size() || _subModels[idx] == nullptr) return;
  _subModels[idx]->setSubMesh(subMesh);
}

void Model::updateAttributesAndBinding(int32_t subModelIndex) {
  if (subModelIndex < 0 || static_cast<size_t>(subModelIndex) >= _subModels.size()) return;
  SubModel* subModel = _subModels[subModelIndex].get();
  if (subModel == nullptr) return;  // a gap left by initSubModel

  // Each buffer is created before it is bound. The creating calls do nothing once a buffer exists,
  // so later sub-models bind the same ones.
  _initLocalDescriptors(subModelIndex);
  _updateLocalDescriptors(subModelIndex, subModel->getDescriptorSet());
  _initLocalSHDescriptors(subModelIndex);
  _updateLocalSHDescriptors(subModelIndex, subModel->getDescriptorSet());
  _initWorldBoundDescriptors(subModelIndex);
  if (subModel->getWorldBoundDescriptorSet() != nullptr) {
    _updateWorldBoundDescriptors(subModelIndex, subModel->getWorldBoundDescriptorSet());
  }

  std::vector<gfx::Shader*> shaders;
  const auto& passes = subModel->getPasses();
  if (passes != nullptr) {
    // The variant is chosen with the sub-model's patches, because macros can change which
    // attributes a shader declares. A null variant is skipped in declaredAttributes.
    for (const auto& pass : *passes) shaders.push_back(pass->getShaderVariant(subModel->getPatches()));
  }
  _updateInstancedAttributes(declaredAttributes(shaders), subModel);
}

std::vector<gfx::Attribute> Model::declaredAttributes(const std::vector<gfx::Shader*>& shaders) {
  // The first shader to declare an attribute name wins.
  std::vector<gfx::Attribute> attributes;
  // The set only detects repeats; the vector keeps the order of first declaration.
  std::unordered_set<std::string> seen;
  for (gfx::Shader* shader : shaders) {
    if (shader == nullptr) continue;
    for (const auto& attribute : shader->getAttributes()) {
      if (seen.insert(attribute.name).second) attributes.push_back(attribute);
    }
  }
  return attributes;
}

void Model::refreshInstancedAttributes(SubModel* subModel) {
  std::vector<gfx::Shader*> shaders;
  for (const auto& shader : subModel->getShaders()) shaders.push_back(shader.get());
  std::vector<gfx::Attribute> attributes = declaredAttributes(shaders);
  // The same instanced layout keeps its block, and the values written into it.
  const auto& current = subModel->getInstancedAttributeBlock()->attributes;
  size_t n = 0;
  bool same = true;
  for (const auto& a : attributes) {
    if (!a.isInstanced) continue;
    if (n >= current.size() || current[n].name != a.name || current[n].format != a.format ||
        current[n].isNormalized != a.isNormalized || current[n].location != a.location) {
      same = false;
      break;
    }
    ++n;
  }
  // The count matters too: if the block holds three attributes and the shaders declare only the
  // first two, each comparison passes but n is 2, and the block is rebuilt.
  if (same && n == current.size()) return;
  _updateInstancedAttributes(attributes, subModel);
}

void Model::_initLocalDescriptors(int32_t /*subModelIndex*/) {
  // A buffer that already exists, whether created here or set from outside, is kept.
  if (_localBuffer == nullptr) _localBuffer = createBlockBuffer(_device, LOCAL_BLOCK_SIZE, true);
}

void Model::_initWorldBoundDescriptors(int32_t /*subModelIndex*/) {
  if (_worldBoundBuffer == nullptr) _worldBoundBuffer = createBlockBuffer(_device, WORLD_BOUND_BLOCK_SIZE, true);
}

void Model::_initLocalSHDescriptors(int32_t /*subModelIndex*/) {
  // Without light probes no SH buffer is created here, and the binding step skips a null buffer.
  if (!_useLightProbe) return;
  if (_localSHData.empty()) _localSHData = newFloatArray(SH_FLOAT_COUNT);
  if (_localSHBuffer == nullptr) _localSHBuffer = createBlockBuffer(_device, SH_BLOCK_SIZE, false);
}

void Model::_updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes, SubModel* subModel) {
  // The pattern shared by the scriptable methods. The listeners do the work; if the flag is set
  // while they run, a nested call reaches the native body below. The flag is dropped once emit
  // returns, so the next outside call goes to script again.
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    emit<UpdateInstancedAttributes>(attributes, subModel);
    _isCalledFromJS = false;
    return;
  }
  if (subModel == nullptr) return;
  subModel->updateInstancedAttributes(attributes);
  // A rebuilt block lacks the current world matrix, so updateUBOs has to write it again even for a
  // model at rest.
  _localDataUpdated = true;
}

void Model::setInstancedAttribute(const std::string& name, const float* value, uint32_t byteLength) {
  for (const auto& subModel : _subModels) {
    if (subModel != nullptr) subModel->setInstancedAttribute(name, value, byteLength);
  }
}

void Model::_updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) {
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    emit<UpdateLocalDescriptors>(subModelIndex, descriptorSet);
    _isCalledFromJS = false;
    return;
  }
  // Either may be null, the buffer for instance when there is no device; nothing is bound then.
  if (_localBuffer != nullptr && descriptorSet != nullptr) descriptorSet->bindBuffer(LOCAL_BINDING, _localBuffer.get());
}

void Model::_updateLocalSHDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) {
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    emit<UpdateLocalSHDescriptor>(subModelIndex, descriptorSet);
    _isCalledFromJS = false;
    return;
  }
  if (_localSHBuffer != nullptr && descriptorSet != nullptr) descriptorSet->bindBuffer(SH_BINDING, _localSHBuffer.get());
}

void Model::_updateWorldBoundDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) {
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    emit<UpdateWorldBound>(subModelIndex, descriptorSet);
    _isCalledFromJS = false;
    return;
  }
  // This set is separate from the one that holds the local and SH buffers.
  if (_worldBoundBuffer != nullptr && descriptorSet != nullptr) {
    descriptorSet->bindBuffer(WORLD_BOUND_BINDING, _worldBoundBuffer.get());
  }
}

// ---- per frame ------------------------------------------------------------------------------------------

void Model::updateWorldBoundsFromModelBounds() {
  // Does not test _transform: the caller must have checked it and brought its world matrix up to
  // date, as updateTransform and updateWorldBound do.
  if (_modelBounds != nullptr && _modelBounds->valid && _worldBounds != nullptr) {
    _modelBounds->transform(_transform->getWorldMatrix(), _worldBounds.get());
    _worldBoundsChanged = true;
  }
}

void Model::updateTransform(uint32_t stamp) {
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    emit<UpdateTransform>(stamp);
    _isCalledFromJS = false;
    return;
  }
  // A model not placed by any node has nothing to follow.
  Node* node = _transform.get();
  if (node == nullptr) return;
  // Both flags are needed to rule out a change: one tells of a node that has changed, the other of
  // a transform not yet recomputed.
  if (node->getChangedFlags() == 0 && node->getDirtyFlag() == 0) return;
  node->updateWorldTransform();
  // Only marks the data; the GPU write waits for updateUBOs.
  _localDataUpdated = true;
  updateWorldBoundsFromModelBounds();
}

void Model::updateUBOs(uint32_t stamp) {
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    emit<UpdateUBO>(stamp);
    _isCalledFromJS = false;
    return;
  }
  // Sub-models and SH data are updated on each call, before the early exits below, which concern
  // the local block alone.
  for (const auto& subModel : _subModels) {
    if (subModel != nullptr) subModel->update();
  }
  _updateStamp = stamp;
  updateSHUBOs();

  // A model whose local data did not change (most of them, most frames) leaves before the scene-data lookup.
  if (!_localDataUpdated) return;
  // Without a transform there is no world matrix to write: keep the request for when one is set.
  if (_transform == nullptr) return;
  // Cleared once a transform is known to exist, so each request leads to one pass through the code
  // below.
  _localDataUpdated = false;

  pipeline::PipelineSceneData* sceneData = rootSceneData();
  const Shadows* shadows = sceneData != nullptr ? sceneData->getShadows() : nullptr;
  // Planar shadows need the local block even when all sub-models are instanced, so they prevent
  // the early exit further down.
  const bool planarShadows = shadows != nullptr && shadows->enabled && shadows->type == 0;

  _transform->updateWorldTransform();
  const Mat4& world = _transform->getWorldMatrix();
  bool hasNonInstanced = false;
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr) continue;
    const int32_t idx = subModel->getInstancedWorldMatrixIndex();
    // An index of 0 or more means the sub-model takes its world matrix from the instanced
    // attributes; a negative one means it reads the local block.
    if (idx >= 0) {
      subModel->updateInstancedWorldMatrix(world, idx);
    } else {
      hasNonInstanced = true;
    }
  }
  // One sub-model that is not instanced is enough to need the block: with two instanced out of
  // three, it is still written.
  if (!hasNonInstanced && !planarShadows) return;
  if (_localBuffer == nullptr) return;

  gfx::Buffer* buffer = _localBuffer.get();
  Mat4 worldIT;
  // Normals need the inverse transpose to stay perpendicular under uneven scale: stretching x by 2
  // scales the x part of a normal by 0.5.
  Mat4::inverseTranspose(world, &worldIT);
  buffer->write(reinterpret_cast<const uint8_t*>(world.m), MAT_WORLD_OFFSET, sizeof(world.m));
  buffer->write(reinterpret_cast<const uint8_t*>(worldIT.m), MAT_WORLD_IT_OFFSET, sizeof(worldIT.m));
  writeVec4(buffer, LIGHTMAP_UV_OFFSET, _lightmapUVParam.x, _lightmapUVParam.y, _lightmapUVParam.z,
            _lightmapUVParam.w);
  // z and w hold the reflection probe ids, placed there by setReflectionProbeId and
  // setReflectionProbeBlendId.
  writeVec4(buffer, SHADOW_BIAS_OFFSET, _shadowBias.x, _shadowBias.y, _shadowBias.z, _shadowBias.w);

  ReflectionProbeManager* probes = ReflectionProbeManager::getInstance();
  ReflectionProbe* probe = probes->getProbeById(_reflectionProbeId);
  ReflectionProbe* blend = probes->getProbeById(_reflectionProbeBlendId);
  // Without a probe (disabled, removed, or the id cleared) the probe words read zero: data of a probe the
  // model no longer uses must not light it. The same holds for the blend words without a blend probe.
  if (probe == nullptr) {
    writeVec4(buffer, PROBE_DATA1_OFFSET, 0.F, 0.F, 0.F, 0.F);
    writeVec4(buffer, PROBE_DATA2_OFFSET, 0.F, 0.F, 0.F, 0.F);
    writeVec4(buffer, PROBE_BLEND_DATA1_OFFSET, 0.F, 0.F, 0.F, 0.F);
    writeVec4(buffer, PROBE_BLEND_DATA2_OFFSET, 0.F, 0.F, 0.F, 0.F);
  } else {
    if (probe->getProbeType() == 1) {
      Vec3 up(0.F, 1.F, 0.F);
      if (probe->getNode() != nullptr) up.transformQuat(probe->getNode()->getWorldRotation());
      // This probe type sends the up direction of its node, or plain +Y without a node. The last
      // component is 1 here and 0 in the other branch, which tells the two layouts apart.
      writeVec4(buffer, PROBE_DATA1_OFFSET, up.x, up.y, up.z, 1.F);
      writeVec4(buffer, PROBE_DATA2_OFFSET, 1.F, 0.F, 0.F, 1.F);
    } else {
      Vec3 position;
      Vec3 size;
      float mip = 0.F;
      probeData(probe, &position, &size, &mip);
      writeVec4(buffer, PROBE_DATA1_OFFSET, position.x, position.y, position.z, 0.F);
      writeVec4(buffer, PROBE_DATA2_OFFSET, size.x, size.y, size.z, mip);
    }
    const bool blending = (_reflectionProbeType == 3 || _reflectionProbeType == 4) && blend != nullptr;
    if (!blending) {
      // The buffer keeps earlier contents, so values from a former blend probe have to be
      // overwritten.
      writeVec4(buffer, PROBE_BLEND_DATA1_OFFSET, 0.F, 0.F, 0.F, 0.F);
      writeVec4(buffer, PROBE_BLEND_DATA2_OFFSET, 0.F, 0.F, 0.F, 0.F);
    }
    if (_reflectionProbeType == 3 || _reflectionProbeType == 4) {
      if (blend != nullptr) {
        Vec3 position;
        Vec3 size;
        float mip = 0.F;
        probeData(blend, &position, &size, &mip);
        // The weight takes the fourth component, which is 0 for the main probe in the branch
        // above.
        writeVec4(buffer, PROBE_BLEND_DATA1_OFFSET, position.x, position.y, position.z, _reflectionProbeBlendWeight);
        writeVec4(buffer, PROBE_BLEND_DATA2_OFFSET, size.x, size.y, size.z, mip);
      } else if (_reflectionProbeType == 4) {
        // Type 4 passes its weight on even without a blend probe, replacing the zeros just
        // written; position and size stay zero. Type 3 keeps all zeros.
        writeVec4(buffer, PROBE_BLEND_DATA1_OFFSET, 0.F, 0.F, 0.F, _reflectionProbeBlendWeight);
      }
    }
  }
  // One flush after all writes hands over the block as a whole.
  buffer->flush();

  render::PipelineRuntime* pipeline = rootPipeline();
  // The bounds are uploaded only when the pipeline runs occlusion queries.
  if (pipeline != nullptr && pipeline->isOcclusionQueryEnabled()) updateWorldBoundUBOs();
}

void Model::updateOctree() {
  // Without a scene the flag stays set, so a change made before attaching still reaches the octree
  // later.
  if (_scene != nullptr && _worldBoundsChanged) {
    _worldBoundsChanged = false;
    _scene->updateOctree(this);
  }
}

void Model::updateWorldBoundUBOs() {
  if (_worldBoundBuffer == nullptr) return;
  // Without world bounds a box around the origin with half extents of 1 is written, so the buffer
  // still holds defined values.
  const Vec3 center = _worldBounds != nullptr ? _worldBounds->center : Vec3(0.F, 0.F, 0.F);
  const Vec3 half = _worldBounds != nullptr ? _worldBounds->halfExtents : Vec3(1.F, 1.F, 1.F);
  writeVec4(_worldBoundBuffer.get(), 0, center.x, center.y, center.z, 0.F);
  writeVec4(_worldBoundBuffer.get(), 16, half.x, half.y, half.z, 1.F);
  _worldBoundBuffer->flush();
}

// ---- bounds ---------------------------------------------------------------------------------------------

void Model::createBoundingShape(const boost::optional<Vec3>& minPos, const boost::optional<Vec3>& maxPos) {
  // Both corners are required; with one missing the existing bounds stay unchanged.
  if (!minPos.has_value() || !maxPos.has_value()) return;
  if (_modelBounds == nullptr) _modelBounds = new geometry::AABB();
  geometry::AABB::fromPoints(*minPos, *maxPos, _modelBounds.get());
  if (_worldBounds == nullptr) _worldBounds = new geometry::AABB();
  // The world bounds start as the untransformed box, until a transform update replaces them.
  // Corners (-1, 0, -1) and (1, 2, 1) give centre (0, 1, 0) and half extents (1, 1, 1).
  geometry::AABB::fromPoints(*minPos, *maxPos, _worldBounds.get());
  _worldBoundsChanged = true;
}

void Model::setBounds(geometry::AABB* world) {
  // The caller's box itself becomes the world bounds, so later transform updates write into it.
  // The model bounds get a copy. Null drops the world bounds and leaves the model bounds as they
  // are.
  _worldBounds = world;
  if (world != nullptr) {
    // The model bounds may not exist yet: make the box they are copied into.
    if (_modelBounds == nullptr) _modelBounds = new geometry::AABB();
    _modelBounds->set(world->center, world->halfExtents);
  }
  _worldBoundsChanged = true;
}

void Model::updateWorldBound() {
  if (_transform == nullptr) return;
  // Unlike updateTransform, this does not ask whether the node changed, so it also serves after
  // the model bounds alone were replaced.
  _transform->updateWorldTransform();
  _localDataUpdated = true;
  updateWorldBoundsFromModelBounds();
}

void Model::updateWorldBoundsForJSSkinningModel(const Vec3& min, const Vec3& max) {
  // Works only on bounds that already exist and are valid; it creates none.
  if (_transform == nullptr || _modelBounds == nullptr || !_modelBounds->valid || _worldBounds == nullptr) return;
  geometry::AABB::fromPoints(min, max, _modelBounds.get());
  // Uses the node's world matrix as it stands, without updating the transform first.
  _modelBounds->transform(_transform->getWorldMatrix(), _worldBounds.get());
  _worldBoundsChanged = true;
}

void Model::updateWorldBoundsForJSBakedSkinningModel(const geometry::AABB& aabb) {
  // The world bounds may not exist yet: make the box the baked bounds are copied into.
  if (_worldBounds == nullptr) _worldBounds = new geometry::AABB();
  // Copies the values, so the caller keeps its box. The model bounds are not touched.
  _worldBounds->set(aabb.center, aabb.halfExtents);
  _worldBoundsChanged = true;
}

// ---- macro patches and pipeline state -------------------------------------------------------------------

std::vector<IMacroPatch> Model::getMacroPatches(int32_t subModelIndex) {
  std::vector<IMacroPatch> patches;
  if (isModelImplementedInJS() && !_isCalledFromJS) {
    // The listeners fill the list through the pointer, which is valid only while emit runs.
    emit<GetMacroPatches>(static_cast<uint32_t>(subModelIndex), &patches);
    _isCalledFromJS = false;
    return patches;
  }
  // Six is the largest number of patches the code below can add.
  patches.reserve(6);
  if (_receiveShadow) patches.push_back(RECEIVE_SHADOW_PATCH);
  if (_useLightProbe) patches.push_back(LIGHT_PROBE_PATCH);
  // Added even when the type is 0, so the macro has an explicit value in each variant.
  patches.push_back({"QN_USE_REFLECTION_PROBE", MacroValue(_reflectionProbeType)});
  if (_lightmap != nullptr) {
    Scene* scene = _node != nullptr ? _node->getScene() : nullptr;
    SceneGlobals* globals = scene != nullptr ? scene->getSceneGlobals() : nullptr;
    // Without a node, scene or globals the lightmap counts as static.
    const bool stationary = globals != nullptr && globals->getBakedWithStationaryMainLight();
    patches.push_back(stationary ? STATIONARY_LIGHTMAP_PATCH : STATIC_LIGHTMAP_PATCH);
    if (globals != nullptr && globals->getBakedWithHighpLightmap()) patches.push_back(HIGHP_LIGHTMAP_PATCH);
  }
  // The flag is inverted because the macro disables what the setting enables.
  patches.push_back({"QN_DISABLE_DIRECTIONAL_LIGHT", MacroValue(!_receiveDirLight)});
  return patches;
}

// A recompile may give the passes other shaders (or the first ones, for a model made before its pipeline):
// the instanced layout follows what they declare, or the sub-model would never join an instanced batch.
void Model::onMacroPatchesStateChanged() {
  for (size_t i = 0; i < _subModels.size(); ++i) {
    if (_subModels[i] == nullptr) continue;  // a gap left by initSubModel
    // The patches go first: the shaders that refreshInstancedAttributes reads depend on them.
    _subModels[i]->onMacroPatchesStateChanged(getMacroPatches(static_cast<int32_t>(i)));
    refreshInstancedAttributes(_subModels[i].get());
  }
}

void Model::onGlobalPipelineStateChanged() {
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr) continue;
    // The patches are unchanged here, but the new pipeline state may bring other shaders, so the
    // instanced layout is checked again.
    subModel->onPipelineStateChanged();
    refreshInstancedAttributes(subModel.get());
  }
}

void Model::onGeometryChanged() {
  for (const auto& subModel : _subModels) {
    if (subModel != nullptr) subModel->onGeometryChanged();
  }
}

void Model::setReflectionProbeType(int32_t val) {
  // Stored before the patches are rebuilt, because getMacroPatches reads it.
  _reflectionProbeType = val;
  for (const auto& subModel : _subModels) {
    if (subModel != nullptr) subModel->setReflectionProbeType(val);
  }
  onMacroPatchesStateChanged();
}

// ---- accessors ------------------------------------------------------------------------------------------

void Model::setReceiveShadow(bool v) {
  // There is no test for an equal value, so each call rebuilds the patches of all sub-models.
  _receiveShadow = v;
  onMacroPatchesStateChanged();
}

void Model::setUseLightProbe(bool v) {
  _useLightProbe = v;
  onMacroPatchesStateChanged();
}

void Model::setReceiveDirLight(bool v) {
  _receiveDirLight = v;
  onMacroPatchesStateChanged();
}

void Model::setReflectionProbeId(int32_t id) {
  _reflectionProbeId = id;
  // The id is also kept as a float in the vector that updateUBOs copies into the local block, so
  // it reaches the shader with the next write of that block.
  _shadowBias.z = static_cast<float>(id);
}

void Model::setReflectionProbeBlendId(int32_t id) {
  _reflectionProbeBlendId = id;
  _shadowBias.w = static_cast<float>(id);
}

// The node gives access to the scene and its lightmap settings, while the transform places the
// model; the two can be different nodes.
void Model::setNode(Node* node) { _node = node; }
void Model::setTransform(Node* node) { _transform = node; }

void Model::setScene(RenderScene* scene) {
  _scene = scene;
  // Leaving a scene requests no write; entering one does.
  if (scene != nullptr) _localDataUpdated = true;
}

// These setters replace the buffer only. Descriptor sets keep their old binding until
// updateAttributesAndBinding runs for the sub-model.
void Model::setLocalBuffer(gfx::Buffer* buffer) { _localBuffer = buffer; }
void Model::setWorldBoundBuffer(gfx::Buffer* buffer) { _worldBoundBuffer = buffer; }
void Model::setLocalSHBuffer(gfx::Buffer* buffer) { _localSHBuffer = buffer; }

void Model::setWorldBounds(geometry::AABB* bounds) {
  _worldBounds = bounds;
  // Lets updateOctree place the model again under the new box.
  _worldBoundsChanged = true;
}

// The world bounds do not follow at once; the next transform update derives them from this box.
void Model::setModelBounds(geometry::AABB* bounds) { _modelBounds = bounds; }

}  // namespace scene
}  // namespace qn
