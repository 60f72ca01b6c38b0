// Installs the 2D batcher into the root, which sits below this library and drives the batcher through the
// interface it owns (RootBatcher). This file is linked as an object into every program that links quarn_2d
// (engine/2d/CMakeLists.txt), not taken from the archive, so the installation cannot be dropped; it runs
// before main, before any root exists.
#include "2d/renderer/Batcher2d.h"
#include "core/Root.h"

namespace qn {
namespace {

class Batcher2dBridge final : public RootBatcher {
 public:
  explicit Batcher2dBridge(Root* root) : _batcher(root) {}
  Batcher2d* getBatcher2D() override { return &_batcher; }
  bool initialize() override { return _batcher.initialize(); }
  void update() override { _batcher.update(); }
  void uploadBuffers() override { _batcher.uploadBuffers(); }
  void reset() override { _batcher.reset(); }

 private:
  Batcher2d _batcher;
};

RootBatcher* makeBatcher(Root* root) { return new Batcher2dBridge(root); }

[[maybe_unused]] const bool installed = (Root::setBatcherFactory(&makeBatcher), true);

}  // namespace
}  // namespace qn
