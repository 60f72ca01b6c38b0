/*
 * Sorts models into nested boxes by their world bounds and finds the ones a frustum may see. An
 * insertion descends from the root node to the cell that fits the model, and changes to a node's
 * models or children are mirrored into a flat array of cell records, so nodes serve edits while
 * records serve queries. A query turns the frustum into Planes, walks the records to gather
 * candidates, then filters them on the calling thread or in slices shared with a worker pool.
 * Nodes refer to records through handles, because records move when the array is laid out again.
 * Edits take no lock, so callers must keep them apart from queries and from one another.
 */
#include "scene/Octree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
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

// Added below the minimum corner only: with the default bounds the root box runs from -1034 to
// 1024 on each axis.
const Vec3 kRootMinMargin{10.F, 10.F, 10.F};

// Candidates tested per slice of a parallel query, and the fewest candidates worth splitting: below that
// (10,000 models with a tenth visible give about 2,000), waking workers costs more than the slices save.
constexpr size_t kSliceSize = 256;
constexpr size_t kParallelMinCandidates = 3072;

// Needs a model with world bounds, as the pointer is not tested here; insert makes that check
// before isOutside and place rely on it.
void modelBox(const Model* model, Vec3* mmin, Vec3* mmax) {
  const geometry::AABB* b = model->getWorldBounds();
  *mmin = b->center - b->halfExtents;
  *mmax = b->center + b->halfExtents;
}

// PARTIAL means only that no single plane rejects the box. A box near a frustum corner can get it
// while lying wholly outside, which costs extra tests but loses no model.
enum class Containment { OUTSIDE, PARTIAL, INSIDE };

// The workers of the parallel query: created once, on first use, and joined at exit.
class QueryPool {
 public:
  static QueryPool& instance() {
    // A function-local static is built under the language's own guard, so two threads making the
    // first parallel query still get one pool.
    static QueryPool pool;
    return pool;
  }

  size_t size() const { return _threads.size(); }

  void submit(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _tasks.push_back(std::move(task));
    }
    // Notifying after the lock is released lets the woken worker take the mutex without waiting
    // for this thread.
    _wake.notify_one();
  }

 private:
  QueryPool() {
    // hardware_concurrency may return 0 when the count is unknown. Both 0 and 1 give one worker, 4
    // gives three, and 8 or more gives seven.
    const unsigned hw = std::thread::hardware_concurrency();
    // The caller works too.
    const unsigned count = std::max(1U, std::min(7U, hw > 1 ? hw - 1 : 1U));
    // Threads start in the constructor body, when every member, _stop included, is already
    // initialised, so loop never sees a half-built pool.
    for (unsigned i = 0; i < count; ++i) _threads.emplace_back([this] { loop(); });
  }

  ~QueryPool() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      // Set under the mutex so that a worker between testing the wait condition and going to sleep
      // cannot miss the notification that follows.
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
        // Waking with an empty queue means _stop is set. Testing the queue rather than the flag
        // makes workers finish the queued tasks before they exit.
        if (_tasks.empty()) return;
        task = std::move(_tasks.front());
        _tasks.pop_front();
      }
      // Runs outside the lock so that the other workers can fetch tasks meanwhile. The task object
      // dies at the end of this pass, which drops its hold on the shared query state before the
      // next wait.
      task();
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _tasks;
  std::vector<std::thread> _threads;
  bool _stop{false};
};

}  // namespace

// The frustum's planes copied out of their shape objects, with the normals' absolute values ready. The box
// test is AABB::intersectsFrustum's, operation for operation, so both give the same answer for every box.
struct Octree::Planes {
  // Eight lanes, the last two neutral (zero normal, distance -inf: never behind, never cut), so that the
  // plane loops have no early exit and no branch to mispredict.
  static constexpr size_t kLanes = 8;
  float nx[kLanes];
  float ny[kLanes];
  float nz[kLanes];
  float ax[kLanes];
  float ay[kLanes];
  float az[kLanes];
  float d[kLanes];

