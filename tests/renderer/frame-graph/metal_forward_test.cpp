// A forward-like frame of our own through the frame graph on the Metal device inside the agent, with the
// forward queues: a clear pass and a forward pass (merged into one render pass) drawing a model of our
// effect once per reaching light with the additive-light queue and once more flattened by the planar-shadow
// queue, then a present by copy into the swapchain image. Each frame is compiled, executed and reset. The
// host layer's records show the render pass with its load and store actions and one dynamic offset per
// light draw; the presented image (real clears and blits) is checked and saved to a PNG once; frames after
// the first create no device objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ViewSupport.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/data/Object.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLRenderPass.h"
#include "metal/MTLValidation.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/forward/AdditiveLightQueue.h"
#include "renderer/pipeline/forward/PlanarShadowQueue.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Shadow.h"
#include "scene/SphereLight.h"
#include "scene/SubModel.h"
#include "support/PipelineEffects.h"
#include "support/TempDir.h"

namespace qn {
namespace {

namespace fg = framegraph;

// Fixes the flat colour to half-transparent black for both programs. The image check at the end
// expects the clear colour in each pixel, so this colour must not show up there.
IShaderInfo program(const std::string& name, uint32_t hash, bool lit) {
  return test::forwardProgram(name, hash, lit, "0.0, 0.0, 0.0, 0.5");
}

// The order of the passes matters: the test later asks the sub-model for shader 1 and expects the
// additive one. The phase names are what tell the passes apart for the queues, as base and shadow
// use the same program.
IntrusivePtr<EffectAsset> forwardEffect() {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("frame-graph-forward");
  effect->_shaders = {program("fg-flat", 9101, false), program("fg-lit", 9102, true)};
  ITechniqueInfo tech;
  IPassInfoFull base;
  base.program = "fg-flat";
  IPassInfoFull add;
  add.program = "fg-lit";
  add.phase = std::string("forward-add");
  IPassInfoFull shadow;
  shadow.program = "fg-flat";
  shadow.phase = std::string("planar-shadow");
  tech.passes = {base, add, shadow};
  effect->_techniques = {tech};
  return effect;
}

// A classic pipeline whose frame the test drives pass by pass.
class ForwardTestPipeline final : public pipeline::RenderPipeline {
 public:
  // Empty because the test does not go through the root's frame loop; it gathers, builds the graph
  // and submits by hand.
  void render(const std::vector<scene::Camera*>& /*cameras*/) override {}
};

// Pass data for both the clear and the draw pass. The draw pass does not read the clear pass's
// handles from here but looks them up by their published names.
struct ForwardData {
  fg::Handle color;
  fg::Handle depth;
};

// Sets up a scene with one model and two lights by hand, then runs three identical frames. Each
// frame is inspected in the Metal command buffer before it is submitted, and the image is checked
// once, after the last present.
TEST(FrameGraphOnMetal, ForwardQueuesDrawPerLightAndPlanarShadowsIntoThePresentedFrame) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  auto* agent = metal.agent();
  constexpr uint32_t kWidth = 48;
  constexpr uint32_t kHeight = 32;
  {
    // The rig is declared inside this scope, after the device, so the root is torn down while the
    // device is still alive.
    test::MetalRootRig rig(metal, kWidth, kHeight);
    Root& root = rig.root;
    IntrusivePtr<ForwardTestPipeline> ppl(new ForwardTestPipeline());
    ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
    ProgramLib lib;
    BuiltinResMgr builtins;
    ASSERT_TRUE(builtins.initBuiltinRes());
    IntrusivePtr<EffectAsset> effect = forwardEffect();
    lib.registerEffect(effect);
    IntrusivePtr<Material> material(new Material());
    IMaterialInfo materialInfo;
    materialInfo.effectAsset = effect.get();
    material->initialize(materialInfo);
    // Base, additive and planar-shadow pass. Fewer would mean that a phase was dropped, and the
    // shader index used further down would be wrong.
    ASSERT_EQ(material->getPasses()->size(), 3U);

    scene::RenderScene* scene = root.createScene(scene::IRenderSceneInfo{"forward"});
    IntrusivePtr<scene::Camera> camera(root.createCamera());
    scene::ICameraInfo cameraInfo;
    cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
    cameraInfo.name = "forward-camera";
    cameraInfo.node = new Node("forward-camera");
    cameraInfo.window = root.getMainWindow();
    camera->initialize(cameraInfo);
    camera->attachToScene(scene);
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 10.F));
    // Updated by hand after the node has moved, since no frameMove runs here to do it before the
    // queues use the camera.
    camera->update(true);

