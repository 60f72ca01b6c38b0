#pragma once
// Layer bits of nodes and of camera visibility masks. Masks are plain 32-bit sets of these bits; script
// builds them with "Layers.makeMaskInclude" / "makeMaskExclude".
#include <cstdint>

namespace qn {

class Layers final {
 public:
  enum class Enum : uint32_t {
    NONE = 0,
    IGNORE_RAYCAST = 1u << 20,
    GIZMOS = 1u << 21,
    EDITOR = 1u << 22,
    UI_3D = 1u << 23,
    SCENE_GIZMO = 1u << 24,
    UI_2D = 1u << 25,
    PROFILER = 1u << 28,
    DEFAULT = 1u << 30,  // the layer of a new node
    ALL = 0xffffffffu,
  };

  Layers() = delete;
};

}  // namespace qn