  explicit Planes(const geometry::Frustum& frustum) {
    for (size_t i = 0; i < kLanes; ++i) {
      if (i < 6) {
        const geometry::Plane& p = *frustum.planes[i];
        nx[i] = p.n.x;
        ny[i] = p.n.y;
        nz[i] = p.n.z;
        d[i] = p.d;
      } else {
        nx[i] = ny[i] = nz[i] = 0.F;
        // With a zero normal both sums in the tests are 0, and 0 < -infinity is false, so these
        // lanes set neither flag.
        d[i] = -std::numeric_limits<float>::infinity();
      }
      // The absolute normal gives the box's reach along the plane's normal as a plain dot product
      // with its half extents.
      ax[i] = std::fabs(nx[i]);
      ay[i] = std::fabs(ny[i]);
      az[i] = std::fabs(nz[i]);
    }
  }

  // Outside when the box lies behind one plane, inside when it lies in front of all six (then no cell below
  // needs the test).
  Containment classify(const Vec3& minPos, const Vec3& maxPos) const {
    const Vec3 c = (minPos + maxPos) * 0.5F;
    const Vec3 h = (maxPos - minPos) * 0.5F;
    int behind = 0;
    int cut = 0;
    for (size_t i = 0; i < kLanes; ++i) {
      // r is the box's reach along the normal and s its centre's position on it. For a box centred
      // at 0 with half extent 1 and the plane n = (1,0,0): d = 2 gives 0 + 1 < 2, so it is behind;
      // d = 0.5 gives only 0 - 1 < 0.5, so it is cut; d = -3 gives neither, so it is in front. A
      // box that just touches a plane from behind is not rejected.
      const float r = h.x * ax[i] + h.y * ay[i] + h.z * az[i];
      const float s = nx[i] * c.x + ny[i] * c.y + nz[i] * c.z;
      behind |= static_cast<int>(s + r < d[i]);
      cut |= static_cast<int>(s - r < d[i]);
    }
    if (behind != 0) return Containment::OUTSIDE;
    return cut != 0 ? Containment::PARTIAL : Containment::INSIDE;
  }

  // The same rejection as in classify, without the cut test, since a single model is either kept
  // or dropped.
  bool meets(const geometry::AABB& box) const {
    const Vec3& c = box.center;
    const Vec3& h = box.halfExtents;
    int behind = 0;
    for (size_t i = 0; i < kLanes; ++i) {
      const float r = h.x * ax[i] + h.y * ay[i] + h.z * az[i];
      const float s = nx[i] * c.x + ny[i] * c.y + nz[i] * c.z;
      behind |= static_cast<int>(s + r < d[i]);
    }
    return behind == 0;
  }
};

// --- OctreeInfo

void OctreeInfo::activate(Octree* resource) {
  // The pointer is borrowed, and nothing here deletes it. Passing null detaches the settings,
  // after which the setters only store their values.
  _resource = resource;
  if (resource != nullptr) resource->initialize(*this);
}

void OctreeInfo::setEnabled(bool v) {
  if (_enabled == v) return;
  _enabled = v;
  if (_resource != nullptr && _resource->isEnabled() != v) _resource->setEnabled(v);
}

// The tree keeps this value apart from its root node's box, which is what insertion and queries
// read; Octree::resize is the call that moves that box.
void OctreeInfo::setMinPos(const Vec3& v) {
  _minPos = v;
  if (_resource != nullptr) _resource->setMinPos(v);
}

void OctreeInfo::setMaxPos(const Vec3& v) {
  _maxPos = v;
  if (_resource != nullptr) _resource->setMaxPos(v);
}

void OctreeInfo::setDepth(uint32_t v) {
  // The value is kept as given, while the tree raises it to at least 1: after setDepth(0),
  // getDepth here returns 0 and the tree's getMaxDepth returns 1.
  _depth = v;
  if (_resource != nullptr) _resource->setMaxDepth(v);
}

// --- OctreeNode

OctreeNode::OctreeNode(Octree* owner, OctreeNode* parent, const Vec3& minPos, const Vec3& maxPos, uint32_t depth,
                       uint32_t index)
