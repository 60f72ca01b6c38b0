// GLSL -> SPIR-V: versions, stage mapping, failure reporting and the compaction of vertex-input locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ShaderSupport.h"
#include "renderer/gfx-metal/MTLUtils.h"

namespace qn {
namespace gfx {
namespace {

using qn::test::withPreamble;

constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;

// First OpEntryPoint's execution model, or -1.
int entryPointModel(const std::vector<uint32_t>& words) {
  for (size_t pos = 5; pos < words.size();) {
    uint32_t op = words[pos] & 0xFFFF, len = words[pos] >> 16;
    if (len == 0) break;
    if (op == kOpEntryPoint) return static_cast<int>(words[pos + 1]);
    pos += len;
  }
  return -1;
}

// Location decoration of every Input variable, by SPIR-V id.
std::map<uint32_t, uint32_t> inputLocationsById(const std::vector<uint32_t>& words) {
  std::map<uint32_t, uint32_t> locations;
  std::map<uint32_t, uint32_t> decorated;
  std::vector<uint32_t> inputs;
  for (size_t pos = 5; pos < words.size();) {
    uint32_t op = words[pos] & 0xFFFF, len = words[pos] >> 16;
    if (len == 0) break;
    if (op == kOpDecorate && words[pos + 2] == 30) decorated[words[pos + 1]] = words[pos + 3];
    if (op == kOpVariable && words[pos + 3] == 1) inputs.push_back(words[pos + 2]);
    pos += len;
  }
  for (uint32_t id : inputs) {
    auto it = decorated.find(id);
    if (it != decorated.end()) locations[id] = it->second;
  }
  return locations;
}

Attribute attribute(const char* name, uint32_t location, Format format = Format::RGBA32F) {
  Attribute a;
  a.name = name;
  a.format = format;
  a.location = location;
  return a;
}

std::vector<std::string> names(const AttributeList& attributes) {
  std::vector<std::string> out;
  for (const Attribute& a : attributes) out.push_back(a.name);
  return out;
}

TEST(SPIRVUtils, VersionTableAndEmittedSpirvVersion) {
  struct Case {
    int minor;
    uint32_t client;
    uint32_t target;
    int semantics;
  };
  const Case cases[] = {
      {1, 0x401000, 0x10300, 110}, {2, 0x402000, 0x10500, 120}, {3, 0x402000, 0x10500, 130},
      {0, 0x400000, 0x10000, 100}, {7, 0x400000, 0x10000, 170},
  };
  {
    SPIRVUtils fresh;
    EXPECT_EQ(fresh.getClientInputSemanticsVersion(), 0);
    EXPECT_EQ(fresh.getClientVersion(), 0x400000u);
    EXPECT_EQ(fresh.getTargetVersion(), 0x10000u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    SPIRVUtils utils;
    utils.initialize(c.minor);
    EXPECT_EQ(utils.getClientVersion(), c.client);
    EXPECT_EQ(utils.getTargetVersion(), c.target);
    EXPECT_EQ(utils.getClientInputSemanticsVersion(), c.semantics);
    // The chosen target reaches the module header (word 1 is the SPIR-V version).
    ASSERT_TRUE(utils.compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(qn::test::kVertexSource)));
    ASSERT_GT(utils.getOutput().size(), 5u);
    EXPECT_EQ(utils.getOutput()[1], c.target);
  }

  // The process-wide instance runs with Vulkan 1.2 rules and SPIR-V 1.5.
  SPIRVUtils* instance = SPIRVUtils::getInstance();
  ASSERT_EQ(instance, SPIRVUtils::getInstance());
  EXPECT_EQ(instance->getClientVersion(), 0x402000u);
  EXPECT_EQ(instance->getTargetVersion(), 0x10500u);
  EXPECT_EQ(instance->getClientInputSemanticsVersion(), 120);
}

TEST(SPIRVUtils, StageMapsToExecutionModel) {
  const char* vertex = "void main() { gl_Position = vec4(float(gl_VertexIndex)); }";
  const char* control = "layout(vertices = 3) out; void main() { gl_TessLevelOuter[0] = 1.0; }";
  const char* evaluation = "layout(triangles) in; void main() { gl_Position = gl_in[0].gl_Position; }";
  const char* geometry =
      "layout(points) in; layout(points, max_vertices = 1) out;"
      "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }";
  const char* fragment = "layout(location = 0) out vec4 c; void main() { c = gl_FragCoord; }";
  const char* compute = "layout(local_size_x = 1) in; void main() { barrier(); }";
  struct Case {
    uint32_t stage;
    const char* source;
    int model;  // SPIR-V execution model
  };
  const Case cases[] = {
      {0x1, vertex, 0},  {0x2, control, 1},  {0x4, evaluation, 2}, {0x8, geometry, 3},
      {0x10, fragment, 4}, {0x20, compute, 5}, {0x0, vertex, 0},     {0x40, vertex, 0},
      {0x11, vertex, 0},  // a combined mask is not a stage: compiled as vertex
  };
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    ASSERT_TRUE(utils->compileGLSL(static_cast<ShaderStageFlagBit>(c.stage), withPreamble(c.source)));
    EXPECT_EQ(entryPointModel(utils->getOutput()), c.model);
  }
}

TEST(SPIRVUtils, ParseFailureIsReportedAndLeavesNoSpirv) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  // A good stage first: its SPIR-V must not survive the failed one.
  ASSERT_TRUE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(qn::test::kVertexSource)));
  ASSERT_GT(utils->getOutputSize(), 0u);

  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  const std::string broken = "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0) }\n";
  EXPECT_FALSE(utils->compileGLSL(ShaderStageFlagBit::FRAGMENT, withPreamble(broken)));
  EXPECT_EQ(utils->getOutputSize(), 0u);

  // Exactly one engine error: the prefix line, then the message. Linking is not attempted.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(std::regex_match(log.message(0), std::regex(R"(\[ERROR\] file .*SPIRVUtils\.cpp: line \d+ )")))
      << log.message(0);
  const std::string message = log.message(1);
  EXPECT_EQ(message.rfind("GLSL Parsing Failed:\n", 0), 0u) << message;
  EXPECT_NE(message.find("ERROR: 0:4:"), std::string::npos) << message;  // glslang's info log, line 4
  EXPECT_EQ(log.findPrefix("GLSL Linking Failed:"), -1);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("[ERROR]: "), 9u) << line;

  // Translating the (empty) result reports instead of producing Metal source.
  QNMTLGPUShader gpuShader;
  EXPECT_EQ(MTLUtils::convertSPIRVToMSL(utils->getOutputData(), utils->getOutput().size(),
                                        ShaderStageFlagBit::FRAGMENT, &gpuShader, nullptr, 0),
            "");
  EXPECT_TRUE(log.hasMessage("Compile to MSL failed."));
}

