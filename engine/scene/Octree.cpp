#include "scene/Octree.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "base/Log.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "scene/Camera.h"
#include "scene/Model.h"

namespace qn {
namespace scene {

const Vec3 DEFAULT_WORLD_MIN_POS{-1024.F, -1024.F, -1024.F};
const Vec3 DEFAULT_WORLD_MAX_POS{1024.F, 1024.F, 1024.F};

namespace {

const Vec3 kRootMinMargin{10.F, 10.F, 10.F};

void modelBox(const Model* model, Vec3* mmin, Vec3* mmax) {
  const geometry::AABB* b = model->getWorldBounds();
  *mmin = b->center - b->halfExtents;
  *mmax = b->center + b->halfExtents;
}

enum class Containment { OUTSIDE, PARTIAL, INSIDE };

// The cell box against the frustum with the same plane test as AABB::intersectsFrustum (outside when the box
// lies behind one plane), and inside when it lies in front of all six: then no cell below needs the test.
// Computed in place: a shape object per visited cell would cost more than the test.
Containment classify(const Vec3& minPos, const Vec3& maxPos, const geometry::Frustum& frustum) {
  const Vec3 c = (minPos + maxPos) * 0.5F;
  const Vec3 h = (maxPos - minPos) * 0.5F;
  bool inside = true;
  for (const auto& plane : frustum.planes) {
    const Vec3& n = plane->n;
    const float r = h.x * std::fabs(n.x) + h.y * std::fabs(n.y) + h.z * std::fabs(n.z);
    const float s = Vec3::dot(n, c);
    if (s + r < plane->d) return Containment::OUTSIDE;
    if (s - r < plane->d) inside = false;
  }
  return inside ? Containment::INSIDE : Containment::PARTIAL;
}

bool boxMissesFrustum(const Vec3& minPos, const Vec3& maxPos, const geometry::Frustum& frustum) {
  return classify(minPos, maxPos, frustum) == Containment::OUTSIDE;
}

// The workers of the parallel query: created once, on first use, and joined at exit. A query hands one task
// per child of the root to the pool and the calling thread runs queued tasks too while it waits, so a
// query finishes even when every worker is busy with another query.
class QueryPool {
 public:
  static QueryPool& instance() {
    static QueryPool pool;
    return pool;
  }

  void submit(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
  }

  // Runs one queued task on the calling thread; false when none is queued.
  bool runOne() {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_tasks.empty()) return false;
      task = std::move(_tasks.front());
      _tasks.pop_front();
    }
    task();
    return true;
  }

 private:
  QueryPool() {
    const unsigned hw = std::thread::hardware_concurrency();
    // The caller works too: at most seven helpers for the at most eight children of the root.
    const unsigned count = std::max(1U, std::min(7U, hw > 1 ? hw - 1 : 1U));
    for (unsigned i = 0; i < count; ++i) _threads.emplace_back([this] { loop(); });
  }

  ~QueryPool() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stop = true;
    }
    _wake.notify_all();
    for (auto& t : _threads) t.join();
  }

  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _stop || !_tasks.empty(); });
        if (_tasks.empty()) return;
        task = std::move(_tasks.front());
        _tasks.pop_front();
      }
      task();
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _tasks;
  std::vector<std::thread> _threads;
  bool _stop{false};
};

// One parallel query: a result list per child, and a count of the tasks still running.
struct ParallelQuery {
  std::mutex mutex;
  std::condition_variable done;
  uint32_t pending{0};
  std::array<std::vector<const Model*>, 8> lists;
  std::array<std::exception_ptr, 8> errors;
};

}  // namespace

// --- OctreeInfo

void OctreeInfo::activate(Octree* resource) {
  _resource = resource;
  if (resource != nullptr) resource->initialize(*this);
}

void OctreeInfo::setEnabled(bool v) {
  if (_enabled == v) return;
  _enabled = v;
  if (_resource != nullptr && _resource->isEnabled() != v) _resource->setEnabled(v);
}

void OctreeInfo::setMinPos(const Vec3& v) {
  _minPos = v;
  if (_resource != nullptr) _resource->setMinPos(v);
}