: _owner(owner), _parent(parent), _min(minPos), _max(maxPos), _depth(depth), _index(index) {
  // A node without a tree gets no cell record and can only test its own models.
  if (_owner == nullptr) return;
  _cell = _owner->allocCell();
  if (_parent != nullptr && _index < 8) {
    // Fetched after allocCell, which may grow the cell array and would leave an earlier reference
    // dangling.
    Octree::Cell& parentCell = _owner->cellOf(_parent);
    parentCell.children[_index] = _owner->_cellAt[_cell];
    parentCell.childMask = static_cast<uint8_t>(parentCell.childMask | (1U << _index));
  }
}

OctreeNode::~OctreeNode() {
  // Children go first because each child's destructor clears its link in this node's record, which
  // must still belong to this node then.
  for (auto*& child : _children) {
    delete child;
    child = nullptr;
  }
  if (_owner == nullptr) return;
  if (_parent != nullptr && _index < 8) {
    Octree::Cell& parentCell = _owner->cellOf(_parent);
    // The link is cleared only if it still points to this node's record, so a link to another cell
    // would be left alone.
    if (parentCell.children[_index] == _owner->_cellAt[_cell]) {
      parentCell.children[_index] = Octree::kNoCell;
      parentCell.childMask = static_cast<uint8_t>(parentCell.childMask & ~(1U << _index));
    }
  }
  _owner->freeCell(_cell);
}

bool OctreeNode::hasChildren() const {
  return std::any_of(_children.begin(), _children.end(), [](const OctreeNode* c) { return c != nullptr; });
}

void OctreeNode::childBox(uint32_t index, Vec3* minPos, Vec3* maxPos) const {
  // Octree::gather repeats this arithmetic instead of storing boxes, so the two must stay
  // identical. For a box from 0 to 8 on each axis, index 5 (binary 101) gives the corners (4,0,4)
  // and (8,4,8).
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
  // The root has depth 0, so a maximum of 8 allows depths 0 to 7, and a maximum of 1 keeps every
  // model in the root.
  while (node->_depth + 1 < node->_owner->_maxDepth) {
    const Vec3 nc = (node->_min + node->_max) * 0.5F;
    // Only the octant holding the box's centre can hold the whole box, so one child is tested
    // instead of eight. A centre exactly on the dividing plane goes to the upper half.
    const uint32_t index = (mc.x >= nc.x ? 1U : 0U) | (mc.y >= nc.y ? 2U : 0U) | (mc.z >= nc.z ? 4U : 0U);
    Vec3 cmin;
    Vec3 cmax;
    node->childBox(index, &cmin, &cmax);
    const bool inside = mmin.x >= cmin.x && mmin.y >= cmin.y && mmin.z >= cmin.z && mmax.x <= cmax.x &&
                        mmax.y <= cmax.y && mmax.z <= cmax.z;
    // A box that crosses a dividing plane stays here: in a cell from 0 to 8, a model from 3 to 5
    // has centre 4, picks the half from 4 to 8, and fails because 3 < 4.
    if (!inside) break;
    if (node->_children[index] == nullptr) {
      // Created only once the model is known to fit, so the descent leaves no unused child behind.
      node->_children[index] = new OctreeNode(node->_owner, node, cmin, cmax, node->_depth + 1, index);
    }
    node = node->_children[index];
  }
  OctreeNode* old = model->getOctreeNode();
  // A model that moved within its cell needs no list or record change, as the query reads its
  // bounds from the model itself.
  if (old == node) return;
  // Attach must come before detach. When a model moves up from a descendant into an otherwise
  // empty ancestor, detaching first would prune the path through that ancestor and delete the node
  // about to be used.
  node->attach(model);
  if (old != nullptr) old->detach(model);
}

// Must run after every change to _models: push_back may move the vector's storage, and the record
// holds a raw pointer into it.
void OctreeNode::syncCell() {
  if (_owner == nullptr) return;
  Octree::Cell& cell = _owner->cellOf(this);
  cell.count = static_cast<uint32_t>(_models.size());
  cell.models = _models.data();
  cell.first = _models.empty() ? nullptr : _models.front();
}

