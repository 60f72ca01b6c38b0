#include "2d/renderer/Batcher2d.h"

namespace qn {

Batcher2d::Batcher2d(Root* root) : _root(root) {}

Batcher2d::~Batcher2d() = default;

bool Batcher2d::initialize() { return _root != nullptr; }

// No 2D render entity exists yet, so the frame has no batches to build, upload or hand back.
void Batcher2d::update() {}

void Batcher2d::uploadBuffers() {}

void Batcher2d::reset() { _batches.clear(); }

}  // namespace qn
