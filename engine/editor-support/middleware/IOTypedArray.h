#pragma once
// qn::middleware::IOTypedArray: an IOBuffer whose bytes are a script typed array's, so script reads what
// native code wrote without a copy; TypedArrayPool recycles such arrays by element type and byte size.
//
// `IOTypedArray` over script typed arrays with the process-wide `TypedArrayPool`.
#include <map>
#include <vector>

#include "bindings/jswrapper/v8/Object.h"
#include "core/event/EventBus.h"
#include "editor-support/middleware/IOBuffer.h"

namespace qn {
namespace middleware {

class TypedArrayPool final {
 public:
  using ArrayType = se::Object::TypedArrayType;
  static constexpr size_t MAX_POOLED_PER_SIZE = 50;

  static TypedArrayPool* getInstance();

  // A zero-filled array of at least size bytes (rounded up to 1 KiB), rooted.
  se::Object* take(ArrayType type, size_t size);
  void giveBack(ArrayType type, size_t size, se::Object* array);
  std::vector<se::Object*>& listFor(ArrayType type, size_t size);
  void releaseAll();
  size_t pooledCount() const;

 private:
  TypedArrayPool();
  std::map<ArrayType, std::map<size_t, std::vector<se::Object*>>> _pool;
  events::Close::Listener _closeListener;
};

class IOTypedArray final : public IOBuffer {
 public:
  using ArrayType = se::Object::TypedArrayType;

  IOTypedArray(ArrayType arrayType, size_t initialCapacity, bool pooled = false);
  ~IOTypedArray() override;

  void grow(size_t newCapacity, bool keepContents) override;
  se::Object* getScriptArray() const { return _scriptArray; }

 private:
  se::Object* obtain(size_t size) const;
  void letGo(se::Object* array, size_t size) const;
  void adopt(se::Object* array);

  ArrayType _arrayType;
  se::Object* _scriptArray{nullptr};
  bool _pooled;
};

}  // namespace middleware
}  // namespace qn
