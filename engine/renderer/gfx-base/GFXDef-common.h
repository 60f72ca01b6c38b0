/*
 * Supplies the vocabulary in which callers describe resources, shaders, pipelines, passes and
 * barriers to the graphics layer. A caller starts from a record's default values, changes what it
 * needs and hands it over; small records nest inside larger ones, up to PipelineStateInfo and
 * RenderPassInfo. Device objects appear as raw pointers, which the records neither own nor
 * release, so the objects must outlive their use through a record. Almost nothing is validated
 * here: ranges, indices and null pointers are for the receiving code to judge.
 */
#pragma once
// Enumerations and plain description records of the graphics device layer.
// Every enumeration is an unsigned 32-bit value shared numerically with scripts and back ends; values that
// an enumeration does not list are carried through unchanged.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace qn {
namespace gfx {

// Declarations suffice because the records below store just pointers to these classes. That lets
// the classes' own headers include this one without a cycle.
class GFXObject;
class Device;
class Buffer;
class Texture;
class Sampler;
class Shader;
class InputAssembler;
class RenderPass;
class Framebuffer;
class DescriptorSetLayout;
class DescriptorSet;
class PipelineLayout;
class PipelineState;
class CommandBuffer;
class Queue;
class QueryPool;
class Swapchain;
class GeneralBarrier;
class TextureBarrier;
class BufferBarrier;

// The underlying 32-bit value of any graphics enumeration.
template <typename E>
constexpr std::underlying_type_t<E> toNumber(E e) {
  // Scoped enumerations do not convert to integers implicitly, so this spells the cast without
  // naming the type; for the enumerations here the result is uint32_t.
  return static_cast<std::underlying_type_t<E>>(e);
}

// Gives a scoped enumeration the bit operators the language withholds from it. hasFlag is true on
// any overlap, hasAllFlags only when every requested bit is present: READ_ONLY (1) tested for
// READ_WRITE (3) passes the first and fails the second. With a zero argument hasFlag is false and
// hasAllFlags true. operator~ also sets bits that no member names, so its result is meant for
// masking with &. Expand it at namespace scope after the enumeration.
#define QN_GFX_ENUM_BITWISE_OPERATORS(T)                                                                  \
  constexpr T operator|(T a, T b) { return static_cast<T>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b)); } \
  constexpr T operator&(T a, T b) { return static_cast<T>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b)); } \
  constexpr T operator^(T a, T b) { return static_cast<T>(static_cast<uint32_t>(a) ^ static_cast<uint32_t>(b)); } \
  constexpr T operator~(T a) { return static_cast<T>(~static_cast<uint32_t>(a)); }                          \
  inline T& operator|=(T& a, T b) { return a = a | b; }                                                     \
  inline T& operator&=(T& a, T b) { return a = a & b; }                                                     \
  inline T& operator^=(T& a, T b) { return a = a ^ b; }                                                     \
  constexpr bool hasFlag(T flags, T bit) { return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(bit)) != 0; } \
  constexpr bool hasAllFlags(T flags, T bits) {                                                             \
    return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(bits)) == static_cast<uint32_t>(bits);     \
  }

// Marks an index as unset. It has to be distinct from 0, because 0 is a usable binding or
// attachment index.
constexpr uint32_t INVALID_BINDING = 0xFFFFFFFFU;

// Values follow from position, so a member inserted in the middle renumbers those after it. The
// two ASTC runs list their block sizes in the same order, 14 apart: ASTC_RGBA_4X4 is 89 and
// ASTC_SRGBA_4X4 is 103.
enum class Format : uint32_t {
  UNKNOWN, A8, L8, LA8, R8, R8SN, R8UI, R8I, R16F, R16UI, R16I, R32F, R32UI, R32I,
  RG8, RG8SN, RG8UI, RG8I, RG16F, RG16UI, RG16I, RG32F, RG32UI, RG32I,
  RGB8, SRGB8, RGB8SN, RGB8UI, RGB8I, RGB16F, RGB16UI, RGB16I, RGB32F, RGB32UI, RGB32I,
  RGBA8, BGRA8, SRGB8_A8, RGBA8SN, RGBA8UI, RGBA8I, RGBA16F, RGBA16UI, RGBA16I, RGBA32F, RGBA32UI, RGBA32I,
  R5G6B5, R11G11B10F, RGB5A1, RGBA4, RGB10A2, RGB10A2UI, RGB9E5,
  DEPTH, DEPTH_STENCIL,
  BC1, BC1_ALPHA, BC1_SRGB, BC1_SRGB_ALPHA, BC2, BC2_SRGB, BC3, BC3_SRGB, BC4, BC4_SNORM, BC5, BC5_SNORM,
  BC6H_UF16, BC6H_SF16, BC7, BC7_SRGB,
  ETC_RGB8, ETC2_RGB8, ETC2_SRGB8, ETC2_RGB8_A1, ETC2_SRGB8_A1, ETC2_RGBA8, ETC2_SRGB8_A8,
  EAC_R11, EAC_R11SN, EAC_RG11, EAC_RG11SN,
  PVRTC_RGB2, PVRTC_RGBA2, PVRTC_RGB4, PVRTC_RGBA4, PVRTC2_2BPP, PVRTC2_4BPP,
  ASTC_RGBA_4X4, ASTC_RGBA_5X4, ASTC_RGBA_5X5, ASTC_RGBA_6X5, ASTC_RGBA_6X6, ASTC_RGBA_8X5, ASTC_RGBA_8X6,
  ASTC_RGBA_8X8, ASTC_RGBA_10X5, ASTC_RGBA_10X6, ASTC_RGBA_10X8, ASTC_RGBA_10X10, ASTC_RGBA_12X10,
  ASTC_RGBA_12X12,
  ASTC_SRGBA_4X4, ASTC_SRGBA_5X4, ASTC_SRGBA_5X5, ASTC_SRGBA_6X5, ASTC_SRGBA_6X6, ASTC_SRGBA_8X5,
  ASTC_SRGBA_8X6, ASTC_SRGBA_8X8, ASTC_SRGBA_10X5, ASTC_SRGBA_10X6, ASTC_SRGBA_10X8, ASTC_SRGBA_10X10,
  ASTC_SRGBA_12X10, ASTC_SRGBA_12X12,
  COUNT,
};
// Adding or removing a member above moves this value away from 116 and stops the build. Swapping
// two earlier members would go unnoticed, so order still needs care.
static_assert(static_cast<uint32_t>(Format::ASTC_SRGBA_12X12) == 116, "format numbering");
// Comes to 117, counting UNKNOWN, so a table of this size can be indexed directly by any listed
// format.
constexpr uint32_t FORMAT_COUNT = static_cast<uint32_t>(Format::COUNT);

