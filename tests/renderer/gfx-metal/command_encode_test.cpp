// The Metal command buffer against the host layer's recorded draws: cached encoder state, scissor clamping,
// draw forms and counters, indirect and emulated draws, descriptor binding, queries and dispatches.
//
// Caching is observed through the recorded state: a value sent to the platform encoder behind the wrapper's
// back stays in force when the wrapper is asked for the value it already sent, and is replaced otherwise.
#include <cmath>
#include <cstring>
#include <limits>

#include "EncodeSupport.h"

#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLQueue.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;

// Records passes, draws and dispatches through the Metal command buffer and compares them with
// what the host layer noted for each. The base fixture builds a small scene of pass, target,
// shader, pipeline and buffers; derived fixtures replace parts of it for instancing, descriptors
// or a device that fails on purpose. State is noted at the moment of a draw, so a test changes
// some state, draws, and then reads the last record. Most tests end by checking that the host's
// validation counted nothing. The tests for older GPUs tear the default device down and rebuild
// the scene on another configuration.
const AttributeList kInputs = {attribute("a_position", Format::RG32F, 0, false, false, 0),
                               attribute("a_color", Format::RGBA8, 0, true, false, 1)};
constexpr uint32_t kStride = 12;  // RG32F + RGBA8

// Holds one complete drawable scene in plain pointers. The fixture's cleanup list owns the
// objects, so overwriting a pointer with a new object leaks nothing.
class CommandEncodeTest : public EncodeFixture {
 protected:
  void SetUp() override {
    EncodeFixture::SetUp();
    buildScene(PrimitiveMode::TRIANGLE_LIST);
  }

  // The order follows the dependencies: the framebuffer needs the pass and the target, the
  // pipeline needs the shader and the pass. It can be called again after the device was replaced,
  // provided destroyAll() ran on the old device first.
  void buildScene(PrimitiveMode primitive) {
    pass = makeRenderPass({Format::RGBA8});
    target = makeTexture(Format::RGBA8, 120, 120);
    fbo = makeFramebuffer(pass, {target});
    shader = makeShader(kColorVS, kColorFS, kInputs);
    pipeline = makePipeline(shader, pass, kInputs, primitive);
    vertices = makeBuffer(BufferUsageBit::VERTEX, kStride * 64, kStride);
    // There are 64 indices of 2 bytes; the stride of 2 is what makes draws use the 16-bit index
    // type.
    indices = makeBuffer(BufferUsageBit::INDEX, 2 * 64, 2);
    ia = makeInputAssembler(kInputs, {vertices}, indices);
  }

  // Starts a new recording and opens its first pass, so the draw counters begin at zero again. A
  // test that wants a second pass in the same recording calls beginRenderPass itself.
  void beginPass(const Rect& area = Rect{0, 0, 120, 120}) {
    cmdBuff()->begin();
    const Color clear{0.F, 0.F, 0.F, 1.F};
    cmdBuff()->beginRenderPass(pass, fbo, area, &clear, 1.F, 0);
  }
  void bindAndDraw(const DrawInfo& info) {
    cmdBuff()->bindPipelineState(pipeline);
    cmdBuff()->bindInputAssembler(ia);
    cmdBuff()->draw(info);
  }
  // Leaving the instance count at 0 still draws: the platform then gets one instance.
  static DrawInfo vertexDraw(uint32_t count, uint32_t instances = 0) {
    DrawInfo info;
    info.vertexCount = count;
    info.instanceCount = instances;
    return info;
  }
  // Null when nothing was drawn. Callers dereference it directly only where a draw is sure to have
  // been recorded.
  const MTLHostDrawRecord* lastDraw() const {
    auto all = draws();
    return all.empty() ? nullptr : all.back();
  }

  QNMTLRenderPass* pass{nullptr};
  Texture* target{nullptr};
  Framebuffer* fbo{nullptr};
  QNMTLShader* shader{nullptr};
  QNMTLPipelineState* pipeline{nullptr};
  Buffer* vertices{nullptr};
  Buffer* indices{nullptr};
  InputAssembler* ia{nullptr};
};

// Exact comparison is right here, because the numbers are passed through unchanged and not
// computed.
bool sameViewport(const MTLViewport& a, const MTLViewport& b) {
  return a.originX == b.originX && a.originY == b.originY && a.width == b.width && a.height == b.height &&
         a.znear == b.znear && a.zfar == b.zfar;
}

