// Every GLSL shader the engine and its tests ship, through the engine's own translation (glslang, then
// SPIRV-Cross), must compile in the host layer's MSL compiler: a construct our translation emits that the
// compiler cannot run fails here instead of leaving a frame silently unrendered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "metal/MSLCompiler.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace {

std::string readData(const std::string& relative) {
  std::ifstream in(std::string(QUARN_TEST_DATA_DIR) + "/" + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ShaderCase {
  const char* file;     // under tests/data/effects
  const char* defines;  // lines the program library would put before the source
};

const ShaderCase kCases[] = {
    {"sprite2d/sprite.vert", ""},
    {"sprite2d/sprite.frag", ""},
    {"sprite2d/clear.vert", ""},
    {"sprite2d/clear.frag", ""},
    {"builtin-unlit/unlit.vert", ""},
    {"builtin-unlit/unlit.frag", "#define USE_TEXTURE 0\n#define ALPHA_TEST 0\n"},
    {"builtin-unlit/unlit.frag", "#define USE_TEXTURE 1\n#define ALPHA_TEST 1\n"},
    {"builtin-unlit/tinted.vert", ""},
    {"builtin-unlit/tinted.frag", ""},
    {"forward-lit/model.vert", ""},
    {"forward-lit/lit.frag", ""},
    {"forward-lit/depth.frag", ""},
    {"forward-lit/fogged.vert", "#define QN_USE_FOG 0\n"},
    {"forward-lit/fogged.vert", "#define QN_USE_FOG 1\n"},
    {"forward-lit/fogged.frag", "#define QN_USE_HDR 0\n#define QN_TONE_MAPPING_TYPE 0\n"},
    {"forward-lit/fogged.frag", "#define QN_USE_HDR 1\n#define QN_TONE_MAPPING_TYPE 1\n"},
    {"pipeline/planar-shadow.vert", "#define USE_INSTANCING 0\n"},
    {"pipeline/planar-shadow.vert", "#define USE_INSTANCING 1\n"},
    {"pipeline/planar-shadow.frag", ""},
    {"pipeline/skybox.vert", ""},
    {"pipeline/skybox.frag", "#define USE_RGBE_CUBEMAP 0\n#define QN_USE_HDR 0\n"},
    {"pipeline/skybox.frag", "#define USE_RGBE_CUBEMAP 1\n#define QN_USE_HDR 1\n"},
    {"pipeline/fullscreen-quad.vert", ""},
    {"pipeline/post-process.frag", "#define QN_USE_HDR 0\n"},
    {"pipeline/post-process.frag", "#define QN_USE_HDR 1\n"},
    {"pipeline/bloom.frag", "#define BLOOM_PASS 0\n"},
    {"pipeline/bloom.frag", "#define BLOOM_PASS 1\n"},
    {"pipeline/bloom.frag", "#define BLOOM_PASS 2\n"},
    {"pipeline/deferred-lighting.frag", "#define QN_ENABLE_CLUSTERED_LIGHT_CULLING 0\n"},
    {"pipeline/deferred-lighting.frag", "#define QN_ENABLE_CLUSTERED_LIGHT_CULLING 1\n"},
};

std::string translate(const ShaderCase& c) {
  std::string file = c.file;
  qn::gfx::ShaderStageFlagBit stage = file.substr(file.size() - 4) == "vert" ? qn::gfx::ShaderStageFlagBit::VERTEX
                                                                              : qn::gfx::ShaderStageFlagBit::FRAGMENT;
  std::string source = std::string(c.defines) + readData("effects/" + file);
  qn::gfx::QNMTLGPUShader gpuShader;
  qn::gfx::AttributeList attributes;
  return qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{stage, source}, attributes, &gpuShader, nullptr,
                                                 0);
}

TEST(MSLTranslated, Dump) {
  const char* dir = std::getenv("QN_DUMP_MSL");
  int n = 0;
  for (const ShaderCase& c : kCases) {
    std::string msl = translate(c);
    ASSERT_FALSE(msl.empty()) << c.file;
    std::string error;
    auto program = mslhost::compileEntryPoint(msl, "main0", error);
    EXPECT_TRUE(program != nullptr) << c.file << " " << c.defines << ": " << error;
    if (dir) {
      std::ofstream(std::string(dir) + "/" + std::to_string(n++) + ".metal") << "// " << c.file << "\n" << msl;
    }
  }
}

}  // namespace
