#pragma once
// The 2D renderer module: nine classes on "n2d" (register_all_2d, declared with the module list in
// bindings/manual/jsb_module_register.h): the blocks script shares with the batcher, mesh buffers, draw
// infos, render entities, the model proxy and the batcher.
//
// The 2D renderer module `register_all_2d` (`jsb_2d_auto*.cpp`: the shared layout blocks, "UIMeshBuffer",
// "RenderDrawInfo", "RenderEntity", "UIModelProxy", "Batcher2d" on "n2d"; script memory crosses with its
// length and a keeper, `bindings/manual/jsb_conversions_2d.cpp`) and the middleware module
// `register_all_editor_support` (`jsb_editor_support_auto.cpp`: "Texture2D", "SpriteFrame",
// "SharedBufferManager", "MiddlewareManager" on "middleware").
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
