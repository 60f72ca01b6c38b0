// The scene module's spatial index: "BBox" (two corners, never reordered, with the centre, containment and
// overlap computed here), "OctreeNode" (cells, handed out by native code only) and "Octree" (the index of
// models the visibility query walks). The octree settings ("OctreeInfo") are in jsb_scene_auto_env.cpp.
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/manual/jsb_conversions_v8.h"

#include "bindings/auto/jsb_gfx_auto_objects.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "math/Vec3.h"
#include "scene/BBox.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Octree.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, BBox)
QN_KIT_CLASS_GLOBALS(qn_scene, OctreeNode)
QN_KIT_CLASS_GLOBALS(qn_scene, Octree)

namespace {
using qn::Vec3;
using qn::scene::BBox;
using qn::scene::Octree;
using qn::scene::OctreeInfo;

const qn::kit::Module* const kOctreeMod = &qn::scene_bindings::kSceneModule;

struct OctreeCall {
  const char* name;
};

BBox* makeBox() { return new (std::nothrow) BBox(); }
BBox* makeBoxFromAABB(const qn::geometry::AABB& box) {
  auto* b = new (std::nothrow) BBox();
  if (b != nullptr) {
    b->min = box.center - box.halfExtents;
    b->max = box.center + box.halfExtents;
  }
  return b;
}
BBox* makeBoxFromCorners(const Vec3& min, const Vec3& max) {
  auto* b = new (std::nothrow) BBox();
  if (b != nullptr) {
    b->min = min;
    b->max = max;
  }
  return b;
}

Vec3 centerOf(BBox& b) { return (b.min + b.max) * 0.5F; }

// Closed bounds; a NaN coordinate passes its axis, as neither comparison holds.
bool inside(const BBox& b, const Vec3& p) {
  return !(p.x > b.max.x || p.x < b.min.x || p.y > b.max.y || p.y < b.min.y || p.z > b.max.z || p.z < b.min.z);
}

bool isBoxWrapper(const se::Value& v) {
  return v.isObject() && js_qn_scene_BBox_class != nullptr && v.toObject()->getClass() == js_qn_scene_BBox_class &&
         v.toObject()->getPrivateData() != nullptr;
}

// A box from script: a "BBox" is copied; a plain object gives its "min" and "max" (each left at zero when
// absent, undefined or null); anything else, another class's object included, is refused.
bool boxFrom(const se::Value& v, BBox* out, se::Object* ctx) {
  if (!v.isObject()) return false;
  if (isBoxWrapper(v)) {
    *out = *static_cast<BBox*>(v.toObject()->getPrivateData());
    return true;
  }
  se::Object* obj = v.toObject();
  if (obj->getPrivateData() != nullptr) return false;
  se::Value corner;
  if (obj->getProperty("min", &corner) && !corner.isNullOrUndefined() && !sevalue_to_native(corner, &out->min, ctx)) {
    return false;
  }
  if (obj->getProperty("max", &corner) && !corner.isNullOrUndefined() && !sevalue_to_native(corner, &out->max, ctx)) {
    return false;
  }
  return true;
}

constexpr OctreeCall kContain{"js_qn_scene_BBox_contain"};
constexpr OctreeCall kContainPoint{"js_qn_scene_BBox_contain__SWIG_0"};
constexpr OctreeCall kContainBox{"js_qn_scene_BBox_contain__SWIG_1"};
constexpr OctreeCall kIntersect{"js_qn_scene_BBox_intersect"};
constexpr OctreeCall kQuery{"js_qn_scene_Octree_queryVisibility"};
constexpr const char* kPointOrBox = "a Vec3, a BBox or an object with x, y and z";

// A "BBox" is tested as a box, anything else as a point.
bool containBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logNoOverload(kOctreeMod, __LINE__, argc);
    return false;
  }
  auto* self = static_cast<BBox*>(s.nativeThisObject());
  if (self == nullptr) return true;
  // The call wrapper leaves an object argument unconverted: a plain point is read straight from it (no
  // se::Object made per call); wrappers and anything else convert as before.
  se::Value converted;
  if (s.argLeftRaw(0)) {
    v8::Local<v8::Value> raw = s.v8Arg(0);
    if (raw->IsObject() && qn::kit::wrapperOf(raw) == nullptr) {
      Vec3 p;
      if (!qn::conv::vec3FromScript(raw, &p)) {
        qn::kit::logArgRefused(kOctreeMod, __LINE__, kContainPoint.name, 0, kPointOrBox, raw);
        return false;
      }
      s.rval().setBoolean(inside(*self, p));
      return true;
    }
    qn::kit::toValue(raw, &converted);
  }
  const se::Value& arg = s.argLeftRaw(0) ? converted : s.args()[0];
  if (isBoxWrapper(arg)) {
    BBox b;
    if (!boxFrom(arg, &b, s.thisObject())) {
      qn::kit::logArgRefused(kOctreeMod, __LINE__, kContainBox.name, 0, kPointOrBox, arg);
      return false;
    }
    s.rval().setBoolean(inside(*self, b.min) && inside(*self, b.max));
    return true;
  }
  Vec3 p;
  if (!sevalue_to_native(arg, &p, s.thisObject())) {
    qn::kit::logArgRefused(kOctreeMod, __LINE__, kContainPoint.name, 0, kPointOrBox, arg);
    return false;
  }
  s.rval().setBoolean(inside(*self, p));
  return true;
}

