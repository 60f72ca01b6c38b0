/*
 * Flattens a scene's static models into the parallel arrays of one Description, whose records
 * refer to each other by array index. activate hooks update to the current root, so the arrays are
 * cleared and refilled before each rendered frame. Each non-null sub-model of a static node yields
 * one instance and one mesh, with an index-buffer description where it has such a buffer and a
 * material record for each pass in the default phase. removeListeners undoes the hook on
 * destruction, on detaching the scene and when the root changes.
 */
#include "scene/RayTracing.h"

#include <algorithm>

#include "core/RootServices.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/Define.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

namespace qn {
namespace scene {
namespace raytracing {

namespace {

constexpr int32_t kElementArrayTarget = 34963;
constexpr int32_t kUnsignedShortComponent = 5123;
constexpr int32_t kUnsignedIntComponent = 5125;

// A material uniform as one float; a uniform that does not hold a single float records 0.
float uniformAsFloat(const Pass& pass, const char* name) {
  const uint32_t handle = pass.getHandle(name);
  if (handle == 0) return 0.F;
  const MaterialProperty value = pass.getUniform(handle);
  if (const float* f = boost::variant2::get_if<float>(&value)) return *f;
  return 0.F;
}

// Appends a record and returns its index, taken before the push: with two textures listed, the new
// one gets 2. The binding must not be negative, as it is cast to unsigned; describeMaterial checks
// that first. Without a descriptor set the record is still added, so the index stays valid.
int32_t addTexture(Description& d, const Pass& pass, const char* name) {
  const int32_t binding = pass.getBinding(name);
  const auto index = static_cast<int32_t>(d.textures.size());
  TextureRecord record;
  if (gfx::DescriptorSet* set = pass.getDescriptorSet()) {
    record.texture = set->getTexture(static_cast<uint32_t>(binding), 0);
    record.sampler = set->getSampler(static_cast<uint32_t>(binding), 0);
  }
  record.name = name;
  d.textures.push_back(std::move(record));
  return index;
}

// Each map's factors are recorded only together with the map: a pass without a pbrMap binding
// reports metallic and roughness as 0 even if it has those uniforms.
void describeMaterial(Description& d, const Pass& pass) {
  MaterialRecord m;
  if (pass.getBinding("pbrMap") >= 0) {
    m.metallic = uniformAsFloat(pass, "metallic");
    m.roughness = uniformAsFloat(pass, "roughness");
    m.pbrMap = addTexture(d, pass, "pbrMap");
  }
  if (pass.getBinding("mainTexture") >= 0) {
    m.albedoScale = uniformAsFloat(pass, "albedoScale");
    m.mainTexture = addTexture(d, pass, "mainTexture");
  }
  if (pass.getBinding("normalMap") >= 0) {
    m.normalStrength = uniformAsFloat(pass, "normalStrength");
    m.normalMap = addTexture(d, pass, "normalMap");
  }
  if (pass.getBinding("occlusionMap") >= 0) {
    m.occlusion = uniformAsFloat(pass, "occlusion");
    m.occlusionMap = addTexture(d, pass, "occlusionMap");
  }
  if (pass.getBinding("emissiveMap") >= 0) {
    // The scalar scale lights all three channels.
    const float scale = uniformAsFloat(pass, "emissiveScale");
    m.emissive[0] = m.emissive[1] = m.emissive[2] = scale;
  }
  if (pass.getHandle("alphaThreshold") != 0) m.alphaThreshold = uniformAsFloat(pass, "alphaThreshold");
  const auto& targets = pass.getBlendState().targets;
  // Only the first target decides, as in update's opaque list, and a pass without targets counts
  // as opaque.
  const bool blends = !targets.empty() && targets[0].blend != 0;
  m.alphaMode = blends ? 3 : 1;
  m.doubleSided = pass.getRasterizerState().cullMode == gfx::CullMode::NONE;
  d.materials.push_back(m);
}

}  // namespace

// Clearing a vector keeps its capacity, so the next rebuild reuses the memory, while the counted
// references held by the records are released here.
void Description::clear() {
  accessors.clear();
  bufferViews.clear();
  buffers.clear();
  materials.clear();
  textures.clear();
  worldMatrices.clear();
  instanceTransforms.clear();
  opaqueInstances.clear();
  instanceInfos.clear();
  meshes.clear();
  instances.clear();
  instanceIndices.clear();
  perInstanceA.clear();
  perInstanceB.clear();
}

RayTracing::RayTracing(RenderScene* scene) : _scene(scene), _description(new Description()) {}

RayTracing::~RayTracing() { removeListeners(); }

// One listener per root, however often the scene is activated; it goes with the object.
void RayTracing::activate() {
  RootServices* root = RootServices::current();
  if (root == nullptr) return;
  if (_listenedRoot == root && !_listenerIds.empty()) return;
  removeListeners();
  _listenedRoot = root;
  // The lambda holds a bare this, so the listener must not outlive the object, which is why the
  // destructor unregisters it.
  _listenerIds.push_back(root->addBeforeRenderListener([this] { update(); }));
}

void RayTracing::removeListeners() {
  // Only with the root that holds them: ids of another root would name its own listeners.
  if (_listenedRoot != nullptr && RootServices::current() == _listenedRoot) {
    for (int32_t id : _listenerIds) _listenedRoot->removeBeforeRenderListener(id);
  }
  _listenerIds.clear();
  _listenedRoot = nullptr;
}

void RayTracing::detachScene() {
  removeListeners();
  _scene = nullptr;
}

void RayTracing::update() {
  Description& d = *_description;
  // Clearing comes before the scene check so that a detached object reports an empty description,
  // not the last frame's.
  d.clear();
  _instanceCount = 0;
  if (_scene == nullptr) return;
  d.name = _scene->getName();
  const uint32_t defaultPhase = pipeline::getPhaseID("default");

  for (const auto& model : _scene->getModels()) {
    Node* node = model->getNode();
    if (node == nullptr || !node->isStatic()) continue;
    for (const auto& subModel : model->getSubModels()) {
      if (!subModel) continue;
      // i, the instance index and the mesh index are equal, since each turn adds exactly one to
      // all three.
      const auto i = static_cast<int32_t>(_instanceCount);
      d.instanceIndices.push_back(static_cast<int32_t>(d.instances.size()));

      InstanceRecord instance;
      instance.node = node;
      instance.mesh = static_cast<int32_t>(d.meshes.size());
      instance.scale = node->getScale();
      instance.rotation = node->getRotation();
      instance.position = node->getPosition();
      instance.name = node->getName();
      d.instances.push_back(std::move(instance));

      d.meshes.push_back({0, subModel});
      RenderingSubMesh* subMesh = subModel->getSubMesh();
      gfx::Buffer* indexBuffer = subMesh != nullptr ? subMesh->getIaInfo().indexBuffer : nullptr;
      // Non-indexed geometry has no index description; 32-bit indices are described as such.
      if (indexBuffer != nullptr) {
        const auto bufferIndex = static_cast<int32_t>(d.buffers.size());
        d.buffers.push_back(indexBuffer);
        // The stride decides the index width: 36 indices with stride 2 give byteLength 72 and
        // component type 5123, with stride 4 they give 144 and 5125.
        const bool wide = indexBuffer->getStride() >= 4;
        const auto count = static_cast<int32_t>(indexBuffer->getCount());
        BufferView view;
        view.byteLength = count * (wide ? 4 : 2);
        view.buffer = bufferIndex;
        view.target = kElementArrayTarget;
        d.bufferViews.push_back(std::move(view));
        Accessor accessor;
        accessor.type = "SCALAR";
        accessor.componentType = wide ? kUnsignedIntComponent : kUnsignedShortComponent;
        accessor.count = count;
        accessor.bufferView = static_cast<int32_t>(d.bufferViews.size()) - 1;
        d.accessors.push_back(std::move(accessor));
      }
      if (gfx::InputAssembler* ia = subModel->getInputAssembler()) {
        // Vertex buffers follow in the same list without views, so buffer indices do not run
        // parallel to instances.
        for (gfx::Buffer* vb : ia->getVertexBuffers()) d.buffers.push_back(vb);
      }

      const Mat4& world = node->getWorldMatrix();
      d.worldMatrices.push_back(world);
      d.instanceTransforms.push_back(world);
      d.instanceInfos.push_back({i, i, i, i});

      if (const auto& passes = subModel->getPasses()) {
        for (const auto& pass : *passes) {
          if (!pass || pass->getPhase() != defaultPhase) continue;
          const auto& targets = pass->getBlendState().targets;
          if (targets.empty() || targets[0].blend == 0) d.opaqueInstances.push_back(i);
          // There is one record per default-phase pass, so a material's index matches the
          // instance's only while each instance has exactly one such pass.
          describeMaterial(d, *pass);
        }
      }
      ++_instanceCount;
    }
  }

  // Only capacity grows here; the sizes stay as filled, and perInstanceA and perInstanceB stay
  // empty.
  const size_t n = _instanceCount;
  if (d.worldMatrices.capacity() < n) d.worldMatrices.reserve(n);
  if (d.instanceTransforms.capacity() < n) d.instanceTransforms.reserve(n);
  if (d.opaqueInstances.capacity() < n) d.opaqueInstances.reserve(n);
  if (d.instanceInfos.capacity() < n) d.instanceInfos.reserve(n);
  if (d.perInstanceA.capacity() < n) d.perInstanceA.reserve(n);
  if (d.perInstanceB.capacity() < n) d.perInstanceB.reserve(n);
}

}  // namespace raytracing
}  // namespace scene
}  // namespace qn
