/*
 * Defines the built-in uniform blocks, samplers and storage image as data and gathers them into
 * one layout table for the global set and one for the local set. Each resource pairs a descriptor
 * for its binding with a layout that carries its name. fillDescriptorSetLayouts() copies both into
 * the tables, layouts keyed by name and descriptors indexed by binding. The skinning block depends
 * on a joint capacity, so resizeLocalSkinningLayout() enters it afresh when that changes. Small
 * helpers hand out phase bits, work out the joint capacity and test a texture format.
 */
#include "renderer/pipeline/Define.h"

#include <algorithm>

#include "base/Log.h"
#include "base/StorageNotice.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace pipeline {

using gfx::DescriptorType;
using gfx::ShaderStageFlagBit;
using gfx::Type;

// Initialised from constants, so these are set before the tables below are built. The tables
// themselves run functions during static initialisation, so static initialisers in other source
// files must not read them.
const uint32_t globalSet = static_cast<uint32_t>(SetIndex::GLOBAL);
const uint32_t materialSet = static_cast<uint32_t>(SetIndex::MATERIAL);
const uint32_t localSet = static_cast<uint32_t>(SetIndex::LOCAL);

namespace {
// Reports the address and size of each mapped value. It has to run while the entries are still in
// the map, because the addresses mean nothing once the nodes are freed or reused.
template <typename Map>
void noteEntriesReleased(const Map& map) {
  for (const auto& e : map) noteStorageReleased(&e.second, sizeof(e.second));
}
// Covers the three maps; the bindings vector is not reported. The calls inside resolve to the
// template above, while a whole DescriptorSetLayoutInfos picks this overload.
void noteEntriesReleased(const DescriptorSetLayoutInfos& infos) {
  noteEntriesReleased(infos.blocks);
  noteEntriesReleased(infos.samplers);
  noteEntriesReleased(infos.storeImages);
}
}  // namespace

DescriptorSetLayoutInfos& DescriptorSetLayoutInfos::operator=(const DescriptorSetLayoutInfos& other) {
  // Without this check a self-assignment would report entries as released that stay in use.
  if (this == &other) return *this;
  noteEntriesReleased(*this);  // a map's assignment reuses or frees the nodes
  bindings = other.bindings;
  blocks = other.blocks;
  samplers = other.samplers;
  storeImages = other.storeImages;
  return *this;
}

DescriptorSetLayoutInfos& DescriptorSetLayoutInfos::operator=(DescriptorSetLayoutInfos&& other) {
  if (this == &other) return *this;
  // Only the entries being replaced are reported here, not those taken over from the other object.
  noteEntriesReleased(*this);
  bindings = std::move(other.bindings);
  blocks = std::move(other.blocks);
  samplers = std::move(other.samplers);
  storeImages = std::move(other.storeImages);
  return *this;
}

DescriptorSetLayoutInfos::~DescriptorSetLayoutInfos() { noteEntriesReleased(*this); }

// Both tables are empty until fillDescriptorSetLayouts() runs.
DescriptorSetLayoutInfos globalSetLayoutInfos;
DescriptorSetLayoutInfos localSetLayoutInfos;

// Counts per set follow the bindings: global blocks 0-3 and samplers 4-7; local blocks 0-6, samplers 7-13
// and the five bindings from 14 counted as images.
gfx::BindingMappingInfo bindingMappingInfo{
    {4, 0, 7, 0}, {4, 0, 7, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 0}, {0, 2, 1, 3},
};

