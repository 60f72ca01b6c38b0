#pragma once
// qn::framegraph::FrameGraph: rebuilt for every camera. Stages add passes that declare what they create,
// read and write; `compile` orders and culls them, finds each resource's first and last user, merges passes
// that render into the same targets, decides load and store operations and groups the passes into device
// render passes (taking transient device objects from the pools and giving them back); `execute` records
// them; `reset` empties the graph for the next camera.
//
// The classic pipeline's frame graph (`qn::framegraph`): interned names and handles, virtual resources and
// their versions, the blackboard, the four process-wide device-object pools (`ResourceAllocator` for buffers,
// textures, render passes, framebuffers; aged per compiled frame, collected every 1,800 rendered frames; the
// framebuffer pool is keyed by hash but hands out only equal descriptions), passes and their builder
// (attachment slots refused when they cannot fit the 16-bit slot mask), presentation by copy or by aliasing
// onto the target (the target's description refreshed on every present), compilation (sort, cull, lifetimes,
// merge, device-pass grouping, load and store decisions) and `DevicePass` (subpasses, one attachment list,
// one depth-stencil target, render area and an unbounded default viewport lowered to the targets, viewport
// and scissor set only on change; passes see the render pass and subpass they record into).
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "renderer/frame-graph/CallbackPass.h"
#include "renderer/frame-graph/DevicePass.h"
#include "renderer/frame-graph/PassNode.h"
#include "renderer/frame-graph/Resource.h"

namespace qn {
namespace framegraph {

struct ResourceNode {
  VirtualResource* resource{nullptr};
  PassNode* writer{nullptr};
  uint32_t readers{0};
  uint8_t version{0};
};

// Name index -> handle, per graph, for one frame.
class Blackboard final {
 public:
  Handle get(const StringHandle& name) const {
    auto it = _map.find(static_cast<uint32_t>(name.handle));
    return it == _map.end() ? Handle() : it->second;
  }
  void put(const StringHandle& name, Handle handle) { _map[static_cast<uint32_t>(name.handle)] = handle; }
  bool has(const StringHandle& name) const { return _map.count(static_cast<uint32_t>(name.handle)) != 0; }
  void clear() { _map.clear(); }
  size_t size() const { return _map.size(); }

 private:
  std::unordered_map<uint32_t, Handle> _map;
};

struct PassDataPresent {
  TypedHandle<Texture> input;
  gfx::Texture* target{nullptr};
};

class PassNodeBuilder;

class FrameGraph final {
 public:
  // The insert point of a present pass whose input no pass writes: after every other pass.
  static constexpr InsertPoint LAST_INSERT_POINT = 0xFFFF;

  FrameGraph() = default;
  ~FrameGraph();
  FrameGraph(const FrameGraph&) = delete;
  FrameGraph& operator=(const FrameGraph&) = delete;

  static StringHandle internName(const char* name);
  static void collectGarbage(uint32_t unusedFrameCount);

  template <typename Data, typename SetupMethod, typename ExecuteMethod>
  const CallbackPass<Data, std::decay_t<ExecuteMethod>>& addCallbackPass(InsertPoint insertPoint,
                                                                          const StringHandle& name,
                                                                          SetupMethod&& setup,
                                                                          ExecuteMethod&& execute);

  void present(const TypedHandle<Texture>& input, gfx::Texture* target, bool useMoveSemantic = true);
  void presentNamed(const StringHandle& name, gfx::Texture* target, bool useMoveSemantic = true);

  void compile();
  void execute();
  void reset();

  Handle addResource(VirtualResource* resource);
  Handle createResourceNode(VirtualResource* resource);
  TypedHandle<Texture> importResource(const StringHandle& name, const Texture& resource);
  TypedHandle<Buffer> importResource(const StringHandle& name, const Buffer& resource);
  PassNode& addPassNode(InsertPoint insertPoint, const StringHandle& name, Executable* pass);

  bool containsPass(uint32_t nameIndex) const;
  bool containsPass(const StringHandle& name) const { return containsPass(static_cast<uint32_t>(name.handle)); }

  ResourceNode& getResourceNode(Handle handle) { return _resourceNodes[handle.index()]; }
  const ResourceNode& getResourceNode(Handle handle) const { return _resourceNodes[handle.index()]; }
  // The device object behind a handle when the graph holds one (imported, or transient while requested).
  gfx::GFXObject* getDeviceResource(Handle handle) const;
  Blackboard& getBlackboard() { return _blackboard; }
  const Blackboard& getBlackboard() const { return _blackboard; }
  const std::vector<std::unique_ptr<PassNode>>& getPassNodes() const { return _passNodes; }
  const std::vector<ResourceNode>& getResourceNodes() const { return _resourceNodes; }
  const std::vector<std::unique_ptr<VirtualResource>>& getVirtualResources() const { return _virtualResources; }
  const std::vector<std::unique_ptr<DevicePass>>& getDevicePasses() const { return _devicePasses; }
  bool isMerge() const { return _merge; }
  void setMerge(bool merge) { _merge = merge; }

