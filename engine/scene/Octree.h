#pragma once
// The octree: the optional spatial index of the models of the render scenes of one pipeline. The render
// scene inserts, re-places and removes its models while the tree is enabled; culling asks it for the models
// a frustum can see and skips whole subtrees whose cell misses the frustum. A model sits in the deepest cell
// whose box holds its whole world box. Each cell also has a compact record (child links as indices, its model
// list) in one array of the tree, which is all the query walks. Large trees (more than 1,024 models) are
// queried in parallel: the cell walk gathers the candidates in order, and when there are enough of them a small
// pool of worker threads tests slices of them beside the calling thread; the results keep the serial order.
// OctreeInfo holds a scene's serialised settings and drives the pipeline's octree once activated.
#include <array>
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "math/Vec3.h"

namespace qn {

namespace geometry {
class Frustum;
}

namespace scene {

class Camera;
class Model;
class Octree;

// The default corners of a scene's octree bounds.
extern const Vec3 DEFAULT_WORLD_MIN_POS;
extern const Vec3 DEFAULT_WORLD_MAX_POS;
constexpr uint32_t DEFAULT_OCTREE_DEPTH = 8;
// Trees holding more models than this are queried in parallel.
constexpr uint32_t OCTREE_PARALLEL_QUERY_THRESHOLD = 1024;

class OctreeInfo : public RefCounted {
 public:
  OctreeInfo() = default;
  ~OctreeInfo() override = default;

  // Attaches the pipeline's octree and initialises it from these settings.
  void activate(Octree* resource);
  Octree* getResource() const { return _resource; }

  // Setters forward to the attached octree; they neither rebuild the tree nor move its root box.
  void setEnabled(bool v);
  bool isEnabled() const { return _enabled; }
  void setMinPos(const Vec3& v);
  const Vec3& getMinPos() const { return _minPos; }
  void setMaxPos(const Vec3& v);
  const Vec3& getMaxPos() const { return _maxPos; }
  void setDepth(uint32_t v);
  uint32_t getDepth() const { return _depth; }
  // The stored settings themselves, written without reaching the resource (the serialised raw fields).
  bool& enabledField() { return _enabled; }
  Vec3& minPosField() { return _minPos; }
  Vec3& maxPosField() { return _maxPos; }
  uint32_t& depthField() { return _depth; }

 private:
  bool _enabled{false};
  Vec3 _minPos{DEFAULT_WORLD_MIN_POS};
  Vec3 _maxPos{DEFAULT_WORLD_MAX_POS};
  uint32_t _depth{DEFAULT_OCTREE_DEPTH};
  Octree* _resource{nullptr};
};

// One cell. Octant i is the upper half in x when bit 0 is set, in y for bit 1, in z for bit 2.
class OctreeNode final {
 public:
  OctreeNode(Octree* owner, OctreeNode* parent, const Vec3& minPos, const Vec3& maxPos, uint32_t depth,
             uint32_t index);
  ~OctreeNode();
  OctreeNode(const OctreeNode&) = delete;
  OctreeNode& operator=(const OctreeNode&) = delete;

  // Descends to the deepest cell holding the whole model and moves the model there.
  void place(Model* model);
  void attach(Model* model);
  // Erases the model and prunes cells left empty and childless up to the first cell with models.
  void detach(Model* model);
  // Depth first: this cell's models, then children 0 to 7.
  void collectModels(std::vector<Model*>& out) const;
  void childBox(uint32_t index, Vec3* minPos, Vec3* maxPos) const;
  void queryVisibility(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                       std::vector<const Model*>& results) const;
  void queryVisibilityParallelly(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                                 std::vector<const Model*>& results) const;
  void selectVisibleModels(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                           std::vector<const Model*>& results) const;

  OctreeNode* getParent() const { return _parent; }
  OctreeNode* getChild(uint32_t index) const { return index < 8 ? _children[index] : nullptr; }
  const std::vector<Model*>& getModels() const { return _models; }
  const Vec3& getMin() const { return _min; }
  const Vec3& getMax() const { return _max; }
  uint32_t getDepth() const { return _depth; }
  uint32_t getIndex() const { return _index; }
  bool hasChildren() const;

 private:
  friend class Octree;
  void deleteChild(uint32_t index);
  // Mirrors the model list into the cell record.
  void syncCell();

  Octree* _owner{nullptr};
  OctreeNode* _parent{nullptr};
  std::array<OctreeNode*, 8> _children{};
  std::vector<Model*> _models;
  Vec3 _min;
  Vec3 _max;
  uint32_t _depth{0};
  uint32_t _index{0};
  uint32_t _cell{0};  // the handle of its record in the owner's cell array
};

class Octree final {
 public:
  Octree();
  ~Octree();
  Octree(const Octree&) = delete;
  Octree& operator=(const Octree&) = delete;

