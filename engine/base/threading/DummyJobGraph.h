#pragma once
// qn::DummyJobGraph: the job graph of a build without a job system. Jobs added to a graph run one after
// the other, in insertion order, on the thread that calls run(). Nodes come from a process-wide pool
// (blocks of 64, never returned) so that building a graph every frame does not allocate nodes.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qn {

class DummyGraphNodeTaskItf {
 public:
  virtual ~DummyGraphNodeTaskItf() = default;
  virtual void execute() = 0;
};

template <typename F>
class DummyGraphNodeTaskImpl final : public DummyGraphNodeTaskItf {
 public:
  explicit DummyGraphNodeTaskImpl(F&& f) : _f(std::forward<F>(f)) {}
  void execute() override { _f(); }

 private:
  F _f;
};

class DummyGraphNode final {
 public:
  DummyGraphNode() = default;
  ~DummyGraphNode();
  DummyGraphNode(const DummyGraphNode&) = delete;
  DummyGraphNode& operator=(const DummyGraphNode&) = delete;

  // A node from the pool's free list, reset; a new block of 64 is made when the list is empty.
  static DummyGraphNode* alloc();
  // Pushes the node onto the head of the free list.
  static void free(DummyGraphNode* node);
  static size_t getFreeNodeCount();
  static size_t getBlockCount();

  template <typename F>
  void setTask(F&& f) {
    delete _task;
    _task = new DummyGraphNodeTaskImpl<std::decay_t<F>>(std::decay_t<F>(std::forward<F>(f)));
  }
  // Executes the task (when set) and advances the node's pass.
  void run();

  uint32_t getPass() const { return _pass; }
  void setPass(uint32_t pass) { _pass = pass; }

 private:
  void reset();

  DummyGraphNodeTaskItf* _task{nullptr};
  std::unordered_set<DummyGraphNode*> _successors;
  std::unordered_set<DummyGraphNode*> _predecessors;
  DummyGraphNode* _next{nullptr};
  uint32_t _pass{0};
};

class DummyJobGraph final {
 public:
  DummyJobGraph() = default;
  ~DummyJobGraph();
  DummyJobGraph(const DummyJobGraph&) = delete;
  DummyJobGraph& operator=(const DummyJobGraph&) = delete;

  static DummyGraphNode* allocNode() { return DummyGraphNode::alloc(); }

  // Adds `count` jobs; job i calls body(i).
  template <typename Function>
  void createForEachIndexJob(uint32_t count, Function&& body) {
    for (uint32_t i = 0; i < count; ++i) {
      DummyGraphNode* node = allocNode();
      node->setTask([body, i]() mutable { body(i); });
      node->setPass(_pass);
      _nodes.push_back(node);
    }
  }
  // Adds one job.
  template <typename Function>
  DummyGraphNode* createJob(Function&& fn) {
    DummyGraphNode* node = allocNode();
    node->setTask(std::forward<Function>(fn));
    node->setPass(_pass);
    _nodes.push_back(node);
    return node;
  }

  // Runs every node of this pass once, in insertion order, then returns the nodes to the pool.
  void run();

  uint32_t getPass() const { return _pass; }
  const std::vector<DummyGraphNode*>& getNodes() const { return _nodes; }

 private:
  uint32_t _pass{0};
  std::vector<DummyGraphNode*> _nodes;
};

}  // namespace qn
