#pragma once
// The engine's side of the skeletal-animation runtime's callbacks: its extension object (memory through
// the C heap, files through the engine's file utilities, a hook told about every freed block), and the
// two process-wide callbacks the script bindings install (texture loading for atlas pages, the free hook).
//
// The skeletal-animation integration (namespace `spine`): the runtime's adapters (`QuarnkitExtension`
// installed once as the runtime's extension: C heap, files through `FileUtils`, the free hook of
// `setObjectFreeCallback`; `QuarnkitTextureLoader`: page textures through the `setTextureLoadCallback`
// callback, one reference per page, filtering and wrapping handed to the texture, page size from it; without
// a callback (atlases made from files) the page image beside the atlas, read through `FileUtils`, decoded
// into a middleware texture the page owns (index -1, the page's filters and wraps set on its engine texture;
// an unreadable image leaves the page untextured, one asset error); `QuarnkitAtlasAttachmentLoader`: an
// `AttachmentVertices` copy (page texture, 24-byte vertices with UVs, indices) per region and mesh;
// `VertexEffectDelegate`).
#include <cstddef>

#include "spine/Extension.h"

namespace qn {
namespace middleware {
class Texture2D;
}  // namespace middleware
}  // namespace qn

namespace spine {

// Given an atlas page's path, the texture to draw it with, or null.
using TextureLoadCallback = qn::middleware::Texture2D* (*)(const char* path);
// Told the address of a block the runtime is about to free, or of an object destroyed inside one.
using ObjectFreeCallback = void (*)(void* block);

void setTextureLoadCallback(TextureLoadCallback callback);
TextureLoadCallback getTextureLoadCallback();
void setObjectFreeCallback(ObjectFreeCallback callback);
ObjectFreeCallback getObjectFreeCallback();

class QuarnkitExtension : public DefaultSpineExtension {
 public:
  QuarnkitExtension() = default;
  ~QuarnkitExtension() override;

  // The process-wide extension, created on first use and made the runtime's extension unless one of
  // another kind was already set (a test's tracking extension stays). Lives for the process.
  static QuarnkitExtension* install();

  void _free(void* mem, const char* file, int line) override;
  // The free hook hears of objects destroyed inside a block as of freed blocks.
  void _destroyedInPlace(void* object) override;
  // The whole file through the engine's file utilities (search paths applied), NUL-terminated.
  char* _readFile(const char* path, int* length) override;
};

}  // namespace spine
