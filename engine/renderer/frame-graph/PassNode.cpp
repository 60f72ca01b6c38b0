/*
 * Does the bookkeeping of a pass while the graph is built, and the pooling steps around its
 * execution. Reads and writes go through the graph's resource nodes, and a write yields a new
 * handle for the same virtual resource. Attachments are checked, given a slot and recorded in a
 * mask that later additions consult. Acquire and release walk the chain of linked passes from this
 * one on.
 */
#include "renderer/frame-graph/PassNode.h"

#include <algorithm>

#include "base/Log.h"
#include "renderer/frame-graph/FrameGraph.h"

namespace qn {
namespace framegraph {

PassNode::PassNode(InsertPoint insertPoint, const StringHandle& name, Handle::IndexType id, Executable* pass)
: _pass(pass), _name(name), _id(id), _insertPoint(insertPoint) {}

PassNode::~PassNode() = default;

Handle PassNode::read(FrameGraph& /*graph*/, const Handle& input) {
  // Reading the same handle twice stores it once; a later version of the resource has its own
  // handle and so its own entry.
  if (std::find(_reads.begin(), _reads.end(), input) == _reads.end()) _reads.push_back(input);
  return input;
}

Handle PassNode::write(FrameGraph& graph, const Handle& output) {
  VirtualResource* resource = graph.getResourceNode(output).resource;
  ++resource->_version;
  // Writing what someone else owns is a result the graph cannot see being used.
  if (resource->isImported()) _keepAlive = true;
  const Handle written = graph.createResourceNode(resource);
  graph.getResourceNode(written).writer = this;
  _writes.push_back(written);
  return written;
}

bool PassNode::isValidAttachment(const TargetAttachment::Descriptor& desc, uint16_t usedSlotMask) {
  const auto usage = static_cast<uint8_t>(desc.usage);
  if (usage != 0) {
    if (usage > TargetAttachment::MAX_DEPTH_USAGE) {
      QN_LOGE("frame graph: depth-stencil attachment usage %u is out of range (1 to 3)", usage);
      return false;
    }
    return true;
  }
  if (desc.slot != TargetAttachment::AUTO_SLOT) {
    if (desc.slot >= 16) {
      QN_LOGE("frame graph: colour attachment slot %u is out of range (0 to 15)", desc.slot);
      return false;
    }
    return true;
  }
  // Thirteen colour slots give the mask 0x1FFF. Depth and stencil bits lie above it, so they do
  // not count as taken colour slots.
  if ((usedSlotMask & ((1U << TargetAttachment::COLOR_SLOT_COUNT) - 1U)) ==
      ((1U << TargetAttachment::COLOR_SLOT_COUNT) - 1U)) {
    QN_LOGE("frame graph: no free colour attachment slot (all %u are taken)", TargetAttachment::COLOR_SLOT_COUNT);
    return false;
  }
  return true;
}

bool PassNode::addAttachment(const TargetAttachment& attachment) {
  if (!isValidAttachment(attachment.desc, _usedSlotMask)) return false;
  TargetAttachment a = attachment;
  if (!a.isColor()) {
    // DEPTH becomes 13, STENCIL 14 and DEPTH_STENCIL 15, the last bit of the 16-bit mask.
    a.desc.slot = static_cast<uint8_t>(12 + static_cast<uint8_t>(a.desc.usage));
  } else if (a.desc.slot == TargetAttachment::AUTO_SLOT) {
    // Takes the lowest free slot: with 0 and 2 taken (mask 0x5) it picks 1. The check above has
    // made sure that one is free.
    for (uint8_t i = 0; i < TargetAttachment::COLOR_SLOT_COUNT; ++i) {
      if (!(_usedSlotMask & (1U << i))) {
        a.desc.slot = i;
        break;
      }
    }
  }
  _usedSlotMask = static_cast<uint16_t>(_usedSlotMask | (1U << a.desc.slot));
  _attachments.push_back(a);
  if (a.desc.loadOp == gfx::LoadOp::CLEAR) _clearsTarget = true;
  return true;
}

const TargetAttachment* PassNode::findAttachment(const FrameGraph& graph, const VirtualResource* resource) const {
  for (const auto& a : _attachments) {
    // Compares resources, not handles, because each write gives the same resource a new handle.
    if (graph.getResourceNode(a.textureHandle).resource == resource) return &a;
  }
  return nullptr;
}

TargetAttachment* PassNode::findAttachment(const FrameGraph& graph, const VirtualResource* resource) {
  return const_cast<TargetAttachment*>(static_cast<const PassNode*>(this)->findAttachment(graph, resource));
}

void PassNode::acquireTransients() {
  for (PassNode* p = this; p; p = p->_next) {
    for (VirtualResource* r : p->_toAcquire) {
      // Requesting an imported resource would replace its owner's object with a pooled one, and
      // releasing it would clear the pointer.
      if (!r->isImported()) r->request();
    }
  }
}

void PassNode::releaseTransients() {
  for (PassNode* p = this; p; p = p->_next) {
    for (auto it = p->_toRelease.rbegin(); it != p->_toRelease.rend(); ++it) {
      if (!(*it)->isImported()) (*it)->release();
    }
  }
}

}  // namespace framegraph
}  // namespace qn
