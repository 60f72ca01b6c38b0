#include "3d/models/SkinningModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/skeletal-animation/JointTransform.h"
#include "base/Log.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/platform/Debug.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {

namespace {
constexpr uint32_t kFloatsPerJoint = 12;
constexpr uint32_t kTextureFloats = SkinningModel::kTextureJoints * kFloatsPerJoint;  // 3,072 floats
constexpr uint32_t kRealTimeJointBinding = 7;

// Four float lanes for the joint bounds (the engine's Mat4 column type). Minimum and maximum are written as
// compare and select, the same choices std::min(lo, a) and std::max(hi, b) make, NaN included.
using Lane = detail::Mat4Lane;
using LaneBits = int32_t __attribute__((vector_size(16)));

inline Lane loadLane(const float* p) { return detail::loadColumn(p); }
inline Lane splat(float v) { return Lane{v, v, v, v}; }
inline Lane absLane(Lane v) {
  const LaneBits bits = reinterpret_cast<LaneBits>(v) & LaneBits{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  return reinterpret_cast<Lane>(bits);
}
inline Lane select(LaneBits mask, Lane yes, Lane no) {
  return reinterpret_cast<Lane>((reinterpret_cast<LaneBits>(yes) & mask) | (reinterpret_cast<LaneBits>(no) & ~mask));
}
// std::min(lo, a): a when a < lo, else lo.
inline Lane minLane(Lane lo, Lane a) { return select(a < lo, a, lo); }
// std::max(hi, b): b when hi < b, else hi.
inline Lane maxLane(Lane hi, Lane b) { return select(hi < b, b, hi); }

// The three packed rows of a joint matrix given by its columns: the upper 3x3 column by column, each
// completed by a translation component (the layout of SkinningModel::packJoint).
struct JointRows {
  Lane r0, r1, r2;
};
inline JointRows rowsOf(Lane c0, Lane c1, Lane c2, Lane c3) {
  return {__builtin_shufflevector(c0, c3, 0, 1, 2, 4), __builtin_shufflevector(c1, c3, 0, 1, 2, 5),
          __builtin_shufflevector(c2, c3, 0, 1, 2, 6)};
}
inline JointRows rowsOf(const Mat4& m) {
  return rowsOf(loadLane(m.m), loadLane(m.m + 4), loadLane(m.m + 8), loadLane(m.m + 12));
}
// The rows of world * bind, where world is given by its columns: each column of the product summed as
// Mat4::multiply sums it, so the floats are those of packJoint(world * bind), without the product's copy.
inline JointRows productRows(Lane w0, Lane w1, Lane w2, Lane w3, const Mat4& bind) {
  // Spelled out per column: as a loop over an array the columns went through the stack.
  auto column = [&](const float* b) {
    const Lane v = loadLane(b);
    return w0 * __builtin_shufflevector(v, v, 0, 0, 0, 0) + w1 * __builtin_shufflevector(v, v, 1, 1, 1, 1) +
           w2 * __builtin_shufflevector(v, v, 2, 2, 2, 2) + w3 * __builtin_shufflevector(v, v, 3, 3, 3, 3);
  };
  const Lane c0 = column(bind.m);
  const Lane c1 = column(bind.m + 4);
  const Lane c2 = column(bind.m + 8);
  const Lane c3 = column(bind.m + 12);
  return rowsOf(c0, c1, c2, c3);
}
inline void storeRows(const JointRows& rows, float* out) {
  std::memcpy(out, &rows.r0, 16);
  std::memcpy(out + 4, &rows.r1, 16);
  std::memcpy(out + 8, &rows.r2, 16);
}

// Writes a joint's three packed rows into every slot it has, skipping slots past their buffer.
void storeJointRowsInSlots(std::vector<std::vector<float>>& dataArray, const SkinningModel::BoundJoint& joint,
                           const JointRows& rows) {
  for (size_t i = 0; i < joint.buffers.size(); ++i) {
    if (joint.buffers[i] >= dataArray.size()) continue;
    std::vector<float>& data = dataArray[joint.buffers[i]];
    const size_t at = static_cast<size_t>(joint.indices[i]) * kFloatsPerJoint;
    if (at + kFloatsPerJoint <= data.size()) storeRows(rows, data.data() + at);
  }
}
// True when the bottom row of the matrix given by its columns is exactly (0, 0, 0, 1), as the scalar
// e[3] == 0 && e[7] == 0 && e[11] == 0 && e[15] == 1 (NaN fails, -0 passes), with one compare.
inline bool affine(Lane c0, Lane c1, Lane c2, Lane c3) {
  const Lane lo = __builtin_shufflevector(c0, c1, 3, 7, 3, 7);
  const Lane hi = __builtin_shufflevector(c2, c3, 3, 7, 3, 7);
  const Lane row = __builtin_shufflevector(lo, hi, 0, 1, 4, 5);
  using Halves = int64_t __attribute__((vector_size(16)));
  const Halves eq = reinterpret_cast<Halves>(row == Lane{0.F, 0.F, 0.F, 1.F});
  return (eq[0] & eq[1]) == -1;
}

// A copy of the skeleton's bind poses as they are now, shared with the models bound earlier to the same
// skeleton while its bind poses have not changed (compared bit for bit), so that the per-frame update of many
// models reads one table, as their joint matrices come from one skeleton. Main thread only, as the models.
std::shared_ptr<const std::vector<Mat4>> sharedBindposes(const Skeleton* skeleton) {
  static std::unordered_map<const Skeleton*, std::weak_ptr<const std::vector<Mat4>>> copies;
  const std::vector<Mat4>& now = skeleton->getBindposes();
  std::shared_ptr<const std::vector<Mat4>> held = copies[skeleton].lock();
  if (held && held->size() == now.size() &&
      (now.empty() || std::memcmp(held->data(), now.data(), now.size() * sizeof(Mat4)) == 0)) {
    return held;
  }
  held = std::make_shared<const std::vector<Mat4>>(now);
  copies[skeleton] = held;
  // Entries whose copies every model has let go (their skeletons may be gone) leave the map.
  for (auto it = copies.begin(); it != copies.end();) {
    it = it->second.expired() ? copies.erase(it) : std::next(it);
  }
  return held;
}

bool floatTexturesSampled(gfx::Device* device) {
  return device != nullptr &&
         gfx::hasFlag(device->getFormatFeatures(gfx::Format::RGBA32F), gfx::FormatFeatureBit::SAMPLED_TEXTURE);
}
}  // namespace

SkinningModel::SkinningModel() { _type = 1; }

SkinningModel::~SkinningModel() = default;

uint32_t SkinningModel::jointsPerBuffer() const {
  return _realTimeTextureMode ? kTextureJoints : pipeline::SkinningJointCapacity::capacity;
}

void SkinningModel::bindSkeleton(Skeleton* skeleton, Node* skinningRoot, Mesh* mesh) {
  for (const BoundJoint& joint : _joints) dropJointTransforms(joint.target);
  _packed = false;
  _bufferIndices.clear();
  _joints.clear();
  _steps.clear();
  _bindposes = nullptr;
  if (skeleton == nullptr || skinningRoot == nullptr || mesh == nullptr) return;

  const std::vector<std::string>& jointPaths = skeleton->getJoints();
  _bindposes = sharedBindposes(skeleton);
  const std::vector<Mat4>& bindposes = *_bindposes;
  _realTimeTextureMode = pipeline::SkinningJointCapacity::capacity < jointPaths.size();
  setTransform(skinningRoot);
  _mesh = mesh;
  const std::vector<IntrusivePtr<geometry::AABB>> bounds = mesh->getBoneSpaceBounds(skeleton);
  const auto& jointMaps = mesh->getStruct().jointMaps;
  const uint32_t bufferCount = jointMaps && !jointMaps->empty() ? static_cast<uint32_t>(jointMaps->size()) : 1U;
  allocateJointBuffers(bufferCount);
  _bufferIndices = mesh->getJointBufferIndices();
  createRealTimeJointTextures();

  // Joints, bind poses and bounds go together: only as many as all three have.
  const size_t count = std::min({jointPaths.size(), bindposes.size(), bounds.size()});
  if (count != jointPaths.size() || count != bindposes.size()) {
    QN_LOGW("SkinningModel: %zu joints, %zu bind poses and %zu bounds; binding %zu", jointPaths.size(),
            bindposes.size(), bounds.size(), count);
  }
  const uint32_t perBuffer = jointsPerBuffer();
  for (size_t j = 0; j < count; ++j) {
    geometry::AABB* box = bounds[j].get();
    Node* target = skinningRoot->getChildByPath(jointPaths[j]);
    if (box == nullptr || target == nullptr) continue;
    BoundJoint joint;
    joint.bounds = box;
    joint.target = target;
    joint.bindpose = bindposes[j];
    joint.transform = acquireJointTransform(target, skinningRoot);
    auto place = [&](uint32_t buffer, uint32_t index) {
      // A slot past the block (or texture) or a buffer that does not exist would be written past its end.
      if (buffer >= _dataArray.size() || index >= perBuffer) {
        QN_LOGW("SkinningModel: joint %zu at %u of buffer %u does not fit (%zu buffers of %u joints); skipped", j,
                index, buffer, _dataArray.size(), perBuffer);
        return;
      }
      if (joint.buffers.empty()) {
        joint.firstBuffer = buffer;
        joint.firstOffset = index * kFloatsPerJoint;
      }
      joint.buffers.push_back(buffer);
      joint.indices.push_back(index);
    };
    if (!jointMaps) {
      place(0, static_cast<uint32_t>(j));
    } else {
      for (uint32_t k = 0; k < jointMaps->size(); ++k) {
        const auto& map = (*jointMaps)[k];
        const auto at = std::find(map.begin(), map.end(), static_cast<uint32_t>(j));
        if (at != map.end()) place(k, static_cast<uint32_t>(at - map.begin()));
      }
    }
    JointStep step;
    step.link = joint.transform.get();
    step.bounds = box;
    step.bindpose = &bindposes[j];
    step.buffer = joint.buffers.empty() ? kNoSlot : joint.buffers.size() > 1 ? kSeveralSlots : joint.firstBuffer;
    step.offset = joint.firstOffset;
    _steps.push_back(step);
    _joints.push_back(std::move(joint));
  }
}

void SkinningModel::allocateJointBuffers(uint32_t count) {
  for (auto& buffer : _jointsUniformBuffers) {
    if (buffer) buffer->destroy();
  }
  _jointsUniformBuffers.clear();
  _dataArray.clear();
  if (_realTimeTextureMode) {
    _dataArray.assign(count, std::vector<float>(kTextureFloats, 0.F));
    return;
  }
  gfx::Device* device = gfx::Device::getInstance();
  for (uint32_t i = 0; i < count; ++i) {
    gfx::BufferInfo info;
    info.usage = gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST;
    info.memUsage = gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST;
    info.size = pipeline::UBOSkinning::size;
    info.stride = pipeline::UBOSkinning::size;
    _jointsUniformBuffers.emplace_back(device != nullptr ? device->createBuffer(info) : nullptr);
    _dataArray.emplace_back(pipeline::UBOSkinning::count, 0.F);
  }
}

void SkinningModel::createRealTimeJointTextures() {
  if (_realTimeJointTexture) {
    for (auto& texture : _realTimeJointTexture->textures) {
      if (texture) texture->destroy();
    }
    _realTimeJointTexture.reset();
  }
  if (!_realTimeTextureMode) return;
  gfx::Device* device = gfx::Device::getInstance();
  if (device == nullptr) return;
  _realTimeJointTexture = std::make_unique<RealTimeJointTextures>();
  const bool floats = floatTexturesSampled(device);
  for (size_t i = 0; i < _dataArray.size(); ++i) {
    gfx::TextureInfo info;
    info.type = gfx::TextureType::TEX2D;
    info.usage = gfx::TextureUsageBit::TRANSFER_SRC | gfx::TextureUsageBit::TRANSFER_DST | gfx::TextureUsageBit::SAMPLED |
                 gfx::TextureUsageBit::STORAGE;
    info.format = floats ? gfx::Format::RGBA32F : gfx::Format::RGBA8;
    info.width = floats ? kTextureJoints : kTextureJoints * 4;
    info.height = 3;
    info.layerCount = 1;
    info.levelCount = 1;
    info.depth = 1;
    _realTimeJointTexture->textures.emplace_back(device->createTexture(info));
  }
  _realTimeJointTexture->staging.assign(kTextureFloats, 0.F);
}

void SkinningModel::releaseJointData() {
  _dataArray.clear();
  if (_realTimeJointTexture) {
    for (auto& texture : _realTimeJointTexture->textures) {
      if (texture) texture->destroy();
    }
    _realTimeJointTexture.reset();
  }
  for (auto& buffer : _jointsUniformBuffers) {
    if (buffer) buffer->destroy();
  }
  _jointsUniformBuffers.clear();
}

std::vector<gfx::Texture*> SkinningModel::getRealTimeJointTextures() const {
  std::vector<gfx::Texture*> out;
  if (_realTimeJointTexture) {
    for (const auto& t : _realTimeJointTexture->textures) out.push_back(t.get());
  }
  return out;
}

void SkinningModel::destroy() {
  bindSkeleton(nullptr, nullptr, nullptr);
  releaseJointData();
  _mesh = nullptr;
  MorphModel::destroy();
}

void SkinningModel::initSubModel(int32_t idx, RenderingSubMesh* subMeshData, Material* mat) {
  if (subMeshData == nullptr) {
    MorphModel::initSubModel(idx, subMeshData, mat);
    return;
  }
  // The input assembler is made over the vertex buffers whose joint indices follow the joint maps.
  gfx::InputAssemblerInfo& ia = subMeshData->getIaInfo();
  const std::vector<gfx::Buffer*> own = ia.vertexBuffers;
  ia.vertexBuffers.clear();
  for (const auto& b : subMeshData->getJointMappedBuffers()) ia.vertexBuffers.push_back(b.get());
  MorphModel::initSubModel(idx, subMeshData, mat);
  subMeshData->getIaInfo().vertexBuffers = own;
}

std::vector<scene::IMacroPatch> SkinningModel::getMacroPatches(int32_t subModelIndex) {
  std::vector<scene::IMacroPatch> patches{{"QN_USE_SKINNING", MacroValue(true)},
                                          {"QN_USE_REAL_TIME_JOINT_TEXTURE", MacroValue(_realTimeTextureMode)}};
  std::vector<scene::IMacroPatch> more = MorphModel::getMacroPatches(subModelIndex);
  patches.insert(patches.end(), more.begin(), more.end());
  return patches;
}

void SkinningModel::_updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes, scene::SubModel* subModel) {
  scene::Pass* pass = subModel != nullptr ? subModel->getPass(0) : nullptr;
  if (pass != nullptr && pass->getBatchingScheme() != scene::BatchingSchemes::NONE) {
    const std::string name = _node != nullptr ? _node->getName() : std::string();
    debug::warnById(3936, name.c_str());
    QN_LOGW("pass batchingScheme is none, %s", name.c_str());
  }
  MorphModel::_updateInstancedAttributes(attributes, subModel);
}