namespace {
// Several stage bits in one value (0x20 | 0x10 | 0x1), cast because descriptor() takes a single
// ShaderStageFlagBit.
constexpr auto STAGES_VFC = static_cast<ShaderStageFlagBit>(0x31);

gfx::DescriptorSetLayoutBinding descriptor(uint32_t binding, DescriptorType type, ShaderStageFlagBit stages) {
  return {binding, type, 1, stages, {}};
}

gfx::UniformBlock block(uint32_t set, uint32_t binding, const char* name, gfx::UniformList members) {
  return {set, binding, name, std::move(members), 1, 0};
}

// The binding is passed once and written to the sampler's own field, its descriptor and its
// layout, so the three cannot drift apart.
BuiltinSampler sampler(uint32_t set, const char* name, uint32_t binding, ShaderStageFlagBit stages, Type type) {
  return {name, binding, descriptor(binding, DescriptorType::SAMPLER_TEXTURE, stages), {set, binding, name, type, 1, 0}};
}

// Counts the names registered so far and goes on past 32. Neither the counter nor the map is
// locked, so phase names must be registered from one thread at a time.
uint32_t phaseCounter = 0;
std::unordered_map<std::string, uint32_t>& phases() {
  // Built on the first call, so getPhaseID() also works from static initialisers in other source
  // files.
  static std::unordered_map<std::string, uint32_t> map;
  return map;
}

template <typename B>
void putBlock(DescriptorSetLayoutInfos& infos) {
  // Stores a copy: a later change to B::LAYOUT does not show in the table until the block is put
  // again. The next line indexes the vector without growing it, so bindings must already be large
  // enough.
  infos.blocks[B::NAME] = B::LAYOUT;
  infos.bindings[B::BINDING] = B::DESCRIPTOR;
}

void putSampler(DescriptorSetLayoutInfos& infos, const BuiltinSampler& s) {
  // Two samplers may share a binding. Each keeps its own entry by name, while the descriptor slot
  // holds whichever was put last.
  infos.samplers[s.NAME] = s.LAYOUT;
  infos.bindings[s.BINDING] = s.DESCRIPTOR;
}
}  // namespace

// Global set --------------------------------------------------------------------------------------------------
const gfx::DescriptorSetLayoutBinding UBOGlobal::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::ALL);
// Member order fixes the byte offsets, so CPU code that fills a buffer and shaders that declare
// the block must keep to the same order. These five vectors take 80 bytes.
const gfx::UniformBlock UBOGlobal::LAYOUT = block(globalSet, BINDING, NAME,
                                                  {{"qn_time", Type::FLOAT4, 1},
                                                   {"qn_screenSize", Type::FLOAT4, 1},
                                                   {"qn_nativeSize", Type::FLOAT4, 1},
                                                   {"qn_probeInfo", Type::FLOAT4, 1},
                                                   {"qn_debug_view_mode", Type::FLOAT4, 1}});

// A dynamic uniform buffer is bound with an offset, so one buffer can hold several copies of this
// block and a draw picks its copy without another descriptor set.
const gfx::DescriptorSetLayoutBinding UBOCamera::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::DYNAMIC_UNIFORM_BUFFER, ShaderStageFlagBit::ALL);
// Six matrices of 64 bytes and thirteen vectors of 16 bytes come to 592 bytes per copy. A member
// added in the middle moves the offsets of those after it.
const gfx::UniformBlock UBOCamera::LAYOUT = block(globalSet, BINDING, NAME,
                                                  {{"qn_matView", Type::MAT4, 1},
                                                   {"qn_matViewInv", Type::MAT4, 1},
                                                   {"qn_matProj", Type::MAT4, 1},
                                                   {"qn_matProjInv", Type::MAT4, 1},
                                                   {"qn_matViewProj", Type::MAT4, 1},
                                                   {"qn_matViewProjInv", Type::MAT4, 1},
                                                   {"qn_cameraPos", Type::FLOAT4, 1},
                                                   {"qn_surfaceTransform", Type::FLOAT4, 1},
                                                   {"qn_screenScale", Type::FLOAT4, 1},
                                                   {"qn_exposure", Type::FLOAT4, 1},
                                                   {"qn_mainLitDir", Type::FLOAT4, 1},
                                                   {"qn_mainLitColor", Type::FLOAT4, 1},
                                                   {"qn_ambientSky", Type::FLOAT4, 1},
                                                   {"qn_ambientGround", Type::FLOAT4, 1},
                                                   {"qn_fogColor", Type::FLOAT4, 1},
                                                   {"qn_fogBase", Type::FLOAT4, 1},
                                                   {"qn_fogAdd", Type::FLOAT4, 1},
                                                   {"qn_nearFar", Type::FLOAT4, 1},
                                                   {"qn_viewPort", Type::FLOAT4, 1}});

const gfx::DescriptorSetLayoutBinding UBOShadow::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::ALL);
// Two matrices and eight vectors, 256 bytes in all.
const gfx::UniformBlock UBOShadow::LAYOUT = block(globalSet, BINDING, NAME,
                                                  {{"qn_matLightView", Type::MAT4, 1},
                                                   {"qn_matLightViewProj", Type::MAT4, 1},
                                                   {"qn_shadowInvProjDepthInfo", Type::FLOAT4, 1},
                                                   {"qn_shadowProjDepthInfo", Type::FLOAT4, 1},
                                                   {"qn_shadowProjInfo", Type::FLOAT4, 1},
                                                   {"qn_shadowNFLSInfo", Type::FLOAT4, 1},
                                                   {"qn_shadowWHPBInfo", Type::FLOAT4, 1},
                                                   {"qn_shadowLPNNInfo", Type::FLOAT4, 1},
                                                   {"qn_shadowColor", Type::FLOAT4, 1},
                                                   {"qn_planarNDInfo", Type::FLOAT4, 1}});

