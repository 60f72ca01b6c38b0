#pragma once
// How the readers make attachments. The atlas loader gives region and mesh attachments their atlas region
// (as renderer object) and texture coordinates; configureAttachment is the engine's hook.
#include "spine/Atlas.h"
#include "spine/Attachments.h"

namespace spine {

class Skin;

class AttachmentLoader : public SpineObject {
  SPINE_RTTI_DECL
 public:
  // Null means the attachment is not wanted (the readers then fail, naming it).
  virtual RegionAttachment* newRegionAttachment(Skin& skin, const String& name, const String& path) = 0;
  virtual MeshAttachment* newMeshAttachment(Skin& skin, const String& name, const String& path) = 0;
  virtual BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const String& name) = 0;
  virtual PathAttachment* newPathAttachment(Skin& skin, const String& name) = 0;
  virtual PointAttachment* newPointAttachment(Skin& skin, const String& name) = 0;
  virtual ClippingAttachment* newClippingAttachment(Skin& skin, const String& name) = 0;
  // Called once the attachment holds all its values.
  virtual void configureAttachment(Attachment* attachment) = 0;
};

class AtlasAttachmentLoader : public AttachmentLoader {
  SPINE_RTTI_DECL
 public:
  explicit AtlasAttachmentLoader(Atlas* atlas) : _atlas(atlas) {}

  RegionAttachment* newRegionAttachment(Skin& skin, const String& name, const String& path) override;
  MeshAttachment* newMeshAttachment(Skin& skin, const String& name, const String& path) override;
  BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const String& name) override;
  PathAttachment* newPathAttachment(Skin& skin, const String& name) override;
  PointAttachment* newPointAttachment(Skin& skin, const String& name) override;
  ClippingAttachment* newClippingAttachment(Skin& skin, const String& name) override;
  void configureAttachment(Attachment* attachment) override;

  AtlasRegion* findRegion(const String& name);

 private:
  Atlas* _atlas;
};

}  // namespace spine
