// Scene environment settings under a root with an installed pipeline: the linked and unlinked setters of
// fog, ambient, shadows, skin and post settings with the pipeline macros and root notifications they cause
// (and those they must not), HDR/LDR selection, the skybox's fallbacks, bindings and lighting macros, and
// the debug view's macro.
#include <gtest/gtest.h>

#include <string>

#include "RenderSceneRig.h"
#include "3d/assets/Mesh.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Model.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"
#include "support/PipelineEffects.h"

namespace qn {
namespace {

// Drives settings objects and the pipeline resources they feed side by side, and reads two
// results: the pipeline's macro record and its count of state changes. A settings test usually
// sets values on an unlinked info object, then activates it on a resource taken from the rig's
// scene data, after which the setters write through. Notifications are judged by the difference
// between two readings of the counter, because earlier steps leave their own marks on it. Steps
// within a test build on each other, so their order matters. The skybox fixture adds a running
// script engine and the builtin resources.
class EnvTest : public ::testing::Test {
 protected:
  // Returned by reference, so a test can also plant a macro value and watch how the code under
  // test reacts to it.
  MacroRecord& macros() { return rig.pipeline->getMacros(); }
  // The tests expect -1 for a macro nothing has written yet, which keeps "absent" apart from a
  // written 0.
  int32_t macroInt(const std::string& name) { return test::macroInt(macros(), name); }
  int macroBool(const std::string& name) { return test::macroBool(macros(), name); }
  // A running total for the whole test, not reset between steps: take a reading before an action
  // and compare the difference.
  int changes() const { return rig.pipeline->stateChanges; }
  pipeline::PipelineSceneData* data() { return rig.sceneData(); }

  // A base-class member, so it is built before the members of derived fixtures and destroyed after
  // them; the raw resource pointers that tests take from it stay usable until then.
  test::SceneRig rig;
};

TEST_F(EnvTest, FogSettersMacrosAndNotifications) {
  IntrusivePtr<scene::FogInfo> info(new scene::FogInfo());
  scene::Fog* fog = data()->getFog();
  // Unlinked: values are only stored.
  info->setEnabled(true);
  // Type 2 is stored on the info now and becomes the macro value on activation, because the fog
  // macro carries the type while fog is enabled.
  info->setType(2);
  info->setFogDensity(0.7F);
  EXPECT_EQ(macroInt("QN_USE_FOG"), -1);
  EXPECT_FALSE(fog->enabled);

  // Read before the activation, so that both the first activation and the repeated one are
  // measured against the same count.
  const int base = changes();
  info->activate(fog);  // applies the stored flag; never notifies
  EXPECT_TRUE(fog->enabled);
  EXPECT_TRUE(fog->activated);
  EXPECT_EQ(fog->type, 2U);
  EXPECT_FLOAT_EQ(fog->fogDensity, 0.7F);
  EXPECT_EQ(macroInt("QN_USE_FOG"), 2);
  EXPECT_EQ(macroInt("QN_USE_ACCURATE_FOG"), 0);
  EXPECT_EQ(changes(), base);
  info->activate(fog);  // unchanged values: nothing written, nothing said
  EXPECT_EQ(changes(), base);

  // One setter call and the complete state expected after it. The macros are absolute values,
  // while the notification count covers this step alone.
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t fogMacro;
    int32_t accurateMacro;
    int notified;
  };
  // The steps are cumulative, starting from enabled fog of type 2. Switching off writes 4, not 0;
  // type 1 set while off leaves the 4 in place and shows up only when fog is enabled again, giving
  // 1. Moving or removing a step changes what the later ones must expect.
  const std::vector<Step> steps = {
      {"type change on enabled fog", [&] { info->setType(3); }, 3, 0, 1},
      {"same type again", [&] { info->setType(3); }, 3, 0, 0},
      {"accurate on", [&] { info->setAccurate(true); }, 3, 1, 1},
      {"accurate unchanged", [&] { info->setAccurate(true); }, 3, 1, 0},
      {"fog off", [&] { info->setEnabled(false); }, 4, 1, 1},
      {"type while off", [&] { info->setType(1); }, 4, 1, 0},
      {"fog on takes the info's type", [&] { info->setEnabled(true); }, 1, 1, 1},
      {"density is no macro", [&] { info->setFogDensity(0.1F); }, 1, 1, 0},
  };
  for (const Step& s : steps) {
    // Read again for every step, so a surplus notification is reported under the step that caused
    // it.
    const int before = changes();
    s.act();
    EXPECT_EQ(macroInt("QN_USE_FOG"), s.fogMacro) << s.what;
    EXPECT_EQ(macroInt("QN_USE_ACCURATE_FOG"), s.accurateMacro) << s.what;
    EXPECT_EQ(changes() - before, s.notified) << s.what;
  }
  // The last step changed no macro, yet its value must still have reached the resource.
  EXPECT_FLOAT_EQ(fog->fogDensity, 0.1F);

