// Image sources, image assets, scene assets and text assets driven from script: defaults, property round
// trips, methods with their counts and conversion errors, byte copies, extracted levels and their lifetime
// after collection, and the class check of the scene argument.
#include "AssetsModuleRig.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/SceneAsset.h"
#include "core/assets/TextAsset.h"

namespace {

using namespace ::qn::test;

using ImageTest = AssetsModuleTest;

const std::string kCount = "[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: ";

// An RGBA8 image of w x h over n bytes whose byte i holds floor(i / 64) & 255 (its 64-byte block).
constexpr const char* kBlocks =
    "function blocks(w, h, n) { var i = new jsb.ImageAsset(); var px = new Uint8Array(n);"
    " for (var k = 0; k < n; ++k) px[k] = (k >> 6) & 255; i.setData(px); i.setWidth(w); i.setHeight(h);"
    " return i; }";

TEST_F(ImageTest, MemorySourceDefaultsAndRoundTrips) {
  run(kReader);
  EXPECT_EQ(str("var s = new jsb.IMemoryImageSource(7); rd(s, 'width,height,format,mipmapLevelDataSize')"),
            "0,0,35,[]");
  struct Case {
    const char* assign;
    const char* expected;  // width,height,format,mipmapLevelDataSize
  };
  const std::vector<Case> cases = {
      {"s.width = 16; s.height = '8'", "16,8,35,[]"},
      {"s.format = 4294967295", "16,8,-1,[]"},                 // read back signed
      {"s.mipmapLevelDataSize = [512, 128.7, 32]", "16,8,-1,[512 128 32]"},
      {"s.mipmapLevelDataSize = new Uint32Array([4, 5])", "16,8,-1,[4 5]"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(std::string(c.assign) + "; rd(s, 'width,height,format,mipmapLevelDataSize')"), c.expected) << c.assign;
  // The level list getter builds a new array per read.
  EXPECT_TRUE(yes("s.mipmapLevelDataSize !== s.mipmapLevelDataSize"));
}

TEST_F(ImageTest, ImageDefaultsFormatsAndSetters) {
  run(kReader);
  EXPECT_EQ(str("var a = new jsb.ImageAsset(1); [a.format, JSON.stringify(a.url), a.getWidth(), a.getHeight(),"
                " a.getData(), a.isCompressed(), JSON.stringify(a.getMipmapLevelDataSize())].join(',')"),
            "35,\"\",0,0,,false,[]");
  EXPECT_TRUE(yes("a.getData() === null && a instanceof jsb.Asset && jsb.ImageAsset.__isJSB === true"));
  // Compressed ranges as the engine draws them.
  for (const auto& c : std::vector<std::pair<const char*, bool>>{{"72", true}, {"102", true}, {"103", false},
                                                                  {"1025", true}, {"71", false}, {"35", false}}) {
    EXPECT_EQ(yes(std::string("a.format = ") + c.first + "; a.isCompressed()"), c.second) << c.first;
  }
  // url: a number is its text, null empty, a boolean refused and the url kept.
  EXPECT_EQ(str("a.url = 12; a.url"), "12");
  EXPECT_EQ(str("a.url = null; a.url"), "");
  EXPECT_EQ(str("a.url = 'x.png'; a.url = true; a.url"), "x.png");
  EXPECT_EQ(lines(), failure("js_qn_ImageAsset_url_set"));
  clearLog();
  // Sizes from numbers and text; level sizes through a temporary (a refused value keeps the old list).
  EXPECT_EQ(str("a.setWidth('64'); a.setHeight(32.9); a.setMipmapLevelDataSize([8, 2]); a.setNeedFreeData(true);"
                " a.getWidth() + ',' + a.getHeight() + ',' + a.getMipmapLevelDataSize().join(' ')"),
            "64,32,8 2");
  auto* image = static_cast<qn::ImageAsset*>(native("a"));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->isNeedFreeData());
  EXPECT_EQ(str("a.setMipmapLevelDataSize(5); a.getMipmapLevelDataSize().join(' ')"), "8 2");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_ImageAsset_setMipmapLevelDataSize")}));
  EXPECT_TRUE(yes("a.getMipmapLevelDataSize() !== a.getMipmapLevelDataSize()"));
  // Counts: no argument for the readers, one for the setters.
  struct Count {
    const char* call;
    const char* binding;
    const char* message;
  };
  for (const auto& c : std::vector<Count>{{"a.getWidth(1)", "js_qn_ImageAsset_getWidth", "1, was expecting 0"},
                                          {"a.getData(1)", "js_qn_ImageAsset_getData", "1, was expecting 0"},
                                          {"a.extractMipmaps(0)", "js_qn_ImageAsset_extractMipmaps", "1, was expecting 0"},
                                          {"a.setWidth()", "js_qn_ImageAsset_setWidth", "0, was expecting 1"},
                                          {"a.setNeedFreeData(1, 2)", "js_qn_ImageAsset_setNeedFreeData", "2, was expecting 1"}}) {
    clearLog();
    EXPECT_TRUE(yes(std::string(c.call) + " === undefined")) << c.call;
    EXPECT_EQ(lines(), (Lines{kCount + c.message, std::string("E/ [ERROR] Failed to invoke ") + c.binding})) << c.call;
  }
  EXPECT_EQ(str("a.getWidth() + ''"), "64");
}

TEST_F(ImageTest, GetDataHandsOutCopies) {
  run(kBlocks);
  EXPECT_EQ(str("var b = blocks(2, 2, 130); var d = b.getData(); d.constructor.name + ',' + d.length + ',' + d[0] + ','"
                " + d[64] + ',' + d[129]"),
            "Uint8Array,130,0,1,2");
  // Writing the copy changes neither the image nor a later copy; each call makes a new array.
  EXPECT_EQ(str("d[0] = 99; var e = b.getData(); (e !== d) + ',' + e[0]"), "true,0");
  auto* image = static_cast<qn::ImageAsset*>(native("b"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getData()[0], 0);
}

TEST_F(ImageTest, ExtractedLevels) {
  run(kBlocks);
  // Without level sizes the image itself is the only level.
  EXPECT_TRUE(yes("var one = blocks(4, 4, 64); var l = one.extractMipmaps(); l.length === 1 && l[0] === one"));
  // 16 x 8 with levels of 512, 128 and 32 bytes: sizes halve, data starts at 0, 512 and 640.
  EXPECT_EQ(str("var m = blocks(16, 8, 672); m.url = 'm.png'; m.format = 35; m.setMipmapLevelDataSize([512, 128, 32]);"
                " var ls = m.extractMipmaps(); ls.map(function(x) { return x.getWidth() + 'x' + x.getHeight() + '@' +"
                " x.getData()[0] + ':' + x.getData().length; }).join(' ')"),
            "16x8@0:512 8x4@8:128 4x2@10:32");
  EXPECT_TRUE(yes("ls.every(function(x) { return x instanceof jsb.ImageAsset && x !== m; })"));
  // Level 0 as a new image per call, with the source's format, size and url.
  EXPECT_EQ(str("var z = m.extractMipmap0(); var z2 = m.extractMipmap0(); [z !== z2, z.format, z.getWidth(),"
                " z.getHeight(), z.url, z.getData().length].join(',')"),
            "true,35,16,8,m.png,512");
  // The levels keep their bytes after the source is collected and after it takes other bytes.
  run("m.setData(new Uint8Array(16)); m = null; z2 = null;");
  collectAll();
  EXPECT_EQ(str("ls[2].getData()[0] + ',' + ls[1].getData()[127] + ',' + z.getData()[511]"), "10,9,7");
}

TEST_F(ImageTest, SceneAndTextAssets) {
  // A default scene asset makes its scene; the scene's script object comes back every time.
  EXPECT_TRUE(yes("var sa = new jsb.SceneAsset(); sa.getScene() === null"));
  EXPECT_TRUE(yes("sa.initDefault(); var sc = sa.getScene(); sc instanceof jsb.Scene && sa.getScene() === sc"));
  EXPECT_TRUE(yes("var other = new jsb.SceneAsset(); other.setScene(sc); other.getScene() === sc"));
  EXPECT_TRUE(yes("other.setScene(null); other.getScene() === null"));
  // Only a scene (or null) is taken: another class's object, a number or a text is refused, the scene kept.
  for (const char* bad : {"new jsb.TextAsset()", "new jsb.Material()", "3", "'scene'", "true"}) {
    clearLog();
    EXPECT_TRUE(yes(std::string("sa.setScene(") + bad + "); sa.getScene() === sc")) << bad;
    EXPECT_EQ(lines(), failure("js_qn_SceneAsset_setScene")) << bad;
  }
  // A plain object wraps nothing: the pointer rule reads it as null.
  EXPECT_TRUE(yes("other.setScene(sc); other.setScene({}); other.getScene() === null"));
  clearLog();
  run("sa.getScene(1)");
  EXPECT_EQ(lines(), (Lines{kCount + "1, was expecting 0", "E/ [ERROR] Failed to invoke js_qn_SceneAsset_getScene"}));
  // The scene lives as long as an asset holds it, whatever happens to its script object.
  run("sc = null;");
  collectAll();
  EXPECT_TRUE(yes("sa.getScene() instanceof jsb.Scene"));

  // Text: numbers become their text, undefined and null empty; objects and booleans are refused.
  EXPECT_EQ(str("var t = new jsb.TextAsset(); JSON.stringify(t.text)"), "\"\"");
  EXPECT_EQ(str("t.text = 0.5; t.text"), "0.5");
  EXPECT_EQ(str("t.text = 'abc'; t.text = null; JSON.stringify(t.text)"), "\"\"");
  clearLog();
  EXPECT_EQ(str("t.text = 'abc'; t.text = {}; JSON.stringify(t.text)"), "\"\"");
  EXPECT_EQ(lines(), failure("js_qn_TextAsset_text_set"));
  auto* text = static_cast<qn::TextAsset*>(native("t.text = 'hello'; t"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toString(), "hello");
  EXPECT_TRUE(yes("t instanceof jsb.Asset && Object.getPrototypeOf(jsb.TextAsset.prototype) === jsb.Asset.prototype"
                  " && Object.getPrototypeOf(jsb.SceneAsset.prototype) === jsb.Asset.prototype"));
}

}  // namespace
