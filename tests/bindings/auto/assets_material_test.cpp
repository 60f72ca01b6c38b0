// Material creation records and materials driven from script on the recording device with a root, a
// program library and the built-in textures: records in their one and list forms, the material's member
// and accessor properties, initialisation, copies, the two dispatchers on a material and on an instance, the
// 23 property setters and the stored-value reader reaching the per-pass maps and the passes' uniform storage,
// views of stored values, and the class checks.
#include <cstdio>
#include <memory>

#include <boost/optional/optional_io.hpp>

#include "AssetsModuleRig.h"
#include "EffectSupport.h"
#include "SceneGraphRig.h"
#include "core/assets/Material.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"

namespace {

using namespace ::qn::test;

namespace v2 = boost::variant2;

// One technique of two passes of a program whose block holds a member of every kind a property setter
// writes (single values, then two-element lists), and three textures: one, a list of two, and one for
// graphics textures. The passes keep separate property maps.
qn::IntrusivePtr<qn::EffectAsset> kindsEffect() {
  qn::IShaderInfo s = qn::test::unlitShader(4343);
  s.name = "kinds";
  qn::IBlockInfo block;
  block.binding = 0;
  block.name = "Kinds";
  using T = qn::gfx::Type;
  block.members = {{"f", T::FLOAT, 1},    {"i", T::INT, 1},      {"v2", T::FLOAT2, 1},  {"v3", T::FLOAT3, 1},
                   {"v4", T::FLOAT4, 1},  {"c", T::FLOAT4, 1},   {"m3", T::MAT3, 1},    {"m4", T::MAT4, 1},
                   {"q", T::FLOAT4, 1},   {"fa", T::FLOAT, 2},   {"ia", T::INT, 2},     {"v2a", T::FLOAT2, 2},
                   {"v3a", T::FLOAT3, 2}, {"v4a", T::FLOAT4, 2}, {"ca", T::FLOAT4, 2},  {"m3a", T::MAT3, 2},
                   {"m4a", T::MAT4, 2},   {"qa", T::FLOAT4, 2}};
  block.stageFlags = qn::gfx::ShaderStageFlagBit::VERTEX | qn::gfx::ShaderStageFlagBit::FRAGMENT;
  s.blocks = {block};
  qn::ISamplerTextureInfo list = qn::test::fragmentTexture(2, "texa", T::SAMPLER2D);
  list.count = 2;
  s.samplerTextures = {qn::test::fragmentTexture(1, "tex", T::SAMPLER2D), list,
                       qn::test::fragmentTexture(3, "gtex", T::SAMPLER2D)};
  qn::IntrusivePtr<qn::EffectAsset> effect(new qn::EffectAsset());
  effect->setName("kinds");
  effect->_shaders = {s};
  qn::IPassInfoFull pass = qn::test::unlitPass();
  pass.program = "kinds";
  qn::ITechniqueInfo tech;
  tech.passes = {pass, pass};
  effect->_techniques = {tech};
  return effect;
}

// A uniform's value as text: numbers joined by blanks, colours as their 0..1 floats.
std::string text(const qn::MaterialProperty& p) {
  std::string out;
  auto add = [&](double d) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s%g", out.empty() ? "" : " ", d);
    out += buf;
  };
  v2::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, float> || std::is_same_v<V, int32_t>) {
          add(v);
        } else if constexpr (std::is_same_v<V, qn::Vec2>) {
          add(v.x), add(v.y);
        } else if constexpr (std::is_same_v<V, qn::Vec3>) {
          add(v.x), add(v.y), add(v.z);
        } else if constexpr (std::is_same_v<V, qn::Vec4> || std::is_same_v<V, qn::Quaternion>) {
          add(v.x), add(v.y), add(v.z), add(v.w);
        } else if constexpr (std::is_same_v<V, qn::Color>) {
          add(v.r), add(v.g), add(v.b), add(v.a);
        } else if constexpr (std::is_same_v<V, qn::Mat3>) {
          for (float f : v.m) add(f);
        } else if constexpr (std::is_same_v<V, qn::Mat4>) {
          for (float f : v.m) add(f);
        } else {
          out = "?";
        }
      },
      p);
  return out;
}

// The address of the value a property holds (null for numbers, textures and no value).
const void* addressOf(const qn::MaterialProperty& p) {
  return v2::visit(
      [](const auto& v) -> const void* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_class_v<V> && !qn::kit::IsIntrusive<V>::value &&
                      !std::is_same_v<V, v2::monostate>) {
          return &v;
        } else {
          return nullptr;
        }
      },
      p);
}

// Script helper: a fresh material over an effect.
constexpr const char* kHelpers =
    "var fx = jsb.EffectAsset.get('two-pass'); var kx = jsb.EffectAsset.get('kinds');"
    "function mk(e) { var m = new jsb.Material(); m.initialize({effectAsset: e || kx}); return m; }";

