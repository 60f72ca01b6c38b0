// The scene module's material and program classes (pass and material instances, skinning models, the
// program library and its records) and the octree classes.
#include "3d/models/BakedSkinningModel.h"
#include "3d/models/MorphModel.h"
#include "3d/models/SkinningModel.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/Material.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/PassInstance.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/core/ProgramUtils.h"
#include "scene/BBox.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/Pass.h"

using qn::scene_bindings::protoOf;

QN_KIT_CLASS_GLOBALS(qn, PassInstance)
QN_KIT_CLASS_GLOBALS(qn, IMaterialInstanceInfo)
QN_KIT_CLASS_GLOBALS(qn, MaterialInstance)
QN_KIT_CLASS_GLOBALS(qn, MorphModel)
QN_KIT_CLASS_GLOBALS(qn, SkinningModel)
QN_KIT_CLASS_GLOBALS(qn, BakedSkinningModel)
QN_KIT_CLASS_GLOBALS(qn, IDefineRecord)
QN_KIT_CLASS_GLOBALS(qn, IMacroInfo)
QN_KIT_CLASS_GLOBALS(qn, IProgramInfo)
QN_KIT_CLASS_GLOBALS(qn, ProgramLib)
QN_KIT_CLASS_GLOBALS(qn_scene, OctreeInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, BBox)
QN_KIT_CLASS_GLOBALS(qn_scene, OctreeNode)
QN_KIT_CLASS_GLOBALS(qn_scene, Octree)

bool js_register_qn_PassInstance(se::Object* ns) {
  QN_KIT_BEGIN(qn, PassInstance, qn::PassInstance, "PassInstance", js_qn_scene_Pass_proto);
  QN_KIT_BASE(qn::scene::Pass);
  QN_KIT_END(qn, PassInstance);
}

bool js_register_qn_IMaterialInstanceInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMaterialInstanceInfo, qn::IMaterialInstanceInfo, "IMaterialInstanceInfo", nullptr);
  QN_KIT_END(qn, IMaterialInstanceInfo);
}

bool js_register_qn_MaterialInstance(se::Object* ns) {
  // "Material" comes from the asset module, registered earlier.
  QN_KIT_BEGIN(qn, MaterialInstance, qn::MaterialInstance, "MaterialInstance", protoOf<qn::Material>());
  QN_KIT_BASE(qn::Material);
  QN_KIT_END(qn, MaterialInstance);
}

bool js_register_qn_MorphModel(se::Object* ns) {
  QN_KIT_BEGIN(qn, MorphModel, qn::MorphModel, "MorphModel", js_qn_scene_Model_proto);
  QN_KIT_BASE(qn::scene::Model);
  QN_KIT_END(qn, MorphModel);
}

bool js_register_qn_SkinningModel(se::Object* ns) {
  QN_KIT_BEGIN(qn, SkinningModel, qn::SkinningModel, "SkinningModel", js_qn_MorphModel_proto);
  QN_KIT_BASE(qn::MorphModel);
  QN_KIT_END(qn, SkinningModel);
}

bool js_register_qn_BakedSkinningModel(se::Object* ns) {
  QN_KIT_BEGIN(qn, BakedSkinningModel, qn::BakedSkinningModel, "BakedSkinningModel", js_qn_MorphModel_proto);
  QN_KIT_BASE(qn::MorphModel);
  QN_KIT_END(qn, BakedSkinningModel);
}

bool js_register_qn_IDefineRecord(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDefineRecord, qn::IDefineRecord, "IDefineRecord", protoOf<qn::IDefineInfo>());
  QN_KIT_BASE(qn::IDefineInfo);
  QN_KIT_END(qn, IDefineRecord);
}

bool js_register_qn_IMacroInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMacroInfo, qn::IMacroInfo, "IMacroInfo", nullptr);
  QN_KIT_END(qn, IMacroInfo);
}

bool js_register_qn_IProgramInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IProgramInfo, qn::IProgramInfo, "IProgramInfo", protoOf<qn::IShaderInfo>());
  QN_KIT_BASE(qn::IShaderInfo);
  QN_KIT_END(qn, IProgramInfo);
}

bool js_register_qn_ProgramLib(se::Object* ns) {
  QN_KIT_BEGIN(qn, ProgramLib, qn::ProgramLib, "ProgramLib", nullptr);
  QN_KIT_END(qn, ProgramLib);
}

bool js_register_qn_scene_OctreeInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, OctreeInfo, qn::scene::OctreeInfo, "OctreeInfo", nullptr);
  QN_KIT_END(qn_scene, OctreeInfo);
}

bool js_register_qn_scene_BBox(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, BBox, qn::scene::BBox, "BBox", nullptr);
  QN_KIT_END(qn_scene, BBox);
}

bool js_register_qn_scene_OctreeNode(se::Object* ns) {
  // Cells reach script only from native code.
  QN_KIT_BEGIN(qn_scene, OctreeNode, qn::scene::OctreeNode, "OctreeNode", nullptr);
  QN_SCENE_NO_FINALIZER();
  QN_KIT_END(qn_scene, OctreeNode);
}

bool js_register_qn_scene_Octree(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, Octree, qn::scene::Octree, "Octree", nullptr);
  QN_KIT_END(qn_scene, Octree);
}
