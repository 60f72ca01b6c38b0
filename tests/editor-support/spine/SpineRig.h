#pragma once
// Fixture of the skeletal-animation integration tests: a running script engine and a root on the
// recording device (RenderTest), two atlas pages backed by real engine textures handed out through the
// texture-load callback the way the script bindings do, a skeletal material whose effect declares
// "TWO_COLORED" and "USE_LOCAL", and skeleton data read from the JSON fixtures below through the
// engine's attachment loader and registered by uuid.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "2d/renderer/RenderEntity.h"
#include "RenderRig.h"
#include "SpineSkeletons.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "core/scene-graph/Scene.h"
#include "scene/RenderScene.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/AttachmentVertices.h"
#include "editor-support/spine/QuarnkitAttachmentLoader.h"
#include "editor-support/spine/QuarnkitTextureLoader.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonCacheAnimation.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "spine/SkeletonJson.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

struct Shape {
  IntrusivePtr<Node> node;
  IntrusivePtr<RenderEntity> entity;
};

class SpineTest : public RenderTest {
 protected:
  void SetUp() override;
  void releaseAll() override;

 public:
  // Reads skeleton JSON over the fixture's atlas (pages textured through the callback); null on failure.
  spine::SkeletonData* readData(const char* json, spine::Atlas** atlasOut = nullptr,
                                spine::QuarnkitAtlasAttachmentLoader** loaderOut = nullptr);
  // Reads and registers under uuid with the textures' script indexes 0 and 1.
  void registerData(const std::string& uuid, const char* json = kSpineSkeleton);
  // A node in the scene with a dynamic render entity.
  Shape makeShape(const std::string& name);
  // Writes w x h RGBA pixels as a PNG file; false when it cannot.
  static bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);
  // w x h pixels whose bytes count up from seed (so every image's bytes differ).
  static std::vector<uint8_t> countingPixels(int w, int h, uint8_t seed);
  // One middleware frame: update then render.
  void frame(float dt = 1.F / 60.F);
  // The staging vertex bytes of a layout as floats (valid until the next frame).
  const float* stagedVertices(int format);
  const uint16_t* stagedIndices(int format);
  size_t stagedVertexBytes(int format);
  size_t stagedIndexBytes(int format);
  // Log lines written while f runs, at the given level or more severe.
  template <typename F>
  std::vector<std::string> captureLog(F&& f, LogLevel level = LogLevel::WARN);

  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
  IntrusivePtr<Texture2D> pixels[2];
  IntrusivePtr<middleware::Texture2D> textures[2];
  std::vector<Shape> shapes;
  IntrusivePtr<Scene> scene;
  std::vector<spine::Atlas*> looseAtlases;
  std::vector<spine::QuarnkitAtlasAttachmentLoader*> looseLoaders;
  std::vector<spine::SkeletonData*> looseData;

  // What the texture-load callback answers, by page file name.
  static std::map<std::string, middleware::Texture2D*> pageTextures;
  static middleware::Texture2D* loadPage(const char* path);
};

template <typename F>
std::vector<std::string> SpineTest::captureLog(F&& f, LogLevel level) {
  LogCapture::Options options = LogCapture::wholeLines();
  options.floor = level;
  LogCapture log{options};
  f();
  return log.lines();
}

}  // namespace test
}  // namespace qn
