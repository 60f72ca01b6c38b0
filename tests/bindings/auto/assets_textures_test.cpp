// The asset base, texture base, 2D and cube textures, render textures and buffer assets driven from script:
// constructors and refused forms, property round trips, methods with their counts and conversion errors,
// the checked upload, the cube's views into its records, ownership after collection and the class check.
#include <memory>

#include "AssetsModuleRig.h"
#include "SceneGraphRig.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/RenderTexture.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"

namespace {

using namespace ::qn::test;

using TexturesTest = AssetsModuleTest;

// Script helpers: an RGBA8 image of w x h filled with one byte value, its pixels in a script buffer.
constexpr const char* kImages =
    "function img(w, h, v) { var i = new jsb.ImageAsset(); var px = new Uint8Array(w * h * 4); px.fill(v);"
    " i.setData(px); i.setWidth(w); i.setHeight(h); i.format = 35; return i; }"
    "function face6(w, v) { var m = new jsb.ITextureCubeMipmap(); ['front','back','left','right','top','bottom']"
    ".forEach(function(f, k) { m[f] = img(w, w, v + k); }); return m; }";

TEST_F(TexturesTest, AssetMembers) {
  run(kReader);
  EXPECT_EQ(str("var a = new jsb.Asset(1, 2); rd(a, '_native,_nativeUrl,_uuid,isDefault,nativeUrl') + ',' +"
                " a.getAssetRefCount()"),
            ",,,false,,0");
  // String members: a number is its text; a refused value empties "_native" but leaves "_uuid" as it was.
  EXPECT_EQ(str("a._native = 12; a._native"), "12");
  clearLog();
  EXPECT_EQ(str("a._native = true; a._native"), "");
  EXPECT_EQ(lines(), failure("js_qn_Asset__native_set"));
  clearLog();
  EXPECT_EQ(str("a._uuid = 'u1'; a._uuid = {}; a._uuid + ',' + a.uuid"), "u1,u1");
  EXPECT_EQ(lines(), failure("js_qn_Asset__uuid_set"));
  // initDefault: a uuid, none, null; a boolean fails and changes nothing.
  EXPECT_EQ(str("var d = new jsb.Asset(); d.initDefault('id7'); d.uuid + ',' + d._uuid + ',' + d.isDefault"),
            "id7,id7,true");
  EXPECT_EQ(str("var e = new jsb.Asset(); e._uuid = 'k'; e.initDefault(null); e.uuid + ',' + e.isDefault"), "k,true");
  clearLog();
  EXPECT_EQ(str("var f = new jsb.Asset(); f.initDefault(true); String(f.isDefault)"), "false");
  EXPECT_EQ(lines(), cat({{"jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: "
                           "js_qn_Asset_initDefault__SWIG_1",
                           "Error processing arguments",
                           "E/ [ERROR] Failed to invoke js_qn_Asset_initDefault"}}));
  // The native dependency is a new plain object per read.
  EXPECT_EQ(str("JSON.stringify(a._nativeDep)"), "{\"uuid\":\"\",\"ext\":\"\",\"__isNative__\":false}");
  EXPECT_EQ(str("a._native = '.png'; JSON.stringify(a._nativeDep)"),
            "{\"uuid\":\"u1\",\"ext\":\".png\",\"__isNative__\":true}");
  EXPECT_TRUE(yes("a._nativeDep !== a._nativeDep"));
  // Type-erased values never cross.
  clearLog();
  EXPECT_TRUE(yes("a.getNativeAsset() === undefined"));
  EXPECT_EQ(lines(), Lines{"E/ should not convert qnstd::any"});
  clearLog();
  run("a.setNativeAsset(1)");
  EXPECT_EQ(lines(), cat({{"E/ Can not convert any to specific types"}, failure("js_qn_Asset_setNativeAsset")}));
  // Asset references: never below 0; decAssetRef(false) drops one.
  EXPECT_EQ(str("var r = new jsb.Asset(); r.decAssetRef(); r.addAssetRef(); r.addAssetRef(); r.decAssetRef(false);"
                " String(r.getAssetRefCount())"),
            "1");
  clearLog();
  run("r.decAssetRef(1, 2)");
  EXPECT_EQ(lines()[0], "[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 2");
}

TEST_F(TexturesTest, TextureBaseMembersAndTheClassCheck) {
  EXPECT_EQ(str("var t = new jsb.TextureBase(); t.width + ',' + t._width + ',' + t._format + ',' + t.getPixelFormat()"),
            "1,1,35,35");
  EXPECT_EQ(str("t.width = 64; t._width + ',' + t.height"), "64,1");
  // The member alone changes: the sampler description is only updated by setWrapMode.
  EXPECT_EQ(str("var si = t.getSamplerInfo(); t._wrapS = 2; String(si.addressU)"), "0");
  EXPECT_EQ(str("t.setWrapMode(1, 2); si.addressU + ',' + si.addressV + ',' + si.addressW"), "1,2,1");
  EXPECT_EQ(str("t.setWrapMode(0, 1, 2); si.addressU + ',' + si.addressV + ',' + si.addressW"), "0,1,2");
  EXPECT_TRUE(yes("t.getGFXTexture() === null && typeof t.getId() === 'string' && t.getHash() > 0"));
  // A texture-base member called on an object of another class finds no native object.
  EXPECT_TRUE(yes("jsb.TextureBase.prototype.getHash.call(new jsb.IGeometry()) === undefined"));
  // A simple texture made from script has no native texture; its members do nothing.
  EXPECT_TRUE(yes("var s = Object.create(jsb.SimpleTexture.prototype); s.mipmapLevel === undefined &&"
                  " s.uploadData(new Uint8Array(4)) === undefined"));
}

// The checked upload: the binding hands the source's byte length on; a source shorter than the level is
// refused, with nothing read past its end.
TEST_F(TexturesTest, UploadDataPassesTheSourceLength) {
  run("var t = new jsb.Texture2D(); t.create(2, 2);");
  EXPECT_TRUE(yes("t.uploadData(new Uint8Array(16)) === true"));
  EXPECT_TRUE(yes("t.uploadData(new Uint8Array(8)) === false"));
  // A view from byte 4 of its buffer holds 16 bytes: enough; from byte 8 it holds 12: refused.
  EXPECT_TRUE(yes("var buf = new ArrayBuffer(20); t.uploadData(new Uint8Array(buf, 4), 0, 0) === true &&"
                  " t.uploadData(new Uint8Array(buf, 8), 0) === false"));
  clearLog();
  run("t.uploadData(5)");
  EXPECT_EQ(lines(), cat({{"jsb: ERROR: File bindings/auto/jsb_assets_auto: Line: #, Function: "
                           "js_qn_SimpleTexture_uploadData__SWIG_2",
                           "Error processing arguments",
                           "E/ [ERROR] Failed to invoke js_qn_SimpleTexture_uploadData"}}));
  clearLog();
  run("t.uploadData(new Uint8Array(16), 0, 0, 0)");
  EXPECT_EQ(lines(), Lines({"[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 4",
                            "E/ [ERROR] Failed to invoke js_qn_SimpleTexture_uploadData"}));
}

TEST_F(TexturesTest, Texture2DMipmapsAndImageReferences) {
  run(kImages);
  auto* a = static_cast<qn::ImageAsset*>(native("var a = img(4, 4, 7); a"));
  auto* b = static_cast<qn::ImageAsset*>(native("var b = img(2, 2, 9); b"));
  ASSERT_NE(a, nullptr);
  const uint32_t aStart = a->getRefCount();
  const uint32_t bStart = b->getRefCount();
  EXPECT_TRUE(yes("var t = new jsb.Texture2D(); t.getImage() === null"));
  run("t.setMipmaps([a, b]);");
  EXPECT_TRUE(yes("t.getImage() === a && t.getMipmaps()[1] === b && t.getMipmaps().length === 2"));
  EXPECT_GT(a->getRefCount(), aStart);  // the texture's list (and its generated levels) hold it
  EXPECT_EQ(str("t.width + 'x' + t.height + ' ' + t.mipmapLevel"), "4x4 2");
  // A list with a null entry; undefined gives an empty list; a plain object is refused before the engine.
  EXPECT_EQ(str("t.syncMipmapsForJS([a, null]); String(t.getMipmaps())"), ",");
  EXPECT_EQ(str("t.syncMipmapsForJS(undefined); String(t.getMipmaps().length)"), "0");
  clearLog();
  run("t.syncMipmapsForJS([b]); t.setMipmaps({});");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_Texture2D_setMipmaps")}));
  EXPECT_TRUE(yes("t.getMipmaps()[0] === b"));
  // reset from a plain object: the engine's defaults fill the optional fields.
  EXPECT_EQ(str("t.reset({width: 64, height: 32}); t.width + 'x' + t.height + ' ' + t._format + ' ' + t.mipmapLevel"),
            "64x32 35 1");
  // create: two to six numbers.
  EXPECT_EQ(str("t.create(16, 16, 40, 5); t.width + ' ' + t._format + ' ' + t.mipmapLevel"), "16 40 5");
  for (const char* args : {"1", "1, 2, 3, 4, 5, 6, 7"}) {
    clearLog();
    run(std::string("t.create(") + args + ")");
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines()[0].find("wrong number of arguments"), std::string::npos) << args;
  }
  // Creation descriptions are owned copies.
  EXPECT_EQ(str("var i1 = t.getGfxTextureCreateInfo(1, 35, 1, 0); var i2 = t.getGfxTextureCreateInfo(2, 35, 1, 0);"
                "(i1 !== i2) + ' ' + i1.usage + ' ' + i2.usage + ' ' + i1.width"),
            "true 1 2 16");
  EXPECT_TRUE(yes("var vi = t.getGfxTextureViewCreateInfo(null, 35, 0, 1); vi.texture === null && vi.levelCount === 1"));
  EXPECT_EQ(str("t.setMipmaps([a]); t.description()").find("<qn.Texture2D | Name = "), 0U);
  // Null entries give no level: alone, an empty texture; beside images, the images' levels in order. The
  // description names the first entry's image (none for a null).
  a->setUrl("a.png");
  const struct {
    const char* list;
    const char* want;
  } withNulls[] = {{"[null]", "1 1 <qn.Texture2D | Name =  | Dimension0 x 0>"},
                   {"[null, null]", "1 2 <qn.Texture2D | Name =  | Dimension0 x 0>"},
                   {"[null, b]", "1 2 <qn.Texture2D | Name =  | Dimension2 x 2>"},
                   {"[a, null, b]", "2 3 <qn.Texture2D | Name = a.png | Dimension4 x 4>"}};
  for (const auto& c : withNulls) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(str(std::string("t.setMipmaps(") + c.list +
                  "); t.mipmapLevel + ' ' + t.getMipmaps().length + ' ' + t.description()"),
              c.want);
  }
  EXPECT_EQ(str("new jsb.Texture2D().setMipmaps([null]); 'ok'"), "ok");
  // Collected: every image reference the textures took is given back.
  run("t.releaseTexture(); t = null;");
  collectAll();
  qn::QNObject::deferredDestroy();
  EXPECT_EQ(a->getRefCount(), aStart);
  EXPECT_EQ(b->getRefCount(), bStart);
}