void SkinningModel::updateTransform(uint32_t stamp) {
  Node* root = _transform.get();
  if (root != nullptr && (root->getChangedFlags() != 0 || root->getDirtyFlag() != 0)) {
    root->updateWorldTransform();
    _localDataUpdated = true;
  }
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The running bounds in four lanes (the fourth unused): one min and one max a joint.
  Lane lo{inf, inf, inf, inf};
  Lane hi{-inf, -inf, -inf, -inf};
  // The cache links and nodes are separate heap objects: fetched ahead, the link eight joints ahead and its
  // node (read through the link fetched four joints earlier) four ahead, which hides most of the memory latency
  // the walk would otherwise wait on joint after joint.
  constexpr size_t kLinkAhead = 8;
  constexpr size_t kNodeAhead = 4;
  const JointStep* steps = _steps.data();
  const size_t jointCount = _steps.size();
  for (size_t i = 0; i < jointCount; ++i) {
    if (i + kLinkAhead < jointCount) {
      const auto* link = reinterpret_cast<const char*>(steps[i + kLinkAhead].link);
      if (link != nullptr) {
        for (size_t line = 0; line < sizeof(IJointTransform); line += 64) __builtin_prefetch(link + line);
      }
    }
    if (i + kNodeAhead < jointCount) {
      const IJointTransform* link = steps[i + kNodeAhead].link;
      if (link != nullptr) {
        const Node* node = link->node;
        __builtin_prefetch(&node->getPosition());
        __builtin_prefetch(&node->getRotation());
        // The node's changed-flags words, read first by the walk, are the last members of the node (after
        // its world matrix): a line of their own.
        const auto* end = reinterpret_cast<const char*>(node) + sizeof(Node);
        __builtin_prefetch(end - 1);
        __builtin_prefetch(end - 40);
      }
    }
    const JointStep& step = steps[i];
    const Mat4& world = updateJointWorldMatrix(step.link, static_cast<int32_t>(stamp));
    const float* e = world.m;
    const Lane col0 = loadLane(e);
    const Lane col1 = loadLane(e + 4);
    const Lane col2 = loadLane(e + 8);
    const Lane col3 = loadLane(e + 12);
    // The rows are written while the joint's matrix is in registers; a joint without a link is in the root's
    // own space: its bind pose alone.
    if (step.buffer != kNoSlot) {
      const JointRows rows = step.link != nullptr ? productRows(col0, col1, col2, col3, *step.bindpose) : rowsOf(*step.bindpose);
      if (step.buffer == kSeveralSlots) {
        storeJointRowsInSlots(_dataArray, _joints[i], rows);
      } else if (step.buffer < _dataArray.size()) {
        std::vector<float>& data = _dataArray[step.buffer];
        if (step.offset + kFloatsPerJoint <= data.size()) storeRows(rows, data.data() + step.offset);
      }
    }
    Lane a;
    Lane b;
    if (affine(col0, col1, col2, col3)) {
      // Joint matrices are products of node transforms, so affine: the box's general transform (with its
      // perspective divide by exactly 1) reduces to the moved centre plus the absolute matrix times the half
      // extents. Written on columns, each sum in the scalar form's order, so the values are the same.
      const Vec3& c = step.bounds->center;
      const Vec3& h = step.bounds->halfExtents;
      const Lane centre = col0 * splat(c.x) + col1 * splat(c.y) + col2 * splat(c.z) + col3;
      const Lane half = absLane(col0) * splat(h.x) + absLane(col1) * splat(h.y) + absLane(col2) * splat(h.z);
      a = centre - half;
      b = centre + half;
    } else {
      geometry::AABB moved;
      step.bounds->transform(world, &moved);
      Vec3 va;
      Vec3 vb;
      moved.getBoundary(&va, &vb);
      a = Lane{va.x, va.y, va.z, 0.F};
      b = Lane{vb.x, vb.y, vb.z, 0.F};
    }
    lo = minLane(lo, a);
    hi = maxLane(hi, b);
  }
  _packedStamp = stamp;
  _packed = true;
  Vec3 low(lo[0], lo[1], lo[2]);
  Vec3 high(hi[0], hi[1], hi[2]);
  if (_steps.empty()) {
    // No bound joint moves anything: the mesh's own bounds, never infinite ones.
    if (_mesh == nullptr || _mesh->getMinPosition() == nullptr || _mesh->getMaxPosition() == nullptr) return;
    low = *_mesh->getMinPosition();
    high = *_mesh->getMaxPosition();
  }
  if (root != nullptr) updateWorldBoundsForJSSkinningModel(low, high);
}

