#pragma once
// Conversions of the render scene's settings (fog, shadows, skybox), material property values, macro
// records and the option values of effect descriptions. Kept apart from jsb_conversions.h because they
// pull the render scene and asset headers, which most binding modules do not need.
//
// The settings conversions call the settings' setters one property at a time (each setting reaches the
// attached render-side resource at once); a property that is missing or does not convert is reported
// and its setter skipped, and any object converts (true).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Convert.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/MaterialProperty.h"

namespace qn {
namespace scene {
class FogInfo;
class ShadowsInfo;
class SkyboxInfo;
}  // namespace scene
}  // namespace qn

bool sevalue_to_native(const se::Value& from, qn::scene::FogInfo* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene::ShadowsInfo* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene::SkyboxInfo* to, se::Object* ctx);

// The native type is read from the value's shape: a whole Number int32, another Number float, an object
// with "_val" a Color, with "x"/"y"(/"z"/"w") a vector or (with "getEulerAngles") a quaternion, with
// "m00"/"m08" a matrix, otherwise a texture. Booleans, strings and BigInts are refused (false, unchanged).
bool sevalue_to_native(const se::Value& from, qn::MaterialProperty* to, se::Object* ctx);
namespace qn {
// The same rule read from the engine's value (the binding kit reads property parameters this way): a plain
// object is probed in the same order without an se::Object for it; anything else goes through the rule
// above.
bool v8value_to_native(v8::Local<v8::Value> from, MaterialProperty* to, se::Object* ctx);
}  // namespace qn
bool sevalue_to_native(const se::Value& from, qn::MacroValue* to, se::Object* ctx);
// To script by its alternative: none undefined, integer a Number, flag a Boolean, text a String.
bool native_to_sevalue(const qn::MacroValue& from, se::Value* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::MacroRecord>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::IPreCompileInfoValueType* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<bool>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::PropertyEditorValue* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::PropertyInfoValue* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::DefineEditorValue* to, se::Object* ctx);  // jsb_conversions_assets.cpp

// One property or a list of them: a script Array becomes the list (each element by the property rule; a
// failing element is reported with its index and left empty, the list still converts); any other value
// one property (its failure leaves the target unchanged and fails).
bool sevalue_to_native(const se::Value& from, qn::MaterialPropertyVariant* to, se::Object* ctx);

namespace qn {
namespace scene {
struct PassDynamicsValue;
}  // namespace scene
}  // namespace qn
// Maps to script: a new plain object whose values are script objects over the map's own entries (no
// copies; valid while the entry lives). Dynamics keys become their decimal text.
bool native_to_sevalue(const std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>& from, se::Value* to,
                       se::Object* ctx);
bool native_to_sevalue(const qn::PassPropertyInfoMap& from, se::Value* to, se::Object* ctx);

// The binding kit's conversions of these types (bindings/kit/Convert.h); the material property lists, the
// editor hints and the option values are declared with the asset conversions (jsb_conversions_assets.h),
// which see both directions.
QN_KIT_CONVERT_FROM_V8(qn::MaterialProperty);
QN_KIT_CONVERT(qn::MacroValue);
QN_KIT_CONVERT_FROM(std::vector<qn::MacroRecord>);
// The dynamics value is only declared here: the conversion is defined with it (jsb_conversions_scene_objects.cpp).
template <>
struct qn::kit::Convert<std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>> {
  static bool to(const std::unordered_map<uint32_t, qn::scene::PassDynamicsValue>& value, se::Value* out,
                 se::Object* ctx);
};
QN_KIT_CONVERT_TO(qn::PassPropertyInfoMap);

// ---- scene objects handed to script -------------------------------------------------------------------
// Reference-counted scene objects (held by a reference-keeping wrapper) and plain scene objects and
// records (held by a non-owning raw reference unless a copy is handed over).
namespace qn {
class Node;
class Scene;
class SceneGlobals;
class Root;
class PassInstance;
class MaterialInstance;
class MorphModel;
class SkinningModel;
class BakedSkinningModel;
class ProgramLib;
struct IProgramInfo;
struct IDefineRecord;
struct IMacroInfo;
struct IMaterialInstanceInfo;
namespace scene {
class RenderScene;
class AmbientInfo;
class Ambient;
class ShadowsInfo;
class Shadows;
class SkyboxInfo;
class Skybox;
class FogInfo;
class Fog;
class OctreeInfo;
class Octree;
class OctreeNode;
class SkinInfo;
class Skin;
class PostSettingsInfo;
class PostSettings;
class RenderWindow;
class Camera;
class Light;
class DirectionalLight;
class SpotLight;
class SphereLight;
class PointLight;
class RangedDirectionalLight;
class Model;
class LODData;
class LODGroup;
class SubModel;
class Pass;
class ReflectionProbe;
struct IMacroPatch;
struct PassDynamicsValue;
struct IBlockRef;
struct InstancedAttributeBlock;
struct IRaycastResult;
struct IRenderSceneInfo;
struct IRenderWindowInfo;
struct ICameraInfo;
struct BBox;
}  // namespace scene
}  // namespace qn

