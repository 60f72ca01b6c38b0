/*
 * Turns the morph targets of a mesh into displacement textures and a uniform block that a
 * descriptor set can bind. StdMorphRendering picks a strategy object for each sub-mesh with morph
 * data when it is built, and each StdMorphRenderingInstance asks those objects for its own
 * sub-mesh instances. After that, calls only route by sub-mesh index: setWeights changes the block
 * or recomputes the sums, requiredPatches lists the shader macros, and adaptPipelineState binds
 * the results through bindTextures. The GPU strategy writes its textures once and shares them
 * among its instances, which differ only in their weights. The CPU strategy shares only pointers
 * into the mesh bytes, and each instance owns the textures it fills.
 */
#include "3d/assets/MorphRendering.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "3d/assets/Mesh.h"
#include "base/Log.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"
#include "core/script/ArrayBuffer.h"
#include "core/script/DataView.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "scene/Pass.h"

namespace qn {

namespace {
constexpr uint32_t kMaxGpuTargets = pipeline::UBOMorph::MAX_MORPH_TARGET_COUNT;
// The "QNMorph" block: 15 float4 of weights, then width, height and vertex count as floats.
constexpr uint32_t kBlockSize = (pipeline::UBOMorph::OFFSET_OF_VERTICES_COUNT + 2) * 4;
// The pipeline offsets count floats, while DataView and the buffer sizes work in bytes, hence the
// factor of 4 here and below.
constexpr uint32_t kWidthAt = pipeline::UBOMorph::OFFSET_OF_DISPLACEMENT_TEXTURE_WIDTH * 4;
constexpr uint32_t kHeightAt = pipeline::UBOMorph::OFFSET_OF_DISPLACEMENT_TEXTURE_HEIGHT * 4;
constexpr uint32_t kVertexCountAt = pipeline::UBOMorph::OFFSET_OF_VERTICES_COUNT * 4;
constexpr uint32_t kPositionBinding = 8;
constexpr uint32_t kNormalBinding = 9;
constexpr uint32_t kTangentBinding = 10;
// Single-precision machine epsilon. The CPU sums skip a target after the first when the magnitude
// of its weight is below this.
constexpr float kEpsilon = 1.1920929e-7F;

// One displacement texture: float4 elements (x, y, z, 0) over a buffer the texture uploads from.
class MorphTexture final : public RefCounted {
 public:
  IntrusivePtr<Texture2D> texture;
  gfx::Sampler* sampler{nullptr};
  IntrusivePtr<ArrayBuffer> buffer;
  // The bytes are viewed as floats even when the texture format is RGBA8: four texels of 4 bytes
  // then carry the 16 bytes of one float4 element, so the writing code is the same for both
  // formats.
  float* values() const { return reinterpret_cast<float*>(buffer->getData()); }
  // Counts floats, so callers divide by 4 to get the number of elements that fit.
  uint32_t floatCount() const { return buffer->byteLength() / 4; }
  void upload() const {
    if (texture && buffer && buffer->getData() != nullptr) texture->uploadData(buffer->getData(), buffer->byteLength(), 0, 0);
  }
};

// An instance's textures are its own: finished here rather than queued for the engine's deferred pass,
// whose reference would outlive them when the instance goes at shutdown, after the engine's last pass.
// One someone else queued is left to the queue; a second destroy does nothing.
void destroyOwnTexture(Texture2D* texture) {
  if (texture == nullptr || !texture->isValid() || (texture->getObjFlags() & QNObject::TO_DESTROY) != 0) return;
  texture->setObjFlags(texture->getObjFlags() | QNObject::TO_DESTROY);  // frees device objects, skips the queue
  texture->_destroy();
  texture->_destroyImmediate();
}

using TextureFactory = std::function<IntrusivePtr<MorphTexture>()>;

// The size is settled before any texture is made, so that the uniform block can be filled from it,
// and every texture from one factory has the same size.
struct Factory {
  uint32_t width{0};
  uint32_t height{0};
  TextureFactory make;
};

// Chooses the format and size once and returns a function that makes textures of that kind. A
// capacity of 100 gives 16 x 8 texels of 16 bytes with float textures and 32 x 16 texels of 4
// bytes without; both are 2048 bytes, room for 128 elements. A null device counts as having no
// float textures.
Factory createVec4TextureFactory(gfx::Device* device, uint32_t capacity) {
  const bool floatTextures =
      device != nullptr && gfx::hasFlag(device->getFormatFeatures(gfx::Format::RGBA32F), gfx::FormatFeatureBit::SAMPLED_TEXTURE);
  Factory f;
  morph::textureSize(capacity, floatTextures, &f.width, &f.height);
  const uint32_t bytesPerTexel = floatTextures ? 16 : 4;
  const gfx::Format format = floatTextures ? gfx::Format::RGBA32F : gfx::Format::RGBA8;
  const uint32_t width = f.width;
  const uint32_t height = f.height;
  // The captures are copies, so the function does not depend on the Factory it came from, but the
  // device is a raw pointer and must still be alive when it is called. Each call makes a separate
  // buffer and texture.
  f.make = [device, width, height, bytesPerTexel, format]() {
    IntrusivePtr<MorphTexture> out(new MorphTexture());
    out->buffer = new ArrayBuffer(bytesPerTexel * width * height);
    IMemoryImageSource source;
    // The image source is given the same buffer that values() writes to and upload() sends.
    source.data = out->buffer;
    source.compressed = false;
    source.width = width;
    source.height = height;
    source.format = static_cast<uint32_t>(format);
    IntrusivePtr<ImageAsset> image(new ImageAsset());
    image->setNativeAsset(source);
    out->texture = new Texture2D();
    out->texture->setFilters(1, 1);
    out->texture->setMipFilter(0);
    out->texture->setWrapMode(2, 2, 2);
    out->texture->setImage(image.get());
    out->texture->initialize();
    // A failed creation is only logged; the MorphTexture is still returned, so its buffer can be
    // filled as usual.
    if (out->texture->getGFXTexture() == nullptr) QN_LOGW("Unexpected: failed to create morph texture?");
    // Looked up after the filters and wrap modes are set, because the sampler is derived from
    // them. It stays null without a device.
    if (device != nullptr) out->sampler = device->getSampler(out->texture->getSamplerInfo());
    return out;
  };
  return f;
}

// The local copy of the "QNMorph" block and its device buffer.
class MorphUniforms final : public RefCounted {
 public:
  MorphUniforms(gfx::Device* device, uint32_t targetCount) : _targetCount(targetCount) {
    _local = new ArrayBuffer(kBlockSize);
    _view = DataView(_local.get());
    gfx::BufferInfo info;
    info.usage = gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST;
    info.memUsage = gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST;
    info.size = kBlockSize;
    info.stride = kBlockSize;
    if (device != nullptr) _buffer = device->createBuffer(info);
  }
  // Weights are packed without padding, so weight 5 goes to byte 20, the second component of the
  // second float4. There is no length check here: the caller must not pass more weights than the
  // block has slots, or they would run into the texture size that follows.
  void setWeights(const std::vector<float>& weights) {
    for (uint32_t i = 0; i < weights.size(); ++i) _view.setFloat32(4 * i, weights[i]);
  }
  // The numbers are stored as floats, like the rest of the block.
  void setTextureInfo(uint32_t width, uint32_t height, uint32_t vertexCount) {
    _view.setFloat32(kWidthAt, static_cast<float>(width));
    _view.setFloat32(kHeightAt, static_cast<float>(height));
    _view.setFloat32(kVertexCountAt, static_cast<float>(vertexCount));
  }
  // The setters change only the local copy; nothing reaches the device buffer until this sends the
  // whole block. Without a device there is no buffer and the call does nothing.
  void commit() {
    if (_buffer && _local->getData() != nullptr) _buffer->update(_local->getData(), kBlockSize);
  }
  gfx::Buffer* buffer() const { return _buffer.get(); }
  void destroy() {
    if (_buffer) _buffer->destroy();
  }

