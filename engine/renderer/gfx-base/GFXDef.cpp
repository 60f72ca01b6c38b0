/*
 * Supplies size and layout facts for graphics formats and shader types, hashes and compares
 * descriptor structs, and turns usage, memory, access and stage bits into access flags. Format
 * queries go from an enum value to a table row, and formatSize joins that row with block
 * dimensions and block bytes for compressed formats. Descriptor hashes fold nested parts first and
 * end in 32 bits. Each hashOf has an operator== over the same fields, so equal values hash alike;
 * a field added to one has to be added to the other. The constant tables are the only shared
 * state, so calls need no particular order.
 */
#include "renderer/gfx-base/GFXDef.h"

#include <cstring>

namespace qn {
namespace gfx {

// Rows are found by the numeric value of Format, so their order has to follow the enum exactly. A
// list with too few rows would still compile and leave zero-filled entries at the end. The first
// number is bytes per texel for uncompressed formats, 5 for DEPTH_STENCIL for instance. For
// compressed formats it is no such measure, BC1 having 1 here but 8 bytes per 4x4 block, and
// formatSize does not use it for them.
const FormatInfo GFX_FORMAT_INFOS[FORMAT_COUNT] = {
    {"UNKNOWN", 0, 0, FormatType::NONE, false, false, false, false},
    {"A8", 1, 1, FormatType::UNORM, true, false, false, false},
    {"L8", 1, 1, FormatType::UNORM, false, false, false, false},
    {"LA8", 2, 2, FormatType::UNORM, false, false, false, false},
    {"R8", 1, 1, FormatType::UNORM, false, false, false, false},
    {"R8SN", 1, 1, FormatType::SNORM, false, false, false, false},
    {"R8UI", 1, 1, FormatType::UINT, false, false, false, false},
    {"R8I", 1, 1, FormatType::INT, false, false, false, false},
    {"R16F", 2, 1, FormatType::FLOAT, false, false, false, false},
    {"R16UI", 2, 1, FormatType::UINT, false, false, false, false},
    {"R16I", 2, 1, FormatType::INT, false, false, false, false},
    {"R32F", 4, 1, FormatType::FLOAT, false, false, false, false},
    {"R32UI", 4, 1, FormatType::UINT, false, false, false, false},
    {"R32I", 4, 1, FormatType::INT, false, false, false, false},
    {"RG8", 2, 2, FormatType::UNORM, false, false, false, false},
    {"RG8SN", 2, 2, FormatType::SNORM, false, false, false, false},
    {"RG8UI", 2, 2, FormatType::UINT, false, false, false, false},
    {"RG8I", 2, 2, FormatType::INT, false, false, false, false},
    {"RG16F", 4, 2, FormatType::FLOAT, false, false, false, false},
    {"RG16UI", 4, 2, FormatType::UINT, false, false, false, false},
    {"RG16I", 4, 2, FormatType::INT, false, false, false, false},
    {"RG32F", 8, 2, FormatType::FLOAT, false, false, false, false},
    {"RG32UI", 8, 2, FormatType::UINT, false, false, false, false},
    {"RG32I", 8, 2, FormatType::INT, false, false, false, false},
    {"RGB8", 3, 3, FormatType::UNORM, false, false, false, false},
    {"SRGB8", 3, 3, FormatType::UNORM, false, false, false, false},
    {"RGB8SN", 3, 3, FormatType::SNORM, false, false, false, false},
    {"RGB8UI", 3, 3, FormatType::UINT, false, false, false, false},
    {"RGB8I", 3, 3, FormatType::INT, false, false, false, false},
    {"RGB16F", 6, 3, FormatType::FLOAT, false, false, false, false},
    {"RGB16UI", 6, 3, FormatType::UINT, false, false, false, false},
    {"RGB16I", 6, 3, FormatType::INT, false, false, false, false},
    {"RGB32F", 12, 3, FormatType::FLOAT, false, false, false, false},
    {"RGB32UI", 12, 3, FormatType::UINT, false, false, false, false},
    {"RGB32I", 12, 3, FormatType::INT, false, false, false, false},
    {"RGBA8", 4, 4, FormatType::UNORM, true, false, false, false},
    {"BGRA8", 4, 4, FormatType::UNORM, true, false, false, false},
    {"SRGB8_A8", 4, 4, FormatType::UNORM, true, false, false, false},
    {"RGBA8SN", 4, 4, FormatType::SNORM, true, false, false, false},
    {"RGBA8UI", 4, 4, FormatType::UINT, true, false, false, false},
    {"RGBA8I", 4, 4, FormatType::INT, true, false, false, false},
    {"RGBA16F", 8, 4, FormatType::FLOAT, true, false, false, false},
    {"RGBA16UI", 8, 4, FormatType::UINT, true, false, false, false},
    {"RGBA16I", 8, 4, FormatType::INT, true, false, false, false},
    {"RGBA32F", 16, 4, FormatType::FLOAT, true, false, false, false},
    {"RGBA32UI", 16, 4, FormatType::UINT, true, false, false, false},
    {"RGBA32I", 16, 4, FormatType::INT, true, false, false, false},
    {"R5G6B5", 2, 3, FormatType::UNORM, false, false, false, false},
    {"R11G11B10F", 4, 3, FormatType::FLOAT, false, false, false, false},
    {"RGB5A1", 2, 4, FormatType::UNORM, true, false, false, false},
    {"RGBA4", 2, 4, FormatType::UNORM, true, false, false, false},
    {"RGB10A2", 4, 4, FormatType::UNORM, true, false, false, false},
    {"RGB10A2UI", 4, 4, FormatType::UINT, true, false, false, false},
    {"RGB9E5", 4, 4, FormatType::FLOAT, true, false, false, false},
    {"DEPTH", 4, 1, FormatType::FLOAT, false, true, false, false},
    {"DEPTH_STENCIL", 5, 2, FormatType::FLOAT, false, true, true, false},
    {"BC1", 1, 3, FormatType::UNORM, false, false, false, true},
    {"BC1_ALPHA", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC1_SRGB", 1, 3, FormatType::UNORM, false, false, false, true},
    {"BC1_SRGB_ALPHA", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC2", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC2_SRGB", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC3", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC3_SRGB", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC4", 1, 1, FormatType::UNORM, false, false, false, true},
    {"BC4_SNORM", 1, 1, FormatType::SNORM, false, false, false, true},
    {"BC5", 1, 2, FormatType::UNORM, false, false, false, true},
    {"BC5_SNORM", 1, 2, FormatType::SNORM, false, false, false, true},
    {"BC6H_UF16", 1, 3, FormatType::UFLOAT, false, false, false, true},
    {"BC6H_SF16", 1, 3, FormatType::FLOAT, false, false, false, true},
    {"BC7", 1, 4, FormatType::UNORM, true, false, false, true},
    {"BC7_SRGB", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ETC_RGB8", 1, 3, FormatType::UNORM, false, false, false, true},
    {"ETC2_RGB8", 1, 3, FormatType::UNORM, false, false, false, true},
    {"ETC2_SRGB8", 1, 3, FormatType::UNORM, false, false, false, true},
    {"ETC2_RGB8_A1", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ETC2_SRGB8_A1", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ETC2_RGBA8", 2, 4, FormatType::UNORM, true, false, false, true},
    {"ETC2_SRGB8_A8", 2, 4, FormatType::UNORM, true, false, false, true},
    {"EAC_R11", 1, 1, FormatType::UNORM, false, false, false, true},
    {"EAC_R11SN", 1, 1, FormatType::SNORM, false, false, false, true},
    {"EAC_RG11", 2, 2, FormatType::UNORM, false, false, false, true},
    {"EAC_RG11SN", 2, 2, FormatType::SNORM, false, false, false, true},
    {"PVRTC_RGB2", 2, 3, FormatType::UNORM, false, false, false, true},
    {"PVRTC_RGBA2", 2, 4, FormatType::UNORM, true, false, false, true},
    {"PVRTC_RGB4", 2, 3, FormatType::UNORM, false, false, false, true},
    {"PVRTC_RGBA4", 2, 4, FormatType::UNORM, true, false, false, true},
    {"PVRTC2_2BPP", 2, 4, FormatType::UNORM, true, false, false, true},
    {"PVRTC2_4BPP", 2, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_4X4", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_5X4", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_5X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_6X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_6X6", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_8X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_8X6", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_8X8", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_10X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_10X6", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_10X8", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_10X10", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_12X10", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_RGBA_12X12", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_4X4", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_5X4", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_5X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_6X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_6X6", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_8X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_8X6", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_8X8", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_10X5", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_10X6", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_10X8", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_10X10", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_12X10", 1, 4, FormatType::UNORM, true, false, false, true},
    {"ASTC_SRGBA_12X12", 1, 4, FormatType::UNORM, true, false, false, true},
};

// Sizes in bytes, indexed by the numeric value of Type, so the order has to match that enum.
// Matrices are tightly packed as columns * rows * 4: a 3x3 matrix takes 36 bytes, with no padding
// of its columns to 16 as std140 would have. Separate textures, storage images, samplers and
// subpass inputs have size 0.
const uint32_t GFX_TYPE_SIZES[static_cast<uint32_t>(Type::COUNT)] = {
    0,                                    // UNKNOWN
    4, 8, 12, 16,                         // BOOL..BOOL4
    4, 8, 12, 16,                         // INT..INT4
    4, 8, 12, 16,                         // UINT..UINT4
    4, 8, 12, 16,                         // FLOAT..FLOAT4
    16, 24, 32, 24, 36, 48, 32, 48, 64,   // MAT2..MAT4
    4, 4, 4, 4, 4, 4,                     // combined sampler-texture kinds
    0,                                    // SAMPLER
    0, 0, 0, 0, 0, 0,                     // separate textures
    0, 0, 0, 0, 0, 0,                     // storage images
    0,                                    // SUBPASS_INPUT
};

// A value past the end of the table yields row 0, the UNKNOWN row, so callers always get a valid
// reference. That row has size 0 and is not compressed, which makes formatSize return 0 for such a
// value.
const FormatInfo& getFormatInfo(Format format) {
  auto index = toNumber(format);
  return index < FORMAT_COUNT ? GFX_FORMAT_INFOS[index] : GFX_FORMAT_INFOS[0];
}

// Out-of-range values give 0, the same answer as for UNKNOWN and the opaque types, so a 0 does not
// tell these cases apart.
uint32_t getTypeSize(Type type) {
  auto index = toNumber(type);
  return index < static_cast<uint32_t>(Type::COUNT) ? GFX_TYPE_SIZES[index] : 0;
}

// Gives the width and height in texels of the smallest unit a format is stored in: the block for
// compressed formats, {1, 1} for the rest. formatSize divides by both numbers, so neither may ever
// be 0.
std::pair<uint32_t, uint32_t> formatAlignment(Format format) {
  // PVRTC formats are named one by one because they lie between the EAC and ASTC runs, outside
  // both range tests below. Left out here, they would fall through to {1, 1}.
  switch (format) {
    case Format::PVRTC_RGB2:
    case Format::PVRTC_RGBA2:
    case Format::PVRTC2_2BPP:
      return {8, 4};
    case Format::PVRTC_RGB4:
    case Format::PVRTC_RGBA4:
    case Format::PVRTC2_4BPP:
      return {4, 4};
    default:
      break;
  }
  auto n = toNumber(format);
  // Relies on the BC, ETC and EAC formats being consecutive in the enum. A format inserted between
  // BC1 and EAC_RG11SN gets 4x4 blocks without further change, so one with another footprint needs
  // its own case in the switch above.
  if (n >= toNumber(Format::BC1) && n <= toNumber(Format::EAC_RG11SN)) return {4, 4};
  if (n >= toNumber(Format::ASTC_RGBA_4X4) && n <= toNumber(Format::ASTC_SRGBA_12X12)) {
    static const uint32_t kAstc[14][2] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                          {8, 8},  {10, 5}, {10, 6}, {10, 8},  {10, 10}, {12, 10}, {12, 12}};
    // The linear and sRGB ASTC formats form two runs of 14 with the same footprints in the same
    // order, so the remainder maps both onto one table. ASTC_SRGBA_5X5 is 16 places after
    // ASTC_RGBA_4X4, and 16 % 14 = 2 selects {5, 5}. Adding a footprint to one run only would
    // shift the results of the other.
    auto i = (n - toNumber(Format::ASTC_RGBA_4X4)) % 14;
    return {kAstc[i][0], kAstc[i][1]};
  }
  return {1, 1};
}

namespace {

// Bytes in one block of the footprint given by formatAlignment. The 8-byte group holds 64-bit
// blocks: BC1 spends 4 bits on each of 16 texels, and 2-bit PVRTC spreads the same 64 bits over
// 8x4 texels. Uncompressed formats would also land in the default case, so the caller has to check
// isCompressed first.
uint32_t compressedBlockBytes(Format format) {
  switch (format) {
    case Format::BC1:
    case Format::BC1_ALPHA:
    case Format::BC1_SRGB:
    case Format::BC1_SRGB_ALPHA:
    case Format::BC4:
    case Format::BC4_SNORM:
    case Format::ETC_RGB8:
    case Format::ETC2_RGB8:
    case Format::ETC2_SRGB8:
    case Format::ETC2_RGB8_A1:
    case Format::ETC2_SRGB8_A1:
    case Format::EAC_R11:
    case Format::EAC_R11SN:
    case Format::PVRTC_RGB4:
    case Format::PVRTC_RGBA4:
    case Format::PVRTC2_4BPP:
    case Format::PVRTC_RGB2:
    case Format::PVRTC_RGBA2:
    case Format::PVRTC2_2BPP:
      return 8;
    default:
      return 16;  // every other BC/ETC2/EAC block and every ASTC block
  }
}

}  // namespace

// Bytes needed for a single mip level without row padding. Uncompressed formats multiply the texel
// count by the table size. Compressed ones count whole blocks, rounding partly covered blocks up,
// and depth multiplies the result because blocks are two-dimensional here. A 10x10x1 BC1 image has
// 9 / 4 + 1 = 3 blocks each way, hence 3 * 3 * 8 = 72 bytes.
uint32_t formatSize(Format format, uint32_t width, uint32_t height, uint32_t depth) {
  const FormatInfo& info = getFormatInfo(format);
  if (!info.isCompressed) return width * height * depth * info.size;
  auto block = formatAlignment(format);
  // (x - 1) / b + 1 in unsigned arithmetic, as the storage sizes elsewhere are computed.
  uint32_t bx = (width - 1) / block.first + 1;
  uint32_t by = (height - 1) / block.second + 1;
  return depth * bx * by * compressedBlockBytes(format);
}

// ---------------------------------------------------------------------------------------------------------
// Hashing

namespace {

// Starts from seed 0 and folds the words in the order listed, each put through hash64 first.
// Callers pair their 32-bit fields with packWords to halve the number of rounds; regrouping or
// reordering a caller's words can change its hash values.
uint32_t wordHash(std::initializer_list<uint64_t> words) {
  uint32_t seed = 0;
  for (uint64_t w : words) hashCombine(seed, hash64(w));
  return seed;
}

// Hashes the identity of an object, not its contents. Hashes built on it can differ from run to
// run, so they suit in-memory lookup but not data written to disk.
uint64_t addr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

template <typename E>
uint32_t n(E e) {
  return static_cast<uint32_t>(e);
}

// Copies the bits with memcpy, since reading a float through an integer pointer would break the
// aliasing rules. Viewport and Color equality compare these bits instead of the float values.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

}  // namespace

// The length is not mixed in, and an empty list hashes to 0.
uint32_t hashIndexList(const std::vector<uint32_t>& list) {
  uint32_t seed = 0;
  for (uint32_t v : list) hashCombine(seed, v);
  return seed;
}

// Five fields fill two and a half words, so a constant 0 takes the spare half of the last one.
uint32_t hashOf(const BufferInfo& i) {
  return wordHash({packWords(n(i.usage), n(i.memUsage)), packWords(i.size, i.stride), packWords(n(i.flags), 0)});
}

// externalRes enters by address, so two otherwise identical descriptions that wrap different
// external resources stay distinct, as they do in operator==.
uint32_t hashOf(const TextureInfo& i) {
  return wordHash({packWords(n(i.type), n(i.usage)), packWords(n(i.format), i.width), packWords(i.height, n(i.flags)),
                   packWords(i.layerCount, i.levelCount), packWords(n(i.samples), i.depth), addr(i.externalRes)});
}

uint32_t hashOf(const TextureViewInfo& i) {
  return wordHash({addr(i.texture), packWords(n(i.type), n(i.format)), packWords(i.baseLevel, i.levelCount),
                   packWords(i.baseLayer, i.layerCount), packWords(i.basePlane, i.planeCount)});
}

// The barrier counts by address. Two attachments whose barriers have equal contents but are
// separate objects do not compare equal, so sharing one barrier object is what makes such
// attachments match.
uint32_t hashOf(const ColorAttachment& i) {
  return wordHash({packWords(n(i.format), n(i.sampleCount)), packWords(n(i.loadOp), n(i.storeOp)), addr(i.barrier)});
}

uint32_t hashOf(const DepthStencilAttachment& i) {
  return wordHash({packWords(n(i.format), n(i.sampleCount)), packWords(n(i.depthLoadOp), n(i.depthStoreOp)),
                   packWords(n(i.stencilLoadOp), n(i.stencilStoreOp)), addr(i.barrier)});
}

// _padding takes part here and in operator==. Whoever fills the struct has to set it consistently,
// or barriers that are otherwise the same count as different.
uint32_t hashOf(const GeneralBarrierInfo& i) {
  return wordHash({packWords(n(i.prevAccesses), n(i.nextAccesses)), packWords(n(i.type), i._padding)});
}

// The nine range fields folded here are the ones sameRange compares; keep the two lists in step.
// The queues are identified by address.
uint32_t hashOf(const TextureBarrierInfo& i) {
  const ResourceRange& r = i.range;
  return wordHash({packWords(n(i.prevAccesses), n(i.nextAccesses)), packWords(n(i.type), r.width),
                   packWords(r.height, r.depthOrArraySize), packWords(r.firstSlice, r.numSlices),
                   packWords(r.mipLevel, r.levelCount), packWords(r.basePlane, r.planeCount), i.discardContents,
                   addr(i.srcQueue), addr(i.dstQueue)});
}

uint32_t hashOf(const BufferBarrierInfo& i) {
  return wordHash({packWords(n(i.prevAccesses), n(i.nextAccesses)), packWords(n(i.type), i.offset),
                   packWords(i.size, 0), i.discardContents, addr(i.srcQueue), addr(i.dstQueue)});
}

// Packs the fields into one integer instead of mixing them. Filters and address modes get two bits
// each, maxAnisotropy gets bits 12 to 15, and cmpFunc starts at bit 16. With minFilter, magFilter
// and addressU equal to 2 and the rest 0, the result is 2 | 8 | 128 = 138. Distinct samplers have
// distinct hashes only while each value fits its slot; a larger one runs into the next field, and
// operator== then has to tell them apart.
uint32_t hashOf(const SamplerInfo& i) {
  return n(i.minFilter) | (n(i.magFilter) << 2) | (n(i.mipFilter) << 4) | (n(i.addressU) << 6) |
         (n(i.addressV) << 8) | (n(i.addressW) << 10) | (i.maxAnisotropy << 12) | (n(i.cmpFunc) << 16);
}

// Each index list is hashed by itself before it is folded in. If the lists were simply joined,
// inputs {1} with no colors would feed the same sequence as no inputs with colors {1}.
uint32_t hashOf(const SubpassInfo& i) {
  uint32_t seed = 8;
  hashCombine(seed, hashIndexList(i.inputs));
  hashCombine(seed, hashIndexList(i.colors));
  hashCombine(seed, hashIndexList(i.resolves));
  hashCombine(seed, hashIndexList(i.preserves));
  hashCombine(seed, i.depthStencil);
  hashCombine(seed, i.depthStencilResolve);
  hashCombine(seed, n(i.depthResolveMode));
  hashCombine(seed, n(i.stencilResolveMode));
  return seed;
}

uint32_t hashOf(const SubpassDependency& i) {
  uint32_t seed = 8;
  hashCombine(seed, i.dstSubpass);
  hashCombine(seed, i.srcSubpass);
  // The barrier is hashed as a pointer, in line with operator==, which compares generalBarrier
  // directly rather than by contents.
  hashCombine(seed, hashPointer(i.generalBarrier));
  hashCombine(seed, n(i.prevAccesses));
  hashCombine(seed, n(i.nextAccesses));
  return seed;
}

// Reduces each of the three lists to its own 32-bit value first, starting from 0, and then folds
// those values and the two depth-stencil hashes into the seed. An empty list therefore still
// contributes a 0 at its place, which keeps the later parts at fixed positions.
uint32_t hashOf(const RenderPassInfo& i) {
  uint32_t seed = 4;
  uint32_t colors = 0;
  for (const auto& c : i.colorAttachments) hashCombine(colors, hashOf(c));
  uint32_t subpasses = 0;
  for (const auto& s : i.subpasses) hashCombine(subpasses, hashOf(s));
  uint32_t deps = 0;
  for (const auto& d : i.dependencies) hashCombine(deps, hashOf(d));
  hashCombine(seed, colors);
  hashCombine(seed, hashOf(i.depthStencilAttachment));
  hashCombine(seed, hashOf(i.depthStencilResolveAttachment));
  hashCombine(seed, subpasses);
  hashCombine(seed, deps);
  return seed;
}

// The starting seed depends on the number of attributes, six being the number of values folded in
// per attribute. Attributes are folded in list order, and the name is hashed by its characters,
// not by address, so separately built lists with the same contents agree.
uint32_t hashAttributes(const AttributeList& attributes) {
  auto seed = static_cast<uint32_t>(attributes.size() * 6);
  for (const auto& a : attributes) {
    uint32_t h = 0;
    // Going through int8_t makes the sign extension the same on every platform, whether plain char
    // is signed or not. Byte 0xC3 becomes 0xFFFFFFC3 everywhere; a direct cast would give 0xC3
    // where char is unsigned, and with it another hash for non-ASCII names.
    for (char c : a.name) hashCombine(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
    hashCombine(seed, h);
    hashCombine(seed, n(a.format));
    hashCombine(seed, a.isNormalized ? 1U : 0U);
    hashCombine(seed, a.stream);
    hashCombine(seed, a.isInstanced ? 1U : 0U);
    hashCombine(seed, a.location);
  }
  return seed;
}

// ---------------------------------------------------------------------------------------------------------
// Equality

bool operator==(const SamplerInfo& a, const SamplerInfo& b) {
  return a.minFilter == b.minFilter && a.magFilter == b.magFilter && a.mipFilter == b.mipFilter &&
         a.addressU == b.addressU && a.addressV == b.addressV && a.addressW == b.addressW &&
         a.maxAnisotropy == b.maxAnisotropy && a.cmpFunc == b.cmpFunc;
}

bool operator==(const GeneralBarrierInfo& a, const GeneralBarrierInfo& b) {
  return a.prevAccesses == b.prevAccesses && a.nextAccesses == b.nextAccesses && a.type == b.type &&
         a._padding == b._padding;
}

namespace {
// Shared by texture barrier equality; a field added to ResourceRange has to be added here and in
// the TextureBarrierInfo hash.
bool sameRange(const ResourceRange& a, const ResourceRange& b) {
  return a.width == b.width && a.height == b.height && a.depthOrArraySize == b.depthOrArraySize &&
         a.firstSlice == b.firstSlice && a.numSlices == b.numSlices && a.mipLevel == b.mipLevel &&
         a.levelCount == b.levelCount && a.basePlane == b.basePlane && a.planeCount == b.planeCount;
}
}  // namespace

bool operator==(const TextureBarrierInfo& a, const TextureBarrierInfo& b) {
  return a.prevAccesses == b.prevAccesses && a.nextAccesses == b.nextAccesses && a.type == b.type &&
         sameRange(a.range, b.range) && a.discardContents == b.discardContents && a.srcQueue == b.srcQueue &&
         a.dstQueue == b.dstQueue;
}

bool operator==(const BufferBarrierInfo& a, const BufferBarrierInfo& b) {
  return a.prevAccesses == b.prevAccesses && a.nextAccesses == b.nextAccesses && a.type == b.type &&
         a.offset == b.offset && a.size == b.size && a.discardContents == b.discardContents &&
         a.srcQueue == b.srcQueue && a.dstQueue == b.dstQueue;
}

bool operator==(const TextureInfo& a, const TextureInfo& b) {
  return a.type == b.type && a.usage == b.usage && a.format == b.format && a.width == b.width &&
         a.height == b.height && a.flags == b.flags && a.layerCount == b.layerCount &&
         a.levelCount == b.levelCount && a.samples == b.samples && a.depth == b.depth &&
         a.externalRes == b.externalRes;
}

// The texture is matched directly, not by its description, so views with the same settings on two
// different textures are unequal.
bool operator==(const TextureViewInfo& a, const TextureViewInfo& b) {
  return a.texture == b.texture && a.type == b.type && a.format == b.format && a.baseLevel == b.baseLevel &&
         a.levelCount == b.levelCount && a.baseLayer == b.baseLayer && a.layerCount == b.layerCount &&
         a.basePlane == b.basePlane && a.planeCount == b.planeCount;
}

bool operator==(const BufferInfo& a, const BufferInfo& b) {
  return a.usage == b.usage && a.memUsage == b.memUsage && a.size == b.size && a.stride == b.stride &&
         a.flags == b.flags;
}

bool operator==(const ColorAttachment& a, const ColorAttachment& b) {
  return a.format == b.format && a.sampleCount == b.sampleCount && a.loadOp == b.loadOp &&
         a.storeOp == b.storeOp && a.barrier == b.barrier;
}

bool operator==(const DepthStencilAttachment& a, const DepthStencilAttachment& b) {
  return a.format == b.format && a.sampleCount == b.sampleCount && a.depthLoadOp == b.depthLoadOp &&
         a.depthStoreOp == b.depthStoreOp && a.stencilLoadOp == b.stencilLoadOp &&
         a.stencilStoreOp == b.stencilStoreOp && a.barrier == b.barrier;
}

bool operator==(const SubpassInfo& a, const SubpassInfo& b) {
  // shadingRate takes no part, as in the hash.
  return a.inputs == b.inputs && a.colors == b.colors && a.resolves == b.resolves && a.preserves == b.preserves &&
         a.depthStencil == b.depthStencil && a.depthStencilResolve == b.depthStencilResolve &&
         a.depthResolveMode == b.depthResolveMode && a.stencilResolveMode == b.stencilResolveMode;
}

bool operator==(const SubpassDependency& a, const SubpassDependency& b) {
  return a.srcSubpass == b.srcSubpass && a.dstSubpass == b.dstSubpass && a.generalBarrier == b.generalBarrier &&
         a.prevAccesses == b.prevAccesses && a.nextAccesses == b.nextAccesses;
}

// The lists compare element by element through the operators above, so order and length matter.
// The rules of those operators carry over: barriers match by pointer, and render passes that
// differ only in a subpass's shadingRate are equal.
bool operator==(const RenderPassInfo& a, const RenderPassInfo& b) {
  return a.colorAttachments == b.colorAttachments && a.depthStencilAttachment == b.depthStencilAttachment &&
         a.depthStencilResolveAttachment == b.depthStencilResolveAttachment && a.subpasses == b.subpasses &&
         a.dependencies == b.dependencies;
}

bool operator==(const FramebufferInfo& a, const FramebufferInfo& b) {
  return a.renderPass == b.renderPass && a.colorTextures == b.colorTextures &&
         a.depthStencilTexture == b.depthStencilTexture &&
         a.depthStencilResolveTexture == b.depthStencilResolveTexture;
}

// Depths are compared by bits, so 0.0 and -0.0 differ while a NaN equals another NaN with the same
// bits. This keeps a viewport equal to its own copy whatever it contains.
bool operator==(const Viewport& a, const Viewport& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
         floatBits(a.minDepth) == floatBits(b.minDepth) && floatBits(a.maxDepth) == floatBits(b.maxDepth);
}

bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Bitwise for each channel, with the same effect on signed zeros and NaNs as in the Viewport
// comparison.
bool operator==(const Color& a, const Color& b) {
  return floatBits(a.x) == floatBits(b.x) && floatBits(a.y) == floatBits(b.y) && floatBits(a.z) == floatBits(b.z) &&
         floatBits(a.w) == floatBits(b.w);
}

// ---------------------------------------------------------------------------------------------------------
// Access flags

namespace {

inline bool bit(uint32_t x, int k) { return ((x >> k) & 1U) != 0; }

// Describes when one access flag applies: the key must have all the required bits and none of the
// excluded ones. Rules are independent, so several can match the same key and their results are
// joined.
struct AccessRule {
  uint32_t required;
  uint32_t excluded;
  uint32_t result;
};

// Masks refer to the key built in getAccessFlags for buffers: bits 1 to 8 hold usage bits 0 to 7,
// bits 9 to 14 hold stage bits 0 to 5, and bits 19 and 20 hold access bits 0 and 1. So 0x00092008
// with 0x40 excluded means usage bit 2, stage bit 4 and access bit 0, but not usage bit 5. Bits 16
// and 17 are constantly set in this key, so requiring them has no effect for buffers.
const AccessRule kBufferRules[] = {
    {0x00090208, 0, 0x10},      {0x00180210, 0, 0x20},      {0x00092008, 0x40, 0x80},
    {0x000920A0, 0, 0x100},     {0x000920C0, 0, 0x200},     {0x00182010, 0x100, 0x400},
    {0x00090048, 0, 0x1000},    {0x00094008, 0x40, 0x4000}, {0x00184010, 0x8, 0x8000},
    {0x00080002, 0, 0x10000},   {0x00100210, 0, 0x80000},   {0x00102010, 0, 0x100000},
    {0x00112020, 0, 0x200000},  {0x00132040, 0, 0x400000},  {0x00104010, 0, 0x800000},
    {0x00100004, 0, 0x1000000},
};

struct TextureRule {
  uint32_t required;
  // Selects the key tested: true uses the one holding only memory usage and access, so the rule
  // applies whatever the texture usage and stages are.
  bool onPartialKey;
  uint32_t result;
};

// The rules with onPartialKey false use masks and results that also occur in kBufferRules, so a
// change to the key layout affects both tables. Unlike for buffers, bit 17 here comes from memory
// usage bit 0, so 0x00132040 really depends on it. The two partial-key rules require memory usage
// bit 1 together with access bit 0 or access bit 1.
const TextureRule kTextureRules[] = {
    {0x00090208, false, 0x10},     {0x00180210, false, 0x20},     {0x00092008, false, 0x80},
    {0x00182010, false, 0x400},    {0x00090048, false, 0x1000},   {0x00094008, false, 0x4000},
    {0x00184010, false, 0x8000},   {0x00080002, false, 0x10000},  {0x000C0000, true, 0x20000},
    {0x00100210, false, 0x80000},  {0x00102010, false, 0x100000}, {0x00112020, false, 0x200000},
    {0x00132040, false, 0x400000}, {0x00104010, false, 0x800000}, {0x00100004, false, 0x1000000},
    {0x00140000, true, 0x4000000},
};

}  // namespace

// Checks the combination first, then packs the inputs into one key and collects the results of all
// matching rules. A combination that passes the check but matches no rule returns 0, which is
// separate from the INVALID_ACCESS_FLAGS return path.
AccessFlagBit getAccessFlags(BufferUsageBit usageBits, MemoryAccessBit accessBits, ShaderStageFlagBit stageBits) {
  const uint32_t usage = n(usageBits);
  const uint32_t access = n(accessBits);
  const uint32_t stages = n(stageBits);
  // Rejects contradictory input. Usage bit 6 needs access bit 0 and at least one of usage bits 4
  // and 5; bits 3 and 4 exclude each other, as do bits 0 and 1. Usage bit 0 permits no access bit
  // except bit 0, and usage bit 1 none except bit 1.
  if ((bit(usage, 6) && !bit(access, 0)) || (bit(usage, 3) && bit(usage, 4)) || (bit(usage, 0) && access > 1) ||
      (bit(usage, 1) && (access & ~2U) != 0) || ((usage & 0x70U) == 0x40U) || (bit(usage, 0) && bit(usage, 1))) {
    return INVALID_ACCESS_FLAGS;
  }
  // Every buffer rule requires some usage bit, so without this return a call with no usage would
  // end with 0. The flag is given regardless of access and stages.
  if (usage == 0) return static_cast<AccessFlagBit>(0x40000U);
  // Each operand fills its own field and has ones elsewhere, so the ANDs join the fields without
  // disturbing one another. Bits 0, 15 and 18 always end up clear. With usage 4, access 1 and
  // stages 1 the key is 0xFFEB0208, which satisfies only the first rule, 0x00090208, and gives
  // 0x10.
  const uint32_t key =
      ((usage << 1) | 0xFFFFFE00U) & (0xFFE37FFEU | (access << 19)) & (0xFFFF81FEU | (stages << 9));
  uint32_t result = 0;
  for (const auto& rule : kBufferRules) {
    if ((key & rule.required) == rule.required && (key & rule.excluded) == 0) result |= rule.result;
  }
  return static_cast<AccessFlagBit>(result);
}

// Works like the buffer overload, with memory usage as a further input. There is no early return
// for usage 0: such a call can match only the two partial-key rules and otherwise yields 0.
AccessFlagBit getAccessFlags(TextureUsageBit usageBits, MemoryUsageBit memUsageBits, MemoryAccessBit accessBits,
                             ShaderStageFlagBit stageBits) {
  const uint32_t usage = n(usageBits);
  const uint32_t memUsage = n(memUsageBits);
  const uint32_t access = n(accessBits);
  const uint32_t stages = n(stageBits);
  // Moves texture usage bits to the positions the shared rule masks expect. Usage bits 0, 1 and 6
  // go to bits 1, 2 and 7, bits 4 and 5 go to 3 and 4, and bits 2 and 3 go to 5 and 6. A usage of
  // 0x10 thus becomes 0x08.
  const uint32_t d = ((usage >> 1) & 0x18U) | ((usage << 1) & 0x86U) | ((usage << 3) & 0x60U);
  // Some tests read the raw usage and others the rearranged d, so bit numbers differ between them.
  // Among the mixes rejected are usage bit 4 with access bit 1, usage bits 4 and 5 together, and
  // usage bit 2 or 3 without stage bit 0. Usage bits 2, 3 and 6 also exclude one another.
  if ((bit(access, 1) && bit(usage, 4)) || ((usage & 0xCU) != 0 && !bit(stages, 0)) || ((d & 0x18U) == 0x18U) ||
      (bit(usage, 0) && access < 2) || (bit(usage, 1) && (access & ~2U) == 0) || (bit(usage, 0) && bit(usage, 1)) ||
      (bit(usage, 3) && (d & 0xA0U) != 0) || (bit(usage, 2) && d > 0x3FU) ||
      (bit(usage, 6) && (usage & 0xCU) != 0)) {
    return INVALID_ACCESS_FLAGS;
  }
  // Holds memory usage bits 0 and 1 at bits 17 and 18 and the access bits at 19 and 20. Usage and
  // stage positions are left open here and are narrowed only in key.
  const uint32_t partial = ((access << 19) | 0xFFE7FFFFU) & (0xFFF97EFEU | (memUsage << 17));
  const uint32_t key = partial & ((stages << 9) | 0xFFFF01FFU) & (d | 0xFFFFFE01U);
  uint32_t result = 0;
  for (const auto& rule : kTextureRules) {
    // With usage 0x10, memory usage 2, access 1 and stages 1, key is 0xFFED0208 and matches
    // 0x00090208 for 0x10, while partial matches 0x000C0000 for 0x20000. The joined result is
    // 0x20010.
    uint32_t k = rule.onPartialKey ? partial : key;
    if ((k & rule.required) == rule.required) result |= rule.result;
  }
  return static_cast<AccessFlagBit>(result);
}

}  // namespace gfx
}  // namespace qn
