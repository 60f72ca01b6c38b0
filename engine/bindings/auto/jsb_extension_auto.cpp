// The hot-update module: the manager ("AssetsManager"), its events, manifests and the records they hold,
// on the namespace object "jsb". Scripts drive a whole update: create a manager, listen to its events,
// verify downloaded files and compare versions with functions of their own.
#include <cmath>
#include <new>
#include <string>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "extensions/assets-manager/AssetsManagerEx.h"
#include "extensions/assets-manager/EventAssetsManagerEx.h"
#include "extensions/assets-manager/Manifest.h"

namespace qn {
namespace extension_bindings {

// A version-compare handle given by script. Its conversion is this module's own: a handle that throws or
// answers with something that is not a number must not read as "up to date" (0), so the manager's own
// comparison answers instead.
struct CompareHandleArg {
  // An empty function is a valid value here: it stands for null or undefined given by script, and
  // it reaches the manager as "no handle".
  extension::Manifest::VersionCompareHandle fn;
};
// Declared in the namespace of CompareHandleArg, so an unqualified call with such a target finds
// it by argument-dependent lookup. The body comes further down, after compareResult and the module
// descriptor it relies on.
bool sevalue_to_native(const se::Value& from, CompareHandleArg* to, se::Object* ctx);

}  // namespace extension_bindings
}  // namespace qn

#include "bindings/auto/jsb_extension_auto.h"
#include "bindings/kit/Kit.h"

QN_KIT_CONVERT_FROM(qn::extension_bindings::CompareHandleArg);

namespace {
// Passed by address into the kit's conversions, here directly and below through QN_KIT_MODULE, so
// it needs static storage.
constexpr qn::kit::Module kExtension{"bindings/auto/jsb_extension_auto"};

using qn::extension::AssetsManagerEx;
using qn::extension::DownloadUnit;
using qn::extension::EventAssetsManagerEx;
using qn::extension::Manifest;
using qn::extension::ManifestAsset;
using qn::extension_bindings::CompareHandleArg;
using EventCode = EventAssetsManagerEx::EventCode;
using VerifyCallback = AssetsManagerEx::VerifyCallback;
using EventCallback = AssetsManagerEx::EventCallback;

// The number a compare handle answered: a Number, a 64-bit integer, or text that starts with a number.
bool compareResult(const se::Value& v, int32_t* out) {
  // Returns false for a boolean, null, undefined or an object, so a handle that forgets its return
  // statement counts as having given no answer. The caller may use *out only after true.
  if (v.isNumber()) {
    const double d = v.toDouble();
    // NaN passes isNumber, so it needs a test of its own: it orders nothing, and an integer made
    // from it would look like a real answer.
    if (std::isnan(d)) return false;
    *out = v.toInt32();
    return true;
  }
  if (v.isBigInt() || v.isString()) return qn::kit::fromScript(v, out, nullptr, &kExtension);
  return false;
}

// The shorter forms below all end here, so the cast from script's integer to EventCode and the
// allocation are written once. With nothrow, running out of memory gives a null pointer instead of
// an exception crossing the binding.
EventAssetsManagerEx* makeEvent7(std::string name, AssetsManagerEx* manager, int32_t code, std::string assetId,
                                 std::string message, int32_t curle, int32_t curlm) {
  return new (std::nothrow) EventAssetsManagerEx(name, manager, static_cast<EventCode>(code), std::move(assetId),
                                                 std::move(message), curle, curlm);
}
EventAssetsManagerEx* makeEvent6(std::string name, AssetsManagerEx* manager, int32_t code, std::string assetId,
                                 std::string message, int32_t curle) {
  return makeEvent7(std::move(name), manager, code, std::move(assetId), std::move(message), curle, 0);
}
EventAssetsManagerEx* makeEvent5(std::string name, AssetsManagerEx* manager, int32_t code, std::string assetId,
                                 std::string message) {
  // Both curl codes are filled with 0. A call with five arguments ending in "a.png" and "timeout"
  // becomes the seven-argument form with "a.png", "timeout", 0, 0.
  return makeEvent7(std::move(name), manager, code, std::move(assetId), std::move(message), 0, 0);
}
EventAssetsManagerEx* makeEvent4(std::string name, AssetsManagerEx* manager, int32_t code, std::string assetId) {
  return makeEvent7(std::move(name), manager, code, std::move(assetId), "", 0, 0);
}
EventAssetsManagerEx* makeEvent3(std::string name, AssetsManagerEx* manager, int32_t code) {
  return makeEvent7(std::move(name), manager, code, "", "", 0, 0);
}

// Takes the wrapper type rather than the bare function, so the argument goes through this module's
// conversion. handle.fn may be empty when script passed null.
AssetsManagerEx* makeManagerWithHandle(std::string manifestUrl, std::string storagePath, CompareHandleArg handle) {
  return new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath, handle.fn);
}

}  // namespace
#define QN_KIT_MODULE kExtension