const gfx::DescriptorSetLayoutBinding UBOCSM::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::FRAGMENT);
// Each array member holds all levels one after the other, so the data of level i is element i of
// seven separate arrays and not one contiguous run. A level adds six vectors and one matrix, 160
// bytes, and the last member adds 16 bytes once.
const gfx::UniformBlock UBOCSM::LAYOUT = block(globalSet, BINDING, NAME,
                                               {{"qn_csmViewDir0", Type::FLOAT4, CSM_LEVEL_COUNT},
                                                {"qn_csmViewDir1", Type::FLOAT4, CSM_LEVEL_COUNT},
                                                {"qn_csmViewDir2", Type::FLOAT4, CSM_LEVEL_COUNT},
                                                {"qn_csmAtlas", Type::FLOAT4, CSM_LEVEL_COUNT},
                                                {"qn_matCSMViewProj", Type::MAT4, CSM_LEVEL_COUNT},
                                                {"qn_csmProjDepthInfo", Type::FLOAT4, CSM_LEVEL_COUNT},
                                                {"qn_csmProjInfo", Type::FLOAT4, CSM_LEVEL_COUNT},
                                                {"qn_csmSplitsInfo", Type::FLOAT4, 1}});

// Sampler bindings follow on from the global blocks and end at 7. A further one needs a larger
// resize in fillDescriptorSetLayouts() and a higher sampler count in bindingMappingInfo.
const BuiltinSampler SHADOWMAP = sampler(globalSet, "qn_shadowMap", 4, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
const BuiltinSampler ENVIRONMENT =
    sampler(globalSet, "qn_environment", 5, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER_CUBE);
const BuiltinSampler SPOTSHADOWMAP =
    sampler(globalSet, "qn_spotShadowMap", 6, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
const BuiltinSampler DIFFUSEMAP = sampler(globalSet, "qn_diffuseMap", 7, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER_CUBE);

// Local set ---------------------------------------------------------------------------------------------------
const gfx::DescriptorSetLayoutBinding UBOLocalBatched::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::VERTEX);
// One 64-byte matrix for each batched object, so BATCHING_COUNT sets the size of the whole block.
const gfx::UniformBlock UBOLocalBatched::LAYOUT =
    block(localSet, BINDING, NAME, {{"qn_matWorlds", Type::MAT4, BATCHING_COUNT}});

const gfx::DescriptorSetLayoutBinding UBOLocal::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, STAGES_VFC);
// Two matrices and six vectors, 224 bytes. The stage mask is wider than for the batched block,
// which only the vertex stage sees.
const gfx::UniformBlock UBOLocal::LAYOUT = block(localSet, BINDING, NAME,
                                                 {{"qn_matWorld", Type::MAT4, 1},
                                                  {"qn_matWorldIT", Type::MAT4, 1},
                                                  {"qn_lightingMapUVParam", Type::FLOAT4, 1},
                                                  {"qn_localShadowBias", Type::FLOAT4, 1},
                                                  {"qn_reflectionProbeData1", Type::FLOAT4, 1},
                                                  {"qn_reflectionProbeData2", Type::FLOAT4, 1},
                                                  {"qn_reflectionProbeBlendData1", Type::FLOAT4, 1},
                                                  {"qn_reflectionProbeBlendData2", Type::FLOAT4, 1}});

const gfx::DescriptorSetLayoutBinding UBOWorldBound::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, STAGES_VFC);
const gfx::UniformBlock UBOWorldBound::LAYOUT =
    block(localSet, BINDING, NAME, {{"qn_worldBoundCenter", Type::FLOAT4, 1}, {"qn_worldBoundHalfExtents", Type::FLOAT4, 1}});

// Dynamic like the camera block: several copies can lie in one buffer, and the offset given at
// bind time selects one. A copy has 80 bytes of data, but the spacing between copies must also
// respect the device's offset alignment.
const gfx::DescriptorSetLayoutBinding UBOForwardLight::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::DYNAMIC_UNIFORM_BUFFER, ShaderStageFlagBit::FRAGMENT);
const gfx::UniformBlock UBOForwardLight::LAYOUT = block(localSet, BINDING, NAME,
                                                        {{"qn_lightPos", Type::FLOAT4, 1},
                                                         {"qn_lightColor", Type::FLOAT4, 1},
                                                         {"qn_lightSizeRangeAngle", Type::FLOAT4, 1},
                                                         {"qn_lightDir", Type::FLOAT4, 1},
                                                         {"qn_lightBoundingSizeVS", Type::FLOAT4, 1}});

