// Camera: projections of both kinds under every surface transform and clip convention (against matrices
// built here from the textbook formulas), aspect rules, the oriented viewport, exposure, screen-world round
// trips and the lazy rebuild.
#include "scene/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RenderSceneRig.h"
#include "geometry/Frustum.h"
#include "geometry/Ray.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/RenderWindow.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using scene::Camera;
using scene::CameraProjection;

// The tolerance is absolute and applies to each element. Matrices are column-major, so a failure
// at element 4 means row 0 of column 1.
void expectMatNear(const Mat4& a, const Mat4& b, float eps, const std::string& what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << what << " element " << i;
}

// Clip-space rotation by a quarter turn per surface-transform step, applied after the projection.
Mat4 rotation(int transform) {
  // Rounding makes the sine and cosine exactly 0, 1 or -1, so no float residue enters the expected
  // matrices. Transform 1 gives m[0] = 0, m[1] = 1, m[4] = -1, which sends (x, y) to (-y, x).
  const double angle = transform * M_PI / 2.0;
  Mat4 r;
  r.m[0] = static_cast<float>(std::round(std::cos(angle)));
  r.m[1] = static_cast<float>(std::round(std::sin(angle)));
  r.m[4] = -r.m[1];
  r.m[5] = r.m[0];
  return r;
}

Mat4 textbookPerspective(float fovY, float aspect, float n, float f, float minZ, float signY) {
  Mat4 p;
  // Clearing matters: a default Mat4 is the identity, and its m[15] = 1 would be added to the w
  // that m[11] = -1 takes from -z.
  p.setZero();
  const float t = 1.F / std::tan(fovY / 2.F);
  p.m[0] = t / aspect;
  p.m[5] = t * signY;
  p.m[11] = -1.F;
  // With a clip minimum of -1, a point at z = -n gets clip z = -n and w = n, hence depth -1. In
  // the other branch the two terms cancel there, hence depth 0. Both branches put z = -f at depth
  // 1.
  if (minZ < 0.F) {
    p.m[10] = (f + n) / (n - f);
    p.m[14] = 2.F * f * n / (n - f);
  } else {
    p.m[10] = f / (n - f);
    p.m[14] = f * n / (n - f);
  }
  return p;
}

Mat4 textbookOrtho(float halfW, float halfH, float n, float f, float minZ, float signY) {
  Mat4 p;
  // Starts from the identity, so m[15] stays 1 and w is 1: no perspective divide changes the
  // result. The extents are half sizes, so x = halfW lands on 1.
  p.m[0] = 1.F / halfW;
  p.m[5] = signY / halfH;
  if (minZ < 0.F) {
    p.m[10] = -2.F / (f - n);
    p.m[14] = -(f + n) / (f - n);
  } else {
    p.m[10] = -1.F / (f - n);
    p.m[14] = -n / (f - n);
  }
  return p;
}

// The two Y signs are separate settings: clipSignY flips the projection, screenSignY flips
// viewport rectangles. The caps go into the rig's constructor, so each convention needs a rig of
// its own.
gfx::DeviceCaps capsWith(float minZ, float clipSignY, float screenSignY) {
  gfx::DeviceCaps caps = test::RootRig::defaultCaps();
  caps.clipSpaceMinZ = minZ;
  caps.clipSpaceSignY = clipSignY;
  caps.screenSpaceSignY = screenSignY;
  return caps;
}

