/*
 * Builds the scene-side fixtures on top of RootRig. Constructing a SceneRig creates the root,
 * registers the screen with the platform object and installs the pipeline, after which makeCamera
 * can attach cameras to the main window. The free functions take no rig: they build models and
 * cube textures, or turn macros and buffer contents into plain values to compare. The platform
 * outlives the rig, so the destructor takes the screen registration back.
 */
#include "RenderSceneRig.h"

#include <cstring>

#include "RecordingDevice.h"
#include "platform/BasePlatform.h"
#include "scene/Camera.h"

namespace qn {
namespace test {

SceneRig::SceneRig(gfx::DeviceCaps caps, uint32_t width, uint32_t height)
: rig({{1, width, height}}, caps), screen(std::make_shared<TestScreen>()) {
  BasePlatform::getPlatform()->registerInterface(screen);
  // The pipeline writes to the device's own log, so entries of both land in one sequence and their
  // order can be compared.
  pipeline = new RecordingPipeline(rig.device->log());
  rig.root->setRenderPipeline(pipeline.get());
}

SceneRig::~SceneRig() { BasePlatform::getPlatform()->unregisterInterface(screen); }

IntrusivePtr<scene::Camera> SceneRig::makeCamera(const std::string& name, scene::CameraProjection projection) {
  IntrusivePtr<scene::Camera> camera(rig.root->createCamera());
  scene::ICameraInfo info;
  info.name = name;
  info.node = new Node(name);
  info.projection = projection;
  info.window = mainWindow();
  camera->initialize(info);
  return camera;
}

IntrusivePtr<scene::Model> makeModel(const Vec3& center, const Vec3& halfExtents, uint32_t layer) {
  IntrusivePtr<scene::Model> model(new scene::Model());
  model->initialize();
  IntrusivePtr<Node> node(new Node("model"));
  node->setLayer(layer);
  node->setWorldPosition(center);
  model->setNode(node.get());
  model->setTransform(node.get());
  model->createBoundingShape(Vec3(-halfExtents.x, -halfExtents.y, -halfExtents.z), halfExtents);
  // World bounds as the first transform update will compute them.
  model->getWorldBounds()->set(center, halfExtents);
  return model;
}

void moveModel(scene::Model* model, const Vec3& center) { model->getTransform()->setWorldPosition(center); }

int32_t macroInt(const MacroRecord& macros, const std::string& name) {
  auto it = macros.find(name);
  if (it == macros.end()) return -1;
  // get_if yields null for another type, which becomes -1 like a missing macro; a macro that
  // really holds -1 looks the same.
  const auto* v = boost::variant2::get_if<int32_t>(&it->second);
  return v ? *v : -1;
}

int macroBool(const MacroRecord& macros, const std::string& name) {
  auto it = macros.find(name);
  if (it == macros.end()) return -1;
  const auto* v = boost::variant2::get_if<bool>(&it->second);
  return v ? (*v ? 1 : 0) : -1;
}

std::vector<float> floatsOf(gfx::Buffer* buffer) {
  auto* rec = test::asRecording(buffer);
  std::vector<uint8_t> bytes = rec ? rec->bytes() : std::vector<uint8_t>{};
  // A buffer that is not a recording one gives an empty vector, and a tail shorter than four bytes
  // is dropped: 10 bytes make 2 floats.
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

Mat4 matAt(const float* f) {
  Mat4 m;
  std::memcpy(m.m, f, sizeof(m.m));
  return m;
}

IntrusivePtr<TextureCube> makeCube(bool rgbe, uint32_t levels, bool convolved) {
  IntrusivePtr<TextureCube> tex(new TextureCube());
  ITexture2DCreateInfo ci;
  ci.width = 4;
  ci.height = 4;
  ci.mipmapLevel = levels;
  tex->reset(ci);
  tex->isRGBE = rgbe;
  if (convolved) tex->_mipmapMode = TextureCube::MIPMAP_MODE_BAKED_CONVOLUTION_MAP;
  return tex;
}

}  // namespace test
}  // namespace qn
