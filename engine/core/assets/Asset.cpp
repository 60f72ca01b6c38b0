#include "core/assets/Asset.h"

namespace qn {

Asset::Asset() : QNObject(std::string()) {}

Asset::~Asset() = default;

void Asset::destruct() {
  QNObject::destruct();
  _native.clear();
  _nativeUrl.clear();
}

void Asset::initDefault(const boost::optional<std::string>& uuid) {
  if (uuid) _uuid = *uuid;
  _isDefault = true;
}

std::string Asset::getNativeUrl() const {
  if (!_nativeUrl.empty()) return _nativeUrl;
  if (_native.empty()) return std::string();
  // Only a '/'-path names the file directly; an extension's url comes from script.
  if (_native[0] == '/') return _native.substr(1);
  return std::string();
}

NativeDep Asset::getNativeDep() const {
  if (_native.empty()) return NativeDep();
  return NativeDep(_uuid, _native, true);
}

void Asset::decAssetRef(bool /*autoRelease*/) {
  if (_assetRefCount > 0) --_assetRefCount;
}

}  // namespace qn