enum class FormatType : uint32_t { NONE, UNORM, SNORM, UINT, INT, UFLOAT, FLOAT };

// Scalars and vectors of one base type sit in consecutive runs of four, so the component count is
// an offset: INT is 5 and INT3 is 5 + 2 = 7. The sampler, texture and image runs repeat the same
// order of six shapes.
enum class Type : uint32_t {
  UNKNOWN,
  BOOL, BOOL2, BOOL3, BOOL4,
  INT, INT2, INT3, INT4,
  UINT, UINT2, UINT3, UINT4,
  FLOAT, FLOAT2, FLOAT3, FLOAT4,
  MAT2, MAT2X3, MAT2X4, MAT3X2, MAT3, MAT3X4, MAT4X2, MAT4X3, MAT4,
  SAMPLER1D, SAMPLER1D_ARRAY, SAMPLER2D, SAMPLER2D_ARRAY, SAMPLER3D, SAMPLER_CUBE,
  SAMPLER,
  TEXTURE1D, TEXTURE1D_ARRAY, TEXTURE2D, TEXTURE2D_ARRAY, TEXTURE3D, TEXTURE_CUBE,
  IMAGE1D, IMAGE1D_ARRAY, IMAGE2D, IMAGE2D_ARRAY, IMAGE3D, IMAGE_CUBE,
  SUBPASS_INPUT,
  COUNT,
};
// Checks the number of members, not their order.
static_assert(static_cast<uint32_t>(Type::COUNT) == 46, "type numbering");

// The numbers are explicit and leave a gap, so the values cannot serve as a dense index.
enum class API : uint32_t { UNKNOWN = 0, METAL = 3 };

enum class Feature : uint32_t {
  ELEMENT_INDEX_UINT = 0,
  INSTANCED_ARRAYS = 1,
  MULTIPLE_RENDER_TARGETS = 2,
  BLEND_MINMAX = 3,
  COMPUTE_SHADER = 4,
  INPUT_ATTACHMENT_BENEFIT = 5,
  SUBPASS_COLOR_INPUT = 6,
  SUBPASS_DEPTH_STENCIL_INPUT = 7,
  RASTERIZATION_ORDER_NOCOHERENT = 8,
  MULTI_SAMPLE_RESOLVE_DEPTH_STENCIL = 9,
  // Written by hand rather than derived from position, so a new feature needs this raised with it.
  // Tables sized by FEATURE_COUNT depend on it being one past the last value.
  COUNT = 10,
};
constexpr uint32_t FEATURE_COUNT = static_cast<uint32_t>(Feature::COUNT);

enum class FormatFeatureBit : uint32_t {
  NONE = 0,
  RENDER_TARGET = 0x1,
  SAMPLED_TEXTURE = 0x2,
  LINEAR_FILTER = 0x4,
  STORAGE_TEXTURE = 0x8,
  VERTEX_ATTRIBUTE = 0x10,
};
using FormatFeature = FormatFeatureBit;
// The alias above makes the single bit and the set of bits the same type, so the compiler does not
// tell them apart; the same holds for the other Flags, Usage and Access aliases.
QN_GFX_ENUM_BITWISE_OPERATORS(FormatFeatureBit)

enum class TextureType : uint32_t { TEX1D, TEX2D, TEX3D, CUBE, TEX1D_ARRAY, TEX2D_ARRAY };

// Uses combine by OR: a texture that is rendered to and then sampled carries COLOR_ATTACHMENT |
// SAMPLED, which is 0x10 + 0x4 = 0x14.
enum class TextureUsageBit : uint32_t {
  NONE = 0,
  TRANSFER_SRC = 0x1,
  TRANSFER_DST = 0x2,
  SAMPLED = 0x4,
  STORAGE = 0x8,
  COLOR_ATTACHMENT = 0x10,
  DEPTH_STENCIL_ATTACHMENT = 0x20,
  INPUT_ATTACHMENT = 0x40,
};
using TextureUsage = TextureUsageBit;
QN_GFX_ENUM_BITWISE_OPERATORS(TextureUsageBit)

enum class TextureFlagBit : uint32_t {
  NONE = 0,
  GEN_MIPMAP = 0x1,
  GENERAL_LAYOUT = 0x2,
  EXTERNAL_OES = 0x4,
  EXTERNAL_NORMAL = 0x8,
  LAZILY_ALLOCATED = 0x10,
  // The sequence skips 0x20. Closing the gap would change the numbers shared with scripts and back
  // ends.
  MUTABLE_VIEW_FORMAT = 0x40,
  MUTABLE_STORAGE = 0x80,
};
using TextureFlags = TextureFlagBit;
QN_GFX_ENUM_BITWISE_OPERATORS(TextureFlagBit)

enum class SampleCount : uint32_t { X1 = 1, X2 = 2, X4 = 4, X8 = 8, X16 = 16, X32 = 32, X64 = 64 };

// One buffer may serve several uses: VERTEX | TRANSFER_DST is 0x8 + 0x2 = 0xA.
enum class BufferUsageBit : uint32_t {
  NONE = 0,
  TRANSFER_SRC = 0x1,
  TRANSFER_DST = 0x2,
  INDEX = 0x4,
  VERTEX = 0x8,
  UNIFORM = 0x10,
  STORAGE = 0x20,
  INDIRECT = 0x40,
};
using BufferUsage = BufferUsageBit;
QN_GFX_ENUM_BITWISE_OPERATORS(BufferUsageBit)

