#pragma once
// The light-probe module: probe vertices, circumscribed spheres, tetrahedra, the tetrahedraliser, baked
// probe data, the light-probe resource and the scene's light-probe settings on "jsb" (register_all_gi,
// declared with the module list in bindings/manual/jsb_module_register.h).
//
// The light-probe module `register_all_gi` (`jsb_gi_auto.cpp`: "Vertex", "CircumSphere", "Tetrahedron",
// "Delaunay", "LightProbesData", "LightProbes", "LightProbeInfo" on "jsb").
#include "bindings/kit/Kit.h"

// The probe records, read by their fields.
namespace qn {
namespace gi {
struct Vertex;
struct CircumSphere;
struct Tetrahedron;
}  // namespace gi
}  // namespace qn
QN_KIT_RECORD(qn::gi::Vertex);
QN_KIT_RECORD(qn::gi::CircumSphere);
QN_KIT_RECORD(qn::gi::Tetrahedron);

#define QN_GI_AUTO_CLASSES(X)                                                                              \
  X(qn_gi, Vertex) X(qn_gi, CircumSphere) X(qn_gi, Tetrahedron) X(qn_gi, Delaunay) X(qn_gi, LightProbesData) \
  X(qn_gi, LightProbes) X(qn_gi, LightProbeInfo)

#define QN_GI_AUTO_DECLARE(P, N)     \
  QN_KIT_DECLARE_CLASS_GLOBALS(P, N) \
  bool js_register_##P##_##N(se::Object* ns);
QN_GI_AUTO_CLASSES(QN_GI_AUTO_DECLARE)
#undef QN_GI_AUTO_DECLARE

bool register_all_gi(se::Object* global);
