// The skeletal-animation module: the namespace object "spine" and its 73 classes in their fixed order, with
// their parents, the nested skin classes and the five classes whose script names differ from the
// runtime's. The members of most classes are added class by class; the ones here are those the module's
// own rules (ownership, lists, strings, wrappers) are seen through.
#include "bindings/auto/jsb_spine_auto.h"
#include "bindings/auto/jsb_spine_auto_classes.h"

#include <thread>

#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonCacheAnimation.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/SkeletonRenderer.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "spine/spine.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::spinejs::kSpineModule;

// ---- ownership and detaching ----------------------------------------------------------------------------

namespace qn {
namespace spinejs {

namespace {
std::thread::id gScriptThread{};

OwnerDeleter* ownerDeleterOf(se::PrivateObjectBase* holder) {
  if (holder == nullptr || !holder->isSharedPtr()) return nullptr;
  std::shared_ptr<void> owner = holder->sharedOwner();
  return owner ? std::get_deleter<OwnerDeleter>(owner) : nullptr;
}
}  // namespace

bool hasRegisteredSubclass(const se::Class* cls) {
  for (const se::Class* c : se::Class::getAllClasses()) {
    if (c != cls && c->isSubclassOf(cls)) return true;
  }
  return false;
}

void logNotAList() { se::logWithTag(1, "E/", "[warn] failed to convert to qnstd::vector\n"); }

bool ownsNative(se::Object* wrapper) {
  OwnerDeleter* d = wrapper != nullptr ? ownerDeleterOf(wrapper->getPrivateObject()) : nullptr;
  return d != nullptr && !d->handedOver;
}

bool handOver(se::Object* wrapper) {
  OwnerDeleter* d = wrapper != nullptr ? ownerDeleterOf(wrapper->getPrivateObject()) : nullptr;
  if (d == nullptr || d->handedOver) return false;
  d->handedOver = true;
  return true;
}

bool handOverNative(void* p) {
  if (p == nullptr || !se::NativePtrToObjectMap::isValid() || !se::NativePtrToObjectMap::contains(p)) return false;
  bool any = false;
  for (se::Object* wrapper : se::NativePtrToObjectMap::find(p)) any = handOver(wrapper) || any;
  return any;
}

bool takeBack(void* p) {
  if (p == nullptr || !se::NativePtrToObjectMap::isValid() || !se::NativePtrToObjectMap::contains(p)) return false;
  for (se::Object* wrapper : se::NativePtrToObjectMap::find(p)) {
    OwnerDeleter* d = ownerDeleterOf(wrapper->getPrivateObject());
    if (d != nullptr && d->handedOver) {
      d->handedOver = false;
      return true;  // one owner: the first script object that had it
    }
  }
  return false;
}

void setScriptThread() { gScriptThread = std::this_thread::get_id(); }

void detachWrappers(void* block) {
  if (block == nullptr || !se::NativePtrToObjectMap::isValid() || std::this_thread::get_id() != gScriptThread ||
      !se::NativePtrToObjectMap::contains(block)) {
    return;
  }
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(block);  // a copy: detaching edits it
  for (se::Object* wrapper : group) {
    se::PrivateObjectBase* holder = wrapper->getPrivateObject();
    if (holder == nullptr || holder->isIntrusivePtr()) continue;  // a kept reference: not what is going
    if (holder->isSharedPtr()) {
      // An owner of ours lets go without deleting; a foreign shared owner would delete a second time, so
      // it is left alone.
      OwnerDeleter* d = ownerDeleterOf(holder);
      if (d == nullptr) continue;
      d->handedOver = true;
    }
    qn::kit::detachWrapper(wrapper);  // views of its colours go with it
  }
}

}  // namespace spinejs
}  // namespace qn

