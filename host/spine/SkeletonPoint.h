#pragma once
// The runtime's two-component point: what bone transforms and point attachments hand out (a world
// position, a local offset). A plain record of two floats, 8 bytes, copied whole.

namespace spine {

struct SkeletonPoint {
  float x{0.F};
  float y{0.F};
};

}  // namespace spine
