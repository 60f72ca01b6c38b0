#pragma once
// Reads skeleton data from the binary export format. Every read is bounded by the input: malformed or
// truncated input gives null and an error text, and frees whatever was built.
#include "spine/AttachmentLoader.h"
#include "spine/SkeletonData.h"

namespace spine {

class SkeletonBinary : public SpineObject {
  SPINE_RTTI_DECL
 public:
  static constexpr int BONE_ROTATE = 0, BONE_TRANSLATE = 1, BONE_SCALE = 2, BONE_SHEAR = 3;
  static constexpr int SLOT_ATTACHMENT = 0, SLOT_COLOR = 1, SLOT_TWO_COLOR = 2;
  static constexpr int PATH_POSITION = 0, PATH_SPACING = 1, PATH_MIX = 2;
  static constexpr int CURVE_LINEAR = 0, CURVE_STEPPED = 1, CURVE_BEZIER = 2;

  // The reader makes and owns an atlas attachment loader.
  explicit SkeletonBinary(Atlas* atlas);
  // The loader stays the caller's.
  explicit SkeletonBinary(AttachmentLoader* attachmentLoader);
  ~SkeletonBinary() override;

  SkeletonData* readSkeletonData(const unsigned char* binary, int length);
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
