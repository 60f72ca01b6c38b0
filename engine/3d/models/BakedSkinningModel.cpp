/*
 * Feeds a skinned mesh whose joint matrices are read from a baked texture, passing on what script
 * supplies. bindSkeleton makes the uniform buffer for the texture info, and syncDataForJS uploads
 * into that buffer only if it already exists, so binding comes first. After that, updateTransform
 * picks the precomputed box of the current frame, and updateUBOs passes the frame on.
 * _instAnimInfoIdx selects the route: 0 or above writes the instanced attribute, -1 uploads the
 * shared animation block.
 */
#include "3d/models/BakedSkinningModel.h"

#include <cmath>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/misc/TypedArrayHelpers.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "scene/SubModel.h"

namespace qn {

namespace {
// Texture and sampler share this slot, and syncDataForJS and _updateLocalDescriptors must agree on
// it.
constexpr uint32_t kJointTextureBinding = 7;
}  // namespace

BakedSkinningModel::BakedSkinningModel() : _jointTextureInfo(scene::newFloatArray(4)) { _type = 2; }

BakedSkinningModel::~BakedSkinningModel() = default;

void BakedSkinningModel::jointTextureInfo(float out[4]) const {
  for (uint32_t i = 0; i < 4; ++i) out[i] = _jointTextureInfo.get(i);
}

void BakedSkinningModel::bindSkeleton(Skeleton* skeleton, Node* skinningRoot, Mesh* mesh) {
  _skeleton = skeleton;
  _mesh = mesh;
  if (skeleton == nullptr || skinningRoot == nullptr || mesh == nullptr) return;
  setTransform(skinningRoot);
  // The buffer's size does not depend on the skeleton, so a later bind reuses it.
  if (_jointsTextureInfoBuffer != nullptr) return;
  gfx::Device* device = gfx::Device::getInstance();
  if (device == nullptr) return;
  gfx::BufferInfo info;
  info.usage = gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST;
  info.memUsage = gfx::MemoryUsageBit::DEVICE;
  info.size = pipeline::UBOSkinning::size;
  info.stride = pipeline::UBOSkinning::size;
  _jointsTextureInfoBuffer = device->createBuffer(info);
}

void BakedSkinningModel::syncAnimInfoForJS(gfx::Buffer* buffer, const TypedArrayTemp<float>& data,
                                           const TypedArrayTemp<uint8_t>& dirty) {
  _animInfoBuffer = buffer;
  _animInfoData = data;
  _animInfoDirty = dirty;
}

void BakedSkinningModel::syncDataForJS(const std::vector<boost::optional<geometry::AABB>>& boundsInfo,
                                       const boost::optional<geometry::AABB>& modelBound, float x, float y, float z,
                                       float w, gfx::Texture* texture, const TypedArrayTemp<float>& animInfo) {
  // getAnimInfoBounds hands out this very vector, so a caller may pass it back; the copy is then
  // skipped.
  if (&boundsInfo != &_animBounds) _animBounds = boundsInfo;
  if (modelBound) {
    // A model whose box was released earlier keeps none: there is nothing to write into.
    if (_modelBounds != nullptr) _modelBounds->set(modelBound->center, modelBound->halfExtents);
  } else {
    // Dropping the box is lasting here: later calls with a bound, and updateModelBounds, then
    // leave the model without one.
    _modelBounds = nullptr;
  }
  if (_jointTextureInfo.empty()) _jointTextureInfo = scene::newFloatArray(4);
  _jointTextureInfo.set(0, x);
  _jointTextureInfo.set(1, y);
  _jointTextureInfo.set(2, z);
  _jointTextureInfo.set(3, w);
  _animInfoData = animInfo;

  _jointTexture = std::make_unique<JointTextureHandle>();
  _jointTexture->pixelOffset = 0;
  _jointTexture->texture = texture;

  // Reads both _jointTextureInfo and _animInfoData, so it has to follow their assignment above.
  updateInstancedJointTextureInfo();
  if (_jointsTextureInfoBuffer != nullptr) {
    float info[4];
    jointTextureInfo(info);
    _jointsTextureInfoBuffer->update(info, sizeof(info));
  }
  // Descriptor sets that are already filled would otherwise keep the previous texture. The sampler
  // does not depend on the texture and needs no rebinding.
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr || subModel->getDescriptorSet() == nullptr) continue;
    subModel->getDescriptorSet()->bindTexture(kJointTextureBinding, texture, 0);
  }
}

void BakedSkinningModel::updateModelBounds(geometry::AABB* bounds) {
  if (bounds == nullptr || _modelBounds == nullptr) return;
  _modelBounds->valid = true;
  _modelBounds->set(bounds->center, bounds->halfExtents);
}

void BakedSkinningModel::updateInstancedJointTextureInfo() {
  // A negative index means there is no instanced attribute to write, and it must not reach the
  // cast to size_t.
  if (_subModels.empty() || _instAnimInfoIdx < 0) return;
  const auto at = static_cast<size_t>(_instAnimInfoIdx);
  const float frame = _animInfoData.get(0);
  const float joints = _jointTextureInfo.get(1);
  const float offset = _jointTextureInfo.get(2);
  for (const auto& subModel : _subModels) {
    if (subModel == nullptr) continue;
    std::vector<TypedArray>& views = subModel->getInstancedAttributeBlock()->views;
    // A sub-model laid out with fewer instanced attributes has no such view.
    if (views.empty() || at >= views.size()) continue;
    // With frame 12 and texture info (256, 40, 0.5, 1), the view receives 12, 40, 0.5; info
    // elements 0 and 3 are not written.
    setTypedArrayElement(views[at], 0, frame);
    setTypedArrayElement(views[at], 1, joints);
    setTypedArrayElement(views[at], 2, offset);
  }
}