enum class BufferFlagBit : uint32_t { NONE = 0, ENABLE_STAGING_WRITE = 0x1 };
using BufferFlags = BufferFlagBit;
QN_GFX_ENUM_BITWISE_OPERATORS(BufferFlagBit)

enum class MemoryUsageBit : uint32_t { NONE = 0, DEVICE = 0x1, HOST = 0x2 };
using MemoryUsage = MemoryUsageBit;
QN_GFX_ENUM_BITWISE_OPERATORS(MemoryUsageBit)

enum class MemoryAccessBit : uint32_t { NONE = 0, READ_ONLY = 0x1, WRITE_ONLY = 0x2, READ_WRITE = 0x3 };
using MemoryAccess = MemoryAccessBit;
// READ_WRITE is the union of the two single bits, so hasFlag(READ_WRITE, WRITE_ONLY) holds.
// Comparing with == WRITE_ONLY would miss read-write access.
QN_GFX_ENUM_BITWISE_OPERATORS(MemoryAccessBit)

enum class ShaderStageFlagBit : uint32_t {
  NONE = 0,
  VERTEX = 0x1,
  CONTROL = 0x2,
  EVALUATION = 0x4,
  GEOMETRY = 0x8,
  FRAGMENT = 0x10,
  COMPUTE = 0x20,
  // Union of the six stage bits above (0x20 + 0x10 + 0x8 + 0x4 + 0x2 + 0x1); a new stage bit must
  // be added here as well.
  ALL = 0x3F,
};
using ShaderStageFlags = ShaderStageFlagBit;
QN_GFX_ENUM_BITWISE_OPERATORS(ShaderStageFlagBit)

enum class DescriptorType : uint32_t {
  UNKNOWN = 0,
  UNIFORM_BUFFER = 0x1,
  DYNAMIC_UNIFORM_BUFFER = 0x2,
  STORAGE_BUFFER = 0x4,
  DYNAMIC_STORAGE_BUFFER = 0x8,
  SAMPLER_TEXTURE = 0x10,
  SAMPLER = 0x20,
  TEXTURE = 0x40,
  STORAGE_IMAGE = 0x80,
  INPUT_ATTACHMENT = 0x100,
};
// Although a binding names one type, types are single bits so that one hasFlag call against the
// masks below can classify it. The buffer mask 0xF joins the four buffer types, 0x1 to 0x8.
QN_GFX_ENUM_BITWISE_OPERATORS(DescriptorType)
constexpr DescriptorType DESCRIPTOR_BUFFER_TYPE = static_cast<DescriptorType>(0xF);
// Joins the five remaining types, 0x10 + 0x20 + 0x40 + 0x80 + 0x100. It shares no bit with the
// buffer mask, so a listed type falls in at most one of the two.
constexpr DescriptorType DESCRIPTOR_TEXTURE_TYPE = static_cast<DescriptorType>(0x1F0);
// The dynamic uniform and dynamic storage types, 0x2 + 0x8. Both also lie in the buffer mask, so
// test this one in addition to it, not instead of it.
constexpr DescriptorType DESCRIPTOR_DYNAMIC_TYPE = static_cast<DescriptorType>(0xA);

enum class Filter : uint32_t { NONE, POINT, LINEAR, ANISOTROPIC };
enum class Address : uint32_t { WRAP, MIRROR, CLAMP, BORDER };
enum class ComparisonFunc : uint32_t { NEVER, LESS, EQUAL, LESS_EQUAL, GREATER, NOT_EQUAL, GREATER_EQUAL, ALWAYS };
// ZERO, not KEEP, has the value 0, so zero-filled memory would mean clearing the stencil.
// DepthStencilState names KEEP explicitly for that reason.
enum class StencilOp : uint32_t { ZERO, KEEP, REPLACE, INCR, DECR, INVERT, INCR_WRAP, DECR_WRAP };

// There is no NONE member; ALL is FRONT | BACK, so hasFlag(ALL, BACK) is true and an equality test
// on BACK would miss it.
enum class StencilFace : uint32_t { FRONT = 0x1, BACK = 0x2, ALL = 0x3 };
QN_GFX_ENUM_BITWISE_OPERATORS(StencilFace)

enum class BlendFactor : uint32_t {
  ZERO, ONE, SRC_ALPHA, DST_ALPHA, ONE_MINUS_SRC_ALPHA, ONE_MINUS_DST_ALPHA, SRC_COLOR, DST_COLOR,
  ONE_MINUS_SRC_COLOR, ONE_MINUS_DST_COLOR, SRC_ALPHA_SATURATE,
  CONSTANT_COLOR, ONE_MINUS_CONSTANT_COLOR, CONSTANT_ALPHA, ONE_MINUS_CONSTANT_ALPHA,
};
enum class BlendOp : uint32_t { ADD, SUB, REV_SUB, MIN, MAX };

// A set bit lets that channel be written: R | G | B is 0x7 and leaves alpha as it was.
enum class ColorMask : uint32_t { NONE = 0, R = 0x1, G = 0x2, B = 0x4, A = 0x8, ALL = 0xF };
QN_GFX_ENUM_BITWISE_OPERATORS(ColorMask)

enum class CullMode : uint32_t { NONE, FRONT, BACK };
enum class PolygonMode : uint32_t { FILL, POINT, LINE };
enum class ShadeModel : uint32_t { SMOOTH, FLAT };

enum class PrimitiveMode : uint32_t {
  POINT_LIST = 0,
  LINE_LIST = 1,
  LINE_STRIP = 2,
  LINE_LOOP = 3,
  LINE_LIST_ADJACENCY = 4,
  LINE_STRIP_ADJACENCY = 5,
  ISO_LINE_LIST = 6,
  TRIANGLE_LIST = 7,
  TRIANGLE_STRIP = 8,
  TRIANGLE_FAN = 9,
  TRIANGLE_LIST_ADJACENCY = 10,
  TRIANGLE_STRIP_ADJACENCY = 11,
  TRIANGLE_PATCH_ADJACENCY = 12,
  QUAD_PATCH_LIST = 13,
};

