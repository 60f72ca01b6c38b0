#pragma once
// Mesh utilities: undoing the compression (zlib) and encoding (meshoptimizer) that mesh assets may ship
// their bytes in.
#include <cstdint>
#include <vector>

#include "3d/assets/Mesh.h"

namespace qn {

namespace MeshUtils {

// Inflates data (one zlib stream holding the plain layout) in place. The inflated length must be exactly
// the end of the furthest view the structure describes, otherwise the data lies about itself: null, a log
// line, data unchanged.
ArrayBuffer* inflateMesh(const Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data);

// Decodes the meshoptimizer-encoded vertex and index streams in place, repacking them and rewriting the
// structure's views. A stream that fails to decode (or an encoded view outside the data) leaves structure
// and data unchanged: null and a log line.
ArrayBuffer* decodeMesh(Mesh::IStruct& meshStruct, TypedArrayTemp<uint8_t>& data);

}  // namespace MeshUtils
}  // namespace qn
