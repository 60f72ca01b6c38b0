// Image loading and saving for script (jsb.loadImage, jsb.destroyImage, jsb.saveImageData) and the
// local downloader for remote images. Decoding and encoding run on the image thread pool, counted as the
// engine's work (base/threading/EngineWork.h); results come back through the scheduler's main-thread
// queue. Script values never leave the main thread: workers carry a request number, and the main-thread
// step looks the callback up in a per-VM table, so a result that arrives after a VM tear-down finds
// nothing and is dropped.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ErrorTally.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/ZipUtils.h"
#include "base/threading/EngineWork.h"
#include "base/threading/LegacyThreadPool.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_global_internal.h"
#include "bindings/manual/jsb_local_downloader.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"

using qn::jsbrt::argumentError;
using qn::jsbrt::countError;
using qn::jsbrt::kGlobalSource;

namespace {

struct PendingLoad {
  se::Value callback;
  std::string path;  // as the script gave it
};

struct PendingSave {
  se::Object* typedArray{nullptr};  // rooted and referenced
  se::Object* callback{nullptr};    // rooted and referenced, or null
};

// Main thread only.
std::unordered_map<uint64_t, PendingLoad> gLoads;
std::unordered_map<uint64_t, PendingSave> gSaves;
uint64_t gNextRequest = 1;

struct DecodedImage {
  uint32_t width{0};
  uint32_t height{0};
  uint8_t* pixels{nullptr};
  size_t pixelBytes{0};  // length of the block at pixels
  std::vector<uint32_t> mipmapLevelDataSize;
  ~DecodedImage() { std::free(pixels); }
};

// Converts one- to three-channel pixels to RGBA8 (not premultiplied). Returns null for formats it does
// not know; the source block is freed either way.
// A block shorter than width x height pixels of the format is refused too (null, `known` true).
uint8_t* convertToRGBA8(uint8_t* src, uint32_t srcLen, uint32_t width, uint32_t height, qn::gfx::Format format,
                        bool* known) {
  using F = qn::gfx::Format;
  int bpp = 0;
  switch (format) {
    case F::L8:
    case F::R8:
    case F::R8I:
    case F::A8:
      bpp = 1;
      break;
    case F::LA8:
      bpp = 2;
      break;
    case F::RGB8:
      bpp = 3;
      break;
    default:
      break;
  }
  *known = bpp != 0;
  const uint64_t count = static_cast<uint64_t>(width) * height;
  uint8_t* out = nullptr;
  const bool covered = src != nullptr && count * static_cast<uint64_t>(bpp) <= srcLen;
  if (bpp != 0 && covered && count <= (1ULL << 28)) out = static_cast<uint8_t*>(std::malloc(count * 4));
  if (out != nullptr) {
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t* d = out + i * 4;
      const uint8_t* p = src + i * bpp;
      if (format == F::A8) {
        // Alpha-only: white with the source alpha, so the mask keeps its shape when drawn.
        d[0] = d[1] = d[2] = 255;
        d[3] = p[0];
      } else if (bpp == 1) {
        d[0] = d[1] = d[2] = p[0];
        d[3] = 255;
      } else if (bpp == 2) {
        d[0] = d[1] = d[2] = p[0];
        d[3] = p[1];
      } else {
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        d[3] = 255;
      }
    }
  }
  std::free(src);
  return out;
}