class MaterialTest : public AssetsModuleTest {
 protected:
  bool withDevice() const override { return false; }
  void SetUp() override {
    AssetsModuleTest::SetUp();
    qn::pipeline::GlobalDSManager::setDescriptorSetLayout();
    rig = std::make_unique<qn::test::RootRig>();
    lib = std::make_unique<qn::ProgramLib>();
    builtins = std::make_unique<qn::BuiltinResMgr>();
    builtins->initBuiltinRes();
    ppl = new qn::test::RecordingPipeline(rig->device->log());
    ASSERT_TRUE(rig->root->setRenderPipeline(ppl.get()));
    for (const auto& e : {qn::test::twoPassEffect(), kindsEffect()}) {
      lib->registerEffect(e);
      qn::EffectAsset::registerAsset(e);
    }
    run(kHelpers);
  }
  void TearDown() override {
    // Script objects go first, while the root and the device their passes use still stand.
    run("Object.keys(globalThis).forEach(function(k) { try { globalThis[k] = undefined; } catch (e) {} });");
    collectAll();
    qn::QNObject::deferredDestroy();
    for (const char* name : {"two-pass", "kinds"}) qn::EffectAsset::remove(name);
    qn::pipeline::PipelineStateManager::destroyAll();
    builtins.reset();
    qn::QNObject::deferredDestroy();
    lib.reset();
    ppl = nullptr;
    rig.reset();
    AssetsModuleTest::TearDown();
  }
  qn::Material* material(const std::string& code) { return static_cast<qn::Material*>(native(code)); }
  // Element `index` of a uniform of pass `pass`, read back from the pass's block storage.
  static std::string uniform(qn::Material* m, size_t pass, const std::string& name, uint32_t index = 0) {
    qn::scene::Pass* p = (*m->getPasses())[pass];
    const uint32_t handle = p->getHandle(name);
    if (handle == 0) return "no handle";
    const auto type = static_cast<qn::gfx::Type>(qn::scene::Pass::getTypeFromHandle(handle));
    return text(p->getUniform(handle + index * (qn::gfx::getTypeSize(type) / 4)));
  }
  void setGlobal(const char* name, const se::Value& v) { engine->getGlobalObject()->setProperty(name, v); }
  template <typename T>
  void hand(const char* name, T* object) {
    se::Value v;
    ASSERT_TRUE(qn::kit::toScript<T*>(object, &v, nullptr, &qn::autobind::kAssetsModule));
    setGlobal(name, v);
  }

  std::unique_ptr<qn::test::RootRig> rig;
  std::unique_ptr<qn::ProgramLib> lib;
  std::unique_ptr<qn::BuiltinResMgr> builtins;
  qn::IntrusivePtr<qn::test::RecordingPipeline> ppl;
};

const std::string kCount = "[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: ";

