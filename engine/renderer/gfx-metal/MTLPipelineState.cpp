/*
 * Turns the engine's pipeline description into Metal state objects, plus a record of the values an
 * encoder needs. Compute pipelines are built in doInit, graphics pipelines in getGPUPipelineState,
 * because their attachment formats come from a render pass. A graphics build makes the render
 * state, then the depth-stencil state, and fills the record and sets _ready only when both steps
 * succeed. After a failure the partial state is dropped and the next bind tries again. Destruction
 * passes the Metal objects to the garbage collection pool instead of releasing them at once.
 */
#include "renderer/gfx-metal/MTLPipelineState.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <string>

#include "base/Log.h"
#include "metal/MTLDevice.h"
#include "metal/MTLState.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLPipelineState";
constexpr const char* kMismatch =
    "Failed to create pipeline state, please check if shader/pileinelayout match with each other!";

// Null when there is no device or it holds no platform device; each creation step here tests for
// that and fails.
MTLDevice* platformDevice() {
  QNMTLDevice* device = QNMTLDevice::getInstance();
  return device ? device->getMTLDevice() : nullptr;
}

bool isDepthFormat(Format format) { return format == Format::DEPTH || format == Format::DEPTH_STENCIL; }

MTLPixelFormat colorPixelFormat(Format format) {
  return MTLUtils::toMTLPixelFormat(MTLUtils::convertGFXPixelFormat(format));
}
}  // namespace

QNMTLPipelineState::QNMTLPipelineState() { _typedID = generateObjectID<QNMTLPipelineState>(); }

// Gives up the Metal objects of a pipeline that was never destroyed explicitly. After an explicit
// destroy this second call finds null members and returns early.
QNMTLPipelineState::~QNMTLPipelineState() { doDestroy(); }

void QNMTLPipelineState::doInit(const PipelineStateInfo& /*info*/) {
  // The nothrow form returns null when memory runs out, which the check below relies on. Without a
  // record, getGPUPipelineState builds nothing.
  _gpuPipelineState = new (std::nothrow) QNMTLGPUPipelineState();
  if (!_gpuPipelineState) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: new QNMTLGPUPipelineState failed.");
    return;
  }
  if (_bindPoint == PipelineBindPoint::COMPUTE) createMTLComputePipelineState();
  // Graphics pipelines wait for their first bind; other bind points create nothing.
}

// The record belongs to the pipeline layout object and is only borrowed, so the layout has to stay
// initialised for as long as this pipeline is used.
const QNMTLGPUPipelineLayout* QNMTLPipelineState::pipelineLayoutRecord() const {
  auto* layout = static_cast<QNMTLPipelineLayout*>(_pipelineLayout);
  return layout ? layout->gpuPipelineLayout() : nullptr;
}

// Needs no render pass, so the shader is asked for its record with a null pass and subpass 0.
// doInit ignores the result: a failure shows in the log and in the compute state missing from the
// record.
bool QNMTLPipelineState::createMTLComputePipelineState() {
  auto* shader = static_cast<QNMTLShader*>(_shader);
  _gpuPipelineState->gpuShader = shader ? shader->getGPUShader(nullptr, 0) : nullptr;
  MTLFunction* function = shader ? shader->getComputeMTLFunction() : nullptr;
  MTLDevice* device = platformDevice();
  if (!device || !function) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "Create compute pipeline failed: %s",
                    !device ? "no Metal device" : "the shader has no compute function");
    return false;
  }
  MTLError* error = nullptr;
  _mtlComputePipelineState = device->newComputePipelineStateWithFunction(function, &error);
  if (!_mtlComputePipelineState) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "Create compute pipeline failed: %s",
                    error ? error->localizedDescription().c_str() : "");
    if (error) error->release();
    return false;
  }
  // Covers an error object that comes along with a valid state.
  if (error) error->release();
  _gpuPipelineState->mtlComputePipelineState = _mtlComputePipelineState;
  _gpuPipelineState->gpuPipelineLayout = pipelineLayoutRecord();
  return true;
}

