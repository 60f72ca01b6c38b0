/*
 * Turns declared passes and resource versions into device passes and runs them in order. A handle
 * is an index into the resource nodes, each node stands for one version of a resource, and nodes
 * and passes refer to each other by raw pointer while the graph's vectors own the passes and
 * resources. Reader and reference counts gathered during setup and culling drive the later
 * lifetime, merge and store decisions. Passes and presents are added first, then come `compile`,
 * `execute` and `reset`; compilation adds to those counts and to the device pass list, so it runs
 * once between resets. Interned names and present targets outlive every graph.
 */
#include "renderer/frame-graph/FrameGraph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/Log.h"

namespace qn {
namespace framegraph {

namespace {

// MurmurHash3's block step, one signed byte at a time, without length mixing or finalisation.
struct NameHash {
  size_t operator()(std::string_view text) const {
    uint32_t h = 0;
    for (char ch : text) {
      // The detour through signed char fixes the sign extension whatever the platform's plain char
      // is: byte 0xE9 becomes -23 and enters the hash as 0xFFFFFFE9.
      uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
      k *= 0xCC9E2D51U;
      k = (k << 15) | (k >> 17);
      k *= 0x1B873593U;
      h ^= k;
      h = (h << 13) | (h >> 19);
      h = h * 5U + 0xE6546B64U;
    }
    return h;
  }
};

// Gives each distinct text one index for the life of the process, so names can be compared by
// number alone. The map's keys are views into the copies held by `_texts`; those heap blocks stay
// put when the vector grows, which keeps keys and handed-out pointers valid. Entries must not be
// removed.
class NamePool {
 public:
  static NamePool& getInstance() {
    static NamePool pool;
    return pool;
  }
  StringHandle intern(const char* text) {
    const std::string_view key(text);
    auto it = _map.find(key);
    if (it != _map.end()) return it->second;
    auto copy = std::make_unique<char[]>(key.size() + 1);
    std::memcpy(copy.get(), text, key.size() + 1);
    // The handle is the position the copy is about to take in `_texts`, so this must come before
    // the push_back: with two texts stored, the third gets 2.
    const StringHandle handle(static_cast<int32_t>(_texts.size()), copy.get());
    _map.emplace(std::string_view(copy.get(), key.size()), handle);
    _texts.push_back(std::move(copy));
    return handle;
  }

