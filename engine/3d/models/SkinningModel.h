#pragma once
// qn::SkinningModel: a mesh deformed by a skeleton whose joints are live scene nodes. Every frame each joint's
// matrix relative to the skinning root (from the shared joint transform cache) times its bind pose is packed
// as three float4 rows, into the "QNSkinning" uniform block or, for skeletons larger than the block holds,
// into small float textures; the model's bounds come from the joints' bone-space bounds. Joint and buffer
// indices that do not fit the buffers or textures are skipped with a warning, never written past them.
//
// `SkinningModel` (joints bound under a skinning root, per-frame joint matrices from the joint cache times
// the bind poses (a copy taken at binding, shared by the models bound to the same skeleton while its bind
// poses are unchanged) packed as three float4 rows into "QNSkinning" uniform buffers, or into 256 x 3 joint
// textures above the joint capacity; joint maps spread joints over buffers; bounds from the bone-space
// bounds, the mesh's own without bound joints).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "3d/models/MorphModel.h"
#include "math/Mat4.h"

namespace qn {

class Mesh;
class Node;
class Skeleton;
class IJointTransform;

namespace gfx {
class Buffer;
class Texture;
}  // namespace gfx

namespace geometry {
class AABB;
}  // namespace geometry

class SkinningModel : public MorphModel {
 public:
  struct BoundJoint {
    geometry::AABB* bounds{nullptr};  // kept alive by the mesh's bone-space bounds cache
    Node* target{nullptr};
    Mat4 bindpose;
    IntrusivePtr<IJointTransform> transform;
    std::vector<uint32_t> buffers;
    std::vector<uint32_t> indices;
    // The first (usually only) slot inline, so packing reads no list: buffer and float offset.
    uint32_t firstBuffer{0};
    uint32_t firstOffset{0};
  };
  // Joints per texture row set in texture mode.
  static constexpr uint32_t kTextureJoints = 256;

  SkinningModel();
  ~SkinningModel() override;

  // Binds the joints under skinningRoot; any null argument only clears the earlier joints (their buffers and
  // textures stay).
  void bindSkeleton(Skeleton* skeleton, Node* skinningRoot, Mesh* mesh);

  void destroy() override;
  void initSubModel(int32_t idx, RenderingSubMesh* subMeshData, Material* mat) override;
  std::vector<scene::IMacroPatch> getMacroPatches(int32_t subModelIndex) override;
  void _updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes, scene::SubModel* subModel) override;  // NOLINT
  void updateTransform(uint32_t stamp) override;
  void updateUBOs(uint32_t stamp) override;
  void _updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) override;  // NOLINT

  bool isRealTimeTextureMode() const { return _realTimeTextureMode; }
  const std::vector<BoundJoint>& getBoundJoints() const { return _joints; }
  const std::vector<uint32_t>& getBufferIndices() const { return _bufferIndices; }
  const std::vector<std::vector<float>>& getJointData() const { return _dataArray; }
  const std::vector<IntrusivePtr<gfx::Buffer>>& getJointUniformBuffers() const { return _jointsUniformBuffers; }
  std::vector<gfx::Texture*> getRealTimeJointTextures() const;

  // The 12 floats of one joint: the upper 3x3 column by column, each completed by a translation component.
  static void packJoint(const Mat4& m, float* out) {
    const float rows[12] = {m.m[0], m.m[1], m.m[2], m.m[12], m.m[4], m.m[5], m.m[6], m.m[13], m.m[8], m.m[9], m.m[10], m.m[14]};
    std::memcpy(out, rows, sizeof(rows));
  }

 private:
  void allocateJointBuffers(uint32_t count);
  void createRealTimeJointTextures();
  void releaseJointData();
  // Packs one joint's matrix (null: the root's own space) times its bind pose into every slot it has.
  void packBoundJoint(const BoundJoint& joint, const Mat4* world);
  // Joints a buffer holds: the block's capacity in uniform mode, 256 in texture mode.
  uint32_t jointsPerBuffer() const;

  // What the per-frame update reads of a bound joint, one record per entry of _joints, packed so that the loop
  // over every joint of every model reads two joints a cache line instead of a BoundJoint's two and a half
  // lines a joint.
  struct JointStep {
    IJointTransform* link{nullptr};  // held by the BoundJoint
    const geometry::AABB* bounds{nullptr};
    const Mat4* bindpose{nullptr};  // in _bindposes
    uint32_t buffer{0};  // the only slot's buffer and float offset, when there is exactly one slot
    uint32_t offset{0};
  };
  // Slot count of a step: none, one (buffer and offset above) or several (the BoundJoint's lists).
  static constexpr uint32_t kNoSlot = ~0U;
  static constexpr uint32_t kSeveralSlots = ~0U - 1;

  struct RealTimeJointTextures {
    std::vector<IntrusivePtr<gfx::Texture>> textures;
    std::vector<float> staging;  // 3 rows of 256 float4
  };

  std::vector<uint32_t> _bufferIndices;
  std::vector<IntrusivePtr<gfx::Buffer>> _jointsUniformBuffers;
  std::vector<BoundJoint> _joints;
  std::vector<JointStep> _steps;
  // The skeleton's bind poses when bound, shared by the models bound to the same ones.
  std::shared_ptr<const std::vector<Mat4>> _bindposes;
  std::vector<std::vector<float>> _dataArray;
  bool _realTimeTextureMode{false};
  std::unique_ptr<RealTimeJointTextures> _realTimeJointTexture;
  IntrusivePtr<Mesh> _mesh;  // the bound mesh: its bounds cache keeps the joints' boxes
  // updateTransform packs the rows while each joint's matrix is at hand; updateUBOs of the same stamp then
  // only uploads. Any other order packs again from the cached links, as before.
  uint32_t _packedStamp{0};
  bool _packed{false};
};

}  // namespace qn