// A pass given here replaces the stored one, while null keeps it. Once a build has succeeded,
// _ready stops further builds, so the pipeline keeps the formats of the pass it was built with.
void QNMTLPipelineState::getGPUPipelineState(QNMTLRenderPass* renderPass) {
  if (renderPass) _renderPass = renderPass;
  if (!_ready && _bindPoint == PipelineBindPoint::GRAPHICS && _gpuPipelineState) createGPUPipelineState();
}

bool QNMTLPipelineState::createGPUPipelineState() {
  if (!_renderPass || !_shader) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "%s", kMismatch);
    return false;
  }
  // A half-built pipeline keeps nothing: the next bind starts over instead of leaking the earlier state, and
  // draws see a pipeline without platform state.
  if (!createMTLRenderPipelineState() || !createMTLDepthStencilState()) {
    // When only the depth-stencil step failed, the render state already exists and is released
    // here.
    releaseHalfBuiltState();
    return false;
  }

  // Metal takes cull mode, fill mode, winding, depth clipping and stencil references on the
  // encoder, not in the pipeline state, so the record has to carry them.
  QNMTLGPUPipelineState* record = _gpuPipelineState;
  record->mtlRenderPipelineState = _mtlRenderPipelineState;
  record->mtlDepthStencilState = _mtlDepthStencilState;
  record->cullMode = MTLUtils::toMTLCullMode(_rasterizerState.cullMode);
  record->fillMode = MTLUtils::toMTLTriangleFillMode(_rasterizerState.polygonMode);
  record->depthClipMode = MTLUtils::toMTLDepthClipMode(_rasterizerState.isDepthClip != 0);
  record->winding = MTLUtils::toMTLWinding(_rasterizerState.isFrontFaceCCW != 0);
  record->primitiveType = MTLUtils::toMTLPrimitiveType(_primitive);
  // A pass without depth has a null state here, which is no error; the stencil references then
  // keep the record's initial values.
  if (_mtlDepthStencilState) {
    record->stencilRefFront = _depthStencilState.stencilRefFront;
    record->stencilRefBack = _depthStencilState.stencilRefBack;
  }
  record->gpuPipelineLayout = pipelineLayoutRecord();
  record->gpuShader =
      static_cast<QNMTLShader*>(_shader)->getGPUShader(static_cast<QNMTLRenderPass*>(_renderPass), _subpass);
  // Set last, so a ready pipeline has a complete record.
  _ready = true;
  return true;
}

