#pragma once
// Numbers every render-graph source shares, kept in one place so that no two sources can disagree: the id
// that stands for "none" (no vertex, layout, phase, slot or light offset), the scene flags of a scene vertex
// (script passes the same values), the culling flags the builders give it, and a camera's clear flags as the
// culling and the built-in passes read them.
#include <cstdint>

namespace qn {
namespace render {

constexpr uint32_t kNoVertex = 0xFFFFFFFFU;

// What a scene vertex draws and how; the values are the script's.
struct SceneFlags final {
  static constexpr uint32_t OPAQUE = 0x1;
  static constexpr uint32_t MASK = 0x2;
  static constexpr uint32_t BLEND = 0x4;
  static constexpr uint32_t SHADOW_CASTER = 0x8;  // the scene draws shadow casters into a light's shadow map
  static constexpr uint32_t UI = 0x10;
  static constexpr uint32_t REFLECTION_PROBE = 0x2000;
  static constexpr uint32_t GPU_DRIVEN = 0x4000;
  static constexpr uint32_t NON_BUILTIN = 0x8000;  // the builders write no built-in constants
  // The flags for which the culling gathers the scene's models.
  static constexpr uint32_t DRAWN = OPAQUE | MASK | BLEND | SHADOW_CASTER | REFLECTION_PROBE;
};

// A scene vertex's culling flags: by the camera, by its light's frustum, and by its shading light too.
constexpr uint32_t kCullByCamera = 0x1;
constexpr uint32_t kCullByLightFrustum = 0x2;
constexpr uint32_t kCullByShadingLight = 0x4;

// A camera's clear flags beyond colour, depth and stencil (1, 2, 4): the skybox.
constexpr uint32_t kClearSkybox = 0x8;

}  // namespace render
}  // namespace qn
