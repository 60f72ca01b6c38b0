#include "core/assets/BufferAsset.h"

namespace qn {

boost::any BufferAsset::getNativeAsset() const { return boost::any(_buffer); }

void BufferAsset::setNativeAsset(const boost::any& obj) {
  auto* buffer = boost::any_cast<ArrayBuffer*>(obj);  // throws on anything else
  _buffer = buffer;
}

}  // namespace qn