// Touching faces overlap; NaN comparisons never exclude.
bool intersectBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 1) {
    qn::kit::logArgCount(kOctreeMod, __LINE__, argc, 1);
    return false;
  }
  auto* self = static_cast<BBox*>(s.nativeThisObject());
  if (self == nullptr) return true;
  BBox b;
  if (!boxFrom(s.args()[0], &b, s.thisObject())) {
    qn::kit::logArgRefused(kOctreeMod, __LINE__, kIntersect.name, 0, "a BBox or an object with min and max", s.args()[0]);
    return false;
  }
  const bool apart = self->min.x > b.max.x || self->max.x < b.min.x || self->min.y > b.max.y ||
                     self->max.y < b.min.y || self->min.z > b.max.z || self->max.z < b.min.z;
  s.rval().setBoolean(!apart);
  return true;
}

// The settings must be octree settings: anything else (a plain object gives none) is refused.
bool initializeOctree(Octree& o, OctreeInfo* info) {
  if (info == nullptr) return false;
  o.initialize(*info);
  return true;
}

// The visible models go into the script array given last, emptied first.
bool queryBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 4) {
    qn::kit::logArgCount(kOctreeMod, __LINE__, argc, 4);
    return false;
  }
  auto* tree = static_cast<Octree*>(s.nativeThisObject());
  if (tree == nullptr) return true;
  const se::ValueArray& args = s.args();
  qn::scene::Camera* camera = nullptr;
  qn::geometry::Frustum frustum;
  if (!qn::kit::fromScript(args[0], &camera, s.thisObject(), kOctreeMod)) {
    qn::kit::logArgRefused(kOctreeMod, __LINE__, kQuery.name, 0, "a Camera, or null", args[0]);
    return false;
  }
  if (!sevalue_to_native(args[1], &frustum, s.thisObject())) {
    qn::kit::logArgRefused(kOctreeMod, __LINE__, kQuery.name, 1, "a Frustum or an object with its fields", args[1]);
    return false;
  }
  if (!args[3].isObject() || !args[3].toObject()->isArray()) {
    qn::kit::logArgRefused(kOctreeMod, __LINE__, kQuery.name, 3, "an array", args[3]);
    return false;
  }
  const bool shadow = args[2].toBoolean();
  std::vector<const qn::scene::Model*> found;
  tree->queryVisibility(camera, frustum, shadow, found);
  se::Object* out = args[3].toObject();
  out->setProperty("length", se::Value(0));
  for (size_t i = 0; i < found.size(); ++i) {
    se::Value v;
    if (!qn::kit::toScript(const_cast<qn::scene::Model*>(found[i]), &v, nullptr, kOctreeMod)) v.setNull();
    out->setArrayElement(static_cast<uint32_t>(i), v);
  }
  return true;
}
}  // namespace

bool js_register_qn_scene_BBox(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, BBox, qn::scene::BBox, "BBox", nullptr);
  QN_KIT_FIELD(min);
  QN_KIT_FIELD(max);
  QN_KIT_CTOR_SIG(0, &makeBox);
  QN_KIT_CTOR_SIG(1, &makeBoxFromAABB);
  QN_KIT_CTOR_SIG(2, &makeBoxFromCorners);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1, kit_ctor_sig_2);
  QN_KIT_METHOD_FN(getCenter, &centerOf);
  kitClass.function("contain", &qn::kit::rawFunctionEntry<kContain, &containBody, 1U>, kContain.name);
  kitClass.function("intersect", &qn::kit::rawFunctionEntry<kIntersect, &intersectBody, 0U>, kIntersect.name);
  QN_KIT_END();
}

bool js_register_qn_scene_OctreeNode(se::Object* ns) {
  // Cells reach script only from native code.
  QN_KIT_BEGIN(qn_scene, OctreeNode, qn::scene::OctreeNode, "OctreeNode", nullptr);
  QN_SCENE_NO_FINALIZER();
  QN_KIT_END();
}

bool js_register_qn_scene_Octree(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, Octree, qn::scene::Octree, "Octree", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_GFX_CHECKED(initialize, &initializeOctree);
  QN_KIT_METHOD(setEnabled);
  QN_KIT_METHOD(isEnabled);
  QN_KIT_METHOD(setMinPos);
  QN_KIT_METHOD(getMinPos);
  QN_KIT_METHOD(setMaxPos);
  QN_KIT_METHOD(getMaxPos);
  QN_KIT_METHOD(resize);
  QN_KIT_METHOD(insert);
  QN_KIT_METHOD(remove);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(setMaxDepth);
  QN_KIT_METHOD(getMaxDepth);
  kitClass.function("queryVisibility", &qn::kit::rawFunctionEntry<kQuery, &queryBody, 0U>, kQuery.name);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
