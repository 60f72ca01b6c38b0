// Feeds arbitrary bytes to the skeletal-animation runtime's three readers: the text atlas, the JSON
// skeleton reader and the binary skeleton reader. The first byte picks the reader; the skeleton readers
// resolve attachments against a small fixed atlas.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "spine/Atlas.h"
#include "spine/SkeletonBinary.h"
#include "spine/SkeletonJson.h"

namespace {

const char kAtlas[] =
    "page.png\nsize: 64, 64\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
    "body\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n"
    "skin\n  rotate: true\n  xy: 32, 0\n  size: 16, 8\n  orig: 20, 10\n  offset: 2, 1\n  index: -1\n";

spine::Atlas& atlas() {
  static spine::Atlas* shared = new spine::Atlas(kAtlas, static_cast<int>(sizeof kAtlas - 1), "", nullptr);
  return *shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1U << 20)) return 0;
  const uint8_t* body = data + 1;
  size_t length = size - 1;
  switch (data[0] % 3) {
    case 0: {
      spine::Atlas parsed(reinterpret_cast<const char*>(body), static_cast<int>(length), "dir", nullptr);
      for (size_t i = 0; i < parsed.getRegions().size(); ++i) (void)parsed.getRegions()[i]->u2;
      break;
    }
    case 1: {
      spine::SkeletonJson json(&atlas());
      delete json.readSkeletonData(reinterpret_cast<const char*>(body), length);
      break;
    }
    default: {
      spine::SkeletonBinary binary(&atlas());
      delete binary.readSkeletonData(length > 0 ? body : nullptr, static_cast<int>(length));
      break;
    }
  }
  return 0;
}
