#pragma once
// Handles by which passes name resource versions, and the insert point that orders passes.
#include <cstdint>

#include "base/StringUtil.h"

namespace qn {
namespace framegraph {

using StringHandle = qn::StringHandle;
using InsertPoint = uint16_t;

class Handle {
 public:
  using IndexType = uint16_t;
  static constexpr IndexType UNINITIALIZED = 0xFFFF;

  Handle() = default;
  constexpr explicit Handle(IndexType index) : _index(index) {}

  bool isValid() const { return _index != UNINITIALIZED; }
  IndexType index() const { return _index; }
  operator IndexType() const { return _index; }  // NOLINT: handles index the node list directly
  bool operator==(const Handle& o) const { return _index == o._index; }
  bool operator!=(const Handle& o) const { return _index != o._index; }

 private:
  IndexType _index{UNINITIALIZED};
};

// A Handle tagged with the resource type it names; it carries nothing else.
template <typename ResourceType>
class TypedHandle : public Handle {
 public:
  TypedHandle() = default;
  TypedHandle(Handle h) : Handle(h) {}  // NOLINT: handles convert freely between their tags
  using Handle::Handle;
};

}  // namespace framegraph
}  // namespace qn