 private:
  std::unordered_map<std::string_view, StringHandle, NameHash> _map;
  std::vector<std::unique_ptr<char[]>> _texts;
};

struct PresentTarget {
  StringHandle name;
  Texture resource;
};

// Target textures presented with move semantics, by typed object ID, for the life of the process.
std::unordered_map<uint32_t, PresentTarget>& presentTargets() {
  static std::unordered_map<uint32_t, PresentTarget> targets;
  return targets;
}

}  // namespace

FrameGraph::~FrameGraph() { reset(); }

// A null name is interned as the empty text, so both give the same handle.
StringHandle FrameGraph::internName(const char* name) { return NamePool::getInstance().intern(name ? name : ""); }

// The pools are shared by all graphs of the process, so this affects more than one camera's
// objects. Their age advances by the ticks in `generateDevicePasses`.
void FrameGraph::collectGarbage(uint32_t unusedFrameCount) {
  Buffer::Allocator::getInstance().collect(unusedFrameCount);
  Framebuffer::Allocator::getInstance().collect(unusedFrameCount);
  RenderPass::Allocator::getInstance().collect(unusedFrameCount);
  Texture::Allocator::getInstance().collect(unusedFrameCount);
}

// Takes ownership of the resource, which lives until `reset`.
Handle FrameGraph::addResource(VirtualResource* resource) {
  _virtualResources.emplace_back(resource);
  return createResourceNode(resource);
}

// Appends a node holding the resource's version at this moment. The vector may move its nodes as
// it grows, so references and pointers to nodes must not be kept across this call; handles stay
// valid because they are indices.
Handle FrameGraph::createResourceNode(VirtualResource* resource) {
  const auto index = static_cast<Handle::IndexType>(_resourceNodes.size());
  ResourceNode node;
  node.resource = resource;
  node.version = resource->getVersion();
  _resourceNodes.push_back(node);
  return Handle(index);
}

TypedHandle<Texture> FrameGraph::importResource(const StringHandle& name, const Texture& resource) {
  // The id is read before `addResource` appends the entry, so it equals the entry's index in
  // `_virtualResources`.
  const auto id = static_cast<Handle::IndexType>(_virtualResources.size());
  return TypedHandle<Texture>(addResource(new ResourceEntry<Texture>(name, id, resource)));
}

TypedHandle<Buffer> FrameGraph::importResource(const StringHandle& name, const Buffer& resource) {
  const auto id = static_cast<Handle::IndexType>(_virtualResources.size());
  return TypedHandle<Buffer>(addResource(new ResourceEntry<Buffer>(name, id, resource)));
}

// The node is allocated separately, so the returned reference survives later additions and the
// sort. Its id records the order of adding, not the position after sorting.
PassNode& FrameGraph::addPassNode(InsertPoint insertPoint, const StringHandle& name, Executable* pass) {
  const auto id = static_cast<Handle::IndexType>(_passNodes.size());
  _passNodes.emplace_back(new PassNode(insertPoint, name, id, pass));
  return *_passNodes.back();
}

bool FrameGraph::containsPass(uint32_t nameIndex) const {
  for (const auto& p : _passNodes) {
    if (static_cast<uint32_t>(p->getName().handle) == nameIndex) return true;
  }
  return false;
}

gfx::GFXObject* FrameGraph::getDeviceResource(Handle handle) const {
  if (!handle.isValid() || handle.index() >= _resourceNodes.size()) return nullptr;
  return _resourceNodes[handle.index()].resource->getDeviceResource();
}

TypedHandle<Texture> PassNodeBuilder::writeAttachment(const TypedHandle<Texture>& output,
                                                      const TargetAttachment::Descriptor& desc) {
  // Refusal comes before `write`, so a rejected attachment leaves neither a new version nor an
  // attachment behind.
  if (!output.isValid() || !PassNode::isValidAttachment(desc, _passNode.getUsedSlotMask())) {
    if (!output.isValid()) QN_LOGE("frame graph: attachment written through an invalid handle");
    return TypedHandle<Texture>();
  }
  const Handle written = _passNode.write(_graph, output);
  TargetAttachment attachment;
  attachment.textureHandle = written;
  attachment.desc = desc;
  // Discarding is the starting point; `computeStoreActionAndMemoryless` raises it to STORE where
  // the contents are needed later.
  attachment.storeOp = gfx::StoreOp::DISCARD;
  _passNode.addAttachment(attachment);
  // Loading depends on what the previous version holds, so that version gains a reader, which
  // keeps its writer from being culled as unread.
  if (desc.loadOp == gfx::LoadOp::LOAD) ++_graph.getResourceNode(output).readers;
  return TypedHandle<Texture>(written);
}

// ------------------------------------------------------------------------------------------------------------
// Presentation

void FrameGraph::present(const TypedHandle<Texture>& input, gfx::Texture* target, bool useMoveSemantic) {
  static const StringHandle presentName = internName("Present");
  if (!input.isValid() || input.index() >= _resourceNodes.size()) {
    QN_LOGW("frame graph: present of an invalid resource handle skipped");
    return;
  }
  if (!target) {
    QN_LOGW("frame graph: present without a target texture skipped");
    return;
  }
  const PassNode* writer = _resourceNodes[input.index()].writer;
  // Sharing the writer's insert point lets the stable sort place the present after the writer,
  // which was added earlier, and still before passes of higher insert points.
  const InsertPoint insertPoint = writer ? writer->getInsertPoint() : LAST_INSERT_POINT;

  auto execute = [](const PassDataPresent& data, const PassResourceTable& table) {
    gfx::Device* device = gfx::Device::getInstance();
    gfx::CommandBuffer* cmdBuff = device ? device->getCommandBuffer() : nullptr;
    auto* src = table.readResource<gfx::Texture>(data.input);
    // After aliasing, the lookup yields the target itself or nothing, and either way no copy is
    // made because the writers have already drawn into the target.
    if (!cmdBuff || !src || src == data.target) return;
    gfx::TextureBlit region;
    region.srcExtent = {src->getWidth(), src->getHeight(), 1};
    // Each side uses its own full size, so differing sizes are scaled with point sampling.
    region.dstExtent = {data.target->getWidth(), data.target->getHeight(), 1};
    cmdBuff->blitTexture(src, data.target, &region, 1, gfx::Filter::POINT);
  };
  auto* pass = new CallbackPass<PassDataPresent, decltype(execute)>(std::move(execute));
  PassNode& node = addPassNode(insertPoint, presentName, pass);
  PassDataPresent& data = pass->getData();
  data.target = target;
  data.input = TypedHandle<Texture>(node.read(*this, input));
  // A present writes no resource, so without this its reference count would be zero and it would
  // not survive culling.
  node._keepAlive = true;
  if (!useMoveSemantic) return;

  // Alias the input onto the target so that its writers render straight into it.
  auto& targets = presentTargets();
  const uint32_t typedId = target->getTypedID();
  auto it = targets.find(typedId);
  if (it == targets.end()) {
    // The longest name needs 26 bytes: 15 for the text, 10 for the largest 32-bit number and the
    // terminator.
    char name[48];
    std::snprintf(name, sizeof(name), "Present Target %u", typedId);
    it = targets.emplace(typedId, PresentTarget{internName(name), Texture()}).first;
  }
  // Refreshed every time: a resized swapchain image must render at its new size.
  it->second.resource.desc = target->getInfo();
  it->second.resource.object = target;

  // Within one frame a second present to the same target finds the resource imported by the first.
  // `reset` clears the blackboard, so the next frame imports it anew.
  Handle h = _blackboard.get(it->second.name);
  if (!h.isValid() || h.index() >= _resourceNodes.size()) {
    h = importResource(it->second.name, it->second.resource);
    _blackboard.put(it->second.name, h);
  }
  VirtualResource* from = _resourceNodes[data.input.index()].resource;
  VirtualResource* to = _resourceNodes[h.index()].resource;
  if (from != to) {
    // Every version moves, not just the presented one, so that earlier passes drawing into the
    // same texture also land on the target.
    for (auto& n : _resourceNodes) {
      if (n.resource == from) n.resource = to;
    }
  }
  for (auto& p : _passNodes) {
    for (auto& a : p->_attachments) {
      // The level, layer and index chose a part of the old texture; an attachment that drew into
      // level 2 now has to address level 0 of the target.
      if (_resourceNodes[a.textureHandle.index()].resource == to) a.level = a.layer = a.index = 0;
    }
  }
  data.input = TypedHandle<Texture>(h);
}

void FrameGraph::presentNamed(const StringHandle& name, gfx::Texture* target, bool useMoveSemantic) {
  const Handle h = _blackboard.get(name);
  if (!h.isValid()) {
    QN_LOGW("frame graph: nothing to present, \"%s\" is not on the blackboard", name.str ? name.str : "");
    return;
  }
  present(TypedHandle<Texture>(h), target, useMoveSemantic);
}

// ------------------------------------------------------------------------------------------------------------
// Compilation

void FrameGraph::compile() {
  if (_passNodes.empty()) return;
  sortPasses();
  cullPasses();
  computeLifetimes();
  if (_merge) mergePasses();
  computeStoreActionAndMemoryless();
  generateDevicePasses();
}

void FrameGraph::sortPasses() {
  // Stability keeps passes of equal insert point in the order they were added, which their reads
  // and writes rely on.
  std::stable_sort(_passNodes.begin(), _passNodes.end(),
                   [](const std::unique_ptr<PassNode>& a, const std::unique_ptr<PassNode>& b) {
                     return a->getInsertPoint() < b->getInsertPoint();
                   });
}

void FrameGraph::cullPasses() {
  for (auto& p : _passNodes) {
    // A pass counts one for each version it writes, plus one if it must stay. Two unread outputs
    // bring a count of 2 to 0 and cull the pass; its inputs then lose a reader each, which may
    // cull their writers in turn.
    p->_refCount = static_cast<uint32_t>(p->_writes.size()) + (p->_keepAlive ? 1U : 0U);
    for (Handle h : p->_reads) ++_resourceNodes[h.index()].readers;
  }
  _cullStack.clear();
  for (auto& n : _resourceNodes) {
    if (n.readers == 0 && n.writer) _cullStack.push_back(&n);
  }
  while (!_cullStack.empty()) {
    ResourceNode* node = _cullStack.back();
    _cullStack.pop_back();
    PassNode* writer = node->writer;
    if (!writer || writer->_refCount == 0) continue;
    if (--writer->_refCount == 0) {
      for (Handle h : writer->_reads) {
        ResourceNode& read = _resourceNodes[h.index()];
        if (read.readers > 0 && --read.readers == 0) _cullStack.push_back(&read);
      }
    }
  }
  // A resource's count is the sum over its versions, taken after culling so that reads by passes
  // culled above no longer add to it.
  for (auto& n : _resourceNodes) n.resource->_refCount += n.readers;
}

void FrameGraph::computeLifetimes() {
  for (auto& p : _passNodes) {
    if (!p->isAlive()) continue;
    for (Handle h : p->_reads) _resourceNodes[h.index()].resource->touch(p.get());
    for (Handle h : p->_writes) _resourceNodes[h.index()].resource->touch(p.get());
    // A fixed order by usage, then slot, lets `canMerge` and `mergePasses` compare and pair
    // attachments by position: slots 2 and 0 of one usage become 0 and 2.
    std::sort(p->_attachments.begin(), p->_attachments.end(), [](const TargetAttachment& a, const TargetAttachment& b) {
      if (a.desc.usage != b.desc.usage) return a.desc.usage < b.desc.usage;
      return a.desc.slot < b.desc.slot;
    });
  }
  for (auto& r : _virtualResources) {
    PassNode* first = r->_firstUser;
    PassNode* last = r->_lastUser;
    if (!first || !last) continue;
    // A resource nobody reads still needs a device object if its last user renders into it, as
    // with a depth buffer used for testing only.
    if (r->_refCount == 0 && !last->findAttachment(*this, r.get())) continue;
    first->_toAcquire.push_back(r.get());
    last->_toRelease.push_back(r.get());
  }
}

// Handles differ between the two passes because each write has its own version, so the resources
// behind them are compared. A clear in the later pass rules merging out, since it would have to
// happen in the middle of the joined step.
bool FrameGraph::canMerge(const FrameGraph& graph, const PassNode& prev, const PassNode& cur) {
  if (cur._clearsTarget) return false;
  const size_t count = prev._attachments.size();
  if (count != cur._attachments.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const TargetAttachment& a = prev._attachments[i];
    const TargetAttachment& b = cur._attachments[i];
    if (a.desc.usage != b.desc.usage || a.desc.slot != b.desc.slot || a.desc.writeMask != b.desc.writeMask ||
        a.level != b.level || a.layer != b.layer || a.index != b.index ||
        graph.getResourceNode(a.textureHandle).resource != graph.getResourceNode(b.textureHandle).resource) {
      return false;
    }
  }
  return true;
}

void FrameGraph::mergePasses() {
  PassNode* prev = nullptr;
  for (auto& p : _passNodes) {
    PassNode* cur = p.get();
    if (!cur->isAlive()) continue;
    if (!prev) {
      prev = cur;
      continue;
    }
    if (!canMerge(*this, *prev, *cur)) {
      // Only neighbours among the live passes can merge; the first mismatch makes the current pass
      // the head of a new run.
      prev = cur;
      continue;
    }
    PassNode* tail = prev;
    while (tail->_next) tail = tail->_next;
    tail->_next = cur;
    cur->_head = prev;
    // Zero is the mark culling leaves too; from here on the pass is reached through its head's
    // chain.
    cur->_refCount = 0;
    for (size_t i = 0; i < prev->_attachments.size(); ++i) {
      ResourceNode& into = _resourceNodes[prev->_attachments[i].textureHandle.index()];
      const ResourceNode& from = _resourceNodes[cur->_attachments[i].textureHandle.index()];
      // Later decisions look at the head's version, so it takes over the merged version's readers,
      // less the load that now happens inside the pass. With 1 reader, that load, and 2 on the
      // merged version, the result is 1 + 2 - 1 = 2.
      int64_t readers = static_cast<int64_t>(into.readers) + from.readers;
      if (cur->_attachments[i].desc.loadOp == gfx::LoadOp::LOAD) --readers;
      into.readers = static_cast<uint32_t>(std::max<int64_t>(readers, 0));
    }
  }
}

void FrameGraph::computeStoreActionAndMemoryless() {
  uint16_t index = 0;
  bool chainOpen = false;
  for (auto& p : _passNodes) {
    if (!p->isAlive()) continue;
    // Joined passes share an index while the chain is open, unless a clear that cannot be ignored
    // forces a new one. A plain pass, a joined one, a joined one that closes and another joined
    // one get 1, 2, 2, 3.
    if (!(p->_inSubpass && chainOpen)) {
      ++index;
    } else if (p->_clearsTarget && !p->_clearIgnorable) {
      ++index;
    }
    // Merged passes need the index as well, because a resource's last user may be one of them and
    // is compared by index below.
    for (PassNode* q = p.get(); q; q = q->_next) q->_devicePassIndex = index;
    chainOpen = p->_inSubpass && !p->_closesSubpass;
  }

  for (auto& p : _passNodes) {
    if (!p->isAlive()) continue;
    for (auto& a : p->_attachments) {
      const ResourceNode& node = _resourceNodes[a.textureHandle.index()];
      VirtualResource* resource = node.resource;
      if (resource->isImported() || node.readers > 0) {
        if (!p->_inSubpass) {
          if (a.desc.writeMask != 0) a.storeOp = gfx::StoreOp::STORE;
          continue;
        }
        if (!resource->_lastUser || p->_devicePassIndex != resource->_lastUser->_devicePassIndex) {
          a.storeOp = gfx::StoreOp::STORE;
        }
      } else if (!p->_inSubpass) {
        continue;
      }
      // Inside one device pass a version written by an earlier subpass stays on chip.
      if (a.desc.loadOp == gfx::LoadOp::LOAD && node.version >= 2) {
        // For a loaded version 3 the search looks for version 2. If its writer shares this device
        // pass, the load is dropped, and a STORE already chosen for the earlier attachment is
        // taken back.
        const uint8_t previous = static_cast<uint8_t>(node.version - 1);
        for (auto& m : _resourceNodes) {
          if (m.resource != resource || m.version != previous) continue;
          PassNode* writer = m.writer;
          if (writer && writer->_devicePassIndex == p->_devicePassIndex) {
            a.desc.loadOp = gfx::LoadOp::DISCARD;
            if (TargetAttachment* earlier = writer->findAttachment(*this, resource)) {
              earlier->storeOp = gfx::StoreOp::DISCARD;
            }
          }
          break;
        }
      }
    }
  }
}

void FrameGraph::generateDevicePasses() {
  // One tick for each compiled graph ages the pooled objects, the measure `collectGarbage` works
  // with.
  Buffer::Allocator::getInstance().tick();
  Framebuffer::Allocator::getInstance().tick();
  RenderPass::Allocator::getInstance().tick();
  Texture::Allocator::getInstance().tick();

  _group.clear();
  // Matches the first index handed out above, so the first live pass does not flush an empty
  // group.
  uint16_t current = 1;
  auto flush = [this]() {
    _devicePasses.emplace_back(new DevicePass(*this, _group));
    // Transients go back only once the whole group is built, so passes of one device pass cannot
    // be handed each other's objects, while later groups can reuse them.
    for (PassNode* p : _group) p->releaseTransients();
    _group.clear();
  };
  for (auto& p : _passNodes) {
    if (!p->isAlive()) continue;
    if (p->_devicePassIndex != current) {
      flush();
      current = p->_devicePassIndex;
    }
    p->acquireTransients();
    _group.push_back(p.get());
  }
  // The last group has no following pass with a new index to trigger its flush.
  flush();
}

void FrameGraph::execute() {
  if (_passNodes.empty()) return;
  for (auto& d : _devicePasses) d->execute();
}

// The merge setting is kept, as are pooled device objects and interned names; handles from before
// this call must not be used afterwards.
void FrameGraph::reset() {
  _passNodes.clear();
  _resourceNodes.clear();
  _virtualResources.clear();
  _devicePasses.clear();
  _blackboard.clear();
}

}  // namespace framegraph
}  // namespace qn
