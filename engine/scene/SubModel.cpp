/*
 * Gathers what one sub-mesh needs to be drawn: an input assembler, a local descriptor set, a
 * shader variant for each pass and a block of per-instance attributes. initialize() takes the
 * device from the root services and creates the device objects; flushPassInfo() then asks each
 * pass for the variant that matches the sorted macro patches. Changes of passes, pipeline macros
 * or patches lead back to flushPassInfo(), which refills _shaders by pass index. Instanced
 * attributes share one byte buffer with a typed view for each, so updateInstancedAttributes() has
 * to lay them out before the matrix, SH and by-name writers have anything to write to.
 */
#include "scene/SubModel.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/RootServices.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/platform/Debug.h"
#include "math/Mat4.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace scene {

namespace {

// Ids start at 0 and grow by one with each constructed SubModel; destroy() does not give an id
// back.
int32_t generateId() {
  static int32_t next = 0;
  return next++;
}

// Both bindings receive the same texture, but only 13 also gets a sampler; 14 is the storage view
// of it.
constexpr uint32_t REFLECTION_TEXTURE_BINDING = 13;
constexpr uint32_t REFLECTION_STORAGE_BINDING = 14;
// The shorter side of the reflection texture is fixed at this length; the longer one follows the
// window's aspect ratio.
constexpr uint32_t REFLECTION_SHORT_SIDE = 512;

// Sorting gives a list a canonical order, so two lists with the same patches compare equal with ==
// however the callers ordered them. The caller's list stays as it is.
std::vector<IMacroPatch> sortedCopy(const std::vector<IMacroPatch>& patches) {
  std::vector<IMacroPatch> out(patches);
  std::sort(out.begin(), out.end(), IMacroPatch::compare);
  return out;
}

// Turns a macro record into a sorted patch list, so that comparing two records does not depend on
// their iteration order.
std::vector<IMacroPatch> patchesOf(const MacroRecord& record) {
  std::vector<IMacroPatch> out;
  out.reserve(record.size());
  for (const auto& entry : record) out.push_back({entry.first, entry.second});
  std::sort(out.begin(), out.end(), IMacroPatch::compare);
  return out;
}

// Null when there is no current root, so callers must check before creating anything.
gfx::Device* rootDevice() {
  RootServices* root = RootServices::current();
  return root != nullptr ? root->getDevice() : nullptr;
}

// A view of `count` elements of `type` over `buffer`'s bytes from `offset`; it shares the buffer's memory.
template <typename T>
TypedArray viewOf(const TypedArrayTemp<uint8_t>& buffer, uint32_t offset, uint32_t count, se::Object::TypedArrayType type) {
  // Even the early returns hand back an array typed T, so the caller still gets an entry and its
  // view list stays aligned with its attribute list.
  TypedArrayTemp<T> out;
  ArrayBuffer* holder = buffer.getBuffer();
  if (holder == nullptr || holder->getJSArrayBuffer() == nullptr) return out;
  // A half-float format gets float elements per component; keep such a view inside the block.
  const uint32_t room = offset < buffer.byteLength() ? (buffer.byteLength() - offset) / sizeof(T) : 0;
  // For example, a lone RGBA16F attribute has an 8-byte block and asks for 4 floats; room is 8 / 4
  // = 2, so the view gets 2 elements.
  count = std::min(count, room);
  se::HandleScopeGuard scope;
  // The array may itself begin inside its ArrayBuffer, hence byteOffset() is added. JavaScript
  // requires the start of a typed array to be a multiple of its element size, so attribute order
  // and sizes must keep each offset aligned.
  se::Object* view = se::Object::createTypedArrayWithBuffer(type, holder->getJSArrayBuffer(),
                                                            buffer.byteOffset() + offset, sizeof(T) * count);
  if (view != nullptr) {
    // `out` takes hold of the view before the reference from creation is dropped; the other order
    // could free it too early.
    out.setScriptTypedArray(view);
    view->decRef();
  }
  return out;
}

// Maps the runtime element type to the matching template instance. A type without a case becomes a
// float view, and FLOAT32 is passed on instead of `type` so that the script array and the C++
// element type agree.
TypedArray makeTypedArrayView(const TypedArrayTemp<uint8_t>& buffer, uint32_t offset, uint32_t count,
                              se::Object::TypedArrayType type) {
  using T = se::Object::TypedArrayType;
  switch (type) {
    case T::INT8: return viewOf<int8_t>(buffer, offset, count, type);
    case T::INT16: return viewOf<int16_t>(buffer, offset, count, type);
    case T::INT32: return viewOf<int32_t>(buffer, offset, count, type);
    case T::UINT8: return viewOf<uint8_t>(buffer, offset, count, type);
    case T::UINT16: return viewOf<uint16_t>(buffer, offset, count, type);
    case T::UINT32: return viewOf<uint32_t>(buffer, offset, count, type);
    default: return viewOf<float>(buffer, offset, count, T::FLOAT32);
  }
}

// A view of `count` elements over the block's bytes at `offset`, typed after the format's components.
TypedArray viewFor(const TypedArrayTemp<uint8_t>& buffer, uint32_t offset, const gfx::FormatInfo& info) {
  // Bytes per component: RGBA8 gives 4 / 4 = 1 and so a UINT8 view. A format without components
  // gives -1, which matches no size below and ends as a FLOAT32 view of 0 elements.
  const int32_t componentSize = info.count == 0 ? -1 : static_cast<int32_t>(info.size / info.count);
  se::Object::TypedArrayType type = se::Object::TypedArrayType::FLOAT32;
  switch (info.type) {
    // Normalised formats are exposed as raw integers, so a writer stores 255, not 1.0, for full
    // intensity in an 8-bit UNORM component.
    case gfx::FormatType::UNORM:
    case gfx::FormatType::UINT:
      type = componentSize == 4   ? se::Object::TypedArrayType::UINT32
             : componentSize == 2 ? se::Object::TypedArrayType::UINT16
             : componentSize == 1 ? se::Object::TypedArrayType::UINT8
                                  : se::Object::TypedArrayType::FLOAT32;
      break;
    case gfx::FormatType::SNORM:
    case gfx::FormatType::INT:
      type = componentSize == 4   ? se::Object::TypedArrayType::INT32
             : componentSize == 2 ? se::Object::TypedArrayType::INT16
             : componentSize == 1 ? se::Object::TypedArrayType::INT8
                                  : se::Object::TypedArrayType::FLOAT32;
      break;
    // Float formats of any component size keep FLOAT32, which is why viewOf() has to limit the
    // element count for half floats.
    default:
      break;
  }
  return makeTypedArrayView(buffer, offset, info.count, type);
}

}  // namespace

