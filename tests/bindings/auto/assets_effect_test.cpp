// The effect asset from script: its lists (copied both ways, assigned only when the whole value converts),
// pre-compile combinations for each value kind, the registry statics, one script object per effect, the
// class check on effect arguments, and the registration order of the module's classes.
#include <fstream>

#include "AssetsModuleRig.h"
#include "core/assets/EffectAsset.h"
#include <algorithm>

namespace {

using namespace ::qn::test;

class EffectTest : public AssetsModuleTest {
 protected:
  void TearDown() override {
    // The registry is process-wide: leave it as the test found it.
    std::vector<std::string> names;
    for (const auto& e : qn::EffectAsset::getAll()) names.push_back(e.first);
    for (const auto& n : names) qn::EffectAsset::remove(n);
    AssetsModuleTest::TearDown();
  }
};

TEST_F(EffectTest, ListsAreCopiedAndAssignedWhole) {
  run(kReader);
  EXPECT_EQ(str("var e = new jsb.EffectAsset(); rd(e, 'hideInEditor,techniques,shaders,combinations')"),
            "false,[],[],[]");
  EXPECT_EQ(str("e.hideInEditor = 1; show(e.hideInEditor)"), "true");
  EXPECT_EQ(str("e.shaders = [{name: 'a'}, {name: 'b'}]; var r1 = e.shaders, r2 = e.shaders; r1[0].name = 'z';"
                "[r1 !== r2, r1[0] !== r2[0], r1[0].constructor.name, e.shaders[0].name, e.shaders[1].name,"
                " e.shaders[1].hash].join(' ')"),
            "true true IShaderInfo a b 4294967295");
  EXPECT_EQ(str("e.techniques = [{name: 't', passes: [{program: 'p'}, {program: 'q'}]}];"
                "var t = e.techniques[0]; t.constructor.name + ' ' + t.name + ' ' + t.passes[1].program"),
            "ITechniqueInfo t q");
  // A value that is not an array: refused, the list kept.
  for (const std::string prop : {"techniques", "shaders", "combinations"}) {
    clearLog();
    EXPECT_EQ(str("var before = e." + prop + ".length; e." + prop + " = {length: 0}; String(e." + prop +
                  ".length === before)"),
              "true")
        << prop;
    EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_EffectAsset_" + prop + "_set")}))
        << prop;
  }
  // An element that fails is reported with its index; the others convert onto defaults.
  clearLog();
  EXPECT_EQ(str("e.shaders = [{name: 'x', hash: 3}, 7, {name: 'y'}];"
                "e.shaders.map(function(s) { return s.name + s.hash; }).join(' ')"),
            "x3 4294967295 y4294967295");
  EXPECT_EQ(lines(), (Lines{"E/ vector N2qn11IShaderInfoE convert error at 1"}));
  // Undefined and null empty the lists.
  EXPECT_EQ(str("e.shaders = null; e.techniques = undefined; e.shaders.length + ' ' + e.techniques.length"), "0 0");
  // The native lists hold what script assigned.
  auto* effect = static_cast<qn::EffectAsset*>(native("e.shaders = [{name: 'n', glsl4: {vert: 'v'}}]; e"));
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->getShaders().size(), 1U);
  EXPECT_EQ(effect->getShaders()[0].glsl4.vert, "v");
}

// Each option value kind round-trips; a value that is not an array leaves its entry as it was (a new entry
// has no value); an element that is not an object is refused and left empty.
TEST_F(EffectTest, CombinationsRoundTripPerValueKind) {
  run(kReader);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"[{USE_A: [true, false]}]", "[{\"USE_A\":[true,false]}]"},
      {"[{LAYERS: [1, 2.5, -3]}]", "[{\"LAYERS\":[1,2,-3]}]"},
      {"[{MODE: ['a', 'b']}]", "[{\"MODE\":[\"a\",\"b\"]}]"},
      {"[{EMPTY: []}]", "[{\"EMPTY\":[]}]"},
      {"[{OBJ: [{}], NUM: 4}]", "[{}]"},  // both entries made without a value (undefined is left out of JSON)
      {"[{USE_A: [true]}, {}]", "[{\"USE_A\":[true]},{}]"},
  };
  for (const auto& [value, expected] : rows) {
    clearLog();
    EXPECT_EQ(str("var e = new jsb.EffectAsset(); e.combinations = " + value + "; JSON.stringify(e.combinations)"),
              expected)
        << value;
    EXPECT_TRUE(lines().empty()) << value;
  }
  EXPECT_EQ(str("e = new jsb.EffectAsset(); e.combinations = [{OBJ: [{}], NUM: 4}]; var c = e.combinations[0];"
                "['OBJ' in c, c.OBJ, 'NUM' in c, c.NUM].join(' ')"),
            "true  true ");
  clearLog();
  EXPECT_EQ(str("e.combinations = [{A: [1]}, 'bad', 5]; JSON.stringify(e.combinations)"), "[{\"A\":[1]},{},{}]");
  EXPECT_EQ(lines().size(), 2U);
  // The native maps keep the kinds apart.
  auto* effect = static_cast<qn::EffectAsset*>(native("e.combinations = [{F: [true], I: [2], S: ['x']}]; e"));
  ASSERT_NE(effect, nullptr);
  const auto& combo = effect->getCombinations().at(0);
  EXPECT_EQ(boost::variant2::get<std::vector<bool>>(combo.at("F")), std::vector<bool>{true});
  EXPECT_EQ(boost::variant2::get<std::vector<int32_t>>(combo.at("I")), std::vector<int32_t>{2});
  EXPECT_EQ(boost::variant2::get<std::vector<std::string>>(combo.at("S")), std::vector<std::string>{"x"});
}

