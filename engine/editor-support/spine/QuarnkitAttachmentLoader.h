#pragma once
// spine::QuarnkitAtlasAttachmentLoader: the atlas attachment loader that gives every region and mesh
// attachment its spine::AttachmentVertices (the page texture, the vertex copies with their UVs, and the
// indices) as renderer object, deleted with the attachment.
#include "spine/AttachmentLoader.h"

namespace spine {

class QuarnkitAtlasAttachmentLoader : public AtlasAttachmentLoader {
  SPINE_RTTI_DECL
 public:
  explicit QuarnkitAtlasAttachmentLoader(Atlas* atlas);
  ~QuarnkitAtlasAttachmentLoader() override;

  // Called by the skeleton readers for every new attachment; calling it again replaces (and disposes
  // of, once) the attachment's earlier vertex copy.
  void configureAttachment(Attachment* attachment) override;
};

}  // namespace spine
