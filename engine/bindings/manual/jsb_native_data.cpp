#include <cstdlib>
#include <new>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_native_data_holder.h"

// Defined here (not in the module that registers the class) so that the pointer conversions, which
// recognise a holder by its class, do not depend on that module.
se::Class* js_qn_JSBNativeDataHolder_class = nullptr;
se::Object* js_qn_JSBNativeDataHolder_proto = nullptr;
// The same for the middleware texture, which the atlas texture map recognises by its class.
se::Class* js_qn_middleware_Texture2D_class = nullptr;
se::Object* js_qn_middleware_Texture2D_proto = nullptr;

namespace qn {

namespace {
struct FreeBlock {
  void operator()(uint8_t* p) const { std::free(p); }
};
}  // namespace

JSBNativeDataHolder::JSBNativeDataHolder(uint8_t* data, size_t size) { setData(data, size); }

JSBNativeDataHolder::~JSBNativeDataHolder() { destroy(); }

JSBNativeDataHolder* JSBNativeDataHolder::borrow(se::Object* source, uint8_t* data, size_t size) {
  if (source == nullptr) return nullptr;
  auto* holder = new (std::nothrow) JSBNativeDataHolder();
  if (holder == nullptr) return nullptr;
  if (source->isArrayBuffer() || source->isTypedArray()) {
    // The engine owns these bytes: keep their script object alive, free nothing.
    source->incRef();
    source->root();
    holder->_source = source;
  } else if (js_qn_JSBNativeDataHolder_class != nullptr && source->isInstanceOf(js_qn_JSBNativeDataHolder_class) &&
             source->getPrivateData() != nullptr) {
    // Another holder: share its block (an owned one stays until both let go; a borrowed one stays rooted).
    auto* other = static_cast<JSBNativeDataHolder*>(source->getPrivateData());
    if (other->_block) holder->_block = other->_block;
    if (other->_source != nullptr) {
      other->_source->incRef();
      other->_source->root();
      holder->_source = other->_source;
    }
    if (!holder->_block && holder->_source == nullptr) data = nullptr, size = 0;  // the other one holds nothing
  } else {
    delete holder;
    return nullptr;
  }
  holder->_data = data;
  holder->_size = data != nullptr ? size : 0;
  return holder;
}

void JSBNativeDataHolder::setData(uint8_t* data, size_t size) {
  destroy();
  if (data == nullptr) return;
  _block = std::shared_ptr<uint8_t>(data, FreeBlock());  // frees data itself if the control block fails
  _data = data;
  _size = size;
}

void JSBNativeDataHolder::destroy() {
  _block.reset();
  if (_source != nullptr) {
    se::Object* src = _source;
    _source = nullptr;
    src->unroot();
    src->decRef();
  }
  _data = nullptr;
  _size = 0;
}

}  // namespace qn
