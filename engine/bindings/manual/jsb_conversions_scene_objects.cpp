// Scene objects handed to script: the pointer form (with the engine object's own script object first),
// the with-class form and the intrusive form.
#include "3d/models/BakedSkinningModel.h"
#include "3d/models/MorphModel.h"
#include "3d/models/SkinningModel.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "core/Root.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/PassInstance.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/core/ProgramUtils.h"
#include "scene/Ambient.h"
#include "scene/BBox.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/LODGroup.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/Pass.h"
#include "scene/PointLight.h"
#include "scene/PostSettings.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RaycastResult.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"

namespace {

// The with-class form: an engine object's own script object answers first (whatever class the caller
// chose, as the object has one script object); otherwise the kit's with-class step, and a new wrapper of
// an engine object becomes its script object.
template <typename T>
bool wrapWithClass(T* p, se::Class* cls, se::Value* out, bool* cached) {
  if constexpr (qn::kit::IsQNObject<T>::value) {
    if (p != nullptr) {
      if (se::Object* link = qn::kit::getScriptLink(p)) {
        out->setObject(link, false);
        if (cached) *cached = true;
        return true;
      }
    }
  }
  bool reused = false;
  const bool ok = qn::kit::wrapPointerWithClass(p, cls, out, &reused);
  if (p != nullptr && cached != nullptr) *cached = reused;
  if constexpr (qn::kit::IsQNObject<T>::value) {
    if (!reused && out->isObject() && out->toObject()->getPrivateData() == p) {
      qn::kit::linkScriptObject(p, out->toObject());
    }
  }
  return ok;
}

}  // namespace

#define QN_SCENE_DEFINE_POINTER(T)                                                      \
  bool native_ptr_to_sevalue(T* object, se::Value* out, bool* cached) {                 \
    return qn::kit::wrapPointer(object, out, cached);                                   \
  }                                                                                     \
  bool native_ptr_to_sevalue(T* object, se::Class* cls, se::Value* out, bool* cached) { \
    return wrapWithClass(object, cls, out, cached);                                     \
  }
#define QN_SCENE_DEFINE_INTRUSIVE(T)                                                               \
  bool native_to_sevalue(const qn::IntrusivePtr<T>& ref, se::Value* out, se::Object* /*ctx*/) {    \
    return qn::kit::wrapPointer(ref.get(), out, nullptr, false, true);                             \
  }
QN_SCENE_COUNTED_OBJECTS(QN_SCENE_DEFINE_POINTER)
QN_SCENE_COUNTED_OBJECTS(QN_SCENE_DEFINE_INTRUSIVE)
QN_SCENE_PLAIN_OBJECTS(QN_SCENE_DEFINE_POINTER)
#undef QN_SCENE_DEFINE_POINTER
#undef QN_SCENE_DEFINE_INTRUSIVE

// ---- property values and maps --------------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, qn::MaterialPropertyVariant* to, se::Object* ctx) {
  if (from.isObject() && from.toObject()->isArray()) {
    se::Object* arr = from.toObject();
    uint32_t n = 0;
    arr->getArrayLength(&n);
    if (!qn::conv::listLengthFits(n)) return false;
    qn::MaterialPropertyList list(n);
    se::Value tmp;
    for (uint32_t i = 0; i < n; ++i) {
      arr->getArrayElement(i, &tmp);
      if (!sevalue_to_native(tmp, &list[i], ctx)) {
        qn::kit::logListElement(typeid(qn::MaterialProperty).name(), i);
      }
    }
    *to = std::move(list);
    return true;
  }
  qn::MaterialProperty one;
  if (!sevalue_to_native(from, &one, ctx)) return false;
  *to = std::move(one);
  return true;
}

bool native_to_sevalue(const qn::MacroValue& from, se::Value* to, se::Object* /*ctx*/) {
  switch (from.index()) {
    case 1: to->setInt32(boost::variant2::get<int32_t>(from)); break;
    case 2: to->setBoolean(boost::variant2::get<bool>(from)); break;
    case 3: to->setString(boost::variant2::get<std::string>(from)); break;
    default: to->setUndefined(); break;
  }
  return true;
}

namespace {
// A plain object whose properties are script objects over the map's entries (the class of V, non-owning).
// With an owner (the context object) each entry is a view that keeps the owner alive, since the entry
// lives in it, and detaches when the owner announces the entry's replacement.
template <typename Map, typename KeyText>
bool entriesToScript(Map& map, se::Value* to, se::Object* owner, KeyText keyText) {
  using V = typename Map::mapped_type;
  se::HandleObject obj(se::Object::createPlainObject());
  se::Class* cls = qn::kit::classOf<V>();
  se::Value tmp;
  for (auto& e : map) {
    if (owner != nullptr && cls != nullptr) {
      qn::kit::wrapFieldView(&e.second, owner, &tmp);
    } else {
      qn::kit::wrapPointerWithClass(&e.second, cls, &tmp);
    }
    obj->setProperty(keyText(e.first), tmp);
  }
  to->setObject(obj.get(), false);
  return true;
}
}  // namespace

bool native_to_sevalue(const std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>& from, se::Value* to,
                       se::Object* ctx) {
  // The wrappers write through to the pass's entries, as the pass's dynamics are edited in place.
  auto& map = const_cast<std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>&>(from);
  return entriesToScript(map, to, ctx, [](uint32_t k) { return std::to_string(k); });
}

bool qn::kit::Convert<std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>>::to(
    const std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>& value, se::Value* out, se::Object* ctx) {
  return native_to_sevalue(value, out, ctx);
}

bool native_to_sevalue(const qn::PassPropertyInfoMap& from, se::Value* to, se::Object* ctx) {
  auto& map = const_cast<qn::PassPropertyInfoMap&>(from);
  return entriesToScript(map, to, ctx, [](const std::string& k) { return k; });
}
