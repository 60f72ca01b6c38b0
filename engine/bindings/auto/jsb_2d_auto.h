#pragma once
// The 2D renderer module: nine classes on "n2d" (register_all_2d, declared with the module list in
// bindings/manual/jsb_module_register.h): the blocks script shares with the batcher, mesh buffers, draw
// infos, render entities, the model proxy and the batcher.
#include "bindings/kit/Kit.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn, MeshBufferLayout)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, UIMeshBuffer)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Render2dLayout)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, LocalDSBF)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, RenderDrawInfo)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, EntityAttrLayout)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, RenderEntity)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, UIModelProxy)
QN_KIT_DECLARE_CLASS_GLOBALS(qn, Batcher2d)

bool js_register_qn_MeshBufferLayout(se::Object* ns);
bool js_register_qn_UIMeshBuffer(se::Object* ns);
bool js_register_qn_Render2dLayout(se::Object* ns);
bool js_register_qn_LocalDSBF(se::Object* ns);
bool js_register_qn_RenderDrawInfo(se::Object* ns);
bool js_register_qn_EntityAttrLayout(se::Object* ns);
bool js_register_qn_RenderEntity(se::Object* ns);
bool js_register_qn_UIModelProxy(se::Object* ns);
bool js_register_qn_Batcher2d(se::Object* ns);
bool register_all_2d(se::Object* global);
