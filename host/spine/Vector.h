#pragma once
// The runtime's growable array: a count, a capacity and an element buffer from the extension. Elements
// are constructed in place and destroyed when removed; growth is by half again (at least 8).
#include <cstddef>
#include <new>
#include <utility>

#include "spine/Extension.h"

namespace spine {

template <typename T>
class Vector {
 public:
  Vector() = default;
  Vector(const Vector& other) { copyFrom(other); }
  Vector(Vector&& other) noexcept : _size(other._size), _capacity(other._capacity), _buffer(other._buffer) {
    other._size = other._capacity = 0;
    other._buffer = nullptr;
  }
  ~Vector() {
    clear();
    SpineExtension::free(_buffer, __FILE__, __LINE__);
  }

  Vector& operator=(const Vector& other) {
    if (this != &other) {
      clear();
      copyFrom(other);
    }
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      clear();
      SpineExtension::free(_buffer, __FILE__, __LINE__);
      _size = other._size;
      _capacity = other._capacity;
      _buffer = other._buffer;
      other._size = other._capacity = 0;
      other._buffer = nullptr;
    }
    return *this;
  }

  size_t size() const { return _size; }
  size_t getCapacity() const { return _capacity; }
  T* buffer() { return _buffer; }
  const T* buffer() const { return _buffer; }
  T& operator[](size_t i) { return _buffer[i]; }
  const T& operator[](size_t i) const { return _buffer[i]; }

  // False when no memory could be had (the vector is unchanged).
  bool ensureCapacity(size_t capacity) {
    if (capacity <= _capacity) return true;
    T* grown = SpineExtension::alloc<T>(capacity, __FILE__, __LINE__);
    if (grown == nullptr) return false;
    for (size_t i = 0; i < _size; ++i) {
      new (grown + i) T(std::move(_buffer[i]));
      _buffer[i].~T();
    }
    SpineExtension::free(_buffer, __FILE__, __LINE__);
    _buffer = grown;
    _capacity = capacity;
    return true;
  }

  // The value is copied before the buffer grows, so adding one of the vector's own elements is safe.
  bool add(const T& value) {
    if (_size == _capacity) {
      T copy(value);
      if (!ensureCapacity(nextCapacity())) return false;
      new (_buffer + _size) T(std::move(copy));
    } else {
      new (_buffer + _size) T(value);
    }
    ++_size;
    return true;
  }

  // Grows or shrinks to n elements; new elements are copies of value.
  bool setSize(size_t n, const T& value) {
    if (n > _capacity) {
      T copy(value);
      if (!ensureCapacity(n)) return false;
      while (_size < n) new (_buffer + _size++) T(copy);
      return true;
    }
    while (_size < n) new (_buffer + _size++) T(value);
    while (_size > n) _buffer[--_size].~T();
    return true;
  }

  void removeAt(size_t index) {
    if (index >= _size) return;
    for (size_t i = index; i + 1 < _size; ++i) _buffer[i] = std::move(_buffer[i + 1]);
    _buffer[--_size].~T();
  }

  bool contains(const T& value) const { return indexOf(value) >= 0; }
  int indexOf(const T& value) const {
    for (size_t i = 0; i < _size; ++i) {
      if (_buffer[i] == value) return static_cast<int>(i);
    }
    return -1;
  }

  void clear() {
    while (_size > 0) _buffer[--_size].~T();
  }

 private:
  size_t nextCapacity() const {
    size_t grown = _capacity + _capacity / 2;
    return grown < 8 ? 8 : grown;
  }
  void copyFrom(const Vector& other) {
    if (!ensureCapacity(other._size)) return;
    for (size_t i = 0; i < other._size; ++i) new (_buffer + i) T(other._buffer[i]);
    _size = other._size;
  }

  size_t _size{0};
  size_t _capacity{0};
  T* _buffer{nullptr};
};

}  // namespace spine
