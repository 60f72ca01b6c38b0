// Metal shaders and pipeline states against the host layer: lazy compilation, free vertex-buffer slots,
// vertex descriptors, blend and depth-stencil states, compute pipelines, and the failure paths.
#include "EncodeSupport.h"

#include "metal/HostObject.h"
#include "metal/MTLState.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;

class ShaderTest : public EncodeFixture {};
class PipelineTest : public EncodeFixture {
 protected:
  // Reads the descriptor the platform pipeline was created from, so a test sees what Metal
  // received and not what the back end meant to send. It gives null while no pipeline state
  // exists, which is why callers assert isReady() first.
  const MTLVertexDescriptor* vertexDescriptorOf(QNMTLPipelineState* pso) {
    MTLRenderPipelineState* state = pso->getMTLRenderPipelineState();
    return state ? state->hostDescriptor()->hostVertexDescriptor() : nullptr;
  }
};

// Locations after the shader compacted its inputs (they follow the compiled module, not the declaration).
uint32_t locationOf(const Shader* shader, const std::string& name) {
  // Call this after the shader is translated, or the locations are not yet the compiled ones. A
  // helper that returns a value cannot use the ASSERT macros, so a miss marks the test as failed
  // and carries on with location 0.
  for (const Attribute& a : shader->getAttributes()) {
    if (a.name == name) return a.location;
  }
  ADD_FAILURE() << name << " is not a shader attribute";
  return 0;
}

// a_position takes 8 bytes and a_color 4, both in stream 0, so one vertex is 12 bytes. The fourth
// argument asks for the normalised format and the fifth for per-instance stepping.
const AttributeList kColorAttributes = {attribute("a_position", Format::RG32F, 0, false, false, 0),
                                        attribute("a_color", Format::RGBA8, 0, true, false, 1)};

TEST_F(ShaderTest, CompilesOnceOnFirstUseAndSharesThatTranslation) {
  // The counter covers libraries created so far, so the checks below compare against this baseline
  // and count only what this test adds.
  const long librariesBefore = HostObject::createdCount("MTLLibrary");
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* passA = makeRenderPass({Format::RGBA8});
  // The passes differ in their number of colour attachments. Two pipeline states are therefore
  // needed, while a single shader translation has to serve both.
  QNMTLRenderPass* passB = makeRenderPass({Format::RGBA8, Format::RGBA8});
  QNMTLPipelineState* first = makePipeline(shader, passA, kColorAttributes);
  // Neither initialising the shader nor the graphics pipeline compiles anything.
  EXPECT_EQ(shader->gpuShader(), nullptr);
  EXPECT_EQ(HostObject::createdCount("MTLLibrary"), librariesBefore);

  // This first request does the work: it has the shader translated, then builds the pipeline state
  // from the resulting functions.
  first->getGPUPipelineState(passA);
  ASSERT_TRUE(first->isReady());
  QNMTLGPUShader* record = shader->gpuShader();
  ASSERT_NE(record, nullptr);
  EXPECT_NE(shader->getVertMTLFunction(), nullptr);
  EXPECT_NE(shader->getFragmentMTLFunction(), nullptr);
  // One library for the vertex stage and one for the fragment stage.
  EXPECT_EQ(HostObject::createdCount("MTLLibrary"), librariesBefore + 2);
  // The GLSL text is dropped once it is translated. Nothing can be compiled from it a second time,
  // so later requests must be answered from the kept record.
  for (const ShaderStage& stage : shader->getStages()) EXPECT_TRUE(stage.source.empty());

  QNMTLPipelineState* second = makePipeline(shader, passB, kColorAttributes);
  second->getGPUPipelineState(passB);
  EXPECT_TRUE(second->isReady());
  // Comparing pointers proves reuse: an equal but separately built record would fail here, even
  // though the pass is a different one.
  EXPECT_EQ(shader->getGPUShader(passB, 0), record);
  EXPECT_EQ(second->getGPUPipelineState()->gpuShader, record);
  EXPECT_EQ(HostObject::createdCount("MTLLibrary"), librariesBefore + 2);
}

