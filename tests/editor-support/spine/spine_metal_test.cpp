// A skeleton drawn on the Metal device inside the agent: the middleware manager renders it, the root's
// batcher batches it, and its batches are drawn the way the UI phase draws them. The host layer's draw
// snapshots show one draw per run with the page texture bound and the blend factors of the slot's blend
// mode; the frame is read back and saved as PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderEntity.h"
#include "EffectSupport.h"
#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "SpineSkeletons.h"
#include "ViewSupport.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Scene.h"
#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/QuarnkitAttachmentLoader.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/QuarnkitTextureLoader.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLState.h"
#include "platform/Image.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "spine/Atlas.h"
#include "spine/SkeletonJson.h"
#include "support/MetalUIFrame.h"
#include "support/TempDir.h"

namespace qn {
namespace {

// Holds plain pointers that own nothing: the test keeps the textures alive in its own array and
// clears this map before it releases them. It lives at namespace scope because the loader callback
// is a bare function pointer and can capture no state.
std::map<std::string, middleware::Texture2D*> pages;

// Looks a page up by the exact name it was stored under. A null path is turned into an empty key
// first, because building a std::string from null is undefined, and a name that is not in the map
// gives nullptr instead of adding an entry.
middleware::Texture2D* loadPage(const char* path) {
  auto it = pages.find(path != nullptr ? path : "");
  return it != pages.end() ? it->second : nullptr;
}

// Builds the sprite effect in code, with one shader, one technique and one pass. The pass finds
// its shader by name, so pass.program has to equal s.name, and the test later removes the effect
// from the registry under the same name.
IntrusivePtr<EffectAsset> spineEffect() {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("metal-spine");
  IShaderInfo s;
  s.name = "metal-spine";
  s.hash = 7101;
  s.glsl4.vert = test::readTestFile("effects/sprite2d/sprite.vert");
  s.glsl4.frag = test::readTestFile("effects/sprite2d/sprite.frag");
  s.builtins.globals.blocks = {{"QNCamera", {}}};
  s.builtins.locals.samplerTextures = {{"qn_spriteTexture", {}}};
  // Both switches belong to the shader variant the skeleton's materials pick: TWO_COLORED goes
  // with the layout that has a dark colour, USE_LOCAL with vertices left in the skeleton's own
  // space. Batching is on in this test, so the vertices arrive in world space.
  s.defines = {test::boolDefine("TWO_COLORED"), test::boolDefine("USE_LOCAL")};
  // These mirror the one-colour vertex layout: 12 bytes of position, 8 of texture coordinates and
  // 4 of colour make 24 bytes per vertex. The colour is four normalised bytes, so 255 reaches the
  // shader as 1.0.
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}},
                  {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1, {}},
                  {"a_color", gfx::Format::RGBA8, true, 0, false, 2, {}}};
  effect->_shaders = {s};
  ITechniqueInfo tech;
  IPassInfoFull pass;
  pass.program = "metal-spine";
  // The window has a depth-stencil attachment, but the runs lie in one plane and must cover each
  // other purely in draw order, so the pass neither tests nor writes depth.
  DepthStencilStateInfo ds;
  ds.depthTest = false;
  ds.depthWrite = false;
  pass.depthStencilState = ds;
  // The skeletal effect blends; the instances choose the factors.
  BlendTargetInfo target;
  target.blend = true;
  BlendStateInfo blend;
  blend.targets = BlendTargetInfoList{target};
  pass.blendState = blend;
  tech.passes = {pass};
  effect->_techniques = {tech};
  return effect;
}

