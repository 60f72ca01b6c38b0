#pragma once
// A box given by its two corners, as the octree settings and queries take it from script. The corners are
// kept as given (never reordered).
#include "math/Vec3.h"

namespace qn {
namespace scene {

struct BBox {
  Vec3 min;
  Vec3 max;
};

}  // namespace scene
}  // namespace qn
