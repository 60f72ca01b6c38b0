/*
 * Runs the attached objects through an update pass and a render pass, and hands what they drew to
 * the 2D batcher. In a render pass the mesh buffers are rewound, the objects fill the staging
 * buffers, and then the slot each mesh buffer ended on is published and its UI mesh buffers are
 * synced. Script reads the results afterwards by vertex format and slot index. An object detached
 * while a pass runs is only queued and skipped, and leaves the list when the pass ends, so loop
 * positions stay valid.
 */
#include "editor-support/middleware/MiddlewareManager.h"

#include <algorithm>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "core/Root.h"

namespace qn {
namespace middleware {

// --- shared buffer manager

SharedBufferManager::SharedBufferManager(se::Object::TypedArrayType arrayType) : _arrayType(arrayType) { createBuffer(); }

SharedBufferManager::~SharedBufferManager() {
  delete _buffer;
  _buffer = nullptr;
}

void SharedBufferManager::createBuffer() {
  delete _buffer;
  _buffer = new IOTypedArray(_arrayType, INITIAL_BYTES, false);
  // The lambda looks up the script callback when the array grows, so script may register or
  // replace it long after this buffer was made.
  _buffer->setGrowCallback([this]() {
    if (_scriptCallback) _scriptCallback();
  });
}

// --- manager

MiddlewareManager* MiddlewareManager::instance = nullptr;
MiddlewareManager::InstanceDestroyedListener MiddlewareManager::instanceDestroyedListener = nullptr;

MiddlewareManager* MiddlewareManager::getInstance() {
  if (instance == nullptr) instance = new MiddlewareManager();
  return instance;
}

void MiddlewareManager::destroyInstance() {
  // The listener runs while the instance still exists and is still reachable. A later getInstance
  // builds a new manager.
  if (instance != nullptr && instanceDestroyedListener != nullptr) instanceDestroyedListener(instance);
  delete instance;
  instance = nullptr;
}

// Counts up from 1. The counter is 8 bits wide, so 255 is followed by 0 and then the ids repeat.
uint8_t MiddlewareManager::generateModuleID() {
  static uint8_t counter = 0;
  return ++counter;
}

MiddlewareManager::MiddlewareManager() = default;

MiddlewareManager::~MiddlewareManager() {
  // Mesh buffers are owned here; the registered objects are not and stay with their owners.
  for (auto& entry : _meshBuffers) delete entry.second;
  _meshBuffers.clear();
}

bool MiddlewareManager::pendingRemoval(IMiddleware* m) const {
  return std::find(_pendingRemovals.begin(), _pendingRemovals.end(), m) != _pendingRemovals.end();
}

void MiddlewareManager::applyRemovals() {
  for (IMiddleware* m : _pendingRemovals) {
    // A queued object that is no longer registered, or was queued twice, is simply not found.
    auto it = std::find(_registered.begin(), _registered.end(), m);
    if (it != _registered.end()) _registered.erase(it);
  }
  _pendingRemovals.clear();
}

void MiddlewareManager::update(float dt) {
  _isUpdating = true;
  IOTypedArray* attach = _attachInfoMgr.getIOBuffer();
  if (attach != nullptr) {
    // Each update starts the attach buffer over with a zero word, before any object runs.
    attach->rewind();
    attach->putUint32(0);
  }
  // Index loop: an object attached during the loop is appended and reached in this same pass.
  for (size_t i = 0; i < _registered.size(); ++i) {
    IMiddleware* m = _registered[i];
    // Only the pointer is compared here, so an object detached earlier in this pass is not called
    // again.
    if (!pendingRemoval(m)) m->update(dt);
  }
  _isUpdating = false;
  applyRemovals();
}

void MiddlewareManager::render(float dt) {
  // Goes back to slot 0 but keeps the slots allocated in earlier frames, so their arrays are
  // reused.
  for (auto& entry : _meshBuffers) entry.second->rewind();
  _isRendering = true;
  for (size_t i = 0; i < _registered.size(); ++i) {
    IMiddleware* m = _registered[i];
    if (!pendingRemoval(m)) m->render(dt);
  }
  _isRendering = false;
  Root* root = Root::getInstance();
  Batcher2d* batcher = root != nullptr ? root->getBatcher2D() : nullptr;
  for (auto& entry : _meshBuffers) {
    MeshBuffer* mb = entry.second;
    if (mb == nullptr) continue;
    // Slots that filled up were published by the vertex limit callback; this publishes the one
    // still being written.
    mb->publishIndices();
    mb->publishVertices();
    if (batcher != nullptr) {
      // Copied because the list is moved into the batcher while the mesh buffer must keep its own.
      std::vector<UIMeshBuffer*> buffers = mb->getUIMeshBuffers();
      batcher->syncMeshBuffersToNative(entry.first == VF_POS_UV_COLOR2 ? ACC_ID_FORMAT_7 : ACC_ID_FORMAT_6,
                                       std::move(buffers));
    }
  }
  applyRemovals();
}

void MiddlewareManager::attach(IMiddleware* m) {
  // Attached again after a detach in the same iteration: the pending removal is cancelled either way, or
  // the object would be dropped at the iteration's end although its owner attached it last.
  auto it = std::find(_pendingRemovals.begin(), _pendingRemovals.end(), m);
  if (it != _pendingRemovals.end()) _pendingRemovals.erase(it);
  if (std::find(_registered.begin(), _registered.end(), m) != _registered.end()) return;
  _registered.push_back(m);
}

void MiddlewareManager::detach(IMiddleware* m) {
  if (!_isUpdating && !_isRendering) {
    auto it = std::find(_registered.begin(), _registered.end(), m);
    if (it != _registered.end()) _registered.erase(it);
    return;
  }
  // Erasing now would shift later entries under the running loop: removing entry 1 while it is
  // being visited moves entry 2 into its place, and the loop would go on to index 2 and miss it.
  _pendingRemovals.push_back(m);
}

MeshBuffer* MiddlewareManager::meshBufferFor(int format) {
  // The reference points into the map, so the new buffer assigned below is stored there.
  MeshBuffer*& mb = _meshBuffers[format];
  if (mb == nullptr) mb = new MeshBuffer(format);
  return mb;
}

// Looks up without creating, so a script query for an unused format allocates nothing.
MeshBuffer* MiddlewareManager::existingMeshBuffer(int format) const {
  auto it = _meshBuffers.find(format);
  return it != _meshBuffers.end() ? it->second : nullptr;
}

se::Object* MiddlewareManager::getVBTypedArray(int format, int index) {
  MeshBuffer* mb = existingMeshBuffer(format);
  if (mb == nullptr || index < 0 || static_cast<size_t>(index) >= mb->getVertexArrays().size()) return nullptr;
  return mb->getVertexArrays()[static_cast<size_t>(index)]->getScriptArray();
}

se::Object* MiddlewareManager::getIBTypedArray(int format, int index) {
  MeshBuffer* mb = existingMeshBuffer(format);
  if (mb == nullptr || index < 0 || static_cast<size_t>(index) >= mb->getIndexArrays().size()) return nullptr;
  return mb->getIndexArrays()[static_cast<size_t>(index)]->getScriptArray();
}

uint32_t MiddlewareManager::getVBTypedArrayLength(int format, int index) {
  MeshBuffer* mb = existingMeshBuffer(format);
  if (mb == nullptr || index < 0 || static_cast<size_t>(index) >= mb->getVertexArrays().size()) return 0;
  // The position was set by publishing and counts bytes: 4 vertices of format 6 take 4 * 6 * 4 =
  // 96.
  return static_cast<uint32_t>(mb->getVertexArrays()[static_cast<size_t>(index)]->getPosition());
}

uint32_t MiddlewareManager::getIBTypedArrayLength(int format, int index) {
  MeshBuffer* mb = existingMeshBuffer(format);
  if (mb == nullptr || index < 0 || static_cast<size_t>(index) >= mb->getIndexArrays().size()) return 0;
  return static_cast<uint32_t>(mb->getIndexArrays()[static_cast<size_t>(index)]->getPosition());
}

// Slots in use, not slots allocated: current slot 1 gives 2. An unused format gets its mesh buffer
// created here and gives 1.
uint32_t MiddlewareManager::getBufferCount(int format) { return meshBufferFor(format)->getCurrentSlot() + 1U; }

}  // namespace middleware
}  // namespace qn
