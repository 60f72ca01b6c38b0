#pragma once
// qn::SceneAsset: the asset that carries one scene.
#include "core/assets/Asset.h"
#include "core/scene-graph/Scene.h"

namespace qn {

class SceneAsset final : public Asset {
 public:
  SceneAsset() = default;
  ~SceneAsset() override = default;

  Scene* getScene() const { return _scene.get(); }
  void setScene(Scene* scene) { _scene = scene; }  // the new reference is taken before the old one goes
  using Asset::initDefault;
  void initDefault(const boost::optional<std::string>& uuid) override {
    Asset::initDefault(uuid);
    _scene = new Scene("New Scene");
  }
  bool validate() const override { return _scene != nullptr; }

 private:
  IntrusivePtr<Scene> _scene;
};

}  // namespace qn