namespace {
// Allocates through the script engine, so without a valid engine the result has no script array
// behind it. Only a request for more than 0 elements is logged, as an empty array loses nothing.
template <typename T>
TypedArrayTemp<T> newArray(se::Object::TypedArrayType type, uint32_t count) {
  TypedArrayTemp<T> out;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) {
    if (count > 0) QN_LOG_ERROR("SubModel: no script engine to hold %u elements", count);
    return out;
  }
  se::HandleScopeGuard scope;
  se::Object* obj = se::Object::createTypedArray(type, nullptr, sizeof(T) * count);  // zero-filled
  if (obj != nullptr) {
    out.setScriptTypedArray(obj);
    obj->decRef();
  }
  return out;
}
}  // namespace

TypedArrayTemp<uint8_t> newByteArray(uint32_t count) { return newArray<uint8_t>(se::Object::TypedArrayType::UINT8, count); }
TypedArrayTemp<float> newFloatArray(uint32_t count) { return newArray<float>(se::Object::TypedArrayType::FLOAT32, count); }

SubModel::SubModel() : _id(generateId()) {}

// Releases every reference without destroying the device objects: another holder may still use them.
SubModel::~SubModel() = default;

// The order matters: the device comes first because everything is created on it, _patches and
// _passes must be stored before flushPassInfo() reads them, and the local set must exist before
// the reflection resources are bound into it. Entries of the pass list must not be null.
void SubModel::initialize(RenderingSubMesh* subMesh, const std::shared_ptr<PassList>& passes,
                          const std::vector<IMacroPatch>& patches) {
  _device = rootDevice();
  if (_device == nullptr) {
    QN_LOG_ERROR("SubModel: no graphics device to initialise on");
    return;
  }
  if (subMesh != nullptr) {
    _inputAssembler = _device->createInputAssembler(subMesh->getIaInfo());
  }
  // An empty pass list draws nothing: no local set and no shaders.
  Pass* first = passes != nullptr && !passes->empty() ? (*passes)[0].get() : nullptr;
  // The layout comes from the first pass alone, and the sub-model has just this one local set for
  // all its passes.
  if (first != nullptr && first->getLocalSetLayout() != nullptr) {
    _descriptorSet = _device->createDescriptorSet(gfx::DescriptorSetInfo{first->getLocalSetLayout()});
  }
  RootServices* root = RootServices::current();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  pipeline::PipelineSceneData* sceneData = pipeline != nullptr ? pipeline->getPipelineSceneData() : nullptr;
  // The set for the world bounds depends on the pipeline's occlusion query pass; without a
  // pipeline or that pass none is created here, and update() skips a null one.
  if (sceneData != nullptr && sceneData->getOcclusionQueryPass() != nullptr &&
      sceneData->getOcclusionQueryPass()->getLocalSetLayout() != nullptr) {
    _worldBoundDescriptorSet =
        _device->createDescriptorSet(gfx::DescriptorSetInfo{sceneData->getOcclusionQueryPass()->getLocalSetLayout()});
  }
  _subMesh = subMesh;
  _patches = sortedCopy(patches);
  _passes = passes;
  flushPassInfo();
  // The same starting value that destroy() restores.
  _priority = 128;
  if (first != nullptr && first->getPhase() == pipeline::getPhaseID("reflection")) createReflectionResources();
}