  // Colour channels are divided by 255 and then squared: 255 gives 1, 0 stays 0, and 128 gives
  // 0.50196 squared. Alpha takes no part in this.
  info->setFogColor(Color(255, 128, 0, 255));
  EXPECT_FLOAT_EQ(fog->colorArray.x, 1.F);
  EXPECT_NEAR(fog->colorArray.y, (128.F / 255.F) * (128.F / 255.F), 1e-6F);  // about 0.25196
  EXPECT_FLOAT_EQ(fog->colorArray.z, 0.F);
  EXPECT_FLOAT_EQ(fog->colorArray.w, 1.F);  // w unchanged
  // Five different values, so a setter that wrote to a neighbouring field would be noticed.
  info->setFogStart(2.F);
  info->setFogEnd(90.F);
  info->setFogAtten(3.F);
  info->setFogTop(4.F);
  info->setFogRange(6.F);
  EXPECT_EQ(fog->fogStart, 2.F);
  EXPECT_EQ(fog->fogEnd, 90.F);
  EXPECT_EQ(fog->fogAtten, 3.F);
  EXPECT_EQ(fog->fogTop, 4.F);
  EXPECT_EQ(fog->fogRange, 6.F);
}

TEST_F(EnvTest, AmbientFollowsTheModeAndLightingColours) {
  IntrusivePtr<scene::AmbientInfo> info(new scene::AmbientInfo());
  scene::Ambient* ambient = data()->getAmbient();
  info->activate(ambient);
  // The info's untouched default arrives through the activation alone.
  EXPECT_EQ(ambient->skyIllumHDR, 20000.F);
  const int base = changes();

  // The HDR flag of the scene data selects which half of each HDR/LDR pair the info's setters
  // write. It has to be set before the setters run; the other half must keep its default.
  data()->setHDR(true);
  info->setSkyColor(Vec4(1.F, 0.F, 0.F, 1.F));
  info->setSkyIllum(5.F);
  EXPECT_EQ(ambient->skyColorHDR, Vec4(1.F, 0.F, 0.F, 1.F));
  EXPECT_EQ(ambient->skyColorLDR, Vec4(0.2F, 0.5F, 0.8F, 1.F));
  EXPECT_EQ(ambient->skyIllumHDR, 5.F);
  // From here the same setters go to the LDR half, and the getters read from it as well.
  data()->setHDR(false);
  info->setGroundAlbedo(Vec4(0.F, 1.F, 0.F, 1.F));
  info->setSkyIllum(7.F);
  EXPECT_EQ(ambient->groundAlbedoLDR, Vec4(0.F, 1.F, 0.F, 1.F));
  EXPECT_EQ(ambient->groundAlbedoHDR, Vec4(0.2F, 0.2F, 0.2F, 1.F));
  EXPECT_EQ(info->getSkyIllum(), 7.F);
  EXPECT_EQ(ambient->getSkyIllum(), 7.F);
  // The 5 written in HDR mode survives the 7 written in LDR mode, so switching modes loses neither
  // value.
  EXPECT_EQ(ambient->skyIllumHDR, 5.F);
  EXPECT_EQ(changes(), base);  // ambient changes never notify

  struct Case {
    Vec4 sky;
    Color want;
  };
  // A colour with a component above 1 is divided by its largest one: (2, 1, 0.5) becomes (1, 0.5,
  // 0.25), then 255, 127.5 and 63.75, cut to 255, 127 and 63. The second colour has no component
  // above 1 and is not scaled up, so 0.5 gives 127 rather than 255. Black must come through
  // without a division by zero.
  for (const Case& c : {Case{Vec4(2.F, 1.F, 0.5F, 1.F), Color(255, 127, 63, 255)},
                        Case{Vec4(0.5F, 0.25F, 0.F, 1.F), Color(127, 63, 0, 255)},
                        Case{Vec4(0.F, 0.F, 0.F, 1.F), Color(0, 0, 0, 255)}}) {
    info->setSkyColor(c.sky);
    const Color got = info->getSkyLightingColor();
    EXPECT_EQ(got.r, c.want.r);
    EXPECT_EQ(got.g, c.want.g);
    EXPECT_EQ(got.b, c.want.b);
    EXPECT_EQ(got.a, 255);
  }
  // The opposite direction is a plain division by 255, without the squaring that fog colours get:
  // 51 gives 0.2. Here alpha is carried over too.
  info->setGroundLightingColor(Color(255, 51, 0, 128));
  EXPECT_FLOAT_EQ(ambient->groundAlbedoLDR.y, 0.2F);
  EXPECT_FLOAT_EQ(ambient->groundAlbedoLDR.w, 128.F / 255.F);
  data()->setHDR(true);
}

TEST_F(EnvTest, ShadowsMacroSizesAndPlanarMaterials) {
  IntrusivePtr<scene::ShadowsInfo> info(new scene::ShadowsInfo());
  scene::Shadows* shadows = data()->getShadows();
  info->setEnabled(true);  // unlinked
  EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), -1);
  // Back to disabled, so that the activation below starts from shadows that are off and has no
  // planar materials to make.
  info->setEnabled(false);
  const int base = changes();
  info->activate(shadows);
  EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), 0);
  EXPECT_EQ(changes(), base);  // the activation is silent
  // While shadows are disabled the resource holds type 2, its "none", whatever type the info has
  // stored.
  EXPECT_EQ(shadows->type, 2);
  EXPECT_EQ(shadows->getMaterial(), nullptr);

  info->setEnabled(true);  // the info's type 0: planar, with its materials
  EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), 1);
  EXPECT_EQ(changes(), base + 1);  // activated: a new value notifies, so passes are built for it
  ASSERT_NE(shadows->getMaterial(), nullptr);
  ASSERT_NE(shadows->getInstancingMaterial(), nullptr);
  // Kept for comparing identity: asking for a shader must not replace the material.
  Material* planar = shadows->getMaterial();
  shadows->getPlanarShader({});
  EXPECT_EQ(shadows->getMaterial(), planar);  // made once, reused
  // While shadows are enabled the macro is the info's type plus one, so type 0 gives 1 and type 1
  // gives 2. Disabled shadows give 0 with either type.
  info->setType(1);
  EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), 2);
  info->setEnabled(false);
  EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), 0);
  info->setType(0);  // disabled: the resource stays "none"
  EXPECT_EQ(shadows->type, 2);
  // The three notifications are the first enabling (0 to 1), the type change (1 to 2) and the
  // disabling (2 to 0).
  EXPECT_EQ(changes(), base + 3);  // the macro kept its value: no notification
  // Activating again with unchanged state recomputes the same macro and must stay silent.
  shadows->activate();
  EXPECT_EQ(changes(), base + 3);

  // Cleared by hand, because the flag is only raised by a size change and would otherwise still
  // show an earlier one.
  shadows->shadowMapDirty = false;
  info->setShadowMapSize(2048.F);
  EXPECT_TRUE(shadows->shadowMapDirty);
  EXPECT_EQ(shadows->size, Vec2(2048.F, 2048.F));
  shadows->shadowMapDirty = false;
  // Written to the field directly to go round the setter, leaving initialize() to compare sizes. A
  // difference of 0.05 counts as equal: the map is not marked dirty and the resource keeps exactly
  // 2048.
  info->shadowMapSize = Vec2(2048.05F, 2048.05F);
  shadows->initialize(*info);
  EXPECT_FALSE(shadows->shadowMapDirty);
  EXPECT_EQ(shadows->size.x, 2048.F);

  // Shadow colours are divided by 255 without squaring, so 51 gives 0.2 and the alpha of 102 gives
  // 0.4.
  info->setShadowColor(Color(255, 0, 51, 102));
  EXPECT_FLOAT_EQ(shadows->shadowColor4f.z, 0.2F);
  EXPECT_FLOAT_EQ(shadows->shadowColor4f.w, 0.4F);
  // Shadows are disabled at this point; the linked setters forward plain values all the same.
  info->setPlaneDirection(Vec3(1.F, 0.F, 0.F));
  info->setPlaneHeight(3.F);
  info->setPlaneBias(0.5F);
  info->setMaxReceived(9);
  EXPECT_EQ(shadows->normal, Vec3(1.F, 0.F, 0.F));
  EXPECT_EQ(shadows->distance, 3.F);
  EXPECT_EQ(shadows->planeBias, 0.5F);
  EXPECT_EQ(shadows->maxReceived, 9U);

  // The plane from a node changes the info only.
  IntrusivePtr<Node> node(new Node("plane"));
  // The node is not rotated, so the plane's normal is straight up and its height is the position
  // measured along that normal: 0 * 0 + 1 * 2 + 0 * 5 = 2.
  node->setWorldPosition(Vec3(0.F, 2.F, 5.F));
  info->setPlaneFromNode(node.get());
  EXPECT_EQ(info->planeDirection, Vec3(0.F, 1.F, 0.F));
  EXPECT_FLOAT_EQ(info->planeHeight, 2.F);
  // Still the 3 set through the setter above, which shows that the node's plane was not forwarded.
  EXPECT_EQ(shadows->distance, 3.F);
}

