#pragma once
// The scene module: 55 classes on "jsb" (register_all_scene, declared with the module list in
// bindings/manual/jsb_module_register.h). The hand-written scene additions and the pipeline, render and 2D
// modules extend or check against these classes through the globals below.
//
// The scene module's least form `register_all_scene` (`jsb_scene_auto.cpp`: "RenderWindow").
#include "bindings/kit/Kit.h"

// Every class of the module in registration order: prefix and native-name token (the globals
// js_<P>_<N>_class / _proto and the registration function js_register_<P>_<N>).
#define QN_SCENE_AUTO_CLASSES(X)                                                                                  \
  X(qn, Layers) X(qn, Node) X(qn, Node_UserData) X(qn, Scene) X(qn, SceneGlobals) X(qn, Root)                    \
  X(qn_scene, IMacroPatch) X(qn_scene, Light) X(qn_scene, LODData) X(qn_scene, LODGroup) X(qn_scene, Fog)        \
  X(qn_scene, FogInfo) X(qn_scene, ShadowsInfo) X(qn_scene, Shadows) X(qn_scene, SkyboxInfo) X(qn_scene, Skybox) \
  X(qn_scene, SkinInfo) X(qn_scene, Skin) X(qn_scene, PostSettingsInfo) X(qn_scene, PostSettings)                \
  X(qn_scene, DirectionalLight) X(qn_scene, SpotLight) X(qn_scene, SphereLight) X(qn_scene, PointLight)          \
  X(qn_scene, RangedDirectionalLight) X(qn_scene, Model) X(qn_scene, InstancedAttributeBlock)                    \
  X(qn_scene, SubModel) X(qn_scene, PassDynamicsValue) X(qn_scene, IBlockRef) X(qn_scene, Pass)                  \
  X(qn_scene, IRaycastResult) X(qn_scene, IRenderSceneInfo) X(qn_scene, RenderScene)                             \
  X(qn_scene, IRenderWindowInfo) X(qn_scene, RenderWindow) X(qn_scene, ICameraInfo) X(qn_scene, Camera)          \
  X(qn_scene, Ambient) X(qn_scene, AmbientInfo) X(qn_scene, ReflectionProbe) X(qn, PassInstance)                 \
  X(qn, IMaterialInstanceInfo) X(qn, MaterialInstance) X(qn, MorphModel) X(qn, SkinningModel)                    \
  X(qn, BakedSkinningModel) X(qn, IDefineRecord) X(qn, IMacroInfo) X(qn, IProgramInfo) X(qn, ProgramLib)         \
  X(qn_scene, OctreeInfo) X(qn_scene, BBox) X(qn_scene, OctreeNode) X(qn_scene, Octree)

#define QN_SCENE_AUTO_DECLARE(P, N) \
  QN_KIT_DECLARE_CLASS_GLOBALS(P, N) \
  bool js_register_##P##_##N(se::Object* ns);
QN_SCENE_AUTO_CLASSES(QN_SCENE_AUTO_DECLARE)
#undef QN_SCENE_AUTO_DECLARE

bool register_all_scene(se::Object* global);
