/*
 * Clears a rectangle of the current subpass's colour attachments by drawing two triangles, which
 * works inside a pass that is already open and for areas smaller than the target. clearRenderArea
 * maps the requested attachments to shader outputs, finds or builds a matching pipeline, then sets
 * the viewport, scissor, vertices and colours and draws. Pipelines are cached in a map for one
 * device at a time and stay there until releaseClearPipelines runs or another device clears. The
 * encoder is left with the clear's own state, so the caller must bind its pipeline, viewport and
 * scissor again before drawing.
 */
#include "renderer/gfx-metal/MTLClear.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/Log.h"
#include "metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace qn {
namespace gfx {
namespace MTLUtils {

namespace {

// Positions arrive in clip space already, so no matrix is needed. With z and w both 1, the depth
// after the divide is 1.
constexpr const char* kVertexSource =
    "\n            layout(location = 0) in vec2 a_position;\n            void main() {\n"
    "                gl_Position = vec4(a_position, 1.0, 1.0);\n            }\n    ";

// Owns both objects; destroyPipeline must be called before an entry is dropped, as there is no
// destructor to free them.
struct ClearPipeline {
  Shader* shader{nullptr};
  PipelineState* pipeline{nullptr};
  uint32_t outputs{0};
};

// Keyed by the device, the render pass's hash, the subpass whose outputs the clear writes and the mask of those
// outputs. Used only by the thread that records command buffers.
using ClearKey = std::tuple<const QNMTLDevice*, uint32_t, uint32_t, uint32_t>;
std::map<ClearKey, ClearPipeline>& clearPipelines() {
  // The map itself is not destroyed at exit, so its entries are freed only through
  // releaseClearPipelines, which has to run while the device is still alive.
  static auto* pipelines = new std::map<ClearKey, ClearPipeline>();
  return *pipelines;
}

// One output per colour of the current subpass. Output 0 reads u_color; output i reads u_color<i>, so that
// every cleared attachment gets its own colour.
std::string fragmentSource(uint32_t outputs) {
  // For two outputs the block holds u_color and u_color1, and main copies them to o_color0 and
  // o_color1. The members are consecutive vec4 values, which is the layout clearRenderArea fills
  // with four floats per output. At least one output is assumed, since o_color0 is written
  // unconditionally.
  std::string source =
      "\n            precision mediump float;\n            layout(set = 0, binding = 0) uniform Color {\n"
      "                vec4 u_color;\n";
  for (uint32_t i = 1; i < outputs; ++i) source += "                vec4 u_color" + std::to_string(i) + ";\n";
  source += "            };\n    ";
  for (uint32_t i = 0; i < outputs; ++i) {
    source += "\n layout(location = " + std::to_string(i) + ") out vec4 o_color" + std::to_string(i) + ";";
  }
  source += "\nvoid main() {\n    o_color0 = u_color;\n";
  for (uint32_t i = 1; i < outputs; ++i) {
    source += "    o_color" + std::to_string(i) + " = u_color" + std::to_string(i) + ";\n";
  }
  source += "}";
  return source;
}

ClearPipeline buildPipeline(QNMTLDevice* device, QNMTLRenderPass* renderPass, uint32_t subpass, uint32_t outputs,
                            uint32_t outMask) {
  ClearPipeline result;
  result.outputs = outputs;

  ShaderInfo shaderInfo;
  shaderInfo.name = "Clear Render Area";
  shaderInfo.stages.push_back({ShaderStageFlagBit::VERTEX, kVertexSource});
  shaderInfo.stages.push_back({ShaderStageFlagBit::FRAGMENT, fragmentSource(outputs)});
  Attribute position;
  position.name = "a_position";
  position.format = Format::RG32F;
  position.stream = 0;
  position.location = 0;
  shaderInfo.attributes.push_back(position);
  UniformBlock block;
  block.set = 0;
  block.binding = 0;
  block.name = "Color";
  block.members.push_back({"u_color", Type::FLOAT4, 1});
  // The names and their order must match the block written by fragmentSource.
  for (uint32_t i = 1; i < outputs; ++i) block.members.push_back({"u_color" + std::to_string(i), Type::FLOAT4, 1});
  block.count = 1;
  shaderInfo.blocks.push_back(block);
  result.shader = device->createShader(shaderInfo);
  // A failed shader returns an entry with a null pipeline, which clearRenderArea checks for before
  // drawing.
  if (!result.shader) return result;

  PipelineStateInfo info;
  info.shader = result.shader;
  info.renderPass = renderPass;
  info.inputState.attributes.push_back(position);
  info.depthStencilState.depthTest = 0;
  // The far plane goes into the depth as the pass begins; a later subpass finds the depth its first wrote.
  info.depthStencilState.depthWrite =
      subpass == 0 && renderPass->getDepthStencilAttachment().format != Format::UNKNOWN ? 1 : 0;
  info.depthStencilState.depthFunc = ComparisonFunc::ALWAYS;
  info.depthStencilState.stencilTestFront = 0;
  info.depthStencilState.stencilTestBack = 0;
  info.blendState.targets.assign(std::max<uint32_t>(outputs, 1), BlendTarget());
  // The shader writes all outputs, so the colour mask is what protects attachments that are not
  // being cleared. With three outputs and a mask of 5, outputs 0 and 2 are written and output 1
  // keeps its contents.
  for (uint32_t i = 0; i < outputs; ++i) {
    info.blendState.targets[i].blendColorMask = (outMask >> i) & 1U ? ColorMask::ALL : ColorMask::NONE;
  }
  info.primitive = PrimitiveMode::TRIANGLE_LIST;
  info.bindPoint = PipelineBindPoint::GRAPHICS;
  info.subpass = subpass;
  result.pipeline = device->createPipelineState(info);
  if (result.pipeline) static_cast<QNMTLPipelineState*>(result.pipeline)->getGPUPipelineState(nullptr);
  return result;
}

// The pipeline goes before the shader it was built from. Resetting the entry makes a second call
// harmless.
void destroyPipeline(ClearPipeline& entry) {
  if (entry.pipeline) {
    entry.pipeline->destroy();
    delete entry.pipeline;
  }
  if (entry.shader) {
    entry.shader->destroy();
    delete entry.shader;
  }
  entry = ClearPipeline();
}

}  // namespace

uint32_t clearPipelineCount() { return static_cast<uint32_t>(clearPipelines().size()); }

// After this the next clear builds its pipelines afresh.
void releaseClearPipelines() {
  for (auto& entry : clearPipelines()) destroyPipeline(entry.second);
  clearPipelines().clear();
}

void clearRenderArea(QNMTLDevice* device, MTLRenderCommandEncoder* encoder, QNMTLRenderPass* renderPass,
                     const Rect& area, const Color* colors, uint32_t clearMask) {
  // The size list must not be empty because its first entry is read below for the viewport and the
  // coordinates.
  if (!device || !encoder || !renderPass || renderPass->getRenderTargetSizes().empty()) return;

  // Pipelines of another device hold that device's objects.
  auto& pipelines = clearPipelines();
  // Checking the first key is enough: the map is emptied whenever the device changes, so its keys
  // share one device.
  if (!pipelines.empty() && std::get<0>(pipelines.begin()->first) != device) releaseClearPipelines();

  const auto colorCount = static_cast<uint32_t>(renderPass->getColorAttachments().size());
  const SubpassInfoList& subpasses = renderPass->getSubpasses();
  std::vector<uint32_t> outputAttachments;
  uint32_t current = 0;
  // Without subpasses, output i is simply colour attachment i.
  if (subpasses.empty()) {
    for (uint32_t i = 0; i < colorCount; ++i) outputAttachments.push_back(i);
  } else {
    // An index past the end falls back to the last subpass. The list is not empty here, so
    // subtracting 1 cannot wrap.
    current = std::min<uint32_t>(renderPass->getCurrentSubpassIndex(), static_cast<uint32_t>(subpasses.size()) - 1);
    outputAttachments = subpasses[current].colors;
  }
  const auto outputs = static_cast<uint32_t>(outputAttachments.size());
  if (outputs == 0) return;
  uint32_t outMask = 0;
  // Turns a mask over attachments into a mask over outputs. If the subpass writes attachments 2
  // and 0 in that order, a clearMask of 4 selects attachment 2, which is output 0, and gives an
  // outMask of 1.
  for (uint32_t i = 0; i < outputs && i < 32; ++i) {
    const uint32_t attachment = outputAttachments[i];
    if (attachment < 32 && ((clearMask >> attachment) & 1U)) outMask |= 1U << i;
  }
  // None of the requested attachments is written by this subpass, so there is nothing to draw.
  if (outMask == 0) return;

  // The output mask is part of the key because the blend targets are fixed when the pipeline is
  // created.
  const ClearKey key{device, renderPass->getHash(), current, outMask};
  auto found = pipelines.find(key);
  if (found == pipelines.end()) {
    // The entry is stored even when building failed, so the same clear is not rebuilt on each
    // call; it draws nothing until the cache is released.
    found = pipelines.emplace(key, buildPipeline(device, renderPass, current, outputs, outMask)).first;
  }
  auto* pipeline = static_cast<QNMTLPipelineState*>(found->second.pipeline);
  QNMTLGPUPipelineState* record = pipeline ? pipeline->getGPUPipelineState() : nullptr;
  if (!record || !pipeline->getMTLRenderPipelineState()) return;  // its creation logged why

  const float width = renderPass->getRenderTargetSizes()[0].first;
  const float height = renderPass->getRenderTargetSizes()[0].second;
  const float halfW = width / 2.0F;
  const float halfH = height / 2.0F;
  // Converts pixels to clip space, with y flipped because pixel rows count downwards. On a 200 by
  // 100 target, an area at 50, 25 of 100 by 50 gives left -0.5, right 0.5, top 0.5 and bottom
  // -0.5.
  const float left = (static_cast<float>(area.x) - halfW) / halfW;
  const float right = (static_cast<float>(area.x) + static_cast<float>(area.width) - halfW) / halfW;
  const float top = (halfH - static_cast<float>(area.y)) / halfH;
  const float bottom = (halfH - (static_cast<float>(area.y) + static_cast<float>(area.height))) / halfH;

  // Covers the whole target, since the coordinates above are relative to its full size and not to
  // the area.
  encoder->setViewport(MTLViewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height), 0.0, 1.0});
  // Metal refuses a scissor reaching past the render target.
  const auto targetW = static_cast<int64_t>(width);
  const auto targetH = static_cast<int64_t>(height);
  // The start is clamped first and the size is measured from it, so cut-off pixels do not widen
  // the rectangle. On a target 200 wide, x of -10 with a width of 50 becomes 0 with a width of 40.
  // An area wholly outside ends with a size of 0.
  const int64_t x = std::min<int64_t>(std::max<int64_t>(area.x, 0), targetW);
  const int64_t y = std::min<int64_t>(std::max<int64_t>(area.y, 0), targetH);
  const int64_t w = std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(area.x) + area.width, targetW) - x);
  const int64_t h = std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(area.y) + area.height, targetH) - y);
  encoder->setScissorRect(MTLScissorRect{static_cast<NSUInteger>(x), static_cast<NSUInteger>(y),
                                         static_cast<NSUInteger>(w), static_cast<NSUInteger>(h)});
  encoder->setRenderPipelineState(pipeline->getMTLRenderPipelineState());
  if (MTLDepthStencilState* depthStencil = pipeline->getMTLDepthStencilState()) {
    encoder->setStencilFrontReferenceValue(record->stencilRefFront, record->stencilRefBack);
    encoder->setDepthStencilState(depthStencil);
  }

  // Two triangles that share the diagonal from top left to bottom right, two floats per vertex,
  // matching the RG32F attribute.
  const float vertices[12] = {left, top, left, bottom, right, bottom, left, top, right, bottom, right, top};
  // The slot comes from the pipeline's own vertex binding; the highest buffer index is used when
  // it lists none.
  const uint32_t vertexSlot =
      record->vertexBufferBindingInfo.empty() ? QN_MTL_MAX_BUFFER_BINDING_INDEX - 1 : record->vertexBufferBindingInfo[0].first;
  encoder->setVertexBytes(vertices, sizeof(vertices), vertexSlot);

  // Starts at zero, so a null colors pointer clears to transparent black.
  std::vector<float> fragment(static_cast<size_t>(outputs) * 4, 0.0F);
  for (uint32_t i = 0; i < outputs; ++i) {
    const uint32_t attachment = outputAttachments[i];
    // Colours are indexed by attachment while the block is indexed by output. In the example of
    // attachments 2 and 0, output 0 takes colors[2].
    if (!((outMask >> i) & 1U) || !colors || attachment >= colorCount) continue;
    fragment[i * 4 + 0] = colors[attachment].x;
    fragment[i * 4 + 1] = colors[attachment].y;
    fragment[i * 4 + 2] = colors[attachment].z;
    fragment[i * 4 + 3] = colors[attachment].w;
  }
  // The block declared at set 0, binding 0 may have been moved to another Metal slot, so the
  // shader's mapping is used where it exists.
  uint32_t fragmentSlot = 0;
  if (record->gpuShader) {
    auto block = record->gpuShader->blocks.find(resourceKey(0, 0));
    if (block != record->gpuShader->blocks.end()) fragmentSlot = block->second.mappedBinding;
  }
  encoder->setFragmentBytes(fragment.data(), fragment.size() * sizeof(float), fragmentSlot);
  // Six vertices make the two triangles.
  encoder->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 6);
}

}  // namespace MTLUtils
}  // namespace gfx
}  // namespace qn