TEST_F(EnvTest, PostSettingsNotifyAndSkinStaysQuiet) {
  IntrusivePtr<scene::PostSettingsInfo> post(new scene::PostSettingsInfo());
  post->setToneMappingType(1);  // unlinked
  EXPECT_EQ(macroInt("QN_TONE_MAPPING_TYPE"), -1);
  int before = changes();
  // Unlike fog, shadows and the skybox, post settings notify on activation, so code that counts
  // notifications over a scene activation has to include this one.
  post->activate(data()->getPostSettings());
  EXPECT_EQ(macroInt("QN_TONE_MAPPING_TYPE"), 1);
  EXPECT_EQ(changes() - before, 1);
  before = changes();
  post->setToneMappingType(2);
  post->setToneMappingType(2);
  EXPECT_EQ(macroInt("QN_TONE_MAPPING_TYPE"), 2);
  EXPECT_EQ(changes() - before, 2);  // every change, even to the same value

  IntrusivePtr<scene::SkinInfo> skin(new scene::SkinInfo());
  // Stored while unlinked and carried to the resource by the activation on the next line.
  skin->setSSSIntensity(5.F);
  skin->activate(data()->getSkin());
  before = changes();
  // Comparing the size of the record proves that the skin setters add no macro under any name,
  // which a lookup of one name could not.
  const size_t macroCount = macros().size();
  skin->setEnabled(false);
  skin->setBlurRadius(0.5F);
  EXPECT_FALSE(data()->getSkin()->enabled);
  EXPECT_EQ(data()->getSkin()->blurRadius, 0.5F);
  EXPECT_EQ(data()->getSkin()->sssIntensity, 5.F);
  EXPECT_EQ(changes(), before);
  EXPECT_EQ(macros().size(), macroCount);
}

