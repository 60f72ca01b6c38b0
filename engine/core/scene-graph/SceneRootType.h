#pragma once
// The scene root's dynamic type, as the node code needs it. Scene is built with the render scene it owns,
// above the nodes, so the node code does not name its type: every Scene registers it when made. Before any
// scene exists no node can be one.
#include <typeinfo>

namespace qn {

void setSceneRootType(const std::type_info& type);
// True when `type` is exactly the scene root's type.
bool isSceneRootType(const std::type_info& type);

}  // namespace qn
