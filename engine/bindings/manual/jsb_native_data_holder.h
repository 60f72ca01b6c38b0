#pragma once
// qn::JSBNativeDataHolder: a block of bytes handed to script (the pixels of a loaded image, a view made
// from script over a buffer). Script sees it as the class "JSBNativeDataHolder" on the jsb object; every
// conversion of a pointer to primitive data accepts one.
//
// A holder either owns a malloc'ed block (made by native code) or borrows memory it did not allocate:
// the bytes of a script ArrayBuffer or typed array (the holder keeps that script object alive while it
// holds the pointer) or the block of another holder (the two share it). An owned block is freed once,
// when its last holder lets go; borrowed script memory is never freed by a holder.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace se {
class Object;
}

namespace qn {

class JSBNativeDataHolder final {
 public:
  JSBNativeDataHolder() = default;
  // Takes ownership of a malloc'ed block of `size` bytes (freed with free).
  JSBNativeDataHolder(uint8_t* data, size_t size);
  ~JSBNativeDataHolder();
  JSBNativeDataHolder(const JSBNativeDataHolder&) = delete;
  JSBNativeDataHolder& operator=(const JSBNativeDataHolder&) = delete;

  // Borrows `size` bytes at `data` that belong to the script object `source`: an ArrayBuffer, a typed
  // array, or a script "JSBNativeDataHolder" (whose block is then shared). Null when `source` is none of
  // them or memory runs out.
  static JSBNativeDataHolder* borrow(se::Object* source, uint8_t* data, size_t size);

  // Replaces the held memory by an owned malloc'ed block.
  void setData(uint8_t* data, size_t size);
  uint8_t* getData() const { return _data; }
  size_t getSize() const { return _size; }
  bool ownsData() const { return _block != nullptr; }
  // Lets go of the memory now (an owned block is freed when no other holder shares it); the holder then
  // holds nothing, and a second call does nothing.
  void destroy();

 private:
  uint8_t* _data{nullptr};
  size_t _size{0};
  std::shared_ptr<uint8_t> _block;   // owned (or shared) malloc'ed block, freed with free
  se::Object* _source{nullptr};      // borrowed script buffer, rooted while held
};

}  // namespace qn
