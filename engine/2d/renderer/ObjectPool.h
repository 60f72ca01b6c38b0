#pragma once
// qn::ObjectPool<T>: recycled objects handed out and taken back without per-frame allocation. It grows
// by a batch of objects when empty and never shrinks while it lives; objects handed out and not returned
// are the caller's to destroy.
#include <cstdint>
#include <functional>
#include <vector>

namespace qn {

template <typename T>
class ObjectPool final {
 public:
  using Creator = std::function<T*()>;
  using Destroyer = std::function<void(T*)>;

  ObjectPool(Creator creator, Destroyer destroyer, uint32_t batchCount)
  : _creator(std::move(creator)), _destroyer(std::move(destroyer)), _batchCount(batchCount < 1 ? 1 : batchCount) {
    refill();
  }
  ~ObjectPool() {
    for (int32_t i = 0; i <= _freeIndex; ++i) _destroyer(_freeList[static_cast<size_t>(i)]);
    _freeIndex = -1;
  }
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  T* alloc() {
    if (_freeIndex < 0) refill();
    return _freeList[static_cast<size_t>(_freeIndex--)];
  }
  void free(T* obj) {
    ++_freeIndex;
    if (static_cast<size_t>(_freeIndex) >= _freeList.size()) _freeList.resize(static_cast<size_t>(_freeIndex) + 1);
    _freeList[static_cast<size_t>(_freeIndex)] = obj;
  }
  int32_t freeCount() const { return _freeIndex + 1; }
  // The object the alloc after `ahead` more allocs would hand out (nullptr past the free ones), so a
  // caller can ask for its memory early.
  const T* peek(uint32_t ahead) const {
    const int64_t at = static_cast<int64_t>(_freeIndex) - ahead;
    return at >= 0 ? _freeList[static_cast<size_t>(at)] : nullptr;
  }

 private:
  void refill() {
    _freeList.resize(_batchCount);
    for (uint32_t i = 0; i < _batchCount; ++i) _freeList[i] = _creator();
    _freeIndex = static_cast<int32_t>(_batchCount) - 1;
  }

  Creator _creator;
  Destroyer _destroyer;
  uint32_t _batchCount;
  int32_t _freeIndex{-1};
  std::vector<T*> _freeList;
};

}  // namespace qn