// Fills one descriptor in stages: formats, vertex layout, blending, then creation. Errors set a
// flag instead of returning, so the later stages are skipped while the descriptor's release and
// the closing report still run.
bool QNMTLPipelineState::createMTLRenderPipelineState() {
  MTLRenderPipelineDescriptor* descriptor = MTLRenderPipelineDescriptor::create();
  if (!descriptor) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: MTLRenderPipelineDescriptor could not be allocated.");
    QN_LOG_ERROR_AT(kFile, __LINE__, "%s", kMismatch);
    return false;
  }
  auto* shader = static_cast<QNMTLShader*>(_shader);
  auto* renderPass = static_cast<QNMTLRenderPass*>(_renderPass);
  bool failed = false;

  // ---- Functions and formats.
  QNMTLGPUShader* gpuShader = shader->getGPUShader(renderPass, _subpass);
  if (!gpuShader) failed = true;

  const ColorAttachmentList& colors = renderPass->getColorAttachments();
  const auto colorCount = static_cast<uint32_t>(colors.size());
  const SubpassInfoList& subpasses = renderPass->getSubpasses();
  // An attachment read by several subpasses is handled once, and a wrong index is reported once.
  std::set<uint32_t> inputsSeen;
  // Formats are gathered from all subpasses, not just _subpass. The colour slot is the
  // attachment's index in the pass: using attachments 0 and 2 leaves slot 1 without a format.
  for (const SubpassInfo& subpass : subpasses) {
    for (uint32_t input : subpass.inputs) {
      if (!inputsSeen.insert(input).second) continue;
      // The index just past the colours names the depth-stencil attachment (a lighting pass reading the
      // depth it was given): it has no colour target to describe.
      if (input == colorCount && renderPass->getDepthStencilAttachment().format != Format::UNKNOWN) continue;
      // A bad input index is logged and skipped without failing the pipeline; a colour output
      // beyond the target limit does fail it.
      if (input >= colorCount || input >= kMTLHostMaxColorAttachments) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: input attachment %u is not a colour attachment.", input);
        continue;
      }
      // A depth format cannot describe a colour target, so such an input leaves its slot alone.
      if (!isDepthFormat(colors[input].format)) {
        descriptor->colorAttachments(input)->setPixelFormat(colorPixelFormat(colors[input].format));
      }
    }
    for (uint32_t color : subpass.colors) {
      if (color >= colorCount) continue;
      if (color >= kMTLHostMaxColorAttachments) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: colour attachment %u exceeds the %u colour targets.",
                        color, static_cast<uint32_t>(kMTLHostMaxColorAttachments));
        failed = true;
        continue;
      }
      descriptor->colorAttachments(color)->setPixelFormat(colorPixelFormat(colors[color].format));
    }
  }
  // The depth-stencil description of the last subpass: the pass's own, or a colour attachment it names.
  const DepthStencilAttachment* depthStencil = &renderPass->getDepthStencilAttachment();
  // Declared outside the block because depthStencil may point at it until the formats are set.
  DepthStencilAttachment fromColor;
  if (!subpasses.empty()) {
    const uint32_t index = subpasses.back().depthStencil;
    // With three colours, index 2 takes format and sample count from colors[2], while index 3 or
    // INVALID_BINDING keeps the pass's own attachment.
    if (index != INVALID_BINDING && index < colorCount) {
      fromColor.format = colors[index].format;
      fromColor.sampleCount = colors[index].sampleCount;
      depthStencil = &fromColor;
    }
  }
  descriptor->setSampleCount(MTLUtils::toMTLSampleCount(depthStencil->sampleCount));
  descriptor->setVertexFunction(shader->getVertMTLFunction());
  descriptor->setFragmentFunction(shader->getFragmentMTLFunction());
  // A pass without a depth-stencil attachment has no depth format to convert (and nothing to report).
  const MTLPixelFormat depthFormat = depthStencil->format == Format::UNKNOWN
                                         ? MTLPixelFormatInvalid
                                         : MTLUtils::toMTLPixelFormat(depthStencil->format);
  if (depthFormat != MTLPixelFormatInvalid) {
    descriptor->setDepthAttachmentPixelFormat(depthFormat);
    // Metal expects a combined format to be named for both the depth and the stencil attachment.
    if (depthStencil->format == Format::DEPTH_STENCIL) descriptor->setStencilAttachmentPixelFormat(depthFormat);
  }

  // ---- Vertex descriptor.
  if (!failed) {
    const uint32_t maxStreams = MTLUtils::getMaxVertexAttributes();
    // Running byte offset in each stream, that is, where the stream's next attribute starts.
    std::vector<uint32_t> offsets(maxStreams, 0);
    struct Layout {
      uint32_t stride{0};
      bool instanced{false};
    };
    // Keyed by Metal buffer slot, not by engine stream.
    std::map<uint32_t, Layout> layouts;
    const AttributeList& shaderAttributes = shader->getAttributes();
    // Parallel to shaderAttributes: marks those the input state supplies. The rest get dummy data
    // below.
    std::vector<bool> active(shaderAttributes.size(), false);
    // Pairs of Metal buffer slot and engine stream, without repeats, in order of first use.
    std::vector<std::pair<uint32_t, uint32_t>> bindings;
    MTLVertexDescriptor* vertexDescriptor = descriptor->vertexDescriptor();

    // The order of the input attributes matters: each offset is the sum of the padded sizes before
    // it in the same stream.
    for (const Attribute& attribute : _inputState.attributes) {
      if (attribute.stream >= maxStreams) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: attribute %s reads stream %u of at most %u.",
                        attribute.name.c_str(), attribute.stream, maxStreams);
        failed = true;
        break;
      }
      // In Metal, vertex buffers share one argument table with the stage's other buffers, so the
      // shader is asked which slot the stream gets.
      const uint32_t slot = shader->getAvailableBufferBindingIndex(ShaderStageFlagBit::VERTEX, attribute.stream);
      for (size_t i = 0; i < shaderAttributes.size(); ++i) {
        const Attribute& declared = shaderAttributes[i];
        if (declared.name != attribute.name) continue;
        // A location Metal cannot hold ends the search with the attribute still inactive; the
        // dummy loop below skips it by the same limit.
        if (declared.location >= kMTLHostMaxVertexAttributes) break;
        MTLVertexAttributeDescriptor* target = vertexDescriptor->attributes(declared.location);
        target->setFormat(MTLUtils::toMTLVertexFormat(attribute.format, attribute.isNormalized));
        target->setOffset(offsets[attribute.stream]);
        target->setBufferIndex(slot);
        const std::pair<uint32_t, uint32_t> binding{slot, attribute.stream};
        if (std::find(bindings.begin(), bindings.end(), binding) == bindings.end()) bindings.push_back(binding);
        active[i] = true;
        break;
      }
      // Also runs for attributes the shader does not declare. Their bytes are still in the vertex,
      // and leaving them out would shift later offsets and shorten the stride.
      const uint32_t size = getFormatInfo(attribute.format).size;
      // Rounds up to a multiple of four: 6 becomes (6 + 3) & ~3 = 8, while 12 stays 12. A 12-byte
      // attribute followed by a 6-byte one gets offsets 0 and 12 and a stride of 20, so the vertex
      // data must be padded the same way.
      offsets[attribute.stream] += (size + 3U) & ~3U;
      // Overwritten by each attribute of the slot: the last one leaves the full stride, and its
      // isInstanced flag decides for the whole stream. Attributes sharing a stream should
      // therefore agree on it.
      layouts[slot] = Layout{offsets[attribute.stream], attribute.isInstanced};
    }

    if (!failed) {
      for (size_t i = 0; i < shaderAttributes.size(); ++i) {
        if (active[i]) continue;
        const Attribute& declared = shaderAttributes[i];
        if (declared.location >= kMTLHostMaxVertexAttributes || declared.stream >= maxStreams) continue;
        MTLVertexAttributeDescriptor* target = vertexDescriptor->attributes(declared.location);
        target->setFormat(MTLVertexFormatFloat);
        target->setOffset(0);
        target->setBufferIndex(shader->getAvailableBufferBindingIndex(ShaderStageFlagBit::VERTEX, declared.stream));
        QN_LOGW("Attribute %s is missing, add a dummy data for it.", declared.name.c_str());
      }
      // Covers just the slots that feed a declared attribute; a stream the shader ignores gets no
      // layout and no entry in the record.
      for (const auto& binding : bindings) {
        const Layout& layout = layouts[binding.first];
        MTLVertexBufferLayoutDescriptor* target = vertexDescriptor->layouts(binding.first);
        target->setStride(layout.stride);
        target->setStepFunction(layout.instanced ? MTLVertexStepFunctionPerInstance : MTLVertexStepFunctionPerVertex);
        target->setStepRate(1);
        // Promises Metal that the buffer's contents do not change from binding until the commands
        // finish, so new vertex data must not be written into a buffer still in use.
        descriptor->vertexBuffers(binding.first)->setMutability(MTLMutabilityImmutable);
      }
      _gpuPipelineState->vertexBufferBindingInfo = bindings;
      // An earlier failed attempt may have left entries. Refilled in the order of bindings, so
      // entry i here describes the buffer in entry i of vertexBufferBindingInfo.
      _gpuPipelineState->vertexBufferLayouts.clear();
      for (const auto& binding : bindings) {
        const Layout& layout = layouts[binding.first];
        _gpuPipelineState->vertexBufferLayouts.push_back({layout.stride, layout.instanced});
      }
      // A shader that reads no vertex attribute (positions from the vertex index) needs no vertex buffer.
      if (bindings.empty() && !shaderAttributes.empty()) failed = true;
      if (shaderAttributes.empty()) descriptor->setVertexDescriptor(nullptr);
    }
  }

  // ---- Blend state.
  if (!failed) {
    descriptor->setAlphaToCoverageEnabled(_blendState.isA2C != 0);
    const auto targetCount = static_cast<uint32_t>(_blendState.targets.size());
    // Blend targets pair with colour slots by position: targets[k] applies to the slot whose
    // format came from attachment k. Targets past the limit are logged and dropped, and the
    // pipeline is still built.
    for (uint32_t k = 0; k < targetCount; ++k) {
      if (k >= kMTLHostMaxColorAttachments) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: blend target %u exceeds the %u colour targets.", k,
                        static_cast<uint32_t>(kMTLHostMaxColorAttachments));
        break;
      }
      const BlendTarget& target = _blendState.targets[k];
      MTLRenderPipelineColorAttachmentDescriptor* attachment = descriptor->colorAttachments(k);
      // The write mask applies without blending too, so it is set before the skip below; the
      // factors and operations matter only with blending on.
      attachment->setWriteMask(MTLUtils::toMTLColorWriteMask(target.blendColorMask));
      attachment->setBlendingEnabled(target.blend != 0);
      if (target.blend == 0) continue;
      attachment->setSourceRGBBlendFactor(MTLUtils::toMTLBlendFactor(target.blendSrc));
      attachment->setDestinationRGBBlendFactor(MTLUtils::toMTLBlendFactor(target.blendDst));
      attachment->setRgbBlendOperation(MTLUtils::toMTLBlendOperation(target.blendEq));
      attachment->setSourceAlphaBlendFactor(MTLUtils::toMTLBlendFactor(target.blendSrcAlpha));
      attachment->setDestinationAlphaBlendFactor(MTLUtils::toMTLBlendFactor(target.blendDstAlpha));
      attachment->setAlphaBlendOperation(MTLUtils::toMTLBlendOperation(target.blendAlphaEq));
    }
  }

  // ---- The platform object.
  if (!failed) {
    MTLDevice* device = platformDevice();
    MTLError* error = nullptr;
    // Without a device the state stays null and the step fails just like a rejected descriptor.
    _mtlRenderPipelineState = device ? device->newRenderPipelineStateWithDescriptor(descriptor, &error) : nullptr;
    if (!_mtlRenderPipelineState) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "Failed to create MTLRenderPipelineState: %s",
                      error ? error->localizedDescription().c_str() : "no Metal device");
      failed = true;
    }
    if (error) error->release();
  }

  // Metal has read the descriptor by the time creation returns, so it is released on success and
  // failure alike.
  descriptor->release();
  if (failed) {
    // A shader that did not compile was counted as a shader error already: this follows from it.
    if (gpuShader == nullptr && shader->hasFailed()) {
      QN_LOG_ERROR_MORE_AT(kFile, __LINE__, "%s", kMismatch);
    } else {
      QN_LOG_ERROR_AT(kFile, __LINE__, "%s", kMismatch);
    }
    return false;
  }
  return true;
}

