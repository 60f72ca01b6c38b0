#pragma once
// spine::QuarnkitTextureLoader: turns atlas pages into middleware textures. With the process-wide
// texture-load callback installed (the script bindings install it around the atlases they build), the
// callback names the texture, the page's filtering and wrapping go on to it and the page size comes from
// it. Without a callback (atlases made from files by the renderer's initialisers), the page image is read
// and decoded natively into a texture that the page owns.
#include "spine/Atlas.h"

namespace spine {

class QuarnkitTextureLoader : public TextureLoader {
 public:
  QuarnkitTextureLoader();
  ~QuarnkitTextureLoader() override;

  // With a callback: its texture, or none when it answers null. Without one: `path` (the atlas file's
  // folder and the page name) read through the file utilities and decoded into a new middleware texture
  // (real texture index -1) whose engine texture samples with the page's filters and wraps; an image that
  // cannot be read or decoded leaves the page without a texture (one asset error, naming the script call).
  void load(AtlasPage& page, const String& path) override;
  // Gives back the page's reference, whichever way the texture was made.
  void unload(void* texture) override;
};

}  // namespace spine
