#pragma once
// Assets. For now only the record that names an asset's native file, which scripts receive through the
// value conversions.
#include <string>
#include <utility>

namespace qn {

struct NativeDep {
  NativeDep() = default;
  NativeDep(std::string uuid, std::string ext, bool isNative)
  : uuid(std::move(uuid)), ext(std::move(ext)), __isNative__(isNative), _isValid(true) {}

  bool isValid() const { return _isValid; }

  std::string uuid;
  std::string ext;
  bool __isNative__{false};  // the script-visible name, kept as scripts spell it
  bool _isValid{false};
};

}  // namespace qn
