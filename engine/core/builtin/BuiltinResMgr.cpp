/*
 * Builds small RGBA textures from pixel arrays made in code and files them by name in a map that
 * holds a reference to each. initBuiltinRes makes the arrays, and the two helpers wrap them in
 * image sources, images and a texture, which addAsset stores. Each manager has its own map, so one
 * that becomes the instance offers no built-in textures until initBuiltinRes has run on it.
 */
#include "core/builtin/BuiltinResMgr.h"

#include <array>
#include <vector>

#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"

namespace qn {

BuiltinResMgr* BuiltinResMgr::instance = nullptr;

namespace {

// Four equal pixels, 16 bytes: the callers pass 2 x 2 as the size, and the two must change
// together.
std::vector<uint8_t> solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 4; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

// 16 x 16: dark (85) top-left and bottom-right 8 x 8 squares, light (221) in the other two.
std::vector<uint8_t> checkerboard() {
  std::vector<uint8_t> out;
  out.reserve(16 * 16 * 4);
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      // Dark where row and column lie in the same half: (3, 3) and (12, 12) are dark, (3, 12) is
      // light.
      const bool dark = (row < 8) == (col < 8);
      const uint8_t v = dark ? 85 : 221;
      out.insert(out.end(), {v, v, v, 255});
    }
  }
  return out;
}

// Format 35 is RGBA8888, so length should be width * height * 4: 16 for 2 x 2, 1024 for 16 x 16.
IMemoryImageSource sourceOf(const uint8_t* bytes, uint32_t length, uint32_t width, uint32_t height) {
  IMemoryImageSource source;
  source.data = new ArrayBuffer(bytes, length);
  source.width = width;
  source.height = height;
  source.format = 35;
  return source;
}

}  // namespace

namespace {
// Every manager alive, oldest first: the newest is the instance; one that goes clears the instance only when
// it is the instance, and hands the role back to the newest manager still alive (a script-made manager must
// not leave the engine without its built-in resources).
std::vector<BuiltinResMgr*>& liveManagers() {
  // Created on first use, so it is ready however early a manager is constructed.
  static std::vector<BuiltinResMgr*> live;
  return live;
}
}  // namespace

BuiltinResMgr::BuiltinResMgr() {
  _resources.max_load_factor(1.0F);
  liveManagers().push_back(this);
  instance = this;
}

BuiltinResMgr::~BuiltinResMgr() {
  auto& live = liveManagers();
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (*it == this) {
      live.erase(it);
      break;
    }
  }
  // Comes after the removal, or back() could be this very manager. With A, B and C alive, deleting
  // B leaves C in place; deleting C then makes A the instance.
  if (instance == this) instance = live.empty() ? nullptr : live.back();
  _resources.clear();
}

// A null asset takes the name too: getAsset then returns null and later calls with that name
// change nothing.
void BuiltinResMgr::addAsset(const std::string& name, Asset* asset) { _resources.emplace(name, asset); }

Asset* BuiltinResMgr::getAsset(const std::string& name) const {
  auto it = _resources.find(name);
  return it == _resources.end() ? nullptr : it->second.get();
}

void BuiltinResMgr::createBuiltinTexture2D(const char* name, const uint8_t* bytes, uint32_t length, uint32_t width,
                                           uint32_t height) {
  IntrusivePtr<Texture2D> texture(new Texture2D());
  texture->setUuid(name);
  IntrusivePtr<ImageAsset> image(new ImageAsset());
  image->setNativeAsset(sourceOf(bytes, length, width, height));
  texture->setImage(image.get());
  texture->initialize();
  // The map's reference keeps the texture alive once the local one goes; if the name is taken, the
  // new texture is not stored.
  addAsset(name, texture.get());
}

void BuiltinResMgr::createBuiltinTextureCube(const char* name, const uint8_t* bytes, uint32_t length, uint32_t width,
                                             uint32_t height) {
  const IMemoryImageSource source = sourceOf(bytes, length, width, height);
  IntrusivePtr<TextureCube> texture(new TextureCube());
  texture->setUuid(name);
  texture->setMipFilter(1);
  std::array<IntrusivePtr<ImageAsset>, 6> faces;
  for (auto& f : faces) {
    f = new ImageAsset();
    f->setNativeAsset(source);
  }
  ITextureCubeMipmap record{faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]};
  // setImage stores the record and builds the levels; initialize then builds them again from the
  // stored records.
  texture->setImage(&record);
  texture->initialize();
  addAsset(name, texture.get());
}

bool BuiltinResMgr::initBuiltinRes() {
  if (_isInitialized) return true;
  // Set before the work starts, so a nested call returns at once instead of making the textures
  // twice.
  _isInitialized = true;
  const auto black = solid(0, 0, 0, 255);
  const auto empty = solid(0, 0, 0, 0);
  const auto grey = solid(119, 119, 119, 255);
  const auto white = solid(255, 255, 255, 255);
  // Scaled from 0..255 to -1..1 this is about (0, 0, 1), a normal pointing straight out of the
  // surface.
  const auto normal = solid(127, 127, 255, 255);
  const auto board = checkerboard();
  auto n = [](const std::vector<uint8_t>& v) { return static_cast<uint32_t>(v.size()); };
  createBuiltinTexture2D("black-texture", black.data(), n(black), 2, 2);
  createBuiltinTexture2D("empty-texture", empty.data(), n(empty), 2, 2);
  createBuiltinTexture2D("grey-texture", grey.data(), n(grey), 2, 2);
  createBuiltinTexture2D("white-texture", white.data(), n(white), 2, 2);
  createBuiltinTexture2D("normal-texture", normal.data(), n(normal), 2, 2);
  createBuiltinTexture2D("default-texture", board.data(), n(board), 16, 16);
  createBuiltinTextureCube("black-cube-texture", black.data(), n(black), 2, 2);
  createBuiltinTextureCube("grey-cube-texture", grey.data(), n(grey), 2, 2);
  createBuiltinTextureCube("white-cube-texture", white.data(), n(white), 2, 2);
  createBuiltinTextureCube("default-cube-texture", board.data(), n(board), 16, 16);
  return true;
}

}  // namespace qn
