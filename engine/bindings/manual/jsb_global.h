#pragma once
// The global script functions: `require` and `requireModule`, the `jsb` object with its functions,
// `jsb.process`, `jsb.zipUtils`, the double-underscore globals, `performance.now`, `TextEncoder` and
// `TextDecoder`; image loading and saving for script on a pool of three threads.
//
// Script file delegate and ".jsc" decryption, global functions and `jsb.*`; `require`, the module
// registration list, event dispatch to script, image loading, zip and text codecs, platform and native
// bridges, the engine-core hand-written registration `register_all_quarn_manual` (`jsb_quarn_manual*.cpp`:
// math views, packed colour, property-list parsing, `sys.localStorage`, device motion, canvas drawing hooks,
// recursive listing, `jsb.onError`, the window manager), the `jsb.XMLHttpRequest`.
#include <string>

#include "bindings/jswrapper/SeApi.h"

namespace qn {
class LegacyThreadPool;
}

// Registration callback (first of the module list): installs everything above on the global object.
bool jsb_register_global_variables(se::Object* global);

// Runs a script file through the script engine inside a handle scope (the application's start-up scripts).
bool jsb_run_script(const std::string& filePath, se::Value* rval = nullptr);

// Loads a module: suffix, fallback next to the calling module (index.js for a directory), wrapping,
// rewriting of nested requireModule calls, and caching of the exports by full path.
bool doModuleRequire(const std::string& path, se::Value* ret, const std::string& prevScriptFileDir);

// The native image loader behind jsb.loadImage: true when the request was accepted.
bool jsb_global_load_image(const std::string& path, const se::Value& callbackVal);

// The script object scripts see as `jsb` (null outside a virtual machine). Other modules add functions
// to it; the event dispatch calls script functions on it.
se::Object* jsb_get_jsb_object();

// The image thread pool of the current virtual machine (null outside one).
qn::LegacyThreadPool* jsb_get_image_thread_pool();