// LOAD is 0, yet the attachment records default to CLEAR, so a zero-filled record and a
// default-constructed one behave differently.
enum class LoadOp : uint32_t { LOAD, CLEAR, DISCARD };
// DISCARD is 1 here and 2 in LoadOp, so the two enumerations cannot be converted into each other
// by number.
enum class StoreOp : uint32_t { STORE, DISCARD };
enum class ResolveMode : uint32_t { NONE, SAMPLE_ZERO, AVERAGE, MIN, MAX };

enum class QueueType : uint32_t { GRAPHICS = 0, COMPUTE = 1, TRANSFER = 2 };
enum class QueryType : uint32_t { OCCLUSION = 0, PIPELINE_STATISTICS = 1, TIMESTAMP = 2 };
enum class CommandBufferType : uint32_t { PRIMARY = 0, SECONDARY = 1 };
enum class PipelineBindPoint : uint32_t { GRAPHICS, COMPUTE, RAY_TRACING };

// The bits match values that CommandBuffer can set while recording. Viewport and scissor have
// setters there too, but no bit here.
enum class DynamicStateFlagBit : uint32_t {
  NONE = 0,
  LINE_WIDTH = 0x1,
  DEPTH_BIAS = 0x2,
  BLEND_CONSTANTS = 0x4,
  DEPTH_BOUNDS = 0x8,
  STENCIL_WRITE_MASK = 0x10,
  STENCIL_COMPARE_MASK = 0x20,
};
using DynamicStateFlags = DynamicStateFlagBit;
QN_GFX_ENUM_BITWISE_OPERATORS(DynamicStateFlagBit)

enum class VsyncMode : uint32_t { OFF = 0, ON = 1, RELAXED = 2, MAILBOX = 3, HALF = 4 };

enum class SurfaceTransform : uint32_t { IDENTITY, ROTATE_90, ROTATE_180, ROTATE_270 };

// FULL is 0 and is the default in all three barrier records, so the split forms have to be chosen
// explicitly.
enum class BarrierType : uint32_t { FULL, SPLIT_BEGIN, SPLIT_END };

// Bit k (k = 0..27) names one kind of use of a resource between passes; see getAccessFlags.
enum class AccessFlagBit : uint32_t {
  NONE = 0,
  INDIRECT_BUFFER = 1U << 0,
  INDEX_BUFFER = 1U << 1,
  VERTEX_BUFFER = 1U << 2,
  VERTEX_SHADER_READ_UNIFORM_BUFFER = 1U << 3,
  VERTEX_SHADER_READ_TEXTURE = 1U << 4,
  VERTEX_SHADER_READ_OTHER = 1U << 5,
  FRAGMENT_SHADER_READ_UNIFORM_BUFFER = 1U << 6,
  FRAGMENT_SHADER_READ_TEXTURE = 1U << 7,
  FRAGMENT_SHADER_READ_COLOR_INPUT_ATTACHMENT = 1U << 8,
  FRAGMENT_SHADER_READ_DEPTH_STENCIL_INPUT_ATTACHMENT = 1U << 9,
  FRAGMENT_SHADER_READ_OTHER = 1U << 10,
  COLOR_ATTACHMENT_READ = 1U << 11,
  DEPTH_STENCIL_ATTACHMENT_READ = 1U << 12,
  COMPUTE_SHADER_READ_UNIFORM_BUFFER = 1U << 13,
  COMPUTE_SHADER_READ_TEXTURE = 1U << 14,
  COMPUTE_SHADER_READ_OTHER = 1U << 15,
  TRANSFER_READ = 1U << 16,
  HOST_READ = 1U << 17,
  PRESENT = 1U << 18,
  // From here the shader, attachment and transfer writes follow, above the matching reads, so an
  // access that both reads and writes needs two bits: COLOR_ATTACHMENT_READ |
  // COLOR_ATTACHMENT_WRITE is bit 11 plus bit 21.
  VERTEX_SHADER_WRITE = 1U << 19,
  FRAGMENT_SHADER_WRITE = 1U << 20,
  COLOR_ATTACHMENT_WRITE = 1U << 21,
  DEPTH_STENCIL_ATTACHMENT_WRITE = 1U << 22,
  COMPUTE_SHADER_WRITE = 1U << 23,
  TRANSFER_WRITE = 1U << 24,
  HOST_PREINITIALIZED = 1U << 25,
  HOST_WRITE = 1U << 26,
  SHADING_RATE = 1U << 27,
};
using AccessFlags = AccessFlagBit;
// The invalid marker below sets all 32 bits, including 28 to 31 that no use occupies, so no union
// of listed uses can equal it. hasFlag on it reports every listed use, so compare for equality
// before testing bits.
QN_GFX_ENUM_BITWISE_OPERATORS(AccessFlagBit)
constexpr AccessFlagBit INVALID_ACCESS_FLAGS = static_cast<AccessFlagBit>(0xFFFFFFFFU);

// A concrete class passes its own value to the GFXObject constructor, as Buffer does with BUFFER,
// so a new class needs a value here.
enum class ObjectType : uint32_t {
  UNKNOWN, SWAPCHAIN, BUFFER, TEXTURE, RENDER_PASS, FRAMEBUFFER, SAMPLER, SHADER, DESCRIPTOR_SET_LAYOUT,
  PIPELINE_LAYOUT, PIPELINE_STATE, DESCRIPTOR_SET, INPUT_ASSEMBLER, COMMAND_BUFFER, QUEUE, QUERY_POOL,
  GENERAL_BARRIER, TEXTURE_BARRIER, BUFFER_BARRIER,
};

// ---------------------------------------------------------------------------------------------------------
// Small value records

struct Size {
  uint32_t x{0};
  uint32_t y{0};
  uint32_t z{0};
};

struct Offset {
  // Signed, unlike Extent, so mixing the two in arithmetic needs care: a negative offset added to
  // an unsigned width converts to a large number.
  int32_t x{0};
  int32_t y{0};
  int32_t z{0};
};

struct Rect {
  int32_t x{0};
  int32_t y{0};
  uint32_t width{0};
  uint32_t height{0};
};

struct Extent {
  uint32_t width{0};
  uint32_t height{0};
  // Starts at 1 while width and height start at 0, so a 2D region that sets just those two still
  // covers one slice.
  uint32_t depth{1};
};