void SubModel::createReflectionResources() {
  RootServices* root = RootServices::current();
  RenderWindow* window = root != nullptr ? root->getMainWindow() : nullptr;
  // A zero-sized (minimised) window must not divide by zero: its sides count as at least 1.
  const uint32_t w = std::max<uint32_t>(window != nullptr ? window->getWidth() : 1, 1);
  const uint32_t h = std::max<uint32_t>(window != nullptr ? window->getHeight() : 1, 1);
  gfx::TextureInfo info;
  info.type = gfx::TextureType::TEX2D;
  info.usage = gfx::TextureUsageBit::TRANSFER_SRC | gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::STORAGE;
  info.format = gfx::Format::RGBA8;
  // A 1920 x 1080 window gives 512 * 1920 / 1080 = 910 by 512, and a 1080 x 1920 one gives 512 by
  // 910. The product is taken in 64 bits so that it cannot overflow before the division.
  if (h < w) {
    info.width = static_cast<uint32_t>(static_cast<uint64_t>(REFLECTION_SHORT_SIDE) * w / h);
    info.height = REFLECTION_SHORT_SIDE;
  } else {
    info.width = REFLECTION_SHORT_SIDE;
    info.height = static_cast<uint32_t>(static_cast<uint64_t>(REFLECTION_SHORT_SIDE) * h / w);
  }
  _reflectionTexture = _device->createTexture(info);
  gfx::SamplerInfo samplerInfo;
  samplerInfo.minFilter = gfx::Filter::LINEAR;
  samplerInfo.magFilter = gfx::Filter::LINEAR;
  samplerInfo.mipFilter = gfx::Filter::NONE;
  samplerInfo.addressU = samplerInfo.addressV = samplerInfo.addressW = gfx::Address::CLAMP;
  samplerInfo.maxAnisotropy = 0;
  samplerInfo.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  _reflectionSampler = _device->getSampler(samplerInfo);
  // Without a local set the texture and sampler are still created and kept, only not bound.
  if (_descriptorSet != nullptr) {
    _descriptorSet->bindTexture(REFLECTION_TEXTURE_BINDING, _reflectionTexture.get());
    _descriptorSet->bindSampler(REFLECTION_TEXTURE_BINDING, _reflectionSampler);
    _descriptorSet->bindTexture(REFLECTION_STORAGE_BINDING, _reflectionTexture.get());
  }
}

// Destroys the device objects themselves, so anyone else still holding one is affected too, unlike
// with the destructor. The null checks allow a second call. The device pointer and the instanced
// attribute block are left as they are.
void SubModel::destroy() {
  if (_descriptorSet != nullptr) _descriptorSet->destroy();
  _descriptorSet = nullptr;
  if (_inputAssembler != nullptr) _inputAssembler->destroy();
  _inputAssembler = nullptr;
  if (_worldBoundDescriptorSet != nullptr) _worldBoundDescriptorSet->destroy();
  _worldBoundDescriptorSet = nullptr;
  _priority = 128;
  _patches.clear();
  _globalPatches.clear();
  _subMesh = nullptr;
  _passes.reset();
  _shaders.clear();
  if (_reflectionTexture != nullptr) _reflectionTexture->destroy();
  _reflectionTexture = nullptr;
  // The sampler was obtained with getSampler() rather than created here, so it is only let go, not
  // destroyed.
  _reflectionSampler = nullptr;
}