TEST(Camera, ProjectionsForBothKindsEveryTransformAndClipConvention) {
  struct Convention {
    float minZ;
    float signY;
  };
  // Depth range and Y sign change together here, so the two pairs cover both values of each but
  // not all four combinations.
  for (Convention conv : {Convention{-1.F, 1.F}, Convention{0.F, -1.F}}) {
    test::SceneRig rig(capsWith(conv.minZ, conv.signY, 1.F), 64, 48);
    for (int orientation : {0, 90, 180, -90}) {
      rig.setOrientation(orientation);
      // The resize follows the orientation change, so the window is resized with the new
      // orientation in place before the transform is read back.
      rig.mainWindow()->resize(64, 48);
      const int t = static_cast<int>(rig.mainWindow()->getSwapchain()->getSurfaceTransform());
      // Orientations 0, 90, 180 and -90 become steps 0, 1, 2 and 3; rotation() relies on this
      // numbering for its quarter turns.
      ASSERT_EQ(t, orientation == 0 ? 0 : orientation == 90 ? 1 : orientation == 180 ? 2 : 3);
      for (CameraProjection kind :
           {CameraProjection::PERSPECTIVE, CameraProjection::ORTHO, CameraProjection::UNKNOWN}) {
        auto camera = rig.makeCamera("c", kind);
        camera->setFov(1.1F);
        camera->setNearClip(0.5F);
        camera->setFarClip(300.F);
        camera->setOrthoHeight(7.F);
        Node* node = camera->getNode();
        node->setWorldPosition(Vec3(3.F, -2.F, 9.F));
        Quaternion q;
        Quaternion::fromEuler(10.F, 35.F, 0.F, &q);
        node->setWorldRotation(q);
        camera->update(true);

        const float aspect = camera->getAspect();
        // Only PERSPECTIVE gets the perspective formula, so UNKNOWN is expected to project exactly
        // as ORTHO. The ortho height of 7 is a half height, and the half width is 7 times the
        // aspect. The aspect comes from the camera itself and is checked in the next test instead.
        const Mat4 base = kind == CameraProjection::PERSPECTIVE
                              ? textbookPerspective(1.1F, aspect, 0.5F, 300.F, conv.minZ, conv.signY)
                              : textbookOrtho(7.F * aspect, 7.F, 0.5F, 300.F, conv.minZ, conv.signY);
        // The rotation multiplies from the left, after the Y sign in base. Swapping the two would
        // give another matrix for a quarter turn with a negative sign, since a flip and a quarter
        // turn do not commute.
        const Mat4 proj = rotation(t) * base;
        const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + " transform " + std::to_string(t) +
                                 " minZ " + std::to_string(conv.minZ);
        expectMatNear(camera->getMatProj(), proj, 1e-5F, what);
        Mat4 world;
        Mat4::fromRT(q, Vec3(3.F, -2.F, 9.F), &world);
        // The view matrix is the inverse of the node's rotation and translation, so this also
        // checks that the camera follows its node.
        expectMatNear(camera->getMatViewProj(), proj * world.getInversed(), 1e-4F, what + " view-projection");
        expectMatNear(camera->getMatViewProj() * camera->getMatViewProjInv(), Mat4(), 1e-4F, what + " inverse");
        // The frustum's near plane sits at the near clip whatever depth range the clip space has.
        const geometry::Plane& nearPlane = *camera->getFrustum()->planes[4];
        const Vec3 ahead = camera->getForward();
        const Vec3 eye(3.F, -2.F, 9.F);
        // The near clip is 0.5, so a point 0.55 ahead must lie on the plane's positive, inner side
        // and one 0.45 ahead on its negative side.
        EXPECT_GT(nearPlane.distance(eye + ahead * 0.55F), 0.F) << what;
        EXPECT_LT(nearPlane.distance(eye + ahead * 0.45F), 0.F) << what;
        EXPECT_EQ(static_cast<int>(camera->getSurfaceTransform()), t);
        camera->destroy();
      }
    }
  }
}

