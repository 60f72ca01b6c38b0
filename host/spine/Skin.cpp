/*
 * Keeps a skin's attachments in one bucket per slot index, each bucket searched by name, and
 * merges skins or swaps a skeleton's shown attachments from one skin to another. Each stored entry
 * holds one use of its attachment: put takes it, and replacing, removing or destroying the entry
 * gives it back through release, which deletes the attachment at count zero. The Skin methods go
 * through this map, so merging skins keeps the counts right without code of its own.
 */
#include "spine/Skin.h"

#include "spine/Skeleton.h"

namespace spine {

SPINE_RTTI_IMPL(Skin, SpineObject)

namespace {
// Adds the items of `from` that `to` does not hold yet, in their order.
template <typename T>
void addMissing(Vector<T>& to, Vector<T>& from) {
  // Checking `to` again for each item also drops duplicates inside `from`: adding {A, B, B} to {A}
  // gives {A, B}.
  for (size_t i = 0; i < from.size(); ++i) {
    if (!to.contains(from[i])) to.add(from[i]);
  }
}

void release(Attachment* attachment) {
  // An entry may hold null, since put stores a null attachment like any other.
  if (attachment == nullptr) return;
  attachment->dereference();
  if (attachment->getRefCount() == 0) delete attachment;
}
}  // namespace

Skin::AttachmentMap::~AttachmentMap() {
  for (size_t s = 0; s < _buckets.size(); ++s) {
    Vector<Entry>& bucket = _buckets[s];
    for (size_t i = 0; i < bucket.size(); ++i) release(bucket[i]._attachment);
  }
}

int Skin::AttachmentMap::findInBucket(Vector<Entry>& bucket, const String& attachmentName) {
  for (size_t i = 0; i < bucket.size(); ++i) {
    if (bucket[i]._name == attachmentName) return static_cast<int>(i);
  }
  return -1;
}

void Skin::AttachmentMap::put(size_t slotIndex, const String& attachmentName, Attachment* attachment) {
  // Buckets are created up to the index on demand: with 3 buckets, slot 5 grows the list to 6 and
  // leaves 3 and 4 empty.
  if (slotIndex >= _buckets.size()) _buckets.setSize(slotIndex + 1, Vector<Entry>());
  Vector<Entry>& bucket = _buckets[slotIndex];
  // The new use is taken before the old one is released. Putting the same attachment again goes 1,
  // 2, 1; the other order would reach 0 and delete it.
  if (attachment != nullptr) attachment->reference();
  int existing = findInBucket(bucket, attachmentName);
  if (existing >= 0) {
    Attachment* old = bucket[existing]._attachment;
    bucket[existing]._attachment = attachment;
    release(old);
  } else {
    bucket.add(Entry(slotIndex, attachmentName, attachment));
  }
}

// Null means an unknown slot, an unknown name or an entry that holds null; the caller can't tell
// which.
Attachment* Skin::AttachmentMap::get(size_t slotIndex, const String& attachmentName) {
  if (slotIndex >= _buckets.size()) return nullptr;
  int i = findInBucket(_buckets[slotIndex], attachmentName);
  return i >= 0 ? _buckets[slotIndex][i]._attachment : nullptr;
}

void Skin::AttachmentMap::remove(size_t slotIndex, const String& attachmentName) {
  if (slotIndex >= _buckets.size()) return;
  int i = findInBucket(_buckets[slotIndex], attachmentName);
  if (i < 0) return;
  // The pointer is kept aside because removeAt drops the entry; the release comes last, so the map
  // never lists a deleted attachment.
  Attachment* old = _buckets[slotIndex][i]._attachment;
  _buckets[slotIndex].removeAt(static_cast<size_t>(i));
  release(old);
}

void Skin::setAttachment(size_t slotIndex, const String& name, Attachment* attachment) {
  _attachments.put(slotIndex, name, attachment);
}

Attachment* Skin::getAttachment(size_t slotIndex, const String& name) { return _attachments.get(slotIndex, name); }

void Skin::removeAttachment(size_t slotIndex, const String& name) { _attachments.remove(slotIndex, name); }

// Appends to names without clearing it, and walks every entry of the skin, not just the slot's
// bucket.
void Skin::findNamesForSlot(size_t slotIndex, Vector<String>& names) {
  for (auto e = _attachments.getEntries(); e.hasNext();) {
    AttachmentMap::Entry& entry = e.next();
    if (entry._slotIndex == slotIndex) names.add(entry._name);
  }
}

void Skin::findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments) {
  for (auto e = _attachments.getEntries(); e.hasNext();) {
    AttachmentMap::Entry& entry = e.next();
    if (entry._slotIndex == slotIndex) attachments.add(entry._attachment);
  }
}

void Skin::addSkin(Skin* other) {
  // Merging a skin into itself would put into the very buckets being walked, so it is refused.
  if (other == nullptr || other == this) return;
  addMissing(_bones, other->_bones);
  addMissing(_constraints, other->_constraints);
  for (auto e = other->getAttachments(); e.hasNext();) {
    AttachmentMap::Entry& entry = e.next();
    setAttachment(entry._slotIndex, entry._name, entry._attachment);
  }
}

void Skin::copySkin(Skin* other) {
  if (other == nullptr || other == this) return;
  addMissing(_bones, other->_bones);
  addMissing(_constraints, other->_constraints);
  for (auto e = other->getAttachments(); e.hasNext();) {
    AttachmentMap::Entry& entry = e.next();
    if (entry._attachment == nullptr) continue;
    Attachment* copied = entry._attachment->getRTTI().isExactly(MeshAttachment::rtti)
                             ? static_cast<MeshAttachment*>(entry._attachment)->newLinkedMesh()
                             : entry._attachment->copy();
    setAttachment(entry._slotIndex, entry._name, copied);
  }
}

void Skin::attachAll(Skeleton& skeleton, Skin& oldSkin) {
  Vector<Slot*>& slots = skeleton.getSlots();
  for (auto e = oldSkin.getAttachments(); e.hasNext();) {
    AttachmentMap::Entry& entry = e.next();
    // The old skin may have entries for slots this skeleton lacks.
    if (entry._slotIndex >= slots.size()) continue;
    Slot* slot = slots[entry._slotIndex];
    if (slot->getAttachment() == entry._attachment) {
      // A slot whose name this skin lacks, or maps to null, keeps showing the old skin's
      // attachment.
      Attachment* attachment = getAttachment(entry._slotIndex, entry._name);
      if (attachment != nullptr) slot->setAttachment(attachment);
    }
  }
}

}  // namespace spine