TEST_F(EnvTest, DebugViewMacroValues) {
  pipeline::DebugView* dv = rig.root().getDebugView();
  ASSERT_NE(dv, nullptr);
  // Planted so that the reset finds the value it would write; with the macro absent, the write
  // would count as a change.
  macros()["QN_USE_DEBUG_VIEW"] = 0;
  int before = changes();
  dv->reset();
  EXPECT_EQ(changes(), before);  // already 0: no notification

  // An action with the macro and enabled state expected after it. The expected notification is not
  // listed, because it follows from the macro before and after.
  struct Case {
    const char* what;
    std::function<void()> act;
    int32_t macro;
    bool enabled;
  };
  // Cases run in sequence on one view. The macro is 0 with everything at its default, 2 when a
  // composite or lighting option departs from it, and 1 as soon as a single mode is set, which
  // outranks the 2 left by the case before. Only the reset brings it back to 0 from there.
  const std::vector<Case> cases = {
      {"composite 3 off", [&] { dv->enableCompositeMode(3, false); }, 2, true},
      {"composite 3 on again", [&] { dv->enableCompositeMode(3, true); }, 0, false},
      {"composite 20 off: outside the used bits", [&] { dv->enableCompositeMode(20, false); }, 0, false},
      {"lighting without albedo", [&] { dv->setLightingWithAlbedo(false); }, 2, true},
      {"single mode wins", [&] { dv->setSingleMode(5); }, 1, true},
      {"csm colouring under single mode", [&] { dv->setCsmLayerColoration(true); }, 1, true},
      {"reset", [&] { dv->reset(); }, 0, false},
      {"all composites off", [&] { dv->enableAllCompositeMode(false); }, 2, true},
      {"all composites on", [&] { dv->enableAllCompositeMode(true); }, 0, false},
  };
  for (const Case& c : cases) {
    // Must be read before the action, since the expected notification depends on it: 2 to 1
    // notifies once, while colouring the cascades under a single mode goes from 1 to 1 and
    // notifies nobody.
    const int32_t old = macroInt("QN_USE_DEBUG_VIEW");
    before = changes();
    c.act();
    EXPECT_EQ(macroInt("QN_USE_DEBUG_VIEW"), c.macro) << c.what;
    EXPECT_EQ(dv->isEnabled(), c.enabled) << c.what;
    EXPECT_EQ(changes() - before, old == c.macro ? 0 : 1) << c.what;
  }
  // Neither the reset nor the call enabling all composites, both run since the bit was cleared,
  // has set it again.
  EXPECT_FALSE(dv->isCompositeModeEnabled(20));  // bit 20 stays as set

  macros()["QN_USE_DEBUG_VIEW"] = false;  // another type: replaced and notified
  before = changes();
  dv->reset();
  EXPECT_EQ(macroInt("QN_USE_DEBUG_VIEW"), 0);
  EXPECT_EQ(changes() - before, 1);
}