// Sets up effect, page textures, skeleton data, window, camera and scene in that order, since each
// step uses the ones before it, then runs one frame and compares the recorded draws with a table
// of five runs. The teardown at the end undoes the setup while the device still exists.
TEST(SpineOnMetal, SkeletonRunsDrawWithTheirPageTexturesAndBlendStates) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    // The inner block bounds the root's lifetime: the rig inside it goes away before the Metal rig
    // declared outside, whose device it draws on.
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_TRUE(rig.useClearingPipeline());
    Batcher2d* batcher = root.getBatcher2D();
    ASSERT_NE(batcher, nullptr);
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());
    IntrusivePtr<EffectAsset> fx = spineEffect();
    EffectAsset::registerAsset(fx);
    lib.registerEffect(fx);
    IntrusivePtr<Material> material(new Material());
    IMaterialInfo info;
    info.effectAsset = fx;
    material->initialize(info);

    // Page textures: 128 x 64 and 32 x 32, through the callback the bindings install.
    IntrusivePtr<Texture2D> pixels[2] = {new Texture2D(), new Texture2D()};
    // The two pages have different widths on purpose. The bound Metal texture is later identified
    // by width alone, 128 for page0 and 32 for page1.
    pixels[0]->create(128, 64);
    pixels[1]->create(32, 32);
    IntrusivePtr<middleware::Texture2D> textures[2] = {new middleware::Texture2D(), new middleware::Texture2D()};
    for (int i = 0; i < 2; ++i) {
      textures[i]->setRealTexture(pixels[i]);
      // The indices 0 and 1 given here are the same ones listed when the skeleton data is
      // registered below.
      textures[i]->setRealTextureIndex(i);
      textures[i]->setPixelsWide(static_cast<int32_t>(pixels[i]->getWidth()));
      textures[i]->setPixelsHigh(static_cast<int32_t>(pixels[i]->getHeight()));
    }
    pages = {{"page0.png", textures[0].get()}, {"page1.png", textures[1].get()}};
    // The atlas loads its pages while it is being constructed, so the callback has to be in place
    // before that and can be taken out right after.
    spine::setTextureLoadCallback(&loadPage);
    spine::QuarnkitTextureLoader textureLoader;
    auto* atlas = new spine::Atlas(test::kSpineAtlas, static_cast<int>(std::strlen(test::kSpineAtlas)), "",
                                   &textureLoader);
    spine::setTextureLoadCallback(nullptr);
    auto* loader = new spine::QuarnkitAtlasAttachmentLoader(atlas);
    spine::SkeletonData* data = spine::SkeletonJson(loader).readSkeletonData(test::kSpineSkeleton);
    ASSERT_NE(data, nullptr);
    // From here the data, atlas and attachment loader are reached through the manager under the
    // key "metal"; the test deletes none of them itself. The key has to match the one passed to
    // initWithUUID.
    spine::SkeletonDataMgr::getInstance()->registerSkeletonData("metal", data, atlas, loader, {0, 1});

    // The window: colour and depth-stencil, cleared each frame.
    scene::IRenderWindowInfo windowInfo;
    windowInfo.width = 32;
    windowInfo.height = 32;
    gfx::ColorAttachment colour;
    colour.format = gfx::Format::RGBA8;
    windowInfo.renderPassInfo.colorAttachments = {colour};
    windowInfo.renderPassInfo.depthStencilAttachment.format = gfx::Format::DEPTH_STENCIL;
    scene::RenderWindow* window = root.createWindow(windowInfo);
    ASSERT_NE(window, nullptr);
    IntrusivePtr<gfx::Buffer> cameraUBO(device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE,
        pipeline::UBOCamera::SIZE, pipeline::UBOCamera::SIZE}));
    std::vector<float> camera(pipeline::UBOCamera::SIZE / sizeof(float), 0.F);
    // The buffer is a run of 4 x 4 matrices of 16 floats, so index 64 is where the fifth begins.
    // Steps of 5 walk its diagonal: 64, 69, 74 and 79. The rest of the buffer stays zero.
    for (int i = 0; i < 4; ++i) camera[64 + i * 5] = 1.F;  // qn_matViewProj: the identity
    cameraUBO->update(camera.data(), pipeline::UBOCamera::SIZE);
    pipeline::GlobalDSManager* gds = rig.clearing->getGlobalDSManager();
    gds->bindBuffer(pipeline::UBOCamera::BINDING, cameraUBO);
    gds->update();

    // The skeleton under a node that brings it into clip space (batched into world space).
    IntrusivePtr<Scene> scene(new Scene("ui"));
    scene->setActiveInHierarchy(true);
    scene->updateScene();
    IntrusivePtr<Node> node(new Node("skeleton"));
    scene->addChild(node.get());
    node->setActiveInHierarchy(true);
    // With an identity view-projection world units are clip units, so the scale alone brings the
    // skeleton into view: a vertex at x = -35 lands at -0.7, inside the -1 to 1 range.
    node->setScale(0.02F, 0.02F, 1.F);
    node->updateScene();
    IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::DYNAMIC));
    entity->setNode(node.get());
    entity->setEnabled(true);
    IntrusivePtr<spine::SkeletonAnimation> skeleton(new spine::SkeletonAnimation());
    skeleton->initWithUUID("metal");
    skeleton->setRenderEntity(entity.get());
    skeleton->setMaterial(material.get());
    skeleton->setBatchEnabled(true);
    skeleton->setAnimation(0, "move", true);
    skeleton->onEnable();
    batcher->syncRootNodesToNative({scene.get()});

    // One frame: middleware, batch, upload, draw every batch as the UI phase does, reset.
    middleware::MiddlewareManager* manager = middleware::MiddlewareManager::getInstance();
    // The update poses the skeleton and the render writes its vertices and draw infos. The batcher
    // reads those, so both must run before batcher->update().
    manager->update(1.F / 60.F);
    manager->render(1.F / 60.F);
    // Clears the scene's list first, so that the count checked below covers just the batches made
    // by this one update.
    scene->getRenderScene()->removeBatches();
    batcher->update();
    // A copy of the list, not a reference, so the pointers stay listed here whatever happens to
    // the scene's own vector.
    const std::vector<scene::DrawBatch2D*> batches = scene->getRenderScene()->getBatches();
    ASSERT_EQ(batches.size(), 5U);  // [a b] [mul] [c] [d] [mesh]
    gfx::CommandBuffer* cmd = test::recordUIPhase(device, window, gds, batcher, batches);
    ASSERT_NE(cmd, nullptr);
    MTLCommandBuffer* platform = test::hostCommandBuffer(cmd);
    ASSERT_NE(platform, nullptr);
    const auto draws = platform->hostDraws();
    ASSERT_EQ(draws.size(), 5U);
    struct Expect {
      NSUInteger indexCount;
      MTLBlendFactor src;
      MTLBlendFactor dst;
      NSUInteger textureWidth;
    };
    // Index counts add up to 42: five quads of 6 and a mesh of four triangles with 12. The first
    // run holds two quads because slots a and b share texture and blend mode.
    const std::vector<Expect> expected = {
        {12, MTLBlendFactorSourceAlpha, MTLBlendFactorOneMinusSourceAlpha, 128},  // normal
        {6, MTLBlendFactorDestinationColor, MTLBlendFactorOneMinusSourceAlpha, 128},  // multiply
        {6, MTLBlendFactorSourceAlpha, MTLBlendFactorOneMinusSourceAlpha, 128},
        {6, MTLBlendFactorSourceAlpha, MTLBlendFactorOne, 32},  // additive, page1
        {12, MTLBlendFactorSourceAlpha, MTLBlendFactorOneMinusSourceAlpha, 128},  // the mesh
    };
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(draws[i]->kind, MTLHostDrawKind::IndexedPrimitives);
      EXPECT_EQ(draws[i]->indexCount, expected[i].indexCount);
      ASSERT_TRUE(draws[i]->pipeline);
      // The cast only makes the attachment accessor callable on a const descriptor; nothing is
      // written through it.
      auto* desc = const_cast<MTLRenderPipelineDescriptor*>(draws[i]->pipeline->hostDescriptor());
      MTLRenderPipelineColorAttachmentDescriptor* attachment = desc->colorAttachments(0);
      ASSERT_NE(attachment, nullptr);
      EXPECT_TRUE(attachment->blendingEnabled);
      EXPECT_EQ(attachment->sourceRGBBlendFactor, expected[i].src);
      EXPECT_EQ(attachment->destinationRGBBlendFactor, expected[i].dst);
      EXPECT_EQ(attachment->sourceAlphaBlendFactor, expected[i].src);
      EXPECT_EQ(attachment->destinationAlphaBlendFactor, expected[i].dst);
      ASSERT_FALSE(draws[i]->fragment.textures.empty());
      // The effect declares a single sampler texture, so the first entry of the bound fragment
      // textures is the page texture.
      const MTLTexture* bound = draws[i]->fragment.textures.begin()->second.get();
      ASSERT_NE(bound, nullptr);
      EXPECT_EQ(bound->width(), expected[i].textureWidth);
    }

    test::submitAndExpectClearedFrame(device, window, cmd, "spine-metal");

    platform->release();
    skeleton->onDisable();
    skeleton = nullptr;
    // Passing empty lists takes the scene root and the middleware's mesh buffers of both formats
    // out of the batcher before the singletons behind them are destroyed.
    batcher->syncRootNodesToNative({});
    batcher->syncMeshBuffersToNative(middleware::MiddlewareManager::ACC_ID_FORMAT_6, {});
    batcher->syncMeshBuffersToNative(middleware::MiddlewareManager::ACC_ID_FORMAT_7, {});
    middleware::MiddlewareManager::destroyInstance();
    spine::SkeletonDataMgr::destroyInstance();
    middleware::TypedArrayPool::getInstance()->releaseAll();
    AutoreleasePool::clear();
    scene->getRenderScene()->removeBatches();
    node->removeFromParent();
    entity = nullptr;
    node = nullptr;
    pipeline::PipelineStateManager::destroyAll();
    cameraUBO = nullptr;
    scene = nullptr;
    material = nullptr;
    // Emptied before the loop below drops the textures, so the map does not keep pointers to
    // released objects.
    pages.clear();
    for (int i = 0; i < 2; ++i) {
      textures[i] = nullptr;
      pixels[i] = nullptr;
    }
    // The effect registry outlives this test, so the entry is taken out by name; the root itself
    // goes last, after the objects made on top of it.
    EffectAsset::remove("metal-spine");
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
