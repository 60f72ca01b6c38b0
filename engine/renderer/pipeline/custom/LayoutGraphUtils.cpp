/*
 * Turns the descriptors a shader declares into numbered set layouts, and answers the small lookups
 * that go with them. `buildSetLayoutRecord` gives names ids in the graph's shared tables, sorts
 * the descriptors into blocks and numbers them. `buildSetLayoutBindings` then walks that record
 * and must arrive at the same numbers, so it runs second and both have to advance by entry count.
 * The remaining functions keep no state beyond two constant name tables: they size uniform blocks,
 * recognise dynamic ones, write the device macro text and map texture types to dimensions.
 */
#include "renderer/pipeline/custom/LayoutGraphUtils.h"

#include <boost/container/pmr/map.hpp>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "base/Log.h"
#include "core/assets/EffectAsset.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace render {

namespace {

// Light uniforms whose declared count is left open: each counts once.
const std::unordered_map<std::string, uint32_t>& uniformCounts() {
  // Built on the first call and kept until exit, so callers may hold the returned reference.
  static const std::unordered_map<std::string, uint32_t> counts = [] {
    std::unordered_map<std::string, uint32_t> m;
    m.max_load_factor(1.0F);
    for (const char* name :
         {"qn_lightPos", "qn_lightColor", "qn_lightSizeRangeAngle", "qn_lightDir", "qn_lightBoundingSizeVS"}) {
      m.emplace(name, 1);
    }
    return m;
  }();
  return counts;
}

const std::set<std::string, std::less<>>& dynamicBlocks() {
  // `std::less<>` lets `isDynamicUniformBlock` search with a string_view without building a
  // std::string.
  static const std::set<std::string, std::less<>> blocks{"QNCamera", "QNForwardLight", "QNUILocal"};
  return blocks;
}

// Touch both tables at start-up so their construction never lands inside a frame.
const bool tablesReady = (uniformCounts(), dynamicBlocks(), true);

// Indexed by DescriptorTypeOrder: element i must be the type whose order is i. A change to the
// enum's values needs the same change here, in the switch of `toDescriptorTypeOrder` and in the
// bound of 9 in `toDescriptorType`.
constexpr gfx::DescriptorType kOrderToType[9] = {
    gfx::DescriptorType::UNIFORM_BUFFER, gfx::DescriptorType::DYNAMIC_UNIFORM_BUFFER,
    gfx::DescriptorType::SAMPLER_TEXTURE, gfx::DescriptorType::SAMPLER,
    gfx::DescriptorType::TEXTURE,        gfx::DescriptorType::STORAGE_BUFFER,
    gfx::DescriptorType::DYNAMIC_STORAGE_BUFFER, gfx::DescriptorType::STORAGE_IMAGE,
    gfx::DescriptorType::INPUT_ATTACHMENT,
};

constexpr int32_t kParameterKindTable = 4;
constexpr uint32_t kSamplerTypeCode = 32;

}  // namespace

// Compares field by field, with visibility last. This order decides binding numbers: within one
// record level and parameter kind are constant, so blocks sort by type order, then by stage mask.
// Keys equal in all four fields share one block.
bool operator<(const DescriptorBlockKey& a, const DescriptorBlockKey& b) {
  if (a.level != b.level) return a.level < b.level;
  if (a.parameterKind != b.parameterKind) return a.parameterKind < b.parameterKind;
  if (a.typeOrder != b.typeOrder) return a.typeOrder < b.typeOrder;
  return a.visibility < b.visibility;
}

DescriptorTypeOrder toDescriptorTypeOrder(gfx::DescriptorType type) {
  // Matches single type values only, so a mask combining several types falls through to the error
  // and the fallback.
  switch (type) {
    case gfx::DescriptorType::UNIFORM_BUFFER: return DescriptorTypeOrder::UNIFORM_BUFFER;
    case gfx::DescriptorType::DYNAMIC_UNIFORM_BUFFER: return DescriptorTypeOrder::DYNAMIC_UNIFORM_BUFFER;
    case gfx::DescriptorType::SAMPLER_TEXTURE: return DescriptorTypeOrder::SAMPLER_TEXTURE;
    case gfx::DescriptorType::SAMPLER: return DescriptorTypeOrder::SAMPLER;
    case gfx::DescriptorType::TEXTURE: return DescriptorTypeOrder::TEXTURE;
    case gfx::DescriptorType::STORAGE_BUFFER: return DescriptorTypeOrder::STORAGE_BUFFER;
    case gfx::DescriptorType::DYNAMIC_STORAGE_BUFFER: return DescriptorTypeOrder::DYNAMIC_STORAGE_BUFFER;
    case gfx::DescriptorType::STORAGE_IMAGE: return DescriptorTypeOrder::STORAGE_IMAGE;
    case gfx::DescriptorType::INPUT_ATTACHMENT: return DescriptorTypeOrder::INPUT_ATTACHMENT;
    default: break;
  }
  QN_LOG_ERROR("DescriptorTypeOrder not found");
  return DescriptorTypeOrder::INPUT_ATTACHMENT;
}