// Every property setter, on every pass and on pass 1 alone: the value reaches the pass's uniform storage and
// the material's map of that pass; the other pass keeps what it had.
TEST_F(MaterialTest, PropertySettersReachThePassesAndTheMaps) {
  struct Case {
    const char* setter;
    const char* name;
    const char* value;
    uint32_t element;     // the uniform element checked (1 for lists)
    const char* uniform;  // that element as the pass stores it
    const char* stored;   // that element as the material's map stores it
    const char* missing;  // a component the value lacks (reported, left at its default), or null
  };
  const std::vector<Case> cases = {
      {"setPropertyFloat32", "f", "0.5", 0, "0.5", "0.5", nullptr},
      {"setPropertyInt32", "i", "7.9", 0, "7", "7", nullptr},
      {"setPropertyVec2", "v2", "{x: 1, y: 2}", 0, "1 2", "1 2", nullptr},
      {"setPropertyVec3", "v3", "new jsb.Vec3(1, 2, 3)", 0, "1 2 3", "1 2 3", nullptr},
      {"setPropertyVec4", "v4", "{x: 1, y: 2, z: 3}", 0, "1 2 3 0", "1 2 3 0", "w"},
      {"setPropertyColor", "c", "{r: 255, g: 0, b: 51, a: 255}", 0, "1 0 0.2 1", "255 0 51 255", nullptr},
      {"setPropertyMat3", "m3", "new Float32Array([1, 2, 3, 4, 5, 6, 7, 8, 9])", 0, "1 2 3 4 5 6 7 8 9",
       "1 2 3 4 5 6 7 8 9", nullptr},
      {"setPropertyMat4", "m4", "new Float32Array([2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5])", 0,
       "2 0 0 0 0 3 0 0 0 0 4 0 0 0 0 5", "2 0 0 0 0 3 0 0 0 0 4 0 0 0 0 5", nullptr},
      {"setPropertyQuaternion", "q", "{x: 0, y: 0, z: 0.6, w: 0.8}", 0, "0 0 0.6 0.8", "0 0 0.6 0.8", nullptr},
      {"setPropertyFloat32Array", "fa", "new Float32Array([1.5, 2.5])", 1, "2.5", "2.5", nullptr},
      {"setPropertyInt32Array", "ia", "[3, 4]", 1, "4", "4", nullptr},
      {"setPropertyVec2Array", "v2a", "[{x: 1, y: 2}, {x: 3, y: 4}]", 1, "3 4", "3 4", nullptr},
      {"setPropertyVec3Array", "v3a", "[{x: 1, y: 2, z: 3}, {x: 4, y: 5}]", 1, "4 5 0", "4 5 0", "z"},
      {"setPropertyVec4Array", "v4a", "[{x: 1, y: 1, z: 1, w: 1}, {x: 5, y: 6, z: 7, w: 8}]", 1, "5 6 7 8",
       "5 6 7 8", nullptr},
      {"setPropertyColorArray", "ca", "[{r: 0, g: 0, b: 0, a: 0}, {r: 255, g: 255, b: 0, a: 51}]", 1, "1 1 0 0.2",
       "255 255 0 51", nullptr},
      {"setPropertyMat3Array", "m3a", "[new jsb.Mat3(), new Float32Array([9, 8, 7, 6, 5, 4, 3, 2, 1])]", 1,
       "9 8 7 6 5 4 3 2 1", "9 8 7 6 5 4 3 2 1", nullptr},
      {"setPropertyMat4Array", "m4a", "[new jsb.Mat4(), new Float32Array([7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])]", 1,
       "7 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "7 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", nullptr},
      {"setPropertyQuaternionArray", "qa", "[{x: 0, y: 0, z: 0, w: 1}, {x: 1, y: 0, z: 0}]", 1, "1 0 0 1",
       "1 0 0 1", "w"},
  };
  for (const auto& c : cases) {
    for (const bool onePass : {false, true}) {
      SCOPED_TRACE(std::string(c.setter) + (onePass ? " on pass 1" : " on every pass"));
      qn::Material* m = material("var m = mk(); m");
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(m->getPasses()->size(), 2U);
      const std::string before = uniform(m, 0, c.name, c.element);
      clearLog();
      EXPECT_TRUE(yes(std::string("m.") + c.setter + "('" + c.name + "', " + c.value + (onePass ? ", 1" : "") +
                      ") === undefined"));
      const Lines logged = lines();
      if (c.missing == nullptr) {
        EXPECT_EQ(logged, Lines{});
      } else {
        EXPECT_NE(std::find(logged.begin(), logged.end(), std::string("Property '") + c.missing + "' is not set"),
                  logged.end());
      }
      EXPECT_EQ(uniform(m, 1, c.name, c.element), c.uniform);
      EXPECT_EQ(uniform(m, 0, c.name, c.element), onePass ? before : std::string(c.uniform));
      // The stored value, and what "_getProperty" hands out for it: numbers, or views of the stored value
      // (without an index the first map that holds the name, with one that pass's map).
      for (const int32_t pass : {-1, 1}) {
        SCOPED_TRACE(pass);
        const qn::MaterialPropertyVariant* stored = m->getProperty(c.name, pass);
        ASSERT_NE(stored, nullptr);
        const auto* list = v2::get_if<qn::MaterialPropertyList>(stored);
        ASSERT_EQ(list != nullptr, c.element == 1);
        const qn::MaterialProperty& element = list != nullptr ? (*list)[1] : v2::get<qn::MaterialProperty>(*stored);
        EXPECT_EQ(text(element), c.stored);
        se::Value got = run(std::string("var got = m._getProperty('") + c.name + "'" + (pass == 1 ? ", 1" : "") +
                            "); " + (list != nullptr ? "got.length === 2 ? got[1] : 'not a list of two'" : "got"));
        if (addressOf(element) == nullptr) {
          ASSERT_TRUE(got.isNumber());
          EXPECT_EQ(text(element), text(qn::MaterialProperty(got.toFloat())));
        } else {
          ASSERT_TRUE(got.isObject());
          EXPECT_EQ(got.toObject()->getPrivateData(), addressOf(element));
        }
      }
      EXPECT_TRUE(yes(std::string("m._getProperty('") + c.name + "', 0) " + (onePass ? "=== null" : "!== null")));
      EXPECT_EQ(m->getPropsInternal()[1].count(c.name), 1U);
      EXPECT_EQ(m->getPropsInternal()[0].count(c.name), onePass ? 0U : 1U);
    }
  }
}

TEST_F(MaterialTest, TexturesOfBothKindsAndTheirLists) {
  auto* black = dynamic_cast<qn::TextureBase*>(builtins->getAsset("black-texture"));
  auto* white = dynamic_cast<qn::TextureBase*>(builtins->getAsset("white-texture"));
  ASSERT_NE(black, nullptr);
  ASSERT_NE(white, nullptr);
  qn::IntrusivePtr<qn::gfx::Texture> raw = rig->device->createTexture(
      qn::gfx::TextureInfo{qn::gfx::TextureType::TEX2D, qn::gfx::TextureUsageBit::SAMPLED, qn::gfx::Format::RGBA8, 2, 2});
  hand("black", black);
  hand("white", white);
  hand("raw", raw.get());
  qn::Material* m = material("var m = mk(); m");
  ASSERT_NE(m, nullptr);
  auto bound = [&](size_t pass, uint32_t binding, uint32_t index = 0) {
    return (*m->getPasses())[pass]->getDescriptorSet()->getTexture(binding, index);
  };
  EXPECT_TRUE(yes("m.setPropertyTextureBase('tex', black); m._getProperty('tex') === black"));
  EXPECT_EQ(bound(0, 1), black->getGFXTexture());
  EXPECT_EQ(bound(1, 1), black->getGFXTexture());
  EXPECT_TRUE(yes("m.setPropertyTextureBase('tex', white, 1); m._getProperty('tex', 1) === white"));
  EXPECT_EQ(bound(0, 1), black->getGFXTexture());
  EXPECT_EQ(bound(1, 1), white->getGFXTexture());
  EXPECT_TRUE(yes("m.setPropertyGFXTexture('gtex', raw); m._getProperty('gtex') === raw && raw instanceof gfx.Texture"));
  EXPECT_EQ(bound(0, 3), raw.get());
  // A null texture is stored as an empty reference and read back as null.
  EXPECT_TRUE(yes("m.setPropertyGFXTexture('gtex', null, 0); m._getProperty('gtex', 0) === null"));
  EXPECT_TRUE(yes("m.setPropertyTextureBaseArray('texa', [white, black]); var l = m._getProperty('texa');"
                  " l.length === 2 && l[0] === white && l[1] === black"));
  EXPECT_EQ(bound(0, 2, 0), white->getGFXTexture());
  EXPECT_EQ(bound(0, 2, 1), black->getGFXTexture());
  EXPECT_TRUE(yes("m.setPropertyGFXTextureArray('texa', [null, raw], 1); var g = m._getProperty('texa', 1);"
                  " g.length === 2 && g[0] === null && g[1] === raw"));
  EXPECT_EQ(bound(1, 2, 1), raw.get());

  // The class check: a wrapper of another class is no texture, as an argument or as a list element; an
  // element that is not an object fails as an element, and the list still converts.
  clearLog();
  EXPECT_TRUE(yes("m.setPropertyTextureBase('tex', new jsb.ImageAsset()) === undefined && m._getProperty('tex') === black"));
  EXPECT_EQ(lines(), cat({{"jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: "
                           "js_qn_Material_setPropertyTextureBase__SWIG_1",
                           "Error processing arguments",
                           "E/ [ERROR] Failed to invoke js_qn_Material_setPropertyTextureBase"}}));
  clearLog();
  run("m.setPropertyTextureBaseArray('texa', [raw, 5, black])");
  const Lines got = lines();
  EXPECT_NE(std::find(got.begin(), got.end(), "E/ vector " + std::string(typeid(qn::TextureBase*).name()) +
                                                  " convert error at 0"),
            got.end());
  EXPECT_TRUE(yes("var r = m._getProperty('texa'); r.length === 3 && r[0] === null && r[1] === null && r[2] === black"));
  clearLog();
  EXPECT_TRUE(yes("m.setPropertyGFXTexture('gtex', black) === undefined && m._getProperty('gtex', 1) === raw"));
  EXPECT_FALSE(lines().empty());
}

TEST_F(MaterialTest, ReaderViewsNullsCountsAndEngineWarnings) {
  qn::Material* m = material("var m = mk(); m");
  ASSERT_NE(m, nullptr);
  // Never set: null; set to no value: undefined.
  EXPECT_TRUE(yes("m._getProperty('v4') === null"));
  EXPECT_TRUE(yes("m.setPropertyVec4('v4', {x: 1, y: 2, z: 3, w: 4}); m.setPropertyNull('f');"
                  " m._getProperty('f') === undefined && m._getProperty('nothing', 0) === null"));
  // A stored math value is one live object over the stored value.
  EXPECT_TRUE(yes("var a = m._getProperty('v4'); a === m._getProperty('v4') && a === m._getProperty('v4', 0)"));
  auto storedVec4 = [&](qn::Material* mat) {
    return &v2::get<qn::Vec4>(v2::get<qn::MaterialProperty>(*mat->getProperty("v4")));
  };
  auto* view = static_cast<qn::Vec4*>(native("a"));
  ASSERT_EQ(view, storedVec4(m));
  view->x = 9;  // writes reach the stored value, not the passes
  EXPECT_EQ(storedVec4(m)->x, 9.0F);
  EXPECT_EQ(uniform(m, 0, "v4"), "1 2 3 4");
  // Replacing the value detaches the view: it keeps its last value in storage of its own.
  EXPECT_TRUE(yes("m.setPropertyVec4('v4', {x: 5, y: 5, z: 5, w: 5}); a !== m._getProperty('v4')"));
  auto* detached = static_cast<qn::Vec4*>(native("a"));
  EXPECT_NE(detached, storedVec4(m));
  EXPECT_EQ(text(qn::MaterialProperty(*detached)), "9 2 3 4");
  EXPECT_EQ(text(qn::MaterialProperty(*storedVec4(m))), "5 5 5 5");
  // A view keeps its material alive.
  run("var b = m._getProperty('v4'); m = null;");
  collectAll();
  EXPECT_EQ(text(qn::MaterialProperty(*static_cast<qn::Vec4*>(native("b")))), "5 5 5 5");
  // Views of list elements detach when the list is replaced.
  auto* e = static_cast<qn::Vec2*>(native("var n = mk(); n.setPropertyVec2Array('v2a', [{x: 1, y: 1}, {x: 2, y: 3}]);"
                                           " var e = n._getProperty('v2a')[1]; e"));
  ASSERT_NE(e, nullptr);
  run("n.setPropertyVec2Array('v2a', []);");
  auto* kept = static_cast<qn::Vec2*>(native("e"));
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, e);
  EXPECT_EQ(text(qn::MaterialProperty(*kept)), "2 3");

  // Per-pass maps from script merge into the stored ones: a given name is set (a view of the value it
  // replaces detaches, keeping its value), a name not given stays with its view live, a value the property
  // conversion refuses leaves the entry as it was, and passes past the list lose their map.
  run("var q = mk(); q.setPropertyVec4('v4', {x: 1, y: 0, z: 0, w: 1}, 0);"
      " q.setPropertyVec4('c', {x: 7, y: 7, z: 7, w: 7}, 0); q.setPropertyFloat32('f', 0.5, 1);"
      " var mc = q._getProperty('v4', 0); var kv = q._getProperty('c', 0);");
  qn::Material* q = material("q");
  ASSERT_NE(q, nullptr);
  auto* keepView = static_cast<qn::Vec4*>(native("kv"));
  run("q._propsInternal = [{v4: {x: 0, y: 1, z: 0, w: 1}, a: 1, b: 1.5, c: true, fresh: 'text'}];");
  ASSERT_EQ(q->getPropsInternal().size(), 1U);
  const auto& pass0 = q->getPropsInternal()[0];
  for (const char* name : {"v4", "a", "b", "c", "fresh"}) ASSERT_EQ(pass0.count(name), 1U) << name;
  EXPECT_EQ(text(v2::get<qn::MaterialProperty>(pass0.at("v4"))), "0 1 0 1");
  EXPECT_EQ(v2::get<int32_t>(v2::get<qn::MaterialProperty>(pass0.at("a"))), 1);
  EXPECT_EQ(v2::get<float>(v2::get<qn::MaterialProperty>(pass0.at("b"))), 1.5F);
  EXPECT_EQ(text(v2::get<qn::MaterialProperty>(pass0.at("c"))), "7 7 7 7");
  EXPECT_EQ(pass0.at("fresh").index(), 0U) << "a refused value makes an empty entry";
  EXPECT_EQ(native("kv"), keepView) << "the kept entry's view stays live";
  EXPECT_NE(native("mc"), addressOf(v2::get<qn::MaterialProperty>(pass0.at("v4"))));
  EXPECT_EQ(text(qn::MaterialProperty(*static_cast<qn::Vec4*>(native("mc")))), "1 0 0 1") << "detached with its value";
  EXPECT_TRUE(yes("mc !== q._getProperty('v4', 0) && kv === q._getProperty('c', 0) && q._getProperty('f', 1) === null"));

  // Unknown names and pass indices out of range are the engine's warnings; the calls succeed.
  clearLog();
  EXPECT_TRUE(yes("n.setPropertyFloat32('nope', 1) === undefined && n.setPropertyFloat32('f', 1, 5) === undefined"
                  " && n._getProperty('f', 7) === null"));
  const Lines warned = lines();
  for (const char* w : {"illegal property name: nope.", "illegal pass index: 5.", "illegal pass index: 7."}) {
    EXPECT_NE(std::find_if(warned.begin(), warned.end(), [&](const std::string& l) { return l.find(w) != std::string::npos; }),
              warned.end())
        << w;
  }
  for (const auto& l : warned) EXPECT_EQ(l.find("Failed to invoke"), std::string::npos) << l;

  // Names by the string rule, pass indices as signed 32-bit numbers.
  auto* n = material("n");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(yes("n.setPropertyFloat32('f', 0.25, 1.7); n._getProperty('f', 1) === 0.25 && n._getProperty('f', 0) === null"));
  // Counts that fit no signature, and a value its conversion refuses.
  struct Bad {
    const char* call;
    Lines expected;
  };
  const std::vector<Bad> bad = {
      {"n.setPropertyFloat32('f')", {kCount + "1", "E/ [ERROR] Failed to invoke js_qn_Material_setPropertyFloat32"}},
      {"n.setPropertyFloat32('f', 1, 0, 0)",
       {kCount + "4", "E/ [ERROR] Failed to invoke js_qn_Material_setPropertyFloat32"}},
      {"n._getProperty()", {kCount + "0", "E/ [ERROR] Failed to invoke js_qn_Material__getProperty"}},
      {"n.setPropertyVec2('v2', 3)",
       {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native",
        "Convert parameter to Vec2 failed!",
        "jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: js_qn_Material_setPropertyVec2__SWIG_1",
        "Error processing arguments", "E/ [ERROR] Failed to invoke js_qn_Material_setPropertyVec2"}},
      {"n.setPropertyFloat32({}, 1)",
       {"jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: js_qn_Material_setPropertyFloat32__SWIG_1",
        "Error processing arguments", "E/ [ERROR] Failed to invoke js_qn_Material_setPropertyFloat32"}},
  };
  for (const auto& c : bad) {
    clearLog();
    EXPECT_TRUE(yes(std::string(c.call) + " === undefined")) << c.call;
    EXPECT_EQ(lines(), c.expected) << c.call;
  }
  // A plain object that is no array is refused for a float list; undefined gives an empty list.
  clearLog();
  run("n.setPropertyFloat32Array('fa', {length: 2})");
  EXPECT_EQ(lines().front(), "E/ [warn] failed to convert to qnstd::vector");
  EXPECT_TRUE(yes("n.setPropertyFloat32Array('fa', [1, 2]); n.setPropertyVec4Array('v4a', undefined);"
                  " Array.isArray(n._getProperty('v4a')) && n._getProperty('v4a').length === 0"));
}