 private:
  void sortPasses();
  void cullPasses();
  void computeLifetimes();
  void mergePasses();
  void computeStoreActionAndMemoryless();
  void generateDevicePasses();
  static bool canMerge(const FrameGraph& graph, const PassNode& prev, const PassNode& cur);

  std::vector<std::unique_ptr<PassNode>> _passNodes;
  std::vector<ResourceNode> _resourceNodes;
  std::vector<std::unique_ptr<VirtualResource>> _virtualResources;
  std::vector<std::unique_ptr<DevicePass>> _devicePasses;
  Blackboard _blackboard;
  bool _merge{true};
  // Scratch kept between frames.
  std::vector<ResourceNode*> _cullStack;
  std::vector<PassNode*> _group;
};

// Hands a pass's setup step the operations that declare its resources; lives only during setup.
class PassNodeBuilder final {
 public:
  PassNodeBuilder(FrameGraph& graph, PassNode& passNode) : _graph(graph), _passNode(passNode) {}

  template <typename ResourceType>
  TypedHandle<ResourceType> createResource(const StringHandle& name, const typename ResourceType::Descriptor& desc) {
    const auto id = static_cast<Handle::IndexType>(_graph.getVirtualResources().size());
    return TypedHandle<ResourceType>(_graph.addResource(new ResourceEntry<ResourceType>(name, id, desc)));
  }
  template <typename ResourceType>
  TypedHandle<ResourceType> read(const TypedHandle<ResourceType>& input) {
    return TypedHandle<ResourceType>(_passNode.read(_graph, input));
  }
  template <typename ResourceType>
  TypedHandle<ResourceType> write(const TypedHandle<ResourceType>& output) {
    return TypedHandle<ResourceType>(_passNode.write(_graph, output));
  }
  Handle read(Handle input) { return _passNode.read(_graph, input); }
  Handle write(Handle output) { return _passNode.write(_graph, output); }
  // The new version, or the invalid handle (with an error line) when the attachment cannot be represented.
  TypedHandle<Texture> writeAttachment(const TypedHandle<Texture>& output, const TargetAttachment::Descriptor& desc);
  void publish(const StringHandle& name, Handle handle) { _graph.getBlackboard().put(name, handle); }
  Handle lookup(const StringHandle& name) const { return _graph.getBlackboard().get(name); }
  template <typename ResourceType>
  TypedHandle<ResourceType> lookup(const StringHandle& name) const {
    return TypedHandle<ResourceType>(lookup(name));
  }
  // The description a valid handle's resource was created or imported with.
  template <typename ResourceType>
  const typename ResourceType::Descriptor& getDescriptor(const TypedHandle<ResourceType>& handle) const {
    return static_cast<const ResourceEntry<ResourceType>*>(_graph.getResourceNode(handle).resource)->getDesc();
  }
  void markSideEffect() { _passNode._keepAlive = true; }
  void joinSubpass(bool closes = false, bool clearIgnorable = true) {
    _passNode._inSubpass = true;
    _passNode._closesSubpass = closes;
    _passNode._clearIgnorable = clearIgnorable;
  }
  void setViewport(const gfx::Viewport& viewport, const gfx::Rect& scissor) {
    _passNode._ownViewport = true;
    _passNode._viewport = viewport;
    _passNode._scissor = scissor;
  }
  PassNode& getPassNode() { return _passNode; }

 private:
  FrameGraph& _graph;
  PassNode& _passNode;
};

template <typename Data, typename SetupMethod, typename ExecuteMethod>
const CallbackPass<Data, std::decay_t<ExecuteMethod>>& FrameGraph::addCallbackPass(InsertPoint insertPoint,
                                                                                    const StringHandle& name,
                                                                                    SetupMethod&& setup,
                                                                                    ExecuteMethod&& execute) {
  auto* pass = new CallbackPass<Data, std::decay_t<ExecuteMethod>>(std::forward<ExecuteMethod>(execute));
  PassNode& node = addPassNode(insertPoint, name, pass);
  PassNodeBuilder builder(*this, node);
  setup(builder, pass->getData());
  return *pass;
}

}  // namespace framegraph
}  // namespace qn
