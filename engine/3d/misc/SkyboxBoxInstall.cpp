// Installs the skybox's box maker into the render scene, which sits below the meshes and asks for its 2x2x2
// box through the hook it owns (Skybox::setBoxMaker). This file is linked as an object into every program
// that links quarn_3d (engine/3d/CMakeLists.txt), not taken from the archive, so the installation cannot be
// dropped; it runs before main, before any skybox activates.
#include "3d/assets/Mesh.h"
#include "3d/misc/CreateMesh.h"
#include "3d/primitive/Primitive.h"
#include "core/assets/RenderingSubMesh.h"
#include "scene/Skybox.h"

namespace qn {
namespace {

scene::SkyboxBox makeSkyboxBox() {
  IBoxShapeOptions box;
  box.width = 2.F;
  box.height = 2.F;
  box.length = 2.F;
  IntrusivePtr<Mesh> mesh = MeshUtils::createMesh(buildBoxGeometry(box));
  scene::SkyboxBox made;
  if (!mesh) return made;
  mesh->initialize();
  made.owner = mesh.get();
  made.mesh = mesh.get();
  if (!mesh->getRenderingSubMeshes().empty()) made.subMesh = mesh->getRenderingSubMeshes()[0].get();
  return made;
}

[[maybe_unused]] const bool installed = (scene::Skybox::setBoxMaker(&makeSkyboxBox), true);

}  // namespace
}  // namespace qn
