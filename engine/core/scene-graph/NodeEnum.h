#pragma once
// Small enumerations of the scene graph, kept apart so that readers of world transforms (models, lights,
// cameras) need not include the whole node.
#include <cstdint>

namespace qn {

// Which parts of a transform are dirty or changed: a bit set, 7 for all three.
enum class TransformBit : uint32_t {
  NONE = 0,
  POSITION = 1 << 0,
  ROTATION = 1 << 1,
  SCALE = 1 << 2,
  RS = ROTATION | SCALE,
  TRS = POSITION | ROTATION | SCALE,
};

constexpr uint32_t toBits(TransformBit b) { return static_cast<uint32_t>(b); }
constexpr TransformBit operator|(TransformBit a, TransformBit b) {
  return static_cast<TransformBit>(toBits(a) | toBits(b));
}
constexpr TransformBit operator&(TransformBit a, TransformBit b) {
  return static_cast<TransformBit>(toBits(a) & toBits(b));
}

// Space of rotate and translate: 0 local, 1 world; other values move nothing.
enum class NodeSpace : int32_t { LOCAL = 0, WORLD = 1 };

}  // namespace qn
