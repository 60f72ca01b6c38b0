#pragma once
// qn::TextAsset: an asset that holds one text (a JSON or plain text file the loader read).
#include <string>

#include "core/assets/Asset.h"

namespace qn {

class TextAsset final : public Asset {
 public:
  TextAsset() = default;
  ~TextAsset() override = default;

  // The text itself stands for the asset.
  std::string toString() const override { return text; }

  std::string text;
};

}  // namespace qn