void OctreeInfo::setMaxPos(const Vec3& v) {
  _maxPos = v;
  if (_resource != nullptr) _resource->setMaxPos(v);
}

void OctreeInfo::setDepth(uint32_t v) {
  _depth = v;
  if (_resource != nullptr) _resource->setMaxDepth(v);
}

// --- OctreeNode

OctreeNode::OctreeNode(Octree* owner, OctreeNode* parent, const Vec3& minPos, const Vec3& maxPos, uint32_t depth,
                       uint32_t index)
: _owner(owner), _parent(parent), _min(minPos), _max(maxPos), _depth(depth), _index(index) {}

OctreeNode::~OctreeNode() {
  for (auto*& child : _children) {
    delete child;
    child = nullptr;
  }
}

bool OctreeNode::hasChildren() const {
  return std::any_of(_children.begin(), _children.end(), [](const OctreeNode* c) { return c != nullptr; });
}

void OctreeNode::childBox(uint32_t index, Vec3* minPos, Vec3* maxPos) const {
  const Vec3 c = (_min + _max) * 0.5F;
  minPos->set((index & 1U) ? c.x : _min.x, (index & 2U) ? c.y : _min.y, (index & 4U) ? c.z : _min.z);
  maxPos->set((index & 1U) ? _max.x : c.x, (index & 2U) ? _max.y : c.y, (index & 4U) ? _max.z : c.z);
}

void OctreeNode::place(Model* model) {
  Vec3 mmin;
  Vec3 mmax;
  modelBox(model, &mmin, &mmax);
  const Vec3 mc = (mmin + mmax) * 0.5F;
  OctreeNode* node = this;
  while (node->_depth + 1 < node->_owner->_maxDepth) {
    const Vec3 nc = (node->_min + node->_max) * 0.5F;
    const uint32_t index = (mc.x >= nc.x ? 1U : 0U) | (mc.y >= nc.y ? 2U : 0U) | (mc.z >= nc.z ? 4U : 0U);
    Vec3 cmin;
    Vec3 cmax;
    node->childBox(index, &cmin, &cmax);
    const bool inside = mmin.x >= cmin.x && mmin.y >= cmin.y && mmin.z >= cmin.z && mmax.x <= cmax.x &&
                        mmax.y <= cmax.y && mmax.z <= cmax.z;
    if (!inside) break;
    if (node->_children[index] == nullptr) {
      node->_children[index] = new OctreeNode(node->_owner, node, cmin, cmax, node->_depth + 1, index);
    }
    node = node->_children[index];
  }
  OctreeNode* old = model->getOctreeNode();
  if (old == node) return;
  node->attach(model);
  if (old != nullptr) old->detach(model);
}

void OctreeNode::attach(Model* model) {
  _models.push_back(model);
  model->setOctreeNode(this);
}

void OctreeNode::deleteChild(uint32_t index) {
  delete _children[index];
  _children[index] = nullptr;
}

void OctreeNode::detach(Model* model) {
  auto it = std::find(_models.begin(), _models.end(), model);
  if (it != _models.end()) _models.erase(it);
  if (!_models.empty()) return;
  OctreeNode* node = this;
  while (!node->hasChildren() && node->_parent != nullptr) {
    OctreeNode* parent = node->_parent;
    parent->deleteChild(node->_index);  // deletes node
    if (!parent->_models.empty()) break;
    node = parent;
  }
}

void OctreeNode::collectModels(std::vector<Model*>& out) const {
  out.insert(out.end(), _models.begin(), _models.end());
  for (const OctreeNode* child : _children) {
    if (child != nullptr) child->collectModels(out);
  }
}

