#pragma once
// The values scripts give material properties: one value of one kind (MaterialProperty), and a material's
// per-pass store of them (MaterialPropertyVariant: one value or a list). Texture alternatives hold a
// reference; assigning another value releases it.
#include <cstdint>
#include <vector>

#include <boost/variant2/variant.hpp>

#include "base/RefCounted.h"
#include "core/assets/TextureBase.h"
#include "math/Color.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {

using MaterialProperty =
    boost::variant2::variant<boost::variant2::monostate, float, int32_t, Vec2, Vec3, Vec4, Color, Mat3, Mat4,
                             Quaternion, IntrusivePtr<TextureBase>, IntrusivePtr<gfx::Texture>>;
using MaterialPropertyList = std::vector<MaterialProperty>;
using MaterialPropertyVariant =
    boost::variant2::variant<boost::variant2::monostate, MaterialProperty, MaterialPropertyList>;

}  // namespace qn