void SubModel::update() {
  if (_passes != nullptr) {
    for (const auto& pass : *_passes) pass->update();
  }
  if (_descriptorSet != nullptr) _descriptorSet->update();
  if (_worldBoundDescriptorSet != nullptr) _worldBoundDescriptorSet->update();
}

// A null list or one longer than MAX_PASS_COUNT is reported and refused, with the old passes and
// shaders kept. An empty list is accepted and leaves no shaders and no local set.
void SubModel::setPasses(const std::shared_ptr<PassList>& passes) {
  if (passes == nullptr || passes->size() > MAX_PASS_COUNT) {
    debug::assertById(false, 12004, MAX_PASS_COUNT);
    return;
  }
  _passes = passes;
  flushPassInfo();
  // The local layout belongs to the first pass, which may have changed, so the old set cannot
  // simply be kept. The replacement starts without the old set's bindings; whoever filled that one
  // has to bind its buffers and textures again.
  if (_descriptorSet != nullptr) {
    _descriptorSet->destroy();
    _descriptorSet = nullptr;
    Pass* first = _passes->empty() ? nullptr : (*_passes)[0].get();
    if (first != nullptr && first->getLocalSetLayout() != nullptr && _device != nullptr) {
      _descriptorSet = _device->createDescriptorSet(gfx::DescriptorSetInfo{first->getLocalSetLayout()});
    }
  }
}

// A null sub-mesh is refused and the previous one stays in use.
void SubModel::setSubMesh(RenderingSubMesh* subMesh) {
  if (subMesh == nullptr) {
    QN_LOG_ERROR("SubModel %d: no sub-mesh given", _id);
    return;
  }
  // The assembler is reinitialised in place, so pointers to it held elsewhere still refer to the
  // current object.
  if (_inputAssembler != nullptr) {
    _inputAssembler->destroy();
    _inputAssembler->initialize(subMesh->getIaInfo());
  } else if (_device != nullptr) {
    _inputAssembler = _device->createInputAssembler(subMesh->getIaInfo());
  }
  _subMesh = subMesh;
}

// Shader i belongs to pass i. This overwrites shaders given through setShaders(), so those last
// only until the next flush.
void SubModel::flushPassInfo() {
  if (_passes == nullptr || _passes->empty()) {
    _shaders.clear();  // no passes, nothing to draw with
    return;
  }
  _shaders.resize(_passes->size());
  for (size_t i = 0; i < _passes->size(); ++i) _shaders[i] = (*_passes)[i]->getShaderVariant(_patches);
}

// Each pass is compiled before flushPassInfo() asks for variants; asked earlier, the passes would
// answer from their state before the recompile.
void SubModel::recompilePassesSilently() {
  if (_passes == nullptr) return;
  for (const auto& pass : *_passes) {
    pass->beginChangeStatesSilently();
    pass->tryCompile();
    pass->endChangeStatesSilently();
  }
  if (!_passes->empty()) flushPassInfo();
}

// A shader list shorter than the pass list also counts as missing shaders, not just null entries.
bool SubModel::hasPassWithoutShader() const {
  if (_passes == nullptr) return false;
  for (size_t i = 0; i < _passes->size(); ++i) {
    if (i >= _shaders.size() || _shaders[i] == nullptr) return true;
  }
  return false;
}

void SubModel::onPipelineStateChanged() {
  RootServices* root = RootServices::current();
  render::PipelineRuntime* pipeline = root != nullptr ? root->getPipeline() : nullptr;
  // Gives the reference below something to bind to when there is no pipeline, which then counts as
  // having no macros.
  static const MacroRecord NO_MACROS;
  const MacroRecord& macros = pipeline != nullptr ? pipeline->getMacros() : NO_MACROS;
  // The first test spares building two lists when both sides are empty; the second compares sorted
  // lists, so only a changed name or value triggers a recompile.
  if ((macros.empty() && _globalPatches.empty()) || patchesOf(macros) == patchesOf(_globalPatches)) {
    // Unchanged macros need no recompile, but passes made before any pipeline have no shader yet: asking
    // for their variants again compiles them, or the sub-model would never be drawn.
    if (pipeline != nullptr && hasPassWithoutShader()) flushPassInfo();
    return;
  }
  // Remembered so that the next call with the same macros stops at the comparison above.
  _globalPatches = macros;
  recompilePassesSilently();
}