struct Color {
  float x{0.F};
  float y{0.F};
  float z{0.F};
  float w{0.F};
};
using ColorList = std::vector<Color>;

struct Viewport {
  int32_t left{0};
  int32_t top{0};
  uint32_t width{0};
  uint32_t height{0};
  float minDepth{0.F};
  float maxDepth{1.F};
};

// Names one mip level and a run of layers, the unit that copies and blits work on.
// TextureSubresRange below can span several levels.
struct TextureSubresLayers {
  uint32_t mipLevel{0};
  uint32_t baseArrayLayer{0};
  uint32_t layerCount{1};
};

struct TextureSubresRange {
  uint32_t baseMipLevel{0};
  uint32_t levelCount{1};
  uint32_t baseArrayLayer{0};
  uint32_t layerCount{1};
};

// One extent serves both sides, so source and destination regions have the same size. Scaling
// needs TextureBlit, which carries an extent for either side.
struct TextureCopy {
  TextureSubresLayers srcSubres;
  Offset srcOffset;
  TextureSubresLayers dstSubres;
  Offset dstOffset;
  Extent extent;
};
using TextureCopyList = std::vector<TextureCopy>;

struct TextureBlit {
  TextureSubresLayers srcSubres;
  Offset srcOffset;
  Extent srcExtent;
  TextureSubresLayers dstSubres;
  Offset dstOffset;
  Extent dstExtent;
};
using TextureBlitList = std::vector<TextureBlit>;

struct BufferTextureCopy {
  uint32_t buffOffset{0};
  // A stride of 128 with a 100-texel-wide region leaves 28 texels to skip after each row. The unit
  // is texels, while buffOffset has to be kept apart from it.
  uint32_t buffStride{0};     // texels per row; 0 means tightly packed
  uint32_t buffTexHeight{0};  // rows per image; 0 means tightly packed
  Offset texOffset;
  Extent texExtent;
  TextureSubresLayers texSubres;
};
using BufferTextureCopyList = std::vector<BufferTextureCopy>;
// Twelve 4-byte fields without padding: three buffer fields, three for the offset, three for the
// extent and three for the layers, 4 x 12 = 48. Adding a field here means revising the upload
// packing as well.
static_assert(sizeof(BufferTextureCopy) == 48, "upload packing assumes 48-byte region records");

struct MarkerInfo {
  std::string name;
  Color color;
};

struct MemoryStatus {
  uint32_t bufferSize{0};
  uint32_t textureSize{0};
};

// The counts start at 0, not at 1 as in TextureSubresRange, so a caller with a particular slice or
// mip range in mind has to fill them in.
struct ResourceRange {
  uint32_t width{0};
  uint32_t height{0};
  uint32_t depthOrArraySize{0};
  uint32_t firstSlice{0};
  uint32_t numSlices{0};
  uint32_t mipLevel{0};
  uint32_t levelCount{0};
  uint32_t basePlane{0};
  uint32_t planeCount{0};
};

// Both masks start at 0, whereas the masks in DepthStencilState start with all bits set; the two
// sets of defaults are not interchangeable.
struct DynamicStencilStates {
  uint32_t writeMask{0};
  uint32_t compareMask{0};
  uint32_t reference{0};
};

struct DynamicStates {
  Viewport viewport;
  Rect scissor;
  Color blendConstant;
  float lineWidth{1.F};
  float depthBiasConstant{0.F};
  float depthBiasClamp{0.F};
  float depthBiasSlope{0.F};
  float depthMinBounds{0.F};
  float depthMaxBounds{0.F};
  DynamicStencilStates stencilStatesFront;
  DynamicStencilStates stencilStatesBack;
};

// ---------------------------------------------------------------------------------------------------------
// Device records

struct DeviceCaps {
  // Limits start at 0 and the support flags at false, so a record that has not been filled in
  // claims no capability.
  uint32_t maxVertexAttributes{0};
  uint32_t maxVertexUniformVectors{0};
  uint32_t maxFragmentUniformVectors{0};
  uint32_t maxTextureUnits{0};
  uint32_t maxImageUnits{0};
  uint32_t maxVertexTextureUnits{0};
  uint32_t maxColorRenderTargets{0};
  uint32_t maxShaderStorageBufferBindings{0};
  uint32_t maxShaderStorageBlockSize{0};
  uint32_t maxUniformBufferBindings{0};
  uint32_t maxUniformBlockSize{0};
  uint32_t maxTextureSize{0};
  uint32_t maxCubeMapTextureSize{0};
  uint32_t maxArrayTextureLayers{0};
  uint32_t max3DTextureSize{0};
  // Starts at 1 so that rounding an offset up works before the device reports a value. With an
  // alignment of 256, offset 300 rounds up to 512.
  uint32_t uboOffsetAlignment{1};
  uint32_t maxComputeSharedMemorySize{0};
  uint32_t maxComputeWorkGroupInvocations{0};
  Size maxComputeWorkGroupSize;
  Size maxComputeWorkGroupCount;
  bool supportQuery{false};
  bool supportVariableRateShading{false};
  bool supportSubPassShading{false};
  // The near end of clip-space depth: -1 suits a range of -1 to 1, and an API with a range of 0 to
  // 1 needs 0 here.
  float clipSpaceMinZ{-1.F};
  float screenSpaceSignY{1.F};
  float clipSpaceSignY{1.F};
};

struct DeviceOptions {
  bool enableBarrierDeduce{true};
};

struct BindingMappingInfo {
  // Braces select the initializer-list constructor, so this and the lists below start with one
  // element of value 0, not empty. Appending to them keeps that leading zero; assign or clear
  // first to replace it.
  std::vector<uint32_t> maxBlockCounts{0};
  std::vector<uint32_t> maxSamplerTextureCounts{0};
  std::vector<uint32_t> maxSamplerCounts{0};
  std::vector<uint32_t> maxTextureCounts{0};
  std::vector<uint32_t> maxBufferCounts{0};
  std::vector<uint32_t> maxImageCounts{0};
  std::vector<uint32_t> maxSubpassInputCounts{0};
  std::vector<uint32_t> setIndices{0};
};

