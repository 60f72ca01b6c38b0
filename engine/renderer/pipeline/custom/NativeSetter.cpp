// The value writers behind every native builder's setter: name lookup, byte layout per value type and the
// retained descriptors.
#include "renderer/pipeline/custom/NativeSetter.h"

#include <cstring>

#include "core/script/ArrayBuffer.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDef-common.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/NativeBuiltinUtils.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace render {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kMat4Bytes = 64;
constexpr uint32_t kVec4Bytes = 16;

// The byte list under the constant's id, made when absent; null when the name has no id.
PmrVector<char>* constantBytes(RenderData& data, const LayoutGraphData& lg, std::string_view name) {
  const uint32_t id = lookupLayoutId(lg.constantIndex, name);
  if (id == kNone) return nullptr;
  auto it = data.constants.find(id);
  if (it == data.constants.end()) it = data.constants.emplace(id, PmrVector<char>(data.get_allocator())).first;
  return &it->second;
}

bool writeBytes(RenderData& data, const LayoutGraphData& lg, std::string_view name, const void* bytes,
                size_t size) {
  PmrVector<char>* list = constantBytes(data, lg, name);
  if (list == nullptr) return false;
  list->resize(size);  // same size: no allocation, the list is reused
  if (size != 0) std::memcpy(list->data(), bytes, size);
  return true;
}

bool resizeArray(RenderData& data, const LayoutGraphData& lg, std::string_view name, size_t size) {
  PmrVector<char>* list = constantBytes(data, lg, name);
  if (list == nullptr) return false;
  list->resize(size, 0);
  return true;
}

bool writeElement(RenderData& data, const LayoutGraphData& lg, std::string_view name, const void* bytes,
                  uint32_t elementSize, uint32_t index) {
  const uint32_t id = lookupLayoutId(lg.constantIndex, name);
  if (id == kNone) return false;
  auto it = data.constants.find(id);
  if (it == data.constants.end()) return false;
  // An element past the sized list would write beyond its storage.
  const uint64_t offset = static_cast<uint64_t>(index) * elementSize;
  if (offset + elementSize > it->second.size()) return false;
  std::memcpy(it->second.data() + offset, bytes, elementSize);
  return true;
}

template <typename T>
bool writeRetained(PmrFlatIdMap<uint32_t, IntrusivePtr<T>>& map, uint32_t id, T* object) {
  if (id == kNone) return false;
  // Assigning the intrusive pointer takes the new reference before it drops the old one.
  map[id] = object;
  return true;
}

}  // namespace

uint32_t lookupLayoutId(const PmrFlatStringMap<uint32_t>& index, std::string_view name) noexcept {
  auto it = index.find(name);
  return it != index.end() ? it->second : kNone;
}

bool writeMat4(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Mat4& v) {
  static_assert(sizeof(Mat4) == kMat4Bytes, "a mat4 constant is sixteen floats");
  return writeBytes(data, lg, name, v.m, kMat4Bytes);
}

bool writeQuaternion(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Quaternion& v) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeColor(RenderData& data, const LayoutGraphData& lg, std::string_view name, const gfx::Color& v) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeVec4(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec4& v) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeVec2(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec2& v) {
  const float bytes[2] = {v.x, v.y};
  return writeBytes(data, lg, name, bytes, sizeof(bytes));
}

bool writeFloat(RenderData& data, const LayoutGraphData& lg, std::string_view name, float v) {
  return writeBytes(data, lg, name, &v, sizeof(v));
}

bool writeArrayBuffer(RenderData& data, const LayoutGraphData& lg, std::string_view name, const ArrayBuffer* v) {
  if (v == nullptr || v->getData() == nullptr) return writeBytes(data, lg, name, nullptr, 0);
  return writeBytes(data, lg, name, v->getData(), v->byteLength());
}

bool resizeMat4Array(RenderData& data, const LayoutGraphData& lg, std::string_view name, uint32_t count) {
  return resizeArray(data, lg, name, static_cast<size_t>(count) * kMat4Bytes);
}

bool resizeVec4Array(RenderData& data, const LayoutGraphData& lg, std::string_view name, uint32_t count) {
  return resizeArray(data, lg, name, static_cast<size_t>(count) * kVec4Bytes);
}

bool writeMat4Element(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Mat4& v,
                      uint32_t index) {
  return writeElement(data, lg, name, v.m, kMat4Bytes, index);
}

bool writeVec4Element(RenderData& data, const LayoutGraphData& lg, std::string_view name, const Vec4& v,
                      uint32_t index) {
  const float bytes[4] = {v.x, v.y, v.z, v.w};
  return writeElement(data, lg, name, bytes, kVec4Bytes, index);
}

bool writeBuffer(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Buffer* v) {
  return writeRetained(data.buffers, lookupLayoutId(lg.descriptorIndex, name), v);
}

