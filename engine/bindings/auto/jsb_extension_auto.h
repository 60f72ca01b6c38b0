#pragma once
// The hot-update module: "EventAssetsManager", "DownloadUnit", "ManifestAsset", "Manifest" (with
// "Manifest.AssetDiff") and "AssetsManager" on "jsb" (register_all_extension, declared with the module list
// in bindings/manual/jsb_module_register.h).
#include "bindings/kit/Kit.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn_extension, EventAssetsManagerEx)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_extension, DownloadUnit)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_extension, ManifestAsset)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_extension, Manifest)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_extension, Manifest_AssetDiff)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_extension, AssetsManagerEx)

bool register_all_extension(se::Object* global);