TEST_F(EffectTest, RegistryStatics) {
  run("jsb.EffectAsset.setLayoutValid(); var e = new jsb.EffectAsset(); e._uuid = 'u1'; e._name = 'fx';"
      "e.shaders = [{name: 's'}]; e.techniques = [{passes: [{program: 's'}]}];");
  auto* effect = static_cast<qn::EffectAsset*>(native("e"));
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(yes("jsb.EffectAsset.isLayoutValid()"));
  // register with null or undefined does nothing, the flag stays.
  run("jsb.EffectAsset.register(null); jsb.EffectAsset.register(undefined);");
  EXPECT_TRUE(yes("jsb.EffectAsset.isLayoutValid() && jsb.EffectAsset.get('fx') === null"));
  run("jsb.EffectAsset.register(e);");
  EXPECT_TRUE(yes("!jsb.EffectAsset.isLayoutValid() && jsb.EffectAsset.get('fx') === e && "
                  "jsb.EffectAsset.get('fx') === jsb.EffectAsset.get('fx')"));
  EXPECT_EQ(qn::EffectAsset::get("fx"), effect);
  EXPECT_TRUE(yes("var all = jsb.EffectAsset.getAll(); Object.keys(all).join() === 'fx' && all.fx === e"));
  // A name nobody has, the empty string and undefined change nothing, quietly.
  clearLog();
  run("jsb.EffectAsset.remove('other'); jsb.EffectAsset.remove(''); jsb.EffectAsset.remove(undefined);");
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(yes("jsb.EffectAsset.get('fx') === e"));
  run("jsb.EffectAsset.remove('fx')");
  EXPECT_TRUE(yes("jsb.EffectAsset.get('fx') === null"));
  // Removing by the effect: the name form refuses the object first (reported), then the effect form runs.
  run("jsb.EffectAsset.register(e);");
  clearLog();
  run("jsb.EffectAsset.remove(e)");
  EXPECT_EQ(lines(), (Lines{"jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: "
                            "js_qn_EffectAsset_remove_static__SWIG_0",
                            "Error processing arguments"}));
  EXPECT_TRUE(yes("jsb.EffectAsset.get('fx') === null"));
  // Counts and refused names.
  const std::vector<std::pair<std::string, Lines>> calls = {
      {"jsb.EffectAsset.isLayoutValid(1)",
       {"[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 1, was expecting 0",
        "E/ [ERROR] Failed to invoke js_qn_EffectAsset_isLayoutValid_static"}},
      {"jsb.EffectAsset.register()",
       {"[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 0, was expecting 1",
        "E/ [ERROR] Failed to invoke js_qn_EffectAsset_cpp_keyword_register_static"}},
      {"jsb.EffectAsset.remove('a', 'b')",
       {"[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 2",
        "E/ [ERROR] Failed to invoke js_qn_EffectAsset_remove_static"}},
      {"jsb.EffectAsset.get(true)", failure("js_qn_EffectAsset_get_static")},
  };
  for (const auto& [code, expected] : calls) {
    clearLog();
    run(code);
    EXPECT_EQ(lines(), expected) << code;
  }
}

// register and remove take only an effect: another class's object is refused and never used as one.
TEST_F(EffectTest, EffectArgumentsCheckTheirClass) {
  run("var t = new jsb.Texture2D(); t._name = 'fx'; var e = new jsb.EffectAsset(); e._name = 'fx';");
  clearLog();
  run("jsb.EffectAsset.register(t)");
  EXPECT_EQ(lines(), failure("js_qn_EffectAsset_cpp_keyword_register_static"));
  EXPECT_TRUE(qn::EffectAsset::getAll().empty());
  run("jsb.EffectAsset.register(e)");
  clearLog();
  run("jsb.EffectAsset.remove(t)");
  EXPECT_EQ(lines().back(), "E/ [ERROR] Failed to invoke js_qn_EffectAsset_remove_static");
  EXPECT_TRUE(yes("jsb.EffectAsset.get('fx') === e"));
  // A number is refused; a plain object carries no effect and stands for none (like null).
  clearLog();
  run("jsb.EffectAsset.register(5);");
  EXPECT_EQ(lines(), failure("js_qn_EffectAsset_cpp_keyword_register_static"));
  clearLog();
  run("jsb.EffectAsset.remove('fx'); jsb.EffectAsset.register({});");
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(qn::EffectAsset::getAll().empty());
}