// `reported`: the failure was logged where it was found (a failed download, no decoding thread); a failed
// decode is logged here and its callback runs with no argument. Either way the failed load is one asset
// error, counted here: its lines are not. A load that failed before decoding calls back with null, so a game
// waiting for a download hears of it.
void finishLoad(uint64_t requestId, bool ok, std::shared_ptr<DecodedImage> record, bool reported = false) {
  auto it = gLoads.find(requestId);
  if (it == gLoads.end()) return;  // the VM of the request is gone: the record frees its pixels
  PendingLoad load = std::move(it->second);
  gLoads.erase(it);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) return;
  se::HandleScopeGuard scope;
  se::ValueArray args;
  if (!ok || !record) qn::countError(qn::ErrorKind::Asset);
  if (ok && record) {
    se::HandleObject info(se::Object::createPlainObject());
    se::Class* cls = js_qn_JSBNativeDataHolder_class;
    // A class instance's creation reference belongs to its script object (released when it is collected).
    se::Object* holder = cls != nullptr ? se::Object::createObjectWithClass(cls) : nullptr;
    if (holder != nullptr) {
      auto* priv =
          se::makeSharedHolder(new (std::nothrow) qn::JSBNativeDataHolder(record->pixels, record->pixelBytes));
      if (priv != nullptr) {
        record->pixels = nullptr;  // the holder owns them now
        holder->setPrivateObject(priv);
      }
      info->setProperty("data", se::Value(holder));
    }
    info->setProperty("width", se::Value(record->width));
    info->setProperty("height", se::Value(record->height));
    se::HandleObject sizes(se::Object::createArrayObject(record->mipmapLevelDataSize.size()));
    for (size_t i = 0; i < record->mipmapLevelDataSize.size(); ++i) {
      sizes->setArrayElement(static_cast<uint32_t>(i), se::Value(record->mipmapLevelDataSize[i]));
    }
    info->setProperty("mipmapLevelDataSize", se::Value(sizes.get()));
    args.emplace_back(info.get());
  } else {
    if (reported) {
      args.emplace_back(se::Value::Null);
    } else {
      se::logUncountedWithTag(1, "[SE_ERROR]",
                              " (%s, %d): initWithImageFile: %s failed! (not an image the engine decodes)",
                              kGlobalSource, __LINE__, load.path.c_str());
    }
  }
  if (load.callback.isObject() && load.callback.toObject()->isFunction()) {
    load.callback.toObject()->call(args, nullptr);
  }
}

// Ends a registered request that failed before decoding, already logged: the callback hears null on a later
// turn of the engine thread (as a decoded image would arrive), or at once without a scheduler.
void failLoadLater(uint64_t requestId) {
  qn::ScriptRuntimeHost* host = qn::ScriptRuntimeHost::current();
  qn::Scheduler* scheduler = host != nullptr ? host->getScheduler() : nullptr;
  if (scheduler == nullptr) {
    finishLoad(requestId, false, nullptr, true);
    return;
  }
  scheduler->performFunctionInEngineThread([requestId]() { finishLoad(requestId, false, nullptr, true); });
}

// Starts decoding for a registered request; takes over `buffer` (malloc, freed by the worker).
void startDecoding(uint64_t requestId, const std::string& fullPath, unsigned char* buffer, uint32_t length) {
  qn::LegacyThreadPool* pool = jsb_get_image_thread_pool();
  qn::ScriptRuntimeHost* host = qn::ScriptRuntimeHost::current();
  qn::Scheduler* scheduler = host != nullptr ? host->getScheduler() : nullptr;
  if (pool == nullptr) {
    std::free(buffer);
    se::logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): no image decoding thread for (%s)", kGlobalSource, __LINE__,
                            fullPath.c_str());
    failLoadLater(requestId);
    return;
  }
  // The engine's own work: a fast run's next frame waits for its result.
  pool->pushTask(qn::EngineWork::counted([requestId, fullPath, buffer, length, scheduler](int /*thread*/) {
    qn::IntrusivePtr<qn::Image> image(new (std::nothrow) qn::Image());
    bool ok = false;
    if (image) {
      ok = fullPath.empty() ? image->initWithImageData(buffer, length) : image->initWithImageFile(fullPath);
    }
    if (fullPath.empty()) std::free(buffer);
    auto record = std::make_shared<DecodedImage>();
    if (ok) {
      record->width = static_cast<uint32_t>(image->getWidth());
      record->height = static_cast<uint32_t>(image->getHeight());
      record->mipmapLevelDataSize = image->getMipmapLevelDataSize();
      record->pixelBytes = image->getDataLen();
      record->pixels = image->takeData();
      if (!image->isCompressed() && image->getRenderFormat() != qn::gfx::Format::RGBA8) {
        bool known = false;
        record->pixels = convertToRGBA8(record->pixels, static_cast<uint32_t>(record->pixelBytes), record->width,
                                        record->height, image->getRenderFormat(), &known);
        record->pixelBytes = record->pixels != nullptr ? size_t{record->width} * record->height * 4U : 0U;
        if (!known) se::logWithTag(1, "E/", "unknown image format");
      }
    }
    if (scheduler == nullptr) return;  // no application: nothing goes back
    scheduler->performFunctionInEngineThread(
        [requestId, ok, record]() mutable { finishLoad(requestId, ok, std::move(record)); });
  }));
}