TEST_F(ShaderTest, VertexBuffersTakeTheSlotsUniformBlocksLeaveFree) {
  // The two blocks occupy vertex buffer slots 0 and 1. Metal has 31 buffer slots for a stage,
  // numbered 0 to 30, so 31 - 2 = 29 stay free for vertex streams.
  const char* vs = R"(
layout(location = 0) in vec2 a_position;
layout(set = 0, binding = 0) uniform A { vec4 a; };
layout(set = 0, binding = 1) uniform B { vec4 b; };
void main() { gl_Position = vec4(a_position, 0.0, 1.0) * a + b; }
)";
  const char* fs = R"(
precision mediump float;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";
  QNMTLShader* shader = makeShader(vs, fs, {attribute("a_position", Format::RG32F)});
  // The free-slot lists are read only after translation, because they depend on which slots the
  // compiled stages use. No render pass is needed for that.
  ASSERT_NE(shader->getGPUShader(nullptr, 0), nullptr);
  const std::vector<uint32_t>& vertexSlots = shader->availableVertexBufferBindingIndices();
  ASSERT_EQ(vertexSlots.size(), 29u);
  // The list runs downwards from 30 to 2. Uniform blocks fill the slots from 0 up while streams
  // take them from the top, so the two meet only when the slots run out.
  EXPECT_EQ(vertexSlots.front(), 30u);
  EXPECT_EQ(vertexSlots.back(), 2u);
  // The fragment shader declares no block, so its list keeps all 31 slots. Each stage has its own
  // set, and the vertex blocks take nothing from it.
  EXPECT_EQ(shader->availableFragmentBufferBindingIndices().size(), 31u);
  // The second argument is the stream number, used as a position in the descending list: stream 0
  // gets slot 30, stream 1 gets slot 29.
  EXPECT_EQ(shader->getAvailableBufferBindingIndex(ShaderStageFlagBit::VERTEX, 0), 30u);
  EXPECT_EQ(shader->getAvailableBufferBindingIndex(ShaderStageFlagBit::VERTEX, 1), 29u);

  LogCapture log{LogCapture::wholeLines()};
  // A refused request returns 0, which is also a real slot number. The log line is what tells a
  // refusal from an answer.
  EXPECT_EQ(shader->getAvailableBufferBindingIndex(ShaderStageFlagBit::COMPUTE, 0), 0u);
  EXPECT_TRUE(log.contains("getAvailableBufferBindingIndex: invalid shader stage 32"));
  // A stream past the free slots is refused rather than read past the list.
  EXPECT_EQ(shader->getAvailableBufferBindingIndex(ShaderStageFlagBit::VERTEX, 29), 0u);
  EXPECT_TRUE(log.contains("exceeds the 29 free buffer slots"));
}

