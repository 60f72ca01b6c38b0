#pragma once
// Rules shared by the program library and the pipeline: descriptor type orders, descriptor ids, set layouts
// and their bindings, uniform block sizes, dynamic blocks, the device macro header and texture dimensions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/gfx-base/GFXDef.h"
#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {

struct IDescriptorInfo;

namespace gfx {
class Device;
}  // namespace gfx

namespace render {

struct LayoutGraphData;
struct SetLayoutRecord;

// Where a descriptor kind sits in a set: bindings run in this order.
enum class DescriptorTypeOrder : int32_t {
  UNIFORM_BUFFER = 0,
  DYNAMIC_UNIFORM_BUFFER = 1,
  SAMPLER_TEXTURE = 2,
  SAMPLER = 3,
  TEXTURE = 4,
  STORAGE_BUFFER = 5,
  DYNAMIC_STORAGE_BUFFER = 6,
  STORAGE_IMAGE = 7,
  INPUT_ATTACHMENT = 8,
};

struct DescriptorBlockKey {
  int32_t level{0};
  int32_t parameterKind{0};
  int32_t typeOrder{0};
  uint32_t visibility{0};
};
bool operator<(const DescriptorBlockKey& a, const DescriptorBlockKey& b);

// Descriptor type bit to order; anything else logs "DescriptorTypeOrder not found" and gives 8.
DescriptorTypeOrder toDescriptorTypeOrder(gfx::DescriptorType type);
// Order to descriptor type bit; an order outside 0..8 logs "DescriptorType not found" and gives 0x100.
gfx::DescriptorType toDescriptorType(DescriptorTypeOrder order);

// The name's id in the graph's descriptor tables, made (dense, in first-use order) when new.
uint32_t getOrCreateDescriptorId(LayoutGraphData& g, std::string_view name);

// Adds one shader description's descriptors to out: blocks in (type order, visibility) order, bindings
// numbered through the blocks. Entries that get no binding (a name already in the set, a uniform buffer
// without its block) are reported and left out of their block.
void buildSetLayoutRecord(LayoutGraphData& g, int32_t level, uint32_t set, const IDescriptorInfo& descriptors,
                          SetLayoutRecord& out, PmrMemoryResource* scratch);
// Appends one binding per descriptor entry of the record's blocks.
void buildSetLayoutBindings(const SetLayoutRecord& record, gfx::DescriptorSetLayoutInfo& out);

// Byte size of a uniform block's members (no alignment); open counts come from the light uniforms and the
// skinning block, other open counts log "Invalid uniform count: %s" and add nothing.
uint32_t getUniformBlockSize(const std::vector<gfx::Uniform>& members);
bool isDynamicUniformBlock(std::string_view name);

// The device-capability macro lines every program source starts with.
void makeDeviceMacroHeader(const gfx::Device* device, std::string& out);

gfx::TextureType textureTypeOfDimension(uint32_t dimension, uint32_t arraySize);
uint32_t dimensionOfTextureType(gfx::TextureType type);

}  // namespace render
}  // namespace qn
