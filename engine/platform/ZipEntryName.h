#pragma once
// The current entry of a minizip archive with its name under the one naming rule of
// qn::ZipUtils::entryNameUtf8, read whole (no name buffer that could cut it). Shared by every reader of
// entry names, so the unpacking and the entry reader never disagree on what an entry is called.
#include <minizip/unzip.h>

#include <string>

#include "base/ZipUtils.h"

namespace qn {

// False when the entry's information cannot be read or its name has no UTF-8 form (*name untouched).
inline bool currentZipEntry(unzFile zip, unz_file_info* info, std::string* name) {
  if (unzGetCurrentFileInfo(zip, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  std::string raw(info->size_filename + 1, '\0');
  if (unzGetCurrentFileInfo(zip, info, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  raw.resize(info->size_filename);
  return ZipUtils::entryNameUtf8(raw, (info->flag & ZipUtils::kZipUtf8NameFlag) != 0, name);
}

}  // namespace qn
