// A cube reflection probe captured on the device made by device creation (the Metal device inside the
// agent): a test pipeline turns the probe camera face by face and clears its target, the face's baked render
// texture, to the camera's clear colour; every face reads back the probe's background colour packed as RGBE.
#include <gtest/gtest.h>

#include <cmath>

#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "ViewSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/RenderTexture.h"
#include "core/data/Object.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Camera.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

TEST(ReflectionProbeOnMetal, EveryCubeFaceReadsBackThePackedClearColour) {
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  {
    test::MetalRootRig rig(metal);
    ASSERT_TRUE(rig.useClearingPipeline());

    IntrusivePtr<Node> probeNode(new Node("probe"));
    IntrusivePtr<Node> cameraNode(new Node("probe-camera"));
    probeNode->setPosition(0.F, 2.F, 0.F);
    scene::ReflectionProbe probe(1);
    probe.setResolution(8);
    // (0.5, 0.25, 0.125): exponent 121 (ceil(ln 0.5 / ln 1.1) = -7), scaled by 1.1^7 to (0.974, 0.487, 0.244);
    // every channel's fraction of 255 is below one half, so each gets + 0.5.
    probe.setBackgroundColor(gfx::Color{0.5F, 0.25F, 0.125F, 1.F});
    probe.setClearFlag(7);  // colour, depth and stencil
    probe.initialize(probeNode.get(), cameraNode.get());
    probe.captureCubemap();
    ASSERT_TRUE(probe.needRender());
    scene::Camera* camera = probe.getCamera();
    ASSERT_NE(camera, nullptr);
    const gfx::Color packed = camera->getClearColor();
    EXPECT_FLOAT_EQ(packed.w, 121.F / 255.F);
    const float scale = std::pow(1.1F, 7.F);
    const float expected[4] = {std::floor(0.5F * scale * 255.F) + 0.5F, std::floor(0.25F * scale * 255.F) + 0.5F,
                               std::floor(0.125F * scale * 255.F) + 0.5F, 121.F};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR((&packed.x)[c] * 255.F, expected[c], 1e-3F);

    // The test pipeline's capture: the six faces in order, each into its own render texture.
    const auto& faces = probe.getBakedCubeTextures();
    ASSERT_EQ(faces.size(), 6U);
    for (int32_t face = 0; face < 6; ++face) {
      probe.updateCameraDir(face);
      camera->changeTargetWindow(faces[face]->getWindow());
      rig.clearing->render({camera});
      device->present();  // one frame per face: the device keeps at most three in flight
    }
    probe.setNeedRender(false);

    for (int32_t face = 0; face < 6; ++face) {
      SCOPED_TRACE(face);
      const std::vector<uint8_t> px = faces[face]->readPixels(3, 5, 1, 1);
      ASSERT_EQ(px.size(), 4U);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], expected[c], 0.51F) << "channel " << c;
    }

    probe.destroy();
    pipeline::PipelineStateManager::destroyAll();
    rig.destroy();
  }
}

}  // namespace
}  // namespace qn
