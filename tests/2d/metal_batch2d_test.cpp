// A 2D scene of sprites, one under a mask, batched by the root's batcher and drawn on the Metal device
// inside the agent the way the UI phase draws batches (pipeline state from the batch's pass and shader,
// material set, batch input assembler, local set, the batch's own draw info). The host layer's draw
// snapshots show one draw per batch with the stencil states of each mask stage and the sprite texture
// bound; the frame is read back and saved as PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "EffectSupport.h"
#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ViewSupport.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/assets/TextureBase.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Scene.h"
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
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "support/MetalUIFrame.h"
#include "support/TempDir.h"

namespace qn {
namespace {

// Builds an in-memory effect with one technique, one pass and one shader. The same name goes to
// the asset, the shader and the pass's program, which is what ties the pass to its shader. The
// caller registers the result with a ProgramLib and later takes it out again by that name with
// EffectAsset::remove, so effects alive together need different names.
IntrusivePtr<EffectAsset> effectOf(const std::string& name, const std::string& vert, const std::string& frag,
                                   bool sprite) {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  IShaderInfo s;
  s.name = name;
  // The hash depends on the kind of shader, not on the name: two sprite effects with different
  // names both carry 7001.
  s.hash = sprite ? 7001 : 7002;
  s.glsl4.vert = test::readTestFile("effects/sprite2d/" + vert);
  s.glsl4.frag = test::readTestFile("effects/sprite2d/" + frag);
  // The last number of each attribute is its shader location. Position, texture coordinate and
  // colour take 12 + 8 + 16 = 36 bytes, the nine floats per vertex that the tests lay out. The
  // clear shader reads the position alone from the same vertices.
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}}};
  if (sprite) {
    // The camera block is declared with the globals and the sprite texture with the locals, so the
    // draws get them from the global set and from each batch's own local set. The clear shader
    // declares neither.
    s.builtins.globals.blocks = {{"QNCamera", {}}};
    s.builtins.locals.samplerTextures = {{"qn_spriteTexture", {}}};
    s.attributes.push_back({"a_texCoord", gfx::Format::RG32F, false, 0, false, 1, {}});
    s.attributes.push_back({"a_color", gfx::Format::RGBA32F, false, 0, false, 2, {}});
  }
  effect->_shaders = {s};
  ITechniqueInfo tech;
  IPassInfoFull pass;
  pass.program = name;
  // With depth test and write off, overlapping quads are settled by draw order and stencil. The
  // stencil fields keep their defaults here; the stencil states the test checks are not set by
  // this effect.
  DepthStencilStateInfo ds;
  ds.depthTest = false;
  ds.depthWrite = false;
  pass.depthStencilState = ds;
  tech.passes = {pass};
  effect->_techniques = {tech};
  return effect;
}

// One sprite with the arrays behind it. The draw info receives raw pointers into local and
// indices, so the quad keeps them next to the entity, and neither is resized once it has been
// handed over.
struct Quad {
  IntrusivePtr<Node> node;
  IntrusivePtr<RenderEntity> entity;
  std::vector<float> local;
  std::vector<uint16_t> indices;
};