 private:
  uint32_t _targetCount;
  IntrusivePtr<ArrayBuffer> _local;
  DataView _view;
  IntrusivePtr<gfx::Buffer> _buffer;
};

using NamedTextures = std::vector<std::pair<std::string, IntrusivePtr<MorphTexture>>>;

// Attribute names select the bindings. An unknown name is logged and skipped while the other
// textures and the block are still bound. The set is updated once, after all bindings have been
// made.
void bindTextures(const NamedTextures& textures, MorphUniforms* uniforms, gfx::DescriptorSet* set) {
  if (set == nullptr) return;
  for (const auto& [name, texture] : textures) {
    uint32_t binding = 0;
    if (name == "a_position") {
      binding = kPositionBinding;
    } else if (name == "a_normal") {
      binding = kNormalBinding;
    } else if (name == "a_tangent") {
      binding = kTangentBinding;
    } else {
      QN_LOGW("Unexpected attribute!");
      continue;
    }
    set->bindSampler(binding, texture->sampler, 0);
    set->bindTexture(binding, texture->texture ? texture->texture->getGFXTexture() : nullptr, 0);
  }
  set->bindBuffer(pipeline::UBOMorph::BINDING, uniforms->buffer(), 0);
  set->update();
}

// Float components of a displacement view inside the mesh bytes (null when it lies outside them).
const float* displacementOf(const Mesh* mesh, const IMeshBufferView& view) {
  // The offset is in bytes and the count in floats: offset 96 with count 30 needs 216 bytes. The
  // sum is done in 64 bits so that large values cannot wrap around and pass the test.
  if (mesh->bytes() == nullptr || static_cast<uint64_t>(view.offset) + static_cast<uint64_t>(view.count) * 4 > mesh->byteLength()) {
    return nullptr;
  }
  return reinterpret_cast<const float*>(mesh->bytes() + view.offset);
}

// Compares the index stored in each rendering sub-mesh, not its position in the list. Returns null
// when none matches, and the callers then leave out the vertex id channel.
RenderingSubMesh* renderingSubMeshOf(Mesh* mesh, uint32_t index) {
  for (const auto& sm : mesh->getRenderingSubMeshes()) {
    if (sm->getSubMeshIdx() && *sm->getSubMeshIdx() == index) return sm.get();
  }
  return nullptr;
}

// ---- texture of all targets, weights as uniforms
class GpuComputing;

// Holds only what differs between instances, the uniform block. Its reference to the owner keeps
// the shared textures alive for as long as the instance exists.
class GpuComputingRenderingInstance final : public SubMeshMorphRenderingInstance {
 public:
  GpuComputingRenderingInstance(GpuComputing* owner, gfx::Device* device);
  void setWeights(const std::vector<float>& weights) override;
  std::vector<scene::IMacroPatch> requiredPatches() const override {
    return {{"QN_MORPH_TARGET_USE_TEXTURE", MacroValue(true)}};
  }
  void adaptPipelineState(gfx::DescriptorSet* set) override;
  void destroy() override {}  // the textures belong to the shared owner

