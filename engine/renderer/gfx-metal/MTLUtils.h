#pragma once
// Helpers of the Metal back end. Shader translation: SPIR-V to the Metal shading language, with the
// assignment of Metal argument-table slots recorded in the shader's binding record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "metal/MTLTypes.h"
#include "renderer/gfx-base/GFXDef-common.h"

class MTLDevice;

namespace qn {
namespace gfx {

struct QNMTLGPUShader;
class QNMTLRenderPass;

namespace MTLUtils {

// Translates one stage. Adds the stage's buffers, sampled images, subpass inputs, colour outputs and
// work-group size to gpuShader; subpass inputs and colour outputs are renumbered to the colour slots of
// subpass subpassIndex of renderPass (no renumbering without a render pass). Answers the Metal source, or an
// empty string after logging the reason; no exception leaves this function.
std::string convertSPIRVToMSL(const uint32_t* ir, size_t wordCount, ShaderStageFlagBit stage,
                              QNMTLGPUShader* gpuShader, const QNMTLRenderPass* renderPass, uint32_t subpassIndex);

// One stage the way the Metal shader compiles it: the GLSL source behind the Metal preamble
// ("#version 450", QN_USE_METAL) to SPIR-V, vertex inputs compacted against attributes, glslang's objects
// released, then convertSPIRVToMSL. A GLSL parse or link failure stops the stage: empty result, logged.
std::string translateShaderStage(const ShaderStage& stage, AttributeList& attributes, QNMTLGPUShader* gpuShader,
                                 const QNMTLRenderPass* renderPass, uint32_t subpassIndex);

// ---- Conversions from the engine's enumerations to Metal's (pure functions).
MTLResourceOptions toMTLResourceOptions(MemoryUsage usage);
MTLLoadAction toMTLLoadAction(LoadOp op);
MTLStoreAction toMTLStoreAction(StoreOp op);
MTLClearColor toMTLClearColor(const Color& color);
MTLMultisampleDepthResolveFilter toMTLDepthResolveFilter(ResolveMode mode);
MTLMultisampleStencilResolveFilter toMTLStencilResolveFilter(ResolveMode mode);
// RGB8 -> RGBA8 and RGB32F -> RGBA32F: Metal has no three-channel texture formats.
Format convertGFXPixelFormat(Format format);
// MTLPixelFormatInvalid (after logging "Invalid pixel format %u") for formats Metal lacks.
MTLPixelFormat toMTLPixelFormat(Format format);
MTLVertexFormat toMTLVertexFormat(Format format, bool normalized);
MTLColorWriteMask toMTLColorWriteMask(ColorMask mask);
MTLBlendFactor toMTLBlendFactor(BlendFactor factor);
MTLBlendOperation toMTLBlendOperation(BlendOp op);
MTLCullMode toMTLCullMode(CullMode mode);
MTLWinding toMTLWinding(bool isFrontFaceCCW);
MTLViewport toMTLViewport(const Viewport& viewport);
MTLScissorRect toMTLScissorRect(const Rect& rect);
MTLTriangleFillMode toMTLTriangleFillMode(PolygonMode mode);
MTLDepthClipMode toMTLDepthClipMode(bool isDepthClip);
MTLCompareFunction toMTLCompareFunction(ComparisonFunc func);
MTLStencilOperation toMTLStencilOperation(StencilOp op);
MTLPrimitiveType toMTLPrimitiveType(PrimitiveMode mode);
MTLTextureUsage toMTLTextureUsage(TextureUsage usage);
MTLTextureType toMTLTextureType(TextureType type);
NSUInteger toMTLSampleCount(SampleCount count);
MTLSamplerAddressMode toMTLSamplerAddressMode(Address mode);
MTLSamplerMinMagFilter toMTLSamplerMinMagFilter(Filter filter);
MTLSamplerMipFilter toMTLSamplerMipFilter(Filter filter);
inline bool isFramebufferFetchSupported() { return true; }

// ---- Limits derived from the GPU's feature set (f) and GPU family (g).
uint32_t highestSupportedFeatureSet(const MTLDevice* device);
uint32_t getGPUFamily(uint32_t featureSet);
inline uint32_t getMaxVertexAttributes() { return 31; }
uint32_t getMaxUniformBufferBindings(uint32_t family);
inline uint32_t getMaxBufferBindingIndex() { return 31; }
uint32_t getMaxTextureUnits(uint32_t family);
inline uint32_t getMaxSamplerUnits() { return 16; }
uint32_t getMaxTextureSize(uint32_t family);
uint32_t getMaxCubeMapTextureSize(uint32_t family);
uint32_t getMaxComputeWorkGroupInvocations(uint32_t family);
uint32_t getMaxColorRenderTargets(uint32_t family);
inline uint32_t getMinBufferOffsetAlignment() { return 256; }
bool isIndirectDrawSupported(uint32_t family);
bool isSamplerCompareFunctionSupported(uint32_t family);
bool isPVRTCSupported(uint32_t family);
bool isEAC_ETCCSupported(uint32_t family);
bool isASTCSupported(uint32_t family);
bool isBCSupported(uint32_t family);
bool isUISamplerSupported(uint32_t family);  // false: 32-bit unsigned formats cannot be sampled
bool isRGB10A2UIStorageSupported(uint32_t family);
bool isDDepthStencilFilterSupported(uint32_t family);
const char* featureSetToString(uint32_t featureSet);

// ---- Texel data.
// Widens n three-channel texels (RGB8 with alpha 255, RGB32F with alpha 1.0) into a new block the caller
// frees with delete[]; any other format, or a failed allocation, answers the input pointer.
uint8_t* convertData(const uint8_t* source, uint32_t n, Format format);
// Bytes of one row (one row of blocks for compressed formats) of a region width texels wide; partial
// blocks at the right edge count as whole blocks.
uint32_t getRowSize(Format format, uint32_t width);
bool pixelFormatSupportsMipmapGeneration(Format format);
bool isPVRTCFormat(Format format);

}  // namespace MTLUtils
}  // namespace gfx
}  // namespace qn
