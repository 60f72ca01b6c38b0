#pragma once
// Mesh buffer utilities. mapBuffer rewrites the components of a vertex format inside a data view through a
// callback (the rendering sub-mesh remaps joint indices with it).
#include <cstdint>
#include <functional>

#include <boost/optional.hpp>
#include <boost/variant2/variant.hpp>

#include "core/script/DataView.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

using MapBufferValue = boost::variant2::variant<int32_t, float>;
using MapBufferCallback = std::function<MapBufferValue(const MapBufferValue& value, uint32_t component, const DataView& view)>;

// Format R32F, offset 0, length the rest of the view, stride (also for 0) the format's size, output a copy
// of the data, where absent. Elements or components that do not fit the view are not touched. Returns the
// copy; with `out` given the components are written there and the returned view is empty. Without a
// callback: an empty view (no buffer) and an error line, out untouched.
DataView mapBuffer(DataView& target, const MapBufferCallback& callback, boost::optional<gfx::Format> format = boost::none,
                   boost::optional<uint32_t> offset = boost::none, boost::optional<uint32_t> length = boost::none,
                   boost::optional<uint32_t> stride = boost::none, DataView* out = nullptr);

}  // namespace qn
