// Fragment translation inside a multi-subpass render pass: subpass inputs and colour outputs are renumbered
// to the pass's colour slots so that the whole pass runs as one Metal pass with frame-buffer fetch.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "ShaderSupport.h"
#include "base/RefCounted.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLUtils.h"

namespace qn {
namespace gfx {
namespace {

using qn::test::withPreamble;

// o0 copies inA; o1 is inB doubled, so the Metal source shows which input feeds which output.
constexpr const char* kCopyInputs = R"(
layout(input_attachment_index = 0, set = 2, binding = 0) uniform subpassInput inA;
layout(input_attachment_index = 1, set = 2, binding = 1) uniform subpassInput inB;
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
void main() { o0 = subpassLoad(inA); o1 = subpassLoad(inB) * 2.0; }
)";

std::string translateFragment(const std::string& source, QNMTLGPUShader& gpuShader, const QNMTLRenderPass* pass,
                              uint32_t subpass) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  if (!utils->compileGLSL(ShaderStageFlagBit::FRAGMENT, withPreamble(source))) return "<glsl failed>";
  utils->destroyCompilers();
  return MTLUtils::convertSPIRVToMSL(utils->getOutputData(), utils->getOutput().size(), ShaderStageFlagBit::FRAGMENT,
                                     &gpuShader, pass, subpass);
}

struct FetchRoutes {
  uint32_t plainOutput{~0U}, plainInput{~0U};      // o0 and the input it copies
  uint32_t doubledOutput{~0U}, doubledInput{~0U};  // o1 and the input it doubles
};

// Reads the colour slots of the output members and input arguments, and follows the two assignments.
FetchRoutes routes(const std::string& msl) {
  FetchRoutes r;
  std::smatch structMatch;
  if (!std::regex_search(msl, structMatch, std::regex(R"(struct main0_out\s*\{([^}]*)\})"))) return r;
  const std::map<std::string, uint32_t> outputs = qn::test::namedSlots(structMatch[1].str(), "color");
  const std::string signature = msl.substr(msl.find("main0("));
  const std::map<std::string, uint32_t> inputs =
      qn::test::namedSlots(signature.substr(0, signature.find('{')), "color");
  std::regex assign(R"(out\.(\w+) = (\w+)( \* 2\.0)?;)");
  for (auto it = std::sregex_iterator(msl.begin(), msl.end(), assign); it != std::sregex_iterator(); ++it) {
    const std::string member = (*it)[1].str(), source = (*it)[2].str();
    if (!outputs.count(member) || !inputs.count(source)) continue;
    if ((*it)[3].matched) {
      r.doubledOutput = outputs.at(member);
      r.doubledInput = inputs.at(source);
    } else {
      r.plainOutput = outputs.at(member);
      r.plainInput = inputs.at(source);
    }
  }
  return r;
}

// Three colour attachments: subpass 0 writes 1 and 2; subpass 1 reads 2 and 1 and writes 0 and 1.
// Slots: attachment 1 -> 0, 2 -> 1, 0 -> 2; subpass 1 has inputs {1, 0} and colours {2, 0}.
IntrusivePtr<QNMTLRenderPass> deferredPass() {
  RenderPassInfo info;
  info.colorAttachments.resize(3);
  info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  SubpassInfo gbuffer;
  gbuffer.colors = {1, 2};
  SubpassInfo lighting;
  lighting.inputs = {2, 1};
  lighting.colors = {0, 1};
  info.subpasses = {gbuffer, lighting};
  IntrusivePtr<QNMTLRenderPass> pass(new QNMTLRenderPass());
  pass->initialize(info);
  return pass;
}

TEST(SubpassTranslate, InputsAndOutputsTakeThePassColourSlots) {
  IntrusivePtr<QNMTLRenderPass> pass = deferredPass();
  ASSERT_EQ(pass->getInputIndices(1), (std::vector<uint32_t>{1, 0}));
  ASSERT_EQ(pass->getColorIndices(1), (std::vector<uint32_t>{2, 0}));

  QNMTLGPUShader gpuShader;
  const std::string msl = translateFragment(kCopyInputs, gpuShader, pass.get(), 1);
  ASSERT_FALSE(msl.empty());
  const FetchRoutes r = routes(msl);
  EXPECT_EQ(r.plainInput, 1u) << msl;     // inA, attachment index 0 -> slot 1
  EXPECT_EQ(r.plainOutput, 2u) << msl;    // o0, location 0 -> slot 2
  EXPECT_EQ(r.doubledInput, 0u) << msl;   // inB, attachment index 1 -> slot 0
  EXPECT_EQ(r.doubledOutput, 0u) << msl;  // o1, location 1 -> slot 0

  ASSERT_EQ(gpuShader.inputs.size(), 2u);
  ASSERT_EQ(gpuShader.outputs.size(), 2u);
  EXPECT_EQ(std::set<uint32_t>({gpuShader.outputs[0].binding, gpuShader.outputs[1].binding}),
            std::set<uint32_t>({2, 0}));
  pass->destroy();
}

TEST(SubpassTranslate, WithoutRenderPassOrRemapIndicesStay) {
  IntrusivePtr<QNMTLRenderPass> pass = deferredPass();
  struct Case {
    const char* what;
    const QNMTLRenderPass* pass;
    uint32_t subpass;
    FetchRoutes expected;
  };
  // Subpass 0 has no inputs (indices stay) and colours {0, 1}.
  const Case cases[] = {
      {"no render pass", nullptr, 0, {0, 0, 1, 1}},
      {"subpass without inputs", pass.get(), 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QNMTLGPUShader gpuShader;
    const std::string msl = translateFragment(kCopyInputs, gpuShader, c.pass, c.subpass);
    const FetchRoutes r = routes(msl);
    EXPECT_EQ(r.plainOutput, c.expected.plainOutput) << msl;
    EXPECT_EQ(r.plainInput, c.expected.plainInput) << msl;
    EXPECT_EQ(r.doubledOutput, c.expected.doubledOutput) << msl;
    EXPECT_EQ(r.doubledInput, c.expected.doubledInput) << msl;
  }
  pass->destroy();
}

TEST(SubpassTranslate, SubpassOutsideThePassIsRejected) {
  IntrusivePtr<QNMTLRenderPass> pass = deferredPass();
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  QNMTLGPUShader gpuShader;
  EXPECT_EQ(translateFragment(kCopyInputs, gpuShader, pass.get(), 2), "");
  EXPECT_GE(log.findPrefix("Compile to MSL failed: subpass 2 is not in a render pass of 2 subpasses"), 0);
  EXPECT_TRUE(gpuShader.inputs.empty());
  pass->destroy();
}

// The vertex and compute models ignore the render pass.
TEST(SubpassTranslate, NonFragmentStagesIgnoreTheRenderPass) {
  IntrusivePtr<QNMTLRenderPass> pass = deferredPass();
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  ASSERT_TRUE(utils->compileGLSL(ShaderStageFlagBit::VERTEX, withPreamble(qn::test::kVertexSource)));
  QNMTLGPUShader gpuShader;
  const std::string msl = MTLUtils::convertSPIRVToMSL(utils->getOutputData(), utils->getOutput().size(),
                                                      ShaderStageFlagBit::VERTEX, &gpuShader, pass.get(), 5);
  EXPECT_FALSE(msl.empty());
  EXPECT_TRUE(gpuShader.outputs.empty());
  pass->destroy();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
