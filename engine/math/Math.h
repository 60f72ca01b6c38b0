#pragma once
// All math value types.
#include "math/Color.h"
#include "math/Geometry.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/MathUtil.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
