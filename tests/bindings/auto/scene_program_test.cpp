// Skinning models and the program library driven from script: the subclasses run their overrides through
// the model bindings, a baked-skinning model keeps the script arrays it was given, the library's instance
// survives a second library and the first one's end, and a script value mapper answers the variant key.
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"

#include "SceneModuleRig.h"
#include "3d/models/BakedSkinningModel.h"
#include "3d/models/SkinningModel.h"
#include "geometry/AABB.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/core/ProgramUtils.h"

namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_program_test {

using ProgramBindings = SceneModuleTest;

template <typename T>
T* nativeOf(const se::Value& v) {
  return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
}

TEST_F(ProgramBindings, SkinningModelsRunTheirOverridesThroughTheModelBindings) {
  struct Kind {
    const char* ctor;
    int32_t type;
    int patches;  // macro patches the kind adds for sub-model 0
  };
  const Kind kinds[] = {{"jsb.MorphModel", 0, 0}, {"jsb.SkinningModel", 1, -1}, {"jsb.BakedSkinningModel", 2, 2}};
  qn::IntrusivePtr<qn::MorphModel> morph(new qn::MorphModel());
  const size_t base = morph->getMacroPatches(0).size();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.ctor);
    se::Value v = run(std::string("globalThis.km = new ") + k.ctor + "(1, 2); km");
    auto* model = nativeOf<qn::scene::Model>(v);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getType(), k.type);
    EXPECT_TRUE(yes("km instanceof jsb.Model && km.type === " + std::to_string(k.type)));
    // The script list is the native override's list.
    const size_t expected = model->getMacroPatches(0).size();
    if (k.patches >= 0) EXPECT_EQ(expected, base + static_cast<size_t>(k.patches));
    EXPECT_EQ(run("km.getMacroPatches(0).length").toInt32(), static_cast<int32_t>(expected));
  }
  EXPECT_TRUE(yes("(() => { const p = new jsb.BakedSkinningModel().getMacroPatches(0);"
                  " const last = p[p.length - 1];"
                  " return last instanceof jsb.IMacroPatch && last.name === 'QN_USE_BAKED_ANIMATION' && last.value === true; })()"));
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(ProgramBindings, BakedSkinningKeepsItsArraysAndRefusesOthers) {
  se::Value v = run("globalThis.bm = new jsb.BakedSkinningModel(); bm");
  auto* model = nativeOf<qn::BakedSkinningModel>(v);
  ASSERT_NE(model, nullptr);
  // The frame index lives in a script array only the model keeps: after collections the model still reads
  // frame 1 from it and takes that frame's bounds.
  run("bm.transform = new jsb.Node('t'); bm.worldBounds = new ns.AABB(); bm.setUploadedAnimForJS(true);"
      " (() => { const anim = new Float32Array([1, 0, 0, 0]);"
      "  bm.syncAnimInfoForJS(null, anim, new Uint8Array(1));"
      "  bm.syncDataForJS([new ns.AABB(0, 0, 0, 1, 1, 1), new ns.AABB(7, 8, 9, 1, 1, 1)], null, 0, 0, 0, 0, null, anim); })();");
  EXPECT_EQ(lines(), Lines{});
  collectAll();
  collectAll();
  run("bm.updateTransform(1);");
  ASSERT_NE(model->getWorldBounds(), nullptr);
  EXPECT_FLOAT_EQ(model->getWorldBounds()->center.y, 8.F);
  EXPECT_EQ(model->getAnimInfoBounds().size(), 2U);

  for (const char* bad : {"bm.syncAnimInfoForJS(null, [1, 2], new Uint8Array(1))",
                          "bm.syncAnimInfoForJS(null, new Float32Array(4), null)",
                          "bm.syncAnimInfoForJS(null, undefined, new Uint8Array(1))"}) {
    SCOPED_TRACE(bad);
    run(std::string(bad) + ";");
    EXPECT_EQ(lines(), failure("js_qn_BakedSkinningModel_syncAnimInfoForJS"));
  }
  run("bm.syncDataForJS([], null, 0, 0, 0, 0, null, 7);");
  EXPECT_EQ(lines(), failure("js_qn_BakedSkinningModel_syncDataForJS"));

  // updateModelBounds copies into the model's own box; nothing without a box.
  run("bm.updateModelBounds(null); bm.modelBounds = new ns.AABB(); bm.updateModelBounds(new ns.AABB(1, 2, 3, 4, 5, 6));");
  ASSERT_NE(model->getModelBounds(), nullptr);
  EXPECT_FLOAT_EQ(model->getModelBounds()->center.z, 3.F);
  EXPECT_FLOAT_EQ(model->getModelBounds()->halfExtents.x, 4.F);
  run("bm.setUploadedAnimForJS(true);");
  EXPECT_TRUE(model->isUploadedAnim());
  EXPECT_EQ(lines(), Lines{});
  run("bm = undefined;");
}

