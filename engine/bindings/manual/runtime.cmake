# The script runtime: script file delegate and decryption, the global script functions, require, image
# loading for script, the text codecs, the module registration list, the two bridge classes and the
# event dispatch to script (sources in ../event).
quarn_add_library(quarn_script_runtime
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jsb_global_init.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_global.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_module_require.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_zip_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_runtime_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_module_register.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_xmlhttprequest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_websocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_socketio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_network.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_audio_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_geometry_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_gfx_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_pipeline_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_spine_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_platform_apple.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_assets_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_scene_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_script_forward.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_quarn_manual.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_quarn_manual_canvas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jsb_quarn_manual_plist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptNativeBridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JavaScriptObjCBridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../event/EventDispatcher.cpp
  DEPS quarn_bindings_auto quarn_script_conversions quarn_script quarn_script_dop quarn_platform quarn_platform_shell quarn_jsb_bridge quarn_storage
       quarn_core quarn_network quarn_audio quarn_base quarn_host_foundation quarn_host_coregraphics)
# Every binding source keeps its module's internals under the same file-local names (kSource, kMod, RawCall,
# its own value converters): they compile one by one, not in batches.
set_target_properties(quarn_script_runtime PROPERTIES UNITY_BUILD OFF)
