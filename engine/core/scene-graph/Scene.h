#pragma once
// qn::Scene: the root node of a loaded scene. It owns the scene's render scene (made through the root) and
// its scene globals; _load points the tree at the scene and _activate pushes the settings to the pipeline.
#include <string>

#include "core/scene-graph/Node.h"
#include "core/scene-graph/SceneGlobals.h"

namespace qn {

namespace scene {
class RenderScene;
}

class Scene : public Node {
 public:
  Scene();
  explicit Scene(const std::string& name);
  ~Scene() override;

  void _load();                // NOLINT(readability-identifier-naming)
  void _activate(bool active);  // NOLINT(readability-identifier-naming)
  bool _destroy() override;    // NOLINT(readability-identifier-naming)
  void onBatchCreated(bool dontChildPrefab) override;
  void updateScene() override { _scene = this; }

  scene::RenderScene* getRenderScene() const { return _renderScene.get(); }
  SceneGlobals* getSceneGlobals() const { return _globals.get(); }
  void setSceneGlobals(SceneGlobals* globals) { _globals = globals; }
  bool isAutoReleaseAssets() const { return _autoReleaseAssets; }
  void setAutoReleaseAssets(bool v) { _autoReleaseAssets = v; }

 private:
  IntrusivePtr<scene::RenderScene> _renderScene;
  IntrusivePtr<SceneGlobals> _globals;
  bool _autoReleaseAssets{false};
};

}  // namespace qn
