// Reflection probes under a root on the recording back end: the probe camera and textures made by
// initialize (settings made before it included), cube captures and the camera per face, resolution changes,
// RGBE packing of the clear colour, planar mirroring (position and directions reflected in the plane, the
// near plane on the mirror), type switches, and probes leaving the registry when destroyed.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderSceneRig.h"
#include "core/assets/RenderTexture.h"
#include "core/assets/TextureCube.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "scene/Camera.h"
#include "scene/ReflectionProbe.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

using scene::ReflectionProbe;
using scene::ReflectionProbeManager;

void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-4F) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

Vec3 rotated(const Vec3& v, const Quaternion& q) {
  Vec3 out = v;
  out.transformQuat(q);
  return out;
}

struct ProbeRig {
  ProbeRig() : probe(new ReflectionProbe(3)) {
    probeNode = new Node("probe");
    cameraNode = new Node("probe-camera");
  }
  ~ProbeRig() {
    probe->destroy();
    probe.reset();
  }
  test::SceneRig rig;
  IntrusivePtr<Node> probeNode;
  IntrusivePtr<Node> cameraNode;
  std::unique_ptr<ReflectionProbe> probe;
};

TEST(ReflectionProbe, InitializeMakesTheCameraAndAppliesEarlierSettings) {
  ProbeRig r;
  ReflectionProbe& p = *r.probe;
  EXPECT_EQ(p.getResolution(), 256);
  EXPECT_EQ(p.getVisibility(), 0U);
  EXPECT_EQ(p.getCamera(), nullptr);
  EXPECT_EQ(p.getBoundingBoxObject(), nullptr);
  EXPECT_EQ(p.renderArea(), Vec2(256.F, 256.F));
  EXPECT_FALSE(p.validate());

  // Before initialize: stored, applied by it.
  p.setClearFlag(7);
  p.setBackgroundColor(gfx::Color{0.25F, 0.5F, 0.75F, 1.F});
  p.setSize(Vec3(4.F, 5.F, 6.F));
  p.setVisibility(1U << 3);
  r.probeNode->setPosition(1.F, 2.F, 3.F);
  p.initialize(r.probeNode.get(), r.cameraNode.get());

  scene::Camera* camera = p.getCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->getNode(), r.cameraNode.get());
  EXPECT_EQ(camera->getClearFlag(), 7U);
  EXPECT_EQ(camera->getClearColor().y, 0.5F);
  EXPECT_EQ(camera->getVisibility(), 1U << 3);
  EXPECT_FLOAT_EQ(camera->getFov(), 1.5707964F);
  EXPECT_EQ(camera->getNearClip(), 1.F);
  EXPECT_EQ(camera->getFarClip(), 1000.F);
  EXPECT_EQ(camera->getAperture(), 19);
  ASSERT_NE(p.getBoundingBoxObject(), nullptr);
  EXPECT_EQ(p.getBoundingBoxObject()->center, Vec3(1, 2, 3));
  EXPECT_EQ(p.getBoundingBoxObject()->halfExtents, Vec3(4, 5, 6));
  ASSERT_NE(p.getRealtimePlanarTexture(), nullptr);
  EXPECT_EQ(p.getRealtimePlanarTexture()->getWidth(), 64U);
  EXPECT_EQ(p.getRealtimePlanarTexture()->getHeight(), 48U);

  // After initialize the setters reach the camera and the box at once.
  p.setClearFlag(2);
  EXPECT_EQ(camera->getClearFlag(), 2U);
  r.probeNode->setPosition(-1.F, 0.F, 0.F);
  p.setSize(Vec3(1.F, 1.F, 1.F));
  EXPECT_EQ(p.getBoundingBoxObject()->center, Vec3(-1, 0, 0));
  p.setProbeType(1);
  EXPECT_EQ(p.renderArea(), Vec2(64.F, 48.F));

  // Destroy frees the camera and textures; the flag drops.
  p.setNeedRender(true);
  p.destroy();
  EXPECT_EQ(p.getCamera(), nullptr);
  EXPECT_EQ(p.getRealtimePlanarTexture(), nullptr);
  EXPECT_FALSE(p.needRender());
}

