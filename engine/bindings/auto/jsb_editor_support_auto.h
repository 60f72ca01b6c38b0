#pragma once
// The middleware module: "Texture2D", "SpriteFrame", "SharedBufferManager" and "MiddlewareManager" on
// "middleware" (register_all_editor_support, declared with the module list in
// bindings/manual/jsb_module_register.h). Its "Texture2D" is the middleware's texture handle, with its own
// globals, not the asset texture of "jsb".
#include "bindings/kit/Kit.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn_middleware, Texture2D)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_middleware, SpriteFrame)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_middleware, SharedBufferManager)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_middleware, MiddlewareManager)

bool js_register_qn_middleware_Texture2D(se::Object* ns);
bool js_register_qn_middleware_SpriteFrame(se::Object* ns);
bool js_register_qn_middleware_SharedBufferManager(se::Object* ns);
bool js_register_qn_middleware_MiddlewareManager(se::Object* ns);
bool register_all_editor_support(se::Object* global);