void OctreeNode::attach(Model* model) {
  _models.push_back(model);
  syncCell();
  // The back pointer now names the new node. detach leaves it alone, which is why place can detach
  // from the old node afterwards.
  model->setOctreeNode(this);
}

void OctreeNode::deleteChild(uint32_t index) {
  // The child's destructor unlinks the cell record, so only the node pointer is left to clear
  // here.
  delete _children[index];
  _children[index] = nullptr;
}

void OctreeNode::detach(Model* model) {
  auto it = std::find(_models.begin(), _models.end(), model);
  if (it != _models.end()) {
    _models.erase(it);
    syncCell();
  }
  if (!_models.empty()) return;
  OctreeNode* node = this;
  // Climbs while the node at hand is empty and childless. The root has no parent and is therefore
  // never deleted.
  while (!node->hasChildren() && node->_parent != nullptr) {
    OctreeNode* parent = node->_parent;
    // The first round may delete the very object this method runs on, so from here on only the
    // local parent pointer is used.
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

void OctreeNode::selectVisibleModels(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                     std::vector<const Model*>& results) const {
  if (camera == nullptr || _models.empty()) return;
  const Octree::Planes planes(frustum);
  // Results already in the vector are kept: space for the largest possible outcome is added after
  // them, filled from the front, then trimmed to the number written.
  const size_t base = results.size();
  results.resize(base + _models.size());
  results.resize(base + Octree::filter(_models.data(), _models.size(), camera->getVisibility(), planes, isShadow,
                                       results.data() + base));
}

void OctreeNode::queryVisibility(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                 std::vector<const Model*>& results) const {
  if (_owner == nullptr) {
    selectVisibleModels(camera, frustum, isShadow, results);
    return;
  }
  _owner->queryFrom(this, camera, frustum, isShadow, false, results);
}

void OctreeNode::queryVisibilityParallelly(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                           std::vector<const Model*>& results) const {
  if (_owner == nullptr) {
    selectVisibleModels(camera, frustum, isShadow, results);
    return;
  }
  // Skips the tree-size test of Octree::queryVisibility, but queryFrom still filters serially when
  // there are too few candidates.
  _owner->queryFrom(this, camera, frustum, isShadow, true, results);
}

// --- Octree

namespace {
// Octrees alive now: a render scene outliving its pipeline's scene data must not touch a freed tree.
std::mutex& liveMutex() {
  // Built on first use, so trees created during static initialisation find the mutex and the list
  // ready.
  static std::mutex m;
  return m;
}
std::vector<const Octree*>& liveTrees() {
  static std::vector<const Octree*> trees;
  return trees;
}

// The state of one parallel filter, shared with the workers it woke: one that starts after the query is over
// finds no slice left and touches nothing else.
struct ParallelFilter {
  std::atomic<uint32_t> next{0};
  std::atomic<uint32_t> done{0};
  uint32_t slices{0};
  size_t total{0};
  const Model* const* in{nullptr};
  const Model** out{nullptr};
  uint32_t* counts{nullptr};
  std::mutex mutex;
  std::condition_variable finished;
  std::function<size_t(const Model* const*, size_t, const Model**)> test;

  // Run by the caller and the workers alike until the slices run out. Each slice writes its own
  // range of out and its own count, so the results need no lock.
  void work() {
    for (;;) {
      // Relaxed order is enough, since the counter only has to hand each slice number to one
      // thread; finished work is published through done.
      const uint32_t slice = next.fetch_add(1, std::memory_order_relaxed);
      if (slice >= slices) return;
      const size_t begin = static_cast<size_t>(slice) * kSliceSize;
      // The last slice may be short: 3,100 candidates make 13 slices, the last starting at 3,072
      // with 28 models.
      const size_t count = std::min(kSliceSize, total - begin);
      counts[slice] = static_cast<uint32_t>(test(in + begin, count, out + begin));
      // Counted after the slice's results are written, so a thread that reads the full count with
      // acquire order also sees all those results.
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == slices) {
        // Holding the mutex keeps this notification from falling between the caller's test of the
        // count and its sleep, which would leave the caller waiting forever.
        std::lock_guard<std::mutex> lock(mutex);
        finished.notify_all();
      }
    }
  }
};
}  // namespace

// The root allocates its cell during this initialisation, which works because the cell arrays are
// declared before _root. Until initialize runs, the root box is the single point at the origin, so
// insert refuses models that do not touch it.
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
  // Deleted in the body, while the cell arrays still exist, because each node's destructor writes
  // to them.
  delete _root;
}