TEST(Camera, AspectFollowsWindowViewportAndSurfaceTransform) {
  test::SceneRig rig(test::RootRig::defaultCaps(), 1024, 768);
  auto camera = rig.makeCamera("c");
  EXPECT_EQ(camera->getWidth(), 1024U);
  EXPECT_FLOAT_EQ(camera->getAspect(), 1024.F / 768.F);

  // Resize stores the given size but the aspect comes from the window's own size.
  camera->resize(800, 600);
  EXPECT_EQ(camera->getWidth(), 800U);
  EXPECT_EQ(camera->getHeight(), 600U);
  // The stored 800x600 would give the same 4:3 ratio, so this line alone does not tell the two
  // sources apart; the resize to 10x20 further down does.
  EXPECT_FLOAT_EQ(camera->getAspect(), 1024.F / 768.F);

  // A quarter turn swaps width and height and takes the reciprocal.
  rig.setOrientation(90);
  rig.mainWindow()->resize(1024, 768);
  // Setting the same window again makes the camera take up its size under the new transform:
  // 1024x768 is stored as 768x1024.
  camera->changeTargetWindow(rig.mainWindow());
  EXPECT_EQ(camera->getWidth(), 768U);
  EXPECT_EQ(camera->getHeight(), 1024U);
  EXPECT_FLOAT_EQ(camera->getAspect(), 768.F / 1024.F);
  camera->resize(10, 20);
  EXPECT_FLOAT_EQ(camera->getAspect(), 768.F / 1024.F);

  // A fixed size uses the window's aspect without the reciprocal and leaves window sizing.
  camera->setFixedSize(300, 200);
  // The ratio of the fixed size would be 300 / 200 = 1.5; the expected value is the window's
  // 1.333, although the window is still turned by 90 degrees.
  EXPECT_FLOAT_EQ(camera->getAspect(), 1024.F / 768.F);
  EXPECT_FALSE(camera->isWindowSize());

  // An orientation outside the map is the identity transform.
  rig.setOrientation(45);
  rig.mainWindow()->resize(640, 480);
  EXPECT_EQ(rig.mainWindow()->getSwapchain()->getSurfaceTransform(), gfx::SurfaceTransform::IDENTITY);
  EXPECT_EQ(rig.mainWindow()->getWidth(), 640U);
  // The window's resize replaces the fixed width of 300 even though the camera has left window
  // sizing. With the identity transform nothing is swapped, so the width is 640 and not 480.
  EXPECT_EQ(camera->getWidth(), 640U);  // cameras get the arguments
  camera->destroy();
}

TEST(Camera, WithoutAWindowSizesAndViewportAreStoredAndTheAspectKept) {
  test::SceneRig rig;
  // Created straight from the root rather than through makeCamera, which would initialize it with
  // the main window.
  IntrusivePtr<Camera> camera(rig.root().createCamera());
  camera->setFixedSize(320, 240);
  camera->setViewportInOrientedSpace(Rect(0.25F, 0.F, 0.5F, 1.F));
  EXPECT_EQ(camera->getWidth(), 320U);
  EXPECT_EQ(camera->getHeight(), 240U);
  // Neither the size (320 / 240 = 1.333) nor the half-width viewport reaches the aspect, which
  // keeps its initial 1.
  EXPECT_FLOAT_EQ(camera->getAspect(), 1.F);
  EXPECT_EQ(camera->getViewport(), Rect(0.25F, 0.F, 0.5F, 1.F));
  camera->resize(10, 10);  // nothing without a window
  EXPECT_EQ(camera->getWidth(), 320U);
}

TEST(Camera, ViewportIsRotatedIntoDeviceSpace) {
  struct Case {
    int orientation;
    float screenSignY;
    Rect device;
    Rect oriented;
  };
  // Four different numbers, so a swapped or mirrored component shows. At 90 degrees the device x
  // is 1 - 0.2 - 0.4 = 0.4, y is the old x of 0.1, and width and height trade places. At -90 the
  // device x is the old y of 0.2 and y is 1 - 0.1 - 0.3 = 0.6. A negative screen sign mirrors y
  // alone: 1 - 0.2 - 0.4 = 0.4.
  const Rect r(0.1F, 0.2F, 0.3F, 0.4F);
  const Case cases[] = {
      {0, 1.F, Rect(0.1F, 0.2F, 0.3F, 0.4F), Rect(0.1F, 0.2F, 0.3F, 0.4F)},
      {90, 1.F, Rect(0.4F, 0.1F, 0.4F, 0.3F), Rect(0.1F, 0.2F, 0.3F, 0.4F)},
      {180, 1.F, Rect(0.6F, 0.4F, 0.3F, 0.4F), Rect(0.1F, 0.2F, 0.3F, 0.4F)},
      {-90, 1.F, Rect(0.2F, 0.6F, 0.4F, 0.3F), Rect(0.1F, 0.2F, 0.3F, 0.4F)},
      {0, -1.F, Rect(0.1F, 0.4F, 0.3F, 0.4F), Rect(0.1F, 0.4F, 0.3F, 0.4F)},
  };
  for (const Case& c : cases) {
    test::SceneRig rig(capsWith(-1.F, 1.F, c.screenSignY), 200, 100);
    rig.setOrientation(c.orientation);
    rig.mainWindow()->resize(200, 100);
    auto camera = rig.makeCamera("c");
    camera->update(true);
    // The forced update must leave the projection clean, or the dirty check at the end of the loop
    // would prove nothing about setViewport.
    ASSERT_FALSE(camera->isProjectionDirty());
    // Capturing starts right before the call, so the single expected line can only come from
    // setViewport.
    test::LogCapture log;
    camera->setViewport(r);
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_NE(log.lines()[0].find("8302"), std::string::npos) << log.lines()[0];
    const Rect& v = camera->getViewport();
    EXPECT_NEAR(v.x, c.device.x, 1e-6F) << c.orientation;
    EXPECT_NEAR(v.y, c.device.y, 1e-6F) << c.orientation;
    EXPECT_NEAR(v.width, c.device.width, 1e-6F) << c.orientation;
    EXPECT_NEAR(v.height, c.device.height, 1e-6F) << c.orientation;
    // Only y is compared because the oriented rectangles in the table differ in nothing else.
    EXPECT_NEAR(camera->getOrientedViewport().y, c.oriented.y, 1e-6F);
    // Viewport fractions are scaled by the 200x100 window: unrotated, 0.3 * 200 / (0.4 * 100) =
    // 1.5. At 90 degrees it is 80 / 30, and the reciprocal 0.375 is the aspect as the user sees
    // it.
    float aspect = (v.width * 200.F) / (v.height * 100.F);
    if (c.orientation == 90 || c.orientation == -90) aspect = 1.F / aspect;
    EXPECT_FLOAT_EQ(camera->getAspect(), aspect) << c.orientation;
    EXPECT_TRUE(camera->isProjectionDirty());
    camera->destroy();
  }
}