TEST(ReflectionProbe, CubeCaptureTexturesAndCameraPerFace) {
  ProbeRig r;
  ReflectionProbe& p = *r.probe;
  r.probeNode->setPosition(0.F, 4.F, 0.F);
  p.initialize(r.probeNode.get(), r.cameraNode.get());
  p.captureCubemap();
  EXPECT_TRUE(p.needRender());
  ASSERT_EQ(p.getBakedCubeTextures().size(), 6U);
  for (const auto& t : p.getBakedCubeTextures()) {
    EXPECT_EQ(t->getName(), "capture");
    EXPECT_EQ(t->getWidth(), 256U);
  }
  scene::Camera* camera = p.getCamera();
  EXPECT_EQ(camera->getWindow(), p.getBakedCubeTextures()[0]->getWindow());
  EXPECT_EQ(camera->getWidth(), 256U);
  expectNear(r.cameraNode->getWorldPosition(), Vec3(0, 4, 0));
  p.captureCubemap();  // the textures are made once
  EXPECT_EQ(p.getBakedCubeTextures().size(), 6U);

  const Vec3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int32_t face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    p.updateCameraDir(face);
    expectNear(camera->getForward(), faces[face]);
    expectNear(camera->getPosition(), Vec3(0, 4, 0));
  }

  // Resolution: all six follow; the same value again does nothing.
  p.setResolution(512);
  for (const auto& t : p.getBakedCubeTextures()) EXPECT_EQ(t->getWidth(), 512U);
  p.getBakedCubeTextures()[2]->resize(8, 8);
  p.setResolution(512);
  EXPECT_EQ(p.getBakedCubeTextures()[2]->getWidth(), 8U);
}

