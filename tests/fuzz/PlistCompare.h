/*
 * Walks two property lists side by side and stops at the first difference, which it describes in
 * `where`. Nested values recurse with the same `where`, so the text names the innermost difference
 * and not the path to it. `where` must not be null, and it stays untouched when the lists are
 * equal.
 */
#pragma once
// Structural equality of property-list objects for the plist targets: dictionaries as key sets (the writer
// sorts keys), numbers by kind and value (NaN equals NaN), texts byte for byte.
#include <cmath>
#include <string>

#include "foundation/NSPropertyList.h"

namespace qn {
namespace fuzz {

inline bool samePlist(const foundation::PlistObject& a, const foundation::PlistObject& b, std::string* where) {
  using K = foundation::PlistObject::Kind;
  if (a.kind() != b.kind()) {
    *where = "kind";
    return false;
  }
  switch (a.kind()) {
    case K::Null:
      return true;
    case K::String:
    case K::Data:
    case K::Date:
      if (a.text() != b.text()) {
        *where = "text \"" + a.text() + "\" became \"" + b.text() + "\"";
        return false;
      }
      return true;
    case K::Boolean:
      // The comma expression stores the text and yields false when the values differ.
      return a.boolValue() == b.boolValue() || (*where = "boolean", false);
    case K::Number: {
      const double x = a.doubleValue();
      const double y = b.doubleValue();
      // Integers are compared too, because large ones can round to the same double, such as
      // 9007199254740992 and 9007199254740993.
      if (a.objCType() != b.objCType() || a.longLongValue() != b.longLongValue() ||
          !(x == y || (std::isnan(x) && std::isnan(y)))) {
        *where = "number";
        return false;
      }
      return true;
    }
    case K::Array:
      if (a.items().size() != b.items().size()) {
        *where = "array length";
        return false;
      }
      for (size_t i = 0; i < a.items().size(); ++i)
        if (!samePlist(a.items()[i], b.items()[i], where)) return false;
      return true;
    case K::Dictionary:
      // With equal sizes and unique keys, finding each key of a in b also shows that b has no
      // extra key.
      if (a.entries().size() != b.entries().size()) {
        *where = "dictionary size";
        return false;
      }
      for (const auto& e : a.entries()) {
        const foundation::PlistObject* other = b.objectForKey(e.first);
        if (other == nullptr) {
          *where = "key \"" + e.first + "\" lost";
          return false;
        }
        if (!samePlist(e.second, *other, where)) return false;
      }
      return true;
  }
  // Reached only for a kind that no case handles, which counts as different.
  return false;
}

}  // namespace fuzz
}  // namespace qn