// Three quads become four draws, because a mask costs two: one clears its stencil level and one
// writes its shape. The test records a single frame, compares the host draw records with a table
// of expected stencil states, and then submits that same command buffer.
TEST(Batch2dOnMetal, SpritesUnderAMaskDrawWithTheirStencilStatesAndTextures) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    // The inner scope closes before metal goes out of scope, so the root, the library and the
    // builtin resources are destroyed while the device rig still exists.
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_TRUE(rig.useClearingPipeline());
    Batcher2d* batcher = root.getBatcher2D();
    ASSERT_NE(batcher, nullptr);
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());
    IntrusivePtr<EffectAsset> spriteFx = effectOf("metal-sprite2d", "sprite.vert", "sprite.frag", true);
    IntrusivePtr<EffectAsset> clearFx = effectOf("metal-clear2d", "clear.vert", "clear.frag", false);
    // Both effects are registered before a material is initialised from them, since a pass names
    // its shader just by the program string.
    lib.registerEffect(spriteFx);
    lib.registerEffect(clearFx);
    IntrusivePtr<Material> sprite(new Material());
    IMaterialInfo info;
    info.effectAsset = spriteFx;
    sprite->initialize(info);
    IntrusivePtr<Material> clear(new Material());
    info.effectAsset = clearFx;
    clear->initialize(info);
    // The clear material reaches the batcher through this asset name; nothing else in the test
    // hands it over. The second draw of the frame depends on it.
    builtins.addAsset("default-clear-stencil", clear.get());
    auto* white = dynamic_cast<TextureBase*>(builtins.getAsset("white-texture"));
    ASSERT_NE(white, nullptr);

    // The window: colour and depth-stencil, cleared each frame.
    scene::IRenderWindowInfo windowInfo;
    windowInfo.width = 32;
    windowInfo.height = 32;
    gfx::ColorAttachment colour;
    colour.format = gfx::Format::RGBA8;
    windowInfo.renderPassInfo.colorAttachments = {colour};
    // The mask stages write and test stencil values, so the window needs a stencil attachment
    // besides its colour.
    windowInfo.renderPassInfo.depthStencilAttachment.format = gfx::Format::DEPTH_STENCIL;
    scene::RenderWindow* window = root.createWindow(windowInfo);
    ASSERT_NE(window, nullptr);
    IntrusivePtr<gfx::Buffer> cameraUBO(device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE,
        pipeline::UBOCamera::SIZE, pipeline::UBOCamera::SIZE}));
    std::vector<float> camera(pipeline::UBOCamera::SIZE / sizeof(float), 0.F);
    // The step of 5 hits floats 64, 69, 74 and 79, the diagonal of the 4 x 4 matrix starting at
    // float 64. With an identity there, quad corners can be given directly in clip space.
    for (int i = 0; i < 4; ++i) camera[64 + i * 5] = 1.F;  // qn_matViewProj: the identity
    cameraUBO->update(camera.data(), pipeline::UBOCamera::SIZE);
    pipeline::GlobalDSManager* gds = rig.clearing->getGlobalDSManager();
    gds->bindBuffer(pipeline::UBOCamera::BINDING, cameraUBO);
    gds->update();

    // Shared mesh memory as script keeps it, and the scene.
    std::vector<float> vdata(9 * 4 * 8, 0.F);
    // Both arrays have room for eight quads, at 4 vertices of 9 floats and 6 indices each; the
    // scene uses three.
    std::vector<uint16_t> idata(6 * 8, 0);
    MeshBufferLayout layout;
    UIMeshBuffer mb;
    mb.initialize(Batcher2d::defaultAttributes());
    // From here on the mesh buffer works on the counters inside layout itself, so later writes to
    // layout.byteOffset need no further call. For the same reason layout is declared before mb and
    // outlives it.
    mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&layout), sizeof(layout));
    // The sizes are in bytes: four per float here, two per index below.
    mb.setVData(vdata.data(), vdata.size() * 4);
    mb.setIData(idata.data(), idata.size() * 2);
    batcher->syncMeshBuffersToNative(0, {&mb});
    IntrusivePtr<Scene> scene(new Scene("ui"));
    scene->setActiveInHierarchy(true);
    scene->updateScene();
    // Held through unique_ptr so that a Quad keeps its address when the vector grows: the mask
    // pointer returned by addQuad is still used after a later quad may have reallocated the
    // vector.
    std::vector<std::unique_ptr<Quad>> quads;
    // Running vertex count over the quads. It gives each new quad its place in vdata, the base of
    // its indices and the number of bytes in use.
    uint32_t vertices = 0;
    // A quad over [x0, x1] x [y0, y1] in clip space with colour (r, g, b) under parent.
    auto addQuad = [&](Node* parent, float x0, float y0, float x1, float y1, uint8_t r, uint8_t g, uint8_t b,
                       MaskMode mask) {
      auto q = std::make_unique<Quad>();
      q->node = new Node("q");
      parent->addChild(q->node.get());
      q->node->setActiveInHierarchy(true);
      q->node->updateScene();
      q->entity = new RenderEntity(RenderEntityType::STATIC);
      q->entity->setNode(q->node.get());
      q->entity->setStaticDrawInfoSize(1);
      q->entity->setEnabled(true);
      q->entity->setMaskMode(mask);
      q->entity->attrs().colorR = r;
      q->entity->attrs().colorG = g;
      q->entity->attrs().colorB = b;
      RenderDrawInfo* di = q->entity->getStaticRenderDrawInfo(0);
      di->setDrawInfoType(RenderDrawInfoType::COMPONENT);
      di->setStride(9);
      di->setVbCount(4);
      di->setIbCount(6);
      // The quads share hash, material and texture, so what keeps their batches apart is the mask
      // between them.
      di->setDataHash(1);
      di->setMaterial(sprite.get());
      di->setTexture(white->getGFXTexture());
      di->setSampler(white->getGFXSampler());
      di->setMeshBuffer(&mb);
      // Points at this quad's slice, but the size runs to the end of the array. For the third quad
      // vertices is 8: it starts at float 72 and gets (288 - 72) * 4 = 864 bytes.
      di->setVbBuffer(vdata.data() + vertices * 9, (vdata.size() - vertices * 9) * 4);
      di->setIDataBuffer(idata.data(), idata.size() * 2);
      // Corners in the order bottom left, bottom right, top left, top right, with the texture's v
      // running downwards (1 at y0, 0 at y1). The four colour floats stay zero because the colour
      // is given through the entity's attributes above.
      q->local = {x0, y0, 0, 0, 1, 0, 0, 0, 0, x1, y0, 0, 1, 1, 0, 0, 0, 0,
                  x0, y1, 0, 0, 0, 0, 0, 0, 0, x1, y1, 0, 1, 0, 0, 0, 0, 0};
      di->setRender2dBufferToNative(q->local.data(), q->local.size() * 4);
      const auto f = static_cast<uint16_t>(vertices);
      // Indices count from the start of the shared vertex array, not from the quad. The second
      // quad has f = 4 and gets 4, 5, 6, 5, 7, 6: two triangles sharing the edge from 5 to 6.
      q->indices = {f, static_cast<uint16_t>(f + 1), static_cast<uint16_t>(f + 2), static_cast<uint16_t>(f + 1),
                    static_cast<uint16_t>(f + 3), static_cast<uint16_t>(f + 2)};
      di->setIbBuffer(q->indices.data(), 12);
      di->setVertDirty(true);
      vertices += 4;
      // Bytes of vertex data in use, at 36 per vertex; three quads give 12 * 36 = 432. The upload
      // takes its size from this counter, and with zero it would send nothing.
      layout.byteOffset = vertices * 36;
      quads.push_back(std::move(q));
      return quads.back().get();
    };
    addQuad(scene.get(), -1.F, -1.F, 0.F, 1.F, 255, 0, 0, MaskMode::NONE);         // red, left half
    Quad* mask = addQuad(scene.get(), 0.F, 0.F, 1.F, 1.F, 0, 0, 255, MaskMode::MASK);  // top-right quarter
    // A child of the mask's node, which is what makes it masked content. It covers the whole right
    // half, but only its upper part overlaps the mask.
    addQuad(mask->node.get(), 0.F, -1.F, 1.F, 1.F, 0, 255, 0, MaskMode::NONE);    // green, right half
    batcher->syncRootNodesToNative({scene.get()});

    // One frame: batch, upload, draw every batch as the UI phase does, reset.
    scene->getRenderScene()->removeBatches();
    batcher->update();
    // A copy of the list, so the loop over batches does not depend on the scene's own vector
    // staying unchanged.
    const std::vector<scene::DrawBatch2D*> batches = scene->getRenderScene()->getBatches();
    ASSERT_EQ(batches.size(), 4U);  // red, mask clear, mask shape, green
    gfx::CommandBuffer* cmd = test::recordUIPhase(device, window, gds, batcher, batches);
    ASSERT_NE(cmd, nullptr);
    MTLCommandBuffer* platform = test::hostCommandBuffer(cmd);
    ASSERT_NE(platform, nullptr);
    const auto draws = platform->hostDraws();
    ASSERT_EQ(draws.size(), 4U);
    // What one host draw must show. The stencil values are compared with the front face.
    struct Expect {
      MTLCompareFunction func;
      MTLStencilOperation fail;
      uint32_t writeMask;
      uint32_t ref;
      bool textured;
    };
    // How the rows work together: Never fails each fragment, so rows two and three write stencil
    // without drawing colour. Row two zeroes bit 0 under the clear quad, and row three replaces it
    // with the reference 1 where the mask's quad lies. Row four passes where the stored bit equals
    // 1 and keeps it, so green appears inside the mask alone.
    const std::vector<Expect> expected = {
        {MTLCompareFunctionAlways, MTLStencilOperationKeep, 0, 0, true},   // stencil off
        {MTLCompareFunctionNever, MTLStencilOperationZero, 1, 1, false},   // clear the level
        {MTLCompareFunctionNever, MTLStencilOperationReplace, 1, 1, true},  // write the mask's shape
        {MTLCompareFunctionEqual, MTLStencilOperationKeep, 1, 1, true},    // content tests the level
    };
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(draws[i]->indexCount, 6U);
      ASSERT_TRUE(draws[i]->depthStencil);
      const MTLDepthStencilDescriptor* d = draws[i]->depthStencil->hostDescriptor();
      // Metal treats a missing face descriptor as stencil off, which is equivalent to a compare
      // function of Always, so either form is accepted. The other stencil columns of this row are
      // not compared.
      if (i == 0) {
        const MTLStencilDescriptor* front = d->frontFaceStencil();
        EXPECT_TRUE(front == nullptr || front->stencilCompareFunction() == MTLCompareFunctionAlways);
      } else {
        ASSERT_NE(d->frontFaceStencil(), nullptr);
        EXPECT_EQ(d->frontFaceStencil()->stencilCompareFunction(), expected[i].func);
        EXPECT_EQ(d->frontFaceStencil()->stencilFailureOperation(), expected[i].fail);
        EXPECT_EQ(d->frontFaceStencil()->writeMask(), expected[i].writeMask);
        EXPECT_EQ(draws[i]->stencilFrontReference, expected[i].ref);
      }
      // A false value makes no claim: the clear draw may or may not have textures bound.
      if (expected[i].textured) {
        EXPECT_FALSE(draws[i]->fragment.textures.empty());
      }
    }

    test::submitAndExpectClearedFrame(device, window, cmd, "batch2d");

    platform->release();
    // The batcher was given raw pointers to the scene and the mesh buffer, so it is emptied before
    // either of them goes away.
    batcher->syncRootNodesToNative({});
    batcher->syncMeshBuffersToNative(0, {});
    scene->getRenderScene()->removeBatches();
    // The parent holds its children too, so clearing quads alone would not detach the nodes from
    // the scene.
    for (auto& q : quads) q->node->removeFromParent();
    quads.clear();
    // Cached pipeline states were created from the passes and the window's render pass, so they go
    // before the materials are dropped and the rig is destroyed.
    pipeline::PipelineStateManager::destroyAll();
    mb.destroy();
    cameraUBO = nullptr;
    scene = nullptr;
    sprite = nullptr;
    clear = nullptr;
    // The effects sit in a static registry that outlasts this test, so they are removed by name.
    EffectAsset::remove("metal-sprite2d");
    EffectAsset::remove("metal-clear2d");
    rig.destroy();
  }
}

