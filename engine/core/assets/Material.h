#pragma once
// qn::Material: turns an effect and one of its techniques into render passes, with per-pass defines and
// state overrides and the property values scripts set (kept per property index, so they survive rebuilds).
// A material asset is shared; per-object changes of shaders or states go through a MaterialInstance.
//
// `Material` (passes per technique with per-pass defines and states, properties stored per property index and
// uploaded through the passes' blocks, linear colours, textures, `PassesUpdated`), and `BuiltinResMgr`, which
// the engine creates at start-up and deletes at teardown.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/optional.hpp>
#include <boost/variant2/variant.hpp>

#include "core/assets/Asset.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/MaterialProperty.h"
#include "core/event/EventTarget.h"

namespace qn {

namespace scene {
class Pass;
}  // namespace scene

struct IMaterialInfo {
  // Counted: a record kept by a script may outlive every other holder of the effect it names.
  IntrusivePtr<EffectAsset> effectAsset;
  boost::optional<std::string> effectName;
  boost::optional<int32_t> technique;
  boost::optional<boost::variant2::variant<MacroRecord, std::vector<MacroRecord>>> defines;
  boost::optional<boost::variant2::variant<IPassStates, std::vector<IPassStates>>> states;
};

class Material : public Asset {
 public:
  using PassList = std::vector<IntrusivePtr<scene::Pass>>;
  using PropertyMap = std::unordered_map<std::string, MaterialPropertyVariant>;

  QN_TARGET_EVENT(PassesUpdated, Material, 0);

  static uint32_t getHash(const Material* material);

  Material();
  ~Material() override;

  bool _destroy() override;  // NOLINT(readability-identifier-naming)
  void onLoaded() override { rebuildPasses(true); }
  void initDefault(const boost::optional<std::string>& uuid) override;
  using Asset::initDefault;
  bool validate() const override;

  virtual void recompileShaders(const MacroRecord& overrides) { recompileShaders(overrides, -1); }
  virtual void recompileShaders(const MacroRecord& overrides, int32_t passIdx);
  virtual void overridePipelineStates(const IPassStates& overrides) { overridePipelineStates(overrides, -1); }
  virtual void overridePipelineStates(const IPassStates& overrides, int32_t passIdx);
  virtual Material* getParent() const { return nullptr; }
  virtual void destroyPasses();
  virtual PassList createPasses();

  void initialize(const IMaterialInfo& info);
  void reset(const IMaterialInfo& info) { initialize(info); }
  void fillInfo(const IMaterialInfo& info);
  void copy(const Material* mat, const IMaterialInfo* overrides = nullptr);
  void rebuildPasses(bool keepProps = true);

  // Properties -------------------------------------------------------------------------------------------
  void setProperty(const std::string& name, const MaterialPropertyVariant& value, int32_t passIdx = -1);
  const MaterialPropertyVariant* getProperty(const std::string& name, int32_t passIdx = -1) const;
  bool uploadProperty(scene::Pass* pass, const std::string& name, const MaterialPropertyVariant& value);
  void bindTexture(scene::Pass* pass, uint32_t handle, const MaterialProperty& value, uint32_t index = 0);
  void resetUniforms(bool clearPasses = true);