// One script object per effect: the constructor's object comes back from the registry while it lives; the
// registry keeps a registered effect alive, and once its object is collected a new one stands for it.
TEST_F(EffectTest, OneScriptObjectPerEffect) {
  run("(function() { var e = new jsb.EffectAsset(); e._name = 'fx'; e.shaders = [{name: 'kept'}]; globalThis.first = e; })();");
  run("jsb.EffectAsset.register(first); first.marker = 1;");
  EXPECT_TRUE(yes("jsb.EffectAsset.get('fx').marker === 1 && jsb.EffectAsset.getAll().fx === first"));
  run("first = undefined;");
  collectAll();
  EXPECT_TRUE(yes("var again = jsb.EffectAsset.get('fx'); again.marker === undefined && again.shaders[0].name === 'kept'"
                  " && jsb.EffectAsset.getAll().fx === again && again instanceof jsb.Asset"));
}

// The module's classes in their registration order, with "__isJSB" on each and the prototype chains.
TEST_F(EffectTest, RegistrationOrderOfTheModule) {
  const std::vector<std::string> order = {
      "Error", "BoundingBox", "VertexIdChannel", "NativeDep", "IGeometryOptions", "CustomAttribute", "IGeometry",
      "DynamicCustomAttribute", "IDynamicGeometry", "Asset", "TextureBase", "SimpleTexture", "ITexture2DSerializeData",
      "ITexture2DCreateInfo", "Texture2D", "ITextureCubeMipmap", "ITextureCubeSerializeMipmapData",
      "MipmapAtlasLayoutInfo", "TextureCubeMipmapAtlasInfo", "TextureCubeSerializeData", "TextureCube",
      "IRenderTextureCreateInfo", "RenderTexture", "BufferAsset", "IPropertyInfo", "RasterizerStateInfo",
      "DepthStencilStateInfo", "BlendTargetInfo", "BlendStateInfo", "IPassStates", "IPassInfoFull", "ITechniqueInfo",
      "IBlockInfo", "ISamplerTextureInfo", "ITextureInfo", "ISamplerInfo", "IBufferInfo", "IImageInfo",
      "IInputAttachmentInfo", "IAttributeInfo", "IDefineInfo", "IBuiltin", "IBuiltinInfo", "IBuiltins",
      "IDescriptorInfo", "IShaderSource", "IShaderInfo", "EffectAsset", "IMemoryImageSource", "ImageAsset",
      "SceneAsset", "TextAsset", "IMaterialInfo", "Material", "IGeometricInfo", "IFlatBuffer", "RenderingSubMesh",
      "BuiltinResMgr", "IMeshBufferView", "MorphTarget", "SubMeshMorph", "Morph", "MorphRenderingInstance",
      "MorphRendering", "StdMorphRendering", "Mesh", "IVertexBundle", "IMeshCluster", "ISubMesh", "IDynamicInfo",
      "IDynamicStruct", "IStruct", "ICreateInfo", "Skeleton", "ICreateMeshOptions", "ICreateDynamicMeshOptions",
      "MeshUtils"};
  ASSERT_EQ(order.size(), 77U);
  std::vector<std::string> seen;
  for (const auto& l : qn::kit::installedBindings()) {
    const std::string cls = l.substr(0, l.find(' '));
    if (std::find(order.begin(), order.end(), cls) == order.end()) continue;
    if (std::find(seen.begin(), seen.end(), cls) == seen.end()) seen.push_back(cls);
  }
  EXPECT_EQ(seen, order);
  // The nested layout classes live on "Mesh", which is registered before them.
  const std::vector<std::string> nested = {"IVertexBundle", "IMeshCluster", "ISubMesh", "IDynamicInfo",
                                           "IDynamicStruct", "IStruct", "ICreateInfo"};
  for (const auto& cls : order) {
    const bool inMesh = std::find(nested.begin(), nested.end(), cls) != nested.end();
    EXPECT_EQ(yes("typeof jsb." + cls + " === 'undefined'"), inMesh) << cls;
    EXPECT_TRUE(yes("var d = Object.getOwnPropertyDescriptor(jsb." + std::string(inMesh ? "Mesh." : "") + cls +
                    ", '__isJSB'); d.value === true && !d.writable && !d.enumerable && !d.configurable"))
        << cls;
  }
  EXPECT_TRUE(yes("Object.getPrototypeOf(jsb.EffectAsset.prototype) === jsb.Asset.prototype && "
                  "Object.getPrototypeOf(jsb.ImageAsset.prototype) === jsb.Asset.prototype && "
                  "Object.getPrototypeOf(jsb.IShaderInfo.prototype) === Object.prototype && "
                  "Object.getPrototypeOf(jsb.Mesh.prototype) === jsb.Asset.prototype && "
                  "Object.getPrototypeOf(jsb.Skeleton.prototype) === jsb.Asset.prototype && "
                  "Object.getPrototypeOf(jsb.StdMorphRendering.prototype) === jsb.MorphRendering.prototype"));
}

}  // namespace