TEST_F(CommandEncodeTest, UnchangedStateIsNotSentAgain) {
  beginPass();
  bindAndDraw(vertexDraw(3));
  // Differs from each viewport the test sends through the wrapper, so finding it in a record
  // proves that the wrapper sent nothing after it.
  const MTLViewport behind{1, 2, 3, 4, 0, 1};

  // Viewport: the same value again is skipped, a new one is sent.
  Viewport viewport;
  viewport.width = 60;
  viewport.height = 60;
  cmdBuff()->setViewport(viewport);
  // The wrapper still believes 60 by 60 is in force. When asked for that again it sends nothing,
  // and the draw sees this value instead.
  platformEncoder()->setViewport(behind);
  cmdBuff()->setViewport(viewport);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_TRUE(sameViewport(lastDraw()->viewport, behind));
  // A change in one field is enough for the whole viewport to be sent.
  viewport.width = 61;
  cmdBuff()->setViewport(viewport);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->viewport.width, 61.0);

  // Blend colour.
  cmdBuff()->setBlendConstants(Color{0.25F, 0.5F, 0.75F, 1.F});
  // The value 9 lies outside the colour asked for, so it can only come from this direct call.
  platformEncoder()->setBlendColorRed(9, 9, 9, 9);
  cmdBuff()->setBlendConstants(Color{0.25F, 0.5F, 0.75F, 1.F});
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->blendColor[0], 9.F);

  // Depth bias within the tolerance counts as unchanged; infinities are always sent.
  cmdBuff()->setDepthBias(1.0000001F, 0.F, 0.F);
  platformEncoder()->setDepthBias(5, 5, 5);
  // As a float, 1.0000001 is the next value above 1.0, about 0.00000012 away. The wrapper takes
  // the two as equal, so the 5 set directly stays.
  cmdBuff()->setDepthBias(1.0F, 0.F, 0.F);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->depthBias, 5.F);
  // All three parts change here, which also shows that clamp and slope each arrive in their own
  // place.
  cmdBuff()->setDepthBias(1.5F, 0.25F, 2.F);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->depthBias, 1.5F);
  EXPECT_EQ(lastDraw()->depthBiasClamp, 0.25F);
  EXPECT_EQ(lastDraw()->slopeScale, 2.F);
  const float inf = std::numeric_limits<float>::infinity();
  cmdBuff()->setDepthBias(inf, 0.F, 0.F);
  platformEncoder()->setDepthBias(5, 5, 5);
  // Infinity minus infinity is NaN, so a difference cannot show the two to be equal. The repeated
  // value therefore has to be sent and replaces the 5.
  cmdBuff()->setDepthBias(inf, 0.F, 0.F);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_TRUE(std::isinf(lastDraw()->depthBias));

  // Pipeline state and the vertex buffer: rebinding the same objects sends nothing.
  platformEncoder()->setCullMode(MTLCullModeFront);
  // A bind that went through would set the pipeline's own cull mode; front culling survives only
  // if the repeated bind is skipped.
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->cullMode, MTLCullModeFront);
  auto* platformVertices = static_cast<QNMTLBuffer*>(vertices)->mtlBuffer();
  // Slot 30 is the last of Metal's 31 buffer slots, 0 to 30, and vertex stream 0 sits there. The
  // offset of one vertex, 12 bytes, marks the direct call: had the draw bound the buffer again,
  // the offset would be back at 0.
  platformEncoder()->setVertexBuffer(platformVertices, kStride, 30);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->vertex.buffers.at(30).offset, kStride);

  cmdBuff()->endRenderPass();
  // The host counts each breach of the platform's usage rules. A total above zero fails the test
  // and prints the last message.
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(CommandEncodeTest, ANewPassStartsWithEmptyCaches) {
  beginPass();
  bindAndDraw(vertexDraw(3));
  cmdBuff()->endRenderPass();
  // Same pipeline and buffers in the next pass: they must reach the new encoder.
  cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 120, 120}, std::vector<Color>{Color{}}.data(), 1.F, 0);
  // The pass was opened without a new begin(), so both passes lie in one command buffer but have
  // separate encoders. A cache carried over from the first encoder would skip these binds and
  // leave the second one without a pipeline or vertices.
  bindAndDraw(vertexDraw(6));
  const MTLHostDrawRecord* draw = lastDraw();
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->pipeline.get(), pipeline->getMTLRenderPipelineState());
  EXPECT_EQ(draw->vertex.buffers.count(30), 1u);
  EXPECT_EQ(draw->vertexCount, 6u);
  cmdBuff()->endRenderPass();
  // One draw from each pass: the list covers the whole command buffer.
  EXPECT_EQ(draws().size(), 2u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// The target is 120 by 120. A rectangle from 50 with a width of 100 would end at 150 and is cut to
// 120 - 50 = 70. One that starts at 130 is moved to 120 with a width of 0, while its height stays.
// One that starts at -10 with a width of 30 ends at 20, so it becomes 0 with a width of 20.
TEST_F(CommandEncodeTest, ScissorsAreCutAtTheRenderTarget) {
  struct Case {
    Rect in;
    MTLScissorRect out;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
      {{50, 50, 100, 100}, {50, 50, 70, 70}},
      {{0, 0, 500, 120}, {0, 0, 120, 120}},
      {{130, 10, 20, 20}, {120, 10, 0, 20}},   // starts beyond the right edge: empty
      {{10, 125, 20, 20}, {10, 120, 20, 0}},   // starts below the bottom edge: empty
      {{-10, 0, 30, 10}, {0, 0, 20, 10}},      // a negative origin does not wrap
  };
  beginPass();
  bindAndDraw(vertexDraw(3));
  for (const Case& c : cases) {
    cmdBuff()->setScissor(c.in);
    // The scissor is read from a draw record, so each case needs a draw of its own.
    cmdBuff()->draw(vertexDraw(3));
    const MTLScissorRect s = lastDraw()->scissor;
    EXPECT_EQ(s.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(s.y, c.out.y) << c.in.x << "," << c.in.y;
    EXPECT_EQ(s.width, c.out.width) << c.in.x << "," << c.in.y;
    EXPECT_EQ(s.height, c.out.height) << c.in.x << "," << c.in.y;
  }
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// Per-vertex position and colour on stream 0, a per-instance offset on stream 1.
constexpr const char* kInstancedVS = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_offset;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = a_color;
  gl_Position = vec4(a_position + a_offset, 0.0, 1.0);
}
)";
// The first two attributes are copied from kInputs, which is defined earlier in this same source
// and is therefore already initialized.
const AttributeList kInstancedInputs = {kInputs[0], kInputs[1], attribute("a_offset", Format::RG32F, 1, false, true, 2)};
// One RG32F offset per instance: two floats of 4 bytes.
constexpr uint32_t kInstanceStride = 8;

class InstancedDrawTest : public CommandEncodeTest {
 protected:
  // Skips the scene building of the direct base class and makes only the device, because
  // buildInstancedScene() builds the scene itself and one test first swaps the device.
  void SetUp() override { EncodeFixture::SetUp(); }

  // A scene whose pipeline reads a per-vertex and a per-instance stream; finds their buffer slots.
  void buildInstancedScene() {
    // Supplies the pass, target, vertices and indices; the shader, pipeline and input assembler
    // are then replaced by instanced ones.
    buildScene(PrimitiveMode::TRIANGLE_LIST);
    shader = makeShader(kInstancedVS, kColorFS, kInstancedInputs);
    pipeline = makePipeline(shader, pass, kInstancedInputs);
    instanceData = makeBuffer(BufferUsageBit::VERTEX, kInstanceStride * 16, kInstanceStride);
    ia = makeInputAssembler(kInstancedInputs, {vertices, instanceData}, indices);
    // The pass is left open with pipeline and buffers bound, so the tests can draw at once and
    // have to end the pass themselves.
    beginPass();
    cmdBuff()->bindPipelineState(pipeline);
    cmdBuff()->bindInputAssembler(ia);
    const QNMTLGPUPipelineState* record = pipeline->getGPUPipelineState();
    ASSERT_NE(record, nullptr);
    // Each entry maps a buffer slot to its vertex stream. The conditional expression picks the
    // field to assign: stream 0 gives vertexSlot, the other stream gives instanceSlot.
    for (const auto& binding : record->vertexBufferBindingInfo) {
      (binding.second == 0 ? vertexSlot : instanceSlot) = binding.first;
    }
    // Both fields start at 0, so they also stay equal, and fail here, when the pipeline recorded
    // no bindings.
    ASSERT_NE(vertexSlot, instanceSlot);
  }
  NSUInteger streamOffset(const MTLHostDrawRecord* draw, uint32_t slot) const {
    auto it = draw->vertex.buffers.find(slot);
    // A slot without a buffer gives the largest possible value, which cannot be mistaken for a
    // real offset of 0.
    return it == draw->vertex.buffers.end() ? ~NSUInteger(0) : it->second.offset;
  }

  Buffer* instanceData{nullptr};
  uint32_t vertexSlot{0};
  uint32_t instanceSlot{0};
};

// One draw and the record it should lead to. The fields up to firstInstance go into the DrawInfo;
// the rest is compared with what the host noted.
struct BaseDrawCase {
  const char* name;
  uint32_t vertexCount, firstVertex, indexCount, firstIndex;
  int32_t vertexOffset;
  uint32_t instanceCount, firstInstance;
  // Expected record.
  MTLHostDrawKind kind;
  // An instanceCount of 0 is expected here as 1.
  NSUInteger instances;
  NSInteger baseVertex;
  NSUInteger baseInstance;
  // Byte offsets of the two streams, 0 where the platform takes the bases as arguments of the
  // draw.
  NSUInteger vertexStreamOffset, instanceStreamOffset;
};

DrawInfo drawOf(const BaseDrawCase& c) {
  DrawInfo info;
  info.vertexCount = c.vertexCount;
  info.firstVertex = c.firstVertex;
  info.indexCount = c.indexCount;
  info.firstIndex = c.firstIndex;
  info.vertexOffset = c.vertexOffset;
  info.instanceCount = c.instanceCount;
  info.firstInstance = c.firstInstance;
  return info;
}

// In the first case 6 vertices from vertex 4 with 2 instances from instance 3 give a vertex start
// of 4 and a base instance of 3. For an indexed draw vertexOffset becomes the base vertex, and the
// sign is kept: -2 arrives as -2. Without indices vertexOffset is ignored.
TEST_F(InstancedDrawTest, VertexOffsetAndFirstInstanceBecomeBaseVertexAndBaseInstance) {
  buildInstancedScene();
  using K = MTLHostDrawKind;
  const BaseDrawCase cases[] = {
      {"instanced from instance 3", 6, 4, 0, 0, 0, 2, 3, K::Primitives, 2, 0, 3, 0, 0},
      {"first instance without an instance count", 3, 0, 0, 0, 0, 0, 2, K::Primitives, 1, 0, 2, 0, 0},
      {"vertexOffset means nothing without indices", 3, 0, 0, 0, 5, 0, 0, K::Primitives, 1, 0, 0, 0, 0},
      {"indexed with a vertex offset", 0, 0, 6, 5, 4, 0, 0, K::IndexedPrimitives, 1, 4, 0, 0, 0},
      {"negative vertex offset and a first instance", 0, 0, 3, 0, -2, 2, 1, K::IndexedPrimitives, 2, -2, 1, 0, 0},
      {"plain indexed", 0, 0, 3, 2, 0, 0, 0, K::IndexedPrimitives, 1, 0, 0, 0, 0},
  };
  for (const BaseDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = draws().size();
    cmdBuff()->draw(drawOf(c));
    // The record must be new, otherwise the checks below would read the draw of the case before.
    ASSERT_EQ(draws().size(), before + 1);
    const MTLHostDrawRecord* d = lastDraw();
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->instanceCount, c.instances);
    EXPECT_EQ(d->baseVertex, c.baseVertex);
    EXPECT_EQ(d->baseInstance, c.baseInstance);
    if (c.kind == K::Primitives) {
      EXPECT_EQ(d->vertexStart, c.firstVertex);
      EXPECT_EQ(d->vertexCount, c.vertexCount);
    } else {
      EXPECT_EQ(d->indexCount, c.indexCount);
      EXPECT_EQ(d->indexType, MTLIndexTypeUInt16);
      // Metal takes the start of the indices in bytes: a firstIndex of 5 with 2-byte indices gives
      // 10.
      EXPECT_EQ(d->indexBufferOffset, NSUInteger(c.firstIndex) * 2);
    }
    // The streams stay where the input assembler put them; the platform applies the bases.
    EXPECT_EQ(streamOffset(d, vertexSlot), c.vertexStreamOffset);
    EXPECT_EQ(streamOffset(d, instanceSlot), c.instanceStreamOffset);
  }
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(InstancedDrawTest, GPUsWithoutBaseDrawsMoveTheStreamsInstead) {
  // The objects belong to the default device, so they go first, then the device. Only then can a
  // device with another feature set take its place.
  destroyAll();
  destroyDevice();
  MTLHostConfig config;
  // Metal offers base-vertex and base-instance draws on iOS from GPU family 3 on, so a family 2
  // device has to take the other path.
  config.highestFeatureSet = MTLFeatureSet_iOS_GPUFamily2_v2;
  createDevice(config);
  buildInstancedScene();
  using K = MTLHostDrawKind;
  // The offsets turn into bytes on the streams: vertexOffset 4 is 4 * 12 = 48 on the vertex
  // stream, firstInstance 2 is 2 * 8 = 16 on the instance stream. The plain draw comes last on
  // purpose, as the streams must return to 0 after the earlier cases moved them.
  const BaseDrawCase cases[] = {
      {"indexed with both offsets", 0, 0, 6, 1, 4, 3, 2, K::IndexedPrimitives, 3, 0, 0, 4 * kStride, 2 * kInstanceStride},
      {"instanced from instance 3", 6, 0, 0, 0, 0, 2, 3, K::Primitives, 2, 0, 0, 0, 3 * kInstanceStride},
      {"plain draw returns the streams to their start", 3, 0, 0, 0, 0, 0, 0, K::Primitives, 1, 0, 0, 0, 0},
  };
  for (const BaseDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = draws().size();
    cmdBuff()->draw(drawOf(c));
    ASSERT_EQ(draws().size(), before + 1);
    const MTLHostDrawRecord* d = lastDraw();
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->instanceCount, c.instances);
    // The bases must be 0 here. Passing them along with moved streams would apply each offset
    // twice.
    EXPECT_EQ(d->baseVertex, 0);
    EXPECT_EQ(d->baseInstance, 0u);
    EXPECT_EQ(streamOffset(d, vertexSlot), c.vertexStreamOffset);
    EXPECT_EQ(streamOffset(d, instanceSlot), c.instanceStreamOffset);
  }

  // A stream cannot start before its buffer: refused with a log line, nothing recorded.
  LogCapture log{LogCapture::wholeLines()};
  // Two vertices before the start would be -2 * 12 = -24 bytes, an offset that a buffer binding
  // cannot express.
  DrawInfo negative;
  negative.indexCount = 3;
  negative.vertexOffset = -2;
  const size_t before = draws().size();
  cmdBuff()->draw(negative);
  EXPECT_EQ(draws().size(), before);
  EXPECT_TRUE(log.contains("negative vertexOffset (-2)"));
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// A list makes one triangle from each 3 elements, so 7 give 2 and the odd one is dropped. A strip
// of n elements makes n - 2, so 5 indices give 3, and with 3 instances 9. For a strip of 1 or 2
// the result must be 0: 1 - 2 in unsigned arithmetic would wrap to a huge number.
TEST_F(CommandEncodeTest, CountersFollowThePrimitiveType) {
  struct Case {
    PrimitiveMode mode;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t instances;
    uint32_t triangles;
  };
  const Case cases[] = {
      {PrimitiveMode::TRIANGLE_STRIP, 0, 5, 3, 9},
      {PrimitiveMode::TRIANGLE_LIST, 7, 0, 0, 2},
      {PrimitiveMode::TRIANGLE_LIST, 6, 0, 4, 8},
      {PrimitiveMode::LINE_LIST, 6, 0, 0, 0},
      {PrimitiveMode::TRIANGLE_STRIP, 2, 0, 0, 0},  // fewer than three vertices: no triangle, no wrap
      {PrimitiveMode::TRIANGLE_STRIP, 1, 0, 5, 0},
      {PrimitiveMode::TRIANGLE_LIST, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Labels a failure with one number: the mode times 1000 plus the element count.
    SCOPED_TRACE(static_cast<int>(c.mode) * 1000 + c.vertexCount + c.indexCount);
    // The primitive type belongs to the pipeline, so each case makes one; the shader, pass and
    // input assembler of the scene are shared.
    QNMTLPipelineState* pso = makePipeline(shader, pass, kInputs, c.mode);
    beginPass();
    cmdBuff()->bindPipelineState(pso);
    cmdBuff()->bindInputAssembler(ia);
    DrawInfo info;
    info.vertexCount = c.vertexCount;
    info.indexCount = c.indexCount;
    info.instanceCount = c.instances;
    cmdBuff()->draw(info);
    cmdBuff()->endRenderPass();
    cmdBuff()->end();
    // Each round expects exactly 1, so begin() has to start the counters over.
    EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 1u);
    // The counter takes instanceCount as it was given. A draw with 0 therefore adds no instances,
    // although its triangles are counted once: 7 list vertices with 0 instances give 2 triangles.
    EXPECT_EQ(cmdBuff()->getNumInstances(), c.instances);
    EXPECT_EQ(cmdBuff()->getNumTris(), c.triangles);
  }

  // A draw of nothing records nothing but still counts as a draw call.
  beginPass();
  const size_t before = draws().size();
  bindAndDraw(DrawInfo());
  EXPECT_EQ(draws().size(), before);
  EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 1u);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(CommandEncodeTest, WithoutAUsablePipelineNothingIsDrawn) {
  beginPass();
  // Only the input assembler is bound, so the first draw has no pipeline at all. The second has
  // one that cannot be built.
  cmdBuff()->bindInputAssembler(ia);
  cmdBuff()->draw(vertexDraw(3));
  // The shader reads a_position and a_color, and this pipeline offers neither of them.
  QNMTLPipelineState* broken = makePipeline(shader, pass, {attribute("a_nothing", Format::RG32F)});
  {
    LogCapture log{LogCapture::wholeLines()};
    cmdBuff()->bindPipelineState(broken);
    cmdBuff()->draw(vertexDraw(3));
  }
  EXPECT_TRUE(draws().empty());
  // A draw refused for want of a pipeline is not counted, in contrast to an empty draw with a good
  // pipeline, which is.
  EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 0u);
  cmdBuff()->endRenderPass();
}