TEST_F(ShaderTest, AFailedShaderStaysFailedAndNeverReportsSuccess) {
  const LogLevel level = logLevel;
  // The success message is logged at INFO. The level has to let it through, or its absence at the
  // end of the test would prove nothing.
  logLevel = LogLevel::INFO;
  LogCapture log{LogCapture::wholeLines()};
  // Only the fragment stage is broken. One bad stage is enough to fail the whole shader, even
  // though its vertex stage compiles in other tests.
  QNMTLShader* shader = makeShader(kColorVS, "void main() { this is not glsl; }", kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  QNMTLPipelineState* pso = makePipeline(shader, pass, kColorAttributes);
  pso->getGPUPipelineState(pass);
  // The failure shows up as a pipeline that is not ready and has no platform state, so callers
  // must check before drawing with it.
  EXPECT_FALSE(pso->isReady());
  EXPECT_EQ(pso->getMTLRenderPipelineState(), nullptr);
  EXPECT_TRUE(log.contains("Can not compile fragment shader: "));
  EXPECT_TRUE(log.contains("this is not glsl"));  // the stage's source follows
  EXPECT_TRUE(log.contains("Failed to create pipeline state, please check if shader/pileinelayout match with each other!"));
  EXPECT_TRUE(shader->hasFailed());

  // Clearing the capture limits the last check to what the two retries log. Both must return null,
  // with or without a pass, and not hand out a half-filled record.
  log.clear();
  EXPECT_EQ(shader->getGPUShader(pass, 0), nullptr);
  EXPECT_EQ(shader->getGPUShader(nullptr, 0), nullptr);
  EXPECT_FALSE(log.contains("compile succeed."));
  logLevel = level;
}

TEST_F(ShaderTest, SuccessIsLoggedAtInfoLevel) {
  const LogLevel level = logLevel;
  logLevel = LogLevel::INFO;
  LogCapture log{LogCapture::wholeLines()};
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  // The shader is translated directly, without a pipeline or a pass, so the message comes from the
  // shader's own success path.
  ASSERT_NE(shader->getGPUShader(nullptr, 0), nullptr);
  EXPECT_TRUE(log.contains("test-shader compile succeed."));
  logLevel = level;
}

// Libraries on this device compile but hold no function (a host test switch), so every stage stops at its
// entry point.
class ShaderWithoutFunctionsTest : public EncodeFixture {
 protected:
  // The switch has to be in the config when the device is created, so this set-up makes the device
  // itself and does not call the fixture's own.
  void SetUp() override {
    MTLHostConfig config;
    config.testLibrariesWithoutFunctions = true;
    createDevice(config);
  }
};

TEST_F(ShaderWithoutFunctionsTest, EachStageReportsItsMissingEntryPoint) {
  struct Case {
    std::vector<ShaderStage> stages;
    const char* message;
  };
  // The GLSL main is looked up as main0 in the translated library. Fragment and compute get
  // shaders of their own, because in the first row the vertex stage already fails and only its
  // message is expected.
  const Case cases[] = {
      {{{ShaderStageFlagBit::VERTEX, kColorVS}, {ShaderStageFlagBit::FRAGMENT, kColorFS}},
       "Can not create vertex function: main0"},
      {{{ShaderStageFlagBit::FRAGMENT, kColorFS}}, "Can not create fragment function: main0"},
      {{{ShaderStageFlagBit::COMPUTE, kComputeCS}}, "Can not create compute function: main0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ShaderInfo info;
    info.name = "entry-point";
    info.stages = c.stages;
    auto* shader = static_cast<QNMTLShader*>(keep(device->createShader(info)));
    // The capture opens after createShader, so the single message counted below comes from the
    // translation request and not from creation.
    LogCapture log{LogCapture::wholeLines()};
    EXPECT_EQ(shader->getGPUShader(nullptr, 0), nullptr);
    EXPECT_TRUE(shader->hasFailed());
    // Exactly one report is expected: a missing function is named once and not repeated by a later
    // step.
    EXPECT_EQ(log.count(c.message), 1);
    EXPECT_TRUE(log.contains("renderer/gfx-metal/MTLShader"));
  }
  // The libraries of the failed stages went at once (the fixture's tear-down checks nothing stays alive).
  EXPECT_EQ(HostObject::liveCount("MTLLibrary"), 0);
}

// A tessellation stage translates and compiles, but the back end has no slot for it.
TEST_F(ShaderTest, StagesOtherThanVertexFragmentAndComputeAreRefused) {
  // This source has to be valid GLSL. A syntax error would also make getGPUShader return null, but
  // for a reason this test is not about.
  constexpr const char* kTessEval = R"(
layout(triangles, equal_spacing, ccw) in;
void main() {
  gl_Position = gl_in[0].gl_Position * gl_TessCoord.x + gl_in[1].gl_Position * gl_TessCoord.y +
                gl_in[2].gl_Position * gl_TessCoord.z;
}
)";
  ShaderInfo info;
  info.name = "tessellation";
  info.stages.push_back({ShaderStageFlagBit::EVALUATION, kTessEval});
  auto* shader = static_cast<QNMTLShader*>(keep(device->createShader(info)));
  LogCapture log{LogCapture::wholeLines()};
  EXPECT_EQ(shader->getGPUShader(nullptr, 0), nullptr);
  EXPECT_TRUE(shader->hasFailed());
  EXPECT_TRUE(log.contains("Shader type not supported yet!"));
  // Refusing the stage must also let go of any library made for it, so none is left alive while
  // the failed shader still exists.
  EXPECT_EQ(HostObject::liveCount("MTLLibrary"), 0);
}

TEST_F(PipelineTest, PacksAttributesOfOneStreamIntoTheHighestFreeSlot) {
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  QNMTLPipelineState* pso = makePipeline(shader, pass, kColorAttributes);
  pso->getGPUPipelineState(pass);
  ASSERT_TRUE(pso->isReady());
  const MTLVertexDescriptor* vd = vertexDescriptorOf(pso);
  ASSERT_NE(vd, nullptr);
  // The locations are looked up after the build, since the shader renumbers its inputs when it is
  // compiled.
  const uint32_t position = locationOf(shader, "a_position");
  const uint32_t color = locationOf(shader, "a_color");
  // Equal locations would make the two groups of checks below read the same descriptor entry, so
  // the test stops here in that case.
  ASSERT_NE(position, color);
  EXPECT_EQ(vd->attribute(position).format, MTLVertexFormatFloat2);
  EXPECT_EQ(vd->attribute(position).offset, 0u);
  EXPECT_EQ(vd->attribute(position).bufferIndex, 30u);
  EXPECT_EQ(vd->attribute(color).format, MTLVertexFormatUChar4Normalized);
  // a_color starts where the 8 bytes of a_position end, and its own 4 bytes bring the stride to
  // 12. Both share slot 30 because they come from one stream.
  EXPECT_EQ(vd->attribute(color).offset, 8u);
  EXPECT_EQ(vd->attribute(color).bufferIndex, 30u);
  EXPECT_EQ(vd->layout(30).stride, 12u);
  EXPECT_EQ(vd->layout(30).stepFunction, MTLVertexStepFunctionPerVertex);
  EXPECT_EQ(vd->layout(30).stepRate, 1u);
  const QNMTLGPUPipelineState* record = pso->getGPUPipelineState();
  ASSERT_EQ(record->vertexBufferBindingInfo.size(), 1u);
  // The pair holds the Metal buffer slot first and the stream second: stream 0 is bound at slot
  // 30. One entry serves both attributes, as it describes a buffer and not an attribute.
  EXPECT_EQ(record->vertexBufferBindingInfo[0], std::make_pair(30u, 0u));
  // makePipeline is given no primitive type or rasteriser settings here, so these are the values a
  // pipeline gets when the caller leaves them out.
  EXPECT_EQ(record->primitiveType, MTLPrimitiveTypeTriangle);
  EXPECT_EQ(record->cullMode, MTLCullModeBack);
  EXPECT_EQ(record->winding, MTLWindingCounterClockwise);
}

TEST_F(PipelineTest, UndeclaredInputsKeepOffsetsAndUnfedAttributesGetDummies) {
  LogCapture log{LogCapture::wholeLines()};
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  // a_extra is not in the shader but still occupies 16 bytes of stream 0; an instanced stream 1 follows.
  const AttributeList inputs = {attribute("a_position", Format::RG32F), attribute("a_extra", Format::RGBA32F),
                                attribute("a_color", Format::RGBA8, 1, true, true)};
  QNMTLPipelineState* pso = makePipeline(shader, pass, inputs);
  pso->getGPUPipelineState(pass);
  ASSERT_TRUE(pso->isReady());
  const MTLVertexDescriptor* vd = vertexDescriptorOf(pso);
  const uint32_t color = locationOf(shader, "a_color");
  // 8 bytes of a_position plus 16 of a_extra. If the unread attribute were skipped, the stride
  // would be 8 and each vertex after the first would be fetched from the wrong place.
  EXPECT_EQ(vd->layout(30).stride, 24u);
  // The second stream takes the next slot down. Offsets are counted for each stream separately, so
  // a_color starts at 0 again and the stride is just its own 4 bytes.
  EXPECT_EQ(vd->attribute(color).bufferIndex, 29u);
  EXPECT_EQ(vd->attribute(color).offset, 0u);
  EXPECT_EQ(vd->layout(29).stride, 4u);
  EXPECT_EQ(vd->layout(29).stepFunction, MTLVertexStepFunctionPerInstance);
  // This has to be checked before the next pipeline is built, because that one logs the warning
  // into the same capture.
  EXPECT_FALSE(log.contains("is missing"));

  // Only the position is fed: the colour becomes a float at offset 0 with a warning.
  QNMTLPipelineState* partial = makePipeline(shader, pass, {attribute("a_position", Format::RG32F)});
  // The shader is shared with the first pipeline and already translated, so the location of
  // a_color found above still holds.
  partial->getGPUPipelineState(pass);
  ASSERT_TRUE(partial->isReady());
  const MTLVertexDescriptor* pvd = vertexDescriptorOf(partial);
  // The dummy needs no buffer of its own. It points at slot 30, where the position stream is
  // bound, and reads the first 4 bytes of each vertex as one float.
  EXPECT_EQ(pvd->attribute(color).format, MTLVertexFormatFloat);
  EXPECT_EQ(pvd->attribute(color).offset, 0u);
  EXPECT_EQ(pvd->attribute(color).bufferIndex, 30u);
  EXPECT_TRUE(log.contains("Attribute a_color is missing, add a dummy data for it."));
}

TEST_F(PipelineTest, InputsMatchingNothingFailTheWholePipeline) {
  LogCapture log{LogCapture::wholeLines()};
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  // A missing input alone is tolerated with a dummy, as the test above shows. Here not one input
  // matches, so there is no stream a dummy could read from.
  QNMTLPipelineState* pso = makePipeline(shader, pass, {attribute("a_other", Format::RG32F)});
  pso->getGPUPipelineState(pass);
  EXPECT_FALSE(pso->isReady());
  EXPECT_EQ(pso->getMTLRenderPipelineState(), nullptr);
  // The same message ends a build whose shader does not compile, so it covers both causes.
  EXPECT_TRUE(log.contains("Failed to create pipeline state, please check if shader/pileinelayout match with each other!"));
}

TEST_F(PipelineTest, AShaderWithoutVertexInputsBuildsWithoutVertexBuffers) {
  const char* fs = R"(
precision mediump float;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 0.0, 0.0, 1.0); }
)";
  QNMTLShader* shader = makeShader(kNoInputVS, fs, {});
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  // An empty input list is not a mismatch when the shader reads no inputs either. The build must
  // succeed, and the binding list then stays empty.
  QNMTLPipelineState* pso = makePipeline(shader, pass, {});
  pso->getGPUPipelineState(pass);
  ASSERT_TRUE(pso->isReady());
  EXPECT_NE(pso->getMTLRenderPipelineState(), nullptr);
  EXPECT_TRUE(pso->getGPUPipelineState()->vertexBufferBindingInfo.empty());
}