// ---- local downloader ----

// A remote load waiting for its bytes: where they go, and what undoes the load when none arrive.
struct PendingRemote {
  std::function<void(const std::string&, unsigned char*, uint32_t)> deliver;
  std::function<void()> fail;
};

struct DownloaderState {
  qn::LocalDownloaderFactory factory;
  std::shared_ptr<qn::LocalDownloader> downloader;
  std::unordered_map<std::string, PendingRemote> pending;
  uint64_t taskCounter = 1000000;
};


DownloaderState& downloaderState() {
  static DownloaderState state;
  return state;
}

// Ends a remote load that will get no bytes: the script's callback is let go.
void failPending(const std::string& identifier) {
  auto& st = downloaderState();
  auto it = st.pending.find(identifier);
  if (it == st.pending.end()) return;
  std::function<void()> fail = std::move(it->second.fail);
  st.pending.erase(it);
  if (fail) fail();
}

void onDataTaskSuccess(const qn::LocalDownloadTask& task, std::vector<unsigned char>& data) {
  auto& st = downloaderState();
  if (data.empty()) {
    se::logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): Getting image from (%s) failed!", kGlobalSource, __LINE__,
                            task.requestURL.c_str());
    failPending(task.identifier);
    return;
  }
  auto it = st.pending.find(task.identifier);
  if (it == st.pending.end()) {
    se::logWithTag(1, "[SE_ERROR]", " (%s, %d): Getting image from (%s), callback not found!!", kGlobalSource,
                   __LINE__, task.requestURL.c_str());
    return;
  }
  auto request = std::move(it->second.deliver);
  st.pending.erase(it);
  auto* bytes = static_cast<unsigned char*>(std::malloc(data.size()));
  if (bytes == nullptr) return;
  std::memcpy(bytes, data.data(), data.size());
  request("", bytes, static_cast<uint32_t>(data.size()));
}

void onTaskError(const qn::LocalDownloadTask& task, int /*code*/, int /*internalCode*/, const std::string& /*text*/) {
  se::logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): Getting image from (%s) failed!", kGlobalSource, __LINE__,
                          task.requestURL.c_str());
  failPending(task.identifier);
}

void remoteLoad(const std::string& url, std::function<void(const std::string&, unsigned char*, uint32_t)> request,
                std::function<void()> fail) {
  auto& st = downloaderState();
  std::string identifier = "jsb_loadimage_" + std::to_string(st.taskCounter);
  ++st.taskCounter;
  if (!st.downloader && st.factory) {
    st.downloader = st.factory();
    if (st.downloader) {
      st.downloader->onDataTaskSuccess = onDataTaskSuccess;
      st.downloader->onTaskError = onTaskError;
    }
  }
  if (!st.downloader) {
    se::logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): Getting image from (%s) failed!", kGlobalSource, __LINE__,
                            url.c_str());
    fail();
    return;
  }
  // Registered before the task starts, so a downloader that answers at once still finds it.
  st.pending.emplace(identifier, PendingRemote{std::move(request), std::move(fail)});
  if (!st.downloader->createDataTask(url, identifier)) failPending(identifier);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