// Depth-stencil states cannot be made on this device (a host test switch), so a pipeline for a pass with depth
// gets its render pipeline state and then fails.
class HalfBuiltPipelineTest : public CommandEncodeTest {
 protected:
  // Replaces the inherited set-up completely, because the switch has to be in the configuration
  // from which the device is made.
  void SetUp() override {
    MTLHostConfig config;
    config.testFailDepthStencilStateCreation = true;
    createDevice(config);
    buildScene(PrimitiveMode::TRIANGLE_LIST);
  }
};

TEST_F(HalfBuiltPipelineTest, APipelineMissingItsDepthStencilStateDrawsNothingAndKeepsNothing) {
  QNMTLRenderPass* depthPass = makeRenderPass({Format::RGBA8}, Format::DEPTH_STENCIL);
  Texture* depth = makeTexture(Format::DEPTH_STENCIL, 120, 120);
  // Shares the colour target with the scene's own framebuffer and adds a depth texture to it.
  Framebuffer* depthFbo = makeFramebuffer(depthPass, {target}, depth);
  QNMTLPipelineState* halfBuilt = makePipeline(shader, depthPass, kInputs);
  cmdBuff()->begin();
  const Color clear{0.F, 0.F, 0.F, 1.F};
  cmdBuff()->beginRenderPass(depthPass, depthFbo, Rect{0, 0, 120, 120}, &clear, 1.F, 0);
  // Taken before the first bind, so that a render pipeline state left behind by a failed attempt
  // would raise the number.
  const long renderStates = HostObject::liveCount("MTLRenderPipelineState");
  LogCapture log{LogCapture::wholeLines()};
  // Every bind tries again; none may leave a render pipeline state behind or let a draw through.
  for (int bind = 0; bind < 3; ++bind) {
    cmdBuff()->bindPipelineState(halfBuilt);
    cmdBuff()->bindInputAssembler(ia);
    cmdBuff()->draw(vertexDraw(3));
  }
  // One message for each of the 3 binds: a failure is not remembered, and each bind starts a full
  // new attempt.
  EXPECT_EQ(log.count("Failed to create MTLDepthStencilState."), 3);
  EXPECT_FALSE(halfBuilt->isReady());
  // The render state was made before the depth-stencil state failed, so it must be given up again.
  // Otherwise a half-built pipeline would look usable.
  EXPECT_EQ(halfBuilt->getMTLRenderPipelineState(), nullptr);
  EXPECT_EQ(halfBuilt->getMTLDepthStencilState(), nullptr);
  // The record kept for encoding has a pointer of its own, which must be cleared as well or it
  // would name a released object.
  EXPECT_EQ(halfBuilt->getGPUPipelineState()->mtlRenderPipelineState, nullptr);
  EXPECT_EQ(HostObject::liveCount("MTLRenderPipelineState"), renderStates);
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 0u);
  cmdBuff()->endRenderPass();

  // A pass without depth needs no depth-stencil state: the same shader draws there.
  beginPass();
  bindAndDraw(vertexDraw(3));
  // The failed binds recorded nothing, so this is the only draw.
  EXPECT_EQ(draws().size(), 1u);
  cmdBuff()->endRenderPass();
}

