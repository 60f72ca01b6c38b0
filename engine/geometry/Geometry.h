#pragma once
// All geometry shapes.
#include "geometry/AABB.h"
#include "geometry/Capsule.h"
#include "geometry/Enums.h"
#include "geometry/Frustum.h"
#include "geometry/Plane.h"
#include "geometry/Ray.h"
#include "geometry/Sphere.h"
#include "geometry/Spline.h"