// Only compares addresses and never dereferences, so a pointer to a destroyed tree may be passed.
// The lock is released on return, so the answer lasts only while no other thread destroys the
// tree.
bool Octree::isAlive(const Octree* tree) {
  if (tree == nullptr) return false;
  std::lock_guard<std::mutex> lock(liveMutex());
  const auto& trees = liveTrees();
  return std::find(trees.begin(), trees.end(), tree) != trees.end();
}

// Position and handle are recycled separately, as a layout pass changes positions but leaves
// handles alone. Growing _cells here invalidates references to cells.
uint32_t Octree::allocCell() {
  uint32_t pos;
  if (!_freeCells.empty()) {
    pos = _freeCells.back();
    _freeCells.pop_back();
  } else {
    pos = static_cast<uint32_t>(_cells.size());
    _cells.emplace_back();
  }
  uint32_t handle;
  if (!_freeHandles.empty()) {
    handle = _freeHandles.back();
    _freeHandles.pop_back();
  } else {
    handle = static_cast<uint32_t>(_cellAt.size());
    _cellAt.push_back(0);
  }
  _cellAt[handle] = pos;
  Cell& cell = _cells[pos];
  cell.children.fill(kNoCell);
  cell.first = nullptr;
  cell.models = nullptr;
  cell.count = 0;
  cell.handle = handle;
  cell.childMask = 0;
  ++_cellsSinceLayout;
  return handle;
}

// The record keeps its old contents until reused; the node's destructor has already unlinked it
// from its parent.
void Octree::freeCell(uint32_t handle) {
  _freeCells.push_back(_cellAt[handle]);
  _freeHandles.push_back(handle);
}

// Laying the array out costs about as much as walking it once; doing so only after a quarter of the live
// cells were made keeps that a small constant per cell made.
void Octree::relayoutIfDue() {
  const size_t live = _cells.size() - _freeCells.size();
  // With 1,000 live cells this waits for 250 new ones; below 256 live cells the floor of 64
  // applies, so small trees are not laid out on nearly every insertion.
  if (_cellsSinceLayout >= std::max<size_t>(live / 4, 64)) relayout();
}

// Copies the reachable records into a new array in walk order and rewrites the links and handles.
// It moves every record, so no Cell reference or position may be held across it.
void Octree::relayout() {
  _cellsSinceLayout = 0;
  const size_t live = _cells.size() - _freeCells.size();
  std::vector<uint32_t> order;
  order.reserve(live);
  std::vector<uint32_t> pending{_cellAt[_root->_cell]};
  while (!pending.empty()) {
    const uint32_t pos = pending.back();
    pending.pop_back();
    order.push_back(pos);
    const Cell& cell = _cells[pos];
    // Pushed from 7 down to 0 so that child 0 is popped first, which gives the same order as the
    // query's walk.
    for (uint32_t i = 8; i-- > 0;) {
      if (cell.children[i] != kNoCell) pending.push_back(cell.children[i]);
    }
  }
  // Maps old positions to new ones. It is completed before any link is rewritten, because a parent
  // comes before its children in the new order.
  std::vector<uint32_t> moved(_cells.size(), kNoCell);
  for (size_t k = 0; k < order.size(); ++k) moved[order[k]] = static_cast<uint32_t>(k);
  std::vector<Cell> next(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    Cell& cell = next[k];
    cell = _cells[order[k]];
    for (uint32_t& child : cell.children) {
      if (child != kNoCell) child = moved[child];
    }
    _cellAt[cell.handle] = static_cast<uint32_t>(k);
  }
  _cells.swap(next);
  // The new array has no holes, so the old free positions mean nothing now. Free handles remain
  // valid, as handles did not change.
  _freeCells.clear();
}

