#pragma once
// qn::BakedSkinningModel: a skinned mesh whose joint matrices were baked frame by frame into a joint texture.
// Script owns the animation (clip, frame, where the clip lies in the texture) and shares a small animation
// block with the model; the model binds the texture and two small blocks to every sub-model, writes the
// current frame into the instanced "a_jointAnimInfo" attribute of instanced sub-models, uploads the block when
// script marks it dirty, and takes each frame's world bounds from a precomputed list. The script arrays it
// reads are held (rooted) here, so they stay valid while the model uses them.
//
// `BakedSkinningModel` (joints baked into a texture by script: binds that texture and the "QNSkinningTexture"
// and "QNSkinningAnimation" blocks per sub-model, writes the current frame into the instanced
// "a_jointAnimInfo" attribute or uploads the shared animation block when script marks it dirty, world bounds
// from per-frame bounds once script reports them uploaded; the script arrays it reads are held while it uses
// them).
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/optional.hpp>

#include "3d/models/MorphModel.h"
#include "bindings/manual/jsb_conversions_typed_array.h"
#include "geometry/AABB.h"

namespace qn {

class Mesh;
class Node;
class Skeleton;

namespace gfx {
class Buffer;
class Texture;
}  // namespace gfx

// Where a clip lies in a baked joint texture; the texture is not retained by the handle.
struct JointTextureHandle {
  uint32_t pixelOffset{0};
  gfx::Texture* texture{nullptr};
};

class BakedSkinningModel : public MorphModel {
 public:
  static constexpr const char* kJointAnimInfoAttribute = "a_jointAnimInfo";

  BakedSkinningModel();
  ~BakedSkinningModel() override;

  // Stores skeleton and mesh (null included); with all three present the root becomes the transform node and
  // the joint texture info buffer is made once.
  void bindSkeleton(Skeleton* skeleton, Node* skinningRoot, Mesh* mesh);
  // The script's animation block: the buffer it is uploaded to, its floats (float 0 = current frame) and the
  // dirty byte script sets when the floats changed.
  void syncAnimInfoForJS(gfx::Buffer* buffer, const TypedArrayTemp<float>& data, const TypedArrayTemp<uint8_t>& dirty);
  void syncDataForJS(const std::vector<boost::optional<geometry::AABB>>& boundsInfo,
                     const boost::optional<geometry::AABB>& modelBound, float x, float y, float z, float w,
                     gfx::Texture* texture, const TypedArrayTemp<float>& animInfo);
  void updateModelBounds(geometry::AABB* bounds);
  void setUploadedAnimForJS(bool value) { _isUploadedAnim = value; }
  void updateInstancedJointTextureInfo();

  void destroy() override;
  std::vector<scene::IMacroPatch> getMacroPatches(int32_t subModelIndex) override;
  void _updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes, scene::SubModel* subModel) override;  // NOLINT
  void updateTransform(uint32_t stamp) override;
  void updateUBOs(uint32_t stamp) override;
  void _updateLocalDescriptors(int32_t subModelIndex, gfx::DescriptorSet* descriptorSet) override;  // NOLINT

  gfx::Buffer* getJointTextureInfoBuffer() const { return _jointsTextureInfoBuffer.get(); }
  const TypedArrayTemp<float>& getJointTextureInfo() const { return _jointTextureInfo; }
  const JointTextureHandle* getJointTexture() const { return _jointTexture.get(); }
  gfx::Buffer* getAnimInfoBuffer() const { return _animInfoBuffer.get(); }
  const std::vector<boost::optional<geometry::AABB>>& getAnimInfoBounds() const { return _animBounds; }
  int32_t getInstAnimInfoIndex() const { return _instAnimInfoIdx; }
  Skeleton* getSkeleton() const { return _skeleton.get(); }
  Mesh* getMesh() const { return _mesh.get(); }
  bool isUploadedAnim() const { return _isUploadedAnim; }

 private:
  // The joint texture info as four floats (zeros where the script array is missing).
  void jointTextureInfo(float out[4]) const;

  IntrusivePtr<gfx::Buffer> _jointsTextureInfoBuffer;
  TypedArrayTemp<float> _jointTextureInfo;
  std::unique_ptr<JointTextureHandle> _jointTexture;
  // Script's: held so the block and the floats outlive the model's use of them.
  IntrusivePtr<gfx::Buffer> _animInfoBuffer;
  TypedArrayTemp<float> _animInfoData;
  TypedArrayTemp<uint8_t> _animInfoDirty;
  std::vector<boost::optional<geometry::AABB>> _animBounds;
  int32_t _instAnimInfoIdx{-1};
  IntrusivePtr<Skeleton> _skeleton;
  IntrusivePtr<Mesh> _mesh;
  bool _isUploadedAnim{false};
};

}  // namespace qn