void SkinningModel::packBoundJoint(const BoundJoint& joint, const Mat4* world) {
  if (joint.buffers.empty()) return;
  const Mat4& bind = joint.bindpose;
  if (world == nullptr) {
    storeJointRowsInSlots(_dataArray, joint, rowsOf(bind));
    return;
  }
  const float* e = world->m;
  storeJointRowsInSlots(_dataArray, joint, productRows(loadLane(e), loadLane(e + 4), loadLane(e + 8), loadLane(e + 12), bind));
}

void SkinningModel::updateUBOs(uint32_t stamp) {
  MorphModel::updateUBOs(stamp);
  // Packed by updateTransform of this stamp already; otherwise from the links' last matrices.
  if (!_packed || _packedStamp != stamp) {
    for (const BoundJoint& joint : _joints) packBoundJoint(joint, joint.transform ? &joint.transform->world : nullptr);
  }
  gfx::Device* device = gfx::Device::getInstance();
  if (_realTimeTextureMode) {
    if (!_realTimeJointTexture || device == nullptr) return;
    for (size_t t = 0; t < _realTimeJointTexture->textures.size() && t < _dataArray.size(); ++t) {
      gfx::Texture* texture = _realTimeJointTexture->textures[t].get();
      if (texture == nullptr) continue;
      // Three rows of 256 float4: row r holds float4 r of every joint.
      const std::vector<float>& data = _dataArray[t];
      std::vector<float>& staging = _realTimeJointTexture->staging;
      for (uint32_t j = 0; j < kTextureJoints; ++j) {
        for (uint32_t r = 0; r < 3; ++r) {
          std::memcpy(staging.data() + (r * kTextureJoints + j) * 4, data.data() + (3 * j + r) * 4, 16);
        }
      }
      const uint32_t width = texture->getWidth();
      gfx::BufferTextureCopy region;
      region.buffOffset = 0;
      region.buffStride = width;
      region.buffTexHeight = 3;
      region.texOffset = {0, 0, 0};
      region.texExtent = {width, 3, 1};
      region.texSubres.mipLevel = 0;
      region.texSubres.baseArrayLayer = 0;
      region.texSubres.layerCount = 1;
      const auto* bytes = reinterpret_cast<const uint8_t*>(staging.data());
      device->copyBuffersToTexture(&bytes, texture, &region, 1);
    }
  } else {
    for (size_t i = 0; i < _jointsUniformBuffers.size() && i < _dataArray.size(); ++i) {
      if (_jointsUniformBuffers[i]) _jointsUniformBuffers[i]->update(_dataArray[i].data(), _jointsUniformBuffers[i]->getSize());
    }
  }
}