TEST_F(TexturesTest, CubeRecordsAndViews) {
  run(kImages);
  // Faces: undefined and null keep a face; another image replaces it.
  EXPECT_TRUE(yes("var m = new jsb.ITextureCubeMipmap(); var i1 = img(1, 1, 1), i2 = img(1, 1, 2); m.front = i1;"
                  "m.front = null; var kept = m.front === i1; m.front = i2; kept && m.front === i2"));
  // Plain elements convert into records; the missing faces stay null.
  run("var c = new jsb.TextureCube(); c.setMipmapsForJS([{front: i1}]);");
  EXPECT_TRUE(yes("var g0 = c.getImage(); g0.front === i1 && g0.back === null && c.getImage() === g0"));
  // getMipmaps hands out copies: writing one leaves the cube.
  EXPECT_TRUE(yes("var cp = c.getMipmaps()[0]; cp.front = i2; c.getMipmaps()[0].front === i1"));
  // The view follows the record in place, and detaches when the cube replaces its list.
  run("g0.back = i2;");
  EXPECT_TRUE(yes("c.getMipmaps()[0].back === i2"));
  run("c.setMipmapsForJS([{front: i2}]); g0.top = i1;");
  EXPECT_TRUE(yes("g0.front === i1 && c.getMipmaps()[0].top === null && c.getImage() !== g0"));
  // The view keeps the cube alive: script drops the cube, the view still reads the record.
  run("var g1 = c.getImage(); c = null;");
  collectAll();
  EXPECT_TRUE(yes("g1.front === i2"));
  // Lists that are not arrays are refused before the engine.
  clearLog();
  run("var c2 = new jsb.TextureCube(); c2.setMipmaps({});");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_TextureCube_setMipmaps")}));
  EXPECT_TRUE(yes("c2.setMipmaps(null); c2.getImage() === null"));
  // A full record uploads; the atlas view is the cube's own record.
  EXPECT_EQ(str("c2.setMipmaps([face6(2, 10)]); c2.width + 'x' + c2.height + ' ' + c2.getMipmaps().length"), "2x2 1");
  EXPECT_TRUE(yes("var at = c2.getMipmapAtlas(); at.atlas.front = i1; c2.getMipmapAtlas().atlas.front === i1 &&"
                  " at.layout.length === 0"));
  // Serialise records: a refused face text is reported by index and the rest converts.
  clearLog();
  EXPECT_EQ(str("var sd = new jsb.TextureCubeSerializeData(); sd.mipmaps = [{front: 'f', back: 1}, {}, {}];"
                "sd.mipmaps = [{front: true}]; sd.mipmaps.length + ' ' + sd.mipmaps[0].front + ' ' + sd.mipmaps[0].back"),
            "1  1");
  EXPECT_EQ(lines().size(), 1U);
  EXPECT_TRUE(yes("var cube2 = new jsb.TextureCube(); cube2.reset({width: 128, height: 128}); cube2.width === 128"));
  EXPECT_TRUE(yes("cube2._mipmapMode = 2; cube2.isUsingOfflineMipmaps() === true"));
}

