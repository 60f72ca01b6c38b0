#include "scene/Octree.h"

namespace qn {
namespace scene {

const Vec3 DEFAULT_WORLD_MIN_POS{-1024.F, -1024.F, -1024.F};
const Vec3 DEFAULT_WORLD_MAX_POS{1024.F, 1024.F, 1024.F};

}  // namespace scene
}  // namespace qn
