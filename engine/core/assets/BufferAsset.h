#pragma once
// qn::BufferAsset: raw data (mesh bytes and the like) loaded as a file of its own: one array buffer.
#include "core/assets/Asset.h"
#include "core/script/ArrayBuffer.h"

namespace qn {

class BufferAsset final : public Asset {
 public:
  BufferAsset() = default;
  ~BufferAsset() override = default;

  ArrayBuffer* getBuffer() const { return _buffer.get(); }
  void setBuffer(ArrayBuffer* buffer) { _buffer = buffer; }

  // An intrusive pointer to the buffer (null pointer when none).
  boost::any getNativeAsset() const override;
  // Takes an ArrayBuffer*; anything else throws boost::bad_any_cast and changes nothing. The script
  // binding turns that into a script error; it never crosses a script frame.
  void setNativeAsset(const boost::any& obj) override;
  bool validate() const override { return _buffer != nullptr; }

 private:
  IntrusivePtr<ArrayBuffer> _buffer;
};

}  // namespace qn
