/*
 * Runs queued jobs in place on the calling thread, with nodes drawn from a process-wide free list.
 * A graph takes a node per job and stamps it with its current pass; run() executes the nodes whose
 * stamp matches and hands them back. The pool takes no lock, so graphs on different threads must
 * not use it at the same time.
 */
#include "base/threading/DummyJobGraph.h"

#include <memory>

namespace qn {

namespace {
constexpr size_t kNodesPerBlock = 64;

// The pool lives until process exit; its blocks are never handed back to the system while it runs.
struct NodePool {
  DummyGraphNode* freeList{nullptr};
  size_t freeCount{0};
  std::vector<std::unique_ptr<DummyGraphNode[]>> blocks;
};

NodePool& pool() {
  static NodePool p;
  return p;
}
}  // namespace

DummyGraphNode::~DummyGraphNode() { delete _task; }

void DummyGraphNode::reset() {
  _successors.clear();
  _predecessors.clear();
  delete _task;
  _task = nullptr;
}

DummyGraphNode* DummyGraphNode::alloc() {
  NodePool& p = pool();
  if (!p.freeList) {
    std::unique_ptr<DummyGraphNode[]> block(new DummyGraphNode[kNodesPerBlock]);
    // Link in block order, node 0 first.
    for (size_t i = 0; i + 1 < kNodesPerBlock; ++i) block[i]._next = &block[i + 1];
    block[kNodesPerBlock - 1]._next = nullptr;
    p.freeList = &block[0];
    // The first alloc() adds 64 and then takes one, leaving 63.
    p.freeCount += kNodesPerBlock;
    p.blocks.push_back(std::move(block));
  }
  DummyGraphNode* node = p.freeList;
  p.freeList = node->_next;
  node->_next = nullptr;
  --p.freeCount;
  // The old task is deleted here, not in free(), so what a finished job captured lives on until
  // its node is reused.
  node->reset();
  return node;
}

void DummyGraphNode::free(DummyGraphNode* node) {
  if (!node) return;
  NodePool& p = pool();
  node->_next = p.freeList;
  p.freeList = node;
  ++p.freeCount;
}

size_t DummyGraphNode::getFreeNodeCount() { return pool().freeCount; }
size_t DummyGraphNode::getBlockCount() { return pool().blocks.size(); }

void DummyGraphNode::run() {
  if (_task) _task->execute();
  ++_pass;
}

DummyJobGraph::~DummyJobGraph() {
  for (DummyGraphNode* node : _nodes) DummyGraphNode::free(node);
  _nodes.clear();
}

void DummyJobGraph::run() {
  if (_nodes.empty()) {
    ++_pass;
    return;
  }
  // A task must not add jobs to this graph: push_back could invalidate the iterators of this loop.
  for (DummyGraphNode* node : _nodes) {
    if (node->getPass() == _pass) node->run();
  }
  ++_pass;
  for (DummyGraphNode* node : _nodes) DummyGraphNode::free(node);
  _nodes.clear();
}

}  // namespace qn