namespace qn {
namespace extension_bindings {

// Three outcomes: null or undefined succeeds with an empty function, a script function succeeds
// with a guarded wrapper around it, and anything else is refused with the target left untouched.
bool sevalue_to_native(const se::Value& from, CompareHandleArg* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) {
    to->fn = nullptr;
    return true;
  }
  // The order matters: toObject is reached only once isObject has held. A plain object or a number
  // fails here, so it is not mistaken for a request to clear the handle.
  if (!from.isObject() || !from.toObject()->isFunction()) return false;
  // Kept as every script callback is: the function rooted, the this-object counted but not rooted.
  std::shared_ptr<qn::kit::ScriptCallbackState> state = qn::kit::makeScriptCallbackState(from, ctx);
  if (!state) return false;
  // The lambda captures the shared state by value, so the state lives as long as the last copy of
  // the function, wherever the manager keeps it.
  to->fn = [state](const std::string& local, const std::string& remote) -> int {
    // The script function is called only on its own thread. A call from another thread is logged
    // and then falls through to the native comparison, so the caller still gets an ordering.
    if (qn::kit::onScriptCallbackThread(*state)) {
      se::ValueArray args{se::Value(local), se::Value(remote)};
      se::Value rval;
      int32_t result = 0;
      // Both steps must succeed before result is returned, so its initial 0 never leaves as an
      // answer. If script returns "1", the text converts and 1 is returned; if it returns
      // undefined or the call fails, control drops to the error line below.
      if (qn::kit::callScriptCallback(*state, args, &rval) && compareResult(rval, &result)) return result;
    } else {
      qn::kit::logCallbackOffThread(true);
    }
    QN_LOG_ERROR("AssetsManager: the version compare handle gave no number for (%s, %s); the manager compares "
                 "the versions itself",
                 local.c_str(), remote.c_str());
    // Uses the same argument order as the script call, local first and remote second, so the sign
    // keeps its meaning whichever side answers.
    return extension::Manifest::compareVersions(local, remote);
  };
  return true;
}

}  // namespace extension_bindings
}  // namespace qn

// These pairs of names match the declarations in the header one for one; a class added here needs
// its line there too.
QN_KIT_CLASS_GLOBALS(qn_extension, EventAssetsManagerEx)
QN_KIT_CLASS_GLOBALS(qn_extension, DownloadUnit)
QN_KIT_CLASS_GLOBALS(qn_extension, ManifestAsset)
QN_KIT_CLASS_GLOBALS(qn_extension, Manifest)
QN_KIT_CLASS_GLOBALS(qn_extension, Manifest_AssetDiff)
QN_KIT_CLASS_GLOBALS(qn_extension, AssetsManagerEx)