namespace {

// The per-model filter of a query. Candidates come from cells scattered in memory: the models (and then their
// nodes and boxes) a few places ahead are fetched while the current one is tested.
void filterModels(const Model* const* models, size_t count, const Camera* camera, const geometry::Frustum& frustum,
                  bool isShadow, std::vector<const Model*>& results) {
  constexpr size_t kAhead = 8;
  const uint32_t visibility = camera->getVisibility();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(models[i + kAhead]);
    if (i + kAhead / 2 < count) {
      const Model* next = models[i + kAhead / 2];
      __builtin_prefetch(next->getNode());
      __builtin_prefetch(next->getWorldBounds());
    }
    const Model* model = models[i];
    if (!model->isEnabled()) continue;
    const Node* node = model->getNode();
    const bool layerVisible =
        (node != nullptr && (node->getLayer() & ~visibility) == 0) || (model->getVisFlags() & visibility) != 0;
    if (!layerVisible) continue;
    const geometry::AABB* bounds = model->getWorldBounds();
    if (bounds == nullptr) continue;
    if (isShadow && !model->isCastShadow()) continue;
    if (!bounds->intersectsFrustum(frustum)) continue;
    results.push_back(model);
  }
}

}  // namespace

void OctreeNode::selectVisibleModels(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                     std::vector<const Model*>& results) const {
  filterModels(_models.data(), _models.size(), camera, frustum, isShadow, results);
}

void OctreeNode::queryVisibility(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                 std::vector<const Model*>& results) const {
  const Containment c = classify(_min, _max, frustum);
  if (c == Containment::OUTSIDE) return;
  // Two passes: the cells the frustum meets give their models in query order, then the models are tested
  // in that order (with their memory fetched ahead). The order of the results is the cell walk's.
  thread_local std::vector<const Model*> candidates;
  candidates.clear();
  gatherCandidates(frustum, c == Containment::INSIDE, candidates);
  filterModels(candidates.data(), candidates.size(), camera, frustum, isShadow, results);
}

void OctreeNode::gatherCandidates(const geometry::Frustum& frustum, bool inside,
                                  std::vector<const Model*>& candidates) const {
  if (!_models.empty()) candidates.insert(candidates.end(), _models.begin(), _models.end());
  // Which children the frustum meets, decided from this cell's box alone (a child's box is computed from
  // its parent's, the same values it was made with), so that cells it misses are never loaded; the ones it
  // meets are fetched together before the walk goes down the first.
  Containment kinds[8];
  for (uint32_t i = 0; i < 8; ++i) {
    const OctreeNode* child = _children[i];
    if (child == nullptr) {
      kinds[i] = Containment::OUTSIDE;
      continue;
    }
    if (inside) {
      kinds[i] = Containment::INSIDE;
    } else {
      Vec3 cmin;
      Vec3 cmax;
      childBox(i, &cmin, &cmax);
      kinds[i] = classify(cmin, cmax, frustum);
    }
    if (kinds[i] != Containment::OUTSIDE) __builtin_prefetch(child);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    if (kinds[i] != Containment::OUTSIDE) {
      _children[i]->gatherCandidates(frustum, kinds[i] == Containment::INSIDE, candidates);
    }
  }
}

void OctreeNode::queryVisibilityParallelly(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                           std::vector<const Model*>& results) const {
  if (boxMissesFrustum(_min, _max, frustum)) return;
  ParallelQuery query;
  for (const OctreeNode* child : _children) {
    if (child != nullptr) ++query.pending;
  }
  QueryPool& pool = QueryPool::instance();
  for (uint32_t i = 0; i < 8; ++i) {
    const OctreeNode* child = _children[i];
    if (child == nullptr) continue;
    pool.submit([&query, child, i, camera, &frustum, isShadow] {
      try {
        child->queryVisibility(camera, frustum, isShadow, query.lists[i]);
      } catch (...) {
        query.errors[i] = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(query.mutex);
      if (--query.pending == 0) query.done.notify_all();
    });
  }
  selectVisibleModels(camera, frustum, isShadow, results);
  // Help with queued work until this query's tasks are all done.
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(query.mutex);
      if (query.pending == 0) break;
    }
    if (pool.runOne()) continue;
    std::unique_lock<std::mutex> lock(query.mutex);
    query.done.wait(lock, [&query] { return query.pending == 0; });
    break;
  }
  for (uint32_t i = 0; i < 8; ++i) {
    if (query.errors[i]) std::rethrow_exception(query.errors[i]);
    results.insert(results.end(), query.lists[i].begin(), query.lists[i].end());
  }
}

// --- Octree

