// The shape dispatcher: one kind, the fixed sizes, and the kind's own option record.
#include "3d/primitive/Primitive.h"

namespace qn {

namespace {
// The kind's record out of the union; another alternative throws bad_variant_access.
template <typename Record>
boost::optional<Record> recordOf(const boost::optional<PrimitiveShapeOptions>& options) {
  if (!options) return boost::none;
  return boost::variant2::get<Record>(*options);
}
}  // namespace

IGeometry buildPrimitiveGeometry(uint32_t kind, const boost::optional<PrimitiveShapeOptions>& options) {
  switch (static_cast<PrimitiveShape>(kind)) {
    case PrimitiveShape::BOX:
      return buildBoxGeometry(recordOf<IBoxShapeOptions>(options));
    case PrimitiveShape::SPHERE:
      return buildSphereGeometry(recordOf<ISphereShapeOptions>(options), 0.5F);
    case PrimitiveShape::CYLINDER:
      return buildCylinderGeometry(recordOf<ICylinderShapeOptions>(options), 0.5F, 0.5F, 2.F);
    case PrimitiveShape::CONE:
      return buildConeGeometry(recordOf<IConeShapeOptions>(options), 0.5F, 1.F);
    case PrimitiveShape::CAPSULE:
      return buildCapsuleGeometry(recordOf<ICapsuleShapeOptions>(options), 0.5F, 0.5F, 2.F);
    case PrimitiveShape::TORUS:
      return buildTorusGeometry(recordOf<ITorusShapeOptions>(options), 0.4F, 0.1F);
    case PrimitiveShape::PLANE: {
      // The plane takes its own record, or the common one (its two flags over the default sizes).
      boost::optional<IPlaneShapeOptions> plane;
      if (options) {
        if (const auto* own = boost::variant2::get_if<IPlaneShapeOptions>(&*options)) {
          plane = *own;
        } else {
          const IGeometryOptions& common = boost::variant2::get<IGeometryOptions>(*options);
          plane = IPlaneShapeOptions();
          plane->includeNormal = common.includeNormal;
          plane->includeUV = common.includeUV;
        }
      }
      return buildPlaneGeometry(plane);
    }
    case PrimitiveShape::QUAD: {
      boost::optional<IGeometryOptions> quad = recordOf<IGeometryOptions>(options);
      return buildQuadGeometry(quad);
    }
    default:
      return buildBoxGeometry(boost::none);
  }
}

}  // namespace qn