TEST(SPIRVUtils, LinkFailureIsReported) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  // Parses, but a stage without an entry point does not link.
  EXPECT_FALSE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble("float helper() { return 1.0; }\n")));
  EXPECT_EQ(utils->getOutputSize(), 0u);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.findPrefix("GLSL Parsing Failed:"), -1);
  const std::string message = log.message(1);
  EXPECT_EQ(message.rfind("GLSL Linking Failed:\n", 0), 0u) << message;
  EXPECT_NE(message.find("Missing entry point"), std::string::npos) << message;
}

TEST(SPIRVUtils, IncludesAreRefused) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  const std::string source =
      "#extension GL_GOOGLE_include_directive : require\n#include \"common.glsl\"\nvoid main() {}\n";
  EXPECT_FALSE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(source)));
  const int at = log.findPrefix("GLSL Parsing Failed:\n");
  ASSERT_GE(at, 0);
  EXPECT_NE(log.message(static_cast<size_t>(at)).find("common.glsl"), std::string::npos);
}

TEST(SPIRVUtils, FailuresAreSilentBelowErrorLevelButStillFail) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  const LogLevel saved = logLevel;
  logLevel = LogLevel::FATAL;
  const bool parsed = utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble("void main() { x = 1; }"));
  const bool linked = utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble("float f() { return 1.0; }"));
  logLevel = saved;
  EXPECT_FALSE(parsed);
  EXPECT_FALSE(linked);
  EXPECT_TRUE(log.lines().empty());
}

