#pragma once
// The scene module's constants, shared by its sources (not included by other modules).
#include "bindings/auto/jsb_scene_auto.h"

namespace qn {
namespace scene_bindings {
// Enumerations arrive by the unsigned 32-bit rule and leave as signed Numbers; 64-bit results leave as
// 64-bit integers, which the call wrapper hands to script as Numbers.
inline constexpr qn::kit::Module kSceneModule{"bindings/auto/jsb_scene_auto", qn::kit::EnumArg::Uint32, true, false};

// The prototype of a parent class registered by an earlier module (null when that module did not run):
// found through the class registry, so this module links against none of their sources.
template <typename T>
se::Object* protoOf() {
  se::Class* cls = qn::kit::classOf<T>();
  return cls != nullptr ? cls->getProto() : nullptr;
}
}  // namespace scene_bindings
}  // namespace qn

#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

// A class with neither constructor nor finaliser (the bridge's default constructor callback serves it).
#define QN_SCENE_NO_FINALIZER() kitClass.finalizer(nullptr, nullptr)