// ---- skybox ---------------------------------------------------------------------------------------------

class SkyboxTest : public EnvTest {
 protected:
  // The order is fixed: the engine has to run before a handle scope is opened, and the scope has
  // to be open before the builtin resources are made. A failed assertion here ends the setup and
  // keeps the test body from running.
  void SetUp() override {
    // An engine that already exists is reused; TearDown cleans it up but does not delete it.
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = new se::HandleScopeGuard();
    ASSERT_TRUE(builtins.initBuiltinRes());
    sky = data()->getSkybox();
  }
  // Runs in reverse dependency order. The info goes first, and the deferred queue is drained while
  // the scope and the engine still exist.
  void TearDown() override {
    info = nullptr;
    QNObject::deferredDestroy();
    // Deleted by hand, since the fixture's destructor runs after the engine's cleanup and would
    // close the scope too late.
    delete scope;
    engine->cleanup();
  }
  static IntrusivePtr<TextureCube> cube(bool rgbe, uint32_t levels = 1, bool convolved = false) {
    return test::makeCube(rgbe, levels, convolved);
  }
  // Reads the pipeline's global descriptor set, so a test sees what is actually bound and not what
  // the skybox believes it has set.
  gfx::Texture* bound(uint32_t binding) {
    return rig.pipeline->getGlobalDSManager()->getGlobalDescriptorSet()->getTexture(binding);
  }