gfx::DescriptorType toDescriptorType(DescriptorTypeOrder order) {
  // The unsigned cast lets one comparison reject both ends: -1 becomes 0xFFFFFFFF, which is not
  // below 9.
  const auto index = static_cast<uint32_t>(order);
  if (index < 9) return kOrderToType[index];
  QN_LOG_ERROR("DescriptorType not found");
  return gfx::DescriptorType::INPUT_ATTACHMENT;
}

uint32_t getOrCreateDescriptorId(LayoutGraphData& g, std::string_view name) {
  // lower_bound yields either the match or the place where the name belongs, so the same iterator
  // serves as the insertion hint below.
  auto it = g.descriptorIndex.lower_bound(name);
  if (it != g.descriptorIndex.end() && toView(it->first) == name) return it->second;
  // The id is the name's future position in `descriptorNames`: with three names stored, the new
  // one gets 3. Index and list must therefore grow together, and names must not be removed or
  // reordered.
  const auto id = static_cast<uint32_t>(g.descriptorNames.size());
  const PmrAllocator alloc = g.get_allocator();
  g.descriptorIndex.emplace_hint(it, PmrString(name.data(), name.size(), alloc), id);
  g.descriptorNames.emplace_back(name.data(), name.size());
  return id;
}

// Works in two steps because a block's first binding depends on the size of all blocks sorted
// before it, which is known only once every list is gathered. Names receive ids in the graph even
// if their entry is later dropped.
void buildSetLayoutRecord(LayoutGraphData& g, int32_t level, uint32_t set, const IDescriptorInfo& descriptors,
                          SetLayoutRecord& out, PmrMemoryResource* scratch) {
  // The working maps and their blocks live on the scratch resource and are finished with when the
  // call returns.
  const PmrAllocator scratchAlloc(scratch);
  boost::container::pmr::map<DescriptorBlockKey, DescriptorBlock> blocks(scratchAlloc);
  boost::container::pmr::map<uint32_t, gfx::UniformBlock> uniformBlocks(scratchAlloc);

  auto blockOf = [&](DescriptorTypeOrder order, gfx::ShaderStageFlags stages) -> DescriptorBlock& {
    // Stage flags are part of the key, so two textures visible to different stages go to different
    // blocks.
    const DescriptorBlockKey key{level, kParameterKindTable, static_cast<int32_t>(order), static_cast<uint32_t>(stages)};
    auto it = blocks.find(key);
    if (it == blocks.end()) {
      it = blocks.emplace(key, DescriptorBlock(key.typeOrder, key.visibility, 0, scratchAlloc)).first;
    }
    return it->second;
  };
  auto add = [&](DescriptorTypeOrder order, gfx::ShaderStageFlags stages, const std::string& name, gfx::Type type,
                 uint32_t count) -> uint32_t {
    const uint32_t id = getOrCreateDescriptorId(g, name);
    blockOf(order, stages).entries.push_back(DescriptorEntry{id, type, count});
    return id;
  };

  // 1. Gather, list by list.
  for (const auto& b : descriptors.blocks) {
    const uint32_t id = add(DescriptorTypeOrder::UNIFORM_BUFFER, b.stageFlags, b.name, gfx::Type::UNKNOWN, 1);
    // The first declaration of a name supplies the members. A repeat still adds an entry, which
    // step 2 rejects as a duplicate.
    if (uniformBlocks.find(id) == uniformBlocks.end()) {
      gfx::UniformBlock block;
      block.set = set;
      // A placeholder until step 2 assigns the binding.
      block.binding = 0xFFFFFFFFU;
      block.name = b.name;
      block.members = b.members;
      block.count = 1;
      block.flattened = 0;
      uniformBlocks.emplace(id, std::move(block));
    }
  }
  for (const auto& t : descriptors.samplerTextures) add(DescriptorTypeOrder::SAMPLER_TEXTURE, t.stageFlags, t.name, t.type, t.count);
  for (const auto& s : descriptors.samplers) {
    add(DescriptorTypeOrder::SAMPLER, s.stageFlags, s.name, static_cast<gfx::Type>(kSamplerTypeCode), s.count);
  }
  for (const auto& t : descriptors.textures) add(DescriptorTypeOrder::TEXTURE, t.stageFlags, t.name, t.type, t.count);
  for (const auto& b : descriptors.buffers) add(DescriptorTypeOrder::STORAGE_BUFFER, b.stageFlags, b.name, gfx::Type::UNKNOWN, 1);
  for (const auto& i : descriptors.images) add(DescriptorTypeOrder::STORAGE_IMAGE, i.stageFlags, i.name, i.type, i.count);
  for (const auto& s : descriptors.subpassInputs) {
    add(DescriptorTypeOrder::INPUT_ATTACHMENT, s.stageFlags, s.name, gfx::Type::UNKNOWN, s.count);
  }

  // 2. Assign bindings block by block; an entry that gets none leaves its block, so the bindings made from
  // the block later stay clear of the next block's.
  uint32_t offset = 0;
  // The map's order is the numbering order. Two uniform buffers, then a sampler texture of count
  // 3, then a sampler, each type under one visibility, give block offsets 0, 2 and 5.
  for (auto& [key, block] : blocks) {
    block.offset = offset;
    // Compacts the entries in place. `kept` never runs ahead of the entry being read, so a copy
    // overwrites only entries already handled. For A, A, B the second A is skipped, B moves into
    // its place and the erase below cuts the tail.
    auto kept = block.entries.begin();
    for (auto& entry : block.entries) {
      if (block.typeOrder == static_cast<int32_t>(DescriptorTypeOrder::UNIFORM_BUFFER)) {
        auto ub = uniformBlocks.find(entry.descriptorId);
        if (ub == uniformBlocks.end()) {
          QN_LOG_ERROR("Uniform block not found");
          continue;
        }
        ub->second.binding = block.capacity;
        out.uniformBlocks.emplace(entry.descriptorId, ub->second);
      }
      // The map spans all blocks of the set, so a name used under two visibilities or two types
      // also collides. The block that sorts first keeps the binding.
      if (out.bindingMap.find(entry.descriptorId) != out.bindingMap.end()) {
        const char* name =
            entry.descriptorId < g.descriptorNames.size() ? g.descriptorNames[entry.descriptorId].c_str() : "";
        QN_LOG_ERROR("Duplicated descriptor name: %s", name);
        continue;
      }
      out.bindingMap.emplace(entry.descriptorId, block.offset + block.capacity);
      // Capacity counts bindings, not entries: an entry of count 4 moves the next one on by 4.
      block.capacity += entry.count;
      *kept++ = entry;
    }
    block.entries.erase(kept, block.entries.end());
    out.capacity += block.capacity;
    // Orders 0 and 1 are the uniform buffers and 2 the sampler textures; other types add to the
    // total capacity only.
    if (block.typeOrder == 0 || block.typeOrder == 1) {
      out.uniformBufferCount += block.capacity;
    } else if (block.typeOrder == 2) {
      out.samplerTextureCount += block.capacity;
    }
    out.blocks.emplace_back(block);  // rebuilt on out's resource
    offset += block.capacity;
  }
}