// Success does not imply a state: with no depth format in the pass it returns true and leaves the
// member null, which createGPUPipelineState checks for.
bool QNMTLPipelineState::createMTLDepthStencilState() {
  auto* renderPass = static_cast<QNMTLRenderPass*>(_renderPass);
  bool hasDepth = renderPass->getDepthStencilAttachment().format != Format::UNKNOWN;
  // Colour attachments count too, because a subpass may name one of them as its depth-stencil
  // target.
  for (const ColorAttachment& color : renderPass->getColorAttachments()) hasDepth = hasDepth || isDepthFormat(color.format);
  if (!hasDepth) return true;

  MTLDepthStencilDescriptor* descriptor = MTLDepthStencilDescriptor::create();
  if (!descriptor) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLPipelineState: MTLDepthStencilDescriptor could not be allocated.");
    return false;
  }
  const DepthStencilState& ds = _depthStencilState;
  descriptor->setDepthWriteEnabled(ds.depthWrite != 0);
  // Metal has no switch for the depth test. A disabled test becomes a comparison that always
  // passes, and depthWrite still applies by itself.
  descriptor->setDepthCompareFunction(ds.depthTest != 0 ? MTLUtils::toMTLCompareFunction(ds.depthFunc)
                                                        : MTLCompareFunctionAlways);
  // The caller owns the returned descriptor and releases it once the depth-stencil descriptor has
  // taken it. The reference value is absent because the encoder receives it from the record.
  auto makeStencil = [](ComparisonFunc func, uint32_t readMask, uint32_t writeMask, StencilOp fail, StencilOp zFail,
                        StencilOp pass) {
    MTLStencilDescriptor* stencil = MTLStencilDescriptor::create();
    stencil->setStencilCompareFunction(MTLUtils::toMTLCompareFunction(func));
    stencil->setReadMask(readMask);
    stencil->setWriteMask(writeMask);
    stencil->setStencilFailureOperation(MTLUtils::toMTLStencilOperation(fail));
    stencil->setDepthFailureOperation(MTLUtils::toMTLStencilOperation(zFail));
    stencil->setDepthStencilPassOperation(MTLUtils::toMTLStencilOperation(pass));
    return stencil;
  };
  if (ds.stencilTestFront != 0) {
    MTLStencilDescriptor* front = makeStencil(ds.stencilFuncFront, ds.stencilReadMaskFront, ds.stencilWriteMaskFront,
                                              ds.stencilFailOpFront, ds.stencilZFailOpFront, ds.stencilPassOpFront);
    descriptor->setFrontFaceStencil(front);
    front->release();
  } else {
    // A null descriptor turns the stencil test off for this face alone; the back face is decided
    // separately.
    descriptor->setFrontFaceStencil(nullptr);
  }
  if (ds.stencilTestBack != 0) {
    MTLStencilDescriptor* back = makeStencil(ds.stencilFuncBack, ds.stencilReadMaskBack, ds.stencilWriteMaskBack,
                                             ds.stencilFailOpBack, ds.stencilZFailOpBack, ds.stencilPassOpBack);
    descriptor->setBackFaceStencil(back);
    back->release();
  } else {
    descriptor->setBackFaceStencil(nullptr);
  }

  MTLDevice* device = platformDevice();
  _mtlDepthStencilState = device ? device->newDepthStencilStateWithDescriptor(descriptor) : nullptr;
  descriptor->release();
  if (!_mtlDepthStencilState) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "Failed to create MTLDepthStencilState.");
    // The render state made before this step is released by createGPUPipelineState.
    return false;
  }
  return true;
}