// fromTexture2DArray builds a cube from groups of six textures; an entry that is not a texture is refused.
TEST_F(TexturesTest, CubeFromTextureArrays) {
  run(kImages);
  run("var texs = []; for (var k = 0; k < 12; ++k) { var t = new jsb.Texture2D(); t.setMipmaps([img(2, 2, k)]);"
      " texs.push(t); }");
  EXPECT_EQ(str("var cube = jsb.TextureCube.fromTexture2DArray(texs.slice(0, 6));"
                "(cube instanceof jsb.TextureCube) + ' ' + cube.getMipmaps().length + ' ' + cube.width"),
            "true 1 2");
  EXPECT_EQ(str("String(jsb.TextureCube.fromTexture2DArray(texs).getMipmaps().length)"), "2");
  EXPECT_EQ(str("String(jsb.TextureCube.fromTexture2DArray([]).getMipmaps().length)"), "0");
  // The engine needs textures: undefined, null and foreign entries are refused, no cube is made.
  for (const char* list : {"[texs[0], null, texs[2], texs[3], texs[4], texs[5]]", "[undefined]", "[{}]", "5"}) {
    clearLog();
    EXPECT_TRUE(yes(std::string("jsb.TextureCube.fromTexture2DArray(") + list + ") === undefined")) << list;
    ASSERT_FALSE(lines().empty()) << list;
    EXPECT_EQ(lines().back(), "E/ [ERROR] Failed to invoke js_qn_TextureCube_fromTexture2DArray_static") << list;
  }
  // The new cube's wrapper holds its one reference: collected, the cube goes.
  auto* cube = static_cast<qn::TextureCube*>(native("jsb.TextureCube.fromTexture2DArray(texs.slice(0, 6))"));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->getRefCount(), 1U);
  EXPECT_EQ(qn::kit::getScriptLink(cube), held.toObject());
}

