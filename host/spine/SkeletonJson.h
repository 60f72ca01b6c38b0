#pragma once
// Reads skeleton data from the JSON export format. Every read is checked: malformed input gives null and
// an error text, and frees whatever was built.
#include "spine/AttachmentLoader.h"
#include "spine/SkeletonData.h"

namespace spine {

class SkeletonJson : public SpineObject {
  SPINE_RTTI_DECL
 public:
  // The reader makes and owns an atlas attachment loader.
  explicit SkeletonJson(Atlas* atlas);
  // The loader stays the caller's.
  explicit SkeletonJson(AttachmentLoader* attachmentLoader);
  ~SkeletonJson() override;

  // json is NUL-terminated text.
  SkeletonData* readSkeletonData(const char* json);
  // length bytes of text (not needing a NUL).
  SkeletonData* readSkeletonData(const char* json, size_t length);
  SkeletonData* readSkeletonDataFile(const String& path);
  void setScale(float scale) { _scale = scale; }
  const String& getError() const { return _error; }

 private:
  AttachmentLoader* _attachmentLoader;
  bool _ownsLoader;
  float _scale{1};
  String _error;
};

}  // namespace spine
