#pragma once
// qn::Render2dLayout: one vertex of the 2D vertex format (position, uv, colour; nine floats, 36 bytes), in the
// order and widths of the batcher's default attributes "a_position", "a_texCoord" and "a_color".
#include <cstddef>

#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace qn {

struct Render2dLayout {
  Vec3 position;
  Vec2 uv;
  Vec4 color;
};
static_assert(sizeof(Render2dLayout) == 36, "a 2D vertex is nine floats");
static_assert(offsetof(Render2dLayout, uv) == 12 && offsetof(Render2dLayout, color) == 20, "2D vertex offsets");

}  // namespace qn