TEST_F(TexturesTest, BufferAssets) {
  clearLog();
  EXPECT_TRUE(yes("var b = new jsb.BufferAsset(); b.buffer() === undefined"));
  EXPECT_EQ(lines(), failure("js_qn_BufferAsset_buffer"));
  EXPECT_TRUE(yes("var ab = new ArrayBuffer(8); b._nativeAsset = ab; b.buffer() === ab && b._nativeAsset === ab"));
  EXPECT_TRUE(yes("var u = new Uint8Array(4); b._nativeAsset = u; b.buffer() === u.buffer"));
  clearLog();
  EXPECT_TRUE(yes("b._nativeAsset = 3; b.buffer() === u.buffer"));
  EXPECT_EQ(lines(), failure("js_qn_BufferAsset__nativeAsset_set"));
  EXPECT_TRUE(yes("b instanceof jsb.Asset && b.validate() === true"));
}

// Render textures need the root (it owns their windows).
class RenderTexturesTest : public AssetsModuleTest {
 protected:
  bool withDevice() const override { return false; }
  void SetUp() override {
    rig = std::make_unique<qn::test::RootRig>();
    AssetsModuleTest::SetUp();
  }
  void TearDown() override {
    AssetsModuleTest::TearDown();
    rig.reset();
  }
  std::unique_ptr<qn::test::RootRig> rig;
};