TEST(Camera, ExposureTablesAndRefusedIndices) {
  test::SceneRig rig;
  IntrusivePtr<Camera> fresh(rig.root().createCamera());
  // Before initialize the exposure is still 0 although the aperture already reads 16; the
  // initialized camera below has the standard exposure.
  EXPECT_EQ(fresh->getExposure(), 0.F);
  EXPECT_FLOAT_EQ(fresh->getApertureValue(), 16.F);
  auto camera = rig.makeCamera("c");
  EXPECT_NEAR(camera->getExposure(), Camera::getStandardExposureValue(), 1e-8F);

  EXPECT_TRUE(camera->setAperture(0));
  EXPECT_TRUE(camera->setShutter(12));
  EXPECT_TRUE(camera->setIso(3));
  EXPECT_FLOAT_EQ(camera->getApertureValue(), 1.8F);
  EXPECT_FLOAT_EQ(camera->getShutterValue(), 1.F / 4000.F);
  EXPECT_FLOAT_EQ(camera->getIsoValue(), 800.F);
  // Aperture 1.8, 1/4000 s and ISO 800 give 1.8 * 1.8 * 4000 * 100 / 800 = 1620. The logarithm and
  // the power cancel, so the exposure is 0.833333 / 1620, about 0.000514.
  const float expected = 0.833333F / std::pow(2.F, std::log2(1.8F * 1.8F / (1.F / 4000.F) * 100.F / 800.F));
  EXPECT_FLOAT_EQ(camera->getExposure(), expected);

  // Indices from script outside their tables are refused and change nothing.
  test::LogCapture log;
  // Shutter 13 and ISO 4 are one past the indices accepted above, which pins the ends of those
  // tables. Every refused call logs one line, hence five.
  EXPECT_FALSE(camera->setAperture(23));
  EXPECT_FALSE(camera->setAperture(-1));
  EXPECT_FALSE(camera->setShutter(13));
  EXPECT_FALSE(camera->setIso(4));
  EXPECT_FALSE(camera->setIso(1 << 30));
  EXPECT_EQ(log.lines().size(), 5U);
  EXPECT_EQ(camera->getAperture(), 0);
  EXPECT_EQ(camera->getShutter(), 12);
  EXPECT_EQ(camera->getIso(), 3);
  EXPECT_FLOAT_EQ(camera->getExposure(), expected);
  camera->destroy();
}

