#pragma once
// The downloader module: "DownloadTask", "DownloaderHints" and "Downloader" on "jsb" (register_all_network,
// declared with the module list in bindings/manual/jsb_module_register.h). The hand-written network
// additions read the class globals to extend the same classes.
//
// The downloader module `register_all_network` (`jsb_network_auto.cpp`: "DownloadTask", "DownloaderHints",
// "Downloader").
#include "bindings/kit/Kit.h"

namespace qn {
namespace network {
struct DownloaderHints;
}  // namespace network
}  // namespace qn
// Read by its fields.
QN_KIT_RECORD(qn::network::DownloaderHints);

QN_KIT_DECLARE_CLASS_GLOBALS(qn_network, DownloadTask)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_network, DownloaderHints)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_network, Downloader)

bool register_all_network(se::Object* global);
