#pragma once
// qn::Data: an owned malloc block with a 32-bit size; qn::ResizableBuffer: the resize-and-write target
// that file reading fills (a Data or a string).
#include <cstdint>
#include <cstdlib>
#include <string>

namespace qn {

class Data {
 public:
  Data() = default;
  Data(const Data& other) { copy(other._bytes, other._size); }
  Data(Data&& other) noexcept : _bytes(other._bytes), _size(other._size) {
    other._bytes = nullptr;
    other._size = 0;
  }
  ~Data() { clear(); }

  Data& operator=(const Data& other);
  Data& operator=(Data&& other) noexcept;

  // Frees the old block; copies `size` bytes when size is not 0. Returns false (and stays empty) when
  // the allocation fails.
  bool copy(const unsigned char* bytes, uint32_t size);
  // Adopts a malloc block without copying.
  void fastSet(unsigned char* bytes, uint32_t size);
  void clear();
  // Hands the block to the caller (who frees it) and leaves the object empty.
  unsigned char* takeBuffer(uint32_t* outSize = nullptr);

  bool isNull() const { return _bytes == nullptr || _size == 0; }
  unsigned char* getBytes() const { return _bytes; }
  uint32_t getSize() const { return _size; }

 private:
  unsigned char* _bytes{nullptr};
  uint32_t _size{0};
};

// Two operations in this order; no virtual destructor by design (adapters live on the stack).
class ResizableBuffer {
 public:
  virtual void resize(size_t size) = 0;
  virtual void* buffer() const = 0;

 protected:
  ~ResizableBuffer() = default;
};

template <typename T>
class ResizableBufferAdapter;

template <typename CharT, typename Traits, typename Alloc>
class ResizableBufferAdapter<std::basic_string<CharT, Traits, Alloc>> final : public ResizableBuffer {
 public:
  using String = std::basic_string<CharT, Traits, Alloc>;
  explicit ResizableBufferAdapter(String* s) : _s(s) {}
  void resize(size_t size) override { _s->resize(size / sizeof(CharT), CharT{}); }
  void* buffer() const override { return _s->empty() ? nullptr : &(*_s)[0]; }

 private:
  String* _s;
};

template <>
class ResizableBufferAdapter<Data> final : public ResizableBuffer {
 public:
  explicit ResizableBufferAdapter(Data* d) : _d(d) {}
  // Takes the block out, reallocates it and hands it back. On failure the old block is freed rather
  // than leaked, and the Data stays empty.
  void resize(size_t size) override;
  void* buffer() const override { return _d->getBytes(); }

 private:
  Data* _d;
};

}  // namespace qn