TEST_F(RenderTexturesTest, WindowsPixelsAndCreationRecords) {
  run(kReader);
  EXPECT_TRUE(yes("var rt = new jsb.RenderTexture(); rt.window === null"));
  // A plain object: width only, height 0, no name.
  EXPECT_TRUE(yes("rt.initialize({width: 256}); rt.window instanceof jsb.RenderWindow && rt.width === 256"));
  EXPECT_EQ(str("rt.resize(0, 5000); rt.width + 'x' + rt.height"), "1x2048");
  EXPECT_EQ(str("rt.resize(2, 2); var px = rt.readPixels(0, 0, 2, 2); (px instanceof Uint8Array) + ' ' + px.length"),
            "true 16");
  EXPECT_EQ(str("String(new jsb.RenderTexture().readPixels(0, 0, 2, 2).length)"), "0");
  EXPECT_TRUE(yes("rt.initWindow(); rt.initWindow(new jsb.IRenderTextureCreateInfo()); true"));
  clearLog();
  run("rt.initWindow(1, 2)");
  EXPECT_EQ(lines()[0], "[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: 2");
  clearLog();
  run("rt.initialize({name: true})");
  EXPECT_EQ(lines(), failure("js_qn_RenderTexture_initialize"));
  // The creation record's render pass: a view into the record, undefined after null.
  EXPECT_EQ(str("var ci = new jsb.IRenderTextureCreateInfo(); ci.passInfo = {colorAttachments: [{format: 35}]};"
                "var pv = ci.passInfo; (pv instanceof gfx.RenderPassInfo) + ' ' + pv.colorAttachments.length"),
            "true 1");
  EXPECT_EQ(str("ci.passInfo = null; String(ci.passInfo) + ' ' + pv.colorAttachments.length"), "undefined 1");
  // Initialising from a wrapped record copies it whole, render pass included.
  EXPECT_TRUE(yes("ci.passInfo = {colorAttachments: [{format: 35}]}; ci.width = 8; ci.height = 4; rt.reset(ci);"
                  " rt.width === 8 && rt.window.getWidth() === 8"));
}

}  // namespace
