// The skeletal-animation module: constraint data and the IK, path and transform constraints.
// A constraint made by script refers to its data, skeleton and bones by pointer: its script object keeps
// the data's and the skeleton's alive, and the constructor refuses data whose bones or target the
// skeleton lacks (the runtime would keep a constraint missing what its data names).
#include <new>

#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;
using qn::spinejs::arg;
using qn::spinejs::argCount;
using qn::spinejs::kSpineModule;

namespace {

// Bones are matched by name, not by pointer, so the data may come from a different load as long as
// the skeleton has bones with the same names. An empty list passes. With data bones "arm" and
// "hand" and a skeleton that has only "arm", index 0 passes and index 1 finds nothing, so the
// result is false.
bool hasBones(spine::Vector<spine::BoneData*>& bones, spine::Skeleton& skeleton) {
  for (size_t i = 0; i < bones.size(); ++i) {
    // The null test must stay first, because the name is read through the same pointer.
    if (bones[i] == nullptr || skeleton.findBone(bones[i]->getName()) == nullptr) return false;
  }
  return true;
}

// One overload per data type lets ConstraintCtor call findsTarget without knowing which kind of
// constraint it builds. An IK target is a bone, and data without a target is refused.
bool findsTarget(spine::IkConstraintData& d, spine::Skeleton& s) {
  return d.getTarget() != nullptr && s.findBone(d.getTarget()->getName()) != nullptr;
}
bool findsTarget(spine::TransformConstraintData& d, spine::Skeleton& s) {
  return d.getTarget() != nullptr && s.findBone(d.getTarget()->getName()) != nullptr;
}
// A path constraint follows a slot, so its target is looked up among the skeleton's slots. A bone
// of the same name does not satisfy it.
bool findsTarget(spine::PathConstraintData& d, spine::Skeleton& s) {
  return d.getTarget() != nullptr && s.findSlot(d.getTarget()->getName()) != nullptr;
}

}  // namespace

