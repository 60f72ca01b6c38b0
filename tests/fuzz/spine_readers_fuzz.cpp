// Feeds arbitrary bytes to the skeletal-animation runtime's three readers: the text atlas, the JSON
// skeleton reader and the binary skeleton reader. The first byte picks the reader; the skeleton readers
// resolve attachments against a small fixed atlas. Whatever a reader accepts is then posed: every skin,
// every animation on two tracks, world transforms, attachment vertices and clipping.
// Seeds and fixed findings: tests/fuzz/corpus/spine_readers (the first byte of each picks the reader).
// Registration, once the fuzz infrastructure is on main:
//   quarn_add_fuzz_target(spine_readers SOURCES spine_readers_fuzz.cpp LIBS quarn_host_spine OPTIONS -max_len=20000)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "spine/Atlas.h"
#include "spine/AnimationState.h"
#include "spine/SkeletonBinary.h"
#include "spine/SkeletonClipping.h"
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

// Accepted data must pose without fault.
void pose(spine::SkeletonData* data) {
  if (data == nullptr) return;
  {
    spine::Skeleton skeleton(data);
    spine::AnimationStateData stateData(data);
    stateData.setDefaultMix(0.1F);
    spine::AnimationState state(&stateData);
    spine::SkeletonClipping clipper;
    spine::Vector<float> vertices;
    for (size_t s = 0; s <= data->getSkins().size(); ++s) {
      skeleton.setSkin(s < data->getSkins().size() ? data->getSkins()[s] : nullptr);
      skeleton.setToSetupPose();
      for (size_t a = 0; a < data->getAnimations().size() && a < 8; ++a) {
        state.setAnimation(a % 2, data->getAnimations()[a], a % 3 == 0);
        for (float dt : {0.F, 0.13F, 0.4F, 1.1F}) {
          state.update(dt);
          state.apply(skeleton);
          skeleton.updateWorldTransform();
        }
      }
      for (size_t i = 0; i < skeleton.getDrawOrder().size(); ++i) {
        spine::Slot* slot = skeleton.getDrawOrder()[i];
        spine::Attachment* attachment = slot->getAttachment();
        if (attachment == nullptr) {
          clipper.clipEnd(*slot);
          continue;
        }
        if (attachment->getRTTI().isExactly(spine::ClippingAttachment::rtti)) {
          clipper.clipStart(*slot, static_cast<spine::ClippingAttachment*>(attachment));
          continue;
        }
        if (attachment->getRTTI().isExactly(spine::MeshAttachment::rtti)) {
          auto* mesh = static_cast<spine::MeshAttachment*>(attachment);
          size_t n = mesh->getWorldVerticesLength();
          vertices.setSize(n, 0);
          mesh->computeWorldVertices(*slot, 0, n, vertices, 0, 2);
          if (clipper.isClipping() && mesh->getUVs().size() >= n) {
            clipper.clipTriangles(vertices, mesh->getTriangles(), mesh->getUVs(), 2);
          }
        } else if (attachment->getRTTI().isExactly(spine::RegionAttachment::rtti)) {
          static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), vertices, 0, 2);
        }
        clipper.clipEnd(*slot);
      }
      clipper.clipEnd();
    }
    state.clearTracks();
  }
  delete data;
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
      pose(json.readSkeletonData(reinterpret_cast<const char*>(body), length));
      break;
    }
    default: {
      spine::SkeletonBinary binary(&atlas());
      pose(binary.readSkeletonData(length > 0 ? body : nullptr, static_cast<int>(length)));
      break;
    }
  }
  return 0;
}