bool js_register_qn_extension_EventAssetsManager(se::Object* ns) {
  // The C++ type is EventAssetsManagerEx while script sees "EventAssetsManager". The final nullptr
  // is the parent prototype: this class has no base in script.
  QN_KIT_BEGIN_RENAMED(qn_extension, EventAssetsManagerEx, EventAssetsManager, EventAssetsManagerEx, "EventAssetsManager",
                       nullptr);
  // Index N names the descriptor kit_ctor_sig_N that the family lists below. The forms take 7, 6,
  // 5, 4 and 3 arguments, so no two of them compete for the same argument count.
  QN_KIT_CTOR_SIG(0, &makeEvent7);
  QN_KIT_CTOR_SIG(1, &makeEvent6);
  QN_KIT_CTOR_SIG(2, &makeEvent5);
  QN_KIT_CTOR_SIG(3, &makeEvent4);
  QN_KIT_CTOR_SIG(4, &makeEvent3);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1, kit_ctor_sig_2, kit_ctor_sig_3,
                     kit_ctor_sig_4);
  // The enum is handed to script as a plain integer. The leading + turns the captureless lambda
  // into an ordinary function pointer.
  QN_KIT_METHOD_FN(getEventCode,
                   +[](const EventAssetsManagerEx& e) { return static_cast<int32_t>(e.getEventCode()); });
  QN_KIT_METHOD(getCURLECode);
  QN_KIT_METHOD(getCURLMCode);
  QN_KIT_METHOD(getMessage);
  QN_KIT_METHOD(getAssetId);
  QN_KIT_METHOD(getAssetsManagerEx);
  QN_KIT_METHOD(isResuming);
  QN_KIT_METHOD(getPercent);
  QN_KIT_METHOD(getPercentByFile);
  QN_KIT_METHOD(getDownloadedBytes);
  QN_KIT_METHOD(getTotalBytes);
  QN_KIT_METHOD(getDownloadedFiles);
  QN_KIT_METHOD(getTotalFiles);
  QN_KIT_END();
}

bool js_register_qn_extension_DownloadUnit(se::Object* ns) {
  QN_KIT_BEGIN(qn_extension, DownloadUnit, DownloadUnit, "DownloadUnit", nullptr);
  // Script creates the record empty and then fills in its fields; no constructor takes values.
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(srcUrl);
  QN_KIT_FIELD(storagePath);
  QN_KIT_FIELD(customId);
  QN_KIT_FIELD(size);
  QN_KIT_END();
}