namespace qn {

void setLocalDownloaderFactory(LocalDownloaderFactory factory) { downloaderState().factory = std::move(factory); }
std::shared_ptr<LocalDownloader> getLocalDownloader() { return downloaderState().downloader; }
void resetLocalDownloader() {
  downloaderState().downloader.reset();
  downloaderState().pending.clear();
}

namespace jsbrt {

size_t pendingImageLoadCount() { return gLoads.size(); }

void dropPendingImageRequests() {
  gLoads.clear();
  for (auto& entry : gSaves) {
    PendingSave& p = entry.second;
    if (p.callback != nullptr) {
      p.callback->unroot();
      p.callback->decRef();
    }
    if (p.typedArray != nullptr) {
      p.typedArray->unroot();
      p.typedArray->decRef();
    }
  }
  gSaves.clear();
}

}  // namespace jsbrt
}  // namespace qn

namespace {

// How a load request ended on the main thread: taken (a callback comes), a file that is not there (counted
// as a missing asset, no callback), or refused as the call's own fault (an undecodable data URL).
enum class LoadStart { Accepted, Missing, Refused };

LoadStart startLoad(const std::string& path, const se::Value& callbackVal) {
  if (path.empty()) {
    if (callbackVal.isObject() && callbackVal.toObject()->isFunction()) {
      callbackVal.toObject()->call(se::EmptyValueArray, nullptr);
    }
    return LoadStart::Accepted;
  }
  const uint64_t requestId = gNextRequest++;
  auto start = [requestId](const std::string& fullPath, unsigned char* buffer, uint32_t length) {
    startDecoding(requestId, fullPath, buffer, length);
  };

  if (startsWith(path, "http://") || startsWith(path, "https://")) {
    gLoads.emplace(requestId, PendingLoad{callbackVal, path});
    remoteLoad(path, start, [requestId]() { failLoadLater(requestId); });
    return LoadStart::Accepted;
  }

  if (startsWith(path, "data:")) {
    size_t marker = path.find("base64,");
    if (marker != std::string::npos) {
      const std::string payload = path.substr(marker + 7);
      unsigned char* decoded = nullptr;
      int length = qn::base64Decode(reinterpret_cast<const unsigned char*>(payload.data()),
                                    static_cast<unsigned int>(payload.size()), &decoded);
      if (length > 0 && decoded != nullptr) {
        gLoads.emplace(requestId, PendingLoad{callbackVal, path});
        start("", decoded, static_cast<uint32_t>(length));
        return LoadStart::Accepted;
      }
      std::free(decoded);
      se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): Decode base64 image data failed!", kGlobalSource, __LINE__);
      return LoadStart::Refused;
    }
  }

  qn::FileUtils* fu = qn::FileUtils::getInstance();
  std::string name = startsWith(path, "file://") ? path.substr(7) : path;
  std::string fullPath = fu != nullptr ? fu->fullPathForFilename(name) : std::string();
  if (fullPath.empty() || !fu->isFileExist(fullPath)) {
    // Known while the call runs: the line says where the script asked for it, and the missing file is one
    // asset error. The call answers false and the callback never runs.
    se::logUncountedWithCaller(1, "[SE_ERROR]", " (%s, %d): File (%s) doesn't exist!", kGlobalSource, __LINE__,
                               path.c_str());
    qn::countError(qn::ErrorKind::Asset);
    return LoadStart::Missing;
  }
  gLoads.emplace(requestId, PendingLoad{callbackVal, path});
  start(fullPath, nullptr, 0);
  return LoadStart::Accepted;
}

}  // namespace

bool jsb_global_load_image(const std::string& path, const se::Value& callbackVal) {
  return startLoad(path, callbackVal) == LoadStart::Accepted;
}

bool js_loadImage(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__, args.size(), 2);
    return false;
  }
  std::string path;
  if (!qn::jsbrt::stringRule(args[0], &path)) {
    argumentError(__LINE__, "js_loadImage", "Error processing arguments");
    return false;
  }
  if (!args[1].isObject() || !args[1].toObject()->isFunction()) {
    argumentError(__LINE__, "js_loadImage", "callback is not a function");
    return false;
  }
  const LoadStart started = startLoad(path, args[1]);
  if (started == LoadStart::Refused) return false;
  s.rval().setBoolean(started == LoadStart::Accepted);
  return true;
}
SE_BIND_FUNC(js_loadImage)

