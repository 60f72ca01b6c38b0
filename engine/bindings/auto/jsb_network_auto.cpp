// The downloader module on "jsb": "DownloadTask" (the task record), "DownloaderHints" (the settings record)
// and "Downloader", whose four callbacks script sets as functions. The task-creating members and further
// callback setters are hand-written (bindings/manual/jsb_network.cpp) and run right after this module.
#include "bindings/auto/jsb_network_auto.h"

#include "bindings/kit/Kit.h"
#include "network/Downloader.h"

namespace {
// The downloader's callbacks are kept by its script object, which owns the native downloader.
constexpr qn::kit::Module kNetwork{"bindings/auto/jsb_network_auto", qn::kit::EnumArg::ByUnderlying, true, false, true};

using qn::network::DownloadTask;
using qn::network::Downloader;
using qn::network::DownloaderHints;
using TaskPtr = std::shared_ptr<const DownloadTask>;

// The downloader needs a task to act on: undefined and null are refused (the binding's failure lines)
// before it is called.
void abortTask(Downloader& d, qn::kit::Present<TaskPtr> task) { d.abort(task.value); }
}  // namespace
#define QN_KIT_MODULE kNetwork

QN_KIT_CLASS_GLOBALS(qn_network, DownloadTask)
QN_KIT_CLASS_GLOBALS(qn_network, DownloaderHints)
QN_KIT_CLASS_GLOBALS(qn_network, Downloader)

bool js_register_qn_network_DownloadTask(se::Object* ns) {
  QN_KIT_BEGIN(qn_network, DownloadTask, qn::network::DownloadTask, "DownloadTask", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_FIELD(identifier);
  QN_KIT_FIELD(requestURL);
  QN_KIT_FIELD(storagePath);
  QN_KIT_FIELD(header);
  QN_KIT_END();
}

bool js_register_qn_network_DownloaderHints(se::Object* ns) {
  QN_KIT_BEGIN(qn_network, DownloaderHints, qn::network::DownloaderHints, "DownloaderHints", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_FIELD(countOfMaxProcessingTasks);
  QN_KIT_FIELD(timeoutInSeconds);
  QN_KIT_FIELD(tempFileNameSuffix);
  QN_KIT_END();
}

bool js_register_qn_network_Downloader(se::Object* ns) {
  QN_KIT_BEGIN(qn_network, Downloader, qn::network::Downloader, "Downloader", nullptr);
  QN_KIT_CTOR_SIG_HOLDER(0, Shared, &qn::kit::make<Downloader>);
  QN_KIT_CTOR_SIG_HOLDER(1, Shared, &qn::kit::make<Downloader, DownloaderHints>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  // Callback fields: set from a function (kept by the downloader's script object, which is its this), cleared by
  // undefined or null; reading one fails ("Can not convert C++ const lambda to JS object").
  QN_KIT_FIELD(onDataTaskSuccess);
  QN_KIT_FIELD(onFileTaskSuccess);
  QN_KIT_FIELD(onTaskProgress);
  QN_KIT_FIELD(onTaskError);
  QN_KIT_PROP_WO(onProgress, &Downloader::setOnTaskProgress);
  QN_KIT_METHOD(setOnTaskProgress);
  QN_KIT_METHOD_FN(abort, &abortTask);
  QN_KIT_END();
}

bool register_all_network(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  js_register_qn_network_DownloadTask(ns);
  js_register_qn_network_DownloaderHints(ns);
  js_register_qn_network_Downloader(ns);
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
