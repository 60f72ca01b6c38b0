#pragma once
// qn::Asset: base of every loadable asset (textures, images, buffers, scenes, meshes ...). It keeps what the
// script-side loader stores on the native object: uuid, native file reference and url, a type-erased slot
// for decoded content, a default flag, a loaded flag and a use count. qn::NativeDep names an asset's native
// file, as scripts receive it.
#include <cstdint>
#include <string>
#include <utility>

#include <boost/any.hpp>
#include <boost/optional.hpp>

#include "core/data/Object.h"

namespace qn {

struct NativeDep {
  NativeDep() = default;
  NativeDep(std::string uuid, std::string ext, bool isNative)
  : uuid(std::move(uuid)), ext(std::move(ext)), __isNative__(isNative), _isValid(true) {}

  bool isValid() const { return _isValid; }

  std::string uuid;
  std::string ext;
  bool __isNative__{false};  // the script-visible name, kept as scripts spell it
  bool _isValid{false};
};

// An asset operation's error record (its message, when there is one).
struct Error {
  boost::optional<std::string> msg;
};

class Asset : public QNObject {
 public:
  Asset();
  ~Asset() override;

  void destruct() override;
  std::string toString() const override { return _nativeUrl; }

  virtual boost::any getNativeAsset() const { return _nativeAsset; }
  virtual void setNativeAsset(const boost::any& obj) { _nativeAsset = obj; }
  virtual void reserved() {}
  virtual void onLoaded() {}
  void initDefault() { initDefault(boost::none); }
  virtual void initDefault(const boost::optional<std::string>& uuid);
  virtual bool validate() const { return true; }
  virtual boost::any serialize(const boost::any& /*ctx*/) { return boost::any(); }
  virtual void deserialize(const boost::any& /*serializedData*/, const boost::any& /*handle*/) {}

  std::string getNativeUrl() const;
  NativeDep getNativeDep() const;

  void addAssetRef() { ++_assetRefCount; }
  // autoRelease is for the script-side asset manager, which decides about releasing; natively only the
  // count changes.
  void decAssetRef(bool autoRelease = true);
  uint32_t getAssetRefCount() const { return _assetRefCount; }

  const std::string& getUuid() const { return _uuid; }
  void setUuid(const std::string& uuid) { _uuid = uuid; }
  const std::string& getNative() const { return _native; }
  void setNative(const std::string& n) { _native = n; }
  const std::string& getRawNativeUrl() const { return _nativeUrl; }
  void setNativeUrl(const std::string& url) { _nativeUrl = url; }
  bool isDefault() const { return _isDefault; }
  bool isLoaded() const { return _loaded; }
  void setLoaded(bool v) { _loaded = v; }

 protected:
  std::string _native;
  std::string _nativeUrl;
  std::string _uuid;
  boost::any _nativeAsset;
  uint32_t _assetRefCount{0};
  bool _loaded{true};
  bool _isDefault{false};
};

}  // namespace qn