void QNMTLPipelineState::releaseHalfBuiltState() {
  // Never bound to an encoder (the pipeline was not ready), so no frame in flight can use these.
  if (_mtlRenderPipelineState) _mtlRenderPipelineState->release();
  if (_mtlDepthStencilState) _mtlDepthStencilState->release();
  // Cleared so that neither a retry nor doDestroy releases the same object twice.
  _mtlRenderPipelineState = nullptr;
  _mtlDepthStencilState = nullptr;
  if (_gpuPipelineState) {
    _gpuPipelineState->mtlRenderPipelineState = nullptr;
    _gpuPipelineState->mtlDepthStencilState = nullptr;
  }
}

// The record goes at once, but the Metal objects may still be used by frames in flight, so their
// release is deferred.
void QNMTLPipelineState::doDestroy() {
  delete _gpuPipelineState;
  _gpuPipelineState = nullptr;
  _ready = false;

  // Local copies let the deferred release work without this object, which may be gone by the time
  // it runs.
  MTLRenderPipelineState* render = _mtlRenderPipelineState;
  MTLDepthStencilState* depthStencil = _mtlDepthStencilState;
  MTLComputePipelineState* compute = _mtlComputePipelineState;
  _mtlRenderPipelineState = nullptr;
  _mtlDepthStencilState = nullptr;
  _mtlComputePipelineState = nullptr;
  // A pipeline that never got Metal state, or was already destroyed, queues nothing.
  if (!render && !depthStencil && !compute) return;
  QNMTLGPUGarbageCollectionPool::getInstance()->collect([render, depthStencil, compute]() {
    if (render) render->release();
    if (depthStencil) depthStencil->release();
    if (compute) compute->release();
  });
}

}  // namespace gfx
}  // namespace qn
