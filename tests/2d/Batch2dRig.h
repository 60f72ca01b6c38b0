#pragma once
// Fixture of the 2D batcher tests: a running script engine, a root on the recording device with a
// pipeline installed (so the root owns a batcher), a sprite effect whose pass samples the local sprite
// texture, a stencil-clear material registered as a built-in, a scene with its render scene, and one
// shared mesh buffer whose vertex, index and layout memory the tests write the way script does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/StencilManager.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "EffectSupport.h"
#include "RenderRig.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Scene.h"
#include "scene/DrawBatch2D.h"
#include "scene/RenderScene.h"

namespace qn {
namespace test {

inline IntrusivePtr<EffectAsset> spriteEffect(const std::string& name) {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  IShaderInfo shader = unlitShader();
  shader.builtins.locals.samplerTextures = {{"qn_spriteTexture", {}}};
  effect->_shaders = {shader};
  ITechniqueInfo tech;
  tech.passes = {unlitPass()};
  effect->_techniques = {tech};
  return effect;
}

// One mesh buffer's memory, as script keeps it.
struct SharedMesh {
  explicit SharedMesh(size_t quads = 64) : vdata(quads * 4 * 9, 0.F), idata(quads * 6, 0) {
    mb.initialize(Batcher2d::defaultAttributes());
    mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&layout), sizeof(layout));
    mb.setVData(vdata.data(), vdata.size() * sizeof(float));
    mb.setIData(idata.data(), idata.size() * sizeof(uint16_t));
  }
  MeshBufferLayout layout;
  std::vector<float> vdata;
  std::vector<uint16_t> idata;
  UIMeshBuffer mb;
  uint32_t vertices{0};
};

struct Sprite {
  IntrusivePtr<Node> node;
  IntrusivePtr<RenderEntity> entity;
  RenderDrawInfo* drawInfo{nullptr};
  std::vector<float> local;
  std::vector<uint16_t> indices;
};

class Batch2dTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    effect = spriteEffect("sprite2d");
    EffectAsset::registerAsset(effect);
    lib->registerEffect(effect);
    clearEffect = spriteEffect("clear-stencil2d");
    EffectAsset::registerAsset(clearEffect);
    matA = makeMaterial(effect.get());
    matB = makeMaterial(effect.get());
    clearMaterial = makeMaterial(clearEffect.get());
    builtins->addAsset("default-clear-stencil", clearMaterial);
    batcher = rig->root->getBatcher2D();
    ASSERT_NE(batcher, nullptr);
    stencil = StencilManager::getInstance();
    stencil->setDepth(0);
    stencil->setStage(StencilStage::OFF);
    scene = new Scene("scene");
    ASSERT_NE(scene->getRenderScene(), nullptr);
    scene->setActiveInHierarchy(true);
    scene->updateScene();
    mesh = std::make_unique<SharedMesh>();
    batcher->syncMeshBuffersToNative(0, {&mesh->mb});
    batcher->syncRootNodesToNative({scene.get()});
  }
  void releaseAll() override {
    if (batcher != nullptr) {
      batcher->reset();
      batcher->syncRootNodesToNative({});
      batcher->syncMeshBuffersToNative(0, {});
    }
    clearSprites();
    if (scene) scene->getRenderScene()->removeBatches();
    scene = nullptr;
    mesh.reset();
    materials.clear();
    EffectAsset::remove("sprite2d");
    EffectAsset::remove("clear-stencil2d");
    effect = nullptr;
    clearEffect = nullptr;
    stencil->setDepth(0);
    stencil->setStage(StencilStage::OFF);
  }


 public:
  // Takes every sprite and extra node out of the tree (their arrays go with them).
  void clearSprites() {
    for (auto& s : sprites) s->node->removeFromParent();
    for (auto& n : extraNodes) n->removeFromParent();
    sprites.clear();
    extraNodes.clear();
    if (mesh) mesh->vertices = 0;
  }

  Material* makeMaterial(EffectAsset* fx) {
    IMaterialInfo info;
    info.effectAsset = fx;
    materials.emplace_back(new Material());
    materials.back()->initialize(info);
    return materials.back().get();
  }

  Node* addNode(Node* parent, const std::string& name) {
    extraNodes.emplace_back(new Node(name));
    Node* n = extraNodes.back().get();
    parent->addChild(n);
    n->setActiveInHierarchy(true);
    n->updateScene();
    return n;
  }

  // A quad of a STATIC entity under parent, its four vertices appended to the shared mesh buffer.
  Sprite* addSprite(Node* parent, Material* material, uint32_t hash, const std::string& name = "sprite",
                    SharedMesh* into = nullptr) {
    SharedMesh& m = into != nullptr ? *into : *mesh;
    auto sprite = std::make_unique<Sprite>();
    sprite->node = new Node(name);
    parent->addChild(sprite->node.get());
    sprite->node->setActiveInHierarchy(true);
    sprite->node->updateScene();
    sprite->entity = new RenderEntity(RenderEntityType::STATIC);
    sprite->entity->setNode(sprite->node.get());
    sprite->entity->setStaticDrawInfoSize(1);
    sprite->entity->setEnabled(true);
    RenderDrawInfo* di = sprite->entity->getStaticRenderDrawInfo(0);
    sprite->drawInfo = di;
    di->setDrawInfoType(RenderDrawInfoType::COMPONENT);
    di->setStride(9);
    di->setVbCount(4);
    di->setIbCount(6);
    di->setDataHash(hash);
    di->setMaterial(material);
    di->setMeshBuffer(&m.mb);
    const uint32_t first = m.vertices;
    di->setVbBuffer(m.vdata.data() + first * 9, (m.vdata.size() - first * 9) * sizeof(float));
    di->setIDataBuffer(m.idata.data(), m.idata.size() * sizeof(uint16_t));
    sprite->local = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0,
                     0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0};
    di->setRender2dBufferToNative(sprite->local.data(), sprite->local.size() * sizeof(float));
    const auto f = static_cast<uint16_t>(first);
    sprite->indices = {f, static_cast<uint16_t>(f + 1), static_cast<uint16_t>(f + 2),
                       static_cast<uint16_t>(f + 1), static_cast<uint16_t>(f + 3), static_cast<uint16_t>(f + 2)};
    di->setIbBuffer(sprite->indices.data(), sprite->indices.size() * sizeof(uint16_t));
    di->setVertDirty(true);
    m.vertices += 4;
    m.layout.byteOffset = m.vertices * 36;
    m.layout.vertexOffset = m.vertices;
    sprites.push_back(std::move(sprite));
    return sprites.back().get();
  }

  // One frame of batching without the root: the scenes drop last frame's batches, then update.
  const std::vector<scene::DrawBatch2D*>& build() {
    batcher->reset();
    mesh->mb.reset();
    scene->getRenderScene()->removeBatches();
    batcher->update();
    return batcher->getBatches();
  }

  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<EffectAsset> clearEffect;
  std::vector<IntrusivePtr<Material>> materials;
  Material* matA{nullptr};
  Material* matB{nullptr};
  Material* clearMaterial{nullptr};
  Batcher2d* batcher{nullptr};
  StencilManager* stencil{nullptr};
  IntrusivePtr<Scene> scene;
  std::unique_ptr<SharedMesh> mesh;
  std::vector<std::unique_ptr<Sprite>> sprites;
  std::vector<IntrusivePtr<Node>> extraNodes;
};

}  // namespace test
}  // namespace qn