 private:
  IntrusivePtr<GpuComputing> _owner;
  IntrusivePtr<MorphUniforms> _uniforms;
};

// Writes the displacements of all targets into one texture per attribute, target after target. The
// work is done in the constructor; later weight changes touch only the uniform blocks of the
// instances.
class GpuComputing final : public SubMeshMorphRendering {
 public:
  GpuComputing(gfx::Device* device, const SubMeshMorph* subMeshMorph, Mesh* mesh, uint32_t index)
      : _device(device), _targetCount(static_cast<uint32_t>(subMeshMorph->targets.size())) {
    mesh->initialize();
    if (RenderingSubMesh* sm = renderingSubMeshOf(mesh, index)) sm->enableVertexIdChannel(device);
    const Mesh::ISubMesh& prim = mesh->getStruct().primitives[index];
    // The vertex count comes from the first vertex bundle of the primitive. Without a valid bundle
    // it stays 0, and the textures are then made at the smallest size with nothing copied into
    // them.
    if (!prim.vertexBundelIndices.empty() && prim.vertexBundelIndices[0] < mesh->getStruct().vertexBundles.size()) {
      _vertexCount = mesh->getStruct().vertexBundles[prim.vertexBundelIndices[0]].view.count;
    }
    const uint32_t targetCount = _targetCount;
    // Multiplied in 64 bits so that the product cannot wrap before it is clamped to the 32-bit
    // argument.
    const uint64_t capacity = static_cast<uint64_t>(_vertexCount) * targetCount;
    Factory factory = createVec4TextureFactory(device, static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX / 16)));
    _width = factory.width;
    _height = factory.height;
    for (size_t k = 0; k < subMeshMorph->attributes.size(); ++k) {
      IntrusivePtr<MorphTexture> texture = factory.make();
      float* out = texture->values();
      const uint32_t room = texture->floatCount() / 4;
      for (uint32_t t = 0; t < targetCount && out != nullptr; ++t) {
        const auto& displacements = subMeshMorph->targets[t].displacements;
        // A target may have fewer displacement views than there are attributes; its block of
        // elements is then left as it was created.
        if (k >= displacements.size()) continue;
        const float* source = displacementOf(mesh, displacements[k]);
        if (source == nullptr) continue;
        // A view shorter than the vertex count gives the vertices it holds; the rest stay 0.
        const uint32_t vertices = std::min(_vertexCount, displacements[k].count / 3);
        for (uint32_t v = 0; v < vertices; ++v) {
          // Each target takes a run of _vertexCount elements, even if its view is shorter. With
          // 100 vertices, vertex 7 of target 2 is element 207, written at float 828 from source
          // float 21.
          const uint64_t element = static_cast<uint64_t>(t) * _vertexCount + v;
          // Elements past the end of the texture are dropped instead of being written outside the
          // buffer.
          if (element >= room) break;
          // Copies the 12 bytes of x, y and z; the fourth float of the element is not touched.
          std::memcpy(out + 4 * element, source + 3 * v, 12);
        }
      }
      texture->upload();
      _textures.emplace_back(subMeshMorph->attributes[k], texture);
    }
  }
  SubMeshMorphRenderingInstance* createInstance() override { return new GpuComputingRenderingInstance(this, _device); }
  const NamedTextures& textures() const { return _textures; }
  uint32_t targetCount() const { return _targetCount; }
  uint32_t width() const { return _width; }
  uint32_t height() const { return _height; }
  uint32_t vertexCount() const { return _vertexCount; }

