// The effect classes under `quarn run`, as a game uses them: the bundle ships the unlit GLSL and the effect
// builder of tests/data/effects/builtin-unlit; its main.js reads the sources, builds the effect from
// records, registers it and finds it again by name. (The same effect taken by the program library and drawn,
// its passes translated to MSL on the Metal device, is tests/game/scene_effect_run_test.cpp, a bundle under
// the read-back host; in process, assets_effect_metal_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sstream>

#include "renderer/gfx-base/GFXDef-common.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = qn::gfx;

using qn::test::runQuarn;

std::string readTestFile(const std::string& relative) {
  std::ifstream in(std::string(QUARN_TEST_DATA_DIR) + "/" + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <typename E>
std::string num(E e) {
  return std::to_string(static_cast<uint32_t>(e));
}

TEST(QuarnRunEffects, ABundleBuildsRegistersAndFindsItsEffect) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-effect-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "effects");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  for (const char* file : {"unlit.vert", "unlit.frag", "unlit-effect.js"}) {
    std::ofstream(bundle / "effects" / file) << readTestFile(std::string("effects/builtin-unlit/") + file);
  }
  const std::string k = "{RGB32F: " + num(gfx::Format::RGB32F) + ", RG32F: " + num(gfx::Format::RG32F) +
                        ", FLOAT4: " + num(gfx::Type::FLOAT4) + ", FLOAT: " + num(gfx::Type::FLOAT) +
                        ", SAMPLER2D: " + num(gfx::Type::SAMPLER2D) + ", VERTEX: " +
                        num(gfx::ShaderStageFlagBit::VERTEX) + ", FRAGMENT: " + num(gfx::ShaderStageFlagBit::FRAGMENT) +
                        "}";
  std::ofstream(bundle / "main.js") << "require('effects/unlit-effect.js');\n"
                                       "const fu = jsb.FileUtils.getInstance();\n"
                                       "const effect = buildUnlitEffect('bundle-unlit', "
                                       "fu.getStringFromFile('effects/unlit.vert'), "
                                       "fu.getStringFromFile('effects/unlit.frag'), " +
                                           k +
                                           ");\n"
                                           "console.info('effectrun: before ' + describeEffect('bundle-unlit'));\n"
                                           "jsb.EffectAsset.register(effect);\n"
                                           "console.info('effectrun: ' + describeEffect('bundle-unlit'));\n"
                                           "console.info('effectrun: same ' + (jsb.EffectAsset.get('bundle-unlit') "
                                           "=== effect) + ' layout ' + jsb.EffectAsset.isLayoutValid());\n"
                                           "jsb.EffectAsset.remove('bundle-unlit');\n"
                                           "console.info('effectrun: after ' + describeEffect('bundle-unlit'));\n"
                                           "jsb.onClose = function () { __exit(); };\n"
                                           "__close();\n";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 300", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("effectrun: before missing bundle-unlit"), std::string::npos) << out;
  EXPECT_NE(out.find("effectrun: found bundle-unlit; techniques 1; passes 2; shader script-unlit 5151; blocks "
                     "Constants:0; textures mainTexture:1; attributes a_position:0,a_texCoord:1; glsl4 true; all true"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("effectrun: same true layout false"), std::string::npos) << out;
  EXPECT_NE(out.find("effectrun: after missing bundle-unlit"), std::string::npos) << out;
  // No binding refused anything on the way (the empty adapter's own start-up line aside).
  EXPECT_EQ(out.find("Failed to invoke"), std::string::npos) << out;
  EXPECT_EQ(out.find("jsb: ERROR"), std::string::npos) << out;
  EXPECT_NE(out.find("0 script errors"), std::string::npos) << out;
}

}  // namespace