  se::ScriptEngine* engine{nullptr};
  se::HandleScopeGuard* scope{nullptr};
  BuiltinResMgr builtins;
  scene::Skybox* sky{nullptr};
  // Made with the fixture, before SetUp starts the engine, and released in TearDown rather than by
  // the destructor.
  IntrusivePtr<scene::SkyboxInfo> info{new scene::SkyboxInfo()};
};

TEST_F(SkyboxTest, LightingTypeFallsBackWithoutAnEnvironmentMap) {
  // Opened before the setter, because the message to be checked is logged during that call.
  test::LogCapture log;
  info->setEnvLightingType(2);
  EXPECT_EQ(info->getEnvLightingType(), 0);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("15001"), std::string::npos);

  // With HDR off, the map setter fills the LDR slot and leaves the HDR slot empty.
  data()->setHDR(false);
  IntrusivePtr<TextureCube> ldr = cube(false);
  info->setDiffuseMap(ldr.get());
  EXPECT_EQ(info->_diffuseMapLDR.get(), ldr.get());
  EXPECT_EQ(info->_diffuseMapHDR.get(), nullptr);
  data()->setHDR(true);
}

TEST_F(SkyboxTest, ActivationBindsMapsAndWritesLightingMacros) {
  // Three mip levels against the diffuse map's one, so the count of 3 found in the ambient
  // resource can only have come from this map.
  IntrusivePtr<TextureCube> env = cube(true, 3);
  IntrusivePtr<TextureCube> diffuse = cube(true);
  // The fields are written directly because they stand for loaded data: no setter runs, and the
  // activation must derive everything from them at once.
  info->_enabled = true;
  info->_envmapHDR = env;
  info->_diffuseMapHDR = diffuse;
  info->_envLightingType = 2;
  const int base = changes();
  info->activate(sky);
  EXPECT_EQ(changes(), base);  // its first activation writes macros silently
  EXPECT_TRUE(sky->isActivated());
  // For both lighting macros 2 means an RGBE map and 1 a plain one.
  EXPECT_EQ(macroInt("QN_USE_IBL"), 2);
  EXPECT_EQ(macroInt("QN_USE_DIFFUSEMAP"), 2);
  EXPECT_EQ(macroBool("QN_USE_HDR"), 1);
  EXPECT_EQ(macroBool("QN_IBL_CONVOLUTED"), 0);
  EXPECT_EQ(bound(pipeline::ENVIRONMENT.BINDING), env->getGFXTexture());
  EXPECT_EQ(bound(pipeline::DIFFUSEMAP.BINDING), diffuse->getGFXTexture());
  EXPECT_EQ(data()->getAmbient()->mipmapCount, 3);
  ASSERT_NE(sky->getModel(), nullptr);
  ASSERT_EQ(sky->getModel()->getSubModels().size(), 1U);
  ASSERT_NE(sky->getMesh(), nullptr);
  EXPECT_EQ(sky->getMesh()->getRenderingSubMeshes().size(), 1U);
  EXPECT_NE(sky->getMaterial(), nullptr);

  // A plain map: both lighting macros drop to 1, the root hears of it once.
  IntrusivePtr<TextureCube> plain = cube(false);
  sky->setEnvmap(plain.get());
  EXPECT_EQ(macroInt("QN_USE_IBL"), 1);
  EXPECT_EQ(macroInt("QN_USE_DIFFUSEMAP"), 1);
  // Two macros changed in one update, and the notification covers both.
  EXPECT_EQ(changes() - base, 1);
  sky->updatePipeline();
  sky->updatePipeline();
  EXPECT_EQ(changes() - base, 1);  // unchanged state: nothing written, nothing said

  // A baked convolution map as the reflection map is bound in place of the environment map.
  IntrusivePtr<TextureCube> convolved = cube(false, 1, true);
  info->setReflectionMap(convolved.get());
  // The convolution macro was 0 after activation. It must change together with the binding, as
  // shaders read the two kinds of map differently.
  EXPECT_EQ(macroBool("QN_IBL_CONVOLUTED"), 1);
  EXPECT_EQ(bound(pipeline::ENVIRONMENT.BINDING), convolved->getGFXTexture());

  // Off keeps model and material; on again reuses them.
  scene::Model* model = sky->getModel();
  // The raw pointer taken above is compared after switching off and on, to show that no second
  // model was made.
  info->setEnabled(false);
  EXPECT_EQ(sky->getModel(), model);
  info->setEnabled(true);
  EXPECT_EQ(sky->getModel(), model);

  // HDR off: the scene data switches before the maps are re-applied.
  info->setUseHDR(false);
  EXPECT_FALSE(data()->isHDR());
  EXPECT_EQ(macroBool("QN_USE_HDR"), 0);
  info->setUseHDR(true);
  EXPECT_TRUE(data()->isHDR());
  EXPECT_EQ(macroBool("QN_USE_HDR"), 1);
}