namespace qn {
namespace spinejs {

// A constraint from (data, skeleton): both required, every bone and the target of the data found in the
// skeleton; the new constraint keeps both script objects alive.
template <typename C, typename Data>
struct ConstraintCtor {
  // SPINE_CTOR_BODY passes its constructor descriptor as D. Only the line, module and name are
  // read from it, for the reports; the object itself is built here from C and Data.
  template <const auto& D>
  static bool body(se::State& s) {
    if (!argCount(s, D.line, 2)) return false;
    Present<Data*> data;
    Present<spine::Skeleton*> skeleton;
    // The order of these tests matters: data.value and skeleton.value are dereferenced only after
    // both conversions have succeeded. Each later test relies on the earlier ones, so a new check
    // on the contents belongs after the two arg calls.
    if (!arg(s, 0, &data) || !arg(s, 1, &skeleton) || !hasBones(data.value->getBones(), *skeleton.value) ||
        !findsTarget(*data.value, *skeleton.value)) {
      // A failed conversion, a missing bone and a missing target all end in this same report.
      qn::kit::logConversionFailure(D.mod, D.line, D.name);
      return false;
    }
    C* constraint = nullptr;
    try {
      // If the constructor throws, the new expression releases the storage itself, so the handler
      // has nothing to delete. Only std::bad_alloc is turned into a failed call.
      constraint = new C(*data.value, *skeleton.value);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Adoption comes before the arguments are kept alive, the same order as in ctorKeepBody. Every
    // refusal above returns earlier, so a failed construction ties nothing to the script's this
    // object.
    adoptOwned(s, constraint);
    keepArgumentsAlive(s);
    return true;
  }
};
// These aliases fix the data type so that a single template argument remains. Writing
// ConstraintCtor with both arguments inside SPINE_CTOR_BODY would not work: the preprocessor
// splits macro arguments at the comma between them.
template <typename C>
using IkCtor = ConstraintCtor<C, spine::IkConstraintData>;
template <typename C>
using PathCtor = ConstraintCtor<C, spine::PathConstraintData>;
template <typename C>
using TransformCtor = ConstraintCtor<C, spine::TransformConstraintData>;

}  // namespace spinejs
}  // namespace qn

// The members every live constraint has: data, bones, the virtual active flag, apply, update and order.
#define SPINE_CONSTRAINT_COMMON(C)                                                        \
  QN_KIT_PROP_RO(data, +[](spine::C& c) { return &c.getData(); });                        \
  QN_KIT_PROP_RO(bones, &spine::C::getBones);                                             \
  SPINE_GS(target, Target)
// apply is wrapped in a lambda to select the form without arguments, since IkConstraint also has
// static overloads of that name and a plain member pointer would be ambiguous there. The leading
// plus turns each lambda into an ordinary function pointer.
#define SPINE_CONSTRAINT_OPS(C)                                                           \
  QN_KIT_PROP(active, &spine::C::isActive, &spine::C::setActive);                         \
  QN_KIT_METHOD_FN(apply, +[](spine::C& c) { c.apply(); });                               \
  QN_KIT_METHOD_FN(update, +[](spine::C& c) { c.update(); });                             \
  QN_KIT_METHOD_FN(getOrder, +[](spine::C& c) { return c.getOrder(); })

// The IK, path and transform data classes name this class's prototype as their parent, so name,
// order and skinRequired are declared here and not repeated in them.
bool js_register_spine_ConstraintData(se::Object* ns) {
  using spine::ConstraintData;
  QN_KIT_BEGIN(spine, ConstraintData, spine::ConstraintData, "ConstraintData", nullptr);
  // The only argument is a string, so there is no script object to keep alive and the plain
  // SPINE_CTOR is enough.
  SPINE_CTOR(&qn::spinejs::make<ConstraintData, const spine::String&>);
  QN_KIT_PROP_RO(name, &ConstraintData::getName);
  SPINE_GS(order, Order);
  SPINE_GS(skinRequired, SkinRequired);
  QN_KIT_END();
}

// The live constraints are registered without a parent prototype, unlike their data classes.
// Members they share therefore come from the two SPINE_CONSTRAINT macros, expanded once in each
// class.
bool js_register_spine_IkConstraint(se::Object* ns) {
  using spine::IkConstraint;
  QN_KIT_BEGIN(spine, IkConstraint, spine::IkConstraint, "IkConstraint", nullptr);
  // The nullptr stands where other constructors give a factory function, because ConstraintCtor's
  // body creates the object itself.
  SPINE_CTOR_BODY(IkCtor<spine::IkConstraint>::body, nullptr);
  SPINE_CONSTRAINT_COMMON(IkConstraint);
  SPINE_GS(bendDirection, BendDirection);
  SPINE_GS(compress, Compress);
  SPINE_GS(stretch, Stretch);
  SPINE_GS(mix, Mix);
  SPINE_GS(softness, Softness);
  SPINE_CONSTRAINT_OPS(IkConstraint);
  // The runtime's stand-alone solves: they act on the bones given, which must be there.
  QN_KIT_METHOD_FN(apply1,
                   +[](IkConstraint&, Present<spine::Bone*> bone, float x, float y, bool compress, bool stretch,
                       bool uniform, float alpha) {
                     // The receiver is unnamed because this calls a static function: the
                     // constraint it is invoked on contributes no bones, target or mix, and
                     // everything comes from the arguments.
                     IkConstraint::apply(*bone.value, x, y, compress, stretch, uniform, alpha);
                   });
  // The two-bone solve has its own script name, so the number of bones is chosen by name and not
  // by argument count. It takes a bend direction and a softness, but no compress or uniform flag.
  QN_KIT_METHOD_FN(apply2,
                   +[](IkConstraint&, Present<spine::Bone*> parent, Present<spine::Bone*> child, float x, float y,
                       int32_t bendDirection, bool stretch, float softness, float alpha) {
                     IkConstraint::apply(*parent.value, *child.value, x, y, bendDirection, stretch, softness, alpha);
                   });
  QN_KIT_END();
}

bool js_register_spine_IkConstraintData(se::Object* ns) {
  using spine::IkConstraintData;
  QN_KIT_BEGIN(spine, IkConstraintData, spine::IkConstraintData, "IkConstraintData", js_spine_ConstraintData_proto);
  SPINE_CTOR(&qn::spinejs::make<IkConstraintData, const spine::String&>);
  QN_KIT_PROP_RO(bones, &IkConstraintData::getBones);
  // target is read-only as a property here; script changes it through the setTarget method below.
  QN_KIT_PROP_RO(target, &IkConstraintData::getTarget);
  SPINE_GS(bendDirection, BendDirection);
  SPINE_GS(compress, Compress);
  SPINE_GS(stretch, Stretch);
  SPINE_GS(uniform, Uniform);
  SPINE_GS(mix, Mix);
  SPINE_GS(softness, Softness);
  QN_KIT_METHOD(setTarget);
  QN_KIT_END();
}

bool js_register_spine_PathConstraint(se::Object* ns) {
  using spine::PathConstraint;
  QN_KIT_BEGIN(spine, PathConstraint, spine::PathConstraint, "PathConstraint", nullptr);
  // PathCtor makes the body use the slot lookup for the target, while the constrained bones are
  // still checked as bones.
  SPINE_CTOR_BODY(PathCtor<spine::PathConstraint>::body, nullptr);
  SPINE_CONSTRAINT_COMMON(PathConstraint);
  SPINE_GS(position, Position);
  SPINE_GS(spacing, Spacing);
  SPINE_GS(rotateMix, RotateMix);
  SPINE_GS(translateMix, TranslateMix);
  SPINE_CONSTRAINT_OPS(PathConstraint);
  QN_KIT_END();
}

bool js_register_spine_PathConstraintData(se::Object* ns) {
  using spine::PathConstraintData;
  QN_KIT_BEGIN(spine, PathConstraintData, spine::PathConstraintData, "PathConstraintData",
               js_spine_ConstraintData_proto);
  SPINE_CTOR(&qn::spinejs::make<PathConstraintData, const spine::String&>);
  QN_KIT_PROP_RO(bones, &PathConstraintData::getBones);
  // Unlike in the IK data, the target is assigned directly as a property, so there is no separate
  // setTarget method.
  SPINE_GS(target, Target);
  SPINE_GS(positionMode, PositionMode);
  SPINE_GS(spacingMode, SpacingMode);
  SPINE_GS(rotateMode, RotateMode);
  SPINE_GS(offsetRotation, OffsetRotation);
  SPINE_GS(position, Position);
  SPINE_GS(spacing, Spacing);
  SPINE_GS(rotateMix, RotateMix);
  SPINE_GS(translateMix, TranslateMix);
  QN_KIT_END();
}

bool js_register_spine_TransformConstraint(se::Object* ns) {
  using spine::TransformConstraint;
  QN_KIT_BEGIN(spine, TransformConstraint, spine::TransformConstraint, "TransformConstraint", nullptr);
  SPINE_CTOR_BODY(TransformCtor<spine::TransformConstraint>::body, nullptr);
  SPINE_CONSTRAINT_COMMON(TransformConstraint);
  // The four mixes can be written on the live constraint, whereas TransformConstraintData exposes
  // its own as read-only.
  SPINE_GS(rotateMix, RotateMix);
  SPINE_GS(translateMix, TranslateMix);
  SPINE_GS(scaleMix, ScaleMix);
  SPINE_GS(shearMix, ShearMix);
  SPINE_CONSTRAINT_OPS(TransformConstraint);
  QN_KIT_END();
}

// Every property declared here is read-only, so script can inspect a transform setup but not edit
// it through them. The inherited order and skinRequired still have setters.
bool js_register_spine_TransformConstraintData(se::Object* ns) {
  using spine::TransformConstraintData;
  QN_KIT_BEGIN(spine, TransformConstraintData, spine::TransformConstraintData, "TransformConstraintData",
               js_spine_ConstraintData_proto);
  SPINE_CTOR(&qn::spinejs::make<TransformConstraintData, const spine::String&>);
  QN_KIT_PROP_RO(bones, &TransformConstraintData::getBones);
  QN_KIT_PROP_RO(target, &TransformConstraintData::getTarget);
  QN_KIT_PROP_RO(rotateMix, &TransformConstraintData::getRotateMix);
  QN_KIT_PROP_RO(translateMix, &TransformConstraintData::getTranslateMix);
  QN_KIT_PROP_RO(scaleMix, &TransformConstraintData::getScaleMix);
  QN_KIT_PROP_RO(shearMix, &TransformConstraintData::getShearMix);
  QN_KIT_PROP_RO(offsetRotation, &TransformConstraintData::getOffsetRotation);
  QN_KIT_PROP_RO(offsetX, &TransformConstraintData::getOffsetX);
  QN_KIT_PROP_RO(offsetY, &TransformConstraintData::getOffsetY);
  QN_KIT_PROP_RO(offsetScaleX, &TransformConstraintData::getOffsetScaleX);
  QN_KIT_PROP_RO(offsetScaleY, &TransformConstraintData::getOffsetScaleY);
  QN_KIT_PROP_RO(offsetShearY, &TransformConstraintData::getOffsetShearY);
  QN_KIT_PROP_RO(relative, &TransformConstraintData::isRelative);
  QN_KIT_PROP_RO(local, &TransformConstraintData::isLocal);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
