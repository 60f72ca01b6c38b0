#pragma once
// A skin maps (slot index, placeholder name) to an attachment and lists the skin-only bones and
// constraints. Skins own their attachments through the attachments' use counts.
#include "spine/Attachments.h"
#include "spine/Data.h"
#include "spine/SpineObject.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace spine {

class Skeleton;

class Skin : public SpineObject {
  SPINE_RTTI_DECL
 public:
  class AttachmentMap : public SpineObject {
   public:
    class Entry {
     public:
      Entry(size_t slotIndex, const String& name, Attachment* attachment)
          : _slotIndex(slotIndex), _name(name), _attachment(attachment) {}
      size_t _slotIndex;
      String _name;
      Attachment* _attachment;
    };

    // Walks every entry, slot by slot.
    class Entries {
     public:
      explicit Entries(Vector<Vector<Entry>>& buckets) : _buckets(buckets) { advance(); }
      bool hasNext() { return _slot < _buckets.size(); }
      Entry& next() {
        Entry& e = _buckets[_slot][_index++];
        advance();
        return e;
      }

     private:
      void advance() {
        while (_slot < _buckets.size() && _index >= _buckets[_slot].size()) {
          ++_slot;
          _index = 0;
        }
      }
      Vector<Vector<Entry>>& _buckets;
      size_t _slot{0};
      size_t _index{0};
    };

    // Replaces (and dereferences) what the key held; the new attachment is referenced.
    void put(size_t slotIndex, const String& attachmentName, Attachment* attachment);
    Attachment* get(size_t slotIndex, const String& attachmentName);
    void remove(size_t slotIndex, const String& attachmentName);
    Entries getEntries() { return Entries(_buckets); }
    ~AttachmentMap() override;

   private:
    int findInBucket(Vector<Entry>& bucket, const String& attachmentName);
    Vector<Vector<Entry>> _buckets;
  };

  explicit Skin(const String& name) : _name(name) {}
  ~Skin() override = default;

  void setAttachment(size_t slotIndex, const String& name, Attachment* attachment);
  Attachment* getAttachment(size_t slotIndex, const String& name);
  void removeAttachment(size_t slotIndex, const String& name);
  void findNamesForSlot(size_t slotIndex, Vector<String>& names);
  void findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments);
  const String& getName() const { return _name; }
  AttachmentMap::Entries getAttachments() { return _attachments.getEntries(); }
  // Adds the other skin's bones, constraints and attachments (sharing the attachments).
  void addSkin(Skin* other);
  // As addSkin, but attachments are copied (meshes become linked meshes of the originals).
  void copySkin(Skin* other);
  Vector<BoneData*>& getBones() { return _bones; }
  Vector<ConstraintData*>& getConstraints() { return _constraints; }
  // Attaches this skin's attachment where a slot shows the old skin's attachment of the same name.
  void attachAll(Skeleton& skeleton, Skin& oldSkin);

 private:
  String _name;
  AttachmentMap _attachments;
  Vector<BoneData*> _bones;
  Vector<ConstraintData*> _constraints;
};

}  // namespace spine