void Octree::resetRoot(const Vec3& minPos, const Vec3& maxPos) {
  // Models are not told that their nodes are gone, so the caller must collect them first and reset
  // their node pointers afterwards.
  delete _root;
  // Every cell is free now: start the arrays afresh.
  _cells.clear();
  _freeCells.clear();
  _cellAt.clear();
  _freeHandles.clear();
  _cellsSinceLayout = 0;
  _root = new OctreeNode(this, nullptr, minPos, maxPos, 0, 0);
}

void Octree::initialize(const OctreeInfo& info) {
  _minPos = info.getMinPos();
  _maxPos = info.getMaxPos();
  _enabled = info.isEnabled();
  _maxDepth = std::max(info.getDepth(), 1U);
  // Writes into the existing root, so models and child cells already present keep their places and
  // their boxes.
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
  // Strict comparisons refuse only a box wholly outside; touching counts as inside. A model
  // sticking out of the root box is accepted and stays in the root cell, since no child box could
  // hold it.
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
  // Counted only when it has no node yet, so update, which runs this same path, leaves the total
  // unchanged.
  if (model->getOctreeNode() == nullptr) ++_totalCount;
  _root->place(model);
  // Done after placement has finished, since the layout moves the records.
  relayoutIfDue();
}

void Octree::update(Model* model) { insert(model); }

void Octree::remove(Model* model) {
  if (model == nullptr) return;
  OctreeNode* node = model->getOctreeNode();
  // Also makes a second remove of the same model harmless to the count.
  if (node == nullptr) return;
  node->detach(model);
  // detach may have deleted the node, so only the model is touched from here on.
  model->setOctreeNode(nullptr);
  --_totalCount;
  relayoutIfDue();
}

void Octree::resize(const Vec3& minPos, const Vec3& maxPos, uint32_t maxDepth) {
  const Vec3 rootMin = minPos - kRootMinMargin;
  if (_root->_min == rootMin && _root->_max == maxPos && maxDepth == _maxDepth) return;
  std::vector<Model*> models;
  _root->collectModels(models);
  resetRoot(rootMin, maxPos);
  // Set before the models go back in, because place reads it to limit the descent.
  _maxDepth = std::max(maxDepth, 1U);
  _totalCount = 0;
  for (Model* model : models) {
    // The old node is already deleted. Clearing the pointer keeps place from detaching from it and
    // lets insert count the model again. A model outside the new bounds ends up with no node and
    // is not counted.
    model->setOctreeNode(nullptr);
    insert(model);
  }
}

namespace {
// A cell with one model is served from its record alone, without reading the separate model array.
void appendCellModels(const Model* first, const Model* const* models, uint32_t count,
                      std::vector<const Model*>& out) {
  if (count == 1) {
    out.push_back(first);
  } else if (count > 1) {
    out.insert(out.end(), models, models + count);
  }
}
}  // namespace

void Octree::gatherAll(uint32_t cell, std::vector<const Model*>& out) const {
  const Cell& c = _cells[cell];
  appendCellModels(c.first, c.models, c.count, out);
  // m &= m - 1 clears the lowest set bit, so a mask of 00100101 visits children 0, 2 and 5. All
  // children are requested before the first descent, giving the later ones time to arrive.
  for (unsigned m = c.childMask; m != 0; m &= m - 1) __builtin_prefetch(&_cells[c.children[__builtin_ctz(m)]]);
  for (unsigned m = c.childMask; m != 0; m &= m - 1) gatherAll(c.children[__builtin_ctz(m)], out);
}

