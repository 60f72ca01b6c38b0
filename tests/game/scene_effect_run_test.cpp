// An effect built by a bundle from records (data/scene-effect over the shared unlit effect: our own GLSL, one
// technique of two passes, a block and a texture descriptor) under the read-back host (QUARN_READBACK_EXE:
// `quarn` on the Metal device inside the agent): the bundle registers the effect and finds it by name, the
// program library takes it, and a material of it draws a square, so each pass's program goes through the real
// GLSL to SPIR-V to MSL translation. The translated programs' bindings are those of the descriptors the script
// gave, at the material's set, and the Metal sources declare the slots the binding record gave them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "SceneBundleRun.h"
#include "renderer/pipeline/Define.h"

namespace {

namespace gfx = qn::gfx;

// The descriptors tests/data/effects/builtin-unlit/unlit-effect.js gives: the block "Constants" at binding 0
// (two FLOAT4 and a FLOAT), the texture "mainTexture" at binding 1 (SAMPLER2D).
constexpr uint32_t kBlockBinding = 0;
constexpr uint32_t kBlockSize = 16 + 16 + 4;
constexpr uint32_t kTextureBinding = 1;
const uint32_t kMaterialSet = static_cast<uint32_t>(qn::pipeline::SetIndex::MATERIAL);

std::string num(uint32_t v) { return std::to_string(v); }
template <typename E>
std::string num(E e) {
  return std::to_string(static_cast<uint32_t>(e));
}

// The text after "effect: <prefix>" up to the end of its line; empty (and a failure) when missing.
std::string line(const std::string& out, const std::string& prefix) {
  const std::string key = "effect: " + prefix;
  const size_t at = out.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no line \"" << key << "\"";
    return {};
  }
  const size_t from = at + key.size();
  return out.substr(from, out.find('\n', from) - from);
}

std::set<uint32_t> numbers(const std::string& list) {
  std::set<uint32_t> out;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (!item.empty()) out.insert(static_cast<uint32_t>(std::stoul(item)));
  }
  return out;
}

// The slot of the entry "set.binding:size@slot" (blocks) or "set.binding@slot/sampler" (textures); -1 if absent.
int slotOf(const std::string& entries, const std::string& head) {
  std::smatch m;
  if (!std::regex_search(entries, m, std::regex("(^| )" + std::regex_replace(head, std::regex("\\."), "\\.") +
                                                "@(\\d+)"))) {
    return -1;
  }
  return std::stoi(m[2]);
}

TEST(SceneBundles, AScriptBuiltEffectTranslatesWithTheBindingsItsDescriptorsGave) {
  const std::filesystem::path bundle = qn::test::makeSceneBundle("scene-effect");
  const qn::test::ProgramRun run =
      qn::test::runProgram(QUARN_READBACK_EXE, "'" + bundle.string() + "' --fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(run.has("effect: done")) << run.out;
  EXPECT_TRUE(run.has(", 0 script errors")) << run.out;
  EXPECT_FALSE(run.has("Failed to invoke")) << run.out;

  // The registry and the program library.
  EXPECT_EQ(line(run.out, "before "), "missing scene/script-unlit");
  EXPECT_EQ(line(run.out, "found "),
            "scene/script-unlit; techniques 1; passes 2; shader script-unlit 5151; blocks Constants:" +
                num(kBlockBinding) + "; textures mainTexture:" + num(kTextureBinding) +
                "; attributes a_position:0,a_texCoord:1; glsl4 true; all true");
  EXPECT_EQ(line(run.out, "same "), "true");
  EXPECT_EQ(line(run.out, "library "), "script-unlit of scene/script-unlit");
  EXPECT_EQ(line(run.out, "after "), "missing scene/script-unlit");
  EXPECT_EQ(line(run.out, "given "),
            "block Constants binding " + num(kBlockBinding) + " members mainColor:" + num(gfx::Type::FLOAT4) +
                "x1,tilingOffset:" + num(gfx::Type::FLOAT4) + "x1,alphaThreshold:" + num(gfx::Type::FLOAT) +
                "x1; texture mainTexture binding " + num(kTextureBinding) + " type " + num(gfx::Type::SAMPLER2D));

  // Each pass's translated program: the material block at the material set and the binding the script gave,
  // with the size of the members it gave; the built-in blocks the script named at their sets (sized as the
  // GLSL declares them); the texture only where the pass's define asks for it.
  const std::string material = num(kMaterialSet) + "." + num(kBlockBinding) + ":" + num(kBlockSize);
  const std::string texture = num(kMaterialSet) + "." + num(kTextureBinding);
  const struct {
    int pass;
    const char* program;
    bool textured;
  } passes[] = {{0, "script-unlit", false}, {1, "script-unlit|USE_TEXTURE1", true}};
  for (const auto& p : passes) {
    SCOPED_TRACE(p.program);
    const std::string at = "pass " + std::to_string(p.pass) + " ";
    EXPECT_EQ(line(run.out, at + "program "), p.program);
    const std::string blocks = line(run.out, at + "blocks ");
    const int blockSlot = slotOf(blocks, material);
    ASSERT_GE(blockSlot, 0) << blocks;
    const std::set<uint32_t> vertexBuffers = numbers(line(run.out, at + "vertex buffers "));
    for (const char* builtin : {"0.0:80", "0.1:592", "2.0:224"}) {  // QNGlobal, QNCamera, QNLocal
      const int slot = slotOf(blocks, builtin);
      EXPECT_GE(slot, 0) << builtin << " in " << blocks;
      EXPECT_EQ(vertexBuffers.count(static_cast<uint32_t>(slot)), 1U) << builtin;
    }
    EXPECT_EQ(vertexBuffers.count(static_cast<uint32_t>(blockSlot)), 1U);  // tilingOffset

    // The fragment stage reads the block (mainColor) at its slot and, textured, samples at the record's slot.
    const std::string fragment = line(run.out, at + "fragment textures ");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(fragment, m, std::regex("([0-9,]*) buffers ([0-9,]*)"))) << fragment;
    EXPECT_EQ(numbers(m[2]), std::set<uint32_t>{static_cast<uint32_t>(blockSlot)});
    const std::string samplers = line(run.out, at + "samplers ");
    if (p.textured) {
      const int textureSlot = slotOf(samplers, texture);
      ASSERT_GE(textureSlot, 0) << samplers;
      EXPECT_EQ(samplers, texture + "@" + num(static_cast<uint32_t>(textureSlot)) + "/0");
      EXPECT_EQ(numbers(m[1]), std::set<uint32_t>{static_cast<uint32_t>(textureSlot)});
    } else {
      EXPECT_EQ(samplers, "");
      EXPECT_EQ(std::string(m[1]), "");
    }
  }
}

}  // namespace