  void setPropertyNull(const std::string& name, int32_t passIdx = -1) { setProperty(name, MaterialPropertyVariant(), passIdx); }
  void setPropertyFloat32(const std::string& name, float v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyInt32(const std::string& name, int32_t v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyVec2(const std::string& name, const Vec2& v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyVec3(const std::string& name, const Vec3& v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyVec4(const std::string& name, const Vec4& v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyColor(const std::string& name, const Color& v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyMat3(const std::string& name, const Mat3& v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyMat4(const std::string& name, const Mat4& v, int32_t passIdx = -1) { setSingle(name, v, passIdx); }
  void setPropertyQuaternion(const std::string& name, const Quaternion& v, int32_t passIdx = -1) {
    setSingle(name, v, passIdx);
  }
  void setPropertyTextureBase(const std::string& name, TextureBase* v, int32_t passIdx = -1) {
    setSingle(name, IntrusivePtr<TextureBase>(v), passIdx);
  }
  void setPropertyGFXTexture(const std::string& name, gfx::Texture* v, int32_t passIdx = -1) {
    setSingle(name, IntrusivePtr<gfx::Texture>(v), passIdx);
  }
  template <typename T>
  void setPropertyArray(const std::string& name, const std::vector<T>& values, int32_t passIdx = -1) {
    MaterialPropertyList list;
    list.reserve(values.size());
    for (const auto& v : values) list.emplace_back(v);
    setProperty(name, MaterialPropertyVariant(std::move(list)), passIdx);
  }
  void setPropertyFloat32Array(const std::string& n, const std::vector<float>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyInt32Array(const std::string& n, const std::vector<int32_t>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyVec2Array(const std::string& n, const std::vector<Vec2>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyVec3Array(const std::string& n, const std::vector<Vec3>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyVec4Array(const std::string& n, const std::vector<Vec4>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyColorArray(const std::string& n, const std::vector<Color>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyMat3Array(const std::string& n, const std::vector<Mat3>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyMat4Array(const std::string& n, const std::vector<Mat4>& v, int32_t p = -1) { setPropertyArray(n, v, p); }
  void setPropertyQuaternionArray(const std::string& n, const std::vector<Quaternion>& v, int32_t p = -1) {
    setPropertyArray(n, v, p);
  }
  void setPropertyTextureBaseArray(const std::string& n, const std::vector<TextureBase*>& v, int32_t p = -1);
  void setPropertyGFXTextureArray(const std::string& n, const std::vector<gfx::Texture*>& v, int32_t p = -1);

  // Accessors ---------------------------------------------------------------------------------------------
  const std::shared_ptr<PassList>& getPasses() const { return _passes; }
  EffectAsset* getEffectAsset() const { return _effectAsset.get(); }
  std::string getEffectName() const { return _effectAsset ? _effectAsset->getName() : std::string(); }
  int32_t getTechniqueIndex() const { return _techIdx; }
  const std::vector<MacroRecord>& getDefines() const { return _defines; }
  const std::vector<IPassStates>& getStates() const { return _states; }
  const std::vector<PropertyMap>& getPropsInternal() const { return _props; }
  uint32_t getHashValue() const { return _hash; }

  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false) {
    return _events->on<E>(std::forward<F>(fn), once);
  }
  bool off(int32_t id) { return _events->off(id); }

 protected:
  template <typename T>
  void setSingle(const std::string& name, T&& v, int32_t passIdx) {
    setProperty(name, MaterialPropertyVariant(MaterialProperty(std::forward<T>(v))), passIdx);
  }
  // Where a property name goes in each pass (handle, linear option, stored value), found once per name and
  // forgotten whenever the passes or the property maps change.
  struct PropertyRoute {
    std::vector<uint32_t> handles;
    std::vector<uint8_t> linear;
    std::vector<MaterialPropertyVariant*> slots;
  };
  bool uploadWithHandle(scene::Pass* pass, uint32_t handle, bool linear, const std::string& name,
                        const MaterialPropertyVariant& value);
  void forgetRoutes() { _routes.clear(); }
  // The all-passes upload and store from pass index from on, without routes.
  void setPropertyRest(const std::string& name, const MaterialPropertyVariant& value, size_t from);

  // Technique passes of the effect (0 for a missing effect or a technique index out of range).
  size_t techniquePassCount() const;
  // The _props entry of a pass's property index, grown when needed; null for an index outside the lists.
  PropertyMap* propsOf(const scene::Pass* pass);

  std::unique_ptr<event::TargetEventListenerList> _events;
  IntrusivePtr<EffectAsset> _effectAsset;
  int32_t _techIdx{0};
  std::vector<MacroRecord> _defines;
  std::vector<IPassStates> _states;
  std::vector<PropertyMap> _props;
  std::shared_ptr<PassList> _passes;
  uint32_t _hash{0};
  std::unordered_map<std::string, PropertyRoute> _routes;
};

}  // namespace qn