void Octree::gather(uint32_t cell, const Vec3& minPos, const Vec3& maxPos, const Planes& planes,
                    std::vector<const Model*>& out) const {
  const Cell& c = _cells[cell];
  appendCellModels(c.first, c.models, c.count, out);
  // Which children the frustum meets, decided from this cell's box alone (a child's box is computed from its
  // parent's, the same values it was made with), so that cells it misses are never loaded; the ones it meets
  // are fetched together before the walk goes down the first.
  const Vec3 mid = (minPos + maxPos) * 0.5F;
  // Two masks remember the verdicts, so the second loop visits the children in index order
  // whatever their kind, and the result order does not depend on the camera.
  unsigned inside = 0;
  unsigned partial = 0;
  for (unsigned m = c.childMask; m != 0; m &= m - 1) {
    const unsigned i = __builtin_ctz(m);
    const Vec3 cmin((i & 1U) ? mid.x : minPos.x, (i & 2U) ? mid.y : minPos.y, (i & 4U) ? mid.z : minPos.z);
    const Vec3 cmax((i & 1U) ? maxPos.x : mid.x, (i & 2U) ? maxPos.y : mid.y, (i & 4U) ? maxPos.z : mid.z);
    const Containment kind = planes.classify(cmin, cmax);
    if (kind == Containment::OUTSIDE) continue;
    (kind == Containment::INSIDE ? inside : partial) |= 1U << i;
    __builtin_prefetch(&_cells[c.children[i]]);
  }
  for (unsigned m = inside | partial; m != 0; m &= m - 1) {
    const unsigned i = __builtin_ctz(m);
    if ((inside & (1U << i)) != 0) {
      // A cell wholly inside contains only cells that are inside too, so its subtree needs no more
      // plane tests.
      gatherAll(c.children[i], out);
    } else {
      // Computed again rather than stored, because the first loop keeps only two bits for each
      // child.
      const Vec3 cmin((i & 1U) ? mid.x : minPos.x, (i & 2U) ? mid.y : minPos.y, (i & 4U) ? mid.z : minPos.z);
      const Vec3 cmax((i & 1U) ? maxPos.x : mid.x, (i & 2U) ? maxPos.y : mid.y, (i & 4U) ? maxPos.z : mid.z);
      gather(c.children[i], cmin, cmax, planes, out);
    }
  }
}

// Candidates come from cells scattered in memory: the models (and then their nodes and boxes) a few places
// ahead are fetched while the current one is tested. The checks are those of brute-force culling; the
// model's own flags and its box come first, so that a model they reject never loads its node.
size_t Octree::filter(const Model* const* models, size_t count, uint32_t visibility, const Planes& planes,
                      bool isShadow, const Model** out) {
  constexpr size_t kAhead = 16;
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(models[i + kAhead]);
    // Reading a model's node and bounds pointers needs the model itself, so they are fetched at
    // half the distance, eight steps after the model was requested.
    if (i + kAhead / 2 < count) {
      const Model* next = models[i + kAhead / 2];
      __builtin_prefetch(next->getNode());
      __builtin_prefetch(next->getWorldBounds());
    }
    const Model* model = models[i];
    if (!model->isEnabled()) continue;
    if (isShadow && !model->isCastShadow()) continue;
    const geometry::AABB* bounds = model->getWorldBounds();
    if (bounds == nullptr || !planes.meets(*bounds)) continue;
    // A model passes when its flags share a bit with the camera's mask, or failing that, when its
    // node's layer has no bit outside the mask. With mask 0110, layer 0010 passes and layer 1010
    // does not. A missing node matters only in the second case.
    if ((model->getVisFlags() & visibility) == 0) {
      const Node* node = model->getNode();
      if (node == nullptr || (node->getLayer() & ~visibility) != 0) continue;
    }
    out[written++] = model;
  }
  return written;
}

