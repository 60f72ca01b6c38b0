/*
 * These declarations fix the contract between the C++ code that fills the built-in uniform buffers
 * and the shaders that read them. Each block type with offsets places its members in units of
 * floats, while `SIZE` and the skinning `size` are in bytes, as buffer creation needs.
 * `DESCRIPTOR` describes the binding slot and `LAYOUT` the block, texture or image behind it; the
 * filling function gathers such entries into two mutable process-wide tables. The skinning block
 * is the exception to fixed sizes: its capacity follows from the device's vertex uniform limit,
 * and the local table is updated to match.
 */
#pragma once
// Built-in uniform blocks, sampler textures and the storage image every shader sees, at fixed bindings in
// the global set (0, per frame and camera) and the local set (2, per model); the two layout tables that
// list them; the binding mapping the device is created with; the skinning block sized for the device;
// phase bits and small helpers shared by the pipelines.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Device;
}  // namespace gfx

namespace pipeline {

// The values are the descriptor set numbers themselves, so reordering the enumerators would send
// bindings to another set. Being a scoped enum, it needs a cast wherever a plain integer is
// expected.
enum class SetIndex : uint32_t { GLOBAL = 0, MATERIAL = 1, LOCAL = 2 };
extern const uint32_t globalSet;
extern const uint32_t materialSet;
extern const uint32_t localSet;

// Script reads the maps' entries in place; what drops entries announces them first (qn::noteStorageReleased),
// as the destructor and the assignments do. Code that erases an entry does the same.
struct DescriptorSetLayoutInfos {
  DescriptorSetLayoutInfos() = default;
  DescriptorSetLayoutInfos(const DescriptorSetLayoutInfos&) = default;
  // Declaring the destructor suppresses the implicit move constructor. Without this line a move
  // would fall back to copying, and script that reads the entries in place would be left pointing
  // into the source's nodes instead of the moved ones.
  DescriptorSetLayoutInfos(DescriptorSetLayoutInfos&&) = default;  // the entries move with their nodes
  // Unlike construction, assignment starts from a table that may already hold entries, and those
  // are dropped. That is why both assignments are written out rather than defaulted.
  DescriptorSetLayoutInfos& operator=(const DescriptorSetLayoutInfos& other);
  DescriptorSetLayoutInfos& operator=(DescriptorSetLayoutInfos&& other);
  ~DescriptorSetLayoutInfos();