TEST(Camera, ScreenAndWorldRoundTripUnderEveryTransform) {
  for (int orientation : {0, 90, 180, -90}) {
    for (CameraProjection kind : {CameraProjection::PERSPECTIVE, CameraProjection::ORTHO}) {
      for (float signY : {-1.F, 1.F}) {
        // A negative Y sign is paired with depth from 0, a positive one with depth from -1.
        test::SceneRig rig(capsWith(signY < 0.F ? 0.F : -1.F, signY, 1.F), 320, 200);
        rig.setOrientation(orientation);
        rig.mainWindow()->resize(320, 200);
        auto camera = rig.makeCamera("c", kind);
        // The viewport is off-centre and not full size, so a conversion that ignored its offset or
        // scale would miss the point.
        camera->setViewportInOrientedSpace(Rect(0.1F, 0.1F, 0.8F, 0.7F));
        camera->getNode()->setWorldPosition(Vec3(1.F, 2.F, 30.F));
        camera->update(true);
        const Vec3 world(2.5F, 1.F, 5.F);
        const Vec3 screen = camera->worldToScreen(world);
        const Vec3 back = camera->screenToWorld(screen);
        const std::string what = "orientation " + std::to_string(orientation) + " kind " + std::to_string(int(kind)) +
                                 " sign " + std::to_string(signY);
        // The point itself is compared for ORTHO only; PERSPECTIVE is covered by the ray check
        // below. Depth gets a tolerance ten times wider than x and y.
        if (kind == CameraProjection::ORTHO) {
          EXPECT_NEAR(back.x, world.x, 1e-3F) << what;
          EXPECT_NEAR(back.y, world.y, 1e-3F) << what;
          EXPECT_NEAR(back.z, world.z, 1e-2F) << what;
        }
        // The ray through the screen point passes through the world point.
        const geometry::Ray ray = camera->screenPointToRay(screen.x, screen.y);
        // A dot product of 1 means the ray points from its origin straight at the world point; a
        // point behind the origin would give -1. The tolerance of 1e-4 allows an angle of about
        // 0.8 degrees.
        const Vec3 toPoint = (world - ray.o).getNormalized();
        EXPECT_NEAR(Vec3::dot(toPoint, ray.d), 1.F, 1e-4F) << what;
        camera->destroy();
      }
    }
  }
}

TEST(Camera, UpdateIsLazy) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("c");
  camera->update(true);
  // Matrix and plane are copied by value, so later updates of the camera cannot change what they
  // are compared with.
  const Mat4 proj = camera->getMatProj();
  const geometry::Plane before = *camera->getFrustum()->planes[0];

  // Nothing moved, projection clean: nothing changes.
  Node::resetHasChangedFlags();
  // Clearing the changed flags first is essential: a node still flagged from its set-up would
  // count as moved, and update(false) would rebuild the frustum over the marker.
  camera->getFrustum()->planes[0]->d = 1234.F;  // a marker the frustum update would overwrite
  camera->update(false);
  EXPECT_EQ(camera->getFrustum()->planes[0]->d, 1234.F);
  camera->getFrustum()->planes[0]->d = before.d;

  // A setter only marks the projection dirty; the next update rebuilds it once.
  camera->setFov(0.5F);
  EXPECT_TRUE(camera->isProjectionDirty());
  // The getter does not rebuild by itself: until the next update it returns the old matrix despite
  // the new field of view.
  EXPECT_EQ(camera->getMatProj(), proj);
  camera->update(false);
  EXPECT_FALSE(camera->isProjectionDirty());
  EXPECT_NE(camera->getMatProj(), proj);

  // A node that moved this frame forces the view.
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 10.F));
  // The projection is clean here, so only the node's changed flag can trigger the work. The
  // forward z of -1 shows that an unrotated node looks down the negative z axis.
  camera->update(false);
  EXPECT_FLOAT_EQ(camera->getPosition().z, 10.F);
  EXPECT_FLOAT_EQ(camera->getForward().z, -1.F);
  camera->destroy();
}

TEST(Camera, ObliqueProjectionMovesTheNearPlane) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("c");
  camera->update(true);
  // A view-space plane facing the camera at z = -5: points on it map to the near clip plane (z = -1).
  camera->calculateObliqueMat(Vec4(0.F, 0.F, 1.F, 5.F));
  Vec4 clip;
  camera->getMatProj().transformVec4(Vec4(0.3F, -0.2F, -5.F, 1.F), &clip);
  // The test point's x and y are arbitrary, since depth is constant over the near plane. The
  // expected -1 holds for a clip space whose depth starts at -1.
  EXPECT_NEAR(clip.z / clip.w, -1.F, 1e-4F);
  camera->destroy();
}

}  // namespace
}  // namespace qn