// Because _patches is kept sorted, passing {B, A} after {A, B} compares equal and costs no
// recompile.
void SubModel::onMacroPatchesStateChanged(const std::vector<IMacroPatch>& patches) {
  if (patches.empty() && _patches.empty()) return;
  std::vector<IMacroPatch> sorted = sortedCopy(patches);
  if (sorted == _patches) return;
  _patches = std::move(sorted);
  recompilePassesSilently();
}

// Refreshes only the draw ranges and counts; the assembler keeps its buffers, so a sub-mesh with
// other buffers needs setSubMesh(). Without draw info the assembler stays unchanged.
void SubModel::onGeometryChanged() {
  if (_subMesh == nullptr || _inputAssembler == nullptr) return;
  const auto& drawInfo = _subMesh->getDrawInfo();
  if (drawInfo) _inputAssembler->setDrawInfo(*drawInfo);
}

// Rebuilds the block in two passes, first summing the sizes and then placing the views. The
// indices are reset first, so on a device without instanced arrays both stay at -1.
void SubModel::updateInstancedAttributes(const std::vector<gfx::Attribute>& attributes) {
  _instancedWorldMatrixIndex = -1;
  _instancedSHIndex = -1;
  Pass* first = getPass(0);
  gfx::Device* device = first != nullptr ? first->getDevice() : _device;
  if (device == nullptr || !device->hasFeature(gfx::Feature::INSTANCED_ARRAYS)) return;

  // Attributes are packed without padding: three RGBA32F matrix rows take 48 bytes, at offsets 0,
  // 16 and 32.
  uint32_t size = 0;
  for (const auto& attribute : attributes) {
    if (attribute.isInstanced) size += gfx::GFX_FORMAT_INFOS[static_cast<uint32_t>(attribute.format)].size;
  }
  InstancedAttributeBlock& block = _instancedAttributeBlock;
  block.buffer = newByteArray(size);
  block.views.clear();
  block.attributes.clear();
  block.views.reserve(attributes.size());
  block.attributes.reserve(attributes.size());
  uint32_t offset = 0;
  for (const auto& attribute : attributes) {
    if (!attribute.isInstanced) continue;
    const gfx::FormatInfo& info = gfx::GFX_FORMAT_INFOS[static_cast<uint32_t>(attribute.format)];
    gfx::Attribute copy;
    copy.name = attribute.name;
    copy.format = attribute.format;
    copy.isNormalized = attribute.isNormalized;
    copy.location = attribute.location;
    block.attributes.push_back(copy);
    // Pushed together with its attribute, so index i means the same attribute in both lists; the
    // writers below rely on that.
    block.views.push_back(viewFor(block.buffer, offset, info));
    offset += info.size;
  }
  if (first != nullptr && first->getBatchingScheme() == BatchingSchemes::INSTANCING) {
    // Instances recorded with the old layout must not be drawn with the new one.
    pipeline::InstancedBuffer* instanced = first->getInstancedBuffer(0);
    if (instanced != nullptr) instanced->destroy();
  }
  // Each index names the first of three consecutive attributes; the writers address the other two
  // as index + 1 and index + 2, so the attribute list must keep them adjacent and in order.
  _instancedWorldMatrixIndex = getInstancedAttributeIndex("a_matWorld0");
  _instancedSHIndex = getInstancedAttributeIndex("a_sh_linear_const_r");
}