TEST_F(MaterialTest, CreationRecords) {
  run(kReader);
  EXPECT_EQ(str("var i = new jsb.IMaterialInfo(5); [i.effectAsset, i.effectName, i.technique, i.defines, i.states].map(String).join(',')"),
            "null,undefined,undefined,undefined,undefined");
  struct Case {
    const char* assign;
    const char* read;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"i.technique = 2", "String(i.technique)", "2"},
      {"i.technique = null", "String(i.technique)", "undefined"},
      {"i.effectName = 'two-pass'", "i.effectName", "two-pass"},
      {"i.defines = {}", "JSON.stringify(i.defines)", "{}"},
      {"i.defines = []", "JSON.stringify(i.defines)", "[]"},
      {"i.defines = {A: 1, B: true, C: 'x'}", "[i.defines.A, i.defines.B, i.defines.C, Object.keys(i.defines).length].join()",
       "1,true,x,3"},
      {"i.defines = [{A: 1}, {B: true}]", "JSON.stringify(i.defines) + (i.defines !== i.defines)", "[{\"A\":1},{\"B\":true}]true"},
      {"i.defines = null", "String(i.defines)", "undefined"},
      {"i.states = {priority: 7}", "i.states.constructor.name + i.states.priority + (i.states === i.states)",
       "IPassStates7true"},
      {"i.states = [new jsb.IPassStates(), {priority: 3}]", "i.states.map(function(s) { return s.priority; }).join(' ')"
       " + (i.states[1] !== i.states[1])", " 3true"},
      {"i.states = undefined", "String(i.states)", "undefined"},
  };
  for (const auto& c : cases) {
    clearLog();
    EXPECT_EQ(str(std::string(c.assign) + "; " + c.read), c.expected) << c.assign;
    EXPECT_EQ(lines(), Lines{}) << c.assign;
  }
  // Values that are not objects are refused and leave the field as it was.
  for (const char* field : {"defines", "states"}) {
    clearLog();
    EXPECT_EQ(str(std::string("i.") + field + " = [{}]; i." + field + " = 5; String(i." + field + ".length)"), "1") << field;
    EXPECT_EQ(lines(), failure(std::string("js_qn_IMaterialInfo_") + field + "_set")) << field;
  }
  // The one pass-state record is a view: writes reach the record; a new value detaches it.
  auto* info = static_cast<qn::IMaterialInfo*>(native("var j = new jsb.IMaterialInfo(); j.states = {priority: 4}; j"));
  ASSERT_NE(info, nullptr);
  run("var st = j.states; st.priority = 9;");
  EXPECT_EQ(v2::get<qn::IPassStates>(*info->states).priority, boost::optional<int32_t>(9));
  EXPECT_EQ(str("j.states = [{priority: 1}]; st.priority = 2; st.priority + ',' + j.states[0].priority"), "2,1");
  EXPECT_EQ(v2::get<std::vector<qn::IPassStates>>(*info->states)[0].priority, boost::optional<int32_t>(1));
  // The view keeps the record alive after its own script object is collected.
  EXPECT_EQ(str("j.states = {priority: 6}; var kept = j.states; j = null; 'x'"), "x");
  collectAll();
  EXPECT_EQ(str("String(kept.priority)"), "6");

  // The record holds the effect it names: a collected script object does not free it.
  auto* effectInfo = static_cast<qn::IMaterialInfo*>(
      native("var h = new jsb.IMaterialInfo(); (function() { var e = new jsb.EffectAsset(); e._name = 'held';"
             " h.effectAsset = e; })(); h"));
  ASSERT_NE(effectInfo, nullptr);
  collectAll();
  ASSERT_NE(effectInfo->effectAsset.get(), nullptr);
  EXPECT_EQ(effectInfo->effectAsset->getName(), "held");
  EXPECT_EQ(str("h.effectAsset._name"), "held");
  // Only an effect is taken; null clears.
  clearLog();
  EXPECT_EQ(str("h.effectAsset = new jsb.TextAsset(); h.effectAsset._name"), "held");
  EXPECT_EQ(lines(), failure("js_qn_IMaterialInfo_effectAsset_set"));
  EXPECT_TRUE(yes("h.effectAsset = null; h.effectAsset === null"));
}