  gfx::DescriptorSetLayoutBindingList bindings;
  // Entries of an `unordered_map` keep their address when the map grows, so adding a block leaves
  // in-place readers valid; erasing, clearing or assigning does not. Looking up an unknown name
  // with `operator[]` silently adds an empty entry, so use `find` for queries.
  std::unordered_map<std::string, gfx::UniformBlock> blocks;
  std::unordered_map<std::string, gfx::UniformSamplerTexture> samplers;
  std::unordered_map<std::string, gfx::UniformStorageImage> storeImages;
};

// Both tables can change at run time and are shared by the whole process. A copy taken of the
// local table before `resizeLocalSkinningLayout` keeps the earlier skinning block.
extern DescriptorSetLayoutInfos globalSetLayoutInfos;
extern DescriptorSetLayoutInfos localSetLayoutInfos;
extern gfx::BindingMappingInfo bindingMappingInfo;

// Global set -----------------------------------------------------------------------------------------------

struct UBOGlobal {
  // Offsets count floats, not bytes, and step by 4 so that each member starts on a vec4 boundary.
  // The last member starts at 16 and takes 4 floats, which gives `COUNT` 20 and `SIZE` 80 bytes;
  // its byte offset is 64. A new member has to move `COUNT` as well, or writes to it run past the
  // buffer.
  static constexpr uint32_t TIME_OFFSET = 0;
  static constexpr uint32_t SCREEN_SIZE_OFFSET = 4;
  static constexpr uint32_t NATIVE_SIZE_OFFSET = 8;
  static constexpr uint32_t PROBE_INFO_OFFSET = 12;
  static constexpr uint32_t DEBUG_VIEW_MODE_OFFSET = 16;
  static constexpr uint32_t COUNT = 20;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNGlobal";
  static constexpr uint32_t BINDING = 0;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// Six 4x4 matrices of 16 floats fill offsets 0 to 95, and vec4 members follow from 96. The last
// starts at 144, so the block ends at 148 floats, or 592 bytes. Inserting a member shifts each
// later offset, and the shader declaration must follow the same order.
struct UBOCamera {
  static constexpr uint32_t MAT_VIEW_OFFSET = 0;
  static constexpr uint32_t MAT_VIEW_INV_OFFSET = 16;
  static constexpr uint32_t MAT_PROJ_OFFSET = 32;
  static constexpr uint32_t MAT_PROJ_INV_OFFSET = 48;
  static constexpr uint32_t MAT_VIEW_PROJ_OFFSET = 64;
  static constexpr uint32_t MAT_VIEW_PROJ_INV_OFFSET = 80;
  static constexpr uint32_t CAMERA_POS_OFFSET = 96;
  static constexpr uint32_t SURFACE_TRANSFORM_OFFSET = 100;
  static constexpr uint32_t SCREEN_SCALE_OFFSET = 104;
  static constexpr uint32_t EXPOSURE_OFFSET = 108;
  static constexpr uint32_t MAIN_LIT_DIR_OFFSET = 112;
  static constexpr uint32_t MAIN_LIT_COLOR_OFFSET = 116;
  static constexpr uint32_t AMBIENT_SKY_OFFSET = 120;
  static constexpr uint32_t AMBIENT_GROUND_OFFSET = 124;
  static constexpr uint32_t GLOBAL_FOG_COLOR_OFFSET = 128;
  static constexpr uint32_t GLOBAL_FOG_BASE_OFFSET = 132;
  static constexpr uint32_t GLOBAL_FOG_ADD_OFFSET = 136;
  static constexpr uint32_t NEAR_FAR_OFFSET = 140;
  static constexpr uint32_t VIEW_PORT_OFFSET = 144;
  static constexpr uint32_t COUNT = 148;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNCamera";
  static constexpr uint32_t BINDING = 1;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// The block has room for the data of one light, which is why `GlobalDSManager` gives each light's
// set a separate buffer at this binding. Two matrices take 32 floats and eight vec4s the other 32:
// 64 floats, 256 bytes.
struct UBOShadow {
  static constexpr uint32_t MAT_LIGHT_VIEW_OFFSET = 0;
  static constexpr uint32_t MAT_LIGHT_VIEW_PROJ_OFFSET = 16;
  static constexpr uint32_t SHADOW_INV_PROJ_DEPTH_INFO_OFFSET = 32;
  static constexpr uint32_t SHADOW_PROJ_DEPTH_INFO_OFFSET = 36;
  static constexpr uint32_t SHADOW_PROJ_INFO_OFFSET = 40;
  static constexpr uint32_t SHADOW_NEAR_FAR_LINEAR_SATURATION_INFO_OFFSET = 44;
  static constexpr uint32_t SHADOW_WIDTH_HEIGHT_PCF_BIAS_INFO_OFFSET = 48;
  static constexpr uint32_t SHADOW_LIGHT_PACKING_NBIAS_NULL_INFO_OFFSET = 52;
  static constexpr uint32_t SHADOW_COLOR_OFFSET = 56;
  static constexpr uint32_t PLANAR_NORMAL_DISTANCE_INFO_OFFSET = 60;
  static constexpr uint32_t COUNT = 64;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNShadow";
  static constexpr uint32_t BINDING = 2;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

struct UBOCSM {
  // The offsets below are literals worked out for 4 levels and do not follow this constant.
  // Changing the level count means recomputing them, `COUNT` and the shader's arrays together.
  static constexpr uint32_t CSM_LEVEL_COUNT = 4;
  // Arrays with one vec4 per level take 16 floats, so level 2 of this one starts at 0 + 2 x 4 = 8.
  static constexpr uint32_t CSM_VIEW_DIR_0_OFFSET = 0;
  static constexpr uint32_t CSM_VIEW_DIR_1_OFFSET = 16;
  static constexpr uint32_t CSM_VIEW_DIR_2_OFFSET = 32;
  static constexpr uint32_t CSM_ATLAS_OFFSET = 48;
  // One matrix per level: level 2 starts at 64 + 2 x 16 = 96, and the four end at 128, where the
  // next array begins.
  static constexpr uint32_t MAT_CSM_VIEW_PROJ_OFFSET = 64;
  static constexpr uint32_t CSM_PROJ_DEPTH_INFO_OFFSET = 128;
  static constexpr uint32_t CSM_PROJ_INFO_OFFSET = 144;
  static constexpr uint32_t CSM_SPLITS_INFO_OFFSET = 160;
  static constexpr uint32_t COUNT = 164;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNCSM";
  static constexpr uint32_t BINDING = 3;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// A combined sampler texture of the global or local set.
struct BuiltinSampler {
  // The structure holds only the pointer, so the characters must outlive it; a string literal
  // does.
  const char* NAME;
  // The same number also belongs in `DESCRIPTOR` and `LAYOUT`, so a renumbering has to reach all
  // three. Since the instances are only declared here, it cannot serve as a compile-time constant
  // such as a case label, unlike the blocks' `BINDING`.
  uint32_t BINDING;
  gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  gfx::UniformSamplerTexture LAYOUT;
};

extern const BuiltinSampler SHADOWMAP;
extern const BuiltinSampler ENVIRONMENT;
extern const BuiltinSampler SPOTSHADOWMAP;
extern const BuiltinSampler DIFFUSEMAP;

// Local set ------------------------------------------------------------------------------------------------

struct UBOLocalBatched {
  // Instance i has its world matrix at float 16 x i, so the last of the ten starts at 144 and the
  // block is 160 floats, or 640 bytes. `COUNT` and `SIZE` follow this constant; a larger batch
  // needs the shader's array enlarged too.
  static constexpr uint32_t BATCHING_COUNT = 10;
  static constexpr uint32_t MAT_WORLDS_OFFSET = 0;
  static constexpr uint32_t COUNT = 16 * BATCHING_COUNT;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNLocalBatched";
  static constexpr uint32_t BINDING = 0;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// Shares binding 0 with `UBOLocalBatched` and `UBOWorldBound`, so a local set can carry just one
// of the three at a time. The members without an `_OFFSET` suffix are float offsets as well: two
// matrices, then six vec4s, ending at 56 floats or 224 bytes.
struct UBOLocal {
  static constexpr uint32_t MAT_WORLD_OFFSET = 0;
  static constexpr uint32_t MAT_WORLD_IT_OFFSET = 16;
  static constexpr uint32_t LIGHTINGMAP_UVPARAM = 32;
  static constexpr uint32_t LOCAL_SHADOW_BIAS = 36;
  static constexpr uint32_t REFLECTION_PROBE_DATA1 = 40;
  static constexpr uint32_t REFLECTION_PROBE_DATA2 = 44;
  static constexpr uint32_t REFLECTION_PROBE_BLEND_DATA1 = 48;
  static constexpr uint32_t REFLECTION_PROBE_BLEND_DATA2 = 52;
  static constexpr uint32_t COUNT = 56;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNLocal";
  static constexpr uint32_t BINDING = 0;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

struct UBOWorldBound {
  static constexpr uint32_t WORLD_BOUND_CENTER = 0;
  static constexpr uint32_t WORLD_BOUND_HALF_EXTENTS = 4;
  static constexpr uint32_t COUNT = 8;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNWorldBound";
  static constexpr uint32_t BINDING = 0;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

struct UBOForwardLight {
  // The offsets describe a single light of five vec4s, 20 floats in all. Raising this number alone
  // would not make room for a second one.
  static constexpr uint32_t LIGHTS_PER_PASS = 1;
  static constexpr uint32_t LIGHT_POS_OFFSET = 0;
  static constexpr uint32_t LIGHT_COLOR_OFFSET = 4;
  static constexpr uint32_t LIGHT_SIZE_RANGE_ANGLE_OFFSET = 8;
  static constexpr uint32_t LIGHT_DIR_OFFSET = 12;
  static constexpr uint32_t LIGHT_BOUNDING_SIZE_VS_OFFSET = 16;
  static constexpr uint32_t COUNT = 20;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNForwardLight";
  static constexpr uint32_t BINDING = 1;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

struct UBOSkinningAnimation {
  static constexpr uint32_t JOINTS_ANIM_INFO_OFFSET = 0;
  static constexpr uint32_t COUNT = 4;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNSkinningAnimation";
  static constexpr uint32_t BINDING = 2;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// Uses the same binding as `UBOSkinning`: the two are alternatives, and a set holds one or the
// other there.
struct UBOSkinningTexture {
  static constexpr uint32_t JOINTS_TEXTURE_INFO_OFFSET = 0;
  static constexpr uint32_t COUNT = 4;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNSkinningTexture";
  static constexpr uint32_t BINDING = 3;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// A joint takes three vec4s, hence 12 floats and 48 bytes, and the division by 3 in
// `jointCapacityFor`. With 256 vertex uniform vectors and 40 reserved, (256 - 40) / 3 gives 72
// joints, so `count` is 864 and `size` 3456. These fields are static and writable, so one capacity
// holds for the whole process and buffers should be sized after it is set.
struct UBOSkinning {
  static constexpr uint32_t BINDING = 3;
  static constexpr const char* NAME = "QNSkinning";
  static uint32_t count;  // floats: joint capacity x 12
  static uint32_t size;   // bytes: joint capacity x 48
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static gfx::UniformBlock LAYOUT;
  static void initLayout(uint32_t capacity);
};

struct UBOMorph {
  static constexpr uint32_t MAX_MORPH_TARGET_COUNT = 60;
  static constexpr uint32_t OFFSET_OF_WEIGHTS = 0;
  // The 60 weights are packed four to a vec4, filling 15 of them: weight 37 is component 1 of vec4
  // 9. The 15 is written by hand, so a new `MAX_MORPH_TARGET_COUNT` must be carried over here. The
  // width, height and vertex count then share the next vec4, at 60, 61 and 62.
  static constexpr uint32_t OFFSET_OF_DISPLACEMENT_TEXTURE_WIDTH = 4 * 15;
  static constexpr uint32_t OFFSET_OF_DISPLACEMENT_TEXTURE_HEIGHT = OFFSET_OF_DISPLACEMENT_TEXTURE_WIDTH + 1;
  static constexpr uint32_t OFFSET_OF_VERTICES_COUNT = OFFSET_OF_DISPLACEMENT_TEXTURE_WIDTH + 2;
  static const uint32_t COUNT;
  static const uint32_t SIZE;
  static constexpr const char* NAME = "QNMorph";
  static constexpr uint32_t BINDING = 4;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// No offsets or size are given for this block here; `LAYOUT` is what describes its members.
struct UBOUILocal {
  static constexpr const char* NAME = "QNUILocal";
  static constexpr uint32_t BINDING = 5;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

// Seven vec4s: three with the constant and linear terms per colour channel, four with the
// quadratic ones, for 28 floats or 112 bytes.
struct UBOSH {
  static constexpr uint32_t SH_LINEAR_CONST_R_OFFSET = 0;
  static constexpr uint32_t SH_LINEAR_CONST_G_OFFSET = 4;
  static constexpr uint32_t SH_LINEAR_CONST_B_OFFSET = 8;
  static constexpr uint32_t SH_QUADRATIC_R_OFFSET = 12;
  static constexpr uint32_t SH_QUADRATIC_G_OFFSET = 16;
  static constexpr uint32_t SH_QUADRATIC_B_OFFSET = 20;
  static constexpr uint32_t SH_QUADRATIC_A_OFFSET = 24;
  static constexpr uint32_t COUNT = 28;
  static constexpr uint32_t SIZE = COUNT * 4;
  static constexpr const char* NAME = "QNSH";
  static constexpr uint32_t BINDING = 6;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformBlock LAYOUT;
};

extern const BuiltinSampler JOINTTEXTURE;
extern const BuiltinSampler REALTIMEJOINTTEXTURE;
extern const BuiltinSampler POSITIONMORPH;
extern const BuiltinSampler NORMALMORPH;
extern const BuiltinSampler TANGENTMORPH;
extern const BuiltinSampler LIGHTMAPTEXTURE;
extern const BuiltinSampler SPRITETEXTURE;
extern const BuiltinSampler REFLECTIONTEXTURE;
extern const BuiltinSampler REFLECTIONPROBECUBEMAP;
extern const BuiltinSampler REFLECTIONPROBEPLANARMAP;
extern const BuiltinSampler REFLECTIONPROBEDATAMAP;
extern const BuiltinSampler REFLECTIONPROBEBLENDCUBEMAP;

// A type with static members rather than a `BuiltinSampler` object, because its layout is a
// storage image and belongs in `storeImages`. It is read as `REFLECTIONSTORAGE::BINDING`, where
// the samplers use a dot.
struct REFLECTIONSTORAGE {
  static constexpr const char* NAME = "qn_reflectionStorage";
  static constexpr uint32_t BINDING = 14;
  static const gfx::DescriptorSetLayoutBinding DESCRIPTOR;
  static const gfx::UniformStorageImage LAYOUT;
};

// Joints a skinning uniform block holds on this device (0 until the global descriptor-set manager is
// activated).
struct SkinningJointCapacity {
  // While this is still 0, a check of a model's joint count against it finds no room for even one
  // joint, so make such checks after activation.
  static uint32_t capacity;
};

// Fills both layout tables (also GlobalDSManager::setDescriptorSetLayout).
void fillDescriptorSetLayouts();
// Sizes the skinning block for that many joints and stores it in the local layout table.
void resizeLocalSkinningLayout(uint32_t jointCapacity);
// min(256, (maxVertexUniformVectors - reserved) / 3); 0 when the device has no more than the reserved
// vectors (the unsigned subtraction would otherwise wrap to 256).
uint32_t jointCapacityFor(uint32_t maxVertexUniformVectors, uint32_t reservedVectors);

// A process-wide bit per render phase, 1 << n in order of first use. Only 32 bits exist: a 33rd name is
// reported and gets 0 (no phase bit).
uint32_t getPhaseID(const std::string& phaseName);
bool supportsR32FloatTexture(const gfx::Device* device);
uint32_t nextPowerOfTwo(uint32_t value);

}  // namespace pipeline
}  // namespace qn