 private:
  gfx::Device* _device;
  // Copied rather than read through the mesh structure, which a later reset replaces.
  uint32_t _targetCount{0};
  uint32_t _width{0};
  uint32_t _height{0};
  NamedTextures _textures;
  uint32_t _vertexCount{0};
};

// The texture size and vertex count are fixed for the life of the instance, so they are written
// once here. setWeights later changes only the weights.
GpuComputingRenderingInstance::GpuComputingRenderingInstance(GpuComputing* owner, gfx::Device* device)
    : _owner(owner), _uniforms(new MorphUniforms(device, owner->targetCount())) {
  _uniforms->setTextureInfo(owner->width(), owner->height(), owner->vertexCount());
  _uniforms->commit();
}

void GpuComputingRenderingInstance::setWeights(const std::vector<float>& weights) {
  // A list of the wrong length leaves the previous weights in effect. The equality check also
  // keeps the list within the block, since this strategy is chosen only up to kMaxGpuTargets.
  if (weights.size() != _owner->targetCount()) {
    QN_LOGW("Morph: %zu weights for %u targets; not applied", weights.size(), _owner->targetCount());
    return;
  }
  _uniforms->setWeights(weights);
  _uniforms->commit();
}

void GpuComputingRenderingInstance::adaptPipelineState(gfx::DescriptorSet* set) {
  bindTextures(_owner->textures(), _uniforms.get(), set);
}