struct DeviceInfo {
  BindingMappingInfo bindingMappingInfo;
};

struct SwapchainInfo {
  uint32_t windowId{0};
  void* windowHandle{nullptr};
  VsyncMode vsyncMode{VsyncMode::ON};
  uint32_t width{0};
  uint32_t height{0};
};

struct QueueInfo {
  QueueType type{QueueType::GRAPHICS};
};

struct QueryPoolInfo {
  QueryType type{QueryType::OCCLUSION};
  uint32_t maxQueryObjects{32767};
  bool forceWait{true};
};

struct CommandBufferInfo {
  Queue* queue{nullptr};
  CommandBufferType type{CommandBufferType::PRIMARY};
};

struct FormatInfo {
  std::string name;
  uint32_t size{0};
  uint32_t count{0};
  FormatType type{FormatType::NONE};
  bool hasAlpha{false};
  bool hasDepth{false};
  // Kept separately for front and back faces in DynamicStates, matching the face argument of the
  // command buffer's stencil setters.
  bool hasStencil{false};
  bool isCompressed{false};
};

// ---------------------------------------------------------------------------------------------------------
// Resource records

struct BufferInfo {
  BufferUsage usage{BufferUsageBit::NONE};
  MemoryUsage memUsage{MemoryUsageBit::NONE};
  uint32_t size{0};
  // Buffer::initialize raises 0 to 1 and divides size by it for the element count, dropping any
  // remainder: 64 bytes at stride 12 give 5 elements.
  uint32_t stride{1};
  BufferFlags flags{BufferFlagBit::NONE};
};

struct BufferViewInfo {
  // The view copies usage, memory usage and flags from this buffer. With null those three keep
  // their previous values.
  Buffer* buffer{nullptr};
  uint32_t offset{0};
  // Becomes both size and stride of the view, which therefore counts as a single element whatever
  // the stride of the underlying buffer.
  uint32_t range{0};
};

struct DrawInfo {
  uint32_t vertexCount{0};
  uint32_t firstVertex{0};
  uint32_t indexCount{0};
  uint32_t firstIndex{0};
  // Signed because it is added to index values and may move them down as well as up; the first*
  // fields are unsigned starting positions.
  int32_t vertexOffset{0};
  uint32_t instanceCount{0};
  uint32_t firstInstance{0};
};
using DrawInfoList = std::vector<DrawInfo>;

struct DispatchInfo {
  uint32_t groupCountX{0};
  uint32_t groupCountY{0};
  uint32_t groupCountZ{0};
  Buffer* indirectBuffer{nullptr};
  uint32_t indirectOffset{0};
};

struct IndirectBuffer {
  DrawInfoList drawInfos;
};

struct TextureInfo {
  TextureType type{TextureType::TEX2D};
  TextureUsage usage{TextureUsageBit::NONE};
  Format format{Format::UNKNOWN};
  uint32_t width{0};
  uint32_t height{0};
  TextureFlags flags{TextureFlagBit::NONE};
  // Layer, level, sample and depth counts start at 1, so a plain 2D texture needs just usage,
  // format, width and height. A mip chain has to be requested: a full one for 256 x 256 takes 9
  // levels, 256 down to 1.
  uint32_t layerCount{1};
  uint32_t levelCount{1};
  SampleCount samples{SampleCount::X1};
  uint32_t depth{1};
  void* externalRes{nullptr};  // native texture to wrap; see NativeHandles.h
};

// By default a view covers one level, one layer and one plane, starting from 0. It does not widen
// to the whole texture by itself, so set the counts to match.
struct TextureViewInfo {
  Texture* texture{nullptr};
  TextureType type{TextureType::TEX2D};
  Format format{Format::UNKNOWN};
  uint32_t baseLevel{0};
  uint32_t levelCount{1};
  uint32_t baseLayer{0};
  uint32_t layerCount{1};
  uint32_t basePlane{0};
  uint32_t planeCount{1};
};

struct SamplerInfo {
  Filter minFilter{Filter::LINEAR};
  Filter magFilter{Filter::LINEAR};
  // NONE by default, so mip filtering has to be requested even though minification and
  // magnification are already linear.
  Filter mipFilter{Filter::NONE};
  Address addressU{Address::WRAP};
  Address addressV{Address::WRAP};
  Address addressW{Address::WRAP};
  uint32_t maxAnisotropy{0};
  ComparisonFunc cmpFunc{ComparisonFunc::ALWAYS};
};

struct SwapchainTextureInfo {
  Swapchain* swapchain{nullptr};
  Format format{Format::UNKNOWN};
  uint32_t width{0};
  uint32_t height{0};
};

// ---------------------------------------------------------------------------------------------------------
// Shader records

struct Uniform {
  std::string name;
  Type type{Type::UNKNOWN};
  uint32_t count{0};
};
using UniformList = std::vector<Uniform>;

// Set and binding together locate a shader resource, here and in the records that follow; the same
// binding number may recur in another set.
struct UniformBlock {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  UniformList members;
  uint32_t count{0};
  uint32_t flattened{0};
};

struct UniformSamplerTexture {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  Type type{Type::UNKNOWN};
  uint32_t count{0};
  uint32_t flattened{0};
};

struct UniformSampler {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  uint32_t count{0};
  uint32_t flattened{0};
};

struct UniformTexture {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  Type type{Type::UNKNOWN};
  uint32_t count{0};
  uint32_t flattened{0};
};

struct UniformStorageImage {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  Type type{Type::UNKNOWN};
  uint32_t count{0};
  // The default is the widest access, so a declaration that leaves it alone claims both reads and
  // writes; narrow it for a resource that is just read.
  MemoryAccess memoryAccess{MemoryAccessBit::READ_WRITE};
  uint32_t flattened{0};
};

struct UniformStorageBuffer {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  uint32_t count{0};
  MemoryAccess memoryAccess{MemoryAccessBit::READ_WRITE};
  uint32_t flattened{0};
};

struct UniformInputAttachment {
  uint32_t set{0};
  uint32_t binding{0};
  std::string name;
  uint32_t count{0};
  uint32_t flattened{0};
};