TEST(ReflectionProbe, BackgroundColourPacksToRGBE) {
  ProbeRig r;
  ReflectionProbe& p = *r.probe;
  p.initialize(r.probeNode.get(), r.cameraNode.get());
  struct Case {
    gfx::Color in;
    gfx::Color out;
  } cases[] = {
      {{1, 1, 1, 1}, {255.5F / 255.F, 255.5F / 255.F, 255.5F / 255.F, 128.F / 255.F}},
      // ceil(ln 2 / ln 1.1) = 8; red 2 / 1.1^8 keeps its fraction (above one half)
      {{2, 0, 0, 1}, {2.F / std::pow(1.1F, 8.F), 0.F, 0.F, 136.F / 255.F}},
      {{0, 0, 0, 1}, {0.5F / 255.F, 0.5F / 255.F, 0.5F / 255.F, 128.F / 255.F}},
      // small values: e below 128
      {{0.01F, 0.02F, 0.f, 1}, {0.01F * std::pow(1.1F, 41.F), 0.02F * std::pow(1.1F, 41.F), 0.F, 87.F / 255.F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    p.setBackgroundColor(c.in);
    p.packBackgroundColor();
    const gfx::Color& got = p.getCamera()->getClearColor();
    EXPECT_NEAR(got.x, c.out.x, 2e-6F);
    EXPECT_NEAR(got.y, c.out.y, 2e-6F);
    EXPECT_NEAR(got.z, c.out.z, 2e-6F);
    EXPECT_FLOAT_EQ(got.w, c.out.w);
  }
}

TEST(ReflectionProbe, PlanarProbeMirrorsTheSourceCamera) {
  ProbeRig r;
  ReflectionProbe& p = *r.probe;
  // The mirror: the plane through (0, 1, 0) whose normal is the probe node's up, tilted a little.
  r.probeNode->setPosition(0.F, 1.F, 0.F);
  r.probeNode->setEulerAngles(10.F, 0.F, 5.F);
  p.initialize(r.probeNode.get(), r.cameraNode.get());
  auto source = r.rig.makeCamera("main");
  source->setPriority(5);
  source->getNode()->setPosition(2.F, 5.F, 3.F);
  source->getNode()->setEulerAngles(-30.F, 20.F, 0.F);
  source->update(true);

  p.switchProbeType(1, nullptr);  // no source: nothing
  EXPECT_FALSE(p.needRender());
  p.switchProbeType(1, source.get());
  EXPECT_TRUE(p.needRender());

  const Vec3 n = rotated(Vec3(0, 1, 0), r.probeNode->getWorldRotation());
  const Vec3 o = r.probeNode->getWorldPosition();
  auto mirror = [&](const Vec3& v, float offset) { return v - n * (2.F * (Vec3::dot(n, v) - offset)); };
  scene::Camera* camera = p.getCamera();
  expectNear(r.cameraNode->getWorldPosition(), mirror(source->getNode()->getWorldPosition(), Vec3::dot(n, o)));
  const Quaternion q = r.cameraNode->getWorldRotation();
  const Quaternion sq = source->getNode()->getWorldRotation();
  expectNear(rotated(Vec3(0, 0, -1), q), mirror(rotated(Vec3(0, 0, -1), sq), 0.F));
  expectNear(rotated(Vec3(0, 1, 0), q), mirror(rotated(Vec3(0, 1, 0), sq), 0.F));
  EXPECT_EQ(camera->getPriority(), 4U);
  EXPECT_EQ(camera->getWindow(), p.getRealtimePlanarTexture()->getWindow());

  // The near plane lies on the mirror: points of the plane project to the clip-space minimum depth.
  Mat4 viewProj;
  Mat4::multiply(camera->getMatProj(), camera->getMatView(), &viewProj);
  const Vec3 tangent = rotated(Vec3(1, 0, 0), r.probeNode->getWorldRotation());
  const Vec3 bitangent = rotated(Vec3(0, 0, 1), r.probeNode->getWorldRotation());
  for (const auto& uv : {std::pair<float, float>{0.F, 0.F}, {1.5F, -2.F}, {-3.F, 0.5F}}) {
    const Vec3 onPlane = o + tangent * uv.first + bitangent * uv.second;
    Vec4 clip;
    Mat4::transformVec4(viewProj, Vec4(onPlane.x, onPlane.y, onPlane.z, 1.F), &clip);
    EXPECT_NEAR(clip.z / clip.w, camera->getClipSpaceMinz(), 1e-3F);
  }
  // A point between the mirror and the mirrored camera (below the plane) is in front of the near plane;
  // one above it is clipped.
  Vec4 clip;
  const Vec3 below = o - n * 0.5F;
  Mat4::transformVec4(viewProj, Vec4(below.x, below.y, below.z, 1.F), &clip);
  const Vec3 above = o + n * 0.5F;
  Vec4 clipAbove;
  Mat4::transformVec4(viewProj, Vec4(above.x, above.y, above.z, 1.F), &clipAbove);
  EXPECT_NE(clip.z / clip.w > camera->getClipSpaceMinz(), clipAbove.z / clipAbove.w > camera->getClipSpaceMinz());

  p.switchProbeType(0, source.get());
  EXPECT_FALSE(p.needRender());
  source->destroy();
}

TEST(ReflectionProbe, RGBEFlagFollowsTheBakedMapOrTheEnvironment) {
  ReflectionProbe probe(1);
  EXPECT_TRUE(probe.isRGBE());  // no node: the environment is taken as RGBE
  IntrusivePtr<TextureCube> cube(new TextureCube());
  cube->isRGBE = false;
  probe.setCubemap(cube.get());
  EXPECT_FALSE(probe.isRGBE());
  EXPECT_TRUE(probe.validate());
}

TEST(ReflectionProbe, DestroyedWhileEnabledLeavesTheRegistry) {
  ReflectionProbeManager* manager = ReflectionProbeManager::getInstance();
  ReflectionProbe stays(2);
  stays.enable();
  {
    auto gone = std::make_unique<ReflectionProbe>(9);
    gone->enable();
    gone->enable();
    EXPECT_EQ(manager->getMaxProbeId(), 9);
  }
  EXPECT_EQ(manager->getAllProbes(), (std::vector<ReflectionProbe*>{&stays}));
  EXPECT_EQ(manager->getProbeById(9), nullptr);
  EXPECT_EQ(manager->getMaxProbeId(), 2);
  stays.disable();
}

// A probe's camera and textures are held by the root's windows until the probe lets them go: a second
// initialize must not leave the first planar texture's window behind, and a probe deleted without an
// explicit destroy must take its camera and all its windows with it, finishing its textures at once.
TEST(ReflectionProbe, ReinitializedOrDeletedProbeLeavesNothingInTheRoot) {
  test::SceneRig rig;
  IntrusivePtr<Node> probeNode(new Node("probe"));
  IntrusivePtr<Node> cameraNode(new Node("probe-camera"));
  const size_t windowsBefore = rig.root().getWindows().size();

  auto probe = std::make_unique<ReflectionProbe>(4);
  probe->initialize(probeNode.get(), cameraNode.get());
  IntrusivePtr<RenderTexture> firstPlanar = probe->getRealtimePlanarTexture();
  ASSERT_NE(firstPlanar, nullptr);
  EXPECT_EQ(rig.root().getWindows().size(), windowsBefore + 1);
  probe->initialize(probeNode.get(), cameraNode.get());
  EXPECT_NE(probe->getRealtimePlanarTexture(), firstPlanar.get());
  EXPECT_EQ(firstPlanar->getWindow(), nullptr);
  EXPECT_EQ(rig.root().getWindows().size(), windowsBefore + 1);

  probe->captureCubemap();
  EXPECT_EQ(rig.root().getWindows().size(), windowsBefore + 7);
  IntrusivePtr<scene::Camera> camera = probe->getCamera();
  IntrusivePtr<RenderTexture> baked = probe->getBakedCubeTextures()[0];
  IntrusivePtr<scene::RenderWindow> cameraWindow = camera->getWindow();
  ASSERT_NE(cameraWindow, nullptr);
  const size_t pending = QNObject::getPendingDestroyCount();
  probe.reset();  // no destroy first
  // Finished at once, not left to a deferred pass that does not come at shutdown.
  EXPECT_EQ(QNObject::getPendingDestroyCount(), pending);
  EXPECT_EQ(baked->getRefCount(), 1U);
  EXPECT_FALSE(baked->isValid());
  EXPECT_EQ(firstPlanar->getRefCount(), 1U);
  EXPECT_EQ(rig.root().getWindows().size(), windowsBefore);
  EXPECT_EQ(baked->getWindow(), nullptr);
  EXPECT_EQ(camera->getWindow(), nullptr);
  EXPECT_TRUE(cameraWindow->getCameras().empty());
  EXPECT_EQ(camera->getRefCount(), 1U);  // only this test's reference is left
}

}  // namespace
}  // namespace qn