  // Bounds, depth and enabled flag from the info; models already held are not re-placed.
  void initialize(const OctreeInfo& info);
  void setEnabled(bool v) { _enabled = v; }
  bool isEnabled() const { return _enabled; }
  void setMinPos(const Vec3& v) { _minPos = v; }
  const Vec3& getMinPos() const { return _minPos; }
  void setMaxPos(const Vec3& v) { _maxPos = v; }
  const Vec3& getMaxPos() const { return _maxPos; }
  // At least 1; affects later insertions only.
  void setMaxDepth(uint32_t depth);
  uint32_t getMaxDepth() const { return _maxDepth; }
  uint32_t getTotalCount() const { return _totalCount; }
  // Whether an octree is still alive at that address (pipelines, and with them their octree, can go first).
  static bool isAlive(const Octree* tree);
  OctreeNode* getRoot() const { return _root; }

  // Rebuilds the tree for new bounds and depth, re-inserting every model it held.
  void resize(const Vec3& minPos, const Vec3& maxPos, uint32_t maxDepth);
  // Places a model (a model without world bounds is ignored; one outside the root box is refused with a
  // warning and keeps its old place).
  void insert(Model* model);
  void update(Model* model);
  void remove(Model* model);
  // Appends the models the frustum sees, in the tree's order (serial and parallel alike). The tree must not
  // change while a query runs.
  void queryVisibility(const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                       std::vector<const Model*>& results) const;

 private:
  friend class OctreeNode;
  bool isOutside(const Model* model) const;
  void resetRoot(const Vec3& minPos, const Vec3& maxPos);

  // What the query reads of a cell, one cache line each: children as positions in the same array (kNoCell
  // when absent), and the cell's models (the first one held here, so that a cell of one model costs no
  // further load). Boxes are not stored: the walk derives a child's box from its parent's, as placement does.
  // A node knows its cell by a handle that stays while the cells move: the array is laid out again in the
  // walk's order (depth first, children in order) once enough cells were made since the last time, so that
  // the walk reads it mostly forward and a subtree lies together.
  static constexpr uint32_t kNoCell = 0xFFFFFFFFU;
  struct alignas(64) Cell {
    std::array<uint32_t, 8> children;
    const Model* first;
    const Model* const* models;
    uint32_t count;
    uint32_t handle;
    uint8_t childMask;  // bit i: children[i] is present
  };
  // Returns the new cell's handle.
  uint32_t allocCell();
  void freeCell(uint32_t handle);
  Cell& cellOf(const OctreeNode* node) { return _cells[_cellAt[node->_cell]]; }
  void relayoutIfDue();
  void relayout();
  // The frustum's planes, ready for the box tests.
  struct Planes;
  // Tests `count` models with the query's checks and writes the ones that pass to `out`; returns how many.
  static size_t filter(const Model* const* models, size_t count, uint32_t visibility, const Planes& planes,
                       bool isShadow, const Model** out);
  // The same over slices of the candidates, on the pool's workers beside the calling thread.
  static void filterParallel(const std::vector<const Model*>& candidates, uint32_t visibility,
                             const Planes& planes, bool isShadow, std::vector<const Model*>& results);
  // The walk below a cell that meets the frustum: appends the models of every cell the frustum meets, in the
  // serial query's order (a cell's models, then children 0 to 7); below a cell wholly inside, every cell.
  void gather(uint32_t cell, const Vec3& minPos, const Vec3& maxPos, const Planes& planes,
              std::vector<const Model*>& out) const;
  void gatherAll(uint32_t cell, std::vector<const Model*>& out) const;
  void queryFrom(const OctreeNode* node, const Camera* camera, const geometry::Frustum& frustum, bool isShadow,
                 bool parallel, std::vector<const Model*>& results) const;

  std::vector<Cell> _cells;
  std::vector<uint32_t> _freeCells;    // unused positions
  std::vector<uint32_t> _cellAt;       // handle -> position
  std::vector<uint32_t> _freeHandles;
  size_t _cellsSinceLayout{0};

  OctreeNode* _root{nullptr};
  uint32_t _maxDepth{DEFAULT_OCTREE_DEPTH};
  uint32_t _totalCount{0};
  bool _enabled{false};
  Vec3 _minPos;
  Vec3 _maxPos;
};

}  // namespace scene
}  // namespace qn