TEST_F(PipelineTest, OutOfRangeStreamsAndAttachmentsAreRefused) {
  LogCapture log{LogCapture::wholeLines()};
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  QNMTLPipelineState* pso =
      makePipeline(shader, pass, {attribute("a_position", Format::RG32F, 40), attribute("a_color", Format::RGBA8)});
  // Stream 40 lies beyond the 31 buffer slots. One such attribute refuses the whole pipeline,
  // although a_color would be valid alone.
  pso->getGPUPipelineState(pass);
  EXPECT_FALSE(pso->isReady());
  EXPECT_TRUE(log.contains("reads stream 40 of at most 31"));

  // A subpass reading an input attachment index the pass does not have.
  SubpassInfo subpass;
  subpass.colors = {0};
  subpass.inputs = {5};
  QNMTLRenderPass* odd = makeRenderPass({Format::RGBA8}, Format::UNKNOWN, LoadOp::CLEAR, {subpass});
  // A new shader is used because one that is already translated would return its earlier record
  // for this pass too.
  QNMTLShader* other = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLPipelineState* withInput = makePipeline(other, odd, kColorAttributes);
  withInput->getGPUPipelineState(odd);
  EXPECT_TRUE(log.contains("input attachment 5 is not a colour attachment"));
  // Unlike the stream number above, a bad input attachment is only reported and the pipeline is
  // still built.
  EXPECT_TRUE(withInput->isReady());

  // The index past the colours is the depth-stencil attachment when the pass has one (a deferred lighting
  // pass reads its depth so): no report. Without a depth-stencil attachment it is out of range.
  struct Case {
    Format depth;
    bool reported;
  };
  for (const Case& c : {Case{Format::DEPTH_STENCIL, false}, Case{Format::UNKNOWN, true}}) {
    // Each row has its own capture, so a report from one row cannot count for another or be mixed
    // with the index 5 report above.
    LogCapture quiet{LogCapture::wholeLines()};
    SubpassInfo lighting;
    lighting.colors = {0};
    lighting.inputs = {1};
    QNMTLRenderPass* rp = makeRenderPass({Format::RGBA8}, c.depth, LoadOp::CLEAR, {lighting});
    QNMTLPipelineState* pso = makePipeline(makeShader(kColorVS, kColorFS, kColorAttributes), rp, kColorAttributes);
    pso->getGPUPipelineState(rp);
    EXPECT_TRUE(pso->isReady());
    // The format is printed on failure because nothing else in this loop names the row.
    EXPECT_EQ(quiet.contains("input attachment 1 is not a colour attachment"), c.reported) << static_cast<int>(c.depth);
  }
}