const gfx::DescriptorSetLayoutBinding UBOSkinningAnimation::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::VERTEX);
const gfx::UniformBlock UBOSkinningAnimation::LAYOUT =
    block(localSet, BINDING, NAME, {{"qn_jointAnimInfo", Type::FLOAT4, 1}});

const gfx::DescriptorSetLayoutBinding UBOSkinningTexture::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::VERTEX);
const gfx::UniformBlock UBOSkinningTexture::LAYOUT =
    block(localSet, BINDING, NAME, {{"qn_jointTextureInfo", Type::FLOAT4, 1}});

// Count is in floats and size in bytes. Both stay 0 until initLayout() has been given a capacity.
uint32_t UBOSkinning::count = 0;
uint32_t UBOSkinning::size = 0;
const gfx::DescriptorSetLayoutBinding UBOSkinning::DESCRIPTOR =
    descriptor(UBOSkinning::BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::VERTEX);
// Not const, unlike the other layouts, because initLayout() writes the array length. The 0 here is
// a placeholder until then.
gfx::UniformBlock UBOSkinning::LAYOUT{localSet, UBOSkinning::BINDING, UBOSkinning::NAME,
                                      {{"qn_joints", Type::FLOAT4, 0}}, 1, 0};

// A joint takes three vectors, that is 12 floats or 48 bytes. A capacity of 30 gives 360 floats,
// 1440 bytes and an array of 90 vectors. Only the static layout changes here;
// resizeLocalSkinningLayout() also carries it into the local table.
void UBOSkinning::initLayout(uint32_t capacity) {
  count = capacity * 12;
  size = capacity * 48;
  LAYOUT.members[0].count = capacity * 3;
}

// 60 weights packed four to a vector, plus one vector of texture info.
const uint32_t UBOMorph::COUNT = (MAX_MORPH_TARGET_COUNT + 3) / 4 * 4 + 4;
// Four bytes per float. With 60 targets the count is (60 + 3) / 4 * 4 + 4 = 64 floats, so the size
// is 256 bytes.
const uint32_t UBOMorph::SIZE = UBOMorph::COUNT * 4;
const gfx::DescriptorSetLayoutBinding UBOMorph::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::VERTEX);
// 60 / 4 = 15 weight vectors and one more make 16 vectors, which matches the 256 bytes above. This
// division rounds down while COUNT rounds up, so the target count has to stay a multiple of four:
// with 62, COUNT would cover 17 vectors and this layout 16.
const gfx::UniformBlock UBOMorph::LAYOUT = block(
    localSet, BINDING, NAME,
    {{"qn_displacementWeights", Type::FLOAT4, MAX_MORPH_TARGET_COUNT / 4}, {"qn_displacementTextureInfo", Type::FLOAT4, 1}});

// Also dynamic, so the 16-byte vector can be switched by offset between draws that share a buffer.
const gfx::DescriptorSetLayoutBinding UBOUILocal::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::DYNAMIC_UNIFORM_BUFFER, ShaderStageFlagBit::VERTEX);
const gfx::UniformBlock UBOUILocal::LAYOUT = block(localSet, BINDING, NAME, {{"qn_local_data", Type::FLOAT4, 1}});

const gfx::DescriptorSetLayoutBinding UBOSH::DESCRIPTOR =
    descriptor(BINDING, DescriptorType::UNIFORM_BUFFER, ShaderStageFlagBit::FRAGMENT);
// Seven vectors, 112 bytes, visible to the fragment stage only.
const gfx::UniformBlock UBOSH::LAYOUT = block(localSet, BINDING, NAME,
                                              {{"qn_sh_linear_const_r", Type::FLOAT4, 1},
                                               {"qn_sh_linear_const_g", Type::FLOAT4, 1},
                                               {"qn_sh_linear_const_b", Type::FLOAT4, 1},
                                               {"qn_sh_quadratic_r", Type::FLOAT4, 1},
                                               {"qn_sh_quadratic_g", Type::FLOAT4, 1},
                                               {"qn_sh_quadratic_b", Type::FLOAT4, 1},
                                               {"qn_sh_quadratic_a", Type::FLOAT4, 1}});

