#pragma once
// qn::JSBNativeDataHolder: owner of one malloc block of pixels handed to script (the "data" of a loaded
// image). Script sees it as the class JSBNativeDataHolder on the jsb object.
#include <cstdint>

namespace se {
class Object;
}

namespace qn {

class JSBNativeDataHolder final {
 public:
  JSBNativeDataHolder() = default;
  explicit JSBNativeDataHolder(uint8_t* data) : _data(data) {}
  ~JSBNativeDataHolder();
  JSBNativeDataHolder(const JSBNativeDataHolder&) = delete;
  JSBNativeDataHolder& operator=(const JSBNativeDataHolder&) = delete;

  void setData(uint8_t* data);
  uint8_t* getData() const { return _data; }
  // Frees the block now; later destruction frees nothing.
  void destroy();

 private:
  uint8_t* _data{nullptr};
};

}  // namespace qn

// Registers the script class on `ns` unless a class for the native type is already registered (the
// engine-core module's own registration takes precedence when it exists).
bool js_register_JSBNativeDataHolder(se::Object* ns);
