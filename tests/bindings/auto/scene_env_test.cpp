// Fog, skin, post settings and ambient light driven from script under a root with a recording classic pipeline: defaults, raw
// setters against write-through setters, switching fog on and off with the type restored only through the
// settings, the macros the pipeline holds after each setter and the notifications of an activated fog,
// initialize from plain objects or settings wrappers and its refusals, the tone-mapping macro, and the
// settings holding the resource they point at.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"

#include "RecordingDevice.h"
#include "SceneModuleRig.h"
#include "SceneGraphRig.h"
#include "SceneRootRig.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "core/Root.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"

namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_env_test {

class EnvBindings : public RiggedSceneTest {
 protected:
  // Runs `code` and checks that its report ends with the conversion failure of `binding` (a converter's own
  // lines may come before it).
  void expectRefused(const std::string& code, const std::string& binding) {
    run(code);
    const Lines got = lines();
    ASSERT_GE(got.size(), 3U);
    EXPECT_EQ(Lines(got.end() - 3, got.end()), failure(binding));
  }
  // The settings `info` hold a script-made resource linked by `link` through collections (a write through
  // them after the collections reaches it: `written` checks), and let it go once `unlink` ran.
  template <typename Res>
  void expectHeldWhileLinked(const std::string& info, const std::string& link, const std::string& write,
                             const std::function<bool(const Res&)>& written, const std::string& unlink) {
    run(info + "." + link + ";");
    auto* held = nativeOf<Res>(run(info + "._resource"));
    ASSERT_NE(held, nullptr);
    collectAll();
    ASSERT_TRUE(se::NativePtrToObjectMap::contains(held));
    run(info + "." + write + ";");
    EXPECT_TRUE(written(*held));
    run(info + "." + unlink + ";");
    collectAll();
    EXPECT_FALSE(se::NativePtrToObjectMap::contains(held));
    EXPECT_EQ(lines(), Lines{});
  }
};

TEST_F(EnvBindings, NewFogAndSettingsReadTheDefaults) {
  run("globalThis.f = new jsb.Fog(); globalThis.i = new jsb.FogInfo();");
  auto* fog = nativeOf<qn::scene::Fog>(run("f"));
  auto* info = nativeOf<qn::scene::FogInfo>(run("i"));
  ASSERT_NE(fog, nullptr);
  ASSERT_NE(info, nullptr);
  // Each expression reads the same default from the fog, the raw settings field and the public one.
  const char* const same[] = {"enabled === false", "accurate === false", "type === 0",
                              "fogDensity === Math.fround(0.3)", "fogStart === 0.5", "fogEnd === 300",
                              "fogAtten === 5", "fogTop === 1.5", "fogRange === Math.fround(1.2)"};
  for (const char* e : same) {
    SCOPED_TRACE(e);
    EXPECT_TRUE(yes(std::string("f.") + e));
    EXPECT_TRUE(yes(std::string("i._") + e));
    EXPECT_TRUE(yes(std::string("i.") + e));
  }
  EXPECT_TRUE(yes("i._resource === null"));
  EXPECT_FALSE(fog->activated);
  // Colours are views of the fields, never the fog's own script object although the colour comes first.
  EXPECT_EQ(nativeOf<qn::Color>(run("f.fogColor")), &fog->fogColor);
  EXPECT_TRUE(yes("f.fogColor !== f"));
  EXPECT_EQ(nativeOf<qn::Vec4>(run("f.colorArray")), &fog->getColorArray());
  EXPECT_EQ(nativeOf<qn::Color>(run("i._fogColor")), &info->fogColor);
  EXPECT_EQ(fog->fogColor, qn::Color(200, 200, 200, 255));
  EXPECT_FLOAT_EQ(fog->colorArray.x, 0.2F);
  EXPECT_FLOAT_EQ(fog->colorArray.w, 1.F);
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(EnvBindings, RawSettersChangeTheSettingsOnlyAndPublicOnesWriteThroughOnceActivated) {
  struct Row {
    const char* field;
    float* (*ofFog)(qn::scene::Fog&);
  };
  const Row rows[] = {
      {"fogDensity", [](qn::scene::Fog& f) { return &f.fogDensity; }},
      {"fogStart", [](qn::scene::Fog& f) { return &f.fogStart; }},
      {"fogEnd", [](qn::scene::Fog& f) { return &f.fogEnd; }},
      {"fogAtten", [](qn::scene::Fog& f) { return &f.fogAtten; }},
      {"fogTop", [](qn::scene::Fog& f) { return &f.fogTop; }},
      {"fogRange", [](qn::scene::Fog& f) { return &f.fogRange; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    const std::string f = r.field;
    run("globalThis.f = new jsb.Fog(); globalThis.i = new jsb.FogInfo();");
    auto* fog = nativeOf<qn::scene::Fog>(run("f"));
    ASSERT_NE(fog, nullptr);
    const float before = *r.ofFog(*fog);
    // Without a resource the public setter stores into the settings only.
    run("i." + f + " = 0.25;");
    EXPECT_TRUE(yes("i._" + f + " === 0.25 && i." + f + " === 0.25"));
    EXPECT_EQ(*r.ofFog(*fog), before);
    // activate copies every setting into the fog.
    run("i.activate(f);");
    EXPECT_EQ(*r.ofFog(*fog), 0.25F);
    // Raw: the settings only.
    run("i._" + f + " = 2.5;");
    EXPECT_TRUE(yes("i." + f + " === 2.5 && f." + f + " === 0.25"));
    // Public: both.
    run("i." + f + " = 4.5;");
    EXPECT_TRUE(yes("i._" + f + " === 4.5 && f." + f + " === 4.5"));
    EXPECT_EQ(*r.ofFog(*fog), 4.5F);
    EXPECT_EQ(lines(), Lines{});
  }

  // The colour: public setter converts into four zero channels, the raw one only changes what is given.
  run("globalThis.f = new jsb.Fog(); globalThis.i = new jsb.FogInfo(); i.activate(f);");
  auto* fog = nativeOf<qn::scene::Fog>(run("f"));
  auto* info = nativeOf<qn::scene::FogInfo>(run("i"));
  run("i._fogColor = {r: 10};");
  EXPECT_EQ(info->fogColor, qn::Color(10, 200, 200, 255));
  EXPECT_EQ(fog->fogColor, qn::Color(200, 200, 200, 255));
  run("i.fogColor = {r: 255};");
  EXPECT_EQ(info->fogColor, qn::Color(255, 0, 0, 0));
  EXPECT_EQ(fog->fogColor, qn::Color(255, 0, 0, 0));
  EXPECT_FLOAT_EQ(fog->colorArray.x, 1.F);
  EXPECT_FLOAT_EQ(fog->colorArray.y, 0.F);
  EXPECT_FLOAT_EQ(fog->colorArray.w, 1.F);  // w is never changed by the colour setters
  // A value that is not an object is refused and keeps the colour.
  run("i.fogColor = 7;");
  EXPECT_FALSE(lines().empty());
  EXPECT_EQ(info->fogColor, qn::Color(255, 0, 0, 0));
}

TEST_F(EnvBindings, FogSwitchingTypesMacrosAndNotificationsOfAnActivatedFog) {
  run("globalThis.f = new jsb.Fog();");
  auto* fog = nativeOf<qn::scene::Fog>(run("f"));
  ASSERT_NE(fog, nullptr);
  struct Step {
    const char* code;
    int32_t type;       // the fog's type afterwards
    int32_t fogMacro;   // "QN_USE_FOG" afterwards (-1: never set)
    int32_t accMacro;   // "QN_USE_ACCURATE_FOG" afterwards
    int notifications;  // root notifications this step caused
  };
  const Step steps[] = {
      // Disabled: the type becomes 4 and the pipeline is not touched.
      {"f.type = 2", 4, -1, -1, 0},
      // Not activated yet: the macros change without a notification.
      {"f.accurate = true", 4, 4, 1, 0},
      // Switching on activates; the type replaced by switching off is not restored.
      {"f.enabled = true", 4, 4, 1, 0},
      {"f.type = 2", 2, 2, 1, 1},
      {"f.type = 2", 2, 2, 1, 0},  // macros already hold these values
      {"f.enabled = false", 4, 4, 1, 1},
      {"f.enabled = true", 4, 4, 1, 0},
      {"f.type = 3", 3, 3, 1, 1},
      {"f.accurate = false", 3, 3, 0, 1},
      // initialize clears the mark: later changes set the macros silently until activate.
      {"f.initialize({enabled: true, type: 1})", 1, 3, 0, 0},
      {"f.accurate = true", 1, 1, 1, 0},
      {"f.activate()", 1, 1, 1, 0},
      {"f.accurate = false", 1, 1, 0, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    const int before = pipeline->stateChanges;
    run(std::string(s.code) + ";");
    EXPECT_EQ(static_cast<int32_t>(fog->type), s.type);
    EXPECT_EQ(str("String(f.type)"), std::to_string(s.type));
    EXPECT_EQ(macroInt("QN_USE_FOG"), s.fogMacro);
    EXPECT_EQ(macroInt("QN_USE_ACCURATE_FOG"), s.accMacro);
    EXPECT_EQ(pipeline->stateChanges - before, s.notifications);
    // initialize's converter names each setting the object leaves out; nothing else is logged.
    for (const std::string& l : lines()) {
      EXPECT_TRUE(l.find("set_member_field") != std::string::npos || l.find("is not set") != std::string::npos) << l;
    }
  }
  EXPECT_TRUE(fog->activated);
}

TEST_F(EnvBindings, SettingsRestoreTheTypeAndApplyAccuracyOnlyWhenItChanges) {
  run("globalThis.f = new jsb.Fog(); globalThis.i = new jsb.FogInfo(); i.type = 3; i.activate(f);");
  auto* fog = nativeOf<qn::scene::Fog>(run("f"));
  ASSERT_NE(fog, nullptr);
  EXPECT_TRUE(fog->activated);
  struct Step {
    const char* code;
    int32_t fogType;
    bool fogAccurate;
    int32_t fogMacro;
    const char* infoCheck;
  };
  const Step steps[] = {
      {"i.enabled = true", 3, false, 3, "i.enabled === true && i._type === 3"},
      {"i.enabled = false", 4, false, 4, "i.enabled === false"},
      {"i.enabled = true", 3, false, 3, "i.enabled === true"},
      {"i.type = 1", 1, false, 1, "i.type === 1 && i._type === 1"},
      {"i._type = 2", 1, false, 1, "i.type === 2"},  // raw: the fog keeps its type
      // Accuracy on: the fog also takes the settings' type.
      {"i.accurate = true", 2, true, 2, "i.accurate === true"},
      // The fog's own flag changed behind the settings: setting the same value again does nothing.
      {"f.accurate = false", 2, false, 2, "i.accurate === true"},
      {"i.accurate = true", 2, false, 2, "i._accurate === true"},
      {"i.accurate = false", 2, false, 2, "i.accurate === false"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    run(std::string(s.code) + ";");
    EXPECT_EQ(static_cast<int32_t>(fog->type), s.fogType);
    EXPECT_EQ(fog->accurate, s.fogAccurate);
    EXPECT_EQ(macroInt("QN_USE_FOG"), s.fogMacro);
    EXPECT_TRUE(yes(s.infoCheck));
    EXPECT_EQ(lines(), Lines{});
  }
}

TEST_F(EnvBindings, InitializeTakesPlainObjectsAndRefusesOtherValues) {
  run("globalThis.f = new jsb.Fog();");
  auto* fog = nativeOf<qn::scene::Fog>(run("f"));
  ASSERT_NE(fog, nullptr);
  run("f.initialize({enabled: true, type: 2, fogDensity: 0.5, fogColor: {r: 255, g: 0, b: 0, a: 9}, accurate: 1});");
  EXPECT_TRUE(fog->enabled);
  EXPECT_EQ(fog->type, 2U);
  EXPECT_FLOAT_EQ(fog->fogDensity, 0.5F);
  EXPECT_EQ(fog->fogColor, qn::Color(255, 0, 0, 9));
  EXPECT_TRUE(fog->accurate);
  EXPECT_FALSE(fog->activated);
  // Settings switched off give the fog type 4.
  run("f.initialize({type: 1, fogEnd: 10});");
  EXPECT_EQ(fog->type, 4U);
  EXPECT_FLOAT_EQ(fog->fogEnd, 10.F);
  lines();  // the converter's lines for the settings left out

  for (const char* bad : {"5", "'fog'", "null", "undefined", "true"}) {
    SCOPED_TRACE(bad);
    ASSERT_NO_FATAL_FAILURE(expectRefused(std::string("f.initialize(") + bad + ");", "js_qn_scene_Fog_initialize"));
    EXPECT_FLOAT_EQ(fog->fogEnd, 10.F);
    EXPECT_EQ(fog->type, 4U);
  }
  run("f.initialize();");
  EXPECT_EQ(lines(), count("js_qn_scene_Fog_initialize", 0, 1));
  run("f.initialize({}, {});");
  EXPECT_EQ(lines(), count("js_qn_scene_Fog_initialize", 2, 1));
  run("f.activate(1);");
  EXPECT_EQ(lines(), count("js_qn_scene_Fog_activate", 1, 0));
  run("i = new jsb.FogInfo(); i.activate();");
  EXPECT_EQ(lines(), count("js_qn_scene_FogInfo_activate", 0, 1));
}

TEST_F(EnvBindings, SettingsHoldTheFogTheyPointAtAndRefuseOtherValues) {
  // Both ways of linking keep a script-made fog alive through collections; unlinking lets it go.
  for (const char* link : {"i.activate(new jsb.Fog())", "i._resource = new jsb.Fog()"}) {
    SCOPED_TRACE(link);
    run(std::string("globalThis.i = new jsb.FogInfo(); ") + link + ";");
    auto* fog = nativeOf<qn::scene::Fog>(run("i._resource"));
    ASSERT_NE(fog, nullptr);
    EXPECT_TRUE(yes("i._resource === i._resource"));
    collectAll();
    ASSERT_TRUE(se::NativePtrToObjectMap::contains(fog));
    run("i.fogDensity = 0.75;");
    EXPECT_FLOAT_EQ(fog->fogDensity, 0.75F);
    run("i._resource = null;");
    EXPECT_TRUE(yes("i._resource === null"));
    collectAll();
    EXPECT_FALSE(se::NativePtrToObjectMap::contains(fog));
    run("i.fogDensity = 0.5;");  // no resource: the settings only
    EXPECT_TRUE(yes("i.fogDensity === 0.5"));
  }
  // activate(null) unlinks too.
  run("globalThis.i = new jsb.FogInfo(); i.activate(new jsb.Fog());");
  auto* fog = nativeOf<qn::scene::Fog>(run("i._resource"));
  run("i.activate(null);");
  EXPECT_TRUE(yes("i._resource === null"));
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(fog));
  EXPECT_EQ(lines(), Lines{});

  // Values that are not fogs are refused and never used; the link stays.
  run("globalThis.f = new jsb.Fog(); i.activate(f);");
  auto* kept = nativeOf<qn::scene::Fog>(run("f"));
  struct Bad {
    const char* code;
    const char* binding;
  };
  const Bad bads[] = {
      {"i.activate({})", "js_qn_scene_FogInfo_activate"},
      {"i.activate(new jsb.FogInfo())", "js_qn_scene_FogInfo_activate"},
      {"i.activate(5)", "js_qn_scene_FogInfo_activate"},
      {"i._resource = 'fog'", "js_qn_scene_FogInfo__resource_set"},
      {"i._resource = new jsb.Node()", "js_qn_scene_FogInfo__resource_set"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.code);
    ASSERT_NO_FATAL_FAILURE(expectRefused(std::string(b.code) + ";", b.binding));
    EXPECT_TRUE(yes("i._resource === f"));
    EXPECT_EQ(nativeOf<qn::scene::FogInfo>(run("i"))->getResource(), kept);
  }

  // Receivers of another class are not read as fogs or settings.
  for (const char* code : {"jsb.FogInfo.prototype.activate.call(new jsb.Fog(), f)",
                           "jsb.Fog.prototype.initialize.call(new jsb.FogInfo(), {type: 1})",
                           "jsb.Fog.prototype.initialize.call({}, {type: 1})"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(str(std::string("String(") + code + ")"), "undefined");
    EXPECT_EQ(lines(), Lines{});
  }
}

TEST_F(EnvBindings, SkinSettingsForwardOnlyWhenLinkedAndChanged) {
  run("globalThis.s = new jsb.Skin(); globalThis.i = new jsb.SkinInfo();");
  auto* skin = nativeOf<qn::scene::Skin>(run("s"));
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(yes("i.isEnabled() === true && i.getBlurRadius() === Math.fround(0.01) && i.getSSSIntensity() === 3"));
  EXPECT_TRUE(yes("s.enabled === true && s.blurRadius === Math.fround(0.01) && s.sssIntensity === 3"));
  EXPECT_TRUE(yes("i._resource === null"));
  struct Step {
    const char* code;
    bool enabled;  // the skin's values afterwards
    float blur;
    float sss;
    const char* infoCheck;
  };
  const Step steps[] = {
      // Unlinked: the settings only.
      {"i.setBlurRadius(0.5)", true, 0.01F, 3.F, "i.getBlurRadius() === 0.5 && i._blurRadius === 0.5"},
      {"i.setEnabled(false)", true, 0.01F, 3.F, "i.isEnabled() === false"},
      // activate copies all three.
      {"i.activate(s)", false, 0.5F, 3.F, "i._resource === s"},
      {"i.setSSSIntensity(7)", false, 0.5F, 7.F, "i.getSSSIntensity() === 7"},
      // Raw: the settings only.
      {"i._blurRadius = 0.25", false, 0.5F, 7.F, "i.getBlurRadius() === 0.25"},
      {"i._enabled = true", false, 0.5F, 7.F, "i.isEnabled() === true"},
      // The same flag again changes nothing, even on the skin that differs.
      {"i.setEnabled(true)", false, 0.5F, 7.F, "i.isEnabled() === true"},
      {"i.setEnabled(false)", false, 0.5F, 7.F, "i.isEnabled() === false"},
      {"i.setEnabled(true)", true, 0.5F, 7.F, "i.isEnabled() === true"},
      // _resource relinks without copying; null unlinks.
      {"i._resource = null; i.setBlurRadius(0.75)", true, 0.5F, 7.F, "i._resource === null"},
      {"i._resource = s; i.setBlurRadius(0.125)", true, 0.125F, 7.F, "i._resource === s"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.code);
    run(std::string(st.code) + ";");
    EXPECT_EQ(skin->enabled, st.enabled);
    EXPECT_FLOAT_EQ(skin->blurRadius, st.blur);
    EXPECT_FLOAT_EQ(skin->sssIntensity, st.sss);
    EXPECT_TRUE(yes(st.infoCheck));
    EXPECT_EQ(lines(), Lines{});
  }
  // initialize copies from settings without linking them.
  run("globalThis.t = new jsb.Skin(); globalThis.j = new jsb.SkinInfo(); j.setSSSIntensity(9); t.initialize(j);");
  auto* other = nativeOf<qn::scene::Skin>(run("t"));
  ASSERT_NE(other, nullptr);
  EXPECT_FLOAT_EQ(other->sssIntensity, 9.F);
  run("j.setSSSIntensity(11);");
  EXPECT_FLOAT_EQ(other->sssIntensity, 9.F);
  EXPECT_TRUE(yes("j._resource === null"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(EnvBindings, ToneMappingSetsTheMacroAndNotifiesOnlyOnceActivated) {
  run("globalThis.p = new jsb.PostSettings(); globalThis.i = new jsb.PostSettingsInfo();");
  auto* post = nativeOf<qn::scene::PostSettings>(run("p"));
  ASSERT_NE(post, nullptr);
  struct Step {
    const char* code;
    int32_t postType;
    int32_t macro;
    int notifications;
    const char* infoCheck;
  };
  const Step steps[] = {
      {"i.toneMappingType = 2.7", 0, -1, 0, "i.toneMappingType === 2 && i._toneMappingType === 2"},
      {"p.toneMappingType = 1", 1, 1, 0, "i.toneMappingType === 2"},  // not activated: no notification
      {"i.activate(p)", 2, 2, 1, "i._resource === p"},
      {"i.toneMappingType = 3", 3, 3, 1, "p.toneMappingType === 3"},
      {"i._toneMappingType = 5", 3, 3, 0, "i.toneMappingType === 5"},
      {"p.initialize(i)", 5, 3, 0, "i._resource === p"},  // clears the mark, macro untouched
      {"p.toneMappingType = 4", 4, 4, 0, "true"},
      {"p.activate()", 4, 4, 1, "true"},
      {"p.toneMappingType = 0", 0, 0, 1, "true"},
      {"i.activate(null); i.toneMappingType = 6", 0, 0, 0, "i._resource === null"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.code);
    const int before = pipeline->stateChanges;
    run(std::string(st.code) + ";");
    EXPECT_EQ(post->toneMappingType, st.postType);
    EXPECT_EQ(macroInt("QN_TONE_MAPPING_TYPE"), st.macro);
    EXPECT_EQ(pipeline->stateChanges - before, st.notifications);
    EXPECT_TRUE(yes(st.infoCheck));
    EXPECT_EQ(lines(), Lines{});
  }
}

TEST_F(EnvBindings, SkinAndPostSettingsRefuseValuesThatAreNotTheirSettingsOrResources) {
  run("globalThis.s = new jsb.Skin(); globalThis.si = new jsb.SkinInfo(); si.activate(s);"
      "globalThis.p = new jsb.PostSettings(); globalThis.pi = new jsb.PostSettingsInfo(); pi.activate(p);");
  auto* skin = nativeOf<qn::scene::Skin>(run("s"));
  auto* post = nativeOf<qn::scene::PostSettings>(run("p"));
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(post, nullptr);
  lines();
  struct Bad {
    const char* code;
    const char* binding;
  };
  const Bad bads[] = {
      {"s.initialize({enabled: false, blurRadius: 9})", "js_qn_scene_Skin_initialize"},
      {"s.initialize(new jsb.PostSettingsInfo())", "js_qn_scene_Skin_initialize"},
      {"s.initialize(null)", "js_qn_scene_Skin_initialize"},
      {"s.initialize(3)", "js_qn_scene_Skin_initialize"},
      {"p.initialize({toneMappingType: 9})", "js_qn_scene_PostSettings_initialize"},
      {"p.initialize(new jsb.SkinInfo())", "js_qn_scene_PostSettings_initialize"},
      {"si.activate(new jsb.PostSettings())", "js_qn_scene_SkinInfo_activate"},
      {"si.activate({})", "js_qn_scene_SkinInfo_activate"},
      {"si._resource = new jsb.Fog()", "js_qn_scene_SkinInfo__resource_set"},
      {"pi.activate(new jsb.Skin())", "js_qn_scene_PostSettingsInfo_activate"},
      {"pi._resource = 'post'", "js_qn_scene_PostSettingsInfo__resource_set"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.code);
    ASSERT_NO_FATAL_FAILURE(expectRefused(std::string(b.code) + ";", b.binding));
    EXPECT_TRUE(skin->enabled);
    EXPECT_FLOAT_EQ(skin->blurRadius, 0.01F);
    EXPECT_EQ(post->toneMappingType, 0);
    EXPECT_TRUE(post->activated);
    EXPECT_TRUE(yes("si._resource === s && pi._resource === p"));
  }
  run("s.initialize();");
  EXPECT_EQ(lines(), count("js_qn_scene_Skin_initialize", 0, 1));
  run("pi.activate(p, p);");
  EXPECT_EQ(lines(), count("js_qn_scene_PostSettingsInfo_activate", 2, 1));

  // The settings hold a script-made resource they point at through collections.
  run("si.activate(new jsb.Skin()); pi._resource = new jsb.PostSettings();");
  auto* heldSkin = nativeOf<qn::scene::Skin>(run("si._resource"));
  auto* heldPost = nativeOf<qn::scene::PostSettings>(run("pi._resource"));
  collectAll();
  ASSERT_TRUE(se::NativePtrToObjectMap::contains(heldSkin));
  ASSERT_TRUE(se::NativePtrToObjectMap::contains(heldPost));
  run("si.setBlurRadius(0.5); pi.toneMappingType = 2;");
  EXPECT_FLOAT_EQ(heldSkin->blurRadius, 0.5F);
  EXPECT_EQ(heldPost->toneMappingType, 2);
  run("si.activate(undefined); pi._resource = undefined;");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(heldSkin));
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(heldPost));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(EnvBindings, AmbientAccessorsFollowTheHdrFlagAtEachCall) {
  qn::pipeline::PipelineSceneData* data = pipeline->getPipelineSceneData();
  ASSERT_NE(data, nullptr);
  data->setHDR(true);
  run("globalThis.a = new jsb.Ambient(); globalThis.i = new jsb.AmbientInfo();");
  auto* amb = nativeOf<qn::scene::Ambient>(run("a"));
  auto* info = nativeOf<qn::scene::AmbientInfo>(run("i"));
  ASSERT_NE(amb, nullptr);
  ASSERT_NE(info, nullptr);
  // Defaults.
  EXPECT_TRUE(yes("i._skyIllumHDR === 20000 && i.skyIllumLDR === 20000 && i.skyIllum === 20000"));
  EXPECT_TRUE(yes("a.mipmapCount === 1 && a.enabled === false && a.skyIllum === 0"));
  EXPECT_TRUE(yes("i.skyColor === undefined && i.groundAlbedo === undefined"));  // write-only
  EXPECT_EQ(info->skyColorHDR, qn::Vec4(0.2F, 0.5F, 0.8F, 1.F));
  // The two names of one HDR field hand out views of that field.
  EXPECT_EQ(nativeOf<qn::Vec4>(run("i._skyColor")), &info->skyColorHDR);
  EXPECT_EQ(nativeOf<qn::Vec4>(run("i._skyColorHDR")), &info->skyColorHDR);
  EXPECT_EQ(nativeOf<qn::Vec4>(run("i.skyColorLDR")), &info->skyColorLDR);

  // The two setter forms: raw keeps the components the object leaves out, the second name zeroes them.
  run("i._skyColorHDR = {x: 1};");
  EXPECT_EQ(info->skyColorHDR, qn::Vec4(1.F, 0.5F, 0.8F, 1.F));
  lines();  // the converter names each component left out
  run("i._skyColor = {x: 1};");
  EXPECT_EQ(info->skyColorHDR, qn::Vec4(1.F, 0.F, 0.F, 0.F));
  lines();
  run("i._groundAlbedo = {y: 0.5};");
  EXPECT_EQ(info->groundAlbedoHDR, qn::Vec4(0.F, 0.5F, 0.F, 0.F));
  lines();
  run("i._skyColor = 3;");  // not an object: refused, kept
  EXPECT_FALSE(lines().empty());
  EXPECT_EQ(info->skyColorHDR, qn::Vec4(1.F, 0.F, 0.F, 0.F));

  // activate copies the six fields and links; the plain setters then reach the set the flag picks.
  run("i.activate(a);");
  EXPECT_EQ(amb->skyColorHDR, info->skyColorHDR);
  EXPECT_EQ(amb->groundAlbedoHDR, info->groundAlbedoHDR);
  EXPECT_FLOAT_EQ(amb->skyIllumHDR, 20000.F);
  EXPECT_FLOAT_EQ(amb->skyIllumLDR, 20000.F);
  struct Step {
    bool hdr;
    const char* code;
    float infoHDR, infoLDR, ambHDR, ambLDR;  // sky illuminance afterwards
    const char* check;
  };
  const Step steps[] = {
      {true, "i.skyIllum = 100", 100.F, 20000.F, 100.F, 20000.F, "i.skyIllum === 100 && a.skyIllum === 100"},
      {false, "i.skyIllum = 7", 100.F, 7.F, 100.F, 7.F, "i.skyIllum === 7 && a.skyIllum === 7 && i._skyIllumHDR === 100"},
      {true, "i._skyIllumLDR = 9", 100.F, 9.F, 100.F, 7.F, "i.skyIllum === 100 && i.skyIllumLDR === 9"},
      {false, "a.skyIllum = 5", 100.F, 9.F, 100.F, 5.F, "a.skyIllum === 5 && i.skyIllum === 9"},
      {true, "i._skyIllum = 1", 1.F, 9.F, 100.F, 5.F, "i._skyIllumHDR === 1 && a.skyIllum === 100"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.code);
    data->setHDR(st.hdr);
    run(std::string(st.code) + ";");
    EXPECT_FLOAT_EQ(info->skyIllumHDR, st.infoHDR);
    EXPECT_FLOAT_EQ(info->skyIllumLDR, st.infoLDR);
    EXPECT_FLOAT_EQ(amb->skyIllumHDR, st.ambHDR);
    EXPECT_FLOAT_EQ(amb->skyIllumLDR, st.ambLDR);
    EXPECT_TRUE(yes(st.check));
    EXPECT_EQ(lines(), Lines{});
  }
  // The colour getter hands out the field the flag selects at the call.
  data->setHDR(false);
  run("i.skyColor = {x: 0.25, y: 0.5, z: 1, w: 1};");
  EXPECT_EQ(info->skyColorLDR, qn::Vec4(0.25F, 0.5F, 1.F, 1.F));
  EXPECT_EQ(amb->skyColorLDR, qn::Vec4(0.25F, 0.5F, 1.F, 1.F));
  EXPECT_EQ(info->skyColorHDR, qn::Vec4(1.F, 0.F, 0.F, 0.F));
  EXPECT_EQ(nativeOf<qn::Vec4>(run("a.skyColor")), &amb->skyColorLDR);
  data->setHDR(true);
  EXPECT_EQ(nativeOf<qn::Vec4>(run("a.skyColor")), &amb->skyColorHDR);
  // Lighting colours: 8-bit channels in, the brightest channel scaled to 255 out.
  run("i.skyLightingColor = {r: 255, g: 51, b: 0, a: 255};");
  EXPECT_FLOAT_EQ(info->skyColorHDR.x, 1.F);
  EXPECT_FLOAT_EQ(info->skyColorHDR.y, 0.2F);
  EXPECT_EQ(info->getSkyLightingColor(), qn::Color(255, 51, 0, 255));
  EXPECT_FLOAT_EQ(amb->skyColorHDR.y, 0.2F);
  // The mipmap count by the unsigned 8-bit rule.
  for (const auto& [code, want] : std::vector<std::pair<const char*, int>>{{"a.mipmapCount = 257", 1}, {"a.mipmapCount = 3.9", 3}}) {
    SCOPED_TRACE(code);
    run(std::string(code) + ";");
    EXPECT_EQ(static_cast<int>(amb->mipmapCount), want);
  }
  EXPECT_EQ(lines(), Lines{});
  data->setHDR(true);
}

TEST_F(EnvBindings, AmbientInitializeTakesSettingsOnlyAndTheSettingsHoldTheirAmbient) {
  run("globalThis.a = new jsb.Ambient(); globalThis.i = new jsb.AmbientInfo(); i._skyIllumHDR = 3; a.initialize(i);");
  auto* amb = nativeOf<qn::scene::Ambient>(run("a"));
  ASSERT_NE(amb, nullptr);
  EXPECT_FLOAT_EQ(amb->skyIllumHDR, 3.F);
  run("i.skyIllum = 4;");  // initialize did not link
  EXPECT_FLOAT_EQ(amb->skyIllumHDR, 3.F);
  EXPECT_EQ(lines(), Lines{});
  struct Bad {
    const char* code;
    const char* binding;
  };
  const Bad bads[] = {
      {"a.initialize({_skyIllumHDR: 9})", "js_qn_scene_Ambient_initialize"},
      {"a.initialize(new jsb.FogInfo())", "js_qn_scene_Ambient_initialize"},
      {"a.initialize(null)", "js_qn_scene_Ambient_initialize"},
      {"i.activate(new jsb.Fog())", "js_qn_scene_AmbientInfo_activate"},
      {"i.activate({})", "js_qn_scene_AmbientInfo_activate"},
      {"i.activate(2)", "js_qn_scene_AmbientInfo_activate"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.code);
    ASSERT_NO_FATAL_FAILURE(expectRefused(std::string(b.code) + ";", b.binding));
    EXPECT_FLOAT_EQ(amb->skyIllumHDR, 3.F);
  }
  run("a.initialize();");
  EXPECT_EQ(lines(), count("js_qn_scene_Ambient_initialize", 0, 1));
  // activate holds a script-made ambient through collections; activate(null) lets it go (the ambient
  // settings show no "_resource": the link is read natively).
  run("i.activate(new jsb.Ambient());");
  auto* held = nativeOf<qn::scene::AmbientInfo>(run("i"))->getResource();
  ASSERT_NE(held, nullptr);
  collectAll();
  ASSERT_TRUE(se::NativePtrToObjectMap::contains(held));
  run("i.skyIllum = 6;");
  EXPECT_FLOAT_EQ(held->skyIllumHDR, 6.F);
  run("i.activate(null);");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(held));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(EnvBindings, ShadowSettingsWriteThroughOnceLinkedAndTheShadowMacroFollows) {
  run("globalThis.sh = new jsb.Shadows(); globalThis.si = new jsb.ShadowsInfo();");
  auto* shadows = nativeOf<qn::scene::Shadows>(run("sh"));
  ASSERT_NE(shadows, nullptr);
  // Defaults of a new resource and new settings.
  auto* info = nativeOf<qn::scene::ShadowsInfo>(run("si"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(yes("sh.enabled === false && sh.type === 2 && sh.planeBias === 1 && sh.maxReceived === 4 &&"
                  "sh.material === null && sh.getShadowMapSize() === 1024 && sh.shadowMapDirty === false"));
  EXPECT_TRUE(yes("si._enabled === false && si._type === 0 && si._resource === null && si._maxReceived === 4 &&"
                  "si._distance === 0 && si._planeBias === 1 && si.shadowMapSize === 1024"));
  EXPECT_EQ(shadows->size, qn::Vec2(1024.F, 1024.F));
  EXPECT_EQ(shadows->normal, qn::Vec3(0.F, 1.F, 0.F));
  EXPECT_EQ(shadows->shadowColor, qn::Color(0, 0, 0, 76));
  // The vector fields are the fields themselves, on both classes.
  EXPECT_EQ(nativeOf<qn::Vec2>(run("sh.size")), &shadows->size);
  EXPECT_EQ(nativeOf<qn::Vec3>(run("si._normal")), &info->planeDirection);
  EXPECT_EQ(nativeOf<qn::Color>(run("si._shadowColor")), &info->shadowColor);
  EXPECT_EQ(nativeOf<qn::Vec2>(run("si._size")), &info->shadowMapSize);
  // Each step: what the resource holds afterwards and the pipeline's shadow macro (-1: never set).
  struct Step {
    const char* code;
    const char* check;
    int32_t macro;
  };
  const Step steps[] = {
      {"si._distance = 3; si._type = 1", "si.planeHeight === 3 && si.type === 1 && sh.distance === 0", -1},
      {"si.planeHeight = 5; si.enabled = true", "sh.distance === 0 && sh.enabled === false", -1},  // not linked
      {"si.activate(sh)", "si._resource === sh && sh.distance === 5 && sh.enabled && sh.type === 1", 2},
      {"si.type = 0", "sh.type === 0 && sh.material !== null && sh.instancingMaterial !== null", 1},
      {"si._type = 1", "sh.type === 0 && si.type === 1", 1},  // raw: the settings only
      {"si.enabled = false", "sh.enabled === false", 0},
      {"si.enabled = true", "sh.enabled && sh.type === 1", 2},  // switching on gives the settings' type
      {"sh.enabled = false; sh.type = 0", "sh.type === 2", 0},    // off: the type given is 2
      {"sh.enabled = true; sh.type = 0", "sh.type === 0", 1},
      {"si.maxReceived = 9; si.planeBias = 0.5; si.planeDirection = {x: 1, y: 0, z: 0}",
       "sh.maxReceived === 9 && sh.planeBias === 0.5", 1},
      {"sh.shadowMapDirty = false; si.shadowMapSize = 512",
       "sh.getShadowMapSize() === 512 && sh.shadowMapDirty && si.shadowMapSize === 512", 1},
      {"sh.shadowMapDirty = false; sh.size = {x: 256, y: 128}", "sh.shadowMapDirty && sh.getShadowMapSize() === 256", 1},
      {"sh.shadowMapDirty = false; sh.setShadowMapSize(64)", "sh.shadowMapDirty && sh.getShadowMapSize() === 64", 1},
      {"si.shadowColor = {r: 255, g: 0, b: 51, a: 255}",
       "Math.abs(sh.getShadowColor4f()[2] - 0.2) < 1e-6 && sh.getShadowColor4f()[0] === 1", 1},
      {"si._resource = null; si.planeHeight = 8", "sh.distance === 5 && si._resource === null", 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.code);
    run(std::string(st.code) + ";");
    EXPECT_TRUE(yes(st.check));
    EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), st.macro);
    EXPECT_EQ(lines(), Lines{});
  }
  EXPECT_EQ(shadows->normal, qn::Vec3(1.F, 0.F, 0.F));
  EXPECT_EQ(shadows->size, qn::Vec2(64.F, 64.F));
  EXPECT_EQ(shadows->shadowColor, qn::Color(255, 0, 51, 255));
  EXPECT_EQ(info->shadowMapSize, qn::Vec2(512.F, 512.F));
  // The colour's float form is a copy taken at the call.
  EXPECT_TRUE(yes("const a = sh.getShadowColor4f(); sh.shadowColor = {r: 0, g: 0, b: 0, a: 0};"
                  "a instanceof Float32Array && a[3] === 1 && sh.getShadowColor4f()[3] === 0"));
  // The planar-shadow materials are made once and kept.
  EXPECT_TRUE(yes("const m = sh.material; sh.getPlanarShader([]); sh.getPlanarInstanceShader([]);"
                  "sh.material === m && m !== null"));
  // The plane from a node: its up direction and its height along it.
  EXPECT_TRUE(yes("const n = new jsb.Node('plane'); n.setWorldPosition({x: 0, y: 4, z: 0}); si.setPlaneFromNode(n);"
                  "Math.abs(si._distance - 4) < 1e-6"));
  EXPECT_EQ(info->planeDirection, qn::Vec3(0.F, 1.F, 0.F));
  // initialize from a plain object: settings never linked; other values refused.
  run("globalThis.sh2 = new jsb.Shadows(); sh2.initialize({enabled: true, type: 1, planeHeight: 2, maxReceived: 3});");
  lines();  // the converter's lines for the settings left out
  EXPECT_TRUE(yes("sh2.enabled && sh2.type === 1 && sh2.distance === 2 && sh2.maxReceived === 3"));
  for (const char* bad : {"5", "null", "'shadows'"}) {
    SCOPED_TRACE(bad);
    ASSERT_NO_FATAL_FAILURE(expectRefused(std::string("sh2.initialize(") + bad + ");", "js_qn_scene_Shadows_initialize"));
    EXPECT_TRUE(yes("sh2.type === 1 && sh2.distance === 2"));
  }
  run("sh2.getPlanarShader(5);");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_scene_Shadows_getPlanarShader")}));
  run("sh2.getShadowColor4f(1);");
  EXPECT_EQ(lines(), count("js_qn_scene_Shadows_getShadowColor4f", 1, 0));
  // Values that are not shadow resources are refused; the settings hold a linked script-made resource.
  run("si.activate(new jsb.Fog());");
  EXPECT_EQ(lines(), failure("js_qn_scene_ShadowsInfo_activate"));
  expectHeldWhileLinked<qn::scene::Shadows>(
      "si", "activate(new jsb.Shadows())", "planeHeight = 6",
      [](const qn::scene::Shadows& sh) { return sh.distance == 6.F; }, "activate(null)");
}

TEST_F(EnvBindings, SkyboxSettingsKeepTheirMapsPickByTheHdrFlagAndHoldTheirSkybox) {
  qn::pipeline::PipelineSceneData* data = pipeline->getPipelineSceneData();
  data->setHDR(true);
  run("globalThis.sky = new jsb.Skybox(); globalThis.si = new jsb.SkyboxInfo();"
      "globalThis.hdr = new jsb.TextureCube(); globalThis.ldr = new jsb.TextureCube(); globalThis.m = new jsb.Material();");
  auto* sky = nativeOf<qn::scene::Skybox>(run("sky"));
  auto* info = nativeOf<qn::scene::SkyboxInfo>(run("si"));
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(yes("sky.enabled === false && sky.useHDR === true && sky.useIBL === false && sky.useDiffuseMap === false &&"
                  "sky.model === null && sky.getSkyboxMaterial() === null && sky.getRotationAngle() === 0 &&"
                  "sky.envmap === null && sky.isUsingConvolutionMap() === false"));
  EXPECT_TRUE(yes("si._enabled === false && si._useHDR === true && si._envLightingType === 0 && si._envmapHDR === null &&"
                  "si._resource === null && si.applyDiffuseMap === false && si.useIBL === false && si.envmap === null"));
  struct Step {
    const char* code;
    const char* check;
  };
  const Step steps[] = {
      {"si._envmapHDR = hdr; si._envmapLDR = ldr", "si._envmapHDR === hdr && si._envmapLDR === ldr && si.envmap === hdr"},
      {"si._envmapHDR = null; si._editableMaterial = undefined", "si._envmapHDR === hdr && si._editableMaterial === null"},
      {"si._envmap = null", "si._envmapHDR === null && si._envmapLDR === ldr"},
      {"si._envmap = hdr; si._editableMaterial = m", "si._envmapHDR === hdr && si.skyboxMaterial === m"},
      {"si.envLightingType = 2", "si.applyDiffuseMap === true && si.useIBL === true && si._envLightingType === 2"},
      {"si._envLightingType = 0", "si.applyDiffuseMap === false && si.useIBL === false"},
      {"si.useHDR = false", "si.envmap === ldr && si._useHDR === false"},
      {"sky.setEnvMaps(hdr, ldr)", "sky.envmap === ldr"},  // the flag is off now
      {"sky.useHDR = true", "sky.envmap === hdr && si.envmap === hdr"},
      {"sky.setReflectionMaps(ldr, hdr)", "sky.getReflectionMap() === ldr"},
      {"sky.setRotationAngle(45)", "sky.getRotationAngle() === 45"},
      {"si.setMaterialProperty('tint', 1); si.setMaterialProperty(3, 1, 0)", "si._resource === null"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.code);
    run(std::string(st.code) + ";");
    EXPECT_TRUE(yes(st.check));
    EXPECT_EQ(lines(), Lines{});
  }
  EXPECT_TRUE(data->isHDR());
  // initialize from a plain object: the lighting type is never read, so IBL stays off.
  run("sky.initialize({enabled: true, useIBL: true});");
  lines();  // the converter's lines for the settings left out
  EXPECT_TRUE(yes("sky.enabled === true && sky.useIBL === false"));
  run("sky.enabled = null;");
  EXPECT_TRUE(yes("sky.enabled === false"));
  // The skybox's diffuse switch drops both of its diffuse maps.
  run("sky.setDiffuseMaps(hdr, ldr); sky.useDiffuseMap = true;");
  EXPECT_EQ(sky->getDiffuseMapHDR(), nullptr);
  EXPECT_EQ(sky->getDiffuseMapLDR(), nullptr);
  EXPECT_TRUE(sky->isUseDiffuseMap());
  lines();

  // Values of another class are never used as maps, materials or skyboxes.
  struct Bad {
    const char* code;
    const char* binding;
  };
  const Bad bads[] = {
      {"si._envmapHDR = m", "js_qn_scene_SkyboxInfo__envmapHDR_set"},
      {"si._diffuseMapLDR = {}", "js_qn_scene_SkyboxInfo__diffuseMapLDR_set"},
      {"si._editableMaterial = hdr", "js_qn_scene_SkyboxInfo__editableMaterial_set"},
      {"si._envmap = 5", "js_qn_scene_SkyboxInfo__envmap_set"},
      {"si.activate(new jsb.Fog())", "js_qn_scene_SkyboxInfo_activate"},
      {"si._resource = hdr", "js_qn_scene_SkyboxInfo__resource_set"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.code);
    ASSERT_NO_FATAL_FAILURE(expectRefused(std::string(b.code) + ";", b.binding));
  }
  EXPECT_TRUE(yes("si._envmapHDR === hdr && si._diffuseMapLDR === null && si._editableMaterial === m && si._resource === null"));
  // The two forms of setMaterialProperty and a name that is neither text nor a number.
  run("si.setMaterialProperty('tint');");
  EXPECT_EQ(lines().back(), "E/ [ERROR] Failed to invoke js_qn_scene_SkyboxInfo_setMaterialProperty");
  run("si.setMaterialProperty(true, 1);");
  const Lines bad = lines();
  ASSERT_GE(bad.size(), 3U);
  EXPECT_EQ(bad.front(), failure("js_qn_scene_SkyboxInfo_setMaterialProperty__SWIG_1").front());

  // Linked settings write through and hold a script-made skybox.
  expectHeldWhileLinked<qn::scene::Skybox>(
      "si", "activate(new jsb.Skybox())", "rotationAngle = 30; si._rotationAngle = 60",
      [](const qn::scene::Skybox& sky) { return sky.getRotationAngle() == 30.F; }, "_resource = null");
  EXPECT_FLOAT_EQ(info->_rotationAngle, 60.F);
}

}  // namespace scene_env_test
}  // namespace