bool js_register_qn_extension_ManifestAsset(se::Object* ns) {
  QN_KIT_BEGIN(qn_extension, ManifestAsset, ManifestAsset, "ManifestAsset", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(md5);
  QN_KIT_FIELD(path);
  QN_KIT_FIELD(compressed);
  QN_KIT_FIELD(size);
  QN_KIT_FIELD(downloadState);
  QN_KIT_END();
}

bool js_register_qn_extension_Manifest(se::Object* ns) {
  QN_KIT_BEGIN(qn_extension, Manifest, Manifest, "Manifest", nullptr);
  // One string, none, or two strings: the argument count alone tells these forms apart.
  QN_KIT_CTOR_SIG(0, &qn::kit::make<Manifest, std::string>);
  QN_KIT_CTOR_SIG(1, &qn::kit::make<Manifest>);
  QN_KIT_CTOR_SIG(2, &qn::kit::make<Manifest, std::string, std::string>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1, kit_ctor_sig_2);
  QN_KIT_METHOD(isVersionLoaded);
  QN_KIT_METHOD(isLoaded);
  QN_KIT_METHOD(getPackageUrl);
  QN_KIT_METHOD(getManifestFileUrl);
  QN_KIT_METHOD(getVersionFileUrl);
  QN_KIT_METHOD(getVersion);
  QN_KIT_METHOD(getSearchPaths);
  QN_KIT_METHOD(getManifestRoot);
  QN_KIT_METHOD(parseFile);
  QN_KIT_METHOD(parseJSONString);
  QN_KIT_METHOD(isUpdating);
  QN_KIT_METHOD(setUpdating);
  QN_KIT_END();
}

bool js_register_qn_extension_Manifest_AssetDiff(se::Object* ns) {
  // Registered as "AssetDiff" under "Manifest", not directly on the namespace object, which is why
  // register_all_extension registers Manifest before it.
  QN_KIT_BEGIN_NESTED(qn_extension, Manifest_AssetDiff, Manifest::AssetDiff, "Manifest", "AssetDiff", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // A fresh plain copy on every read; assigning reads a wrapped record whole or a plain object by field.
  QN_KIT_FIELD(asset);
  QN_KIT_FIELD(type);
  QN_KIT_END();
}

bool js_register_qn_extension_AssetsManager(se::Object* ns) {
  QN_KIT_BEGIN_RENAMED(qn_extension, AssetsManagerEx, AssetsManager, AssetsManagerEx, "AssetsManager", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<AssetsManagerEx, std::string, std::string>);
  // The compare handle is called with the new script object as its this.
  QN_KIT_CTOR_SIG(1, &makeManagerWithHandle);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_METHOD(checkUpdate);
  QN_KIT_METHOD(prepareUpdate);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(downloadFailedAssets);
  QN_KIT_METHOD_FN(getState,
                   +[](const AssetsManagerEx& m) { return static_cast<int32_t>(m.getState()); });
  QN_KIT_METHOD(getStoragePath);
  QN_KIT_METHOD(getLocalManifest);
  // loadLocalManifest is overloaded in C++, so a lambda for each form picks the overload by its
  // parameter types: a manifest with a storage path, or a single URL.
  QN_KIT_SIG(loadLocalManifest, 0,
             +[](AssetsManagerEx& m, Manifest* manifest, std::string storagePath) {
               return m.loadLocalManifest(manifest, storagePath);
             });
  QN_KIT_SIG(loadLocalManifest, 1,
             +[](AssetsManagerEx& m, std::string manifestUrl) { return m.loadLocalManifest(manifestUrl); });
  QN_KIT_METHOD_FAMILY(loadLocalManifest, kit_sig_loadLocalManifest_0,
                       kit_sig_loadLocalManifest_1);
  QN_KIT_METHOD(getRemoteManifest);
  QN_KIT_METHOD(loadRemoteManifest);
  QN_KIT_METHOD(isResuming);
  QN_KIT_METHOD(getTotalBytes);
  QN_KIT_METHOD(getDownloadedBytes);
  QN_KIT_METHOD(getTotalFiles);
  QN_KIT_METHOD(getDownloadedFiles);
  QN_KIT_METHOD(getMaxConcurrentTask);
  QN_KIT_METHOD(setMaxConcurrentTask);
  // Takes CompareHandleArg so that a handle set later has the same fallback as one given to the
  // constructor. Passing null from script hands the manager an empty function.
  QN_KIT_METHOD_FN(setVersionCompareHandle,
                   +[](AssetsManagerEx& m, CompareHandleArg handle) { m.setVersionCompareHandle(handle.fn); });
  // The verify and event callbacks use the manager's own function types and do not pass through
  // the compare handle's conversion, so its native fallback does not apply to them.
  QN_KIT_METHOD_FN(setVerifyCallback,
                   +[](AssetsManagerEx& m, VerifyCallback callback) { m.setVerifyCallback(callback); });
  QN_KIT_METHOD_FN(setEventCallback,
                   +[](AssetsManagerEx& m, EventCallback callback) { m.setEventCallback(callback); });
  // The new manager belongs to its script object (the holder takes a reference past the release pool's).
  QN_KIT_STATIC(create);
  QN_KIT_END();
}

bool register_all_extension(se::Object* global) {
  se::Value holder;
  // ns is a raw pointer and holder is the value filled along with it, so holder stays in scope
  // until the last class is registered.
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  js_register_qn_extension_EventAssetsManager(ns);
  js_register_qn_extension_DownloadUnit(ns);
  js_register_qn_extension_ManifestAsset(ns);
  js_register_qn_extension_Manifest(ns);
  js_register_qn_extension_Manifest_AssetDiff(ns);
  js_register_qn_extension_AssetsManager(ns);
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