void Octree::filterParallel(const std::vector<const Model*>& candidates, uint32_t visibility,
                            const Planes& planes, bool isShadow, std::vector<const Model*>& results) {
  // Kept for each calling thread to reuse its memory. Workers get raw pointers to these buffers
  // through the shared state, since naming the variables in a worker would reach that worker's own
  // copies.
  thread_local std::vector<const Model*> passed;
  thread_local std::vector<uint32_t> counts;
  const size_t total = candidates.size();
  const auto slices = static_cast<uint32_t>((total + kSliceSize - 1) / kSliceSize);
  passed.resize(total);
  counts.assign(slices, 0);
  // Shared ownership, because a worker may pick up its task after this call has returned and must
  // still find the slice counter.
  auto state = std::make_shared<ParallelFilter>();
  state->slices = slices;
  state->total = total;
  state->in = candidates.data();
  state->out = passed.data();
  state->counts = counts.data();
  // Points to the caller's planes, which outlive every use: they are read only while testing a
  // claimed slice, and this call waits for all slices.
  const Planes* shared = &planes;
  state->test = [visibility, shared, isShadow](const Model* const* in, size_t count, const Model** out) {
    return filter(in, count, visibility, *shared, isShadow, out);
  };
  QueryPool& pool = QueryPool::instance();
  // One slice is left for the calling thread: 3,072 candidates make 12 slices and ask for at most
  // 11 helpers.
  const size_t helpers = std::min<size_t>(slices - 1, pool.size());
  for (size_t i = 0; i < helpers; ++i) {
    try {
      pool.submit([state] { state->work(); });
    } catch (...) {
      break;  // out of memory for the queue: the calling thread tests the slices no worker takes
    }
  }
  // The calling thread takes slices too, so the query finishes even when no worker is free.
  state->work();
  // The counter running out means only that every slice was claimed; workers may still be testing
  // theirs.
  if (state->done.load(std::memory_order_acquire) != slices) {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->finished.wait(lock, [&state, slices] { return state->done.load(std::memory_order_acquire) == slices; });
  }
  // Each slice's survivors sit at the front of its own range. Joining the ranges by slice number
  // restores the candidates' order, whichever thread finished first.
  for (uint32_t i = 0; i < slices; ++i) {
    const auto* begin = passed.data() + static_cast<size_t>(i) * kSliceSize;
    results.insert(results.end(), begin, begin + counts[i]);
  }
}

void Octree::queryFrom(const OctreeNode* node, const Camera* camera, const geometry::Frustum& frustum,
                       bool isShadow, bool parallel, std::vector<const Model*>& results) const {
  if (camera == nullptr) return;
  const Planes planes(frustum);
  const Containment c = planes.classify(node->_min, node->_max);
  if (c == Containment::OUTSIDE) return;
  // Two passes: the cells the frustum meets give their models in query order, then the models are tested in
  // that order. The order of the results is the cell walk's.
  thread_local std::vector<const Model*> candidates;
  candidates.clear();
  // The handle is resolved once here; from then on the walk follows positions stored in the
  // records.
  const uint32_t start = _cellAt[node->_cell];
  if (c == Containment::INSIDE) {
    gatherAll(start, candidates);
  } else {
    gather(start, node->_min, node->_max, planes, candidates);
  }
  const uint32_t visibility = camera->getVisibility();
  // Judged by the candidates actually gathered, so a large tree seen through a narrow frustum is
  // still filtered serially.
  if (parallel && candidates.size() >= kParallelMinCandidates) {
    filterParallel(candidates, visibility, planes, isShadow, results);
    return;
  }
  const size_t base = results.size();
  results.resize(base + candidates.size());
  results.resize(base + filter(candidates.data(), candidates.size(), visibility, planes, isShadow,
                               results.data() + base));
}

void Octree::queryVisibility(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                             std::vector<const Model*>& results) const {
  if (camera == nullptr) return;
  // A first gate on tree size only: a tree of 2,000 inserted models passes it, yet cannot supply
  // the 3,072 candidates that queryFrom wants before it splits the work.
  queryFrom(_root, camera, frustum, isShadow, _totalCount > OCTREE_PARALLEL_QUERY_THRESHOLD, results);
}

}  // namespace scene
}  // namespace qn