// ---- weighted sums computed on the CPU, per instance
struct Displacements {
  const float* values{nullptr};
  // Counts floats, three per vertex, and stays 0 when values is null, so a target without usable
  // data adds nothing.
  uint32_t floatCount{0};
};

class CpuComputing;

// Owns both its block and its textures, because the sums depend on the weights of this instance.
// That is why destroy() releases them here, unlike in the GPU strategy.
class CpuComputingRenderingInstance final : public SubMeshMorphRenderingInstance {
 public:
  CpuComputingRenderingInstance(CpuComputing* owner, gfx::Device* device);
  void setWeights(const std::vector<float>& weights) override;
  std::vector<scene::IMacroPatch> requiredPatches() const override {
    return {{"QN_MORPH_TARGET_USE_TEXTURE", MacroValue(true)}, {"QN_MORPH_PRECOMPUTED", MacroValue(true)}};
  }
  void adaptPipelineState(gfx::DescriptorSet* set) override { bindTextures(_textures, _uniforms.get(), set); }
  void destroy() override {
    _uniforms->destroy();
    for (auto& entry : _textures) destroyOwnTexture(entry.second->texture.get());
  }

 private:
  IntrusivePtr<CpuComputing> _owner;
  IntrusivePtr<MorphUniforms> _uniforms;
  NamedTextures _textures;
};

// Makes no textures itself: it records, per attribute and target, where the displacements lie in
// the mesh bytes, and the instances read them at each weight change.
class CpuComputing final : public SubMeshMorphRendering {
 public:
  CpuComputing(gfx::Device* device, const SubMeshMorph* subMeshMorph, Mesh* mesh, uint32_t index) : _device(device) {
    mesh->initialize();
    if (RenderingSubMesh* sm = renderingSubMeshOf(mesh, index)) sm->enableVertexIdChannel(device);
    for (size_t k = 0; k < subMeshMorph->attributes.size(); ++k) {
      std::vector<Displacements> perTarget;
      for (const auto& target : subMeshMorph->targets) {
        Displacements d;
        if (k < target.displacements.size()) {
          d.values = displacementOf(mesh, target.displacements[k]);
          if (d.values != nullptr) d.floatCount = target.displacements[k].count;
        }
        // An entry is added even when the target has no data, so that position j in the list
        // remains target j and matches weight j.
        perTarget.push_back(d);
      }
      _attributes.emplace_back(subMeshMorph->attributes[k], std::move(perTarget));
    }
    // The arrays point into the mesh bytes: the mesh keeps them (its data stays while it lives).
    _keepData = mesh->getData().getBuffer();
  }
  SubMeshMorphRenderingInstance* createInstance() override { return new CpuComputingRenderingInstance(this, _device); }
  const std::vector<std::pair<std::string, std::vector<Displacements>>>& attributes() const { return _attributes; }
  // Reading the first attribute is enough, because the constructor gives every attribute one entry
  // per target.
  uint32_t targetCount() const { return _attributes.empty() ? 0 : static_cast<uint32_t>(_attributes[0].second.size()); }

 private:
  gfx::Device* _device;
  std::vector<std::pair<std::string, std::vector<Displacements>>> _attributes;
  IntrusivePtr<ArrayBuffer> _keepData;
};

CpuComputingRenderingInstance::CpuComputingRenderingInstance(CpuComputing* owner, gfx::Device* device)
    : _owner(owner), _uniforms(new MorphUniforms(device, 0)) {
  // Without attributes or targets there is nothing to compute: no textures, an empty block.
  const auto& attributes = owner->attributes();
  if (attributes.empty() || attributes[0].second.empty()) {
    _uniforms->commit();
    return;
  }
  // One element per vertex is enough here, as the targets are already summed. The count is taken
  // from the first target of the first attribute: 300 floats give 100 vertices.
  const uint32_t vertexCount = attributes[0].second[0].floatCount / 3;
  Factory factory = createVec4TextureFactory(device, vertexCount);
  _uniforms->setTextureInfo(factory.width, factory.height, 0);
  _uniforms->commit();
  // The textures follow the order of the owner's attributes; setWeights relies on it to pair them
  // by index.
  for (const auto& attribute : attributes) _textures.emplace_back(attribute.first, factory.make());
}