TEST_F(CommandEncodeTest, IndirectDrawsUseThePlatformArguments) {
  // Room for two commands laid out as DrawInfo, with the size of one command as the stride.
  Buffer* indirect = makeBuffer(BufferUsageBit::INDIRECT, sizeof(DrawInfo) * 2, sizeof(DrawInfo));
  // Both commands give vertices and no indices, so the draw is a non-indexed one even though the
  // input assembler has an index buffer.
  const DrawInfo commands[] = {vertexDraw(3, 1), vertexDraw(6, 2)};
  indirect->update(commands, sizeof(commands));
  InputAssembler* indirectIA = makeInputAssembler(kInputs, {vertices}, indices, indirect);
  beginPass();
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->bindInputAssembler(indirectIA);
  // The argument is empty because the numbers come from the indirect buffer. Without such a buffer
  // the same call would record nothing.
  cmdBuff()->draw(DrawInfo());
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(lastDraw()->kind, MTLHostDrawKind::PrimitivesIndirect);
  // The draw refers to the platform buffer itself; the arguments were not read out and passed as
  // plain numbers.
  EXPECT_EQ(lastDraw()->indirectBuffer.get(), static_cast<QNMTLBuffer*>(indirect)->mtlBuffer());
  EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 1u);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(CommandEncodeTest, IndirectDrawsAreEmulatedWithoutPlatformSupport) {
  destroyAll();
  destroyDevice();
  MTLHostConfig config;
  config.highestFeatureSet = 0;  // GPU family 0: no indirect draws
  createDevice(config);
  // Makes sure the test exercises the emulation; with platform support the checks below would
  // describe the wrong path.
  ASSERT_FALSE(device->isIndirectDrawSupported());
  buildScene(PrimitiveMode::TRIANGLE_LIST);

  Buffer* indirect = makeBuffer(BufferUsageBit::INDIRECT, sizeof(DrawInfo) * 2, sizeof(DrawInfo));
  DrawInfo first;
  first.indexCount = 6;
  first.firstIndex = 3;
  DrawInfo second;
  second.indexCount = 3;
  second.instanceCount = 2;
  const DrawInfo commands[] = {first, second};
  indirect->update(commands, sizeof(commands));
  InputAssembler* indirectIA = makeInputAssembler(kInputs, {vertices}, indices, indirect);
  beginPass();
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->bindInputAssembler(indirectIA);
  // With no indirect draws on the platform, the command buffer turns each stored command into an
  // ordinary draw.
  cmdBuff()->draw(DrawInfo());
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0]->kind, MTLHostDrawKind::IndexedPrimitives);
  EXPECT_EQ(recorded[0]->indexCount, 6u);
  // The first command starts at index 3, and 3 indices of 2 bytes are 6 bytes.
  EXPECT_EQ(recorded[0]->indexBufferOffset, 6u);
  EXPECT_EQ(recorded[1]->indexCount, 3u);
  EXPECT_EQ(recorded[1]->instanceCount, 2u);
  // Each emulated command counts as a draw call of its own.
  EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 2u);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// A scene whose fragment stage reads a uniform block and a texture from set 0. The set, binding
