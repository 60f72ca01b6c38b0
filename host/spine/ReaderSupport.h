#pragma once
// Pieces both skeleton readers share: the first failure's text, linked meshes waiting for their parents,
// draw-order keys from offsets, and the scratch strings of error texts.
#include "spine/AttachmentLoader.h"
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

// Keeps the first failure of a read as "what" or "what: name"; always false, for `return fail(...)`.
inline bool keepFirstFailure(String& error, const char* what, const char* name) {
  if (error.isEmpty()) {
    error = what;
    if (name != nullptr) {
      error.append(": ");
      error.append(name);
    }
  }
  return false;
}

// Links the meshes waiting for their parents, once every skin exists, and empties the list. False, with the
// failure kept in `error`, for a missing skin or parent mesh or a parent that is itself linked.
inline bool linkMeshes(SkeletonData& data, AttachmentLoader& loader, Vector<LinkedMesh>& meshes, String& error) {
  for (size_t i = 0; i < meshes.size(); ++i) {
    LinkedMesh& linked = meshes[i];
    Skin* skin = linked.skin.isEmpty() ? data.getDefaultSkin() : data.findSkin(linked.skin);
    if (skin == nullptr) return keepFirstFailure(error, "Linked mesh skin not found", linked.skin.buffer());
    Attachment* parent = skin->getAttachment(linked.slotIndex, linked.parent);
    if (parent == nullptr || !parent->getRTTI().isExactly(MeshAttachment::rtti)) {
      return keepFirstFailure(error, "Linked mesh parent not found", linked.parent.buffer());
    }
    auto* parentMesh = static_cast<MeshAttachment*>(parent);
    if (parentMesh->getParentMesh() != nullptr || parentMesh == linked.mesh) {
      return keepFirstFailure(error, "Linked mesh parent is itself linked", linked.parent.buffer());
    }
    linked.mesh->setDeformAttachment(linked.inheritDeform ? parentMesh : linked.mesh);
    linked.mesh->setParentMesh(parentMesh);
    linked.mesh->updateUVs();
    loader.configureAttachment(linked.mesh);
  }
  meshes.clear();
  return true;
}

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