TEST_F(MaterialTest, InitialiseResetFillAndCopy) {
  // A wrapped record and a plain object give the same material.
  qn::Material* a = material("var i = new jsb.IMaterialInfo(); i.effectAsset = kx; i.defines = [{USE_TEXTURE: true}, {}];"
                             " i.states = {priority: 7}; var a = new jsb.Material(); a.initialize(i); a");
  qn::Material* b = material("var b = new jsb.Material(); b.initialize({effectAsset: kx, defines: [{USE_TEXTURE: true}, {}],"
                             " states: {priority: 7}}); b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (qn::Material* m : {a, b}) {
    ASSERT_EQ(m->getPasses()->size(), 2U);
    EXPECT_EQ((*m->getPasses())[0]->getPriority(), 7U);
    EXPECT_EQ((*m->getPasses())[1]->getPriority(), 7U);
    EXPECT_EQ((*m->getPasses())[0]->getDefines().count("USE_TEXTURE"), 1U);
    EXPECT_EQ((*m->getPasses())[1]->getDefines().count("USE_TEXTURE"), 0U);
  }
  EXPECT_EQ(str("[a.effectName, a.technique, a.hash === jsb.Material.getHash(a), a.hash !== 0,"
                " a.getPasses().length, a.getPasses()[0] instanceof jsb.Pass, a._defines.length,"
                " a._states[1].priority, a.parent].join(',')"),
            "kinds,0,true,true,2,true,2,7,");
  EXPECT_EQ(a->getHashValue(), static_cast<uint32_t>(run("a.hash").toUint32()));
  // A second initialisation is refused by the engine, also through reset; the binding still succeeds.
  EXPECT_TRUE(yes("a.reset({effectAsset: fx}) === undefined && a.effectName === 'kinds'"));
  // fillInfo only stores.
  EXPECT_EQ(str("a.fillInfo({technique: 3}); a._techIdx + ',' + a.technique + ',' + a.getPasses().length"), "3,3,2");
  run("a._techIdx = 0;");
  // copy: from another material; with a wrapped record's overrides; null changes nothing.
  run("b.setPropertyFloat32('f', 0.75); var c = mk(fx); c.copy(b);");
  auto* c = material("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getEffectName(), "kinds");
  EXPECT_EQ(uniform(c, 0, "f"), "0.75");
  EXPECT_TRUE(yes("var o = new jsb.IMaterialInfo(); o.states = {priority: 9}; c.copy(b, o); c.copy(null);"
                  " c._states[0].priority === 9"));
  EXPECT_EQ((*c->getPasses())[0]->getPriority(), 9U);
  // Counts.
  struct Bad {
    const char* call;
    const char* message;
    const char* binding;
  };
  for (const auto& x : std::vector<Bad>{{"a.initialize()", "0, was expecting 1", "initialize"},
                                        {"a.initialize({}, {})", "2, was expecting 1", "initialize"},
                                        {"a.getPasses(1)", "1, was expecting 0", "getPasses"},
                                        {"a.recompileShaders({}, 0, 1)", "3", "recompileShaders"},
                                        {"a.resetUniforms(true, 1)", "2", "resetUniforms"},
                                        {"jsb.Material.getHash()", "0, was expecting 1", "getHash_static"}}) {
    clearLog();
    run(x.call);
    EXPECT_EQ(lines(), (Lines{kCount + x.message, std::string("E/ [ERROR] Failed to invoke js_qn_Material_") + x.binding}))
        << x.call;
  }
  EXPECT_EQ(a->getPasses()->size(), 2U);
}

TEST_F(MaterialTest, MemberPropertiesStoreAndDispatchersReachInstances) {
  run(kReader);
  EXPECT_EQ(str("var p = new jsb.Material(); [p.effectName === '', p.getPasses().length, jsb.Material.getHash(null),"
                " p.effectAsset, p._effectAsset].join(',')"),
            "true,0,0,,");
  // "_effectAsset" keeps its effect for null; "effectAsset" clears.
  EXPECT_TRUE(yes("p._effectAsset = kx; p._effectAsset = null; p._effectAsset === kx && p.effectName === 'kinds'"));
  EXPECT_TRUE(yes("p.effectAsset = null; p.effectAsset === null && p._effectAsset === null"));
  clearLog();
  EXPECT_TRUE(yes("p.effectAsset = new jsb.TextAsset(); p.effectAsset === null"));
  EXPECT_EQ(lines(), failure("js_qn_Material_effectAsset_set"));
  // Lists of defines, states and per-pass maps: new values per read, stored as given.
  qn::Material* m = material("var m = mk(); m.setPropertyFloat32('f', 0.5, 0); m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(str("JSON.stringify(m._propsInternal.map(function(o) { return Object.keys(o); }))"), "[[\"f\"],[]]");
  EXPECT_TRUE(yes("m._propsInternal[0].f === 0.5 && m._states[0] !== m._states[0] && m._defines !== m._defines"));
  const uint32_t priority = (*m->getPasses())[0]->getPriority();
  run("m._propsInternal = [{a: 1, b: 1.5}, {}]; m._defines = [{X: 1}]; m._states = [{priority: 3}];");
  ASSERT_EQ(m->getPropsInternal().size(), 2U);
  EXPECT_EQ(v2::get<int32_t>(v2::get<qn::MaterialProperty>(m->getPropsInternal()[0].at("a"))), 1);
  EXPECT_EQ(v2::get<float>(v2::get<qn::MaterialProperty>(m->getPropsInternal()[0].at("b"))), 1.5F);
  EXPECT_EQ(m->getDefines().size(), 1U);
  EXPECT_EQ(m->getStates()[0].priority, boost::optional<int32_t>(3));
  EXPECT_EQ((*m->getPasses())[0]->getPriority(), priority);  // stored only, nothing rebuilt
  // The maps merge: "f", which the new map lacks, stays.
  EXPECT_EQ(v2::get<float>(v2::get<qn::MaterialProperty>(m->getPropsInternal()[0].at("f"))), 0.5F);
  EXPECT_TRUE(yes("m._propsInternal[0].f === 0.5 && m._propsInternal[0].a === 1"));
  // The stored maps changed, setting a property again takes new routes.
  EXPECT_TRUE(yes("m.setPropertyFloat32('f', 0.25); m._getProperty('f', 1) === 0.25"));

  // A plain material refuses shader and state changes (the engine's warnings); an instance applies them.
  clearLog();
  run("m.overridePipelineStates({priority: 12}); m.recompileShaders({USE_TEXTURE: true}, 0);");
  const Lines warned = lines();
  ASSERT_EQ(warned.size(), 2U);
  EXPECT_NE(warned[0].find("Pipeline states in material asset"), std::string::npos);
  EXPECT_NE(warned[1].find("Shaders in material asset"), std::string::npos);
  EXPECT_NE((*m->getPasses())[0]->getPriority(), 12U);
  qn::IntrusivePtr<qn::MaterialInstance> instance(new qn::MaterialInstance(qn::IMaterialInstanceInfo{m, 0}));
  hand("mi", static_cast<qn::Material*>(instance.get()));
  EXPECT_TRUE(yes("mi instanceof jsb.MaterialInstance && mi instanceof jsb.Material && mi.parent === m"));
  clearLog();
  run("mi.overridePipelineStates({priority: 12}, 1); mi.recompileShaders({USE_TEXTURE: true});");
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ((*instance->getPasses())[1]->getPriority(), 12U);
  EXPECT_NE((*instance->getPasses())[0]->getPriority(), 12U);
  EXPECT_EQ((*instance->getPasses())[0]->getDefines().count("USE_TEXTURE"), 1U);
  EXPECT_TRUE(yes("mi.getPasses()[0] instanceof jsb.PassInstance && mi.hash === jsb.Material.getHash(mi)"));
  // resetUniforms: true by default; a falsy argument keeps the passes' values.
  EXPECT_TRUE(yes("var r = mk(); r.setPropertyFloat32('f', 0.5); r.resetUniforms(0); r.getPasses().length === 2"));
  EXPECT_EQ(uniform(material("r"), 0, "f"), "0.5");
  run("r.resetUniforms();");
  EXPECT_EQ(uniform(material("r"), 0, "f"), "0");
  instance = nullptr;
}

}  // namespace
