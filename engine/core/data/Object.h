#pragma once
// Engine object base: a name, a flag word and two-phase destruction. _destroy only queues the object;
// deferredDestroy (once per frame) finishes the queued ones by calling _onPreDestroy and marking them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/RefCounted.h"

namespace se {
class Object;
}

namespace qn {

class QNObject : public RefCounted {
 public:
  enum Flags : uint32_t {
    DESTROYED = 1 << 0,
    TO_DESTROY = 1 << 2,
  };
  static constexpr uint32_t HIDE_FLAGS_MASK = 0x618;

  explicit QNObject(std::string name = std::string());
  ~QNObject() override;

  QNObject(const QNObject&) = delete;
  QNObject& operator=(const QNObject&) = delete;

  const std::string& getName() const { return _name; }
  void setName(const std::string& name) { _name = name; }

  uint32_t getObjFlags() const { return _objFlags; }
  void setObjFlags(uint32_t flags) { _objFlags = flags; }
  uint32_t getHideFlags() const { return _objFlags & HIDE_FLAGS_MASK; }
  void setHideFlags(uint32_t flags) { _objFlags = (_objFlags & ~HIDE_FLAGS_MASK) | (flags & HIDE_FLAGS_MASK); }

  bool isValid() const { return (_objFlags & DESTROYED) == 0; }

  se::Object* getScriptObject() const { return scriptWrapper; }
  void setScriptObject(se::Object* obj) { scriptWrapper = obj; }

  virtual void destruct();
  virtual bool _destroy();  // NOLINT(readability-identifier-naming)
  virtual std::string toString() const;
  virtual bool _onPreDestroy();  // NOLINT(readability-identifier-naming)

  void _destroyImmediate();  // NOLINT(readability-identifier-naming)

  // Finishes the objects queued so far; objects queued meanwhile wait for the next call.
  static void deferredDestroy();
  static size_t getPendingDestroyCount();

 public:
  // Public: the script class binds both fields directly, beside the accessors above.
  uint32_t _objFlags{0};  // NOLINT(readability-identifier-naming)
  std::string _name;      // NOLINT(readability-identifier-naming)

  // The script object wrapping this one; set and cleared by the script bindings, never read here.
  se::Object* scriptWrapper{nullptr};
};

}  // namespace qn