TEST_F(PipelineTest, BlendTargetsMapToColourAttachments) {
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8, Format::RGBA8});
  PipelineStateInfo info;
  info.shader = shader;
  info.renderPass = pass;
  info.inputState.attributes = kColorAttributes;
  BlendTarget plain;
  // Metal's mask bits are red 8, green 4, blue 2 and alpha 1, so these three give 14. The second
  // target sets no mask and gets all four, 15.
  plain.blendColorMask = ColorMask::R | ColorMask::G | ColorMask::B;
  BlendTarget blended;
  blended.blend = 1;
  blended.blendSrc = BlendFactor::SRC_ALPHA;
  blended.blendDst = BlendFactor::ONE_MINUS_SRC_ALPHA;
  // Colour and alpha use different operations, so a mapping that mixed up the two halves would be
  // caught.
  blended.blendEq = BlendOp::SUB;
  blended.blendSrcAlpha = BlendFactor::ONE;
  blended.blendDstAlpha = BlendFactor::ZERO;
  blended.blendAlphaEq = BlendOp::MAX;
  // The position in this list is the colour attachment index: plain applies to attachment 0,
  // blended to attachment 1.
  info.blendState.targets = {plain, blended};
  info.blendState.isA2C = 1;
  auto* pso = static_cast<QNMTLPipelineState*>(keep(device->createPipelineState(info)));
  pso->getGPUPipelineState(pass);
  ASSERT_TRUE(pso->isReady());
  const MTLRenderPipelineDescriptor* d = pso->getMTLRenderPipelineState()->hostDescriptor();
  EXPECT_TRUE(d->alphaToCoverageEnabled());
  EXPECT_FALSE(d->colorAttachment(0).blendingEnabled);
  EXPECT_EQ(d->colorAttachment(0).writeMask, 14u);
  EXPECT_EQ(d->colorAttachment(0).pixelFormat, MTLPixelFormatRGBA8Unorm);
  EXPECT_TRUE(d->colorAttachment(1).blendingEnabled);
  EXPECT_EQ(d->colorAttachment(1).writeMask, 15u);
  EXPECT_EQ(d->colorAttachment(1).sourceRGBBlendFactor, MTLBlendFactorSourceAlpha);
  EXPECT_EQ(d->colorAttachment(1).destinationRGBBlendFactor, MTLBlendFactorOneMinusSourceAlpha);
  EXPECT_EQ(d->colorAttachment(1).rgbBlendOperation, MTLBlendOperationSubtract);
  EXPECT_EQ(d->colorAttachment(1).alphaBlendOperation, MTLBlendOperationMax);
}