// Live inputs are packed from 0 in ascending SPIR-V id order; the attribute list follows them and loses
// the attributes no input variable carries.
TEST(SPIRVUtils, CompressInputLocations) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  ASSERT_TRUE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(qn::test::kVertexSource)));
  const std::map<uint32_t, uint32_t> before = inputLocationsById(utils->getOutput());

  AttributeList attributes = {
      attribute("a_position", 0, Format::RGB32F), attribute("a_color", 3),
      attribute("a_texCoord", 5, Format::RG32F),  attribute("a_normal", 6, Format::RGB32F),
      attribute("a_tangent", 7),  // declared by the effect, absent from the shader
  };
  utils->compressInputLocations(attributes);
  const std::map<uint32_t, uint32_t> after = inputLocationsById(utils->getOutput());

  // Same variables, new locations 0..n-1 in id order (std::map iterates ids ascending).
  ASSERT_EQ(before.size(), after.size());
  uint32_t expected = 0;
  for (const auto& [id, location] : after) {
    ASSERT_TRUE(before.count(id));
    EXPECT_EQ(location, expected++) << "id " << id;
  }

  // Each kept attribute now holds the location of the variable that carried its old location; the list keeps
  // its order and loses the attributes whose location no input variable carries.
  const std::map<std::string, uint32_t> oldLocation = {
      {"a_position", 0}, {"a_color", 3}, {"a_texCoord", 5}, {"a_normal", 6}, {"a_tangent", 7}};
  auto idAt = [&](uint32_t location) -> int64_t {
    for (const auto& [id, l] : before) {
      if (l == location) return id;
    }
    return -1;
  };
  std::vector<std::string> expectedNames;
  for (const char* name : {"a_position", "a_color", "a_texCoord", "a_normal", "a_tangent"}) {
    if (idAt(oldLocation.at(name)) >= 0) expectedNames.push_back(name);
  }
  EXPECT_EQ(names(attributes), expectedNames);
  for (const char* read : {"a_position", "a_texCoord", "a_normal"}) {
    EXPECT_NE(std::find(expectedNames.begin(), expectedNames.end(), read), expectedNames.end()) << read;
  }
  EXPECT_EQ(std::find(expectedNames.begin(), expectedNames.end(), "a_tangent"), expectedNames.end());
  for (const Attribute& a : attributes) {
    EXPECT_EQ(a.location, after.at(static_cast<uint32_t>(idAt(oldLocation.at(a.name))))) << a.name;
  }

  // The translated vertex stage reads exactly those attribute slots.
  QNMTLGPUShader gpuShader;
  const std::string msl = MTLUtils::convertSPIRVToMSL(utils->getOutputData(), utils->getOutput().size(),
                                                      ShaderStageFlagBit::VERTEX, &gpuShader, nullptr, 0);
  ASSERT_FALSE(msl.empty());
  std::multiset<uint32_t> fromAttributes;
  for (const Attribute& a : attributes) fromAttributes.insert(a.location);
  EXPECT_EQ(qn::test::attributeSlots(msl, "attribute"), fromAttributes);
}

TEST(SPIRVUtils, CompressInputLocationsEdgeCases) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  // A large module first, then a small one: the reused id table must not keep stale entries.
  ASSERT_TRUE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(qn::test::kVertexSource)));
  AttributeList first = {attribute("a_position", 0)};
  utils->compressInputLocations(first);

  const char* small = R"(
layout(location = 4) in vec4 a_weights;
layout(location = 2) in vec4 a_joints;
void main() { gl_Position = a_weights + a_joints; })";
  ASSERT_TRUE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(small)));
  // Two attributes at one location: only the first takes the variable's location.
  AttributeList attributes = {attribute("a_joints", 2), attribute("a_weights", 4), attribute("a_jointsCopy", 2)};
  utils->compressInputLocations(attributes);
  ASSERT_EQ(names(attributes), (std::vector<std::string>{"a_joints", "a_weights"}));
  std::vector<uint32_t> locations = {attributes[0].location, attributes[1].location};
  std::sort(locations.begin(), locations.end());
  EXPECT_EQ(locations, (std::vector<uint32_t>{0, 1}));

  // Without a compiled program nothing is touched and the misuse is reported.
  utils->destroyCompilers();
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  AttributeList untouched = {attribute("a_position", 9)};
  utils->compressInputLocations(untouched);
  ASSERT_EQ(untouched.size(), 1u);
  EXPECT_EQ(untouched[0].location, 9u);
  EXPECT_TRUE(log.hasMessage("compressInputLocations: no compiled vertex stage"));
}

}  // namespace
}  // namespace gfx
}  // namespace qn
