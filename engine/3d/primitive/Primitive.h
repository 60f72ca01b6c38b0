#pragma once
// Procedural shapes as plain geometry for MeshUtils::createMesh: Y up, centred on the origin, indexed triangle
// lists wound counter-clockwise seen from the normals' side. Segment counts below 1 are raised to 1; a shape
// whose vertex count would not fit 32-bit indices is refused (empty geometry and a log line).
#include <cstdint>

#include <boost/optional.hpp>
#include <boost/variant2/variant.hpp>

#include "3d/misc/CreateMesh.h"

namespace qn {

struct IGeometryOptions {
  bool includeNormal{true};
  bool includeUV{true};
};

struct IBoxShapeOptions : IGeometryOptions {
  boost::optional<float> width;
  boost::optional<float> height;
  boost::optional<float> length;
  boost::optional<uint32_t> widthSegmentCount;
  boost::optional<uint32_t> heightSegmentCount;
  boost::optional<uint32_t> lengthSegmentCount;
};

struct IPlaneShapeOptions : IGeometryOptions {
  float width{10.F};
  float length{10.F};
  uint32_t widthSegmentCount{10};
  uint32_t lengthSegmentCount{10};
};

struct ISphereShapeOptions : IGeometryOptions {
  uint32_t segmentCount{32};
};

struct ITorusShapeOptions : IGeometryOptions {
  uint32_t tubeSegmentCount{32};
  uint32_t ringSegmentCount{32};
  float sweepRadians{6.2831855F};
};

struct ICapsuleShapeOptions : IGeometryOptions {
  uint32_t radialSegmentCount{32};
  uint32_t heightSegmentCount{32};
  float sweepRadians{6.2831855F};
};

struct ICylinderShapeOptions : IGeometryOptions {
  uint32_t radialSegmentCount{32};
  uint32_t heightSegmentCount{1};
  bool withCaps{true};
  float sweepRadians{6.2831855F};
};

// The cone's record is read as a cylinder's.
struct IConeShapeOptions : ICylinderShapeOptions {};

// A slot of the option union that no kind reads.
struct IUnusedShapeOptions {};

enum class PrimitiveShape : uint32_t { BOX, SPHERE, CYLINDER, CONE, CAPSULE, TORUS, PLANE, QUAD };

// One option record for the dispatcher. The fourth slot carries the plane's own record (the plane takes it
// as well as the common one).
using PrimitiveShapeOptions =
    boost::variant2::variant<IGeometryOptions, IBoxShapeOptions, ICapsuleShapeOptions, IPlaneShapeOptions,
                             ICylinderShapeOptions, IConeShapeOptions, IUnusedShapeOptions, ISphereShapeOptions,
                             ITorusShapeOptions>;

// The geometry of a shape kind with the dispatcher's fixed sizes (sphere radius 0.5; cylinder radii 0.5 and
// height 2; cone radius 0.5 and height 1; capsule radii 0.5 and height 2; torus 0.4 and 0.1). Kinds above 7
// build the default box. A record of another kind's type throws boost::variant2::bad_variant_access: a
// caller's programming error, which the script binding turns into a script error.
IGeometry buildPrimitiveGeometry(uint32_t kind, const boost::optional<PrimitiveShapeOptions>& options = boost::none);

// Six grids, one per face, in the order front (+Z), right, back, left, bottom, top; every face has its own
// vertices with normals, uvs and tangents.
IGeometry buildBoxGeometry(const boost::optional<IBoxShapeOptions>& options = boost::none);
// One grid in the XZ plane facing +Y; an absent record becomes the default one in the caller's optional.
IGeometry buildPlaneGeometry(boost::optional<IPlaneShapeOptions>& options);
// Four vertices in the XY plane facing +Z; an absent record becomes {true, true} in the caller's optional.
IGeometry buildQuadGeometry(boost::optional<IGeometryOptions>& options);
// Latitude-longitude grids: normals and uvs always, no tangents.
IGeometry buildSphereGeometry(const boost::optional<ISphereShapeOptions>& options, float radius);
IGeometry buildTorusGeometry(const boost::optional<ITorusShapeOptions>& options, float ringRadius, float tubeRadius);
// Two hemispheres joined by a frustum; height is the whole height. A height of 0 or less is refused.
IGeometry buildCapsuleGeometry(const boost::optional<ICapsuleShapeOptions>& options, float topRadius,
                               float bottomRadius, float height);
// A frustum side of rows closed by disc caps (when asked and the radius is above 0).
IGeometry buildCylinderGeometry(const boost::optional<ICylinderShapeOptions>& options, float topRadius,
                                float bottomRadius, float height);
IGeometry buildConeGeometry(const boost::optional<IConeShapeOptions>& options, float radius, float height);

}  // namespace qn