TEST_F(ProgramBindings, TheProcessWideLibraryOutlivesTheFirstOfTwo) {
  ASSERT_EQ(qn::ProgramLib::getInstance(), nullptr);
  EXPECT_TRUE(yes("jsb.ProgramLib.getInstance() === null"));
  run("globalThis.lib1 = new jsb.ProgramLib(); globalThis.lib2 = new jsb.ProgramLib();");
  auto* second = nativeOf<qn::ProgramLib>(run("lib2"));
  EXPECT_EQ(qn::ProgramLib::getInstance(), second);
  EXPECT_TRUE(yes("jsb.ProgramLib.getInstance() === lib2"));
  run("lib1 = undefined;");
  collectAll();
  EXPECT_EQ(qn::ProgramLib::getInstance(), second);
  EXPECT_TRUE(yes("jsb.ProgramLib.getInstance() === lib2 && lib2.hasProgram('none') === false"));
  run("lib2 = undefined;");
  collectAll();
  EXPECT_EQ(qn::ProgramLib::getInstance(), nullptr);
}

TEST_F(ProgramBindings, AScriptMapperAnswersTheVariantKey) {
  qn::ProgramLib lib;
  qn::IShaderInfo shader;
  shader.name = "keyed";
  shader.hash = 77;
  qn::IDefineInfo number;
  number.name = "NUM";
  number.type = "number";
  number.range = std::vector<int32_t>{0, 3};
  shader.defines = {number};
  lib.define(shader);
  se::Value lv;
  ASSERT_TRUE(native_ptr_to_sevalue(&lib, &lv));
  setGlobal("lib", lv);
  EXPECT_TRUE(yes("jsb.ProgramLib.getInstance() === lib && lib.hasProgram('keyed')"));
  const std::string nativeKey = qn::ProgramLib::getInstance()->getKey("keyed", {{"NUM", qn::MacroValue(int32_t{2})}});

  run("globalThis.seen = []; globalThis.tmpl = lib.getTemplate('keyed');"
      " tmpl.defines = [{map: function (v) { seen.push([v, this === tmpl]); return 1; }}];");
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ(qn::ProgramLib::getInstance()->getTemplate("keyed")->defines.at(0).name, "NUM");  // kept in place
  const std::string key = str("lib.getKey('keyed', {NUM: 2})");
  EXPECT_EQ(str("JSON.stringify(seen)"), "[[2,true]]");
  EXPECT_NE(key, nativeKey);  // the script's bits, not the engine's
  // Reading the mapper fails; a value that is no function is refused and the mapper kept.
  run("tmpl.defines[0].map;");
  EXPECT_FALSE(lines().empty());
  EXPECT_TRUE(yes("(() => { const r = new jsb.IDefineRecord(); r.offset = 2.7; r.map = null; return r.offset === 2; })()"));
  run("new jsb.IDefineRecord().map = 5;");
  EXPECT_EQ(lines(), failure("js_qn_IDefineRecord_map_set"));

  // Once the template's script object is gone the mapper runs with the global receiver.
  run("tmpl = undefined;");
  collectAll();
  run("seen = []; lib.getKey('keyed', {NUM: 1});");
  EXPECT_EQ(str("JSON.stringify(seen)"), "[[1,false]]");
  EXPECT_TRUE(yes("lib.getTemplateInfo('none') === null"));
  run("lib = undefined;");
  collectAll();
}

}  // namespace scene_program_test
}  // namespace
