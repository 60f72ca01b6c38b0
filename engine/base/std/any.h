#pragma once
// The engine's type-erased value (assets' native data, editor values): Boost's any, which the engine's
// Boost-based value types share.
#include <boost/any.hpp>

namespace qnstd {
using boost::any;
using boost::any_cast;
using boost::bad_any_cast;
}  // namespace qnstd