namespace {
// Octrees alive now: a render scene outliving its pipeline's scene data must not touch a freed tree.
std::mutex& liveMutex() {
  static std::mutex m;
  return m;
}
std::vector<const Octree*>& liveTrees() {
  static std::vector<const Octree*> trees;
  return trees;
}
}  // namespace

Octree::Octree() : _root(new OctreeNode(this, nullptr, Vec3::ZERO, Vec3::ZERO, 0, 0)) {
  std::lock_guard<std::mutex> lock(liveMutex());
  liveTrees().push_back(this);
}

Octree::~Octree() {
  {
    std::lock_guard<std::mutex> lock(liveMutex());
    auto& trees = liveTrees();
    trees.erase(std::remove(trees.begin(), trees.end(), this), trees.end());
  }
  // Models still held forget their cells, which go now.
  std::vector<Model*> held;
  _root->collectModels(held);
  for (Model* model : held) model->setOctreeNode(nullptr);
  delete _root;
}

bool Octree::isAlive(const Octree* tree) {
  if (tree == nullptr) return false;
  std::lock_guard<std::mutex> lock(liveMutex());
  const auto& trees = liveTrees();
  return std::find(trees.begin(), trees.end(), tree) != trees.end();
}

void Octree::resetRoot(const Vec3& minPos, const Vec3& maxPos) {
  delete _root;
  _root = new OctreeNode(this, nullptr, minPos, maxPos, 0, 0);
}

void Octree::initialize(const OctreeInfo& info) {
  _minPos = info.getMinPos();
  _maxPos = info.getMaxPos();
  _enabled = info.isEnabled();
  _maxDepth = std::max(info.getDepth(), 1U);
  _root->_min = _minPos - kRootMinMargin;
  _root->_max = _maxPos;
  _root->_depth = 0;
  _root->_index = 0;
}

void Octree::setMaxDepth(uint32_t depth) { _maxDepth = std::max(depth, 1U); }

bool Octree::isOutside(const Model* model) const {
  Vec3 mmin;
  Vec3 mmax;
  modelBox(model, &mmin, &mmax);
  const Vec3& rmin = _root->_min;
  const Vec3& rmax = _root->_max;
  return rmin.x > mmax.x || rmin.y > mmax.y || rmin.z > mmax.z || rmax.x < mmin.x || rmax.y < mmin.y ||
         rmax.z < mmin.z;
}

void Octree::insert(Model* model) {
  if (model == nullptr || model->getWorldBounds() == nullptr) return;
  if (isOutside(model)) {
    QN_LOGW(
        "Octree insert: model is outside of the scene bounding box, please modify DEFAULT_WORLD_MIN_POS and "
        "DEFAULT_WORLD_MAX_POS.");
    return;
  }
  if (model->getOctreeNode() == nullptr) ++_totalCount;
  _root->place(model);
}

void Octree::update(Model* model) { insert(model); }

void Octree::remove(Model* model) {
  if (model == nullptr) return;
  OctreeNode* node = model->getOctreeNode();
  if (node == nullptr) return;
  node->detach(model);
  model->setOctreeNode(nullptr);
  --_totalCount;
}

void Octree::resize(const Vec3& minPos, const Vec3& maxPos, uint32_t maxDepth) {
  const Vec3 rootMin = minPos - kRootMinMargin;
  if (_root->_min == rootMin && _root->_max == maxPos && maxDepth == _maxDepth) return;
  std::vector<Model*> models;
  _root->collectModels(models);
  resetRoot(rootMin, maxPos);
  _maxDepth = std::max(maxDepth, 1U);
  _totalCount = 0;
  for (Model* model : models) {
    model->setOctreeNode(nullptr);
    insert(model);
  }
}

void Octree::queryVisibility(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                             std::vector<const Model*>& results) const {
  if (camera == nullptr) return;
  if (_totalCount <= OCTREE_PARALLEL_QUERY_THRESHOLD) {
    _root->queryVisibility(camera, frustum, isShadow, results);
  } else {
    _root->queryVisibilityParallelly(camera, frustum, isShadow, results);
  }
}

}  // namespace scene
}  // namespace qn
