#pragma once
// Fixtures the skeletal-animation runtime's tests share: a text atlas with rotated and unrotated regions, a
// skeleton authored as JSON that touches every section of the format, a writer of the binary format, and an
// extension that tracks every block.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "spine/Atlas.h"
#include "spine/Extension.h"
#include "spine/SkeletonData.h"

namespace qn {
namespace test {

// Records every block it hands out and every free, so tests see leaks and frees of foreign blocks.
class TrackingExtension : public spine::DefaultSpineExtension {
 public:
  void* _alloc(size_t size, const char* file, int line) override;
  void* _calloc(size_t size, const char* file, int line) override;
  void* _realloc(void* ptr, size_t size, const char* file, int line) override;
  void _free(void* mem, const char* file, int line) override;

  std::set<void*> live;
  size_t allocations{0};
  size_t frees{0};
  int foreignFrees{0};
};

// Records loads and unloads; the renderer object is a counter owned by the loader.
class RecordingTextureLoader : public spine::TextureLoader {
 public:
  void load(spine::AtlasPage& page, const spine::String& path) override;
  void unload(void* texture) override;
  std::vector<std::string> loaded;
  int unloaded{0};
  int textures[8]{};
};

extern const char* const kAtlas;
extern const char* const kSkeletonJson;

// The skeleton data in the binary format, nonessential data included.
std::vector<uint8_t> writeBinary(spine::SkeletonData& data);

// What listeners hear on the runtime's own animation state over the data while "walk" plays once, mixed into
// a looping "idle" over 0.25 s, for eight updates of 0.2 s: "kind animation[ event]" joined by "|" (start,
// interrupt, end, complete, event; no dispose). The engine's animation forwards each state event to its
// listener of that kind, so a script's listeners hear the same.
std::string heardWhileWalkMixesIntoIdle(spine::SkeletonData* data);

}  // namespace test
}  // namespace qn