TEST_F(SkyboxTest, WithoutMapsTheDefaultCubeIsSampled) {
  info->_enabled = true;
  info->activate(sky);
  TextureCube* def = sky->getDefaultCubeTexture();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(bound(pipeline::ENVIRONMENT.BINDING), def->getGFXTexture());
  EXPECT_EQ(bound(pipeline::DIFFUSEMAP.BINDING), def->getGFXTexture());
  // The default cube fills the bindings so that there is something to sample, but it does not
  // count as an environment map, so lighting stays off.
  EXPECT_EQ(macroInt("QN_USE_IBL"), 0);
  EXPECT_EQ(macroInt("QN_USE_DIFFUSEMAP"), 0);

  // Image-based lighting needs a map of the info's own: the type falls back to 0.
  test::LogCapture log;
  info->setEnvLightingType(1);
  EXPECT_EQ(info->getEnvLightingType(), 0);
  EXPECT_EQ(macroInt("QN_USE_IBL"), 0);
  IntrusivePtr<TextureCube> env = cube(false);
  info->setEnvmap(env.get());
  // The type has to be set again after the map: the earlier request fell back to 0 and is not
  // remembered.
  info->setEnvLightingType(1);
  EXPECT_EQ(info->getEnvLightingType(), 1);
  EXPECT_EQ(macroInt("QN_USE_IBL"), 1);
  EXPECT_EQ(macroInt("QN_USE_DIFFUSEMAP"), 0);
  info->setEnvmap(nullptr);  // dropping the map turns lighting back off with 15001
  EXPECT_EQ(info->getEnvLightingType(), 0);
  EXPECT_EQ(macroInt("QN_USE_IBL"), 0);
  bool saw = false;
  for (const auto& l : log.lines()) saw = saw || l.find("15001") != std::string::npos;
  EXPECT_TRUE(saw);
}

TEST_F(SkyboxTest, PipelineEffectsGiveTheSkyAndPlanarShadowsTheirShaders) {
  // Has to exist before the effects are loaded, as loading registers their shaders in it.
  ProgramLib lib;
  IntrusivePtr<EffectAsset> skyEffect = test::skyboxEffect();
  IntrusivePtr<EffectAsset> planarEffect = test::planarShadowEffect();
  skyEffect->onLoaded();  // into the program library and the effect registry
  planarEffect->onLoaded();

  IntrusivePtr<TextureCube> env = cube(true);
  info->_enabled = true;
  info->_envmapHDR = env;
  info->_envLightingType = 1;
  // Runs only after both effects are registered, so that the sky's material can find its effect
  // and compile a pass.
  info->activate(sky);
  Material* material = sky->getMaterial();
  ASSERT_NE(material, nullptr);
  ASSERT_NE(material->getPasses(), nullptr);
  ASSERT_EQ(material->getPasses()->size(), 1U);
  scene::Pass* skyPass = (*material->getPasses())[0].get();
  ASSERT_NE(skyPass->getShader(), nullptr);
  // The define is stored as a bool variant, hence the typed access below; the lookup is asserted
  // first because dereferencing the end iterator would be undefined.
  auto rgbe = skyPass->getDefines().find("USE_RGBE_CUBEMAP");
  ASSERT_NE(rgbe, skyPass->getDefines().end());
  EXPECT_EQ(boost::variant2::get<bool>(rgbe->second), true);  // the map is RGBE
  ASSERT_NE(skyPass->getDescriptorSet(), nullptr);
  EXPECT_EQ(skyPass->getDescriptorSet()->getTexture(0), env->getGFXTexture());  // "environmentMap"
  ASSERT_EQ(sky->getModel()->getSubModels().size(), 1U);
  // The model must draw with the shader of the material's pass, so the two pointers are compared,
  // not just checked for null.
  EXPECT_EQ(sky->getModel()->getSubModels()[0]->getShader(0), skyPass->getShader());

  IntrusivePtr<scene::ShadowsInfo> shadowsInfo(new scene::ShadowsInfo());
  shadowsInfo->setEnabled(true);  // planar
  shadowsInfo->activate(data()->getShadows());
  gfx::Shader* planar = data()->getShadows()->getPlanarShader({});
  gfx::Shader* instanced = data()->getShadows()->getPlanarInstanceShader({});
  ASSERT_NE(planar, nullptr);
  ASSERT_NE(instanced, nullptr);
  EXPECT_NE(planar, instanced);
  // The shader's name carries its defines and their values, which tells the instanced variant from
  // the plain one.
  EXPECT_NE(instanced->getName().find("USE_INSTANCING1"), std::string::npos);

  shadowsInfo->setEnabled(false);
  // The registry is shared beyond this test, so both effects are taken out again.
  EffectAsset::remove(skyEffect.get());
  EffectAsset::remove(planarEffect.get());
}