#define QN_SCENE_COUNTED_OBJECTS(X)                                                                          \
  X(qn::Node) X(qn::Scene) X(qn::SceneGlobals) X(qn::scene::RenderScene) X(qn::scene::AmbientInfo)            \
  X(qn::scene::ShadowsInfo) X(qn::scene::SkyboxInfo) X(qn::scene::FogInfo) X(qn::scene::OctreeInfo)           \
  X(qn::scene::SkinInfo) X(qn::scene::PostSettingsInfo) X(qn::scene::RenderWindow) X(qn::scene::Camera)       \
  X(qn::scene::Light) X(qn::scene::DirectionalLight) X(qn::scene::SpotLight) X(qn::scene::SphereLight)        \
  X(qn::scene::PointLight) X(qn::scene::RangedDirectionalLight) X(qn::scene::Model) X(qn::scene::LODData)     \
  X(qn::scene::LODGroup) X(qn::scene::SubModel) X(qn::scene::Pass) X(qn::PassInstance) X(qn::MaterialInstance) \
  X(qn::MorphModel) X(qn::SkinningModel) X(qn::BakedSkinningModel)
#define QN_SCENE_PLAIN_OBJECTS(X)                                                                             \
  X(qn::Root) X(qn::scene::Fog) X(qn::scene::Shadows) X(qn::scene::Skybox) X(qn::scene::Skin)                 \
  X(qn::scene::PostSettings) X(qn::scene::Octree) X(qn::scene::OctreeNode) X(qn::scene::Ambient)              \
  X(qn::scene::ReflectionProbe) X(qn::ProgramLib) X(qn::IProgramInfo) X(qn::IDefineRecord) X(qn::IMacroInfo)  \
  X(qn::IMaterialInstanceInfo) X(qn::scene::IMacroPatch) X(qn::scene::PassDynamicsValue)                      \
  X(qn::scene::IBlockRef) X(qn::scene::InstancedAttributeBlock) X(qn::scene::IRaycastResult)                  \
  X(qn::scene::IRenderSceneInfo) X(qn::scene::IRenderWindowInfo) X(qn::scene::ICameraInfo) X(qn::scene::BBox)

// Pointer form: null gives Null (cached untouched); an engine object's own script object first, then the
// most recent wrapper of the object's class (its dynamic type's class for polymorphic types, the declared
// type's entered as an alias otherwise), else a new wrapper whose "_ctor" runs. The with-class form takes
// the class from the caller (null: the most recent wrapper of any class). No class: Null and an error line.
#define QN_SCENE_DECLARE_POINTER(T)                                                           \
  bool native_ptr_to_sevalue(T* object, se::Value* out, bool* cached = nullptr);              \
  bool native_ptr_to_sevalue(T* object, se::Class* cls, se::Value* out, bool* cached = nullptr);
// Intrusive form: as the pointer form without the script-object link lookup and without "_ctor".
#define QN_SCENE_DECLARE_INTRUSIVE(T) \
  bool native_to_sevalue(const qn::IntrusivePtr<T>& ref, se::Value* out, se::Object* ctx);
QN_SCENE_COUNTED_OBJECTS(QN_SCENE_DECLARE_POINTER)
QN_SCENE_COUNTED_OBJECTS(QN_SCENE_DECLARE_INTRUSIVE)
QN_SCENE_PLAIN_OBJECTS(QN_SCENE_DECLARE_POINTER)
#undef QN_SCENE_DECLARE_POINTER
#undef QN_SCENE_DECLARE_INTRUSIVE

// Scene records read by their fields (and handed out as wrapped copies).
namespace qn {
struct IDefineRecord;
struct IMaterialInstanceInfo;
namespace scene {
struct IMacroPatch;
struct ICameraInfo;
struct IRenderSceneInfo;
struct IRenderWindowInfo;
}  // namespace scene
}  // namespace qn
QN_KIT_RECORD(qn::IDefineRecord);
QN_KIT_RECORD(qn::IMaterialInstanceInfo);
QN_KIT_RECORD(qn::scene::IMacroPatch);
QN_KIT_RECORD(qn::scene::ICameraInfo);
QN_KIT_RECORD(qn::scene::IRenderSceneInfo);
QN_KIT_RECORD(qn::scene::IRenderWindowInfo);