// Recomputes each binding from the block offset instead of reading `bindingMap`, which works
// because dropped entries have left their blocks. A block at offset 2 with counts 3 and 1 yields
// bindings 2 and 5. Existing bindings in `out` stay.
void buildSetLayoutBindings(const SetLayoutRecord& record, gfx::DescriptorSetLayoutInfo& out) {
  for (const auto& block : record.blocks) {
    // A block whose entries were all dropped as duplicates is still in the record, with nothing to
    // bind.
    if (block.entries.empty()) continue;
    uint32_t binding = block.offset;
    const gfx::DescriptorType type = toDescriptorType(static_cast<DescriptorTypeOrder>(block.typeOrder));
    for (const auto& entry : block.entries) {
      gfx::DescriptorSetLayoutBinding b;
      b.binding = binding;
      b.descriptorType = type;
      b.count = entry.count;
      b.stageFlags = static_cast<gfx::ShaderStageFlags>(block.visibility);
      out.bindings.push_back(std::move(b));
      binding += entry.count;
    }
  }
}

uint32_t getUniformBlockSize(const std::vector<gfx::Uniform>& members) {
  uint32_t size = 0;
  for (const auto& member : members) {
    uint32_t count = member.count;
    // A count of 0 marks an open array, whose length is looked up by name. With a 16-byte type, a
    // member of count 2 and an open `qn_lightDir` give 32 + 16 = 48.
    if (count == 0) {
      const auto& table = uniformCounts();
      auto it = table.find(member.name);
      if (it != table.end()) {
        count = it->second;
      } else if (member.name == "qn_joints") {
        // The joint array takes its length from the skinning layout's first member, so that member
        // has to remain the joint array.
        count = pipeline::UBOSkinning::LAYOUT.members.empty() ? 0 : pipeline::UBOSkinning::LAYOUT.members[0].count;
      } else {
        QN_LOG_ERROR("Invalid uniform count: %s", member.name.c_str());
        continue;
      }
    }
    size += gfx::getTypeSize(member.type) * count;
  }
  return size;
}

