#pragma once
// qn::Batcher2d: turns the frame's 2D render entities into draw batches for the render scenes. The root
// drives it once per frame (update, upload, reset). Entities, mesh buffers and batch building come with
// the 2D work; until a 2D renderer registers entities there is nothing to batch, and the batcher reports
// no work it did not do.
#include <cstdint>
#include <vector>

namespace qn {

class Root;

namespace scene {
class DrawBatch2D;
}

class Batcher2d final {
 public:
  explicit Batcher2d(Root* root);
  ~Batcher2d();
  Batcher2d(const Batcher2d&) = delete;
  Batcher2d& operator=(const Batcher2d&) = delete;

  bool initialize();
  // Rebuilds the frame's 2D draw batches from the root nodes.
  void update();
  // Uploads the batches' vertex and index data.
  void uploadBuffers();
  // Returns the batches to their pool for the next frame.
  void reset();

  Root* getRoot() const { return _root; }
  const std::vector<scene::DrawBatch2D*>& getBatches() const { return _batches; }

 private:
  Root* _root{nullptr};
  std::vector<scene::DrawBatch2D*> _batches;
};

}  // namespace qn
