#pragma once
// qn::middleware::MiddlewareManager: the singleton that updates and renders every attached middleware
// object each frame, owns one mesh buffer per vertex format, hands their UI mesh buffers to the 2D
// batcher, and publishes the render-info and attach-info buffers to script.
//
// `SharedBufferManager`; `MiddlewareManager` (update/render with deferred detach, mesh buffers handed to the
// batcher under accessor ids 65534/65535), and the `Texture2D`/`SpriteFrame` handles (the engine texture
// retained; a destroyed one draws nothing).
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "editor-support/middleware/IOTypedArray.h"
#include "editor-support/middleware/MeshBuffer.h"

namespace qn {
namespace middleware {

// A middleware object: something that updates and renders through the manager each frame.
class IMiddleware {
 public:
  virtual ~IMiddleware() = default;
  virtual void update(float dt) = 0;
  virtual void render(float dt) = 0;
};

// One typed array published to script, with a callback script registers to hear it was replaced.
class SharedBufferManager {
 public:
  static constexpr size_t INITIAL_BYTES = 1024000;

  explicit SharedBufferManager(se::Object::TypedArrayType arrayType);
  virtual ~SharedBufferManager();
  SharedBufferManager(const SharedBufferManager&) = delete;
  SharedBufferManager& operator=(const SharedBufferManager&) = delete;

  void setResizeCallback(std::function<void()> callback) { _scriptCallback = std::move(callback); }
  se::Object* getSharedBuffer() const { return _buffer != nullptr ? _buffer->getScriptArray() : nullptr; }
  IOTypedArray* getIOBuffer() const { return _buffer; }

 private:
  void createBuffer();

  se::Object::TypedArrayType _arrayType;
  IOTypedArray* _buffer{nullptr};
  std::function<void()> _scriptCallback;
};

class MiddlewareManager final {
 public:
  static constexpr uint16_t ACC_ID_FORMAT_6 = 65534;
  static constexpr uint16_t ACC_ID_FORMAT_7 = 65535;

  // A manager of its own (script may make one beside the singleton).
  MiddlewareManager();
  ~MiddlewareManager();
  MiddlewareManager(const MiddlewareManager&) = delete;
  MiddlewareManager& operator=(const MiddlewareManager&) = delete;

  static MiddlewareManager* getInstance();
  static void destroyInstance();
  // Told about the singleton right before destroyInstance deletes it (script wrappers let go of it).
  using InstanceDestroyedListener = void (*)(MiddlewareManager*);
  static void setInstanceDestroyedListener(InstanceDestroyedListener listener) { instanceDestroyedListener = listener; }
  static bool hasInstance() { return instance != nullptr; }
  static MiddlewareManager* getInstanceIfAny() { return instance; }
  static uint8_t generateModuleID();

  void update(float dt);
  void render(float dt);
  void attach(IMiddleware* m);
  void detach(IMiddleware* m);

  MeshBuffer* meshBufferFor(int format);
  se::Object* getVBTypedArray(int format, int index);
  se::Object* getIBTypedArray(int format, int index);
  uint32_t getVBTypedArrayLength(int format, int index);
  uint32_t getIBTypedArrayLength(int format, int index);
  uint32_t getBufferCount(int format);
  SharedBufferManager* getRenderInfoMgr() { return &_renderInfoMgr; }
  SharedBufferManager* getAttachInfoMgr() { return &_attachInfoMgr; }

  bool isRendering() const { return _isRendering; }
  bool isUpdating() const { return _isUpdating; }
  void setRendering(bool v) { _isRendering = v; }
  void setUpdating(bool v) { _isUpdating = v; }
  size_t attachedCount() const { return _registered.size(); }

 private:
  void applyRemovals();
  bool pendingRemoval(IMiddleware* m) const;
  MeshBuffer* existingMeshBuffer(int format) const;

  bool _isRendering{false};
  bool _isUpdating{false};
  std::vector<IMiddleware*> _registered;
  std::vector<IMiddleware*> _pendingRemovals;
  std::map<int, MeshBuffer*> _meshBuffers;
  SharedBufferManager _renderInfoMgr{se::Object::TypedArrayType::UINT32};
  SharedBufferManager _attachInfoMgr{se::Object::TypedArrayType::FLOAT32};

  static MiddlewareManager* instance;
  static InstanceDestroyedListener instanceDestroyedListener;
};

}  // namespace middleware
}  // namespace qn
