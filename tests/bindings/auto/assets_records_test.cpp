// The asset module's plain records driven from script: defaults, each property kind's round trip, the
// optional-field rule, struct converters from wrapped records and plain objects, typed-array fields shared
// across copies, views into records, ownership after collection, and the conformance table.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "3d/misc/CreateMesh.h"
#include "AssetsModuleRig.h"
#include "core/assets/RenderingSubMesh.h"

namespace {

using namespace ::qn::test;

using RecordsTest = AssetsModuleTest;

// One row per class: a new object's properties as script reads them (constructor arguments ignored).
TEST_F(RecordsTest, DefaultsOfEveryRecordClass) {
  run(kReader);
  struct Row {
    const char* cls;
    const char* fields;
    const char* defaults;
  };
  const Row rows[] = {
      {"Error", "msg", "undefined"},
      {"BoundingBox", "min,max", "Vec3,Vec3"},
      {"VertexIdChannel", "stream,index", "0,0"},
      {"NativeDep", "uuid,ext,__isNative__", ",,false"},
      {"IGeometryOptions", "includeNormal,includeUV", "true,true"},
      {"CustomAttribute", "attr,values", "Attribute,[]"},
      {"IGeometry",
       "positions,normals,uvs,tangents,colors,attributes,customAttributes,boundingRadius,minPos,maxPos,indices,"
       "primitiveMode,doubleSided",
       "[],undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,"
       "undefined,undefined"},
      {"DynamicCustomAttribute", "attr,values", "Attribute,null"},
      {"IDynamicGeometry",
       "positions,normals,uvs,tangents,colors,customAttributes,minPos,maxPos,indices16,indices32,primitiveMode,"
       "doubleSided",
       "null,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,"
       "undefined"},
      {"ITexture2DSerializeData", "base,mipmaps", ",[]"},
      {"ITexture2DCreateInfo", "width,height,format,mipmapLevel,baseLevel,maxLevel",
       "0,0,undefined,undefined,undefined,undefined"},
      {"ITextureCubeMipmap", "front,back,left,right,top,bottom", "null,null,null,null,null,null"},
      {"ITextureCubeSerializeMipmapData", "front,back,left,right,top,bottom", ",,,,,"},
      {"MipmapAtlasLayoutInfo", "left,top,width,height,level", "0,0,0,0,0"},
      {"TextureCubeMipmapAtlasInfo", "atlas,layout", "ITextureCubeMipmap,[]"},
      {"TextureCubeSerializeData", "base,rgbe,mipmapMode,mipmaps,mipmapAtlas", ",false,0,[],TextureCubeMipmapAtlasInfo"},
      {"IRenderTextureCreateInfo", "name,width,height,passInfo,externalResLow,externalResHigh,externalFlag",
       "undefined,0,0,undefined,undefined,undefined,undefined"},
  };
  for (const Row& r : rows) {
    const std::string args = std::string(r.cls) == "NativeDep" ? "" : "{width: 4}";
    EXPECT_EQ(str(std::string("rd(new jsb.") + r.cls + "(" + args + "), '" + r.fields + "')"), r.defaults) << r.cls;
  }
  EXPECT_TRUE(yes("new jsb.NativeDep().isValid() === false"));
}

// The optional-field rule: set, unset by undefined and by null, and a refused value (stored as the rule says).
TEST_F(RecordsTest, OptionalFieldsSetAndUnset) {
  run(kReader);
  struct Row {
    const char* target;  // "Class.field"
    const char* value;
    const char* readBack;
    bool fails;
  };
  const Row rows[] = {
      {"Error.msg", "'lost'", "lost", false},
      {"Error.msg", "12", "12", false},
      {"Error.msg", "true", "", true},  // refused: an empty text stays present
      {"IGeometry.normals", "[1, 2.5]", "[1 2.5]", false},
      {"IGeometry.normals", "new Float32Array([3, 4])", "[3 4]", false},
      {"IGeometry.normals", "{}", "[]", true},  // refused: present as an empty list
      {"IGeometry.boundingRadius", "2.5", "2.5", false},
      {"IGeometry.primitiveMode", "4", "4", false},
      {"IGeometry.doubleSided", "1", "true", false},
      {"IGeometry.indices", "[1, 2, 3]", "[1 2 3]", false},
      {"ITexture2DCreateInfo.mipmapLevel", "3", "3", false},
      {"ITexture2DCreateInfo.format", "40", "40", false},
      {"IRenderTextureCreateInfo.name", "12", "12", false},
      {"IRenderTextureCreateInfo.name", "true", "", true},
      {"IRenderTextureCreateInfo.externalFlag", "3", "3", false},
  };
  for (const Row& r : rows) {
    const std::string t = r.target;
    const std::string cls = t.substr(0, t.find('.'));
    const std::string field = t.substr(t.find('.') + 1);
    const std::string make = "var o = new jsb." + cls + "(); ";
    clearLog();
    EXPECT_EQ(str(make + "o." + field + " = " + r.value + "; show(o." + field + ")"), r.readBack) << t << " = " << r.value;
    EXPECT_EQ(!lines().empty(), r.fails) << t << " = " << r.value;
    for (const char* none : {"undefined", "null"}) {
      EXPECT_EQ(str(make + "o." + field + " = " + r.value + "; o." + field + " = " + none + "; show(o." + field + ")"),
                "undefined")
          << t << " unset by " << none;
    }
  }
  clearLog();
  run("var e = new jsb.Error(); e.msg = true;");
  EXPECT_EQ(lines(), failure("js_qn_Error_msg_set"));
}

// A record field read as a view stands for the field itself (writes go through) and keeps its owner alive;
// an optional unset under it detaches the view, which keeps its last value. (The math classes' x, y, z
// accessors come with the script adapter; the view's native object is checked here.)
TEST_F(RecordsTest, FieldViewsFollowTheirStorageAndKeepTheirOwner) {
  auto* box = static_cast<qn::BoundingBox*>(native("var b = new jsb.BoundingBox(); b"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(native("var mn = b.min; mn"), &box->min);
  EXPECT_TRUE(yes("b.min === mn"));  // the same view while it lives
  auto* geo = static_cast<qn::IGeometry*>(native("var g = new jsb.IGeometry(); g.minPos = {x: 1, y: 2, z: 3}; g"));
  ASSERT_NE(geo, nullptr);
  ASSERT_TRUE(geo->minPos.has_value());
  EXPECT_EQ(geo->minPos->y, 2.0F);
  EXPECT_EQ(native("var mp = g.minPos; mp"), &*geo->minPos);
  // The owners go out of script's reach; the views keep them (and their storage) alive.
  box->min.x = 3;
  geo->minPos->y = 7;
  run("b = null; g = null;");
  collectAll();
  EXPECT_EQ(static_cast<qn::Vec3*>(native("mn"))->x, 3.0F);
  EXPECT_EQ(static_cast<qn::Vec3*>(native("mp"))->y, 7.0F);
  // Assigning a new value keeps the storage: the view still stands for the field.
  auto* g2 = static_cast<qn::IGeometry*>(native("var g2 = new jsb.IGeometry(); g2.maxPos = {x: 5, y: 0, z: 0}; g2"));
  auto* view = static_cast<qn::Vec3*>(native("var v = g2.maxPos; v"));
  EXPECT_EQ(view, &*g2->maxPos);
  run("g2.maxPos = {x: 6, y: 0, z: 0};");
  EXPECT_EQ(static_cast<qn::Vec3*>(native("v")), &*g2->maxPos);
  // Unset: the view detaches with its last value, into storage of its own.
  run("g2.maxPos = null;");
  EXPECT_FALSE(g2->maxPos.has_value());
  auto* detached = static_cast<qn::Vec3*>(native("v"));
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(detached->x, 6.0F);
  EXPECT_TRUE(yes("g2.maxPos === undefined"));
  // "minPos" given a number: the conversion fails and leaves the zero vector present.
  clearLog();
  auto* g3 = static_cast<qn::IGeometry*>(native("var g3 = new jsb.IGeometry(); g3.minPos = 5; g3"));
  ASSERT_TRUE(g3->minPos.has_value());
  EXPECT_EQ(g3->minPos->x, 0.0F);
  EXPECT_FALSE(lines().empty());
}

// Struct converters: a wrapped record is copied whole; a plain object sets the fields it names, and a
// failing field still lets the others land. Exercised through the native side of the converters.
TEST_F(RecordsTest, StructConvertersFromWrappedRecordsAndPlainObjects) {
  se::Value v = run("({positions: [1, 2, 3], minPos: 5, indices: [0, 1, 2], doubleSided: true})");
  qn::IGeometry g;
  EXPECT_FALSE(qn::kit::fromScript(v, &g, nullptr, &qn::autobind::kAssetsModule));  // minPos refused
  EXPECT_EQ(g.positions, (std::vector<float>{1, 2, 3}));
  ASSERT_TRUE(g.minPos.has_value());
  EXPECT_EQ(g.minPos->x, 0.0F);
  ASSERT_TRUE(g.indices.has_value());
  EXPECT_EQ(g.indices->size(), 3U);
  EXPECT_TRUE(g.doubleSided.value_or(false));
  EXPECT_FALSE(g.normals.has_value());  // not named: stays absent

  // A wrapped record is copied, whatever the target held.
  v = run("var w = new jsb.IGeometry(); w.positions = [9]; w.uvs = [0.5]; w");
  qn::IGeometry h;
  h.normals = std::vector<float>{1};
  EXPECT_TRUE(qn::kit::fromScript(v, &h, nullptr, &qn::autobind::kAssetsModule));
  EXPECT_EQ(h.positions, (std::vector<float>{9}));
  EXPECT_FALSE(h.normals.has_value());
  ASSERT_TRUE(h.uvs.has_value());

  // A wrapper of another class and a non-object are refused.
  qn::BoundingBox box;
  EXPECT_FALSE(qn::kit::fromScript(run("new jsb.VertexIdChannel()"), &box, nullptr, &qn::autobind::kAssetsModule));
  EXPECT_FALSE(qn::kit::fromScript(run("7"), &box, nullptr, &qn::autobind::kAssetsModule));
  EXPECT_TRUE(qn::kit::fromScript(run("({min: {x: 1, y: 2, z: 3}})"), &box, nullptr, &qn::autobind::kAssetsModule));
  EXPECT_EQ(box.min.z, 3.0F);

  // Custom attributes: plain elements convert into the list, a refused element is reported by index.
  clearLog();
  run("var g4 = new jsb.IGeometry(); g4.customAttributes = [{values: [1, 2]}, 5];");
  EXPECT_EQ(str("g4.customAttributes.length + ',' + g4.customAttributes[0].values.join(' ')"), "2,1 2");
  EXPECT_FALSE(lines().empty());
  // The getter hands out copies: two reads give different objects, and writing one leaves the geometry.
  EXPECT_TRUE(yes("var a = g4.customAttributes, b2 = g4.customAttributes; a !== b2 && a[0] !== b2[0]"));
  EXPECT_EQ(str("a[0].values = [7]; g4.customAttributes[0].values.join(' ')"), "1 2");
}

// Typed-array fields keep the very script array; copies of the record share it.
TEST_F(RecordsTest, TypedArrayFieldsAreSharedAcrossCopies) {
  run("var f = new Float32Array([1, 2, 3]); var d = new jsb.IDynamicGeometry(); d.positions = f;"
      "d.indices16 = new Uint16Array([0, 1, 2]); var c = new jsb.DynamicCustomAttribute(); c.values = f;"
      "d.customAttributes = [c];");
  EXPECT_TRUE(yes("d.positions === f && d.customAttributes[0].values === f"));
  // A native copy of the geometry shares the buffer: a write through script is seen by the copy.
  se::Object* obj = object("d");
  ASSERT_NE(obj, nullptr);
  qn::IDynamicGeometry copy = *static_cast<qn::IDynamicGeometry*>(obj->getPrivateData());
  run("f[1] = 42;");
  EXPECT_EQ(copy.positions.get(1), 42.0F);
  ASSERT_TRUE(copy.indices16.has_value());
  EXPECT_EQ(copy.indices16->length(), 3U);
  // The copy keeps the script array alive after script lets go of everything.
  run("d = null; c = null; f = null;");
  collectAll();
  EXPECT_EQ(copy.positions.get(2), 3.0F);
  // Undefined detaches the required field; a value that is not a typed array is refused.
  run("var e = new jsb.IDynamicGeometry(); e.positions = new Float32Array(2); e.positions = undefined;");
  EXPECT_EQ(str("String(e.positions)"), "null");
  clearLog();
  run("e.positions = 3;");
  EXPECT_EQ(lines(), failure("js_qn_IDynamicGeometry_positions_set"));
}

TEST_F(RecordsTest, NativeDepConstructorForms) {
  run(kReader);
  EXPECT_EQ(str("var n = new jsb.NativeDep(true, 'abc', '.png'); rd(n, 'uuid,ext,__isNative__') + ',' + n.isValid()"),
            "abc,.png,true,true");
  for (const char* args : {"1", "true, 'a'", "1, 2, 3, 4"}) {
    clearLog();
    tryRun(std::string("new jsb.NativeDep(") + args + ")");
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines()[0].find("Illegal arguments for construction of NativeDep"), std::string::npos) << args;
  }
  clearLog();
  tryRun("new jsb.NativeDep(true, {}, '.png')");
  EXPECT_EQ(lines()[0], "jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: js_new_qn_NativeDep__SWIG_1");
  clearLog();
  run("n.isValid(1)");
  EXPECT_NE(lines()[0].find("wrong number of arguments: 1, was expecting 0"), std::string::npos);
}

// Owned copies (list getters) are freed with their script objects; records made by script go with theirs.
TEST_F(RecordsTest, OwnedCopiesAreFreedAfterCollection) {
  collectAll();
  const size_t before = se::NativePtrToObjectMap::size();
  run("(function() { for (var i = 0; i < 50; ++i) { var g = new jsb.IGeometry();"
      " g.customAttributes = [{values: [i]}]; g.customAttributes; g.minPos = {x: i}; g.minPos; } })();");
  EXPECT_GT(se::NativePtrToObjectMap::size(), before + 100);
  collectAll();
  // Every wrapper made in the loop (records, owned copies, views) is gone once collected.
  EXPECT_LE(se::NativePtrToObjectMap::size(), before);
}

// The conformance table kept with the tests: every binding of the module's classes, in order.
TEST_F(RecordsTest, InstalledBindingsMatchTheConformanceTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_assets_auto.bindings");
  ASSERT_TRUE(in.good());
  Lines table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  const std::vector<std::string> classes = {
#define QN_NAME(C) #C,
      QN_ASSETS_CLASSES(QN_NAME)
#undef QN_NAME
  };
  Lines installed;
  for (std::string cls : classes) {
    if (cls.compare(0, 5, "Mesh_") == 0) cls = cls.substr(5);  // nested classes report their own name
    for (const auto& l : qn::kit::installedBindings()) {
      if (l.compare(0, cls.size() + 1, cls + " ") == 0) installed.push_back(l);
    }
  }
  if (std::getenv("QUARN_PRINT_BINDINGS") != nullptr) {
    for (const auto& l : installed) std::cout << l << "\n";
  }
  EXPECT_EQ(installed, table);
  // The registration order of the classes on "jsb" and the one prototype chain below "QNObject".
  EXPECT_TRUE(yes("jsb.QNObject.prototype.isPrototypeOf(jsb.Asset.prototype) && "
                  "Object.getPrototypeOf(jsb.SimpleTexture.prototype) === jsb.TextureBase.prototype && "
                  "Object.getPrototypeOf(jsb.Texture2D.prototype) === jsb.SimpleTexture.prototype && "
                  "Object.getPrototypeOf(jsb.TextureCube.prototype) === jsb.SimpleTexture.prototype && "
                  "Object.getPrototypeOf(jsb.RenderTexture.prototype) === jsb.TextureBase.prototype && "
                  "Object.getPrototypeOf(jsb.BufferAsset.prototype) === jsb.Asset.prototype && "
                  "Object.getPrototypeOf(jsb.IGeometry.prototype) === Object.prototype"));
  EXPECT_TRUE(yes("jsb.Texture2D.__isJSB === true && jsb.ITechniqueInfo.__isJSB === true"));
}

}  // namespace
