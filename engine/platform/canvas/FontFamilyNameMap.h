#pragma once
// The process-wide map from a font family name a script registered with the font loader to the name the
// platform registered that font under. The script font loader fills it; the canvas only looks names up.
#include <string>
#include <unordered_map>

namespace qn {

std::unordered_map<std::string, std::string>& fontFamilyNameMap();

}  // namespace qn