// Hundreds of unmerged batches alternating two textures, frame after frame, with each frame submitted and
// presented while the device thread still executes the ones before (only the last is waited for): every
// draw of the last frame samples its own sprite's texture, read from the host layer's draw records. Each
// frame every sprite switches texture, so the batcher binds its two cached sets again while earlier frames
// that drew with them are still queued.
TEST(Batch2dOnMetal, ManyAlternatingSpritesKeepTheirTexturesWithFramesInFlight) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    test::MetalRootRig rig(metal);
    Root& root = rig.root;
    ASSERT_TRUE(rig.useClearingPipeline());
    Batcher2d* batcher = root.getBatcher2D();
    ASSERT_NE(batcher, nullptr);
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());
    IntrusivePtr<EffectAsset> spriteFx = effectOf("metal-many-sprite2d", "sprite.vert", "sprite.frag", true);
    lib.registerEffect(spriteFx);
    IntrusivePtr<Material> sprite(new Material());
    IMaterialInfo info;
    info.effectAsset = spriteFx;
    sprite->initialize(info);
    TextureBase* textures[2] = {dynamic_cast<TextureBase*>(builtins.getAsset("white-texture")),
                                dynamic_cast<TextureBase*>(builtins.getAsset("black-texture"))};
    ASSERT_NE(textures[0], nullptr);
    ASSERT_NE(textures[1], nullptr);
    // Their host textures, made on the device thread.
    static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait();
    MTLTexture* hostTextures[2] = {};
    for (int t = 0; t < 2; ++t) {
      // The public texture is an agent; the object behind it owns the Metal texture that appears
      // in the draw records. It can be read here because the wait above let the device thread
      // finish creating it.
      auto* actor = static_cast<gfx::QNMTLTexture*>(gfx::actorOf<gfx::TextureAgent>(textures[t]->getGFXTexture()));
      ASSERT_NE(actor, nullptr);
      hostTextures[t] = actor->getMTLTexture();
      ASSERT_NE(hostTextures[t], nullptr);
    }
    // If both were the same host texture, the comparison at the end could not tell a right binding
    // from a wrong one.
    ASSERT_NE(hostTextures[0], hostTextures[1]);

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
    for (int i = 0; i < 4; ++i) camera[64 + i * 5] = 1.F;
    cameraUBO->update(camera.data(), pipeline::UBOCamera::SIZE);
    pipeline::GlobalDSManager* gds = rig.clearing->getGlobalDSManager();
    gds->bindBuffer(pipeline::UBOCamera::BINDING, cameraUBO);
    gds->update();

    // 300 sprites use 1200 vertices, so the highest index, 1199, fits in 16 bits.
    constexpr uint32_t kSprites = 300;
    constexpr int kFrames = 6;
    std::vector<float> vdata(9 * 4 * kSprites, 0.F);
    std::vector<uint16_t> idata(6 * kSprites, 0);
    MeshBufferLayout layout;
    UIMeshBuffer mb;
    mb.initialize(Batcher2d::defaultAttributes());
    mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&layout), sizeof(layout));
    mb.setVData(vdata.data(), vdata.size() * 4);
    mb.setIData(idata.data(), idata.size() * 2);
    batcher->syncMeshBuffersToNative(0, {&mb});
    IntrusivePtr<Scene> scene(new Scene("ui"));
    scene->setActiveInHierarchy(true);
    scene->updateScene();
    std::vector<std::unique_ptr<Quad>> quads;
    for (uint32_t i = 0; i < kSprites; ++i) {
      auto q = std::make_unique<Quad>();
      q->node = new Node("q");
      scene->addChild(q->node.get());
      q->node->setActiveInHierarchy(true);
      q->node->updateScene();
      q->entity = new RenderEntity(RenderEntityType::STATIC);
      q->entity->setNode(q->node.get());
      q->entity->setStaticDrawInfoSize(1);
      q->entity->setEnabled(true);
      RenderDrawInfo* di = q->entity->getStaticRenderDrawInfo(0);
      di->setDrawInfoType(RenderDrawInfoType::COMPONENT);
      di->setStride(9);
      di->setVbCount(4);
      di->setIbCount(6);
      di->setMaterial(sprite.get());
      di->setMeshBuffer(&mb);
      // This 36 counts floats per quad (4 vertices of 9), unlike the 36 bytes per vertex used for
      // byteOffset below.
      di->setVbBuffer(vdata.data() + i * 36, (vdata.size() - i * 36) * 4);
      di->setIDataBuffer(idata.data(), idata.size() * 2);
      // A small quad of its own in a 20 x 15 grid over clip space.
      const float x0 = -1.F + static_cast<float>(i % 20) * 0.1F;
      // The quads are smaller than the grid step, so they do not overlap. The last one, i = 299,
      // is in column 19 and row 14 and spans x 0.9 to 0.98 and y 0.82 to 0.92, still inside clip
      // space.
      const float y0 = -1.F + static_cast<float>(i / 20) * 0.13F;
      q->local = {x0, y0, 0, 0, 1, 0, 0, 0, 0, x0 + 0.08F, y0, 0, 1, 1, 0, 0, 0, 0,
                  x0, y0 + 0.1F, 0, 0, 0, 0, 0, 0, 0, x0 + 0.08F, y0 + 0.1F, 0, 1, 0, 0, 0, 0, 0};
      di->setRender2dBufferToNative(q->local.data(), q->local.size() * 4);
      const auto f = static_cast<uint16_t>(i * 4);
      q->indices = {f, static_cast<uint16_t>(f + 1), static_cast<uint16_t>(f + 2), static_cast<uint16_t>(f + 1),
                    static_cast<uint16_t>(f + 3), static_cast<uint16_t>(f + 2)};
      di->setIbBuffer(q->indices.data(), 12);
      quads.push_back(std::move(q));
    }
    // 300 * 4 * 36 = 43200 bytes, exactly the whole of vdata. Set once, because each sprite keeps
    // its vertex slot in all frames.
    layout.byteOffset = kSprites * 4 * 36;
    batcher->syncRootNodesToNative({scene.get()});
    // Sprite i shows texture (i + frame) % 2: neighbours never merge, and each sprite switches every frame.
    auto textureAt = [](uint32_t i, int frame) { return (i + static_cast<uint32_t>(frame)) % 2; };

    // One command buffer is recorded again each frame, while the device thread may still be
    // working through earlier recordings.
    gfx::CommandBuffer* cmd = device->getCommandBuffer();
    MTLCommandBuffer* last = nullptr;
    const uint32_t cameraOffset = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      SCOPED_TRACE(frame);
      for (uint32_t i = 0; i < kSprites; ++i) {
        RenderDrawInfo* di = quads[i]->entity->getStaticRenderDrawInfo(0);
        const uint32_t t = textureAt(i, frame);
        // The hash changes together with the texture. Sprite 3 has t = 1 and hash 2 in frame 0,
        // then t = 0 and hash 1 in frame 1; a hash left behind would describe the wrong texture to
        // the batcher.
        di->setDataHash(1 + t);
        di->setTexture(textures[t]->getGFXTexture());
        di->setSampler(textures[t]->getGFXSampler());
        di->setVertDirty(true);
      }
      // Each frame appends its indices from the start again: 300 * 6 = 1800 fill idata exactly, so
      // carrying on from the previous frame would run past its end.
      layout.indexOffset = 0;
      scene->getRenderScene()->removeBatches();
      batcher->update();
      const std::vector<scene::DrawBatch2D*> batches = scene->getRenderScene()->getBatches();
      ASSERT_EQ(batches.size(), kSprites);
      device->frameSync();
      // The upload follows update, which fills the arrays, and precedes the draws that read the
      // buffers.
      batcher->uploadBuffers();
      cmd->begin();
      const gfx::Color clearColour{0.F, 0.F, 0.F, 1.F};
      cmd->beginRenderPass(window->getRenderPass(), window->getFramebuffer(), gfx::Rect{0, 0, 32, 32}, &clearColour,
                           1.F, 0);
      for (scene::DrawBatch2D* batch : batches) {
        // The loop below uses pass 0 and shader 0, which covers the batch only if it has a single
        // shader.
        ASSERT_EQ(batch->getShaders().size(), 1U);
        scene::Pass* pass = batch->getPasses()[0].get();
        gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
            pass, batch->getShaders()[0], batch->getInputAssembler(), window->getRenderPass(), 0);
        ASSERT_NE(pso, nullptr);
        cmd->bindPipelineState(pso);
        // The camera buffer takes one dynamic offset, zero here; the material and local sets are
        // bound without any.
        cmd->bindDescriptorSet(pipeline::globalSet, gds->getGlobalDescriptorSet(), 1, &cameraOffset);
        cmd->bindDescriptorSet(pipeline::materialSet, pass->getDescriptorSet(), 0, nullptr);
        cmd->bindInputAssembler(batch->getInputAssembler());
        // The local set carries the sprite texture, so this binding is the one the final check is
        // about.
        cmd->bindDescriptorSet(pipeline::localSet, batch->getDescriptorSet(), 0, nullptr);
        cmd->draw(batch->getDrawInfo());
      }
      cmd->endRenderPass();
      cmd->end();
      device->flushCommands(&cmd, 1);
      // The batches are dropped once their draws are recorded, even though the device thread may
      // not have run those draws yet. The local batches list must not be used after this.
      batcher->reset();
      if (frame + 1 == kFrames) {
        // The last frame's draws are read once the device thread has run everything before them.
        static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait();
        // Taken after the wait and before the submit, so the host command buffer is the one
        // holding the last frame's draws.
        last = test::hostCommandBuffer(cmd);
      }
      device->getQueue()->submit(&cmd, 1);
      device->present();
    }
    // A second wait, this time for the last submit and present, before the draw records are read.
    static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait();
    ASSERT_NE(last, nullptr);
    const auto draws = last->hostDraws();
    ASSERT_EQ(draws.size(), kSprites);
    uint32_t wrong = 0;
    std::string first;
    for (uint32_t i = 0; i < kSprites; ++i) {
      const MTLHostStageBindings& fragment = draws[i]->fragment;
      // The last frame is number 5, so draw 0 must have texture 1, draw 1 texture 0, and so on.
      MTLTexture* want = hostTextures[textureAt(i, kFrames - 1)];
      const bool right = fragment.textures.size() == 1 && fragment.textures.begin()->second.get() == want;
      // The counter rises for each wrong draw, but the message is kept for the first one, so a
      // failure reports one example and the total.
      if (!right && wrong++ == 0) first = "draw " + std::to_string(i) + " has " + std::to_string(fragment.textures.size()) + " textures";
    }
    EXPECT_EQ(wrong, 0U) << first;

    last->release();
    // Same order as in the first test: the batcher lets go of its pointers, then the nodes, cached
    // pipeline states and mesh buffer go, and the rig comes last.
    batcher->syncRootNodesToNative({});
    batcher->syncMeshBuffersToNative(0, {});
    scene->getRenderScene()->removeBatches();
    for (auto& q : quads) q->node->removeFromParent();
    quads.clear();
    pipeline::PipelineStateManager::destroyAll();
    mb.destroy();
    cameraUBO = nullptr;
    scene = nullptr;
    sprite = nullptr;
    EffectAsset::remove("metal-many-sprite2d");
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