bool js_destroyImage(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  se::Class* cls = js_qn_JSBNativeDataHolder_class;
  // Only a JSBNativeDataHolder is trusted to hold one.
  if (!args[0].isObject() || cls == nullptr || !args[0].toObject()->isInstanceOf(cls)) {
    argumentError(__LINE__, "js_destroyImage", "data is not a JSBNativeDataHolder");
    return false;
  }
  auto* holder = static_cast<qn::JSBNativeDataHolder*>(args[0].toObject()->getPrivateData());
  if (holder != nullptr) holder->destroy();
  s.rval().setBoolean(true);
  return true;
}
SE_BIND_FUNC(js_destroyImage)

bool js_saveImageData(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 4 && args.size() != 5) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d or %d", kGlobalSource,
                      __LINE__, static_cast<int>(args.size()), 4, 5);
    return false;
  }
  uint8_t* data = nullptr;
  size_t byteLength = 0;
  if (!args[0].isObject() || !args[0].toObject()->isTypedArray() ||
      !args[0].toObject()->getTypedArrayData(&data, &byteLength)) {
    argumentError(__LINE__, "js_saveImageData", "js_saveImageData : Error processing arguments");
    return false;
  }
  const int32_t width = args[1].toInt32();
  const int32_t height = args[2].toInt32();
  std::string filePath;
  if (!qn::jsbrt::stringRule(args[3], &filePath)) {
    argumentError(__LINE__, "js_saveImageData", "js_saveImageData : Error processing arguments");
    return false;
  }
  // The pixels must really be there: width x height x 4 bytes, computed without overflow.
  const uint64_t needed = (width > 0 && height > 0) ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4
                                                    : 0;
  if (needed == 0 || needed > byteLength || needed > 0xFFFFFFFFULL) {
    argumentError(__LINE__, "js_saveImageData", "js_saveImageData : pixel data does not match width and height");
    return false;
  }
  // Scripts may only aim this write inside the writable directory.
  std::string target = qn::jsbrt::resolveWritablePath(filePath);
  if (target.empty()) {
    argumentError(__LINE__, "js_saveImageData", "js_saveImageData : file path is outside the writable path");
    return false;
  }
  qn::LegacyThreadPool* pool = jsb_get_image_thread_pool();
  if (pool == nullptr) return false;

  const uint64_t requestId = gNextRequest++;
  PendingSave pending;
  pending.typedArray = args[0].toObject();
  pending.typedArray->root();
  pending.typedArray->incRef();
  if (args.size() == 5 && args[4].isObject()) {
    pending.callback = args[4].toObject();
    pending.callback->root();
    pending.callback->incRef();
  }
  gSaves.emplace(requestId, pending);

  qn::ScriptRuntimeHost* host = qn::ScriptRuntimeHost::current();
  qn::Scheduler* scheduler = host != nullptr ? host->getScheduler() : nullptr;
  const auto length = static_cast<uint32_t>(needed);
  // The typed array stays rooted until the main-thread step, and the pool is joined before its VM ends.
  pool->pushTask(qn::EngineWork::counted([requestId, data, length, width, height, target, scheduler](int /*thread*/) {
    qn::IntrusivePtr<qn::Image> image(new (std::nothrow) qn::Image());
    bool saved = image && image->initWithRawData(data, length, width, height, 32, false) &&
                 image->saveToFile(target, false);
    if (scheduler == nullptr) return;
    scheduler->performFunctionInEngineThread([requestId, saved]() {
      auto it = gSaves.find(requestId);
      if (it == gSaves.end()) return;
      PendingSave p = it->second;
      gSaves.erase(it);
      se::ScriptEngine* engine = se::ScriptEngine::getInstance();
      se::HandleScopeGuard scope;
      if (p.callback != nullptr) {
        if (engine != nullptr && engine->isValid() && p.callback->isFunction()) {
          se::ValueArray result;
          result.emplace_back(saved);
          p.callback->call(result, nullptr);
        }
        p.callback->unroot();
        p.callback->decRef();
      }
      p.typedArray->unroot();
      p.typedArray->decRef();
    });
  }));
  s.rval().setBoolean(true);
  return true;
}
SE_BIND_FUNC(js_saveImageData)