// and names declared here have to agree with those in kTexturedFS. The descriptor set is created
// empty, and each test decides what to bind to it.
class DescriptorEncodeTest : public CommandEncodeTest {
 protected:
  void SetUp() override {
    // Goes straight to the device set-up, since buildScene() would make a pipeline without the
    // layout and resources needed here.
    EncodeFixture::SetUp();
    pass = makeRenderPass({Format::RGBA8});
    target = makeTexture(Format::RGBA8, 120, 120);
    fbo = makeFramebuffer(pass, {target});
    UniformBlock material;
    material.set = 0;
    material.binding = 0;
    material.name = "Material";
    material.members.push_back({"tint", Type::FLOAT4, 1});
    material.count = 1;
    UniformSamplerTexture texture;
    texture.set = 0;
    texture.binding = 1;
    texture.name = "mainTexture";
    texture.type = Type::SAMPLER2D;
    texture.count = 1;
    shader = makeShader(kColorVS, kTexturedFS, kInputs, {material}, {texture});

    DescriptorSetLayoutInfo layoutInfo;
    DescriptorSetLayoutBinding buffer;
    buffer.binding = 0;
    // A dynamic buffer takes its offset when the set is bound, so bindDescriptorSet is passed one
    // offset for it.
    buffer.descriptorType = DescriptorType::DYNAMIC_UNIFORM_BUFFER;
    buffer.count = 1;
    buffer.stageFlags = ShaderStageFlagBit::FRAGMENT;
    DescriptorSetLayoutBinding sampled;
    sampled.binding = 1;
    sampled.descriptorType = DescriptorType::SAMPLER_TEXTURE;
    sampled.count = 1;
    sampled.stageFlags = ShaderStageFlagBit::FRAGMENT;
    // The entries stand in the order of their binding numbers, 0 then 1.
    layoutInfo.bindings = {buffer, sampled};
    setLayout = keep(device->createDescriptorSetLayout(layoutInfo));
    PipelineLayoutInfo pipelineLayoutInfo;
    pipelineLayoutInfo.setLayouts = {setLayout};
    pipelineLayout = keep(device->createPipelineLayout(pipelineLayoutInfo));
    pipeline = makePipeline(shader, pass, kInputs, PrimitiveMode::TRIANGLE_LIST, pipelineLayout);
    vertices = makeBuffer(BufferUsageBit::VERTEX, kStride * 64, kStride);
    // No index buffer: these tests draw by vertex count.
    indices = nullptr;
    ia = makeInputAssembler(kInputs, {vertices});
    DescriptorSetInfo setInfo;
    setInfo.layout = setLayout;
    set = keep(device->createDescriptorSet(setInfo));
  }

  const QNMTLGPUSamplerBlock* samplerBlock() {
    // Returns the first entry at once, which is enough because the shader declares a single
    // sampler. The pointer leads into the shader's own map, so it is good only while the shader
    // lives.
    for (const auto& entry : shader->gpuShader()->samplers) return &entry.second;
    return nullptr;
  }
  // The slot is looked up and not assumed, because shader translation assigns it. The key is made
  // of set 0 and binding 0.
  uint32_t materialSlot() { return shader->gpuShader()->blocks.at(resourceKey(0, 0)).mappedBinding; }

  DescriptorSetLayout* setLayout{nullptr};
  PipelineLayout* pipelineLayout{nullptr};
  DescriptorSet* set{nullptr};
};