// Recomputes each attribute's sums in the local buffer and uploads them. The weights themselves
// are not written to the uniform block. A list of the wrong length leaves the previous sums in
// place.
void CpuComputingRenderingInstance::setWeights(const std::vector<float>& weights) {
  const uint32_t targets = _owner->targetCount();
  if (targets == 0 || _textures.empty()) return;
  if (weights.size() != targets) {
    QN_LOGW("Morph: %zu weights for %u targets; not applied", weights.size(), targets);
    return;
  }
  const auto& attributes = _owner->attributes();
  for (size_t k = 0; k < _textures.size(); ++k) {
    MorphTexture* texture = _textures[k].second.get();
    float* out = texture->values();
    if (out == nullptr) continue;
    const uint32_t room = texture->floatCount() / 4;
    const auto& perTarget = attributes[k].second;
    for (uint32_t j = 0; j < targets; ++j) {
      const Displacements& d = perTarget[j];
      // Limits the loop both to the vertices this target holds and to the elements the texture can
      // take, so a shorter target leaves the sums of the remaining vertices alone.
      const uint32_t n = std::min(d.floatCount / 3, room);
      if (n == 0 || d.values == nullptr) continue;
      const float w = weights[j];
      if (j == 0) {
        // The first target sets the sums (whatever its weight), clearing earlier ones.
        for (uint32_t v = 0; v < n; ++v) {
          for (uint32_t c = 0; c < 3; ++c) out[4 * v + c] = w * d.values[3 * v + c];
        }
      } else if (std::fabs(w) >= kEpsilon) {
        // Later targets add to what is already in the buffer. With weights 0.5 and 0.25 and x
        // displacements 2 and 4, the first target writes 1 and the second makes it 2.
        for (uint32_t v = 0; v < n; ++v) {
          for (uint32_t c = 0; c < 3; ++c) out[4 * v + c] = std::fma(w, d.values[3 * v + c], out[4 * v + c]);
        }
      }
    }
    // Uploaded once per attribute, after all targets have been added.
    texture->upload();
  }
}
}  // namespace

namespace morph {
void textureSize(uint32_t capacity, bool floatTextures, uint32_t* width, uint32_t* height) {
  // Without float textures each element needs four texels, one for each of its floats. The product
  // is 64-bit, so it cannot wrap.
  const uint64_t texels = floatTextures ? capacity : 4ULL * capacity;
  const uint64_t n = std::max<uint64_t>(texels, 5);
  // Finds the smallest e with 2^e >= n, then splits it between the sides, the odd bit going to the
  // width. A capacity of 100 with float textures gives e = 7 and 16 x 8; a capacity of 0 is raised
  // to 5 texels, so e = 3 and 4 x 2.
  uint32_t e = 0;
  while ((1ULL << e) < n) ++e;
  *width = 1U << (e / 2 + e % 2);
  *height = 1U << (e / 2);
}
}  // namespace morph

StdMorphRendering::StdMorphRendering(Mesh* mesh, gfx::Device* device) : _mesh(mesh) {
  // With no mesh or no morph data the list stays empty, and getSubMeshRendering then returns null
  // for any index.
  if (mesh == nullptr || !mesh->getStruct().morph) return;
  const Mesh::IStruct& s = mesh->getStruct();
  const auto& subMeshMorphs = s.morph->subMeshMorphs;
  // One slot per primitive, so the sub-mesh index can be used directly; slots without morph data
  // stay null.
  _subMeshRenderings.resize(s.primitives.size());
  for (uint32_t i = 0; i < s.primitives.size(); ++i) {
    if (i >= subMeshMorphs.size() || !subMeshMorphs[i]) continue;
    const SubMeshMorph* sub = &*subMeshMorphs[i];
    // The limit is inclusive: a sub-mesh with exactly kMaxGpuTargets targets still uses the shared
    // textures.
    if (sub->targets.size() <= kMaxGpuTargets) {
      _subMeshRenderings[i] = new GpuComputing(device, sub, mesh, i);
    } else {
      _subMeshRenderings[i] = new CpuComputing(device, sub, mesh, i);
    }
  }
}

