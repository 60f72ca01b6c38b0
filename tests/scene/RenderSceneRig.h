#pragma once
// Fixtures of the render scene tests: a root on the recording back end with an installed classic pipeline,
// a screen whose orientation the test sets, and models placed by world box.
#include <memory>
#include <string>
#include <vector>

#include "SceneGraphRig.h"
#include "core/scene-graph/Node.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/TextureCube.h"
#include "geometry/AABB.h"
#include "math/Mat4.h"
#include "platform/interfaces/modules/IScreen.h"
#include "scene/Model.h"

namespace qn {
namespace gfx {
class Buffer;
}  // namespace gfx
namespace test {

class TestScreen : public IScreen {
 public:
  int getDPI() const override { return 460; }
  float getDevicePixelRatio() const override { return 3.F; }
  Orientation getDeviceOrientation() const override { return orientation; }
  bool isDisplayStats() override { return false; }
  void setDisplayStats(bool) override {}
  void setKeepScreenOn(bool) override {}
  Vec4 getSafeAreaEdge() const override { return Vec4(); }
  Orientation orientation{Orientation::PORTRAIT};
};

// A root with one 64x48 main window, a screen and a recording classic pipeline.
struct SceneRig {
  explicit SceneRig(gfx::DeviceCaps caps = RootRig::defaultCaps(), uint32_t width = 64, uint32_t height = 48);
  ~SceneRig();
  Root& root() { return *rig.root; }
  scene::RenderWindow* mainWindow() { return rig.root->getMainWindow(); }
  pipeline::PipelineSceneData* sceneData() { return pipeline->getPipelineSceneData(); }
  // A camera on the main window with a node of its own (perspective unless told otherwise).
  IntrusivePtr<scene::Camera> makeCamera(const std::string& name, scene::CameraProjection projection =
                                                                      scene::CameraProjection::PERSPECTIVE);
  void setOrientation(int degrees) { screen->orientation = static_cast<IScreen::Orientation>(degrees); }

  RootRig rig;
  std::shared_ptr<TestScreen> screen;
  IntrusivePtr<RecordingPipeline> pipeline;
};

// The integer a macro holds; -1 when absent or of another type.
int32_t macroInt(const MacroRecord& macros, const std::string& name);
// 0/1 for a boolean macro, -1 when absent or of another type.
int macroBool(const MacroRecord& macros, const std::string& name);
// The bytes a buffer holds on the recording device (through the agent too), as floats.
std::vector<float> floatsOf(gfx::Buffer* buffer);
// The 16 floats at f as a matrix.
Mat4 matAt(const float* f);
// A 4x4 cube texture of our own (RGBE texels or not; a baked convolution map when convolved).
IntrusivePtr<TextureCube> makeCube(bool rgbe, uint32_t levels = 1, bool convolved = false);

// A model with a node of its own and world bounds (centre, half extents); enabled.
IntrusivePtr<scene::Model> makeModel(const Vec3& center, const Vec3& halfExtents, uint32_t layer = 1U << 0);
// Moves the model's world box (what the model's transform update would do) and flags it for re-placement.
void moveModel(scene::Model* model, const Vec3& center);

}  // namespace test
}  // namespace qn