// The index counts instanced attributes only, not positions in the list given to
// updateInstancedAttributes(). It gives the first match, or -1 when the name is absent.
int32_t SubModel::getInstancedAttributeIndex(const std::string& name) const {
  const auto& attributes = _instancedAttributeBlock.attributes;
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {
// The float view at `index`, or null when there is none or it is not a float view.
TypedArrayTemp<float>* floatView(std::vector<TypedArray>& views, int64_t index) {
  // The 64-bit index lets callers add to an int32_t without overflow. The returned pointer points
  // into the vector, so it must not be kept across a new layout.
  if (index < 0 || index >= static_cast<int64_t>(views.size())) return nullptr;
  return std::get_if<TypedArrayTemp<float>>(&views[static_cast<size_t>(index)]);
}

void writeVec4(TypedArrayTemp<float>* view, float a, float b, float c, float d) {
  if (view == nullptr) return;
  view->set(0, a);
  view->set(1, b);
  view->set(2, c);
  view->set(3, d);
}
}  // namespace

// Packs an affine matrix into three vec4s: each holds the xyz of one basis column, with one
// translation component in w. Identity rotation with translation (5, 6, 7) becomes (1, 0, 0, 5),
// (0, 1, 0, 6) and (0, 0, 1, 7). The elements m[3], m[7], m[11] and m[15] are dropped.
void SubModel::updateInstancedWorldMatrix(const Mat4& mat, int32_t idx) {
  auto& views = _instancedAttributeBlock.views;
  writeVec4(floatView(views, idx), mat.m[0], mat.m[1], mat.m[2], mat.m[12]);
  writeVec4(floatView(views, static_cast<int64_t>(idx) + 1), mat.m[4], mat.m[5], mat.m[6], mat.m[13]);
  writeVec4(floatView(views, static_cast<int64_t>(idx) + 2), mat.m[8], mat.m[9], mat.m[10], mat.m[14]);
}

// `data` supplies 12 floats, four for each of three consecutive views; the third view receives
// elements 8 to 11.
void SubModel::updateInstancedSH(const TypedArrayTemp<float>& data, int32_t idx) {
  auto& views = _instancedAttributeBlock.views;
  // Unsigned walk from idx to idx + 3: a negative start wraps past every view and writes nothing.
  const uint32_t begin = static_cast<uint32_t>(idx);
  const uint32_t end = begin + 3;
  uint32_t source = 0;
  for (uint32_t i = begin; i < end; ++i, source += 4) {
    TypedArrayTemp<float>* view = floatView(views, i);
    // The loop step still advances `source`, so a missing view does not shift the data of the
    // views after it.
    if (view == nullptr) continue;
    for (uint32_t k = 0; k < 4; ++k) view->set(k, data.get(source + k));
  }
}

// `byteLength` counts bytes, not floats. A value shorter than the view fills only its front and
// leaves the rest unchanged.
void SubModel::setInstancedAttribute(const std::string& name, const float* value, uint32_t byteLength) {
  if (value == nullptr) return;
  const auto& attributes = _instancedAttributeBlock.attributes;
  auto& views = _instancedAttributeBlock.views;
  for (size_t i = 0; i < attributes.size() && i < views.size(); ++i) {
    if (attributes[i].name != name) continue;
    const gfx::FormatType type = gfx::GFX_FORMAT_INFOS[static_cast<uint32_t>(attributes[i].format)].type;
    // The value arrives as floats, so attributes with integer or normalised formats are passed
    // over instead of receiving float bits.
    if (type != gfx::FormatType::FLOAT && type != gfx::FormatType::UFLOAT) continue;
    TypedArrayTemp<float>* view = std::get_if<TypedArrayTemp<float>>(&views[i]);
    if (view == nullptr || view->data() == nullptr) continue;
    // The length comes from script: values longer than the view are refused whole rather than cut, so a
    // caller's mistake is seen instead of silently half-applied.
    if (byteLength > view->byteLength()) {
      QN_LOGW("SubModel: instanced attribute %s takes %u bytes, %u given; nothing written", name.c_str(),
                     view->byteLength(), byteLength);
      continue;
    }
    // The view shares the block's memory, so this changes block.buffer directly and needs no copy
    // back.
    std::memcpy(view->data(), value, byteLength);
  }
}

// These setters swap the reference only: the object held before is not destroyed, and nothing is
// rebuilt from the new one.
void SubModel::setWorldBoundDescriptorSet(gfx::DescriptorSet* set) { _worldBoundDescriptorSet = set; }
void SubModel::setShaders(std::vector<IntrusivePtr<gfx::Shader>> shaders) { _shaders = std::move(shaders); }
void SubModel::setInputAssembler(gfx::InputAssembler* ia) { _inputAssembler = ia; }
void SubModel::setDescriptorSet(gfx::DescriptorSet* set) { _descriptorSet = set; }



}  // namespace scene
}  // namespace qn