bool writeTexture(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Texture* v) {
  return writeRetained(data.textures, lookupLayoutId(lg.descriptorIndex, name), v);
}

bool writeSampler(RenderData& data, const LayoutGraphData& lg, std::string_view name, gfx::Sampler* v) {
  const uint32_t id = lookupLayoutId(lg.descriptorIndex, name);
  if (id == kNone) return false;
  data.samplers[id] = v;
  return true;
}

RenderData* NativeSetter::target() const noexcept {
  if (renderGraph == nullptr || layoutGraph == nullptr || nodeID >= renderGraph->data.size()) return nullptr;
  return &renderGraph->data[nodeID];
}

#define QN_SETTER_FORWARD(Op, Writer, Type)               \
  void NativeSetter::Op(const std::string& name, Type v) { \
    if (RenderData* data = target()) Writer(*data, *layoutGraph, name, v); \
  }

QN_SETTER_FORWARD(setMat4, writeMat4, const Mat4&)
QN_SETTER_FORWARD(setQuaternion, writeQuaternion, const Quaternion&)
QN_SETTER_FORWARD(setColor, writeColor, const gfx::Color&)
QN_SETTER_FORWARD(setVec4, writeVec4, const Vec4&)
QN_SETTER_FORWARD(setVec2, writeVec2, const Vec2&)
QN_SETTER_FORWARD(setFloat, writeFloat, float)
QN_SETTER_FORWARD(setArrayBuffer, writeArrayBuffer, const ArrayBuffer*)
QN_SETTER_FORWARD(setBuffer, writeBuffer, gfx::Buffer*)
QN_SETTER_FORWARD(setTexture, writeTexture, gfx::Texture*)
QN_SETTER_FORWARD(setSampler, writeSampler, gfx::Sampler*)

#undef QN_SETTER_FORWARD

namespace {

const scene::DirectionalLight* mainLightOf(const scene::Camera* camera) {
  const scene::RenderScene* scene = camera != nullptr ? camera->getScene() : nullptr;
  return scene != nullptr ? scene->getMainLight() : nullptr;
}

}  // namespace

// The built-in entries need a runtime with scene data besides the vertex.
#define QN_BUILTIN_TARGET(...)                                                                        \
  RenderData* data = target();                                                                        \
  const pipeline::PipelineSceneData* sceneData =                                                       \
      pipelineRuntime != nullptr ? pipelineRuntime->getPipelineSceneData() : nullptr;                  \
  if (data == nullptr || sceneData == nullptr || __VA_ARGS__) return;                                  \
  gfx::Device* device = pipelineRuntime->getDevice();                                                 \
  (void)device

void NativeSetter::setBuiltinCameraConstants(const scene::Camera* camera) {
  QN_BUILTIN_TARGET(camera == nullptr);
  setCameraConstants(*camera, *layoutGraph, *sceneData, mainLightOf(camera), *data);
}

void NativeSetter::setBuiltinShadowMapConstants(const scene::DirectionalLight* light) {
  QN_BUILTIN_TARGET(light == nullptr);
  setShadowMapConstants(device, *layoutGraph, *sceneData, *light, *data);
}

void NativeSetter::setBuiltinDirectionalLightConstants(const scene::DirectionalLight* light,
                                                       const scene::Camera* /*camera*/) {
  setBuiltinShadowMapConstants(light);
}

#define QN_PUNCTUAL_ENTRY(Op, Type)                                                                   \
  void NativeSetter::Op(const Type* light, const scene::Camera* camera) {                           \
    QN_BUILTIN_TARGET(light == nullptr);                                                             \
    setPunctualLightConstants(device, *layoutGraph, *sceneData, mainLightOf(camera), *light, *data); \
  }
QN_PUNCTUAL_ENTRY(setBuiltinSphereLightConstants, scene::Light)
QN_PUNCTUAL_ENTRY(setBuiltinSpotLightConstants, scene::Light)
QN_PUNCTUAL_ENTRY(setBuiltinPointLightConstants, scene::Light)
#undef QN_PUNCTUAL_ENTRY

void NativeSetter::setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* /*light*/,
                                                             const scene::Camera* /*camera*/) {}

void NativeSetter::setBuiltinDirectionalLightFrustumConstants(const scene::Camera* camera,
                                                              const scene::DirectionalLight* light, uint32_t level) {
  QN_BUILTIN_TARGET(light == nullptr);
  const CascadedShadowRecord* record = getCascadedShadowRecord(*pipelineRuntime, camera, light);
  setLightFrustumConstants(device, *layoutGraph, *sceneData, record, *light, level, *data);
}

void NativeSetter::setBuiltinSpotLightFrustumConstants(const scene::SpotLight* light) {
  QN_BUILTIN_TARGET(light == nullptr);
  setLightFrustumConstants(device, *layoutGraph, *sceneData, nullptr, *light, 0, *data);
}

#undef QN_BUILTIN_TARGET

}  // namespace render
}  // namespace qn