StdMorphRendering::~StdMorphRendering() = default;

MorphRenderingInstance* StdMorphRendering::createInstance() { return new StdMorphRenderingInstance(this); }

// Takes a reference to the owner, so the sub-mesh renderings live at least as long as this
// instance. The instance list has one slot per primitive, null where the owner has no rendering,
// and the other methods test for that.
StdMorphRenderingInstance::StdMorphRenderingInstance(StdMorphRendering* owner) : _owner(owner) {
  const Mesh* mesh = owner->getMesh();
  const size_t count = mesh != nullptr ? mesh->getStruct().primitives.size() : 0;
  _subMeshInstances.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (SubMeshMorphRendering* sub = owner->getSubMeshRendering(i)) _subMeshInstances[i] = sub->createInstance();
  }
}

StdMorphRenderingInstance::~StdMorphRenderingInstance() = default;

void StdMorphRenderingInstance::setWeights(uint32_t subMeshIndex, const std::vector<float>& weights) {
  if (subMeshIndex < _subMeshInstances.size() && _subMeshInstances[subMeshIndex]) _subMeshInstances[subMeshIndex]->setWeights(weights);
}

void StdMorphRenderingInstance::adaptPipelineState(uint32_t subMeshIndex, gfx::DescriptorSet* descriptorSet) {
  if (subMeshIndex < _subMeshInstances.size() && _subMeshInstances[subMeshIndex]) {
    _subMeshInstances[subMeshIndex]->adaptPipelineState(descriptorSet);
  }
}

std::vector<scene::IMacroPatch> StdMorphRenderingInstance::requiredPatches(uint32_t subMeshIndex) const {
  const Mesh* mesh = _owner->getMesh();
  if (mesh == nullptr || !mesh->getStruct().morph || subMeshIndex >= _subMeshInstances.size() ||
      !_subMeshInstances[subMeshIndex]) {
    return {};
  }
  const auto& subMeshMorphs = mesh->getStruct().morph->subMeshMorphs;
  // The morph data is read from the mesh again on each call, so its presence is checked here as
  // well as that of the instance.
  if (subMeshIndex >= subMeshMorphs.size() || !subMeshMorphs[subMeshIndex]) return {};
  const SubMeshMorph& sub = *subMeshMorphs[subMeshIndex];
  auto has = [&sub](const char* name) {
    for (const auto& a : sub.attributes) {
      if (a == name) return true;
    }
    return false;
  };
  // A sub-mesh with 3 targets that moves positions and normals gets these five patches, with the
  // tangent one false, plus one from the GPU strategy. The CPU strategy adds two.
  std::vector<scene::IMacroPatch> patches = {
      {"QN_USE_MORPH", MacroValue(true)},
      {"QN_MORPH_TARGET_COUNT", MacroValue(static_cast<int32_t>(sub.targets.size()))},
      {"QN_MORPH_TARGET_HAS_POSITION", MacroValue(has("a_position"))},
      {"QN_MORPH_TARGET_HAS_NORMAL", MacroValue(has("a_normal"))},
      {"QN_MORPH_TARGET_HAS_TANGENT", MacroValue(has("a_tangent"))},
  };
  for (auto& p : _subMeshInstances[subMeshIndex]->requiredPatches()) patches.push_back(std::move(p));
  return patches;
}

// Passes the call on to each sub-mesh instance. The entries stay in the list, and those of the GPU
// strategy do nothing, so other instances can go on using the shared textures.
void StdMorphRenderingInstance::destroy() {
  for (auto& sub : _subMeshInstances) {
    if (sub) sub->destroy();
  }
}

}  // namespace qn