TEST_F(DescriptorEncodeTest, BoundResourcesReachTheirSlotsWithDynamicOffsets) {
  Buffer* uniforms = makeBuffer(BufferUsageBit::UNIFORM, 1024, 1024);
  Texture* sampledTexture = makeTexture(Format::RGBA8, 4, 4);
  // The sampler is asked from the device and not created for the test, so it does not go through
  // keep().
  Sampler* sampler = device->getSampler(SamplerInfo());
  set->bindBuffer(0, uniforms);
  set->bindTexture(1, sampledTexture);
  set->bindSampler(1, sampler);
  set->update();

  beginPass();
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->bindInputAssembler(ia);
  // The buffer is 1024 bytes long, so the offsets 256 and 512 used here both lie inside it.
  const uint32_t offsets[] = {256};
  cmdBuff()->bindDescriptorSet(0, set, 1, offsets);
  cmdBuff()->draw(vertexDraw(3));
  const MTLHostDrawRecord* d = lastDraw();
  ASSERT_NE(d, nullptr);
  const MTLHostBufferBinding& binding = d->fragment.buffers.at(materialSlot());
  EXPECT_EQ(binding.buffer.get(), static_cast<QNMTLBuffer*>(uniforms)->mtlBuffer());
  EXPECT_EQ(binding.offset, 256u);
  const QNMTLGPUSamplerBlock* block = samplerBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(d->fragment.textures.at(block->textureBinding).get(),
            static_cast<QNMTLTexture*>(sampledTexture)->getMTLTexture());
  // Texture and sampler share one descriptor binding but have separate slots in Metal, so each is
  // looked up through its own number.
  EXPECT_EQ(d->fragment.samplers.at(block->samplerBinding).get(),
            static_cast<QNMTLSampler*>(sampler)->getMTLSamplerState());

  // Later draws run the descriptor binding again, but unchanged bindings stay away from the encoder.
  platformEncoder()->setFragmentBuffer(static_cast<QNMTLBuffer*>(vertices)->mtlBuffer(), 0, materialSlot());
  // Setting null empties the texture slot behind the wrapper's back, and the vertex buffer already
  // stands in for the uniform one. If the next draw sent its bindings again, both would be put
  // right; that they are not shows the cache at work.
  platformEncoder()->setFragmentTexture(nullptr, block->textureBinding);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->fragment.buffers.at(materialSlot()).buffer.get(),
            static_cast<QNMTLBuffer*>(vertices)->mtlBuffer());
  EXPECT_EQ(lastDraw()->fragment.textures.count(block->textureBinding), 0u);

  // A new dynamic offset moves the buffer on the next draw.
  const uint32_t moved[] = {512};
  cmdBuff()->bindDescriptorSet(0, set, 1, moved);
  cmdBuff()->draw(vertexDraw(3));
  // The buffer is the same and only the offset changed from 256 to 512, so the cache must compare
  // offsets as well as buffers.
  EXPECT_EQ(lastDraw()->fragment.buffers.at(materialSlot()).offset, 512u);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(DescriptorEncodeTest, EntriesSetBackToNullClearTheirSlots) {
  BufferInfo bufferInfo;
  bufferInfo.usage = BufferUsageBit::UNIFORM;
  bufferInfo.memUsage = MemoryUsageBit::DEVICE;
  bufferInfo.size = 256;
  bufferInfo.stride = 256;
  Buffer* uniforms = device->createBuffer(bufferInfo);  // freed by this test, mid-recording
  ASSERT_NE(uniforms, nullptr);
  // The buffer stays out of keep() because the test destroys it midway, and the cleanup would do
  // so a second time. This reference is the one released below.
  uniforms->addRef();
  Texture* sampledTexture = makeTexture(Format::RGBA8, 4, 4);
  Sampler* sampler = device->getSampler(SamplerInfo());
  set->bindBuffer(0, uniforms);
  set->bindTexture(1, sampledTexture);
  set->bindSampler(1, sampler);
  set->update();

  beginPass();
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->bindInputAssembler(ia);
  const uint32_t offsets[] = {0};
  cmdBuff()->bindDescriptorSet(0, set, 1, offsets);
  cmdBuff()->draw(vertexDraw(3));
  const QNMTLGPUSamplerBlock* block = samplerBlock();
  ASSERT_NE(block, nullptr);
  // The slots must be filled at this point, or finding them empty later would prove nothing.
  ASSERT_EQ(lastDraw()->fragment.buffers.count(materialSlot()), 1u);
  ASSERT_EQ(lastDraw()->fragment.textures.count(block->textureBinding), 1u);

  // Unbind everything, then destroy the buffer before the next draw.
  set->bindBuffer(0, nullptr);
  set->bindTexture(1, nullptr);
  set->bindSampler(1, nullptr);
  // The set stays bound to the command buffer and is not bound again; the next draw has to pick up
  // this update by itself.
  set->update();
  const QNMTLGPUDescriptorSet* gpuSet = static_cast<QNMTLDescriptorSet*>(set)->gpuDescriptorSet();
  // These are the entries from which a draw takes its bindings. None may keep a pointer, as the
  // buffer is destroyed next.
  for (const QNMTLGPUDescriptor& descriptor : gpuSet->gpuDescriptors) {
    EXPECT_EQ(descriptor.buffer, nullptr);
    EXPECT_EQ(descriptor.texture, nullptr);
    EXPECT_EQ(descriptor.sampler, nullptr);
  }
  // From here an old pointer in the set or in the encoder's cache would lead to a freed object.
  uniforms->destroy();
  uniforms->release();

  LogCapture log{LogCapture::wholeLines()};
  cmdBuff()->draw(vertexDraw(3));
  const MTLHostDrawRecord* d = lastDraw();
  // It is not enough to skip a null entry: the encoder still holds the resources of the previous
  // draw, so each of the three slots must be cleared explicitly.
  EXPECT_EQ(d->fragment.buffers.count(materialSlot()), 0u);
  EXPECT_EQ(d->fragment.textures.count(block->textureBinding), 0u);
  EXPECT_EQ(d->fragment.samplers.count(block->samplerBinding), 0u);
  EXPECT_TRUE(log.contains(" at set 0 binding 0 is not bounded."));
  EXPECT_TRUE(log.contains(" at set 0 binding 1 is not bounded."));

  // A sampler alone is completed with the default texture, not with the one bound before.
  set->bindSampler(1, sampler);
  set->update();
  cmdBuff()->draw(vertexDraw(3));
  d = lastDraw();
  EXPECT_EQ(d->fragment.textures.at(block->textureBinding).get(), QNMTLTexture::getDefaultTexture()->getMTLTexture());
  EXPECT_EQ(d->fragment.samplers.at(block->samplerBinding).get(),
            static_cast<QNMTLSampler*>(sampler)->getMTLSamplerState());
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(DescriptorEncodeTest, MissingDescriptorsAreLoggedPerBinding) {
  // Created before the draw, because the missing bindings are reported while drawing.
  LogCapture log{LogCapture::wholeLines()};
  beginPass();
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->bindInputAssembler(ia);
  // The set has its layout but nothing bound to it, and no dynamic offsets are passed either.
  cmdBuff()->bindDescriptorSet(0, set);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(draws().size(), 1u);  // the draw goes on without them
  // The names are the ones shader translation recorded for the bindings.
  EXPECT_EQ(log.count("Buffer binding "), 1);
  EXPECT_TRUE(log.contains(" at set 0 binding 0 is not bounded."));
  // The combined binding lacks both texture and sampler, yet it gives a single line.
  EXPECT_EQ(log.count("Sampler binding "), 1);
  EXPECT_TRUE(log.contains(" at set 0 binding 1 is not bounded."));
  cmdBuff()->endRenderPass();
}

// A pipeline for a pass without a depth-stencil attachment has no depth format and says nothing about it; a
// pass with one gets its format (and the stencil format for a combined one).
TEST_F(CommandEncodeTest, PipelinesTakeTheirPassesDepthFormatAndPassesWithoutOneAreNotReported) {
  // One row per kind of depth attachment, with the two formats the pipeline descriptor should then
  // carry.
  struct Row {
    Format depth;
    bool hasDepth;
    bool hasStencil;
  };
  for (const Row& row : {Row{Format::UNKNOWN, false, false}, Row{Format::DEPTH, true, false},
                         Row{Format::DEPTH_STENCIL, true, true}}) {
    SCOPED_TRACE(static_cast<int>(row.depth));
    // A new capture for each row, so that the count at the end belongs to this pipeline alone.
    LogCapture log{LogCapture::wholeLines()};
    QNMTLRenderPass* withDepth = makeRenderPass({Format::RGBA8}, row.depth);
    QNMTLPipelineState* pso = makePipeline(shader, withDepth, kInputs);
    ASSERT_NE(pso, nullptr);
    // Asks for the pipeline's state for this pass directly; no command buffer or draw is needed.
    // The checks for readiness come after it.
    pso->getGPUPipelineState(withDepth);
    ASSERT_TRUE(pso->isReady());
    ASSERT_NE(pso->getMTLRenderPipelineState(), nullptr);
    const MTLRenderPipelineDescriptor* d = pso->getMTLRenderPipelineState()->hostDescriptor();
    // MTLPixelFormatInvalid is how a Metal descriptor says that an attachment is absent, so the
    // comparison yields whether the pipeline has one.
    EXPECT_EQ(d->depthAttachmentPixelFormat() != MTLPixelFormatInvalid, row.hasDepth);
    EXPECT_EQ(d->stencilAttachmentPixelFormat() != MTLPixelFormatInvalid, row.hasStencil);
    EXPECT_EQ(log.count("Invalid pixel format"), 0);
  }
}

// The render-graph pipeline binds its per-phase set at 3; a device whose binding mapping lists three set
// indices (this fixture's) still keeps it, and its block reaches its slot beside the pass set's. An index
// past the four sets the engine uses is refused with its line.
TEST_F(CommandEncodeTest, TheFourthDescriptorSetReachesItsSlotsAndLaterIndicesAreRefused) {
  // One block is in the first set and one in the last of the four, both at binding 0, so only the
  // set number tells them apart.
  static constexpr const char* kPhaseFS = R"(
precision mediump float;
layout(location = 0) in vec4 v_color;
layout(set = 0, binding = 0) uniform Pass { vec4 exposure; };
layout(set = 3, binding = 0) uniform Phase { vec4 lightColor; };
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color * exposure * lightColor; }
)";
  // Builds the description of a block with a single vec4 member at binding 0; only the set and the
  // names vary.
  auto block = [](uint32_t set, const char* name, const char* member) {
    UniformBlock b;
    b.set = set;
    b.binding = 0;
    b.name = name;
    b.members.push_back({member, Type::FLOAT4, 1});
    b.count = 1;
    return b;
  };
  QNMTLShader* phaseShader = makeShader(kColorVS, kPhaseFS, kInputs, {block(0, "Pass", "exposure"), block(3, "Phase", "lightColor")});
  DescriptorSetLayoutBinding uniform;
  uniform.binding = 0;
  uniform.descriptorType = DescriptorType::UNIFORM_BUFFER;
  uniform.count = 1;
  uniform.stageFlags = ShaderStageFlagBit::FRAGMENT;
  DescriptorSetLayoutInfo layoutInfo;
  layoutInfo.bindings = {uniform};
  DescriptorSetLayout* layout = keep(device->createDescriptorSetLayout(layoutInfo));
  PipelineLayoutInfo pipelineLayoutInfo;
  // A set's index is its place in this list, so four entries are needed to reach set 3. The shader
  // uses nothing from sets 1 and 2, and the same layout serves for all of them.
  pipelineLayoutInfo.setLayouts = {layout, layout, layout, layout};
  PipelineState* pso =
      makePipeline(phaseShader, pass, kInputs, PrimitiveMode::TRIANGLE_LIST, keep(device->createPipelineLayout(pipelineLayoutInfo)));
  Buffer* passBuffer = makeBuffer(BufferUsageBit::UNIFORM, 256, 256);
  Buffer* phaseBuffer = makeBuffer(BufferUsageBit::UNIFORM, 256, 256);
  DescriptorSet* passSet = keep(device->createDescriptorSet({layout}));
  DescriptorSet* phaseSet = keep(device->createDescriptorSet({layout}));
  passSet->bindBuffer(0, passBuffer);
  passSet->update();
  phaseSet->bindBuffer(0, phaseBuffer);
  phaseSet->update();

  // Starts after the objects are made, so the counts below cover only binding and drawing.
  LogCapture log{LogCapture::wholeLines()};
  beginPass();
  cmdBuff()->bindPipelineState(pso);
  cmdBuff()->bindInputAssembler(ia);
  cmdBuff()->bindDescriptorSet(0, passSet);
  cmdBuff()->bindDescriptorSet(3, phaseSet);
  // The same set is offered once more at an index that is too high. The call must leave the
  // binding at 3 as it is.
  cmdBuff()->bindDescriptorSet(4, phaseSet);
  cmdBuff()->draw(vertexDraw(3));
  cmdBuff()->endRenderPass();
  // The record can still be read after the pass has ended, because it belongs to the command
  // buffer.
  const MTLHostDrawRecord* d = lastDraw();
  ASSERT_NE(d, nullptr);
  // The slots come from the translated shader. If the key left out the set, both blocks would
  // share one entry and one of the buffers would be missed.
  const auto& blocks = phaseShader->gpuShader()->blocks;
  EXPECT_EQ(d->fragment.buffers.at(blocks.at(resourceKey(0, 0)).mappedBinding).buffer.get(),
            static_cast<QNMTLBuffer*>(passBuffer)->mtlBuffer());
  EXPECT_EQ(d->fragment.buffers.at(blocks.at(resourceKey(3, 0)).mappedBinding).buffer.get(),
            static_cast<QNMTLBuffer*>(phaseBuffer)->mtlBuffer());
  EXPECT_EQ(log.count("descriptor set index 3 out of range"), 0);
  // Both blocks found their buffers, so neither is reported as missing.
  EXPECT_EQ(log.count("is not bounded"), 0);
  EXPECT_EQ(log.count("QNMTLCommandBuffer: descriptor set index 4 out of range."), 1);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(CommandEncodeTest, OcclusionQueriesStopAtThePoolCapacity) {
  QueryPoolInfo info;
  // With room for a single query, the second one already meets a full pool.
  info.maxQueryObjects = 1;
  auto* pool = static_cast<QNMTLQueryPool*>(keep(device->createQueryPool(info)));
  beginPass();
  cmdBuff()->bindPipelineState(pipeline);
  cmdBuff()->bindInputAssembler(ia);
  // The 7 is an id chosen by the caller, not a position: the first query writes its result at
  // offset 0 whatever its id.
  cmdBuff()->beginQuery(pool, 7);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->visibilityMode, MTLVisibilityResultModeBoolean);
  EXPECT_EQ(lastDraw()->visibilityOffset, 0u);
  cmdBuff()->endQuery(pool, 7);
  cmdBuff()->draw(vertexDraw(3));
  // Ending the query must switch counting off again, or this draw would still be added to its
  // result.
  EXPECT_EQ(lastDraw()->visibilityMode, MTLVisibilityResultModeDisabled);
  ASSERT_EQ(pool->getIdList().size(), 1u);

  // The pool is full: neither call changes anything.
  cmdBuff()->beginQuery(pool, 8);
  cmdBuff()->draw(vertexDraw(3));
  EXPECT_EQ(lastDraw()->visibilityMode, MTLVisibilityResultModeDisabled);
  cmdBuff()->endQuery(pool, 8);
  // The refused id 8 leaves no trace in the list, so position 0 still belongs to id 7.
  EXPECT_EQ(pool->getIdList(), std::vector<uint32_t>{7});
  // Emptying the list gives the pool its room back.
  cmdBuff()->resetQueryPool(pool);
  EXPECT_TRUE(pool->getIdList().empty());
  cmdBuff()->endRenderPass();
}

