/*
 * Stands up and takes down the engine state a skeletal-animation test runs on. SetUp installs the
 * runtime extension, builds an effect and material, wraps two engine textures for the atlas pages
 * and opens a scene; from then on the load callback resolves page names through a static map.
 * readData turns JSON into skeleton data whose atlas and loader go either to the caller or to the
 * fixture's lists, while registerData hands all three to the data manager. A test calls frame,
 * then reads the staged vertices and indices. releaseAll drops users before the things they point
 * at.
 */
#include "SpineRig.h"

#include <cstring>

#include "2d/renderer/Batcher2d.h"
#include "EffectSupport.h"
#include "core/Root.h"
#include "core/scene-graph/Scene.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "platform/Image.h"
#include "spine/Atlas.h"
#include "spine/SkeletonData.h"

namespace qn {
namespace test {

// Static because the load callback is a plain function with no fixture to ask. The pointers are
// borrowed: textures holds the references, so the entries must go before it lets go.
std::map<std::string, middleware::Texture2D*> SpineTest::pageTextures;

// Looks up only the text after the last slash, so "art/page0.png" finds "page0.png". A null path
// becomes an empty name, and a name not in the map gives null.
middleware::Texture2D* SpineTest::loadPage(const char* path) {
  std::string name = path != nullptr ? path : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto it = pageTextures.find(name);
  return it != pageTextures.end() ? it->second : nullptr;
}

bool SpineTest::writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  IntrusivePtr<Image> image(new Image());
  if (!image->initWithRawData(rgba.data(), static_cast<uint32_t>(rgba.size()), w, h, 8)) return false;
  return image->saveImageToPNG(path, false);
}

// Byte i is seed + 7 * i modulo 256, so seed 10 starts 10, 17, 24. Two different seeds differ at
// every position.
std::vector<uint8_t> SpineTest::countingPixels(int w, int h, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

void SpineTest::SetUp() {
  RenderTest::SetUp();
  // A fatal assertion in the base SetUp returns from that call only, so it is checked here before
  // the rest builds on it.
  if (HasFatalFailure()) return;
  spine::QuarnkitExtension::install();
  effect = new EffectAsset();
  effect->setName("spine2d");
  IShaderInfo shader = unlitShader(4343);
  shader.defines.push_back(boolDefine("TWO_COLORED"));
  shader.defines.push_back(boolDefine("USE_LOCAL"));
  shader.builtins.locals.samplerTextures = {{"qn_spriteTexture", {}}};
  effect->_shaders = {shader};
  ITechniqueInfo tech;
  tech.passes = {unlitPass()};
  effect->_techniques = {tech};
  EffectAsset::registerAsset(effect);
  lib->registerEffect(effect);
  material = new Material();
  IMaterialInfo info;
  info.effectAsset = effect;
  material->initialize(info);

  // The first page is 128 x 64 while the atlas text says 64 x 64, so a test can tell which size a
  // page took.
  const uint32_t sizes[2][2] = {{128, 64}, {32, 32}};
  for (int i = 0; i < 2; ++i) {
    pixels[i] = new Texture2D();
    pixels[i]->create(sizes[i][0], sizes[i][1]);
    textures[i] = new middleware::Texture2D();
    textures[i]->setRealTexture(pixels[i]);
    textures[i]->setPixelsWide(static_cast<int32_t>(sizes[i][0]));
    textures[i]->setPixelsHigh(static_cast<int32_t>(sizes[i][1]));
    textures[i]->setRealTextureIndex(i);
  }
  pageTextures = {{"page0.png", textures[0].get()}, {"page1.png", textures[1].get()}};
  spine::setTextureLoadCallback(&SpineTest::loadPage);

  scene = new Scene("spine");
  scene->setActiveInHierarchy(true);
  scene->updateScene();
}

void SpineTest::releaseAll() {
  Batcher2d* batcher = rig->root->getBatcher2D();
  if (batcher != nullptr) {
    batcher->reset();
    batcher->syncRootNodesToNative({});
    batcher->syncMeshBuffersToNative(middleware::MiddlewareManager::ACC_ID_FORMAT_6, {});
    batcher->syncMeshBuffersToNative(middleware::MiddlewareManager::ACC_ID_FORMAT_7, {});
  }
  for (auto& shape : shapes) shape.node->removeFromParent();
  shapes.clear();
  if (scene) scene->getRenderScene()->removeBatches();
  scene = nullptr;
  spine::SkeletonCacheMgr::destroyInstance();
  // Objects still waiting in the pool are released here, while the skeleton data manager exists.
  AutoreleasePool::clear();
  spine::SkeletonDataMgr::destroyInstance();
  // Vertex copies inside the data point at atlas pages, so data is deleted before the atlases.
  for (spine::SkeletonData* d : looseData) delete d;
  looseData.clear();
  for (spine::Atlas* a : looseAtlases) delete a;
  looseAtlases.clear();
  for (spine::QuarnkitAtlasAttachmentLoader* l : looseLoaders) delete l;
  looseLoaders.clear();
  middleware::MiddlewareManager::destroyInstance();
  middleware::TypedArrayPool::getInstance()->releaseAll();
  spine::setTextureLoadCallback(nullptr);
  spine::setObjectFreeCallback(nullptr);
  // Cleared before the textures are released below, or the map would keep dangling pointers.
  pageTextures.clear();
  for (int i = 0; i < 2; ++i) {
    textures[i] = nullptr;
    pixels[i] = nullptr;
  }
  material = nullptr;
  EffectAsset::remove("spine2d");
  effect = nullptr;
  AutoreleasePool::clear();
}

// The caller takes over the returned data, and also the atlas or loader when it passes an out
// pointer; otherwise releaseAll deletes those two. They are handed over even when the read fails
// and the result is null.
spine::SkeletonData* SpineTest::readData(const char* json, spine::Atlas** atlasOut,
                                         spine::QuarnkitAtlasAttachmentLoader** loaderOut) {
  // Static so that it outlives every atlas made here: deleting an atlas goes back to its loader to
  // unload the pages.
  static spine::QuarnkitTextureLoader textureLoader;
  auto* atlas = new spine::Atlas(kSpineAtlas, static_cast<int>(std::strlen(kSpineAtlas)), "", &textureLoader);
  auto* loader = new spine::QuarnkitAtlasAttachmentLoader(atlas);
  spine::SkeletonJson reader(loader);
  spine::SkeletonData* data = reader.readSkeletonData(json);
  EXPECT_NE(data, nullptr) << (reader.getError().buffer() != nullptr ? reader.getError().buffer() : "");
  if (atlasOut != nullptr) {
    *atlasOut = atlas;
  } else {
    looseAtlases.push_back(atlas);
  }
  if (loaderOut != nullptr) {
    *loaderOut = loader;
  } else {
    looseLoaders.push_back(loader);
  }
  return data;
}

// Asks for the atlas and loader so they stay out of the loose lists, which would delete them while
// the manager still has them. A failed read ends this method but not the calling test.
void SpineTest::registerData(const std::string& uuid, const char* json) {
  spine::Atlas* atlas = nullptr;
  spine::QuarnkitAtlasAttachmentLoader* loader = nullptr;
  spine::SkeletonData* data = readData(json, &atlas, &loader);
  ASSERT_NE(data, nullptr);
  spine::SkeletonDataMgr::getInstance()->registerSkeletonData(uuid, data, atlas, loader, {0, 1});
}

// The returned Shape and the one kept in shapes share the same node and entity, which therefore
// live at least until releaseAll.
Shape SpineTest::makeShape(const std::string& name) {
  Shape shape;
  shape.node = new Node(name);
  scene->addChild(shape.node.get());
  shape.node->setActiveInHierarchy(true);
  shape.node->updateScene();
  shape.entity = new RenderEntity(RenderEntityType::DYNAMIC);
  shape.entity->setNode(shape.node.get());
  shape.entity->setEnabled(true);
  shapes.push_back(shape);
  return shape;
}

void SpineTest::frame(float dt) {
  middleware::MiddlewareManager* manager = middleware::MiddlewareManager::getInstance();
  manager->update(dt);
  manager->render(dt);
}

const float* SpineTest::stagedVertices(int format) {
  return reinterpret_cast<const float*>(
      middleware::MiddlewareManager::getInstance()->meshBufferFor(format)->getVertexStaging().getStorage());
}

const uint16_t* SpineTest::stagedIndices(int format) {
  return reinterpret_cast<const uint16_t*>(
      middleware::MiddlewareManager::getInstance()->meshBufferFor(format)->getIndexStaging().getStorage());
}

size_t SpineTest::stagedVertexBytes(int format) {
  return middleware::MiddlewareManager::getInstance()->meshBufferFor(format)->getVertexStaging().getPosition();
}

// Counts bytes, not indices: six uint16_t indices make 12.
size_t SpineTest::stagedIndexBytes(int format) {
  return middleware::MiddlewareManager::getInstance()->meshBufferFor(format)->getIndexStaging().getPosition();
}

}  // namespace test
}  // namespace qn