struct ShaderStage {
  ShaderStageFlagBit stage{ShaderStageFlagBit::NONE};
  std::string source;
};

struct Attribute {
  std::string name;
  Format format{Format::UNKNOWN};
  bool isNormalized{false};
  uint32_t stream{0};
  bool isInstanced{false};
  uint32_t location{0};
};

using ShaderStageList = std::vector<ShaderStage>;
using AttributeList = std::vector<Attribute>;
using UniformBlockList = std::vector<UniformBlock>;
using UniformStorageBufferList = std::vector<UniformStorageBuffer>;
using UniformSamplerTextureList = std::vector<UniformSamplerTexture>;
using UniformSamplerList = std::vector<UniformSampler>;
using UniformTextureList = std::vector<UniformTexture>;
using UniformStorageImageList = std::vector<UniformStorageImage>;
using UniformInputAttachmentList = std::vector<UniformInputAttachment>;

struct ShaderInfo {
  std::string name;
  ShaderStageList stages;
  AttributeList attributes;
  UniformBlockList blocks;
  UniformStorageBufferList buffers;
  UniformSamplerTextureList samplerTextures;
  UniformSamplerList samplers;
  UniformTextureList textures;
  UniformStorageImageList images;
  UniformInputAttachmentList subpassInputs;
  // Starts with all bits set and is an ordinary field: changing the other members does not update
  // it.
  uint32_t hash{0xFFFFFFFFU};
};

// ---------------------------------------------------------------------------------------------------------
// Pipeline records

using BufferList = std::vector<Buffer*>;
using TextureList = std::vector<Texture*>;
using SamplerList = std::vector<Sampler*>;
using DescriptorSetLayoutList = std::vector<DescriptorSetLayout*>;
using CommandBufferList = std::vector<CommandBuffer*>;

struct InputAssemblerInfo {
  AttributeList attributes;
  BufferList vertexBuffers;
  Buffer* indexBuffer{nullptr};
  Buffer* indirectBuffer{nullptr};
};

struct ColorAttachment {
  Format format{Format::UNKNOWN};
  SampleCount sampleCount{SampleCount::X1};
  // Earlier contents are cleared by default. A pass that draws over an existing image must ask for
  // LOAD.
  LoadOp loadOp{LoadOp::CLEAR};
  StoreOp storeOp{StoreOp::STORE};
  GeneralBarrier* barrier{nullptr};
};
using ColorAttachmentList = std::vector<ColorAttachment>;

// Depth and stencil have separate load and store operations because one may be kept while the
// other is thrown away, for instance storing depth for a later pass and discarding stencil.
struct DepthStencilAttachment {
  Format format{Format::UNKNOWN};
  SampleCount sampleCount{SampleCount::X1};
  LoadOp depthLoadOp{LoadOp::CLEAR};
  StoreOp depthStoreOp{StoreOp::STORE};
  LoadOp stencilLoadOp{LoadOp::CLEAR};
  StoreOp stencilStoreOp{StoreOp::STORE};
  GeneralBarrier* barrier{nullptr};
};

struct SubpassInfo {
  std::vector<uint32_t> inputs;
  std::vector<uint32_t> colors;
  std::vector<uint32_t> resolves;
  std::vector<uint32_t> preserves;
  // The three optional attachments start at INVALID_BINDING, since 0 would select the first
  // attachment. Compare with the constant before using any of them as an index.
  uint32_t depthStencil{INVALID_BINDING};
  uint32_t depthStencilResolve{INVALID_BINDING};
  uint32_t shadingRate{INVALID_BINDING};
  ResolveMode depthResolveMode{ResolveMode::NONE};
  ResolveMode stencilResolveMode{ResolveMode::NONE};
};
using SubpassInfoList = std::vector<SubpassInfo>;

// Both subpass indices start at 0, so an untouched record names subpass 0 on either side; set the
// two explicitly.
struct SubpassDependency {
  uint32_t srcSubpass{0};
  uint32_t dstSubpass{0};
  GeneralBarrier* generalBarrier{nullptr};
  AccessFlags prevAccesses{AccessFlagBit::NONE};
  AccessFlags nextAccesses{AccessFlagBit::NONE};
};
using SubpassDependencyList = std::vector<SubpassDependency>;

struct RenderPassInfo {
  ColorAttachmentList colorAttachments;
  // Held by value, so its presence cannot be told from a null pointer; an attachment that was not
  // filled in keeps the format UNKNOWN.
  DepthStencilAttachment depthStencilAttachment;
  DepthStencilAttachment depthStencilResolveAttachment;
  SubpassInfoList subpasses;
  SubpassDependencyList dependencies;
};

struct FramebufferInfo {
  RenderPass* renderPass{nullptr};
  TextureList colorTextures;
  Texture* depthStencilTexture{nullptr};
  Texture* depthStencilResolveTexture{nullptr};
};

struct DescriptorSetLayoutBinding {
  // Starts invalid so that a forgotten number does not pass for slot 0.
  uint32_t binding{INVALID_BINDING};
  DescriptorType descriptorType{DescriptorType::UNKNOWN};
  uint32_t count{0};
  ShaderStageFlags stageFlags{ShaderStageFlagBit::NONE};
  SamplerList immutableSamplers;
};
using DescriptorSetLayoutBindingList = std::vector<DescriptorSetLayoutBinding>;

struct DescriptorSetLayoutInfo {
  DescriptorSetLayoutBindingList bindings;
};

struct DescriptorSetInfo {
  DescriptorSetLayout* layout{nullptr};
};

struct PipelineLayoutInfo {
  DescriptorSetLayoutList setLayouts;
};

struct InputState {
  AttributeList attributes;
};

// Switches are uint32_t instead of bool, which makes all twelve fields four bytes wide and leaves
// no padding between them.
struct RasterizerState {
  uint32_t isDiscard{0};
  PolygonMode polygonMode{PolygonMode::FILL};
  ShadeModel shadeModel{ShadeModel::SMOOTH};
  CullMode cullMode{CullMode::BACK};
  uint32_t isFrontFaceCCW{1};
  uint32_t depthBiasEnabled{0};
  float depthBias{0.F};
  float depthBiasClamp{0.F};
  float depthBiasSlop{0.F};
  uint32_t isDepthClip{1};
  uint32_t isMultisample{0};
  float lineWidth{1.F};

