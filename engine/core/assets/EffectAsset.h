#pragma once
// Effect records. For now the macro record that pipelines and passes share: a shader macro's value is an
// integer, a bool or a string, keyed by the macro's name. The effect asset itself joins this header.
#include <cstdint>
#include <string>
#include <unordered_map>

#include <boost/variant2/variant.hpp>

namespace qn {

using MacroValue = boost::variant2::variant<int32_t, bool, std::string>;
using MacroRecord = std::unordered_map<std::string, MacroValue>;

}  // namespace qn