// ---- listeners ------------------------------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, std::function<void(spine::TrackEntry*)>* to, se::Object* owner) {
  return qn::kit::callbackFrom(from, to, owner, &kSpineModule);
}
bool sevalue_to_native(const se::Value& from, std::function<void(spine::TrackEntry*, spine::Event*)>* to,
                       se::Object* owner) {
  return qn::kit::callbackFrom(from, to, owner, &kSpineModule);
}
bool sevalue_to_native(const se::Value& from, std::function<void(int)>* to, se::Object* owner) {
  return qn::kit::callbackFrom(from, to, owner, &kSpineModule);
}
bool sevalue_to_native(const se::Value& from, std::function<void(std::string)>* to, se::Object* owner) {
  return qn::kit::callbackFrom(from, to, owner, &kSpineModule);
}

// ---- class table ----------------------------------------------------------------------------------------

#define QN_SPINE_DEFINE(N) QN_KIT_CLASS_GLOBALS(spine, N)
QN_SPINE_CLASSES(QN_SPINE_DEFINE)
#undef QN_SPINE_DEFINE

bool js_register_spine_Color(se::Object* ns) {
  QN_KIT_BEGIN(spine, Color, spine::Color, "Color", nullptr);
  static constexpr ::qn::kit::Ctor<KitSelf, spine::Color* (*)()> kit_ctor_sig_0{
      &QN_KIT_MODULE, "js_new_spine_Color__SWIG_0", "js_delete_spine_Color", __LINE__, kitScriptName,
      &js_spine_Color_class, ::qn::kit::Holder::Shared, &qn::spinejs::make<spine::Color>};
  static constexpr ::qn::kit::Ctor<KitSelf, spine::Color* (*)(float, float, float, float)> kit_ctor_sig_1{
      &QN_KIT_MODULE, "js_new_spine_Color__SWIG_1", "js_delete_spine_Color", __LINE__, kitScriptName,
      &js_spine_Color_class, ::qn::kit::Holder::Shared, &qn::spinejs::make<spine::Color, float, float, float, float>};
  SPINE_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(r);
  QN_KIT_FIELD(g);
  QN_KIT_FIELD(b);
  QN_KIT_FIELD(a);
  // The operations clamp and give the colour itself; a colour argument must be a colour.
  using spine::Color;
  using qn::kit::Present;
  QN_KIT_SIG(set, 0,
             +[](Color& c, float r, float g, float b, float a) { return &c.set(r, g, b, a); });
  QN_KIT_SIG(set, 1, +[](Color& c, Present<Color*> other) { return &c.set(*other.value); });
  QN_KIT_METHOD_FAMILY(set, kit_sig_set_0, kit_sig_set_1);
  QN_KIT_SIG(add, 0,
             +[](Color& c, float r, float g, float b, float a) { return &c.add(r, g, b, a); });
  QN_KIT_SIG(add, 1, +[](Color& c, Present<Color*> other) { return &c.add(*other.value); });
  QN_KIT_METHOD_FAMILY(add, kit_sig_add_0, kit_sig_add_1);
  QN_KIT_METHOD_FN(clamp, +[](Color& c) { return &c.clamp(); });
  QN_KIT_METHOD_FN(setFromColor,
                   +[](Color& c, Present<Color*> other) { return &c.setFromColor(*other.value); });
  QN_KIT_END();
}

// ---- the module -----------------------------------------------------------------------------------------

bool register_all_spine(se::Object* global) {
  // The runtime frees through the engine's extension, whose hook detaches the wrappers of freed blocks.
  spine::QuarnkitExtension::install();
  qn::spinejs::setScriptThread();
  spine::setObjectFreeCallback(&qn::spinejs::detachWrappers);

  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "spine", &holder);
  // The table's order: every parent before its subclasses, an outer class before its nested ones.
#define QN_SPINE_REGISTER(N) js_register_spine_##N(ns);
  QN_SPINE_CLASSES(QN_SPINE_REGISTER)
#undef QN_SPINE_REGISTER
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