    // 36 bytes are three vertices with a stride of 12, each one three 32-bit floats, which matches
    // the RGB32F attribute below.
    IntrusivePtr<gfx::Buffer> vertices = device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 36, 12});
    const float triangle[] = {-1.F, -1.F, 0.F, 1.F, -1.F, 0.F, 0.F, 1.F, 0.F};
    vertices->update(triangle, sizeof(triangle));
    IntrusivePtr<RenderingSubMesh> mesh(new RenderingSubMesh(
        {vertices.get()}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}}, gfx::PrimitiveMode::TRIANGLE_LIST));
    IntrusivePtr<scene::Model> model(new scene::Model());
    model->initialize();
    IntrusivePtr<Node> modelNode(new Node("forward-model"));
    model->setNode(modelNode.get());
    model->setTransform(modelNode.get());
    model->initSubModel(0, mesh.get(), material.get());
    model->createBoundingShape(Vec3(-1.F, -1.F, -0.1F), Vec3(1.F, 1.F, 0.1F));
    // The third draw expected in each frame is this model's planar shadow, so it has to be marked
    // as a caster.
    model->setCastShadow(true);
    scene->addModel(model.get());
    // Transform and uniform data are also brought up to date by hand, after the sub-model and the
    // bounds are in place.
    model->updateTransform(1);
    model->updateUBOs(1);

    // Two sphere lights reaching the model, a sun as the main light, planar shadows on.
    std::vector<IntrusivePtr<scene::SphereLight>> lights;
    std::vector<IntrusivePtr<Node>> lightNodes;
    for (int k = 0; k < 2; ++k) {
      lights.emplace_back(new scene::SphereLight());
      lightNodes.emplace_back(new Node("forward-light"));
      // The lights stand half a unit to the left and right, one unit in front of the model. That
      // is about 1.12 from its origin, well within the range of 5, so each light yields one
      // additive draw.
      lightNodes.back()->setWorldPosition(Vec3(k == 0 ? -0.5F : 0.5F, 0.F, 1.F));
      lights.back()->initialize();
      lights.back()->setNode(lightNodes.back().get());
      lights.back()->setRange(5.F);
      lights.back()->update();
      scene->addSphereLight(lights.back().get());
    }
    IntrusivePtr<scene::DirectionalLight> sun(new scene::DirectionalLight());
    sun->initialize();
    scene->addDirectionalLight(sun.get());
    scene->setMainLight(sun.get());
    pipeline::PipelineSceneData* sceneData = ppl->getPipelineSceneData();
    scene::Shadows* shadows = sceneData->getShadows();
    shadows->enabled = true;
    shadows->type = 0;
    shadows->normal = Vec3(0.F, 1.F, 0.F);
    // No culling step runs in this test, so the visible model and the lights that reach it are
    // entered into the scene data directly. The queues take their work from there.
    sceneData->addRenderObject({0.F, model.get()});
    for (auto& l : lights) sceneData->addValidPunctualLight(l.get());

    // The camera block the uniform writer would fill; the per-light sets copy the global set's buffers.
    IntrusivePtr<gfx::Buffer> cameraBlock = device->createBuffer(gfx::BufferInfo{
        gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE,
        pipeline::UBOCamera::SIZE, pipeline::UBOCamera::SIZE});
    // Bound before the first gather, because the sets made for the lights take over what the
    // global set holds at that time.
    ppl->getDescriptorSet()->bindBuffer(pipeline::UBOCamera::BINDING, cameraBlock.get());
    ppl->getDescriptorSet()->update();
    pipeline::AdditiveLightQueue additive(ppl.get());
    pipeline::PlanarShadowQueue planar(ppl.get());
    gfx::Swapchain* swapchain = root.getMainWindow()->getSwapchain();
    ASSERT_NE(swapchain, nullptr);
    fg::FrameGraph& graph = ppl->getFrameGraph();
    const StringHandle colorName = fg::FrameGraph::internName("forward-queues-color");
    const StringHandle depthName = fg::FrameGraph::internName("forward-queues-depth");
    // The copy into the swapchain image reads this texture, hence the transfer usage. BGRA8 also
    // fixes the byte order that the pixel check relies on.
    gfx::TextureInfo colorInfo{gfx::TextureType::TEX2D,
                               gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::TRANSFER_SRC,
                               gfx::Format::BGRA8, kWidth, kHeight};
    gfx::TextureInfo depthInfo{gfx::TextureType::TEX2D, gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT,
                               gfx::Format::DEPTH_STENCIL, kWidth, kHeight};
    const gfx::Color clearColor{0.8F, 0.4F, 0.2F, 1.F};
    const uint64_t presentsBefore = metal.view.layer()->hostPresentCount();
    // Baselines taken in frame 0, which fills the pools and the pipeline state cache; the later
    // frames are compared with them.
    size_t pooledAfterFirst = 0;
    size_t statesAfterFirst = 0;
    constexpr int kFrames = 3;
    for (int frame = 0; frame < kFrames; ++frame) {
      SCOPED_TRACE(frame);
      device->frameSync();
      // The swapchain image is acquired before anything is recorded, since the graph's present
      // names its colour texture as the target.
      device->acquire(&swapchain, 1);
      gfx::CommandBuffer* cmd = device->getCommandBuffer();
      cmd->begin();
      // Both queues gather here, before the graph executes and outside any render pass. The draw
      // pass's callback then records the gathered work inside the pass.
      additive.gather(camera.get(), cmd);
      planar.gather(camera.get(), cmd);
      // Filled in by the draw pass's setup callback and used by the present below, so it relies on
      // setup having run when addCallbackPass returns.
      fg::Handle color;
      graph.addCallbackPass<ForwardData>(
          10, fg::FrameGraph::internName("forward-queues-clear"),
          [&](fg::PassNodeBuilder& b, ForwardData& data) {
            fg::TargetAttachment::Descriptor c;
            c.loadOp = gfx::LoadOp::CLEAR;
            c.clearColor = clearColor;
            data.color = b.writeAttachment(b.createResource<fg::Texture>(colorName, colorInfo), c);
            fg::TargetAttachment::Descriptor d;
            d.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
            d.loadOp = gfx::LoadOp::CLEAR;
            data.depth = b.writeAttachment(b.createResource<fg::Texture>(depthName, depthInfo), d);
            // The handles returned by writeAttachment are published, not those from
            // createResource, so the draw pass builds on the cleared contents.
            b.publish(colorName, data.color);
            b.publish(depthName, data.depth);
          },
          [](const ForwardData&, const fg::PassResourceTable&) {});
      graph.addCallbackPass<ForwardData>(
          20, fg::FrameGraph::internName("forward-queues-draw"),
          [&](fg::PassNodeBuilder& b, ForwardData& data) {
            fg::TargetAttachment::Descriptor c;
            // LOAD keeps what the clear pass left. With the same attachments in both passes the
            // graph can merge them, and then no actual load takes place.
            c.loadOp = gfx::LoadOp::LOAD;
            data.color = b.writeAttachment(b.lookup(colorName), c);
            fg::TargetAttachment::Descriptor d;
            d.usage = fg::TargetAttachment::Usage::DEPTH_STENCIL;
            d.loadOp = gfx::LoadOp::LOAD;
            data.depth = b.writeAttachment(b.lookup(depthName), d);
            color = data.color;
          },
          [&](const ForwardData&, const fg::PassResourceTable& table) {
            gfx::RenderPass* rp = table.getRenderPass();
            additive.record(device, camera.get(), rp, cmd);
            const uint32_t offset = ppl->getPipelineUBO()->getCameraBlockOffset();
            // The additive draws use sets of their own for each light, so the global set is bound
            // here for the shadow draws, with the dynamic offset that selects the current camera
            // block.
            cmd->bindDescriptorSet(pipeline::globalSet, ppl->getDescriptorSet(), 1, &offset);
            planar.record(device, rp, cmd, table.getSubpassIndex());
          });
      // The colour handle from the draw pass is presented, not the one from the clear pass, which
      // makes the draws part of what the present depends on.
      graph.present(fg::TypedHandle<fg::Texture>(color), swapchain->getColorTexture(), false);
      graph.compile();
      graph.execute();
      // Drops this frame's passes after execution, so the next iteration can add the same ones
      // again.
      graph.reset();
      pipeline::RenderPipeline::onFrameRendered();
      cmd->end();
      device->flushCommands(&cmd, 1);
      // The agent only queues commands for the device thread. Waiting here makes sure they have
      // been played into the Metal command buffer before the test reads its records.
      agent->getMessageQueue()->kickAndWait();

      // The device hands out an agent object; its actor is the Metal command buffer that holds the
      // records.
      auto* mtlCmd = static_cast<gfx::QNMTLCommandBuffer*>(static_cast<gfx::CommandBufferAgent*>(cmd)->getActor());
      ASSERT_NE(mtlCmd->gpuCommandBufferObj(), nullptr);
      MTLCommandBuffer* recorded = mtlCmd->gpuCommandBufferObj()->mtlCommandBuffer;
      ASSERT_NE(recorded, nullptr);
      // Keeps the command buffer alive while its records are inspected; the matching release comes
      // before the submit.
      recorded->retain();
      const auto passes = recorded->hostPassDescriptors();
      ASSERT_EQ(passes.size(), 1U) << "the clear and the forward pass share one render pass";
      auto* descriptor = const_cast<MTLRenderPassDescriptor*>(passes[0]);
      // The merged pass takes its load actions from the clear pass and not from the LOAD of the
      // draw pass. Colour is stored because the present copies it afterwards, while nothing reads
      // depth after the pass, so it may be discarded.
      EXPECT_EQ(descriptor->colorAttachments(0)->loadAction(), MTLLoadActionClear);
      EXPECT_EQ(descriptor->colorAttachments(0)->storeAction(), MTLStoreActionStore);
      EXPECT_EQ(descriptor->depthAttachment()->loadAction(), MTLLoadActionClear);
      EXPECT_EQ(descriptor->depthAttachment()->storeAction(), MTLStoreActionDontCare);
      const auto draws = recorded->hostDraws();
      ASSERT_EQ(draws.size(), 3U) << "one additive draw per light, then the planar shadow";
      // The lit shader's light block: each light draw selects its light by the dynamic offset.
      auto* lit = static_cast<gfx::QNMTLShader*>(
          static_cast<gfx::ShaderAgent*>(model->getSubModels()[0]->getShader(1))->getActor());
      ASSERT_NE(lit->gpuShader(), nullptr);
      const auto block = lit->gpuShader()->blocks.find(gfx::resourceKey(pipeline::localSet, 1));
      ASSERT_NE(block, lit->gpuShader()->blocks.end());
      // The slot in Metal's buffer table differs from the binding number in the set, so it is
      // taken from the shader's own mapping instead of being assumed.
      const uint32_t slot = block->second.mappedBinding;
      for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        auto binding = draws[k]->fragment.buffers.find(slot);
        ASSERT_NE(binding, draws[k]->fragment.buffers.end());
        // The first light's draw must start at offset 0 and the second's one stride further on.
        // Equal offsets would mean that one light was drawn twice.
        EXPECT_EQ(binding->second.offset, k * additive.getStride());
      }
      // Both light draws share one pipeline state, as they differ only in the offset into the
      // light block.
      EXPECT_EQ(draws[0]->pipeline.get(), draws[1]->pipeline.get());
      EXPECT_NE(draws[2]->pipeline.get(), draws[0]->pipeline.get()) << "the shadow draws with its own pass";
      recorded->release();

      device->getQueue()->submit(&cmd, 1);
      device->present();
      // Counted after the graph's reset and the present. If a later frame could not reuse a pooled
      // texture, render pass or framebuffer, this sum would grow.
      const size_t pooled = fg::Texture::Allocator::getInstance().pooledCount() +
                            fg::RenderPass::Allocator::getInstance().pooledCount() +
                            fg::Framebuffer::Allocator::getInstance().pooledCount();
      if (frame == 0) {
        pooledAfterFirst = pooled;
        statesAfterFirst = pipeline::PipelineStateManager::size();
      } else {
        EXPECT_EQ(pooled, pooledAfterFirst) << "a steady frame creates no device objects";
        EXPECT_EQ(pipeline::PipelineStateManager::size(), statesAfterFirst);
      }
    }
    // Presents complete asynchronously, so the test waits until the layer has counted all three
    // before it copies the last image.
    ASSERT_TRUE(metal.view.layer()->hostWaitForPresentCount(presentsBefore + kFrames, 10000));
    CAMetalLayerImage image;
    ASSERT_TRUE(metal.view.layer()->hostCopyLastPresentedImage(image));
    // 48 * 32 pixels of 4 bytes make 6144 bytes, so the rows follow one another without padding
    // and the loop can step through them in fours.
    ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    size_t wrong = 0;
    for (size_t i = 0; i < image.bytes.size(); i += 4) {
      // Blue, green, red, alpha: the pass's clear blitted into the swapchain image.
      if (image.bytes[i] != 51 || image.bytes[i + 1] != 102 || image.bytes[i + 2] != 204 || image.bytes[i + 3] != 255) {
        ++wrong;
      }
    }
    // Counts the mismatches instead of failing on each pixel; the message shows the first pixel.
    // The expected bytes are the clear colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.8 gives
    // 204.
    EXPECT_EQ(wrong, 0U) << int(image.bytes[0]) << "," << int(image.bytes[1]) << "," << int(image.bytes[2]);
    const char* out = std::getenv("QUARN_FORWARD_QUEUES_PNG");
    // An empty variable counts as unset, and the image then goes into a fresh temporary directory.
    const std::string path =
        out && *out ? std::string(out) : qn::test::makeTempDir("forward-queues") + "/forward_queues.png";
    EXPECT_TRUE(metal.view.layer()->hostSaveLastPresentedImagePNG(path));
    EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();

    // The scene data was given the model and the lights by hand, so its entries are cleared before
    // those objects are released.
    sceneData->clearRenderObjects();
    sceneData->clearValidPunctualLights();
    shadows->enabled = false;
    scene->removeModel(model.get());
    camera->detachFromScene();
    root.destroyScene(scene);
    model = nullptr;
    mesh = nullptr;
    vertices = nullptr;
    material = nullptr;
    cameraBlock = nullptr;
    // Removal goes by name, so it has to come before the last use of the effect pointer is given
    // up.
    EffectAsset::remove(effect->getName());
    effect = nullptr;
    // The scene's references are dropped first, then the cached pipeline states, the pooled graph
    // objects and the deferred deletions, all while the rig and its device still exist.
    pipeline::PipelineStateManager::destroyAll();
    fg::FrameGraph::collectGarbage(0);
    QNObject::deferredDestroy();
  }
}

}  // namespace
}  // namespace qn