TEST_F(PipelineTest, DepthStencilStateFollowsTheRenderPass) {
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* colorOnly = makeRenderPass({Format::RGBA8});
  QNMTLPipelineState* none = makePipeline(shader, colorOnly, kColorAttributes);
  none->getGPUPipelineState(colorOnly);
  ASSERT_TRUE(none->isReady());
  // Without a depth-stencil attachment no state object is built and both stencil references stay
  // 0, whatever the info asks for by default.
  EXPECT_EQ(none->getMTLDepthStencilState(), nullptr);
  EXPECT_EQ(none->getGPUPipelineState()->stencilRefFront, 0u);
  EXPECT_EQ(none->getGPUPipelineState()->stencilRefBack, 0u);

  QNMTLRenderPass* withDepth = makeRenderPass({Format::RGBA8}, Format::DEPTH_STENCIL);
  PipelineStateInfo info;
  info.shader = shader;
  info.renderPass = withDepth;
  info.inputState.attributes = kColorAttributes;
  // Metal has no switch for the depth test. A test that is off becomes a comparison that passes
  // for each fragment, which keeps depth writes possible.
  info.depthStencilState.depthTest = 0;
  info.depthStencilState.depthWrite = 1;
  info.depthStencilState.stencilTestFront = 1;
  info.depthStencilState.stencilFuncFront = ComparisonFunc::EQUAL;
  info.depthStencilState.stencilPassOpFront = StencilOp::REPLACE;
  info.depthStencilState.stencilReadMaskFront = 0x0F;
  // Both references are set although only the front test is on. They are kept in the pipeline
  // record, not in the descriptor, because Metal takes them on the encoder.
  info.depthStencilState.stencilRefFront = 7;
  info.depthStencilState.stencilRefBack = 9;
  auto* pso = static_cast<QNMTLPipelineState*>(keep(device->createPipelineState(info)));
  pso->getGPUPipelineState(withDepth);
  ASSERT_TRUE(pso->isReady());
  ASSERT_NE(pso->getMTLDepthStencilState(), nullptr);
  const MTLDepthStencilDescriptor* ds = pso->getMTLDepthStencilState()->hostDescriptor();
  EXPECT_EQ(ds->depthCompareFunction(), MTLCompareFunctionAlways);
  EXPECT_TRUE(ds->depthWriteEnabled());
  ASSERT_NE(ds->frontFaceStencil(), nullptr);
  EXPECT_EQ(ds->frontFaceStencil()->stencilCompareFunction(), MTLCompareFunctionEqual);
  EXPECT_EQ(ds->frontFaceStencil()->depthStencilPassOperation(), MTLStencilOperationReplace);
  EXPECT_EQ(ds->frontFaceStencil()->readMask(), 0x0Fu);
  // The back test was not enabled, so that face has no stencil descriptor, yet its reference 9 is
  // still recorded below.
  EXPECT_EQ(ds->backFaceStencil(), nullptr);
  EXPECT_EQ(pso->getGPUPipelineState()->stencilRefFront, 7u);
  EXPECT_EQ(pso->getGPUPipelineState()->stencilRefBack, 9u);
  const MTLRenderPipelineDescriptor* d = pso->getMTLRenderPipelineState()->hostDescriptor();
  // The format packs depth and stencil together, so both attachment formats of the pipeline must
  // name it.
  EXPECT_EQ(d->depthAttachmentPixelFormat(), MTLPixelFormatDepth32Float_Stencil8);
  EXPECT_EQ(d->stencilAttachmentPixelFormat(), MTLPixelFormatDepth32Float_Stencil8);
}

