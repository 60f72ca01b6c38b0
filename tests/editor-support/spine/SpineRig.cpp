#include "SpineRig.h"

#include <cstring>

#include "2d/renderer/Batcher2d.h"
#include "EffectFixtures.h"
#include "core/Root.h"
#include "core/scene-graph/Scene.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "spine/Atlas.h"
#include "spine/SkeletonData.h"

namespace qn {
namespace test {

const char* const kSpineAtlas = R"(
page0.png
size: 64, 64
format: RGBA8888
filter: Linear, Nearest
repeat: x
r0
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
r0b
  rotate: false
  xy: 32, 0
  size: 16, 16
  orig: 16, 16
  offset: 0, 0
  index: -1
m0
  rotate: false
  xy: 0, 32
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1

page1.png
size: 32, 32
format: RGBA8888
filter: Nearest, Nearest
repeat: none
r1
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
)";

const char* const kSpineSkeleton = R"JSON({
"skeleton": { "hash": "rig", "spine": "3.8.99" },
"bones": [
  { "name": "root" },
  { "name": "b1", "parent": "root", "x": 10, "y": 20, "length": 5 }
],
"slots": [
  { "name": "a", "bone": "b1", "attachment": "a" },
  { "name": "b", "bone": "root", "attachment": "b" },
  { "name": "mul", "bone": "root", "attachment": "mul", "blend": "multiply" },
  { "name": "c", "bone": "root", "attachment": "c" },
  { "name": "d", "bone": "root", "attachment": "d", "blend": "additive" },
  { "name": "mesh", "bone": "root", "attachment": "mesh", "dark": "102030" }
],
"skins": [
  { "name": "default", "attachments": {
    "a": { "a": { "path": "r0", "width": 20, "height": 10 } },
    "b": { "b": { "path": "r0", "x": 30, "width": 10, "height": 10 } },
    "mul": { "mul": { "path": "r0", "x": -30, "width": 10, "height": 10 } },
    "c": { "c": { "path": "r0", "y": -30, "width": 10, "height": 10 } },
    "d": { "d": { "path": "r1", "x": 40, "width": 16, "height": 8 } },
    "mesh": { "mesh": { "type": "mesh", "path": "m0", "uvs": [ 0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5 ],
                        "triangles": [ 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 ],
                        "vertices": [ -5, -5, 5, -5, 5, 5, -5, 5, 0, 0 ], "hull": 4, "width": 10, "height": 10 } }
  } },
  { "name": "alt", "attachments": {
    "a": { "a": { "path": "r0b", "width": 20, "height": 10 } }
  } }
],
"events": { "hit": { "int": 1 } },
"animations": {
  "move": {
    "bones": { "b1": { "translate": [ { "time": 0, "x": 0, "y": 0 }, { "time": 1, "x": 30, "y": 0 } ] } },
    "events": [ { "time": 0.5, "name": "hit", "int": 7 } ]
  },
  "blink": {
    "slots": { "b": { "color": [ { "time": 0, "color": "FFFFFFFF" }, { "time": 0.5, "color": "FFFFFF00" } ] } }
  },
  "long": {
    "bones": { "root": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 200, "angle": 90 } ] } }
  }
}
})JSON";

const char* const kClipSkeleton = R"JSON({
"bones": [ { "name": "root" } ],
"slots": [
  { "name": "clip", "bone": "root", "attachment": "clip" },
  { "name": "inside", "bone": "root", "attachment": "inside" },
  { "name": "outside", "bone": "root", "attachment": "outside" }
],
"skins": [
  { "name": "default", "attachments": {
    "clip": { "clip": { "type": "clipping", "end": "inside", "vertexCount": 4,
                        "vertices": [ 0, 0, 0, 10, 10, 10, 10, 0 ] } },
    "inside": { "inside": { "path": "r0", "width": 20, "height": 20 } },
    "outside": { "outside": { "path": "r0", "x": 50, "width": 4, "height": 4 } }
  } }
]
})JSON";

std::map<std::string, middleware::Texture2D*> SpineTest::pageTextures;

middleware::Texture2D* SpineTest::loadPage(const char* path) {
  std::string name = path != nullptr ? path : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto it = pageTextures.find(name);
  return it != pageTextures.end() ? it->second : nullptr;
}

void SpineTest::SetUp() {
  RenderTest::SetUp();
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
  AutoreleasePool::clear();
  spine::SkeletonDataMgr::destroyInstance();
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

spine::SkeletonData* SpineTest::readData(const char* json, spine::Atlas** atlasOut,
                                         spine::QuarnkitAtlasAttachmentLoader** loaderOut) {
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

void SpineTest::registerData(const std::string& uuid, const char* json) {
  spine::Atlas* atlas = nullptr;
  spine::QuarnkitAtlasAttachmentLoader* loader = nullptr;
  spine::SkeletonData* data = readData(json, &atlas, &loader);
  ASSERT_NE(data, nullptr);
  spine::SkeletonDataMgr::getInstance()->registerSkeletonData(uuid, data, atlas, loader, {0, 1});
}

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

size_t SpineTest::stagedIndexBytes(int format) {
  return middleware::MiddlewareManager::getInstance()->meshBufferFor(format)->getIndexStaging().getPosition();
}

}  // namespace test
}  // namespace qn
