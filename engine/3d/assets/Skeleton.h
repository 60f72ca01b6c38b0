#pragma once
// qn::Skeleton: the joints that skin a mesh (paths under the skinning root) and one bind pose per joint,
// with the inverted bind poses and a content hash computed once on first request. Meshes key their
// bone-space bounds by the hash.
//
// `Skeleton` (joints, bind poses, inverses and hash computed once).
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "core/assets/Asset.h"
#include "math/Mat4.h"

namespace qn {

class Skeleton final : public Asset {
 public:
  Skeleton() = default;
  ~Skeleton() override = default;

  const std::vector<std::string>& getJoints() const { return _joints; }
  void setJoints(const std::vector<std::string>& joints) { _joints = joints; }
  const std::vector<Mat4>& getBindposes() const { return _bindposes; }
  // New bind poses drop the inverses and the hash of the old ones; both are computed again on next read.
  void setBindposes(const std::vector<Mat4>& bindposes) {
    _bindposes = bindposes;
    _invBindposes = boost::none;
    _hash = 0;
  }

  // The inverse of every bind pose, computed on first request and kept.
  const std::vector<Mat4>& getInverseBindposes();
  // A hash of the bind poses rounded to two decimals (0 means not computed yet); a stored hash is kept.
  uint32_t getHash();
  void setHash(uint32_t hash) { _hash = hash; }

  bool _destroy() override { return Asset::_destroy(); }
  // True when the skeleton has joints and bind poses.
  bool validate() const override { return !_joints.empty() && !_bindposes.empty(); }

  // The text the hash is computed over: each matrix's 16 elements column by column, "%.2f", space-separated,
  // one line per bind pose.
  static std::string hashText(const std::vector<Mat4>& bindposes);
  // MurmurHash3's block step over single signed bytes, seed 666, without the final mix.
  static uint32_t hashBytes(const std::string& text);

 private:
  std::vector<std::string> _joints;
  std::vector<Mat4> _bindposes;
  boost::optional<std::vector<Mat4>> _invBindposes;
  uint32_t _hash{0};
};

}  // namespace qn
