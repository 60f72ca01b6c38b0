#pragma once
// The geometry module: "ShapeBase" and its nine shapes on "ns" (register_all_geometry, declared with the
// module list in bindings/manual/jsb_module_register.h). Other modules take the shape classes as parents
// or check arguments against them through these globals.
#include "bindings/kit/Kit.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, ShapeBase)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, AABB)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Line)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Plane)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Frustum)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Capsule)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Sphere)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Triangle)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Ray)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_geometry, Spline)

bool js_register_qn_geometry_ShapeBase(se::Object* ns);
bool js_register_qn_geometry_AABB(se::Object* ns);
bool js_register_qn_geometry_Line(se::Object* ns);
bool js_register_qn_geometry_Plane(se::Object* ns);
bool js_register_qn_geometry_Frustum(se::Object* ns);
bool js_register_qn_geometry_Capsule(se::Object* ns);
bool js_register_qn_geometry_Sphere(se::Object* ns);
bool js_register_qn_geometry_Triangle(se::Object* ns);
bool js_register_qn_geometry_Ray(se::Object* ns);
bool js_register_qn_geometry_Spline(se::Object* ns);
bool register_all_geometry(se::Object* global);
