#pragma once
// The fixed list of registration callbacks that makes the whole script API, in the order they run.
//
// Callbacks of the list without a header of their own: the audio module `register_all_audio`
// (`jsb_audio_auto.cpp`: "AudioEngine", "AudioProfile"); the render-graph module `register_all_render`
// (`jsb_render_auto.cpp`: the 20 classes on "render": runtime, capabilities, node, setter,
// queue/pass/subpass/compute builders, basic pipeline, pipeline, pipeline builder, rendering module, factory;
// its transfer-pair lists in `bindings/manual/jsb_conversions_render.cpp`); `jsb.WebSocket` and
// `jsb.SocketIO` classes, and the downloader's hand-written additions `register_all_network_manual`
// (jsb_network.cpp: task creation and the "onSuccess"/"onError" setters on the module's `Downloader`); the
// audio module's hand-written PCM functions; the asset module's hand-written `ImageAsset.prototype.setData`
// and asset listeners (`jsb_assets_manual.cpp`); the scene module's hand-written listeners, state blocks and
// fast node and camera calls (`jsb_scene_manual.cpp`, weak script handles in `jsb_script_forward.cpp`).
namespace se {
class Object;
}

// Adds the clean-up hooks and the 31 registration callbacks to the script engine; returns true.
bool jsb_register_all_modules();

// The callbacks of the list. Modules not built yet answer through stubs named after them
// (jsb_module_stubs.cpp) that only make sure their namespace object exists; the engine-core module is
// bindings/auto/jsb_quarn_auto.
bool jsb_register_global_variables(se::Object* global);
bool register_all_quarn(se::Object* obj);
bool register_all_quarn_manual(se::Object* obj);
bool register_platform_bindings(se::Object* obj);
bool register_all_gfx(se::Object* obj);
bool register_all_gfx_manual(se::Object* obj);
bool register_all_network(se::Object* obj);
bool register_all_network_manual(se::Object* obj);
bool register_all_xmlhttprequest(se::Object* global);
bool register_all_extension(se::Object* obj);
bool register_all_assets(se::Object* obj);
bool register_all_assets_manual(se::Object* obj);
bool register_all_pipeline(se::Object* obj);
bool register_all_pipeline_manual(se::Object* obj);
bool register_all_geometry(se::Object* obj);
bool register_all_geometry_manual(se::Object* obj);
bool register_all_scene(se::Object* obj);
bool register_all_gi(se::Object* obj);
bool register_all_scene_manual(se::Object* obj);
bool register_all_render(se::Object* obj);
bool register_all_2d(se::Object* obj);
bool register_javascript_objc_bridge(se::Object* global);
bool register_script_native_bridge(se::Object* global);
bool register_all_audio(se::Object* obj);
bool register_all_audio_manual(se::Object* obj);
bool register_all_websocket(se::Object* global);
bool register_all_socketio(se::Object* global);
bool register_all_editor_support(se::Object* obj);
bool register_all_spine(se::Object* obj);
bool register_all_spine_manual(se::Object* obj);
