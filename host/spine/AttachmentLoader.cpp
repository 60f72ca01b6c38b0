/*
 * Makes attachments for the readers, using the atlas to find the image of those that draw one.
 * Region and mesh attachments are looked up by path, not by name, and come back null when there is
 * no atlas or no such region. They copy the region's coordinates and sizes but hold the region
 * itself as renderer object, so the atlas must outlive their use of it. The other kinds need only
 * a name.
 */
#include "spine/AttachmentLoader.h"

namespace spine {

SPINE_RTTI_IMPL(AttachmentLoader, SpineObject)
SPINE_RTTI_IMPL(AtlasAttachmentLoader, AttachmentLoader)

namespace {
// The region's placement in its image, as region and mesh attachments both keep it.
template <typename A>
void setRegionGeometry(A* attachment, const AtlasRegion& region) {
  attachment->setRegionOffsetX(region.offsetX);
  attachment->setRegionOffsetY(region.offsetY);
  attachment->setRegionWidth(static_cast<float>(region.width));
  attachment->setRegionHeight(static_cast<float>(region.height));
  attachment->setRegionOriginalWidth(static_cast<float>(region.originalWidth));
  attachment->setRegionOriginalHeight(static_cast<float>(region.originalHeight));
}
}  // namespace

AtlasRegion* AtlasAttachmentLoader::findRegion(const String& name) {
  return _atlas != nullptr ? _atlas->findRegion(name) : nullptr;
}

// Fills in the texture side only. The corner positions come from RegionAttachment::updateOffset,
// which has to run once size, scale and rotation are set.
RegionAttachment* AtlasAttachmentLoader::newRegionAttachment(Skin&, const String& name, const String& path) {
  AtlasRegion* region = findRegion(path);
  if (region == nullptr) return nullptr;
  auto* attachment = new RegionAttachment(name);
  attachment->setRendererObject(region);
  attachment->setUVs(region->u, region->v, region->u2, region->v2, region->rotate);
  setRegionGeometry(attachment, *region);
  return attachment;
}

// Stores the region's rectangle without computing texture coordinates. MeshAttachment::updateUVs
// does that, and needs the mesh's own _regionUVs first.
MeshAttachment* AtlasAttachmentLoader::newMeshAttachment(Skin&, const String& name, const String& path) {
  AtlasRegion* region = findRegion(path);
  if (region == nullptr) return nullptr;
  auto* attachment = new MeshAttachment(name);
  attachment->setRendererObject(region);
  attachment->setRegionU(region->u);
  attachment->setRegionV(region->v);
  attachment->setRegionU2(region->u2);
  attachment->setRegionV2(region->v2);
  attachment->setRegionRotate(region->rotate);
  attachment->setRegionDegrees(region->degrees);
  setRegionGeometry(attachment, *region);
  return attachment;
}

BoundingBoxAttachment* AtlasAttachmentLoader::newBoundingBoxAttachment(Skin&, const String& name) {
  return new BoundingBoxAttachment(name);
}

PathAttachment* AtlasAttachmentLoader::newPathAttachment(Skin&, const String& name) { return new PathAttachment(name); }

PointAttachment* AtlasAttachmentLoader::newPointAttachment(Skin&, const String& name) {
  return new PointAttachment(name);
}

ClippingAttachment* AtlasAttachmentLoader::newClippingAttachment(Skin&, const String& name) {
  return new ClippingAttachment(name);
}

// Nothing to add for this loader; a subclass can override it to act on the finished attachment.
void AtlasAttachmentLoader::configureAttachment(Attachment*) {}

}  // namespace spine
