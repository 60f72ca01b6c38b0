/*
 * Finds or creates the graphics pipeline state for a draw when the inline hit path has no answer.
 * The inputs fold into a 32-bit key, the key picks one entry of an open-addressed table, and other
 * inputs with the same key go into that entry's collision list. A miss asks the device for a state
 * and keeps a counted reference to it. After a change, the slots are copied into the flat table
 * that the hit path reads through raw pointers. Both tables are process-wide and used without a
 * lock.
 */
#include "renderer/pipeline/PipelineStateManager.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXShader.h"
#include "scene/Pass.h"

namespace qn {
namespace pipeline {

namespace {

// What a state was made for; a key match with other inputs is a collision, not a hit.
struct Inputs {
  uint32_t passHash;
  uint32_t renderPassHash;
  uint32_t attributesHash;
  uint32_t shaderID;
  uint32_t subpass;
  // Equal keys do not prove equal inputs: pass hash 1 with render pass hash 2 XORs to the same 3
  // as 2 with 1. Hence the comparison of all five fields.
  bool operator==(const Inputs& o) const {
    return passHash == o.passHash && renderPassHash == o.renderPassHash && attributesHash == o.attributesHash &&
           shaderID == o.shaderID && subpass == o.subpass;
  }
};

struct Entry {
  Inputs inputs{};
  IntrusivePtr<gfx::PipelineState> state;
  std::unique_ptr<std::vector<Entry>> collisions;  // rare: other combinations with the same key
};

// Open addressing over a power-of-two table (multiplicative hash, linear probing, at most half full): a
// hit is one multiply, a shift and usually one probe, cheaper than a prime-modulo bucket walk.
class StateTable {
 public:
  // The loop needs no bound, because a table at most half full has an unused slot to stop at.
  // Slots are not freed one by one, so an unused slot proves the key absent.
  Entry* find(uint32_t key) {
    if (_slots.empty()) return nullptr;
    for (size_t i = index(key);; i = (i + 1) & _mask) {
      Slot& s = _slots[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.entry;
    }
  }
  Entry& insert(uint32_t key) {
    // Checked before probing. With 64 slots, the 32nd entry gives 64 > 64 and stays, while the
    // 33rd gives 66 and doubles the table. Growth moves the slots, so entry references obtained
    // earlier become invalid.
    if ((_size + 1) * 2 > _slots.size()) grow();
    for (size_t i = index(key);; i = (i + 1) & _mask) {
      Slot& s = _slots[i];
      if (s.used && s.key == key) return s.entry;
      if (!s.used) {
        s.used = true;
        s.key = key;
        ++_size;
        return s.entry;
      }
    }
  }
  template <typename F>
  void forEach(F&& f) {
    for (auto& s : _slots) {
      if (s.used) f(s.entry);
    }
  }
  void clear() {
    _slots.clear();
    _mask = 0;
    // A shift of 32 on a 32-bit value is undefined, so an empty table must not reach index():
    // find() returns first and insert() grows first.
    _shift = 32;
    _size = 0;
  }
  // Rebuilds the hit path's copy of the slots (after every change: new states are rare, each costs a device
  // pipeline creation, so a pass over the slots is nothing beside it).
  void publish(PipelineStateHitTable& table) {
    _hits.assign(_slots.size(), PipelineStateHitSlot{});
    for (size_t i = 0; i < _slots.size(); ++i) {
      const Slot& s = _slots[i];
      if (!s.used) continue;
      PipelineStateHitSlot& h = _hits[i];
      h.key = s.key;
      h.used = 1;
      h.passHash = s.entry.inputs.passHash;
      h.renderPassHash = s.entry.inputs.renderPassHash;
      h.attributesHash = s.entry.inputs.attributesHash;
      h.shaderID = s.entry.inputs.shaderID;
      h.subpass = s.entry.inputs.subpass;
      // A raw pointer, owned by the slot's entry. It is null after a failed creation, which sends
      // the hit path back to the slow one for another try. Collision lists are not copied.
      h.state = s.entry.state.get();
    }
    // The assignment above may have moved the array, so the pointer is renewed on each publish.
    table.slots = _hits.empty() ? nullptr : _hits.data();
    table.mask = _mask;
    table.shift = _shift;
  }

 private:
  struct Slot {
    uint32_t key{0};
    bool used{false};
    Entry entry;
  };
  // The product wraps at 32 bits and the shift keeps its top bits. With 64 slots the shift is 26,
  // so key 1 lands in slot 39. The inline hit path repeats this formula on the copied slots, so
  // both must change together.
  size_t index(uint32_t key) const { return static_cast<size_t>((key * 0x9E3779B1U) >> _shift) & _mask; }
  void grow() {
    std::vector<Slot> old = std::move(_slots);
    const size_t capacity = old.empty() ? 64 : old.size() * 2;
    _slots = std::vector<Slot>(capacity);
    _mask = capacity - 1;
    uint32_t bits = 0;
    while ((size_t(1) << bits) < capacity) ++bits;
    _shift = 32 - bits;
    // The new shift changes the home slots, so entries are reinserted one by one and insert()
    // counts them again from zero. The doubled capacity keeps those calls from growing the table
    // in turn.
    _size = 0;
    for (auto& s : old) {
      if (!s.used) continue;
      Entry& e = insert(s.key);
      e = std::move(s.entry);
    }
  }
  std::vector<Slot> _slots;
  std::vector<PipelineStateHitSlot> _hits;
  size_t _mask{0};
  uint32_t _shift{32};
  size_t _size{0};
};

// Process-wide, emptied by destroyAll (the pipelines call it before the device goes).
StateTable stateCache;
inline StateTable& cache() { return stateCache; }

IntrusivePtr<gfx::PipelineState> create(const scene::Pass* pass, gfx::Shader* shader, gfx::InputAssembler* ia,
                                        gfx::RenderPass* renderPass, uint32_t subpass) {
  gfx::Device* device = gfx::Device::getInstance();
  // Without a device the result is null, and the caller's entry stays without a state until a
  // later request succeeds.
  if (device == nullptr) return nullptr;
  gfx::PipelineStateInfo info;
  info.shader = shader;
  info.pipelineLayout = pass->getPipelineLayout();
  info.renderPass = renderPass;
  info.inputState.attributes = ia->getAttributes();
  info.rasterizerState = pass->getRasterizerState();
  info.depthStencilState = pass->getDepthStencilState();
  info.blendState = pass->getBlendState();
  info.primitive = pass->getPrimitive();
  info.dynamicStates = pass->getDynamicStates();
  info.bindPoint = gfx::PipelineBindPoint::GRAPHICS;
  info.subpass = subpass;
  return device->createPipelineState(info);
}

}  // namespace

uint32_t PipelineStateManager::getKey(const scene::Pass* pass, const gfx::Shader* shader,
                                      const gfx::InputAssembler* ia, const gfx::RenderPass* renderPass,
                                      uint32_t subpass) {
  const uint32_t mixed = pass->getHash() ^ renderPass->getHash() ^ ia->getAttributesHash() ^ shader->getTypedID();
  // Shifting by 32 or more is undefined, hence the modulo: subpass 33 shifts by 1, as subpass 1
  // does, and the stored inputs tell them apart.
  return mixed << (subpass % 32U);
}

namespace {
Inputs inputsOf(const scene::Pass* pass, const gfx::Shader* shader, const gfx::InputAssembler* ia,
                const gfx::RenderPass* renderPass, uint32_t subpass) {
  return Inputs{pass->getHash(), renderPass->getHash(), ia->getAttributesHash(), shader->getTypedID(), subpass};
}

// Must give the same key as the inline hit path, or published slots would not be matched there.
uint32_t keyOf(const Inputs& inputs) {
  return (inputs.passHash ^ inputs.renderPassHash ^ inputs.attributesHash ^ inputs.shaderID) << (inputs.subpass % 32U);
}

}  // namespace

namespace {
// Everything but a plain hit: a new state, a state whose creation failed before, a colliding key. changed
// tells whether the table changed (then the hit path's copy is rebuilt).
gfx::PipelineState* findOrCreate(const scene::Pass* pass, gfx::Shader* shader, gfx::InputAssembler* ia,
                                 gfx::RenderPass* renderPass, uint32_t subpass, bool& changed) {
  const Inputs inputs = inputsOf(pass, shader, ia, renderPass, subpass);
  const uint32_t key = keyOf(inputs);
  auto& map = cache();
  Entry* hit = map.find(key);
  if (hit != nullptr && hit->state && hit->inputs == inputs) return hit->state.get();
  Entry& entry = hit != nullptr ? *hit : map.insert(key);
  // Covers a fresh entry and one whose creation failed before. The latter may have been left by
  // other inputs, so they are overwritten.
  if (!entry.state) {
    changed = true;
    entry.inputs = inputs;
    entry.state = create(pass, shader, ia, renderPass, subpass);
    return entry.state.get();
  }
  if (!entry.collisions) entry.collisions = std::make_unique<std::vector<Entry>>();
  for (auto& other : *entry.collisions) {
    if (other.inputs == inputs) return other.state.get();
  }
  Entry other;
  other.inputs = inputs;
  other.state = create(pass, shader, ia, renderPass, subpass);
  // A failed colliding state is not stored, which lets size() count the whole list without testing
  // its members.
  if (!other.state) return nullptr;
  changed = true;
  entry.collisions->push_back(std::move(other));
  // The list may move its entries when it grows, but the state objects stay where they are, so the
  // returned pointer remains good until destroyAll().
  return entry.collisions->back().state.get();
}
}  // namespace

PipelineStateHitTable PipelineStateManager::hitTable;

gfx::PipelineState* PipelineStateManager::lookUpOrCreate(const scene::Pass* pass, gfx::Shader* shader,
                                                         gfx::InputAssembler* ia, gfx::RenderPass* renderPass,
                                                         uint32_t subpass) {
  bool changed = false;
  gfx::PipelineState* state = findOrCreate(pass, shader, ia, renderPass, subpass, changed);
  if (changed) cache().publish(hitTable);
  return state;
}

void PipelineStateManager::destroyAll() {
  auto& map = cache();
  map.forEach([](Entry& e) {
    // An explicit destroy() releases the state even if another holder still has a reference to it.
    if (e.state) e.state->destroy();
    if (e.collisions) {
      for (auto& other : *e.collisions) {
        if (other.state) other.state->destroy();
      }
    }
  });
  map.clear();
  // Sets the hit path's slot pointer to null. Without this it would go on returning the states
  // destroyed above.
  map.publish(hitTable);
}

size_t PipelineStateManager::size() {
  size_t n = 0;
  cache().forEach([&](Entry& e) {
    if (e.state) ++n;
    if (e.collisions) n += e.collisions->size();
  });
  return n;
}

}  // namespace pipeline
}  // namespace qn