// The planar materials are made once however often the shadows activate, and the owner's end finishes both
// at once: only the test's references are left, not even the engine's deferred-destroy queue holds them (at
// shutdown that queue is not drained again after the pipeline goes).
TEST_F(SkyboxTest, PlanarShadowMaterialsAreMadeOnceAndReleasedByTheirOwner) {
  ProgramLib lib;
  IntrusivePtr<EffectAsset> planarEffect = test::planarShadowEffect();
  planarEffect->onLoaded();
  IntrusivePtr<scene::ShadowsInfo> shadowsInfo(new scene::ShadowsInfo());
  shadowsInfo->setEnabled(true);  // planar
  // Owned by the test instead of taken from the scene data, so that its destruction can be timed
  // and observed.
  auto shadows = std::make_unique<scene::Shadows>();
  shadowsInfo->activate(shadows.get());
  // Holding both materials adds one reference each and keeps the objects readable after their
  // owner has gone.
  IntrusivePtr<Material> planar = shadows->getMaterial();
  IntrusivePtr<Material> instancing = shadows->getInstancingMaterial();
  ASSERT_NE(planar, nullptr);
  ASSERT_NE(instancing, nullptr);
  ASSERT_NE(planar->getPasses(), nullptr);
  ASSERT_FALSE(planar->getPasses()->empty());
  // Goes through each call that might make a material again; a new one would change the pointers
  // or the reference counts checked below.
  for (int i = 0; i < 3; ++i) {
    shadowsInfo->activate(shadows.get());
    shadows->initialize(*shadowsInfo);
    shadows->activate();
    ASSERT_NE(shadows->getPlanarShader({}), nullptr);
    ASSERT_NE(shadows->getPlanarInstanceShader({}), nullptr);
  }
  EXPECT_EQ(shadows->getMaterial(), planar.get());
  EXPECT_EQ(shadows->getInstancingMaterial(), instancing.get());
  EXPECT_EQ(planar->getRefCount(), 2U);  // the owner's and this test's
  EXPECT_EQ(instancing->getRefCount(), 2U);

  // Read just before the owner is destroyed, so entries queued earlier do not matter.
  const size_t pending = QNObject::getPendingDestroyCount();
  shadows.reset();
  EXPECT_EQ(QNObject::getPendingDestroyCount(), pending);
  // The object is already finished although its memory lives on through this test's reference:
  // destruction was immediate.
  EXPECT_FALSE(planar->isValid());
  EXPECT_EQ(planar->getRefCount(), 1U);
  EXPECT_EQ(instancing->getRefCount(), 1U);
  EffectAsset::remove(planarEffect.get());
}

}  // namespace
}  // namespace qn