void SkinningModel::_updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) {
  MorphModel::_updateLocalDescriptors(subModelIndex, descriptorSet);
  if (descriptorSet == nullptr || subModelIndex < 0 || static_cast<size_t>(subModelIndex) >= _bufferIndices.size()) return;
  const uint32_t b = _bufferIndices[subModelIndex];
  if (!_realTimeTextureMode) {
    if (b < _jointsUniformBuffers.size() && _jointsUniformBuffers[b]) {
      descriptorSet->bindBuffer(pipeline::UBOSkinning::BINDING, _jointsUniformBuffers[b].get(), 0);
    } else {
      QN_LOGW("SkinningModel: sub-model %d reads joint buffer %u of %zu", subModelIndex, b, _jointsUniformBuffers.size());
    }
    return;
  }
  if (!_realTimeJointTexture || b >= _realTimeJointTexture->textures.size() || !_realTimeJointTexture->textures[b]) return;
  descriptorSet->bindTexture(kRealTimeJointBinding, _realTimeJointTexture->textures[b].get(), 0);
  gfx::SamplerInfo info;
  info.minFilter = gfx::Filter::POINT;
  info.magFilter = gfx::Filter::POINT;
  info.mipFilter = gfx::Filter::NONE;
  info.addressU = gfx::Address::CLAMP;
  info.addressV = gfx::Address::CLAMP;
  info.addressW = gfx::Address::CLAMP;
  info.maxAnisotropy = 0;
  info.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  if (gfx::Device* device = gfx::Device::getInstance()) descriptorSet->bindSampler(kRealTimeJointBinding, device->getSampler(info), 0);
}

}  // namespace qn