// This sampler and the next share binding 7 with the same type and stage, so their descriptors are
// equal and a shader uses one name or the other.
const BuiltinSampler JOINTTEXTURE = sampler(localSet, "qn_jointTexture", 7, ShaderStageFlagBit::VERTEX, Type::SAMPLER2D);
const BuiltinSampler REALTIMEJOINTTEXTURE =
    sampler(localSet, "qn_realtimeJoint", 7, ShaderStageFlagBit::VERTEX, Type::SAMPLER2D);
const BuiltinSampler POSITIONMORPH =
    sampler(localSet, "qn_PositionDisplacements", 8, ShaderStageFlagBit::VERTEX, Type::SAMPLER2D);
const BuiltinSampler NORMALMORPH = sampler(localSet, "qn_NormalDisplacements", 9, ShaderStageFlagBit::VERTEX, Type::SAMPLER2D);
const BuiltinSampler TANGENTMORPH =
    sampler(localSet, "qn_TangentDisplacements", 10, ShaderStageFlagBit::VERTEX, Type::SAMPLER2D);
const BuiltinSampler LIGHTMAPTEXTURE = sampler(localSet, "qn_lightingMap", 11, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
const BuiltinSampler SPRITETEXTURE = sampler(localSet, "qn_spriteTexture", 12, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
const BuiltinSampler REFLECTIONTEXTURE =
    sampler(localSet, "qn_reflectionTexture", 13, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
// These four are sampled textures by descriptor type, although bindingMappingInfo counts their
// bindings with the images. Moving one into the range 7 to 13 would mean changing the counts there
// as well.
const BuiltinSampler REFLECTIONPROBECUBEMAP =
    sampler(localSet, "qn_reflectionProbeCubemap", 15, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER_CUBE);
const BuiltinSampler REFLECTIONPROBEPLANARMAP =
    sampler(localSet, "qn_reflectionProbePlanarMap", 16, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
const BuiltinSampler REFLECTIONPROBEDATAMAP =
    sampler(localSet, "qn_reflectionProbeDataMap", 17, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER2D);
const BuiltinSampler REFLECTIONPROBEBLENDCUBEMAP =
    sampler(localSet, "qn_reflectionProbeBlendCubemap", 18, ShaderStageFlagBit::FRAGMENT, Type::SAMPLER_CUBE);

// Visible to compute only and declared for both reading and writing. It is kept in storeImages,
// not among the samplers, although it shares the set with them.
const gfx::DescriptorSetLayoutBinding REFLECTIONSTORAGE::DESCRIPTOR =
    descriptor(REFLECTIONSTORAGE::BINDING, DescriptorType::STORAGE_IMAGE, ShaderStageFlagBit::COMPUTE);
const gfx::UniformStorageImage REFLECTIONSTORAGE::LAYOUT{
    localSet, REFLECTIONSTORAGE::BINDING, REFLECTIONSTORAGE::NAME, Type::IMAGE2D, 1, gfx::MemoryAccessBit::READ_WRITE, 0};

// 0 until a capacity has been stored.
uint32_t SkinningJointCapacity::capacity = 0;

// Enters every built-in resource into the two tables. Calling it again overwrites the same names
// and bindings, so it adds no duplicates.
void fillDescriptorSetLayouts() {
  auto& g = globalSetLayoutInfos;
  // Four blocks and four samplers. The size has to be set first because the put helpers index the
  // vector directly.
  g.bindings.resize(8);
  putBlock<UBOGlobal>(g);
  putBlock<UBOCamera>(g);
  putBlock<UBOShadow>(g);
  putBlock<UBOCSM>(g);
  for (const auto* s : {&SHADOWMAP, &ENVIRONMENT, &SPOTSHADOWMAP, &DIFFUSEMAP}) putSampler(g, *s);

  auto& l = localSetLayoutInfos;
  // Highest binding 18, plus one.
  l.bindings.resize(19);
  // Ten blocks go into the seven bindings 0 to 6, so some share a slot. All ten stay available by
  // name, but the descriptor of a shared slot is that of the last block put, which makes the order
  // of these calls matter.
  putBlock<UBOLocalBatched>(l);
  putBlock<UBOLocal>(l);
  putBlock<UBOWorldBound>(l);
  putBlock<UBOForwardLight>(l);
  putBlock<UBOSkinningTexture>(l);
  putBlock<UBOSkinningAnimation>(l);
  // Copies the layout as it is now: with an array length of 0 if no capacity has been set, or with
  // the right length if resizeLocalSkinningLayout() ran earlier.
  putBlock<UBOSkinning>(l);
  putBlock<UBOMorph>(l);
  putBlock<UBOUILocal>(l);
  putBlock<UBOSH>(l);
  for (const auto* s : {&JOINTTEXTURE, &REALTIMEJOINTTEXTURE, &POSITIONMORPH, &NORMALMORPH, &TANGENTMORPH,
                        &LIGHTMAPTEXTURE, &SPRITETEXTURE, &REFLECTIONTEXTURE}) {
    putSampler(l, *s);
  }
  l.storeImages[REFLECTIONSTORAGE::NAME] = REFLECTIONSTORAGE::LAYOUT;
  l.bindings[REFLECTIONSTORAGE::BINDING] = REFLECTIONSTORAGE::DESCRIPTOR;
  for (const auto* s : {&REFLECTIONPROBECUBEMAP, &REFLECTIONPROBEPLANARMAP, &REFLECTIONPROBEDATAMAP,
                        &REFLECTIONPROBEBLENDCUBEMAP}) {
    putSampler(l, *s);
  }
}

// Updates the static layout first and then stores it again, since the table holds a copy. Layout
// objects already made from the old table are not touched here.
void resizeLocalSkinningLayout(uint32_t jointCapacity) {
  UBOSkinning::initLayout(jointCapacity);
  localSetLayoutInfos.blocks[UBOSkinning::NAME] = UBOSkinning::LAYOUT;
  // Lets this run before fillDescriptorSetLayouts(). Growing the vector keeps the descriptors
  // already in it, and the later fill enlarges it further.
  if (localSetLayoutInfos.bindings.size() <= UBOSkinning::BINDING) {
    localSetLayoutInfos.bindings.resize(UBOSkinning::BINDING + 1);
  }
  localSetLayoutInfos.bindings[UBOSkinning::BINDING] = UBOSkinning::DESCRIPTOR;
}

// Each joint needs three uniform vectors. With 256 vectors and 38 reserved, (256 - 38) / 3 gives
// 72 joints; with 1024 the quotient is 328 and the cap of 256 applies.
uint32_t jointCapacityFor(uint32_t maxVertexUniformVectors, uint32_t reservedVectors) {
  // The subtraction is unsigned, so without this test a device with fewer vectors than are
  // reserved would wrap round and get the full 256 joints.
  if (maxVertexUniformVectors < reservedVectors) return 0;
  return std::min<uint32_t>(256U, (maxVertexUniformVectors - reservedVectors) / 3);
}

// Gives each new name the next free bit and repeats it on later calls: the first name gets 1, the
// second 2, the third 4. The values therefore depend on the order of registration and should not
// be stored across runs.
uint32_t getPhaseID(const std::string& phaseName) {
  auto& map = phases();
  auto it = map.find(phaseName);
  if (it != map.end()) return it->second;
  uint32_t bit = 0;
  // Shifting a 32-bit value by 32 is undefined, so names past the limit keep 0, a mask that
  // matches no phase.
  if (phaseCounter < 32) {
    bit = 1U << phaseCounter;
  } else {
    // A 33rd bit does not exist; sharing the first phase's bit would draw passes in the wrong phase.
    QN_LOG_ERROR_AT("renderer/pipeline/Define", __LINE__, "phase '%s' gets no bit: all 32 phase bits are taken",
                    phaseName.c_str());
  }
  ++phaseCounter;
  // A name without a bit is stored too, so its error is logged once and later calls return 0
  // quietly.
  map.emplace(phaseName, bit);
  return bit;
}

bool supportsR32FloatTexture(const gfx::Device* device) {
  if (device == nullptr) return false;
  const auto features = static_cast<uint32_t>(device->getFormatFeatures(gfx::Format::R32F));
  // Both low feature bits must be set; a format that has just one of them gives false.
  return (features & 0x3U) == 0x3U;
}

// Rounds up to a power of two by copying the highest set bit into all lower ones and adding 1. For
// 5 the steps are 4, then 6, then 7, and the result is 8.
uint32_t nextPowerOfTwo(uint32_t value) {
  // Lets an exact power map to itself: 8 becomes 7 and returns to 8. For 0 the value wraps to all
  // ones and the final addition brings it back to 0, as it also does for inputs above 0x80000000.
  --value;
  value |= value >> 1;
  value |= value >> 2;
  value |= value >> 4;
  value |= value >> 8;
  value |= value >> 16;
  return value + 1;
}

}  // namespace pipeline
}  // namespace qn