void BakedSkinningModel::destroy() {
  _animBounds.clear();
  // Only this buffer was created by the model, so only it is destroyed; the texture and the
  // animation buffer came from the caller. Clearing the pointer lets bindSkeleton make a new one.
  if (_jointsTextureInfoBuffer != nullptr) {
    _jointsTextureInfoBuffer->destroy();
    _jointsTextureInfoBuffer = nullptr;
  }
  _jointTexture.reset();
  MorphModel::destroy();
}

std::vector<scene::IMacroPatch> BakedSkinningModel::getMacroPatches(int32_t subModelIndex) {
  std::vector<scene::IMacroPatch> patches = MorphModel::getMacroPatches(subModelIndex);
  patches.push_back({"QN_USE_SKINNING", MacroValue(true)});
  patches.push_back({"QN_USE_BAKED_ANIMATION", MacroValue(true)});
  return patches;
}

void BakedSkinningModel::_updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes,
                                                    scene::SubModel* subModel) {
  MorphModel::_updateInstancedAttributes(attributes, subModel);
  // One index serves the whole model, so the sub-model handled last sets it for all; a null one
  // resets it to -1.
  _instAnimInfoIdx = subModel != nullptr ? subModel->getInstancedAttributeIndex(kJointAnimInfoAttribute) : -1;
  updateInstancedJointTextureInfo();
}

void BakedSkinningModel::updateTransform(uint32_t stamp) {
  MorphModel::updateTransform(stamp);
  // The base result stands until script reports the animation uploaded and there are per-frame
  // boxes to choose from.
  if (!_isUploadedAnim || _animBounds.empty()) return;
  const float frame = std::round(_animInfoData.get(0));  // halves away from zero
  // Negative, non-finite and past-the-end frames keep the model's own result.
  if (!(frame >= 0.F) || frame >= static_cast<float>(_animBounds.size())) return;
  const boost::optional<geometry::AABB>& bounds = _animBounds[static_cast<size_t>(frame)];
  if (!bounds || _worldBounds == nullptr || _transform == nullptr) return;
  bounds->transform(_transform->getWorldMatrix(), _worldBounds.get());
  _worldBoundsChanged = true;
}

void BakedSkinningModel::updateUBOs(uint32_t stamp) {
  MorphModel::updateUBOs(stamp);
  if (_subModels.empty()) return;
  // Instanced sub-models get the frame on every call, whatever the dirty byte says, and the block
  // is not uploaded. Elements 1 and 2 stay as updateInstancedJointTextureInfo left them.
  if (_instAnimInfoIdx >= 0) {
    const auto at = static_cast<size_t>(_instAnimInfoIdx);
    const float frame = _animInfoData.get(0);
    for (const auto& subModel : _subModels) {
      if (subModel == nullptr) continue;
      std::vector<TypedArray>& views = subModel->getInstancedAttributeBlock()->views;
      if (at < views.size()) setTypedArrayElement(views[at], 0, frame);
    }
    return;
  }
  if (_animInfoDirty.get(0) == 0) return;
  if (_animInfoBuffer != nullptr && _animInfoData.data() != nullptr) {
    _animInfoBuffer->update(_animInfoData.data(), _animInfoData.byteLength());
  }
  // Clearing the byte stops later calls from uploading unchanged floats until it is set again.
  _animInfoDirty.set(0, 0);
}

void BakedSkinningModel::_updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) {
  MorphModel::_updateLocalDescriptors(subModelIndex, descriptorSet);
  if (descriptorSet == nullptr) return;
  if (_jointsTextureInfoBuffer != nullptr) {
    descriptorSet->bindBuffer(pipeline::UBOSkinningTexture::BINDING, _jointsTextureInfoBuffer.get(), 0);
  }
  if (_animInfoBuffer != nullptr) {
    descriptorSet->bindBuffer(pipeline::UBOSkinningAnimation::BINDING, _animInfoBuffer.get(), 0);
  }
  // The handle exists only between syncDataForJS and destroy; before that the buffers above may be
  // bound without a texture.
  if (_jointTexture == nullptr) return;
  descriptorSet->bindTexture(kJointTextureBinding, _jointTexture->texture, 0);
  gfx::SamplerInfo info;
  // Texels hold matrix data, so they must be read exactly as stored; linear filtering would blend
  // neighbouring values into wrong matrices.
  info.minFilter = gfx::Filter::POINT;
  info.magFilter = gfx::Filter::POINT;
  info.mipFilter = gfx::Filter::NONE;
  info.addressU = gfx::Address::CLAMP;
  info.addressV = gfx::Address::CLAMP;
  info.addressW = gfx::Address::CLAMP;
  info.maxAnisotropy = 0;
  info.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  if (gfx::Device* device = gfx::Device::getInstance()) {
    descriptorSet->bindSampler(kJointTextureBinding, device->getSampler(info), 0);
  }
}

}  // namespace qn
