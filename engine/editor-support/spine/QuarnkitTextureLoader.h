#pragma once
// spine::QuarnkitTextureLoader: turns atlas pages into middleware textures through the process-wide
// texture-load callback (which the script bindings install), passing the page's filtering and wrapping on
// to the texture and taking the page size from it.
#include "spine/Atlas.h"

namespace spine {

class QuarnkitTextureLoader : public TextureLoader {
 public:
  QuarnkitTextureLoader();
  ~QuarnkitTextureLoader() override;

  // Without a callback, or when it answers null, the page has no texture.
  void load(AtlasPage& page, const String& path) override;
  void unload(void* texture) override;
};

}  // namespace spine
