#pragma once
// Pieces both skeleton readers share: linked meshes waiting for their parents, draw-order keys from
// offsets, and the scratch strings of error texts.
#include "spine/SkeletonData.h"

namespace spine {
namespace reader {

struct LinkedMesh {
  MeshAttachment* mesh;
  String skin;
  size_t slotIndex;
  String parent;
  bool inheritDeform;
};

// Builds a full draw order from (slot, offset) pairs given in slot order. False when a slot repeats,
// goes backwards or lands outside the order or on a taken place.
inline bool buildDrawOrder(size_t slotCount, const Vector<int>& slots, const Vector<int>& offsets, Vector<int>& out) {
  out.setSize(slotCount, -1);
  for (size_t i = 0; i < slotCount; ++i) out[i] = -1;
  Vector<int> unchanged;
  unchanged.setSize(slotCount, 0);
  size_t originalIndex = 0, unchangedIndex = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    int slotIndex = slots[i];
    if (slotIndex < 0 || static_cast<size_t>(slotIndex) >= slotCount || static_cast<size_t>(slotIndex) < originalIndex) {
      return false;
    }
    while (originalIndex != static_cast<size_t>(slotIndex)) unchanged[unchangedIndex++] = static_cast<int>(originalIndex++);
    long long index = static_cast<long long>(originalIndex) + offsets[i];
    if (index < 0 || index >= static_cast<long long>(slotCount) || out[static_cast<size_t>(index)] != -1) return false;
    out[static_cast<size_t>(index)] = static_cast<int>(originalIndex++);
  }
  while (originalIndex < slotCount) unchanged[unchangedIndex++] = static_cast<int>(originalIndex++);
  for (size_t i = slotCount; i-- > 0;) {
    if (out[i] == -1) {
      if (unchangedIndex == 0) return false;
      out[i] = unchanged[--unchangedIndex];
    }
  }
  return true;
}

inline String concat(const char* a, const String& b) {
  String s(a);
  s.append(b);
  return s;
}

}  // namespace reader
}  // namespace spine
