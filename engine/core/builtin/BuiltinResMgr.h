#pragma once
// qn::BuiltinResMgr: the registry of named built-in assets: the fallback textures made from pixel data
// compiled into the program ("black-texture" ... "default-cube-texture") and assets scripts register.
// The engine creates it at start-up and deletes it at teardown; scripts call initBuiltinRes.
#include <string>
#include <unordered_map>

#include "core/assets/Asset.h"

namespace qn {

class BuiltinResMgr final {
 public:
  BuiltinResMgr();
  ~BuiltinResMgr();
  BuiltinResMgr(const BuiltinResMgr&) = delete;
  BuiltinResMgr& operator=(const BuiltinResMgr&) = delete;

  static BuiltinResMgr* getInstance() { return instance; }

  // Makes the built-in textures once; true.
  bool initBuiltinRes();
  bool isInitialized() const { return _isInitialized; }
  // An existing name keeps its asset.
  void addAsset(const std::string& name, Asset* asset);
  Asset* getAsset(const std::string& name) const;

 private:
  void createBuiltinTexture2D(const char* name, const uint8_t* bytes, uint32_t length, uint32_t width, uint32_t height);
  void createBuiltinTextureCube(const char* name, const uint8_t* bytes, uint32_t length, uint32_t width,
                                uint32_t height);

  std::unordered_map<std::string, IntrusivePtr<Asset>> _resources;
  bool _isInitialized{false};

  static BuiltinResMgr* instance;
};

}  // namespace qn