TEST_F(PipelineTest, ComputePipelinesAreBuiltAtInitialisation) {
  ShaderInfo shaderInfo;
  shaderInfo.name = "compute";
  shaderInfo.stages.push_back({ShaderStageFlagBit::COMPUTE, kComputeCS});
  auto* shader = static_cast<QNMTLShader*>(keep(device->createShader(shaderInfo)));
  PipelineStateInfo info;
  info.shader = shader;
  info.bindPoint = PipelineBindPoint::COMPUTE;
  // Creation alone builds the compute state. There is no render pass to wait for, so no
  // getGPUPipelineState(pass) call follows, and the shader is translated at this point too.
  auto* pso = static_cast<QNMTLPipelineState*>(keep(device->createPipelineState(info)));
  ASSERT_NE(pso->getMTLComputePipelineState(), nullptr);
  EXPECT_EQ(pso->getGPUPipelineState()->mtlComputePipelineState, pso->getMTLComputePipelineState());
  ASSERT_NE(shader->gpuShader(), nullptr);
  // Metal is given the threadgroup size at dispatch, so the record has to carry the local size, 8
  // by 4 here.
  EXPECT_EQ(shader->gpuShader()->workGroupSize[0], 8u);
  EXPECT_EQ(shader->gpuShader()->workGroupSize[1], 4u);
}