bool isDynamicUniformBlock(std::string_view name) {
  const auto& blocks = dynamicBlocks();
  return blocks.find(name) != blocks.end();
}

void makeDeviceMacroHeader(const gfx::Device* device, std::string& out) {
  const auto floatFeatures = static_cast<uint32_t>(device->getFormatFeatures(gfx::Format::RGBA32F));
  // Either of the two lowest feature bits is enough: a value of 2 gives 1, a value of 4 gives 0.
  const int floatTexture = (floatFeatures & 0x3U) != 0 ? 1 : 0;
  const auto& caps = device->getCapabilities();
  const int inputAttachment = device->hasFeature(gfx::Feature::INPUT_ATTACHMENT_BENEFIT) ? 1 : 0;
  // The finished text must fit here with its terminator: snprintf returns the full length even
  // when it cuts the text, and that length is used for the copy below. Enlarge the array when
  // adding macros.
  char text[512];
  const int n = std::snprintf(
      text, sizeof(text),
      "\n#define QN_DEVICE_SUPPORT_FLOAT_TEXTURE %d\n#define QN_DEVICE_MAX_VERTEX_UNIFORM_VECTORS %d\n#define "
      "QN_DEVICE_MAX_FRAGMENT_UNIFORM_VECTORS %d\n#define QN_DEVICE_CAN_BENEFIT_FROM_INPUT_ATTACHMENT %d\n#define "
      "QN_PLATFORM_ANDROID_AND_WEBGL 0\n#define QN_ENABLE_WEBGL_HIGHP_STRUCT_VALUES 0\n#define "
      "QN_JOINT_UNIFORM_CAPACITY %d\n        ",
      floatTexture, static_cast<int>(caps.maxVertexUniformVectors), static_cast<int>(caps.maxFragmentUniformVectors),
      inputAttachment, static_cast<int>(pipeline::SkinningJointCapacity::capacity));
  // Replaces what `out` held; a formatting error, reported as a negative length, leaves it empty.
  out.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
}

gfx::TextureType textureTypeOfDimension(uint32_t dimension, uint32_t arraySize) {
  // Array sizes 0 and 1 both mean a plain texture, a 3D texture ignores the array size, and an
  // unknown dimension is treated as 2D.
  switch (dimension) {
    case 3: return gfx::TextureType::TEX3D;
    case 2: return arraySize > 1 ? gfx::TextureType::TEX2D_ARRAY : gfx::TextureType::TEX2D;
    case 1: return arraySize > 1 ? gfx::TextureType::TEX1D_ARRAY : gfx::TextureType::TEX1D;
    default: return gfx::TextureType::TEX2D;
  }
}

uint32_t dimensionOfTextureType(gfx::TextureType type) {
  // Gives the dimension of one layer or face, so arrays and cubes lose that trait: CUBE gives 2,
  // which `textureTypeOfDimension` turns into TEX2D or TEX2D_ARRAY.
  switch (type) {
    case gfx::TextureType::TEX1D: return 1;
    case gfx::TextureType::TEX2D: return 2;
    case gfx::TextureType::TEX3D: return 3;
    case gfx::TextureType::CUBE: return 2;
    case gfx::TextureType::TEX1D_ARRAY: return 1;
    default: return 2;
  }
}

}  // namespace render
}  // namespace qn