  // Assigning a fresh object restores the initializers above, so a new field with an initializer
  // is covered without touching this.
  void reset() { *this = RasterizerState(); }
};

struct DepthStencilState {
  // Depth testing and writing are on by default while stencil testing is off, so a pass without a
  // depth buffer should turn them off explicitly.
  uint32_t depthTest{1};
  uint32_t depthWrite{1};
  ComparisonFunc depthFunc{ComparisonFunc::LESS};
  uint32_t stencilTestFront{0};
  ComparisonFunc stencilFuncFront{ComparisonFunc::ALWAYS};
  // All bits set, so the stencil comparison sees the full value as soon as the test is enabled;
  // front and back faces are configured independently.
  uint32_t stencilReadMaskFront{0xFFFFFFFFU};
  uint32_t stencilWriteMaskFront{0xFFFFFFFFU};
  StencilOp stencilFailOpFront{StencilOp::KEEP};
  StencilOp stencilZFailOpFront{StencilOp::KEEP};
  StencilOp stencilPassOpFront{StencilOp::KEEP};
  uint32_t stencilRefFront{1};
  uint32_t stencilTestBack{0};
  ComparisonFunc stencilFuncBack{ComparisonFunc::ALWAYS};
  uint32_t stencilReadMaskBack{0xFFFFFFFFU};
  uint32_t stencilWriteMaskBack{0xFFFFFFFFU};
  StencilOp stencilFailOpBack{StencilOp::KEEP};
  StencilOp stencilZFailOpBack{StencilOp::KEEP};
  StencilOp stencilPassOpBack{StencilOp::KEEP};
  uint32_t stencilRefBack{1};

  void reset() { *this = DepthStencilState(); }
};

struct BlendTarget {
  uint32_t blend{0};
  // ONE and ZERO with ADD yield source x 1 + destination x 0, so enabling blend alone still writes
  // the source: 0.25 over 0.75 gives 0.25. Set the factors as well for a visible blend.
  BlendFactor blendSrc{BlendFactor::ONE};
  BlendFactor blendDst{BlendFactor::ZERO};
  BlendOp blendEq{BlendOp::ADD};
  BlendFactor blendSrcAlpha{BlendFactor::ONE};
  BlendFactor blendDstAlpha{BlendFactor::ZERO};
  BlendOp blendAlphaEq{BlendOp::ADD};
  ColorMask blendColorMask{ColorMask::ALL};

  void reset() { *this = BlendTarget(); }
};
using BlendTargetList = std::vector<BlendTarget>;

struct BlendState {
  uint32_t isA2C{0};
  uint32_t isIndepend{0};
  Color blendColor;
  BlendTargetList targets;  // one default target

  // Parentheses make a list of one default target, so targets[0] can be used straight after
  // construction or reset.
  BlendState() : targets(1) {}

  // Stores a copy at index, growing the list with default targets first.
  void setTarget(uint32_t index, const BlendTarget& target) {
    // Index 3 on a one-target list grows it to four, leaving 1 and 2 at their defaults. Widening
    // before the + 1 keeps the largest index from wrapping to 0 where size_t has 64 bits. The list
    // does not shrink for a smaller index.
    if (index >= targets.size()) targets.resize(static_cast<size_t>(index) + 1);
    targets[index] = target;
  }
  void reset() { *this = BlendState(); }
  // Leaves the list empty, unlike reset, and keeps the other fields. targets[0] is then out of
  // range until setTarget or reset fills the list again.
  void destroy() { targets.clear(); }
};

struct PipelineStateInfo {
  Shader* shader{nullptr};
  PipelineLayout* pipelineLayout{nullptr};
  RenderPass* renderPass{nullptr};
  InputState inputState;
  RasterizerState rasterizerState;
  DepthStencilState depthStencilState;
  BlendState blendState;
  PrimitiveMode primitive{PrimitiveMode::TRIANGLE_LIST};
  // NONE means that no value is declared dynamic; a value to be changed during recording needs its
  // bit here.
  DynamicStateFlags dynamicStates{DynamicStateFlagBit::NONE};
  PipelineBindPoint bindPoint{PipelineBindPoint::GRAPHICS};
  // An index into the render pass's subpasses, so the default fits a pass with a single one.
  uint32_t subpass{0};
};

// ---------------------------------------------------------------------------------------------------------
// Barrier records

struct GeneralBarrierInfo {
  AccessFlags prevAccesses{AccessFlagBit::NONE};
  AccessFlags nextAccesses{AccessFlagBit::NONE};
  BarrierType type{BarrierType::FULL};
  // Brings the record to 16 bytes and gives the last four a defined value of 0.
  uint32_t _padding{0};
};

struct TextureBarrierInfo {
  AccessFlags prevAccesses{AccessFlagBit::NONE};
  AccessFlags nextAccesses{AccessFlagBit::NONE};
  BarrierType type{BarrierType::FULL};
  ResourceRange range;
  // Used as a flag despite its 64 bits. Three 4-byte fields and the 36-byte range end at byte 48,
  // a multiple of 8, so no padding comes before it.
  uint64_t discardContents{0};
  Queue* srcQueue{nullptr};
  Queue* dstQueue{nullptr};
};

struct BufferBarrierInfo {
  AccessFlags prevAccesses{AccessFlagBit::NONE};
  AccessFlags nextAccesses{AccessFlagBit::NONE};
  BarrierType type{BarrierType::FULL};
  // A buffer has no levels or layers, so offset and size replace the ResourceRange of the texture
  // record. Both start at 0 and should be set to the part concerned.
  uint32_t offset{0};
  uint32_t size{0};
  uint64_t discardContents{0};
  Queue* srcQueue{nullptr};
  Queue* dstQueue{nullptr};
};

using BufferBarrierList = std::vector<BufferBarrier*>;
using TextureBarrierList = std::vector<TextureBarrier*>;

}  // namespace gfx
}  // namespace qn