TEST_F(PipelineTest, ComputePipelinesWithoutAComputeFunctionAreRefused) {
  struct Case {
    const char* name;
    std::vector<ShaderStage> stages;
  };
  // A compute function can be missing because the shader has no compute stage or because that
  // stage failed to compile. Both end with the same refusal.
  const Case cases[] = {
      {"graphics shader", {{ShaderStageFlagBit::VERTEX, kColorVS}, {ShaderStageFlagBit::FRAGMENT, kColorFS}}},
      {"compute shader that does not compile", {{ShaderStageFlagBit::COMPUTE, "void main() { not glsl; }"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderInfo shaderInfo;
    shaderInfo.name = c.name;
    shaderInfo.stages = c.stages;
    Shader* shader = keep(device->createShader(shaderInfo));
    PipelineStateInfo info;
    info.shader = shader;
    info.bindPoint = PipelineBindPoint::COMPUTE;
    // The capture opens before createPipelineState, since compute pipelines are built there and
    // the refusal is logged there.
    LogCapture log{LogCapture::wholeLines()};
    auto* pso = static_cast<QNMTLPipelineState*>(keep(device->createPipelineState(info)));
    EXPECT_EQ(pso->getMTLComputePipelineState(), nullptr);
    EXPECT_EQ(pso->getGPUPipelineState()->mtlComputePipelineState, nullptr);
    EXPECT_TRUE(log.contains("Create compute pipeline failed: the shader has no compute function"));
  }
  EXPECT_EQ(HostObject::liveCount("MTLComputePipelineState"), 0);
}

TEST_F(PipelineTest, PointFillIsDrawnAsLines) {
  struct Case {
    PolygonMode mode;
    MTLTriangleFillMode fill;
    bool warned;
  };
  // Metal fills triangles or draws their edges and has no point mode. LINE and POINT end in the
  // same fill mode, and the warning is what separates them.
  const Case cases[] = {
      {PolygonMode::FILL, MTLTriangleFillModeFill, false},
      {PolygonMode::LINE, MTLTriangleFillModeLines, false},
      {PolygonMode::POINT, MTLTriangleFillModeLines, true},
  };
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    PipelineStateInfo info;
    info.shader = shader;
    info.renderPass = pass;
    info.inputState.attributes = kColorAttributes;
    info.rasterizerState.polygonMode = c.mode;
    auto* pso = static_cast<QNMTLPipelineState*>(keep(device->createPipelineState(info)));
    // Opening the capture after creation shows that the fill mode is translated when the pipeline
    // is first built for a pass.
    LogCapture log{LogCapture::wholeLines()};
    pso->getGPUPipelineState(pass);
    ASSERT_TRUE(pso->isReady());
    EXPECT_EQ(pso->getGPUPipelineState()->fillMode, c.fill);
    EXPECT_EQ(log.contains("Metal doesn't support PolygonMode::POINT, translate to PolygonMode::LINE."), c.warned);
  }
}

TEST_F(PipelineTest, DestroyedPlatformObjectsWaitForTheirFrame) {
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kColorAttributes);
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  PipelineStateInfo info;
  info.shader = shader;
  info.renderPass = pass;
  info.inputState.attributes = kColorAttributes;
  PipelineState* pso = device->createPipelineState(info);
  // The test holds its own reference instead of using keep(), because it must choose the moment
  // the pipeline is destroyed and released.
  pso->addRef();
  static_cast<QNMTLPipelineState*>(pso)->getGPUPipelineState(pass);
  const long live = HostObject::liveCount("MTLRenderPipelineState");
  ASSERT_GE(live, 1);
  // The slot is read before destroy(), since that is the frame the platform objects will be queued
  // under.
  const uint8_t slot = static_cast<uint8_t>(device->currentFrameIndex());
  pso->destroy();
  pso->release();
  // Released only when the frame slot's completion runs.
  EXPECT_EQ(HostObject::liveCount("MTLRenderPipelineState"), live);
  // At least one is enough here, because the same slot may hold other objects as well.
  EXPECT_GE(QNMTLGPUGarbageCollectionPool::getInstance()->pending(slot), 1u);
  finishFrame();
  EXPECT_EQ(HostObject::liveCount("MTLRenderPipelineState"), live - 1);
}

}  // namespace
}  // namespace gfx
}  // namespace qn
