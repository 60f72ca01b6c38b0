/*
 * Hands the script engine its registration callbacks and two cleanup hooks. No class or function
 * is defined here; the call only queues the callbacks, and their order matters because some manual
 * modules extend what an earlier callback created.
 */
#include "bindings/manual/jsb_module_register.h"

#include "base/RefCounted.h"
#include "bindings/dop/BufferPool.h"
#include "bindings/jswrapper/SeApi.h"

bool jsb_register_all_modules() {
  se::ScriptEngine* se = se::ScriptEngine::getInstance();
  if (se == nullptr) return false;

  // Two rounds, because clearing the pool can drop references that kept more script objects from
  // being collected, and collecting those can fill the pool again.
  se->addBeforeCleanupHook([se]() {
    se->garbageCollect();
    qn::AutoreleasePool::clear();
    se->garbageCollect();
    qn::AutoreleasePool::clear();
  });

  se->addRegisterCallback(jsb_register_global_variables);
  se->addRegisterCallback(register_all_quarn);
  se->addRegisterCallback(register_all_quarn_manual);
  se->addRegisterCallback(register_platform_bindings);
  se->addRegisterCallback(register_all_gfx);
  se->addRegisterCallback(register_all_gfx_manual);
  se->addRegisterCallback(register_all_network);
  // Must follow register_all_network: while js_qn_network_Downloader_proto is null, this callback
  // returns true without defining anything.
  se->addRegisterCallback(register_all_network_manual);
  se->addRegisterCallback(register_all_xmlhttprequest);
  se->addRegisterCallback(register_all_extension);
  se->addRegisterCallback(se::register_all_dop);
  se->addRegisterCallback(register_all_assets);
  se->addRegisterCallback(register_all_assets_manual);
  se->addRegisterCallback(register_all_pipeline);
  se->addRegisterCallback(register_all_pipeline_manual);
  se->addRegisterCallback(register_all_geometry);
  se->addRegisterCallback(register_all_geometry_manual);
  se->addRegisterCallback(register_all_scene);
  se->addRegisterCallback(register_all_gi);
  se->addRegisterCallback(register_all_scene_manual);
  se->addRegisterCallback(register_all_render);
  se->addRegisterCallback(register_all_2d);
  se->addRegisterCallback(register_javascript_objc_bridge);
  se->addRegisterCallback(register_script_native_bridge);
  se->addRegisterCallback(register_all_audio);
  se->addRegisterCallback(register_all_audio_manual);
  se->addRegisterCallback(register_all_websocket);
  se->addRegisterCallback(register_all_socketio);
  se->addRegisterCallback(register_all_editor_support);
  se->addRegisterCallback(register_all_spine);
  se->addRegisterCallback(register_all_spine_manual);

  // A class left in the registry would make js_register_JSBNativeDataHolder return early on a
  // later registration, leaving the new namespace object without it.
  se->addAfterCleanupHook([]() {
    qn::AutoreleasePool::clear();
    se::JSBClassRegistry::clear();
  });
  return true;
}