TEST_F(CommandEncodeTest, DispatchUsesTheWorkGroupSizeAndClosesItsEncoder) {
  ShaderInfo shaderInfo;
  shaderInfo.name = "compute";
  shaderInfo.stages.push_back({ShaderStageFlagBit::COMPUTE, kComputeCS});
  UniformStorageBuffer storage;
  storage.set = 0;
  storage.binding = 0;
  storage.name = "Data";
  storage.count = 1;
  // The block is declared as a storage buffer, not a uniform one, to agree with Data in
  // kComputeCS.
  shaderInfo.buffers.push_back(storage);
  Shader* compute = keep(device->createShader(shaderInfo));
  DescriptorSetLayoutInfo layoutInfo;
  DescriptorSetLayoutBinding binding;
  binding.binding = 0;
  binding.descriptorType = DescriptorType::STORAGE_BUFFER;
  binding.count = 1;
  binding.stageFlags = ShaderStageFlagBit::COMPUTE;
  layoutInfo.bindings = {binding};
  DescriptorSetLayout* layout = keep(device->createDescriptorSetLayout(layoutInfo));
  PipelineLayoutInfo pipelineLayoutInfo;
  pipelineLayoutInfo.setLayouts = {layout};
  PipelineLayout* pipelineLayout = keep(device->createPipelineLayout(pipelineLayoutInfo));
  PipelineStateInfo info;
  info.shader = compute;
  info.pipelineLayout = pipelineLayout;
  // Marks the pipeline as a compute one. It therefore needs no render pass, vertex inputs or
  // primitive type.
  info.bindPoint = PipelineBindPoint::COMPUTE;
  PipelineState* pso = keep(device->createPipelineState(info));
  // 64 elements of 16 bytes. With 8 groups of 8 threads in x, the shader's index runs from 0 to 63
  // and stays inside the buffer.
  Buffer* data = makeBuffer(BufferUsageBit::STORAGE, 16 * 64, 16);
  DescriptorSetInfo setInfo;
  setInfo.layout = layout;
  DescriptorSet* set = keep(device->createDescriptorSet(setInfo));
  set->bindBuffer(0, data);
  set->update();

  // No render pass is opened, since Metal allows only one active encoder on a command buffer and
  // the compute encoder needs that place.
  cmdBuff()->begin();
  cmdBuff()->bindPipelineState(pso);
  // Binding a compute pipeline is what opens the encoder; the descriptor set and the dispatch then
  // use it.
  EXPECT_TRUE(cmdBuff()->computeEncoder().isActive());
  cmdBuff()->bindDescriptorSet(0, set);
  DispatchInfo dispatch;
  dispatch.groupCountX = 8;
  dispatch.groupCountY = 1;
  dispatch.groupCountZ = 1;
  cmdBuff()->dispatch(dispatch);
  // The dispatch ends the encoder, which leaves the command buffer free for another one.
  EXPECT_FALSE(cmdBuff()->computeEncoder().isActive());
  auto dispatches = platformCommandBuffer()->hostDispatches();
  ASSERT_EQ(dispatches.size(), 1u);
  // These three come from the local size in the shader, 8 by 4 by 1. The group counts from
  // DispatchInfo are passed separately, as the threadgroups below.
  EXPECT_EQ(dispatches[0]->threadsPerThreadgroup.width, 8u);
  EXPECT_EQ(dispatches[0]->threadsPerThreadgroup.height, 4u);
  EXPECT_EQ(dispatches[0]->threadsPerThreadgroup.depth, 1u);
  EXPECT_EQ(dispatches[0]->threadgroups.width, 8u);
  ASSERT_EQ(dispatches[0]->bindings.buffers.size(), 1u);
  EXPECT_EQ(dispatches[0]->bindings.buffers.begin()->second.buffer.get(), static_cast<QNMTLBuffer*>(data)->mtlBuffer());

  // Dispatching again without rebinding the pipeline has no encoder: logged, nothing recorded.
  LogCapture log{LogCapture::wholeLines()};
  cmdBuff()->dispatch(dispatch);
  EXPECT_TRUE(log.contains("dispatch without a bound compute pipeline"));
  // Still the one dispatch from before: the refused call must not add a record.
  EXPECT_EQ(platformCommandBuffer()->hostDispatches().size(), 1u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(CommandEncodeTest, UnsupportedStateCallsLogTheirMessages) {
  // These calls have no counterpart here, so a log line is all that can be seen of them.
  LogCapture log{LogCapture::wholeLines()};
  beginPass();
  cmdBuff()->setLineWidth(2.F);
  cmdBuff()->setDepthBound(0.F, 1.F);
  cmdBuff()->setStencilWriteMask(StencilFace::FRONT, 1);
  cmdBuff()->setStencilCompareMask(StencilFace::FRONT, 1, 1);
  EXPECT_TRUE(log.contains("Metal doesn't support setting line width."));
  EXPECT_TRUE(log.contains("Metal doesn't support setting depth bound."));
  EXPECT_TRUE(log.contains("Don't support change stencil write mask here."));
  EXPECT_TRUE(log.contains("Don't support change stencil compare mask here."));
  // The captured lines also carry the path of the source that logged them, so a message can be
  // traced to the command buffer.
  EXPECT_TRUE(log.contains("renderer/gfx-metal/MTLCommandBuffer"));
  cmdBuff()->endRenderPass();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
